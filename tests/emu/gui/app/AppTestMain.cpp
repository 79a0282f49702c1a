// The application tests run inside one QuarnApp (its start-up is not run: only the toolkit and the
// application base are set up) under Xvfb; main pumps the events the tests wait for.
#include "AppTestSupport.h"

#include "TestSupport/EventPump.h"
#include "gui/AppHost.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/init.h>

void pumpEvents()
{
	pumpTestEvents();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
	return pumpTestEventsUntil(done, timeoutMs);
}

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	wxApp::SetInstance(new QuarnApp);
	if (!wxEntryStart(argc, argv))
		return 2;
	// The base's start-up only (its event connections, no settings, executor or windows) and the
	// application's host without its savestate events.
	appGetApp()->wxAppWithHelpers::OnInit();
	appInstallHostWithoutSaveEvents();
	const int rc = runAllTestsInEventLoop();
	wxEntryCleanup();
	return rc;
}
