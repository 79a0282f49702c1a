// The whole application started in a test process: QuarnApp's start-up with the given command
// line (argv[0] first), its standard output and error given back to the test's report afterwards.
#pragma once

#include "gui/App.h"

#include <wx/init.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// 1 when the start-up ran to its main loop, 0 when it ended early, -1 when the toolkit could not start.
// beforeStartup runs once the toolkit is up (timers work), just before the start-up.
inline int startAppInProcess(std::vector<std::string> words, const std::function<void()>& beforeStartup = {})
{
	// Kept for the toolkit, which holds on to the arguments.
	static int n;
	n = int(words.size());
	static std::vector<std::string> kept;
	kept = std::move(words);
	static std::vector<char*> argv;
	argv.clear();
	for (std::string& w : kept)
		argv.push_back(w.data());
	argv.push_back(nullptr);

	// The application sends standard output into its log: the test's report keeps the terminal.
	const int savedOut = dup(1), savedErr = dup(2);
	wxApp::SetInstance(new QuarnApp);
	if (!wxEntryStart(n, argv.data()))
		return -1;
	if (beforeStartup)
		beforeStartup();
	const bool started = wxTheApp->CallOnInit();
	dup2(savedOut, 1);
	dup2(savedErr, 2);
	// Later settings applications would take them again.
	appEnableAllLogging = [] {};
	return started ? 1 : 0;
}
