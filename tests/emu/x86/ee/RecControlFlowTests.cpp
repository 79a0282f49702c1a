// Control flow the block compiler must leave to the interpreter or follow exactly: branches in
// delay slots (jumps, conditional and coprocessor branches, ERET), misaligned jump targets,
// code at the top of the address space and in kseg3, words after a BREAK, and a delay slot in
// the next page patched by a store. Each case runs under both providers with equal registers and
// the same time left (the cycle, the eighths carried and Count).
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t Break = special(0x0D, 0, 0, 0);

struct Chunk
{
	uint32_t address;
	std::vector<uint32_t> words;
};

uint32_t mfc0(uint32_t rt, uint32_t rd)
{
	return (0x10u << 26) | (rt << 16) | (rd << 11);
}

uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm)
{
	return immediate(0x09, rs, rt, uint16_t(imm));
}

// The exception handler at every vector: Cause, EPC and BadVAddr to k0, k1 and sp, then BREAK.
const std::vector<uint32_t> handler = {mfc0(k0, 13), mfc0(k1, 14), mfc0(sp, 8), Break};

struct Outcome
{
	Rig::Stop stop;
	std::string registers;
};

Outcome run(const std::vector<Chunk>& chunks, uint32_t entry, const EeCpuProvider& provider, uint32_t status = 0x70000000,
	uint32_t recBudget = 400000)
{
	Rig::ResetMachine();
	std::memset(eeMemory->mainRam, 0, 0x200000);
	for (uint32_t vector : {0x80000000u, 0x80000180u, 0x80000200u})
		std::memcpy(Rig::RamPointer(vector, 16), handler.data(), 16);
	for (const Chunk& c : chunks)
		std::memcpy(Rig::RamPointer(c.address, uint32_t(c.words.size() * 4)), c.words.data(), c.words.size() * 4);
	cpuRegs.CP0[Cop0::Status] = status;
	// Dual issue on: the recompiler charges the interpreter's costs, and leaves its time.
	cpuRegs.CP0[Cop0::Config] |= 1u << 18;
	cpuRegs.pc = entry;
	const Rig::RunResult r = Rig::Run(provider, false, 0, &provider == &eeRecCpu ? recBudget : 100000);
	char timing[64];
	std::snprintf(timing, sizeof(timing), "cycle=%08x\neighths=%x\nCount=%08x\n", cpuRegs.cycle, eeInterpBlockCycles,
		cpuRegs.CP0[Cop0::Count]);
	return {r.stop, Rig::DumpRegisters() + timing};
}

void expectSame(const std::vector<Chunk>& chunks, uint32_t entry, const std::string& what, uint32_t status = 0x70000000,
	uint32_t recBudget = 400000)
{
	const Outcome interp = run(chunks, entry, eeInterpCpu, status, recBudget);
	const Outcome rec = run(chunks, entry, eeRecCpu, status, recBudget);
	EXPECT_EQ(interp.stop, Rig::Stop::Break) << what;
	EXPECT_EQ(rec.stop, interp.stop) << what;
	EXPECT_EQ(rec.registers, interp.registers) << what;
	EXPECT_EQ(*recLutSlot(0xFFFFFFF8), uintptr_t(recBadPcEntry)) << what << ": the bad-PC slots hold no block";
}

// li r, value
std::vector<uint32_t> li(uint32_t r, uint32_t value)
{
	return {immediate(0x0F, 0, r, value >> 16), immediate(0x0D, r, r, value & 0xFFFF)};
}

TEST(RecControlFlow, BranchWordsAfterABreakCompileWithoutRunning)
{
	// ori v0, zero, 1; break; nop; bgtz v0, +1; jalr v0 (in the slot, never run).
	expectSame({{0x00100000, {immediate(0x0D, zero, v0, 1), Break, 0, immediate(0x07, v0, 0, 1), 0x00000089}}},
		0x00100000, "JALR in the slot of a branch after BREAK");
	for (uint32_t slot : {special(8, t7, 0, 0), special(9, t7, 0, ra), 0x45010001u, 0x45000001u, 0x41010001u,
			 0x49000001u, 0x42000018u})
		expectSame({{0x00100000, {Break, immediate(0x04, 0, 0, 2), slot, 0}}}, 0x00100000, "dead branch, slot word " +
			std::to_string(slot));
}

struct Nested
{
	const char* name;
	uint32_t word;
};

// Outer branch at A, a second branch in its slot at A + 4, the inner slot at A + 8. The outer
// target counts s1, the inner target s2, the inner slot s3, the fall-through s4.
TEST(RecControlFlow, BranchInADelaySlotDoesWhatTheInterpreterDoes)
{
	constexpr uint32_t A = 0x00100040, OuterTarget = 0x00100100, InnerTarget = 0x00100200, Eret = 0x00100300;
	const int16_t innerOffset = int16_t((InnerTarget - (A + 8)) / 4), outerOffset = int16_t((OuterTarget - (A + 4)) / 4);
	const Nested outers[] = {
		{"J", jump(2, OuterTarget)},
		{"JR", special(8, t7, 0, 0)},
		{"BEQ taken", immediate(0x04, zero, zero, uint16_t(outerOffset))},
		{"BNE not taken", immediate(0x05, zero, zero, uint16_t(outerOffset))},
		{"BEQL not taken", immediate(0x14, t0, zero, uint16_t(outerOffset))},
		{"BGEZAL taken", regimm(0x11, zero, uint16_t(outerOffset))},
		{"JALR", special(9, t7, 0, ra)},
	};
	const Nested inners[] = {
		{"J", jump(2, InnerTarget)},
		{"JAL", jump(3, InnerTarget)},
		{"JR", special(8, t6, 0, 0)},
		{"JALR", special(9, t6, 0, a3)},
		{"BEQ taken", immediate(0x04, zero, zero, uint16_t(innerOffset))},
		{"BEQ not taken", immediate(0x04, t0, zero, uint16_t(innerOffset))},
		{"BNEL not taken", immediate(0x15, zero, zero, uint16_t(innerOffset))},
		{"BLTZAL taken", regimm(0x10, t1, uint16_t(innerOffset))},
		{"BLTZALL not taken", regimm(0x12, zero, uint16_t(innerOffset))},
		{"BC1T", 0x45010000u | uint16_t(innerOffset)},
		{"BC1F", 0x45000000u | uint16_t(innerOffset)},
		{"BC0T", 0x41010000u | uint16_t(innerOffset)},
		{"BC0F", 0x41000000u | uint16_t(innerOffset)},
		{"BC2T", 0x49010000u | uint16_t(innerOffset)},
		{"BC2F", 0x49000000u | uint16_t(innerOffset)},
		{"ERET", 0x42000018u},
	};
	for (const Nested& outer : outers)
		for (const Nested& inner : inners)
		{
			std::vector<uint32_t> setup = li(t7, OuterTarget);
			for (uint32_t w : li(t6, InnerTarget))
				setup.push_back(w);
			for (uint32_t w : li(t5, Eret))
				setup.push_back(w);
			setup.push_back((0x10u << 26) | (4u << 21) | (t5 << 16) | (14u << 11)); // mtc0 t5, EPC
			setup.push_back(immediate(0x0D, zero, t0, 1));
			setup.push_back(immediate(0x09, zero, t1, 0xFFFF)); // t1 = -1
			setup.resize((A - 0x00100000) / 4, 0);
			setup.push_back(outer.word);
			setup.push_back(inner.word);
			setup.push_back(addiu(s3, s3, 1));
			setup.push_back(addiu(s4, s4, 1));
			setup.push_back(Break);
			const std::vector<Chunk> chunks = {{0x00100000, setup}, {OuterTarget, {addiu(s1, s1, 1), Break}},
				{InnerTarget, {addiu(s2, s2, 1), Break}}, {Eret, {addiu(s5, s5, 1), Break}}};
			expectSame(chunks, 0x00100000, std::string(outer.name) + " with " + inner.name + " in its slot");
		}
}

TEST(RecControlFlow, JumpInAJumpSlotDoesNotRecurse)
{
	// li t7, L; jr t7; jr t7; addiu s0, s0, 1; ... L: break
	std::vector<uint32_t> words = li(t7, 0x80100100);
	words.push_back(special(8, t7, 0, 0));
	words.push_back(special(8, t7, 0, 0));
	words.push_back(addiu(s0, s0, 1));
	words.push_back(Break);
	expectSame({{0x80100000, words}, {0x80100100, {addiu(s1, s1, 1), Break}}}, 0x80100000, "JR in the slot of JR");
}

// JR and JALR to target + 1, + 2 and + 3: the words read there at the odd offset are a J back to
// aligned code and a plain slot, as the interpreter fetches them.
TEST(RecControlFlow, MisalignedJumpTargetsRunAsTheInterpreterFetches)
{
	constexpr uint32_t Pad = 0x80100100, Back = 0x80100200;
	for (uint32_t odd = 1; odd < 4; odd++)
		for (bool link : {false, true})
		{
			std::vector<uint32_t> words = li(t7, Pad + odd);
			words.push_back(link ? special(9, t7, 0, ra) : special(8, t7, 0, 0));
			words.push_back(addiu(s0, s0, 1));
			words.push_back(Break);
			const uint32_t unaligned[2] = {jump(2, Back), addiu(s1, zero, 7)};
			std::vector<uint8_t> bytes(16, 0);
			std::memcpy(&bytes[odd], unaligned, 8);
			std::vector<uint32_t> pad(4);
			std::memcpy(pad.data(), bytes.data(), 16);
			expectSame({{0x80100000, words}, {Pad, pad}, {Back, {addiu(s2, s2, 1), Break}}}, 0x80100000,
				std::string(link ? "JALR" : "JR") + " to +" + std::to_string(odd));
		}
}

// Kseg3 goes through the TLB (a miss reads zeros, which run as NOPs) and wraps to address 0,
// where the handler breaks.
TEST(RecControlFlow, CodeAtTheTopOfTheAddressSpaceRunsThroughTheTlb)
{
	for (uint32_t target : {0xFFFFFFF8u, 0xFFFFFFFCu, 0xFFFFFF00u})
	{
		std::vector<uint32_t> words = li(t7, target);
		words.push_back(special(8, t7, 0, 0));
		words.push_back(0);
		expectSame({{0x00100000, words}}, 0x00100000, "JR to " + std::to_string(target));
	}
}

TEST(RecControlFlow, LoopThroughTheTopOfTheAddressSpaceTestsEvents)
{
	// b -3 at address 0 loops through 0xFFFFFFF8 and 0xFFFFFFFC: the compiled run must still
	// spend its budget and return, with no block in the bad-PC slots.
	const std::vector<Chunk> loop = {{0x00000000, {immediate(0x04, zero, zero, 0xFFFD), 0}}};
	EXPECT_EQ(run(loop, 0x00000000, eeInterpCpu).stop, Rig::Stop::Budget);
	EXPECT_EQ(run(loop, 0x00000000, eeRecCpu).stop, Rig::Stop::Budget);
	EXPECT_EQ(*recLutSlot(0xFFFFFFF8), uintptr_t(recBadPcEntry));
	EXPECT_EQ(recEeBlocks.Count(), 1) << "only the block at address 0";
}

// The interpreter runs on past the end of main RAM (zeros as NOPs): the block in RAM's last words
// ends there and the program leaves by a jump with its slot in the last word.
TEST(RecControlFlow, JumpInTheLastWordsOfMainRam)
{
	std::vector<uint32_t> words = li(t7, 0x01FFFFF0);
	words.push_back(special(8, t7, 0, 0));
	words.push_back(0);
	const std::vector<uint32_t> end = {addiu(s0, s0, 1), addiu(s1, s1, 1), jump(2, 0x00100100), addiu(s2, s2, 1)};
	expectSame({{0x00100000, words}, {0x00100100, {addiu(s3, s3, 1), Break}}, {0x01FFFFF0, end}}, 0x00100000,
		"J in the second-last word");
}

// A jump in the very last word of main RAM takes its slot from past the end (unconnected space,
// a NOP), through each segment that shows RAM.
TEST(RecControlFlow, JumpInTheLastWordOfMainRam)
{
	for (const uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u})
	{
		std::vector<uint32_t> words = li(t7, segment | 0x01FFFFF4);
		words.push_back(special(8, t7, 0, 0));
		words.push_back(0);
		const std::vector<uint32_t> end = {addiu(s0, s0, 1), addiu(s1, s1, 1), jump(2, 0x00100100)};
		expectSame({{0x00100000, words}, {0x00100100, {addiu(s3, s3, 1), Break}}, {0x01FFFFF4, end}}, segment | 0x00100000,
			"J in the last word, segment " + std::to_string(segment >> 28));
	}
}

TEST(RecControlFlow, DelaySlotInTheNextPageIsProtectedWithItsBlock)
{
	// func at 0x00101FFC: jr ra with its slot (addiu v0, zero, N) at 0x00102000, patched between
	// two calls; nothing else lives in the slot's page.
	constexpr uint32_t Func = 0x00101FFC;
	const uint32_t patch = addiu(v0, zero, 2);
	std::vector<uint32_t> main = {jump(3, Func), 0, special(0x25, v0, zero, s0)};
	for (uint32_t w : li(t0, 0x00102000))
		main.push_back(w);
	for (uint32_t w : li(t1, patch))
		main.push_back(w);
	main.push_back(immediate(0x2B, t0, t1, 0)); // sw t1, 0(t0)
	main.push_back(jump(3, Func));
	main.push_back(0);
	main.push_back(special(0x25, v0, zero, s1));
	main.push_back(Break);
	const std::vector<Chunk> chunks = {{0x00100000, main}, {Func, {special(8, ra, 0, 0), addiu(v0, zero, 1)}}};
	const Outcome rec = run(chunks, 0x00100000, eeRecCpu);
	EXPECT_EQ(cpuRegs.GPR[s0].uw[0], 1u);
	EXPECT_EQ(cpuRegs.GPR[s1].uw[0], 2u) << "the store into the slot's page cleared the block";
	EXPECT_EQ(rec.registers, run(chunks, 0x00100000, eeInterpCpu).registers);
}
}

// A run of branch words, each in the slot of the one before, nests once per word: the interpreter
// bounds the nesting (a deeper branch goes to its target without its slot) and the host stack
// holds; the recompiler leaves such branches to the interpreter.
TEST(RecControlFlow, ALongRunOfBranchWordsInDelaySlotsKeepsTheHostStack)
{
	constexpr uint32_t Base = 0x80400000, Count = 300000;
	Chunk run{Base, std::vector<uint32_t>(Count, immediate(0x04, 0, 0, 1))};
	for (uint32_t w : {0u, addiu(v0, v0, 1), Break})
		run.words.push_back(w);
	expectSame({run}, Base, "branch run", 0x70000000, 4000000);
}

namespace
{
uint32_t mtc0(uint32_t rt, uint32_t rd)
{
	return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}

// The TLB-miss handler at 0x80000000 counts the miss in t9, keeps Cause, EPC and BadVAddr in k0,
// k1 and t8 and returns past the faulting instruction (past the branch too when BD is set).
const std::vector<uint32_t> missHandler = {
	mfc0(k0, 13), mfc0(k1, 14), mfc0(t8, 8), addiu(t9, t9, 1),
	special(0x02, 0, k0, t7, 31),  // srl t7, k0, 31
	special(0x00, 0, t7, t7, 2),   // sll t7, t7, 2
	special(0x21, k1, t7, t6),     // addu t6, k1, t7
	addiu(t6, t6, 4), mtc0(t6, 14), 0, 0x42000018,  // eret
};

struct MissForm
{
	const char* name;
	uint32_t op;
	int16_t offset;
};

// Accesses of the window at 0x18000000 (through kseg1): every width but the 16-bit read is a TLB
// miss there (reported, skipped); the 16-bit read gives 0 without a report.
const MissForm missForms[] = {
	{"lb", 0x20, 0}, {"lh", 0x21, 0}, {"lwl", 0x22, 1}, {"lw", 0x23, 0}, {"lbu", 0x24, 0}, {"lwr", 0x26, 2},
	{"lwu", 0x27, 0}, {"ld", 0x37, 0}, {"lq", 0x1E, 0}, {"lwc1", 0x31, 0}, {"lqc2", 0x36, 0}, {"sb", 0x28, 0},
	{"sh", 0x29, 0}, {"swl", 0x2A, 3}, {"sw", 0x2B, 0}, {"swr", 0x2E, 1}, {"sd", 0x3F, 0}, {"sq", 0x1F, 0},
	{"swc1", 0x39, 0}, {"sqc2", 0x3E, 0}, {"ldl", 0x1A, 3}, {"ldr", 0x1B, 4}, {"sdl", 0x2C, 5}, {"sdr", 0x2D, 2},
};
} // namespace

// A compiled load or store that misses the TLB is reported and skipped as under the interpreter:
// no exception (the handler at the refill vector never runs), the report's line, the block goes
// on after it and a branch whose delay slot it is still goes to its target. Each form with a base
// register known at compile time and one loaded from memory, on its own, in the delay slot of a
// branch the compiler resolves, of one it does not (both paths compiled), of a branch not taken
// and of a jump.
TEST(RecControlFlow, LoadsAndStoresThatMissTheTlbAreSkippedAsByTheInterpreter)
{
	constexpr uint32_t Body = 0x00100000, Data = 0x00100400, Target = 0x00100300;
	const char* const places[] = {"", ", in a branch slot", ", in a jump slot", ", in the slot of a branch not taken",
		", in the slot of a branch decided at run time"};
	for (const MissForm& form : missForms)
		for (const bool known : {true, false})
			for (int place = 0; place < 5; place++)
			{
				std::vector<uint32_t> w = {immediate(0x0F, 0, a0, 0x8010), immediate(0x23, a0, t1, 0x0400)};  // t1 = 0xB8000000
				if (known)
					w.push_back(immediate(0x0F, 0, s0, 0xB800));
				else
					w.push_back(immediate(0x23, a0, s0, 0x0400));
				const std::vector<uint32_t> target = li(t2, Target);
				w.insert(w.end(), target.begin(), target.end());
				w.push_back(addiu(s1, zero, 0x55));
				w.push_back(addiu(t0, zero, 0x77));
				const uint16_t toTarget = uint16_t((Target - (Body + 4 * w.size() + 4)) / 4);
				if (place == 1)
					w.push_back(immediate(0x04, zero, zero, toTarget));  // beq zero, zero -> Target
				else if (place == 2)
					w.push_back(special(0x08, t2, 0, 0));  // jr t2
				else if (place == 3)
					w.push_back(immediate(0x05, zero, zero, toTarget));  // bne zero, zero: not taken
				else if (place == 4)
					w.push_back(immediate(0x04, t1, s0, toTarget));  // beq t1, s0: taken, not known
				w.push_back(immediate(form.op, s0, form.op == 0x31 || form.op == 0x39 ? 3 : t0, uint16_t(form.offset)));
				w.push_back(addiu(s2, zero, 9));
				w.push_back(addiu(s2, s2, 1));
				w.push_back(Break);
				const Chunk data{Data, {0xB8000000}};
				const Chunk taken{Target, {addiu(s3, zero, 1), Break}};
				expectSame({{Body, w}, data, taken, {0x80000000, missHandler}}, Body,
					std::string(form.name) + (known ? ", known base" : ", base from memory") +
						places[place]);
			}
}
