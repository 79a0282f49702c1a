// R5900 formatter: exact texts of the edge cases, and the mnemonic of every instruction form
// against binutils' objdump.
#include "debug/R5900Disasm.h"

#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"

#include "ObjdumpListing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace
{
// Checks the R5900 formatter three ways: exact texts for chosen words, a routine for the decoded
// records across a sweep of words, and mnemonics against objdump. This helper gives eeDisasmWord a
// fresh string for each call, so results stay independent of each other. Targets are named through
// the global eeDisasmSymbols, which the symbol test fills and empties again; the exact texts
// expect bare addresses.
std::string disasm(uint32_t word, uint32_t pc = 0)
{
	std::string out;
	eeDisasmWord(out, word, pc);
	return out;
}

struct TextCase
{
	uint32_t word;
	uint32_t pc;
	const char* text;
};

class R5900DisasmText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(R5900DisasmText, PrintsExactly)
{
	EXPECT_EQ(disasm(GetParam().word, GetParam().pc), GetParam().text) << std::hex << GetParam().word;
}

// Relative targets start at pc + 4 and wrap at 32 bits: fffe at 0 gives 4 - 8 = 0xFFFFFFFC. A jump
// takes its top four bits from the pc, so the same word gives 0x9FFFFFFC at 0x90000000 and
// 0x1FFFFFFC at 0x10000000.
INSTANTIATE_TEST_SUITE_P(EdgeCases, R5900DisasmText, ::testing::Values(
	TextCase{0x00000000, 0, "nop"},
	TextCase{0x00030140, 0, "sll\tzero, v1, 0x05"},
	TextCase{0x0060f809, 0, "jalr\tv1"},
	TextCase{0x00601009, 0, "jalr\tv0, v1"},
	TextCase{0x1043ffff, 0x100, "beq\tv0, v1, 0x00000100"},
	TextCase{0x0440fffe, 0, "bltz\tv0, 0xFFFFFFFC"},
	TextCase{0x0bffffff, 0x90000000, "j\t0x9FFFFFFC"},
	TextCase{0x0bffffff, 0x10000000, "j\t0x1FFFFFFC"},
	TextCase{0x4b431040, 0, "vaddx.xz vf01, vf02, vf03x"},
	TextCase{0x4a00047f, 0, "COP2 ??"},
	TextCase{0x4c000000, 0, "?????"},
	TextCase{0x70000002, 0, "MMI ??"},
	TextCase{0x40200000, 0, "COP0 ??"},
	TextCase{0x44200000, 0, "FPU ??"},
	TextCase{0x46000001 | (20u << 21), 0, "FPU ??"},
	TextCase{0x48600000, 0, "COP2 ??"},
	TextCase{0x0000000f, 0, "SYNC"},
	TextCase{0x0000000d, 0, "break   ---"},
	TextCase{0x0000000c, 0, "syscall ---"},
	TextCase{0x70641000, 0, "madd\tv0, v1 a0"},
	TextCase{0x04690012, 0, "tgeiu\tv1,0x0012"},
	TextCase{0x70031174, 0, "psllh   \tv0, v1, 0x05"},
	TextCase{0x70001030, 0, "pmfhl.lw \tv0"},
	TextCase{0x70401031, 0, "pmthl.lw \tv0"},
	TextCase{0x46020044, 0, "sqrt.s\tf01, f02"},
	TextCase{0x46801060, 0, "cvt.s.w\tf01, f02"},
	TextCase{0x48221800, 0, "qmfc2\tv0, vf03"},
	TextCase{0x4842d000, 0, "cfc2\tv0, TPC"},
	TextCase{0x4a0002ff, 0, "vnop"},
	TextCase{0x4a820bbc, 0, "vdiv Q, vf01x, vf02y"},
	TextCase{0x4be1137c, 0, "vlqi vf01xyzw, (vi02++)"},
	TextCase{0x4be113fd, 0, "vmfir vf01xyzw, vi02"},
	// Corrected texts: operand order as the assembler writes it, signed offsets and immediates,
	// the instruction each word really holds.
	TextCase{0x70641029, 0, "pmadduw\tv0, v1, a0"},
	TextCase{0x70831089, 0, "psllvw\tv0, v1, a0"},
	TextCase{0x708310c9, 0, "psrlvw\tv0, v1, a0"},
	TextCase{0x708310e9, 0, "psravw\tv0, v1, a0"},
	TextCase{0x70641109, 0, "pmsubw\tv0, v1, a0"},
	TextCase{0x70031068, 0, "pabsw\tv0, v1"},
	TextCase{0x8fa4fffc, 0, "lw\ta0, -0x0004(sp)"},
	TextCase{0x8fa40010, 0, "lw\ta0, 0x0010(sp)"},
	TextCase{0x4bc009fe, 0, "vmulai.xyz ACC vf01, I"},
	TextCase{0x4bc00a3f, 0, "vmaddai.xyz ACC vf01, I"},
	TextCase{0x4a00d839, 0, "vcallmsr"},
	TextCase{0x4be1133c, 0, "vmove.xyzw vf01, vf02"},
	TextCase{0x4be1133d, 0, "vmr32.xyzw vf01, vf02"},
	TextCase{0x4a0117f2, 0, "viaddi vi01, vi02, -1"},
	TextCase{0x4be1043c, 0, "vrnext vf01xyzw, R"},
	TextCase{0x4a20143e, 0, "vrinit R, vf02y"}));

TEST(R5900Disasm, SymbolsNameKnownTargets)
{
	static const EeDisasmSymbol symbols[2] = {{0x00100000, "main"}, {0x00100010, "loop"}};
	eeDisasmSymbols = {symbols, 2};
	EXPECT_EQ(disasm(0x0c040000, 0x00200000), "jal\tmain 0x00100000");
	// The target 0x00100018 - 8 is 0x00100010, the exact address of loop. The next one,
	// 0x00100004, lies between two symbols and gets no name.
	EXPECT_EQ(disasm(0x1000fffe, 0x00100014), "beq\tzero, zero, loop 0x00100010");
	EXPECT_EQ(disasm(0x0c040001, 0x00200000), "jal\t0x00100004");
	// The table is global, so it is emptied before later tests; the same word then prints its
	// address alone.
	eeDisasmSymbols = {nullptr, 0};
	EXPECT_EQ(disasm(0x0c040000, 0x00200000), "jal\t0x00100000");
}

TEST(R5900Disasm, EveryLeafRecordHasARoutine)
{
	for (uint32_t primary = 0; primary < 64; ++primary)
		for (uint32_t low = 0; low < 0x10000; low += 0x3f)
		{
			// The step of 63 lowers the bottom six bits by one each time (0, 63, 62), so every
			// function value comes up while bits 6 to 21 vary. Bits 22 to 25 stay zero: this is a
			// sample of the encodings.
			const uint32_t word = (primary << 26) | (low << 6) | (low & 0x3f);
			ASSERT_NE(eeDisasmRoutineOf(*eeDecodeOpcode(word)), nullptr) << std::hex << word;
		}
}

// Where the two tools name one instruction differently: our text, then objdump's.
const std::map<std::string, std::string> spellings = {
	{"SYNC", "sync"},
	{"cvt.w.s", "trunc.w.s"}, // the R5900 conversion truncates
	{"vclip", "vclipw.xyz"},
	{"vlqi", "vlqi.xyzw"}, {"vsqi", "vsqi.xyzw"}, {"vlqd", "vlqd.xyzw"}, {"vsqd", "vsqd.xyzw"},
	{"vmfir", "vmfir.xyzw"}, {"vilwr", "vilwr.x"}, {"viswr", "viswr.x"},
	{"vrnext", "vrnext.xyzw"}, {"vrget", "vrget.xyzw"},
};

std::string firstWord(const std::string& text)
{
	// Some texts put a tab after the name and others a space; a bare name such as nop has neither,
	// and npos then keeps it whole.
	return text.substr(0, text.find_first_of(" \t"));
}

TEST(R5900Disasm, MnemonicsMatchObjdump)
{
	int compared = 0;
	for (const ObjdumpLine& line : objdumpListing("mips:5900", QUARN_R5900_CORPUS))
	{
		std::string ours = firstWord(disasm(line.word, line.address));
		// Only exact whole names are replaced. An entry such as viswr.x fixes the suffix, so the
		// corpus must use that field in those instructions.
		const auto alias = spellings.find(ours);
		if (alias != spellings.end())
			ours = alias->second;
		EXPECT_EQ(ours, line.mnemonic) << line.text;
		++compared;
	}
	EXPECT_GT(compared, 300);
}
} // namespace
