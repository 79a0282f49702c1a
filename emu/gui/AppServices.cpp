// The application's run-time services: window openers, CPU providers, the boot command and the
// per-vsync GUI work (frame rate, managed vsync, FMV renderer switch, PAD key events).
#include "gui/AppServices.h"
#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppPluginManager.h"
#include "gui/ConsoleLogger.h"
#include "gui/MsgBoxes.h"

#include "System/CpuProviderPack.h"
#include "System/GsControl.h"
#include "System/HostSetup.h"
#include "System/MachineStatus.h"
#include "System/PluginManager.h"
#include "System/Plugins.h"
#include "System/Base/Config.h"
#include "System/Base/FmvSwitch.h"
#include "System/Base/Host.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include "Utilities/PlatformLayer.h"

#include <wx/textctrl.h>
#include <wx/timer.h>

#include <utility>

uint8_t managedVsyncState = 1;
uint8_t renderSwitchFlag = 0;
void (*mainFrameUpdateCdvdSrcSelection)() = [] {};

uint64_t fpsCounterFrequency = 1000000000ull;
uint64_t (*fpsCounterNow)() = [] { return HostSys::GetTickCount64Ns(); };

namespace
{
uint32_t goodTicks = 0;
uint32_t slowTicks = 0;
}

// --- FpsMeter ------------------------------------------------------------------------------------

void FpsMeter::Reset()
{
	m_fpsqueue_writepos = 0;
	m_initpause = 64;
	const uint64_t now = fpsCounterNow();
	for (uint64_t& stamp : m_fpsqueue)
		stamp = now;
}

void FpsMeter::Tick()
{
	m_FrameCounter++;
	m_fpsqueue_writepos = (m_fpsqueue_writepos + 1) % 64;
	m_fpsqueue[m_fpsqueue_writepos] = fpsCounterNow();
	if (m_initpause > 1)
		m_initpause--;
}

double FpsMeter::GetRate() const
{
	if (m_initpause > 32)
		return 0.0;
	const uint64_t span = m_fpsqueue[m_fpsqueue_writepos] - m_fpsqueue[(m_fpsqueue_writepos + 1) % 64];
	const uint64_t perFrame = span / (64 - m_initpause);
	if (perFrame == 0)
		return 0.0;
	return double(fpsCounterFrequency) / double(perFrame);
}

// --- Windows -------------------------------------------------------------------------------------

void QuarnApp::OpenProgramLog()
{
	if (PostAppMethod(&QuarnApp::OpenProgramLog))
		return;
	if (GetProgramLog())
		return;
	wxWindow* focus = wxWindow::FindFocus();
	ProgramLogFrame* log = ProgramLogHost::OpenProgramLog(GetMainFrame());
	if (log)
		m_id_ProgramLogBox = log->GetId();
	if (focus)
		focus->SetFocus();
}

void QuarnApp::OpenMainFrame()
{
	if (PostAppMethod(&QuarnApp::OpenMainFrame))
		return;
	if (GetMainFrame() || !appCreateMainFrame)
		return;
	wxWindow* frame = appCreateMainFrame(GetAppName());
	if (!frame)
		return;
	m_id_MainFrame = frame->GetId();
	// A log opened before the frame placed it goes to the docked place now.
	const AppSettings::ProgramLogSettings& logSettings = appSettings().ProgramLog;
	if (ProgramLogFrame* log = ProgramLogHost::GetProgramLog(); log && logSettings.AutoDock)
		log->SetSize(wxRect(logSettings.DisplayPosition, logSettings.DisplaySize));
	PostIdleAppMethod(&QuarnApp::OpenProgramLog);
	SetTopWindow(frame);
	SetExitOnFrameDelete(false);
	frame->Show();

	// The toolkit shows top-level windows once the window manager has told their frame sizes, and
	// nothing tells when that happened: the program log, shown first, may reach the screen after
	// the main frame (later still when a message box comes up at once) and cover it. For the first
	// second and a half the main frame with the menus goes back on top of a shown log; a message
	// box of the start-up stays above it, as its dialog. A GS window that came up keeps the focus.
	// A docked log that the window manager placed on its own when it reached the screen goes back
	// against the frame, inside the display.
	wxTimer* stack = new wxTimer(frame);
	frame->Bind(wxEVT_TIMER, [this, frame, stack, ticks = 0, raising = true](wxTimerEvent&) mutable {
		ProgramLogFrame* log = ProgramLogHost::GetProgramLog();
		wxWindow* gs = GetGsFrame();
		raising = raising && !(gs && gs->IsShown());
		if (log && log->IsShown() && frame->IsShown())
		{
			if (raising)
				frame->Raise();
			const wxRect placed = frame->GetRect();
			const wxRect docked = programLogDockRect(placed, log->GetSize());
			if (appSettings().ProgramLog.AutoDock
				&& (!programLogDockSquare(placed).Contains(log->GetPosition()) || log->GetSize() != docked.GetSize()))
				log->SetSize(docked);
		}
		if (++ticks >= 15)
			stack->Stop();
	}, stack->GetId());
	stack->Start(100);
}

void QuarnApp::OpenGsWindow()
{
	if (PostAppMethodAndWait(&QuarnApp::OpenGsWindow))
		return;
	wxWindow* frame = GetGsFrame();
	if (frame)
	{
		// The GS plugin sees a resize.
		const wxSize size = frame->GetSize();
		frame->SetSize(size.x - 1, size.y - 1);
		frame->SetSize(size);
	}
	else
	{
		if (!appCreateGsFrame)
			return;
		frame = appCreateGsFrame(GetMainFrame(), GetAppName());
		if (!frame)
			return;
		m_id_GsFrame = frame->GetId();
		AppSettings::GsWindowSettings& gs = appSettings().GSWindow;
		if (g_runOverrides.GsWindowMode == 0)
			gs.IsFullscreen = gs.DefaultToFullscreen;
		else
			gs.IsFullscreen = g_runOverrides.GsWindowMode == 2;
	}
	sysSetGsWindowHandle(appGsPanelHandle ? appGsPanelHandle(frame) : nullptr);
	if (auto* top = dynamic_cast<wxTopLevelWindow*>(frame))
		top->ShowFullScreen(appSettings().GSWindow.IsFullscreen, wxFULLSCREEN_ALL);
}

// --- CPU providers -------------------------------------------------------------------------------

RecompilerFailures recompilerFailuresOf(const SysCpuProviderPack& pack)
{
	RecompilerFailures failures;
	failures.Ee = pack.GetEeRecFailure();
	failures.Iop = pack.GetIopRecFailure();
	for (int vu = 0; vu < 2; vu++)
	{
		failures.MicroVu[vu] = pack.GetMicroVuFailure(vu);
		failures.MicroVuExists[vu] = pack.IsRecAvailable_MicroVU(vu);
		failures.SuperVu[vu] = pack.GetSuperVuFailure(vu);
		failures.SuperVuExists[vu] = pack.IsRecAvailable_SuperVU(vu);
	}
	return failures;
}

wxString recompilerFailureList(const RecompilerFailures& failures, CpuSettings::RecompilerOptions& rec)
{
	wxString list;
	auto add = [&list](const wchar_t* heading, const Exception::RuntimeError* failure) {
		list += wxString(heading) + L"\n\t" + failure->DisplayText() + L"\n\n";
	};
	if (rec.EnableEE && failures.Ee)
	{
		add(L"* R5900 (EE)", failures.Ee);
		rec.EnableEE = false;
	}
	if (rec.EnableIOP && failures.Iop)
	{
		add(L"* R3000A (IOP)", failures.Iop);
		rec.EnableIOP = false;
	}
	// Each VU as a pair of fields, so one rule serves both.
	struct VuFields
	{
		bool enable;
		bool micro;
	} vus[2] = {{rec.EnableVU0 != 0, rec.UseMicroVU0 != 0}, {rec.EnableVU1 != 0, rec.UseMicroVU1 != 0}};
	static const wchar_t* const microHeadings[2] = {L"* microVU0", L"* microVU1"};
	static const wchar_t* const superHeadings[2] = {L"* SuperVU0", L"* SuperVU1"};
	for (int vu = 0; vu < 2; vu++)
		if (vus[vu].enable && vus[vu].micro && failures.MicroVu[vu])
		{
			add(microHeadings[vu], failures.MicroVu[vu]);
			vus[vu].micro = false;
			vus[vu].enable = failures.SuperVuExists[vu];
		}
	for (int vu = 0; vu < 2; vu++)
		if (vus[vu].enable && !vus[vu].micro && failures.SuperVu[vu])
		{
			add(superHeadings[vu], failures.SuperVu[vu]);
			vus[vu].micro = failures.MicroVuExists[vu];
			vus[vu].enable = vus[vu].micro;
		}
	rec.EnableVU0 = vus[0].enable;
	rec.UseMicroVU0 = vus[0].micro;
	rec.EnableVU1 = vus[1].enable;
	rec.UseMicroVU1 = vus[1].micro;
	return list;
}

namespace
{
// "Quarn Recompiler Error(s)": the failed recompilers in a read-only text box between the warning
// and the note; without the GUI, the same text in the log only.
void showRecompilerErrors(const wxString& failed, bool gui)
{
	const wxString heading = _("Warning: Some of the configured PS2 recompilers failed to initialize and have been disabled:");
	const wxString note = _("Note: Recompilers are not necessary for Quarn to run, however they typically improve emulation speed substantially. You may have to manually re-enable the recompilers listed above, if you resolve the errors.");
	Console.PrintError("%s\n\n%s%s", heading.utf8_str().data(), failed.utf8_str().data(), note.utf8_str().data());
	if (!gui)
		return;
	wxDialogWithHelpers dialog(nullptr, _("Quarn Recompiler Error(s)"));
	dialog.SetMinWidth(600);
	wxSizer& sizer = *dialog.GetSizer();
	sizer.Add(&dialog.Text(heading), wxSizerFlags().Expand().Border(wxALL, 8));
	wxTextCtrl* list = new wxTextCtrl(&dialog, wxID_ANY, failed, wxDefaultPosition, wxSize(-1, 160),
		wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, L"text");
	sizer.Add(list, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 8));
	sizer.Add(&dialog.Text(note), wxSizerFlags().Expand().Border(wxALL, 8));
	showModalWithButtons(dialog, MessageBoxButtons().OK());
}
}

void QuarnApp::CreateCpuProviders()
{
	if (PostAppMethod(&QuarnApp::CreateCpuProviders))
		return;
	static bool sse2Checked = false;
	if (!sse2Checked)
	{
		sse2Checked = true;
		if (!sysHostHasSse2())
		{
			if (m_UseGUI)
			{
				wxDialogWithHelpers dialog(nullptr, _("Quarn - SSE2 Recommended"));
				dialog.GetSizer()->Add(&dialog.Text(_("Warning: Your computer does not support SSE2, which is required by many Quarn recompilers and plugins. Your options will be limited and emulation will be *very* slow.")),
					wxSizerFlags().Expand().Border(wxALL, 8));
				Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().OK(), L"Error.Startup.NoSSE2");
			}
			CpuSettings::RecompilerOptions& rec = appSettings().VmOptions.Cpu.Recompiler;
			rec.EnableEE = rec.EnableVU0 = rec.EnableVU1 = false;
		}
	}
	SysLogHostInfo();
	appApplySettings(nullptr);
	sysReserveVmMemory();
	if (!m_CpuProviders)
	{
		m_CpuProviders.reset(new SysCpuProviderPack);
		const wxString failed =
			recompilerFailureList(recompilerFailuresOf(*m_CpuProviders), appSettings().VmOptions.Cpu.Recompiler);
		if (!failed.empty())
			showRecompilerErrors(failed, m_UseGUI);
	}
	LoadPluginsAsync();
}

// --- Boot ----------------------------------------------------------------------------------------

void QuarnApp::SysExecute()
{
	m_SysExecutor.PostEvent(new SysExecEvent_Execute);
}

void QuarnApp::SysExecute(int32_t cdvdSource, const wxString& elfOverride)
{
	m_SysExecutor.PostEvent(new SysExecEvent_Execute(cdvdSource, elfOverride));
}

void setCurrentDiscImage(const wxString& path)
{
	appSettings().CurrentIso = path;
	mainFrameUpdateCdvdSrcSelection();
}

void toggleGsRenderer()
{
	// The GS library's state is kept across the switch.
	CoreThreadPauseScope paused(new SysExecEvent_SaveSinglePlugin(PluginGS));
	renderSwitchFlag ^= 1;
	sysSetGsForcedSoftware(renderSwitchFlag != 0);
	paused.AllowResume();
}

// --- Per-vsync work ------------------------------------------------------------------------------

void managedVsyncTick(double rate)
{
	if (LimiterMode != 0 || !appSettings().VmOptions.GS.FrameLimitEnable)
	{
		// The state stays 1 although vsync goes off: after turbo a slow period must pass first.
		managedVsyncState = 1;
		goodTicks = slowTicks = 0;
		sysGsSetVsync(0);
		return;
	}
	const bool ntsc = sysGsVideoMode() == 0;
	const bool good = ntsc ? rate >= 59.0 : float(rate) >= 49.2f;
	const uint32_t goodLimit = ntsc ? 12 : 15;
	const uint32_t slowLimit = ntsc ? 4 : 3;
	if (good)
	{
		goodTicks++;
		slowTicks = 0;
		if (goodTicks > goodLimit && managedVsyncState == 0)
		{
			managedVsyncState = 1;
			sysGsSetVsync(1);
		}
	}
	else
	{
		slowTicks++;
		goodTicks = 0;
		if (slowTicks > slowLimit && managedVsyncState == 1)
		{
			managedVsyncState = 0;
			sysGsSetVsync(0);
		}
	}
}

void fmvRendererTick()
{
	if (!g_emuConfig.Gamefixes.FMVinSoftwareHack)
		return;
	if (fmvSwitchPending)
	{
		Console.PrintWarning("FMV on");
		toggleGsRenderer();
		fmvSwitchPending = false;
	}
	// The cycle counter wraps every 2^32 EE cycles (about 14 s): the age is the unsigned difference.
	// The count is the one the core thread published at its last vsync.
	if (fmvSoftwareMode && coreVsyncCycle.load(std::memory_order_acquire) - fmvLastVdecCycle > 60000000u)
	{
		Console.PrintWarning("FMV off");
		toggleGsRenderer();
		fmvSoftwareMode = false;
	}
}

void QuarnApp::VsyncUiTick()
{
	if (PostAppMethod(&QuarnApp::VsyncUiTick))
		return;
	if (!TheCoreThread.IsMachineActive())
		return;
	m_FpsMeter.Tick();
	fmvRendererTick();
	if (g_emuConfig.GS.ManagedVsync && g_emuConfig.GS.VsyncEnable)
		managedVsyncTick(m_FpsMeter.GetRate());
	if (sysGsDrawsIntoWindow() && GetGsFrame())
		sysPadUpdate(0);
	if (!PluginEntryPointSlots::PADkeyEvent)
		return;
	// A PAD library that keeps reporting events is cut off: at most a frame's worth per tick.
	for (int i = 0; i < 256; i++)
	{
		PluginKeyEvent* ev = PluginEntryPointSlots::PADkeyEvent();
		if (!ev || ev->key == 0)
			break;
		PluginKeyEvent copy = *ev;
		ThePluginManager.KeyEvent(copy);
		DispatchPadKey(int32_t(copy.key), int32_t(copy.evt));
	}
}

namespace
{
static_assert(WXK_F24 - WXK_F1 == 23 && WXK_NUMPAD9 - WXK_NUMPAD0 == 9, "contiguous key code ranges");

// Windows virtual-key codes and their toolkit codes, outside the letter, digit, numeric-pad and
// function-key ranges; the punctuation keys are those of the US layout.
const std::pair<int32_t, int32_t> virtualKeyCodes[] = {
	{0x01, WXK_LBUTTON}, {0x02, WXK_RBUTTON}, {0x03, WXK_CANCEL}, {0x04, WXK_MBUTTON},
	{0x08, WXK_BACK}, {0x09, WXK_TAB}, {0x0C, WXK_CLEAR}, {0x0D, WXK_RETURN},
	{0x10, WXK_SHIFT}, {0x11, WXK_CONTROL}, {0x12, WXK_ALT}, {0x13, WXK_PAUSE}, {0x14, WXK_CAPITAL},
	{0x1B, WXK_ESCAPE}, {0x20, WXK_SPACE}, {0x21, WXK_PAGEUP}, {0x22, WXK_PAGEDOWN}, {0x23, WXK_END},
	{0x24, WXK_HOME}, {0x25, WXK_LEFT}, {0x26, WXK_UP}, {0x27, WXK_RIGHT}, {0x28, WXK_DOWN},
	{0x29, WXK_SELECT}, {0x2A, WXK_PRINT}, {0x2B, WXK_EXECUTE}, {0x2C, WXK_SNAPSHOT},
	{0x2D, WXK_INSERT}, {0x2E, WXK_DELETE}, {0x2F, WXK_HELP},
	{0x5B, WXK_WINDOWS_LEFT}, {0x5C, WXK_WINDOWS_RIGHT}, {0x5D, WXK_WINDOWS_MENU},
	{0x6A, WXK_NUMPAD_MULTIPLY}, {0x6B, WXK_NUMPAD_ADD}, {0x6C, WXK_NUMPAD_SEPARATOR},
	{0x6D, WXK_NUMPAD_SUBTRACT}, {0x6E, WXK_NUMPAD_DECIMAL}, {0x6F, WXK_NUMPAD_DIVIDE},
	{0x90, WXK_NUMLOCK}, {0x91, WXK_SCROLL},
	{0xBA, ';'}, {0xBB, '='}, {0xBC, ','}, {0xBD, '-'}, {0xBE, '.'}, {0xBF, '/'}, {0xC0, '`'},
	{0xDB, '['}, {0xDC, '\\'}, {0xDD, ']'}, {0xDE, '\''},
};
}

int32_t padKeyToWxKeyCode(int32_t vk)
{
	if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
		return vk;
	if (vk >= 0x60 && vk <= 0x69)
		return WXK_NUMPAD0 + (vk - 0x60);
	if (vk >= 0x70 && vk <= 0x87)
		return WXK_F1 + (vk - 0x70);
	for (const auto& entry : virtualKeyCodes)
		if (entry.first == vk)
			return entry.second;
	return vk;
}

void QuarnApp::DispatchPadKey(int32_t key, int32_t kind)
{
	m_kevt.SetEventType(kind == 1 ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
	const int code = padKeyToWxKeyCode(key);
	switch (code)
	{
		case WXK_SHIFT: m_kevt.m_shiftDown = kind == 1; return;
		case WXK_ALT:
		case WXK_MENU: m_kevt.m_altDown = kind == 1; return;
		case WXK_CONTROL: m_kevt.m_controlDown = kind == 1; return;
		default: break;
	}
	m_kevt.m_keyCode = code;
	if (kind != 1)
		return;
	if (wxWindow* gs = GetGsFrame())
	{
		if (appGsPanelDirectKey)
		{
			uint32_t full = uint32_t(code) & 0xFFFF;
			full |= (m_kevt.m_controlDown ? 2u : 0u) << 16 | (m_kevt.m_altDown ? 4u : 0u) << 16
				| (m_kevt.m_shiftDown ? 8u : 0u) << 16;
			appGsPanelDirectKey(gs, full);
		}
		return;
	}
	m_kevt.SetId(8030);
	ProcessEvent(m_kevt);
}

void QuarnApp::OnGlobalKeyDown(wxKeyEvent& evt)
{
	uint32_t code = uint32_t(evt.GetKeyCode()) & 0xFFFF;
	code |= (evt.ControlDown() ? 2u : 0u) << 16 | (evt.AltDown() ? 4u : 0u) << 16 | (evt.ShiftDown() ? 8u : 0u) << 16;
	if (host().RunGlobalAccelerator(code))
		return;
	evt.Skip();
}
