// Guest programs from tests/guest/eecore run under the rig; registers and memory against values
// worked out by hand from the sources (addresses from the assembler's own `la` results).
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// Register 25 by every sel, on the interpreter and on the recompiler of both recompiler sets.
TEST(GuestPrograms, PerformanceCounterRegisterBySel)
{
	for (const char* kind : {"interp", "rec", "svu"})
	{
		SCOPED_TRACE(kind);
		std::string error;
		ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_EECORE_DIR) + "/ee_perf.elf", error)) << error;
		const Rig::Providers providers = Rig::SelectProviders(kind, "");
		const Rig::RunResult result = Rig::Run(*providers.ee, false, 0, 1000000);
		Rig::RestoreInterpreters();
		ASSERT_EQ(result.stop, Rig::Stop::Break);
		uint32_t at = uint32_t(r(s0));
		auto next = [&] {
			const uint32_t w = ramWord(at);
			at += 4;
			return w;
		};
		for (uint32_t sel = 0; sel < 64; sel += 2)
			EXPECT_EQ(next(), 0x000FFBFEu) << "MFPS sel " << sel;
		EXPECT_EQ(next(), 0x000FFBFEu) << "MTPS with sel other than 0";
		uint32_t pcr0 = 0, pcr1 = 0;
		for (uint32_t sel = 1; sel < 64; sel += 2)
		{
			((sel & 2) ? pcr1 : pcr0) = 0x100 + sel;
			EXPECT_EQ(next(), pcr0) << "PCR0 after MTPC sel " << sel;
			EXPECT_EQ(next(), pcr1) << "PCR1 after MTPC sel " << sel;
			EXPECT_EQ(next(), 0x100 + sel) << "MFPC sel " << sel;
		}
		EXPECT_EQ(r(s1), 0xFFFFFFFF800FFBFEu) << "CTE kept, sign-extended";
		EXPECT_EQ(r(s2), 0u);
	}
}

namespace
{
	// What a run leaves that the event test decides: the EE registers with the cycle counter and
	// the scheduler, COP0 Count's stamp, the next event cycle, the IOP's registers and the EE time
	// owed to it (held as a balance and a mark, compared as the balance at the last cycle).
	struct EventOutcome
	{
		Rig::Stop stop;
		std::vector<uint8_t> eeRegisters;
		std::vector<uint8_t> iopRegisters;
		uint32_t nextEvent, countStamp;
		int32_t iopOwed;
		std::vector<uint8_t> ram;
	};

	constexpr uint32_t RamBytes = 0x2000000;

	// Eager: the rig's run with a halt address steps through eeInterpExecOneUnlessBreak, whose
	// every branch runs the whole event test (exception entries fold and test in both runs).
	// Otherwise the interpreter's loop tests lazily.
	EventOutcome runForEvents(const std::string& path, bool eager, uint64_t budget)
	{
		std::string error;
		Rig::ResetMachine();
		eeInterpBlockCycles = 0;  // kept across resets; a carry of the previous run would shift every fold
		EXPECT_TRUE(Rig::LoadElfFile(path, error)) << error;
		EventOutcome o;
		o.stop = (eager ? Rig::Run(eeInterpCpu, true, 0xFFFFFFF0, budget) : Rig::Run(eeInterpCpu, false, 0, budget)).stop;
		const auto* ee = reinterpret_cast<const uint8_t*>(&cpuRegs);
		o.eeRegisters.assign(ee, ee + sizeof(cpuRegs));
		const auto* iop = reinterpret_cast<const uint8_t*>(&iopRegs);
		o.iopRegisters.assign(iop, iop + sizeof(iopRegs));
		o.nextEvent = eeNextEventCycle;
		o.countStamp = cop0CountLastCycle;
		o.iopOwed = eeIopSyncCycles + static_cast<int32_t>(cpuRegs.cycle - eeIopSyncMark);
		const uint8_t* ram = Rig::RamPointer(0, RamBytes);
		o.ram.assign(ram, ram + RamBytes);
		return o;
	}

	void expectSameOutcome(const EventOutcome& lazy, const EventOutcome& eager)
	{
		EXPECT_EQ(lazy.stop, eager.stop);
		EXPECT_TRUE(lazy.eeRegisters == eager.eeRegisters) << "EE registers, cycle or scheduler differ";
		EXPECT_TRUE(lazy.iopRegisters == eager.iopRegisters) << "IOP registers differ";
		EXPECT_TRUE(lazy.ram == eager.ram) << "main RAM differs";
		EXPECT_EQ(lazy.nextEvent, eager.nextEvent);
		EXPECT_EQ(lazy.countStamp, eager.countStamp);
		EXPECT_EQ(lazy.iopOwed, eager.iopOwed);
	}
}

// Each interrupt the guest lets in (a Compare write coming due, a Compare reached in a loop, an
// INTC_MASK write, EI, a D_STAT mask write) is taken at the first branch after it, with the same
// machine state whether every branch runs the whole event test or the interpreter skips the tests
// that find nothing due.
TEST(GuestPrograms, InterruptsLetInByTheGuestAreTakenAtTheNextBranch)
{
	const std::string path = std::string(QUARN_GUEST_EECORE_DIR) + "/ee_interrupts.elf";
	const EventOutcome lazy = runForEvents(path, false, 100000);
	ASSERT_EQ(lazy.stop, Rig::Stop::Break);
	std::vector<uint32_t> records;
	for (uint32_t a = static_cast<uint32_t>(r(t3)); records.size() < 24; a += 4)
		records.push_back(ramWord(a));
	constexpr uint32_t Spin = 0x00100164, SpinLoop = 0x00100168;
	struct Expected
	{
		uint32_t cause, epc, s0;
	};
	const Expected expected[5] = {
		{0x8000, Spin, 0},      // Compare one cycle ahead: at the JAL that follows
		{0x8000, SpinLoop, 0},  // Compare 333 cycles ahead: inside the loop (s0 checked below)
		{0x0400, Spin, 300},    // INTC_MASK write: at the JAL after the store
		{0x0400, Spin, 300},    // EI: at the JAL after it
		{0x0800, Spin, 400},    // D_STAT mask write: at the JAL after the store
	};
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(records[4 * i], expected[i].cause) << "interrupt " << i;
		EXPECT_EQ(records[4 * i + 1], expected[i].epc) << "interrupt " << i;
		if (i != 1)
		{
			EXPECT_EQ(records[4 * i + 3], expected[i].s0) << "interrupt " << i;
		}
	}
	EXPECT_GT(records[7], 50u);
	EXPECT_LT(records[7], 2000u);
	EXPECT_EQ(records[20], 0u) << "exactly five interrupts";

	expectSameOutcome(lazy, runForEvents(path, true, 100000));
}

// The guest programs that drive the DMA channels, VIF, GIF, SIO and the counters leave the same
// machine with every branch running the whole event test; the workload's first steps span a few
// frames (vsync and the counters' interrupts, masked).
struct EventCase
{
	const char* path;
	uint64_t budget;
};

class LazyEventTest : public ::testing::TestWithParam<EventCase>
{
};

TEST_P(LazyEventTest, SameMachineAsTestingAtEveryBranch)
{
	const EventOutcome lazy = runForEvents(GetParam().path, false, GetParam().budget);
	expectSameOutcome(lazy, runForEvents(GetParam().path, true, GetParam().budget));
}

INSTANTIATE_TEST_SUITE_P(GuestPrograms, LazyEventTest,
	::testing::Values(EventCase{QUARN_GUEST_DIR "/eecore/ee_exception.elf", 100000},
		EventCase{QUARN_GUEST_DIR "/eecore/ee_cop0tlb.elf", 100000},
		EventCase{QUARN_GUEST_DIR "/eecore/ee_syscall_loop.elf", 100000},
		EventCase{QUARN_GUEST_DIR "/eehw/ee_sio_hello.elf", 100000},
		EventCase{QUARN_GUEST_DIR "/eehw/ee_spr_dma.elf", 100000},
		EventCase{QUARN_GUEST_DIR "/eehw/ee_log_flood.elf", 1000000},
		EventCase{QUARN_GUEST_DIR "/gif/gif_path3_chain.elf", 100000},
		EventCase{QUARN_GUEST_DIR "/vif/vif1_chain.elf", 1000000},
		EventCase{QUARN_GUEST_DIR "/vif/vif1_kick.elf", 1000000},
		EventCase{QUARN_BENCH_DIR "/bench_workload.elf", 15000000}));
