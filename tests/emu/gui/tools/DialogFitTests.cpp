// Every dialog and wizard page fits the screen this program runs on (the tests run it on a
// 1024x768 and on a 1280x1024 screen, with a window manager): the window lies inside the display's
// work area, each visible control inside its top-level window's client area (or inside the
// scrolled area that holds it), no control has zero size, every button is as large as its label
// needs and no button lies under another control; fitting again, or opening again, keeps a
// dialog's size. A screenshot of each goes to the build folder ("fit-<dialog>-<width>x<height>.png").
#include "ToolTestSupport.h"
#include "SettingsTestSupport.h"

#include "gui/AboutBoxDlg.h"
#include "gui/App.h"
#include "gui/FirstRunWizard.h"
#include "gui/GameDatabaseEditorPanel.h"
#include "gui/MemoryCardListPanel.h"
#include "gui/MsgBoxes.h"
#include "gui/NewMemoryCardDlg.h"
#include "gui/PluginSelectorPanel.h"
#include "gui/SettingsDialogs.h"
#include "gui/UserMode.h"
#include "gui/wxGuiTools.h"

#include <gtest/gtest.h>

#include <wx/bookctrl.h>
#include <wx/cmdline.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string describe(wxWindow* w)
{
	std::ostringstream s;
	s << wxString(w->GetClassInfo()->GetClassName()).utf8_string() << " \"" << w->GetLabel().utf8_string().substr(0, 40) << "\" ("
	  << w->GetName().utf8_string() << ") at " << w->GetScreenPosition().x << "," << w->GetScreenPosition().y << " "
	  << w->GetSize().x << "x" << w->GetSize().y;
	return s.str();
}

std::string text(const wxRect& r)
{
	std::ostringstream s;
	s << r.x << "," << r.y << " " << r.width << "x" << r.height;
	return s.str();
}

// The scrolled window between the window and its top level whose content is larger than its
// view, or null: a control there only has to lie inside the scrolled content.
wxScrolledWindow* scrollingAncestor(wxWindow* w)
{
	for (wxWindow* p = w->GetParent(); p && !p->IsTopLevel(); p = p->GetParent())
		if (auto* scrolled = dynamic_cast<wxScrolledWindow*>(p))
			return scrolled;
	return nullptr;
}

void collectShown(wxWindow* w, std::vector<wxWindow*>& out)
{
	for (wxWindow* child : w->GetChildren())
	{
		if (child->IsTopLevel() || !child->IsShown())
			continue;
		out.push_back(child);
		collectShown(child, out);
	}
}

bool isAncestor(wxWindow* a, wxWindow* w)
{
	for (wxWindow* p = w->GetParent(); p; p = p->GetParent())
		if (p == a)
			return true;
	return false;
}

// The faults of a shown top-level window, one a line; empty when it fits.
std::string fitFaults(wxTopLevelWindow* top)
{
	std::ostringstream faults;
	const int index = wxDisplay::GetFromWindow(top);
	const wxRect work = wxDisplay(index == wxNOT_FOUND ? 0 : unsigned(index)).GetClientArea();
	if (!work.Contains(top->GetRect()))
		faults << "window " << text(top->GetRect()) << " outside the work area " << text(work) << "\n";
	const wxRect client(top->ClientToScreen(wxPoint(0, 0)), top->GetClientSize());

	std::vector<wxWindow*> shown;
	collectShown(top, shown);
	std::vector<wxWindow*> controls;
	for (wxWindow* w : shown)
	{
		const wxRect rect = w->GetScreenRect();
		if (dynamic_cast<wxControl*>(w))
		{
			controls.push_back(w);
			if (rect.width <= 0 || rect.height <= 0)
				faults << "zero size: " << describe(w) << "\n";
		}
		if (wxScrolledWindow* scrolled = scrollingAncestor(w))
		{
			const wxPoint origin = scrolled->ClientToScreen(wxPoint(0, 0)) - scrolled->CalcScrolledPosition(wxPoint(0, 0));
			const wxRect content(origin, scrolled->GetVirtualSize());
			if (!content.Contains(rect))
				faults << "outside its scrolled area " << text(content) << ": " << describe(w) << "\n";
		}
		else if (!client.Contains(rect))
			faults << "outside the client area " << text(client) << ": " << describe(w) << "\n";
		if (auto* label = dynamic_cast<WrappingLabel*>(w))
		{
			// The text as wrapped to the label's width (or unwrapped) has to fit its size.
			label->UpdateWrapping(false);
			wxClientDC dc(label);
			dc.SetFont(label->GetFont());
			const wxString& shown = label->GetWrappedLabel().empty() ? label->GetLabel() : label->GetWrappedLabel();
			const wxSize needed = dc.GetMultiLineTextExtent(shown);
			if (needed.y > label->GetClientSize().y || needed.x > label->GetClientSize().x)
				faults << "text cut (needs " << needed.x << "x" << needed.y << "): " << describe(w) << "\n";
		}
		// A report list shows each column's title and cells whole, and all its columns side by side.
		if (auto* list = dynamic_cast<wxListCtrl*>(w); list && list->InReportView())
		{
			int total = 0;
			for (int col = 0; col < list->GetColumnCount(); col++)
			{
				wxListItem column;
				column.SetMask(wxLIST_MASK_TEXT);
				list->GetColumn(col, column);
				int needed = list->GetTextExtent(column.GetText()).x;
				for (long row = 0; row < list->GetItemCount(); row++)
					needed = std::max(needed, list->GetTextExtent(list->GetItemText(row, col)).x);
				if (list->GetColumnWidth(col) < needed + 8)
					faults << "column \"" << column.GetText().utf8_string() << "\" is " << list->GetColumnWidth(col)
						   << " px wide, its texts need " << needed + 8 << ": " << describe(w) << "\n";
				total += list->GetColumnWidth(col);
			}
			if (total > list->GetClientSize().x)
				faults << "columns of " << total << " px in a list " << list->GetClientSize().x << " px wide: " << describe(w) << "\n";
		}
		// Buttons show their whole label, spin controls both their buttons, sliders their value labels,
		// static texts their text.
		if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxSpinCtrl*>(w) || dynamic_cast<wxSpinCtrlDouble*>(w)
			|| (dynamic_cast<wxSlider*>(w) && w->HasFlag(wxSL_LABELS)))
		{
			const wxSize best = w->GetBestSize();
			if (rect.width < best.x || rect.height < best.y)
				faults << "label does not fit (needs " << best.x << "x" << best.y << "): " << describe(w) << "\n";
		}
	}
	// No band of nothing below the lowest control: the window is as tall as what it shows.
	int bottom = client.GetTop();
	for (wxWindow* w : controls)
		if (!scrollingAncestor(w))
			bottom = std::max(bottom, w->GetScreenRect().GetBottom());
	if (!controls.empty() && client.GetBottom() - bottom > 32)
		faults << "empty band of " << client.GetBottom() - bottom << " pixels below the lowest control in the client area "
			   << text(client) << "\n";
	for (wxWindow* w : controls)
	{
		if (!dynamic_cast<wxButton*>(w))
			continue;
		for (wxWindow* other : controls)
			if (other != w && !dynamic_cast<wxStaticBox*>(other) && !isAncestor(other, w) && !isAncestor(w, other)
				&& !scrollingAncestor(other) && other->GetScreenRect().Intersects(w->GetScreenRect()))
				faults << "button " << describe(w) << " under " << describe(other) << "\n";
	}
	return faults.str();
}

std::string screenTag()
{
	const wxSize size = wxGetDisplaySize();
	return std::to_string(size.x) + "x" + std::to_string(size.y);
}

// Waits until every plugin selector of the window has its entries: a page is checked as the
// user sees it once the scan is done.
void waitForScans(wxWindow* w)
{
	if (auto* selector = dynamic_cast<PluginSelectorPanel*>(w))
	{
		EXPECT_TRUE(pumpUntil([selector] { return !selector->IsScanning(); }, 10000));
	}
	for (wxWindow* child : w->GetChildren())
		if (!child->IsTopLevel())
			waitForScans(child);
}

void checkShown(wxTopLevelWindow* top, const std::string& name)
{
	ASSERT_TRUE(top);
	waitForScans(top);
	pumpUntil([] { return false; }, 100);
	EXPECT_EQ(fitFaults(top), "") << name << " on " << screenTag();
	EXPECT_TRUE(saveScreenshot(top, "fit-" + name + "-" + screenTag() + ".png")) << name;
}

void moveSlider(wxSlider* slider, int value)
{
	slider->SetValue(value);
	wxScrollEvent moved(wxEVT_SCROLL_CHANGED, slider->GetId(), value, wxHORIZONTAL);
	moved.SetEventObject(slider);
	slider->HandleWindowEvent(moved);
	pumpUntil([] { return false; }, 100);
}

// Every shown slider at each of its values, moved as a user moves it: the texts that describe
// the value fit as well.
void checkSliderValues(wxTopLevelWindow* top, const std::string& name)
{
	std::vector<wxWindow*> shown;
	collectShown(top, shown);
	for (wxWindow* w : shown)
	{
		auto* slider = dynamic_cast<wxSlider*>(w);
		if (!slider)
			continue;
		const int initial = slider->GetValue();
		for (int value = slider->GetMin(); value <= slider->GetMax(); value++)
		{
			moveSlider(slider, value);
			const std::string faults = fitFaults(top);
			EXPECT_EQ(faults, "") << name << " with " << describe(slider) << " at " << value << " on " << screenTag();
			if (!faults.empty())
				saveScreenshot(top, "fit-" + name + "-slider-" + std::to_string(value) + "-" + screenTag() + ".png");
		}
		moveSlider(slider, initial);
	}
}

// Shows a modeless dialog, lets the window manager place it, checks it (and each page of its
// book, with its sliders at each value), then destroys it.
void checkModeless(wxTopLevelWindow* top, const std::string& name)
{
	top->Show();
	pumpUntil([&] { return top->IsShownOnScreen(); }, 3000);
	pumpUntil([] { return false; }, 300);
	wxBookCtrlBase* book = nullptr;
	if (auto* settings = dynamic_cast<SettingsDialogBase*>(top))
		book = settings->GetBook();
	if (!book)
		checkShown(top, name);
	for (size_t page = 0; book && page < book->GetPageCount(); page++)
	{
		book->SetSelection(page);
		pumpUntil([] { return false; }, 200);
		std::string label = book->GetPageText(page).utf8_string();
		for (char& c : label)
			if (c == '/' || c == ' ')
				c = '-';
		checkShown(top, name + "-" + label);
		checkSliderValues(top, name + "-" + label);
	}
	top->Destroy();
	pumpEvents();
}

// Runs the modal box made by show and checks it while it is up.
void checkModal(const std::function<void()>& show, const std::string& name)
{
	ModalScript script({[&](wxDialog& top) {
		                    pumpUntil([] { return false; }, 300);
		                    checkShown(&top, name);
		                    return true;
	                    },
		[](wxDialog& top) {
			top.EndModal(wxID_CANCEL);
			return true;
		}});
	show();
	EXPECT_TRUE(script.Finished()) << name;
}

class DialogFit : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(getDefaultFolder(FolderId_Plugins).EnsureExists());
		// The stand-in plugins, as an installed program has its plugins: their long names are
		// what the plugin pages show.
		for (const auto& entry : std::filesystem::directory_iterator(QUARN_STANDIN_DIR))
			if (entry.path().extension() == ".so")
				std::filesystem::copy_file(entry.path(),
					std::filesystem::path(getDefaultFolder(FolderId_Plugins).ToString().utf8_string()) / entry.path().filename(),
					std::filesystem::copy_options::overwrite_existing);
		// The wizard runs before any settings file exists (it would offer to import them).
		if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) != "TheFirstTimeWizardsPages")
			appInitSettingsFolder(false);
	}
	void TearDown() override
	{
		for (wxWindow* w : wxTopLevelWindows)
			w->Destroy();
		pumpEvents();
	}
	SettingsSandbox sandbox;
};

TEST_F(DialogFit, TheSettingsDialogsAndEachOfTheirPages)
{
	checkModeless(new AppSettingsDlg(nullptr), "components");
	checkModeless(new CoreSettingsDlg(nullptr), "emulation");
	checkModeless(new McdConfigDlg(nullptr), "memorycards");
	checkModeless(new GameDatabaseDlg(nullptr), "gamedb");
	checkModeless(new TraceLogSettingsDlg(nullptr), "tracelog");
	checkModeless(new InterfaceConfigDlg(nullptr), "themes");
	checkModeless(new BiosSelectorDlg(nullptr), "bios");
	checkModeless(new AboutBoxDlg(nullptr), "about");
}

// A step of the wizard's script: on page index, checks the page, then goes on (or ends the wizard
// on the last page).
ModalScript::Step checkWizardPage(int index, const std::string& name, bool last)
{
	return [=](wxDialog& top) {
		auto* wizard = dynamic_cast<FirstRunWizard*>(&top);
		if (!wizard || wizard->GetCurrentPage() != &wizard->Page(index))
			return false;
		pumpUntil([] { return false; }, 300);
		checkShown(wizard, name);
		if (last)
			wizard->EndModal(wxID_CANCEL);
		else
			clickWindow(findButton(wizard, wxID_FORWARD));
		return true;
	};
}

TEST_F(DialogFit, TheFirstTimeWizardsPages)
{
	ModalScript script({checkWizardPage(0, "wizard-language", false), checkWizardPage(1, "wizard-plugins", false),
		checkWizardPage(2, "wizard-bios", true)});
	EXPECT_NE(firstRunWizardRun(), 0);
	EXPECT_TRUE(script.Finished());
}

TEST_F(DialogFit, TheMessageBoxesAndSmallDialogs)
{
	checkModal([] { Msgbox::Alert(wxString(L"The configured BIOS file does not exist.  Please re-configure.\n\n")
		                              + biosRequiredText + L"\n\nPress Ok to go to the BIOS Configuration Panel.",
		                L"PS2 BIOS Error"); },
		"bios-alert");
	checkModal([] { Msgbox::OkCancel(L"This command clears Quarn settings and allows you to re-run the First-Time "
		                             L"Wizard.  You will need to manually restart Quarn after this operation.\n\nWARNING!!  "
		                             L"Click OK to delete *ALL* settings for Quarn and force-close the app, losing any "
		                             L"current emulation progress.  Are you absolutely sure?\n\n(note: settings for "
		                             L"plugins are unaffected)",
		                L"Reset all settings?"); },
		"reset-settings");
	checkModal([] { Msgbox::Alert(L"Please restart Quarn.\n\nFirst-Time-Wizard will then appear, where you can change "
		                          L"the language.\n\nFor more information, see the readme.", L"Change Language"); },
		"change-language");
	// The confirmations that offer "Do not show this dialog again." (no answer is stored yet).
	checkModal([] {
		wxDialogWithHelpers dialog(nullptr, L"Confirm PS2 Reset");
		dialog.GetSizer()->Add(&dialog.Heading(L"This action will reset the existing PS2 virtual machine state; all "
		                                       L"current progress will be lost.  Are you sure?"),
			wxSizerFlags().Expand().Border(wxALL, 4));
		Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().Yes().Cancel(), L"BootCdvd.ConfirmReset");
	}, "confirm-reset");
	checkModal([] {
		wxDialogWithHelpers dialog(nullptr, L"Shutdown PS2 virtual machine?");
		dialog.GetSizer()->Add(&dialog.Heading(L"Warning!  Changing plugins requires a complete shutdown and reset of the "
		                                       L"PS2 virtual machine. Quarn will attempt to save and restore the state, but "
		                                       L"if the newly selected plugins are incompatible the recovery may fail, and "
		                                       L"current progress will be lost.\n\nAre you sure you want to apply settings "
		                                       L"now?"),
			wxSizerFlags().Expand().Border(wxALL, 4));
		Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().OK().Cancel(), L"PluginSelector.ConfirmShutdown");
	}, "confirm-plugin-change");
	checkModal([] {
		NewMemoryCardDlg dialog(nullptr, appSettings().Folders.MemoryCards, L"Mcd003");
		dialog.ShowModal();
	}, "new-memorycard");
	checkModal([] {
		ImportSettingsDlg dialog(nullptr);
		dialog.ShowModal();
	}, "import-settings");
}

TEST_F(DialogFit, TheCommandLineOptionsDialog)
{
	// The usage of the program's own option table.
	wxCmdLineParser parser;
	QuarnApp::DescribeCommandLine(parser);
	// The dialog is for output that reaches neither a terminal nor a pipe (the test runner's).
	std::fflush(stderr);
	const int savedErr = dup(2);
	const int devNull = open("/dev/null", O_WRONLY);
	dup2(devNull, 2);
	checkModal([&] { appShowMessageOutput(parser.GetUsageString()); }, "commandline");
	// Every option row is indented alike, the first ("-h, --help") too.
	wxString options;
	ModalScript read({[&](wxDialog& top) {
		for (wxWindow* child : top.GetChildren())
			if (auto* box = dynamic_cast<wxTextCtrl*>(child))
				options = box->GetValue();
		top.EndModal(wxID_OK);
		return true;
	}});
	appShowMessageOutput(parser.GetUsageString());
	EXPECT_TRUE(options.StartsWith(L"  -h, --help")) << options;
	EXPECT_NE(options.Find(L"\n  -console"), wxNOT_FOUND) << options;
	dup2(savedErr, 2);
	close(savedErr);
	close(devNull);
}
} // namespace

namespace
{
// Fitting again, growing only or not, and opening the same dialog again keep its size.
TEST_F(DialogFit, RepeatedFitsKeepTheSize)
{
	const std::vector<std::pair<std::string, std::function<wxDialog*()>>> makers = {
		{"emulation", [] { return new CoreSettingsDlg(nullptr); }},
		{"import", [] { return new ImportSettingsDlg(nullptr); }},
		{"about", [] { return new AboutBoxDlg(nullptr); }},
		{"newcard", [] { return new NewMemoryCardDlg(nullptr, wxDirName(wxGetCwd()), L"Mcd001.ps2"); }},
	};
	for (const auto& [name, make] : makers)
	{
		std::vector<wxSize> sizes;
		for (int open = 0; open < 2; open++)
		{
			wxDialog* dlg = make();
			dlg->Show();
			pumpUntil([&] { return dlg->IsShownOnScreen(); }, 3000);
			pumpUntil([] { return false; }, 300);
			sizes.push_back(dlg->GetSize());
			for (int pass = 0; pass < 4; pass++)
			{
				windowFitToDisplay(dlg, pass % 2 == 1);
				pumpUntil([] { return false; }, 150);
				sizes.push_back(dlg->GetSize());
			}
			dlg->Destroy();
			pumpEvents();
		}
		std::string listed;
		for (const wxSize& s : sizes)
			listed += " " + std::to_string(s.x) + "x" + std::to_string(s.y);
		for (const wxSize& s : sizes)
			EXPECT_EQ(s, sizes.front()) << name << ":" << listed;
	}
}
} // namespace
