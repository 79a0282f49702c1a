// The settings dialog base, the concrete dialogs and the override warnings.
#include "gui/SettingsDialogs.h"
#include "gui/AppImages.h"

#include "gui/BiosListPanel.h"
#include "gui/CpuPanels.h"
#include "gui/FolderPickers.h"
#include "gui/GamefixesPanel.h"
#include "gui/LogOptionsPanels.h"
#include "gui/MsgBoxes.h"
#include "gui/PluginSelectorPanel.h"
#include "gui/SpeedhacksPanel.h"
#include "gui/VideoPanels.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/utils.h>

#include <algorithm>

// Runs the settings dialogs: a shared base builds the page book and the button row, watches the
// controls for changes and carries out OK, Apply and Cancel, while the concrete dialogs mostly
// just add pages. A change event climbs from a control to the dialog and enables Apply; OK and
// Apply then pass through HookAndCommit, which puts the settings back when a panel refuses. The
// core settings dialog adds a preset slider that previews on a copy of the settings and stores
// only its own state through the hook. The BIOS selector stands apart from that base and commits
// its panel directly.
wxDEFINE_EVENT(qnEVT_SelectSettingsPage, wxCommandEvent);

namespace
{
// The settings icons at 32 by 32, for use before the application's list.
wxImageList& plainConfigIcons()
{
	// Created once and kept for the rest of the run, since the books only borrow the list.
	static wxImageList* list = nullptr;
	if (!list)
	{
		list = new wxImageList(32, 32, true, ConfigIcon_Count);
		// The order matters: an image's position here is the index by which EndPage picks a page's
		// icon.
		for (ArtworkId id : {Artwork_ConfigPaths, Artwork_ConfigPlugins, Artwork_ConfigGamefixes, Artwork_ConfigSpeedhacks,
				 Artwork_ConfigMemoryCard, Artwork_ConfigVideo, Artwork_ConfigCpu, Artwork_ConfigAppearance})
			list->Add(wxBitmap(EmbeddedImage(id, wxSize(32, 32)).Get()));
	}
	return *list;
}

// The screenshot button's camera, 24 by 18 pixels.
wxBitmap cameraBitmap()
{
	return wxBitmap(EmbeddedImage(Artwork_ScreenshotIcon).Get());
}
}

// CreateBook fetches its icons through this pointer, so another list can take over without a
// change to the dialogs.
wxImageList& (*appConfigIconList)() = plainConfigIcons;

// --------------------------------------------------------------------------------------
//  SettingsDialogBase
// --------------------------------------------------------------------------------------

// Held while OK or Apply runs: change notifications do not count and the buttons stay disabled.
class ApplyGuard
{
public:
	explicit ApplyGuard(SettingsDialogBase& dialog) : m_dialog(dialog)
	{
		m_dialog.m_watchForChanges = false;
		for (int id : {wxID_APPLY, wxID_OK, wxID_CANCEL})
		{
			wxWindow* button = m_dialog.FindWindow(id);
			// Only buttons that were enabled are noted, so an Apply button that was already grey
			// does not come back enabled.
			if (button && button->IsEnabled())
			{
				button->Disable();
				m_buttons.push_back(id);
			}
		}
	}
	~ApplyGuard()
	{
		// Runs on early returns and exceptions too, which gives the user the buttons back after a
		// refused commit.
		for (int id : m_buttons)
			if (wxWindow* button = m_dialog.FindWindow(id))
				button->Enable();
		m_dialog.m_watchForChanges = true;
	}
	// A forgotten button stays disabled when the guard ends: Apply after a successful apply, and
	// all three once OK has gone through.
	void Forget(int id) { m_buttons.erase(std::remove(m_buttons.begin(), m_buttons.end(), id), m_buttons.end()); }
	void ForgetAll() { m_buttons.clear(); }

private:
	SettingsDialogBase& m_dialog;
	std::vector<int> m_buttons;
};

SettingsDialogBase::SettingsDialogBase(wxWindow* parent, const wxString& title, int minWidth)
	: BaseApplicableDialog(parent, title)
{
	SetMinWidth(minWidth);
	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnOk, this, wxID_OK);
	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnCancel, this, wxID_CANCEL);
	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnApply, this, wxID_APPLY);
	Bind(wxEVT_BUTTON, &SettingsDialogBase::OnScreenshot, this, wxID_SAVE);
	Bind(wxEVT_CLOSE_WINDOW, &SettingsDialogBase::OnClose, this);
	Bind(qnEVT_SelectSettingsPage, &SettingsDialogBase::OnSelectPage, this);
	// These events climb from child to parent, so one handler on the dialog sees the controls of
	// all pages. The plain wxEvent tag lets that handler serve types whose event classes differ.
	for (wxEventType type : std::initializer_list<wxEventType>{wxEVT_TEXT, wxEVT_TEXT_ENTER, wxEVT_RADIOBUTTON, wxEVT_COMBOBOX, wxEVT_CHECKBOX, wxEVT_BUTTON,
			 wxEVT_CHOICE, wxEVT_LISTBOX, wxEVT_SPINCTRL, wxEVT_SLIDER, wxEVT_DIRPICKER_CHANGED})
		Bind(wxEventTypeTag<wxEvent>(type), &SettingsDialogBase::OnAnyChange, this);
}

void SettingsDialogBase::CreateBook()
{
	m_book = new wxListbook(this, wxID_ANY);
	m_book->SetImageList(&appConfigIconList());
	m_roster.Book = m_book;
	// A page shown for the first time wraps its texts to its width: the dialog grows when they need it.
	m_book->Bind(wxEVT_LISTBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& evt) {
		evt.Skip();
		// Put off until the page change is over and the new page has its size; by then the dialog
		// may be on its way out, hence the check.
		CallAfter([this] {
			if (!IsBeingDeleted())
				windowFitToDisplay(this, true);
		});
	});
}

bool SettingsDialogBase::BeginPage(const wchar_t* name)
{
	// The untranslated name is kept, so a remembered page is still found after a change of
	// language. Entry i must name book page i, because StoreSelectedPageName and OnSelectPage map
	// between the two by index.
	m_pageNames.push_back(name);
	m_roster.CurrentPage = int(m_pageNames.size()) - 1;
	// True for the page that was open last time; EndPage takes that answer as its selected
	// argument.
	return RememberedPageName() == name;
}

void SettingsDialogBase::EndPage(wxWindow* panel, const wchar_t* name, int iconIndex, bool selected)
{
	m_book->AddPage(panel, wxGetTranslation(name), selected, iconIndex);
}

// Call this from the body of the derived constructor: the button row calls the virtual
// UpdateApplyState, and a derived override is reached only once construction has got that far.
void SettingsDialogBase::FinishLayout(wxWindow* content)
{
	GetSizer()->Add(content, wxSizerFlags(1).Expand().Border(wxALL, 4));
	AddButtonRow();
}

void SettingsDialogBase::AddButtonRow()
{
	AddOkCancel(nullptr, true);
	// Nothing has changed yet, so Apply starts grey, and UpdateApplyState passes that on to a
	// derived dialog.
	if (wxWindow* apply = FindWindow(wxID_APPLY))
		apply->Disable();
	UpdateApplyState();
	wxBitmapButton* screenshot = new wxBitmapButton(this, wxID_SAVE, cameraBitmap(), wxDefaultPosition, wxDefaultSize,
		wxBU_AUTODRAW, wxDefaultValidator, L"button");
	screenshot->SetToolTip(_("Saves a snapshot of this settings panel to a PNG file."));
	m_extraButtonSizer->Add(screenshot);
}

void SettingsDialogBase::MarkChanged()
{
	if (wxWindow* apply = FindWindow(wxID_APPLY))
		apply->Enable();
	UpdateApplyState();
}

// The Apply button itself is the record of unapplied changes; no separate flag is kept here. A
// dialog without the button reports false.
bool SettingsDialogBase::UpdateApplyState()
{
	wxWindow* apply = FindWindow(wxID_APPLY);
	return apply && apply->IsEnabled();
}

void SettingsDialogBase::StoreSelectedPageName()
{
	// A dialog without a book, such as trace logging, has no page to remember.
	if (!m_book)
		return;
	const int sel = m_book->GetSelection();
	if (sel >= 0 && size_t(sel) < m_pageNames.size())
		RememberedPageName() = m_pageNames[size_t(sel)];
}

void SettingsDialogBase::OnAnyChange(wxEvent& evt)
{
	// The event must go on, since this handler also sees button clicks that others have to act on.
	evt.Skip();
	const int id = evt.GetId();
	// OK, Cancel and Apply raise button events as well, but pressing them is not a change to a
	// setting.
	if (m_watchForChanges && id != wxID_OK && id != wxID_CANCEL && id != wxID_APPLY)
		MarkChanged();
}

bool SettingsDialogBase::HookAndCommit()
{
	// What the hook stores belongs to the same transaction: a refusal takes it back too.
	const AppSettings beforeHook = appSettings();
	ApplyHook();
	bool committed = false;
	try
	{
		committed = CommitPanels(m_roster);
	}
	catch (...)
	{
		appSettings() = beforeHook;
		throw;
	}
	// A refusal is not an exception: the panels' answer is false, the copy is put back and the
	// caller keeps the dialog open.
	if (!committed)
		appSettings() = beforeHook;
	return committed;
}

// On a refusal the early return leaves the dialog open and the guard enables the buttons again. On
// success the order counts: Apply goes grey before UpdateApplyState reads it, and the page name is
// noted while the book still exists.
void SettingsDialogBase::OnOk(wxCommandEvent& evt)
{
	ApplyGuard guard(*this);
	if (!HookAndCommit())
		return;
	if (wxWindow* apply = FindWindow(wxID_APPLY))
		apply->Disable();
	UpdateApplyState();
	StoreSelectedPageName();
	appSaveSettings();
	guard.ForgetAll();
	// Modal runs end with OK here; a modeless dialog goes on to the close that destroys it.
	if (IsModal())
		EndModal(wxID_OK);
	else
		evt.Skip();
}

void SettingsDialogBase::OnApply(wxCommandEvent& evt)
{
	(void)evt;
	ApplyGuard guard(*this);
	// After a success Apply stays grey until the next change; after a refusal the guard enables it
	// again, so the user can correct the entry and retry.
	if (HookAndCommit())
		guard.Forget(wxID_APPLY);
	StoreSelectedPageName();
	// Also after a refusal: the restored settings are written.
	appSaveSettings();
	UpdateApplyState();
}

void SettingsDialogBase::OnCancel(wxCommandEvent& evt)
{
	// The hook lets a derived dialog take back what it showed outside itself. The page is
	// remembered even though the settings are dropped.
	CancelHook();
	StoreSelectedPageName();
	if (IsModal())
		EndModal(wxID_CANCEL);
	else
		evt.Skip();
}

void SettingsDialogBase::OnClose(wxCloseEvent& evt)
{
	// Only a modeless dialog deletes itself; a modal one is still in use by the code waiting in
	// ShowModal. Destroy defers the deletion, so the event can still be passed on afterwards.
	if (!IsModal())
		Destroy();
	evt.Skip();
}

void SettingsDialogBase::OnSelectPage(wxCommandEvent& evt)
{
	if (!m_book)
		return;
	// The event carries the untranslated page name, such as "GS Window"; an unknown name leaves
	// the selection as it is.
	for (size_t i = 0; i < m_pageNames.size() && i < m_book->GetPageCount(); i++)
		if (m_pageNames[i] == evt.GetString())
			m_book->SetSelection(i);
}

void SettingsDialogBase::OnReadyEvent(wxCommandEvent& evt)
{
	// GTK's list book spaces its icons itself; the construction-done step is not wanted here.
	evt.Skip();
}

wxString SettingsDialogBase::ScreenshotFileName() const
{
	wxString suffix;
	// The page title distinguishes the shots of one dialog. In English the "EE/IOP" page ends the
	// name in "_EE-IOP.png", as the slash is replaced below.
	if (m_book && m_book->GetSelection() != wxNOT_FOUND)
		suffix = L"_" + m_book->GetPageText(size_t(m_book->GetSelection()));
	wxString name = wxString::Format(L"%s_%s%s.png", appGetName().Lower(), GetDialogName(), suffix);
	// Every character a file name of this or another system cannot hold.
	const wxString forbidden = wxFileName::GetForbiddenChars(wxPATH_WIN) + L"/\\";
	for (size_t i = 0; i < name.length(); i++)
		if (forbidden.Find(name[i]) != wxNOT_FOUND || name[i] < 0x20)
			name[i] = L'-';
	return name;
}

wxBitmap SettingsDialogBase::CaptureClientArea()
{
	// The pixels are copied from the window as displayed, so whatever is drawn there at this
	// moment is what the picture holds.
	const wxSize size = GetClientSize();
	wxBitmap bitmap(size);
	wxClientDC source(this);
	wxMemoryDC target(bitmap);
	target.Blit(0, 0, size.GetWidth(), size.GetHeight(), &source, 0, 0);
	return bitmap;
}

namespace
{
bool savePng(const wxBitmap& bitmap, const wxString& path)
{
	BusyCursorScope busy(2);
	return bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
}
}

bool SettingsDialogBase::SaveScreenshot(const wxString& path)
{
	return savePng(CaptureClientArea(), path);
}

namespace
{
wxString askScreenshotPath(wxWindow* parent, const wxString& folder, const wxString& name)
{
	wxFileDialog picker(parent, _("Save dialog screenshots to..."), folder, name, L"*.png", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
	// An empty path stands for a cancelled selector, and OnScreenshot then writes nothing.
	if (picker.ShowModal() != wxID_OK)
		return wxString();
	wxString path = picker.GetPath();
	if (!path.empty() && wxFileName(path).GetExt().empty())
		path += L".png";
	return path;
}
}

// OnScreenshot asks for the path through this pointer, so the file selector can be replaced by
// another source of a path.
wxString (*screenshotPathPrompt)(wxWindow* parent, const wxString& folder, const wxString& name) = askScreenshotPath;

void SettingsDialogBase::OnScreenshot(wxCommandEvent& evt)
{
	evt.Skip();
	// Taken before the file selector opens: it covers the dialog while it is up.
	const wxBitmap shot = CaptureClientArea();
	const wxString path = screenshotPathPrompt(this, appSettings().Folders.Snapshots.ToString(), ScreenshotFileName());
	if (!path.empty())
		savePng(shot, path);
}

// --------------------------------------------------------------------------------------
//  Concrete dialogs
// --------------------------------------------------------------------------------------

namespace
{
bool componentsOverridden()
{
	// The file names sit one slot higher than the plugin kinds: kind 0 is read from slot 1, and
	// slot 0 is not looked at here.
	for (int kind = 0; kind < PluginId_Count; kind++)
		if (!g_runOverrides.Filenames[kind + 1].GetFullPath().empty())
			return true;
	return false;
}

bool settingsOverridden()
{
	return g_runOverrides.DisableSpeedhacks || g_runOverrides.ApplyCustomGamefixes;
}

void showOverrideWarning(wxWindow* parent, const wxString& title, const wxString& text, const wxString& key)
{
	wxDialogWithHelpers dialog(parent, title);
	dialog.GetSizer()->Add(&dialog.Text(text), wxSizerFlags().Expand().Border(wxALL, 8));
	Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().OK(), key);
}
}

void showSettingsOverrideWarning()
{
	// Checked again because the call is queued by the dialog's constructor and runs later.
	if (!settingsOverridden())
		return;
	// A queued plain function gets no dialog pointer, so the parent is looked up by its window
	// name; without a match the warning simply has no parent.
	showOverrideWarning(wxWindow::FindWindowByName(L"Dialog:CoreSettings"), _("Config Overrides Warning"),
		formatWithAppName(_("Warning!  You are running %s with command line options that override your configured settings.  These command line options will not be reflected in the Settings dialog, and will be disabled if you apply any changes here.")),
		L"Dialog.SysConfig.Overrides");
}

void showComponentsOverrideWarning()
{
	if (!componentsOverridden())
		return;
	showOverrideWarning(nullptr, _("Components Overrides Warning"),
		formatWithAppName(_("Warning!  You are running %s with command line options that override your configured plugin and/or folder settings.  These command line options will not be reflected in the settings dialog, and will be disabled when you apply settings changes here.")),
		L"Dialog.ComponentsConfig.Overrides");
}

// Mirrors the Apply button of the core settings dialog for code outside it. UpdateApplyState sets
// it, and the destructor clears it.
bool coreSettingsApplyPending = false;
// Null until something installs it; both places that call it check first.
void (*mainFrameApplySettingsToMenus)(const AppSettings& settings, int flags) = nullptr;

CoreSettingsDlg::CoreSettingsDlg(wxWindow* parent)
	: SettingsDialogBase(parent, formatWithAppName(_("Emulation Settings - %s")), 580)
{
	SetName(L"Dialog:" + GetNameStatic());
	BusyCursorScope busy(1);
	CreateBook();
	AddPage<EeIopCpuPanel>(L"EE/IOP", ConfigIcon_Cpu);
	AddPage<VuCpuPanel>(L"VUs", ConfigIcon_Cpu);
	AddPage<MtgsOptionsPanel>(L"GS", ConfigIcon_Cpu);
	AddPage<GsWindowPanel>(L"GS Window", ConfigIcon_Video);
	AddPage<SpeedhackOptionsPanel>(L"Speedhacks", ConfigIcon_Speedhacks);
	AddPage<GamefixOptionsPanel>(L"Game Fixes", ConfigIcon_Gamefixes);
	FinishLayout(m_book);
	// Follows FinishLayout so that the preset row lands to the right of the screenshot button in
	// the same sizer.
	AddPresetControls();
	if (settingsOverridden())
		CallAfter(&showSettingsOverrideWarning);
}

CoreSettingsDlg::~CoreSettingsDlg()
{
	// Changes left unapplied leave with the dialog.
	coreSettingsApplyPending = false;
}

bool CoreSettingsDlg::UpdateApplyState()
{
	// The base call only reads the button; this override publishes the answer, so each change of
	// Apply's state has to be followed by a call to it.
	coreSettingsApplyPending = SettingsDialogBase::UpdateApplyState();
	return coreSettingsApplyPending;
}

// Builds the check box, slider and label from the stored settings and binds the handlers last, so
// that setting the starting values previews nothing.
void CoreSettingsDlg::AddPresetControls()
{
	const AppSettings& conf = appSettings();
	const wxString intro = _("The Presets apply speed hacks, some recompiler options and some game fixes known to boost speed.\nKnown important game fixes will be applied automatically.");

	wxPanelWithHelpers* row = new wxPanelWithHelpers(this, wxHORIZONTAL);
	m_check_presets = new CheckBoxWithNote(row, _("Preset:"));
	m_check_presets->SetToolTip(intro + L"\n\n" + _("--> Uncheck to modify settings manually (with current preset as base)"));
	m_check_presets->SetValue(conf.EnablePresets);

	// The stored index is not checked when loaded; the slider bounds it.
	m_slider_presets = new wxSlider(row, wxID_ANY, std::clamp(conf.PresetIndex, 0, AppSettings::MaxPresetIndex), 0,
		AppSettings::MaxPresetIndex, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL, wxDefaultValidator, L"slider");
	m_slider_presets->SetMinSize(wxSize(100, 25));
	m_slider_presets->SetToolTip(intro + L"\n\n" + _("Presets info:\n1 -     The most accurate emulation but also the slowest.\n3 --> Tries to balance speed with compatibility.\n4 -     Some more aggressive hacks.\n6 -     Too many hacks which will probably slow down most games.\n"));
	m_slider_presets->Enable(conf.EnablePresets);

	m_msg_preset = new WrappingLabel(row, wxEmptyString);
	m_msg_preset->Unwrapped();
	windowSetFontBold(m_msg_preset);
	m_msg_preset->SetMinSize(wxSize(150, -1));
	DescribePreset(m_slider_presets->GetValue());
	m_msg_preset->Enable(conf.EnablePresets);

	row->GetSizer()->Add(m_check_presets, wxSizerFlags().Centre());
	row->GetSizer()->Add(m_slider_presets, wxSizerFlags().Centre());
	row->GetSizer()->AddSpacer(5);
	row->GetSizer()->Add(m_msg_preset, wxSizerFlags().Centre());
	m_extraButtonSizer->AddSpacer(20);
	m_extraButtonSizer->Add(row, wxSizerFlags().Centre());

	m_slider_presets->Bind(wxEVT_SCROLL_THUMBTRACK, &CoreSettingsDlg::OnPresetSlider, this);
	// The first event follows the thumb during a drag; this one reports the final position and
	// also covers moves made by keyboard.
	m_slider_presets->Bind(wxEVT_SCROLL_CHANGED, &CoreSettingsDlg::OnPresetSlider, this);
	m_check_presets->GetCheckBox().Bind(wxEVT_CHECKBOX, &CoreSettingsDlg::OnPresetToggle, this);
}

void CoreSettingsDlg::DescribePreset(int n)
{
	wxString label;
	wxColour colour;
	// An index outside the table leaves the old label and colour in place.
	if (!presetDescribe(n, label, colour))
		return;
	m_msg_preset->SetLabel(label);
	m_msg_preset->SetForegroundColour(colour);
	m_msg_preset->Refresh();
}

// Shows what preset n would set without storing it: the preset is applied to a copy, and the
// preset-aware pages and the main menu load from that copy. The real settings change only on OK or
// Apply.
void CoreSettingsDlg::PreviewPreset(int n, bool presetsOn)
{
	if (!m_book)
		return;
	AppSettings preview = appSettings();
	preview.ApplyPreset(n);
	// ApplyPreset has just switched presets on; the check box decides instead. With it off, the
	// pages still receive the values of preset n, which become the base for manual changes.
	preview.EnablePresets = presetsOn;
	for (size_t i = 0; i < m_book->GetPageCount(); i++)
	{
		ApplyingPanelBase* page = dynamic_cast<ApplyingPanelBase*>(m_book->GetPage(i));
		// Pages that no preset touches are passed over, so edits made there survive a move of the
		// slider.
		if (page && page->IsPresetAware())
			static_cast<PresetAwarePanelBase*>(page)->LoadFromConfig(preview, LoadFlag_PresetPreview | LoadFlag_Nested);
	}
	if (mainFrameApplySettingsToMenus)
	{
		// The menu is given the presets as on even when the check box is off, unlike the pages
		// above.
		preview.EnablePresets = true;
		mainFrameApplySettingsToMenus(preview, LoadFlag_PresetPreview | LoadFlag_Nested);
	}
}

void CoreSettingsDlg::OnPresetSlider(wxScrollEvent& evt)
{
	DescribePreset(m_slider_presets->GetValue());
	PreviewPreset(m_slider_presets->GetValue(), m_check_presets->GetValue());
	evt.Skip();
}

void CoreSettingsDlg::OnPresetToggle(wxCommandEvent& evt)
{
	const bool on = m_check_presets->GetValue();
	m_slider_presets->Enable(on);
	m_msg_preset->Enable(on);
	PreviewPreset(m_slider_presets->GetValue(), on);
	// Passed on so that the event reaches OnAnyChange, which enables Apply for this change too.
	evt.Skip();
}

// Runs before the panels commit. Only the check box and the slider position are stored here; if a
// panel then refuses, HookAndCommit restores both.
void CoreSettingsDlg::ApplyHook()
{
	AppSettings& conf = appSettings();
	conf.EnablePresets = m_check_presets->GetValue();
	conf.PresetIndex = m_slider_presets->GetValue();
	// "EnablePatches" stays as the user set it with the main menu's "Automatic Gamefixes" item:
	// while a preview was shown that item showed the preset's state, not the user's choice.
}

void CoreSettingsDlg::CancelHook()
{
	// A preview never touched the stored settings, so loading them into the menu again undoes what
	// the slider showed there.
	if (mainFrameApplySettingsToMenus)
		mainFrameApplySettingsToMenus(appSettings(), LoadFlag_PresetPreview | LoadFlag_Nested);
}

AppSettingsDlg::AppSettingsDlg(wxWindow* parent)
	: SettingsDialogBase(parent, formatWithAppName(_("Components Selectors - %s")), 650)
{
	SetName(L"Dialog:" + GetNameStatic());
	BusyCursorScope busy(1);
	CreateBook();
	AddPage<PluginSelectorPanel>(L"Plugins", ConfigIcon_Plugins);
	AddPage<BiosListPanel>(L"BIOS", ConfigIcon_Cpu);
	AddPage<FoldersPanel>(L"Folders", ConfigIcon_Paths);
	FinishLayout(m_book);
	if (componentsOverridden())
		CallAfter(&showComponentsOverrideWarning);
}

InterfaceConfigDlg::InterfaceConfigDlg(wxWindow* parent)
	: SettingsDialogBase(parent, formatWithAppName(_("Appearance/Themes - %s")), 400)
{
	SetName(L"Dialog:" + GetNameStatic());
	BusyCursorScope busy(1);
	CreateBook();
	AddPage<AppearancePanel>(L"Appearance", ConfigIcon_Appearance);
	FinishLayout(m_book);
}

TraceLogSettingsDlg::TraceLogSettingsDlg(wxWindow* parent)
	: SettingsDialogBase(parent, _("Trace Logging"), 720)
{
	SetName(L"Dialog:" + GetNameStatic());
	// The single panel is the whole content, without a book, so the page functions of the base do
	// nothing for this dialog.
	FinishLayout(new TraceLogOptionsPanel(this));
}

wxWindow* findUniqueDialog(const wxString& name)
{
	wxWindow* window = wxWindow::FindWindowByName(L"Dialog:" + name);
	// A closed dialog can still be found by name until its deferred deletion; treating it as
	// absent keeps callers from reusing a window about to vanish.
	if (window && (window->IsBeingDeleted() || wxPendingDelete.Member(window)))
		return nullptr;
	return window;
}

// --------------------------------------------------------------------------------------
//  BiosSelectorDlg
// --------------------------------------------------------------------------------------

BiosSelectorDlg::BiosSelectorDlg(wxWindow* parent)
	: BaseApplicableDialog(parent, _("BIOS Selector"))
{
	SetName(L"Dialog:" + GetNameStatic());
	m_selectorPanel = new BiosListPanel(this);
	GetSizer()->Add(m_selectorPanel, wxSizerFlags(1).Expand().Border(wxALL, 4));
	// No Apply button is asked for: a choice here takes effect with OK or not at all.
	AddOkCancel(nullptr, false);
	Bind(wxEVT_BUTTON, &BiosSelectorDlg::OnOk, this, wxID_OK);
	Bind(wxEVT_LISTBOX_DCLICK, &BiosSelectorDlg::OnDoubleClicked, this);
}

// Both ways of opening, this one and ShowModal, check the list first, so a dialog that was kept
// hidden does not come up with an outdated one.
bool BiosSelectorDlg::Show(bool show)
{
	if (show && m_selectorPanel)
		m_selectorPanel->RescanIfStale();
	return BaseApplicableDialog::Show(show);
}

int BiosSelectorDlg::ShowModal()
{
	if (m_selectorPanel)
		m_selectorPanel->RescanIfStale();
	return BaseApplicableDialog::ShowModal();
}

void BiosSelectorDlg::OnOk(wxCommandEvent& evt)
{
	// All other windows stay disabled while the panel commits, and the disabler's destructor frees
	// them on each way out. A refused commit leaves the dialog open.
	wxWindowDisabler disabler;
	if (!CommitPanels(m_roster))
		return;
	// A modal run answers OK to its launcher; a modeless one closes.
	if (IsModal())
		EndModal(wxID_OK);
	else
	{
		Close(false);
		evt.Skip();
	}
}

void BiosSelectorDlg::OnDoubleClicked(wxCommandEvent& evt)
{
	(void)evt;
	if (wxWindow* ok = FindWindow(wxID_OK))
	{
		// The double click is replayed as a press on OK, so both take the same path through OnOk,
		// including a possible refusal.
		wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
		click.SetEventObject(ok);
		ok->GetEventHandler()->ProcessEvent(click);
	}
}

bool AppOpenDialog_BiosSelector()
{
	return ShowUniqueDialog<BiosSelectorDlg>() == wxID_OK;
}

bool AppOpenDialog_Components()
{
	// Only an answer of OK counts: a modal run in which Apply was pressed and then Cancel ends
	// with wxID_CANCEL, although settings may have changed.
	return ShowUniqueDialog<AppSettingsDlg>() == wxID_OK;
}
