// Integer ALU recompilers: the three-register and immediate arithmetic, logic and compare
// instructions.
//
// Generators work on the register file through EAX and EDX; the drivers have put every source
// in memory and fold instructions whose sources are known. The overflow-trapping forms compile
// like their non-trapping twins: generated code raises no integer-overflow exception.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"

#include "emitter/x86instructions.h"

#include <utility>

namespace
{
// Only words 0 (low) and 1 (high) are used by these generators, the low 64 bits of a 128-bit
// register; words 2 and 3 are left as they are.
X86Indirect32 word(int n, int w)
{
	return X86Indirect32(recGprWord(n, w));
}

// Records a result known at compile time and emits no code. Both words are set, so a 32-bit result
// has to be sign-extended before it gets here.
void setConst(int n, uint64_t v)
{
	recGprConstValue[n][0] = uint32_t(v);
	recGprConstValue[n][1] = uint32_t(v >> 32);
}

uint64_t signExtend32(uint32_t v)
{
	return uint64_t(int64_t(int32_t(v)));
}

// EAX takes the low word and EDX the high one, the order the add/adc and sub/sbb pairs expect.
void loadPair(int n)
{
	x86MovLoad(eax, word(n, 0));
	x86MovLoad(edx, word(n, 1));
}

void storePair(int n)
{
	x86MovStore(word(n, 0), eax);
	x86MovStore(word(n, 1), edx);
}

// --- ADD/ADDU, SUB/SUBU (32-bit, sign-extended) ---

void addConstConst()
{
	// The sum wraps at 32 bits before it is extended: 0x7FFFFFFF + 1 gives 0x80000000, stored as
	// 0xFFFFFFFF80000000.
	setConst(recRd(), signExtend32(recGprConstValue[recRs()][0] + recGprConstValue[recRt()][0]));
}

// EAX := GPR n's low word, from the held result when it is n.
void loadEax(int n, int other, int rd)
{
	// The claim comes first because it decides whether EAX already has the value; only when it
	// fails is the register loaded. The third argument is the register about to be written, the
	// second another source still to be read (-1 for none).
	if (!recClaimHeld(n, other, rd))
		recLoadEaxAfterClaim(n);
}

// Ends the 32-bit sums and differences: EAX has the low word, and the upper word is described as
// copies of bit 31 instead of being computed here.
void holdSigned(int rd)
{
	recHoldEaxResult(rd, RecHeldUpper::Sign);
}

void addOneConst(int c, int r)
{
	const int rd = recRd();
	const uint32_t k = recGprConstValue[c][0];
	loadEax(r, -1, rd);
	// A known 0 saves the add but not the rest: the result is still the low word sign-extended,
	// which differs from a 64-bit copy when the source's upper word is something else.
	if (k)
		x86Add(eax, int32_t(k));
	holdSigned(rd);
}

void addConstS(int) { addOneConst(recRs(), recRt()); }
void addConstT(int) { addOneConst(recRt(), recRs()); }

void addRegs(int)
{
	int rs = recRs(), rt = recRt();
	// Addition commutes, so a held rt trades places with rs and is used straight from EAX.
	if (recHeldGpr == rt)
		std::swap(rs, rt);
	loadEax(rs, rt, recRd());
	if (rs == rt)
		x86Add(eax, eax);
	else
		recEaxOpGpr(x86Add, rt);
	holdSigned(recRd());
}

void subConstConst()
{
	setConst(recRd(), signExtend32(recGprConstValue[recRs()][0] - recGprConstValue[recRt()][0]));
}

void subConstS(int)
{
	const int rd = recRd(), rt = recRt();
	const uint32_t k = recGprConstValue[recRs()][0];
	// EAX can only be the left operand of a subtraction, so a claimed rt is negated and the
	// constant added: 5 - 7 becomes -7 + 5 = -2. Otherwise the constant is loaded and rt
	// subtracted from it.
	if (recClaimHeld(rt, -1, rd))
	{
		x86Neg(eax);
		if (k)
			x86Add(eax, int32_t(k));
	}
	else
	{
		x86MovRegImm(eax, int32_t(k));
		recEaxOpGpr(x86Sub, rt);
	}
	holdSigned(rd);
}

void subConstT(int)
{
	const int rd = recRd(), rs = recRs();
	const uint32_t k = recGprConstValue[recRt()][0];
	loadEax(rs, -1, rd);
	if (k)
		x86Sub(eax, int32_t(k));
	holdSigned(rd);
}

void subRegs(int)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	if (rs == rt)
	{
		// The difference is 0 whatever the register holds, so no source is asked for; the claim
		// still precedes the xor, which overwrites EAX.
		recClaimHeld(-1, rs, rd);
		x86Xor(eax, eax);
		recHoldEaxResult(rd, RecHeldUpper::Zero);
		return;
	}
	if (recHeldGpr == rt)
	{
		// rs - rt as -rt + rs, rt taken from EAX.
		recClaimHeld(rt, rs, rd);
		// Modulo 2^32 this equals rs - rt: with rs 5 and rt 7, 0xFFFFFFF9 + 5 = 0xFFFFFFFE, which
		// is -2.
		x86Neg(eax);
		recEaxOpGpr(x86Add, rs);
	}
	else
	{
		loadEax(rs, rt, rd);
		recEaxOpGpr(x86Sub, rt);
	}
	holdSigned(rd);
}

// --- DADD/DADDU, DSUB/DSUBU (64-bit) ---

void daddConstConst()
{
	setConst(recRd(), recGprConst(recRs()) + recGprConst(recRt()));
}

// Adds a known 64-bit value to a register, directly in memory when source and destination are the
// same, where adding 0 emits nothing.
void daddOneConst(int c, int r)
{
	const int rd = recRd();
	const uint64_t k = recGprConst(c);
	if (rd == r)
	{
		if (k)
		{
			// The low add stays even when the constant's low word is 0, because the adc needs its
			// carry: for 0x100000000 it adds 0, clears the carry, and the adc then adds 1.
			x86Add(word(rd, 0), int32_t(uint32_t(k)));
			x86Adc(word(rd, 1), int32_t(uint32_t(k >> 32)));
		}
		return;
	}
	loadPair(r);
	if (k)
	{
		x86Add(eax, int32_t(uint32_t(k)));
		x86Adc(edx, int32_t(uint32_t(k >> 32)));
	}
	storePair(rd);
}

void daddConstS(int) { daddOneConst(recRs(), recRt()); }
void daddConstT(int) { daddOneConst(recRt(), recRs()); }

void daddRegs(int)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	// Both words of rt are loaded before rd is written, so rd may be either source. Nothing that
	// changes the carry may come between the add and the adc.
	loadPair(rt);
	x86Add(eax, word(rs, 0));
	x86Adc(edx, word(rs, 1));
	storePair(rd);
}

void dsubConstConst()
{
	setConst(recRd(), recGprConst(recRs()) - recGprConst(recRt()));
}

void dsubConstS(int)
{
	const uint64_t k = recGprConst(recRs());
	// Both halves of the constant are loaded before the subtraction starts, which keeps the borrow
	// intact from the sub to the sbb.
	x86MovRegImm(eax, int32_t(uint32_t(k)));
	x86MovRegImm(edx, int32_t(uint32_t(k >> 32)));
	x86Sub(eax, word(recRt(), 0));
	x86Sbb(edx, word(recRt(), 1));
	storePair(recRd());
}

void dsubConstT(int)
{
	const uint64_t k = recGprConst(recRt());
	loadPair(recRs());
	x86Sub(eax, int32_t(uint32_t(k)));
	x86Sbb(edx, int32_t(uint32_t(k >> 32)));
	storePair(recRd());
}

void dsubRegs(int)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	// A register minus itself is 0, written without reading it.
	if (rs == rt)
	{
		x86MovMemImm(word(rd, 0), 0);
		x86MovMemImm(word(rd, 1), 0);
		return;
	}
	loadPair(rs);
	x86Sub(eax, word(rt, 0));
	x86Sbb(edx, word(rt, 1));
	storePair(rd);
}

// --- AND, OR, XOR, NOR (kind 0-3), word by word ---

uint32_t logic(int kind, uint32_t a, uint32_t b)
{
	switch (kind)
	{
		case 0: return a & b;
		case 1: return a | b;
		case 2: return a ^ b;
		default: return ~(a | b);
	}
}

// rd's word op= EAX (AND, OR, XOR).
void logicOpMemEax(int kind, const X86Indirect32& rdWord)
{
	(kind == 0 ? x86And : kind == 1 ? x86Or : x86Xor)(rdWord, eax);
}

// Each result word depends only on the same word of the sources, so rd may be rs or rt.
template <int Kind>
void logicConstConst()
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	const uint32_t w0 = logic(Kind, recGprConstValue[rs][0], recGprConstValue[rt][0]);
	const uint32_t w1 = logic(Kind, recGprConstValue[rs][1], recGprConstValue[rt][1]);
	recGprConstValue[rd][0] = w0;
	recGprConstValue[rd][1] = w1;
}

// Each word picks its own shortest form. AND with 0x00000000FFFFFFFF copies the low word and
// writes 0 to the high one without reading it.
template <int Kind>
void logicOneConst(int c, int r)
{
	const int rd = recRd();
	for (int i = 0; i < 2; i++)
	{
		const uint32_t k = recGprConstValue[c][i];
		if (Kind == 0 && k == 0)
		{
			x86MovMemImm(word(rd, i), 0);
			continue;
		}
		if (Kind == 1 && k == 0xFFFFFFFF)
		{
			x86MovMemImm(word(rd, i), -1);
			continue;
		}
		// The constant changes nothing in this word, so the operation is dropped. For NOR with 0
		// that drops only the OR; the NOT below still runs.
		const bool identity = (Kind == 0 && k == 0xFFFFFFFF) || (Kind != 0 && k == 0);
		if (rd == r)
		{
			if (!identity)
				recLogicOpMemImm(word(rd, i), k, Kind);
			if (Kind == 3)
				x86Not(word(rd, i));
			continue;
		}
		x86MovLoad(eax, word(r, i));
		if (!identity)
			recLogicOpEaxImm(k, Kind);
		if (Kind == 3)
			x86Not(eax);
		x86MovStore(word(rd, i), eax);
	}
}

template <int Kind> void logicConstS(int) { logicOneConst<Kind>(recRs(), recRt()); }
template <int Kind> void logicConstT(int) { logicOneConst<Kind>(recRt(), recRs()); }

template <int Kind>
void logicRegs(int)
{
	const int rd = recRd();
	int x = recRs(), y = recRt();
	// All four operations commute, so if rd is one of the sources it becomes x, which allows the
	// in-place form below.
	if (rd == y)
		std::swap(x, y);
	for (int i = 0; i < 2; i++)
	{
		if (Kind == 2 && x == y)
		{
			x86MovMemImm(word(rd, i), 0);
			continue;
		}
		// NOR is kept out because it needs a NOT after the OR and goes through EAX. With x equal
		// to y there is nothing to combine.
		if (Kind != 3 && rd == x && x != y)
		{
			x86MovLoad(eax, word(y, i));
			logicOpMemEax(Kind, word(rd, i));
			continue;
		}
		x86MovLoad(eax, word(x, i));
		// With equal sources AND and OR reduce to a copy, and NOR to a NOT.
		if (x != y)
			recLogicOpEaxMem(word(y, i), Kind);
		if (Kind == 3)
			x86Not(eax);
		x86MovStore(word(rd, i), eax);
	}
}

// --- SLT, SLTU: 1 when rs < rt (64-bit) ---

bool lessThan(bool sign, uint64_t a, uint64_t b)
{
	// The same bits can order differently: 0xFFFFFFFFFFFFFFFF against 0 is less when signed (-1)
	// and greater when unsigned.
	return sign ? int64_t(a) < int64_t(b) : a < b;
}

template <bool Signed>
void sltConstConst()
{
	setConst(recRd(), lessThan(Signed, recGprConst(recRs()), recGprConst(recRt())) ? 1 : 0);
}

// EAX := 1 when a < b, a and b 64-bit operands given as (high, low) compare emitters.
template <bool Signed, typename CmpHigh, typename CmpLow>
void emitLessThan(int rd, CmpHigh cmpHigh, CmpLow cmpLow, bool reversed)
{
	// EAX carries the answer through both compares, so the compare emitters may use EDX or memory
	// but not EAX. The 1 stands if a jump to the end is taken; otherwise the xor makes it 0.
	x86MovRegImm(eax, 1);
	cmpHigh();
	const X86CondCode less = Signed ? X86CondCode::L : X86CondCode::B;
	const X86CondCode greater = Signed ? X86CondCode::G : X86CondCode::A;
	X86ForwardJump8 done1(reversed ? greater : less);
	X86ForwardJump8 zero1(reversed ? less : greater);
	// Reached only when the high words are equal. The low words compare unsigned even for SLT,
	// since their bit 31 is not a sign: 0x180000000 is greater than 0x100000001. Equal low words
	// fall through to the 0.
	cmpLow();
	X86ForwardJump8 done2(reversed ? X86CondCode::A : X86CondCode::B);
	zero1.SetTarget();
	x86Xor(eax, eax);
	done1.SetTarget();
	done2.SetTarget();
	// The result is 0 or 1, so the upper word is always 0.
	recHoldEaxResult(rd, RecHeldUpper::Zero);
}

template <bool Signed>
void sltRegs(int)
{
	const int rs = recRs(), rt = recRt();
	emitLessThan<Signed>(recRd(),
		[&] {
			x86MovLoad(edx, word(rs, 1));
			x86Cmp(edx, word(rt, 1));
		},
		[&] {
			x86MovLoad(edx, word(rs, 0));
			x86Cmp(edx, word(rt, 0));
		},
		false);
}

template <bool Signed>
void sltConstT(int)
{
	const int rs = recRs();
	const uint64_t c = recGprConst(recRt());
	emitLessThan<Signed>(recRd(), [&] { x86Cmp(word(rs, 1), int32_t(uint32_t(c >> 32))); },
		[&] { x86Cmp(word(rs, 0), int32_t(uint32_t(c))); }, false);
}

// An x86 compare takes its immediate on the right, so the known rs is the right operand and the
// test is turned round. With c = 5 and rt = 7 the high words match, 7 is above 5, and the result
// is 1.
template <bool Signed>
void sltConstS(int)
{
	const int rt = recRt();
	const uint64_t c = recGprConst(recRs());
	// c < rt seen from rt's side: rt > c.
	emitLessThan<Signed>(recRd(), [&] { x86Cmp(word(rt, 1), int32_t(uint32_t(c >> 32))); },
		[&] { x86Cmp(word(rt, 0), int32_t(uint32_t(c))); }, true);
}

// --- Immediate forms ---

void addiConst()
{
	setConst(recRt(), signExtend32(recGprConstValue[recRs()][0] + uint32_t(recImm())));
}

void addiReg(int)
{
	const int rt = recRt();
	const int32_t imm = recImm();
	loadEax(recRs(), -1, rt);
	// An immediate of 0 still leaves a sign-extended low word, not a 64-bit copy of rs.
	if (imm)
		x86Add(eax, imm);
	holdSigned(rt);
}

void daddiConst()
{
	setConst(recRt(), recGprConst(recRs()) + uint64_t(int64_t(recImm())));
}

void daddiReg(int)
{
	const int rt = recRt(), rs = recRs();
	const int32_t imm = recImm();
	if (rt == rs)
	{
		x86Add(word(rt, 0), imm);
		// The immediate's upper word is its sign. Adding -1 to 5 gives low word 4 with a carry,
		// and the high word becomes 0 + 0xFFFFFFFF + 1 = 0.
		x86Adc(word(rt, 1), imm < 0 ? -1 : 0);
		return;
	}
	loadPair(rs);
	if (imm)
	{
		x86Add(eax, imm);
		x86Adc(edx, imm < 0 ? -1 : 0);
	}
	storePair(rt);
}

template <int Kind>
void logicImmConst()
{
	const uint64_t v = recGprConst(recRs());
	// Zero-extended, unlike the arithmetic immediates, so ANDI clears bits 16-63 while ORI and
	// XORI keep them.
	const uint64_t imm = recImmU();
	setConst(recRt(), Kind == 0 ? (v & imm) : Kind == 1 ? (v | imm) : (v ^ imm));
}

template <int Kind>
void logicImmReg(int)
{
	const int rt = recRt(), rs = recRs();
	const uint32_t imm = recImmU();
	// The immediate leaves bits 16-63 of rs: ANDI's result has upper word 0, ORI's and XORI's
	// keep the kind of rs's upper word (bit 31 does not change): the held one's, or the sign when
	// the claim takes rs from ECX.
	const RecHeldUpper upper = recHeldGpr == rs ? recHeldUpper : RecHeldUpper::Sign;
	if (recClaimHeld(rs, -1, rt))
	{
		// ORI and XORI with 0 change nothing, but ANDI with 0 must still clear EAX.
		if (imm || Kind == 0)
			recLogicOpEaxImm(imm, Kind);
		recHoldEaxResult(rt, Kind == 0 ? RecHeldUpper::Zero : upper);
		return;
	}
	if (Kind == 0)
	{
		if (imm == 0)
			x86Xor(eax, eax);
		else
		{
			recLoadEaxAfterClaim(rs);
			recLogicOpEaxImm(imm, Kind);
		}
		recHoldEaxResult(rt, RecHeldUpper::Zero);
		return;
	}
	if (imm == 0)
	{
		if (rt != rs)
		{
			// The full 64 bits are copied: rs is not in a claimed register here, so its upper word
			// need not be the sign of its low word.
			loadPair(rs);
			storePair(rt);
		}
		return;
	}
	if (rt == rs)
	{
		// The upper word never changes, so updating the low word in place is enough.
		recLogicOpMemImm(word(rt, 0), imm, Kind);
		return;
	}
	loadPair(rs);
	recLogicOpEaxImm(imm, Kind);
	storePair(rt);
}

template <bool Signed>
void sltiConst()
{
	// The immediate is sign-extended for SLTIU as well and only then compared unsigned: -1 stands
	// for 0xFFFFFFFFFFFFFFFF, which every other value is below.
	setConst(recRt(), lessThan(Signed, recGprConst(recRs()), uint64_t(int64_t(recImm()))) ? 1 : 0);
}

template <bool Signed>
void sltiReg(int)
{
	const int rs = recRs();
	const int32_t imm = recImm();
	// The high word is compared with the immediate's sign extension, the low word with the
	// immediate itself.
	emitLessThan<Signed>(recRt(), [&] { x86Cmp(word(rs, 1), imm < 0 ? -1 : 0); }, [&] { x86Cmp(word(rs, 0), imm); }, false);
}
}

// The generators are passed in the order both sources known, rs known, rt known, neither known.
void recADD() { recCompileRdRsRt(addConstConst, addConstS, addConstT, addRegs, 0xD0); }
void recSUB() { recCompileRdRsRt(subConstConst, subConstS, subConstT, subRegs, 0xD0); }
void recDADD() { recCompileRdRsRt(daddConstConst, daddConstS, daddConstT, daddRegs, 0xD0); }
void recDSUB() { recCompileRdRsRt(dsubConstConst, dsubConstS, dsubConstT, dsubRegs, 0xD0); }
void recAND() { recCompileRdRsRt(logicConstConst<0>, logicConstS<0>, logicConstT<0>, logicRegs<0>, 0xD0); }
void recOR() { recCompileRdRsRt(logicConstConst<1>, logicConstS<1>, logicConstT<1>, logicRegs<1>, 0xD0); }
void recXOR() { recCompileRdRsRt(logicConstConst<2>, logicConstS<2>, logicConstT<2>, logicRegs<2>, 0xD0); }
void recNOR() { recCompileRdRsRt(logicConstConst<3>, logicConstS<3>, logicConstT<3>, logicRegs<3>, 0xD0); }
void recSLT() { recCompileRdRsRt(sltConstConst<true>, sltConstS<true>, sltConstT<true>, sltRegs<true>, 0xD0); }
void recSLTU() { recCompileRdRsRt(sltConstConst<false>, sltConstS<false>, sltConstT<false>, sltRegs<false>, 0xD0); }
// The immediate forms need two generators: one folds a known rs, the other emits code.
void recADDI() { recCompileRtRs(addiConst, addiReg); }
void recDADDI() { recCompileRtRs(daddiConst, daddiReg); }
void recANDI() { recCompileRtRs(logicImmConst<0>, logicImmReg<0>); }
void recORI() { recCompileRtRs(logicImmConst<1>, logicImmReg<1>); }
void recXORI() { recCompileRtRs(logicImmConst<2>, logicImmReg<2>); }
void recSLTI() { recCompileRtRs(sltiConst<true>, sltiReg<true>); }
void recSLTIU() { recCompileRtRs(sltiConst<false>, sltiReg<false>); }
