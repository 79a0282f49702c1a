// The EE recompiler against the interpreter: every EE guest program and the engine workload run
// under both providers with equal registers and main RAM; self-modifying code and a block that
// crosses a page end.
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "System/Base/Config.h"
#include "TestSupport/MipsEncoding.h"
#include "emitter/x86cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Defined with the integer tests' program builder.
bool interpreterLinksNotTaken();

namespace
{
using namespace MipsEncoding;

constexpr uint32_t RamBytes = 0x2000000;

// Guest-visible time at the end of a run: the cycle, the eighths not yet folded into it and
// Count.
struct Timing
{
	uint32_t cycle, eighths, count;
	bool operator==(const Timing& o) const { return cycle == o.cycle && eighths == o.eighths && count == o.count; }
};

std::ostream& operator<<(std::ostream& out, const Timing& t)
{
	return out << "cycle " << t.cycle << " + " << t.eighths << "/8, Count " << t.count;
}

struct Outcome
{
	Rig::Stop stop;
	std::vector<std::string> registers;
	std::vector<uint8_t> ram;
	Timing timing;
};

std::vector<std::string> lines(const std::string& text)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		out.push_back(line);
	return out;
}

// Dual issue (COP0 Config bit 18) on or off: the recompiler charges the interpreter's costs either way.
enum class Issue
{
	Single,
	Dual
};

void setIssue(Issue issue)
{
	if (issue == Issue::Dual)
		cpuRegs.CP0[Cop0::Config] |= 1u << 18;
}

Outcome outcome(const Rig::RunResult& result)
{
	const uint8_t* ram = eeMemory->mainRam;
	return {result.stop, lines(Rig::DumpRegisters()), std::vector<uint8_t>(ram, ram + RamBytes),
		{cpuRegs.cycle, eeInterpBlockCycles, cpuRegs.CP0[Cop0::Count]}};
}

Outcome runProgram(const std::string& path, const EeCpuProvider& provider, uint64_t budget, Issue issue = Issue::Single)
{
	std::string error;
	Rig::ResetMachine();
	std::memset(eeMemory->mainRam, 0, RamBytes);
	EXPECT_TRUE(Rig::LoadElfFile(path, error)) << error;
	setIssue(issue);
	return outcome(Rig::Run(provider, false, 0, budget));
}

// A fresh machine with the words at address, the pc on them.
void loadFlat(const std::vector<uint32_t>& words, uint32_t address, Issue issue)
{
	std::string error;
	Rig::ResetMachine();
	std::memset(eeMemory->mainRam, 0, RamBytes);
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, address, error)) << error;
	setIssue(issue);
}

Outcome runFlat(const std::vector<uint32_t>& words, uint32_t address, const EeCpuProvider& provider,
	Issue issue = Issue::Single)
{
	loadFlat(words, address, issue);
	return outcome(Rig::Run(provider, false, 0, 100000));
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

class RecDifferential : public ::testing::TestWithParam<std::tuple<GuestCase, Issue>>
{
};

// The time the program leaves is the interpreter's too.
TEST_P(RecDifferential, SameRegistersAndMemoryAsTheInterpreter)
{
	const GuestCase guest = std::get<0>(GetParam());
	const Issue issue = std::get<1>(GetParam());
	const std::string path = guest.path;
	const Outcome interp = runProgram(path, eeInterpCpu, guest.budget, issue);
	ASSERT_NE(interp.stop, Rig::Stop::Budget) << "the interpreter did not finish";
	const Outcome rec = runProgram(path, eeRecCpu, guest.budget * 4, issue);
	std::set<std::string> skipped;
	// Linking branches link on both paths in generated code; an interpreter that links only when
	// taken leaves the register of the not-taken BLTZAL as it was.
	if (path.find("ee_branches") != std::string::npos && !interpreterLinksNotTaken())
		skipped.insert("r18");
	expectEqualOutcomes(interp, rec, skipped);
	EXPECT_EQ(rec.timing, interp.timing);
}

// Left out: vu_cop2_macro and vu_cop2_wait need a VU0 micro program installed by their own tests
// (vu_cop2_ops has its recompiler differential with the COP2 tests); vm_lines is a ROM image;
// app_demo spins without end after its output.
INSTANTIATE_TEST_SUITE_P(GuestPrograms, RecDifferential,
	::testing::Combine(::testing::Values(GuestCase{QUARN_GUEST_DIR "/eeinterp/ee_alu.elf", 100000},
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
						   GuestCase{QUARN_BENCH_DIR "/bench_workload.elf", 200000000}),
		::testing::Values(Issue::Single, Issue::Dual)),
	[](const ::testing::TestParamInfo<std::tuple<GuestCase, Issue>>& info) {
		std::string name = std::get<0>(info.param).path;
		name = name.substr(name.rfind('/') + 1);
		name = name.substr(0, name.find('.'));
		return name + (std::get<1>(info.param) == Issue::Dual ? "_DualIssue" : "_SingleIssue");
	});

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

// A checked manual block finds a change in any of its words: blocks of 2 to 14 words (compared
// word by word below four, or three with SSE4.1, where one masked 16-byte window starts or ends
// with the block; else in 16-byte groups whose last one overlaps the one before), one of them
// across a page end with both pages holding manual blocks; with AVX2, groups of 32 bytes from
// eight words on. Each word but the JR is patched (ADDIU with its bit turned to 0), the function
// called, restored and called again. Every form of the compare the host has runs.
TEST(RecSelfModifying, ManualBlockCheckFindsAChangeInEveryWord)
{
	struct Case
	{
		uint32_t func, words;
	};
	constexpr uint32_t Base = 0x00100000, Results = 0x00102000;
	const Case cases[] = {Case{0x100800, 2}, Case{0x100800, 3}, Case{0x100834, 3}, Case{0x10083C, 3},
		Case{0x100800, 4}, Case{0x100800, 5}, Case{0x100800, 6}, Case{0x100804, 7}, Case{0x100800, 8},
		Case{0x100808, 9}, Case{0x100800, 12}, Case{0x10080C, 13}, Case{0x100800, 14}, Case{0x101000 - 5 * 4, 6},
		Case{0x101000 - 2 * 4, 3}};
	// The host's forms, then without AVX2 and without SSE4.1.
	const HostCpuInfo host = hostCpu;
	struct RestoreFeatures
	{
		const HostCpuInfo& host;
		~RestoreFeatures() { hostCpu = host; }
	} restore{host};
	const uint32_t noAvx2 = host.Features2 & ~uint32_t(HostCpuInfo::Feature2Avx2);
	const uint32_t noSse41 = host.Features & ~uint32_t(HostCpuInfo::FeatureSse41);
	for (const auto& [features, features2] : {std::pair{host.Features, host.Features2}, std::pair{host.Features, noAvx2},
			 std::pair{noSse41, noAvx2}})
	for (const Case c : cases)
	{
		hostCpu.Features = features;
		hostCpu.Features2 = features2;
		SCOPED_TRACE(testing::Message() << "function at 0x" << std::hex << c.func << ", " << std::dec << c.words
											<< " words" << (features & HostCpuInfo::FeatureSse41 ? ", SSE4.1" : "")
											<< (features2 & HostCpuInfo::Feature2Avx2 ? ", AVX2" : ""));
		// func: ADDIU v0, v0, 1 << i for each word before the JR, the slot adding 1 << 12.
		std::vector<uint32_t> func;
		for (uint32_t i = 0; i + 2 < c.words; i++)
			func.push_back(immediate(0x09, v0, v0, 1u << i));
		func.push_back(special(0x08, ra, 0, 0));
		func.push_back(immediate(0x09, v0, v0, 1u << 12));
		auto loadWord = [](std::vector<uint32_t>& out, uint32_t value) {
			out.push_back(immediate(0x0F, 0, t1, value >> 16));
			out.push_back(immediate(0x0D, t1, t1, value & 0xFFFF));
		};
		auto call = [&](std::vector<uint32_t>& out) {
			out.push_back(jump(3, c.func));
			out.push_back(immediate(0x09, zero, v0, 0));
		};
		std::vector<uint32_t> program = {
			immediate(0x0F, 0, t2, c.func >> 16), immediate(0x0D, t2, t2, c.func & 0xFFFF),
			immediate(0x0F, 0, t3, Results >> 16), immediate(0x0D, t3, t3, Results & 0xFFFF),
			immediate(0x0F, 0, t4, Base >> 16)};
		// Compiled once in write-protected pages; stores into both pages of the function make them
		// pages of manual blocks, and it compiles again as one.
		call(program);
		program.push_back(immediate(0x2B, t4, zero, 0xF00));
		program.push_back(immediate(0x2B, t4, zero, 0x1100));
		call(program);
		for (uint32_t k = 0; k < c.words; k++)
		{
			if (k + 2 == c.words)
				continue;
			for (uint32_t pass = 0; pass < 2; pass++)
			{
				loadWord(program, pass == 0 ? func[k] & ~0xFFFFu : func[k]);
				program.push_back(immediate(0x2B, t2, t1, 4 * k));
				call(program);
				program.push_back(immediate(0x2B, t3, v0, 8 * k + 4 * pass));
			}
		}
		program.push_back(special(0x0D, 0, 0, 0));
		ASSERT_LE(Base + program.size() * 4, 0x100F00u);
		program.resize((c.func - Base) / 4, 0);
		program.insert(program.end(), func.begin(), func.end());

		const Outcome rec = runFlat(program, Base, eeRecCpu);
		EXPECT_EQ(rec.stop, Rig::Stop::Break);
		const uint32_t whole = ((1u << (c.words - 2)) - 1) | (1u << 12);
		for (uint32_t k = 0; k < c.words; k++)
		{
			if (k + 2 == c.words)
				continue;
			const uint32_t bit = k + 1 == c.words ? 1u << 12 : 1u << k;
			const uint8_t* result = &rec.ram[Results + 8 * k];
			uint32_t patched, restored;
			std::memcpy(&patched, result, 4);
			std::memcpy(&restored, result + 4, 4);
			EXPECT_EQ(patched, whole & ~bit) << "word " << k << " patched";
			EXPECT_EQ(restored, whole) << "word " << k << " restored";
		}
		const Outcome interp = runFlat(program, Base, eeInterpCpu);
		expectEqualOutcomes(interp, rec, {});
	}
}

// Interrupts the guest lets in are taken at the same instruction, with the same loop count, as in
// the interpreter: a Compare that comes due at once, a pending counter interrupt unmasked by an
// INTC_MASK write and by EI (taken after the JAL that follows, in its target), and a finished
// scratchpad DMA unmasked by a D_STAT write (the program's records: Cause, EPC, Count, s0).
// With dual issue on or off, every record, the registers and the time left are the interpreter's.
TEST(RecInterrupts, UnmaskedByRegisterWritesAtTheSameInstruction)
{
	const std::string path = QUARN_GUEST_DIR "/eecore/ee_interrupts.elf";
	for (const Issue issue : {Issue::Single, Issue::Dual})
	{
		std::vector<uint32_t> records[2];
		Outcome outcomes[2];
		const EeCpuProvider* providers[2] = {&eeInterpCpu, &eeRecCpu};
		for (int k = 0; k < 2; k++)
		{
			outcomes[k] = runProgram(path, *providers[k], 400000, issue);
			EXPECT_EQ(outcomes[k].stop, Rig::Stop::Break);
			const uint32_t results = cpuRegs.GPR[t3].uw[0] & (RamBytes - 1);
			ASSERT_LE(results + 80, RamBytes);
			for (uint32_t i = 0; i < 20; i++)
			{
				uint32_t word;
				std::memcpy(&word, &outcomes[k].ram[results + 4 * i], 4);
				records[k].push_back(word);
			}
		}
		for (uint32_t record = 0; record < 5; record++)
		{
			EXPECT_EQ(records[1][4 * record], records[0][4 * record]) << "Cause, record " << record;
			EXPECT_EQ(records[1][4 * record + 1], records[0][4 * record + 1]) << "EPC, record " << record;
			EXPECT_EQ(records[1][4 * record + 2], records[0][4 * record + 2]) << "Count, record " << record;
			EXPECT_EQ(records[1][4 * record + 3], records[0][4 * record + 3]) << "s0, record " << record;
		}
		EXPECT_EQ(outcomes[1].registers, outcomes[0].registers);
		expectEqualOutcomes(outcomes[0], outcomes[1], {});
		EXPECT_EQ(outcomes[1].timing, outcomes[0].timing);
	}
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

// --- The time the guest sees: with dual issue on, the cycle, the eighths carried in it and Count
// are the interpreter's at every exit, and at every MFC0 of Count and every interrupt. ---------

constexpr uint32_t CodeBase = 0x00100000;
constexpr uint32_t RecordBase = 0x00110000;

uint32_t mfc0(uint32_t rt, uint32_t rd)
{
	return 0x40000000 | (rt << 16) | (rd << 11);
}

uint32_t mtc0(uint32_t rt, uint32_t rd)
{
	return 0x40800000 | (rt << 16) | (rd << 11);
}

// A branch form: its word for a forward offset, and whether it tests rs/rt or a coprocessor
// condition.
struct BranchForm
{
	const char* name;
	uint32_t (*word)(uint32_t offset);
};

#define QN_REGIMM(slot) [](uint32_t o) { return regimm(slot, t1, o); }
#define QN_COND(opcode, rs, rt) [](uint32_t o) { return immediate(opcode, rs, rt, o); }
#define QN_COP(op, cond) [](uint32_t o) { return (uint32_t(op) << 26) | (8u << 21) | (uint32_t(cond) << 16) | (o & 0xFFFF); }
const BranchForm branchForms[] = {
	{"BEQ", QN_COND(4, t0, zero)}, {"BNE", QN_COND(5, t0, zero)}, {"BLEZ", QN_COND(6, t1, 0)},
	{"BGTZ", QN_COND(7, t1, 0)}, {"BEQL", QN_COND(20, t0, zero)}, {"BNEL", QN_COND(21, t0, zero)},
	{"BLEZL", QN_COND(22, t1, 0)}, {"BGTZL", QN_COND(23, t1, 0)}, {"BLTZ", QN_REGIMM(0)}, {"BGEZ", QN_REGIMM(1)},
	{"BLTZL", QN_REGIMM(2)}, {"BGEZL", QN_REGIMM(3)}, {"BLTZAL", QN_REGIMM(16)}, {"BGEZAL", QN_REGIMM(17)},
	{"BLTZALL", QN_REGIMM(18)}, {"BGEZALL", QN_REGIMM(19)}, {"BC0F", QN_COP(16, 0)}, {"BC0T", QN_COP(16, 1)},
	{"BC0FL", QN_COP(16, 2)}, {"BC0TL", QN_COP(16, 3)}, {"BC1F", QN_COP(17, 0)}, {"BC1T", QN_COP(17, 1)},
	{"BC1FL", QN_COP(17, 2)}, {"BC1TL", QN_COP(17, 3)},
};
#undef QN_REGIMM
#undef QN_COND
#undef QN_COP

// 40 rounds around the branch under test, taken and not taken in turn (t0 = the round's parity,
// t1 = -1 or 1, FCR31's C bit = t0), with filler instructions in front so that the rounds leave
// different eighths; every round stores Count, read inside the block, at s7.
void appendBranchLoop(std::vector<uint32_t>& w, const BranchForm& form, uint32_t filler)
{
	w.push_back(immediate(0x09, zero, s0, 40));   // addiu s0, zero, 40
	const size_t loop = w.size();
	w.push_back(immediate(0x0C, s0, t0, 1));      // andi t0, s0, 1
	w.push_back(special(0x00, 0, t0, t1, 1));     // sll t1, t0, 1
	w.push_back(immediate(0x09, t1, t1, 0xFFFF)); // addiu t1, t1, -1
	w.push_back(special(0x00, 0, t0, t2, 23));    // sll t2, t0, 23
	w.push_back(cop1(6, t2, 31, 0));              // ctc1 t2, $31
	for (uint32_t i = 0; i < filler; i++)
		w.push_back(immediate(0x09, s2, s2, 1));  // addiu s2, s2, 1
	w.push_back(mfc0(t3, 9));                     // mfc0 t3, Count
	w.push_back(immediate(0x2B, s7, t3, 0));      // sw t3, 0(s7)
	w.push_back(immediate(0x09, s7, s7, 4));      // addiu s7, s7, 4
	w.push_back(form.word(2));                    // the branch, over one word
	w.push_back(immediate(0x09, s1, s1, 1));      // slot: addiu s1, s1, 1
	w.push_back(immediate(0x09, s3, s3, 1));      // skipped when taken
	w.push_back(immediate(0x09, s0, s0, 0xFFFF)); // addiu s0, s0, -1
	w.push_back(immediate(0x07, s0, 0, uint32_t(int32_t(loop) - int32_t(w.size()) - 1))); // bgtz s0, loop
	w.push_back(0);
}

std::vector<uint32_t> branchLoops(const BranchForm* forms, size_t count, uint32_t filler)
{
	std::vector<uint32_t> w = {immediate(0x0F, 0, s7, RecordBase >> 16)}; // lui s7
	for (size_t i = 0; i < count; i++)
		appendBranchLoop(w, forms[i], filler);
	w.push_back(special(0x0D, 0, 0, 0));
	return w;
}

TEST(RecTiming, BranchesTakenAndNotTakenLeaveTheInterpretersTime)
{
	for (uint32_t filler : {0u, 1u, 2u, 5u})
	{
		SCOPED_TRACE(::testing::Message() << filler << " filler words");
		const std::vector<uint32_t> program = branchLoops(branchForms, std::size(branchForms), filler);
		const Outcome interp = runFlat(program, CodeBase, eeInterpCpu, Issue::Dual);
		ASSERT_EQ(interp.stop, Rig::Stop::Break);
		const Outcome rec = runFlat(program, CodeBase, eeRecCpu, Issue::Dual);
		expectEqualOutcomes(interp, rec, {});
		EXPECT_EQ(rec.timing, interp.timing);
	}
}

// A block past the host-code limit ends after the instruction that crossed it and falls through,
// as the page split does: neither is a branch, so neither folds nor tests.
TEST(RecTiming, BlocksEndingAtTheHostLimitAndThePageCarryTheirEighths)
{
	std::vector<uint32_t> program = {immediate(0x09, zero, s0, 3)}; // addiu s0, zero, 3
	const size_t loop = program.size();
	for (uint32_t i = 0; i < 1100; i++)
	{
		const uint32_t r = 8 + i % 8;
		program.push_back(i % 3 ? special(0x21, r, s0, r) : special(0x26, r, s0, r == 15 ? 8 : r + 1)); // addu / xor
	}
	program.push_back(immediate(0x09, s0, s0, 0xFFFF));
	program.push_back(immediate(0x07, s0, 0, uint32_t(int32_t(loop) - int32_t(program.size()) - 1)));
	program.push_back(0);
	program.push_back(special(0x0D, 0, 0, 0));
	const Outcome interp = runFlat(program, CodeBase, eeInterpCpu, Issue::Dual);
	ASSERT_EQ(interp.stop, Rig::Stop::Break);
	const Outcome rec = runFlat(program, CodeBase, eeRecCpu, Issue::Dual);
	EXPECT_GE(recEeBlocks.Count(), 3) << "the host limit and the page end cut the loop's body";
	expectEqualOutcomes(interp, rec, {});
	EXPECT_EQ(rec.timing, interp.timing);
}

// Runs words at CodeBase, with dual issue on, until the interrupt handler at 0x80000200 (k0 :=
// EPC, k1 := Count) breaks.
Outcome runToInterrupt(const std::vector<uint32_t>& program, const EeCpuProvider& provider)
{
	const std::vector<uint32_t> handler = {mfc0(k0, 14), mfc0(k1, 9), special(0x0D, 0, 0, 0)};
	loadFlat(program, CodeBase, Issue::Dual);
	std::memcpy(Rig::RamPointer(0x80000200, 12), handler.data(), 12);
	const Outcome o = outcome(Rig::Run(provider, false, 0, 1000000));
	EXPECT_EQ(o.stop, Rig::Stop::Break);
	EXPECT_EQ(cpuRegs.pc, 0x80000208u) << "the interrupt was taken";
	return o;
}

// The COP0 timer: Compare some cycles after Count, nearer and further than the event test's idle
// span; the interrupt is taken at the test point where Count reaches it, with the same EPC, the
// same Count and the same number of rounds.
TEST(RecTiming, TimerInterruptTakenAtTheInterpretersInstruction)
{
	for (const uint32_t compare : {1u, 2u, 7u, 50u, 333u, 1000u, 2500u, 3100u, 5000u, 9001u})
	{
		SCOPED_TRACE(::testing::Message() << "Compare " << compare);
		const std::vector<uint32_t> program = {
			immediate(0x0F, 0, t0, compare >> 16),      // lui t0
			immediate(0x0D, t0, t0, compare & 0xFFFF),  // ori t0
			mtc0(zero, 9),                              // Count 0
			mtc0(t0, 11),                               // Compare
			immediate(0x0F, 0, t1, 0x0001),             // Status: EIE, IM7, IE
			immediate(0x0D, t1, t1, 0x8001),
			mtc0(t1, 12),
			immediate(0x09, s0, s0, 1),                 // 0x10001C: addiu s0, s0, 1
			immediate(0x04, s0, zero, 3),               // beq s0, zero (never)
			immediate(0x09, s1, s1, 3),
			immediate(0x06, s0, 0, 1),                  // blez s0 (never)
			special(0x21, s1, s0, s2),
			immediate(0x15, s0, zero, 1),               // bnel s0, zero (taken)
			immediate(0x09, s3, s3, 1),
			special(0x21, s3, s1, s4),
			jump(2, 0x0010001C),                        // j 0x10001C
			0,
		};
		const Outcome interp = runToInterrupt(program, eeInterpCpu);
		const Outcome rec = runToInterrupt(program, eeRecCpu);
		expectEqualOutcomes(interp, rec, {});
		EXPECT_EQ(rec.timing, interp.timing);
	}
}

// The wait-loop speed hack skips the clock by whole passes of the loop to the pass whose end
// reaches the next test's cycle, which is where Count reaches Compare: the interrupt comes at the
// interpreter's cycle, for every Compare value (passes of 3 cycles from any start in a pass).
TEST(RecTiming, WaitLoopSkipsNoFurtherThanTheTimerInterrupt)
{
	const QuarnConfig saved = g_emuConfig;
	g_emuConfig.Speedhacks.WaitLoop = true;
	for (const uint16_t compare : {5000, 5001, 5002, 5003, 77, 1234})
	{
		SCOPED_TRACE(::testing::Message() << "Compare " << compare);
		const std::vector<uint32_t> program = {
			immediate(0x0D, zero, t0, compare),  // ori t0, zero, compare
			mtc0(zero, 9),
			mtc0(t0, 11),
			immediate(0x0F, 0, t1, 0x0001),   // Status: EIE, IM7, IE
			immediate(0x0D, t1, t1, 0x8001),
			mtc0(t1, 12),
			immediate(0x0F, 0, a0, RecordBase >> 16),
			immediate(0x23, a0, t2, 0),       // 0x10001C: lw t2, 0(a0)
			immediate(0x04, t2, zero, 0xFFFE), // beq t2, zero, 0x10001C
			0,
		};
		const Outcome interp = runToInterrupt(program, eeInterpCpu);
		const Outcome rec = runToInterrupt(program, eeRecCpu);
		expectEqualOutcomes(interp, rec, {});
		EXPECT_EQ(rec.timing, interp.timing);
	}
	g_emuConfig = saved;
}

// One engine runs the branch loop up to a point, the other goes on from there: the eighths the
// first left unfolded are folded by the second as if one engine had run it all.
TEST(RecTiming, SwitchingEnginesMidRunKeepsTheCarriedEighths)
{
	const std::vector<uint32_t> program = branchLoops(&branchForms[1], 1, 3); // BNE
	const Outcome whole = runFlat(program, CodeBase, eeInterpCpu, Issue::Dual);
	ASSERT_EQ(whole.stop, Rig::Stop::Break);
	const EeCpuProvider* engines[2] = {&eeInterpCpu, &eeRecCpu};
	// The halts (first reached in the first round, before any fold): the loop's MFC0, the delay
	// slot of the BNE not taken, the branch's target.
	for (const uint32_t halt : {CodeBase + 4 * 10, CodeBase + 4 * 14, CodeBase + 4 * 16})
	{
		for (int first = 0; first < 2; first++)
		{
			SCOPED_TRACE(::testing::Message() << (first ? "recompiler" : "interpreter") << " first, halt at 0x"
											  << std::hex << halt);
			loadFlat(program, CodeBase, Issue::Dual);
			ASSERT_EQ(Rig::Run(*engines[first], true, halt, 1000000).stop, Rig::Stop::Halt);
			const Outcome rest = outcome(Rig::Run(*engines[1 - first], false, 0, 1000000));
			expectEqualOutcomes(whole, rest, {});
			EXPECT_EQ(rest.timing, whole.timing);
		}
	}
}
}
