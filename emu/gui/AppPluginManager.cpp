// The front end's plugin manager and the executor's plugin events.
#include "gui/AppPluginManager.h"
#include "gui/App.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"

#include "System/GsControl.h"
#include "System/Plugins.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"


#include <chrono>
#include <thread>

// Carries the plugins through loading, initialising, opening, closing and unloading on behalf of
// the front end. AppPluginManager wraps the SysCorePlugins steps: it supplies the folders,
// announces the changes to the application, and passes work on a single library to the GUI thread.
// Requests to load, shut down or unload everything can also be posted to the executor, whose
// shutdown and unload events cancel the core thread before they touch the libraries.
// SysExecEvent_SaveSinglePlugin carries one plugin's state across the replacement of its library,
// with pluginStateCopyActive marking that time.
wxIMPLEMENT_DYNAMIC_CLASS(LoadSinglePluginEvent, qnActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(SinglePluginMethodEvent, qnActionEvent);

SysCorePlugins* sysNewCorePlugins()
{
	return new AppPluginManager;
}

namespace
{
void announce(PluginEventType evt)
{
	if (QuarnApp* app = appGetApp())
		app->SendPluginEvent(evt);
}

// The libraries make windows: single-library work runs on the GUI thread. False on the GUI thread
// (or without an application), where the caller does the work itself.
bool runOnGui(qnActionEvent& evt)
{
	QuarnApp* app = appGetApp();
	if (!app || isGuiThread())
		return false;
	// Waiting for the end also lets callers pass an event that lives on their own stack.
	app->InvokeActionAndWait(evt);
	return true;
}

// Used just where work is handed to the GUI thread, so that thread itself is never held up by it.
void sleepBeforeHandOver()
{
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class SysExecEvent_ShutdownPlugins : public SysExecEvent
{
public:
	SysExecEvent* Clone() const override { return new SysExecEvent_ShutdownPlugins(*this); }
	wxString GetEventName() const override { return L"ShutdownPlugins"; }
	bool IsCritical() const override { return true; }
	bool IsCancelable() const override { return false; }

protected:
	void InvokeEvent() override
	{
		// The core thread has to stop first, as the machine it runs calls into these libraries.
		appCoreThread().Cancel(true);
		ThePluginManager.Shutdown();
	}
};

class SysExecEvent_UnloadPlugins : public SysExecEvent
{
public:
	SysExecEvent* Clone() const override { return new SysExecEvent_UnloadPlugins(*this); }
	wxString GetEventName() const override { return L"UnloadPlugins"; }
	bool IsCritical() const override { return true; }
	bool IsCancelable() const override { return false; }

protected:
	// The manager's UnloadAll announces the unloaded plugins.
	void InvokeEvent() override
	{
		appCoreThread().Cancel(true);
		ThePluginManager.UnloadAll();
	}
};
}

// Without a settings record the folders are left as they were.
void AppPluginManager::PassFolders()
{
	if (!appHasSettings())
		return;
	SetLogFolder(appGetLogsFolder().ToString());
	SendLogFolder();
	SetSettingsFolder(appGetSettingsFolder().ToString());
	SendSettingsFolder();
}

void AppPluginManager::Load(const wxString (&paths)[PluginKindCount])
{
	// Nothing missing means no announcement either, so listeners hear of real loads alone.
	if (!NeedsLoad())
		return;
	PassFolders();
	SysCorePlugins::Load(paths);
	// Reached only if the load above didn't throw.
	announce(CorePlugins_Loaded);
}

void AppPluginManager::Load(int32_t kind, const wxString& path)
{
	// These are the two cases in which runOnGui declines the work, which is why its result can be
	// ignored below.
	if (isGuiThread() || !appGetApp())
	{
		SysCorePlugins::Load(kind, path);
		return;
	}
	sleepBeforeHandOver();
	LoadSinglePluginEvent evt(kind, path);
	runOnGui(evt);
}

void AppPluginManager::Unload(int32_t kind)
{
	if (isGuiThread() || !appGetApp())
	{
		SysCorePlugins::Unload(kind);
		return;
	}
	sleepBeforeHandOver();
	// The call blocks until the GUI thread has unloaded the library, so the caller may replace the
	// file afterwards.
	SinglePluginMethodEvent evt(&SysCorePlugins::Unload, kind);
	runOnGui(evt);
}

void AppPluginManager::UnloadAll()
{
	SysCorePlugins::UnloadAll();
	announce(CorePlugins_Unloaded);
}

void AppPluginManager::Init(int32_t kind)
{
	if (!appGetApp())
		return;
	// Init is overloaded; the cast picks the version that takes a kind.
	SinglePluginMethodEvent evt(static_cast<void (SysCorePlugins::*)(int32_t)>(&SysCorePlugins::Init), kind);
	// An application exists at this point, so a refusal means that this is already the GUI thread.
	if (!runOnGui(evt))
	{
		SysCorePlugins::Init(kind);
		return;
	}
	sleepBeforeHandOver();
}

// True only when this call did the initialising; false covers both nothing to do and a base call
// that reported false.
bool AppPluginManager::Init()
{
	if (!NeedsInit())
		return false;
	PassFolders();
	if (!SysCorePlugins::Init())
		return false;
	announce(CorePlugins_Init);
	return true;
}

bool AppPluginManager::Shutdown()
{
	const bool any = SysCorePlugins::Shutdown();
	// Silent when nothing was running, so repeated shutdowns announce nothing.
	if (any)
		announce(CorePlugins_Shutdown);
	return any;
}

void AppPluginManager::Shutdown(int32_t kind)
{
	SinglePluginMethodEvent evt(static_cast<void (SysCorePlugins::*)(int32_t)>(&SysCorePlugins::Shutdown), kind);
	if (!runOnGui(evt))
	{
		SysCorePlugins::Shutdown(kind);
		return;
	}
	sleepBeforeHandOver();
}

void AppPluginManager::Open()
{
	// Done before the test below, so the folders are refreshed even when every plugin is already
	// open.
	if (appHasSettings())
	{
		SetLogFolder(appGetLogsFolder().ToString());
		SetSettingsFolder(appGetSettingsFolder().ToString());
	}
	if (!NeedsOpen())
		return;
	// Listeners get one event before and one after; the second isn't sent if opening throws.
	announce(CorePlugins_Opening);
	SysCorePlugins::Open();
	announce(CorePlugins_Opened);
}

void AppPluginManager::Close()
{
	// Keeps the closing and closed events from going out when no plugin is open.
	if (!AnyOpen())
		return;
	announce(CorePlugins_Closing);
	SysCorePlugins::Close();
	announce(CorePlugins_Closed);
}

// The window step is skipped while a single plugin's state is being carried over. If the request
// can't be handed to the GUI thread, the calling thread opens the window itself.
bool AppPluginManager::OpenKind(int32_t kind)
{
	// A GS library that draws into our window needs it before it opens.
	if (kind == PluginGS && sysGsDrawsIntoWindow() && !pluginStateCopyActive)
		if (QuarnApp* app = appGetApp())
			if (!app->PostAppMethodAndWait(&QuarnApp::OpenGsWindow))
				app->OpenGsWindow();
	return SysCorePlugins::OpenKind(kind);
}

// --- SaveSinglePlugin ----------------------------------------------------------------------------

std::atomic<bool> pluginStateCopyActive{false};

void SysExecEvent_SaveSinglePlugin::InvokeEvent()
{
	// Set before anything else, so that a GS library opened during the copy finds it in OpenKind.
	pluginStateCopyActive = true;
	CoreThreadPauseScope paused;
	if (ThePluginManager.AllLoaded())
	{
		const wxString name = wxString::FromUTF8(pluginShortName(m_kind));
		// Stays null while no machine is active; the restoring step further down is then skipped.
		std::unique_ptr<SafeArray<uint8_t>> saved;
		if (TheCoreThread.IsMachineActive())
		{
			Console.PrintLineColored(ConsoleColour(1), "Suspending single plugin: %s", name.utf8_str().data());
			saved.reset(new SafeArray<uint8_t>(L"StateCopy_SinglePlugin"));
			StateSaver saver(*saved);
			ThePluginManager.Freeze(m_kind, saver);
		}
		// Closing must follow the freeze, which needs the library with its state still in place.
		ThePluginManager.Close(m_kind);
		// The posting thread replaces the library meanwhile.
		Hold();
		if (saved)
		{
			Console.PrintLineColored(ConsoleColour(1), "Recovering single plugin: %s", name.utf8_str().data());
			StateLoader loader(*saved);
			// The same call as above, but the loader makes it read the kept state into the library
			// now in place.
			ThePluginManager.Freeze(m_kind, loader);
		}
	}
	pluginStateCopyActive = false;
	paused.AllowResume();
}

// Clears the mark again for an InvokeEvent left by an exception, whose own clearing isn't reached.
void SysExecEvent_SaveSinglePlugin::CleanupEvent()
{
	pluginStateCopyActive = false;
	CoreThreadActionEvent::CleanupEvent();
}

// --- Free operations -----------------------------------------------------------------------------

void GetConfiguredFiles(wxString (&files)[PluginKindCount])
{
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
	{
		// The run's overrides are shifted by one against the plugin kinds: kind 0 reads entry 1.
		wxFileName file = g_runOverrides.Filenames[kind + 1];
		// An override counts only if its file exists; otherwise the settings decide, and without
		// settings the path is empty.
		if (file.GetFullPath().empty() || !file.FileExists())
			file = appHasSettings() ? appSettings().PluginFilePath(PluginsEnum_t(kind)) : wxFileName();
		else
			file.MakeAbsolute();
		files[kind] = file.GetFullPath();
	}
}

void LoadPluginsIfNeeded()
{
	if (ThePluginManager.AllLoaded())
		return;
	wxString files[PluginKindCount];
	GetConfiguredFiles(files);
	// Loads on the calling thread and returns when done, unlike LoadPluginsAsync.
	ThePluginManager.Load(files);
}

// Always posted: an unload still queued on the executor runs first, and the event itself loads only
// what is missing then.
void LoadPluginsAsync()
{
	if (SysExecutorWorker* exec = appExecutor())
		exec->PostEvent(new SysExecEvent_LoadCorePlugins);
}

void PostShutdownPlugins()
{
	// Without an executor the request is dropped.
	if (SysExecutorWorker* exec = appExecutor())
		exec->PostEvent(new SysExecEvent_ShutdownPlugins);
}

void PostUnloadPlugins()
{
	// Queued behind earlier events, so a load posted before it is carried out first.
	if (SysExecutorWorker* exec = appExecutor())
		exec->PostEvent(new SysExecEvent_UnloadPlugins);
}
