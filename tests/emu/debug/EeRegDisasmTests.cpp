// EE instruction line with register values: exact lines for the edge cases and each operand form.
#include "debug/EeRegDisasm.h"

#include "debug/R5900Disasm.h"
#include "ee/R5900.h"
#include "vu/VuRegisters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Gives every test the same register contents and puts the CPU and FPU registers back afterwards,
// since the disassembler reads the live globals.
class EeRegDisasmTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_savedRegs = cpuRegs;
		m_savedFpu = cop1Regs;
		std::memset(&cpuRegs, 0, sizeof(cpuRegs));
		std::memset(&cop1Regs, 0, sizeof(cop1Regs));
		std::memset(VU0.VF, 0, sizeof(VU0.VF));
		std::memset(VU0.VI, 0, sizeof(VU0.VI));
		for (int i = 0; i < 4; ++i)
		{
			// Each word holds its register's tag plus its index, so the output shows which
			// register and which words were printed: 00000021_00000020 is the low 64 bits of v0.
			cpuRegs.GPR[2].uw[i] = 0x20 + i;
			cpuRegs.GPR[3].uw[i] = 0x30 + i;
			cpuRegs.GPR[4].uw[i] = 0x40 + i;
		}
		// Branch targets are computed from this pc: an offset of -1 gives 00100000 + 4 - 4 =
		// 00100000.
		cpuRegs.pc = 0x00100000;
	}
	void TearDown() override
	{
		cpuRegs = m_savedRegs;
		cop1Regs = m_savedFpu;
		// Tests may install their own symbol table; dropping it keeps names out of the next test's
		// lines.
		eeDisasmSymbols = {nullptr, 0};
	}
	std::string line(uint32_t word)
	{
		// Leftover text that must vanish, which shows that the call replaces the string and does
		// not append to it.
		std::string out = "stale";
		eeDisasmWithRegsWord(out, word);
		return out;
	}

	R5900RegisterFile m_savedRegs;
	Cop1RegisterFile m_savedFpu;
};

TEST_F(EeRegDisasmTest, EdgeCases)
{
	EXPECT_EQ(line(0x00000000), "(00000000) NOP    \t");
	// The shift field holds 4; the 32 implied by the instruction is added, giving 36, printed as
	// hex 24.
	EXPECT_EQ(line(0x0003113c), "(0003113c) DSLL32 \t00000021_00000020 (v0),00000031_00000030 (v1),24 (36),");
	EXPECT_EQ(line(0x1043ffff), "(1043ffff) BEQ    \t00000021_00000020 (v0),00000031_00000030 (v1),00100000,");
	// The immediate is shown unsigned, 8000 as 32768, unlike the load offset fffc in OperandForms,
	// which prints as -0004.
	EXPECT_EQ(line(0x20628000), "(20628000) ADDI   \t00000021_00000020 (v0),00000030 (v1),8000 (32768),");
	EXPECT_EQ(line(0x00600008), "(00600008) JR     \t00000030 (v1),");
}

TEST_F(EeRegDisasmTest, SymbolsFollowJumpOperands)
{
	static const EeDisasmSymbol symbols[2] = {{0x00000030, "handler"}, {0x00100040, "main"}};
	eeDisasmSymbols = {symbols, 2};
	// The symbol is looked up by the register's value, 0x30, because the jump target comes from
	// v1.
	EXPECT_EQ(line(0x00600008), "(00600008) JR     \t00000030 (v1),handler");
	cpuRegs.GPR[31].uw[0] = 0x1234;
	// The target is the 26-bit field times 4: 0x040010 * 4 = 0x00100040. The ra operand shows what
	// the register holds now, not the return address the jump would store.
	EXPECT_EQ(line(0x0c040010), "(0c040010) JAL    \t00100040,00001234 (ra),main");
	// 00100044 lies 4 bytes past "main" and gets no name: a symbol has to match the address
	// exactly.
	EXPECT_EQ(line(0x08040011), "(08040011) J      \t00100044,");
}

TEST_F(EeRegDisasmTest, OperandForms)
{
	cop1Regs.fpr[1].f = 1.5f;
	cop1Regs.fpr[2].f = -2.0f;
	cop1Regs.ACC.f = 0.5f;
	cop1Regs.fcr[31] = 0x01000001;
	cpuRegs.CP0[12] = 0x70030c13;
	cpuRegs.sa = 0x48;
	cpuRegs.HI.ud[0] = 0x1111111122222222ull;
	VU0.VF[2].F[0] = 1.0f;
	VU0.VF[2].F[1] = 2.0f;
	VU0.VF[2].F[2] = 3.0f;
	VU0.VF[2].F[3] = 4.0f;
	VU0.VI[5].UL[0] = 0xabcd;

	EXPECT_EQ(line(0x7c620010), "(7c620010) SQ     \t00000023_00000022_00000021_00000020 (v0),0010 (00000030 (v1)),");
	EXPECT_EQ(line(0x8c62fffc), "(8c62fffc) LW     \t00000021_00000020 (v0),-0004 (00000030 (v1)),");
	EXPECT_EQ(line(0xbc870010), "(bc870010) CACHE  , 7,0010 (00000040 (a0)),");
	// The destination prints its value from before the instruction, so FPR1 appears twice as 1.5
	// and the sum is not shown.
	EXPECT_EQ(line(0x46020840), "(46020840) ADDs   \t1.500000 (FPR1),1.500000 (FPR1),-2.000000 (FPR2),");
	EXPECT_EQ(line(0x4602085c), "(4602085c) MADDs  \t1.500000 (FPR1),0.500000 (ACC),1.500000 (FPR1),-2.000000 (FPR2),");
	EXPECT_EQ(line(0x4442f800), "(4442f800) CFC1   \t00000021_00000020 (v0),01000001 (FStatus),");
	EXPECT_EQ(line(0x40026000), "(40026000) MFC0   \t00000020 (v0),70030c13 (Status),");
	EXPECT_EQ(line(0x00001028), "(00001028) MFSA   \t00000021_00000020 (v0),00000048,");
	EXPECT_EQ(line(0x00001010), "(00001010) MFHI   \t00000021_00000020 (v0),11111111_22222222 (hi),");
	// The code field starts at bit 6: 0x0001000c >> 6 = 0x400.
	EXPECT_EQ(line(0x0001000c), "(0001000c) SYSCALL\t00000400,");
	EXPECT_EQ(line(0x48422800), "(48422800) CFC2   \t00000020 (v0),0000abcd (VI05),");
	// Bits 24-23 of the word are 01 and select y, so only that component of VF02 is printed.
	EXPECT_EQ(line(0x4a8203bd), "(4a8203bd) VSQRT  \tQ y=2.000000 (VF02),");
	EXPECT_EQ(line(0x4be21088), "(4be21088) VMADDx \tw=4.000000 z=3.000000 y=2.000000 x=1.000000 (VF02),"
		"w=0.000000 z=0.000000 y=0.000000 x=0.000000 (ACC),w=4.000000 z=3.000000 y=2.000000 x=1.000000 (VF02),x=1.000000 (VF02),");
	// Here rt (a0) is printed ahead of rs (v0), both with all 128 bits. PEXTUH below prints rs
	// first and only the upper 64 bits of each source.
	EXPECT_EQ(line(0x70441ba9), "(70441ba9) PCPYUD \t00000033_00000032_00000031_00000030 (v1),"
		"00000043_00000042_00000041_00000040 (a0),00000023_00000022_00000021_00000020 (v0),");
	EXPECT_EQ(line(0x70441da8), "(70441da8) PEXTUH \t00000033_00000032_00000031_00000030 (v1),00000023_00000022 (v0),00000043_00000042 (a0),");
}

TEST_F(EeRegDisasmTest, MnemonicsAndPlaceholders)
{
	EXPECT_EQ(line(0x0064102f), "(0064102f) DSUBU  \t00000021_00000020 (v0),00000031_00000030 (v1),00000041_00000040 (a0),");
	// Some known instructions print only their name and the tab, with no operands; they differ
	// from the words that give the Bad OP text.
	EXPECT_EQ(line(0x70031788), "(70031788) PEXT5  \t");
	EXPECT_EQ(line(0x700317c8), "(700317c8) PPAC5  \t");
	EXPECT_EQ(line(0x70641000), "(70641000) *** Bad OP ***\t"); // MADD has no entry here
	EXPECT_EQ(line(0x4c000000), "(4c000000) *** Bad OP ***\t");
	EXPECT_EQ(line(0x4a0002ff), "(4a0002ff) *** Bad OP ***\t");  // VNOP is not in the lower table
	EXPECT_EQ(line(0x4a000038), "(4a000038) VCALLMS\t");
	EXPECT_EQ(line(0x42000018), "(42000018) ERET   \t");
}

TEST_F(EeRegDisasmTest, GroupEntriesTakeTheirOwnField)
{
	std::string out;
	// Each entry point gets the full instruction word, and out is reused without clearing, so
	// every call has to overwrite it.
	eeDisasmWithRegs(out, 0x0064102f);
	// 18 characters cover the word in brackets, a space and the mnemonic padded to 7.
	EXPECT_EQ(out.substr(0, 18), "(0064102f) DSUBU  ");
	eeDisasmWithRegsRegimm(out, 0x0440ffff);
	EXPECT_EQ(out, "(0440ffff) BLTZ   \t00000021_00000020 (v0),00100000,");
	eeDisasmWithRegsCop1(out, 0x46801060);
	EXPECT_EQ(out, "(46801060) CVTSw  \t0.000000 (FPR1),0.000000 (FPR2),");
	eeDisasmWithRegsMmi(out, 0x70000018);
	EXPECT_EQ(out, "(70000018) MULT1  \t");
	eeDisasmWithRegsCop0(out, 0x41000000);
	// A zero offset gives the address after the branch, pc + 4.
	EXPECT_EQ(out, "(41000000) BC0F   \t00100004,");
	eeDisasmWithRegsCop2(out, 0x48221800);
	EXPECT_EQ(out, "(48221800) QMFC2  \t");
}
} // namespace
