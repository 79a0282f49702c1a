// The process entry: the toolkit's entry with QuarnApp as the application object. A terminal's
// interrupt or a termination request ends the run through the application's exit (pending
// saves are still waited for) instead of killing it.
#include "gui/App.h"
#include "gui/FirstRunWizard.h"
#include "gui/MainFrame.h"
#include "gui/UserMode.h"

#include <wx/init.h>

#include <csignal>
#include <pthread.h>
#include <thread>

namespace
{
void waitForExitSignals(sigset_t signals)
{
	for (;;)
	{
		int sig = 0;
		if (sigwait(&signals, &sig) != 0)
			continue;
		if (QuarnApp* app = appGetApp())
			app->PostRpcMethod([] {
				if (QuarnApp* self = appGetApp())
					self->BeginExit();
			});
	}
}
}

int main(int argc, char** argv)
{
	// Blocked here, before any other thread exists: only the waiter below receives them.
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGINT);
	sigaddset(&signals, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &signals, nullptr);
	std::thread(waitForExitSignals, signals).detach();

	firstTimeWizardRunner = firstRunWizardRun;
	installMainFrame();
	wxApp::SetInstance(new QuarnApp);
	const int rc = wxEntry(argc, argv);
	if (appHelpRequested)
		return 0;
	if (appProcessExitStatus != 0)
		return appProcessExitStatus;
	return rc < 0 ? 1 : rc;
}
