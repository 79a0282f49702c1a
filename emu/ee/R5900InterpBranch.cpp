// Interpreter jumps and branches. cpuRegs.pc holds the delay slot's address when they run.

#include "ee/R5900Interpreter.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900OpcodeTables.h"

namespace
{
	template <class Operands>
	uint32_t branchTarget(const Operands& o)
	{
		return cpuRegs.pc + (static_cast<uint32_t>(o.imm()) << 2);
	}

	void linkTo(uint32_t reg)
	{
		eeSetGprD(reg, static_cast<uint64_t>(cpuRegs.pc + 4));
	}

	// Plain conditional branch: taken runs the branch routine, not taken falls into the delay slot.
	template <class Operands = EeCodeOperands>
	void branchIf(bool taken, const Operands& o = {})
	{
		if (taken)
			eeInterpTakeBranch(branchTarget(o));
	}

	// Branch-likely: not taken skips the delay slot and runs the event test without a fold.
	template <class Operands = EeCodeOperands>
	void branchLikelyIf(bool taken, const Operands& o = {})
	{
		if (taken)
		{
			eeInterpTakeBranch(branchTarget(o));
			return;
		}
		cpuRegs.pc += 4;
		eeInterpEventTest();
	}

	// Linking forms write GPR[31] whether or not they are taken; the condition was read from rs
	// before the link, so rs = 31 compares the old value.
	void branchLinkIf(bool taken)
	{
		linkTo(31);
		branchIf(taken);
	}

	void branchLinkLikelyIf(bool taken)
	{
		linkTo(31);
		branchLikelyIf(taken);
	}

	int64_t rsValue() { return eeGprRs().sd[0]; }

	template <class Operands>
	bool rsEqualsRt(const Operands& o)
	{
		return o.rs().ud[0] == o.rt().ud[0];
	}

	// BEQ and BNE run the event test also when not taken (without folding the cycles).
	template <class Operands>
	void branchOrTestIf(bool taken, const Operands& o)
	{
		if (taken)
			eeInterpTakeBranch(branchTarget(o));
		else
			eeInterpEventTest();
	}
} // namespace

void J()
{
	eeInterpTakeBranch((cpuRegs.pc & 0xf0000000) | ((cpuRegs.code & 0x03ffffff) << 2));
}

void JAL()
{
	linkTo(31);
	J();
}

void JR()
{
	eeInterpTakeBranch(eeGprRs().uw[0]);
}

void JALR()
{
	const uint32_t target = eeGprRs().uw[0];
	linkTo(eeCodeRd());
	eeInterpTakeBranch(target);
}

EE_INTERP_FORMS(BEQ, [](const auto& o) { branchOrTestIf(rsEqualsRt(o), o); })
EE_INTERP_FORMS(BNE, [](const auto& o) { branchOrTestIf(!rsEqualsRt(o), o); })
EE_INTERP_FORMS(BLEZ, [](const auto& o) { branchIf(o.rs().sd[0] <= 0, o); })
EE_INTERP_FORMS(BGTZ, [](const auto& o) { branchIf(o.rs().sd[0] > 0, o); })
EE_INTERP_FORMS(BEQL, [](const auto& o) { branchLikelyIf(rsEqualsRt(o), o); })
EE_INTERP_FORMS(BNEL, [](const auto& o) { branchLikelyIf(!rsEqualsRt(o), o); })
void BLEZL() { branchLikelyIf(rsValue() <= 0); }
void BGTZL() { branchLikelyIf(rsValue() > 0); }

void BLTZ() { branchIf(rsValue() < 0); }
void BGEZ() { branchIf(rsValue() >= 0); }
void BLTZL() { branchLikelyIf(rsValue() < 0); }
void BGEZL() { branchLikelyIf(rsValue() >= 0); }
void BLTZAL() { branchLinkIf(rsValue() < 0); }
void BGEZAL() { branchLinkIf(rsValue() >= 0); }
void BLTZALL() { branchLinkLikelyIf(rsValue() < 0); }
void BGEZALL() { branchLinkLikelyIf(rsValue() >= 0); }
