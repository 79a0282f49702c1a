// MMI recompilers: the lane-wise arithmetic, compare, logic, shift, pack, interleave and shuffle
// instructions and the 128-bit HI/LO moves, on XMM-cached operands (SSE2 only), and the few that
// work on the register file (variable word shifts, PLZCW, QFSRV). The multiplies, PMFHL/PMTHL
// and PEXT5/PPAC5 are in iR5900MmiMultiply.cpp.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecRegisterCache.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <utility>

namespace
{
// rd := first OP second (rs OP rt, or rt OP rs with rtFirst) under every aliasing of d with the
// sources.
void binary(const X86SimdOpcode& op, bool commutative, bool rtFirst = false)
{
	if (recRd() == 0)
		return;
	RecXmmInfo r = recCompileXmm(RecWritesRd | RecReadsRs | RecReadsRt);
	if (rtFirst)
		std::swap(r.s, r.t);
	const X86RegXmm d(r.d), s(r.s), t(r.t);
	if (r.d == r.s)
		x86SimdRegReg(op, d, t);
	else if (r.d == r.t && commutative)
		x86SimdRegReg(op, d, s);
	else if (r.d == r.t)
	{
		const int tmp = recAllocTempXMMreg(0, -1);
		x86SimdMovRegReg(X86Simd::MOVAPS, X86RegXmm(tmp), s);
		x86SimdRegReg(op, X86RegXmm(tmp), t);
		x86SimdMovRegReg(X86Simd::MOVAPS, d, X86RegXmm(tmp));
		recFreeXMMreg(tmp);
	}
	else
	{
		x86SimdMovRegReg(X86Simd::MOVAPS, d, s);
		x86SimdRegReg(op, d, t);
	}
	recClearNeededXMMregs();
}

// rd := rt shifted by sa in lanes of the family's width.
void shiftImmediate(const X86SimdShiftOpcode& op, uint32_t countMask)
{
	if (recRd() == 0)
		return;
	const RecXmmInfo r = recCompileXmm(RecWritesRd | RecReadsRt);
	x86SimdMovRegReg(X86Simd::MOVAPS, X86RegXmm(r.d), X86RegXmm(r.t));
	x86SimdShiftImm(op, X86RegXmm(r.d), uint8_t(recSa() & countMask));
	recClearNeededXMMregs();
}

// rd := rt's lanes rearranged: PSHUFD with imm, or PSHUFLW and PSHUFHW with the same imm.
void shuffle(bool halfwords, uint8_t imm)
{
	if (recRd() == 0)
		return;
	const RecXmmInfo r = recCompileXmm(RecWritesRd | RecReadsRt);
	const X86RegXmm d(r.d), t(r.t);
	if (halfwords)
	{
		x86SimdRegRegImm(X86Simd::PSHUFLW, d, t, imm);
		x86SimdRegRegImm(X86Simd::PSHUFHW, d, d, imm);
	}
	else
		x86SimdRegRegImm(X86Simd::PSHUFD, d, t, imm);
	recClearNeededXMMregs();
}

// 128-bit copy between a GPR and HI (32) or LO (33), through their XMM copies.
void move128(int from, int to)
{
	if (to == 0)
		return;
	if (to < 32)
		recClearGPRConst(to);
	if (from < 32)
		recStoreConstGpr(from);
	recAddNeededGprXMMreg(from);
	const int s = recAllocGprXMMreg(from, RecModeRead);
	const int d = recAllocGprXMMreg(to, RecModeWrite);
	x86SimdMovRegReg(X86Simd::MOVAPS, X86RegXmm(d), X86RegXmm(s));
	recClearNeededXMMregs();
}

void nor()
{
	if (recRd() == 0)
		return;
	binary(X86Simd::POR, true);
	const int d = recAllocGprXMMreg(recRd(), RecModeRead | RecModeWrite);
	const int ones = recAllocTempXMMreg(0, -1);
	x86SimdRegReg(X86Simd::PCMPEQ.D, X86RegXmm(ones), X86RegXmm(ones));
	x86SimdRegReg(X86Simd::PXOR, X86RegXmm(d), X86RegXmm(ones));
	recFreeXMMreg(ones);
	recClearNeededXMMregs();
}
}

void recPAND() { binary(X86Simd::PAND, true); }
void recPOR() { binary(X86Simd::POR, true); }
void recPXOR() { binary(X86Simd::PXOR, true); }
void recPNOR() { nor(); }
void recPADDB() { binary(X86Simd::PADD.B, true); }
void recPADDH() { binary(X86Simd::PADD.W, true); }
void recPADDW() { binary(X86Simd::PADD.D, true); }
void recPSUBB() { binary(X86Simd::PSUB.B, false); }
void recPSUBH() { binary(X86Simd::PSUB.W, false); }
void recPSUBW() { binary(X86Simd::PSUB.D, false); }
void recPADDSB() { binary(X86Simd::PADD.SB, true); }
void recPADDSH() { binary(X86Simd::PADD.SW, true); }
void recPSUBSB() { binary(X86Simd::PSUB.SB, false); }
void recPSUBSH() { binary(X86Simd::PSUB.SW, false); }
void recPADDUB() { binary(X86Simd::PADD.USB, true); }
void recPADDUH() { binary(X86Simd::PADD.USW, true); }
void recPSUBUB() { binary(X86Simd::PSUB.USB, false); }
void recPSUBUH() { binary(X86Simd::PSUB.USW, false); }
void recPCEQB() { binary(X86Simd::PCMPEQ.B, true); }
void recPCEQH() { binary(X86Simd::PCMPEQ.W, true); }
void recPCEQW() { binary(X86Simd::PCMPEQ.D, true); }
void recPCGTB() { binary(X86Simd::PCMPGT.B, false); }
void recPCGTH() { binary(X86Simd::PCMPGT.W, false); }
void recPCGTW() { binary(X86Simd::PCMPGT.D, false); }
void recPMAXH() { binary(X86Simd::PMAXSW, true); }
void recPMINH() { binary(X86Simd::PMINSW, true); }
// Interleaves: PEXTL/PEXTU take rt's lanes first; PCPYLD rt's low doubleword first, PCPYUD rs's
// high doubleword first.
void recPEXTLW() { binary(X86Simd::PUNPCKLDQ, false, true); }
void recPEXTUW() { binary(X86Simd::PUNPCKHDQ, false, true); }
void recPEXTLH() { binary(X86Simd::PUNPCKLWD, false, true); }
void recPEXTUH() { binary(X86Simd::PUNPCKHWD, false, true); }
void recPEXTLB() { binary(X86Simd::PUNPCKLBW, false, true); }
void recPEXTUB() { binary(X86Simd::PUNPCKHBW, false, true); }
void recPCPYLD() { binary(X86Simd::PUNPCKLQDQ, false, true); }
void recPCPYUD() { binary(X86Simd::PUNPCKHQDQ, false); }

void recPSLLH() { shiftImmediate(X86Simd::PSLL.W, 15); }
void recPSRLH() { shiftImmediate(X86Simd::PSRL.W, 15); }
void recPSRAH() { shiftImmediate(X86Simd::PSRA.W, 15); }
void recPSLLW() { shiftImmediate(X86Simd::PSLL.D, 31); }
void recPSRLW() { shiftImmediate(X86Simd::PSRL.D, 31); }
void recPSRAW() { shiftImmediate(X86Simd::PSRA.D, 31); }

// Lane orders (source lane per result lane, two bits each from lane 0): PCPYH 0,0,0,0;
// PEXCH/PEXCW 0,2,1,3; PEXEH/PEXEW 2,1,0,3; PREVH 3,2,1,0; PROT3W 1,2,0,3.
void recPCPYH() { shuffle(true, 0x00); }
void recPEXCH() { shuffle(true, 0xD8); }
void recPEXCW() { shuffle(false, 0xD8); }
void recPEXEH() { shuffle(true, 0xC6); }
void recPEXEW() { shuffle(false, 0xC6); }
void recPREVH() { shuffle(true, 0x1B); }
void recPROT3W() { shuffle(false, 0xC9); }

void recPMFHI() { move128(32, recRd()); }
void recPMFLO() { move128(33, recRd()); }
void recPMTHI() { move128(recRs(), 32); }
void recPMTLO() { move128(recRs(), 33); }

namespace
{
using Sequence = void (*)(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t);

// rd := the sequence's result, built in a temporary from rs and rt so that any aliasing of rd
// with the sources is harmless.
void viaTemporary(Sequence sequence, bool readsRs)
{
	if (recRd() == 0)
		return;
	const RecXmmInfo r = recCompileXmm(RecWritesRd | RecReadsRt | (readsRs ? RecReadsRs : 0));
	const int out = recAllocTempXMMreg(0, -1);
	sequence(X86RegXmm(out), X86RegXmm(readsRs ? r.s : r.t), X86RegXmm(r.t));
	x86SimdMovRegReg(X86Simd::MOVAPS, X86RegXmm(r.d), X86RegXmm(out));
	recFreeXMMreg(out);
	recClearNeededXMMregs();
}

int scratch()
{
	return recAllocTempXMMreg(0, -1);
}

// Signed 32-bit maximum (or minimum): s where s > t (t > s), else t.
template <bool Max>
void maxMinWords(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	const X86RegXmm mask(scratch());
	x86SimdMovRegReg(X86Simd::MOVAPS, mask, Max ? s : t);
	x86SimdRegReg(X86Simd::PCMPGT.D, mask, Max ? t : s);
	x86SimdMovRegReg(X86Simd::MOVAPS, out, s);
	x86SimdRegReg(X86Simd::PAND, out, mask);
	x86SimdRegReg(X86Simd::PANDN, mask, t);
	x86SimdRegReg(X86Simd::POR, out, mask);
	recFreeXMMreg(mask.Id);
}

// |t| per halfword, saturating: max(t, 0 - t with signed saturation) gives 0x7FFF for 0x8000.
void absHalfwords(const X86RegXmm& out, const X86RegXmm&, const X86RegXmm& t)
{
	x86SimdRegReg(X86Simd::PXOR, out, out);
	x86SimdRegReg(X86Simd::PSUB.SW, out, t);
	x86SimdRegReg(X86Simd::PMAXSW, out, t);
}

// |t| per word, saturating: (t XOR sign) - sign, then 0x80000000 (the only result with bit 31
// set) lowered to 0x7FFFFFFF by subtracting its own top bit.
void absWords(const X86RegXmm& out, const X86RegXmm&, const X86RegXmm& t)
{
	const X86RegXmm sign(scratch());
	x86SimdMovRegReg(X86Simd::MOVAPS, sign, t);
	x86SimdShiftImm(X86Simd::PSRA.D, sign, 31);
	x86SimdMovRegReg(X86Simd::MOVAPS, out, t);
	x86SimdRegReg(X86Simd::PXOR, out, sign);
	x86SimdRegReg(X86Simd::PSUB.D, out, sign);
	x86SimdMovRegReg(X86Simd::MOVAPS, sign, out);
	x86SimdShiftImm(X86Simd::PSRL.D, sign, 31);
	x86SimdRegReg(X86Simd::PSUB.D, out, sign);
	recFreeXMMreg(sign.Id);
}

// Words 0 and 2 of rt, then of rs.
void packWords(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	x86SimdMovRegReg(X86Simd::MOVAPS, out, t);
	x86ShufpsRegRegImm(out, s, 0x88);
}

// The even lanes of rt, then of rs: each lane's low half isolated and extended, then packed
// (the values fit, so the saturating pack is exact).
template <bool Bytes>
void packEven(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	const X86RegXmm high(scratch());
	x86SimdMovRegReg(X86Simd::MOVAPS, out, t);
	x86SimdMovRegReg(X86Simd::MOVAPS, high, s);
	if (Bytes)
	{
		x86SimdShiftImm(X86Simd::PSLL.W, out, 8);
		x86SimdShiftImm(X86Simd::PSRL.W, out, 8);
		x86SimdShiftImm(X86Simd::PSLL.W, high, 8);
		x86SimdShiftImm(X86Simd::PSRL.W, high, 8);
		x86SimdRegReg(X86Simd::PACKUSWB, out, high);
	}
	else
	{
		x86SimdShiftImm(X86Simd::PSLL.D, out, 16);
		x86SimdShiftImm(X86Simd::PSRA.D, out, 16);
		x86SimdShiftImm(X86Simd::PSLL.D, high, 16);
		x86SimdShiftImm(X86Simd::PSRA.D, high, 16);
		x86SimdRegReg(X86Simd::PACKSSDW, out, high);
	}
	recFreeXMMreg(high.Id);
}

// Halfwords 0-3 of rt interleaved with halfwords 4-7 of rs.
void interleaveHalves(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	const X86RegXmm high(scratch());
	x86SimdMovRegReg(X86Simd::MOVAPS, high, s);
	x86SimdRegReg(X86Simd::PUNPCKHQDQ, high, high);
	x86SimdMovRegReg(X86Simd::MOVAPS, out, t);
	x86SimdRegReg(X86Simd::PUNPCKLWD, out, high);
	recFreeXMMreg(high.Id);
}

// The even halfwords of rt interleaved with the even halfwords of rs.
void interleaveEven(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	const X86RegXmm odd(scratch());
	x86SimdMovRegReg(X86Simd::MOVAPS, out, t);
	x86SimdShiftImm(X86Simd::PSLL.D, out, 16);
	x86SimdShiftImm(X86Simd::PSRL.D, out, 16);
	x86SimdMovRegReg(X86Simd::MOVAPS, odd, s);
	x86SimdShiftImm(X86Simd::PSLL.D, odd, 16);
	x86SimdRegReg(X86Simd::POR, out, odd);
	recFreeXMMreg(odd.Id);
}
}

namespace
{
// k := 0x80000000 in every word (ones shifted), or 0x7FFFFFFF.
void wordConstant(const X86RegXmm& k, bool signBit)
{
	x86SimdRegReg(X86Simd::PCMPEQ.D, k, k);
	if (signBit)
		x86SimdShiftImm(X86Simd::PSLL.D, k, 31);
	else
		x86SimdShiftImm(X86Simd::PSRL.D, k, 1);
}

// Unsigned 32-bit saturating add (all ones on carry) or subtract (0 on borrow); the unsigned
// compare is a signed compare with the sign bits flipped.
template <bool Add>
void unsignedSaturate(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	const X86RegXmm k(scratch()), a(scratch()), b(scratch());
	wordConstant(k, true);
	x86SimdMovRegReg(X86Simd::MOVAPS, out, s);
	x86SimdRegReg(Add ? X86Simd::PADD.D : X86Simd::PSUB.D, out, t);
	// Add: carry where s > out. Subtract: borrow where t > s.
	x86SimdMovRegReg(X86Simd::MOVAPS, a, Add ? s : t);
	x86SimdRegReg(X86Simd::PXOR, a, k);
	x86SimdMovRegReg(X86Simd::MOVAPS, b, Add ? out : s);
	x86SimdRegReg(X86Simd::PXOR, b, k);
	x86SimdRegReg(X86Simd::PCMPGT.D, a, b);
	if (Add)
		x86SimdRegReg(X86Simd::POR, out, a);
	else
	{
		x86SimdRegReg(X86Simd::PANDN, a, out);
		x86SimdMovRegReg(X86Simd::MOVAPS, out, a);
	}
	recFreeXMMreg(k.Id);
	recFreeXMMreg(a.Id);
	recFreeXMMreg(b.Id);
}

// Signed 32-bit saturating add or subtract: on overflow the result is 0x7FFFFFFF or 0x80000000
// by the sign of rs. Overflow: add (out ^ s) & (out ^ t), subtract (s ^ t) & (s ^ out), bit 31.
template <bool Add>
void signedSaturate(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	const X86RegXmm mask(scratch()), other(scratch()), sat(scratch());
	x86SimdMovRegReg(X86Simd::MOVAPS, out, s);
	x86SimdRegReg(Add ? X86Simd::PADD.D : X86Simd::PSUB.D, out, t);
	if (Add)
	{
		x86SimdMovRegReg(X86Simd::MOVAPS, mask, out);
		x86SimdRegReg(X86Simd::PXOR, mask, s);
		x86SimdMovRegReg(X86Simd::MOVAPS, other, out);
		x86SimdRegReg(X86Simd::PXOR, other, t);
	}
	else
	{
		x86SimdMovRegReg(X86Simd::MOVAPS, mask, s);
		x86SimdRegReg(X86Simd::PXOR, mask, t);
		x86SimdMovRegReg(X86Simd::MOVAPS, other, s);
		x86SimdRegReg(X86Simd::PXOR, other, out);
	}
	x86SimdRegReg(X86Simd::PAND, mask, other);
	x86SimdShiftImm(X86Simd::PSRA.D, mask, 31);
	wordConstant(sat, false);
	x86SimdMovRegReg(X86Simd::MOVAPS, other, s);
	x86SimdShiftImm(X86Simd::PSRA.D, other, 31);
	x86SimdRegReg(X86Simd::PXOR, sat, other);
	x86SimdRegReg(X86Simd::PAND, sat, mask);
	x86SimdRegReg(X86Simd::PANDN, mask, out);
	x86SimdRegReg(X86Simd::POR, mask, sat);
	x86SimdMovRegReg(X86Simd::MOVAPS, out, mask);
	recFreeXMMreg(mask.Id);
	recFreeXMMreg(other.Id);
	recFreeXMMreg(sat.Id);
}
}

void recPADDUW() { viaTemporary(unsignedSaturate<true>, true); }
void recPSUBUW() { viaTemporary(unsignedSaturate<false>, true); }
void recPADDSW() { viaTemporary(signedSaturate<true>, true); }
void recPSUBSW() { viaTemporary(signedSaturate<false>, true); }
namespace
{
// Halfwords 0-3 of rs minus rt, halfwords 4-7 of rs plus rt.
void subAddHalves(const X86RegXmm& out, const X86RegXmm& s, const X86RegXmm& t)
{
	const X86RegXmm difference(scratch());
	x86SimdMovRegReg(X86Simd::MOVAPS, difference, s);
	x86SimdRegReg(X86Simd::PSUB.W, difference, t);
	x86SimdMovRegReg(X86Simd::MOVAPS, out, s);
	x86SimdRegReg(X86Simd::PADD.W, out, t);
	x86SimdRegReg(X86Simd::op(0xF2, 0x10), out, difference);  // MOVSD: the low doubleword
	recFreeXMMreg(difference.Id);
}
}

void recPADSBH() { viaTemporary(subAddHalves, true); }
void recPMAXW() { viaTemporary(maxMinWords<true>, true); }
void recPMINW() { viaTemporary(maxMinWords<false>, true); }
void recPABSH() { viaTemporary(absHalfwords, false); }
void recPABSW() { viaTemporary(absWords, false); }
void recPPACW() { viaTemporary(packWords, true); }
void recPPACH() { viaTemporary(packEven<false>, true); }
void recPPACB() { viaTemporary(packEven<true>, true); }
void recPINTH() { viaTemporary(interleaveHalves, true); }
void recPINTEH() { viaTemporary(interleaveEven, true); }

namespace
{
X86Indirect32 gprWord(int n, int w)
{
	return X86Indirect32(recGprWord(n, w));
}

// For code that works on the register file: rs and rt current there, rd's host copies dropped.
// False when rd is 0 (nothing to compile).
bool onRegisterFile()
{
	if (recRd() == 0)
		return false;
	recFlushGprForRead(recRs());
	recFlushGprForRead(recRt());
	recPrepareGprForWrite(recRd(), false);
	return true;
}

// The word shifts by a variable amount: words 0 and 2 of rt by words 0 and 2 of rs (& 31),
// each result sign-extended into its doubleword. Scalar code on the register file.
void variableWordShift(const X86Group2Op& shift)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	if (!onRegisterFile())
		return;
	x86MovLoad(eax, gprWord(rt, 0));
	x86MovLoad(ecx, gprWord(rs, 0));
	shift.ByCl(eax);
	x86MovLoad(edx, gprWord(rt, 2));
	x86MovLoad(ecx, gprWord(rs, 2));
	shift.ByCl(edx);
	x86MovStore(gprWord(rd, 0), eax);
	x86MovStore(gprWord(rd, 2), edx);
	x86Sar(eax, 31);
	x86Sar(edx, 31);
	x86MovStore(gprWord(rd, 1), eax);
	x86MovStore(gprWord(rd, 3), edx);
}
}

void recPSLLVW() { variableWordShift(x86Shl); }
void recPSRLVW() { variableWordShift(x86Shr); }
void recPSRAVW() { variableWordShift(x86Sar); }

// Words 0 and 1 of rd := the number of bits below bit 31 equal to it, in words 0 and 1 of rs:
// 30 - BSR of the word with its sign folded away, 31 when that is 0.
void recPLZCW()
{
	const int rd = recRd(), rs = recRs();
	if (rd == 0)
		return;
	recFlushGprForRead(rs);
	x86MovLoad(eax, gprWord(rs, 0));
	x86MovLoad(ecx, gprWord(rs, 1));
	recPrepareGprForWrite(rd, true);
	for (int w = 0; w < 2; w++)
	{
		const X86Reg32& v = w == 0 ? eax : ecx;
		x86MovRegReg(edx, v);
		x86Sar(edx, 31);
		x86Xor(v, edx);
		x86MovRegImm(edx, 31);
		x86BsrRegReg(v, v);
		X86ForwardJump8 allSign(X86CondCode::E);
		x86MovRegImm(edx, 30);
		x86Sub(edx, v);
		allSign.SetTarget();
		x86MovStore(gprWord(rd, w), edx);
	}
}

namespace
{
// rt then rs, so that QFSRV's result is the 16 bytes at offset sa.
alignas(16) uint8_t funnelBuffer[32];
}

// rd := the 256-bit value rs:rt shifted right by sa bytes (0-15), its low 128 bits: an
// unaligned load from the pair laid out in memory.
void recQFSRV()
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	if (!onRegisterFile())
		return;
	const int x = recAllocTempXMMreg(0, -1);
	const X86RegXmm v(x);
	x86SimdMovLoad(X86Simd::MOVAPS, v, recGprWord(rt, 0));
	x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(funnelBuffer), v);
	x86SimdMovLoad(X86Simd::MOVAPS, v, recGprWord(rs, 0));
	x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(funnelBuffer + 16), v);
	x86MovLoad(eax, X86Indirect::FromPointer(&cpuRegs.sa));
	x86And(eax, 15);
	x86SimdMovLoad(X86Simd::MOVUPS, v,
		X86Indirect::FromAddressExprPlain(X86AddressExpr(eax, x86Empty32, 0, int32_t(uintptr_t(funnelBuffer)))));
	x86SimdMovStore(X86Simd::MOVAPS, recGprWord(rd, 0), v);
	recFreeXMMreg(x);
	recClearNeededXMMregs();
}
