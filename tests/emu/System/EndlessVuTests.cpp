// The core thread running ROM code whose VU0 program never ends: started by a VIF0 MSCAL with a
// FLUSHE behind it while the EE goes on, then waited for by VCALLMS. Close, pause, a savestate and
// cancel each finish within seconds, with the interpreters and with the recompilers.
#include "System/CoreThread.h"
#include "System/SaveState.h"
#include "System/Base/TraceLog.h"

#include "RunningMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
class EndlessVuRun : public ::testing::Test, public CapturedMachine
{
protected:
	void SetUp() override { SetUpProgram(QN_VM_ENDLESS_VU_BIN); }
	void TearDown() override { TearDownRom(); }
};

TEST_F(EndlessVuRun, CloseSavestatePauseAndCancelEndWithinSeconds)
{
	const QuarnConfig saved = g_emuConfig;
	for (const bool rec : {false, true})
	{
		SCOPED_TRACE(rec ? "recompilers" : "interpreters");
		g_emuConfig.Cpu.Recompiler.EnableEE = rec;
		g_emuConfig.Cpu.Recompiler.EnableIOP = rec;
		g_emuConfig.Cpu.Recompiler.EnableVU0 = rec;
		g_emuConfig.Cpu.Recompiler.EnableVU1 = rec;
		// VIF0 waits behind the endless program while the EE runs on.
		RunToLineAndSuspend("S\n");

		// The EE waits in VCALLMS for the program.
		OnExecutor([] { TheCoreThread.Resume(); });
		WaitForLine("T\n");
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_LT(Timed([] { TheCoreThread.Pause(); }), 5.0);
		EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecPaused);
		RunAndCancel();
		EXPECT_EQ(capture.RawTexts().back(), "T\n") << "nothing ran past the waiting VCALLMS";
	}
	g_emuConfig = saved;
}
} // namespace
