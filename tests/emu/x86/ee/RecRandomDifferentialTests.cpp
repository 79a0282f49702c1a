// Random EE programs under the interpreter and the recompiler, from fixed seeds: every form of
// the generator appears, and no program leaves other registers or data; in the standard mode and
// in the wide mode (overflow traps, TLB misses, COP2 with VU0's registers) and in the misaligned
// mode (the wide mode's forms with the address errors of the aligned loads and stores); the error
// lines of the two logs agree too.
#include "EeRandomPrograms.h"
#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
void expectMatches(uint32_t seed, uint32_t count, EeRandomPrograms::Mode mode)
{
	// The TLB misses and address errors are reported on the console.
	const ConsoleCapture quiet;
	const EeRandomPrograms::Summary summary = EeRandomPrograms::Run(seed, 0, count, mode);
	for (const std::string& report : summary.reports)
		ADD_FAILURE() << report;
	EXPECT_EQ(summary.mismatches, 0u) << "of " << summary.programs << " programs";
	for (const std::string& name : EeRandomPrograms::FormNames(mode))
	{
		EXPECT_TRUE(summary.formsSeen.count(name)) << name << " never generated";
	}
}

TEST(RecRandomDifferential, ProgramsFromFixedSeedsLeaveTheInterpretersState)
{
	expectMatches(0x5EED0052, 1500, EeRandomPrograms::Mode::Standard);
}

TEST(RecRandomDifferential, WideProgramsFromFixedSeedsLeaveTheInterpretersState)
{
	expectMatches(0x5EED0058, 1800, EeRandomPrograms::Mode::Wide);
}

TEST(RecRandomDifferential, MisalignedProgramsFromFixedSeedsLeaveTheInterpretersState)
{
	expectMatches(0x5EED0059, 2200, EeRandomPrograms::Mode::Misaligned);
}
}
