// The application object: start-up (command line, settings, executor, program log, CPU
// providers, main frame, optional boot), the guarded dispatch of every GUI event, the listener
// lists and window bookkeeping, and the exit that waits for savestate saves still being written.
#pragma once

#include "gui/AppEventListeners.h"
#include "gui/wxAppWithHelpers.h"

#include "System/Executor.h"

#include <wx/apptrait.h>
#include <wx/cmdline.h>
#include <wx/stdpaths.h>

#include <atomic>
#include <cstdint>
#include <memory>

class ProgramLogFrame;
struct AppResources;
class RecentIsoMenu;
class wxBitmap;
class wxIconBundle;
class wxImageList;
class wxMenu;
class SysCpuProviderPack;
class QuarnApp;

// The frame-rate meter: 64 counter stamps in a ring.
class FpsMeter
{
public:
	FpsMeter() { Reset(); }
	void Reset();
	void Tick();
	double GetRate() const;

private:
	uint64_t m_fpsqueue[64];
	int32_t m_fpsqueue_writepos;
	uint32_t m_initpause;
	uint32_t m_FrameCounter = 0;
};

// The counter frequency FpsMeter divides by (read once at start-up).
extern uint64_t fpsCounterFrequency;
// The counter FpsMeter reads (tests replace it).
extern uint64_t (*fpsCounterNow)();

struct LaunchOptions
{
	bool ForceWizard = false;
	bool ForceConsole = false;
	bool PortableMode = false;
	bool NoFastBoot = false;
	wxString IsoFile;
	wxString ElfFile;
	int32_t SysAutoRun = CdvdSetting_NoDisc;  // boot source
	bool SysAutoRunElf = false;
	bool AutoBoot = false;
};

// Runs a QuarnApp method on the GUI thread.
class QuarnAppMethodEvent : public qnActionEvent
{
public:
	using FnPtr = void (QuarnApp::*)();
	explicit QuarnAppMethodEvent(FnPtr method = nullptr, SynchronousActionState* sync = nullptr)
		: qnActionEvent(sync), m_Method(method)
	{
	}
	wxEvent* Clone() const override { return new QuarnAppMethodEvent(*this); }

protected:
	void InvokeEvent() override;

	FnPtr m_Method;

	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(QuarnAppMethodEvent);
};

// The application's executor queue: its idle hook refreshes the core status on the GUI.
class AppExecutorQueue : public qnEvtQueue
{
protected:
	void Idle() override;
};

class QuarnAppTraits : public wxGUIAppTraits
{
public:
	wxMessageOutput* CreateMessageOutput() override;
	wxStandardPaths& GetStandardPaths() override;
};

class QuarnApp : public wxAppWithHelpers
{
public:
	QuarnApp();
	~QuarnApp() override;

	// --- Toolkit operations ---
	// Without a display the toolkit cannot start: the usage and usage errors then still reach
	// the terminal with their exit status.
	bool Initialize(int& argc, wxChar** argv) override;
	bool OnInit() override;
	int OnExit() override;
	void CleanUp() override;
	void OnInitCmdLine(wxCmdLineParser& parser) override;
	// The options, parameter and logo of the command line.
	static void DescribeCommandLine(wxCmdLineParser& parser);
	bool OnCmdLineParsed(wxCmdLineParser& parser) override;
	bool OnCmdLineError(wxCmdLineParser& parser) override;
	bool OnCmdLineHelp(wxCmdLineParser& parser) override;
	void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;
	void OnUnhandledException() override;
	wxAppTraits* CreateTraits() override;
	bool OnExceptionInMainLoop() override;
	// Without the main frame (a -nogui run, start-up) a failed toolkit assertion is logged, never
	// shown in a dialog that would wait for a click.
	void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond, const wxChar* msg) override;

	// --- Start-up and exit ---
	void BeginExit();
	// The 500 ms exit timer (start-up makes it).
	void CreateExitTimer();
	void CleanupOnExit();
	void StopWorkers();
	// Cancels the core thread and shuts the executor down (no effect when already done).
	void StopMachineForExit();
	void ReleaseGuiResources();
	void CheckHostAndUserMode();
	void StartPendingSave();
	void ClearPendingSave();
	bool HasPendingSaves() const { return m_PendingSaves != 0; }
	int32_t PendingSaves() const { return m_PendingSaves; }
	bool IsExitScheduled() const { return m_ScheduledTermination; }
	bool HasGUI() const { return m_UseGUI; }
	// A run that cannot go on: the text in the log, on standard error and, with the GUI, in a box;
	// the machine is suspended when stopMachine is set. Without the GUI the run ends with status 1,
	// the text on one line (": " for its blank lines), and only the first failure is reported.
	void ReportRunFailure(const wxString& text, bool stopMachine = false);
	// A command-line value that cannot be used: on standard error and, with the GUI, in a box;
	// the exit status becomes 2.
	void ReportCommandLineError(const wxString& text);
	// A start-up failure's text, with the line that names the box's OK button when one is shown.
	wxString closingText(const wxString& text) const;
	// Whether the ELF file can be booted (fast boot hands it to the BIOS's loader); when not, the
	// reason is reported through ReportRunFailure and nothing else happens.
	bool CheckBootElf(const wxString& path, bool fastBoot = true);
	// The guarded dispatch's answers: a BIOS that cannot be loaded offers the BIOS configuration;
	// any other run-time error is told in a box (without the GUI, reported as a run failure).
	void OnBiosLoadFailure(const Exception::BadStream& ex);
	void OnRuntimeError(const Exception::RuntimeError& ex);

	// --- Windows ---
	void OpenProgramLog();
	void OpenMainFrame();
	void OpenGsWindow();
	void OnProgramLogClosed(wxWindowID id);
	void OnGsFrameClosed(wxWindowID id);
	wxWindowID ForgetMainFrame(wxWindowID id);
	wxWindow* GetMainFrame() const;
	wxWindow* GetGsFrame() const;
	ProgramLogFrame* GetProgramLog() const;
	wxWindowID GetMainFrameId() const { return m_id_MainFrame; }
	wxWindowID GetGsFrameId() const { return m_id_GsFrame; }
	void SetMainFrameId(wxWindowID id) { m_id_MainFrame = id; }
	void SetGsFrameId(wxWindowID id) { m_id_GsFrame = id; }

	// --- Run-time services ---
	void CreateCpuProviders();
	void SysExecute();
	void SysExecute(int32_t cdvdSource, const wxString& elfOverride = wxEmptyString);
	void VsyncUiTick();
	void DispatchPadKey(int32_t key, int32_t kind);
	void OnGlobalKeyDown(wxKeyEvent& evt);
	// The keyboard commands by name, and the application's own key table (gui/GlobalCommands.h).
	void BuildCommandHash();
	void InitDefaultGlobalAccelerators();
	void RequestMainFrameExit();
	void PostCheckHostAndUserMode();
	SysCpuProviderPack* GetCpuProviders() const { return m_CpuProviders.get(); }
	SysExecutorWorker& GetExecutor() { return m_SysExecutor; }
	FpsMeter& GetFpsMeter() { return m_FpsMeter; }

	// --- Shared GUI resources (made on first use, freed by ReleaseGuiResources) ---
	AppResources& GetResources();
	wxImageList& GetConfigIconList();
	const wxBitmap& GetLogoBitmap();
	const wxIconBundle& GetIconBundle();
	RecentIsoMenu* GetRecentIsoManager();
	wxMenu* GetRecentIsoMenu();

	// --- Action events ---
	bool PostAppMethod(QuarnAppMethodEvent::FnPtr method);
	bool PostAppMethodAndWait(QuarnAppMethodEvent::FnPtr method);
	void PostIdleAppMethod(QuarnAppMethodEvent::FnPtr method);

	// --- Listener dispatch (GUI thread; nothing elsewhere) ---
	void DispatchAppStatus(AppEventType code);
	void DispatchUiSettingsEvent(IniAccessor& ini);
	void DispatchVmSettingsEvent(IniAccessor& ini);
	void DispatchPluginEvent(PluginEventType code);
	void DispatchCoreThreadStatus(CoreThreadStatus code);
	// Any thread: posts the plugin event to the GUI thread.
	void SendPluginEvent(PluginEventType code);

	LaunchOptions Startup;
	Threading::RecursiveMutex m_mtx_ProgramLog;
	Threading::Mutex m_mtx_Resources;

protected:
	void OnExitTimer(wxTimerEvent& evt);
	void OnWindowDestroyed(wxWindowDestroyEvent& evt);
	bool ParseOverrides(wxCmdLineParser& parser);
	// Queues the plugin error dialog at idle time; without a GUI the run ends instead.
	void OnPluginError(ExceptionRethrowEvent* evt);
	void RunStartup();
	// The boot asked for on the command line; a missing file or another reason not to boot is
	// reported (ReportRunFailure) and nothing boots.
	void StartupBoot();

	std::atomic<int32_t> m_PendingSaves{0};
	bool m_ScheduledTermination = false;
	// OnInit is running start-up (its dialogs may be up; the main loop is not).
	bool m_InStartup = false;
	bool m_UseGUI = true;
	FpsMeter m_FpsMeter;
	std::unique_ptr<wxTimer> m_timer_Termination;
	SysExecutorWorker m_SysExecutor;
	std::unique_ptr<SysCpuProviderPack> m_CpuProviders;
	wxWindowID m_id_MainFrame = wxID_NONE;
	wxWindowID m_id_GsFrame = wxID_NONE;
	wxWindowID m_id_ProgramLogBox = wxID_NONE;
	wxKeyEvent m_kevt;
};

// The application object; null before it exists or when the toolkit runs another one.
QuarnApp* appGetApp();

// The command line's "IsoFile" display name and the usage text's logo.
wxString appCommandLineLogo();
// The usage text: a heading and the wrapped options in a dialog when the text holds the "[IsoFile]"
// placeholder, an alert otherwise (not with "-nogui"); also written to standard output when the
// help was asked for, else to standard error.
void appShowMessageOutput(const wxString& text);

// The process's exit status: non-zero after a failed start-up or, without a GUI, a failure on the
// machine's threads; help requested on the command line (the process then exits with 0).
extern int appProcessExitStatus;
extern bool appHelpRequested;
// Drops the shared GUI resources (images and themes); installed by their unit.
extern void (*appReleaseGuiResourcesHook)();
extern const wchar_t biosRequiredText[];

// Asks the plugin configuration panel for the exception; false when the user cancelled.
bool handlePluginError(Exception::BaseException& ex);

// AppOpenDialog_BiosSelector and AppOpenDialog_Components: gui/SettingsDialogs.h.

// The main frame's opener, installed by the main frame's unit (no window until then).
extern wxWindow* (*appCreateMainFrame)(const wxString& title);
// The GS window's opener: creates the GS frame (main frame as parent) and gives its panel's
// native handle; installed by the GS window's unit.
extern wxWindow* (*appCreateGsFrame)(wxWindow* parent, const wxString& title);
extern void* (*appGsPanelHandle)(wxWindow* gsFrame);
// The GS panel's direct key command (key code with modifier bits); installed by the GS window.
extern void (*appGsPanelDirectKey)(wxWindow* gsFrame, uint32_t code);
// Runs the global keyboard command of the code (the host's accelerators); false when the code has
// no command.
bool appRunGlobalAccelerator(uint32_t code);
