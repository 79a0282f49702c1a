// The process entry: the toolkit's entry with QuarnApp as the application object. A terminal's
// interrupt or a termination request ends the run through the application's exit (pending
// saves are still waited for) instead of killing it.
#include "gui/App.h"
#include "gui/FirstRunWizard.h"
#include "gui/MainFrame.h"
#include "gui/UserMode.h"

#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// How long the GUI thread has to take a termination request before the process ends without it.
constexpr time_t ExitRequestSeconds = 3;
// The GUI thread took the last exit request.
std::atomic<bool> exitRequestTaken{false};

// Standard error as the process got it (the program log redirects the descriptor to itself).
int originalStderr = -1;

[[noreturn]] void endAtOnce(const char* why)
{
	const std::string text = std::string("Quarn: ") + why + "; the run ends at once.\n";
	if (::write(originalStderr >= 0 ? originalStderr : STDERR_FILENO, text.data(), text.size()) < 0)
	{
	}
	_exit(1);
}

void waitForExitSignals(sigset_t signals)
{
	for (;;)
	{
		int sig = 0;
		if (sigwait(&signals, &sig) != 0)
			continue;
		exitRequestTaken = false;
		if (QuarnApp* app = appGetApp())
			app->PostRpcMethod([] {
				exitRequestTaken = true;
				if (QuarnApp* self = appGetApp())
					self->BeginExit();
			});
		// The GUI thread may not run its event loop (a long start-up step, a dialog of the toolkit):
		// a request it has not taken within a few seconds, or a second one, ends the process.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ExitRequestSeconds);
		while (!exitRequestTaken)
		{
			const auto left = deadline - std::chrono::steady_clock::now();
			if (left <= std::chrono::seconds(0))
				endAtOnce("the termination request was not taken");
			const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
			const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
			if (sigtimedwait(&signals, nullptr, &wait) > 0)
				endAtOnce("a second termination request came");
		}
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
	originalStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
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
