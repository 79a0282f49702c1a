// The thread class of the system: a pthread with a start handshake, a debugger name, a
// thread-local object pointer, an error guard that keeps what escapes the body for the
// waiting thread, cancellation and waits that keep watching the thread.
#pragma once

#include "Utilities/EventBroadcaster.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "Utilities/PlatformLayer.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>

class LogSource;

namespace Threading
{
// The start waits this long for the new thread; waits on a thread's locks poll in slices of 333 ms.
constexpr milliseconds StartupWait{3000};
constexpr milliseconds SelfWaitSlice{333};

// Event of the thread clean-up listeners (it carries nothing).
struct ThreadCleanupEvent
{
};
using IEventListener_ThreadCleanup = IEventDispatcher<ThreadCleanupEvent>;

class qnThread
{
public:
	explicit qnThread(const wxString& name);
	virtual ~qnThread();

	qnThread(const qnThread&) = delete;
	qnThread& operator=(const qnThread&) = delete;

	// Returns once the new thread runs; throws Exception::ThreadCreationError or BaseThreadError.
	virtual void Start();
	// True when the thread ended within the time-out, or when no cancel request was sent.
	virtual bool Cancel(milliseconds timeout);
	virtual void Cancel(bool isBlocking = true);
	// False when already detached.
	virtual bool Detach();
	// True when the thread ended within the time-out. Waiting on the thread itself is a fault:
	// it is reported and the timed form returns false.
	virtual bool Block(milliseconds timeout);
	virtual void Block();
	// Throws (a copy of) the exception the thread kept, once.
	virtual void RethrowPendingError();
	// An exception escaped the task and waits to be re-thrown.
	bool HasPendingError() const { return pendingError.load() != nullptr; }

protected:
	virtual void PrepareStart();
	virtual void EnterThread();
	virtual void LeaveThread();
	virtual void RunTask() = 0;

public:
	wxString GetName() const;
	bool IsRunning() const { return running.load() != 0; }
	bool IsCurrentThread() const;
	// Reports a call made off this thread.
	void AssertIsCurrent() const;
	// Kernel plus user time of the thread in 100 ns units; 0 when it does not run.
	uint64_t GetCpuTime() const;

	EventBroadcaster<ThreadCleanupEvent>& CleanupListeners() { return cleanupListeners; }

	// The calling thread's object; null on threads not made by this class.
	static qnThread* GetCurrent();

	// A cancellation point; only on the thread itself.
	void TestCancel() const;
	// Waits until a lock this thread holds is free, re-throwing the thread's error and
	// reacting to its end between 333 ms slices.
	void WaitOnSelf(Mutex& mutex) const;
	bool WaitOnSelf(Mutex& mutex, milliseconds timeout) const;

protected:
	void CaptureNativeHandle();

	wxString name;
	std::atomic<pthread_t> nativeThread{};
	std::atomic<uint32_t> nativeId{0};
	std::atomic<HostSys::ThreadCpuClock> nativeHandle{0};
	std::atomic<bool> hasNativeHandle{false};

	Semaphore eventSemaphore;
	Semaphore startupSemaphore;
	Mutex inThreadLock;
	RecursiveMutex startLock;
	mutable Mutex nameLock;

	std::atomic<int32_t> detached{1};
	std::atomic<int32_t> running{0};

	std::atomic<Exception::BaseException*> pendingError{nullptr};
	mutable Mutex pendingErrorLock;

	EventBroadcaster<ThreadCleanupEvent> cleanupListeners;

private:
	static void* StartRoutine(void* arg);
	static void CleanupRoutine(void* arg);
	void ExecuteTaskInThread();
	void ThreadCleanup();
	// Runs a member function and keeps whatever escapes it in pendingError.
	void RunGuarded(void (qnThread::*fn)());
	void StorePendingError(Exception::BaseException* ex);
	bool IsSelfWait(const wchar_t* what) const;
	// Between slices: true when the lock turned free.
	bool SelfWaitCheck(Mutex& mutex) const;
};

// The thread log: "qnThread", off by default.
extern LogSource ThreadLogSource;

// The calling thread's name: its object's, "Main/UI" on the main thread, else "Unknown".
wxString GetCurrentThreadName();
// CPU time of the calling thread in 100 ns units.
uint64_t GetCurrentCpuTime();
// Sleeps, then honours a pending cancellation of a qnThread.
void SleepCancellable(milliseconds span);
// Announces the calling thread's name (UTF-8) to debuggers.
void SetNativeThreadName(const char* name);
}
