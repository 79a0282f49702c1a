// The GS window of a running machine: this executable starts the whole application in-process
// ("-nogui -nodisc" on a settings folder made for it, the demo ROM as BIOS, the stand-in GS's
// window variant drawing into the GS panel), takes a screenshot of the GS window with the demo's
// picture, drives the savestate keys (F1 writes the current slot's file, F3 loads it back) and
// hides the window of a suspended machine.
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/Files.h"
#include "TestSupport/InProcessApp.h"

#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/GsFrame.h"

#include "System/StateArchive.h"
#include "cdvd/CdvdDrive.h"
#include "ee/R5900.h"
#include "memory/Memory.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/uiaction.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

// Last: the X11 headers define macros (None, Bool) that clash with the ones above.
#include "XWindowGrab.h"

namespace
{
std::string session;

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
	return pumpTestEventsUntil(done, timeoutMs);
}

void writeText(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

// The settings of scripts/quarn-session.sh, with the GS window variant of the stand-in.
void makeSession()
{
	session = ::testing::TempDir() + "quarn-gs-session-" + std::to_string(getpid());
	std::filesystem::remove_all(session);
	for (const char* sub : {"home", "inis", "logs", "snaps", "sstates", "memcards"})
		std::filesystem::create_directories(session + "/" + sub);
	writeText(session + "/home/.Quarn", "RunWizard=0\n");
	const std::string rom = QUARN_DEMO_ROM;
	const std::string romDir = rom.substr(0, rom.rfind('/')), romFile = rom.substr(rom.rfind('/') + 1);
	writeText(session + "/inis/Quarn_ui.ini",
		"[Folders]\nUseDefaultBios=disabled\nUseDefaultSnapshots=disabled\nUseDefaultSavestates=disabled\n"
		"UseDefaultMemoryCards=disabled\nUseDefaultLogs=disabled\nUseDefaultPluginsFolder=disabled\n"
		"Bios=" + romDir + "\nSnapshots=" + session + "/snaps\nSavestates=" + session + "/sstates\nMemoryCards="
		+ session + "/memcards\nLogs=" + session + "/logs\nPluginsFolder=" QUARN_BUILD_DIR "/plugins\n"
		"[Filenames]\nGS=GSstandinWindow.so\nPAD=PADstandin.so\nSPU2=SPU2standin.so\nCDVD=CDVDstandin.so\n"
		"USB=USBstandin.so\nFW=FWstandin.so\nDEV9=DEV9standin.so\nBIOS=" + romFile + "\n"
		"[GSWindow]\nCloseOnEsc=disabled\nWindowSize=640,480\nAspectRatio=4:3\n");
	setenv("HOME", (session + "/home").c_str(), 1);
	setenv("XDG_CONFIG_HOME", (session + "/home").c_str(), 1);
}

GsFrame* gsFrame()
{
	return dynamic_cast<GsFrame*>(appGetApp()->GetGsFrame());
}

void typeInto(wxWindow* window, int key)
{
	wxWindow* top = wxGetTopLevelParent(window);
	top->Raise();
	clickWindowCentre(window);
	pumpUntil([] { return false; }, 50);
	window->SetFocus();
	pumpUntil([&] { return wxWindow::FindFocus() == window; }, TestHangGuardMs);
	wxUIActionSimulator sim;
	sim.Char(key);
}

TEST(GsWindowSession, TheDemoPictureShowsAndF1SavesTheSlotThatF3Loads)
{
	ASSERT_TRUE(pumpUntil([] { return TheCoreThread.IsMachineActive() && gsFrame() && gsFrame()->GetViewport(); }, TestHangGuardMs));
	GsPanel* panel = gsFrame()->GetViewport();
	// The demo's picture goes through PATH3 by its 60th vsync or so: the window shows it from then on.
	wxImage shot;
	const auto colourCount = [&shot] {
		std::set<uint32_t> colours;
		for (int y = 0; y < shot.GetHeight(); y += 7)
			for (int x = 0; x < shot.GetWidth(); x += 7)
				colours.insert(uint32_t(shot.GetRed(x, y)) << 16 | uint32_t(shot.GetGreen(x, y)) << 8 | shot.GetBlue(x, y));
		return colours.size();
	};
	pumpUntil([&] { return grabWindow(Window(uintptr_t(panel->GetNativeHandle())), shot) && colourCount() > 16; },
		TestHangGuardMs);
	ASSERT_TRUE(shot.IsOk());
	ASSERT_TRUE(shot.SaveFile(wxString::FromUTF8(QUARN_SCREENSHOT_DIR "/gs-window-demo.png"), wxBITMAP_TYPE_PNG));
	EXPECT_EQ(shot.GetWidth(), panel->GetSize().x);
	EXPECT_EQ(shot.GetHeight(), panel->GetSize().y);
	EXPECT_GT(colourCount(), 16u) << "the GS window is blank";

	// With the machine suspended the panel takes the keys (the PAD plugin has them while it runs).
	appCoreThread().Suspend();
	ASSERT_FALSE(appCoreThread().IsOpen());
	ASSERT_EQ(BootElfCrc, 0u);
	const std::string slot = session + "/sstates/BIOS (00000000).00.p2s";
	ASSERT_EQ(StateFile_SlotName(0).ToStdString(), slot);

	ConsoleCapture console;
	typeInto(panel, WXK_F1);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("(gzipThread) Data saved to disk without error.") == 1; }, TestHangGuardMs))
		<< console.Text();
	EXPECT_EQ(console.CountLines("Saving savestate to slot 0..."), 1u) << console.Text();
	EXPECT_TRUE(std::filesystem::exists(slot));
	EXPECT_FALSE(std::filesystem::exists(slot + ".tmp"));

	// A byte the demo never writes changes after the save; loading the slot brings it back.
	const uint32_t probe = 0x1F00000;
	const uint8_t saved = eeMemory->mainRam[probe];
	pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, TestHangGuardMs);
	appCoreThread().Suspend();
	eeMemory->mainRam[probe] = uint8_t(saved ^ 0xA5);
	typeInto(panel, WXK_F3);
	EXPECT_TRUE(pumpUntil([&] { return eeMemory->mainRam[probe] == saved; }, TestHangGuardMs)) << console.Text();
	EXPECT_EQ(console.CountLines("Loading savestate from slot 0..."), 1u) << console.Text();
	// The load resumes the machine.
	EXPECT_TRUE(pumpUntil([] { return appCoreThread().IsOpen(); }, TestHangGuardMs));

	// With "CloseOnEsc" a suspended machine's window hides, and comes back on resume.
	appSettings().GSWindow.CloseOnEsc = true;
	appCoreThread().Suspend();
	EXPECT_TRUE(pumpUntil([] { return !gsFrame()->IsShown(); }, TestHangGuardMs));
	appCoreThread().Resume();
	EXPECT_TRUE(pumpUntil([] { return gsFrame()->IsShown() && gsFrame()->IsTitleTimerRunning(); }, TestHangGuardMs));
}

// Without a GUI a savestate that cannot be saved or loaded is a log line: the run goes on.
TEST(GsWindowSession, SavestateErrorsWithoutAGuiAreLogLinesAndTheMachineRunsOn)
{
	ASSERT_TRUE(pumpUntil([] { return TheCoreThread.IsMachineActive() && gsFrame() && gsFrame()->GetViewport(); }, TestHangGuardMs));
	GsPanel* panel = gsFrame()->GetViewport();
	pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, TestHangGuardMs);
	// The window stays for the keys while the machine is suspended.
	appSettings().GSWindow.CloseOnEsc = false;
	const std::string folder = session + "/sstates", slot = folder + "/BIOS (00000000).00.p2s";
	ConsoleCapture console;

	// The archive goes to a device that is always full: the save thread fails, the slot stays.
	const std::vector<uint8_t> before = readFileBytes(slot);
	ASSERT_FALSE(before.empty());
	std::filesystem::create_symlink("/dev/full", slot + ".tmp");
	appCoreThread().Suspend();
	typeInto(panel, WXK_F1);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("(thread:GzipSaveThread)") == 1; }, TestHangGuardMs)) << console.Text();
	EXPECT_TRUE(pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, TestHangGuardMs));
	EXPECT_TRUE(readFileBytes(slot) == before);
	std::filesystem::remove(slot + ".tmp");

	// The savestate folder is a file: the archive cannot be created.
	std::filesystem::rename(folder, folder + ".away");
	writeText(folder, "not a folder");
	appCoreThread().Suspend();
	typeInto(panel, WXK_F1);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("(VM_ZipToDisk)") == 1; }, TestHangGuardMs)) << console.Text();
	std::filesystem::remove(folder);
	std::filesystem::rename(folder + ".away", folder);

	// A slot file that is no archive.
	writeText(slot, std::string(4096, 'x'));
	appCoreThread().Suspend();
	typeInto(panel, WXK_F3);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("Savestate file is not a valid gzip archive.") == 1; }, TestHangGuardMs))
		<< console.Text();
	EXPECT_TRUE(pumpUntil([] { return appCoreThread().IsOpen(); }, TestHangGuardMs));
	pumpUntil([] { return false; }, 1000);
	EXPECT_TRUE(TheCoreThread.IsMachineActive());
	EXPECT_EQ(appProcessExitStatus, 0);
}

// The machine running with its window shown, no save pending and slot 0's file removed.
bool runWithEmptySlot(bool closeOnEsc)
{
	appSettings().GSWindow.CloseOnEsc = closeOnEsc;
	if (!appCoreThread().IsOpen())
		appCoreThread().Resume();
	if (!pumpUntil([] { return appCoreThread().IsOpen() && gsFrame() && gsFrame()->IsShown(); }, TestHangGuardMs))
		return false;
	pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, TestHangGuardMs);
	std::filesystem::remove(session + "/sstates/BIOS (00000000).00.p2s");
	return true;
}

// While the machine runs the stand-in PAD has the keyboard of the GS window: an X key press
// (the input simulator sends XTest events) reaches the savestate commands through PADkeyEvent.
TEST(GsWindowSession, WhileTheMachineRunsThePadReportsF1AndF3)
{
	ASSERT_TRUE(runWithEmptySlot(false));
	GsPanel* panel = gsFrame()->GetViewport();
	const std::string slot = session + "/sstates/BIOS (00000000).00.p2s";

	ConsoleCapture console;
	typeInto(panel, WXK_F1);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("(gzipThread) Data saved to disk without error.") == 1; }, TestHangGuardMs))
		<< console.Text();
	EXPECT_TRUE(std::filesystem::exists(slot));
	EXPECT_TRUE(appCoreThread().IsOpen());

	const uint32_t probe = 0x1F00000;
	const uint8_t saved = eeMemory->mainRam[probe];
	pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, TestHangGuardMs);
	eeMemory->mainRam[probe] = uint8_t(saved ^ 0x5A);
	typeInto(panel, WXK_F3);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("Loading savestate from slot 0...") == 1; }, TestHangGuardMs))
		<< console.Text();
	EXPECT_TRUE(pumpUntil([&] { return eeMemory->mainRam[probe] == saved; }, TestHangGuardMs));
	EXPECT_TRUE(pumpUntil([] { return appCoreThread().IsOpen(); }, TestHangGuardMs));
}
// With the default settings ("CloseOnEsc" on) the keyboard commands keep working in a running
// machine: F1 saves, F3 loads (the machine closes for it and the window comes back), and F2 and
// F4 reach the machine after that, each key press taken once.
TEST(GsWindowSession, WithTheDefaultSettingsTheKeysWorkOneAfterAnother)
{
	ASSERT_TRUE(runWithEmptySlot(true));

	ConsoleCapture console;
	typeInto(gsFrame()->GetViewport(), WXK_F1);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("(gzipThread) Data saved to disk without error.") == 1; }, TestHangGuardMs))
		<< console.Text();
	pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, TestHangGuardMs);
	EXPECT_TRUE(gsFrame()->IsShown());

	typeInto(gsFrame()->GetViewport(), WXK_F3);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("Loading savestate from slot 0...") == 1; }, TestHangGuardMs))
		<< console.Text();
	EXPECT_TRUE(pumpUntil([] { return appCoreThread().IsOpen() && gsFrame()->IsShown(); }, TestHangGuardMs));
	// The window that came back has the keyboard again: no click before these keys.
	pumpUntil(
		[] {
			wxWindow* const focus = wxWindow::FindFocus();
			return focus && wxGetTopLevelParent(focus) == gsFrame();
		},
		TestHangGuardMs);
	pumpUntil([] { return false; }, 500);
	wxUIActionSimulator sim;
	sim.Char(WXK_F2);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines(" > Selected savestate slot 1") == 1; }, TestHangGuardMs)) << console.Text();
	const bool limiter = appSettings().VmOptions.GS.FrameLimitEnable;
	sim.Char(WXK_F4);
	EXPECT_TRUE(pumpUntil([&] { return appSettings().VmOptions.GS.FrameLimitEnable != limiter; }, TestHangGuardMs)) << console.Text();
	pumpUntil([] { return false; }, 500);
	EXPECT_EQ(console.CountLines("(FrameLimiter) "), 1u) << console.Text();
	EXPECT_EQ(console.CountLines(" > Selected savestate slot"), 1u) << console.Text();
	EXPECT_TRUE(appCoreThread().IsOpen());
}

// Every keyboard command says what it did in the log, and a savestate's result leads the GS
// window's title for a while.
TEST(GsWindowSession, EveryKeyLeavesALogLineAndASaveShowsInTheTitle)
{
	ASSERT_TRUE(runWithEmptySlot(false));
	ConsoleCapture console;
	const struct
	{
		int key;
		const char* line;
	} keys[] = {{WXK_F8, "(GSwindow) Snapshot: "}, {WXK_F10, "(System) Logging toggle: "}, {WXK_F11, "(System) Freeze GS: "},
		{WXK_F12, "(System) Recording"}, {WXK_F6, "(GSwindow) Aspect ratio: "}, {WXK_F6, "(GSwindow) Aspect ratio: "},
		{WXK_F6, "(GSwindow) Aspect ratio: "}};
	size_t expected = 0;
	for (const auto& k : keys)
	{
		expected = console.CountLines(k.line) + 1;
		typeInto(gsFrame()->GetViewport(), k.key);
		EXPECT_TRUE(pumpUntil([&] { return console.CountLines(k.line) == expected; }, TestHangGuardMs)) << k.line << console.Text();
	}
	const wxString shown = L"State saved: " + wxFileName(StateFile_SlotName(States_GetCurrentSlot())).GetFullName() + L" | ";
	typeInto(gsFrame()->GetViewport(), WXK_F1);
	EXPECT_TRUE(pumpUntil([&] { return gsFrame()->GetTitle().StartsWith(shown); }, TestHangGuardMs)) << gsFrame()->GetTitle() << " " << shown;
	pumpUntil([] { return appGetApp()->PendingSaves() == 0; }, TestHangGuardMs);
}

// Without the main frame nothing could resume a suspended machine: Esc ends the run, as closing
// the GS window does. Last: the run ends here.
TEST(GsWindowSession, EscEndsARunWithoutTheMainFrame)
{
	ASSERT_TRUE(runWithEmptySlot(true));
	ConsoleCapture console;
	typeInto(gsFrame()->GetViewport(), WXK_ESCAPE);
	EXPECT_TRUE(pumpUntil([] { return appGetApp()->IsExitScheduled(); }, TestHangGuardMs)) << console.Text();
	EXPECT_EQ(console.CountLines("(GSwindow) Esc: ending the run (no main frame to resume it from)."), 1u) << console.Text();
	EXPECT_EQ(appProcessExitStatus, 0);
}
} // namespace

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	makeSession();
	const std::string inis = session + "/inis";
	if (startAppInProcess({argv[0], "-nogui", "-nodisc", "-cfgpath", inis}) != 1)
		return 3;
	const int rc = runAllTestsInEventLoop();
	if (rc == 0)
		std::filesystem::remove_all(session);
	// The machine is left running: the process ends here, without the toolkit's clean-up.
	std::fflush(stdout);
	std::_Exit(rc);
}
