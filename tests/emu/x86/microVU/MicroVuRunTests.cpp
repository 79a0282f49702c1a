// microVU runs against the VU interpreter: hand-encoded programs (E-bit end, IBNE loop, branch
// with the VI delay, budget slices), a random-program differential and the run bound.
#include "MicroVuTestSupport.h"

#include "TestSupport/ConsoleCapture.h"

#include <random>

using namespace VuAsm;

namespace
{
void setVf(VuRegisterFile& vu, int r, float x, float y, float z, float w)
{
	vu.VF[r].F[0] = x;
	vu.VF[r].F[1] = y;
	vu.VF[r].F[2] = z;
	vu.VF[r].F[3] = w;
}

void vectorSetup()
{
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		setVf(*vu, 1, 1.0f, 2.0f, 3.0f, 4.0f);
		setVf(*vu, 2, 0.5f, 0.25f, 2.0f, -1.0f);
	}
}

constexpr uint32_t Iaddiu(uint32_t it, uint32_t is, uint32_t imm)
{
	return Lower(LoIADDIU, (imm >> 11) & 15, it, is, int32_t(imm & 0x7ff));
}

const std::vector<std::pair<uint32_t, uint32_t>> eBitProgram = {
	{Iaddiu(1, 0, 4), Upper(OpADD, XYZW, 3, 1, 2)},
	{LowerNop, Upper(OpMUL, XYZW, 4, 3, 2)},
	{Lower(LoSQ, XYZW, 1, 4, 0), UpperNop},
	{LowerNop, UpperNop | BitE},
	{LowerNop, UpperNop},
	{Iaddiu(5, 0, 99), UpperNop}, // past the end: never runs
};

const std::vector<std::pair<uint32_t, uint32_t>> loopProgram = {
	{Iaddiu(1, 0, 10), UpperNop},
	{LowerNop, Upper(OpADD, XYZW, 1, 1, 2)},
	{Lower(LoISUBIU, 0, 1, 1, 1), UpperNop},
	{Lower(LoIBNE, 0, 1, 0, -3), UpperNop},
	{Iaddiu(2, 2, 1), UpperNop}, // delay slot: runs every time round
	{LowerNop, UpperNop | BitE},
	{LowerNop, UpperNop},
};

// IBEQ reads VI01 one pair after ISUBIU wrote it.
const std::vector<std::pair<uint32_t, uint32_t>> viDelayProgram = {
	{Iaddiu(1, 0, 1), UpperNop},
	{Lower(LoISUBIU, 0, 1, 1, 1), UpperNop},
	{Lower(LoIBEQ, 0, 1, 0, 2), UpperNop},
	{Iaddiu(2, 0, 7), UpperNop},
	{Iaddiu(3, 0, 9), UpperNop},
	{LowerNop, UpperNop},
	{Iaddiu(4, 0, 1), UpperNop | BitE},
	{LowerNop, UpperNop},
};

void noSetup() {}

class MicroVuRun : public MicroVuTest
{
};

TEST_F(MicroVuRun, HandEncodedProgramsMatchTheInterpreter)
{
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		Differential(unit, eBitProgram, vectorSetup);
		Differential(unit, loopProgram, vectorSetup);
		Differential(unit, viDelayProgram, noSetup);
	}
	// The programs did something: every turn of the loop (at least ten, more when the branch
	// sees VI01 before the decrement) added VF02 once.
	Differential(1, loopProgram, vectorSetup);
	EXPECT_GE(VU1.VI[2].UL[0], 10u);
	EXPECT_FLOAT_EQ(VU1.VF[1].F[0], 1.0f + 0.5f * float(VU1.VI[2].UL[0]));
	EXPECT_EQ(vuVpuStat() & 0x100, 0u);
}

TEST_F(MicroVuRun, Vu0SlicedByTheBudgetResumesWhereItStopped)
{
	// Three cycles a slice: every slice boundary falls somewhere else in the loop.
	Differential(0, loopProgram, vectorSetup, 3, 1000);
	Differential(0, loopProgram, vectorSetup, 1, 1000);
	// One slice of 7 stops in the middle of the loop with the unit still running.
	VuTest::SetUp();
	Program(VU0, loopProgram);
	vectorSetup();
	Run(mvu0Cpu, 0, 0, 7, 1);
	EXPECT_EQ(VU0.cycle, 7u);
	EXPECT_NE(vuVpuStat() & 1, 0u);
	const uint32_t tpc = VU0.VI[VuRegTpc].UL[0];
	mvu0Cpu.Execute(1000);
	EXPECT_EQ(vuVpuStat() & 1, 0u);
	EXPECT_GE(VU0.VI[2].UL[0], 10u);
	EXPECT_NE(tpc, 0u);
}

TEST_F(MicroVuRun, EndlessProgramStopsAtTheBudget)
{
	// B to itself with a NOP delay slot never ends.
	const std::vector<std::pair<uint32_t, uint32_t>> endless = {
		{Lower(LoB, 0, 0, 0, -1), UpperNop},
		{LowerNop, UpperNop},
	};
	VuTest::SetUp();
	Program(VU1, endless);
	Run(mvu1Cpu, 1, 0, 3000000, 1);
	EXPECT_EQ(VU1.cycle, 3000000u);
	EXPECT_NE(vuVpuStat() & 0x100, 0u); // still running: the caller decides what follows
	vuVpuStat() &= ~0x100u;
}

TEST_F(MicroVuRun, StartAddressBeyondMicroMemoryIsMasked)
{
	VuTest::SetUp();
	Program(VU1, eBitProgram, 8);
	vectorSetup();
	Run(mvu1Cpu, 1, 0x4008, 100000, 1);
	EXPECT_EQ(vuVpuStat() & 0x100, 0u);
	EXPECT_EQ(VU1.VI[1].UL[0], 4u);
}

// A test-side encoder of random micro programs: FMAC operations of every form, integer
// arithmetic, moves, loads and stores, the divider with WAITQ, the I bit, forward branches.
std::vector<std::pair<uint32_t, uint32_t>> randomProgram(std::mt19937& rng)
{
	auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
	const uint32_t length = 8 + pick(40);
	std::vector<std::pair<uint32_t, uint32_t>> program;
	for (uint32_t i = 0; i < length; ++i)
	{
		const uint32_t dest = 1 + pick(15);
		const uint32_t fd = 1 + pick(31), fs = pick(32), ft = pick(32);
		uint32_t upper;
		switch (pick(9))
		{
			case 0: upper = Upper(OpADD, dest, fd, fs, ft); break;
			case 1: upper = Upper(OpSUB, dest, fd, fs, ft); break;
			case 2: upper = Upper(OpMUL, dest, fd, fs, ft); break;
			case 3: upper = Upper(OpMAX, dest, fd, fs, ft); break;
			case 4: upper = Upper(OpMADD, dest, fd, fs, ft); break;
			case 5: upper = Upper(OpADDx + pick(4), dest, fd, fs, ft); break;
			case 6: upper = Upper(OpMULx + pick(4), dest, fd, fs, ft); break;
			case 7: upper = Upper(OpADDq, dest, fd, fs, ft); break;
			default: upper = UpperNop; break;
		}
		uint32_t lower;
		const uint32_t it = 1 + pick(15), is = pick(16);
		switch (pick(10))
		{
			case 0: lower = Iaddiu(it, is, pick(64)); break;
			case 1: lower = Lower(LoISUBIU, 0, it, is, int32_t(pick(8))); break;
			case 2: lower = Lower2(0x30, it, is, pick(16)); break;
			case 3: lower = LowerSub(0, 0x0C, dest, 1 + pick(31), fs); break;
			case 4: lower = LowerSub(1, 0x0C, dest, 1 + pick(31), fs); break;
			case 5: lower = Lower(LoSQ, dest, 0, fs, int32_t(pick(1024))); break;
			case 6: lower = Lower(LoLQ, dest, 1 + pick(31), 0, int32_t(pick(1024))); break;
			case 7: lower = LowerSub(0, 0x0E, FieldSel(pick(4), pick(4)), ft, fs); break;
			case 8:
				lower = LowerSub(3, 0x0E, 0, 0, 0); // WAITQ
				break;
			default:
				// A forward branch that stays inside the program.
				if (i + 4 < length)
					lower = Lower(pick(2) ? LoIBNE : LoIBEQ, 0, pick(16), pick(16), int32_t(1 + pick(2)));
				else
					lower = LowerNop;
				break;
		}
		if (pick(12) == 0)
		{
			upper = Upper(0x22, dest, fd, fs, ft) | BitI; // ADDi with the lower word as I
			lower = rng() & 0x7fffffffu;
		}
		program.push_back({lower, upper});
	}
	endProgram(program);
	return program;
}

void randomSetup()
{
	smallValueSetup(7, false);
}

TEST_F(MicroVuRun, RandomProgramsMatchTheInterpreter)
{
	std::mt19937 rng(20261227);
	for (int n = 0; n < 150; ++n)
	{
		const auto program = randomProgram(rng);
		SCOPED_TRACE(n);
		Differential(n % 4 == 0 ? 0 : 1, program, randomSetup);
		if (HasFailure())
			break;
	}
}
// Random programs of pairs that are mostly an upper NOP with a lower integer operation (VI00
// as destination and source, aliased registers, every immediate form), a move, load or store
// under every dest mask (VF00 included), an integer load or store, or a forward branch; a few
// FMAC uppers keep the pipeline busy.
std::vector<std::pair<uint32_t, uint32_t>> randomLowerProgram(std::mt19937& rng)
{
	auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
	const uint32_t length = 8 + pick(40);
	std::vector<std::pair<uint32_t, uint32_t>> program;
	for (uint32_t i = 0; i < length; ++i)
	{
		const uint32_t dest = pick(16);
		uint32_t upper = pick(4) == 0 ? Upper(OpADD + pick(3), 1 + pick(15), 1 + pick(31), pick(32), pick(32)) : UpperNop;
		uint32_t a = pick(16), b = pick(16), c = pick(16);
		if (pick(3) == 0)
			b = a; // aliasing: source and destination the same register
		uint32_t lower;
		const uint32_t lastWritten = program.empty() ? 0 : (program.back().first >> 6) & 0xF;
		switch (pick(13))
		{
			case 0: lower = Lower2(0x30, b, c, a); break; // IADD
			case 1: lower = Lower2(0x31, b, c, a); break; // ISUB
			case 2: lower = Lower2(0x34, b, c, a); break; // IAND
			case 3: lower = Lower2(0x35, b, c, a); break; // IOR
			case 4: lower = Lower2(0x32, a, b, pick(32)); break; // IADDI, imm5 in bits 6-10
			case 5: lower = Iaddiu(a, b, pick(0x8000)); break;
			case 6: lower = Lower(LoISUBIU, pick(16), a, b, int32_t(pick(0x800))); break;
			case 7: lower = LowerSub(pick(2), 0x0C, dest, pick(32), pick(32)); break; // MOVE, MR32
			case 8: lower = Lower(pick(2) ? LoSQ : LoLQ, dest, pick(32), b, int32_t(pick(0x800))); break;
			case 9: lower = Lower(pick(2) ? LoISW : LoILW, dest, a, b, int32_t(pick(0x800))); break;
			case 10: lower = LowerNop; break;
			default:
				if (i + 4 < length)
				{
					const uint32_t ops[] = {LoIBEQ, LoIBNE, LoB, LoBAL};
					// Often on the register the pair before wrote: the branch reads the VI backup.
					lower = Lower(ops[pick(4)], 0, pick(2) ? lastWritten : a, b, int32_t(1 + pick(2)));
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

// The settings as they come (the overflow clamp on) with the flag hack on: whole and sliced runs
// match.
TEST_F(MicroVuRun, RandomProgramsWithTheFlagHackMatch)
{
	const VuFlagHackScope hack(true);
	std::mt19937 rng(4004);
	for (int n = 0; n < 150; ++n)
	{
		const auto program = n % 2 ? randomProgram(rng) : randomLowerProgram(rng);
		SCOPED_TRACE(n);
		const bool sliced = n % 3 == 2;
		Differential(n % 4 == 0 ? 0 : 1, program, randomSetup, sliced ? int32_t(1 + rng() % 7) : 100000, sliced ? 400 : 1);
		if (HasFailure())
			break;
	}
}

TEST_F(MicroVuRun, RandomLowerOperationProgramsMatchTheInterpreter)
{
	std::mt19937 rng(1227);
	for (int n = 0; n < 200; ++n)
	{
		const auto program = randomLowerProgram(rng);
		SCOPED_TRACE(n);
		// Every third run in short budget slices: blocks entered in the middle of the program.
		if (n % 3 == 2)
			Differential(n % 2, program, randomSetup, int32_t(1 + rng() % 7), 400);
		else
			Differential(n % 2, program, randomSetup);
		if (HasFailure())
			break;
	}
}
} // namespace

namespace
{
// Waiting for an endless VU1 program ends at the 3,000,000-cycle bound with the program left
// running and reported, under either provider.
TEST_F(MicroVuRun, WaitingForAnEndlessVu1ProgramStopsAtTheBound)
{
	const std::vector<std::pair<uint32_t, uint32_t>> endless = {
		{Lower(LoB, 0, 0, 0, -1), UpperNop},
		{LowerNop, UpperNop},
	};
	VuCpuProvider* saved = vu1Cpu;
	for (VuCpuProvider* cpu : {static_cast<VuCpuProvider*>(&mvu1Cpu), static_cast<VuCpuProvider*>(&vu1InterpCpu)})
	{
		VuTest::SetUp();
		vu1Cpu = cpu;
		Program(VU1, endless);
		Start(1, 0);
		ConsoleCapture capture;
		EXPECT_EQ(vuRunToEnd(1), 3000000u) << cpu->ShortName();
		EXPECT_NE(vuVpuStat() & 0x100, 0u);
		EXPECT_NE(capture.Text().find("VU1 micro program did not end within 3000000 cycles"), std::string::npos);
		vuVpuStat() &= ~0x100u;
	}
	vu1Cpu = saved;
}
} // namespace

namespace
{
const std::vector<std::pair<uint32_t, uint32_t>> debugBitProgram = {
	{Iaddiu(1, 0, 1), UpperNop},
	{Iaddiu(2, 0, 2), UpperNop | BitD},
	{Iaddiu(3, 0, 3), UpperNop | BitT},
	{Iaddiu(4, 0, 4), UpperNop | BitE},
	{LowerNop, UpperNop},
};

void debugEnabled() { vuFbrst() |= (1u << 2) | (1u << 10); } // DE of VU0 and VU1
void trapEnabled() { vuFbrst() |= (1u << 3) | (1u << 11); }   // TE of VU0 and VU1

// A pair with the D or T bit stops the program when its enable bit is set, as the interpreter
// does; without the enable bits the program runs to its E bit.
TEST_F(MicroVuRun, DebugAndTrapBitsStopAsInTheInterpreter)
{
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		Differential(unit, debugBitProgram, debugEnabled);
		EXPECT_EQ((unit ? VU1 : VU0).VI[4].UL[0], 0u);
		Differential(unit, debugBitProgram, trapEnabled);
		Differential(unit, debugBitProgram, noSetup);
		EXPECT_EQ((unit ? VU1 : VU0).VI[4].UL[0], 4u);
		vuFbrst() = 0;
	}
}
} // namespace

namespace
{
// A loop of three blocks: the head ends at a forward IBEQ taken every other turn, its
// fall-through block and the branch target's block both end at the IBNE back to the head.
std::vector<std::pair<uint32_t, uint32_t>> multiBlockLoop(uint32_t fallThroughStep)
{
	return {
		{Iaddiu(1, 0, 12), UpperNop},
		{Iaddiu(7, 0, 1), UpperNop},
		{Lower2(0x31, 4, 7, 4), Upper(OpADD, XYZW, 1, 1, 2)}, // head: ISUB VI04 = VI07 - VI04
		{LowerNop, UpperNop},
		{Lower(LoIBEQ, 0, 4, 0, 2), UpperNop},
		{Iaddiu(2, 2, 1), UpperNop},
		{Iaddiu(3, 3, fallThroughStep), Upper(OpMUL, XYZW, 3, 1, 2)},
		{Lower(LoISUBIU, 0, 1, 1, 1), Upper(OpADD, XYZW, 4, 4, 1)}, // the IBEQ's target
		{LowerNop, UpperNop},
		{Lower(LoIBNE, 0, 1, 0, -8), UpperNop},
		{Iaddiu(5, 5, 1), UpperNop},
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
}
} // namespace

TEST_F(MicroVuRun, LinkedBlocksRunAMultiBlockLoop)
{
	const auto program = multiBlockLoop(3);
	Differential(1, program, vectorSetup);
	Differential(0, program, vectorSetup);
	// Every turn went through the head: both paths of the IBEQ ran.
	EXPECT_EQ(VU0.VI[5].UL[0], 12u);
	EXPECT_EQ(VU0.VI[3].UL[0], 18u);
	// Once every block is compiled and linked, a run enters through the program search once: the
	// budget it saw there is the whole slice.
	VuTest::SetUp();
	Program(VU1, program);
	vectorSetup();
	Run(mvu1Cpu, 1, 0, 100000, 1);
	EXPECT_EQ(vuVpuStat() & 0x100, 0u);
	EXPECT_EQ(mvuState1.cycleBudget, 100000);
	EXPECT_EQ(VU1.VI[3].UL[0], 18u);
	// Sliced runs stop inside linked blocks and resume there.
	Differential(1, program, vectorSetup, 5, 1000);
}

TEST_F(MicroVuRun, MicroMemoryWriteAfterLinkingRecompiles)
{
	// The changed pair sits in a block reached only through a link.
	Differential(1, multiBlockLoop(3), vectorSetup);
	Differential(1, multiBlockLoop(5), vectorSetup);
	EXPECT_EQ(VU1.VI[3].UL[0], 30u);
	// Back to the first program: its blocks and links serve again, with its own result.
	Differential(1, multiBlockLoop(3), vectorSetup);
	EXPECT_EQ(VU1.VI[3].UL[0], 18u);
}

namespace
{
// A loop closed by JR VI02 (the head at pair 3); JALR in the first turn's place of a call.
const std::vector<std::pair<uint32_t, uint32_t>> registerJumpLoop = {
	{Iaddiu(1, 0, 20), UpperNop},
	{Iaddiu(2, 0, 3), UpperNop},
	{LowerNop, UpperNop},
	{Lower(LoISUBIU, 0, 1, 1, 1), Upper(OpADD, XYZW, 3, 3, 1)}, // the head
	{Lower(LoIBEQ, 0, 1, 0, 3), UpperNop},
	{LowerNop, UpperNop},
	{Lower(LoJR, 0, 0, 2, 0), UpperNop},
	{Iaddiu(4, 4, 1), UpperNop}, // the JR's delay slot
	{LowerNop, UpperNop | BitE},
	{LowerNop, UpperNop},
};

TEST_F(MicroVuRun, RegisterJumpLoopGoesThroughTheTargetCache)
{
	Differential(0, registerJumpLoop, vectorSetup);
	Differential(1, registerJumpLoop, vectorSetup, 7, 1000); // sliced: the JR ends a slice too
	Differential(1, registerJumpLoop, vectorSetup);
	const uint32_t turns = VU1.VI[4].UL[0];
	EXPECT_GE(turns, 18u);

	// Compiled and cached: a rerun jumps through the JR's cache without one search, after a
	// Clear the first JR searches once (the quick table forgot its program) and the rest hit.
	for (bool clear : {false, true})
	{
		VuTest::SetUp();
		Program(VU1, registerJumpLoop);
		if (clear)
			mvu1Cpu.Clear(0, 16384);
		vectorSetup();
		const uint32_t searches = mvuState1.jumpSearches;
		Run(mvu1Cpu, 1, 0, 100000, 1);
		EXPECT_EQ(vuVpuStat() & 0x100, 0u);
		EXPECT_EQ(VU1.VI[4].UL[0], turns);
		EXPECT_EQ(mvuState1.jumpSearches - searches, clear ? 1u : 0u) << "clear " << clear;
	}
}
} // namespace
