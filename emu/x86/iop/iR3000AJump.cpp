// Jump compilers of the IOP recompiler: J, JAL, JR and JALR.
//
// Design: a jump with a known target links to the target's block (linkJump); a register jump's
// target is kept in ESI across the delay slot and stored to pc at the end.
#include "x86/iop/iR3000AInternal.h"

namespace recIop
{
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
}  // namespace recIop
