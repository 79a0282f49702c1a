// Shift recompilers: the immediate and variable 32-bit shifts and the 64-bit shifts.
//
// The 64-bit forms work on the register file through EDX:EAX with SHLD/SHRD; a variable count
// of 32 or more moves one word over the other.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"

#include "emitter/x86instructions.h"

namespace
{
// The two right shifts move bits the same way and share their double-word step; they differ only
// in what fills the vacated top bits, zeros for Right and copies of the sign for Arith.
enum class Shift
{
	Left, Right, Arith
};

X86Indirect32 word(int n, int w)
{
	return X86Indirect32(recGprWord(n, w));
}

void storePair(int n)
{
	x86MovStore(word(n, 0), eax);
	x86MovStore(word(n, 1), edx);
}

// The count must be 0 to 63, since C++ leaves a shift by the full width undefined; register
// amounts are masked before they get here. Arith goes through a signed type so that the top bit is
// copied down.
uint64_t shift64(Shift kind, uint64_t v, uint32_t count)
{
	switch (kind)
	{
		case Shift::Left: return v << count;
		case Shift::Right: return v >> count;
		default: return uint64_t(int64_t(v) >> count);
	}
}

uint32_t shift32(Shift kind, uint32_t v, uint32_t count)
{
	switch (kind)
	{
		case Shift::Left: return v << count;
		case Shift::Right: return v >> count;
		default: return uint32_t(int32_t(v) >> count);
	}
}

// Writes the two value words and nothing else; no constant flag for n is set here.
void setConst(int n, uint64_t v)
{
	recGprConstValue[n][0] = uint32_t(v);
	recGprConstValue[n][1] = uint32_t(v >> 32);
}

const X86Group2Op& shiftOp(Shift kind)
{
	return kind == Shift::Left ? x86Shl : kind == Shift::Right ? x86Shr : x86Sar;
}

// SHLD EDX, EAX / SHRD EAX, EDX by an immediate (count != 0) or by CL (count < 0).
void emitDoubleShift(Shift kind, int count)
{
	// Only dst changes: the bits shifted into it come from src, which keeps its old value, so the
	// caller still has to shift src by the same count afterwards.
	const bool right = kind != Shift::Left;
	const X86Reg32& dst = right ? eax : edx;
	const X86Reg32& src = right ? edx : eax;
	if (count < 0)
		x86DoubleShiftRegRegCl(right, dst, src);
	else
		x86DoubleShiftRegRegImm(right, dst, src, uint8_t(count));
}

// rd = sign-extended 32-bit shift of the word in EAX.
void emitShift32(Shift kind, uint32_t amount, int rd)
{
	if (amount)
		shiftOp(kind)(eax, uint8_t(amount));
	recStoreEaxSignExtended(rd, false);
}

void emitShift64(Shift kind, uint32_t amount, int rt, int rd)
{
	// From 32 up, one source word alone decides the result, and the host's 32-bit shifts take
	// their count modulo 32. A left shift by 40 puts the low word, shifted by 8, into the upper
	// word and clears the low one.
	if (amount >= 32)
	{
		const uint8_t s = uint8_t(amount - 32);
		if (kind == Shift::Left)
		{
			x86MovLoad(eax, word(rt, 0));
			if (s)
				x86Shl(eax, s);
			x86MovMemImm(word(rd, 0), 0);
			x86MovStore(word(rd, 1), eax);
		}
		else if (kind == Shift::Right)
		{
			x86MovLoad(eax, word(rt, 1));
			if (s)
				x86Shr(eax, s);
			x86MovStore(word(rd, 0), eax);
			x86MovMemImm(word(rd, 1), 0);
		}
		else
		{
			x86MovLoad(eax, word(rt, 1));
			// EDX becomes 32 copies of the sign, which is the whole upper word of the result.
			x86Cdq();
			if (s)
				x86Sar(eax, s);
			storePair(rd);
		}
		return;
	}
	// Both words are read before either is stored, so rd may be the same register as rt.
	x86MovLoad(eax, word(rt, 0));
	x86MovLoad(edx, word(rt, 1));
	if (amount)
	{
		// The double shift comes first because it needs the other word's original bits; shifting
		// that word first would lose the ones that cross over.
		emitDoubleShift(kind, int(amount));
		if (kind == Shift::Left)
			x86Shl(eax, uint8_t(amount));
		else
			shiftOp(kind)(edx, uint8_t(amount));
	}
	storePair(rd);
}

// A negative Base selects the 32-bit form, which uses the plain shift amount and sign-extends its
// result: SRA of 0x80000000 by 4 gives 0xFFFFFFFFF8000000. Otherwise Base is added to the amount,
// so DSLL32 with 4 shifts by 36.
template <Shift Kind, int Base>
void immConst()
{
	const int rd = recRd(), rt = recRt();
	const uint32_t sa = uint32_t(recSa()) + Base;
	if (Base < 0)
		setConst(rd, uint64_t(int64_t(int32_t(shift32(Kind, recGprConstValue[rt][0], uint32_t(recSa()))))));
	else
		setConst(rd, shift64(Kind, recGprConst(rt), sa));
}

template <Shift Kind>
void immReg32(int)
{
	const int rd = recRd(), sa = recSa();
	if (!recClaimHeld(recRt(), -1, rd))
		recLoadEaxAfterClaim(recRt());
	if (sa)
		shiftOp(Kind)(eax, uint8_t(sa));
	// A logical right shift clears bit 31: the upper word is 0.
	recHoldEaxResult(rd, Kind == Shift::Right && sa ? RecHeldUpper::Zero : RecHeldUpper::Sign);
}

template <Shift Kind, int Base>
void immReg64(int)
{
	emitShift64(Kind, uint32_t(recSa()) + Base, recRt(), recRd());
}

// --- Variable shifts ---

template <Shift Kind, bool Wide>
void varConstConst()
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	if (Wide)
		setConst(rd, shift64(Kind, recGprConst(rt), recGprConstValue[rs][0] & 63));
	else
		setConst(rd, uint64_t(int64_t(int32_t(shift32(Kind, recGprConstValue[rt][0], recGprConstValue[rs][0] & 31)))));
}

template <Shift Kind, bool Wide>
void varAmountKnown(int)
{
	const int rd = recRd(), rt = recRt();
	// Only the low 5 or 6 bits of the register count: 35 shifts by 3 in a 32-bit form and by 35 in
	// a 64-bit one.
	const uint32_t amount = recGprConstValue[recRs()][0] & (Wide ? 63 : 31);
	if (Wide)
		emitShift64(Kind, amount, rt, rd);
	else
	{
		x86MovLoad(eax, word(rt, 0));
		emitShift32(Kind, amount, rd);
	}
}

template <Shift Kind, bool Wide>
void varRegs(int)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	// This routine also serves a constant rt, whose value has to be in the register file for the
	// loads below.
	recStoreConstGpr(rt);
	if (!Wide)
	{
		x86MovLoad(eax, word(rt, 0));
		if (rs != 0)
		{
			x86MovLoad(ecx, word(rs, 0));
			// The host masks CL to 5 bits, just as the 32-bit forms require.
			shiftOp(Kind).ByCl(eax);
		}
		recStoreEaxSignExtended(rd, false);
		return;
	}
	x86MovLoad(ecx, word(rs, 0));
	x86MovLoad(eax, word(rt, 0));
	x86MovLoad(edx, word(rt, 1));
	emitDoubleShift(Kind, -1);
	if (Kind == Shift::Left)
		x86Shl.ByCl(eax);
	else
		shiftOp(Kind).ByCl(edx);
	// The shifts so far used the count modulo 32, so bit 5 is still owed as a move by one whole
	// word. For a logical right shift by 40, EDX already holds the upper word shifted by 8; it
	// moves to EAX and EDX becomes 0. Higher count bits are ignored, giving a count modulo 64.
	x86TestRegImm(ecx, 32);
	X86ForwardJump8 below32(X86CondCode::E);
	if (Kind == Shift::Left)
	{
		x86MovRegReg(edx, eax);
		x86Xor(eax, eax);
	}
	else
	{
		x86MovRegReg(eax, edx);
		if (Kind == Shift::Right)
			x86Xor(edx, edx);
		else
			x86Sar(edx, 31);
	}
	below32.SetTarget();
	storePair(rd);
}
}

void recSLL() { recCompileRdRt(immConst<Shift::Left, -1>, immReg32<Shift::Left>); }
void recSRL() { recCompileRdRt(immConst<Shift::Right, -1>, immReg32<Shift::Right>); }
void recSRA() { recCompileRdRt(immConst<Shift::Arith, -1>, immReg32<Shift::Arith>); }
void recDSLL() { recCompileRdRt(immConst<Shift::Left, 0>, immReg64<Shift::Left, 0>); }
void recDSRL() { recCompileRdRt(immConst<Shift::Right, 0>, immReg64<Shift::Right, 0>); }
void recDSRA() { recCompileRdRt(immConst<Shift::Arith, 0>, immReg64<Shift::Arith, 0>); }
void recDSLL32() { recCompileRdRt(immConst<Shift::Left, 32>, immReg64<Shift::Left, 32>); }
void recDSRL32() { recCompileRdRt(immConst<Shift::Right, 32>, immReg64<Shift::Right, 32>); }
void recDSRA32() { recCompileRdRt(immConst<Shift::Arith, 32>, immReg64<Shift::Arith, 32>); }

#define REC_VARIABLE_SHIFT(name, kind, wide) \
	void rec##name() \
	{ \
		recCompileRdRsRt(varConstConst<kind, wide>, varAmountKnown<kind, wide>, varRegs<kind, wide>, varRegs<kind, wide>, 0xD0); \
	}
REC_VARIABLE_SHIFT(SLLV, Shift::Left, false)
REC_VARIABLE_SHIFT(SRLV, Shift::Right, false)
REC_VARIABLE_SHIFT(SRAV, Shift::Arith, false)
REC_VARIABLE_SHIFT(DSLLV, Shift::Left, true)
REC_VARIABLE_SHIFT(DSRLV, Shift::Right, true)
REC_VARIABLE_SHIFT(DSRAV, Shift::Arith, true)
#undef REC_VARIABLE_SHIFT
