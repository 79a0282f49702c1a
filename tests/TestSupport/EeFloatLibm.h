// The soft-float double conversions written through the C library's frexp and ldexp, as they
// were before they built the double's fields directly: the reference of the conversion tests and
// the baseline of the conversion bench.
#pragma once

#include "ee/EeFloat.h"

#include <cmath>
#include <cstdint>

namespace EeFloatLibm
{
	inline double toDouble(uint32_t a)
	{
		const double magnitude = eeFloatIsZero(a) ? 0.0 : std::ldexp(double((a & 0x7FFFFF) | 0x800000), int((a >> 23) & 0xFF) - 150);
		return (a & EeFloatSign) ? -magnitude : magnitude;
	}

	// Rounded to nearest (ties to even) to 24 bits; beyond exponent 255 saturated with overflow,
	// below exponent 1 a zero of the sign with underflow.
	inline EeFloatResult fromDouble(double v)
	{
		const uint32_t sign = std::signbit(v) ? EeFloatSign : 0;
		if (v == 0.0)
			return {sign, false, false};
		if (!std::isfinite(v))
			return {sign | EeFloatMaxMagnitude, true, false};
		int e;
		const double f = std::frexp(std::fabs(v), &e);  // [0.5, 1)
		double q = std::nearbyint(std::ldexp(f, 24));
		if (q == 16777216.0)
		{
			q /= 2;
			e++;
		}
		const int biased = e + 126;
		if (biased > 255)
			return {sign | EeFloatMaxMagnitude, true, false};
		if (biased < 1)
			return {sign, false, true};
		return {sign | uint32_t(biased) << 23 | (uint32_t(q) & 0x7FFFFF), false, false};
	}
}
