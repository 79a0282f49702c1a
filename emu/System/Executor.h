// The executor: one thread ("SysExecutor") that runs every change of the virtual machine's state,
// one event at a time in posting order. Other threads post events and, when they need the
// outcome, wait for it through the event's synchronous record.
#pragma once

#include "System/SynchronousActionState.h"

#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

// Result codes a waiter sees.
enum : int32_t
{
	ExecEventCompleted = 1,
	// The queue was shutting down: the event never ran (the record's first value).
	ExecEventCancelled = 0,
};

class SysExecEvent
{
public:
	explicit SysExecEvent(SynchronousActionState* sync = nullptr) : syncState(sync) {}
	virtual ~SysExecEvent() = default;

	virtual SysExecEvent* Clone() const { return new SysExecEvent(*this); }
	// A critical event still runs after the queue has begun shutting down.
	virtual bool IsCritical() const { return false; }
	// A non-cancelable event runs with thread cancellation disabled.
	virtual bool IsCancelable() const { return true; }
	// The guarded run: InvokeEvent, then CleanupEvent; nothing escapes.
	void DoInvokeEvent();
	// Releases a waiting caller with the code (once).
	virtual void PostResult(int32_t code = ExecEventCompleted) const;
	virtual wxString GetEventName() const { return wxString(); }
	virtual wxString GetEventMessage() const { return GetEventName(); }
	virtual int32_t GetResult() const { return syncState ? syncState->result : 0; }
	// Takes ownership; the waiter re-throws it, or without a waiter the GUI thread gets it.
	virtual void SetException(Exception::BaseException* ex);

	SynchronousActionState* GetSyncState() const { return syncState; }
	void SetSyncState(SynchronousActionState* sync) { syncState = sync; }

protected:
	virtual void InvokeEvent() {}
	// Every event posts a result when it is done.
	virtual void CleanupEvent() { PostResult(); }

	SynchronousActionState* syncState;
	mutable bool resultPosted = false;
};

// An event that calls a function ("VoidMethod" unless named otherwise).
class SysExecEvent_MethodVoid : public SysExecEvent
{
public:
	SysExecEvent_MethodVoid(std::function<void()> method = nullptr, bool critical = false,
		const wxString& name = L"VoidMethod")
		: method(std::move(method)), critical(critical), name(name)
	{
	}
	SysExecEvent* Clone() const override { return new SysExecEvent_MethodVoid(*this); }
	bool IsCritical() const override { return critical; }
	bool IsCancelable() const override { return !critical; }
	wxString GetEventName() const override { return name; }

protected:
	void InvokeEvent() override
	{
		if (method)
			method();
	}

private:
	std::function<void()> method;
	bool critical;
	wxString name;
};

class qnEvtQueue
{
public:
	qnEvtQueue() = default;
	virtual ~qnEvtQueue();
	qnEvtQueue(const qnEvtQueue&) = delete;
	qnEvtQueue& operator=(const qnEvtQueue&) = delete;

	virtual wxString GetEventHandlerName() const { return L"qnEvtQueue"; }
	// Stops accepting work (once) and wakes the worker.
	virtual void ShutdownQueue();

	// Takes ownership; a reference posts a clone.
	void PostEvent(SysExecEvent* evt);
	void PostEvent(const SysExecEvent& evt) { PostEvent(evt.Clone()); }
	// Runs when the executor is about to sleep (at once when nothing is pending).
	void PostIdleEvent(SysExecEvent* evt);
	void PostIdleEvent(const SysExecEvent& evt) { PostIdleEvent(evt.Clone()); }

	void ProcessPendingEvents();
	void ProcessIdleEvents();
	// Runs the idle events and the idle hook, then sleeps until work arrives.
	void WaitForEvents();

	// Runs fn on the executor and waits (re-throwing its exception); false on the executor itself,
	// where the caller runs fn directly.
	bool InvokeAndWait(const std::function<void()>& fn);
	// Posts fn without waiting; false on the executor itself.
	bool InvokeAsync(const std::function<void()>& fn, const wxString& name);

	void SetActiveThread();
	bool IsShuttingDown() const { return shutdown.load() != 0; }
	bool IsOwnerThread() const;
	// The performance counter at which the running event began; 0 between events.
	uint64_t RunningSince() const { return startTime.load(); }

protected:
	virtual void Idle() {}

private:
	// Null, or the queue is shutting down (the event is released and deleted): true.
	bool RefusePost(SysExecEvent* evt);
	void ProcessList(std::list<SysExecEvent*>& list, bool idleList);
	// A "SysEvents" line: "(queue:event) " and the text.
	void Trace(const SysExecEvent& evt, const wxString& text) const;
	void DeleteAll(std::list<SysExecEvent*>& list);

	std::list<SysExecEvent*> pending;
	std::list<SysExecEvent*> idle;
	Threading::RecursiveMutex queueLock;
	Threading::Semaphore wakeup;
	std::atomic<std::thread::id> owner{std::thread::id()};
	std::atomic<int32_t> shutdown{0};
	std::atomic<uint64_t> startTime{0};
};

class SysExecutorWorker : public Threading::qnThread
{
public:
	// Takes ownership of the queue.
	explicit SysExecutorWorker(qnEvtQueue* queue);
	~SysExecutorWorker() override;

	void PostEvent(SysExecEvent* evt);
	void PostEvent(const SysExecEvent& evt);
	void PostIdleEvent(const SysExecEvent& evt);
	// A queue exists and accepts work.
	bool IsRunning() const;
	bool ProcessMethodSync(const std::function<void()>& fn);
	virtual void ShutdownThread();
	qnEvtQueue* GetQueue() const { return queue.get(); }

protected:
	void RunTask() override;

	std::unique_ptr<qnEvtQueue> queue;
};
