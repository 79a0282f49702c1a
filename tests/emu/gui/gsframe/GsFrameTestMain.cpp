// The GS window and keyboard command tests run inside one QuarnApp (only the toolkit, the
// application base and the executor are started) under Xvfb; main pumps the events the tests
// wait for.
#include "GsFrameTestSupport.h"

#include "TestSupport/EventPump.h"
#include "gui/AppHost.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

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
	delete wxLog::SetActiveTarget(new wxLogStderr);
	wxInitAllImageHandlers();
	QuarnApp* app = appGetApp();
	app->wxAppWithHelpers::OnInit();
	appInstallHostWithoutSaveEvents();
	app->GetExecutor().Start();
	const int rc = runAllTestsInEventLoop();
	app->GetExecutor().ShutdownThread();
	wxEntryCleanup();
	return rc;
}
