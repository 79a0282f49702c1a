// Random loops on the VU interpreter and on microVU, dumps compared: blocks that go on at a branch
// target or the pair after a delay slot through their links, taken and not taken, with branches
// on VI registers just written (in the pair before, in the delay slot or not at all), FMAC
// operations whose stalled reads retire entries just inserted, and flag reads at every distance
// from the operations that set them; whole runs and runs in budget slices.
#include "MicroVuTestSupport.h"

#include "VuRandomPrograms.h"

#include <initializer_list>
#include <random>
#include <string>

namespace
{
constexpr uint32_t Xyzw = 15;

uint32_t lowerWord(uint32_t op, uint32_t dest, uint32_t t, uint32_t s, int32_t imm)
{
	return op << 25 | dest << 21 | t << 16 | s << 11 | (uint32_t(imm) & 0x7ff);
}
uint32_t special(uint32_t t, uint32_t s, uint32_t d, uint32_t function) { return lowerWord(0x40, 0, t, s, int32_t(d << 6 | function)); }
uint32_t upperWord(uint32_t op, uint32_t dest, uint32_t fd, uint32_t fs, uint32_t ft) { return op | fd << 6 | fs << 11 | ft << 16 | dest << 21; }
uint32_t accWord(uint32_t group, uint32_t sub, uint32_t dest, uint32_t fs, uint32_t ft)
{
	return (0x3c + group) | sub << 6 | fs << 11 | ft << 16 | dest << 21;
}
const uint32_t NopUpper = accWord(3, 11, 0, 0, 0);
const uint32_t NopLower = special(0, 0, 12, 0x3c);
constexpr uint32_t BitE = 1u << 30;

class LoopGenerator
{
public:
	// chains: the body's uppers mostly accumulator chains (MULA, MADDA, MSUBA into ACC, MADD and
	// MSUB out of it, OPMULA and OPMSUB), flag reads and loads between them at every distance.
	explicit LoopGenerator(uint32_t seed, bool chains = false) : m_rng(seed), m_chains(chains) {}

	VuRandomProgram Next()
	{
		VuRandomProgram p{};
		p.unit = int(Pick(2));
		p.stateSeed = m_rng();
		if (Pick(3) == 0)
		{
			p.slice = int32_t(1 + Pick(40));
			p.slices = 100000;
		}
		else
		{
			p.slice = 1000000;
			p.slices = 1;
		}
		auto& pairs = p.pairs;
		pairs.push_back({lowerWord(0x08, 0, 5, 0, int32_t(2 + Pick(30))), NopUpper}); // IADDIU VI05: the count
		for (uint32_t r = 1; r <= 4; ++r)
			pairs.push_back({lowerWord(Pick(2) ? 0x08 : 0x09, 0, r, 0, int32_t(Pick(8))), NopUpper});
		const int32_t loop = int32_t(pairs.size());
		const uint32_t body = 4 + Pick(20);
		for (uint32_t i = 0; i < body; ++i)
		{
			if (Pick(5) == 0 && i + 6 < body)
			{
				// A forward branch on VI01-04 (often the one the pair before wrote), its delay slot
				// writing one of them now and then; the target inside the body.
				const uint32_t skip = Pick(3);
				pairs.push_back({Branch(int32_t(1 + Pick(skip + 1))), Upper()});
				pairs.push_back({Pick(2) ? Integer() : Lower(), Upper()});
				for (uint32_t k = 0; k < skip; ++k)
					pairs.push_back({Lower(), Upper()});
				i += 2 + skip;
				continue;
			}
			pairs.push_back({Lower(), Upper()});
		}
		// The count, then the branch back on it, in the pair after the write or later.
		pairs.push_back({lowerWord(0x09, 0, 5, 5, 1), Upper()}); // ISUBIU VI05, VI05, 1
		if (Pick(2))
			pairs.push_back({Lower(), Upper()});
		const int32_t back = int32_t(pairs.size());
		pairs.push_back({lowerWord(Pick(4) ? 0x29 : 0x2d, 0, 0, 5, loop - (back + 1)), Upper()}); // IBNE VI05, VI00 or IBGTZ VI05
		// The delay slot: now and then it writes the count the branch read.
		pairs.push_back({Pick(6) == 0 ? lowerWord(0x08, 0, 5, 5, 0) : Lower(), Upper()});
		pairs.push_back({NopLower, NopUpper | BitE});
		pairs.push_back({NopLower, NopUpper});
		return p;
	}

private:
	uint32_t Pick(uint32_t n) { return uint32_t(m_rng() % n); }
	uint32_t Vf() { return 1 + Pick(6); }
	uint32_t Vi() { return 1 + Pick(4); }
	uint32_t Dest() { return Pick(3) ? Xyzw : 1 + Pick(15); }

	uint32_t Upper()
	{
		if (m_chains && Pick(4) != 0)
			return ChainUpper();
		switch (Pick(10))
		{
			case 0: return upperWord(0x28, Dest(), Vf(), Vf(), Vf()); // ADD
			case 1: return upperWord(0x2c, Dest(), Vf(), Vf(), Vf()); // SUB
			case 2: return upperWord(0x2a, Dest(), Vf(), Vf(), Vf()); // MUL
			case 3: return upperWord(0x08 + Pick(4), Dest(), Vf(), Vf(), Vf()); // MADDbc
			case 4: return accWord(0, Pick(2) ? 6 : 10, Dest(), Vf(), Vf()); // MULAx, MULA
			case 5: return accWord(Pick(4), 2, Dest(), Vf(), Vf()); // MADDAbc
			case 6: return accWord(3, 7, 14, Vf(), Vf()); // CLIPw.xyz
			case 7: return upperWord(0x29, Dest(), Vf(), Vf(), Vf()); // MADD
			default: return NopUpper;
		}
	}
	uint32_t ChainUpper()
	{
		switch (Pick(12))
		{
			case 0:
			case 1: return accWord(Pick(4), 6, Dest(), Vf(), Vf()); // MULAbc
			case 2:
			case 3:
			case 4: return accWord(Pick(4), 2, Dest(), Vf(), Vf()); // MADDAbc
			case 5: return accWord(Pick(4), 3, Dest(), Vf(), Vf()); // MSUBAbc
			case 6: return upperWord(0x08 + Pick(4), Dest(), Vf(), Vf(), Vf()); // MADDbc
			case 7: return upperWord(0x0c + Pick(4), Dest(), Vf(), Vf(), Vf()); // MSUBbc
			case 8: return Pick(2) ? accWord(2, 11, 14, Vf(), Vf()) : upperWord(0x2e, 14, Vf(), Vf(), Vf()); // OPMULA, OPMSUB
			case 9: return accWord(0, 10, Dest(), Vf(), Vf()); // MULA
			default: return NopUpper;
		}
	}
	uint32_t Integer()
	{
		switch (Pick(4))
		{
			case 0: return lowerWord(0x08, 0, Vi(), Vi(), int32_t(Pick(5))); // IADDIU
			case 1: return lowerWord(0x09, 0, Vi(), Vi(), int32_t(Pick(5))); // ISUBIU
			case 2: return special(Vi(), Vi(), Vi(), 0x30); // IADD
			default: return special(Vi(), Vi(), Vi(), 0x31); // ISUB
		}
	}
	uint32_t Lower()
	{
		switch (Pick(12))
		{
			case 0:
			case 1:
			case 2: return Integer();
			case 3: return lowerWord(0x1c, 0, Vi(), 0, 0); // FCGET
			case 4: return lowerWord(0x1a, 0, Vi(), Vi(), 0); // FMAND
			case 5: return lowerWord(0x16, 0, Vi(), 0, int32_t(Pick(0x800))); // FSAND
			case 6: return lowerWord(0x12, 0, 0, 0, 0) | (m_rng() & 0xFFFFFF); // FCAND
			case 7: return lowerWord(0x00, Dest(), Vf(), 0, int32_t(Pick(64))); // LQ
			case 8: return lowerWord(0x01, Dest(), 0, Vf(), int32_t(64 + Pick(64))); // SQ
			default: return NopLower;
		}
	}
	// A forward branch to offset pairs past its delay slot's pair.
	uint32_t Branch(int32_t offset)
	{
		switch (Pick(7))
		{
			case 0: return lowerWord(0x28, 0, Vi(), Vi(), offset); // IBEQ
			case 1: return lowerWord(0x29, 0, Vi(), Vi(), offset); // IBNE
			case 2: return lowerWord(0x2c, 0, 0, Vi(), offset); // IBLTZ
			case 3: return lowerWord(0x2d, 0, 0, Vi(), offset); // IBGTZ
			case 4: return lowerWord(0x2e, 0, 0, Vi(), offset); // IBLEZ
			case 5: return lowerWord(0x2f, 0, 0, Vi(), offset); // IBGEZ
			default: return lowerWord(0x20, 0, 0, 0, offset); // B
		}
	}

	std::mt19937 m_rng;
	bool m_chains;
};

void expectLoopsMatch(bool chains, std::initializer_list<uint32_t> seeds, int programs)
{
	VuCpuProvider* const interp[2] = {&vu0InterpCpu, &vu1InterpCpu};
	VuCpuProvider* const rec[2] = {&mvu0Cpu, &mvu1Cpu};
	for (uint32_t seed : seeds)
	{
		LoopGenerator generator(seed, chains);
		int mismatches = 0;
		for (int n = 0; n < programs; ++n)
		{
			const VuRandomProgram p = generator.Next();
			const VuRunDump expected = vuRunRandomProgram(*interp[p.unit], p);
			const VuRunDump actual = vuRunRandomProgram(*rec[p.unit], p);
			const std::string difference = vuRunDumpDifference(expected, actual);
			if (!difference.empty() && ++mismatches <= 2)
				ADD_FAILURE() << "seed " << seed << ", program " << n << ":\n" << difference << vuRandomProgramListing(p);
		}
		EXPECT_EQ(mismatches, 0) << "seed " << seed;
	}
}

TEST_F(MicroVuTest, RandomLoopsMatchTheInterpreter)
{
	expectLoopsMatch(false, {20261228u, 70u, 4242u}, 150);
}

// ACC kept in xmm0 along a chain, its stores and the status updates between left out or merged:
// flag reads, calls and block ends at every distance, with the flag hack and without.
TEST_F(MicroVuTest, RandomAccumulatorChainsMatchTheInterpreter)
{
	for (bool flagHack : {true, false})
	{
		SCOPED_TRACE(flagHack ? "flag hack" : "no flag hack");
		VuFlagHackScope hack(flagHack);
		expectLoopsMatch(true, {1228u, 7070u, 31337u}, 150);
	}
}

// The blocks address data memory directly: memory reserved anew (here a buffer of the test's)
// drops them, and the next run loads and stores the new memory.
TEST_F(MicroVuTest, BlocksFollowDataMemoryReservedAnew)
{
	const std::vector<std::pair<uint32_t, uint32_t>> copy = {
		{lowerWord(0x00, Xyzw, 1, 0, 0), NopUpper}, // LQ VF01, 0(VI00)
		{lowerWord(0x01, Xyzw, 0, 1, 1), NopUpper}, // SQ VF01, 1(VI00)
		{NopLower, NopUpper | BitE},
		{NopLower, NopUpper},
	};
	VuTest::SetUp();
	Program(VU1, copy);
	alignas(16) static uint8_t moved[16384];
	uint8_t* const reserved = VU1.dataMem;
	for (uint8_t* memory : {reserved, moved, reserved})
	{
		VU1.dataMem = memory;
		std::memset(memory, 0, 32);
		const uint32_t word = memory == moved ? 0x3f800000u : 0x40000000u;
		for (int f = 0; f < 4; ++f)
			std::memcpy(memory + 4 * f, &word, 4);
		Run(mvu1Cpu, 1, 0, 1000, 1);
		uint32_t stored;
		std::memcpy(&stored, memory + 16 + 12, 4);
		EXPECT_EQ(stored, word);
		EXPECT_EQ(VU1.VF[1].UL[3], word);
	}
	VU1.dataMem = reserved;
}
} // namespace
