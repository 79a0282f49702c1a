// COP0 and exception compilers of the IOP recompiler: MFC0, MTC0, RFE, SYSCALL and BREAK.
//
// Design: COP0 moves go through IopCpuState's COP0 registers; a Status write that may isolate the
// cache ends the block through the dispatcher. SYSCALL and BREAK enter the exception at the
// instruction and go on at the vector.
#include "x86/iop/iR3000AInternal.h"

namespace recIop
{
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
}  // namespace recIop
