// Reporting helpers of the lock, thread and broadcaster sources: console error lines and the
// "qnThread" log.
#include "ThreadingInternal.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

#include <cstring>

namespace Threading
{
// Turns failed threads library calls and thread activity into text for the console or the thread
// log. A failure is worded in one place from the error code the call returned, then either thrown
// as Exception::RuntimeError or printed as a console error line. Thread log lines carry the
// thread's name, and their text is converted to UTF-8 only while the log source is active.
static const LogSourceDescriptor threadLogDescriptor = {
	L"qnThread", L"qnThread", L"Threading activity: start, detach, sync, deletion, etc."};

LogSource ThreadLogSource(threadLogDescriptor);

static wxString ThreadsLibErrorText(const char* call, int err)
{
	return wxString::Format(L"Threads library call %s failed: %s (error %d)", call, std::strerror(err), err);
}

void ThrowThreadsLibError(const char* call, int err)
{
	throw Exception::RuntimeError().SetDiagMessage(ThreadsLibErrorText(call, err));
}

void LogThreadsLibError(const char* call, int err)
{
	ConsoleErrorLine(ThreadsLibErrorText(call, err));
}

void ConsoleErrorLine(const wxString& text)
{
	// The text is an argument, not the format, so a '%' in it prints literally.
	Console.PrintError("%s", text.utf8_str().data());
}

void ThreadLogLine(const wxString& threadName, const wxString& text)
{
	if (ThreadLogSource.IsActive())
		ThreadLogSource.WriteNarrow("(thread:%s) %s", threadName.utf8_str().data(), text.utf8_str().data());
}

void ThreadLogWarning(const wxString& threadName, const wxString& text)
{
	if (ThreadLogSource.IsActive())
		ThreadLogSource.Warn("(thread:%s) %s", threadName.utf8_str().data(), text.utf8_str().data());
}

void ThreadLogError(const wxString& threadName, const wxString& text)
{
	if (ThreadLogSource.IsActive())
		ThreadLogSource.Error("(thread:%s) %s", threadName.utf8_str().data(), text.utf8_str().data());
}
}
