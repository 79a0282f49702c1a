// Micro programs on both units: cycle counts of the pipeline model, end and stop bits, the
// hazards inside a pair and the branch rules; expected values worked out by hand.
#include <gtest/gtest.h>

#include "ee/R5900Interpreter.h"
#include "TestSupport/ConsoleCapture.h"
#include "VuTestUtil.h"

using namespace VuAsm;

namespace
{
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t One = 0x3F800000, MinusFour = 0xC0800000, Two = 0x40000000, Three = 0x40400000;

class VuMicro : public VuTest
{
protected:
	void SetUp() override
	{
		VuTest::SetUp();
		for (VuRegisterFile* vu : {&VU0, &VU1})
		{
			for (int c = 0; c < 4; ++c)
			{
				vu->VF[1].UL[c] = One;
				vu->VF[2].UL[c] = MinusFour;
				vu->VF[3].UL[c] = Two;
			}
		}
	}

	static void Start(int unit)
	{
		if (unit)
			vu1ExecMicro(0);
		else
			vu0ExecMicro(0);
	}
};

struct ProgramCase
{
	const char* name;
	int unit;
	uint32_t fbrst;
	Pairs program;
	uint32_t cycle;
	uint32_t tpc;
	uint32_t vpuStat;
	uint32_t intcStat;
	int32_t vi1;  // -1: not checked
};

class VuProgramTiming : public VuMicro, public ::testing::WithParamInterface<ProgramCase>
{
};

TEST_P(VuProgramTiming, CyclesEndAndInterrupts)
{
	const ProgramCase& c = GetParam();
	VuRegisterFile& vu = c.unit ? VU1 : VU0;
	vuFbrst() = c.fbrst;
	eeHwReg32(c.unit ? 0x10003C00 : 0x10003800) = 0x4;
	Program(vu, c.program);
	Start(c.unit);
	EXPECT_EQ(vu.cycle, c.cycle) << c.name;
	EXPECT_EQ(vu.VI[VuRegTpc].UL[0], c.tpc) << c.name;
	EXPECT_EQ(vuVpuStat(), c.vpuStat) << c.name;
	EXPECT_EQ(eeHwReg32(0x1000F000), c.intcStat) << c.name;
	EXPECT_EQ(eeHwReg32(c.unit ? 0x10003C00 : 0x10003800), 0u) << c.name << ": VIF no longer waits";
	if (c.vi1 >= 0)
	{
		EXPECT_EQ(vu.VI[1].UL[0], static_cast<uint32_t>(c.vi1)) << c.name;
	}
}

constexpr uint32_t FsandS = Lower(LoFSAND, 0, 1, 0, 2);  // VI1 = status S bit
constexpr uint32_t NopI = UpperNop | BitI;

INSTANTIATE_TEST_SUITE_P(Programs, VuProgramTiming,
	::testing::Values(
		// ADD VF5 at cycle 0; the MUL reading VF5.x stalls to cycle 4 and sees the ADD's flags.
		ProgramCase{"add-mul stall", 0, 0,
			{{LowerNop, Upper(OpADD, XYZW, 5, 1, 2)}, {FsandS, Upper(OpMUL, X, 6, 5, 3)},
				{LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
			12, 32, 0, 0, 2},
		// The MUL reads VF5.y, which the ADD did not write: no stall, flags not yet visible.
		ProgramCase{"no stall on other field", 0, 0,
			{{LowerNop, Upper(OpADD, X, 5, 1, 2)}, {FsandS, Upper(OpMUL, Y, 6, 5, 3)},
				{LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}},
			9, 32, 0, 0, 0},
		// Nothing in flight: the drain adds one cycle.
		ProgramCase{"E bit drain", 1, 0, {{0, NopI | BitE}, {0, NopI}, {0, NopI}}, 3, 16, 0, 0, -1},
		ProgramCase{"D bit stops VU0", 0, 0x4, {{0, NopI | BitD | BitE}, {0, NopI}}, 2, 8, 0x2, 1u << 6, -1},
		ProgramCase{"T bit stops VU1", 1, 0x800, {{0, NopI | BitT}, {0, NopI}, {0, NopI | BitE}}, 2, 8, 0x400,
			1u << 7, -1},
		ProgramCase{"T bit without enable", 0, 0x404, {{0, NopI | BitT}, {0, NopI | BitE}, {0, NopI}}, 4, 24, 0,
			0, -1}),
	[](const ::testing::TestParamInfo<ProgramCase>& info) { return std::to_string(info.index); });

TEST_F(VuMicro, QuotientVisibleAfterDivLatency)
{
	VU0.VI[VuRegQ].UL[0] = Three;
	Pairs p = {{LowerSub(0, 0x0E, FieldSel(0, 0), 2, 1), UpperNop}};  // DIV Q = VF1.x / VF2.x
	for (uint32_t k = 1; k <= 7; ++k)
		p.push_back({LowerNop, Upper(OpADDq, X, 2 + k, 0, 0)});  // VF(2+k).x = 0 + Q
	p.push_back({LowerNop, UpperNop | BitE});
	p.push_back({LowerNop, UpperNop});
	Program(VU0, p);
	vu0ExecMicro(0);
	for (uint32_t r = 3; r <= 8; ++r)
		EXPECT_EQ(VU0.VF[r].UL[0], Three) << "pair at cycle " << r - 2 << " still sees the old Q";
	EXPECT_EQ(VU0.VF[9].UL[0], 0xBE800000u) << "pair at cycle 7 sees -0.25";
	EXPECT_EQ(VU0.VI[VuRegQ].UL[0], 0xBE800000u);
	EXPECT_EQ(VU0.cycle, 15u);
}

TEST_F(VuMicro, UpperWinsOverLowerWritingSameRegister)
{
	Program(VU0, {{LowerSub(0, 0x0C, XYZW, 1, 3), Upper(OpADD, XYZW, 1, 2, 2) | BitE}, {LowerNop, UpperNop}});
	vu0ExecMicro(0);
	EXPECT_EQ(VU0.VF[1].UL[0], 0xC1000000u);  // -8, the MOVE of 2.0 was dropped
}

TEST_F(VuMicro, LowerStoresValueFromBeforeThePair)
{
	VU0.VF[5].UL[2] = 0x40A00000;
	Program(VU0, {{Lower(LoSQ, XYZW, 0, 5, 0), Upper(OpADD, XYZW, 5, 2, 2) | BitE}, {LowerNop, UpperNop}});
	vu0ExecMicro(0);
	uint32_t stored[4];
	std::memcpy(stored, VU0.dataMem, 16);
	EXPECT_EQ(stored[2], 0x40A00000u);
	EXPECT_EQ(VU0.VF[5].UL[2], 0xC1000000u);
}

TEST_F(VuMicro, IBitPairSeesPreviousI)
{
	VU0.VI[VuRegI].UL[0] = One;
	Program(VU0, {{Two, Upper(OpADDi, X, 4, 0, 0) | BitI}, {LowerNop, Upper(OpADDi, X, 5, 0, 0) | BitE},
		{LowerNop, UpperNop}});
	vu0ExecMicro(0);
	EXPECT_EQ(VU0.VF[4].UL[0], One);
	EXPECT_EQ(VU0.VF[5].UL[0], Two);
}

struct BranchCase
{
	const char* name;
	uint32_t branch;
	uint32_t vi8;
};

class VuBranchBackup : public VuMicro, public ::testing::WithParamInterface<BranchCase>
{
};

// IADD writes VI5 = 3 (it held 7); the next pair's branch decides where execution goes:
// pair 3 sets VI8 and ends, pair 4 sets VI9 and ends.
TEST_P(VuBranchBackup, ConditionalBranchSeesValueBeforeTheWrite)
{
	VU0.VI[1].UL[0] = 1;
	VU0.VI[2].UL[0] = 2;
	VU0.VI[5].UL[0] = 7;
	VU0.VI[6].UL[0] = 7;
	Program(VU0, {{Lower2(0x30, 2, 1, 5), UpperNop}, {GetParam().branch, UpperNop},
		{Lower(LoIADDIU, 0, 7, 0, 1), UpperNop}, {Lower(LoIADDIU, 0, 8, 0, 1), UpperNop | BitE},
		{Lower(LoIADDIU, 0, 9, 0, 1), UpperNop | BitE}, {LowerNop, UpperNop}});
	vu0ExecMicro(0);
	EXPECT_EQ(VU0.VI[5].UL[0], 3u);
	EXPECT_EQ(VU0.VI[7].UL[0], 1u) << "delay slot ran";
	EXPECT_EQ(VU0.VI[8].UL[0], GetParam().vi8) << GetParam().name;
	EXPECT_EQ(VU0.VI[9].UL[0], 1u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Branches, VuBranchBackup,
	::testing::Values(BranchCase{"IBEQ uses the old VI5 (7 == 7): to pair 4", Lower(LoIBEQ, 0, 6, 5, 2), 0},
		BranchCase{"IBNE uses the old VI5: not taken", Lower(LoIBNE, 0, 6, 5, 2), 1},
		BranchCase{"JR uses the new VI5 (3): to pair 3", Lower(LoJR, 0, 0, 5, 0), 1}));

TEST_F(VuMicro, BranchInDelaySlotRunsFirstTargetOnce)
{
	// B to pair 4; its delay slot holds B to pair 6. Pair 4 (VI3) runs once, then pair 6 (VI5).
	Program(VU0, {{Lower(LoB, 0, 0, 0, 3), UpperNop}, {Lower(LoB, 0, 0, 0, 4), UpperNop},
		{Lower(LoIADDIU, 0, 1, 0, 1), UpperNop}, {Lower(LoIADDIU, 0, 2, 0, 1), UpperNop},
		{Lower(LoIADDIU, 0, 3, 0, 1), UpperNop}, {Lower(LoIADDIU, 0, 4, 0, 1), UpperNop},
		{Lower(LoIADDIU, 0, 5, 0, 1), UpperNop | BitE}, {LowerNop, UpperNop}});
	vu0ExecMicro(0);
	EXPECT_EQ(VU0.VI[1].UL[0] + VU0.VI[2].UL[0], 0u);
	EXPECT_EQ(VU0.VI[3].UL[0], 1u) << "first target ran as the second branch's delay slot";
	EXPECT_EQ(VU0.VI[4].UL[0], 0u);
	EXPECT_EQ(VU0.VI[5].UL[0], 1u);
}

TEST_F(VuMicro, ExecuteWithRunningBitClearFinishesPendingBranchPair)
{
	VU0.branchCountdown = 1;
	VU0.branchTarget = 0x40;
	vu0Cpu->Execute(5);
	EXPECT_EQ(VU0.cycle, 1u);
	EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], 0x40u);
}

TEST_F(VuMicro, RunProgramAdvancesByHalfTheEeCycles)
{
	// A program that loops forever (B to itself with a delay slot) keeps VU0 running.
	Program(VU0, {{Lower(LoB, 0, 0, 0, -1), UpperNop}, {LowerNop, UpperNop}});
	cpuRegs.cycle = 1000;
	vu0ExecMicro(0);
	EXPECT_EQ(VU0.cycle, 8192u);
	EXPECT_EQ(vu0Cpu->lastEeCycle, 1000u + 0x4000);
	cpuRegs.cycle = 1000 + 0x4000 + 101;
	vu0Cpu->RunProgram(false);
	EXPECT_EQ(VU0.cycle, 8192u + 50);
	EXPECT_EQ(vu0Cpu->lastEeCycle, cpuRegs.cycle);
	vu0ClearRunState();
	EXPECT_EQ(vuVpuStat() & 0xFF, 0u);
}
} // namespace

namespace
{
TEST_F(VuMicro, MulxWithFtZeroAndFullDestReadsNothing)
{
	// ADD VF5 at cycle 0; MULx VF6 = VF5 * VF0.x (dest xyzw) reads no register: no stall.
	Program(VU0, {{LowerNop, Upper(OpADD, XYZW, 5, 1, 2)}, {LowerNop, Upper(OpMULx, XYZW, 6, 5, 0) | BitE},
		{LowerNop, UpperNop}});
	vu0ExecMicro(0);
	// Pairs at 0, 1, 2; entries of cycles 0, 1, 2 drain at 3, 4, 5; one more pass; +1.
	EXPECT_EQ(VU0.cycle, 8u);
	// With dest xyz it reads VF5 and stalls to cycle 4.
	ResetUnit(VU0);
	for (int c = 0; c < 4; ++c)
	{
		VU0.VF[1].UL[c] = One;
		VU0.VF[2].UL[c] = MinusFour;
	}
	Program(VU0, {{LowerNop, Upper(OpADD, XYZW, 5, 1, 2)}, {LowerNop, Upper(OpMULx, X | Y | Z, 6, 5, 0) | BitE},
		{LowerNop, UpperNop}});
	vu0ExecMicro(0);
	EXPECT_EQ(VU0.cycle, 11u);
}

TEST_F(VuMicro, ClipPairDropsLowerClipWrite)
{
	VU0.VI[VuRegClip].UL[0] = 0;
	Program(VU0, {{(0x11u << 25) | 0xABCDEF, UpperSub(3, 7, 0, 1, 2) | BitE}, {LowerNop, UpperNop}});  // FCSET + CLIP
	vu0ExecMicro(0);
	EXPECT_NE(VU0.VI[VuRegClip].UL[0], 0xABCDEFu);
	EXPECT_NE(VU0.clipflag, 0xABCDEFu);
}

bool exitRequested()
{
	return true;
}

// An endless VU0 program: the polled wait (an instruction that restarts after an exit) leaves on
// the exit request; the run that cannot be left stops at its bound. Both leave it running.
TEST_F(VuMicro, WaitOnEndlessProgramLeavesOnExitRequestAndTheUnpolledRunAtItsBound)
{
	Program(VU0, {{Lower(LoB, 0, 0, 0, -1), UpperNop}, {LowerNop, UpperNop}});
	vuVpuStat() = 1;
	const EeCpuProvider* savedCpu = eeCpu;
	bool (*savedHook)() = eeInterpShouldLeaveExecution;
	eeCpu = &eeInterpCpu;
	eeInterpShouldLeaveExecution = exitRequested;
	EXPECT_THROW(vuRunSlices(0, Vu0RunToEndSlice, false, false), Exception::ExitCpuExecute);
	EXPECT_GT(VU0.cycle, 0u);
	EXPECT_EQ(vuVpuStat() & 1, 1u) << "the program stays running for later";
	ConsoleCapture capture;
	EXPECT_EQ(vuRunToEnd(0), 3000000u) << "no exit poll, whatever the provider asks";
	EXPECT_EQ(vuRunToEnd(0), 3000000u);
	eeCpu = savedCpu;
	eeInterpShouldLeaveExecution = savedHook;
	EXPECT_EQ(vuVpuStat() & 1, 1u);
	EXPECT_EQ(capture.CountLines("VU0 micro program did not end within 3000000 cycles"), 1u) << "reported once";
	vu0ClearRunState();
}
} // namespace

namespace
{
TEST_F(VuMicro, StartClearsStopBitsAndMinusOneContinuesAtTpc)
{
	// Pair 0 stops on an enabled D bit; a start with -1 continues at pair 1, which ends.
	vuFbrst() = 0x4;
	Program(VU0, {{0, UpperNop | BitI | BitD}, {Lower(LoIADDIU, 0, 3, 0, 9), UpperNop | BitE}, {LowerNop, UpperNop}});
	vu0ExecMicro(0);
	EXPECT_EQ(vuVpuStat(), 0x2u);
	EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], 8u);
	vuVpuStat() |= 0x4;  // a T stop mark as well
	vu0ExecMicro(0xFFFFFFFF);
	EXPECT_EQ(vuVpuStat(), 0u) << "stop bits cleared by the start, running cleared at the end";
	EXPECT_EQ(VU0.VI[3].UL[0], 9u);
	EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], 24u);
}
} // namespace
