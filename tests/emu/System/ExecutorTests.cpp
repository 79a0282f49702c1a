// The executor: event order, idle events, synchronous calls from other threads, exceptions and
// shutdown with events pending.
#include "System/Executor.h"
#include "System/Base/TraceLog.h"

#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Records the order events ran in.
struct Journal
{
	std::mutex lock;
	std::vector<std::string> entries;
	void Add(const std::string& s)
	{
		std::lock_guard<std::mutex> guard(lock);
		entries.push_back(s);
	}
	std::vector<std::string> Take()
	{
		std::lock_guard<std::mutex> guard(lock);
		return std::move(entries);
	}
};

class Executor : public ::testing::Test
{
protected:
	void SetUp() override
	{
		worker = std::make_unique<SysExecutorWorker>(new qnEvtQueue);
		worker->Start();
	}
	void TearDown() override
	{
		// Ended before the object goes: its destruction would race with the thread's last calls.
		worker->ShutdownThread();
		worker.reset();
	}

	SysExecEvent_MethodVoid Note(const std::string& s) { return SysExecEvent_MethodVoid([this, s] { journal.Add(s); }); }
	// Waits until everything posted so far has run.
	void Drain() { ASSERT_TRUE(worker->ProcessMethodSync([] {})); }

	std::unique_ptr<SysExecutorWorker> worker;
	Journal journal;
};

TEST_F(Executor, RunsEventsInPostingOrderAndEventsTheyPostAfterThem)
{
	// Everything is queued before the executor gets to it.
	Threading::Semaphore release;
	worker->PostEvent(SysExecEvent_MethodVoid([&] { release.WaitNoYield(); }));
	worker->PostEvent(Note("a"));
	worker->PostEvent(SysExecEvent_MethodVoid([this] {
		journal.Add("b");
		worker->PostEvent(Note("b2"));
	}));
	worker->PostEvent(Note("c"));
	release.Post();
	// The first drain was queued before b2.
	Drain();
	Drain();
	EXPECT_EQ(journal.Take(), (std::vector<std::string>{"a", "b", "c", "b2"}));
}

TEST_F(Executor, IdleEventsRunWhenTheExecutorIsAboutToSleep)
{
	Threading::Semaphore release, idleRan;
	// While the first event runs, the second is pending: the idle event waits for the sleep,
	// after everything pending (also what the pending events post).
	worker->PostEvent(SysExecEvent_MethodVoid([&] {
		release.WaitNoYield();
		journal.Add("busy");
	}));
	worker->PostEvent(SysExecEvent_MethodVoid([this] {
		journal.Add("pending");
		worker->PostEvent(Note("posted"));
	}));
	worker->PostIdleEvent(SysExecEvent_MethodVoid([&] {
		journal.Add("idle");
		idleRan.Post();
	}));
	release.Post();
	ASSERT_TRUE(idleRan.TimedWaitNoYield(Threading::milliseconds(10000)));
	EXPECT_EQ(journal.Take(), (std::vector<std::string>{"busy", "pending", "posted", "idle"}));

	// With nothing pending an idle event runs at once.
	worker->PostIdleEvent(Note("idle alone"));
	Drain();
	EXPECT_EQ(journal.Take(), (std::vector<std::string>{"idle alone"}));
}

TEST_F(Executor, InvokeAndWaitRunsOnTheExecutorAndRefusesOnIt)
{
	std::thread::id ranOn;
	ASSERT_TRUE(worker->ProcessMethodSync([&] { ranOn = std::this_thread::get_id(); }));
	EXPECT_NE(ranOn, std::this_thread::get_id());

	bool innerAccepted = true, innerRan = false;
	ASSERT_TRUE(worker->ProcessMethodSync([&] { innerAccepted = worker->ProcessMethodSync([&] { innerRan = true; }); }));
	EXPECT_FALSE(innerAccepted);
	EXPECT_FALSE(innerRan);

	// From several threads at once.
	std::atomic<int> calls{0};
	std::vector<std::thread> callers;
	for (int i = 0; i < 4; i++)
		callers.emplace_back([&] {
			for (int j = 0; j < 25; j++)
				worker->ProcessMethodSync([&] { calls++; });
		});
	for (std::thread& t : callers)
		t.join();
	EXPECT_EQ(calls.load(), 100);
}

TEST_F(Executor, AnExceptionInAnEventReachesTheWaiterWithTheEventName)
{
	try
	{
		worker->ProcessMethodSync([] { throw Exception::RuntimeError().SetDiagMessage(L"broken "); });
		FAIL();
	}
	catch (const Exception::RuntimeError& ex)
	{
		EXPECT_EQ(ex.GetDiagMessage(), L"broken (VoidMethod) ");
	}
	try
	{
		worker->ProcessMethodSync([] { throw std::runtime_error("std"); });
		FAIL();
	}
	catch (const Exception::RuntimeError& ex)
	{
		EXPECT_NE(ex.DiagnosticText().Find(L"std"), wxNOT_FOUND);
	}
	// The executor goes on.
	Drain();
}

TEST_F(Executor, AnExceptionWithoutAWaiterIsHandedOn)
{
	ConsoleCapture capture;
	worker->PostEvent(SysExecEvent_MethodVoid([] { throw Exception::RuntimeError().SetDiagMessage(L"lost? "); }, false,
		L"FireAndForget"));
	Drain();
	EXPECT_NE(capture.Text().find("lost? (FireAndForget)"), std::string::npos) << capture.Text();
}

TEST_F(Executor, EveryEventPostsAResult)
{
	SynchronousActionState sync;
	SysExecEvent_MethodVoid evt([] {});
	evt.SetSyncState(&sync);
	worker->PostEvent(evt);
	EXPECT_EQ(sync.WaitForResult(), ExecEventCompleted);

	// Also one whose clean-up posts nothing (as the zip writer's).
	struct SilentCleanup : SysExecEvent
	{
		SysExecEvent* Clone() const override { return new SilentCleanup(*this); }
		void CleanupEvent() override {}
	};
	SynchronousActionState silent;
	SilentCleanup quiet;
	quiet.SetSyncState(&silent);
	worker->PostEvent(quiet);
	EXPECT_EQ(silent.WaitForResult(), ExecEventCompleted);
}

TEST_F(Executor, ShutdownSkipsPendingEventsButRunsCriticalOnes)
{
	Threading::Semaphore release, started;
	worker->PostEvent(SysExecEvent_MethodVoid([&] {
		started.Post();
		release.WaitNoYield();
	}));
	started.WaitNoYield();

	SynchronousActionState skipped, critical;
	SysExecEvent_MethodVoid plain([this] { journal.Add("plain"); });
	plain.SetSyncState(&skipped);
	worker->PostEvent(plain);
	SysExecEvent_MethodVoid vital([this] { journal.Add("critical"); }, true);
	vital.SetSyncState(&critical);
	worker->PostEvent(vital);

	worker->GetQueue()->ShutdownQueue();
	EXPECT_FALSE(worker->IsRunning());
	release.Post();
	// The skipped event's waiter learns it never ran (result 0); the critical one ran.
	EXPECT_EQ(skipped.WaitForResult(), 0);
	EXPECT_EQ(critical.WaitForResult(), ExecEventCompleted);
	worker->ShutdownThread();
	EXPECT_EQ(journal.Take(), (std::vector<std::string>{"critical"}));

	// Posted after the shutdown: released at once, never run.
	SynchronousActionState late;
	SysExecEvent_MethodVoid after([this] { journal.Add("late"); });
	after.SetSyncState(&late);
	worker->PostEvent(after);
	EXPECT_EQ(late.WaitForResult(), 0);
	EXPECT_TRUE(journal.Take().empty());
}

// The "SysEvents" console source: the queue's trace lines while it is on, nothing while it is off.
TEST_F(Executor, SysEventsLinesReachTheLogWhileTheSourceIsOn)
{
	ConsoleCapture console;
	worker->PostEvent(SysExecEvent_MethodVoid([] {}, false, L"Quiet"));
	Drain();
	EXPECT_EQ(console.CountLines("(qnEvtQueue:"), 0u) << console.Text();

	ConsoleLogSysEvents.Enabled = true;
	Threading::Semaphore release, started;
	worker->PostEvent(SysExecEvent_MethodVoid([&] {
		started.Post();
		release.WaitNoYield();
	}, false, L"Holder"));
	started.WaitNoYield();
	worker->PostEvent(SysExecEvent_MethodVoid([] {}, false, L"Second"));
	worker->PostEvent(SysExecEvent_MethodVoid([] {}, true, L"Vital"));
	worker->GetQueue()->ShutdownQueue();
	release.Post();
	worker->ShutdownThread();
	ConsoleLogSysEvents.Enabled = false;

	EXPECT_EQ(console.CountLinesEqual("(qnEvtQueue:Holder) Posting event! (pending=0, idle=0)"), 1u) << console.Text();
	EXPECT_EQ(console.CountLinesEqual("(qnEvtQueue:Holder) Executing... [Cancelable]"), 1u);
	EXPECT_EQ(console.CountLines("(qnEvtQueue:Holder) Event completed in "), 1u);
	EXPECT_EQ(console.CountLinesEqual("(qnEvtQueue:Second) Posting event! (pending=0, idle=0)"), 1u);
	EXPECT_EQ(console.CountLinesEqual("(qnEvtQueue:Vital) Posting event! (pending=1, idle=0)"), 1u);
	EXPECT_EQ(console.CountLinesEqual("(qnEvtQueue:Second) Skipping Event: Second"), 1u);
	EXPECT_EQ(console.CountLinesEqual("(qnEvtQueue:Vital) Executing... [Noncancelable]"), 1u);
	EXPECT_EQ(console.CountLines("(qnEvtQueue:Vital) Event completed in "), 1u);
	EXPECT_EQ(console.CountLines("(qnEvtQueue:Quiet)"), 0u);
}

TEST(ExecutorQueue, InvokeOnTheOwnerThreadIsRefused)
{
	qnEvtQueue queue;
	queue.SetActiveThread();
	EXPECT_FALSE(queue.InvokeAndWait([] {}));
	EXPECT_FALSE(queue.InvokeAsync([] {}, L"AppCoreThread::Suspend"));
}
}
