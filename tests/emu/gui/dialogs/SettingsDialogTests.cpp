// The settings dialogs: one window per dialog, the remembered page, OK, Cancel and Apply with the
// settings files, change tracking, screenshot names and files, and the modal launcher.
#include "DialogTestSupport.h"

#include "gui/BiosListPanel.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

namespace
{
// Opens the settings dialogs in both forms: ShowUniqueDialog with a parent argument returns the
// window at once, without one it runs modally and returns the button's id. For the modal runs a
// callback is queued beforehand with CallAfter, since the test itself is blocked until the dialog
// ends. TwoPageDlg supplies two recording pages whose values and store hook the tests set. Whether
// settings were saved is read from the VM settings file, which a test deletes first, so that its
// existence afterwards is the answer.
class SettingsDialogs : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;
};

TEST_F(SettingsDialogs, OpeningTwiceBringsTheFirstWindowBack)
{
	InterfaceConfigDlg* first = ShowUniqueDialog<InterfaceConfigDlg>(nullptr);
	pumpEvents();
	InterfaceConfigDlg* second = ShowUniqueDialog<InterfaceConfigDlg>(nullptr);
	EXPECT_EQ(first, second);
	EXPECT_EQ(first->GetName(), L"Dialog:InterfaceConfig");
	EXPECT_TRUE(saveTestScreenshot(*first, L"InterfaceConfigDlg"));
}

TEST_F(SettingsDialogs, TheRememberedPageIsSelectedAndAnUnknownNameShowsTheFirst)
{
	// The setting holds the page's name, not its index.
	appSettings().GameDatabaseTabName = L"Second";
	TwoPageDlg* dlg = new TwoPageDlg;
	EXPECT_EQ(dlg->GetBook()->GetSelection(), 1);
	dlg->Destroy();
	// Differs from the page's name only in case: the match is exact, so the first page is shown.
	appSettings().GameDatabaseTabName = L"second";
	dlg = new TwoPageDlg;
	EXPECT_EQ(dlg->GetBook()->GetSelection(), 0);
	// The select-page event: an exact name selects, another name changes nothing.
	wxCommandEvent select(qnEVT_SelectSettingsPage);
	select.SetString(L"Second");
	dlg->GetEventHandler()->ProcessEvent(select);
	EXPECT_EQ(dlg->GetBook()->GetSelection(), 1);
	// The trailing space makes this an unknown name. The selection stays at 1, whereas an unknown
	// name at opening falls back to page 0.
	select.SetString(L"EE/IOP ");
	dlg->GetEventHandler()->ProcessEvent(select);
	EXPECT_EQ(dlg->GetBook()->GetSelection(), 1);
}

TEST_F(SettingsDialogs, OkStoresThePageNameAndWritesTheFilesCancelOnlyStoresTheName)
{
	const wxString vmFile = appGetVmSettingsFile().GetFullPath();
	wxRemoveFile(vmFile);
	{
		TwoPageDlg dlg;
		dlg.GetBook()->SetSelection(1);
		// Runs once ShowModal has entered its loop; a direct click here would come before the
		// dialog is up.
		dlg.CallAfter([&dlg] { clickWindow(dlg.FindWindow(wxID_CANCEL)); });
		EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
		EXPECT_EQ(appSettings().GameDatabaseTabName, L"Second");
		EXPECT_FALSE(wxFileExists(vmFile));
	}
	TwoPageDlg dlg;
	dlg.GetBook()->SetSelection(0);
	// Both pages get the same value, so the stored result does not depend on which of them stores
	// last.
	dlg.First->Value = dlg.Second->Value = 21;
	dlg.CallAfter([&dlg] { clickWindow(dlg.FindWindow(wxID_OK)); });
	EXPECT_EQ(dlg.ShowModal(), wxID_OK);
	EXPECT_EQ(appSettings().GameDatabaseTabName, L"EE/IOP");
	EXPECT_EQ(appSettings().RecentIsoCount, 21);
	EXPECT_TRUE(wxFileExists(vmFile));
}

TEST_F(SettingsDialogs, ApplyAfterARefusalStillWritesTheRestoredSettings)
{
	const wxString vmFile = appGetVmSettingsFile().GetFullPath();
	wxRemoveFile(vmFile);
	TwoPageDlg* dlg = new TwoPageDlg;
	dlg->Show();
	pumpEvents();
	// Only the second page refuses; the first has nothing against being stored.
	dlg->Second->OnStore = [](RecordingPanel& p) { throw Exception::CannotApplySettings(&p); };
	DialogAnswerer answer(wxID_OK);
	wxCommandEvent apply(wxEVT_BUTTON, wxID_APPLY);
	// No change was made, so Apply is still disabled and has to be enabled by hand.
	dlg->FindWindow(wxID_APPLY)->Enable();
	dlg->FindWindow(wxID_APPLY)->GetEventHandler()->ProcessEvent(apply);
	EXPECT_EQ(answer.Shown(), 1);
	EXPECT_TRUE(wxFileExists(vmFile));
	// The refused changes are still unapplied, so the button has to stay usable.
	EXPECT_TRUE(dlg->FindWindow(wxID_APPLY)->IsEnabled());
	// A successful apply leaves Apply disabled.
	dlg->Second->OnStore = nullptr;
	dlg->FindWindow(wxID_APPLY)->GetEventHandler()->ProcessEvent(apply);
	EXPECT_FALSE(dlg->FindWindow(wxID_APPLY)->IsEnabled());
}

TEST_F(SettingsDialogs, TheScreenshotButtonCountsAsAChangeAndNamesItsFile)
{
	TwoPageDlg* dlg = new TwoPageDlg;
	dlg->Show();
	pumpEvents();
	ASSERT_FALSE(dlg->FindWindow(wxID_APPLY)->IsEnabled());
	// The page is called "EE/IOP"; its slash would split the path, so the file name has a dash
	// instead.
	EXPECT_EQ(dlg->ScreenshotFileName(), L"quarn_TwoPage_EE-IOP.png");
	// The save selector answers with a file of the build folder; while it is up it covers the
	// dialog, as the toolkit's file selector does.
	wxString asked;
	const auto savedPrompt = screenshotPathPrompt;
	// The lambda captures nothing, so it reaches the local string through this static pointer.
	static wxString* askedName;
	askedName = &asked;
	screenshotPathPrompt = [](wxWindow* parent, const wxString&, const wxString& name) {
		*askedName = name;
		// Same place and size as the dialog and filled with pure red, so a picture taken too late
		// would show it.
		wxFrame* cover = new wxFrame(nullptr, wxID_ANY, L"selector", parent->GetScreenPosition(), parent->GetSize(),
			wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxBORDER_NONE);
		cover->SetBackgroundColour(*wxRED);
		cover->Show();
		pumpUntil([cover] { return cover->IsShownOnScreen(); }, 2000);
		// Being shown does not mean being drawn: the extra 300 ms let the red reach the screen.
		pumpUntil([] { return false; }, 300);
		cover->Destroy();
		return wxString(QUARN_SCREENSHOT_DIR) + L"/" + name;
	};
	clickWindow(dlg->FindWindow(wxID_SAVE));
	// The prompt is a global, so it is put back for the tests that follow.
	screenshotPathPrompt = savedPrompt;
	EXPECT_EQ(asked, L"quarn_TwoPage_EE-IOP.png");
	EXPECT_TRUE(dlg->FindWindow(wxID_APPLY)->IsEnabled());
	wxImage shot(wxString(QUARN_SCREENSHOT_DIR) + L"/" + asked, wxBITMAP_TYPE_PNG);
	ASSERT_TRUE(shot.IsOk());
	EXPECT_EQ(shot.GetSize(), dlg->GetClientSize());
	// The picture is the dialog's, taken before the selector covered it.
	long red = 0;
	for (int y = 0; y < shot.GetHeight(); y++)
		for (int x = 0; x < shot.GetWidth(); x++)
			red += shot.GetRed(x, y) == 255 && shot.GetGreen(x, y) == 0 && shot.GetBlue(x, y) == 0;
	// Some red is allowed, up to a tenth of the picture: 400 by 300 pixels would allow fewer than
	// 12000. A covered dialog would be red nearly throughout.
	EXPECT_LT(red, long(shot.GetWidth()) * shot.GetHeight() / 10);
}

TEST_F(SettingsDialogs, AModalLaunchWhileTheDialogRunsModallyAnswersCancel)
{
	// Not a button id that the checks accept, so a launch that never returned a result fails.
	int inner = -1;
	int outer = -1;
	wxTheApp->CallAfter([&] {
		pumpUntil([] { return findModalDialog() != nullptr; }, 2000);
		// Called from within the outer dialog's loop; it has to return at once, or the EndModal
		// below would never be reached.
		inner = ShowUniqueDialog<BiosSelectorDlg>();
		findModalDialog()->EndModal(wxID_CANCEL);
	});
	outer = ShowUniqueDialog<BiosSelectorDlg>();
	EXPECT_EQ(inner, wxID_CANCEL);
	EXPECT_EQ(outer, wxID_CANCEL);
}

TEST_F(SettingsDialogs, ComponentsDialogHasItsPagesInOrder)
{
	AppSettingsDlg* dlg = ShowUniqueDialog<AppSettingsDlg>(nullptr);
	pumpUntil([] { return false; }, 100);
	ASSERT_GE(dlg->PageNames().size(), 2u);
	EXPECT_EQ(dlg->GetTitle(), L"Components Selectors - Quarn");
	for (size_t i = 0; i < dlg->PageNames().size(); i++)
	{
		// Selected before the capture, so each picture shows the page its file is named after; the
		// names must follow the book's order.
		dlg->GetBook()->SetSelection(i);
		EXPECT_TRUE(saveTestScreenshot(*dlg, L"AppSettingsDlg_" + dlg->PageNames()[i]));
	}
}
}
