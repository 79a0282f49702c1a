// The BIOS selector page.
#include "gui/BiosListPanel.h"

#include "gui/FolderPickers.h"

#include "System/BootFiles.h"
#include "Utilities/Console.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>

BiosListPanel::BiosListPanel(wxWindow* parent)
	: FolderScanPanel(parent)
{
	SetMinWidth(480);
	m_ComboBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
		wxLB_SINGLE | wxLB_SORT | wxLB_NEEDED_SB | wxLB_ALWAYS_SB);
	m_FolderPicker = new FolderPickerPanel(this, FolderId_Bios, _("BIOS Search Path:"), _("Select folder with PS2 BIOS roms"));
	m_FolderPicker->SetToolTip(formatWithAppName(_("Click the Browse button to select a different folder where %s will look for PS2 BIOS roms.")));
	m_ComboBox->SetFont(wxFont(m_ComboBox->GetFont().GetPointSize() + 1, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL,
		wxFONTWEIGHT_NORMAL, false, L"Lucida Console"));
	m_ComboBox->SetMinSize(wxSize(wxDefaultCoord, std::max(m_ComboBox->GetMinSize().GetHeight(), 96)));
	// A list that gets the focus without a cursor row has the toolkit select its first row: a BIOS
	// nobody chose, or none configured, would be taken. The selection it had before is put back.
	m_ComboBox->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& evt) {
		evt.Skip();
		m_focusArriving = true;
		m_selectionBeforeFocus = m_ComboBox->GetSelection();
		CallAfter([this] { m_focusArriving = false; });
	});
	m_ComboBox->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& evt) {
		if (m_focusArriving)
		{
			m_focusArriving = false;
			m_ComboBox->SetSelection(m_selectionBeforeFocus);
			return;
		}
		// Focus that comes by keyboard (a dialog's first focus, Tab) has the toolkit select the
		// first row before the list has the focus: nothing was selected, and nothing stays so.
		if (!m_pointerDown && wxWindow::FindFocus() != m_ComboBox)
		{
			m_ComboBox->SetSelection(wxNOT_FOUND);
			return;
		}
		evt.Skip();
	});
	m_ComboBox->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& evt) {
		m_pointerDown = true;
		evt.Skip();
	});
	m_ComboBox->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& evt) {
		m_pointerDown = false;
		evt.Skip();
	});
	wxButton* refresh = new wxButton(this, wxID_ANY, _("Refresh list"));
	refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent& evt) {
		evt.Skip();
		Rescan();
	});
	GetSizer()->Add(&StaticText(_("Select a BIOS rom:")), wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 4));
	GetSizer()->Add(m_ComboBox, wxSizerFlags(1).Expand().Border(wxALL, 4));
	GetSizer()->Add(refresh, wxSizerFlags().Border(wxLEFT | wxRIGHT, 4));
	GetSizer()->AddSpacer(8);
	GetSizer()->Add(m_FolderPicker, SizerFlags::StdExpand());
}

bool BiosListPanel::CheckFolderUnchanged()
{
	std::unique_ptr<wxArrayString> files = std::make_unique<wxArrayString>();
	const wxDirName folder = m_FolderPicker->GetPath();
	if (folder.Exists())
		wxDir::GetAllFiles(folder.ToString(), files.get(), L"*.*", wxDIR_FILES);
	files->Sort();
	const bool unchanged = m_BiosList && *m_BiosList == *files;
	m_BiosList = std::move(files);
	return unchanged;
}

void BiosListPanel::StartScan()
{
	if (!m_BiosList)
		return;
	// The list and its client data go together: nothing refers past the new file list.
	m_ComboBox->Clear();
	const wxFileName configured = appSettings().BiosFilePath();
	for (size_t i = 0; i < m_BiosList->size(); i++)
	{
		wxString description;
		if (!sysIsBiosFile((*m_BiosList)[i], description))
			continue;
		// Images with one version record are told apart, and ordered, by their file name.
		const wxString row = description + L"  " + wxFileName((*m_BiosList)[i]).GetFullName();
		const int pos = m_ComboBox->Append(row, reinterpret_cast<void*>(uintptr_t(i)));
		if (wxFileName((*m_BiosList)[i]) == configured)
			m_ComboBox->SetSelection(pos);
	}
}

void BiosListPanel::StoreToConfig()
{
	// A missing or empty folder stores nothing and reports nothing.
	if (!m_BiosList || m_BiosList->empty())
		return;
	const int sel = m_ComboBox->GetSelection();
	if (sel == wxNOT_FOUND)
	{
		Exception::CannotApplySettings ex(this);
		ex.SetDiagMessage(L"User did not specify a valid BIOS selection.");
		ex.SetDisplayMessage(_("Please select a valid BIOS.  If you are unable to make a valid selection then press Cancel to close the Configuration panel."));
		throw ex;
	}
	const size_t index = size_t(reinterpret_cast<uintptr_t>(m_ComboBox->GetClientData(unsigned(sel))));
	if (index < m_BiosList->size())
		appSettings().Filenames.Bios = wxFileName((*m_BiosList)[index]);
}
