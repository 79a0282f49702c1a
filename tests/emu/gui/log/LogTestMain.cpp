// The program-log tests run inside a toolkit application under Xvfb: main sets up the toolkit and
// an event loop that the tests pump.
#include "LogTestSupport.h"

#include "TestSupport/EventPump.h"
#include "TestSupport/FailureEcho.h"
#include "gui/AppHost.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <thread>

// Gives the log tests an event loop to run in, ways to pump it, and an automatic user for modal
// dialogs. DialogAnswerer polls from a timer because a modal dialog blocks the code that opened
// it, while its nested loop still delivers timer events. A poll that finds such a dialog either
// clicks a button and leaves the dialog to close itself, or reads its texts and ends it directly.
void pumpEvents()
{
	pumpTestEvents();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
	return pumpTestEventsUntil(done, timeoutMs);
}

wxDialog* findModalDialog()
{
	for (wxWindow* w : wxTopLevelWindows)
	{
		wxDialog* d = dynamic_cast<wxDialog*>(w);
		if (d && d->IsModal() && d->IsShown())
			return d;
	}
	return nullptr;
}

DialogAnswerer::DialogAnswerer(int answer, bool click)
	: m_answer(answer), m_click(click)
{
	m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
	m_timer.Start(30);
}

DialogAnswerer::~DialogAnswerer()
{
	m_timer.Stop();
}

void DialogAnswerer::Poll()
{
	wxDialog* dialog = findModalDialog();
	if (!dialog || m_done)
		return;
	++m_shown;
	wxWindow* button = m_answer == wxID_NONE ? nullptr : dialog->FindWindow(m_answer);
	if (m_click && button)
	{
		// A click may have no effect, so after the first one each 20th poll clicks again: at 30 ms
		// a poll, about 600 ms apart.
		if (m_clicked && ++m_retries % 20 != 0)
			return;
		dialog->Raise();
		dialog->Update();
		clickWindowCentre(button);
		m_clicked = true;
		return;
	}
	m_done = true;
	// Read before EndModal, since the caller may destroy the dialog once its modal loop ends.
	m_texts = collectTexts(dialog);
	dialog->EndModal(m_answer);
}

wxString collectTexts(wxWindow* window)
{
	wxString texts = window->GetLabel() + L"\n";
	for (wxWindow* child : window->GetChildren())
		texts += collectTexts(child);
	return texts;
}

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	installFailureEcho();
	wxApp::SetInstance(new wxApp);
	if (!wxEntryStart(argc, argv))
		return 2;
	wxTheApp->CallOnInit();
	// The machine's folders and files from the settings, as under the application.
	static AppSettingsHost settingsHost;
	hostInstall(&settingsHost);
	failOnToolkitAssertions();
	const int rc = runAllTestsInEventLoop();
	wxEntryCleanup();
	return rc;
}
