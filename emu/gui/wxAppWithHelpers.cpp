// The application base: idle queue, deferred deletion and the posting operations.
#include "gui/wxAppWithHelpers.h"
#include "gui/AppConfig.h"

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

#include <wx/display.h>
#include <wx/thread.h>

#include <stdexcept>

// Runs the application's event traffic between threads. Events posted from other threads wait in a
// locked list that the GUI thread drains on a short timer and before wxWidgets' own pending
// events; on the GUI thread they go straight to wxWidgets. A second list holds idle work, such as
// deferred deletions, and is emptied on an idle event or after a timeout. The waiting calls put a
// SynchronousActionState on the caller's stack and block until the GUI thread answers, so they
// take another path when already on the GUI thread.
wxDEFINE_EVENT(deleteObjectEventType, wxCommandEvent);
wxDEFINE_EVENT(deleteThreadEventType, wxCommandEvent);
wxDEFINE_EVENT(startIdleTimerEventType, wxEvent);
wxDEFINE_EVENT(synchronousCommandEventType, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(qnSimpleEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(qnSynchronousCommandEvent, wxCommandEvent);

static const LogSourceDescriptor appEventsDescriptor = {
	L"AppEvents", L"App Events", L"Includes idle event processing and some other uncommon event usages."};
LogSource appEventsLog(appEventsDescriptor);

bool isGuiThread()
{
	// A main id of 0 means wxWidgets has not set up its threads yet; until then any caller counts
	// as the GUI thread.
	return wxThread::GetMainId() == 0 || wxThread::IsMain();
}

wxAppWithHelpers::wxAppWithHelpers()
	: m_CrossThreadTimer(), m_IdleEventTimer()
{
}

wxAppWithHelpers::~wxAppWithHelpers() = default;

wxAppWithHelpers* wxAppWithHelpers::Get()
{
	// Gives null when there is no application object or it is of another class, so callers must
	// check the result.
	return dynamic_cast<wxAppWithHelpers*>(wxApp::GetInstance());
}

// The comma expression installs the hook during static initialisation and yields true for the
// constant. The hook returns false, leaving size untouched, without a GUI application or a
// display.
static const bool firstDisplayHooked = (appFirstDisplaySize = [](wxSize& size) {
	if (!wxTheApp || !wxTheApp->IsGUI() || wxDisplay::GetCount() == 0)
		return false;
	size = wxDisplay(0u).GetGeometry().GetSize();
	return true;
}, true);

static const bool guiEventPosterHooked = (appPostGuiEvent = [](const wxEvent& evt) {
	wxAppWithHelpers* app = wxAppWithHelpers::Get();
	if (app)
		app->PostEvent(evt);
	return app != nullptr;
}, true);

bool wxAppWithHelpers::OnInit()
{
	Bind(synchronousCommandEventType, &wxAppWithHelpers::OnSynchronousCommand, this);
	Bind(invokeActionEventType, &wxAppWithHelpers::OnInvokeAction, this);
	Bind(startIdleTimerEventType, &wxAppWithHelpers::OnStartIdleTimer, this);
	Bind(deleteObjectEventType, &wxAppWithHelpers::OnDeleteObject, this);
	Bind(deleteThreadEventType, &wxAppWithHelpers::OnDeleteThread, this);
	Bind(wxEVT_IDLE, &wxAppWithHelpers::OnIdleEvent, this);
	m_IdleEventTimer.Bind(wxEVT_TIMER, &wxAppWithHelpers::OnIdleEventTimeout, this);
	m_CrossThreadTimer.Bind(wxEVT_TIMER, &wxAppWithHelpers::OnCrossThreadTimer, this);
	// Polls the cross-thread list every 10 ms, because PostEvent only stores the event there and
	// does not wake the GUI thread.
	m_CrossThreadTimer.Start(10);
	return wxApp::OnInit();
}

void wxAppWithHelpers::CleanUp()
{
	m_IdleEventTimer.Stop();
	m_CrossThreadTimer.Stop();
	wxApp::CleanUp();
}

// --- Idle queue ----------------------------------------------------------------------------------

void wxAppWithHelpers::AddIdleEvent(const wxEvent& evt)
{
	// Held across PostEvent, which may take m_CrossThreadMutex, so the lock order is idle queue
	// first, cross-thread list second. Code holding the cross-thread mutex must not take this one.
	Threading::ScopedMutexLock lock(m_IdleEventMutex);
	// The timer belongs to the GUI thread: it is started there.
	if (m_IdleEventQueue.empty())
		PostEvent(qnSimpleEvent(startIdleTimerEventType));
	m_IdleEventQueue.emplace_back(evt.Clone());
}

bool wxAppWithHelpers::HasIdleEvents() const
{
	Threading::ScopedMutexLock lock(m_IdleEventMutex);
	return !m_IdleEventQueue.empty();
}

void wxAppWithHelpers::OnStartIdleTimer(wxEvent&)
{
	Threading::ScopedMutexLock lock(m_IdleEventMutex);
	// An idle event may have emptied the queue since the request was posted, so it is checked
	// again. The 100 ms timer serves when no idle event arrives sooner.
	if (!m_IdleEventQueue.empty())
		m_IdleEventTimer.StartOnce(100);
}

void wxAppWithHelpers::OnIdleEvent(wxIdleEvent& evt)
{
	// Skip lets the other idle handlers, including those of wxWidgets, run as well.
	evt.Skip();
	m_IdleEventTimer.Stop();
	DispatchIdleEvents();
}

void wxAppWithHelpers::OnIdleEventTimeout(wxTimerEvent&)
{
	DispatchIdleEvents(L"[Timeout]");
}

// Takes events from the front one at a time and goes on until the queue is empty, including events
// added by handlers meanwhile.
void wxAppWithHelpers::DispatchIdleEvents(const wxString& action)
{
	Threading::ScopedMutexLock lock(m_IdleEventMutex);
	std::list<std::unique_ptr<wxEvent>> postponed;
	while (!m_IdleEventQueue.empty())
	{
		std::unique_ptr<wxEvent> evt(std::move(m_IdleEventQueue.front()));
		m_IdleEventQueue.pop_front();
		// Handlers run unlocked, so they can call AddIdleEvent, for example through DeleteObject,
		// without blocking on this mutex.
		lock.Release();
		// A thread deleted while the GUI thread yields inside a blocking wait could be the one
		// that wait depends on.
		if (evt->GetEventType() != deleteThreadEventType || Threading::NotInUiYield())
		{
			if (appEventsLog.IsActive())
				appEventsLog.WriteNarrow("(AppIdleQueue%s) Dispatching event '%s'", action.utf8_str().data(),
					wxString(evt->GetClassInfo()->GetClassName()).utf8_str().data());
			try
			{
				ProcessEvent(*evt);
			}
			catch (...)
			{
				lock.Relock();
				// Postponed events return to the queue before the exception leaves. The event that
				// threw is already removed and is not retried.
				m_IdleEventQueue.splice(m_IdleEventQueue.end(), postponed);
				throw;
			}
		}
		else
		{
			if (Threading::ThreadLogSource.IsActive())
			{
				auto* thr = static_cast<Threading::qnThread*>(static_cast<wxCommandEvent*>(evt.get())->GetClientData());
				Threading::ThreadLogSource.WriteNarrow("(thread:%s) Deletion postponed due to mutex or semaphore dependency.",
					thr ? thr->GetName().utf8_str().data() : "null");
			}
			// Kept in a separate list, since putting it back into the queue here would make the
			// loop pick it up again without end.
			postponed.push_back(std::move(evt));
		}
		lock.Relock();
	}
	if (!postponed.empty() && appEventsLog.IsActive())
		appEventsLog.WriteNarrow("(AppIdleQueue%s) %d events postponed due to dependencies.", action.utf8_str().data(),
			static_cast<int>(postponed.size()));
	m_IdleEventQueue.splice(m_IdleEventQueue.end(), postponed);
}

// --- Deferred deletion ---------------------------------------------------------------------------

void wxAppWithHelpers::DeleteObject(wxObject* obj)
{
	if (!obj)
		return;
	wxCommandEvent evt(deleteObjectEventType);
	evt.SetClientData(obj);
	AddIdleEvent(evt);
}

void wxAppWithHelpers::DeleteThread(Threading::qnThread* thr)
{
	if (Threading::ThreadLogSource.IsActive())
		Threading::ThreadLogSource.WriteNarrow("(thread:%s) Scheduling for deletion...",
			thr ? thr->GetName().utf8_str().data() : "null");
	// A null thread is queued all the same; OnDeleteThread logs and ignores it, whereas
	// DeleteObject drops null at once.
	wxCommandEvent evt(deleteThreadEventType);
	evt.SetClientData(thr);
	AddIdleEvent(evt);
}

void wxAppWithHelpers::OnDeleteObject(wxCommandEvent& evt)
{
	delete static_cast<wxObject*>(evt.GetClientData());
}

void wxAppWithHelpers::OnDeleteThread(wxCommandEvent& evt)
{
	std::unique_ptr<Threading::qnThread> thr(static_cast<Threading::qnThread*>(evt.GetClientData()));
	if (!thr)
	{
		if (Threading::ThreadLogSource.IsActive())
			Threading::ThreadLogSource.WriteNarrow("(thread:null) OnDeleteThread: NULL thread object received (and ignored).");
		return;
	}
	if (Threading::ThreadLogSource.IsActive())
		Threading::ThreadLogSource.WriteNarrow("(thread:%s) Thread object deleted successfully%s", thr->GetName().utf8_str().data(),
			thr->HasPendingError() ? " [exception pending!]" : "");
	// The exception that ended the thread is reported here; the object goes in every case.
	thr->RethrowPendingError();
}

// --- Posting -------------------------------------------------------------------------------------

void wxAppWithHelpers::PostEvent(const wxEvent& evt)
{
	// Both paths store a clone, so the caller may pass a temporary. QueueEvent takes ownership of
	// its clone.
	if (isGuiThread())
	{
		QueueEvent(evt.Clone());
		return;
	}
	Threading::ScopedMutexLock lock(m_CrossThreadMutex);
	m_CrossThreadEvents.emplace_back(evt.Clone());
}

void wxAppWithHelpers::DispatchCrossThreadEvents()
{
	for (;;)
	{
		std::unique_ptr<wxEvent> evt;
		{
			// The lock covers just the removal. The handler runs without it, so it can post events
			// or take the idle mutex.
			Threading::ScopedMutexLock lock(m_CrossThreadMutex);
			if (m_CrossThreadEvents.empty())
				return;
			evt = std::move(m_CrossThreadEvents.front());
			m_CrossThreadEvents.pop_front();
		}
		ProcessEvent(*evt);
	}
}

void wxAppWithHelpers::ProcessPendingEvents()
{
	if (isGuiThread())
		DispatchCrossThreadEvents();
	wxApp::ProcessPendingEvents();
}

void wxAppWithHelpers::OnCrossThreadTimer(wxTimerEvent&)
{
	DispatchCrossThreadEvents();
}

void wxAppWithHelpers::OnInvokeAction(wxEvent& evt)
{
	static_cast<qnActionEvent&>(evt).DoInvokeEvent();
}

void wxAppWithHelpers::OnSynchronousCommand(wxCommandEvent& evt)
{
	auto& cmd = static_cast<qnSynchronousCommandEvent&>(evt);
	if (appEventsLog.IsActive())
		appEventsLog.WriteNarrow("(App) Executing command event synchronously...");
	// Must come before ProcessEvent: with its present type the event would arrive at this same
	// handler again.
	cmd.SetToRealEvent();
	SynchronousActionState* sync = cmd.GetSyncState();
	std::unique_ptr<Exception::BaseException> failure;
	try
	{
		ProcessEvent(cmd);
	}
	catch (const Exception::BaseException& ex)
	{
		failure.reset(ex.HeapCopy());
	}
	catch (const std::runtime_error& ex)
	{
		failure.reset(new Exception::RuntimeError(ex, cmd.GetClassInfo()->GetClassName()));
	}
	if (failure)
	{
		if (!sync)
			failure->ThrowCopy();
		// The failure is handed over before PostResult wakes the waiting thread, so the waiter
		// finds it in place. Without a waiter it is thrown here instead.
		sync->SetException(failure.release());
	}
	if (sync)
		sync->PostResult();
}

void wxAppWithHelpers::Ping()
{
	if (Threading::ThreadLogSource.IsActive())
		Threading::ThreadLogSource.WriteNarrow("(thread:%s) App Event Ping Requested.",
			Threading::GetCurrentThreadName().utf8_str().data());
	// Waiting here on the GUI thread would block the very thread that has to answer.
	if (isGuiThread())
		return;
	SynchronousActionState sync;
	qnActionEvent evt(&sync);
	// Goes through the idle queue and not PostEvent, so the answer comes after the idle events
	// queued earlier have had their turn.
	AddIdleEvent(evt);
	sync.WaitForResult();
}

void wxAppWithHelpers::PostIdleSaveSettings()
{
	AddIdleEvent(qnRpcEvent([] { appSaveSettings(); }));
}

void wxAppWithHelpers::SaveSettingsAndWait()
{
	if (isGuiThread())
	{
		appSaveSettings();
		return;
	}
	SynchronousActionState sync;
	PostEvent(qnRpcEvent([] { appSaveSettings(); }, &sync));
	sync.WaitForResult();
}

// False means the method was not run and the caller, being on the GUI thread, has to do it
// directly. RpcMethodAndWait uses the same convention.
bool wxAppWithHelpers::TryInvokeAsync(const std::function<void()>& method)
{
	if (isGuiThread())
		return false;
	PostRpcMethod(method);
	return true;
}

void wxAppWithHelpers::PostRpcMethod(const std::function<void()>& method)
{
	PostEvent(qnRpcEvent(method));
}

bool wxAppWithHelpers::RpcMethodAndWait(const std::function<void()>& method)
{
	if (isGuiThread())
		return false;
	SynchronousActionState sync;
	PostEvent(qnRpcEvent(method, &sync));
	sync.WaitForResult();
	return true;
}

// On the GUI thread the result tells whether a handler took the event; from another thread it is
// true once the wait ends.
bool wxAppWithHelpers::ProcessActionAndWait(qnActionEvent& evt)
{
	if (isGuiThread())
		return ProcessEvent(evt);
	SynchronousActionState sync;
	evt.SetSyncState(&sync);
	PostEvent(evt);
	sync.WaitForResult();
	return true;
}

// On the GUI thread this calls the action directly, bypassing the event handlers that
// ProcessActionAndWait goes through.
void wxAppWithHelpers::InvokeActionAndWait(qnActionEvent& evt)
{
	if (isGuiThread())
	{
		evt.DoInvokeEvent();
		return;
	}
	SynchronousActionState sync;
	evt.SetSyncState(&sync);
	PostEvent(evt);
	sync.WaitForResult();
}
