// A hostile EE program under superVU: random values in every EE hardware register word and GS
// register word, then random accesses, start VU0 programs through VIF0 and leave them after a
// few pairs again and again; superVU goes on inside the programs it compiled and ends where the
// interpreters and microVU end.
#include "RigRun.h"
#include "x86/superVU/SuperVu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// The guest with the seed word after its "SEED" marker set; the path of a temporary copy.
std::string floodWithSeed(uint32_t seed)
{
	std::ifstream file(std::string(QUARN_GUEST_VU_DIR) + "/vu_hw_flood.elf", std::ios::binary);
	std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	static const char marker[] = "SEED";
	const auto at = std::search(image.begin(), image.end(), marker, marker + 4);
	if (at == image.end() || image.end() - at < 8)
		return std::string();
	for (int b = 0; b < 4; ++b)
		at[4 + b] = uint8_t(seed >> (8 * b));
	return rigWriteTemp(image);
}

// Seeds that compiled tens of thousands of VU0 programs, one from every pc a run stopped at.
class SuperVuGuest : public ::testing::TestWithParam<uint32_t>
{
protected:
	// The rig's machine reset rewrites micro memory without a Clear: superVU starts from reset
	// tables, as after the machine's reset, and no program an earlier test compiled is found.
	void SetUp() override
	{
		for (SuperVuProvider* svu : {static_cast<SuperVuProvider*>(&svu0Cpu), static_cast<SuperVuProvider*>(&svu1Cpu)})
			if (svu->IsReserved())
				svu->Reset();
	}
};

TEST_P(SuperVuGuest, HardwareFloodEndsAsOnTheOtherProviders)
{
	const std::string guest = floodWithSeed(GetParam());
	ASSERT_FALSE(guest.empty());
	int interpStatus = -1, recStatus = -1, svuStatus = -1;
	const std::string interp = rigRun({"--provider", "interp", "--budget", "300000000", "--dump", guest}, interpStatus);
	const std::string rec = rigRun({"--provider", "rec", "--budget", "300000000", "--dump", guest}, recStatus);
	const uint32_t compilesBefore = svuCompileCount;
	const std::string svu = rigRun({"--provider", "svu", "--budget", "300000000", "--dump", guest}, svuStatus);
	const uint32_t compiles = svuCompileCount - compilesBefore;
	std::remove(guest.c_str());
	EXPECT_EQ(interpStatus, 0);
	EXPECT_EQ(recStatus, 0);
	EXPECT_EQ(svuStatus, 0);
	EXPECT_FALSE(interp.empty());
	EXPECT_EQ(rec, interp);
	EXPECT_EQ(svu, interp);
	EXPECT_LT(compiles, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SuperVuGuest, ::testing::Values(8u, 10u));
} // namespace
