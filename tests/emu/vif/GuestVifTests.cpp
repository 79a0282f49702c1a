// A guest program under the rig runs a VIF1 chain that loads and starts a VU1 program and sends a
// DIRECT packet; it prints a checksum of VU1 data memory that the host computes independently.
#include "VifTestSupport.h"

#include "gif/GifUnit.h"
#include "x86/vif/VifUnpackCache.h"
#include "System/Base/TraceLog.h"
#include "ee/R5900Interpreter.h"

#include <cstdio>
#include <string>

#ifdef QUARN_GUEST_VIF_DIR
#include "Rig.h"

namespace
{
class GuestVif : public ::testing::TestWithParam<bool>
{
protected:
	void TearDown() override { vifUnpackRecompilerEnabled = true; }
};

TEST_P(GuestVif, Vif1ChainChecksumOfVu1DataMemoryMatchesTheHost)
{
	vifUnpackRecompilerEnabled = GetParam();
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_VIF_DIR) + "/vif1_chain.elf", error)) << error;
	ConsoleLogEEout.Enabled = true;
	ConsoleCapture capture;
	const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 5000000);
	ConsoleLogEEout.Enabled = false;
	ASSERT_EQ(result.stop, Rig::Stop::Break);

	// VU1 data memory as the program leaves it: zeros but for ISW's VI1 = 0x123 in the four fields
	// of quadword 2 and the rows of the three UNPACKs.
	uint32_t expectMem[4096] = {};
	auto setRow = [&expectMem](uint32_t row, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
		expectMem[4 * row] = x;
		expectMem[4 * row + 1] = y;
		expectMem[4 * row + 2] = z;
		expectMem[4 * row + 3] = w;
	};
	setRow(2, 0x123, 0x123, 0x123, 0x123);
	setRow(0x10, 0x1000, 0x1001, 0x1002, 0x1003);  // V4-32
	setRow(0x11, 0x1004, 0x1005, 0x1006, 0x1007);
	setRow(0x20, 1, 0xFFFFFFFF, 5, 4);  // V3-16 signed: x, y, z from COL[0], w from ROW[3]
	setRow(0x21, 2, 0x7FFF, 0x1234, 0);  // w kept
	setRow(0x30, 0x81, 0x81, 0x81, 0x81);  // S-8 unsigned, CL 1 WL 2: data, fill, data, fill
	setRow(0x31, 0x7F, 0x7F, 0x7F, 0x7F);
	setRow(0x32, 0x7F, 0x7F, 0x7F, 0x7F);
	setRow(0x33, 0, 0, 0, 0);
	uint32_t sum = 0;
	for (uint32_t w : expectMem)
		sum = ((sum << 1) | (sum >> 31)) ^ w;
	char line[32];
	std::snprintf(line, sizeof(line), "VU1 %08X\n", sum);
	EXPECT_EQ(capture.RawText(), line);
	EXPECT_EQ(vif1State.row[3], 4u);
	EXPECT_EQ(vif1State.col[0], 5u);
	EXPECT_EQ(gifUnit.paths[GifPath2].writePos, 32u) << "the DIRECT packet reached PATH2";
}

INSTANTIATE_TEST_SUITE_P(UnpackPaths, GuestVif, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Compiled" : "Interpreted"; });
}
#endif
