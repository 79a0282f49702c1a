// Block ends with cycle accounting and the event test, and the recompilers of J, JAL, JR, JALR,
// SYSCALL and BREAK.
//
// A block end adds the block's cycles and continues in the next block while the cycle counter is
// below the next event; otherwise it runs the event test through the event dispatcher.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/shared/RecBlockList.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "System/Config.h"

#include "emitter/x86instructions.h"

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

X86Indirect32 nextEventMem()
{
	return X86Indirect32::FromPointer(&eeNextEventCycle);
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
}

uint32_t recEeScaledBlockCycles()
{
	const uint32_t c = recBlockCycles;
	if (c <= 40 || g_emuConfig.Speedhacks.EECycleRate == 0)
		return c / 8;
	const bool mid = c > 80 && c <= 168;
	const uint32_t f = g_emuConfig.Speedhacks.EECycleRate == 1 ? (mid ? 7 : 5) : (mid ? 9 : 7);
	return (c * f) / 32;
}

uint32_t recEeScaledBlockCyclesMin1()
{
	const uint32_t c = recEeScaledBlockCycles();
	return c ? c : 1;
}

void recEeBlockEndJump(uint32_t target)
{
	const int32_t c1 = int32_t(recEeScaledBlockCyclesMin1());
	recEmitStackFrameCheck();
	if (g_emuConfig.Speedhacks.WaitLoop && recIdleLoop && target == recBranchTarget)
	{
		x86MovMemImm(pcMem(), int32_t(target));
		x86MovLoad(eax, nextEventMem());
		x86Add(cycleMem(), c1);
		x86Cmp(eax, cycleMem());
		x86CmovRegMem(X86CondCode::S, eax, cycleMem());
		x86MovStore(cycleMem(), eax);
		x86JumpTo(X86CondCode::Always, recDispatchAfterEventTest);
		return;
	}
	x86MovLoad(eax, cycleMem());
	x86Add(eax, c1);
	x86MovStore(cycleMem(), eax);
	x86Sub(eax, nextEventMem());
	if (target == 0xFFFFFFFF)
		x86JumpTo(X86CondCode::S, recDispatchByPc);
	else
	{
		// The next block needs no pc: it is stored on the way to the event test only.
		x86Write16(0x880F);
		x86Write32(0);
		recEeBlocks.LinkTo(recBlockKey(target), uintptr_t(x86EmitPtr - 4));
		x86MovMemImm(pcMem(), int32_t(target));
	}
	x86JumpTo(X86CondCode::Always, recDispatchAfterEventTest);
}

void recEeBlockEndImm(uint32_t pc)
{
	recBranchState = 1;
	for (int r = 0; r < 3; r++)
		recFreeX86reg(r);
	recFreeAllXMMregs();
	recFreeAllMMXregs();
	recStoreAllConstGprs();
	recFlushCallerSaved(0);
	recEeBlockEndJump(pc);
}

void recEeBlockEndReg(uint32_t r)
{
	recBranchState = 1;
	if (r != 0xFFFFFFFF)
	{
		recAllocX86reg(6, RecX86JumpTarget, 0, RecModeWrite);
		recLoadGprLow(esi, int(r));
		recCompileOneInstruction(1);
		storeJumpTarget();
	}
	recFlushCallerSaved(RecFlushBlockEnd);
	recEeBlockEndJump(0xFFFFFFFF);
}

void recEeCallAndTestEvents(void (*routine)())
{
	x86MovLoad(eax, cycleMem());
	x86MovStore(nextEventMem(), eax);
	recFlushAndCall(routine);
	recBranchState = 2;
}

void recEmitLeaveIfPcMoved(const uint8_t* dispatcher)
{
	x86Cmp(pcMem(), int32_t(recPcAfterInstruction()));
	X86ForwardJump8 same(X86CondCode::E);
	x86Add(cycleMem(), int32_t(recEeScaledBlockCyclesMin1()));
	x86JumpTo(X86CondCode::Always, dispatcher);
	same.SetTarget();
}

void recJ()
{
	const uint32_t target = (recCompilePc & 0xF0000000) | ((cpuRegs.code & 0x03FFFFFF) << 2);
	recCompileOneInstruction(1);
	recEeBlockEndImm(target);
}

void recJAL()
{
	const uint32_t target = (recCompilePc & 0xF0000000) | ((cpuRegs.code & 0x03FFFFFF) << 2);
	recDeleteGprXMMreg(31, 2);
	recDeleteMMXreg(31, 2);
	recSetGprConst(31, recCompilePc + 4);
	recCompileOneInstruction(1);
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
	recCompileOneInstruction(1);
	storeJumpTarget();
	recEeBlockEndReg(0xFFFFFFFF);
}

// An exception taken runs the event test as the interpreter's exception entry does, so a handler
// that returns to its SYSCALL with ERET still reaches the events.
void recSYSCALL()
{
	recFlushAndCall(SYSCALL);
	recEmitLeaveIfPcMoved(recDispatchAfterEventTest);
}

void recBREAK()
{
	recFlushAndCall(BREAK);
	recEmitLeaveIfPcMoved(recDispatchAfterEventTest);
}
