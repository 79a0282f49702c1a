// A guest program under the rig sends a PATH3 chain and an MFIFO chain through GIF DMA; the GS
// side receives the bytes of the expected packet file.
#include "GifTestSupport.h"

#include "ee/R5900Interpreter.h"

#include <algorithm>
#include <fstream>
#include <string>

#if defined(QUARN_GUEST_GIF_DIR) && defined(QUARN_GIF_TEST_DIR)
#include "Rig.h"

using namespace GifTest;

namespace
{
Bytes readExpected(const std::string& path)
{
	std::ifstream in(path);
	Bytes bytes;
	std::string line;
	while (std::getline(in, line))
	{
		if (line.empty() || line[0] == '#')
			continue;
		for (size_t i = 0; i + 1 < line.size(); i += 2)
			bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
	}
	return bytes;
}

class GuestPath3 : public GifFixture
{
};

TEST_F(GuestPath3, ChainAndMfifoTransfersReachTheGsByteForByte)
{
	const Bytes expected = readExpected(std::string(QUARN_GIF_TEST_DIR) + "/path3_chain.expected");
	ASSERT_EQ(expected.size(), 17u * 16);
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_GIF_DIR) + "/gif_path3_chain.elf", error)) << error;
	GsRingTest::recorder.Take();
	const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 2000000);
	ASSERT_EQ(result.stop, Rig::Stop::Break);
	const Bytes got = GsBytes();
	EXPECT_EQ(got.size(), expected.size());
	for (size_t i = 0; i < std::min(got.size(), expected.size()); i += 16)
		EXPECT_TRUE(std::equal(got.begin() + i, got.begin() + std::min(i + 16, got.size()), expected.begin() + i))
			<< "quadword " << i / 16;
}
}
#endif
