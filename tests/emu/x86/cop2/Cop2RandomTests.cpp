// Random COP2 programs under the EE interpreter with the VU0 interpreter and under the EE
// recompiler with microVU0 (the EE random differential's case runner: registers, EE data, VU0's
// registers, flags and data compared): the macro operations on a few VF and VI registers, the
// transfers with and without the interlock bit right behind them (flag reads, TPC and VPU-STAT
// too), LQC2/SQC2, BC2F/BC2T/BC2FL/BC2TL, VCALLMS/VCALLMSR, and micro programs long enough to
// run on beside the EE (the runner's VU0 loop entered past its count, with VI2 set by CTC2), with
// EE loops that let event tests advance VU0 while the macro operations and transfers act on it;
// the micro program's count and M bits rewritten through VU0's micro memory.
// QUARN_COP2_PROGRAMS and QUARN_COP2_SEED set a longer run.
#include "EeRandomPrograms.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/EnvNumber.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t Cop2 = 0x12u << 26, Macro = Cop2 | (1u << 25);
// Free for the program: t0-t3 move values, t4 counts, t5 counts the EE's loops. s6 points into
// the runner's data area.
constexpr uint32_t CountReg = t4, LoopReg = t5, DataReg = s6;
// CTC2 targets: VI1-VI15 but VI2 (set only to start a long micro program), status, MAC, clip, R, I,
// Q (not the registers that start or reset a unit).
const uint32_t ctc2Targets[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22};
// The second macro table's entries (sub-opcode * 4 + bits 0-1) of the upper forms and of the
// lower forms.
const uint32_t upper2[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
	0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21,
	0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2C, 0x2D, 0x2E, 0x2F};
const uint32_t lower2[] = {0x30, 0x31, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41,
	0x42, 0x43};

class Cop2Generator
{
public:
	explicit Cop2Generator(uint32_t seed) : m_rng(seed) {}

	std::vector<uint32_t> Next()
	{
		std::vector<uint32_t> code;
		m_dense = Pick(2) == 0;
		if (Pick(2) == 0)
			StartLongProgram(code);
		const uint32_t length = 10 + Pick(50);
		while (code.size() < length)
			Emit(code);
		code.push_back((0x10u << 26) | (t6 << 16) | (9u << 11)); // mfc0 t6, Count
		return code;
	}

private:
	uint32_t Pick(uint32_t n) { return uint32_t(m_rng() % n); }
	uint32_t Vf() { return m_dense ? Pick(7) : Pick(32); }
	// VI2 counts the micro program's loop: the macro operations leave it alone.
	static uint32_t NotCounter(uint32_t vi) { return vi == 2 ? 5 : vi; }
	uint32_t Vi() { return NotCounter(m_dense ? Pick(5) : Pick(16)); }
	uint32_t Gpr() { return t0 + Pick(4); }
	uint32_t Interlock() { return Pick(2); }

	// VI2 = count, then the micro program from its second pair: a loop of count turns of about
	// eight VU0 cycles, most of them past VCALLMS's first 8192.
	void StartLongProgram(std::vector<uint32_t>& code)
	{
		const uint32_t count = Pick(4) ? 800 + Pick(3000) : 1 + Pick(200);
		code.push_back(immediate(0x09, zero, CountReg, count)); // addiu
		code.push_back(Cop2 | (6u << 21) | (CountReg << 16) | (2u << 11) | Interlock());
		code.push_back(Macro | (1u << 6) | 0x38); // vcallms 8
	}

	uint32_t UpperMacro()
	{
		const uint32_t fields = ((1 + Pick(15)) << 21) | (Vf() << 16) | (Vf() << 11) | (Vf() << 6);
		if (Pick(3))
			return Macro | fields | Pick(0x30);
		const uint32_t entry = upper2[Pick(std::size(upper2))];
		return Macro | (fields & ~0x7C0u) | ((entry >> 2) << 6) | 0x3C | (entry & 3);
	}

	uint32_t LowerMacro()
	{
		if (Pick(3) == 0)
		{
			// VIADD, VISUB, VIADDI, VIAND, VIOR: id, is, it (VIADDI: a 5-bit immediate for id).
			static const uint32_t functs[5] = {0x30, 0x31, 0x32, 0x34, 0x35};
			return Macro | (Vi() << 16) | (Vi() << 11) | (Vi() << 6) | functs[Pick(5)];
		}
		const uint32_t entry = lower2[Pick(std::size(lower2))];
		// dest (or fsf/ftf), ft or it, fs or is; the integer register fields held to VI0-VI15.
		const uint32_t it = NotCounter((Pick(2) ? Vi() : Vf()) & 15), is = NotCounter((Pick(2) ? Vi() : Vf()) & 15);
		return Macro | (Pick(16) << 21) | (it << 16) | (is << 11) | ((entry >> 2) << 6) | 0x3C | (entry & 3);
	}

	uint32_t Transfer()
	{
		switch (Pick(4))
		{
			case 0: return Cop2 | (1u << 21) | (Gpr() << 16) | (Vf() << 11) | Interlock();      // qmfc2
			case 1: return Cop2 | (2u << 21) | (Gpr() << 16) | (Pick(32) << 11) | Interlock(); // cfc2
			case 2: return Cop2 | (5u << 21) | (Gpr() << 16) | (Vf() << 11) | Interlock();      // qmtc2
			default:
				return Cop2 | (6u << 21) | (Gpr() << 16) | (ctc2Targets[Pick(std::size(ctc2Targets))] << 11) |
					Interlock(); // ctc2
		}
	}

	// An instruction that may stand in a delay slot.
	uint32_t Plain()
	{
		switch (Pick(10))
		{
			case 0:
			case 1:
			case 2: return UpperMacro();
			case 3:
			case 4: return LowerMacro();
			case 5:
			case 6: return Transfer();
			case 7:
			{
				// lqc2 / sqc2 at a quadword of the data area
				const uint32_t offset = (Pick(0x1000) * 16 - 0x8000) & 0xFFFF;
				return immediate(Pick(2) ? 0x36 : 0x3E, DataReg, Vf(), offset);
			}
			case 8: return immediate(0x09, Gpr(), Gpr(), Pick(0x10000)); // addiu
			default: return 0;                                          // nop
		}
	}

	// The runner's micro program rewritten through VU0's micro memory at 0x11000000: the count
	// of its first pair, or an M bit on the upper word of its loop's first or second pair (the
	// interlocked transfers then stop at the slice that ran it). t7 points there, t6 holds the word.
	void RewriteMicroProgram(std::vector<uint32_t>& code)
	{
		uint32_t offset, word;
		if (Pick(2))
		{
			const uint32_t count = 1 + Pick(3000);
			offset = 0;
			word = (0x08u << 25) | (((count >> 11) & 15) << 21) | (2u << 16) | (count & 0x7FF); // iaddiu vi2, vi0
		}
		else
		{
			const bool second = Pick(2) != 0;
			offset = second ? 0x14 : 0x0C;
			// mul vf4, vf1, vf1 / add vf1, vf1, vf2, with the M bit or without
			word = (second ? (15u << 21) | (1u << 16) | (1u << 11) | (4u << 6) | 0x2A
						   : (15u << 21) | (2u << 16) | (1u << 11) | (1u << 6) | 0x28) |
				(Pick(2) ? 1u << 29 : 0);
		}
		code.push_back(immediate(0x0F, zero, t7, 0x1100));         // lui
		code.push_back(immediate(0x0F, zero, t6, word >> 16));     // lui
		code.push_back(immediate(0x0D, t6, t6, word & 0xFFFF));    // ori
		code.push_back(immediate(0x2B, t7, t6, offset));           // sw
	}

	void Emit(std::vector<uint32_t>& code)
	{
		switch (Pick(15))
		{
			case 4:
				RewriteMicroProgram(code);
				return;
			case 0:
				// vcallms or vcallmsr (CMSAR0 0) at the micro program's start, which sets its count
				code.push_back(Pick(3) ? Macro | 0x38 : Macro | 0x39);
				return;
			case 1:
				StartLongProgram(code);
				return;
			case 2:
			{
				// bc2f, bc2t, bc2fl, bc2tl over one instruction
				code.push_back(Cop2 | (8u << 21) | (Pick(4) << 16) | 2);
				code.push_back(Plain());
				code.push_back(Plain());
				return;
			}
			case 3:
			{
				// An EE loop of a few turns around one instruction: the event tests advance VU0.
				code.push_back(immediate(0x09, zero, LoopReg, 1 + Pick(Pick(4) ? 8 : 300))); // addiu
				code.push_back(Plain());
				code.push_back(immediate(0x09, LoopReg, LoopReg, 0xFFFF));                 // addiu -1
				code.push_back(immediate(0x05, LoopReg, zero, 0xFFFD));                    // bne to the instruction
				code.push_back(0);
				return;
			}
			default: code.push_back(Plain()); return;
		}
	}

	std::mt19937 m_rng;
	bool m_dense = false;
};

// Reduced cases of the random programs.
struct ReducedCase
{
	const char* name;
	std::vector<uint32_t> code;
};

void PrintTo(const ReducedCase& c, std::ostream* os)
{
	*os << c.name;
}

class Cop2Case : public ::testing::TestWithParam<ReducedCase>
{
};

TEST_P(Cop2Case, LeavesTheInterpretersMachine)
{
	const ConsoleCapture quiet;
	EXPECT_EQ(EeRandomPrograms::RunCase(GetParam().code, 57).difference, "");
}

// VI2 = 30000, then the micro program's loop from its second pair: it runs on past VCALLMS.
const std::vector<uint32_t> longProgram = {immediate(0x09, zero, CountReg, 30000),
	Cop2 | (6u << 21) | (CountReg << 16) | (2u << 11), Macro | (1u << 6) | 0x38};
constexpr uint32_t ReadCount = (0x10u << 26) | (t6 << 16) | (9u << 11); // mfc0 t6, Count

std::vector<uint32_t> withLongProgram(std::vector<uint32_t> code)
{
	code.insert(code.begin(), longProgram.begin(), longProgram.end());
	return code;
}

INSTANTIATE_TEST_SUITE_P(Cases, Cop2Case,
	::testing::Values(
		// The wait's cycles are the read's elapsed cycles: no extra one for the read.
		ReducedCase{"CountReadAfterAnInterlockedQmfc2", withLongProgram({Cop2 | (1u << 21) | (t1 << 16) | (18u << 11) | 1, ReadCount})},
		ReducedCase{"CountReadAfterAnInterlockedCfc2", withLongProgram({Cop2 | (2u << 21) | (t1 << 16) | (26u << 11) | 1, ReadCount})},
		ReducedCase{"TwoCountReadsAfterAWait",
			withLongProgram({Cop2 | (5u << 21) | (t1 << 16) | (3u << 11) | 1, ReadCount, ReadCount})},
		ReducedCase{"CountReadAfterAWaitAndABranch",
			withLongProgram({Cop2 | (6u << 21) | (t1 << 16) | (5u << 11) | 1, immediate(0x04, zero, zero, 1), 0, ReadCount})}),
	[](const ::testing::TestParamInfo<ReducedCase>& info) { return std::string(info.param.name); });

TEST(Cop2Random, ProgramsLeaveTheInterpretersMachine)
{
	const uint32_t programs = testEnvNumber("QUARN_COP2_PROGRAMS", 300), seed = testEnvNumber("QUARN_COP2_SEED", 0xC0B2);
	const ConsoleCapture quiet;
	Cop2Generator generator(seed);
	uint32_t mismatches = 0;
	for (uint32_t n = 0; n < programs; n++)
	{
		const std::vector<uint32_t> code = generator.Next();
		const EeRandomPrograms::CaseResult result = EeRandomPrograms::RunCase(code, seed + n);
		if (result.difference.empty())
			continue;
		if (++mismatches <= 3)
		{
			std::string words;
			for (uint32_t w : code)
				words += " " + ::testing::PrintToString(w);
			ADD_FAILURE() << "program " << n << " (state seed " << seed + n << "):" << words << "\n" << result.difference;
		}
	}
	EXPECT_EQ(mismatches, 0u);
}
} // namespace
