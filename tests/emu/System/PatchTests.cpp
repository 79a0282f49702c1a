// Patch lines, the extended-code machine on a fake guest memory, and loading ".pnach" files from a
// folder, a zip archive and the game database.
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "TestSupport/MachineMemory.h"
#include "memory/vtlb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Guest memory of the tests: bytes by address, zero where never written; writes are counted.
std::map<uint32_t, uint8_t> fakeBytes;
// Counts calls, not bytes, so a double is one write. put32() adds to it too, so a test that checks
// the count must not set up memory that way.
int fakeWrites;

// Builds a little-endian value of n bytes, starting from the highest address: 0x11 at a and 0x22
// at a + 1 read as 0x2211.
uint64_t fakeRead(uint32_t a, int n)
{
	uint64_t v = 0;
	for (int i = n - 1; i >= 0; i--)
	{
		// find() is used because operator[] would insert an entry for each address that is merely
		// read.
		auto it = fakeBytes.find(a + uint32_t(i));
		v = v << 8 | (it == fakeBytes.end() ? 0 : it->second);
	}
	return v;
}
// The counterpart of fakeRead(): the lowest byte goes to the lowest address. Addresses wrap at 32
// bits.
void fakeWrite(uint32_t a, uint64_t v, int n)
{
	fakeWrites++;
	for (int i = 0; i < n; i++)
		fakeBytes[a + uint32_t(i)] = uint8_t(v >> (8 * i));
}
// IOP memory lives 0x40000000 apart in the same map.
constexpr uint32_t IopBase = 0x40000000;

// The entries are matched to PatchMemory's fields by position: EE reads of 8 to 64 bits, EE
// writes, IOP reads of 8 to 32 bits, IOP writes. EE and IOP accessors of one width have the same
// signature, so a swapped pair would still compile. There is no 64-bit access for the IOP.
const PatchMemory fakeMemory = {
	[](uint32_t a) { return uint8_t(fakeRead(a, 1)); }, [](uint32_t a) { return uint16_t(fakeRead(a, 2)); },
	[](uint32_t a) { return uint32_t(fakeRead(a, 4)); }, [](uint32_t a) { return fakeRead(a, 8); },
	[](uint32_t a, uint8_t v) { fakeWrite(a, v, 1); }, [](uint32_t a, uint16_t v) { fakeWrite(a, v, 2); },
	[](uint32_t a, uint32_t v) { fakeWrite(a, v, 4); }, [](uint32_t a, uint64_t v) { fakeWrite(a, v, 8); },
	[](uint32_t a) { return uint8_t(fakeRead(IopBase + a, 1)); }, [](uint32_t a) { return uint16_t(fakeRead(IopBase + a, 2)); },
	[](uint32_t a) { return uint32_t(fakeRead(IopBase + a, 4)); }, [](uint32_t a, uint8_t v) { fakeWrite(IopBase + a, v, 1); },
	[](uint32_t a, uint16_t v) { fakeWrite(IopBase + a, v, 2); }, [](uint32_t a, uint32_t v) { fakeWrite(IopBase + a, v, 4); }};

// The patch code works on global tables, counts and a global pointer to its memory accessors. This
// fixture points it at the fake memory and puts the shared state back after each test.
class PatchTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Clears what other tests in the same program may have left in the globals.
		reset();
		patchMemory = &fakeMemory;
	}
	void TearDown() override
	{
		// Later tests outside this fixture must find the machine's own memory behind the pointer
		// again.
		patchMemory = &patchGuestMemory;
		reset();
	}
	static void reset()
	{
		// Only the counts go back to zero. Old entries stay in the tables and are overwritten as
		// new ones are added.
		cheatCount = patchCount = 0;
		// A two-line code left half done would otherwise take the next test's first entry as its
		// second line.
		cheatExtendedState = patchExtendedState = ExtendedCodeState{};
		fakeBytes.clear();
		fakeWrites = 0;
	}
	static void cheat(const std::string& line) { Patch_HandleCheatLine(wxString::FromUTF8(line.c_str()), {L"test.pnach", 7}); }
	static void put32(uint32_t a, uint32_t v) { fakeWrite(a, v, 4); }
	static uint32_t get32(uint32_t a) { return uint32_t(fakeRead(a, 4)); }
	static uint32_t get16(uint32_t a) { return uint32_t(fakeRead(a, 2)); }
	static uint32_t get8(uint32_t a) { return uint32_t(fakeRead(a, 1)); }
};

// --- Lines -------------------------------------------------------------------------------------

struct LineCase
{
	const char* line;
	bool added;
	const char* logged; // a line containing this is logged, or ""
};

// PatchTest already derives from testing::Test, so only the parameter interface is added for
// TEST_P.
class PatchLines : public PatchTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(PatchLines, ParseToTheirResultsAndMessages)
{
	const LineCase& c = GetParam();
	ConsoleCapture console;
	cheat(c.line);
	EXPECT_EQ(cheatCount, c.added ? 1 : 0) << c.line << "\n" << console.Text();
	// An empty text means that no message is checked, not that the line must be silent.
	if (*c.logged)
	{
		EXPECT_EQ(console.CountLines(c.logged), 1u) << c.line << "\n" << console.Text();
	}
	// A refused patch line logs the reason, the line itself and its position. Comments and unknown
	// keywords are left out here, as they are not parse errors.
	if (!c.added && std::string(c.line).find("patch") == 0 && *c.logged)
	{
		EXPECT_EQ(console.CountLines("(Patch) Error Parsing: patch="), 1u) << console.Text();
		EXPECT_EQ(console.CountLines("(test.pnach, line 7)"), 1u) << console.Text();
	}
}

// Accepted lines show that spaces are trimmed, a sixth parameter is ignored, hex digits may carry
// "0x", and empty fields are dropped: "0,EE,,1000,,word,1" still gives five. CPU names must be in
// capitals. Numbers are refused when a character is no hex digit or when they are too wide, such
// as nine digits for a 32-bit address.
INSTANTIATE_TEST_SUITE_P(Lines, PatchLines,
	::testing::Values(LineCase{"patch=1,EE,00100000,word,12345678", true, ""},
		LineCase{"  patch = 0, IOP ,1000,short,0000BEEF  ", true, ""},
		LineCase{"patch=0,EE,1000,word,1,ignored", true, ""},
		LineCase{"patch=0,EE,,1000,,word,1", true, ""},
		LineCase{"patch=0,EE,0x1000,byte,0xFF", true, ""},
		LineCase{"patch=0,iop,1000,short,1", false, "Unrecognized CPU Target: 'iop'"},
		LineCase{"patch=0,EE,1000,quad,1", false, "Unrecognized Operand Size: 'quad'"},
		LineCase{"patch=0,EE,1000,word", false, "Expected 5 data parameters; only found 4"},
		LineCase{"patch", false, "Expected 5 data parameters; only found 1"},
		LineCase{"patch=x,EE,1000,word,1", false, "Bad place number: 'x'"},
		LineCase{"patch=-1,EE,1000,word,1", false, "Bad place number: '-1'"},
		LineCase{"patch=0,EE,10G0,word,1", false, "Bad address: '10G0'"},
		LineCase{"patch=0,EE,123456789,word,1", false, "Bad address: '123456789'"},
		LineCase{"patch=0,EE,1000,word,1FFFFFFFFFFFFFFFF", false, "Bad data value: '1FFFFFFFFFFFFFFFF'"},
		LineCase{"patch=0,EE,1000,word,12zz", false, "Bad data value: '12zz'"},
		LineCase{"comment=hello there", false, "comment: hello there"},
		LineCase{"// patch=0,EE,1000,word,1", false, ""},
		LineCase{"; patch=0,EE,1000,word,1", false, ""},
		LineCase{"frobnicate=0,EE,1000,word,1", false, ""},
		LineCase{"x", false, ""}));

TEST_F(PatchTest, ParsedEntriesHoldTheirFields)
{
	// Sixteen hex digits fill all 64 data bits, so a value cut to 32 bits would show up below.
	cheat("patch=1,EE,00100000,double,0123456789ABCDEF");
	cheat("patch=0, IOP ,1F00,extended,5");
	ASSERT_EQ(cheatCount, 2);
	const PatchEntry& a = CheatTable[0];
	EXPECT_EQ(a.enabled, 1u);
	EXPECT_EQ(a.place, 1);
	EXPECT_EQ(a.cpu, uint32_t(PatchCpuEe));
	EXPECT_EQ(a.address, 0x00100000u);
	EXPECT_EQ(a.sizeType, uint32_t(PatchDouble));
	EXPECT_EQ(a.data, 0x0123456789ABCDEFull);
	EXPECT_EQ(CheatTable[1].cpu, uint32_t(PatchCpuIop));
	EXPECT_EQ(CheatTable[1].sizeType, uint32_t(PatchExtended));
}

TEST_F(PatchTest, TablesStopAtTheirLimits)
{
	ConsoleCapture console;
	// Runs once more than the table has room for, so exactly one line is refused and reported.
	for (int i = 0; i <= MaxCheats; i++)
		cheat("patch=0,EE,1000,word,1");
	EXPECT_EQ(cheatCount, MaxCheats);
	EXPECT_EQ(console.CountLines("Maximum number of cheats reached"), 1u);
	// The patch table has its own count and limit, so the full cheat table does not affect it.
	for (int i = 0; i <= MaxPatches; i++)
		Patch_HandlePatchLine(L"patch=0,EE,1000,word,1", {L"db", i});
	EXPECT_EQ(patchCount, MaxPatches);
	EXPECT_EQ(console.CountLines("Maximum number of patches reached"), 1u);
}

// --- Application ---------------------------------------------------------------------------------

TEST_F(PatchTest, PlainEntriesWriteOnlyWhatDiffersAtTheirPlace)
{
	cheat("patch=1,EE,00100000,word,12345678");
	cheat("patch=1,EE,00100004,short,BEEF");
	cheat("patch=0,EE,00100008,byte,77");
	cheat("patch=1,EE,00100010,double,0123456789ABCDEF");
	cheat("patch=1,IOP,00001000,word,CAFEF00D");
	cheat("patch=1,IOP,00001008,double,1"); // kept, never written
	ASSERT_EQ(cheatCount, 6);
	// The argument is the place, and only entries whose first field matches it are applied.
	Patch_ApplyCheats(1);
	EXPECT_EQ(get32(0x00100000), 0x12345678u);
	EXPECT_EQ(get16(0x00100004), 0xBEEFu);
	EXPECT_EQ(get8(0x00100008), 0u);
	EXPECT_EQ(fakeRead(0x00100010, 8), 0x0123456789ABCDEFull);
	EXPECT_EQ(get32(IopBase + 0x1000), 0xCAFEF00Du);
	EXPECT_EQ(fakeRead(IopBase + 0x1008, 8), 0u);
	// The word, the short, the double and the IOP word make four. The byte belongs to place 0 and
	// the IOP double is not written.
	EXPECT_EQ(fakeWrites, 4);
	Patch_ApplyCheats(1);
	EXPECT_EQ(fakeWrites, 4); // nothing differs any more
	// Now the byte entry's turn comes, while the entries for place 1 are left alone.
	Patch_ApplyCheats(0);
	EXPECT_EQ(get8(0x00100008), 0x77u);
}

// On the machine's own memory: cheats at the last bytes of the 4 GB space (unmapped kseg3) go to
// the TLB-miss handlers, reads and writes alike, and nothing is written anywhere.
TEST_F(PatchTest, CheatsAtTheTopOfTheAddressSpaceReachTheHandlers)
{
	testMachineMemory().ResetAll();
	// Replaces the fake memory from SetUp() for this test; TearDown() sets the same pointer again.
	patchMemory = &patchGuestMemory;
	cheat("patch=1,EE,FFFFFFFF,byte,12");
	cheat("patch=1,EE,FFFFFFFE,short,1234");
	cheat("patch=1,EE,FFFFFFFC,word,12345678");
	cheat("patch=1,EE,FFFFFFF8,double,1");
	ASSERT_EQ(cheatCount, 4);
	ConsoleCapture console;
	Patch_ApplyCheats(1);
	// The log shows the address without its top bit. Only the byte cheat starts at this address:
	// its value is read for the comparison, differs from 0x12, and is then written. The other
	// cheats start lower.
	EXPECT_EQ(console.CountLines("TLB Miss, addr=0x7fffffff"), 2u) << console.Text(); // the byte read and write
	EXPECT_EQ(vtlbMemRead8(0xFFFFFFFF), 0u);
}

struct Code
{
	// The two words of one code line: k goes into the entry's address field and d into its data
	// field.
	uint32_t k, d;
};

struct ExtendedCase
{
	const char* what;
	std::vector<std::pair<uint32_t, uint32_t>> before; // words
	// Longer codes take consecutive entries, so order matters: {0x30400000, 0x00100000} followed
	// by {5, 0} adds 5 to the word at 0x00100000, turning 100 into 105.
	std::vector<Code> codes;
	// Whole words are compared, so a zero here also proves that a neighbouring address was left
	// untouched.
	std::vector<std::pair<uint32_t, uint32_t>> after; // words expected
};

class ExtendedCodes : public PatchTest, public ::testing::WithParamInterface<ExtendedCase>
{
};

TEST_P(ExtendedCodes, ChangeMemoryAsTheirKindSays)
{
	const ExtendedCase& c = GetParam();
	for (auto [a, v] : c.before)
		put32(a, v);
	// Fills the table directly, past the text parser, with enabled entries for the EE at place 1,
	// the place applied below.
	for (const Code& code : c.codes)
		CheatTable[cheatCount++] = PatchEntry{1, PatchExtended, PatchCpuEe, 1, code.k, code.d};
	Patch_ApplyCheats(1);
	for (auto [a, v] : c.after)
		EXPECT_EQ(get32(a), v) << c.what << " at " << std::hex << a;
	// No code may still be waiting for a further line once its sequence is complete.
	EXPECT_EQ(cheatExtendedState.pending, 0u) << c.what;
}

// Worked examples: the serial write's 0x00030002 means 3 words, 2 words apart, so 0x10, 0x11 and
// 0x12 land 8 bytes from each other. The three-level chain reads 0x00200000, then the word at
// +0x10, then the one at +0x20, and writes at 0x00400000 + 0x30. For OR, AND and XOR, 0xF0F0
// becomes 0xF0FF, then 0x00FF because the AND hits the upper byte, then 0x00F0. In 0xE002BEEF, 2
// is the number of entries to skip and 0xBEEF the halfword compared. A pointer of 3 counts as
// null.
INSTANTIATE_TEST_SUITE_P(Kinds, ExtendedCodes,
	::testing::Values(
		ExtendedCase{"8, 16, 32-bit writes (top bits cleared)", {},
			{{0x00100000, 0x1AB}, {0x10100004, 0x1BEEF}, {0x20100008, 0xCAFEF00D}},
			{{0x00100000, 0xAB}, {0x00100004, 0xBEEF}, {0x00100008, 0xCAFEF00D}}},
		ExtendedCase{"8 and 16-bit add and subtract", {{0x00100000, 0x00050010}},
			{{0x30000003, 0x00100000}, {0x30300002, 0x00100002}}, {{0x00100000, 0x00030013}}},
		ExtendedCase{"two-line 32-bit add and subtract", {{0x00100000, 100}, {0x00100004, 100}},
			{{0x30400000, 0x00100000}, {5, 0}, {0x30500000, 0x00100004}, {7, 0}},
			{{0x00100000, 105}, {0x00100004, 93}}},
		ExtendedCase{"serial write: 3 words 8 bytes apart, value step 1", {},
			{{0x40100000, 0x00030002}, {0x00000010, 0x00000001}},
			{{0x00100000, 0x10}, {0x00100008, 0x11}, {0x00100010, 0x12}, {0x00100018, 0}}},
		ExtendedCase{"serial write of count 0 writes nothing", {},
			{{0x40100000, 0x00000002}, {0x00000010, 0x00000001}, {0x20100020, 9}},
			{{0x00100000, 0}, {0x00100020, 9}}},
		ExtendedCase{"copy of 6 bytes", {{0x00100000, 0x44332211}, {0x00100004, 0x88776655}},
			{{0x50100000, 6}, {0, 0x00200000}}, {{0x00200000, 0x44332211}, {0x00200004, 0x00006655}}},
		ExtendedCase{"pointer write, one level: byte at pointer + offset", {{0x00100000, 0x00200000}},
			{{0x60100000, 0}, {0x00000004, 0x000000AA}}, {{0x00200004, 0xAA}}},
		ExtendedCase{"pointer write, one level: halfword at pointer + 2 * offset", {{0x00100000, 0x00200000}},
			{{0x60100000, 0}, {0x00000104, 0x0000BEEF}}, {{0x00200208, 0xBEEF}}},
		ExtendedCase{"pointer write through a null pointer writes nothing", {{0x00100000, 0x00000003}},
			{{0x60100000, 0}, {0x00000004, 0x000000AA}}, {{0x00000004, 0}, {0x00000007, 0}}},
		ExtendedCase{"pointer chain of one level with a value", {{0x00100000, 0x00200000}},
			{{0x60100000, 0x12345678}, {0x00020001, 0x00000010}}, {{0x00200010, 0x12345678}}},
		ExtendedCase{"pointer chain of three levels", {{0x00100000, 0x00200000}, {0x00200010, 0x00300000}, {0x00300020, 0x00400000}},
			{{0x60100000, 0xCAFEF00D}, {0x00020003, 0x00000010}, {0x00000020, 0x00000030}},
			{{0x00400030, 0xCAFEF00D}}},
		ExtendedCase{"pointer chain ending at a null pointer", {{0x00100000, 0x00200000}},
			{{0x60100000, 0xCAFEF00D}, {0x00020003, 0x00000010}, {0x00000020, 0x00000030}}, {{0x00000030, 0}}},
		ExtendedCase{"OR, AND and XOR", {{0x00100000, 0x0000F0F0}},
			{{0x70100000, 0x0000000F}, {0x70100001, 0x0020000F}, {0x70100000, 0x0040000F}}, {{0x00100000, 0x000000F0}}},
		ExtendedCase{"E test failing skips the next 2 extended entries", {{0x00100000, 0x1234}},
			{{0xE002BEEF, 0x00100000}, {0x20100010, 1}, {0x20100014, 2}, {0x20100018, 3}},
			{{0x00100010, 0}, {0x00100014, 0}, {0x00100018, 3}}},
		ExtendedCase{"E test passing skips nothing", {{0x00100000, 0xBEEF}},
			{{0xE002BEEF, 0x00100000}, {0x20100010, 1}}, {{0x00100010, 1}}},
		ExtendedCase{"halfword test failing skips one entry", {{0x00100000, 0x1234}},
			{{0xD0100000, 0x0000BEEF}, {0x20100010, 1}, {0x20100014, 2}}, {{0x00100010, 0}, {0x00100014, 2}}},
		ExtendedCase{"F does nothing", {}, {{0xF0100000, 0x12345678}}, {{0x00100000, 0}}}));

TEST_F(PatchTest, ACopyIsBoundedPerApplication)
{
	// Asks for a copy of 0xFFFFFFFF bytes; the next entry gives the destination and completes the
	// code.
	CheatTable[cheatCount++] = PatchEntry{1, PatchExtended, PatchCpuEe, 1, 0x50100000, 0xFFFFFFFF};
	CheatTable[cheatCount++] = PatchEntry{1, PatchExtended, PatchCpuEe, 1, 0x00000000, 0x00200000};
	Patch_ApplyCheats(1);
	// The memory is all zero, so this also shows that a copy writes its bytes without first
	// comparing them.
	EXPECT_EQ(fakeWrites, int(PatchCopyLimit));
	// A copy cut off at the limit is finished, not carried on at the next application.
	EXPECT_EQ(cheatExtendedState.pending, 0u);
}

TEST_F(PatchTest, TwoLineCodesDoNotCompleteWithTheOtherTable)
{
	put32(0x00100000, 100);
	// Only the first line of a two-line add; the patch table holds no second one.
	PatchTable[patchCount++] = PatchEntry{1, PatchExtended, PatchCpuEe, 1, 0x30400000, 0x00100000};
	CheatTable[cheatCount++] = PatchEntry{1, PatchExtended, PatchCpuEe, 1, 0x20100004, 7};
	// The patches must run first, so that the add is already waiting when the cheats are applied.
	// With one shared state, the cheat's entry would be taken as the number to add.
	Patch_ApplyPatches(1);
	Patch_ApplyCheats(1);
	EXPECT_EQ(get32(0x00100000), 100u);
	EXPECT_EQ(get32(0x00100004), 7u); // a plain write, not the second line of the add
	// The add's upper halfword stays recorded in the patch table's own state, still waiting for
	// its second line.
	EXPECT_EQ(patchExtendedState.pending, 0x3040u);
}

// --- Loading --------------------------------------------------------------------------------------

class PatchFiles : public PatchTest
{
protected:
	TempFolder folder;

	// Returns nothing, so an ASSERT can be used here, but a failure only leaves this function and
	// the calling test continues.
	void write(const std::string& name, const std::string& text)
	{
		ASSERT_TRUE(writeFileBytes(folder.File(name), std::vector<uint8_t>(text.begin(), text.end())));
	}
};

TEST_F(PatchFiles, PnachFilesMatchTheCrcWithoutRegardToCase)
{
	write("0badf00d.pnach", "comment=lower-case CRC\npatch=1,EE,00100000,word,1\r\n");
	write("0BADF00D_widescreen.PNACH", "  patch=1,EE,00100004,word,2\n//patch=1,EE,00100008,word,3\n");
	write("12345678.pnach", "patch=1,EE,0010000C,word,4\n");
	// This name starts with a dot, the next has another extension, and the one before has another
	// CRC, so none of the three may load.
	write(".0BADF00D.pnach", "patch=1,EE,00100010,word,5\n");
	write("0BADF00D.txt", "patch=1,EE,00100014,word,6\n");
	ConsoleCapture console;
	// The result counts entries, not files: one from each matching file, as the second patch line
	// of the widescreen file is commented out.
	EXPECT_EQ(Patch_LoadPnachFiles(L"0BADF00D", wxString::FromUTF8(folder.path.c_str()), L"Cheats"), 2);
	EXPECT_EQ(cheatCount, 2);
	EXPECT_EQ(console.CountLines("Found Cheats file: '0badf00d.pnach'"), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("Loaded 1 Cheats from '0BADF00D_widescreen.PNACH'"), 1u);
	EXPECT_EQ(console.CountLinesEqual("Overall 2 Cheats loaded"), 1u);

	const std::string missing = folder.File("none");
	EXPECT_EQ(Patch_LoadPnachFiles(L"0BADF00D", wxString::FromUTF8(missing.c_str()), L"Widescreen hacks"), 0);
	EXPECT_EQ(console.CountLines("The Widescreen hacks folder ('" + missing + "') is inaccessible. Skipping..."), 1u);
}

// A FIFO (it would block the boot), a folder, UTF-16 text and NUL bytes load nothing and say why;
// the plain file beside them still loads.
TEST_F(PatchFiles, FilesThatAreNoPatchTextSayWhyTheyLoadNothing)
{
	ASSERT_EQ(::mkfifo(folder.File("0BADF00D_fifo.pnach").c_str(), 0644), 0);
	// The length is needed because of the NULs: two bytes of byte order mark and six characters of
	// two bytes each make 14.
	const std::string utf16("\xFF\xFEp\0a\0t\0c\0h\0=\0", 14);
	write("0BADF00D_utf16.pnach", utf16);
	// A good line of 27 bytes and two NULs. The file is refused as a whole, so even the good line
	// does not load.
	write("0BADF00D_nul.pnach", std::string("patch=1,EE,00100000,word,1\n\0\0", 29));
	write("0BADF00D_plain.pnach", "patch=1,EE,00100004,word,2\n");
	const std::string archive = folder.File("fifo.zip");
	ASSERT_EQ(::mkfifo(archive.c_str(), 0644), 0);
	ConsoleCapture console;
	EXPECT_EQ(Patch_LoadPnachFiles(L"0BADF00D", wxString::FromUTF8(folder.path.c_str()), L"Cheats"), 1);
	EXPECT_EQ(console.CountLines("(Patch) Not loaded: " + folder.File("0BADF00D_fifo.pnach") + " is not a regular file"), 1u)
		<< console.Text();
	EXPECT_EQ(console.CountLines("(Patch) '0BADF00D_utf16.pnach' loads nothing: it is UTF-16 text, not UTF-8 or ASCII."), 1u);
	EXPECT_EQ(console.CountLines("(Patch) '0BADF00D_nul.pnach' loads nothing: it holds NUL bytes"), 1u);
	EXPECT_EQ(console.CountLines("Loaded 1 Cheats from '0BADF00D_plain.pnach'"), 1u);
	EXPECT_EQ(Patch_LoadFromArchive(L"0BADF00D", wxString::FromUTF8(archive.c_str())), 0);
	EXPECT_EQ(console.CountLines("(Patch) Not loaded: " + archive + " is not a regular file"), 1u) << console.Text();
}

// A file of far more cheats than the table holds: the table's limit is said once with the line, and
// the lines after it are summed up in one line instead of three log lines each.
TEST_F(PatchFiles, LinesPastAFullTableAreSummedUp)
{
	std::string text;
	for (int i = 0; i < 200000; i++)
		text += "patch=1,EE,00100000,word," + std::to_string(i % 10) + "\n";
	write("0BADF00D.pnach", text);
	ConsoleCapture console;
	EXPECT_EQ(Patch_LoadPnachFiles(L"0BADF00D", wxString::FromUTF8(folder.path.c_str()), L"Cheats"), MaxCheats);
	EXPECT_EQ(console.CountLines("Maximum number of cheats reached"), 2u) << "the first refusal and the sum";
	EXPECT_EQ(console.CountLines("(0BADF00D.pnach, line 1025)"), 1u) << console.Text().substr(0, 2000);
	// The accepted lines and the one already reported are taken off: 200000 - 1024 - 1 = 198975.
	EXPECT_EQ(console.CountLines("(Patch) 0BADF00D.pnach: " + std::to_string(200000 - MaxCheats - 1) +
		" further lines ignored (Maximum number of cheats reached)"), 1u);
	EXPECT_LT(console.Text().size(), 4096u);
}

TEST_F(PatchFiles, ArchiveMembersNamedForTheCrcAreLoaded)
{
	write("0BADF00D.pnach", "patch = 1 , EE , 00100000 , word , 11\n"
	                        "patch=1,EE,00100004,word,22\n");
	write("0badf00d_v2.pnach", "patch=1,EE,00100008,word,33\n");
	write("DEADBEEF.pnach", "patch=1,EE,0010000C,word,44\n");
	write("0BADF00D.pnach.txt", "patch=1,EE,00100010,word,55\n");
	const std::string archive = folder.File("cheats_ws.zip");
	// Changing into the folder first stores the members under their bare names, which is what gets
	// matched with the CRC. The test needs a zip program on the path.
	ASSERT_EQ(std::system(("cd " + shellQuote(folder.path) +
		" && zip -q cheats_ws.zip 0BADF00D.pnach 0badf00d_v2.pnach DEADBEEF.pnach 0BADF00D.pnach.txt").c_str()), 0);
	ConsoleCapture console;
	// Two cheats from the first member and one from the lower-case one. The other CRC and the name
	// ending in ".txt" are passed over.
	EXPECT_EQ(Patch_LoadFromArchive(L"0BADF00D", wxString::FromUTF8(archive.c_str())), 3);
	EXPECT_EQ(console.CountLines("Loading patch '0BADF00D.pnach' from archive"), 1u) << console.Text();
	Patch_ApplyCheats(1);
	EXPECT_EQ(get32(0x00100000), 0x11u); // split at '=' and ',' with the spaces trimmed
	EXPECT_EQ(get32(0x00100008), 0x33u);
	EXPECT_EQ(get32(0x0010000C), 0u);
	EXPECT_EQ(Patch_LoadFromArchive(L"0BADF00D", wxString::FromUTF8(folder.File("none.zip").c_str())), 0);
}

TEST_F(PatchFiles, GameDatabaseBlocksFillThePatchTable)
{
	GameDbRecord record;
	record.serial = L"SLUS-12345";
	// The block without a CRC serves games whose CRC has no block of its own.
	record.SetString(L"[patches]", L"patch=1,EE,00100000,word,1\n");
	record.SetString(L"[patches = 0BADF00D]", L"comment=for this CRC\npatch=0,EE,00100004,word,2\npatch=0,EE,00100008,word,3\n");
	// Pretends that an earlier game left five patches. Loading must start the table again at entry
	// 0 instead of adding after them.
	patchCount = 5;
	// The block for the CRC is used in place of the general one, not along with it, and its
	// comment line is not counted.
	EXPECT_EQ(Patch_FromGameDbBlock(L"0BADF00D", &record), 2);
	EXPECT_EQ(PatchTable[0].address, 0x00100004u);
	// No block names this CRC, so the general one is loaded, again from entry 0.
	EXPECT_EQ(Patch_FromGameDbBlock(L"12345678", &record), 1);
	EXPECT_EQ(PatchTable[0].address, 0x00100000u);
	// A game that is not in the database has no record, and a null pointer simply loads nothing.
	EXPECT_EQ(Patch_FromGameDbBlock(L"0BADF00D", nullptr), 0);
}
} // namespace
