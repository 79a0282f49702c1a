// The INI access layer: text forms of every value type, read fall-backs, group scopes, relative
// paths and the do-nothing configuration.
#include "SettingsTestSupport.h"

#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace
{
std::string utf8(const wxString& s)
{
	// The buffer from utf8_str() is a temporary, so its bytes are copied into the returned string
	// before it goes away.
	return std::string(s.utf8_str());
}

// ---- bool --------------------------------------------------------------------------------------

struct BoolCase
{
	const char* stored;  // null: key missing
	bool defvalue;
	bool expected;
};

class IniBoolRead : public ::testing::TestWithParam<BoolCase>
{
};

// A null text makes an empty configuration, which is how the missing key is produced. The match is
// exact and case-sensitive: "Enabled", "true" and "yes" all read as false, even with a default of
// true.
TEST_P(IniBoolRead, OnlyEnabledOrOneIsTrue)
{
	const BoolCase& c = GetParam();
	IniText ini(c.stored ? wxString::Format(L"key=%s\n", c.stored) : wxString());
	IniReader reader(ini.config.get());
	// Starting from the opposite of the expected value makes a reader that leaves the variable
	// alone fail.
	bool value = !c.expected;
	reader.Entry(L"key", value, c.defvalue);
	EXPECT_EQ(value, c.expected);
}

// For the stored texts the default is the opposite of the expected result, so a pass cannot come
// from the fall-back. For the two missing keys the result has to be the default itself.
INSTANTIATE_TEST_SUITE_P(Texts, IniBoolRead,
	::testing::Values(BoolCase{"enabled", false, true}, BoolCase{"1", false, true}, BoolCase{"Enabled", true, false},
		BoolCase{"true", true, false}, BoolCase{"yes", true, false}, BoolCase{"disabled", true, false},
		BoolCase{nullptr, true, true}, BoolCase{nullptr, false, false}));

TEST(IniBool, WriterStoresEnabledOrDisabledAndARecordingReaderWritesTheDefaultBack)
{
	IniText ini;
	{
		IniWriter writer(ini.config.get());
		bool on = true, off = false;
		writer.Entry(L"on", on);
		writer.Entry(L"off", off);
	}
	EXPECT_EQ(utf8(ini.Read(L"on")), "enabled");
	EXPECT_EQ(utf8(ini.Read(L"off")), "disabled");

	// From here on wxConfig stores the default of a key it does not find. The default true has to
	// arrive as "enabled", the writer's own text form, and not as a number.
	ini.config->SetRecordDefaults(true);
	IniReader reader(ini.config.get());
	bool value = false;
	reader.Entry(L"missing", value, true);
	EXPECT_TRUE(value);
	EXPECT_EQ(utf8(ini.Read(L"missing")), "enabled");
}

// ---- points, sizes, rectangles --------------------------------------------------------------------

struct SizeCase
{
	const char* stored;
	int w, h;  // expected; the default is 1 x 2
};

class IniSizeRead : public ::testing::TestWithParam<SizeCase>
{
};

// A pair is taken whole or not at all: "640,x" gives 1 x 2, not 640 x 2.
TEST_P(IniSizeRead, TwoCompleteNumbersOrTheDefault)
{
	const SizeCase& c = GetParam();
	IniText ini(wxString::Format(L"size=\"%s\"\n", c.stored));
	IniReader reader(ini.config.get());
	// 99 x 99 is neither the default nor a result of any case, so an untouched variable shows up
	// as a failure.
	wxSize value(99, 99);
	reader.Entry(L"size", value, wxSize(1, 2));
	EXPECT_EQ(value, wxSize(c.w, c.h)) << c.stored;
}

// Text after the second number is ignored, so "640,480,12" reads as 640 x 480. A space is accepted
// after the comma but not before it. 4294967296 is 2 to the power of 32: it has to be refused as
// too large, where a wrapping conversion would give a width of 0.
INSTANTIATE_TEST_SUITE_P(Texts, IniSizeRead,
	::testing::Values(SizeCase{"640,480,12", 640, 480}, SizeCase{"640", 1, 2}, SizeCase{"640,x", 1, 2},
		SizeCase{"640, 480", 640, 480}, SizeCase{"640 ,480", 1, 2}, SizeCase{"640,", 1, 2},
		SizeCase{"-5,7", -5, 7}, SizeCase{"4294967296,1", 1, 2}));

TEST(IniGeometry, PointAndRectangleRoundTrip)
{
	IniText ini;
	wxPoint point(-3, 40);
	wxRect rect(1, 2, 300, 400);
	{
		IniWriter writer(ini.config.get());
		writer.Entry(L"point", point);
		writer.Entry(L"rect", rect);
	}
	EXPECT_EQ(utf8(ini.Read(L"point")), "-3,40");
	// A rectangle is stored as x, y, width and height, not as two corners: 300 and 400 are the
	// sizes given to the constructor.
	EXPECT_EQ(utf8(ini.Read(L"rect")), "1,2,300,400");
	IniReader reader(ini.config.get());
	wxPoint p;
	wxRect r;
	reader.Entry(L"point", p);
	reader.Entry(L"rect", r);
	EXPECT_EQ(p, point);
	EXPECT_EQ(r, rect);
}

// ---- FixedInt ------------------------------------------------------------------------------------

struct FixedCase
{
	const char* stored;  // null: key missing
	int32_t expected;    // the field starts as 777
};

class IniFixedRead : public ::testing::TestWithParam<FixedCase>
{
};

// Unlike the other value types, this one does not take the default passed to Entry. With "fast" or
// no key the field keeps its 777, and 12345 is not the result of any case.
TEST_P(IniFixedRead, ParsedOrFieldKept)
{
	const FixedCase& c = GetParam();
	IniText ini(c.stored ? wxString::Format(L"f=%s\n", c.stored) : wxString());
	IniReader reader(ini.config.get());
	Fixed100 value = Fixed100::FromRaw(777);
	reader.Entry(L"f", value, Fixed100::FromRaw(12345));
	EXPECT_EQ(value.Value, c.expected);
}

// The raw value counts hundredths, so "59.94" is 5994 and the single decimal of "59.9" counts as
// tenths, giving 5990. In "-0.05" the whole part is zero, so the sign has to be taken from the
// text and not from the parsed whole number.
INSTANTIATE_TEST_SUITE_P(Texts, IniFixedRead,
	::testing::Values(FixedCase{"59.94", 5994}, FixedCase{"60", 6000}, FixedCase{"59.9", 5990},
		FixedCase{"-0.05", -5}, FixedCase{"-1.50", -150}, FixedCase{"fast", 777}, FixedCase{nullptr, 777}));

TEST(FixedInt, TextFormsIncludingNegatives)
{
	// Two decimals are always written: raw 5 becomes "0.05" and 10000 becomes "100.00". Raw -5
	// divided by 100 has a whole part of 0, which carries no sign, so the minus needs separate
	// handling.
	const std::pair<int32_t, const char*> cases[] = {
		{5994, "59.94"}, {5, "0.05"}, {10000, "100.00"}, {-5, "-0.05"}, {-150, "-1.50"}, {0, "0.00"}};
	for (const auto& c : cases)
	{
		IniText ini;
		Fixed100 v = Fixed100::FromRaw(c.first);
		IniWriter(ini.config.get()).Entry(L"f", v);
		EXPECT_EQ(utf8(ini.Read(L"f")), c.second);
		Fixed100 back;
		IniReader(ini.config.get()).Entry(L"f", back);
		EXPECT_EQ(back.Value, c.first);
	}
	// A product past 32 bits neither wraps nor traps.
	EXPECT_EQ(Fixed100::FromRaw(0x7FFFFFFF).DivideInto(1), 0x7FFFFFFF);
	// The expected 50000 is 50000000 * 100 / 100000, and the product 5000000000 does not fit in 32
	// bits. In the check above, the divisor 1 leaves the quotient too large as well, and the
	// result stops at the largest 32-bit value.
	EXPECT_EQ(Fixed100::FromRaw(50000000).DivideInto(100000), 50000);
}

// ---- integers and enumerations ---------------------------------------------------------------------

TEST(IniIntegers, DecimalOrTheDefault)
{
	// 4294967295 is the largest 32-bit unsigned value and does not fit in an int, so it shows that
	// unsigned keys have a range of their own. The key "c" is read once as int and once as
	// unsigned, with different defaults, to cover the fall-back of both.
	IniText ini(L"a=42\nb=-7\nc=bogus\nd=4294967295\n");
	IniReader reader(ini.config.get());
	int a = 0, b = 0, c = 0;
	unsigned d = 0, e = 0, f = 0;
	reader.Entry(L"a", a, 1);
	reader.Entry(L"b", b, 1);
	reader.Entry(L"c", c, 5);
	reader.Entry(L"d", d, 1u);
	reader.Entry(L"missing", e, 9u);
	reader.Entry(L"c", f, 3u);
	EXPECT_EQ(a, 42);
	EXPECT_EQ(b, -7);
	EXPECT_EQ(c, 5);
	EXPECT_EQ(d, 4294967295u);
	EXPECT_EQ(e, 9u);
	EXPECT_EQ(f, 3u);
}

// The position in the table is the stored number: 0 is "ntsc" and 1 is "pal". The null entry ends
// the list, and without it a search for an unknown name would run past the array.
const wchar_t* const regionNames[] = {L"ntsc", L"pal", nullptr};

TEST(IniEnum, NamesMatchExactlyAndUnknownNamesFallBackWithAWarning)
{
	IniText ini(L"exact=pal\ncaps=PAL\n");
	IniReader reader(ini.config.get());
	int value = 0;
	reader.EntryEnum(L"exact", value, regionNames, 0);
	EXPECT_EQ(value, 1);

	// The capture starts after the exact match, so the warning can only come from "PAL". The
	// variable still holds 1 from the first read, which makes the 0 below proof that the default
	// was assigned.
	ConsoleCapture capture;
	reader.EntryEnum(L"caps", value, regionNames, 0);
	EXPECT_EQ(value, 0);
	EXPECT_NE(capture.Text().find("Unrecognized value 'PAL' on key 'caps'"), std::string::npos);
}

TEST(IniEnum, AnIllegalValueIsSavedAsTheDefaultNameAfterTwoWarnings)
{
	IniText ini;
	IniWriter writer(ini.config.get());
	int value = 7;
	ConsoleCapture capture;
	// Only 0 and 1 have names, so 7 is illegal. The writer stores the name of the default, index
	// 1, and also corrects the caller's variable, so memory and file agree afterwards.
	writer.EntryEnum(L"region", value, regionNames, 1);
	EXPECT_EQ(utf8(ini.Read(L"region")), "pal");
	EXPECT_EQ(value, 1);
	const std::string text = capture.Text();
	EXPECT_NE(text.find("An illegal enumerated index was detected when saving 'region'"), std::string::npos);
	EXPECT_NE(text.find("Illegal Value: 7"), std::string::npos);
}

TEST(IniEnum, AnOutOfRangeDefaultIsTruncatedToTheLastName)
{
	IniText ini;
	IniReader reader(ini.config.get());
	int value = 0;
	ConsoleCapture capture;
	// The default 5 lies past the two names and is cut to the last valid index, 1. Starting from 0
	// shows that the truncated default really reaches the variable.
	reader.EntryEnum(L"missing", value, regionNames, 5);
	EXPECT_EQ(value, 1);
	EXPECT_NE(capture.Text().find("(LoadSettings) Default enumeration index is out of bounds. Truncating."),
		std::string::npos);
}

// ---- texts and paths ---------------------------------------------------------------------------------

TEST(IniText, DollarAndPercentAreKeptAsWritten)
{
	// The variable has to exist: wxWidgets leaves the name of an unset one in the text even when
	// it expands, and the test would then pass for the wrong reason.
	setenv("QUARN_TEST_VAR", "expanded", 1);
	IniText ini(L"t=$QUARN_TEST_VAR/%QUARN_TEST_VAR%\nd=/tmp/$QUARN_TEST_VAR\n");
	IniReader reader(ini.config.get());
	wxString text;
	wxDirName dir;
	reader.Entry(L"t", text);
	reader.Entry(L"d", dir, wxDirName(), false);
	EXPECT_EQ(utf8(text), "$QUARN_TEST_VAR/%QUARN_TEST_VAR%");
	EXPECT_EQ(utf8(dir.ToString()), "/tmp/$QUARN_TEST_VAR");
}

TEST(IniPaths, AFileUnderTheRelativeBaseIsStoredRelativeAndReadBackAbsolute)
{
	// The base is shared by the whole process. It is set before both the writing and the reading,
	// since the same base is removed from a path on the way out and put in front of it on the way
	// in.
	iniSetRelativeBase(wxDirName(L"/opt/quarn"));
	IniText ini;
	wxFileName inside(L"/opt/quarn/bios/scph.bin"), outside(L"/srv/iso/game.iso");
	wxDirName folder(L"/opt/quarn/memcards");
	{
		IniWriter writer(ini.config.get());
		writer.Entry(L"inside", inside, wxFileName(), true);
		writer.Entry(L"outside", outside, wxFileName(), true);
		writer.Entry(L"folder", folder, wxDirName(), true);
	}
	EXPECT_EQ(utf8(ini.Read(L"inside")), "bios/scph.bin");
	// A path outside the base has no relative form here and stays absolute, so it reads back
	// unchanged whatever the base is.
	EXPECT_EQ(utf8(ini.Read(L"outside")), "/srv/iso/game.iso");
	EXPECT_EQ(utf8(ini.Read(L"folder")), "memcards");

	IniReader reader(ini.config.get());
	wxFileName f1, f2;
	wxDirName d;
	reader.Entry(L"inside", f1, wxFileName(), true);
	reader.Entry(L"outside", f2, wxFileName(), true);
	reader.Entry(L"folder", d, wxDirName(), true);
	EXPECT_EQ(utf8(f1.GetFullPath()), "/opt/quarn/bios/scph.bin");
	EXPECT_EQ(utf8(f2.GetFullPath()), "/srv/iso/game.iso");
	EXPECT_EQ(utf8(d.ToString()), "/opt/quarn/memcards");
	// An empty base ends the relative handling, so paths in later tests do not depend on this
	// folder.
	iniSetRelativeBase(wxDirName());
}

TEST(IniPaths, AnEmptyDirectoryKeyReadsAsTheDefault)
{
	// The key exists but holds nothing. It counts as missing, so the directory becomes the default
	// and neither stays at its old value nor turns empty.
	IniText ini(L"dir=\n");
	IniReader reader(ini.config.get());
	wxDirName d(L"/somewhere");
	reader.Entry(L"dir", d, wxDirName(L"/default/dir"));
	EXPECT_EQ(utf8(d.ToString()), "/default/dir");
}

// ---- groups and the do-nothing configuration ----------------------------------------------------------

TEST(IniGroups, PlainNamesNestAndSlashNamesAreAbsolute)
{
	IniText ini;
	{
		IniWriter writer(ini.config.get());
		// A scope enters its group when constructed and leaves it when destroyed. It is declared
		// after the writer it refers to, so it is destroyed first.
		IniGroupScope core(writer, L"EmuCore");
		{
			IniGroupScope gs(writer, L"GS");
			bool b = true;
			writer.Entry(L"nested", b);
		}
		{
			// The leading slash makes the name start at the root although EmuCore is still open,
			// so the key lands in /PopupDisablers and not in /EmuCore/PopupDisablers.
			IniGroupScope popups(writer, L"/PopupDisablers");
			bool b = true;
			writer.Entry(L"top", b);
		}
		bool b = false;
		// Both inner scopes have ended, so this entry shows that each of them put the path back to
		// EmuCore, even the absolute one.
		writer.Entry(L"inCore", b);
	}
	EXPECT_EQ(utf8(ini.Read(L"/EmuCore/GS/nested")), "enabled");
	EXPECT_EQ(utf8(ini.Read(L"/PopupDisablers/top")), "enabled");
	EXPECT_EQ(utf8(ini.Read(L"/EmuCore/inCore")), "disabled");
}

TEST(IniNullConfig, ReadersTakeTheDefaultsAndWritersStoreNothing)
{
	IniReader reader(&nullConfig);
	bool b = false;
	int i = 0;
	wxSize s;
	wxString t;
	int e = 0;
	reader.Entry(L"b", b, true);
	reader.Entry(L"i", i, 5);
	reader.Entry(L"s", s, wxSize(3, 4));
	reader.Entry(L"t", t, L"text");
	reader.EntryEnum(L"e", e, regionNames, 1);
	EXPECT_TRUE(b);
	EXPECT_EQ(i, 5);
	EXPECT_EQ(s, wxSize(3, 4));
	EXPECT_EQ(utf8(t), "text");
	EXPECT_EQ(e, 1);

	IniWriter writer(&nullConfig);
	writer.Entry(L"t", t);
	EXPECT_FALSE(nullConfig.HasEntry(L"t"));
	EXPECT_EQ(nullConfig.GetNumberOfEntries(), 0u);

	// With a null configuration pointer the fixed-point rule still holds: the field keeps 321 and
	// does not take the default 1. The cast gives the null a definite type for choosing the
	// constructor.
	IniReader none(static_cast<wxConfigBase*>(nullptr));
	Fixed100 f = Fixed100::FromRaw(321);
	none.Entry(L"f", f, Fixed100::FromRaw(1));
	EXPECT_EQ(f.Value, 321);
}
// ---- lenient reading ---------------------------------------------------------------------------

// Lines the toolkit's parser would stop on (asserting in a dialog) are left out with a line naming
// the file and the line; a repeated section's entries join the first; the rest reads as written.
struct LenientCase
{
	const char* what;
	std::string text;
	std::string cleaned;
	std::vector<std::string> logged;
};

class IniLenientRead : public ::testing::TestWithParam<LenientCase>
{
};

TEST_P(IniLenientRead, SkipsWhatTheParserCannotTakeAndSaysWhere)
{
	const LenientCase& c = GetParam();
	ConsoleCapture console;
	const std::string cleaned = IniFileText::Clean(std::vector<uint8_t>(c.text.begin(), c.text.end()), L"t.ini");
	EXPECT_EQ(cleaned, c.cleaned) << c.what;
	for (const std::string& line : c.logged)
		EXPECT_EQ(console.CountLines(line), 1u) << c.what << "\n" << console.Text();
	// An empty list demands complete silence, so repairs such as line ends and encoding must not
	// be reported.
	if (c.logged.empty())
	{
		EXPECT_EQ(console.Text(), "") << c.what;
	}

	// The toolkit takes the cleaned text without a word.
	wxStringInputStream in(wxString::FromUTF8(cleaned.c_str()));
	wxFileConfig config(in);
}

// A repeated section's entries move up to the first one, so c=3 lands before [B]. Group paths are
// normalised before comparing: A/./C/../B is A/B. A broken header is dropped alone, which leaves
// its k=v in the group before it, here the root. The binary text needs its length of 18 because it
// contains null bytes. After five reported lines the rest are only counted: seven bad lines give
// five messages and "2 further".
INSTANTIATE_TEST_SUITE_P(Files, IniLenientRead,
	::testing::Values(
		LenientCase{"entry without a name", "[A]\n=value\nk=v\n", "[A]\nk=v\n", {"t.ini, line 2: an entry without a name"}},
		LenientCase{"escaped spaces only", "[A]\n \\  = v\n", "[A]\n", {"t.ini, line 2: an entry without a name"}},
		LenientCase{"repeated section", "[A]\na=1\n[B]\nb=2\n[A]\nc=3\n", "[A]\na=1\nc=3\n[B]\nb=2\n",
			{"t.ini, line 5: section [A] repeated; its entries join the first one."}},
		LenientCase{"the same group by another path", "[A/B]\nx=1\n[A/./C/../B]\ny=2\n", "[A/B]\nx=1\ny=2\n",
			{"t.ini, line 3: section [A/B] repeated"}},
		LenientCase{"header without a name or bracket", "[]\n[/]\n[A\nk=v\n", "k=v\n",
			{"t.ini, line 1: a section header without a name", "t.ini, line 2: a section header without a name",
				"t.ini, line 3: a section header without \"]\""}},
		LenientCase{"binary bytes", std::string("[A]\nk=v\x01\n\0\0=\xff\nj=w\n", 18), "[A]\nj=w\n",
			{"t.ini, line 2: control bytes", "t.ini, line 3: control bytes"}},
		LenientCase{"no equals sign", "[A]\njunk\n; comment\n# too\n\n", "[A]\n; comment\n# too\n\n",
			{"t.ini, line 2: no \"=\""}},
		LenientCase{"CR and CRLF lines, a BOM, Latin-1", "\xEF\xBB\xBF[A]\r\nk=v\rl=\xE9\n", "[A]\nk=v\nl=\xC3\xA9\n", {}},
		LenientCase{"many bad lines", "=1\n=2\n=3\n=4\n=5\n=6\n=7\n", "",
			{"t.ini, line 5: an entry without a name", "t.ini: 2 further malformed lines skipped."}}));

// A settings file that is no regular file (a FIFO would block the start) is not read and never
// replaced; a file with a bad line is read without it and written back only when something changes.
TEST(IniFileConfigFiles, OnlyRegularFilesAreReadAndAChangeIsWhatWritesThem)
{
	TempFolder folder;
	const std::string fifo = folder.File("fifo.ini");
	// Nobody holds the other end of the FIFO, so a plain open for reading would hang the test
	// here.
	ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
	ConsoleCapture console;
	{
		std::unique_ptr<IniFileConfig> config(openFileConfig(wxString::FromUTF8(fifo.c_str())));
		config->Write(L"k", L"v");
		EXPECT_FALSE(config->Flush());
	}
	EXPECT_EQ(console.CountLines("(Settings) The settings file is not read and will not be written: " + fifo + " is not a regular file"), 1u)
		<< console.Text();
	struct stat st;
	// The configuration is destroyed by now, with a change pending, so this also covers a write at
	// destruction. stat() looks at the file without opening it.
	ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));

	const std::string bad = folder.File("bad.ini");
	ASSERT_TRUE(writeFileBytes(bad, {'[', 'A', ']', '\n', '=', '1', '\n', 'k', '=', 'v', '\n'}));
	{
		std::unique_ptr<IniFileConfig> config(openFileConfig(wxString::FromUTF8(bad.c_str())));
		EXPECT_EQ(config->Read(L"A/k", L""), L"v");
	}
	// All 11 bytes are still there, the three of the bad line "=1" included, so reading alone did
	// not clean the file on disk.
	EXPECT_EQ(readFileBytes(bad).size(), 11u) << "unchanged settings are not written";
	{
		std::unique_ptr<IniFileConfig> config(openFileConfig(wxString::FromUTF8(bad.c_str())));
		// There is no Flush() here: destroying the configuration at the end of the block writes
		// the change. The new text comes from the cleaned entries, so the bad line disappears with
		// this first write.
		config->Write(L"A/j", L"w");
	}
	const std::vector<uint8_t> written = readFileBytes(bad);
	EXPECT_EQ(std::string(written.begin(), written.end()), "[A]\nk=v\nj=w\n");
}
} // namespace
