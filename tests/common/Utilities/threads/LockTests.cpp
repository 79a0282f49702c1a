// Mutexes, scope locks, semaphores and a listener list shared between threads.
#include "ThreadTestSupport.h"

#include "Utilities/EventBroadcaster.h"

using namespace ThreadTest;
using Threading::Mutex;
using Threading::RecursiveMutex;
using Threading::ScopedMutexLock;
using Threading::ScopedMutexTryLock;
using Threading::Semaphore;

namespace
{
// Runs `probe` on another thread and returns its result.
bool OnOtherThread(const std::function<bool()>& probe)
{
	// Mutex ownership belongs to a thread, so a probe run by the caller could not show what others
	// see. Block returns after the body has ended, which makes the result final and keeps the
	// captured references valid.
	std::atomic<bool> result{false};
	FunctionThread t(L"Probe", [&] { result = probe(); });
	t.Start();
	t.Block();
	return result.load();
}

// Keeps a mutex on another thread until released.
class Holder
{
public:
	explicit Holder(Mutex& m) : thread(L"Holder")
	{
		// The body is set before Start, because the new thread calls it. The constructor then
		// waits for held, so the mutex is certainly locked when it returns.
		thread.body = [&] {
			m.Acquire();
			held.Post();
			// Uncancellable, so that a cancellation cannot end this wait and skip the unlock.
			release.WaitUncancellable();
			m.Unlock();
		};
		thread.Start();
		held.WaitNoYield();
	}
	~Holder() { Release(); }
	void Release()
	{
		// Release may be called by the test and again by the destructor. The flag keeps the second
		// call from posting and waiting again.
		if (released)
			return;
		released = true;
		release.Post();
		thread.Block();
	}

private:
	Semaphore held;
	Semaphore release;
	bool released = false;
	// Declared last and so destroyed first, while the semaphores used by its body still exist.
	FunctionThread thread;
};

TEST(RecursiveMutex, OwnerRelocksAndOthersWaitUntilTheLastUnlock)
{
	RecursiveMutex m;
	EXPECT_TRUE(m.IsRecursive());
	// Three holds are taken here: by Acquire, TryAcquire and TimedAcquire. Two unlocks leave one
	// hold, so the other thread still fails, and the third unlock frees the mutex.
	m.Acquire();
	EXPECT_TRUE(m.TryAcquire());
	EXPECT_TRUE(m.TimedAcquire(milliseconds(0)));
	EXPECT_FALSE(OnOtherThread([&] { return m.TryAcquire(); }));
	m.Unlock();
	m.Unlock();
	EXPECT_FALSE(OnOtherThread([&] { return m.WaitWithoutYield(milliseconds(50)); }));
	m.Unlock();
	EXPECT_TRUE(OnOtherThread([&] { return m.WaitWithoutYield(milliseconds(50)); }));
}

TEST(RecursiveMutex, DestroyedWhileTheDestroyingThreadHoldsItIsSilent)
{
	ConsoleCapture console;
	AssertionRecorder asserts;
	{
		RecursiveMutex m;
		m.Acquire();
		// Both holds are still open when the scope ends. Unlike the plain mutex, this one must
		// neither log nor assert.
		m.Acquire();
	}
	EXPECT_TRUE(console.Lines().empty());
	EXPECT_EQ(asserts.Count(), 0);
}

TEST(Mutex, TimedAcquireOfAMutexHeldElsewhereFails)
{
	Mutex m;
	Holder holder(m);
	EXPECT_FALSE(m.TimedAcquire(milliseconds(200)));
	EXPECT_FALSE(m.TryAcquire());
	EXPECT_FALSE(m.WaitWithoutYield(milliseconds(0)));
	holder.Release();
	// A zero span still succeeds when the mutex is free, because the attempt comes before any
	// waiting.
	EXPECT_TRUE(m.TimedAcquire(milliseconds(0)));
	m.Unlock();
}

TEST(Mutex, MisuseIsReportedInsteadOfDeadlockingOrUnlocking)
{
	AssertionRecorder asserts;
	Mutex m;
	EXPECT_FALSE(m.IsRecursive());
	m.Acquire();
	// Relocking a held non-recursive mutex.
	m.Acquire();
	// The second Acquire made the first report and this call makes the second. Neither adds a
	// hold, so a single Unlock will free the mutex.
	EXPECT_FALSE(m.TimedAcquire(milliseconds(50)));
	EXPECT_EQ(asserts.Count(), 2);
	// Unlock by a thread that does not hold it.
	OnOtherThread([&] {
		m.Unlock();
		return true;
	});
	EXPECT_EQ(asserts.Count(), 3);
	// The foreign unlock was the third report and must not have released the mutex.
	EXPECT_FALSE(OnOtherThread([&] { return m.TryAcquire(); }));
	m.Unlock();
	// The unlock before this one was valid. This one finds the mutex free and makes the fourth
	// report.
	m.Unlock();
	EXPECT_EQ(asserts.Count(), 4);
	EXPECT_TRUE(OnOtherThread([&] {
		const bool got = m.TryAcquire();
		// The probing thread must unlock what it took. If it ended first, nobody else could
		// release the mutex.
		if (got)
			m.Unlock();
		return got;
	}));
}

TEST(Mutex, DestructionOfAHeldMutexIsRefusedAndLogged)
{
	ConsoleCapture console;
	AssertionRecorder asserts;
	{
		Mutex m;
		m.Acquire();
	}
	EXPECT_EQ(console.CountLinesEqual("(Thread Log) Mutex cleanup failed due to possible deadlock."), 1u);
}

TEST(Mutex, RecreateIfStuckReplacesOnlyAStuckHandle)
{
	Mutex m;
	// A free mutex is not stuck, so nothing is replaced and the call returns false.
	EXPECT_FALSE(m.RecreateIfStuck());
	EXPECT_TRUE(m.TryAcquire());
	m.Unlock();
}

TEST(Mutex, RecreatedStuckMutexAbandonsTheHeldHandle)
{
	ConsoleCapture console;
	AssertionRecorder asserts;
	Mutex m;
	Holder holder(m);
	// Stuck for the full span, then the held handle is left alone and a fresh one made.
	EXPECT_TRUE(m.RecreateIfStuck());
	EXPECT_EQ(console.CountLinesEqual("(Thread Log) Mutex cleanup failed due to possible deadlock."), 1u);
	// The holder thread has not unlocked yet, so success here shows that m now works on a
	// different handle.
	EXPECT_TRUE(m.TryAcquire());
	m.Unlock();
	// The old holder's unlock now meets a handle it does not hold: reported, nothing released.
	holder.Release();
	EXPECT_EQ(asserts.Count(), 1);
}

TEST(ScopedMutexLock, NullMutexDoesNothing)
{
	ScopedMutexLock lock(nullptr);
	EXPECT_FALSE(lock.IsLocked());
	// Without a mutex, Relock has nothing to take and the lock stays unlocked.
	lock.Relock();
	EXPECT_FALSE(lock.IsLocked());
	lock.Release();
}

TEST(ScopedMutexLock, ReleaseAndRelockLeaveOneHold)
{
	Mutex m;
	{
		ScopedMutexLock lock(m);
		EXPECT_TRUE(lock.IsLocked());
		lock.Release();
		// The probe must not keep the mutex, since Relock takes it on this thread right
		// afterwards.
		EXPECT_TRUE(OnOtherThread([&] { return m.WaitWithoutYield(milliseconds(0)); }));
		lock.Relock();
		// The second Relock must do nothing. The mutex is not recursive, and the end of the scope
		// has to leave it free.
		lock.Relock();
		EXPECT_FALSE(OnOtherThread([&] { return m.TryAcquire(); }));
	}
	EXPECT_TRUE(OnOtherThread([&] { return m.WaitWithoutYield(milliseconds(0)); }));
}

TEST(ScopedMutexTryLock, HoldsOnlyWhenTheAttemptSucceeded)
{
	Mutex m;
	{
		ScopedMutexTryLock first(m);
		EXPECT_TRUE(first.IsLocked());
		// The second lock fails because this thread holds the mutex, and it must say so through
		// IsLocked.
		EXPECT_FALSE(OnOtherThread([&] {
			ScopedMutexTryLock second(m);
			return second.IsLocked();
		}));
	}
	EXPECT_TRUE(OnOtherThread([&] { return m.WaitWithoutYield(milliseconds(0)); }));
}

TEST(Semaphore, CountPostAndReset)
{
	Semaphore s;
	EXPECT_EQ(s.Count(), 0);
	s.Post();
	s.Post();
	EXPECT_EQ(s.Count(), 2);
	s.Reset();
	EXPECT_EQ(s.Count(), 0);
}

TEST(Semaphore, TimedWaits)
{
	Semaphore s;
	// Zero and negative spans just test the count. They fail on an empty semaphore but still take
	// a post that is already there, as the checks further down show.
	EXPECT_FALSE(s.TimedWaitNoYield(milliseconds(0)));
	EXPECT_FALSE(s.TimedWaitNoYield(milliseconds(-100)));
	EXPECT_FALSE(s.TimedWait(milliseconds(150)));
	s.Post();
	EXPECT_TRUE(s.TimedWait(milliseconds(0)));
	// The one post was used up by the wait before, so this wait fails.
	EXPECT_FALSE(s.TimedWait(milliseconds(0)));
	s.Post();
	EXPECT_TRUE(s.TimedWaitNoYield(milliseconds(-1)));
	EXPECT_EQ(s.Count(), 0);
}

TEST(Semaphore, TimedWaitGetsAPostFromAnotherThread)
{
	Semaphore s;
	Semaphore started;
	FunctionThread poster(L"Poster", [&] {
		started.WaitNoYield();
		// The pause makes it likely that the main thread is already waiting when the post comes.
		// The 60 s limit below matters just when the post is missed.
		Threading::SleepCancellable(milliseconds(100));
		s.Post();
	});
	poster.Start();
	started.Post();
	EXPECT_TRUE(s.TimedWait(milliseconds(60000)));
	poster.Block();
}

struct Tick
{
	int value;
};

class TickCounter : public IEventDispatcher<Tick>
{
public:
	std::atomic<int> ticks{0};
	void DispatchEvent(Tick&) override { ++ticks; }
};

class TickThrower : public IEventDispatcher<Tick>
{
public:
	std::atomic<int> calls{0};
	void DispatchEvent(Tick&) override
	{
		// Counted before the throw, so the number shows how often the listener was reached.
		++calls;
		throw Exception::RuntimeError().SetDiagMessage(L"tick refused");
	}
};

TEST(EventBroadcasterThreads, DispatchOverACopyWhileAnotherThreadChangesTheList)
{
	ConsoleCapture console;
	EventBroadcaster<Tick> b;
	TickCounter stable, transient;
	TickThrower thrower;
	// Both listeners must reach 200 calls, which shows that the throwing one neither stops a
	// dispatch nor gets dropped from the list.
	b.Add(thrower);
	b.Add(stable);
	constexpr int Dispatches = 200;
	Semaphore ready;
	FunctionThread dispatcher(L"Dispatcher", [&] {
		ready.Post();
		for (int i = 0; i < Dispatches; ++i)
		{
			Tick t{i};
			b.Dispatch(t);
		}
	});
	dispatcher.Start();
	ready.WaitNoYield();
	int changes = 0;
	// The loop ends with the dispatcher, and the cap of 10000 bounds it. How many ticks the
	// transient listener sees depends on timing, so that number is not checked.
	while (dispatcher.IsRunning() && changes < 10000)
	{
		b.Add(transient);
		b.Remove(transient);
		++changes;
	}
	dispatcher.Block();
	// The listener's errors must be caught inside Dispatch. One that escaped would end the
	// thread's body and be rethrown here.
	EXPECT_NO_THROW(dispatcher.RethrowPendingError());
	EXPECT_EQ(stable.ticks.load(), Dispatches);
	EXPECT_EQ(thrower.calls.load(), Dispatches);
	EXPECT_EQ(console.CountLinesEqual("Ignoring runtime error thrown from event listener: tick refused"), size_t(Dispatches));
}
}
