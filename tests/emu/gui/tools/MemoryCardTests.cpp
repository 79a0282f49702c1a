// Card files as the manager reads them, the file operations that never overwrite, and the new
// memory card dialog.
#include "ToolTestSupport.h"

#include "gui/AppConfig.h"
#include "gui/MemoryCardFile.h"
#include "gui/NewMemoryCardDlg.h"
#include "sio/MemcardFile.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Checks card handling from the bottom up: how the size and first bytes of a file become a
// CardEntry, how the copy, rename and delete helpers report failure, and how the new card dialog
// turns a name and size into a file. The file tests need only a temporary folder, while the dialog
// tests also need application settings, because the dialog stores its compression choice there.
// Each dialog test passes a list of steps to Run, which lets them act while ShowModal blocks.
// Outcomes are then checked in the dialog's result and on disk.
wxString w(const std::string& s)
{
	return wxString::FromUTF8(s.c_str());
}

// Fills the buffer, then lays the head over its start without the closing zero. The copy is capped
// at the buffer size, so a head longer than the file cannot run past the end.
std::vector<uint8_t> bytesOf(size_t size, uint8_t fill = 0xFF, const char* head = nullptr)
{
	std::vector<uint8_t> bytes(size, fill);
	if (head)
		std::memcpy(bytes.data(), head, std::min(size, std::strlen(head)));
	return bytes;
}

// ---- card files --------------------------------------------------------------------------------

struct CardFileCase
{
	size_t size;
	// Null leaves the whole file at 0xFF, as on an erased card.
	const char* head;
	// When this is false, the test checks only that the entry was cleared and ignores the type and
	// size columns.
	bool present;
	bool psx;
	// Whole megabytes, rounded down for PS2 cards, so half a megabyte gives 0. A PSX card is
	// entered as 1, although it holds 1 MBit.
	unsigned sizeMb;
	bool formatted;
	bool truncationWarning;
};

class CardFileRule : public ::testing::TestWithParam<CardFileCase>
{
};

TEST_P(CardFileRule, SizeAndSignatureDecideWhatTheListShows)
{
	const CardFileCase& c = GetParam();
	TempFolder folder;
	ASSERT_TRUE(writeFileBytes(folder.File("card.ps2"), bytesOf(c.size, 0xFF, c.head)));
	ConsoleCapture console;
	CardEntry entry;
	// Both flags start as true, so a rejected file passes only if the reader actually clears them.
	entry.IsPresent = true;
	entry.IsFormatted = true;
	const bool read = mcdReadCardFile(entry, wxFileName(w(folder.File("card.ps2"))), wxDirName(w(folder.path)));
	EXPECT_EQ(read, c.present);
	EXPECT_EQ(entry.IsPresent, c.present);
	EXPECT_EQ(console.CountLines("... MemoryCard appears to be truncated.  Ignoring."), c.truncationWarning ? 1u : 0u);
	if (!c.present)
	{
		EXPECT_FALSE(entry.IsFormatted);
		return;
	}
	EXPECT_EQ(entry.IsPSX, c.psx);
	EXPECT_EQ(entry.SizeInMB, c.sizeMb);
	EXPECT_EQ(entry.IsFormatted, c.formatted);
	EXPECT_EQ(entry.Filename.GetFullPath(), L"card.ps2");
	EXPECT_TRUE(entry.DateModified.IsValid());
}

// The sizes sit on the limits. 131072 is exactly a PSX card, and one byte more is neither kind.
// PS2 cards begin at 540672, half of 1081344, the bytes one megabyte takes in the file; 540671 is
// therefore rejected. 8650752 is 8 * 1081344 and 69206016 is 64 * 1081344. The "Forma!" row spoils
// one letter of the signature, so the card stays listed but unformatted. An empty file exists and
// so gets the warning.
INSTANTIATE_TEST_SUITE_P(Sizes, CardFileRule, ::testing::Values(
	CardFileCase{131072, nullptr, true, true, 1, false, false},
	CardFileCase{131072, "MC0", true, true, 1, true, false},
	CardFileCase{131073, nullptr, false, false, 0, false, true},
	CardFileCase{540671, nullptr, false, false, 0, false, true},
	CardFileCase{540672, nullptr, true, false, 0, false, false},
	CardFileCase{8650752, "Sony PS2 Memory Card Format 1.2.0.0", true, false, 8, true, false},
	CardFileCase{8650752, "Sony PS2 Memory Card Forma!", true, false, 8, false, false},
	CardFileCase{69206016, nullptr, true, false, 64, false, false},
	CardFileCase{0, nullptr, false, false, 0, false, true}));

// Unlike an empty file, a missing one is an ordinary case, for example a slot whose card was never
// created, so the console must stay silent.
TEST(CardFile, AMissingFileIsAbsentWithoutAWarning)
{
	TempFolder folder;
	ConsoleCapture console;
	CardEntry entry;
	EXPECT_FALSE(mcdReadCardFile(entry, wxFileName(w(folder.File("none.ps2"))), wxDirName(w(folder.path))));
	EXPECT_TRUE(console.Lines().empty());
}

TEST(CardFile, AFileOutsideTheFolderKeepsItsFullPath)
{
	TempFolder folder, other;
	ASSERT_TRUE(writeFileBytes(other.File("far.ps2"), bytesOf(McdPsxCardSize)));
	CardEntry entry;
	ASSERT_TRUE(mcdReadCardFile(entry, wxFileName(w(other.File("far.ps2"))), wxDirName(w(folder.path))));
	EXPECT_EQ(entry.Filename.GetFullPath(), w(other.File("far.ps2")));
}

TEST(CardFile, OnlyNamesDirectlyInTheFolderLieInIt)
{
	TempFolder folder;
	const wxDirName dir(w(folder.path));
	EXPECT_TRUE(mcdLiesInFolder(wxFileName(L"a.ps2"), dir));
	EXPECT_TRUE(mcdLiesInFolder(wxFileName(w(folder.File("a.ps2"))), dir));
	// The path is resolved before it is compared, so going through a subfolder and back still
	// counts, even though "sub" does not exist.
	EXPECT_TRUE(mcdLiesInFolder(wxFileName(w(folder.path + "/sub/../a.ps2")), dir));
	// Relative names are taken from the card folder: this one ends up in its parent and the next
	// one a level too deep, so both are refused.
	EXPECT_FALSE(mcdLiesInFolder(wxFileName(L"../a.ps2"), dir));
	EXPECT_FALSE(mcdLiesInFolder(wxFileName(L"sub/a.ps2"), dir));
	EXPECT_FALSE(mcdLiesInFolder(wxFileName(L"/etc/passwd"), dir));
	EXPECT_FALSE(mcdLiesInFolder(wxFileName(), dir));
}

TEST(CardFile, CopyAndRenameNeverReplaceAFileAndSayWhy)
{
	TempFolder folder;
	// Different fill bytes make it visible if either file was overwritten with the other.
	const std::vector<uint8_t> a = bytesOf(McdPsxCardSize, 0x11), b = bytesOf(McdPsxCardSize, 0x22);
	ASSERT_TRUE(writeFileBytes(folder.File("a.ps2"), a));
	ASSERT_TRUE(writeFileBytes(folder.File("b.ps2"), b));
	wxString error;
	EXPECT_FALSE(mcdCopyCardFile(w(folder.File("a.ps2")), w(folder.File("b.ps2")), error));
	// This is the C library's message for EEXIST, so the comparison relies on untranslated system
	// messages.
	EXPECT_EQ(error, L"File exists");
	EXPECT_FALSE(mcdRenameCardFile(w(folder.File("a.ps2")), w(folder.File("b.ps2")), error));
	EXPECT_EQ(error, L"File exists");
	EXPECT_EQ(readFileBytes(folder.File("a.ps2")), a);
	EXPECT_EQ(readFileBytes(folder.File("b.ps2")), b);

	EXPECT_FALSE(mcdCopyCardFile(w(folder.File("none.ps2")), w(folder.File("c.ps2")), error));
	EXPECT_EQ(error, L"No such file or directory");

	EXPECT_TRUE(mcdCopyCardFile(w(folder.File("a.ps2")), w(folder.File("c.ps2")), error));
	EXPECT_EQ(readFileBytes(folder.File("c.ps2")), a);
	EXPECT_TRUE(mcdRenameCardFile(w(folder.File("c.ps2")), w(folder.File("d.ps2")), error));
	EXPECT_EQ(readFileBytes(folder.File("d.ps2")), a);
	// The renamed file was not empty, so reading nothing under the old name means that it is gone.
	EXPECT_TRUE(readFileBytes(folder.File("c.ps2")).empty());
	EXPECT_TRUE(mcdDeleteCardFile(w(folder.File("d.ps2")), error));
	// Deleting the same file twice must fail with the system's reason instead of passing as
	// already done.
	EXPECT_FALSE(mcdDeleteCardFile(w(folder.File("d.ps2")), error));
	EXPECT_EQ(error, L"No such file or directory");
}

// ---- new memory card dialog -------------------------------------------------------------------

class NewCardDialog : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Settings are created only if the process has none yet, so they may be shared with other
		// tests. The flag below is therefore set every time, as one test here switches it off.
		if (!appHasSettings())
			appSetSettings(std::make_shared<AppSettings>());
		appSettings().McdCompressNTFS = true;
	}

	// Runs the dialog with the steps; answers its result.
	int Run(NewMemoryCardDlg& dialog, std::vector<ModalScript::Step> steps)
	{
		// The script must exist before ShowModal, which does not return until one of the steps
		// closes the dialog.
		ModalScript script(std::move(steps));
		const int result = dialog.ShowModal();
		EXPECT_TRUE(script.Finished());
		return result;
	}

	// Types the name into the name box (two steps: the typing, then the wait for its events).
	static std::vector<ModalScript::Step> Type(const wxString& name)
	{
		return {
			[](wxDialog& top) {
				// The first step casts by pointer, so it can wait until the card dialog is on top.
				// The later ones cast by reference and would throw if another dialog had taken its
				// place.
				NewMemoryCardDlg* d = dynamic_cast<NewMemoryCardDlg*>(&top);
				if (!d)
					return false;
				// The click gives the box the keyboard focus; the simulated keys go to whatever
				// window has it.
				clickWindow(d->NameBox());
				return true;
			},
			[name](wxDialog& top) {
				NewMemoryCardDlg& d = dynamic_cast<NewMemoryCardDlg&>(top);
				d.NameBox()->Clear();
				typeText(name);
				return true;
			},
			[name](wxDialog& top) {
				// Typed keys arrive as events, so this step repeats until the whole name is there.
				// Without it, OK could be pressed on half a name.
				return dynamic_cast<NewMemoryCardDlg&>(top).NameBox()->GetValue() == name;
			}};
	}

	// Joins two step lists in order; the first is taken by value, so the caller's list is not
	// changed.
	static std::vector<ModalScript::Step> Then(std::vector<ModalScript::Step> a, std::vector<ModalScript::Step> b)
	{
		a.insert(a.end(), b.begin(), b.end());
		return a;
	}

	static ModalScript::Step Click(int id)
	{
		return [id](wxDialog& top) {
			clickWindow(findButton(&top, id));
			return true;
		};
	}

	TempFolder folder;
};

TEST_F(NewCardDialog, CreatesAnEightMegabyteCardOfErasedBytes)
{
	NewMemoryCardDlg dialog(nullptr, wxDirName(w(folder.path)), L"my memory card");
	EXPECT_EQ(dialog.NameBox()->GetValue(), L"my memory card");
	// This placeholder stays in place until a card has really been created, so callers can tell a
	// cancelled dialog from a successful one.
	EXPECT_EQ(dialog.result_createdMcdFilename, L"_INVALID_FILE_NAME_");
	EXPECT_EQ(Run(dialog, Then(Type(L"card"), {Click(wxID_OK)})), wxID_OK);
	EXPECT_EQ(dialog.result_createdMcdFilename, L"card.ps2");

	// The expected bytes come from the test itself, compared by cmp.
	ASSERT_TRUE(writeFileBytes(folder.File("expected"), bytesOf(8 * 1081344)));
	// With -s, cmp prints nothing and returns 0 only if both files have the same length and the
	// same bytes.
	const std::string cmp = "cmp -s '" + folder.File("expected") + "' '" + folder.File("card.ps2") + "'";
	EXPECT_EQ(std::system(cmp.c_str()), 0);
}

TEST_F(NewCardDialog, ANameEndingInPs2GetsNoSecondSuffix)
{
	// Trailing spaces are dropped before the suffix is added. An existing suffix is recognised in
	// either case and kept as typed, while ".ps" does not count as one.
	EXPECT_EQ(mcdCardFileName(L"card  "), L"card.ps2");
	EXPECT_EQ(mcdCardFileName(L"card.ps2"), L"card.ps2");
	EXPECT_EQ(mcdCardFileName(L"card.PS2"), L"card.PS2");
	EXPECT_EQ(mcdCardFileName(L"card.ps"), L"card.ps.ps2");

	NewMemoryCardDlg dialog(nullptr, wxDirName(w(folder.path)), L"x");
	EXPECT_EQ(Run(dialog, Then(Type(L"card.ps2"), {Click(wxID_OK)})), wxID_OK);
	EXPECT_EQ(dialog.result_createdMcdFilename, L"card.ps2");
	EXPECT_EQ(pathGetFileSize(w(folder.File("card.ps2"))), 8 * 1081344);
	EXPECT_EQ(pathGetFileSize(w(folder.File("card.ps2.ps2"))), -1);
}

TEST_F(NewCardDialog, AnExistingNameIsRefusedAndTheTextStaysSelected)
{
	const std::vector<uint8_t> old = bytesOf(McdPsxCardSize, 0x5A);
	ASSERT_TRUE(writeFileBytes(folder.File("taken.ps2"), old));
	NewMemoryCardDlg dialog(nullptr, wxDirName(w(folder.path)), L"x");
	// Unticked here while SetUp stored true, so the last check can see that the preference was
	// written.
	dialog.CompressBox()->SetValue(false);
	wxString alertText;
	const int result = Run(dialog, Then(Type(L"taken"), {
		Click(wxID_OK),
		[&](wxDialog& top) {
			// The alert, on top of the card dialog.
			if (&top == &dialog)
				return false;
			alertText = collectTexts(&top);
			clickWindow(findButton(&top, wxID_OK));
			return true;
		},
		[&](wxDialog& top) {
			if (&top != &dialog)
				return false;
			long from, to;
			dialog.NameBox()->GetSelection(&from, &to);
			EXPECT_EQ(from, 0);
			// "taken" has five characters, so a selection from 0 to 5 covers the whole name and
			// the next key would replace it.
			EXPECT_EQ(to, 5);
			// After a refusal the card dialog stays open, so the script has to close it for
			// ShowModal to return.
			dialog.EndModal(wxID_CANCEL);
			return true;
		}}));
	EXPECT_EQ(result, wxID_CANCEL);
	EXPECT_NE(alertText.find(L"Error (File name already exists)"), wxString::npos) << alertText;
	EXPECT_NE(alertText.find(L"Create memory card"), wxString::npos) << alertText;
	EXPECT_EQ(dialog.result_createdMcdFilename, L"_INVALID_FILE_NAME_");
	EXPECT_EQ(readFileBytes(folder.File("taken.ps2")), old);
	// The compression preference is stored even though nothing was created.
	EXPECT_FALSE(appSettings().McdCompressNTFS);
}

TEST_F(NewCardDialog, EnterCreatesTheChosenSize)
{
	NewMemoryCardDlg dialog(nullptr, wxDirName(w(folder.path)), L"x");
	const int result = Run(dialog, Then({
		[&](wxDialog&) {
			clickWindow(dialog.SizeChoice()->GetButton(3));
			return true;
		},
		[&](wxDialog&) { return dialog.SizeChoice()->GetSelection() == 3; }},
		Then(Type(L"big"), {[&](wxDialog&) {
			pressKey(WXK_RETURN);
			return true;
		}})));
	EXPECT_EQ(result, wxID_OK);
	// Button 3 is the fourth choice, 64 megabytes: 64 * 1081344 = 69206016 bytes.
	EXPECT_EQ(pathGetFileSize(w(folder.File("big.ps2"))), 69206016);
}
} // namespace
