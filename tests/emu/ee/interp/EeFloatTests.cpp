// The soft-float core's double conversions: edge values of both directions, and random patterns
// and doubles against the frexp/ldexp forms they replace.
#include "ee/EeFloat.h"
#include "TestSupport/EeFloatLibm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{
	double fromBits(uint64_t bits)
	{
		double v;
		std::memcpy(&v, &bits, sizeof v);
		return v;
	}

	uint64_t bitsOf(double v)
	{
		uint64_t bits;
		std::memcpy(&bits, &v, sizeof bits);
		return bits;
	}

	TEST(EeFloatConversion, ToDoubleEdges)
	{
		const struct
		{
			uint32_t in;
			double out;
		} rows[] = {
			{0x00000000, 0.0}, {0x80000000, -0.0}, {0x00000001, 0.0}, {0x807FFFFF, -0.0},
			{0x00800000, 0x1p-126}, {0x3F800000, 1.0}, {0xBF800001, -(1.0 + 0x1p-23)},
			{0x7F7FFFFF, 0x1.fffffep127}, {0x7F800000, 0x1p128}, {0xFFFFFFFF, -0x1.fffffep128},
		};
		for (const auto& r : rows)
			EXPECT_EQ(bitsOf(eeFloatToDouble(r.in)), bitsOf(r.out)) << std::hex << r.in;
	}

	TEST(EeFloatConversion, FromDoubleEdges)
	{
		const double inf = std::numeric_limits<double>::infinity();
		const struct
		{
			double in;
			EeFloatResult out;
		} rows[] = {
			{0.0, {0, false, false}}, {-0.0, {0x80000000, false, false}},
			{1.0, {0x3F800000, false, false}},
			{1.0 + 0x1p-24, {0x3F800000, false, false}},              // a tie: to even
			{1.0 + 0x1.8p-23, {0x3F800002, false, false}},            // a tie: to even, up
			{1.0 + 0x1p-24 + 0x1p-52, {0x3F800001, false, false}},   // above the tie
			{0x1.ffffffp0, {0x40000000, false, false}},               // rounds into the next binade
			{0x1.fffffep128, {0x7FFFFFFF, false, false}},
			{0x1.ffffffp128, {0x7FFFFFFF, true, false}},              // rounds beyond the range
			{-0x1p129, {0xFFFFFFFF, true, false}},
			{inf, {0x7FFFFFFF, true, false}}, {-inf, {0xFFFFFFFF, true, false}},
			{std::numeric_limits<double>::quiet_NaN(), {0x7FFFFFFF, true, false}},
			{0x1p-126, {0x00800000, false, false}},
			{0x1.ffffffp-127, {0x00800000, false, false}},            // rounds up to the smallest normal
			{-0x1.fffffep-127, {0x80000000, false, true}},
			{0x1p-1074, {0, false, true}},                            // a host denormal
		};
		for (const auto& r : rows)
		{
			const EeFloatResult out = eeFloatFromDouble(r.in);
			EXPECT_EQ(out.bits, r.out.bits) << r.in;
			EXPECT_EQ(out.overflow, r.out.overflow) << r.in;
			EXPECT_EQ(out.underflow, r.out.underflow) << r.in;
		}
	}

	TEST(EeFloatConversion, ToDoubleMatchesTheLibmFormOnRandomPatterns)
	{
		std::mt19937 rng(57);
		for (int i = 0; i < 2000000; i++)
		{
			const uint32_t a = rng();
			ASSERT_EQ(bitsOf(eeFloatToDouble(a)), bitsOf(EeFloatLibm::toDouble(a))) << std::hex << a;
		}
	}

	// Doubles of every exponent (the model's range and far beyond, host denormals, infinities and
	// NaNs), near-ties of the 24-bit rounding, and round trips of model values.
	TEST(EeFloatConversion, FromDoubleMatchesTheLibmFormOnRandomDoubles)
	{
		std::mt19937_64 rng(57);
		for (int i = 0; i < 2000000; i++)
		{
			uint64_t bits = rng();
			switch (i % 4)
			{
				case 0: break;  // any exponent
				case 1: bits = (bits & 0x800FFFFFFFFFFFFFull) | uint64_t(1023 - 140 + (rng() % 280)) << 52; break;
				case 2: bits = (bits & ~0xFFFFFFFull) | (rng() & 1 ? 0x10000000ull : 0x0FFFFFFFull); break;  // ties
				default: bits = bitsOf(eeFloatToDouble(uint32_t(bits))); break;
			}
			const double v = fromBits(bits);
			const EeFloatResult a = eeFloatFromDouble(v), b = EeFloatLibm::fromDouble(v);
			ASSERT_EQ(a.bits, b.bits) << std::hex << bits;
			ASSERT_EQ(a.overflow, b.overflow) << std::hex << bits;
			ASSERT_EQ(a.underflow, b.underflow) << std::hex << bits;
		}
	}
} // namespace
