// x86 emitter foundation: the per-thread write position, operand types (registers by size
// class, address expressions, normalised memory operands) and the ModRM/SIB encoder.
#pragma once

#include <cstdint>

// Next byte of generated code on this thread. Writers store little-endian values unaligned and
// advance it; there is no end pointer, callers guarantee room.
extern thread_local uint8_t* x86EmitPtr;

void x86Write8(uint32_t value);
// A form that cannot be encoded as asked (unencodable operand, jump out of reach): reported
// through the assertion handler, then the program stops, since the code would run wrong.
[[noreturn]] void x86EmitFault(const char* message);
void x86Write16(uint32_t value);
void x86Write32(uint32_t value);

// Every operand answers its size in bytes (0 for unsized memory operands).
class X86Operand
{
public:
	virtual int GetOperandSize() const = 0;

protected:
	constexpr X86Operand() = default;
	constexpr X86Operand(const X86Operand&) = default;
	X86Operand& operator=(const X86Operand&) = default;
	~X86Operand() = default;
};

// Hardware register number 0-7 (eax, ecx, edx, ebx, esp, ebp, esi, edi; al..bh for 8 bits);
// -1 is an empty base/index slot, -2 a register not yet given a number.
class X86Register : public X86Operand
{
public:
	int32_t Id;

	constexpr explicit X86Register(int32_t id = -2) : Id(id) {}
	bool IsSet() const { return Id >= 0; }
	bool IsEmpty() const { return Id < 0; }
	// The size class is not compared.
	bool operator==(const X86Register& other) const { return Id == other.Id; }
	bool operator!=(const X86Register& other) const { return Id != other.Id; }
};

template <int Size>
class X86RegSized final : public X86Register
{
public:
	constexpr explicit X86RegSized(int32_t id = -2) : X86Register(id) {}
	int GetOperandSize() const override { return Size; }
};

using X86Reg8 = X86RegSized<1>;
using X86Reg16 = X86RegSized<2>;
using X86Reg32 = X86RegSized<4>;
using X86RegMmx = X86RegSized<8>;
using X86RegXmm = X86RegSized<16>;
using X86RegYmm = X86RegSized<32>;

extern const X86Reg32 x86Empty32;
extern const X86Reg32 eax, ecx, edx, ebx, esp, ebp, esi, edi;
extern const X86Reg16 ax, cx, dx;
extern const X86Reg8 al, cl, dl;
extern const X86RegXmm xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7;
extern const X86RegYmm ymm0, ymm1, ymm2, ymm3, ymm4, ymm5, ymm6, ymm7;

// An address as callers build it: base + index * factor + displacement (factor 0 and 1 both
// mean times 1).
class X86AddressExpr
{
public:
	X86Reg32 Base{-1};
	X86Reg32 Index{-1};
	int32_t Factor = 0;
	int32_t Displacement = 0;

	X86AddressExpr() = default;
	X86AddressExpr(const X86Reg32& base, const X86Reg32& index, int32_t factor, int32_t displacement)
		: Base(base), Index(index), Factor(factor), Displacement(displacement)
	{
	}

	static X86AddressExpr FromRegDisp(const X86Reg32& reg, int32_t displacement);
	static X86AddressExpr FromRegMinusDisp(const X86Reg32& reg, int32_t displacement);
	static X86AddressExpr FromRegReg(const X86Reg32& a, const X86Reg32& b);
	static X86AddressExpr FromScaledReg(const X86Reg32& reg, int32_t factor);
	static X86AddressExpr FromDisplacement(int32_t displacement);

	X86AddressExpr& AddReg(const X86Reg32& reg);
	X86AddressExpr& Copy(const X86AddressExpr& other);
};

// Normalised memory operand: after Reduce the scale field holds the SIB scale code 0-3; a single
// register other than esp sits in the index slot with an empty base; esp alone sits in both.
class X86Indirect : public X86Operand
{
public:
	X86Reg32 Base{-1};
	X86Reg32 Index{-1};
	int32_t Scale = 0;
	int32_t Displacement = 0;

	X86Indirect() = default;
	explicit X86Indirect(const X86Reg32& reg) { Build(0, 0, reg, x86Empty32); }
	int GetOperandSize() const override { return 0; }

	X86Indirect& Build(int32_t factor, int32_t displacement, const X86Reg32& base, const X86Reg32& index);
	void Reduce();

	static X86Indirect FromAddressExprPlain(const X86AddressExpr& expr);
	static X86Indirect FromDisplacement(uint32_t address);
	static X86Indirect FromPointer(const void* address) { return FromDisplacement(uint32_t(uintptr_t(address))); }

	X86Indirect& Copy(const X86Indirect& other);
	X86AddressExpr ToAddressExpr() const;
	X86Indirect& AdvanceDword()
	{
		Displacement += 4;
		return *this;
	}
	bool IsAbsolute() const { return Base.IsEmpty() && Index.IsEmpty(); }
	bool NeedsSib() const { return Index.IsSet() && (Scale != 0 || Base.IsSet()); }
};

template <int Size>
class X86IndirectSized final : public X86Indirect
{
public:
	X86IndirectSized() = default;
	explicit X86IndirectSized(const X86Reg32& reg) : X86Indirect(reg) {}
	explicit X86IndirectSized(const X86Indirect& other) : X86Indirect(other) {}
	int GetOperandSize() const override { return Size; }

	static X86IndirectSized FromAddressExpr(const X86AddressExpr& expr)
	{
		return X86IndirectSized(X86Indirect::FromAddressExprPlain(expr));
	}
	static X86IndirectSized FromIndirect(const X86Indirect& other) { return X86IndirectSized(other); }
	static X86IndirectSized FromDisplacement(uint32_t address)
	{
		return X86IndirectSized(X86Indirect::FromDisplacement(address));
	}
	static X86IndirectSized FromPointer(const void* address)
	{
		return X86IndirectSized(X86Indirect::FromPointer(address));
	}
};

using X86Indirect8 = X86IndirectSized<1>;
using X86Indirect16 = X86IndirectSized<2>;
using X86Indirect32 = X86IndirectSized<4>;
using X86Indirect64 = X86IndirectSized<8>;
using X86Indirect128 = X86IndirectSized<16>;

// A memory operand whose size is chosen at run time.
class X86SizedIndirect final : public X86Indirect
{
public:
	int32_t Size = 0;

	int GetOperandSize() const override { return Size; }
	static X86SizedIndirect FromIndirect(const X86Indirect& other)
	{
		X86SizedIndirect result;
		result.Copy(other);
		result.Size = other.GetOperandSize();
		return result;
	}
};

void x86EmitModRm(uint32_t mod, uint32_t reg, uint32_t rm);
void x86EmitSib(uint32_t scale, uint32_t index, uint32_t base);
void x86EmitModRmRegReg(uint32_t reg, uint32_t rm);
void x86EmitModRmDisp32(uint32_t reg, uint32_t address);
void x86EmitModRmAddress(uint32_t reg, const X86Indirect& mem);
void x86EmitImmediate(const X86Operand& operand, uint32_t value);
void x86EmitOpSizePrefix(const X86Operand& operand);

inline bool x86IsByteOperand(const X86Operand& operand)
{
	return operand.GetOperandSize() == 1;
}

inline bool x86IsSignedByte(int32_t value)
{
	return value == int32_t(int8_t(value));
}
