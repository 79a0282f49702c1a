// The interpreter's decoded words: each decoded form against its record's routine on random words
// and operands, the decode of any word against the record walk, and code changed under the cache
// by every kind of writer (an interpreted store, another unit, a TLB remap, a savestate load).

#include "InterpTestSupport.h"
#include "emu/iop/IopSliceConsumer.h"

#include "memory/Memory.h"
#include "memory/vtlb.h"
#include "ee/R5900Cop0.h"
#include "ee/R5900Exceptions.h"
#include "ee/R5900Interpreter.h"
#include "System/Base/Config.h"
#include "System/SaveState.h"

#include <random>
#include <typeinfo>
#include <string>
#include <vector>

using namespace eeTest;

namespace
{
	uint8_t* ram(uint32_t phys) { return eeMemory->mainRam + (phys & 0x1ffffff); }

	void put(uint32_t phys, std::initializer_list<uint32_t> words)
	{
		for (uint32_t w : words)
		{
			std::memcpy(ram(phys), &w, 4);
			phys += 4;
		}
	}

	constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return immediate(9, rs, rt, imm); }
	constexpr uint32_t sw(uint32_t rt, uint32_t base, uint32_t offset) { return immediate(43, base, rt, offset); }
	constexpr uint32_t Break = 0x0000000d;

	// --- Decoded forms against the records' routines ---------------------------------------------

	// Instruction classes with a decoded form: fixed bits and the bits drawn at random.
	struct FormCase
	{
		const char* what;
		uint32_t fixed;
		uint32_t random;
	};

	std::ostream& operator<<(std::ostream& os, const FormCase& c) { return os << c.what; }

	constexpr uint32_t RegisterFields = 0x03ffffc0;  // rs, rt, rd, sa
	constexpr uint32_t ImmediateFields = 0x03ffffff; // rs, rt, imm (a jump's target)
	constexpr uint32_t RegimmFields = 0x03e0ffff;    // rs, imm
	// Loads and stores: base r1, any rt, offsets around the data so that some are misaligned.
	constexpr uint32_t MemoryFields = 0x001f03ff;
	constexpr uint32_t Data = 0x00180000;
	constexpr uint32_t DataBytes = 0x800;

	constexpr uint32_t R(uint32_t funct) { return funct; }
	constexpr uint32_t I(uint32_t op) { return op << 26; }
	constexpr uint32_t M(uint32_t op) { return (op << 26) | (1u << 21); }
	constexpr uint32_t Ri(uint32_t slot) { return (1u << 26) | (slot << 16); }

	const FormCase formCases[] = {
		{"ADDU", R(33), RegisterFields}, {"SUBU", R(35), RegisterFields}, {"DADDU", R(45), RegisterFields},
		{"DSUBU", R(47), RegisterFields}, {"AND", R(36), RegisterFields}, {"OR", R(37), RegisterFields},
		{"XOR", R(38), RegisterFields}, {"NOR", R(39), RegisterFields}, {"SLT", R(42), RegisterFields},
		{"SLTU", R(43), RegisterFields}, {"SLL", R(0), RegisterFields}, {"SRL", R(2), RegisterFields},
		{"SRA", R(3), RegisterFields}, {"SLLV", R(4), RegisterFields}, {"SRLV", R(6), RegisterFields},
		{"SRAV", R(7), RegisterFields}, {"DSLL", R(56), RegisterFields}, {"DSRL", R(58), RegisterFields},
		{"DSRA", R(59), RegisterFields}, {"DSLL32", R(60), RegisterFields}, {"DSRL32", R(62), RegisterFields},
		{"DSRA32", R(63), RegisterFields}, {"MOVZ", R(10), RegisterFields}, {"MOVN", R(11), RegisterFields},
		{"MULT", R(24), RegisterFields}, {"MULTU", R(25), RegisterFields}, {"MFHI", R(16), RegisterFields},
		{"MFLO", R(18), RegisterFields}, {"JR", R(8), RegisterFields}, {"JALR", R(9), RegisterFields},
		{"ADDIU", I(9), ImmediateFields}, {"DADDIU", I(25), ImmediateFields}, {"SLTI", I(10), ImmediateFields},
		{"SLTIU", I(11), ImmediateFields}, {"ANDI", I(12), ImmediateFields}, {"ORI", I(13), ImmediateFields},
		{"XORI", I(14), ImmediateFields}, {"LUI", I(15), ImmediateFields},
		{"BEQ", I(4), ImmediateFields}, {"BNE", I(5), ImmediateFields}, {"BLEZ", I(6), ImmediateFields},
		{"BGTZ", I(7), ImmediateFields}, {"BEQL", I(20), ImmediateFields}, {"BNEL", I(21), ImmediateFields},
		{"BLEZL", I(22), ImmediateFields}, {"BGTZL", I(23), ImmediateFields},
		{"BLTZ", Ri(0), RegimmFields}, {"BGEZ", Ri(1), RegimmFields}, {"BLTZL", Ri(2), RegimmFields},
		{"BGEZL", Ri(3), RegimmFields}, {"BLTZAL", Ri(16), RegimmFields}, {"BGEZAL", Ri(17), RegimmFields},
		{"BLTZALL", Ri(18), RegimmFields}, {"BGEZALL", Ri(19), RegimmFields},
		{"J", I(2), ImmediateFields}, {"JAL", I(3), ImmediateFields},
		{"LB", M(32), MemoryFields}, {"LBU", M(36), MemoryFields}, {"LH", M(33), MemoryFields},
		{"LHU", M(37), MemoryFields}, {"LW", M(35), MemoryFields}, {"LWU", M(39), MemoryFields},
		{"LD", M(55), MemoryFields}, {"SB", M(40), MemoryFields}, {"SH", M(41), MemoryFields},
		{"SW", M(43), MemoryFields}, {"SD", M(63), MemoryFields},
	};

	// What a routine left: the register file, the data, the cycle accumulator and the exception.
	struct Outcome
	{
		std::vector<uint8_t> registers;
		std::vector<uint8_t> data;
		uint32_t blockCycles;
		std::string thrown;

		bool operator==(const Outcome& o) const
		{
			return registers == o.registers && data == o.data && blockCycles == o.blockCycles && thrown == o.thrown;
		}
	};

	class DecodedFormTable : public RegisterFileTest, public ::testing::WithParamInterface<FormCase>
	{
	protected:
		static void SetUpTestSuite() { eeCpuReset(); }
		IopSliceConsumer::Scope idleIop;

		// Random registers (r1 the data's base for loads and stores), HI/LO and data; a delay slot
		// and the instruction after it for the branches, and no event due.
		void randomState(std::mt19937& rng)
		{
			for (uint32_t i = 1; i < 32; ++i)
				for (uint32_t w = 0; w < 4; ++w)
					cpuRegs.GPR[i].uw[w] = rng();
			// Small values and equal registers make the compares and MOVZ/MOVN go both ways.
			if (rng() % 2)
				cpuRegs.GPR[rng() % 32 | 1].ud[0] = rng() % 3;
			if (rng() % 2)
				cpuRegs.GPR[rng() % 31 + 1].ud[0] = cpuRegs.GPR[rng() % 32].ud[0];
			cpuRegs.GPR[1].ud[0] = Data + DataBytes / 2 - (rng() % 8);
			cpuRegs.HI.ud[0] = (uint64_t(rng()) << 32) | rng();
			cpuRegs.LO.ud[0] = (uint64_t(rng()) << 32) | rng();
			for (uint32_t i = 0; i < DataBytes; ++i)
				*ram(Data + i) = static_cast<uint8_t>(rng());
			put(InstrAddr + 4, {addiu(10, 10, 1), addiu(11, 11, 1)});
			cpuRegs.pc = InstrAddr + 4;
			cpuRegs.branch = 0;
			eeInterpBlockCycles = 5;
			eeInterpTestCycle = cpuRegs.cycle + 0x10000000;
		}

		template <typename Run>
		static Outcome run(Run&& routine)
		{
			Outcome o{};
			const uint32_t savedCount = cpuRegs.CP0[Cop0::Count];
			const uint32_t savedStamp = cop0CountLastCycle;
			const uint32_t savedCycle = cpuRegs.cycle;
			try
			{
				routine();
			}
			catch (const BaseR5900Exception& ex)
			{
				o.thrown = typeid(ex).name();
			}
			const auto* regs = reinterpret_cast<const uint8_t*>(&cpuRegs);
			o.registers.assign(regs, regs + sizeof(cpuRegs));
			o.data.assign(ram(Data), ram(Data) + DataBytes);
			o.blockCycles = eeInterpBlockCycles;
			// The branch's idle event test moves Count on by the same amount in both runs.
			cpuRegs.CP0[Cop0::Count] = savedCount;
			cop0CountLastCycle = savedStamp;
			cpuRegs.cycle = savedCycle;
			return o;
		}
	};

	constexpr int FormTrials = 3000;
} // namespace

TEST_P(DecodedFormTable, LeavesWhatTheRecordsRoutineLeaves)
{
	const FormCase& c = GetParam();
	std::mt19937 rng(0x5eed0000u ^ c.fixed);
	for (int trial = 0; trial < FormTrials; ++trial)
	{
		const uint32_t word = c.fixed | (rng() & c.random);
		randomState(rng);
		std::vector<uint8_t> start(reinterpret_cast<const uint8_t*>(&cpuRegs),
			reinterpret_cast<const uint8_t*>(&cpuRegs) + sizeof(cpuRegs));
		std::vector<uint8_t> startData(ram(Data), ram(Data) + DataBytes);

		cpuRegs.code = word;
		const Outcome record = run([&] { eeDecodeOpcode(word)->interpRoutine(); });

		std::memcpy(&cpuRegs, start.data(), sizeof(cpuRegs));
		std::memcpy(ram(Data), startData.data(), DataBytes);
		put(InstrAddr + 4, {addiu(10, 10, 1), addiu(11, 11, 1)});
		eeInterpBlockCycles = 5;
		EeInterpDecoded d{};
		eeInterpDecode(d, word);
		ASSERT_NE(d.run, nullptr);
		cpuRegs.code = word;
		const Outcome decoded = run([&] { d.run(d); });

		ASSERT_TRUE(record == decoded) << c.what << " word " << std::hex << word << " trial " << std::dec << trial
									   << (record.thrown.empty() ? "" : " thrown by the record: ") << record.thrown
									   << (decoded.thrown.empty() ? "" : " thrown by the form: ") << decoded.thrown;
	}
}

INSTANTIATE_TEST_SUITE_P(Forms, DecodedFormTable, ::testing::ValuesIn(formCases));

// Any word's entry names the leaf record the selector walk reaches, with its cost.
TEST(DecodedWord, EntryMatchesTheRecordOfAnyWord)
{
	std::mt19937 rng(0xdec0de);
	for (int i = 0; i < 200000; ++i)
	{
		const uint32_t word = rng();
		EeInterpDecoded d{};
		eeInterpDecode(d, word);
		const R5900Opcode* op = eeDecodeOpcode(word);
		ASSERT_EQ(d.word, word);
		ASSERT_EQ(d.routine, op->interpRoutine) << std::hex << word << " " << op->mnemonic;
		ASSERT_EQ(d.costEighths, op->costEighths) << std::hex << word << " " << op->mnemonic;
	}
}

// --- Code changed under the cache ------------------------------------------------------------------

namespace
{
	constexpr uint32_t A = 0x00100000;
	constexpr uint32_t Once = addiu(2, 2, 1);
	constexpr uint32_t Other = addiu(2, 2, 0x100);

	class RewrittenCode : public RegisterFileTest
	{
	protected:
		static void SetUpTestSuite() { eeCpuReset(); }
		IopSliceConsumer::Scope idleIop;

		void SetUp() override
		{
			RegisterFileTest::SetUp();
			std::memset(ram(A), 0, 0x100);
			eeInterpBlockCycles = 0;
			eeNextEventCycle = 0x7fffffff;
			cpuRegs.CP0[Cop0::Status] = 0;
		}

		// Runs from pc to the BREAK; the steps taken.
		static uint32_t runFrom(uint32_t pc)
		{
			cpuRegs.pc = pc;
			uint32_t done = 0;
			EXPECT_TRUE(eeInterpRunUntilBreak(1000, done));
			return done;
		}

		// TLB entry 1 maps the even page at entryHi as entryLo0 says (0: unmapped).
		static constexpr uint32_t Virtual = 0x40000000;     // mapped by nothing but that entry
		static constexpr uint32_t Scratchpad = 0x70000000;  // where a scratchpad entry maps it alone
		static void mapVirtual(uint32_t entryHi, uint32_t entryLo0)
		{
			cpuRegs.CP0[Cop0::Index] = 1;
			cpuRegs.CP0[Cop0::PageMask] = 0;
			cpuRegs.CP0[Cop0::EntryHi] = entryHi;
			cpuRegs.CP0[Cop0::EntryLo0] = entryLo0;
			cpuRegs.CP0[Cop0::EntryLo1] = 0;
			TLBWI();
		}
		static uint32_t ramPage(uint32_t phys) { return ((phys >> 12) << 6) | 2; }

		void TearDown() override
		{
			mapVirtual(Virtual, 0);
			RegisterFileTest::TearDown();
		}
	};

	class StoreOverCode : public RewrittenCode, public ::testing::WithParamInterface<bool>
	{
	protected:
		bool savedCache = g_emuConfig.Cpu.Recompiler.EnableEECache;
		void SetUp() override
		{
			RewrittenCode::SetUp();
			g_emuConfig.Cpu.Recompiler.EnableEECache = GetParam();
		}
		void TearDown() override
		{
			g_emuConfig.Cpu.Recompiler.EnableEECache = savedCache;
			RewrittenCode::TearDown();
		}
	};
} // namespace

// The store writes the instruction two words on; the next fetch of that word runs what was stored,
// in the run that stores it and in a later run of the same addresses, with the data cache's
// accessors and in place.
TEST_P(StoreOverCode, NextFetchRunsTheStoredWord)
{
	put(A, {sw(3, 4, 8), 0, Once, Break});
	gpr(4) = A;
	gpr(3) = Once;
	runFrom(A);
	EXPECT_EQ(gpr(2), 1u);

	gpr(2) = 0;
	gpr(3) = Other;
	runFrom(A);
	EXPECT_EQ(gpr(2), 0x100u);

	// A loop whose second pass runs the word its first pass stored over its own body.
	put(A + 0x40, {Once, sw(3, 4, 0), immediate(5, 5, 0, static_cast<uint32_t>(-3)), addiu(5, 5, -1), Break});
	gpr(2) = 0;
	gpr(4) = A + 0x40;
	gpr(5) = 1;
	runFrom(A + 0x40);
	EXPECT_EQ(gpr(2), 0x101u);
	EXPECT_EQ(cpuRegs.pc, A + 0x50);
}

INSTANTIATE_TEST_SUITE_P(DataCache, StoreOverCode, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// Another unit writing guest memory (SIF, a loader) goes straight to RAM.
TEST_F(RewrittenCode, WordWrittenOutsideTheEeRunsAtItsNextFetch)
{
	put(A, {Once, Break});
	runFrom(A);
	ASSERT_EQ(gpr(2), 1u);
	put(A, {Other});
	runFrom(A);
	EXPECT_EQ(gpr(2), 0x101u);
}

// The program starts a scratchpad-to-RAM DMA over code it ran before and jumps to it.
TEST_F(RewrittenCode, DmaOverCodeRunsTheTransferredWords)
{
	constexpr uint32_t Code = A + 0x80;  // a quadword
	constexpr uint32_t ori = 13, lui = 15;
	put(Code, {Once, Break, 0, 0});
	const uint32_t moved[4] = {Other, Break, 0, 0};
	std::memcpy(eeMemory->scratchpad, moved, sizeof(moved));
	runFrom(Code);
	ASSERT_EQ(gpr(2), 1u);

	// r8 + 0xE000 = D_CTRL, r8 + 0xD0x0 = the from-scratchpad channel (kseg1, offsets negative).
	put(A, {immediate(lui, 0, 8, 0xB001), immediate(ori, 0, 9, 1), sw(9, 8, 0xE000),
			   immediate(lui, 0, 10, Code >> 16), immediate(ori, 10, 10, Code & 0xffff), sw(10, 8, 0xD010),
			   sw(9, 8, 0xD020), sw(0, 8, 0xD080), immediate(ori, 0, 11, 0x100), sw(11, 8, 0xD000),
			   MipsEncoding::jump(2, Code), 0});
	gpr(2) = 0;
	runFrom(A);
	EXPECT_EQ(std::memcmp(ram(Code), moved, sizeof(moved)), 0);
	EXPECT_EQ(gpr(2), 0x100u);
	EXPECT_EQ(cpuRegs.pc, Code + 4);
}

// A remap puts another physical page under the same addresses: where its word is the same the
// same decode serves, where it differs the new word runs.
TEST_F(RewrittenCode, TlbRemapRunsTheNewPagesWords)
{
	constexpr uint32_t PageA = 0x00200000, PageB = 0x00300000;
	put(PageA, {Once, Break});
	put(PageB, {Once, addiu(2, 2, 0x10), Break});
	const struct
	{
		uint32_t page, steps;
		uint64_t r2;
	} maps[] = {{PageA, 1, 1}, {PageB, 2, 0x11}, {PageA, 1, 1}};
	for (const auto& m : maps)
	{
		mapVirtual(Virtual, ramPage(m.page));
		gpr(2) = 0;
		EXPECT_EQ(runFrom(Virtual), m.steps) << std::hex << m.page;
		EXPECT_EQ(gpr(2), m.r2) << std::hex << m.page;
	}
}

// Code in the scratchpad that stores over its own next instruction.
TEST_F(RewrittenCode, ScratchpadCodeRunsWhatItStored)
{
	mapVirtual(Scratchpad, 0x80000000 | 2);
	const uint32_t code[] = {sw(3, 4, 8), 0, Once, Break};
	std::memcpy(eeMemory->scratchpad + 0x100, code, sizeof(code));
	gpr(4) = Scratchpad + 0x100;
	gpr(3) = Once;
	runFrom(Scratchpad + 0x100);
	EXPECT_EQ(gpr(2), 1u);
	gpr(2) = 0;
	gpr(3) = Other;
	runFrom(Scratchpad + 0x100);
	EXPECT_EQ(gpr(2), 0x100u);
	mapVirtual(Scratchpad, 0);
}

// A loaded state's memory brings back its own code over what the cache has decoded since.
TEST_F(RewrittenCode, SavestateLoadRunsTheStatesCode)
{
	put(A, {Once, Break});
	SafeArray<uint8_t> state;
	StateSaver(state).FreezeMemoryBlocks();

	put(A, {Other});
	runFrom(A);
	ASSERT_EQ(gpr(2), 0x100u);

	StateLoader(state).FreezeMemoryBlocks();
	gpr(2) = 0;
	runFrom(A);
	EXPECT_EQ(gpr(2), 1u);
}
