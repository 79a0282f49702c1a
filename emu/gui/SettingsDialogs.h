// The settings dialogs: the list-book base with OK, Cancel, Apply and the screenshot button, the
// concrete dialogs, the BIOS selector dialog and the launcher that keeps each dialog unique.
#pragma once

#include "gui/ApplyingPanels.h"

#include <wx/imaglist.h>
#include <wx/listbook.h>

// Image indices of the settings pages' icons, in the order of the configuration icon list.
enum ConfigIconIndex
{
	ConfigIcon_Paths = 0,
	ConfigIcon_Plugins,
	ConfigIcon_Gamefixes,
	ConfigIcon_Speedhacks,
	ConfigIcon_MemoryCard,
	ConfigIcon_Video,
	ConfigIcon_Cpu,
	ConfigIcon_Appearance,
	ConfigIcon_Count
};

// The 32 by 32 icon list of the settings pages (QuarnApp::GetConfigIconList once the application
// sets it; until then plain pictures of our own, made on first use).
extern wxImageList& (*appConfigIconList)();

// Sent to a settings dialog with a page's untranslated name as its string: selects that page.
wxDECLARE_EVENT(qnEVT_SelectSettingsPage, wxCommandEvent);

// Asks where a screenshot goes (the toolkit's save selector); empty when nothing was chosen.
extern wxString (*screenshotPathPrompt)(wxWindow* parent, const wxString& folder, const wxString& name);

class SettingsDialogBase : public BaseApplicableDialog
{
public:
	SettingsDialogBase(wxWindow* parent, const wxString& title, int minWidth);

	virtual void MarkChanged();
	// Whether there is an enabled Apply button.
	virtual bool UpdateApplyState();
	// The settings text that remembers the selected page by its untranslated name.
	virtual wxString& RememberedPageName() = 0;
	virtual void ApplyHook() {}
	virtual void CancelHook() {}

	wxListbook* GetBook() const { return m_book; }
	const std::vector<wxString>& PageNames() const { return m_pageNames; }
	// The default screenshot file name: "<app>_<dialog>[_<page label>].png", with every character
	// a file name cannot hold replaced by "-".
	wxString ScreenshotFileName() const;
	// The client area as it is on the screen now.
	wxBitmap CaptureClientArea();
	// The client area as a PNG file; false when it could not be written.
	bool SaveScreenshot(const wxString& path);

protected:
	template <typename PanelType>
	void AddPage(const wchar_t* name, int iconIndex)
	{
		const bool selected = BeginPage(name);
		PanelType* panel = new PanelType(m_book);
		EndPage(panel, name, iconIndex, selected);
	}
	// The book with the configuration icons, made the roster's book.
	void CreateBook();
	// Book or single panel into the sizer, then the button row.
	void FinishLayout(wxWindow* content);
	void AddButtonRow();
	void StoreSelectedPageName();
	// ApplyHook, then CommitPanels; on a refusal the hook's changes are undone as well.
	bool HookAndCommit();

	void OnOk(wxCommandEvent& evt);
	void OnApply(wxCommandEvent& evt);
	void OnCancel(wxCommandEvent& evt);
	void OnClose(wxCloseEvent& evt);
	void OnSelectPage(wxCommandEvent& evt);
	void OnAnyChange(wxEvent& evt);
	void OnScreenshot(wxCommandEvent& evt);
	void OnReadyEvent(wxCommandEvent& evt) override;

	wxListbook* m_book = nullptr;
	std::vector<wxString> m_pageNames;
	bool m_watchForChanges = true;

private:
	bool BeginPage(const wchar_t* name);
	void EndPage(wxWindow* panel, const wchar_t* name, int iconIndex, bool selected);
	friend class ApplyGuard;
};

// The appearance page: nothing to store yet.
class AppearancePanel : public ApplyingPanelBase
{
public:
	// Empty, but as tall as the book's icon list needs.
	explicit AppearancePanel(wxWindow* parent) : ApplyingPanelBase(parent, wxVERTICAL) { SetMinSize(wxSize(320, 160)); }
	void StoreToConfig() override {}
	void OnConfigApplied() override {}
};

// The main frame's menu check items from a settings record (MainFrame::ApplySettingsToMenus;
// flag bit 0: only the items presets govern). Set by the main frame while it exists, else null.
extern void (*mainFrameApplySettingsToMenus)(const AppSettings& settings, int flags);

// Whether the emulation settings dialog's Apply button is enabled (changes not applied yet): the
// GS window's key commands leave the settings unapplied then.
extern bool coreSettingsApplyPending;

class wxSlider;

class CoreSettingsDlg : public SettingsDialogBase
{
public:
	explicit CoreSettingsDlg(wxWindow* parent = nullptr);
	~CoreSettingsDlg() override;
	static wxString GetNameStatic() { return L"CoreSettings"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& RememberedPageName() override { return appSettings().SysSettingsTabName; }
	// Also stores the answer into coreSettingsApplyPending.
	bool UpdateApplyState() override;
	void ApplyHook() override;
	void CancelHook() override;

	// Shows preset n on every preset-aware page and on the main menu, storing nothing.
	void PreviewPreset(int n, bool presetsOn);
	CheckBoxWithNote* PresetCheck() const { return m_check_presets; }
	wxSlider* PresetSlider() const { return m_slider_presets; }
	WrappingLabel* PresetLabel() const { return m_msg_preset; }

private:
	void AddPresetControls();
	void OnPresetSlider(wxScrollEvent& evt);
	void OnPresetToggle(wxCommandEvent& evt);
	void DescribePreset(int n);

	CheckBoxWithNote* m_check_presets = nullptr;
	wxSlider* m_slider_presets = nullptr;
	WrappingLabel* m_msg_preset = nullptr;
};

class AppSettingsDlg : public SettingsDialogBase
{
public:
	explicit AppSettingsDlg(wxWindow* parent = nullptr);
	static wxString GetNameStatic() { return L"AppSettings"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& RememberedPageName() override { return appSettings().ComponentsTabName; }
};

class InterfaceConfigDlg : public SettingsDialogBase
{
public:
	explicit InterfaceConfigDlg(wxWindow* parent = nullptr);
	static wxString GetNameStatic() { return L"InterfaceConfig"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& RememberedPageName() override { return appSettings().AppSettingsTabName; }
};

// "Trace Logging": the one trace-log page, no book.
class TraceLogSettingsDlg : public SettingsDialogBase
{
public:
	explicit TraceLogSettingsDlg(wxWindow* parent = nullptr);
	static wxString GetNameStatic() { return L"TraceLogSettings"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	// Not a setting: the dialog has no pages to remember.
	wxString& RememberedPageName() override { return m_pageName; }

private:
	wxString m_pageName = L"TraceLogs";
};

class BiosListPanel;

class BiosSelectorDlg : public BaseApplicableDialog
{
public:
	explicit BiosSelectorDlg(wxWindow* parent = nullptr);
	static wxString GetNameStatic() { return L"BiosSelector"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	bool Show(bool show = true) override;
	int ShowModal() override;
	BiosListPanel* GetListPanel() const { return m_selectorPanel; }

protected:
	void OnOk(wxCommandEvent& evt);
	void OnDoubleClicked(wxCommandEvent& evt);

	BiosListPanel* m_selectorPanel;
};

// The open window named "Dialog:" plus the name; one that was closed and awaits deletion is none.
wxWindow* findUniqueDialog(const wxString& name);

// Shows the unique dialog of the class (creating it with the parent when none is open), gives it
// the focus and answers it.
template <typename DialogType>
DialogType* ShowUniqueDialog(wxWindow* parent)
{
	wxWindow* window = findUniqueDialog(DialogType::GetNameStatic());
	DialogType* dialog = dynamic_cast<DialogType*>(window);
	if (!dialog)
		dialog = new DialogType(parent);
	dialog->Show();
	dialog->SetFocus();
	return dialog;
}

// Runs the unique dialog of the class modally and answers its result; Cancel (5101) when the open
// one cannot be run (not a dialog, or already modal).
template <typename DialogType>
int ShowUniqueDialog()
{
	if (wxWindow* window = findUniqueDialog(DialogType::GetNameStatic()))
	{
		window->SetFocus();
		wxDialog* dialog = dynamic_cast<wxDialog*>(window);
		if (!dialog || dialog->IsModal())
			return wxID_CANCEL;
		const int result = dialog->ShowModal();
		dialog->Destroy();
		return result;
	}
	DialogType dialog(nullptr);
	return dialog.ShowModal();
}

// The warnings posted by the dialogs' constructors when the command line overrides settings.
void showSettingsOverrideWarning();
void showComponentsOverrideWarning();

// The BIOS selector and the components (settings) dialog, run modally; false when cancelled.
bool AppOpenDialog_BiosSelector();
bool AppOpenDialog_Components();
