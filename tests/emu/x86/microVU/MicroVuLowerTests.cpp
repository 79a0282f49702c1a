// microVU's lower operations against the VU interpreter: loads and stores of every address form
// (VI00 bases, 16-bit wraps, VU0 addresses that reach VU1's registers), the register moves, the
// random-number register, the flag operations, every branch with the VI delay, and the divider;
// random programs under every dest mask plus tables of edge cases.
#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuEmit.h"
#include "gif/GifUnit.h"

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
		switch (pick(27))
		{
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
						program.push_back({Lower(pick(2) ? LoJALR : LoJR, 0, pick(16), 15, 0), UpperNop});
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
	program.push_back({LowerNop, UpperNop | BitE});
	program.push_back({LowerNop, UpperNop});
	return program;
}

// Random patterns hold exponent 255, which the clamp settings trade for the largest magnitude
// (MicroVuClampTests): unclamped here.
class MicroVuLower : public MicroVuTest
{
protected:
	VuClampScope m_unclamped{false, false, false};
};

TEST_F(MicroVuLower, RandomProgramsMatchTheInterpreter)
{
	std::mt19937 rng(38);
	for (int n = 0; n < 400; ++n)
	{
		setupSeed = uint32_t(rng());
		const auto program = randomProgram(rng);
		SCOPED_TRACE(n);
		// Every fourth run in short budget slices: blocks entered in the middle of the program.
		if (n % 4 == 3)
			Differential(n % 2, program, randomSetup, int32_t(1 + rng() % 5), 600);
		else
			Differential(n % 2, program, randomSetup);
		if (HasFailure())
			break;
	}
}

// Cases from the lists of edge values, each one program on one unit with its registers set.
struct EdgeCase
{
	const char* name;
	int unit;
	uint32_t lower;
	uint32_t vi1;
	uint32_t vfBits; // every field of VF01..VF31
};

uint32_t edgeVi1;
uint32_t edgeVf;

void edgeSetup()
{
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

class MicroVuLowerEdges : public MicroVuTest, public ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P(MicroVuLowerEdges, MatchesTheInterpreter)
{
	const EdgeCase& c = GetParam();
	edgeVi1 = c.vi1;
	edgeVf = c.vfBits;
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

DividerCase dividerCase;

class MicroVuDivider : public MicroVuTest, public ::testing::WithParamInterface<DividerCase>
{
};

TEST_P(MicroVuDivider, MatchesTheInterpreter)
{
	dividerCase = GetParam();
	for (int unit = 0; unit < 2; ++unit)
	{
		SCOPED_TRACE(unit);
		Differential(unit,
			{{Sub(dividerCase.op, 0x0E, FieldSel(0, 1), 2, 1), UpperNop}, {Sub(3, 0x0E, 0, 0, 0), UpperNop},
				{LowerNop, Upper(OpADDq, XYZW, 3, 0, 0)}, {LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
			[] {
				for (VuRegisterFile* vu : {&VU0, &VU1})
				{
					vu->VF[1].UL[0] = dividerCase.a; // fs.x
					vu->VF[2].UL[1] = dividerCase.b; // ft.y
					vu->statusflag = 0xFC0; // sticky bits kept
				}
			});
	}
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
} // namespace

namespace
{
// The EFU through microVU (the interpreter's routines on the unit's registers, in the modelled
// pipeline): reciprocals and lengths of zero leave P as the interpreter does, with no IEEE
// infinity; EATAN of 1, ESIN, EEXP of 0 and ESUM on fixed operands.
struct EfuCase
{
	const char* name;
	uint32_t lower;
	uint32_t x, y, z, w; // VF01
};

EfuCase efuCase;

class MicroVuEfu : public MicroVuTest, public ::testing::WithParamInterface<EfuCase>
{
};

TEST_P(MicroVuEfu, MatchesTheInterpreter)
{
	efuCase = GetParam();
	Differential(1,
		{{efuCase.lower, UpperNop}, {Sub(3, 0x1E, 0, 0, 0), UpperNop}, {Sub(0, 0x19, XYZW, 3, 0), UpperNop},
			{LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
		[] {
			const uint32_t v[4] = {efuCase.x, efuCase.y, efuCase.z, efuCase.w};
			std::memcpy(VU1.VF[1].UL, v, 16);
		});
	EXPECT_NE(VU1.VI[VuRegP].UL[0] & 0x7F800000, 0x7F800000u) << "P holds no infinity";
}

const EfuCase efuCases[] = {
	{"ErcprOfZero", Sub(2, 0x1E, FieldSel(0, 0), 0, 1), 0, 0, 0, 0},
	{"ErcprOfMinusZero", Sub(2, 0x1E, FieldSel(0, 0), 0, 1), 0x80000000, 0, 0, 0},
	{"ErsqrtOfZero", Sub(1, 0x1E, FieldSel(0, 0), 0, 1), 0, 0, 0, 0},
	{"ErsaddOfZero", Sub(1, 0x1C, 14, 0, 1), 0, 0, 0, 0x3f800000},
	{"ErlengOfZero", Sub(3, 0x1C, 14, 0, 1), 0x80000000, 0, 0, 0},
	{"EsqrtOfMinus9", Sub(0, 0x1E, FieldSel(0, 0), 0, 1), 0xc1100000, 0, 0, 0},
	{"EatanOf1", Sub(1, 0x1F, FieldSel(0, 0), 0, 1), 0x3f800000, 0, 0, 0},
	{"EexpOf0", Sub(2, 0x1F, FieldSel(0, 0), 0, 1), 0, 0, 0, 0},
	{"EsinOfHalfPi", Sub(0, 0x1F, FieldSel(0, 0), 0, 1), 0x3fc90fdb, 0, 0, 0},
	{"EsumOf1234", Sub(2, 0x1D, XYZW, 0, 1), 0x3f800000, 0x40000000, 0x40400000, 0x40800000},
	{"ElengOf122", Sub(2, 0x1C, 14, 0, 1), 0x3f800000, 0x40000000, 0x40000000, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, MicroVuEfu, ::testing::ValuesIn(efuCases),
	[](const testing::TestParamInfo<EfuCase>& info) { return std::string(info.param.name); });
} // namespace
