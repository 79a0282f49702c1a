// The recompile routine of each instruction record.
#include "x86/ee/iR5900Recompilers.h"

#include "ee/R5900OpcodeTables.h"
#include "x86/microVU/MicroVuMacro.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using Routine = void (*)();

TEST(RecRoutineTable, RecordsCompileThroughTheirRoutines)
{
	const struct
	{
		uint32_t word;
		Routine routine;
	} cases[] = {
		{0x00000000, recSLL},
		{0x00000020, nullptr},       // ADD: a call of the interpreter routine (the overflow exception)
		{0x00000021, recADD},        // ADDU
		{0x64000000, recDADDI},      // DADDIU
		{0x60000000, nullptr},       // DADDI
		{0x48000000, cop2RecDispatch},
		{0x4C000000, recUnknown},    // primary slot 19
		{0x70000005, recMmiUnknown}, // MMI slot 5
		{0x41000000, recCop0_BC0F},
		{0x42000018, recCop0_ERET},
		{0x44600000, recCop1Unknown}, // COP1 slot 3
		{0x45000000, recBC1F},
		{0x46000000, recCop1_ADD_S},
		{0x46800020, recCop1_CVT_S},
		{0xBC000000, nullptr},       // CACHE: a call of the interpreter routine
		{0xCC000000, recNothing},    // PREF
		{0x68000000, nullptr},       // LDL: a call of the interpreter routine
		{0x70000349, nullptr},       // PDIVW
	};
	for (const auto& c : cases)
		EXPECT_EQ(recEeRoutineOf(*eeDecodeOpcode(c.word)), c.routine) << std::hex << c.word;
	EXPECT_EQ(recEeRoutineOf(eeTablePrimary[0]), nullptr) << "a selector record";
}

TEST(RecRoutineTable, EveryRoutineIsReachedFromADecodeSlot)
{
	std::set<Routine> reached;
	for (const auto* table : {eeTablePrimary.data(), eeTableSpecial.data(), eeTableMmi.data(), eeTableCop0C0.data(),
			 eeTableCop1S.data(), eeTableCop1W.data()})
		for (int i = 0; i < 64; i++)
			reached.insert(recEeRoutineOf(table[i]));
	for (const auto* table : {eeTableRegimm.data(), eeTableMmi0.data(), eeTableMmi1.data(), eeTableMmi2.data(),
			 eeTableMmi3.data(), eeTableCop0.data(), eeTableCop0Bc0.data(), eeTableCop1.data(), eeTableCop1Bc1.data()})
		for (int i = 0; i < 32; i++)
			reached.insert(recEeRoutineOf(table[i]));
#define REC_ROUTINE(name) rec##name,
#define REC_ROUTINE_COP0(name) recCop0_##name,
#define REC_ROUTINE_COP1(name) recCop1_##name,
	const Routine listed[] = {REC_EE_OWN(REC_ROUTINE) REC_EE_COP0(REC_ROUTINE_COP0) REC_EE_COP1(REC_ROUTINE_COP1)};
#undef REC_ROUTINE
#undef REC_ROUTINE_COP0
#undef REC_ROUTINE_COP1
	for (Routine r : listed)
		EXPECT_TRUE(reached.count(r)) << "a listed routine no record reaches";
}
} // namespace
