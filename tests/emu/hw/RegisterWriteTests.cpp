// Register writes and reads through the EE memory map: the controllers' write-one-to-clear and
// toggle bits, the narrow-write rule, the RDRAM replies, the SBUS and GIF/VIF registers, the
// interrupt line tests, the channel start queue and the serial text output.
#include "EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "memory/EeMemoryMap.h"
#include "iop/IopCpu.h"
#include "memory/vtlb.h"
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"
#include "ee/R5900.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace eehwtest;

namespace
{
// 'S' stores the word directly; 'W' writes `bits` wide through the map; 'R' reads 32 bits through
// the map and expects value; 'C' expects the stored word.
struct Step
{
	char op;
	// Read for 'W' steps only; the other operations work on 32-bit words.
	int bits;
	uint32_t addr;
	// 64 bits wide so that one type can carry a 64-bit write. The narrower operations cut it to
	// their width.
	uint64_t value;
};

struct RegisterCase
{
	const char* name;
	std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const RegisterCase& c)
{
	// Lets a failing parameterized test print the case name instead of the raw bytes of the
	// struct.
	return os << c.name;
}

constexpr uint32_t DmacStat = 0x1000E010;
constexpr uint32_t IntcStat = 0x1000F000;
constexpr uint32_t IntcMask = 0x1000F010;
constexpr uint32_t MchRicm = 0x1000F430;
constexpr uint32_t MchDrd = 0x1000F440;

// In DMAC STAT, ones written to the low half clear and ones in the high half toggle. Writing
// 0x80030002 over 0x80010003 gives 0x0003 & ~0x0002 = 0x0001 below and 0x8001 ^ 0x8003 = 0x0002
// above, so 0x00020001. A narrow write is first shifted to its place in the word: byte 0x0F at
// 0x1000E011 acts as 0x0F00 and turns 0xFF00 into 0xF000. Reset rows show which status bits
// survive: bits 12, 13 and 28 for VIF0, but only 12 and 13 for VIF1.
const RegisterCase registerCases[] = {
	{"DmacStatOneClearsStatusOnly", {{'S', 32, DmacStat, 0x00210021}, {'W', 32, DmacStat, 0x20}, {'C', 32, DmacStat, 0x00210001}}},
	{"DmacStatMaskTogglesTwice", {{'W', 32, DmacStat, 0x00200000}, {'C', 32, DmacStat, 0x00200000},
		{'W', 32, DmacStat, 0x00200000}, {'C', 32, DmacStat, 0}}},
	{"DmacStatClearAndToggleTogether", {{'S', 32, DmacStat, 0x80010003}, {'W', 32, DmacStat, 0x80030002},
		{'C', 32, DmacStat, 0x00020001}}},
	{"AliasE100ActsAsDmacStat", {{'S', 32, DmacStat, 0x21}, {'W', 32, 0x1000E100, 0x00200001},
		{'C', 32, DmacStat, 0x00200020}, {'C', 32, 0x1000E100, 0}}},
	{"AliasE100ByteWriteTogglesMask", {{'W', 8, 0x1000E102, 0x01}, {'C', 32, DmacStat, 0x00010000}, {'C', 32, 0x1000E100, 0}}},
	{"DmacStatByteWriteShiftsIntoPlace", {{'S', 32, DmacStat, 0x0000FF00}, {'W', 8, 0x1000E011, 0x0F},
		{'C', 32, DmacStat, 0x0000F000}}},
	{"IntcStatOneClears", {{'S', 32, IntcStat, 0x0F}, {'W', 32, IntcStat, 0x05}, {'C', 32, IntcStat, 0x0A}}},
	{"IntcMaskIgnoresUpperHalf", {{'W', 32, IntcMask, 0x00010004}, {'C', 32, IntcMask, 0x4}}},
	{"IntcMaskByte0TogglesBit2", {{'W', 8, IntcMask, 0x04}, {'C', 32, IntcMask, 0x4}, {'W', 8, IntcMask, 0x04},
		{'C', 32, IntcMask, 0}}},
	{"IntcMaskByte1TogglesBit10", {{'W', 8, IntcMask + 1, 0x04}, {'C', 32, IntcMask, 0x400}}},
	{"IntcMaskBytes2And3ChangeNothing", {{'S', 32, IntcMask, 0x5}, {'W', 8, IntcMask + 2, 0x04},
		{'W', 8, IntcMask + 3, 0xFF}, {'C', 32, IntcMask, 0x5}}},
	{"IntcMaskUpperHalfwordChangesNothing", {{'S', 32, IntcMask, 0x5}, {'W', 16, IntcMask + 2, 0x1234},
		{'C', 32, IntcMask, 0x5}}},
	{"MchDrdDeviceIdTwiceThenZero", {{'W', 32, MchRicm, 0x00210040}, {'S', 32, MchRicm, 0x00210000},
		{'R', 32, MchDrd, 0x1F}, {'R', 32, MchDrd, 0x1F}, {'R', 32, MchDrd, 0}}},
	{"MchDrdIdCountNotResetWhileDrdBit7", {{'W', 32, MchRicm, 0x00210040}, {'S', 32, MchRicm, 0x00210000},
		{'R', 32, MchDrd, 0x1F}, {'S', 32, MchDrd, 0x80}, {'W', 32, MchRicm, 0x00210040}, {'S', 32, MchRicm, 0x00210000},
		{'R', 32, MchDrd, 0x1F}, {'R', 32, MchDrd, 0}}},
	{"MchDrdFixedReplies", {{'S', 32, MchRicm, 0x00230000}, {'R', 32, MchDrd, 0x0D0D}, {'S', 32, MchRicm, 0x00240000},
		{'R', 32, MchDrd, 0x0090}, {'S', 32, MchRicm, 0x00400015}, {'R', 32, MchDrd, 0x15},
		{'S', 32, MchRicm, 0x00400055}, {'R', 32, MchDrd, 0}, {'S', 32, MchRicm, 0x00990000}, {'R', 32, MchDrd, 0}}},
	{"MchRicmReadsZeroStoresWithoutBit31", {{'W', 32, MchRicm, 0x80400015}, {'C', 32, MchRicm, 0x00400015},
		{'R', 32, MchRicm, 0}}},
	{"SbusF240OnlyBit8", {{'W', 32, 0x1000F240, 0xFFFFFFFF}, {'C', 32, 0x1000F240, 0x100},
		{'R', 32, 0x1000F240, 0xF0000102}, {'W', 32, 0x1000F240, 0}, {'C', 32, 0x1000F240, 0}}},
	{"SbusF260AlwaysZero", {{'W', 32, 0x1000F260, 0x12345678}, {'C', 32, 0x1000F260, 0}, {'R', 32, 0x1000F260, 0}}},
	{"SbusF220OrF230Clear", {{'S', 32, 0x1000F220, 0x1}, {'W', 32, 0x1000F220, 0x6}, {'C', 32, 0x1000F220, 0x7},
		{'S', 32, 0x1000F230, 0xF}, {'W', 32, 0x1000F230, 0x5}, {'C', 32, 0x1000F230, 0xA}}},
	{"SioIsrReadsZero", {{'S', 32, 0x1000F130, 0xFFFF}, {'R', 32, 0x1000F130, 0}}},
	{"DmacEnableWStoresBoth", {{'W', 32, 0x1000F590, 0x11201}, {'C', 32, 0x1000F590, 0x11201},
		{'C', 32, 0x1000F520, 0x11201}}},
	{"Vif0ErrByteMerge", {{'S', 32, 0x10003820, 0x11223344}, {'W', 8, 0x10003821, 0xAB}, {'C', 32, 0x10003820, 0x1122AB44}}},
	{"GifMadr64BitWriteKeepsLowWord", {{'W', 64, 0x1000A010, 0x1111111122222222ull}, {'C', 32, 0x1000A010, 0x22222222},
		{'C', 32, 0x1000A014, 0}, {'C', 32, 0x1000A030, 0}}},
	{"GifCtrlPauseSetsStatPse", {{'W', 32, 0x10003000, 0x8}, {'C', 32, 0x10003000, 0x8}, {'C', 32, 0x10003020, 0x8}}},
	{"GifCtrlResetClearsBeforePseCopy", {{'W', 32, 0x10003000, 0x9}, {'C', 32, 0x10003000, 0}, {'C', 32, 0x10003020, 0}}},
	{"GifCtrlAllOnesIsResetAndPause", {{'W', 32, 0x10003000, 0xFFFFFFFF}, {'C', 32, 0x10003000, 0}}},
	{"GifModeCopiesM3rAndImt", {{'W', 32, 0x10003010, 0xFFFFFFFF}, {'C', 32, 0x10003010, 0xFFFFFFFF},
		{'C', 32, 0x10003020, 0x5}}},
	{"Vif0StatWriteIgnored", {{'S', 32, 0x10003800, 0x1234}, {'W', 32, 0x10003800, 0xFFFFFFFF}, {'C', 32, 0x10003800, 0x1234}}},
	{"Vif1FbrstForceBreakNotStored", {{'S', 32, 0x10003C10, 0xABCD}, {'S', 32, 0x10003C00, 0x3},
		{'W', 32, 0x10003C10, 0x2}, {'C', 32, 0x10003C10, 0xABCD}, {'C', 32, 0x10003C00, 0x200}}},
	{"Vif0FbrstResetClearsMrkWithTheStatus", {{'S', 32, 0x10003800, 0x1F003F43}, {'W', 32, 0x10003810, 0x1},
		{'C', 32, 0x10003800, 0x10003000}}},
	{"Vif1FbrstResetClearsMrkWithTheStatus", {{'S', 32, 0x10003C00, 0x1F803F43}, {'W', 32, 0x10003C10, 0x1},
		{'C', 32, 0x10003C00, 0x00003000}}},
	{"Vif0NumReadsEightBitsVif1Nine", {{'S', 32, 0x10003860, 0x100}, {'R', 32, 0x10003860, 0},
		{'S', 32, 0x10003860, 0xFF}, {'R', 32, 0x10003860, 0xFF}, {'S', 32, 0x10003C60, 0x100},
		{'R', 32, 0x10003C60, 0x100}}},
	{"Vif0MarkClearsMrk", {{'S', 32, 0x10003800, 0x41}, {'W', 32, 0x10003830, 0x77}, {'C', 32, 0x10003800, 0x1},
		{'C', 32, 0x10003830, 0x77}}},
	{"Vif0RowHeldInUnitState", {{'W', 32, 0x10003920, 0xCAFE}, {'C', 32, 0x10003920, 0}, {'R', 32, 0x10003920, 0xCAFE}}},
	{"Rcnt2CountKeeps16Bits", {{'W', 32, 0x10001000, 0x12345}, {'R', 32, 0x10001000, 0x2345}}},
	{"CounterWordWithoutHoldReadsLow16", {{'S', 32, 0x10001030, 0xABCD1234}, {'R', 32, 0x10001030, 0x1234}}},
	{"PlainPageWordStored", {{'W', 32, 0x1000E020, 0xDEADBEEF}, {'R', 32, 0x1000E020, 0xDEADBEEF}}},
};

class RegisterCaseTest : public EeHwTest, public ::testing::WithParamInterface<RegisterCase>
{
};

TEST_P(RegisterCaseTest, StepsGiveExpectedWords)
{
	// The step number goes into the trace below, because one row can contain several steps with
	// the same operation and address.
	int index = 0;
	for (const Step& s : GetParam().steps)
	{
		// A failed EXPECT does not stop the loop, so each message has to name the step it came
		// from.
		SCOPED_TRACE(testing::Message() << "step " << index++ << " " << s.op << " " << std::hex << s.addr);
		switch (s.op)
		{
			// Bypasses the write handling, which lets a row set bits that a mapped write would
			// clear, toggle or ignore.
			case 'S': eeHwReg32(s.addr) = uint32_t(s.value); break;
			case 'W':
				if (s.bits == 8)
					Write8(s.addr, uint8_t(s.value));
				else if (s.bits == 16)
					Write16(s.addr, uint16_t(s.value));
				else if (s.bits == 32)
					Write32(s.addr, uint32_t(s.value));
				else
					Write64(s.addr, s.value);
				break;
			case 'R': EXPECT_EQ(Read32(s.addr), uint32_t(s.value)); break;
			// Stands for 'C', but any letter not handled above ends up here as well.
			default: EXPECT_EQ(eeHwReg32(s.addr), uint32_t(s.value)); break;
		}
	}
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EeHw, RegisterCaseTest, ::testing::ValuesIn(registerCases),
	[](const ::testing::TestParamInfo<RegisterCase>& info) { return std::string(info.param.name); });

// --- Interrupt line tests ---

class InterruptLineTest : public EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		// The next event starts 100 cycles away. An accepted interrupt request pulls it in to
		// cycle + 4 = 1004, so 1100 in a test means that no request was made.
		cpuRegs.cycle = 1000;
		eeNextEventCycle = 1100;
	}
	static void AcceptInterrupts(uint32_t extra = 0)
	{
		// Opens both interrupt lines, bit 10 for INTC and bit 11 for DMAC, together with the two
		// enable bits. The extra argument adds a blocking bit such as EXL.
		cpuRegs.CP0[Cop0::Status] = (1u << 10) | (1u << 11) | Cop0Bits::EIE | Cop0Bits::IE | extra;
	}
};

TEST_F(InterruptLineTest, DmacRaiseWithMaskClearStaysPendingThenMaskToggleRequestsTest)
{
	AcceptInterrupts();
	// Sets status bit 5 (0x20) while its mask bit 21 is still clear, so the interrupt is recorded
	// but requests nothing.
	dmacRaiseIrq(5);
	EXPECT_EQ(eeHwReg32(DmacStat), 0x20u);
	EXPECT_EQ(eeNextEventCycle, 1100u);
	// Toggles mask bit 21 on. The status bit is already waiting, so the mask write itself must
	// make the request.
	Write32(DmacStat, 0x00200000);
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(InterruptLineTest, NoRequestWhileExceptionLevelSet)
{
	AcceptInterrupts(Cop0Bits::EXL);
	// Channel 5 is unmasked beforehand, which leaves EXL as the only reason why the raise below
	// makes no request.
	eeHwReg32(DmacStat) = 0x00200000;
	dmacRaiseIrq(5);
	eeHwReg32(IntcMask) = 0x4;
	intcRaiseIrq(2);
	// Toggles bit 3 and leaves bit 2 set, so the pending INTC source 2 stays unmasked while the
	// write tests the line again.
	Write32(IntcMask, 0x8);
	EXPECT_EQ(eeNextEventCycle, 1100u);
	EXPECT_EQ(eeHwReg32(DmacStat), 0x00200020u);
	EXPECT_EQ(eeHwReg32(IntcStat), 0x4u);
}

TEST_F(InterruptLineTest, IntcRaiseAndMaskWrite)
{
	AcceptInterrupts();
	intcRaiseIrq(3);
	EXPECT_EQ(eeNextEventCycle, 1100u) << "masked: no request";
	Write32(IntcMask, 0x8);
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(InterruptLineTest, BusErrorBitAloneMakesTheLinePending)
{
	AcceptInterrupts();
	eeHwReg32(DmacStat) = DmacStatBits::Beis;
	// Writing 0 clears and toggles nothing, but it still makes the handler test the line. The bus
	// error bit has to count without any mask bit being set.
	Write32(DmacStat, 0);
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(InterruptLineTest, RequestNeverDelaysANearerEvent)
{
	AcceptInterrupts();
	// 1003 is closer than 1000 + 4, so the request must leave it alone; from 1100 the same call
	// moves the event to 1004.
	eeNextEventCycle = 1003;
	eeRequestEventTest();
	EXPECT_EQ(eeNextEventCycle, 1003u);
	eeNextEventCycle = 1100;
	eeRequestEventTest();
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

TEST_F(InterruptLineTest, RequestInsideEventTestEndsTheIopSlice)
{
	eeInEventTest = true;
	// The 300 cycles left in the slice move to the carry, 5 + 300 = 305, and the budget drops to 0
	// so that the slice ends without losing cycles.
	iopCycleBudget = 300;
	iopCycleCarry = 5;
	eeRequestEventTest();
	// A global flag, so it is put back before the checks.
	eeInEventTest = false;
	EXPECT_EQ(iopCycleBudget, 0);
	EXPECT_EQ(iopCycleCarry, 305);
}

TEST_F(InterruptLineTest, IntcStatPollingReadMovesTheClockOnly32Bit)
{
	g_emuConfig.Speedhacks.IntcStat = true;
	// Binds the page handlers after the speed hack has been switched on; both polling tests keep
	// this order.
	memBindIntcPageHandlers();
	eeNextEventCycle = cpuRegs.cycle + 500;
	uint64_t wide;
	vtlbMemRead64(IntcStat, &wide);
	EXPECT_EQ(cpuRegs.cycle, 1000u);
	// The 32-bit read jumps from cycle 1000 straight to the next event at 1500, while the 64-bit
	// read before it left the clock alone.
	Read32(IntcStat);
	EXPECT_EQ(cpuRegs.cycle, 1500u);
}

// Count reaching Compare before the next event stops the skip there, once the stamp is counted.
TEST_F(InterruptLineTest, IntcStatPollingReadStopsAtCountReachingCompare)
{
	g_emuConfig.Speedhacks.IntcStat = true;
	memBindIntcPageHandlers();
	struct Case
	{
		uint32_t compare, expected;
	};
	// Count is 100 at cycle 1000 stamped at 990: it reads 110 now.
	for (const Case& c : {Case{310, 1200}, Case{110, 1500}, Case{700, 1500}, Case{109, 1500}})
	{
		// Every case starts again from cycle 1000, because the read moves the clock. Count is 110
		// by then, so Compare 310 is 200 cycles away and stops the skip at 1200. Compare 700 would
		// be reached at 1590, after the event, so 1500 wins. 110 and 109 are already reached or
		// passed and come round again only after a 32-bit wrap.
		cpuRegs.cycle = 1000;
		cop0CountLastCycle = 990;
		cpuRegs.CP0[Cop0::Count] = 100;
		cpuRegs.CP0[Cop0::Compare] = c.compare;
		eeNextEventCycle = 1500;
		Read32(IntcStat);
		EXPECT_EQ(cpuRegs.cycle, c.expected) << "Compare " << c.compare;
	}
}

// --- Channel starts ---

std::vector<uint32_t> started;

// Start routines take no arguments, so the channel number is a template argument and each slot of
// the table gets a function of its own.
template <uint32_t N>
void recordStart()
{
	started.push_back(N);
}

class ChannelStartTest : public EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		started.clear();
		// Only channels 1, 2 and 8 are replaced by recorders. The IPU tests below use channels 3
		// and 4, which keep their own start routines.
		dmaStartRoutines[1] = recordStart<1>;
		dmaStartRoutines[2] = recordStart<2>;
		dmaStartRoutines[8] = recordStart<8>;
	}
};

TEST_F(ChannelStartTest, QueuedStartsRunInChannelOrderWhenDmaeIsEnabled)
{
	// The controller is not enabled yet, so this start and the next are queued as bits 8 and 2
	// instead of being run.
	Write32(0x1000D000, 0x100);  // fromSPR (8) first
	Write32(0x1000A000, 0x100);  // then GIF (2)
	EXPECT_TRUE(started.empty());
	EXPECT_EQ(dmaQueuedStarts, (1u << 2) | (1u << 8));
	// Setting DMAE runs the queue from the lowest channel upwards, so 2 comes before 8 although 8
	// was written first.
	Write32(0x1000E000, 1);
	EXPECT_EQ(started, (std::vector<uint32_t>{2, 8}));
	EXPECT_EQ(dmaQueuedStarts, 0u);
	Write32(0x1000E000, 1);
	EXPECT_EQ(started.size(), 2u) << "DMAE already set: nothing runs again";
}

TEST_F(ChannelStartTest, RunningChannelIgnoresStartAndStopKeepsOtherBits)
{
	Write32(0x1000E000, 1);
	Write32(0x1000A000, 0x100);
	EXPECT_EQ(started, (std::vector<uint32_t>{2}));
	// Events 2 and 11 both belong to the GIF channel; event 3 belongs to another one and shows
	// that the stop is selective.
	cpuRegs.interruptPending = (1u << 2) | (1u << 11) | (1u << 3);
	// STR is already set, so the write neither starts the channel again nor stores bits 0 and 2:
	// CHCR stays 0x100.
	Write32(0x1000A000, 0x105);
	EXPECT_EQ(started.size(), 1u);
	EXPECT_EQ(eeHwReg32(0x1000A000), 0x100u);
	Write32(0x1000A000, 0x01000000);
	EXPECT_EQ(eeHwReg32(0x1000A000), 0u) << "stop clears STR and drops the rest of the value";
	EXPECT_EQ(cpuRegs.interruptPending, 1u << 3) << "sources 2 and 11 dropped";
}

TEST_F(ChannelStartTest, HoldBitQueuesAndReleaseRuns)
{
	Write32(0x1000E000, 1);
	// Bit 16 of this value holds the controller. 0x1201 is the same value without it and releases
	// the hold.
	Write32(0x1000F590, 0x11201);
	Write32(0x10009000, 0x105);
	EXPECT_TRUE(started.empty());
	// The hold delays the start, but CHCR is stored at once with all its bits.
	EXPECT_EQ(eeHwReg32(0x10009000), 0x105u);
	Write32(0x1000F590, 0x1201);
	EXPECT_EQ(started, (std::vector<uint32_t>{1}));
	// Writes the released value again: the queue was emptied by the first release, so channel 1
	// must not run twice.
	Write32(0x1000F590, 0x1201);
	EXPECT_EQ(started.size(), 1u);
}

TEST_F(ChannelStartTest, StoppedQueuedChannelLeavesTheSet)
{
	Write32(0x10009000, 0x100);
	// Clearing STR must also take the channel out of the queue, or enabling the controller below
	// would start a stopped channel.
	Write32(0x10009000, 0x0);
	EXPECT_EQ(dmaQueuedStarts, 0u);
	Write32(0x1000E000, 1);
	EXPECT_TRUE(started.empty());
}

TEST_F(ChannelStartTest, HardwareResetEmptiesTheQueue)
{
	Write32(0x10009000, 0x100);
	eeHwReset();
	EXPECT_EQ(dmaQueuedStarts, 0u);
	// Enabling the controller after the reset shows that no start is left over, beyond the queue
	// word reading zero.
	Write32(0x1000E000, 1);
	EXPECT_TRUE(started.empty());
}

TEST_F(ChannelStartTest, BusyHackDropsWritesOfARunningChannelOnly)
{
	g_emuConfig.Gamefixes.DMABusyHack = true;
	Write32(0x1000E000, 1);
	// STR is set directly, so the channel counts as running without its start routine having been
	// called.
	eeHwReg32(0x1000A000) = 0x100;
	Write32(0x1000A010, 0x1234);
	EXPECT_EQ(eeHwReg32(0x1000A010), 0u);
	// Holds the controller through bit 16. The same MADR write that was dropped a moment ago is
	// now stored, although STR is still set.
	Write32(0x1000F590, 0x11201);
	Write32(0x1000A010, 0x1234);
	EXPECT_EQ(eeHwReg32(0x1000A010), 0x1234u) << "controller held: stored";
}

TEST_F(ChannelStartTest, IpuChannelWithUpperQwcBitsEndsOnceWithoutArming)
{
	Write32(0x1000E000, 1);
	// The count is 8, but bit 16 is set too. Starting the channel then ends it at once: STR and
	// QWC become zero and status bit 3 is raised, with no event scheduled.
	Write32(0x1000B020, 0x00010008);
	Write32(0x1000B000, 0x100);
	EXPECT_EQ(eeHwReg32(0x1000B000) & Chcr::Str, 0u);
	EXPECT_EQ(eeHwReg32(0x1000B020), 0u);
	EXPECT_EQ(eeHwReg32(DmacStat) & 0xFFFF, 1u << 3);
	EXPECT_EQ(cpuRegs.interruptPending & (1u << 3), 0u);
}

TEST_F(ChannelStartTest, ToIpuNormalWithoutDataIsRefused)
{
	ConsoleCapture capture;
	Write32(0x1000E000, 1);
	// STR alone selects normal mode, and QWC is still zero. The channel stops at once, yet status
	// bit 4 is raised as if it had finished.
	Write32(0x1000B400, 0x100);
	EXPECT_EQ(eeHwReg32(0x1000B400) & Chcr::Str, 0u);
	EXPECT_EQ(eeHwReg32(DmacStat) & 0xFFFF, 1u << 4);
	EXPECT_EQ(capture.CountLines("IPU1 Normal error!"), 1u);
}

// --- Serial text output ---

class SioOutputTest : public EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		ConsoleLogEEout.Enabled = true;
		// The line buffer is global, and tests here leave text in it, such as the unfinished "XY"
		// or the last 7 bytes of the long line.
		eeSioLineBuffer.count = 0;
		// A carriage return remembered from an earlier test would swallow the first line feed of
		// the next one.
		eeSioLineBuffer.lastWasCr = false;
	}
	void TearDown() override
	{
		ConsoleLogEEout.Enabled = false;
		EeHwTest::TearDown();
	}
};

struct SioCase
{
	const char* name;
	std::vector<uint8_t> bytes;
	// Expected console texts in order. Each ends in a line feed, whether the guest sent CR, LF or
	// both.
	std::vector<std::string> texts;
};

std::ostream& operator<<(std::ostream& os, const SioCase& c)
{
	return os << c.name;
}

// Pairs of rows separate the rules: CR LF counts as one line end, while LF LF counts as two and
// prints an empty line. A CR with other text after it also ends its line, and text without any
// line end is kept back.
const SioCase sioCases[] = {
	{"CrLfIsOneLine", {'A', 'B', '\r', '\n'}, {"AB\n"}},
	{"TwoLineFeedsAreTwoLines", {'A', 'B', '\n', '\n'}, {"AB\n", "\n"}},
	{"LoneCrEndsALine", {'A', '\r', 'B', '\n'}, {"A\n", "B\n"}},
	{"LfAfterFlushedCrDropped", {'\r', '\n', 'C', '\n'}, {"\n", "C\n"}},
	{"UnfinishedLineNotPrinted", {'X', 'Y'}, {}},
};

class SioCaseTest : public SioOutputTest, public ::testing::WithParamInterface<SioCase>
{
};

TEST_P(SioCaseTest, PrintsWholeLines)
{
	ConsoleCapture capture;
	for (uint8_t b : GetParam().bytes)
		Write8(0x1000F180, b);
	EXPECT_EQ(capture.RawTexts(), GetParam().texts);
}

INSTANTIATE_TEST_SUITE_P(EeHw, SioCaseTest, ::testing::ValuesIn(sioCases),
	[](const ::testing::TestParamInfo<SioCase>& info) { return std::string(info.param.name); });

TEST_F(SioOutputTest, WordWriteSendsFourBytesLowestFirstAndStoresNothing)
{
	ConsoleCapture capture;
	// Sent lowest byte first: 0x41, 0x42, 0x0D, 0x0A. Any other order would not give the single
	// line "AB".
	Write32(0x1000F180, 0x0A0D4241);  // 'A' 'B' CR LF
	EXPECT_EQ(capture.RawTexts(), (std::vector<std::string>{"AB\n"}));
	EXPECT_EQ(eeHwReg32(0x1000F180), 0u);
}

TEST_F(SioOutputTest, LongLineIsCutAt1023Bytes)
{
	ConsoleCapture capture;
	for (int i = 0; i < 1030; i++)
		Write8(0x1000F180, 'x');
	ASSERT_EQ(capture.RawTexts().size(), 1u);
	// The 1030 bytes split into one text of 1023 without a line feed and 7 bytes that stay in the
	// buffer.
	EXPECT_EQ(capture.RawTexts()[0], std::string(1023, 'x'));
	EXPECT_EQ(eeSioLineBuffer.count, 7u);
}

TEST_F(SioOutputTest, DisabledSourcePrintsNothingButEmptiesTheLine)
{
	// Turns off the source that SetUp turned on. The line must still be taken out of the buffer,
	// or it would be printed once output is enabled again.
	ConsoleLogEEout.Enabled = false;
	ConsoleCapture capture;
	Write32(0x1000F180, 0x0A0D4241);
	EXPECT_TRUE(capture.RawTexts().empty());
	EXPECT_EQ(eeSioLineBuffer.count, 0u);
}
}
