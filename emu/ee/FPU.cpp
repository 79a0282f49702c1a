// Interpreter routines of the EE's COP1 unit: transfers, loads, stores, branches on the condition
// bit, and the single-precision arithmetic with the console's number range.
//
// The unit knows no infinities, NaNs or denormals: operands are clamped into the finite normal
// range, results are clamped back and may raise the O/U flags of FCR31. Arithmetic runs on SSE
// with its own MXCSR (round to nearest, no flush-to-zero, no denormals-are-zero) loaded inside each
// asm block, so whatever the core thread left in MXCSR cannot change a result. Comparisons and
// conversions to integer are done on the bit patterns.
#include "ee/FPU.h"

#include "ee/R5900.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900Interpreter.h"
#include "ee/R5900OpcodeTables.h"
#include "Utilities/Console.h"
#include "memory/vtlb.h"

#include <cstring>

namespace
{
	constexpr uint32_t SignBit = 0x80000000u;
	constexpr uint32_t ExponentMask = 0x7F800000u;
	constexpr uint32_t FractionMask = 0x007FFFFFu;
	constexpr uint32_t LargestFinite = 0x7F7FFFFFu;

	// FCR31 bits.
	constexpr uint32_t FlagC = 0x00800000u;
	constexpr uint32_t FlagI = 0x00020000u;
	constexpr uint32_t FlagD = 0x00010000u;
	constexpr uint32_t FlagO = 0x00008000u;
	constexpr uint32_t FlagU = 0x00004000u;
	constexpr uint32_t FlagSI = 0x00000040u;
	constexpr uint32_t FlagSD = 0x00000020u;
	constexpr uint32_t FlagSO = 0x00000010u;
	constexpr uint32_t FlagSU = 0x00000008u;

	// All SSE exceptions masked, round to nearest, FTZ and DAZ clear.
	const uint32_t NearestCsr = 0x1F80u;

	// ft, fs and fd sit where rt, rd and sa sit in the integer instructions.
	uint32_t ftField() { return eeCodeRt(); }
	uint32_t fsField() { return eeCodeRd(); }
	uint32_t fdField() { return eeCodeSa(); }

	uint32_t& fcr31() { return cop1Regs.fcr[31]; }
	uint32_t fs() { return cop1Regs.fpr[fsField()].u; }
	uint32_t ft() { return cop1Regs.fpr[ftField()].u; }
	uint32_t& fd() { return cop1Regs.fpr[fdField()].u; }
	uint32_t& acc() { return cop1Regs.ACC.u; }

	uint32_t exponentOf(uint32_t x) { return x & ExponentMask; }

	// The largest finite single with the sign of x.
	uint32_t signedLargest(uint32_t x) { return (x & SignBit) | LargestFinite; }

	uint32_t clampOperand(uint32_t x)
	{
		if (exponentOf(x) == 0)
			return x & SignBit;
		if (exponentOf(x) == ExponentMask)
			return signedLargest(x);
		return x;
	}

	enum class ClampFlags
	{
		Silent,
		Flagging
	};

	uint32_t clampResult(uint32_t r, ClampFlags flags)
	{
		if ((r & ~SignBit) == ExponentMask)
		{
			if (flags == ClampFlags::Flagging)
				fcr31() |= FlagO | FlagSO;
			return signedLargest(r);
		}
		if (exponentOf(r) == 0 && (r & FractionMask) != 0)
		{
			if (flags == ClampFlags::Flagging)
				fcr31() |= FlagU | FlagSU;
			return r & SignBit;
		}
		return r;
	}

	// --- SSE arithmetic on bit patterns, each under NearestCsr ------------------------------------

	inline __attribute__((always_inline)) float asFloat(uint32_t u)
	{
		float f;
		std::memcpy(&f, &u, 4);
		return f;
	}

	inline __attribute__((always_inline)) uint32_t asBits(float f)
	{
		uint32_t u;
		std::memcpy(&u, &f, 4);
		return u;
	}

	// One scalar single-precision SSE instruction between the MXCSR switch and its restore.
#define QN_FPU_SINGLE_OP(name, insn) \
	inline __attribute__((always_inline)) uint32_t name(uint32_t a, uint32_t b) \
	{ \
		float x = asFloat(a); \
		const float y = asFloat(b); \
		uint32_t saved; \
		asm volatile("stmxcsr %[saved]\n\tldmxcsr %[csr]\n\t" insn " %[y], %[x]\n\tldmxcsr %[saved]" \
			: [x] "+x"(x), [saved] "=m"(saved) \
			: [y] "x"(y), [csr] "m"(NearestCsr)); \
		return asBits(x); \
	}

	QN_FPU_SINGLE_OP(addSingle, "addss")
	QN_FPU_SINGLE_OP(subSingle, "subss")
	QN_FPU_SINGLE_OP(mulSingle, "mulss")
	QN_FPU_SINGLE_OP(divSingle, "divss")
#undef QN_FPU_SINGLE_OP

	// Square root taken in double precision and rounded to single.
	inline __attribute__((always_inline)) uint32_t sqrtSingle(uint32_t a)
	{
		float x = asFloat(a);
		double wide;
		uint32_t saved;
		asm volatile("stmxcsr %[saved]\n\tldmxcsr %[csr]\n\t"
					 "cvtss2sd %[x], %[wide]\n\tsqrtsd %[wide], %[wide]\n\tcvtsd2ss %[wide], %[x]\n\t"
					 "ldmxcsr %[saved]"
			: [x] "+x"(x), [wide] "=&x"(wide), [saved] "=m"(saved)
			: [csr] "m"(NearestCsr));
		return asBits(x);
	}

	// acc + a × b (or acc - a × b): the product is exact in double (24 × 24 significant bits), the
	// sum is rounded to double and then to single.
#define QN_FPU_WIDE_ACCUMULATE(name, insn) \
	inline __attribute__((always_inline)) uint32_t name(uint32_t accumulator, uint32_t a, uint32_t b) \
	{ \
		float x = asFloat(accumulator); \
		const float fa = asFloat(a); \
		const float fb = asFloat(b); \
		double sum, product; \
		uint32_t saved; \
		asm volatile("stmxcsr %[saved]\n\tldmxcsr %[csr]\n\t" \
					 "cvtss2sd %[fa], %[product]\n\tcvtss2sd %[fb], %[sum]\n\tmulsd %[sum], %[product]\n\t" \
					 "cvtss2sd %[x], %[sum]\n\t" insn " %[product], %[sum]\n\tcvtsd2ss %[sum], %[x]\n\t" \
					 "ldmxcsr %[saved]" \
			: [x] "+x"(x), [sum] "=&x"(sum), [product] "=&x"(product), [saved] "=m"(saved) \
			: [fa] "x"(fa), [fb] "x"(fb), [csr] "m"(NearestCsr)); \
		return asBits(x); \
	}

	QN_FPU_WIDE_ACCUMULATE(accumulateAddWide, "addsd")
	QN_FPU_WIDE_ACCUMULATE(accumulateSubWide, "subsd")
#undef QN_FPU_WIDE_ACCUMULATE

	inline __attribute__((always_inline)) uint32_t intToSingle(uint32_t i)
	{
		float x;
		const int32_t v = static_cast<int32_t>(i);
		uint32_t saved;
		asm volatile("stmxcsr %[saved]\n\tldmxcsr %[csr]\n\tcvtsi2ss %[v], %[x]\n\tldmxcsr %[saved]"
			: [x] "=x"(x), [saved] "=m"(saved)
			: [v] "rm"(v), [csr] "m"(NearestCsr));
		return asBits(x);
	}

	// --- Comparisons on bit patterns ------------------------------------------------------------------

	bool isNaN(uint32_t x) { return (x & ~SignBit) > ExponentMask; }

	// A key that orders the non-NaN patterns as their values; +0 and -0 share key 0.
	int32_t orderKey(uint32_t x)
	{
		const int32_t magnitude = static_cast<int32_t>(x & ~SignBit);
		return (x & SignBit) ? -magnitude : magnitude;
	}

	bool lessThan(uint32_t a, uint32_t b) { return !isNaN(a) && !isNaN(b) && orderKey(a) < orderKey(b); }
	bool lessEqual(uint32_t a, uint32_t b) { return !isNaN(a) && !isNaN(b) && orderKey(a) <= orderKey(b); }
	bool equalTo(uint32_t a, uint32_t b) { return !isNaN(a) && !isNaN(b) && orderKey(a) == orderKey(b); }

	void setCondition(bool c)
	{
		if (c)
			fcr31() |= FlagC;
		else
			fcr31() &= ~FlagC;
	}

	void clearOverflowUnderflow() { fcr31() &= ~(FlagO | FlagU); }

	// --- Shared operation shapes ---------------------------------------------------------------------

	// op(clamp(fs), clamp(ft)) with the flagging result clamp.
	uint32_t clampedArith(uint32_t (*op)(uint32_t, uint32_t))
	{
		return clampResult(op(clampOperand(fs()), clampOperand(ft())), ClampFlags::Flagging);
	}

	// MADD_S/MSUB_S: the single-rounded product is clamped silently before it meets ACC.
	uint32_t multiplyAccumulate(uint32_t (*op)(uint32_t, uint32_t))
	{
		const uint32_t product = clampOperand(mulSingle(clampOperand(fs()), clampOperand(ft())));
		return clampResult(op(clampOperand(acc()), product), ClampFlags::Flagging);
	}

	// MADDA_S/MSUBA_S: exact product, ACC taken as stored.
	void accumulateWide(uint32_t (*op)(uint32_t, uint32_t, uint32_t))
	{
		acc() = clampResult(op(acc(), clampOperand(fs()), clampOperand(ft())), ClampFlags::Flagging);
	}

	// --- Loads, stores and branches ------------------------------------------------------------------

	uint32_t loadStoreAddress()
	{
		return eeGprRs().uw[0] + static_cast<uint32_t>(eeCodeImm());
	}

	bool conditionSet() { return (fcr31() & FlagC) != 0; }
} // namespace

float fpuClampOperand(uint32_t pattern)
{
	return asFloat(clampOperand(pattern));
}

// --- Transfers ----------------------------------------------------------------------------------

void MFC1()
{
	if (const uint32_t rt = eeCodeRt())
		cpuRegs.GPR[rt].sd[0] = cop1Regs.fpr[fsField()].s;
}

void CFC1()
{
	const uint32_t rt = eeCodeRt();
	const uint32_t n = fsField();
	if (rt && (n == 0 || n == 31))
		cpuRegs.GPR[rt].sd[0] = static_cast<int32_t>(cop1Regs.fcr[n]);
}

void MTC1() { cop1Regs.fpr[fsField()].u = cpuRegs.GPR[eeCodeRt()].uw[0]; }

void CTC1()
{
	if (fsField() == 31)
		fcr31() = cpuRegs.GPR[eeCodeRt()].uw[0];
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

void ADD_S() { fd() = clampedArith(addSingle); }
void SUB_S() { fd() = clampedArith(subSingle); }
void MUL_S() { fd() = clampedArith(mulSingle); }
void ADDA_S() { acc() = clampedArith(addSingle); }
void SUBA_S() { acc() = clampedArith(subSingle); }
void MULA_S() { acc() = clampedArith(mulSingle); }

void DIV_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	if (exponentOf(b) == 0)
	{
		fcr31() |= exponentOf(a) != 0 ? (FlagD | FlagSD) : (FlagI | FlagSI);
		fd() = signedLargest(a ^ b);
		return;
	}
	fd() = clampResult(divSingle(clampOperand(a), clampOperand(b)), ClampFlags::Silent);
}

void SQRT_S()
{
	const uint32_t b = ft();
	if ((b & 0xFF800000u) == SignBit)
		fd() = SignBit;
	else
	{
		if (b & SignBit)
			fcr31() |= FlagI | FlagSI;
		fd() = sqrtSingle(clampOperand(b) & ~SignBit);
	}
	fcr31() &= ~FlagD;
}

void RSQRT_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	if (exponentOf(b) == 0)
	{
		fcr31() |= FlagD | FlagSD;
		fd() = signedLargest(a ^ b);
		return;
	}
	if (b & SignBit)
		fcr31() |= FlagI | FlagSI;
	const uint32_t root = sqrtSingle(clampOperand(b) & ~SignBit);
	fd() = clampResult(divSingle(clampOperand(a), root), ClampFlags::Silent);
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

void MADD_S() { fd() = multiplyAccumulate(addSingle); }
void MSUB_S() { fd() = multiplyAccumulate(subSingle); }
void MADDA_S() { accumulateWide(accumulateAddWide); }
void MSUBA_S() { accumulateWide(accumulateSubWide); }

void MAX_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	fd() = lessThan(a, b) ? b : a;
	clearOverflowUnderflow();
}

void MIN_S()
{
	const uint32_t a = fs();
	const uint32_t b = ft();
	fd() = lessThan(b, a) ? b : a;
	clearOverflowUnderflow();
}

// --- Conversions --------------------------------------------------------------------------------

void CVT_W()
{
	const uint32_t x = fs();
	uint32_t result;
	if (exponentOf(x) > 0x4E800000u)
		result = (x & SignBit) ? 0x80000000u : 0x7FFFFFFFu;
	else
	{
		// |x| < 2^31: truncate the significand by the binary exponent.
		const int32_t exponent = static_cast<int32_t>(exponentOf(x) >> 23) - 127;
		uint32_t magnitude = 0;
		if (exponent >= 0)
		{
			const uint32_t significand = (x & FractionMask) | 0x00800000u;
			magnitude = exponent >= 23 ? significand << (exponent - 23) : significand >> (23 - exponent);
		}
		result = (x & SignBit) ? 0u - magnitude : magnitude;
	}
	fd() = result;
}

void CVT_S() { fd() = clampOperand(intToSingle(fs())); }

// --- Comparisons --------------------------------------------------------------------------------

void C_F() { setCondition(false); }
void C_EQ() { setCondition(equalTo(fs(), ft())); }
void C_LT() { setCondition(lessThan(fs(), ft())); }
void C_LE() { setCondition(lessEqual(fs(), ft())); }
