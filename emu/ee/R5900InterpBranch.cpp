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

	uint64_t linkValue()
	{
		return static_cast<uint64_t>(cpuRegs.pc + 4);
	}

	// Plain conditional branch: taken runs the branch routine, not taken falls into the delay slot.
	template <class Operands>
	void branchIf(bool taken, const Operands& o)
	{
		if (taken)
			eeInterpTakeBranch(branchTarget(o));
	}

	// Branch-likely: not taken skips the delay slot and runs the event test without a fold.
	template <class Operands>
	void branchLikelyIf(bool taken, const Operands& o)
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
	template <class Operands>
	void branchLinkIf(bool taken, const Operands& o)
	{
		cpuRegs.GPR[31].ud[0] = linkValue();
		branchIf(taken, o);
	}

	template <class Operands>
	void branchLinkLikelyIf(bool taken, const Operands& o)
	{
		cpuRegs.GPR[31].ud[0] = linkValue();
		branchLikelyIf(taken, o);
	}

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

	template <class Operands>
	void jump(const Operands& o)
	{
		eeInterpTakeBranch((cpuRegs.pc & 0xf0000000) | o.jumpTarget());
	}
} // namespace

EE_INTERP_FORMS(J, [](const auto& o) { jump(o); })

EE_INTERP_FORMS(JAL, [](const auto& o) {
	cpuRegs.GPR[31].ud[0] = linkValue();
	jump(o);
})

EE_INTERP_FORMS(JR, [](const auto& o) { eeInterpTakeRegisterJump(o.rs().uw[0]); })

EE_INTERP_FORMS(JALR, [](const auto& o) {
	const uint32_t target = o.rs().uw[0];
	o.setRd(linkValue());
	eeInterpTakeRegisterJump(target);
})

EE_INTERP_FORMS(BEQ, [](const auto& o) { branchOrTestIf(rsEqualsRt(o), o); })
EE_INTERP_FORMS(BNE, [](const auto& o) { branchOrTestIf(!rsEqualsRt(o), o); })
EE_INTERP_FORMS(BLEZ, [](const auto& o) { branchIf(o.rs().sd[0] <= 0, o); })
EE_INTERP_FORMS(BGTZ, [](const auto& o) { branchIf(o.rs().sd[0] > 0, o); })
EE_INTERP_FORMS(BEQL, [](const auto& o) { branchLikelyIf(rsEqualsRt(o), o); })
EE_INTERP_FORMS(BNEL, [](const auto& o) { branchLikelyIf(!rsEqualsRt(o), o); })
EE_INTERP_FORMS(BLEZL, [](const auto& o) { branchLikelyIf(o.rs().sd[0] <= 0, o); })
EE_INTERP_FORMS(BGTZL, [](const auto& o) { branchLikelyIf(o.rs().sd[0] > 0, o); })

EE_INTERP_FORMS(BLTZ, [](const auto& o) { branchIf(o.rs().sd[0] < 0, o); })
EE_INTERP_FORMS(BGEZ, [](const auto& o) { branchIf(o.rs().sd[0] >= 0, o); })
EE_INTERP_FORMS(BLTZL, [](const auto& o) { branchLikelyIf(o.rs().sd[0] < 0, o); })
EE_INTERP_FORMS(BGEZL, [](const auto& o) { branchLikelyIf(o.rs().sd[0] >= 0, o); })
EE_INTERP_FORMS(BLTZAL, [](const auto& o) { branchLinkIf(o.rs().sd[0] < 0, o); })
EE_INTERP_FORMS(BGEZAL, [](const auto& o) { branchLinkIf(o.rs().sd[0] >= 0, o); })
EE_INTERP_FORMS(BLTZALL, [](const auto& o) { branchLinkLikelyIf(o.rs().sd[0] < 0, o); })
EE_INTERP_FORMS(BGEZALL, [](const auto& o) { branchLinkLikelyIf(o.rs().sd[0] >= 0, o); })
