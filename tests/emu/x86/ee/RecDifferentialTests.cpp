// The EE recompiler against the interpreter: every EE guest program and the engine workload run
// under both providers with equal registers and main RAM; self-modifying code and a block that
// crosses a page end.
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "System/Config.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Defined with the integer tests' program builder.
bool interpreterLinksNotTaken();

namespace
{
using namespace MipsEncoding;

constexpr uint32_t RamBytes = 0x2000000;

struct Outcome
{
	Rig::Stop stop;
	std::vector<std::string> registers;
	std::vector<uint8_t> ram;
};

std::vector<std::string> lines(const std::string& text)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		out.push_back(line);
	return out;
}

Outcome runProgram(const std::string& path, const EeCpuProvider& provider, uint64_t budget)
{
	std::string error;
	Rig::ResetMachine();
	std::memset(eeMemory->mainRam, 0, RamBytes);
	EXPECT_TRUE(Rig::LoadElfFile(path, error)) << error;
	const Rig::RunResult result = Rig::Run(provider, false, 0, budget);
	const uint8_t* ram = eeMemory->mainRam;
	return {result.stop, lines(Rig::DumpRegisters()), std::vector<uint8_t>(ram, ram + RamBytes)};
}

Outcome runFlat(const std::vector<uint32_t>& words, uint32_t address, const EeCpuProvider& provider)
{
	std::string error;
	Rig::ResetMachine();
	std::memset(eeMemory->mainRam, 0, RamBytes);
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, address, error)) << error;
	const Rig::RunResult result = Rig::Run(provider, false, 0, 100000);
	const uint8_t* ram = eeMemory->mainRam;
	return {result.stop, lines(Rig::DumpRegisters()), std::vector<uint8_t>(ram, ram + RamBytes)};
}

void expectEqualOutcomes(const Outcome& interp, const Outcome& rec, const std::set<std::string>& skipped)
{
	EXPECT_EQ(rec.stop, interp.stop);
	ASSERT_EQ(rec.registers.size(), interp.registers.size());
	for (size_t i = 0; i < interp.registers.size(); i++)
	{
		const std::string name = interp.registers[i].substr(0, interp.registers[i].find('='));
		if (!skipped.count(name))
		{
			EXPECT_EQ(rec.registers[i], interp.registers[i]);
		}
	}
	for (uint32_t i = 0; i < RamBytes; i += 4)
	{
		if (std::memcmp(&rec.ram[i], &interp.ram[i], 4) != 0)
		{
			ADD_FAILURE() << "main RAM differs first at 0x" << std::hex << i;
			break;
		}
	}
}

struct GuestCase
{
	const char* path;
	uint64_t budget;
};

class RecDifferential : public ::testing::TestWithParam<GuestCase>
{
};

TEST_P(RecDifferential, SameRegistersAndMemoryAsTheInterpreter)
{
	const std::string path = GetParam().path;
	const Outcome interp = runProgram(path, eeInterpCpu, GetParam().budget);
	ASSERT_NE(interp.stop, Rig::Stop::Budget) << "the interpreter did not finish";
	const Outcome rec = runProgram(path, eeRecCpu, GetParam().budget * 4);
	std::set<std::string> skipped;
	// The COP0 Count register advances by the block costs the recompiler charges (twice the
	// interpreter's while dual issue is off); the program reads it after a loop.
	if (path.find("ee_cop0tlb") != std::string::npos)
		skipped.insert("r21");
	// Linking branches link on both paths in generated code; an interpreter that links only when
	// taken leaves the register of the not-taken BLTZAL as it was.
	if (path.find("ee_branches") != std::string::npos && !interpreterLinksNotTaken())
		skipped.insert("r18");
	expectEqualOutcomes(interp, rec, skipped);
}

// Left out: vu_cop2_macro and vu_cop2_wait need a VU0 micro program installed by their own tests
// (vu_cop2_ops has its recompiler differential with the COP2 tests); vm_lines is a ROM image;
// app_demo spins without end after its output.
INSTANTIATE_TEST_SUITE_P(GuestPrograms, RecDifferential,
	::testing::Values(GuestCase{QUARN_GUEST_DIR "/eeinterp/ee_alu.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eeinterp/ee_loadstore.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eecore/ee_branches.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eecore/ee_exception.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eecore/ee_cop0tlb.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eehw/ee_sio_hello.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eehw/ee_byte_reads.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eehw/ee_spr_dma.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/eehw/ee_log_flood.elf", 1000000},
		GuestCase{QUARN_GUEST_DIR "/gif/gif_path3_chain.elf", 100000},
		GuestCase{QUARN_GUEST_DIR "/vif/vif1_chain.elf", 1000000},
		GuestCase{QUARN_GUEST_DIR "/vif/vif1_kick.elf", 1000000},
		GuestCase{QUARN_GUEST_DIR "/qemu/ee_qemu_integer.elf", 1000000},
		GuestCase{QUARN_BENCH_DIR "/bench_workload.elf", 200000000}));

// The optional checks and speed hacks change no result: stack-frame checks at every dispatch and
// block end, the pre-block call, wait-loop skipping and cycle scaling.
TEST(RecOptions, ChecksAndSpeedHacksKeepTheResults)
{
	const QuarnConfig saved = g_emuConfig;
	g_emuConfig.Cpu.Recompiler.StackFrameChecks = true;
	g_emuConfig.Cpu.Recompiler.PreBlockCheckEE = true;
	g_emuConfig.Speedhacks.WaitLoop = true;
	g_emuConfig.Speedhacks.EECycleRate = 2;
	for (const char* path : {QUARN_GUEST_DIR "/eeinterp/ee_loadstore.elf", QUARN_GUEST_DIR "/eecore/ee_exception.elf",
			 QUARN_BENCH_DIR "/bench_workload.elf"})
	{
		const Outcome interp = runProgram(path, eeInterpCpu, 200000000);
		const Outcome rec = runProgram(path, eeRecCpu, 800000000);
		expectEqualOutcomes(interp, rec, {});
	}
	g_emuConfig = saved;
}

TEST(RecSelfModifying, PatchedCodeGivesTheNewResult)
{
	// func at 0x100100: addiu v0, zero, N; jr ra; nop. Called, patched to N+1 by a store, called
	// again (the page was write-protected), patched again (now a checked manual block) and
	// called a third time.
	const uint32_t patch2 = immediate(0x09, zero, v0, 2), patch3 = immediate(0x09, zero, v0, 3);
	std::vector<uint32_t> program = {
		immediate(0x0F, 0, t0, 0x0010),           // lui t0, 0x10
		jump(3, 0x00100100), 0,              // jal func
		special(0x21, v0, zero, s0),              // addu s0, v0, zero
		immediate(0x0F, 0, t1, patch2 >> 16),     // lui t1
		immediate(0x0D, t1, t1, patch2 & 0xFFFF), // ori t1
		immediate(0x2B, t0, t1, 0x100),           // sw t1, 0x100(t0)
		jump(3, 0x00100100), 0,
		special(0x21, v0, zero, s1),
		immediate(0x0F, 0, t1, patch3 >> 16),
		immediate(0x0D, t1, t1, patch3 & 0xFFFF),
		immediate(0x2B, t0, t1, 0x100),
		jump(3, 0x00100100), 0,
		special(0x21, v0, zero, s2),
		special(0x0D, 0, 0, 0),                   // break
	};
	program.resize(0x40, 0);
	program.push_back(immediate(0x09, zero, v0, 1));
	program.push_back(special(0x08, ra, 0, 0)); // jr ra
	program.push_back(0);

	const Outcome rec = runFlat(program, 0x00100000, eeRecCpu);
	EXPECT_EQ(rec.stop, Rig::Stop::Break);
	EXPECT_EQ(cpuRegs.GPR[s0].uw[0], 1u);
	EXPECT_EQ(cpuRegs.GPR[s1].uw[0], 2u) << "write-protected page: the store cleared the block";
	EXPECT_EQ(cpuRegs.GPR[s2].uw[0], 3u) << "manual block: its word check found the change";
	const Outcome interp = runFlat(program, 0x00100000, eeInterpCpu);
	expectEqualOutcomes(interp, rec, {});
}

// Interrupts the guest lets in are taken at the same instruction, with the same loop count, as in
// the interpreter: a Compare that comes due at once, a pending counter interrupt unmasked by an
// INTC_MASK write and by EI (taken after the JAL that follows, in its target), and a finished
// scratchpad DMA unmasked by a D_STAT write (the program's records: Cause, EPC, Count, s0). Count
// and the loop count of the Compare some cycles ahead (record 1) depend on the cycles each engine
// charges; so do the words in RAM that hold them.
TEST(RecInterrupts, UnmaskedByRegisterWritesAtTheSameInstruction)
{
	const std::string path = QUARN_GUEST_DIR "/eecore/ee_interrupts.elf";
	std::vector<uint32_t> records[2];
	std::vector<std::string> registers[2];
	const EeCpuProvider* providers[2] = {&eeInterpCpu, &eeRecCpu};
	for (int k = 0; k < 2; k++)
	{
		const Outcome o = runProgram(path, *providers[k], 400000);
		EXPECT_EQ(o.stop, Rig::Stop::Break);
		registers[k] = o.registers;
		const uint32_t results = cpuRegs.GPR[t3].uw[0] & (RamBytes - 1);
		ASSERT_LE(results + 80, RamBytes);
		for (uint32_t i = 0; i < 20; i++)
		{
			uint32_t word;
			std::memcpy(&word, &o.ram[results + 4 * i], 4);
			records[k].push_back(word);
		}
	}
	for (uint32_t record = 0; record < 5; record++)
	{
		EXPECT_EQ(records[1][4 * record], records[0][4 * record]) << "Cause, record " << record;
		EXPECT_EQ(records[1][4 * record + 1], records[0][4 * record + 1]) << "EPC, record " << record;
		if (record != 1)
		{
			EXPECT_EQ(records[1][4 * record + 3], records[0][4 * record + 3]) << "s0, record " << record;
		}
	}
	EXPECT_EQ(registers[1], registers[0]);
}

// ERET into a timer interrupt left pending at the exception level: the interrupt is taken at the
// first branch after the return (EPC its target), not at the ERET, by both engines.
TEST(RecInterrupts, PendingAtEretIsTakenAtTheNextBranch)
{
	constexpr uint32_t mfc0EpcK0 = 0x40000000 | (k0 << 16) | (14 << 11);
	auto mtc0 = [](uint32_t rt, uint32_t rd) { return 0x40800000 | (rt << 16) | (rd << 11); };
	const std::vector<uint32_t> program = {
		immediate(0x0F, 0, t0, 0x8000),             // 0x100000: lui t0, 0x8000
		immediate(0x0F, 0, t1, mfc0EpcK0 >> 16),    // the handler: mfc0 k0, EPC; break
		immediate(0x0D, t1, t1, mfc0EpcK0 & 0xFFFF),
		immediate(0x2B, t0, t1, 0x200),             // sw t1, 0x200(t0)
		immediate(0x0D, zero, t1, 0x0D),
		immediate(0x2B, t0, t1, 0x204),
		immediate(0x0F, 0, t1, 0x0001),             // Status: EIE, IM7, EXL, IE
		immediate(0x0D, t1, t1, 0x8003),
		mtc0(t1, 12),
		mtc0(zero, 9),                              // Count 0, Compare 1: IP7 comes up
		immediate(0x0D, zero, t1, 1),
		mtc0(t1, 11),
		immediate(0x0D, zero, t2, 5000),
		immediate(0x09, t2, t2, 0xFFFF),            // 0x100034: addiu t2, t2, -1
		immediate(0x05, t2, zero, 0xFFFE),          // bne t2, zero, 0x100034
		0,
		immediate(0x0F, 0, t3, 0x0010),
		immediate(0x0D, t3, t3, 0x0050),
		mtc0(t3, 14),                               // EPC 0x100050
		0x42000018,                                 // eret
		immediate(0x09, zero, s0, 1),               // 0x100050
		immediate(0x04, zero, zero, 1),             // beq zero, zero, 0x10005C
		immediate(0x09, zero, s1, 2),
		immediate(0x09, zero, s2, 3),               // 0x100058, skipped
		immediate(0x09, zero, s3, 4),               // 0x10005C
		special(0x0D, 0, 0, 0),
	};
	const Outcome interp = runFlat(program, 0x00100000, eeInterpCpu);
	EXPECT_EQ(interp.stop, Rig::Stop::Break);
	EXPECT_EQ(cpuRegs.GPR[k0].uw[0], 0x0010005Cu);
	EXPECT_EQ(cpuRegs.GPR[s1].uw[0], 2u);
	EXPECT_EQ(cpuRegs.GPR[s3].uw[0], 0u);
	const Outcome rec = runFlat(program, 0x00100000, eeRecCpu);
	EXPECT_EQ(cpuRegs.GPR[k0].uw[0], 0x0010005Cu);
	expectEqualOutcomes(interp, rec, {});
}

TEST(RecPageSplit, BlockEightBytesBeforeAPageEndFallsThroughIntoTheNextPage)
{
	const std::vector<uint32_t> program = {
		immediate(0x09, zero, a0, 5),  // 0x100FF8: addiu a0, zero, 5
		immediate(0x09, a0, a1, 1),    // addiu a1, a0, 1
		special(0x21, a0, a1, a2),     // 0x101000: addu a2, a0, a1
		special(0x0D, 0, 0, 0),
	};
	const Outcome rec = runFlat(program, 0x00100FF8, eeRecCpu);
	EXPECT_EQ(rec.stop, Rig::Stop::Break);
	EXPECT_EQ(cpuRegs.GPR[a2].uw[0], 11u);
	EXPECT_EQ(recEeBlocks.Count(), 2) << "one block per page";
	const Outcome interp = runFlat(program, 0x00100FF8, eeInterpCpu);
	expectEqualOutcomes(interp, rec, {});
}
}
