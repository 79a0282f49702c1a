// General-purpose integer instruction forms.
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <algorithm>
#include <cstring>

namespace
{
// Encodes 32-bit-mode integer instructions by appending bytes at x86EmitPtr. A form writes its
// operand-size prefix, opcode, ModRM with any address bytes, and immediate in that order, because
// the processor decodes them in sequence. The public operation objects hold a group number or a
// flag, which the shared functions turn into an opcode or a ModRM extension digit. Shorter
// encodings are chosen for accumulator registers, small immediates and shifts by one.
enum : int
{
	GroupAdd = 0,
	GroupXor = 6,
	GroupShl = 4,
};

// Opcode byte with the 8-bit variant one below the 16/32-bit one; 0x66 first for 16 bits.
void emitSizedOpcode(const X86Operand& operand, uint32_t wideOpcode)
{
	// The prefix has to precede the opcode; with 0xF7 a byte operand then gets 0xF6.
	x86EmitOpSizePrefix(operand);
	x86Write8(x86IsByteOperand(operand) ? wideOpcode - 1 : wideOpcode);
}

uint32_t regId(const X86Register& reg)
{
	return uint32_t(reg.Id);
}
}

// Operations without a floating-point namesake hold null, so Simd needs a check before use on an
// arbitrary operation.
const X86Group1Op x86Add{0, &X86Simd::ADD};
const X86Group1Op x86Or{1, &X86Simd::OR};
const X86Group1Op x86Adc{2, nullptr};
const X86Group1Op x86Sbb{3, nullptr};
const X86Group1Op x86And{4, &X86Simd::AND};
const X86Group1Op x86Sub{5, &X86Simd::SUB};
const X86Group1Op x86Xor{6, &X86Simd::XOR};
const X86Group1Op x86Cmp{7, nullptr};

const X86Group2Op x86Rol{0}, x86Ror{1}, x86Rcl{2}, x86Rcr{3}, x86Shl{4}, x86Shr{5}, x86Sar{7};
const X86Group3Op x86Not{2}, x86Neg{3}, x86Mul{4}, x86Imul{5}, x86Div{6}, x86Idiv{7};
const X86IncDecOp x86Inc{false}, x86Dec{true};
const X86MovExtendOp x86Movzx{false}, x86Movsx{true};

void x86EmitAluRegReg(int group, const X86Register& dst, const X86Register& src)
{
	// SUB is group 5, so 8 * 5 + 1 = 0x29, or 0x28 for bytes. This direction puts the source in
	// the ModRM reg field and the destination in r/m.
	emitSizedOpcode(dst, 8 * group + 1);
	x86EmitModRmRegReg(regId(src), regId(dst));
}

void x86EmitAluRegMem(int group, const X86Register& dst, const X86Indirect& src)
{
	// Adding 3 instead of 1 selects the opposite direction, with the destination in the reg field.
	emitSizedOpcode(dst, 8 * group + 3);
	x86EmitModRmAddress(regId(dst), src);
}

void x86EmitAluMemReg(int group, const X86Indirect& dst, const X86Register& src)
{
	// The register decides the width; the memory operand's own size is not consulted.
	emitSizedOpcode(src, 8 * group + 1);
	x86EmitModRmAddress(regId(src), dst);
}

void x86EmitAluRegImm(int group, const X86Register& dst, int32_t imm)
{
	if (x86IsByteOperand(dst))
	{
		// AL has an opcode without ModRM, one byte shorter.
		if (dst.Id == 0)
		{
			x86Write8(8 * group + 4);
		}
		else
		{
			x86Write8(0x80);
			x86EmitModRmRegReg(group, regId(dst));
		}
		x86Write8(imm);
		return;
	}
	x86EmitOpSizePrefix(dst);
	// Tested before the EAX form, as it is shorter: ADD EAX, 5 takes 3 bytes here against 5 there.
	// The byte is sign-extended, so 127 fits but 128 does not.
	if (x86IsSignedByte(imm))
	{
		x86Write8(0x83);
		x86EmitModRmRegReg(group, regId(dst));
		x86Write8(imm);
		return;
	}
	if (dst.Id == 0)
	{
		x86Write8(8 * group + 5);
	}
	else
	{
		x86Write8(0x81);
		x86EmitModRmRegReg(group, regId(dst));
	}
	x86EmitImmediate(dst, imm);
}

void x86EmitAluMemImm(int group, const X86Indirect& dst, int32_t imm)
{
	if (x86IsByteOperand(dst))
	{
		x86Write8(0x80);
		x86EmitModRmAddress(group, dst);
		x86Write8(imm);
		return;
	}
	x86EmitOpSizePrefix(dst);
	const bool shortForm = x86IsSignedByte(imm);
	x86Write8(shortForm ? 0x83 : 0x81);
	x86EmitModRmAddress(group, dst);
	if (shortForm)
		x86Write8(imm);
	else
		x86EmitImmediate(dst, imm);
}

void x86EmitGroup3Reg(int group, const X86Register& reg)
{
	emitSizedOpcode(reg, 0xF7);
	x86EmitModRmRegReg(group, regId(reg));
}

void x86EmitGroup3Mem(int group, const X86Indirect& mem)
{
	emitSizedOpcode(mem, 0xF7);
	x86EmitModRmAddress(group, mem);
}

void x86TestRegImm(const X86Register& reg, int32_t imm)
{
	if (reg.Id == 0)
	{
		emitSizedOpcode(reg, 0xA9);
	}
	else
	{
		emitSizedOpcode(reg, 0xF7);
		x86EmitModRmRegReg(0, regId(reg));
	}
	// TEST has no sign-extended byte form, so a 32-bit operand takes four immediate bytes even for
	// a mask of 1.
	x86EmitImmediate(reg, imm);
}

void x86TestMemImm(const X86Indirect& mem, int32_t imm)
{
	emitSizedOpcode(mem, 0xF7);
	x86EmitModRmAddress(0, mem);
	x86EmitImmediate(mem, imm);
}

void x86TestRegReg(const X86Register& a, const X86Register& b)
{
	emitSizedOpcode(a, 0x85);
	x86EmitModRmRegReg(regId(b), regId(a));
}

void x86ShiftRegImm(int group, const X86Register& reg, uint8_t count)
{
	// Emitting nothing matches the processor: a shift by zero alters neither the operand nor the
	// flags.
	if (count == 0)
		return;
	// SHL ECX, 1 is D1 E1, while SHL ECX, 4 needs the count byte: C1 E1 04.
	emitSizedOpcode(reg, count == 1 ? 0xD1 : 0xC1);
	x86EmitModRmRegReg(group, regId(reg));
	if (count != 1)
		x86Write8(count);
}

void x86ShiftRegCl(int group, const X86Register& reg)
{
	emitSizedOpcode(reg, 0xD3);
	x86EmitModRmRegReg(group, regId(reg));
}

void x86ShiftMemImm(int group, const X86Indirect& mem, uint8_t count)
{
	if (count == 0)
		return;
	emitSizedOpcode(mem, count == 1 ? 0xD1 : 0xC1);
	x86EmitModRmAddress(group, mem);
	if (count != 1)
		x86Write8(count);
}

void x86ShldMemImm1(const X86Indirect& mem, const X86Register& reg)
{
	x86EmitOpSizePrefix(reg);
	x86Write8(0x0F);
	x86Write8(0xA4);
	x86EmitModRmAddress(regId(reg), mem);
	x86Write8(1);
}

void x86DoubleShiftRegRegImm(bool right, const X86Register& dst, const X86Register& src, uint8_t count)
{
	x86EmitOpSizePrefix(dst);
	x86Write8(0x0F);
	x86Write8(right ? 0xAC : 0xA4);
	x86EmitModRmRegReg(regId(src), regId(dst));
	// Unlike in the single shifts, a count of 0 is still encoded.
	x86Write8(count);
}

void x86DoubleShiftRegRegCl(bool right, const X86Register& dst, const X86Register& src)
{
	x86EmitOpSizePrefix(dst);
	x86Write8(0x0F);
	x86Write8(right ? 0xAD : 0xA5);
	x86EmitModRmRegReg(regId(src), regId(dst));
}

void x86IncDecReg(bool dec, const X86Register& reg)
{
	if (x86IsByteOperand(reg))
	{
		x86Write8(0xFE);
		x86EmitModRmRegReg(dec ? 1 : 0, regId(reg));
		return;
	}
	x86EmitOpSizePrefix(reg);
	// One-byte forms, INC EDX being 0x42; in 64-bit mode these values are REX prefixes, so the
	// output suits 32-bit code only.
	x86Write8((dec ? 0x48 : 0x40) + regId(reg));
}

void x86BsrRegReg(const X86Register& dst, const X86Register& src)
{
	x86EmitOpSizePrefix(dst);
	x86Write8(0x0F);
	x86Write8(0xBD);
	x86EmitModRmRegReg(regId(dst), regId(src));
}

void x86Cdq()
{
	x86Write8(0x99);
}

void x86Push(const X86Reg32& reg)
{
	x86Write8(0x50 + regId(reg));
}

void x86Pop(const X86Reg32& reg)
{
	x86Write8(0x58 + regId(reg));
}

void x86Leave()
{
	x86Write8(0xC9);
}

void x86XchgEax(const X86Reg32& reg)
{
	x86Write8(0x90 + regId(reg));
}

void x86Nop()
{
	x86Write8(0x90);
}

void x86NopBytes(uint32_t length)
{
	// NOP, 66 NOP, then NOP DWORD [EAX], [EAX+disp8], [EAX+EAX+disp8], 66 of that, [EAX+disp32],
	// [EAX+EAX+disp32], 66 of that.
	static const uint8_t forms[9][9] = {
		{0x90},
		{0x66, 0x90},
		{0x0F, 0x1F, 0x00},
		{0x0F, 0x1F, 0x40, 0x00},
		{0x0F, 0x1F, 0x44, 0x00, 0x00},
		{0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
		{0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
		{0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
		{0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
	};
	while (length)
	{
		// A length of 20 becomes 9 + 9 + 2; a length of 0 writes nothing.
		const uint32_t n = std::min<uint32_t>(length, 9);
		std::memcpy(x86EmitPtr, forms[n - 1], n);
		x86EmitPtr += n;
		length -= n;
	}
}

void x86Int3()
{
	x86Write8(0xCC);
}

void x86AlignCode(uint32_t alignment, bool trap)
{
	// At an address ending in 0x3 with alignment 16 this is (16 - 3) % 16 = 13. The outer
	// remainder turns 16 into 0 when already aligned. alignment must not be 0.
	const uint32_t pad = (alignment - uint32_t(uintptr_t(x86EmitPtr) % alignment)) % alignment;
	if (!trap)
		x86NopBytes(pad);
	else
		for (uint32_t i = 0; i < pad; i++)
			x86Int3();
}

void x86MovRegReg(const X86Reg32& dst, const X86Reg32& src)
{
	if (dst == src)
		return;
	x86Write8(0x89);
	x86EmitModRmRegReg(regId(src), regId(dst));
}

void x86MovRegRegSized(const X86Register& dst, const X86Register& src)
{
	if (dst == src && dst.GetOperandSize() == src.GetOperandSize())
		return;
	emitSizedOpcode(dst, 0x89);
	x86EmitModRmRegReg(regId(src), regId(dst));
}

void x86MovRegImm(const X86Register& reg, int32_t imm)
{
	// XOR ECX, ECX takes 2 bytes against 5 for the MOV. Do not place it between a comparison and
	// the instruction that reads its flags.
	if (imm == 0)
	{
		x86EmitAluRegReg(GroupXor, reg, reg);
		return;
	}
	x86EmitOpSizePrefix(reg);
	x86Write8((x86IsByteOperand(reg) ? 0xB0 : 0xB8) + regId(reg));
	x86EmitImmediate(reg, imm);
}

void x86MovLoad(const X86Register& reg, const X86Indirect& mem)
{
	// EAX and an absolute address have a form without ModRM: 5 bytes instead of 6.
	if (reg.Id == 0 && mem.IsAbsolute())
	{
		emitSizedOpcode(reg, 0xA1);
		x86Write32(uint32_t(mem.Displacement));
		return;
	}
	emitSizedOpcode(reg, 0x8B);
	x86EmitModRmAddress(regId(reg), mem);
}

void x86MovStore(const X86Indirect& mem, const X86Register& reg)
{
	if (reg.Id == 0 && mem.IsAbsolute())
	{
		emitSizedOpcode(reg, 0xA3);
		x86Write32(uint32_t(mem.Displacement));
		return;
	}
	emitSizedOpcode(reg, 0x89);
	x86EmitModRmAddress(regId(reg), mem);
}

void x86MovMemImm(const X86Indirect& mem, int32_t imm)
{
	// MOV to memory has no short immediate form; zero stays a MOV too, so the flags survive.
	emitSizedOpcode(mem, 0xC7);
	x86EmitModRmAddress(0, mem);
	x86EmitImmediate(mem, imm);
}

void x86MovExtendLoad8(bool sign, const X86Register& dst, const X86Indirect& src)
{
	// The prefix follows the destination; the source is read as a byte whatever size its operand
	// carries.
	x86EmitOpSizePrefix(dst);
	x86Write8(0x0F);
	x86Write8(sign ? 0xBE : 0xB6);
	x86EmitModRmAddress(regId(dst), src);
}

void x86MovExtendReg8(bool sign, const X86Register& dst, const X86Reg8& src)
{
	x86EmitOpSizePrefix(dst);
	x86Write8(0x0F);
	x86Write8(sign ? 0xBE : 0xB6);
	x86EmitModRmRegReg(regId(dst), regId(src));
}

void x86MovExtendLoad16(bool sign, const X86Reg32& dst, const X86Indirect& src)
{
	x86Write8(0x0F);
	x86Write8(sign ? 0xBF : 0xB7);
	x86EmitModRmAddress(regId(dst), src);
}

void x86MovExtendReg16(bool sign, const X86Reg32& dst, const X86Reg16& src)
{
	x86Write8(0x0F);
	x86Write8(sign ? 0xBF : 0xB7);
	x86EmitModRmRegReg(regId(dst), regId(src));
}

void x86Lea(const X86Reg32& dst, const X86Indirect& src)
{
	const int32_t disp = src.Displacement;
	if (src.IsAbsolute())
	{
		x86MovRegImm(dst, disp);
		return;
	}
	if (src.Base.IsEmpty())
	{
		const X86Reg32 index(src.Index.Id);
		// Scale is a shift count, so 0 means the index is used as it is.
		if (src.Scale == 0)
		{
			x86MovRegRegSized(dst, index);
			if (disp != 0)
				x86EmitAluRegImm(GroupAdd, dst, disp);
			return;
		}
		if (disp == 0)
		{
			x86MovRegRegSized(dst, index);
			x86ShiftRegImm(GroupShl, dst, uint8_t(src.Scale));
			return;
		}
	}
	else if (src.Scale == 0)
	{
		// An ESP index is reduced to ESP plus displacement; Base is not read on this path.
		if (src.Index == esp)
		{
			x86MovRegRegSized(dst, esp);
			if (disp != 0)
				x86EmitAluRegImm(GroupAdd, dst, disp);
			return;
		}
		// Moving the base into dst would destroy an index held there before ADD reads it, so EAX =
		// ECX + EAX falls through to a real LEA.
		if (disp == 0 && dst != src.Index)
		{
			x86MovRegRegSized(dst, X86Reg32(src.Base.Id));
			x86EmitAluRegReg(GroupAdd, dst, X86Reg32(src.Index.Id));
			return;
		}
	}
	x86Write8(0x8D);
	x86EmitModRmAddress(regId(dst), src);
}

void x86SetccReg(X86CondCode cc, const X86Reg8& reg)
{
	x86Write8(0x0F);
	// E is 4, giving 0x94. Always is -1 and would give 0x8F, a jump opcode, so it must not be
	// passed. The rest of the 32-bit register keeps its old value.
	x86Write8(0x90 + uint32_t(cc));
	x86EmitModRmRegReg(0, regId(reg));
}

void x86CmovRegMem(X86CondCode cc, const X86Reg32& dst, const X86Indirect& src)
{
	// The memory is read even when the condition is false, so the address must be readable.
	x86Write8(0x0F);
	x86Write8(0x40 + uint32_t(cc));
	x86EmitModRmAddress(regId(dst), src);
}

void x86CmoveRegReg(const X86Reg32& dst, const X86Reg32& src)
{
	x86Write8(0x0F);
	x86Write8(0x40 + uint32_t(X86CondCode::E));
	x86EmitModRmRegReg(regId(dst), regId(src));
}
