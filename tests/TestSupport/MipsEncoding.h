// MIPS instruction words for the tests of both processors: the R, I and J formats, the COP1
// format, and the general registers by their conventional names.
#pragma once

#include <cstdint>

namespace MipsEncoding
{
enum Reg
{
	zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
	s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra
};

// R format under primary opcode 0 (SPECIAL).
constexpr uint32_t special(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
	return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}

constexpr uint32_t immediate(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
	return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xffff);
}

// I format under primary opcode 1 (REGIMM): the rt field selects the instruction.
constexpr uint32_t regimm(uint32_t rtSlot, uint32_t rs, uint32_t imm)
{
	return (1u << 26) | (rs << 21) | (rtSlot << 16) | (imm & 0xffff);
}

// J format: the word index of target within its 256 MB region.
constexpr uint32_t jump(uint32_t op, uint32_t target)
{
	return (op << 26) | ((target >> 2) & 0x03ffffff);
}
// COP1 (primary opcode 0x11): rs selects the operation group, low holds fd and funct.
constexpr uint32_t cop1(uint32_t rs, uint32_t rt, uint32_t fs, uint32_t low)
{
	return (0x11u << 26) | (rs << 21) | (rt << 16) | (fs << 11) | low;
}

// S-format operation: fd := fs op ft.
constexpr uint32_t single(uint32_t funct, uint32_t fd, uint32_t fs, uint32_t ft)
{
	return cop1(16, ft, fs, (fd << 6) | funct);
}
} // namespace MipsEncoding
