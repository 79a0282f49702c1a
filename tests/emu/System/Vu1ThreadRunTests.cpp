// The running machine with microVU1 on the VU1 thread: the VU1 picture guest keeps the thread busy
// while the core thread is paused, resumed and suspended, and its lines go on in order.
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/Vu1Thread.h"

#include "RunningMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
class Vu1ThreadRun : public Vu1ThreadMachine
{
protected:
	Vu1ThreadRun() : Vu1ThreadMachine(QN_VU1_PICTURE_ROM) {}

	// The guest's "VU1 picture NN" lines so far.
	std::vector<std::string> Rounds() const { return LinesStartingWith("VU1 picture "); }

	// Returns once the VU1 thread runs a program (or after a while without one).
	static bool WaitUntilVu1Busy()
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (vu1Thread.IsIdle())
			if (std::chrono::steady_clock::now() > deadline)
				return false;
		return true;
	}
};

TEST_F(Vu1ThreadRun, PauseResumeAndSuspendWhileTheThreadIsBusy)
{
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForRounds(1);
	EXPECT_EQ(vu1Cpu, &mvu1Cpu);
	int caughtBusy = 0;
	for (int i = 0; i < 8; i++)
	{
		const bool busy = WaitUntilVu1Busy();
		caughtBusy += busy;
		if (i % 4 == 3)
		{
			// A suspend closes the plugins only after the queued VU1 work has run.
			OnExecutor([] { TheCoreThread.Suspend(true); });
			EXPECT_TRUE(vu1Thread.IsIdle());
		}
		else
			OnExecutor([] { TheCoreThread.Pause(); });
		const size_t stopped = Rounds().size();
		EXPECT_TRUE(vu1Thread.WaitForIdle()) << "the VU1 thread ended";
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		EXPECT_EQ(Rounds().size(), stopped) << "the machine ran on while stopped";
		OnExecutor([] { TheCoreThread.Resume(); });
		WaitForRounds(stopped + 2);
	}
	EXPECT_GT(caughtBusy, 0) << "the VU1 thread was never seen running a program";
	// Every round once, in order.
	const std::vector<std::string> rounds = Rounds();
	for (size_t n = 0; n < rounds.size() && n < 100; n++)
		ASSERT_EQ(rounds[n], "VU1 picture " + std::to_string(n / 10) + std::to_string(n % 10) + "\n") << n;
}
} // namespace
