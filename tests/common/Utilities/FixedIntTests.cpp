// Fixed-point hundredths: parsing, printing and the integer helpers.
#include "Utilities/FixedInt.h"

#include <gtest/gtest.h>

#include <climits>

// The value is in hundredths, so L"59.94" stands for 5994.
struct FixedParseCase
{
	const wchar_t* text;
	int32_t value;
};

class FixedIntParse : public ::testing::TestWithParam<FixedParseCase>
{
};

TEST_P(FixedIntParse, Hundredths)
{
	// The fraction is cut after two digits, not rounded: "1.999999" gives 199. What follows those
	// digits is ignored, so "1.12345xyz" gives 112, whereas "1.5x" is an error. A single digit
	// counts as tenths: "1.5" is 150.
	EXPECT_EQ(Fixed100::FromString(GetParam().text).Value, GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, FixedIntParse,
	::testing::Values(FixedParseCase{L"59.94", 5994}, FixedParseCase{L"60", 6000}, FixedParseCase{L".5", 50},
		FixedParseCase{L"1.999999", 199}, FixedParseCase{L"1.05", 105}, FixedParseCase{L"1.5", 150},
		FixedParseCase{L"0.001", 0}, FixedParseCase{L"50.", 5000}, FixedParseCase{L"", 0},
		FixedParseCase{L" 7.25", 725}, FixedParseCase{L"+3.5", 350}, FixedParseCase{L"1.12345xyz", 112},
		// Negative texts: the fraction belongs to the negative number.
		FixedParseCase{L"-1.50", -150}, FixedParseCase{L"-0.50", -50}, FixedParseCase{L"-.5", -50},
		FixedParseCase{L"-59.94", -5994}, FixedParseCase{L"-3", -300},
		FixedParseCase{L"21474836.47", INT32_MAX}, FixedParseCase{L"-21474836.48", INT32_MIN}));

TEST(FixedIntParse, BadTextsThrowParseError)
{
	for (const wchar_t* text : {L"1.5x", L"x", L"1x.5", L"1.-5", L"1. 5", L"1.+5", L"1 .5", L"--1", L"1,5",
	         L"21474836.48", L"-21474836.49", L"99999999999", L"- 1"})
	{
		try
		{
			Fixed100::FromString(text);
			// Does not leave the loop, so the remaining texts are still tried.
			ADD_FAILURE() << "no error for '" << text << "'";
		}
		catch (const Exception::ParseError& ex)
		{
			EXPECT_EQ(ex.GetDiagMessage(), L"Parse error on FixedInt<100>::FromString") << text;
		}
	}
}

TEST(FixedIntPrint, TwoDigitFractionAndSignOnce)
{
	const struct
	{
		int32_t value;
		const wchar_t* text;
	} cases[] = {
		{5994, L"59.94"}, {5, L"0.05"}, {0, L"0.00"}, {100, L"1.00"}, {-150, L"-1.50"}, {-5, L"-0.05"},
		{INT32_MAX, L"21474836.47"}, {INT32_MIN, L"-21474836.48"},
	};
	for (const auto& c : cases)
	{
		// For -5 the whole part is 0 and carries no sign, so the minus must be written separately
		// to give "-0.05".
		EXPECT_EQ(Fixed100::FromRaw(c.value).ToString(), c.text);
		EXPECT_EQ(Fixed100::FromString(c.text).Value, c.value) << c.text;
	}
}

TEST(FixedIntArithmetic, RoundScaleDivide)
{
	const struct
	{
		// Halves round upwards: 150 gives 2, -150 gives -1, and -151 gives -2. The two limits show
		// that the rounding step does not overflow.
		int32_t value, rounded;
	} rounding[] = {{149, 1}, {150, 2}, {5994, 60}, {0, 0}, {-149, -1}, {-150, -1}, {-151, -2}, {-170, -2},
		{INT32_MAX, 21474836}, {INT32_MIN, -21474836}};
	for (const auto& r : rounding)
		EXPECT_EQ(Fixed100::FromRaw(r.value).ToIntRounded(), r.rounded) << r.value;

	EXPECT_EQ(Fixed100::FromRaw(5994).Scale(1000), 59940);
	// Value times factor divided by 100, cut towards zero: 150 * 3 / 100 is 4.5 and gives 4.
	EXPECT_EQ(Fixed100::FromRaw(150).Scale(3), 4);
	// The product needs 64 bits: 2000000000 * 150 / 100.
	EXPECT_EQ(Fixed100::FromRaw(150).Scale(2000000000 / 2), 1500000000);

	// Value * 100 / divisor: 6000 * 100 / 3 is 200000.
	EXPECT_EQ(Fixed100::FromRaw(6000).DivideInto(3), 200000);
	EXPECT_EQ(Fixed100::FromRaw(5994).DivideInto(-7), -85628);
	// Value * 100 does not fit 32 bits: still exact.
	EXPECT_EQ(Fixed100::FromRaw(100000000).DivideInto(1000), 10000000);
	// No division by zero; results beyond 32 bits are clamped.
	EXPECT_EQ(Fixed100::FromRaw(5994).DivideInto(0), 0);
	EXPECT_EQ(Fixed100::FromRaw(INT32_MAX).DivideInto(1), INT32_MAX);
	EXPECT_EQ(Fixed100::FromRaw(INT32_MIN).DivideInto(1), INT32_MIN);
	// The quotient is positive and too large for 32 bits, so it is clamped to the upper limit
	// although the value is negative.
	EXPECT_EQ(Fixed100::FromRaw(INT32_MIN).DivideInto(-1), INT32_MAX);
}
