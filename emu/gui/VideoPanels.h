// The video pages of the emulation settings: the "GS" page with the GS thread switches, the frame
// limiter and frame skipping, and the "GS Window" page with aspect ratio, window size, zoom, the
// window switches and vsync.
#pragma once

#include "gui/ApplyingPanels.h"

#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

// Declares four panels with one shared contract from PresetAwarePanelBase: StoreToConfig moves the
// controls into appSettings(), LoadFromConfig fills the controls from a given settings object, and
// OnConfigApplied reloads from appSettings(). The settings object passed to LoadFromConfig may
// differ from the live one, which lets a preset be shown before it is applied. The public
// accessors hand out controls and nested panels that remain owned by the window tree.
class FrameRatePanel : public PresetAwarePanelBase
{
public:
	explicit FrameRatePanel(wxWindow* parent);
	void StoreToConfig() override;
	// Flags of 0 mean a full load, so edits not yet stored are replaced by the configured values.
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	wxSpinCtrl* Nominal() const { return m_spin_NominalPct; }
	wxSpinCtrl* Slomo() const { return m_spin_SlomoPct; }
	wxSpinCtrl* Turbo() const { return m_spin_TurboPct; }

protected:
	CheckBoxWithNote* m_check_LimiterDisable;
	wxSpinCtrl* m_spin_NominalPct;
	wxSpinCtrl* m_spin_SlomoPct;
	wxSpinCtrl* m_spin_TurboPct;
	// The user cannot type in the two rate fields, as LoadFromConfig disables them, yet
	// StoreToConfig still parses their text.
	wxTextCtrl* m_text_BaseNtsc;
	wxTextCtrl* m_text_BasePal;
};

class FrameSkippingPanel : public PresetAwarePanelBase
{
public:
	explicit FrameSkippingPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	RadioGroupPanel* Mode() const { return m_radio_SkipMode; }

protected:
	RadioGroupPanel* m_radio_SkipMode;
	wxSpinCtrl* m_spin_FramesToDraw;
	wxSpinCtrl* m_spin_FramesToSkip;
};

class MtgsOptionsPanel : public PresetAwarePanelBase
{
public:
	explicit MtgsOptionsPanel(wxWindow* parent);
	void StoreToConfig() override;
	// Leaves out LoadFlag_Nested, so the nested panels are not reloaded through this call.
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	FrameSkippingPanel* Skipping() const { return m_skipping; }
	FrameRatePanel* Limiter() const { return m_limiter; }

protected:
	// Plain pointers without ownership: wxWidgets destroys child windows together with their
	// parent.
	FrameRatePanel* m_limiter;
	FrameSkippingPanel* m_skipping;
	CheckBoxWithNote* m_check_SynchronousGS;
	CheckBoxWithNote* m_check_DisableOutput;
};

class GsWindowPanel : public PresetAwarePanelBase
{
public:
	explicit GsWindowPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override { LoadFromConfig(appSettings(), 0); }
	void LoadFromConfig(const AppSettings& settings, int flags) override;

	wxComboBox* AspectRatio() const { return m_combo_AspectRatio; }
	wxTextCtrl* Width() const { return m_text_WindowWidth; }
	wxTextCtrl* Height() const { return m_text_WindowHeight; }
	wxTextCtrl* Zoom() const { return m_text_Zoom; }
	CheckBoxWithNote* Vsync() const { return m_check_VsyncEnable; }

protected:
	wxComboBox* m_combo_AspectRatio;
	// Free text, checked in StoreToConfig and not while typing, like the two size fields below.
	wxTextCtrl* m_text_Zoom;
	wxTextCtrl* m_text_WindowWidth;
	wxTextCtrl* m_text_WindowHeight;
	CheckBoxWithNote* m_check_CloseGS;
	CheckBoxWithNote* m_check_SizeLock;
	CheckBoxWithNote* m_check_VsyncEnable;
	CheckBoxWithNote* m_check_ManagedVsync;
	CheckBoxWithNote* m_check_Fullscreen;
	CheckBoxWithNote* m_check_HideMouse;
	CheckBoxWithNote* m_check_DclickFullscreen;
};
