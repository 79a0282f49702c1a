// Reporting helpers shared by the lock, thread and broadcaster sources.
#pragma once

#include <wx/string.h>

namespace Threading
{
class qnThread;

// A failed call of the threads library: Exception::RuntimeError naming the call and the error.
[[noreturn]] void ThrowThreadsLibError(const char* call, int err);
// The same as a console error line, for places that must not throw.
void LogThreadsLibError(const char* call, int err);

// One console error line.
void ConsoleErrorLine(const wxString& text);

// Thread log ("qnThread" source, off by default); lines carry "(thread:NAME) ".
void ThreadLogLine(const wxString& threadName, const wxString& text);
void ThreadLogWarning(const wxString& threadName, const wxString& text);
void ThreadLogError(const wxString& threadName, const wxString& text);
}
