// The GS window (the panel's placement table, the disabled label, the title), the keyboard
// commands and their key tables with the key-binding file, keys typed into the GS panel, the CPU
// usage meter, and a screenshot of the window with the stand-in GS drawing into it.
#include "GsFrameTestSupport.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/Files.h"

#include "gui/AppServices.h"
#include "gui/CpuUsage.h"
#include "gui/GlobalCommands.h"
#include "gui/GsFrame.h"
#include "gui/SettingsDialogs.h"

#include "Utilities/PlatformLayer.h"
#include "Utilities/Threading.h"

#include "System/Plugins.h"
#include "System/StateArchive.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>


#include <chrono>
#include <ctime>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <string>

// Last: the X11 headers define macros (None, Bool) that clash with the ones above.
#include "XWindowGrab.h"

namespace
{
// Checks the GS window from plain calculations up to real key presses and pixels. SetUp installs
// new settings that point into a scratch folder, and a test changes them before openFrame, which
// builds the frame from them and registers its id with the application so that commands can find
// it. Commands are run by name through invoke, by key through the panel, or by pad code through
// the application. LimiterMode and the plugin entry points are globals: SetUp resets the first,
// and a test that replaces an entry point puts the saved one back. The placement table and the CPU
// meter tests need no frame.
class GsWindow : public ::testing::Test
{
protected:
	TempFolder folder;
	std::shared_ptr<AppSettings> conf;

	void SetUp() override
	{
		conf = installTestSettings();
		const wxDirName here(wxString::FromUTF8(folder.path.c_str()));
		g_runOverrides.SettingsFolder = here;
		// Applying the settings (after F4, say) keeps to the scratch folder and leaves standard
		// output alone.
		AppSettings::FolderSettings& f = conf->Folders;
		// Clears the default marks, so the paths assigned next are the ones in force.
		f.bitset = 0;
		f.Bios = f.Snapshots = f.Savestates = f.MemoryCards = f.Langs = f.Logs = f.Cheats = f.CheatsWS = here;
		appEnableAllLogging = [] {};
		// A global that an earlier test may have left in turbo or slow motion; 0 is normal speed.
		LimiterMode = 0;
	}
	void TearDown() override
	{
		// Tests that never open a frame leave this null.
		if (frame)
		{
			// The id is withdrawn before the window goes, so a lookup in between does not find a
			// frame that is being destroyed.
			appGetApp()->SetGsFrameId(wxID_NONE);
			frame->Destroy();
			// The toolkit deletes a destroyed top-level window later, from the event loop; the
			// short pump gives it the chance while the settings still exist.
			pumpUntil([] { return false; }, 30);
		}
		g_runOverrides.SettingsFolder = wxDirName();
		clearTestSettings();
	}

	// Must be called before the dictionary or frame that should see the keys is made, because the
	// file is consulted while bindings are mapped.
	void writeKeys(const std::string& text)
	{
		writeFileBytes(folder.File("Quarn_keys.ini"), std::vector<uint8_t>(text.begin(), text.end()));
	}

	// Returns once the frame has the wanted client size, because the placement checks compare
	// exact pixels. The pointer is also kept in the fixture for TearDown.
	GsFrame* openFrame(const wxSize& client)
	{
		// The frame takes its size from the settings, so this has to come before the constructor.
		conf->GSWindow.WindowSize = client;
		frame = new GsFrame(nullptr, L"GS test");
		appGetApp()->SetGsFrameId(frame->GetId());
		frame->Show();
		// The display server grants the size some time after Show, so it is waited for, not
		// assumed.
		EXPECT_TRUE(pumpUntil([&] { return frame->GetClientSize() == client; }, TestHangGuardMs));
		pumpUntil([] { return false; }, 50);
		return frame;
	}

	// Runs a command without going through the key tables, so a changed binding does not disturb
	// the tests of what commands do.
	static void invoke(const char* id)
	{
		appCommandDictionary().at(id)->Invoke();
	}

	GsFrame* frame = nullptr;
};

// --- The panel's place ---

struct PlacementCase
{
	// Becomes part of the test's name, so it must be unique and made of letters, digits and
	// underscores.
	const char* name;
	// Zoom and stretch are in hundredths of a percent: 10000 is 100 %, and a zoom of 0 means
	// automatic.
	int w, h, aspect, zoom, stretch, offX, offY;
	// Written in the order x, y, width, height.
	GsPanelPlacement expected;
};

class GsPanelPlacementTable : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(GsPanelPlacementTable, PlacesThePanel)
{
	const PlacementCase& c = GetParam();
	GsPanelPlacement got{};
	// Fatal, because after a refusal the result holds no placement worth comparing.
	ASSERT_TRUE(gsPanelPlacement(c.w, c.h, c.aspect, c.zoom, c.stretch, c.offX, c.offY, got));
	EXPECT_EQ(got.width, c.expected.width);
	EXPECT_EQ(got.height, c.expected.height);
	EXPECT_EQ(got.x, c.expected.x);
	EXPECT_EQ(got.y, c.expected.y);
}

// Worked by hand: 4:3 in 1280 by 720 is 720 * 4 / 3 = 960 wide, leaving (1280 - 960) / 2 = 160 on
// each side. Automatic zoom fills the width instead: 1280 * 3 / 4 = 960 high, so y is (720 - 960)
// / 2 = -120. At 150 %, 800 by 600 becomes 1200 by 900 and is centred at -200, -150. Half the
// vertical stretch gives 300 rows, starting at (600 - 300) / 2 = 150.
INSTANTIATE_TEST_SUITE_P(GsWindow, GsPanelPlacementTable,
	::testing::Values(
		PlacementCase{"wide_4_3", 1280, 720, AspectRatio_4_3, 10000, 10000, 0, 0, {160, 0, 960, 720}},
		PlacementCase{"wide_4_3_auto_zoom_crops", 1280, 720, AspectRatio_4_3, 0, 10000, 0, 0, {0, -120, 1280, 960}},
		PlacementCase{"square_16_9", 800, 600, AspectRatio_16_9, 10000, 10000, 0, 0, {0, 75, 800, 450}},
		PlacementCase{"stretch", 800, 600, AspectRatio_Stretch, 10000, 10000, 0, 0, {0, 0, 800, 600}},
		PlacementCase{"stretch_auto_zoom", 1280, 720, AspectRatio_Stretch, 0, 10000, 0, 0, {0, 0, 1280, 720}},
		PlacementCase{"zoom_150", 800, 600, AspectRatio_4_3, 15000, 10000, 0, 0, {-200, -150, 1200, 900}},
		PlacementCase{"half_vertical_stretch", 800, 600, AspectRatio_4_3, 10000, 5000, 0, 0, {0, 150, 800, 300}},
		// Offsets are hundredths of a percent of the smaller side: 1.00 moves by 1 % (6 pixels).
		PlacementCase{"offset_one_percent", 800, 600, AspectRatio_4_3, 10000, 10000, 100, -100, {6, -6, 800, 600}}),
	[](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(GsWindowPlacement, AnEmptyClientAreaLeavesThePanelAlone)
{
	GsPanelPlacement got{};
	// A zero width and a zero height are tried separately, since either alone leaves no area to
	// place the panel in.
	EXPECT_FALSE(gsPanelPlacement(0, 600, AspectRatio_4_3, 10000, 10000, 0, 0, got));
	EXPECT_FALSE(gsPanelPlacement(800, 0, AspectRatio_4_3, 10000, 10000, 0, 0, got));
}

TEST_F(GsWindow, TheFramesPanelFollowsTheTableAndItsCommands)
{
	conf->GSWindow.AspectRatio = AspectRatio_4_3;
	openFrame(wxSize(1280, 720));
	GsPanel* panel = frame->GetViewport();
	ASSERT_NE(panel, nullptr);
	EXPECT_EQ(panel->GetName(), L"GSPanel");
	EXPECT_EQ(panel->GetRect(), wxRect(160, 0, 960, 720));
	EXPECT_TRUE(frame->IsTitleTimerRunning());

	ConsoleCapture console;
	invoke("GSwindow_CycleAspectRatio");
	// 1280 by 720 is itself 16:9, so the panel fills the client area.
	EXPECT_EQ(panel->GetRect(), wxRect(0, 0, 1280, 720));
	EXPECT_EQ(console.CountLines("(GSwindow) Aspect ratio: 16:9."), 1u) << console.Text();
	invoke("GSwindow_CycleAspectRatio");
	EXPECT_EQ(conf->GSWindow.AspectRatio, AspectRatio_Stretch);
	// The third step wraps from stretch back to 4:3 and so to the first rectangle.
	invoke("GSwindow_CycleAspectRatio");
	EXPECT_EQ(panel->GetRect(), wxRect(160, 0, 960, 720));
	// A value outside the three known ratios: the command has to keep it and say so, not force it
	// into the cycle.
	conf->GSWindow.AspectRatio = 7;
	invoke("GSwindow_CycleAspectRatio");
	EXPECT_EQ(conf->GSWindow.AspectRatio, 7);
	EXPECT_EQ(console.CountLines("(GSwindow) Aspect ratio: Not modified."), 1u);
}

TEST_F(GsWindow, DisabledOutputShowsOnlyTheCentredLabel)
{
	// Set before the frame is made, so it opens with the label in place of the panel.
	conf->VmOptions.GS.DisableOutput = true;
	openFrame(wxSize(800, 600));
	wxStaticText* label = frame->GetDisabledLabel();
	ASSERT_NE(label, nullptr);
	EXPECT_TRUE(label->IsShown());
	EXPECT_EQ(label->GetLabel(), L"GS Output is Disabled!");
	EXPECT_FALSE(frame->GetViewport()->IsShown());
	const wxRect r = label->GetRect();
	// The centre of 800 by 600 is 400, 300; two pixels of slack cover the rounding of odd label
	// sizes.
	EXPECT_NEAR(r.x + r.width / 2, 400, 2);
	EXPECT_NEAR(r.y + r.height / 2, 300, 2);
}

// --- Title ---

void QN_PLUGIN_CALL fullTitleVoid(char* dest, size_t length)
{
	// Uses up the whole length it is given, which leaves the ending of the text to the caller.
	std::memset(dest, 'A', length);
}

TEST_F(GsWindow, TitleTakesTheGsTextWithinItsBufferAndTellsTheLimiter)
{
	openFrame(wxSize(640, 480));
	const auto saved = PluginEntryPointSlots::GSgetTitleInfo2;
	// A plugin that fills every byte and writes no NUL.
	PluginEntryPointSlots::GSgetTitleInfo2 = fullTitleVoid;
	conf->VmOptions.GS.FrameLimitEnable = true;
	LimiterMode = 1;
	wxString title = frame->BuildTitle();
	// 128 letters and then the separator: the caller takes the full buffer and reads nothing
	// beyond it.
	EXPECT_TRUE(title.StartsWith(wxString(L'A', 128) + L" | ")) << title;
	EXPECT_NE(title.Find(L"Limiter: Turbo"), wxNOT_FOUND) << title;
	EXPECT_NE(title.Find(L" | EE: "), wxNOT_FOUND);
	EXPECT_TRUE(title.EndsWith(wxString::Format(L"| State %d", States_GetCurrentSlot()))) << title;
	// The limiter's switch outranks the mode: LimiterMode is still 1 here, yet the title says
	// None.
	conf->VmOptions.GS.FrameLimitEnable = false;
	title = frame->BuildTitle();
	EXPECT_NE(title.Find(L"Limiter: None"), wxNOT_FOUND) << title;
	// With no entry point the title falls back to a fixed text.
	PluginEntryPointSlots::GSgetTitleInfo2 = nullptr;
	EXPECT_TRUE(frame->BuildTitle().StartsWith(L"GS | Progressive (field) | "));
	PluginEntryPointSlots::GSgetTitleInfo2 = saved;
}

// --- Key tables ---

TEST_F(GsWindow, DefaultBindingsAreThirtyWithoutMessages)
{
	// Started before the frame opens, because the messages would come while the panel's keys are
	// being mapped.
	ConsoleCapture console;
	GsPanel* panel = openFrame(wxSize(640, 480))->GetViewport();
	// Adding or removing a default binding means changing this count too.
	EXPECT_EQ(panel->GetAccelerators().size(), 30u);
	EXPECT_EQ(console.Text().find("Kbd Accelerator"), std::string::npos) << console.Text();
	EXPECT_EQ(console.Text().find("Overriding"), std::string::npos) << console.Text();
	EXPECT_STREQ(panel->GetAccelerators().Find(KeyAcceleratorCode(WXK_F1))->Id, "States_FreezeCurrentSlot");
	EXPECT_STREQ(panel->GetAccelerators().Find(KeyAcceleratorCode(WXK_F10))->Id, "Sys_LoggingToggle");
	EXPECT_STREQ(panel->GetAccelerators().Find(KeyAcceleratorCode(WXK_RETURN).Alt())->Id, "FullscreenToggle");
	EXPECT_STREQ(panel->GetAccelerators().Find(KeyAcceleratorCode(WXK_NUMPAD_DIVIDE).Cmd().Alt())->Id,
		"GSwindow_OffsetReset");
}

TEST_F(GsWindow, TheKeyFileMovesAllKeysOfACommandAndReplacesBindings)
{
	// The file names a command and its one key; each default for that command is moved to that
	// key.
	writeKeys("Sys_TakeSnapshot=F7\nGSwindow_ZoomIn=F1\n");
	ConsoleCapture console;
	AcceleratorDictionary keys;
	keys.Map(KeyAcceleratorCode(WXK_F1), "States_FreezeCurrentSlot");
	keys.Map(KeyAcceleratorCode(WXK_F8), "Sys_TakeSnapshot");
	// The second of three defaults for one command. All land on F7, so this one and the next
	// replace the binding of the same command already there.
	keys.Map(KeyAcceleratorCode(WXK_F8).Shift(), "Sys_TakeSnapshot");
	keys.Map(KeyAcceleratorCode(WXK_F8).Shift().Cmd(), "Sys_TakeSnapshot");
	keys.Map(KeyAcceleratorCode(WXK_NUMPAD_ADD).Cmd(), "GSwindow_ZoomIn");
	EXPECT_STREQ(keys.Find(KeyAcceleratorCode(WXK_F7))->Id, "Sys_TakeSnapshot");
	EXPECT_EQ(keys.Find(KeyAcceleratorCode(WXK_F8)), nullptr);
	EXPECT_STREQ(keys.Find(KeyAcceleratorCode(WXK_F1))->Id, "GSwindow_ZoomIn");
	// Five mappings leave two keys: F7 for the snapshot and F1, which zoom-in took from the state
	// command.
	EXPECT_EQ(keys.size(), 2u);
	// Two repeats on F7 and the takeover of F1 make three.
	EXPECT_EQ(console.CountLines("is mapped multiple times."), 3u) << console.Text();
	EXPECT_EQ(console.CountLines("'Command Sys_TakeSnapshot' is being replaced by 'Sys_TakeSnapshot'"), 2u);
	EXPECT_EQ(console.CountLines("'Command States_FreezeCurrentSlot' is being replaced by 'GSwindow_ZoomIn'"), 1u);
	EXPECT_EQ(console.CountLines("Overriding 'Sys_TakeSnapshot': assigning F7 (instead of "), 3u) << console.Text();

	// An unknown command leaves the key free; an unparsable key keeps the default silently.
	writeKeys("Framelimiter_TurboToggle=Ctrl-Nonsense-Key\n");
	// A new dictionary, so the earlier bindings cannot answer for the new key file.
	AcceleratorDictionary more;
	more.Map(KeyAcceleratorCode(WXK_F5), "No_Such_Command");
	more.Map(KeyAcceleratorCode(WXK_TAB), "Framelimiter_TurboToggle");
	EXPECT_EQ(more.Find(KeyAcceleratorCode(WXK_F5)), nullptr);
	EXPECT_STREQ(more.Find(KeyAcceleratorCode(WXK_TAB))->Id, "Framelimiter_TurboToggle");
	EXPECT_EQ(console.CountLines("is mapped to unknown command 'No_Such_Command'"), 1u);
}

// --- Commands ---

TEST_F(GsWindow, ZoomStretchAndOffsetCommands)
{
	ConsoleCapture console;
	conf->GSWindow.Zoom = Fixed100::FromRaw(0);
	invoke("GSwindow_ZoomOut");
	// From automatic zoom the step starts at 100 %: 10000 - 100 = 9900, not 0 - 100.
	EXPECT_EQ(conf->GSWindow.Zoom.Value, 9900);
	conf->GSWindow.Zoom = Fixed100::FromRaw(10000);
	invoke("GSwindow_ZoomIn");
	EXPECT_EQ(conf->GSWindow.Zoom.Value, 10100);
	// From a value other than 100 % the toggle goes to 100 %; from 100 % it goes to automatic.
	invoke("GSwindow_ZoomToggle");
	EXPECT_EQ(conf->GSWindow.Zoom.Value, 10000);
	invoke("GSwindow_ZoomToggle");
	EXPECT_EQ(conf->GSWindow.Zoom.Value, 0);
	EXPECT_EQ(console.CountLines("(GSwindow) Zoom: 0 (auto, no black bars)"), 1u);

	// The stretch never reaches 0: the command that would is ignored.
	conf->GSWindow.StretchY = Fixed100::FromRaw(100);
	// One step down from 100 would be 0, a picture without height, so the value stays.
	invoke("GSwindow_ZoomOutY");
	EXPECT_EQ(conf->GSWindow.StretchY.Value, 100);
	invoke("GSwindow_ZoomResetY");
	EXPECT_EQ(conf->GSWindow.StretchY.Value, 10000);
	invoke("GSwindow_ZoomInY");
	EXPECT_EQ(conf->GSWindow.StretchY.Value, 10100);

	invoke("GSwindow_OffsetXplus");
	invoke("GSwindow_OffsetYminus");
	invoke("GSwindow_OffsetYminus");
	EXPECT_EQ(conf->GSWindow.OffsetX.Value, 100);
	// Two steps of one percent each, downwards: the offsets may be negative, unlike the stretch.
	EXPECT_EQ(conf->GSWindow.OffsetY.Value, -200);
	invoke("GSwindow_OffsetReset");
	EXPECT_EQ(conf->GSWindow.OffsetX.Value, 0);
	EXPECT_EQ(conf->GSWindow.OffsetY.Value, 0);
}

TEST_F(GsWindow, TurboAndSlowMotionSwitchTheLimitScalar)
{
	ConsoleCapture console;
	GsSettings& gs = conf->VmOptions.GS;
	// Here 100 is normal speed, so 200 is double and 50 is half.
	conf->Framerate.TurboScalar = Fixed100::FromRaw(200);
	conf->Framerate.SlomoScalar = Fixed100::FromRaw(50);
	invoke("Framelimiter_TurboToggle");
	EXPECT_EQ(LimiterMode, 1);
	EXPECT_EQ(gs.LimitScalar.Value, 200);
	invoke("Framelimiter_TurboToggle");
	EXPECT_EQ(LimiterMode, 0);
	// Leaving turbo restores the normal scalar, not just the mode.
	EXPECT_EQ(gs.LimitScalar.Value, 100);
	EXPECT_EQ(console.CountLines("(FrameLimiter) Turbo ENABLED."), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("(FrameLimiter) Turbo DISABLED."), 1u);
	invoke("Framelimiter_TurboToggle");
	invoke("Framelimiter_SlomoToggle");
	// Slow motion takes over directly from turbo; the modes exclude each other and need no step
	// through 0.
	EXPECT_EQ(LimiterMode, 2);
	EXPECT_EQ(gs.LimitScalar.Value, 50);
	EXPECT_EQ(console.CountLines("(FrameLimiter) SlowMotion ENABLED."), 1u);
	// With the limiter off, turbo switches it on.
	LimiterMode = 0;
	// Turbo would have no effect with the limiter off, so the command must turn both on.
	gs.FrameLimitEnable = false;
	invoke("Framelimiter_TurboToggle");
	EXPECT_TRUE(gs.FrameLimitEnable);
	EXPECT_EQ(console.CountLines("(FrameLimiter) Turbo + FrameLimit ENABLED."), 1u);
}

TEST_F(GsWindow, FrameSkipToggleChangesTheWorkingCopyOnly)
{
	ConsoleCapture console;
	// Read first and compared later, since only the lack of a change matters, not which value is
	// in force.
	const bool inForce = g_emuConfig.GS.FrameSkipEnable;
	conf->VmOptions.GS.FrameSkipEnable = false;
	invoke("Frameskip_Toggle");
	EXPECT_TRUE(conf->VmOptions.GS.FrameSkipEnable);
	EXPECT_EQ(g_emuConfig.GS.FrameSkipEnable, inForce);
	EXPECT_EQ(console.CountLines("(FrameSkipping) Enabled : FrameDraws=2, FrameSkips=2"), 1u) << console.Text();
	invoke("Frameskip_Toggle");
	EXPECT_EQ(console.CountLines("(FrameSkipping) Disabled."), 1u);
}

// The entry point is a plain function with no context argument, so the result has to go through a
// variable outside the test.
std::string snapshotFolderSeen;
int32_t QN_PLUGIN_CALL recordSnapshot(const char* folder)
{
	snapshotFolderSeen = folder;
	return 0;
}

TEST_F(GsWindow, SnapshotFolderReachesThePluginWithItsCharacters)
{
	// Accented letters as UTF-8 bytes, to catch a conversion that would drop or replace them on
	// the way to the plugin.
	const std::string snaps = folder.File("snaps-\xC3\xA9t\xC3\xA9");
	conf->Folders.Snapshots = wxDirName(wxString::FromUTF8(snaps.c_str()));
	const auto saved = PluginEntryPointSlots::GSmakeSnapshot;
	PluginEntryPointSlots::GSmakeSnapshot = recordSnapshot;
	invoke("Sys_TakeSnapshot");
	PluginEntryPointSlots::GSmakeSnapshot = saved;
	// Only the beginning is compared, so a separator or more text after the folder is accepted.
	EXPECT_EQ(snapshotFolderSeen.substr(0, snaps.size()), snaps);
}

// --- Keys typed into the panel ---

void focusPanel(GsFrame* frame)
{
	GsPanel* panel = frame->GetViewport();
	frame->Raise();
	clickWindowCentre(panel);
	pumpUntil([] { return false; }, 50);
	panel->SetFocus();
	// The result of the wait is not reported, so a test that depends on the focus has to check it.
	pumpUntil([&] { return wxWindow::FindFocus() == panel; }, TestHangGuardMs);
}

TEST_F(GsWindow, F4TypedIntoThePanelTogglesTheLimiterOnce)
{
	ASSERT_EQ(PluginEntryPointSlots::PADopen, nullptr);
	conf->VmOptions.GS.FrameLimitEnable = true;
	// Applying the settings after F4 would hide the window of a machine that is not running.
	conf->GSWindow.CloseOnEsc = false;
	openFrame(wxSize(640, 480));
	focusPanel(frame);
	ASSERT_EQ(wxWindow::FindFocus(), frame->GetViewport());

	ConsoleCapture console;
	wxUIActionSimulator sim;
	sim.Char(WXK_F4);
	EXPECT_TRUE(pumpUntil([&] { return console.Text().find("(FrameLimiter)") != std::string::npos; }, TestHangGuardMs));
	// Gives a second, unwanted toggle from the same key press time to show up before the lines are
	// counted.
	pumpUntil([] { return false; }, 100);
	EXPECT_EQ(console.CountLines("(FrameLimiter) DISABLED."), 1u) << console.Text();
	EXPECT_FALSE(conf->VmOptions.GS.FrameLimitEnable);
	sim.Char(WXK_F4);
	EXPECT_TRUE(pumpUntil([&] { return console.CountLines("(FrameLimiter) ENABLED.") == 1; }, TestHangGuardMs)) << console.Text();
	EXPECT_TRUE(conf->VmOptions.GS.FrameLimitEnable);
}

// The emulation settings dialog with its Apply button enabled holds the key commands' apply back.
TEST_F(GsWindow, AKeyCommandAppliesNothingWhileTheSettingsDialogHasUnappliedChanges)
{
	// Counts the announcements of applied settings, which tells an apply apart from a mere change
	// of the working copy.
	struct AppliedCount : AppStatusListener
	{
		int count = 0;
		void AppStatusEvent_OnSettingsApplied() override { count++; }
	} applied;
	conf->VmOptions.GS.FrameLimitEnable = true;
	conf->GSWindow.CloseOnEsc = false;
	openFrame(wxSize(640, 480));
	const KeyAcceleratorCode f4(WXK_F4);

	// Made on the heap so that the test can end its life midway and watch the pending flag fall.
	CoreSettingsDlg* dialog = new CoreSettingsDlg(nullptr);
	dialog->Show();
	EXPECT_FALSE(coreSettingsApplyPending);
	// Stands for a change made by the user: it raises the global flag that holds back the apply.
	dialog->MarkChanged();
	EXPECT_TRUE(coreSettingsApplyPending);
	frame->GetViewport()->DirectKeyCommand(f4);
	pumpUntil([] { return false; }, 50);
	// The command itself still works on the settings; only the applying is held back.
	EXPECT_FALSE(conf->VmOptions.GS.FrameLimitEnable);
	EXPECT_EQ(applied.count, 0);

	// Closed with its changes unapplied, the dialog lets the keys apply again.
	delete dialog;
	EXPECT_FALSE(coreSettingsApplyPending);
	frame->GetViewport()->DirectKeyCommand(f4);
	// The apply comes through the event loop, so it is waited for.
	pumpUntil([&] { return applied.count > 0; }, TestHangGuardMs);
	// The second press turns the limiter back on, since the first had already switched it off.
	EXPECT_TRUE(conf->VmOptions.GS.FrameLimitEnable);
	EXPECT_EQ(applied.count, 1);
}

// A PAD library reports virtual-key codes: Ctrl (0x11) and the numeric pad's '*' (0x6A, also 'j')
// reach the panel's Ctrl+KP_Multiply command.
TEST_F(GsWindow, PadKeysReachThePanelsCommandsAsToolkitKeys)
{
	openFrame(wxSize(640, 480));
	conf->GSWindow.Zoom = Fixed100::FromRaw(10000);
	QuarnApp& app = *appGetApp();
	// The second argument is the kind of event: 1 for a press and 2 for a release.
	app.DispatchPadKey(0x6A, 1);
	EXPECT_EQ(conf->GSWindow.Zoom.Value, 10000) << "KP_Multiply without Ctrl is not bound";
	app.DispatchPadKey(0x11, 1);
	app.DispatchPadKey(0x6A, 1);
	// Ctrl was pressed in an earlier call, so the application has to remember it between events.
	EXPECT_EQ(conf->GSWindow.Zoom.Value, 0);
	app.DispatchPadKey(0x6A, 2);
	app.DispatchPadKey(0x11, 2);
	app.DispatchPadKey(0x6A, 1);
	// If the released Ctrl still counted as held, this press would toggle the zoom back to 10000.
	EXPECT_EQ(conf->GSWindow.Zoom.Value, 0);
}

TEST_F(GsWindow, AlwaysHideMouseKeepsThePointerBlank)
{
	conf->GSWindow.AlwaysHideMouse = true;
	openFrame(wxSize(640, 480));
	focusPanel(frame);
	wxUIActionSimulator sim;
	const wxRect r = frame->GetViewport()->GetScreenRect();
	// Five separate movements, at 10, 30, 50, 70 and 90 pixels from the left edge, because
	// movement is what could bring the pointer back.
	for (int i = 0; i < 5; i++)
	{
		sim.MouseMove(r.GetX() + 10 + 20 * i, r.GetY() + 40);
		pumpUntil([] { return false; }, 20);
	}
	EXPECT_FALSE(frame->GetViewport()->IsCursorShown());
}

// --- CPU usage ---

// The meter over samples the test gives it: the arithmetic without the host's clocks.
class DrivenCpuUsage : public DefaultCpuUsageProvider
{
public:
	// Set before Reset or UpdateStats, both of which take their sample from here.
	CpuUsageSample next{};

protected:
	void TakeSample(CpuUsageSample& sample) override { sample = next; }
};

// Thread times in 100 ns units at a counter reading of seconds.
CpuUsageSample sampleAt(double seconds, uint64_t ee, uint64_t gs, uint64_t vu, uint64_t ui)
{
	// The order must match the sample's fields: the four thread times, then the counter, here
	// converted from seconds to ticks.
	return {ee, gs, vu, ui, uint64_t(seconds * double(HostSys::GetTickFrequency()))};
}

struct Percentages
{
	int ee, gs, vu, ui;
};

void expectPercentages(const DefaultCpuUsageProvider& meter, const Percentages& p, const char* what)
{
	// Adds the step's name to a failure, since several updates share these checks.
	SCOPED_TRACE(what);
	EXPECT_EQ(meter.GetEEcorePct(), p.ee);
	EXPECT_EQ(meter.GetGsPct(), p.gs);
	EXPECT_EQ(meter.GetVUPct(), p.vu);
	EXPECT_EQ(meter.GetGuiPct(), p.ui);
}

// Each update measures from the sample three updates back (the first ones from the reset), as
// a share of the counter's span in 100 ns units.
TEST(CpuUsage, EachUpdateMeasuresTheLastThreeSpans)
{
	DrivenCpuUsage meter;
	meter.next = sampleAt(10, 0, 0, 0, 0);
	meter.Reset();
	// Shares are cut down, not rounded. The second update has 5000000 of 20000000 units for EE,
	// which is 25, and 2500000 for GS, 12.5 shown as 12. The fourth reaches back to the sample at
	// 11 s: EE has not moved since, while VU gained 20000000 of 30000000, shown as 66. The fifth
	// starts at 12 s, after the last growth, so it is 0 throughout.
	const struct
	{
		CpuUsageSample sample;
		Percentages expected;
		const char* what;
	} updates[] = {
		{sampleAt(11, 5000000, 2500000, 0, 10000000), {50, 25, 0, 100}, "first update (1 s), from the reset"},
		{sampleAt(12, 5000000, 2500000, 20000000, 10000000), {25, 12, 100, 50}, "second update, from the reset"},
		{sampleAt(13, 5000000, 2500000, 20000000, 10000000), {16, 8, 66, 33}, "third update, from the reset"},
		{sampleAt(14, 5000000, 2500000, 20000000, 10000000), {0, 0, 66, 0}, "fourth update, from the first"},
		{sampleAt(14, 5000000, 2500000, 20000000, 10000000), {0, 0, 0, 0}, "fifth update, from the second"},
	};
	for (const auto& u : updates)
	{
		meter.next = u.sample;
		meter.UpdateStats();
		expectPercentages(meter, u.expected, u.what);
	}

	// A reset makes every entry the new sample: no span, no share.
	meter.next = sampleAt(20, 9000000, 0, 0, 0);
	meter.Reset();
	// The counter has not advanced, so the span is zero; the meter has to answer 0 instead of
	// dividing by it.
	meter.UpdateStats();
	expectPercentages(meter, {0, 0, 0, 0}, "an update at the reset's own counter");
}

// Forty minutes between samples: the counter's span times 10^7 would not fit in 64 bits.
TEST(CpuUsage, ALongSpanDoesNotOverflow)
{
	DrivenCpuUsage meter;
	meter.next = sampleAt(0, 0, 0, 0, 0);
	meter.Reset();
	// That is 24000000000 units. A counter of 1 GHz would reach 2.4 * 10^12 ticks, and times 10^7
	// this passes the 64-bit limit of about 1.8 * 10^19.
	const uint64_t span = 40ull * 60 * 10000000;  // 100 ns units
	// One third, all, none and half of the span give 33, 100, 0 and 50.
	meter.next = sampleAt(40 * 60, span / 3, span, 0, span / 2);
	meter.UpdateStats();
	expectPercentages(meter, {33, 100, 0, 50}, "forty minutes");
}

// The real clocks: the meter reads this thread's time, and threads that do not run report nothing.
// (How much a busy thread gets depends on the host's load: no figure is asserted for it.)
TEST(CpuUsage, TheGuiThreadsTimeComesFromTheHost)
{
	CpuUsageMeter meter;
	EXPECT_TRUE(meter.IsImplemented());
	meter.Reset();
	// The loop below runs on the thread's own time, not the wall clock, so a busy host only makes
	// it last longer.
	const uint64_t start = Threading::GetCurrentCpuTime();
	// Volatile keeps the compiler from removing the additions.
	volatile uint64_t spin = 0;
	while (Threading::GetCurrentCpuTime() - start < 200000)  // 20 ms of this thread's own time
		spin = spin + 1;
	meter.UpdateStats();
	EXPECT_LE(meter.GetGuiPct(), 100);
	// No emulator threads were started, so their shares must be zero whatever the host is doing.
	EXPECT_EQ(meter.GetEEcorePct(), 0);
	EXPECT_EQ(meter.GetGsPct(), 0);
	EXPECT_EQ(meter.GetVUPct(), 0);
}

// --- The stand-in GS drawing into the window ---

TEST_F(GsWindow, TheStandInGsShowsItsPictureInThePanel)
{
	// The 800 by 600 client area is exactly 4:3, so the panel fills it and the picture must have
	// the same size.
	conf->GSWindow.AspectRatio = AspectRatio_4_3;
	openFrame(wxSize(800, 600));
	void* handle = appGsPanelHandle(frame);
	ASSERT_NE(handle, nullptr);

	// Missing symbols show up at load time rather than at a later call, and the library's names
	// stay out of the lookups of others.
	void* library = dlopen(QUARN_GS_WINDOW_PLUGIN, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(library, nullptr) << dlerror();
	auto open2 = reinterpret_cast<GSopen2Fn>(dlsym(library, "GSopen2"));
	auto vsync = reinterpret_cast<GSvsyncFn>(dlsym(library, "GSvsync"));
	ASSERT_NE(open2, nullptr);
	ASSERT_NE(vsync, nullptr);
	// The library gets the address of a variable holding the window handle, not the handle itself.
	EXPECT_EQ(open2(&handle, 0), 0);
	vsync(0);

	// The colour bars: eight colours across the panel, once the X server has drawn them. A window
	// still settling (its first exposure clears it) is drawn again at the next vsync.
	wxImage shot;
	// Samples every fourth pixel of row 300, half way down the panel: 200 samples over 800 pixels.
	// It needs a grabbed picture of more than 300 rows.
	const auto barColours = [&shot] {
		std::set<uint32_t> colours;
		for (int x = 0; x < shot.GetWidth(); x += 4)
			colours.insert(uint32_t(shot.GetRed(x, 300)) << 16 | uint32_t(shot.GetGreen(x, 300)) << 8 | shot.GetBlue(x, 300));
		return colours.size();
	};
	EXPECT_TRUE(pumpUntil(
		[&] {
			// The grab comes first because barColours reads the picture that it fills.
			if (grabWindow(Window(uintptr_t(handle)), shot) && barColours() >= 8)
				return true;
			vsync(0);
			return false;
		},
		TestHangGuardMs));
	ASSERT_TRUE(shot.IsOk());
	// Saved before the size and colour checks, so the picture is there to look at when one of them
	// fails.
	const std::string file = std::string(QUARN_SCREENSHOT_DIR) + "/gs-window.png";
	ASSERT_TRUE(shot.SaveFile(wxString::FromUTF8(file.c_str()), wxBITMAP_TYPE_PNG));
	EXPECT_EQ(shot.GetWidth(), 800);
	EXPECT_EQ(shot.GetHeight(), 600);
	EXPECT_GE(barColours(), 8u);
	dlclose(library);
}
} // namespace
