// Shared pieces of the settings-page tests: a page that records its calls and may refuse, a
// two-page settings dialog around it, clicks through the toolkit's input simulator, and a settings
// sandbox with its settings folder set up.
#pragma once

#include "LogTestSupport.h"
#include "SettingsTestSupport.h"

#include "gui/MsgBoxes.h"
#include "gui/SettingsDialogs.h"

#include <wx/app.h>

#include <wx/checkbox.h>
#include <wx/slider.h>

#include <functional>
#include <string>
#include <memory>

// Stores Value into RecentIsoCount and runs OnStore (which may throw).
class RecordingPanel : public ApplyingPanelBase
{
public:
	explicit RecordingPanel(wxWindow* parent);
	~RecordingPanel() override;

	void StoreToConfig() override;
	void OnConfigApplied() override { ++loads; }

	int Value = 0;
	std::function<void(RecordingPanel&)> OnStore;
	int loads = 0;
	int stores = 0;
	wxCheckBox* Check;

	// The pages made last, in construction order; entries of destroyed pages become null.
	static std::vector<RecordingPanel*> made;
};

class TwoPageDlg : public SettingsDialogBase
{
public:
	explicit TwoPageDlg(wxWindow* parent = nullptr);
	static wxString GetNameStatic() { return L"TwoPage"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& RememberedPageName() override { return appSettings().GameDatabaseTabName; }
	RecordingPanel* First = nullptr;
	RecordingPanel* Second = nullptr;
};

// Ends the modal dialogs titled caption with the answer, keeping the texts of the last one.
class CaptionAnswerer
{
public:
	CaptionAnswerer(const wxString& caption, int answer);
	int Shown() const { return m_shown; }
	const wxString& Texts() const { return m_texts; }

private:
	wxTimer m_timer;
	int m_shown = 0;
	wxString m_texts;
};

// Clicks the window's centre and pumps until the click was handled (or one second passed).
void clickWindow(wxWindow* window);
// "section/key" of a settings file as Python's configparser reads it ("<missing>" when absent);
// the keys before the first group are in section "root".
std::string iniValue(const wxFileName& file, const std::string& section, const std::string& key);
// The whole file, byte for byte (empty when it cannot be read).
std::string fileBytes(const wxFileName& file);
// Moves the slider to value as a user would (the knob dragged with the input simulator); where the
// theme does not drag under Xvfb the value is set and the drag's notifications are sent.
void moveSlider(wxSlider* slider, int value);
// The settings sandbox with a set-up settings folder and a clean settings record.
class GuiSettingsSandbox : public SettingsSandbox
{
public:
	GuiSettingsSandbox();
	~GuiSettingsSandbox();
};
// Selects page index of the dialog's book and answers its panel as Panel (null when it is not one).
template <typename Panel>
Panel* showSettingsPage(SettingsDialogBase* dlg, size_t index)
{
	dlg->GetBook()->SetSelection(index);
	pumpUntil([] { return false; }, 50);
	return dynamic_cast<Panel*>(dlg->GetBook()->GetPage(index));
}
// Writes the dialog's client area into the build folder as <name>.png; false on failure.
bool saveTestScreenshot(SettingsDialogBase& dialog, const wxString& name);
// Destroys every top-level window left and pumps the deletions.
void destroyTopLevels();
