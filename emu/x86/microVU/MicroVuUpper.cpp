// Upper FMAC arithmetic (ADD, SUB, MUL, MADD, MSUB in every operand form, to a VF register or ACC)
// on SSE, with the MAC and status flags.
//
// The units' number model is matched exactly on the host for the operands it shares with IEEE
// single precision: products are IEEE products rounded toward zero; the adder cuts the operand
// with the smaller exponent to one bit below the larger operand's last place (25 or more
// exponents apart it counts as a zero) and then adds rounded toward zero, which is the model's
// adder. Exponent-0 operands are zeros (DAZ). What IEEE cannot express, an operand or result of
// exponent 255, an overflow (rounding toward zero leaves the largest magnitude) or a flushed
// underflow in a written field, is found in the results after the operation, and the word then
// runs through the interpreter's routine instead, before anything was stored: every result and
// flag is the interpreter's. Blocks run these forms under their own MXCSR word, which the
// units' start functions load. Each form comes in SSE2, SSE4.1 and AVX2 (VEX three-operand
// forms, lane shifts and blends in the adder) variants, chosen at compile time from the host; the
// rare paths (zeros, special lanes, the routine) go behind the block's end where a block
// compiles, inline elsewhere.
#include "x86/microVU/MicroVuEmit.h"

#include "x86/shared/RecColdPaths.h"
#include "x86/shared/VuXmmFields.h"
#include "x86/shared/XmmConstants.h"

#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "System/Base/Config.h"

#include <cstring>
#include <functional>
#include <vector>

namespace
{
enum class Fam
{
	Add,
	Sub,
	Mul,
	Madd,
	Msub,
};

// Operand forms: 0-3 broadcast of x..w, then Q, I and the register's own fields.
constexpr int FormQ = 4;
constexpr int FormI = 5;
constexpr int FormReg = 6;
// OPMULA and OPMSUB: fs.yzx times ft.zxy in x, y and z; w's MAC bits stay.
constexpr int FormOuter = 7;

struct UpperForm
{
	bool valid;
	Fam fam;
	int form;
	bool toAcc;
};

UpperForm decodeUpper(uint32_t upper)
{
	const uint32_t op = upper & 0x3f;
	if (op < 0x10)
		return {true, Fam(op >> 2 == 0 ? 0 : op >> 2 == 1 ? 1 : op >> 2 == 2 ? 3 : 4), int(op & 3), false};
	if (op >= 0x18 && op < 0x1c)
		return {true, Fam::Mul, int(op & 3), false};
	switch (op)
	{
		case 0x1c: return {true, Fam::Mul, FormQ, false};
		case 0x1e: return {true, Fam::Mul, FormI, false};
		case 0x20: return {true, Fam::Add, FormQ, false};
		case 0x21: return {true, Fam::Madd, FormQ, false};
		case 0x22: return {true, Fam::Add, FormI, false};
		case 0x23: return {true, Fam::Madd, FormI, false};
		case 0x24: return {true, Fam::Sub, FormQ, false};
		case 0x25: return {true, Fam::Msub, FormQ, false};
		case 0x26: return {true, Fam::Sub, FormI, false};
		case 0x27: return {true, Fam::Msub, FormI, false};
		case 0x28: return {true, Fam::Add, FormReg, false};
		case 0x29: return {true, Fam::Madd, FormReg, false};
		case 0x2a: return {true, Fam::Mul, FormReg, false};
		case 0x2c: return {true, Fam::Sub, FormReg, false};
		case 0x2d: return {true, Fam::Msub, FormReg, false};
		case 0x2e: return {true, Fam::Msub, FormOuter, false}; // OPMSUB
		default: break;
	}
	if (op < 0x3c)
		return {};
	// Accumulator forms: sub-table op - 0x3c, entry in bits 6-10.
	const int sub = int(op - 0x3c);
	const uint32_t entry = (upper >> 6) & 0x1f;
	switch (entry)
	{
		case 0: return {true, Fam::Add, sub, true};
		case 1: return {true, Fam::Sub, sub, true};
		case 2: return {true, Fam::Madd, sub, true};
		case 3: return {true, Fam::Msub, sub, true};
		case 6: return {true, Fam::Mul, sub, true};
		case 7:
			if (sub == 0 || sub == 2)
				return {true, Fam::Mul, sub == 0 ? FormQ : FormI, true};
			return {};
		case 8:
		case 9:
		{
			static const Fam fams[2][4] = {{Fam::Add, Fam::Madd, Fam::Add, Fam::Madd}, {Fam::Sub, Fam::Msub, Fam::Sub, Fam::Msub}};
			return {true, fams[entry - 8][sub], (sub & 2) ? FormI : FormQ, true};
		}
		case 10:
			if (sub < 3)
				return {true, sub == 0 ? Fam::Add : sub == 1 ? Fam::Madd : Fam::Mul, FormReg, true};
			return {};
		case 11:
			if (sub < 2)
				return {true, sub == 0 ? Fam::Sub : Fam::Msub, FormReg, true};
			if (sub == 2)
				return {true, Fam::Mul, FormOuter, true}; // OPMULA
			return {};
		default: return {};
	}
}

alignas(16) const uint32_t kOnes[4] = {1, 1, 1, 1};
alignas(16) const uint32_t k24Field[4] = {24u << 23, 24u << 23, 24u << 23, 24u << 23};
alignas(16) const uint32_t k127Field[4] = {127u << 23, 127u << 23, 127u << 23, 127u << 23};
alignas(16) const uint32_t k1Field[4] = {1u << 23, 1u << 23, 1u << 23, 1u << 23};
alignas(16) const uint32_t kMinus128[4] = {0xffffff80, 0xffffff80, 0xffffff80, 0xffffff80};
// -2^(d - 1) from d times 2^23: the sign and the exponent field 126 + d.
alignas(16) const uint32_t kMinusHalfBase[4] = {0xbf000000, 0xbf000000, 0xbf000000, 0xbf000000};
alignas(16) const uint32_t kOrdinaryTop[4] = {0xfefffffe, 0xfefffffe, 0xfefffffe, 0xfefffffe};
alignas(16) const uint32_t kSign[4] = {0x80000000, 0x80000000, 0x80000000, 0x80000000};
alignas(16) const uint32_t kBelowFltMax[4] = {0x7f7ffffe, 0x7f7ffffe, 0x7f7ffffe, 0x7f7ffffe};

// Lane c of a MOVMSKPS mask to MAC bit 3 - c (zero flags), and 4 higher for the sign flags.
struct FlagTables
{
	uint8_t zero[16];
	uint8_t sign[16];
	// Status from the MAC's low byte: Z and S, and the same in their sticky bits.
	uint32_t status[256];
	uint32_t sticky[256]; // the sticky bits alone
	FlagTables()
	{
		for (uint32_t i = 0; i < 16; ++i)
		{
			const uint32_t r = ((i & 1) << 3) | ((i & 2) << 1) | ((i & 4) >> 1) | ((i & 8) >> 3);
			zero[i] = uint8_t(r);
			sign[i] = uint8_t(r << 4);
		}
		for (uint32_t m = 0; m < 256; ++m)
		{
			const uint32_t now = ((m & 0x0f) ? 1u : 0u) | ((m & 0xf0) ? 2u : 0u);
			status[m] = now | (now << 6);
			sticky[m] = now << 6;
		}
	}
};
const FlagTables flagTables;

// The status table's entry for the MAC low byte in index.
X86Indirect statusOfMac(const X86Reg32& index)
{
	return X86Indirect32().Build(4, int32_t(uintptr_t(flagTables.status)), x86Empty32, index);
}
X86Indirect stickyOfMac(const X86Reg32& index)
{
	return X86Indirect32().Build(4, int32_t(uintptr_t(flagTables.sticky)), x86Empty32, index);
}

// Round toward zero, flush to zero, denormals are zero, every exception masked; the caller's
// word is kept per unit while a block runs, and in a slot of its own around a macro operation.
uint32_t vuNativeMxcsr = 0xffc0;
uint32_t hostMxcsrSave[3];

const X86SimdOpcode CVTTPS2DQ = X86Simd::op(0xF3, 0x5B);
const X86SimdOpcode MOVMSKPS = X86Simd::op(0, 0x50);

X86RegXmm xmm(int n) { return X86RegXmm(n); }
X86Indirect at(const void* p) { return X86Indirect::FromPointer(p); }
X86Indirect32 at32(const void* p) { return X86Indirect32::FromPointer(p); }

void movaps(const X86RegXmm& d, const X86RegXmm& s) { x86SimdMovRegReg(X86Simd::MOVAPS, d, s); }
void load(const X86RegXmm& d, const void* p) { x86SimdMovLoad(X86Simd::MOVAPS, d, at(p)); }
void store(const void* p, const X86RegXmm& s) { x86SimdMovStore(X86Simd::MOVAPS, at(p), s); }
void intOp(const X86SimdOpcode& op, const X86RegXmm& d, const X86RegXmm& s) { x86SimdRegReg(op, d, s); }
void intOpMem(const X86SimdOpcode& op, const X86RegXmm& d, const void* p) { x86SimdRegMem(op, d, at(p)); }
// Q and I are written as words: a word load takes them from the store buffer, a quadword load
// would wait for the store to finish.
void loadWord(const X86RegXmm& d, const void* p) { x86SimdRegMem(X86Simd::op(0xF3, 0x10), d, at(p)); } // MOVSS
// The word at p in every lane of d.
void loadBroadcast(const X86RegXmm& d, const void* p)
{
	if (vuXmmForms() >= VuXmmForms::Avx2)
		return x86VexRegMem(X86Simd::VBROADCASTSS, d, at(p));
	loadWord(d, p);
	x86SimdRegRegImm(X86Simd::PSHUFD, d, d, 0);
}
void stmxcsr(const void* p) { x86Stmxcsr(at(p)); }
void ldmxcsr(const void* p) { x86Ldmxcsr(at(p)); }

// The forms of the host within the tests' limit.
bool sse41Forms() { return vuXmmForms() >= VuXmmForms::Sse41; }
bool avx2Forms() { return vuXmmForms() >= VuXmmForms::Avx2; }

// d = a op b: the VEX form under AVX2, else a copy of a (where d is not a) and the SSE form; d
// is not b unless it is a.
void op3(const X86SimdOpcode& op, const X86RegXmm& d, const X86RegXmm& a, const X86RegXmm& b)
{
	if (avx2Forms())
		return x86VexRegRegReg(op, d, a, b);
	if (d.Id != a.Id)
		movaps(d, a);
	x86SimdRegReg(op, d, b);
}
void op3(const X86SimdOpcode& op, const X86RegXmm& d, const X86RegXmm& a, const void* b)
{
	if (avx2Forms())
		return x86VexRegRegMem(op, d, a, at(b));
	if (d.Id != a.Id)
		movaps(d, a);
	x86SimdRegMem(op, d, at(b));
}
void shift3(const X86SimdShiftOpcode& op, const X86RegXmm& d, const X86RegXmm& a, uint8_t count)
{
	if (avx2Forms())
		return x86VexShiftImm(op, d, a, count);
	if (d.Id != a.Id)
		movaps(d, a);
	x86SimdShiftImm(op, d, count);
}

// xmm0 = xmm0 + xmm1 under the model's adder; xmm7 and xmm1 keep the two addends as added. Only
// the addend with the smaller exponent is cut (by d - 1 bits, d the exponents' distance; all of
// it from 25 apart), so each lane puts that one in xmm1 and cuts it once: the low d - 1 bits are
// (2^d - 1) >> 1, with 2^d built as a float and converted; the SSE4.1 form converts -2^(d - 1)
// (-1 for d = 0), which is the mask of the bits kept. Addition commutes, rounded toward zero
// too, so the order of the addends changes no sum. The exponents stay in their field (times
// 2^23), where 2^d is d plus the bias.
// The AVX2 form builds the mask by a lane shift: -1 << (d + 7), 0 from d = 25 apart, shifted
// arithmetically right by 8 is -1 << (d - 1) for d from 1 and -1 for d = 0; the sign of ea - eb
// picks the addends apart. Uses xmm2-xmm5 (and xmm6 in the SSE2 form).
void emitModelAdd()
{
	if (avx2Forms())
	{
		op3(X86Simd::PAND, xmm(2), xmm(0), xmmExponentMask);
		op3(X86Simd::PAND, xmm(3), xmm(1), xmmExponentMask);
		op3(X86Simd::PSUB.D, xmm(2), xmm(2), xmm(3)); // ea - eb: negative where xmm1's is the larger
		x86VexRegReg(X86Simd::PABSD, xmm(4), xmm(2));
		shift3(X86Simd::PSRL.D, xmm(4), xmm(4), 23); // d
		load(xmm(3), kMinus128);
		op3(X86Simd::VPSLLVD, xmm(4), xmm(3), xmm(4)); // -1 << (d + 7)
		shift3(X86Simd::PSRA.D, xmm(4), xmm(4), 8); // the bits kept
		x86VexRegRegRegReg(X86Simd::VBLENDVPS, xmm(5), xmm(1), xmm(0), xmm(2)); // the smaller exponent's addend
		x86VexRegRegRegReg(X86Simd::VBLENDVPS, xmm(7), xmm(0), xmm(1), xmm(2));
		op3(X86Simd::PAND, xmm(1), xmm(5), xmm(4));
		op3(X86Simd::ADD.PS, xmm(0), xmm(7), xmm(1));
		return;
	}
	movaps(xmm(2), xmm(0));
	intOpMem(X86Simd::PAND, xmm(2), xmmExponentMask);
	movaps(xmm(3), xmm(1));
	intOpMem(X86Simd::PAND, xmm(3), xmmExponentMask);
	const bool sse41 = sse41Forms();
	intOp(X86Simd::PSUB.D, xmm(2), xmm(3)); // ea - eb
	movaps(xmm(3), xmm(2));
	x86SimdShiftImm(X86Simd::PSRA.D, xmm(3), 31); // lanes where xmm1's exponent is the larger
	if (sse41)
		intOp(X86Simd::PABSD, xmm(2), xmm(2)); // d, sooner than from the sign
	else
	{
		intOp(X86Simd::PXOR, xmm(2), xmm(3));
		intOp(X86Simd::PSUB.D, xmm(2), xmm(3)); // d
	}
	movaps(xmm(4), xmm(0));
	intOp(X86Simd::PXOR, xmm(4), xmm(1));
	intOp(X86Simd::PAND, xmm(4), xmm(3));
	intOp(X86Simd::PXOR, xmm(0), xmm(4));
	intOp(X86Simd::PXOR, xmm(1), xmm(4)); // xmm1: the smaller exponent's addend
	movaps(xmm(5), xmm(2));
	intOpMem(X86Simd::PCMPGT.D, xmm(5), k24Field);
	if (sse41)
	{
		intOpMem(X86Simd::PMAXSD, xmm(2), k1Field);
		intOpMem(X86Simd::PADD.D, xmm(2), kMinusHalfBase);
		x86SimdRegReg(CVTTPS2DQ, xmm(2), xmm(2)); // the bits kept but from 25 apart
		intOp(X86Simd::PANDN, xmm(5), xmm(2));
		intOp(X86Simd::PAND, xmm(1), xmm(5));
	}
	else
	{
		movaps(xmm(6), xmm(2));
		intOpMem(X86Simd::PADD.D, xmm(6), k127Field);
		x86SimdRegReg(CVTTPS2DQ, xmm(6), xmm(6));
		intOpMem(X86Simd::PSUB.D, xmm(6), kOnes);
		x86SimdShiftImm(X86Simd::PSRL.D, xmm(6), 1);
		intOp(X86Simd::POR, xmm(6), xmm(5));
		intOp(X86Simd::PANDN, xmm(6), xmm(1));
		movaps(xmm(1), xmm(6));
	}
	movaps(xmm(7), xmm(0));
	x86SimdRegReg(X86Simd::ADD.PS, xmm(0), xmm(1));
}

// d = lanes of r whose magnitude lies outside 0x00800000..0x7F7FFFFE: a zero (exponent 0), or a
// result orBeyondIeee finds. r plus 0x7F800000 puts that range at the bottom of the signed order.
void outsideOrdinary(const X86RegXmm& d, const X86RegXmm& r)
{
	op3(X86Simd::PAND, d, r, xmmMagnitudeMask);
	op3(X86Simd::PADD.D, d, d, xmmExponentMask);
	op3(X86Simd::PCMPGT.D, d, d, kOrdinaryTop);
}

// d = lanes of r with a magnitude from 0x7F7FFFFF up.
void beyondIeee(const X86RegXmm& d, const X86RegXmm& r)
{
	op3(X86Simd::PAND, d, r, xmmMagnitudeMask);
	op3(X86Simd::PCMPGT.D, d, d, kBelowFltMax);
}

// d |= lanes of r where IEEE and the model part: exponent 255, the magnitude rounding toward
// zero leaves after an overflow (also taken by an exact result there: it runs the routine too).
// Uses xmm2.
void orBeyondIeee(const X86RegXmm& d, const X86RegXmm& r)
{
	// Both are the magnitudes from 0x7F7FFFFF up.
	beyondIeee(xmm(2), r);
	intOp(X86Simd::POR, d, xmm(2));
}

// d = lanes of x whose exponent is 0; zero is a zeroed register.
void zeroExponent(const X86RegXmm& d, const X86RegXmm& x, const X86RegXmm& zero)
{
	op3(X86Simd::PAND, d, x, xmmExponentMask);
	op3(X86Simd::PCMPEQ.D, d, d, zero);
}

// xmm4 = lanes of the zero result r whose operands a and b were not zeros: a flushed underflow.
// For a sum, b == -a cancels exactly instead. Only the lanes of laneMask (MOVMSKPS order) count:
// without a zero result among them the operands are not looked at. Uses EAX, xmm2, xmm3 and
// xmm5.
void flushedLanes(const X86RegXmm& r, const X86RegXmm& a, const X86RegXmm& b, bool sum, uint32_t laneMask)
{
	intOp(X86Simd::PXOR, xmm(5), xmm(5));
	zeroExponent(xmm(4), r, xmm(5));
	x86SimdRegReg(MOVMSKPS, eax, xmm(4));
	x86TestRegImm(eax, int32_t(laneMask));
	X86ForwardJump8 noZero(X86CondCode::E);
	zeroExponent(xmm(2), a, xmm(5));
	zeroExponent(xmm(3), b, xmm(5));
	if (sum)
	{
		intOp(X86Simd::PAND, xmm(2), xmm(3)); // both zeros
		op3(X86Simd::PXOR, xmm(3), a, b);
		op3(X86Simd::PCMPEQ.D, xmm(3), xmm(3), kSign); // b == -a
	}
	intOp(X86Simd::POR, xmm(2), xmm(3));
	if (avx2Forms())
		op3(X86Simd::PANDN, xmm(4), xmm(2), xmm(4));
	else
	{
		intOp(X86Simd::PANDN, xmm(2), xmm(4));
		movaps(xmm(4), xmm(2));
	}
	noZero.SetTarget();
}

// The cold paths of the block being compiled on this thread (null: none, the paths go inline).
thread_local RecColdPathList<std::function<void()>>* coldPaths = nullptr;

// Flags: whether the lanes of xmm4, with a multiply-add's product's special lanes (in xmm6 or
// in ECX), meet laneMask. EAX changes.
void testLanes(uint32_t laneMask, bool productInXmm6, bool productInEcx)
{
	if (productInXmm6)
		intOp(X86Simd::POR, xmm(4), xmm(6));
	x86SimdRegReg(MOVMSKPS, eax, xmm(4));
	if (productInEcx)
		x86Or(eax, ecx);
	x86TestRegImm(eax, int32_t(laneMask));
}

// A rarely taken path, entered by forward jumps emitted before: inline behind a jump over it, or
// deferred to the block's cold paths. Either way it ends where the code after this call starts.
void emitRarePath(std::function<void()> path)
{
	if (coldPaths)
	{
		const uint8_t* const back = x86EmitPtr;
		coldPaths->Defer([path, back] {
			path();
			x86JumpTo(X86CondCode::Always, back);
		});
		return;
	}
	const X86ForwardJump32 over;
	path();
	over.SetTarget();
}

uint32_t laneBits(uint32_t dest)
{
	// dest x 8 .. w 1 to lane bits x 1 .. w 8
	return ((dest & 8) >> 3) | ((dest & 4) >> 1) | ((dest & 2) << 1) | ((dest & 1) << 3);
}
// The upper operations outside the arithmetic families: bit-pattern work, no flags but CLIP's.
enum class Misc
{
	None,
	Max,
	Min,
	Itof,
	Ftoi,
	Abs,
	Clip,
};

struct MiscForm
{
	Misc op = Misc::None;
	int form = 0; // MAX, MINI: broadcast 0-3, FormI or FormReg
	int shift = 0; // ITOF, FTOI: 0, 4, 12 or 15
};

MiscForm decodeMisc(uint32_t upper)
{
	const uint32_t op = upper & 0x3f;
	if (op >= 0x10 && op < 0x18)
		return {op < 0x14 ? Misc::Max : Misc::Min, int(op & 3), 0};
	switch (op)
	{
		case 0x1d: return {Misc::Max, FormI, 0};
		case 0x1f: return {Misc::Min, FormI, 0};
		case 0x2b: return {Misc::Max, FormReg, 0};
		case 0x2f: return {Misc::Min, FormReg, 0};
		default: break;
	}
	if (op < 0x3c)
		return {};
	static const int shifts[4] = {0, 4, 12, 15};
	const uint32_t sub = op - 0x3c, entry = (upper >> 6) & 0x1f;
	if (entry == 4 || entry == 5)
		return {entry == 4 ? Misc::Itof : Misc::Ftoi, 0, shifts[sub]};
	if (entry == 7 && sub == 1)
		return {Misc::Abs, 0, 0};
	if (entry == 7 && sub == 3)
		return {Misc::Clip, 0, 0};
	return {};
}

alignas(16) const uint32_t kIntExact[4] = {1u << 24, 1u << 24, 1u << 24, 1u << 24};
alignas(16) const uint32_t kIntExactNeg[4] = {0u - (1u << 24), 0u - (1u << 24), 0u - (1u << 24), 0u - (1u << 24)};

struct ScaleTables
{
	// 2^-shift and 2^shift of the four ITOF / FTOI forms, four lanes each.
	alignas(16) float down[16][4];
	alignas(16) float up[16][4];
	// CLIP: the + judgements of lanes x, y, z (bits 0-2) and the - ones (bits 4-6) to the clip
	// flag's x+ x- y+ y- z+ z- order; bits 3 and 7 (lane w) count for nothing.
	uint8_t clipBits[256];
	ScaleTables()
	{
		for (int k = 0; k < 16; ++k)
			for (int l = 0; l < 4; ++l)
			{
				down[k][l] = 1.0f / float(1 << k);
				up[k][l] = float(1 << k);
			}
		for (uint32_t m = 0; m < 256; ++m)
		{
			uint32_t bits = 0;
			for (int i = 0; i < 3; ++i)
			{
				if (m & (1u << i))
					bits |= 1u << (2 * i);
				if (m & (16u << i))
					bits |= 2u << (2 * i);
			}
			clipBits[m] = uint8_t(bits);
		}
	}
};
const ScaleTables scaleTables;

const X86SimdOpcode CVTDQ2PS = X86Simd::op(0, 0x5B);

// The fields of dest of the quadword at target from value; scratch may change.
void storeMasked(const void* target, uint32_t dest, const X86RegXmm& value, const X86RegXmm& scratch)
{
	if (dest == 15)
		return store(target, value);
	load(scratch, target);
	vuMergeXmmFields(scratch, value, int32_t(dest), false);
	store(target, scratch);
}

// d = the order keys the interpreter's MAX and MINI compare: x XOR ((x >> 31 arithmetic) >> 1).
void orderKey(const X86RegXmm& d, const X86RegXmm& x)
{
	shift3(X86Simd::PSRA.D, d, x, 31);
	x86SimdShiftImm(X86Simd::PSRL.D, d, 1);
	intOp(X86Simd::PXOR, d, x);
}

// d = eeFloatOrderKey of each lane of x: 0 for exponent 0, else the magnitude with its sign. t
// is scratch.
void modelKey(const X86RegXmm& d, const X86RegXmm& x, const X86RegXmm& t)
{
	op3(X86Simd::PAND, t, x, xmmExponentMask);
	intOp(X86Simd::PXOR, d, d);
	intOp(X86Simd::PCMPEQ.D, t, d); // exponent 0
	op3(X86Simd::PAND, d, x, xmmMagnitudeMask);
	intOp(X86Simd::PANDN, t, d); // the magnitude, 0 for the zeros
	shift3(X86Simd::PSRA.D, d, x, 31);
	intOp(X86Simd::PXOR, t, d);
	if (avx2Forms())
		return op3(X86Simd::PSUB.D, d, t, d);
	intOp(X86Simd::PSUB.D, t, d);
	movaps(d, t);
}

bool emitMisc(const VuRegisterFile& vu, uint32_t upper, const MiscForm& m, VuOpRoutine routine)
{
	const uint32_t dest = (upper >> 21) & 15, fd = (upper >> 6) & 31, fs = (upper >> 11) & 31, ft = (upper >> 16) & 31;
	switch (m.op)
	{
		case Misc::Max:
		case Misc::Min:
		{
			if (fd == 0 || dest == 0)
				return true;
			load(xmm(0), &vu.VF[fs]);
			if (m.form == FormI)
				loadBroadcast(xmm(1), &vu.VI[VuRegI]);
			else
			{
				load(xmm(1), &vu.VF[ft]);
				if (m.form < 4)
					x86SimdRegRegImm(X86Simd::PSHUFD, xmm(1), xmm(1), uint8_t(0x55 * m.form));
			}
			orderKey(xmm(2), xmm(0));
			orderKey(xmm(3), xmm(1));
			// The second operand where it is strictly above (MAX) or below (MINI) the first.
			if (m.op == Misc::Max)
			{
				intOp(X86Simd::PCMPGT.D, xmm(3), xmm(2));
				movaps(xmm(2), xmm(3));
			}
			else
				intOp(X86Simd::PCMPGT.D, xmm(2), xmm(3));
			intOp(X86Simd::PAND, xmm(1), xmm(2));
			intOp(X86Simd::PANDN, xmm(2), xmm(0));
			intOp(X86Simd::POR, xmm(2), xmm(1));
			storeMasked(&vu.VF[fd], dest, xmm(2), xmm(3));
			return true;
		}
		case Misc::Abs:
			if (ft == 0 || dest == 0)
				return true;
			load(xmm(0), &vu.VF[fs]);
			op3(X86Simd::PAND, xmm(1), xmm(0), xmmExponentMask);
			intOp(X86Simd::PXOR, xmm(2), xmm(2));
			intOp(X86Simd::PCMPEQ.D, xmm(1), xmm(2));
			intOpMem(X86Simd::PAND, xmm(0), xmmMagnitudeMask);
			intOp(X86Simd::PANDN, xmm(1), xmm(0));
			storeMasked(&vu.VF[ft], dest, xmm(1), xmm(2));
			return true;
		case Misc::Ftoi:
			// Truncation saturates as the model does: CVTTPS2DQ gives 0x80000000 beyond the range
			// (and for exponent 255), which becomes 0x7FFFFFFF where the operand was positive.
			if (ft == 0 || dest == 0)
				return true;
			load(xmm(0), &vu.VF[fs]);
			op3(X86Simd::PXOR, xmm(1), xmm(0), kSign);
			if (m.shift)
				x86SimdRegMem(X86Simd::MUL.PS, xmm(0), at(scaleTables.up[m.shift]));
			x86SimdRegReg(CVTTPS2DQ, xmm(0), xmm(0));
			x86SimdShiftImm(X86Simd::PSRA.D, xmm(1), 31);
			op3(X86Simd::PCMPEQ.D, xmm(2), xmm(0), kSign);
			intOp(X86Simd::PAND, xmm(1), xmm(2));
			intOp(X86Simd::PADD.D, xmm(0), xmm(1));
			storeMasked(&vu.VF[ft], dest, xmm(0), xmm(1));
			return true;
		case Misc::Itof:
		{
			// Integers up to 2^24 in magnitude convert exactly; larger ones round to nearest in
			// the model, which the routine does.
			if (ft == 0 || dest == 0)
				return true;
			load(xmm(0), &vu.VF[fs]);
			movaps(xmm(1), xmm(0));
			intOpMem(X86Simd::PCMPGT.D, xmm(1), kIntExact);
			load(xmm(2), kIntExactNeg);
			intOp(X86Simd::PCMPGT.D, xmm(2), xmm(0));
			intOp(X86Simd::POR, xmm(1), xmm(2));
			x86SimdRegReg(MOVMSKPS, eax, xmm(1));
			x86TestRegImm(eax, int32_t(laneBits(dest)));
			const X86ForwardJump32 special(X86CondCode::NE);
			x86SimdRegReg(CVTDQ2PS, xmm(0), xmm(0));
			if (m.shift)
				x86SimdRegMem(X86Simd::MUL.PS, xmm(0), at(scaleTables.down[m.shift]));
			storeMasked(&vu.VF[ft], dest, xmm(0), xmm(1));
			const VuRegisterFile* const regs = &vu;
			emitRarePath([=] {
				special.SetTarget();
				mvuEmitRoutineCall(*regs, upper, routine);
			});
			return true;
		}
		case Misc::Clip:
		{
			// fs.x, y, z against +|ft.w| and -|ft.w| on the model's order (exponent-0 zeros).
			load(xmm(0), &vu.VF[fs]);
			x86SimdRegMemImm(X86Simd::PSHUFD, xmm(1), at(&vu.VF[ft]), 0xff);
			intOpMem(X86Simd::PAND, xmm(1), xmmMagnitudeMask);
			modelKey(xmm(2), xmm(0), xmm(3));
			// The key of |w|, which has no sign: its magnitude, 0 for exponent 0.
			op3(X86Simd::PAND, xmm(6), xmm(1), xmmExponentMask);
			intOp(X86Simd::PXOR, xmm(5), xmm(5));
			intOp(X86Simd::PCMPEQ.D, xmm(6), xmm(5));
			intOp(X86Simd::PANDN, xmm(6), xmm(1));
			intOp(X86Simd::PSUB.D, xmm(5), xmm(6)); // -|w|
			op3(X86Simd::PCMPGT.D, xmm(3), xmm(2), xmm(6)); // above +|w|
			intOp(X86Simd::PCMPGT.D, xmm(5), xmm(2)); // below -|w|
			x86SimdRegReg(MOVMSKPS, eax, xmm(3));
			x86SimdRegReg(MOVMSKPS, ecx, xmm(5));
			x86Shl(ecx, 4);
			x86Or(eax, ecx);
			x86MovExtendLoad8(false, eax, X86Indirect8().Build(1, int32_t(uintptr_t(scaleTables.clipBits)), x86Empty32, eax));
			x86MovLoad(edx, at32(&vu.clipflag));
			x86Shl(edx, 6);
			x86Or(edx, eax);
			x86And(edx, 0xffffff);
			x86MovStore(at32(&vu.clipflag), edx);
			return true;
		}
		default: return false;
	}
}
} // namespace

MvuColdPaths::MvuColdPaths() : m_outer(coldPaths)
{
	coldPaths = &m_paths;
}

MvuColdPaths::~MvuColdPaths()
{
	coldPaths = m_outer;
}

void MvuColdPaths::Emit()
{
	m_paths.EmitAll([](std::function<void()>& path) { path(); });
}

void mvuEmitEnterNativeMxcsr(uint32_t unit)
{
	stmxcsr(&hostMxcsrSave[unit]);
	ldmxcsr(&vuNativeMxcsr);
}

void mvuEmitLeaveNativeMxcsr(uint32_t unit)
{
	ldmxcsr(&hostMxcsrSave[unit]);
}

// --- Clamping ------------------------------------------------------------------------------------

namespace
{
alignas(16) const uint32_t kMinusMax[4] = {0xff7fffff, 0xff7fffff, 0xff7fffff, 0xff7fffff};
// Lane 0 only, for a single field with PMINSD and PMINUD.
alignas(16) const uint32_t kPlusMaxLane0[4] = {0x7f7fffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
alignas(16) const uint32_t kMinusMaxLane0[4] = {0xff7fffff, 0xffffffff, 0xffffffff, 0xffffffff};

bool singleField(int32_t mask) { return mask == 8 || mask == 4 || mask == 2 || mask == 1; }

} // namespace

MvuClampSettings mvuClampSettings()
{
	const CpuSettings::RecompilerOptions& r = g_emuConfig.Cpu.Recompiler;
	return {r.vuOverflow != 0, r.vuExtraOverflow != 0, r.vuSignOverflow != 0};
}

void mvuClampMinMax(const X86RegXmm& reg, int32_t mask, bool preclamp)
{
	const MvuClampSettings c = mvuClampSettings();
	if (!((c.extra && preclamp) || (!c.extra && c.overflow)))
		return;
	const bool single = singleField(mask);
	x86SimdRegMem(single ? X86Simd::MIN.SS : X86Simd::MIN.PS, reg, at(xmmPlusMax));
	x86SimdRegMem(single ? X86Simd::MAX.SS : X86Simd::MAX.PS, reg, at(kMinusMax));
}

void mvuClampOperand(const MicroVuState& mvu, const X86RegXmm& reg, const X86RegXmm& temp, int32_t mask, bool preclamp)
{
	const MvuClampSettings c = mvuClampSettings();
	if (!(c.sign && (!c.extra || preclamp)))
		return mvuClampMinMax(reg, mask, preclamp);
	// Infinities and NaN patterns become the largest magnitude of their own sign.
	const bool single = singleField(mask);
	if (sse41Forms())
	{
		intOpMem(X86Simd::PMINSD, reg, single ? kPlusMaxLane0 : xmmPlusMax);
		intOpMem(X86Simd::PMINUD, reg, single ? kMinusMaxLane0 : kMinusMax);
		return;
	}
	X86RegXmm t = temp;
	const bool borrowed = t.IsEmpty();
	if (borrowed)
	{
		t = xmm((reg.Id + 1) % 8);
		store(mvu.clampSpill, t);
	}
	movaps(t, reg);
	x86SimdRegMem(X86Simd::AND.PS, t, at(kSign));
	x86SimdRegMem(single ? X86Simd::MIN.SS : X86Simd::MIN.PS, reg, at(xmmPlusMax));
	x86SimdRegMem(single ? X86Simd::MAX.SS : X86Simd::MAX.PS, reg, at(kMinusMax));
	x86SimdRegReg(X86Simd::OR.PS, reg, t);
	if (borrowed)
		load(t, mvu.clampSpill);
}

void mvuPreclamp(const MicroVuState& mvu, const X86RegXmm& reg, const X86RegXmm& temp, int32_t mask)
{
	if (mvuClampSettings().extra)
		mvuClampOperand(mvu, reg, temp, mask, true);
}

void mvuPostclamp(const X86RegXmm& reg, int32_t mask)
{
	const MvuClampSettings c = mvuClampSettings();
	if (c.extra && !c.sign)
		mvuClampMinMax(reg, mask, true);
}

bool mvuAccStoresMayGo()
{
	return avx2Forms();
}

bool mvuUpperSetsStatus(uint32_t upper)
{
	return mvuHasUpperEmitter(upper) && decodeMisc(upper).op == Misc::None;
}

// Status bits are ORs over the MAC's fields, so the status of the OR of several MAC bytes holds
// the sticky bits of each.
void mvuEmitDeferredStatusMerge(const MicroVuState& mvu)
{
	x86MovLoad(eax, stickyOfMac(ebx));
	x86Or(at32(&mvu.Regs().statusflag), eax);
	x86Xor(ebx, ebx);
}

bool mvuHasUpperEmitter(uint32_t upper)
{
	if (!mvuEmitSwitches.upper || (upper & 0x7ff) == 0x2ff)
		return false;
	if (!hostCpu.Identified)
		hostCpu.Identify();
	if (!(mxcsrMask & 0x40)) // no DAZ on this host
		return false;
	if (decodeMisc(upper).op != Misc::None)
		return true;
	const UpperForm f = decodeUpper(upper);
	if (!f.valid)
		return false;
	// The ADDi special pair of the game fix goes through the interpreter's routine.
	if (g_emuConfig.Gamefixes.VuAddSubHack && f.fam == Fam::Add && f.form == FormI && !f.toAcc)
		return false;
	return f.form == FormOuter || ((upper >> 21) & 15) != 0;
}

namespace
{
// The operands an arithmetic form clamps before it starts (with the operand clamp): 1 ft (or the
// broadcast, I or Q operand), 2 fs, 4 ACC.
uint32_t clampOptions(const UpperForm& f, uint32_t dest, bool macroMode)
{
	const bool broadcast = f.form < 4;
	switch (f.fam)
	{
		case Fam::Sub: return !f.toAcc && dest == 15 ? 3 : 0;
		case Fam::Mul:
			if (f.form == FormOuter)
				return 0;
			if (f.toAcc)
				return broadcast ? 2 : 0;
			return dest == 15 ? 3 : 2;
		case Fam::Madd:
			if (!broadcast)
				return 0;
			return !f.toAcc && f.form == 3 && macroMode ? 7 : 2;
		default: return 0;
	}
}
} // namespace

bool mvuEmitUpper(const MicroVuState& mvu, uint32_t upper, VuOpRoutine routine, bool clamps, int32_t* xmm0Holds,
	MvuMacStore* macStore)
{
	const int32_t heldBefore = xmm0Holds ? *xmm0Holds : -1;
	if (xmm0Holds)
		*xmm0Holds = -1;
	if (!mvuHasUpperEmitter(upper))
		return false;
	VuRegisterFile& vu = mvu.Regs();
	const MiscForm misc = decodeMisc(upper);
	if (misc.op != Misc::None)
		return emitMisc(vu, upper, misc, routine);
	const UpperForm f = decodeUpper(upper);
	const uint32_t fd = (upper >> 6) & 31, fs = (upper >> 11) & 31, ft = (upper >> 16) & 31;
	const bool outer = f.form == FormOuter;
	const uint32_t dest = outer ? 14 : (upper >> 21) & 15;

	// The clamps work on the host copies only: a special result still runs the routine on the
	// register file's own values. Fields stay in their lanes here, so the packed forms serve. The
	// overflow clamp alone (the default) changes nothing but exponent-255 operands, which left
	// unclamped make the host result special in their lanes (an infinity or a NaN, also against a
	// zero or a denormal) and so run the routine; clamped they could give an ordinary wrong
	// result. That clamp is left out. The extra and sign clamps keep their trade (results follow
	// the clamp).
	const MvuClampSettings clampSettings = mvuClampSettings();
	const bool clampsKept = clamps && (clampSettings.extra || clampSettings.sign);
	// A register xmm0 holds already serves without a load (not under the clamps, which change
	// their copies); a multiply-add then keeps a held ACC there and multiplies in xmm2.
	const int32_t held = clampsKept ? -1 : heldBefore;
	const bool multiplyAdd = f.fam == Fam::Madd || f.fam == Fam::Msub;
	const bool accHeld = multiplyAdd && held == MvuHeldAcc;
	const X86RegXmm fsReg = accHeld ? xmm(2) : xmm(0);
	auto loadVf = [&](const X86RegXmm& d, uint32_t reg) {
		if (int32_t(reg) != held)
			load(d, &vu.VF[reg]);
		else if (d.Id != 0)
			movaps(d, xmm(0));
	};
	// d = the fields of reg as the shuffle picks them.
	auto loadShuffled = [&](const X86RegXmm& d, uint32_t reg, uint8_t order) {
		if (int32_t(reg) == held)
			x86SimdRegRegImm(X86Simd::PSHUFD, d, xmm(0), order);
		else
			x86SimdRegMemImm(X86Simd::PSHUFD, d, at(&vu.VF[reg]), order);
	};
	const uint32_t options = clampsKept ? clampOptions(f, dest, mvu.macroMode != 0) : 0;
	// fs serves only the product (a product's rare path reads it again): read from memory, unless
	// something clamps it.
	const bool fsInMemory = f.fam != Fam::Add && f.fam != Fam::Sub && !outer && int32_t(fs) != held &&
		!(options & 2) && !(clamps && clampSettings.extra);
	if (outer)
	{
		loadShuffled(xmm(1), ft, 0xD2); // z x y w
		loadShuffled(fsReg, fs, 0xC9); // y z x w
	}
	else
	{
		if (f.form == FormQ || f.form == FormI)
			loadBroadcast(xmm(1), &vu.VI[f.form == FormQ ? VuRegQ : VuRegI]);
		else if (f.form < 4)
			loadShuffled(xmm(1), ft, uint8_t(0x55 * f.form));
		else
			loadVf(xmm(1), ft);
		if (!fsInMemory)
			loadVf(fsReg, fs);
	}
	if (options & 1)
		mvuClampOperand(mvu, xmm(1), xmm(2), 15, false);
	if (options & 2)
		mvuClampOperand(mvu, xmm(0), xmm(2), 15, false);
	auto preclamp = [&](const X86RegXmm& a, const X86RegXmm& b) {
		if (clamps)
		{
			mvuPreclamp(mvu, a, xmm(2), 15);
			mvuPreclamp(mvu, b, xmm(2), 15);
		}
	};
	auto postclamp = [&](const X86RegXmm& r) {
		if (clamps)
			mvuPostclamp(r, 15);
	};
	// After the operation: a multiply-add's product's special lanes are in xmm6 (the adder's
	// SSE2 form uses xmm6: ECX then), xmm7 and xmm1 the operands the flushed-lane test looks at.
	const uint32_t lanes = laneBits(dest);
	const bool productLanesInXmm6 = multiplyAdd && sse41Forms();
	const bool productLanesInEcx = multiplyAdd && !productLanesInXmm6;
	bool sum = true;
	switch (f.fam)
	{
		case Fam::Add:
		case Fam::Sub:
			if (f.fam == Fam::Sub)
				x86SimdRegMem(X86Simd::XOR.PS, xmm(1), at(kSign));
			preclamp(xmm(0), xmm(1));
			emitModelAdd();
			postclamp(xmm(0));
			break;
		case Fam::Mul:
			preclamp(xmm(0), xmm(1));
			if (fsInMemory)
				op3(X86Simd::MUL.PS, xmm(0), xmm(1), &vu.VF[fs]);
			else
			{
				movaps(xmm(7), xmm(0));
				x86SimdRegReg(X86Simd::MUL.PS, xmm(0), xmm(1));
			}
			postclamp(xmm(0));
			sum = false;
			break;
		default:
			// A flushed product is the model's too (a zero of its sign, its flag not kept).
			preclamp(xmm(0), xmm(1));
			if (fsInMemory)
				op3(X86Simd::MUL.PS, xmm(1), xmm(1), &vu.VF[fs]);
			else
				x86SimdRegReg(X86Simd::MUL.PS, xmm(1), fsReg);
			postclamp(xmm(1));
			beyondIeee(xmm(6), xmm(1)); // orBeyondIeee on no lanes
			if (productLanesInEcx)
				x86SimdRegReg(MOVMSKPS, ecx, xmm(6));
			if (f.fam == Fam::Msub)
				x86SimdRegMem(X86Simd::XOR.PS, xmm(1), at(kSign));
			if (!accHeld)
				load(xmm(0), &vu.ACC);
			if (options & 4)
				mvuClampOperand(mvu, xmm(0), xmm(2), 15, false);
			preclamp(xmm(0), xmm(1));
			emitModelAdd();
			postclamp(xmm(0));
			break;
	}

	// The common case first: every written field an ordinary nonzero number, so no zero flag, no
	// flushed underflow and nothing for the routine (but a product's special lanes).
	outsideOrdinary(xmm(4), xmm(0));
	testLanes(lanes, productLanesInXmm6, productLanesInEcx);
	X86ForwardJump32 unordinary(X86CondCode::NE);
	x86SimdRegReg(MOVMSKPS, ecx, xmm(0));
	if (lanes != 15) // MOVMSKPS sets no other bits
		x86And(ecx, int32_t(lanes));
	x86MovExtendLoad8(false, eax, X86Indirect8().Build(1, int32_t(uintptr_t(flagTables.sign)), x86Empty32, ecx));

	// EAX: the MAC's low byte. Status: Z and S with their sticky bits.
	uint8_t* const flagsAndResult = x86EmitPtr;
	std::vector<X86ForwardJump32> special;
	if (outer)
	{
		// w keeps its MAC bits and the status sees them: underflow or overflow there is the
		// routine's case.
		x86MovLoad(edx, at32(&vu.macflag));
		x86TestRegImm(edx, 0x1100);
		special.emplace_back(X86CondCode::NE);
		x86And(edx, int32_t(0xffff0011));
		x86Or(edx, eax);
		x86MovExtendReg8(false, eax, dl);
		x86MovStore(at32(&vu.macflag), edx);
	}
	else if (!(macStore && macStore->skip))
	{
		// The upper half stays. A whole-word store: a later word load of the flag then takes it
		// from the store buffer, which a half-word store would stall.
		uint8_t* const at = x86EmitPtr;
		x86MovLoad(edx, at32(&vu.macflag));
		x86And(edx, int32_t(0xffff0000));
		x86Or(edx, eax);
		x86MovStore(at32(&vu.macflag), edx);
		if (macStore)
		{
			macStore->at = at;
			macStore->size = uint32_t(x86EmitPtr - at);
		}
	}
	const bool foldDeferred = mvu.foldDeferredStatus && !mvu.deferStatusUpdate;
	if (mvu.deferStatusUpdate)
		x86Or(ebx, eax);
	else
	{
		x86MovLoad(edx, at32(&vu.statusflag));
		x86And(edx, 0xff0);
		x86Or(edx, statusOfMac(eax));
		if (foldDeferred)
			x86Or(edx, stickyOfMac(ebx));
		x86MovStore(at32(&vu.statusflag), edx);
		if (foldDeferred)
			x86Xor(ebx, ebx);
	}

	// The result (VF00 takes none).
	const void* target = f.toAcc ? static_cast<const void*>(&vu.ACC) : fd ? static_cast<const void*>(&vu.VF[fd]) : nullptr;
	// With SSE4.1 the other fields join the result in xmm0 (one BLENDPS either way), so that a
	// part-register result leaves xmm0 holding the register too.
	const bool mergeIntoResult = dest != 15 && sse41Forms();
	if (target)
	{
		if (dest == 15)
		{
			if (!(f.toAcc && macStore && macStore->skipAcc && xmm0Holds && !clampsKept))
				store(target, xmm(0));
		}
		else if (mergeIntoResult)
		{
			load(xmm(1), target);
			vuMergeXmmFields(xmm(0), xmm(1), int32_t(15 & ~dest), false);
			store(target, xmm(0));
		}
		else
		{
			load(xmm(1), target);
			vuMergeXmmFields(xmm(1), xmm(0), int32_t(dest), false);
			store(target, xmm(1));
		}
	}
	// The result leaves xmm0 holding its register on both paths.
	const bool holdsResult = xmm0Holds && !clampsKept && target && (dest == 15 || mergeIntoResult);
	if (holdsResult)
		*xmm0Holds = f.toAcc ? MvuHeldAcc : int32_t(fd);
	if (macStore)
	{
		macStore->accWrite = f.toAcc;
		macStore->accStore = holdsResult && f.toAcc && dest == 15;
	}
	// ACC as it was, from the adder's two blends (xmm5 holds it where xmm2's sign is set, xmm7
	// elsewhere), for the routine of a rare path.
	const bool accToFile = accHeld && avx2Forms();
	const void* const accAt = &vu.ACC;
	VuRegisterFile* const regs = &vu;
	const void* const fsAt = &vu.VF[fs];
	const MicroVuState* const unit = &mvu;
	emitRarePath([=]() mutable {
		// Zeros or special lanes. xmm4: the lanes the routine must compute.
		unordinary.SetTarget();
		if (accToFile)
		{
			x86VexRegRegRegReg(X86Simd::VBLENDVPS, xmm(3), xmm(7), xmm(5), xmm(2));
			store(accAt, xmm(3));
		}
		if (!sum && fsInMemory)
			load(xmm(7), fsAt);
		flushedLanes(xmm(0), xmm(7), xmm(1), sum, lanes);
		orBeyondIeee(xmm(4), xmm(0));
		testLanes(lanes, productLanesInXmm6, productLanesInEcx);
		special.emplace_back(X86CondCode::NE);
		// MAC: zero and sign of the written fields.
		shift3(X86Simd::PSLL.D, xmm(2), xmm(0), 1);
		intOp(X86Simd::PXOR, xmm(3), xmm(3));
		intOp(X86Simd::PCMPEQ.D, xmm(2), xmm(3));
		x86SimdRegReg(MOVMSKPS, eax, xmm(2));
		x86SimdRegReg(MOVMSKPS, ecx, xmm(0));
		if (lanes != 15)
		{
			x86And(eax, int32_t(lanes));
			x86And(ecx, int32_t(lanes));
		}
		x86MovExtendLoad8(false, eax, X86Indirect8().Build(1, int32_t(uintptr_t(flagTables.zero)), x86Empty32, eax));
		x86MovExtendLoad8(false, ecx, X86Indirect8().Build(1, int32_t(uintptr_t(flagTables.sign)), x86Empty32, ecx));
		x86Or(eax, ecx);
		x86JumpTo(X86CondCode::Always, flagsAndResult);

		for (const X86ForwardJump32& j : special)
			j.SetTarget();
		if (foldDeferred)
			mvuEmitDeferredStatusMerge(*unit);
		mvuEmitRoutineCall(*regs, upper, routine);
		if (holdsResult)
			load(xmm(0), target);
	});
	return true;
}
