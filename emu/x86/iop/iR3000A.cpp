// The IOP recompiler's provider, code cache, lookup table, dispatcher page, block compiler and
// clearing.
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
#include "x86/iop/iR3000A.h"

#include "x86/iop/iR3000AAnalysis.h"

#include "x86/shared/RecBlockList.h"
#include "x86/shared/RecGuarded.h"
#include "x86/ee/RecRegisterCache.h"
#include "iop/IopInterpreter.h"
#include "iop/IopCounters.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "iop/IopWaitLoop.h"
#include "memory/Memory.h"
#include "System/Config.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86instructions.h"

#include "Utilities/CallConv.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MipsFields.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

uint32_t recIopCacheMb = 32;
RecBlockList recIopBlocks;
uint32_t recIopMaxCompiledAddr = 0;
uint8_t* recIopCompileEntry = nullptr;

namespace
{
constexpr uint32_t MaxBlockInsns = RecIopMaxBlockInsns;
constexpr uint32_t CacheMargin = 0x10000;
// A block stops taking instructions past this much host code; its longest instruction (a branch
// with both outcomes and their constant write-backs) stays far below the rest of the margin.
constexpr ptrdiff_t MaxBlockHostBytes = 0x6000;
// Bound of one slow path emitted behind the block (a handler call, the dropped-code test and a
// block end writing every constant), counted against MaxBlockHostBytes.
constexpr ptrdiff_t ColdPathMaxBytes = 512;
// Bound of a conditional branch's taken end emitted behind the block: its delay slot, the slot's
// own slow paths and the block end with the event test.
constexpr ptrdiff_t TakenEndMaxBytes = 3072;
constexpr uint32_t RamSlots = 0x200000 / 4;
constexpr uint32_t RomSlots = 0x400000 / 4;
constexpr uint32_t Rom1Slots = 0x40000 / 4;
constexpr uint32_t PageSlots = 0x10000 / 4;
constexpr uint32_t AllSlots = RamSlots + RomSlots + Rom1Slots + PageSlots;
constexpr int32_t InterpBlockSteps = IopInterpMaxBlockSteps;
// Steps after which no block may start: the longest block would cross the bound.
constexpr int32_t StepsCompilable = InterpBlockSteps - static_cast<int32_t>(MaxBlockInsns);

RecCodeReserve* codeReserve = nullptr;
uint8_t* codePtr = nullptr;
uintptr_t* lutMemory = nullptr;  // RAM, ROM, ROM1, then the one page of unmapped slots
uintptr_t* pageSlots[0x10000];    // slots of the page's first word, or null when unmapped
int32_t lutPageTable[0x10000];    // slot address of A = lutPageTable[A >> 16] + A
int32_t physKeyOffset[0x10000];
// Minus the instructions run since the interpreter's block last ended (generated code: plus EBP;
// a taken branch's end stores EBP): at least -StepsCompilable wherever a compiled block starts.
int32_t stepsMark;
uint8_t codeDropped;              // set by Clear when it dropped a block; tested after stores
// The last wait loop found at a slice's start: its pc, the lookup slot of its compiled block
// (which keeps the words it was compiled from: a write over them drops it) and its length.
uint32_t lastWaitLoopPc = ~0u;
uintptr_t lastWaitLoopCode;
uint32_t lastWaitLoopSteps;
// What the event and budget tests at a taken branch's end depend on changes only in host
// routines, so it is worked out after every host call from generated code and as a slice starts:
// cyclesToTest is the count of cycles (EBP's unit, from the written counter) at which the budget
// is used up or the counters or a scheduled event are due, whichever is first, kept within +-2^24
// (sooner only sends a branch through the full test), and -2^24 (at once) while an interrupt is
// asserted (ICTRL set, IREG & IMASK) or iopNextEventCycle differs from the next event cycle the
// event test would write.
int32_t cyclesToTest;
constexpr int64_t CyclesToTestRange = int64_t(1) << 24;
bool badPcReported;

std::jmp_buf exitJump;
// The exception a host call threw, kept while generated code is left (made on first use: no
// destructor of this file runs at exit).
std::exception_ptr* pendingException = nullptr;

alignas(4096) uint8_t dispatcherPage[4096];
uint8_t* dispatchByPc;
uint8_t* compileEntryMidBlock;
uint8_t* stepEntry;
uint8_t* sliceTest;
uint8_t* boundTest;
uint8_t* enterGeneratedCode;
uint8_t* leaveGeneratedCode;

void recIopClear(uint32_t address, uint32_t count);
int runInterpreter();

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

int32_t clampToDue(int64_t toDue)
{
	return static_cast<int32_t>(std::clamp(toDue, -CyclesToTestRange * 64, CyclesToTestRange * 64));
}

void noteEventsWaiting()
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
		[] {
			if (!pendingException)
				pendingException = new std::exception_ptr;
			*pendingException = std::current_exception();
		},
		[] { std::longjmp(exitJump, 1); });
}

void QN_FASTCALL compileGuarded(uint32_t pc)
{
	guarded([pc] { recIopCompileBlock(pc); });
}
void eventTestGuarded()
{
	guarded([] { iopTestEvents(); });
}
int runInterpreterGuarded()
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
uint32_t skippedLoadValue()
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

// --- Emitter operands ---

// Host register numbers of the register table.
enum : int
{
	Eax = 0, Ecx = 1, Edx = 2, Ebx = 3, Esi = 6, Edi = 7,
};

uint32_t addrOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
X86Indirect32 at(const void* p) { return X86Indirect32::FromPointer(p); }
X86Indirect8 atByte(const void* p) { return X86Indirect8::FromPointer(p); }
// [reg + disp32]
X86Indirect indexed(const X86Reg32& reg, const void* base)
{
	return X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(reg, static_cast<int32_t>(addrOf(base))));
}


// --- Dispatcher page ---

// MOV EAX,[pc]; misaligned -> the interpreter; MOV EBX,EAX; SHR EAX,16;
// MOV ECX,[EAX*4 + lutPageTable]; JMP [ECX+EBX].
X86ForwardJump32 emitLookupJump()
{
	x86MovLoad(eax, at(&iopRegs.pc));
	x86TestRegImm(al, 3);
	const X86ForwardJump32 misaligned(X86CondCode::NE);
	x86MovRegReg(ebx, eax);
	x86Shr(eax, 16);
	x86MovLoad(ecx, X86Indirect().Build(4, static_cast<int32_t>(addrOf(lutPageTable)), x86Empty32, eax));
	x86JmpIndirect(X86Indirect().Build(1, 0, ecx, ebx));
	return misaligned;
}

void generateDispatchers()
{
	HostVm::Protect(dispatcherPage, sizeof(dispatcherPage), PageAccess_ReadWrite());
	uint8_t* const saved = x86EmitPtr;
	x86EmitPtr = dispatcherPage;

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
	x86AlignCode(sizeof(dispatcherPage), true);

	x86EmitPtr = saved;
	HostVm::Protect(dispatcherPage, sizeof(dispatcherPage), PageAccess_ReadExec());
	recIopBlocks.defaultTarget = reinterpret_cast<uintptr_t>(recIopCompileEntry);
	recIopBlocks.missFallsThrough = true;
}

bool cacheIsolated() { return (iopRegs.cop0[IopCop0::Status] & IopStatusIsolateCache) != 0; }

// Interpreter steps from the pc: code outside RAM and ROM while it stays there, any code while
// the cache is isolated, or a block that would cross the step bound up to that bound. 1 when an interpreter block ended (a taken branch
// or the bound): the budget test follows; -1 in front of a BREAK that halts (iopHaltAtBreak).
int runInterpreter()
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

// --- Compile state ---

// What a conditional branch saves to compile its second outcome from the same point.
struct CompileState
{
	uint32_t known;          // bit n: GPR n holds a compile-time constant (bit 0 always)
	uint32_t flushed;        // bit n: that constant is already in IopCpuState
	uint32_t value[32];
	uint32_t pendingCycles;  // instructions whose cycles are not charged yet
	uint32_t steps;          // instructions of the block run so far (the interpreter's steps)
	uint32_t lastWord;       // the last instruction word, IopCpuState code at the block end
	RecX86Reg regs[8];       // the host register table: which GPR (HoldsLo: LO) a register holds
							 // a copy of; the memory home always holds the value too
};
constexpr int HoldsLo = 33;
CompileState cs;
uint32_t compilePc;
uint32_t blockStartPc;
bool blockEnded;
bool compilingDelaySlot;  // the delay slot of a branch or jump being compiled
bool takenDelaySlot;      // ... on the path that takes it (a SYSCALL there is in a delay slot)
bool delaySlotEnded;      // the delay slot's exception ended the block
// The block's instruction count when it is a wait loop (iopWaitLoopAt), else 0.
uint32_t waitLoopSteps;
// The block is a wait loop for the "WaitLoop" speed hack: a conditional branch, J or JAL back to
// its start, every other word a NOP (links included, as their value is the same at every pass).
bool hackWaitLoop;

// Registers that hold copies of GPRs. EBX, EDI and ESI take results (EAX when none of them is
// left) and keep their copies across host calls that change no guest register (the memory
// handlers); ECX and EDX are the address and operand scratch. ESI holding a register jump's
// target is taken by nothing else.
constexpr int CopyRegs[] = {Eax, Ebx, Edi, Esi, Ecx, Edx};
// Registers whose result may wait in the register (the table's write mode) until the register
// is taken for something else, the GPR is written again, or generated code may be left: every
// exit and host call writes them to IopCpuState first. No host call, implicit operand or
// dispatcher step changes them behind the table's back.
constexpr int DeferRegs[] = {Ebx, Edi, Esi};

uint32_t* gpr(uint32_t n) { return &iopRegs.gpr[n]; }
bool isKnown(uint32_t r) { return r == 0 || ((cs.known >> r) & 1); }
uint32_t knownValue(uint32_t r) { return r == 0 ? 0 : cs.value[r]; }
// The compile state with the register table, and back.
CompileState savedState()
{
	CompileState state = cs;
	std::memcpy(state.regs, recX86Regs, sizeof(recX86Regs));
	return state;
}
void restoreState(const CompileState& state)
{
	cs = state;
	std::memcpy(recX86Regs, state.regs, sizeof(recX86Regs));
}
// The GPR whose copy host register h holds, or -1. Copies are never dirty: releasing one emits
// nothing.
int heldGpr(int h)
{
	const RecX86Reg& e = recX86Regs[h];
	return e.inUse && e.kind == RecX86IopGpr ? e.reg : -1;
}
bool isDeferred(int h) { return h >= 0 && heldGpr(h) >= 0 && (recX86Regs[h].mode & RecModeWrite); }
// A waiting result written to its home; the register keeps the copy.
void storeDeferred(int h)
{
	if (!isDeferred(h))
		return;
	x86MovStore(at(gpr(static_cast<uint32_t>(heldGpr(h)))), X86Reg32(h));
	recX86Regs[h].mode &= ~RecModeWrite;
}
void storeAllDeferred()
{
	for (int h : DeferRegs)
		storeDeferred(h);
}
// h now holds a copy of r too; other copies stay valid. A result of r waiting in h keeps waiting;
// one of another register is written out by the release.
void holdCopy(int h, int r, bool deferred = false)
{
	deferred = deferred || (heldGpr(h) == r && isDeferred(h));
	if (heldGpr(h) == r)
		recX86Regs[h].mode &= ~RecModeWrite;
	recFreeX86reg(h);
	recX86Regs[h] = RecX86Reg{1, uint8_t(r), uint8_t(deferred ? RecModeRead | RecModeWrite : RecModeRead), 1,
		RecX86IopGpr, 0};
	recAddNeededX86reg(RecX86IopGpr, r);
}
void touch(int h) { recAddNeededX86reg(RecX86IopGpr, heldGpr(h)); }
// h is about to be overwritten: a result waiting in it is written out first.
void clobber(int h) { recFreeX86reg(h); }
// r takes a new value: its copies go, a waiting result of r is dropped unwritten.
void forgetGpr(int r)
{
	for (int h = 0; h < 8; ++h)
	{
		if (heldGpr(h) == r)
		{
			recX86Regs[h].mode &= ~RecModeWrite;
			recFreeX86reg(h);
		}
	}
}
void forgetScratch()
{
	clobber(Eax);
	clobber(Ecx);
	clobber(Edx);
}
void forgetAll()
{
	for (int h = 0; h < 8; ++h)
	{
		if (heldGpr(h) >= 0)
			recFreeX86reg(h);
	}
}
// The host register holding r's value (r not a known constant), or -1.
int holderOf(int r)
{
	for (int h : CopyRegs)
	{
		if (heldGpr(h) == r)
			return h;
	}
	return -1;
}
// A result register: one of those where results wait holding nothing, else the least recently
// used of them that holds neither keep1 nor keep2 (a result waiting in it written out); EAX, whose
// results are written at once, only when none is left.
int pickReg(int keep1 = -1, int keep2 = -1)
{
	int best = -1;
	for (int h : DeferRegs)
	{
		const int held = heldGpr(h);
		if (held < 0 && recX86Regs[h].inUse)
			continue;  // the jump target
		if (held < 0)
			return h;
		if (held != keep1 && held != keep2 && (best < 0 || recX86Regs[h].lastUse < recX86Regs[best].lastUse))
			best = h;
	}
	if (best < 0)
		best = Eax;
	storeDeferred(best);
	return best;
}
void setKnown(uint32_t r, uint32_t v)
{
	if (r == 0)
		return;
	forgetGpr(static_cast<int>(r));
	cs.known |= 1u << r;
	cs.flushed &= ~(1u << r);
	cs.value[r] = v;
}
// r's memory home now holds the value.
void setStored(uint32_t r) { cs.known &= ~(1u << r); }
int heldIn(uint32_t r) { return isKnown(r) ? -1 : holderOf(static_cast<int>(r)); }
void loadOperand(int reg, uint32_t r)
{
	if (heldGpr(reg) != static_cast<int>(r))
		storeDeferred(reg);
	if (isKnown(r))
	{
		x86MovRegImm(X86Reg32(reg), int32_t(knownValue(r)));
		clobber(reg);
		return;
	}
	const int h = holderOf(static_cast<int>(r));
	if (h != reg)
	{
		if (h >= 0)
			x86MovRegReg(X86Reg32(reg), X86Reg32(h));
		else
			x86MovLoad(X86Reg32(reg), at(gpr(r)));
	}
	holdCopy(reg, static_cast<int>(r));
}
void aluOperand(const X86Group1Op& op, int reg, uint32_t r)
{
	const int h = heldIn(r);
	if (isKnown(r))
		op(X86Reg32(reg), int32_t(knownValue(r)));
	else if (h >= 0)
	{
		op(X86Reg32(reg), X86Reg32(h));
		touch(h);
	}
	else
		op(X86Reg32(reg), at(gpr(r)));
}
// Compares r with an immediate wherever r is.
void compareOperandImm(uint32_t r, uint32_t imm)
{
	const int h = heldIn(r);
	if (h >= 0)
	{
		x86Cmp(X86Reg32(h), int32_t(imm));
		touch(h);
	}
	else
		x86Cmp(at(gpr(r)), int32_t(imm));
}
// The result waits in EBX and EDI; from the other registers it is written at once.
void storeGpr(uint32_t d, int reg)
{
	const bool deferred = std::find(std::begin(DeferRegs), std::end(DeferRegs), reg) != std::end(DeferRegs);
	if (!deferred)
		x86MovStore(at(gpr(d)), X86Reg32(reg));
	setStored(d);
	forgetGpr(static_cast<int>(d));
	holdCopy(reg, static_cast<int>(d), deferred);
}
void storeOperand(const void* m, uint32_t r)
{
	const int h = heldIn(r);
	if (isKnown(r))
		x86MovMemImm(at(m), int32_t(knownValue(r)));
	else if (h >= 0)
		x86MovStore(at(m), X86Reg32(h));
	else
	{
		const int reg = pickReg();
		loadOperand(reg, r);
		x86MovStore(at(m), X86Reg32(reg));
	}
}
// The register a result of first op second is computed in: first's own register when the result
// replaces first, the one holding d when d is neither operand (its value, written or waiting, is
// dead: nothing between here and the result can leave generated code), else a free or least
// recently used one.
int resultReg(uint32_t d, uint32_t first, uint32_t second)
{
	const int h = heldIn(first);
	if (h >= 0 && h != Ecx && h != Edx && d == first)
		return h;
	const int old = heldIn(d);
	if (old >= 0 && old != Ecx && old != Edx && d != second && d != first)
	{
		forgetGpr(static_cast<int>(d));
		return old;
	}
	return pickReg(static_cast<int>(first), static_cast<int>(second));
}
void flushConsts()
{
	for (uint32_t r = 1; r < 32 && cs.flushed != (cs.known | cs.flushed); ++r)
	{
		const uint32_t bit = 1u << r;
		if ((cs.known & bit) && !(cs.flushed & bit))
		{
			x86MovMemImm(at(gpr(r)), int32_t(cs.value[r]));
			cs.flushed |= bit;
		}
	}
}
// Cycles charged go to EBP, one counter across blocks: the IOP's counter is iopRegs.cycle + EBP,
// the budget iopCycleBudget - 8 * EBP, the steps since the interpreter's last block end
// EBP - stepsMark (inside a block every instruction is one step and one cycle; a memory handler's
// charge is taken back), the cycles to the next full test cyclesToTest - EBP. All are written (EBP back to 0) wherever
// anything else may look at them: before every host call and on every way into the dispatcher
// page, which runs with EBP at 0.
void chargeCycles(uint32_t n)
{
	x86Add(ebp, int32_t(n));
}
void flushCycles()
{
	if (!cs.pendingCycles)
		return;
	chargeCycles(cs.pendingCycles);
	cs.pendingCycles = 0;
}
// Changes the flags.
void writeCycles()
{
	x86Add(at(&iopRegs.cycle), ebp);
	x86Sub(at(&stepsMark), ebp);
	x86Sub(at(&cyclesToTest), ebp);
	x86Shl(ebp, 3);
	x86Sub(at(&iopCycleBudget), ebp);
	x86Xor(ebp, ebp);
}
// Everything a host routine may look at: cycles charged and written, constants and waiting
// results written.
void flushForCall()
{
	flushCycles();
	flushConsts();
	storeAllDeferred();
	writeCycles();
}
// A host routine that may change guest registers: no host register copy survives it.
void callHost(const void* fn)
{
	x86CallRel32(fn);
	forgetAll();
}
// A memory handler off the fast path: it sees the cycles charged, which are taken back after it,
// so the pending count stays that of the fast path. Both are plain sums, so whatever the handler
// does to the counter or the budget comes out as if they had been charged once. Memory handlers
// change no guest register, so the copies in EBX and EDI (kept by the call) stay valid. The state
// is complete for it (an exception may leave through it): pc and code as in the interpreter
// during the access (the address after the instruction, its word).
void callPreserving(const void* fn, uint32_t pc)
{
	flushConsts();
	storeAllDeferred();
	writeCycles();
	x86MovMemImm(at(&iopRegs.pc), int32_t(pc));
	x86MovMemImm(at(&iopRegs.code), int32_t(cs.lastWord));
	x86CallRel32(fn);
	forgetScratch();
}
void callHandler(const void* fn, uint32_t pc)
{
	const uint32_t n = cs.pendingCycles;
	if (n)
		chargeCycles(n);
	callPreserving(fn, pc);
	if (n)
		chargeCycles(0u - n);
}

// --- Block ends ---

// A jump to the block of target, patched when that block exists. Linked blocks need no pc: until
// the target is compiled (and again after it is dropped) the jump falls through to a stub that
// stores it and enters the compiler.
void linkJump(uint32_t target)
{
	if (!pcCompilable(target))
	{
		x86MovMemImm(at(&iopRegs.pc), int32_t(target));
		writeCycles();
		x86JumpTo(X86CondCode::Always, dispatchByPc);
		return;
	}
	const X86ForwardJump32 jump;
	recIopBlocks.LinkTo(recIopPhysAddr(target), reinterpret_cast<uintptr_t>(jump.End - 4));
	x86MovMemImm(at(&iopRegs.pc), int32_t(target));
	writeCycles();
	x86JumpTo(X86CondCode::Always, recIopCompileEntry);
}

void completeState(uint32_t pc, bool storePc)
{
	flushForCall();
	if (storePc)
		x86MovMemImm(at(&iopRegs.pc), int32_t(pc));
	x86MovMemImm(at(&iopRegs.code), int32_t(cs.lastWord));
}

// The block goes on at next without the interpreter ending a block: no event test, no budget
// test unless the step bound is reached. dynamic: pc is already stored. The code word is only
// needed where generated code is left.
void endFall(uint32_t next, bool dynamic, bool link = true)
{
	if (dynamic || !link || !pcCompilable(next))
	{
		completeState(next, !dynamic);
		x86Cmp(at(&stepsMark), -StepsCompilable);
		x86JumpTo(X86CondCode::L, boundTest);
		x86JumpTo(X86CondCode::Always, dispatchByPc);
	}
	else
	{
		// The cycles are charged less StepsCompilable for the test (EBP - StepsCompilable >
		// stepsMark: the next block could cross the bound) and the rest after it.
		flushConsts();
		storeAllDeferred();
		chargeCycles(cs.pendingCycles - StepsCompilable);
		cs.pendingCycles = 0;
		x86Cmp(ebp, at(&stepsMark));
		const X86ForwardJump32 bound(X86CondCode::G);
		chargeCycles(StepsCompilable);
		linkJump(next);
		bound.SetTarget();
		chargeCycles(StepsCompilable);
		writeCycles();
		x86MovMemImm(at(&iopRegs.pc), int32_t(next));
		x86MovMemImm(at(&iopRegs.code), int32_t(cs.lastWord));
		x86JumpTo(X86CondCode::Always, boundTest);
	}
	blockEnded = true;
}

// The end of a taken branch or jump: the IOP event test, the budget test, then the target (or
// wherever the event test sent the pc). The common case (budget left, the event test with
// nothing to do) runs straight to the target; the rest goes through the full event test.
void endTaken(uint32_t target, bool dynamic)
{
	const bool waitLoop = !dynamic && waitLoopSteps != 0 && target == blockStartPc;
	// The hack's form serves only the loops that the exact skip below leaves out (those writing a
	// link register): with the default settings a wait loop keeps the interpreter's time.
	if (!dynamic && hackWaitLoop && !waitLoop && target == blockStartPc && g_emuConfig.Speedhacks.WaitLoop)
	{
		// A wait loop's own cycles are not charged; the pass skips ahead instead.
		cs.pendingCycles = 0;
		completeState(target, true);
		callHost(reinterpret_cast<const void*>(waitLoopGuarded));
		x86TestRegReg(eax, eax);
		x86JumpTo(X86CondCode::E, leaveGeneratedCode);
		x86MovMemImm(at(&stepsMark), 0);
		x86Cmp(at(&iopRegs.pc), int32_t(target));
		x86JumpTo(X86CondCode::NE, dispatchByPc);
		linkJump(target);
		blockEnded = true;
		return;
	}
	flushConsts();
	storeAllDeferred();
	flushCycles();
	// The IOP event test's work and the budget test, in place: the budget used up or the counters
	// due, an event pending or an interrupt asserted (all in cyclesToTest), or a plugin request
	// lead to the full test; without any, the event test would change nothing.
	x86Cmp(ebp, at(&cyclesToTest));
	const X86ForwardJump32 spent(X86CondCode::GE);
	x86Cmp(at(const_cast<const uint32_t*>(iopPluginRequestWord())), 0);
	const X86ForwardJump32 busy(X86CondCode::NE);
	if (waitLoop)
	{
		// A wait loop changes nothing but the time: the passes that would take this path too
		// (EBP + n * steps < cyclesToTest) are charged at once, EBP = cyclesToTest - 1 less the
		// remainder of (cyclesToTest - 1 - EBP) / steps.
		x86MovLoad(eax, at(&cyclesToTest));
		x86Sub(eax, ebp);
		x86Sub(eax, 1);
		x86Xor(edx, edx);
		x86MovRegImm(ecx, int32_t(waitLoopSteps));
		x86Div(ecx);
		x86MovLoad(ebp, at(&cyclesToTest));
		x86Sub(ebp, 1);
		x86Sub(ebp, edx);
	}
	x86MovStore(at(&stepsMark), ebp);
	if (dynamic)
	{
		writeCycles();
		x86JumpTo(X86CondCode::Always, dispatchByPc);
	}
	else
		linkJump(target);

	spent.SetTarget();
	busy.SetTarget();
	writeCycles();
	if (!dynamic)
		x86MovMemImm(at(&iopRegs.pc), int32_t(target));
	x86MovMemImm(at(&iopRegs.code), int32_t(cs.lastWord));
	if (waitLoop)
	{
		x86MovRegImm(ecx, int32_t(target));
		x86MovRegImm(edx, int32_t(waitLoopSteps));
		callHost(reinterpret_cast<const void*>(waitLoopTestGuarded));
	}
	else
		callHost(reinterpret_cast<const void*>(eventTestGuarded));
	x86Cmp(at(&iopCycleBudget), 0);
	x86JumpTo(X86CondCode::LE, leaveGeneratedCode);
	x86MovMemImm(at(&stepsMark), 0);
	if (dynamic)
		x86JumpTo(X86CondCode::Always, dispatchByPc);
	else
	{
		x86Cmp(at(&iopRegs.pc), int32_t(target));
		x86JumpTo(X86CondCode::NE, dispatchByPc);
		linkJump(target);
	}
	blockEnded = true;
}

// The block's end at next behind a jump that skips it; the compile state after the jump is the
// one before the end.
void endFallSkippedBy(const X86ForwardJump32& over, uint32_t next)
{
	const CompileState saved = savedState();
	endFall(next, false, false);
	restoreState(saved);
	blockEnded = false;
	over.SetTarget();
}
// After a host call that may have dropped compiled code: leave for the dispatcher, which
// compiles the words afresh, unless nothing was dropped. Delay slots need no test: only their
// block's end follows them.
void leaveIfCodeDropped(uint32_t next)
{
	if (compilingDelaySlot)
		return;
	x86Cmp(atByte(&codeDropped), 0);
	const X86ForwardJump32 over(X86CondCode::E);
	x86MovMemImm(atByte(&codeDropped), 0);
	endFallSkippedBy(over, next);
}

// Slow paths of the block's loads and stores and the taken ends of its conditional branches,
// emitted behind the block's end so that the common path runs straight through: each starts with
// the compile state at its branch and ends with a jump back (or leaves the block). Paths emitted
// there may defer paths of their own.
struct ColdPath
{
	std::vector<X86ForwardJump32> sites;
	uint8_t* back;
	CompileState state;
	bool inDelaySlot;
	bool aligned;  // starts on a 16-byte boundary (a branch's taken end)
	std::function<void(uint8_t* back)> emit;
};
std::vector<ColdPath> coldPaths;
ptrdiff_t coldPathBytes;  // bound of the host code of the paths deferred so far

void deferColdPath(std::vector<X86ForwardJump32> sites, std::function<void(uint8_t* back)> emit,
	ptrdiff_t maxBytes = ColdPathMaxBytes, bool aligned = false)
{
	coldPaths.push_back({std::move(sites), x86EmitPtr, savedState(), compilingDelaySlot, aligned, std::move(emit)});
	coldPathBytes += maxBytes;
}

void emitColdPaths()
{
	const CompileState saved = savedState();
	const bool savedEnded = blockEnded, savedSlot = compilingDelaySlot;
	const uint32_t savedPc = compilePc;
	for (size_t i = 0; i < coldPaths.size(); ++i)
	{
		const ColdPath path = std::move(coldPaths[i]);
		if (path.aligned)
			x86AlignCode(16);
		for (const X86ForwardJump32& site : path.sites)
			site.SetTarget();
		restoreState(path.state);
		compilingDelaySlot = path.inDelaySlot;
		path.emit(path.back);
	}
	coldPaths.clear();
	restoreState(saved);
	blockEnded = savedEnded;
	compilingDelaySlot = savedSlot;
	compilePc = savedPc;
}

// The cold path's end after a store that may have dropped compiled code: back when nothing was
// dropped (and always in a delay slot), else out to the dispatcher at next.
void backUnlessCodeDropped(uint32_t next, uint8_t* back)
{
	if (!compilingDelaySlot)
	{
		x86Cmp(atByte(&codeDropped), 0);
		x86JumpTo(X86CondCode::E, back);
		x86MovMemImm(atByte(&codeDropped), 0);
		endFall(next, false, false);
	}
	else
		x86JumpTo(X86CondCode::Always, back);
}

// The instruction through the interpreter's routine (state complete, pc after it).
void callInterpreter(uint32_t w, uint32_t addr)
{
	flushForCall();
	x86MovMemImm(at(&iopRegs.code), int32_t(w));
	x86MovMemImm(at(&iopRegs.pc), int32_t(addr + 4));
	x86MovRegImm(ecx, int32_t(addrOf(reinterpret_cast<const void*>(iopInterpOpFor(w)))));
	callHost(reinterpret_cast<const void*>(interpGuarded));
}

// A branch whose delay slot the compiler does not take (a branch itself, or across a mapping
// edge), and J through an import stub: the interpreter's routine runs it, delay slot included.
void endThroughInterpreter(uint32_t w, uint32_t addr)
{
	x86MovMemImm(atByte(&iopBlockEnded), 0);
	callInterpreter(w, addr);
	x86Cmp(atByte(&iopBlockEnded), 0);
	x86JumpTo(X86CondCode::NE, sliceTest);
	x86Cmp(at(&stepsMark), -StepsCompilable);
	x86JumpTo(X86CondCode::L, boundTest);
	x86JumpTo(X86CondCode::Always, dispatchByPc);
	blockEnded = true;
}

// --- Instructions ---

uint32_t immSigned(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }

bool isConditionalBranch(uint32_t w)
{
	const uint32_t op = mipsOp(w);
	if (op == 1)
	{
		const uint32_t rt = mipsRt(w);
		return rt == 0 || rt == 1 || rt == 16 || rt == 17;
	}
	return op >= 4 && op <= 7;
}
bool isJump(uint32_t w)
{
	const uint32_t op = mipsOp(w);
	return op == 2 || op == 3 || (op == 0 && ((w & 63) == 8 || (w & 63) == 9));
}
bool endsBlock(uint32_t w) { return isJump(w) || isConditionalBranch(w); }

// The interpreter's division: a zero divisor gives HI = rs and LO = -1 (1 for a negative rs;
// DIVU: 0xFFFFFFFF); 0x80000000 / -1 gives LO = 0x80000000, HI = 0.
void divide(bool isSigned, uint32_t n, uint32_t d, uint32_t& hi, uint32_t& lo)
{
	if (d == 0)
	{
		hi = n;
		lo = isSigned && static_cast<int32_t>(n) < 0 ? 1u : 0xFFFFFFFFu;
	}
	else if (!isSigned)
	{
		lo = n / d;
		hi = n % d;
	}
	else if (n == 0x80000000u && d == 0xFFFFFFFFu)
	{
		lo = n;
		hi = 0;
	}
	else
	{
		lo = static_cast<uint32_t>(static_cast<int32_t>(n) / static_cast<int32_t>(d));
		hi = static_cast<uint32_t>(static_cast<int32_t>(n) % static_cast<int32_t>(d));
	}
}

// Value of a SPECIAL ALU or shift instruction from its operands.
uint32_t evalSpecial(uint32_t funct, uint32_t s, uint32_t t, uint32_t sa)
{
	switch (funct)
	{
		case 0x00: return t << sa;
		case 0x02: return t >> sa;
		case 0x03: return static_cast<uint32_t>(static_cast<int32_t>(t) >> sa);
		case 0x04: return t << (s & 31);
		case 0x06: return t >> (s & 31);
		case 0x07: return static_cast<uint32_t>(static_cast<int32_t>(t) >> (s & 31));
		case 0x20: case 0x21: return s + t;
		case 0x22: case 0x23: return s - t;
		case 0x24: return s & t;
		case 0x25: return s | t;
		case 0x26: return s ^ t;
		case 0x27: return ~(s | t);
		case 0x2A: return static_cast<int32_t>(s) < static_cast<int32_t>(t) ? 1 : 0;
		default: return s < t ? 1 : 0;  // SLTU
	}
}

void compileInstruction();

void compileThreeRegister(uint32_t w)
{
	const uint32_t funct = w & 63, rs = mipsRs(w), rt = mipsRt(w), rd = mipsRd(w);
	if (rd == 0)
		return;
	if (isKnown(rs) && isKnown(rt))
	{
		setKnown(rd, evalSpecial(funct, knownValue(rs), knownValue(rt), 0));
		return;
	}
	// An operand already in a result register (or a known one second) is taken where the order
	// does not matter; SLT and SLTU then compare the other way round.
	const auto inResultReg = [](uint32_t r) {
		const int h = heldIn(r);
		return h >= 0 && h != Ecx && h != Edx;
	};
	const bool swap = funct != 0x22 && funct != 0x23 &&
		((inResultReg(rt) && !inResultReg(rs)) || (isKnown(rs) && !isKnown(rt)));
	const uint32_t first = swap ? rt : rs, second = swap ? rs : rt;
	if (funct == 0x2A || funct == 0x2B)  // SLT, SLTU
	{
		int a = heldIn(first);
		if (a < 0)
		{
			a = pickReg(static_cast<int>(second));
			loadOperand(a, first);
		}
		aluOperand(x86Cmp, a, second);
		clobber(Ecx);
		x86SetccReg(funct == 0x2A ? (swap ? X86CondCode::G : X86CondCode::L) : (swap ? X86CondCode::A : X86CondCode::B), cl);
		x86Movzx(ecx, cl);
		storeGpr(rd, Ecx);
		return;
	}
	static const X86Group1Op* const ops[8] = {&x86Add, &x86Add, &x86Sub, &x86Sub, &x86And, &x86Or, &x86Xor, &x86Or};
	const int reg = resultReg(rd, first, second);
	loadOperand(reg, first);
	aluOperand(*ops[funct - 0x20], reg, second);
	if (funct == 0x27)
		x86Not(X86Reg32(reg));
	storeGpr(rd, reg);
}

void compileShift(uint32_t w)
{
	const uint32_t funct = w & 63, rs = mipsRs(w), rt = mipsRt(w), rd = mipsRd(w);
	if (rd == 0)
		return;
	const bool variable = funct >= 4;
	if (isKnown(rt) && (!variable || isKnown(rs)))
	{
		setKnown(rd, evalSpecial(funct, knownValue(rs), knownValue(rt), mipsSa(w)));
		return;
	}
	const X86Group2Op& kind = (funct & 3) == 0 ? x86Shl : (funct & 3) == 2 ? x86Shr : x86Sar;
	const int reg = resultReg(rd, rt, variable ? rs : rt);
	loadOperand(reg, rt);
	if (!variable || isKnown(rs))
	{
		const uint32_t n = variable ? knownValue(rs) & 31 : mipsSa(w);
		if (n)
			kind(X86Reg32(reg), uint8_t(n));
	}
	else
	{
		loadOperand(Ecx, rs);
		kind.ByCl(X86Reg32(reg));  // the host masks the count to 5 bits, as the guest does
	}
	storeGpr(rd, reg);
}

void compileMultiply(uint32_t w)
{
	const bool isSigned = (w & 63) == 0x18;
	const uint32_t rs = mipsRs(w), rt = mipsRt(w);
	forgetGpr(HoldsLo);
	if (isKnown(rs) && isKnown(rt))
	{
		const uint64_t p = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(knownValue(rs))) *
											  static_cast<int32_t>(knownValue(rt)))
									: static_cast<uint64_t>(knownValue(rs)) * knownValue(rt);
		x86MovMemImm(at(&iopRegs.lo), int32_t(static_cast<uint32_t>(p)));
		x86MovMemImm(at(&iopRegs.hi), int32_t(static_cast<uint32_t>(p >> 32)));
		return;
	}
	// The product is the same either way round: the known or already loaded operand goes to EAX.
	const X86Group3Op& multiply = isSigned ? x86Imul : x86Mul;
	const bool swap = isKnown(rt) || (heldIn(rt) == Eax);
	const uint32_t a = swap ? rt : rs, b = swap ? rs : rt;
	loadOperand(Eax, a);
	const int h = heldIn(b);
	if (isKnown(b))
	{
		loadOperand(Ecx, b);
		multiply(ecx);
	}
	else if (h >= 0)
		multiply(X86Reg32(h));
	else
		multiply(at(gpr(b)));
	x86MovStore(at(&iopRegs.lo), eax);
	x86MovStore(at(&iopRegs.hi), edx);
	clobber(Edx);
	holdCopy(Eax, HoldsLo);
}

void compileDivide(uint32_t w)
{
	const bool isSigned = (w & 63) == 0x1A;
	const uint32_t rs = mipsRs(w), rt = mipsRt(w);
	forgetGpr(HoldsLo);
	if (isKnown(rs) && isKnown(rt))
	{
		uint32_t hi, lo;
		divide(isSigned, knownValue(rs), knownValue(rt), hi, lo);
		x86MovMemImm(at(&iopRegs.lo), int32_t(lo));
		x86MovMemImm(at(&iopRegs.hi), int32_t(hi));
		return;
	}
	loadOperand(Eax, rs);
	loadOperand(Ecx, rt);
	x86TestRegReg(ecx, ecx);
	const X86ForwardJump8 byZero(X86CondCode::E);
	std::vector<X86ForwardJump8> toStore;
	std::vector<X86ForwardJump8> overflow;
	if (isSigned)
	{
		// 0x80000000 / -1 would fault on the host.
		x86Cmp(ecx, -1);
		const X86ForwardJump8 ordinary(X86CondCode::NE);
		x86Cmp(eax, int32_t(0x80000000u));
		overflow.emplace_back(X86CondCode::E);
		ordinary.SetTarget();
		x86Cdq();
		x86Idiv(ecx);
	}
	else
	{
		x86Xor(edx, edx);
		x86Div(ecx);
	}
	toStore.emplace_back();
	// Divisor 0: HI = rs; LO = -1, or 1 for a negative signed rs.
	byZero.SetTarget();
	x86MovRegReg(edx, eax);
	if (isSigned)
	{
		x86Sar(eax, 31);
		x86Add(eax, eax);
		x86Inc(eax);
		x86Neg(eax);
	}
	else
		x86MovRegImm(eax, -1);
	for (const X86ForwardJump8& dividendOverflow : overflow)
	{
		toStore.emplace_back();
		// LO keeps the dividend, HI = 0.
		dividendOverflow.SetTarget();
		x86Xor(edx, edx);
	}
	for (const X86ForwardJump8& jump : toStore)
		jump.SetTarget();
	x86MovStore(at(&iopRegs.lo), eax);
	x86MovStore(at(&iopRegs.hi), edx);
	clobber(Edx);
	holdCopy(Eax, HoldsLo);  // ECX still holds rt on every path
}

// Main RAM: the first 8 MB of the physical space (four mirrors of the 2 MB), naturally aligned;
// the interpreter's page tables map it the same way.
bool isRamAccess(uint32_t a, uint32_t size) { return !(a & (0x1F800000u | (size - 1))); }
// Host address of IOP RAM, a displacement of the inline accesses (compiled code is dropped when
// it changes).
uint8_t* compiledRamBase;

// The address test of an access of size bytes through ECX compiled in place. Code in kuseg takes
// the first 2 MB of kuseg, aligned, straight to RAM (ECX is the offset as it stands); other
// addresses go to the returned jump, whose cold path continues with backToAlias. Code in kseg0
// and kseg1 tests for any RAM alias and masks ECX in line.
bool kusegFast() { return blockStartPc < 0x80000000u; }
X86ForwardJump32 ramTest(uint32_t size)
{
	x86TestRegImm(ecx, int32_t((kusegFast() ? 0xFFE00000u : 0x1F800000u) | (size - 1)));
	const X86ForwardJump32 other(X86CondCode::NE);
	if (!kusegFast())
		x86And(ecx, 0x1FFFFF);
	return other;
}
// At the start of the cold path of ramTest's jump: the other RAM aliases masked and back to
// access; an address outside RAM or misaligned goes on to the code that follows.
void backToAlias(uint32_t size, uint8_t* access)
{
	if (!kusegFast())
		return;
	x86TestRegImm(ecx, int32_t(0x1F800000u | (size - 1)));
	const X86ForwardJump32 handler(X86CondCode::NE);
	x86And(ecx, 0x1FFFFF);
	x86JumpTo(X86CondCode::Always, access);
	handler.SetTarget();
}

// ECX = the effective address rs + simm.
void loadAddress(uint32_t w)
{
	const uint32_t rs = mipsRs(w), imm = immSigned(w);
	if (isKnown(rs))
	{
		x86MovRegImm(ecx, int32_t(knownValue(rs) + imm));
		clobber(Ecx);
	}
	else
	{
		loadOperand(Ecx, rs);
		if (imm)
		{
			x86Add(ecx, int32_t(imm));
			clobber(Ecx);
		}
	}
}

// LB, LBU, LH, LHU, LW: main RAM read in place, every other address through the handlers. A load
// into r0 still reads (a hardware register's side effects happen).
void compileLoad(uint32_t w)
{
	const uint32_t op = mipsOp(w), rs = mipsRs(w), rt = mipsRt(w);
	const uint32_t size = op == 0x23 ? 4 : (op & 1) ? 2 : 1;
	const bool isSigned = op == 0x20 || op == 0x21;
	const void* handler = size == 4 ? reinterpret_cast<const void*>(load32)
		: size == 2 ? (isSigned ? reinterpret_cast<const void*>(load16s) : reinterpret_cast<const void*>(load16u))
					: (isSigned ? reinterpret_cast<const void*>(load8s) : reinterpret_cast<const void*>(load8u));
	const int reg = pickReg(static_cast<int>(rs));
	auto emitRead = [&](const X86Indirect& mem) {
		const X86Reg32 dst(reg);
		if (size == 4)
			x86MovLoad(dst, mem);
		else if (size == 2)
			x86MovExtendLoad16(isSigned, dst, mem);
		else
			x86MovExtendLoad8(isSigned, dst, mem);
	};
	auto handlerResult = [&] {
		if (reg != Eax)
			x86MovRegReg(X86Reg32(reg), eax);
	};
	if (isKnown(rs))
	{
		const uint32_t a = knownValue(rs) + immSigned(w);
		if (isRamAccess(a, size))
		{
			emitRead(at(compiledRamBase + (a & 0x1FFFFF)));
		}
		else
		{
			x86MovRegImm(ecx, int32_t(a));
			callHandler(handler, compilePc);
			handlerResult();
		}
	}
	else
	{
		loadAddress(w);
		std::vector<X86ForwardJump32> slow;
		slow.push_back(ramTest(size));
		uint8_t* const access = x86EmitPtr;
		emitRead(indexed(ecx, compiledRamBase));
		deferColdPath(std::move(slow), [handler, reg, size, access, next = compilePc](uint8_t* back) {
			backToAlias(size, access);
			callHandler(handler, next);
			if (reg != Eax)
				x86MovRegReg(X86Reg32(reg), eax);
			x86JumpTo(X86CondCode::Always, back);
		});
		forgetScratch();
	}
	clobber(reg);
	if (rt != 0)
		storeGpr(rt, reg);
}

// SB, SH, SW: main RAM written in place (generated code never runs with the cache isolated),
// dropping the compiled code of the word when it has some; every other address through the
// handlers.
void compileStore(uint32_t w, uint32_t addr)
{
	const uint32_t op = mipsOp(w), rt = mipsRt(w);
	const uint32_t size = op == 0x2B ? 4 : op == 0x29 ? 2 : 1;
	const void* handler = size == 4 ? reinterpret_cast<const void*>(store32)
		: size == 2 ? reinterpret_cast<const void*>(store16) : reinterpret_cast<const void*>(store8);
	const uint32_t rs = mipsRs(w), next = addr + 4;
	// The value is stored from the register that holds it (a byte from one with a low byte), a
	// known one as an immediate; the handlers take it in EDX.
	const bool valueKnown = isKnown(rt);
	const uint32_t value = valueKnown ? knownValue(rt) : 0;
	int source = heldIn(rt);
	if (!valueKnown && (source < 0 || source == Ecx || (size == 1 && (source == Edi || source == Esi))))
	{
		loadOperand(Edx, rt);
		source = Edx;
	}
	const auto valueToEdx = [valueKnown, value, source] {
		if (valueKnown)
			x86MovRegImm(edx, int32_t(value));
		else if (source != Edx)
			x86MovRegReg(edx, X86Reg32(source));
	};
	// A known address is tested at compile time: outside RAM it always takes the handler, in RAM
	// its word and slot are absolute operands (ECX is loaded only on the cold paths).
	const bool knownAddress = isKnown(rs);
	const uint32_t known = knownValue(rs) + immSigned(w);
	if (knownAddress && !isRamAccess(known, size))
	{
		valueToEdx();
		x86MovRegImm(ecx, int32_t(known));
		callHandler(handler, next);
		leaveIfCodeDropped(next);
		return;
	}
	if (!knownAddress)
		loadAddress(w);
	std::vector<X86ForwardJump32> slow;
	if (!knownAddress)
		slow.push_back(ramTest(size));
	uint8_t* const access = x86EmitPtr;
	const uint32_t offset = known & 0x1FFFFF;
	const X86Indirect ram = knownAddress ? X86Indirect(at(compiledRamBase + offset)) : indexed(ecx, compiledRamBase);
	if (valueKnown && size == 4)
		x86MovMemImm(X86Indirect32::FromIndirect(ram), int32_t(value));
	else if (valueKnown && size == 2)
		x86MovMemImm(X86Indirect16::FromIndirect(ram), int32_t(value));
	else if (valueKnown)
		x86MovMemImm(X86Indirect8::FromIndirect(ram), int32_t(value));
	else if (size == 4)
		x86MovStore(ram, X86Reg32(source));
	else if (size == 2)
		x86MovStore(ram, X86Reg16(source));
	else
		x86MovStore(ram, X86Reg8(source));
	if (size != 4 && !knownAddress)
		x86And(ecx, ~3);
	// Words without compiled code (their slot holds the compile entry) need no clearing.
	const X86Indirect32 slot(knownAddress ? X86Indirect(at(reinterpret_cast<uint8_t*>(lutMemory) + (offset & ~3u)))
										  : indexed(ecx, lutMemory));
	x86Cmp(slot, static_cast<int32_t>(addrOf(recIopCompileEntry)));
	std::vector<X86ForwardJump32> hasCode;
	hasCode.emplace_back(X86CondCode::NE);
	deferColdPath(std::move(hasCode), [knownAddress, offset, next](uint8_t* back) {
		if (knownAddress)
			x86MovRegImm(ecx, int32_t(offset & ~3u));
		callPreserving(reinterpret_cast<const void*>(clearWordGuarded), next);
		backUnlessCodeDropped(next, back);
	});
	deferColdPath(std::move(slow), [handler, knownAddress, known, next, valueToEdx, size, access](uint8_t* back) {
		if (!knownAddress)
			backToAlias(size, access);
		valueToEdx();
		if (knownAddress)
			x86MovRegImm(ecx, int32_t(known));
		callHandler(handler, next);
		backUnlessCodeDropped(next, back);
	});
	forgetScratch();
}

// LWL, LWR, SWL, SWR through the interpreter's routines.
void compileUnaligned(uint32_t w, uint32_t addr)
{
	callInterpreter(w, addr);
	const uint32_t op = mipsOp(w);
	if (op == 0x22 || op == 0x26)
		setStored(mipsRt(w));
	else
		leaveIfCodeDropped(addr + 4);
}

void compileCop0(uint32_t w, uint32_t addr)
{
	const uint32_t rs = mipsRs(w), rt = mipsRt(w), rd = mipsRd(w);
	uint32_t* const reg = &iopRegs.cop0[rd];
	uint32_t* const status = &iopRegs.cop0[IopCop0::Status];
	switch (rs)
	{
		case 0: case 2:  // MFC0, CFC0
			if (rt != 0)
			{
				const int h = pickReg();
				x86MovLoad(X86Reg32(h), at(reg));
				storeGpr(rt, h);
			}
			break;
		case 4: case 6:  // MTC0, CTC0: Status isolating the cache leaves for the dispatcher
			storeOperand(reg, rt);
			if (rd == IopCop0::Status)
			{
				x86TestMemImm(at(status), int32_t(IopStatusIsolateCache));
				endFallSkippedBy(X86ForwardJump32(X86CondCode::E), addr + 4);
			}
			break;
		case 16:  // RFE: the Status KU/IE stack popped
			clobber(Eax);
			clobber(Ecx);
			x86MovLoad(eax, at(status));
			x86MovRegReg(ecx, eax);
			x86And(eax, int32_t(~0xFu));
			x86Shr(ecx, uint8_t(2));
			x86And(ecx, int32_t(0xF));
			x86Or(eax, ecx);
			x86MovStore(at(status), eax);
			break;
		default:
			callInterpreter(w, addr);
			break;
	}
}

// SYSCALL and BREAK: the exception entered at the instruction's address; the code goes on at the
// vector without ending the interpreter's block, except in a taken branch's delay slot, where
// the branch's end follows (its event and budget tests) with the pc at the vector.
void compileException(uint32_t w, uint32_t addr)
{
	if ((w & 63) == 0x0D && iopHaltAtBreak && !compilingDelaySlot)
	{
		// The test driver's stop: generated code is left in front of the BREAK, not charged.
		cs.pendingCycles -= 1;
		completeState(addr, true);
		x86MovMemImm(atByte(&iopHaltedAtBreak), 1);
		x86JumpTo(X86CondCode::Always, leaveGeneratedCode);
		blockEnded = true;
		return;
	}
	flushForCall();
	x86MovMemImm(at(&iopRegs.pc), int32_t(addr));
	x86MovMemImm(at(&iopRegs.code), int32_t(w));
	x86MovRegImm(ecx, int32_t((w & 63) == 0x0C ? IopExceptionSyscall : IopExceptionBreak));
	x86MovRegImm(edx, int32_t(takenDelaySlot ? 1 : 0));
	callHost(reinterpret_cast<const void*>(raiseGuarded));
	if (takenDelaySlot)
	{
		endTaken(0, true);
		delaySlotEnded = true;
	}
	else
		endFall(0, true);
}

void compileDelaySlot(bool taken)
{
	compilingDelaySlot = true;
	takenDelaySlot = taken;
	delaySlotEnded = false;
	compileInstruction();
	recClearNeededX86regs();
	compilingDelaySlot = false;
	takenDelaySlot = false;
}
// The delay slot of a branch not taken, and the block goes on after it: to the interpreter the
// slot is straight code, so it is compiled as such (a store that drops code leaves at the word
// after it).
void compileFallDelaySlot()
{
	compileInstruction();
	recClearNeededX86regs();
}

bool writesStatus(uint32_t w)
{
	const uint32_t rs = mipsRs(w);
	return mipsOp(w) == 0x10 && (rs == 4 || rs == 6) && mipsRd(w) == IopCop0::Status;
}

// The delay slot at addr + 4 is compiled with its branch unless it is a branch or jump itself, a
// Status write (which may isolate the cache: the block's end links without the dispatcher) or
// lies across a mapping edge (another page kind or RAM mirror).
bool delaySlotCompilable(uint32_t addr)
{
	const uint32_t slot = addr + 4;
	if (!pcCompilable(slot) || recIopPhysAddr(slot) != recIopPhysAddr(addr) + 4)
		return false;
	const uint32_t w = iopMemLoad32(slot);
	return !endsBlock(w) && !writesStatus(w);
}

// The outcome of a conditional branch whose operands are known.
bool branchTaken(uint32_t w)
{
	const int32_t s = static_cast<int32_t>(knownValue(mipsRs(w)));
	switch (mipsOp(w))
	{
		case 4: return knownValue(mipsRs(w)) == knownValue(mipsRt(w));
		case 5: return knownValue(mipsRs(w)) != knownValue(mipsRt(w));
		case 6: return s <= 0;
		case 7: return s > 0;
		default: return (mipsRt(w) & 1) ? s >= 0 : s < 0;  // REGIMM: BGEZ(AL) / BLTZ(AL)
	}
}

// Conditional branches: decided at compile time when the operands are known (or BEQ/BNE compare a
// register with itself); else both outcomes compiled from the same state, each with its own copy
// of the delay slot. The linking forms write GPR 31 whether or not they branch.
void compileBranch(uint32_t w, uint32_t addr)
{
	if (!delaySlotCompilable(addr))
	{
		endThroughInterpreter(w, addr);
		return;
	}
	const uint32_t op = mipsOp(w), rs = mipsRs(w), rt = mipsRt(w);
	const uint32_t fall = addr + 8, target = addr + 4 + (immSigned(w) << 2);
	const bool link = op == 1 && (rt & 16);
	const bool twoRegs = op == 4 || op == 5;
	if ((isKnown(rs) && (!twoRegs || isKnown(rt))) || (twoRegs && rs == rt))
	{
		const bool taken = twoRegs && rs == rt ? op == 4 : branchTaken(w);
		if (link)
			setKnown(31, fall);
		if (!taken)
		{
			compileFallDelaySlot();
			return;
		}
		compileDelaySlot(true);
		if (!delaySlotEnded)
			endTaken(target, false);
		return;
	}
	X86CondCode cc;
	if (twoRegs)
	{
		if (isKnown(rs))
			compareOperandImm(rt, knownValue(rs));
		else if (isKnown(rt))
			compareOperandImm(rs, knownValue(rt));
		else
		{
			int a = heldIn(rs);
			const int b = heldIn(rt);
			uint32_t other = rt;
			if (a < 0 && b >= 0)
			{
				a = b;
				other = rs;
			}
			else if (a < 0)
			{
				a = pickReg(static_cast<int>(rt));
				loadOperand(a, rs);
			}
			aluOperand(x86Cmp, a, other);
		}
		cc = op == 4 ? X86CondCode::E : X86CondCode::NE;
	}
	else
	{
		const int h = heldIn(rs);
		if (h >= 0)
			x86TestRegReg(X86Reg32(h), X86Reg32(h));
		else
			x86Cmp(at(gpr(rs)), 0);
		cc = op == 6 ? X86CondCode::LE : op == 7 ? X86CondCode::G : (rt & 1) ? X86CondCode::GE : X86CondCode::L;
	}
	if (link)
	{
		x86MovMemImm(at(gpr(31)), int32_t(fall));  // leaves the flags alone
		setKnown(31, fall);
		cs.flushed |= 1u << 31;
	}
	// The taken outcome is emitted behind the block; the block goes on with the other.
	std::vector<X86ForwardJump32> toTaken;
	toTaken.emplace_back(cc);
	deferColdPath(std::move(toTaken), [delaySlotPc = compilePc, target](uint8_t*) {
		compilePc = delaySlotPc;
		compileDelaySlot(true);
		if (!delaySlotEnded)
			endTaken(target, false);
	}, TakenEndMaxBytes, true);
	compileFallDelaySlot();
}

// J and JAL; J whose delay slot is an import stub's marker goes through the interpreter, which
// calls the import's handler.
void compileJump(uint32_t w, uint32_t addr)
{
	const uint32_t target = mipsJumpTarget(w, addr + 4);
	if (!delaySlotCompilable(addr) || (mipsOp(w) == 2 && (iopMemLoad32(addr + 4) >> 16) == 0x2400))
	{
		endThroughInterpreter(w, addr);
		return;
	}
	if (mipsOp(w) == 3)
		setKnown(31, addr + 8);
	compileDelaySlot(true);
	if (!delaySlotEnded)
		endTaken(target, false);
}

// JR and JALR: the target read before the link is written (JALR rd = rs jumps to the old value)
// and kept in ESI across the delay slot, unless it is known.
void compileJumpRegister(uint32_t w, uint32_t addr)
{
	if (!delaySlotCompilable(addr))
	{
		endThroughInterpreter(w, addr);
		return;
	}
	const uint32_t rs = mipsRs(w), rd = mipsRd(w);
	const bool knownTarget = isKnown(rs);
	const uint32_t target = knownValue(rs);
	if (!knownTarget)
	{
		loadOperand(Esi, rs);
		recAllocX86reg(Esi, RecX86JumpTarget, 0, RecModeRead);
	}
	if ((w & 63) == 9 && rd != 0)
		setKnown(rd, addr + 8);
	compileDelaySlot(true);
	if (delaySlotEnded)
		return;
	if (knownTarget)
		endTaken(target, false);
	else
	{
		x86MovStore(at(&iopRegs.pc), esi);
		endTaken(0, true);
	}
}

void compileSpecial(uint32_t w, uint32_t addr)
{
	const uint32_t funct = w & 63, rs = mipsRs(w), rd = mipsRd(w);
	switch (funct)
	{
		case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
			compileShift(w);
			break;
		case 0x08: case 0x09:
			compileJumpRegister(w, addr);
			break;
		case 0x0C: case 0x0D:
			compileException(w, addr);
			break;
		case 0x10: case 0x12:  // MFHI, MFLO
			if (rd != 0)
			{
				// LO still in EAX goes to a register where the result may wait.
				const int lo = funct == 0x12 ? holderOf(HoldsLo) : -1;
				const int h = pickReg(HoldsLo);
				if (lo >= 0)
					x86MovRegReg(X86Reg32(h), X86Reg32(lo));
				else
					x86MovLoad(X86Reg32(h), at(funct == 0x10 ? &iopRegs.hi : &iopRegs.lo));
				storeGpr(rd, h);
			}
			break;
		case 0x11: case 0x13:  // MTHI, MTLO
			storeOperand(funct == 0x11 ? &iopRegs.hi : &iopRegs.lo, rs);
			if (funct == 0x13)
				forgetGpr(HoldsLo);
			break;
		case 0x18: case 0x19:
			compileMultiply(w);
			break;
		case 0x1A: case 0x1B:
			compileDivide(w);
			break;
		case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A: case 0x2B:
			compileThreeRegister(w);
			break;
		default:
			callInterpreter(w, addr);
			break;
	}
}

// ADDI, ADDIU (no overflow trap), SLTI, SLTIU, ANDI, ORI, XORI.
void compileImmediate(uint32_t w)
{
	const uint32_t op = mipsOp(w), rs = mipsRs(w), rt = mipsRt(w);
	if (rt == 0)
		return;
	const uint32_t imm = op >= 0x0C ? (w & 0xFFFF) : immSigned(w);
	if (isKnown(rs))
	{
		const uint32_t v = knownValue(rs);
		uint32_t r;
		switch (op)
		{
			case 0x08: case 0x09: r = v + imm; break;
			case 0x0A: r = static_cast<int32_t>(v) < static_cast<int32_t>(imm) ? 1 : 0; break;
			case 0x0B: r = v < imm ? 1 : 0; break;
			case 0x0C: r = v & imm; break;
			case 0x0D: r = v | imm; break;
			default: r = v ^ imm; break;
		}
		setKnown(rt, r);
		return;
	}
	if (op == 0x0A || op == 0x0B)
	{
		int a = heldIn(rs);
		if (a < 0 || a == Ecx)
		{
			a = pickReg();
			loadOperand(a, rs);
		}
		clobber(Ecx);
		x86Xor(ecx, ecx);
		x86Cmp(X86Reg32(a), int32_t(imm));
		x86SetccReg(op == 0x0A ? X86CondCode::L : X86CondCode::B, cl);
		storeGpr(rt, Ecx);
		return;
	}
	static const X86Group1Op* const ops[7] = {&x86Add, &x86Add, nullptr, nullptr, &x86And, &x86Or, &x86Xor};
	const int reg = resultReg(rt, rs, rs);
	loadOperand(reg, rs);
	if (imm)
		(*ops[op - 0x08])(X86Reg32(reg), int32_t(imm));
	else if (op == 0x0C)
		x86Xor(X86Reg32(reg), X86Reg32(reg));
	storeGpr(rt, reg);
}

void compileInstruction()
{
	const uint32_t addr = compilePc;
	const uint32_t w = iopMemLoad32(addr);
	compilePc += 4;
	cs.pendingCycles += 1;
	cs.steps += 1;
	cs.lastWord = w;
	const uint32_t op = mipsOp(w);
	switch (op)
	{
		case 0x00: compileSpecial(w, addr); break;
		case 0x01:
			if (isConditionalBranch(w))
				compileBranch(w, addr);
			else
				callInterpreter(w, addr);
			break;
		case 0x02: case 0x03: compileJump(w, addr); break;
		case 0x04: case 0x05: case 0x06: case 0x07: compileBranch(w, addr); break;
		case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: compileImmediate(w); break;
		case 0x0F: setKnown(mipsRt(w), (w & 0xFFFF) << 16); break;  // LUI
		case 0x10: compileCop0(w, addr); break;
		case 0x20: case 0x21: case 0x23: case 0x24: case 0x25: compileLoad(w); break;
		case 0x22: case 0x26: case 0x2A: case 0x2E: compileUnaligned(w, addr); break;
		case 0x28: case 0x29: case 0x2B: compileStore(w, addr); break;
		default: callInterpreter(w, addr); break;  // COP2 and the undefined words: the interpreter's report
	}
}

// --- Provider ---

void lutFill(uint32_t addr, uint32_t count)
{
	for (uint32_t i = 0; i < count; ++i, addr += 4)
	{
		if (uintptr_t* slot = recIopLutSlot(addr))
			*slot = reinterpret_cast<uintptr_t>(recIopCompileEntry);
	}
}

void recIopReserve()
{
	if (!codeReserve)
		codeReserve = new RecCodeReserve(L"R3000A Recompiler Cache", 0x200000);
	codeReserve->SetProfilerName("IOPrec");
	while (!codeReserve->GetPtr())
	{
		if (codeReserve->Reserve(size_t(recIopCacheMb) << 20, 0x34000000))
			break;
		if (recIopCacheMb < 4)
			break;
		recIopCacheMb /= 2;
	}
	codeReserve->ThrowIfUnmapped();
}

void mapPage(uintptr_t* slice, uint32_t segment, uint32_t page, uint32_t slicePage)
{
	const uint32_t p = segment + page;
	pageSlots[p] = slice + slicePage * PageSlots;
	lutPageTable[p] = static_cast<int32_t>(addrOf(pageSlots[p]) - (p << 16));
	// The key folds the segments and the RAM mirrors, so that a write through any alias finds
	// every block compiled for that word.
	const uint32_t mirror = slice == lutMemory ? (page - slicePage) : 0;
	physKeyOffset[p] = -static_cast<int32_t>((segment + mirror) << 16);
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
		lutPageTable[p] = static_cast<int32_t>(addrOf(unmapped) - (p << 16));
		physKeyOffset[p] = 0;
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

void recIopShutdown()
{
	delete codeReserve;
	codeReserve = nullptr;
	delete[] lutMemory;
	lutMemory = nullptr;
	std::memset(pageSlots, 0, sizeof(pageSlots));
	recIopBlocks.Reset();
	codePtr = nullptr;
}

void recIopExecute() {}

void recIopClear(uint32_t address, uint32_t count)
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
uint32_t waitLoopAtSliceStart(uint32_t pc)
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
bool runWaitLoop()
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

uint32_t recIopCacheReserveMb() { return recIopCacheMb; }
void recIopSetCacheReserveMb(uint32_t mb) { recIopCacheMb = mb; }

int32_t recIopExecuteCycles(int32_t eeCycles)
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
	if (setjmp(exitJump) == 0)
		reinterpret_cast<void (*)()>(enterGeneratedCode)();
	if (pendingException && *pendingException)
	{
		const std::exception_ptr pending = *pendingException;
		*pendingException = nullptr;
		std::rethrow_exception(pending);
	}
	return iopCycleBudget + iopCycleCarry;
}
}

uintptr_t* recIopLutSlot(uint32_t addr)
{
	uintptr_t* base = pageSlots[addr >> 16];
	return base ? base + ((addr & 0xFFFF) >> 2) : nullptr;
}

uint32_t recIopPhysAddr(uint32_t addr)
{
	return addr + static_cast<uint32_t>(physKeyOffset[addr >> 16]);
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

const uint8_t* recIopCompileBlock(uint32_t start)
{
	if (!codeReserve || !codeReserve->GetPtr() || !lutMemory || !pcCompilable(start))
		return nullptr;
	if (codePtr + CacheMargin >= codeReserve->GetPtr() + size_t(codeReserve->GetReservedPages()) * HostPageSize)
		recIopReset();
	uintptr_t* const slot = recIopLutSlot(start);
	const uint32_t phys = recIopPhysAddr(start);
	uint8_t* const blockStart = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(codePtr) + 15) & ~uintptr_t(15));
	const uintptr_t host = reinterpret_cast<uintptr_t>(blockStart);

	// An entry with this key gets the new code and its waiting jumps follow it.
	const int found = recIopBlocks.FindIndex(phys);
	if (found >= 0 && recIopBlocks[found].key == phys)
	{
		recIopBlocks[found].hostCode = host;
		recIopBlocks[found].count = 0;
		const auto range = recIopBlocks.links.equal_range(phys);
		for (auto it = range.first; it != range.second; ++it)
			recPatchJumpSite(it->second, host);
	}
	else
		recIopBlocks.AddAndLink(phys, host);
	*slot = host;

	// The block's extent: up to its first jump, a conditional branch that is always taken (BEQ of a
	// register with itself, BGEZ of r0), a compiled block, a mapping edge or the length bound; past
	// other conditional branches it goes on behind their delay slot. A backward branch into the
	// block ends it at the branch target, so that the loop body gets a block of its own.
	uint32_t end = start;
	uint32_t scanTarget = ~0u;  // the first branch's or jump's target (none for JR, JALR)
	bool first = true;
	for (uint32_t n = 0; n < MaxBlockInsns - 1; ++n)
	{
		const uint32_t a = start + 4 * n;
		if (n > 0)
		{
			const uintptr_t* s = recIopLutSlot(a);
			if (!s || recIopPhysAddr(a) != phys + 4 * n ||
				(*s != reinterpret_cast<uintptr_t>(recIopCompileEntry) && *s != reinterpret_cast<uintptr_t>(compileEntryMidBlock)))
				break;
		}
		const uint32_t w = iopMemLoad32(a);
		end = a + 4;
		if (isJump(w))
		{
			if (first && (mipsOp(w) == 2 || mipsOp(w) == 3))
				scanTarget = mipsJumpTarget(w, a + 4);
			end = a + 8;
			break;
		}
		if (isConditionalBranch(w))
		{
			const uint32_t target = a + 4 + (immSigned(w) << 2);
			if (first)
				scanTarget = target;
			// Not at a delay slot: the block ends behind a whole branch.
			if (target > start && target < a && !endsBlock(iopMemLoad32(target - 4)))
			{
				end = target;
				break;
			}
			end = a + 8;
			const bool alwaysTaken = (mipsOp(w) == 4 && mipsRs(w) == mipsRt(w)) ||
				(mipsOp(w) == 1 && mipsRs(w) == 0 && (mipsRt(w) & 1));
			if (alwaysTaken || (first && target == start))
				break;
			first = false;
			++n;  // the delay slot
		}
	}
	hackWaitLoop = scanTarget == start;
	for (uint32_t a = start; hackWaitLoop && a != end; a += 4)
	{
		if (a != end - 8 && iopMemLoad32(a) != 0)
			hackWaitLoop = false;
	}
	waitLoopSteps = iopWaitLoopAt(start);
	if (start + 4 * waitLoopSteps != end)
		waitLoopSteps = 0;
	recIopAnalyzeBlock(start, end, iopMemLoad32);

	x86EmitPtr = blockStart;
	cs = CompileState();
	recResetRegisterTables();
	cs.known = 1;
	cs.flushed = 1;
	compilePc = start;
	blockStartPc = start;
	blockEnded = false;
	compilingDelaySlot = false;
	takenDelaySlot = false;
	coldPaths.clear();
	coldPathBytes = 0;
	while (!blockEnded && compilePc != end && x86EmitPtr - blockStart + coldPathBytes < MaxBlockHostBytes)
	{
		compileInstruction();
		recClearNeededX86regs();
	}
	if (!blockEnded)
		endFall(compilePc, false);
	emitColdPaths();

	const uint32_t count = (compilePc - start) / 4;
	for (uint32_t a = start + 4; a != compilePc; a += 4)
	{
		uintptr_t* s = recIopLutSlot(a);
		if (s && *s == reinterpret_cast<uintptr_t>(recIopCompileEntry))
			*s = reinterpret_cast<uintptr_t>(compileEntryMidBlock);
	}
	if (pageSlots[start >> 16] < lutMemory + RamSlots)
		recIopMaxCompiledAddr = std::max(recIopMaxCompiledAddr, phys + 4 * count);
	codePtr = x86EmitPtr;
	const int index = recIopBlocks.FindIndex(phys);
	recIopBlocks[index].count = static_cast<uint16_t>(count);
	recIopBlocks[index].hostSize = static_cast<uint16_t>(codePtr - blockStart);
	return blockStart;
}

const IopCpuProvider iopRecCpu = {recIopReserve, recIopReset, recIopExecute, recIopExecuteCycles, recIopClear,
	recIopShutdown, recIopCacheReserveMb, recIopSetCacheReserveMb};
