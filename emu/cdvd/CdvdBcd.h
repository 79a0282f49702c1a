// BCD helpers of the disc drive: values and minute/second/frame addresses (75 frames a second).
#pragma once

#include <cstdint>

inline uint8_t cdvdToBcd(uint32_t value)
{
	return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

inline uint32_t cdvdFromBcd(uint8_t bcd)
{
	return (bcd >> 4) * 10 + (bcd & 0x0f);
}

// BCD minute, second and frame of a sector address into out[0..2].
inline void cdvdLsnToBcdMsf(uint32_t lsn, uint8_t* out)
{
	out[0] = cdvdToBcd(lsn / 4500);
	out[1] = cdvdToBcd((lsn / 75) % 60);
	out[2] = cdvdToBcd(lsn % 75);
}
