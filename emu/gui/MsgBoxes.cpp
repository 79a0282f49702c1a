// Message boxes, the button row and popup disablers.
#include "gui/MsgBoxes.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Locks.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/thread.h>

#include <exception>
#include <functional>
#include <memory>

namespace
{
// Shows modal message boxes and returns the id of the button that closed them. The Msgbox
// functions pass a closure to runOnGuiThread, which runs it in place on the main thread, or queues
// it there and blocks the caller until an answer or exception comes back. The closure builds the
// dialog, and for ordinary boxes showModalWithButtons appends the button row and runs the modal
// loop. ShowWithDisabler skips that hand-over and adds a stored answer, kept in the global
// configuration under the names of the table below, which can replace showing the box.
struct ButtonInfo
{
	int id;
	const wchar_t* name;
};

// Result names of the standard buttons.
const ButtonInfo buttonNames[] = {
	{wxID_OK, L"ok"}, {wxID_CANCEL, L"cancel"}, {wxID_APPLY, L"apply"}, {wxID_YES, L"yes"}, {wxID_NO, L"no"},
	{wxID_YESTOALL, L"yestoall"}, {wxID_NOTOALL, L"notoall"}, {wxID_ABORT, L"abort"}, {wxID_RETRY, L"retry"},
	{wxID_IGNORE, L"ignore"}, {wxID_RESET, L"reset"}, {wxID_CLOSE, L"close"},
};

// Runs the box on the GUI thread and hands the answer (or the exception) back to the caller.
int runOnGuiThread(const std::function<int()>& show)
{
	// Queueing and then waiting here on the main thread would block the very loop that has to run
	// the queued call.
	if (wxThread::IsMain())
		return show();
	// Without an application object there is no event loop to run the box, so the question counts
	// as cancelled; OkCancel and YesNo then return false.
	if (!wxTheApp)
		return wxID_CANCEL;
	// Shared between the waiting caller and the queued call. The caller can wake and leave while
	// Post is still finishing on the GUI thread, so the queued call's own reference keeps the
	// semaphore alive.
	struct State
	{
		Threading::Semaphore done;
		int result = wxID_CANCEL;
		std::exception_ptr error;
	};
	auto state = std::make_shared<State>();
	wxTheApp->CallAfter([state, show] {
		try
		{
			state->result = show();
		}
		catch (...)
		{
			// An exception must not escape into the event loop, and Post below has to be reached
			// in this case too, or the caller would wait forever.
			state->error = std::current_exception();
		}
		state->done.Post();
	});
	// The closures passed in capture the caller's arguments by reference, so this frame must not
	// unwind before the box is done. The caller must hold nothing the GUI thread needs to get back
	// to its event loop.
	state->done.WaitUncancellable();
	if (state->error)
		std::rethrow_exception(state->error);
	return state->result;
}

// An empty label makes wxWidgets supply the stock text for a stock id. The equal proportion of 6
// shares spare row width evenly among the buttons, and the parent window owns the result.
wxButton* addButton(wxWindow* parent, wxSizer* row, int id, const wxString& label = wxEmptyString)
{
	wxButton* button = new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
	// In a horizontal row the buttons take no alignment of their own.
	row->Add(button, wxSizerFlags(6).Border(wxALL, 4));
	return button;
}
} // namespace

bool MessageBoxButtons::HasButton(int id) const
{
	// Ids up to 4999 lie below the stock wxWidgets ids used in the switch, so they all stand for
	// the one extra button.
	if (id <= 4999)
		return HasCustom();
	switch (id)
	{
		case wxID_OK: return m_bits & Bit_OK;
		case wxID_CANCEL: return m_bits & Bit_Cancel;
		case wxID_YES: return m_bits & Bit_Yes;
		case wxID_NO: return m_bits & Bit_No;
		// The "to all" answers need two bits: Bit_AllowToAll alone adds no button, and with
		// Bit_Yes but not Bit_No it adds only "Yes to All".
		case wxID_YESTOALL: return (m_bits & Bit_Yes) && (m_bits & Bit_AllowToAll);
		case wxID_NOTOALL: return (m_bits & Bit_No) && (m_bits & Bit_AllowToAll);
		case wxID_APPLY: return m_bits & Bit_Apply;
		case wxID_ABORT: return m_bits & Bit_Abort;
		case wxID_RETRY: return m_bits & Bit_Retry;
		case wxID_IGNORE: return m_bits & Bit_Ignore;
		case wxID_RESET: return m_bits & Bit_Reset;
		case wxID_CLOSE: return m_bits & Bit_Close;
		default: return false;
	}
}

// Gives the name under which an answer is stored; an id without a name yields an empty string,
// which ShowWithDisabler takes as nothing to store.
wxString MessageBoxButtons::ResultName(int id) const
{
	if (id <= 4999)
		return m_customResultName;
	for (const ButtonInfo& b : buttonNames)
	{
		if (b.id == id)
			return b.name;
	}
	return wxString();
}

bool MessageBoxButtons::HasNoWayOut() const
{
	// The row never shows an Apply button.
	return (m_bits & ~(Bit_Apply | Bit_AllowToAll)) == 0 && !HasCustom();
}

int showModalWithButtons(wxDialogWithHelpers& dialog, const MessageBoxButtons& buttons)
{
	// Only a default: a width the caller has already set, such as the 460 or 525 of
	// showMessageDialog, stays.
	if (dialog.GetMinWidth() <= 0)
		dialog.SetMinWidth(400);

	wxPanelWithHelpers* panel = new wxPanelWithHelpers(&dialog, wxHORIZONTAL);
	wxSizer* row = panel->GetSizer();
	// Slots are in order of focus priority, not of position in the row. A Yes/No box therefore
	// starts on No, and an OK/Cancel box on OK.
	wxButton* focus[4] = {};  // OK, No, Close, Retry
	if (buttons.HasCustom())
		addButton(panel, row, MsgboxCustomId, buttons.CustomLabel());
	if (buttons.HasButton(wxID_OK))
		focus[0] = addButton(panel, row, wxID_OK);
	if (buttons.HasButton(wxID_YES))
		addButton(panel, row, wxID_YES);
	if (buttons.HasButton(wxID_YESTOALL))
		addButton(panel, row, wxID_YESTOALL, _("Yes to All"));
	if (buttons.HasButton(wxID_ABORT))
		addButton(panel, row, wxID_ABORT);
	if (buttons.HasButton(wxID_RETRY))
		focus[3] = addButton(panel, row, wxID_RETRY);
	if (buttons.HasButton(wxID_RESET))
		addButton(panel, row, wxID_RESET, _("Reset"));
	if (buttons.HasButton(wxID_CLOSE))
		focus[2] = addButton(panel, row, wxID_CLOSE);
	if (buttons.HasButton(wxID_NO))
		focus[1] = addButton(panel, row, wxID_NO);
	if (buttons.HasButton(wxID_NOTOALL))
		addButton(panel, row, wxID_NOTOALL, _("No to All"));
	if (buttons.HasButton(wxID_IGNORE))
		addButton(panel, row, wxID_IGNORE, _("Ignore"));
	if (buttons.HasButton(wxID_CANCEL))
		addButton(panel, row, wxID_CANCEL);
	// Button events propagate from the buttons to their parent panel, so one handler serves the
	// whole row and the button's id becomes the modal result.
	panel->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent& evt) { dialog.EndModal(evt.GetId()); });

	dialog.GetSizer()->Add(panel, wxSizerFlags().Center().Border(wxTOP, 8));
	for (wxButton* b : focus)
	{
		if (b)
		{
			b->SetFocus();
			break;
		}
	}
	return dialog.ShowModal();
}

int showMessageDialog(const wxString& caption, const wxString& text, const MessageBoxButtons& buttons)
{
	if (!wxThread::IsMain())
		return wxID_CANCEL;
	if (buttons.HasNoWayOut())
	{
		// Every box needs a button that closes it.
		assertionFailed(QN_ASSERTION_SITE(L"!buttons.HasNoWayOut()"), L"A message box without a usable button was asked for.");
		return wxID_CANCEL;
	}
	wxDialogWithHelpers dialog(nullptr, caption);
	// A text of 256 characters still gets 460, one of 257 gets 525.
	dialog.SetMinWidth(text.length() > 256 ? 525 : 460);
	dialog.GetSizer()->Add(&dialog.Heading(text), SizerFlags::StdExpand());
	return showModalWithButtons(dialog, buttons);
}

int showAssertionDialog(const wxString& text, const wxString& stacktrace)
{
	DialogCreationOptions options;
	options.BoxSizerOrient = 0;
	options.Resize = !stacktrace.empty();
	wxDialogWithHelpers dialog(nullptr, _("Assertion Failure - ") + L"Quarn", options);
	dialog.SetMinWidth(720);
	wxFlexGridSizer* grid = new wxFlexGridSizer(1);
	grid->AddGrowableCol(0);
	dialog.SetSizer(grid);

	grid->Add(&dialog.Heading(text), SizerFlags::StdExpand());
	if (!stacktrace.empty())
	{
		// Row indexes follow the order of adding: the heading is row 0 and the trace row 1.
		// Without a trace, row 1 would be the question, so it is made growable only here.
		grid->AddGrowableRow(1);
		wxTextCtrl* trace = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
			wxTE_RICH2 | wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxTE_DONTWRAP, wxDefaultValidator, L"text");
		trace->SetFont(fontMakeFixedWidth(8, wxFONTWEIGHT_NORMAL));
		trace->SetValue(stacktrace);
		trace->SetMinSize(wxSize(-1, trace->GetCharHeight() * 18 + 18));
		// Puts the view at the start of the trace, so that the first frames are visible when the
		// box opens.
		trace->SetInsertionPoint(0);
		trace->ShowPosition(0);
		grid->Add(trace, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxTOP, 8));
	}
	grid->Add(&dialog.Heading(
		_("\nDo you want to stop the program [Yes/No]?\nOr press [Ignore] to suppress further assertions.")),
		SizerFlags::StdExpand());

	wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
	wxButton* yes = nullptr;
	for (int id : {wxID_YES, wxID_NO, wxID_IGNORE})
	{
		wxButton* button = new wxButton(&dialog, id, id == wxID_IGNORE ? _("Ignore") : wxString(), wxDefaultPosition,
			wxDefaultSize, 0, wxDefaultValidator, L"button");
		button->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent& evt) { dialog.EndModal(evt.GetId()); });
		row->Add(button, wxSizerFlags().Border(wxALL, 4));
		if (id == wxID_YES)
			yes = button;
	}
	grid->Add(row, wxSizerFlags().Centre().Border(wxALL, 10));
	yes->SetFocus();
	return dialog.ShowModal();
}

namespace Msgbox
{
// The result is false however the box was closed, so a failing check can report and return in one
// statement.
bool Alert(const wxString& text, const wxString& caption)
{
	runOnGuiThread([&] { return showMessageDialog(caption, text, MessageBoxButtons().OK()); });
	return false;
}

bool OkCancel(const wxString& text, const wxString& caption)
{
	return runOnGuiThread([&] { return showMessageDialog(caption, text, MessageBoxButtons().OK().Cancel()); }) == wxID_OK;
}

bool YesNo(const wxString& text, const wxString& caption)
{
	return runOnGuiThread([&] { return showMessageDialog(caption, text, MessageBoxButtons().Yes().No()); }) == wxID_YES;
}

int ShowModal(const wxString& caption, const wxString& text, const MessageBoxButtons& buttons)
{
	return runOnGuiThread([&] { return showMessageDialog(caption, text, buttons); });
}

int Assertion(const wxString& text, const wxString& stacktrace)
{
	return runOnGuiThread([&] { return showAssertionDialog(text, stacktrace); });
}
} // namespace Msgbox

// Must be called on the GUI thread, since the dialog is run directly. The caller fills the dialog
// first; the check box and then the button row are appended below that content. With a usable
// stored answer the dialog is never shown.
int Dialogs::ShowWithDisabler(wxDialogWithHelpers& dialog, const MessageBoxButtons& buttons, const wxString& disablerKey)
{
	// The false argument keeps wxWidgets from creating a configuration on demand; with none set,
	// the box appears without the check box and nothing is read or stored.
	wxConfigBase* config = wxConfigBase::Get(false);
	if (config)
	{
		const wxString oldPath = config->GetPath();
		const bool recording = config->IsRecordingDefaults();
		// While defaults are being recorded, reading a missing key would write "enabled" into the
		// configuration. This flag and the path belong to the shared object, so both are restored
		// after the read.
		config->SetRecordDefaults(false);
		config->SetPath(L"/PopupDisablers");
		wxString value;
		config->Read(disablerKey, &value, L"enabled");
		config->SetPath(oldPath);
		config->SetRecordDefaults(recording);

		value.MakeLower();
		const wxArrayString parts = wxSplit(value, L',', 0);
		// "disabled,ok" splits into "disabled" and "ok" and is looked up below. "enabled" has only
		// one part and "disabled," an empty second one, so both let the box appear.
		if (parts.size() >= 2 && (parts[0] == L"disabled" || parts[0] == L"off" || parts[0] == L"no") && !parts[1].empty())
		{
			static const int order[] = {wxID_OK, wxID_CANCEL, wxID_APPLY, wxID_YES, wxID_NO, wxID_YESTOALL, wxID_NOTOALL,
				wxID_ABORT, wxID_RETRY, wxID_IGNORE, wxID_RESET};
			bool named = false;
			for (int id : order)
			{
				// The stored name counts only if this box offers that button: "yes" stored for an
				// OK/Cancel box is not returned.
				if (buttons.HasButton(id) && buttons.ResultName(id) == parts[1])
					return id;
			}
			// The extra button's answer is never taken from the file.
			named = buttons.HasCustom() && parts[1] == buttons.CustomResultName().Lower();
			if (!named)
				Console.PrintWarning("(PopupDisabler) Ignoring the stored answer '%s' of '%s': the box has no such button.",
					parts[1].utf8_str().data(), disablerKey.utf8_str().data());
		}
	}

	CheckBoxWithNote* check = nullptr;
	if (config)
	{
		dialog.GetSizer()->AddSpacer(8);
		wxPanelWithHelpers* holder = new wxPanelWithHelpers(&dialog, wxVERTICAL);
		check = new CheckBoxWithNote(holder, _("Do not show this dialog again."));
		holder->GetSizer()->Add(check, wxSizerFlags().Expand());
		dialog.GetSizer()->Add(holder, SizerFlags::StdExpand());
		// A lone OK leaves no choice to remember, so its tooltip does not speak of a stored
		// response.
		const bool okOnly = buttons.Bits() == MessageBoxButtons::Bit_OK && !buttons.HasCustom();
		check->SetToolTip(okOnly
			? _("The popup will not be shown again.  This setting can be undone from the settings panels.")
			: _("Disables this popup and whatever response you select here will be automatically used from now on."));
	}

	const int result = showModalWithButtons(dialog, buttons);

	if (config && check && check->GetValue())
	{
		const wxString name = buttons.ResultName(result);
		if (!name.empty())
		{
			const wxString oldPath = config->GetPath();
			config->SetPath(L"/PopupDisablers");
			// Answering OK with the box ticked writes "disabled,ok", the form parsed above on the
			// next call with the same key.
			config->Write(disablerKey, L"disabled," + name);
			config->SetPath(oldPath);
			config->Flush();
		}
	}
	return result;
}
