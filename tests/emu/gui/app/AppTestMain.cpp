// The application tests run inside one QuarnApp (its start-up is not run: only the toolkit and the
// application base are set up) under Xvfb; main pumps the events the tests wait for.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>

namespace
{
wxGUIEventLoop* testLoop;
}

void pumpEvents()
{
	if (wxTheApp)
		wxTheApp->ProcessPendingEvents();
	if (testLoop)
	{
		while (testLoop->Pending())
			testLoop->Dispatch();
		testLoop->DispatchTimeout(2);
	}
	if (wxTheApp)
		wxTheApp->ProcessPendingEvents();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!done())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		pumpEvents();
	}
	return true;
}

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	wxApp::SetInstance(new QuarnApp);
	if (!wxEntryStart(argc, argv))
		return 2;
	// The base's start-up only: its event connections, no settings, executor or windows.
	appGetApp()->wxAppWithHelpers::OnInit();
	int rc;
	{
		wxGUIEventLoop loop;
		wxEventLoopActivator active(&loop);
		testLoop = &loop;
		rc = RUN_ALL_TESTS();
		testLoop = nullptr;
	}
	wxEntryCleanup();
	return rc;
}
