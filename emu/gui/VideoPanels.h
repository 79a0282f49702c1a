// The "GS Window" page of the emulation settings: aspect ratio, window size, zoom, the window
// switches and vsync.
#pragma once

#include "gui/ApplyingPanels.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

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
