// The plugin manager as the front end uses it: the application's settings and log folders go to
// the libraries before they load, initialise and open; every step is announced to the GUI's
// plugin listeners; single-library load, unload, init and shutdown run on the GUI thread; the GS
// window opens before a GS library that draws into it.
#pragma once

#include "System/Executor.h"
#include "System/PluginManager.h"

#include "gui/ActionEvents.h"
#include "gui/AppCoreThread.h"

#include "Utilities/Path.h"

#include <wx/arrstr.h>

#include <atomic>

class AppPluginManager : public SysCorePlugins
{
public:
	void Load(const wxString (&paths)[PluginKindCount]) override;
	void Load(int32_t kind, const wxString& path) override;
	void Unload(int32_t kind) override;
	void UnloadAll() override;
	void Init(int32_t kind) override;
	bool Init() override;
	bool Shutdown() override;
	void Shutdown(int32_t kind) override;
	void Open() override;
	void Close() override;
	using SysCorePlugins::Close;
	using SysCorePlugins::Open;

protected:
	bool OpenKind(int32_t kind) override;

private:
	void PassFolders();
};

// The plugin files in force, indexed by kind: the command line's override when that file exists,
// else the plugins folder joined with the configured name.
void GetConfiguredFiles(wxString (&files)[PluginKindCount]);
void LoadPluginsIfNeeded();
// Posts "LoadCorePlugins" when not every kind is loaded.
void LoadPluginsAsync();
void PostShutdownPlugins();
void PostUnloadPlugins();

// Set while "SaveSinglePlugin" holds one library's state: the GS open then leaves the GS window
// alone.
extern std::atomic<bool> pluginStateCopyActive;

// "SaveSinglePlugin": the executor holds the machine paused with the kind closed (its state saved
// first while a machine state exists) until the posting pause scope ends, then loads the saved
// state into the library that is there by then. Posted by a CoreThreadPauseScope around the
// replacement of one library.
class SysExecEvent_SaveSinglePlugin : public CoreThreadActionEvent
{
public:
	explicit SysExecEvent_SaveSinglePlugin(int32_t kind = 0) : m_kind(kind) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_SaveSinglePlugin(*this); }
	wxString GetEventName() const override { return L"SaveSinglePlugin"; }

protected:
	void InvokeEvent() override;
	void CleanupEvent() override;

	int32_t m_kind;
};

// Runs a load of one library on the GUI thread.
class LoadSinglePluginEvent : public qnActionEvent
{
public:
	LoadSinglePluginEvent(int32_t kind = 0, const wxString& file = wxEmptyString) : m_kind(kind), m_file(file) {}
	wxEvent* Clone() const override { return new LoadSinglePluginEvent(*this); }

protected:
	void InvokeEvent() override { ThePluginManager.Load(m_kind, m_file); }

	int32_t m_kind;
	wxString m_file;

	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(LoadSinglePluginEvent);
};

// Runs one plugin-manager operation on a kind on the GUI thread.
class SinglePluginMethodEvent : public qnActionEvent
{
public:
	using FnPtr = void (SysCorePlugins::*)(int32_t);
	SinglePluginMethodEvent(FnPtr method = nullptr, int32_t kind = 0) : m_method(method), m_kind(kind) {}
	wxEvent* Clone() const override { return new SinglePluginMethodEvent(*this); }

protected:
	void InvokeEvent() override
	{
		if (m_method)
			(ThePluginManager.*m_method)(m_kind);
	}

	FnPtr m_method;
	int32_t m_kind;

	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(SinglePluginMethodEvent);
};

class SysExecEvent_LoadCorePlugins : public SysExecEvent
{
public:
	SysExecEvent_LoadCorePlugins() { GetConfiguredFiles(m_folders); }
	SysExecEvent* Clone() const override { return new SysExecEvent_LoadCorePlugins(*this); }
	wxString GetEventName() const override { return L"LoadCorePlugins"; }
	wxString GetEventMessage() const override { return L"Loading PS2 system plugins..."; }

protected:
	void InvokeEvent() override { ThePluginManager.Load(m_folders); }

	wxString m_folders[PluginKindCount];
};
