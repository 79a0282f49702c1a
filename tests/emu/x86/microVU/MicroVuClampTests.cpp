// microVU's clamps: the operand clamp, the preclamp and the postclamp under every setting of the
// overflow, extra and sign clamps, run on the host (SSE4.1 forms and SSE2 forms) against a C
// model; clamped FMAC programs against the interpreter on the operands the two agree on, and the
// case where they do not (an exponent-255 operand computes as the largest magnitude).
#include "HostFormsTest.h"
#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuEmit.h"
#include "x86/shared/VuXmmFields.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <random>
#include <xmmintrin.h>

using namespace VuAsm;

namespace
{
struct alignas(16) Quad
{
	uint32_t lane[4];
};

struct ClampMode
{
	const char* name;
	bool overflow, extra, sign;
};

const ClampMode clampModes[] = {
	{"none", false, false, false},
	{"overflow", true, false, false},
	{"extra", true, true, false},
	{"extraSign", true, true, true},
	{"sign", true, false, true},
};

// The model. MinMax: MIN against +MAX, then MAX against -MAX, as SSE orders them (a NaN pattern
// in the destination gives the source, +MAX; exponent-0 patterns read as zeros of their sign,
// since blocks run with denormals-are-zero). SignKeeping: exponent 255 becomes the largest
// magnitude of its own sign; the integer forms leave everything else as it is.
enum class Kind
{
	None,
	MinMax,
	SignKeeping,
};

uint32_t modelClamp(Kind kind, uint32_t x, bool integerForms)
{
	const uint32_t sign = x & 0x80000000u, exponent = (x >> 23) & 0xff, mantissa = x & 0x7fffff;
	switch (kind)
	{
		case Kind::None: return x;
		case Kind::MinMax:
			if (exponent == 255)
				return mantissa ? 0x7f7fffffu : sign | 0x7f7fffffu;
			return exponent == 0 ? sign : x;
		case Kind::SignKeeping:
			if (exponent == 255)
				return sign | 0x7f7fffffu;
			return exponent == 0 && !integerForms ? sign : x;
	}
	return x;
}

enum class Role
{
	Operand, // an operand the form's clamp options name
	Pre,     // every ADD, SUB and MUL operand
	Post,    // every ADD, SUB and MUL result
};

// Which clamp each role applies under a mode.
Kind kindOf(Role role, const ClampMode& m)
{
	switch (role)
	{
		case Role::Operand:
			if (m.extra)
				return Kind::None;
			return m.sign ? Kind::SignKeeping : m.overflow ? Kind::MinMax : Kind::None;
		case Role::Pre:
			if (!m.extra)
				return Kind::None;
			return m.sign ? Kind::SignKeeping : Kind::MinMax;
		case Role::Post: return m.extra && !m.sign ? Kind::MinMax : Kind::None;
	}
	return Kind::None;
}

const uint32_t clampInputs[] = {
	0x7f800000, 0xff800000, // infinities
	0x7fc00000, 0xffc00000, 0x7f800001, 0xffffffff, // NaN patterns
	0x7f7fffff, 0xff7fffff, 0x3f800000, 0xbf800000, // the largest magnitudes, 1
	0x00000000, 0x80000000, 0x00000001, 0x807fffff, // zeros and denormals
};

class MicroVuClamp : public HostFormsTest
{
protected:
	// xmm0 = value, xmm1 = neighbour, the clamp of role on xmm0 (with xmm2 as the temporary or
	// none), both stored back; run under the blocks' MXCSR word.
	void Run(Role role, int32_t mask, bool withTemp)
	{
		x86EmitPtr = m_page;
		x86SimdMovLoad(X86Simd::MOVAPS, xmm0, X86Indirect::FromPointer(&value));
		x86SimdMovLoad(X86Simd::MOVAPS, xmm1, X86Indirect::FromPointer(&neighbour));
		const X86RegXmm temp = withTemp ? xmm2 : X86RegXmm(-1);
		switch (role)
		{
			case Role::Operand: mvuClampOperand(mvuState1, xmm0, temp, mask, false); break;
			case Role::Pre: mvuPreclamp(mvuState1, xmm0, temp, mask); break;
			case Role::Post: mvuPostclamp(xmm0, mask); break;
		}
		x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(&value), xmm0);
		x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(&neighbour), xmm1);
		x86Ret();
		const unsigned int saved = _mm_getcsr();
		_mm_setcsr(0xffc0);
		reinterpret_cast<void (*)()>(m_page)();
		_mm_setcsr(saved);
	}

	Quad value, neighbour;
};

TEST_P(MicroVuClamp, EveryModeAndRoleMatchesTheModel)
{
	const bool integerForms = vuXmmForms() >= VuXmmForms::Sse41;
	const Quad sentinel = {{0x11111111, 0x7f800000, 0xffc00000, 0x80000001}};
	for (const ClampMode& mode : clampModes)
	{
		VuClampScope settings(mode.overflow, mode.extra, mode.sign);
		for (Role role : {Role::Operand, Role::Pre, Role::Post})
			for (int32_t mask : {15, 8})
				for (bool withTemp : {true, false})
					for (uint32_t in : clampInputs)
					{
						SCOPED_TRACE(testing::Message() << mode.name << " role " << int(role) << " mask " << mask
														<< " temp " << withTemp << std::hex << " input " << in);
						// Lanes 1-3 hold other special patterns: a single-field clamp leaves them.
						value = {{in, 0xff800000, 0x7fc00000, in}};
						neighbour = sentinel;
						const Quad before = value;
						Run(role, mask, withTemp);
						const Kind kind = kindOf(role, mode);
						// The integer forms serve only the sign-keeping clamp.
						const bool integer = integerForms && kind == Kind::SignKeeping;
						for (int lane = 0; lane < 4; ++lane)
						{
							const bool clamped = mask == 15 || lane == 0;
							const uint32_t expected =
								clamped ? modelClamp(kind, before.lane[lane], integer) : before.lane[lane];
							EXPECT_EQ(value.lane[lane], expected) << "lane " << lane;
							EXPECT_EQ(neighbour.lane[lane], sentinel.lane[lane]) << "borrowed register, lane " << lane;
						}
						if (HasFailure())
							return;
					}
	}
}

INSTANTIATE_TEST_SUITE_P(Forms, MicroVuClamp, ::testing::ValuesIn(sseVuXmmForms), vuXmmFormName);

// Operands the clamps leave alone: exact values, far-apart exponents, exponents 0 and 1 (products
// underflow). Never exponent 255, nor results that reach it: an overflow leaves the model's
// largest magnitude, an exponent-255 pattern that a later clamped operand would meet.
uint32_t agreeingOperand(std::mt19937& rng)
{
	const uint32_t sign = (rng() & 1) << 31;
	const uint32_t mantissa = rng() & 0x7fffff;
	switch (rng() % 6)
	{
		case 0: return sign;
		case 1: return sign | mantissa;
		case 2: return sign | (1u << 23) | mantissa;
		case 3: return sign | ((100 + rng() % 56) << 23) | mantissa;
		default:
		{
			const float f = float(int(rng() % 2001) - 1000) / 16.0f;
			uint32_t u;
			std::memcpy(&u, &f, 4);
			return u;
		}
	}
}

uint32_t clampSeed;

void agreeingSetup()
{
	fillFloatRegisters(clampSeed, agreeingOperand);
}

// The clamped forms: SUB, MUL, MULA and MADD with their broadcasts, I and Q, and the others.
uint32_t clampedArithmetic(std::mt19937& rng)
{
	static const uint32_t mainOps[] = {0x00, 0x04, 0x08, 0x0b, 0x0c, 0x18, 0x1b, 0x1c, 0x1e, 0x21, 0x23, 0x24, 0x26, 0x28,
		0x29, 0x2a, 0x2c, 0x2d, 0x2e};
	static const uint32_t accForms[][2] = {{0, 2}, {3, 2}, {0, 6}, {3, 6}, {0, 7}, {2, 7}, {1, 10}, {2, 10}, {2, 11}};
	const uint32_t dest = rng() % 2 ? 15 : rng() % 16;
	const uint32_t fs = rng() % 32, ft = rng() % 32;
	if (rng() % 3 == 0)
	{
		const auto& f = accForms[rng() % (sizeof(accForms) / sizeof(accForms[0]))];
		return UpperSub(f[0], f[1], dest, fs, ft);
	}
	return Upper(mainOps[rng() % (sizeof(mainOps) / sizeof(mainOps[0]))], dest, 1 + rng() % 31, fs, ft);
}

class MicroVuClampRun : public MicroVuTest
{
};

TEST_F(MicroVuClampRun, ClampedProgramsMatchTheInterpreterWhereTheyAgree)
{
	std::mt19937 rng(3301);
	for (const ClampMode& mode : clampModes)
	{
		VuClampScope settings(mode.overflow, mode.extra, mode.sign);
		mvu0Cpu.Reset();
		mvu1Cpu.Reset();
		for (int n = 0; n < 60; ++n)
		{
			clampSeed = uint32_t(rng());
			std::vector<std::pair<uint32_t, uint32_t>> program;
			const uint32_t length = 4 + rng() % 16;
			for (uint32_t i = 0; i < length; ++i)
				program.push_back({LowerNop, clampedArithmetic(rng)});
			endProgram(program);
			SCOPED_TRACE(testing::Message() << mode.name << " program " << n);
			Differential(n % 4 == 0 ? 0 : 1, program, agreeingSetup);
			if (HasFailure())
				return;
		}
	}
}

// An infinity pattern is 2^128 to the model, so MUL by 0.5 gives 2^127 unclamped and under the
// overflow clamp alone (the default: such operands run the interpreter's routine); the trade the
// extra and sign clamps make is the largest magnitude, halved. ADD clamps no operand.
TEST_F(MicroVuClampRun, ExponentTwoFiftyFiveOperandComputesAsTheModelButUnderTheExtraAndSignClamps)
{
	struct Case
	{
		uint32_t op;
		uint32_t unclamped, clamped;
	};
	const Case cases[] = {
		{OpMUL, 0x7f000000, 0x7effffff},
		{OpADD, 0x7f800000, 0x7f800000},
	};
	for (const Case& c : cases)
		for (const ClampMode& mode : clampModes)
		{
			SCOPED_TRACE(testing::Message() << mode.name << " op " << c.op);
			VuClampScope settings(mode.overflow, mode.extra, mode.sign);
			VuTest::SetUp();
			Program(VU1, {{LowerNop, Upper(c.op, XYZW, 3, 1, 2)}, {LowerNop, UpperNop}, {LowerNop, UpperNop},
							 {LowerNop, UpperNop}, {LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}});
			mvu1Cpu.Reset(); // the settings hold for code compiled after them

			for (int f = 0; f < 4; ++f)
			{
				VU1.VF[1].UL[f] = 0x7f800000;
				VU1.VF[2].UL[f] = c.op == OpMUL ? 0x3f000000 : 0;
			}
			Run(mvu1Cpu, 1, 0, 1000, 1);
			EXPECT_EQ(VU1.VF[3].UL[0], mode.extra || mode.sign ? c.clamped : c.unclamped);
		}
}
} // namespace
