// VU formatter: exact lines of both families, VU1's value and name modes, the operand items and
// the dispatch of every group.
#include "debug/VuDisasm.h"

#include "vu/VuRegisters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

namespace
{
// Checks the VU formatter. A VU0 line shows address, word and register values; a VU1 line takes
// its form from the provider vu1Cpu points to, values under vu1InterpCpu and bare names under this
// one, whose isInterpreter the fixture clears. The fixture also zeroes the VF and VI registers of
// both units and restores vu1Cpu. Several tests compare whole lines, and the last sweeps the
// opcode fields to compare bad-op lines with the interpreter's decode tables.
class NameModeProvider : public VuCpuProvider
{
public:
	const char* ShortName() const override { return "testVU1"; }
	const wchar_t* DisplayName() const override { return L"VU1 test recompiler"; }
	void Execute(int32_t) override {}
	void Step() override {}
};

class VuDisasmTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_saved = vu1Cpu;
		m_recompiler.isInterpreter = 0;
		std::memset(VU0.VF, 0, sizeof(VU0.VF));
		std::memset(VU0.VI, 0, sizeof(VU0.VI));
		std::memset(VU1.VF, 0, sizeof(VU1.VF));
		std::memset(VU1.VI, 0, sizeof(VU1.VI));
	}
	// vu1Cpu may point at m_recompiler, which dies with the fixture, so the saved pointer must go
	// back.
	void TearDown() override { vu1Cpu = m_saved; }
	void nameMode() { vu1Cpu = &m_recompiler; }
	void valueMode() { vu1Cpu = &vu1InterpCpu; }

	VuCpuProvider* m_saved = nullptr;
	NameModeProvider m_recompiler;
};

TEST_F(VuDisasmTest, UpperNopAndBadOpInBothFamilies)
{
	EXPECT_STREQ(vu0DisasmUpper(0x000002ff, 0x10), "00000010 000002ff: NOP    ,");
	EXPECT_STREQ(vu0DisasmUpper(0x000002bf, 0x10), "00000010 000002bf: *** Bad OP ***,");
	EXPECT_STREQ(vu0DisasmUpper(0x01e002ff, 0x10), "00000010 01e002ff: NOP    ,"); // no dest letters
	// The provider is looked at on each call, so switching it between calls changes the form at
	// once.
	nameMode();
	EXPECT_STREQ(vu1DisasmUpper(0x000002ff, 0x10), " NOP         ");
	EXPECT_STREQ(vu1DisasmUpper(0x01c20afe, 0x10), " OPMULA.xyz   ACC, VF01, VF02,");
	valueMode();
	EXPECT_STREQ(vu1DisasmUpper(0x000002ff, 0x10), "00000010 000002ff: NOP         ");
	// A VU0 line never changes with the VU1 provider.
	EXPECT_STREQ(vu0DisasmUpper(0x000002ff, 0x10), "00000010 000002ff: NOP    ,");
}

TEST_F(VuDisasmTest, ComponentOperandsInEveryMode)
{
	// EEXP takes one component: bits 21 and 22 of the word hold 1 here, which picks y of VF05.
	VU0.VF[5].F[1] = 2.5f;
	VU1.VF[5].F[1] = 2.5f;
	EXPECT_STREQ(vu0DisasmLower(0x80202ffe, 0x28), "00000028 80202ffe: EEXP   , y=2.500000 (VF05),");
	valueMode();
	EXPECT_STREQ(vu1DisasmLower(0x80202ffe, 0x28), "00000028 80202ffe: EEXP         y=2.500000 (VF05),");
	nameMode();
	EXPECT_STREQ(vu1DisasmLower(0x80202ffe, 0x28), " EEXP         VF05y,");
	// MTIR: VI[it], then the chosen component with its letter.
	EXPECT_STREQ(vu1DisasmLower(0x80422bfc, 0), " MTIR.z       VI02, VF05z,");
}

TEST_F(VuDisasmTest, Vu1ValueModeVectorShowsEveryPattern)
{
	valueMode();
	for (int i = 0; i < 4; ++i)
		VU1.VF[1].F[i] = 1.0f;
	// ADD.xyzw VF01, VF00, VF00
	const std::string line = vu1DisasmUpper(0x01e00068, 0);
	// The target's value is what VF01 holds now, not the sum of the two zeroed sources, since
	// nothing is executed. Components run from w to x.
	EXPECT_NE(line.find(" w=1.000000 (3f800000) z=1.000000 (3f800000) y=1.000000 (3f800000) x=1.000000 (3f800000) (VF01),"),
		std::string::npos) << line;
}

TEST_F(VuDisasmTest, IntegerImmediatesAndFields)
{
	// The immediate is five bits and signed: 0x1f prints as -1. Integer register fields keep their
	// low four bits, so 16 in the IADD word below gives VI00.
	VU0.VI[1].UL[0] = 5;
	VU0.VI[2].UL[0] = 3;
	EXPECT_STREQ(vu0DisasmLower(0x800117f2, 0x30), "00000030 800117f2: IADDI  , 00000005 (VI01), 00000003 (VI02), -1,");
	nameMode();
	EXPECT_STREQ(vu1DisasmLower(0x800117f2, 0x30), " IADDI        VI01, VI02, -1,");
	// A five-bit integer field of 17 names VI01; a vector field of 17 names VF17.
	EXPECT_STREQ(vu1DisasmLower(0x80118c30, 0), " IADD         VI00, VI01, VI01,");
	EXPECT_STREQ(vu1DisasmUpper(0x01f18c68, 0), " ADD.xyzw     VF17, VF17, VF17,");
}

struct Vu1NameCase
{
	uint32_t word;
	const char* line;
};



// Two classes, so that each list of words runs through its own formatter function.
class Vu1LowerLine : public VuDisasmTest, public ::testing::WithParamInterface<Vu1NameCase>
{
};
class Vu1UpperLine : public VuDisasmTest, public ::testing::WithParamInterface<Vu1NameCase>
{
};

TEST_P(Vu1LowerLine, PrintsExactly)
{
	nameMode();
	EXPECT_STREQ(vu1DisasmLower(GetParam().word, 0), GetParam().line) << std::hex << GetParam().word;
}

TEST_P(Vu1UpperLine, PrintsExactly)
{
	nameMode();
	EXPECT_STREQ(vu1DisasmUpper(GetParam().word, 0), GetParam().line) << std::hex << GetParam().word;
}

// Branch and load offsets are 11 bits and signed: 0x7ff is -1, 0x400 is -1024. The IADDIU
// immediate is unsigned, with bits 21 to 24 placed above the low 11: 0xf and 0x7ff give 32767, 1
// and 0 give 2048. A MOVE into VF00 prints as NOP.
INSTANTIATE_TEST_SUITE_P(NameMode, Vu1LowerLine, ::testing::Values(
	// Branch offsets and memory offsets are signed.
	Vu1NameCase{0x500217ff, " IBEQ         -1, VI02, VI02,"},
	Vu1NameCase{0x50021400, " IBEQ         -1024, VI02, VI02,"},
	Vu1NameCase{0x5e0017fe, " IBGEZ        -2, VI00, VI02,"},
	Vu1NameCase{0x40000005, " B            5,"},
	Vu1NameCase{0x42010007, " BAL          7, VI01,"},
	Vu1NameCase{0x4a001000, " JALR         VI00, VI02,"},
	Vu1NameCase{0x0b011005, " ISW.x        VI01, 5, VI02,"},
	Vu1NameCase{0x03e11005, " SQ.xyzw      VF02, VI01, 5,"},
	Vu1NameCase{0x01e117fb, " LQ.xyzw      VF01, VI02, -5,"},
	Vu1NameCase{0x11e117ff, " IADDIU       VI01, VI02, 32767,"},
	Vu1NameCase{0x10211000, " IADDIU       VI01, VI02, 2048,"},
	Vu1NameCase{0x81e0033c, " NOP.xyzw    "},
	Vu1NameCase{0x81e1033c, " MOVE.xyzw    VF01, VF00,"},
	Vu1NameCase{0x22000012, " FCSET        Clip, 000012,"},
	Vu1NameCase{0x24000012, " FCAND        VI01, 00000012,"},
	Vu1NameCase{0x20000000, " FCEQ         VI01, Clip,"},
	Vu1NameCase{0x2e0100ff, " FSOR         VI01, Status, 0ff,"},
	Vu1NameCase{0x34011000, " FMAND        VI01, MAC, VI02,"},
	Vu1NameCase{0x38010000, " FCGET        VI01, Clip,"},
	Vu1NameCase{0x81e1067c, " MFP.xyzw     VF01, *RES*,"},
	Vu1NameCase{0x8001043c, " RNEXT.       R, VF01,"},
	Vu1NameCase{0x80220bbc, " DIV          VF01y, VF02x,"},
	Vu1NameCase{0x800006bd, " XITOP        VI00,"},
	Vu1NameCase{0x800016fc, " XGKICK       VI02,"},
	Vu1NameCase{0x800007fd, " EATAN        VF00x,"},
	Vu1NameCase{0x8000177e, " ESUM         VF02,"},
	Vu1NameCase{0x800007bf, " WAITP       "},
	Vu1NameCase{0x800007fe, " EEXP         VF00x,"},
	Vu1NameCase{0x8000083f, " *** Bad OP ***"},
	Vu1NameCase{0x7e000000, " *** Bad OP ***"}));

// In a broadcast form the low two bits of the word pick the component: 3 gives ADDw, 2 gives
// SUBAz.
INSTANTIATE_TEST_SUITE_P(NameMode, Vu1UpperLine, ::testing::Values(
	Vu1NameCase{0x01e208c3, " ADDw.xyzw    VF03, VF01, VF02,"},
	Vu1NameCase{0x0042087e, " SUBAz.z      ACC, VF01, VF02,"},
	Vu1NameCase{0x01e20861, " MADDq.xyzw   VF01, ACC, VF01, Q,"},
	Vu1NameCase{0x01e2085f, " MINIi.xyzw   VF01, VF01, I,"},
	Vu1NameCase{0x01e20aa8, " ADD.xyzw     VF10, VF01, VF02,"},
	Vu1NameCase{0x01e2093e, " ITOF12.xyzw  VF02, VF01,"},
	Vu1NameCase{0x01c209ff, " CLIP.xyz     VF01, VF02,"},
	Vu1NameCase{0x01e20a3d, " MADDAq.xyzw  ACC, VF01, Q,"},
	Vu1NameCase{0x000003bc, " *** Bad OP ***"},
	Vu1NameCase{0x00000030, " *** Bad OP ***"}));

TEST_F(VuDisasmTest, ValuesOfTheOperandsInTheVu0Family)
{
	VU0.VF[2].F[3] = -1.5f;
	VU0.VI[VuRegQ].F[0] = 0.25f;
	VU0.VI[VuRegI].F[0] = 4.0f;
	VU0.VI[VuRegStatus].UL[0] = 0x123;
	VU0.VI[VuRegP].UL[0] = 0xdeadbeef;
	const std::string addw = vu0DisasmUpper(0x01e208c3, 0);
	EXPECT_NE(addw.find(" w=-1.500000 (VF02),"), std::string::npos) << addw;
	EXPECT_NE(std::string(vu0DisasmUpper(0x01e20861, 0)).find(" 0.250000 (Q),"), std::string::npos);
	EXPECT_NE(std::string(vu0DisasmUpper(0x01e2085f, 0)).find(" 4.000000 (I),"), std::string::npos);
	EXPECT_STREQ(vu0DisasmLower(0x2a000000, 4), "00000004 2a000000: FSSET  , 00000123 (Status),");
	EXPECT_STREQ(vu0DisasmLower(0x81e1067c, 4),
		"00000004 81e1067c: MFP.xyzw, w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF01), deadbeef (*RES*),");
}

TEST_F(VuDisasmTest, LongestLineFitsTheBuffer)
{
	valueMode();
	// With six decimals -FLT_MAX takes 47 characters: a sign, 39 digits, a point and six more
	// digits. Filling each component with it makes the values as wide as they get.
	for (int r = 0; r < 32; ++r)
		for (int i = 0; i < 4; ++i)
			VU1.VF[r].F[i] = -FLT_MAX;
	for (int i = 0; i < 4; ++i)
		VU1.ACC.F[i] = -FLT_MAX;
	// MADD.xyzw VF31, ACC, VF31, VF31
	const char* line = vu1DisasmUpper(0x01ffffe9, 0x3ff8);
	const size_t length = std::strlen(line);
	// Strictly less, which leaves room for the terminator.
	EXPECT_LT(length, sizeof(vu1DisasmLine));
	// The last operand must still be complete, which shows that the end was not cut off.
	EXPECT_STREQ(line + length - 7, "(VF31),");
}
} // namespace

namespace
{
bool isBadOp(const char* line)
{
	// A substring search, because the VU0 form puts address and word before the text and a comma
	// behind it.
	return std::strstr(line, "*** Bad OP ***") != nullptr;
}

// The interpreter runs the upper NOP, WAITQ and WAITP with its do-nothing routine.
bool interpreterNoOp(uint32_t word)
{
	// These are entry 11 of upper group 0x3f and entries 14 and 30 of lower group 0x3f. The
	// formatter prints names for them, so a do-nothing entry in the table must not count as
	// undefined.
	return word == 0x000002ff || word == 0x800003bf || word == 0x800007bf;
}

// Every encoding the VU interpreter runs has a printer, and every one it rejects prints the
// bad-op line: the formatter's dispatch agrees with the interpreter's decode tables.
TEST(VuDisasmDispatch, AgreesWithTheInterpreterDecode)
{
	for (uint32_t op = 0; op < 64; ++op)
	{
		// Opcodes 0x3c to 0x3f select one of 32 entries by bits 6 to 10; lower ones decode by the
		// six bits alone.
		if (op >= 0x3c)
		{
			for (uint32_t entry = 0; entry < 32; ++entry)
			{
				const uint32_t word = (entry << 6) | op;
				const bool undefined = vuUpperFdTable[0][op - 0x3c][entry] == vuUndefinedOp && !interpreterNoOp(word);
				EXPECT_EQ(isBadOp(vu0DisasmUpper(word, 0)), undefined) << std::hex << word;
				EXPECT_EQ(isBadOp(vu1DisasmUpper(word, 0)), undefined) << std::hex << word;
			}
			continue;
		}
		EXPECT_EQ(isBadOp(vu0DisasmUpper(op, 0)), vuUpperOpTable[0][op] == vuUndefinedOp) << op;
	}
	for (uint32_t op = 0; op < 128; ++op)
	{
		// 0x40 in the top seven bits, 0x80000000, leads to a second table by the low six bits, and
		// from 0x3c on to a third by bits 6 to 10.
		if (op != 0x40)
		{
			EXPECT_EQ(isBadOp(vu0DisasmLower(op << 25, 0)), vuLowerOpTable[0][op] == vuUndefinedOp) << op;
			continue;
		}
		for (uint32_t ext = 0; ext < 64; ++ext)
		{
			if (ext < 0x3c)
			{
				const uint32_t word = (op << 25) | ext;
				EXPECT_EQ(isBadOp(vu0DisasmLower(word, 0)), vuLower2Table[0][ext] == vuUndefinedOp) << std::hex << word;
				continue;
			}
			for (uint32_t entry = 0; entry < 32; ++entry)
			{
				const uint32_t word = (op << 25) | (entry << 6) | ext;
				const bool undefined = vuLower2SubTable[0][ext - 0x3c][entry] == vuUndefinedOp && !interpreterNoOp(word);
				EXPECT_EQ(isBadOp(vu0DisasmLower(word, 0)), undefined) << std::hex << word;
				EXPECT_EQ(isBadOp(vu1DisasmLower(word, 0)), undefined) << std::hex << word;
			}
		}
	}
}
} // namespace
