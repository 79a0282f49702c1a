// Reduced cases of the random differentials: each small program leaves the same machine under
// the interpreter and the recompiler, and the interpreter's outcome is the one the case is about.
#include "EeRandomPrograms.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace MipsEncoding;

struct FidelityCase
{
	const char* name;
	std::vector<uint32_t> code;
	const char* reg;      // a register of the interpreter's dump
	const char* low;      // and its low doubleword
	// The first error line of the interpreter's log, exactly ("": none; nullptr: not looked at);
	// the rest are compared with the recompiler's by RunCase.
	const char* firstError = nullptr;
};

void PrintTo(const FidelityCase& c, std::ostream* os)
{
	*os << c.name;
}

// t0 := 0x7FFFFFFF, t2 := 1; t3 := 0x7FFFFFFFFFFFFFFF; t4 := 0x8000000000000000; t5 := 0x80000000.
const std::vector<uint32_t> operands = {immediate(0x0F, 0, t0, 0x7FFF), immediate(0x0D, t0, t0, 0xFFFF),
	immediate(0x0D, 0, t2, 1), immediate(0x19, 0, t3, 0xFFFF), special(0x3A, 0, t3, t3, 1),
	immediate(0x19, 0, t4, 1), special(0x3C, 0, t4, t4, 31), immediate(0x0F, 0, t5, 0x8000)};

std::vector<uint32_t> withOperands(std::initializer_list<uint32_t> words)
{
	std::vector<uint32_t> code = operands;
	code.insert(code.end(), words);
	return code;
}

// The handler leaves Cause in k0 (r26); an overflow is exception code 12.
constexpr const char* Cause = "r26";
constexpr const char* Overflow = "0000000000000030";
constexpr const char* OverflowInSlot = "ffffffff80000030";

class RecFidelityCase : public ::testing::TestWithParam<FidelityCase>
{
};

TEST_P(RecFidelityCase, LeavesTheInterpretersMachine)
{
	const ConsoleCapture quiet;
	const EeRandomPrograms::CaseResult result = EeRandomPrograms::RunCase(GetParam().code, 57);
	EXPECT_EQ(result.difference, "");
	// The dump's line holds the upper doubleword, then the lower.
	const std::string line = std::string(GetParam().reg) + "=";
	const size_t at = result.interpreter.find(line);
	ASSERT_NE(at, std::string::npos);
	EXPECT_EQ(result.interpreter.substr(at + line.size() + 16, 16), GetParam().low) << result.interpreter;
	const char* const first = GetParam().firstError;
	if (!first)
		return;
	if (!*first)
	{
		EXPECT_TRUE(result.errors.empty()) << result.errors[0];
		return;
	}
	// The TLB-miss lines are capped per process (ctest runs each case in one of its own).
	if (result.errors.empty() && std::string(first).find("TLB Miss") != std::string::npos)
		GTEST_SKIP() << "this process has printed its TLB-miss lines";
	ASSERT_FALSE(result.errors.empty());
	EXPECT_EQ(result.errors[0], first);
}

std::string caseName(const ::testing::TestParamInfo<FidelityCase>& info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Overflow, RecFidelityCase,
	::testing::Values(FidelityCase{"Add", withOperands({special(0x20, t0, t2, t1)}), Cause, Overflow},
		FidelityCase{"AddImmediate", withOperands({immediate(0x08, t0, t1, 1)}), Cause, Overflow},
		FidelityCase{"Subtract", withOperands({special(0x22, t5, t2, t1)}), Cause, Overflow},
		FidelityCase{"DoubleAdd", withOperands({special(0x2C, t3, t2, t1)}), Cause, Overflow},
		FidelityCase{"DoubleAddImmediate", withOperands({immediate(0x18, t3, t1, 1)}), Cause, Overflow},
		FidelityCase{"DoubleSubtract", withOperands({special(0x2E, t4, t2, t1)}), Cause, Overflow},
		FidelityCase{"AddInADelaySlot", withOperands({immediate(0x04, 0, 0, 2), special(0x20, t0, t0, t1)}),
			Cause, OverflowInSlot},
		FidelityCase{"AddIntoItsSource", withOperands({special(0x20, t0, t0, t0), special(0x21, t0, 0, t1)}),
			Cause, Overflow},
		// Without an overflow the trapping forms write as their twins do.
		FidelityCase{"AddInRange", withOperands({special(0x20, t5, t2, t1)}), "r9", "ffffffff80000001"},
		FidelityCase{"DoubleAddInRange", withOperands({special(0x2C, t4, t3, t1)}), "r9", "ffffffffffffffff"}),
	caseName);

// A wide read of the unmapped user segment (s5 = 0x40008000) leaves the destination as it was,
// also a value the block knew as a constant; one of the null space (s4, and kseg0's view of it)
// reads zeros.
INSTANTIATE_TEST_SUITE_P(WideLoadsOfNothing, RecFidelityCase,
	::testing::Values(FidelityCase{"DoublewordUnmapped", {immediate(0x0D, 0, t1, 0x1234), immediate(0x37, s5, t1, 8)},
						  "r9", "0000000000001234"},
		FidelityCase{"QuadwordUnmapped", {immediate(0x0D, 0, t1, 0x1234), immediate(0x1E, s5, t1, 0x20)}, "r9",
			"0000000000001234"},
		FidelityCase{"DoublewordNull", {immediate(0x0D, 0, t1, 0x1234), immediate(0x37, s4, t1, 0)}, "r9",
			"0000000000000000"},
		FidelityCase{"DoublewordNullAtAKnownAddress",
			{immediate(0x0F, 0, t2, 0x8A00), immediate(0x0D, 0, t1, 0x1234), immediate(0x37, t2, t1, 0)}, "r9",
			"0000000000000000"},
		FidelityCase{"LinkThenDoublewordInTheSlot",
			{immediate(0x0D, 0, t1, 1), regimm(0x11, t1, 1), immediate(0x37, s5, ra, 0)}, "r31",
			"000000000010000c"}),
	caseName);

constexpr uint32_t t1Is1234 = immediate(0x0D, 0, t1, 0x1234);

// s3 = 0x18008000: a bus page whose accesses but the 16-bit reads are TLB misses: each logs its
// line (the pc after the access) and is skipped, no exception is taken; a narrow load reads 0, a
// doubleword load leaves its destination and the branch of its delay slot goes on.
INSTANTIATE_TEST_SUITE_P(TlbMiss, RecFidelityCase,
	::testing::Values(FidelityCase{"Load", {t1Is1234, immediate(0x23, s3, t1, 4)}, "r9", "0000000000000000",
						  "(EE pc:00100008) TLB Miss, addr=0x18008004 [load]"},
		FidelityCase{"Store", {t1Is1234, immediate(0x2B, s3, t1, 8)}, "r9", "0000000000001234",
			"(EE pc:00100008) TLB Miss, addr=0x18008008 [store]"},
		FidelityCase{"DoublewordLoadInADelaySlot",
			{t1Is1234, immediate(0x04, 0, 0, 2), immediate(0x37, s3, t1, 0x10), immediate(0x0D, 0, t1, 0x5678)}, "r9",
			"0000000000001234", "(EE pc:0010000C) TLB Miss, addr=0x18008010 [load]"},
		FidelityCase{"BadAddress", {t1Is1234, immediate(0x20, s3, t1, -3)}, "r9", "0000000000000000",
			"(EE pc:00100008) TLB Miss, addr=0x18007ffd [load]"},
		FidelityCase{"HalfwordLoadReadsNothing", {immediate(0x21, s3, t1, 2)}, "r9", "0000000000000000"}),
	caseName);

// The timer interrupt (vector 0x80000200) once Count reaches Compare, in a loop of 200 passes:
// both take it at the same instruction (EPC in k1) with Cause's IP7.
std::vector<uint32_t> timerLoop(uint32_t compare)
{
	const uint32_t mtc0 = (0x10u << 26) | (4u << 21) | (k0 << 16);
	return {immediate(0x0D, 0, k0, compare), mtc0 | (11u << 11), immediate(0x0F, 0, k0, 0x7001),
		immediate(0x0D, k0, k0, 0x8001), mtc0 | (12u << 11), special(0x25, 0, 0, k0), immediate(0x0D, 0, t0, 200),
		immediate(0x09, t0, t0, 0xFFFF), immediate(0x07, t0, 0, 0xFFFE), special(0x21, t1, t2, t3)};
}

INSTANTIATE_TEST_SUITE_P(TimerInterrupt, RecFidelityCase,
	::testing::Values(FidelityCase{"Early", timerLoop(40), "r26", "0000000000008000"},
		FidelityCase{"Late", timerLoop(600), "r26", "0000000000008000"}),
	caseName);

// CACHE's index operations on the data cache's tags and data through TagLo (COP0 28).
constexpr uint32_t cacheOp(uint32_t op, uint32_t base, uint32_t offset)
{
	return immediate(0x2F, base, op, offset);
}
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd)
{
	return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd)
{
	return (0x10u << 26) | (rt << 16) | (rd << 11);
}

INSTANTIATE_TEST_SUITE_P(Cache, RecFidelityCase,
	::testing::Values(FidelityCase{"IndexLoadTag",
						  {immediate(0x0D, 0, t1, 0x1234), mtc0(t1, 28), cacheOp(16, s6, 0), mfc0(t2, 28)}, "r10",
						  "0000000000000000"},
		FidelityCase{"IndexStoreThenLoadData",
			{immediate(0x0D, 0, t1, 0x1234), mtc0(t1, 28), cacheOp(19, s6, 4), mtc0(0, 28), cacheOp(17, s6, 4),
				mfc0(t2, 28)},
			"r10", "0000000000001234"}),
	caseName);

// A TLB write maps s5's pages onto the data area: the store and the load after it reach RAM, the
// load before it reads nothing.
std::vector<uint32_t> afterTlbWrite(uint32_t index, std::initializer_list<uint32_t> words)
{
	std::vector<uint32_t> code = {immediate(0x0D, 0, t1, 0x5678), immediate(0x23, s5, t3, 0)};
	const std::vector<uint32_t> write = EeRandomPrograms::TlbWriteWords(index);
	code.insert(code.end(), write.begin(), write.end());
	code.insert(code.end(), words);
	return code;
}

// The same access sites before and after the write, in two passes of a loop.
std::vector<uint32_t> tlbWriteInALoop()
{
	std::vector<uint32_t> code = {immediate(0x0D, 0, t1, 0x5678), immediate(0x0D, 0, fp, 2),
		immediate(0x2B, s5, t1, 0x10), immediate(0x23, s5, t2, 0x10)};
	const std::vector<uint32_t> write = EeRandomPrograms::TlbWriteWords(9);
	code.insert(code.end(), write.begin(), write.end());
	code.push_back(immediate(0x09, fp, fp, 0xFFFF));
	code.push_back(immediate(0x07, fp, 0, uint32_t(2 - int32_t(code.size() + 1))));
	code.push_back(0);
	return code;
}

INSTANTIATE_TEST_SUITE_P(TlbWrite, RecFidelityCase,
	::testing::Values(FidelityCase{"StoreThenLoad",
						  afterTlbWrite(5, {immediate(0x2B, s5, t1, 0x10), immediate(0x23, s5, t2, 0x10)}), "r10",
						  "0000000000005678"},
		FidelityCase{"LoadBefore", afterTlbWrite(47, {}), "r11", "0000000000000000"},
		FidelityCase{"OddPage", afterTlbWrite(0, {immediate(0x2B, s5, t1, 0x1FFC), immediate(0x23, s5, t2, 0x1FFC)}),
			"r10", "0000000000005678"},
		FidelityCase{"SitesSeeTheNewMapping", tlbWriteInALoop(), "r10", "0000000000005678"}),
	caseName);

// VCALLMS runs the wide mode's micro program at 0 (a loop that counts VI1 up 41 times: its branch
// reads VI2 before the decrement of the pair before lands); CFC2 with the interlock bit waits for
// its end, QMFC2 without it reads VF1 while the loop runs.
constexpr uint32_t cop2(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t low = 0)
{
	return (0x12u << 26) | (rs << 21) | (rt << 16) | (rd << 11) | low;
}

INSTANTIATE_TEST_SUITE_P(MacroMode, RecFidelityCase,
	::testing::Values(FidelityCase{"MicroProgramCall",
						  {cop2(6, 0, 1), cop2(16, 0, 0, 0x38), cop2(2, t1, 1, 1)}, "r9", "0000000000000029"},
		FidelityCase{"MicroProgramCallTwice",
			{cop2(6, 0, 1), cop2(16, 0, 0, 0x38), cop2(16, 0, 0, 0x38), cop2(2, t1, 1, 1)}, "r9",
			"0000000000000052"},
		FidelityCase{"TransferWhileTheProgramRuns",
			{cop2(6, 0, 1), cop2(16, 0, 0, 0x38), special(0x25, t2, t3, t4), cop2(1, t1, 1), cop2(2, t2, 1, 1)}, "r10",
			"0000000000000029"}),
	caseName);


// s6 = 0x188000. A misaligned LH, LHU, LW, LWU, LD, SH, SW or SD is dropped with an address error
// logged (the pc after the instruction), and the program goes on after it: the register keeps its
// value, the memory its bytes.
INSTANTIATE_TEST_SUITE_P(AddressError, RecFidelityCase,
	::testing::Values(FidelityCase{"Halfword", {t1Is1234, immediate(0x21, s6, t1, 1)}, "r9", "0000000000001234",
						  "(EE pc:00100008) Address error, addr=0x188001 [load]"},
		FidelityCase{"HalfwordUnsigned", {t1Is1234, immediate(0x25, s6, t1, 3)}, "r9", "0000000000001234",
			"(EE pc:00100008) Address error, addr=0x188003 [load]"},
		FidelityCase{"Word", {t1Is1234, immediate(0x23, s6, t1, 2)}, "r9", "0000000000001234",
			"(EE pc:00100008) Address error, addr=0x188002 [load]"},
		FidelityCase{"WordUnsigned", {t1Is1234, immediate(0x27, s6, t1, 0xFFFF)}, "r9", "0000000000001234",
			"(EE pc:00100008) Address error, addr=0x187fff [load]"},
		FidelityCase{"Doubleword", {t1Is1234, immediate(0x37, s6, t1, 4)}, "r9", "0000000000001234",
			"(EE pc:00100008) Address error, addr=0x188004 [load]"},
		FidelityCase{"StoreHalfword", {t1Is1234, immediate(0x2B, s6, 0, 0), immediate(0x29, s6, t1, 1),
										immediate(0x23, s6, t2, 0)},
			"r10", "0000000000000000", "(EE pc:0010000C) Address error, addr=0x188001 [store]"},
		FidelityCase{"StoreWord", {t1Is1234, immediate(0x3F, s6, 0, 0), immediate(0x2B, s6, t1, 2),
									immediate(0x37, s6, t2, 0)},
			"r10", "0000000000000000", "(EE pc:0010000C) Address error, addr=0x188002 [store]"},
		FidelityCase{"StoreDoubleword", {t1Is1234, immediate(0x3F, s6, 0, 0), immediate(0x3F, s6, 0, 8),
										  immediate(0x3F, s6, t1, 4), immediate(0x37, s6, t2, 0), immediate(0x37, s6, t3, 8)},
			"r11", "0000000000000000", "(EE pc:00100010) Address error, addr=0x188004 [store]"},
		// The base computed just before, in a host register: stored with the rest.
		FidelityCase{"ComputedBase", {immediate(0x09, s6, t0, 3), immediate(0x23, t0, t1, 0)}, "r8",
			"0000000000188003", "(EE pc:00100008) Address error, addr=0x188003 [load]"},
		// In a delay slot the branch is kept: the word between the slot and the target never runs.
		FidelityCase{"InADelaySlot", {t1Is1234, immediate(0x0D, 0, t2, 1), immediate(0x04, 0, 0, 2),
									   immediate(0x23, s6, t1, 1), immediate(0x0D, 0, t2, 7)},
			"r10", "0000000000000001", "(EE pc:00100010) Address error, addr=0x188001 [load]"},
		FidelityCase{"InTheSlotOfALink", {immediate(0x0D, 0, t1, 1), regimm(0x11, t1, 1), immediate(0x37, s6, t1, 1)},
			"r31", "000000000010000c", "(EE pc:0010000C) Address error, addr=0x188001 [load]"},
		// A base the block knows, in kuseg and kseg0: no test, the error compiled in.
		FidelityCase{"KnownBase", {t1Is1234, immediate(0x0F, 0, t0, 0x0018), immediate(0x0D, t0, t0, 0x8000),
									immediate(0x23, t0, t1, 2)},
			"r9", "0000000000001234", "(EE pc:00100010) Address error, addr=0x188002 [load]"},
		FidelityCase{"KnownKseg0Base", {t1Is1234, immediate(0x0F, 0, t0, 0x8018), immediate(0x2B, t0, 0, 0x7FF0),
										 immediate(0x2B, t0, t1, 0x7FF1), immediate(0x23, t0, t2, 0x7FF0)},
			"r10", "0000000000000000", "(EE pc:00100010) Address error, addr=0x80187ff1 [store]"},
		FidelityCase{"KnownAlignedBase", {t1Is1234, immediate(0x0F, 0, t0, 0x8018), immediate(0x2B, t0, t1, 0x7FF4),
										   immediate(0x23, t0, t2, 0x7FF4)},
			"r10", "0000000000001234", ""},
		// A BGTZ the block cannot decide (the difference of two equal bytes), not taken: its slot
		// is compiled for both outcomes, and the taken one's test proves nothing for the other.
		FidelityCase{"InTheSlotOfABranchNotTaken", {t1Is1234, immediate(0x20, s6, t3, 0), immediate(0x20, s6, t4, 0),
													 special(0x23, t3, t4, t5), immediate(0x07, t5, 0, 2),
													 immediate(0x23, s6, t1, 1), immediate(0x0D, 0, t2, 7)},
			"r9", "0000000000001234", "(EE pc:00100018) Address error, addr=0x188001 [load]"},
		// A test passed proves the base's alignment until the base is written.
		FidelityCase{"BaseWrittenAfterATest", {immediate(0x09, s6, t0, 0), immediate(0x23, t0, t1, 0),
												immediate(0x09, t0, t0, 2), immediate(0x23, t0, t2, 0)},
			"r8", "0000000000188002", "(EE pc:00100010) Address error, addr=0x188002 [load]"},
		FidelityCase{"WiderAfterANarrowTest", {immediate(0x09, s6, t0, 2), immediate(0x21, t0, t1, 0),
												immediate(0x23, t0, t2, 0)},
			"r8", "0000000000188002", "(EE pc:0010000C) Address error, addr=0x188002 [load]"},
		FidelityCase{"NarrowAfterAWideTest", {immediate(0x37, s6, t1, 0), immediate(0x21, s6, t2, 3),
											   immediate(0x23, s6, t3, 0xFFFC)},
			"r22", "0000000000188000", "(EE pc:00100008) Address error, addr=0x188003 [load]"},
		// The error in every pass of a loop, whose branches fold the cycles the errors carried.
		FidelityCase{"InALoop", {immediate(0x0D, 0, fp, 3), immediate(0x23, s6, t1, 1), immediate(0x09, fp, fp, 0xFFFF),
								  immediate(0x07, fp, 0, 0xFFFD), 0},
			"r30", "0000000000000000", "(EE pc:00100008) Address error, addr=0x188001 [load]"}),
	caseName);
// A misaligned LWC1 or SWC1 logs the FPU's line and accesses nothing; the program goes on.
INSTANTIATE_TEST_SUITE_P(FpuMisaligned, RecFidelityCase,
	::testing::Values(FidelityCase{"Load", {cop1(4, 0, 1, 0), immediate(0x31, s6, 1, 1), cop1(0, t1, 1, 0)}, "r9",
						  "0000000000000000", "FPU (LWC1 Opcode): Invalid Unaligned Memory Address"},
		FidelityCase{"Store", {immediate(0x2B, s6, 0, 0), t1Is1234, cop1(4, t1, 1, 0), immediate(0x39, s6, 1, 2),
								immediate(0x23, s6, t2, 0)},
			"r10", "0000000000000000", "FPU (SWC1 Opcode): Invalid Unaligned Memory Address"},
		FidelityCase{"LoadInADelaySlot", {cop1(4, 0, 1, 0), immediate(0x04, 0, 0, 1), immediate(0x31, s6, 1, 3),
										   cop1(0, t1, 1, 0)},
			"r9", "0000000000000000", "FPU (LWC1 Opcode): Invalid Unaligned Memory Address"},
		FidelityCase{"LoadFromAKnownBase", {cop1(4, 0, 1, 0), immediate(0x0F, 0, t0, 0x8018),
											 immediate(0x31, t0, 1, 0x7FF1), cop1(0, t1, 1, 0)},
			"r9", "0000000000000000", "FPU (LWC1 Opcode): Invalid Unaligned Memory Address"},
		FidelityCase{"StoreToAKnownBase", {immediate(0x2B, s6, 0, 0), t1Is1234, cop1(4, t1, 1, 0),
											immediate(0x09, s6, t0, 0), immediate(0x39, t0, 1, 1),
											immediate(0x23, s6, t2, 0)},
			"r10", "0000000000000000", "FPU (SWC1 Opcode): Invalid Unaligned Memory Address"}),
	caseName);

// s5 = 0x40008000, a page of the unmapped user segment: the TLB-miss line names the pc after the
// access, also in a delay slot and after other words of the block.
INSTANTIATE_TEST_SUITE_P(TlbMissLine, RecFidelityCase,
	::testing::Values(FidelityCase{"Load", {t1Is1234, immediate(0x0D, 0, t2, 1), immediate(0x23, s5, t1, 4)}, "r9",
						  "0000000000000000", "(EE pc:0010000C) TLB Miss, addr=0x40008004 [load]"},
		FidelityCase{"Store", {t1Is1234, immediate(0x2B, s5, t1, 8)}, "r9", "0000000000001234",
			"(EE pc:00100008) TLB Miss, addr=0x40008008 [store]"},
		FidelityCase{"InADelaySlot", {t1Is1234, immediate(0x04, 0, 0, 1), immediate(0x21, s5, t1, 2)}, "r9",
			"0000000000000000", "(EE pc:0010000C) TLB Miss, addr=0x40008002 [load]"}),
	caseName);

// A skipped access in the delay slot of every kind of branch (taken): a misaligned load, store
// or doubleword, or a TLB miss (s5 = 0x40008000). The branch goes where it would have gone, so
// the word between the slot and the target (t2 := 7) never runs.
std::vector<FidelityCase> skippedAccessesInDelaySlots()
{
	struct Branch
	{
		const char* name;
		uint32_t word; // at word 6, to word 9 (offset 2, or 0x100024)
	};
	const Branch branches[] = {{"BEQ", immediate(0x04, 0, 0, 2)}, {"BNE", immediate(0x05, t0, 0, 2)},
		{"BLEZ", immediate(0x06, t0, 0, 2)}, {"BGTZ", immediate(0x07, t3, 0, 2)}, {"BLTZ", regimm(0x00, t0, 2)},
		{"BGEZ", regimm(0x01, t3, 2)}, {"BLTZAL", regimm(0x10, t0, 2)}, {"BGEZAL", regimm(0x11, t3, 2)},
		{"BEQL", immediate(0x14, 0, 0, 2)}, {"BNEL", immediate(0x15, t0, 0, 2)}, {"BLEZL", immediate(0x16, t0, 0, 2)},
		{"BGTZL", immediate(0x17, t3, 0, 2)}, {"BLTZL", regimm(0x02, t0, 2)}, {"BGEZL", regimm(0x03, t3, 2)},
		{"BLTZALL", regimm(0x12, t0, 2)}, {"BGEZALL", regimm(0x13, t3, 2)}, {"BC1F", cop1(8, 0, 0, 2)},
		{"BC1FL", cop1(8, 2, 0, 2)}, {"J", jump(2, 0x00100024)}, {"JAL", jump(3, 0x00100024)},
		{"JR", special(0x08, t9, 0, 0)}, {"JALR", special(0x09, t9, 0, ra)}};
	struct Access
	{
		const char* name;
		uint32_t word;
	};
	const Access accesses[] = {{"Load", immediate(0x23, s6, t1, 1)}, {"Store", immediate(0x2B, s6, t1, 2)},
		{"Doubleword", immediate(0x37, s6, t1, 4)}, {"TlbMiss", immediate(0x23, s5, t1, 4)}};
	std::vector<FidelityCase> cases;
	static std::vector<std::string> names;
	names.reserve(std::size(branches) * std::size(accesses));
	for (const Branch& b : branches)
		for (const Access& a : accesses)
		{
			names.push_back(std::string(b.name) + "_" + a.name);
			cases.push_back(FidelityCase{names.back().c_str(),
				{immediate(0x0D, 0, t2, 1), immediate(0x09, 0, t0, 0xFFFF), immediate(0x0D, 0, t3, 1),
					cop1(6, 0, 31, 0), immediate(0x0F, 0, t9, 0x0010), immediate(0x0D, t9, t9, 0x0024), b.word, a.word,
					immediate(0x0D, 0, t2, 7)},
				"r10", "0000000000000001"});
		}
	return cases;
}

// Every width at every address without a mapping (the TLB is empty): the unmapped segments,
// kseg2 and kseg3, and the widths the device windows at 0x14000000 (DEV9), 0x18000000 and
// 0x1A000000 do not serve, also through kseg1 (a known base compiles the access at its address).
// Each reports one TLB-miss line and is skipped: t1 = 0x1234 stays for stores and wide loads, a
// narrow load reads 0, and no exception is taken.
std::vector<FidelityCase> everyMiss()
{
	struct Width
	{
		const char* name;
		uint32_t op;
		bool store, narrow;
	};
	static const Width widths[] = {{"LB", 0x20, false, true}, {"LH", 0x21, false, true}, {"LW", 0x23, false, true},
		{"LWU", 0x27, false, true}, {"LD", 0x37, false, false}, {"LQ", 0x1E, false, false}, {"SB", 0x28, true, false},
		{"SH", 0x29, true, false}, {"SW", 0x2B, true, false}, {"SD", 0x3F, true, false}, {"SQ", 0x1F, true, false}};
	struct Window
	{
		uint32_t base;
		bool (*misses)(const Width&);
	};
	static const auto all = [](const Width&) { return true; };
	static const auto dev9 = [](const Width& w) { return w.op == 0x37 || w.op == 0x1E || w.op == 0x3F || w.op == 0x1F; };
	static const auto bus18 = [](const Width& w) { return w.op != 0x21; };
	static const auto bus1A = [](const Width& w) { return w.op != 0x21 && w.op != 0x29; };
	static const Window windows[] = {{0x20000000, all}, {0x30000000, all}, {0x40000000, all}, {0x70000000, all},
		{0xC0000000, all}, {0xD0000000, all}, {0x14000000, dev9}, {0xB4000000, dev9}, {0x18000000, bus18},
		{0xB8000000, bus18}, {0x1A000000, bus1A}, {0x9A000000, bus1A}};
	static std::vector<std::string> texts;
	texts.reserve(std::size(windows) * std::size(widths) * 2);
	std::vector<FidelityCase> cases;
	for (const Window& at : windows)
		for (const Width& w : widths)
		{
			if (!at.misses(w))
				continue;
			const uint32_t seen = at.base >= 0x80000000 && at.base < 0xC0000000 ? at.base & 0x1FFFFFFF : at.base & 0x7FFFFFFF;
			char text[80];
			std::snprintf(text, sizeof(text), "%s_%08X", w.name, at.base);
			texts.push_back(text);
			const char* name = texts.back().c_str();
			std::snprintf(text, sizeof(text), "(EE pc:0010000C) TLB Miss, addr=0x%x [%s]", seen + 0x10,
				w.store ? "store" : "load");
			texts.push_back(text);
			cases.push_back({name, {t1Is1234, immediate(0x0F, 0, t2, at.base >> 16), immediate(w.op, t2, t1, 0x10)}, "r9",
				w.narrow ? "0000000000000000" : "0000000000001234", texts.back().c_str()});
		}
	return cases;
}

INSTANTIATE_TEST_SUITE_P(SkippedAccessInADelaySlot, RecFidelityCase,
	::testing::ValuesIn(skippedAccessesInDelaySlots()), caseName);

// A fetch from a misaligned pc takes the address error exception (code 4, vector 0x80000180):
// EPC (k1) and BadVAddr (sp) hold the pc, after a JR, JALR or ERET to it, in kuseg or kseg0.
std::vector<uint32_t> jumpTo(uint32_t target, uint32_t jumpWord)
{
	return {immediate(0x0F, 0, t9, target >> 16), immediate(0x0D, t9, t9, target & 0xFFFF), jumpWord, 0};
}

INSTANTIATE_TEST_SUITE_P(MisalignedFetch, RecFidelityCase,
	::testing::Values(FidelityCase{"Cause", jumpTo(0x00100011, special(0x08, t9, 0, 0)), "r26", "0000000000000010"},
		FidelityCase{"JumpRegisterPlusOne", jumpTo(0x00100011, special(0x08, t9, 0, 0)), "r29", "0000000000100011"},
		FidelityCase{"JumpAndLinkPlusTwo", jumpTo(0x00100012, special(0x09, t9, 0, ra)), "r27", "0000000000100012"},
		FidelityCase{"Kseg0PlusThree", jumpTo(0x80100013, special(0x08, t9, 0, 0)), "r29", "ffffffff80100013"},
		FidelityCase{"ReturnFromException", {immediate(0x0F, 0, t9, 0x0010), immediate(0x0D, t9, t9, 0x0042),
												 mtc0(t9, 14), 0x42000018},
			"r27", "0000000000100042"},
		FidelityCase{"PastTheEndOfRam", jumpTo(0x01FFFFFE, special(0x08, t9, 0, 0)), "r29", "0000000001fffffe"}),
	caseName);

// A word patched ahead in the running block and flushed the console's way (CACHE IHIN on its line,
// SYNC.P) runs in its new form: addiu a1, zero, 0x1234 over li a1, 1. Stored through kseg1, or
// through kuseg and written back from the data cache (DHWOIN, SYNC.L) first; the word right after
// the flush, 40 words on, or the delay slot of the block's closing branch.
constexpr uint32_t patchedWord = 0x24051234;
std::vector<uint32_t> patchAndFlush(uint32_t base, uint32_t ahead, bool writeBack, bool inSlot)
{
	const uint32_t at = (writeBack ? 8 : 6) + ahead + (inSlot ? 1 : 0);
	std::vector<uint32_t> code = {immediate(0x0F, 0, t0, base), immediate(0x0F, 0, t1, patchedWord >> 16),
		immediate(0x0D, t1, t1, patchedWord & 0xFFFF), immediate(0x2B, t0, t1, at * 4)};
	if (writeBack)
	{
		code.push_back(cacheOp(0x1C, t0, at * 4));
		code.push_back(0x0000000F); // sync.l
	}
	code.push_back(cacheOp(0x0B, t0, at * 4));
	code.push_back(0x0000040F); // sync.p
	code.resize(code.size() + ahead, 0);
	if (inSlot)
		code.push_back(immediate(0x04, 0, 0, 2));
	code.push_back(immediate(0x0D, 0, a1, 1));
	code.push_back(0);
	return code;
}

INSTANTIATE_TEST_SUITE_P(PatchAndFlush, RecFidelityCase,
	::testing::Values(FidelityCase{"ThroughKseg1", patchAndFlush(0xA010, 0, false, false), "r5", "0000000000001234"},
		FidelityCase{"WrittenBack", patchAndFlush(0x0010, 0, true, false), "r5", "0000000000001234"},
		FidelityCase{"FortyWordsAhead", patchAndFlush(0xA010, 40, false, false), "r5", "0000000000001234"},
		FidelityCase{"InTheClosingDelaySlot", patchAndFlush(0xA010, 3, false, true), "r5", "0000000000001234"}),
	caseName);

INSTANTIATE_TEST_SUITE_P(TlbMissEveryWidth, RecFidelityCase, ::testing::ValuesIn(everyMiss()), caseName);

// Code under the TLB. storeWord writes a word through kseg1; mapPages makes entry 1 map the
// 8 KB at virt onto physical phys (uncached, dirty, valid, global) through k0.
void storeWord(std::vector<uint32_t>& code, uint32_t phys, uint32_t word)
{
	const uint32_t address = 0xA0000000 | phys;
	code.insert(code.end(), {immediate(0x0F, 0, t1, word >> 16), immediate(0x0D, t1, t1, word & 0xFFFF),
								immediate(0x0F, 0, t0, (address + 0x8000) >> 16), immediate(0x2B, t0, t1, address & 0xFFFF)});
}

void storeWords(std::vector<uint32_t>& code, uint32_t phys, std::initializer_list<uint32_t> words)
{
	for (uint32_t word : words)
		storeWord(code, phys, word), phys += 4;
}

void loadPair(std::vector<uint32_t>& code, uint32_t r, uint32_t value)
{
	code.push_back(immediate(0x0F, 0, r, value >> 16));
	code.push_back(immediate(0x0D, r, r, value & 0xFFFF));
}

void mapPages(std::vector<uint32_t>& code, uint32_t virt, uint32_t phys)
{
	loadPair(code, k0, ((phys >> 12) << 6) | 0x17);
	code.push_back(mtc0(k0, 2));
	loadPair(code, k0, (((phys >> 12) + 1) << 6) | 0x17);
	code.push_back(mtc0(k0, 3));
	code.push_back(mtc0(0, 5));
	loadPair(code, k0, virt);
	code.push_back(mtc0(k0, 10));
	code.insert(code.end(), {immediate(0x0D, 0, k0, 1), mtc0(k0, 0), 0x42000002, 0});
}

// The words at virt are the mapped page's: a BGEZAL there links virt + 12 (and leaves v0 =
// 0x1234), where kuseg's untranslated view of the address holds other words.
std::vector<uint32_t> mappedCode(uint32_t virt)
{
	std::vector<uint32_t> code;
	storeWords(code, 0x180000, {immediate(0x0D, 0, v0, 0x1234), regimm(0x11, 0, 1), 0, special(0x0D, 0, 0, 0)});
	storeWords(code, 0x400000, {immediate(0x0D, 0, v0, 0xDEAD), special(0x0D, 0, 0, 0)});
	mapPages(code, virt, 0x180000);
	loadPair(code, t9, virt);
	code.insert(code.end(), {special(0x08, t9, 0, 0), 0});
	return code;
}

// A call of virt under one mapping, then under another (s0, s1 the two results): the second
// call runs the new page's words.
std::vector<uint32_t> remappedCode(uint32_t virt)
{
	std::vector<uint32_t> code;
	storeWords(code, 0x180000, {immediate(0x0D, 0, v0, 0x1111), special(0x08, ra, 0, 0), 0});
	storeWords(code, 0x182000, {immediate(0x0D, 0, v0, 0x2222), special(0x08, ra, 0, 0), 0});
	loadPair(code, t9, virt);
	for (uint32_t phys : {0x180000u, 0x182000u})
	{
		mapPages(code, virt, phys);
		code.insert(code.end(), {special(0x09, t9, 0, ra), 0, special(0x25, v0, 0, phys == 0x180000 ? s0 : s1)});
	}
	return code;
}

std::vector<FidelityCase> codeUnderTheTlb()
{
	const std::pair<const char*, uint32_t> segments[] = {{"Kuseg", 0x00400000}, {"Segment2", 0x20400000},
		{"Segment3", 0x30400000}, {"Segment4", 0x40400000}, {"Kseg2", 0xC0400000}, {"Kseg3", 0xE0400000}};
	static std::vector<std::string> names;
	static std::vector<std::string> links;
	names.reserve(3 * std::size(segments));
	links.reserve(std::size(segments));
	std::vector<FidelityCase> cases;
	for (const auto& [name, virt] : segments)
	{
		char link[20];
		std::snprintf(link, sizeof(link), "%016llx", (unsigned long long)(virt + 12));
		links.push_back(link);
		names.push_back(std::string(name) + "_RunsTheMappedWords");
		cases.push_back(FidelityCase{names.back().c_str(), mappedCode(virt), "r31", links.back().c_str()});
		names.push_back(std::string(name) + "_FirstMapping");
		cases.push_back(FidelityCase{names.back().c_str(), remappedCode(virt), "r16", "0000000000001111"});
		names.push_back(std::string(name) + "_Remapped");
		cases.push_back(FidelityCase{names.back().c_str(), remappedCode(virt), "r17", "0000000000002222"});
	}
	static const char* const kusegResult = "KusegResult";
	cases.push_back(FidelityCase{kusegResult, mappedCode(0x00400000), "r2", "0000000000001234"});
	return cases;
}

INSTANTIATE_TEST_SUITE_P(CodeUnderTheTlb, RecFidelityCase, ::testing::ValuesIn(codeUnderTheTlb()), caseName);

// The IPU output FIFO window (t2 = 0x10007000) with the FIFO empty: a doubleword or word read
// there is zero, a quadword read writes nothing (the destination keeps its value); the input
// FIFO's addresses (bit 4 set) read a zero quadword.
constexpr uint32_t t2IsIpuFifo = immediate(0x0F, 0, t2, 0x1000);
constexpr uint32_t ipuFifoPage = immediate(0x0D, t2, t2, 0x7000);

INSTANTIATE_TEST_SUITE_P(EmptyIpuOutputFifo, RecFidelityCase,
	::testing::Values(
		FidelityCase{"Doubleword", {t2IsIpuFifo, ipuFifoPage, t1Is1234, immediate(0x37, t2, t1, 0x9C0)}, "r9",
			"0000000000000000", ""},
		FidelityCase{"UpperDoubleword", {t2IsIpuFifo, ipuFifoPage, t1Is1234, immediate(0x37, t2, t1, 0x9C8)}, "r9",
			"0000000000000000", ""},
		FidelityCase{"Word", {t2IsIpuFifo, ipuFifoPage, t1Is1234, immediate(0x23, t2, t1, 0x9CC)}, "r9",
			"0000000000000000", ""},
		FidelityCase{"Halfword", {t2IsIpuFifo, ipuFifoPage, t1Is1234, immediate(0x25, t2, t1, 0x9C6)}, "r9",
			"0000000000000000", ""},
		FidelityCase{"Quadword", {t2IsIpuFifo, ipuFifoPage, t1Is1234, immediate(0x1E, t2, t1, 0x9C0)}, "r9",
			"0000000000001234", ""},
		FidelityCase{"QuadwordOfTheInputFifo",
			{t2IsIpuFifo, ipuFifoPage, t1Is1234, immediate(0x1E, t2, t1, 0x9D0)}, "r9", "0000000000000000", ""},
		FidelityCase{"DoublewordAtAKnownAddress",
			{immediate(0x0F, 0, t2, 0x1000), t1Is1234, immediate(0x37, t2, t1, 0x79C0)}, "r9", "0000000000000000",
			""}),
	caseName);

// Words the program never runs (after its last BREAK) compile with its block and log nothing; a
// reserved word that runs logs nothing either, as under the interpreter.
INSTANTIATE_TEST_SUITE_P(Unrecognized, RecFidelityCase,
	::testing::Values(FidelityCase{"AfterTheBreak", {t1Is1234, special(0x0D, 0, 0, 0), 0x74000000, 0x70000002}, "r9",
						  "0000000000001234", ""},
		FidelityCase{"Run", {0x74000000, 0x70000002, 0x4200003F, 0x4600003F, t1Is1234}, "r9", "0000000000001234",
			""}),
	caseName);
} // namespace
