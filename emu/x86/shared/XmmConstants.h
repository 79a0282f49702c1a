// Quadword constants of the recompilers' float code, one copy each for every unit.
#pragma once

#include <cstdint>

// The magnitude and exponent fields of four single floats.
alignas(16) inline constexpr uint32_t xmmMagnitudeMask[4] = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
alignas(16) inline constexpr uint32_t xmmExponentMask[4] = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
// The largest finite single float, four times.
alignas(16) inline constexpr uint32_t xmmPlusMax[4] = {0x7f7fffff, 0x7f7fffff, 0x7f7fffff, 0x7f7fffff};
