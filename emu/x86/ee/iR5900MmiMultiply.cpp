// MMI recompilers on HI and LO: the parallel multiplies and multiply-adds with HI and LO held in
// XMM registers, PMFHL and PMTHL, and the colour conversions PEXT5 and PPAC5. The divides, PMFHL
// in its saturating-word format and the signed word multiplies on hosts without SSE4.1 compile as
// interpreter calls.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"

#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

namespace
{
struct Operands
{
	X86RegXmm s, t, d, lo, hi;
	bool hasRd;
};

bool sse41()
{
	return (hostCpu.Features & HostCpuInfo::FeatureSse41) != 0;
}

// The XMM registers of rs, rt, rd (when written and not 0), LO and HI by RecOperandFlags.
Operands allocate(int flags)
{
	if (recRd() == 0)
		flags &= ~RecWritesRd;
	const RecXmmInfo r = recCompileXmm(flags);
	auto reg = [](int x) { return X86RegXmm(x < 0 ? 0 : x); };
	return {reg(r.s), reg(r.t), reg(r.d), reg(r.lo), reg(r.hi), (flags & RecWritesRd) != 0};
}

X86RegXmm temporary()
{
	return X86RegXmm(recAllocTempXMMreg(0, -1));
}

void release(const X86RegXmm& x)
{
	recFreeXMMreg(x.Id);
}

void copy(const X86RegXmm& to, const X86RegXmm& from)
{
	x86SimdMovRegReg(X86Simd::MOVAPS, to, from);
}

void ones(const X86RegXmm& x)
{
	x86SimdRegReg(X86Simd::PCMPEQ.D, x, x);
}

constexpr int HiLoWrite = RecWritesLo | RecWritesHi;
constexpr int HiLoUpdate = RecReadsLo | RecReadsHi | RecWritesLo | RecWritesHi;
constexpr int Sources = RecReadsRs | RecReadsRt;

// The generic form: everything cached written back, then the record's interpreter routine.
void interpreter()
{
	recCallInterpreter(eeCurrentOpcode()->interpRoutine);
}

// LO := words P0, o0, P2, o2 and HI := P1, o1, P3, o3 from the sums in lo and the words o in odd.
void interleaveSums(const Operands& r, const X86RegXmm& odd)
{
	copy(r.hi, r.lo);
	x86ShufpsRegRegImm(r.lo, odd, 0x88);
	x86ShufpsRegRegImm(r.lo, r.lo, 0xD8);
	x86ShufpsRegRegImm(r.hi, odd, 0xDD);
	x86ShufpsRegRegImm(r.hi, r.hi, 0xD8);
}

// The signed 16 x 16 products of the halfword pairs: even := p0, p1, p4, p5, odd := p2, p3, p6, p7.
void halfwordProducts(const Operands& r, const X86RegXmm& even, const X86RegXmm& odd, const X86RegXmm& work)
{
	copy(even, r.s);
	copy(odd, r.s);
	x86SimdRegReg(X86Simd::PMULLW, even, r.t);
	x86SimdRegReg(X86Simd::PMULHW, odd, r.t);
	copy(work, even);
	x86SimdRegReg(X86Simd::PUNPCKLWD, even, odd);  // p0-p3
	x86SimdRegReg(X86Simd::PUNPCKHWD, work, odd);  // p4-p7
	copy(odd, even);
	x86SimdRegReg(X86Simd::PUNPCKLQDQ, even, work);
	x86SimdRegReg(X86Simd::PUNPCKHQDQ, odd, work);
}

// rd := LO.w0, HI.w0, LO.w2, HI.w2.
void evenWordsOfLoHi(const Operands& r, const X86RegXmm& work)
{
	x86SimdRegRegImm(X86Simd::PSHUFD, r.d, r.lo, 0x88);
	x86SimdRegRegImm(X86Simd::PSHUFD, work, r.hi, 0x88);
	x86SimdRegReg(X86Simd::PUNPCKLDQ, r.d, work);
}

void multiplyHalfwords(bool accumulate, bool subtract)
{
	const Operands r = allocate(Sources | RecWritesRd | (accumulate ? HiLoUpdate : HiLoWrite));
	const X86RegXmm even(temporary()), odd(temporary()), work(temporary());
	halfwordProducts(r, even, odd, work);
	if (accumulate)
	{
		const X86SimdOpcode& acc = subtract ? X86Simd::PSUB.D : X86Simd::PADD.D;
		x86SimdRegReg(acc, r.lo, even);
		x86SimdRegReg(acc, r.hi, odd);
	}
	else
	{
		copy(r.lo, even);
		copy(r.hi, odd);
	}
	if (r.hasRd)
		evenWordsOfLoHi(r, work);
	release(even);
	release(odd);
	release(work);
	recClearNeededXMMregs();
}

// Pi := rs.h(2i) x rt.h(2i) + rs.h(2i+1) x rt.h(2i+1) (PHMADH), or the odd product minus the
// even one (PHMSBH); the odd products beside them in LO and HI, inverted for PHMSBH.
void horizontal(bool subtract)
{
	const Operands r = allocate(Sources | RecWritesRd | HiLoWrite);
	const X86RegXmm odd(temporary());
	if (!subtract)
	{
		copy(odd, r.s);
		x86SimdShiftImm(X86Simd::PSRL.D, odd, 16);
		x86SimdShiftImm(X86Simd::PSLL.D, odd, 16);
		x86SimdRegReg(X86Simd::PMADDWD, odd, r.t);
		copy(r.lo, r.t);
		x86SimdRegReg(X86Simd::PMADDWD, r.lo, r.s);
	}
	else
	{
		ones(r.lo);
		x86SimdShiftImm(X86Simd::PSRL.D, r.lo, 16);
		copy(r.hi, r.s);
		x86SimdRegReg(X86Simd::PAND, r.hi, r.lo);
		x86SimdRegReg(X86Simd::PMADDWD, r.hi, r.t);  // even products
		x86SimdShiftImm(X86Simd::PSLL.D, r.lo, 16);
		x86SimdRegReg(X86Simd::PAND, r.lo, r.s);
		x86SimdRegReg(X86Simd::PMADDWD, r.lo, r.t);  // odd products
		copy(odd, r.lo);
		x86SimdRegReg(X86Simd::PSUB.D, r.lo, r.hi);
		ones(r.hi);
		x86SimdRegReg(X86Simd::PXOR, odd, r.hi);
	}
	if (r.hasRd)
		copy(r.d, r.lo);
	interleaveSums(r, odd);
	release(odd);
	recClearNeededXMMregs();
}

// 64-bit halves of product: LO.q := their low words, HI.q := their high words, sign-extended.
void splitProducts(const Operands& r, const X86RegXmm& product)
{
	if (sse41())
	{
		x86SimdRegRegImm(X86Simd::PSHUFD, r.lo, product, 0x88);
		x86SimdRegRegImm(X86Simd::PSHUFD, r.hi, product, 0xDD);
		x86PmovsxdqRegReg(r.lo, r.lo);
		x86PmovsxdqRegReg(r.hi, r.hi);
		return;
	}
	const X86RegXmm sign(temporary());
	x86SimdRegRegImm(X86Simd::PSHUFD, sign, product, 0xD8);
	copy(r.lo, sign);
	copy(r.hi, sign);
	x86SimdShiftImm(X86Simd::PSRA.D, sign, 31);
	x86SimdRegReg(X86Simd::PUNPCKLDQ, r.lo, sign);
	x86SimdRegReg(X86Simd::PUNPCKHDQ, r.hi, sign);
	release(sign);
}

// The 64-bit products of words 0 and 2 (signed with PMULDQ, unsigned with PMULUDQ), added to or
// subtracted from the accumulators HI.w:LO.w when accumulating.
void multiplyWords(bool isSigned, bool accumulate, bool subtract)
{
	if (isSigned && !sse41())
	{
		interpreter();
		return;
	}
	const Operands r = allocate(Sources | RecWritesRd | (accumulate ? HiLoUpdate : HiLoWrite));
	const X86RegXmm product(temporary());
	copy(product, r.s);
	x86SimdRegReg(isSigned ? X86Simd::PMULDQ : X86Simd::PMULUDQ, product, r.t);
	if (accumulate)
	{
		const X86RegXmm sums(temporary());
		copy(sums, r.lo);
		x86ShufpsRegRegImm(sums, r.hi, 0x88);
		x86SimdRegRegImm(X86Simd::PSHUFD, sums, sums, 0xD8);
		if (subtract)
		{
			x86SimdRegReg(X86Simd::PSUB.Q, sums, product);
			copy(product, sums);
		}
		else
			x86SimdRegReg(X86Simd::PADD.Q, product, sums);
		release(sums);
	}
	if (r.hasRd)
		copy(r.d, product);
	splitProducts(r, product);
	release(product);
	recClearNeededXMMregs();
}
}

void recPMULTH() { multiplyHalfwords(false, false); }
void recPMADDH() { multiplyHalfwords(true, false); }
void recPMSUBH() { multiplyHalfwords(true, true); }
void recPHMADH() { horizontal(false); }
void recPHMSBH() { horizontal(true); }
void recPMULTW() { multiplyWords(true, false, false); }
void recPMADDW() { multiplyWords(true, true, false); }
void recPMSUBW() { multiplyWords(true, true, true); }
void recPMULTUW() { multiplyWords(false, false, false); }
void recPMADDUW() { multiplyWords(false, true, false); }

// rd := LO and HI rearranged by format (sa): 0 LW, 1 UW, 2 SLW, 3 LH, 4 SH. Formats above 4
// write nothing and log nothing, as in the interpreter.
void recPMFHL()
{
	if (recRd() == 0)
		return;
	const uint32_t format = recSa();
	if (format > 4)
		return;
	if (format == 2)
	{
		interpreter();
		return;
	}
	const Operands r = allocate(RecReadsLo | RecReadsHi | RecWritesRd);
	const X86RegXmm work(temporary());
	switch (format)
	{
		case 0:
		case 1:
		{
			const uint8_t words = format == 0 ? 0x88 : 0xDD;
			x86SimdRegRegImm(X86Simd::PSHUFD, work, r.hi, words);
			x86SimdRegRegImm(X86Simd::PSHUFD, r.d, r.lo, words);
			x86SimdRegReg(X86Simd::PUNPCKLDQ, r.d, work);
			break;
		}
		case 3:
			x86SimdRegRegImm(X86Simd::PSHUFLW, work, r.hi, 0x88);
			x86SimdRegRegImm(X86Simd::PSHUFLW, r.d, r.lo, 0x88);
			x86SimdRegRegImm(X86Simd::PSHUFHW, work, work, 0x88);
			x86SimdRegRegImm(X86Simd::PSHUFHW, r.d, r.d, 0x88);
			x86SimdRegRegImm(X86Simd::PSHUFD, work, work, 0x08);
			x86SimdRegRegImm(X86Simd::PSHUFD, r.d, r.d, 0x08);
			x86SimdRegReg(X86Simd::PUNPCKLDQ, r.d, work);
			break;
		default:
			copy(r.d, r.lo);
			x86SimdRegReg(X86Simd::PACKSSDW, r.d, r.hi);
			x86SimdRegRegImm(X86Simd::PSHUFD, r.d, r.d, 0xD8);
			break;
	}
	release(work);
	recClearNeededXMMregs();
}

// LO.w0, LO.w2 := rs.w0, rs.w2; HI.w0, HI.w2 := rs.w1, rs.w3; the other words keep their values.
void recPMTHL()
{
	if (recSa() != 0)
		return;
	const Operands r = allocate(RecReadsRs | HiLoUpdate);
	if (sse41())
		x86SimdRegRegImm(X86Simd::BLENDPS, r.lo, r.s, 0x05);
	else
	{
		x86ShufpsRegRegImm(r.lo, r.s, 0x8D);
		x86ShufpsRegRegImm(r.lo, r.lo, 0x72);
	}
	x86ShufpsRegRegImm(r.hi, r.s, 0xDD);
	x86ShufpsRegRegImm(r.hi, r.hi, 0x72);
	recClearNeededXMMregs();
}

namespace
{
// Per word: the 1-5-5-5 colour in rt's low half (R 0-4, G 5-9, B 10-14, A 15) expanded to
// R << 3 | G << 11 | B << 19 | A << 31.
void expand5(const X86RegXmm& d, const X86RegXmm& t)
{
	const X86RegXmm a(temporary()), b(temporary());
	copy(a, t);
	copy(b, t);
	x86SimdShiftImm(X86Simd::PSLL.D, a, 22);
	x86SimdShiftImm(X86Simd::PSRL.W, b, 15);
	x86SimdShiftImm(X86Simd::PSRL.D, a, 27);
	x86SimdShiftImm(X86Simd::PSLL.D, b, 20);
	x86SimdRegReg(X86Simd::POR, a, b);  // G at 0, A at 20
	copy(b, t);
	copy(d, t);
	x86SimdShiftImm(X86Simd::PSLL.D, d, 27);
	x86SimdShiftImm(X86Simd::PSLL.D, b, 17);
	x86SimdShiftImm(X86Simd::PSRL.D, d, 27);
	x86SimdShiftImm(X86Simd::PSRL.W, b, 11);
	x86SimdRegReg(X86Simd::POR, d, b);  // R at 0, B at 16
	x86SimdShiftImm(X86Simd::PSLL.W, d, 3);
	x86SimdShiftImm(X86Simd::PSLL.W, a, 11);
	x86SimdRegReg(X86Simd::POR, d, a);
	release(a);
	release(b);
}

// Per word: R in bits 3-7, G 11-15, B 19-23, A 31 packed to R | G << 5 | B << 10 | A << 15.
void pack5(const X86RegXmm& d, const X86RegXmm& t)
{
	const X86RegXmm a(temporary()), b(temporary());
	copy(a, t);
	copy(b, t);
	x86SimdShiftImm(X86Simd::PSLL.D, a, 8);
	x86SimdShiftImm(X86Simd::PSRL.D, b, 31);
	x86SimdShiftImm(X86Simd::PSRL.D, a, 17);
	x86SimdShiftImm(X86Simd::PSLL.D, b, 15);
	x86SimdRegReg(X86Simd::POR, a, b);  // B at 10, A at 15, other bits below 10
	copy(b, t);
	copy(d, t);
	x86SimdShiftImm(X86Simd::PSLL.D, d, 24);
	x86SimdShiftImm(X86Simd::PSRL.D, b, 11);
	x86SimdShiftImm(X86Simd::PSRL.D, d, 27);
	x86SimdShiftImm(X86Simd::PSLL.D, b, 5);
	x86SimdRegReg(X86Simd::POR, d, b);  // R at 0, G at 5, other bits from 10
	ones(b);
	x86SimdShiftImm(X86Simd::PSRL.D, b, 22);
	x86SimdRegReg(X86Simd::PAND, d, b);
	x86SimdRegReg(X86Simd::PANDN, b, a);
	x86SimdRegReg(X86Simd::POR, d, b);
	release(a);
	release(b);
}

void colour(void (*sequence)(const X86RegXmm&, const X86RegXmm&))
{
	if (recRd() == 0)
		return;
	const RecXmmInfo r = recCompileXmm(RecWritesRd | RecReadsRt);
	const X86RegXmm out(temporary());
	sequence(out, X86RegXmm(r.t));
	copy(X86RegXmm(r.d), out);
	release(out);
	recClearNeededXMMregs();
}
}

void recPEXT5() { colour(expand5); }
void recPPAC5() { colour(pack5); }
