// The application base on top of the toolkit's: an idle queue of events that run when the GUI is
// idle (at the latest 100 ms after the first was queued), deferred deletion of objects and
// finished threads, and the operations through which other threads run code on the GUI thread.
#pragma once

#include "gui/ActionEvents.h"

#include "Utilities/Console.h"
#include "Utilities/Locks.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <functional>
#include <list>
#include <memory>

namespace Threading
{
class qnThread;
}

wxDECLARE_EVENT(deleteObjectEventType, wxCommandEvent);
wxDECLARE_EVENT(deleteThreadEventType, wxCommandEvent);
wxDECLARE_EVENT(startIdleTimerEventType, wxEvent);
wxDECLARE_EVENT(synchronousCommandEventType, wxCommandEvent);

// A plain event with no data of its own.
class qnSimpleEvent : public wxEvent
{
public:
	explicit qnSimpleEvent(wxEventType type = wxEVT_NULL) : wxEvent(0, type) {}
	wxEvent* Clone() const override { return new qnSimpleEvent(*this); }

	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(qnSimpleEvent);
};

// A command event run synchronously on the GUI thread as the event type it stands for.
class qnSynchronousCommandEvent : public wxCommandEvent
{
public:
	qnSynchronousCommandEvent(SynchronousActionState* sema = nullptr, wxEventType evtType = wxEVT_NULL, int id = 0)
		: wxCommandEvent(synchronousCommandEventType, id), m_sync(sema), m_realEvent(evtType)
	{
	}
	wxEvent* Clone() const override { return new qnSynchronousCommandEvent(*this); }
	SynchronousActionState* GetSyncState() const { return m_sync; }
	void SetSyncState(SynchronousActionState* sync) { m_sync = sync; }
	wxEventType GetRealEventType() const { return m_realEvent; }
	void SetToRealEvent() { SetEventType(m_realEvent); }

private:
	SynchronousActionState* m_sync;
	wxEventType m_realEvent;

	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(qnSynchronousCommandEvent);
};

// "AppEvents": idle event processing and other uncommon event usages; off.
extern LogSource appEventsLog;

// The GUI thread (a check made before the toolkit knows its main thread counts as it).
bool isGuiThread();

class wxAppWithHelpers : public wxApp
{
public:
	wxAppWithHelpers();
	~wxAppWithHelpers() override;

	// The application object when it is one of ours; null otherwise.
	static wxAppWithHelpers* Get();

	bool OnInit() override;
	void CleanUp() override;

	// Any thread: a clone of the event runs at the next idle moment (or 100 ms after the first).
	void AddIdleEvent(const wxEvent& evt);
	// Any thread: the toolkit's pending events of the application (the toolkit copies).
	void PostEvent(const wxEvent& evt);
	// Any thread: deletes the object at idle time.
	void DeleteObject(wxObject* obj);
	// Any thread: deletes a finished thread at idle time, re-throwing its pending error here.
	void DeleteThread(Threading::qnThread* thr);
	// Off the GUI thread: returns once everything queued on the idle queue before it has run.
	void Ping();
	void PostIdleSaveSettings();
	void SaveSettingsAndWait();

	// On the GUI thread false (the caller runs the function); elsewhere posted, true.
	bool TryInvokeAsync(const std::function<void()>& method);
	void PostRpcMethod(const std::function<void()>& method);
	// On the GUI thread false; elsewhere posted and waited for, true.
	bool RpcMethodAndWait(const std::function<void()>& method);
	// On the GUI thread processed at once; elsewhere posted and waited for.
	bool ProcessActionAndWait(qnActionEvent& evt);
	void InvokeActionAndWait(qnActionEvent& evt);

	void DispatchIdleEvents(const wxString& action = wxEmptyString);
	bool HasIdleEvents() const;

	// Also runs the events other threads posted.
	void ProcessPendingEvents() override;

protected:
	void OnSynchronousCommand(wxCommandEvent& evt);
	void OnInvokeAction(wxEvent& evt);
	void OnStartIdleTimer(wxEvent& evt);
	void OnDeleteObject(wxCommandEvent& evt);
	void OnDeleteThread(wxCommandEvent& evt);
	void OnIdleEvent(wxIdleEvent& evt);
	void OnIdleEventTimeout(wxTimerEvent& evt);

	void OnCrossThreadTimer(wxTimerEvent& evt);
	void DispatchCrossThreadEvents();

	std::list<std::unique_ptr<wxEvent>> m_IdleEventQueue;
	// Events posted by other threads: they never wake the toolkit themselves (GTK's wake-up from
	// another thread can deadlock against a GUI thread that blocks inside an event handler); the
	// GUI thread takes them every 10 ms and whenever it pumps inside a wait.
	std::list<std::unique_ptr<wxEvent>> m_CrossThreadEvents;
	Threading::Mutex m_CrossThreadMutex;
	wxTimer m_CrossThreadTimer;
	mutable Threading::RecursiveMutex m_IdleEventMutex;
	wxTimer m_IdleEventTimer;
};
