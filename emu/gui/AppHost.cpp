// The application's host of the machine: the settings' folders, messages and exceptions on the
// GUI thread, savestate events that steer the menus, the pending-save count and the GS window's
// title.
#include "gui/AppHost.h"
#include "gui/App.h"
#include "gui/ActionEvents.h"
#include "gui/AppCoreThread.h"
#include "gui/AppEventListeners.h"
#include "gui/AppSaveStates.h"
#include "gui/GsFrame.h"
#include "gui/MsgBoxes.h"

namespace
{
class AppGuiThreadHost : public AppSettingsHost
{
public:
	// Re-thrown on the GUI thread.
	bool PostUnclaimedException(Exception::BaseException* ex) override
	{
		const ExceptionRethrowEvent evt(ex);
		return appPostGuiEvent && appPostGuiEvent(evt);
	}
	bool RunGlobalAccelerator(uint32_t code) override { return appRunGlobalAccelerator(code); }
};

class AppHost final : public AppGuiThreadHost
{
public:
	// Logged, then shown on the GUI thread without holding the caller (the core thread may be
	// what the GUI thread waits for).
	void ShowMessage(const std::string& title, const std::string& text) override
	{
		Host::ShowMessage(title, text);
		if (QuarnApp* app = appGetApp())
			app->CallAfter([caption = wxString::FromUTF8(title.c_str()), body = wxString::FromUTF8(text.c_str())] {
				Msgbox::Alert(body, caption);
			});
	}
	SysExecutorWorker* Executor() override { return appExecutor(); }
	void OnSaveStarted() override { uiDisableStateActions(); }
	void OnSaveCaptured() override { uiEnableStateActions(); }
	void OnSaveWriting() override
	{
		if (QuarnApp* app = appGetApp())
			app->StartPendingSave();
	}
	void OnSaveFinished() override
	{
		if (QuarnApp* app = appGetApp())
			app->ClearPendingSave();
	}
	void OnLoadStarted() override
	{
		uiDisableSystemActions();
		uiDisableStateActions();
	}
	void OnSlotBackupChanged(bool aboutToSave) override { States_UpdateBackupMenuItem(aboutToSave); }
	void ShowStateResult(const wxString& text) override
	{
		if (QuarnApp* app = appGetApp())
			app->CallAfter([text] {
				if (QuarnApp* app = appGetApp())
					if (GsFrame* gs = dynamic_cast<GsFrame*>(app->GetGsFrame()))
						gs->ShowStatus(text);
			});
	}
	bool DeleteSaveThread(Threading::qnThread* thread) override
	{
		QuarnApp* app = appGetApp();
		if (app)
			app->DeleteThread(thread);
		return app != nullptr;
	}
};
} // namespace

// Never destroyed: threads still running at exit may report to it.
void appInstallHost()
{
	static AppHost* const appHost = new AppHost;
	hostInstall(appHost);
}

void appInstallHostWithoutSaveEvents()
{
	static AppGuiThreadHost* const partsHost = new AppGuiThreadHost;
	hostInstall(partsHost);
}
