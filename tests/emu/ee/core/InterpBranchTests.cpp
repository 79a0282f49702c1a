// The interpreter's instruction step, branch routine, branches and provider, running small
// programs from EE main RAM.

#include "emu/ee/interp/InterpTestSupport.h"
#include "emu/iop/IopSliceConsumer.h"

#include "hw/Counters.h"
#include "memory/Memory.h"
#include "ee/R5900Exceptions.h"
#include "ee/R5900Interpreter.h"

#include "Utilities/Exceptions.h"

#include <vector>

using namespace eeTest;

namespace
{
	constexpr uint32_t A = 0x00100000;       // the branch
	constexpr uint32_t Target = A + 0x100;   // where the conditional branches go
	constexpr uint16_t TargetOffset = (Target - (A + 4)) / 4;
	constexpr uint32_t NotRun = 0xdeadbeef;  // eeIopSyncMark until an event test runs
	constexpr uint64_t LinkMark = 0x5555555555555555ull;

	constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return immediate(9, rs, rt, imm); }
	using MipsEncoding::jump;
	constexpr uint32_t Nop = 0;
	constexpr uint32_t MarkDelaySlot = addiu(10, 10, 1);
	constexpr uint32_t MarkAfterSlot = addiu(11, 11, 1);

	uint8_t* ram(uint32_t addr) { return eeMemory->mainRam + (addr & 0x1ffffff); }

	void put(uint32_t addr, std::initializer_list<uint32_t> words)
	{
		for (uint32_t w : words)
		{
			std::memcpy(ram(addr), &w, 4);
			addr += 4;
		}
	}

	class InterpreterTest : public RegisterFileTest
	{
	protected:
		static void SetUpTestSuite() { eeCpuReset(); }

		// The event-test sentinel in eeIopSyncMark owes the IOP a huge slice; it runs no IOP code here.
		IopSliceConsumer::Scope idleIop;

		void SetUp() override
		{
			RegisterFileTest::SetUp();
			std::memset(ram(A), 0, 0x200);
			put(A + 4, {MarkDelaySlot, MarkAfterSlot});
			put(Target, {addiu(12, 12, 1)});
			cpuRegs.pc = A;
			eeInterpBlockCycles = 0;
			eeIopSyncMark = NotRun;
			eeNextEventCycle = 0x7fffffff;
		}

		static bool eventTestRan() { return eeIopSyncMark != NotRun; }
	};

	enum class NotTaken
	{
		FallThrough,  // delay slot runs next as an ordinary instruction, no event test
		EventTest,    // BEQ/BNE: the event test runs, then the delay slot
		Skip,         // likely forms: delay slot skipped, event test
	};

	struct BranchCase
	{
		const char* what;
		uint32_t word;  // compares r1 (and r2)
		uint64_t r1;
		uint64_t r2;
		bool taken;
		NotTaken notTaken;
		bool links;
	};

	std::ostream& operator<<(std::ostream& os, const BranchCase& c) { return os << c.what; }

	constexpr uint32_t B(uint32_t op, uint32_t rs, uint32_t rt) { return immediate(op, rs, rt, TargetOffset); }
	constexpr uint32_t RI(uint32_t slot, uint32_t rs) { return regimm(slot, rs, TargetOffset); }

	constexpr uint64_t Positive32 = 0x00000000ffffffffull;
	constexpr uint64_t Min64 = 0x8000000000000000ull;

	const BranchCase branchCases[] = {
		{"BEQ equal", B(4, 1, 2), 5, 5, true, NotTaken::EventTest, false},
		{"BEQ upper words differ", B(4, 1, 2), 0x100000005ull, 5, false, NotTaken::EventTest, false},
		{"BNE differ", B(5, 1, 2), 5, 6, true, NotTaken::EventTest, false},
		{"BNE equal", B(5, 1, 2), 5, 5, false, NotTaken::EventTest, false},
		{"BLEZ zero", B(6, 1, 0), 0, 0, true, NotTaken::FallThrough, false},
		{"BLEZ positive word", B(6, 1, 0), Positive32, 0, false, NotTaken::FallThrough, false},
		{"BGTZ positive word", B(7, 1, 0), Positive32, 0, true, NotTaken::FallThrough, false},
		{"BGTZ negative", B(7, 1, 0), Min64, 0, false, NotTaken::FallThrough, false},
		{"BEQL equal", B(20, 1, 2), 9, 9, true, NotTaken::Skip, false},
		{"BEQL differ", B(20, 1, 2), 9, 8, false, NotTaken::Skip, false},
		{"BNEL differ", B(21, 1, 2), 9, 8, true, NotTaken::Skip, false},
		{"BNEL equal", B(21, 1, 2), 9, 9, false, NotTaken::Skip, false},
		{"BLEZL negative", B(22, 1, 0), Min64, 0, true, NotTaken::Skip, false},
		{"BLEZL positive", B(22, 1, 0), 1, 0, false, NotTaken::Skip, false},
		{"BGTZL positive word", B(23, 1, 0), Positive32, 0, true, NotTaken::Skip, false},
		{"BGTZL zero", B(23, 1, 0), 0, 0, false, NotTaken::Skip, false},
		{"BLTZ positive word", RI(0, 1), Positive32, 0, false, NotTaken::FallThrough, false},
		{"BLTZ sign bit 63", RI(0, 1), Min64, 0, true, NotTaken::FallThrough, false},
		{"BGEZ zero", RI(1, 1), 0, 0, true, NotTaken::FallThrough, false},
		{"BGEZ negative", RI(1, 1), Min64, 0, false, NotTaken::FallThrough, false},
		{"BLTZL negative", RI(2, 1), Min64, 0, true, NotTaken::Skip, false},
		{"BLTZL zero", RI(2, 1), 0, 0, false, NotTaken::Skip, false},
		{"BGEZL zero", RI(3, 1), 0, 0, true, NotTaken::Skip, false},
		{"BGEZL negative", RI(3, 1), Min64, 0, false, NotTaken::Skip, false},
		{"BLTZAL negative", RI(16, 1), Min64, 0, true, NotTaken::FallThrough, true},
		{"BLTZAL zero register", RI(16, 0), 0, 0, false, NotTaken::FallThrough, true},
		{"BGEZAL zero register", RI(17, 0), 0, 0, true, NotTaken::FallThrough, true},
		{"BGEZAL negative", RI(17, 1), Min64, 0, false, NotTaken::FallThrough, true},
		{"BLTZALL negative", RI(18, 1), Min64, 0, true, NotTaken::Skip, true},
		{"BLTZALL zero", RI(18, 1), 0, 0, false, NotTaken::Skip, true},
		{"BGEZALL positive word", RI(19, 1), Positive32, 0, true, NotTaken::Skip, true},
		{"BGEZALL negative", RI(19, 1), Min64, 0, false, NotTaken::Skip, true},
		{"J", jump(2, Target), 0, 0, true, NotTaken::FallThrough, false},
		{"JAL", jump(3, Target), 0, 0, true, NotTaken::FallThrough, true},
		{"JR uses the low word", special(8, 1, 0, 0), 0xffffffff00000000ull | Target, 0, true, NotTaken::FallThrough, false},
		{"JALR links r31", special(9, 1, 0, 31), Target, 0, true, NotTaken::FallThrough, true},
	};

	class BranchTable : public InterpreterTest, public ::testing::WithParamInterface<BranchCase>
	{
	};
} // namespace

TEST_P(BranchTable, TargetDelaySlotLinkAndEventTest)
{
	const BranchCase& c = GetParam();
	gpr(1) = c.r1;
	gpr(2) = c.r2;
	gpr(31) = LinkMark;
	gprHigh(31) = LinkMark;
	put(A, {c.word});
	eeInterpExecOne();

	if (c.taken)
	{
		EXPECT_EQ(cpuRegs.pc, Target);
		EXPECT_EQ(gpr(10), 1u) << "delay slot ran";
		EXPECT_TRUE(eventTestRan());
	}
	else
	{
		EXPECT_EQ(gpr(10), 0u);
		EXPECT_EQ(cpuRegs.pc, c.notTaken == NotTaken::Skip ? A + 8 : A + 4);
		EXPECT_EQ(eventTestRan(), c.notTaken != NotTaken::FallThrough);
	}
	EXPECT_EQ(cpuRegs.branch, 0u);
	// Linking forms write the link on both paths.
	EXPECT_EQ(gpr(31), c.links ? A + 8 : LinkMark) << std::hex << gpr(31);
	EXPECT_EQ(gprHigh(31), LinkMark);
	EXPECT_EQ(gpr(11), 0u);
}

INSTANTIATE_TEST_SUITE_P(Branches, BranchTable, ::testing::ValuesIn(branchCases));

using BranchRoutine = InterpreterTest;

TEST_F(BranchRoutine, CyclesFoldAtTakenBranchesInEighths)
{
	// Eight plain instructions (9 eighths), a taken branch (11) and its delay slot (9): 92 eighths.
	std::vector<uint32_t> program(8, addiu(13, 13, 1));
	for (size_t i = 0; i < program.size(); ++i)
		put(A + 4 * static_cast<uint32_t>(i), {program[i]});
	const uint32_t branchAt = A + 32;
	put(branchAt, {immediate(4, 0, 0, (Target - (branchAt + 4)) / 4), Nop});
	cpuRegs.cycle = 100;
	for (int i = 0; i < 9; ++i)
		eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, Target);
	EXPECT_EQ(cpuRegs.cycle, 100u + 11);
	EXPECT_EQ(eeInterpBlockCycles, 4u);
}

TEST_F(BranchRoutine, NotTakenBranchesDoNotFold)
{
	gpr(1) = 1;
	put(A, {B(4, 1, 0)});  // BEQ r1, r0: not taken, event test without a fold
	eeInterpBlockCycles = 5;
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.cycle, 0u);
	EXPECT_EQ(eeInterpBlockCycles, 16u);
	EXPECT_TRUE(eventTestRan());

	SetUp();
	gpr(1) = 1;
	put(A, {B(20, 1, 0), addiu(14, 14, 1)});  // BEQL not taken: skips a delay slot of cost 9
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, A + 8);
	EXPECT_EQ(eeInterpBlockCycles, 11u);
	EXPECT_EQ(gpr(14), 0u);
	EXPECT_EQ(cpuRegs.cycle, 0u);
}

TEST_F(BranchRoutine, LinkIsWrittenBeforeTheDelaySlotAndAfterTheCondition)
{
	// BGEZAL r31 with r31 negative: the old value decides, so the branch is not taken, and the
	// link is written all the same.
	gpr(31) = Min64;
	put(A, {RI(17, 31)});
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, A + 4);
	EXPECT_EQ(gpr(31), A + 8);

	// BLTZALL r31 with r31 positive: not taken, links, and skips its delay slot.
	SetUp();
	gpr(31) = 5;
	put(A, {RI(18, 31), addiu(15, 31, 0)});
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, A + 8);
	EXPECT_EQ(gpr(31), A + 8);
	EXPECT_EQ(gpr(15), 0u);

	// BLTZAL r31 taken: the delay slot copies r31 and sees the link.
	SetUp();
	gpr(31) = Min64;
	put(A, {RI(16, 31), addiu(15, 31, 0)});
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, Target);
	EXPECT_EQ(gpr(31), A + 8);
	EXPECT_EQ(gpr(15), A + 8);
}

TEST_F(BranchRoutine, OffsetsMinusOneAndZero)
{
	put(A, {regimm(1, 0, 0xffff)});  // BGEZ r0, -1: to itself
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, A);

	SetUp();
	put(A, {regimm(1, 0, 0)});  // offset 0: the delay slot's address
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, A + 4);
	EXPECT_EQ(gpr(10), 1u);
}

TEST_F(BranchRoutine, JumpRegionComesFromTheDelaySlotAddress)
{
	// J in kseg0: bits 28-31 of the target are those of the delay slot's address.
	const uint32_t at = 0x80000000 | A;
	put(A, {jump(2, Target)});
	cpuRegs.pc = at;
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, 0x80000000 | Target);
	EXPECT_EQ(gpr(10), 1u);
}

TEST_F(BranchRoutine, JalAtTheEndOfARegionTakesTheNextRegion)
{
	// JAL at 0x1FFFFFFC with target field 0: the delay slot 0x20000000 supplies bits 28-31. The
	// slot lies on an unmapped page, which reads as zero (a NOP).
	cpuRegs.pc = 0x20000000;
	execute(jump(3, 0));
	EXPECT_EQ(cpuRegs.pc, 0x20000000u);
	EXPECT_EQ(gpr(31), 0x20000004u);
	EXPECT_EQ(gprHigh(31), 0u);
}

TEST_F(BranchRoutine, JalrWithRdEqualRsJumpsToTheOldValue)
{
	gpr(5) = Target;
	put(A, {special(9, 5, 0, 5)});
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, Target);
	EXPECT_EQ(gpr(5), A + 8);
}

TEST_F(BranchRoutine, TrapInTheDelaySlotDropsTheBranch)
{
	cpuRegs.CP0[Cop0::Status] = 0;
	put(A, {B(4, 0, 0), special(52, 0, 0, 0)});  // BEQ taken; TEQ r0, r0 traps
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, GeneralVector);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], A);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x34u | Cop0Bits::BD);
	EXPECT_EQ(cpuRegs.branch, 0u);
	EXPECT_TRUE(eventTestRan());
}

TEST_F(BranchRoutine, OverflowInTheDelaySlotNamesTheBranch)
{
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::BEV;
	gpr(1) = 0x7fffffff;
	gpr(2) = 1;
	gpr(3) = 0x99;
	put(A, {jump(2, Target), special(32, 1, 2, 3)});  // J; ADD overflows
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, BootGeneralVector);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], A);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x30u | Cop0Bits::BD);
	EXPECT_EQ(gpr(3), 0x99u);
}

TEST_F(BranchRoutine, AddressErrorInTheDelaySlotKeepsTheBranch)
{
	gpr(1) = A + 2;
	put(A, {jump(2, Target), immediate(35, 1, 2, 0)});  // J; LW from a misaligned address
	EXPECT_THROW(eeInterpExecOne(), R5900Exception::AddressError);
	EXPECT_EQ(cpuRegs.pc, Target) << "the skipped access resumes at the branch's target";
	EXPECT_EQ(cpuRegs.branch, 0u) << "the next exception must not see a delay slot";
}

TEST_F(BranchRoutine, AddressErrorInANestedDelaySlotGoesToTheInnerTarget)
{
	const uint32_t inner = A + 0x180;
	gpr(1) = A + 2;
	put(A, {B(4, 0, 0), jump(2, inner), immediate(35, 1, 2, 0)});  // BEQ; J in its slot; LW misaligned
	EXPECT_THROW(eeInterpExecOne(), R5900Exception::AddressError);
	EXPECT_EQ(cpuRegs.pc, inner);
	EXPECT_EQ(cpuRegs.branch, 0u);
}

TEST_F(BranchRoutine, MisalignedFetchTakesTheAddressError)
{
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::BEV;
	for (uint32_t k = 1; k < 4; k++)
	{
		cpuRegs.CP0[Cop0::Status] &= ~Cop0Bits::EXL;
		cpuRegs.pc = A + k;
		eeInterpExecOne();
		EXPECT_EQ(cpuRegs.pc, BootGeneralVector);
		EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], A + k);
		EXPECT_EQ(cpuRegs.CP0[Cop0::BadVAddr], A + k);
		EXPECT_EQ(cpuRegs.CP0[Cop0::Cause] & 0x7C, 0x10u) << "AdEL";
	}
}

TEST_F(BranchRoutine, BranchInADelaySlotWins)
{
	const uint32_t inner = A + 0x180;
	put(A, {B(4, 0, 0), jump(2, inner), addiu(16, 16, 1)});
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.pc, inner);
	EXPECT_EQ(gpr(16), 1u) << "the inner branch ran its own delay slot";
	EXPECT_EQ(gpr(10), 0u);
}

TEST_F(BranchRoutine, UnknownInstructionsOnlyAdvance)
{
	const uint32_t unknownWords[] = {0x4c000000, 0x74000000, 0xc0000000, 0xe8000000, 0xf4000000,
		0x00000035, 0x00000039, 0x04040000};
	for (uint32_t word : unknownWords)
	{
		SetUp();
		for (uint32_t n = 1; n < 32; ++n)
			gpr(n) = n;
		put(A, {word});
		R5900RegisterFile before = cpuRegs;
		eeInterpExecOne();
		before.pc = A + 4;
		before.code = word;
		EXPECT_EQ(std::memcmp(&before, &cpuRegs, sizeof(cpuRegs)), 0) << std::hex << word;
		EXPECT_EQ(eeInterpBlockCycles, 9u) << std::hex << word;
	}
}

namespace
{
	bool leaveRequested = false;
	bool shouldLeave() { return leaveRequested; }
} // namespace

using InterpreterProvider = InterpreterTest;

TEST_F(InterpreterProvider, StepRunsOneInstructionAndABranchWithItsSlot)
{
	put(A, {addiu(13, 13, 1), B(4, 0, 0)});
	put(A + 8, {MarkDelaySlot});
	eeInterpCpu.Step();
	EXPECT_EQ(cpuRegs.pc, A + 4);
	EXPECT_EQ(gpr(13), 1u);
	eeInterpCpu.Step();
	EXPECT_EQ(cpuRegs.pc, Target + 4);  // the branch at A + 4 counts from A + 8
	EXPECT_EQ(gpr(10), 1u);
	EXPECT_TRUE(eventTestRan());
}

TEST_F(InterpreterProvider, TrivialOperations)
{
	EXPECT_EQ(eeInterpCpu.CacheReserveMb(), 0u);
	eeInterpCpu.SetCacheReserveMb(64);
	EXPECT_EQ(eeInterpCpu.CacheReserveMb(), 0u);
	cpuRegs.branch = 1;
	eeInterpBlockCycles = 5;
	eeInterpCpu.Reset();
	EXPECT_EQ(cpuRegs.branch, 0u);
	EXPECT_EQ(eeInterpBlockCycles, 5u);
	eeInterpCpu.Clear(A, 1024);
	eeInterpCpu.Reserve();
	eeInterpCpu.Shutdown();
}

TEST_F(InterpreterProvider, GameEntryStopsOnceAndLaterCallsRunPastIt)
{
	// entry: ADDIU r13; J entry; NOP -- the loop comes back to the entry point.
	const uint32_t entry = A + 0x40;
	put(A, {jump(2, entry), Nop});
	put(entry, {addiu(13, 13, 1), jump(2, entry), Nop});
	const EeCpuProvider* saved = eeCpu;
	eeCpu = &eeInterpCpu;
	eeFastBootPending = false;
	eeElfEntrySeen = false;
	gameElfEntry = entry;
	leaveRequested = false;
	eeInterpShouldLeaveExecution = shouldLeave;

	eeInterpCpu.Execute();
	EXPECT_EQ(cpuRegs.pc, entry);
	EXPECT_TRUE(eeElfEntrySeen);
	EXPECT_EQ(gpr(13), 0u);

	// The next call executes the entry instruction and stops when the loop returns there.
	eeInterpCpu.Execute();
	EXPECT_EQ(cpuRegs.pc, entry);
	EXPECT_EQ(gpr(13), 1u);

	// An exit request at the first arrival also ends Execute normally.
	eeElfEntrySeen = false;
	leaveRequested = true;
	cpuRegs.pc = A;
	EXPECT_NO_THROW(eeInterpCpu.Execute());
	EXPECT_EQ(cpuRegs.pc, entry);

	eeInterpShouldLeaveExecution = nullptr;
	gameElfEntry = 0xffffffff;
	eeCpu = saved;
}

TEST_F(InterpreterProvider, FastBootStopsAtEeloadEntry)
{
	// A jump to the EELOAD entry from A; with no game known, the replacement reaches the game
	// entry hook, whose exit request ends Execute normally.
	constexpr uint32_t Eeload = 0x00082000;
	put(A, {jump(2, Eeload), Nop});
	put(Eeload, {jump(2, Eeload), Nop});
	const EeCpuProvider* saved = eeCpu;
	eeCpu = &eeInterpCpu;
	eeFastBootPending = true;
	eeElfEntrySeen = false;
	gameElfEntry = 0xffffffff;
	leaveRequested = true;
	eeInterpShouldLeaveExecution = shouldLeave;
	// No vsync on the way: its exit poll would end Execute before EELOAD.
	vsyncCounter.startCycle = cpuRegs.cycle + 100000000;
	eeCountersSchedule();

	EXPECT_NO_THROW(eeInterpCpu.Execute());
	EXPECT_EQ(cpuRegs.pc, Eeload);
	EXPECT_FALSE(eeFastBootPending);

	eeInterpShouldLeaveExecution = nullptr;
	leaveRequested = false;
	eeCpu = saved;
}

// The run loop tests the pc only where it can turn misaligned: a register jump (also one in a
// delay slot), ERET, and the pc the run starts at. Each takes the address error of the fetch
// (AdEL, EPC and BadVAddr on the pc), and the handler's loop then runs until the vsync's exit.
struct RunLoopFetchCase
{
	const char* what;
	std::vector<uint32_t> code;  // at A
	uint32_t startPc;
	uint32_t misaligned;
};

class RunLoopMisalignedFetch : public InterpreterTest, public ::testing::WithParamInterface<RunLoopFetchCase>
{
protected:
	// Leaves at the first vsync after the handler ran.
	static bool handlerRan() { return cpuRegs.GPR[14].uw[0] != 0; }
};

TEST_P(RunLoopMisalignedFetch, TakesTheAddressErrorAtTheFetch)
{
	const RunLoopFetchCase& c = GetParam();
	constexpr uint32_t Handler = 0x80000180;
	put(Handler, {addiu(14, 14, 1), jump(2, Handler), Nop});
	for (size_t i = 0; i < c.code.size(); i++)
		put(A + 4 * uint32_t(i), {c.code[i]});
	gpr(1) = c.misaligned;
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::EXL;  // for ERET; the fetch's exception sets it again
	cpuRegs.CP0[Cop0::EPC] = c.misaligned;
	cpuRegs.pc = c.startPc;
	const EeCpuProvider* saved = eeCpu;
	eeCpu = &eeInterpCpu;
	eeFastBootPending = false;
	gameElfEntry = 0xffffffff;
	eeInterpShouldLeaveExecution = handlerRan;
	vsyncCounter.startCycle = cpuRegs.cycle;
	eeCountersSchedule();

	EXPECT_NO_THROW(eeInterpCpu.Execute());
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], c.misaligned);
	EXPECT_EQ(cpuRegs.CP0[Cop0::BadVAddr], c.misaligned);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause] & (0x7C | Cop0Bits::BD), 0x10u) << "AdEL, not in a delay slot";

	eeInterpShouldLeaveExecution = nullptr;
	eeCpu = saved;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunLoopMisalignedFetch,
	::testing::Values(RunLoopFetchCase{"JR", {special(8, 1, 0, 0), Nop}, A, Target + 1},
		RunLoopFetchCase{"JALR", {special(9, 1, 0, 31), Nop}, A, Target + 2},
		RunLoopFetchCase{"JRInTheSlotOfATakenBranch", {B(4, 0, 0), special(8, 1, 0, 0), Nop}, A, Target + 3},
		RunLoopFetchCase{"ERET", {0x42000018}, A, Target + 2},
		RunLoopFetchCase{"RunStart", {}, Target + 1, Target + 1}),
	[](const ::testing::TestParamInfo<RunLoopFetchCase>& info) { return std::string(info.param.what); });

TEST_F(InterpreterProvider, RethrowCpuExceptionThrowsTheSameKind)
{
	const R5900Exception::AddressError original(0x100002, false);
	try
	{
		eeInterpCpu.RethrowCpuException(original);
		ADD_FAILURE() << "nothing thrown";
	}
	catch (const R5900Exception::BaseAddressError& e)
	{
		EXPECT_EQ(e.Address, 0x100002u);
		EXPECT_FALSE(e.OnWrite);
	}
}

TEST_F(InterpreterProvider, RethrowExceptionKeepsTheDynamicClass)
{
	const Exception::FileNotFound original(wxString(L"missing.elf"));
	const Exception::BaseException& asBase = original;
	try
	{
		eeInterpCpu.RethrowException(asBase);
		ADD_FAILURE() << "nothing thrown";
	}
	catch (const Exception::FileNotFound& e)
	{
		EXPECT_EQ(e.StreamName, wxString(L"missing.elf"));
	}
}

// The run loop's own fetch and decode: it stops in front of a BREAK (a SPECIAL function, so an
// immediate whose low bits read 0x0D is no BREAK), charges a selector's leaf once, and counts the
// steps it completed also when one throws.
TEST_F(InterpreterTest, RunUntilBreakCountsStepsAndStopsInFrontOfBreak)
{
	const uint32_t ori = immediate(13, 0, 2, 0x000d);
	const uint32_t mfc0Status = 0x40036000;  // COP0 table, then MF0
	const uint32_t brk = special(13, 0, 0, 0);
	put(A, {ori, mfc0Status, brk, addiu(4, 0, 1)});
	uint32_t done = 99;
	EXPECT_TRUE(eeInterpRunUntilBreak(10, done));
	EXPECT_EQ(done, 2u);
	EXPECT_EQ(cpuRegs.pc, A + 8);
	EXPECT_EQ(gpr(2), 0xdu);
	EXPECT_EQ(gpr(3), static_cast<uint64_t>(static_cast<int32_t>(cpuRegs.CP0[Cop0::Status])));
	EXPECT_EQ(gpr(4), 0u);
	EXPECT_EQ(eeInterpBlockCycles, eeDecodeOpcode(ori)->costEighths + eeDecodeOpcode(mfc0Status)->costEighths);

	cpuRegs.pc = A;
	EXPECT_FALSE(eeInterpRunUntilBreak(1, done));
	EXPECT_EQ(done, 1u);
	EXPECT_EQ(cpuRegs.pc, A + 4);

	gpr(1) = A + 2;
	put(A, {ori, immediate(35, 1, 5, 0), brk});  // LW from a misaligned address
	cpuRegs.pc = A;
	EXPECT_THROW(eeInterpRunUntilBreak(10, done), R5900Exception::AddressError);
	EXPECT_EQ(done, 1u);
}
