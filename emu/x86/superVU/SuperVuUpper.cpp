// superVU upper emitters beside the FMAC arithmetic: MAX and MINI in every operand form, ABS and
// CLIP on SSE2 integer operations over the patterns (no host float compare: the units order every
// pattern, exponent 255 included, by sign and magnitude; CLIP takes exponent-0 patterns as zeros),
// and the FTOI and ITOF conversions. FTOI truncates like CVTTPS2DQ once the scale is applied,
// saturating from 2^31 on; ITOF is exact on the host below 2^24 in magnitude, and a word with a
// larger field runs the interpreter's routine (the units round those to nearest). xmm0-xmm5, EAX,
// ECX and EDX are scratch.
#include "x86/superVU/SuperVuEmit.h"

#include "x86/shared/VuXmmFields.h"
#include "x86/shared/XmmConstants.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

namespace
{

X86Indirect vfAt(const VuRegisterFile& vu, uint32_t n) { return X86Indirect::FromPointer(&vu.VF[n]); }
void movaps(const X86RegXmm& d, const X86RegXmm& s) { x86SimdMovRegReg(X86Simd::MOVAPS, d, s); }
void intOp(const X86SimdOpcode& op, const X86RegXmm& d, const X86RegXmm& s) { x86SimdRegReg(op, d, s); }
void intOpMem(const X86SimdOpcode& op, const X86RegXmm& d, const void* p) { x86SimdRegMem(op, d, X86Indirect::FromPointer(p)); }

alignas(16) const uint32_t kZero[4] = {0, 0, 0, 0};
alignas(16) const uint32_t kFtoiBig[4][4] = {{157, 157, 157, 157}, {153, 153, 153, 153}, {145, 145, 145, 145},
	{142, 142, 142, 142}};
alignas(16) const float kScale[4][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {16.0f, 16.0f, 16.0f, 16.0f},
	{4096.0f, 4096.0f, 4096.0f, 4096.0f}, {32768.0f, 32768.0f, 32768.0f, 32768.0f}};
alignas(16) const float kUnscale[4][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0625f, 0.0625f, 0.0625f, 0.0625f},
	{1.0f / 4096, 1.0f / 4096, 1.0f / 4096, 1.0f / 4096}, {1.0f / 32768, 1.0f / 32768, 1.0f / 32768, 1.0f / 32768}};
alignas(16) const uint32_t kItofLimit[4] = {0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff};
alignas(16) const uint32_t kItofBias[4] = {0x80000000, 0x80000000, 0x80000000, 0x80000000};
// Lanes x, y, z of a MOVMSKPS mask spread to clip bits 0, 2 and 4.
const uint8_t kClipSpread[8] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15};

const X86SimdOpcode CVTTPS2DQ = X86Simd::op(0xF3, 0x5B);
const X86SimdOpcode CVTDQ2PS = X86Simd::op(0, 0x5B);
const X86SimdOpcode MOVMSKPS = X86Simd::op(0, 0x50);

// The fields of dest of VF[fd] = xmm0 (VF00 is never written).
void storeResult(const VuRegisterFile& vu, uint32_t fd, uint32_t dest)
{
	if (dest == 15)
		x86SimdMovStore(X86Simd::MOVAPS, vfAt(vu, fd), xmm0);
	else
	{
		x86SimdMovLoad(X86Simd::MOVAPS, xmm1, vfAt(vu, fd));
		vuMergeXmmFields(xmm1, xmm0, int32_t(dest), false);
		x86SimdMovStore(X86Simd::MOVAPS, vfAt(vu, fd), xmm1);
	}
}

// d = the signed order key of pattern s: s for a positive sign, -1 - magnitude for a negative one.
void orderKey(const X86RegXmm& d, const X86RegXmm& s)
{
	movaps(d, s);
	x86SimdShiftImm(X86Simd::PSRA.D, d, 31);
	intOpMem(X86Simd::PAND, d, xmmMagnitudeMask);
	intOp(X86Simd::PXOR, d, s);
}

// xmm0 = max (or min) of xmm0 and xmm1 by the order keys; ties keep xmm0.
void emitMinMax(bool max)
{
	orderKey(xmm2, xmm0);
	orderKey(xmm3, xmm1);
	if (max)
		intOp(X86Simd::PCMPGT.D, xmm3, xmm2); // lanes where xmm1 is larger
	else
	{
		intOp(X86Simd::PCMPGT.D, xmm2, xmm3); // lanes where xmm1 is smaller
		movaps(xmm3, xmm2);
	}
	intOp(X86Simd::PAND, xmm1, xmm3);
	intOp(X86Simd::PANDN, xmm3, xmm0);
	intOp(X86Simd::POR, xmm1, xmm3);
	movaps(xmm0, xmm1);
}
// d = the order key of pattern s for the compares: 0 for exponent 0, else the magnitude with
// the pattern's sign. Uses xmm5.
void compareKey(const X86RegXmm& d, const X86RegXmm& s)
{
	movaps(d, s);
	intOpMem(X86Simd::PAND, d, xmmExponentMask);
	intOpMem(X86Simd::PCMPEQ.D, d, kZero);
	x86SimdRegReg(X86Simd::PANDN, d, s);
	intOpMem(X86Simd::PAND, d, xmmMagnitudeMask);
	movaps(xmm5, s);
	x86SimdShiftImm(X86Simd::PSRA.D, xmm5, 31);
	intOp(X86Simd::PXOR, d, xmm5);
	intOp(X86Simd::PSUB.D, d, xmm5);
}

// CLIP: the flag moves up six bits; x, y, z above +|w| set bits 0, 2, 4, below -|w| bits 1, 3, 5.
void emitClip(const VuRegisterFile& vu, uint32_t fs, uint32_t ft)
{
	x86SimdMovLoad(X86Simd::MOVAPS, xmm0, vfAt(vu, fs));
	x86SimdMovLoad(X86Simd::MOVAPS, xmm1, vfAt(vu, ft));
	x86SimdRegRegImm(X86Simd::PSHUFD, xmm1, xmm1, 0xFF);
	intOpMem(X86Simd::PAND, xmm1, xmmMagnitudeMask);
	compareKey(xmm2, xmm0);
	compareKey(xmm3, xmm1);
	x86SimdRegReg(X86Simd::PXOR, xmm4, xmm4);
	intOp(X86Simd::PSUB.D, xmm4, xmm3); // the key of -|w|
	intOp(X86Simd::PCMPGT.D, xmm4, xmm2);
	intOp(X86Simd::PCMPGT.D, xmm2, xmm3);
	x86SimdRegReg(MOVMSKPS, eax, xmm2);
	x86SimdRegReg(MOVMSKPS, ecx, xmm4);
	x86And(eax, 7);
	x86And(ecx, 7);
	x86MovExtendLoad8(false, eax, X86Indirect8().Build(1, int32_t(uintptr_t(kClipSpread)), x86Empty32, eax));
	x86MovExtendLoad8(false, ecx, X86Indirect8().Build(1, int32_t(uintptr_t(kClipSpread)), x86Empty32, ecx));
	x86Add(ecx, ecx); // add: the below bits one up
	x86MovLoad(edx, X86Indirect32::FromPointer(&vu.clipflag));
	x86Shl(edx, 6);
	x86Or(edx, eax);
	x86Or(edx, ecx);
	x86And(edx, 0xFFFFFF);
	x86MovStore(X86Indirect32::FromPointer(&vu.clipflag), edx);
}

// FTOI0/4/12/15: exponent-0 fields give 0, a scale of 2^31 or more the saturated value of the sign.
void emitFtoi(const VuRegisterFile& vu, int form, uint32_t fs, uint32_t ft, uint32_t dest)
{
	x86SimdMovLoad(X86Simd::MOVAPS, xmm1, vfAt(vu, fs));
	movaps(xmm0, xmm1);
	if (form)
		x86SimdRegMem(X86Simd::MUL.PS, xmm0, X86Indirect::FromPointer(kScale[form]));
	x86SimdRegReg(CVTTPS2DQ, xmm0, xmm0);
	movaps(xmm2, xmm1);
	intOpMem(X86Simd::PAND, xmm2, xmmExponentMask);
	movaps(xmm3, xmm2);
	intOpMem(X86Simd::PCMPEQ.D, xmm3, kZero);
	x86SimdRegReg(X86Simd::PANDN, xmm3, xmm0); // exponent 0: 0
	x86SimdShiftImm(X86Simd::PSRL.D, xmm2, 23);
	intOpMem(X86Simd::PCMPGT.D, xmm2, kFtoiBig[form]); // exponent + shift >= 158
	x86SimdShiftImm(X86Simd::PSRA.D, xmm1, 31);
	intOpMem(X86Simd::PXOR, xmm1, xmmMagnitudeMask); // 0x7fffffff, or 0x80000000 for a negative sign
	intOp(X86Simd::PAND, xmm1, xmm2);
	x86SimdRegReg(X86Simd::PANDN, xmm2, xmm3);
	intOp(X86Simd::POR, xmm1, xmm2);
	movaps(xmm0, xmm1);
	storeResult(vu, ft, dest);
}

// ITOF0/4/12/15 natively when every written field is below 2^24 in magnitude, else the routine.
void emitItof(const VuRegisterFile& vu, int form, uint32_t upper, uint32_t fs, uint32_t ft, uint32_t dest, VuOpRoutine routine)
{
	x86SimdMovLoad(X86Simd::MOVAPS, xmm0, vfAt(vu, fs));
	// |v| > 0xffffff as v + 0xffffff > 0x1fffffe unsigned: biased signed compare.
	movaps(xmm1, xmm0);
	intOpMem(X86Simd::PADD.D, xmm1, kItofLimit);
	intOpMem(X86Simd::PXOR, xmm1, kItofBias);
	movaps(xmm2, xmm1);
	alignas(16) static const uint32_t bound[4] = {0x81fffffe, 0x81fffffe, 0x81fffffe, 0x81fffffe};
	intOpMem(X86Simd::PCMPGT.D, xmm2, bound);
	x86SimdRegReg(MOVMSKPS, eax, xmm2);
	const uint32_t lanes = ((dest & 8) >> 3) | ((dest & 4) >> 1) | ((dest & 2) << 1) | ((dest & 1) << 3);
	x86TestRegImm(eax, int32_t(lanes));
	X86ForwardJump32 large(X86CondCode::NE);
	x86SimdRegReg(CVTDQ2PS, xmm0, xmm0);
	if (form)
		x86SimdRegMem(X86Simd::MUL.PS, xmm0, X86Indirect::FromPointer(kUnscale[form]));
	storeResult(vu, ft, dest);
	X86ForwardJump32 done;
	large.SetTarget();
	x86MovMemImm(X86Indirect32::FromPointer(&vu.code), int32_t(upper));
	x86CallRel32(reinterpret_cast<const void*>(routine));
	done.SetTarget();
}
} // namespace

bool svuEmitOtherUpper(const VuRegisterFile& vu, uint32_t upper, VuOpRoutine routine)
{
	const uint32_t op = upper & 0x3f, dest = (upper >> 21) & 15;
	const uint32_t fd = (upper >> 6) & 31, fs = (upper >> 11) & 31, ft = (upper >> 16) & 31;
	if (op == 0x3f && fd == 7)
	{
		emitClip(vu, fs, ft);
		return true;
	}
	if (op >= 0x3c && (fd == 4 || fd == 5))
	{
		if (ft == 0 || dest == 0)
			return true;
		if (fd == 5)
			emitFtoi(vu, int(op - 0x3c), fs, ft, dest);
		else
			emitItof(vu, int(op - 0x3c), upper, fs, ft, dest, routine);
		return true;
	}
	if (op == 0x3d && ((upper >> 6) & 31) == 7) // ABS: exponent-0 patterns are zeros
	{
		if (ft == 0 || dest == 0)
			return true;
		x86SimdMovLoad(X86Simd::MOVAPS, xmm0, vfAt(vu, fs));
		movaps(xmm1, xmm0);
		intOpMem(X86Simd::PAND, xmm1, xmmExponentMask);
		x86SimdRegReg(X86Simd::PXOR, xmm2, xmm2);
		intOp(X86Simd::PCMPEQ.D, xmm1, xmm2); // exponent 0
		intOp(X86Simd::PANDN, xmm1, xmm0);
		intOpMem(X86Simd::PAND, xmm1, xmmMagnitudeMask);
		movaps(xmm0, xmm1);
		storeResult(vu, ft, dest);
		return true;
	}
	int form; // 0-3 broadcast field, 4 I, 5 the register's own fields
	bool max;
	if (op >= 0x10 && op < 0x18)
		form = int(op & 3), max = op < 0x14;
	else if (op == 0x1d || op == 0x1f)
		form = 4, max = op == 0x1d;
	else if (op == 0x2b || op == 0x2f)
		form = 5, max = op == 0x2b;
	else
		return false;
	if (fd == 0 || dest == 0)
		return true;
	x86SimdMovLoad(X86Simd::MOVAPS, xmm0, vfAt(vu, fs));
	if (form == 4)
	{
		x86SimdMovLoad(X86Simd::MOVAPS, xmm1, X86Indirect::FromPointer(&vu.VI[VuRegI]));
		x86SimdRegRegImm(X86Simd::PSHUFD, xmm1, xmm1, 0);
	}
	else
	{
		x86SimdMovLoad(X86Simd::MOVAPS, xmm1, vfAt(vu, ft));
		if (form < 4)
			x86SimdRegRegImm(X86Simd::PSHUFD, xmm1, xmm1, uint8_t(0x55 * form));
	}
	emitMinMax(max);
	storeResult(vu, fd, dest);
	return true;
}
