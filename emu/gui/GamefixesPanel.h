// The "Game Fixes" page: the fifteen game fixes behind the manual-fixes master switch.
#pragma once

#include "gui/ApplyingPanels.h"

class GamefixOptionsPanel : public PresetAwarePanelBase
{
public:
	explicit GamefixOptionsPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	CheckBoxWithNote* Master() const { return m_check_Enable; }
	CheckBoxWithNote* Fix(int n) const { return m_checkbox[n]; }

protected:
	void EnableFixBoxes(const AppSettings& settings);

	CheckBoxWithNote* m_check_Enable;
	CheckBoxWithNote* m_checkbox[GamefixId_COUNT];
};
