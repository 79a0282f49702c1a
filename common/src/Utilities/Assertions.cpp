// Assertion reports, the replaceable handler and its recursion limit.
#include "Utilities/Assertions.h"

#include "Utilities/FastFormat.h"
#include "Utilities/PlatformLayer.h"
#include "Utilities/Threading.h"

// Turns a failed assertion into a multi-line report and lets a replaceable handler decide whether
// to stop in the debugger. Each overload ends in the wide-character assertionFailed, which calls
// the hook or, when that is null, assertReportAndBreak. A per-thread depth count keeps failures
// raised inside a handler from recursing without end.
AssertHandler* assertHandlerHook = assertReportAndBreak;

static thread_local int32_t assertionDepth = 0;

wxString AssertionSite::Describe(const wchar_t* msg) const
{
	wxString text = wxString::Format(L"%s(%d) : assertion failed:\n", file ? file : L"", line);
	if (function)
		text += wxString::Format(L"    Function:  %s\n", fromUTF8(function));
	text += wxString::Format(L"    Thread:    %s\n", Threading::GetCurrentThreadName());
	if (condition)
		text += wxString::Format(L"    Condition: %s\n", condition);
	if (msg)
		text += wxString::Format(L"    Message:   %s\n", msg);
	return text;
}

bool assertReportAndBreak(const AssertionSite& site, const wchar_t* msg)
{
	HostSys::WriteDebuggerOutput(site.Describe(msg).wc_str());
	HostSys::BreakIntoDebugger();
	// The break has already happened here, so false keeps assertionFailed from breaking a second
	// time.
	return false;
}

void assertionFailed(const AssertionSite& site, const wchar_t* msg)
{
	struct DepthScope
	{
		int32_t value = ++assertionDepth;
		~DepthScope() { --assertionDepth; }
	} depth;
	// A first failure has depth 1 and one raised inside its handler depth 2; a third level is
	// dropped unreported.
	if (depth.value > 2)
		return;
	AssertHandler* handler = assertHandlerHook ? assertHandlerHook : assertReportAndBreak;
	if (handler(site, msg))
		HostSys::BreakIntoDebugger();
}

void assertionFailed(const AssertionSite& site, const char* msg)
{
	if (!msg)
	{
		assertionFailed(site, static_cast<const wchar_t*>(nullptr));
		return;
	}
	assertionFailed(site, fromUTF8(msg).wc_str());
}

void assertionFailed(const AssertionSite& site, const wxString& msg)
{
	assertionFailed(site, msg.wc_str());
}
