// COP1 arithmetic and conversion recompilers on XMM-cached FPRs, in the two precision modes.
//
// Normal precision is scalar SSE. With the default settings (fpuOverflow alone, an FPU MXCSR that
// rounds toward zero and reads denormals as zeros) it gives the interpreter's results and flags for
// every operand: the SSE form runs where its result is the model's (sums and products truncate on
// normal numbers, quotients and roots round to nearest, RSQRT's quotient truncates), and checks
// send the rest to the interpreter's routine: an operand or result with exponent 0 or 255 (zeros
// whose operands make them exact excepted), a truncated result at the largest finite magnitude
// (where an overflow stops), and the products the FPU's multiplier takes one unit lower. The
// truncating adder cuts the smaller operand first. Other clamp and rounding settings run the SSE
// forms with their clamps alone: faster, equal to the model on normal numbers away from saturation.
// Full precision works in doubles and packs every result by the model's rules, so it equals the
// interpreter's soft-float core on every pattern: exponent 255 is a number (2^128 and up), the
// adder keeps one bit below the larger operand's last place and truncates, products truncate,
// quotients and roots round to nearest, results of 2^129 and more saturate to 0x7FFFFFFF with
// their sign, results below 2^-126 flush to a zero of their sign. O/SO and U/SU are only ever set
// (by the adder, the multiplier and MADD/MSUB's sum), as in the interpreter.
//
// Operands are copied before a clamp or a truncation, so the cached guest values and cop1Regs
// never disagree; temporaries come from the register cache, taken before an instruction's first
// branch.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/shared/XmmConstants.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "System/Base/Config.h"

#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace
{
using namespace Fcr31Bits;

alignas(16) const uint32_t fpuAbsMask[4] = {0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
alignas(16) const uint32_t fpuSignMask[4] = {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
alignas(16) const uint32_t fpuMinValue[4] = {0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF};
alignas(16) const uint32_t fpuSinglePlusInfinity[4] = {0x7F800000, 0, 0, 0};
alignas(16) const uint32_t fpuSingleMinusInfinity[4] = {0xFF800000, 0, 0, 0};
alignas(16) const uint32_t fpuSingleExponentOne[4] = {0x00800000, 0, 0, 0};
alignas(16) const uint32_t fpuDoubleExponentOne[4] = {0, 0x00100000, 0, 0};
alignas(16) const uint32_t fpuDoubleAbsMask[4] = {0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF};
alignas(16) const double fpuDoubleOverflowLimit[2] = {0x1p128, 0};
alignas(16) const double fpuDoubleSaturateLimit[2] = {0x1p129, 0};
alignas(16) const double fpuDoubleUnderflowLimit[2] = {0x1p-126, 0};
// Rounded to nearest, 2^129 - 2^104 and up reach 2^129; 2^-126 - 2^-151 and up reach 2^-126.
alignas(16) const double fpuDoubleSaturateNearest[2] = {0x1.ffffffp128, 0};
alignas(16) const double fpuDoubleUnderflowNearest[2] = {0x1.ffffffp-127, 0};

// MXCSR images stored at compile time, loaded by generated code around one operation.
uint32_t fpuRoundNearestMxcsr;
uint32_t fpuRoundDownMxcsr;
uint32_t fpuFullRoundNearestMxcsr;
uint32_t fpuFullTruncateMxcsr;

constexpr X86SimdOpcode Movss = X86Simd::op(0xF3, 0x10);
constexpr X86SimdOpcode MovssStore = X86Simd::op(0xF3, 0x11);
constexpr X86SimdOpcode MovdToXmm = X86Simd::op66(0x6E);
constexpr X86SimdOpcode MovdFromXmm = X86Simd::op66(0x7E);
constexpr X86SimdOpcode Movmskps = X86Simd::op(0, 0x50);
constexpr X86SimdOpcode Cvtss2sd = X86Simd::op(0xF3, 0x5A);
constexpr X86SimdOpcode Cvtsd2ss = X86Simd::op(0xF2, 0x5A);
constexpr X86SimdOpcode Cvtsi2ss = X86Simd::op(0xF3, 0x2A);
constexpr X86SimdOpcode Cvttss2si = X86Simd::op(0xF3, 0x2C);
constexpr X86SimdOpcode Cvtdq2ps = X86Simd::op(0, 0x5B);

struct ClampSettings
{
	bool overflow, extra;
};

ClampSettings clamps()
{
	const auto& r = g_emuConfig.Cpu.Recompiler;
	return {r.fpuOverflow != 0, r.fpuOverflow && r.fpuExtraOverflow};
}

// ft, fs and fd sit where rt, rd and sa sit in the integer instructions.
int ft() { return recRt(); }
int fs() { return recRd(); }
int fd() { return recSa(); }

X86RegXmm xmm(int n) { return X86RegXmm(n); }
X86Indirect at(const void* p) { return X86Indirect::FromPointer(p); }
X86Indirect fcr31() { return at(&cop1Regs.fcr[31]); }

void setFlags(uint32_t bits) { x86Or(X86Indirect32(fcr31()), int32_t(bits)); }
void clearFlags(uint32_t bits) { x86And(X86Indirect32(fcr31()), int32_t(~bits)); }

void movss(int d, int s)
{
	if (d != s)
		x86SimdRegReg(Movss, xmm(d), xmm(s));
}
void sse(const X86SimdOpcode& op, int d, int s) { x86SimdRegReg(op, xmm(d), xmm(s)); }
void sse(const X86SimdOpcode& op, int d, const void* p) { x86SimdRegMem(op, xmm(d), at(p)); }

void ldmxcsr(const uint32_t* word)
{
	x86Ldmxcsr(at(word));
}

// The operand registers named by the placement word; -1 for an operand left in cop1Regs.
struct Operands
{
	int s, t, d, acc;
};

Operands decode(uint32_t placement)
{
	return {(placement & 0x04) ? int((placement >> 8) & 15) : -1, (placement & 0x08) ? int((placement >> 12) & 15) : -1,
		int((placement >> 16) & 15), (placement & 0x40) ? int((placement >> 20) & 15) : -1};
}

// x := the operand cached in r, else its home.
void load(int x, int r, const void* home)
{
	if (r >= 0)
		movss(x, r);
	else
		sse(Movss, x, home);
}

void loadS(int x, const Operands& o) { load(x, o.s, &cop1Regs.fpr[fs()]); }
void loadT(int x, const Operands& o) { load(x, o.t, &cop1Regs.fpr[ft()]); }
void loadAcc(int x, const Operands& o) { load(x, o.acc, &cop1Regs.ACC); }

int tempXmm() { return recAllocTempXMMreg(1, -1); }
int tempX86(int reg = -1) { return recAllocX86reg(reg, RecX86Temp, 0, 0); }

// Two temporaries holding copies of S and T, released at the end of the scope.
struct OperandCopies
{
	int s, t;
	explicit OperandCopies(const Operands& o) : s(tempXmm()), t(tempXmm())
	{
		loadT(t, o);
		loadS(s, o);
	}
	~OperandCopies()
	{
		recFreeXMMreg(t);
		recFreeXMMreg(s);
	}
	OperandCopies(const OperandCopies&) = delete;
	OperandCopies& operator=(const OperandCopies&) = delete;
};

// The temporaries of one instruction, taken before its first branch: an allocation can write a
// cached value home, and that store must lie on every path. c is ECX (the adder's shift count).
struct Scratch
{
	int c = tempX86(1);
	int m = tempX86();
	int v = tempXmm();
	~Scratch()
	{
		recFreeXMMreg(v);
		recFreeX86reg(m);
		recFreeX86reg(c);
	}
	X86Reg32 M() const { return X86Reg32(m); }
	Scratch() = default;
	Scratch(const Scratch&) = delete;
	Scratch& operator=(const Scratch&) = delete;
};

// --- Clamps ---------------------------------------------------------------------------------------

// Infinities and NaNs of r become the largest finite value with their own sign.
void fpuFloat2(int r, const Scratch& scratch)
{
	const int t = scratch.v;
	movss(t, r);
	sse(X86Simd::AND.PS, t, fpuSignMask);
	sse(X86Simd::MIN.SS, r, xmmPlusMax);
	sse(X86Simd::MAX.SS, r, fpuMinValue);
	sse(X86Simd::OR.PS, r, t);
}

// Infinities saturate; every NaN becomes the largest positive value.
void recFpuClampMinMax(int r)
{
	sse(X86Simd::MIN.SS, r, xmmPlusMax);
	sse(X86Simd::MAX.SS, r, fpuMinValue);
}

// --- MXCSR switches ---------------------------------------------------------------------------------

constexpr uint32_t RoundMask = 0x6000;
constexpr uint32_t RoundNearest = 0x0000;
constexpr uint32_t RoundDown = 0x2000;
constexpr uint32_t RoundChop = 0x6000;
constexpr uint32_t DenormalsAreZero = 0x0040;
constexpr uint32_t ExceptionMasks = 0x1F80;

// Loads word (stored into slot) for one operation when it differs from the EE-FPU word that
// generated code runs with; the destructor loads that word back.
class MxcsrSwitch
{
public:
	MxcsrSwitch(uint32_t* slot, uint32_t word)
	{
		const uint32_t current = fpuMxcsr.bitmask & mxcsrMask;
		word &= mxcsrMask;
		if (word == current)
			return;
		*slot = word;
		ldmxcsr(slot);
		m_switched = true;
	}
	~MxcsrSwitch()
	{
		if (m_switched)
			ldmxcsr(&fpuMxcsr.bitmask);
	}

private:
	bool m_switched = false;
};

uint32_t withRounding(uint32_t rounding)
{
	return (fpuMxcsr.bitmask & ~RoundMask) | rounding;
}

// Full precision: the given rounding, denormal operands read as zeros, no exception unmasked.
uint32_t fullWord(uint32_t rounding)
{
	return withRounding(rounding) | DenormalsAreZero | ExceptionMasks;
}

// --- The truncating adder -------------------------------------------------------------------------

// Of x and y, the operand with the smaller exponent keeps only the bits down to one below the
// other's last place; 25 or more exponents apart it becomes a zero of its sign.
void truncateOperands(int x, int y, const Scratch& scratch)
{
	const int v = scratch.v;
	const X86Reg32 rc(scratch.c), rm(scratch.m);
	x86SimdRegReg(MovdFromXmm, xmm(x), rc);
	x86SimdRegReg(MovdFromXmm, xmm(y), rm);
	x86Shr(rc, 23);
	x86Shr(rm, 23);
	x86And(rc, 0xFF);
	x86And(rm, 0xFF);
	x86Sub(rc, rm);
	x86Cmp(rc, 25);
	const X86ForwardJump8 toB(X86CondCode::GE);
	x86Cmp(rc, 0);
	const X86ForwardJump8 toC(X86CondCode::G);
	const X86ForwardJump8 toE(X86CondCode::E);
	x86Cmp(rc, -25);
	const X86ForwardJump8 toD(X86CondCode::LE);
	// The difference's magnitude (in CL) less one low bits of target cleared.
	auto clearLowBits = [&](int target) {
		x86Dec(rc);
		x86MovRegImm(rm, -1);
		x86Shl.ByCl(rm);
		x86SimdRegReg(MovdToXmm, xmm(v), rm);
		sse(X86Simd::AND.PS, target, v);
	};
	// -24..-1: x is the smaller.
	x86Neg(rc);
	clearLowBits(x);
	const X86ForwardJump8 endA;
	// 25 or more: y counts only by its sign.
	toB.SetTarget();
	sse(X86Simd::AND.PS, y, fpuSignMask);
	const X86ForwardJump8 endB;
	// 1..24: y is the smaller.
	toC.SetTarget();
	clearLowBits(y);
	const X86ForwardJump8 endC;
	// -25 or less: x counts only by its sign.
	toD.SetTarget();
	sse(X86Simd::AND.PS, x, fpuSignMask);
	endA.SetTarget();
	endB.SetTarget();
	endC.SetTarget();
	toE.SetTarget();
}

// With the FpuMul fix, 0.25 * 3.14159274 (S in x, T in y) gives 0x3F490FDA: x gets it and done
// jumps past the multiplication; anything else falls through to it.
void mulFixCheck(int x, int y, std::optional<X86ForwardJump32>& done, const Scratch& scratch)
{
	if (!g_emuConfig.Gamefixes.FpuMulHack)
		return;
	const X86Reg32 rr = scratch.M();
	x86SimdRegReg(MovdFromXmm, xmm(x), rr);
	x86Cmp(rr, int32_t(0x3E800000));
	const X86ForwardJump8 no1(X86CondCode::NE);
	x86SimdRegReg(MovdFromXmm, xmm(y), rr);
	x86Cmp(rr, int32_t(0x40490FDB));
	const X86ForwardJump8 no2(X86CondCode::NE);
	x86MovRegImm(rr, int32_t(0x3F490FDA));
	x86SimdRegReg(MovdToXmm, xmm(x), rr);
	done.emplace();
	no1.SetTarget();
	no2.SetTarget();
}

// --- Full-precision conversions -------------------------------------------------------------------

// Lane 0 of r from a model single to a double; exponent 255 reads as 2^128 and up.
void toDouble(int r)
{
	sse(X86Simd::UCOMISS, r, fpuSinglePlusInfinity);
	const X86ForwardJump8 special1(X86CondCode::E);
	sse(X86Simd::UCOMISS, r, fpuSingleMinusInfinity);
	const X86ForwardJump8 special2(X86CondCode::E);
	sse(Cvtss2sd, r, r);
	const X86ForwardJump8 done;
	special1.SetTarget();
	special2.SetTarget();
	sse(X86Simd::PSUB.D, r, fpuSingleExponentOne);
	sse(Cvtss2sd, r, r);
	sse(X86Simd::PADD.Q, r, fpuDoubleExponentOne);
	done.SetTarget();
}

// Lane 0 of r from a double back to a model single, under the rounding in force (chop or
// nearest); t is overwritten. flags: O/SO on saturation and U/SU on a flushed nonzero result.
void toSingle(int r, int t, bool nearest, bool flags)
{
	x86SimdMovRegReg(X86Simd::MOVAPS, xmm(t), xmm(r));
	sse(X86Simd::AND.PD, t, fpuDoubleAbsMask);
	sse(X86Simd::UCOMISD, t, fpuDoubleOverflowLimit);
	const X86ForwardJump8 toOver(X86CondCode::AE);
	sse(X86Simd::UCOMISD, t, fpuDoubleUnderflowLimit);
	const X86ForwardJump8 toUnder(X86CondCode::B);
	sse(Cvtsd2ss, r, r);
	const X86ForwardJump32 end1;
	// 2^128 and up: exponent 255, or saturation from the limit on.
	toOver.SetTarget();
	sse(X86Simd::UCOMISD, t, nearest ? fpuDoubleSaturateNearest : fpuDoubleSaturateLimit);
	const X86ForwardJump8 toSaturate(X86CondCode::AE);
	sse(X86Simd::PSUB.Q, r, fpuDoubleExponentOne);
	sse(Cvtsd2ss, r, r);
	sse(X86Simd::PADD.D, r, fpuSingleExponentOne);
	const X86ForwardJump32 end2;
	toSaturate.SetTarget();
	sse(Cvtsd2ss, r, r);
	sse(X86Simd::OR.PS, r, fpuAbsMask);
	if (flags)
		setFlags(FlagO | FlagSO);
	const X86ForwardJump32 end3;
	// Below 2^-126: rounded up to 2^-126 (nearest only), or a zero of the sign.
	toUnder.SetTarget();
	std::optional<X86ForwardJump8> toTiny;
	std::optional<X86ForwardJump32> end4;
	if (nearest)
	{
		sse(X86Simd::UCOMISD, t, fpuDoubleUnderflowNearest);
		toTiny.emplace(X86CondCode::B);
		sse(Cvtsd2ss, r, r);
		sse(X86Simd::AND.PS, r, fpuSignMask);
		sse(X86Simd::OR.PS, r, fpuSingleExponentOne);
		end4.emplace();
		toTiny->SetTarget();
	}
	if (flags)
	{
		sse(X86Simd::XOR.PD, t, t);
		sse(X86Simd::UCOMISD, r, t);
		const X86ForwardJump8 toZero(X86CondCode::E);
		setFlags(FlagU | FlagSU);
		toZero.SetTarget();
	}
	sse(Cvtsd2ss, r, r);
	sse(X86Simd::AND.PS, r, fpuSignMask);
	end1.SetTarget();
	end2.SetTarget();
	end3.SetTarget();
	if (end4)
		end4->SetTarget();
}

// --- Shared bodies ----------------------------------------------------------------------------------

enum class Op
{
	Add,
	Sub,
	Mul,
	Div
};

bool fullMode() { return g_emuConfig.Cpu.Recompiler.fpuFullMode != 0; }

// The default settings: fpuOverflow alone and an FPU MXCSR that rounds toward zero and reads
// denormals as zeros. Normal precision then gives the interpreter's results and flags.
bool exactMode()
{
	const auto& r = g_emuConfig.Cpu.Recompiler;
	const uint32_t csr = fpuMxcsr.bitmask & mxcsrMask;
	return !r.fpuFullMode && r.fpuOverflow && !r.fpuExtraOverflow && (csr & RoundMask) == RoundChop &&
		   (csr & DenormalsAreZero);
}

// Full precision and the exact mode follow the interpreter's model; the other settings the
// clamps of normal precision.
bool modelMode() { return fullMode() || exactMode(); }

// ZF := the single in r has exponent 0 (a zero of the model).
void testZero(const X86Reg32& scratch, int r)
{
	x86SimdRegReg(MovdFromXmm, xmm(r), scratch);
	x86TestRegImm(scratch, 0x7F800000);
}

// --- The slow path: the interpreter's routine -------------------------------------------------------

// An operand the interpreter's routine reads: its cached register (-1 when only its home holds it).
struct Source
{
	int cached;
	const void* home;
};

Source sourceS(const Operands& o) { return {o.s, &cop1Regs.fpr[fs()]}; }
Source sourceT(const Operands& o) { return {o.t, &cop1Regs.fpr[ft()]}; }
Source sourceAcc(const Operands& o) { return {o.acc, &cop1Regs.ACC}; }

// r := the pattern of the source.
void loadBits(const X86Reg32& r, const Source& s)
{
	if (s.cached >= 0)
		x86SimdRegReg(MovdFromXmm, xmm(s.cached), r);
	else
		x86MovLoad(r, at(s.home));
}

alignas(16) uint8_t fpuSavedXmm[8][16];
uint64_t fpuSavedMmx[8];
uint32_t fpuSavedGpr[3];

constexpr X86SimdOpcode MovqLoadMmx = X86Simd::op(0, 0x6F);
constexpr X86SimdOpcode MovqStoreMmx = X86Simd::op(0, 0x7F);

// A fast path's exits. Its value stands (Accept) or the instruction runs as the interpreter's
// routine (Slow): the sources' cached values go home, the XMM and MMX registers in use and
// EAX/ECX/EDX are kept across the call (MMX state left by EMMS, as the routine may use x87
// instructions), and the destination is loaded from its home.
class FastPath
{
public:
	void Accept(const X86ForwardJump32& j) { m_accept.push_back(j); }
	void Slow(const X86ForwardJump32& j) { m_slow.push_back(j); }
	void Accept(X86CondCode cc) { m_accept.emplace_back(cc); }
	void Slow(X86CondCode cc) { m_slow.emplace_back(cc); }

	// Ends a stage: its accepted values go on here, its slow exits become next's.
	void Continue(FastPath& next)
	{
		for (const X86ForwardJump32& j : m_accept)
			j.SetTarget();
		next.m_slow.insert(next.m_slow.end(), m_slow.begin(), m_slow.end());
		m_accept.clear();
		m_slow.clear();
	}

	// Emits the exits: fast's value into destination, else the routine's result from home.
	void End(int fast, int destination, void (*routine)(), std::initializer_list<Source> sources, const void* home)
	{
		for (const X86ForwardJump32& j : m_accept)
			j.SetTarget();
		movss(destination, fast);
		if (m_slow.empty())
			return;
		const X86ForwardJump32 done;
		for (const X86ForwardJump32& j : m_slow)
			j.SetTarget();
		for (const Source& s : sources)
		{
			if (s.cached >= 0)
				x86SimdRegMem(MovssStore, xmm(s.cached), at(s.home));
		}
		x86MovMemImm(at(&cpuRegs.code), int32_t(cpuRegs.code));
		const X86Reg32 saved[3] = {eax, ecx, edx};
		for (int i = 0; i < 3; i++)
			x86MovStore(at(&fpuSavedGpr[i]), saved[i]);
		bool mmx = recMmxUsed != 0;
		for (int i = 0; i < 8; i++)
		{
			if (recXmmRegs[i].inUse)
				x86SimdMovStore(X86Simd::MOVAPS, at(fpuSavedXmm[i]), xmm(i));
			if (recMmxRegs[i].inUse)
			{
				x86SimdRegMem(MovqStoreMmx, X86RegMmx(i), at(&fpuSavedMmx[i]));
				mmx = true;
			}
		}
		if (mmx)
		{
			x86Emms();
		}
		x86CallRel32(reinterpret_cast<const void*>(routine));
		for (int i = 0; i < 8; i++)
		{
			if (recXmmRegs[i].inUse)
				x86SimdMovLoad(X86Simd::MOVAPS, xmm(i), at(fpuSavedXmm[i]));
			if (recMmxRegs[i].inUse)
				x86SimdRegMem(MovqLoadMmx, X86RegMmx(i), at(&fpuSavedMmx[i]));
		}
		for (int i = 0; i < 3; i++)
			x86MovLoad(saved[i], at(&fpuSavedGpr[i]));
		sse(Movss, destination, home);
		done.SetTarget();
	}

private:
	std::vector<X86ForwardJump32> m_accept;
	std::vector<X86ForwardJump32> m_slow;
};

// Which zero operands let an exponent-0 result stand: any one of them (a product, a quotient) or
// all of them (a sum).
enum class Zeros
{
	Any,
	All
};

// The result in r stands when it is a normal number below the top (with chop, 0x7F7FFFFF is out
// too: an overflow stops there), or a zero whose zero operands make it exact; exponent 255 and
// everything else take the slow path. Falls through on a normal result.
void checkResult(FastPath& path, const Scratch& scratch, int r, bool chop, std::initializer_list<Source> zeros, Zeros which)
{
	const X86Reg32 s = scratch.M();
	x86SimdRegReg(MovdFromXmm, xmm(r), s);
	x86And(s, 0x7FFFFFFF);
	x86Sub(s, 0x00800000);
	x86Cmp(s, chop ? 0x7EFFFFFF : 0x7F000000);
	const X86ForwardJump32 normal(X86CondCode::B);
	x86TestRegReg(s, s);
	path.Slow(X86CondCode::NS);
	for (const Source& z : zeros)
	{
		loadBits(s, z);
		x86TestRegImm(s, 0x7F800000);
		if (which == Zeros::Any)
			path.Accept(X86CondCode::E);
		else
			path.Slow(X86CondCode::NE);
	}
	if (which == Zeros::Any)
		path.Slow(X86CondCode::Always);
	else
		path.Accept(X86CondCode::Always);
	normal.SetTarget();
}

// The FPU's multiplier is one unit below the truncated product only for exact products with bit 1
// of T set; those need S's low 22 fraction bits clear, so this test sends a superset to the slow
// path.
void checkBooth(FastPath& path, const Scratch& scratch, const Source& s, const Source& t)
{
	const X86Reg32 r = scratch.M();
	loadBits(r, t);
	x86TestRegImm(r, 2);
	const X86ForwardJump8 clear(X86CondCode::E);
	loadBits(r, s);
	x86TestRegImm(r, 0x003FFFFF);
	path.Slow(X86CondCode::E);
	clear.SetTarget();
}

// x := x op y on copies. Full precision packs by the model (quotients to nearest unless
// truncated); normal precision runs the scalar SSE forms with the settings' clamps, none in the
// exact mode, whose callers check the result.
void arithmetic(Op op, int x, int y, bool flags, const Scratch& scratch, bool truncate = false)
{
	const X86SimdFloatFamily& family = op == Op::Add ? X86Simd::ADD : op == Op::Sub ? X86Simd::SUB :
									   op == Op::Mul ? X86Simd::MUL : X86Simd::DIV;
	if (fullMode())
	{
		if (op == Op::Add || op == Op::Sub)
			truncateOperands(x, y, scratch);
		toDouble(x);
		toDouble(y);
		sse(family.SD, x, y);
		toSingle(x, y, op == Op::Div && !truncate, flags);
		return;
	}
	const bool exact = exactMode();
	const ClampSettings c = clamps();
	if (c.extra)
	{
		fpuFloat2(x, scratch);
		fpuFloat2(y, scratch);
	}
	if (op == Op::Add || op == Op::Sub)
		truncateOperands(x, y, scratch);
	sse(family.SS, x, y);
	if (c.overflow && !exact)
		recFpuClampMinMax(x);
}

int accRegister(uint32_t placement) { return int((placement >> 20) & 15); }
int fdRegister(uint32_t placement) { return int((placement >> 16) & 15); }

// The product of S and T in p (a copy of S; q holds T's copy), checked in the exact mode. The
// FpuMul fix's value skips the multiplication and the checks.
void product(FastPath& path, const Scratch& scratch, const Operands& o, int p, int q, bool flags)
{
	std::optional<X86ForwardJump32> fixed;
	mulFixCheck(p, q, fixed, scratch);
	if (modelMode())
		checkBooth(path, scratch, sourceS(o), sourceT(o));
	arithmetic(Op::Mul, p, q, flags, scratch);
	if (exactMode())
		checkResult(path, scratch, p, true, {sourceS(o), sourceT(o)}, Zeros::Any);
	if (fixed)
		path.Accept(*fixed);
}

// ADD/SUB/MUL and their accumulator forms: destination := S op T.
void binary(uint32_t placement, bool toAcc, Op op, void (*routine)())
{
	const Operands o = decode(placement);
	const OperandCopies c(o);
	const Scratch scratch;
	FastPath path;
	if (op == Op::Mul)
		product(path, scratch, o, c.s, c.t, true);
	else
	{
		arithmetic(op, c.s, c.t, true, scratch);
		if (exactMode())
			checkResult(path, scratch, c.s, true, {sourceS(o), sourceT(o)}, Zeros::All);
	}
	const int destination = toAcc ? accRegister(placement) : fdRegister(placement);
	path.End(c.s, destination, routine, {sourceS(o), sourceT(o)}, toAcc ? &cop1Regs.ACC : &cop1Regs.fpr[fd()]);
}

// MADD/MSUB and their accumulator forms: destination := ACC ± S*T. The product saturates or
// flushes silently; only the sum sets flags.
void multiplyAccumulate(uint32_t placement, bool toAcc, bool subtract, void (*routine)())
{
	const Operands o = decode(placement);
	const OperandCopies copies(o);
	const int p = copies.s, q = copies.t;
	const Scratch scratch;
	const bool full = fullMode();
	const bool exact = exactMode();
	const ClampSettings c = clamps();
	FastPath path;
	if (full)
	{
		checkBooth(path, scratch, sourceS(o), sourceT(o));
		toDouble(p);
		toDouble(q);
		sse(X86Simd::MUL.SD, p, q);
		toSingle(p, q, false, false);
	}
	else if (exact)
	{
		FastPath productPath;
		checkBooth(productPath, scratch, sourceS(o), sourceT(o));
		sse(X86Simd::MUL.SS, p, q);
		checkResult(productPath, scratch, p, true, {sourceS(o), sourceT(o)}, Zeros::Any);
		productPath.Continue(path);
	}
	else
	{
		if (c.extra)
		{
			fpuFloat2(p, scratch);
			fpuFloat2(q, scratch);
		}
		sse(X86Simd::MUL.SS, p, q);
	}
	loadAcc(q, o);
	if (!full && c.extra)
	{
		recFpuClampMinMax(p);
		recFpuClampMinMax(q);
	}
	if (full)
		arithmetic(subtract ? Op::Sub : Op::Add, q, p, true, scratch);
	else
	{
		truncateOperands(q, p, scratch);
		sse(subtract ? X86Simd::SUB.SS : X86Simd::ADD.SS, q, p);
		if (exact)
			checkResult(path, scratch, q, true, {sourceAcc(o), {p, nullptr}}, Zeros::All);
		else if (c.overflow)
			recFpuClampMinMax(q);
	}
	const int destination = toAcc ? accRegister(placement) : fdRegister(placement);
	path.End(q, destination, routine, {sourceS(o), sourceT(o), sourceAcc(o)},
		toAcc ? &cop1Regs.ACC : &cop1Regs.fpr[fd()]);
}

// d := the largest magnitude with the sign of d, xored with y's when given: in full precision
// and the exact mode 0x7FFFFFFF, as the interpreter, else the largest finite single.
void saturatedQuotient(int d, int y)
{
	if (y >= 0)
		sse(X86Simd::XOR.PS, d, y);
	sse(X86Simd::AND.PS, d, fpuSignMask);
	sse(X86Simd::OR.PS, d, modelMode() ? fpuAbsMask : xmmPlusMax);
}

// x := the root of its magnitude, rounded to nearest, with I/SI when bits (x's pattern, nonzero)
// has the sign set. Normal precision clamps the operand (before) or the root (after).
void rootOfMagnitude(int x, const X86Reg32& bits, bool clampBefore, bool clampAfter)
{
	x86TestRegReg(bits, bits);
	const X86ForwardJump8 toPositive(X86CondCode::NS);
	setFlags(FlagI | FlagSI);
	toPositive.SetTarget();
	sse(X86Simd::AND.PS, x, fpuAbsMask);
	if (fullMode())
	{
		toDouble(x);
		sse(X86Simd::SQRT.SD, x, x);
		sse(Cvtsd2ss, x, x);
		return;
	}
	if (clampBefore)
		sse(X86Simd::MIN.SS, x, xmmPlusMax);
	sse(X86Simd::SQRT.SS, x, x);
	if (clampAfter)
		recFpuClampMinMax(x);
}

// Division and square root round to nearest (toward minus infinity under FpuNegDiv in normal
// precision), whatever the configured rounding.
MxcsrSwitch nearestRounding(bool divide)
{
	if (fullMode())
		return MxcsrSwitch(&fpuFullRoundNearestMxcsr, fullWord(RoundNearest));
	if (divide && g_emuConfig.Gamefixes.FpuNegDivHack)
		return MxcsrSwitch(&fpuRoundDownMxcsr, withRounding(RoundDown));
	return MxcsrSwitch(&fpuRoundNearestMxcsr, withRounding(RoundNearest));
}

// Full precision truncates products and sums whatever the configured rounding.
std::optional<MxcsrSwitch> chopRounding()
{
	std::optional<MxcsrSwitch> s;
	if (fullMode())
		s.emplace(&fpuFullTruncateMxcsr, fullWord(RoundChop));
	return s;
}

// The forms that truncate (sums and products), into fd or ACC: S op T, or ACC op S*T.
void truncatingForm(uint32_t placement, bool toAcc, Op op, void (*routine)(), bool accumulate = false)
{
	const auto rounding = chopRounding();
	if (accumulate)
		multiplyAccumulate(placement, toAcc, op == Op::Sub, routine);
	else
		binary(placement, toAcc, op, routine);
}
} // namespace

// --- Generators ---------------------------------------------------------------------------------------

void recFpuGen_ADD_S(uint32_t placement) { truncatingForm(placement, false, Op::Add, ADD_S); }
void recFpuGen_ADDA_S(uint32_t placement) { truncatingForm(placement, true, Op::Add, ADDA_S); }
void recFpuGen_SUB_S(uint32_t placement) { truncatingForm(placement, false, Op::Sub, SUB_S); }
void recFpuGen_SUBA_S(uint32_t placement) { truncatingForm(placement, true, Op::Sub, SUBA_S); }
void recFpuGen_MUL_S(uint32_t placement) { truncatingForm(placement, false, Op::Mul, MUL_S); }
void recFpuGen_MULA_S(uint32_t placement) { truncatingForm(placement, true, Op::Mul, MULA_S); }
void recFpuGen_MADD_S(uint32_t placement) { truncatingForm(placement, false, Op::Add, MADD_S, true); }
void recFpuGen_MADDA_S(uint32_t placement) { truncatingForm(placement, true, Op::Add, MADDA_S, true); }
void recFpuGen_MSUB_S(uint32_t placement) { truncatingForm(placement, false, Op::Sub, MSUB_S, true); }
void recFpuGen_MSUBA_S(uint32_t placement) { truncatingForm(placement, true, Op::Sub, MSUBA_S, true); }

// S/T; a zero divisor gives the saturated quotient with D/SD (I/SI for 0/0). I and D are only
// ever set, as in the interpreter.
void recFpuGen_DIV_S(uint32_t placement)
{
	const MxcsrSwitch rounding = nearestRounding(true);
	const Operands o = decode(placement);
	const OperandCopies c(o);
	const Scratch scratch;
	const int d = c.s, y = c.t;
	FastPath path;
	testZero(scratch.M(), y);
	const X86ForwardJump32 toDivide(X86CondCode::NE);
	testZero(scratch.M(), d);
	const X86ForwardJump8 toZeroByZero(X86CondCode::E);
	setFlags(FlagD | FlagSD);
	const X86ForwardJump8 toResult;
	toZeroByZero.SetTarget();
	setFlags(FlagI | FlagSI);
	toResult.SetTarget();
	saturatedQuotient(d, y);
	path.Accept(X86CondCode::Always);
	toDivide.SetTarget();
	arithmetic(Op::Div, d, y, false, scratch);
	if (exactMode() && !g_emuConfig.Gamefixes.FpuNegDivHack)
		checkResult(path, scratch, d, false, {sourceS(o)}, Zeros::Any);
	path.End(d, fdRegister(placement), DIV_S, {sourceS(o), sourceT(o)}, &cop1Regs.fpr[fd()]);
}

// The root of |T|, rounded to nearest; a negative nonzero T sets I/SI, a zero gives +0. D is
// cleared, as in the interpreter.
void recFpuGen_SQRT_S(uint32_t placement)
{
	const MxcsrSwitch rounding = nearestRounding(false);
	const Operands o = decode(placement);
	const int x = tempXmm();
	loadT(x, o);
	const Scratch scratch;
	const X86Reg32 r = scratch.M();
	FastPath path;
	testZero(r, x);
	const X86ForwardJump8 toNonzero(X86CondCode::NE);
	sse(X86Simd::XOR.PS, x, x);
	path.Accept(X86CondCode::Always);
	toNonzero.SetTarget();
	const bool exact = exactMode();
	const ClampSettings c = clamps();
	rootOfMagnitude(x, r, c.overflow && !exact, c.extra);
	if (exact)
	{
		// Only an exponent-255 operand leaves the normal range.
		x86SimdRegReg(MovdFromXmm, xmm(x), r);
		x86And(r, 0x7F800000);
		x86Cmp(r, 0x7F800000);
		path.Slow(X86CondCode::E);
	}
	path.End(x, fdRegister(placement), SQRT_S, {sourceT(o)}, &cop1Regs.fpr[fd()]);
	recFreeXMMreg(x);
	clearFlags(FlagD);
}

// S divided by the rounded root of |T|, the quotient truncated in full precision and the exact
// mode (as the interpreter), rounded by the configured mode otherwise; a zero T gives the saturated quotient with D/SD (the sign of S
// alone there), a negative T sets I/SI.
void recFpuGen_RSQRT_S(uint32_t placement)
{
	const Operands o = decode(placement);
	const OperandCopies c(o);
	const Scratch scratch;
	const X86Reg32 r = scratch.M();
	const int x = c.t, d = c.s;
	const bool model = modelMode();
	FastPath path;
	testZero(r, x);
	const X86ForwardJump8 toNonzero(X86CondCode::NE);
	setFlags(FlagD | FlagSD);
	saturatedQuotient(d, model ? -1 : x);
	path.Accept(X86CondCode::Always);
	toNonzero.SetTarget();
	if (model)
	{
		{
			const MxcsrSwitch rounding = nearestRounding(false);
			rootOfMagnitude(x, r, false, false);
		}
		const auto rounding = chopRounding();
		arithmetic(Op::Div, d, x, false, scratch, true);
		if (exactMode())
			checkResult(path, scratch, d, true, {sourceS(o)}, Zeros::Any);
	}
	else
	{
		const ClampSettings cl = clamps();
		if (cl.extra)
			fpuFloat2(d, scratch);
		{
			const MxcsrSwitch rounding = nearestRounding(false);
			rootOfMagnitude(x, r, g_emuConfig.Cpu.Recompiler.fpuExtraOverflow, false);
		}
		sse(X86Simd::DIV.SS, d, x);
		if (cl.overflow)
			recFpuClampMinMax(d);
	}
	path.End(d, fdRegister(placement), RSQRT_S, {sourceS(o), sourceT(o)}, &cop1Regs.fpr[fd()]);
}

// The integer word S as a single: truncated in full precision and the exact mode (as the
// interpreter), rounded by the configured mode otherwise.
void recFpuGen_CVT_S(uint32_t placement)
{
	const auto rounding = chopRounding();
	const Operands o = decode(placement);
	const int d = fdRegister(placement);
	if (o.s >= 0)
		sse(Cvtdq2ps, d, o.s);
	else
		sse(Cvtsi2ss, d, &cop1Regs.fpr[fs()]);
}

// --- Dispatch -----------------------------------------------------------------------------------------

void recFpuOpDispatch(void (*generator)(uint32_t), uint32_t flags)
{
	const int s = fs(), t = ft(), d = fd();
	int rs = -1, rt = -1, rd = -1, ra = -1;
	if (flags & 0x80)
		rt = recAllocFprXMMreg(-1, t, RecModeRead);
	if (flags & 0x40)
		rs = recAllocFprXMMreg(-1, s, RecModeRead);
	uint32_t placement = 0x02;
	if (rs >= 0 && (recXmmRegs[rs].mode & RecModeWrite))
		placement |= 0x10;
	if (rt >= 0 && (recXmmRegs[rt].mode & RecModeWrite))
		placement |= 0x20;
	if (flags & 0x400)
		ra = recAllocFprXMMreg(-1, RecFpuAccIndex, RecModeWrite | ((flags & 0x200) ? RecModeRead : 0));
	else
	{
		if (flags & 0x200)
			ra = recAllocFprXMMreg(-1, RecFpuAccIndex, RecModeRead);
		if (flags & 0x10)
		{
			rd = recAllocFprXMMreg(-1, d, RecModeWrite | ((flags & 0x20) ? RecModeRead : 0));
			placement |= uint32_t(rd) << 16;
		}
	}
	if (ra >= 0)
		placement |= uint32_t(ra) << 20 | 0x40;
	if (rs >= 0)
		placement |= uint32_t(rs) << 8 | 0x04;
	if (rt >= 0)
		placement |= uint32_t(rt) << 12 | 0x08;
	generator(placement);
	recClearNeededXMMregs();
}

// --- COP1 entries ---------------------------------------------------------------------------------------

void recCop1_ADD_S() { recFpuOpDispatch(recFpuGen_ADD_S, 0x0D0); }
void recCop1_SUB_S() { recFpuOpDispatch(recFpuGen_SUB_S, 0x0D0); }
void recCop1_MUL_S() { recFpuOpDispatch(recFpuGen_MUL_S, 0x0D0); }
void recCop1_DIV_S() { recFpuOpDispatch(recFpuGen_DIV_S, 0x0D0); }
void recCop1_SQRT_S() { recFpuOpDispatch(recFpuGen_SQRT_S, 0x090); }
void recCop1_RSQRT_S() { recFpuOpDispatch(recFpuGen_RSQRT_S, 0x0D0); }
void recCop1_ADDA_S() { recFpuOpDispatch(recFpuGen_ADDA_S, 0x4C0); }
void recCop1_SUBA_S() { recFpuOpDispatch(recFpuGen_SUBA_S, 0x4C0); }
void recCop1_MULA_S() { recFpuOpDispatch(recFpuGen_MULA_S, 0x4C0); }
void recCop1_MADD_S() { recFpuOpDispatch(recFpuGen_MADD_S, 0x2D0); }
void recCop1_MSUB_S() { recFpuOpDispatch(recFpuGen_MSUB_S, 0x2D0); }
void recCop1_MADDA_S() { recFpuOpDispatch(recFpuGen_MADDA_S, 0x6C0); }
void recCop1_MSUBA_S() { recFpuOpDispatch(recFpuGen_MSUBA_S, 0x6C0); }
void recCop1_CVT_S() { recFpuOpDispatch(recFpuGen_CVT_S, 0x050); }

// Truncation toward zero; 0x80000000 from the host (out of range, exponent 255) becomes
// 0x7FFFFFFF for a non-negative operand. An exact -2^31 stays 0x80000000.
void recCop1_CVT_W()
{
	const int x = recCheckXMMreg(RecXmmFpr, fs(), RecModeRead);
	const int a = tempX86(0);
	const int d = tempX86(2);
	if (x < 0)
	{
		x86SimdRegMem(Cvttss2si, eax, at(&cop1Regs.fpr[fs()]));
		x86MovLoad(edx, at(&cop1Regs.fpr[fs()]));
		x86Shr(edx, 31);
	}
	else
	{
		if (!fullMode() && clamps().extra)
		{
			const int c = tempXmm();
			const Scratch scratch;
			movss(c, x);
			fpuFloat2(c, scratch);
			x86SimdRegReg(Cvttss2si, eax, xmm(c));
			recFreeXMMreg(c);
		}
		else
			x86SimdRegReg(Cvttss2si, eax, xmm(x));
		x86SimdRegReg(Movmskps, edx, xmm(x));
		x86And(edx, 1);
	}
	recDeleteCop1XMMreg(fd(), 2);
	x86Add(edx, 0x7FFFFFFF);
	x86Cmp(eax, int32_t(0x80000000));
	x86CmoveRegReg(eax, edx);
	x86MovStore(at(&cop1Regs.fpr[fd()]), eax);
	recFreeX86reg(d);
	recFreeX86reg(a);
}
