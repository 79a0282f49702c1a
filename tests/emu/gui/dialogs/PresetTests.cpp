// The presets row of the emulation settings: a slider move previews its level on the pages and
// the main menu without storing anything; OK stores what the pages show, with "EnablePatches"
// left as the user chose it.
#include "DialogTestSupport.h"

#include "gui/CpuPanels.h"
#include "gui/SpeedhacksPanel.h"
#include "gui/VideoPanels.h"

#include <gtest/gtest.h>

namespace
{
// What the main menu was last told.
struct MenuCall
{
	int calls = 0;
	bool patches = false;
	bool presets = false;
	// Stays -1 until the hook is called, so a test that expects 3 also proves that a call came.
	int flags = -1;
};
MenuCall menu;

// Copies single values out of the settings it is given, so tests can check them after a preview's
// settings are gone.
void recordMenus(const AppSettings& settings, int flags)
{
	menu.calls++;
	menu.patches = settings.VmOptions.EnablePatches;
	menu.presets = settings.EnablePresets;
	menu.flags = flags;
}

class Presets : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;

	void SetUp() override
	{
		// The record is shared by the tests, so each one starts from a fresh one.
		menu = MenuCall();
		mainFrameApplySettingsToMenus = recordMenus;
	}
	// Runs before the sandbox member is destroyed, so windows that are closed only then no longer
	// reach the recorder.
	void TearDown() override { mainFrameApplySettingsToMenus = nullptr; }

	// Settings a test wants shown must be set before this call, since the dialog takes its first
	// display from them.
	static CoreSettingsDlg* Open()
	{
		CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
		pumpUntil([] { return false; }, 100);
		return dlg;
	}
};

TEST_F(Presets, TheSliderPreviewsItsLevelAndCancelLeavesTheFilesByteIdentical)
{
	AppSettings& conf = appSettings();
	conf.EnablePresets = true;
	conf.PresetIndex = 2;
	conf.VmOptions.EnablePatches = false;
	// Saved first so that the files hold the starting settings when their bytes are taken. The
	// check that the bytes are not empty matters because fileBytes also gives an empty string for
	// an unreadable file.
	appSaveSettings();
	const std::string vmBefore = fileBytes(appGetVmSettingsFile());
	const std::string uiBefore = fileBytes(appGetUiSettingsFile());
	ASSERT_FALSE(vmBefore.empty());

	CoreSettingsDlg* dlg = Open();
	// The index counts from 0 and the label from 1: index 2 shows "3", and slider position 3 below
	// shows "4".
	EXPECT_EQ(dlg->PresetLabel()->GetLabel(), L"3 - Balanced");
	EXPECT_FALSE(dlg->FindWindow(wxID_APPLY)->IsEnabled());
	SpeedhackOptionsPanel* hacks = showSettingsPage<SpeedhackOptionsPanel>(dlg, 4);
	ASSERT_NE(hacks, nullptr);
	moveSlider(dlg->PresetSlider(), 3);
	EXPECT_EQ(dlg->PresetLabel()->GetLabel(), L"4 - Aggressive");
	EXPECT_EQ(dlg->PresetLabel()->GetForegroundColour(), wxColour(L"Purple"));
	// The EE slider stands one above the stored rate, so 2 here means a cycle rate of 1.
	EXPECT_EQ(hacks->EeSlider()->GetValue(), 2);
	EXPECT_EQ(hacks->VuSlider()->GetValue(), 1);
	EXPECT_FALSE(hacks->EeSlider()->IsEnabled()) << "presets govern the page";
	VuCpuPanel* vus = showSettingsPage<VuCpuPanel>(dlg, 1);
	EXPECT_EQ(vus->Advanced()->ClampMode()->GetSelection(), 0u) << "\"None\" clamping";
	EXPECT_TRUE(dlg->FindWindow(wxID_APPLY)->IsEnabled());
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_Presets"));
	// The menu shows the preview with its automatic game fixes, governed by presets.
	EXPECT_EQ(menu.flags, 3);
	EXPECT_TRUE(menu.patches);
	EXPECT_TRUE(menu.presets);
	EXPECT_FALSE(conf.VmOptions.EnablePatches) << "a preview stores nothing";
	EXPECT_EQ(conf.PresetIndex, 2);

	// The menu flags are already 3, so only a higher call count shows that Cancel told the menu
	// again.
	const int before = menu.calls;
	clickWindow(dlg->FindWindow(wxID_CANCEL));
	destroyTopLevels();
	// Cancel gives the menu back the stored settings.
	EXPECT_GT(menu.calls, before);
	EXPECT_EQ(menu.flags, 3);
	EXPECT_FALSE(menu.patches);
	EXPECT_EQ(fileBytes(appGetVmSettingsFile()), vmBefore);
	EXPECT_EQ(fileBytes(appGetUiSettingsFile()), uiBefore);
	EXPECT_EQ(conf.PresetIndex, 2);
	EXPECT_EQ(conf.VmOptions.Speedhacks.VUCycleSteal, 0);
}

// Checking the box previews level 4 on the pages; unchecking frees the controls but keeps the
// values. OK then stores those values with presets off, while EnablePatches stays false although
// the menu preview showed it on.
TEST_F(Presets, UncheckedThePagesKeepThePreviewAndOkStoresItWithTheUsersPatchesChoice)
{
	AppSettings& conf = appSettings();
	conf.EnablePresets = false;
	conf.PresetIndex = 4;
	conf.VmOptions.EnablePatches = false;
	CoreSettingsDlg* dlg = Open();
	EXPECT_FALSE(dlg->PresetSlider()->IsEnabled());
	SpeedhackOptionsPanel* hacks = showSettingsPage<SpeedhackOptionsPanel>(dlg, 4);
	ASSERT_NE(hacks, nullptr);
	ASSERT_EQ(hacks->EeSlider()->GetValue(), 1);

	clickWindow(&dlg->PresetCheck()->GetCheckBox());
	EXPECT_TRUE(dlg->PresetSlider()->IsEnabled());
	// Slider position 3 is the cycle rate 2 that OK stores below.
	EXPECT_EQ(hacks->EeSlider()->GetValue(), 3) << "\"Aggressive plus\": EE cycle rate 2";
	EXPECT_FALSE(hacks->EeSlider()->IsEnabled());
	EXPECT_TRUE(menu.patches) << "the preview checks the menu's automatic game fixes";

	clickWindow(&dlg->PresetCheck()->GetCheckBox());
	EXPECT_FALSE(dlg->PresetSlider()->IsEnabled());
	EXPECT_FALSE(dlg->PresetLabel()->IsEnabled());
	EXPECT_TRUE(hacks->EeSlider()->IsEnabled());
	EXPECT_EQ(hacks->EeSlider()->GetValue(), 3);
	EXPECT_TRUE(menu.patches) << "checked whatever the preset box shows";

	clickWindow(dlg->FindWindow(wxID_OK));
	destroyTopLevels();
	EXPECT_FALSE(conf.EnablePresets);
	EXPECT_EQ(conf.VmOptions.Speedhacks.EECycleRate, 2);
	// Reading the files with a separate parser checks what was written, not just the settings in
	// memory.
	const wxFileName vm = appGetVmSettingsFile();
	EXPECT_EQ(iniValue(vm, "EmuCore/Speedhacks", "EECycleRate"), "2");
	EXPECT_EQ(iniValue(vm, "EmuCore/Speedhacks", "VUCycleSteal"), "1");
	EXPECT_EQ(iniValue(vm, "EmuCore", "EnablePatches"), "disabled");
	EXPECT_EQ(iniValue(appGetUiSettingsFile(), "root", "EnablePresets"), "disabled");
	EXPECT_EQ(iniValue(appGetUiSettingsFile(), "root", "PresetIndex"), "4");
}

// The counterpart with the box left checked: the level and the switch are stored together with the
// values the level sets, and EnablePatches again keeps the user's choice.
TEST_F(Presets, OkWithPresetsOnStoresTheLevelAndTheSwitch)
{
	AppSettings& conf = appSettings();
	conf.VmOptions.EnablePatches = false;
	CoreSettingsDlg* dlg = Open();
	clickWindow(&dlg->PresetCheck()->GetCheckBox());
	moveSlider(dlg->PresetSlider(), 5);
	clickWindow(dlg->FindWindow(wxID_OK));
	destroyTopLevels();
	EXPECT_TRUE(conf.EnablePresets);
	EXPECT_EQ(conf.PresetIndex, 5);
	EXPECT_EQ(conf.VmOptions.Speedhacks.VUCycleSteal, 2);
	EXPECT_FALSE(conf.VmOptions.EnablePatches);
	EXPECT_EQ(iniValue(appGetUiSettingsFile(), "root", "EnablePresets"), "enabled");
	EXPECT_EQ(iniValue(appGetVmSettingsFile(), "EmuCore/Speedhacks", "VUCycleSteal"), "2");
	EXPECT_EQ(iniValue(appGetVmSettingsFile(), "EmuCore", "EnablePatches"), "disabled");
}

// One invalid field on another page makes the whole apply fail, and the preset switch and level,
// which belong to no page, must go back with the rest.
TEST_F(Presets, ARefusedApplyTakesThePresetSwitchBackToo)
{
	AppSettings& conf = appSettings();
	CoreSettingsDlg* dlg = Open();
	clickWindow(&dlg->PresetCheck()->GetCheckBox());
	moveSlider(dlg->PresetSlider(), 3);
	GsWindowPanel* win = showSettingsPage<GsWindowPanel>(dlg, 3);
	ASSERT_NE(win, nullptr);
	// ChangeValue sends no text event; Apply can be clicked because the preset change has already
	// enabled it.
	win->Height()->ChangeValue(L"4x0");
	{
		// Created before the click, since the refusal opens a modal box that needs an answer. The
		// block ends the answerer's timer before the settings are checked.
		CaptionAnswerer answer(L"Cannot apply settings...", wxID_OK);
		clickWindow(dlg->FindWindow(wxID_APPLY));
		EXPECT_TRUE(pumpUntil([&] { return answer.Shown() == 1; }, 3000));
	}
	// False and 0 are the values the clean settings record had when the dialog opened, not the
	// previewed level 3.
	EXPECT_FALSE(conf.EnablePresets);
	EXPECT_EQ(conf.PresetIndex, 0);
	// The apply writes the restored settings.
	EXPECT_EQ(iniValue(appGetUiSettingsFile(), "root", "EnablePresets"), "disabled");
	EXPECT_EQ(iniValue(appGetUiSettingsFile(), "root", "PresetIndex"), "0");
}
}
