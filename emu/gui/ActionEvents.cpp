// Cross-thread action events and the completion record of synchronous actions.
#include "gui/ActionEvents.h"

#include "Utilities/Console.h"

#include <stdexcept>

wxDEFINE_EVENT(invokeActionEventType, wxEvent);

// --- SynchronousActionState ----------------------------------------------------------------------

int32_t SynchronousActionState::WaitForResult()
{
	semaphore.WaitUncancellable();
	RethrowException();
	return result;
}

int32_t SynchronousActionState::WaitForResult_NoExceptions()
{
	semaphore.WaitUncancellable();
	return result;
}

void SynchronousActionState::PostResult()
{
	if (posted)
		return;
	posted = true;
	semaphore.Post();
}

void SynchronousActionState::PostResult(int32_t code)
{
	if (posted)
		return;
	result = code;
	PostResult();
}

void SynchronousActionState::SetException(Exception::BaseException* ex)
{
	if (!ex)
		return;
	// The waiter has been released and may be gone: nobody would see it here.
	if (posted)
	{
		appPostExceptionToGui(ex);
		return;
	}
	exception.reset(ex);
}

void SynchronousActionState::ClearResult()
{
	posted = false;
	exception.reset();
}

void SynchronousActionState::RethrowException() const
{
	if (exception)
		exception->ThrowCopy();
}

bool (*appPostGuiEvent)(const wxEvent& evt) = nullptr;

void appPostExceptionToGui(Exception::BaseException* ex)
{
	std::unique_ptr<Exception::BaseException> owned(ex);
	if (!owned)
		return;
	const wxString diag = owned->DiagnosticText();
	if (appPostGuiEvent && appPostGuiEvent(ExceptionRethrowEvent(owned.release())))
		return;
	Console.PrintError(L"%s", diag.wc_str());
}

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
		SetException(ex.HeapCopy());
	}
	catch (const std::runtime_error& ex)
	{
		SetException(new Exception::RuntimeError(ex));
	}
	if (m_state)
		m_state->PostResult();
}

void ExceptionRethrowEvent::InvokeEvent()
{
	std::unique_ptr<Exception::BaseException> ex(std::move(m_except));
	if (ex)
		ex->ThrowCopy();
}
