// Access to a value at an offset of a memory area whose size is mask + 1 bytes. An access that
// would run past the end wraps inside the area, so no byte outside it is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename T>
T iopAreaLoad(const uint8_t* base, uint32_t offset, uint32_t mask = 0xffff)
{
	T value;
	offset &= mask;
	if (offset + sizeof(T) - 1 <= mask)
	{
		std::memcpy(&value, base + offset, sizeof(T));
		return value;
	}
	uint8_t bytes[sizeof(T)];
	for (size_t i = 0; i < sizeof(T); ++i)
		bytes[i] = base[(offset + i) & mask];
	std::memcpy(&value, bytes, sizeof(T));
	return value;
}

template <typename T>
void iopAreaStore(uint8_t* base, uint32_t offset, T value, uint32_t mask = 0xffff)
{
	offset &= mask;
	if (offset + sizeof(T) - 1 <= mask)
	{
		std::memcpy(base + offset, &value, sizeof(T));
		return;
	}
	uint8_t bytes[sizeof(T)];
	std::memcpy(bytes, &value, sizeof(T));
	for (size_t i = 0; i < sizeof(T); ++i)
		base[(offset + i) & mask] = bytes[i];
}
