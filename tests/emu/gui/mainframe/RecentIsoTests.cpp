// The recent disc image list: adding, trimming and selecting, the saved keys, loading with the
// current image, missing files, and the clicks the list takes or passes on.
#include "MainFrameTestSupport.h"

#include "gui/RecentDiscImages.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Each test gets its own sandbox and a menu attached to no menu bar, so nothing else deletes the
// menu and the destructor must. The lists are locals of the test bodies and point at this menu;
// they are gone before the fixture is destroyed, so the menu outlives them.
class RecentIsoFixture : public ::testing::Test
{
protected:
	FrameSandbox sandbox;
	wxMenu* menu = new wxMenu;

	~RecentIsoFixture() override { delete menu; }

	// The same number gives the same path, so a test can name an image again later. The temporary
	// stream closes at the end of its statement, so the file exists on disk before the path is
	// returned.
	wxString File(int n)
	{
		const std::string path = sandbox.files.File("disc" + std::to_string(n) + ".iso");
		std::ofstream(path) << "x";
		return wxString::FromUTF8(path.c_str());
	}

	// The entries' texts in menu order (after "Browse..." and the separator).
	std::vector<wxString> MenuTexts() const
	{
		std::vector<wxString> texts;
		// Filtering by id leaves out the separator and "Browse...", whose own id is the exclusive
		// upper bound of the entries' range.
		for (wxMenuItem* item : menu->GetMenuItems())
			if (item->GetId() >= RecentIsoMenu::FirstIdForMenuItems && item->GetId() < MenuId_IsoBrowse)
				texts.push_back(item->GetItemLabelText());
		return texts;
	}

	// Gives null when no radio item is checked, which is why the tests assert on the result before
	// they read its label.
	wxMenuItem* CheckedEntry() const
	{
		for (wxMenuItem* item : menu->GetMenuItems())
			if (item->IsRadio() && item->IsChecked())
				return item;
		return nullptr;
	}
};

TEST_F(RecentIsoFixture, AThirteenthImageDropsTheOldestAndTheKeysRunOldestFirst)
{
	appSettings().RecentIsoCount = 12;
	RecentIsoMenu list(menu);
	// Thirteen adds, disc0 to disc12, go into twelve places. disc0 falls out, so disc1 moves to
	// index 0 and the newest, disc12, ends at index 11, the selected one.
	for (int i = 0; i < 13; i++)
		list.Add(File(i));
	ASSERT_EQ(list.GetItems().size(), 12u);
	EXPECT_EQ(pathGetFullName(list.GetItems().front().Filename), L"disc1.iso");
	EXPECT_EQ(list.GetCursel(), 11);
	// Newest first in the menu, the newest checked.
	const std::vector<wxString> texts = MenuTexts();
	ASSERT_EQ(texts.size(), 12u);
	EXPECT_EQ(texts.front(), L"disc12.iso");
	EXPECT_EQ(texts.back(), L"disc1.iso");
	ASSERT_NE(CheckedEntry(), nullptr);
	EXPECT_EQ(CheckedEntry()->GetItemLabelText(), L"disc12.iso");

	// The keys follow the order of GetItems(), the reverse of the menu: Filename00 is disc1 and
	// Filename11 is disc12. Reading a key that was not written gives "<missing>", so Filename12
	// shows that writing stops after twelve.
	IniText ini;
	IniWriter writer(ini.config.get());
	list.LoadSave(writer);
	EXPECT_EQ(pathGetFullName(ini.Read(L"/RecentIso/Filename00")), L"disc1.iso");
	EXPECT_EQ(pathGetFullName(ini.Read(L"/RecentIso/Filename11")), L"disc12.iso");
	EXPECT_EQ(ini.Read(L"/RecentIso/Filename12"), L"<missing>");
}

TEST_F(RecentIsoFixture, AHandEditedCountAbove100KeepsTheEntriesBelowBrowse)
{
	// The setting itself keeps the 150; it is the list that holds itself to 100. After 150 adds
	// disc0 to disc49 are gone and disc50 is the oldest.
	IniText ini(L"RecentIsoCount=150\n");
	IniReader reader(ini.config.get());
	appSettings().LoadSaveRootItems(reader);
	ASSERT_EQ(appSettings().RecentIsoCount, 150);
	menu->Append(MenuId_IsoBrowse, L"Browse...");
	RecentIsoMenu list(menu);
	EXPECT_EQ(list.GetMaxLength(), 100);
	for (int i = 0; i < 150; i++)
		list.Add(File(i));
	ASSERT_EQ(list.GetItems().size(), 100u);
	EXPECT_EQ(pathGetFullName(list.GetItems().front().Filename), L"disc50.iso");
	int browse = 0;
	for (wxMenuItem* item : menu->GetMenuItems())
	{
		// The comparison adds 0 or 1, so the sum counts the "Browse..." items and must stay 1
		// after all the adding and trimming.
		browse += item->GetId() == MenuId_IsoBrowse;
		if (item->IsRadio())
		{
			EXPECT_LT(item->GetId(), MenuId_IsoBrowse) << item->GetItemLabelText();
		}
	}
	EXPECT_EQ(browse, 1);
	EXPECT_EQ(MenuTexts().size(), 100u);
	appSettings().RecentIsoCount = 12;
}

TEST_F(RecentIsoFixture, AddingAListedImageMovesOnlyTheCheckMark)
{
	RecentIsoMenu list(menu);
	const wxString a = File(1), b = File(2), c = File(3);
	list.Add(a);
	list.Add(b);
	list.Add(c);
	// disc1 is the oldest entry, so adding it again selects index 0 while the menu still reads 3,
	// 2, 1.
	list.Add(a);
	ASSERT_EQ(list.GetItems().size(), 3u);
	EXPECT_EQ(list.GetCursel(), 0);
	EXPECT_EQ(MenuTexts(), (std::vector<wxString>{L"disc3.iso", L"disc2.iso", L"disc1.iso"}));
	ASSERT_NE(CheckedEntry(), nullptr);
	EXPECT_EQ(CheckedEntry()->GetItemLabelText(), L"disc1.iso");
	// The same file named another way is the same entry.
	list.Add(wxString::FromUTF8((sandbox.files.path + "/./disc2.iso").c_str()));
	EXPECT_EQ(list.GetItems().size(), 3u);
	EXPECT_EQ(list.GetCursel(), 1);
}

TEST_F(RecentIsoFixture, ACapacityOfZeroKeepsNothing)
{
	appSettings().RecentIsoCount = 0;
	RecentIsoMenu list(menu);
	list.Add(File(1));
	EXPECT_TRUE(list.GetItems().empty());
	EXPECT_EQ(menu->GetMenuItemCount(), 0u);  // no separator either
}

TEST_F(RecentIsoFixture, LoadingListsAndSelectsTheCurrentImageAndDisablesMissingFiles)
{
	// Three images come into play: one stored and present, one stored but with no file behind it,
	// and one that is not stored at all. The empty Filename02 adds no entry, so the count after
	// loading is 3.
	const wxString a = File(1), current = File(2);
	const wxString gone = wxString::FromUTF8(sandbox.files.File("gone.iso").c_str());
	IniText ini(L"[RecentIso]\nFilename00=" + a + L"\nFilename01=" + gone + L"\nFilename02=\n");
	RecentIsoMenu list(menu);
	// The current image has to be set before the load, which appends it behind the two stored
	// entries and selects it at index 2.
	appSettings().CurrentIso = current;
	IniReader reader(ini.config.get());
	list.LoadSave(reader);
	ASSERT_EQ(list.GetItems().size(), 3u);
	EXPECT_EQ(list.GetItems().back().Filename, current);
	EXPECT_EQ(list.GetCursel(), 2);
	ASSERT_NE(CheckedEntry(), nullptr);
	EXPECT_EQ(CheckedEntry()->GetItemLabelText(), L"disc2.iso");
	EXPECT_FALSE(list.GetItems()[1].ItemPtr->IsEnabled());
	EXPECT_TRUE(list.GetItems()[0].ItemPtr->IsEnabled());
	// Loading again keeps the entries (they are only selected).
	list.LoadSave(reader);
	EXPECT_EQ(list.GetItems().size(), 3u);
	EXPECT_EQ(MenuTexts().size(), 3u);
}

TEST_F(RecentIsoFixture, RelativePathsOfAPortableListAreReadAsFullPaths)
{
	// With the sandbox as the relative base, the bare "disc7.iso" must come back as the full path
	// there. File(7) is called just to create the file.
	iniSetRelativeBase(wxDirName(wxString::FromUTF8(sandbox.files.path.c_str())));
	File(7);
	IniText ini(L"[RecentIso]\nFilename00=disc7.iso\n");
	RecentIsoMenu list(menu);
	IniReader reader(ini.config.get());
	list.LoadSave(reader);
	ASSERT_EQ(list.GetItems().size(), 1u);
	EXPECT_EQ(list.GetItems()[0].Filename, wxString::FromUTF8(sandbox.files.File("disc7.iso").c_str()));
}

// A frame with the list's handler in front of its own: commands the list passes on arrive here.
class HandlerHost : public wxFrame
{
public:
	HandlerHost() : wxFrame(nullptr, wxID_ANY, L"host")
	{
		Bind(wxEVT_MENU, [this](wxCommandEvent& evt) { passedOn.push_back(evt.GetId()); });
	}
	std::vector<int> passedOn;
};

TEST_F(RecentIsoFixture, ClicksOnTheCurrentImageAndOnOtherItemsGoOnToTheFrame)
{
	RecentIsoMenu list(menu);
	const wxString a = File(1), b = File(2);
	list.Add(a);
	list.Add(b);
	AppSettings& conf = appSettings();
	conf.CdvdSource = CdvdSetting_Iso;
	conf.CurrentIso = b;
	HandlerHost* host = new HandlerHost;
	host->PushEventHandler(&list);
	// Processing starts at GetEventHandler(), the front of the handler chain, so the list sees the
	// command first. Calling ProcessEvent on the frame itself would skip the pushed list.
	auto click = [&](int id) {
		wxCommandEvent evt(wxEVT_MENU, id);
		host->GetEventHandler()->ProcessEvent(evt);
	};
	click(RecentIsoMenu::FirstIdForMenuItems + 1);  // the current image
	click(MenuId_IsoBrowse);
	EXPECT_EQ(host->passedOn, (std::vector<int>{RecentIsoMenu::FirstIdForMenuItems + 1, MenuId_IsoBrowse}));

	// Another image with no machine state: it becomes the current image without a dialog.
	ConsoleCapture capture;
	// Id +0 is disc1, which is not the current image. The list handles this click itself, so the
	// host's record stays at two commands.
	click(RecentIsoMenu::FirstIdForMenuItems + 0);
	EXPECT_EQ(host->passedOn.size(), 2u);
	EXPECT_EQ(conf.CurrentIso, a);
	EXPECT_EQ(conf.CdvdSource, CdvdSetting_Iso);
	EXPECT_EQ(list.GetCursel(), 0);
	EXPECT_NE(capture.Text().find("HotSwapping to new ISO src image!"), std::string::npos);
	// The list lives on the stack and wxWidgets expects pushed handlers to be off a window before
	// it dies, so it is taken out of the chain before the frame is destroyed.
	host->RemoveEventHandler(&list);
	host->Destroy();
}
} // namespace
