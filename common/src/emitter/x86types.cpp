// x86 emitter foundation: write position, address normalisation and ModRM/SIB encoding.
#include "emitter/x86types.h"
#include "Utilities/Assertions.h"

#include <cstdlib>
#include <cstring>

// Turns register and address operands into x86 machine code at the calling thread's write
// position. An address starts as an X86AddressExpr, passes through Build, where Reduce gives it
// the slot layout and scale code the encoder expects, and ends in x86EmitModRmAddress as a ModRM
// byte, a SIB byte where needed and a displacement. Every byte goes out through the x86Write
// functions, so x86EmitPtr must point into a buffer before the first of them runs.
thread_local uint8_t* x86EmitPtr = nullptr;

const X86Reg32 x86Empty32{-1};
const X86Reg32 eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7};
const X86Reg16 ax{0}, cx{1}, dx{2};
const X86Reg8 al{0}, cl{1}, dl{2};
const X86RegXmm xmm0{0}, xmm1{1}, xmm2{2}, xmm3{3}, xmm4{4}, xmm5{5}, xmm6{6}, xmm7{7};
const X86RegYmm ymm0{0}, ymm1{1}, ymm2{2}, ymm3{3}, ymm4{4}, ymm5{5}, ymm6{6}, ymm7{7};

void x86EmitFault(const char* message)
{
	// The abort keeps the [[noreturn]] promise should qnFail come back.
	qnFail(message);
	std::abort();
}

void x86Write8(uint32_t value)
{
	*x86EmitPtr++ = uint8_t(value);
}

void x86Write16(uint32_t value)
{
	const uint16_t v = uint16_t(value);
	std::memcpy(x86EmitPtr, &v, 2);
	x86EmitPtr += 2;
}

void x86Write32(uint32_t value)
{
	std::memcpy(x86EmitPtr, &value, 4);
	x86EmitPtr += 4;
}

X86AddressExpr X86AddressExpr::FromRegDisp(const X86Reg32& reg, int32_t displacement)
{
	// The lone register takes the index slot, which leaves the base slot free for a later AddReg.
	return X86AddressExpr(x86Empty32, reg, 0, displacement);
}

X86AddressExpr X86AddressExpr::FromRegMinusDisp(const X86Reg32& reg, int32_t displacement)
{
	// Negating as unsigned avoids signed overflow: INT32_MIN wraps back to itself.
	return X86AddressExpr(x86Empty32, reg, 0, int32_t(0u - uint32_t(displacement)));
}

X86AddressExpr X86AddressExpr::FromRegReg(const X86Reg32& a, const X86Reg32& b)
{
	return X86AddressExpr(a, b, 1, 0);
}

X86AddressExpr X86AddressExpr::FromScaledReg(const X86Reg32& reg, int32_t factor)
{
	return X86AddressExpr(x86Empty32, reg, factor, 0);
}

X86AddressExpr X86AddressExpr::FromDisplacement(int32_t displacement)
{
	return X86AddressExpr(x86Empty32, x86Empty32, 0, displacement);
}

X86AddressExpr& X86AddressExpr::AddReg(const X86Reg32& reg)
{
	if (reg == Index)
	{
		Factor++;
	}
	else if (reg == Base)
	{
		if (Index.IsSet())
			x86EmitFault("base register added again while an index is present");
		// base + base turns into index * 2, which frees the base slot for one more register.
		Base = x86Empty32;
		Index = reg;
		Factor = 2;
	}
	else if (Base.IsEmpty())
	{
		Base = reg;
	}
	else
	{
		if (Index.IsSet())
			x86EmitFault("a third register added to an address");
		Index = reg;
	}
	return *this;
}

X86AddressExpr& X86AddressExpr::Copy(const X86AddressExpr& other)
{
	*this = other;
	return *this;
}

X86Indirect& X86Indirect::Build(int32_t factor, int32_t displacement, const X86Reg32& base, const X86Reg32& index)
{
	Base = base;
	Index = index;
	Scale = factor;
	Displacement = displacement;
	// Reduce replaces the factor with its SIB code, so it must run only once per Build: a second
	// pass would read code 2 (times 4) as factor 2.
	Reduce();
	return *this;
}

void X86Indirect::Reduce()
{
	if (Index == esp)
	{
		// SIB index 4 means "no index": the pair encodes [esp + displacement].
		if (Base.IsSet() && Base != esp)
			x86EmitFault("esp cannot be an index register");
		// With the base set, the encoder takes its SIB branch; rm 4 on its own would announce a
		// SIB byte that never follows.
		Base = esp;
		return;
	}
	if (Index.IsEmpty())
	{
		// A lone base moves to the index slot, the form written without a SIB byte. If both slots
		// are empty they stay so, which means an absolute address.
		Index = Base;
		Scale = 0;
		if (Base != esp)
			Base = x86Empty32;
		return;
	}
	switch (Scale)
	{
		case 0:
		case 1:
			Scale = 0;
			break;
		case 2:
			Scale = 1;
			break;
		case 4:
			Scale = 2;
			break;
		case 8:
			Scale = 3;
			break;
		case 3:
		case 5:
		case 9:
			if (Base.IsSet())
				x86EmitFault("a factor of 3, 5 or 9 leaves no room for a base");
			// The register serves as base and index at once: eax * 5 becomes eax + eax * 4, scale
			// code 2.
			Base = Index;
			Scale = Scale == 3 ? 1 : Scale == 5 ? 2 : 3;
			break;
		default:
			x86EmitFault("index factor has no encoding");
			break;
	}
}

X86Indirect X86Indirect::FromAddressExprPlain(const X86AddressExpr& expr)
{
	X86Indirect result;
	result.Build(expr.Factor, expr.Displacement, expr.Base, expr.Index);
	return result;
}

X86Indirect X86Indirect::FromDisplacement(uint32_t address)
{
	// Both slots start empty, which already is the reduced absolute form, so Reduce is not needed.
	X86Indirect result;
	result.Displacement = int32_t(address);
	return result;
}

X86Indirect& X86Indirect::Copy(const X86Indirect& other)
{
	// Takes over the already reduced fields as they are. The operand size is not among them, so
	// X86SizedIndirect sets its own afterwards.
	Base = other.Base;
	Index = other.Index;
	Scale = other.Scale;
	Displacement = other.Displacement;
	return *this;
}

X86AddressExpr X86Indirect::ToAddressExpr() const
{
	return X86AddressExpr(Base, Index, Scale, Displacement);
}

void x86EmitModRm(uint32_t mod, uint32_t reg, uint32_t rm)
{
	x86Write8((mod << 6) | (reg << 3) | rm);
}

void x86EmitSib(uint32_t scale, uint32_t index, uint32_t base)
{
	x86Write8((scale << 6) | (index << 3) | base);
}

void x86EmitModRmRegReg(uint32_t reg, uint32_t rm)
{
	x86Write8(0xC0 | (reg << 3) | rm);
}

void x86EmitModRmDisp32(uint32_t reg, uint32_t address)
{
	x86Write8((reg << 3) | 5);
	x86Write32(address);
}

void x86EmitModRmAddress(uint32_t reg, const X86Indirect& mem)
{
	uint32_t mode = mem.Displacement == 0 ? 0 : x86IsSignedByte(mem.Displacement) ? 1 : 2;

	if (mem.Index.IsEmpty())
	{
		x86EmitModRmDisp32(reg, uint32_t(mem.Displacement));
		return;
	}

	if (mem.Scale == 0 && mem.Base.IsEmpty())
	{
		// mod 0 with rm 5 means a bare disp32, so [ebp] is written as [ebp + 0] with a zero disp8.
		if (mem.Index == ebp && mode == 0)
			mode = 1;
		x86EmitModRm(mode, reg, uint32_t(mem.Index.Id));
	}
	else if (mem.Base.IsEmpty())
	{
		// SIB base 5 under mod 0 means no base and a disp32 that must follow even when zero.
		// [ecx*4 + 8] with reg 0 gives 04 8D 08 00 00 00.
		x86EmitModRm(0, reg, 4);
		x86EmitSib(uint32_t(mem.Scale), uint32_t(mem.Index.Id), 5);
		x86Write32(uint32_t(mem.Displacement));
		return;
	}
	else
	{
		if (mem.Base == ebp && mode == 0)
			mode = 1;
		x86EmitModRm(mode, reg, 4);
		x86EmitSib(uint32_t(mem.Scale), uint32_t(mem.Index.Id), uint32_t(mem.Base.Id));
	}

	if (mode == 1)
		x86Write8(uint32_t(mem.Displacement));
	else if (mode == 2)
		x86Write32(uint32_t(mem.Displacement));
}

void x86EmitImmediate(const X86Operand& operand, uint32_t value)
{
	switch (operand.GetOperandSize())
	{
		case 1:
			x86Write8(value);
			break;
		case 2:
			x86Write16(value);
			break;
		// Four bytes also serve unsized memory operands (size 0) and sizes above 4.
		default:
			x86Write32(value);
			break;
	}
}

void x86EmitOpSizePrefix(const X86Operand& operand)
{
	// The prefix has to go out before the opcode it modifies.
	if (operand.GetOperandSize() == 2)
		x86Write8(0x66);
}
