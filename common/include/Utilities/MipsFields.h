// The fields of a MIPS instruction word, shared by both CPUs' interpreters, recompilers, analyses
// and disassemblers.
#pragma once

#include <cstdint>

constexpr uint32_t mipsOp(uint32_t w) { return w >> 26; }
constexpr uint32_t mipsRs(uint32_t w) { return (w >> 21) & 31; }
constexpr uint32_t mipsRt(uint32_t w) { return (w >> 16) & 31; }
constexpr uint32_t mipsRd(uint32_t w) { return (w >> 11) & 31; }
constexpr uint32_t mipsSa(uint32_t w) { return (w >> 6) & 31; }
constexpr uint32_t mipsFunct(uint32_t w) { return w & 63; }
// Bits 0-15 zero-extended, and sign-extended.
constexpr uint32_t mipsImmU(uint32_t w) { return w & 0xFFFF; }
constexpr int32_t mipsImm(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
// A J/JAL target within the 256 MB region of pc (on the console, the delay slot's).
constexpr uint32_t mipsJumpTarget(uint32_t w, uint32_t pc) { return (pc & 0xF0000000) | ((w & 0x03FFFFFF) << 2); }
