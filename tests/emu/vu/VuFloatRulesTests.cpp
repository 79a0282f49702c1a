// Float rules of the vector units: the number model (exponent 255 ordinary, exponent 0 a zero,
// saturation at 0x7FFFFFFF, the truncating adder and multiplier), the MAC flags and the sticky
// status bits, checked on the upper operations against hand-worked values and an exact reference.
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

TEST_P(VuSanitize, ZeroesExponentZeroAndKeepsEverythingElse)
{
	EXPECT_EQ(eeFloatOperand(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Patterns, VuSanitize,
	::testing::Values(SanitizeCase{0x80000001, 0x80000000}, SanitizeCase{0x00000001, 0x00000000},
		SanitizeCase{0x007FFFFF, 0x00000000}, SanitizeCase{0x7F800000, 0x7F800000},
		SanitizeCase{0xFFC00000, 0xFFC00000}, SanitizeCase{0x7FFFFFFF, 0x7FFFFFFF},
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
		ArithCase{"largest finite doubled reaches exponent 255", OpADDx, 0x7F7FFFFF, 0x7F7FFFFF, 0x7FFFFFFF, 0},
		ArithCase{"largest magnitude doubled saturates", OpADDx, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 8},
		ArithCase{"negative saturation", OpADDx, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 8 | 2},
		ArithCase{"0 + 0x7F800000", OpADDx, 0x00000000, 0x7F800000, 0x7F800000, 0},
		ArithCase{"0x7F800000 + 0x7F800000", OpADDx, 0x7F800000, 0x7F800000, 0x7FFFFFFF, 8},
		ArithCase{"0x3FFFFFFF + 1 truncates", OpADDx, 0x3FFFFFFF, 0x3F800000, 0x403FFFFF, 0},
		ArithCase{"1 + 1.5 * 2^-24: smaller operand cut to one guard bit", OpADDx, 0x3F800000, 0x33C00000,
			0x3F800000, 0},
		ArithCase{"1 - 2^-25 cut to a zero", OpSUBx, 0x3F800000, 0x33000000, 0x3F800000, 0},
		ArithCase{"1 - 2^-24 keeps its guard bit", OpSUBx, 0x3F800000, 0x33800000, 0x3F7FFFFF, 0},
		ArithCase{"x - x is +0", OpSUBx, 0xC0400000, 0xC0400000, 0x00000000, 1},
		ArithCase{"product truncates", OpMULx, 0x3F800001, 0x3F7FFFFF, 0x3F800000, 0},
		ArithCase{"product of exponent-255 operands saturates", OpMULx, 0x7FC00000, 0x3FC00000, 0x7FFFFFFF, 8},
		ArithCase{"1e-20 squared underflows", OpMULx, 0x1E3CE508, 0x1E3CE508, 0x00000000, 1 | 4},
		ArithCase{"1e-30 squared underflows too", OpMULx, 0x0DA24260, 0x8DA24260, 0x80000000, 1 | 2 | 4},
		ArithCase{"-0 result keeps sign", OpMULx, 0x80000000, 0x3F800000, 0x80000000, 1 | 2},
		ArithCase{"0x7F800000 is 2^128", OpADDx, 0x7F800000, 0xFF7FFFFF, 0x73800000, 0},
		ArithCase{"0xFFC00000 is -1.5 * 2^128", OpADDx, 0xFFC00000, 0x7F7FFFFF, 0xFF000001, 2},
		ArithCase{"denormal operand is -0", OpMULx, 0x80000001, 0x3F800000, 0x80000000, 1 | 2},
		ArithCase{"plain 1+2", OpADDx, 0x3F800000, 0x40000000, 0x40400000, 0}),
	[](const ::testing::TestParamInfo<ArithCase>& info) { return std::to_string(info.index); });

TEST_F(VuFloatRules, MaddTruncatesTheProductBeforeTheSum)
{
	VU0.ACC.UL[0] = 0xBF801000;  // -(1 + 2^-11)
	VU0.VF[1].UL[0] = 0x3F800800;  // 1 + 2^-12: the square 1 + 2^-11 + 2^-24 loses its 2^-24
	VU0.VF[2].UL[0] = 0x3F800800;
	RunUpper(Upper(OpMADDx, X, 3, 1, 2));
	EXPECT_EQ(VU0.VF[3].UL[0], 0x00000000u);
	EXPECT_EQ(MacOf(0), uint32_t(MZ));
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

TEST_F(VuFloatRules, StickyStatusBitsAccumulateUntilCleared)
{
	VU0.VF[1].UL[0] = 0x7FFFFFFF;
	VU0.VF[4].UL[0] = 0x3F800000;
	VU0.VF[5].UL[0] = 0xBF800000;
	VU0.VF[6].UL[0] = 0x00800000;  // 2^-126
	const struct
	{
		uint32_t word;
		uint32_t status;  // bits 0-3 and 6-9
	} steps[] = {
		{Upper(OpADDx, X, 3, 1, 1), 0x008 | 0x200},          // overflow: O and OS
		{Upper(OpADDx, X, 3, 4, 4), 0x200},                  // 2.0: O clear, OS stays
		{Upper(OpMAX, X, 3, 1, 1), 0x200},                   // MAX leaves the flags
		{Upper(OpADDx, X, 3, 4, 5), 0x001 | 0x240},          // 1 - 1 = 0: Z and ZS join
		{Upper(OpMULx, X, 3, 5, 6), 0x002 | 0x2C0},          // -2^-126: S and SS
		{Upper(OpMULx, X, 3, 6, 6), 0x005 | 0x3C0},          // underflow: Z, U and their sticky bits
		{Upper(OpADDx, X, 3, 4, 4), 0x3C0},
	};
	for (const auto& step : steps)
	{
		RunUpper(step.word);
		EXPECT_EQ(VU0.statusflag & 0x3CF, step.status) << std::hex << step.word;
	}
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
	return (p & 0x7F800000) ? p : (p & 0x80000000);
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

// Clears every bit of x below bit `bit` (truncation of the magnitude).
Exact TruncateBelow(Exact x, int bit)
{
	for (int i = 0; i < bit && i < Exact::Words * 32; ++i)
		x.w[i / 32] &= ~(1u << (i % 32));
	return x;
}

// Truncates toward zero to 24 significant bits in the model's range; the stored pattern and
// its Z S U O bits.
void ModelRound(const Exact& x, uint32_t& stored, uint32_t& mac)
{
	const uint32_t sign = x.negative ? 0x80000000 : 0;
	mac = sign ? 2 : 0;
	const int top = x.TopBit();
	if (top < 0)
	{
		stored = sign;
		mac |= 1;
		return;
	}
	const int biased = top - 300 + 127;
	if (biased > 255)
	{
		stored = sign | 0x7FFFFFFF;
		mac |= 8;
		return;
	}
	if (biased < 1)
	{
		stored = sign;
		mac |= 1 | 4;
		return;
	}
	uint32_t q = 0;
	for (int i = top; i > top - 24; --i)
		q = (q << 1) | (x.Bit(i) ? 1 : 0);
	stored = sign | uint32_t(biased) << 23 | (q & 0x7FFFFF);
}

// The adder: the operand with the smaller exponent field keeps only the bits down to half the
// other operand's last place, then the exact sum is truncated.
Exact AdderSum(uint32_t a, uint32_t b)
{
	const int ea = (a >> 23) & 0xFF, eb = (b >> 23) & 0xFF;
	if (ea >= eb)
		return Sum(FromSingle(a), TruncateBelow(FromSingle(b), ea - 151 + 300));
	return Sum(TruncateBelow(FromSingle(a), eb - 151 + 300), FromSingle(b));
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
			uint32_t stored, mac;
			if (op == OpADD)
				ModelRound(AdderSum(a, b), stored, mac);
			else if (op == OpSUB)
				ModelRound(AdderSum(a, b ^ 0x80000000), stored, mac);
			else if (op == OpMUL)
				ModelRound(Product(a, b), stored, mac);
			else
			{
				uint32_t product, ignored;
				ModelRound(Product(a, b), product, ignored);
				ModelRound(AdderSum(FixUp(acc.UL[c]), product), stored, mac);
			}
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
	g_emuConfig.Gamefixes.VuAddSubHack = true;
	RunUpper(Upper(OpADDi, X, 3, 1, 0));
	EXPECT_EQ(VU0.VF[3].UL[0], 0x4B1ED5E7u);
}

TEST_F(VuFloatRules, AbsZeroesDenormalsAndBroadcastUsesOldValue)
{
	VU0.VF[1].UL[0] = 0xFF800000;
	RunUpper(UpperSub(1, 7, X, 1, 2));  // ABS
	EXPECT_EQ(VU0.VF[2].UL[0], 0x7F800000u);
	VU0.VF[1].UL[0] = 0x80000001;
	RunUpper(UpperSub(1, 7, X, 1, 2));
	EXPECT_EQ(VU0.VF[2].UL[0], 0u);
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
