// MIPS instruction words for the tests of both processors: the R, I and J formats.
#pragma once

#include <cstdint>

namespace MipsEncoding
{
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
} // namespace MipsEncoding
