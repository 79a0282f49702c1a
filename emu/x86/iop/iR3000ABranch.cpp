// Conditional branch compilers of the IOP recompiler and the delay slots of branches and jumps.
//
// Design: a branch whose operands are known is decided at compile time; otherwise the outcome not
// taken goes on in line and the taken end (its own copy of the delay slot, the event and budget
// tests) is deferred behind the block with the compile state at the branch.
#include "x86/iop/iR3000AInternal.h"

namespace recIop
{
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
static void compileFallDelaySlot()
{
	compileInstruction();
	recClearNeededX86regs();
}

static bool writesStatus(uint32_t w)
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
static bool branchTaken(uint32_t w)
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
}  // namespace recIop
