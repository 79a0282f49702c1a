// The IOP recompiler's block compiler: the compile state and its host register table, cycle
// charging, block ends, the slow paths emitted behind a block and the dispatch of an instruction
// word to its compiler.
//
// Design: a block is compiled in one pass over its words. Constants and register copies are
// tracked at compile time (cs); every host call and block end first writes what it may look at
// (flushForCall, completeState). Slow paths and the taken ends of conditional branches are
// deferred with the compile state at their branch and emitted behind the block (emitColdPaths),
// so the common path runs straight through and the block's host size stays bounded.
#include "x86/iop/iR3000AInternal.h"

#include "x86/shared/RecBlockList.h"
#include "x86/shared/RecColdPaths.h"
#include "x86/shared/RecDispatch.h"
#include "iop/IopWaitLoop.h"
#include "System/Base/Config.h"

#include "emitter/RecCodeReserve.h"

#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

namespace recIop
{
CompileState cs;
uint32_t compilePc;
uint32_t blockStartPc;
bool blockEnded;
bool compilingDelaySlot;
bool takenDelaySlot;
bool delaySlotEnded;
// The block's instruction count when it is a wait loop (iopWaitLoopAt), else 0.
static uint32_t waitLoopSteps;
// The block is a wait loop for the "WaitLoop" speed hack: a conditional branch, J or JAL back to
// its start, every other word a NOP (links included, as their value is the same at every pass).
static bool hackWaitLoop;
static RecColdPathList<ColdPath> coldPaths;
static ptrdiff_t coldPathBytes;  // bound of the host code of the paths deferred so far

uint32_t* gpr(uint32_t n) { return &iopRegs.gpr[n]; }
bool isKnown(uint32_t r) { return r == 0 || ((cs.known >> r) & 1); }
uint32_t knownValue(uint32_t r) { return r == 0 ? 0 : cs.value[r]; }
// The compile state with the register table, and back.
static CompileState savedState()
{
	CompileState state = cs;
	std::memcpy(state.regs, recX86Regs, sizeof(recX86Regs));
	return state;
}
static void restoreState(const CompileState& state)
{
	cs = state;
	std::memcpy(recX86Regs, state.regs, sizeof(recX86Regs));
}
// The GPR whose copy host register h holds, or -1. Copies are never dirty: releasing one emits
// nothing.
static int heldGpr(int h)
{
	const RecX86Reg& e = recX86Regs[h];
	return e.inUse && e.kind == RecX86IopGpr ? e.reg : -1;
}
static bool isDeferred(int h) { return h >= 0 && heldGpr(h) >= 0 && (recX86Regs[h].mode & RecModeWrite); }
// A waiting result written to its home; the register keeps the copy.
static void storeDeferred(int h)
{
	if (!isDeferred(h))
		return;
	x86MovStore(at(gpr(static_cast<uint32_t>(heldGpr(h)))), X86Reg32(h));
	recX86Regs[h].mode &= ~RecModeWrite;
}
static void storeAllDeferred()
{
	for (int h : DeferRegs)
		storeDeferred(h);
}
// h now holds a copy of r too; other copies stay valid. A result of r waiting in h keeps waiting;
// one of another register is written out by the release.
void holdCopy(int h, int r, bool deferred)
{
	deferred = deferred || (heldGpr(h) == r && isDeferred(h));
	if (heldGpr(h) == r)
		recX86Regs[h].mode &= ~RecModeWrite;
	recFreeX86reg(h);
	recX86Regs[h] = RecX86Reg{1, uint8_t(r), uint8_t(deferred ? RecModeRead | RecModeWrite : RecModeRead), 1,
		RecX86IopGpr, 0};
	recAddNeededX86reg(RecX86IopGpr, r);
}
static void touch(int h) { recAddNeededX86reg(RecX86IopGpr, heldGpr(h)); }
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
static void forgetAll()
{
	for (int h = 0; h < 8; ++h)
	{
		if (heldGpr(h) >= 0)
			recFreeX86reg(h);
	}
}
// The host register holding r's value (r not a known constant), or -1.
static int holderOf(int r)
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
int pickReg(int keep1, int keep2)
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
static void flushConsts()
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
static void chargeCycles(uint32_t n)
{
	x86Add(ebp, int32_t(n));
}
static void flushCycles()
{
	if (!cs.pendingCycles)
		return;
	chargeCycles(cs.pendingCycles);
	cs.pendingCycles = 0;
}
// Changes the flags.
static void writeCycles()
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
void endFall(uint32_t next, bool dynamic, bool link)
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

void deferColdPath(std::vector<X86ForwardJump32> sites, std::function<void(uint8_t* back)> emit,
	ptrdiff_t maxBytes, bool aligned)
{
	coldPaths.Defer({std::move(sites), x86EmitPtr, savedState(), compilingDelaySlot, aligned, std::move(emit)});
	coldPathBytes += maxBytes;
}

static void emitColdPaths()
{
	const CompileState saved = savedState();
	const bool savedEnded = blockEnded, savedSlot = compilingDelaySlot;
	const uint32_t savedPc = compilePc;
	coldPaths.EmitAll([](const ColdPath& path) {
		if (path.aligned)
			x86AlignCode(16);
		for (const X86ForwardJump32& site : path.sites)
			site.SetTarget();
		restoreState(path.state);
		compilingDelaySlot = path.inDelaySlot;
		path.emit(path.back);
	});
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

static bool isConditionalBranch(uint32_t w)
{
	const uint32_t op = mipsOp(w);
	if (op == 1)
	{
		const uint32_t rt = mipsRt(w);
		return rt == 0 || rt == 1 || rt == 16 || rt == 17;
	}
	return op >= 4 && op <= 7;
}
static bool isJump(uint32_t w)
{
	const uint32_t op = mipsOp(w);
	return op == 2 || op == 3 || (op == 0 && ((w & 63) == 8 || (w & 63) == 9));
}
bool endsBlock(uint32_t w) { return isJump(w) || isConditionalBranch(w); }

static void compileSpecial(uint32_t w, uint32_t addr)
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
}  // namespace recIop

using namespace recIop;

const uint8_t* recIopCompileBlock(uint32_t start)
{
	if (!codeReserve || !codeReserve->GetPtr() || !lutMemory || !pcCompilable(start))
		return nullptr;
	if (codePtr + CacheMargin >= codeReserve->GetPtr() + size_t(codeReserve->GetReservedPages()) * HostPageSize)
		recIopReset();
	uintptr_t* const slot = recIopLutSlot(start);
	const uint32_t phys = recIopPhysAddr(start);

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

	// Entries start a 16-byte fetch block; a block whose first branch goes back to its start (a
	// loop) starts a 64-byte line, so its speed does not hang on where the code before it ended.
	x86EmitPtr = codePtr;
	x86AlignCode(scanTarget == start ? 64 : 16);
	uint8_t* const blockStart = x86EmitPtr;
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

	cs = CompileState();
	recResetRegisterTables();
	cs.known = 1;
	cs.flushed = 1;
	compilePc = start;
	blockStartPc = start;
	blockEnded = false;
	compilingDelaySlot = false;
	takenDelaySlot = false;
	coldPaths.Drop();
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
	recMarkMidBlockSlots(start, compilePc, recIopLutSlot, recIopCompileEntry, compileEntryMidBlock);
	if (pageSlots[start >> 16] < lutMemory + RamSlots)
		recIopMaxCompiledAddr = std::max(recIopMaxCompiledAddr, phys + 4 * count);
	codePtr = x86EmitPtr;
	const int index = recIopBlocks.FindIndex(phys);
	recIopBlocks[index].count = static_cast<uint16_t>(count);
	recIopBlocks[index].hostSize = static_cast<uint16_t>(codePtr - blockStart);
	return blockStart;
}
