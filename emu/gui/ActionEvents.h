// Cross-thread action events: an event object that carries a piece of code to the GUI thread and
// runs it there inside a guard. A caller that needs the outcome attaches a SynchronousActionState
// and waits on it; an exception of the action is re-thrown in the waiting thread, or on the GUI
// thread (inside the guarded dispatch) when nobody waits.
#pragma once

#include "System/SynchronousActionState.h"

#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <memory>


// Posts a copy of the event to the application object; false when there is none. The application
// base installs it (the action events do without the toolkit's GUI library).
extern bool (*appPostGuiEvent)(const wxEvent& evt);

wxDECLARE_EVENT(invokeActionEventType, wxEvent);

class qnActionEvent : public wxEvent
{
public:
	explicit qnActionEvent(SynchronousActionState* sync = nullptr, wxEventType type = invokeActionEventType);
	qnActionEvent(const qnActionEvent&) = default;
	~qnActionEvent() override = default;

	wxEvent* Clone() const override { return new qnActionEvent(*this); }
	// Adds "(%s) " with the event's class name in front of the diagnostic text; without a state
	// re-throws it at once, else hands it to the state. Takes ownership.
	virtual void SetException(Exception::BaseException* ex);
	// The guarded run of InvokeEvent; releases a waiter whatever happened.
	virtual void DoInvokeEvent();

	SynchronousActionState* GetSyncState() const { return m_state; }
	void SetSyncState(SynchronousActionState* sync) { m_state = sync; }
	// The class name the "(%s) " tag shows.
	wxString GetEventClassName() const;

protected:
	virtual void InvokeEvent() {}

	SynchronousActionState* m_state;

	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(qnActionEvent);
};

// Calls a function (when set).
class qnRpcEvent : public qnActionEvent
{
public:
	explicit qnRpcEvent(std::function<void()> method = nullptr, SynchronousActionState* sync = nullptr)
		: qnActionEvent(sync), m_method(std::move(method))
	{
	}
	wxEvent* Clone() const override { return new qnRpcEvent(*this); }

protected:
	void InvokeEvent() override
	{
		if (m_method)
			m_method();
	}

	std::function<void()> m_method;

	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(qnRpcEvent);
};

// Re-throws the exception it owns on the GUI thread.
class ExceptionRethrowEvent : public qnActionEvent
{
public:
	explicit ExceptionRethrowEvent(Exception::BaseException* ex = nullptr) : m_except(ex) {}
	ExceptionRethrowEvent(const ExceptionRethrowEvent& src)
		: qnActionEvent(src), m_except(src.m_except ? src.m_except->HeapCopy() : nullptr)
	{
	}
	wxEvent* Clone() const override { return new ExceptionRethrowEvent(*this); }
	bool HasException() const { return m_except != nullptr; }
	// Gives up the held exception.
	Exception::BaseException* TakeException() { return m_except.release(); }

protected:
	void InvokeEvent() override;

	std::unique_ptr<Exception::BaseException> m_except;
};

// Offer the plugin configuration panel for the held exception (at idle time, after the failing
// event has unwound).
class PluginInitErrorEvent : public ExceptionRethrowEvent
{
public:
	explicit PluginInitErrorEvent(Exception::BaseException* ex = nullptr) : ExceptionRethrowEvent(ex) {}
	wxEvent* Clone() const override { return new PluginInitErrorEvent(*this); }

protected:
	void InvokeEvent() override;
};

class PluginErrorEvent : public ExceptionRethrowEvent
{
public:
	explicit PluginErrorEvent(Exception::BaseException* ex = nullptr) : ExceptionRethrowEvent(ex) {}
	wxEvent* Clone() const override { return new PluginErrorEvent(*this); }

protected:
	void InvokeEvent() override;
};
