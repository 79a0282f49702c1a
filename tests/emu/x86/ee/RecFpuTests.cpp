// COP1 recompilers against the interpreter: transfers, MOV.S/ABS.S/NEG.S, MAX.S/MIN.S, the
// compares and the four BC1 branches over every pair of a table of patterns (zeros of both signs
// and exponent-0 patterns, negatives of both orders, exponent 255), with FCR31 stored after each.
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

// The low half of DataBase is zero, so a single LUI builds it in a0, while ResultBase needs an ORI
// as well.
constexpr uint32_t DataBase = 0x80190000;
constexpr uint32_t ResultBase = 0x80191000;
// Must not exceed 0x8000, since results are stored at a signed 16-bit offset from a1. The long
// program stores 4222 words, 0x41F8 bytes.
constexpr uint32_t ResultBytes = 0x7000;

// The order matters: entry i is loaded into FPR i, and both tests name operands by that index,
// such as f5 for -1.0 and f6 for -2.0. With 16 entries, f20 stays free as a destination.
const uint32_t patterns[] = {0x00000000, 0x80000000, 0x00000001, 0x80400000, 0x3F800000, 0xBF800000, 0xC0000000,
	0x40000000, 0x7F800000, 0xFF800000, 0x7FFFFFFF, 0xFFFFFFFF, 0x3F800001, 0x00800000, 0x807FFFFF, 0x42F60000};
constexpr int Count = sizeof(patterns) / sizeof(patterns[0]);

// Resets the machine first so that both providers start alike, runs the words to their BREAK and
// returns a copy of the result area.
std::vector<uint8_t> runProgram(const std::vector<uint32_t>& words, const EeCpuProvider& provider, std::string& registers)
{
	std::string error;
	Rig::ResetMachine();
	uint8_t* ram = eeMemory->mainRam;
	// One clear covers the patterns' page and the results behind it. Without it, a store that one
	// provider left out could still show the value of the previous run.
	std::memset(ram + (DataBase & 0x1FFFFFF), 0, 0x1000 + ResultBytes);
	std::memcpy(ram + (DataBase & 0x1FFFFFF), patterns, sizeof(patterns));
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, 0x00100000, error)) << error;
	EXPECT_EQ(Rig::Run(provider, false, 0, 4000000).stop, Rig::Stop::Break);
	registers = Rig::DumpRegisters();
	const uint8_t* r = ram + (ResultBase & 0x1FFFFFF);
	return std::vector<uint8_t>(r, r + ResultBytes);
}

TEST(RecFpu, MovesSignOpsMaxMinComparesAndBranchesMatchTheInterpreter)
{
	// a0 and a1 stay the bases of patterns and results throughout. ADDIU sign-extends 0xFFFF, so
	// t9 holds all ones for CTC1.
	std::vector<uint32_t> w = {immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
		immediate(0x0D, a1, a1, ResultBase & 0xFFFF), immediate(0x09, zero, t9, 0xFFFF)};
	std::vector<std::string> names;
	uint32_t offset = 0;
	// Callers encode the current offset into word before the call, so it may advance only in here;
	// names[i] then belongs to result word i.
	auto store = [&](uint32_t word, const char* name) {
		w.push_back(word);
		offset += 4;
		names.push_back(name);
	};
	auto storeFpr = [&](int f, const char* name) { store(immediate(0x39, a1, f, offset), name); };
	auto storeGpr = [&](int r, const char* name) { store(immediate(0x2B, a1, r, offset), name); };
	auto storeFlags = [&](const char* name) {
		w.push_back(cop1(2, t0, 31, 0));  // cfc1 t0, $31
		storeGpr(t0, name);
	};
	for (int i = 0; i < Count; i++)
		w.push_back(immediate(0x31, a0, i, i * 4));  // lwc1 $fi
	// Transfers: MTC1/MFC1 (sign extension), CTC1 with every bit set and clear, CFC1 of FCR0.
	w.push_back(cop1(4, t9, 20, 0));
	storeFpr(20, "MTC1");
	for (int i : {5, 10, 11})
	{
		w.push_back(cop1(0, t1, i, 0));  // mfc1 t1, $fi
		// SW stores just the low word, so the upper one is shifted down: 0xFFFFFFFF for f5 and
		// f11, whose bit 31 is set, and 0 for f10.
		w.push_back(special(0x3E, zero, t1, t1));  // dsrl32 t1, t1, 0: the extension
		storeGpr(t1, "MFC1");
	}
	w.push_back(cop1(6, zero, 31, 0));
	storeFlags("CTC1 0");
	w.push_back(cop1(6, t9, 31, 0));
	storeFlags("CTC1 -1");
	w.push_back(cop1(6, t9, 5, 0));  // ignored
	w.push_back(cop1(2, t0, 5, 0));
	storeGpr(t0, "CFC1 5");
	const struct { const char* name; uint32_t funct; } unary[] = {{"ABS.S", 5}, {"MOV.S", 6}, {"NEG.S", 7}};
	for (const auto& op : unary)
	{
		for (int i = 0; i < Count; i++)
		{
			w.push_back(cop1(6, t9, 31, 0));  // O and U set before
			w.push_back(single(op.funct, 20, i, 0));
			storeFpr(20, op.name);
			storeFlags(op.name);
		}
		w.push_back(single(op.funct, 3, 3, 0));  // fd = fs
		storeFpr(3, op.name);
		// ABS.S or NEG.S in place changes f3, so pattern 3 is loaded again for the operations that
		// follow.
		w.push_back(immediate(0x31, a0, 3, 12));
	}
	const struct { const char* name; uint32_t funct; } binary[] = {{"MAX.S", 40}, {"MIN.S", 41}, {"C.F", 48},
		{"C.EQ", 50}, {"C.LT", 52}, {"C.LE", 54}};
	// Advances for compares alone, one step per pair. Each compare has 256 pairs, a multiple of
	// four, so the branch form works out as j % 4.
	int branchKind = 0;
	for (const auto& op : binary)
	{
		const bool isCompare = op.funct >= 48;
		for (int i = 0; i < Count; i++)
		{
			for (int j = 0; j < Count; j++)
			{
				// A compare starts with the condition bit clear when i + j is odd and set when it
				// is even, so both setting and clearing it are seen.
				w.push_back(cop1(6, isCompare && (i + j) % 2 ? zero : t9, 31, 0));
				w.push_back(single(op.funct, isCompare ? 0 : 20, i, j));
				if (!isCompare)
				{
					storeFpr(20, op.name);
					storeFlags(op.name);
					continue;
				}
				storeFlags(op.name);
				// bc1f/bc1t/bc1fl/bc1tl over the delay slot (t2 += 1) and the fall-through (t1 += 1).
				w.push_back(cop1(8, uint32_t(branchKind++ % 4), 0, 2));
				w.push_back(immediate(0x09, t2, t2, 1));
				w.push_back(immediate(0x09, t1, t1, 1));
				// A taken branch adds to t2 alone, one not taken to both, and a likely one not
				// taken to t1 alone. The counters are never cleared here, so one wrong branch
				// shifts the later sums too.
				w.push_back(special(0x20, t1, t2, t3));  // add t3, t1, t2 after the join
				storeGpr(t3, "BC1");
				storeGpr(t2, "BC1 slot");
			}
		}
	}
	// The operand aliasing of a compare (fs = ft) and of MAX.S/MIN.S into a source.
	for (uint32_t funct : {40u, 41u, 50u, 52u, 54u})
	{
		w.push_back(single(funct, 6, 6, 5));
		storeFpr(6, "alias");
		storeFlags("alias");
		w.push_back(single(funct, 5, 6, 6));
		storeFpr(5, "alias");
		storeFlags("alias");
	}
	w.push_back(special(0x0D, 0, 0, 0));
	// Beyond this size the loop below would read past the copied result area.
	ASSERT_LE(offset, ResultBytes);

	std::string interpRegisters, recRegisters;
	const std::vector<uint8_t> interp = runProgram(w, eeInterpCpu, interpRegisters);
	const std::vector<uint8_t> rec = runProgram(w, eeRecCpu, recRegisters);
	EXPECT_EQ(recRegisters, interpRegisters);
	for (uint32_t i = 0; i < offset; i += 4)
	{
		if (std::memcmp(&rec[i], &interp[i], 4) != 0)
		{
			uint32_t a, b;
			std::memcpy(&a, &rec[i], 4);
			std::memcpy(&b, &interp[i], 4);
			ADD_FAILURE() << "result " << i / 4 << " (" << names[i / 4] << "): " << std::hex << a << " vs " << b;
			break;
		}
	}
}

// -1.0 < -2.0 is false and -2.0 < -1.0 true; exponent-0 patterns equal either zero.
TEST(RecFpu, CompareOrdersSignedValues)
{
	// s and t index patterns; funct 50 is C.EQ, 52 C.LT and 54 C.LE. The last case orders
	// 0xFFFFFFFF below 0x7FFFFFFF, which IEEE 754 would treat as unordered NaNs.
	const struct { int s, t; uint32_t funct; bool expected; } cases[] = {{5, 6, 52, false}, {6, 5, 52, true},
		{6, 5, 54, true}, {2, 1, 50, true}, {3, 0, 50, true}, {3, 0, 52, false}, {9, 8, 52, true}, {11, 10, 52, true}};
	for (const auto& c : cases)
	{
		std::vector<uint32_t> w = {immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
			immediate(0x0D, a1, a1, ResultBase & 0xFFFF)};
		for (int i = 0; i < Count; i++)
			w.push_back(immediate(0x31, a0, i, i * 4));
		w.push_back(single(c.funct, 0, c.s, c.t));
		w.push_back(cop1(2, t0, 31, 0));
		w.push_back(immediate(0x2B, a1, t0, 0));
		w.push_back(special(0x0D, 0, 0, 0));
		// Both providers are held to a fixed answer, so an error they share shows up here, which a
		// mere comparison of the two would miss.
		for (const EeCpuProvider* provider : {&eeInterpCpu, &eeRecCpu})
		{
			std::string registers;
			const std::vector<uint8_t> r = runProgram(w, *provider, registers);
			uint32_t fcr31;
			std::memcpy(&fcr31, r.data(), 4);
			// Bit 23 of FCR31 is the condition written by the compare.
			EXPECT_EQ((fcr31 & 0x00800000) != 0, c.expected)
				<< c.s << " " << c.funct << " " << c.t << (provider == &eeRecCpu ? " rec" : " interp");
		}
	}
}
}
