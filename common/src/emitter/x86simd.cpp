// MMX and SSE instruction forms.
#include "emitter/x86simd.h"

namespace
{
// Turns small opcode descriptors plus operands into MMX, SSE and VEX instruction bytes at the
// emitter's cursor. The legacy path writes the mandatory prefix, 0F and the opcode, then ModRM
// with any address bytes, and last an immediate; the CPU decodes in that order, so the calls
// cannot be rearranged. VEX forms take the same descriptors but fold prefix, opcode map and an
// extra source register into the VEX prefix. No encoder here tests CPU features.
void emitOpcodeBytes(uint16_t opcode)
{
	x86Write8(0x0F);
	const uint8_t low = uint8_t(opcode);
	x86Write8(low);
	// The low byte is also the escape to the longer maps: 0x1438 goes out as 0F 38 14, while
	// 0x0058 is just 0F 58.
	if (low == 0x38 || low == 0x3A)
		x86Write8(opcode >> 8);
}

void emitPrefixAndOpcode(const X86SimdOpcode& op)
{
	// Zero means that the instruction has no prefix, so no byte may be written for it.
	if (op.Prefix != 0)
		x86Write8(op.Prefix);
	emitOpcodeBytes(op.Opcode);
}

uint32_t regId(const X86Register& reg)
{
	return uint32_t(reg.Id);
}

void emitRegReg(const X86SimdOpcode& op, const X86Register& first, const X86Register& second)
{
	emitPrefixAndOpcode(op);
	x86EmitModRmRegReg(regId(first), regId(second));
}

void emitRegMem(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem)
{
	emitPrefixAndOpcode(op);
	x86EmitModRmAddress(regId(reg), mem);
}

// The ModRM reg field carries the opcode digit and the rm field the register, which is both source
// and destination. Shifting the words of xmm1 right by 4 with prefix 0x66, opcode 0x71 and digit 2
// gives 66 0F 71 D1 04.
void emitShiftImm(uint8_t prefix, uint16_t immOpcode, uint32_t digit, const X86Register& reg, uint8_t count)
{
	if (prefix != 0)
		x86Write8(prefix);
	emitOpcodeBytes(immOpcode);
	x86EmitModRmRegReg(digit, regId(reg));
	x86Write8(count);
}

// 28/29 (aligned) or 10/11 (unaligned) by the descriptor and the address.
uint16_t moveOpcode(const X86SimdMoveOpcode& op, const X86Indirect& mem, uint16_t aligned)
{
	// Only an absolute address is known while emitting: 0x1000 passes, 0x1008 does not, and an
	// address using a register counts as unaligned.
	const bool alignedAbsolute = mem.IsAbsolute() && (uint32_t(mem.Displacement) & 15) == 0;
	// A descriptor marked Aligned wins whatever the address is, so the generated instruction
	// faults at run time if the address is not a multiple of 16.
	return (op.Aligned || alignedAbsolute) ? aligned : uint16_t(aligned == 0x28 ? 0x10 : 0x11);
}
}

void x86SimdRegReg(const X86SimdOpcode& op, const X86Register& first, const X86Register& second)
{
	emitRegReg(op, first, second);
}

void x86SimdRegRegNoResult(const X86SimdOpcode& op, const X86Register& first, const X86Register& second)
{
	emitRegReg(op, first, second);
}

void x86SimdShiftRegReg(const X86SimdOpcode& op, const X86Register& first, const X86Register& second)
{
	emitRegReg(op, first, second);
}

void x86SimdRegMem(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem)
{
	emitRegMem(op, reg, mem);
}

void x86SimdRegMemAlt(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem)
{
	emitRegMem(op, reg, mem);
}

void x86SimdRegRegImm(const X86SimdOpcode& op, const X86Register& first, const X86Register& second, uint8_t imm)
{
	emitRegReg(op, first, second);
	x86Write8(imm);
}

void x86SimdRegMemImm(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem, uint8_t imm)
{
	emitRegMem(op, reg, mem);
	x86Write8(imm);
}

// Ignores op.Prefix, so the descriptors written with 0x66 for XMM registers also serve the MMX
// forms.
void x86MmxRegReg(const X86SimdOpcode& op, const X86RegMmx& first, const X86RegMmx& second)
{
	emitOpcodeBytes(op.Opcode);
	x86EmitModRmRegReg(regId(first), regId(second));
}

void x86MmxRegRegAlt(const X86SimdOpcode& op, const X86RegMmx& first, const X86RegMmx& second)
{
	x86MmxRegReg(op, first, second);
}

void x86SimdNoPrefixRegReg(const X86SimdPlainOpcode& op, const X86Register& first, const X86Register& second)
{
	emitOpcodeBytes(op.Opcode);
	x86EmitModRmRegReg(regId(first), regId(second));
}

void x86SimdPlainRegMem(const X86SimdPlainOpcode& op, const X86Register& reg, const X86Indirect& mem)
{
	emitOpcodeBytes(op.Opcode);
	x86EmitModRmAddress(regId(reg), mem);
}

void x86SimdPlainStoreMem(const X86SimdPlainOpcode& op, const X86Indirect& mem, const X86Register& reg)
{
	// MOVLPS, for example, loads with 0x12 and stores with 0x13.
	emitOpcodeBytes(uint16_t(op.Opcode + 1));
	x86EmitModRmAddress(regId(reg), mem);
}

void x86Sse4RegRegImm0(const X86SimdPlainOpcode& op, const X86Register& first, const X86Register& second)
{
	// The prefix has to come before 0F, and the plain encoder writes none itself. PINSRD (0x223A)
	// thus becomes 66 0F 3A 22, ModRM, 00.
	x86Write8(0x66);
	x86SimdNoPrefixRegReg(op, first, second);
	x86Write8(0);
}

void x86SimdShiftImm(const X86SimdShiftOpcode& op, const X86RegXmm& reg, uint8_t count)
{
	emitShiftImm(0x66, op.ImmOpcode, op.Digit, reg, count);
}

void x86MmxShiftImm(const X86SimdShiftOpcode& op, const X86RegMmx& reg, uint8_t count)
{
	emitShiftImm(0, op.ImmOpcode, op.Digit, reg, count);
}

// The count is in bytes, not bits. The byte shifts share opcode 0x73 with the quadword shifts at
// the next digit: 2 + 1 = 3 for PSRL and 6 + 1 = 7 for PSLL. PSRA has an empty Q member, so it
// must not be passed.
void x86SimdByteShiftImm(const X86SimdShiftFamily& family, const X86RegXmm& reg, uint8_t count)
{
	emitShiftImm(0x66, 0x73, family.Q.Digit + 1u, reg, count);
}

void x86SimdMovRegReg(const X86SimdMoveOpcode& op, const X86RegXmm& dst, const X86RegXmm& src)
{
	// Copying a register to itself changes nothing, so no bytes are emitted; callers cannot count
	// on a fixed length.
	if (dst == src)
		return;
	// Alignment has no meaning between registers, so 0x28 serves the unaligned descriptors too.
	emitRegReg(X86SimdOpcode{op.Prefix, 0, 0x28}, dst, src);
}

void x86SimdMovLoad(const X86SimdMoveOpcode& op, const X86RegXmm& dst, const X86Indirect& src)
{
	emitRegMem(X86SimdOpcode{op.Prefix, 0, moveOpcode(op, src, 0x28)}, dst, src);
}

void x86SimdMovStore(const X86SimdMoveOpcode& op, const X86Indirect& dst, const X86RegXmm& src)
{
	emitRegMem(X86SimdOpcode{op.Prefix, 0, moveOpcode(op, dst, 0x29)}, src, dst);
}

void x86PmovsxdqRegReg(const X86RegXmm& dst, const X86RegXmm& src)
{
	emitRegReg(X86Simd::op66(0x2538), dst, src);
}

void x86PinsrwRegReg(const X86RegXmm& dst, const X86Reg32& src, uint8_t imm)
{
	x86SimdRegRegImm(X86Simd::op66(0xC4), dst, src, imm);
}

// The general register is the destination and goes in the reg field, the reverse of
// x86PinsrwRegReg, where it goes in rm.
void x86PextrwRegReg(const X86Reg32& dst, const X86RegXmm& src, uint8_t imm)
{
	x86SimdRegRegImm(X86Simd::op66(0xC5), dst, src, imm);
}

// Adding 0x100 raises the third opcode byte by one and keeps the 0x38 escape: PMOVSX 0x2038
// becomes 0x2138. The load reads 4 bytes and widens each to a doubleword.
void x86PmovxBdLoad(const X86SimdOpcode& family, const X86RegXmm& dst, const X86Indirect& src)
{
	emitRegMem(X86Simd::op66(uint16_t(family.Opcode + 0x100)), dst, src);
}

// Here the third byte rises by three, 0x2038 to 0x2338, and the load reads 8 bytes as four words.
void x86PmovxWdLoad(const X86SimdOpcode& family, const X86RegXmm& dst, const X86Indirect& src)
{
	emitRegMem(X86Simd::op66(uint16_t(family.Opcode + 0x300)), dst, src);
}

void x86ShufpsRegRegImm(const X86RegXmm& dst, const X86RegXmm& src, uint8_t imm)
{
	x86SimdRegRegImm(X86Simd::op(0, 0xC6), dst, src, imm);
}

void x86ShufpsRegMemImm(const X86RegXmm& dst, const X86Indirect& src, uint8_t imm)
{
	emitRegMem(X86Simd::op(0, 0xC6), dst, src);
	x86Write8(imm);
}

void x86SimdCmpRegReg(const X86SimdCompareOp& cmp, const X86RegXmm& dst, const X86RegXmm& src)
{
	// The predicate travels as the trailing immediate; each lane of dst becomes all ones where the
	// comparison holds and zero elsewhere.
	x86SimdRegRegImm(X86Simd::CMP.PS, dst, src, uint8_t(cmp.Predicate));
}

void x86SimdCmpRegMem(const X86SimdCompareOp& cmp, const X86RegXmm& dst, const X86Indirect& src)
{
	emitRegMem(X86Simd::CMP.PS, dst, src);
	x86Write8(cmp.Predicate);
}

void x86CmpEqSS(const X86RegXmm& dst, const X86RegXmm& src)
{
	// Predicate 0 is equality; only the lowest lane of dst is changed.
	x86SimdRegRegImm(X86Simd::CMP.SS, dst, src, 0);
}

void x86PshufwSwapHalves(const X86RegMmx& dst, const X86RegMmx& src)
{
	// 0x4E is 01 00 11 10 in binary, so the result takes words 2, 3, 0, 1 of src.
	x86SimdRegRegImm(X86Simd::PSHUFW, dst, src, 0x4E);
}

// 0F AE /2 and /3: the ModRM reg field is the digit.
void x86Ldmxcsr(const X86Indirect& mem)
{
	// edx stands only for its number, 2, as ebx does for 3 in the store; neither register is
	// accessed.
	x86SimdRegMem(X86Simd::op(0, 0xAE), edx, mem);
}

void x86Stmxcsr(const X86Indirect& mem)
{
	x86SimdRegMem(X86Simd::op(0, 0xAE), ebx, mem);
}

namespace
{
// The two-byte prefix (C5) for the 0F map, else the three-byte one (C4, W0); R, X and B are
// always set in 32-bit code. A form without an extra source has VEX.vvvv 1111, as register 0.
void emitVexOpcode(const X86SimdOpcode& op, const X86Register& first, uint32_t source)
{
	const uint8_t low = uint8_t(op.Opcode);
	const uint8_t map = low == 0x38 ? 2 : low == 0x3A ? 3 : 1;
	const uint8_t pp = op.Prefix == 0x66 ? 1 : op.Prefix == 0xF3 ? 2 : op.Prefix == 0xF2 ? 3 : 0;
	// VEX.vvvv is stored inverted. With source 3, YMM registers and prefix 0x66 this is 0x60 | 4 |
	// 1 = 0x65.
	const uint8_t vvvvLpp = uint8_t(((~source & 15) << 3) | (first.GetOperandSize() == 32 ? 4 : 0) | pp);
	if (map == 1)
	{
		x86Write8(0xC5);
		// In 32-bit code C5 and C4 are VEX prefixes only if the top two bits of the next byte are
		// set. Bit 6 here is the inverted high bit of source, so source must stay below 8.
		x86Write8(0x80 | vvvvLpp);
		x86Write8(low);
		return;
	}
	x86Write8(0xC4);
	x86Write8(0xE0 | map);
	// The value never exceeds 0x7F, which leaves the top bit, W, at 0.
	x86Write8(vvvvLpp);
	x86Write8(op.Opcode >> 8);
}
}

void x86VexRegRegReg(const X86SimdOpcode& op, const X86Register& dst, const X86Register& source, const X86Register& rm)
{
	emitVexOpcode(op, dst, regId(source));
	x86EmitModRmRegReg(regId(dst), regId(rm));
}

void x86VexRegRegMem(const X86SimdOpcode& op, const X86Register& dst, const X86Register& source, const X86Indirect& mem)
{
	emitVexOpcode(op, dst, regId(source));
	x86EmitModRmAddress(regId(dst), mem);
}

void x86VexRegReg(const X86SimdOpcode& op, const X86Register& first, const X86Register& second)
{
	// Source 0 inverts to 1111, the value required when an instruction has no extra source.
	emitVexOpcode(op, first, 0);
	x86EmitModRmRegReg(regId(first), regId(second));
}

void x86VexRegMem(const X86SimdOpcode& op, const X86Register& reg, const X86Indirect& mem)
{
	emitVexOpcode(op, reg, 0);
	x86EmitModRmAddress(regId(reg), mem);
}

void x86VexRegRegRegReg(const X86SimdOpcode& op, const X86Register& dst, const X86Register& source,
	const X86Register& rm, const X86Register& fourth)
{
	x86VexRegRegReg(op, dst, source, rm);
	// Register 2 gives 0x20. The byte sits where an immediate would, after ModRM.
	x86Write8(uint8_t(regId(fourth) << 4));
}

void x86VexShiftImm(const X86SimdShiftOpcode& op, const X86Register& dst, const X86Register& src, uint8_t count)
{
	// src supplies the vector length and dst the vvvv field, since the reg field is taken by the
	// digit. Unlike the SSE form, src is left unchanged.
	emitVexOpcode(X86Simd::op66(op.ImmOpcode), src, regId(dst));
	x86EmitModRmRegReg(op.Digit, regId(src));
	x86Write8(count);
}

void x86Vzeroupper()
{
	x86Write8(0xC5);
	// R and vvvv all ones, L = 0 and no prefix; with L = 1 the same opcode would clear the
	// registers completely.
	x86Write8(0xF8);
	x86Write8(0x77);
}

void x86Emms()
{
	emitOpcodeBytes(0x77);
}

void x86Femms()
{
	emitOpcodeBytes(0x0E);
}

// MAXSS returns its second operand when either input is NaN or both are zero, so swapping dst and
// src can change the result.
void x86MaxssRegReg(int dst, int src)
{
	x86SimdRegReg(X86Simd::MAX.SS, X86RegXmm(dst), X86RegXmm(src));
}

void x86MinssRegReg(int dst, int src)
{
	x86SimdRegReg(X86Simd::MIN.SS, X86RegXmm(dst), X86RegXmm(src));
}

void x86AddsdRegNum(int dst, int src)
{
	x86SimdRegReg(X86Simd::ADD.SD, X86RegXmm(dst), X86RegXmm(src));
}

void x86SubsdRegNum(int dst, int src)
{
	x86SimdRegReg(X86Simd::SUB.SD, X86RegXmm(dst), X86RegXmm(src));
}
