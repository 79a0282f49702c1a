// The IOP interpreter: blocks and budgets, branches and links, arithmetic edge cases, unaligned
// loads and stores, exceptions in delay slots and unknown encodings.
#include "IopTestSupport.h"

using namespace IopTestSupport;

namespace
{
// Runs short hand-encoded programs on the IOP interpreter and checks registers, memory, cycle
// counts and exception state. A test places code with loadCode, which also leaves pc at its start,
// sets up the inputs and then runs either a number of steps or a cycle budget through
// ExecuteCycles. A taken branch and its delay slot are one step, while the instruction after an
// untaken branch is a step of its own. Budgets are in EE cycles, 8 to an IOP instruction, and a
// block is finished even when it overdraws the budget.
enum : uint32_t
{
	OpRegimm = 1, OpJ = 2, OpBeq = 4, OpBne = 5, OpAddiu = 9, OpLui = 15, OpCop0 = 16, OpCop2 = 18,
	OpLw = 35, OpLwl = 34, OpLwr = 38, OpSwl = 42, OpSwr = 46, OpOri = 13,
	// These go in the function field of a SPECIAL instruction, unlike the Op values, which fill
	// the top six bits.
	FnJalr = 9, FnSyscall = 12, FnAdd = 32, FnDiv = 26, FnDivu = 27, FnMult = 24, FnSub = 34,
};

class IopInterpTest : public IopTest
{
};

TEST_F(IopInterpTest, NoBudgetRunsNothing)
{
	loadCode(0x1000, {immediate(OpAddiu, 0, 8, 1)});
	for (int32_t budget : {0, -5})
	{
		// A zero or negative budget comes back unchanged, so a debt from an earlier slice is not
		// lost.
		EXPECT_EQ(iopInterpCpu.ExecuteCycles(budget), budget);
		EXPECT_EQ(iopRegs.gpr[8], 0u);
		EXPECT_EQ(iopRegs.pc, 0x1000u);
	}
}

// A slice of 8 EE cycles still runs a whole block: 8 instructions, the branch, its delay slot.
TEST_F(IopInterpTest, SliceRunsWholeBlocks)
{
	loadCode(0x1000, {immediate(OpAddiu, 8, 8, 1), immediate(OpAddiu, 8, 8, 1), immediate(OpAddiu, 8, 8, 1),
						 immediate(OpAddiu, 8, 8, 1), immediate(OpAddiu, 8, 8, 1), immediate(OpAddiu, 8, 8, 1),
						 immediate(OpAddiu, 8, 8, 1), immediate(OpAddiu, 8, 8, 1), immediate(OpBeq, 0, 0, 0xfff7), Nop});
	const uint32_t cycle = iopRegs.cycle;
	// Ten instructions cost 80 EE cycles, so a budget of 8 ends at 8 - 80 = -72. The branch offset
	// 0xfff7 is -9 words from 0x1024, back to 0x1000.
	EXPECT_EQ(iopInterpCpu.ExecuteCycles(8), -72);
	EXPECT_EQ(iopRegs.gpr[8], 8u);
	EXPECT_EQ(iopRegs.pc, 0x1000u);
	EXPECT_EQ(iopRegs.cycle - cycle, 10u);
}

TEST_F(IopInterpTest, CarryReturnsToTheEe)
{
	loadCode(0x1000, {immediate(OpBeq, 0, 0, 0xffff), Nop});
	iopCycleBudget = 0;
	struct Carry
	{
		// Moves what is left of the budget into the carry, so the slice loop finds nothing more to
		// spend while the cycles stay accounted for.
		static void take()
		{
			iopCycleCarry += iopCycleBudget;
			iopCycleBudget = 0;
		}
	};
	// Taking the budget back mid-slice ends the slice at the block's end; the rest comes back.
	iopDev9IrqHandler = [] {
		Carry::take();
		return 0;
	};
	// Due at once, so the handler runs at the event test after the first pass of the loop.
	iopScheduleEvent(IopEvtDev9, 0);
	// One pass is a branch and its delay slot, 16 EE cycles; the remaining 784 are returned
	// through the carry.
	EXPECT_EQ(iopInterpCpu.ExecuteCycles(800), 800 - 16);
}

// Events are tested after a taken branch only. The pending DEV9 bit therefore survives the untaken
// BNE and its NOP, and is cleared once the BEQ at 0x2000 jumps to 0x2004 + 16.
TEST_F(IopInterpTest, NotTakenBranchRunsNoEventTest)
{
	iopDev9IrqHandler = [] { return 0; };
	iopScheduleEvent(IopEvtDev9, 0);
	loadCode(0x1000, {immediate(OpBne, 0, 0, 4), Nop});
	steps(2);
	EXPECT_EQ(iopRegs.interrupt, 1u << IopEvtDev9);
	loadCode(0x2000, {immediate(OpBeq, 0, 0, 4), Nop});
	steps(1);
	EXPECT_EQ(iopRegs.interrupt, 0u);
	EXPECT_EQ(iopRegs.pc, 0x2014u);
}


TEST_F(IopInterpTest, LinkingBranchesLinkOnBothPaths)
{
	// BLTZAL (rt 16) and BGEZAL (rt 17) on r4, and on r31 itself, whose old value decides.
	const struct
	{
		uint32_t rt, rs, value;
		bool taken;
	} rows[] = {
		{16, 4, 0, false}, {16, 4, 5, false}, {16, 4, 0x80000000, true},
		{17, 4, 0, true}, {17, 4, 0x80000000, false},
		{16, 31, 0x80000000, true}, {17, 31, 0x80000000, false}, {17, 31, 0x10, true},
	};
	for (const auto& c : rows)
	{
		// Set before the operand, so that a row with rs 31 replaces this marker with its own
		// value.
		iopRegs.gpr[31] = 0xdead;
		iopRegs.gpr[c.rs] = c.value;
		loadCode(0x3000, {immediate(OpRegimm, c.rs, c.rt, 8), Nop});
		// The untaken case needs a second step to get past the NOP and reach 0x3008.
		steps(c.taken ? 1 : 2);
		// The link is written whether or not the branch is taken, but the condition must use the
		// value read before it. If the link came first, BLTZAL on r31 holding 0x80000000 would
		// test 0x3008 and fall through.
		EXPECT_EQ(iopRegs.gpr[31], 0x3008u) << std::hex << c.rt << " " << c.rs << " " << c.value;
		EXPECT_EQ(iopRegs.pc, c.taken ? 0x3024u : 0x3008u) << std::hex << c.rt << " " << c.rs << " " << c.value;
	}
}

// The target has to be read before the link is written, or the jump would go to 0x4008.
TEST_F(IopInterpTest, JalrWithRdEqualRsJumpsToTheOldValue)
{
	iopRegs.gpr[9] = 0x5000;
	loadCode(0x4000, {special(FnJalr, 9, 0, 9), Nop});
	steps(1);
	EXPECT_EQ(iopRegs.pc, 0x5000u);
	EXPECT_EQ(iopRegs.gpr[9], 0x4008u);
}

// The hi and lo fields are starting values; ADD and SUB must leave them alone, while the multiply
// and divide cases overwrite them.
struct ArithCase
{
	const char* name;
	uint32_t code, rs, rt, hi, lo;
	uint32_t expectRd, expectHi, expectLo;
};

class ArithmeticTest : public IopTest, public ::testing::WithParamInterface<ArithCase>
{
};

TEST_P(ArithmeticTest, Results)
{
	const ArithCase& c = GetParam();
	iopRegs.gpr[4] = c.rs;
	iopRegs.gpr[5] = c.rt;
	iopRegs.hi = c.hi;
	iopRegs.lo = c.lo;
	iopRegs.cop0[IopCop0::Status] = 0;
	loadCode(0x1000, {c.code});
	steps(1);
	EXPECT_EQ(iopRegs.gpr[6], c.expectRd);
	EXPECT_EQ(iopRegs.hi, c.expectHi);
	EXPECT_EQ(iopRegs.lo, c.expectLo);
	EXPECT_EQ(iopRegs.pc, 0x1004u);  // never an exception
}

// ADD and SUB wrap without an overflow exception. Division by zero leaves the dividend in hi; lo
// becomes -1 for a signed dividend of zero or more, 1 for a negative one, and all ones for DIVU.
// 0x80000000 / -1 would overflow on the host, so it has its own result: lo 0x80000000, hi 0.
// Signed division truncates toward zero, so -7 / 2 gives -3 with remainder -1.
INSTANTIATE_TEST_SUITE_P(Cases, ArithmeticTest,
	::testing::Values(ArithCase{"AddWraps", special(FnAdd, 4, 5, 6), 0x7fffffff, 1, 1, 2, 0x80000000, 1, 2},
		ArithCase{"SubWraps", special(FnSub, 4, 5, 6), 0x80000000, 1, 1, 2, 0x7fffffff, 1, 2},
		ArithCase{"DivByZero", special(FnDiv, 4, 5, 0), 7, 0, 0x11, 0x22, 0, 7, 0xffffffff},
		ArithCase{"DivZeroByZero", special(FnDiv, 4, 5, 0), 0, 0, 0x11, 0x22, 0, 0, 0xffffffff},
		ArithCase{"DivNegativeByZero", special(FnDiv, 4, 5, 0), static_cast<uint32_t>(-7), 0, 0x11, 0x22, 0,
			static_cast<uint32_t>(-7), 1},
		ArithCase{"DivMinByZero", special(FnDiv, 4, 5, 0), 0x80000000, 0, 0x11, 0x22, 0, 0x80000000, 1},
		ArithCase{"DivuByZero", special(FnDivu, 4, 5, 0), 7, 0, 0x11, 0x22, 0, 7, 0xffffffff},
		ArithCase{"DivuLargeByZero", special(FnDivu, 4, 5, 0), 0x80000000, 0, 0x11, 0x22, 0, 0x80000000, 0xffffffff},
		ArithCase{"DivMinByMinusOne", special(FnDiv, 4, 5, 0), 0x80000000, 0xffffffff, 9, 9, 0, 0, 0x80000000},
		ArithCase{"DivSignedRemainder", special(FnDiv, 4, 5, 0), static_cast<uint32_t>(-7), 2, 0, 0, 0,
			static_cast<uint32_t>(-1), static_cast<uint32_t>(-3)},
		ArithCase{"Mult", special(FnMult, 4, 5, 0), static_cast<uint32_t>(-3), 0x40000000, 0, 0, 0, 0xffffffff,
			0x40000000}),
	[](const ::testing::TestParamInfo<ArithCase>& info) { return std::string(info.param.name); });

// A load into r0 cannot be skipped as having no effect: reading ICTRL clears it, and that must
// happen although the value is thrown away.
TEST_F(IopInterpTest, LoadIntoR0StillReadsTheRegister)
{
	iopHwReg32(IopHwIctrl) = 1;
	iopRegs.gpr[4] = IopHwIctrl;
	loadCode(0x1000, {immediate(OpLw, 4, 0, 0)});
	steps(1);
	EXPECT_EQ(iopRegs.gpr[0], 0u);
	EXPECT_EQ(iopHwReg32(IopHwIctrl), 0u);
}

// Both results are checked in every case, so a load must leave memory alone and a store must leave
// rt alone.
struct UnalignedCase
{
	uint32_t op, offset, memory, rt, expectRt, expectMemory;
};

class UnalignedTest : public IopTest, public ::testing::WithParamInterface<UnalignedCase>
{
};

// Expected values: little-endian MIPS I byte lanes, worked byte by byte.
TEST_P(UnalignedTest, ByteLanes)
{
	const UnalignedCase& c = GetParam();
	ram32(0x2000) = c.memory;
	iopRegs.gpr[4] = 0x2000;
	iopRegs.gpr[5] = c.rt;
	loadCode(0x1000, {immediate(c.op, 4, 5, c.offset)});
	steps(1);
	EXPECT_EQ(iopRegs.gpr[5], c.expectRt);
	EXPECT_EQ(ram32(0x2000), c.expectMemory);
}

// LWL at offset 1 puts the bytes at 0 and 1 into the top of rt and keeps the rest, 0x2211ccdd; LWR
// at 1 puts bytes 1 to 3 into the bottom, 0xaa443322. SWL and SWR mirror this in memory. LWL at 3
// and LWR at 0 move the whole word.
INSTANTIATE_TEST_SUITE_P(Cases, UnalignedTest,
	::testing::Values(UnalignedCase{OpLwl, 1, 0x44332211, 0xaabbccdd, 0x2211ccdd, 0x44332211},
		UnalignedCase{OpLwr, 1, 0x44332211, 0xaabbccdd, 0xaa443322, 0x44332211},
		UnalignedCase{OpLwl, 3, 0x44332211, 0xaabbccdd, 0x44332211, 0x44332211},
		UnalignedCase{OpLwr, 0, 0x44332211, 0xaabbccdd, 0x44332211, 0x44332211},
		UnalignedCase{OpLwl, 0, 0x44332211, 0xaabbccdd, 0x11bbccdd, 0x44332211},
		UnalignedCase{OpLwr, 3, 0x44332211, 0xaabbccdd, 0xaabbcc44, 0x44332211},
		UnalignedCase{OpSwl, 1, 0x44332211, 0xaabbccdd, 0xaabbccdd, 0x4433aabb},
		UnalignedCase{OpSwr, 1, 0x44332211, 0xaabbccdd, 0xaabbccdd, 0xbbccdd11},
		UnalignedCase{OpSwl, 3, 0x44332211, 0xaabbccdd, 0xaabbccdd, 0xaabbccdd},
		UnalignedCase{OpSwr, 3, 0x44332211, 0xaabbccdd, 0xaabbccdd, 0xdd332211}));

TEST_F(IopInterpTest, SyscallInADelaySlot)
{
	iopRegs.cop0[IopCop0::Cause] = 0x00000300;
	iopRegs.cop0[IopCop0::Status] = 0;
	loadCode(0x1000, {immediate(OpBeq, 0, 0, 8), special(FnSyscall, 0, 0, 0)});
	steps(1);
	EXPECT_EQ(iopRegs.pc, 0x80000080u);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Epc], 0x1000u);
	// Bit 31 marks the delay slot, and EPC names the branch so that returning runs it again. The
	// syscall code 8 sits at bit 2 as 0x20, and the pending bits 0x300 set beforehand are kept.
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause], 0x80000320u);

	loadCode(0x1000, {special(FnSyscall, 0, 0, 0)});
	steps(1);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Epc], 0x1000u);
	// Outside a delay slot bit 31 must be cleared again, not left over from the first exception.
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause], 0x00000320u);
}

TEST_F(IopInterpTest, InterruptAfterABranchSavesTheTarget)
{
	// Bit 0 enables interrupts and bit 10 unmasks the line that the interrupt controller drives.
	iopRegs.cop0[IopCop0::Status] = 0x401;
	iopHwReg32(IopHwIctrl) = 1;
	iopHwReg32(IopHwImask) = 1;
	iopHwReg32(IopHwIreg) = 1;
	loadCode(0x1000, {immediate(OpBeq, 0, 0, 3), Nop});
	steps(1);
	EXPECT_EQ(iopRegs.pc, 0x80000080u);
	// The branch and its delay slot are complete by then, so EPC is the target 0x1004 + 12 and no
	// delay slot is marked.
	EXPECT_EQ(iopRegs.cop0[IopCop0::Epc], 0x1010u);
}

TEST_F(IopInterpTest, UnknownEncodingsWarnOnceAndChangeNothing)
{
	CapturedConsole console;
	const uint32_t cop2 = (OpCop2 << 26) | 0x123;
	iopRegs.gpr[2] = 0x77;
	// The same COP2 word appears twice to show that the warning is kept per encoding; the
	// different word after it still gets its own.
	loadCode(0x1000, {cop2, cop2, (OpCop2 << 26) | 0x456, 0xfc000000});
	steps(4);
	EXPECT_EQ(iopRegs.gpr[2], 0x77u);
	EXPECT_EQ(iopRegs.pc, 0x1010u);
	const std::string& text = console.Text();
	const std::string first = "psx: Unimplemented op 48000123";
	EXPECT_NE(text.find(first), std::string::npos);
	// Searching from one past the first match finds a repeat if there is one.
	EXPECT_EQ(text.find(first, text.find(first) + 1), std::string::npos);
	EXPECT_NE(text.find("psx: Unimplemented op 48000456"), std::string::npos);
	EXPECT_NE(text.find("psx: Unimplemented op fc000000"), std::string::npos);
}

TEST_F(IopInterpTest, Cop0MovesArePlainStorage)
{
	iopRegs.gpr[4] = 0x12345678;
	// MTC0 r4 into register 15, then MFC0 back into r5; even PRId takes the written value.
	loadCode(0x1000, {(OpCop0 << 26) | (4 << 21) | (4 << 16) | (15 << 11), (OpCop0 << 26) | (0 << 21) | (5 << 16) | (15 << 11)});
	steps(2);
	EXPECT_EQ(iopRegs.cop0[IopCop0::PRid], 0x12345678u);
	EXPECT_EQ(iopRegs.gpr[5], 0x12345678u);
}
}

namespace
{
// Code without a taken branch still returns to the EE: its blocks are cut at 4096 instructions.
TEST_F(IopInterpTest, CodeWithoutBranchesEndsTheSliceAtTheCut)
{
	iopRegs.pc = 0x1000;  // zeroed RAM: SLL r0, r0, 0 over and over
	EXPECT_EQ(iopInterpCpu.ExecuteCycles(8), 8 - 4096 * 8);
	EXPECT_EQ(iopRegs.pc, 0x1000u + 4096 * 4);
	// Three cuts of 4096 instructions use this budget up exactly, and a slice stops at zero
	// without starting a fourth.
	EXPECT_EQ(iopInterpCpu.ExecuteCycles(3 * 4096 * 8), 0);
}
}

namespace
{
// A J through a linked import stub (delay slot ADDIU r0, r0, index) may be taken over by the
// import handlers: sysmem's Kprintf (14) is, an unknown index is not.
TEST_F(IopInterpTest, JumpThroughAnImportStub)
{
	ram32(0x1000) = 0x41e00000;  // import table header; the module name follows 12 bytes on
	std::memcpy(iopDmaPointer(0x100c), "sysmem\0\0", 8);
	// A handled import returns straight to ra, so ra needs an address different from the jump
	// target to tell the two outcomes apart.
	iopRegs.gpr[31] = 0x5000;
	iopRegs.gpr[29] = 0x8000;

	loadCode(0x1100, {jump(OpJ, 0x2000), immediate(OpAddiu, 0, 0, 14)});
	const uint32_t cycle = iopRegs.cycle;
	steps(1);
	EXPECT_EQ(iopRegs.pc, 0x5000u);  // returned to ra; the delay slot did not run
	// Only the J is charged, since its delay slot is skipped.
	EXPECT_EQ(iopRegs.cycle - cycle, 1u);

	loadCode(0x1200, {jump(OpJ, 0x2000), immediate(OpAddiu, 0, 0, 0x7ff)});
	steps(1);
	EXPECT_EQ(iopRegs.pc, 0x2000u);  // declined: the jump and its delay slot run
	// One cycle from the handled call plus two for this jump and its delay slot.
	EXPECT_EQ(iopRegs.cycle - cycle, 3u);
}
}
