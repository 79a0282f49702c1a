// The trace-log page: where each source's box sits, nothing stored without a click, and the master
// switch stored with the group bits as shown and the bits above them kept. The trace part lives in
// "Quarn_vm.ini", the sources' switches in "Quarn_ui.ini"; Python's configparser reads both back.
#include "DialogTestSupport.h"

#include "gui/LogOptionsPanels.h"

#include "System/Base/TraceLog.h"
#include "Utilities/Console.h"

#include <gtest/gtest.h>

namespace
{
class TraceLogPage : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;

	void TearDown() override
	{
		for (TraceLogSource* source : traceLogSourceTable())
			source->Enabled = false;
	}

	static TraceLogOptionsPanel* Open()
	{
		TraceLogSettingsDlg* dlg = ShowUniqueDialog<TraceLogSettingsDlg>(nullptr);
		pumpUntil([] { return false; }, 150);
		EXPECT_EQ(dlg->GetTitle(), L"Trace Logging");
		TraceLogOptionsPanel* panel = nullptr;
		for (wxWindow* child : dlg->GetChildren())
			if (!panel)
				panel = dynamic_cast<TraceLogOptionsPanel*>(child);
		return panel;
	}
	static std::string Source(size_t n)
	{
		return iniValue(appGetUiSettingsFile(), "TraceLogSources",
			std::string(logSourceIniKey(*traceLogSourceTable()[n]).utf8_str()));
	}
	static std::string Trace(const char* key) { return iniValue(appGetVmSettingsFile(), "EmuCore/TraceLog", key); }
	static void Ok()
	{
		clickWindow(findUniqueDialog(TraceLogSettingsDlg::GetNameStatic())->FindWindow(wxID_OK));
		destroyTopLevels();
	}
};

constexpr size_t SifSource = 0, EeIpuSource = 11, IopMemorySource = 25, IopCdvdSource = 31;

TEST_F(TraceLogPage, BoxesSitInTheirGroupsAndNothingIsStoredWithoutAClick)
{
	const auto& sources = traceLogSourceTable();
	TraceLogSettings& trace = appSettings().VmOptions.Trace;
	trace.Enabled = 1;
	trace.EEbitset = 0x0B;
	trace.IOPbitset = 0x0F;
	sources[IopCdvdSource]->Enabled = true;
	TraceLogOptionsPanel* page = Open();
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(page->SourceBox(SifSource)->GetParent(), page->MiscGroup());
	EXPECT_EQ(page->SourceBox(EeIpuSource)->GetParent(), page->EeGroup()->GetSubGroup(L"Registers"));
	EXPECT_EQ(page->SourceBox(IopMemorySource)->GetParent(), page->IopGroup()->GetSubGroup(L"Disasm"));
	EXPECT_EQ(page->EeGroup()->GetSubGroup(L"General"), nullptr);
	// Loaded from the settings: EE "Registers" (bit 2) is off, the CDVD source on.
	EXPECT_TRUE(page->Master()->GetValue());
	EXPECT_FALSE(page->EeGroup()->GetSubGroup(L"Registers")->GetValue());
	EXPECT_FALSE(page->SourceBox(EeIpuSource)->IsEnabled());
	EXPECT_TRUE(page->SourceBox(IopCdvdSource)->GetValue());
	EXPECT_TRUE(saveTestScreenshot(*static_cast<SettingsDialogBase*>(wxGetTopLevelParent(page)), L"TraceLogSettingsDlg"));

	// Changed behind the page's back: an OK without a click keeps these.
	trace.Enabled = 0;
	trace.EEbitset = 0x21;
	sources[IopCdvdSource]->Enabled = false;
	sources[SifSource]->Enabled = true;
	Ok();
	EXPECT_EQ(Trace("Enabled"), "disabled");
	EXPECT_EQ(Trace("EE.bitset"), "33");
	EXPECT_EQ(Trace("IOP.bitset"), "15");
	EXPECT_EQ(Source(SifSource), "enabled");
	EXPECT_EQ(Source(IopCdvdSource), "disabled");
}

TEST_F(TraceLogPage, AClickStoresTheBoxesAndTheMasterSwitchWithTheHighBitsKept)
{
	TraceLogSettings& trace = appSettings().VmOptions.Trace;
	trace.Enabled = 1;
	trace.EEbitset = 0x35;
	trace.IOPbitset = 0x1F;
	TraceLogOptionsPanel* page = Open();
	ASSERT_NE(page, nullptr);
	ASSERT_TRUE(page->SourceBox(IopMemorySource)->IsEnabled());
	clickWindow(&page->SourceBox(IopMemorySource)->GetCheckBox());
	clickWindow(page->IopGroup()->GetSubGroup(L"Events")->GetToggle());
	// Off: both groups are disabled and keep their values.
	clickWindow(&page->Master()->GetCheckBox());
	EXPECT_FALSE(page->EeGroup()->IsEnabled());
	EXPECT_FALSE(page->IopGroup()->IsEnabled());
	EXPECT_TRUE(page->EeGroup()->GetValue());
	EXPECT_TRUE(page->SourceBox(IopMemorySource)->GetValue());
	Ok();
	EXPECT_EQ(trace.Enabled, 0);
	EXPECT_EQ(Trace("Enabled"), "disabled");
	EXPECT_EQ(Trace("EE.bitset"), "53");
	EXPECT_EQ(Trace("IOP.bitset"), "23") << "Events (bit 3) off, bit 4 kept";
	EXPECT_EQ(Source(IopMemorySource), "enabled");
	EXPECT_EQ(Source(IopCdvdSource), "disabled");
	EXPECT_TRUE(traceLogSourceTable()[IopMemorySource]->Enabled);
}
}
