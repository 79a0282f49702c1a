// microVU's upper forms emitted alone, with their rare paths inline (as superVU and the macro
// operations take them) and deferred behind the code (as microVU's blocks do), in each of the
// emitters' forms: both leave the registers and flags the interpreter's routine leaves.
#include "HostFormsTest.h"
#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuEmit.h"

#include "emitter/x86instructions.h"

#include <cstring>
#include <optional>
#include <random>
#include <xmmintrin.h>

namespace
{
// Zeros, exponent-0 patterns, exponents 1, 254 and 255, far-apart exponents and exact values:
// every rare path and the common one.
uint32_t operand(std::mt19937& rng)
{
	const uint32_t sign = (rng() & 1) << 31;
	const uint32_t mantissa = rng() & 0x7fffff;
	switch (rng() % 8)
	{
		case 0: return sign;
		case 1: return sign | mantissa;
		case 2: return sign | (1u << 23) | mantissa;
		case 3: return sign | (254u << 23) | mantissa;
		case 4: return sign | (255u << 23) | mantissa;
		case 5: return sign | ((100 + rng() % 56) << 23) | mantissa;
		default: return sign | ((120 + rng() % 16) << 23) | (mantissa & 0x7f0000);
	}
}

// An upper word of the arithmetic families, OPMULA and OPMSUB, or MAX, MINI, ITOF, FTOI, ABS and
// CLIP; registers VF00-VF07, any dest.
uint32_t randomUpper(std::mt19937& rng)
{
	static const uint32_t ops[] = {0x00, 0x05, 0x0a, 0x0f, 0x18, 0x1b, 0x1c, 0x1e, 0x20, 0x21, 0x22, 0x23, 0x24,
		0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2c, 0x2d, 0x2e, 0x10, 0x17, 0x1d, 0x2b, 0x2f};
	// Accumulator and other sub-table words: entry (bits 6-10) and sub-table (0-3).
	static const uint32_t subs[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {6, 1}, {8, 2}, {9, 1}, {10, 0}, {10, 1},
		{10, 2}, {11, 0}, {11, 1}, {11, 2}, {4, 1}, {5, 3}, {7, 1}, {7, 3}};
	const uint32_t dest = 1 + rng() % 15, fs = rng() % 8, ft = rng() % 8;
	if (rng() % 2)
		return ops[rng() % (sizeof(ops) / sizeof(ops[0]))] | (rng() % 8) << 6 | fs << 11 | ft << 16 | dest << 21;
	const uint32_t* sub = subs[rng() % (sizeof(subs) / sizeof(subs[0]))];
	return (0x3c + sub[1]) | sub[0] << 6 | fs << 11 | ft << 16 | dest << 21;
}

class MicroVuUpperPlacement : public HostFormsTestOn<MicroVuTest>
{
protected:
	// The word as mvuEmitUpper emits it (an aligned stack for the routine's call), run under the
	// blocks' MXCSR word.
	void RunEmitted(uint32_t upper, bool deferred)
	{
		x86EmitPtr = m_page;
		x86Sub(esp, 12);
		{
			std::optional<MvuColdPaths> cold;
			if (deferred)
				cold.emplace();
			ASSERT_TRUE(mvuEmitUpper(mvuState1, upper, vuUpperOpTable[1][upper & 0x3f]));
			x86Add(esp, 12);
			x86Ret();
			if (cold)
				cold->Emit();
		}
		const unsigned int saved = _mm_getcsr();
		_mm_setcsr(0xffc0);
		reinterpret_cast<void (*)()>(m_page)();
		_mm_setcsr(saved);
	}

	// The registers an upper operation reads and writes.
	struct Registers
	{
		VuVector vf[32], vi[32], acc;
		uint32_t flags[3];
		uint32_t *mac = &flags[0], *status = &flags[1], *clip = &flags[2];
	};
	// VU1's, in the same shape.
	struct Unit
	{
		VuVector (&vf)[32] = VU1.VF;
		VuVector (&vi)[32] = VU1.VI;
		VuVector& acc = VU1.ACC;
		uint32_t *mac = &VU1.macflag, *status = &VU1.statusflag, *clip = &VU1.clipflag;
	};
	// Between VU1 and r, either way.
	template <class From, class To>
	static void copy(From& from, To& to)
	{
		std::memcpy(to.vf, from.vf, sizeof(to.vf));
		std::memcpy(to.vi, from.vi, sizeof(to.vi));
		to.acc = from.acc;
		*to.mac = *from.mac;
		*to.status = *from.status;
		*to.clip = *from.clip;
	}
};

TEST_P(MicroVuUpperPlacement, InlineAndDeferredRarePathsLeaveTheInterpretersRegisters)
{
	VuClampScope unclamped(false, false, false);
	const VuXmmForms form = GetParam();
	std::mt19937 rng(form == VuXmmForms::Sse2 ? 6101 : form == VuXmmForms::Sse41 ? 6102 : 6103);
	int emitted = 0;
	for (int n = 0; n < 1500 && !HasFailure(); ++n)
	{
		const uint32_t upper = randomUpper(rng);
		if (!mvuHasUpperEmitter(upper))
			continue;
		++emitted;
		fillFloatRegisters(uint32_t(rng()), operand);
		VU1.macflag = rng() & 0xffff;
		VU1.statusflag = rng() & 0xfff;
		VU1.clipflag = rng() & 0xffffff;
		Registers start;
		Unit unit;
		copy(unit, start);
		VU1.code = upper;
		vuUpperOpTable[1][upper & 0x3f]();
		const VuSnapshot expected = takeSnapshot(1);
		for (bool deferred : {false, true})
		{
			copy(start, unit);
			RunEmitted(upper, deferred);
			SCOPED_TRACE(testing::Message() << "word " << std::hex << upper << (deferred ? " deferred" : " inline"));
			const std::string difference = vuSnapshotDifference(expected, takeSnapshot(1));
			EXPECT_TRUE(difference.empty()) << difference;
		}
	}
	EXPECT_GT(emitted, 1000);
}

INSTANTIATE_TEST_SUITE_P(Forms, MicroVuUpperPlacement, ::testing::ValuesIn(everyVuXmmForm), vuXmmFormName);
} // namespace
