// Mutexes, scope locks and semaphores; GUI-thread waits pump events between 100 ms slices.
#include "Utilities/Locks.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"
#include "Utilities/Threading.h"
#include "ThreadingInternal.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <atomic>
#include <cerrno>
#include <cxxabi.h>

namespace Threading
{
// Blocking waits here have two forms. Off the UI thread they call pthreads directly. On the UI
// thread they wait one slice, run queued events through YieldToUi, and try again. This flag marks
// that events are running, so a wait started by one of those events blocks plainly instead of
// pumping again. Mutex keeps its pthread mutex on the heap and can replace it when a holder never
// lets go, while the scope locks and ScopedCancelDisable undo their action on scope exit.
static std::atomic<bool> uiYieldActive{false};

// The tests run in this order so that IsMain is asked only once an application exists and a main
// thread id is on record.
bool WaitsPumpUi()
{
	return wxTheApp != nullptr && wxThread::GetMainId() != 0 && wxThread::IsMain();
}

// Only the application's queued events run: a full toolkit iteration from inside one of those
// events (the toolkit runs them in its idle callback) can deadlock GTK against another thread
// that queues an event at that moment.
void YieldToUi()
{
	uiYieldActive = true;
	try
	{
		wxTheApp->ProcessPendingEvents();
	}
	catch (...)
	{
		// Reset on the exception path too; a flag left set would make later UI-thread waits block
		// without running events.
		uiYieldActive = false;
		throw;
	}
	uiYieldActive = false;
}

bool NotInUiYield()
{
	return !uiYieldActive;
}

// True tells the caller to wait without pumping. Callers test WaitsPumpUi first, so a worker
// thread that waits while the UI thread yields is not mistaken for recursion.
bool CheckYieldRecursion(const wchar_t* name)
{
	if (!uiYieldActive)
		return false;
	ThreadLogLine(GetCurrentThreadName(), wxString::Format(L"Yield recursion in %s; opening modal dialog.", name));
	return true;
}

// --------------------------------------------------------------------------------------------
//  Mutex
// --------------------------------------------------------------------------------------------

// Shared attributes: error-checking for plain mutexes, recursive for the recursive kind.
static const pthread_mutexattr_t* MutexAttributes(bool recursive)
{
	struct Attr
	{
		pthread_mutexattr_t attr;
		bool valid;
		explicit Attr(int type)
		{
			valid = pthread_mutexattr_init(&attr) == 0 && pthread_mutexattr_settype(&attr, type) == 0;
		}
	};
	// The error-checking kind makes a second lock by the owner return EDEADLK and a foreign unlock
	// return EPERM; CheckLockResult and Unlock depend on those codes. The statics are built once,
	// on first use.
	static const Attr errorCheck(PTHREAD_MUTEX_ERRORCHECK);
	static const Attr recursiveAttr(PTHREAD_MUTEX_RECURSIVE);
	const Attr& a = recursive ? recursiveAttr : errorCheck;
	return a.valid ? &a.attr : nullptr;
}

Mutex::Mutex()
{
	Create(false);
}

Mutex::Mutex(RecursiveTag)
{
	Create(true);
}

void Mutex::Create(bool recursive)
{
	const pthread_mutexattr_t* attr = MutexAttributes(recursive);
	if (!attr)
		throw Exception::OutOfMemory(recursive ? L"Recursive mutexing attributes" : L"Mutex attributes");
	pthread_mutex_t* h = new pthread_mutex_t;
	if (const int err = pthread_mutex_init(h, attr))
	{
		delete h;
		ThrowThreadsLibError("pthread_mutex_init", err);
	}
	// Stored only after a successful init, so a throw above never leaves the handle pointing at
	// freed memory.
	handle = h;
}

// Returns false only when the mutex stayed held and its handle was abandoned. In either case the
// handle ends up null, so a second call returns at once.
bool Mutex::TearDown(bool recursive)
{
	if (!handle)
		return true;
	int err = pthread_mutex_destroy(handle);
	if (err == EBUSY && recursive)
	{
		// Only the owner's unlocks succeed, so this never frees another thread's hold.
		while (pthread_mutex_unlock(handle) == 0)
			;
		err = pthread_mutex_destroy(handle);
	}
	// Still busy means that the mutex is held, so give the holder a bounded time to finish before
	// destroying it again.
	if (err == EBUSY)
	{
		if (!WaitUntilFree())
		{
			ConsoleErrorLine(L"(Thread Log) Mutex cleanup failed due to possible deadlock.");
			// The holder may still unlock it: abandon the handle rather than free it under them.
			handle = nullptr;
			return false;
		}
		err = pthread_mutex_destroy(handle);
	}
	if (err)
		LogThreadsLibError("pthread_mutex_destroy", err);
	delete handle;
	handle = nullptr;
	return true;
}

Mutex::~Mutex()
{
	// Cancellation unwinds the stack, which must not begin while this destructor is waiting for a
	// holder.
	ScopedCancelDisable noCancel;
	try
	{
		TearDown(false);
	}
	QN_DESTRUCTOR_CATCHALL("Threading::Mutex::~Mutex")
}

// A lock the caller already holds is a fault of the caller: reported, and the lock is not taken.
static void CheckLockResult(const char* call, int err)
{
	if (err == EDEADLK)
		qnFail(L"Lock of a mutex that the calling thread already holds.");
	else if (err)
		ThrowThreadsLibError(call, err);
}

void Mutex::Acquire()
{
	if (!WaitsPumpUi() || CheckYieldRecursion(L"Mutex::Acquire"))
	{
		CheckLockResult("pthread_mutex_lock", pthread_mutex_lock(handle));
		return;
	}
	// UI thread: each round waits at most one slice, so events queued by the thread holding the
	// mutex still run and cannot deadlock the two.
	for (;;)
	{
		const int err = HostSys::MutexLockTimed(handle, UiWaitSlice.count());
		if (err != ETIMEDOUT)
		{
			CheckLockResult("pthread_mutex_clocklock", err);
			return;
		}
		YieldToUi();
	}
}

bool Mutex::TimedAcquire(milliseconds span)
{
	if (!WaitsPumpUi() || CheckYieldRecursion(L"Mutex::TimedAcquire"))
		return LockTimed(span);
	// The span is counted in whole slices, and the time spent in events is not subtracted. With
	// 100 ms slices, a span of 250 leaves 150, 50, then -50, so three slices are tried. Even a
	// span of zero waits one slice.
	milliseconds left = span;
	for (;;)
	{
		if (LockTimed(UiWaitSlice))
			return true;
		YieldToUi();
		left -= UiWaitSlice;
		if (left.count() <= 0)
			return false;
	}
}

// Never waits and never pumps events; false means that the mutex is held at this moment.
bool Mutex::TryAcquire()
{
	const int err = pthread_mutex_trylock(handle);
	if (err == 0)
		return true;
	if (err != EBUSY)
		ThrowThreadsLibError("pthread_mutex_trylock", err);
	return false;
}

// Returns false both on timeout and when the caller already holds a plain mutex, which
// CheckLockResult reports first.
bool Mutex::LockTimed(milliseconds span)
{
	const int err = HostSys::MutexLockTimed(handle, span.count());
	if (err == 0)
		return true;
	if (err != ETIMEDOUT)
		CheckLockResult("pthread_mutex_clocklock", err);
	return false;
}

void Mutex::Unlock()
{
	if (const int err = pthread_mutex_unlock(handle))
	{
		if (err == EPERM)
			qnFail(L"Unlock of a mutex that the calling thread does not hold.");
		else
			ThrowThreadsLibError("pthread_mutex_unlock", err);
	}
}

// Takes the mutex and releases it at once, so true means it was free at some moment, not that it
// still is.
bool Mutex::WaitWithoutYield(milliseconds span)
{
	if (!LockTimed(span))
		return false;
	Unlock();
	return true;
}

bool Mutex::WaitUntilFree()
{
	if (!TimedAcquire(StuckMutexSpan))
		return false;
	Unlock();
	return true;
}

// Create runs whether or not TearDown abandoned the old handle, so a late unlock by its holder is
// not needed for the new mutex to work.
void Mutex::Recreate()
{
	TearDown(IsRecursive());
	Create(IsRecursive());
}

// True means the mutex was replaced. False means it came free within StuckMutexSpan and was left
// alone.
bool Mutex::RecreateIfStuck()
{
	if (WaitUntilFree())
		return false;
	Recreate();
	return true;
}

RecursiveMutex::RecursiveMutex() : Mutex(RecursiveTag{})
{
}

// Runs before ~Mutex and passes true, so that repeated holds by this thread are unwound. The
// handle is null afterwards, which turns the base destructor's TearDown into a no-op.
RecursiveMutex::~RecursiveMutex()
{
	ScopedCancelDisable noCancel;
	try
	{
		TearDown(true);
	}
	QN_DESTRUCTOR_CATCHALL("Threading::Mutex::~Mutex")
	handle = nullptr;
}

// --------------------------------------------------------------------------------------------
//  Scope locks
// --------------------------------------------------------------------------------------------

ScopedMutexLock::ScopedMutexLock(Mutex* mutex) : mutex(mutex)
{
	// A null mutex is accepted: nothing is locked, held stays unset, and Release and Relock do
	// nothing.
	if (mutex)
	{
		mutex->Acquire();
		held = true;
	}
}

ScopedMutexLock::~ScopedMutexLock()
{
	if (held)
		mutex->Unlock();
}

void ScopedMutexLock::Release()
{
	if (!held)
		return;
	// Cleared before the unlock, so if Unlock throws, the destructor does not unlock a second
	// time.
	held = false;
	mutex->Unlock();
}

void ScopedMutexLock::Relock()
{
	if (held || !mutex)
		return;
	mutex->Acquire();
	held = true;
}

ScopedMutexTryLock::ScopedMutexTryLock(Mutex& mutex) : mutex(&mutex), held(mutex.TryAcquire())
{
}

ScopedMutexTryLock::~ScopedMutexTryLock()
{
	if (held)
		mutex->Unlock();
}

// --------------------------------------------------------------------------------------------
//  Semaphore
// --------------------------------------------------------------------------------------------

Semaphore::Semaphore()
{
	if (sem_init(&sema, 0, 0) != 0)
		ThrowThreadsLibError("sem_init", errno);
}

Semaphore::~Semaphore()
{
	if (sem_destroy(&sema) != 0)
		LogThreadsLibError("sem_destroy", errno);
}

void Semaphore::Post()
{
	if (sem_post(&sema) != 0)
		ThrowThreadsLibError("sem_post", errno);
}

// Drops pending posts by building the semaphore anew at zero. POSIX forbids destroying a semaphore
// that threads are blocked on, so no one may be waiting during this call.
void Semaphore::Reset()
{
	if (sem_destroy(&sema) != 0)
		LogThreadsLibError("sem_destroy", errno);
	if (sem_init(&sema, 0, 0) != 0)
		ThrowThreadsLibError("sem_init", errno);
}

int Semaphore::Count()
{
	int value = 0;
	if (sem_getvalue(&sema, &value) != 0)
		ThrowThreadsLibError("sem_getvalue", errno);
	return value;
}

void Semaphore::WaitNoYield()
{
	while (sem_wait(&sema) != 0)
	{
		// A signal handler can interrupt sem_wait without a post having arrived; only then is the
		// wait repeated.
		if (errno != EINTR)
			ThrowThreadsLibError("sem_wait", errno);
	}
}

bool Semaphore::TimedWaitNoYield(milliseconds span)
{
	const int err = HostSys::SemaphoreWaitTimed(&sema, span.count());
	if (err == 0)
		return true;
	if (err != ETIMEDOUT)
		ThrowThreadsLibError("sem_clockwait", err);
	return false;
}

void Semaphore::Wait()
{
	if (!WaitsPumpUi() || CheckYieldRecursion(L"Semaphore::Wait"))
	{
		WaitNoYield();
		return;
	}
	while (!TimedWaitNoYield(UiWaitSlice))
		YieldToUi();
}

bool Semaphore::TimedWait(milliseconds span)
{
	if (!WaitsPumpUi() || CheckYieldRecursion(L"Semaphore::TimedWait"))
		return TimedWaitNoYield(span);
	// Counts down in slices just as Mutex::TimedAcquire does, with the same rounding up.
	milliseconds left = span;
	for (;;)
	{
		if (TimedWaitNoYield(UiWaitSlice))
			return true;
		YieldToUi();
		left -= UiWaitSlice;
		if (left.count() <= 0)
			return false;
	}
}

void Semaphore::WaitUncancellable()
{
	// sem_wait is a cancellation point, so cancellation is held off for the whole wait and stays
	// pending until the guard restores the earlier state.
	ScopedCancelDisable noCancel;
	Wait();
}

ScopedCancelDisable::ScopedCancelDisable()
{
	// The previous state is kept rather than assumed enabled, so guards can nest: an inner one
	// restores "disabled" and the outer one restores the original.
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
}

ScopedCancelDisable::~ScopedCancelDisable()
{
	pthread_setcancelstate(previous, nullptr);
}
}
