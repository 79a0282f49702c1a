// Multiply and divide compilers of the IOP recompiler: MULT, MULTU, DIV and DIVU into HI and LO.
//
// Design: known operands give HI and LO at compile time (divide is the interpreter's division,
// its zero-divisor and overflow results included); otherwise the host's MUL/IMUL and DIV/IDIV run
// with the interpreter's special cases tested in line.
#include "x86/iop/iR3000AInternal.h"

namespace recIop
{
// The interpreter's division: a zero divisor gives HI = rs and LO = -1 (1 for a negative rs;
// DIVU: 0xFFFFFFFF); 0x80000000 / -1 gives LO = 0x80000000, HI = 0.
static void divide(bool isSigned, uint32_t n, uint32_t d, uint32_t& hi, uint32_t& lo)
{
	if (d == 0)
	{
		hi = n;
		lo = isSigned && static_cast<int32_t>(n) < 0 ? 1u : 0xFFFFFFFFu;
	}
	else if (!isSigned)
	{
		lo = n / d;
		hi = n % d;
	}
	else if (n == 0x80000000u && d == 0xFFFFFFFFu)
	{
		lo = n;
		hi = 0;
	}
	else
	{
		lo = static_cast<uint32_t>(static_cast<int32_t>(n) / static_cast<int32_t>(d));
		hi = static_cast<uint32_t>(static_cast<int32_t>(n) % static_cast<int32_t>(d));
	}
}

void compileMultiply(uint32_t w)
{
	const bool isSigned = (w & 63) == 0x18;
	const uint32_t rs = mipsRs(w), rt = mipsRt(w);
	forgetGpr(HoldsLo);
	if (isKnown(rs) && isKnown(rt))
	{
		const uint64_t p = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(knownValue(rs))) *
											  static_cast<int32_t>(knownValue(rt)))
									: static_cast<uint64_t>(knownValue(rs)) * knownValue(rt);
		x86MovMemImm(at(&iopRegs.lo), int32_t(static_cast<uint32_t>(p)));
		x86MovMemImm(at(&iopRegs.hi), int32_t(static_cast<uint32_t>(p >> 32)));
		return;
	}
	// The product is the same either way round: the known or already loaded operand goes to EAX.
	const X86Group3Op& multiply = isSigned ? x86Imul : x86Mul;
	const bool swap = isKnown(rt) || (heldIn(rt) == Eax);
	const uint32_t a = swap ? rt : rs, b = swap ? rs : rt;
	loadOperand(Eax, a);
	const int h = heldIn(b);
	if (isKnown(b))
	{
		loadOperand(Ecx, b);
		multiply(ecx);
	}
	else if (h >= 0)
		multiply(X86Reg32(h));
	else
		multiply(at(gpr(b)));
	x86MovStore(at(&iopRegs.lo), eax);
	x86MovStore(at(&iopRegs.hi), edx);
	clobber(Edx);
	holdCopy(Eax, HoldsLo);
}

void compileDivide(uint32_t w)
{
	const bool isSigned = (w & 63) == 0x1A;
	const uint32_t rs = mipsRs(w), rt = mipsRt(w);
	forgetGpr(HoldsLo);
	if (isKnown(rs) && isKnown(rt))
	{
		uint32_t hi, lo;
		divide(isSigned, knownValue(rs), knownValue(rt), hi, lo);
		x86MovMemImm(at(&iopRegs.lo), int32_t(lo));
		x86MovMemImm(at(&iopRegs.hi), int32_t(hi));
		return;
	}
	loadOperand(Eax, rs);
	loadOperand(Ecx, rt);
	x86TestRegReg(ecx, ecx);
	const X86ForwardJump8 byZero(X86CondCode::E);
	std::vector<X86ForwardJump8> toStore;
	std::vector<X86ForwardJump8> overflow;
	if (isSigned)
	{
		// 0x80000000 / -1 would fault on the host.
		x86Cmp(ecx, -1);
		const X86ForwardJump8 ordinary(X86CondCode::NE);
		x86Cmp(eax, int32_t(0x80000000u));
		overflow.emplace_back(X86CondCode::E);
		ordinary.SetTarget();
		x86Cdq();
		x86Idiv(ecx);
	}
	else
	{
		x86Xor(edx, edx);
		x86Div(ecx);
	}
	toStore.emplace_back();
	// Divisor 0: HI = rs; LO = -1, or 1 for a negative signed rs.
	byZero.SetTarget();
	x86MovRegReg(edx, eax);
	if (isSigned)
	{
		x86Sar(eax, 31);
		x86Add(eax, eax);
		x86Inc(eax);
		x86Neg(eax);
	}
	else
		x86MovRegImm(eax, -1);
	for (const X86ForwardJump8& dividendOverflow : overflow)
	{
		toStore.emplace_back();
		// LO keeps the dividend, HI = 0.
		dividendOverflow.SetTarget();
		x86Xor(edx, edx);
	}
	for (const X86ForwardJump8& jump : toStore)
		jump.SetTarget();
	x86MovStore(at(&iopRegs.lo), eax);
	x86MovStore(at(&iopRegs.hi), edx);
	clobber(Edx);
	holdCopy(Eax, HoldsLo);  // ECX still holds rt on every path
}
}  // namespace recIop
