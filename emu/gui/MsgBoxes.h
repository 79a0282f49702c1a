// The system's own message boxes, callable from any thread (a worker waits for the GUI thread's
// answer), the button row shared with other dialogs, and the popup disablers: answers remembered
// under "/PopupDisablers" in the UI settings file.
#pragma once

#include "gui/wxHelpers.h"

#include <cstdint>

class MessageBoxButtons
{
public:
	enum Bits : uint16_t
	{
		Bit_OK = 1 << 0,
		Bit_Cancel = 1 << 1,
		Bit_Yes = 1 << 2,
		Bit_No = 1 << 3,
		Bit_AllowToAll = 1 << 4,
		Bit_Apply = 1 << 5,
		Bit_Abort = 1 << 6,
		Bit_Retry = 1 << 7,
		Bit_Ignore = 1 << 8,
		Bit_Reset = 1 << 9,
		Bit_Close = 1 << 10,
	};

	MessageBoxButtons() = default;
	explicit MessageBoxButtons(uint16_t bits) : m_bits(bits) {}

	MessageBoxButtons& OK() { return Set(Bit_OK); }
	MessageBoxButtons& Cancel() { return Set(Bit_Cancel); }
	MessageBoxButtons& Yes() { return Set(Bit_Yes); }
	MessageBoxButtons& No() { return Set(Bit_No); }
	MessageBoxButtons& AllowToAll() { return Set(Bit_AllowToAll); }
	MessageBoxButtons& Apply() { return Set(Bit_Apply); }
	MessageBoxButtons& Abort() { return Set(Bit_Abort); }
	MessageBoxButtons& Retry() { return Set(Bit_Retry); }
	MessageBoxButtons& Ignore() { return Set(Bit_Ignore); }
	MessageBoxButtons& Reset() { return Set(Bit_Reset); }
	MessageBoxButtons& Close() { return Set(Bit_Close); }
	MessageBoxButtons& Custom(const wxString& label, const wxString& resultName)
	{
		m_customLabel = label;
		m_customResultName = resultName;
		return *this;
	}

	bool HasButton(int id) const;
	bool HasCustom() const { return !m_customLabel.empty(); }
	uint16_t Bits() const { return m_bits; }
	const wxString& CustomLabel() const { return m_customLabel; }
	const wxString& CustomResultName() const { return m_customResultName; }
	// The name an answer is remembered under; empty for an id no button has.
	wxString ResultName(int id) const;
	// True when the box would have no button the user can press (the Apply bit alone, or nothing).
	bool HasNoWayOut() const;

private:
	MessageBoxButtons& Set(uint16_t bit)
	{
		m_bits |= bit;
		return *this;
	}

	uint16_t m_bits = 0;
	wxString m_customLabel;
	wxString m_customResultName;
};

// Id of the extra (custom) button.
constexpr int MsgboxCustomId = 4998;

namespace Msgbox
{
bool Alert(const wxString& text, const wxString& caption = L"Quarn Message");
bool OkCancel(const wxString& text, const wxString& caption = L"Quarn Message");
bool YesNo(const wxString& text, const wxString& caption = L"Quarn Message");
int ShowModal(const wxString& caption, const wxString& text, const MessageBoxButtons& buttons);
int Assertion(const wxString& text, const wxString& stacktrace);
}

// The message dialog on the GUI thread; off it nothing is shown and the answer is Cancel.
int showMessageDialog(const wxString& caption, const wxString& text, const MessageBoxButtons& buttons);
// Adds the button row to the dialog and runs it modally.
int showModalWithButtons(wxDialogWithHelpers& dialog, const MessageBoxButtons& buttons);

namespace Dialogs
{
// Shows the dialog unless an answer was remembered under the key; offers "Do not show this dialog
// again." when the settings file is there.
int ShowWithDisabler(wxDialogWithHelpers& dialog, const MessageBoxButtons& buttons, const wxString& disablerKey);
}

// The assertion dialog's answer: 5103 Yes, 5104 No, 5117 Ignore.
int showAssertionDialog(const wxString& text, const wxString& stacktrace);
