// Event pumping and dialog answering for the program-log tests.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>

void pumpEvents();
// Pumps until done() or the time-out; false on time-out.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
wxDialog* findModalDialog();
// The labels of a window and all its children, one a line.
wxString collectTexts(wxWindow* window);

// Ends the next modal dialog with the answer: by clicking its button with the toolkit's input
// simulator, or by ending it directly. Counts the dialogs it saw.
class DialogAnswerer
{
public:
	explicit DialogAnswerer(int answer, bool click = false);
	~DialogAnswerer();
	int Shown() const { return m_shown; }
	const wxString& Texts() const { return m_texts; }

private:
	void Poll();

	wxTimer m_timer;
	int m_answer;
	bool m_click;
	bool m_clicked = false;
	bool m_done = false;
	int m_retries = 0;
	int m_shown = 0;
	wxString m_texts;
};
