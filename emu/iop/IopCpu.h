// The I/O processor (R3000A): register file, time-slice globals, exception entry, interrupt
// controller rules, event scheduling and the CPU provider record.
#pragma once

#include <cstddef>
#include <cstdint>

// The IOP register file, saved byte for byte (layout fixed).
struct IopCpuState
{
	uint32_t gpr[32];
	uint32_t hi;
	uint32_t lo;
	uint32_t cop0[32];
	uint32_t gteData[32];
	uint32_t gteControl[32];
	uint32_t pc;
	uint32_t code;
	uint32_t cycle;
	uint32_t interrupt;      // bit n: event n pending
	uint32_t eventStart[32];
	int32_t eventDelta[32];
};
static_assert(sizeof(IopCpuState) == 792, "IopCpuState is part of the savestate");
static_assert(offsetof(IopCpuState, pc) == 520, "");
static_assert(offsetof(IopCpuState, eventDelta) == 664, "");

namespace IopCop0
{
enum : uint32_t
{
	Status = 12,
	Cause = 13,
	Epc = 14,
	PRid = 15,
};
}

enum : uint32_t
{
	IopStatusIsolateCache = 0x10000,
	IopStatusBev = 0x400000,
	IopExceptionInterrupt = 0x00,
	IopExceptionSyscall = 0x20,
	IopExceptionBreak = 0x24,
};

// IOP event numbers (bits of IopCpuState::interrupt).
enum IopEvent : uint32_t
{
	IopEvtCdvd = 5,
	IopEvtSif0 = 9,
	IopEvtSif1 = 10,
	IopEvtSio2Ch11 = 11,
	IopEvtSio2Ch12 = 12,
	IopEvtCdrom = 17,
	IopEvtCdromRead = 18,
	IopEvtCdvdRead = 19,
	IopEvtDev9 = 20,
	IopEvtUsb = 21,
};

alignas(16) extern IopCpuState iopRegs;

extern uint32_t iopNextEventCycle;  // IOP cycle of the next event test that has work
extern int32_t iopCycleBudget;      // EE cycles left in the running slice; -1 between slices
extern int32_t iopCycleCarry;       // budget taken back by the EE during a slice
extern bool iopRunNow;              // the EE event test gives the IOP a slice at its next run
extern bool iopInEventTest;         // set while the event test runs its handlers

// The IOP's CPU record; slot order fixed.
struct IopCpuProvider
{
	void (*Reserve)();
	void (*Reset)();
	void (*Execute)();
	int32_t (*ExecuteCycles)(int32_t eeCycles);  // returns the balance in EE cycles
	void (*Clear)(uint32_t addr, uint32_t words);
	void (*Shutdown)();
	uint32_t (*CacheReserveMb)();
	void (*SetCacheReserveMb)(uint32_t mb);
};
extern const IopCpuProvider iopInterpCpu;
extern const IopCpuProvider* iopCpu;

void iopCpuReset();
// The active provider's Clear (drops compiled code of those words).
void iopCpuClear(uint32_t addr, uint32_t words);
void iopRaiseException(uint32_t code, bool inDelaySlot);
void iopRaiseIrq(uint32_t line);
void iopCheckInterrupts();

// Plugin callbacks; safe from any thread: they set pending bits that the event test folds in.
void iopSpu2IrqCallback();
void iopFwIrqCallback();
void iopDev9ScheduleCallback(int32_t cycles);
void iopUsbScheduleCallback(int32_t cycles);
// Folds the plugins' pending interrupt and DMA-completion bits in (core thread).
void iopTakePluginRequests();
// The word of those pending bits (0: none), for generated code that tests it in place.
const volatile uint32_t* iopPluginRequestWord();

// Plugin interrupt handlers of events 20 and 21 (null: always interrupt).
extern int (*iopDev9IrqHandler)();
extern int (*iopUsbIrqHandler)();
void iopDev9Irq();
void iopUsbIrq();

void iopScheduleEvent(uint32_t n, int32_t delay);
void iopTestEvents();
// The IOP cycles from now (at most IopEventTestIdleCyclesMax) over which iopTestEvents would
// change nothing, the counter advancing alone: no plugin request, nothing due, no interrupt to
// take, the next event cycle as it would derive it. 0: the test now would do something.
constexpr int32_t IopEventTestIdleCyclesMax = 1 << 30;
// When the event test next has work of its own (counters or a scheduled event due): the next event
// cycle it derives while nothing is due, and the IOP cycles from now to the first due step (<= 0:
// one is due now, next then undefined).
struct IopEventDue
{
	uint32_t next;
	int64_t toDue;
};
IopEventDue iopEventDue();
// Counts the events scheduled: with iopRegs.interrupt the key of a cached iopEventDue between
// machine resets and loads.
extern uint32_t iopEventsScheduled;
int32_t iopEventTestIdleCycles();
// True when iopTestEvents now would change nothing.
inline bool iopTestEventsIdle()
{
	return iopEventTestIdleCycles() > 0;
}
inline void iopEventTest()
{
	iopTestEvents();
}
inline int32_t iopExecuteCycles(int32_t eeCycles)
{
	return iopCpu->ExecuteCycles(eeCycles);
}

// Messages that a running program can cause again and again are shown once per machine reset;
// true the first time for this report number (0-63).
enum : uint32_t
{
	IopReportCounterRepeat = 0,   // + counter number
	IopReportCounterGate = 8,     // + counter number
	IopReportSifByteStore = 16,
	IopReportSpu2Unknown = 17,    // + core
};
bool iopReportOnce(uint32_t report);

// The address test of LH, LHU, LW, SH and SW (mask 1 or 3): true for a misaligned address, whose
// access the caller skips (a load leaves its destination unchanged). The console raises AdEL or
// AdES; this machine reports the access as an error line (the first 50 after a machine reset)
// with the instruction's address, pc less 4.
bool iopAccessMisaligned(uint32_t addr, uint32_t mask, bool store);

// Signed distance between two cycle counts.
inline int32_t iopCycleDiff(uint32_t a, uint32_t b)
{
	return static_cast<int32_t>(a - b);
}
