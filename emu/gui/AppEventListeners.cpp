// Listener interfaces, the status events and the main frame's machine-control menu state.
#include "gui/AppEventListeners.h"
#include "gui/App.h"

#include "System/CoreThread.h"

// Fans application, core-thread and plugin events out to registered listeners and switches the
// main frame's machine-control menu items. A core-thread or plugin code travels inside an event
// whose InvokeEvent hands it to the QuarnApp, and a listener's DispatchEvent turns the code it
// receives into a virtual handler call. The menu routines share mainFrameEnableMenuItem and first
// pass themselves to postedToGui, so the items are switched by the run that is not handed on.
EventBroadcaster<const CoreThreadStatus> coreThreadStatusListeners;
EventBroadcaster<const PluginEventType> pluginEventListeners;

// Starts as a no-op so the menu routines can run before a main frame installs its function;
// setItems calls it without a null check, so it must not be set to null.
void (*mainFrameEnableMenuItem)(int id, bool enable) = [](int, bool) {};

// --- Listeners -----------------------------------------------------------------------------------

AppStatusListener::AppStatusListener()
{
	appStatusListeners.Add(*this);
}

AppStatusListener::~AppStatusListener()
{
	appStatusListeners.Remove(*this);
}

void AppStatusListener::DispatchEvent(AppEventInfo& evt)
{
	switch (evt.evt_type)
	{
		case AppStatus_UiSettingsLoaded:
		case AppStatus_UiSettingsSaved:
			// The handlers take the ini by reference, so an event without one is dropped here.
			if (evt.ini)
				UiSettingsEvent(*evt.ini);
			break;
		case AppStatus_VmSettingsLoaded:
		case AppStatus_VmSettingsSaved:
			if (evt.ini)
				VmSettingsEvent(*evt.ini);
			break;
		case AppStatus_SettingsApplied: AppStatusEvent_OnSettingsApplied(); break;
		case AppStatus_Exiting: AppStatusEvent_OnExit(); break;
		default: break;
	}
}

CoreThreadStatusListener::CoreThreadStatusListener()
{
	coreThreadStatusListeners.Add(*this);
}

CoreThreadStatusListener::~CoreThreadStatusListener()
{
	coreThreadStatusListeners.Remove(*this);
}

void CoreThreadStatusListener::DispatchEvent(const CoreThreadStatus& status)
{
	switch (status)
	{
		case CoreThread_Indeterminate: break;
		case CoreThread_Started: CoreThread_OnStarted(); break;
		case CoreThread_Resumed: CoreThread_OnResumed(); break;
		case CoreThread_Suspended: CoreThread_OnSuspended(); break;
		case CoreThread_Reset: CoreThread_OnReset(); break;
		// CoreThread_Stopped (5) lands here, and so does any value without a case of its own.
		default: CoreThread_OnStopped(); break;
	}
}

PluginEventListener::PluginEventListener()
{
	pluginEventListeners.Add(*this);
}

PluginEventListener::~PluginEventListener()
{
	pluginEventListeners.Remove(*this);
}

void PluginEventListener::DispatchEvent(const PluginEventType& evt)
{
	// Indexed by the event code, so the order must match PluginEventType: CorePlugins_Opened is 3
	// and picks the fourth entry. A new code added before CorePlugins_Count without a handler here
	// would leave a null entry that passes the range check below.
	static void (PluginEventListener::*const handlers[CorePlugins_Count])() = {
		&PluginEventListener::CorePlugins_OnLoaded, &PluginEventListener::CorePlugins_OnInit,
		&PluginEventListener::CorePlugins_OnOpening, &PluginEventListener::CorePlugins_OnOpened,
		&PluginEventListener::CorePlugins_OnClosing, &PluginEventListener::CorePlugins_OnClosed,
		&PluginEventListener::CorePlugins_OnShutdown, &PluginEventListener::CorePlugins_OnUnloaded,
	};
	if (evt >= 0 && evt < CorePlugins_Count)
		(this->*handlers[evt])();
}

// --- Status events -------------------------------------------------------------------------------

void CoreThreadStatusEvent::InvokeEvent()
{
	if (QuarnApp* app = appGetApp())
		app->DispatchCoreThreadStatus(m_evt);
}

void PluginEventForwarder::InvokeEvent()
{
	if (QuarnApp* app = appGetApp())
		app->DispatchPluginEvent(m_evt);
}

// --- Menu state ----------------------------------------------------------------------------------

namespace
{
// Posted to the GUI thread when called elsewhere: true when the caller must stop.
bool postedToGui(void (*fn)())
{
	wxAppWithHelpers* app = wxAppWithHelpers::Get();
	// Without an application object this is false, and the caller switches the items directly on
	// its own thread.
	return app && app->TryInvokeAsync(fn);
}

void setItems(std::initializer_list<int> ids, bool enable)
{
	for (int id : ids)
		mainFrameEnableMenuItem(id, enable);
}
}

void uiEnableSystemActions()
{
	if (postedToGui(uiEnableSystemActions))
		return;
	setItems({132, 133, 134, 135}, true);
}

void uiDisableSystemActions()
{
	if (postedToGui(uiDisableSystemActions))
		return;
	setItems({132, 133, 134, 135}, false);
}

void uiEnableStateActions()
{
	if (postedToGui(uiEnableStateActions))
		return;
	setItems({134, 135}, true);
}

void uiDisableStateActions()
{
	if (postedToGui(uiDisableStateActions))
		return;
	setItems({134, 135}, false);
}

void uiDisableItem132AndState()
{
	if (postedToGui(uiDisableItem132AndState))
		return;
	// Item 133 keeps its state.
	setItems({132, 134, 135}, false);
}

void uiDisableItems132And133()
{
	if (postedToGui(uiDisableItems132And133))
		return;
	setItems({132, 133}, false);
}

void uiRefreshCoreStatus()
{
	if (postedToGui(uiRefreshCoreStatus))
		return;
	// CoreThreadStatusListener calls no handler for the indeterminate status, so this announces a
	// refresh without reporting a start, stop or reset.
	if (QuarnApp* app = appGetApp())
		app->PostEvent(CoreThreadStatusEvent(CoreThread_Indeterminate));
	setItems({134, 135}, TheCoreThread.IsMachineActive());
}
