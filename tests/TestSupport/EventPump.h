// Event pumping for the toolkit tests: a test's main runs one event loop and the tests wait for
// events by pumping it (or the modal dialog's loop running inside it).
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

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

// The deadline of a wait for an event: only a guard against a hang, long enough for a loaded host.
constexpr int TestHangGuardMs = 120000;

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

// Runs every test inside the test event loop; RUN_ALL_TESTS's result.
inline int runAllTestsInEventLoop()
{
	wxGUIEventLoop loop;
	wxEventLoopActivator active(&loop);
	testEventLoop() = &loop;
	const int rc = RUN_ALL_TESTS();
	testEventLoop() = nullptr;
	return rc;
}

// A toolkit assertion is a test failure, not a dialog that waits for a user.
inline void failOnToolkitAssertions()
{
	wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
		ADD_FAILURE() << "toolkit assertion " << file << ":" << line << " " << func << " " << cond << " " << msg;
	});
}

// Destroys every top-level window and pumps until they are gone (closed windows go at idle time)
// or the time runs out.
inline void destroyTestTopLevels(int timeoutMs)
{
	for (wxWindow* w : wxTopLevelWindows)
		if (!w->IsBeingDeleted())
			w->Destroy();
	pumpTestEventsUntil([] {
		wxTheApp->ProcessIdle();
		return wxTopLevelWindows.empty();
	}, timeoutMs);
}

// A simulated mouse click in the middle of the window.
inline void clickWindowCentre(wxWindow* window)
{
	wxUIActionSimulator sim;
	const wxRect r = window->GetScreenRect();
	sim.MouseMove(r.GetX() + r.GetWidth() / 2, r.GetY() + r.GetHeight() / 2);
	sim.MouseClick();
}
