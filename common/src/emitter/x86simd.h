// MMX and SSE instruction forms: a few generic encoders driven by small constant descriptors.
// SSSE3 and SSE4.1 forms are written unconditionally; callers test the host feature bits first.
#pragma once

#include "emitter/x86types.h"

// Mandatory prefix (0, 0x66, 0xF2, 0xF3) and the opcode after 0F; a low byte of 0x38 or 0x3A
// makes a three-byte opcode whose third byte is the high byte.
struct X86SimdOpcode
{
	uint8_t Prefix;
	uint8_t Zero;
	uint16_t Opcode;
};

// Opcode alone, for forms whose prefix is fixed by the encoder.
struct X86SimdPlainOpcode
{
	uint16_t Opcode;
};

// Prefix 0 for single-precision moves, 0x66 for double; MOVAPS is aligned, MOVUPS not.
struct X86SimdMoveOpcode
{
	uint8_t Prefix;
	uint8_t Aligned;
};

struct X86SimdShiftOpcode
{
	X86SimdOpcode ByReg;
	uint16_t ImmOpcode;
	uint16_t Digit;
};

struct X86SimdShiftFamily
{
	X86SimdShiftOpcode W, D, Q;
};

struct X86SimdCompareOp
{
	uint32_t Predicate;
};

// PS, PD, SS, SD; the logical and unpack families fill PS and PD only.
struct X86SimdFloatFamily
{
	X86SimdOpcode PS, PD, SS, SD;
};

// Element sizes ascending, then the saturating variants (signed bytes, words; unsigned bytes, words).
struct X86SimdIntFamily
{
	X86SimdOpcode B, W, D, Q, SB, SW, USB, USW;
};

namespace X86Simd
{
constexpr X86SimdOpcode op(uint8_t prefix, uint16_t opcode)
{
	return X86SimdOpcode{prefix, 0, opcode};
}
constexpr X86SimdOpcode op66(uint16_t opcode)
{
	return op(0x66, opcode);
}
constexpr X86SimdFloatFamily floatFamily(uint16_t opcode)
{
	return X86SimdFloatFamily{op(0, opcode), op(0x66, opcode), op(0xF3, opcode), op(0xF2, opcode)};
}
constexpr X86SimdFloatFamily packedFamily(uint16_t opcode)
{
	return X86SimdFloatFamily{op(0, opcode), op(0x66, opcode), {}, {}};
}

// Floating-point arithmetic and compare.
constexpr X86SimdFloatFamily ADD = floatFamily(0x58), SUB = floatFamily(0x5C), MUL = floatFamily(0x59),
							 DIV = floatFamily(0x5E), MIN = floatFamily(0x5D), MAX = floatFamily(0x5F),
							 CMP = floatFamily(0xC2);
constexpr X86SimdFloatFamily SQRT{op(0, 0x51), {}, op(0xF3, 0x51), op(0xF2, 0x51)};

// Floating-point logic and arrangement.
constexpr X86SimdFloatFamily AND = packedFamily(0x54), ANDN = packedFamily(0x55), OR = packedFamily(0x56),
							 XOR = packedFamily(0x57), UNPCKL = packedFamily(0x14), UNPCKH = packedFamily(0x15);
constexpr X86SimdOpcode UCOMISS = op(0, 0x2E), UCOMISD = op(0x66, 0x2E);
constexpr X86SimdOpcode HADDPS = op(0xF2, 0x7C), HADDPD = op(0x66, 0x7C);
constexpr X86SimdPlainOpcode MOVLPS{0x12}, MOVHPS{0x16};

// Moves.
constexpr X86SimdMoveOpcode MOVAPS{0, 1}, MOVUPS{0, 0};
constexpr X86SimdOpcode MOVDQU = op(0xF3, 0x6F);

// Packed-integer arithmetic (the MMX form drops the 66 prefix).
constexpr X86SimdIntFamily PADD{op66(0xFC), op66(0xFD), op66(0xFE), op66(0xD4), op66(0xEC), op66(0xED), op66(0xDC),
	op66(0xDD)};
constexpr X86SimdIntFamily PSUB{op66(0xF8), op66(0xF9), op66(0xFA), op66(0xFB), op66(0xE8), op66(0xE9), op66(0xD8),
	op66(0xD9)};
constexpr X86SimdOpcode PMULLW = op66(0xD5), PMULHW = op66(0xE5), PMULHUW = op66(0xE4), PMULUDQ = op66(0xF4),
						PMADDWD = op66(0xF5);

// Packed-integer compare and logic.
constexpr X86SimdIntFamily PCMPEQ{op66(0x74), op66(0x75), op66(0x76), {}, {}, {}, {}, {}};
constexpr X86SimdIntFamily PCMPGT{op66(0x64), op66(0x65), op66(0x66), {}, {}, {}, {}, {}};
constexpr X86SimdOpcode PMOVMSKB = op66(0xD7);
constexpr X86SimdOpcode PAND = op66(0xDB), PANDN = op66(0xDF), POR = op66(0xEB), PXOR = op66(0xEF);
constexpr X86SimdOpcode PMINUB = op66(0xDA), PMINSW = op66(0xEA), PMAXUB = op66(0xDE), PMAXSW = op66(0xEE);

// Packed-integer arrangement.
constexpr X86SimdOpcode PUNPCKLBW = op66(0x60), PUNPCKLWD = op66(0x61), PUNPCKLDQ = op66(0x62),
						PUNPCKLQDQ = op66(0x6C), PUNPCKHBW = op66(0x68), PUNPCKHWD = op66(0x69),
						PUNPCKHDQ = op66(0x6A), PUNPCKHQDQ = op66(0x6D);
constexpr X86SimdOpcode PACKSSWB = op66(0x63), PACKSSDW = op66(0x6B), PACKUSWB = op66(0x67);
constexpr X86SimdOpcode PSHUFD = op66(0x70), PSHUFLW = op(0xF2, 0x70), PSHUFHW = op(0xF3, 0x70),
						PSHUFW = op(0, 0x70);

// Packed shifts: by-register opcode, immediate-form opcode and its /digit.
constexpr X86SimdShiftFamily PSRL{{op66(0xD1), 0x71, 2}, {op66(0xD2), 0x72, 2}, {op66(0xD3), 0x73, 2}};
constexpr X86SimdShiftFamily PSRA{{op66(0xE1), 0x71, 4}, {op66(0xE2), 0x72, 4}, {}};
constexpr X86SimdShiftFamily PSLL{{op66(0xF1), 0x71, 6}, {op66(0xF2), 0x72, 6}, {op66(0xF3), 0x73, 6}};

// SSSE3.
constexpr X86SimdOpcode PSHUFB = op66(0x0038), PMULHRSW = op66(0x0B38), PABSB = op66(0x1C38), PABSW = op66(0x1D38),
						PABSD = op66(0x1E38);

// SSE4.1.
constexpr X86SimdOpcode BLENDVPS = op66(0x1438), BLENDVPD = op66(0x1538), PTEST = op66(0x1738),
						PMULDQ = op66(0x2838), PACKUSDW = op66(0x2B38), PMINSB = op66(0x3838),
						PMINSD = op66(0x3938), PMINUW = op66(0x3A38), PMINUD = op66(0x3B38),
						PMAXSB = op66(0x3C38), PMAXSD = op66(0x3D38), PMAXUW = op66(0x3E38),
						PMAXUD = op66(0x3F38), PMULLD = op66(0x4038);
// Sign and zero extension: the BW member; BD and WD are derived from it.
constexpr X86SimdOpcode PMOVSX = op66(0x2038), PMOVZX = op66(0x3038);
constexpr X86SimdOpcode BLENDPS = op66(0x0C3A), BLENDPD = op66(0x0D3A), DPPS = op66(0x403A), DPPD = op66(0x413A);
constexpr X86SimdPlainOpcode PINSRB{0x203A}, PINSRD{0x223A}, PEXTRB{0x143A}, PEXTRD{0x163A};

// AVX2 only (VEX forms): shifts of each lane by the count in the same lane of the last operand.
constexpr X86SimdOpcode VPSRLVD = op66(0x4538), VPSRAVD = op66(0x4638), VPSLLVD = op66(0x4738);
// AVX (VEX forms): a single float from memory into every lane.
constexpr X86SimdOpcode VBROADCASTSS = op66(0x1838);
// AVX (VEX forms): the blends by the sign bits of a fourth register.
constexpr X86SimdOpcode VBLENDVPS = op66(0x4A3A), VPBLENDVB = op66(0x4C3A);

constexpr X86SimdCompareOp CmpLT{1}, CmpNLE{6};
}

// Generic encoders; the first operand goes in the ModRM reg field.
void x86SimdRegReg(const X86SimdOpcode& op, const X86Register& first, const X86Register& second);
void x86SimdRegRegNoResult(const X86SimdOpcode& op, const X86Register& first, const X86Register& second);
void x86SimdShiftRegReg(const X86SimdOpcode& op, const X86Register& first, const X86Register& second);
void x86SimdRegMem(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem);
void x86SimdRegMemAlt(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem);
void x86SimdRegRegImm(const X86SimdOpcode& op, const X86Register& first, const X86Register& second, uint8_t imm);
void x86SimdRegMemImm(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem, uint8_t imm);
void x86MmxRegReg(const X86SimdOpcode& op, const X86RegMmx& first, const X86RegMmx& second);
void x86MmxRegRegAlt(const X86SimdOpcode& op, const X86RegMmx& first, const X86RegMmx& second);
void x86SimdNoPrefixRegReg(const X86SimdPlainOpcode& op, const X86Register& first, const X86Register& second);
void x86SimdPlainRegMem(const X86SimdPlainOpcode& op, const X86Register& reg, const X86Indirect& mem);
// Store form: opcode + 1.
void x86SimdPlainStoreMem(const X86SimdPlainOpcode& op, const X86Indirect& mem, const X86Register& reg);
// PINSRB/PINSRD/PEXTRB/PEXTRD of element 0.
void x86Sse4RegRegImm0(const X86SimdPlainOpcode& op, const X86Register& first, const X86Register& second);

// Packed shifts by an immediate.
void x86SimdShiftImm(const X86SimdShiftOpcode& op, const X86RegXmm& reg, uint8_t count);
void x86MmxShiftImm(const X86SimdShiftOpcode& op, const X86RegMmx& reg, uint8_t count);
// PSRLDQ (logical right family) or PSLLDQ (left family).
void x86SimdByteShiftImm(const X86SimdShiftFamily& family, const X86RegXmm& reg, uint8_t count);

// Moves; the aligned opcode is also chosen for absolute 16-byte-aligned addresses.
void x86SimdMovRegReg(const X86SimdMoveOpcode& op, const X86RegXmm& dst, const X86RegXmm& src);
void x86SimdMovLoad(const X86SimdMoveOpcode& op, const X86RegXmm& dst, const X86Indirect& src);
void x86SimdMovStore(const X86SimdMoveOpcode& op, const X86Indirect& dst, const X86RegXmm& src);

// Fixed forms.
void x86PmovsxdqRegReg(const X86RegXmm& dst, const X86RegXmm& src);
void x86PinsrwRegReg(const X86RegXmm& dst, const X86Reg32& src, uint8_t imm);
void x86PextrwRegReg(const X86Reg32& dst, const X86RegXmm& src, uint8_t imm);
void x86PmovxBdLoad(const X86SimdOpcode& family, const X86RegXmm& dst, const X86Indirect& src);
void x86PmovxWdLoad(const X86SimdOpcode& family, const X86RegXmm& dst, const X86Indirect& src);
void x86ShufpsRegRegImm(const X86RegXmm& dst, const X86RegXmm& src, uint8_t imm);
void x86ShufpsRegMemImm(const X86RegXmm& dst, const X86Indirect& src, uint8_t imm);
void x86SimdCmpRegReg(const X86SimdCompareOp& cmp, const X86RegXmm& dst, const X86RegXmm& src);
void x86SimdCmpRegMem(const X86SimdCompareOp& cmp, const X86RegXmm& dst, const X86Indirect& src);
void x86CmpEqSS(const X86RegXmm& dst, const X86RegXmm& src);
void x86PshufwSwapHalves(const X86RegMmx& dst, const X86RegMmx& src);
// MXCSR from / to a 32-bit memory word.
void x86Ldmxcsr(const X86Indirect& mem);
void x86Stmxcsr(const X86Indirect& mem);

// VEX forms (AVX, AVX2) of the SSE opcodes above: their prefix and opcode map go in the VEX
// prefix, its length bit follows the first register's size (YMM: 256 bits) and `source` is the
// extra first source (VEX.vvvv). Callers test the host feature bits first.
void x86VexRegRegReg(const X86SimdOpcode& op, const X86Register& dst, const X86Register& source, const X86Register& rm);
void x86VexRegRegMem(const X86SimdOpcode& op, const X86Register& dst, const X86Register& source, const X86Indirect& mem);
// Forms without an extra source (moves, VPTEST).
void x86VexRegReg(const X86SimdOpcode& op, const X86Register& first, const X86Register& second);
void x86VexRegMem(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem);
// Forms with a fourth register in the immediate's high nibble (VBLENDVPS, VPBLENDVB).
void x86VexRegRegRegReg(const X86SimdOpcode& op, const X86Register& dst, const X86Register& source,
	const X86Register& rm, const X86Register& fourth);
// Packed shifts by an immediate: dst = src shifted (the destination goes in VEX.vvvv).
void x86VexShiftImm(const X86SimdShiftOpcode& op, const X86Register& dst, const X86Register& src, uint8_t count);
// Clears the upper halves of the YMM registers, so SSE code after AVX code runs at full speed.
void x86Vzeroupper();

// Leave MMX state for x87 use: EMMS, or AMD's faster FEMMS (3DNow!).
void x86Emms();
void x86Femms();

// Register-number entries of the FPU recompilers' operation tables.
void x86MaxssRegReg(int dst, int src);
void x86MinssRegReg(int dst, int src);
void x86AddsdRegNum(int dst, int src);
void x86SubsdRegNum(int dst, int src);
