// The interpreter's in-place path through the page map: a direct page is read or written where
// it lies while the data cache is switched off; handler pages and the cache take the accessors.
#pragma once

#include "memory/vtlb.h"
#include "System/Base/Config.h"

#include <cstdint>
#include <cstring>

// The host address of addr when the access may go in place.
inline __attribute__((always_inline)) bool eeInterpDirectHost(uint32_t addr, uint32_t& host)
{
	uint32_t id;
	return !vtlbLookup(addr, host, id) && !g_emuConfig.Cpu.Recompiler.EnableEECache;
}

template <typename T, T (*Access)(uint32_t)>
inline __attribute__((always_inline)) T eeInterpRead(uint32_t addr)
{
	uint32_t host;
	if (!eeInterpDirectHost(addr, host))
		return Access(addr);
	T value;
	std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(host)), sizeof(T));
	return value;
}

template <typename T, void (*Access)(uint32_t, T)>
inline __attribute__((always_inline)) void eeInterpWrite(uint32_t addr, T value)
{
	uint32_t host;
	if (!eeInterpDirectHost(addr, host))
		return Access(addr, value);
	std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(host)), &value, sizeof(T));
}
