// Operand fields of the instruction word in cpuRegs.code, for the interpreter routines.
#pragma once

#include <cstdint>

#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "Utilities/MipsFields.h"

inline uint32_t eeCodeRs() { return mipsRs(cpuRegs.code); }
inline uint32_t eeCodeRt() { return mipsRt(cpuRegs.code); }
inline uint32_t eeCodeRd() { return mipsRd(cpuRegs.code); }
inline uint32_t eeCodeSa() { return mipsSa(cpuRegs.code); }
// Bits 0-15 sign-extended.
inline int64_t eeCodeImm() { return mipsImm(cpuRegs.code); }
// Bits 0-15 zero-extended.
inline uint32_t eeCodeImmU() { return mipsImmU(cpuRegs.code); }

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

// The operands of a routine written once for both of its forms: the record's routine reads them
// from cpuRegs.code, the decoded form from its entry (register offsets, the immediate extended as
// the form reads it).
struct EeCodeOperands
{
	GprReg128& rs() const { return eeGprRs(); }
	GprReg128& rt() const { return eeGprRt(); }
	int64_t imm() const { return eeCodeImm(); }
	uint32_t immU() const { return eeCodeImmU(); }
	uint32_t sa() const { return eeCodeSa(); }
	uint32_t jumpTarget() const { return (cpuRegs.code & 0x03ffffff) << 2; }
	void setRd(uint64_t value) const { eeSetGprD(eeCodeRd(), value); }
	void setRt(uint64_t value) const { eeSetGprD(eeCodeRt(), value); }
	GprReg128* rtTarget() const { return eeGprWriteTarget(eeCodeRt()); }
};

struct EeDecodedOperands
{
	const EeInterpDecoded& d;
	static GprReg128& at(uint32_t offset)
	{
		return *reinterpret_cast<GprReg128*>(reinterpret_cast<uint8_t*>(cpuRegs.GPR) + offset);
	}
	static void set(uint32_t offset, uint64_t value)
	{
		if (offset != 0)
			at(offset).ud[0] = value;
	}
	GprReg128& rs() const { return at(d.rs); }
	GprReg128& rt() const { return at(d.rt); }
	int64_t imm() const { return d.imm; }
	uint32_t immU() const { return static_cast<uint32_t>(d.imm); }
	uint32_t sa() const { return static_cast<uint32_t>(d.imm); }
	uint32_t jumpTarget() const { return static_cast<uint32_t>(d.imm); }
	void setRd(uint64_t value) const { set(d.rd, value); }
	void setRt(uint64_t value) const { set(d.rt, value); }
	GprReg128* rtTarget() const { return eeGprWriteTarget(d.rt / sizeof(GprReg128)); }
};

// Both forms of a routine from one body, a generic lambda over the operand source: name() for the
// record, name##Decoded(entry) for the run loop.
#define EE_INTERP_FORMS(name, ...)                                                                 \
	void name() { (__VA_ARGS__)(EeCodeOperands{}); }                                               \
	void QN_FASTCALL name##Decoded(const EeInterpDecoded& d) { (__VA_ARGS__)(EeDecodedOperands{d}); }
