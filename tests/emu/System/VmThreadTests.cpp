// The suspendable thread's mode table through a small subclass that counts its hook calls.
#include "System/Base/VmThreadBase.h"

#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
// Drives a suspendable thread through strings of resume, suspend, pause and cancel requests, then
// compares the mode it ends in and the number of hook calls with expected values. The worker polls
// for requests once per small unit of work, and its hooks raise atomic counters that are copied
// into a plain snapshot for comparison. Settled modes come from a table of step strings; transient
// ones need the worker held at a gate, where it cannot poll. Tests cancel the thread before its
// object is destroyed.
struct Counts
{
	int close = 0, pause = 0, continueClosed = 0, continuePaused = 0, beforeResume = 0;
	bool operator==(const Counts& o) const
	{
		return close == o.close && pause == o.pause && continueClosed == o.continueClosed &&
			continuePaused == o.continuePaused && beforeResume == o.beforeResume;
	}
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
	return out << "{close " << c.close << ", pause " << c.pause << ", continue closed " << c.continueClosed
			   << ", continue paused " << c.continuePaused << ", before resume " << c.beforeResume << "}";
}

// Works in small units; a unit can be held at a gate by the test.
class CountingThread : public VmThreadBase
{
public:
	CountingThread() : VmThreadBase(L"CountingThread") {}
	// A last stop while the counters and the gate still exist; after the tests' own Cancel this is
	// a repeated call.
	~CountingThread() override { Cancel(); }

	Counts Taken() const
	{
		// Five separate loads, in the member order of Counts: the snapshot is consistent only
		// while the worker is calling no hooks.
		return Counts{close.load(), pause.load(), continueClosed.load(), continuePaused.load(), beforeResume.load()};
	}
	int Units() const { return units.load(); }
	// Takes an absolute count, not a number of further units, and has no time limit: it hangs if
	// the worker never gets there.
	void WaitForUnits(int n) const
	{
		while (units.load() < n)
			std::this_thread::sleep_for(std::chrono::microseconds(100));
	}

	std::atomic<bool> pluginsLoaded{true};
	std::atomic<bool> holdAtGate{false};
	std::atomic<bool> atGate{false};
	Threading::Semaphore gate;

protected:
	void RunTask() override
	{
		eventSemaphore.WaitNoYield();
		for (;;)
		{
			// Requests are answered here, between units. The loop has no exit of its own; ending
			// the thread is left to Cancel.
			PollStateInThread();
			if (holdAtGate.load())
			{
				// Raised before the wait, so a test that sees it knows the worker is past its
				// poll. A post arriving before the wait starts is kept by the semaphore.
				atGate = true;
				gate.WaitNoYield();
				atGate = false;
			}
			units++;
			std::this_thread::sleep_for(std::chrono::microseconds(50));
		}
	}
	void BeforeResume() override { beforeResume++; }
	void CloseInThread() override { close++; }
	void PauseInThread() override { pause++; }
	// A new thread's first run counts as continued from closed: "R" alone gives continueClosed 1.
	void ContinueInThread(bool wasClosed) override { (wasClosed ? continueClosed : continuePaused)++; }
	bool ReadyToResume() const override { return pluginsLoaded.load(); }

private:
	std::atomic<int> close{0}, pause{0}, continueClosed{0}, continuePaused{0}, beforeResume{0}, units{0};
};

struct Transition
{
	const char* steps;  // R resume, S blocking suspend, P pause, C cancel
	VmThreadBase::ExecMode mode;
	// Totals over the whole step string, across thread restarts, in the order close, pause,
	// continueClosed, continuePaused, beforeResume.
	Counts counts;
};

class VmThreadModes : public ::testing::TestWithParam<Transition>
{
};

TEST_P(VmThreadModes, EndsInTheModeWithTheHooksCalled)
{
	const Transition& t = GetParam();
	CountingThread thread;
	for (const char* step = t.steps; *step; step++)
	{
		// A letter without a case is skipped silently, so a typing error in a step string shows
		// only through the final mode or counts.
		switch (*step)
		{
			case 'R': thread.Resume(); break;
			case 'S': thread.Suspend(true); break;
			case 'P': thread.Pause(); break;
			case 'C': thread.Cancel(); break;
		}
		// An opened thread has run at least one unit before the next request.
		if (thread.GetExecMode() == VmThreadBase::ExecOpened)
			thread.WaitForUnits(thread.Units() + 1);
	}
	EXPECT_EQ(thread.GetExecMode(), t.mode);
	EXPECT_EQ(thread.Taken(), t.counts);
	// Ended before the object goes: its destruction would race with the thread's last calls.
	thread.Cancel();
}

using M = VmThreadBase;
// Traced for "RPSR": R gives close 1, continueClosed 1, beforeResume 1; P gives pause 1; S gives
// close 2; R gives continueClosed 2 and beforeResume 2, hence {2, 1, 2, 0, 2}. The step strings
// become test names, so each must be unique.
INSTANTIATE_TEST_SUITE_P(Table, VmThreadModes,
	::testing::Values(
		// A new thread closes first, then runs once resumed.
		Transition{"R", M::ExecOpened, {1, 0, 1, 0, 1}},
		Transition{"RR", M::ExecOpened, {1, 0, 1, 0, 1}},
		Transition{"RS", M::ExecClosed, {2, 0, 1, 0, 1}},
		Transition{"RSS", M::ExecClosed, {2, 0, 1, 0, 1}},
		Transition{"RSR", M::ExecOpened, {2, 0, 2, 0, 2}},
		Transition{"RP", M::ExecPaused, {1, 1, 1, 0, 1}},
		Transition{"RPP", M::ExecPaused, {1, 1, 1, 0, 1}},
		Transition{"RPR", M::ExecOpened, {1, 1, 1, 1, 2}},
		// A blocking close of a paused thread: closed, never continued from the pause.
		Transition{"RPS", M::ExecClosed, {2, 1, 1, 0, 1}},
		Transition{"RPSR", M::ExecOpened, {2, 1, 2, 0, 2}},
		Transition{"RSP", M::ExecClosed, {2, 0, 1, 0, 1}},
		Transition{"RC", M::ExecNoThread, {1, 0, 1, 0, 1}},
		Transition{"RPC", M::ExecNoThread, {1, 1, 1, 0, 1}},
		Transition{"RSC", M::ExecNoThread, {2, 0, 1, 0, 1}},
		// After the end the next resume starts a new thread.
		Transition{"RCR", M::ExecOpened, {2, 0, 2, 0, 2}},
		Transition{"RPCR", M::ExecOpened, {2, 1, 2, 0, 2}}),
	[](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.steps); });

TEST(VmThread, ResumeWithoutEveryPluginLoadedLeavesTheThreadClosed)
{
	CountingThread thread;
	thread.pluginsLoaded = false;
	thread.Resume();
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecClosed);
	// The refused resume still started the thread, which closed once, but BeforeResume was not
	// called.
	EXPECT_EQ(thread.Taken(), (Counts{1, 0, 0, 0, 0}));
	thread.pluginsLoaded = true;
	thread.Resume();
	// A finished unit proves that the poll returned, so the continue hook has been counted before
	// the snapshot.
	thread.WaitForUnits(1);
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecOpened);
	EXPECT_EQ(thread.Taken(), (Counts{1, 0, 1, 0, 1}));
	thread.Cancel();
}

TEST(VmThread, BaseResumeWaitsForThePluginManager)
{
	// Without an override the plugin manager decides; no plugin is loaded in this test.
	class Plain : public VmThreadBase
	{
	public:
		~Plain() override { Cancel(); }
	protected:
		void RunTask() override
		{
			for (;;)
				PollStateInThread();
		}
		void CloseInThread() override {}
		void PauseInThread() override {}
		void ContinueInThread(bool) override {}
	} thread;
	thread.Resume();
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecClosed);
	EXPECT_TRUE(thread.IsClosedOrPaused());
	EXPECT_FALSE(thread.IsOpen());
	thread.Cancel();
}

TEST(VmThread, NonBlockingSuspendOfAPausedThreadIsRefused)
{
	CountingThread thread;
	thread.Resume();
	thread.Pause();
	// The refusal is an exception and leaves the pause intact, so the later resume works as usual.
	EXPECT_THROW(thread.Suspend(false), Exception::CancelEvent);
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecPaused);
	thread.Resume();
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecOpened);
	thread.Cancel();
}

// A thread held inside a unit of work shows the transient modes.
class HeldThread : public ::testing::Test
{
protected:
	void SetUp() override
	{
		thread.Resume();
		thread.holdAtGate = true;
		// Once the worker is at the gate its first close and continue are over, so held tests
		// start from {1, 0, 1, 0, 1}.
		while (!thread.atGate.load())
			std::this_thread::sleep_for(std::chrono::microseconds(100));
	}
	void TearDown() override
	{
		Release();
		thread.Cancel();
	}
	void Release()
	{
		// Cleared before the post: the other way round, the worker could come back to the gate and
		// wait there with no post left.
		thread.holdAtGate = false;
		thread.gate.Post();
	}
	CountingThread thread;
};

TEST_F(HeldThread, PauseOfAClosingThreadReturnsOnceItHasClosed)
{
	thread.Suspend(false);
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecClosing);
	std::atomic<bool> paused{false};
	std::thread pauser([&] {
		thread.Pause();
		paused = true;
	});
	// Gives a wrongly early return time to show; a slow pauser cannot make the check fail.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(paused.load());
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecClosing);
	Release();
	pauser.join();
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecClosed);
	EXPECT_EQ(thread.Taken(), (Counts{2, 0, 1, 0, 1}));
}

TEST_F(HeldThread, BlockingSuspendOfAPausingThreadCloses)
{
	std::thread pauser([&] { thread.Pause(); });
	// Fixes the order of the requests: the suspend starts only after the pause has been entered.
	while (thread.GetExecMode() != VmThreadBase::ExecPausing)
		std::this_thread::sleep_for(std::chrono::microseconds(100));
	std::thread suspender([&] { thread.Suspend(true); });
	// The gate stays shut until the suspend has replaced the pause; otherwise the worker could
	// settle as paused first and the pause count would be 1.
	while (thread.GetExecMode() == VmThreadBase::ExecPausing)
		std::this_thread::sleep_for(std::chrono::microseconds(100));
	Release();
	suspender.join();
	pauser.join();
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecClosed);
	EXPECT_EQ(thread.Taken(), (Counts{2, 0, 1, 0, 1}));
}

TEST_F(HeldThread, CancelWhileClosingEndsTheThread)
{
	thread.Suspend(false);
	Release();
	thread.Cancel();
	EXPECT_EQ(thread.GetExecMode(), VmThreadBase::ExecNoThread);
	EXPECT_FALSE(thread.IsRunning());
}
}
