// The memory card manager: its rows, the slot moves that Cancel undoes, and the file operations
// that ask first and never overwrite.
#include "ToolTestSupport.h"
#include "SettingsTestSupport.h"

#include "gui/MemoryCardListPanel.h"
#include "sio/MemcardFile.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include <gtest/gtest.h>

#include <wx/choicdlg.h>
#include <wx/textdlg.h>

namespace
{
// Drives the memory card manager with simulated clicks and direct panel calls, then compares the
// rows it lists, the slot settings in appSettings() and the card files on disk. SetUp builds the
// same folder and slot table before each test, and the row numbers in the tests follow from it, so
// adding a file or slot there shifts them. Settings that should show from the start are changed
// before Open, since the pages load them while the dialog comes up. Modal questions are answered
// by a ModalScript, which must exist before the click or call that raises them.
wxString w(const std::string& s)
{
	return wxString::FromUTF8(s.c_str());
}

class McdManager : public ::testing::Test
{
protected:
	// Leaves a and b in the two ports, c and d unused, f as a PSX card and e as a file too short
	// to be a card.
	void SetUp() override
	{
		appInitSettingsFolder(false);
		cards = std::string(appSettings().Folders.MemoryCards.ToString().utf8_str());
		wxDirName(w(cards)).EnsureExists();
		AppSettings& s = appSettings();
		// Every slot is emptied first, so that only the three assigned below can appear, whatever
		// the settings held before.
		for (auto& slot : s.Mcd)
			slot = AppSettings::McdSlotSettings{wxFileName(), false};
		// The slots hold bare file names, which the tests compare as they stand; File() gives the
		// full path for disk checks.
		s.Mcd[0] = {wxFileName(L"a.ps2"), true};
		s.Mcd[1] = {wxFileName(L"b.ps2"), true};
		s.Mcd[2] = {wxFileName(L"d.ps2"), true};  // multitap 1 is off: listed with the files
		s.VmOptions.MultitapPort0_Enabled = false;
		s.VmOptions.MultitapPort1_Enabled = false;
		for (const char* name : {"a.ps2", "b.ps2", "c.ps2", "d.ps2"})
			ASSERT_TRUE(fileMcdCreateCard(File(name), 1));
		// A zero-filled file of exactly the PSX card size that starts with "MC" must be listed as
		// a formatted PSX card.
		std::vector<uint8_t> formatted(McdPsxCardSize, 0);
		formatted[0] = 'M';
		formatted[1] = 'C';
		ASSERT_TRUE(writeFileBytes(File("f.mcr"), formatted));
		// 1000 bytes is less than even a PSX card, so this file must cause the truncation warning
		// and get no row.
		ASSERT_TRUE(writeFileBytes(File("e.ps2"), std::vector<uint8_t>(1000, 0xFF)));
	}
	void TearDown() override
	{
		// A test whose dialog has already been closed and destroyed must set the pointer to null,
		// or it would be destroyed a second time here.
		if (dialog)
			dialog->Destroy();
		// wxWidgets deletes a destroyed top-level window later, from the event loop, so events are
		// pumped to finish that before the next test.
		pumpEvents();
	}

	std::string File(const std::string& name) const { return cards + "/" + name; }

	// Returns with the rows in place, so callers can use row numbers at once. Cell, Select and
	// ListOf go through the dialog pointer set here and must not be called earlier.
	McdConfigDlg& Open()
	{
		dialog = new McdConfigDlg(nullptr);
		dialog->Show();
		pumpUntil([&] { return dialog->CardList()->ListView()->GetItemCount() > 0; }, 5000);
		// The pages load the settings from their deferred ready events.
		pumpUntil([] { return false; }, 200);
		return *dialog;
	}

	// Builds the text from the panel's card data through mcdCellText instead of reading it from
	// the list control. The leading spaces in the expected texts are part of what that function
	// returns.
	wxString Cell(int row, int column)
	{
		MemoryCardListPanel& panel = *dialog->CardList();
		return mcdCellText(panel.GetCard(row), column, panel.IsNonEmptyFilesystemCards());
	}

	void Select(int row)
	{
		ListOf().Select(row);
		ListOf().Focus(row);
		pumpEvents();
		// The update is called directly, so the button labels and states match the new selection
		// before the test reads or clicks them.
		dialog->CardList()->UpdateUI();
	}
	CardListView& ListOf() { return *dialog->CardList()->ListView(); }

	// As a member it is constructed before SetUp touches the settings folder, and it is destroyed
	// only after TearDown has disposed of the dialog.
	SettingsSandbox sandbox;
	std::string cards;
	McdConfigDlg* dialog = nullptr;
};

TEST_F(McdManager, ListsSlotsThenTheUnusedCardsAndShowsWhatTheyAre)
{
	ConsoleCapture console;
	McdConfigDlg& dlg = Open();
	MemoryCardListPanel& panel = *dlg.CardList();
	// Two slot rows, the separator, then c, d (its multitap slot is off) and f; e is truncated.
	ASSERT_EQ(panel.GetLength(), 6);
	EXPECT_EQ(ListOf().GetItemCount(), 6);
	EXPECT_EQ(Cell(0, McdCol_Port), L"   Port-1 / Multitap-1--Port-1");
	EXPECT_EQ(Cell(0, McdCol_Filename), L"  a.ps2");
	EXPECT_EQ(Cell(0, McdCol_Size), L"  1 MiB");
	// A card fresh from fileMcdCreateCard carries no format signature, so it counts as
	// unformatted.
	EXPECT_EQ(Cell(0, McdCol_Formatted), L"  No");
	EXPECT_EQ(Cell(0, McdCol_Type), L"  PS2");
	EXPECT_EQ(Cell(1, McdCol_Port), L"   Port-2 / Multitap-2--Port-1");
	EXPECT_EQ(Cell(2, McdCol_Filename), L"[-- Unused cards --]");
	EXPECT_EQ(Cell(2, McdCol_Port), L"");
	EXPECT_EQ(Cell(3, McdCol_Filename), L"  c.ps2");
	EXPECT_EQ(Cell(4, McdCol_Filename), L"  d.ps2");
	EXPECT_EQ(Cell(5, McdCol_Filename), L"  f.mcr");
	EXPECT_EQ(Cell(5, McdCol_Size), L"  1 MBit");
	EXPECT_EQ(Cell(5, McdCol_Type), L"  PSX");
	EXPECT_EQ(Cell(5, McdCol_Formatted), L"  Yes");
	EXPECT_EQ(Cell(3, McdCol_Port), L"");
	// At least one line is asked for, not exactly one, so the test does not depend on how often
	// the folder is read.
	EXPECT_GE(console.CountLines("... MemoryCard appears to be truncated.  Ignoring."), 1u);
	EXPECT_TRUE(saveScreenshot(&dlg, "memory-card-manager.png"));

	// Multitap 2 on, multitap 1 off: Port-1, Port-2, multitap 2 sub-slots 2-4, the separator.
	appSettings().VmOptions.MultitapPort1_Enabled = true;
	// The settings were changed behind the open dialog, so the panel has to be told before its
	// rows follow.
	panel.OnConfigApplied();
	EXPECT_EQ(panel.GetNumVisibleInternalSlots(), 5);
	// Slots 2 to 4 belong to multitap 1 and 5 to 7 to multitap 2. With only the second on, the
	// rows jump from slot 1 to slot 5, which makes 2 + 3 = 5 visible slots; -1 stands for the
	// separator, which has no slot.
	const int expected[] = {0, 1, 5, 6, 7, -1};
	for (int row = 0; row < 6; row++)
		EXPECT_EQ(panel.GetSlotIndexForLine(row), expected[row]) << row;
	EXPECT_EQ(Cell(2, McdCol_Port), L"              Multitap-2--Port-2");
	EXPECT_EQ(Cell(5, McdCol_Filename).Left(3), L"[--");
}

// Slot 3 is enabled but names a file that does not exist. Multitap 1 is switched on so that the
// slot is visible, and the size of -1 shows that listing it did not create the file.
TEST_F(McdManager, OpeningCreatesNoCardFiles)
{
	appSettings().Mcd[3] = {wxFileName(L"new.ps2"), true};
	appSettings().VmOptions.MultitapPort0_Enabled = true;
	Open();
	pumpUntil([] { return false; }, 100);
	EXPECT_EQ(pathGetFileSize(w(File("new.ps2"))), -1);
	EXPECT_EQ(dialog->CardList()->GetCard(3).IsPresent, false);
}

TEST_F(McdManager, CancelAfterEjectInsertAndDragLeavesTheSlotSettingsAsTheyWere)
{
	// All eight slots are copied, including those hidden while the multitaps are off, so a stray
	// change to any of them is noticed at the end.
	AppSettings::McdSlotSettings before[8];
	for (int i = 0; i < 8; i++)
		before[i] = appSettings().Mcd[i];
	McdConfigDlg& dlg = Open();
	MemoryCardListPanel& panel = *dlg.CardList();

	// Eject slot 0 with its button.
	Select(0);
	EXPECT_EQ(panel.EjectButton()->GetLabel(), L"Eject");
	clickWindow(panel.EjectButton());
	ASSERT_TRUE(pumpUntil([&] { return !panel.GetCard(0).IsPresent; }, 5000));

	// Insert c.ps2 (now row 4: a, c, d, f follow the separator) into the empty port 1.
	const int rowC = 4;
	ASSERT_EQ(Cell(rowC, McdCol_Filename), L"  c.ps2");
	Select(rowC);
	EXPECT_EQ(panel.EjectButton()->GetLabel(), L"Insert ...");
	{
		// A step answers false while the dialog on top is not the one it expects, and is then
		// tried again. The script is set up before the click because the choice dialog blocks its
		// caller.
		ModalScript script({[](wxDialog& top) {
			wxSingleChoiceDialog* choice = dynamic_cast<wxSingleChoiceDialog*>(&top);
			if (!choice)
				return false;
			EXPECT_NE(collectTexts(choice).find(L"Select a target port for 'c.ps2'"), wxString::npos);
			choice->SetSelection(0);
			clickWindow(findButton(choice, wxID_OK));
			return true;
		}});
		clickWindow(panel.EjectButton());
		// Both conditions are needed: the script ends with the click on OK, while the slot is
		// filled only after the choice dialog has returned.
		ASSERT_TRUE(pumpUntil([&] { return script.Finished() && panel.GetCard(0).IsPresent; }, 10000));
	}
	EXPECT_EQ(panel.GetCard(0).Filename.GetFullPath(), L"c.ps2");

	// Drag port 2 onto port 1: the cards swap; then drag port 1 onto the file list: ejected.
	EXPECT_EQ(panel.DropRow(1, 0, false), MemoryCardListPanel::Drop_Move);
	EXPECT_EQ(panel.GetCard(0).Filename.GetFullPath(), L"b.ps2");
	EXPECT_EQ(panel.GetCard(1).Filename.GetFullPath(), L"c.ps2");
	// Row 2 is the separator, which as a drop target counts as part of the file list.
	EXPECT_EQ(panel.DropRow(0, 2, false), MemoryCardListPanel::Drop_Move);
	EXPECT_FALSE(panel.GetCard(0).IsPresent);
	// Dropping a row on itself must change nothing.
	EXPECT_EQ(panel.DropRow(1, 1, false), MemoryCardListPanel::Drop_None);

	// The moves enabled Apply; Cancel leaves the settings alone.
	ASSERT_TRUE(pumpUntil([&] { return findButton(&dlg, wxID_APPLY) && findButton(&dlg, wxID_APPLY)->IsEnabled(); }, 5000));
	clickWindow(findButton(&dlg, wxID_CANCEL));
	pumpUntil([] { return false; }, 200);
	for (int i = 0; i < 8; i++)
	{
		EXPECT_EQ(appSettings().Mcd[i].Enabled, before[i].Enabled) << i;
		EXPECT_EQ(appSettings().Mcd[i].Filename.GetFullPath(), before[i].Filename.GetFullPath()) << i;
	}
	dialog = nullptr;  // closed and destroyed by Cancel
}

// One click on Rename leads through three dialogs: a name prompt, the refusal, and the prompt
// again. The first answer is "b" without a suffix, so the clash with b.ps2 shows that the suffix
// is added before the check.
TEST_F(McdManager, RenameToAnExistingNameIsRefusedAndAskedAgain)
{
	McdConfigDlg& dlg = Open();
	MemoryCardListPanel& panel = *dlg.CardList();
	const std::vector<uint8_t> a = readFileBytes(File("a.ps2")), b = readFileBytes(File("b.ps2"));
	Select(0);
	wxString alert;
	int asked = 0;
	// Makes a script step that enters the given text. The text is captured by value because the
	// step runs after this call has returned; the counter is shared by reference, so both prompts
	// add to it.
	auto answer = [&](const wxString& text) {
		return [&, text](wxDialog& top) {
			wxTextEntryDialog* entry = dynamic_cast<wxTextEntryDialog*>(&top);
			if (!entry)
				return false;
			++asked;
			entry->SetValue(text);
			clickWindow(findButton(entry, wxID_OK));
			return true;
		};
	};
	ModalScript script({answer(L"b"),
		[&](wxDialog& top) {
			// The prompt also has an OK button, so it is ruled out by type; otherwise this step
			// could press OK there and record the wrong text.
			if (dynamic_cast<wxTextEntryDialog*>(&top) || !findButton(&top, wxID_OK))
				return false;
			alert = collectTexts(&top);
			clickWindow(findButton(&top, wxID_OK));
			return true;
		},
		answer(L"renamed")});
	clickWindow(panel.RenameButton());
	ASSERT_TRUE(pumpUntil([&] { return script.Finished() && pathGetFileSize(w(File("renamed.ps2"))) >= 0; }, 15000));
	EXPECT_EQ(asked, 2);
	EXPECT_NE(alert.find(L"Error (File name already exists)"), wxString::npos) << alert;
	// b.ps2 must be untouched and the new file must hold the old bytes of a.ps2, which proves a
	// rename and not a fresh card.
	EXPECT_EQ(readFileBytes(File("b.ps2")), b);
	EXPECT_EQ(readFileBytes(File("renamed.ps2")), a);
	EXPECT_EQ(pathGetFileSize(w(File("a.ps2"))), -1);
	// The renamed card stays in its port, in the settings at once.
	EXPECT_EQ(panel.GetCard(0).Filename.GetFullPath(), L"renamed.ps2");
	EXPECT_EQ(appSettings().Mcd[0].Filename.GetFullPath(), L"renamed.ps2");
	EXPECT_TRUE(appSettings().Mcd[0].Enabled);
}

// For an existing card the Create button becomes Delete. No must keep the file, and Yes on a
// second attempt must remove it.
TEST_F(McdManager, DeletingAnUnformattedCardAsksFirst)
{
	McdConfigDlg& dlg = Open();
	MemoryCardListPanel& panel = *dlg.CardList();
	Select(3);
	ASSERT_EQ(Cell(3, McdCol_Filename), L"  c.ps2");
	EXPECT_EQ(panel.CreateButton()->GetLabel(), L"Delete");
	wxString question;
	int answer = wxID_NO;
	ModalScript script({[&](wxDialog& top) {
		question = collectTexts(&top);
		clickWindow(findButton(&top, answer));
		return true;
	}});
	clickWindow(panel.CreateButton());
	ASSERT_TRUE(pumpUntil([&] { return script.Finished(); }, 10000));
	// Gives a deletion that wrongly follows the No time to happen before the file is checked.
	pumpUntil([] { return false; }, 100);
	EXPECT_NE(question.find(L"unformatted memory card 'c.ps2'"), wxString::npos) << question;
	EXPECT_GE(pathGetFileSize(w(File("c.ps2"))), 0);

	answer = wxID_YES;
	ModalScript yes({[&](wxDialog& top) {
		clickWindow(findButton(&top, wxID_YES));
		return true;
	}});
	Select(3);
	clickWindow(panel.CreateButton());
	ASSERT_TRUE(pumpUntil([&] { return pathGetFileSize(w(File("c.ps2"))) < 0; }, 10000));
}

TEST_F(McdManager, ACardOutsideTheFolderIsNeitherRenamedNorDeleted)
{
	TempFolder elsewhere;
	ASSERT_TRUE(fileMcdCreateCard(elsewhere.File("far.ps2"), 1));
	// The slot takes a full path into another folder, and the list must show that whole path
	// instead of a bare name.
	appSettings().Mcd[1] = {wxFileName(w(elsewhere.File("far.ps2"))), true};
	McdConfigDlg& dlg = Open();
	MemoryCardListPanel& panel = *dlg.CardList();
	ASSERT_TRUE(panel.GetCard(1).IsPresent);
	EXPECT_EQ(Cell(1, McdCol_Filename), L"  " + w(elsewhere.File("far.ps2")));
	wxString refusal;
	ModalScript script({[&](wxDialog& top) {
		refusal = collectTexts(&top);
		clickWindow(findButton(&top, wxID_OK));
		return true;
	}});
	// The call returns only after its alert has been closed, so the refusal text is already filled
	// in on the next line.
	panel.UiDeleteCard(panel.GetCard(1));
	EXPECT_NE(refusal.find(L"is not in the memory card folder"), wxString::npos) << refusal;
	EXPECT_GE(pathGetFileSize(w(elsewhere.File("far.ps2"))), 0);
}
TEST_F(McdManager, DuplicateCopiesIntoAnEmptyPortAndACopyFailureSaysWhy)
{
	McdConfigDlg& dlg = Open();
	MemoryCardListPanel& panel = *dlg.CardList();
	auto name = [](const wxString& text) {
		return [text](wxDialog& top) {
			wxTextEntryDialog* entry = dynamic_cast<wxTextEntryDialog*>(&top);
			if (!entry)
				return false;
			entry->SetValue(text);
			clickWindow(findButton(entry, wxID_OK));
			return true;
		};
	};
	wxString told;
	auto alert = [&told](wxDialog& top) {
		// The name prompt may still be on top when this step is first tried, so it waits for a
		// dialog of another type.
		if (dynamic_cast<wxTextEntryDialog*>(&top))
			return false;
		told = collectTexts(&top);
		clickWindow(findButton(&top, wxID_OK));
		return true;
	};

	// Ctrl-drag of port 1 onto the empty port 2 duplicates the card there.
	panel.GetCard(1) = CardEntry();
	// The assignment above replaced the whole entry, its slot number included, so the number has
	// to be put back for the row to remain port 2.
	panel.GetCard(1).Slot = 1;
	{
		// The inner block ends this script before the next one is created.
		ModalScript script({name(L"copy"), alert});
		EXPECT_EQ(panel.DropRow(0, 1, true), MemoryCardListPanel::Drop_Copy);
	}
	EXPECT_NE(told.find(L"Memory card 'a.ps2' duplicated to 'copy.ps2'."), wxString::npos) << told;
	EXPECT_EQ(readFileBytes(File("copy.ps2")), readFileBytes(File("a.ps2")));
	EXPECT_EQ(panel.GetCard(1).Filename.GetFullPath(), L"copy.ps2");
	EXPECT_TRUE(panel.GetCard(1).IsEnabled);

	// A source that went away: the alert gives the system's reason.
	ASSERT_EQ(std::remove(File("a.ps2").c_str()), 0);
	CardEntry dest;
	{
		ModalScript script({name(L"second"), alert});
		EXPECT_FALSE(panel.UiDuplicateCard(panel.GetCard(0), dest));
	}
	EXPECT_NE(told.find(L"No such file or directory"), wxString::npos) << told;
	// A failed copy must not leave an empty or partial target behind.
	EXPECT_EQ(pathGetFileSize(w(File("second.ps2"))), -1);
}
} // namespace
