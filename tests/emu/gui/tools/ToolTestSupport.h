// Driving modal dialogs in the dialog tests: a script of steps run from a timer while a modal
// loop runs, clicks and keys through the toolkit's input simulator, and window screenshots.
#pragma once

#include "../log/LogTestSupport.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

// Runs the steps one per tick (every 40 ms) while a modal dialog is shown; a step that answers
// false is tried again on the next tick; a stalled script fails the test. Steps see the innermost modal dialog; a step whose
// action opens another modal dialog lets the next steps run inside that dialog's loop.
class ModalScript
{
public:
	using Step = std::function<bool(wxDialog& top)>;
	explicit ModalScript(std::vector<Step> steps);
	~ModalScript();
	bool Finished() const { return m_next >= m_steps.size(); }

private:
	void Tick();

	std::vector<Step> m_steps;
	size_t m_next = 0;
	int m_ticks = 0;  // a script that stalls for 16 s fails and ends the dialog
	wxTimer m_timer;
};

// The innermost modal dialog shown, or null.
wxDialog* topModalDialog();

// Clicks the middle of the window with the input simulator; the events arrive with the next
// turns of the event loop.
void clickWindow(wxWindow* window);
// Types the text into the focused control.
void typeText(const wxString& text);
void pressKey(int keycode);
// The dialog's button by id (anywhere below it), or null.
wxButton* findButton(wxWindow* dialog, int id);
// Writes the window's client area as a PNG in the build folder (the test's working folder).
bool saveScreenshot(wxWindow* window, const std::string& name);
