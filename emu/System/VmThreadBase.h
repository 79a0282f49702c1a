// A suspendable thread of the virtual machine: one execution mode under a state mutex, a running
// lock the thread holds while it works, and a resume semaphore. Other threads suspend (close),
// pause and resume it; the thread polls its mode between units of work (StateCheckInThread).
#pragma once

#include "Utilities/Threading.h"

#include <atomic>

class VmThreadBase : public Threading::qnThread
{
public:
	enum ExecMode : int32_t
	{
		ExecNoThread = 0,
		ExecClosed = 1,   // suspended, plugins closed
		ExecPaused = 2,
		ExecOpened = 3,   // running
		ExecClosing = 4,
		ExecPausing = 5,
	};

	explicit VmThreadBase(const wxString& name);
	~VmThreadBase() override;

	// Starts the thread when there is none, waits for a closing or pausing thread to settle and
	// lets it run.
	virtual void Resume();
	// Asks the thread to close (plugins closed) and, when blocking, waits until it has.
	virtual void Suspend(bool isBlocking = true);
	virtual void Pause();

	ExecMode GetExecMode() const { return static_cast<ExecMode>(execMode.load()); }
	bool IsOpen() const { return GetExecMode() > ExecClosed; }
	bool IsClosed() const { return !IsOpen(); }
	bool IsPaused() const { return GetExecMode() == ExecPaused || GetExecMode() == ExecPausing; }

protected:
	void PrepareStart() override;
	void EnterThread() override;
	void LeaveThread() override;
	// The thread's mode poll: returns at once while opened; sleeps while paused or closed.
	void StateCheckInThread();

	// Hooks.
	virtual void ResumeReadyHook() {}
	virtual void CloseInThread() {}
	virtual void PauseInThread() {}
	virtual void ReopenInThread(bool fromClosed) { (void)fromClosed; }
	// Run on the thread as it ends.
	virtual void ThreadExitHook();

	std::atomic<int32_t> execMode{ExecNoThread};
	Threading::Mutex stateLock;
	Threading::Mutex runningLock;
	Threading::Semaphore resumeSemaphore;
	// Touched only by the thread itself.
	bool runningLockHeld = false;

private:
	// Waits, with the running lock released, until Resume posts.
	void SleepUntilResumed(bool fromClosed);
	// True once the thread holds no running lock (it sleeps closed or paused, or has ended).
	void WaitUntilSettled();
	// Waits while the thread is in the given transient mode.
	void SettleFrom(ExecMode transient);
};
