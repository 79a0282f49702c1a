// The new memory card dialog.
#include "gui/NewMemoryCardDlg.h"

#include "gui/AppConfig.h"
#include "gui/MsgBoxes.h"
#include "System/MemoryCards.h"

#include <wx/button.h>

#include <iterator>

namespace
{
// Lets the user name and size a new memory card file, then writes it. The constructor fills the
// radio group from cardSizes in table order, and CreateCard uses the selected position as an index
// into the same table, so the two orders must stay equal. The Create button and Enter in the name
// box both end in CreateCard, which normalises the name, has it checked, writes the card and only
// then closes the dialog with OK. Any refusal leaves the dialog open for another try.
const struct CardSize
{
	const wchar_t* label;
	unsigned sizeMb;
	const wchar_t* description;
	const wchar_t* tip;
} cardSizes[] = {
	{L"8 MB [most compatible]", 8, L"This is the standard Sony-provisioned size, and is supported by all games and BIOS versions.",
		L"Always use this option if you want the safest and surest memory card behavior."},
	{L"16 MB", 16, L"A typical size for 3rd-party memory cards which should work with most games.",
		L"16 and 32 MB cards have roughly the same compatibility factor."},
	{L"32 MB", 32, L"A typical size for 3rd-party memory cards which should work with most games.",
		L"16 and 32 MB cards have roughly the same compatibility factor."},
	{L"64 MB", 64, L"Low compatibility warning: Yes it's very big, but may not work with many games.",
		L"Use at your own risk.  Erratic memory card behavior is possible (though unlikely)."},
};
} // namespace

// Trailing blanks go first, or "Card.ps2 " would miss the suffix test and become "Card.ps2 .ps2".
// Leading blanks stay.
wxString mcdCardFileName(const wxString& typed)
{
	wxString name = typed;
	name.Trim(true);
	// Lower() returns a copy, so "CARD.PS2" passes the test and keeps its case. Empty text becomes
	// ".ps2", which is left to the name check in CreateCard.
	if (!name.Lower().EndsWith(L".ps2"))
		name += L".ps2";
	return name;
}

NewMemoryCardDlg::NewMemoryCardDlg(wxWindow* parent, const wxDirName& folder, const wxString& suggestedName)
	: wxDialogWithHelpers(parent, _("Create a new memory card"))
	, result_createdMcdFilename(L"_INVALID_FILE_NAME_")
	, m_mcdpath(folder)
{
	SetMinWidth(472);
	wxPanelWithHelpers* body = new wxPanelWithHelpers(this, wxVERTICAL);
	wxSizer& s = *body->GetSizer();

	s.Add(&body->Heading(_("New memory card:")), SizerFlags::StdExpand());
	s.Add(&body->Heading(_("At folder:    ") + folder.ToString()).Unwrapped(), SizerFlags::StdExpand());

	wxBoxSizer* nameRow = new wxBoxSizer(wxHORIZONTAL);
	wxStaticText& label = body->StaticText(_("Select file name: "));
	label.SetMinSize(wxSize(150, -1));
	// GetName() drops folder and extension, as the fixed ".ps2" label behind the box shows the
	// latter. Without wxTE_PROCESS_ENTER the box would send no wxEVT_TEXT_ENTER and the binding
	// below would be dead.
	m_text_filenameInput = new wxTextCtrl(body, wxID_ANY, wxFileName(suggestedName).GetName(), wxDefaultPosition,
		wxSize(150, 20), wxTE_PROCESS_ENTER, wxDefaultValidator, L"text");
	nameRow->Add(&label, wxSizerFlags().Centre());
	nameRow->Add(m_text_filenameInput, wxSizerFlags().Centre());
	nameRow->Add(&body->StaticText(L".ps2"), wxSizerFlags().Centre());
	s.Add(nameRow, SizerFlags::StdExpand());

	m_radio_CardSize = new RadioGroupPanel(body, nullptr, 0);
	for (const CardSize& size : cardSizes)
	{
		// The table holds plain literals, so the texts are translated here, when the dialog is
		// built.
		RadioPanelItem item(wxGetTranslation(size.label), wxGetTranslation(size.description), wxGetTranslation(size.tip));
		item.SomeInt = size.sizeMb;
		m_radio_CardSize->Append(item);
	}
	m_radio_CardSize->Realize();
	// Position 0 is the 8 MB row; moving rows in the table changes the default.
	m_radio_CardSize->SetSelection(0);
	s.Add(m_radio_CardSize, SizerFlags::StdExpand());

	m_check_CompressNTFS = new CheckBoxWithNote(body, _("Use NTFS compression when creating this card."),
		_("NTFS compression is built-in, fast, and completely reliable; and typically compresses memory cards very well (this option is highly recommended)."));
	m_check_CompressNTFS->SetToolTip(
		_("NTFS compression can be changed manually at any time by using file properties from Windows Explorer."));
	// CreateCard reads this value back into the settings, so it must be loaded even though the box
	// is hidden below.
	m_check_CompressNTFS->SetValue(appSettings().McdCompressNTFS);
	s.Add(m_check_CompressNTFS, SizerFlags::StdExpand());
	// This host has no file system compression (ntfsSetCompression refuses): the preference is
	// kept, but not offered.
	m_check_CompressNTFS->Hide();
	s.AddSpacer(12);

	wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
	wxButton* create = new wxButton(body, wxID_OK, _("Create"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
	wxButton* cancel = new wxButton(body, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
	buttons->Add(create);
	buttons->AddStretchSpacer();
	buttons->Add(cancel);
	s.Add(buttons, wxSizerFlags().Expand().Border(wxALL, 10));

	GetSizer()->Add(body, wxSizerFlags(1).Expand());

	// Handled on the button itself, ahead of the dialog's own OK handling.
	create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CreateCard(); });
	cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
	m_text_filenameInput->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { CreateCard(); });

	m_text_filenameInput->SetFocus();
	m_text_filenameInput->SelectAll();
}

void NewMemoryCardDlg::CreateCard()
{
	// Stored before the name is checked, so the preference is kept even when the card is refused.
	appSettings().McdCompressNTFS = m_check_CompressNTFS->GetValue();
	// Cleared again on each attempt, so a failed one leaves the marker and not a name.
	result_createdMcdFilename = L"_INVALID_FILE_NAME_";

	const wxString name = mcdCardFileName(m_text_filenameInput->GetValue());
	std::string message;
	// On refusal the check hands back its reason in message, as UTF-8 text that is translated for
	// the alert.
	if (!sysMcdCheckNewFileName(name.utf8_string(), m_mcdpath.ToString().utf8_string(), message))
	{
		Msgbox::Alert(wxString::Format(_("Error (%s)"), wxGetTranslation(wxString::FromUTF8(message))), _("Create memory card"));
		m_text_filenameInput->SetFocus();
		m_text_filenameInput->SelectAll();
		return;
	}
	const unsigned choice = m_radio_CardSize->GetSelection();
	// Position 2 gives 32 MB. A position outside the table, including a negative one turned
	// unsigned, falls back to 8 MB.
	const unsigned sizeMb = choice < std::size(cardSizes) ? cardSizes[choice].sizeMb : 8;
	if (!sysMcdCreateCard(m_mcdpath.CombineText(name).GetFullPath().utf8_string(), sizeMb))
	{
		Msgbox::Alert(_("Error: The memory card could not be created."), _("Create memory card"));
		return;
	}
	// Set only once the card is written, and before EndModal, so whoever ran the dialog finds the
	// name when it returns.
	result_createdMcdFilename = name;
	EndModal(wxID_OK);
}
