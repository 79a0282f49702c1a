// microVU's lower operations against the VU interpreter: loads and stores of every address form
// (VI00 bases, 16-bit wraps, VU0 addresses that reach VU1's registers), the register moves, the
// random-number register, the flag operations, every branch with the VI delay, and the divider;
// random programs under every dest mask plus tables of edge cases.
#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuEmit.h"
#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"
#include "System/Base/Config.h"

#include <random>

using namespace VuAsm;

namespace
{
constexpr uint32_t Iaddiu(uint32_t it, uint32_t is, uint32_t imm)
{
	return Lower(LoIADDIU, (imm >> 11) & 15, it, is, int32_t(imm & 0x7ff));
}

// Lower sub-table forms: table, entry.
constexpr uint32_t Sub(uint32_t t, uint32_t entry, uint32_t dest, uint32_t ft, uint32_t fs)
{
	return LowerSub(t, entry, dest, ft, fs);
}

enum : uint32_t
{
	LoJALR = 0x25,
	LoIBLTZ = 0x2C,
	LoIBGTZ = 0x2D,
	LoIBLEZ = 0x2E,
	LoIBGEZ = 0x2F,
};

uint32_t viValue(std::mt19937& rng)
{
	static const uint32_t edges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x3FF, 0x400, 0x420, 0xFF, 0x100, 0x43F};
	if (rng() % 3 == 0)
		return edges[rng() % (sizeof(edges) / sizeof(edges[0]))];
	return rng() % 64;
}

uint32_t setupSeed;

void randomSetup()
{
	std::mt19937 rng(setupSeed);
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				vu->VF[r].UL[f] = rng() % 4 ? rng() : uint32_t(int32_t(rng() % 64) - 32);
		for (int i = 1; i < 16; ++i)
			vu->VI[i].UL[0] = viValue(rng);
		vu->VI[VuRegR].UL[0] = (rng() & 0x7FFFFF) | 0x3F800000;
		vu->VI[VuRegP].UL[0] = rng();
		const uint32_t bytes = vu == &VU0 ? 4096 : 16384;
		for (uint32_t q = 0; q < bytes; q += 4)
		{
			const uint32_t value = rng();
			std::memcpy(vu->dataMem + q, &value, 4);
		}
	}
}

std::vector<std::pair<uint32_t, uint32_t>> randomProgram(std::mt19937& rng)
{
	auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
	const uint32_t length = 8 + pick(40);
	std::vector<std::pair<uint32_t, uint32_t>> program;
	for (uint32_t i = 0; i < length; ++i)
	{
		const uint32_t dest = pick(16);
		const uint32_t fa = pick(4) ? 1 + pick(31) : 0, fb = pick(4) ? 1 + pick(31) : 0;
		uint32_t a = pick(16), b = pick(16);
		if (pick(3) == 0)
			b = a;
		// A few FMAC uppers, often on the register the lower reads or writes.
		uint32_t upper = UpperNop;
		if (pick(4) == 0)
			upper = Upper(OpADD + pick(3), 1 + pick(15), pick(2) ? fa : 1 + pick(31), pick(32), pick(32));
		uint32_t lower;
		const uint32_t lastWritten = program.empty() ? 0 : (program.back().first >> 16) & 0xF;
		switch (pick(29))
		{
			case 27:
			{
				// An EFU operation: tables 0x1C (4 forms), 0x1D, 0x1E and 0x1F (3 each).
				const uint32_t entry = 0x1C + pick(4);
				lower = Sub(pick(entry == 0x1C ? 4 : 3), entry, entry <= 0x1D ? dest : pick(4), 0, fa);
				break;
			}
			case 28: lower = Sub(0, 0x1B, 0, 0, a); break; // XGKICK
			case 0: lower = Lower(LoLQ, dest, fa, a, int32_t(pick(0x800))); break;
			case 1: lower = Lower(LoSQ, dest, b, fa, int32_t(pick(0x800))); break;
			case 2: lower = Sub(0, 0x0D, dest, fa, a); break; // LQI
			case 3: lower = Sub(1, 0x0D, dest, a, fa); break; // SQI
			case 4: lower = Sub(2, 0x0D, dest, fa, a); break; // LQD
			case 5: lower = Sub(3, 0x0D, dest, a, fa); break; // SQD
			case 6: lower = Lower(LoILW, dest, a, b, int32_t(pick(0x800))); break;
			case 7: lower = Lower(LoISW, dest, a, b, int32_t(pick(0x800))); break;
			case 8: lower = Sub(2, 0x0F, dest, a, b); break; // ILWR
			case 9: lower = Sub(3, 0x0F, dest, a, b); break; // ISWR
			case 10: lower = Sub(1, 0x0C, dest, fa, fb); break; // MR32
			case 11: lower = Sub(1, 0x0F, dest, fa, a); break; // MFIR
			case 12: lower = Sub(0, 0x0F, pick(4), a, fa); break; // MTIR, fsf in bits 21-22
			case 13: lower = Sub(0, 0x19, dest, fa, 0); break; // MFP
			case 14: lower = Sub(pick(4), 0x10, pick(2) ? dest : pick(4), fa, fb); break; // RNEXT RGET RINIT RXOR
			case 15: lower = Iaddiu(a, b, pick(0x8000)); break;
			case 16: lower = Sub(pick(3), 0x0E, FieldSel(pick(4), pick(4)), fa, fb); break; // DIV, SQRT, RSQRT
			case 17: lower = Sub(3, 0x0E, 0, 0, 0); upper = Upper(OpADDq, 1 + pick(15), 1 + pick(31), pick(32), 0); break; // WAITQ
			case 18:
			{
				// FSEQ, FSSET, FSAND, FSOR with imm12 (bit 11 in bit 21), beside an FMAC or CLIP upper.
				const uint32_t imm12 = pick(3) ? pick(0x1000) : 0;
				lower = Lower(0x14 + pick(4), imm12 >> 11, a, 0, int32_t(imm12 & 0x7FF));
				upper = pick(2) ? UpperSub(3, 7, 14, fa, fb) : Upper(OpADD + pick(3), 1 + pick(15), fa, fb, pick(32));
				break;
			}
			case 19: lower = Lower(pick(2) ? 0x18 : 0x1A + pick(2), 0, a, b, 0); break; // FMEQ, FMAND, FMOR
			case 20:
			{
				// FCEQ, FCSET, FCAND, FCOR (imm24 of every kind), FCGET.
				static const uint32_t edges[] = {0, 0xFFFFFF, 0x3F, 0xFC0000};
				const uint32_t imm24 = pick(2) ? edges[pick(4)] : uint32_t(rng() & 0xFFFFFF);
				const uint32_t op = pick(5) == 0 ? 0x1C : 0x10 + pick(4);
				lower = op == 0x1C ? Lower(0x1C, 0, a, 0, 0) : (op << 25) | imm24;
				if (pick(2))
					upper = UpperSub(3, 7, 14, fa, fb); // CLIP
				break;
			}
			default:
				if (i + 5 < length)
				{
					if (pick(4) == 0)
					{
						// IADDIU VI15 = the pair after the delay slot; JR or JALR through it.
						program.push_back({Iaddiu(15, 0, i + 3), upper});
						program.push_back({Lower(pick(2) ? uint32_t(LoJALR) : uint32_t(LoJR), 0, pick(16), 15, 0), UpperNop});
						i += 1;
						lower = LowerNop;
						break;
					}
					const uint32_t ops[] = {LoIBEQ, LoIBNE, LoIBLTZ, LoIBGTZ, LoIBLEZ, LoIBGEZ, LoB, LoBAL};
					lower = Lower(ops[pick(8)], 0, pick(2) ? lastWritten : a, pick(2) ? lastWritten : b,
						int32_t(1 + pick(3)));
				}
				else
					lower = LowerNop;
				break;
		}
		program.push_back({lower, upper});
	}
	endProgram(program);
	return program;
}

// Random patterns hold exponent 255, which the clamp settings trade for the largest magnitude
// (MicroVuClampTests): unclamped here.
class MicroVuLower : public MicroVuTest
{
protected:
	VuClampScope m_unclamped{false, false, false};
	void TearDown() override { g_emuConfig.Gamefixes.XgKickHack = false; }

	// count random programs, on both units in turn or on VU1 only; every fourth run in short budget
	// slices, so blocks are entered in the middle of the program.
	void RandomDifferentials(uint32_t seed, int count, bool vu1Only)
	{
		std::mt19937 rng(seed);
		for (int n = 0; n < count; ++n)
		{
			setupSeed = uint32_t(rng());
			const auto program = randomProgram(rng);
			SCOPED_TRACE(n);
			const int unit = vu1Only ? 1 : n % 2;
			if (n % 4 == 3)
				Differential(unit, program, randomSetup, int32_t(1 + rng() % 5), 600);
			else
				Differential(unit, program, randomSetup);
			if (HasFailure())
				break;
		}
	}
};

TEST_F(MicroVuLower, RandomProgramsMatchTheInterpreter)
{
	RandomDifferentials(38, 400, false);
}

// What a block leaves out where nothing reads it: MAC values that the next FMAC operation
// overwrites, VI write backups and the backup countdown. Random FMAC runs with the MAC and status
// flag operations, OPMULA, OPMSUB and flag-operation routines just behind them, integer writes
// with conditional branches on the written register zero to two pairs later, with and without
// the flag hack, half of them in budget slices of one to five cycles (blocks left mid-pipeline,
// the backup running).
TEST_F(MicroVuLower, RandomFlagAndBackupReadsMatchTheInterpreter)
{
	std::mt19937 rng(20261229);
	auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
	const bool flagHack = g_emuConfig.Speedhacks.vuFlagHack;
	for (int n = 0; n < 300 && !HasFailure(); ++n)
	{
		std::vector<std::pair<uint32_t, uint32_t>> program;
		const uint32_t length = 6 + pick(30);
		for (uint32_t i = 0; i < length; ++i)
		{
			const uint32_t a = 1 + pick(4), b = pick(5), f = 1 + pick(6);
			uint32_t upper = UpperNop;
			switch (pick(6))
			{
				case 0: upper = UpperSub(2, 11, 14, f, 1 + pick(6)); break; // OPMULA
				case 1: upper = Upper(0x2e, 14, f, 1 + pick(6), 1 + pick(6)); break; // OPMSUB
				case 2: upper = UpperNop; break;
				default: upper = Upper(OpADD + pick(3), 1 + pick(15), f, 1 + pick(6), pick(7)); break;
			}
			uint32_t lower = LowerNop;
			switch (pick(8))
			{
				case 0: lower = Lower(0x18 + pick(4), 0, a, b, 0); break; // FMEQ, FMAND, FMOR (0x19: none)
				case 1: lower = Lower(0x14 + pick(4), 0, a, 0, int32_t(pick(0x800))); break; // FSEQ FSSET FSAND FSOR
				case 2: lower = Iaddiu(a, b, pick(8)); break;
				case 3: lower = Lower2(0x30 + pick(2), b, a, a); break; // IADD, ISUB
				case 4: lower = Lower(LoILW, 8, a, 0, int32_t(pick(64))); break;
				case 5:
					if (i + 3 < length)
					{
						lower = Lower(pick(2) ? LoIBEQ : LoIBNE, 0, a, b, int32_t(1 + pick(2)));
						break;
					}
					[[fallthrough]];
				default: break;
			}
			if ((lower >> 25) == 0x19)
				lower = LowerNop; // no such operation
			program.push_back({lower, upper});
		}
		endProgram(program);
		setupSeed = uint32_t(rng());
		g_emuConfig.Speedhacks.vuFlagHack = n % 3 != 0;
		SCOPED_TRACE(n);
		if (n % 2)
			Differential(n % 4 == 1, program, randomSetup, int32_t(1 + pick(5)), 600);
		else
			Differential(n % 4 == 0, program, randomSetup);
	}
	g_emuConfig.Speedhacks.vuFlagHack = flagHack;
}

// With the XgKickHack fix XGKICK compiles (its transfer delayed): the rest of the state stays the
// interpreter's. No GIF unit: the packets go nowhere.
TEST_F(MicroVuLower, RandomProgramsWithTheXgkickFixMatchTheInterpreter)
{
	g_emuConfig.Gamefixes.XgKickHack = true;
	RandomDifferentials(117, 100, true);
}

// A table of cases, each a short program run under the interpreter and microVU. The case in hand
// stays in currentCase for the set-up functions, which take no arguments.
template <class Case>
Case currentCase;

template <class Case>
class MicroVuCases : public MicroVuTest, public ::testing::WithParamInterface<Case>
{
protected:
	void SetUp() override
	{
		MicroVuTest::SetUp();
		currentCase<Case> = this->GetParam();
	}

	// The program on VU0 and then on VU1; check(unit) after each.
	template <class Check>
	void OnBothUnits(const std::vector<std::pair<uint32_t, uint32_t>>& program, void (*setup)(), Check check)
	{
		for (int unit = 0; unit < 2; ++unit)
		{
			SCOPED_TRACE(unit);
			Differential(unit, program, setup);
			check(unit);
		}
	}
};

// Cases from the lists of edge values, each one program on one unit with its registers set.
struct EdgeCase
{
	const char* name;
	int unit;
	uint32_t lower;
	uint32_t vi1;
	uint32_t vfBits; // every field of VF01..VF31
};

void edgeSetup()
{
	const uint32_t edgeVi1 = currentCase<EdgeCase>.vi1, edgeVf = currentCase<EdgeCase>.vfBits;
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				vu->VF[r].UL[f] = edgeVf + uint32_t(r * 4 + f);
		vu->VI[1].UL[0] = edgeVi1;
		vu->VI[2].UL[0] = 0x1234;
		vu->VI[VuRegR].UL[0] = 0x3F800010; // bit 4 set, bit 22 clear
		vu->VI[VuRegP].UL[0] = 0x40490FDB;
		for (uint32_t q = 0; q < (vu == &VU0 ? 4096u : 16384u); q += 4)
		{
			const uint32_t value = q * 0x01010101u;
			std::memcpy(vu->dataMem + q, &value, 4);
		}
	}
	for (int i = 0; i < 32; ++i)
		VU1.VI[i].UL[0] = 0xAB00 + uint32_t(i); // what a VU0 access of VU1's registers reads
}

using MicroVuLowerEdges = MicroVuCases<EdgeCase>;

TEST_P(MicroVuLowerEdges, MatchesTheInterpreter)
{
	const EdgeCase& c = GetParam();
	// The operation, a pair that reads the VI backup, and the end.
	Differential(c.unit,
		{{c.lower, UpperNop}, {Lower(LoIBEQ, 0, 1, 0, 1), UpperNop}, {Iaddiu(5, 0, 1), UpperNop},
			{Sub(0, 0x0C, 15, 9, 9), UpperNop}, {LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
		edgeSetup);
}

const EdgeCase edgeCases[] = {
	{"LqDestYOnly", 1, Lower(LoLQ, 4, 3, 1, 2), 5, 0},
	{"LqMaskZeroLoadsNothing", 1, Lower(LoLQ, 0, 3, 1, 2), 5, 0},
	{"SqMaskZeroStoresNothing", 1, Lower(LoSQ, 0, 1, 3, 2), 5, 0},
	{"LqiToVf0StepsTheBase", 1, Sub(0, 0x0D, 15, 0, 1), 3, 0},
	{"SqiWrapsTheBaseAt16Bits", 1, Sub(1, 0x0D, 15, 1, 4), 0xFFFF, 0},
	{"LqdWithVi0Base", 1, Sub(2, 0x0D, 15, 3, 0), 0, 0},
	{"SqdFromVi0Vu0", 0, Sub(3, 0x0D, 15, 0, 3), 0, 0},
	{"Vu0LqReachesVu1Vf0", 0, Lower(LoLQ, 15, 3, 1, 0), 0x400, 0},
	{"Vu0LqReachesVu1Vi0Slot", 0, Lower(LoLQ, 15, 3, 1, 0), 0x420, 0},
	{"Vu0ConstantLqOfVu1Registers", 0, Lower(LoLQ, 15, 3, 0, 0x421), 0, 0},
	{"Vu0LqWrapsAt256Quadwords", 0, Lower(LoLQ, 15, 3, 1, 0), 0x100, 0},
	{"Vu0SqIntoVu1Registers", 0, Lower(LoSQ, 5, 1, 6, 0x3F), 0x401, 0},
	{"Vu0IswIntoVu1Registers", 0, Lower(LoISW, 15, 2, 1, 0), 0x43E, 0},
	{"IlwDestZ", 1, Lower(LoILW, 2, 1, 1, 3), 7, 0},
	{"IlwDestXzLastFieldWins", 1, Lower(LoILW, 10, 3, 1, 0), 7, 0},
	{"IlwMaskZeroKeepsTheRegister", 1, Lower(LoILW, 0, 2, 1, 0), 7, 0},
	{"IswDestXw", 1, Lower(LoISW, 9, 2, 1, -1), 7, 0},
	{"IswFromVi0StoresZero", 1, Lower(LoISW, 15, 0, 1, 0), 7, 0},
	{"MfirSignExtends", 1, Sub(1, 0x0F, 15, 4, 1), 0x8000, 0},
	{"MtirLow16BitsOfZ", 1, Sub(0, 0x0F, 2, 1, 7), 0, 0x87654321},
	{"MfpIntoY", 1, Sub(0, 0x19, 4, 3, 0), 0, 0},
	{"Mr32W", 1, Sub(1, 0x0C, 1, 1, 2), 0, 0x80000000},
	{"Mr32ToItself", 1, Sub(1, 0x0C, 15, 2, 2), 0, 0x7F800000},
	{"RinitFromVf0X", 1, Sub(2, 0x10, 0, 0, 0), 0, 0},
	{"RinitFromVf0W", 1, Sub(2, 0x10, 3, 0, 0), 0, 0},
	{"RxorKeepsTheExponent", 1, Sub(3, 0x10, 1, 0, 4), 0, 0xFFFFFFFF},
	{"RnextIntoAllFields", 1, Sub(0, 0x10, 15, 6, 0), 0, 0},
	{"RnextToVf0LeavesR", 1, Sub(0, 0x10, 15, 0, 0), 0, 0},
	{"RgetY", 1, Sub(1, 0x10, 4, 6, 0), 0, 0},
	{"IbltzOfMinus32768", 1, Lower(LoIBLTZ, 0, 0, 1, 2), 0x8000, 0},
	{"IbltzOf32767", 1, Lower(LoIBLTZ, 0, 0, 1, 2), 0x7FFF, 0},
	{"IbgezOfZero", 0, Lower(LoIBGEZ, 0, 0, 1, 2), 0, 0},
	{"IbneOfAnItself", 1, Lower(LoIBNE, 0, 1, 1, 2), 3, 0},
	{"JrBeyondVu0MicroMemory", 0, Lower(LoJR, 0, 0, 1, 0), 0x7FF, 0},
	{"JalrLinksPastTheDelaySlot", 1, Lower(LoJALR, 0, 3, 1, 0), 3, 0},
	{"BalToTheNextPairLinks", 1, Lower(LoBAL, 0, 7, 0, 1), 0, 0},
};

// The divider on the edge values: zeros of both signs and exponent-0 patterns as divisors and
// radicands, exponent 255, quotients at the ends of the range, negative radicands.
struct DividerCase
{
	uint32_t op; // 0 DIV, 1 SQRT, 2 RSQRT
	uint32_t a, b;
};

using MicroVuDivider = MicroVuCases<DividerCase>;

TEST_P(MicroVuDivider, MatchesTheInterpreter)
{
	OnBothUnits({{Sub(GetParam().op, 0x0E, FieldSel(0, 1), 2, 1), UpperNop}, {Sub(3, 0x0E, 0, 0, 0), UpperNop},
					{LowerNop, Upper(OpADDq, XYZW, 3, 0, 0)}, {LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
		[] {
			for (VuRegisterFile* vu : {&VU0, &VU1})
			{
				vu->VF[1].UL[0] = currentCase<DividerCase>.a; // fs.x
				vu->VF[2].UL[1] = currentCase<DividerCase>.b; // ft.y
				vu->statusflag = 0xFC0; // sticky bits kept
			}
		},
		[](int) {});
}

const DividerCase dividerCases[] = {
	{0, 0x00000000, 0x00000000}, // 0 / 0
	{0, 0xbf800000, 0x00000000}, // -1 / +0
	{0, 0x3f800000, 0x80000000}, // 1 / -0
	{0, 0x80000000, 0x80000000}, // -0 / -0
	{0, 0x40c00000, 0x40400000}, // 6 / 3
	{0, 0x3f800000, 0x40400000}, // 1 / 3: rounded to nearest
	{0, 0x00800000, 0x4b000000}, // a quotient below the range
	{0, 0x00ffffff, 0x3f800001}, // a quotient at its lower end
	{0, 0x7f000000, 0x3e800000}, // a quotient beyond IEEE's range
	{0, 0x7f800000, 0x3f800000}, // exponent 255
	{0, 0x3f800000, 0x00400000}, // an exponent-0 divisor
	{0, 0x00400000, 0x3f800000}, // an exponent-0 dividend
	{1, 0, 0xc0800000}, // SQRT of -4
	{1, 0, 0x80000000}, // SQRT of -0
	{1, 0, 0x80400000}, // SQRT of a negative exponent-0 pattern
	{1, 0, 0x40000000}, // SQRT of 2
	{1, 0, 0x7fffffff}, // SQRT of the largest model value
	{2, 0x40000000, 0x80000000}, // RSQRT 2 / sqrt(-0)
	{2, 0x00000000, 0x00000000}, // RSQRT 0 / sqrt(0)
	{2, 0x3f800000, 0x40800000}, // RSQRT 1 / sqrt(4)
	{2, 0xbf800000, 0xc0000000}, // RSQRT -1 / sqrt(-2)
	{2, 0x00800000, 0x7f000000}, // RSQRT with a quotient below the range
	{2, 0x7f7fffff, 0x00800000}, // RSQRT with a quotient beyond IEEE's range
};

INSTANTIATE_TEST_SUITE_P(Cases, MicroVuDivider, ::testing::ValuesIn(dividerCases));

INSTANTIATE_TEST_SUITE_P(Cases, MicroVuLowerEdges, ::testing::ValuesIn(edgeCases),
	[](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });
} // namespace

namespace
{
// XGKICK under microVU: the bytes PATH1 receives are the hand-built GIF packet, the part stored
// by the program included, split where the packet wraps at the end of VU1 data memory.
struct Path1Capture
{
	static std::vector<uint8_t> bytes;
	static std::vector<uint32_t> pieces;
	static void Copy(const uint8_t* data, uint32_t size, bool)
	{
		bytes.insert(bytes.end(), data, data + size);
		pieces.push_back(size);
	}
	static uint32_t Submit(uint32_t, const uint8_t* data, uint32_t size, bool)
	{
		Copy(data, size, true);
		return size;
	}
};
std::vector<uint8_t> Path1Capture::bytes;
std::vector<uint32_t> Path1Capture::pieces;

TEST_F(MicroVuLower, XgkickHandsPath1TheGifPacketWrappingAtTheEndOfDataMemory)
{
	// PACKED, NLOOP 2, NREG 1 (A+D), EOP: a tag and two quadwords from quadword 0x3FE, the last
	// one at quadword 0 after the wrap, stored there by the program from VF02.
	const uint32_t tag[4] = {0x8002, 0x10000000, 0xE, 0};
	const uint32_t first[4] = {0x11111111, 0x22222222, 0x33333333, 0x44};
	const uint32_t second[4] = {0x55555555, 0x66666666, 0x77777777, 0x4C};
	std::vector<uint8_t> expected(48);
	std::memcpy(expected.data(), tag, 16);
	std::memcpy(expected.data() + 16, first, 16);
	std::memcpy(expected.data() + 32, second, 16);
	const std::vector<std::pair<uint32_t, uint32_t>> program = {
		{Lower(LoSQ, XYZW, 0, 2, 0), UpperNop},
		{Iaddiu(1, 0, 0x3FE), UpperNop},
		{Sub(0, 0x1B, 0, 0, 1), UpperNop}, // XGKICK VI01
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	for (VuCpuProvider* cpu : {static_cast<VuCpuProvider*>(&vu1InterpCpu), static_cast<VuCpuProvider*>(&mvu1Cpu)})
	{
		SCOPED_TRACE(cpu->ShortName());
		VuTest::SetUp();
		Program(VU1, program);
		mvu1Cpu.Clear(0, 16384);
		std::memcpy(VU1.dataMem + 0x3FE0, tag, 16);
		std::memcpy(VU1.dataMem + 0x3FF0, first, 16);
		std::memcpy(VU1.VF[2].UL, second, 16);
		Path1Capture::bytes.clear();
		Path1Capture::pieces.clear();
		vuGifPath1 = {GifUnit::MeasureVuPacket, Path1Capture::Copy, Path1Capture::Submit};
		Run(*cpu, 1, 0, 100000, 1);
		EXPECT_EQ(vuVpuStat() & 0x100, 0u);
		EXPECT_TRUE(Path1Capture::bytes == expected);
		EXPECT_EQ(Path1Capture::pieces, (std::vector<uint32_t>{32, 16}));
	}
}

// XGKICK with the XgKickHack gamefix: the packet leaves six cycles after the XGKICK (after the
// step's wait for the pipelines), at the block's end at the latest, and before a second XGKICK
// stores its address; a store into the packet meanwhile is sent with it. Everything else (VU
// registers, cycle, pipelines, data memory) is what the interpreter leaves, whose XGKICK, like
// microVU's without the fix, sends the packet at once.
struct DelayedKickCase
{
	const char* name;
	uint32_t storeAfter; // pairs after the XGKICK: SQ VF02 into the first packet's data
	uint32_t endAfter;   // pairs after the XGKICK: the E bit
	bool secondKick;     // XGKICK VI03 on the pair after the first
	bool storeSent;      // with the fix, the first packet carries the stored data
	uint32_t tBitAfter;  // pairs after the XGKICK: a T bit (no stop with FBRST clear; the pair
						 // runs through the step, which starts a block of its own), 0 for none
};

class MicroVuDelayedKick : public MicroVuCases<DelayedKickCase>
{
protected:
	void TearDown() override { g_emuConfig.Gamefixes.XgKickHack = false; }
};

TEST_P(MicroVuDelayedKick, SendsThePacketWhenTheDelayRunsOut)
{
	const DelayedKickCase& c = GetParam();
	// Two PACKED A+D packets of one data quadword each, at quadwords 0x10 and 0x20.
	const uint32_t tag[4] = {0x8001, 0x10000000, 0xE, 0};
	const uint32_t data1[4] = {0x11111111, 0x22222222, 0x33333333, 0x44};
	const uint32_t data2[4] = {0x55555555, 0x66666666, 0x77777777, 0x4C};
	const uint32_t stored[4] = {0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0x4D};
	// Busy pipelines at the XGKICK: an FMAC write and the EFU.
	std::vector<std::pair<uint32_t, uint32_t>> program = {
		{Iaddiu(1, 0, 0x10), Upper(OpADD, XYZW, 4, 2, 2)},
		{Iaddiu(3, 0, 0x20), UpperNop},
		{Sub(0, 0x1E, FieldSel(0, 0), 0, 2), UpperNop}, // ESQRT VF02x
		{Sub(0, 0x1B, 0, 0, 1), Upper(OpADD, XYZW, 5, 4, 2)}, // XGKICK VI01
	};
	for (uint32_t i = 1; i <= c.endAfter + 1; ++i)
	{
		uint32_t lower = LowerNop, upper = UpperNop;
		if (i == c.storeAfter)
			lower = Lower(LoSQ, XYZW, 0, 2, 0x11);
		if (c.secondKick && i == 1)
			lower = Sub(0, 0x1B, 0, 0, 3);
		if (i == c.endAfter)
			upper |= BitE;
		if (i == c.tBitAfter)
			upper |= BitT;
		program.push_back({lower, upper});
	}
	auto expectedBytes = [&](bool storeSent) {
		std::vector<uint8_t> bytes(32);
		std::memcpy(bytes.data(), tag, 16);
		std::memcpy(bytes.data() + 16, storeSent ? stored : data1, 16);
		if (c.secondKick)
		{
			bytes.resize(64);
			std::memcpy(bytes.data() + 32, tag, 16);
			std::memcpy(bytes.data() + 48, data2, 16);
		}
		return bytes;
	};

	struct KickRun
	{
		VuCpuProvider* cpu;
		bool fix;
		std::vector<uint8_t> expected;
	};
	const KickRun runs[] = {
		{&vu1InterpCpu, true, expectedBytes(false)},
		{&mvu1Cpu, false, expectedBytes(false)},
		{&mvu1Cpu, true, expectedBytes(c.storeSent)},
	};
	std::vector<VuSnapshot> states;
	for (const KickRun& run : runs)
	{
		SCOPED_TRACE(std::string(run.cpu->ShortName()) + (run.fix ? " with the fix" : ""));
		g_emuConfig.Gamefixes.XgKickHack = run.fix;
		VuTest::SetUp();
		Program(VU1, program);
		mvu1Cpu.Reset(); // the setting is read at compile time: compile again
		std::memcpy(VU1.dataMem + 0x100, tag, 16);
		std::memcpy(VU1.dataMem + 0x110, data1, 16);
		std::memcpy(VU1.dataMem + 0x200, tag, 16);
		std::memcpy(VU1.dataMem + 0x210, data2, 16);
		std::memcpy(VU1.VF[2].UL, stored, 16);
		Path1Capture::bytes.clear();
		Path1Capture::pieces.clear();
		vuGifPath1 = {GifUnit::MeasureVuPacket, Path1Capture::Copy, Path1Capture::Submit};
		Run(*run.cpu, 1, 0, 100000, 1);
		EXPECT_EQ(vuVpuStat() & 0x100, 0u);
		EXPECT_TRUE(Path1Capture::bytes == run.expected);
		states.push_back(takeSnapshot(1));
	}
	expectSameState(states[0], states[1]);
	expectSameState(states[0], states[2]);
}

const DelayedKickCase delayedKickCases[] = {
	{"StoreOnTheNextPairIsSent", 1, 10, false, true, 0},
	{"StoreOnTheSixthPairIsSent", 6, 10, false, true, 0},
	{"StoreOnTheSeventhPairIsNot", 7, 10, false, false, 0},
	{"BlockEndSendsThePendingPacket", 3, 2, false, true, 0},
	{"SecondKickSendsTheFirstBeforeItsAddress", 2, 10, true, false, 0},
	{"StepPairStartsTheNextBlockAfterTheTransfer", 2, 10, false, false, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, MicroVuDelayedKick, ::testing::ValuesIn(delayedKickCases),
	[](const testing::TestParamInfo<DelayedKickCase>& info) { return std::string(info.param.name); });
} // namespace

namespace
{
// The EFU through microVU against the interpreter on both units: the host forms on their edges
// (zeros of both signs, exponent-0 and exponent-255 operands, negative radicands, results that
// round to the ends of the range or beyond it) and the operations that stay routine calls. The roots
// take |x|; reciprocals of zero give the largest magnitude (ERCPR with the operand's sign, the
// roots positive); where the value is known exactly it is checked as well. Exponent 255 is a
// finite exponent of the model: 0x7F800000 is 2^128.
struct EfuCase
{
	const char* name;
	uint32_t lower;
	uint32_t x, y, z, w; // VF01
	bool known;
	uint32_t p;
};

using MicroVuEfu = MicroVuCases<EfuCase>;

TEST_P(MicroVuEfu, MatchesTheInterpreter)
{
	const EfuCase& c = GetParam();
	OnBothUnits({{c.lower, UpperNop}, {Sub(3, 0x1E, 0, 0, 0), UpperNop}, {Sub(0, 0x19, XYZW, 3, 0), UpperNop},
					{LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
		[] {
			const EfuCase& e = currentCase<EfuCase>;
			const uint32_t v[4] = {e.x, e.y, e.z, e.w};
			std::memcpy(VU0.VF[1].UL, v, 16);
			std::memcpy(VU1.VF[1].UL, v, 16);
		},
		[&](int unit) {
			if (c.known)
			{
				EXPECT_EQ((unit ? VU1 : VU0).VI[VuRegP].UL[0], c.p);
			}
		});
}

constexpr uint32_t Esadd = Sub(0, 0x1C, 14, 0, 1), Ersadd = Sub(1, 0x1C, 14, 0, 1), Eleng = Sub(2, 0x1C, 14, 0, 1),
				   Erleng = Sub(3, 0x1C, 14, 0, 1), Eatanxy = Sub(0, 0x1D, XYZW, 0, 1),
				   Eatanxz = Sub(1, 0x1D, XYZW, 0, 1), Esum = Sub(2, 0x1D, XYZW, 0, 1);
// The field forms on VF01.fsf.
constexpr uint32_t Esqrt(uint32_t fsf) { return Sub(0, 0x1E, FieldSel(fsf, 0), 0, 1); }
constexpr uint32_t Ersqrt(uint32_t fsf) { return Sub(1, 0x1E, FieldSel(fsf, 0), 0, 1); }
constexpr uint32_t Ercpr(uint32_t fsf) { return Sub(2, 0x1E, FieldSel(fsf, 0), 0, 1); }
constexpr uint32_t Esin(uint32_t fsf) { return Sub(0, 0x1F, FieldSel(fsf, 0), 0, 1); }
constexpr uint32_t Eatan(uint32_t fsf) { return Sub(1, 0x1F, FieldSel(fsf, 0), 0, 1); }
constexpr uint32_t Eexp(uint32_t fsf) { return Sub(2, 0x1F, FieldSel(fsf, 0), 0, 1); }

const EfuCase efuCases[] = {
	{"ErcprOfZero", Ercpr(0), 0, 0, 0, 0, true, 0x7FFFFFFF},
	{"ErcprOfMinusZero", Ercpr(0), 0x80000000, 0, 0, 0, true, 0xFFFFFFFF},
	{"ErcprOfAnExponent0Pattern", Ercpr(2), 0, 0, 0x80400000, 0, true, 0xFFFFFFFF},
	{"ErcprOfThree", Ercpr(1), 0, 0x40400000, 0, 0, true, 0x3EAAAAAA},
	{"ErcprOfMinusFour", Ercpr(0), 0xC0800000, 0, 0, 0, true, 0xBE800000},
	{"ErcprOfTheSmallestNormal", Ercpr(0), 0x00800000, 0, 0, 0, true, 0x7E800000},
	{"ErcprIntoExponent1", Ercpr(0), 0x7E800000, 0, 0, 0, false, 0},
	{"ErcprBelowTheRange", Ercpr(3), 0, 0, 0, 0x7F000000, false, 0},
	{"ErcprOfExponent255", Ercpr(0), 0xFF800000, 0, 0, 0, false, 0},
	{"ErsqrtOfZero", Ersqrt(0), 0, 0, 0, 0, true, 0x7FFFFFFF},
	{"ErsqrtOfMinusZero", Ersqrt(0), 0x80000000, 0, 0, 0, true, 0x7FFFFFFF},
	{"ErsqrtOfFour", Ersqrt(1), 0, 0x40800000, 0, 0, true, 0x3F000000},
	{"ErsqrtOfMinusFour", Ersqrt(0), 0xC0800000, 0, 0, 0, true, 0x3F000000},
	{"ErsqrtOfExponent255", Ersqrt(0), 0x7FFFFFFF, 0, 0, 0, false, 0},
	{"EsqrtOfMinus9", Esqrt(0), 0xC1100000, 0, 0, 0, true, 0x40400000},
	{"EsqrtOfMinusZero", Esqrt(0), 0x80000000, 0, 0, 0, true, 0},
	{"EsqrtOfAnExponent0Pattern", Esqrt(3), 0, 0, 0, 0x00000001, true, 0},
	{"EsqrtOfTwo", Esqrt(2), 0, 0, 0x40000000, 0, true, 0x3FB504F3},
	{"EsqrtOfANegativeExponent255", Esqrt(0), 0xFFFFFFFF, 0, 0, 0, true, 0x5FB504F3},
	{"EsqrtOfExponent255", Esqrt(0), 0x7F800000, 0, 0, 0, false, 0},
	{"EsaddOf122", Esadd, 0x3F800000, 0x40000000, 0x40000000, 0, true, 0x41100000},
	{"EsaddOfZeros", Esadd, 0x80000000, 0, 0x80000000, 0x7F800000, true, 0},
	{"EsaddOfExponent0Fields", Esadd, 0x00400000, 0x40400000, 0x80000001, 0, true, 0x41100000},
	{"EsaddIntoExponent255", Esadd, 0x5F800000, 0, 0, 0, true, 0x7F800000},
	{"EsaddBeyondTheRange", Esadd, 0x60000000, 0x60000000, 0, 0, true, 0x7FFFFFFF},
	{"EsaddBelowTheRange", Esadd, 0x1F800000, 0, 0, 0, true, 0},
	{"EsaddOfAnExponent255Field", Esadd, 0x3F800000, 0x7F800000, 0, 0, false, 0},
	{"ErsaddOfZero", Ersadd, 0, 0, 0, 0x3F800000, true, 0x7FFFFFFF},
	{"ErsaddOf122", Ersadd, 0x3F800000, 0x40000000, 0x40000000, 0, true, 0x3DE38E38},
	{"ElengOf122", Eleng, 0x3F800000, 0x40000000, 0x40000000, 0, true, 0x40400000},
	{"ElengOfZero", Eleng, 0, 0x80000000, 0, 0, true, 0},
	{"ElengBeyondIeeesRange", Eleng, 0x5F800000, 0x5F800000, 0, 0, false, 0},
	{"ErlengOfZero", Erleng, 0x80000000, 0, 0, 0, true, 0x7FFFFFFF},
	{"ErlengOf122", Erleng, 0x3F800000, 0x40000000, 0x40000000, 0, true, 0x3EAAAAAA},
	{"ErlengRoundsTheRootFirst", Erleng, 0x3F800000, 0x40800000, 0, 0, true, 0x3E785B42},
	{"EsumOf1234", Esum, 0x3F800000, 0x40000000, 0x40400000, 0x40800000, true, 0x41200000},
	{"EsumCancelsToZero", Esum, 0x3F800000, 0xBF800000, 0x40000000, 0xC0000000, true, 0},
	{"EsumTruncatesEachStep", Esum, 0x4B800000, 0x3F800000, 0xCB800000, 0x30000000, true, 0x30000000},
	{"EsumOfAnExponent255Field", Esum, 0x3F800000, 0, 0, 0x7F800000, true, 0x7F800000},
	{"EatanOf1", Eatan(0), 0x3F800000, 0, 0, 0, true, 0x3F490FDA},
	{"EatanOfZero", Eatan(1), 0, 0x80000000, 0, 0, true, 0x34000000},
	{"EatanOfTheLargest", Eatan(0), 0x7FFFFFFF, 0, 0, 0, false, 0},
	{"EatanOfAnExponent0Pattern", Eatan(0), 0x00400000, 0, 0, 0, true, 0x34000000},
	{"EexpOf0", Eexp(0), 0, 0, 0, 0, true, 0x3F800000},
	{"EexpOf100", Eexp(0), 0x42C80000, 0, 0, 0, false, 0},
	{"EexpOfMinus100", Eexp(0), 0xC2C80000, 0, 0, 0, false, 0},
	{"EsinOfHalfPi", Esin(0), 0x3FC90FDB, 0, 0, 0, true, 0x3F800000},
	{"EsinOfMinusLarge", Esin(2), 0, 0, 0xFF000000, 0, false, 0},
	{"EatanxyOfZeroX", Eatanxy, 0, 0x3F800000, 0, 0, true, 0x3FC90FD9},
	{"EatanxzOf11", Eatanxz, 0x3F800000, 0, 0x3F800000, 0, true, 0x3F490FDA},
};

INSTANTIATE_TEST_SUITE_P(Cases, MicroVuEfu, ::testing::ValuesIn(efuCases),
	[](const testing::TestParamInfo<EfuCase>& info) { return std::string(info.param.name); });

// Random EFU programs: every EFU operation with random fields and dest masks on moderate values
// and edge patterns, back to back (the EFU stalls) or with WAITP, MFP and FMAC reads of the moved
// results between them.
uint32_t efuSeed;

uint32_t efuValue(std::mt19937& rng)
{
	static const uint32_t edges[] = {0, 0x80000000, 0x00400000, 0x80000001, 0x7F800000, 0xFF7FFFFF, 0x7FFFFFFF,
		0x00800000, 0x3F800000, 0xBF800000, 0x5F800000, 0x1F800000, 0x7E800000};
	switch (rng() % 8)
	{
		case 0: return edges[rng() % (sizeof(edges) / sizeof(edges[0]))];
		case 1: return rng();
		default: return (rng() & 0x807FFFFF) | ((100 + rng() % 55) << 23); // exponents 100..154
	}
}

void efuSetup()
{
	std::mt19937 rng(efuSeed);
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				vu->VF[r].UL[f] = efuValue(rng);
		vu->VI[VuRegP].UL[0] = rng();
	}
}

TEST_F(MicroVuLower, RandomEfuProgramsMatchTheInterpreter)
{
	std::mt19937 rng(112);
	auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
	for (int n = 0; n < 300; ++n)
	{
		std::vector<std::pair<uint32_t, uint32_t>> program;
		const uint32_t length = 4 + pick(20);
		for (uint32_t i = 0; i < length; ++i)
		{
			const uint32_t fs = pick(8), dest = pick(16);
			const uint32_t upper = pick(3) ? UpperNop : Upper(OpADD, dest, 1 + pick(7), pick(8), pick(8));
			if (pick(5) == 0)
			{
				program.push_back({Sub(0, 0x19, dest, 1 + pick(7), 0), upper}); // MFP
				continue;
			}
			// Table 0x1C: ESADD ERSADD ELENG ERLENG; 0x1D: EATANxy EATANxz ESUM; 0x1E: ESQRT ERSQRT
			// ERCPR; 0x1F: ESIN EATAN EEXP.
			const uint32_t entry = 0x1C + pick(4);
			const uint32_t t = pick(entry == 0x1C ? 4 : 3);
			program.push_back({Sub(t, entry, entry <= 0x1D ? dest : pick(4), 0, fs), upper});
			if (pick(3))
			{
				// WAITP and the result into a register the next operations may read.
				program.push_back({Sub(3, 0x1E, 0, 0, 0), UpperNop});
				program.push_back({Sub(0, 0x19, 1 + pick(15), 1 + pick(7), 0), UpperNop});
			}
		}
		endProgram(program);
		efuSeed = uint32_t(rng());
		SCOPED_TRACE(n);
		if (n % 3 == 2)
			Differential(n % 2, program, efuSetup, int32_t(1 + pick(30)), 200);
		else
			Differential(n % 2, program, efuSetup);
		if (HasFailure())
			break;
	}
}

// DIV, SQRT and RSQRT on random operands of every exponent (and the mantissas at the ends of
// their range), each quotient or root moved out through ADDq: the host's rounding to nearest
// must be the interpreter's on every one of them, at the ends of the range too.
uint32_t dividerSeed;

void dividerSetup()
{
	std::mt19937 rng(dividerSeed);
	for (VuRegisterFile* vu : {&VU0, &VU1})
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
			{
				const uint32_t sign = rng() & 0x80000000, exponent = rng() % 256;
				const uint32_t mantissa = rng() % 4 == 0 ? ((rng() & 1) ? 0x7FFFFF : rng() % 4) : rng() & 0x7FFFFF;
				vu->VF[r].UL[f] = sign | exponent << 23 | mantissa;
			}
}

TEST_F(MicroVuLower, RandomDividerOperandsMatchTheInterpreter)
{
	std::mt19937 rng(20261228);
	for (int n = 0; n < 120; ++n)
	{
		std::vector<std::pair<uint32_t, uint32_t>> program;
		for (uint32_t i = 0; i < 10; ++i)
		{
			const uint32_t op = rng() % 3, fs = 1 + rng() % 15, ft = 1 + rng() % 15;
			program.push_back({Sub(op, 0x0E, FieldSel(rng() % 4, rng() % 4), ft, fs), UpperNop});
			program.push_back({Sub(3, 0x0E, 0, 0, 0), UpperNop}); // WAITQ
			program.push_back({LowerNop, Upper(OpADDq, XYZW, 16 + i, 0, 0)});
		}
		endProgram(program);
		dividerSeed = uint32_t(rng());
		SCOPED_TRACE(n);
		Differential(n % 2, program, dividerSetup);
		if (HasFailure())
			break;
	}
}

// XTOP and XITOP read 16 bits of VIF1's TOP and ITOP into VI[it] (VU0: VIF0's ITOP; its XTOP does
// nothing); VI00 stays zero.
struct VifReadCase
{
	int unit;
	bool itop;
	uint32_t it;
	uint32_t top, itopValue;
};

using MicroVuVifRead = MicroVuCases<VifReadCase>;

TEST_P(MicroVuVifRead, MatchesTheInterpreter)
{
	const VifReadCase& c = GetParam();
	Differential(c.unit,
		{{Sub(c.itop ? 1 : 0, 0x1A, 0, c.it, 0), UpperNop}, {Lower(LoIBEQ, 0, c.it, 0, 1), UpperNop},
			{Iaddiu(6, 0, 1), UpperNop}, {LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
		[] {
			for (uint32_t block : {EeHwAddr::Vif0Stat, EeHwAddr::Vif1Stat})
			{
				eeHwReg32(block + VifTop) = currentCase<VifReadCase>.top;
				eeHwReg32(block + VifItop) = currentCase<VifReadCase>.itopValue;
			}
			for (VuRegisterFile* vu : {&VU0, &VU1})
				for (int i = 1; i < 16; ++i)
					vu->VI[i].UL[0] = 0x5550 + uint32_t(i);
		});
	const uint32_t expected = c.it == 0 ? 0 : (c.unit == 0 && !c.itop) ? 0x5550 + c.it : (c.itop ? c.itopValue : c.top) & 0xFFFF;
	EXPECT_EQ((c.unit ? VU1 : VU0).VI[c.it].UL[0], expected);
}

const VifReadCase vifReadCases[] = {
	{1, false, 3, 0x3FF, 0x155},
	{1, true, 3, 0x3FF, 0x155},
	{1, true, 15, 0x1234, 0xABCD5678},
	{1, false, 0, 0x3FF, 0x155},
	{0, true, 2, 0x3FF, 0xFF},
	{0, false, 2, 0x3FF, 0xFF},
	{0, true, 0, 0x3FF, 0xFF},
};

INSTANTIATE_TEST_SUITE_P(Cases, MicroVuVifRead, ::testing::ValuesIn(vifReadCases));
} // namespace
