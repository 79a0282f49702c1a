// The GS window page.
#include "gui/VideoPanels.h"

#include <wx/statline.h>

#include <algorithm>

namespace
{
// Builds four settings panels that copy values between wxWidgets controls and the shared
// appSettings() object. A constructor creates the controls, lays them out and ends with
// LoadFromConfig, which fills them and greys out those a preset takes over. StoreToConfig goes the
// other way, and the frame-rate and window panels throw Exception::CannotApplySettings when a text
// field does not parse. MtgsOptionsPanel holds the frame-rate and frame-skipping panels and can
// pass a load on to them, while GsWindowPanel stands alone. In the frame-rate and window panels,
// LoadFlag_PresetPreview leaves some controls untouched, so edits not yet stored there survive a
// preview.
wxString fixedText(Fixed100 value)
{
	// The raw value counts hundredths: 5994 splits into 59 and 94 and gives "59.94". The two-digit
	// padding matters for small remainders, as 6005 must read "60.05" and not "60.5".
	const int32_t raw = value.Value;
	return wxString::Format(L"%d.%02d", raw / 100, std::abs(raw % 100));
}
}

// --------------------------------------------------------------------------------------
//  FrameRatePanel
// --------------------------------------------------------------------------------------

namespace
{
// Makes a spin control limited to lo..hi. It starts at lo as a placeholder until LoadFromConfig
// puts the configured value in.
wxSpinCtrl* spin(wxWindow* parent, int lo, int hi)
{
	wxSpinCtrl* ctrl = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
		lo, hi, lo, L"wxSpinCtrl");
	// Room for seven digits and for both of the toolkit's step buttons (GTK puts them side by side).
	ctrl->SetMinSize(wxSize(std::max(ctrl->GetTextExtent(L"0000000").GetWidth() + 28, ctrl->GetBestSize().GetWidth()), wxDefaultCoord));
	return ctrl;
}

// Label, gap, control, unit and gap in a five-column row.
void unitRow(wxPanelWithHelpers& panel, wxFlexGridSizer& grid, const wxString& label, wxWindow* ctrl, const wxString& unit)
{
	// A flex grid places items in the order they are added, so a row needs all five Add calls,
	// spacers included. Leaving one out would shift every later row by a column. The grid passed
	// in must therefore have five columns.
	grid.Add(&panel.StaticText(label), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT));
	grid.AddSpacer(5);
	grid.Add(ctrl);
	grid.Add(&panel.StaticText(unit), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
	grid.AddSpacer(5);
}
}

// Creates the controls before any sizer work, because the rows and the final load use the member
// pointers.
FrameRatePanel::FrameRatePanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	SetMinWidth(280);
	m_check_LimiterDisable = new CheckBoxWithNote(this, _("Disable Framelimiting"),
		_("Useful for running benchmarks. Toggle this option in-game by pressing F4."));
	m_check_LimiterDisable->SetToolTip(_("Note that when Framelimiting is disabled, Turbo and SlowMotion modes will not be available either."));
	// The limits are whole percentages. Slow motion may go down to 1%, while the base and turbo
	// rates stop at 10%.
	m_spin_NominalPct = spin(this, 10, 1000);
	m_spin_SlomoPct = spin(this, 1, 1000);
	m_spin_TurboPct = spin(this, 10, 1000);
	m_text_BaseNtsc = TextField(7);
	m_text_BasePal = TextField(7);
	wxFlexGridSizer* scalars = new wxFlexGridSizer(5);
	unitRow(*this, *scalars, _("Base Framerate Adjust:"), m_spin_NominalPct, L"%");
	unitRow(*this, *scalars, _("Slow Motion Adjust:"), m_spin_SlomoPct, L"%");
	unitRow(*this, *scalars, _("Turbo Adjust:"), m_spin_TurboPct, L"%");
	// Five spacers fill one complete row of the five-column grid, which leaves a blank line
	// without disturbing the columns.
	for (int i = 0; i < 5; i++)
		scalars->AddSpacer(15);
	wxFlexGridSizer* rates = new wxFlexGridSizer(5);
	unitRow(*this, *rates, _("NTSC Framerate:"), m_text_BaseNtsc, _("FPS"));
	unitRow(*this, *rates, _("PAL Framerate:"), m_text_BasePal, _("FPS"));
	GetSizer()->Add(m_check_LimiterDisable, wxSizerFlags().Expand());
	GetSizer()->Add(scalars);
	GetSizer()->Add(rates);
	// This must stay last, since it writes to all the controls made above. Inside a constructor
	// the virtual call resolves to this class's own version. Flags of 0 ask for a full load.
	LoadFromConfig(appSettings(), 0);
}

// Writes the limiter switch and the three scalars, then parses the two base rates. A rate that is
// not a number ends the method with CannotApplySettings, so Sanitize is not reached in that case.
void FrameRatePanel::StoreToConfig()
{
	AppSettings& conf = appSettings();
	// The check box says "disable" and the setting says "enable", so the value is inverted here
	// and again in LoadFromConfig. Both places must change together.
	conf.VmOptions.GS.FrameLimitEnable = !m_check_LimiterDisable->GetValue();
	// A whole percentage equals the raw count of hundredths, so no scaling is needed: 150 in the
	// spin control becomes raw 150, which is a factor of 1.50.
	conf.Framerate.NominalScalar = Fixed100::FromRaw(m_spin_NominalPct->GetValue());
	conf.Framerate.TurboScalar = Fixed100::FromRaw(m_spin_TurboPct->GetValue());
	conf.Framerate.SlomoScalar = Fixed100::FromRaw(m_spin_SlomoPct->GetValue());
	try
	{
		// LoadFromConfig disables both rate fields, so the text parsed here is normally what
		// fixedText put there, such as "59.94" for raw 5994.
		conf.VmOptions.GS.FramerateNTSC = Fixed100::FromString(m_text_BaseNtsc->GetValue());
		conf.VmOptions.GS.FrameratePAL = Fixed100::FromString(m_text_BasePal->GetValue());
	}
	catch (const Exception::ParseError&)
	{
		// The exception is built with this panel and carries two texts: a translated one for the
		// user and an untranslated one for diagnosis. The latter quotes both inputs, because one
		// catch serves both fields and cannot tell which of them failed.
		Exception::CannotApplySettings ex(this);
		ex.SetDisplayMessage(_("Error while parsing either NTSC or PAL framerate settings.  Settings must be valid floating point numerics."));
		ex.SetDiagMessage(wxString::Format(L"Error while parsing either NTSC or PAL framerate settings.\n\tNTSC Input = %s\n\tPAL Input  = %s",
			m_text_BaseNtsc->GetValue(), m_text_BasePal->GetValue()));
		throw ex;
	}
	// Runs after the three scalars are assigned, so it works on the new values and not on a mix of
	// old and new.
	conf.Framerate.Sanitize();
}

// In a preset preview the limiter switch and the turbo and slow-motion spins keep what the user
// has entered. The base rates and the nominal percentage are loaded in both cases.
void FrameRatePanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	if (!(flags & LoadFlag_PresetPreview))
	{
		m_check_LimiterDisable->SetValue(!settings.VmOptions.GS.FrameLimitEnable);
		m_spin_TurboPct->SetValue(settings.Framerate.TurboScalar.Value);
		m_spin_SlomoPct->SetValue(settings.Framerate.SlomoScalar.Value);
		m_spin_TurboPct->Enable();
		m_spin_SlomoPct->Enable();
	}
	// ChangeValue sets the text without sending a text-changed event, so a load does not look like
	// an edit by the user.
	m_text_BaseNtsc->ChangeValue(fixedText(settings.VmOptions.GS.FramerateNTSC));
	m_text_BasePal->ChangeValue(fixedText(settings.VmOptions.GS.FrameratePAL));
	m_spin_NominalPct->SetValue(settings.Framerate.NominalScalar.Value);
	// The nominal rate can be edited only while presets are off. Turbo and slow motion stay
	// editable either way.
	m_spin_NominalPct->Enable(!settings.EnablePresets);
	m_text_BaseNtsc->Disable();
	m_text_BasePal->Disable();
}

// --------------------------------------------------------------------------------------
//  FrameSkippingPanel
// --------------------------------------------------------------------------------------

FrameSkippingPanel::FrameSkippingPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	// The position in this array is the mode number used by StoreToConfig and LoadFromConfig: 0
	// off, 1 turbo only, 2 constant. Reordering the items would change the meaning of the
	// selection.
	const RadioPanelItem modes[] = {RadioPanelItem(_("Disabled [default]")),
		RadioPanelItem(_("Skip when on Turbo only (TAB to enable)")),
		RadioPanelItem(_("Constant skipping"), wxEmptyString,
			_("Normal and Turbo limit rates skip frames.  Slow motion mode will still disable frameskipping."))};
	m_radio_SkipMode = new RadioGroupPanel(this, modes, 3);
	m_radio_SkipMode->Realize();
	// Both counts accept 0 to 100 frames and start at 0 until the load at the end of the
	// constructor.
	m_spin_FramesToDraw = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
		0, 100, 0, L"wxSpinCtrl");
	m_spin_FramesToSkip = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
		0, 100, 0, L"wxSpinCtrl");
	GetSizer()->Add(m_radio_SkipMode, wxSizerFlags().Expand());
	wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 4);
	grid->Add(m_spin_FramesToDraw);
	grid->Add(&StaticText(_("Frames to Draw")), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
	grid->Add(m_spin_FramesToSkip);
	grid->Add(&StaticText(_("Frames to Skip")), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
	GetSizer()->Add(grid, wxSizerFlags().Border(wxALL, 4));
	GetSizer()->Add(&Text(_("Notice: Due to PS2 hardware design, precise frame skipping is impossible. Enabling it will cause severe graphical errors in some games.")),
		wxSizerFlags().Expand().Border(wxALL, 4));
	LoadFromConfig(appSettings(), 0);
}

// Stores both frame counts whatever the mode, so they are kept while skipping is disabled.
void FrameSkippingPanel::StoreToConfig()
{
	AppSettings& conf = appSettings();
	GsSettings& gs = conf.VmOptions.GS;
	gs.FramesToDraw = m_spin_FramesToDraw->GetValue();
	gs.FramesToSkip = m_spin_FramesToSkip->GetValue();
	// Each choice sets all three switches to what it means: turbo-only skipping is no constant
	// skipping, so leaving constant skipping on would keep it in force.
	const unsigned mode = m_radio_SkipMode->GetSelection();
	// For mode 1 the three lines give false, true, false. Mode 2 sets all three, and mode 0 clears
	// all three. Turbo uses >= because constant skipping includes turbo.
	conf.Framerate.SkipOnLimit = mode == 2;
	conf.Framerate.SkipOnTurbo = mode >= 1;
	gs.FrameSkipEnable = mode == 2;
	conf.Framerate.Sanitize();
}

// Ignores the preview flag: everything on this panel follows the given settings on every load.
void FrameSkippingPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	(void)flags;
	// SkipOnLimit has to be tested first. Mode 2 stores SkipOnTurbo as true as well, so testing
	// turbo first would show constant skipping as "turbo only".
	m_radio_SkipMode->SetSelection(settings.Framerate.SkipOnLimit ? 2 : settings.Framerate.SkipOnTurbo ? 1 : 0);
	m_spin_FramesToDraw->SetValue(settings.VmOptions.GS.FramesToDraw);
	m_spin_FramesToSkip->SetValue(settings.VmOptions.GS.FramesToSkip);
	// Enables or disables the panel window as a whole, which in wxWidgets covers its child
	// controls too.
	Enable(!settings.EnablePresets);
}

// --------------------------------------------------------------------------------------
//  MtgsOptionsPanel
// --------------------------------------------------------------------------------------

MtgsOptionsPanel::MtgsOptionsPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	// The two columns are panels of their own. Whatever goes into a column must have that panel as
	// its parent and be added to that panel's sizer, since wxWidgets expects a sizer's windows to
	// be children of the window it lays out.
	wxPanelWithHelpers* left = new wxPanelWithHelpers(this, wxVERTICAL);
	wxPanelWithHelpers* right = new wxPanelWithHelpers(this, wxVERTICAL);
	// The nested panel has already loaded its own values when its constructor returns.
	m_limiter = new FrameRatePanel(left);
	m_limiter->AddFrame(_("Framelimiter"));
	left->GetSizer()->Add(m_limiter, wxSizerFlags().Expand());
	left->GetSizer()->AddSpacer(5);
	m_check_SynchronousGS = new CheckBoxWithNote(left, _("Use Synchronized MTGS"),
		_("For troubleshooting potential bugs in the MTGS only, as it is potentially very slow."));
	m_check_SynchronousGS->SetToolTip(_("Enable this if you think MTGS thread sync is causing crashes or graphical errors."));
	m_check_DisableOutput = new CheckBoxWithNote(left, _("Disable all GS output"),
		_("Completely disables all GS plugin activity; ideal for benchmarking EEcore components."));
	m_check_DisableOutput->SetToolTip(_("Removes any benchmark noise caused by the MTGS thread or GPU overhead.  This option is best used in conjunction with savestates: save a state at an ideal scene, enable this option, and re-load the savestate.\n\nWarning: This option can be enabled on-the-fly but typically cannot be disabled on-the-fly (video will typically be garbage)."));
	left->GetSizer()->Add(m_check_SynchronousGS, wxSizerFlags().Expand());
	left->GetSizer()->Add(m_check_DisableOutput, wxSizerFlags().Expand());
	m_skipping = new FrameSkippingPanel(right);
	m_skipping->AddFrame(_("Frame Skipping"));
	right->GetSizer()->Add(m_skipping, wxSizerFlags().Expand());
	right->GetSizer()->AddSpacer(5);
	wxFlexGridSizer* grid = new wxFlexGridSizer(2);
	// Both columns get the same proportion, so extra width is shared equally between them.
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 1);
	grid->Add(left, wxSizerFlags().Expand());
	grid->Add(right, wxSizerFlags().Expand());
	GetSizer()->Add(grid, wxSizerFlags().Expand());
	// Flags of 0 lack LoadFlag_Nested, so this sets just the two switches. The nested panels need
	// no second load, having filled themselves on construction.
	LoadFromConfig(appSettings(), 0);
}

// Stores the two switches that belong to this panel. The limiter and skipping values are written
// by the StoreToConfig of the nested panels, which is not called from here.
void MtgsOptionsPanel::StoreToConfig()
{
	GsSettings& gs = appSettings().VmOptions.GS;
	gs.SynchronousMTGS = m_check_SynchronousGS->GetValue();
	gs.DisableOutput = m_check_DisableOutput->GetValue();
}

// Loads and enables the two switches whatever the flags, since a preset governs both. The flags
// matter for the nested panels alone.
void MtgsOptionsPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	m_check_SynchronousGS->SetValue(settings.VmOptions.GS.SynchronousMTGS);
	m_check_DisableOutput->SetValue(settings.VmOptions.GS.DisableOutput);
	m_check_SynchronousGS->Enable(!settings.EnablePresets);
	m_check_DisableOutput->Enable(!settings.EnablePresets);
	// With LoadFlag_Nested set, the same settings go down to both children, so that a preset shows
	// its effect across the whole page.
	if (flags & LoadFlag_Nested)
	{
		// The children always get the preview flag here, even if the caller did not pass it. In
		// the limiter this protects unsaved turbo, slow-motion and limiter edits.
		m_skipping->LoadFromConfig(settings, LoadFlag_PresetPreview);
		m_limiter->LoadFromConfig(settings, LoadFlag_PresetPreview);
	}
}

// --------------------------------------------------------------------------------------
//  GsWindowPanel
// --------------------------------------------------------------------------------------

GsWindowPanel::GsWindowPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	// The index of an entry is the number kept in GSWindow.AspectRatio: 0 fit, 1 for 4:3, 2 for
	// 16:9. New entries belong at the end, and the count of 3 passed below must match.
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
	// Width and height share one cell of the two-column grid, so they are wrapped in a horizontal
	// sizer. Added separately they would push the zoom label into the wrong column.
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

// Copies the switches and the aspect ratio, then checks zoom, then the window size. A bad zoom is
// therefore reported before a bad size, and one call reports a single problem.
void GsWindowPanel::StoreToConfig()
{
	AppSettings& conf = appSettings();
	AppSettings::GsWindowSettings& win = conf.GSWindow;
	win.CloseOnEsc = m_check_CloseGS->GetValue();
	win.DefaultToFullscreen = m_check_Fullscreen->GetValue();
	win.AlwaysHideMouse = m_check_HideMouse->GetValue();
	win.DisableResizeBorders = m_check_SizeLock->GetValue();
	// With nothing selected the combo box returns -1, which is stored as 0, "Fit to
	// Window/Screen".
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
	// ToLong succeeds only when the whole text is a number: "640" passes, while "640px" or an
	// empty field is refused. The message names no field, because either of the two may have
	// failed.
	if (!m_text_WindowWidth->GetValue().ToLong(&width) || !m_text_WindowHeight->GetValue().ToLong(&height))
	{
		Exception::CannotApplySettings ex(this);
		ex.SetDiagMessage(L"User submitted non-numeric window size parameters!");
		ex.SetDisplayMessage(_("Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"));
		throw ex;
	}
	win.WindowSize = wxSize(int(width), int(height));
}

// A preset preview touches just the two vsync boxes, the part of this page that presets govern.
// The window settings on screen, including text being typed, are left alone.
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
		// Zoom is shown with two decimals, so raw 10000 appears as "100.00", a form that
		// StoreToConfig parses back.
		m_text_Zoom->ChangeValue(fixedText(win.Zoom));
		m_check_DclickFullscreen->SetValue(win.IsToggleFullscreenOnDoubleClick);
		m_text_WindowWidth->ChangeValue(wxString::Format(L"%d", win.WindowSize.GetWidth()));
		m_text_WindowHeight->ChangeValue(wxString::Format(L"%d", win.WindowSize.GetHeight()));
	}
	// These are loaded in a preview too, so the user sees the preset's vsync choice, greyed out
	// while presets are on.
	m_check_VsyncEnable->SetValue(settings.VmOptions.GS.VsyncEnable);
	m_check_ManagedVsync->SetValue(settings.VmOptions.GS.ManagedVsync);
	m_check_VsyncEnable->Enable(!settings.EnablePresets);
	m_check_ManagedVsync->Enable(!settings.EnablePresets);
}
