// The main frame without a running machine: its menus and their unique ids, the status line, the
// source radio items, the check items and presets, the plugin names, the docking of the program
// log, the stored position, the commands that need no machine, and a screenshot.
#include "MainFrameTestSupport.h"

#include "gui/AppImages.h"
#include "gui/RecentDiscImages.h"
#include "gui/UserMode.h"

#include "System/CoreThread.h"
#include "System/PluginManager.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace
{
// Sends the event straight to the frame, with no click: a disabled item's command still runs and a
// check item is not toggled, so tests call Check() first. ProcessEvent returns after the handlers,
// so a modal dialog opened by the command has to be answered before this returns.
void menuCommand(MainFrame* frame, int id)
{
	wxCommandEvent evt(wxEVT_MENU, id);
	evt.SetEventObject(frame);
	frame->GetEventHandler()->ProcessEvent(evt);
}

// Searches the submenus too and gives null for an id that is not in the bar.
wxMenuItem* item(MainFrame* frame, int id)
{
	return frame->GetMenuBar()->FindItem(id);
}

void collectIds(wxMenu* menu, std::multiset<int>& ids)
{
	for (wxMenuItem* entry : menu->GetMenuItems())
	{
		// Separators share one id and would look like duplicates. A submenu's own item is counted
		// as well as its contents.
		if (entry->IsSeparator())
			continue;
		ids.insert(entry->GetId());
		if (entry->GetSubMenu())
			collectIds(entry->GetSubMenu(), ids);
	}
}

// The sandbox is a member, so it is built before SetUp opens the frame and destroyed after
// TearDown has closed it. The file dialog hook is saved at construction, before a test can replace
// it, and is put back even when an assertion ended the test early.
class MainFrameFixture : public ::testing::Test
{
protected:
	FrameSandbox sandbox;
	MainFrame* frame = nullptr;

	void SetUp() override { frame = openMainFrame(); }
	void TearDown() override
	{
		if (frame)
			closeMainFrame(frame);
		mainFrameRunFileDialog = savedDialog;
	}

	decltype(mainFrameRunFileDialog) savedDialog = mainFrameRunFileDialog;
};

TEST_F(MainFrameFixture, EveryMenuIdIsUniqueAndThePluginMenuItemHasItsOwn)
{
	std::multiset<int> ids;
	for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); i++)
		collectIds(frame->GetMenuBar()->GetMenu(i), ids);
	// The multiset keeps repeated ids, so an id used twice has a count of 2 and fails here.
	for (int id : ids)
		EXPECT_EQ(ids.count(id), 1u) << "menu id " << id;
	EXPECT_EQ(item(frame, 132), nullptr);
	ASSERT_NE(item(frame, MenuId_Src_PluginMenu), nullptr);
	EXPECT_EQ(item(frame, MenuId_Src_PluginMenu)->GetSubMenu(), &frame->GetPluginMenu(PluginId_CDVD));
	ASSERT_NE(item(frame, 305), nullptr);
	EXPECT_EQ(item(frame, 305)->GetHelp(), L"Opens the CDVD plugin's advanced settings dialog.");
	// Each plugin kind has a block of 16 ids starting at 256: the name line comes first and the
	// settings item next. Kind 1 starts at 272, and the 305 checked above is 257 + 16 * 3, the
	// settings item of kind 3.
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		EXPECT_EQ(item(frame, 256 + 16 * kind)->GetItemLabelText(), L"No plugin loaded");
		EXPECT_FALSE(item(frame, 256 + 16 * kind)->IsEnabled());
	}
}

TEST_F(MainFrameFixture, TheConfigMenuOpensTheGameDatabaseAndTraceLoggingDialogs)
{
	const struct
	{
		int id;
		const wchar_t* label;
		const wchar_t* window;  // the modeless dialog's window name
	} entries[] = {{MenuId_Config_GameDatabase, L"Game database...", L"Dialog:GameDatabase"},
		{MenuId_Config_TraceLogs, L"Trace Logging...", L"Dialog:TraceLogSettings"}};
	// FindMenu ignores the mnemonic mark, so the plain word finds the menu labelled "&Config".
	wxMenu* config = frame->GetMenuBar()->GetMenu(size_t(frame->GetMenuBar()->FindMenu(L"Config")));
	ASSERT_TRUE(config);
	// The themes page has nothing to choose yet: it is not offered.
	EXPECT_EQ(config->FindChildItem(MenuId_Config_Appearance), nullptr);
	for (const auto& entry : entries)
	{
		wxMenuItem* found = config->FindChildItem(entry.id);
		ASSERT_TRUE(found) << entry.id;
		EXPECT_EQ(found->GetItemLabelText(), entry.label);
		menuCommand(frame, entry.id);
		wxWindow* dialog = nullptr;
		// The dialog is modeless, so the command does not wait for it; it is looked up by window
		// name while events are pumped. On a time-out the pointer stays null, which the next check
		// allows for. The pump after Destroy lets the deletion happen before the next entry.
		EXPECT_TRUE(pumpUntil([&] { return (dialog = wxWindow::FindWindowByName(entry.window)) != nullptr; }, 5000))
			<< entry.id;
		if (dialog)
			dialog->Destroy();
		pumpEvents();
	}
}

TEST_F(MainFrameFixture, TheFrameShowsTheLogoTheTitleAndTheStatusFields)
{
	EXPECT_EQ(frame->GetTitle(), L"Quarn  1.2.0");
	EXPECT_EQ(frame->GetName(), L"frame");
	EXPECT_EQ(frame->GetStatusLine().GetName(), L"status_line");
	EXPECT_EQ(frame->GetStatusLine().GetFieldsCount(), 2);
	EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
	EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
	EXPECT_EQ(frame->GetLogo().GetName(), L"staticBitmap");
	EXPECT_EQ(frame->GetLogo().GetSize(), wxSize(380, 180));
	const wxMenuBar* bar = frame->GetMenuBar();
	ASSERT_EQ(bar->GetMenuCount(), 4u);
	// GetMenuLabel keeps the mnemonic marks, while GetItemLabelText, used for the items below,
	// strips them.
	EXPECT_EQ(bar->GetMenuLabel(0), L"&System");
	EXPECT_EQ(bar->GetMenuLabel(1), L"CD&VD");
	EXPECT_EQ(bar->GetMenuLabel(2), L"&Config");
	EXPECT_EQ(bar->GetMenuLabel(3), L"&Misc");
	EXPECT_EQ(item(frame, wxID_EXIT)->GetHelp(), L"Closing Quarn may be hazardous to your health");
	EXPECT_FALSE(item(frame, MenuId_State_LoadBackup)->IsEnabled());
	EXPECT_EQ(item(frame, 144)->GetItemLabelText(), L"Slot 0");
	EXPECT_EQ(item(frame, 176)->GetItemLabelText(), L"Slot 9");
}

TEST_F(MainFrameFixture, WithoutAMachineTheBootItemsOfferABootAndPauseIsDisabled)
{
	EXPECT_EQ(item(frame, 128)->GetItemLabelText(), L"Boot CDVD (full)");
	EXPECT_EQ(item(frame, 128)->GetHelp(), L"Boot the VM using the current DVD or Iso source media");
	EXPECT_EQ(item(frame, 129)->GetItemLabelText(), L"Boot CDVD (fast)");
	EXPECT_EQ(item(frame, 131)->GetItemLabelText(), L"Pause/Resume");
	EXPECT_EQ(item(frame, 131)->GetHelp(), L"No emulation state is active; cannot suspend or resume.");
	EXPECT_FALSE(item(frame, 131)->IsEnabled());
	EXPECT_FALSE(item(frame, 133)->IsEnabled());
	// Pause with no machine state does nothing.
	menuCommand(frame, 131);
	EXPECT_FALSE(item(frame, 131)->IsEnabled());
}

TEST_F(MainFrameFixture, TheSourceRadioItemsTheStatusFieldAndThePluginMenuFollowTheSource)
{
	AppSettings& conf = appSettings();
	// The order matters: Plugin followed by NoDisc produces the log line looked for after the
	// loop, and ending on Iso sets up the check that choosing the same source again does nothing.
	const std::pair<int, const wchar_t*> cases[] = {{CdvdSetting_Plugin, L"Plugin"}, {CdvdSetting_NoDisc, L"NoDisc"},
		{CdvdSetting_Iso, L"Iso"}};
	ConsoleCapture capture;
	for (const auto& c : cases)
	{
		// The radio ids are laid out as the first id plus the setting's value, so the order of the
		// ids and of the source values must stay in step.
		menuCommand(frame, MenuId_Src_Iso + c.first);
		EXPECT_EQ(conf.CdvdSource, c.first);
		EXPECT_TRUE(item(frame, MenuId_Src_Iso + c.first)->IsChecked());
		EXPECT_EQ(frame->GetStatusLine().GetStatusText(1), c.second);
		EXPECT_EQ(item(frame, MenuId_Src_PluginMenu)->IsEnabled(), c.first == CdvdSetting_Plugin);
	}
	EXPECT_NE(capture.Text().find("(CdvdSource) HotSwapping CDVD source types from Plugin to NoDisc."), std::string::npos);
	// The source in force again: nothing happens.
	const size_t before = capture.Text().size();
	// A refused switch shows in two ways: the cancel result, and a captured log that has not
	// grown.
	EXPECT_EQ(frame->SwitchCdvdSource(CdvdSetting_Iso), wxID_CANCEL);
	EXPECT_EQ(capture.Text().size(), before);
}

TEST_F(MainFrameFixture, CheckItemsFollowTheSettingsAndPresetsLockAutomaticGamefixes)
{
	// A copy, handed to the menus directly: the application's own settings stay as they were until
	// the commands further down write to them.
	AppSettings conf = appSettings();
	conf.VmOptions.EnablePatches = true;
	conf.VmOptions.EnableCheats = true;
	conf.VmOptions.MultitapPort1_Enabled = true;
	conf.EnablePresets = true;
	frame->ApplySettingsToMenus(conf, 0);
	EXPECT_TRUE(item(frame, 137)->IsChecked());
	// With presets on, the item still shows the setting but cannot be changed by the user.
	EXPECT_FALSE(item(frame, 137)->IsEnabled());
	EXPECT_TRUE(item(frame, 138)->IsChecked());
	EXPECT_FALSE(item(frame, 201)->IsChecked());
	EXPECT_TRUE(item(frame, 202)->IsChecked());
	// Bit 0: only the items presets govern.
	conf.VmOptions.EnableCheats = false;
	conf.VmOptions.EnablePatches = false;
	conf.EnablePresets = false;
	frame->ApplySettingsToMenus(conf, 1);
	EXPECT_FALSE(item(frame, 137)->IsChecked());
	EXPECT_TRUE(item(frame, 137)->IsEnabled());
	// Cheats are off in the record by now, yet the item keeps its earlier check: with bit 0 set
	// the call leaves it alone. Item 137 did follow the record and was unlocked.
	EXPECT_TRUE(item(frame, 138)->IsChecked());

	// A click on a check item stores its state.
	item(frame, 140)->Check(true);
	menuCommand(frame, 140);
	EXPECT_TRUE(appSettings().VmOptions.HostFs);
	item(frame, 201)->Check(true);
	menuCommand(frame, 201);
	// Either command reads both items (202 is still checked from above).
	EXPECT_TRUE(appSettings().VmOptions.MultitapPort0_Enabled);
	EXPECT_TRUE(appSettings().VmOptions.MultitapPort1_Enabled);
	// No menu event is sent here: the reading method takes the item's state and stores it by
	// itself.
	item(frame, 137)->Check(true);
	EXPECT_TRUE(frame->ReadAutoGamefixesMenu());
	EXPECT_TRUE(appSettings().VmOptions.EnablePatches);
}

TEST_F(MainFrameFixture, LoadedPluginsNameTheirMenusAndUnloadingClearsThem)
{
	FrameSandbox& box = sandbox;
	setUpMachine(box);
	// The event is sent by hand because setUpMachine skips the loading when an earlier test has
	// already loaded the plugins.
	appGetApp()->DispatchPluginEvent(CorePlugins_Loaded);
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		EXPECT_EQ(item(frame, 256 + 16 * kind)->GetItemLabelText(),
			ThePluginManager.NameOf(kind) + L" " + ThePluginManager.VersionOf(kind));
		// The stand-ins have no settings of their own: their items are off.
		EXPECT_FALSE(ThePluginManager.HasOwnSettings(kind));
		EXPECT_FALSE(item(frame, 257 + 16 * kind)->IsEnabled());
	}
	// Only the event is sent; the plugins stay loaded for later tests. The menus are expected to
	// clear on the event alone.
	appGetApp()->DispatchPluginEvent(CorePlugins_Unloaded);
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		EXPECT_EQ(item(frame, 256 + 16 * kind)->GetItemLabelText(), L"No plugin loaded");
		EXPECT_FALSE(item(frame, 257 + 16 * kind)->IsEnabled());
	}
}

TEST_F(MainFrameFixture, TheProgramLogDocksAtTheRightEdgeTheSameWayAtStartAndOnMoves)
{
	AppSettings::ProgramLogSettings log;
	log.DisplaySize = wxSize(100, 5000);
	log.AutoDock = true;
	// The record is changed in place. The width of 100 is raised to 160 and the height of 5000 is
	// cut to the display's; the position becomes the frame's top right corner.
	frame->ApplyLogDock(log);
	const wxSize display = wxDisplay(0u).GetGeometry().GetSize();
	EXPECT_EQ(log.DisplaySize, wxSize(160, display.y));
	const wxRect r = frame->GetRect();
	EXPECT_EQ(log.DisplayPosition, wxPoint(r.x + r.width, r.y));

	appSettings().ProgramLog.AutoDock = true;
	frame->Move(40, 30);
	// The window system may carry out a move later. Both conditions are needed: the stored
	// position could already equal the old one, which would end the wait before the frame has
	// moved.
	pumpUntil([&] { return appSettings().MainGuiPosition == frame->GetPosition() && frame->GetPosition() != r.GetPosition(); },
		2000);
	const wxRect moved = frame->GetRect();
	EXPECT_EQ(appSettings().MainGuiPosition, moved.GetPosition());
	EXPECT_EQ(appSettings().ProgramLog.DisplayPosition, wxPoint(moved.x + moved.width, moved.y));

	// Off the display and not docked: the position is forgotten.
	log.AutoDock = false;
	log.DisplaySize = wxSize(300, 300);
	// The log is 300 wide and starts 100 short of the right edge, so 200 of it would lie off the
	// display.
	log.DisplayPosition = wxPoint(display.x - 100, 10);
	frame->ApplyLogDock(log);
	EXPECT_EQ(log.DisplayPosition, wxDefaultPosition);
}

TEST(MainFramePosition, AStoredPositionPartlyOffTheDisplayIsNotUsedAndThePlacementIsStored)
{
	// The fixture is not used, since it opens its frame before the test body could store a
	// position. This sandbox outlives both frames.
	FrameSandbox sandbox;
	const wxSize display = wxDisplay(0u).GetGeometry().GetSize();
	// Only 50 pixels remain to the right of this point, while the logo alone is 380 wide.
	appSettings().MainGuiPosition = wxPoint(display.x - 50, 100);
	MainFrame* frame = openMainFrame();
	EXPECT_NE(frame->GetPosition(), wxPoint(display.x - 50, 100));
	// The rejected value must also leave the settings, replaced by the place the frame really got.
	EXPECT_NE(appSettings().MainGuiPosition, wxPoint(display.x - 50, 100));
	closeMainFrame(frame);

	appSettings().MainGuiPosition = wxPoint(20, 40);
	frame = openMainFrame();
	EXPECT_EQ(frame->GetPosition(), wxPoint(20, 40));
	closeMainFrame(frame);
}

TEST_F(MainFrameFixture, BrowsingWithoutAMachineMakesTheImageCurrentAndSameImageDoesNothing)
{
	static wxString chosen;
	static wxString seenWildcard, seenTitle;
	// The replacement dialogs capture nothing, so they pass values through statics, which are
	// assigned anew on each run.
	chosen = wxString::FromUTF8(sandbox.files.File("game.iso").c_str());
	// One byte of content is enough for this test, which boots nothing.
	std::ofstream(sandbox.files.File("game.iso")) << "x";
	mainFrameRunFileDialog = [](wxWindow*, const wxString& title, const wxString&, const wxString& wildcard, wxString& path) {
		seenTitle = title;
		seenWildcard = wildcard;
		path = chosen;
		return true;
	};
	// Starting from another source shows that choosing an image also switches the source to Iso.
	appSettings().CdvdSource = CdvdSetting_NoDisc;
	ConsoleCapture capture;
	menuCommand(frame, MenuId_IsoBrowse);
	EXPECT_EQ(seenTitle, L"Select CDVD source iso...");
	EXPECT_EQ(seenWildcard, L"All Supported (iso mdf nrg bin img .dump)|*.iso;*.mdf;*.nrg;*.bin;*.img;*.dump|"
	                        L"Disc Images (iso mdf nrg bin img)|*.iso;*.mdf;*.nrg;*.bin;*.img|Blockdumps (.dump)|*.dump|"
	                        L"All Files (*.*)|*.*");
	EXPECT_EQ(appSettings().CdvdSource, CdvdSetting_Iso);
	EXPECT_EQ(appSettings().CurrentIso, chosen);
	EXPECT_EQ(appSettings().Folders.RunIso.ToString(), wxString::FromUTF8(sandbox.files.path.c_str()));
	EXPECT_TRUE(item(frame, MenuId_Src_Iso)->IsChecked());
	EXPECT_EQ(frame->GetStatusLine().GetStatusText(1), L"Iso");
	EXPECT_NE(capture.Text().find("HotSwapping to new ISO src image!"), std::string::npos);
	// The newest entry of the recent list is at its end.
	EXPECT_EQ(appGetApp()->GetRecentIsoManager()->GetItems().back().Filename, chosen);

	const size_t before = capture.Text().size();
	// The hook returns the same path again, so neither a source nor an image change may be logged.
	menuCommand(frame, MenuId_IsoBrowse);
	EXPECT_EQ(capture.Text().size(), before);
}

TEST_F(MainFrameFixture, BootWithTheIsoSourceAndNoImageAsksForOneAndCancelBootsNothing)
{
	static int asked;
	// Reset apart from the static's declaration, so a repeated run in the same process starts from
	// 0 too.
	asked = 0;
	mainFrameRunFileDialog = [](wxWindow*, const wxString&, const wxString&, const wxString&, wxString&) {
		++asked;
		return false;
	};
	appSettings().CdvdSource = CdvdSetting_Iso;
	appSettings().CurrentIso.clear();
	// The hook returns false, as a cancelled dialog does: one question is asked and no machine
	// becomes active.
	menuCommand(frame, 128);
	EXPECT_EQ(asked, 1);
	EXPECT_FALSE(TheCoreThread.IsMachineActive());

	// A configured image that is gone: the error dialog first, then the file dialog.
	appSettings().CurrentIso = wxString::FromUTF8(sandbox.files.File("gone.iso").c_str());
	DialogAnswer notFound(L"ISO file not found!", wxID_OK);
	// The error dialog opens inside this command and the answerer's timer closes it; the file
	// dialog hook then runs, bringing the count to 2. Both are over when the call returns, so no
	// pumping is needed.
	menuCommand(frame, 129);
	EXPECT_EQ(notFound.Shown(), 1);
	EXPECT_NE(notFound.Texts().Find(L"Error: The configured ISO file does not exist."), wxNOT_FOUND);
	EXPECT_EQ(asked, 2);
	// The fast boot choice is stored although the boot itself was cancelled.
	EXPECT_TRUE(appSettings().VmOptions.FastBoot);
}

TEST_F(MainFrameFixture, RunElfStoresTheChosenFileAndItsFolder)
{
	static wxString seenWildcard;
	// The first hook cancels; it is there just to record the file filter.
	mainFrameRunFileDialog = [](wxWindow*, const wxString&, const wxString&, const wxString& wildcard, wxString&) {
		seenWildcard = wildcard;
		return false;
	};
	menuCommand(frame, MenuId_Boot_ELF);
	EXPECT_EQ(seenWildcard, L"ELF Files (.elf)|*.elf;*.ELF|All Files (*.*)|*.*");
	static wxString elf;
	// The file need not exist: the path is only stored, and its folder is the path without the
	// last part.
	elf = L"/some/where/prog.elf";
	mainFrameRunFileDialog = [](wxWindow*, const wxString&, const wxString&, const wxString&, wxString& path) {
		path = elf;
		return true;
	};
	EXPECT_TRUE(OpenElfDialog(frame));
	EXPECT_EQ(appSettings().CurrentELF, elf);
	EXPECT_EQ(appSettings().Folders.RunELF.ToString(), L"/some/where");
}

TEST_F(MainFrameFixture, ChangeLanguageTellsTheUserAndAsksForTheWizard)
{
	DialogAnswer note(L"Quarn Message", wxID_OK, false);
	menuCommand(frame, MenuId_ChangeLang);
	EXPECT_EQ(note.Shown(), 1);
	EXPECT_NE(note.Texts().Find(L"Please restart Quarn."), wxNOT_FOUND);
	// The caller owns the configuration object. The default for the read is false, so a true
	// result proves that the command wrote the entry.
	std::unique_ptr<wxConfigBase> conf(openUserRegistryConfig());
	bool run = false;
	conf->Read(L"RunWizard", &run, false);
	EXPECT_TRUE(run);
}

TEST_F(MainFrameFixture, ShowConsoleFollowsTheLogWindow)
{
	appSettings().ProgramLog.Visible = true;
	// First direction: the item's state, set by hand, is carried into the settings by the command.
	item(frame, MenuId_Console)->Check(false);
	menuCommand(frame, MenuId_Console);
	EXPECT_FALSE(appSettings().ProgramLog.Visible);
	item(frame, MenuId_Console)->Check(true);
	// Second direction: item and setting are both put back to on, and the notice that the log
	// window was hidden has to clear the two of them.
	appSettings().ProgramLog.Visible = true;
	frame->OnLogBoxHidden();
	EXPECT_FALSE(item(frame, MenuId_Console)->IsChecked());
	EXPECT_FALSE(appSettings().ProgramLog.Visible);
}

TEST_F(MainFrameFixture, DroppingTwoFilesIsRefusedWithAnErrorAndAnUnknownFileSilently)
{
	IsoDropTarget target(frame);
	wxArrayString two;
	two.Add(L"/a.iso");
	two.Add(L"/b.iso");
	DialogAnswer error(L"Drag and Drop Error", wxID_CANCEL);
	EXPECT_FALSE(target.OnDropFiles(0, 0, two));
	// Waits until the error has been shown and its window is gone again, so that it cannot overlap
	// the drops that follow.
	EXPECT_TRUE(pumpUntil([&] { return error.Shown() == 1 && !wxWindow::FindWindowByLabel(L"Drag and Drop Error"); }, 5000));
	EXPECT_NE(error.Texts().Find(L"It is an error to drop multiple files onto a Quarn window."), wxNOT_FOUND);

	std::ofstream(sandbox.files.File("notes.txt")) << "just some text, neither an ELF nor a disc image";
	wxArrayString text;
	text.Add(wxString::FromUTF8(sandbox.files.File("notes.txt").c_str()));
	const wxString before = appSettings().CurrentIso;
	// A file of neither kind is turned down without touching the current image.
	EXPECT_FALSE(target.OnDropFiles(0, 0, text));
	EXPECT_EQ(appSettings().CurrentIso, before);

	// A file that cannot be opened is reported after the drop, by the guarded dispatch.
	wxArrayString missing;
	missing.Add(wxString::FromUTF8(sandbox.files.File("missing.elf").c_str()));
	DialogAnswer report(L"Quarn Message", wxID_OK, false);
	EXPECT_FALSE(target.OnDropFiles(0, 0, missing));
	EXPECT_TRUE(pumpUntil([&] { return report.Shown() == 1; }, 5000));
	EXPECT_NE(report.Texts().Find(L"missing.elf"), wxNOT_FOUND) << report.Texts();
}

TEST_F(MainFrameFixture, ReleasingTheSharedResourcesWhileTheFrameIsOpenDetachesTheRecentList)
{
	ASSERT_NE(frame->GetCdvdMenu().FindChildItem(MenuId_IsoSelector), nullptr);
	appGetApp()->ReleaseGuiResources();
	// The recent list's item is gone from the menu here, and closing the frame in TearDown
	// detaches the list a second time, so detaching must stand being repeated.
	EXPECT_EQ(frame->GetCdvdMenu().FindChildItem(MenuId_IsoSelector), nullptr);
	// Commands still reach the frame itself.
	menuCommand(frame, MenuId_Src_NoDisc);
	EXPECT_EQ(appSettings().CdvdSource, CdvdSetting_NoDisc);
}

TEST_F(MainFrameFixture, AScreenshotOfTheMainFrameGoesToTheBuildFolder)
{
	frame->Raise();
	frame->Update();
	// The condition never holds, so this is a plain 300 ms wait with events pumped, giving the
	// raised frame time to be painted. The picture is copied from the screen, so a window lying
	// over the frame would be in it.
	pumpUntil([] { return false; }, 300);
	const wxRect rect = frame->GetScreenRect();
	wxBitmap bitmap(rect.GetSize(), 24);
	{
		// The inner block ends the memory DC, which holds the bitmap selected, before the bitmap
		// is saved.
		wxScreenDC screen;
		wxMemoryDC target(bitmap);
		target.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
	}
	const wxString path = wxString(QUARN_SCREENSHOT_DIR) + L"/mainframe.png";
	ASSERT_TRUE(bitmap.SaveFile(path, wxBITMAP_TYPE_PNG));
	// Read back from the disk, so the checks cover the written PNG and not just the bitmap in
	// memory.
	wxImage shot(path);
	ASSERT_TRUE(shot.IsOk());
	EXPECT_EQ(shot.GetSize(), rect.GetSize());
	EXPECT_GE(shot.GetHeight(), 180 + frame->GetStatusLine().GetSize().y);
	// Not blank: the logo's gradient alone has dozens of colours.
	std::set<uint32_t> colours;
	// Three bytes per pixel, packed into one number to be counted: 255, 128, 0 becomes 0xFF8000.
	// The set keeps each colour once, and a blank picture would give a single entry.
	const unsigned char* rgb = shot.GetData();
	for (int i = 0, n = shot.GetWidth() * shot.GetHeight(); i < n; i++)
		colours.insert(uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2]);
	EXPECT_GE(colours.size(), 32u);
}
} // namespace
