// COP0 register moves, performance counters, the coprocessor-0 condition and branches, ERET, EI/DI.
#include "memory/Memory.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "ee/R5900Cop0.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace
{
	// Builds the instruction word for a move from COP0 register rd, with rt at bit 16, rd at bit
	// 11 and sel in the lowest bits. No field is masked, so an argument too wide for its place
	// would spill into the next one.
	uint32_t mfc0(uint32_t rt, uint32_t rd, uint32_t sel = 0)
	{
		return 0x40000000 | (rt << 16) | (rd << 11) | sel;
	}

	uint32_t mtc0(uint32_t rt, uint32_t rd, uint32_t sel = 0)
	{
		return 0x40800000 | (rt << 16) | (rd << 11) | sel;
	}

	// Calls an instruction handler directly, with no fetch. The handler takes its operands from
	// cpuRegs.code, so that must be stored first. Nothing here advances cpuRegs.cycle; a test that
	// needs time to pass sets it.
	void run(void (*routine)(), uint32_t code)
	{
		cpuRegs.code = code;
		routine();
	}

	class Cop0Test : public ::testing::Test
	{
	protected:
		// Puts the clock and the three stamps on the same cycle, so no time is owed to Count or
		// the performance counters when a test starts. This has to follow the reset, which sets
		// these values itself.
		void SetUp() override
		{
			eeCpuReset();
			cpuRegs.cycle = 1000;
			cop0CountLastCycle = 1000;
			perfCounterLastCycle[0] = perfCounterLastCycle[1] = 1000;
		}
	};
}

// Count catches up by the cycles since its stamp, here 1050 - 1000 = 50. The second read finds
// none elapsed and still moves Count on by one, to 0x100 + 51.
TEST_F(Cop0Test, CountReadsTwiceInOneCycleDifferByOne)
{
	cpuRegs.CP0[Cop0::Count] = 0x100;
	cpuRegs.cycle = 1050;
	run(MFC0, mfc0(8, Cop0::Count));
	EXPECT_EQ(cpuRegs.GPR[8].ud[0], 0x100u + 50);
	run(MFC0, mfc0(9, Cop0::Count));
	EXPECT_EQ(cpuRegs.GPR[9].ud[0], 0x100u + 51);
}

TEST_F(Cop0Test, CountReadIntoR0StillAdvancesCount)
{
	cpuRegs.CP0[Cop0::Count] = 7;
	cpuRegs.cycle = 1010;
	run(MFC0, mfc0(0, Cop0::Count));
	EXPECT_EQ(cpuRegs.CP0[Cop0::Count], 17u);
	EXPECT_EQ(cpuRegs.GPR[0].ud[0], 0u);
	// The stamp moves along with Count; otherwise the same 10 cycles would be added again by the
	// next read.
	EXPECT_EQ(cop0CountLastCycle, 1010u);
}

TEST_F(Cop0Test, PerfReadIntoR0DoesNotUpdateCounters)
{
	// Stored directly, since an MTC0 write to PCCR would drop bit 0.
	cpuRegs.PCCR = 0x1 | (1 << 5);
	cpuRegs.cycle = 1100;
	run(MFC0, mfc0(0, Cop0::Perf, 1));
	EXPECT_EQ(cpuRegs.PCR0, 0u);
	// The skipped update leaves the stamp at 1000, so no cycles are lost: the read into r4 below
	// still counts all 100.
	EXPECT_EQ(perfCounterLastCycle[0], 1000u);
	run(MFC0, mfc0(4, Cop0::Perf, 1));
	EXPECT_EQ(cpuRegs.PCR0, 100u);
	EXPECT_EQ(cpuRegs.GPR[4].ud[0], 100u);
}

// One MFC0 read: value is planted in the register picked by rd and sel, and expected is the low 64
// bits of the target GPR afterwards.
struct MoveCase
{
	const char* what;
	uint32_t rd, sel, value;
	uint64_t expected;
};

class Mfc0ReadTest : public Cop0Test, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(Mfc0ReadTest, WidensAsTheRegisterWants)
{
	const MoveCase& c = GetParam();
	// The performance registers are fields of their own, outside the CP0 array, so sel picks which
	// one receives the value.
	if (c.rd == Cop0::Perf)
		(c.sel == 0 ? cpuRegs.PCCR : c.sel == 1 ? cpuRegs.PCR0 : cpuRegs.PCR1) = c.value;
	else
		cpuRegs.CP0[c.rd] = c.value;
	// The upper half must survive every move. The lower half's pattern is also the expected result
	// of the Debug case, where the target is not written.
	cpuRegs.GPR[5].ud[0] = 0x1111111111111111;
	cpuRegs.GPR[5].ud[1] = 0x2222222222222222;
	run(MFC0, mfc0(5, c.rd, c.sel));
	EXPECT_EQ(cpuRegs.GPR[5].ud[0], c.expected) << c.what;
	EXPECT_EQ(cpuRegs.GPR[5].ud[1], 0x2222222222222222u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Mfc0ReadTest,
	::testing::Values(
		MoveCase{"Status all ones through the mask", Cop0::Status, 0, 0xFFFFFFFF, 0xFFFFFFFFF0C79C1F},
		MoveCase{"Status without bit 31", Cop0::Status, 0, 0x7FFFFFFF, 0x0000000070C79C1F},
		MoveCase{"EPC sign-extended", Cop0::EPC, 0, 0x80001000, 0xFFFFFFFF80001000},
		MoveCase{"Compare sign-extended", Cop0::Compare, 0, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
		MoveCase{"BadVAddr positive", Cop0::BadVAddr, 0, 0x7FFFFFFF, 0x000000007FFFFFFF},
		MoveCase{"PRId plain", Cop0::PRId, 0, 0x2E20, 0x2E20},
		MoveCase{"PCCR sign-extended", Cop0::Perf, 0, 0x80000000, 0xFFFFFFFF80000000},
		MoveCase{"Debug only prints", Cop0::Debug, 0, 0x5, 0x1111111111111111}));

TEST_F(Cop0Test, CompareWriteChangesOnlyCompareAndAcknowledgesTheTimer)
{
	cpuRegs.CP0[Cop0::Cause] = Cop0Bits::IP7 | Cop0Bits::IP2;
	// The whole register file is compared with this snapshot, so each intended change has to be
	// copied into it: Cause without IP7, the source GPR, Compare, and the instruction word that
	// run() stores. Any other difference is a side effect and fails.
	R5900RegisterFile before = cpuRegs;
	before.CP0[Cop0::Cause] = Cop0Bits::IP2;
	const uint32_t next = eeNextEventCycle;
	// Only the low word reaches Compare; the set upper bits must be dropped.
	cpuRegs.GPR[3].ud[0] = 0xFFFFFFFF00001234;
	before.GPR[3] = cpuRegs.GPR[3];
	run(MTC0, mtc0(3, Cop0::Compare));
	before.CP0[Cop0::Compare] = 0x1234;
	before.code = cpuRegs.code;
	EXPECT_EQ(std::memcmp(&before, &cpuRegs, sizeof(cpuRegs)), 0);
	EXPECT_EQ(eeNextEventCycle, next);
}

TEST_F(Cop0Test, CountReadThatReachesCompareRaisesIp7)
{
	cpuRegs.CP0[Cop0::Count] = 100;
	cpuRegs.CP0[Cop0::Compare] = 150;
	cpuRegs.CP0[Cop0::Cause] = 0;
	cop0CountLastCycle = cpuRegs.cycle;
	// One cycle short of the match: 100 + 49 = 149, so IP7 stays clear. The next cycle brings
	// Count to 150 and raises it.
	cpuRegs.cycle += 49;
	run(MFC0, mfc0(2, Cop0::Count));
	EXPECT_EQ(cpuRegs.GPR[2].ud[0], 149u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0u);
	cpuRegs.cycle += 1;
	run(MFC0, mfc0(2, Cop0::Count));
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], uint32_t(Cop0Bits::IP7));
	cpuRegs.cycle += 5000;
	run(MFC0, mfc0(2, Cop0::Count));
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], uint32_t(Cop0Bits::IP7)) << "stays until Compare is written";
}

TEST_F(Cop0Test, StatusWriteBringsTheEventTestNear)
{
	// The event is 500 cycles away. The Status write pulls it in to cycle + 4 = 1004, but an event
	// already closer, such as 1003, must not be pushed back.
	eeNextEventCycle = 1000 + 500;
	cpuRegs.GPR[2].uw[0] = 0x10401;
	run(MTC0, mtc0(2, Cop0::Status));
	EXPECT_EQ(cpuRegs.CP0[Cop0::Status], 0x10401u);
	EXPECT_EQ(eeNextEventCycle, 1004u);

	eeNextEventCycle = 1003;  // already near: left alone
	run(MTC0, mtc0(2, Cop0::Status));
	EXPECT_EQ(eeNextEventCycle, 1003u);
}

TEST_F(Cop0Test, UnsupportedPerfEventIsKeptAndNeverCounts)
{
	cpuRegs.GPR[2].uw[0] = 0x2 | (8 << 5);
	run(MTC0, mtc0(2, Cop0::Perf, 0));
	EXPECT_EQ(cpuRegs.PCCR, 0x2u | (8 << 5));
	// 4000 cycles pass with event 8 selected, and PCR0 must still read zero.
	cpuRegs.cycle = 5000;
	run(MFC0, mfc0(4, Cop0::Perf, 1));
	EXPECT_EQ(cpuRegs.PCR0, 0u);
}

// A PCCR write keeps bits 1-9, 11-19 and 31 (CTE).
TEST_F(Cop0Test, PccrWriteKeepsItsDefinedBits)
{
	// Bits 1-9 give 0x3FE and bits 11-19 give 0xFF800, together 0xFFBFE. 0x401 holds only bits 0
	// and 10, so nothing of it is kept.
	for (const auto& [written, kept] : {std::pair<uint32_t, uint32_t>{0x7FFFFFFF, 0x000FFBFE}, {0xFFFFFFFF, 0x800FFBFE},
			 {0x00000401, 0}, {0x80000000, 0x80000000}})
	{
		cpuRegs.GPR[2].uw[0] = written;
		run(MTC0, mtc0(2, Cop0::Perf, 0));
		EXPECT_EQ(cpuRegs.PCCR, kept) << std::hex << written;
	}
}

// Register 25 by sel, every value of the field: an even sel reads PCCR (MFPS, any specifier) and
// only sel 0 writes it; an odd one reaches PCR0, or PCR1 with bit 1 set (MFPC/MTPC).
TEST_F(Cop0Test, PerfRegisterBySel)
{
	for (uint32_t sel = 0; sel < 64; ++sel)
	{
		const uint32_t pccr = 0x80000000 | (16 << 5);  // event 16 counts nothing
		const uint32_t expected = !(sel & 1) ? pccr : (sel & 2) ? 0x22222222 : 0x11111111;
		// Reloaded on every pass, because the MTC0 below changes one of them for sel 0 and for the
		// odd values.
		cpuRegs.PCCR = pccr;
		cpuRegs.PCR0 = 0x11111111;
		cpuRegs.PCR1 = 0x22222222;
		cpuRegs.GPR[5].ud[0] = 0;
		run(MFC0, mfc0(5, Cop0::Perf, sel));
		EXPECT_EQ(cpuRegs.GPR[5].ud[0], uint64_t(int64_t(int32_t(expected)))) << "MFC0 sel " << sel;

		// Bit 10 tells the registers apart: PCCR drops it and keeps 0xB00, while a counter takes
		// the full 0xF00. For sel 2 the write must change nothing, and sel 5 reaches PCR0 just as
		// sel 1 does.
		cpuRegs.GPR[6].uw[0] = 0x00000F00;
		run(MTC0, mtc0(6, Cop0::Perf, sel));
		EXPECT_EQ(cpuRegs.PCCR, sel == 0 ? 0x00000B00u : pccr) << "MTC0 sel " << sel;
		EXPECT_EQ(cpuRegs.PCR0, (sel & 3) == 1 ? 0xF00u : 0x11111111u) << "MTC0 sel " << sel;
		EXPECT_EQ(cpuRegs.PCR1, (sel & 3) == 3 ? 0xF00u : 0x22222222u) << "MTC0 sel " << sel;
	}
}

// Writing a counter also moves its stamp to the current cycle. Count written as 40 at cycle 2000
// therefore reads 50 at 2010; with the old stamp of 1000 it would also gain the cycles from before
// the write.
TEST_F(Cop0Test, CounterWritesRestartTheirStamps)
{
	cpuRegs.cycle = 2000;
	cpuRegs.GPR[2].uw[0] = 40;
	run(MTC0, mtc0(2, Cop0::Count));
	run(MTC0, mtc0(2, Cop0::Perf, 1));
	run(MTC0, mtc0(2, Cop0::Perf, 3));
	EXPECT_EQ(cop0CountLastCycle, 2000u);
	EXPECT_EQ(perfCounterLastCycle[0], 2000u);
	EXPECT_EQ(perfCounterLastCycle[1], 2000u);
	cpuRegs.cycle = 2010;
	run(MFC0, mfc0(4, Cop0::Count));
	EXPECT_EQ(cpuRegs.GPR[4].ud[0], 50u);
}

// Uses no fixture, as its SetUp would overwrite the stamps that the reset is being checked for. A
// stale stamp would make the first read add a huge difference.
TEST(Cop0Reset, CountDoesNotJumpAfterReset)
{
	cop0CountLastCycle = 0x12345678;
	perfCounterLastCycle[0] = 0x12345678;
	eeCpuReset();
	cpuRegs.code = mfc0(4, Cop0::Count);
	MFC0();
	EXPECT_EQ(cpuRegs.GPR[4].ud[0], 1u);  // same cycle as the reset: advances by one
	cpuRegs.PCCR = 0x1 | (1 << 5);
	cpuRegs.cycle = 10;
	eeCop0PerfUpdate();
	EXPECT_EQ(cpuRegs.PCR0, 10u);
}

// The condition is 1 when every channel selected in the low ten bits of pcr has its bit set in
// stat. Selecting none gives 1; 0x3FF against 0x3FE gives 0 because channel 0 is missing.
struct ConditionCase
{
	uint32_t pcr, stat, condition;
};

class Cop0ConditionTest : public Cop0Test, public ::testing::WithParamInterface<ConditionCase>
{
};

TEST_P(Cop0ConditionTest, Table)
{
	eeHwReg32(HwDmacPcr) = GetParam().pcr;
	eeHwReg32(HwDmacStat) = GetParam().stat;
	EXPECT_EQ(eeCop0Condition(), GetParam().condition);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cop0ConditionTest,
	::testing::Values(
		ConditionCase{0x000, 0x000, 1},
		ConditionCase{0x004, 0x000, 0},
		ConditionCase{0x004, 0x004, 1},
		ConditionCase{0x3FF, 0x3FE, 0},
		ConditionCase{0x3FF, 0x3FF, 1},
		ConditionCase{0xFFFFFC00, 0x000, 1},     // bits 10-31 take no part
		ConditionCase{0x001, 0xFFFFFC00, 0}));

// On entry pc is already the delay slot's address, 0x1004. A plain branch not taken leaves it
// there so the slot runs next; the likely forms step over the slot to 0x1008.
TEST_F(Cop0Test, NotTakenBranchesRunOrSkipTheDelaySlot)
{
	eeHwReg32(HwDmacPcr) = 0;  // condition 1
	cpuRegs.pc = 0x1004;
	run(BC0F, 0x41000010);
	EXPECT_EQ(cpuRegs.pc, 0x1004u);
	run(BC0FL, 0x41020010);
	EXPECT_EQ(cpuRegs.pc, 0x1008u);
	eeHwReg32(HwDmacPcr) = 4;  // channel 2 selected, not done: condition 0
	cpuRegs.pc = 0x1004;
	run(BC0T, 0x41010010);
	EXPECT_EQ(cpuRegs.pc, 0x1004u);
	run(BC0TL, 0x41030010);
	EXPECT_EQ(cpuRegs.pc, 0x1008u);
}

TEST_F(Cop0Test, TakenBranchRunsDelaySlotAndMovesToTarget)
{
	// A taken branch executes its delay slot inside the handler, so the memory at 0x1004 must hold
	// a harmless instruction.
	std::memset(eeMemory->mainRam + 0x1000, 0, 16);  // NOPs
	eeHwReg32(HwDmacPcr) = 0;
	cpuRegs.pc = 0x1004;  // branch at 0x1000
	// The offset counts from the delay slot: 0x1004 - 2 * 4 = 0xFFC.
	run(BC0T, 0x41010000 | 0xFFFE);  // offset -2 words
	EXPECT_EQ(cpuRegs.pc, 0x1004u - 8);
	EXPECT_EQ(cpuRegs.branch, 0u);
}

struct EretCase
{
	uint32_t status, pc, statusAfter;
};

class EretTest : public Cop0Test, public ::testing::WithParamInterface<EretCase>
{
};

// ERL takes precedence: if set, ERET goes to ErrorPC and clears ERL alone, so 0x10407 becomes
// 0x10403. Otherwise it goes to EPC and clears EXL, even when EXL was not set. In each case the
// next event is pulled in from 4000 to 1004.
TEST_P(EretTest, ReturnsThroughErrorPcOrEpc)
{
	cpuRegs.CP0[Cop0::Status] = GetParam().status;
	cpuRegs.CP0[Cop0::EPC] = 0x00100000;
	cpuRegs.CP0[Cop0::ErrorPC] = 0x00200000;
	eeNextEventCycle = 1000 + 3000;
	run(ERET, 0x42000018);
	EXPECT_EQ(cpuRegs.pc, GetParam().pc);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Status], GetParam().statusAfter);
	EXPECT_EQ(eeNextEventCycle, 1004u);
}

INSTANTIATE_TEST_SUITE_P(Cases, EretTest,
	::testing::Values(
		EretCase{0x10403, 0x00100000, 0x10401},  // EXL
		EretCase{0x10407, 0x00200000, 0x10403},  // ERL and EXL: EXL stays
		EretCase{0x00004, 0x00200000, 0x00000},
		EretCase{0x00000, 0x00100000, 0x00000}));

struct EiDiCase
{
	uint32_t status;
	bool permitted;
};

class EiDiTest : public Cop0Test, public ::testing::WithParamInterface<EiDiCase>
{
};

// EI and DI work in kernel mode, or in any mode with EDI, EXL or ERL set. When refused they leave
// Status as it was, and a refused EI also leaves the next event at 5000.
TEST_P(EiDiTest, PermissionTable)
{
	const EiDiCase& c = GetParam();
	cpuRegs.CP0[Cop0::Status] = c.status;
	eeNextEventCycle = 5000;
	run(EI, 0x42000038);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Status], c.permitted ? c.status | Cop0Bits::EIE : c.status);
	EXPECT_EQ(eeNextEventCycle, c.permitted ? 1004u : 5000u);

	// EIE is set beforehand so that a permitted DI has something to clear and a refused one
	// visibly leaves it.
	cpuRegs.CP0[Cop0::Status] = c.status | Cop0Bits::EIE;
	run(DI, 0x42000039);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Status], c.permitted ? c.status : c.status | Cop0Bits::EIE);
}

INSTANTIATE_TEST_SUITE_P(Cases, EiDiTest,
	::testing::Values(
		EiDiCase{0x00000000, true},                      // kernel mode
		EiDiCase{0x00000010, false},                     // user mode (KSU = 2)
		EiDiCase{0x00000008, false},                     // supervisor mode
		EiDiCase{0x00000010 | Cop0Bits::EDI, true},
		EiDiCase{0x00000010 | Cop0Bits::EXL, true},
		EiDiCase{0x00000010 | Cop0Bits::ERL, true}));
