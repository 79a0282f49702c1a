// Float rules of the vector units: operand fix-up, rounding, clamping and the MAC/status flags,
// checked on the upper operations against hand-worked values and an exact reference.
#include <gtest/gtest.h>

#include "VuTestUtil.h"

#include <cmath>
#include <random>
#include <xmmintrin.h>

using namespace VuAsm;

namespace
{
struct SanitizeCase
{
	uint32_t in;
	uint32_t out;
};

class VuSanitize : public ::testing::TestWithParam<SanitizeCase>
{
};

TEST_P(VuSanitize, FixesDenormalsInfinitiesAndNaNs)
{
	EXPECT_EQ(vuFloatBits(vuSanitizeFloat(GetParam().in)), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Patterns, VuSanitize,
	::testing::Values(SanitizeCase{0x80000001, 0x80000000}, SanitizeCase{0x00000001, 0x00000000},
		SanitizeCase{0x007FFFFF, 0x00000000}, SanitizeCase{0x7F800000, 0x7F7FFFFF},
		SanitizeCase{0xFFC00000, 0xFF7FFFFF}, SanitizeCase{0x7FC00001, 0x7F7FFFFF},
		SanitizeCase{0x00800000, 0x00800000}, SanitizeCase{0xBF800000, 0xBF800000}));

class VuFloatRules : public VuTest
{
protected:
	// MAC bits of one field (shift 3 x .. 0 w): Z, S, U, O as bits 0-3.
	static uint32_t MacOf(int field)
	{
		const int s = 3 - field;
		const uint32_t m = VU0.macflag;
		return ((m >> s) & 1) | (((m >> (4 + s)) & 1) << 1) | (((m >> (8 + s)) & 1) << 2) |
			(((m >> (12 + s)) & 1) << 3);
	}
	enum : uint32_t
	{
		MZ = 1,
		MS = 2,
		MU = 4,
		MO = 8,
	};
};

struct ArithCase
{
	const char* name;
	uint32_t op;
	uint32_t fs;
	uint32_t ft;
	uint32_t result;
	uint32_t mac;  // Z S U O in bits 0-3
};

class VuArithX : public VuFloatRules, public ::testing::WithParamInterface<ArithCase>
{
};

TEST_P(VuArithX, ResultAndFlagsOfFieldX)
{
	const ArithCase& c = GetParam();
	VU0.VF[1].UL[0] = c.fs;
	VU0.VF[2].UL[0] = c.ft;
	RunUpper(Upper(c.op, X, 3, 1, 2));
	EXPECT_EQ(VU0.VF[3].UL[0], c.result) << c.name;
	EXPECT_EQ(MacOf(0), c.mac) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VuArithX,
	::testing::Values(
		ArithCase{"max+max clamps", OpADDx, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 8},
		ArithCase{"-max-max clamps negative", OpADDx, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 8 | 2},
		ArithCase{"1e-20 squared underflows", OpMULx, 0x1E3CE508, 0x1E3CE508, 0x00000000, 1 | 4},
		ArithCase{"1e-30 squared rounds to zero", OpMULx, 0x0DA24260, 0x0DA24260, 0x00000000, 1},
		ArithCase{"-0 result keeps sign", OpMULx, 0x80000000, 0x3F800000, 0x80000000, 1 | 2},
		ArithCase{"infinity acts as max", OpADDx, 0x7F800000, 0xFF7FFFFF, 0x00000000, 1},
		ArithCase{"NaN acts as -max", OpADDx, 0xFFC00000, 0x7F7FFFFF, 0x00000000, 1},
		ArithCase{"denormal operand is -0", OpMULx, 0x80000001, 0x3F800000, 0x80000000, 1 | 2},
		ArithCase{"plain 1+2", OpADDx, 0x3F800000, 0x40000000, 0x40400000, 0}),
	[](const ::testing::TestParamInfo<ArithCase>& info) { return std::to_string(info.index); });

TEST_F(VuFloatRules, MaddRoundsOnlyOnce)
{
	VU0.ACC.UL[0] = 0xBF801000;  // -(1 + 2^-11)
	VU0.VF[1].UL[0] = 0x3F800800;  // 1 + 2^-12
	VU0.VF[2].UL[0] = 0x3F800800;
	RunUpper(Upper(OpMADDx, X, 3, 1, 2));
	EXPECT_EQ(VU0.VF[3].UL[0], 0x33800000u);  // 2^-24
	EXPECT_EQ(MacOf(0), 0u);
}

TEST_F(VuFloatRules, FieldOutsideDestHasMacBitsCleared)
{
	VU0.macflag = 0xFFFF;
	VU0.VF[3].UL[1] = 0x12345678;
	VU0.VF[1].UL[0] = 0x3F800000;
	VU0.VF[2].UL[0] = 0x3F800000;
	RunUpper(Upper(OpMULx, X, 3, 1, 2));
	EXPECT_EQ(VU0.VF[3].UL[1], 0x12345678u);
	EXPECT_EQ(VU0.macflag, 0u);
}

TEST_F(VuFloatRules, DestinationZeroWritesScratchButSetsFlags)
{
	VU0.VF[1].UL[0] = 0xBF800000;
	VU0.VF[2].UL[0] = 0x00000000;
	const VuVector vf0 = VU0.VF[0];
	RunUpper(Upper(OpADDx, XYZW, 0, 1, 2));
	EXPECT_EQ(std::memcmp(&VU0.VF[0], &vf0, 16), 0);
	EXPECT_EQ(VU0.macflag & 0x80, 0x80u);  // S of x
}

TEST_F(VuFloatRules, StatusKeepsPreviousFlagsForOneOperation)
{
	VU0.VF[1].UL[0] = 0x7F7FFFFF;
	VU0.VF[4].UL[0] = 0x3F800000;
	RunUpper(Upper(OpADDx, X, 3, 1, 1));  // overflow: O
	EXPECT_EQ(VU0.statusflag & 0x3CF, 0x008u);
	RunUpper(Upper(OpADDx, X, 3, 4, 4));  // 2.0: nothing
	EXPECT_EQ(VU0.statusflag & 0x3CF, 0x200u);  // OS from the previous one
	RunUpper(Upper(OpMAX, X, 3, 1, 1));  // MAX leaves flags alone
	EXPECT_EQ(VU0.statusflag & 0x3CF, 0x200u);
	RunUpper(Upper(OpADDx, X, 3, 4, 4));
	EXPECT_EQ(VU0.statusflag & 0x3CF, 0x000u);
}

struct FtoiCase
{
	uint32_t sub;  // FTOI0/4/12/15 sub-table 0-3
	uint32_t in;
	uint32_t out;
};

class VuFtoi : public VuTest, public ::testing::WithParamInterface<FtoiCase>
{
};

TEST_P(VuFtoi, TruncatesAndSaturates)
{
	VU0.VF[1].UL[0] = GetParam().in;
	RunUpper(UpperSub(GetParam().sub, 5, X, 1, 2));
	EXPECT_EQ(VU0.VF[2].UL[0], GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Values, VuFtoi,
	::testing::Values(FtoiCase{1, 0x3FC00000, 24}, FtoiCase{0, 0xBFF33333, 0xFFFFFFFF},
		FtoiCase{0, 0x4F32D05E, 0x7FFFFFFF}, FtoiCase{0, 0xCF32D05E, 0x80000000},
		FtoiCase{3, 0x47800000, 0x7FFFFFFF}, FtoiCase{0, 0x7F800000, 0x7FFFFFFF},
		FtoiCase{0, 0xCF000000, 0x80000000}, FtoiCase{2, 0x3F800000, 4096}));

TEST_F(VuFloatRules, ItofConvertsWithScale)
{
	VU0.VF[1].SL[0] = 16;
	VU0.VF[1].SL[1] = 16777217;
	RunUpper(UpperSub(1, 4, X, 1, 2));  // ITOF4
	EXPECT_EQ(VU0.VF[2].UL[0], 0x3F800000u);
	RunUpper(UpperSub(0, 4, Y, 1, 2));  // ITOF0
	EXPECT_EQ(VU0.VF[2].UL[1], 0x4B800000u);
}

TEST_F(VuFloatRules, ClipJudgesAgainstW)
{
	VU0.VF[2].UL[3] = 0xC0000000;  // -2
	VU0.VF[1].UL[0] = 0x40000000;  // 2: equal, nothing
	RunUpper(UpperSub(3, 7, 0, 1, 2));
	EXPECT_EQ(VU0.clipflag, 0u);
	VU0.VF[1].UL[0] = 0xC0000001;  // -2.0000002
	RunUpper(UpperSub(3, 7, 0, 1, 2));
	EXPECT_EQ(VU0.clipflag, 0x2u);
	for (int i = 0; i < 4; ++i)
		RunUpper(UpperSub(3, 7, 0, 3, 2));  // VF3 = 0: nothing
	EXPECT_EQ(VU0.clipflag, 0u) << "only four judgements remain";
}

TEST(VuFloatOrder, MaxAndMinOnPatterns)
{
	EXPECT_EQ(vuFloatMax(0x00000000, 0x80000000), 0x00000000u);
	EXPECT_EQ(vuFloatMin(0x00000000, 0x80000000), 0x80000000u);
	EXPECT_EQ(vuFloatMax(0xBF800000, 0xC0000000), 0xBF800000u);
	EXPECT_EQ(vuFloatMax(0x7FC00000, 0x7F7FFFFF), 0x7FC00000u);
	EXPECT_EQ(vuFloatMin(0xFF800000, 0xBF800000), 0xFF800000u);
}

// --- Exact reference -----------------------------------------------------------------------------

// A non-negative number M x 2^-300 held in 32-bit words (little end first).
struct Exact
{
	static constexpr int Words = 20;
	uint32_t w[Words] = {};
	bool negative = false;

	bool IsZero() const
	{
		for (uint32_t v : w)
			if (v)
				return false;
		return true;
	}
	int TopBit() const
	{
		for (int i = Words - 1; i >= 0; --i)
			if (w[i])
				return i * 32 + 31 - __builtin_clz(w[i]);
		return -1;
	}
	bool Bit(int i) const { return i >= 0 && ((w[i / 32] >> (i % 32)) & 1); }
	void AddShifted(uint64_t v, int shift)
	{
		uint64_t carry = 0;
		for (int i = 0; i < Words; ++i)
		{
			uint64_t part = 0;
			const int lo = i * 32 - shift;  // bit of v that lands at bit 0 of word i
			if (lo > -32 && lo < 64)
				part = lo >= 0 ? (v >> lo) & 0xFFFFFFFF : (v << -lo) & 0xFFFFFFFF;
			const uint64_t s = static_cast<uint64_t>(w[i]) + part + carry;
			w[i] = static_cast<uint32_t>(s);
			carry = s >> 32;
		}
	}
};

int CompareMagnitude(const Exact& a, const Exact& b)
{
	for (int i = Exact::Words - 1; i >= 0; --i)
		if (a.w[i] != b.w[i])
			return a.w[i] < b.w[i] ? -1 : 1;
	return 0;
}

// Signed sum; an exact zero from two non-zero terms is +0; two zeros give -0 only when both are.
Exact Sum(const Exact& a, const Exact& b)
{
	if (a.negative == b.negative)
	{
		Exact r = a;
		uint64_t carry = 0;
		for (int i = 0; i < Exact::Words; ++i)
		{
			const uint64_t s = static_cast<uint64_t>(r.w[i]) + b.w[i] + carry;
			r.w[i] = static_cast<uint32_t>(s);
			carry = s >> 32;
		}
		return r;
	}
	const int c = CompareMagnitude(a, b);
	const Exact& big = c >= 0 ? a : b;
	const Exact& small = c >= 0 ? b : a;
	Exact r = big;
	int64_t borrow = 0;
	for (int i = 0; i < Exact::Words; ++i)
	{
		int64_t d = static_cast<int64_t>(r.w[i]) - small.w[i] - borrow;
		borrow = d < 0;
		r.w[i] = static_cast<uint32_t>(d);
	}
	if (r.IsZero())
		r.negative = false;
	return r;
}

// Value of a (fixed-up) single pattern; mantissa m, scale e: m x 2^e.
void Decompose(uint32_t p, uint64_t& m, int& e)
{
	const int ex = (p >> 23) & 0xFF;
	m = ex ? ((p & 0x7FFFFF) | 0x800000) : 0;
	e = ex - 150;
}

uint32_t FixUp(uint32_t p)
{
	const uint32_t ex = p & 0x7F800000;
	if (ex == 0)
		return p & 0x80000000;
	if (ex == 0x7F800000)
		return (p & 0x80000000) | 0x7F7FFFFF;
	return p;
}

Exact FromSingle(uint32_t p)
{
	Exact r;
	uint64_t m;
	int e;
	Decompose(p, m, e);
	r.negative = (p >> 31) != 0;
	if (m)
		r.AddShifted(m, e + 300);
	return r;
}

Exact Product(uint32_t a, uint32_t b)
{
	Exact r;
	uint64_t ma, mb;
	int ea, eb;
	Decompose(a, ma, ea);
	Decompose(b, mb, eb);
	r.negative = ((a ^ b) >> 31) != 0;
	if (ma && mb)
		r.AddShifted(ma * mb, ea + eb + 300);
	return r;
}

// Rounds to nearest-even at single precision (denormals allowed); returns the IEEE pattern
// (infinity when the rounded magnitude reaches 2^128).
uint32_t RoundToSingle(const Exact& x)
{
	const uint32_t sign = x.negative ? 0x80000000 : 0;
	const int top = x.TopBit();
	if (top < 0)
		return sign;
	const int lsb = std::max(top - 23, 151);  // 2^-149 is the smallest quantum
	uint64_t q = 0;
	for (int i = top; i >= lsb; --i)
		q = (q << 1) | (x.Bit(i) ? 1 : 0);
	if (top < lsb)
		q = 0;
	const bool half = x.Bit(lsb - 1);
	bool sticky = false;
	for (int i = lsb - 2; i >= 0 && !sticky; --i)
		sticky = x.Bit(i);
	if (half && (sticky || (q & 1)))
		++q;
	const double v = std::ldexp(static_cast<double>(q), lsb - 300);
	if (v >= std::ldexp(1.0, 128))
		return sign | 0x7F800000;
	return sign | (vuFloatBits(static_cast<float>(v)) & 0x7FFFFFFF);
}

// The stored value and Z S U O bits of the MAC rule for a rounded pattern.
void ApplyMacRule(uint32_t r, uint32_t& stored, uint32_t& mac)
{
	mac = (r >> 31) ? 2 : 0;
	stored = r;
	if ((r & 0x7FFFFFFF) == 0)
		mac |= 1;
	else if ((r & 0x7F800000) == 0)
	{
		stored = r & 0x80000000;
		mac |= 1 | 4;
	}
	else if ((r & 0x7F800000) == 0x7F800000)
	{
		stored = (r & 0x80000000) | 0x7F7FFFFF;
		mac |= 8;
	}
}

uint32_t RandomPattern(std::mt19937& rng)
{
	const uint32_t sign = (rng() & 1) << 31;
	uint32_t ex;
	switch (rng() % 8)
	{
		case 0: ex = rng() % 24; break;         // tiny, zero and denormal
		case 1: ex = 232 + rng() % 24; break;   // huge, infinity and NaN
		case 2: ex = 100 + rng() % 8; break;    // close exponents: cancellation
		default: ex = rng() % 256; break;
	}
	return sign | (ex << 23) | (rng() & 0x7FFFFF);
}

TEST_F(VuFloatRules, RandomisedArithmeticMatchesExactReference)
{
	std::mt19937 rng(20261221);
	const uint32_t ops[] = {OpADD, OpSUB, OpMUL, OpMADD};
	for (int iter = 0; iter < 20000; ++iter)
	{
		const uint32_t op = ops[iter % 4];
		for (int c = 0; c < 4; ++c)
		{
			VU0.VF[1].UL[c] = RandomPattern(rng);
			VU0.VF[2].UL[c] = RandomPattern(rng);
			VU0.ACC.UL[c] = RandomPattern(rng);
		}
		const VuVector s = VU0.VF[1], t = VU0.VF[2], acc = VU0.ACC;
		RunUpper(Upper(op, XYZW, 3, 1, 2));
		for (int c = 0; c < 4; ++c)
		{
			const uint32_t a = FixUp(s.UL[c]), b = FixUp(t.UL[c]);
			Exact r;
			if (op == OpADD)
				r = Sum(FromSingle(a), FromSingle(b));
			else if (op == OpSUB)
				r = Sum(FromSingle(a), FromSingle(b ^ 0x80000000));
			else if (op == OpMUL)
				r = Product(a, b);
			else
				r = Sum(FromSingle(FixUp(acc.UL[c])), Product(a, b));
			uint32_t stored, mac;
			ApplyMacRule(RoundToSingle(r), stored, mac);
			ASSERT_EQ(VU0.VF[3].UL[c], stored) << "op " << op << " field " << c << " fs " << std::hex
											   << s.UL[c] << " ft " << t.UL[c] << " acc " << acc.UL[c];
			ASSERT_EQ(MacOf(c), mac) << "op " << op << " field " << c << std::hex << " fs " << s.UL[c]
									 << " ft " << t.UL[c] << " acc " << acc.UL[c];
		}
	}
}
} // namespace

namespace
{
TEST_F(VuFloatRules, OpmsubReadsOldSourcesAndLeavesW)
{
	// fs = (1, 2, 3, w), ft = (4, 5, 6, w), ACC = (10, 20, 30, w); fd = fs.
	const float fs[4] = {1, 2, 3, 7}, ft[4] = {4, 5, 6, 8}, acc[4] = {10, 20, 30, 9};
	std::memcpy(VU0.VF[1].F, fs, 16);
	std::memcpy(VU0.VF[2].F, ft, 16);
	std::memcpy(VU0.ACC.F, acc, 16);
	VU0.macflag = 0x1111;  // w bits of every group
	RunUpper(Upper(0x2E, XYZW, 1, 1, 2));
	EXPECT_EQ(VU0.VF[1].F[0], 10 - 2 * 6.0f);  // ACC.x - fs.y * ft.z
	EXPECT_EQ(VU0.VF[1].F[1], 20 - 3 * 4.0f);  // ACC.y - fs.z * ft.x
	EXPECT_EQ(VU0.VF[1].F[2], 30 - 1 * 5.0f);  // ACC.z - fs.x * ft.y
	EXPECT_EQ(VU0.VF[1].F[3], 7.0f);
	EXPECT_EQ(VU0.macflag, 0x1111u | 0x80u) << "x negative; w bits untouched";
}

TEST_F(VuFloatRules, AddiFixOnlyForItsOperandPair)
{
	VU0.VF[1].UL[0] = 0x4B1ED4A8;
	VU0.VI[VuRegI].UL[0] = 0x43A02666;
	RunUpper(Upper(OpADDi, X, 3, 1, 0));
	EXPECT_EQ(VU0.VF[3].UL[0], 0x4B1ED5E8u);
	vuAddSubHack = true;
	RunUpper(Upper(OpADDi, X, 3, 1, 0));
	EXPECT_EQ(VU0.VF[3].UL[0], 0x4B1ED5E7u);
}

TEST_F(VuFloatRules, AbsFixesUpAndBroadcastUsesOldValue)
{
	VU0.VF[1].UL[0] = 0xFF800000;
	RunUpper(UpperSub(1, 7, X, 1, 2));  // ABS
	EXPECT_EQ(VU0.VF[2].UL[0], 0x7F7FFFFFu);
	// ADDx with fd = ft: every field adds the old ft.x.
	const float v[4] = {1, 2, 3, 4};
	std::memcpy(VU0.VF[4].F, v, 16);
	RunUpper(Upper(OpADDx, XYZW, 4, 4, 4));
	EXPECT_EQ(VU0.VF[4].F[0], 2.0f);
	EXPECT_EQ(VU0.VF[4].F[3], 5.0f);
}

TEST_F(VuFloatRules, ArithmeticLeavesCallersMxcsr)
{
	const uint32_t mine = 0x9FC0;  // flush-to-zero, denormals-are-zero, round toward zero
	const uint32_t saved = _mm_getcsr();
	_mm_setcsr(mine);
	VU0.VF[1].UL[0] = 0x1E3CE508;
	RunUpper(Upper(OpMULx, X, 3, 1, 1));
	const uint32_t after = _mm_getcsr();
	_mm_setcsr(saved);
	EXPECT_EQ(after & ~0x3Fu, mine & ~0x3Fu);
	EXPECT_EQ(VU0.macflag & 0x0808, 0x0808u) << "underflow seen despite the caller's flush-to-zero";
}
} // namespace
