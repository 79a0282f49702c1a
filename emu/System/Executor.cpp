// The executor thread and its event queue.
#include "System/Executor.h"
#include "System/Base/TraceLog.h"
#include "System/Base/Host.h"

#include "Utilities/PlatformLayer.h"

#include <stdexcept>

// --- SysExecEvent ---------------------------------------------------------------------------------

void SysExecEvent::PostResult(int32_t code) const
{
	// Once posted, the waiter may be gone with its record: it is never touched again.
	if (resultPosted)
		return;
	// Set before the post, and even without a record, so that the further calls from CleanupEvent
	// and DoInvokeEvent return at once.
	resultPosted = true;
	if (syncState)
		syncState->PostResult(code);
}

void SysExecEvent::SetException(Exception::BaseException* ex)
{
	if (!ex)
		return;
	// The event's name is appended in brackets, with a space before it unless the text already
	// ends in a space or newline: "Failed." from a VoidMethod event becomes "Failed. (VoidMethod)
	// ".
	const wxString diag = ex->GetDiagMessage();
	const bool spaced = diag.empty() || diag.EndsWith(L" ") || diag.EndsWith(L"\n");
	ex->SetDiagMessage(diag + (spaced ? L"" : L" ") + wxString::Format(L"(%s) ", GetEventName()));
	// After the post the waiter may be gone: the GUI thread gets it instead.
	if (syncState && !resultPosted)
		syncState->SetException(ex);
	else
		hostPostUnclaimedException(ex);
}

void SysExecEvent::DoInvokeEvent()
{
	// Each step has its own guard, so CleanupEvent still runs after InvokeEvent has thrown one of
	// these exceptions.
	auto guarded = [this](void (SysExecEvent::*step)()) {
		try
		{
			(this->*step)();
		}
		catch (const Exception::BaseException& ex)
		{
			// The caught object ends with its handler, so a heap copy is handed over for
			// SetException to own.
			SetException(ex.HeapCopy());
		}
		catch (const std::runtime_error& ex)
		{
			SetException(new Exception::RuntimeError(ex));
		}
	};
	guarded(&SysExecEvent::InvokeEvent);
	guarded(&SysExecEvent::CleanupEvent);
	// An event whose clean-up posts nothing still releases its waiter.
	PostResult();
}

// --- qnEvtQueue --------------------------------------------------------------------------------------

qnEvtQueue::~qnEvtQueue()
{
	Threading::ScopedMutexLock lock(queueLock);
	DeleteAll(pending);
	DeleteAll(idle);
}

void qnEvtQueue::DeleteAll(std::list<SysExecEvent*>& list)
{
	for (SysExecEvent* evt : list)
	{
		// Released before the delete, so that no thread stays blocked on an event that will not
		// run any more.
		evt->PostResult(ExecEventCancelled);
		delete evt;
	}
	list.clear();
}

void qnEvtQueue::ShutdownQueue()
{
	// The exchange lets only the first caller post the semaphore, however many threads ask for the
	// shutdown.
	if (shutdown.exchange(1) == 0)
		wakeup.Post();
}

bool qnEvtQueue::RefusePost(SysExecEvent* evt)
{
	if (!evt)
		return true;
	// This is read without the queue lock. An event that slips in just as the shutdown begins is
	// still dealt with by ProcessList or, at the latest, by the destructor.
	if (!IsShuttingDown())
		return false;
	// Never run: its waiter is released with the cancelled result.
	evt->PostResult(ExecEventCancelled);
	delete evt;
	return true;
}

void qnEvtQueue::Trace(const SysExecEvent& evt, const wxString& text) const
{
	ConsoleLogSysEvents.WriteNarrow("(%s:%s) %s", GetEventHandlerName().utf8_str().data(), evt.GetEventName().utf8_str().data(), text.utf8_str().data());
}

void qnEvtQueue::PostEvent(SysExecEvent* evt)
{
	if (RefusePost(evt))
		return;
	Threading::ScopedMutexLock lock(queueLock);
	if (ConsoleLogSysEvents.IsActive())
		Trace(*evt, wxString::Format(L"Posting event! (pending=%d, idle=%d)", int(pending.size()), int(idle.size())));
	pending.push_back(evt);
	// Only the step from empty to one event wakes the worker. Three quick posts give one wake,
	// which is enough because ProcessList drains the whole list.
	if (pending.size() == 1)
		wakeup.Post();
}

void qnEvtQueue::PostIdleEvent(SysExecEvent* evt)
{
	if (RefusePost(evt))
		return;
	Threading::ScopedMutexLock lock(queueLock);
	if (ConsoleLogSysEvents.IsActive())
		Trace(*evt, wxString::Format(L"Posting event! (pending=%d, idle=%d) [idle]", int(pending.size()), int(idle.size())));
	// With nothing pending the worker may already be asleep, past the point where it looks at the
	// idle list, so the event goes to the pending list and wakes it.
	if (pending.empty())
	{
		pending.push_back(evt);
		wakeup.Post();
	}
	else
		idle.push_back(evt);
}

void qnEvtQueue::ProcessList(std::list<SysExecEvent*>& list, bool idleList)
{
	Threading::ScopedMutexLock lock(queueLock);
	while (!list.empty())
	{
		// From here the event is owned locally, so the skip path below deletes it as well.
		std::unique_ptr<SysExecEvent> evt(list.front());
		list.pop_front();
		const bool trace = ConsoleLogSysEvents.IsActive();
		if (IsShuttingDown() && !evt->IsCritical())
		{
			// Skipped: the waiter learns that it never ran.
			if (trace)
				Trace(*evt, L"Skipping Event: " + evt->GetEventName());
			evt->PostResult(ExecEventCancelled);
			continue;
		}
		const uint64_t start = HostSys::GetTickCount64Ns();
		startTime = start;
		// The lock is dropped while the event runs, so other threads and the event itself can
		// post. The loop tests the list afresh afterwards and picks up what was added.
		lock.Release();
		if (trace)
			Trace(*evt, wxString::Format(L"Executing... [%s]%s", evt->IsCancelable() ? L"Cancelable" : L"Noncancelable",
							idleList ? L"(Idle)" : L""));
		if (evt->IsCancelable())
			evt->DoInvokeEvent();
		else
		{
			Threading::ScopedCancelDisable noCancel;
			evt->DoInvokeEvent();
		}
		if (trace)
			Trace(*evt, wxString::Format(L"Event completed in %ums", unsigned((HostSys::GetTickCount64Ns() - start) / 1000000)));
		// Destroyed before the lock is taken again, so whatever the event's function object holds
		// is not torn down under the queue lock.
		evt.reset();
		lock.Relock();
		startTime = 0;
	}
}

void qnEvtQueue::ProcessPendingEvents()
{
	ProcessList(pending, false);
}

void qnEvtQueue::ProcessIdleEvents()
{
	ProcessList(idle, true);
}

void qnEvtQueue::WaitForEvents()
{
	bool sleeping;
	{
		Threading::ScopedMutexLock lock(queueLock);
		sleeping = pending.empty();
	}
	// Idle events wait until nothing is pending (events posted before the first sleep included);
	// a pending list that is not empty has posted the wake semaphore, so the wait returns.
	if (sleeping)
	{
		ProcessIdleEvents();
		Idle();
	}
	// An event posted between the check above and this wait has already raised the semaphore, so
	// its wake is not lost. A leftover count merely causes a pass with nothing to do.
	wakeup.WaitNoYield();
}

void qnEvtQueue::SetActiveThread()
{
	// Until this runs, owner holds the default id, which matches no running thread, so
	// IsOwnerThread is false everywhere.
	owner = std::this_thread::get_id();
}

bool qnEvtQueue::IsOwnerThread() const
{
	return owner.load() == std::this_thread::get_id();
}

bool qnEvtQueue::InvokeAndWait(const std::function<void()>& fn)
{
	// Waiting here on the executor itself would deadlock, as the event could only run after this
	// call returned.
	if (IsOwnerThread())
		return false;
	SynchronousActionState sync;
	// Critical, so it still runs if the shutdown begins after it was posted. The queue receives a
	// clone that points to the record on this stack, which therefore has to outlive the wait.
	SysExecEvent_MethodVoid evt(fn, true);
	evt.SetSyncState(&sync);
	PostEvent(evt);
	sync.WaitForResult();
	return true;
}

bool qnEvtQueue::InvokeAsync(const std::function<void()>& fn, const wxString& name)
{
	if (IsOwnerThread())
		return false;
	PostEvent(new SysExecEvent_MethodVoid(fn, false, name));
	return true;
}

// --- SysExecutorWorker ---------------------------------------------------------------------------------

SysExecutorWorker::SysExecutorWorker(qnEvtQueue* queue_)
	: qnThread(L"SysExecutor"), queue(queue_)
{
}

SysExecutorWorker::~SysExecutorWorker()
{
	// The queue member is destroyed before the thread base class, so the thread has to be stopped
	// here, while its queue still exists.
	ShutdownThread();
}

void SysExecutorWorker::RunTask()
{
	if (!queue)
		return;
	queue->SetActiveThread();
	while (queue)
	{
		queue->WaitForEvents();
		queue->ProcessPendingEvents();
		// Tested only after the pending list was processed, so that on shutdown the critical
		// events have run and the waiters of the others are released.
		if (queue->IsShuttingDown())
			break;
	}
}

void SysExecutorWorker::PostEvent(SysExecEvent* evt)
{
	if (!queue)
	{
		delete evt;
		return;
	}
	queue->PostEvent(evt);
}

void SysExecutorWorker::PostEvent(const SysExecEvent& evt)
{
	if (queue)
		queue->PostEvent(evt);
}

void SysExecutorWorker::PostIdleEvent(const SysExecEvent& evt)
{
	if (queue)
		queue->PostIdleEvent(evt);
}

bool SysExecutorWorker::IsRunning() const
{
	return queue && !queue->IsShuttingDown();
}

bool SysExecutorWorker::ProcessMethodSync(const std::function<void()>& fn)
{
	// False both without a queue and on the executor thread; in either case fn has not run.
	return queue && queue->InvokeAndWait(fn);
}

void SysExecutorWorker::ShutdownThread()
{
	if (queue && !queue->IsShuttingDown())
		queue->ShutdownQueue();
	Block();
}
