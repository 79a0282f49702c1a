// Interpreter routines of the EE's COP1 unit: transfers, loads, stores, branches on the condition
// bit, and the single-precision arithmetic in the console's number model (ee/EeFloat.h): no
// infinities, NaNs or denormals, saturation at 0x7FFFFFFF with O/SO, flush to zero with U/SU, the
// truncating adder and the FPU's own multiplier. Everything is computed on bit patterns, so the host
// MXCSR is neither read nor changed.
#include "ee/EeFloat.h"
#include "ee/R5900.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900Interpreter.h"
#include "ee/R5900OpcodeTables.h"
#include "Utilities/Console.h"
#include "memory/vtlb.h"

namespace
{
	constexpr uint32_t SignBit = 0x80000000u;

	using namespace Fcr31Bits;

	// ft, fs and fd sit where rt, rd and sa sit in the integer instructions.
	uint32_t ftField() { return eeCodeRt(); }
	uint32_t fsField() { return eeCodeRd(); }
	uint32_t fdField() { return eeCodeSa(); }

	uint32_t& fcr31() { return cop1Regs.fcr[31]; }
	uint32_t fs() { return cop1Regs.fpr[fsField()].u; }
	uint32_t ft() { return cop1Regs.fpr[ftField()].u; }
	uint32_t& fd() { return cop1Regs.fpr[fdField()].u; }
	uint32_t& acc() { return cop1Regs.ACC.u; }

	bool isZero(uint32_t x) { return eeFloatIsZero(x); }

	// The largest magnitude with the sign of x.
	uint32_t signedLargest(uint32_t x) { return (x & SignBit) | EeFloatMaxMagnitude; }

	// Records O/SO and U/SU of a result; neither is ever cleared here.
	uint32_t flagged(const EeFloatResult& r)
	{
		if (r.overflow)
			fcr31() |= FlagO | FlagSO;
		if (r.underflow)
			fcr31() |= FlagU | FlagSU;
		return r.bits;
	}

	void setCondition(bool c)
	{
		if (c)
			fcr31() |= FlagC;
		else
			fcr31() &= ~FlagC;
	}

	void clearOverflowUnderflow() { fcr31() &= ~(FlagO | FlagU); }

	// MADD/MSUB and their accumulator forms: the product, saturated or flushed silently, meets ACC
	// in the adder; only the sum flags.
	uint32_t multiplyAccumulate(EeFloatResult (*op)(uint32_t, uint32_t))
	{
		return flagged(op(acc(), eeFloatMulFpu(fs(), ft()).bits));
	}

	// MAX/MIN order: exponent-0 patterns are zeros of their sign, -0 below +0.
	int32_t maxMinKey(uint32_t x)
	{
		if (!isZero(x))
			return eeFloatOrderKey(x);
		return (x & SignBit) ? -1 : 0;
	}

	// --- Loads, stores and branches ------------------------------------------------------------------

	uint32_t loadStoreAddress()
	{
		return eeGprRs().uw[0] + static_cast<uint32_t>(eeCodeImm());
	}

	bool conditionSet() { return (fcr31() & FlagC) != 0; }
} // namespace

// --- Transfers ----------------------------------------------------------------------------------

void MFC1()
{
	if (const uint32_t rt = eeCodeRt())
		cpuRegs.GPR[rt].sd[0] = cop1Regs.fpr[fsField()].s;
}

// FCR0 answers for control registers 1-15 and FCR31 for 16-30.
void CFC1()
{
	const uint32_t rt = eeCodeRt();
	if (rt)
		cpuRegs.GPR[rt].sd[0] = static_cast<int32_t>(cop1Regs.fcr[fsField() < 16 ? 0 : 31]);
}

void MTC1() { cop1Regs.fpr[fsField()].u = cpuRegs.GPR[eeCodeRt()].uw[0]; }

// FCR31 keeps only C, the flags and the sticky flags; bits 24 and 0 always read 1. The other
// control registers ignore writes.
void CTC1()
{
	if (fsField() == 31)
		fcr31() = (cpuRegs.GPR[eeCodeRt()].uw[0] & Fcr31Writable) | Fcr31Fixed;
}

void LWC1()
{
	const uint32_t addr = loadStoreAddress();
	if (addr & 3)
	{
		Console.PrintError("FPU (LWC1 Opcode): Invalid Unaligned Memory Address");
		return;
	}
	const uint32_t value = eeVirtRead32(addr);
	cop1Regs.fpr[ftField()].u = value;
}

void SWC1()
{
	const uint32_t addr = loadStoreAddress();
	if (addr & 3)
	{
		Console.PrintError("FPU (SWC1 Opcode): Invalid Unaligned Memory Address");
		return;
	}
	eeVirtWrite32(addr, cop1Regs.fpr[ftField()].u);
}

void BC1F() { eeInterpCopBranch(!conditionSet(), false); }
void BC1T() { eeInterpCopBranch(conditionSet(), false); }
void BC1FL() { eeInterpCopBranch(!conditionSet(), true); }
void BC1TL() { eeInterpCopBranch(conditionSet(), true); }

// --- Arithmetic ---------------------------------------------------------------------------------

void ADD_S() { fd() = flagged(eeFloatAdd(fs(), ft())); }
void SUB_S() { fd() = flagged(eeFloatSub(fs(), ft())); }
void MUL_S() { fd() = flagged(eeFloatMulFpu(fs(), ft())); }
void ADDA_S() { acc() = flagged(eeFloatAdd(fs(), ft())); }
void SUBA_S() { acc() = flagged(eeFloatSub(fs(), ft())); }
void MULA_S() { acc() = flagged(eeFloatMulFpu(fs(), ft())); }

// x/0 gives the largest magnitude with the quotient's sign and D/SD, 0/0 the same with I/SI; a
// quotient beyond the range saturates and one below it flushes, silently.
void DIV_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	if (isZero(b))
	{
		fcr31() |= isZero(a) ? (FlagI | FlagSI) : (FlagD | FlagSD);
		fd() = signedLargest(a ^ b);
		return;
	}
	fd() = eeFloatDiv(a, b).bits;
}

// A negative operand gives the root of its magnitude with I/SI; a zero of either sign gives +0.
void SQRT_S()
{
	const uint32_t b = ft();
	if (!isZero(b) && (b & SignBit))
		fcr31() |= FlagI | FlagSI;
	fd() = eeFloatSqrtMagnitude(b);
	fcr31() &= ~FlagD;
}

// fs divided by the rounded root of |ft|, the quotient truncated; a zero ft gives the largest
// magnitude with the sign of fs and D/SD.
void RSQRT_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	if (isZero(b))
	{
		fcr31() |= FlagD | FlagSD;
		fd() = signedLargest(a);
		return;
	}
	if (b & SignBit)
		fcr31() |= FlagI | FlagSI;
	fd() = eeFloatDiv(a, eeFloatSqrtMagnitude(b), EeFloatRounding::TowardZero).bits;
}

void ABS_S()
{
	fd() = fs() & ~SignBit;
	clearOverflowUnderflow();
}

void NEG_S()
{
	fd() = fs() ^ SignBit;
	clearOverflowUnderflow();
}

void MOV_S() { fd() = fs(); }

void MADD_S() { fd() = multiplyAccumulate(eeFloatAdd); }
void MSUB_S() { fd() = multiplyAccumulate(eeFloatSub); }
void MADDA_S() { acc() = multiplyAccumulate(eeFloatAdd); }
void MSUBA_S() { acc() = multiplyAccumulate(eeFloatSub); }

void MAX_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	fd() = maxMinKey(a) < maxMinKey(b) ? b : a;
	clearOverflowUnderflow();
}

void MIN_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	fd() = maxMinKey(b) < maxMinKey(a) ? b : a;
	clearOverflowUnderflow();
}

// --- Conversions --------------------------------------------------------------------------------

void CVT_W() { fd() = eeFloatToInt(fs()); }

// Truncated toward zero: integers of more than 24 significant bits lose their low bits.
void CVT_S() { fd() = eeFloatFromInt(static_cast<int32_t>(fs()), 0, EeFloatRounding::TowardZero); }

// --- Comparisons --------------------------------------------------------------------------------

void C_F() { setCondition(false); }
void C_EQ() { setCondition(eeFloatEqual(fs(), ft())); }
void C_LT() { setCondition(eeFloatLess(fs(), ft())); }
void C_LE() { setCondition(!eeFloatLess(ft(), fs())); }
