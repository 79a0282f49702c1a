// Copy and clear routines for emulated memory, ring buffers and savestate data.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies count bytes; source and destination may overlap either way.
void fastMemCopy(void* dest, const void* src, size_t count);

// Clears count bytes of a 16-byte aligned buffer; count is a multiple of 16.
void memZero16(void* dest, size_t count);

// Copies count 16-byte units into a ring of ringSize units from pos on, wrapping at its end,
// and advances pos modulo ringSize. count must not exceed ringSize.
void memCopyToRing(const void* src, void* ring, uint32_t& pos, uint32_t ringSize, uint32_t count);
// The same copy out of a ring into a plain buffer.
void memCopyFromRing(const void* ring, void* dest, uint32_t& pos, uint32_t ringSize, uint32_t count);
