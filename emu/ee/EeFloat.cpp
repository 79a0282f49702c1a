// The single-precision number model shared by the FPU and the vector units: operands are decoded
// into 24-bit significands, combined exactly in 64-bit integers and packed back with the model's
// rounding, saturation and flush rules.
#include "ee/EeFloat.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
	constexpr uint32_t ExponentMask = 0x7F800000u;
	constexpr uint32_t FractionMask = 0x007FFFFFu;
	constexpr uint32_t HiddenBit = 0x00800000u;

	using Rounding = EeFloatRounding;

	int exponentOf(uint32_t x) { return static_cast<int>((x & ExponentMask) >> 23); }
	uint64_t significandOf(uint32_t x) { return (x & FractionMask) | HiddenBit; }

	int highestBit(uint64_t v) { return 63 - __builtin_clzll(v); }

	// Packs sign × m × 2^(k - 150), m nonzero. With Nearest, sticky says that nonzero bits lie
	// below m; callers hand in at least two bits more than the 24 kept whenever sticky is set.
	EeFloatResult pack(uint32_t sign, uint64_t m, int k, Rounding rounding, bool sticky = false)
	{
		const int top = highestBit(m);
		if (top > 23)
		{
			const int shift = top - 23;
			const uint64_t lost = m & ((uint64_t{1} << shift) - 1);
			m >>= shift;
			k += shift;
			if (rounding == Rounding::Nearest)
			{
				const uint64_t half = uint64_t{1} << (shift - 1);
				if (lost > half || (lost == half && (sticky || (m & 1))))
				{
					if (++m == (uint64_t{1} << 24))
					{
						m >>= 1;
						k++;
					}
				}
			}
		}
		else
		{
			m <<= 23 - top;
			k -= 23 - top;
		}
		if (k > 255)
			return {sign | EeFloatMaxMagnitude, true, false};
		if (k < 1)
			return {sign, false, true};
		return {sign | static_cast<uint32_t>(k) << 23 | (static_cast<uint32_t>(m) & FractionMask), false, false};
	}

	EeFloatResult addSigned(uint32_t a, uint32_t b)
	{
		a = eeFloatOperand(a);
		b = eeFloatOperand(b);
		if (eeFloatIsZero(a))
			return {eeFloatIsZero(b) ? (a & b) : b, false, false};
		if (eeFloatIsZero(b))
			return {a, false, false};
		if (exponentOf(a) < exponentOf(b))
			std::swap(a, b);
		const int difference = exponentOf(a) - exponentOf(b);
		if (difference >= 25)
			return {a, false, false};
		// Both at the scale of half the larger operand's last place.
		const uint64_t x = significandOf(a) << 1;
		const uint64_t y = difference == 0 ? significandOf(b) << 1 : significandOf(b) >> (difference - 1);
		uint64_t sum;
		uint32_t sign = a & EeFloatSign;
		if ((a ^ b) & EeFloatSign)
		{
			if (x >= y)
				sum = x - y;
			else
			{
				sum = y - x;
				sign = b & EeFloatSign;
			}
			if (sum == 0)
				return {0, false, false};
		}
		else
			sum = x + y;
		return pack(sign, sum, exponentOf(a) - 1, Rounding::TowardZero);
	}

	uint64_t squareRootFloor(uint64_t v)
	{
		uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
		while (r * r > v)
			r--;
		while ((r + 1) * (r + 1) <= v)
			r++;
		return r;
	}
} // namespace

EeFloatResult eeFloatAdd(uint32_t a, uint32_t b)
{
	return addSigned(a, b);
}

EeFloatResult eeFloatSub(uint32_t a, uint32_t b)
{
	return addSigned(a, b ^ EeFloatSign);
}

EeFloatResult eeFloatMul(uint32_t a, uint32_t b)
{
	const uint32_t sign = (a ^ b) & EeFloatSign;
	if (eeFloatIsZero(a) || eeFloatIsZero(b))
		return {sign, false, false};
	return pack(sign, significandOf(a) * significandOf(b), exponentOf(a) + exponentOf(b) - 150, Rounding::TowardZero);
}

EeFloatResult eeFloatMulFpu(uint32_t a, uint32_t b)
{
	const uint32_t sign = (a ^ b) & EeFloatSign;
	if (eeFloatIsZero(a) || eeFloatIsZero(b))
		return {sign, false, false};
	const uint64_t x = significandOf(a);
	// Columns 0 and 1 of the first partial product, by the Booth digit of b's bits 1 and 0 (bit
	// -1 is 0): 0; +x; -2x and -x as ones' complements with their negation bit in column 0.
	uint64_t dropped;
	switch (significandOf(b) & 3)
	{
		case 0: dropped = 0; break;
		case 1: dropped = x & 3; break;
		case 2: dropped = (~(x << 1) & 3) + 1; break;
		default: dropped = (~x & 3) + 1; break;
	}
	return pack(sign, x * significandOf(b) - dropped, exponentOf(a) + exponentOf(b) - 150, Rounding::TowardZero);
}

EeFloatResult eeFloatDiv(uint32_t a, uint32_t b, EeFloatRounding rounding)
{
	const uint32_t sign = (a ^ b) & EeFloatSign;
	if (eeFloatIsZero(a))
		return {sign, false, false};
	const uint64_t dividend = significandOf(a) << 40;
	const uint64_t quotient = dividend / significandOf(b);
	const bool sticky = dividend % significandOf(b) != 0;
	return pack(sign, quotient, exponentOf(a) - exponentOf(b) + 110, rounding, sticky);
}

uint32_t eeFloatSqrtMagnitude(uint32_t a)
{
	if (eeFloatIsZero(a))
		return 0;
	uint64_t m = significandOf(a);
	int e = exponentOf(a) - 150;
	if (e & 1)
	{
		m <<= 1;
		e -= 1;
	}
	m <<= 38;
	const uint64_t root = squareRootFloor(m);
	return pack(0, root, (e - 38) / 2 + 150, Rounding::Nearest, root * root != m).bits;
}

uint32_t eeFloatFromInt(int32_t value, int shift, EeFloatRounding rounding)
{
	if (value == 0)
		return 0;
	const uint32_t sign = value < 0 ? EeFloatSign : 0;
	const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value))
										 : static_cast<uint64_t>(value);
	return pack(sign, magnitude, 150 - shift, rounding).bits;
}

uint32_t eeFloatToInt(uint32_t a, int shift)
{
	if (eeFloatIsZero(a))
		return 0;
	const bool negative = (a & EeFloatSign) != 0;
	const int scale = exponentOf(a) - 150 + shift;
	if (scale >= 8)  // |value| >= 2^31
		return negative ? 0x80000000u : 0x7FFFFFFFu;
	const uint64_t m = significandOf(a);
	const uint32_t magnitude = static_cast<uint32_t>(scale >= 0 ? m << scale : scale <= -24 ? 0 : m >> -scale);
	return negative ? 0u - magnitude : magnitude;
}

// Reads the double's fields directly: sign, 11-bit exponent (bias 1023) and 52-bit fraction.
EeFloatResult eeFloatFromDouble(double v)
{
	uint64_t bits;
	std::memcpy(&bits, &v, sizeof bits);
	const uint32_t sign = static_cast<uint32_t>(bits >> 32) & EeFloatSign;
	const int exponent = static_cast<int>(bits >> 52) & 0x7FF;
	const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
	if (exponent == 0)  // a zero, or a denormal far below the model's range
		return {sign, false, fraction != 0};
	if (exponent == 0x7FF)
		return {sign | EeFloatMaxMagnitude, true, false};
	// (2^52 + fraction) x 2^(exponent - 1075).
	return pack(sign, fraction | uint64_t{1} << 52, exponent - 925, Rounding::Nearest);
}
