// The IOP recompiler against the IOP interpreter: guest programs, random programs of every
// instruction form, self-modifying code, the slice budget, the import stubs and the lookup table.
#include "IopTestSupport.h"
#include "IopRandomProgram.h"

#include "x86/iop/iR3000A.h"
#include "x86/shared/RecBlockList.h"
#include "iop/IopWaitLoop.h"
#include "Rig.h"
#include "TestSupport/Files.h"
#include "iop/HostFs.h"
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

using namespace IopTestSupport;
using MipsEncoding::regimm;
using IopRandom::RandomProgram;
using namespace IopRandom::Ops;

namespace
{
constexpr uint32_t RamBytes = 0x200000;
constexpr uint32_t VectorLoop = 0x80;  // the exception vector 0x80000080 in RAM

struct Outcome
{
	IopCpuState regs;
	std::vector<uint8_t> ram;
	std::string console;
	std::vector<int32_t> budgetsLeft;  // ExecuteCycles' result, slice by slice
};

std::string describeDifference(const Outcome& a, const Outcome& b)
{
	std::ostringstream out;
	out << std::hex;
	for (int i = 0; i < 32; ++i)
	{
		if (a.regs.gpr[i] != b.regs.gpr[i])
			out << "r" << std::dec << i << std::hex << ": " << a.regs.gpr[i] << " vs " << b.regs.gpr[i] << "\n";
	}
	if (a.regs.hi != b.regs.hi || a.regs.lo != b.regs.lo)
		out << "hi/lo: " << a.regs.hi << "/" << a.regs.lo << " vs " << b.regs.hi << "/" << b.regs.lo << "\n";
	if (a.regs.pc != b.regs.pc || a.regs.code != b.regs.code || a.regs.cycle != b.regs.cycle)
		out << "pc/code/cycle: " << a.regs.pc << "/" << a.regs.code << "/" << a.regs.cycle << " vs " << b.regs.pc << "/"
			<< b.regs.code << "/" << b.regs.cycle << "\n";
	if (std::memcmp(&a.regs, &b.regs, sizeof(a.regs)) != 0 && out.str().empty())
		out << "other IopCpuState fields differ\n";
	for (uint32_t i = 0; i < RamBytes; i += 4)
	{
		if (std::memcmp(&a.ram[i], &b.ram[i], 4) != 0)
		{
			out << "RAM first differs at " << i << "\n";
			break;
		}
	}
	if (a.console != b.console)
		out << "console: '" << a.console << "' vs '" << b.console << "'\n";
	if (a.budgetsLeft != b.budgetsLeft)
		out << "the budgets left differ\n";
	return out.str();
}

class IopRecTest : public IopTest
{
protected:
	static void SetUpTestSuite()
	{
		static bool reserved = false;
		if (!reserved)
			iopRecCpu.Reserve();
		reserved = true;
	}
	// The interpreter has no wait-loop speed hack: the comparisons run without it.
	void SetUp() override
	{
		IopTest::SetUp();
		m_waitLoopHack = g_emuConfig.Speedhacks.WaitLoop;
		g_emuConfig.Speedhacks.WaitLoop = 0;
	}
	void TearDown() override
	{
		iopCpu = &iopInterpCpu;
		g_emuConfig.Speedhacks.WaitLoop = m_waitLoopHack;
	}
	uint32_t m_waitLoopHack = 0;

	// A fresh machine, the program loaded, an endless loop at the exception vector, then slices
	// of the budget on provider. The interpreter, the reference, runs every wait-loop pass unless
	// skipping is asked for.
	Outcome run(const IopCpuProvider& provider, const std::function<void()>& load, int slices, int32_t slice,
		bool interpreterSkips = false)
	{
		IopTest::SetUp();
		iopWaitLoopPassesAtOnce = &provider != &iopInterpCpu || interpreterSkips;
		iopHaltAtBreak = haltAtBreak;
		ram32(VectorLoop) = MipsEncoding::jump(OpJ, VectorLoop);
		ram32(VectorLoop + 4) = Nop;
		load();
		iopCpu = &provider;
		provider.Reset();
		Outcome outcome;
		{
			CapturedConsole console;
			ConsoleLogIOPout.Enabled = true;
			for (int i = 0; i < slices; ++i)
				outcome.budgetsLeft.push_back(provider.ExecuteCycles(slice));
			ConsoleLogIOPout.Enabled = false;
			outcome.console = console.Text();
		}
		outcome.regs = iopRegs;
		outcome.ram.assign(iopDmaPointer(0), iopDmaPointer(0) + RamBytes);
		iopCpu = &iopInterpCpu;
		iopWaitLoopPassesAtOnce = true;
		iopHaltAtBreak = false;
		return outcome;
	}
	// Runs stop in front of a BREAK outside a delay slot (the test driver's setting).
	bool haltAtBreak = false;

	void expectSame(const std::function<void()>& load, int slices = 40, int32_t slice = 4000)
	{
		const Outcome interp = run(iopInterpCpu, load, slices, slice);
		const Outcome rec = run(iopRecCpu, load, slices, slice);
		EXPECT_EQ(describeDifference(interp, rec), "");
	}
	// The warning of an unimplemented word is written once per word in a process: the consoles
	// of the wide programs are compared without those lines.
	void expectSameWide(const IopRandom::RandomProgram::Image& image, int slices, int32_t slice)
	{
		const auto withoutWarnings = [](Outcome o) {
			std::istringstream in(o.console);
			o.console.clear();
			for (std::string line; std::getline(in, line);)
				if (line.rfind("psx: Unimplemented op", 0) != 0)
					o.console += line + "\n";
			return o;
		};
		const auto load = [&] { image.Load(); };
		EXPECT_EQ(describeDifference(withoutWarnings(run(iopInterpCpu, load, slices, slice)),
					  withoutWarnings(run(iopRecCpu, load, slices, slice))),
			"");
	}

	static void loadWords(uint32_t addr, const std::vector<uint32_t>& words)
	{
		for (uint32_t w : words)
		{
			ram32(addr) = w;
			addr += 4;
		}
	}

	// The self-modifying programs' start at 0x1000: r27 = passes, r8 = the word written into
	// code (ADDIU r2, r2, 1); 0x100c follows.
	static constexpr uint32_t RewriteWord = MipsEncoding::immediate(OpAddiu, 2, 2, 1);
	static std::vector<uint32_t> rewriteStart(uint32_t passes, std::initializer_list<uint32_t> rest)
	{
		std::vector<uint32_t> words = {immediate(OpOri, 0, 27, passes), immediate(OpLui, 0, 8, RewriteWord >> 16),
			immediate(OpOri, 8, 8, RewriteWord & 0xffff)};
		words.insert(words.end(), rest);
		return words;
	}
	// Runs the parts (address, words) from 0x1000 against the interpreter; the recompiler's
	// outcome.
	Outcome expectSameParts(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& parts)
	{
		const auto load = [&] {
			for (const auto& part : parts)
				loadWords(part.first, part.second);
			iopRegs.pc = 0x1000;
		};
		expectSame(load, 4, 4000);
		return run(iopRecCpu, load, 4, 4000);
	}
};

#ifdef QUARN_GUEST_IOP_DIR
TEST_F(IopRecTest, QemuIntegerRoutinesMatchTheInterpreter)
{
	std::vector<uint8_t> elf;
	const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_qemu_integer.elf";
	ASSERT_TRUE(Rig::ReadFile(guest, elf)) << guest;
	expectSame(
		[&] {
			std::string error;
			ASSERT_TRUE(Rig::LoadIopElf(elf, error)) << error;
		},
		400, 8000);
	EXPECT_EQ(iopRegs.pc, 0x80000000u | VectorLoop);  // the program reached its BREAK
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause] & 0x7c, IopExceptionBreak);
}

// IRX import calls (Kprintf, host: files, console writes) with guest buffers in the SIF area.
TEST_F(IopRecTest, IrxBoundsProgramMatchesTheInterpreter)
{
	std::vector<uint8_t> elf;
	const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_irx_bounds.elf";
	ASSERT_TRUE(Rig::ReadFile(guest, elf)) << guest;
	TempFolder folder;
	expectSame(
		[&] {
			std::string error;
			ASSERT_TRUE(Rig::LoadIopElf(elf, error)) << error;
			std::memset(iopMemory + IopMemoryArea1D00, 0x5A, 0x100);
			hleSetHostRoot((folder.path + "/boot.elf").c_str());
		},
		100, 8000);
	hleHostCloseAll();
	hleHostBootedElf = false;
	hleHostRoot[0] = 0;
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause] & 0x7c, IopExceptionBreak);
}

// ioman's open, write and close through the import stubs on one host: file, served (the ELF boot's
// gate open) and declined (the stubs' own code answers -1): each provider runs in a fresh folder
// and leaves the same registers, RAM and file.
TEST_F(IopRecTest, HostOpenProgramMatchesTheInterpreter)
{
	std::vector<uint8_t> elf;
	const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_host_open.elf";
	ASSERT_TRUE(Rig::ReadFile(guest, elf)) << guest;
	const uint32_t create = IopOWrOnly | IopOCreat | IopOTrunc;
	for (bool served : {true, false})
	{
		SCOPED_TRACE(served ? "served" : "declined");
		const IopCpuProvider* providers[2] = {&iopInterpCpu, &iopRecCpu};
		Outcome outcomes[2];
		std::vector<uint8_t> files[2];
		for (int i = 0; i < 2; ++i)
		{
			TempFolder folder;
			ASSERT_FALSE(folder.path.empty());
			outcomes[i] = run(
				*providers[i],
				[&] {
					std::string error;
					ASSERT_TRUE(Rig::LoadIopElf(elf, error)) << error;
					std::memcpy(iopDmaPointer(0x170000), "host:out.bin", 13);
					std::memcpy(iopDmaPointer(0x170100), &create, 4);
					hleSetHostRoot((folder.path + "/boot.elf").c_str());
					hleHostBootedElf = served;
				},
				20, 8000);
			hleHostCloseAll();
			files[i] = readFileBytes(folder.File("out.bin"));
		}
		EXPECT_EQ(describeDifference(outcomes[0], outcomes[1]), "");
		EXPECT_EQ(files[0], files[1]);
		int32_t results[3];
		std::memcpy(results, &outcomes[1].ram[0x180000], sizeof(results));
		EXPECT_EQ(outcomes[1].regs.cop0[IopCop0::Cause] & 0x7c, IopExceptionBreak);
		if (served)
		{
			EXPECT_EQ(results[0], int32_t(HostHandleBase));
			EXPECT_EQ(results[1], 4);
			EXPECT_EQ(results[2], 0);
			EXPECT_EQ(files[1], std::vector<uint8_t>({'D', 'A', 'T', 'A'}));
		}
		else
		{
			EXPECT_EQ(results[0], -1);
			EXPECT_EQ(results[1], -1);
			EXPECT_EQ(results[2], -1);
			EXPECT_TRUE(files[1].empty());
		}
	}
	hleHostBootedElf = false;
	hleHostRoot[0] = 0;
}

TEST_F(IopRecTest, HelloRomMatchesTheInterpreter)
{
	std::ifstream file(QUARN_IOP_HELLO_ROM, std::ios::binary);
	const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	ASSERT_FALSE(image.empty());
	ASSERT_LE(image.size(), sizeof(eeMemory->rom));
	const auto load = [&] { std::memcpy(eeMemory->rom, image.data(), image.size()); iopRegs.pc = 0xbfc00000; };
	expectSame(load, 50, 8 * 64);
	const Outcome rec = run(iopRecCpu, load, 50, 8 * 64);
	EXPECT_EQ(rec.console, "Hello IOP\n");
}
#endif

class IopRecRandomTest : public IopRecTest, public ::testing::WithParamInterface<uint32_t>
{
protected:
	void runProgram(RandomProgram& program)
	{
		const RandomProgram::Image image = program.Make();
		expectSame([&] { image.Load(); });
	}
};

TEST_P(IopRecRandomTest, MatchesTheInterpreter)
{
	RandomProgram program(GetParam());
	runProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Seeds, IopRecRandomTest, ::testing::Range(1u, 61u));

// Many more seeds, each form's appearance recorded: every form of the generator appears.
TEST_F(IopRecRandomTest, EveryFormAppearsAndMatches)
{
	std::set<std::string> seen;
	for (uint32_t seed = 1000; seed < 1400 && !HasFailure(); ++seed)
	{
		RandomProgram program(seed, &seen);
		runProgram(program);
	}
	for (const std::string& name : RandomProgram::FormNames())
	{
		EXPECT_TRUE(seen.count(name)) << name << " never generated";
	}
}

// The wide programs: misaligned accesses, COP0 moves, RFE and unimplemented words as well.
TEST_F(IopRecRandomTest, EveryWideFormAppearsAndMatches)
{
	std::set<std::string> seen;
	for (uint32_t seed = 5700; seed < 6100 && !HasFailure(); ++seed)
	{
		RandomProgram program(seed, &seen, true);
		expectSameWide(program.Make(), 40, 4000);
	}
	for (const std::string& name : RandomProgram::FormNames(true))
	{
		EXPECT_TRUE(seen.count(name)) << name << " never generated";
	}
}

// Programs that end in a BREAK with an exception handler installed: with the test driver's stop
// at BREAK both engines stop in front of it, before the handler runs, and leave the same machine.
TEST_F(IopRecRandomTest, ProgramsEndingInABreakStopBeforeTheHandler)
{
	haltAtBreak = true;
	uint32_t stopped = 0;
	for (uint32_t seed = 7000; seed < 7060 && !HasFailure(); ++seed)
	{
		RandomProgram program(seed, nullptr, seed % 2 != 0, true);
		const RandomProgram::Image image = program.Make();
		expectSameWide(image, 40, 4000);
		// Some programs never get there (a jump in a delay slot may loop on itself).
		const Outcome interp = run(iopInterpCpu, [&] { image.Load(); }, 40, 4000);
		uint32_t word;
		std::memcpy(&word, interp.ram.data() + (interp.regs.pc & 0x1FFFFC), 4);
		stopped += word == MipsEncoding::special(0x0D, 0, 0, 0);
	}
	EXPECT_GE(stopped, 40u);
}

// Random programs in slices of budgets that end blocks at every point: below one instruction,
// not a multiple of eight, exactly a block's cycles, and long ones; the budget each slice leaves
// is compared too.
struct BudgetCase
{
	int32_t slice;
	int slices;
};

class IopRecBudgetTest : public IopRecTest, public ::testing::WithParamInterface<BudgetCase>
{
};

TEST_P(IopRecBudgetTest, RandomProgramsMatchTheInterpreter)
{
	for (uint32_t seed = 1; seed <= 8 && !HasFailure(); ++seed)
	{
		RandomProgram program(seed);
		const RandomProgram::Image image = program.Make();
		expectSame([&] { image.Load(); }, GetParam().slices, GetParam().slice);
	}
}

TEST_P(IopRecBudgetTest, WideRandomProgramsMatchTheInterpreter)
{
	for (uint32_t seed = 6100; seed < 6104 && !HasFailure(); ++seed)
	{
		RandomProgram program(seed, nullptr, true);
		expectSameWide(program.Make(), GetParam().slices, GetParam().slice);
	}
}

INSTANTIATE_TEST_SUITE_P(Slices, IopRecBudgetTest,
	::testing::Values(BudgetCase{1, 3000}, BudgetCase{7, 3000}, BudgetCase{8, 3000}, BudgetCase{9, 3000},
		BudgetCase{24, 2000}, BudgetCase{100, 1000}, BudgetCase{333, 400}, BudgetCase{4001, 40}));

// Counter 0 read through its handler (a known address inline, an address loaded at run time on
// the slow path) while results wait in registers, in a loop and in straight code: each read sees
// the interpreter's cycle count, whatever the slice.
TEST_F(IopRecTest, CounterReadsSeeTheInterpretersCycle)
{
	const std::vector<uint32_t> code = {
		immediate(OpLui, 0, 8, 0x1f80),
		immediate(OpLw, 0, 13, 0x3000),  // 0x1f801100, not known at compile time
		immediate(OpOri, 0, 27, 40),
		// loop (0x100c):
		immediate(OpLw, 0, 14, 0x3004),
		immediate(OpAddiu, 14, 14, 3),  // waits in a register across the reads
		immediate(OpLhu, 8, 9, 0x1100),
		special(0x21, 11, 9, 11),      // ADDU r11, r11, r9
		special(0x00, 0, 9, 12, 3),    // SLL r12, r9, 3
		immediate(OpLhu, 13, 10, 0),
		special(0x23, 10, 9, 15),      // SUBU r15, r10, r9
		immediate(OpSw, 27, 15, 0x2000),
		immediate(OpSw, 0, 14, 0x3004),
		immediate(OpAddiu, 27, 27, 0xffff),
		immediate(OpBne, 27, 0, 0xfff4),  // back to 0x100c
		special(0x21, 16, 12, 16),        // ADDU r16, r16, r12 in the delay slot
		immediate(OpLhu, 8, 17, 0x1100),
		immediate(OpLhu, 13, 18, 0),
		special(0x21, 17, 18, 19),
		jump(OpJ, 0x1048),
		Nop,
	};
	for (int32_t slice : {9, 64, 4000})
	{
		expectSame(
			[&] {
				loadWords(0x1000, code);
				ram32(0x3000) = 0x1f801100;
				ram32(0x3004) = 5;
				iopRegs.pc = 0x1000;
			},
			4000 / slice + 4, slice);
	}
}

// A block's exit linked to a block compiled after it, then that block rewritten from another
// block: the exit falls back to its stub, which compiles the new words.
TEST_F(IopRecTest, AnExitLinkedToALaterBlockFollowsItsRewrite)
{
	const std::vector<uint32_t> code = rewriteStart(3, {
		// loop (0x100c): a block that ends in a jump to 0x1100
		immediate(OpAddiu, 27, 27, 0xffff),
		jump(OpJ, 0x1100),
		Nop,
	});
	const std::vector<uint32_t> target = {
		immediate(OpAddiu, 2, 2, 100),  // 0x1100, becomes +1 after the first pass
		jump(OpJ, 0x1200),
		Nop,
	};
	const std::vector<uint32_t> writer = {
		immediate(OpSw, 0, 8, 0x1100),  // 0x1200
		immediate(OpBne, 27, 0, 0xff81),  // back to 0x100c
		Nop,
		jump(OpJ, 0x120c),
		Nop,
	};
	EXPECT_EQ(expectSameParts({{0x1000, code}, {0x1100, target}, {0x1200, writer}}).regs.gpr[2], 100u + 1 + 1);
}

// Straight code across the step bound with handler calls on both sides of it (each call's cycles
// are charged and taken back around it): the budget tests fall where the interpreter's do.
TEST_F(IopRecTest, StraightCodeWithHandlerCallsMeetsTheStepBoundAsTheInterpreter)
{
	const auto load = [&] {
		loadWords(0x1000, {immediate(OpLui, 0, 8, 0x1f80), immediate(OpLw, 0, 13, 0x3000)});
		ram32(0x3000) = 0x1f801100;
		for (uint32_t a = 0x1008; a < 0x1008 + 4 * 4600; a += 16)
			loadWords(a, {immediate(OpLhu, 8, 9, 0x1100), special(0x21, 11, 9, 11), immediate(OpLhu, 13, 10, 0),
							 special(0x21, 12, 10, 12)});
		iopRegs.pc = 0x1000;
	};
	for (int32_t slice : {8, 4097 * 8, 3 * 4096 * 8})
		expectSame(load, 6, slice);
}

// A host routine that throws under generated code leaves the interpreter's state: the pc after
// the access, its cycle charged, and the results computed before it written.
TEST_F(IopRecTest, AnExceptionFromAHostCallLeavesTheInterpretersState)
{
	const auto outcome = [&](const IopCpuProvider& provider) {
		IopTest::SetUp();
		loadCode(0x1000, {immediate(OpLw, 0, 10, 0x2000), immediate(OpAddiu, 10, 10, 5), special(0x00, 0, 10, 11, 2),
							 immediate(OpLui, 0, 8, 0x1000), immediate(OpLw, 8, 9, 0), jump(OpJ, 0x1000), Nop});
		ram32(0x2000) = 0x1234;
		dev9Plugin.read32 = [](uint32_t) -> uint32_t { throw std::runtime_error("DEV9 gone"); };
		iopCpu = &provider;
		provider.Reset();
		EXPECT_THROW(provider.ExecuteCycles(800), std::runtime_error);
		iopCpu = &iopInterpCpu;
		Outcome result;
		result.regs = iopRegs;
		result.ram.assign(iopDmaPointer(0), iopDmaPointer(0) + RamBytes);
		return result;
	};
	const Outcome interp = outcome(iopInterpCpu);
	const Outcome rec = outcome(iopRecCpu);
	EXPECT_EQ(describeDifference(interp, rec), "");
	EXPECT_EQ(rec.regs.gpr[11], (0x1234u + 5) << 2);
	EXPECT_EQ(rec.regs.pc, 0x1014u);
	dev9Plugin.read32 = [](uint32_t) -> uint32_t { return 7; };
}

// A store into compiled code: into a block already run (the loop's second pass runs the new word)
// and into the words after the store in its own block.
TEST_F(IopRecTest, SelfModifyingCodeRunsTheNewWords)
{
	const std::vector<uint32_t> code = rewriteStart(2, {
		// loop:
		immediate(OpAddiu, 2, 2, 100),  // 0x100c, becomes +1
		immediate(OpSw, 0, 8, 0x100c),
		immediate(OpSw, 0, 8, 0x1018),
		immediate(OpAddiu, 3, 3, 100),  // 0x1018, becomes addiu r2,r2,1 before it runs
		immediate(OpAddiu, 27, 27, 0xffff),
		immediate(OpBne, 27, 0, 0xfff9),  // back to 0x100c
		Nop,
		jump(OpJ, 0x1028),
		Nop,
	});
	const Outcome rec = expectSameParts({{0x1000, code}});
	EXPECT_EQ(rec.regs.gpr[2], 100u + 1 + 1 + 1);
	EXPECT_EQ(rec.regs.gpr[3], 0u);
}

// Budget 8, a block of three instructions whose branch is taken: three IOP cycles, 24 EE cycles.
// Loads and stores compiled for main RAM against the interpreter at every alias (kuseg, kseg0,
// kseg1, the mirrors above 2 MB), misaligned (the interpreter's routine), outside RAM, with the
// cache isolated (stores go nowhere), and a store into compiled code that drops its block; then
// every inline branch form, taken and not, with an ALU delay slot that overwrites the branch's
// own operand.
// A loop body entered by a jump and by code falling into it, one of its words rewritten from the
// loop: every block over the word goes, and both ways in run the new word.
TEST_F(IopRecTest, ARewriteDropsEveryBlockOverTheWord)
{
	const std::vector<uint32_t> code = rewriteStart(6, {
		jump(OpJ, 0x1018),
		Nop,
		immediate(OpAddiu, 5, 5, 1),  // 0x1014, falls into the loop body
		// body (0x1018):
		immediate(OpAddiu, 27, 27, 0xffff),
		immediate(OpAndi, 27, 9, 1),
		immediate(OpBeq, 27, 0, 7),  // to 0x1040 when done
		Nop,
		immediate(OpAddiu, 4, 4, 100),  // 0x1028, becomes addiu r2,r2,1
		immediate(OpBne, 9, 0, 0xfff9),  // odd: back to 0x1014
		Nop,
		immediate(OpBeq, 0, 0, 0xfff8),  // even: back to 0x1018
		immediate(OpSw, 0, 8, 0x1028),
		Nop,
		jump(OpJ, 0x1040),  // 0x1040
		Nop,
	});
	const Outcome rec = expectSameParts({{0x1000, code}});
	EXPECT_EQ(rec.regs.gpr[4], 200u);
	EXPECT_EQ(rec.regs.gpr[2], 3u);
	EXPECT_EQ(rec.regs.gpr[5], 3u);
}

TEST_F(IopRecTest, RamAccessesAndInlineBranchesMatchTheInterpreter)
{
	using MipsEncoding::immediate;
	using MipsEncoding::special;
	std::vector<uint32_t> p;
	auto li = [&](uint32_t r, uint32_t v) {
		p.push_back(immediate(OpLui, 0, r, v >> 16));
		p.push_back(immediate(OpOri, r, r, v & 0xFFFF));
	};
	li(9, 0x8899AABB);
	const uint32_t bases[] = {0x00020000, 0x80020000, 0xA0020000, 0x00220000, 0x00620000, 0x00020001, 0x00020002,
		0x1F800000, 0x00900000};
	uint32_t reg = 10;
	for (uint32_t base : bases)
	{
		li(8, base);
		for (uint32_t op : {OpSw, OpSh, OpSb})
			p.push_back(immediate(op, 8, 9, op == OpSw ? 0 : op == OpSh ? 4 : 7));
		for (uint32_t op : {OpLw, OpLh, OpLhu, OpLb, OpLbu})
		{
			p.push_back(immediate(op, 8, reg, op == OpLw ? 0 : op == OpLb || op == OpLbu ? 7 : 4));
			reg = reg == 25 ? 10 : reg + 1;
		}
	}
	// Cache isolated: the store changes nothing, the load reads RAM.
	li(8, 0x00010000);
	p.push_back(immediate(OpLui, 0, 7, 1));  // Status IsC
	p.push_back((16u << 26) | (4u << 21) | (7u << 16) | (12u << 11));
	p.push_back(immediate(OpSw, 8, 9, 0x10));
	p.push_back((16u << 26) | (4u << 21) | (0u << 16) | (12u << 11));
	p.push_back(immediate(OpLw, 8, 26, 0x10));
	// Branches: condition register 4, the delay slot changing it.
	const uint32_t values[] = {0, 1, 0xFFFFFFFF};
	for (uint32_t v : values)
	{
		for (uint32_t form = 0; form < 6; ++form)
		{
			li(4, v);
			p.push_back(immediate(OpAddiu, 0, 5, 1));
			uint32_t branch = 0;
			switch (form)
			{
				case 0: branch = immediate(OpBeq, 4, 5, 2); break;
				case 1: branch = immediate(OpBne, 4, 5, 2); break;
				case 2: branch = immediate(OpBlez, 4, 0, 2); break;
				case 3: branch = immediate(OpBgtz, 4, 0, 2); break;
				case 4: branch = regimm(0, 4, 2); break;  // bltz
				default: branch = regimm(1, 4, 2); break; // bgez
			}
			p.push_back(branch);
			p.push_back(immediate(OpAddiu, 4, 4, 5));  // delay slot: rs += 5
			p.push_back(immediate(OpAddiu, 2, 2, 1));  // skipped when taken
			p.push_back(special(0x21, 2, 4, 2));       // addu v0, v0, a0
		}
	}
	// JAL over a routine that returns through JR with an ALU delay slot.
	const uint32_t here = 0x1000 + uint32_t(p.size()) * 4;
	p.push_back(MipsEncoding::jump(OpJal, here + 16));
	p.push_back(immediate(OpAddiu, 0, 3, 7));  // delay slot
	p.push_back(special(0x21, 3, 31, 3));      // after the return
	p.push_back(MipsEncoding::jump(OpJ, here + 28));
	p.push_back(Nop);
	p.push_back(special(0x08, 31, 0, 0));      // jr ra
	p.push_back(immediate(OpAddiu, 31, 31, 0)); // delay slot touching ra
	p.push_back(special(0x0D, 0, 0, 0));       // break
	const std::vector<uint32_t> program = p;
	expectSame([&] {
		loadWords(0x1000, program);
		iopRegs.pc = 0x1000;
	});
	// A store into its own block's later words.
	expectSame([&] {
		loadWords(0x2000, {immediate(OpLui, 0, 8, 0), immediate(OpOri, 8, 8, 0x2014),
			immediate(OpLui, 0, 9, 0x2442), immediate(OpOri, 9, 9, 0x0063),  // addiu v0, v0, 99
			immediate(OpSw, 8, 9, 0), immediate(OpAddiu, 2, 2, 1), special(0x0D, 0, 0, 0)});
		iopRegs.pc = 0x2000;
	});
}

// The same aliases with the base register loaded from memory (unknown at compile time), and a
// store through it into its own block's later words, run from kuseg and from kseg0.
TEST_F(IopRecTest, RamAccessesThroughRegistersLoadedAtRunTimeMatchTheInterpreter)
{
	using MipsEncoding::immediate;
	const uint32_t bases[] = {0x00020000, 0x80020000, 0xA0020000, 0x00220000, 0x00620000, 0x00020001, 0x00020002,
		0x1F800000, 0x00900000, 0x00003000};
	std::vector<uint32_t> p = {immediate(OpLui, 0, 9, 0x2442), immediate(OpOri, 9, 9, 0x0063)};  // addiu v0, v0, 99
	uint32_t reg = 10;
	for (uint32_t i = 0; i < std::size(bases); ++i)
	{
		p.push_back(immediate(OpLw, 0, 8, 0x4000 + 4 * i));
		p.push_back(immediate(OpAddiu, 7, 7, 0x1111));  // a new value for each alias
		for (uint32_t op : {OpSw, OpSh, OpSb})
			p.push_back(immediate(op, 8, 7, op == OpSw ? 0 : op == OpSh ? 4 : 7));
		for (uint32_t op : {OpLw, OpLh, OpLhu, OpLb, OpLbu})
		{
			p.push_back(immediate(op, 8, reg, op == OpLw ? 0 : op == OpLb || op == OpLbu ? 7 : 4));
			reg = reg == 25 ? 10 : reg + 1;
		}
	}
	const uint32_t target = 0x1000 + uint32_t(p.size() + 3) * 4;
	p.push_back(immediate(OpLw, 0, 8, 0x4000 + 4 * std::size(bases)));
	p.push_back(immediate(OpSw, 8, 9, 0));
	p.push_back(Nop);
	p.push_back(immediate(OpAddiu, 2, 2, 1));  // target: replaced before it runs
	p.push_back(MipsEncoding::special(0x0D, 0, 0, 0));
	std::vector<uint32_t> data(std::begin(bases), std::end(bases));
	data.push_back(target);
	// Run from kuseg and from kseg0 (whose code tests the addresses in another way).
	for (uint32_t segment : {0u, 0x80000000u})
	{
		const auto load = [&] {
			loadWords(0x1000, p);
			loadWords(0x4000, data);
			iopRegs.pc = segment + 0x1000;
		};
		expectSame(load);
		EXPECT_EQ(run(iopRecCpu, load, 40, 4000).regs.gpr[2], 99u);
	}
}

// Cache isolation set and cleared by Status writes compiled in straight code, in the delay slots
// of BEQ, JR and J, and through CTC0: stores while isolated (through known and run-time addresses,
// into code that runs later) go nowhere, a loop runs isolated across slice ends, stores write
// again once it is cleared; then a processor isolated before its slice starts.
TEST_F(IopRecTest, StoresWhileTheCacheIsIsolatedMatchTheInterpreter)
{
	using MipsEncoding::immediate;
	using MipsEncoding::special;
	const auto status = [](uint32_t rs, uint32_t rt) { return (16u << 26) | (rs << 21) | (rt << 16) | (12u << 11); };
	const uint32_t Mtc0 = 4, Ctc0 = 6;
	std::vector<uint32_t> p = {
		immediate(OpLw, 0, 10, 0x4000),  // run-time base 0x00030000
		immediate(OpLui, 0, 8, 3),       // known base 0x00030000
		immediate(OpLui, 0, 9, 0x1234), immediate(OpOri, 9, 9, 0x5678),
		immediate(OpLui, 0, 7, 1),       // Status IsC
		(16u << 26) | (0u << 21) | (14u << 16) | (12u << 11),  // mfc0 r14, Status
		immediate(OpLui, 0, 1, 0xFFFE), immediate(OpOri, 1, 1, 0xFFFF), special(0x24, 14, 1, 14),  // r14: IsC clear
		immediate(OpOri, 0, 13, 300),
		immediate(OpSw, 10, 9, 0), immediate(OpSw, 8, 9, 4),
		immediate(OpBeq, 0, 0, 2), status(Mtc0, 7), immediate(OpAddiu, 2, 2, 1)};
	const size_t addTwo = p.size() + 5;  // the store before it would replace it
	p.insert(p.end(), {immediate(OpSw, 10, 9, 8), immediate(OpSh, 10, 9, 12), immediate(OpSb, 8, 9, 14),
		immediate(OpSw, 0, 9, uint32_t(0x1000 + 4 * addTwo)), immediate(OpSw, 8, 9, 16),
		immediate(OpAddiu, 2, 2, 2), immediate(OpLw, 10, 11, 8), immediate(OpAddiu, 0, 12, 0)});
	// A loop storing while isolated, then JR with the clearing write in its delay slot.
	const auto loop = [&](uint32_t offset) {
		const uint32_t top = uint32_t(p.size());
		p.push_back(immediate(OpAddiu, 12, 12, 1));
		p.push_back(immediate(OpSw, 10, 12, offset));
		p.push_back(immediate(OpBne, 12, 13, (top - uint32_t(p.size()) - 1) & 0xFFFF));
		p.push_back(immediate(OpSw, 8, 12, offset + 4));
	};
	loop(20);
	const uint32_t afterJr = 0x1000 + 4 * uint32_t(p.size() + 4);
	p.insert(p.end(), {immediate(OpLui, 0, 15, 0), immediate(OpOri, 15, 15, afterJr), special(0x08, 15, 0, 0),
		status(Mtc0, 14)});
	p.insert(p.end(), {immediate(OpSw, 10, 9, 28), immediate(OpAddiu, 0, 12, 0)});
	loop(32);
	// A write that keeps the cache as it is, CTC0 isolating it, J with the clearing write.
	const uint32_t afterJ = 0x1000 + 4 * uint32_t(p.size() + 6);
	p.insert(p.end(), {status(Mtc0, 14), immediate(OpSw, 10, 9, 40), status(Ctc0, 7), immediate(OpSw, 10, 9, 44),
		MipsEncoding::jump(OpJ, afterJ), status(Ctc0, 14)});
	p.insert(p.end(), {immediate(OpSw, 8, 9, 48), special(0x0D, 0, 0, 0)});
	const auto load = [&] {
		loadWords(0x1000, p);
		ram32(0x4000) = 0x00030000;
		iopRegs.pc = 0x1000;
	};
	expectSame(load);
	const Outcome rec = run(iopRecCpu, load, 40, 4000);
	const auto word = [&](uint32_t a) {
		uint32_t v;
		std::memcpy(&v, &rec.ram[a], 4);
		return v;
	};
	EXPECT_EQ(word(0x30000), 0x12345678u);
	EXPECT_EQ(word(0x30008), 0u);
	EXPECT_EQ(word(0x30014), 0u);
	EXPECT_EQ(word(0x3001C), 0x12345678u);
	EXPECT_EQ(word(0x30020), 300u);
	EXPECT_EQ(word(0x3002C), 0u);
	EXPECT_EQ(word(0x30030), 0x12345678u);
	EXPECT_EQ(rec.regs.gpr[2], 2u);

	// Isolated as the slice starts: the first store goes nowhere, the one after the clearing write
	// lands.
	expectSame([=] {
		loadWords(0x1000, {immediate(OpLui, 0, 8, 3), immediate(OpSw, 8, 8, 0), status(Mtc0, 0),
			immediate(OpSw, 8, 8, 4), special(0x0D, 0, 0, 0)});
		iopRegs.cop0[IopCop0::Status] = IopStatusIsolateCache;
		iopRegs.pc = 0x1000;
	});
}

// Values the compiled code keeps in host registers: across a memory handler's call (a read of the
// scratchpad), after an interpreter routine rewrote the register (LWL, LWR), after MTLO replaced
// LO, and as operands of every form that reads two registers.
TEST_F(IopRecTest, HostRegisterCopiesFollowCallsAndWrites)
{
	using MipsEncoding::immediate;
	using MipsEncoding::special;
	const std::vector<uint32_t> program = {
		immediate(OpLui, 0, 28, 0x0008),
		immediate(OpLw, 28, 4, 0), immediate(OpLw, 28, 5, 4),  // unknown to the compiler
		special(0x21, 4, 5, 8),                                  // addu t0, a0, a1
		special(0x23, 4, 5, 9),                                  // subu t1, a0, a1
		immediate(OpLui, 0, 16, 0x1F80),
		immediate(OpSw, 16, 9, 0x10),                            // scratchpad: handler calls
		immediate(OpLw, 16, 10, 0x10),
		special(0x21, 8, 10, 11),                                // t0 and t2 after the handler
		immediate(OpLw, 28, 12, 8),
		immediate(OpLwl, 28, 12, 0x0D),                          // rewrites t4 in memory
		special(0x21, 12, 0, 13),
		immediate(OpLwr, 28, 12, 0x12),
		special(0x25, 12, 8, 14),
		special(0x18, 8, 9, 0),                                  // mult t0, t1: LO in a register
		special(0x13, 4, 0, 0),                                  // mtlo a0
		special(0x12, 0, 0, 15),                                 // mflo t7: a0, not the product
		special(0x2A, 9, 8, 17), special(0x2B, 8, 9, 18),        // slt, sltu both ways
		special(0x2A, 8, 9, 19), special(0x2B, 9, 8, 20),
		special(0x04, 4, 9, 21), special(0x07, 5, 8, 22),        // sllv, srav
		special(0x27, 8, 8, 23), special(0x26, 9, 9, 24),        // nor, xor of a register with itself
		immediate(OpSltiu, 8, 25, 0x8000),
		immediate(OpSb, 28, 8, 0x21), immediate(OpSh, 28, 9, 0x22),
		special(0x0D, 0, 0, 0),
	};
	for (const std::vector<uint32_t>& data :
		 {std::vector<uint32_t>{0x12345678, 0x9ABCDEF0, 0x0BADF00D, 0x44332211, 0x88776655},
			 std::vector<uint32_t>{0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0, 1}})
	{
		expectSame([&] {
			loadWords(0x1000, program);
			loadWords(0x80000, data);
			iopRegs.pc = 0x1000;
		});
	}
}

// Stores of values held in every result register (bytes also from registers without a low
// byte), of known values (immediate stores of each width) and of r0, through run-time and known
// addresses, into RAM and the scratchpad (the handlers).
TEST_F(IopRecTest, StoresFromEveryValueSourceMatchTheInterpreter)
{
	using MipsEncoding::immediate;
	using MipsEncoding::special;
	std::vector<uint32_t> p = {
		immediate(OpLw, 0, 8, 0x4000),   // RAM data at run time
		immediate(OpLw, 0, 10, 0x4004),  // the scratchpad at run time
		immediate(OpLw, 0, 11, 0x4008),  // the values' seed
		immediate(OpLui, 0, 16, 0x5566), immediate(OpOri, 16, 16, 0xA9BB),  // known value
		immediate(OpLui, 0, 17, 0x0003),                                     // known RAM base
		immediate(OpLui, 0, 18, 0x1F80),                                     // known scratchpad base
	};
	uint32_t offset = 0;
	for (uint32_t op : {OpSb, OpSh, OpSw})
	{
		const uint32_t step = op == OpSw ? 4 : op == OpSh ? 2 : 1;
		// Four results in a row: they sit in the result registers, the last one in EAX.
		for (uint32_t r = 12; r < 16; ++r)
			p.push_back(immediate(OpAddiu, r == 12 ? 11 : r - 1, r, 0x0101 * (r - 11)));
		for (uint32_t r : {12u, 13u, 14u, 15u, 16u, 0u})
		{
			for (uint32_t base : {8u, 10u, 17u, 18u})
				p.push_back(immediate(op, base, r, 0x100 + offset));
			offset += step;
		}
		for (uint32_t r = 12; r < 16; ++r)
			p.push_back(special(0x21, r, r, r));  // each value again, written in place
		for (uint32_t r : {15u, 14u, 13u, 12u})
		{
			p.push_back(immediate(op, 8, r, 0x100 + offset));
			p.push_back(immediate(op, 10, r, 0x100 + offset));
			offset += step;
		}
	}
	for (uint32_t base : {8u, 10u})
		p.push_back(immediate(OpLw, base, 20 + base, 0x100));
	p.push_back(special(0x0D, 0, 0, 0));
	for (uint32_t seed : {0x11223344u, 0xFF80807Fu})
	{
		expectSame([&] {
			loadWords(0x1000, p);
			loadWords(0x4000, {0x00030000, 0x1F800000, seed});
			iopRegs.pc = 0x1000;
		});
	}
}

// Blocks go on past conditional branches that are not taken: a store in such a branch's delay
// slot or in the code after it, through a known and a run-time address, rewrites a later word of
// the same block, which then runs anew; a loop whose back edge is the taken end of a later
// branch; a backward branch to a delay slot; and long runs of branches, taken and not, with
// stores in their delay slots (the taken ends emitted behind the block).
TEST_F(IopRecTest, CodeAfterBranchesNotTakenMatchesTheInterpreter)
{
	using MipsEncoding::immediate;
	using MipsEncoding::special;
	constexpr uint32_t Base = 0x2000;
	const uint32_t plus99 = immediate(OpAddiu, 2, 2, 99);
	std::vector<uint32_t> p = {
		immediate(OpLui, 0, 9, plus99 >> 16), immediate(OpOri, 9, 9, plus99 & 0xFFFF),
		immediate(OpLw, 0, 8, 0x4000),     // 0x2008: the address of the word at 0x2018
		immediate(OpBeq, 8, 0, 8),         // 0x200c: not taken
		immediate(OpSw, 8, 9, 0),          // its delay slot rewrites 0x2018
		immediate(OpAddiu, 3, 3, 1),       // 0x2014
		immediate(OpAddiu, 2, 2, 1),       // 0x2018: +99 when it runs
		immediate(OpBne, 0, 0, 8),         // 0x201c: never taken (known at compile time)
		immediate(OpSw, 0, 9, 0x2028),     // its delay slot rewrites 0x2028 (known address)
		immediate(OpAddiu, 3, 3, 2),       // 0x2024
		immediate(OpAddiu, 2, 2, 2),       // 0x2028: +99
		immediate(OpBgtz, 0, 0, 8),        // 0x202c: never taken
		Nop,
		immediate(OpSw, 8, 9, 0x24),       // 0x2034: rewrites 0x203c, the next word but one
		immediate(OpAddiu, 3, 3, 3),       // 0x2038
		immediate(OpAddiu, 2, 2, 3),       // 0x203c: +99
		// A counted loop whose back edge is its second branch; the first leaves it early.
		immediate(OpOri, 0, 25, 4),        // 0x2040
		immediate(OpLw, 0, 20, 0x4004),    // 0x2044: loop top, 0
		immediate(OpBne, 20, 0, 20),       // 0x2048: not taken
		immediate(OpAddiu, 24, 24, 1),     // 0x204c: delay slot
		immediate(OpAddiu, 25, 25, 0xFFFF),
		immediate(OpBgtz, 25, 0, 0xFFFB),  // 0x2054: back to 0x2044
		immediate(OpAddiu, 23, 23, 3),     // delay slot
		// A backward branch to the delay slot at 0x2064.
		immediate(OpOri, 0, 25, 3),        // 0x205c
		immediate(OpBne, 20, 0, 20),       // 0x2060: not taken
		immediate(OpAddiu, 22, 22, 5),     // 0x2064: delay slot and the loop's target
		immediate(OpAddiu, 25, 25, 0xFFFF),
		immediate(OpBgtz, 25, 0, 0xFFFD),  // 0x206c: back to 0x2064
		Nop,
	};
	// Runs of branches on a register unknown to the compiler: 0 (BEQ taken over the next word,
	// BNE not), each delay slot storing a different register into the data area.
	p.push_back(immediate(OpLui, 0, 28, 0x0008));
	for (uint32_t op : {OpBne, OpBeq})
	{
		for (uint32_t i = 0; i < 48; ++i)
		{
			p.push_back(immediate(op, 20, 0, 2));
			p.push_back(immediate(OpSw, 28, 10 + i % 10, 4 * i + (op == OpBeq ? 0x100 : 0)));
			p.push_back(immediate(OpAddiu, 10 + (i + 3) % 10, 10 + i % 10, i + 1));
		}
	}
	p.push_back(special(0x0D, 0, 0, 0));
	expectSame([&] {
		loadWords(Base, p);
		loadWords(0x4000, {Base + 0x18, 0});
		iopRegs.pc = Base;
	});
	const Outcome rec = run(iopRecCpu, [&] {
		loadWords(Base, p);
		loadWords(0x4000, {Base + 0x18, 0});
		iopRegs.pc = Base;
	}, 40, 4000);
	EXPECT_EQ(rec.regs.gpr[3], 6u);
	EXPECT_EQ(rec.regs.gpr[24], 4u);
	EXPECT_EQ(rec.regs.gpr[22], 15u);
	EXPECT_EQ(rec.regs.gpr[2], 297u);
}

TEST_F(IopRecTest, BudgetOfEightWithAThreeInstructionBlockGivesMinusSixteen)
{
	loadCode(0x1000, {Nop, immediate(OpBeq, 0, 0, 0xfffe), Nop});
	iopCpu = &iopRecCpu;
	iopRecCpu.Reset();
	const uint32_t cycle = iopRegs.cycle;
	EXPECT_EQ(iopRecCpu.ExecuteCycles(8), -16);
	EXPECT_EQ(iopRegs.cycle - cycle, 3u);
	EXPECT_EQ(iopRegs.pc, 0x1000u);
	EXPECT_EQ(iopRecCpu.ExecuteCycles(0), 0);  // no budget: nothing runs
	EXPECT_EQ(iopRegs.cycle - cycle, 3u);
}

// Straight code without a taken branch looks at the budget every 4096 instructions, as the
// interpreter does.
TEST_F(IopRecTest, StraightCodeEndsItsSliceAfter4096Instructions)
{
	iopCpu = &iopRecCpu;
	iopRecCpu.Reset();
	iopRegs.pc = 0x1000;
	EXPECT_EQ(iopRecCpu.ExecuteCycles(8), 8 - 4096 * 8);
	EXPECT_EQ(iopRegs.pc, 0x1000u + 4096 * 4);
	EXPECT_EQ(iopRecCpu.ExecuteCycles(3 * 4096 * 8), 0);
}

// A J through a linked import stub (delay slot ADDIU r0, r0, 14: sysmem's Kprintf) runs the
// import handler, which prints, and returns to ra without running the delay slot.
TEST_F(IopRecTest, JumpThroughAnImportStubCallsTheHandler)
{
	const auto load = [&] {
		ram32(0x1000) = 0x41e00000;  // import table header; the module name follows 12 bytes on
		std::memcpy(iopDmaPointer(0x100c), "sysmem\0\0", 8);
		std::memcpy(iopDmaPointer(0x3000), "ok\n", 4);  // Kprintf's format
		loadWords(0x5000, {jump(OpJ, 0x5000), Nop});
		loadWords(0x1100, {immediate(OpLui, 0, 4, 0), immediate(OpOri, 4, 4, 0x3000), immediate(OpOri, 0, 31, 0x5000),
			immediate(OpOri, 0, 29, 0x8000), jump(OpJ, 0x2000), immediate(OpAddiu, 0, 0, 14)});
		iopRegs.pc = 0x1100;
	};
	expectSame(load, 1, 8 * 6);
	const Outcome rec = run(iopRecCpu, load, 1, 8 * 6);
	EXPECT_EQ(rec.regs.pc, 0x5000u);
	EXPECT_EQ(rec.console, "ok\n");
}

// Division at its edges on every compiled path (both operands known, one known, none): a zero
// divisor gives HI = rs and LO = -1 (1 for a negative signed rs), 0x80000000 / -1 gives
// LO = 0x80000000 and HI = 0 without a host fault.
TEST_F(IopRecTest, DivisionEdgesMatchTheInterpreterOnEveryPath)
{
	struct Case
	{
		uint32_t n, d;
	};
	const Case cases[] = {{0x80000000u, 0xFFFFFFFFu}, {5, 0}, {0xFFFFFFFBu, 0}, {0, 0}, {7, 0xFFFFFFFEu}, {0xFFFFFFF9u, 2}};
	std::vector<uint32_t> p;
	auto li = [&](uint32_t r, uint32_t v) {
		p.push_back(immediate(OpLui, 0, r, v >> 16));
		p.push_back(immediate(OpOri, r, r, v & 0xFFFF));
	};
	// A store and a load back make a register's value unknown to the compiler.
	auto hide = [&](uint32_t r) {
		p.push_back(immediate(OpSw, 28, r, 0x100));
		p.push_back(immediate(OpLw, 28, r, 0x100));
	};
	p.push_back(immediate(OpLui, 0, 28, 0x0008));
	p.push_back(immediate(OpOri, 0, 29, 0));  // r29: result offset
	for (const Case& c : cases)
	{
		for (uint32_t funct : {0x1Au, 0x1Bu})
		{
			for (uint32_t path = 0; path < 4; ++path)
			{
				li(8, c.n);
				li(9, c.d);
				if (path & 1)
					hide(8);
				if (path & 2)
					hide(9);
				p.push_back(special(funct, 8, 9, 0));
				p.push_back(special(0x10, 0, 0, 10));  // mfhi
				p.push_back(special(0x12, 0, 0, 11));  // mflo
				p.push_back(special(0x21, 28, 29, 12));
				p.push_back(immediate(OpSw, 12, 10, 0x200));
				p.push_back(immediate(OpSw, 12, 11, 0x204));
				p.push_back(immediate(OpAddiu, 29, 29, 8));
			}
		}
	}
	p.push_back(special(0x0D, 0, 0, 0));
	const auto load = [&] {
		loadWords(0x1000, p);
		iopRegs.pc = 0x1000;
	};
	expectSame(load, 4, 40000);
	const Outcome rec = run(iopRecCpu, load, 4, 40000);
	auto result = [&](uint32_t i, uint32_t word) {
		uint32_t v;
		std::memcpy(&v, &rec.ram[0x80200 + 8 * i + 4 * word], 4);
		return v;
	};
	for (uint32_t path = 0; path < 4; ++path)
	{
		EXPECT_EQ(result(path, 0), 0u) << path;                 // DIV 0x80000000 / -1: HI
		EXPECT_EQ(result(path, 1), 0x80000000u) << path;        // LO
		EXPECT_EQ(result(8 + path, 0), 5u) << path;             // DIV 5 / 0
		EXPECT_EQ(result(8 + path, 1), 0xFFFFFFFFu) << path;
		EXPECT_EQ(result(12 + path, 1), 0xFFFFFFFFu) << path;   // DIVU 5 / 0
		EXPECT_EQ(result(16 + path, 1), 1u) << path;            // DIV -5 / 0
	}
}

// SYSCALL and BREAK in every delay slot, taken or not, and outside one: the exception's EPC,
// the delay-slot bit and where the code goes on equal the interpreter's.
class IopRecDelaySlotExceptionTest : public IopRecTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(IopRecDelaySlotExceptionTest, MatchesTheInterpreter)
{
	const uint32_t sys = special(0x0C, 0, 0, 0);
	std::vector<uint32_t> p = {immediate(OpOri, 0, 4, 1), immediate(OpOri, 0, 26, 0x1100)};
	switch (GetParam())
	{
		case 0: p.push_back(jump(OpJ, 0x1100)); break;
		case 1: p.push_back(jump(OpJal, 0x1100)); break;
		case 2: p.push_back(special(0x08, 26, 0, 0)); break;
		case 3: p.push_back(special(0x09, 26, 0, 31)); break;
		case 4: p.push_back(immediate(OpBne, 4, 0, 0x40)); break;   // taken
		case 5: p.push_back(immediate(OpBeq, 4, 0, 0x40)); break;   // not taken
		case 6: p.push_back(regimm(17, 4, 0x40)); break;            // bgezal taken
		case 7: p.push_back(regimm(16, 4, 0x40)); break;            // bltzal not taken
		default: p.push_back(Nop); break;                            // no delay slot
	}
	p.push_back(GetParam() == 4 ? special(0x0D, 0, 0, 0) : sys);
	// Hide r4's value so the branches are compiled with both outcomes too.
	const std::vector<uint32_t> hidden = {immediate(OpSw, 0, 4, 0x800), immediate(OpLw, 0, 4, 0x800)};
	for (bool known : {true, false})
	{
		std::vector<uint32_t> program = p;
		if (!known)
			program.insert(program.begin() + 2, hidden.begin(), hidden.end());
		expectSame([&] {
			loadWords(0x1000, program);
			iopRegs.pc = 0x1000;
		});
	}
}

INSTANTIATE_TEST_SUITE_P(Forms, IopRecDelaySlotExceptionTest, ::testing::Range(0, 9));

// A branch or jump in a delay slot (the interpreter's routine runs the pair), and J through a
// linked import stub marker whose module is missing (an ordinary jump).
TEST_F(IopRecTest, BranchesInDelaySlotsMatchTheInterpreter)
{
	const std::vector<std::vector<uint32_t>> programs = {
		{immediate(OpBeq, 0, 0, 4), immediate(OpBne, 4, 0, 8), immediate(OpAddiu, 2, 2, 1), Nop, Nop,
			immediate(OpAddiu, 3, 3, 1), special(0x0D, 0, 0, 0)},
		{immediate(OpOri, 0, 4, 1), immediate(OpBne, 4, 0, 4), immediate(OpBeq, 0, 0, 8), immediate(OpAddiu, 2, 2, 1),
			Nop, immediate(OpAddiu, 3, 3, 1), special(0x0D, 0, 0, 0)},
		{immediate(OpOri, 0, 8, 0x1010), jump(OpJ, 0x1014), special(0x08, 8, 0, 0), special(0x0D, 0, 0, 0),
			immediate(OpAddiu, 2, 2, 1), special(0x0D, 0, 0, 0)},
		{immediate(OpOri, 0, 4, 1), immediate(OpBeq, 4, 0, 3), jump(OpJal, 0x1010), immediate(OpAddiu, 5, 5, 1),
			immediate(OpAddiu, 2, 2, 1), special(0x0D, 0, 0, 0)},
		{jump(OpJ, 0x1010), immediate(OpAddiu, 0, 0, 3), Nop, Nop, immediate(OpAddiu, 2, 2, 1), special(0x0D, 0, 0, 0)},
	};
	for (const std::vector<uint32_t>& program : programs)
	{
		SCOPED_TRACE(&program - &programs[0]);
		expectSame([&] {
			loadWords(0x1000, program);
			iopRegs.pc = 0x1000;
		});
	}
}

// A run of branch words, each in the slot of the one before, nests once per word: the interpreter
// bounds the nesting (a deeper branch goes to its target without its slot) and the host stack
// holds; the recompiler does what the interpreter does.
TEST_F(IopRecTest, ALongRunOfBranchWordsInDelaySlotsMatchesTheInterpreter)
{
	expectSame(
		[&] {
			loadWords(0x10000, std::vector<uint32_t>(200000, immediate(OpBeq, 0, 0, 1)));
			loadWords(0x10000 + 4 * 200000, {Nop, immediate(OpAddiu, 2, 2, 1), jump(OpJ, VectorLoop), Nop});
			iopRegs.pc = 0x10000;
		},
		8, 400000);
}

// An interrupt pending when the first taken branch runs the event test: the next code run is the
// exception vector's, as with the interpreter.
TEST_F(IopRecTest, InterruptTakenAtABranchGoesToTheVector)
{
	expectSame(
		[&] {
			loadWords(0x1000, {immediate(OpAddiu, 2, 2, 1), jump(OpJ, 0x1000), immediate(OpAddiu, 3, 3, 1)});
			iopRegs.pc = 0x1000;
			iopRegs.cop0[IopCop0::Status] = 0x401;
			iopHwReg32(IopHwIctrl) = 1;
			iopHwReg32(IopHwImask) = 1u << 3;
			iopHwReg32(IopHwIreg) = 1u << 3;
		},
		2, 800);
}

// An interrupt unmasked by a guest store in the middle of a block (through a known address inline
// and through one loaded at run time, on the slow path) is taken at the next taken branch's end,
// as in the interpreter, though linked blocks ran before the store.
TEST_F(IopRecTest, InterruptUnmaskedByAStoreIsTakenAtTheNextBranch)
{
	for (const uint32_t store : {immediate(OpSw, 8, 9, 0x1074), immediate(OpSw, 13, 9, 0)})
	{
		const auto load = [&] {
				loadWords(0x1000, {immediate(OpLui, 0, 8, 0x1f80), immediate(OpOri, 0, 9, 8), immediate(OpOri, 0, 27, 5),
									  // loop (0x100c)
									  immediate(OpAddiu, 2, 2, 1), immediate(OpAddiu, 27, 27, 0xffff),
									  immediate(OpBne, 27, 0, 0xfffd), immediate(OpAddiu, 3, 3, 1),
									  immediate(OpLw, 0, 13, 0x3000), store, immediate(OpAddiu, 4, 4, 1),
									  jump(OpJ, 0x100c), immediate(OpAddiu, 5, 5, 1)});
				ram32(0x3000) = 0x1f801074;
				iopRegs.pc = 0x1000;
				iopRegs.cop0[IopCop0::Status] = 0x401;
				iopHwReg32(IopHwIctrl) = 1;
				iopHwReg32(IopHwIreg) = 1u << 3;
		};
		expectSame(load, 2, 800);
		const Outcome rec = run(iopRecCpu, load, 2, 800);
		EXPECT_EQ(rec.regs.cop0[IopCop0::Status], 0x404u);  // the interrupt entered: IE pushed
		EXPECT_EQ(rec.regs.cop0[IopCop0::Epc], 0x100cu);
	}
}

// Code outside RAM and ROM, and a misaligned pc, run on the interpreter as with the interpreter.
TEST_F(IopRecTest, PcOutsideRamAndRomOrMisalignedRunsLikeTheInterpreter)
{
	expectSame([&] { iopRegs.pc = 0x0C000000; }, 3, 8 * 5000);
	expectSame([&] {
		loadWords(0x1000, {immediate(OpOri, 0, 8, 0x2002), special(0x08, 8, 0, 0), Nop});
		iopRegs.pc = 0x1000;
	}, 3, 8 * 5000);
	iopCpu = &iopRecCpu;
	iopRecCpu.Reset();
	EXPECT_EQ(recIopCompileBlock(0x0C000000), nullptr);
	EXPECT_EQ(recIopCompileBlock(0x1002), nullptr);
}

// The wait-loop pass of the speed hack: the cycle counter moves to the next event or to the end
// of the budget, whichever comes first, never backwards, and the skipped cycles are charged.
struct WaitLoopCase
{
	int32_t budget;
	int32_t toEvent;
	uint32_t advance;
	int32_t budgetAfter;
	bool goesOn;
};

class IopRecWaitLoopTest : public IopRecTest, public ::testing::WithParamInterface<WaitLoopCase>
{
};

TEST_P(IopRecWaitLoopTest, SkipsAhead)
{
	const WaitLoopCase c = GetParam();
	iopRegs.cycle = 1000;
	iopNextEventCycle = 1000 + c.toEvent;
	iopCounterNextEvent = {100000, 0};
	iopCycleBudget = c.budget;
	EXPECT_EQ(recIopWaitLoopPass(), c.goesOn);
	EXPECT_EQ(iopRegs.cycle, 1000 + c.advance);
	EXPECT_EQ(iopCycleBudget, c.budgetAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, IopRecWaitLoopTest,
	::testing::Values(WaitLoopCase{100, 5, 5, 60, true}, WaitLoopCase{100, 50, 13, -4, false},
		WaitLoopCase{0, 10, 0, 0, false}, WaitLoopCase{-7, 10, 0, -7, false},
		WaitLoopCase{-8, 10, 0, -8, false},      // no huge unsigned skip
		WaitLoopCase{16, -10, 0, 16, true}));    // an event already passed: time stays

// With the hack on, a compiled wait loop that the exact skip leaves out (JAL to itself, a NOP)
// skips to the end of the budget in one pass, whether the slice starts on it or reaches it from a
// block before it (three cycles, which the skip then counts in).
TEST_F(IopRecTest, CompiledWaitLoopSkipsToTheEndOfTheBudget)
{
	g_emuConfig.Speedhacks.WaitLoop = 1;
	for (const uint32_t pc : {0x1000u, 0x0ff4u})
	{
		loadCode(0x0ff4, {immediate(OpAddiu, 2, 2, 1), jump(OpJ, 0x1000), Nop});
		loadCode(0x1000, {jump(OpJal, 0x1000), Nop});
		iopCpu = &iopRecCpu;
		iopRecCpu.Reset();
		iopRegs.pc = pc;
		iopRegs.cycle = 0;
		iopNextEventCycle = 50;
		iopCounterNextEvent = {100000, 0};
		EXPECT_EQ(iopRecCpu.ExecuteCycles(100), -4);
		EXPECT_EQ(iopRegs.cycle, 13u);
		EXPECT_EQ(iopRegs.pc, 0x1000u);
	}
}

// A compiled wait loop, and the interpreter's, charge the passes whose event tests change nothing
// at once, up to the pass where the event test of a run of every pass acts or the budget ends. Each wait loop
// form (and loops that are not wait loops: a delay slot that counts, a link register written)
// waits for an interrupt from counter 0's target, from a scheduled event, or for one that is
// asserted but masked by Status (every event test then takes the full path); the handler at the
// vector reads the counter and counts, so the cycle the interrupt is taken at shows in r4 and r6.
TEST_F(IopRecTest, WaitLoopsMeetInterruptsAndSliceEndsAsTheInterpreter)
{
	constexpr uint32_t Loop = 0x1020;
	struct LoopForm
	{
		const char* first;
		std::vector<uint32_t> second;
		bool exactWithHack;  // the speed hack's own form serves only loops that write a link
	};
	const std::vector<LoopForm> loops = {
		{"beq", {immediate(OpBeq, 0, 0, 0xffff), Nop}, true},
		{"nop bne", {Nop, immediate(OpBne, 5, 0, 0xfffe), Nop}, true},
		{"j", {jump(OpJ, Loop), Nop}, true},
		{"counting slot", {immediate(OpBeq, 0, 0, 0xffff), immediate(OpAddiu, 2, 2, 1)}, true},
		{"jal", {jump(OpJal, Loop), Nop}, false},
		{"bgezal", {regimm(17, 0, 0xffff), Nop}, false},
	};
	enum Source { CounterTarget, ScheduledEvent, Masked };
	for (const auto& loop : loops)
	{
		for (const Source source : {CounterTarget, ScheduledEvent, Masked})
		{
			for (const uint32_t due : {200u, 201u})
			{
				const auto load = [&] {
					loadWords(0x1000, {immediate(OpLui, 0, 8, 0x1f80), immediate(OpOri, 0, 9, 0x18),
										  immediate(OpSh, 8, 9, 0x1104), immediate(OpOri, 0, 9, due),
										  immediate(OpSh, 8, 9, 0x1108), immediate(OpOri, 0, 5, 1), Nop, Nop});
					loadWords(Loop, loop.second);
					loadWords(VectorLoop, {immediate(OpLhu, 8, 6, 0x1100), immediate(OpAddiu, 4, 4, 1),
											  jump(OpJ, VectorLoop + 4), Nop});
					iopRegs.pc = 0x1000;
					iopRegs.cop0[IopCop0::Status] = source == Masked ? 0 : 0x401;
					iopHwReg32(IopHwIctrl) = 1;
					iopHwReg32(IopHwImask) = source == ScheduledEvent ? 0x08 : 0x10;
					if (source == ScheduledEvent)
					{
						iopHwReg32(IopHwDmaIcr2) = 1u << 18;
						iopScheduleEvent(IopEvtSif0, static_cast<int32_t>(due));
					}
				};
				for (const int32_t slice : {8, 16, 8 * 7 + 3, 8 * 150, 8 * 301, 4000})
				{
					SCOPED_TRACE(::testing::Message() << loop.first << ", source " << source << ", due " << due
													  << ", slice " << slice);
					const int slices = 8 * 1200 / slice + 2;
					const Outcome interp = run(iopInterpCpu, load, slices, slice);
					EXPECT_EQ(describeDifference(interp, run(iopInterpCpu, load, slices, slice, true)), "")
						<< "the interpreter's skips";
					const Outcome rec = run(iopRecCpu, load, slices, slice);
					EXPECT_EQ(describeDifference(interp, rec), "");
					if (loop.exactWithHack)
					{
						g_emuConfig.Speedhacks.WaitLoop = 1;
						EXPECT_EQ(describeDifference(interp, run(iopRecCpu, load, slices, slice)), "")
							<< "with the WaitLoop speed hack";
						g_emuConfig.Speedhacks.WaitLoop = 0;
					}
					if (source == Masked)
						EXPECT_EQ(rec.regs.gpr[4], 0u);
					else
					{
						EXPECT_NE(rec.regs.gpr[4], 0u);
						EXPECT_EQ(rec.regs.cop0[IopCop0::Epc], Loop);
					}
				}
			}
		}
	}
}

// A branch back to its own word that is not taken is no wait loop: a slice that starts on it runs
// on past it, in both engines.
TEST_F(IopRecTest, ABranchBackNotTakenAtASliceStartFallsThrough)
{
	for (const uint32_t hack : {0u, 1u})
	{
		SCOPED_TRACE(::testing::Message() << "WaitLoop hack " << hack);
		g_emuConfig.Speedhacks.WaitLoop = hack;
		const auto load = [] {
			loadWords(0x1000, {immediate(OpBne, 5, 0, 0xffff), Nop, immediate(OpAddiu, 2, 2, 1),
								  jump(OpJ, 0x1000), Nop});
			iopRegs.pc = 0x1000;
		};
		for (const int32_t slice : {8, 16, 24, 8 * 5, 4000})
		{
			SCOPED_TRACE(::testing::Message() << "slice " << slice);
			const Outcome interp = run(iopInterpCpu, load, 20, slice);
			EXPECT_EQ(describeDifference(interp, run(iopInterpCpu, load, 20, slice, true)), "") << "the interpreter's skips";
			const Outcome rec = run(iopRecCpu, load, 20, slice);
			EXPECT_EQ(describeDifference(interp, rec), "");
			EXPECT_GT(rec.regs.gpr[2], 0u);
		}
	}
	g_emuConfig.Speedhacks.WaitLoop = 0;
}

// A wait loop whose branch word starts a block compiled before (the loop entered in its middle
// once), so that the loop's own block stops short of it; between slices the branch is written
// again (the same word: that block goes) and then the delay slot gets a new word, which no block
// covers any more: the next slices run it, as the interpreter does.
TEST_F(IopRecTest, AWaitLoopRewrittenBetweenSlicesRunsTheNewWord)
{
	const auto runOn = [&](const IopCpuProvider& provider) {
		IopTest::SetUp();
		loadCode(0x1000, {Nop, immediate(OpBeq, 0, 0, 0xfffe), Nop});
		iopCpu = &provider;
		provider.Reset();
		if (&provider == &iopRecCpu)
		{
			EXPECT_NE(recIopCompileBlock(0x1004), nullptr);
		}
		iopRegs.pc = 0x1000;
		std::vector<int32_t> left;
		for (int i = 0; i < 8; ++i)
		{
			if (i == 2)
				iopMemStore32(0x1004, immediate(OpBeq, 0, 0, 0xfffe));
			if (i == 4)
				iopMemStore32(0x1008, immediate(OpAddiu, 2, 2, 1));
			left.push_back(provider.ExecuteCycles(8 * 100 + 3));
		}
		iopCpu = &iopInterpCpu;
		return std::make_tuple(left, iopRegs.gpr[2], iopRegs.cycle, iopRegs.pc);
	};
	const auto interp = runOn(iopInterpCpu);
	const auto rec = runOn(iopRecCpu);
	EXPECT_EQ(interp, rec);
	EXPECT_GT(std::get<1>(rec), 90u);  // about one pass in three cycles of the last four slices
}

// A host routine that throws under generated code (here a DEV9 read): the exception leaves
// ExecuteCycles, and the recompiler runs on afterwards.
TEST_F(IopRecTest, AnExceptionFromAHostCallLeavesExecuteCycles)
{
	loadCode(0x1000, {immediate(OpLui, 0, 8, 0x1000), immediate(OpLw, 8, 9, 0), jump(OpJ, 0x1000), Nop});
	dev9Plugin.read32 = [](uint32_t) -> uint32_t { throw std::runtime_error("DEV9 gone"); };
	iopCpu = &iopRecCpu;
	iopRecCpu.Reset();
	EXPECT_THROW(iopRecCpu.ExecuteCycles(800), std::runtime_error);
	dev9Plugin.read32 = [](uint32_t) -> uint32_t { return 7; };
	iopRegs.pc = 0x1000;
	EXPECT_LE(iopRecCpu.ExecuteCycles(800), 0);
	EXPECT_EQ(iopRegs.gpr[9], 7u);
}

// All segment aliases of a word share one slot; the key folds segments and RAM mirrors.
TEST_F(IopRecTest, SegmentAliasesAndMirrorsShareTheirSlot)
{
	iopRecCpu.Reset();
	uintptr_t* slot = recIopLutSlot(0x1000);
	ASSERT_NE(slot, nullptr);
	for (uint32_t alias : {0x80001000u, 0xa0001000u, 0x00201000u, 0x80601000u})
	{
		EXPECT_EQ(recIopLutSlot(alias), slot) << std::hex << alias;
		EXPECT_EQ(recIopPhysAddr(alias), 0x1000u) << std::hex << alias;
	}
	EXPECT_EQ(recIopLutSlot(0xbfc00000) + 1, recIopLutSlot(0x1fc00004));
	EXPECT_EQ(recIopLutSlot(0x1e000000) + 0x40000 / 4 - 1, recIopLutSlot(0x9e03fffc));
	EXPECT_EQ(recIopLutSlot(0x1d000000), nullptr);  // no code outside RAM, ROM and ROM1
	EXPECT_EQ(recIopBlocks.Count(), 0);
	EXPECT_EQ(recIopMaxCompiledAddr, 0u);
}

// A write through a mirror drops the block compiled through another alias; writes above every
// compiled word change nothing.
// A block starting inside one stopped by its length bound runs on past its end. Clearing a word
// only the later block covers drops it, and the words the earlier one still covers keep their
// mark, so that clearing one of them drops the earlier block too.
TEST_F(IopRecTest, ClearKeepsTheMarksOfWordsAnEarlierBlockStillCovers)
{
	std::vector<uint32_t> words(300, immediate(OpAddiu, 2, 2, 1));
	words.insert(words.end(), {jump(OpJ, 0x1000 + 4 * 300), Nop});
	loadWords(0x1000, words);
	iopCpu = &iopRecCpu;
	iopRecCpu.Reset();
	ASSERT_NE(recIopCompileBlock(0x1000), nullptr);
	ASSERT_NE(recIopCompileBlock(0x1010), nullptr);
	ASSERT_EQ(recIopBlocks.Count(), 2);
	const uint32_t firstEnd = 0x1000 + 4u * recIopBlocks[0].count;
	ASSERT_LT(firstEnd, 0x1010 + 4u * recIopBlocks[1].count);
	iopRecCpu.Clear(firstEnd, 1);
	ASSERT_EQ(recIopBlocks.Count(), 1);
	EXPECT_EQ(recIopBlocks[0].key, 0x1000u);
	EXPECT_NE(*recIopLutSlot(0x1014), reinterpret_cast<uintptr_t>(recIopCompileEntry));
	iopRecCpu.Clear(0x1014, 1);
	EXPECT_EQ(recIopBlocks.Count(), 0);
}

TEST_F(IopRecTest, ClearDropsOverlappingBlocksThroughAnyAlias)
{
	loadCode(0x1000, {Nop, Nop, Nop, jump(OpJ, 0x1000), Nop});
	iopCpu = &iopRecCpu;
	iopRecCpu.Reset();
	ASSERT_NE(recIopCompileBlock(0x80001000), nullptr);
	ASSERT_NE(recIopCompileBlock(0x00201008), nullptr);  // overlaps the first (same physical words)
	EXPECT_EQ(recIopBlocks.Count(), 2);
	iopRecCpu.Clear(0x00100000, 1);
	EXPECT_EQ(recIopBlocks.Count(), 2);
	iopRecCpu.Clear(0x0000100c, 1);
	EXPECT_EQ(recIopBlocks.Count(), 0);
	EXPECT_EQ(*recIopLutSlot(0x1000), reinterpret_cast<uintptr_t>(recIopCompileEntry));
	EXPECT_EQ(*recIopLutSlot(0x1008), reinterpret_cast<uintptr_t>(recIopCompileEntry));
}
}

#ifdef QUARN_IOP_HELLO_ROM
#include "TestSupport/RigFrontEnd.h"

namespace
{
// quarn-rig --cpu iop --provider rec: the ROM's text once; its endless loop ends the run by budget.
TEST(IopRecRig, HelloRomThroughTheRig)
{
	const RigFrontEndRun run =
		runRigFrontEnd({"--cpu", "iop", "--provider", "rec", "--rom", QUARN_IOP_HELLO_ROM, "--budget", "2000"});
	EXPECT_EQ(run.status, 3);
	EXPECT_EQ(run.out, "Hello IOP\n");
}

// A program's BREAK stops the compiled run at the BREAK with the interpreter's registers.
TEST(IopRecRig, BreakStopsWithTheInterpretersRegisters)
{
	const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_qemu_integer.elf";
	const RigFrontEndRun interp = runRigFrontEnd({"--cpu", "iop", "--dump", "--budget", "10000000", guest});
	const RigFrontEndRun rec =
		runRigFrontEnd({"--cpu", "iop", "--provider", "rec", "--dump", "--budget", "10000000", guest});
	EXPECT_EQ(interp.status, 0);
	EXPECT_EQ(rec.status, 0);
	EXPECT_EQ(rec.out, interp.out);
}

// Misaligned LW, LH, LHU (one in a delay slot), SW and SH log their address errors and access
// nothing; the run stops at the first BREAK before the installed handler sees it (k1 stays 0).
TEST(IopRecRig, MisalignedAccessesAndABreakWithAHandler)
{
	const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_faults.elf";
	for (const char* provider : {"interp", "rec"})
	{
		SCOPED_TRACE(provider);
		const RigFrontEndRun run = runRigFrontEnd({"--cpu", "iop", "--provider", provider, "--dump", "--budget", "100000", guest});
		EXPECT_EQ(run.status, 0);
		for (const char* line : {"r8=00001111\n", "r9=00002222\n", "r10=00003333\n", "r12=00004444\n",
				 "r16=11223344\n", "r17=55667788\n", "r5=00000000\n", "r27=00000000\n", "pc=00100078",
				 "(IOP pc:00100044) Address error, addr=0x1000a1 [load]\n",
				 "(IOP pc:0010005C) Address error, addr=0x1000a1 [store]\n",
				 "(IOP pc:00100070) Address error, addr=0x1000a3 [load]\n"})
			EXPECT_NE((run.out + run.err).find(line), std::string::npos) << line << " missing in:\n" << run.out << run.err;
	}
	const RigFrontEndRun interp = runRigFrontEnd({"--cpu", "iop", "--dump", "--budget", "100000", guest});
	const RigFrontEndRun rec = runRigFrontEnd({"--cpu", "iop", "--provider", "rec", "--dump", "--budget", "100000", guest});
	EXPECT_EQ(rec.out, interp.out);
}
}
#endif
