/*
 * Gives the settings-page tests their fixtures and drives real widgets for them. The sandbox sets
 * up logging, image support and the settings folder, and removes leftover windows when it ends.
 * TwoPageDlg builds two RecordingPanels, which enter themselves in the shared list
 * RecordingPanel::made, and picks them up from there. Clicks and drags are simulated input with
 * events pumped in between; iniValue and fileBytes read back what reached the disk.
 */
#include "DialogTestSupport.h"

#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/uiaction.h>

#include "TestSupport/EventPump.h"
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

std::vector<RecordingPanel*> RecordingPanel::made;

RecordingPanel::RecordingPanel(wxWindow* parent)
	: ApplyingPanelBase(parent, wxVERTICAL)
	, Check(new wxCheckBox(this, wxID_ANY, L"Setting"))
{
	GetSizer()->Add(Check);
	made.push_back(this);
}

RecordingPanel::~RecordingPanel()
{
	// The slot is nulled, not erased, so the other pages keep their index; if the list was cleared
	// since, nothing matches.
	std::replace(made.begin(), made.end(), this, static_cast<RecordingPanel*>(nullptr));
}

void RecordingPanel::StoreToConfig()
{
	// Counting and storing come before OnStore, so a callback that throws leaves a counted store
	// and a changed setting behind.
	++stores;
	appSettings().RecentIsoCount = Value;
	if (OnStore)
		OnStore(*this);
}

TwoPageDlg::TwoPageDlg(wxWindow* parent)
	: SettingsDialogBase(parent, L"Two pages", 450)
{
	SetName(L"Dialog:" + GetNameStatic());
	CreateBook();
	// Without this, entries 0 and 1 could be pages of an earlier dialog.
	RecordingPanel::made.clear();
	AddPage<RecordingPanel>(L"EE/IOP", ConfigIcon_Cpu);
	AddPage<RecordingPanel>(L"Second", ConfigIcon_Video);
	First = RecordingPanel::made.at(0);
	Second = RecordingPanel::made.at(1);
	FinishLayout(m_book);
}

CaptionAnswerer::CaptionAnswerer(const wxString& caption, int answer)
{
	// The timer also fires inside a modal loop, which is how a dialog that blocks its caller gets
	// answered; dialogs with another title stay open.
	m_timer.Bind(wxEVT_TIMER, [this, caption, answer](wxTimerEvent&) {
		wxDialog* dialog = findModalDialog();
		if (!dialog || dialog->GetTitle() != caption)
			return;
		++m_shown;
		m_texts = collectTexts(dialog);
		dialog->EndModal(answer);
	});
	m_timer.Start(30);
}

void clickWindow(wxWindow* window)
{
	ASSERT_NE(window, nullptr);
	bool clicked = false;
	auto seen = [&clicked](wxEvent& evt) {
		clicked = true;
		evt.Skip();
	};
	// Mark the click as soon as any handler sees it, before modal loops that it may start.
	window->Bind(wxEVT_LEFT_UP, seen);
	window->Bind(wxEVT_BUTTON, seen);
	window->Bind(wxEVT_CHECKBOX, seen);
	wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window));
	if (top)
		top->Raise();
	pumpUntil([] { return false; }, 60);
	wxUIActionSimulator sim;
	const wxRect r = window->GetScreenRect();
	sim.MouseMove(r.GetX() + r.GetWidth() / 2, r.GetY() + r.GetHeight() / 2);
	pumpEvents();
	sim.MouseClick();
	EXPECT_TRUE(pumpUntil([&] { return clicked; }, 2000)) << "click not delivered";
	// The handler refers to a local variable, so it must be gone before the function returns.
	window->Unbind(wxEVT_LEFT_UP, seen);
	window->Unbind(wxEVT_BUTTON, seen);
	window->Unbind(wxEVT_CHECKBOX, seen);
	pumpUntil([] { return false; }, 30);
}

std::string iniValue(const wxFileName& file, const std::string& section, const std::string& key)
{
	// configparser rejects keys outside a section, hence the added [root] line; optionxform=str
	// keeps the case of keys, and interpolation is off so that a percent sign stays literal.
	const std::string script = "import configparser,sys\n"
							   "c=configparser.ConfigParser(interpolation=None)\n"
							   "c.optionxform=str\n"
							   "c.read_string('[root]\\n'+open(sys.argv[1],encoding='utf-8').read())\n"
							   "print(c.get(sys.argv[2],sys.argv[3],fallback='<missing>'),end='')\n";
	return commandOutput("python3 -c " + shellQuote(script) + " " + shellQuote(std::string(file.GetFullPath().utf8_str())) +
						 " " + shellQuote(section) + " " + shellQuote(key));
}

std::string fileBytes(const wxFileName& file)
{
	std::ifstream in(std::string(file.GetFullPath().fn_str()), std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void moveSlider(wxSlider* slider, int value)
{
	ASSERT_NE(slider, nullptr);
	const wxRect r = slider->GetScreenRect();
	const int span = slider->GetMax() - slider->GetMin();
	// Maps a value to a pixel, leaving 8 pixels at each end: width 116, range 0 to 5 and value 3
	// give left + 8 + 100 * 3 / 5 = left + 68. An empty range divides by 1.
	const auto xOf = [&](int v) { return r.GetLeft() + 8 + (r.GetWidth() - 16) * (v - slider->GetMin()) / (span ? span : 1); };
	const int y = r.GetTop() + r.GetHeight() / 2;
	wxUIActionSimulator sim;
	sim.MouseMove(xOf(slider->GetValue()), y);
	pumpEvents();
	sim.MouseDown();
	pumpUntil([] { return false; }, 50);
	// Past the end for the extremes, so that the knob reaches them.
	const int target = value == slider->GetMax() ? r.GetRight() + 40 : value == slider->GetMin() ? r.GetLeft() - 40 : xOf(value);
	sim.MouseMove(target, y);
	pumpUntil([] { return false; }, 50);
	sim.MouseUp();
	pumpUntil([&] { return slider->GetValue() == value; }, 1000);
	if (slider->GetValue() == value)
		return;
	// SetValue sends no event, so both slider notifications are sent by hand.
	slider->SetValue(value);
	wxScrollEvent changed(wxEVT_SCROLL_CHANGED, slider->GetId(), value);
	changed.SetEventObject(slider);
	slider->GetEventHandler()->ProcessEvent(changed);
	wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
	moved.SetEventObject(slider);
	moved.SetInt(value);
	slider->GetEventHandler()->ProcessEvent(moved);
}

GuiSettingsSandbox::GuiSettingsSandbox()
{
	// Toolkit log messages go to standard error, never into a modal box that nobody answers.
	static wxLogStderr* toStderr = nullptr;
	if (!toStderr)
	{
		toStderr = new wxLogStderr;
		// SetActiveTarget hands back the previous target, which the caller then owns.
		delete wxLog::SetActiveTarget(toStderr);
	}
	if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
		wxImage::AddHandler(new wxPNGHandler);
	appInitSettingsFolder(false);
	RecordingPanel::made.clear();
}

GuiSettingsSandbox::~GuiSettingsSandbox()
{
	// Runs before the base class is torn down, so the windows go while the settings sandbox still
	// stands.
	destroyTopLevels();
}

bool saveTestScreenshot(SettingsDialogBase& dialog, const wxString& name)
{
	dialog.Raise();
	dialog.Update();
	pumpUntil([] { return false; }, 200);
	return dialog.SaveScreenshot(wxString(QUARN_SCREENSHOT_DIR) + L"/" + name + L".png");
}

void destroyTopLevels()
{
	destroyTestTopLevels(1000);
}
