// Suspendable thread of the virtual machine.
#include "System/Base/VmThreadBase.h"

#include "System/Base/VmCoreHooks.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <thread>

VmThreadBase::VmThreadBase(const wxString& name)
	: qnThread(name)
{
}

VmThreadBase::~VmThreadBase() = default;

bool VmThreadBase::ReadyToResume() const
{
	return vmPluginsLoaded();
}

void VmThreadBase::Start()
{
	qnThread::Start();
	std::this_thread::sleep_for(std::chrono::milliseconds(1));
	eventSemaphore.Post();
}

void VmThreadBase::PrepareStart()
{
	if (GetExecMode() != ExecNoThread)
		return;
	resumeSemaphore.Reset();
	closeAckSemaphore.Reset();
	if (stateLock.RecreateIfStuck() || runningLock.RecreateIfStuck())
		Console.PrintWarning("Possible deadlock detected on restarted mutex!");
	qnThread::PrepareStart();
}

void VmThreadBase::EnterThread()
{
	TakeRunningLock();
	qnThread::EnterThread();
	// The first poll closes the thread; only a Resume makes it run.
	execMode = ExecClosing;
}

void VmThreadBase::LeaveThread()
{
	execMode = ExecNoThread;
	qnThread::LeaveThread();
	// An ending thread may or may not hold its running lock (it may end while sleeping).
	if (runningLockHeld)
		ReleaseRunningLock();
}

void VmThreadBase::TakeRunningLock()
{
	runningLock.Acquire();
	runningLockHeld = true;
}

void VmThreadBase::ReleaseRunningLock()
{
	runningLockHeld = false;
	runningLock.Unlock();
}

void VmThreadBase::WaitForStop()
{
	// A thread just woken by a resume may not hold its running lock yet: the lock alone would
	// say it stopped. Its mode tells whether a request is still being acted on.
	for (;;)
	{
		WaitOnSelf(runningLock);
		const int32_t mode = GetExecMode();
		if (!IsRunning() || (mode != ExecClosing && mode != ExecPausing))
			return;
		std::this_thread::sleep_for(std::chrono::microseconds(50));
	}
}

// --- Other threads -------------------------------------------------------------------------------

void VmThreadBase::Suspend(bool isBlocking)
{
	if (IsCurrentThread() || !IsRunning() || GetExecMode() == ExecClosed)
		return;
	{
		Threading::ScopedMutexLock lock(stateLock);
		int32_t mode = GetExecMode();
		switch (mode)
		{
			case ExecClosed:
				return;
			case ExecPausing:
				if (!isBlocking)
					throw Exception::CancelEvent(
						L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.");
				// Not paused yet: the thread's own poll finds the close. A thread that has just
				// reached paused is handled as paused below.
				if (execMode.compare_exchange_strong(mode, ExecClosing))
					break;
				[[fallthrough]];
			case ExecPaused:
				if (!isBlocking)
					throw Exception::CancelEvent(
						L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.");
				execMode = ExecClosing;
				resumeSemaphore.Post();
				closeAckSemaphore.WaitNoYield();
				break;
			case ExecOpened:
			{
				// The thread may not change an opened mode; only other threads do, under this lock.
				execMode = ExecClosing;
				break;
			}
			default:
				break;
		}
		eventSemaphore.Post();
	}
	if (isBlocking)
		WaitForStop();
}

void VmThreadBase::Resume()
{
	if (IsCurrentThread() || GetExecMode() == ExecOpened)
		return;
	Threading::ScopedMutexLock lock(stateLock);
	switch (GetExecMode())
	{
		case ExecNoThread:
			Start();
			if (!IsRunning() || GetExecMode() == ExecNoThread)
				throw Exception::ThreadCreationError(this);
			if (GetExecMode() == ExecOpened)
				return;
			[[fallthrough]];
		case ExecClosing:
		case ExecPausing:
			WaitForStop();
			if (!IsRunning())
				return;
			if (GetExecMode() != ExecClosed && GetExecMode() != ExecPaused)
				return;
			if (!ReadyToResume())
				return;
			break;
		case ExecClosed:
		case ExecPaused:
			break;
		default:
			return;
	}
	BeforeResume();
	execMode = ExecOpened;
	resumeSemaphore.Post();
}

void VmThreadBase::Pause()
{
	if (IsCurrentThread() || !IsRunning())
		return;
	const int32_t now = GetExecMode();
	if (now == ExecClosed || now == ExecPaused)
		return;
	{
		Threading::ScopedMutexLock lock(stateLock);
		int32_t mode = GetExecMode();
		if (mode == ExecClosed || mode == ExecPaused)
			return;
		if (mode == ExecOpened)
			execMode = ExecPausing;
		eventSemaphore.Post();
	}
	WaitForStop();
}

// --- The thread ------------------------------------------------------------------------------------

bool VmThreadBase::PollStateInThread()
{
	switch (GetExecMode())
	{
		case ExecOpened:
			TestCancel();
			return false;
		case ExecClosing:
			CloseAndWait();
			return true;
		case ExecPausing:
		{
			PauseInThread();
			int32_t pausing = ExecPausing;
			// A blocking Suspend may have turned the pause into a close meanwhile.
			if (!execMode.compare_exchange_strong(pausing, ExecPaused))
			{
				CloseAndWait();
				return true;
			}
			ReleaseRunningLock();
			PausedWait();
			return true;
		}
		case ExecClosed:
			if (runningLockHeld)
				ReleaseRunningLock();
			ClosedWait();
			return true;
		case ExecPaused:
			if (runningLockHeld)
				ReleaseRunningLock();
			PausedWait();
			return true;
		default:
			return false;
	}
}

void VmThreadBase::CloseAndWait()
{
	CloseInThread();
	execMode = ExecClosed;
	ReleaseRunningLock();
	ClosedWait();
}

void VmThreadBase::ClosedWait()
{
	while (GetExecMode() == ExecClosed)
		resumeSemaphore.WaitNoYield();
	TakeRunningLock();
	ContinueInThread(true);
}

void VmThreadBase::PausedWait()
{
	while (GetExecMode() == ExecPaused)
		resumeSemaphore.WaitNoYield();
	TakeRunningLock();
	if (GetExecMode() == ExecClosing)
	{
		// A blocking Suspend while paused waits for this acknowledgement.
		closeAckSemaphore.Post();
		CloseAndWait();
		return;
	}
	ContinueInThread(false);
}
