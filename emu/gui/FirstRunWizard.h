// The first-time wizard (language and documentation, plugins, BIOS) and the dialog that offers to
// import or overwrite settings already found in the settings folder.
#pragma once

#include "gui/ApplyingPanels.h"
#include "gui/PluginSelectorPanel.h"

#include <wx/wizard.h>

class BiosListPanel;
class LanguagePanel;

// The end code of a wizard left by the language panel's "Apply": start-up builds it anew.
enum : int
{
	WizardRestartCode = 4899,
};

// Page one: the language choice and the pointers to the documentation.
class FirstTimeIntroPanel : public wxPanelWithHelpers
{
public:
	explicit FirstTimeIntroPanel(wxWindow* parent);
	LanguagePanel* Languages() const { return m_languages; }

protected:
	LanguagePanel* m_languages;
};

class FirstRunWizard : public wxWizard
{
public:
	explicit FirstRunWizard(wxWindow* parent);

	wxWizardPage* GetFirstPage() { return &m_page_intro; }
	ApplicableWizardPage& Page(int index);
	PluginSelectorPanel& Plugins() { return m_panel_PluginSel; }
	BiosListPanel& Bios() { return m_panel_BiosSel; }
	FirstTimeIntroPanel& Intro() { return m_panel_Intro; }

	void EndModal(int code) override;
	// Fitted to its largest page and to the display before it runs.
	int ShowModal() override;
	// The code the last modal run ended with.
	int EndCode() const { return m_endCode; }

protected:
	void OnPageChanging(wxWizardEvent& evt);
	void OnPageChanged(wxWizardEvent& evt);
	void OnDoubleClicked(wxCommandEvent& evt);
	void OnRestartWizard(wxCommandEvent& evt);

	ApplicableWizardPage& m_page_intro;
	ApplicableWizardPage& m_page_plugins;
	ApplicableWizardPage& m_page_bios;
	FirstTimeIntroPanel& m_panel_Intro;
	PluginSelectorPanel& m_panel_PluginSel;
	BiosListPanel& m_panel_BiosSel;
	int m_endCode = 0;
};

class ImportSettingsDlg : public wxDialogWithHelpers
{
public:
	explicit ImportSettingsDlg(wxWindow* parent);

protected:
	// Sets up the settings folder (keeping or replacing its files) and ends with OK.
	void InitFolder(bool overwrite);
};

// One run of the wizard for start-up (firstTimeWizardRunner): 0 finished, 4899 restart, anything
// else cancelled.
int firstRunWizardRun();
