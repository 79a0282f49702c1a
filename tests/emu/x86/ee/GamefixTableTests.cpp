// The game fixes that act in EE programs, set in the options record as the game fixes page sets
// them: one guest program per fix, run on the EE interpreter and the EE recompiler, each engine
// giving the fixed result where the fix applies and the plain one elsewhere. And "Enable EE
// Cache" with both engines: the data a program sees is the interpreter's without the cache.
#include "x86/ee/iR5900.h"
#include "x86/microVU/MicroVu.h"
#include "ee/R5900.h"
#include "ee/R5900Cache.h"
#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "vu/VuRegisters.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t CodeBase = 0x00100000;
constexpr uint32_t DataBase = 0x80190000;
constexpr uint32_t ResultBase = 0x80191000;

constexpr uint32_t Break = 0x0000000D;
constexpr uint32_t Nop = 0;

// COP2 words: CTC2 rt to control register rd; a macro operation.
constexpr uint32_t ctc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (6u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t macro(uint32_t funct, uint32_t dest, uint32_t fd, uint32_t fs, uint32_t ft)
{
	return (0x12u << 26) | (1u << 25) | (dest << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }

struct Program
{
	std::vector<uint32_t> code;   // at CodeBase; A0 = DataBase, A1 = ResultBase on entry
	std::vector<uint32_t> data;   // at DataBase
};

// Runs the program to its BREAK; returns the first result word.
uint32_t runProgram(const Program& p, bool rec, uint32_t* high = nullptr)
{
	std::string error;
	Rig::ResetMachine();
	uint8_t* ram = eeMemory->mainRam;
	std::memset(ram + (DataBase & 0x1FFFFFF), 0, 0x2000);
	std::memcpy(ram + (DataBase & 0x1FFFFFF), p.data.data(), p.data.size() * 4);
	std::vector<uint32_t> words = {immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
		immediate(0x0D, a1, a1, ResultBase & 0xFFFF)};
	words.insert(words.end(), p.code.begin(), p.code.end());
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, CodeBase, error)) << error;
	VuCpuProvider* const savedVu0 = vu0Cpu;
	if (rec)
	{
		// The EE recompiler's COP2 macro code comes from microVU0.
		if (!mvu0Cpu.IsReserved())
			mvu0Cpu.Reserve();
		mvu0Cpu.Reset();
		vu0Cpu = &mvu0Cpu;
	}
	EXPECT_EQ(Rig::Run(rec ? eeRecCpu : eeInterpCpu, false, 0, 1000000).stop, Rig::Stop::Break);
	vu0Cpu = savedVu0;
	uint32_t result[2];
	std::memcpy(result, ram + (ResultBase & 0x1FFFFFF), sizeof(result));
	if (high)
		*high = result[1];
	return result[0];
}

// A fix whose program has an effect: the first result word with the fix and without it, on the
// engines it applies to (the other engine gives the plain result either way). FpuMul has none:
// 0.25 x 3.14159274 gives its 0x3F490FDA on both engines without it.
struct FixCase
{
	const char* name;
	GamefixId fix;
	bool interp;
	bool rec;
	std::function<Program()> program;
	uint32_t mask;   // of the result word compared
	uint32_t fixed;
	uint32_t plain;
};

class GamefixTable : public ::testing::TestWithParam<FixCase>
{
protected:
	void TearDown() override { g_emuConfig.Gamefixes = GamefixSettings(); }
};

TEST_P(GamefixTable, TheFixActsOnTheEnginesItAppliesTo)
{
	const FixCase& c = GetParam();
	const Program program = c.program();
	for (bool on : {false, true})
	{
		g_emuConfig.Gamefixes.Set(c.fix, on);
		for (bool rec : {false, true})
		{
			const bool applies = on && (rec ? c.rec : c.interp);
			EXPECT_EQ(runProgram(program, rec) & c.mask, applies ? c.fixed : c.plain)
				<< c.name << (rec ? " recompiler" : " interpreter") << (on ? " with the fix" : " without it");
		}
	}
}

Program vaddiPair()
{
	// LQC2 vf1 = {fs.x}; CTC2 I; VADDi.x vf3, vf1, I; SQC2 vf3.
	return {{immediate(0x36, a0, 1, 0), immediate(0x23, a0, t0, 16), ctc2(t0, 21), macro(0x22, 8, 3, 1, 0),
				immediate(0x3E, a1, 3, 0), Break},
		{0x4B1ED4A8, 0, 0, 0, 0x43A02666}};
}

Program floatOp(uint32_t funct, uint32_t s, uint32_t t)
{
	return {{immediate(0x31, a0, 1, 0), immediate(0x31, a0, 2, 4), single(funct, 3, 1, 2), immediate(0x39, a1, 3, 0), Break},
		{s, t}};
}

Program compareNanWithMinusMax()
{
	// C.EQ.S of an x86 NaN pattern with -MAX; FCR31 stored.
	return {{immediate(0x31, a0, 1, 0), immediate(0x31, a0, 2, 4), single(0x32, 0, 1, 2), cop1(2, t0, 31, 0),
				immediate(0x2B, a1, t0, 0), Break},
		{0x7FC00000, 0xFF7FFFFF}};
}

Program mpegIsEnd()
{
	// JAL to sceMpegIsEnd's three words (LW T0, 0x40(A0); JR RA; LW V0, 0(T0)), its result stored.
	std::vector<uint32_t> code = {jump(3, CodeBase + 0x100), Nop, immediate(0x2B, a1, v0, 0), Break};
	code.resize(0x100 / 4 - 3, Nop);
	code.insert(code.end(), {immediate(0x23, a0, t0, 0x40), special(0x08, ra, 0, 0), immediate(0x23, t0, v0, 0)});
	std::vector<uint32_t> data(0x60 / 4);
	data[0x40 / 4] = DataBase + 0x50;
	data[0x50 / 4] = 7;
	return {code, data};
}

// T0 := the EE hardware register page at 0x1000n000.
std::vector<uint32_t> hwPage(uint32_t n)
{
	return {immediate(0x0F, 0, t0, 0x1000), immediate(0x0D, t0, t0, n << 12)};
}

Program vif1MadrWithPendingQuadwords()
{
	// VIF1_MADR 0x1000 and QWC 4 written (the channel stopped), MADR read back.
	std::vector<uint32_t> code = hwPage(9);
	code.insert(code.end(), {immediate(0x0D, zero, t1, 0x1000), immediate(0x2B, t0, t1, 0x10), immediate(0x0D, zero, t1, 4),
		immediate(0x2B, t0, t1, 0x20), immediate(0x23, t0, t2, 0x10), immediate(0x2B, a1, t2, 0), Break});
	return {code, {}};
}

Program gifStatReads()
{
	// Eight reads of GIF_STAT ORed together.
	std::vector<uint32_t> code = hwPage(3);
	code.push_back(special(0x25, zero, zero, t1));
	for (int i = 0; i < 8; i++)
		code.insert(code.end(), {immediate(0x23, t0, t2, 0x20), special(0x25, t1, t2, t1)});
	code.insert(code.end(), {immediate(0x2B, a1, t1, 0), Break});
	return {code, {}};
}

Program writeToARunningChannel()
{
	// DMAE on; VIF0 started (one quadword of VIFcode NOPs at the data); TADR written while STR
	// is set, read back.
	std::vector<uint32_t> code = hwPage(14);
	code.insert(code.end(), {immediate(0x0D, zero, t1, 1), immediate(0x2B, t0, t1, 0)});
	const std::vector<uint32_t> vif0 = hwPage(8);
	code.insert(code.end(), vif0.begin(), vif0.end());
	code.insert(code.end(), {immediate(0x0F, 0, t1, (DataBase >> 16) & 0x1FFF), immediate(0x2B, t0, t1, 0x10),
		immediate(0x0D, zero, t1, 1), immediate(0x2B, t0, t1, 0x20), immediate(0x2B, t0, zero, 0x30),
		immediate(0x0D, zero, t1, 0x100), immediate(0x2B, t0, t1, 0), immediate(0x0D, zero, t1, 0x1230),
		immediate(0x2B, t0, t1, 0x30), immediate(0x23, t0, t2, 0x30), immediate(0x2B, a1, t2, 0), Break});
	return {code, {}};
}

Program toSprCompletionWait()
{
	// DMAE on; toSPR of 256 quadwords (completion 512 cycles later); STR polled, passes counted;
	// the result is whether fewer than 16 passes saw it set.
	std::vector<uint32_t> code = hwPage(14);
	code.insert(code.end(), {immediate(0x0D, zero, t1, 1), immediate(0x2B, t0, t1, 0), immediate(0x0F, 0, t0, 0x1000),
		immediate(0x0D, t0, t0, 0xD400), immediate(0x0F, 0, t1, (DataBase >> 16) & 0x1FFF), immediate(0x2B, t0, t1, 0x10),
		immediate(0x2B, t0, zero, 0x80), immediate(0x0D, zero, t1, 256), immediate(0x2B, t0, t1, 0x20),
		immediate(0x0D, zero, t1, 0x100), immediate(0x2B, t0, t1, 0), special(0x25, zero, zero, t3),
		immediate(0x23, t0, t2, 0), immediate(0x0C, t2, t2, 0x100), immediate(0x05, t2, zero, 0xFFFD),
		immediate(0x09, t3, t3, 1), immediate(0x0B, t3, t4, 16), immediate(0x2B, a1, t4, 0), Break});
	return {code, {}};
}

Program path3WithTheBusReversed()
{
	// DMAE on; BUSDIR = 1 (GS to host); GIF DMA of one PACKED A+D packet; STR polled up to 200
	// times and stored: clear when the packet went, set when the reversed bus held it.
	std::vector<uint32_t> code = hwPage(14);
	code.insert(code.end(), {immediate(0x0D, zero, t1, 1), immediate(0x2B, t0, t1, 0), immediate(0x0F, 0, t0, 0x1200),
		immediate(0x0D, t0, t0, 0x1040), immediate(0x3F, t0, t1, 0), immediate(0x0F, 0, t0, 0x1000),
		immediate(0x0D, t0, t0, 0xA000), immediate(0x0F, 0, t1, (DataBase >> 16) & 0x1FFF), immediate(0x2B, t0, t1, 0x10),
		immediate(0x0D, zero, t1, 2), immediate(0x2B, t0, t1, 0x20), immediate(0x0D, zero, t1, 0x101),
		immediate(0x2B, t0, t1, 0), immediate(0x0D, zero, t5, 200),
		immediate(0x23, t0, t2, 0), immediate(0x0C, t2, t2, 0x100), immediate(0x04, t2, zero, 3),
		immediate(0x09, t5, t5, 0xFFFF), immediate(0x05, t5, zero, 0xFFFB), Nop,
		immediate(0x2B, a1, t2, 0), Break});
	// GIFtag NLOOP 1, EOP, PACKED, NREG 1, REGS A+D; then A+D to NOP (0x7F).
	return {code, {0x00008001, 0x10000000, 0xE, 0, 0, 0, 0x7F, 0}};
}

Program vif1CodesAfterAnInterrupt()
{
	// DMAE on; VIF1 DMA of a NOP with the i bit, then MARK 0x1234; 200 passes of a loop for the
	// transfer's events; VIF1_MARK stored (0 while the interrupt stalls VIF1).
	std::vector<uint32_t> code = hwPage(14);
	code.insert(code.end(), {immediate(0x0D, zero, t1, 1), immediate(0x2B, t0, t1, 0), immediate(0x0F, 0, t0, 0x1000),
		immediate(0x0D, t0, t0, 0x9000), immediate(0x0F, 0, t1, (DataBase >> 16) & 0x1FFF), immediate(0x2B, t0, t1, 0x10),
		immediate(0x0D, zero, t1, 2), immediate(0x2B, t0, t1, 0x20), immediate(0x0D, zero, t1, 0x101),
		immediate(0x2B, t0, t1, 0), immediate(0x0D, zero, t5, 200), immediate(0x09, t5, t5, 0xFFFF),
		immediate(0x05, t5, zero, 0xFFFE), Nop, immediate(0x0F, 0, t0, 0x1000), immediate(0x0D, t0, t0, 0x3C30),
		immediate(0x23, t0, t2, 0), immediate(0x2B, a1, t2, 0), Break});
	return {code, {0x80000000, 0, 0, 0, 0x07001234, 0, 0, 0}};
}

INSTANTIATE_TEST_SUITE_P(EePrograms, GamefixTable,
	::testing::Values(
		FixCase{"VuAddSub", Fix_VuAddSub, true, true, vaddiPair, 0xFFFFFFFF, 0x4B1ED5E7, 0x4B1ED5E8},
		FixCase{"FpuCompare", Fix_FpuCompare, false, true, compareNanWithMinusMax, 0x00800000, 0x00800000, 0},
		FixCase{"FpuNegDiv", Fix_FpuNegDiv, false, true, [] { return floatOp(0x03, 0x3F800000, 0x40400000); }, 0xFFFFFFFF,
			0x3EAAAAAA, 0x3EAAAAAB},
		FixCase{"SkipMpeg", Fix_SkipMpeg, false, true, mpegIsEnd, 0xFFFFFFFF, 1, 7},
		FixCase{"VIFFIFO", Fix_VIFFIFO, true, true, vif1MadrWithPendingQuadwords, 0xFFFFFFFF, 0x1040, 0x1000},
		FixCase{"OPHFlag", Fix_OPHFlag, true, true, gifStatReads, 0xE00, 0xE00, 0},
		FixCase{"DMABusy", Fix_DMABusy, true, true, writeToARunningChannel, 0xFFFFFFFF, 0, 0x1230},
		FixCase{"EETiming", Fix_EETiming, true, true, toSprCompletionWait, 0xFFFFFFFF, 1, 0},
		FixCase{"IpuWait", Fix_IpuWait, true, true, toSprCompletionWait, 0xFFFFFFFF, 1, 0},
		FixCase{"GIFReverse", Fix_GIFReverse, true, true, path3WithTheBusReversed, 0xFFFFFFFF, 0, 0x100},
		FixCase{"VIF1Stall", Fix_VIF1Stall, true, true, vif1CodesAfterAnInterrupt, 0xFFFF, 0x1234, 0}),
	[](const ::testing::TestParamInfo<FixCase>& info) { return std::string(info.param.name); });

// "Enable EE Cache": a page mapped cached (TLB entry 1, cache mode 3, Config bit 16), SW, then
// SDL of all ones at offset 7 (an interpreter routine under the recompiler), then LD.
TEST(EeCacheOption, BothEnginesSeeTheInterpretersDataWithoutTheCache)
{
	const Program program = {{
		immediate(0x09, zero, t0, 1), mtc0(t0, 0),                        // Index 1
		immediate(0x0D, zero, t0, 0x801F), mtc0(t0, 2),                   // EntryLo0: PFN 0x200, C 3, D V G
		immediate(0x0D, zero, t0, 0x805F), mtc0(t0, 3),                   // EntryLo1: PFN 0x201
		mtc0(zero, 5), immediate(0x0F, 0, t0, 0x0020), mtc0(t0, 10),     // PageMask 0, EntryHi 0x00200000
		0x42000002,                                                       // TLBWI
		mfc0(t0, 16), immediate(0x0F, 0, t1, 1), special(0x25, t0, t1, t0), mtc0(t0, 16), // Config bit 16
		immediate(0x0F, 0, t2, 0x1111), immediate(0x0D, t2, t2, 0x1111), immediate(0x19, zero, t3, 0xFFFF),
		immediate(0x0F, 0, s0, 0x0020),
		immediate(0x2B, s0, t2, 0),  // SW
		immediate(0x2C, s0, t3, 7),  // SDL
		immediate(0x37, s0, t4, 0),  // LD
		immediate(0x3F, a1, t4, 0),  // SD to the result
		Break}, {}};
	uint32_t high = 0;
	g_emuConfig.Cpu.Recompiler.EnableEECache = false;
	const uint32_t reference = runProgram(program, false, &high);
	EXPECT_EQ(reference, 0xFFFFFFFFu);
	EXPECT_EQ(high, 0xFFFFFFFFu);
	g_emuConfig.Cpu.Recompiler.EnableEECache = true;
	for (bool rec : {false, true})
	{
		uint32_t h = 0;
		EXPECT_EQ(runProgram(program, rec, &h), reference) << (rec ? "recompiler" : "interpreter");
		EXPECT_EQ(h, high) << (rec ? "recompiler" : "interpreter");
	}
	g_emuConfig.Cpu.Recompiler.EnableEECache = false;
	eeCacheReset();
}
} // namespace
