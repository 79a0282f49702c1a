// Helpers of the thread tests: a thread with a replaceable body, a thread-safe assertion
// recorder and a console capture.
#pragma once

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ThreadTest
{
using Threading::milliseconds;

// A qnThread whose body (and optionally its set-up step) is a function.
class FunctionThread : public Threading::qnThread
{
public:
	explicit FunctionThread(const wxString& name, std::function<void()> body = nullptr)
		: qnThread(name), body(std::move(body))
	{
	}
	~FunctionThread() override { Cancel(); }

	std::function<void()> body;
	std::function<void()> beforeEnter;

protected:
	void EnterThread() override
	{
		if (beforeEnter)
			beforeEnter();
		qnThread::EnterThread();
	}
	void RunTask() override
	{
		if (body)
			body();
	}
};

// Counts assertion reports from every thread while it lives.
class AssertionRecorder
{
public:
	AssertionRecorder()
	{
		count = 0;
		assertHandlerHook = Handler;
	}
	~AssertionRecorder() { assertHandlerHook = assertReportAndBreak; }

	int Count() const { return count.load(); }

private:
	static bool Handler(const AssertionSite&, const wchar_t*)
	{
		++count;
		return false;
	}
	static inline std::atomic<int> count{0};
};

// Console lines of every thread while it lives.
class ConsoleCapture
{
public:
	ConsoleCapture()
	{
		std::lock_guard<std::mutex> lock(guard);
		lines.clear();
		ConsoleWriter w = debuggerConsoleWriter;
		w.WriteLn = [](const wxString& text) {
			std::lock_guard<std::mutex> lock(guard);
			lines.push_back(text.ToStdWstring());
		};
		w.SetColour = [](ConsoleColour) {};
		consoleSetWriter(w);
	}
	~ConsoleCapture() { consoleSetWriter(debuggerConsoleWriter); }

	std::vector<std::wstring> Lines() const
	{
		std::lock_guard<std::mutex> lock(guard);
		return lines;
	}
	size_t CountOf(const std::wstring& text) const
	{
		size_t n = 0;
		for (const auto& l : Lines())
			n += l == text;
		return n;
	}

private:
	static inline std::mutex guard;
	static inline std::vector<std::wstring> lines;
};

// The exception a finished thread left: thrown by Block or by RethrowPendingError, whichever
// sees it first. Empty when there was none.
inline wxString CollectError(Threading::qnThread& thread)
{
	try
	{
		thread.Block();
		thread.RethrowPendingError();
	}
	catch (const Exception::BaseException& ex)
	{
		return ex.DiagnosticText();
	}
	return wxString();
}
}
