// A guest program under the rig runs a VIF1 chain that loads and starts a VU1 program and sends a
// DIRECT packet; it prints a checksum of VU1 data memory that the host computes independently.
#include "VifTestSupport.h"

#include "gif/GifUnit.h"
#include "System/PendingUnits.h"
#include "ee/R5900Interpreter.h"

#include <cstdio>
#include <string>

#ifdef QUARN_GUEST_VIF_DIR
#include "Rig.h"

namespace
{
TEST(GuestVif, Vif1ChainChecksumOfVu1DataMemoryMatchesTheHost)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_VIF_DIR) + "/vif1_chain.elf", error)) << error;
	ConsoleLogEEout.Enabled = true;
	ConsoleCapture capture;
	const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 5000000);
	ConsoleLogEEout.Enabled = false;
	ASSERT_EQ(result.stop, Rig::Stop::Break);

	// VU1 data memory as the program leaves it: zeros but for ISW's VI1 = 0x123 in the four fields
	// of quadword 2.
	uint32_t expectMem[4096] = {};
	for (int f = 0; f < 4; f++)
		expectMem[8 + f] = 0x123;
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
}
#endif
