// quarn-rig runs a VU micro program on a chosen provider: the two dumps agree.
#include "MicroVuTestSupport.h"

#include "RigRun.h"
#include "x86/superVU/SuperVu.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace VuAsm;

namespace
{
// The micro memory image of (lower, upper) pairs, little-endian, lower word first.
std::vector<uint8_t> microImage(const std::vector<std::pair<uint32_t, uint32_t>>& program)
{
	std::vector<uint8_t> micro;
	for (const auto& pair : program)
		for (uint32_t word : {pair.first, pair.second})
			for (int b = 0; b < 4; ++b)
				micro.push_back(uint8_t(word >> (8 * b)));
	return micro;
}

TEST_F(MicroVuTest, RigRunsAMicroProgramOnEitherProvider)
{
	// VF01 = data[0]; a loop of MADD VF02 = ACC + VF01 * VF01; store VF02 at data[1]; E bit.
	const std::vector<std::pair<uint32_t, uint32_t>> program = {
		{Lower(LoIADDIU, 0, 1, 0, 10), UpperNop},
		{Lower(LoLQ, XYZW, 1, 0, 0), UpperNop},
		{Lower(LoISUBIU, 0, 1, 1, 1), Upper(OpMADD, XYZW, 2, 1, 1)},
		{Lower(LoIBNE, 0, 1, 0, -2), UpperNop},
		{LowerNop, UpperNop},
		{Lower(LoSQ, XYZW, 0, 2, 1), UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	std::vector<uint8_t> data(64);
	const float values[4] = {1.5f, -2.0f, 0.25f, 3.0f};
	std::memcpy(data.data(), values, sizeof(values));
	const std::string microFile = rigWriteTemp(microImage(program)), dataFile = rigWriteTemp(data);
	ASSERT_FALSE(microFile.empty());
	ASSERT_FALSE(dataFile.empty());

	int interpStatus = -1, recStatus = -1;
	const std::string interp = rigRun({"--cpu", "vu1", "--provider", "interp", "--data", dataFile, "--dump", microFile}, interpStatus);
	const std::string rec = rigRun({"--cpu", "vu1", "--provider", "rec", "--data", dataFile, "--dump", microFile}, recStatus);
	EXPECT_EQ(interpStatus, 0);
	EXPECT_EQ(recStatus, 0);
	EXPECT_EQ(interp, rec);
	EXPECT_NE(interp.find("vf2=40100000 40800000 3d800000 41100000"), std::string::npos) << interp; // x * x of each field

	// A budget that ends before the E bit reports so.
	const std::string cut = rigRun({"--cpu", "vu1", "--provider", "rec", "--budget", "5", microFile}, recStatus);
	EXPECT_EQ(recStatus, 3);
	int bad = -1;
	rigRun({"--cpu", "vu1", "--provider", "jit", microFile}, bad);
	EXPECT_EQ(bad, 2);
	std::remove(microFile.c_str());
	std::remove(dataFile.c_str());
}
// The "VuAddSub" game fix set in the options record, as the game fixes page sets it: ADDi of its
// one operand pair gives 0x4B1ED5E7 on every VU engine (0x4B1ED5E8 without it).
TEST_F(MicroVuTest, VuAddSubFixActsOnEveryEngine)
{
	const std::vector<std::pair<uint32_t, uint32_t>> program = {
		{0x43A02666, UpperNop | BitI},
		{Lower(LoLQ, XYZW, 1, 0, 0), UpperNop},
		{LowerNop, Upper(OpADDi, X, 3, 1, 0)},
		{LowerNop, UpperNop},
		{LowerNop, UpperNop},
		{LowerNop, UpperNop},
		{LowerNop, UpperNop},
		{Lower(LoSQ, XYZW, 0, 3, 1), UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	std::vector<uint8_t> data(64);
	const uint32_t fsx = 0x4B1ED4A8;
	std::memcpy(data.data(), &fsx, 4);
	const std::string microFile = rigWriteTemp(microImage(program)), dataFile = rigWriteTemp(data);
	ASSERT_FALSE(microFile.empty());
	ASSERT_FALSE(dataFile.empty());
	for (bool fix : {false, true})
	{
		g_emuConfig.Gamefixes.Set(Fix_VuAddSub, fix);
		// Compiled code goes with the change, as the core thread's settings change drops it.
		auto reset = [](auto& rec) {
			if (rec.IsReserved())
				rec.Reset();
		};
		reset(mvu0Cpu);
		reset(mvu1Cpu);
		reset(svu0Cpu);
		reset(svu1Cpu);
		for (const char* cpu : {"vu0", "vu1"})
			for (const char* provider : {"interp", "rec", "svu"})
			{
				int status = -1;
				const std::string out = rigRun({"--cpu", cpu, "--provider", provider, "--data", dataFile, "--dump", microFile}, status);
				EXPECT_EQ(status, 0) << cpu << " " << provider;
				EXPECT_NE(out.find(fix ? "vf3=4b1ed5e7 " : "vf3=4b1ed5e8 "), std::string::npos)
					<< cpu << " " << provider << " fix " << fix << "\n" << out;
			}
	}
	g_emuConfig.Gamefixes = GamefixSettings();
	std::remove(microFile.c_str());
	std::remove(dataFile.c_str());
}
} // namespace
