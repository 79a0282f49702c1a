// Event pumping for the toolkit tests: a test's main runs one event loop and the tests wait for
// events by pumping it (or the modal dialog's loop running inside it).
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <chrono>
#include <functional>

// The test main's event loop while it runs; null before and after.
inline wxGUIEventLoop*& testEventLoop()
{
	static wxGUIEventLoop* loop = nullptr;
	return loop;
}

inline void pumpTestEvents()
{
	if (wxTheApp)
		wxTheApp->ProcessPendingEvents();
	// The loop running now: the test's own, or a modal dialog's inside it.
	wxEventLoopBase* loop = testEventLoop() ? wxEventLoopBase::GetActive() : nullptr;
	if (loop)
	{
		while (loop->Pending())
			loop->Dispatch();
		loop->DispatchTimeout(2);
	}
	if (wxTheApp)
		wxTheApp->ProcessPendingEvents();
}

// Pumps until done answers true (true) or the time runs out (false).
inline bool pumpTestEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!done())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		pumpTestEvents();
	}
	return true;
}
