// Internal consistency checks: a failed check reports through one replaceable handler and the
// program goes on.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Where a check failed. Function and condition may be null.
struct AssertionSite
{
	const wchar_t* file;
	const char* function;
	const wchar_t* condition;
	int32_t line;

	// The report: file and line, function, calling thread, condition, message.
	wxString Describe(const wchar_t* msg) const;
};

// Returns true when the caller shall break into the debugger. msg may be null.
typedef bool AssertHandler(const AssertionSite& site, const wchar_t* msg);

// The handler in force; null means assertReportAndBreak.
extern AssertHandler* assertHandlerHook;

// Default handler: the report to the debugger output, a break when a debugger is attached; false.
bool assertReportAndBreak(const AssertionSite& site, const wchar_t* msg);

// What every failing check does; nested failures are reported down to depth 2 per thread.
void assertionFailed(const AssertionSite& site, const wchar_t* msg = nullptr);
void assertionFailed(const AssertionSite& site, const char* msg);
void assertionFailed(const AssertionSite& site, const wxString& msg);

#define QN_WIDEN2(x) L##x
#define QN_WIDEN(x) QN_WIDEN2(x)
#define QN_ASSERTION_SITE(cond) (AssertionSite{QN_WIDEN(__FILE__), __PRETTY_FUNCTION__, cond, __LINE__})

// Checks are always compiled in; they evaluate the condition once.
#define qnAssert(cond) ((cond) ? (void)0 : assertionFailed(QN_ASSERTION_SITE(QN_WIDEN(#cond))))
#define qnAssertMsg(cond, msg) ((cond) ? (void)0 : assertionFailed(QN_ASSERTION_SITE(QN_WIDEN(#cond)), msg))
#define qnFail(msg) assertionFailed(QN_ASSERTION_SITE(nullptr), msg)
