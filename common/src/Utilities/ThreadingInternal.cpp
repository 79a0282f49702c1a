// Reporting helpers of the lock, thread and broadcaster sources: console error lines, the
// destructor guard and the "qnThread" log.
#include "ThreadingInternal.h"

#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"

#include <cstring>
#include <exception>

namespace Threading
{
void ThrowThreadsLibError(const char* call, int err)
{
	throw Exception::RuntimeError().SetDiagMessage(
		wxString::Format(L"Threads library call %s failed: %s (error %d)", call, std::strerror(err), err));
}

void LogThreadsLibError(const char* call, int err)
{
	ConsoleErrorLine(wxString::Format(L"Threads library call %s failed: %s (error %d)", call, std::strerror(err), err));
}

void ConsoleErrorLine(const wxString& text)
{
	// Until the console writers exist: the debugger output.
	HostSys::WriteDebuggerOutput((text + L"\n").wc_str());
}

void LogDestructorException(const char* where, const Exception::BaseException& ex)
{
	ConsoleErrorLine(wxString::Format(L"Unhandled BaseException in %s (ignored!):", where));
	ConsoleErrorLine(ex.DiagnosticText());
}

void LogDestructorException(const char* where, const std::exception& ex)
{
	ConsoleErrorLine(wxString::Format(L"Unhandled std::exception in %s (ignored!):", where));
	ConsoleErrorLine(wxString::FromUTF8(ex.what()));
}

bool ThreadLogEnabled()
{
	return false;
}

void ThreadLogLine(const wxString& threadName, const wxString& text)
{
	if (ThreadLogEnabled())
		ConsoleErrorLine(L"(thread:" + threadName + L") " + text);
}

void ThreadLogWarning(const wxString& threadName, const wxString& text)
{
	ThreadLogLine(threadName, text);
}

void ThreadLogError(const wxString& threadName, const wxString& text)
{
	ThreadLogLine(threadName, text);
}
}
