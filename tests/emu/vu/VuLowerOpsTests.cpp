// Lower operations run directly from the units' tables: VU0's window onto VU1, integer
// arithmetic with its write backup, FDIV results, random numbers and XGKICK.
#include <gtest/gtest.h>

#include "VuTestUtil.h"

#include <bitset>

using namespace VuAsm;

namespace
{
class VuLower : public VuTest
{
};

struct WindowCase
{
	uint32_t quadword;
	const char* source;
};

class VuWindow : public VuLower, public ::testing::WithParamInterface<WindowCase>
{
};

TEST_P(VuWindow, Vu0LoadReachesVu1RegistersOrOwnMemory)
{
	for (int c = 0; c < 4; ++c)
	{
		VU1.VF[0].UL[c] = 0x1100 + c;
		VU1.VF[7].UL[c] = 0x7700 + c;
		VU1.VI[3].UL[c] = 0x3300 + c;
		VU1.VI[31].UL[c] = 0x3F00 + c;
	}
	const uint32_t own[4] = {0x4400, 0x4401, 0x4402, 0x4403};
	std::memcpy(VU0.dataMem, own, 16);
	VU0.VI[1].UL[0] = GetParam().quadword;
	RunLower(VU0, 0, Lower(LoLQ, XYZW, 2, 1, 0));
	const std::string src = GetParam().source;
	const uint32_t base = src == "VU1.VF0" ? 0x1100 : src == "VU1.VF7" ? 0x7700 : src == "VU1.VI3" ? 0x3300
		: src == "VU1.VI31" ? 0x3F00 : 0x4400;
	for (int c = 0; c < 4; ++c)
		EXPECT_EQ(VU0.VF[2].UL[c], base + c) << src;
}

INSTANTIATE_TEST_SUITE_P(Addresses, VuWindow,
	::testing::Values(WindowCase{0x400, "VU1.VF0"}, WindowCase{0x407, "VU1.VF7"}, WindowCase{0x423, "VU1.VI3"},
		WindowCase{0xFFFF, "VU1.VI31"}, WindowCase{0x100, "VU0 quadword 0"}, WindowCase{0x800, "VU0 quadword 0"}));

TEST_F(VuLower, Vu0StoreThroughWindowWritesVu1Register)
{
	VU0.VF[4].UL[1] = 0xABCD;
	VU0.VI[2].UL[0] = 0x400;
	RunLower(VU0, 0, Lower(LoSQ, Y, 2, 4, 5));  // quadword 0x405: VU1's VF5
	EXPECT_EQ(VU1.VF[5].UL[1], 0xABCDu);
	EXPECT_EQ(VU1.VF[5].UL[0], 0u);
}

TEST_F(VuLower, Vu1SqdFromZeroWrapsToLastQuadword)
{
	VU1.VF[4].UL[3] = 0x5555;
	RunLower(VU1, 1, LowerSub(3, 0x0D, W, 4, 4));  // SQD vf4.w, (--vi4)
	EXPECT_EQ(VU1.VI[4].UL[0], 0xFFFFu);
	uint32_t w;
	std::memcpy(&w, VU1.dataMem + 0x3FF0 + 12, 4);
	EXPECT_EQ(w, 0x5555u);
}

struct IntegerCase
{
	const char* name;
	uint32_t word;
	uint32_t vi1, vi2;
	uint32_t dest;
	uint32_t result;
};

class VuInteger : public VuLower, public ::testing::WithParamInterface<IntegerCase>
{
};

TEST_P(VuInteger, SixteenBitResultAndBackup)
{
	const IntegerCase& c = GetParam();
	VU0.VI[1].UL[0] = c.vi1;
	VU0.VI[2].UL[0] = c.vi2;
	VU0.VI[3].UL[0] = 0x1234;
	RunLower(VU0, 0, c.word);
	EXPECT_EQ(VU0.VI[c.dest].UL[0], c.result) << c.name;
	EXPECT_EQ(VU0.viBackupReg, c.dest) << c.name;
	EXPECT_EQ(VU0.viBackupCountdown, 2u) << c.name;
	EXPECT_EQ(VU0.viBackupValue, c.dest == 3 ? 0x1234u : c.vi1) << c.name;
}

// imm15 of IADDIU/ISUBIU: bits 21-24 hold bits 11-14.
constexpr uint32_t Imm15(uint32_t op, uint32_t it, uint32_t is, uint32_t imm)
{
	return Lower(op, (imm >> 11) & 0xF, it, is, static_cast<int32_t>(imm & 0x7FF));
}

INSTANTIATE_TEST_SUITE_P(Ops, VuInteger,
	::testing::Values(IntegerCase{"IADD wraps", Lower2(0x30, 2, 1, 3), 0xFFFF, 2, 3, 1},
		IntegerCase{"ISUB wraps", Lower2(0x31, 2, 1, 3), 1, 2, 3, 0xFFFF},
		IntegerCase{"IAND", Lower2(0x34, 2, 1, 3), 0xF0F0, 0x3C3C, 3, 0x3030},
		IntegerCase{"IOR", Lower2(0x35, 2, 1, 3), 0xF000, 0x000F, 3, 0xF00F},
		IntegerCase{"IADDI -16", Lower2(0x32, 3, 1, 0x10), 5, 0, 3, 0xFFF5},
		IntegerCase{"IADDIU 0x7FFF", Imm15(LoIADDIU, 3, 1, 0x7FFF), 2, 0, 3, 0x8001},
		IntegerCase{"ISUBIU 0x800", Imm15(LoISUBIU, 3, 1, 0x800), 0x10, 0, 3, 0xF810},
		IntegerCase{"IADD into its source", Lower2(0x30, 2, 1, 1), 0x10, 0x20, 1, 0x30}));

TEST_F(VuLower, IntegerWriteToVi0DoesNothing)
{
	VU0.VI[1].UL[0] = 5;
	RunLower(VU0, 0, Lower2(0x30, 1, 1, 0));
	EXPECT_EQ(VU0.VI[0].UL[0], 0u);
	EXPECT_EQ(VU0.viBackupCountdown, 0u);
}

TEST_F(VuLower, IlwKeepsLastSelectedField)
{
	const uint32_t q[4] = {0x11111, 0x22222, 0x33333, 0x44444};
	std::memcpy(VU0.dataMem + 16, q, 16);
	RunLower(VU0, 0, Lower(LoILW, XYZW, 5, 0, 1));
	EXPECT_EQ(VU0.VI[5].UL[0], 0x4444u);
	RunLower(VU0, 0, Lower(LoILW, X | Y, 5, 0, 1));
	EXPECT_EQ(VU0.VI[5].UL[0], 0x2222u);
}

TEST_F(VuLower, MfirSignExtendsAndMtirTakesLowBits)
{
	VU0.VI[2].UL[0] = 0x8000;
	RunLower(VU0, 0, LowerSub(1, 0x0F, X, 6, 2));  // MFIR vf6.x, vi2
	EXPECT_EQ(VU0.VF[6].UL[0], 0xFFFF8000u);
	VU0.VF[7].UL[1] = 0x3F800000;
	RunLower(VU0, 0, LowerSub(0, 0x0F, 1 << 0, 4, 7));  // MTIR vi4, vf7.y (fsf 1)
	EXPECT_EQ(VU0.VI[4].UL[0], 0u);
}

struct DivCase
{
	const char* name;
	uint32_t sub;  // 0 DIV, 1 SQRT, 2 RSQRT
	uint32_t fs, ft;
	uint32_t q;
	uint32_t id;   // I and D status bits (0x10 / 0x20)
};

class VuDivide : public VuLower, public ::testing::WithParamInterface<DivCase>
{
};

TEST_P(VuDivide, QuotientAndStatus)
{
	const DivCase& c = GetParam();
	VU0.VF[1].UL[0] = c.fs;
	VU0.VF[2].UL[0] = c.ft;
	RunLower(VU0, 0, LowerSub(c.sub, 0x0E, FieldSel(0, 0), 2, 1));
	EXPECT_EQ(VU0.newQ.UL[0], c.q) << c.name;
	EXPECT_EQ(VU0.statusflag & 0x30, c.id) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VuDivide,
	::testing::Values(DivCase{"1/0", 0, 0x3F800000, 0, 0x7F7FFFFF, 0x20},
		DivCase{"-1/0", 0, 0xBF800000, 0, 0xFF7FFFFF, 0x20}, DivCase{"0/0", 0, 0, 0, 0x7F7FFFFF, 0x10},
		DivCase{"-0/0", 0, 0x80000000, 0, 0xFF7FFFFF, 0x10},
		DivCase{"1/denormal", 0, 0x3F800000, 0x00000001, 0x7F7FFFFF, 0x20},
		DivCase{"sqrt -4", 1, 0, 0xC0800000, 0x40000000, 0x10},
		DivCase{"rsqrt 1/-4", 2, 0x3F800000, 0xC0800000, 0x3F000000, 0x10},
		DivCase{"rsqrt 0/0", 2, 0x80000000, 0, 0x80000000, 0x30},
		DivCase{"rsqrt 2/0", 2, 0x40000000, 0, 0x7F7FFFFF, 0x20}));

TEST_F(VuLower, DivideKeepsStickyCopies)
{
	VU0.VF[1].UL[0] = 0x3F800000;
	VU0.VF[2].UL[0] = 0x40000000;
	VU0.statusflag = 0x20;
	RunLower(VU0, 0, LowerSub(0, 0x0E, FieldSel(0, 0), 2, 1));
	EXPECT_EQ(VU0.statusflag & 0xC30, 0x800u);
}

// Independent model: a 23-bit shift register of bits, feedback = bit 22 XOR bit 4.
uint32_t ModelNext(uint32_t r)
{
	std::bitset<23> bits(r & 0x7FFFFF);
	const bool in = bits[22] != bits[4];
	bits <<= 1;
	bits[0] = in;
	return 0x3F800000 | static_cast<uint32_t>(bits.to_ulong());
}

TEST_F(VuLower, RnextFollowsShiftRegisterModel)
{
	VU0.VF[1].UL[2] = 0xFFFFFFFF;
	RunLower(VU0, 0, LowerSub(2, 0x10, FieldSel(2, 0), 0, 1));  // RINIT R, vf1.z
	EXPECT_EQ(VU0.VI[VuRegR].UL[0], 0x3FFFFFFFu);
	uint32_t model = 0x3F800001;
	VU0.VI[VuRegR].UL[0] = model;
	for (int i = 0; i < 5000; ++i)
	{
		RunLower(VU0, 0, LowerSub(0, 0x10, X | W, 3, 0));  // RNEXT vf3.xw, R
		model = ModelNext(model);
		ASSERT_EQ(VU0.VI[VuRegR].UL[0], model) << "step " << i;
		ASSERT_EQ(VU0.VF[3].UL[0], model);
		ASSERT_EQ(VU0.VF[3].UL[3], model);
		ASSERT_EQ(VU0.VF[3].UL[1], 0u);
	}
	RunLower(VU0, 0, LowerSub(0, 0x10, XYZW, 0, 0));  // RNEXT with ft 0: no step
	EXPECT_EQ(VU0.VI[VuRegR].UL[0], model);
}

// A GIF sink that records what PATH1 receives, as 16-byte words.
struct FakeGif
{
	static std::vector<std::vector<uint32_t>> copied;
	static std::vector<std::vector<uint32_t>> submitted;
	static uint32_t packetBytes;
	static uint32_t kind;

	static std::vector<uint32_t> Words(const uint8_t* data, uint32_t bytes)
	{
		std::vector<uint32_t> w(bytes / 4);
		std::memcpy(w.data(), data, bytes);
		return w;
	}
	static uint32_t Measure(const uint8_t*, uint32_t) { return packetBytes; }
	static void Copy(const uint8_t* data, uint32_t bytes, bool aligned)
	{
		EXPECT_TRUE(aligned);
		copied.push_back(Words(data, bytes));
	}
	static uint32_t Submit(uint32_t k, const uint8_t* data, uint32_t bytes, bool)
	{
		kind = k;
		submitted.push_back(Words(data, bytes));
		return bytes;
	}
};
std::vector<std::vector<uint32_t>> FakeGif::copied;
std::vector<std::vector<uint32_t>> FakeGif::submitted;
uint32_t FakeGif::packetBytes;
uint32_t FakeGif::kind;

struct KickCase
{
	uint32_t vi;
	size_t copiedWords;
	size_t submittedWords;
	uint32_t firstSubmitted;
};

class VuXgkick : public VuLower, public ::testing::WithParamInterface<KickCase>
{
};

TEST_P(VuXgkick, HandsPacketToPath1WrappingAtEndOfMemory)
{
	for (uint32_t q = 0; q < 0x400; ++q)
	{
		const uint32_t words[4] = {q * 4, q * 4 + 1, q * 4 + 2, q * 4 + 3};
		std::memcpy(VU1.dataMem + q * 16, words, 16);
	}
	FakeGif::copied.clear();
	FakeGif::submitted.clear();
	FakeGif::packetBytes = 32;
	vuGifPath1 = {FakeGif::Measure, FakeGif::Copy, FakeGif::Submit};
	VU1.VI[1].UL[0] = GetParam().vi;
	RunLower(VU1, 1, LowerSub(0, 0x1B, 0, 0, 1));
	size_t copied = 0;
	for (const auto& c : FakeGif::copied)
		copied += c.size();
	EXPECT_EQ(copied, GetParam().copiedWords);
	ASSERT_EQ(FakeGif::submitted.size(), 1u);
	EXPECT_EQ(FakeGif::kind, 0x100u);
	EXPECT_EQ(FakeGif::submitted[0].size(), GetParam().submittedWords);
	EXPECT_EQ(FakeGif::submitted[0][0], GetParam().firstSubmitted);
	if (GetParam().copiedWords)
		EXPECT_EQ(FakeGif::copied[0][0], 0x3FFu * 4);
}

INSTANTIATE_TEST_SUITE_P(Offsets, VuXgkick,
	::testing::Values(KickCase{0x3FF, 4, 4, 0}, KickCase{0x10, 0, 8, 0x40}, KickCase{0x43FE, 0, 8, 0x3FE * 4}));

TEST_F(VuLower, XgkickOnVu0DoesNothing)
{
	FakeGif::submitted.clear();
	vuGifPath1 = {FakeGif::Measure, FakeGif::Copy, FakeGif::Submit};
	RunLower(VU0, 0, LowerSub(0, 0x1B, 0, 0, 1));
	EXPECT_TRUE(FakeGif::submitted.empty());
}

TEST_F(VuLower, XtopOnVu0LeavesRegisterXitopReadsVif0)
{
	eeHwReg32(0x100038D0) = 0x12345;
	VU0.VI[3].UL[0] = 7;
	RunLower(VU0, 0, LowerSub(0, 0x1A, 0, 3, 0));  // XTOP
	EXPECT_EQ(VU0.VI[3].UL[0], 7u);
	RunLower(VU0, 0, LowerSub(1, 0x1A, 0, 3, 0));  // XITOP
	EXPECT_EQ(VU0.VI[3].UL[0], 0x2345u);
}
} // namespace
