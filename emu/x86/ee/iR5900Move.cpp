// LUI, the conditional moves MOVZ and MOVN, and the HI/LO moves of both pipelines.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"

#include "emitter/x86instructions.h"

namespace
{
constexpr int HiReg = 32, LoReg = 33;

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

// HI and LO live in the register file here: any host copy goes back first.
void flushHiLo(int reg)
{
	recDeleteGprXMMreg(reg, 0);
	recDeleteMMXreg(reg, 0);
}

void moveFromHiLo(int source, int sourceWord)
{
	const int rd = recRd();
	if (rd == 0)
		return;
	flushHiLo(source);
	recPrepareGprForWrite(rd, false);
	copyPair(source, sourceWord, rd, 0);
}

void moveToHiLo(int dest, int destWord)
{
	const int rs = recRs();
	flushHiLo(dest);
	if (recGprIsConst(rs))
	{
		x86MovMemImm(word(dest, destWord), int32_t(recGprConstValue[rs][0]));
		x86MovMemImm(word(dest, destWord + 1), int32_t(recGprConstValue[rs][1]));
		return;
	}
	recFlushGprForRead(rs);
	copyPair(rs, 0, dest, destWord);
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
void recMFHI() { moveFromHiLo(HiReg, 0); }
void recMFLO() { moveFromHiLo(LoReg, 0); }
void recMTHI() { moveToHiLo(HiReg, 0); }
void recMTLO() { moveToHiLo(LoReg, 0); }
void recMFHI1() { moveFromHiLo(HiReg, 2); }
void recMFLO1() { moveFromHiLo(LoReg, 2); }
void recMTHI1() { moveToHiLo(HiReg, 2); }
void recMTLO1() { moveToHiLo(LoReg, 2); }
