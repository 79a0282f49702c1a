// The game database editor: search, edit, store through the dialog's OK, reload; the saved file
// differs from the original only in the edited record.
#include "ToolTestSupport.h"
#include "SettingsTestSupport.h"

#include "gui/GameDatabaseEditorPanel.h"
#include "System/GameDatabase.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

namespace
{
wxString w(const std::string& s)
{
	return wxString::FromUTF8(s.c_str());
}

// In the form the database writes, so that an unchanged record is written back byte for byte.
const char* const Original =
	"-- Test database\n"
	"Serial = SLUS-10001\n"
	"Name   = Alpha\n"
	"Region = NTSC-U\n"
	"Compat = 5\n"
	"---------------------------------------------\n"
	"Serial = SLES-20002\n"
	"Name   = Beta\n"
	"Region = PAL-E\n"
	"Compat = 3\n"
	"eeClampMode = 3\n"
	"VuAddSubHack = 1\n"
	"XGKickHack = 0\n"
	"[patches]\n"
	"patch=1,EE,00100000,word,00000000\n"
	"[/patches]\n"
	"---------------------------------------------\n"
	"Serial = SCUS-30003\n"
	"Name   = Gamma\n"
	"---------------------------------------------\n";

class GameDbEditor : public ::testing::Test
{
protected:
	void SetUp() override
	{
		appInitSettingsFolder(false);
		userCopy = std::string(appGetGameDbUserFile().GetFullPath().utf8_str());
		// The database is loaded once per process: the first test puts its file in place.
		static bool loaded = false;
		if (!loaded)
		{
			ASSERT_TRUE(writeFileBytes(userCopy, std::vector<uint8_t>(Original, Original + std::strlen(Original))));
			ASSERT_NE(GameDatabase::Load(), nullptr);
			loaded = true;
		}
	}
	void TearDown() override
	{
		if (dialog)
			dialog->Destroy();
		pumpEvents();
	}

	GameDatabaseEditorPanel& Open()
	{
		dialog = new GameDatabaseDlg(nullptr);
		dialog->Show();
		pumpUntil([] { return false; }, 200);
		return *dialog->Editor();
	}

	// Types the serial with the input simulator and clicks "Search".
	void Search(GameDatabaseEditorPanel& editor, const wxString& serial)
	{
		editor.SerialField()->Clear();
		clickWindow(editor.SerialField());
		pumpUntil([] { return false; }, 100);
		typeText(serial);
		ASSERT_TRUE(pumpUntil([&] { return editor.SerialField()->GetValue() == serial; }, 5000));
		clickWindow(editor.SearchButton());
		pumpUntil([] { return false; }, 200);
	}

	SettingsSandbox sandbox;
	std::string userCopy;
	GameDatabaseDlg* dialog = nullptr;
};

TEST_F(GameDbEditor, EditsSavesAndReloadsOneRecordAndTheFileDiffersOnlyThere)
{
	const std::string original = userCopy + ".orig";
	ASSERT_TRUE(writeFileBytes(original, std::vector<uint8_t>(Original, Original + std::strlen(Original))));
	GameDatabaseEditorPanel& editor = Open();
	// No game runs: every field is empty.
	EXPECT_EQ(editor.SerialField()->GetValue(), L"");
	EXPECT_EQ(editor.FixBox(0)->Get3StateValue(), wxCHK_UNDETERMINED);

	Search(editor, L"SLES-20002");
	EXPECT_EQ(editor.NameField()->GetValue(), L"Beta");
	EXPECT_EQ(editor.RegionField()->GetValue(), L"PAL-E");
	EXPECT_EQ(editor.CompatField()->GetValue(), L"3");
	EXPECT_EQ(editor.PatchesField()->GetValue(), L"patch=1,EE,00100000,word,00000000\n");
	EXPECT_EQ(editor.FixBox(Fix_VuAddSub)->Get3StateValue(), wxCHK_CHECKED);
	EXPECT_EQ(editor.FixBox(Fix_XGKick)->Get3StateValue(), wxCHK_UNCHECKED);
	EXPECT_EQ(editor.FixBox(Fix_IpuWait)->Get3StateValue(), wxCHK_UNDETERMINED);

	// Rename it, clear VuAddSub's key (third state), switch IpuWait on, and press OK.
	editor.NameField()->Clear();
	clickWindow(editor.NameField());
	pumpUntil([] { return false; }, 100);
	typeText(L"Beta Two");
	ASSERT_TRUE(pumpUntil([&] { return editor.NameField()->GetValue() == L"Beta Two"; }, 5000));
	editor.FixBox(Fix_VuAddSub)->Set3StateValue(wxCHK_UNDETERMINED);
	// A click moves the box on through its three states.
	for (int click = 0; click < 3 && editor.FixBox(Fix_IpuWait)->Get3StateValue() != wxCHK_CHECKED; click++)
	{
		const wxCheckBoxState was = editor.FixBox(Fix_IpuWait)->Get3StateValue();
		clickWindow(editor.FixBox(Fix_IpuWait));
		pumpUntil([&] { return editor.FixBox(Fix_IpuWait)->Get3StateValue() != was; }, 3000);
	}
	ASSERT_EQ(editor.FixBox(Fix_IpuWait)->Get3StateValue(), wxCHK_CHECKED);
	ConsoleCapture console;
	clickWindow(findButton(dialog, wxID_OK));
	ASSERT_TRUE(pumpUntil([&] { return console.CountLines("Saving changes to Game Database...") == 1; }, 5000));
	dialog = nullptr;  // OK closes and destroys it

	// Only the edited record's lines differ; the shipped file in the program folder is untouched.
	const std::string diff = "diff " + shellQuote(original) + " " + shellQuote(userCopy) + " > " + shellQuote(userCopy + ".diff");
	EXPECT_NE(std::system(diff.c_str()), 0);
	const std::vector<uint8_t> d = readFileBytes(userCopy + ".diff");
	const std::string text(d.begin(), d.end());
	EXPECT_EQ(text,
		"8c8\n< Name   = Beta\n---\n> Name   = Beta Two\n"
		"12d11\n< VuAddSubHack = 1\n"
		"16a16\n> IpuWaitHack = 1\n")
		<< text;
	EXPECT_EQ(pathGetFileSize(w(sandbox.Program() + "/GameIndex.dbf")), -1);

	// Loaded again, the record holds the edit.
	GameDatabaseImpl again;
	again.LoadFromFile(w(userCopy));
	GameDbRecord game;
	ASSERT_TRUE(again.FindGame(game, L"SLES-20002"));
	EXPECT_EQ(game.GetString(L"Name"), L"Beta Two");
	EXPECT_FALSE(game.HasKey(L"VuAddSubHack"));
	EXPECT_TRUE(game.GetBool(L"IpuWaitHack"));
	EXPECT_EQ(game.GetString(L"eeClampMode"), L"3");
}

TEST_F(GameDbEditor, AnUnknownSerialClearsEverythingAndANewRecordGetsNoFixKeys)
{
	GameDatabaseEditorPanel& editor = Open();
	Search(editor, L"SLUS-10001");
	EXPECT_EQ(editor.NameField()->GetValue(), L"Alpha");
	Search(editor, L"SLPS-99999");
	EXPECT_EQ(editor.SerialField()->GetValue(), L"");
	EXPECT_EQ(editor.NameField()->GetValue(), L"");
	for (int n = 0; n < GamefixId_COUNT; n++)
		EXPECT_EQ(editor.FixBox(n)->Get3StateValue(), wxCHK_UNDETERMINED) << n;
	// Nothing to write without a serial.
	EXPECT_FALSE(editor.WriteGame());

	editor.SerialField()->ChangeValue(L"SLPS-99999");
	editor.NameField()->ChangeValue(L"Delta");
	editor.PatchesField()->ChangeValue(L"patch=1,EE,00200000,word,00000001");
	ASSERT_TRUE(editor.WriteGame());
	GameDbRecord game;
	ASSERT_TRUE(GameDatabase::Load()->FindGame(game, L"SLPS-99999"));
	EXPECT_EQ(game.GetString(L"Name"), L"Delta");
	// The block's last line keeps its line end, so the closing line stays a line of its own.
	EXPECT_EQ(game.GetString(L"[patches]"), L"patch=1,EE,00200000,word,00000001\n");
	for (int n = 0; n < GamefixId_COUNT; n++)
		EXPECT_FALSE(game.HasKey(wxString(gamefixNames[n]) + L"Hack")) << n;
}
} // namespace
