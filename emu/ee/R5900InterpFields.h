// Operand fields of the instruction word in cpuRegs.code, for the interpreter routines.
#pragma once

#include <cstdint>

#include "ee/R5900.h"

inline uint32_t eeCodeRs() { return (cpuRegs.code >> 21) & 0x1f; }
inline uint32_t eeCodeRt() { return (cpuRegs.code >> 16) & 0x1f; }
inline uint32_t eeCodeRd() { return (cpuRegs.code >> 11) & 0x1f; }
inline uint32_t eeCodeSa() { return (cpuRegs.code >> 6) & 0x1f; }
// Bits 0-15 sign-extended.
inline int64_t eeCodeImm() { return static_cast<int16_t>(cpuRegs.code & 0xffff); }
// Bits 0-15 zero-extended.
inline uint32_t eeCodeImmU() { return cpuRegs.code & 0xffff; }

inline GprReg128& eeGprRs() { return cpuRegs.GPR[eeCodeRs()]; }
inline GprReg128& eeGprRt() { return cpuRegs.GPR[eeCodeRt()]; }

// Sign extension of a 32-bit value to 64 bits.
inline uint64_t eeSext32(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Stores bits 0-63 of a destination register; register 0 is never written.
inline void eeSetGprD(uint32_t reg, uint64_t value)
{
	if (reg != 0)
		cpuRegs.GPR[reg].ud[0] = value;
}
