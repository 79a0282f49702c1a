// Mutexes, scope locks and semaphores over pthreads. On the GUI thread (once an application
// object exists) blocking waits run in 100 ms slices and pump pending GUI events in between.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <chrono>

namespace Threading
{
using std::chrono::milliseconds;

// Slice of GUI-thread waits, and how long a mutex may stay taken before it counts as stuck.
constexpr milliseconds UiWaitSlice{100};
constexpr milliseconds StuckMutexSpan{6000};

// True when waits of the calling thread pump GUI events: the GUI thread with an application object.
bool WaitsPumpUi();
// Processes pending GUI events once.
void YieldToUi();
// True unless the GUI thread is inside YieldToUi.
bool NotInUiYield();
// True (and logged) when a wait named `name` starts inside YieldToUi: the wait must not pump again.
bool CheckYieldRecursion(const wchar_t* name);

// Non-recursive mutex. Unlocking a mutex the caller does not hold, or locking one the caller
// already holds, is reported instead of corrupting the lock.
class Mutex
{
public:
	Mutex();
	virtual ~Mutex();
	virtual bool IsRecursive() const { return false; }

	Mutex(const Mutex&) = delete;
	Mutex& operator=(const Mutex&) = delete;

	void Acquire();
	bool TimedAcquire(milliseconds span);
	// One attempt; true unless the mutex is busy.
	bool TryAcquire();
	// Timed lock without pumping GUI events.
	bool LockTimed(milliseconds span);
	void Unlock();

	// True when the mutex was free within the span (taken and released at once).
	bool WaitWithoutYield(milliseconds span);
	bool WaitUntilFree();

	// Fresh handle. A handle that stays held is abandoned, never destroyed.
	void Recreate();
	// Recreate when the mutex stays taken for StuckMutexSpan; true when it did.
	bool RecreateIfStuck();

protected:
	struct RecursiveTag
	{
	};
	explicit Mutex(RecursiveTag);

	void Create(bool recursive);
	// Destroys the handle; false when it is held by someone else and was left alone.
	bool TearDown(bool recursive);

	pthread_mutex_t* handle = nullptr;
};

class RecursiveMutex : public Mutex
{
public:
	RecursiveMutex();
	~RecursiveMutex() override;
	bool IsRecursive() const override { return true; }
};

// Holds a mutex (may be null) for its lifetime.
class ScopedMutexLock
{
public:
	explicit ScopedMutexLock(Mutex* mutex);
	explicit ScopedMutexLock(Mutex& mutex) : ScopedMutexLock(&mutex) {}
	virtual ~ScopedMutexLock();

	ScopedMutexLock(const ScopedMutexLock&) = delete;
	ScopedMutexLock& operator=(const ScopedMutexLock&) = delete;

	void Release();
	void Relock();
	bool IsLocked() const { return held; }

protected:
	Mutex* mutex;
	bool held = false;
};

// Holds a mutex when one attempt at construction got it.
class ScopedMutexTryLock
{
public:
	explicit ScopedMutexTryLock(Mutex& mutex);
	virtual ~ScopedMutexTryLock();

	ScopedMutexTryLock(const ScopedMutexTryLock&) = delete;
	ScopedMutexTryLock& operator=(const ScopedMutexTryLock&) = delete;

	bool IsLocked() const { return held; }
	bool Failed() const { return !held; }

protected:
	Mutex* mutex;
	bool held;
};

// Process-private counting semaphore, created at 0. Wait and WaitNoYield are cancellation points.
class Semaphore
{
public:
	Semaphore();
	virtual ~Semaphore();

	Semaphore(const Semaphore&) = delete;
	Semaphore& operator=(const Semaphore&) = delete;

	void Post();
	// Back to count 0.
	void Reset();
	int Count();

	void Wait();
	bool TimedWait(milliseconds span);
	void WaitNoYield();
	bool TimedWaitNoYield(milliseconds span);
	// Wait with cancellation of the calling thread disabled.
	void WaitUncancellable();

protected:
	sem_t sema;
};

// Disables cancellation of the calling thread for its lifetime.
class ScopedCancelDisable
{
public:
	ScopedCancelDisable();
	~ScopedCancelDisable();

	ScopedCancelDisable(const ScopedCancelDisable&) = delete;
	ScopedCancelDisable& operator=(const ScopedCancelDisable&) = delete;

private:
	int previous;
};
}
