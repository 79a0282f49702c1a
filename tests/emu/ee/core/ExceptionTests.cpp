// EE exception entry, interrupt enable test, TLB-miss entry, traps and overflow-checked adds.
#include "ee/R5900.h"

#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
	// The tests that call cpuException or the add helpers directly set pc to this address, while
	// the trap and TLB-miss tests set Pc + 4, because those entries run after pc has moved past
	// the instruction. EPC still has to come back as Pc.
	constexpr uint32_t Pc = 0x00100010;

	struct EntryCase
	{
		// Printed on a failed check, since the rows otherwise show only as numbered cases.
		const char* what;
		uint32_t code;
		uint32_t status;  // BEV / EXL combinations (ERL clear)
		uint32_t bd;
		// Expected results. The cause here leaves out the pending interrupt bits, which the test
		// ORs in itself.
		uint32_t pc, epc, cause;
	};

	constexpr uint32_t Bev = Cop0Bits::BEV;
	constexpr uint32_t Exl = Cop0Bits::EXL;
	// A value no entry would compute from Pc, so a kept EPC can be told from a rewritten one.
	constexpr uint32_t OldEpc = 0xDEAD0000;

	class ExceptionEntryTest : public ::testing::TestWithParam<EntryCase>
	{
	};
}

TEST_P(ExceptionEntryTest, VectorEpcAndCause)
{
	const EntryCase& c = GetParam();
	cpuRegs = R5900RegisterFile{};
	cpuRegs.pc = Pc;
	// The delay-slot flag goes in twice, as cpuRegs.branch and as the argument, and the entry must
	// leave branch at 0 or the next exception would look like one in a delay slot.
	cpuRegs.branch = c.bd;
	cpuRegs.CP0[Cop0::Status] = c.status;
	cpuRegs.CP0[Cop0::EPC] = OldEpc;
	// Pending IP7 and IP2 stay; the old exception code is replaced.
	constexpr uint32_t Pending = Cop0Bits::IP7 | Cop0Bits::IP2;
	// With the old code bits already set, an entry that only ORed its own code in would leave
	// extra bits behind and fail the Cause check.
	cpuRegs.CP0[Cop0::Cause] = Pending | Cop0Bits::ExcCode;
	cpuException(c.code, c.bd);
	EXPECT_EQ(cpuRegs.pc, c.pc) << c.what;
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], c.epc) << c.what;
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], c.cause | Pending) << c.what;
	EXPECT_TRUE(cpuRegs.CP0[Cop0::Status] & Exl) << c.what;
	EXPECT_EQ(cpuRegs.branch, 0u) << c.what;
}

// The expected vector is a base plus an offset. The base is 0x80000000, or 0xBFC00200 with BEV;
// the offset is 0 for a TLB refill, 0x180 for the general case and 0x200 for an interrupt, so an
// interrupt with BEV lands on 0xBFC00400. With EXL already set every kind uses 0x180, and neither
// EPC nor the BD bit changes, even in the row that passes bd = 1.
INSTANTIATE_TEST_SUITE_P(Cases, ExceptionEntryTest,
	::testing::Values(
		EntryCase{"INTC interrupt", 0x400, 0, 0, 0x80000200, Pc, 0x400},
		EntryCase{"INTC interrupt in delay slot", 0x400, 0, 1, 0x80000200, Pc - 4, 0x80000400},
		EntryCase{"interrupt with BEV", 0xC00, Bev, 0, 0xBFC00400, Pc, 0xC00},
		EntryCase{"timer", 0x8000, 0, 0, 0x80000200, Pc, 0x8000},
		EntryCase{"syscall", 0x20, 0, 0, 0x80000180, Pc, 0x20},
		EntryCase{"break with BEV", 0x24, Bev, 0, 0xBFC00380, Pc, 0x24},
		EntryCase{"overflow in delay slot", 0x30, 0, 1, 0x80000180, Pc - 4, 0x80000030},
		EntryCase{"TLB refill load", 0x08, 0, 0, 0x80000000, Pc, 0x08},
		EntryCase{"TLB refill store with BEV", 0x0C, Bev, 0, 0xBFC00200, Pc, 0x0C},
		EntryCase{"EXL set: interrupt uses 0x180", 0x400, Exl, 1, 0x80000180, OldEpc, 0x400},
		EntryCase{"EXL set: TLB miss uses 0x180", 0x08, Exl | Bev, 0, 0xBFC00380, OldEpc, 0x08}));

// With ERL set the trap still records its code in Cause, but pc goes to the reset vector although
// BEV is clear. EPC stays as it was, and the exact Status comparison shows that EXL is not added.
TEST(ExceptionLevel2, TrapWithErlRestartsAtResetVector)
{
	cpuRegs = R5900RegisterFile{};
	cpuRegs.pc = Pc + 4;
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::ERL;
	cpuRegs.CP0[Cop0::EPC] = OldEpc;
	eeRaiseTrap();
	EXPECT_EQ(cpuRegs.pc, 0xBFC00000u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x34u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], OldEpc);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Status], Cop0Bits::ERL);
}

TEST(ExceptionTrap, EpcNamesTheTrapOrItsBranch)
{
	cpuRegs = R5900RegisterFile{};
	cpuRegs.pc = Pc + 4;  // past the trap
	// eeRaiseTrap takes no arguments and works from cpuRegs: EPC is pc - 4, or pc - 8 when branch
	// is set, here 0x00100010 and then 0x0010000C.
	eeRaiseTrap();
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], Pc);
	EXPECT_EQ(cpuRegs.pc, 0x80000180u);

	// A fresh register file is needed because an entry leaves EXL set, and with EXL set a second
	// exception would not update EPC.
	cpuRegs = R5900RegisterFile{};
	cpuRegs.pc = Pc + 4;
	cpuRegs.branch = 1;
	eeRaiseTrap();
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], Pc - 4);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], Cop0Bits::BD | 0x34);
}

struct EnableCase
{
	uint32_t status, mask;
	bool enabled;
};

class InterruptsEnabledTest : public ::testing::TestWithParam<EnableCase>
{
};

TEST_P(InterruptsEnabledTest, Table)
{
	// Only Status is written and the register file is not cleared, so the table holds only while
	// the answer depends on nothing else in cpuRegs.
	cpuRegs.CP0[Cop0::Status] = GetParam().status;
	EXPECT_EQ(eeInterruptsEnabled(GetParam().mask), GetParam().enabled);
}

// In 0x10401, bit 16 is EIE, bit 10 the mask for 0x400 and bit 0 IE. Asking for 0x800 fails
// because its mask bit is clear.
INSTANTIATE_TEST_SUITE_P(Cases, InterruptsEnabledTest,
	::testing::Values(
		EnableCase{0x10401, 0x400, true},
		EnableCase{0x10401, 0x800, false},
		EnableCase{0x10C01, 0xC00, true},
		EnableCase{0x10403, 0x400, false},   // EXL
		EnableCase{0x10405, 0x400, false},   // ERL
		EnableCase{0x00401, 0x400, false},   // no EIE
		EnableCase{0x10400, 0x400, false},   // no IE
		EnableCase{0x10401, 0x000, false}));  // nothing pending

TEST(TlbMissEntry, SetsBadVAddrContextEntryHi)
{
	cpuRegs = R5900RegisterFile{};
	cpuRegs.pc = Pc + 4;  // past the faulting load
	cpuRegs.CP0[Cop0::EntryHi] = 0x0000ABCD;
	// Every bit outside the 0x7FFFF0 field is set and the field itself is zero, so a write that
	// spills out of the field or clobbers its neighbours shows.
	cpuRegs.CP0[Cop0::Context] = 0xFF80000F;
	cpuTlbMissLoad(0x12345678, 0);
	EXPECT_EQ(cpuRegs.CP0[Cop0::BadVAddr], 0x12345678u);
	// The address supplies bits 13 and up, and the low 13 bits keep their old value: 0x12344000 |
	// 0x0BCD = 0x12344BCD.
	EXPECT_EQ(cpuRegs.CP0[Cop0::EntryHi], 0x12344000u | (0xABCD & 0x1FFF));
	// The field holds the address shifted right by 13, placed at bit 4: 0x12345678 >> 13 = 0x91A2,
	// giving 0x91A20.
	EXPECT_EQ(cpuRegs.CP0[Cop0::Context] & 0x7FFFF0, 0x91A20u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Context] & ~0x7FFFF0u, 0xFF80000Fu);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x08u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], Pc);
	EXPECT_EQ(cpuRegs.pc, 0x80000000u);
}

TEST(TlbMissEntry, HonoursBevAndDelaySlot)
{
	cpuRegs = R5900RegisterFile{};
	cpuRegs.pc = Pc + 4;
	cpuRegs.branch = 1;
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::BEV;
	cpuTlbMissStore(0x00400000, cpuRegs.branch);
	EXPECT_EQ(cpuRegs.pc, 0xBFC00200u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], Pc - 4);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], Cop0Bits::BD | 0x0C);
	EXPECT_EQ(cpuRegs.branch, 0u);
}

// A handler whose own access misses, in a delay slot, takes the exception without end: its lines
// show once and then as counts, so the log does not flood.
TEST(TlbMissEntry, RepeatedMissesInADelaySlotDoNotFloodTheLog)
{
	ConsoleCapture console;
	for (int i = 0; i < 100000; i++)
	{
		// Clearing the registers each time drops EXL, so every round is a full delay-slot entry
		// that could log again.
		cpuRegs = R5900RegisterFile{};
		cpuRegs.pc = Pc + 4;
		cpuRegs.branch = 1;
		cpuTlbMissStore(0x00400000, cpuRegs.branch);
	}
	EXPECT_LE(console.CountLinesEqual("branch delay!!"), 1u) << console.Text();
	// The limit leaves room for a few repeat counts, but not for a line per miss.
	EXPECT_LE(console.Lines().size(), 12u) << console.Text();
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], Cop0Bits::BD | 0x0C);
}

struct AddCase
{
	// Both widths share this type; result is ignored in rows that overflow.
	uint64_t a, b;
	bool overflow;
	uint64_t result;
};

class AddOverflow32Test : public ::testing::TestWithParam<AddCase>
{
};

TEST_P(AddOverflow32Test, Table)
{
	const AddCase& c = GetParam();
	cpuRegs = R5900RegisterFile{};
	// The add helper expects pc on the add itself, unlike eeRaiseTrap, so EPC equals Pc without a
	// correction.
	cpuRegs.pc = Pc;
	uint64_t dest = 0x5555555555555555;
	EXPECT_EQ(eeAddOverflow32(static_cast<uint32_t>(c.a), static_cast<uint32_t>(c.b), &dest), c.overflow);
	// On overflow the destination must keep its marker; otherwise it gets the 32-bit sum
	// sign-extended to 64 bits.
	EXPECT_EQ(dest, c.overflow ? 0x5555555555555555 : c.result);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], c.overflow ? 0x30u : 0u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], c.overflow ? Pc : 0u);
}

// Overflow is signed: 0xFFFFFFFF + 1 is -1 + 1 = 0 and passes despite the carry, while 0x40000000
// + 0x40000000 passes the largest positive word and traps.
INSTANTIATE_TEST_SUITE_P(Cases, AddOverflow32Test,
	::testing::Values(
		AddCase{0x7FFFFFFF, 1, true, 0},
		AddCase{0x80000000, 0xFFFFFFFF, true, 0},
		AddCase{0xFFFFFFFF, 1, false, 0},
		AddCase{0x7FFFFFFE, 1, false, 0x7FFFFFFF},
		AddCase{0x80000000, 0, false, 0xFFFFFFFF80000000},
		AddCase{0x40000000, 0x40000000, true, 0}));

class AddOverflow64Test : public ::testing::TestWithParam<AddCase>
{
};

TEST_P(AddOverflow64Test, Table)
{
	const AddCase& c = GetParam();
	cpuRegs = R5900RegisterFile{};
	uint64_t dest = 7;
	EXPECT_EQ(eeAddOverflow64(c.a, c.b, &dest), c.overflow);
	EXPECT_EQ(dest, c.overflow ? 7 : c.result);
}

// Adding the minimum to itself wraps to 0 and must be caught, although the wrapped result looks
// harmless; minimum plus maximum is -1 and fits.
INSTANTIATE_TEST_SUITE_P(Cases, AddOverflow64Test,
	::testing::Values(
		AddCase{0x7FFFFFFFFFFFFFFF, 1, true, 0},
		AddCase{0x8000000000000000, 0x8000000000000000, true, 0},
		AddCase{0xFFFFFFFFFFFFFFFF, 1, false, 0},
		AddCase{0x8000000000000000, 0x7FFFFFFFFFFFFFFF, false, 0xFFFFFFFFFFFFFFFF}));
