// The EE's COP1 unit: services shared beyond its interpreter routines (which are declared with
// the instruction records).
#pragma once

#include <cstdint>

// The operand clamp of the FPU: zeros and denormals become a zero of the same sign, infinity and
// NaN patterns the largest finite single of the same sign; every other pattern is unchanged.
float fpuClampOperand(uint32_t pattern);
