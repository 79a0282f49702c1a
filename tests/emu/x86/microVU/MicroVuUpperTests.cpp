// microVU's FMAC arithmetic against the VU interpreter: every ADD, SUB, MUL, MADD and MSUB form
// (broadcast, Q, I, register, to ACC) under every dest mask, on operands of every class the
// number model knows (exact values, random patterns, exponents 0, 1, 254 and 255, zeros of both
// signs), in each of the emitters' forms the host has (SSE2, SSE4.1, AVX2).
#include "HostFormsTest.h"
#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuEmit.h"
#include "x86/shared/VuXmmFields.h"

#include <random>
#include <xmmintrin.h>

using namespace VuAsm;

namespace
{
// An operand of one of the classes, chosen by the generator.
uint32_t operand(std::mt19937& rng)
{
	const uint32_t sign = (rng() & 1) << 31;
	const uint32_t mantissa = rng() & 0x7fffff;
	switch (rng() % 10)
	{
		case 0: return sign; // zero
		case 1: return sign | mantissa; // exponent 0: a zero to the model
		case 2: return sign | (1u << 23) | mantissa; // exponent 1: products underflow
		case 3: return sign | (254u << 23) | mantissa; // sums and products overflow
		case 4: return sign | (255u << 23) | mantissa; // an ordinary exponent to the model
		case 5: return rng(); // any pattern
		case 6: return sign | ((100 + rng() % 56) << 23) | mantissa; // far apart exponents
		default:
		{
			const float f = float(int(rng() % 2001) - 1000) / 16.0f; // exact small values
			uint32_t u;
			std::memcpy(&u, &f, 4);
			return u;
		}
	}
}

uint32_t setupSeed;

void edgeSetup()
{
	fillFloatRegisters(setupSeed, operand);
}

// Every arithmetic upper form: main-table opcodes and the accumulator sub-table entries.
uint32_t randomArithmetic(std::mt19937& rng, uint32_t dest)
{
	static const uint32_t mainOps[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d,
		0x0e, 0x0f, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1e, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a,
		0x2c, 0x2d};
	static const uint32_t accForms[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2},
		{2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 6}, {1, 6}, {2, 6}, {3, 6}, {0, 7}, {2, 7}, {0, 8}, {1, 8},
		{2, 8}, {3, 8}, {0, 9}, {1, 9}, {2, 9}, {3, 9}, {0, 10}, {1, 10}, {2, 10}, {0, 11}, {1, 11}};
	const uint32_t fs = rng() % 4 == 0 ? 0 : rng() % 32, ft = rng() % 4 == 0 ? 0 : rng() % 32;
	if (rng() % 3 == 0)
	{
		const auto& f = accForms[rng() % (sizeof(accForms) / sizeof(accForms[0]))];
		return UpperSub(f[0], f[1], dest, fs, ft);
	}
	const uint32_t fd = rng() % 5 == 0 ? 0 : rng() % 32;
	return Upper(mainOps[rng() % (sizeof(mainOps) / sizeof(mainOps[0]))], dest, fd, fs, ft);
}

std::vector<std::pair<uint32_t, uint32_t>> randomFmacProgram(std::mt19937& rng)
{
	const uint32_t length = 4 + rng() % 24;
	std::vector<std::pair<uint32_t, uint32_t>> program;
	for (uint32_t i = 0; i < length; ++i)
	{
		const uint32_t dest = rng() % 16;
		uint32_t lower = LowerNop;
		switch (rng() % 8)
		{
			case 0: lower = LowerSub(0, 0x0C, dest, rng() % 32, rng() % 32); break; // MOVE
			case 1: lower = Lower(LoLQ, dest, rng() % 32, 0, int32_t(rng() % 64)); break;
			case 2: lower = Lower(LoSQ, dest, 0, rng() % 32, int32_t(rng() % 64)); break;
			default: break;
		}
		program.push_back({lower, randomArithmetic(rng, dest)});
	}
	endProgram(program);
	return program;
}

// Exponent-255 operands are ordinary values to the model, and the clamp settings trade them for
// the largest magnitude (MicroVuClampTests): the differentials of every operand class run with
// the clamps off.
class MicroVuUpper : public MicroVuTest, public ::testing::WithParamInterface<VuXmmForms>
{
protected:
	void SetUp() override
	{
		MicroVuTest::SetUp();
		if (!limitVuXmmForms(GetParam()))
			GTEST_SKIP() << "the host has not got these forms";
	}
	void TearDown() override { vuXmmFormsLimit = VuXmmForms::Avx2; }
	// One seed per form: SSE2 first.
	uint32_t seed(uint32_t sse2, uint32_t sse41, uint32_t avx2) const
	{
		return GetParam() == VuXmmForms::Sse2 ? sse2 : GetParam() == VuXmmForms::Sse41 ? sse41 : avx2;
	}

	VuClampScope m_unclamped{false, false, false};
};

TEST_P(MicroVuUpper, RandomArithmeticOnEveryOperandClassMatchesTheInterpreter)
{
	std::mt19937 rng(seed(4711, 815, 14140));
	for (int n = 0; n < 300; ++n)
	{
		setupSeed = uint32_t(rng());
		const auto program = randomFmacProgram(rng);
		SCOPED_TRACE(n);
		Differential(n % 3 == 0 ? 0 : 1, program, edgeSetup);
		if (HasFailure())
			break;
	}
}

// One upper operation, NOP pairs past its latency, the end.
std::vector<std::pair<uint32_t, uint32_t>> singleUpper(uint32_t upper)
{
	return {{LowerNop, upper}, {LowerNop, UpperNop}, {LowerNop, UpperNop}, {LowerNop, UpperNop}, {LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop}};
}

// Edge pairs of the model through single instructions: cancellation to +0, operands 25 and 24
// exponents apart, a sum that carries into exponent 255, a product below 2^-126.
TEST_P(MicroVuUpper, EdgeOperandsMatchTheInterpreter)
{
	struct Case
	{
		uint32_t op;
		uint32_t a, b;
	};
	const Case cases[] = {
		{OpADD, 0x3f800000, 0xbf800000}, // 1 - 1
		{OpADD, 0x80000000, 0x80000000}, // -0 + -0
		{OpADD, 0x3f800000, 0xb0000000}, // 1 - 2^-31: 32 apart
		{OpADD, 0x3f800000, 0xb3ffffff}, // 25 apart
		{OpADD, 0x3f800000, 0xb4ffffff}, // 24 apart
		{OpSUB, 0x3f800001, 0x33800001}, // guard bit only
		{OpADD, 0x7f7fffff, 0x7f7fffff}, // into exponent 255
		{OpADD, 0x7fffffff, 0x7fffffff}, // beyond the model's range
		{OpMUL, 0x00800000, 0x00800000}, // underflow
		{OpMUL, 0x7f800000, 0x00000000}, // exponent 255 times zero
		{OpMUL, 0x5f800000, 0x5f800000}, // overflow
		{OpMUL, 0x3fffffff, 0x3fffffff}, // truncated product
	};
	for (const Case& c : cases)
	{
		for (uint32_t dest : {15u, 8u, 5u})
		{
			SCOPED_TRACE(testing::Message() << std::hex << c.op << " " << c.a << " " << c.b << " dest " << dest);
			static Case current;
			current = c;
			Differential(1, singleUpper(Upper(c.op, dest, 3, 1, 2)), [] {
				for (int f = 0; f < 4; ++f)
				{
					VU1.VF[1].UL[f] = current.a;
					VU1.VF[2].UL[f] = current.b;
				}
			});
		}
	}
}

// The adder's cut of the smaller addend at every exponent distance from 0 to 40 and far beyond,
// a lane each, either addend the smaller, of equal and of opposite signs, random mantissas.
TEST_P(MicroVuUpper, EveryExponentDistanceOfASumMatchesTheInterpreter)
{
	std::vector<uint32_t> distances;
	for (uint32_t d = 0; d <= 40; ++d)
		distances.push_back(d);
	for (uint32_t d : {63u, 100u, 127u, 200u, 252u})
		distances.push_back(d);
	std::mt19937 rng(seed(2026, 1228, 6085));
	static uint32_t a[4], b[4];
	for (size_t first = 0; first < distances.size(); first += 4)
	{
		for (uint32_t op : {OpADD, OpSUB})
		{
			for (int lane = 0; lane < 4; ++lane)
			{
				const uint32_t d = distances[(first + lane) % distances.size()];
				const uint32_t high = d + 1 + rng() % (254 - d);
				const uint32_t big = (rng() & 0x80000000) | high << 23 | (rng() & 0x7fffff);
				const uint32_t small = (rng() & 0x80000000) | (high - d) << 23 | (rng() & 0x7fffff);
				const bool swap = (rng() & 1) != 0;
				a[lane] = swap ? small : big;
				b[lane] = swap ? big : small;
			}
			SCOPED_TRACE(testing::Message() << "distances from " << distances[first] << " op " << op);
			Differential(1, singleUpper(Upper(op, 15, 3, 1, 2)), [] {
				for (int f = 0; f < 4; ++f)
				{
					VU1.VF[1].UL[f] = a[f];
					VU1.VF[2].UL[f] = b[f];
				}
			});
			if (HasFailure())
				return;
		}
	}
}

// Results at the ends of the range the native forms finish alone (magnitudes 0x00800000 to
// 0x7F7FFFFE), just outside it (0x7F7FFFFF, zeros from zero operands, flushed products and
// cancelled sums) and lane by lane beside each other, under masks that write some of them only:
// the flags, results and routine runs follow the written fields.
TEST_P(MicroVuUpper, OrdinaryRangeEndsMatchTheInterpreter)
{
	struct Case
	{
		uint32_t op;
		uint32_t a[4], b[4], acc[4];
	};
	const uint32_t one = 0x3f800000, half = 0x3f000000;
	const Case cases[] = {
		{OpMUL, {0x00800000, 0x80800000, 0x7f7ffffe, 0xff7ffffe}, {one, one, one, one}, {}},
		{OpMUL, {0x7f7fffff, one, 0x00800000, 0xff7fffff}, {one, one, one, one}, {}},
		{OpMUL, {0x00000000, one, 0x80000000, 0x007fffff}, {one, 0, one, one}, {}},
		{OpMUL, {0x00800000, one, 0x00ffffff, 0x40000000}, {half, one, half, half}, {}},
		{OpADD, {one, 0x7f7ffffe, 0x00800000, one}, {0xbf800000, 0, 0, 0x80800000}, {}},
		{OpADD, {0x00800001, 0x7f7ffffe, 0x7f7ffffe, 0x3f800001}, {0x80800000, 0x73800000, 0xf3800000, 0xbf800000}, {}},
		{OpMADD, {0x7f000000, one, one, 0x7f000000}, {0x7f000000, one, 0xbf800000, one}, {one, one, one, 0x7f000000}},
		{OpMADD, {0x00800000, one, one, 0x00800000}, {half, 0x00800000, one, 0x80800000}, {0, one, 0xbf800000, 0x00800000}},
	};
	for (const Case& c : cases)
	{
		for (uint32_t dest : {15u, 14u, 8u, 6u, 1u})
		{
			SCOPED_TRACE(testing::Message() << std::hex << c.op << " " << c.a[0] << " " << c.a[3] << " dest " << dest);
			static Case current;
			current = c;
			Differential(1, singleUpper(Upper(c.op, dest, 3, 1, 2)), [] {
				for (int f = 0; f < 4; ++f)
				{
					VU1.VF[1].UL[f] = current.a[f];
					VU1.VF[2].UL[f] = current.b[f];
					VU1.VF[3].UL[f] = 0x12345678;
					VU1.ACC.UL[f] = current.acc[f];
				}
			});
		}
	}
}

// Sequences where an operation's register comes from the one before it without a reload (an LQ's
// or SQ's VF register, an FMAC result into an SQ or the next operation, ACC through multiply-adds),
// and where the code between keeps it (ILW, ISW) or changes that register or the host's copy of it:
// a MOVE, an LQ of some fields, MAX, an upper result that a lower operation of its pair must not
// see, a routine's result, a masked write, VF00. Each runs
// on operands of every class, so some of the operations go through the interpreter's routine.
TEST_P(MicroVuUpper, OperandsHeldFromTheOperationBeforeMatchTheInterpreter)
{
	const uint32_t mulaX = UpperSub(0, 6, XYZW, 1, 5), maddaY = UpperSub(1, 2, XYZW, 2, 5), maddaZ = UpperSub(2, 2, XYZW, 3, 5);
	const uint32_t maddW = Upper(0x0b, XYZW, 6, 4, 5);
	const uint32_t lq5 = Lower(LoLQ, XYZW, 5, 0, 3), sq6 = Lower(LoSQ, XYZW, 0, 6, 7);
	using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
	const Pairs sequences[] = {
		{{lq5, UpperNop}, {LowerNop, mulaX}, {LowerNop, maddaY}, {LowerNop, maddaZ}, {LowerNop, maddW}, {sq6, UpperNop}},
		{{lq5, mulaX}, {LowerNop, maddaY}, {sq6, maddaZ}, {LowerNop, Upper(OpMUL, XYZW, 7, 6, 6)}},
		{{LowerNop, mulaX}, {LowerNop, Upper(OpMAX, XYZW, 8, 1, 2)}, {LowerNop, maddaY}, {LowerNop, maddW}},
		{{LowerNop, Upper(OpMUL, XYZW, 5, 1, 2)}, {LowerSub(0, 0x0C, XYZW, 5, 9), UpperNop}, {LowerNop, Upper(OpADD, XYZW, 6, 5, 5)}},
		{{LowerNop, Upper(OpMUL, XYZW, 5, 1, 2)}, {Lower(LoLQ, XYZW, 5, 0, 9), Upper(OpADD, XYZW, 6, 5, 3)},
			{LowerNop, Upper(OpSUB, XYZW, 7, 3, 5)}},
		{{LowerNop, Upper(OpMUL, XYZW, 5, 1, 2)}, {LowerSub(0, 0x0C, XYZW, 8, 5), Upper(OpADD, XYZW, 5, 3, 4)},
			{LowerNop, Upper(OpMUL, XYZW, 6, 5, 8)}},
		{{LowerNop, Upper(OpMUL, 9, 5, 1, 2)}, {LowerNop, Upper(OpADD, XYZW, 6, 5, 5)}, {LowerNop, Upper(OpMADD, 6, 7, 6, 5)}},
		{{Lower(LoLQ, XYZW, 0, 0, 2), Upper(OpMUL, XYZW, 6, 0, 1)}, {LowerNop, Upper(OpMUL, XYZW, 7, 0, 6)},
			{LowerNop, UpperSub(3, 2, XYZW, 0, 7)}},
		{{LowerNop, Upper(OpMUL, XYZW, 0, 1, 2)}, {LowerNop, Upper(OpADD, XYZW, 6, 0, 1)}},
		{{LowerNop, maddW}, {Lower(LoILW, XYZW, 3, 0, 5), UpperNop}, {Lower(LoISW, XYZW, 3, 0, 6), UpperNop}, {sq6, UpperNop}},
		{{LowerNop, maddW}, {Lower(LoLQ, 8, 6, 0, 4), UpperNop}, {sq6, UpperNop}, {Lower(LoSQ, XYZW, 0, 5, 8), UpperNop}},
		{{LowerNop, mulaX}, {0x3f800000, UpperSub(0, 8, XYZW, 2, 0) | BitI}, {LowerNop, maddaY},
			{LowerNop, Upper(0x2e, XYZW, 6, 2, 3)}, {LowerNop, UpperSub(2, 11, XYZW, 6, 2)}, {LowerNop, maddW}},
	};
	std::mt19937 rng(seed(1234, 5678, 3709));
	int index = 0;
	for (const Pairs& sequence : sequences)
	{
		Pairs program = sequence;
		endProgram(program);
		for (int n = 0; n < 40; ++n)
		{
			SCOPED_TRACE(testing::Message() << "sequence " << index << " run " << n);
			setupSeed = uint32_t(rng());
			Differential(1, program, [] {
				edgeSetup();
				std::mt19937 data(setupSeed);
				uint32_t* words = reinterpret_cast<uint32_t*>(VU1.dataMem);
				for (int i = 0; i < 64; ++i)
					words[i] = operand(data);
			});
			if (HasFailure())
				return;
		}
		++index;
	}
}

// An integer operand for ITOF: small values, values around the 2^24 the exact conversion ends
// at, any pattern.
uint32_t intOperand(std::mt19937& rng)
{
	const int32_t near = int32_t(rng() % 9) - 4;
	switch (rng() % 4)
	{
		case 0: return uint32_t(int32_t(rng() % 4001) - 2000);
		case 1: return uint32_t((1 << 24) + near);
		case 2: return uint32_t(-(1 << 24) + near);
		default: return rng();
	}
}

// The upper operations outside the arithmetic families: MAX and MINI in every form, OPMULA,
// OPMSUB, ITOF and FTOI of every scale, ABS and CLIP.
uint32_t randomMisc(std::mt19937& rng, uint32_t dest)
{
	const uint32_t fs = rng() % 4 == 0 ? 0 : rng() % 32, ft = rng() % 4 == 0 ? 0 : rng() % 32;
	const uint32_t fd = rng() % 5 == 0 ? 0 : rng() % 32;
	switch (rng() % 10)
	{
		case 0: return Upper(0x10 + rng() % 8, dest, fd, fs, ft); // MAXx..w, MINIx..w
		case 1: return Upper(rng() % 2 ? 0x1d : 0x1f, dest, fd, fs, ft); // MAXi, MINIi
		case 2: return Upper(rng() % 2 ? 0x2b : 0x2f, dest, fd, fs, ft); // MAX, MINI
		case 3: return Upper(0x2e, dest, fd, fs, ft); // OPMSUB
		case 4: return UpperSub(2, 11, dest, fs, ft); // OPMULA
		case 5: return UpperSub(rng() % 4, 4, dest, fs, ft); // ITOF0, 4, 12, 15
		case 6: return UpperSub(rng() % 4, 5, dest, fs, ft); // FTOI0, 4, 12, 15
		case 7: return UpperSub(1, 7, dest, fs, ft); // ABS
		case 8: return UpperSub(3, 7, dest, fs, ft); // CLIP
		default: return randomArithmetic(rng, dest);
	}
}

void miscSetup()
{
	edgeSetup();
	std::mt19937 rng(setupSeed + 1);
	for (VuRegisterFile* vu : {&VU0, &VU1})
		for (int r = 24; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				vu->VF[r].UL[f] = intOperand(rng);
}

TEST_P(MicroVuUpper, RandomOtherUpperOperationsMatchTheInterpreter)
{
	std::mt19937 rng(seed(1138, 2263, 3421));
	for (int n = 0; n < 300; ++n)
	{
		setupSeed = uint32_t(rng());
		const uint32_t length = 4 + rng() % 24;
		std::vector<std::pair<uint32_t, uint32_t>> program;
		for (uint32_t i = 0; i < length; ++i)
		{
			const uint32_t dest = rng() % 16;
			// A lower CLIP reader now and then (FCGET VI01).
			const uint32_t lower = rng() % 6 == 0 ? Lower(0x1C, 0, 1, 0, 0) : LowerNop;
			program.push_back({lower, randomMisc(rng, dest)});
		}
		endProgram(program);
		SCOPED_TRACE(n);
		Differential(n % 3 == 0 ? 0 : 1, program, miscSetup);
		if (HasFailure())
			break;
	}
}

// Edge values of the other upper operations, one word on fixed operands each.
TEST_P(MicroVuUpper, OtherUpperEdgeValuesMatchTheInterpreter)
{
	struct Case
	{
		uint32_t upper;
		uint32_t a, b; // every field of VF01 and VF02
	};
	const Case cases[] = {
		{Upper(0x2b, XYZW, 3, 1, 2), 0x80000000, 0x00000000}, // MAX -0, +0
		{Upper(0x2f, XYZW, 3, 1, 2), 0x80000000, 0x00000000}, // MINI -0, +0
		{Upper(0x2b, XYZW, 3, 1, 2), 0x7fc00000, 0x3f800000}, // MAX of a NaN pattern and 1
		{Upper(0x2f, XYZW, 3, 1, 2), 0xff800001, 0x80000001}, // MINI of negative patterns
		{Upper(0x2b, XYZW, 3, 1, 2), 0x00000001, 0x80000001}, // MAX of denormal patterns
		{UpperSub(1, 5, XYZW, 1, 3), 0x4f000000, 0}, // FTOI4 of 2^31
		{UpperSub(1, 5, XYZW, 1, 3), 0x4b800000, 0}, // FTOI4 of 2^24
		{UpperSub(3, 5, XYZW, 1, 3), 0xcb000000, 0}, // FTOI15 of -2^23
		{UpperSub(0, 5, XYZW, 1, 3), 0x7fffffff, 0}, // FTOI0 of the largest model value
		{UpperSub(0, 5, XYZW, 1, 3), 0xff800000, 0}, // FTOI0 of exponent 255, negative
		{UpperSub(0, 5, XYZW, 1, 3), 0x807fffff, 0}, // FTOI0 of an exponent-0 pattern
		{UpperSub(0, 5, XYZW, 1, 3), 0xcf000000, 0}, // FTOI0 of -2^31
		{UpperSub(0, 4, XYZW, 1, 3), 0x01000001, 0}, // ITOF0 of 2^24 + 1
		{UpperSub(0, 4, XYZW, 1, 3), 0x80000000, 0}, // ITOF0 of -2^31
		{UpperSub(3, 4, XYZW, 1, 3), 0xff000000, 0}, // ITOF15 of -2^24
		{UpperSub(2, 4, XYZW, 1, 3), 0x00000001, 0}, // ITOF12 of 1
		{UpperSub(1, 7, XYZW, 1, 3), 0x80400000, 0}, // ABS of an exponent-0 pattern
		{UpperSub(1, 7, XYZW, 1, 3), 0xff800000, 0}, // ABS of exponent 255
		{UpperSub(3, 7, XYZW, 1, 2), 0x3f800000, 0x3f800000}, // CLIP: equal is inside
		{UpperSub(3, 7, XYZW, 1, 2), 0x00000001, 0x80000000}, // CLIP of zeros of both kinds
		{UpperSub(3, 7, XYZW, 1, 2), 0xbf800001, 0xbf800000}, // CLIP below -|w|
		{UpperSub(3, 7, XYZW, 1, 2), 0x7fffffff, 0xff800000}, // CLIP of exponent 255
		{UpperSub(2, 11, XYZW, 1, 2), 0x7f000000, 0x7f000000}, // OPMULA overflow
		{Upper(0x2e, XYZW, 3, 1, 2), 0x00800000, 0x00800000}, // OPMSUB with a flushed product
		{Upper(0x2e, XYZW, 3, 1, 2), 0x3f800000, 0x40000000}, // OPMSUB
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.upper << " " << c.a << " " << c.b);
		static Case current;
		current = c;
		Differential(1,
			{{LowerNop, Upper(OpMUL, 1, 4, 5, 5)}, {LowerNop, c.upper}, {LowerNop, UpperNop}, {LowerNop, UpperNop},
				{LowerNop, UpperNop}, {LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
			[] {
				for (int f = 0; f < 4; ++f)
				{
					VU1.VF[1].UL[f] = current.a;
					VU1.VF[2].UL[f] = current.b;
					VU1.VF[5].UL[f] = 0x00800000 + uint32_t(f); // MUL.w of these underflows: w's MAC bits
					VU1.ACC.UL[f] = 0x3f800000;
				}
				VU1.clipflag = 0x123456;
			});
	}
}

INSTANTIATE_TEST_SUITE_P(Forms, MicroVuUpper, ::testing::ValuesIn(everyVuXmmForm), vuXmmFormName);
} // namespace

namespace
{
// Blocks run the native forms under their own MXCSR word; the caller's comes back on every way
// out: the block's end, a pair through the interpreter's step, a budget slice.
TEST_F(MicroVuTest, CallersMxcsrSurvivesNativeBlocks)
{
	const unsigned saved = _mm_getcsr();
	_mm_setcsr(0x1f80);
	const std::vector<std::pair<uint32_t, uint32_t>> program = {
		{LowerNop, Upper(OpADD, XYZW, 3, 1, 2)},
		{LowerNop, Upper(OpMUL, XYZW, 4, 3, 2) | BitD},
		{LowerNop, Upper(OpMADD, XYZW, 5, 4, 1)},
		{LowerNop, UpperNop | BitE},
		{LowerNop, Upper(OpSUB, XYZW, 6, 5, 1)},
	};
	for (int32_t slice : {100000, 1, 2})
	{
		VuTest::SetUp();
		Program(VU1, program);
		mvu1Cpu.Clear(0, 16384);
		Run(mvu1Cpu, 1, 0, slice, 20);
		EXPECT_EQ(_mm_getcsr() & 0xffc0u, 0x1f80u) << "slice " << slice;
	}
	_mm_setcsr(saved);
}
} // namespace

namespace
{
// Loops of FMAC bodies run on from block to block in the pipeline state each turn leaves (the
// states of successive turns differ when the entries land in other slots); whole runs and short
// budget slices both match the interpreter.
std::vector<std::pair<uint32_t, uint32_t>> randomLoop(std::mt19937& rng)
{
	std::vector<std::pair<uint32_t, uint32_t>> program = {{Lower(LoIADDIU, 0, 1, 0, int32_t(3 + rng() % 6)), UpperNop}};
	const uint32_t body = 2 + rng() % 10;
	for (uint32_t i = 0; i < body; ++i)
	{
		const uint32_t dest = 1 + rng() % 15;
		const uint32_t lower = rng() % 3 == 0 ? Lower(LoLQ, dest, 1 + rng() % 31, 0, int32_t(rng() % 64)) : LowerNop;
		program.push_back({lower, rng() % 4 == 0 ? UpperNop : randomArithmetic(rng, dest)});
	}
	program.push_back({Lower(LoISUBIU, 0, 1, 1, 1), UpperNop});
	program.push_back({Lower(LoIBNE, 0, 1, 0, -int32_t(body) - 2), UpperNop});
	program.push_back({LowerNop, rng() % 2 ? UpperNop : randomArithmetic(rng, 15)}); // delay slot
	endProgram(program);
	return program;
}

TEST_F(MicroVuTest, RandomFmacLoopsMatchTheInterpreterWholeAndSliced)
{
	const VuClampScope unclamped(false, false, false); // every operand class, exponent 255 too
	std::mt19937 rng(2027);
	for (int n = 0; n < 120; ++n)
	{
		setupSeed = uint32_t(rng());
		const auto program = randomLoop(rng);
		SCOPED_TRACE(n);
		if (n % 2)
			Differential(n % 3 == 0 ? 0 : 1, program, edgeSetup, int32_t(1 + rng() % 9), 2000);
		else
			Differential(n % 3 == 0 ? 0 : 1, program, edgeSetup);
		if (HasFailure())
			break;
	}
}
} // namespace

namespace
{
// The flag hack defers status updates only in blocks without a status reader, and the deferred
// updates' sticky bits still reach the status flag that later pairs, blocks or the EE read: blocks
// with and without a status reader match the interpreter alike.
TEST_F(MicroVuTest, FlagHackKeepsTheInterpretersStatusFlag)
{
	const VuClampScope unclamped(false, false, false);
	const VuFlagHackScope hack(true);
	std::mt19937 rng(5150);
	uint32_t deferredWithoutReader = 0;
	for (int n = 0; n < 150; ++n)
	{
		setupSeed = uint32_t(rng());
		auto program = randomFmacProgram(rng);
		const bool reader = n % 2 != 0;
		if (reader)
			program[rng() % (program.size() - 2)].first = Lower(LoFSAND, 0, 1, 0, 0x7ff); // FSAND VI01, 0xfff
		SCOPED_TRACE(n);
		MicroVuState& mvu = n % 3 == 0 ? mvuState0 : mvuState1;
		const uint32_t before = mvu.deferredStatusUpdates;
		Differential(n % 3 == 0 ? 0 : 1, program, edgeSetup);
		if (reader)
		{
			EXPECT_EQ(mvu.deferredStatusUpdates, before);
		}
		deferredWithoutReader += mvu.deferredStatusUpdates - before;
		if (HasFailure())
			break;
	}
	EXPECT_GT(deferredWithoutReader, 100u);
}

// Which updates the flag hack defers: in a block without a status read, those before the last
// full ones (the last three pairs and the last update before them) where nothing reads the status
// flag before the next update; none with the hack off or with an FSAND in the block. The zero
// result's sticky bit reaches the status flag through the deferred update.
TEST_F(MicroVuTest, FlagHackDefersTheUpdatesOfBlocksWithoutAStatusRead)
{
	struct Case
	{
		bool hack;
		uint32_t lower; // of the third pair
		uint32_t deferred;
	};
	const Case cases[] = {
		{true, LowerNop, 3},
		{false, LowerNop, 0},
		{true, Lower(LoFSAND, 0, 2, 0, 0x7ff), 0},
		{true, LowerSub(0, 0x0E, FieldSel(0, 0), 2, 1), 2}, // DIV: the divider's start copies the status flag
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.hack) + " " + std::to_string(c.lower));
		const VuFlagHackScope hack(c.hack);
		const std::vector<std::pair<uint32_t, uint32_t>> program = {
			{LowerNop, Upper(OpSUB, XYZW, 3, 1, 1)}, // zero: Z and its sticky bit
			{LowerNop, Upper(OpADD, XYZW, 4, 1, 2)},
			{c.lower, Upper(OpMUL, XYZW, 5, 1, 2)},
			{LowerNop, Upper(OpADD, XYZW, 6, 2, 2)},
			{LowerNop, UpperNop},
			{LowerNop, UpperNop},
			{LowerNop, UpperNop},
			{LowerNop, UpperNop | BitE},
			{LowerNop, UpperNop},
		};
		const uint32_t before = mvuState1.deferredStatusUpdates;
		const auto states = Snapshots(1, program, [] {
			for (int f = 0; f < 4; ++f)
			{
				VU1.VF[1].F[f] = 1.5f + float(f);
				VU1.VF[2].F[f] = 0.25f * float(f + 1);
			}
		});
		expectSameState(states.first, states.second);
		EXPECT_NE(states.second.statusflag & 0x40u, 0u); // ZS
		EXPECT_EQ(mvuState1.deferredStatusUpdates - before, c.deferred);
	}
}
} // namespace
