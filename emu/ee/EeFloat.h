// The single-precision number model of the EE's FPU and of both vector units, computed on bit
// patterns by a small integer core, so no host rounding mode or flush setting can change a result.
//
// The model knows no infinities, NaNs or denormals: exponent 255 is an ordinary exponent, so the
// largest magnitude is 0x7FFFFFFF (about 6.8e38); a pattern with exponent 0 is a zero of its sign.
// Results beyond the range saturate to 0x7FFFFFFF with their sign and report overflow; nonzero
// results below 2^-126 become a zero of their sign and report underflow.
#pragma once

#include <cstdint>
#include <emmintrin.h>

struct EeFloatResult
{
	uint32_t bits;
	bool overflow;
	bool underflow;
};

constexpr uint32_t EeFloatSign = 0x80000000u;

enum class EeFloatRounding
{
	Nearest,     // ties to even
	TowardZero,
};
constexpr uint32_t EeFloatMaxMagnitude = 0x7FFFFFFFu;

// The operand as the units see it: exponent 0 gives a zero of the same sign, anything else is kept.
inline uint32_t eeFloatOperand(uint32_t x)
{
	return (x & 0x7F800000u) ? x : (x & EeFloatSign);
}

inline bool eeFloatIsZero(uint32_t x) { return (x & 0x7F800000u) == 0; }

// The adder of both units: the operand with the smaller exponent keeps one bit below the larger
// operand's last place (its lower bits are cut off; 25 or more exponents apart it counts as a zero),
// then the sum is truncated toward zero.
EeFloatResult eeFloatAdd(uint32_t a, uint32_t b);
EeFloatResult eeFloatSub(uint32_t a, uint32_t b);
// Product truncated toward zero.
EeFloatResult eeFloatMul(uint32_t a, uint32_t b);
// The FPU's multiplier: ft's significand (b) recoded radix-4 Booth, the partial products summed
// without the two lowest columns (the first partial product's own, its negation bit included),
// then truncated. So an exact product with bit 1 of b set comes out one unit below it
// (1.0 x 0x3FFFFFFF = 0x3FFFFFFE); every other product is the truncated one.
EeFloatResult eeFloatMulFpu(uint32_t a, uint32_t b);
// Quotient with the given rounding; the divisor must not be a zero (exponent 0).
EeFloatResult eeFloatDiv(uint32_t a, uint32_t b, EeFloatRounding rounding = EeFloatRounding::Nearest);
// Square root of the magnitude, rounded to nearest; a zero gives +0.
uint32_t eeFloatSqrtMagnitude(uint32_t a);
// A signed integer divided by 2^shift with the given rounding.
uint32_t eeFloatFromInt(int32_t value, int shift = 0, EeFloatRounding rounding = EeFloatRounding::Nearest);
// The value times 2^shift truncated toward zero and saturated to a signed 32-bit integer.
uint32_t eeFloatToInt(uint32_t a, int shift = 0);
// A host double (finite) rounded to nearest into the model.
EeFloatResult eeFloatFromDouble(double v);
// The model value of a pattern as a host double (exact), its bits built in an SSE register (no
// store and reload of the halves): the exponent rebiased from 127 to 1023, the fraction moved to
// the top of the double's 52 bits.
inline double eeFloatToDouble(uint32_t a)
{
	uint32_t high = a & EeFloatSign;
	uint32_t low = 0;
	if (!eeFloatIsZero(a))
	{
		high |= ((a >> 23 & 0xFF) + (1023 - 127)) << 20 | (a & 0x007FFFFFu) >> 3;
		low = a << 29;
	}
	return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(low)),
		_mm_cvtsi32_si128(static_cast<int>(high)))));
}

// Orders patterns by their model values: zeros of either sign and exponent-0 patterns are equal.
inline int32_t eeFloatOrderKey(uint32_t x)
{
	const int32_t magnitude = eeFloatIsZero(x) ? 0 : static_cast<int32_t>(x & EeFloatMaxMagnitude);
	return (x & EeFloatSign) ? -magnitude : magnitude;
}

inline bool eeFloatLess(uint32_t a, uint32_t b) { return eeFloatOrderKey(a) < eeFloatOrderKey(b); }
inline bool eeFloatEqual(uint32_t a, uint32_t b) { return eeFloatOrderKey(a) == eeFloatOrderKey(b); }
