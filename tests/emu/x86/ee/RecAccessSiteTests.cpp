// Loads and stores through a register, against the interpreter, where one compiled access site
// meets pages of every kind in turn: two RAM pages and a kseg1 alias, a page a handler serves, a
// page of the block's own code, and a TLB-mapped page whose entry the loop rewrites (another
// physical page, then invalid, then valid again) while the site's block stays compiled. The
// accesses that miss the TLB take the exception with values of the loop held around them.
//
// Then random programs (fixed seeds) where results are read a few instructions after they were
// written, across loads (also into the register read later), stores, handler-page accesses,
// accesses that miss the TLB, interpreter calls, multiplies, branches and calls.
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/vtlb.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t CodeBase = 0x00100000;
constexpr uint32_t TableBase = 0x80180000;   // pairs {address, EntryLo0 to write after the access, or 0}
constexpr uint32_t ResultBase = 0x80184000;  // 16 bytes per round
constexpr uint32_t ResultBytes = 0x400;
constexpr uint32_t PageA = 0x80190000, PageB = 0x80192000;
constexpr uint32_t HandlerPhys = 0x00200000;
constexpr uint32_t MappedPage = 0x00400000;  // kuseg, through TLB entry 3
constexpr uint32_t PhysFirst = 0x00300000, PhysSecond = 0x00301000;
constexpr uint32_t CodeData = CodeBase + 0xF00;  // a word of the code's page that no block holds

uint32_t mtc0(uint32_t rt, uint32_t rd)
{
	return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}

uint32_t mfc0(uint32_t rt, uint32_t rd)
{
	return (16u << 26) | (rt << 16) | (rd << 11);
}

constexpr uint32_t Eret = (16u << 26) | (16u << 21) | 0x18, Tlbwi = (16u << 26) | (16u << 21) | 2;

uint32_t entryLo(uint32_t phys)
{
	return ((phys >> 12) << 6) | 0x1F;  // cacheable, dirty, valid, global
}

uint32_t handlerWords[1024];

uint32_t QN_FASTCALL handlerRead32(uint32_t addr)
{
	return handlerWords[(addr & 0xFFF) / 4];
}

void QN_FASTCALL handlerWrite32(uint32_t addr, uint32_t value)
{
	handlerWords[(addr & 0xFFF) / 4] = value ^ 0x5A5A0000;
}

void fillWords(uint32_t address, uint32_t seed)
{
	uint32_t* p = reinterpret_cast<uint32_t*>(Rig::RamPointer(address, 0x1000));
	for (uint32_t i = 0; i < 1024; i++)
		p[i] = seed + i * 0x01010101u;
}

void copyWords(uint32_t address, const std::vector<uint32_t>& words)
{
	std::memcpy(Rig::RamPointer(address, uint32_t(words.size() * 4)), words.data(), words.size() * 4);
}

struct Round
{
	uint32_t address, entryLo;
};

void prepare(const std::vector<Round>& rounds)
{
	VtlbHandlerSet set{};
	set.read32 = handlerRead32;
	set.write32 = handlerWrite32;
	vtlbMapHandler(vtlbRegisterHandlerSet(set), HandlerPhys, VtlbPageSize);
	vtlbMapVirtual(0x80000000 | HandlerPhys, HandlerPhys, VtlbPageSize);
	for (uint32_t i = 0; i < 1024; i++)
		handlerWords[i] = 0xC0DE0000 | i;
	fillWords(PageA, 0x11000000);
	fillWords(PageB, 0x22000000);
	fillWords(PhysFirst | 0x80000000, 0x33000000);
	fillWords(PhysSecond | 0x80000000, 0x44000000);
	std::memset(Rig::RamPointer(ResultBase, ResultBytes), 0, ResultBytes);
	std::vector<uint32_t> table;
	for (const Round& r : rounds)
	{
		table.push_back(r.address);
		table.push_back(r.entryLo);
	}
	copyWords(TableBase, table);
	// Both vectors skip the faulting instruction and count the exception in s5.
	const std::vector<uint32_t> handler = {mfc0(k0, 14), immediate(0x09, k0, k0, 4), mtc0(k0, 14),
		immediate(0x09, s5, s5, 1), Eret};
	copyWords(0x80000000, handler);
	copyWords(0x80000180, handler);
	cpuRegs.CP0[Cop0::Status] = 0x70000000;
}

void setReg(std::vector<uint32_t>& w, int r, uint32_t v)
{
	w.push_back(immediate(0x0F, 0, r, v >> 16));
	w.push_back(immediate(0x0D, r, r, v & 0xFFFF));
}

// The loop: per round one load and one store through the round's address at the same two sites,
// with the counter t6 stepped just before them and summed after, then the TLB write when the
// round asks for one, in a block of its own.
std::vector<uint32_t> program(size_t rounds)
{
	std::vector<uint32_t> w;
	setReg(w, a2, TableBase);
	setReg(w, a3, TableBase + uint32_t(rounds) * 8);
	setReg(w, a1, ResultBase);
	w.push_back(mtc0(zero, 5));  // PageMask: 4 KB pages
	setReg(w, t2, MappedPage);
	w.push_back(mtc0(t2, 10));  // EntryHi
	w.push_back(immediate(0x09, zero, t2, 3));
	w.push_back(mtc0(t2, 0));  // Index
	w.push_back(immediate(0x09, zero, t2, 1));
	w.push_back(mtc0(t2, 3));  // EntryLo1: global, invalid
	const size_t loop = w.size();
	w.push_back(immediate(0x23, a2, t0, 0));   // lw t0, 0(a2)
	w.push_back(immediate(0x23, a2, t1, 4));   // lw t1, 4(a2)
	w.push_back(immediate(0x09, t6, t6, 3));   // addiu t6, t6, 3
	w.push_back(immediate(0x23, t0, t3, 0));   // lw t3, 0(t0)
	w.push_back(immediate(0x2B, t0, t6, 4));   // sw t6, 4(t0)
	w.push_back(special(0x21, t7, t6, t7));    // addu t7, t7, t6
	w.push_back(special(0x21, t3, t6, t4));    // addu t4, t3, t6
	w.push_back(immediate(0x3F, a1, t4, 0));   // sd t4, 0(a1)
	w.push_back(immediate(0x3F, a1, t7, 8));   // sd t7, 8(a1)
	w.push_back(immediate(0x09, a1, a1, 16));
	const size_t toRemap = w.size();
	w.push_back(0);                            // bne t1, zero, remap
	w.push_back(immediate(0x09, a2, a2, 8));
	const size_t back = w.size();
	w.push_back(immediate(0x05, a2, a3, uint32_t(int32_t(loop) - int32_t(back) - 1)));
	w.push_back(0);
	w.push_back(special(0x0D, 0, 0, 0));
	const size_t remap = w.size();
	w[toRemap] = immediate(0x05, t1, zero, uint32_t(remap - toRemap - 1));
	w.push_back(mtc0(t1, 2));  // EntryLo0
	w.push_back(Tlbwi);
	w.push_back(jump(2, CodeBase + uint32_t(back) * 4));
	w.push_back(0);
	return w;
}

std::string run(const std::vector<Round>& rounds, const EeCpuProvider& provider, std::vector<uint32_t> words = {})
{
	std::string error;
	Rig::ResetMachine();
	prepare(rounds);
	if (words.empty())
		words = program(rounds.size());
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, CodeBase, error)) << error;
	const Rig::RunResult result = Rig::Run(provider, false, 0, 1000000);
	EXPECT_EQ(result.stop, Rig::Stop::Break);
	std::string out = Rig::DumpRegisters();
	const uint32_t* results = reinterpret_cast<const uint32_t*>(Rig::RamPointer(ResultBase, ResultBytes));
	for (const uint32_t address : {PageA, PageB, PhysFirst | 0x80000000, PhysSecond | 0x80000000, CodeData & 0xFFFFF000})
	{
		const uint32_t* page = reinterpret_cast<const uint32_t*>(Rig::RamPointer(address, 0x1000));
		for (uint32_t i = 0; i < 1024; i++)
			out += " " + std::to_string(page[i]);
		out += "\n";
	}
	for (uint32_t i = 0; i < ResultBytes / 4; i++)
		out += " " + std::to_string(results[i]);
	for (uint32_t v : handlerWords)
		out += " " + std::to_string(v);
	return out;
}
}

TEST(RecAccessSites, OneSiteOverRamHandlerCodeAndRemappedTlbPages)
{
	const uint32_t mapped = MappedPage + 0x10;
	const std::vector<std::vector<Round>> cases = {
		// RAM, its other page, the kseg1 alias, the handler page, the code's page, and back.
		{{PageA, 0}, {PageA + 8, 0}, {PageB + 0x18, 0}, {0xA0000000 | (PageA & 0x1FFFFFFF), 0},
			{0x80000000 | HandlerPhys | 0x20, 0}, {PageA + 0x28, 0}, {0x80000000 | HandlerPhys, 0},
			{CodeData, 0}, {PageB, 0}, {CodeData + 8, 0}},
		// The TLB page mapped, remapped to another physical page, made invalid (both accesses
		// miss), valid again, then mapped onto the handler's physical page.
		{{PageA, entryLo(PhysFirst)}, {mapped, 0}, {mapped + 4, entryLo(PhysSecond)}, {mapped, 0},
			{PageB, 1}, {mapped, 0}, {mapped + 8, entryLo(PhysFirst)}, {mapped + 12, 0}, {PageA, 0},
			{mapped, entryLo(HandlerPhys)}, {mapped, 0}, {PageB + 4, 0}},
		// A miss as the first access of the site, then a handler page right after.
		{{mapped, 0}, {0x80000000 | HandlerPhys | 0x40, entryLo(PhysSecond)}, {mapped, 0},
			{0x80000000 | HandlerPhys | 0x44, 0}, {mapped + 0x20, 0}},
	};
	for (size_t i = 0; i < cases.size(); i++)
	{
		SCOPED_TRACE("case " + std::to_string(i));
		const std::string interp = run(cases[i], eeInterpCpu);
		const std::string rec = run(cases[i], eeRecCpu);
		EXPECT_EQ(rec, interp);
	}
}

namespace
{
constexpr int Pool[] = {t0, t1, t2, t3, s0, s1};

// The integer ALU words of the random programs, by kind: addu, subu, addiu, andi, xori, srl, sll,
// sra (all but xori read their sources as low words only).
uint32_t aluWord(std::mt19937& random, uint32_t kind, uint32_t rs, uint32_t rt, uint32_t rd)
{
	switch (kind)
	{
		case 0: return special(0x21, rs, rt, rd);                    // addu
		case 1: return special(0x23, rs, rt, rd);                    // subu
		case 2: return immediate(0x09, rs, rd, random() & 0xFFFF);   // addiu
		case 3: return immediate(0x0C, rs, rd, random() & 0xFFFF);   // andi
		case 4: return immediate(0x0E, rs, rd, random() & 0xFFFF);   // xori
		case 5: return special(0x02, 0, rt, rd, random() % 32);      // srl
		case 6: return special(0x00, 0, rt, rd, random() % 32);      // sll
		default: return special(0x03, 0, rt, rd, random() % 32);     // sra
	}
}

// The start of a random program: a0 RAM, a1 the results, a2 the handler page, a3 a TLB page with
// no entry (its accesses miss), t9 words of the program's own page past its code (stores there
// turn the running page into checked blocks); the pool's registers loaded from RAM.
template <size_t N>
std::vector<uint32_t> startProgram(const int (&pool)[N], uint32_t stride)
{
	std::vector<uint32_t> w;
	setReg(w, a0, PageA);
	setReg(w, a2, 0x80000000 | HandlerPhys);
	setReg(w, a3, MappedPage);
	setReg(w, a1, ResultBase);
	setReg(w, t9, CodeBase + 0xE00);
	for (size_t i = 0; i < N; i++)
		w.push_back(immediate(0x23, a0, uint32_t(pool[i]), uint32_t(stride * i)));  // lw
	return w;
}

// The end: the pool's registers stored, BREAK, and the called routine (jr ra) at 0xF00.
template <size_t N>
void endProgram(std::vector<uint32_t>& w, const int (&pool)[N])
{
	for (size_t i = 0; i < N; i++)
		w.push_back(immediate(0x3F, a1, uint32_t(pool[i]), uint32_t(0x200 + 8 * i)));
	w.push_back(special(0x0D, 0, 0, 0));
	EXPECT_LT(w.size() * 4, 0xE00u);
	w.resize(0xF00 / 4, 0);
	w.push_back(special(0x08, ra, 0, 0));  // jr ra
	w.push_back(0);
}

// Runs generated programs under both providers and compares what they leave.
template <typename Generator>
void compareRandomPrograms(uint32_t seed, Generator generate)
{
	std::mt19937 random(seed);
	for (int n = 0; n < 150; n++)
	{
		const std::vector<uint32_t> words = generate(random);
		const std::string interp = run({}, eeInterpCpu, words);
		const std::string rec = run({}, eeRecCpu, words);
		EXPECT_EQ(rec, interp) << "program " << n;
		if (::testing::Test::HasFailure())
			return;
	}
}

// Results read a few instructions after they were written, with accesses through every base of
// startProgram between.
std::vector<uint32_t> randomProgram(std::mt19937& random)
{
	auto reg = [&] { return uint32_t(Pool[random() % 6]); };
	auto alu = [&](uint32_t rd) {
		const uint32_t rs = reg(), rt = reg();
		return aluWord(random, random() % 8, rs, rt, rd);
	};
	const uint32_t bases[] = {a0, a0, a2, a3, t9};
	std::vector<uint32_t> w = startProgram(Pool, 8);
	for (int step = 0; step < 40; step++)
	{
		const uint32_t r = reg();
		w.push_back(alu(r));
		for (int k = int(random() % 4); k >= 0; k--)
		{
			const uint32_t base = bases[random() % 5], offset = (random() % 16) * 4;
			switch (random() % 10)
			{
				case 0: w.push_back(immediate(0x23, base, random() % 2 ? r : reg(), offset)); break;  // lw
				case 1: w.push_back(immediate(0x21, base, reg(), offset)); break;                     // lh
				case 2: w.push_back(immediate(0x2B, base, random() % 2 ? r : reg(), offset)); break;  // sw
				case 3: w.push_back(immediate(0x28, base, reg(), offset + 1)); break;                 // sb
				case 4: w.push_back(immediate(0x1A, a0, reg(), 0x13)); break;  // ldl: an interpreter call
				case 5: w.push_back(special(0x18, r, reg(), reg())); break;      // mult
				case 6:
					w.push_back(immediate(0x05, r, reg(), 2));  // bne r, x, +2
					w.push_back(alu(reg()));
					w.push_back(alu(reg()));
					break;
				case 7:
					w.push_back(jump(3, CodeBase + 0xF00));  // jal to jr ra
					w.push_back(0);
					break;
				default: w.push_back(alu(reg())); break;
			}
		}
		w.push_back(random() % 2 ? special(0x21, r, reg(), reg()) : special(0x23, reg(), r, reg()));  // reads r
		if (random() % 4 == 0)
		{
			w.push_back(immediate(0x3F, a1, reg(), uint32_t(step * 8)));  // sd
		}
	}
	endProgram(w, Pool);
	return w;
}
}

namespace
{
// Values of three registers that live for a few instructions: each run of ALU instructions reads
// its results as low words (addu, subu, addiu, andi, shifts) and overwrites them soon, or reads
// their upper words (ori, xori, sltu, dsll32, daddu, a branch compare, sd), with loads (also
// missing the TLB, or of bytes and halves), stores (also into the running block's own page),
// multiplies, interpreter calls and calls between the runs.
std::vector<uint32_t> shortLivedProgram(std::mt19937& random)
{
	constexpr int Short[] = {t0, t1, t2};
	auto reg = [&] { return uint32_t(Short[random() % 3]); };
	auto lowReader = [&](uint32_t rd) {
		const uint32_t rs = reg(), rt = reg(), kind = random() % 7;
		return aluWord(random, kind < 4 ? kind : kind + 1, rs, rt, rd);
	};
	auto wideReader = [&](uint32_t rd) {
		const uint32_t rs = reg(), rt = reg();
		switch (random() % 5)
		{
			case 0: return immediate(0x0D, rs, rd, random() & 0xFFFF);  // ori
			case 1: return immediate(0x0E, rs, rd, random() & 0xFFFF);  // xori
			case 2: return special(0x2B, rs, rt, rd);                   // sltu
			case 3: return special(0x3C, 0, rt, rd, random() % 32);     // dsll32
			default: return special(0x2D, rs, rt, rd);                  // daddu
		}
	};
	const uint32_t bases[] = {a0, a2, a3, t9};
	std::vector<uint32_t> w = startProgram(Short, 12);
	for (int step = 0; step < 48; step++)
	{
		for (int k = int(random() % 6); k >= 0; k--)
			w.push_back(random() % 5 ? lowReader(reg()) : wideReader(reg()));
		const uint32_t base = bases[random() % 4], offset = (random() % 16) * 4;
		switch (random() % 9)
		{
			case 0: w.push_back(immediate(0x23, base, reg(), offset)); break;      // lw
			case 1: w.push_back(immediate(0x24, a0, reg(), offset + 3)); break;    // lbu
			case 2: w.push_back(immediate(0x21, a0, reg(), offset + 2)); break;    // lh
			case 3: w.push_back(immediate(0x2B, base, reg(), offset)); break;      // sw
			case 4: w.push_back(immediate(0x3F, a1, reg(), uint32_t(step * 8))); break;  // sd
			case 5: w.push_back(special(0x18, reg(), reg(), reg())); break;         // mult
			case 6: w.push_back(immediate(0x1A, a0, reg(), 0x13)); break;           // ldl: an interpreter call
			case 7:
				w.push_back(immediate(0x04, reg(), reg(), 2));  // beq x, y, +2
				w.push_back(lowReader(reg()));
				w.push_back(lowReader(reg()));
				break;
			default:
				w.push_back(jump(3, CodeBase + 0xF00));  // jal to jr ra
				w.push_back(lowReader(reg()));
				break;
		}
	}
	endProgram(w, Short);
	return w;
}
}

TEST(RecAccessSites, ShortLivedValuesAroundAccessesFaultsCallsAndBranches)
{
	compareRandomPrograms(0x5407u, shortLivedProgram);
}

TEST(RecAccessSites, ValuesReadAfterAccessesFaultsCallsAndBranches)
{
	compareRandomPrograms(0x51E5u, randomProgram);
}
