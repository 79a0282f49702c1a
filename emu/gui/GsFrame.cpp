// The GS output window.
#include "gui/GsFrame.h"
#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppServices.h"
#include "gui/SettingsDialogs.h"

#include "System/PluginManager.h"
#include "System/Plugins.h"
#include "System/StateArchive.h"
#include "System/MachineStatus.h"

#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/time.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace
{
// Builds the window that shows the emulated picture and keeps it in step with the settings and the
// running machine. Other units reach it through three function pointers that pass the frame as a
// plain wxWindow and cast it back on use. The frame keeps the window ids of its panel and label
// and looks them up when needed, so a panel that has gone reads as null instead of a stale
// pointer. Resizes, settings changes and Show lead to DoResize, which takes its numbers from
// gsPanelPlacement. Keys go from the panel through its accelerator dictionary to a global command.
const int hideMouseMs = 1750;
const int titleMs = 333;
const int statusMs = 4000;

GsFrame* findGsFrame(wxWindow* window)
{
	return dynamic_cast<GsFrame*>(window);
}

wxWindow* createGsFrame(wxWindow* parent, const wxString& title)
{
	return new GsFrame(parent, title);
}

// Null when the window is no GsFrame or has no panel, and also when GetNativeHandle finds no X11
// window.
void* gsPanelHandle(wxWindow* frame)
{
	GsFrame* gs = findGsFrame(frame);
	GsPanel* panel = gs ? gs->GetViewport() : nullptr;
	return panel ? panel->GetNativeHandle() : nullptr;
}

void gsPanelDirectKey(wxWindow* frame, uint32_t code)
{
	GsFrame* gs = findGsFrame(frame);
	if (GsPanel* panel = gs ? gs->GetViewport() : nullptr)
		panel->DirectKeyCommand(KeyAcceleratorCode::FromRaw(code));
}

const wchar_t* limiterText()
{
	// With the limiter switched off LimiterMode has no say: the title reads "None" even if turbo
	// is selected.
	if (!appSettings().VmOptions.GS.FrameLimitEnable)
		return L"None";
	switch (LimiterMode)
	{
		case 0: return L"Normal";
		case 1: return L"Turbo";
		case 2: return L"Slomo";
		default: return L"None";
	}
}

bool outputDisabled()
{
	return appSettings().VmOptions.GS.DisableOutput;
}

// A hidden panel cannot take the focus, and asking again for a focus the panel has raises the
// window once more: either would bounce activation and focus between frame and panel for ever.
void focusPanel(GsPanel* panel)
{
	if (panel && panel->IsShown() && wxWindow::FindFocus() != panel)
		panel->SetFocus();
}
}

// The GS window's unit installs its openers.
wxWindow* (*appCreateGsFrame)(wxWindow* parent, const wxString& title) = createGsFrame;
void* (*appGsPanelHandle)(wxWindow* gsFrame) = gsPanelHandle;
void (*appGsPanelDirectKey)(wxWindow* gsFrame, uint32_t code) = gsPanelDirectKey;

bool gsPanelPlacement(int w, int h, int aspectRatio, int zoom, int stretchY, int offsetX, int offsetY, GsPanelPlacement& out)
{
	// h divides in the next line and the quotient divides again for r, so neither side may be
	// zero. The output is left untouched in that case.
	if (w == 0 || h == 0)
		return false;
	const double client = double(w) / double(h);
	// Any other aspect setting keeps the client area's own ratio, which makes r equal 1 and skips
	// both corrections below.
	double target = client;
	if (aspectRatio == AspectRatio_4_3)
		target = 4.0 / 3.0;
	else if (aspectRatio == AspectRatio_16_9)
		target = 16.0 / 9.0;
	// Below 1 the client area is too wide and the width shrinks; above 1 it is too tall and the
	// height shrinks. 1600x900 at 4:3 gives r = 0.75 and a 1200x900 panel; 800x600 at 16:9 gives r
	// = 1.33 and 800x450.
	const double r = target / client;

	int pw = w, ph = h;
	if (r < 1)
		pw = int(float(w) * float(r) + 0.5f);
	else if (r > 1)
		ph = int(float(h) / float(r) + 0.5f);

	// Automatic zoom fills the client area without black bars and crops the excess.
	float z = float(zoom) / 100.0f / 100.0f;
	// For 1600x900 at 4:3, r = 0.75 gives z = 1.33: the 1200x900 panel grows to 1600x1200 at
	// normal stretch. cy is then -150, so equal strips are cut off at the top and bottom.
	if (z == 0)
		z = float(std::max(r, 1.0 / r));
	const int nw = int(float(pw) * z);
	const int nh = int(float(ph) * z * float(stretchY) / 100.0f / 100.0f);

	// Centred, then moved by the offsets in hundredths of a percent of the smaller side.
	const int cx = (w - nw) / 2, cy = (h - nh) / 2;
	// A 1200x900 panel has a unit of 9 pixels, one percent of its height. An offsetX of 500 (5 %)
	// moves it right by 9 * 500 / 100 = 45 pixels.
	const float unit = float(std::min(nw, nh)) * 0.01f;
	out.x = int(float(cx) + unit * float(offsetX) / 100.0f);
	out.y = int(float(cy) + unit * float(offsetY) / 100.0f);
	out.width = nw;
	out.height = nh;
	return true;
}

// --- GsPanel ---------------------------------------------------------------------------------------

GsPanel::GsPanel(wxWindow* parent) : m_HideMouseTimer(this)
{
	if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, L"panel"))
		throw Exception::RuntimeError().SetDiagMessage(L"GSPanel constructor explode!!");
	SetName(L"GSPanel");
	// The GS plugin draws here; the toolkit paints nothing over it.
	SetBackgroundStyle(wxBG_STYLE_PAINT);
	SetBackgroundColour(*wxBLACK);
	InitDefaultAccelerators();
	// DoShowMouse returns at once under this setting, so the pointer has to be hidden here and in
	// OnFocus.
	if (appSettings().GSWindow.AlwaysHideMouse)
	{
		SetCursor(wxCursor(wxCURSOR_BLANK));
		m_CursorShown = false;
	}
	// A paint handler must create a wxPaintDC even when it draws nothing, since that marks the
	// damaged region as repainted.
	Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
	Bind(wxEVT_CLOSE_WINDOW, &GsPanel::OnCloseWindow, this);
	Bind(wxEVT_SIZE, &GsPanel::OnResize, this);
	Bind(wxEVT_KEY_DOWN, &GsPanel::OnKeyDown, this);
	Bind(wxEVT_SET_FOCUS, &GsPanel::OnFocus, this);
	Bind(wxEVT_KILL_FOCUS, &GsPanel::OnFocusLost, this);
	Bind(wxEVT_TIMER, &GsPanel::OnHideMouseTimeout, this, m_HideMouseTimer.GetId());
	// These events only wake the pointer. The left double click is bound separately because it can
	// toggle full screen.
	for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DCLICK,
	         wxEVT_MIDDLE_DCLICK, wxEVT_MOTION, wxEVT_MOUSEWHEEL})
		Bind(type, &GsPanel::OnMouseEvent, this);
	Bind(wxEVT_LEFT_DCLICK, &GsPanel::OnLeftDclick, this);
}

GsPanel::~GsPanel() = default;

void* GsPanel::GetNativeHandle() const
{
	// The toolkit's own symbols, found in the process: no GTK headers needed.
	using XidFn = unsigned long (*)(GdkWindow*);
	using RealizeFn = void (*)(void*);
	// Both look-ups run once, on the first call. Without the first symbol the method returns null;
	// without the second it can only report a window that is already realised.
	static const XidFn xidOf = reinterpret_cast<XidFn>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
	static const RealizeFn realize = reinterpret_cast<RealizeFn>(dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
	// The GS plugin may ask before the frame is first shown: the window then exists from here on.
	if (!GTKGetDrawingWindow() && realize && GetHandle())
		realize(GetHandle());
	GdkWindow* window = GTKGetDrawingWindow();
	if (!window || !xidOf)
		return nullptr;
	return reinterpret_cast<void*>(uintptr_t(xidOf(window)));
}

void GsPanel::InitDefaultAccelerators()
{
	// The dictionary is created on the first call only, so calling this again maps the defaults
	// into the existing one.
	if (!m_Accels)
		m_Accels = std::make_unique<AcceleratorDictionary>();
	AcceleratorDictionary& a = *m_Accels;
	a.MapStateAndLimiterKeys(true);
	a.Map(KeyAcceleratorCode(WXK_TAB), "Framelimiter_TurboToggle");
	a.Map(KeyAcceleratorCode(WXK_TAB).Shift(), "Framelimiter_SlomoToggle");
	a.Map(KeyAcceleratorCode(WXK_F6), "GSwindow_CycleAspectRatio");
	a.Map(KeyAcceleratorCode(WXK_NUMPAD_ADD).Cmd(), "GSwindow_ZoomIn");
	a.Map(KeyAcceleratorCode(WXK_NUMPAD_SUBTRACT).Cmd(), "GSwindow_ZoomOut");
	a.Map(KeyAcceleratorCode(WXK_NUMPAD_MULTIPLY).Cmd(), "GSwindow_ZoomToggle");
	a.Map(KeyAcceleratorCode(WXK_NUMPAD_ADD).Cmd().Alt(), "GSwindow_ZoomInY");
	a.Map(KeyAcceleratorCode(WXK_NUMPAD_SUBTRACT).Cmd().Alt(), "GSwindow_ZoomOutY");
	a.Map(KeyAcceleratorCode(WXK_NUMPAD_MULTIPLY).Cmd().Alt(), "GSwindow_ZoomResetY");
	a.Map(KeyAcceleratorCode(WXK_UP).Cmd().Alt(), "GSwindow_OffsetYminus");
	a.Map(KeyAcceleratorCode(WXK_DOWN).Cmd().Alt(), "GSwindow_OffsetYplus");
	a.Map(KeyAcceleratorCode(WXK_LEFT).Cmd().Alt(), "GSwindow_OffsetXminus");
	a.Map(KeyAcceleratorCode(WXK_RIGHT).Cmd().Alt(), "GSwindow_OffsetXplus");
	a.Map(KeyAcceleratorCode(WXK_NUMPAD_DIVIDE).Cmd().Alt(), "GSwindow_OffsetReset");
	a.Map(KeyAcceleratorCode(WXK_ESCAPE), "Sys_Suspend");
	// Modifiers are part of an accelerator, so F8 needs one entry for each combination that should
	// take a snapshot.
	a.Map(KeyAcceleratorCode(WXK_F8), "Sys_TakeSnapshot");
	a.Map(KeyAcceleratorCode(WXK_F8).Shift(), "Sys_TakeSnapshot");
	a.Map(KeyAcceleratorCode(WXK_F8).Shift().Cmd(), "Sys_TakeSnapshot");
	a.Map(KeyAcceleratorCode(WXK_F9), "Sys_RenderswitchToggle");
	a.Map(KeyAcceleratorCode(WXK_F10), "Sys_LoggingToggle");
	a.Map(KeyAcceleratorCode(WXK_F11), "Sys_FreezeGS");
	a.Map(KeyAcceleratorCode(WXK_F12), "Sys_RecordingToggle");
	a.Map(KeyAcceleratorCode(WXK_RETURN).Alt(), "FullscreenToggle");
}

void GsPanel::DoResize()
{
	wxWindow* parent = GetParent();
	if (!parent)
		return;
	// Measured on the parent, because the panel itself can be larger than the visible area once it
	// is zoomed.
	const wxSize client = parent->GetClientSize();
	const AppSettings::GsWindowSettings& gs = appSettings().GSWindow;
	GsPanelPlacement place;
	if (!gsPanelPlacement(client.x, client.y, gs.AspectRatio, gs.Zoom.Value, gs.StretchY.Value, gs.OffsetX.Value,
		    gs.OffsetY.Value, place))
		return;
	SetSize(place.x, place.y, place.width, place.height);
}

void GsPanel::DoShowMouse()
{
	if (appSettings().GSWindow.AlwaysHideMouse)
		return;
	if (!m_CursorShown)
	{
		SetCursor(wxCursor(wxCURSOR_DEFAULT));
		m_CursorShown = true;
	}
	// Starting a running timer restarts it, so the 1750 ms count from the latest call and steady
	// mouse movement keeps the pointer visible.
	m_HideMouseTimer.StartOnce(hideMouseMs);
}

void GsPanel::DirectKeyCommand(const KeyAcceleratorCode& code)
{
	const GlobalCommandDescriptor* cmd = m_Accels ? m_Accels->Find(code) : nullptr;
	if (!cmd)
		return;
	cmd->Invoke();
	// The command has run by now, so the settings applied include its changes. A pending apply
	// makes a second one here needless.
	if (cmd->AlsoApplyToGui && !coreSettingsApplyPending)
		appApplySettings();
}

void GsPanel::AppStatusEvent_OnSettingsApplied()
{
	if (IsBeingDeleted())
		return;
	DoResize();
	DoShowMouse();
	// GsFrame::ApplySettings shows the label by the same setting with the opposite sense, so the
	// panel and the notice take turns.
	Show(!outputDisabled());
}

void GsPanel::OnCloseWindow(wxCloseEvent& evt)
{
	appCoreThread().Suspend();
	evt.Skip();
}

void GsPanel::OnResize(wxSizeEvent& evt)
{
	evt.Skip();
}

// The event is not skipped on either path, so the toolkit makes no character event from the key.
void GsPanel::OnKeyDown(wxKeyEvent& evt)
{
	// A bound PAD plugin takes the keyboard itself while the machine runs and reports keys back
	// through QuarnApp::DispatchPadKey.
	if (!PluginEntryPointSlots::PADopen || !appCoreThread().IsOpen())
		DirectKeyCommand(KeyAcceleratorCode(evt));
}

void GsPanel::OnFocus(wxFocusEvent& evt)
{
	evt.Skip();
	m_HasFocus = true;
	// The setting may have been switched on after the constructor ran, so the pointer is hidden
	// again here.
	if (appSettings().GSWindow.AlwaysHideMouse)
	{
		SetCursor(wxCursor(wxCURSOR_BLANK));
		m_CursorShown = false;
	}
	else
		DoShowMouse();
}

void GsPanel::OnFocusLost(wxFocusEvent& evt)
{
	evt.Skip();
	m_HasFocus = false;
	// Brings the pointer back on leaving. The timer started by this call then finds m_HasFocus
	// false and leaves the pointer visible.
	DoShowMouse();
}

void GsPanel::OnHideMouseTimeout(wxTimerEvent&)
{
	// The timer fires once per start. If a condition fails here the pointer stays until
	// DoShowMouse starts the timer again, for example on the next mouse movement.
	if (IsBeingDeleted() || !m_HasFocus || appCoreThread().GetExecMode() != VmThreadBase::ExecOpened)
		return;
	SetCursor(wxCursor(wxCURSOR_BLANK));
	m_CursorShown = false;
}

void GsPanel::OnMouseEvent(wxMouseEvent& evt)
{
	evt.Skip();
	DoShowMouse();
}

void GsPanel::OnLeftDclick(wxMouseEvent&)
{
	if (!appSettings().GSWindow.IsToggleFullscreenOnDoubleClick)
		return;
	// The double click runs whatever command Alt+Enter is mapped to, so remapping that key changes
	// the double click as well.
	if (const GlobalCommandDescriptor* cmd = m_Accels->Find(KeyAcceleratorCode(WXK_RETURN).Alt()))
		cmd->Invoke();
}

// --- GsFrame ---------------------------------------------------------------------------------------

GsFrame::GsFrame(wxWindow* parent, const wxString& title)
	: wxFrame(parent, wxID_ANY, title, appSettings().GSWindow.WindowPos, wxDefaultSize, wxDEFAULT_FRAME_STYLE, L"frame")
	, m_timer_UpdateTitle(this)
{
	SetBackgroundColour(*wxBLACK);

	wxStaticText* label = new wxStaticText(this, wxID_ANY, _("GS Output is Disabled!"), wxDefaultPosition,
		wxDefaultSize, 0, L"staticText");
	label->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
	label->SetForegroundColour(*wxWHITE);
	// Has to be stored before ApplySettings, which finds the label through this id.
	m_id_OutputDisabled = label->GetId();

	// Runs before the handlers are bound, so the size it sets does not come back through OnResize.
	// The frame is not shown yet either, so the hiding step inside is not taken.
	ApplySettings();

	GsPanel* panel = new GsPanel(this);
	panel->Show(!outputDisabled());
	m_id_gspanel = panel->GetId();

	Bind(wxEVT_CLOSE_WINDOW, &GsFrame::OnCloseWindow, this);
	Bind(wxEVT_MOVE, &GsFrame::OnMove, this);
	Bind(wxEVT_SIZE, &GsFrame::OnResize, this);
	Bind(wxEVT_ACTIVATE, &GsFrame::OnActivate, this);
	Bind(wxEVT_TIMER, &GsFrame::OnUpdateTitle, this, m_timer_UpdateTitle.GetId());
}

GsFrame::~GsFrame() = default;

GsPanel* GsFrame::GetViewport() const
{
	return m_id_gspanel == wxID_NONE ? nullptr : dynamic_cast<GsPanel*>(FindWindowById(m_id_gspanel, this));
}

wxStaticText* GsFrame::GetDisabledLabel() const
{
	return dynamic_cast<wxStaticText*>(FindWindowById(m_id_OutputDisabled, this));
}

void GsFrame::ApplySettings()
{
	const AppSettings::GsWindowSettings& gs = appSettings().GSWindow;
	long style = wxDEFAULT_FRAME_STYLE;
	if (gs.DisableResizeBorders)
		style &= ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX);
	SetWindowStyle(style);
	// A full-screen or maximized frame keeps its size; the stored one describes the normal window
	// only.
	if (!IsFullScreen() && !IsMaximized())
		SetClientSize(gs.WindowSize);
	Refresh();
	// With this option the window is visible only while the machine uses it, so applying settings
	// with the GS plugin closed hides it.
	if (gs.CloseOnEsc && IsShown() && !ThePluginManager.IsOpen(PluginGS))
		Hide();
	if (wxStaticText* label = GetDisabledLabel())
		label->Show(outputDisabled());
}

void GsFrame::AppStatusEvent_OnSettingsApplied()
{
	if (IsBeingDeleted())
		return;
	ApplySettings();
}

bool GsFrame::Show(bool show)
{
	if (show)
	{
		GsPanel* panel = GetViewport();
		// The panel can be destroyed apart from the frame. A new one is made then, and its id
		// replaces the old one so that GetViewport finds it.
		if (!panel || panel->IsBeingDeleted())
		{
			panel = new GsPanel(this);
			m_id_gspanel = panel->GetId();
		}
		// Shown before focusPanel is called, because that refuses a hidden panel.
		panel->Show(!outputDisabled());
		panel->DoResize();
		focusPanel(panel);
		if (wxStaticText* label = GetDisabledLabel())
			label->Show(outputDisabled());
		if (!m_timer_UpdateTitle.IsRunning())
			m_timer_UpdateTitle.Start(titleMs);
	}
	else
		m_timer_UpdateTitle.Stop();
	// Hide() also arrives here, as Show(false), so hiding the frame by either call stops the title
	// timer.
	return wxFrame::Show(show);
}

bool GsFrame::ShowFullScreen(bool show, long style)
{
	AppSettings::GsWindowSettings& gs = appSettings().GSWindow;
	// Saving is requested only on a real change, so repeating the current state costs no write.
	if (show != gs.IsFullscreen)
	{
		gs.IsFullscreen = show;
		if (QuarnApp* app = appGetApp())
			app->PostIdleSaveSettings();
	}
	if (!IsShown())
		Show();
	// Every decoration is hidden whatever the caller asked for.
	(void)style;
	return wxFrame::ShowFullScreen(show, wxFULLSCREEN_ALL);
}

void GsFrame::SetFocus()
{
	wxFrame::SetFocus();
	focusPanel(GetViewport());
}

void GsFrame::CentreLabel()
{
	if (wxStaticText* label = GetDisabledLabel())
		label->CentreOnParent();
}

void GsFrame::OnResize(wxSizeEvent& evt)
{
	// Only the normal state of a visible window is remembered; a full-screen or maximized size
	// would otherwise replace the size to return to.
	if (!IsFullScreen() && !IsMaximized() && IsShown())
		appSettings().GSWindow.WindowSize = GetClientSize();
	CentreLabel();
	if (GsPanel* panel = GetViewport())
	{
		panel->DoResize();
		focusPanel(panel);
	}
	evt.Skip();
}

void GsFrame::OnMove(wxMoveEvent& evt)
{
	evt.Skip();
	AppSettings::GsWindowSettings& gs = appSettings().GSWindow;
	// The maximized state is recorded on each move, but the position only from a normal, visible
	// window, as in OnResize.
	gs.IsMaximized = IsMaximized();
	if (!IsMaximized() && !IsFullScreen() && !IsIconized() && IsShown())
		gs.WindowPos = GetPosition();
}

void GsFrame::OnActivate(wxActivateEvent& evt)
{
	evt.Skip();
	if (evt.GetActive())
		focusPanel(GetViewport());
}

void GsFrame::OnCloseWindow(wxCloseEvent&)
{
	if (QuarnApp* app = appGetApp())
		app->OnGsFrameClosed(GetId());
	// The close event is not skipped and the frame only hides, so it can be shown again.
	// CorePlugins_OnShutdown is where it is destroyed.
	Hide();
}

void GsFrame::CoreThread_OnResumed()
{
	// Needed for a frame that is already visible; for a hidden one, Show finds the timer running
	// and leaves it alone.
	m_timer_UpdateTitle.Start(titleMs);
	if (!IsShown())
		Show();
}

void GsFrame::CoreThread_OnSuspended()
{
	if (appSettings().GSWindow.CloseOnEsc)
		Hide();
}

void GsFrame::CorePlugins_OnShutdown()
{
	// Destroy on a top-level window defers the deletion to idle time, so events may still arrive
	// in between.
	Destroy();
}

wxString GsFrame::BuildTitle()
{
	QuarnApp* app = appGetApp();
	const double fps = app ? app->GetFpsMeter().GetRate() : 0.0;

	// The plugin's text is taken within its 128 bytes whether or not it ends them with a NUL.
	char gsDest[128] = {};
	if (PluginEntryPointSlots::GSgetTitleInfo2)
		PluginEntryPointSlots::GSgetTitleInfo2(gsDest, sizeof(gsDest));
	else
		std::strcpy(gsDest, "GS");
	const wxString gsText = wxString::FromUTF8(gsDest, strnlen(gsDest, sizeof(gsDest)));

	// The meter is updated once per title, before its percentages are read below.
	m_CpuUsage.UpdateStats();
	const CpuSettings::RecompilerOptions& rec = appSettings().VmOptions.Cpu.Recompiler;
	wxString cpu;
	if (rec.UseMicroVU1 && appSettings().VmOptions.Speedhacks.vuThread)
		cpu = wxString::Format(L" | EE: %3d%% | GS: %3d%% | VU: %3d%% | UI: %3d%%", m_CpuUsage.GetEEcorePct(),
			m_CpuUsage.GetGsPct(), m_CpuUsage.GetVUPct(), m_CpuUsage.GetGuiPct());
	else
		cpu = wxString::Format(L" | EE: %3d%% | GS: %3d%% | UI: %3d%%", m_CpuUsage.GetEEcorePct(), m_CpuUsage.GetGsPct(),
			m_CpuUsage.GetGuiPct());

	// Bit 0 selects the scan mode and bit 1 the frame or field word: 3 reads "Interlaced (frame)",
	// 1 "Interlaced (field)" and 2 "Progressive (frame)".
	const uint64_t smode2 = sysGsSmode2();
	// m_statusUntil starts at 0, so no status shows before the first ShowStatus call.
	const wxString status = wxGetLocalTimeMillis() < m_statusUntil ? m_status + L" | " : wxString();
	return status + wxString::Format(L"%s | %s (%s) | Limiter: %s | fps: %6.02f%s | State %d", gsText,
		(smode2 & 1) ? L"Interlaced" : L"Progressive", (smode2 & 2) ? L"frame" : L"field", limiterText(), fps, cpu,
		States_GetCurrentSlot());
}

void GsFrame::ShowStatus(const wxString& text)
{
	m_status = text;
	m_statusUntil = wxGetLocalTimeMillis() + statusMs;
	// Set at once instead of on the next timer tick. The text goes with the first title built
	// after the 4000 ms, so it stays if no timer is running.
	SetTitle(BuildTitle());
}

void GsFrame::OnUpdateTitle(wxTimerEvent&)
{
	SetTitle(BuildTitle());
}
