// The GS window page.
#include "gui/VideoPanels.h"

#include <wx/statline.h>

namespace
{
wxString fixedText(Fixed100 value)
{
	const int32_t raw = value.Value;
	return wxString::Format(L"%d.%02d", raw / 100, std::abs(raw % 100));
}
}

GsWindowPanel::GsWindowPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	const wxString aspects[] = {_("Fit to Window/Screen"), _("Standard (4:3)"), _("Widescreen (16:9)")};
	m_combo_AspectRatio = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 3, aspects,
		wxCB_READONLY, wxDefaultValidator, L"comboBox");
	m_text_WindowWidth = TextField(5);
	m_text_WindowHeight = TextField(5);
	m_text_Zoom = TextField(5);
	m_text_Zoom->SetToolTip(_("Zoom = 100: Fit the entire image to the window without any cropping.\nAbove/Below 100: Zoom In/Out\n0: Automatic-Zoom-In untill the black-bars are gone (Aspect ratio is kept, some of the image goes out of screen).\n  NOTE: Some games draw their own black-bars, which will not be removed with '0'.\n\nKeyboard: CTRL + NUMPAD-PLUS: Zoom-In, CTRL + NUMPAD-MINUS: Zoom-Out, CTRL + NUMPAD-*: Toggle 100/0"));

	m_check_SizeLock = new CheckBoxWithNote(this, _("Disable window resize border"));
	m_check_HideMouse = new CheckBoxWithNote(this, _("Always hide mouse cursor"));
	m_check_HideMouse->SetToolTip(_("Check this to force the mouse cursor invisible inside the GS window; useful if using the mouse as a primary control device for gaming.  By default the mouse auto-hides after 2 seconds of inactivity."));
	m_check_CloseGS = new CheckBoxWithNote(this, _("Hide window when paused"));
	m_check_CloseGS->SetToolTip(_("Completely closes the often large and bulky GS window when pressing ESC or pausing the emulator."));
	m_check_Fullscreen = new CheckBoxWithNote(this, _("Default to fullscreen mode on open"));
	m_check_Fullscreen->SetToolTip(_("Enables automatic mode switch to fullscreen when starting or resuming emulation. You can still toggle fullscreen display at any time using alt-enter."));
	m_check_DclickFullscreen = new CheckBoxWithNote(this, _("Double-click toggles fullscreen mode"));
	m_check_VsyncEnable = new CheckBoxWithNote(this, _("Wait for Vsync on refresh"));
	m_check_VsyncEnable->SetToolTip(_("Vsync eliminates screen tearing but typically has a big performance hit. It usually only applies to fullscreen mode, and may not work with all GS plugins."));
	m_check_ManagedVsync = new CheckBoxWithNote(this, _("Dynamically toggle Vsync depending on frame rate (read tooltip!)"));
	m_check_ManagedVsync->SetToolTip(_("Enables Vsync when the framerate is exactly at full speed. Should it fall below that, Vsync gets disabled to avoid further performance penalties. Note: It only works with a GS plugin that supports it, and it also requires Vsync to be enabled."));

	wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 8);
	grid->AddGrowableCol(1);
	grid->Add(&StaticText(_("Aspect Ratio:")), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
	grid->Add(m_combo_AspectRatio, wxSizerFlags().Expand());
	grid->Add(&StaticText(_("Custom Window Size:")), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
	wxBoxSizer* size = new wxBoxSizer(wxHORIZONTAL);
	size->Add(m_text_WindowWidth);
	size->AddSpacer(4);
	size->Add(m_text_WindowHeight);
	grid->Add(size);
	grid->Add(&StaticText(_("Zoom:")), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
	grid->Add(m_text_Zoom, wxSizerFlags().Expand());
	GetSizer()->Add(grid, wxSizerFlags().Expand().Border(wxALL, 4));
	for (CheckBoxWithNote* box : {m_check_SizeLock, m_check_HideMouse, m_check_CloseGS})
		GetSizer()->Add(box, wxSizerFlags().Expand());
	GetSizer()->Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxALL, 4));
	for (CheckBoxWithNote* box : {m_check_Fullscreen, m_check_DclickFullscreen})
		GetSizer()->Add(box, wxSizerFlags().Expand());
	GetSizer()->Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxALL, 4));
	for (CheckBoxWithNote* box : {m_check_VsyncEnable, m_check_ManagedVsync})
		GetSizer()->Add(box, wxSizerFlags().Expand());
	LoadFromConfig(appSettings(), 0);
}

void GsWindowPanel::StoreToConfig()
{
	AppSettings& conf = appSettings();
	AppSettings::GsWindowSettings& win = conf.GSWindow;
	win.CloseOnEsc = m_check_CloseGS->GetValue();
	win.DefaultToFullscreen = m_check_Fullscreen->GetValue();
	win.AlwaysHideMouse = m_check_HideMouse->GetValue();
	win.DisableResizeBorders = m_check_SizeLock->GetValue();
	win.AspectRatio = std::max(0, m_combo_AspectRatio->GetSelection());
	// A zoom that does not parse is refused like a bad size, naming its own field.
	try
	{
		win.Zoom = Fixed100::FromString(m_text_Zoom->GetValue());
	}
	catch (const Exception::ParseError&)
	{
		Exception::CannotApplySettings ex(this);
		ex.SetDiagMessage(L"User submitted a non-numeric zoom value!");
		ex.SetDisplayMessage(_("Invalid zoom specified: Zoom must be a number, such as 100 or 87.50."));
		throw ex;
	}
	conf.VmOptions.GS.VsyncEnable = m_check_VsyncEnable->GetValue();
	conf.VmOptions.GS.ManagedVsync = m_check_ManagedVsync->GetValue();
	win.IsToggleFullscreenOnDoubleClick = m_check_DclickFullscreen->GetValue();
	long width = 0, height = 0;
	if (!m_text_WindowWidth->GetValue().ToLong(&width) || !m_text_WindowHeight->GetValue().ToLong(&height))
	{
		Exception::CannotApplySettings ex(this);
		ex.SetDiagMessage(L"User submitted non-numeric window size parameters!");
		ex.SetDisplayMessage(_("Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"));
		throw ex;
	}
	win.WindowSize = wxSize(int(width), int(height));
}

void GsWindowPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	const AppSettings::GsWindowSettings& win = settings.GSWindow;
	if (!(flags & LoadFlag_PresetPreview))
	{
		m_check_CloseGS->SetValue(win.CloseOnEsc);
		m_check_Fullscreen->SetValue(win.DefaultToFullscreen);
		m_check_HideMouse->SetValue(win.AlwaysHideMouse);
		m_check_SizeLock->SetValue(win.DisableResizeBorders);
		m_combo_AspectRatio->SetSelection(win.AspectRatio);
		m_text_Zoom->ChangeValue(fixedText(win.Zoom));
		m_check_DclickFullscreen->SetValue(win.IsToggleFullscreenOnDoubleClick);
		m_text_WindowWidth->ChangeValue(wxString::Format(L"%d", win.WindowSize.GetWidth()));
		m_text_WindowHeight->ChangeValue(wxString::Format(L"%d", win.WindowSize.GetHeight()));
	}
	m_check_VsyncEnable->SetValue(settings.VmOptions.GS.VsyncEnable);
	m_check_ManagedVsync->SetValue(settings.VmOptions.GS.ManagedVsync);
	m_check_VsyncEnable->Enable(!settings.EnablePresets);
	m_check_ManagedVsync->Enable(!settings.EnablePresets);
}
