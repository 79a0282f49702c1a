// A suspendable thread of the virtual machine: one execution mode, a running lock the thread holds
// while it works, a resume semaphore it sleeps on while closed or paused, and a close-acknowledge
// semaphore for a blocking close of a paused thread. Other threads close (Suspend), pause and
// resume it; the thread checks its mode between units of work (PollStateInThread), so every
// request takes effect at a point the thread chooses.
#pragma once

#include "Utilities/Locks.h"
#include "Utilities/Threading.h"

#include <atomic>

class VmThreadBase : public Threading::qnThread
{
public:
	enum ExecMode : int32_t
	{
		ExecNoThread = 0,
		ExecClosed = 1,   // suspended; for the core thread the plugins are closed
		ExecPaused = 2,   // suspended; nothing closed
		ExecOpened = 3,   // running
		ExecClosing = 4,  // a close was asked for (also the mode of a new thread)
		ExecPausing = 5,  // a pause was asked for
	};

	explicit VmThreadBase(const wxString& name = L"qnThread");
	~VmThreadBase() override;

	// Starts the thread, then releases its body (which waits on the wake-up semaphore first).
	void Start() override;
	// Closes the thread; when blocking, waits until it has closed.
	virtual void Suspend(bool isBlocking = true);
	// Starts the thread when there is none, waits for a closing or pausing thread to stop, and
	// lets it run.
	virtual void Resume();
	// Pauses the thread and waits until it has stopped.
	virtual void Pause();

	ExecMode GetExecMode() const { return static_cast<ExecMode>(execMode.load()); }
	bool IsOpen() const { return IsRunning() && GetExecMode() > ExecClosed; }
	bool IsClosed() const { return !IsOpen(); }
	// No emulation executes: no thread, or closed or paused.
	bool IsClosedOrPaused() const { return !IsRunning() || GetExecMode() <= ExecPaused; }

protected:
	void PrepareStart() override;
	void EnterThread() override;
	void LeaveThread() override;

	// Run by Resume under the state lock just before the mode becomes opened.
	virtual void BeforeResume() {}
	// The in-thread check of the mode: true when the thread was closed or paused and now runs
	// again, false when nothing happened.
	virtual bool PollStateInThread();
	virtual void CloseInThread() = 0;
	virtual void PauseInThread() = 0;
	// Run when the thread runs again after closed (wasClosed) or paused, with the running lock held.
	virtual void ContinueInThread(bool wasClosed) = 0;
	// Whether Resume may let a thread that has just stopped run: every plugin loaded.
	virtual bool ReadyToResume() const;

	std::atomic<int32_t> execMode{ExecNoThread};
	Threading::RecursiveMutex stateLock;
	Threading::Semaphore resumeSemaphore;
	Threading::Semaphore closeAckSemaphore;
	Threading::Mutex runningLock;

private:
	void CloseAndWait();
	void ClosedWait();
	void PausedWait();
	void TakeRunningLock();
	void ReleaseRunningLock();
	// Returns when the thread has acted on a close or pause request (or has ended).
	void WaitForStop();

	// Touched only by the thread itself.
	bool runningLockHeld = false;
};
