// Cross-thread action events.
#include "gui/ActionEvents.h"

#include <stdexcept>

// Runs an event's action under a guard and routes what it throws: into the attached state, or
// onward out of DoInvokeEvent when there is none.
wxDEFINE_EVENT(invokeActionEventType, wxEvent);

bool (*appPostGuiEvent)(const wxEvent& evt) = nullptr;

// --- qnActionEvent -------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(qnActionEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(qnRpcEvent, qnActionEvent);

qnActionEvent::qnActionEvent(SynchronousActionState* sync, wxEventType type)
	: wxEvent(0, type), m_state(sync)
{
}

wxString qnActionEvent::GetEventClassName() const
{
	return GetClassInfo()->GetClassName();
}

void qnActionEvent::SetException(Exception::BaseException* ex)
{
	std::unique_ptr<Exception::BaseException> owned(ex);
	if (!owned)
		return;
	owned->SetDiagMessage(wxString::Format(L"(%s) ", GetEventClassName()) + owned->GetDiagMessage());
	// ThrowCopy must not return, since m_state is null below; owned frees the original while the
	// copy unwinds.
	if (!m_state)
		owned->ThrowCopy();
	m_state->SetException(owned.release());
}

void qnActionEvent::DoInvokeEvent()
{
	try
	{
		InvokeEvent();
	}
	catch (const Exception::BaseException& ex)
	{
		// The caught object ends with this handler, so a heap copy is handed over.
		SetException(ex.HeapCopy());
	}
	catch (const std::runtime_error& ex)
	{
		SetException(new Exception::RuntimeError(ex));
	}
	// Comes after SetException, so a released waiter finds the error already stored.
	if (m_state)
		m_state->PostResult();
}

void ExceptionRethrowEvent::InvokeEvent()
{
	std::unique_ptr<Exception::BaseException> ex(std::move(m_except));
	if (ex)
		ex->ThrowCopy();
}
