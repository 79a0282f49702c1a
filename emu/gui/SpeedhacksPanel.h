// The "Speedhacks" page: the master switch, EE cycle rate and VU cycle stealing sliders with
// their descriptions, the microVU hacks and the other hacks.
#pragma once

#include "gui/ApplyingPanels.h"

#include <wx/slider.h>

// The controls hold pending values: LoadFromConfig fills them from a settings record, and
// StoreToConfig writes them to appSettings(). OnConfigApplied reloads the live settings with no
// flags, while a preset preview passes its own record and flags. The hack controls sit in two
// columns so that the master switch can enable or disable them together.
class SpeedhackOptionsPanel : public PresetAwarePanelBase
{
public:
	explicit SpeedhackOptionsPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	wxSlider* EeSlider() const { return m_slider_eecycle; }
	wxSlider* VuSlider() const { return m_slider_vustealer; }
	WrappingLabel* EeDescription() const { return m_msg_eecycle; }
	CheckBoxWithNote* Master() const { return m_check_Enable; }
	CheckBoxWithNote* Mtvu() const { return m_check_vuThread; }

	// Expects the slider position, which is one more than the stored rate.
	static wxString EeCycleDescription(int value);
	static wxString VuStealDescription(int value);

protected:
	void EnableHackGroups();
	void OnRestoreDefaults(wxCommandEvent& evt);

	wxPanel* m_columnLeft;
	wxPanel* m_columnRight;
	wxSlider* m_slider_eecycle;
	wxSlider* m_slider_vustealer;
	WrappingLabel* m_msg_eecycle;
	WrappingLabel* m_msg_vustealer;
	CheckBoxWithNote* m_check_Enable;
	CheckBoxWithNote* m_check_vuFlagHack;
	CheckBoxWithNote* m_check_vuThread;
	CheckBoxWithNote* m_check_intc;
	CheckBoxWithNote* m_check_waitloop;
	CheckBoxWithNote* m_check_fastCDVD;
};
