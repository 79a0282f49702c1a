// Event scheduling and the EE event test. All due-cycle arithmetic takes signed differences of
// wrapping 32-bit cycle counts, so it holds across the wrap of cpuRegs.cycle.
#include "ee/R5900.h"
#include "vif/Vif.h"

#include "hw/Counters.h"
#include "iop/IopCpu.h"
#include "System/Base/Config.h"
#include "hw/EeHwRegisters.h"
#include "ipu/Ipu.h"
#include "gif/GifDma.h"
#include "gif/GifUnit.h"
#include "vu/VuRegisters.h"
#include "System/Base/RepeatedDiagnostic.h"

#include "Utilities/Console.h"

uint32_t eeNextEventCycle;
bool eeInEventTest;
uint32_t eeIopSyncMark;
int32_t eeIopSyncCycles;
uint32_t cop0CountLastCycle;
uint32_t perfCounterLastCycle[2];
uint32_t eeInterpTestCycle;
uint32_t eeRecTestCycle;
uint32_t eeRecStopCycle;
bool eeRecStopArmed;
uint32_t eeIdleNextEvent;

static inline void lowerCycle(uint32_t& next, uint32_t start, int32_t delta)
{
	if (static_cast<int32_t>(next - start) > delta)
		next = start + delta;
}

// Outside the event test a new due cycle changes what the next test derives, so the interpreter
// runs it whole; inside, the test's own derivation at its end sees it.
void eeSetNextEvent(uint32_t start, int32_t delta)
{
	lowerCycle(eeNextEventCycle, start, delta);
	if (!eeInEventTest)
		eeInterpTestAtNextBranch();
}

void eeSetNextEventDelta(int32_t delta)
{
	eeSetNextEvent(cpuRegs.cycle, delta);
}

void eeRequestEarlyEventTest()
{
	if (static_cast<int32_t>(eeNextEventCycle - cpuRegs.cycle) > 4)
		eeNextEventCycle = cpuRegs.cycle + 4;
	eeInterpTestAtNextBranch();
}

void eeScheduleInterrupt(uint32_t n, int32_t delay)
{
	const uint32_t bit = 1u << n;
	if ((cpuRegs.interruptPending & bit) && n != EeIrqGifDma && DiagConsoleEnabled)
		DiagConsole.PrintWarning("***** EE > Twice-thrown int on IRQ %d", static_cast<int>(n));

	if (g_emuConfig.Gamefixes.EETimingHack)
		delay = 8;

	cpuRegs.interruptPending |= bit;
	cpuRegs.interruptStart[n] = cpuRegs.cycle;
	cpuRegs.interruptDelta[n] = delay;

	// A near event cuts the IOP's running slice short so the EE reaches it soon.
	if (delay <= 28 && iopCycleBudget > 0)
	{
		iopCycleCarry += iopCycleBudget;
		iopCycleBudget = 0;
	}

	eeSetNextEventDelta(delay);
}

void eeTestScheduledIrq(uint32_t n, void (*handler)())
{
	const uint32_t bit = 1u << n;
	if (!(cpuRegs.interruptPending & bit))
		return;
	if (static_cast<int32_t>(cpuRegs.cycle - cpuRegs.interruptStart[n]) >= cpuRegs.interruptDelta[n])
	{
		cpuRegs.interruptPending &= ~bit;
		handler();
	}
	else
	{
		eeSetNextEvent(cpuRegs.interruptStart[n], cpuRegs.interruptDelta[n]);
	}
}

static void sif0DmaEvent()
{
	dmacRaiseIrq(5);
	eeHwReg32(EeHwAddr::Sif0Chcr) &= ~0x100u;
}

static void sif1DmaEvent()
{
	dmacRaiseIrq(6);
	eeHwReg32(EeHwAddr::Sif1Chcr) &= ~0x100u;
}

void eeDmaIrqDispatch()
{
	const uint32_t enabler = eeHwReg32(EeHwAddr::DmacEnableR);
	if (!(eeHwReg32(EeHwAddr::DmacCtrl) & 1) || (enabler & 0x10000))
		return;

	// Nothing scheduled: the usual case, settled without a call.
	if (!cpuRegs.interruptPending)
		return;

	eeTestScheduledIrq(EeIrqVif1Dma, vif1Interrupt);
	eeTestScheduledIrq(EeIrqGifDma, gifInterrupt);
	eeTestScheduledIrq(EeIrqSif0, sif0DmaEvent);
	eeTestScheduledIrq(EeIrqSif1, sif1DmaEvent);

	if (cpuRegs.interruptPending & 0x60F19)
	{
		eeTestScheduledIrq(EeIrqVif0Dma, vif0Interrupt);
		eeTestScheduledIrq(EeIrqIpuFrom, ipu0DmaProcess);
		eeTestScheduledIrq(EeIrqIpuTo, ipu1DmaIrqHandler);
		eeTestScheduledIrq(EeIrqSprFrom, fromSprDmaEvent);
		eeTestScheduledIrq(EeIrqSprTo, toSprDmaEvent);
		eeTestScheduledIrq(EeIrqVif1Mfifo, vif1MfifoInterrupt);
		eeTestScheduledIrq(EeIrqGifMfifo, gifMfifoInterrupt);
		eeTestScheduledIrq(EeIrqVif0VuFinish, vif0VuFinished);
		eeTestScheduledIrq(EeIrqVif1VuFinish, vif1VuFinished);
	}
}

// Event numbers that count cycles; the others (0, 4-11, 16-31) count nothing.
static bool perfEventCounts(uint32_t event)
{
	return (event >= 1 && event <= 3) || (event >= 12 && event <= 15);
}

static void perfAdvance(uint32_t& counter, uint32_t& mark)
{
	uint32_t increment = cpuRegs.cycle - mark;
	if (increment == 0)
		increment = 1;
	counter += increment;
	mark = cpuRegs.cycle;
}

void eeCop0PerfUpdate()
{
	const uint32_t pccr = cpuRegs.PCCR;
	if ((pccr & 0xF) && perfEventCounts((pccr >> 5) & 0x1F))
		perfAdvance(cpuRegs.PCR0, perfCounterLastCycle[0]);
	if ((pccr & 0x4000) && perfEventCounts((pccr >> 15) & 0x1F))
		perfAdvance(cpuRegs.PCR1, perfCounterLastCycle[1]);
}

// The event test's steps that have work to do stay out of line (noinline), so that the test's
// usual path, which only compares, needs few registers and no large frame.
//
// The timer interrupt once Count is up to date: taken while IP7 is pending and IM7 lets it in.
__attribute__((noinline)) static void eeCop0TimerInterrupt()
{
	if (!(cpuRegs.CP0[Cop0::Cause] & Cop0Bits::IP7) || !eeInterruptsEnabled(Cop0Bits::IM7))
		return;

	static RepeatedDiagnostic repeats("timr intr");
	if (repeats.Take())
		Console.PrintLineColored(4, "timr intr: %x, %x", cpuRegs.CP0[Cop0::Count], cpuRegs.CP0[Cop0::Compare]);
	cpuException(Cop0Bits::IP7, cpuRegs.branch);
}

void eeCop0TimerTest()
{
	eeInterpTestAtNextBranch();  // run alone, the step moves Count's stamp
	eeCop0CountAdvance(cpuRegs.cycle - cop0CountLastCycle);
	eeCop0TimerInterrupt();
}

namespace
{
	// A test left by an exception leaves its remaining steps to the next one, which the
	// interpreter then runs whole.
	struct EventTestScope
	{
		bool finished = false;
		EventTestScope() { eeInEventTest = true; }
		~EventTestScope()
		{
			eeInEventTest = false;
			if (!finished)
				eeInterpTestAtNextBranch();
		}
	};
}

__attribute__((noinline)) static void eeTakeInterrupt(uint32_t mask)
{
	cpuException(mask, cpuRegs.branch);
}

__attribute__((noinline)) static void eeLatchCounterHolds()
{
	eeCounters[0].hold = eeCounterReadCount(0);
	eeCounters[1].hold = eeCounterReadCount(1);
}

static inline bool eeIntcLineUp(uint32_t intcStat)
{
	return intcStat & eeHwReg32(EeHwAddr::IntcMask);
}

static inline bool eeDmacLineUp()
{
	const uint32_t dStat = eeHwReg32(EeHwAddr::DmacStat);
	return (((dStat & (dStat >> 16)) & 0xFFFF) || (dStat & 0x8000)) && (eeHwReg32(EeHwAddr::DmacCtrl) & 1) &&
		((eeHwReg32(EeHwAddr::DmacEnableR) >> 16) & 0xFF) != 1;
}

static inline void eeTakePendingInterrupts()
{
	const uint32_t intcStat = eeHwReg32(EeHwAddr::IntcStat);
	uint32_t intcLine = 0;
	if (eeIntcLineUp(intcStat))
	{
		intcLine = 0x400;
		if (intcStat & 2)
			eeLatchCounterHolds();
	}
	const uint32_t dmacLine = eeDmacLineUp() ? 0x800 : 0;

	// IP2 and IP3 follow the lines; IP7 is the timer's own.
	const uint32_t mask = intcLine | dmacLine;
	uint32_t& cause = cpuRegs.CP0[Cop0::Cause];
	cause = (cause & ~(Cop0Bits::IP2 | Cop0Bits::IP3)) | mask;
	if (eeInterruptsEnabled(mask))
		eeTakeInterrupt(mask);
}

__attribute__((noinline)) static void eeEventCountersDue()
{
	eeCountersUpdate();
	eeCop0PerfUpdate();
}

__attribute__((noinline)) static void eeEventHsyncDue()
{
	eeCountersHsync();
}

__attribute__((noinline)) static void eeEventSourcesArmed()
{
	eeDmaIrqDispatch();
}

// Further than any due cycle: the mark of "nothing asked for" in the interpreter's test cycle.
constexpr uint32_t FarCycles = 0x40000000;

// Whether the interrupt step of the next test would leave everything as it is: Cause shows the
// lines as they are, neither they nor the timer's pending IP7 are let in, and no SBUS hold is
// latched.
static bool eeInterruptStepIdle()
{
	const uint32_t cause = cpuRegs.CP0[Cop0::Cause];
	const uint32_t intcStat = eeHwReg32(EeHwAddr::IntcStat);
	uint32_t lines = 0;
	if (eeIntcLineUp(intcStat))
	{
		if (intcStat & 2)
			return false;
		lines = Cop0Bits::IP2;
	}
	if (eeDmacLineUp())
		lines |= Cop0Bits::IP3;
	if ((cause & (Cop0Bits::IP2 | Cop0Bits::IP3)) != lines || eeInterruptsEnabled(lines))
		return false;
	return !((cause & Cop0Bits::IP7) && eeInterruptsEnabled(Cop0Bits::IM7));
}

// The due cycles a test that finds nothing due derives (steps 7 and 10), without the idle span.
static uint32_t eeIdleDueCycle()
{
	const uint32_t cycle = cpuRegs.cycle;
	uint32_t next = cycle + FarCycles;
	const uint32_t enabler = eeHwReg32(EeHwAddr::DmacEnableR);
	if ((eeHwReg32(EeHwAddr::DmacCtrl) & 1) && !(enabler & 0x10000))
	{
		// The sources the DMA step tests, in any order: the nearest is the same.
		for (uint32_t armed = cpuRegs.interruptPending & 0x60F7F; armed; armed &= armed - 1)
		{
			const uint32_t n = static_cast<uint32_t>(__builtin_ctz(armed));
			lowerCycle(next, cpuRegs.interruptStart[n], cpuRegs.interruptDelta[n]);
		}
	}
	lowerCycle(next, cycle, static_cast<int32_t>(iopNextEventCycle - iopRegs.cycle) * 8 - eeIopSyncCycles);
	lowerCycle(next, hsyncCounter.startCycle, static_cast<int32_t>(hsyncCounter.span));
	lowerCycle(next, eeCounterNextBase, eeCounterNextDelta);
	return next;
}

// After a whole test, with eeIdleNextEvent and the next event cycle derived: the cycles from
// which the interpreter's branches and the recompiler's test points run the next one. Both see
// the same due cycles and the same work at every test, except the IOP's share: the interpreter
// gives it its time at every branch once the EE has run past its lead, the recompiler in the
// slices of the next event cycle (at the IOP's next event, sooner when far behind).
static void eePlanNextTests()
{
	const uint32_t cycle = cpuRegs.cycle;
	const bool asked = static_cast<int32_t>(eeInterpTestCycle - cycle) <= 0;
	if (asked || (vuVpuStat() & 1) || !eeInterruptStepIdle() || !iopTestEventsIdle())
	{
		eeInterpTestCycle = cycle;
		eeRecTestCycle = cycle;
		return;
	}
	// Count reaching Compare raises IP7 (never within a full turn when they are equal now).
	uint32_t compareDue = cycle + FarCycles;
	const uint32_t toCompare = eeCop0CyclesToCompare();
	if (toCompare != 0 && toCompare < FarCycles)
		compareDue = cycle + toCompare;
	eeRecTestCycle = eeNextEventCycle;
	lowerCycle(eeRecTestCycle, cycle, static_cast<int32_t>(compareDue - cycle));
	if (eeRecStopArmed)
		lowerCycle(eeRecTestCycle, cycle, static_cast<int32_t>(eeRecStopCycle - cycle));
	if (eeIopSyncCycles > 0)
	{
		eeInterpTestCycle = cycle;
		return;
	}
	uint32_t test = eeIdleNextEvent;
	lowerCycle(test, cycle, 1 - eeIopSyncCycles);
	lowerCycle(test, cycle, static_cast<int32_t>(compareDue - cycle));
	eeInterpTestCycle = test;
}

// Every step tests its own due cycle or status word inline and calls out only when it has work,
// so a test that finds nothing due stays a short run of compares.
void eeEventTest()
{
	EventTestScope scope;

	eeNextEventCycle = cpuRegs.cycle + EeIdleEventSpan;
	eeInterpTestCycle = cpuRegs.cycle + FarCycles;

	if (__atomic_load_n(&intcQueuedIrqs, __ATOMIC_RELAXED))
	{
		intcTakeQueuedIrqs();
		vu1TakeQueuedStops();
	}

	// With INTC_STAT and D_STAT both clear neither line is up: the Cause lines go down and nothing
	// is taken.
	if (eeHwReg32(EeHwAddr::IntcStat) | eeHwReg32(EeHwAddr::DmacStat))
		eeTakePendingInterrupts();
	else
		cpuRegs.CP0[Cop0::Cause] &= ~(Cop0Bits::IP2 | Cop0Bits::IP3);

	if (static_cast<int32_t>(cpuRegs.cycle - eeCounterNextBase) >= eeCounterNextDelta)
		eeEventCountersDue();
	if (static_cast<int32_t>(cpuRegs.cycle - hsyncCounter.startCycle) >= static_cast<int32_t>(hsyncCounter.span))
		eeEventHsyncDue();

	eeCop0CountAdvance(cpuRegs.cycle - cop0CountLastCycle);
	if (cpuRegs.CP0[Cop0::Cause] & Cop0Bits::IP7)
		eeCop0TimerInterrupt();

	if (cpuRegs.interruptPending)
		eeEventSourcesArmed();

	eeIopSyncCycles += static_cast<int32_t>(cpuRegs.cycle - eeIopSyncMark);
	eeIopSyncMark = cpuRegs.cycle;
	if (eeIopSyncCycles > 0)
		iopRunNow = true;
	iopEventTest();
	if (iopRunNow)
	{
		eeIopSyncCycles = iopExecuteCycles(eeIopSyncCycles);
		iopRunNow = false;
	}

	if (vuVpuStat() & 1)  // VU0 running
		vu0Cpu->RunProgram(false);

	// The armed sources lowered the next event cycle in the DMA step already (or were armed
	// later, lowering it then): the idle due cycle adds the IOP, the hsync and the counters.
	if (eeIopSyncCycles > 192)
		eeSetNextEventDelta(48);
	eeIdleNextEvent = eeIdleDueCycle();
	lowerCycle(eeNextEventCycle, cpuRegs.cycle, static_cast<int32_t>(eeIdleNextEvent - cpuRegs.cycle));

	eePlanNextTests();
	scope.finished = true;
}
