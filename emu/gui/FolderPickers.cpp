// Folder pickers, the folders page, the language page and the toggled frame.
#include "gui/FolderPickers.h"

#include "gui/MsgBoxes.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/statbox.h>

namespace
{
// Asks whether a missing folder is to be created: true for "Create".
bool askCreateFolder(wxWindow* parent, const wxString& title, const wxString& heading, const wxDirName& path,
	const wxString& disablerKey, bool pathAsHeading)
{
	// Explore() and StoreToConfig() share this question but lay it out differently: with
	// pathAsHeading the question comes first and the path follows as a second heading, otherwise
	// the path comes first as plain text.
	wxDialogWithHelpers dialog(parent, title);
	if (pathAsHeading)
	{
		dialog.GetSizer()->Add(&dialog.Heading(heading), wxSizerFlags().Expand().Border(wxALL, 4));
		dialog.GetSizer()->AddSpacer(12);
		dialog.GetSizer()->Add(&dialog.Heading(path.ToString()), wxSizerFlags().Expand().Border(wxALL, 4));
	}
	else
	{
		dialog.SetMinWidth(600);
		dialog.GetSizer()->Add(&dialog.Text(path.ToString()), wxSizerFlags().Expand().Border(wxALL, 10));
		dialog.GetSizer()->Add(&dialog.Heading(heading), wxSizerFlags().Expand().Border(wxALL, 4));
	}
	const int result = Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().Custom(_("Create"), L"create").Cancel(), disablerKey);
	// Any result other than wxID_CANCEL counts as consent to create the folder.
	return result != wxID_CANCEL;
}
}

// --------------------------------------------------------------------------------------
//  FolderPickerPanel
// --------------------------------------------------------------------------------------

FolderPickerPanel::FolderPickerPanel(wxWindow* parent, FoldersEnum_t folderid, const wxString& label, const wxString& dialogLabel)
	: ApplyingPanelBase(parent, wxVERTICAL, label)
	, m_FolderId(folderid)
{
	Init(dialogLabel, false);
}

// The compact form is tied to the memory-card folder and has no default box, so m_checkCtrl stays
// null; the methods that also serve this form test it before use.
FolderPickerPanel::FolderPickerPanel(wxWindow* parent, const wxString& dialogLabel)
	: ApplyingPanelBase(parent, wxVERTICAL)
	, m_FolderId(FolderId_MemoryCards)
{
	Init(dialogLabel, true);
}

// Both constructors end here, with m_FolderId already set because the picker's first path comes
// from it. The controls have to exist before the closing OnConfigApplied(), which fills them from
// the settings.
void FolderPickerPanel::Init(const wxString& dialogLabel, bool compact)
{
	m_dirPicker = new wxDirPickerCtrl(this, wxID_ANY, getDefaultFolder(m_FolderId).ToString(), dialogLabel, wxDefaultPosition,
		wxDefaultSize, wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST, wxDefaultValidator, L"dirpicker");
	wxButton* explore = new wxButton(this, wxID_ANY, _("Open in Explorer"));
	explore->SetToolTip(_("Open an explorer window to this folder."));
	m_explore = explore;
	if (compact)
	{
		wxFlexGridSizer* row = new wxFlexGridSizer(2, 0, 4);
		row->AddGrowableCol(0);
		row->Add(m_dirPicker, wxSizerFlags().Expand());
		row->Add(explore);
		GetSizer()->Add(row, wxSizerFlags().Expand());
	}
	else
	{
		GetSizer()->Add(m_dirPicker, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 4));
		m_checkCtrl = new CheckBoxWithNote(this, _("Use default setting"));
		m_checkCtrl->SetToolTip(formatWithAppName(_("When checked this folder will automatically reflect the default associated with %s's current usermode setting. ")));
		wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
		row->Add(m_checkCtrl);
		row->AddStretchSpacer();
		row->Add(explore);
		GetSizer()->Add(row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 4));
		m_checkCtrl->GetCheckBox().Bind(wxEVT_CHECKBOX, &FolderPickerPanel::UseDefaultPath_Click, this);
	}
	explore->Bind(wxEVT_BUTTON, [this](wxCommandEvent& evt) {
		evt.Skip();
		Explore();
	});
	// wxLogNull silences wx log messages until the end of this function, so the first SetPath()
	// raises none, for instance about a folder that does not exist yet.
	wxLogNull quiet;
	OnConfigApplied();
}

FolderPickerPanel& FolderPickerPanel::SetToolTip(const wxString& tip)
{
	// The tip goes to the picker rather than the panel, and returning the panel allows calls to be
	// chained.
	m_dirPicker->SetToolTip(tip);
	return *this;
}

wxDirName FolderPickerPanel::EffectivePath() const
{
	const AppSettings::FolderSettings& folders = appSettings().Folders;
	// A folder marked as default is looked up afresh instead of read from its stored path, so it
	// follows a change of the default.
	const wxDirName path = folders.IsDefault(m_FolderId) ? getDefaultFolder(m_FolderId) : folders[m_FolderId];
	return wxDirName(pathNormalizeDir(path));
}

wxDirName FolderPickerPanel::GetPath() const
{
	return m_dirPicker ? wxDirName(m_dirPicker->GetPath()) : wxDirName();
}

void FolderPickerPanel::OnConfigApplied()
{
	const bool useDefault = appSettings().Folders.IsDefault(m_FolderId);
	if (m_checkCtrl)
		m_checkCtrl->SetValue(useDefault);
	// The path can be edited when the panel is enabled and the default box is not ticked. Testing
	// IsEnabled() keeps a settings refresh from unlocking the picker in a disabled panel. The
	// compact form stays editable even on the default folder, as it has no box to untick.
	m_dirPicker->Enable(IsEnabled() && !(m_checkCtrl && useDefault));
	m_dirPicker->SetPath(EffectivePath().ToString());
}

bool FolderPickerPanel::Enable(bool enable)
{
	const bool changed = ApplyingPanelBase::Enable(enable);
	// Enabling the panel must not unlock a picker held by the default box, so its state is worked
	// out again after the base call.
	m_dirPicker->Enable(enable && !(m_checkCtrl && m_checkCtrl->GetValue()));
	return changed;
}

void FolderPickerPanel::UseDefaultPath_Click(wxCommandEvent& evt)
{
	evt.Skip();
	const bool useDefault = m_checkCtrl->GetValue();
	m_dirPicker->Enable(!useDefault);
	// Unticking just unlocks the picker; the path shown stays as the starting point for an edit.
	if (!useDefault)
		return;
	m_dirPicker->SetPath(getDefaultFolder(m_FolderId).ToString());
	// SetPath() sends no event by itself, so the change is announced by hand and listeners react
	// as if the user had picked the folder.
	wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, m_dirPicker, m_dirPicker->GetId(), m_dirPicker->GetPath());
	m_dirPicker->GetEventHandler()->ProcessEvent(changed);
}

// Works on the path shown in the picker, which may not be stored yet, and leaves the settings
// untouched. An empty path or a refusal to create the folder ends it silently.
void FolderPickerPanel::Explore()
{
	const wxDirName path = GetPath();
	if (path.GetFullPath().empty())
		return;
	if (!path.Exists())
	{
		if (!askCreateFolder(this, _("Path does not exist"),
				_("The specified path/directory does not exist.  Would you like to create it?"), path,
				L"DirPicker:CreateOnExplore", false))
			return;
		if (!path.EnsureExists())
		{
			Msgbox::Alert(_("The folder could not be created:\n\n") + path.ToString());
			return;
		}
	}
	// The toolkit's launcher gets the folder as one URL argument, never a shell command.
	if (!pathLaunchUrl(path.ToString()))
		Msgbox::Alert(wxString::Format(_("No file manager could be started to show the folder:\n\n%s"), path.ToString()));
}

// The setting is written last, once the folder exists, so a refusal or a failed creation leaves
// the stored path as it was. Both cases throw CannotApplySettings to stop the apply. The refusal
// adds no text of its own, while the failure carries a message that names the folder.
void FolderPickerPanel::StoreToConfig()
{
	const wxDirName path = GetPath();
	if (!path.Exists())
	{
		if (!askCreateFolder(this, _("Create folder?"),
				formatWithAppName(_("A configured folder does not exist.  Should %s try to create it?")), path,
				L"CreateNewFolder", true))
			throw Exception::CannotApplySettings(this);
		if (!path.EnsureExists())
		{
			Exception::CannotApplySettings ex(this);
			ex.SetDiagMessage(L"FolderPicker: cannot create the folder " + path.ToString());
			ex.SetDisplayMessage(_("The folder could not be created:\n\n") + path.ToString() +
				_("\n\nChoose another folder or check that it can be written."));
			throw ex;
		}
	}
	// Without a default box the last argument is false, so the compact form stores its path as an
	// explicit choice.
	appSettings().Folders.Set(m_FolderId, path.ToString(), m_checkCtrl && m_checkCtrl->GetValue());
}

// --------------------------------------------------------------------------------------
//  FoldersPanel
// --------------------------------------------------------------------------------------

FoldersPanel::FoldersPanel(wxWindow* parent)
	: ApplyingPanelBase(parent, wxVERTICAL)
{
	struct Row
	{
		const wchar_t* label;
		FoldersEnum_t id;
		const wchar_t* title;
		const wchar_t* tip;
	};
	// The table is built once and holds untranslated text. The loop translates it each time a
	// panel is made, so the labels follow the current language instead of the one in use at first.
	static const Row rows[] = {
		{L"Savestates:", FolderId_Savestates, L"Select folder for Savestates",
			L"This folder is where %s records savestates; which are recorded either by using menus/toolbars, or by pressing F1/F3 (save/load)."},
		{L"Snapshots:", FolderId_Snapshots, L"Select a folder for Snapshots",
			L"This folder is where %s saves screenshots.  Actual screenshot image format and style may vary depending on the GS plugin being used."},
		{L"Logs/Dumps:", FolderId_Logs, L"Select a folder for logs/dumps",
			L"This folder is where %s saves its logfiles and diagnostic dumps.  Most plugins will also adhere to this folder, however some older plugins may ignore it."},
	};
	GetSizer()->AddSpacer(5);
	for (const Row& row : rows)
	{
		// Each picker loads and stores its own folder, which is why this panel's own
		// StoreToConfig() and OnConfigApplied() are empty.
		FolderPickerPanel* picker = new FolderPickerPanel(this, row.id, wxGetTranslation(row.label), wxGetTranslation(row.title));
		picker->SetToolTip(formatWithAppName(wxGetTranslation(row.tip)));
		GetSizer()->Add(picker, SizerFlags::SubGroup());
	}
	// Set after the rows are added, because the height passed in is the one the sizer works out
	// from them; just the width is imposed.
	GetSizer()->SetMinSize(wxSize(475, GetSizer()->GetMinSize().GetHeight()));
}

// --------------------------------------------------------------------------------------
//  LanguagePanel
// --------------------------------------------------------------------------------------

LanguagePanel::LanguagePanel(wxWindow* parent)
	: ApplyingPanelBase(parent, wxHORIZONTAL)
{
	i18nEnumerateLanguages(m_langs);
	wxArrayString names;
	for (const LanguageEntry& lang : m_langs)
		names.Add(lang.DisplayName);
	// wxCB_SORT orders the names on its own, so a position in the picker is not an index into
	// m_langs. The other methods match by display name for this reason.
	m_picker = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names, wxCB_SORT);
	// The id equals WizardRestartCode, by which the first-run wizard recognises this button.
	wxButton* apply = new wxButton(this, 4899, _("Apply"));
	apply->SetToolTip(_("Make this language my default right now!"));
	GetSizer()->AddSpacer(5);
	GetSizer()->Add(m_picker, wxSizerFlags().Border(wxALL, 4));
	GetSizer()->AddSpacer(5);
	GetSizer()->Add(apply, wxSizerFlags().Border(wxALL, 4));
	GetSizer()->AddSpacer(5);
	if (m_picker->GetCount() > 0)
		m_picker->SetSelection(0);
	apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent& evt) {
		// Skip() lets the click go on to the parent windows once this handler is done. In the
		// wizard, the language is therefore stored before the restart begins.
		evt.Skip();
		StoreToConfig();
	});
}

void LanguagePanel::OnConfigApplied()
{
	// The first entry is the fallback: it stays selected when the stored code matches no listed
	// language.
	if (m_picker->GetCount() > 0)
		m_picker->SetSelection(0);
	AppSettings& conf = appSettings();
	// An empty code is replaced in the settings themselves, not just for the lookup below.
	if (conf.LanguageCode.empty())
		conf.LanguageCode = L"default";
	for (const LanguageEntry& lang : m_langs)
		if (lang.CanonicalName == conf.LanguageCode)
			m_picker->SetStringSelection(lang.DisplayName);
}

void LanguagePanel::StoreToConfig()
{
	AppSettings& conf = appSettings();
	const wxString shown = m_picker->GetStringSelection();
	// The default is written first and replaced when i18nSetLanguage() succeeds. If nothing is
	// selected, or the chosen language cannot be set, the settings end up with "default" and id 0.
	conf.LanguageCode = L"default";
	conf.LanguageId = 0;
	for (const LanguageEntry& lang : m_langs)
	{
		if (lang.DisplayName != shown)
			continue;
		if (i18nSetLanguage(lang.Id, lang.CanonicalName))
		{
			conf.LanguageCode = lang.CanonicalName;
			conf.LanguageId = lang.Id;
		}
		break;
	}
}

// --------------------------------------------------------------------------------------
//  ToggleFramePanel
// --------------------------------------------------------------------------------------

ToggleFramePanel::ToggleFramePanel(wxWindow* parent, const wxString& label)
	: wxPanelWithHelpers(parent, wxVERTICAL, wxEmptyString)
	, m_toggle(new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"check"))
{
	GetSizer()->Add(m_toggle);
	// The title is a separate check box, so its width plus a margin of 32 is set as the panel's
	// minimum.
	SetMinWidth(m_toggle->GetBestSize().GetWidth() + 32);
	m_toggle->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& evt) {
		evt.Skip();
		SetValue(evt.IsChecked());
	});
}

// Switches the direct children and then the box. The toggle is left out, since disabling it would
// leave no way to switch the group back on, and so are top-level windows such as dialogs. Setting
// the box from code sends no wxEVT_CHECKBOX, so the handler that calls this is not entered again.
void ToggleFramePanel::SetValue(bool value)
{
	for (wxWindow* child : GetChildren())
		if (child != m_toggle && !child->IsTopLevel())
			child->Enable(value);
	m_toggle->SetValue(value);
}

bool ToggleFramePanel::Enable(bool enable)
{
	const bool changed = wxPanelWithHelpers::Enable(enable);
	// The contents need both the panel enabled and the box ticked. Re-enabling a panel whose box
	// is clear leaves them disabled, while the box itself follows the panel.
	for (wxWindow* child : GetChildren())
		if (child != m_toggle && !child->IsTopLevel())
			child->Enable(enable && m_toggle->GetValue());
	return changed;
}
