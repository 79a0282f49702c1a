// The application's assertion handler: the report to the debugger output and the console, then
// the assertion dialog with a stack trace; the user breaks, goes on, or ignores every later one.
#pragma once

#include "Utilities/Assertions.h"

bool appAssertHandler(const AssertionSite& site, const wchar_t* msg);
// The calling thread's stack, one line per frame, the first 3 frames skipped, at most 200.
wxString stackTraceText();
// True once the user chose Ignore.
bool appAssertionsIgnored();
