// Logging of listener errors for every broadcaster.
#include "Utilities/EventBroadcaster.h"

#include "ThreadingInternal.h"

// Reports an exception caught from an event listener through Threading::ConsoleErrorLine, with
// wording that tells RuntimeError and its subclasses from other BaseException types.
void eventListenerFailed(const Exception::BaseException& ex)
{
	if (dynamic_cast<const Exception::RuntimeError*>(&ex))
		Threading::ConsoleErrorLine(L"Ignoring runtime error thrown from event listener: " + ex.DiagnosticText());
	else
		Threading::ConsoleErrorLine(L"Ignoring non-runtime BaseException thrown from event listener: " + ex.DiagnosticText());
}
