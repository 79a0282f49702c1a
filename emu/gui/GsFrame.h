// The GS output window: GsFrame, a black top-level frame, and GsPanel, the child window whose
// native handle (on GTK the X11 window id) the GS plugin draws into. The frame keeps the panel at
// the configured aspect ratio, zoom, vertical stretch and offset, shows a live title (GS text,
// scan mode, limiter, frame rate, CPU load, savestate slot) and remembers its placement; the panel
// turns keys into the keyboard commands and hides the mouse pointer after a pause. GUI thread only.
#pragma once

#include "gui/AppEventListeners.h"
#include "gui/CpuUsage.h"
#include "gui/GlobalCommands.h"

#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <memory>

class wxStaticText;

// Where the panel goes inside a client area of the frame.
struct GsPanelPlacement
{
	int x, y, width, height;
};
// The panel's place for the client size and the "GSWindow" values (all but the aspect ratio in
// hundredths: zoom 10000 is 100 %, 0 automatic); false for an empty client area.
bool gsPanelPlacement(int clientWidth, int clientHeight, int aspectRatio, int zoom, int stretchY, int offsetX,
	int offsetY, GsPanelPlacement& out);

class GsPanel : public wxWindow, public AppStatusListener
{
public:
	explicit GsPanel(wxWindow* parent);
	~GsPanel() override;

	void DoResize();
	void DoShowMouse();
	void DirectKeyCommand(const KeyAcceleratorCode& code);
	void InitDefaultAccelerators();
	const AcceleratorDictionary& GetAccelerators() const { return *m_Accels; }
	bool IsCursorShown() const { return m_CursorShown; }
	// The X11 window id the GS plugin draws into (the window is realised first when needed).
	void* GetNativeHandle() const;

protected:
	void AppStatusEvent_OnSettingsApplied() override;

	void OnCloseWindow(wxCloseEvent& evt);
	void OnResize(wxSizeEvent& evt);
	void OnKeyDown(wxKeyEvent& evt);
	void OnFocus(wxFocusEvent& evt);
	void OnFocusLost(wxFocusEvent& evt);
	void OnHideMouseTimeout(wxTimerEvent& evt);
	void OnMouseEvent(wxMouseEvent& evt);
	void OnLeftDclick(wxMouseEvent& evt);

	std::unique_ptr<AcceleratorDictionary> m_Accels;
	wxTimer m_HideMouseTimer;
	bool m_CursorShown = true;
	bool m_HasFocus = false;
};

class GsFrame : public wxFrame, public AppStatusListener, public CoreThreadStatusListener, public PluginEventListener
{
public:
	GsFrame(wxWindow* parent, const wxString& title);
	~GsFrame() override;

	bool Show(bool show = true) override;
	bool ShowFullScreen(bool show, long style = wxFULLSCREEN_ALL) override;
	void SetFocus() override;
	GsPanel* GetViewport() const;
	wxStaticText* GetDisabledLabel() const;
	void ApplySettings();
	// The title as the timer sets it.
	wxString BuildTitle();
	bool IsTitleTimerRunning() const { return m_timer_UpdateTitle.IsRunning(); }
	// A short result (a savestate saved or loaded) that leads the title for a few seconds.
	void ShowStatus(const wxString& text);

protected:
	void AppStatusEvent_OnSettingsApplied() override;
	void CoreThread_OnResumed() override;
	void CoreThread_OnSuspended() override;
	void CorePlugins_OnShutdown() override;

	void OnCloseWindow(wxCloseEvent& evt);
	void OnMove(wxMoveEvent& evt);
	void OnResize(wxSizeEvent& evt);
	void OnActivate(wxActivateEvent& evt);
	void OnUpdateTitle(wxTimerEvent& evt);
	void CentreLabel();

	wxTimer m_timer_UpdateTitle;
	CpuUsageMeter m_CpuUsage;
	wxWindowID m_id_gspanel = wxID_NONE;
	wxWindowID m_id_OutputDisabled = wxID_NONE;
	wxString m_status;
	wxLongLong m_statusUntil = 0;
};
