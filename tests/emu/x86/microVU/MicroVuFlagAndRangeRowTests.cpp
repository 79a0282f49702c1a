// Rows with known interpreter results, run on the interpreter, microVU and superVU under the
// settings as they come (the overflow clamp and the flag hack on) and with the flag hack off:
// sticky status bits kept when the next FMAC writer comes pairs later, as FSAND and FSOR in the
// next block read them; FMAC operands with exponent 255 (which the clamps would change) or 0.
#include "emu/x86/superVU/SuperVuTestSupport.h"

using namespace VuAsm;

namespace
{
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

struct Init
{
	int reg; // VF register, -1 ACC, -2 Q
	int field;
	uint32_t bits;
};

struct Expect
{
	const char* what; // "VF", "VI" or "status"
	int reg;
	int field;
	uint32_t bits;
};

struct RowCase
{
	const char* name;
	Pairs program;
	std::vector<Init> inits;
	std::vector<Expect> expects;
};

constexpr uint32_t Fsand(uint32_t it, uint32_t imm12) { return (0x16u << 25) | (it << 16) | ((imm12 & 0x800) << 10) | (imm12 & 0x7FF); }
constexpr uint32_t Fsor(uint32_t it, uint32_t imm12) { return (0x17u << 25) | (it << 16) | ((imm12 & 0x800) << 10) | (imm12 & 0x7FF); }
const std::pair<uint32_t, uint32_t> Nop = {LowerNop, UpperNop};

// The tail of the sticky rows: the block ends at a branch, and the next reads the status.
Pairs readInNextBlock(Pairs program)
{
	program.push_back({Lower(LoB, 0, 0, 0, 1), UpperNop});
	program.push_back(Nop);
	program.push_back(Nop);
	program.push_back({Fsand(1, 0xFFF), UpperNop});
	program.push_back({Fsor(2, 0), UpperNop | BitE});
	program.push_back(Nop);
	return program;
}

constexpr uint32_t SubAqX = UpperSub(0, 9, X, 1, 0); // ACC.x = VF01.x - Q
constexpr uint32_t SubYX3 = Upper(0x05, X, 3, 2, 2); // VF03.x = VF02.x - VF02.y
constexpr uint32_t SubX4 = Upper(OpSUB, X, 4, 1, 2);  // VF04.x = VF01.x - VF02.x

const RowCase rows[] = {
	// Negative, then zero two pairs later: ZS, SS and Z (0xC1) in VI16, FSAND and FSOR.
	{"sticky_sign_kept_two_pairs_later", readInNextBlock({{LowerNop, SubAqX}, Nop, {LowerNop, SubYX3}, Nop, Nop, Nop, Nop}),
		{{1, 0, 0x3F800000}, {-2, 0, 0x40000000}, {2, 0, 0x40400000}, {2, 1, 0x40400000}},
		{{"VI", 16, 0, 0xC1}, {"VI", 1, 0, 0xC1}, {"VI", 2, 0, 0xC1}, {"status", 0, 0, 0xC1}}},
	// The same with four NOPs between two SUBs.
	{"sticky_sign_kept_four_nops_between",
		readInNextBlock({{LowerNop, SubX4}, Nop, Nop, Nop, Nop, {LowerNop, SubYX3}, Nop, Nop, Nop, Nop}),
		{{1, 0, 0x3F800000}, {2, 0, 0x40400000}, {2, 1, 0x40400000}},
		{{"VI", 16, 0, 0xC1}, {"VI", 1, 0, 0xC1}, {"VI", 2, 0, 0xC1}}},
	// 2^128 x 0.5 is 2^127: the clamped operand (the largest IEEE magnitude) would give 0x7EFFFFFF.
	{"mul_exponent_255_operand", {{LowerNop, Upper(OpMUL, X, 3, 1, 2)}, {LowerNop, UpperNop | BitE}, Nop},
		{{1, 0, 0x7F800000}, {2, 0, 0x3F000000}}, {{"VF", 3, 0, 0x7F000000}}},
	// 2^128 - 2^127 under SUB.xyzw, which clamps both operands.
	{"sub_xyzw_exponent_255_operand", {{LowerNop, Upper(OpSUB, XYZW, 3, 1, 2)}, {LowerNop, UpperNop | BitE}, Nop},
		{{1, 0, 0x7F800000}, {2, 0, 0x7F000000}}, {{"VF", 3, 0, 0x7F000000}}},
	// MADDw: 0 + 0xFFFFFFFF x 0.5 keeps its sign and size (the clamp made it +0x7EFFFFFF).
	{"maddw_top_of_range", {{LowerNop, Upper(OpMADDx + 3, X, 3, 1, 2)}, {LowerNop, UpperNop | BitE}, Nop},
		{{1, 0, 0xFFFFFFFF}, {2, 3, 0x3F000000}, {-1, 0, 0}}, {{"VF", 3, 0, 0xFF7FFFFF}}},
	// MSUBq: 0 - 0.5 x Q with Q of exponent 255.
	{"msubq_top_of_range", {{LowerNop, Upper(0x25, X, 3, 1, 0)}, {LowerNop, UpperNop | BitE}, Nop},
		{{1, 0, 0x3F000000}, {-2, 0, 0x7FC00000}, {-1, 0, 0}}, {{"VF", 3, 0, 0xFF400000}}},
	// MULq of a negative exponent-255 pattern by +0 is -0 (the clamped operand gave +0).
	{"mulq_exponent_255_times_zero", {{LowerNop, Upper(0x1C, X, 3, 1, 0)}, {LowerNop, UpperNop | BitE}, Nop},
		{{1, 0, 0xFFFFFFFF}, {-2, 0, 0}}, {{"VF", 3, 0, 0x80000000}}},
	// An exponent-0 operand is a zero of its sign: -0 x 1.0 and -0 + -0 stay -0.
	{"mulq_denormal_operand", {{LowerNop, Upper(0x1C, X, 3, 1, 0)}, {LowerNop, UpperNop | BitE}, Nop},
		{{1, 0, 0x80000001}, {-2, 0, 0x3F800000}}, {{"VF", 3, 0, 0x80000000}}},
	{"add_denormal_operands", {{LowerNop, Upper(OpADD, X, 3, 1, 2)}, {LowerNop, UpperNop | BitE}, Nop},
		{{1, 0, 0x80000001}, {2, 0, 0x807FFFFF}}, {{"VF", 3, 0, 0x80000000}}},
};

void PrintTo(const RowCase& row, std::ostream* os)
{
	*os << row.name;
}

const RowCase* currentRow;

void rowSetup()
{
	for (VuRegisterFile* vu : {&VU0, &VU1})
		for (const Init& i : currentRow->inits)
			(i.reg == -2 ? vu->VI[VuRegQ].UL[0] : i.reg == -1 ? vu->ACC.UL[i.field] : vu->VF[i.reg].UL[i.field]) = i.bits;
}

class VuFlagAndRangeRow : public SuperVuTest, public ::testing::WithParamInterface<RowCase>
{
};

TEST_P(VuFlagAndRangeRow, EveryProviderGivesTheInterpretersResult)
{
	const RowCase& row = GetParam();
	currentRow = &row;
	const CpuSettings savedCpu = g_emuConfig.Cpu;
	g_emuConfig.Cpu = CpuSettings();
	for (bool hack : {true, false})
		for (int unit : {0, 1})
		{
			const VuFlagHackScope flagHack(hack);
			for (VuCpuProvider* cpu : {&Interp(unit), &Micro(unit), &Super(unit)})
			{
				SCOPED_TRACE(std::string(cpu->ShortName()) + (hack ? " flag hack" : "") + " VU" + std::to_string(unit));
				const VuSnapshot s = RunOn(*cpu, unit, row.program, rowSetup, 100000, 1);
				for (const Expect& e : row.expects)
				{
					const std::string what = e.what;
					const uint32_t got = what == "VF" ? s.VF[e.reg].UL[e.field] : what == "VI" ? s.VI[e.reg] : s.statusflag;
					EXPECT_EQ(got, e.bits) << what << e.reg << " field " << e.field;
				}
			}
		}
	g_emuConfig.Cpu = savedCpu;
}

INSTANTIATE_TEST_SUITE_P(Table, VuFlagAndRangeRow, ::testing::ValuesIn(rows),
	[](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });
} // namespace
