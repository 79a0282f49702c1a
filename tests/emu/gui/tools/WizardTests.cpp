// The first-time wizard through start-up's user-mode step: cancelling stops start-up, a language
// "Apply" restarts the wizard, and leaving the first page offers import or overwrite while
// settings files exist.
#include "ToolTestSupport.h"
#include "SettingsTestSupport.h"

#include "gui/FirstRunWizard.h"
#include "gui/FolderPickers.h"
#include "gui/UserMode.h"
#include "gui/BiosListPanel.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/uiaction.h>

namespace
{
// Runs the wizard through appSetupUserMode, which blocks while the wizard is shown, so each test
// builds its ModalScript before it calls StartUp. The steps click buttons with simulated input and
// answer false until the dialog or page they expect is up. The fixture installs firstRunWizardRun
// as the wizard runner for the length of a test.
class Wizard : public ::testing::Test
{
protected:
	void SetUp() override { firstTimeWizardRunner = firstRunWizardRun; }
	void TearDown() override { firstTimeWizardRunner = nullptr; }

	// Start-up with "forcewiz": answers the text of the exception that stopped it.
	wxString StartUp()
	{
		try
		{
			appSetupUserMode(true, false);
		}
		catch (const Exception::StartupAborted& ex)
		{
			// Text that contains the cancellation sentence is cut down to that sentence, so tests
			// can compare for equality; other reasons come back whole. An empty answer means that
			// start-up was not aborted.
			return ex.DiagnosticText().Contains(L"User canceled FirstTime Wizard.") ? L"User canceled FirstTime Wizard."
																				   : ex.DiagnosticText();
		}
		return wxString();
	}

	// Null when the top dialog has another type, which is how the steps tell the wizard from a
	// dialog opened over it.
	static FirstRunWizard* WizardOf(wxDialog& top) { return dynamic_cast<FirstRunWizard*>(&top); }

	// Makes a step that waits for the wizard and then clicks its button with this id. The counter
	// goes up once, on the tick that clicks; it is held as a pointer, so it must outlive the
	// script.
	static ModalScript::Step Click(int id, int* seen = nullptr)
	{
		return [id, seen](wxDialog& top) {
			FirstRunWizard* wizard = WizardOf(top);
			if (!wizard)
				return false;
			if (seen)
				++*seen;
			clickWindow(findButton(wizard, id));
			return true;
		};
	}

	SettingsSandbox sandbox;
};

TEST_F(Wizard, CancelEndsStartUpWithTheCancellationMessage)
{
	int shown = 0;
	int ticks = 0;
	ModalScript script({
		[&](wxDialog& top) {
			FirstRunWizard* wizard = WizardOf(top);
			if (!wizard || !wizard->IsShown())
				return false;
			++shown;
			EXPECT_EQ(wizard->GetTitle(), L"Quarn First Time Configuration");
			EXPECT_EQ(wizard->GetCurrentPage(), wizard->GetFirstPage());
			const wxString texts = collectTexts(wizard);
			EXPECT_NE(texts.find(L"Welcome to Quarn!"), wxString::npos);
			EXPECT_NE(texts.find(L"Configuration Guides (online)"), wxString::npos);
			return true;
		},
		[&](wxDialog& top) {
			// A few ticks for the wizard to be drawn.
			if (++ticks < 10)
				return false;
			// Nine refusals at 40 ms each hold this back for about 360 ms.
			EXPECT_TRUE(saveScreenshot(&top, "first-time-wizard.png"));
			return true;
		},
		Click(wxID_CANCEL)});
	EXPECT_EQ(StartUp(), L"User canceled FirstTime Wizard.");
	EXPECT_EQ(shown, 1);
	EXPECT_TRUE(script.Finished());
}

TEST_F(Wizard, TheLanguageApplyButtonRestartsTheWizard)
{
	ConsoleCapture console;
	int wizards = 0;
	ModalScript script({
		[&](wxDialog& top) {
			FirstRunWizard* wizard = WizardOf(top);
			if (!wizard)
				return false;
			++wizards;
			// The next wizard may be built at the same address: the first one is told by its name.
			wizard->SetName(L"first");
			clickWindow(findButton(wizard, WizardRestartCode));
			return true;
		},
		[&](wxDialog& top) {
			FirstRunWizard* wizard = WizardOf(top);
			// A new wizard lacks the name given above, so ticks that still find the old one are
			// passed over.
			if (!wizard || wizard->GetName() == L"first")
				return false;
			++wizards;
			EXPECT_EQ(wizard->GetCurrentPage(), wizard->GetFirstPage());
			clickWindow(findButton(wizard, wxID_CANCEL));
			return true;
		}});
	EXPECT_EQ(StartUp(), L"User canceled FirstTime Wizard.");
	EXPECT_EQ(wizards, 2);
	EXPECT_EQ(console.CountLines("Restarting First Time Wizard!"), 1u);
}

TEST_F(Wizard, LeavingTheFirstPageWithSettingsPresentOffersImportEachTime)
{
	// The settings file has to exist before the wizard runs, or leaving the first page would raise
	// no import question.
	appInitSettingsFolder(false);
	appSaveSettings();
	ASSERT_TRUE(appGetUiSettingsFile().FileExists());
	int imports = 0;
	// Makes a step that answers the import dialog: wxID_CANCEL presses Cancel, any other id
	// presses Import. The id is copied because the step runs after this call has returned.
	auto answerImport = [&](int id) {
		return [&imports, id](wxDialog& top) {
			if (dynamic_cast<FirstRunWizard*>(&top) || !dynamic_cast<ImportSettingsDlg*>(&top))
				return false;
			++imports;
			EXPECT_NE(collectTexts(&top).find(L"Existing Quarn settings have been found"), wxString::npos);
			// Import is found by its label among the direct children; the lookup by name only
			// supplies the value kept when no label matches.
			wxWindow* button = id == wxID_CANCEL ? top.FindWindow(wxID_CANCEL) : top.FindWindow(L"button");
			for (wxWindow* child : top.GetChildren())
				if (id != wxID_CANCEL && child->GetLabel() == L"Import")
					button = child;
			clickWindow(button);
			return true;
		};
	};
	FirstRunWizard* wizard = nullptr;
	ModalScript script({
		[&](wxDialog& top) {
			wizard = WizardOf(top);
			if (!wizard)
				return false;
			clickWindow(findButton(wizard, wxID_FORWARD));
			return true;
		},
		answerImport(wxID_CANCEL),
		[&](wxDialog& top) {
			// Waits until the import dialog is gone and the same wizard is on top again.
			// Cancelling must have left it on the first page, and the next click must raise the
			// question a second time.
			if (&top != wizard)
				return false;
			EXPECT_EQ(wizard->GetCurrentPage(), wizard->GetFirstPage());
			clickWindow(findButton(wizard, wxID_FORWARD));
			return true;
		},
		answerImport(wxID_OK),
		[&](wxDialog& top) {
			if (&top != wizard || wizard->GetCurrentPage() == wizard->GetFirstPage())
				return false;
			EXPECT_EQ(wizard->GetCurrentPage(), &wizard->Page(1));
			clickWindow(findButton(wizard, wxID_CANCEL));
			return true;
		}});
	EXPECT_EQ(StartUp(), L"User canceled FirstTime Wizard.");
	EXPECT_EQ(imports, 2);
	EXPECT_TRUE(script.Finished());
}
TEST_F(Wizard, DoubleClickingABiosOnTheLastPageActsLikeItsForwardButton)
{
	// The folder holds one ROM, so the list on the last page gets a single entry and the
	// double-click can only choose one.rom.
	TempFolder bios;
	ASSERT_TRUE(writeFileBytes(bios.File("one.rom"), readFileBytes(QUARN_TEST_ROM)));
	appSettings().Folders.Set(FolderId_Bios, wxString::FromUTF8(bios.path.c_str()), false);
	// The plugins page stores its folder; an existing one needs no question.
	ASSERT_TRUE(getDefaultFolder(FolderId_Plugins).EnsureExists());
	FirstRunWizard* wizard = nullptr;
	// Makes a step that waits for the page with this index and then runs act. The wizard pointer
	// is stored before act runs; the actions capture it by reference because it is still null when
	// the script is built.
	auto onPage = [&](int index, std::function<void()> act) {
		return [&wizard, index, act](wxDialog& top) {
			wizard = WizardOf(top);
			if (!wizard || wizard->GetCurrentPage() != &wizard->Page(index))
				return false;
			act();
			return true;
		};
	};
	ModalScript script({
		onPage(0, [&] { clickWindow(findButton(wizard, wxID_FORWARD)); }),
		onPage(1, [&] { clickWindow(findButton(wizard, wxID_FORWARD)); }),
		[&](wxDialog& top) {
			wizard = WizardOf(top);
			// Being on the last page is not enough: the list must also hold its entry before there
			// is something to double-click.
			return wizard && wizard->GetCurrentPage() == &wizard->Page(2) && wizard->Bios().GetList()->GetCount() == 1;
		},
		[&](wxDialog&) {
			wxListBox* list = wizard->Bios().GetList();
			wxRect item = list->GetScreenRect();
			wxUIActionSimulator sim;
			// The simulator takes screen coordinates; the small offset from the list's top left
			// corner lands on the first row.
			sim.MouseMove(item.GetX() + 40, item.GetY() + 10);
			sim.MouseDblClick();
			return true;
		}});
	EXPECT_EQ(StartUp(), L"");
	EXPECT_TRUE(script.Finished());
	EXPECT_EQ(appSettings().Filenames.Bios.GetFullName(), L"one.rom");
}
} // namespace
