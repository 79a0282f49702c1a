// IOP counters: live counts, register writes, targets and overflows, gates and pacing.
#include "IopTestSupport.h"

#include "System/Base/FreezeStream.h"

#include <vector>

using namespace IopTestSupport;

namespace
{
class IopCountersTest : public IopTest
{
protected:
	// Moves only the clock; a counter catches up when it is read, written or updated.
	static void advance(uint32_t cycles) { iopRegs.cycle += cycles; }
};

TEST_F(IopCountersTest, StoppedAndHBlankCountersHoldTheirCount)
{
	iopCounterWriteMode(1, 0x100);  // counts horizontal blanks
	iopCounterWriteMode(0, 0x1);    // gate enabled: stopped
	// Stored directly, because the stopped counter would not get there by itself. The read must
	// return it unchanged however far the clock moves.
	iopCounters[0].count = 7;
	advance(100000);
	EXPECT_EQ(iopCounterReadCount32(1), 0u);
	EXPECT_EQ(iopCounterReadCount32(0), 7u);
}

// A counter, its mode, the cycles that pass and the count expected after them.
struct RateCase
{
	uint32_t counter, mode, cycles, expected;
};

class CounterRateTest : public IopTest, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P(CounterRateTest, CountsCyclesByRate)
{
	const RateCase& c = GetParam();
	iopCounterWriteMode(c.counter, c.mode);
	iopRegs.cycle += c.cycles;
	EXPECT_EQ(iopCounterReadCount32(c.counter), c.expected);
}

// Partial ticks are dropped: 1001 cycles at two per count give 500, and 807 at eight give 100. The
// last three modes of counters 4 and 5 select 8, 16 and 256 cycles per count.
INSTANTIATE_TEST_SUITE_P(Cases, CounterRateTest,
	::testing::Values(RateCase{0, 0x000, 1000, 1000}, RateCase{0, 0x100, 1001, 500}, RateCase{2, 0x200, 807, 100},
		RateCase{3, 0x000, 5, 5}, RateCase{4, 0x2000, 80, 10}, RateCase{5, 0x4000, 160, 10},
		RateCase{5, 0x6000, 2560, 10}, RateCase{1, 0x000, 9, 9}));

TEST_F(IopCountersTest, CountWriteKeepsThePartialTick)
{
	iopCounterWriteMode(4, 0x2000);  // 8 cycles per count
	const uint32_t start = iopRegs.cycle;
	advance(13);
	iopCounterWriteCount32(4, 100);
	// 13 cycles are one full tick and 5 over. The start is set back by those 5, so 3 more cycles
	// complete the next tick and the count goes from 100 to 101.
	EXPECT_EQ(iopCounters[4].startCycle, start + 8);  // 5 cycles back from now
	advance(3);
	EXPECT_EQ(iopCounterReadCount32(4), 101u);
}

TEST_F(IopCountersTest, ModeWriteAndReadFlags)
{
	iopCounters[2].count = 55;
	iopCounterWriteMode(2, 0x1830);
	// The write sets bit 10 by itself and restarts the count from zero. Reading the mode then
	// clears bits 11 and 12, which turns 0x1c30 into 0x0430.
	EXPECT_EQ(iopCounters[2].mode, 0x1c30u);
	EXPECT_EQ(iopCounters[2].count, 0u);
	EXPECT_EQ(iopCounterReadMode(2), 0x1c30u);  // returns bits 11 and 12 as they were
	EXPECT_EQ(iopCounters[2].mode, 0x0430u);
}

TEST_F(IopCountersTest, TargetAlreadyPassedIsDisarmedUntilOverflow)
{
	iopCounterWriteMode(0, 0x30);  // interrupt on target and on overflow
	advance(500);
	// The count is already 500, so a target of 100 cannot be hit in this lap. The future flag
	// holds it back until the counter has wrapped.
	iopCounterWriteTarget16(0, 100);
	EXPECT_NE(iopCounters[0].target & IopCounterFutureFlag, 0u);
	advance(1000);
	iopCountersUpdate();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0u);
	// Brings the total to exactly 0x10000 cycles, the first overflow. That raises the interrupt
	// and takes the flag off the target.
	advance(0x10000 - 1500);
	iopCountersUpdate();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x10u);
	EXPECT_NE(iopCounters[0].mode & 0x1000, 0u);
	EXPECT_EQ(iopCounters[0].target, 100u);  // armed again
}

TEST_F(IopCountersTest, ResetOnTargetWithRepeatRaisesEveryTarget)
{
	iopCounterWriteMode(3, 0x58);  // reset on target, interrupt on target, repeat
	iopCounterWriteTarget32(3, 100);
	for (int i = 1; i <= 3; ++i)
	{
		advance(100);
		iopCountersUpdate();
		EXPECT_EQ(iopHwReg32(IopHwIreg), 0x4000u) << i;
		EXPECT_EQ(iopCounterReadCount32(3), 0u) << i;
		// Cleared by hand, so the next round sees a new request and not the old one.
		iopHwReg32(IopHwIreg) = 0;
	}
}

TEST_F(IopCountersTest, ResetOnTargetWithoutRepeatRaisesOnceAndLogs)
{
	CapturedConsole console;
	iopCounterWriteMode(3, 0x18);
	iopCounterWriteTarget32(3, 100);
	advance(100);
	iopCountersUpdate();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x4000u);
	EXPECT_NE(console.Text().find("Counter 3 repeat intr not set on zero ret, ignoring target"), std::string::npos);
	iopHwReg32(IopHwIreg) = 0;
	// The target is reached again by the clock, but without the repeat bit the first hit has
	// disarmed it.
	advance(100);
	iopCountersUpdate();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0u);

	// After the overflow the target is armed again; its next hit is not reported again.
	const size_t first = console.Text().find("repeat intr");
	// One count below the wrap, so a single cycle brings the overflow. Mode 0x18 asks for no
	// overflow interrupt, so the request seen after the next 100 cycles comes from the target.
	iopCounterWriteCount32(3, 0xffffffff);
	advance(1);
	iopCountersUpdate();
	advance(100);
	iopCountersUpdate();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x4000u);
	EXPECT_EQ(console.Text().find("repeat intr", first + 1), std::string::npos);
}

TEST_F(IopCountersTest, Bit7ClearsTheRequestFlagOnEachInterrupt)
{
	iopCounterWriteMode(0, 0x90);
	iopCounterWriteTarget16(0, 10);
	advance(10);
	iopCountersUpdate();
	// The mode write had set bit 10, and with bit 7 on, the target interrupt turns it off again.
	EXPECT_EQ(iopCounters[0].mode & 0x400, 0u);
	EXPECT_NE(iopCounters[0].mode & 0x800, 0u);
}

TEST_F(IopCountersTest, TargetEventComesBeforeOverflowInOneUpdate)
{
	iopCounterWriteMode(1, 0x30);
	iopCounterWriteTarget16(1, 0x8000);
	// One update covers both the target and the wrap: 0x10005 cycles leave a count of 5. The
	// target carries no future flag afterwards, so it is armed for the new lap.
	advance(0x10005);
	iopCountersUpdate();
	EXPECT_EQ(iopCounters[1].mode & 0x1800, 0x1800u);
	EXPECT_EQ(iopCounters[1].count, 5u);
	EXPECT_EQ(iopCounters[1].target, 0x8000u);
}

TEST_F(IopCountersTest, HBlankCounterTicksOnlyWhenNotHeldByItsGate)
{
	iopCounterWriteMode(1, 0x100);
	iopCounterGateStart(0);
	iopCounterGateStart(0);
	EXPECT_EQ(iopCounterReadCount32(1), 2u);
	// The mode write also clears the two blanks counted so far. Bit 1 of iopVBlankGate then marks
	// counter 1 as gated by the vertical blank.
	iopCounterWriteMode(1, 0x101);  // gate enabled, stopped
	iopCounterGateStart(0);
	EXPECT_EQ(iopCounterReadCount32(1), 0u);
	EXPECT_EQ(iopVBlankGate & 0x02, 0x02);
	iopVBlankEnd();  // gate mode 0: end starts it
	EXPECT_EQ(iopCounters[1].mode & IopCounterStopped, 0u);
	iopCounterGateStart(0);
	EXPECT_EQ(iopCounterReadCount32(1), 1u);
	// The request comes from the end of the vertical blank itself; the counter raises nothing.
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x800u);
}

TEST_F(IopCountersTest, UpdateSchedulesTheNearestTargetOrOverflow)
{
	advance(1000);
	iopCounterWriteMode(4, 0x2010);  // 8 cycles per count, interrupt on target
	iopCounterWriteTarget32(4, 50);
	iopCountersUpdate();
	EXPECT_EQ(iopCounterNextEvent.start, iopRegs.cycle);
	// 50 counts of 8 cycles each.
	EXPECT_EQ(iopCounterNextEvent.delta, 400);
	EXPECT_EQ(iopNextEventCycle, iopRegs.cycle + 32);  // the update's own 32 cycles are nearer

	iopCounterWriteMode(4, 0);  // target 50 at rate 1; counter 0's overflow is further
	iopCountersUpdate();
	// The target sets the next event even though mode 0 asks for no interrupt on it.
	EXPECT_EQ(iopCounterNextEvent.delta, 50);
	// A mode write clears the future flag: target 0 is due at once.
	iopCounterWriteMode(2, 0);
	EXPECT_EQ(iopCounterNextEvent.delta, 0);
}

TEST_F(IopCountersTest, RateZeroFromASavestateNeverDivides)
{
	iopCounters[4].rate = 0;
	iopCounters[4].mode = 0;
	advance(10);
	// A zero rate counts like a rate of one, so 10 cycles give 10.
	EXPECT_EQ(iopCounterReadCount32(4), 10u);
	iopCounterWriteCount32(4, 3);
	iopCountersUpdate();
	// Getting here is the check, as an integer division by zero in the calls above would normally
	// end the process.
	SUCCEED();
}

TEST_F(IopCountersTest, ResetState)
{
	for (uint32_t n = 0; n < 6; ++n)
	{
		EXPECT_EQ(iopCounters[n].mode, 0x400u);
		EXPECT_EQ(iopCounters[n].rate, 1u);
		// Target 0 with the future flag waits for the overflow; without the flag it would be due
		// at once.
		EXPECT_EQ(iopCounters[n].target, IopCounterFutureFlag);
	}
	EXPECT_EQ(iopCounters[5].interrupt, 0x10000u);
	EXPECT_EQ(iopCounterNextEvent.delta, 1);
}
}


namespace
{
TEST_F(IopCountersTest, SavestateSectionRoundTripsAndRestoresGates)
{
	iopCounterWriteMode(1, 0x101);
	iopCounterWriteMode(3, 0x001);
	// Wider than 32 bits, so a save that cut the count short would show.
	iopCounters[4].count = 0x123456789ull;
	iopCounterNextEvent = {77, 1234};
	FreezeBuffer save;
	iopCountersFreeze(save);
	// Eight records of 40 bytes, then the delta and start of the next event with 4 bytes each.
	EXPECT_EQ(save.Bytes().size(), FreezeStream::TagSize + 8 * 40 + 8);

	// Overwrites what was saved, so the values checked below have to come from the load.
	iopCountersReset();
	iopHBlankGate = 0;
	iopVBlankGate = 0x40;  // bits the restore does not own stay
	FreezeBuffer load(save.Bytes());
	iopCountersFreeze(load);
	EXPECT_EQ(iopCounters[4].count, 0x123456789ull);
	EXPECT_EQ(iopCounterNextEvent.delta, 77);
	EXPECT_EQ(iopCounterNextEvent.start, 1234u);
	// The gate bits are rebuilt from the loaded modes: 0x02 for counter 1 and 0x08 for counter 3,
	// added to the 0x40 that was there.
	EXPECT_EQ(iopVBlankGate, 0x4a);
	EXPECT_EQ(iopHBlankGate, 0);
}
}

namespace
{
// Kept outside the test because the callbacks capture nothing.
std::vector<uint32_t> spu2AsyncCalls, usbAsyncCalls;

TEST_F(IopCountersTest, PluginCallbacksArePacedByRecordsSixAndSeven)
{
	spu2AsyncCalls.clear();
	usbAsyncCalls.clear();
	spu2Plugin.async = [](uint32_t cycles) { spu2AsyncCalls.push_back(cycles); };
	usbPlugin.async = [](uint32_t cycles) { usbAsyncCalls.push_back(cycles); };
	iopCountersReset();
	EXPECT_EQ(iopCounters[6].period, 9216u);
	EXPECT_EQ(iopCounters[7].period, 36864u);

	advance(9000);
	iopCountersUpdate();
	EXPECT_TRUE(spu2AsyncCalls.empty());
	EXPECT_EQ(iopCounterNextEvent.delta, 216);  // SPU2 next; USB and the counters are further

	advance(216);
	iopCountersUpdate();
	// The callback is told how many cycles have passed since its last call.
	EXPECT_EQ(spu2AsyncCalls, std::vector<uint32_t>{9216});
	EXPECT_EQ(iopCounterNextEvent.delta, 9216);

	advance(36864 - 9216);
	iopCountersUpdate();
	EXPECT_EQ(usbAsyncCalls, std::vector<uint32_t>{36864});
	// Three SPU2 periods went by in that one step, but an update makes a single call for them, so
	// the total is two.
	EXPECT_EQ(spu2AsyncCalls.size(), 2u);
}
}
