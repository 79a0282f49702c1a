// The IOP recompiler's provider, code cache, lookup table, dispatcher page, host calls from
// generated code and clearing; the block compiler and the instruction compilers are in the
// iR3000A*.cpp files beside it.
//
// Every 32-bit word of IOP RAM, ROM and ROM1 has a lookup slot holding the host code of the block
// that starts there, recIopCompileEntry (not compiled) or the mid-block entry; all segment aliases
// and RAM mirrors of one physical word share a slot. Pages outside RAM, ROM and ROM1 share one
// slice of slots that all lead to the interpreter, so no pc can jump through host memory.
//
// Generated code is entered and left through the dispatcher page and runs block after block,
// chained by direct jumps, only while the cache is not isolated (the dispatcher sends an
// isolated processor to the interpreter; a compiled Status write that isolates it leaves); a
// linked jump leaves pc unwritten (every path that reads it, and every call that may, writes it
// first). A block runs on past its conditional branches that are not taken (their taken ends
// are emitted behind it) up to a jump, a branch that is always taken, compiled code or its length
// bound. It keeps the guest registers in IopCpuState: a result is stored there at once, or waits
// in EBX, EDI or ESI until that register is taken, the register is written again, or generated
// code may be left (every host call and block end writes it). At
// compile time it knows which registers hold constants (written out before any host call that
// reads registers and at every block end) and which host registers still hold a copy of a
// register's value (read from there instead of memory until the block ends or a host call may
// have changed it).
//
// Timing is the interpreter's, step for step: each instruction costs one IOP cycle (eight EE
// cycles), charged before every host call; a taken branch runs its delay slot, then the IOP event
// test, then the slice's budget test; straight code looks at the budget every
// IopInterpMaxBlockSteps instructions (stepsMark, less EBP in generated code, counts them
// down from 0), and code closer to that bound
// than the longest block runs on the interpreter instead, so that no block crosses it: every
// jump into compiled code other than a taken branch's tests the count once, behind the block
// that used it up. A wait loop (a block of NOPs and a branch back to its start, see iopWaitLoopAt)
// changes nothing but the time, so the passes whose event tests would change nothing are charged
// at once, at its end, up to the pass whose event test acts or that uses up the budget.
#include "x86/iop/iR3000AInternal.h"

#include "x86/shared/RecBlockList.h"
#include "x86/shared/RecDispatch.h"
#include "x86/shared/RecGuarded.h"
#include "iop/IopCounters.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "iop/IopWaitLoop.h"
#include "memory/Memory.h"
#include "System/Base/Config.h"

#include "emitter/RecCodeReserve.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstring>

uint32_t recIopCacheMb = 32;
RecBlockList recIopBlocks;
uint32_t recIopMaxCompiledAddr = 0;
uint8_t* recIopCompileEntry = nullptr;

namespace recIop
{
RecCodeReserve* codeReserve = nullptr;
uint8_t* codePtr = nullptr;
uintptr_t* lutMemory = nullptr;
uintptr_t* pageSlots[0x10000];
static RecLutPageTable<16> lutPages;
int32_t stepsMark;
uint8_t codeDropped;
// The last wait loop found at a slice's start: its pc, the lookup slot of its compiled block
// (which keeps the words it was compiled from: a write over them drops it) and its length.
static uint32_t lastWaitLoopPc = ~0u;
static uintptr_t lastWaitLoopCode;
static uint32_t lastWaitLoopSteps;
int32_t cyclesToTest;
static bool badPcReported;

static RecCodeExit codeExit;

alignas(4096) static uint8_t dispatcherPage[4096];
uint8_t* dispatchByPc;
uint8_t* compileEntryMidBlock;
static uint8_t* stepEntry;
uint8_t* sliceTest;
uint8_t* boundTest;
static uint8_t* enterGeneratedCode;
uint8_t* leaveGeneratedCode;

static void recIopClear(uint32_t address, uint32_t count);
static int runInterpreter();

bool pcCompilable(uint32_t pc)
{
	return !(pc & 3) && pageSlots[pc >> 16];
}

// --- Host calls from generated code: an exception is kept and generated code is left ---

// iopEventDue as it was last worked out, with what it depends on besides the cycle (within a slice
// the schedule changes only through iopScheduleEvent and the bits cleared as events run or are
// dropped); invalid at every slice start. Polling code calls a memory handler every few
// instructions, and each call is followed by noteEventsWaiting.
struct KnownEventDue
{
	bool valid;
	uint32_t interrupt, scheduled, counterStart;
	int32_t counterDelta;
	uint32_t cycle;
	int32_t toDue;  // at cycle, within +-2^30: a slice runs far fewer cycles
	uint32_t next;
} knownEventDue;

static int32_t clampToDue(int64_t toDue)
{
	return static_cast<int32_t>(std::clamp(toDue, -CyclesToTestRange * 64, CyclesToTestRange * 64));
}

static void noteEventsWaiting()
{
	int32_t toDue;
	uint32_t next;
	if (iopRegs.interrupt == 0)
	{
		// The counters alone: what iopEventDue works out without scheduled events.
		next = iopCounterNextEvent.start + static_cast<uint32_t>(iopCounterNextEvent.delta);
		toDue = clampToDue(int64_t(iopCounterNextEvent.delta) - iopCycleDiff(iopRegs.cycle, iopCounterNextEvent.start));
	}
	else
	{
		KnownEventDue& k = knownEventDue;
		if (!k.valid || k.interrupt != iopRegs.interrupt || k.scheduled != iopEventsScheduled ||
			k.counterStart != iopCounterNextEvent.start || k.counterDelta != iopCounterNextEvent.delta)
		{
			const IopEventDue due = iopEventDue();
			k = {true, iopRegs.interrupt, iopEventsScheduled, iopCounterNextEvent.start, iopCounterNextEvent.delta,
				iopRegs.cycle, clampToDue(due.toDue), due.next};
		}
		// Every step comes due as many cycles sooner as have passed (next matters only while none is due).
		toDue = k.toDue - iopCycleDiff(iopRegs.cycle, k.cycle);
		next = k.next;
	}
	const bool asserted = iopHwReg32(IopHwIctrl) != 0 && (iopHwReg32(IopHwIreg) & iopHwReg32(IopHwImask)) != 0;
	const bool waiting = asserted || (toDue > 0 && iopNextEventCycle != next);
	const int32_t toBudget = static_cast<int32_t>((int64_t(iopCycleBudget) + 7) >> 3);
	const int32_t range = static_cast<int32_t>(CyclesToTestRange);
	cyclesToTest = waiting ? -range : std::clamp(std::min(toBudget, toDue), -range, range);
}

template <typename F>
auto guarded(F f) -> decltype(f())
{
	struct NoteOnReturn
	{
		~NoteOnReturn() { noteEventsWaiting(); }
	};
	return recGuarded(
		[&f] {
			const NoteOnReturn note;
			return f();
		},
		[] { codeExit.Keep(); },
		[] { codeExit.Leave(); });
}

static void QN_FASTCALL compileGuarded(uint32_t pc)
{
	guarded([pc] { recIopCompileBlock(pc); });
}
void eventTestGuarded()
{
	guarded([] { iopTestEvents(); });
}
static int runInterpreterGuarded()
{
	return guarded([] { return runInterpreter(); });
}
int waitLoopGuarded()
{
	return guarded([] { return recIopWaitLoopPass() ? 1 : 0; });
}
// The event test at a wait loop's end; with budget left and the loop going on, the whole passes
// after it whose event tests would change nothing run at once.
void QN_FASTCALL waitLoopTestGuarded(uint32_t loopPc, uint32_t steps)
{
	guarded([loopPc, steps] {
		const uint8_t droppedBefore = codeDropped;
		codeDropped = 0;
		iopTestEvents();
		if (iopCycleBudget > 0 && iopRegs.pc == loopPc && !codeDropped)
			iopSkipWaitLoopPasses(steps);
		codeDropped |= droppedBefore;
	});
}
void QN_FASTCALL interpGuarded(IopInterpOp op)
{
	guarded([op] { op(); });
}
void QN_FASTCALL raiseGuarded(uint32_t code, uint32_t inDelaySlot)
{
	guarded([code, inDelaySlot] { iopRaiseException(code, inDelaySlot != 0); });
}
void QN_FASTCALL clearWordGuarded(uint32_t addr)
{
	guarded([addr] { recIopClear(addr & ~3u, 1); });
}
uint32_t QN_FASTCALL load8s(uint32_t a) { return guarded([a] { return uint32_t(int32_t(int8_t(iopMemLoad8(a)))); }); }
uint32_t QN_FASTCALL load8u(uint32_t a) { return guarded([a] { return uint32_t(iopMemLoad8(a)); }); }
// A misaligned address reaches the handlers (the RAM test includes the low bits): it is skipped
// as the interpreter skips it, a load giving back its destination's value (the registers and the
// instruction word are in IopCpuState during the call).
static uint32_t skippedLoadValue()
{
	return iopRegs.gpr[mipsRt(iopRegs.code)];
}
uint32_t QN_FASTCALL load16s(uint32_t a)
{
	return guarded([a] {
		return iopAccessMisaligned(a, 1, false) ? skippedLoadValue() : uint32_t(int32_t(int16_t(iopMemLoad16(a))));
	});
}
uint32_t QN_FASTCALL load16u(uint32_t a)
{
	return guarded([a] { return iopAccessMisaligned(a, 1, false) ? skippedLoadValue() : uint32_t(iopMemLoad16(a)); });
}
// A plain register read changes nothing the event test's schedule depends on: cyclesToTest, less
// the cycles written, stays as it was (polling loops read such a register every few steps).
uint32_t QN_FASTCALL load32(uint32_t a)
{
	if (!(a & 3) && iopMemLoad32IsPlain(a))
		return iopMemLoad32(a);
	return guarded([a] { return iopAccessMisaligned(a, 3, false) ? skippedLoadValue() : iopMemLoad32(a); });
}
void QN_FASTCALL store8(uint32_t a, uint32_t v) { guarded([a, v] { iopMemStore8(a, uint8_t(v)); }); }
void QN_FASTCALL store16(uint32_t a, uint32_t v)
{
	guarded([a, v] {
		if (!iopAccessMisaligned(a, 1, true))
			iopMemStore16(a, uint16_t(v));
	});
}
void QN_FASTCALL store32(uint32_t a, uint32_t v)
{
	guarded([a, v] {
		if (!iopAccessMisaligned(a, 3, true))
			iopMemStore32(a, v);
	});
}

// --- Dispatcher page ---

// Misaligned code goes to the interpreter.
static X86ForwardJump32 emitLookupJump()
{
	return recEmitLookupJump({&iopRegs.pc, lutPages.slots, lutPages.PageShift, RecPcAlignTest::TestAlThenCopy});
}

static void emitDispatchers()
{
	// Generated code runs only while the cache is not isolated (its stores write RAM in place):
	// isolated, the interpreter steps.
	dispatchByPc = x86EmitPtr;
	x86TestMemImm(at(&iopRegs.cop0[IopCop0::Status]), int32_t(IopStatusIsolateCache));
	const X86ForwardJump32 isolated(X86CondCode::NE);
	const X86ForwardJump32 misaligned = emitLookupJump();

	x86AlignCode(16, true);
	recIopCompileEntry = x86EmitPtr;
	x86MovLoad(ecx, at(&iopRegs.pc));
	x86CallRel32(reinterpret_cast<const void*>(compileGuarded));
	x86JumpTo(X86CondCode::Always, dispatchByPc);

	x86AlignCode(16, true);
	compileEntryMidBlock = x86EmitPtr;
	x86JumpTo(X86CondCode::Always, recIopCompileEntry);

	// Code outside RAM and ROM, misaligned code and blocks that would cross the interpreter's
	// step bound: interpreter steps, then the budget test when an interpreter block ended.
	x86AlignCode(16, true);
	stepEntry = x86EmitPtr;
	isolated.SetTarget();
	misaligned.SetTarget();
	x86CallRel32(reinterpret_cast<const void*>(runInterpreterGuarded));
	x86TestRegReg(eax, eax);
	x86JumpTo(X86CondCode::E, dispatchByPc);
	const X86ForwardJump32 halted(X86CondCode::S);
	sliceTest = x86EmitPtr;
	x86Cmp(at(&iopCycleBudget), 0);
	const X86ForwardJump32 toLeave(X86CondCode::LE);
	x86MovMemImm(at(&stepsMark), 0);
	x86JumpTo(X86CondCode::Always, dispatchByPc);
	// Straight code near the step bound: the budget test at the bound, else interpreter steps
	// up to it.
	boundTest = x86EmitPtr;
	x86Cmp(at(&stepsMark), -InterpBlockSteps);
	x86JumpTo(X86CondCode::LE, sliceTest);
	x86JumpTo(X86CondCode::Always, stepEntry);

	x86AlignCode(16, true);
	// Four saved registers and 12 bytes keep ESP 16-byte aligned at the calls.
	enterGeneratedCode = x86EmitPtr;
	x86Push(edi);
	x86Push(esi);
	x86Push(ebx);
	x86Push(ebp);
	x86Sub(esp, 12);
	x86Xor(ebp, ebp);
	x86JumpTo(X86CondCode::Always, dispatchByPc);
	leaveGeneratedCode = x86EmitPtr;
	toLeave.SetTarget();
	halted.SetTarget();
	x86Add(esp, 12);
	x86Pop(ebp);
	x86Pop(ebx);
	x86Pop(esi);
	x86Pop(edi);
	x86Ret();
}

static void generateDispatchers()
{
	recWriteDispatcherPage(dispatcherPage, emitDispatchers);
	recIopBlocks.defaultTarget = reinterpret_cast<uintptr_t>(recIopCompileEntry);
	recIopBlocks.missFallsThrough = true;
}

static bool cacheIsolated() { return (iopRegs.cop0[IopCop0::Status] & IopStatusIsolateCache) != 0; }

// Interpreter steps from the pc: code outside RAM and ROM while it stays there, any code while
// the cache is isolated, or a block that would cross the step bound up to that bound. 1 when an interpreter block ended (a taken branch
// or the bound): the budget test follows; -1 in front of a BREAK that halts (iopHaltAtBreak).
static int runInterpreter()
{
	if (!pcCompilable(iopRegs.pc) && !cacheIsolated() && !badPcReported)
	{
		badPcReported = true;
		if (DiagConsoleEnabled)
			DiagConsole.PrintWarning("IOP recompiler: pc 0x%08X is outside RAM and ROM or misaligned; the "
									 "interpreter runs it",
				iopRegs.pc);
	}
	iopBlockEnded = false;
	do
	{
		iopInterpStep();
		--stepsMark;
	} while (!iopBlockEnded && stepsMark > -InterpBlockSteps &&
		(stepsMark < -StepsCompilable || !pcCompilable(iopRegs.pc) || cacheIsolated()));
	if (iopHaltedAtBreak)
		return -1;
	return iopBlockEnded || stepsMark <= -InterpBlockSteps;
}

// --- Provider ---

static void lutFill(uint32_t addr, uint32_t count)
{
	for (uint32_t i = 0; i < count; ++i, addr += 4)
	{
		if (uintptr_t* slot = recIopLutSlot(addr))
			*slot = reinterpret_cast<uintptr_t>(recIopCompileEntry);
	}
}

static void recIopReserve()
{
	recReserveCodeCache(codeReserve, recIopCacheMb, {L"R3000A Recompiler Cache", 0x200000, "IOPrec", 0x34000000, 4});
}

static void mapPage(uintptr_t* slice, uint32_t segment, uint32_t page, uint32_t slicePage)
{
	const uint32_t p = segment + page;
	pageSlots[p] = slice + slicePage * PageSlots;
	// The key folds the segments and the RAM mirrors, so that a write through any alias finds
	// every block compiled for that word.
	const uint32_t mirror = slice == lutMemory ? (page - slicePage) : 0;
	lutPages.Set(p << 16, pageSlots[p], (page - mirror) << 16);
}

void recIopReset()
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("iR3000A Recompiler reset.");
	if (!lutMemory)
	{
		lutMemory = new (std::nothrow) uintptr_t[AllSlots];
		if (!lutMemory)
			throw Exception::OutOfMemory(L"R3000A BASEBLOCK lookup tables");
	}
	generateDispatchers();
	lastWaitLoopPc = ~0u;
	if (codeReserve)
		codeReserve->Reset();
	uintptr_t* const ram = lutMemory;
	uintptr_t* const rom = ram + RamSlots;
	uintptr_t* const rom1 = rom + RomSlots;
	uintptr_t* const unmapped = rom1 + Rom1Slots;
	std::fill(lutMemory, unmapped, reinterpret_cast<uintptr_t>(recIopCompileEntry));
	std::fill(unmapped, unmapped + PageSlots, reinterpret_cast<uintptr_t>(stepEntry));
	for (uint32_t p = 0; p < 0x10000; ++p)
	{
		pageSlots[p] = nullptr;
		lutPages.Set(p << 16, unmapped, p << 16);
	}
	for (uint32_t segment : {0x0000u, 0x8000u, 0xA000u})
	{
		for (uint32_t i = 0; i < 0x80; ++i)
			mapPage(ram, segment, i, i & 31);
		for (uint32_t i = 0x1FC0; i < 0x2000; ++i)
			mapPage(rom, segment, i, i - 0x1FC0);
		for (uint32_t i = 0x1E00; i < 0x1E04; ++i)
			mapPage(rom1, segment, i, i - 0x1E00);
	}
	recIopBlocks.Reset();
	recIopMaxCompiledAddr = 0;
	badPcReported = false;
	compiledRamBase = iopMemory;
	codePtr = codeReserve ? codeReserve->GetPtr() : nullptr;
	// The first blocks are committed here, not by the fault handler at the first write: a write
	// resumed after the handler is not always exact under instrumenting tools (valgrind).
	if (codePtr)
		codeReserve->CommitBlocks(0, codeReserve->DefaultCommitBlocks());
}

static void recIopShutdown()
{
	delete codeReserve;
	codeReserve = nullptr;
	delete[] lutMemory;
	lutMemory = nullptr;
	std::memset(pageSlots, 0, sizeof(pageSlots));
	recIopBlocks.Reset();
	codePtr = nullptr;
}

static void recIopExecute() {}

static void recIopClear(uint32_t address, uint32_t count)
{
	const uint32_t end = address + 4 * count;
	for (uint32_t a = address; a < end;)
	{
		const uintptr_t* slot = recIopLutSlot(a);
		const uint32_t a0 = recIopPhysAddr(a);
		if (a0 >= recIopMaxCompiledAddr || !slot || *slot == reinterpret_cast<uintptr_t>(recIopCompileEntry) ||
			recIopBlocks.Count() == 0)
		{
			a += 4;
			continue;
		}
		// Every block overlapping the word starts at most a block's length before it, and one that
		// starts later may end sooner (its length bound): the entries from the first of them up to
		// the end of their union go.
		uint32_t hi = a0 + 4;
		int first = -1;
		for (int j = recIopBlocks.FindIndex(a0); j >= 0 && recIopBlocks[j].key + 4 * MaxBlockInsns > a0; --j)
		{
			if (recIopBlocks[j].Contains(a0))
				first = j;
		}
		if (first >= 0)
		{
			const uint32_t lo = recIopBlocks[first].key;
			int last = first;
			hi = std::max(hi, lo + 4u * recIopBlocks[first].count);
			while (last + 1 < recIopBlocks.Count() && recIopBlocks[last + 1].key < hi)
			{
				++last;
				hi = std::max(hi, recIopBlocks[last].key + 4u * recIopBlocks[last].count);
			}
			recIopBlocks.Remove(first, last);
			lutFill(lo, (hi - lo) / 4);
			lastWaitLoopPc = ~0u;
			// Words of the union that a block starting before it still covers stay marked.
			for (int j = first - 1; j >= 0 && recIopBlocks[j].key + 4 * MaxBlockInsns > lo; --j)
			{
				const uint32_t kept = std::min(hi, recIopBlocks[j].key + 4u * recIopBlocks[j].count);
				for (uint32_t w = lo; w < kept; w += 4)
				{
					if (uintptr_t* slot = recIopLutSlot(w))
						*slot = reinterpret_cast<uintptr_t>(compileEntryMidBlock);
				}
			}
			codeDropped = 1;
		}
		a += std::max<uint32_t>(4, hi - a0);
	}
}

// iopWaitLoopAt, remembered for the pc while its block stays compiled and covers the whole loop (a
// wait loop's block is compiled for it, so that writes over its words reach Clear).
static uint32_t waitLoopAtSliceStart(uint32_t pc)
{
	const uintptr_t* slot = recIopLutSlot(pc);
	if (pc == lastWaitLoopPc && *slot == lastWaitLoopCode)
		return lastWaitLoopSteps;
	const uint32_t steps = iopWaitLoopAt(pc);
	if (steps == 0)
		return 0;
	if (*slot == reinterpret_cast<uintptr_t>(recIopCompileEntry) ||
		*slot == reinterpret_cast<uintptr_t>(compileEntryMidBlock))
		recIopCompileBlock(pc);
	const uint32_t phys = recIopPhysAddr(pc);
	const int block = recIopBlocks.FindIndex(phys);
	if (block >= 0 && recIopBlocks[block].key == phys && recIopBlocks[block].count >= steps)
	{
		lastWaitLoopPc = pc;
		lastWaitLoopCode = *slot;
		lastWaitLoopSteps = steps;
	}
	return steps;
}

// A wait loop at the pc (iopWaitLoopAt) that takes its branch back runs here as long as the pc
// stays on one, as the interpreter runs it: a slice that it spends whole enters no generated
// code. The "WaitLoop" speed hack does not change it (the skip is as fast, and exact). True when
// the budget is used up.
static bool runWaitLoop()
{
	for (;;)
	{
		const uint32_t loopPc = iopRegs.pc;
		const uint32_t steps = pcCompilable(loopPc) && !cacheIsolated() ? waitLoopAtSliceStart(loopPc) : 0;
		if (steps == 0 || !iopWaitLoopGoesOn(loopPc, steps))
			return false;
		if (!iopRunWaitLoopPasses(steps))
			return true;
	}
}

static uint32_t recIopCacheReserveMb() { return recIopCacheMb; }
static void recIopSetCacheReserveMb(uint32_t mb) { recIopCacheMb = mb; }

static int32_t recIopExecuteCycles(int32_t eeCycles)
{
	if (!codeReserve || !codeReserve->GetPtr() || !lutMemory)
		return iopInterpExecuteCycles(eeCycles);
	if (iopMemory != compiledRamBase)
		recIopReset();
	iopCycleBudget = eeCycles;
	iopCycleCarry = 0;
	iopHaltedAtBreak = false;
	if (eeCycles <= 0)
		return eeCycles;  // as the interpreter: no budget, nothing runs
	stepsMark = 0;
	codeDropped = 0;
	knownEventDue.valid = false;
	if (runWaitLoop())
		return iopCycleBudget + iopCycleCarry;
	noteEventsWaiting();
	recRunGeneratedCode(codeExit, enterGeneratedCode);
	if (const std::exception_ptr pending = codeExit.Take())
		std::rethrow_exception(pending);
	return iopCycleBudget + iopCycleCarry;
}
}  // namespace recIop

using namespace recIop;

uintptr_t* recIopLutSlot(uint32_t addr)
{
	uintptr_t* base = pageSlots[addr >> 16];
	return base ? base + ((addr & 0xFFFF) >> 2) : nullptr;
}

uint32_t recIopPhysAddr(uint32_t addr)
{
	return lutPages.Key(addr);
}

bool recIopWaitLoopPass()
{
	const int32_t budgetCycles = static_cast<int32_t>((int64_t(iopCycleBudget) + 7) >> 3);
	const int32_t toEvent = iopCycleDiff(iopNextEventCycle, iopRegs.cycle);
	const int32_t skip = std::max(0, std::min(budgetCycles, toEvent));
	iopRegs.cycle += static_cast<uint32_t>(skip);
	iopCycleBudget -= skip * 8;
	if (iopCycleBudget <= 0)
		return false;
	iopTestEvents();
	return true;
}

const IopCpuProvider iopRecCpu = {recIopReserve, recIopReset, recIopExecute, recIopExecuteCycles, recIopClear,
	recIopShutdown, recIopCacheReserveMb, recIopSetCacheReserveMb};
