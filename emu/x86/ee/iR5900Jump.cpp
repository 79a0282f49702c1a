// Block ends with cycle accounting and the event test, and the recompilers of J, JAL, JR, JALR,
// SYSCALL and BREAK.
//
// Cycles are charged as the interpreter charges them: instruction costs in eighths of a cycle
// go to eeInterpBlockCycles, which a taken branch or jump folds into the cycle counter (whole
// cycles; the remainder stays) before its event test. Every other way out of a block (falling
// through, a branch not taken, an exception, ERET) only adds the block's eighths. The event test
// runs where the interpreter runs it: after a taken branch, and for a BEQ, BNE or branch-likely
// not taken; it runs whole once the cycle reaches eeRecTestCycle, which has the interpreter's
// due cycles, and is otherwise left out (what the interpreter's short test does there, Count's
// advance, is caught up where Count is read).
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/shared/RecBlockList.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "System/Base/Config.h"

#include "emitter/x86instructions.h"
#include "Utilities/MipsFields.h"

namespace
{
X86Indirect32 pcMem()
{
	return X86Indirect32::FromPointer(&cpuRegs.pc);
}

X86Indirect32 cycleMem()
{
	return X86Indirect32::FromPointer(&cpuRegs.cycle);
}

X86Indirect32 eighthsMem()
{
	return X86Indirect32::FromPointer(&eeInterpBlockCycles);
}

X86Indirect32 testCycleMem()
{
	return X86Indirect32::FromPointer(&eeRecTestCycle);
}

// Moves the jump target kept in ESI (or in its spill slot) into the pc.
void storeJumpTarget()
{
	RecX86Reg& e = recX86Regs[6];
	if (e.inUse && e.kind == RecX86JumpTarget)
	{
		x86MovStore(pcMem(), esi);
		e.mode &= ~RecModeWrite;
		e.inUse = 0;
	}
	else
	{
		x86MovLoad(eax, X86Indirect::FromPointer(&recJumpTargetSlot));
		x86MovStore(pcMem(), eax);
	}
}

// The fold of a taken branch: eeInterpBlockCycles plus the block's eighths, whole cycles into
// the cycle counter, the rest kept. Leaves EAX = the new cycle.
void emitFold(uint32_t eighths)
{
	x86MovLoad(eax, eighthsMem());
	if (eighths)
		x86Add(eax, int32_t(eighths));
	x86MovRegReg(ecx, eax);
	x86Shr(eax, 3);
	x86And(ecx, 7);
	x86Add(eax, cycleMem());
	x86MovStore(eighthsMem(), ecx);
	x86MovStore(cycleMem(), eax);
}

// Jcc rel32 to the block at target, linked through the block list; a site whose block is not
// compiled falls through.
void emitLinkedJump(X86CondCode cc, uint32_t target)
{
	recEeBlocks.LinkTo(recBlockKey(target), uintptr_t(x86JumpRel32(cc, 0)));
}

// After the fold or at a test point, with EAX = the cycle: on to target (a known pc, or the one
// in cpuRegs for 0xFFFFFFFF) while the interpreter's test is not due, else through the test.
void emitTestAndJump(uint32_t target)
{
	x86Cmp(eax, testCycleMem());
	if (target == 0xFFFFFFFF)
		x86JumpTo(X86CondCode::S, recDispatchByPc);
	else
	{
		// The next block needs no pc: it is stored on the way to the event test only.
		emitLinkedJump(X86CondCode::S, target);
		x86MovMemImm(pcMem(), int32_t(target));
	}
	x86JumpTo(X86CondCode::Always, recDispatchAfterEventTest);
}

// The branches whose interpreter routine runs the event test when not taken: BEQ, BNE and the
// likely forms of the general-register branches.
bool testsWhenNotTaken(uint32_t w)
{
	const uint32_t op = mipsOp(w);
	if (op == 1)
		return (mipsRt(w) & 0x0E) == 2;  // BLTZL, BGEZL, BLTZALL, BGEZALL
	return op == 4 || op == 5 || (op >= 20 && op <= 23);
}

// Makes every cached value home: the state a dispatcher needs.
void flushForExit()
{
	for (int r = 0; r < 3; r++)
		recFreeX86reg(r);
	recFreeAllXMMregs();
	recFreeAllMMXregs();
	recStoreAllConstGprs();
	recFlushCallerSaved(0);
}
}

uint32_t recEeBlockEighths()
{
	const uint32_t c = recBlockCycles;
	if (c <= 40 || g_emuConfig.Speedhacks.EECycleRate == 0)
		return c;
	const bool mid = c > 80 && c <= 168;
	const uint32_t f = g_emuConfig.Speedhacks.EECycleRate == 1 ? (mid ? 7 : 5) : (mid ? 9 : 7);
	return (c * f) / 4;
}

void recEmitCarryCycles(uint32_t eighths)
{
	if (eighths)
		x86Add(eighthsMem(), int32_t(eighths));
}

void recEeBlockEndJump(uint32_t target)
{
	recEmitStackFrameCheck();
	const uint32_t eighths = recEeBlockEighths();
	emitFold(eighths);
	if (g_emuConfig.Speedhacks.WaitLoop && recIdleLoop && target == recBranchTarget && eighths != 0)
	{
		// The clock skips whole passes of the loop, to the end of the pass whose fold reaches the
		// cycle the next test acts at (Count reaching Compare included), where running each pass
		// would be too: k = ceil((8 * (test - cycle) - carried) / eighths) more passes.
		x86MovLoad(ecx, testCycleMem());
		x86Sub(ecx, eax);
		X86ForwardJump8 due(X86CondCode::LE);
		// A gap past 2^28 cycles (never planned) skips less, to an early test, without overflow.
		x86Cmp(ecx, 0x0FFFFFFF);
		X86ForwardJump8 near(X86CondCode::BE);
		x86MovRegImm(ecx, 0x0FFFFFFF);
		near.SetTarget();
		x86Shl(ecx, 3);
		x86Sub(ecx, eighthsMem());
		x86Add(ecx, int32_t(eighths - 1));
		x86MovRegReg(eax, ecx);
		x86Xor(edx, edx);
		x86MovRegImm(ecx, int32_t(eighths));
		x86Div(ecx);
		x86Mul(ecx);
		x86Add(eax, eighthsMem());
		x86MovRegReg(ecx, eax);
		x86Shr(eax, 3);
		x86And(ecx, 7);
		x86Add(cycleMem(), eax);
		x86MovStore(eighthsMem(), ecx);
		due.SetTarget();
		x86MovMemImm(pcMem(), int32_t(target));
		x86JumpTo(X86CondCode::Always, recDispatchAfterEventTest);
		return;
	}
	emitTestAndJump(target);
}

void recEeBlockEndCarry(uint32_t target)
{
	recEmitStackFrameCheck();
	recEmitCarryCycles(recEeBlockEighths());
	if (eeRecStopArmed)
	{
		// A test driver's budget: straight-line code folds no cycles and reaches no test point, so
		// its block ends leave through the event test once the cycles carried reach the end.
		x86MovLoad(eax, eighthsMem());
		x86Shr(eax, 3);
		x86Add(eax, cycleMem());
		x86Cmp(eax, X86Indirect::FromPointer(&eeRecStopCycle));
		X86ForwardJump8 inBudget(X86CondCode::S);
		if (target != 0xFFFFFFFF)
			x86MovMemImm(pcMem(), int32_t(target));
		x86JumpTo(X86CondCode::Always, recDispatchAfterEventTest);
		inBudget.SetTarget();
	}
	if (target == 0xFFFFFFFF)
	{
		x86JumpTo(X86CondCode::Always, recDispatchByPc);
		return;
	}
	emitLinkedJump(X86CondCode::Always, target);
	x86MovMemImm(pcMem(), int32_t(target));
	x86JumpTo(X86CondCode::Always, recDispatchByPc);
}

void recEeBlockEndImm(uint32_t pc)
{
	recBranchState = 1;
	flushForExit();
	recEeBlockEndJump(pc);
}

void recEeBlockEndNotTaken(bool likely, uint32_t branchWord)
{
	const bool tests = testsWhenNotTaken(branchWord);
	uintptr_t dueSite = 0;
	const uint32_t slotPc = recCompilePc, testEighths = recEeBlockEighths();
	if (tests && !likely)
	{
		// The test runs before the slot, with the pc on it: an interrupt taken there returns to
		// the slot. The path to the event test lies after the block's end.
		flushForExit();
		x86MovLoad(eax, cycleMem());
		x86Cmp(eax, testCycleMem());
		dueSite = recEmitJccToStub(X86CondCode::NS);
	}
	const uint32_t next = recCompileNotTakenSlot(likely);
	recBranchState = 1;
	flushForExit();
	if (tests && likely)
	{
		recEmitStackFrameCheck();
		recEmitCarryCycles(recEeBlockEighths());
		x86MovLoad(eax, cycleMem());
		emitTestAndJump(next);
	}
	else
		recEeBlockEndCarry(next);
	if (dueSite)
	{
		recPatchJumpSite(dueSite, uintptr_t(x86EmitPtr));
		x86MovMemImm(pcMem(), int32_t(slotPc));
		recEmitCarryCycles(testEighths);
		x86JumpTo(X86CondCode::Always, recDispatchAfterEventTest);
	}
}

void recEeBlockEndReg(uint32_t r)
{
	recBranchState = 1;
	if (r != 0xFFFFFFFF)
	{
		recAllocX86reg(6, RecX86JumpTarget, 0, RecModeWrite);
		recLoadGprLow(esi, int(r));
		recCompileDelaySlot(RecTargetInRegister);
		storeJumpTarget();
	}
	recFlushCallerSaved(RecFlushBlockEnd);
	recEeBlockEndJump(0xFFFFFFFF);
}

// An exception taken folds and tests as the interpreter's exception entry does (in a taken
// branch's slot its branch routine does the same), so a loop of exceptions goes on in time.
void recEmitExceptionLeave(uint32_t eighths)
{
	emitFold(eighths);
	emitTestAndJump(0xFFFFFFFF);
}

void recEmitLeaveIfPcMoved()
{
	x86Cmp(pcMem(), int32_t(recPcAfterInstruction()));
	X86ForwardJump8 same(X86CondCode::E);
	recEmitExceptionLeave(recEeBlockEighths());
	same.SetTarget();
}

void recJ()
{
	const uint32_t target = mipsJumpTarget(cpuRegs.code, recCompilePc);
	recCompileDelaySlot(target);
	recEeBlockEndImm(target);
}

void recJAL()
{
	const uint32_t target = mipsJumpTarget(cpuRegs.code, recCompilePc);
	recDeleteGprXMMreg(31, 2);
	recDeleteMMXreg(31, 2);
	recSetGprConst(31, recCompilePc + 4);
	recCompileDelaySlot(target);
	recEeBlockEndImm(target);
}

void recJR()
{
	recEeBlockEndReg(uint32_t(recRs()));
}

void recJALR()
{
	const int rs = recRs(), rd = recRd();
	recAllocX86reg(6, RecX86JumpTarget, 0, RecModeWrite);
	recLoadGprLow(esi, rs);
	if (rd != 0)
	{
		recPrepareGprForWrite(rd, false);
		recSetGprConst(rd, recCompilePc + 4);
	}
	recClearNeededMMXregs();
	recClearNeededXMMregs();
	recCompileDelaySlot(RecTargetInRegister);
	storeJumpTarget();
	recEeBlockEndReg(0xFFFFFFFF);
}

// An exception taken runs the event test as the interpreter's exception entry does, so a handler
// that returns to its SYSCALL with ERET still reaches the events.
void recSYSCALL()
{
	recFlushAndCall(SYSCALL);
	recEmitLeaveIfPcMoved();
}

void recBREAK()
{
	recFlushAndCall(BREAK);
	recEmitLeaveIfPcMoved();
}
