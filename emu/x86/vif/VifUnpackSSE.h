// The SSE unpack code generator: one straight-line block per UNPACK shape (row count, format, sign,
// mask, mode, CL/WL), writing every row of the UNPACK exactly as the interpreted row loop does.
#pragma once

#include "Utilities/CallConv.h"

#include <cstdint>

struct VifUnitState;

// 16-byte key of a block; bytes 0-11 identify it.
struct alignas(16) UnpackKey
{
	uint8_t num;        // row count, 0 meaning 256
	uint8_t cmd;        // unsigned flag << 5 | mask flag << 4 | format
	uint8_t mode;
	uint8_t cl;
	uint32_t mask;      // MASK when the mask flag is set or the UNPACK fills, else 0
	uint8_t wl;
	uint8_t aligned;    // bit 0 of wordsLeft when the key was built
	uint8_t zero[2];
	uint32_t entry;     // block address; not compared
};
static_assert(sizeof(UnpackKey) == 16, "");

// A block: (destination row in VU data memory, first source element).
typedef void(QN_FASTCALL* VifUnpackBlock)(uint8_t* dest, const uint8_t* src);

// Emits the block of key at the emitter's write position; row and col are the unit state whose
// ROW/COL registers the block reads and (difference mode) writes back.
void vifUnpackCompile(const UnpackKey& key, VifUnitState& state, bool useSse41);

// Bytes of VU data memory from the first row to the end of the last (the block's span).
uint32_t vifUnpackSpan(const UnpackKey& key);

// Whether generated code uses the SSE4.1 forms (the host's feature, or off for tests).
extern bool vifUnpackSse41;
// Reads the host's SSE4.1 feature into vifUnpackSse41 (once, at the first EE hardware reset).
void nVifInitSseUnpackers();
