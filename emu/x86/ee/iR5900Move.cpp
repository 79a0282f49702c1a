// LUI, the conditional moves MOVZ and MOVN, and the HI/LO moves of both pipelines. The HI/LO
// moves take the value from wherever the source lives (XMM register, constant or the register
// file) to wherever the destination lives, keeping the other half of a 128-bit destination.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

namespace
{
constexpr X86SimdOpcode MovqStoreXmm = X86Simd::op66(0xD6);

X86Indirect32 word(int n, int w)
{
	return X86Indirect32(recGprWord(n, w));
}

void copyPair(int from, int fromWord, int to, int toWord)
{
	x86MovLoad(eax, word(from, fromWord));
	x86MovLoad(edx, word(from, fromWord + 1));
	x86MovStore(word(to, toWord), eax);
	x86MovStore(word(to, toWord + 1), edx);
}

// The XMM register caching EE register reg, or -1; the table is not touched.
int cachedXmm(int reg)
{
	for (int i = 0; i < 8; i++)
		if (recXmmRegs[i].inUse && recXmmRegs[i].kind == RecXmmGpr && recXmmRegs[i].reg == reg)
			return i;
	return -1;
}

X86RegXmm useXmm(int reg, int mode)
{
	return X86RegXmm(recCheckXMMreg(RecXmmGpr, reg, mode));
}

// Words destWord, destWord + 1 of dest := rs.low64, for a dest not cached in XMM.
void storeGprToHalf(int rs, int dest, int destWord)
{
	if (cachedXmm(rs) >= 0)
		x86SimdRegMem(MovqStoreXmm, useXmm(rs, RecModeRead), recGprWord(dest, destWord));
	else if (recGprIsConst(rs))
	{
		x86MovMemImm(word(dest, destWord), int32_t(recGprConstValue[rs][0]));
		x86MovMemImm(word(dest, destWord + 1), int32_t(recGprConstValue[rs][1]));
	}
	else
	{
		recFlushGprForRead(rs);
		copyPair(rs, 0, dest, destWord);
	}
}

// rd's XMM copy y is about to receive 64 bits of a result: its cached old value stays whole.
X86RegXmm destinationXmm(int rd)
{
	recDeleteMMXreg(rd, 2);
	return useXmm(rd, RecModeRead | RecModeWrite);
}

// rd.low64 := S.low64 (S = HI or LO), the value taken from wherever it lives. An MMX copy of S
// (the integer recompilers make none) goes home first.
void moveFromHiLo(int source)
{
	const int rd = recRd();
	if (rd == 0)
		return;
	recClearGPRConst(rd);
	recDeleteMMXreg(source, 1);
	const int x = cachedXmm(source), y = cachedXmm(rd);
	if (x >= 0 && y >= 0)
	{
		// rd is released: its upper half goes home beside the new low half.
		const X86RegXmm from = useXmm(source, RecModeRead);
		const bool dirty = (recXmmRegs[y].mode & RecModeWrite) != 0;
		recXmmRegs[y].inUse = 0;
		recDeleteMMXreg(rd, 2);
		x86SimdRegMem(MovqStoreXmm, from, recGprWord(rd, 0));
		if (dirty)
			x86SimdPlainStoreMem(X86Simd::MOVHPS, recGprWord(rd, 2), X86RegXmm(y));
	}
	else if (x >= 0)
	{
		const X86RegXmm from = useXmm(source, RecModeRead);
		recPrepareGprForWrite(rd, false);
		x86SimdRegMem(MovqStoreXmm, from, recGprWord(rd, 0));
	}
	else if (y >= 0)
		x86SimdPlainRegMem(X86Simd::MOVLPS, destinationXmm(rd), recGprWord(source, 0));
	else
	{
		recPrepareGprForWrite(rd, false);
		copyPair(source, 0, rd, 0);
	}
}

// D.low64 := rs.low64 (D = HI or LO), D.high64 kept.
void moveToHiLo(int dest)
{
	const int rs = recRs();
	recDeleteMMXreg(dest, 2);  // an MMX copy holds only the half written here
	const int x = cachedXmm(rs), y = cachedXmm(dest);
	if (x >= 0 && y >= 0)
	{
		// {rs.low64, D.high64} is built in rs's register, which then becomes D's.
		const X86RegXmm from = useXmm(rs, RecModeRead), to = useXmm(dest, RecModeRead);
		recFreeXMMreg(from.Id);
		x86SimdRegReg(X86Simd::PUNPCKHQDQ, to, to);
		x86SimdRegReg(X86Simd::PUNPCKLQDQ, from, to);
		RecXmmReg& e = recXmmRegs[from.Id];
		e = recXmmRegs[to.Id];
		e.mode |= RecModeRead | RecModeWrite;
		recXmmRegs[to.Id].inUse = 0;
		recXmmDataType[from.Id] = 0;
	}
	else if (y >= 0)
	{
		recFlushGprForRead(rs);
		x86SimdPlainRegMem(X86Simd::MOVLPS, useXmm(dest, RecModeRead | RecModeWrite), recGprWord(rs, 0));
	}
	else
		storeGprToHalf(rs, dest, 0);
}

// rd.low64 := S.high64. An MMX copy of HI or LO never holds the upper half.
void moveFromHiLo1(int source)
{
	const int rd = recRd();
	if (rd == 0)
		return;
	recClearGPRConst(rd);
	const int x = cachedXmm(source), y = cachedXmm(rd);
	if (x >= 0 && y >= 0)
	{
		const X86RegXmm from = useXmm(source, RecModeRead);
		x86SimdNoPrefixRegReg(X86Simd::MOVLPS, destinationXmm(rd), from);  // MOVHLPS
	}
	else if (x >= 0)
	{
		const X86RegXmm from = useXmm(source, RecModeRead);
		recPrepareGprForWrite(rd, false);
		x86SimdPlainStoreMem(X86Simd::MOVHPS, recGprWord(rd, 0), from);
	}
	else if (y >= 0)
	{
		// {y.high64, S.high64}, then the halves swapped: {S.high64, y.high64}.
		const X86RegXmm to = destinationXmm(rd);
		x86SimdRegMem(X86Simd::PUNPCKHQDQ, to, recGprWord(source, 0));
		x86SimdRegRegImm(X86Simd::PSHUFD, to, to, 0x4E);
	}
	else
	{
		recPrepareGprForWrite(rd, false);
		copyPair(source, 2, rd, 0);
	}
}

// D.high64 := rs.low64, D.low64 kept.
void moveToHiLo1(int dest)
{
	const int rs = recRs();
	const int x = cachedXmm(rs), y = cachedXmm(dest);
	if (y >= 0)
	{
		if (x < 0)
			recFlushGprForRead(rs);
		const X86RegXmm to = useXmm(dest, RecModeRead | RecModeWrite);
		if (x >= 0)
			x86SimdRegReg(X86Simd::PUNPCKLQDQ, to, useXmm(rs, RecModeRead));
		else
			x86SimdRegMem(X86Simd::PUNPCKLQDQ, to, recGprWord(rs, 0));
	}
	else
		storeGprToHalf(rs, dest, 2);
}

template <bool Zero>
void condConstConst()
{
	const int rd = recRd(), rs = recRs();
	recGprConstValue[rd][0] = recGprConstValue[rs][0];
	recGprConstValue[rd][1] = recGprConstValue[rs][1];
}

template <bool Zero>
void condConstT(int)
{
	copyPair(recRs(), 0, recRd(), 0);
}

template <bool Zero>
void condConstS(int)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	x86MovLoad(eax, word(rt, 0));
	x86Or(eax, word(rt, 1));
	X86ForwardJump8 over(Zero ? X86CondCode::NE : X86CondCode::E);
	x86MovMemImm(word(rd, 0), int32_t(recGprConstValue[rs][0]));
	x86MovMemImm(word(rd, 1), int32_t(recGprConstValue[rs][1]));
	over.SetTarget();
}

template <bool Zero>
void condRegs(int)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	x86MovLoad(eax, word(rt, 0));
	x86Or(eax, word(rt, 1));
	X86ForwardJump8 over(Zero ? X86CondCode::NE : X86CondCode::E);
	copyPair(rs, 0, rd, 0);
	over.SetTarget();
}

template <bool Zero>
void conditionalMove()
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	if (rs == rd)
		return;
	if (recGprIsConst(rt))
	{
		const bool isZero = recGprConst(rt) == 0;
		if (isZero != Zero)
			return;
	}
	else
		recPrepareGprForWrite(rd, true);
	recCompileRdRsRt(condConstConst<Zero>, condConstS<Zero>, condConstT<Zero>, condRegs<Zero>, 0x70);
}
}

void recLUI()
{
	const int rt = recRt();
	if (rt == 0)
		return;
	recPrepareGprForWrite(rt, false);
	recSetGprConst(rt, uint64_t(int64_t(int32_t(recImmU() << 16))));
}

void recMOVZ() { conditionalMove<true>(); }
void recMOVN() { conditionalMove<false>(); }
void recMFHI() { moveFromHiLo(RecGprHi); }
void recMFLO() { moveFromHiLo(RecGprLo); }
void recMTHI() { moveToHiLo(RecGprHi); }
void recMTLO() { moveToHiLo(RecGprLo); }
void recMFHI1() { moveFromHiLo1(RecGprHi); }
void recMFLO1() { moveFromHiLo1(RecGprLo); }
void recMTHI1() { moveToHiLo1(RecGprHi); }
void recMTLO1() { moveToHiLo1(RecGprLo); }
