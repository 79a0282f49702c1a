// Field decoding and unit selection shared by the VU operation and analysis routines.
#pragma once

#include "vu/VuRegisters.h"

#include <cstring>

template <int N>
inline VuRegisterFile& vuUnit()
{
	return N ? VU1 : VU0;
}

inline uint32_t vuFd(uint32_t code) { return (code >> 6) & 0x1F; }
inline uint32_t vuFs(uint32_t code) { return (code >> 11) & 0x1F; }
inline uint32_t vuFt(uint32_t code) { return (code >> 16) & 0x1F; }
inline uint32_t vuId(uint32_t code) { return (code >> 6) & 0xF; }
inline uint32_t vuIs(uint32_t code) { return (code >> 11) & 0xF; }
inline uint32_t vuIt(uint32_t code) { return (code >> 16) & 0xF; }
inline uint32_t vuDest(uint32_t code) { return (code >> 21) & 0xF; }
inline uint32_t vuFsf(uint32_t code) { return (code >> 21) & 3; }
inline uint32_t vuFtf(uint32_t code) { return (code >> 23) & 3; }
inline int32_t vuImm11(uint32_t code) { return static_cast<int32_t>(code << 21) >> 21; }

// Destination-mask bit of field c (0 x .. 3 w).
inline bool vuDestHas(uint32_t dest, int c) { return (dest & (8u >> c)) != 0; }

inline uint32_t vuFloatBits(float f)
{
	uint32_t u;
	std::memcpy(&u, &f, 4);
	return u;
}

inline float vuBitsFloat(uint32_t u)
{
	float f;
	std::memcpy(&f, &u, 4);
	return f;
}

// Sets each field c of the four words at p named by dest to value(c), in the order x, y, z, w.
template <typename F>
inline void vuSetDestFields(uint32_t* p, uint32_t dest, F value)
{
	for (int c = 0; c < 4; ++c)
	{
		if (vuDestHas(dest, c))
			p[c] = value(c);
	}
}

template <typename F>
inline void vuSetDestFields(VuVector& v, uint32_t dest, F value)
{
	vuSetDestFields(v.UL, dest, value);
}

// Sets the fields of the operation's ft named by its dest to value(c); VF0 keeps its value.
template <typename F>
inline void vuSetFtFields(VuRegisterFile& vu, F value)
{
	const uint32_t ft = vuFt(vu.code);
	if (ft != 0)
		vuSetDestFields(vu.VF[ft], vuDest(vu.code), value);
}

// Integer register as a 16-bit value.
inline uint16_t vuViGet(const VuRegisterFile& vu, uint32_t n) { return vu.VI[n].US[0]; }

// The VI write backup, then the write (never VI[0]).
inline void vuViWriteBackedUp(VuRegisterFile& vu, uint32_t n, uint32_t value)
{
	vu.viBackupReg = n;
	vu.viBackupCountdown = 2;
	vu.viBackupValue = vu.VI[n].US[0];
	vu.VI[n].UL[0] = value & 0xFFFF;
}

// The analysis of words that use no register.
void vuEmptyUsage(VuRegUsage& usage);
// Points n entries of an operation table at vuUndefinedOp and of its analysis table at vuEmptyUsage.
void vuClearOpTables(VuOpRoutine* ops, VuAnalysisRoutine* uses, int n);

// Entry i of an operation table and of its analysis table.
inline void vuSetOp(VuOpRoutine* ops, VuAnalysisRoutine* uses, int i, VuOpRoutine op, VuAnalysisRoutine use)
{
	ops[i] = op;
	uses[i] = use;
}

void vuFillUpperTables();
void vuFillLowerTables();
