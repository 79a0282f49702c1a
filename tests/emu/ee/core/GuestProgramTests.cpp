// Guest programs from tests/guest/eecore run under the rig; registers and memory against values
// worked out by hand from the sources (addresses from the assembler's own `la` results).
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
	using namespace MipsEncoding;

	uint64_t r(int n)
	{
		return cpuRegs.GPR[n].ud[0];
	}

	Rig::RunResult runGuest(const char* name)
	{
		std::string error;
		EXPECT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_EECORE_DIR) + "/" + name + ".elf", error)) << error;
		return Rig::Run(eeInterpCpu, false, 0, 100000);
	}

	uint32_t ramWord(uint32_t address)
	{
		uint32_t v;
		std::memcpy(&v, Rig::RamPointer(address, 4), 4);
		return v;
	}
}

TEST(GuestPrograms, BranchesDelaySlotsAndLinks)
{
	const Rig::RunResult result = runGuest("ee_branches");
	ASSERT_EQ(result.stop, Rig::Stop::Break);
	EXPECT_EQ(r(t0), 1u) << "taken branch: delay slot only";
	EXPECT_EQ(r(t1), 3u) << "not taken: delay slot and fall-through";
	EXPECT_EQ(r(t2), 4u) << "branch-likely not taken skips its slot";
	EXPECT_EQ(r(t3), 8u) << "branch-likely taken runs its slot";
	EXPECT_EQ(r(t4), 1u) << "BLTZAL not taken: slot runs as usual";
	EXPECT_EQ(r(t5), 2u) << "BLTZALL not taken skips its slot";
	EXPECT_EQ(r(t6), 0u) << "BGTZL not taken skips its slot";
	EXPECT_EQ(r(t7), 5u) << "JR delay slot";
	EXPECT_EQ(r(s0), r(v1)) << "BGEZAL link seen by its delay slot";
	EXPECT_EQ(r(s1), r(v1)) << "BGEZAL link";
	EXPECT_EQ(r(v1), 0x0010004Cu) << "ret5, as objdump places it";
	EXPECT_EQ(r(s2), r(s4)) << "BLTZAL not taken still links";
	EXPECT_EQ(r(s5), r(s3)) << "JAL link";
	EXPECT_EQ(r(s6), r(s7)) << "JALR rd = rs: link, and the jump used the old value";
	EXPECT_EQ(r(t8), r(s7));
	EXPECT_EQ(r(a2), 1u) << "BEQ compares 64 bits";
	EXPECT_EQ(r(v0), 1u) << "0x00000000FFFFFFFF is not negative";
	EXPECT_EQ(r(zero), 0u);
	EXPECT_EQ(cpuRegs.GPR[ra].ud[1], 0u);
}

TEST(GuestPrograms, ExceptionEntryAndEret)
{
	const Rig::RunResult result = runGuest("ee_exception");
	ASSERT_EQ(result.stop, Rig::Stop::Break);
	const uint32_t results = static_cast<uint32_t>(r(t3));
	const uint32_t expected[9] = {
		0x20, static_cast<uint32_t>(r(t0)), 0x2,               // SYSCALL: EPC names it
		0x80000020, static_cast<uint32_t>(r(t1)), 0x2,         // in a delay slot: BD, EPC names the branch
		0x34, static_cast<uint32_t>(r(t2)), 0x2,               // trap
	};
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(ramWord(results + 4 * i), expected[i]) << "word " << i;
	EXPECT_EQ(ramWord(results + 36), 0u) << "exactly three exceptions";
	EXPECT_EQ(r(s5), 0u) << "ERET cleared EXL";
	EXPECT_EQ(r(s0), 0u) << "the instruction after the delay slot was skipped";
	EXPECT_EQ(r(t0), 0x00100038u);
}

TEST(GuestPrograms, Cop0MovesAndTlbMapping)
{
	const Rig::RunResult result = runGuest("ee_cop0tlb");
	ASSERT_EQ(result.stop, Rig::Stop::Break);
	EXPECT_EQ(r(s0), 0xFFFFFFFFCAFEF00Du) << "stored through 0x40000124, read through kseg1 0xA0180124";
	EXPECT_EQ(ramWord(0x00180124), 0xCAFEF00Du);
	EXPECT_EQ(r(s1), 0u) << "TLBP found entry 0";
	EXPECT_EQ(r(s2), 0xFFFFFFFF80000000u) << "TLBP without a match; MFC0 sign-extends";
	EXPECT_EQ(r(s3), (0x180u << 6) | 0x12) << "TLBR";
	EXPECT_GT(r(s5), r(s4) + 10) << "Count advances with the cycles of the loop";
	EXPECT_EQ(r(s6), 0xFFFFFFFFF0C79C1Fu) << "Status read mask, sign-extended";
}
