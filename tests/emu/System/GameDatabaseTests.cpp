// The game database: loading, lookups, record edits and saving, compared with diff against the
// normalised file; and the hash map behind its index.
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"
#include "TestSupport/TestHost.h"

#include "System/GameDatabase.h"

#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "Utilities/StringHashMap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{
// Drives the game database with small text files in a temporary folder and checks what it holds,
// what it logs and what it writes back. A test usually puts text on disk with write(), loads it,
// fills a GameDbRecord through FindGame, and compares the saved output byte for byte or by loading
// it again. Input and Saved belong together: the second is what a save of the first must produce,
// so a change to one needs the matching change in the other. The last two tests use no folder and
// cover the shared database instance and StringHashMap.
class GameDbTest : public ::testing::Test
{
protected:
	TempFolder folder;

	// Returns the full path so that a call can sit inside LoadFromFile(w(...)). The text is copied
	// by iterator, so NUL bytes within it reach the file.
	std::string write(const std::string& name, const std::string& text)
	{
		// An ASSERT macro returns without a value and would not compile in a function that returns
		// a string, so a failed write is recorded and the test goes on.
		EXPECT_TRUE(writeFileBytes(folder.File(name), std::vector<uint8_t>(text.begin(), text.end())));
		return folder.File(name);
	}
	// c_str() ends at the first NUL, so this suits paths and serials but not file contents.
	static wxString w(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
};

// Mixes the forms the loader has to accept: outer spaces, a CR, no spaces around "=", separators
// of two lengths, a closing line in capitals, a key without a value, and a last block that the end
// of the file closes.
const char* const Input =
	"  -- Game database for the tests  \r\n"
	"\n"
	"// second comment\n"
	"Serial = SLUS-12345\n"
	"Name   = First Game\n"
	"Compat = 5\n"
	"  eeClampMode=3  \n"
	"[patches = 0BADF00D]\n"
	"  comment=keeps its indentation\n"
	"patch=0,EE,00100000,word,1\n"
	"[/PATCHES]\n"
	"---------------------------------------------\n"
	"serial = SLES-50123\n"
	"Name = Second Game\n"
	"Region = PAL-E\n"
	"XGKickHack =\n"
	"----\n"
	"Serial = SCUS-97101\n"
	"Name = Third\n"
	"[patches]\n"
	"patch=1,EE,00200000,word,2\n";

// Outside blocks the spaces and the CR are trimmed and short keys are padded to six characters, so
// "Name" gets three spaces before "=". Block text keeps its indentation, separators get one
// length, and the last block gains its closing line. The lower-case "serial" stays as it was
// typed.
const char* const Saved =
	"-- Game database for the tests\n"
	"\n"
	"// second comment\n"
	"Serial = SLUS-12345\n"
	"Name   = First Game\n"
	"Compat = 5\n"
	"eeClampMode = 3\n"
	"[patches = 0BADF00D]\n"
	"  comment=keeps its indentation\n"
	"patch=0,EE,00100000,word,1\n"
	"[/patches]\n"
	"---------------------------------------------\n"
	"serial = SLES-50123\n"
	"Name   = Second Game\n"
	"Region = PAL-E\n"
	"---------------------------------------------\n"
	"Serial = SCUS-97101\n"
	"Name   = Third\n"
	"[patches]\n"
	"patch=1,EE,00200000,word,2\n"
	"[/patches]\n"
	"---------------------------------------------\n";

TEST_F(GameDbTest, LoadLookUpAndSaveTheNormalisedFile)
{
	GameDatabaseImpl db;
	ConsoleCapture console;
	db.LoadFromFile(w(write("GameIndex.dbf", Input)));
	EXPECT_EQ(db.GameCount(), 3u);
	EXPECT_EQ(console.CountLines("(GameDB) 3 games on record (loaded in "), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("GameDatabase: Bad file data [XGKickHack =]"), 1u);

	GameDbRecord game;
	ASSERT_TRUE(db.FindGame(game, L"SLUS-12345"));
	EXPECT_EQ(game.GetString(L"name").ToStdString(), "First Game"); // keys ignore case
	EXPECT_EQ(game.GetU32(L"Compat"), 5u);
	EXPECT_EQ(game.GetString(L"EECLAMPMODE").ToStdString(), "3");
	EXPECT_TRUE(game.HasPatchesBlock(L"0BADF00D"));
	// The block's text runs from after its header to before its closing line, with the final
	// newline kept.
	EXPECT_EQ(game.GetPatchesBlock(L"0BADF00D").ToStdString(), "  comment=keeps its indentation\npatch=0,EE,00100000,word,1\n");
	// An empty name asks for a block without a CRC, and the one this game has carries 0BADF00D.
	EXPECT_FALSE(game.HasPatchesBlock(L""));

	ASSERT_TRUE(db.FindGame(game, L"SLES-50123")); // opened by a lower-case "serial"
	EXPECT_FALSE(game.HasKey(L"XGKickHack"));
	EXPECT_FALSE(db.FindGame(game, L"slus-12345")); // serials match exactly
	// The record still held SLES-50123 from the lookup before, so a failed lookup has to clear it
	// or the caller would read another game's data.
	EXPECT_TRUE(game.serial.empty());
	EXPECT_TRUE(game.pairs.empty());

	const std::string out = folder.File("saved.dbf");
	db.SaveToFile(w(out));
	const std::string expected = write("expected.dbf", Saved);
	// diff exits with 0 when the files are equal; otherwise its output goes to stderr and shows up
	// in the test log.
	EXPECT_EQ(std::system(("diff -u " + shellQuote(expected) + " " + shellQuote(out) + " >&2").c_str()), 0);

	// Saved and loaded again, the file stays the same.
	GameDatabaseImpl again;
	again.LoadFromFile(w(out));
	const std::string out2 = folder.File("saved2.dbf");
	again.SaveToFile(w(out2));
	EXPECT_EQ(readFileBytes(out2), readFileBytes(out));
}

TEST_F(GameDbTest, EditsOfRecords)
{
	GameDbRecord r;
	r.SetString(L"Name", L"A");
	r.SetBool(L"VuAddSubHack", true);
	r.SetString(L"Unknown", L""); // an unknown key set to empty changes nothing
	ASSERT_EQ(r.pairs.size(), 2u);
	EXPECT_TRUE(r.GetBool(L"vuaddsubhack"));
	r.SetString(L"NAME", L"B");
	// Setting a key under another spelling replaces the value in place and keeps the first
	// spelling.
	EXPECT_EQ(r.pairs[0].first.ToStdString(), "Name");
	EXPECT_EQ(r.pairs[0].second.ToStdString(), "B");
	r.SetString(L"name", L""); // empty removes
	EXPECT_FALSE(r.HasKey(L"Name"));
	r.DeleteKey(L"VUADDSUBHACK");
	EXPECT_TRUE(r.pairs.empty());
	r.SetString(L"Hex", L"0x1F");
	r.SetString(L"Oct", L"017");
	EXPECT_EQ(r.GetU32(L"Hex"), 0x1Fu);
	// The prefix picks the base, as in C: 017 is 1 * 8 + 7 = 15, and 0x1F above is 31.
	EXPECT_EQ(r.GetU32(L"Oct"), 15u);

	GameDatabaseImpl db;
	GameDbRecord edited;
	edited.serial = L"SLUS-00001";
	edited.SetString(L"Name", L"Added by the editor");
	db.UpdateGame(edited);
	edited.SetString(L"Name", L"Changed");
	// The serial is already on record, so this replaces that record instead of adding a second
	// one.
	db.UpdateGame(edited);
	GameDbRecord found;
	ASSERT_TRUE(db.FindGame(found, L"SLUS-00001"));
	EXPECT_EQ(found.GetString(L"Name").ToStdString(), "Changed");
	EXPECT_EQ(db.RecordCount(), 1u);
}

TEST_F(GameDbTest, OddFiles)
{
	const std::string text =
		"Serial = SLUS-1\n"
		"Name = old\n"
		"Serial = SLUS-1\n"
		"Name = new\n"
		"Serial = SLUS-2\n"
		"[patches = 12345678]\n"
		"patch=0,EE,1,word,1\n"
		"Serial = SLUS-3\n"; // ends the unclosed block
	ConsoleCapture console;
	GameDatabaseImpl db;
	db.LoadFromFile(w(write("odd.dbf", text)));
	// Four Serial lines make four records, but two of them share SLUS-1, so only three different
	// games are counted.
	EXPECT_EQ(db.GameCount(), 3u);
	EXPECT_EQ(db.RecordCount(), 4u);
	GameDbRecord r;
	ASSERT_TRUE(db.FindGame(r, L"SLUS-1"));
	// Of two records with one serial, a lookup gives the later.
	EXPECT_EQ(r.GetString(L"Name").ToStdString(), "new");
	ASSERT_TRUE(db.FindGame(r, L"SLUS-2"));
	// The Serial line that ends the block starts the next record and is not part of the block's
	// text.
	EXPECT_EQ(r.GetPatchesBlock(L"12345678").ToStdString(), "patch=0,EE,1,word,1\n");
	EXPECT_TRUE(db.FindGame(r, L"SLUS-3"));
	EXPECT_EQ(console.CountLines("GameDatabase: Block [patches = 12345678] has no closing [/patches] line; it ends before "
								 "the next record"), 1u) << console.Text();

	const std::string out = folder.File("odd-saved.dbf");
	db.SaveToFile(w(out));
	const std::vector<uint8_t> saved = readFileBytes(out);
	const std::string savedText(saved.begin(), saved.end());
	EXPECT_EQ(savedText.find("Name   = old\n") != std::string::npos, true) << savedText; // both records written
	EXPECT_EQ(savedText.find("Name   = new\n") != std::string::npos, true);
}

// A malformed early line (a block header without "]" with its stray closing line, NUL bytes
// breaking a closing line) loses no later record.
TEST_F(GameDbTest, AMalformedEarlyLineLosesNoLaterRecord)
{
	// The lengths 85 and 74 are the byte counts of the literals. Without them the strings would
	// end at their first NUL, so they must be counted again whenever the text changes.
	const std::string files[] = {
		"Serial = SLUS-1\n[patches\npatch=0,EE,1,word,1\n[/patches]\nSerial = SLUS-2\nName = two\n",
		std::string("Serial = SLUS-1\n[patches]\npatch=0,EE,1,word,1\n[/pat\0ches]\nSerial = SLUS-2\nName = two\n", 85),
		std::string("\0\0\0\0Serial = SLUS-1\n\0[patches = 1]\0\n[/patches]\nSerial = SLUS-2\nName = two\n", 74),
	};
	for (const std::string& text : files)
	{
		ConsoleCapture console;
		GameDatabaseImpl db;
		db.LoadFromFile(w(write("early.dbf", text)));
		GameDbRecord r;
		EXPECT_TRUE(db.FindGame(r, L"SLUS-1")) << console.Text();
		// The value of this record is read next, so the test stops here if the lookup fails.
		ASSERT_TRUE(db.FindGame(r, L"SLUS-2")) << console.Text();
		EXPECT_EQ(r.GetString(L"Name").ToStdString(), "two");
	}

	// Lines of binary data are named up to a point, then summed up; the record after them stays.
	{
		std::string text = "Serial = SLUS-1\n";
		for (int i = 0; i < 1000; i++)
			text += "[\x01\x02 junk\n";
		text += "Serial = SLUS-2\nName = two\n";
		ConsoleCapture console;
		GameDatabaseImpl db;
		db.LoadFromFile(w(write("junk.dbf", text)));
		GameDbRecord r;
		EXPECT_TRUE(db.FindGame(r, L"SLUS-2"));
		// Does not count the summary as well, because that line spells "bad file data" in lower
		// case.
		EXPECT_EQ(console.CountLines("GameDatabase: Bad file data"), GameDatabaseImpl::MaxBadLineMessages);
		EXPECT_EQ(console.CountLines("GameDatabase: " + std::to_string(1000 - GameDatabaseImpl::MaxBadLineMessages) +
			" further lines of bad file data ignored"), 1u) << console.Text();
	}

	// A FIFO is not waited on: an empty database and the reason.
	ASSERT_EQ(::mkfifo(folder.File("fifo.dbf").c_str(), 0644), 0);
	ConsoleCapture console;
	GameDatabaseImpl db;
	// Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
	// plain open would hang the test.
	db.LoadFromFile(w(folder.File("fifo.dbf")));
	EXPECT_EQ(db.GameCount(), 0u);
	EXPECT_EQ(console.CountLines("fifo.dbf is not a regular file"), 1u) << console.Text();
}

// Records whose first body line starts with "[" (a block, or a key/value line that is no block),
// and key/value pairs whose keys start with "[", reload from the saved file as they were.
TEST_F(GameDbTest, RecordsOpenedByABracketLineSurviveASave)
{
	struct File
	{
		const char* text;
		const char* firstSerial; // the first body line's value keys the first record
	};
	// In the first case the whole block text, newline included, becomes the serial. In the second
	// the line splits at "=" into the key "[odd key" and the value "value".
	const File files[] = {
		{"[patches = 1234]\npatch=0,EE,1,word,1\n[/patches]\nName = first\nSerial = SLUS-2\nName = second\n",
			"patch=0,EE,1,word,1\n"},
		{"[odd key = value\nName = first\nSerial = SLUS-2\n", "value"},
		// Key/value lines whose keys start with "[", in later records.
		{"Serial = SLUS-1\n[odd = v\nSerial = SLUS-2\n[a] = b\n", "SLUS-1"},
	};
	// Flattens a record to "key|value" strings in stored order, so that one comparison covers
	// keys, values and order and prints readably on failure.
	const auto pairsOf = [](GameDatabaseImpl& db, const wxString& serial) {
		GameDbRecord r;
		EXPECT_TRUE(db.FindGame(r, serial)) << serial;
		std::vector<std::string> pairs;
		for (const auto& p : r.pairs)
			pairs.push_back(p.first.ToStdString() + "|" + p.second.ToStdString());
		return pairs;
	};
	for (const File& f : files)
	{
		GameDatabaseImpl db;
		db.LoadFromFile(w(write("bracket.dbf", f.text)));
		ASSERT_EQ(db.RecordCount(), 2u) << f.text;
		const std::string out = folder.File("bracket-saved.dbf");
		db.SaveToFile(w(out));
		GameDatabaseImpl again;
		again.LoadFromFile(w(out));
		EXPECT_EQ(again.RecordCount(), 2u) << f.text;
		for (const wxString& serial : {w(f.firstSerial), wxString(L"SLUS-2")})
			EXPECT_EQ(pairsOf(again, serial), pairsOf(db, serial)) << f.text << serial;
	}
}

TEST_F(GameDbTest, LinesBeforeTheFirstRecordAreReportedAndSkipped)
{
	ConsoleCapture console;
	GameDatabaseImpl db;
	db.LoadFromFile(w(write("norecord.dbf", "Broken =\nName = orphan\n[patches]\nx\n[/patches]\nSerial = SLUS-9\nName = nine\n")));
	EXPECT_EQ(db.GameCount(), 1u);
	EXPECT_EQ(console.CountLines("GameDatabase: Bad file data [Broken =]"), 1u) << console.Text();
	// The Name line gives one message and the block another, its three lines counting as one.
	EXPECT_EQ(console.CountLines("GameDatabase: Data before the first record ignored"), 2u);
	GameDbRecord r;
	ASSERT_TRUE(db.FindGame(r, L"SLUS-9"));
	EXPECT_EQ(r.GetString(L"Name").ToStdString(), "nine");
}

TEST_F(GameDbTest, AMissingFileLeavesAnEmptyDatabase)
{
	ConsoleCapture console;
	GameDatabaseImpl db;
	const std::string path = folder.File("none.dbf");
	db.LoadFromFile(w(path));
	EXPECT_EQ(db.GameCount(), 0u);
	EXPECT_EQ(console.CountLines("(GameDB) Database Not Found! [" + path + "]"), 1u) << console.Text();
}

TEST_F(GameDbTest, ASaveReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
	GameDatabaseImpl db;
	db.LoadFromFile(w(write("in.dbf", Input)));
	const std::string out = write("out.dbf", "old contents\n");
	db.SaveToFile(w(out));
	EXPECT_EQ(readFileBytes(out), readFileBytes(write("expected.dbf", Saved)));
	// A size of -1 means that the file does not exist.
	EXPECT_EQ(pathGetFileSize(w(out + ".tmp")), -1);
	// A folder that does not exist: the save fails and creates nothing.
	EXPECT_THROW(db.SaveToFile(w(folder.File("none/out.dbf"))), Exception::BaseException);
}

TEST_F(GameDbTest, TheLoaderPrefersTheUsersEditedCopy)
{
	const std::string userCopy = folder.File("GameIndex.dbf");
	// The test host outlives this fixture, so the setting is cleared again below; otherwise later
	// tests would look for a path in this folder.
	testHost().gameDbUserFile = w(userCopy);
	EXPECT_EQ(gameDbLoadPath(), L"GameIndex.dbf");  // no copy yet: the program folder's file
	write("GameIndex.dbf", Input);
	EXPECT_EQ(gameDbLoadPath(), w(userCopy));
	testHost().gameDbUserFile.clear();
	EXPECT_EQ(gameDbLoadPath(), L"GameIndex.dbf");
}

TEST(GameDbLoader, LoadsTheApplicationsDatabaseOnce)
{
	ConsoleCapture console;
	GameDatabaseLoader loader;
	loader.Start();
	// Waits for the load that Start() began. The capture was set up before both, so the report of
	// the missing file is counted.
	loader.Block();
	GameDatabase* db = GameDatabase::Load();
	ASSERT_NE(db, nullptr);
	EXPECT_EQ(GameDatabase::Load(), db);
	EXPECT_EQ(db->KeyName().ToStdString(), "Serial");
	// No "GameIndex.dbf" beside the test program: one report, an empty database.
	EXPECT_EQ(console.CountLines("(GameDB) Database Not Found! ["), 1u) << console.Text();
	GameDbRecord r;
	EXPECT_FALSE(db->FindGame(r, L"SLUS-12345"));
}

TEST(StringHashMap, GrowsShrinksAndReusesErasedBuckets)
{
	// The bucket count is the smallest power of two above twice the wanted entries: 2 * 9400 =
	// 18800 gives 32768, and 2 * 33 = 66 gives 128.
	StringHashMap<int> map(L"@@-EMPTY-@@", L"@@-DELETED-@@", 9400);
	EXPECT_EQ(map.BucketCount(), 32768u);
	StringHashMap<int> small(L"@@-EMPTY-@@", L"@@-DELETED-@@", 33);
	EXPECT_EQ(small.BucketCount(), 128u);

	StringHashMap<int> m(L"@@-EMPTY-@@", L"@@-DELETED-@@");
	EXPECT_EQ(m.BucketCount(), 4u);
	for (int i = 0; i < 1000; i++)
		m[wxString::Format(L"Key%d", i)] = i;
	EXPECT_EQ(m.Size(), 1000u);
	EXPECT_EQ(m.BucketCount(), 2048u); // below half full
	for (int i = 0; i < 1000; i++)
		ASSERT_NE(m.Find(wxString::Format(L"Key%d", i)), nullptr) << i;
	EXPECT_EQ(*m.Find(L"Key999"), 999);
	EXPECT_EQ(m.Find(L"key999"), nullptr); // exact keys
	// Keys that differ only in case share a hash, so it is the exact comparison of keys that tells
	// them apart.
	EXPECT_EQ(StringHashMap<int>::Hash(L"KEY"), StringHashMap<int>::Hash(L"key")); // case-blind hash

	for (int i = 0; i < 950; i++)
		ASSERT_TRUE(m.Erase(wxString::Format(L"Key%d", i)));
	EXPECT_FALSE(m.Erase(L"Key0"));
	EXPECT_EQ(m.BucketCount(), 2048u); // shrinks at the next insertion
	m[L"new"] = 1;
	EXPECT_EQ(m.Size(), 51u);
	EXPECT_LT(m.BucketCount(), 2048u);
	// 51 entries need more than 102 buckets to stay below half full, which makes 128 the least
	// possible.
	EXPECT_GE(m.BucketCount(), 128u);
	// The remaining entries must survive the move into the smaller table.
	for (int i = 950; i < 1000; i++)
		ASSERT_NE(m.Find(wxString::Format(L"Key%d", i)), nullptr) << i;
	// The marker for empty buckets must not be found as a key, although free buckets exist.
	EXPECT_EQ(m.Find(L"@@-EMPTY-@@"), nullptr);
}
} // namespace
