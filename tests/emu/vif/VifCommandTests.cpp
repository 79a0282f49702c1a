// VIF commands: their effect on the unit's registers and state, table by table, and the stalls,
// interrupts and micro-program starts they raise.
#include "VifTestSupport.h"
#include "../vu/VuTestUtil.h"

#include "TestSupport/ConsoleCapture.h"
#include "gif/GifUnit.h"
#include "ee/R5900.h"

#include <cstring>

using namespace VifTest;

namespace
{
struct RegisterCase
{
	const char* name;
	int unit;
	Words words;
	VifReg reg;
	uint32_t value;
};

class VifRegisterCommand : public VifFixture, public ::testing::WithParamInterface<RegisterCase>
{
};

TEST_P(VifRegisterCommand, SetsItsRegister)
{
	const RegisterCase& c = GetParam();
	// BASE is preset because the OffsetResetsTops row expects OFFSET to copy it into TOPS; the
	// nonzero 0x40 tells that copy apart from a cleared register.
	Reg(1, VifBase) = 0x40;
	EXPECT_TRUE(Feed(c.unit, c.words));
	EXPECT_EQ(Reg(c.unit, c.reg), c.value);
	EXPECT_EQ(vifState(c.unit).cmd, 0u) << "the command ended";
}

// Immediates wider than the register check the masking: ITOPS, BASE and OFST keep ten bits (0x1ABC
// becomes 0x2BC, 0x1234 becomes 0x234) and MODE keeps two (0xFFFE becomes 2).
INSTANTIATE_TEST_SUITE_P(Table, VifRegisterCommand,
	::testing::Values(RegisterCase{"Stcycl", 1, {Code(0x01, 0x0204)}, VifCycle, 0x0204},
		RegisterCase{"StcyclVif0", 0, {Code(0x01, 0x0102)}, VifCycle, 0x0102},
		RegisterCase{"Stmod", 1, {Code(0x05, 0xFFFE)}, VifMode, 2},
		RegisterCase{"Itop", 0, {Code(0x04, 0xFFFF)}, VifItops, 0x3FF},
		RegisterCase{"Base", 1, {Code(0x03, 0x1234)}, VifBase, 0x234},
		RegisterCase{"OffsetSetsOfst", 1, {Code(0x02, 0x1ABC)}, VifOfst, 0x2BC},
		RegisterCase{"OffsetResetsTops", 1, {Code(0x02, 0x10)}, VifTops, 0x40},
		RegisterCase{"Mark", 0, {Code(0x07, 0xBEEF)}, VifMark, 0xBEEF},
		RegisterCase{"Stmask", 1, {Code(0x20), 0xA5A5F00F}, VifMask, 0xA5A5F00F},
		RegisterCase{"Mskpath3", 1, {Code(0x06, 0x8000)}, VifPath3Mask, 0x8000}),
	[](const ::testing::TestParamInfo<RegisterCase>& info) { return info.param.name; });

class VifCommand : public VifFixture
{
};

// A filling UNPACK in pieces whose CYCLE becomes CL 0 WL 2 between them: the fill walk stops when
// the rows run out (it used to take no bytes and walk for ever), its diagnostic line divides by no
// CL, and the last piece writes the rows.
TEST_F(VifCommand, FillWalkWithCl0EndsAndTheLastPieceWritesTheRows)
{
	DiagConsoleEnabled = true;
	ConsoleCapture capture;
	// CYCLE 0x0201 is CL 1 and WL 2, so one row in two takes data: NUM 8 needs 4 words, and after
	// the two sent here count is still 2.
	EXPECT_TRUE(Feed(0, {Code(0x01, 0x0201), Code(0x60, 0x10, 8), 5, 5}));
	EXPECT_EQ(vif0State.count, 2u);
	EXPECT_EQ(Reg(0, VifNum), 5u) << "a data row, a fill row, a data row";
	// Written straight to the register, because a STCYCL word fed now would be taken as UNPACK
	// data.
	Reg(0, VifCycle) = 0x0200;
	EXPECT_TRUE(Feed(0, {5}));
	EXPECT_EQ(Reg(0, VifNum), 0u) << "CL 0: the rows ran out";
	EXPECT_EQ(vif0State.count, 1u);
	// NUM is already 0, but the UNPACK still owes one word; only after this 5 is the MARK read as
	// a command.
	EXPECT_TRUE(Feed(0, {5, Code(0x07, 1)}));
	EXPECT_EQ(vif0State.cmd, 0u);
	EXPECT_EQ(Reg(0, VifMark), 1u) << "the word behind is a command";
	for (uint32_t r = 0x10; r < 0x18; r++)
	{
		uint32_t x;
		std::memcpy(&x, VU0.dataMem + 16 * r, 4);
		EXPECT_EQ(x, 5u) << "CL 0: every row a fill row of the first element, " << r;
	}
	EXPECT_EQ(capture.CountLines("Fill!! Partial num left"), 2u);
	DiagConsoleEnabled = false;
}

TEST_F(VifCommand, StrowAndStcolTakeTheirWordsAcrossTransfers)
{
	EXPECT_TRUE(Feed(1, {Code(0x30), 1, 2}));
	EXPECT_EQ(vif1State.count, 2u);
	EXPECT_TRUE(Feed(1, {3, 4, Code(0x31), 5, 6, 7, 8}));
	EXPECT_EQ(vif1State.row[0], 1u);
	EXPECT_EQ(vif1State.row[3], 4u);
	EXPECT_EQ(vif1State.col[0], 5u);
	EXPECT_EQ(vif1State.col[3], 8u);
	EXPECT_EQ(vif1State.cmd, 0u);
}

TEST_F(VifCommand, MarkSetsTheStatusBitAndMskpath3TheGifMask)
{
	Feed(1, {Code(0x07, 1), Code(0x06, 0x8000)});
	EXPECT_NE(Reg(1, VifStat) & VifStatBits::Mrk, 0u);
	EXPECT_NE(*gifUnit.gifStat & GifStat::M3p, 0u);
	Feed(1, {Code(0x06, 0)});
	EXPECT_EQ(*gifUnit.gifStat & GifStat::M3p, 0u);
}

TEST_F(VifCommand, CommandsVif0LacksAreInvalidAndStopTheUnit)
{
	ConsoleCapture capture;
	EXPECT_FALSE(Feed(0, {Code(0x02, 1), Code(0x07, 9)}));
	EXPECT_NE(Reg(0, VifStat) & VifStatBits::Er1, 0u);
	EXPECT_EQ(vif0State.stallReason, 2u);
	EXPECT_EQ(Reg(0, VifMark), 0u) << "stopped after the invalid command";
	EXPECT_EQ(capture.CountLines("Vif0: Unknown VifCmd! [2]"), 1u);
}

TEST_F(VifCommand, InvalidCommandWithMe1IsAOneWordNop)
{
	// ERR bit 2 is ME1, which masks the error for an invalid code, so 0x7B sets no ER1 and the
	// MARK behind it runs.
	Reg(1, VifErr) = 4;
	EXPECT_TRUE(Feed(1, {Code(0x7B), Code(0x07, 9)}));
	EXPECT_EQ(Reg(1, VifStat) & VifStatBits::Er1, 0u);
	EXPECT_EQ(Reg(1, VifMark), 9u);
}

TEST_F(VifCommand, NopInFrontOfMskpath3Stalls)
{
	EXPECT_FALSE(Feed(1, {Code(0x00), Code(0x06, 0x8000)}));
	EXPECT_EQ(vif1State.stallReason, 1u);
	EXPECT_EQ(*gifUnit.gifStat & GifStat::M3p, 0u) << "MSKPATH3 not taken yet";
	EXPECT_EQ(vif1State.wordsLeft, 1u);
}

TEST_F(VifCommand, IbitStopsTheLoopBeforeTheNextCommandWord)
{
	// Bit 31 of a VIF code is the i-bit. The MARK that carries it still runs, so MARK reads 1, and
	// the second code is not reached.
	EXPECT_FALSE(Feed(1, {Code(0x07, 1) | 0x80000000, Code(0x07, 2)}));
	EXPECT_EQ(Reg(1, VifMark), 1u);
	EXPECT_EQ(vif1State.irqPending, 1u);
	EXPECT_EQ(vif1State.stallReason, 2u);
}

TEST_F(VifCommand, IbitIgnoredWithMii)
{
	Reg(1, VifErr) = 1;
	EXPECT_TRUE(Feed(1, {Code(0x07, 1) | 0x80000000, Code(0x07, 2)}));
	EXPECT_EQ(Reg(1, VifMark), 2u);
}

TEST_F(VifCommand, FlushWaitsWhilePath1OrPath2HoldTheGif)
{
	gifUnit.SetApath(2);
	EXPECT_FALSE(Feed(1, {Code(0x11), Code(0x07, 5)}));
	EXPECT_NE(Reg(1, VifStat) & VifStatBits::Vgw, 0u);
	EXPECT_EQ(vif1State.wordsLeft, 2u) << "the FLUSH word is offered again";
	gifUnit.SetApath(3);
	// The stall of the refused FLUSH would outlast the call, as no DMA event runs here, so the
	// test clears it before offering the words again.
	vif1State.stalled = 0;
	EXPECT_TRUE(Feed(1, {Code(0x11), Code(0x07, 5)})) << "FLUSH ignores PATH3";
	EXPECT_EQ(Reg(1, VifMark), 5u);
	vif1State.stalled = 0;
	EXPECT_FALSE(Feed(1, {Code(0x13)})) << "FLUSHA waits for PATH3 too";
	gifUnit.SetApath(0);
}

TEST_F(VifCommand, DirectSendsItsWordsToPath2)
{
	// DIRECT 2: a PACKED EOP tag with one register and its quadword.
	const Words packet = {0x8001, 0x10000000, 0x1, 0, 0x11, 0x22, 0x33, 0x44};
	// DIRECT counts quadwords: 2 is 8 words, the 32 bytes that writePos and readPos must reach.
	Words words = {Code(0x50, 2)};
	words.insert(words.end(), packet.begin(), packet.end());
	Feed(1, words);
	GifPath& path2 = gifUnit.paths[GifPath2];
	EXPECT_EQ(path2.writePos, 32u);
	EXPECT_EQ(path2.readPos, 32u) << "the packet was walked";
	EXPECT_EQ(0, std::memcmp(path2.data, packet.data(), 32));
	EXPECT_EQ(vif1State.cmd, 0u);

	vif1State.stalled = 0;  // the end of DIRECT stalls until the unit's next event
	Feed(1, {Code(0x50, 0)});
	EXPECT_EQ(vif1State.count, 0x40000u) << "IMMEDIATE 0 means 0x40000 words";
}

TEST_F(VifCommand, DirectRefusedByTheGifIsOfferedAgain)
{
	gifUnit.SetApath(3);
	EXPECT_FALSE(Feed(1, {Code(0x50, 1), 0x8000, 0, 0, 0}));
	EXPECT_NE(Reg(1, VifStat) & VifStatBits::Vgw, 0u);
	EXPECT_EQ(vif1State.count, 4u);
	// Unlike a waiting FLUSH, the DIRECT code itself was consumed: of five words only the four
	// data words are left to offer again.
	EXPECT_EQ(vif1State.wordsLeft, 4u);
	EXPECT_EQ(gifUnit.paths[GifPath2].writePos, 0u);
	gifUnit.SetApath(0);
}

TEST_F(VifCommand, MpgLoadsMicroMemoryAndNum0Means512Words)
{
	// The MPG address counts 8-byte instructions, so 0x10 loads at byte 0x80.
	Feed(1, {Code(0x4A, 0x10, 1), 0xAAAA0001, 0xBBBB0002});
	uint32_t w[2];
	std::memcpy(w, VU1.microMem + 0x80, 8);
	EXPECT_EQ(w[0], 0xAAAA0001u);
	EXPECT_EQ(w[1], 0xBBBB0002u);
	// No data follow, so count shows the full length: NUM 0 stands for 256 instructions of two
	// words.
	Feed(0, {Code(0x4A, 0, 0)});
	EXPECT_EQ(vif0State.count, 512u);
}

TEST_F(VifCommand, MpgPastTheEndOfMicroMemoryWrapsAndClearsBothRanges)
{
	ClearRecorder recorder;
	VuCpuProvider* saved = vu1Cpu;
	// The recorder replaces the VU1 provider to catch its Clear calls. It is a local object, so
	// the old pointer must go back before the test returns.
	vu1Cpu = &recorder;
	// 4 instructions from the last instruction slot but one: 2 at the end, 2 at the start.
	Feed(1, {Code(0x4A, 0x7FE, 4), 1, 2, 3, 4, 5, 6, 7, 8});
	vu1Cpu = saved;
	// Instruction 0x7FE is byte 0x3FF0, 16 bytes before the end. Words 1 to 4 fill that space, 5
	// to 8 go to address 0, and index ends at 16 behind them.
	uint32_t last;
	std::memcpy(&last, VU1.microMem + 0x3FFC, 4);
	EXPECT_EQ(last, 4u);
	uint32_t first;
	std::memcpy(&first, VU1.microMem, 4);
	EXPECT_EQ(first, 5u);
	EXPECT_EQ(vif1State.index, 16u);
	const std::vector<std::pair<uint32_t, uint32_t>> expect = {{0x3FF0, 16}, {0, 16}};
	EXPECT_EQ(recorder.clears, expect);
}

// A VU program of two pairs that ends at once (E bit, then its delay pair).
void endingProgram(VuRegisterFile& vu, uint32_t at)
{
	using namespace VuAsm;
	const uint32_t pairs[4] = {LowerNop, UpperNop | BitE, LowerNop, UpperNop};
	std::memcpy(vu.microMem + at, pairs, sizeof(pairs));
}

TEST_F(VifCommand, TwoMscalsAlternateTopsBetweenBaseAndBasePlusOffset)
{
	endingProgram(VU1, 0);
	// The first MSCAL hands TOPS (0x100) to TOP, then flips DBF and moves TOPS to BASE plus
	// OFFSET, 0x100 + 0x80 = 0x180; the second swaps them back.
	Feed(1, {Code(0x03, 0x100), Code(0x02, 0x80), Code(0x04, 0x12), Code(0x14, 0)});
	EXPECT_EQ(Reg(1, VifTop), 0x100u) << "OFFSET reset TOPS to BASE";
	EXPECT_EQ(Reg(1, VifTops), 0x180u);
	EXPECT_NE(Reg(1, VifStat) & VifStatBits::Dbf, 0u);
	EXPECT_EQ(Reg(1, VifItop), 0x12u);
	vif1VuFinished();
	EXPECT_EQ(Reg(1, VifStat) & VifStatBits::Vew, 0u);
	Feed(1, {Code(0x14, 0)});
	EXPECT_EQ(Reg(1, VifTop), 0x180u);
	EXPECT_EQ(Reg(1, VifTops), 0x100u);
	EXPECT_EQ(Reg(1, VifStat) & VifStatBits::Dbf, 0u);
}

TEST_F(VifCommand, MscalWhileTheProgramRunsWaitsForTheVu)
{
	endingProgram(VU1, 0);
	endingProgram(VU1, 0x100);
	// The program of an earlier MSCAL still runs.
	Reg(1, VifStat) |= VifStatBits::Vew;
	// VPU_STAT is kept in VU0's registers for both units; bit 8 is the running flag of VU1.
	VU0.VI[VuRegVpuStat].UL[0] |= 0x100;
	// Execution resumes at the ending program at 0, so the first vif1VuFinished can bring VU1 to
	// its end.
	VU1.VI[VuRegTpc].UL[0] = 0;
	EXPECT_FALSE(Feed(1, {Code(0x14, 0x20), Code(0x07, 3)}));
	EXPECT_EQ(vif1State.waitingForVu, 1u);
	EXPECT_EQ(vif1State.cmd & 0x7F, 0x14u) << "the command word was taken; the command waits";
	EXPECT_EQ(Reg(1, VifMark), 0u);
	vif1VuFinished();  // runs VU1 to its end, and comes again later
	EXPECT_EQ(VU0.VI[VuRegVpuStat].UL[0] & 0x100, 0u);
	EXPECT_EQ(vif1State.waitingForVu, 1u);
	// The first call only ended the old program. This one releases the held MSCAL, whose address
	// 0x20 counts instructions and so queues byte address 0x100.
	vif1VuFinished();
	EXPECT_EQ(vif1State.waitingForVu, 0u);
	EXPECT_EQ(vif1State.cmd, 0u);
	EXPECT_EQ(vif1State.progQueued, 1u);
	EXPECT_EQ(vif1State.progAddress, 0x100);
}

TEST_F(VifCommand, MscalfWithPath2DataStillQueuesTheProgram)
{
	endingProgram(VU1, 0);
	// A GIF tag with NLOOP 1, NREG 1 and no EOP: PATH2 keeps an unfinished packet, so the unit
	// waits with VGW.
	const uint8_t tag[16] = {1, 0, 0, 0, 0, 0, 0, 0x10};
	gifUnit.paths[GifPath2].CopyData(tag, 16, false);
	EXPECT_FALSE(Feed(1, {Code(0x15, 0), Code(0x07, 1)}));
	EXPECT_NE(Reg(1, VifStat) & VifStatBits::Vgw, 0u);
	EXPECT_EQ(vif1State.cmd, 0u);
	EXPECT_EQ(Reg(1, VifMark), 0u);
	gifUnit.Reset(false);
}

TEST_F(VifCommand, ItopOverrunIsLoggedAndMasked)
{
	ConsoleCapture capture;
	endingProgram(VU0, 0);
	// VU0 data memory has 256 quadwords, so ITOP keeps eight bits for VIF0: 0x1FF becomes 0xFF.
	Reg(0, VifItops) = 0x1FF;
	Feed(0, {Code(0x14, 0)});
	EXPECT_EQ(Reg(0, VifItop), 0xFFu);
	EXPECT_EQ(capture.CountLines("VIF0 ITOP overrun! 1ff"), 1u);
}
}
