// Interpreter jumps and branches. cpuRegs.pc holds the delay slot's address when they run.

#include "ee/R5900Interpreter.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900OpcodeTables.h"

namespace
{
	uint32_t branchTarget()
	{
		return cpuRegs.pc + (static_cast<uint32_t>(eeCodeImm()) << 2);
	}

	void linkTo(uint32_t reg)
	{
		eeSetGprD(reg, static_cast<uint64_t>(cpuRegs.pc + 4));
	}

	// Plain conditional branch: taken runs the branch routine, not taken falls into the delay slot.
	void branchIf(bool taken)
	{
		if (taken)
			eeInterpTakeBranch(branchTarget());
	}

	// Branch-likely: not taken skips the delay slot and runs the event test without a fold.
	void branchLikelyIf(bool taken)
	{
		if (taken)
		{
			eeInterpTakeBranch(branchTarget());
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
	bool rsEqualsRt() { return eeGprRs().ud[0] == eeGprRt().ud[0]; }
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

// BEQ and BNE run the event test also when not taken (without folding the cycles).
void BEQ()
{
	if (rsEqualsRt())
		eeInterpTakeBranch(branchTarget());
	else
		eeInterpEventTest();
}

void BNE()
{
	if (!rsEqualsRt())
		eeInterpTakeBranch(branchTarget());
	else
		eeInterpEventTest();
}

void BLEZ() { branchIf(rsValue() <= 0); }
void BGTZ() { branchIf(rsValue() > 0); }
void BEQL() { branchLikelyIf(rsEqualsRt()); }
void BNEL() { branchLikelyIf(!rsEqualsRt()); }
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
