// The application's assertion handler.
#include "gui/AppAssert.h"

#include "gui/MsgBoxes.h"
#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"

#include <wx/stackwalk.h>

namespace
{
// Set by the Ignore answer and never cleared, so for the rest of the run appAssertHandler returns
// before it walks the stack, logs or asks.
bool ignoreAll = false;

class StackDump : public wxStackWalker
{
public:
	wxString text;

protected:
	void OnStackFrame(const wxStackFrame& frame) override
	{
		wxString name = frame.GetName();
		// A frame without a known name is listed by its address.
		if (name.empty())
			name = wxString::Format(L"%p", frame.GetAddress());
		text += wxString::Format(L"[%02u] %s", unsigned(frame.GetLevel()), name);
		if (frame.HasSourceLocation())
			text += wxString::Format(L" %s:%u", frame.GetFileName(), unsigned(frame.GetLine()));
		text += L"\n";
	}
};
} // namespace

wxString stackTraceText()
{
	StackDump dump;
	dump.Walk(3, 200);
	return dump.text;
}

bool appAssertionsIgnored()
{
	return ignoreAll;
}

bool appAssertHandler(const AssertionSite& site, const wchar_t* msg)
{
	if (ignoreAll)
		return false;
	const wxString trace = stackTraceText();
	const wxString description = site.Describe(msg);
	HostSys::WriteDebuggerOutput(description.wc_str());
	Console.PrintError("%s", description.utf8_str().data());
	Console.PrintLine("%s", trace.utf8_str().data());

	// The first of message and condition that is not null becomes the headline; with neither, the
	// text ends after the colon.
	const wxString text = wxString(L"Assertion failed: ") + (msg ? msg : site.condition ? site.condition : L"");
	const int answer = Msgbox::Assertion(text, description + L"\nStacktrace:\n" + trace);
	if (answer == wxID_YES)
		return true;
	if (answer == wxID_IGNORE)
		ignoreAll = true;
	// Ignore also ends here, so only the Yes answer makes the handler return true.
	return false;
}
