// A new user's first start: the whole application in-process with a fresh home folder and the
// stand-in plugins beside the program (this executable's folder has "plugins"). The first-time
// wizard runs through to Finish by its buttons (the demo ROM put into the BIOS folder it shows, the
// plugin choices left as offered: the stand-in GS that draws into the GS window), then System >
// "Boot CDVD (fast)" with the empty drive boots the demo ROM and its picture shows in the GS window.
#include "../tools/ToolTestSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/Files.h"
#include "TestSupport/InProcessApp.h"

#include "gui/App.h"
#include "gui/BiosListPanel.h"
#include "gui/ConsoleLogger.h"
#include "gui/FirstRunWizard.h"
#include "gui/GsFrame.h"
#include "gui/MainFrame.h"
#include "gui/UserMode.h"

#include "System/CoreThread.h"
#include "System/StateArchive.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

// Last: the X11 headers define macros (None, Bool) that clash with the ones above.
#include "../gsframe/XWindowGrab.h"

void pumpEvents()
{
	pumpTestEvents();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
	return pumpTestEventsUntil(done, timeoutMs);
}

namespace
{
std::string home;
bool wizardFinished = false;
std::string gsOffered;
bool started = false;
int demoRow = wxNOT_FOUND;

FirstRunWizard* onPage(wxDialog& top, int index)
{
	auto* wizard = dynamic_cast<FirstRunWizard*>(&top);
	return wizard && wizard->GetCurrentPage() == &wizard->Page(index) ? wizard : nullptr;
}

// The wizard's pages, answered as a user would.
std::vector<ModalScript::Step> wizardSteps()
{
	return {
		[](wxDialog& top) {
			FirstRunWizard* wizard = onPage(top, 0);
			if (!wizard)
				return false;
			// The user puts the bundled ROMs where the wizard will look for them: three images with
			// one version record, told apart by their file names.
			const wxDirName bios = appSettings().Folders.Bios;
			EXPECT_TRUE(bios.EnsureExists());
			const std::filesystem::path bundled = std::filesystem::path(QUARN_DEMO_ROM).parent_path();
			for (const char* name : {"quarn-demo.rom", "quarn-test.rom", "quarn-test-programs.rom"})
				std::filesystem::copy_file(bundled / name, bios.ToString().utf8_string() + "/" + name);
			clickWindow(findButton(wizard, wxID_FORWARD));
			return true;
		},
		[](wxDialog& top) {
			FirstRunWizard* wizard = onPage(top, 1);
			if (!wizard || wizard->Plugins().IsScanning())
				return false;
			wxChoice* gs = wizard->Plugins().GetChoice(PluginGS);
			if (gs->GetCount() == 0)
				return false;
			// The user takes the choices offered: the GS that draws into the emulator's window,
			// whichever order the folder lists the stand-ins in.
			gsOffered = gs->GetStringSelection().utf8_string();
			clickWindow(findButton(wizard, wxID_FORWARD));
			return true;
		},
		[](wxDialog& top) {
			FirstRunWizard* wizard = onPage(top, 2);
			if (!wizard || wizard->Bios().GetList()->GetCount() < 3)
				return false;
			// The row that names the demo's file, reached as a user would: a click on the first
			// row, then the arrow keys.
			wxListBox* list = wizard->Bios().GetList();
			demoRow = wxNOT_FOUND;
			for (unsigned i = 0; i < list->GetCount(); i++)
				if (list->GetString(i).EndsWith(L"  quarn-demo.rom"))
					demoRow = int(i);
			EXPECT_NE(demoRow, wxNOT_FOUND);
			const wxRect r = list->GetScreenRect();
			wxUIActionSimulator sim;
			sim.MouseMove(r.GetX() + 40, r.GetY() + 10);
			sim.MouseClick();
			return true;
		},
		[](wxDialog& top) {
			FirstRunWizard* wizard = onPage(top, 2);
			if (!wizard || wizard->Bios().GetList()->GetSelection() == wxNOT_FOUND)
				return false;
			wxListBox* list = wizard->Bios().GetList();
			// One key at a time: the next only once the last one moved the selection.
			static int pressedAt = wxNOT_FOUND;
			if (list->GetSelection() < demoRow)
			{
				if (pressedAt != list->GetSelection())
				{
					pressedAt = list->GetSelection();
					wxUIActionSimulator().Char(WXK_DOWN);
				}
				return false;
			}
			EXPECT_TRUE(list->GetStringSelection().EndsWith(L"  quarn-demo.rom")) << list->GetStringSelection();
			wizardFinished = true;
			clickWindow(findButton(wizard, wxID_FORWARD));
			return true;
		}};
}

GsFrame* gsFrame()
{
	return dynamic_cast<GsFrame*>(appGetApp()->GetGsFrame());
}

void menuCommand(wxWindow* frame, int id)
{
	wxCommandEvent evt(wxEVT_MENU, id);
	frame->GetEventHandler()->ProcessEvent(evt);
}

TEST(FirstStart, TheWizardThenBootShowsTheDemoPicture)
{
	ASSERT_TRUE(started);
	ASSERT_TRUE(wizardFinished);
	EXPECT_NE(gsOffered.find("shows the displayed frame in the GS window"), std::string::npos) << gsOffered;
	EXPECT_EQ(appSettings().Filenames.Plugins[PluginGS].GetFullName().utf8_string(), "GSstandinWindow.so");
	EXPECT_EQ(appSettings().Filenames.Bios.GetFullName().utf8_string(), "quarn-demo.rom");
	wxWindow* frame = appGetApp()->GetMainFrame();
	ASSERT_TRUE(frame);
	// Nothing boots yet: the log window keeps its own title.
	pumpUntil([] { return false; }, 300);
	ASSERT_TRUE(appGetApp()->GetProgramLog());
	EXPECT_EQ(appGetApp()->GetProgramLog()->GetTitle(), L"Quarn Program Log");

	ConsoleCapture console;
	menuCommand(frame, MenuId_Src_NoDisc);
	menuCommand(frame, MenuId_Boot_CDVD2);
	ASSERT_TRUE(pumpUntil([] { return TheCoreThread.IsMachineActive() && gsFrame() && gsFrame()->GetViewport(); }, 30000))
		<< console.Text();
	// The demo's picture went through PATH3 by its 60th vsync or so.
	pumpUntil([] { return false; }, 2500);
	GsPanel* panel = gsFrame()->GetViewport();
	wxImage shot;
	ASSERT_TRUE(grabWindow(Window(uintptr_t(panel->GetNativeHandle())), shot));
	shot.SaveFile(wxString::FromUTF8(QUARN_SCREENSHOT_DIR "/first-start-gs-window.png"), wxBITMAP_TYPE_PNG);
	std::set<uint32_t> colours;
	for (int y = 0; y < shot.GetHeight(); y += 7)
		for (int x = 0; x < shot.GetWidth(); x += 7)
			colours.insert(uint32_t(shot.GetRed(x, y)) << 16 | uint32_t(shot.GetGreen(x, y)) << 8 | shot.GetBlue(x, y));
	EXPECT_GT(colours.size(), 16u) << "the GS window is blank";
}

// Then the keys, with the default settings and no click: the GS window that came up has the
// keyboard, F1 writes the current slot and F3 loads it back.
TEST(FirstStart, ThenF1SavesTheSlotAndF3LoadsIt)
{
	ASSERT_TRUE(TheCoreThread.IsMachineActive() && gsFrame() && gsFrame()->IsShown());
	ASSERT_TRUE(appSettings().GSWindow.CloseOnEsc);
	const std::string slot = StateFile_SlotName(0).utf8_string();
	ConsoleCapture console;
	wxUIActionSimulator sim;
	sim.Char(WXK_F1);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("(gzipThread) Data saved to disk without error.") == 1; }, 20000))
		<< console.Text();
	EXPECT_TRUE(std::filesystem::exists(slot)) << slot;
	pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, 5000);
	sim.Char(WXK_F3);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("Loading savestate from slot 0...") == 1; }, 20000))
		<< console.Text();
	EXPECT_TRUE(pumpUntil([] { return TheCoreThread.IsOpen() && gsFrame()->IsShown(); }, 10000));
}
} // namespace

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	home = ::testing::TempDir() + "quarn-first-start-" + std::to_string(getpid());
	std::filesystem::remove_all(home);
	std::filesystem::create_directories(home);
	setenv("HOME", home.c_str(), 1);
	setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);

	firstTimeWizardRunner = firstRunWizardRun;
	installMainFrame();
	// The script answers the wizard that runs inside the start-up.
	std::unique_ptr<ModalScript> wizard;
	started = startAppInProcess({argv[0]}, [&] { wizard = std::make_unique<ModalScript>(wizardSteps()); }) == 1;
	wizard.reset();
	const int rc = runAllTestsInEventLoop();
	if (rc == 0)
		std::filesystem::remove_all(home);
	// The machine is left running: the process ends here, without the toolkit's clean-up.
	std::fflush(stdout);
	std::_Exit(rc);
}
