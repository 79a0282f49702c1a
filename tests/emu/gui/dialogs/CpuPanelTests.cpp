// The processor pages: choices clicked in the emulation settings dialog reach "Quarn_vm.ini" as
// Python's configparser reads it back; loading shows the stored words and levels.
#include "DialogTestSupport.h"

#include "gui/CpuPanels.h"
#include "gui/GamefixesPanel.h"
#include "gui/SpeedhacksPanel.h"
#include "gui/VideoPanels.h"

#include "emitter/x86cpu.h"

#include <gtest/gtest.h>


namespace
{
// Most tests open the emulation settings dialog, work its controls and check where the values end
// up: in appSettings(), in the VM settings file or back in the controls. Pages are fetched by
// their index in the book, so the tests depend on the page order, and several check the page's
// name first. Values leave the controls only on OK, Apply or a direct CommitPanels; the tests that
// read the file go through the buttons. The sandbox covers the settings, while globals such as
// LimiterMode are set by the tests themselves.
class CpuPanels : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;

	void SetUp() override
	{
		// hostCpu is global, so detection is skipped once an earlier test has filled in the
		// feature bits.
		if (hostCpu.Features == 0)
			hostCpu.Detect();
	}

	// "section/key" of the VM settings file as configparser reads it.
	static std::string Read(const std::string& section, const std::string& key)
	{
		return iniValue(appGetVmSettingsFile(), section, key);
	}
	template <typename Panel>
	static Panel* Page(CoreSettingsDlg* dlg, size_t index)
	{
		return showSettingsPage<Panel>(dlg, index);
	}
};

TEST_F(CpuPanels, FpuNegativeWithExtraClampingStoresItsKeysAndWord)
{
	CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
	// The condition never holds, so events run for the full 100 ms; loads still waiting in the
	// queue finish before the clicks and cannot overwrite them.
	pumpUntil([] { return false; }, 100);
	EXPECT_EQ(dlg->GetTitle(), L"Emulation Settings - Quarn");
	EeIopCpuPanel* eeiop = Page<EeIopCpuPanel>(dlg, 0);
	ASSERT_NE(eeiop, nullptr);
	clickWindow(eeiop->Advanced()->RoundMode()->GetButton(1));
	clickWindow(eeiop->Advanced()->ClampMode()->GetButton(2));
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_EE-IOP"));
	VuCpuPanel* vus = Page<VuCpuPanel>(dlg, 1);
	ASSERT_NE(vus, nullptr);
	clickWindow(vus->Advanced()->RoundMode()->GetButton(1));
	clickWindow(vus->Advanced()->ClampMode()->GetButton(3));
	// The third VU1 choice keeps the recompiler enabled but turns microVU off, as the EnableVU1
	// and UseMicroVU1 checks below show.
	clickWindow(vus->Vu1()->GetButton(2));
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_VUs"));
	clickWindow(dlg->FindWindow(wxID_OK));
	destroyTopLevels();

	// Rounding sits in bits 13 and 14 of MXCSR: 0x9FC0, which has flush-to-zero and
	// denormals-are-zero set, plus 1 << 13 gives 0xBFC0.
	EXPECT_EQ(appSettings().VmOptions.Cpu.sseMXCSR, 0xBFC0u);
	EXPECT_EQ(Read("EmuCore/CPU", "FPU.Roundmode"), "1");
	EXPECT_EQ(Read("EmuCore/CPU", "FPU.DenormalsAreZero"), "enabled");
	EXPECT_EQ(Read("EmuCore/CPU", "FPU.FlushToZero"), "enabled");
	EXPECT_EQ(Read("EmuCore/CPU/Recompiler", "fpuOverflow"), "enabled");
	EXPECT_EQ(Read("EmuCore/CPU/Recompiler", "fpuExtraOverflow"), "enabled");
	EXPECT_EQ(Read("EmuCore/CPU/Recompiler", "fpuFullMode"), "disabled");
	// "Extra + Preserve Sign" is the third VU level.
	EXPECT_EQ(Read("EmuCore/CPU", "VU.Roundmode"), "1");
	for (const char* key : {"vuOverflow", "vuExtraOverflow", "vuSignOverflow"})
		EXPECT_EQ(Read("EmuCore/CPU/Recompiler", key), "enabled") << key;
	EXPECT_EQ(Read("EmuCore/CPU/Recompiler", "EnableVU1"), "enabled");
	EXPECT_EQ(Read("EmuCore/CPU/Recompiler", "UseMicroVU1"), "disabled");
	// The VU page was in front when OK was clicked, so its name is the one remembered.
	EXPECT_EQ(appSettings().SysSettingsTabName, L"VUs");
}

TEST_F(CpuPanels, LoadingShowsTheWordsAndLevelsAndPresetsDisableEverything)
{
	AppSettings& conf = appSettings();
	// 0x9F80 with 1 << 13 added is 0xBF80, whose rounding field is 1 and so selects the second
	// round mode.
	conf.VmOptions.Cpu.sseVUMXCSR = 0x9F80u | (1u << 13);
	conf.VmOptions.Cpu.Recompiler.vuOverflow = false;
	conf.VmOptions.Cpu.Recompiler.vuExtraOverflow = false;
	// The sign flag alone selects clamp level 3, even with both lower flags off: the highest level
	// set decides, not the number of flags.
	conf.VmOptions.Cpu.Recompiler.vuSignOverflow = true;
	conf.VmOptions.Cpu.Recompiler.EnableVU1 = true;
	conf.VmOptions.Cpu.Recompiler.UseMicroVU1 = false;
	CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
	pumpUntil([] { return false; }, 100);
	VuCpuPanel* vus = Page<VuCpuPanel>(dlg, 1);
	EXPECT_EQ(vus->Advanced()->RoundMode()->GetSelection(), 1u);
	EXPECT_EQ(vus->Advanced()->ClampMode()->GetSelection(), 3u);
	EXPECT_EQ(vus->Vu1()->GetSelection(), 2u);
	EXPECT_TRUE(vus->IsEnabled());

	// Restore Defaults selects, stores nothing, and counts as a change.
	clickWindow(vus->FindWindow(5108));
	EXPECT_EQ(vus->Vu1()->GetSelection(), 1u);
	EXPECT_EQ(vus->Advanced()->ClampMode()->GetSelection(), 1u);
	EXPECT_TRUE(conf.VmOptions.Cpu.Recompiler.vuSignOverflow);
	EXPECT_TRUE(dlg->FindWindow(wxID_APPLY)->IsEnabled());

	// The preset flag goes into a copy, so the preview cannot change the settings in force.
	AppSettings preset = conf;
	preset.EnablePresets = true;
	vus->LoadFromConfig(preset, LoadFlag_PresetPreview | LoadFlag_Nested);
	EXPECT_FALSE(vus->IsEnabled());
	EXPECT_FALSE(vus->Advanced()->IsEnabled());
}

TEST_F(CpuPanels, ANonNumericWindowSizeOrZoomIsRefusedWithItsMessage)
{
	CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
	pumpUntil([] { return false; }, 100);
	ASSERT_EQ(dlg->PageNames().at(3), L"GS Window");
	GsWindowPanel* win = Page<GsWindowPanel>(dlg, 3);
	ASSERT_NE(win, nullptr);
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_GS-Window"));
	// Leaving the window page makes the later check for page 3 meaningful: only the refusal can
	// have brought it back.
	dlg->GetBook()->SetSelection(0);
	const wxSize before = appSettings().GSWindow.WindowSize;
	// ChangeValue sends no text event, unlike SetValue, so only the commit reacts to the new text.
	win->Width()->ChangeValue(L"800");
	// The width is valid and only the height is wrong, so an unchanged WindowSize shows that no
	// half of the pair was stored.
	win->Height()->ChangeValue(L"6x0");
	{
		CaptionAnswerer answer(L"Cannot apply settings...", wxID_OK);
		EXPECT_FALSE(CommitPanels(dlg->GetPanelRoster()));
		EXPECT_NE(answer.Texts().Find(L"Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"),
			wxNOT_FOUND) << answer.Texts();
	}
	EXPECT_EQ(appSettings().GSWindow.WindowSize, before);
	EXPECT_EQ(dlg->GetBook()->GetSelection(), 3);
	// The refused width of 800 is still in its control, so correcting the height is enough to
	// reach 800 by 600 at the end.
	win->Height()->ChangeValue(L"600");
	win->Zoom()->ChangeValue(L"big");
	{
		CaptionAnswerer answer(L"Cannot apply settings...", wxID_OK);
		EXPECT_FALSE(CommitPanels(dlg->GetPanelRoster()));
		EXPECT_NE(answer.Texts().Find(L"Invalid zoom specified"), wxNOT_FOUND) << answer.Texts();
	}
	win->Zoom()->ChangeValue(L"87.5");
	EXPECT_TRUE(CommitPanels(dlg->GetPanelRoster()));
	EXPECT_EQ(appSettings().GSWindow.WindowSize, wxSize(800, 600));
	// Zoom is held in hundredths of a percent, so 87.5 becomes 8750; the control then shows it
	// with two decimals.
	EXPECT_EQ(appSettings().GSWindow.Zoom.Value, 8750);
	EXPECT_EQ(win->Zoom()->GetValue(), L"87.50");
}

TEST_F(CpuPanels, TheEeSliderStoresItsRateAndRestoreDefaultsResetsTheHacks)
{
	CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
	pumpUntil([] { return false; }, 100);
	ASSERT_EQ(dlg->PageNames().at(4), L"Speedhacks");
	SpeedhackOptionsPanel* hacks = Page<SpeedhackOptionsPanel>(dlg, 4);
	ASSERT_NE(hacks, nullptr);
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_Speedhacks"));
	// The slider's right end is position 3, two rates above the default.
	wxSlider* ee = hacks->EeSlider();
	moveSlider(ee, 3);
	EXPECT_EQ(hacks->EeDescription()->GetLabel(), SpeedhackOptionsPanel::EeCycleDescription(3));
	clickWindow(dlg->FindWindow(wxID_APPLY));
	// The stored rate is the slider position minus one: position 3 gives 2, and the default
	// position 1 gives 0.
	EXPECT_EQ(appSettings().VmOptions.Speedhacks.EECycleRate, 2);
	EXPECT_EQ(Read("EmuCore/Speedhacks", "EECycleRate"), "2");

	clickWindow(hacks->FindWindow(5108));
	EXPECT_EQ(ee->GetValue(), 1);
	EXPECT_EQ(hacks->VuSlider()->GetValue(), 0);
	EXPECT_EQ(appSettings().VmOptions.Speedhacks.EECycleRate, 2) << "nothing stored before Apply";
	// A preset preview leaves the MTVU box alone.
	hacks->Mtvu()->SetValue(true);
	AppSettings preview = appSettings();
	// The preview must disagree with the ticked box, otherwise an overwritten box would look the
	// same as one left alone.
	preview.VmOptions.Speedhacks.vuThread = false;
	hacks->LoadFromConfig(preview, LoadFlag_PresetPreview | LoadFlag_Nested);
	EXPECT_TRUE(hacks->Mtvu()->GetValue());
}

TEST_F(CpuPanels, FixBoxesFollowTheMasterSwitchAndAllAreStored)
{
	g_runOverrides.ApplyCustomGamefixes = true;
	// The override is set and the answerer is ready before the dialog opens, because opening it
	// raises the warning.
	CaptionAnswerer warning(L"Config Overrides Warning", wxID_OK);
	CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
	ASSERT_TRUE(pumpUntil([&] { return warning.Shown() == 1; }, 3000));
	EXPECT_NE(warning.Texts().Find(L"override your configured settings"), wxNOT_FOUND);
	ASSERT_EQ(dlg->PageNames().at(5), L"Game Fixes");
	GamefixOptionsPanel* fixes = Page<GamefixOptionsPanel>(dlg, 5);
	ASSERT_NE(fixes, nullptr);
	EXPECT_FALSE(fixes->Master()->GetValue());
	EXPECT_FALSE(fixes->Fix(Fix_EETiming)->IsEnabled());
	clickWindow(&fixes->Master()->GetCheckBox());
	ASSERT_TRUE(fixes->Fix(Fix_EETiming)->IsEnabled());
	clickWindow(&fixes->Fix(Fix_EETiming)->GetCheckBox());
	clickWindow(&fixes->Fix(Fix_FMVinSoftware)->GetCheckBox());
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_Game-Fixes"));
	// Switched off again: the boxes keep their values and are still stored.
	clickWindow(&fixes->Master()->GetCheckBox());
	EXPECT_FALSE(fixes->Fix(Fix_EETiming)->IsEnabled());
	EXPECT_TRUE(fixes->Fix(Fix_EETiming)->GetValue());
	clickWindow(dlg->FindWindow(wxID_OK));
	destroyTopLevels();
	// Each fix owns the bit at its enum position, so exactly the two clicked boxes appear,
	// although the master switch is off.
	EXPECT_EQ(appSettings().VmOptions.Gamefixes.bitset, (1u << Fix_EETiming) | (1u << Fix_FMVinSoftware));
	EXPECT_FALSE(appSettings().EnableGameFixes);
	// Accepting the dialog also ends the override that was set at the start of the test.
	EXPECT_FALSE(g_runOverrides.ApplyCustomGamefixes);
	EXPECT_EQ(Read("EmuCore/Gamefixes", "EETimingHack"), "enabled");
	EXPECT_EQ(Read("EmuCore/Gamefixes", "FMVinSoftwareHack"), "enabled");
	EXPECT_EQ(Read("EmuCore/Gamefixes", "XgKickHack"), "disabled");
}

TEST_F(CpuPanels, EachFrameSkipChoiceSetsWhatItMeans)
{
	CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
	pumpUntil([] { return false; }, 100);
	ASSERT_EQ(dlg->PageNames().at(2), L"GS");
	MtgsOptionsPanel* gs = Page<MtgsOptionsPanel>(dlg, 2);
	ASSERT_NE(gs, nullptr);
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_GS"));
	// Held by reference, so the checks after each commit see the new values.
	const AppSettings& conf = appSettings();
	clickWindow(gs->Skipping()->Mode()->GetButton(2));
	ASSERT_TRUE(CommitPanels(dlg->GetPanelRoster()));
	// Constant skipping needs both flags: frame skipping enabled, and skipping while the limiter
	// runs at its normal rate.
	EXPECT_TRUE(conf.VmOptions.GS.FrameSkipEnable);
	EXPECT_TRUE(conf.Framerate.SkipOnLimit);
	// From constant skipping to turbo only: constant skipping goes off.
	clickWindow(gs->Skipping()->Mode()->GetButton(1));
	ASSERT_TRUE(CommitPanels(dlg->GetPanelRoster()));
	EXPECT_FALSE(conf.VmOptions.GS.FrameSkipEnable);
	EXPECT_FALSE(conf.Framerate.SkipOnLimit);
	EXPECT_TRUE(conf.Framerate.SkipOnTurbo);
	// A slow-motion spin of 1 is 0.01, clamped to 0.05.
	gs->Limiter()->Slomo()->SetValue(1);
	ASSERT_TRUE(CommitPanels(dlg->GetPanelRoster()));
	// The scalar counts hundredths, so 5 is the lower bound of 0.05.
	EXPECT_EQ(conf.Framerate.SlomoScalar.Value, 5);
}

// A user who changes the rate of the limiter mode in use and presses OK sees it at once: the
// limit scalar the machine runs with follows (before, it changed only at the next start).
TEST_F(CpuPanels, ARateOfTheLimiterModeInUseCountsOnceApplied)
{
	struct Case
	{
		int32_t mode;
		// A pointer to member lets one loop work the spin control that belongs to each limiter
		// mode.
		wxSpinCtrl* (FrameRatePanel::*spin)() const;
		int percent;
	};
	const Case cases[] = {{0, &FrameRatePanel::Nominal, 90}, {1, &FrameRatePanel::Turbo, 300}, {2, &FrameRatePanel::Slomo, 25}};
	for (const Case& c : cases)
	{
		// The mode is set before the dialog opens and stays fixed through the commit, which picks
		// the limit by it.
		LimiterMode = c.mode;
		CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
		pumpUntil([] { return false; }, 100);
		MtgsOptionsPanel* gs = Page<MtgsOptionsPanel>(dlg, 2);
		ASSERT_NE(gs, nullptr);
		// Another mode's rate changes too; only the one in use is the limit.
		(gs->Limiter()->*c.spin)()->SetValue(c.percent);
		(gs->Limiter()->*(c.mode == 0 ? &FrameRatePanel::Turbo : &FrameRatePanel::Nominal))()->SetValue(150);
		clickWindow(dlg->FindWindow(wxID_OK));
		pumpUntil([] { return !wxWindow::FindWindowByName(L"Dialog:CoreSettings"); }, 2000);
		// With mode 1, Turbo is set to 300 and Nominal to 150, so the limit must be 300. No case
		// uses 150 as its own rate, so taking the wrong control would show.
		EXPECT_EQ(appSettings().VmOptions.GS.LimitScalar.Value, c.percent) << "limiter mode " << c.mode;
		// Clears leftover windows, so the next mode starts with a newly built dialog.
		destroyTopLevels();
	}
	// LimiterMode is a global outside the settings, so it goes back to 0 for the tests that
	// follow.
	LimiterMode = 0;
}

TEST_F(CpuPanels, RoundModeItemsMakeTheirControlWords)
{
	// Each word is 0x9FC0 with the item shifted into bits 13 and 14; item 2 adds 0x4000 and gives
	// 0xDFC0.
	const uint32_t words[] = {0x9FC0, 0xBFC0, 0xDFC0, 0xFFC0};
	for (unsigned item = 0; item < 4; item++)
		EXPECT_EQ(AdvancedOptionsPanel::MxcsrFor(item), words[item]) << item;
}
}
