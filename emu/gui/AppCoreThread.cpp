// The front end's core thread and its scope objects.
#include "gui/AppCoreThread.h"
#include "gui/App.h"
#include "gui/AppPluginManager.h"

#include "System/CpuProviderPack.h"
#include "System/DiscDrive.h"
#include "System/EeFaults.h"
#include "System/GameDatabase.h"
#include "System/GsControl.h"
#include "System/MachineStatus.h"
#include "System/Patch.h"
#include "System/PluginManager.h"

#include "Utilities/Console.h"

SysCoreThread* sysNewCoreThread()
{
	return new AppCoreThread;
}

AppCoreThread& appCoreThread()
{
	return static_cast<AppCoreThread&>(TheCoreThread);
}

std::atomic<int32_t> sysExecutionErrors{0};

SysExecutorWorker* appExecutor()
{
	QuarnApp* app = appGetApp();
	return app ? &app->GetExecutor() : nullptr;
}

void postCoreStatus(CoreThreadStatus status)
{
	if (QuarnApp* app = appGetApp())
		app->PostEvent(CoreThreadStatusEvent(status));
}

namespace
{
// The executor itself, or no executor at all (nothing to route through): act directly.
bool onExecutor()
{
	SysExecutorWorker* exec = appExecutor();
	return !exec || !exec->GetQueue() || exec->GetQueue()->IsOwnerThread();
}

void postCoreMethod(void (AppCoreThread::*method)())
{
	appExecutor()->PostEvent(new SysExecEvent_CoreThreadMethod(method));
}

// Runs fn on the GUI thread and waits (directly when already there or without an application).
void runOnGuiAndWait(const std::function<void()>& fn)
{
	QuarnApp* app = appGetApp();
	if (!app || !app->RpcMethodAndWait(fn))
		fn();
}

// The settings apply of the front end runs with the machine paused.
void holdPausedWhile(const std::function<void()>& apply)
{
	// Without a thread nothing runs that could see the change.
	if (TheCoreThread.GetExecMode() == VmThreadBase::ExecNoThread)
	{
		apply();
		return;
	}
	CoreThreadPauseScope paused;
	apply();
	paused.AllowResume();
}
[[maybe_unused]] const bool applyHoldInstalled = (appHoldMachineWhile = holdPausedWhile, true);

thread_local bool holdsCloseScope = false;
thread_local bool holdsPauseScope = false;

class SysExecEvent_PauseCoreThread : public CoreThreadActionEvent
{
public:
	SysExecEvent* Clone() const override { return new SysExecEvent_PauseCoreThread(*this); }
	wxString GetEventName() const override { return L"PauseCoreThread"; }

protected:
	void InvokeEvent() override
	{
		CoreThreadPauseScope local;
		Hold();
		local.AllowResume();
	}
};

class SysExecEvent_CloseCoreThread : public CoreThreadActionEvent
{
public:
	SysExecEvent* Clone() const override { return new SysExecEvent_CloseCoreThread(*this); }
	wxString GetEventName() const override { return L"CloseCoreThread"; }

protected:
	void InvokeEvent() override
	{
		CoreThreadCloseScope local;
		Hold();
		local.AllowResume();
	}
};
}

// --- AppCoreThread -------------------------------------------------------------------------------

AppCoreThread::AppCoreThread() = default;
AppCoreThread::~AppCoreThread() = default;

void AppCoreThread::Suspend(bool)
{
	if (IsClosed())
		return;
	if (IsCurrentThread())
	{
		// The core thread cannot wait for its own suspension: the executor does it.
		if (SysExecutorWorker* exec = appExecutor())
			exec->GetQueue()->InvokeAsync([] { appCoreThread().Suspend(true); }, L"AppCoreThread::Suspend");
		return;
	}
	if (!onExecutor())
	{
		appExecutor()->ProcessMethodSync([] { appCoreThread().Suspend(true); });
		return;
	}
	VmThreadBase::Suspend(true);
}

void AppCoreThread::Resume()
{
	if (!onExecutor())
	{
		postCoreMethod(&AppCoreThread::Resume);
		return;
	}
	ThePluginManager.Init();
	VmThreadBase::Resume();
}

void AppCoreThread::Cancel(bool)
{
	SysExecutorWorker* exec = appExecutor();
	if (!exec)
	{
		SysCoreThread::Cancel(true);
		return;
	}
	if (!exec->IsRunning())
		return;
	if (!onExecutor())
	{
		exec->ProcessMethodSync([] { appCoreThread().Cancel(true); });
		return;
	}
	SysCoreThread::Cancel(Threading::milliseconds(4000));
}

void AppCoreThread::Reset()
{
	if (!onExecutor())
	{
		postCoreMethod(&AppCoreThread::Reset);
		return;
	}
	SysCoreThread::Reset();
}

void AppCoreThread::ResetAndDecommit()
{
	if (!onExecutor())
	{
		postCoreMethod(&AppCoreThread::ResetAndDecommit);
		return;
	}
	SysCoreThread::ResetAndDecommit();
}

void AppCoreThread::ApplyCdvdSource()
{
	if (!onExecutor())
	{
		postCoreMethod(&AppCoreThread::ApplyCdvdSource);
		return;
	}
	const int32_t configured = appHasSettings() ? appSettings().CdvdSource : sysCdvdSourceType();
	if (configured == sysCdvdSourceType())
		return;
	CoreThreadPauseScope paused;
	ThePluginManager.Close(PluginId_CDVD);
	sysCdvdSelectSource(configured);
	paused.AllowResume();
}

void AppCoreThread::ThawFromMemory(const std::vector<uint8_t>& state)
{
	CoreThreadPauseScope paused;
	SysCoreThread::ThawFromMemory(state);
	paused.AllowResume();
}

namespace
{
const wchar_t* compatText(uint32_t compat)
{
	static const wchar_t* const texts[] = {L"Nothing", L"Intro", L"Menu", L"In-Game", L"Playable", L"Perfect"};
	return compat >= 1 && compat <= 6 ? texts[compat - 1] : L"Unknown";
}
}

int gameDbApplySettings(const GameDbRecord& game, QuarnConfig& dest, bool verbose)
{
	static const char* const roundNames[4] = {"Nearest", "NegativeInfinity", "PositiveInfinity", "Chop"};
	// MXCSR rounding control, bits 13-14.
	constexpr uint32_t roundField = 0x6000;
	int changes = 0;
	auto roundMode = [&](const wchar_t* key, uint32_t& mxcsr, const char* unit) {
		const uint32_t mode = game.GetU32(key);
		if (!game.HasKey(key) || mode >= 4)
			return;
		mxcsr = (mxcsr & ~roundField) | mode << 13;
		if (verbose)
			Console.PrintLine("(GameDB) Changing %s roundmode to %d [%s]", unit, int(mode), roundNames[mode]);
		changes++;
	};
	// Nested levels: 1 overflow, 2 extra, 3 the highest (full, or preserve sign).
	auto clampMode = [&](const wchar_t* key, const char* unit, const std::function<void(uint32_t)>& setLevels) {
		if (!game.HasKey(key))
			return;
		const uint32_t mode = game.GetU32(key);
		setLevels(mode);
		if (verbose)
			Console.PrintLine("(GameDB) Changing %s clamp mode [mode=%d]", unit, int(mode));
		changes++;
	};
	roundMode(L"eeRoundMode", dest.Cpu.sseMXCSR, "EE/FPU");
	roundMode(L"vuRoundMode", dest.Cpu.sseVUMXCSR, "VU0/VU1");
	CpuSettings::RecompilerOptions& rec = dest.Cpu.Recompiler;
	clampMode(L"eeClampMode", "EE/FPU", [&rec](uint32_t mode) {
		rec.fpuOverflow = mode >= 1;
		rec.fpuExtraOverflow = mode >= 2;
		rec.fpuFullMode = mode >= 3;
	});
	clampMode(L"vuClampMode", "VU0/VU1", [&rec](uint32_t mode) {
		rec.vuOverflow = mode >= 1;
		rec.vuExtraOverflow = mode >= 2;
		rec.vuSignOverflow = mode >= 3;
	});
	if (game.HasKey(L"mvuFlagSpeedHack"))
	{
		const bool on = game.GetU32(L"mvuFlagSpeedHack") != 0;
		dest.Speedhacks.vuFlagHack = on;
		if (verbose)
			Console.PrintLine("(GameDB) Changing mVU flag speed hack [mode=%d]", on ? 1 : 0);
		changes++;
	}
	for (int id = 0; id < GamefixId_COUNT; id++)
	{
		const wxString key = wxString(gamefixNames[id]) + L"Hack";
		if (!game.HasKey(key))
			continue;
		const bool on = game.GetU32(key) != 0;
		dest.Gamefixes.Set(GamefixId(id), on);
		if (verbose)
			Console.PrintLine("(GameDB) %s Gamefix: %s", on ? "Enabled" : "Disabled", key.utf8_str().data());
		changes++;
	}
	return changes;
}

void AppCoreThread::ChangeSettings(const QuarnConfig& settings)
{
	static int depth = 0;
	// A running machine reads the patch tables at every vsync and the options all the time: both
	// change only while it is held.
	std::unique_ptr<CoreThreadPauseScope> paused;
	if (depth == 0 && GetExecMode() > ExecPaused)
		paused.reset(new CoreThreadPauseScope);
	QuarnConfig fixup(settings);
	const bool haveApp = appHasSettings();
	if (g_runOverrides.DisableSpeedhacks || (haveApp && !appSettings().EnableSpeedHacks))
		fixup.Speedhacks.bitset = 0;
	if (g_runOverrides.ApplyCustomGamefixes)
		fixup.Gamefixes = g_runOverrides.Gamefixes;
	else if (haveApp && !appSettings().EnableGameFixes)
		fixup.Gamefixes.bitset = 0;

	// The window title: name, serial and CRC of what runs, with what the game database, the
	// cheat files and the widescreen patches add for it.
	const SysBootIdentity boot = sysBootIdentity();
	wxString crc, serial;
	if (boot.ElfCrc != 0)
		crc = wxString::Format(L"%8.8x", boot.ElfCrc);
	if (!boot.DiscSerial.empty())
		serial = L" [" + boot.DiscSerial + L"]";
	const wxString& gameKey = boot.GameKey;
	const bool keyChanged = gameKey != m_gameKey;
	m_gameKey = gameKey;

	wxString name, status, fixes, patches, cheats, widescreen;
	GameDbRecord game;
	const bool known = !gameKey.empty() && GameDatabase::Load()->FindGame(game, gameKey);
	if (known)
	{
		name = game.GetString(L"Name") + L" (" + game.GetString(L"Region") + L")";
		status = wxString(L" [Status = ") + compatText(game.GetU32(L"Compat")) + L"]";
	}
	if (known && fixup.EnablePatches)
	{
		const int n = Patch_FromGameDbBlock(crc, &game);
		if (n)
		{
			patches = wxString::Format(L" [%d Patches]", n);
			if (keyChanged)
				Console.PrintLineColored(ConsoleColour(1), "(GameDB) Patches Loaded: %d", n);
		}
		if (const int changes = gameDbApplySettings(game, fixup, keyChanged))
			fixes = wxString::Format(L" [%d Fixes]", changes);
	}
	else
	{
		// The patches of a game that no longer runs (or were switched off) go.
		Patch_FromGameDbBlock(crc, nullptr);
	}
	if (name.empty() && serial.empty() && crc.empty())
		name = L"Booting PS2 BIOS... ";

	cheatCount = 0;
	if (crc.empty())
	{
		if (fixup.EnableCheats || fixup.EnableWideScreenPatches)
			Console.PrintLineColored(ConsoleColour(6), "Patches: No CRC, using 00000000 instead.");
		crc = L"00000000";
	}
	if (fixup.EnableCheats && haveApp)
	{
		if (const int n = Patch_LoadPnachFiles(crc, appSettings().Folders.Get(FolderId_Cheats).ToString(), L"Cheats"))
			cheats = wxString::Format(L" [%d Cheats]", n);
	}
	if (fixup.EnableWideScreenPatches && haveApp)
	{
		int n = Patch_LoadPnachFiles(crc, appSettings().Folders.Get(FolderId_CheatsWS).ToString(), L"Widescreen hacks");
		if (!n)
		{
			n = Patch_LoadFromArchive(crc, wxFileName(appGetProgramFolder().ToString(), L"cheats_ws.zip").GetFullPath());
			if (n > 0)
				Console.PrintLineColored(ConsoleColour(1), "(Wide Screen Cheats DB) Patches Loaded: %d", n);
		}
		if (n > 0)
			widescreen = wxString::Format(L" [%d widescreen hacks]", n);
	}
	m_title = name + serial + status + fixes + patches + cheats + widescreen;
	// Until a machine runs or boots the log window keeps its own title.
	Console.SetTitle(m_resuming || IsMachineActive() ? m_title : wxString());

	depth++;
	try
	{
		if (depth == 1 && fixup != g_emuConfig)
			SysCoreThread::ChangeSettings(fixup);
	}
	catch (...)
	{
		depth--;
		throw;
	}
	if (paused)
		paused->AllowResume();
	depth--;
}

namespace
{
// A boot with an ELF file: the vsyncs (about 10 s) in which the BIOS has to load it and reach its
// entry point; then the run stops and says why.
constexpr uint32_t bootElfVsyncLimit = 600;
std::atomic<uint32_t> bootElfVsyncsLeft{0};

void watchBootElf()
{
	if (bootElfVsyncsLeft.load() == 0)
		return;
	if (sysEeElfEntrySeen())
	{
		bootElfVsyncsLeft = 0;
		return;
	}
	if (--bootElfVsyncsLeft != 0)
		return;
	const wxString path = wxString::FromUTF8(TheCoreThread.GetBootElfPath().c_str());
	const wxString reason = sysEeFastBootPending()
		? _("the BIOS never reached its ELF loader (EELOAD at 0x82000), where fast boot hands it the file")
		: _("the BIOS's ELF loader did not start it");
	const wxString text = wxString::Format(_("The ELF file %s was not run: %s."), path, reason);
	if (QuarnApp* app = appGetApp())
		app->PostRpcMethod([text] {
			if (QuarnApp* self = appGetApp())
				self->ReportRunFailure(text, true);
		});
}
} // namespace

void AppCoreThread::ApplyVsyncPatches()
{
	if (QuarnApp* app = appGetApp())
		app->PostAppMethod(&QuarnApp::VsyncUiTick);
	watchBootElf();
	SysCoreThread::ApplyVsyncPatches();
}

void AppCoreThread::OnGameStarting()
{
	// A close or pause request that arrives meanwhile is kept: only the modes set here change back.
	{
		Threading::ScopedMutexLock lock(stateLock);
		if (execMode == ExecOpened)
			execMode = ExecPaused;
	}
	BeforeResume();
	// The EE is inside its provider here: changes that drop compiled code or reset the machine
	// wait for the next resume.
	if (!IsRecompilerResetPending() && !IsMachineResetPending())
		ApplyPendingChanges();
	{
		Threading::ScopedMutexLock lock(stateLock);
		if (execMode == ExecPaused)
			execMode = ExecOpened;
	}
	SysCoreThread::OnGameStarting();
}

void AppCoreThread::DoCpuReset()
{
	postCoreStatus(CoreThread_Reset);
	AssertIsCurrent();
	// The fast boot starts the executable SYSTEM.CNF names on the disc.
	SetDiscBootPath(std::string(sysReadDiscBootPath().utf8_str()));
	SysCoreThread::DoCpuReset();
}

void AppCoreThread::RunCpu()
{
	// The machine state begins to exist here, after the resume was reported: the GUI hears of it.
	if (!machineActive.exchange(true))
		postCoreStatus(CoreThread_Indeterminate);
	uiEnableSystemActions();
	if (sysRunLoggingEeFaults([this] { ExecuteEe(); }))
	{
		if (++sysExecutionErrors > 6)
		{
			sysExecutionErrors = 0;
			Console.PrintError("Too many execution errors.  VM execution has been suspended!");
			execMode = ExecClosing;
		}
	}
}

void AppCoreThread::RunTask()
{
	postCoreStatus(CoreThread_Started);
	sysExecutionErrors = 0;
	SysCoreThread::RunTask();
}

void AppCoreThread::LeaveThread()
{
	execMode = ExecClosing;
	postCoreStatus(CoreThread_Stopped);
	SysCoreThread::LeaveThread();
}

void AppCoreThread::CloseInThread()
{
	SysCoreThread::CloseInThread();
	postCoreStatus(CoreThread_Suspended);
}

void AppCoreThread::ContinueInThread(bool wasClosed)
{
	if (m_cdvdChangePending.exchange(false))
	{
		ThePluginManager.Close(PluginId_CDVD);
		sysCdvdSelectSource(appHasSettings() ? appSettings().CdvdSource : sysCdvdSourceType());
		sysCdvdOpenTray();
	}
	SysCoreThread::ContinueInThread(wasClosed);
	postCoreStatus(CoreThread_Resumed);
}

void AppCoreThread::BeforeResume()
{
	if (appHasSettings())
	{
		runOnGuiAndWait([this] {
			const AppSettings& conf = appSettings();
			struct Resuming
			{
				bool& flag;
				~Resuming() { flag = false; }
			} resuming{m_resuming = true};
			ChangeSettings(conf.VmOptions);
			const int32_t current = sysCdvdSourceType();
			if (conf.CdvdSource != current
				|| (current == CdvdSetting_Iso && conf.CurrentIso != sysCdvdSourceFile(CdvdSetting_Iso)))
				m_cdvdChangePending = true;
			sysCdvdSetSourceFile(conf.CurrentIso);
		});
		if (QuarnApp* app = appGetApp())
			app->PostIdleSaveSettings();
	}
	SysCoreThread::BeforeResume();
}

// --- Scopes --------------------------------------------------------------------------------------

void CoreThreadActionEvent::Hold()
{
	HoldHook();
	if (!m_lock || !m_resume)
		return;
	m_lock->Acquire();
	PostResult();
	const int32_t result = m_resume->WaitForResult_NoExceptions();
	// The posting scope goes away once it has the lock: nothing of it is touched afterwards.
	if (result == 0)
		GetSyncState()->ClearResult();
	else
		SetSyncState(nullptr);
	m_lock->Unlock();
}

bool CoreThreadScopeBase::PostToExecutor(CoreThreadActionEvent* evt)
{
	std::unique_ptr<CoreThreadActionEvent> owned(evt);
	if (onExecutor())
		return false;
	owned->SetResumeLink(&m_sync, &m_resumeSync, &m_mtx_resume);
	appExecutor()->PostEvent(owned.release());
	m_sync.WaitForResult();
	// A refused event (the executor is shutting down) holds nothing.
	m_posted = m_sync.result != ExecEventCancelled;
	if (!m_posted)
		m_alreadyStopped = true;
	return true;
}

void CoreThreadScopeBase::EndScope()
{
	if (m_posted)
	{
		m_resumeSync.PostResult(m_allowResume ? 1 : 2);
		// Free once the executor has finished its hold.
		m_mtx_resume.Acquire();
		m_mtx_resume.Unlock();
		return;
	}
	if (!m_alreadyStopped)
		appCoreThread().Resume();
}

CoreThreadPauseScope::CoreThreadPauseScope(CoreThreadActionEvent* evt)
{
	std::unique_ptr<CoreThreadActionEvent> owned(evt);
	if (holdsCloseScope || holdsPauseScope)
	{
		m_nested = true;
		return;
	}
	if (!PostToExecutor(owned ? owned.release() : new SysExecEvent_PauseCoreThread))
	{
		m_alreadyStopped = TheCoreThread.IsClosedOrPaused();
		if (!m_alreadyStopped)
			TheCoreThread.Pause();
	}
	holdsPauseScope = true;
}

CoreThreadPauseScope::~CoreThreadPauseScope()
{
	if (m_nested)
		return;
	holdsPauseScope = false;
	try
	{
		EndScope();
	}
	catch (const Exception::BaseException& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
	}
}

CoreThreadCloseScope::CoreThreadCloseScope()
{
	if (holdsCloseScope)
	{
		m_nested = true;
		return;
	}
	// The executor sits in the pause scope's hold: a close asked of it now would never run.
	if (holdsPauseScope && !onExecutor())
		throw Exception::RuntimeError().SetDiagMessage(
			L"The virtual machine cannot be closed inside a pause scope of the same thread.");
	if (!PostToExecutor(new SysExecEvent_CloseCoreThread))
	{
		m_alreadyStopped = !TheCoreThread.IsOpen();
		if (!m_alreadyStopped)
			TheCoreThread.Suspend(true);
	}
	holdsCloseScope = true;
}

CoreThreadCloseScope::~CoreThreadCloseScope()
{
	if (m_nested)
		return;
	holdsCloseScope = false;
	try
	{
		EndScope();
	}
	catch (const Exception::BaseException& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
	}
}

CoreThreadPopupScope::CoreThreadPopupScope()
{
	if (sysGsDrawsIntoWindow())
		m_scope.reset(new CoreThreadPauseScope);
	else
		m_scope.reset(new CoreThreadCloseScope);
}

CoreThreadPopupScope::~CoreThreadPopupScope() = default;

// --- Executor events -----------------------------------------------------------------------------

void SysExecEvent_Execute::InvokeEvent()
{
	if (QuarnApp* app = appGetApp())
		app->SaveSettingsAndWait();
	// A load still queued or never asked for (the first boot after the wizard) is done here.
	LoadPluginsIfNeeded();
	if (!ThePluginManager.AllLoaded())
		throw Exception::RuntimeError()
			.SetDiagMessage(L"The virtual machine was not started: the PS2 system plugins are not loaded.")
			.SetDisplayMessage(_("The virtual machine cannot start because the PS2 system plugins are not loaded.  Please check the plugin selection in Config > Plugin/BIOS Selector."));
	appCoreThread().Reset();
	if (appHasSettings())
		sysCdvdSetSourceFile(appSettings().CurrentIso);
	if (m_UseCDVDsrc)
		sysCdvdSelectSource(m_cdvdsrc_type);
	else if (!sysCdvdSourceSelected())
		sysCdvdSelectSource(CdvdSetting_NoDisc);
	if (m_UseELFOverride && !TheCoreThread.IsMachineActive())
		TheCoreThread.SetBootElfPath(std::string(m_elf_override.utf8_str()));
	bootElfVsyncsLeft = TheCoreThread.GetBootElfPath().empty() ? 0 : bootElfVsyncLimit;
	appCoreThread().Resume();
}
