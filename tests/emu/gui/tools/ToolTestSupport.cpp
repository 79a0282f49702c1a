// Modal scripts, simulated input and screenshots for the dialog tests.
#include "ToolTestSupport.h"

#include "TestSupport/EventPump.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <wx/toplevel.h>

// Drives modal dialogs from inside their own event loop: while the test is blocked in that loop, a
// timer hands steps to the innermost modal dialog. The steps act on it through the click, key and
// lookup helpers below. The timer and the screenshot code both use topModalDialog to tell whether
// a modal loop is running.
ModalScript::ModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
{
	m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
	m_timer.Start(40);
}

ModalScript::~ModalScript()
{
	m_timer.Stop();
}

void ModalScript::Tick()
{
	if (Finished())
		return;
	wxDialog* top = topModalDialog();
	if (!top)
		return;
	// The count covers the whole script, is not reset by a step that succeeds, and leaves out
	// ticks that find no dialog.
	if (++m_ticks > 400)
	{
		ADD_FAILURE() << "the modal script stalled at step " << m_next;
		m_next = m_steps.size();
		top->EndModal(wxID_ABORT);
		return;
	}
	// m_next moves on before the step runs: a step that opens another modal dialog returns only
	// once that dialog closes, and ticks inside it need the next steps. A false answer steps back
	// only if no nested tick has moved m_next.
	const size_t index = m_next++;
	if (!m_steps[index](*top) && m_next == index + 1)
		m_next = index;
}

wxDialog* topModalDialog()
{
	for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
	{
		wxDialog* d = dynamic_cast<wxDialog*>(*it);
		if (d && d->IsModal() && d->IsShown())
			return d;
	}
	return nullptr;
}

void clickWindow(wxWindow* window)
{
	wxWindow* top = wxGetTopLevelParent(window);
	top->Raise();
	top->Update();
	clickWindowCentre(window);
}

void typeText(const wxString& text)
{
	wxUIActionSimulator sim;
	sim.Text(text.utf8_str());
}

void pressKey(int keycode)
{
	wxUIActionSimulator sim;
	sim.Char(keycode);
}

wxButton* findButton(wxWindow* dialog, int id)
{
	return dynamic_cast<wxButton*>(dialog->FindWindow(id));
}

bool saveScreenshot(wxWindow* window, const std::string& name)
{
	if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
		wxImage::AddHandler(new wxPNGHandler);
	window->Raise();
	window->Refresh();
	window->Update();
	// Inside a modal loop the test's own loop cannot be pumped; the window is drawn already.
	if (!topModalDialog())
		for (int i = 0; i < 10; i++)
			pumpEvents();
	const wxSize size = window->GetClientSize();
	wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
	{
		wxClientDC source(window);
		wxMemoryDC target(bitmap);
		target.Blit(0, 0, size.GetWidth(), size.GetHeight(), &source, 0, 0);
	}
	return bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(name.c_str()), wxBITMAP_TYPE_PNG);
}
