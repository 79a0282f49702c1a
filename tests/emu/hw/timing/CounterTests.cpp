// EE counters: counting rates, target and overflow interrupts, gates, register writes and reads,
// the blanking phases and the cycle wrap.
#include "hw/CountersRead16.h"
#include "hw/EeHwRegisters.h"
#include "EeTimingTestSupport.h"
#include "System/Base/FreezeStream.h"

using namespace EeTimingTest;

namespace
{
// The first vsync is moved far away so that counter updates run no blanking steps.
class Counters : public TimingFixture
{
protected:
	void SetUp() override
	{
		TimingFixture::SetUp();
		vsyncCounter.startCycle = cpuRegs.cycle + 100000000;
		// The schedule was worked out from the old vsync start, so it has to be computed again
		// after the move.
		eeCountersSchedule();
	}
};
using Blanking = TimingFixture;

constexpr uint32_t Counting = CounterMode::Counting;

// Moves the clock only. Reads work out the count from the elapsed cycles, but targets and
// overflows take effect when eeCountersUpdate() runs.
void Advance(uint32_t cycles)
{
	cpuRegs.cycle += cycles;
}

TEST_F(Counters, ClockSelectSetsTheRate)
{
	const uint32_t rates[] = {2, 32, 512};
	for (uint32_t clock = 0; clock < 3; clock++)
	{
		eeCounterWriteCount(0, 0);
		eeCounterWriteMode(0, Counting | clock);
		// One cycle short of the next count, to show that a partial count is dropped: for clock 0,
		// 601 cycles read as 300.
		Advance(rates[clock] * 300 + rates[clock] - 1);
		EXPECT_EQ(eeCounterReadCount(0), 300u) << clock;
		EXPECT_EQ(eeCountersRead16Page0(0x10000000), 300u);
		// The count is 16 bits wide, so the upper halfword reads as 0.
		EXPECT_EQ(eeCountersRead16Page0(0x10000002), 0u);
		eeCounterWriteMode(0, 0);
	}
}

TEST_F(Counters, TargetInterruptWithZeroReturn)
{
	eeCounterWriteTarget(1, 100);
	eeCounterWriteMode(1, Counting | CounterMode::TargetIrq | CounterMode::ZeroReturn);
	Advance(2 * 130);
	// The update comes 30 counts late. Zero return subtracts the target instead of clearing the
	// count, so 130 - 100 leaves 30 and no time is lost.
	eeCountersUpdate();
	// Counter n raises INTC bit 9 + n.
	EXPECT_EQ(IntcStat(), 1u << 10);
	EXPECT_TRUE(eeCounters[1].mode & CounterMode::TargetReached);
	EXPECT_EQ(eeCounterReadCount(1), 30u);
}

TEST_F(Counters, TargetInterruptComesWhenScheduled)
{
	eeCounterWriteTarget(2, 0x40);
	eeCounterWriteMode(2, Counting | CounterMode::TargetIrq);
	// Due 0x40 counts of 2 cycles after the mode write.
	EXPECT_EQ(static_cast<uint32_t>(eeCounterNextBase + eeCounterNextDelta), cpuRegs.cycle + 0x80);
	// The mode write also pulls in the global event cycle, so the event test runs in time for the
	// target.
	EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 0x80);
}

TEST_F(Counters, CountWrittenAboveTheTargetSkipsTheTargetUntilOverflow)
{
	eeCounterWriteTarget(0, 0x100);
	eeCounterWriteMode(0, Counting | CounterMode::TargetIrq | CounterMode::OverflowIrq);
	// The order matters: the count has to jump over a target that is already set for the passed
	// flag to be raised by this write.
	eeCounterWriteCount(0, 0x200);
	EXPECT_TRUE(eeCounters[0].target & CounterTargetPassed);
	// Brings the count to 0xFFFF, the last value before overflow. The target has been passed, so
	// nothing may fire yet.
	Advance(2 * (0x10000 - 0x200 - 1));
	eeCountersUpdate();
	EXPECT_EQ(IntcStat(), 0u);
	Advance(2 * 0x10);
	eeCountersUpdate();
	EXPECT_EQ(IntcStat(), 1u << 9);
	EXPECT_TRUE(eeCounters[0].mode & CounterMode::OverflowReached);
	EXPECT_FALSE(eeCounters[0].mode & CounterMode::TargetReached);
	// The overflow takes the passed flag off again, which makes the target live for the next
	// round. The count is 0xFFFF + 0x10, cut to 16 bits: 0xF.
	EXPECT_EQ(eeCounters[0].target, 0x100u);
	EXPECT_EQ(eeCounterReadCount(0), 0xFu);
}

TEST_F(Counters, TargetAtOrBelowTheCountFiresNothing)
{
	eeCounterWriteMode(3, Counting | CounterMode::TargetIrq);
	Advance(2 * 50);
	// The count is exactly 50 here; an equal target already counts as passed.
	eeCounterWriteTarget(3, 50);
	EXPECT_TRUE(eeCounters[3].target & CounterTargetPassed);
	Advance(2 * 10);
	eeCountersUpdate();
	EXPECT_EQ(IntcStat(), 0u);
}

TEST_F(Counters, ZeroReturnNeedsTheTargetInterrupt)
{
	eeCounterWriteTarget(0, 10);
	eeCounterWriteMode(0, Counting | CounterMode::ZeroReturn | CounterMode::OverflowIrq);
	Advance(2 * 20);
	eeCountersUpdate();
	// Without its interrupt enabled the target is ignored: the count runs through 10 and goes on
	// to 20.
	EXPECT_EQ(eeCounterReadCount(0), 20u);
	// 20 + (0x10000 - 20 + 5) = 0x10005, which wraps to 5 and raises only the overflow interrupt.
	Advance(2 * (0x10000 - 20 + 5));
	eeCountersUpdate();
	EXPECT_EQ(eeCounterReadCount(0), 5u);
	EXPECT_EQ(IntcStat(), 1u << 9);
}

TEST_F(Counters, ModeWriteClearsFlagsByOnesAndDropsHighBits)
{
	// Set directly, since a mode write can only clear these two flags.
	eeCounters[0].mode = CounterMode::TargetReached | CounterMode::OverflowReached;
	// Only the flag written as 1 is cleared; the other, written as 0, survives. Bits 12 and up are
	// not stored.
	eeCounterWriteMode(0, 0xFFFFF000 | CounterMode::TargetReached);
	EXPECT_EQ(eeCounters[0].mode, CounterMode::OverflowReached);
	eeCounterWriteMode(0, CounterMode::OverflowReached | 0x3FB);
	EXPECT_EQ(eeCounters[0].mode, 0x3FBu);
}

TEST_F(Counters, CountsAcrossTheCycleWrap)
{
	cpuRegs.cycle = 0xFFFFFF00;
	eeCounterWriteCount(1, 0);
	eeCounterWriteMode(1, Counting);
	// 0x200 cycles have passed across the wrap, which is 0x100 counts. This holds only while
	// elapsed time is taken as an unsigned 32-bit difference.
	cpuRegs.cycle = 0x00000100;
	EXPECT_EQ(eeCounterReadCount(1), 0x100u);
	eeCounterWriteTarget(1, 0x180);
	// The target is 0x80 counts away, across the wrap of the schedule's base as well.
	EXPECT_EQ(static_cast<uint32_t>(eeCounterNextBase + eeCounterNextDelta), 0x00000100u + 0x100);
	cpuRegs.cycle = 0x00000200;
	eeCountersUpdate();
	// The target of 0x180 is reached exactly. With neither its interrupt nor zero return enabled
	// it is only marked as passed, and the count stays.
	EXPECT_TRUE(eeCounters[1].target & CounterTargetPassed);
	EXPECT_EQ(eeCounterReadCount(1), 0x180u);
}

struct GateCase
{
	uint32_t gateMode;
	bool countingAfterOpen;
	uint32_t countAfterOpen;  // after the open step, with 40 cycles run
	bool countingAfterClose;
	uint32_t countAfterClose;
};

// Built on Counters so that no real blanking step opens or closes the gate during the test.
class CounterGate : public Counters, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(CounterGate, VblankGateSteps)
{
	const GateCase& c = GetParam();
	eeCounterWriteMode(0, CounterMode::GateEnable | CounterMode::GateVblank | (c.gateMode << 4));
	// One bit per counter that follows a gate; bit 0 is counter 0.
	ASSERT_EQ(eeCounterGateMask, 1u);
	eeCounters[0].count = 7;
	const uint32_t s = cpuRegs.cycle;
	Advance(40);
	// The step is handled 40 cycles late but is given the cycle at which it was due. Counting
	// starts from there, so 20 counts are already in.
	eeCounterStartGate(true, s);
	EXPECT_EQ((eeCounters[0].mode & Counting) != 0, c.countingAfterOpen);
	EXPECT_EQ(eeCounterReadCount(0), c.countAfterOpen);
	Advance(60);
	// Modes 2 and 3 restart at s + 40, which leaves 60 cycles or 30 counts. Modes 0 and 1 hold all
	// 100 cycles, 50 counts; of these, only mode 0 stops.
	eeCounterEndGate(true, s + 40);
	EXPECT_EQ((eeCounters[0].mode & Counting) != 0, c.countingAfterClose);
	EXPECT_EQ(eeCounterReadCount(0), c.countAfterClose);
}

// Gate modes: 0 counts while open, 1 restarts at open, 2 restarts at close, 3 restarts at both.
INSTANTIATE_TEST_SUITE_P(Modes, CounterGate,
	::testing::Values(GateCase{0, true, 7 + 20, false, 7 + 50}, GateCase{1, true, 20, true, 50},
		GateCase{2, false, 7, true, 30}, GateCase{3, true, 20, true, 30}));

// A counter clocked by hblank cannot also be gated by it, so that combination leaves the gate mask
// empty. With the vblank gate the counter is entered as bit 2.
TEST_F(Counters, HblankClockedCounterWithHblankGateIsNotGated)
{
	eeCounterWriteMode(2, Counting | CounterMode::ClockHblank | CounterMode::GateEnable);
	EXPECT_EQ(eeCounterGateMask, 0u);
	eeCounterWriteMode(2, Counting | CounterMode::ClockHblank | CounterMode::GateEnable | CounterMode::GateVblank);
	EXPECT_EQ(eeCounterGateMask, 4u);
}

TEST_F(Counters, HblankClockedCounterCountsBlankHalvesOnly)
{
	// Settle the scanline machine into its render half first.
	eeCountersHsync();
	eeCounterWriteMode(1, Counting | CounterMode::ClockHblank);
	Advance(100000);
	// Elapsed cycles add nothing to an hblank-clocked counter; it moves only when the scanline
	// machine steps.
	EXPECT_EQ(eeCounterReadCount(1), 0u);
	const uint32_t before = eeCounterReadCount(1);
	uint32_t blankEnds = 0;
	for (int step = 0; step < 20; step++)
	{
		// Read before the step, because the step switches to the other half.
		const uint32_t mode = hsyncCounter.mode;
		// Jumps to the exact end of the current half, so each call makes one step: 20 steps
		// alternate halves and end 10 blanks.
		cpuRegs.cycle = hsyncCounter.startCycle + hsyncCounter.span;
		eeCountersHsync();
		if (mode == HsyncBlank)
			blankEnds++;
	}
	EXPECT_EQ(blankEnds, 10u);
	EXPECT_EQ(eeCounterReadCount(1), before + 10);
}

TEST_F(Blanking, RenderHalfEndSetsHsintOnce)
{
	gsReg32(GsRegImr) = 0x6000;  // nothing masked
	hsyncCounter.mode = HsyncRender;
	// A zero span makes the render half due at once.
	hsyncCounter.span = 0;
	eeCountersHsync();
	EXPECT_TRUE(gsReg32(GsRegCsr) & GsCsr::Hsint);
	EXPECT_EQ(IntcStat(), 1u);
	// Only the INTC bit is cleared. HSINT stays set in CSR, and the two steps below, through the
	// blank and the next render half, meet it still set.
	IntcStat() = 0;
	cpuRegs.cycle = hsyncCounter.startCycle + hsyncCounter.span;
	eeCountersHsync();
	cpuRegs.cycle = hsyncCounter.startCycle + hsyncCounter.span;
	eeCountersHsync();
	EXPECT_EQ(IntcStat(), 0u) << "HSINT still set: no second interrupt";
}

TEST_F(Blanking, FirstEventTestStartsVsyncThenBlankEndsIt)
{
	gsReg32(GsRegImr) = 0x6000;
	const uint32_t ring = mtgsThread.WritePos();
	ASSERT_EQ(eeCounterNextDelta, 0);
	const uint32_t vsyncAt = cpuRegs.cycle;
	eeCountersUpdate();
	EXPECT_TRUE(gsReg32(GsRegCsr) & GsCsr::Vsint);
	// Bit 0 is the GS interrupt, raised for VSINT, and bit 2 the start of vblank. Bit 3, checked
	// below, is its end.
	EXPECT_EQ(IntcStat(), (1u << 0) | (1u << 2));
	// One header quadword plus the 16 data quadwords named in its second word. The difference is
	// masked because the write position may wrap.
	EXPECT_EQ((mtgsThread.WritePos() - ring) & MtgsRingMask, 17u);
	EXPECT_EQ(mtgsRing[ring].word[0], 3u);
	EXPECT_EQ(mtgsRing[ring].word[1], 16u);
	EXPECT_EQ(vsyncCounter.mode, VsyncBlank);
	EXPECT_EQ(static_cast<uint32_t>(eeCounterNextBase + eeCounterNextDelta), vsyncAt + vsyncTiming.Blank);

	IntcStat() = 0;
	cpuRegs.cycle = vsyncAt + vsyncTiming.Blank;
	eeCountersUpdate();
	EXPECT_EQ(IntcStat(), 1u << 3);
	EXPECT_EQ(vsyncFrameCount, 1u);
	EXPECT_TRUE(gsReg32(GsRegCsr) & GsCsr::Field);
	EXPECT_EQ(static_cast<uint32_t>(eeCounterNextBase + eeCounterNextDelta),
		vsyncAt + vsyncTiming.Blank + vsyncTiming.Render);
}

TEST_F(Counters, PendingSbusInterruptLatchesCountsIntoHold)
{
	eeCounterWriteMode(0, Counting);
	eeCounterWriteMode(1, Counting | 1);
	eeCounterWriteMode(2, Counting);
	// A marker that must survive, since the latch applies to counters 0 and 1 only.
	eeCounters[2].hold = 0x77;
	Advance(3200);
	// SBUS pending and unmasked, with the EE's interrupts disabled: the counts are still latched.
	cpuRegs.CP0[Cop0::Status] = 0;
	IntcStat() = 2;
	eeHwReg32(HwIntcMask) = 2;
	eeEventTest();
	// 3200 cycles are 1600 counts at rate 2 and 100 counts at rate 32.
	EXPECT_EQ(eeCounters[0].hold, 1600u);
	EXPECT_EQ(eeCounters[1].hold, 100u);
	EXPECT_EQ(eeCounters[2].hold, 0x77u) << "counter 2 has no HOLD";
	eeHwReg32(HwIntcMask) = 0;
}

TEST_F(Counters, HalfwordReadsOfTheRegisters)
{
	eeCounterWriteTarget(1, 0xABCD);
	eeCounterWriteMode(1, Counting | CounterMode::TargetIrq);
	eeCounterWriteHold(1, 0x12345678);
	EXPECT_EQ(eeCountersRead16Page0(0x10000810), Counting | CounterMode::TargetIrq);
	EXPECT_EQ(eeCountersRead16Page0(0x10000820), 0xABCDu);
	EXPECT_EQ(eeCountersRead16Page0(0x10000830), 0x5678u);
	// HOLD keeps all 32 bits, but the halfword read returns its low half only and 0 above.
	EXPECT_EQ(eeCountersRead16Page0(0x10000832), 0u);
	eeCounterWriteMode(3, Counting | 2);
	Advance(512 * 9);
	EXPECT_EQ(eeCountersRead16Page1(0x10001800), 9u);
}

TEST_F(Counters, PageWritesReachTheirCounters)
{
	struct Case
	{
		uint32_t addr;
		uint32_t value;
		// Where the write has to land: a counter's field, or plain register storage for addresses
		// that belong to no counter register.
		uint32_t* field;
		uint32_t expected;
	};
	// The cases run in order and build on each other. Counts and targets are cut to 16 bits, HOLD
	// is not.
	const Case cases[] = {
		{0x10000000, 0x12345, &eeCounters[0].count, 0x2345},
		{0x10000800, 0x77, &eeCounters[1].count, 0x77},
		// The count written just before (0x2345) is past the new target.
		{0x10000020, 0xFFFF1234, &eeCounters[0].target, CounterTargetPassed | 0x1234},
		{0x10000830, 0xDEADBEEF, &eeCounters[1].hold, 0xDEADBEEF},
		{0x10000040, 0xCAFE, &eeHwReg32(0x10000040), 0xCAFE},
		{0x10000810 + 0x100, 0x55, &eeHwReg32(0x10000910), 0x55},
	};
	for (const Case& c : cases)
	{
		hwWriteCountersPage32(c.addr, c.value);
		EXPECT_EQ(*c.field, c.expected) << std::hex << c.addr;
	}
	// Checked apart from the table because a mode write also has to set the rate.
	hwWriteCountersPage32(0x10000810, 0xFFFF0000 | Counting | 1);
	EXPECT_EQ(eeCounters[1].mode, Counting | 1);
	EXPECT_EQ(eeCounters[1].rate, 32u);
}

TEST_F(Counters, FreezeRoundTripRebuildsTheGateMask)
{
	eeCounterWriteMode(0, Counting | 2);
	Advance(5000);
	eeCountersUpdate();
	// A gated counter restarts at the load's cycle: gate it at the same cycle as the load.
	eeCounterWriteMode(3, CounterMode::GateEnable | CounterMode::GateVblank);
	FreezeBuffer saver;
	eeCountersFreeze(saver);
	ASSERT_EQ(saver.Bytes().size(), 112u + 12 + 12 + 4 + 4);
	const std::vector<uint8_t> saved = saver.Bytes();

	// Wipes the live state, so that what is compared below can only have come from the load.
	eeCountersInit();
	FreezeBuffer loader(saved);
	eeCountersFreeze(loader);
	// Bit 3, for the gated counter 3.
	EXPECT_EQ(eeCounterGateMask, 8u);
	FreezeBuffer again;
	eeCountersFreeze(again);
	// Saving again right after the load must give the same bytes, which also covers fields not
	// checked one by one.
	EXPECT_EQ(again.Bytes(), saved);
}
}
