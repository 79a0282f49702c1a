// The plugin selector page: the scan offers each kind only the libraries that serve it in the
// right version, logs the others, and applies only a changed choice.
#include "DialogTestSupport.h"

#include "gui/PluginSelectorPanel.h"

#include "System/PluginManager.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
class PluginSelector : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;
	TempFolder plugins;
	BaseApplicableDialog* dialog = nullptr;
	PluginSelectorPanel* panel = nullptr;

	void Fill()
	{
		for (int kind = 0; kind < PluginKindCount; kind++)
		{
			const std::string name = std::string(pluginKinds[kind].shortname) + "standin.so";
			std::filesystem::copy_file(std::string(QUARN_STANDIN_DIR) + "/" + name, plugins.File(name));
		}
		std::filesystem::copy_file(QUARN_OLDGS_PLUGIN, plugins.File("oldgs.so"));
		ASSERT_TRUE(writeFileBytes(plugins.File("notes.so"), std::vector<uint8_t>(64, 'a')));
		std::filesystem::create_directory(plugins.File("folder.so"));
	}
	void Open()
	{
		appSettings().Folders.Set(FolderId_Plugins, wxString::FromUTF8(plugins.path.c_str()), false);
		dialog = new BaseApplicableDialog(nullptr, L"Plugins");
		panel = new PluginSelectorPanel(dialog);
		dialog->GetSizer()->Add(panel, wxSizerFlags(1).Expand());
		dialog->Show();
		pumpEvents();
		panel->RescanIfStale();
		ASSERT_TRUE(pumpUntil([this] { return !panel->IsScanning(); }, 10000));
	}
	std::string File(int kind) const { return std::string(wxFileName(panel->SelectedFile(kind)).GetFullName().utf8_str()); }
};

TEST_F(PluginSelector, OffersOnlyTheGoodLibrariesAndLogsTheOthers)
{
	Fill();
	ConsoleCapture capture;
	Open();
	ASSERT_NE(panel->GetFileList(), nullptr);
	// Regular ".so" files only: the folder of that name is left out.
	EXPECT_EQ(panel->GetFileList()->size(), 9u);
	EXPECT_EQ(panel->GetGauge()->GetRange(), 7);
	for (int kind = 0; kind < PluginKindCount; kind++)
	{
		EXPECT_EQ(panel->GetChoice(kind)->GetCount(), 1u) << pluginKinds[kind].shortname;
		EXPECT_EQ(File(kind), std::string(pluginKinds[kind].shortname) + "standin.so");
		EXPECT_NE(panel->GetChoice(kind)->GetString(0).Find(L"[" + wxString::FromUTF8(File(kind).c_str()) + L"]"), wxNOT_FOUND);
		// The stand-ins have no settings of their own: "Configure..." is off and says why.
		EXPECT_FALSE(panel->GetConfigButton(kind)->IsEnabled()) << pluginKinds[kind].shortname;
		EXPECT_EQ(panel->GetConfigButton(kind)->GetToolTipText(), L"This plugin has no settings of its own.");
		// The whole name, which a narrow box cuts.
		EXPECT_EQ(panel->GetChoice(kind)->GetToolTipText(), panel->GetChoice(kind)->GetStringSelection());
	}
	const std::string log = capture.Text();
	EXPECT_NE(log.find("Some kinda plugin failure: " + plugins.File("notes.so")), std::string::npos) << log;
	EXPECT_NE(log.find("GS Plugin " + plugins.File("oldgs.so") + ":  Version 1 != 6"), std::string::npos) << log;
	EXPECT_EQ(log.find("failure: " + plugins.File("oldgs.so")), std::string::npos);

	// The choices go to the settings; the same files again need no plugin change.
	EXPECT_TRUE(CommitPanels(dialog->GetPanelRoster()));
	for (int kind = 0; kind < PluginKindCount; kind++)
		EXPECT_TRUE(appSettings().IsSamePluginFile(PluginsEnum_t(kind), wxFileName(panel->SelectedFile(kind))));
	DialogAnswerer none(wxID_CANCEL);
	EXPECT_TRUE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_EQ(none.Shown(), 0);
}

TEST_F(PluginSelector, TheScanThreadTellsTheDiagnosticConsoleItsStartAndEnd)
{
	Fill();
	ConsoleCapture capture;
	const bool saved = DiagConsoleEnabled;
	DiagConsoleEnabled = true;
	Open();
	DiagConsoleEnabled = saved;
	EXPECT_EQ(capture.CountLinesEqual("Plugin Enumeration Thread started..."), 1u) << capture.Text();
	EXPECT_EQ(capture.CountLinesEqual("Plugin Enumeration Thread complete!"), 1u) << capture.Text();
}

// Without a configured GS listed, the stand-in that draws into the GS window is picked, not the
// snapshot one (whatever order the folder lists them in); a configured file keeps its pick.
TEST_F(PluginSelector, TheWindowGsIsTheDefaultAndAConfiguredGsStays)
{
	Fill();
	std::filesystem::copy_file(std::string(QUARN_STANDIN_DIR) + "/GSstandinWindow.so", plugins.File("GSstandinWindow.so"));
	Open();
	ASSERT_EQ(panel->GetChoice(PluginGS)->GetCount(), 2u);
	EXPECT_EQ(File(PluginGS), "GSstandinWindow.so");
	EXPECT_EQ(File(PluginPAD), "PADstandin.so");

	appSettings().Filenames.Plugins[PluginGS] = wxFileName(L"GSstandin.so");
	panel->Rescan();
	ASSERT_TRUE(pumpUntil([this] { return !panel->IsScanning(); }, 10000));
	EXPECT_EQ(File(PluginGS), "GSstandin.so");
}

// The entries are sorted by the names they show, not by the files' names: the window GS, in the
// file listed first, shows the name that sorts last.
TEST_F(PluginSelector, EntriesAreSortedByTheirNamesAndTheConfiguredOneStaysSelected)
{
	std::filesystem::copy_file(std::string(QUARN_STANDIN_DIR) + "/GSstandinWindow.so", plugins.File("a-window.so"));
	std::filesystem::copy_file(std::string(QUARN_STANDIN_DIR) + "/GSstandin.so", plugins.File("b-snapshots.so"));
	std::filesystem::copy_file(std::string(QUARN_STANDIN_DIR) + "/GSstandin.so", plugins.File("c-snapshots.so"));
	appSettings().Filenames.Plugins[PluginGS] = wxFileName(L"a-window.so");
	Open();
	wxChoice* gs = panel->GetChoice(PluginGS);
	ASSERT_EQ(gs->GetCount(), 3u);
	EXPECT_NE(gs->GetString(0).Find(L"no window"), wxNOT_FOUND) << gs->GetString(0);
	EXPECT_NE(gs->GetString(0).Find(L"[b-snapshots.so]"), wxNOT_FOUND) << gs->GetString(0);
	EXPECT_NE(gs->GetString(1).Find(L"[c-snapshots.so]"), wxNOT_FOUND) << gs->GetString(1);
	EXPECT_NE(gs->GetString(2).Find(L"[a-window.so]"), wxNOT_FOUND) << gs->GetString(2);
	// The configured file was found first and stays selected as the others come in before it.
	EXPECT_EQ(File(PluginGS), "a-window.so");
	for (unsigned e = 0; e < gs->GetCount(); e++)
	{
		gs->SetSelection(int(e));
		EXPECT_NE(gs->GetString(e).Find(L"[" + wxFileName(panel->SelectedFile(PluginGS)).GetFullName() + L"]"), wxNOT_FOUND)
			<< "entry " << e << " keeps its own file";
	}
}

TEST_F(PluginSelector, AnEmptyFolderScansNothingAndStoresNothing)
{
	Open();
	EXPECT_EQ(panel->GetFileList(), nullptr);
	EXPECT_FALSE(panel->IsScanning());
	EXPECT_EQ(panel->GetChoice(0)->GetCount(), 0u);
	DialogAnswerer none(wxID_OK);
	EXPECT_TRUE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_EQ(none.Shown(), 0);
}

TEST_F(PluginSelector, AMissingSelectionNamesTheKind)
{
	Fill();
	std::remove(plugins.File("PADstandin.so").c_str());
	Open();
	EXPECT_EQ(panel->GetChoice(PluginPAD)->GetSelection(), wxNOT_FOUND);
	DialogAnswerer answer(wxID_OK);
	EXPECT_FALSE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_NE(answer.Texts().Find(L"Please select a valid plugin for the PAD.\n\nAll plugins must have valid selections for Quarn to run."),
		wxNOT_FOUND) << answer.Texts();
}

TEST_F(PluginSelector, ChangedPluginsAreLoadedAndAFailingSetGivesTheOldOneBack)
{
	Fill();
	Open();
	// Loaded as configured first: the GS from another copy.
	std::filesystem::copy_file(plugins.File("GSstandin.so"), plugins.File("GScopy.so"));
	ASSERT_TRUE(CommitPanels(dialog->GetPanelRoster()));
	wxString paths[PluginKindCount];
	for (int kind = 0; kind < PluginKindCount; kind++)
		paths[kind] = appSettings().PluginFilePath(PluginsEnum_t(kind)).GetFullPath();
	ThePluginManager.Load(paths);
	ThePluginManager.Init();
	panel->Rescan();
	ASSERT_TRUE(pumpUntil([this] { return !panel->IsScanning(); }, 10000));
	ASSERT_EQ(panel->GetChoice(PluginGS)->GetCount(), 2u);
	const int other = 1 - panel->GetChoice(PluginGS)->GetSelection();
	panel->GetChoice(PluginGS)->SetSelection(other);
	const wxString chosen = panel->SelectedFile(PluginGS);
	EXPECT_TRUE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_TRUE(ThePluginManager.AllLoaded());
	EXPECT_TRUE(appSettings().IsSamePluginFile(PluginId_GS, wxFileName(chosen)));

	// A GS that fails to load: the refusal names it and the previous set is loaded again.
	panel->GetChoice(PluginGS)->SetSelection(1 - panel->GetChoice(PluginGS)->GetSelection());
	const wxString broken = panel->SelectedFile(PluginGS);
	// Not the loaded one: that file stays mapped.
	ASSERT_NE(broken, chosen);
	ASSERT_TRUE(writeFileBytes(std::string(broken.utf8_str()), std::vector<uint8_t>(64, 'b')));
	CaptionAnswerer answer(L"Cannot apply settings...", wxID_OK);
	EXPECT_FALSE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_NE(answer.Texts().Find(L"The selected GS plugin failed to load."), wxNOT_FOUND) << answer.Texts();
	EXPECT_TRUE(appSettings().IsSamePluginFile(PluginId_GS, wxFileName(chosen)));
	EXPECT_TRUE(ThePluginManager.AllLoaded());
	ThePluginManager.UnloadAll();
}
}
