// The apply-all transaction: pages store in order, a refusal rolls every page and the folder
// globals back and brings the refusing page to the front, other errors reach the caller with the
// settings as they were, and a destroyed page leaves its roster.
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

namespace
{
// The tests put recording pages into real dialogs, then commit them either with a click on Apply
// or by calling CommitPanels on the dialog's roster. A page's OnStore hook can throw or change
// globals during its store, which is how refusals and other errors are provoked. Pages load from
// pending events, so load counts are read only after events have been pumped. Both pages write
// RecentIsoCount, so that one setting shows which store came last and whether a rollback took
// place.
class ApplyingPanels : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;
};

TEST_F(ApplyingPanels, EveryPageLoadsOnceAfterItsDialogIsBuilt)
{
	TwoPageDlg* dlg = new TwoPageDlg;
	EXPECT_EQ(dlg->First->loads, 0);
	pumpEvents();
	EXPECT_EQ(dlg->First->loads, 1);
	EXPECT_EQ(dlg->Second->loads, 1);
	EXPECT_EQ(dlg->GetPanelRoster().Panels.size(), 2u);
	EXPECT_EQ(dlg->Second->PageIndex(), 1);
	EXPECT_EQ(dlg->Second->Book(), dlg->GetBook());
}

TEST_F(ApplyingPanels, RefusalOfTheSecondPageRollsBackTheFirstAndShowsTheSecond)
{
	TwoPageDlg* dlg = new TwoPageDlg;
	dlg->Show();
	pumpUntil([] { return false; }, 100);
	const int before = appSettings().RecentIsoCount;
	const wxDirName settingsFolder = SettingsFolder;
	// The value must differ from the stored one, or the later check of RecentIsoCount could not
	// tell a rollback from a store that changed nothing.
	dlg->First->Value = before + 5;
	// The first page stores before the second throws, so these globals, which live outside
	// AppSettings, have already changed when the refusal arrives.
	dlg->First->OnStore = [](RecordingPanel&) {
		DocumentsFolderMode = DocsFolder_Custom;
		UseDefaultSettingsFolder = false;
		SettingsFolder = wxDirName(L"/refused/settings");
		PluginsFolder = wxDirName(L"/refused/plugins");
	};
	dlg->Second->OnStore = [](RecordingPanel& panel) {
		// The exception carries the refusing panel, which ties the refusal to a page of the book.
		Exception::CannotApplySettings ex(&panel);
		ex.SetDiagMessage(L"second refuses");
		ex.SetDisplayMessage(L"The second page refuses.");
		throw ex;
	};
	// Page 0 has to be in front here, otherwise finding page 1 selected at the end would prove
	// nothing.
	ASSERT_EQ(dlg->GetBook()->GetSelection(), 0);

	// A change enables Apply; the refused apply shows the alert, which is answered.
	clickWindow(dlg->First->Check);
	wxWindow* apply = dlg->FindWindow(wxID_APPLY);
	ASSERT_TRUE(apply->IsEnabled());
	// The answerer must exist before the click, because the alert comes up while the apply is
	// being handled.
	DialogAnswerer answer(wxID_OK);
	clickWindow(apply);
	ASSERT_TRUE(pumpUntil([&] { return answer.Shown() > 0 && !findModalDialog(); }, 3000));

	EXPECT_NE(answer.Texts().Find(L"Cannot apply settings..."), wxNOT_FOUND) << answer.Texts();
	EXPECT_NE(answer.Texts().Find(L"The second page refuses."), wxNOT_FOUND);
	// One store shows that the first page really ran, so the unchanged settings below come from
	// the rollback.
	EXPECT_EQ(dlg->First->stores, 1);
	EXPECT_EQ(appSettings().RecentIsoCount, before);
	EXPECT_EQ(DocumentsFolderMode, DocsFolder_User);
	EXPECT_TRUE(UseDefaultSettingsFolder);
	EXPECT_EQ(SettingsFolder.GetFullPath(), settingsFolder.GetFullPath());
	EXPECT_TRUE(UseDefaultPluginsFolder);
	EXPECT_EQ(dlg->GetBook()->GetSelection(), 1);
	// Still open, buttons back, Apply still enabled.
	EXPECT_TRUE(dlg->IsShown());
	EXPECT_TRUE(apply->IsEnabled());
	EXPECT_TRUE(dlg->FindWindow(wxID_OK)->IsEnabled());
}

TEST_F(ApplyingPanels, RefusalWithoutABookOrQuietlyChangesNoPage)
{
	wxDialog* top = new BaseApplicableDialog(nullptr, L"No book");
	RecordingPanel* panel = new RecordingPanel(top);
	panel->OnStore = [](RecordingPanel& p) { throw Exception::CannotApplySettings(&p); };
	ASSERT_NE(findPanelRoster(panel), nullptr);
	PanelRoster& roster = *findPanelRoster(panel);
	EXPECT_EQ(panel->PageIndex(), PanelRosterNoPage);
	{
		DialogAnswerer answer(wxID_OK);
		EXPECT_FALSE(CommitPanels(roster));
		EXPECT_EQ(answer.Shown(), 1);
		EXPECT_NE(answer.Texts().Find(L"Cannot apply new settings, one of the settings is invalid."), wxNOT_FOUND);
	}
	panel->OnStore = [](RecordingPanel& p) {
		Exception::CannotApplySettings ex(&p);
		// A refusal that is not verbose still makes CommitPanels return false, but shows no alert.
		ex.IsVerbose = false;
		throw ex;
	};
	DialogAnswerer none(wxID_OK);
	EXPECT_FALSE(CommitPanels(roster));
	// The condition never holds, so events run for the full 100 ms and a late alert would be
	// counted.
	pumpUntil([] { return false; }, 100);
	EXPECT_EQ(none.Shown(), 0);
}

TEST_F(ApplyingPanels, OtherErrorsLeaveTheSettingsAsTheyWereAndReachTheCaller)
{
	TwoPageDlg* dlg = new TwoPageDlg;
	pumpEvents();
	const int before = appSettings().RecentIsoCount;
	dlg->First->Value = before + 9;
	// The first page has already stored before + 9 when this throws.
	dlg->Second->OnStore = [](RecordingPanel&) { throw Exception::RuntimeError().SetDiagMessage(L"broken"); };
	EXPECT_THROW(CommitPanels(dlg->GetPanelRoster()), Exception::RuntimeError);
	EXPECT_EQ(appSettings().RecentIsoCount, before);
}

TEST_F(ApplyingPanels, AnApplyStoresEveryPageAndEveryPageReloads)
{
	TwoPageDlg* dlg = new TwoPageDlg;
	pumpEvents();
	dlg->First->Value = 3;
	dlg->Second->Value = 4;
	EXPECT_TRUE(CommitPanels(dlg->GetPanelRoster()));
	// Registration order: the second page stored last.
	EXPECT_EQ(appSettings().RecentIsoCount, 4);
	// One load came from building the dialog and the second from the commit.
	EXPECT_EQ(dlg->First->loads, 2);
	EXPECT_EQ(dlg->Second->loads, 2);
}

TEST_F(ApplyingPanels, ADestroyedPageLeavesItsRoster)
{
	TwoPageDlg* dlg = new TwoPageDlg;
	pumpEvents();
	RecordingPanel* extra = new RecordingPanel(dlg->First);
	// The extra panel is a child of a page, not of the dialog, yet joins the same roster: two
	// pages plus one make three.
	ASSERT_EQ(dlg->GetPanelRoster().Panels.size(), 3u);
	extra->Value = 99;
	// If the roster kept its entry, the commit below would reach a deleted panel.
	delete extra;
	EXPECT_EQ(dlg->GetPanelRoster().Panels.size(), 2u);
	dlg->Second->Value = 1;
	EXPECT_TRUE(CommitPanels(dlg->GetPanelRoster()));
	EXPECT_EQ(appSettings().RecentIsoCount, 1);
}

TEST_F(ApplyingPanels, APageWithoutOwnerLoadsButIsNeverApplied)
{
	wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"plain");
	RecordingPanel* panel = new RecordingPanel(frame);
	EXPECT_EQ(findPanelRoster(panel), nullptr);
	pumpEvents();
	EXPECT_EQ(panel->loads, 1);
}
}
