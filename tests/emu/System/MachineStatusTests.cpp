// The GS figures the front end reads on its own thread: the copy the core thread publishes at
// each vsync. Also run under helgrind, where a read of the registers themselves is a race.
#include "System/MachineStatus.h"

#include "System/Base/VmCoreHooks.h"
#include "gs/GsRegs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Sets the registers for round n and runs the core thread's vsync hook.
void vsyncWith(uint32_t n)
{
	gsVideoMode = n & 1;
	gsReg64(GsRegSmode2) = n & 3;
	coreThreadApplyVsyncPatches();
}

TEST(VsyncStatus, TheFrontEndReadsWhatTheCorePublishedAtItsLastVsync)
{
	vsyncWith(3);
	gsVideoMode = 0;
	gsReg64(GsRegSmode2) = 0;
	EXPECT_EQ(sysGsVideoMode(), 1u) << "a change after the vsync waits for the next one";
	EXPECT_EQ(sysGsSmode2(), 3u);
	vsyncWith(0);
	EXPECT_EQ(sysGsVideoMode(), 0u);
	EXPECT_EQ(sysGsSmode2(), 0u);
}

// The core thread changes both registers at every vsync while another thread reads them; under
// helgrind every read is ordered with the publishing it returns.
TEST(VsyncStatus, ReadsOnAnotherThreadWhileTheCorePublishes)
{
	constexpr uint32_t Vsyncs = 2000;
	std::atomic<bool> reading{false}, done{false};
	std::thread core([&reading, &done] {
		while (!reading.load())
			std::this_thread::yield();
		for (uint32_t n = 0; n < Vsyncs; n++)
		{
			vsyncWith(n);
			std::this_thread::yield();
		}
		done.store(true);
	});
	uint32_t outOfRange = 0;
	reading.store(true);
	while (!done.load())
	{
		if (sysGsVideoMode() > 1 || sysGsSmode2() > 3)
			outOfRange++;
		std::this_thread::yield();
	}
	core.join();
	EXPECT_EQ(outOfRange, 0u);
	EXPECT_EQ(sysGsVideoMode(), (Vsyncs - 1) & 1);
	EXPECT_EQ(sysGsSmode2(), uint64_t((Vsyncs - 1) & 3));
	vsyncWith(0);
}
} // namespace
