// The EE recompiler's frame: lookup table and page tables after a reset, the dispatcher page
// against objdump's reading of it, cycle scaling and the constant pool.
#include "x86/ee/iR5900.h"
#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/R5900.h"
#include "System/Base/Config.h"
#include "Rig.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include "emitter/x86emitter.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Gives each test a freshly reset machine and recompiler, so that the lookup table, the dispatcher
// page and the constant pool are as a reset leaves them. The tests of cycle costs and register
// tables do without it and set up their own globals.
class RecFrame : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Rig::ResetMachine();
		// Static, so the reservation is made once per process however many tests use the fixture.
		static bool reserved = false;
		if (!reserved)
		{
			eeRecCpu.Reserve();
			reserved = true;
		}
		recEeResetDone = 0;
		eeRecCpu.Reset();
	}
};

// objdump's Intel-syntax instruction texts of the bytes, spaces squeezed.
std::vector<std::string> disassemble(const uint8_t* begin, const uint8_t* end)
{
	// The result is empty when objdump is missing, which callers turn into a skip. The raw bytes
	// are listed from address 0, so a relative jump reads as its distance from begin.
	TempFolder folder;
	const std::string file = folder.File("code.bin");
	writeFileBytes(file, std::vector<uint8_t>(begin, end));
	const std::string listing =
		commandOutput("objdump -D -b binary -m i386 -M intel --no-show-raw-insn " + shellQuote(file) + " 2>/dev/null");
	std::vector<std::string> out;
	std::istringstream in(listing);
	for (std::string line; std::getline(in, line);)
	{
		// Instruction lines have a colon and a tab after the address; the other lines of the
		// listing are dropped.
		const size_t tab = line.find(":\t");
		if (tab == std::string::npos || line.find("file format") != std::string::npos)
			continue;
		std::string text, squeezed;
		text = line.substr(tab + 2);
		for (char c : text)
			if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' '))
				squeezed += c;
		while (!squeezed.empty() && squeezed.back() == ' ')
			squeezed.pop_back();
		out.push_back(squeezed);
	}
	return out;
}

// Matches the way objdump prints an absolute address; the cast keeps 32 bits, the pointer size of
// the i386 code under test.
std::string hex(const void* p)
{
	char buf[16];
	std::snprintf(buf, sizeof(buf), "0x%x", unsigned(uintptr_t(p)));
	return buf;
}

TEST_F(RecFrame, SegmentAliasesShareOneLookupSlotHoldingTheCompileEntry)
{
	// The same RAM is seen at 0x00001000, 0x80001000 and 0xA0001000, so a block compiled through
	// one address must be found through the others.
	uintptr_t* slot = recLutSlot(0x00001000);
	for (uint32_t pc : {0x80001000u, 0xA0001000u})
	{
		EXPECT_EQ(recLutSlot(pc), slot) << std::hex << pc;
		EXPECT_EQ(recBlockKey(pc), 0x1000u) << std::hex << pc;
	}
	// The TLB decides what these show, and kseg1 above RAM is no RAM: the interpreter fetches there.
	for (uint32_t pc : {0x20001000u, 0x30001000u, 0xB0001000u, 0xC0001000u, 0xD0001000u})
		EXPECT_EQ(*recLutSlot(pc), uintptr_t(recBadPcEntry)) << std::hex << pc;
	EXPECT_EQ(*slot, uintptr_t(recCompileEntry));
	EXPECT_EQ(*recLutSlot(0xBFC00000), uintptr_t(recCompileEntry));
	// The key drops the segment bits: 0xBFC00100 & 0x1FFFFFFF is 0x1FC00100.
	EXPECT_EQ(recBlockKey(0xBFC00100), 0x1FC00100u);
	EXPECT_EQ(*recLutSlot(0x9E000000), uintptr_t(recCompileEntry));
	EXPECT_TRUE(recLutMapped(0x81FFFFFC));
	EXPECT_FALSE(recLutMapped(0x10000000)) << "hardware registers have no compiled code";
	EXPECT_EQ(*recLutSlot(0x10000000), uintptr_t(recBadPcEntry)) << "never a jump through host memory";
}

TEST_F(RecFrame, DispatcherPageReadsAsTheRegisterDispatcherAndFrameEntry)
{
	const uint8_t* page = recEeDispatcherPage;
	EXPECT_EQ(recDispatchAfterEventTest, page);
	EXPECT_EQ(recDispatchByPc, page + 5);

	// The 31 bytes are exactly the seven instructions below. A pc that is no multiple of 4 goes to
	// the bad-PC entry. Otherwise pc >> 12 picks the page's slot, 0x80001 for pc 0x80001000, and
	// the full pc is added to the slot's value, so that value must already be offset by the page's
	// address.
	const std::vector<std::string> dispatch = disassemble(recDispatchByPc, recDispatchByPc + 31);
	const std::vector<std::string> expected = {
		"mov eax,ds:" + hex(&cpuRegs.pc),
		"mov ebx,eax",
		"test eax,0x3",
		"jne " + hex(reinterpret_cast<const void*>(recBadPcEntry - recDispatchByPc)),
		"shr eax,0xc",
		"mov ecx,DWORD PTR [eax*4+" + hex(recLutPages.slots) + "]",
		"jmp DWORD PTR [ecx+ebx*1]",
	};
	if (dispatch.empty())
		GTEST_SKIP() << "objdump not available";
	EXPECT_EQ(dispatch, expected);

	// The first LEAVE restores the outer EBP, through which EDI, ESI and EBX are then read back,
	// so it has to come before them; the second drops that outer frame before RET.
	const std::vector<std::string> leave = disassemble(recLeaveGeneratedCode, recLeaveGeneratedCode + 12);
	const std::vector<std::string> expectedLeave = {
		"leave", "mov edi,DWORD PTR [ebp-0xc]", "mov esi,DWORD PTR [ebp-0x8]", "mov ebx,DWORD PTR [ebp-0x4]", "leave", "ret"};
	EXPECT_EQ(leave, expectedLeave);

	// Everything after the last entry is INT3.
	const uint8_t* end = recManualOverflowEntry + 5;
	for (const uint8_t* p = end; p < page + 4096; p++)
		ASSERT_EQ(*p, 0xCC) << "offset " << (p - page);
}

struct CycleCase
{
	// Cost in eighths of a cycle, so 40 stands for 5 cycles.
	uint32_t eighths;
	uint8_t rate;
	uint32_t scaled;  // eighths; their whole cycles are those of the rate's formula
};

TEST(RecCycles, BlockCostsScaleByRate)
{
	// Rate 0 leaves the cost alone, and a cost of 40 stays as it is at all three rates. Above that
	// the factor depends on the cost too: at rate 1, 41 becomes 51 (5/4, rounded down), 100
	// becomes 175 (7/4) and 200 becomes 250 (5/4).
	const CycleCase cases[] = {
		{40, 0, 40}, {40, 1, 40}, {40, 2, 40}, {41, 0, 41}, {41, 1, 51}, {100, 1, 175}, {100, 2, 225}, {200, 1, 250},
		{0, 0, 0},
	};
	const uint32_t saved = recBlockCycles;
	for (const CycleCase& c : cases)
	{
		recBlockCycles = c.eighths;
		g_emuConfig.Speedhacks.EECycleRate = c.rate;
		EXPECT_EQ(recEeBlockEighths(), c.scaled) << c.eighths << " at rate " << int(c.rate);
	}
	g_emuConfig.Speedhacks.EECycleRate = 0;
	recBlockCycles = saved;
}

TEST_F(RecFrame, ConstantPoolSharesEqualConstantsAndIsEmptiedByReset)
{
	const uint32_t* a = recConstPoolAdd(0x12345678, 0x9ABCDEF0);
	EXPECT_EQ(recConstPoolAdd(0x12345678, 0x9ABCDEF0), a);
	EXPECT_EQ(a[0], 0x12345678u);
	EXPECT_EQ(a[1], 0x9ABCDEF0u);
	// Same class modulo 509: each alternation stores a new slot.
	const uint32_t* b = recConstPoolAdd(0x12345678 + 509, 0);
	// The hash entry of this class now leads to b, so the first pair is not found and gets a new
	// slot instead of the one at a.
	const uint32_t* c = recConstPoolAdd(0x12345678, 0x9ABCDEF0);
	EXPECT_NE(b, a);
	EXPECT_NE(c, a);
	EXPECT_EQ(c[1], 0x9ABCDEF0u);

	recEeResetDone = 0;
	eeRecCpu.Reset();
	// A stale hash entry would return c here, which is not the start of the pool.
	const uint32_t* fresh = recConstPoolAdd(0x12345678, 0x9ABCDEF0);
	EXPECT_EQ(fresh, reinterpret_cast<const uint32_t*>(recConstPool)) << "no hash entry points into the old contents";
}

TEST_F(RecFrame, AllOnesConstantsShareEaxUnlessOnlyOne)
{
	uint8_t buffer[256];
	x86EmitPtr = buffer;
	// One bit per GPR: 0 and 5 are known constants but only 0 counts as stored, so GPR 5 is what
	// the call has to write.
	recGprConstKnown = 1 | (1u << 5);
	recGprConstStored = 1;
	recGprConstValue[5][0] = 0xFFFFFFFF;
	recGprConstValue[5][1] = 7;
	recStoreAllConstGprs();
	const std::vector<std::string> one = disassemble(buffer, x86EmitPtr);
	if (one.empty())
		GTEST_SKIP() << "objdump not available";
	ASSERT_EQ(one.size(), 2u);
	EXPECT_EQ(one[0], "mov DWORD PTR ds:" + hex(&cpuRegs.GPR[5].uw[0]) + ",0xffffffff");

	x86EmitPtr = buffer;
	// GPR 5 keeps 0xFFFFFFFF and 7 from above, so with GPR 6 there are three all-ones words. They
	// are stored first, from EAX, and the 7 follows as an immediate. The stored mask goes back to
	// GPR 0 alone so that GPR 5 is written again.
	recGprConstKnown = 1 | (1u << 5) | (1u << 6);
	recGprConstStored = 1;
	recGprConstValue[6][0] = 0xFFFFFFFF;
	recGprConstValue[6][1] = 0xFFFFFFFF;
	recStoreAllConstGprs();
	const std::vector<std::string> several = disassemble(buffer, x86EmitPtr);
	const std::vector<std::string> expected = {"xor eax,eax", "not eax",
		"mov ds:" + hex(&cpuRegs.GPR[5].uw[0]) + ",eax", "mov ds:" + hex(&cpuRegs.GPR[6].uw[0]) + ",eax",
		"mov ds:" + hex(&cpuRegs.GPR[6].uw[1]) + ",eax", "mov DWORD PTR ds:" + hex(&cpuRegs.GPR[5].uw[1]) + ",0x7"};
	EXPECT_EQ(several, expected);
	EXPECT_EQ(recGprConstStored, recGprConstKnown);
}
}

namespace
{
TEST(RecRegisterTables, ExhaustionStopsCompilationNamingTheInstruction)
{
	uint8_t buffer[64];
	x86EmitPtr = buffer;
	recResetRegisterTables();
	// Fills the table with temporaries that cannot be evicted, so the allocation below finds no
	// register.
	for (RecXmmReg& e : recXmmRegs)
		e = RecXmmReg{1, 0, RecXmmTemp, 0, 1, 0, 0};
	cpuRegs.code = 0x00851021;  // addu v0, a0, a1
	recCompilePc = 0x00100004;
	EXPECT_THROW(recAllocTempXMMreg(0, -1), Exception::RuntimeError);
	EXPECT_EQ(x86EmitPtr, buffer) << "nothing encoded with register -1";
	for (RecMmxReg& e : recMmxRegs)
		e = RecMmxReg{1, RecMmxTemp, 0, 1, 0};
	EXPECT_FALSE(recHasFreeMMXreg());
	EXPECT_THROW(recAllocMMXreg(RecMmxTemp, RecModeWrite), Exception::RuntimeError);
	// The tables are global; left full, they would make a later allocation throw.
	recResetRegisterTables();
}
}

namespace
{
TEST(RecRegisterTables, AllocationLoadsAndWriteBacksReadAsTheirSequences)
{
	uint8_t buffer[256];
	x86EmitPtr = buffer;
	recResetRegisterTables();
	// GPR 0 is the only known constant, so the values of GPRs 5 and 7 have to come from memory.
	recGprConstKnown = recGprConstStored = 1;
	const int a = recAllocGprXMMreg(5, RecModeRead);            // loaded from the register file
	const int z = recAllocGprXMMreg(0, RecModeRead);            // GPR 0: zeroed, no memory read
	const int d = recAllocGprXMMreg(6, RecModeWrite);           // written: nothing loaded
	recClearNeededXMMregs();
	recFreeXMMreg(d);                                           // dirty: stored
	recFreeXMMreg(a);                                           // clean: nothing
	const int m = recAllocMMXreg(7, RecModeRead);               // MMX copy of GPR 7
	// Marked as written by hand so that freeing stores it. The MOVQ covers the low 64 bits of the
	// 128-bit GPR.
	recMmxRegs[m].mode |= RecModeWrite;
	recFreeMMXreg(m);
	// Free registers are handed out from the lowest number up, and the register names in the
	// expected text depend on it.
	EXPECT_EQ(a, 0);
	EXPECT_EQ(z, 1);
	EXPECT_EQ(d, 2);
	const std::vector<std::string> text = disassemble(buffer, x86EmitPtr);
	if (text.empty())
		GTEST_SKIP() << "objdump not available";
	const std::vector<std::string> expected = {
		"movaps xmm0,XMMWORD PTR ds:" + hex(&cpuRegs.GPR[5]),
		"pxor xmm1,xmm1",
		"movaps XMMWORD PTR ds:" + hex(&cpuRegs.GPR[6]) + ",xmm2",
		"movq mm0,QWORD PTR ds:" + hex(&cpuRegs.GPR[7]),
		"movq QWORD PTR ds:" + hex(&cpuRegs.GPR[7]) + ",mm0",
	};
	EXPECT_EQ(text, expected);
	recResetRegisterTables();
}
}
