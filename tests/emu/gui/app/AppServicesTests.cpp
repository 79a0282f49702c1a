// The per-vsync GUI work: the software renderer switched around full-motion video, and PAD key
// events translated from virtual-key codes into the toolkit's keys that reach the bound commands.
#include "AppTestSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include "System/CoreThread.h"
#include "System/Executor.h"
#include "System/Base/FmvSwitch.h"
#include "gui/AppConfig.h"
#include "gui/AppServices.h"
#include "gui/GlobalCommands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
struct FmvCase
{
	const char* name;
	bool gamefix;
	bool start;
	bool active;
	uint32_t now;    // EE cycle count
	uint32_t stamp;  // cycle of the last VDEC
	int flips;
	bool startAfter;
	bool activeAfter;
};

// A table in one test (not a parameterised suite): it runs before the exit test that stops the
// executor the switch holds the machine through.
TEST(FmvRenderer, FlipsTheRendererAndClearsTheFlagItServed)
{
	// clang-format off
	const FmvCase cases[] = {
		{"start flag flips once", true, true, true, 1000, 900, 1, false, true},
		{"stamp older than 60,000,000 cycles flips back", true, false, true, 60000101, 100, 1, false, false},
		{"stamp exactly 60,000,000 cycles old stays", true, false, true, 60000100, 100, 0, false, true},
		{"start and old stamp in one tick", true, true, true, 70000000, 0, 2, false, false},
		{"young stamp across the counter wrap", true, false, true, 10, 0xFFFFFFF0u, 0, false, true},
		{"old stamp across the counter wrap", true, false, true, 60000000, 0xFFFFFFF0u, 1, false, false},
		{"inactive with an old stamp", true, false, false, 70000000, 0, 0, false, false},
		{"gamefix off does nothing", false, true, true, 70000000, 0, 0, true, true},
	};
	// clang-format on
	SysExecutorWorker& executor = appGetApp()->GetExecutor();
	if (!static_cast<Threading::qnThread&>(executor).IsRunning())
		executor.Start();
	const QuarnConfig savedConfig = g_emuConfig;
	const uint32_t savedCycle = coreVsyncCycle;
	const uint8_t savedSwitch = renderSwitchFlag;
	for (const FmvCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		g_emuConfig.Gamefixes.FMVinSoftwareHack = c.gamefix;
		fmvSwitchPending = c.start;
		fmvSoftwareMode = c.active;
		fmvLastVdecCycle = c.stamp;
		coreVsyncCycle = c.now;
		const uint8_t before = renderSwitchFlag;
		ConsoleCapture console;
		fmvRendererTick();
		EXPECT_EQ(renderSwitchFlag, uint8_t(before ^ (c.flips & 1)));
		const size_t on = console.CountLines("FMV on"), off = console.CountLines("FMV off");
		EXPECT_EQ(int(on + off), c.flips) << console.Text();
		EXPECT_EQ(on, size_t(c.start && c.gamefix)) << console.Text();
		EXPECT_EQ(fmvSwitchPending.load(), c.startAfter);
		EXPECT_EQ(fmvSoftwareMode.load(), c.activeAfter);
	}
	g_emuConfig = savedConfig;
	coreVsyncCycle = savedCycle;
	renderSwitchFlag = savedSwitch;
	fmvSwitchPending = fmvSoftwareMode = false;
	fmvLastVdecCycle = 0;
}

struct KeyCase
{
	int32_t vk;
	int32_t wx;
};

TEST(PadKeys, VirtualKeyCodesBecomeToolkitKeyCodes)
{
	const KeyCase cases[] = {
		{'A', 'A'}, {'Z', 'Z'}, {'0', '0'}, {'9', '9'},
		{0x70, WXK_F1}, {0x7B, WXK_F12}, {0x87, WXK_F24},
		{0x25, WXK_LEFT}, {0x26, WXK_UP}, {0x27, WXK_RIGHT}, {0x28, WXK_DOWN},
		{0x10, WXK_SHIFT}, {0x11, WXK_CONTROL}, {0x12, WXK_ALT},
		{0x0D, WXK_RETURN}, {0x1B, WXK_ESCAPE}, {0x20, WXK_SPACE}, {0x21, WXK_PAGEUP},
		// The numeric pad shares its codes with lower-case letters.
		{0x61, WXK_NUMPAD1}, {0x6B, WXK_NUMPAD_ADD}, {0xBD, '-'},
		// No toolkit code: the raw code.
		{0x07, 0x07}, {0x88, 0x88}, {0xE8, 0xE8}, {0x1234, 0x1234},
	};
	for (const KeyCase& c : cases)
		EXPECT_EQ(padKeyToWxKeyCode(c.vk), c.wx) << "virtual key " << c.vk;
}

// The application's key table with commands bound to keys the PAD library reports by their
// virtual-key codes; no GS window, so the keys go to the application's own table.
class PadKeyDispatch : public ::testing::Test
{
protected:
	TempFolder home;
	std::string savedHome;
	const uint32_t shiftF7 = KeyAcceleratorCode(WXK_F7).Shift().val32;
	const uint32_t letterA = KeyAcceleratorCode('A').val32;

	void SetUp() override
	{
		if (const char* h = std::getenv("HOME"))
			savedHome = h;
		setenv("HOME", home.path.c_str(), 1);
		appSetSettings(std::make_shared<AppSettings>());
		QuarnApp& app = *appGetApp();
		app.Bind(wxEVT_KEY_DOWN, &QuarnApp::OnGlobalKeyDown, &app, 8030);
		// Once per process, as at start-up.
		static const bool mapped = (app.InitDefaultGlobalAccelerators(), true);
		(void)mapped;
		const GlobalCommandDescriptor* cycle = appCommandDictionary().at("GSwindow_CycleAspectRatio");
		appGlobalAccelerators()[shiftF7] = cycle;
		appGlobalAccelerators()[letterA] = cycle;
		ASSERT_EQ(app.GetGsFrame(), nullptr);
	}
	void TearDown() override
	{
		appGlobalAccelerators().erase(shiftF7);
		appGlobalAccelerators().erase(letterA);
		// Leaves the modifiers released.
		appGetApp()->DispatchPadKey(0x10, 2);
		appGetApp()->Unbind(wxEVT_KEY_DOWN, &QuarnApp::OnGlobalKeyDown, appGetApp(), 8030);
		appSetSettings(nullptr);
		setenv("HOME", savedHome.c_str(), 1);
	}
	int aspect() { return appSettings().GSWindow.AspectRatio; }
};

TEST_F(PadKeyDispatch, TranslatedKeyDownRunsTheBoundCommand)
{
	QuarnApp& app = *appGetApp();
	const int start = aspect();
	app.DispatchPadKey('A', 1);
	EXPECT_NE(aspect(), start);
	// Key-ups reach no command.
	const int afterDown = aspect();
	app.DispatchPadKey('A', 2);
	EXPECT_EQ(aspect(), afterDown);
}

TEST_F(PadKeyDispatch, ShiftOnlySetsTheStateForTheNextKey)
{
	QuarnApp& app = *appGetApp();
	const int start = aspect();
	ConsoleCapture console;
	// F7 (0x76, also 'v') without shift is not bound; shift alone reaches no command.
	app.DispatchPadKey(0x76, 1);
	app.DispatchPadKey(0x10, 1);
	EXPECT_EQ(aspect(), start);
	EXPECT_EQ(console.CountLines("Aspect ratio"), 0u) << console.Text();
	app.DispatchPadKey(0x76, 1);
	EXPECT_NE(aspect(), start);
	EXPECT_EQ(console.CountLines("Aspect ratio"), 1u) << console.Text();
	// Released: F7 alone again.
	app.DispatchPadKey(0x10, 2);
	app.DispatchPadKey(0x76, 1);
	EXPECT_EQ(console.CountLines("Aspect ratio"), 1u) << console.Text();
}
// Without the main frame (a -nogui run, the start-up) a failed toolkit assertion is logged and the
// run goes on: no dialog waits for a click.
TEST(AppAssertions, AToolkitAssertionWithoutTheMainFrameIsLogged)
{
	ASSERT_EQ(appGetApp()->GetMainFrame(), nullptr);
	ConsoleCapture console;
	wxTheApp->OnAssertFailure(L"./src/common/fileconf.cpp", 1815, L"wxFileConfigEntry", L"!strName.empty()", nullptr);
	wxTheApp->OnAssertFailure(L"a.cpp", 7, L"f", L"x", L"why");
	EXPECT_EQ(console.CountLinesEqual(
				  "Toolkit assertion failed: \"!strName.empty()\" in wxFileConfigEntry() at ./src/common/fileconf.cpp:1815"),
		1u) << console.Text();
	EXPECT_EQ(console.CountLinesEqual("Toolkit assertion failed: \"x\": why in f() at a.cpp:7"), 1u) << console.Text();
}
} // namespace
