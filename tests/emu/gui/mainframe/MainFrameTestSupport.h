// Shared pieces of the main frame tests: the event pump, an answerer for modal dialogs, a
// settings sandbox with its folder set up, and the machine (demo ROM as BIOS, the stand-in
// plugins, the CPU providers and the application's executor) that the boot tests run.
#pragma once

#include "SettingsTestSupport.h"

#include "gui/App.h"
#include "gui/MainFrame.h"

#include "TestSupport/ConsoleCapture.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <string>

void pumpEvents();
// Pumps until done() holds; false after the time-out.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Answers the modal dialogs titled caption: clicks the button with the id through the toolkit's
// input simulator (or ends the dialog with it when click is false), keeping the dialog's texts.
class DialogAnswer
{
public:
	DialogAnswer(const wxString& caption, int answer, bool click = true);
	~DialogAnswer();
	int Shown() const { return m_shown; }
	const wxString& Texts() const { return m_texts; }

private:
	void Poll();

	wxTimer m_timer;
	wxString m_caption;
	int m_answer;
	bool m_click;
	int m_shown = 0;
	int m_tries = 0;
	wxDialog* m_current = nullptr;
	wxString m_texts;
};

wxString collectTexts(wxWindow* window);

// A settings folder of its own with the settings record set up; destroys the windows left.
class FrameSandbox : public SettingsSandbox
{
public:
	FrameSandbox();
	~FrameSandbox();
	TempFolder files;
};

// The main frame, remembered by the application as its main frame and shown.
MainFrame* openMainFrame();
void closeMainFrame(MainFrame* frame);

// The machine: loaded once per process; BIOS = the demo ROM, memory cards off.
void setUpMachine(FrameSandbox& sandbox);
// Stops the machine (the core thread closed, no state active).
void shutDownMachine();
// Unloads the plugins and drops the CPU providers (the end of the test program).
void tearDownMachine();
// The number of times the demo ROM's line was written since the capture began.
int demoLines(const ConsoleCapture& capture);
