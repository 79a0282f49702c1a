// R3000A formatter: exact lines of the edge cases with register values.
#include "debug/R3000Disasm.h"

#include "iop/IopCpu.h"

#include "ObjdumpListing.h"

#include <gtest/gtest.h>

#include <cctype>

#include <cstring>

namespace
{
// Checks the R3000A formatter against exact lines and against objdump. iopDisasm prints the
// current register values from iopRegs beside their names, so the fixture loads known values
// before each exact line and zeroes the registers afterwards. The returned text lives in a buffer
// that the next call reuses, so a caller must copy it to keep it. The objdump comparison looks at
// mnemonics alone and so needs no register values.
struct IopLineCase
{
	uint32_t word;
	uint32_t pc;
	const char* line;
};

class R3000DisasmLine : public ::testing::TestWithParam<IopLineCase>
{
protected:
	void SetUp() override
	{
		std::memset(&iopRegs, 0, sizeof(iopRegs));
		// Different values in each register make a swapped or misread operand show up in the line.
		iopRegs.gpr[2] = 0x11;
		iopRegs.gpr[3] = 0x22;
		iopRegs.gpr[29] = 0x001ff000;
		iopRegs.gpr[31] = 0x00001234;
		iopRegs.hi = 0xaaaa;
		iopRegs.lo = 0xbbbb;
		iopRegs.cop0[12] = 0x40000401;
		iopRegs.cop0[25] = 0x99;
	}
	void TearDown() override { std::memset(&iopRegs, 0, sizeof(iopRegs)); }
};

TEST_P(R3000DisasmLine, PrintsExactly)
{
	EXPECT_STREQ(iopDisasm(GetParam().word, GetParam().pc), GetParam().line);
}

// Branch targets count from the next instruction: ffff at 0x100 gives 0x104 - 4 = 0x100, and 2 at
// 0x200 gives 0x204 + 8 = 0x20c. A jump keeps the top four address bits: 0x400 words at 0xbfc00010
// give 0xb0001000.
INSTANTIATE_TEST_SUITE_P(EdgeCases, R3000DisasmLine, ::testing::Values(
	IopLineCase{0x00000000, 0x0, "00000000 00000000: NOP    ,"},
	IopLineCase{0x2462ffff, 0x10, "00000010 2462ffff: ADDIU  , 00000011 (v0), 00000022 (v1), ffff (65535),"},
	IopLineCase{0x1043ffff, 0x100, "00000100 1043ffff: BEQ    , 00000011 (v0), 00000022 (v1), 00000100,"},
	IopLineCase{0x04510002, 0x200, "00000200 04510002: BGEZAL , 00000011 (v0), 0000020c,"},
	IopLineCase{0x0c000400, 0xbfc00010, "bfc00010 0c000400: JAL    , b0001000, 00001234 (ra),"},
	IopLineCase{0x00031140, 0x0, "00000000 00031140: SLL    , 00000011 (v0), 00000022 (v1), 05 (5),"},
	IopLineCase{0x00621806, 0x0, "00000000 00621806: SRLV   , 00000022 (v1), 00000011 (v0), 00000022 (v1),"},
	IopLineCase{0x00001010, 0x0, "00000000 00001010: MFHI   , 00000011 (v0), 0000aaaa (hi),"},
	IopLineCase{0x00400013, 0x0, "00000000 00400013: MTLO   , 0000bbbb (lo), 00000011 (v0),"},
	IopLineCase{0x0060f809, 0x0, "00000000 0060f809: JALR   , 00000022 (v1), 00001234 (ra),"},
	IopLineCase{0x42000010, 0x0, "00000000 42000010: RFE    ,"},
	IopLineCase{0x40200000, 0x0, "00000000 40200000: *** Bad OP ***,"},
	IopLineCase{0x40026000, 0x0, "00000000 40026000: MFC0   , 00000011 (v0), 40000401 (Status),"},
	IopLineCase{0x4082c800, 0x0, "00000000 4082c800: MTC0   , 00000099 (*RES* ), 00000011 (v0),"},
	IopLineCase{0x48020000, 0x0, "00000000 48020000: MFC2   , 00000011 (v0),"},
	IopLineCase{0x4a000002, 0x0, "00000000 4a000002: *** Bad OP ***,"},
	IopLineCase{0x4a000001, 0x0, "00000000 4a000001: RTPS   ,"},
	IopLineCase{0x0000000c, 0x0, "00000000 0000000c: SYSCALL,"},
	IopLineCase{0x0000003f, 0x0, "00000000 0000003f: *** Bad OP ***,"},
	IopLineCase{0xfc000000, 0x0, "00000000 fc000000: *** Bad OP ***,"},
	// Memory offsets are signed.
	IopLineCase{0x8fa2fffc, 0x0, "00000000 8fa2fffc: LW     , 00000011 (v0), -0004 (001ff000 (sp)),"},
	IopLineCase{0xafa20010, 0x0, "00000000 afa20010: SW     , 00000011 (v0), 0010 (001ff000 (sp)),"}));

TEST(R3000Disasm, NextCallOverwritesTheLine)
{
	const char* first = iopDisasm(0x00000000, 0);
	iopDisasm(0x42000010, 4);
	EXPECT_STREQ(first, "00000004 42000010: RFE    ,");
	EXPECT_STREQ(iopDisasmGprNames[0], "r0");
}
// The mnemonic field of every line, lower-cased, against objdump's name of the same word.
TEST(R3000Disasm, MnemonicsMatchObjdump)
{
	int compared = 0;
	for (const ObjdumpLine& line : objdumpListing("mips:3000", QUARN_R3000_CORPUS))
	{
		std::string text = iopDisasm(line.word, line.address);
		// The first colon and space end the address and word. The name then stops at its padding
		// or, when it fills the field as SYSCALL does, at the comma.
		text = text.substr(text.find(": ") + 2);
		text = text.substr(0, text.find_first_of(" ,"));
		for (char& c : text)
			c = char(std::tolower(static_cast<unsigned char>(c)));
		EXPECT_EQ(text, line.mnemonic) << line.text;
		++compared;
	}
	// An empty listing would pass the loop without a single comparison.
	EXPECT_GT(compared, 60);
}
} // namespace
