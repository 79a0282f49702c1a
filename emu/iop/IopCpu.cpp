// IOP processor state: reset, exception entry, the interrupt controller rules, the event slots and
// the event test, and the plugin callbacks.
#include "iop/IopCpu.h"

#include "iop/IopCounters.h"
#include "iop/IopDevices.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "ee/R5900.h"

#include "System/Base/TraceLog.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <atomic>
#include <cstring>

alignas(16) IopCpuState iopRegs;
static TraceUnitClockSetter iopTraceClock(TraceUnit::Iop, &iopRegs.pc, &iopRegs.cycle);

uint32_t iopNextEventCycle;
int32_t iopCycleBudget = -1;
int32_t iopCycleCarry;
bool iopRunNow;
bool iopInEventTest;

int (*iopDev9IrqHandler)();
int (*iopUsbIrqHandler)();

namespace
{
uint64_t reportsShown;
uint32_t misalignedReports;
constexpr uint32_t MisalignedReportCap = 50;

// Requests made by plugins from their own threads; folded in by the event test.
enum : uint32_t
{
	PluginSpu2Irq = 1u << 0,
	PluginFwIrq = 1u << 1,
	PluginSpu2Dma4Done = 1u << 2,
	PluginSpu2Dma7Done = 1u << 3,
};
std::atomic<uint32_t> pluginRequests{0};
static_assert(sizeof(pluginRequests) == sizeof(uint32_t), "generated code reads the word in place");
}

const volatile uint32_t* iopPluginRequestWord()
{
	return reinterpret_cast<const volatile uint32_t*>(&pluginRequests);
}

void iopCpuReset()
{
	std::memset(&iopRegs, 0, sizeof(iopRegs));
	iopCycleCarry = 0;
	iopCycleBudget = -1;
	iopRegs.pc = 0xbfc00000;
	iopRegs.cop0[IopCop0::Status] = 0x10900000;
	iopRegs.cop0[IopCop0::PRid] = 0x1f;
	iopNextEventCycle = iopRegs.cycle + 4;
	pluginRequests.store(0);
	reportsShown = 0;
	misalignedReports = 0;
	iopHwReset();
	hleHostReset();
}

bool iopReportOnce(uint32_t report)
{
	const uint64_t bit = 1ull << (report & 63);
	if (reportsShown & bit)
		return false;
	reportsShown |= bit;
	return true;
}

bool iopAccessMisaligned(uint32_t addr, uint32_t mask, bool store)
{
	if (__builtin_expect(!(addr & mask), 1))
		return false;
	if (misalignedReports < MisalignedReportCap)
	{
		++misalignedReports;
		Console.PrintError("(IOP pc:%8.8X) Address error, addr=0x%x [%s]", iopRegs.pc - 4, addr, store ? "store" : "load");
	}
	return true;
}

void iopCpuClear(uint32_t addr, uint32_t words)
{
	iopCpu->Clear(addr, words);
}

void iopRaiseException(uint32_t code, bool inDelaySlot)
{
	uint32_t& cause = iopRegs.cop0[IopCop0::Cause];
	cause = (cause & ~0x7fu) | code;
	if (inDelaySlot)
	{
		cause |= 0x80000000u;
		iopRegs.cop0[IopCop0::Epc] = iopRegs.pc - 4;
	}
	else
	{
		cause &= ~0x80000000u;
		iopRegs.cop0[IopCop0::Epc] = iopRegs.pc;
	}
	uint32_t& status = iopRegs.cop0[IopCop0::Status];
	iopRegs.pc = (status & IopStatusBev) ? 0xbfc00180 : 0x80000080;
	status = (status & ~0x3fu) | ((status & 0xf) << 2);
}

void iopCheckInterrupts()
{
	if (iopHwReg32(IopHwIctrl) == 0 || (iopHwReg32(IopHwIreg) & iopHwReg32(IopHwImask)) == 0)
		return;
	if (!eeInEventTest)
	{
		eeSetNextEventDelta(16);
		iopRunNow = true;
	}
	else if (!iopInEventTest)
	{
		if (iopCycleDiff(iopNextEventCycle, iopRegs.cycle) > 2)
			iopNextEventCycle = iopRegs.cycle + 2;
	}
}

void iopRaiseIrq(uint32_t line)
{
	iopHwReg32(IopHwIreg) |= 1u << (line & 31);
	iopCheckInterrupts();
}

void iopSpu2IrqCallback()
{
	pluginRequests.fetch_or(PluginSpu2Irq);
}

void iopFwIrqCallback()
{
	pluginRequests.fetch_or(PluginFwIrq);
}

void spu2Dma4Done()
{
	pluginRequests.fetch_or(PluginSpu2Dma4Done);
}

void spu2Dma7Done()
{
	pluginRequests.fetch_or(PluginSpu2Dma7Done);
}

void iopTakePluginRequests()
{
	if (pluginRequests.load(std::memory_order_relaxed) == 0)
		return;
	const uint32_t requests = pluginRequests.exchange(0);
	if (requests & PluginSpu2Dma4Done)
		iopDmaSpu2Finish(4);
	if (requests & PluginSpu2Dma7Done)
		iopDmaSpu2Finish(7);
	if (requests & PluginSpu2Irq)
		iopRaiseIrq(9);
	if (requests & PluginFwIrq)
		iopRaiseIrq(24);
}

void iopDev9ScheduleCallback(int32_t cycles)
{
	iopScheduleEvent(IopEvtDev9, cycles);
}

void iopUsbScheduleCallback(int32_t cycles)
{
	iopScheduleEvent(IopEvtUsb, cycles);
}

void iopDev9Irq()
{
	if (!iopDev9IrqHandler || iopDev9IrqHandler() == 1)
		iopRaiseIrq(13);
}

void iopUsbIrq()
{
	if (!iopUsbIrqHandler || iopUsbIrqHandler() == 1)
		iopRaiseIrq(22);
}

// --- Events -------------------------------------------------------------------------------------

void iopScheduleEvent(uint32_t n, int32_t delay)
{
	const uint32_t bit = 1u << n;
	if ((iopRegs.interrupt & bit) && DiagConsoleEnabled)
		DiagConsole.PrintWarning("***** IOP > Twice-thrown int on IRQ %d", static_cast<int>(n));

	iopRegs.interrupt |= bit;
	iopEventsScheduled++;
	iopRegs.eventStart[n] = iopRegs.cycle;
	iopRegs.eventDelta[n] = delay;
	if (iopCycleDiff(iopNextEventCycle, iopRegs.cycle) > delay)
		iopNextEventCycle = iopRegs.cycle + delay;

	if (iopCycleBudget < 0)
		eeSetNextEventDelta(iopCycleDiff(iopNextEventCycle, iopRegs.cycle) * 8);
}

namespace
{
void iopRunEventIfDue(uint32_t n, void (*handler)())
{
	const uint32_t bit = 1u << n;
	if (!(iopRegs.interrupt & bit))
		return;
	if (iopCycleDiff(iopRegs.cycle, iopRegs.eventStart[n]) >= iopRegs.eventDelta[n])
	{
		iopRegs.interrupt &= ~bit;
		handler();
	}
	else if (iopCycleDiff(iopNextEventCycle, iopRegs.eventStart[n]) > iopRegs.eventDelta[n])
	{
		iopNextEventCycle = iopRegs.eventStart[n] + iopRegs.eventDelta[n];
	}
}

void iopSifDone(uint32_t chcrAddr, uint32_t k)
{
	iopHwReg32(chcrAddr) &= ~IopDmaBusy;
	iopDmaRaiseIrq2(k);
}

void iopSif0Done()
{
	iopSifDone(IopHwDma9Chcr, 2);
}

void iopSif1Done()
{
	iopSifDone(IopHwDma10Chcr, 3);
}

bool iopInterruptTakeable()
{
	if (iopHwReg32(IopHwIctrl) == 0 || (iopHwReg32(IopHwIreg) & iopHwReg32(IopHwImask)) == 0)
		return false;
	return (iopRegs.cop0[IopCop0::Status] & 0xfe01) >= 0x401;
}

void iopTakeInterrupt()
{
	if (!iopInterruptTakeable())
		return;
	iopRaiseException(IopExceptionInterrupt, false);
	iopRunNow = true;
}

bool iopCounterDue()
{
	return iopCycleDiff(iopRegs.cycle, iopCounterNextEvent.start) >= iopCounterNextEvent.delta;
}

// The scheduled events in the order the event test runs them.
const struct
{
	uint32_t n;
	void (*handler)();
} eventOrder[] = {
	{IopEvtSif0, iopSif0Done},
	{IopEvtSif1, iopSif1Done},
	{IopEvtCdvdRead, cdvdReadIrq},
	{IopEvtCdvd, cdvdCommandIrq},
	{IopEvtSio2Ch11, sio2DmaCh11Done},
	{IopEvtSio2Ch12, sio2DmaCh12Done},
	{IopEvtCdrom, cdromCommandIrq},
	{IopEvtCdromRead, cdromReadIrq},
	{IopEvtDev9, iopDev9Irq},
	{IopEvtUsb, iopUsbIrq},
};
}

void iopTestEvents()
{
	iopTakePluginRequests();

	if (iopCounterDue())
	{
		iopCountersUpdate();
		iopRunNow = true;
	}
	else
	{
		iopNextEventCycle = iopCounterNextEvent.start + iopCounterNextEvent.delta;
	}

	if (iopRegs.interrupt != 0)
	{
		iopInEventTest = true;
		for (const auto& event : eventOrder)
			iopRunEventIfDue(event.n, event.handler);
		iopInEventTest = false;
	}

	iopTakeInterrupt();
}

namespace
{
// The first step of the event test's own work. A step due now makes the test act: false, with
// its distance (0 or less) in dueBy. Otherwise the next event cycle the test derives and the
// cycles to the first step, 1 to 2^32 - 1, which 32 unsigned bits hold.
inline bool nothingDue(uint32_t& next, uint32_t& toDue, int64_t& dueBy)
{
	const uint32_t cycle = iopRegs.cycle;
	next = iopCounterNextEvent.start + static_cast<uint32_t>(iopCounterNextEvent.delta);
	const int32_t counterElapsed = iopCycleDiff(cycle, iopCounterNextEvent.start);
	if (counterElapsed >= iopCounterNextEvent.delta)
	{
		dueBy = int64_t(iopCounterNextEvent.delta) - counterElapsed;
		return false;
	}
	toDue = static_cast<uint32_t>(iopCounterNextEvent.delta) - static_cast<uint32_t>(counterElapsed);
	uint32_t pending = iopRegs.interrupt;
	for (const auto& event : eventOrder)
	{
		if (pending == 0)
			break;
		if (!(pending & (1u << event.n)))
			continue;
		pending &= ~(1u << event.n);
		const uint32_t start = iopRegs.eventStart[event.n];
		const int32_t delta = iopRegs.eventDelta[event.n];
		const int32_t elapsed = iopCycleDiff(cycle, start);
		if (iopCycleDiff(next, start) > delta)
			next = start + static_cast<uint32_t>(delta);
		if (elapsed >= delta)
		{
			dueBy = int64_t(delta) - elapsed;
			return false;
		}
		toDue = std::min(toDue, static_cast<uint32_t>(delta) - static_cast<uint32_t>(elapsed));
	}
	return true;
}
}

uint32_t iopEventsScheduled;

IopEventDue iopEventDue()
{
	uint32_t next, toDue;
	int64_t dueBy;
	if (!nothingDue(next, toDue, dueBy))
		return {next, dueBy};
	return {next, int64_t(toDue)};
}

int32_t iopEventTestIdleCycles()
{
	if (pluginRequests.load(std::memory_order_relaxed) != 0 || iopInterruptTakeable())
		return 0;
	// The test would run no event and leave the next event cycle where it is, until the first of
	// the counters and the scheduled events comes due.
	uint32_t next, toDue;
	int64_t dueBy;
	if (!nothingDue(next, toDue, dueBy) || next != iopNextEventCycle)
		return 0;
	return static_cast<int32_t>(std::min<uint32_t>(toDue, IopEventTestIdleCyclesMax));
}
