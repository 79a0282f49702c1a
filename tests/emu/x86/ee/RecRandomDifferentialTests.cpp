// Random EE programs under the interpreter and the recompiler, from fixed seeds: every form of
// the generator appears, and no program leaves other registers or data.
#include "EeRandomPrograms.h"

#include <gtest/gtest.h>

namespace
{
TEST(RecRandomDifferential, ProgramsFromFixedSeedsLeaveTheInterpretersState)
{
	const EeRandomPrograms::Summary summary = EeRandomPrograms::Run(0x5EED0052, 0, 1500);
	for (const std::string& report : summary.reports)
		ADD_FAILURE() << report;
	EXPECT_EQ(summary.mismatches, 0u) << "of " << summary.programs << " programs";
	for (const std::string& name : EeRandomPrograms::FormNames())
	{
		EXPECT_TRUE(summary.formsSeen.count(name)) << name << " never generated";
	}
}
}
