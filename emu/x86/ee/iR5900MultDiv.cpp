// Multiply and divide recompilers: MULT, MULTU, MADD, MADDU, DIV, DIVU and their pipeline-1
// forms.
//
// LO takes the low word (quotient), HI the high word (remainder), each sign-extended into the
// pipeline's 64-bit half; MULT also writes LO to rd. Division by zero and 0x80000000 / -1 give
// the console's results without a host fault.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

namespace
{
constexpr int HiReg = RecGprHi, LoReg = RecGprLo;
constexpr X86SimdOpcode MovqStoreXmm = X86Simd::op66(0xD6);

X86Indirect32 word(int n, int w)
{
	return X86Indirect32(recGprWord(n, w));
}

void prepareHiLo()
{
	for (int r : {HiReg, LoReg})
	{
		recDeleteGprXMMreg(r, 0);
		recDeleteMMXreg(r, 0);
	}
}

// HI or LO is about to receive the pipeline's half from EAX/EDX: a cached XMM copy writes back
// its other half when dirty and is released; an MMX copy (the low half only) is dropped when
// that half is overwritten and written back otherwise.
void releaseForHalf(int reg, int pipeline)
{
	recDeleteMMXreg(reg, pipeline == 0 ? 2 : 0);
	for (int i = 0; i < 8; i++)
	{
		RecXmmReg& e = recXmmRegs[i];
		if (!e.inUse || e.kind != RecXmmGpr || e.reg != reg)
			continue;
		if (e.mode & RecModeWrite)
		{
			if (pipeline == 0)
				x86SimdPlainStoreMem(X86Simd::MOVHPS, recGprWord(reg, 2), X86RegXmm(i));
			else
				x86SimdRegMem(MovqStoreXmm, X86RegXmm(i), recGprWord(reg, 0));
		}
		e.inUse = 0;
	}
}

// LO from EAX, HI from EDX; rd is LO's word, left in EAX as the held result.
void storeResult(bool writeRd, int pipeline)
{
	const int w = pipeline * 2;
	releaseForHalf(HiReg, pipeline);
	x86MovStore(word(HiReg, w), edx);
	x86Sar(edx, 31);
	x86MovStore(word(HiReg, w + 1), edx);
	releaseForHalf(LoReg, pipeline);
	x86Cdq();
	x86MovStore(word(LoReg, w), eax);
	x86MovStore(word(LoReg, w + 1), edx);
	const int rd = recRd();
	if (writeRd && rd != 0)
	{
		recClearGPRConst(rd);
		recPrepareGprForWrite(rd, false);
		recHoldEaxResult(rd, RecHeldUpper::Sign);
	}
}

// The pipeline's half of HI or LO := value sign-extended: loaded from the constant pool into a
// cached XMM copy, else stored as immediates.
void storeConstHalf(int reg, int pipeline, uint32_t value)
{
	const uint32_t upper = int32_t(value) < 0 ? 0xFFFFFFFF : 0;
	recDeleteMMXreg(reg, pipeline == 0 ? 2 : 0);
	for (int i = 0; i < 8; i++)
	{
		RecXmmReg& e = recXmmRegs[i];
		if (!e.inUse || e.kind != RecXmmGpr || e.reg != reg)
			continue;
		const int x = recCheckXMMreg(RecXmmGpr, reg, RecModeRead | RecModeWrite);
		const X86Indirect pool = X86Indirect::FromPointer(recConstPoolAdd(value, upper));
		x86SimdPlainRegMem(pipeline == 0 ? X86Simd::MOVLPS : X86Simd::MOVHPS, X86RegXmm(x), pool);
		return;
	}
	const int w = pipeline * 2;
	x86MovMemImm(word(reg, w), int32_t(value));
	x86MovMemImm(word(reg, w + 1), int32_t(upper));
}

void storeConstResult(bool writeRd, int pipeline, uint32_t low, uint32_t high)
{
	storeConstHalf(LoReg, pipeline, low);
	storeConstHalf(HiReg, pipeline, high);
	const int rd = recRd();
	if (writeRd && rd != 0)
	{
		recPrepareGprForWrite(rd, false);
		recSetGprConst(rd, uint64_t(int64_t(int32_t(low))));
	}
}

void divide(bool sign, uint32_t a, uint32_t b, uint32_t& q, uint32_t& r)
{
	if (b == 0)
	{
		q = sign ? (int32_t(a) < 0 ? 1 : 0xFFFFFFFF) : 0xFFFFFFFF;
		r = a;
	}
	else if (sign && a == 0x80000000 && b == 0xFFFFFFFF)
	{
		q = 0x80000000;
		r = 0;
	}
	else if (sign)
	{
		q = uint32_t(int32_t(a) / int32_t(b));
		r = uint32_t(int32_t(a) % int32_t(b));
	}
	else
	{
		q = a / b;
		r = a % b;
	}
}

void compileMult(bool sign, int pipeline)
{
	const int rs = recRs(), rt = recRt();
	if (recGprIsConst(rs) && recGprIsConst(rt))
	{
		const uint32_t a = recGprConstValue[rs][0], b = recGprConstValue[rt][0];
		const uint64_t p = sign ? uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b))) : uint64_t(a) * b;
		storeConstResult(true, pipeline, uint32_t(p), uint32_t(p >> 32));
		return;
	}
	const X86Group3Op& mul = sign ? x86Imul : x86Mul;
	if (recGprIsConst(rs))
	{
		x86MovRegImm(eax, int32_t(recGprConstValue[rs][0]));
		recFlushGprForRead(rt);
		mul(word(rt, 0));
	}
	else if (recGprIsConst(rt))
	{
		x86MovRegImm(eax, int32_t(recGprConstValue[rt][0]));
		recFlushGprForRead(rs);
		mul(word(rs, 0));
	}
	else
	{
		recFlushGprForRead(rs);
		recFlushGprForRead(rt);
		x86MovLoad(eax, word(rs, 0));
		mul(word(rt, 0));
	}
	storeResult(true, pipeline);
}

// EAX / ECX with the divisor-0 results: remainder the dividend, quotient 1 for a negative
// dividend (signed) or 0xFFFFFFFF.
void emitDivide(bool sign)
{
	x86Cmp(ecx, 0);
	X86ForwardJump8 nonZero(X86CondCode::NE);
	x86MovRegReg(edx, eax);
	if (sign)
	{
		x86Sar(eax, 31);
		x86Shl(eax, 1);
		x86Not(eax);
	}
	else
		x86MovRegImm(eax, -1);
	X86ForwardJump8 zeroDone(X86CondCode::Always);
	nonZero.SetTarget();
	if (sign)
	{
		x86Cdq();
		x86Idiv(ecx);
	}
	else
	{
		x86Xor(edx, edx);
		x86Div(ecx);
	}
	zeroDone.SetTarget();
}

// (HIx.w0:LOx.w0) += rs * rt; LO and rd get the low word, HI the high word, sign-extended.
void compileMadd(bool sign, int pipeline)
{
	const int rs = recRs(), rt = recRt(), rd = recRd();
	const int w = pipeline * 2;
	prepareHiLo();
	if (recGprIsConst(rs) && recGprIsConst(rt))
	{
		const uint32_t a = recGprConstValue[rs][0], b = recGprConstValue[rt][0];
		const uint64_t p = sign ? uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b))) : uint64_t(a) * b;
		x86MovLoad(eax, word(LoReg, w));
		x86MovLoad(ecx, word(HiReg, w));
		x86Add(eax, int32_t(uint32_t(p)));
		x86Adc(ecx, int32_t(uint32_t(p >> 32)));
	}
	else
	{
		const X86Group3Op& mul = sign ? x86Imul : x86Mul;
		recFlushGprForRead(rs);
		recFlushGprForRead(rt);
		if (recGprIsConst(rs))
		{
			x86MovRegImm(eax, int32_t(recGprConstValue[rs][0]));
			mul(word(rt, 0));
		}
		else if (recGprIsConst(rt))
		{
			x86MovRegImm(eax, int32_t(recGprConstValue[rt][0]));
			mul(word(rs, 0));
		}
		else
		{
			x86MovLoad(eax, word(rs, 0));
			mul(word(rt, 0));
		}
		x86MovRegReg(ecx, edx);
		x86Add(eax, word(LoReg, w));
		x86Adc(ecx, word(HiReg, w));
	}
	x86Cdq();
	if (rd != 0)
	{
		recPrepareGprForWrite(rd, false);
		x86MovStore(word(rd, 0), eax);
		x86MovStore(word(rd, 1), edx);
	}
	x86MovStore(word(LoReg, w), eax);
	x86MovStore(word(LoReg, w + 1), edx);
	x86MovStore(word(HiReg, w), ecx);
	x86MovRegReg(eax, ecx);
	x86Cdq();
	x86MovStore(word(HiReg, w + 1), edx);
}

void compileDiv(bool sign, int pipeline)
{
	const int rs = recRs(), rt = recRt();
	if (recGprIsConst(rs) && recGprIsConst(rt))
	{
		uint32_t q, r;
		divide(sign, recGprConstValue[rs][0], recGprConstValue[rt][0], q, r);
		storeConstResult(false, pipeline, q, r);
		return;
	}
	recFlushGprForRead(rs);
	recFlushGprForRead(rt);
	if (recGprIsConst(rt))
		x86MovRegImm(ecx, int32_t(recGprConstValue[rt][0]));
	else
		x86MovLoad(ecx, word(rt, 0));
	if (recGprIsConst(rs))
		x86MovRegImm(eax, int32_t(recGprConstValue[rs][0]));
	else
		x86MovLoad(eax, word(rs, 0));

	if (sign)
	{
		// 0x80000000 / -1 would fault on the host: quotient 0x80000000, remainder 0.
		x86Cmp(eax, int32_t(0x80000000));
		X86ForwardJump8 notMin(X86CondCode::NE);
		x86Cmp(ecx, -1);
		X86ForwardJump8 notMinusOne(X86CondCode::NE);
		x86Xor(edx, edx);
		X86ForwardJump32 minDone(X86CondCode::Always);
		notMin.SetTarget();
		notMinusOne.SetTarget();
		emitDivide(true);
		minDone.SetTarget();
	}
	else
		emitDivide(false);
	storeResult(false, pipeline);
}
}

void recMULT() { compileMult(true, 0); }
void recMULTU() { compileMult(false, 0); }
void recMULT1() { compileMult(true, 1); }
void recMULTU1() { compileMult(false, 1); }
void recMADD() { compileMadd(true, 0); }
void recMADDU() { compileMadd(false, 0); }
void recMADD1() { compileMadd(true, 1); }
void recMADDU1() { compileMadd(false, 1); }
void recDIV() { compileDiv(true, 0); }
void recDIVU() { compileDiv(false, 0); }
void recDIV1() { compileDiv(true, 1); }
void recDIVU1() { compileDiv(false, 1); }
