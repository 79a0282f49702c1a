// The test ROM as the machine's BIOS: loaded by the reset through the BIOS loader, it starts the
// EE and IOP programs embedded in it at the reset vector (the EE's through the ROM's EELOAD).
#include "TestSupport/BiosSettings.h"
#include "TestSupport/RigFrontEnd.h"

#include "Rig.h"
#include "memory/BiosImage.h"
#include "ee/R5900.h"
#include "iop/IopCpu.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(RomBoot, TheResetLoadsTheRomAsTheBiosAndStartsAtTheResetVector)
{
	std::string error;
	ASSERT_TRUE(Rig::BootRom(QUARN_TEST_ROM_PROGRAMS, error)) << error;
	clearTestSettings();
	EXPECT_EQ(cpuRegs.pc, 0xBFC00000u);
	EXPECT_EQ(cpuRegs.cycle, 0u);
	EXPECT_EQ(iopRegs.pc, 0xBFC00000u);
	EXPECT_EQ(BiosVersion, 0x0100u);
	EXPECT_EQ(BiosDescription.ToStdString(), "Test    v01.00(21/12/2026)  Devel");
}

TEST(RomBoot, TheEmbeddedEeProgramRuns)
{
	const RigFrontEndRun run = runRigFrontEnd({"--rom", QUARN_TEST_ROM_PROGRAMS, "--budget", "1000000"});
	EXPECT_EQ(run.status, 0) << run.err; // the program's BREAK
	// The console makes CR LF one line end; the IOP's program may have printed its line before.
	const std::string tail = "HELLO\n";
	ASSERT_GE(run.out.size(), tail.size()) << run.out;
	EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
	EXPECT_NE(run.err.find("Running BIOS (Test v1.0)"), std::string::npos) << run.err;
}

TEST(RomBoot, TheEmbeddedIopProgramRuns)
{
	const RigFrontEndRun run = runRigFrontEnd({"--cpu", "iop", "--rom", QUARN_TEST_ROM_PROGRAMS, "--budget", "1000000"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out, "IOP program started by the test ROM\n");
}

TEST(RomBoot, WithoutProgramsBothProcessorsIdle)
{
	for (const char* cpu : {"ee", "iop"})
	{
		const RigFrontEndRun run = runRigFrontEnd({"--cpu", cpu, "--rom", QUARN_TEST_ROM, "--budget", "100000"});
		EXPECT_EQ(run.status, 3) << cpu << run.err; // the whole budget
		EXPECT_EQ(run.out, "") << cpu;
	}
}
} // namespace
