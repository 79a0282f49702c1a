// Suspendable thread of the virtual machine.
#include "System/VmThreadBase.h"

VmThreadBase::VmThreadBase(const wxString& name)
	: qnThread(name)
{
}

VmThreadBase::~VmThreadBase() = default;

void VmThreadBase::PrepareStart()
{
	qnThread::PrepareStart();
	// The thread goes to the closed state first and waits there for its first resume.
	execMode = ExecClosing;
	resumeSemaphore.Reset();
}

void VmThreadBase::EnterThread()
{
	qnThread::EnterThread();
	runningLock.Acquire();
	runningLockHeld = true;
}

void VmThreadBase::LeaveThread()
{
	ThreadExitHook();
	qnThread::LeaveThread();
}

void VmThreadBase::ThreadExitHook()
{
	execMode = ExecNoThread;
	// An ending thread may or may not hold its running lock (it may end while sleeping).
	if (runningLockHeld)
	{
		runningLockHeld = false;
		runningLock.Unlock();
	}
}

void VmThreadBase::WaitUntilSettled()
{
	if (IsCurrentThread())
		return;
	WaitOnSelf(runningLock);
}

void VmThreadBase::SettleFrom(ExecMode transient)
{
	// At least one pass over the running lock, so that what the thread did before it let go of
	// the lock is seen here even when the mode has already changed.
	do
		WaitUntilSettled();
	while (GetExecMode() == transient);
}

void VmThreadBase::Resume()
{
	if (IsCurrentThread())
		return;
	if (!IsRunning())
		Start();

	{
		Threading::ScopedMutexLock lock(stateLock);
		if (GetExecMode() == ExecOpened)
			return;
	}
	// A closing or pausing thread first reaches its sleep.
	if (GetExecMode() == ExecClosing || GetExecMode() == ExecPausing)
		SettleFrom(GetExecMode());

	Threading::ScopedMutexLock lock(stateLock);
	if (GetExecMode() != ExecClosed && GetExecMode() != ExecPaused)
		return;
	ResumeReadyHook();
	execMode = ExecOpened;
	resumeSemaphore.Post();
}

void VmThreadBase::Suspend(bool isBlocking)
{
	if (IsCurrentThread() || !IsRunning())
		return;
	{
		Threading::ScopedMutexLock lock(stateLock);
		const ExecMode mode = GetExecMode();
		if (mode == ExecClosed || mode == ExecNoThread)
			return;
		if (mode == ExecPausing && !isBlocking)
			throw Exception::CancelEvent(
				L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.");
		const bool wasPaused = mode == ExecPaused;
		execMode = ExecClosing;
		// A paused thread sleeps on the semaphore: wake it so that it closes.
		if (wasPaused)
			resumeSemaphore.Post();
	}
	// The thread's sleep may depend on an event only its owner posts (the GS thread's).
	eventSemaphore.Post();
	if (isBlocking)
		SettleFrom(ExecClosing);
}

void VmThreadBase::Pause()
{
	if (IsCurrentThread() || !IsRunning())
		return;
	{
		Threading::ScopedMutexLock lock(stateLock);
		if (GetExecMode() != ExecOpened)
			return;
		execMode = ExecPausing;
	}
	eventSemaphore.Post();
	SettleFrom(ExecPausing);
}

void VmThreadBase::SleepUntilResumed(bool fromClosed)
{
	runningLockHeld = false;
	runningLock.Unlock();
	resumeSemaphore.WaitNoYield();
	runningLock.Acquire();
	runningLockHeld = true;
	// A closing request while paused wakes the thread without a resume.
	if (GetExecMode() == ExecClosing)
	{
		StateCheckInThread();
		return;
	}
	ReopenInThread(fromClosed);
}

void VmThreadBase::StateCheckInThread()
{
	for (;;)
	{
		stateLock.Acquire();
		const ExecMode mode = GetExecMode();
		if (mode == ExecOpened || mode == ExecNoThread)
		{
			stateLock.Unlock();
			return;
		}
		if (mode == ExecPausing)
		{
			execMode = ExecPaused;
			stateLock.Unlock();
			PauseInThread();
			SleepUntilResumed(false);
			return;
		}
		if (mode == ExecClosing)
		{
			stateLock.Unlock();
			CloseInThread();
			stateLock.Acquire();
			execMode = ExecClosed;
			stateLock.Unlock();
			SleepUntilResumed(true);
			return;
		}
		// Closed or paused without a request: a stray wake-up; sleep again.
		stateLock.Unlock();
		SleepUntilResumed(mode == ExecClosed);
		return;
	}
}
