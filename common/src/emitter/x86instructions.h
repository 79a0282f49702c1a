// General-purpose integer instruction forms and jumps. Each form writes at x86EmitPtr and
// always picks the shortest encoding it knows.
#pragma once

#include "emitter/x86types.h"

struct X86SimdFloatFamily;

// Condition codes in the order of the low opcode nibble; Always is valid only for jumps.
enum class X86CondCode : int32_t
{
	Always = -1,
	O = 0, NO, B, AE, E, NE, BE, A, S, NS, PE, PO, L, GE, LE, G,
};

// --- ALU operations (ADD 0, OR 1, ADC 2, SBB 3, AND 4, SUB 5, XOR 6, CMP 7) ---
void x86EmitAluRegReg(int group, const X86Register& dst, const X86Register& src);
void x86EmitAluRegMem(int group, const X86Register& dst, const X86Indirect& src);
void x86EmitAluMemReg(int group, const X86Indirect& dst, const X86Register& src);
void x86EmitAluRegImm(int group, const X86Register& dst, int32_t imm);
void x86EmitAluMemImm(int group, const X86Indirect& dst, int32_t imm);

struct X86Group1Op
{
	int Group;
	// Same-named floating-point operations (ADD, SUB, AND, OR, XOR only).
	const X86SimdFloatFamily* Simd;

	void operator()(const X86Register& dst, const X86Register& src) const { x86EmitAluRegReg(Group, dst, src); }
	void operator()(const X86Register& dst, const X86Indirect& src) const { x86EmitAluRegMem(Group, dst, src); }
	void operator()(const X86Indirect& dst, const X86Register& src) const { x86EmitAluMemReg(Group, dst, src); }
	void operator()(const X86Register& dst, int32_t imm) const { x86EmitAluRegImm(Group, dst, imm); }
	void operator()(const X86Indirect& dst, int32_t imm) const { x86EmitAluMemImm(Group, dst, imm); }
};

extern const X86Group1Op x86Add, x86Or, x86Adc, x86Sbb, x86And, x86Sub, x86Xor, x86Cmp;

// --- Shifts and rotates (ROL 0, ROR 1, RCL 2, RCR 3, SHL 4, SHR 5, SAR 7) ---
void x86ShiftRegImm(int group, const X86Register& reg, uint8_t count);
void x86ShiftRegCl(int group, const X86Register& reg);
void x86ShiftMemImm(int group, const X86Indirect& mem, uint8_t count);
// SHLD mem, reg, 1
void x86ShldMemImm1(const X86Indirect& mem, const X86Register& reg);
// SHLD/SHRD dst, src by an immediate count or by CL.
void x86DoubleShiftRegRegImm(bool right, const X86Register& dst, const X86Register& src, uint8_t count);
void x86DoubleShiftRegRegCl(bool right, const X86Register& dst, const X86Register& src);

struct X86Group2Op
{
	int Group;

	void operator()(const X86Register& reg, uint8_t count) const { x86ShiftRegImm(Group, reg, count); }
	void operator()(const X86Indirect& mem, uint8_t count) const { x86ShiftMemImm(Group, mem, count); }
	void ByCl(const X86Register& reg) const { x86ShiftRegCl(Group, reg); }
};

extern const X86Group2Op x86Rol, x86Ror, x86Rcl, x86Rcr, x86Shl, x86Shr, x86Sar;

// --- Group 3: NOT 2, NEG 3, MUL 4, IMUL 5, DIV 6, IDIV 7 ---
void x86EmitGroup3Reg(int group, const X86Register& reg);
void x86EmitGroup3Mem(int group, const X86Indirect& mem);

struct X86Group3Op
{
	int Group;

	void operator()(const X86Register& reg) const { x86EmitGroup3Reg(Group, reg); }
	void operator()(const X86Indirect& mem) const { x86EmitGroup3Mem(Group, mem); }
};

extern const X86Group3Op x86Not, x86Neg, x86Mul, x86Imul, x86Div, x86Idiv;

// --- INC/DEC, TEST, BSR ---
void x86IncDecReg(bool dec, const X86Register& reg);

struct X86IncDecOp
{
	bool Dec;

	void operator()(const X86Register& reg) const { x86IncDecReg(Dec, reg); }
};

extern const X86IncDecOp x86Inc, x86Dec;

void x86TestRegImm(const X86Register& reg, int32_t imm);
void x86TestMemImm(const X86Indirect& mem, int32_t imm);
void x86TestRegReg(const X86Register& a, const X86Register& b);
void x86BsrRegReg(const X86Register& dst, const X86Register& src);
// EDX = the sign of EAX.
void x86Cdq();
void x86Push(const X86Reg32& reg);
void x86Pop(const X86Reg32& reg);
// MOV ESP, EBP; POP EBP.
void x86Leave();
// XCHG EAX, reg (the one-byte form).
void x86XchgEax(const X86Reg32& reg);
void x86Nop();
// `length` bytes of the recommended multi-byte NOPs (0F 1F /0 and its 66 forms, up to 9 bytes
// each): the fewest instructions, longest first.
void x86NopBytes(uint32_t length);
void x86Int3();
// Pads with multi-byte NOPs (or INT3 where no code runs through) up to a multiple of alignment
// bytes.
void x86AlignCode(uint32_t alignment, bool trap = false);

// --- MOV family ---
void x86MovRegReg(const X86Reg32& dst, const X86Reg32& src);
void x86MovRegRegSized(const X86Register& dst, const X86Register& src);
// A value of 0 becomes XOR reg, reg (changes the flags).
void x86MovRegImm(const X86Register& reg, int32_t imm);
void x86MovLoad(const X86Register& reg, const X86Indirect& mem);
void x86MovStore(const X86Indirect& mem, const X86Register& reg);
void x86MovMemImm(const X86Indirect& mem, int32_t imm);

void x86MovExtendLoad8(bool sign, const X86Register& dst, const X86Indirect& src);
void x86MovExtendReg8(bool sign, const X86Register& dst, const X86Reg8& src);
void x86MovExtendLoad16(bool sign, const X86Reg32& dst, const X86Indirect& src);
void x86MovExtendReg16(bool sign, const X86Reg32& dst, const X86Reg16& src);

struct X86MovExtendOp
{
	bool Signed;

	void operator()(const X86Register& dst, const X86Reg8& src) const { x86MovExtendReg8(Signed, dst, src); }
	void operator()(const X86Reg32& dst, const X86Reg16& src) const { x86MovExtendReg16(Signed, dst, src); }
	void Load8(const X86Register& dst, const X86Indirect& src) const { x86MovExtendLoad8(Signed, dst, src); }
	void Load16(const X86Reg32& dst, const X86Indirect& src) const { x86MovExtendLoad16(Signed, dst, src); }
};

extern const X86MovExtendOp x86Movzx, x86Movsx;

// LEA, replaced by MOV/ADD/SHL where those suffice (they change the flags).
void x86Lea(const X86Reg32& dst, const X86Indirect& src);

// --- SETcc, CMOVcc ---
void x86SetccReg(X86CondCode cc, const X86Reg8& reg);
void x86CmovRegMem(X86CondCode cc, const X86Reg32& dst, const X86Indirect& src);
void x86CmoveRegReg(const X86Reg32& dst, const X86Reg32& src);

// --- Indirect and direct transfers ---
void x86JmpCallMem(bool jmp, const X86Indirect& mem);

struct X86IndirectJumpOp
{
	bool Jmp;

	void operator()(const X86Indirect& mem) const { x86JmpCallMem(Jmp, mem); }
};

extern const X86IndirectJumpOp x86JmpIndirect, x86CallIndirect;

void x86JmpReg(const X86Reg32& reg);
void x86CallRel32(const void* target);
void x86Ret();
// Jump to a known address: the 2-byte form when it reaches, else the near form.
void x86JumpTo(X86CondCode cc, const void* target);

// --- Jumps whose target comes later ---
// Opcode written at construction, displacement left unwritten until SetTarget. A displacement
// that does not fit the width is a failed check, never a truncated byte.
class X86ForwardJump
{
public:
	uint8_t* End;

	X86ForwardJump(int width, X86CondCode cc);
	void SetTarget(int width) const;
};

template <int Width>
class X86ForwardJumpSized : public X86ForwardJump
{
public:
	explicit X86ForwardJumpSized(X86CondCode cc = X86CondCode::Always) : X86ForwardJump(Width, cc) {}
	void SetTarget() const { X86ForwardJump::SetTarget(Width); }
};

using X86ForwardJump8 = X86ForwardJumpSized<1>;
using X86ForwardJump32 = X86ForwardJumpSized<4>;

// Patches the 8-bit displacement byte at `disp8` to reach the current position.
void x86SetJump8Target(uint8_t* disp8);
// Jcc rel32 (JMP rel32 for Always) with the given displacement; returns the displacement field
// for later patching.
uint32_t* x86JumpRel32(X86CondCode cc, uint32_t displacement);
uint32_t* x86JeRel32(uint32_t displacement);

// A jump written in its near form whose final form is chosen when the object goes out of
// scope; when the short form reaches, the code emitted after it moves down.
class X86ResizableJump
{
public:
	uint8_t* Start;
	X86CondCode Cond;

	explicit X86ResizableJump(X86CondCode cc = X86CondCode::Always);
	~X86ResizableJump();
	X86ResizableJump(const X86ResizableJump&) = delete;
	X86ResizableJump& operator=(const X86ResizableJump&) = delete;

	void SetTarget();
};
