// qnThread: start handshake, creation errors, errors of the body, waits, cancellation.
#include "ThreadTestSupport.h"

#include <pthread.h>

#include <cstring>
#include <stdexcept>

using namespace ThreadTest;
using Threading::qnThread;
using Threading::Semaphore;

namespace
{
// Makes TestCancel callable from the test bodies, which are lambdas outside the class.
class TestCancelThread : public FunctionThread
{
public:
	using FunctionThread::FunctionThread;
	using FunctionThread::TestCancel;
};

TEST(qnThread, StartReturnsOnceTheThreadRunsWithItsObjectAndName)
{
	Semaphore release;
	std::atomic<qnThread*> seenObject{nullptr};
	std::wstring seenName;
	// Sixteen bytes hold the longest name Linux keeps for a thread: 15 bytes and the terminator.
	char nativeName[16] = {};
	std::atomic<int> bodies{0};
	FunctionThread t(L"Handshake");
	t.body = [&] {
		++bodies;
		seenObject = qnThread::GetCurrent();
		seenName = Threading::GetCurrentThreadName().ToStdWstring();
		pthread_getname_np(pthread_self(), nativeName, sizeof(nativeName));
		// Keeps the body alive, so that the checks on a running thread and the second Start below
		// do not race with its end.
		release.WaitNoYield();
	};
	// A thread that has not started reports zero CPU time.
	EXPECT_EQ(t.GetCpuTime(), 0u);
	t.Start();
	EXPECT_TRUE(t.IsRunning());
	EXPECT_FALSE(t.IsCurrentThread());

	// A second start while it runs creates no thread.
	t.Start();
	release.Post();
	t.Block();
	EXPECT_FALSE(t.IsRunning());
	EXPECT_EQ(bodies.load(), 1);
	EXPECT_EQ(seenObject.load(), &t);
	EXPECT_EQ(seenName, L"Handshake");
	EXPECT_STREQ(nativeName, "Handshake");
	// The main thread was not created as a qnThread, so it has no current object.
	EXPECT_EQ(qnThread::GetCurrent(), nullptr);
}

TEST(qnThread, CanBeStartedAgainAfterItEnded)
{
	std::atomic<int> runs{0};
	FunctionThread t(L"Restart", [&] { ++runs; });
	for (int i = 0; i < 3; ++i)
	{
		t.Start();
		// Each run must have ended before the next Start, since a Start on a running thread is
		// ignored.
		t.Block();
	}
	EXPECT_EQ(runs.load(), 3);
}

struct NameCase
{
	const wchar_t* name;
	const char* nativeName;
};

class NativeThreadName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NativeThreadName, IsCutToTheHostLimitOnCharacterBoundaries)
{
	char seen[16] = {};
	// The thread reads its own native name, and Block makes sure the buffer is filled before the
	// comparison.
	FunctionThread t(GetParam().name, [&] { pthread_getname_np(pthread_self(), seen, sizeof(seen)); });
	t.Start();
	t.Block();
	EXPECT_STREQ(seen, GetParam().nativeName);
}

// "EE Core" fits whole. "GameDatabaseLoader" has 18 bytes and keeps its first 15.
INSTANTIATE_TEST_SUITE_P(Names, NativeThreadName,
	::testing::Values(NameCase{L"EE Core", "EE Core"}, NameCase{L"GameDatabaseLoader", "GameDatabaseLoa"},
		// 14 ASCII bytes then a two-byte character: the character does not fit in 15 bytes.
		NameCase{L"Redirect_Stdou\u00E9", "Redirect_Stdou"}));

// The set-up step of the new thread never finishes within the start's wait.
TEST(qnThread, StartFailsWhenTheThreadNeverPostsItsStartup)
{
	Semaphore release;
	FunctionThread t(L"Sleeper");
	// This hook runs before qnThread::EnterThread, so the new thread is held back before its
	// set-up is complete and Start runs into its time limit.
	t.beforeEnter = [&] { release.WaitNoYield(); };
	try
	{
		t.Start();
		FAIL() << "Start returned";
	}
	catch (const Exception::BaseThreadError& ex)
	{
		EXPECT_EQ(ex.DiagnosticText(), wxString(L"Thread creation error: Sleeper thread never posted startup semaphore."));
		EXPECT_EQ(ex.Thread, &t);
	}
	// The failed Start leaves a live thread behind. It must be let go and waited for while the
	// semaphore still exists.
	release.Post();
	t.Block();
}

TEST(qnThread, StartRethrowsAnErrorOfTheThreadsSetUp)
{
	FunctionThread t(L"BadSetup");
	// The error arises in the new thread, but the caller of Start receives it, with the thread's
	// name appended to the text.
	t.beforeEnter = [] { throw Exception::RuntimeError().SetDiagMessage(L"set-up failed"); };
	try
	{
		t.Start();
		FAIL() << "Start returned";
	}
	catch (const Exception::RuntimeError& ex)
	{
		EXPECT_EQ(ex.DiagnosticText(), wxString(L"set-up failed(thread:BadSetup)"));
	}
	// Start already handed the error over, so this wait must not throw it again.
	t.Block();
}

struct BodyErrorCase
{
	// Becomes part of the test's name, so it must be unique and hold just letters, digits or
	// underscores.
	const char* label;
	std::function<void()> thrower;
	const wchar_t* expected;
};

class BodyError : public ::testing::TestWithParam<BodyErrorCase>
{
};

TEST_P(BodyError, IsKeptAndThrownOnceToTheWaiter)
{
	FunctionThread t(L"Worker", GetParam().thrower);
	t.Start();
	EXPECT_EQ(CollectError(t), wxString(GetParam().expected));
	// CollectError has already taken the error, so a second request finds nothing to throw.
	EXPECT_NO_THROW(t.RethrowPendingError());
}

// The program's own exceptions keep their text and gain the thread's name as a suffix. Standard
// exceptions are turned into a text with the name and what(), the same for runtime and logic
// errors. A thrown int has no text, so a fixed phrase stands in for it.
INSTANTIATE_TEST_SUITE_P(Kinds, BodyError,
	::testing::Values(
		BodyErrorCase{"RuntimeError", [] { throw Exception::RuntimeError().SetDiagMessage(L"boom"); }, L"boom(thread:Worker)"},
		BodyErrorCase{"CancelEvent", [] { throw Exception::CancelEvent(L"stop"); }, L"Action canceled: stop(thread:Worker)"},
		BodyErrorCase{"StdRuntimeError", [] { throw std::runtime_error("disk gone"); }, L"STL Runtime Error (Worker): disk gone"},
		BodyErrorCase{"StdLogicError", [] { throw std::logic_error("bad index"); }, L"STL Runtime Error (Worker): bad index"},
		BodyErrorCase{"ForeignType", [] { throw 42; }, L"STL Runtime Error (Worker): exception of unknown type"}),
	[](const ::testing::TestParamInfo<BodyErrorCase>& info) { return std::string(info.param.label); });

TEST(qnThread, ThreadErrorKeepsThePercentOfItsNameLiteral)
{
	// The %s in the message is filled with the thread's name, which for a null thread is "Null
	// Thread Object". The %s in the suffix comes from the name "50%s" and must stay as it is, so
	// the finished text may not be used as a format again.
	FunctionThread t(L"50%s", [] {
		throw Exception::BaseThreadError(nullptr).SetDiagMessage(L"Thread %s failed.");
	});
	t.Start();
	EXPECT_EQ(CollectError(t), wxString(L"Thread Null Thread Object failed.(thread:50%s)"));
}

// The thread keeps its lock after its body failed: the waiter gets the error between slices.
class StuckInCleanup : public FunctionThread
{
public:
	using FunctionThread::FunctionThread;
	// A member of the derived class, destroyed before the base destructor cancels the thread. A
	// test must therefore post it and wait for the end before the object goes away.
	Semaphore release;

protected:
	void LeaveThread() override
	{
		// Waits ahead of the base class clean-up, so the body has failed but the thread has not
		// yet finished leaving.
		release.WaitUncancellable();
		FunctionThread::LeaveThread();
	}
};

TEST(qnThread, WaitRethrowsTheErrorWhileTheThreadStillHoldsItsLock)
{
	StuckInCleanup t(L"Stuck", [] { throw Exception::RuntimeError().SetDiagMessage(L"late"); });
	t.Start();
	try
	{
		t.Block();
		FAIL() << "Block returned while the thread held its lock";
	}
	catch (const Exception::RuntimeError& ex)
	{
		EXPECT_EQ(ex.DiagnosticText(), wxString(L"late(thread:Stuck)"));
	}
	t.release.Post();
	// The error was delivered by the first Block, so this one just waits for the end and must not
	// throw.
	t.Block();
	EXPECT_FALSE(t.IsRunning());
}

TEST(qnThread, BlockWithTimeOut)
{
	Semaphore release;
	FunctionThread t(L"Blocker", [&] { release.WaitNoYield(); });
	t.Start();
	// Zero and negative spans report a running thread at once. A Block that times out leaves the
	// thread running, so a later Block can still succeed.
	EXPECT_FALSE(t.Block(milliseconds(0)));
	EXPECT_FALSE(t.Block(milliseconds(-5)));
	EXPECT_FALSE(t.Block(milliseconds(700)));
	EXPECT_TRUE(t.IsRunning());
	release.Post();
	EXPECT_TRUE(t.Block(milliseconds(60000)));
	EXPECT_FALSE(t.IsRunning());
}

TEST(qnThread, WaitingOnItselfIsReportedNotSuccess)
{
	AssertionRecorder asserts;
	// The results start as true, so a call that is skipped fails the checks as surely as one that
	// wrongly reports success.
	std::atomic<bool> timedResult{true};
	std::atomic<bool> timedCancel{true};
	std::atomic<bool> detachedResult{true};
	FunctionThread t(L"SelfWaiter");
	t.body = [&] {
		t.Block();
		timedResult = t.Block(milliseconds(100));
		timedCancel = t.Cancel(milliseconds(100));
		// Detached, it is still itself.
		t.Detach();
		detachedResult = t.Block(milliseconds(1000));
	};
	t.Start();
	// The thread detached itself, so its end must be noticed here without a join.
	t.Block();
	EXPECT_FALSE(timedResult.load());
	EXPECT_FALSE(timedCancel.load());
	EXPECT_FALSE(detachedResult.load());
	// One report for each of the four calls in the body: Block without and with a time limit,
	// Cancel with a limit, and Block after Detach.
	EXPECT_EQ(asserts.Count(), 4);
}

TEST(qnThread, DetachOnlyOnce)
{
	FunctionThread t(L"Detacher", [] {});
	// There is no thread to detach before the first Start.
	EXPECT_FALSE(t.Detach());
	t.Start();
	t.Block();
	// Block alone does not detach, so the ended thread can still be detached, exactly once.
	EXPECT_TRUE(t.Detach());
	EXPECT_FALSE(t.Detach());
}

// Where the body waits when the cancellation arrives.
struct CancelPointCase
{
	const char* label;
	// Receives a semaphore that is not posted and the running thread itself. It must not return
	// unless cancellation fails to work.
	std::function<void(Semaphore&, TestCancelThread&)> wait;
};

class CancelDuringWait : public ::testing::TestWithParam<CancelPointCase>
{
};

// Runs its action when destroyed: shows that cancellation unwound the body's frames.
struct OnUnwind
{
	std::function<void()> action;
	// Calls the action without testing it, so an empty one would throw from a destructor.
	~OnUnwind() { action(); }
};

class CountingListener : public Threading::IEventListener_ThreadCleanup
{
public:
	std::atomic<int> calls{0};
	void DispatchEvent(Threading::ThreadCleanupEvent&) override { ++calls; }
};

TEST_P(CancelDuringWait, UnwindsTheBodyAndRunsTheCleanUp)
{
	Semaphore never;
	Semaphore waiting;
	std::atomic<bool> unwound{false};
	std::atomic<bool> passedWait{false};
	// Declared before the thread, like the semaphores, so that it outlives the thread that calls
	// it.
	CountingListener cleanup;
	TestCancelThread t(L"Cancelled");
	t.CleanupListeners().Add(cleanup);
	t.body = [&] {
		OnUnwind guard{[&] { unwound = true; }};
		// Posted just before the wait, so the request may come shortly before it or during it.
		// Both must end the body at the wait, leaving passedWait false.
		waiting.Post();
		GetParam().wait(never, t);
		passedWait = true;
	};
	t.Start();
	waiting.WaitNoYield();
	t.Cancel();
	EXPECT_FALSE(t.IsRunning());
	EXPECT_TRUE(unwound.load());
	EXPECT_FALSE(passedWait.load());
	EXPECT_EQ(cleanup.calls.load(), 1);
	// Cancellation is not an error of the body.
	EXPECT_NO_THROW(t.RethrowPendingError());
	// The blocking cancel detached the thread.
	EXPECT_FALSE(t.Detach());
}

// The timed wait lasts ten minutes and the two loops have no exit, so none of them can end by
// itself soon enough to look like a cancellation.
INSTANTIATE_TEST_SUITE_P(Points, CancelDuringWait,
	::testing::Values(CancelPointCase{"WaitNoYield", [](Semaphore& s, TestCancelThread&) { s.WaitNoYield(); }},
		CancelPointCase{"Wait", [](Semaphore& s, TestCancelThread&) { s.Wait(); }},
		CancelPointCase{"TimedWait", [](Semaphore& s, TestCancelThread&) { s.TimedWait(milliseconds(600000)); }},
		CancelPointCase{"SleepCancellable",
			[](Semaphore&, TestCancelThread&) {
				for (;;)
					Threading::SleepCancellable(milliseconds(20));
			}},
		CancelPointCase{"TestCancel",
			[](Semaphore&, TestCancelThread& t) {
				for (;;)
					t.TestCancel();
			}}),
	[](const ::testing::TestParamInfo<CancelPointCase>& info) { return std::string(info.param.label); });

TEST(qnThread, CancelPendingWhenTheBodyReturnsDoesNotDisturbTheCleanUp)
{
	// The clean-up listener reaches a cancellation point while the request is still pending.
	class SleepingListener : public Threading::IEventListener_ThreadCleanup
	{
	public:
		std::atomic<int> calls{0};
		void DispatchEvent(Threading::ThreadCleanupEvent&) override
		{
			// If the pending request took effect here, the increment would be skipped and the
			// count of 1 checked below would be missed.
			Threading::SleepCancellable(milliseconds(1));
			++calls;
		}
	} listener;
	Semaphore release;
	Semaphore waiting;
	FunctionThread t(L"LateCancel");
	t.CleanupListeners().Add(listener);
	// No cancellation point between the uncancellable wait and the end of the body.
	t.body = [&] {
		waiting.Post();
		release.WaitUncancellable();
	};
	t.Start();
	waiting.WaitNoYield();
	// Sends the request without waiting for the end. A blocking cancel would hang, because the
	// body cannot leave its wait before the post that follows.
	t.Cancel(false);
	release.Post();
	t.Block();
	EXPECT_EQ(listener.calls.load(), 1);
	EXPECT_NO_THROW(t.RethrowPendingError());
}

TEST(qnThread, UncancellableWaitDefersTheCancellation)
{
	Semaphore release;
	Semaphore waiting;
	std::atomic<bool> passedWait{false};
	TestCancelThread t(L"Uncancellable");
	t.body = [&] {
		waiting.Post();
		release.WaitUncancellable();
		passedWait = true;
		// Gives the deferred request a place to act once the wait is over. Without it taking
		// effect, the loop and the final Block would not end.
		for (;;)
			t.TestCancel();
	};
	t.Start();
	waiting.WaitNoYield();
	// The body cannot react within the 400 ms, so the call fails, but its request stays pending.
	EXPECT_FALSE(t.Cancel(milliseconds(400)));
	EXPECT_TRUE(t.IsRunning());
	release.Post();
	t.Block();
	EXPECT_TRUE(passedWait.load());
}

TEST(qnThread, NonBlockingCancelLeavesTheThreadAttached)
{
	Semaphore never;
	Semaphore waiting;
	FunctionThread t(L"Attached", [&] {
		waiting.Post();
		never.WaitNoYield();
	});
	t.Start();
	waiting.WaitNoYield();
	t.Cancel(false);
	t.Block();
	// Detach succeeds because Cancel(false) and Block leave the thread attached, unlike the
	// blocking Cancel.
	EXPECT_TRUE(t.Detach());
}

TEST(qnThread, CancelOfAThreadThatDoesNotRunSendsNothing)
{
	FunctionThread t(L"Idle", [] {});
	// Success means that no thread is left to stop. It holds before the first start and again
	// after the end.
	EXPECT_TRUE(t.Cancel(milliseconds(100)));
	t.Start();
	t.Block();
	EXPECT_TRUE(t.Cancel(milliseconds(100)));
}

TEST(qnThread, CancelOfADetachedRunningThreadOnlyWarns)
{
	Semaphore release;
	Semaphore waiting;
	std::atomic<bool> finished{false};
	FunctionThread t(L"Loose", [&] {
		waiting.Post();
		release.WaitNoYield();
		finished = true;
	});
	t.Start();
	waiting.WaitNoYield();
	EXPECT_TRUE(t.Detach());
	t.Cancel();
	// True although the thread still runs: a detached thread is not waited for. The body then
	// passes a wait that a request would have ended, so finished shows that none was sent.
	EXPECT_TRUE(t.Cancel(milliseconds(50)));
	release.Post();
	// Detached: the end is seen through the thread's lock, not through a join.
	t.Block();
	EXPECT_TRUE(finished.load());
}

// Exposes the wait on one of the thread's own locks.
class LockWaitThread : public FunctionThread
{
public:
	using FunctionThread::FunctionThread;
	using FunctionThread::WaitOnSelf;
};

TEST(qnThread, WaitOnALockTheEndedThreadStillHoldsIsCancelled)
{
	// Left held by a thread that is gone: never freed, never destroyed.
	Threading::Mutex* orphan = new Threading::Mutex;
	// The body returns without unlocking, so no thread can free this mutex any more.
	LockWaitThread t(L"Quitter", [&] { orphan->Acquire(); });
	t.Start();
	t.Block();
	try
	{
		// The wait must notice that the thread has ended and throw, since waiting for the lock
		// itself would last forever.
		t.WaitOnSelf(*orphan);
		FAIL() << "the wait returned";
	}
	catch (const Exception::CancelEvent& ex)
	{
		EXPECT_EQ(ex.DiagnosticText(),
			wxString(L"Action canceled: Blocking thread Quitter was terminated while another thread was waiting on a mutex."));
	}
	// With a time limit the outcome is the same exception, not a false result.
	EXPECT_THROW(t.WaitOnSelf(*orphan, milliseconds(500)), Exception::CancelEvent);
}

TEST(qnThread, ThreadLogLinesCarryTheThreadsName)
{
	ConsoleCapture console;
	// A switch shared by the whole program, turned off again below so that other tests see no
	// extra lines.
	Threading::ThreadLogSource.Enabled = true;
	Semaphore release;
	Semaphore waiting;
	{
		FunctionThread t(L"Logged", [&] {
			waiting.Post();
			release.WaitNoYield();
		});
		t.Start();
		waiting.WaitNoYield();
		// Starting the running thread writes the first expected line, and the Cancel after Detach
		// writes the second. The third comes from the destructor, so the lines are counted after
		// the inner scope.
		t.Start();
		t.Detach();
		t.Cancel();
		release.Post();
		// The destructor cancels too. If the detached thread were still running then, the warning
		// could be logged a second time and break the count of one.
		t.Block();
	}
	Threading::ThreadLogSource.Enabled = false;
	EXPECT_EQ(console.CountLinesEqual("(thread:Logged) Start() called on running thread; ignorning..."), 1u);
	EXPECT_EQ(console.CountLinesEqual("(thread:Logged) Ignoring attempted cancellation of detached thread."), 1u);
	EXPECT_EQ(console.CountLinesEqual("(thread:Logged) Executing default destructor!"), 1u);
	// Nothing is written while the source is off.
	const size_t lines = console.Lines().size();
	{
		FunctionThread quiet(L"Quiet", [] {});
		quiet.Start();
		quiet.Block();
	}
	EXPECT_EQ(console.Lines().size(), lines);
}

TEST(ThreadNames, MainThreadAndForeignThreads)
{
	EXPECT_EQ(Threading::GetCurrentThreadName(), wxString(L"Main/UI"));
	// A plain detached pthread, waited for through a semaphore (helgrind 3.19 on i386
	// aborts in pthread_join).
	struct Probe
	{
		wxString name;
		Semaphore done;
	} probe;
	pthread_t other;
	// The lambda captures nothing, so that it converts to the plain function pointer
	// pthread_create needs. Its data comes through the argument.
	ASSERT_EQ(pthread_create(&other, nullptr, [](void* arg) -> void* {
		Probe* p = static_cast<Probe*>(arg);
		p->name = Threading::GetCurrentThreadName();
		// Posted after the name is stored, so the main thread reads a finished value once its wait
		// returns.
		p->done.Post();
		return nullptr;
	}, &probe), 0);
	pthread_detach(other);
	probe.done.WaitNoYield();
	const wxString foreign = probe.name;
	EXPECT_EQ(foreign, wxString(L"Unknown"));
}

TEST(ThreadCpuTime, GrowsWhileTheThreadWorks)
{
	std::atomic<uint64_t> inThread{0};
	Semaphore release;
	Semaphore measured;
	FunctionThread t(L"Spinner", [&] {
		const uint64_t start = Threading::GetCurrentCpuTime();
		while (Threading::GetCurrentCpuTime() - start < 20000) // 2 ms of CPU
			;
		inThread = Threading::GetCurrentCpuTime();
		measured.Post();
		// Keeps the thread alive while the main thread reads its CPU time, because an ended thread
		// reports zero.
		release.WaitNoYield();
	});
	t.Start();
	measured.WaitNoYield();
	// The thread may use a little more time after its own reading, so the later value from outside
	// may be equal or greater.
	EXPECT_GE(t.GetCpuTime(), inThread.load());
	EXPECT_GT(inThread.load(), 0u);
	release.Post();
	t.Block();
	EXPECT_EQ(t.GetCpuTime(), 0u);
}
}
