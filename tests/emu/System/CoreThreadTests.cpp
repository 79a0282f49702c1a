// The core thread running ROM code with the interpreters and our stand-in plugins, driven from
// the executor: suspended, paused, resumed and reset, with settings and state loads refused while
// the machine executes.
#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"
#include "System/PluginManager.h"
#include "System/SaveState.h"
#include "System/Base/TraceLog.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "x86/ee/iR5900.h"
#include "x86/iop/iR3000A.h"
#include "cdvd/CdvdApi.h"
#include "sio/SioOptions.h"

#include "emitter/x86cpu.h"

#include "TestSupport/BiosSettings.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include "RunningMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
class CoreThreadRun : public ::testing::Test, public RunningMachine
{
protected:
	void SetUp() override
	{
		RunningMachine::SetUp();
		ConsoleLogEEout.Enabled = true;
	}

	void TearDown() override
	{
		RunningMachine::TearDown();
		ConsoleLogEEout.Enabled = false;
	}

	std::vector<std::string> Lines() const { return capture.RawTexts(); }

	// Waits until the guest has printed n lines in all (or the text ends with "END").
	void WaitForLines(size_t n)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while (Lines().size() < n)
		{
			ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the guest stopped after " << Lines().size();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}

	static std::vector<std::string> Run(size_t lines, bool end)
	{
		std::vector<std::string> out;
		for (size_t i = 0; i < lines; i++)
			out.push_back("L" + std::to_string(i / 10) + std::to_string(i % 10) + "\n");
		if (end)
			out.push_back("END\n");
		return out;
	}

	ConsoleCapture capture;
};

TEST_F(CoreThreadRun, OutputArrivesOnceInOrderThroughSuspendPauseAndReset)
{
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForLines(2);
	EXPECT_TRUE(TheCoreThread.IsMachineActive());

	OnExecutor([] { TheCoreThread.Suspend(true); });
	EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecClosed);
	EXPECT_FALSE(ThePluginManager.AnyOpen());
	const size_t atSuspend = Lines().size();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(Lines().size(), atSuspend);

	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForLines(atSuspend + 2);
	EXPECT_TRUE(ThePluginManager.IsOpen(PluginGS));
	OnExecutor([] { TheCoreThread.Pause(); });
	EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecPaused);
	// Paused keeps the plugins open.
	EXPECT_TRUE(ThePluginManager.IsOpen(PluginPAD));
	const size_t atPause = Lines().size();
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForLines(atPause + 2);

	// The reset restarts the program from the reset vector at the next resume.
	OnExecutor([] { TheCoreThread.Reset(); });
	const size_t firstRun = Lines().size();
	EXPECT_FALSE(TheCoreThread.IsMachineActive());
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForLines(firstRun + 41);

	std::vector<std::string> expected = Run(firstRun, false);
	for (const std::string& line : Run(40, true))
		expected.push_back(line);
	EXPECT_EQ(Lines(), expected);
}

TEST_F(CoreThreadRun, SettingsAndStatesChangeOnlyWhileStopped)
{
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForLines(1);
	QuarnConfig changed = g_emuConfig;
	changed.Gamefixes.EETimingHack = !changed.Gamefixes.EETimingHack;
	bool refused = false;
	OnExecutor([&] {
		try
		{
			TheCoreThread.ChangeSettings(changed);
		}
		catch (const Exception::CancelEvent&)
		{
			refused = true;
		}
	});
	EXPECT_TRUE(refused);
	EXPECT_NE(g_emuConfig.Gamefixes.EETimingHack, changed.Gamefixes.EETimingHack);
	OnExecutor([&] { EXPECT_THROW(TheCoreThread.ThawFromMemory({1, 2, 3}), Exception::CancelEvent); });

	OnExecutor([] { TheCoreThread.Suspend(true); });
	ASSERT_FALSE(TheCoreThread.IsRecompilerResetPending());
	ASSERT_FALSE(TheCoreThread.IsVsyncResetPending());
	const QuarnConfig saved = g_emuConfig;
	OnExecutor([&] { TheCoreThread.ChangeSettings(changed); });
	EXPECT_EQ(g_emuConfig.Gamefixes.EETimingHack, changed.Gamefixes.EETimingHack);
	EXPECT_TRUE(TheCoreThread.IsRecompilerResetPending());
	EXPECT_FALSE(TheCoreThread.IsVsyncResetPending());
	// A later change of the GS part alone keeps the pending cache reset.
	QuarnConfig gsOnly = changed;
	gsOnly.GS.FramesToSkip++;
	OnExecutor([&] { TheCoreThread.ChangeSettings(gsOnly); });
	EXPECT_TRUE(TheCoreThread.IsRecompilerResetPending());
	EXPECT_TRUE(TheCoreThread.IsVsyncResetPending());

	// A state loaded while stopped replaces the pending reset.
	OnExecutor([] { TheCoreThread.Reset(); });
	EXPECT_TRUE(TheCoreThread.IsMachineResetPending());
	std::vector<uint8_t> state;
	OnExecutor([&] {
		SafeArray<uint8_t> buffer;
		StateSaver saver(buffer);
		saver.FreezeEverything();
		state.assign(buffer.GetPtr(), buffer.GetPtr() + saver.GetPosition());
	});
	// A broken state is refused and changes nothing; a whole one loads.
	OnExecutor([&] { EXPECT_THROW(TheCoreThread.ThawFromMemory({1, 2, 3}), Exception::BaseException); });
	EXPECT_TRUE(TheCoreThread.IsMachineResetPending());
	OnExecutor([&] { TheCoreThread.ThawFromMemory(state); });
	EXPECT_FALSE(TheCoreThread.IsMachineResetPending());

	// The machine goes on from where it was.
	const size_t before = Lines().size();
	OnExecutor([&] { TheCoreThread.Resume(); });
	WaitForLines(before + 1);
	EXPECT_NE(Lines().back(), "L00\n");
	EXPECT_FALSE(TheCoreThread.IsRecompilerResetPending());
	EXPECT_FALSE(TheCoreThread.IsVsyncResetPending());
	OnExecutor([&] {
		TheCoreThread.Suspend(true);
		TheCoreThread.ChangeSettings(saved);
	});
}

// A cancel reaches the running machine wherever it is: in the interpreter, or in generated code
// or a host routine that it called (the console output of the guest's lines), which only the
// recompilers' exit poll may leave. Started and cancelled many times it ends every time.
TEST_F(CoreThreadRun, EndsCleanlyWhenCancelledInAnyProvider)
{
	const QuarnConfig saved = g_emuConfig;
	for (const bool rec : {true, false})
		for (int i = 0; i < 24; i++)
		{
			g_emuConfig.Cpu.Recompiler.EnableEE = rec;
			g_emuConfig.Cpu.Recompiler.EnableIOP = rec;
			const size_t before = Lines().size();
			OnExecutor([] { TheCoreThread.Resume(); });
			WaitForLines(before + 1 + i % 3);
			OnExecutor([] { TheCoreThread.Cancel(); });
			ASSERT_FALSE(TheCoreThread.IsRunning());
			EXPECT_EQ(eeCpu == &eeRecCpu, rec);
			EXPECT_EQ(iopCpu == &iopRecCpu, rec);
		}
	g_emuConfig = saved;
}

TEST(CoreThread, DoesNotStartWithAPluginMissing)
{
	ConsoleCapture capture;
	EXPECT_FALSE(ThePluginManager.AllLoaded());
	EXPECT_THROW(TheCoreThread.Resume(), Exception::ThreadCreationError);
	EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecNoThread);
}
}
