// A console writer that drops everything, so that log lines do not weigh on the figures.
#pragma once

#include "Utilities/Console.h"

inline void benchSilenceConsole()
{
	static const ConsoleWriter quiet = {[](const wxString&) {}, [](const wxString&) {}, [](ConsoleColour) {},
		[](const wxString&) {}, [] {}, [](const wxString&) {}, 0};
	consoleSetWriter(quiet);
}
