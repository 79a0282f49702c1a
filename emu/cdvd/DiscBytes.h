// Little-endian fields of disc structures (volume descriptors, directory records, dump headers,
// command parameters), read byte by byte so no alignment is assumed.
#pragma once

#include <cstdint>

inline uint16_t cdvdLe16(const uint8_t* p)
{
	return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t cdvdLe32(const uint8_t* p)
{
	return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
