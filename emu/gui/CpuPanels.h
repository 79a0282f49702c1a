// The processor pages of the emulation settings: EE and IOP engines with the EE cache, VU0 and
// VU1 engines, and the shared rounding and clamping panel in an FPU and a VU variant.
#pragma once

#include "gui/ApplyingPanels.h"

class AdvancedOptionsPanel : public PresetAwarePanelBase
{
public:
	enum Variant
	{
		Fpu,
		Vu
	};
	AdvancedOptionsPanel(wxWindow* parent, Variant variant);

	void StoreToConfig() override;
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;
	void RestoreDefaults();

	RadioGroupPanel* RoundMode() const { return m_RoundModePanel; }
	RadioGroupPanel* ClampMode() const { return m_ClampModePanel; }

	// The control word of a round-mode item 0-3: 0xFFC0 with bits 13-14 the item.
	static uint32_t MxcsrFor(unsigned roundItem) { return (0xFFC0u & ~0x6000u) | ((roundItem & 3u) << 13) | 0x8040u; }

protected:
	Variant m_variant;
	RadioGroupPanel* m_RoundModePanel;
	RadioGroupPanel* m_ClampModePanel;
};

class EeIopCpuPanel : public PresetAwarePanelBase
{
public:
	explicit EeIopCpuPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	RadioGroupPanel* Ee() const { return m_panel_RecEE; }
	RadioGroupPanel* Iop() const { return m_panel_RecIOP; }
	CheckBoxWithNote* Cache() const { return m_check_EECacheEnable; }
	AdvancedOptionsPanel* Advanced() const { return m_advanced; }

protected:
	void OnRestoreDefaults(wxCommandEvent& evt);

	RadioGroupPanel* m_panel_RecEE;
	RadioGroupPanel* m_panel_RecIOP;
	CheckBoxWithNote* m_check_EECacheEnable;
	AdvancedOptionsPanel* m_advanced;
};

class VuCpuPanel : public PresetAwarePanelBase
{
public:
	explicit VuCpuPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	RadioGroupPanel* Vu0() const { return m_panel_VU0; }
	RadioGroupPanel* Vu1() const { return m_panel_VU1; }
	AdvancedOptionsPanel* Advanced() const { return m_advanced; }

protected:
	void OnRestoreDefaults(wxCommandEvent& evt);

	RadioGroupPanel* m_panel_VU0;
	RadioGroupPanel* m_panel_VU1;
	AdvancedOptionsPanel* m_advanced;
};
