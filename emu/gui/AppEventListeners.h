// Listener interfaces through which windows and other GUI-side objects learn the state of the
// application, the core thread and the plugins. A listener registers itself with the application
// object's list while it exists; dispatch happens on the GUI thread only. Also the routines that
// switch the main frame's machine-control menu items.
#pragma once

#include "gui/ActionEvents.h"
#include "gui/AppConfig.h"

#include "Utilities/EventBroadcaster.h"

#include <cstdint>

enum CoreThreadStatus : int32_t
{
	CoreThread_Indeterminate = 0,
	CoreThread_Started = 1,
	CoreThread_Resumed = 2,
	CoreThread_Suspended = 3,
	CoreThread_Reset = 4,
	CoreThread_Stopped = 5,
};

enum PluginEventType : int32_t
{
	CorePlugins_Loaded = 0,
	CorePlugins_Init,
	CorePlugins_Opening,
	CorePlugins_Opened,
	CorePlugins_Closing,
	CorePlugins_Closed,
	CorePlugins_Shutdown,
	CorePlugins_Unloaded,
	CorePlugins_Count
};

class AppStatusListener : public IEventDispatcher<AppEventInfo>
{
public:
	AppStatusListener();
	~AppStatusListener() override;
	void DispatchEvent(AppEventInfo& evt) override;

protected:
	virtual void UiSettingsEvent(IniAccessor&) {}
	virtual void VmSettingsEvent(IniAccessor&) {}
	virtual void AppStatusEvent_OnSettingsApplied() {}
	virtual void AppStatusEvent_OnExit() {}
};

class CoreThreadStatusListener : public IEventDispatcher<const CoreThreadStatus>
{
public:
	CoreThreadStatusListener();
	~CoreThreadStatusListener() override;
	void DispatchEvent(const CoreThreadStatus& status) override;

protected:
	virtual void CoreThread_OnStarted() {}
	virtual void CoreThread_OnResumed() {}
	virtual void CoreThread_OnSuspended() {}
	virtual void CoreThread_OnReset() {}
	virtual void CoreThread_OnStopped() {}
};

class PluginEventListener : public IEventDispatcher<const PluginEventType>
{
public:
	PluginEventListener();
	~PluginEventListener() override;
	void DispatchEvent(const PluginEventType& evt) override;

protected:
	virtual void CorePlugins_OnLoaded() {}
	virtual void CorePlugins_OnInit() {}
	virtual void CorePlugins_OnOpening() {}
	virtual void CorePlugins_OnOpened() {}
	virtual void CorePlugins_OnClosing() {}
	virtual void CorePlugins_OnClosed() {}
	virtual void CorePlugins_OnShutdown() {}
	virtual void CorePlugins_OnUnloaded() {}
};

// The core thread's and the plugin manager's listener lists (the application-status list is
// appStatusListeners of the settings layer).
extern EventBroadcaster<const CoreThreadStatus> coreThreadStatusListeners;
extern EventBroadcaster<const PluginEventType> pluginEventListeners;

// Carries one core-thread status code to QuarnApp::DispatchCoreThreadStatus.
class CoreThreadStatusEvent : public qnActionEvent
{
public:
	explicit CoreThreadStatusEvent(CoreThreadStatus status = CoreThread_Indeterminate, SynchronousActionState* sync = nullptr)
		: qnActionEvent(sync), m_evt(status)
	{
	}
	wxEvent* Clone() const override { return new CoreThreadStatusEvent(*this); }
	CoreThreadStatus GetStatus() const { return m_evt; }

protected:
	void InvokeEvent() override;

	CoreThreadStatus m_evt;
};

// Carries one plugin event code to QuarnApp::DispatchPluginEvent.
class PluginEventForwarder : public qnActionEvent
{
public:
	explicit PluginEventForwarder(PluginEventType evt = CorePlugins_Loaded) : m_evt(evt) {}
	wxEvent* Clone() const override { return new PluginEventForwarder(*this); }

protected:
	void InvokeEvent() override;

	PluginEventType m_evt;
};

// Main-frame menu state: System "Shutdown" (133), "Load state" (134), "Save state" (135); the
// menus have no item 132.
void uiEnableSystemActions();
void uiDisableSystemActions();
void uiEnableStateActions();
void uiDisableStateActions();
void uiDisableItem132AndState();
void uiDisableItems132And133();
void uiRefreshCoreStatus();

// Enables or disables a main-frame menu item by id; the main frame installs it.
extern void (*mainFrameEnableMenuItem)(int id, bool enable);
