// The register-use analysis of IOP blocks (live, last-use and used flags, read and write lists)
// and the block dump, whose text for a fixed block is a golden file.
#include "x86/iop/iR3000AAnalysis.h"

#include "TestSupport/MipsEncoding.h"

#include "Utilities/Path.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t Start = 0x1000;
std::vector<uint32_t> words;

uint32_t fetch(uint32_t address)
{
	return words[(address - Start) / 4];
}

void analyze(const std::vector<uint32_t>& block)
{
	words = block;
	recIopAnalyzeBlock(Start, Start + uint32_t(block.size()) * 4, fetch);
}

// Every register byte of the record but the listed ones is the exit state's 0x05.
void expectOthersUntouched(const RecInstInfo& record, std::initializer_list<int> touched)
{
	for (int r = 0; r < 34; r++)
	{
		if (std::find(touched.begin(), touched.end(), r) == touched.end())
		{
			EXPECT_EQ(record.regs[r], 0x05) << "register " << r;
		}
	}
}

TEST(IopRecAnalysis, LastInstructionMarksItsOperandsLiveUsedAndLastUsed)
{
	analyze({immediate(9, 3, 2, 1)});  // addiu r2, r3, 1
	const RecInstInfo& own = recIopInstInfoBuffer[1];
	const RecInstInfo& before = recIopInstInfoBuffer[0];
	EXPECT_EQ(own.regs[2], 0x4D);
	EXPECT_EQ(own.regs[3], 0x4D);
	EXPECT_EQ(own.writeKind[0], 5);
	EXPECT_EQ(own.writeReg[0], 2);
	EXPECT_EQ(own.writeKind[1], 0);
	EXPECT_EQ(own.readKind[0], 5);
	EXPECT_EQ(own.readReg[0], 3);
	EXPECT_EQ(own.readKind[1], 0);
	EXPECT_EQ(before.regs[2], 0x44) << "overwritten: not live before";
	EXPECT_EQ(before.regs[3], 0x45);
	expectOthersUntouched(own, {2, 3});
	expectOthersUntouched(before, {2, 3});
	EXPECT_EQ(recIopBlockEndPc, Start + 4);
}

TEST(IopRecAnalysis, AdduSkipsRegisterZeroWhereOrMarksIt)
{
	analyze({special(0x21, 0, 3, 2)});  // addu r2, r0, r3
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[0], 0x05);
	analyze({special(0x25, 0, 3, 2)});  // or r2, r0, r3
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[0], 0x45);
}

TEST(IopRecAnalysis, SyscallMakesTheStateBeforeItTheBlockExitState)
{
	analyze({immediate(9, 4, 7, 7), special(0x0C, 0, 0, 0), immediate(9, 6, 5, 1)});
	// Before the SYSCALL nothing of what follows counts: only the first instruction's marks.
	const RecInstInfo& first = recIopInstInfoBuffer[1];
	EXPECT_EQ(first.regs[5], 0x05) << "r5 is written only after the SYSCALL";
	EXPECT_EQ(first.regs[6], 0x05);
	EXPECT_EQ(first.regs[7], 0x4D);
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[4], 0x45);
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[7], 0x44);
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[5], 0x05);
}

TEST(IopRecAnalysis, LinkingBranchesLeaveRegister31Unmarked)
{
	analyze({regimm(17, 4, 3)});  // bgezal a0, +3
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[31], 0x05);
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[4], 0x45);
	analyze({jump(3, 0x2000)});  // jal: writes r31
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[31], 0x44);
}

TEST(IopRecAnalysis, MultiplyWritesHiAndLoThatMfloReads)
{
	analyze({special(0x18, 4, 5, 0), special(0x12, 0, 0, 6)});  // mult a0, a1; mflo a2
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[32], 0x44);
	EXPECT_EQ(recIopInstInfoBuffer[0].regs[33], 0x44);
	EXPECT_EQ(recIopInstInfoBuffer[1].regs[33], 0x45) << "LO read by the MFLO after it";
	EXPECT_EQ(recIopInstInfoBuffer[1].regs[32], 0x4D) << "HI: last touched by the MULT";
	EXPECT_EQ(recIopInstInfoBuffer[2].regs[33], 0x4D);
}

std::string readFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sixteen used registers (HI and LO among them): two groups of eight columns in the dump.
TEST(IopRecBlockDump, FixedBlockGivesTheGoldenText)
{
	analyze({
		immediate(9, 4, 2, 1),     // addiu v0, a0, 1
		special(0x21, 2, 5, 3),    // addu v1, v0, a1
		special(0x25, 6, 7, 8),    // or t0, a2, a3
		special(0x00, 0, 8, 9, 2), // sll t1, t0, 2
		special(0x18, 3, 9, 0),    // mult v1, t1
		special(0x12, 0, 0, 10),   // mflo t2
		immediate(43, 29, 10, 0),  // sw t2, 0(sp)
		special(0x21, 16, 17, 11), // addu t3, s0, s1
		special(0x08, 31, 0, 0),   // jr ra
	});
	const wxString dir = wxFileName::CreateTempFileName(L"quarn-psxdump");
	wxRemoveFile(dir);
	recIopDumpBlock(Start, wxDirName(dir));
	const std::string path = (dir + L"/psxdump00001000.txt").ToStdString();
	const std::string text = readFile(path);
	const std::string golden = readFile(QUARN_IOP_DUMP_GOLDEN);
	ASSERT_FALSE(golden.empty()) << QUARN_IOP_DUMP_GOLDEN;
	EXPECT_EQ(text, golden);
	std::remove(path.c_str());
	wxRmdir(dir);
}
}
