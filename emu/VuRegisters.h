// The VU register files as far as the memory block needs them: vector and integer registers,
// accumulator, and the pointers to each unit's micro and data memory. Minimal stand-in until the
// VU unit defines the full record.
#pragma once

#include <cstdint>

union alignas(16) VuVector
{
	float F[4];
	uint32_t UL[4];
	int32_t SL[4];
	uint16_t US[8];
};

struct VuRegisterFile
{
	VuVector VF[32];
	VuVector VI[32];  // 16-byte slots; the low word holds the register
	VuVector ACC;
	uint8_t* Micro;   // micro memory (VU0 4 KB, VU1 16 KB)
	uint8_t* Mem;     // data memory (VU0 4 KB, VU1 16 KB)
	uint32_t cycle;
	uint32_t flags;
};

extern VuRegisterFile VU0;
extern VuRegisterFile VU1;
