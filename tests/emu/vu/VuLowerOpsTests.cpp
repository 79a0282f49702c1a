// Lower operations run directly from the units' tables: VU0's window onto VU1, integer
// arithmetic with its write backup, FDIV results, random numbers and XGKICK.
#include <gtest/gtest.h>

#include "VuTestUtil.h"

#include <bitset>

using namespace VuAsm;

namespace
{
// Adds no state of its own. It is the common base on which the parameterized fixtures below
// combine VuTest with their case types.
class VuLower : public VuTest
{
};

// quadword goes into VI1 as the load address, counted in 16-byte units. source names the place
// whose seed values must come back.
struct WindowCase
{
	uint32_t quadword;
	const char* source;
};

class VuWindow : public VuLower, public ::testing::WithParamInterface<WindowCase>
{
};

// Each candidate source is seeded with its own base plus the lane number, so the loaded vector
// shows both which storage was reached and whether the lanes kept their order.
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
	// The label does real work here: a string that matches none of the four VU1 names falls
	// through to 0x4400, the seed of VU0's own quadword 0. A new case for another VU1 register
	// needs its own seed and its own branch in this chain.
	const std::string src = GetParam().source;
	const uint32_t base = src == "VU1.VF0" ? 0x1100 : src == "VU1.VF7" ? 0x7700 : src == "VU1.VI3" ? 0x3300
		: src == "VU1.VI31" ? 0x3F00 : 0x4400;
	for (int c = 0; c < 4; ++c)
		EXPECT_EQ(VU0.VF[2].UL[c], base + c) << src;
}

// Addresses with bit 0x400 set reach VU1's registers, VF from 0x400 and VI from 0x420, so 0x423 is
// VI3. 0xFFFF also has that bit set and its low six bits are 0x3F, that is 32 + 31, hence VI31.
// 0x100 and 0x800 have the bit clear and wrap within VU0's 256 quadwords to quadword 0.
INSTANTIATE_TEST_SUITE_P(Addresses, VuWindow,
	::testing::Values(WindowCase{0x400, "VU1.VF0"}, WindowCase{0x407, "VU1.VF7"}, WindowCase{0x423, "VU1.VI3"},
		WindowCase{0xFFFF, "VU1.VI31"}, WindowCase{0x100, "VU0 quadword 0"}, WindowCase{0x800, "VU0 quadword 0"}));

// The immediate is added to the base before the window is decoded: 0x400 + 5 selects VF5. The mask
// is Y alone, so x must keep the zero it is expected to hold before the store.
TEST_F(VuLower, Vu0StoreThroughWindowWritesVu1Register)
{
	VU0.VF[4].UL[1] = 0xABCD;
	VU0.VI[2].UL[0] = 0x400;
	RunLower(VU0, 0, Lower(LoSQ, Y, 2, 4, 5));  // quadword 0x405: VU1's VF5
	EXPECT_EQ(VU1.VF[5].UL[1], 0xABCDu);
	EXPECT_EQ(VU1.VF[5].UL[0], 0u);
}

// The decrement comes before the access and works on 16 bits, so 0 becomes 0xFFFF. Within VU1's
// 0x400 quadwords that address wraps to 0x3FF, byte 0x3FF0, and the w lane lies 12 bytes further
// on.
TEST_F(VuLower, Vu1SqdFromZeroWrapsToLastQuadword)
{
	VU1.VF[4].UL[3] = 0x5555;
	RunLower(VU1, 1, LowerSub(3, 0x0D, W, 4, 4));  // SQD vf4.w, (--vi4)
	EXPECT_EQ(VU1.VI[4].UL[0], 0xFFFFu);
	uint32_t w;
	std::memcpy(&w, VU1.dataMem + 0x3FF0 + 12, 4);
	EXPECT_EQ(w, 0x5555u);
}

// vi1 and vi2 are the values loaded into VI1 and VI2 before the operation. dest must match the
// destination register encoded in word, because the result and the backup are both checked against
// it.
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

// Besides the result, an integer write must record which register it changed, the value held
// before the write, and a countdown of 2.
TEST_P(VuInteger, SixteenBitResultAndBackup)
{
	const IntegerCase& c = GetParam();
	VU0.VI[1].UL[0] = c.vi1;
	VU0.VI[2].UL[0] = c.vi2;
	// A recognisable old value for VI3, so that the backup can be told apart from the result.
	VU0.VI[3].UL[0] = 0x1234;
	RunLower(VU0, 0, c.word);
	EXPECT_EQ(VU0.VI[c.dest].UL[0], c.result) << c.name;
	EXPECT_EQ(VU0.viBackupReg, c.dest) << c.name;
	EXPECT_EQ(VU0.viBackupCountdown, 2u) << c.name;
	// The old value is 0x1234 when the destination is VI3, otherwise the VI1 input. This holds
	// only for destinations 3 and 1; a case that writes another register would need its own
	// expected old value.
	EXPECT_EQ(VU0.viBackupValue, c.dest == 3 ? 0x1234u : c.vi1) << c.name;
}

// imm15 of IADDIU/ISUBIU: bits 21-24 hold bits 11-14.
constexpr uint32_t Imm15(uint32_t op, uint32_t it, uint32_t is, uint32_t imm)
{
	// The upper four immediate bits travel in the dest field and the lower eleven in the normal
	// immediate field. 0x7FFF splits into 0xF and 0x7FF, while 0x800 splits into 1 and 0.
	return Lower(op, (imm >> 11) & 0xF, it, is, static_cast<int32_t>(imm & 0x7FF));
}

// Results are kept to 16 bits: 0x10 - 0x800 gives 0xF810, and 2 + 0x7FFF gives 0x8001. IADDI has a
// signed five-bit immediate, so 0x10 means -16 and 5 becomes 0xFFF5. The last row overwrites its
// own source, so the backup must hold 0x10 and not the sum 0x30.
INSTANTIATE_TEST_SUITE_P(Ops, VuInteger,
	::testing::Values(IntegerCase{"IADD wraps", Lower2(0x30, 2, 1, 3), 0xFFFF, 2, 3, 1},
		IntegerCase{"ISUB wraps", Lower2(0x31, 2, 1, 3), 1, 2, 3, 0xFFFF},
		IntegerCase{"IAND", Lower2(0x34, 2, 1, 3), 0xF0F0, 0x3C3C, 3, 0x3030},
		IntegerCase{"IOR", Lower2(0x35, 2, 1, 3), 0xF000, 0x000F, 3, 0xF00F},
		IntegerCase{"IADDI -16", Lower2(0x32, 3, 1, 0x10), 5, 0, 3, 0xFFF5},
		IntegerCase{"IADDIU 0x7FFF", Imm15(LoIADDIU, 3, 1, 0x7FFF), 2, 0, 3, 0x8001},
		IntegerCase{"ISUBIU 0x800", Imm15(LoISUBIU, 3, 1, 0x800), 0x10, 0, 3, 0xF810},
		IntegerCase{"IADD into its source", Lower2(0x30, 2, 1, 1), 0x10, 0x20, 1, 0x30}));

// A discarded write must not start a backup either, hence the check that the countdown is still 0.
TEST_F(VuLower, IntegerWriteToVi0DoesNothing)
{
	VU0.VI[1].UL[0] = 5;
	RunLower(VU0, 0, Lower2(0x30, 1, 1, 0));
	EXPECT_EQ(VU0.VI[0].UL[0], 0u);
	EXPECT_EQ(VU0.viBackupCountdown, 0u);
}

// With several fields selected the last one in x, y, z, w order wins, and only its low 16 bits are
// kept: 0x44444 gives 0x4444. The base is VI0, so immediate 1 addresses quadword 1, which is byte
// 16.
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
	// The source field number sits in the low bits of the dest field, so 1 << 0 selects y. The low
	// half of 0x3F800000 is 0.
	RunLower(VU0, 0, LowerSub(0, 0x0F, 1 << 0, 4, 7));  // MTIR vi4, vf7.y (fsf 1)
	EXPECT_EQ(VU0.VI[4].UL[0], 0u);
}

// For SQRT only ft matters. id lists just the immediate flags; the test derives the sticky ones
// from it.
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

// The result is read from newQ, where the operation leaves it, and not from the Q register in VI.
TEST_P(VuDivide, QuotientAndStatus)
{
	const DivCase& c = GetParam();
	VU0.VF[1].UL[0] = c.fs;
	VU0.VF[2].UL[0] = c.ft;
	RunLower(VU0, 0, LowerSub(c.sub, 0x0E, FieldSel(0, 0), 2, 1));
	EXPECT_EQ(VU0.newQ.UL[0], c.q) << c.name;
	// Each sticky bit lies six places above its flag: 0x10 pairs with 0x400 and 0x20 with 0x800.
	// The mask 0xC30 covers these four, so an expected id of 0 also proves that no flag was
	// raised.
	EXPECT_EQ(VU0.statusflag & 0xC30, c.id | (c.id << 6)) << c.name << ": I/D and their sticky bits";
}

INSTANTIATE_TEST_SUITE_P(Cases, VuDivide,
	::testing::Values(DivCase{"1/0", 0, 0x3F800000, 0, 0x7FFFFFFF, 0x20},
		DivCase{"-1/0", 0, 0xBF800000, 0, 0xFFFFFFFF, 0x20}, DivCase{"0/0", 0, 0, 0, 0x7FFFFFFF, 0x10},
		DivCase{"-0/0", 0, 0x80000000, 0, 0xFFFFFFFF, 0x10},
		DivCase{"1/denormal", 0, 0x3F800000, 0x00000001, 0x7FFFFFFF, 0x20},
		DivCase{"1/3 rounds to nearest", 0, 0x3F800000, 0x40400000, 0x3EAAAAAB, 0},
		DivCase{"2^128 / 2 is ordinary", 0, 0x7F800000, 0x40000000, 0x7F000000, 0},
		DivCase{"quotient beyond the range saturates", 0, 0x7F800000, 0x3E800000, 0x7FFFFFFF, 0},
		DivCase{"sqrt -4", 1, 0, 0xC0800000, 0x40000000, 0x10},
		DivCase{"sqrt -0 is +0", 1, 0, 0x80000000, 0, 0},
		DivCase{"sqrt 2^128", 1, 0, 0x7F800000, 0x5F800000, 0},
		DivCase{"rsqrt 1/-4", 2, 0x3F800000, 0xC0800000, 0x3F000000, 0x10},
		DivCase{"rsqrt 0/0", 2, 0x80000000, 0, 0x80000000, 0x30},
		DivCase{"rsqrt 2/0", 2, 0x40000000, 0, 0x7FFFFFFF, 0x20}));

TEST_F(VuLower, DivideClearsIAndDButKeepsTheirStickyBits)
{
	VU0.VF[1].UL[0] = 0x3F800000;
	VU0.VF[2].UL[0] = 0x40000000;
	VU0.statusflag = 0x30 | 0xC00;
	RunLower(VU0, 0, LowerSub(0, 0x0E, FieldSel(0, 0), 2, 1));
	EXPECT_EQ(VU0.statusflag & 0xC30, 0xC00u);
	// Starting again from zero makes sure that the DS bit seen at the end was set by the 1/0
	// divide and not by the seeded status.
	VU0.statusflag = 0;
	VU0.VF[2].UL[0] = 0;  // 1/0: D and DS
	RunLower(VU0, 0, LowerSub(0, 0x0E, FieldSel(0, 0), 2, 1));
	VU0.VF[2].UL[0] = 0x40000000;
	RunLower(VU0, 0, LowerSub(0, 0x0E, FieldSel(0, 0), 2, 1));
	EXPECT_EQ(VU0.statusflag & 0xC30, 0x800u) << "DS stays after a plain divide";
}

// Independent model: a 23-bit shift register of bits, feedback = bit 22 XOR bit 4.
uint32_t ModelNext(uint32_t r)
{
	std::bitset<23> bits(r & 0x7FFFFF);
	// The feedback must be taken before the shift moves both tapped bits. From state 0x10 bit 4 is
	// set and bit 22 is clear, so a 1 enters and the next state is 0x21. The 23-bit width drops
	// the old top bit.
	const bool in = bits[22] != bits[4];
	bits <<= 1;
	bits[0] = in;
	// Placing the state under exponent 0x7F keeps the value a float from 1.0 up to just below 2.0.
	return 0x3F800000 | static_cast<uint32_t>(bits.to_ulong());
}

// First checks that RINIT keeps only 23 bits of its source under the fixed exponent, then runs the
// unit and the model side by side from a common seed.
TEST_F(VuLower, RnextFollowsShiftRegisterModel)
{
	VU0.VF[1].UL[2] = 0xFFFFFFFF;
	RunLower(VU0, 0, LowerSub(2, 0x10, FieldSel(2, 0), 0, 1));  // RINIT R, vf1.z
	EXPECT_EQ(VU0.VI[VuRegR].UL[0], 0x3FFFFFFFu);
	// The seed needs a nonzero mantissa: a state of all zeros feeds back 0 and would never change,
	// so the comparison would prove nothing.
	uint32_t model = 0x3F800001;
	VU0.VI[VuRegR].UL[0] = model;
	for (int i = 0; i < 5000; ++i)
	{
		RunLower(VU0, 0, LowerSub(0, 0x10, X | W, 3, 0));  // RNEXT vf3.xw, R
		model = ModelNext(model);
		ASSERT_EQ(VU0.VI[VuRegR].UL[0], model) << "step " << i;
		// The destination receives the value after the step, the same one that R now holds. Lanes
		// outside the mask, such as y, stay 0.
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
	// These records are static and so outlive a single test; a test has to clear the ones it
	// checks before it runs a kick.
	static std::vector<std::vector<uint32_t>> copied;
	static std::vector<std::vector<uint32_t>> submitted;
	// The packet size that Measure reports, set by the test instead of being parsed from the data.
	static uint32_t packetBytes;
	static uint32_t kind;

	static std::vector<uint32_t> Words(const uint8_t* data, uint32_t bytes)
	{
		// bytes must be a multiple of four: the vector holds bytes / 4 words, while the copy takes
		// the full byte count.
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

// vi is the start address in quadwords. The two counts are in 32-bit words, and firstSubmitted is
// the first word of the directly submitted part.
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

// A packet that runs past the end of VU1 memory arrives in two parts: the piece up to the end
// through Copy, then the rest from address 0 through Submit. One that fits goes through Submit
// alone.
TEST_P(VuXgkick, HandsPacketToPath1WrappingAtEndOfMemory)
{
	for (uint32_t q = 0; q < 0x400; ++q)
	{
		// Every word holds its own word index, so the first word of a recorded piece tells where
		// in memory it began.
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
	// This has to stop the test on failure, because the checks below index submitted[0].
	ASSERT_EQ(FakeGif::submitted.size(), 1u);
	EXPECT_EQ(FakeGif::kind, 0x100u);
	EXPECT_EQ(FakeGif::submitted[0].size(), GetParam().submittedWords);
	EXPECT_EQ(FakeGif::submitted[0][0], GetParam().firstSubmitted);
	if (GetParam().copiedWords)
	{
		EXPECT_EQ(FakeGif::copied[0][0], 0x3FFu * 4);
	}
}

// The packet is two quadwords long. From 0x3FF one quadword is copied and the other comes from
// word 0. 0x43FE wraps to 0x3FE, where the packet ends exactly at the end of memory, so nothing is
// copied and the first word is 0xFF8.
INSTANTIATE_TEST_SUITE_P(Offsets, VuXgkick,
	::testing::Values(KickCase{0x3FF, 4, 4, 0}, KickCase{0x10, 0, 8, 0x40}, KickCase{0x43FE, 0, 8, 0x3FE * 4}));

TEST_F(VuLower, XgkickOnVu0DoesNothing)
{
	FakeGif::submitted.clear();
	vuGifPath1 = {FakeGif::Measure, FakeGif::Copy, FakeGif::Submit};
	RunLower(VU0, 0, LowerSub(0, 0x1B, 0, 0, 1));
	EXPECT_TRUE(FakeGif::submitted.empty());
}

// The nonzero 7 shows that XTOP leaves its destination alone instead of clearing it. XITOP then
// overwrites the same register with the low 16 bits of the VIF0 register, 0x12345 becoming 0x2345.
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

namespace
{
// fsf picks the input lane for the operations that take a single field; those that combine several
// lanes pass 0. p is the expected bit pattern.
struct EfuCase
{
	const char* name;
	uint32_t table, sub;  // sub-table and sub-opcode
	uint32_t fsf;
	uint32_t x, y, z, w;
	uint32_t p;
	uint32_t ulps;  // the result may lie this many units of the last place from p
};

class VuEfu : public VuLower, public ::testing::WithParamInterface<EfuCase>
{
};

// Both units share the routines.
TEST_P(VuEfu, ResultInNewP)
{
	const EfuCase& c = GetParam();
	for (int unit = 0; unit < 2; ++unit)
	{
		VuRegisterFile& vu = unit ? VU1 : VU0;
		vu.VF[1].UL[0] = c.x;
		vu.VF[1].UL[1] = c.y;
		vu.VF[1].UL[2] = c.z;
		vu.VF[1].UL[3] = c.w;
		RunLower(vu, unit, LowerSub(c.table, c.sub, c.fsf, 0, 1));
		// Patterns of equal sign that differ by 1 are neighbouring floats, so the integer
		// difference counts units of the last place. The 64-bit type keeps it from wrapping when
		// one pattern has the sign bit set. With ulps 0 the bits must match exactly.
		const int64_t distance = int64_t(vu.newP.UL[0]) - int64_t(c.p);
		EXPECT_LE(distance < 0 ? -distance : distance, int64_t(c.ulps))
			<< c.name << " on VU" << unit << ": P = " << std::hex << vu.newP.UL[0] << ", expected " << c.p;
	}
}

// The console's values (the ESIN, ESUM, EATAN, ERCPR, ERSQRT and EEXP rows marked so) and the
// number model's special values: exponent 255 is finite, exponent-0 patterns are zeros, a quotient
// by zero is the largest magnitude with the signs' exclusive or, the roots take |x|, products and
// quotients are truncated, sums keep one guard bit.
constexpr uint32_t Max = 0x7FFFFFFF;
// The lanes 1, 2, 2 have squares adding up to 9, so ESADD gives 9, ELENG 3, ERSADD 1/9 and ERLENG
// 1/3, the last two truncated. The ERSADD row for 0 puts 1.0 in w to show that w takes no part. In
// the row below the range, 2^-64 squared is 2^-128, which is under the smallest exponent and
// becomes 0.
INSTANTIATE_TEST_SUITE_P(Cases, VuEfu,
	::testing::Values(
		// Console.
		EfuCase{"ESIN max (console)", 0, 0x1F, 0, Max, 0, 0, 0, 0x7FD76AA2, 0},
		EfuCase{"ESIN 3pi/2 (console)", 0, 0x1F, 0, 0x4096CBE4, 0, 0, 0, 0xBF1A9934, 0},
		EfuCase{"ESUM 4 x 0x3FFFFFFF (console)", 2, 0x1D, 0, 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 0x40FFFFFE, 0},
		EfuCase{"EATAN -1 (console)", 1, 0x1F, 0, 0xBF800000, 0, 0, 0, 0xFFC90FD7, 0},
		EfuCase{"EATAN 1 (console)", 1, 0x1F, 0, 0x3F800000, 0, 0, 0, 0x3F490FDA, 0},
		EfuCase{"ERCPR -0 (console)", 2, 0x1E, 0, 0x80000000, 0, 0, 0, 0xFFFFFFFF, 0},
		EfuCase{"ERSQRT 0x7F800001 (console)", 1, 0x1E, 0, 0x7F800001, 0, 0, 0, 0x1F800000, 0},
		EfuCase{"EEXP 1 (console, within 1 ulp)", 2, 0x1F, 0, 0x3F800000, 0, 0, 0, 0x3EBC5ABF, 1},
		// Reciprocals, roots and their specials.
		EfuCase{"ERCPR +0", 2, 0x1E, 0, 0, 0, 0, 0, Max, 0},
		EfuCase{"ERCPR denormal -", 2, 0x1E, 0, 0x80400000, 0, 0, 0, 0xFFFFFFFF, 0},
		EfuCase{"ERCPR 4", 2, 0x1E, 0, 0x40800000, 0, 0, 0, 0x3E800000, 0},
		EfuCase{"ERCPR 3 truncated", 2, 0x1E, 0, 0x40400000, 0, 0, 0, 0x3EAAAAAA, 0},
		EfuCase{"ERCPR 2^-126 saturates", 2, 0x1E, 0, 0x00800000, 0, 0, 0, 0x7E800000, 0},
		EfuCase{"ERCPR 2^128 (exponent 255)", 2, 0x1E, 0, 0xFF800000, 0, 0, 0, 0x80000000, 0},
		EfuCase{"ESQRT -4 takes |x|", 0, 0x1E, 0, 0xC0800000, 0, 0, 0, 0x40000000, 0},
		EfuCase{"ESQRT 4 (field y)", 0, 0x1E, 1, 0, 0x40800000, 0, 0, 0x40000000, 0},
		EfuCase{"ESQRT -0", 0, 0x1E, 0, 0x80000000, 0, 0, 0, 0, 0},
		EfuCase{"ESQRT 2 rounded", 0, 0x1E, 0, 0x40000000, 0, 0, 0, 0x3FB504F3, 0},
		EfuCase{"ESQRT 2^128", 0, 0x1E, 0, 0x7F800000, 0, 0, 0, 0x5F800000, 0},
		EfuCase{"ERSQRT 0", 1, 0x1E, 0, 0, 0, 0, 0, Max, 0},
		EfuCase{"ERSQRT -0", 1, 0x1E, 0, 0x80000000, 0, 0, 0, Max, 0},
		EfuCase{"ERSQRT denormal", 1, 0x1E, 0, 0x00000001, 0, 0, 0, Max, 0},
		EfuCase{"ERSQRT -4 takes |x|", 1, 0x1E, 0, 0xC0800000, 0, 0, 0, 0x3F000000, 0},
		// Sums of squares and their functions.
		EfuCase{"ESADD 1,2,2", 0, 0x1C, 0, 0x3F800000, 0x40000000, 0x40000000, 0, 0x41100000, 0},
		EfuCase{"ESADD saturates", 0, 0x1C, 0, 0x7F61B1E6, 0x7F61B1E6, 0x7F61B1E6, 0, Max, 0},
		EfuCase{"ESADD truncates the product", 0, 0x1C, 0, 0x3FFFFFFF, 0, 0, 0, 0x407FFFFE, 0},
		EfuCase{"ESADD below the range", 0, 0x1C, 0, 0x1F800000, 0, 0, 0, 0, 0},
		EfuCase{"ERSADD 0", 1, 0x1C, 0, 0, 0x80000000, 0, 0x3F800000, Max, 0},
		EfuCase{"ERSADD 1,2,2 truncated", 1, 0x1C, 0, 0x3F800000, 0x40000000, 0x40000000, 0, 0x3DE38E38, 0},
		EfuCase{"ELENG 1,2,2", 2, 0x1C, 0, 0x3F800000, 0x40000000, 0x40000000, 0, 0x40400000, 0},
		EfuCase{"ELENG 0", 2, 0x1C, 0, 0x80000000, 0, 0, 0, 0, 0},
		EfuCase{"ERLENG 0", 3, 0x1C, 0, 0, 0, 0, 0, Max, 0},
		EfuCase{"ERLENG 1,2,2 truncated", 3, 0x1C, 0, 0x3F800000, 0x40000000, 0x40000000, 0, 0x3EAAAAAA, 0},
		EfuCase{"ESUM 1,2,3,4", 2, 0x1D, 0, 0x3F800000, 0x40000000, 0x40400000, 0x40800000, 0x41200000, 0},
		EfuCase{"ESUM exponent 255", 2, 0x1D, 0, 0x7F800000, 0x7F800000, 0, 0, Max, 0},
		// Series.
		EfuCase{"ESIN 0", 0, 0x1F, 0, 0, 0, 0, 0, 0, 0},
		EfuCase{"ESIN -max", 0, 0x1F, 0, 0xFFFFFFFF, 0, 0, 0, 0xFFD76AA2, 0},
		EfuCase{"EATANxy all negative, no quadrant", 0, 0x1D, 0, 0xBF800000, 0xBF800000, 0xBF800000, 0xBF800000, 0x3F490FDA, 0},
		EfuCase{"EATANxz x = z", 1, 0x1D, 0, 0x40000000, 0, 0x40000000, 0, 0x3F490FDA, 0},
		EfuCase{"EATANxy 0/0 saturates", 0, 0x1D, 0, 0, 0, 0, 0, 0x7FC90FD7, 0},
		EfuCase{"EEXP 0", 2, 0x1F, 0, 0, 0, 0, 0, 0x3F800000, 0},
		EfuCase{"EEXP denormal", 2, 0x1F, 0, 0x80000001, 0, 0, 0, 0x3F800000, 0}));

// reg is where the answer is looked up: the register encoded in word, or VI1 for the clip
// comparisons, whose 24-bit immediate leaves no room for a destination.
struct FlagOpCase
{
	const char* name;
	uint32_t word;
	uint32_t status, mac, clip;  // committed VI[16], VI[17], VI[18]
	uint32_t reg;
	uint32_t value;
};

class VuFlagOps : public VuLower, public ::testing::WithParamInterface<FlagOpCase>
{
};

// The inputs are placed in the VI flag registers and not in statusflag, macflag or clipflag, since
// the committed values are what these operations read.
TEST_P(VuFlagOps, ReadCommittedFlags)
{
	const FlagOpCase& c = GetParam();
	VU0.VI[VuRegStatus].UL[0] = c.status;
	VU0.VI[VuRegMac].UL[0] = c.mac;
	VU0.VI[VuRegClip].UL[0] = c.clip;
	// VI2 is the operand of the MAC flag rows. VI1 starts at 0x7777, neither 0 nor 1, so a clip
	// comparison must really write its answer whether it hits or misses.
	VU0.VI[2].UL[0] = 0x00F0;
	VU0.VI[1].UL[0] = 0x7777;
	RunLower(VU0, 0, c.word);
	EXPECT_EQ(VU0.VI[c.reg].UL[0], c.value) << c.name;
}

// imm12: bit 21 of the word is bit 11.
constexpr uint32_t Imm12Op(uint32_t op, uint32_t it, uint32_t imm)
{
	// 0x802 becomes 1 in the lowest dest bit and 0x002 in the immediate field.
	return Lower(op, (imm >> 11) & 1, it, 0, static_cast<int32_t>(imm & 0x7FF));
}
constexpr uint32_t Imm24Op(uint32_t op, uint32_t imm)
{
	return (op << 25) | (imm & 0xFFFFFF);
}

// Status operations see 12 bits: 0xF800 OR 1 gives 0x801, and 0x1123 equals 0x123. FCEQ compares
// 24 bits, so the 0xFF on top of 0xC0 is ignored. FCAND hits on any common bit, while FCOR hits
// only if the OR fills all 24 bits: 0xFFFF00 with 0xFF does, with 0x7F it does not.
INSTANTIATE_TEST_SUITE_P(Ops, VuFlagOps,
	::testing::Values(FlagOpCase{"FSAND", Imm12Op(0x16, 3, 0x802), 0x0FFE, 0, 0, 3, 0x802},
		FlagOpCase{"FSOR", Imm12Op(0x17, 3, 0x001), 0xF800, 0, 0, 3, 0x801},
		FlagOpCase{"FSEQ hit", Imm12Op(0x14, 3, 0x123), 0x1123, 0, 0, 3, 1},
		FlagOpCase{"FSEQ miss", Imm12Op(0x14, 3, 0x124), 0x1123, 0, 0, 3, 0},
		FlagOpCase{"FMAND", Lower(0x1A, 0, 3, 2, 0), 0, 0x0F3C, 0, 3, 0x0030},
		FlagOpCase{"FMOR", Lower(0x1B, 0, 3, 2, 0), 0, 0x0F00, 0, 3, 0x0FF0},
		FlagOpCase{"FMEQ", Lower(0x18, 0, 3, 2, 0), 0, 0x00F0, 0, 3, 1},
		FlagOpCase{"FCAND", Imm24Op(0x12, 0x000040), 0, 0, 0x0000C0, 1, 1},
		FlagOpCase{"FCEQ", Imm24Op(0x10, 0x0000C0), 0, 0, 0xFF0000C0, 1, 1},
		FlagOpCase{"FCOR", Imm24Op(0x13, 0xFFFF00), 0, 0, 0x0000FF, 1, 1},
		FlagOpCase{"FCOR miss", Imm24Op(0x13, 0xFFFF00), 0, 0, 0x00007F, 1, 0},
		FlagOpCase{"FCGET", Lower(0x1C, 0, 3, 0, 0), 0, 0, 0xABCDEF, 3, 0xDEF},
		FlagOpCase{"FSAND into VI0", Imm12Op(0x16, 0, 0xFFF), 0xFFF, 0, 0, 0, 0}));

// The low six bits come from the committed status, 0xFF5 giving 0x35, and the sticky bits from the
// immediate, so the pending flag becomes 0xAB5.
TEST_F(VuLower, FssetTakesStickyBitsFromImmediate)
{
	VU0.VI[VuRegStatus].UL[0] = 0x0FF5;
	RunLower(VU0, 0, Imm12Op(0x15, 0, 0xA80));
	EXPECT_EQ(VU0.statusflag, 0xA80u | 0x35u);
	EXPECT_EQ(VU0.VI[VuRegStatus].UL[0], 0x0FF5u) << "committed by the pipeline later";
}

// Unlike FSSET, both the working flag and the committed register change immediately, so an FCGET
// run straight afterwards already reads the new low 12 bits.
TEST_F(VuLower, FcsetWritesClipAndFlagAtOnce)
{
	RunLower(VU0, 0, Imm24Op(0x11, 0x123456));
	EXPECT_EQ(VU0.clipflag, 0x123456u);
	EXPECT_EQ(VU0.VI[VuRegClip].UL[0], 0x123456u);
	RunLower(VU0, 0, Lower(0x1C, 0, 3, 0, 0));
	EXPECT_EQ(VU0.VI[3].UL[0], 0x456u);
}

// A branch to 0x100 is already pending when BAL runs, so the pair at 0x100 acts as BAL's delay
// slot and the link is the pair after it, 0x108 / 8 = 0x21. BAL's own target counts from the
// current TPC, 0x20 + 4 * 8 = 0x40, and is held separately so that the first target survives.
TEST_F(VuLower, BalInDelaySlotLinksAfterFirstTarget)
{
	VU0.branchCountdown = 1;
	VU0.branchTarget = 0x100;
	VU0.VI[VuRegTpc].UL[0] = 0x20;
	RunLower(VU0, 0, Lower(LoBAL, 0, 5, 0, 4));
	EXPECT_EQ(VU0.VI[5].UL[0], (0x100u + 8) >> 3);
	EXPECT_EQ(VU0.delayBranchPending, 1u);
	EXPECT_EQ(VU0.delayBranchTarget, 0x20u + 32);
	EXPECT_EQ(VU0.branchTarget, 0x100u);
}

// Targets are relative to a TPC that has already moved past the branch. VU0 wraps 0x1000 to 0 in
// its 4 KB, and VU1 wraps 0x3FF8 + 8 to 0 in its 16 KB.
TEST_F(VuLower, BranchTargetWrapsInMicroMemory)
{
	VU0.VI[VuRegTpc].UL[0] = 0x1000;  // after the last pair of VU0's 4 KB
	RunLower(VU0, 0, Lower(LoB, 0, 0, 0, 0));
	EXPECT_EQ(VU0.branchTarget, 0u);
	VU1.VI[VuRegTpc].UL[0] = 0x3FF8;
	RunLower(VU1, 1, Lower(LoB, 0, 0, 0, 1));
	EXPECT_EQ(VU1.branchTarget, 0u);
}
} // namespace
