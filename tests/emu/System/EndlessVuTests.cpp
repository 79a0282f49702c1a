// The core thread running ROM code whose VU0 program never ends: started by a VIF0 MSCAL with a
// FLUSHE behind it while the EE goes on, then waited for by VCALLMS. Close, pause, a savestate and
// cancel each finish within seconds, with the interpreters and with the recompilers.
#include "System/CoreThread.h"
#include "System/SaveState.h"
#include "System/TraceLog.h"

#include "TestSupport/ConsoleCapture.h"

#include "RunningMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace
{
class EndlessVuRun : public ::testing::Test, public RunningMachine
{
protected:
	void SetUp() override
	{
		RunningMachine::SetUp(QN_VM_ENDLESS_VU_BIN);
		ConsoleLogEEout.Enabled = true;
	}

	void TearDown() override
	{
		RunningMachine::TearDown();
		ConsoleLogEEout.Enabled = false;
	}

	// Waits until the guest has printed line (as its latest line).
	void WaitForLine(const std::string& line)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		for (;;)
		{
			const std::vector<std::string> lines = capture.RawTexts();
			if (!lines.empty() && lines.back() == line)
				return;
			ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no " << line;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}

	// Seconds the executor took to run fn.
	double Timed(const std::function<void()>& fn)
	{
		const auto start = std::chrono::steady_clock::now();
		OnExecutor(fn);
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}

	ConsoleCapture capture;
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
		OnExecutor([] { TheCoreThread.Reset(); });
		OnExecutor([] { TheCoreThread.Resume(); });
		// VIF0 waits behind the endless program while the EE runs on.
		WaitForLine("S\n");
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_LT(Timed([] { TheCoreThread.Suspend(true); }), 5.0);
		EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecClosed);
		size_t stateBytes = 0;
		OnExecutor([&] {
			SafeArray<uint8_t> buffer;
			StateSaver saver(buffer);
			saver.FreezeEverything();
			stateBytes = saver.GetPosition();
		});
		EXPECT_GT(stateBytes, 0u);

		// The EE waits in VCALLMS for the program.
		OnExecutor([] { TheCoreThread.Resume(); });
		WaitForLine("T\n");
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_LT(Timed([] { TheCoreThread.Pause(); }), 5.0);
		EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecPaused);
		OnExecutor([] { TheCoreThread.Resume(); });
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_LT(Timed([] { TheCoreThread.Cancel(); }), 5.0);
		EXPECT_FALSE(TheCoreThread.IsRunning());
		EXPECT_EQ(capture.RawTexts().back(), "T\n") << "nothing ran past the waiting VCALLMS";
	}
	g_emuConfig = saved;
}
} // namespace
