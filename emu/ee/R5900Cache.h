// The EE data cache: 8 KB, two-way set-associative, 64-byte lines, emulated only on request.
// Writes stay in the line (dirty) until the program writes the line back with CACHE.
#pragma once

#include "memory/vtlb.h"
#include "System/Base/Config.h"

#include <cstdint>

union mem128_t;

struct EeCacheSet
{
	uint32_t tag[2];       // bits 12-31 page key, 0x40 dirty, 0x20 valid, 0x10 replacement bit
	uint8_t data[2][64];
};
static_assert(sizeof(EeCacheSet) == 136, "");

struct EeDataCache
{
	EeCacheSet sets[64];
	// Host address of the 64 bytes each line caches (write-backs go there): set by a fill and by
	// an index tag store; null before either, and for a stored tag that names no RAM page.
	uint8_t* lineHost[64][2];
};

extern EeDataCache eeDataCache;

// Set index and way of the line for address, filling it on a miss; -1 when the access must
// bypass the cache (handler page, or a dirty victim).
int eeCacheLookupLine(uint32_t address, int& way);

uint8_t eeCacheRead8(uint32_t address);
uint16_t eeCacheRead16(uint32_t address);
uint32_t eeCacheRead32(uint32_t address);
uint64_t eeCacheRead64(uint32_t address);
void eeCacheWrite8(uint32_t address, uint8_t value);
void eeCacheWrite16(uint32_t address, uint16_t value);
void eeCacheWrite32(uint32_t address, uint32_t value);
void eeCacheWrite64(uint32_t address, uint64_t value);
void eeCacheWrite128(uint32_t address, const mem128_t* value);

// Drops every line without writing it back (EE reset, savestate load).
void eeCacheReset();

// Whether cached addresses go through the cache: on request, and only while the EE recompiler,
// whose compiled loads and stores go to memory, is not in use. Inline: every interpreted access
// asks.
inline bool eeCacheInUse()
{
	const auto& rec = g_emuConfig.Cpu.Recompiler;
	return rec.EnableEECache && !(rec.EnableEE && vtlbEeRecAvailable);
}
// Writes every dirty line back to the memory it caches, then drops every line: the cache goes out
// of use while memory lives on.
void eeCacheFlush();
// Copies the dirty lines that cache bytes of [memory, memory + size) over image at the same
// offsets: the memory as a write-back would leave it, with the cache and memory left as they are.
void eeCacheCopyDirtyLines(uint8_t* image, const uint8_t* memory, uint32_t size);
