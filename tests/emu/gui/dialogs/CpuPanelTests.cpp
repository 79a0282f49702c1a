// The processor pages: choices clicked in the emulation settings dialog reach "Quarn_vm.ini" as
// Python's configparser reads it back; loading shows the stored words and levels.
#include "DialogTestSupport.h"

#include "gui/CpuPanels.h"
#include "gui/VideoPanels.h"

#include "emitter/x86cpu.h"

#include "TestSupport/Process.h"

#include <gtest/gtest.h>

namespace
{
class CpuPanels : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;

	void SetUp() override
	{
		if (hostCpu.Features == 0)
			hostCpu.Detect();
	}

	// "section/key" of the VM settings file as configparser reads it.
	static std::string Read(const std::string& section, const std::string& key)
	{
		const std::string vm = std::string(appGetVmSettingsFile().GetFullPath().utf8_str());
		const std::string script = "import configparser,sys\n"
								   "c=configparser.ConfigParser(interpolation=None)\n"
								   "c.optionxform=str\n"
								   "c.read(sys.argv[1])\n"
								   "print(c.get(sys.argv[2],sys.argv[3],fallback='<missing>'),end='')\n";
		return commandOutput("python3 -c " + shellQuote(script) + " " + shellQuote(vm) + " " + shellQuote(section) + " " +
							 shellQuote(key));
	}
	template <typename Panel>
	static Panel* Page(CoreSettingsDlg* dlg, size_t index)
	{
		dlg->GetBook()->SetSelection(index);
		pumpUntil([] { return false; }, 50);
		return dynamic_cast<Panel*>(dlg->GetBook()->GetPage(index));
	}
};

TEST_F(CpuPanels, FpuNegativeWithExtraClampingStoresItsKeysAndWord)
{
	CoreSettingsDlg* dlg = ShowUniqueDialog<CoreSettingsDlg>(nullptr);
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
	clickWindow(vus->Vu1()->GetButton(2));
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_VUs"));
	clickWindow(dlg->FindWindow(wxID_OK));
	destroyTopLevels();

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
	EXPECT_EQ(appSettings().SysSettingsTabName, L"VUs");
}

TEST_F(CpuPanels, LoadingShowsTheWordsAndLevelsAndPresetsDisableEverything)
{
	AppSettings& conf = appSettings();
	conf.VmOptions.Cpu.sseVUMXCSR = 0x9F80u | (1u << 13);
	conf.VmOptions.Cpu.Recompiler.vuOverflow = false;
	conf.VmOptions.Cpu.Recompiler.vuExtraOverflow = false;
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
	ASSERT_EQ(dlg->PageNames().at(2), L"GS Window");
	GsWindowPanel* win = Page<GsWindowPanel>(dlg, 2);
	ASSERT_NE(win, nullptr);
	EXPECT_TRUE(saveTestScreenshot(*dlg, L"CoreSettingsDlg_GS-Window"));
	dlg->GetBook()->SetSelection(0);
	const wxSize before = appSettings().GSWindow.WindowSize;
	win->Width()->ChangeValue(L"800");
	win->Height()->ChangeValue(L"6x0");
	{
		CaptionAnswerer answer(L"Cannot apply settings...", wxID_OK);
		EXPECT_FALSE(CommitPanels(dlg->GetPanelRoster()));
		EXPECT_NE(answer.Texts().Find(L"Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"),
			wxNOT_FOUND) << answer.Texts();
	}
	EXPECT_EQ(appSettings().GSWindow.WindowSize, before);
	EXPECT_EQ(dlg->GetBook()->GetSelection(), 2);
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
	EXPECT_EQ(appSettings().GSWindow.Zoom.Value, 8750);
	EXPECT_EQ(win->Zoom()->GetValue(), L"87.50");
}

TEST_F(CpuPanels, RoundModeItemsMakeTheirControlWords)
{
	const uint32_t words[] = {0x9FC0, 0xBFC0, 0xDFC0, 0xFFC0};
	for (unsigned item = 0; item < 4; item++)
		EXPECT_EQ(AdvancedOptionsPanel::MxcsrFor(item), words[item]) << item;
}
}
