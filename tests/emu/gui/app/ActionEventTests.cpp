// Action events between worker threads and the GUI thread, the application's guarded dispatch of
// their failures, the idle queue, and the exit that waits for pending saves.
#include "AppTestSupport.h"
#include "TestSupport/ConsoleCapture.h"

#include "System/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
QuarnApp& app()
{
	return *appGetApp();
}

// Runs fn on a worker thread while the GUI thread pumps; returns once the worker is done.
void onWorker(const std::function<void()>& fn)
{
	// The GUI thread must pump here instead of joining directly: a worker waiting for an event
	// that the GUI thread handles would otherwise never finish. EXPECT lets a timed-out pump still
	// reach the join.
	std::atomic<bool> done{false};
	std::thread worker([&] {
		fn();
		done = true;
	});
	EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
	worker.join();
}

TEST(ActionEvents, WaiterGetsTheActionsExceptionWithTheEventClassInFront)
{
	wxString diag;
	onWorker([&] {
		try
		{
			// The lambda throws on the GUI thread, and the wait rethrows the exception on the
			// worker, where it can be caught.
			app().RpcMethodAndWait([] { throw Exception::CancelEvent(L"stopped here"); });
		}
		catch (const Exception::CancelEvent& ex)
		{
			diag = ex.GetDiagMessage();
		}
	});
	EXPECT_EQ(diag, L"(qnRpcEvent) stopped here");
}

TEST(ActionEvents, StandardRuntimeErrorReachesTheWaiterAsRuntimeError)
{
	bool caught = false;
	onWorker([&] {
		try
		{
			app().RpcMethodAndWait([] { throw std::runtime_error("disk on fire"); });
		}
		catch (const Exception::RuntimeError& ex)
		{
			caught = ex.GetDiagMessage().Contains(L"disk on fire") && ex.GetDiagMessage().StartsWith(L"(qnRpcEvent) ");
		}
	});
	EXPECT_TRUE(caught);
}

TEST(ActionEvents, WithoutWaiterTheGuardedDispatchReportsIt)
{
	ConsoleCapture capture;
	onWorker([] { app().PostRpcMethod([] { throw Exception::CancelEvent(L"nobody waits"); }); });
	// The worker may finish before its posted event has run, so pumping goes on until the message
	// is in the log.
	EXPECT_TRUE(pumpUntil([&] { return capture.Text().find("nobody waits") != std::string::npos; }));
	EXPECT_NE(capture.Text().find("(qnRpcEvent) nobody waits"), std::string::npos) << capture.Text();
}

TEST(ActionEvents, ExecutorEventFailureWithoutWaiterReachesTheGuiThread)
{
	ConsoleCapture capture;
	SysExecutorWorker executor(new qnEvtQueue);
	executor.Start();
	// The message ends in a space, which separates it from the tag that is appended after it.
	executor.PostEvent(SysExecEvent_MethodVoid([] { throw Exception::CancelEvent(L"worker failed "); }, false, L"FireAndForget"));
	EXPECT_TRUE(pumpUntil([&] { return capture.Text().find("worker failed") != std::string::npos; }));
	// The executor's tag at the end, the rethrowing action event's in front.
	EXPECT_NE(capture.Text().find("(qnActionEvent) worker failed (FireAndForget) "), std::string::npos) << capture.Text();
	executor.ShutdownThread();
}

TEST(ActionEvents, OnTheGuiThreadNothingIsPostedOrWaitedFor)
{
	EXPECT_FALSE(app().PostAppMethodAndWait(&QuarnApp::OpenProgramLog));
	bool ran = false;
	// A call on the GUI thread returns false without running the method, so the caller has to do
	// the work itself.
	EXPECT_FALSE(app().RpcMethodAndWait([&] { ran = true; }));
	EXPECT_FALSE(ran);
}

TEST(IdleQueue, EventsQueuedByAWorkerRunInOrderAtTheNextIdleTime)
{
	std::vector<int> order;
	onWorker([&] {
		for (int i = 0; i < 3; i++)
			app().AddIdleEvent(qnRpcEvent([&order, i] { order.push_back(i); }));
	});
	EXPECT_TRUE(pumpUntil([&] { return order.size() == 3; }));
	EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(IdleQueue, PingReturnsAfterEverythingQueuedBeforeIt)
{
	std::vector<int> order;
	onWorker([&] {
		app().AddIdleEvent(qnRpcEvent([&order] { order.push_back(1); }));
		// If Ping returned before the queued event had run, the worker's 2 would come first and
		// the result would be {2, 1}.
		app().Ping();
		order.push_back(2);
	});
	EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Last: the exit cannot be undone.
TEST(AppExit, PendingSavesPostponeTheExitUntilTheyComplete)
{
	ConsoleCapture capture;
	app().GetExecutor().ShutdownThread();
	app().CreateExitTimer();
	// Two saves are started, so the first ClearPendingSave leaves one pending and the exit still
	// waits; the second brings the count to 0 and lets it go on.
	app().StartPendingSave();
	app().StartPendingSave();
	app().BeginExit();
	EXPECT_TRUE(pumpUntil([&] { return capture.Text().find("2 saves are still pending") != std::string::npos; }));
	EXPECT_NE(capture.Text().find("(App) 2 saves are still pending; exit postponed..."), std::string::npos);
	// A second request changes nothing.
	app().BeginExit();
	app().ClearPendingSave();
	EXPECT_EQ(capture.Text().find("All pending saves completed"), std::string::npos);
	app().ClearPendingSave();
	EXPECT_NE(capture.Text().find("App: All pending saves completed; exiting!"), std::string::npos) << capture.Text();
	EXPECT_FALSE(app().HasPendingSaves());
}
} // namespace
