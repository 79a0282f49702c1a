// IOP guest programs built from source: the console test ROM.
#include "IopTestSupport.h"

#ifdef QUARN_HAVE_RIG
#include "TestSupport/RigFrontEnd.h"
#include "System/Base/TraceLog.h"
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

using namespace IopTestSupport;

namespace
{
class IopGuestTest : public IopTest
{
protected:
	static bool loadRom(const char* path)
	{
		std::ifstream file(path, std::ios::binary);
		const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		if (image.empty() || image.size() > sizeof(eeMemory->rom))
			return false;
		std::memcpy(eeMemory->rom, image.data(), image.size());
		return true;
	}
};

#ifdef QUARN_IOP_HELLO_ROM
// The ROM's reset code tells the IOP from the EE by PRId and prints once through the console register.
TEST_F(IopGuestTest, HelloRomPrintsOnceWithIopOutEnabled)
{
	ASSERT_TRUE(loadRom(QUARN_IOP_HELLO_ROM)) << QUARN_IOP_HELLO_ROM;
	iopCpuReset();
	CapturedConsole console;
	ConsoleLogIOPout.Enabled = true;
	for (int slice = 0; slice < 50; ++slice)
		iopCpu->ExecuteCycles(8 * 64);
	ConsoleLogIOPout.Enabled = false;
	EXPECT_EQ(console.Text(), "Hello IOP\n");
}

TEST_F(IopGuestTest, HelloRomIsSilentWithIopOutDisabled)
{
	ASSERT_TRUE(loadRom(QUARN_IOP_HELLO_ROM)) << QUARN_IOP_HELLO_ROM;
	iopCpuReset();
	CapturedConsole console;
	for (int slice = 0; slice < 50; ++slice)
		iopCpu->ExecuteCycles(8 * 64);
	EXPECT_EQ(console.Text(), "");
	EXPECT_EQ(iopHwReg8(IopHwStdout), '\n');
}

#ifdef QUARN_HAVE_RIG
// quarn-rig --cpu iop: the guest text goes to standard output, once.
TEST(IopRig, HelloRomThroughTheRig)
{
	const RigFrontEndRun run = runRigFrontEnd({"--cpu", "iop", "--rom", QUARN_IOP_HELLO_ROM, "--budget", "2000"});
	EXPECT_EQ(run.status, 3);  // the ROM ends in an endless loop: the budget stops it
	EXPECT_EQ(run.out, "Hello IOP\n");
}
#endif
#endif
}
