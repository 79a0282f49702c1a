// The main frame tests run inside one QuarnApp under Xvfb (its start-up is not run: the toolkit,
// the application base and the main frame's hooks are set up); main pumps the events.
#include "MainFrameTestSupport.h"

#include "TestSupport/EventPump.h"
#include "gui/AppHost.h"
#include "TestSupport/FailureEcho.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/init.h>

namespace
{
// Torn down before the toolkit's own environment: the executor stops and the shared pictures go
// while the toolkit still exists.
class AppEnvironment : public ::testing::Environment
{
public:
	void TearDown() override
	{
		tearDownMachine();
		if (QuarnApp* app = appGetApp())
		{
			app->GetExecutor().ShutdownThread();
			app->ReleaseGuiResources();
		}
	}
};
}

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	installFailureEcho();
	::testing::AddGlobalTestEnvironment(new AppEnvironment);
	wxApp::SetInstance(new QuarnApp);
	if (!wxEntryStart(argc, argv))
		return 2;
	appGetApp()->wxAppWithHelpers::OnInit();
	appInstallHostWithoutSaveEvents();
	wxInitAllImageHandlers();
	installMainFrame();
	// The settings set-up would move the log file and redirect standard output into the program
	// log: the tests keep their own output.
	appEnableAllLogging = [] {};
	appDisableDiskLogging = [] {};
	// The scopes of the commands hold the machine through the executor.
	appGetApp()->GetExecutor().Start();
	failOnToolkitAssertions();
	const int rc = runAllTestsInEventLoop();
	wxEntryCleanup();
	return rc;
}
