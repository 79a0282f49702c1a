// Event scheduling and the event test.
#include "hw/Counters.h"
#include "iop/IopCounters.h"
#include "System/Base/Config.h"
#include "hw/EeHwRegisters.h"
#include "emu/iop/IopSliceConsumer.h"
#include "TestSupport/ConsoleCapture.h"
#include "ee/R5900.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
	class EventTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			eeCpuReset();
			g_emuConfig.Gamefixes.EETimingHack = false;
		}

		// Puts the machine at cycle c with nothing else due soon.
		static void atCycle(uint32_t c)
		{
			cpuRegs.cycle = c;
			eeIopSyncMark = c;
			eeIopSyncCycles = 0;
			eeCounterNextBase = c;
			eeCounterNextDelta = 100000;
			hsyncCounter.startCycle = c;
			hsyncCounter.span = 100000;
			iopNextEventCycle = iopRegs.cycle + 100000;
			iopCounterNextEvent.start = iopRegs.cycle;  // the IOP event test recomputes from its counters
			iopCounterNextEvent.delta = 100000;
			cop0CountLastCycle = c;
		}
	};

	int handlerCalls;
	void countingHandler()
	{
		handlerCalls++;
	}
}

struct NextEventCase
{
	uint32_t next, start;
	int32_t delta;
	uint32_t expected;
};

class SetNextEventTest : public ::testing::TestWithParam<NextEventCase>
{
};

TEST_P(SetNextEventTest, OnlyLowers)
{
	const NextEventCase& c = GetParam();
	eeNextEventCycle = c.next;
	eeSetNextEvent(c.start, c.delta);
	EXPECT_EQ(eeNextEventCycle, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetNextEventTest,
	::testing::Values(
		NextEventCase{1000, 0, 500, 500},                       // nearer: lowered
		NextEventCase{1000, 0, 2000, 1000},                     // further: kept
		NextEventCase{1000, 500, 500, 1000},                    // equal: kept
		NextEventCase{0x00000010, 0xFFFFFFF0, 0x10, 0x00000000},  // due across the wrap, nearer
		NextEventCase{0x00000010, 0xFFFFFFF0, 0x40, 0x00000010},  // across the wrap, further
		NextEventCase{0xFFFFFFF8, 0xFFFFFFF0, 0x20, 0xFFFFFFF8},  // next before the wrap stays
		NextEventCase{0x00000100, 0xFFFFFF00, -0x10, 0xFFFFFEF0}));  // already overdue

TEST_F(EventTest, ResetSchedulesFirstTestAtCycle4)
{
	EXPECT_EQ(cpuRegs.cycle, 0u);
	EXPECT_EQ(eeNextEventCycle, 4u);
	EXPECT_EQ(eeIopSyncCycles, 0);
	EXPECT_EQ(eeIopSyncMark, 0u);
}

TEST_F(EventTest, ArmingRecordsStartDelayAndLowersNextEvent)
{
	atCycle(0xFFFFFF00);
	eeNextEventCycle = 0xFFFFFF00 + 3000;
	eeScheduleInterrupt(EeIrqSif0, 0x200);
	EXPECT_TRUE(cpuRegs.interruptPending & (1u << EeIrqSif0));
	EXPECT_EQ(cpuRegs.interruptStart[EeIrqSif0], 0xFFFFFF00u);
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqSif0], 0x200);
	EXPECT_EQ(eeNextEventCycle, 0x00000100u);

	// Re-arming replaces start and delay.
	cpuRegs.cycle = 0x10;
	eeScheduleInterrupt(EeIrqSif0, 0x40);
	EXPECT_EQ(cpuRegs.interruptStart[EeIrqSif0], 0x10u);
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqSif0], 0x40);
	EXPECT_EQ(eeNextEventCycle, 0x50u);
}

TEST_F(EventTest, TimingHackMakesEveryDelayEight)
{
	g_emuConfig.Gamefixes.EETimingHack = true;
	atCycle(1000);
	eeNextEventCycle = 5000;
	eeScheduleInterrupt(EeIrqGifDma, 4000);
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqGifDma], 8);
	EXPECT_EQ(eeNextEventCycle, 1008u);
}

TEST_F(EventTest, NearEventCutsIopSliceShort)
{
	iopCycleBudget = 300;
	iopCycleCarry = 5;
	eeScheduleInterrupt(EeIrqVif1Dma, 28);
	EXPECT_EQ(iopCycleBudget, 0);
	EXPECT_EQ(iopCycleCarry, 305);

	iopCycleBudget = 300;
	eeScheduleInterrupt(EeIrqVif1Dma, 29);
	EXPECT_EQ(iopCycleBudget, 300);
}

TEST_F(EventTest, ScheduledIrqRunsOnceDueAcrossWrap)
{
	handlerCalls = 0;
	atCycle(0xFFFFFFF0);
	cpuRegs.interruptPending = 1u << 8;
	cpuRegs.interruptStart[8] = 0xFFFFFFF0;
	cpuRegs.interruptDelta[8] = 0x20;

	cpuRegs.cycle = 0x0000000F;  // 0x1F cycles elapsed: not due, reschedules
	eeNextEventCycle = 0x1000;
	eeTestScheduledIrq(8, countingHandler);
	EXPECT_EQ(handlerCalls, 0);
	EXPECT_EQ(eeNextEventCycle, 0x10u);

	cpuRegs.cycle = 0x00000010;  // exactly due
	eeTestScheduledIrq(8, countingHandler);
	EXPECT_EQ(handlerCalls, 1);
	EXPECT_EQ(cpuRegs.interruptPending & (1u << 8), 0u);

	eeTestScheduledIrq(8, countingHandler);  // disarmed: nothing
	EXPECT_EQ(handlerCalls, 1);
}

TEST_F(EventTest, IdleTestIsAtMost3072Away)
{
	atCycle(0xFFFFF000);
	eeEventTest();
	EXPECT_EQ(eeNextEventCycle, 0xFFFFF000u + 3072);
	EXPECT_FALSE(eeInEventTest);
}

TEST_F(EventTest, NextTestComesNearerForHsyncCountersAndIop)
{
	atCycle(0xFFFFFF00);
	hsyncCounter.startCycle = 0xFFFFFF00;
	hsyncCounter.span = 1000;
	eeEventTest();
	EXPECT_EQ(eeNextEventCycle, 0xFFFFFF00u + 1000);

	atCycle(0xFFFFFF00);
	eeCounterNextDelta = 700;
	eeEventTest();
	EXPECT_EQ(eeNextEventCycle, 0xFFFFFF00u + 700);

	atCycle(0xFFFFFF00);
	iopCounterNextEvent.delta = 50;  // the IOP's next event: 400 EE cycles
	eeEventTest();
	EXPECT_EQ(eeNextEventCycle, 0xFFFFFF00u + 400);
}

TEST_F(EventTest, IopGetsTheElapsedCyclesOnlyWhenOwed)
{
	atCycle(5000);
	eeIopSyncMark = 5000 - 400;
	eeIopSyncCycles = 200;
	IopSliceConsumer::Scope idleIop;  // a slice runs no IOP code
	const uint32_t iopBefore = iopRegs.cycle;
	eeEventTest();
	EXPECT_EQ(iopRegs.cycle - iopBefore, 75u);  // 600 EE cycles at 8 per IOP cycle
	EXPECT_EQ(eeIopSyncCycles, 0);
	EXPECT_EQ(eeIopSyncMark, 5000u);
	EXPECT_FALSE(iopRunNow);

	atCycle(5000);
	eeIopSyncCycles = -1000;  // the IOP ran ahead: not entered
	eeIopSyncMark = 5000 - 300;
	const uint32_t iopAhead = iopRegs.cycle;
	eeEventTest();
	EXPECT_EQ(eeIopSyncCycles, -700);
	EXPECT_EQ(iopRegs.cycle, iopAhead);
}

TEST_F(EventTest, DmaSourcesWaitWhileDmacDisabledOrHeld)
{
	atCycle(100);
	eeScheduleInterrupt(EeIrqSif0, 0);
	eeHwReg32(HwDmacCtrl) = 0;  // DMAE clear
	eeEventTest();
	EXPECT_TRUE(cpuRegs.interruptPending & (1u << EeIrqSif0));
	EXPECT_EQ(eeNextEventCycle, 100u + 3072);  // a waiting source does not lower the next test

	eeHwReg32(HwDmacCtrl) = 1;
	eeHwReg32(HwDEnableR) = 0x10000;  // held
	eeEventTest();
	EXPECT_TRUE(cpuRegs.interruptPending & (1u << EeIrqSif0));

	eeHwReg32(HwDEnableR) = 0;
	eeHwReg32(HwSif0Chcr) = 0x100;
	eeEventTest();
	EXPECT_FALSE(cpuRegs.interruptPending & (1u << EeIrqSif0));
	EXPECT_EQ(eeHwReg32(HwSif0Chcr), 0u);
	EXPECT_EQ(eeHwReg32(HwDmacStat) & (1u << 5), 1u << 5);
}

// An interrupt raised by a step after the interrupt lines (here the SIF0 source) is taken at the
// next event test, not in the same pass.
TEST_F(EventTest, InterruptRaisedByLaterStepIsTakenNextTest)
{
	atCycle(0xFFFFFFFC);
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::IE | Cop0Bits::EIE | Cop0Bits::IM3;
	cpuRegs.pc = 0x00100000;
	eeHwReg32(HwDmacCtrl) = 1;
	eeHwReg32(HwDmacStat) = 1u << (16 + 5);  // channel 5 unmasked
	eeScheduleInterrupt(EeIrqSif0, 2);

	cpuRegs.cycle = 0xFFFFFFFE;
	eeEventTest();
	EXPECT_EQ(cpuRegs.pc, 0x00100000u);
	EXPECT_EQ(eeHwReg32(HwDmacStat) & (1u << 5), 1u << 5);

	cpuRegs.cycle = 0x00000002;
	eeEventTest();
	EXPECT_EQ(cpuRegs.pc, 0x80000200u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x800u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], 0x00100000u);
}

TEST_F(EventTest, IntcSbusLatchesHoldEvenWhenNotTaken)
{
	atCycle(1000);
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::EXL;  // EE cannot take it
	eeHwReg32(HwIntcStat) = 2;
	eeHwReg32(HwIntcMask) = 2;
	eeCounters[0] = EeCounter{5, 0x80, 0xFFFF, 0, 2, 9, 900};  // (1000 - 900) / 2 = 50 counts
	eeCounters[1] = EeCounter{7, 0x00, 0xFFFF, 0, 2, 10, 0};   // stopped
	cpuRegs.pc = 0x1234;
	eeEventTest();
	EXPECT_EQ(eeCounters[0].hold, 55u);
	EXPECT_EQ(eeCounters[1].hold, 7u);
	EXPECT_EQ(cpuRegs.pc, 0x1234u);
}

struct PerfCase
{
	uint32_t pccr;
	bool counts0, counts1;
};

class PerfCounterTest : public EventTest, public ::testing::WithParamInterface<PerfCase>
{
};

TEST_P(PerfCounterTest, CountsOnlyCountedEvents)
{
	const PerfCase& c = GetParam();
	atCycle(0xFFFFFF00);
	perfCounterLastCycle[0] = 0xFFFFFF00;
	perfCounterLastCycle[1] = 0xFFFFFF00;
	cpuRegs.PCCR = c.pccr;
	cpuRegs.PCR0 = 10;
	cpuRegs.PCR1 = 20;
	cpuRegs.cycle = 0x00000100;
	eeCop0PerfUpdate();
	EXPECT_EQ(cpuRegs.PCR0, c.counts0 ? 10u + 0x200 : 10u);
	EXPECT_EQ(cpuRegs.PCR1, c.counts1 ? 20u + 0x200 : 20u);
	EXPECT_EQ(perfCounterLastCycle[0], c.counts0 ? 0x100u : 0xFFFFFF00u);
	EXPECT_EQ(perfCounterLastCycle[1], c.counts1 ? 0x100u : 0xFFFFFF00u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PerfCounterTest,
	::testing::Values(
		PerfCase{0x10, false, false},                    // only bit 4: nothing
		PerfCase{0x1 | (1 << 5), true, false},           // event 1 on counter 0
		PerfCase{0x8 | (15 << 5), true, false},          // event 15
		PerfCase{0x1 | (4 << 5), false, false},          // event 4 does not count
		PerfCase{0x1 | (0 << 5), false, false},          // event 0 does not count
		PerfCase{0x4000 | (12 << 15), false, true},      // event 12 on counter 1
		PerfCase{(12 << 15), false, false},              // counter 1 without bit 14
		PerfCase{0xF | (3 << 5) | 0x4000 | (16 << 15), true, false}));

TEST_F(EventTest, PerfUpdateInSameCycleAddsOne)
{
	atCycle(50);
	perfCounterLastCycle[0] = 50;
	cpuRegs.PCCR = 0x1 | (1 << 5);
	eeCop0PerfUpdate();
	EXPECT_EQ(cpuRegs.PCR0, 1u);
}

// A guest that keeps its timer interrupt coming gets one "timr intr" line, then counts.
TEST_F(EventTest, RepeatedTimerInterruptsAreCountedNotPrinted)
{
	ConsoleCapture capture;
	for (int i = 0; i < 100; i++)
	{
		cpuRegs.CP0[Cop0::Status] = Cop0Bits::IE | Cop0Bits::EIE | Cop0Bits::IM7;
		// Count reaches Compare within the step; a Compare write would clear IP7 again.
		cpuRegs.CP0[Cop0::Compare] = cpuRegs.CP0[Cop0::Count] + 1;
		cpuRegs.CP0[Cop0::Cause] &= ~Cop0Bits::IP7;
		cpuRegs.cycle += 10;
		eeCop0TimerTest();
		ASSERT_EQ(cpuRegs.CP0[Cop0::Cause] & 0x7C, 0u) << "interrupt taken";
	}
	size_t full = 0;
	for (const std::string& line : capture.Lines())
		full += line.rfind("timr intr: ", 0) == 0;
	EXPECT_EQ(full, 1u);
	EXPECT_EQ(capture.CountLines("(timr intr: 100 times)"), 1u);
}

struct TimerCase
{
	uint32_t status, compare, countBefore, elapsed;
	bool pendingBefore;  // IP7 already set
	bool pendingAfter;
	bool taken;
};

class TimerTest : public EventTest, public ::testing::WithParamInterface<TimerCase>
{
};

TEST_P(TimerTest, PendingFromCountReachingCompareUntilCompareIsWritten)
{
	const TimerCase& c = GetParam();
	atCycle(0xFFFFFF00);
	cpuRegs.CP0[Cop0::Status] = c.status;
	cpuRegs.CP0[Cop0::Compare] = c.compare;
	cpuRegs.CP0[Cop0::Count] = c.countBefore;
	cpuRegs.CP0[Cop0::Cause] = c.pendingBefore ? uint32_t(Cop0Bits::IP7) : 0u;
	cpuRegs.pc = 0x00200000;
	cpuRegs.cycle += c.elapsed;
	eeCop0TimerTest();
	EXPECT_EQ(cpuRegs.CP0[Cop0::Count], c.countBefore + c.elapsed);
	EXPECT_EQ(cop0CountLastCycle, cpuRegs.cycle);
	EXPECT_EQ((cpuRegs.CP0[Cop0::Cause] & Cop0Bits::IP7) != 0, c.pendingAfter);
	if (c.taken)
	{
		EXPECT_EQ(cpuRegs.pc, 0x80000200u);
		EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x8000u);
		EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], 0x00200000u);
	}
	else
	{
		EXPECT_EQ(cpuRegs.pc, 0x00200000u);
	}
}

constexpr uint32_t TimerOn = Cop0Bits::IE | Cop0Bits::EIE | Cop0Bits::IM7;

INSTANTIATE_TEST_SUITE_P(Cases, TimerTest,
	::testing::Values(
		TimerCase{TimerOn, 1000, 990, 10, false, true, true},                    // Count reaches Compare
		TimerCase{TimerOn, 1000, 990, 1010, false, true, true},                  // well past it
		TimerCase{TimerOn, 1000, 990, 0x7FFFFFFF, false, true, true},            // a long way past
		TimerCase{TimerOn, 1000, 990, 9, false, false, false},                   // not yet
		TimerCase{TimerOn, 1000, 1000, 5, false, false, false},                  // started on Compare
		TimerCase{TimerOn, 1000, 1001, 0x1000, true, true, true},                // still pending
		TimerCase{TimerOn, 0xFFFFFF00, 0xFFFFFEF0, 0x200, false, true, true},    // Count wraps past 2^32
		TimerCase{TimerOn, 0x00000010, 0xFFFFFFF0, 0x20, false, true, true},     // Compare after the wrap
		TimerCase{TimerOn, 0xFFFFFF00, 0xFFFFFEF0, 0x3, false, false, false},
		TimerCase{TimerOn & ~Cop0Bits::IE, 1000, 990, 10, false, true, false},   // IE clear: stays pending
		TimerCase{TimerOn & ~Cop0Bits::EIE, 1000, 990, 10, false, true, false},  // EIE clear
		TimerCase{TimerOn & ~Cop0Bits::IM7, 1000, 990, 10, false, true, false},  // masked
		TimerCase{TimerOn | Cop0Bits::EXL, 1000, 990, 10, false, true, false},   // exception level
		TimerCase{TimerOn | Cop0Bits::ERL, 1000, 990, 10, false, true, false})); // error level
