// Helpers of the thread tests: a thread with a replaceable body and a thread-safe assertion
// recorder; the console capture is the shared one.
#pragma once

#include "TestSupport/ConsoleCapture.h"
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

using ::ConsoleCapture;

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
