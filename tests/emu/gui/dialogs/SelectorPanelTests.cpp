// Folder pickers, the folders and language pages, the toggled frame and the BIOS list.
#include "DialogTestSupport.h"

#include "gui/BiosListPanel.h"
#include "gui/FolderPickers.h"

#include "TestSupport/Files.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>


namespace
{
// Drives folder pickers, a toggled frame and the BIOS list with simulated clicks, then checks the
// controls, the stored settings and the disk. The sandbox and the scratch folder belong to the
// fixture, so each test starts with its own. InDialog puts one page into a shown dialog, and
// CommitPanels on that dialog's roster stores its pages as one step. DialogAnswerer stands by for
// the message boxes that a store may raise and records how many came and what they said. The
// derived BiosList fixture fills the scratch folder with images before a list panel exists, so
// that the first scan finds them.
class SelectorPanels : public ::testing::Test
{
protected:
	GuiSettingsSandbox sandbox;
	TempFolder scratch;

	// A dialog holding one page made by make.
	template <typename Make>
	auto* InDialog(Make make)
	{
		// Kept in the fixture because tests reach the roster through it or add a second page to
		// the same dialog.
		dialog = new BaseApplicableDialog(nullptr, L"Test");
		auto* panel = make(dialog);
		dialog->GetSizer()->Add(panel, wxSizerFlags(1).Expand());
		dialog->Show();
		pumpEvents();
		return panel;
	}
	// Null until InDialog has run, so a test must call that first.
	BaseApplicableDialog* dialog = nullptr;
};

TEST_F(SelectorPanels, UseDefaultDisablesThePickerShowsTheDefaultAndAnnouncesTheChange)
{
	// The last argument is the default mark: false makes this a folder of the user's own, so the
	// picker starts enabled.
	appSettings().Folders.Set(FolderId_Snapshots, wxString::FromUTF8(scratch.path.c_str()), false);
	FolderPickerPanel* picker = InDialog([](wxWindow* p) {
		return new FolderPickerPanel(p, FolderId_Snapshots, L"Snapshots:", L"Pick");
	});
	EXPECT_TRUE(picker->GetPicker()->IsEnabled());
	EXPECT_EQ(wxDirName(picker->GetPicker()->GetPath()), wxDirName(wxString::FromUTF8(scratch.path.c_str())));
	int changes = 0;
	// Skipping the event lets the handlers after this one see it too; the test only counts.
	picker->Bind(wxEVT_DIRPICKER_CHANGED, [&changes](wxFileDirPickerEvent& evt) {
		++changes;
		evt.Skip();
	});
	clickWindow(&picker->GetDefaultBox()->GetCheckBox());
	EXPECT_TRUE(picker->GetDefaultBox()->GetValue());
	EXPECT_FALSE(picker->GetPicker()->IsEnabled());
	EXPECT_EQ(wxDirName(picker->GetPicker()->GetPath()), getDefaultFolder(FolderId_Snapshots));
	// Showing the default path counts as exactly one change, not one for the box and another for
	// the picker.
	EXPECT_EQ(changes, 1);
	// Disabled and enabled again: the picker stays off while the box is checked.
	picker->Enable(false);
	picker->Enable(true);
	EXPECT_FALSE(picker->GetPicker()->IsEnabled());
	clickWindow(&picker->GetDefaultBox()->GetCheckBox());
	EXPECT_TRUE(picker->GetPicker()->IsEnabled());
	// Unchecking the box does not bring the scratch folder back: the default path stays as the
	// starting point for a new choice.
	EXPECT_EQ(wxDirName(picker->GetPicker()->GetPath()), getDefaultFolder(FolderId_Snapshots));
}

TEST_F(SelectorPanels, StoringAMissingFolderCreatesItOnCreateAndRefusesOnCancel)
{
	// Two levels are missing here, "new" and "shots", so the store has to create the parent as
	// well.
	const wxString missing = wxString::FromUTF8((scratch.path + "/new/shots").c_str());
	FolderPickerPanel* picker = InDialog([](wxWindow* p) {
		return new FolderPickerPanel(p, FolderId_Snapshots, L"Snapshots:", L"Pick");
	});
	picker->GetDefaultBox()->SetValue(false);
	picker->GetPicker()->SetPath(missing);
	{
		// The inner scope ends this answerer before the next one, with the opposite answer, is
		// made.
		DialogAnswerer cancel(wxID_CANCEL);
		EXPECT_THROW(picker->StoreToConfig(), Exception::CannotApplySettings);
		EXPECT_EQ(cancel.Shown(), 1);
		EXPECT_NE(cancel.Texts().Find(L"A configured folder does not exist.  Should Quarn try to create it?"), wxNOT_FOUND);
	}
	// A refused store must leave the disk untouched.
	EXPECT_FALSE(wxDirExists(missing));
	{
		DialogAnswerer create(MsgboxCustomId, true);
		picker->StoreToConfig();
		EXPECT_GE(create.Shown(), 1);
	}
	EXPECT_TRUE(wxDirExists(missing));
	// The path is stored together with a cleared default mark; with the mark still set the folder
	// would count as the default one.
	EXPECT_EQ(appSettings().Folders.Snapshots, wxDirName(missing));
	EXPECT_FALSE(appSettings().Folders.IsDefault(FolderId_Snapshots));
}

TEST_F(SelectorPanels, AFolderThatCannotBeCreatedFailsTheApplyWithAMessage)
{
	// Below a plain file no folder can be made, whoever runs the test.
	ASSERT_TRUE(writeFileBytes(scratch.File("plain"), {1}));
	const wxString missing = wxString::FromUTF8((scratch.path + "/plain/logs").c_str());
	FolderPickerPanel* picker = InDialog([](wxWindow* p) {
		return new FolderPickerPanel(p, FolderId_Logs, L"Logs:", L"Pick");
	});
	picker->GetPicker()->SetPath(missing);
	DialogAnswerer create(MsgboxCustomId, true);
	// A plain try is used instead of EXPECT_THROW because the exception's panel and text are
	// checked as well.
	try
	{
		picker->StoreToConfig();
		ADD_FAILURE() << "no refusal";
	}
	catch (const Exception::CannotApplySettings& ex)
	{
		// The exception carries the panel that refused, so whoever catches it can tell which page
		// is at fault.
		EXPECT_EQ(ex.Panel, picker);
		EXPECT_NE(ex.DisplayText().Find(missing), wxNOT_FOUND);
	}
}

TEST_F(SelectorPanels, FoldersPageStoresItsThreeFoldersAndLanguagePageKeepsTheDefault)
{
	FoldersPanel* page = InDialog([](wxWindow* p) { return new FoldersPanel(p); });
	(void)page;
	// An empty code is the case under test: making the language page has to turn it into "default"
	// and select row 0.
	appSettings().LanguageCode.clear();
	// Made with the same dialog as parent, so the commit below stores this page along with the
	// folders page.
	LanguagePanel* lang = new LanguagePanel(dialog);
	pumpEvents();
	EXPECT_EQ(appSettings().LanguageCode, L"default");
	EXPECT_EQ(lang->GetChoice()->GetSelection(), 0);
	// A stale id is planted to show that storing row 0 resets the id to 0 as well as the code.
	appSettings().LanguageId = 7;
	DialogAnswerer none(wxID_OK);
	EXPECT_TRUE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_EQ(none.Shown(), 0) << "default folders are created without asking";
	EXPECT_EQ(appSettings().LanguageId, 0);
	EXPECT_EQ(appSettings().LanguageCode, L"default");
	for (FoldersEnum_t id : {FolderId_Savestates, FolderId_Snapshots, FolderId_Logs})
	{
		EXPECT_TRUE(appSettings().Folders.IsDefault(id));
		EXPECT_TRUE(appSettings().Folders[id].Exists());
	}
}

TEST_F(SelectorPanels, ToggleFrameSwitchesItsChildren)
{
	ToggleFramePanel* frame = InDialog([](wxWindow* p) { return new ToggleFramePanel(p, L"Group"); });
	wxCheckBox* child = new wxCheckBox(frame, wxID_ANY, L"inner");
	frame->GetSizer()->Add(child);
	// Puts the frame in a known state, so the first click switches it off and the second on.
	frame->SetValue(true);
	clickWindow(frame->GetToggle());
	EXPECT_FALSE(frame->GetValue());
	EXPECT_FALSE(child->IsEnabled());
	// The toggle must stay enabled while the other children are off, or the group could not be
	// switched on again.
	EXPECT_TRUE(frame->GetToggle()->IsEnabled());
	clickWindow(frame->GetToggle());
	EXPECT_TRUE(child->IsEnabled());
}

class BiosList : public SelectorPanels
{
protected:
	void SetUp() override
	{
		const std::vector<uint8_t> rom = readFileBytes(QUARN_TEST_ROM);
		// A fatal failure in SetUp keeps the test body from running against an empty folder.
		ASSERT_FALSE(rom.empty());
		ASSERT_TRUE(writeFileBytes(scratch.File("one.rom"), rom));
		ASSERT_TRUE(writeFileBytes(scratch.File("two.rom"), rom));
		// A file that is not an image; the expected count of two rows shows that the scan leaves
		// it out.
		ASSERT_TRUE(writeFileBytes(scratch.File("notes.txt"), std::vector<uint8_t>(100, 'x')));
		appSettings().Folders.Set(FolderId_Bios, wxString::FromUTF8(scratch.path.c_str()), false);
	}
};

TEST_F(BiosList, ListsTheImagesAndStoresTheChosenFile)
{
	// The second file in name order is configured, so a list that merely selected its first row
	// would fail.
	appSettings().Filenames.Bios = wxFileName(wxString::FromUTF8(scratch.File("two.rom").c_str()));
	BiosSelectorDlg* dlg = ShowUniqueDialog<BiosSelectorDlg>(nullptr);
	// The condition never holds, so this is a fixed wait of 100 ms that lets the dialog fill its
	// list.
	pumpUntil([] { return false; }, 100);
	BiosListPanel* panel = dlg->GetListPanel();
	ASSERT_EQ(panel->GetList()->GetCount(), 2u);
	const int sel = panel->GetList()->GetSelection();
	ASSERT_NE(sel, wxNOT_FOUND);
	// Both images share the version record: each row names its file, in file name order, and the
	// selection is the configured file's.
	const wxString first = panel->GetList()->GetString(0), second = panel->GetList()->GetString(1);
	EXPECT_TRUE(first.EndsWith(L"  one.rom")) << first;
	EXPECT_TRUE(second.EndsWith(L"  two.rom")) << second;
	// File names here have no spaces, so cutting at the last space removes just the name and
	// leaves the version text to compare.
	EXPECT_EQ(first.BeforeLast(L' '), second.BeforeLast(L' '));
	EXPECT_EQ(sel, 1);
	// The client data is an index into the file list dressed as a pointer; it must not be
	// dereferenced.
	const size_t index = size_t(reinterpret_cast<uintptr_t>(panel->GetList()->GetClientData(unsigned(sel))));
	EXPECT_EQ(wxFileName((*panel->GetFileList())[index]).GetFullName(), L"two.rom");
	// With two rows, 1 - sel is the other one: the selected row 1 gives 0.
	const int other = 1 - sel;
	panel->GetList()->SetSelection(other);
	const size_t otherIndex = size_t(reinterpret_cast<uintptr_t>(panel->GetList()->GetClientData(unsigned(other))));
	clickWindow(dlg->FindWindow(wxID_OK));
	pumpUntil([] { return false; }, 100);
	EXPECT_EQ(appSettings().Filenames.Bios.GetFullPath(), (*panel->GetFileList())[otherIndex]);
}

TEST_F(BiosList, NoSelectionGivesTheMessageAndARescanOnlyWhenTheFolderChanged)
{
	BiosListPanel* panel = InDialog([](wxWindow* p) { return new BiosListPanel(p); });
	panel->RescanIfStale();
	ASSERT_EQ(panel->GetList()->GetCount(), 2u);
	EXPECT_EQ(panel->GetList()->GetSelection(), wxNOT_FOUND);
	DialogAnswerer answer(wxID_OK);
	// The page's refusal comes back as false plus a message box, not as an exception.
	EXPECT_FALSE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_NE(answer.Texts().Find(L"Please select a valid BIOS.  If you are unable to make a valid selection then press Cancel to close the Configuration panel."),
		wxNOT_FOUND) << answer.Texts();
	// The selection serves as a probe: nothing is configured, so a rescan would lose it.
	panel->GetList()->SetSelection(0);
	panel->RescanIfStale();
	EXPECT_EQ(panel->GetList()->GetSelection(), 0) << "unchanged folder: no rescan";
	ASSERT_TRUE(writeFileBytes(scratch.File("three.rom"), readFileBytes(QUARN_TEST_ROM)));
	panel->RescanIfStale();
	EXPECT_EQ(panel->GetList()->GetCount(), 3u);
	// An emptied folder empties the list and its entries together.
	for (const char* name : {"one.rom", "two.rom", "three.rom", "notes.txt"})
		std::remove(scratch.File(name).c_str());
	panel->Rescan();
	EXPECT_EQ(panel->GetList()->GetCount(), 0u);
	// An empty list has nothing to choose from and stores without complaint, unlike a filled list
	// with no selection.
	EXPECT_NO_THROW(panel->StoreToConfig());
}
}

namespace
{
// The list taking the focus keeps what is selected, the configured BIOS, the user's choice or
// nothing, as it is; a click still chooses the row clicked.
TEST_F(BiosList, TheFocusKeepsTheSelection)
{
	ASSERT_TRUE(writeFileBytes(scratch.File("three.rom"), readFileBytes(QUARN_TEST_ROM)));
	BiosListPanel* panel = InDialog([](wxWindow* p) { return new BiosListPanel(p); });
	panel->RescanIfStale();
	wxListBox* list = panel->GetList();
	ASSERT_EQ(list->GetCount(), 3u);
	// The focus goes to the folder picker first, because a list that already has it would get no
	// focus event.
	const auto focusList = [&] {
		panel->GetFolderPicker()->SetFocus();
		pumpUntil([] { return false; }, 50);
		list->SetFocus();
		pumpUntil([] { return false; }, 100);
	};
	focusList();
	EXPECT_EQ(list->GetSelection(), wxNOT_FOUND) << "nothing configured";

	panel->Rescan();
	panel->GetFolderPicker()->SetFocus();
	pumpUntil([] { return false; }, 50);
	const wxRect r = list->GetScreenRect();
	wxUIActionSimulator sim;
	sim.MouseMove(r.x + 30, r.y + r.height / 2);
	sim.MouseClick();
	// Above 0 rather than merely selected: a list that jumps to its first row on focus would
	// otherwise pass.
	EXPECT_TRUE(pumpUntil([&] { return list->GetSelection() > 0; }, 2000)) << "the row clicked";

	appSettings().Filenames.Bios = wxFileName(wxString::FromUTF8(scratch.File("three.rom").c_str()));
	panel->Rescan();
	const int configured = list->GetSelection();
	ASSERT_NE(configured, wxNOT_FOUND);
	focusList();
	EXPECT_EQ(list->GetSelection(), configured);
	// Picks a row other than the configured one. In name order three.rom is row 1, so this gives
	// 0.
	const int chosen = configured == 0 ? 2 : 0;
	list->SetSelection(chosen);
	focusList();
	EXPECT_EQ(list->GetSelection(), chosen);
}
} // namespace

namespace
{
// The BIOS selector that a missing BIOS file opens (the modal form): the list takes the focus as
// the dialog comes up, and still shows nothing chosen.
TEST_F(BiosList, TheModalSelectorOpensWithNothingChosenForAMissingBios)
{
	appSettings().Filenames.Bios = wxFileName(wxString::FromUTF8(scratch.File("missing.rom").c_str()));
	// Neither a row nor wxNOT_FOUND, so the final check fails if the callback never read the list.
	int selection = -2;
	unsigned count = 0;
	// Queued before the modal call blocks; it runs inside that dialog's own event loop.
	wxTheApp->CallAfter([&] {
		pumpUntil([] { return findModalDialog() != nullptr; }, 2000);
		pumpUntil([] { return false; }, 500);
		auto* dlg = dynamic_cast<BiosSelectorDlg*>(findModalDialog());
		if (dlg)
		{
			count = dlg->GetListPanel()->GetList()->GetCount();
			selection = dlg->GetListPanel()->GetList()->GetSelection();
		}
		// Outside the if, so a modal dialog of another type is closed too and the blocked call
		// returns.
		findModalDialog()->EndModal(wxID_CANCEL);
	});
	EXPECT_EQ(ShowUniqueDialog<BiosSelectorDlg>(), wxID_CANCEL);
	EXPECT_EQ(count, 2u);
	EXPECT_EQ(selection, wxNOT_FOUND);
}
} // namespace
