// Splitting and joining, INI geometry texts, key/value lines, the 128-bit text and the byte hash.
#include "Utilities/StringUtils.h"

#include <wx/arrstr.h>
#include <wx/gdicmn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Copies the wx array into a standard vector of wide strings, so that one EXPECT_EQ compares
// length, order and content together.
std::vector<std::wstring> ToVector(const wxArrayString& a)
{
	std::vector<std::wstring> v;
	for (const wxString& s : a)
		v.push_back(s.ToStdWstring());
	return v;
}
} // namespace

TEST(SplitString, KeepsEmptyTokensAndAppends)
{
	wxArrayString list;
	list.Add(L"kept");
	// Both characters of ",;" separate. The text yields "a", an empty token between the two
	// commas, "b", "c" and an empty token after the last comma. They go behind the entry that was
	// already in the list.
	splitString(list, L"a,,b;c,", L",;");
	EXPECT_EQ(ToVector(list), (std::vector<std::wstring>{L"kept", L"a", L"", L"b", L"c", L""}));
}

TEST(JoinStringArray, SkipsEmptyEntriesWithoutSeparators)
{
	wxArrayString list;
	for (const wchar_t* s : {L"", L"one", L"", L"two", L""})
		list.Add(s);
	// An empty entry adds neither text nor a separator, wherever it stands, so joining does not
	// undo a split that produced empty tokens.
	EXPECT_EQ(joinStringArray(list, L", "), L"one, two");
	EXPECT_EQ(joinStringArray(wxArrayString(), L","), L"");
}

// One row serves both the point and the size parser. Just v[0] and v[1] are compared, and rows
// with ok set to false leave v unused.
struct GeometryCase
{
	const wchar_t* text;
	bool ok;
	int v[4];
};

class PointAndSizeTexts : public ::testing::TestWithParam<GeometryCase>
{
};

TEST_P(PointAndSizeTexts, ParseOrKeepDefault)
{
	const GeometryCase& c = GetParam();
	const wxPoint defPoint(-7, -9);
	// The start value (1, 1) is neither the default nor an expected result, so a parser that
	// leaves its output untouched on failure is caught.
	wxPoint p(1, 1);
	EXPECT_EQ(tryParsePoint(p, c.text, defPoint, L","), c.ok) << c.text;
	EXPECT_EQ(p, c.ok ? wxPoint(c.v[0], c.v[1]) : defPoint) << c.text;

	const wxSize defSize(33, 44);
	wxSize s(1, 1);
	EXPECT_EQ(tryParseSize(s, c.text, defSize, L","), c.ok) << c.text;
	EXPECT_EQ(s, c.ok ? wxSize(c.v[0], c.v[1]) : defSize) << c.text;
}

// Text after the second number is ignored, so "10,20,30" gives 10 and 20. Blanks may precede a
// number but not follow it: " 10,  20" parses and "10 ,20" does not. The limits are those of a
// 32-bit int, and one step beyond either limit fails. The minimum is written as a subtraction
// because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Table, PointAndSizeTexts,
	::testing::Values(GeometryCase{L"10,20", true, {10, 20}}, GeometryCase{L"-5,+6", true, {-5, 6}},
		GeometryCase{L" 10,  20", true, {10, 20}}, GeometryCase{L"10,20,30", true, {10, 20}},
		GeometryCase{L"10,20,", true, {10, 20}}, GeometryCase{L"2147483647,-2147483648", true, {2147483647, -2147483647 - 1}},
		GeometryCase{L"10", false, {}}, GeometryCase{L"", false, {}}, GeometryCase{L"10,", false, {}},
		GeometryCase{L"10,,20", false, {}}, GeometryCase{L"10 ,20", false, {}}, GeometryCase{L"1x,2", false, {}},
		GeometryCase{L"0x10,2", false, {}}, GeometryCase{L"2147483648,1", false, {}},
		GeometryCase{L"1,-2147483649", false, {}}, GeometryCase{L"-,1", false, {}}, GeometryCase{L"1.5,2", false, {}}));

TEST(RectTexts, FourNumbersPositionFirst)
{
	const wxRect def(9, 8, 7, 6);
	wxRect r;
	EXPECT_TRUE(tryParseRect(r, L"1,2,3,4", def, L","));
	EXPECT_EQ(r, wxRect(1, 2, 3, 4));
	// The fifth number is ignored, and negative positions are accepted.
	EXPECT_TRUE(tryParseRect(r, L"-1,-2,30,40,50", def, L","));
	EXPECT_EQ(r, wxRect(-1, -2, 30, 40));
	EXPECT_FALSE(tryParseRect(r, L"1,2,3", def, L","));
	EXPECT_EQ(r, def);
	// The empty token takes the third place, so the parse fails although the text holds four
	// numbers. As after the three-number text, r is set to the default instead of keeping its last
	// value.
	EXPECT_FALSE(tryParseRect(r, L"1,2,,3,4", def, L","));
	EXPECT_EQ(r, def);
	// The separator argument is a set of characters: the blank and the semicolon each end a
	// number.
	EXPECT_TRUE(tryParseRect(r, L"1 2;3 4", def, L" ;"));
	EXPECT_EQ(r, wxRect(1, 2, 3, 4));
}

TEST(GeometryTexts, PrintAndReadBack)
{
	EXPECT_EQ(pointToString(wxPoint(-3, 4), L","), L"-3,4");
	EXPECT_EQ(sizeToString(wxSize(640, 480), L"x"), L"640x480");
	EXPECT_EQ(rectToString(wxRect(-1, 2, 300, 400), L","), L"-1,2,300,400");

	// The limits of int, a zero width and a negative height must all survive printing and parsing,
	// so the parser may not reject a rectangle for its size.
	const wxRect extreme(-2147483647 - 1, 2147483647, 0, -1);
	wxRect back;
	ASSERT_TRUE(tryParseRect(back, rectToString(extreme, L","), wxRect(), L","));
	EXPECT_EQ(back, extreme);
}

TEST(U128Text, LowestWordFirst)
{
	// Each word is padded to eight upper-case hex digits, so 0x1 becomes 00000001. The prefix 0x
	// appears once, before words[0].
	const uint32_t words[4] = {0x1, 0xDEADBEEF, 0x00ABCDEF, 0xFFFFFFFF};
	EXPECT_EQ(u128ToString(words), L"0x00000001.DEADBEEF.00ABCDEF.FFFFFFFF");
}

struct KeyValueCase
{
	const wchar_t* line;
	bool isKeyValue;
	const wchar_t* key;
	const wchar_t* value;
};

TEST(KeyValueLines, TrimAndComments)
{
	// The split is at the first equals sign, so "a=b=c" gives "a" and "b=c". A line without one is
	// a key with an empty value. Comment marks count just at the very start of the line, and one
	// dash is not a mark, so "-1" is a key.
	const KeyValueCase cases[] = {
		{L"  Name  =  Some Game \t", true, L"Name", L"Some Game"},
		{L"BOOT2 = cdrom0:\\SLUS_200.62;1", true, L"BOOT2", L"cdrom0:\\SLUS_200.62;1"},
		{L"a=b=c", true, L"a", L"b=c"},
		{L"=value", true, L"", L"value"},
		{L"key=", true, L"key", L""},
		{L"  just a key  ", true, L"just a key", L""},
		{L"", true, L"", L""},
		{L"; comment = no", false, L"untouched", L"untouched"},
		{L"// comment", false, L"untouched", L"untouched"},
		{L"-- comment", false, L"untouched", L"untouched"},
		{L" ; indented is not a comment", true, L"; indented is not a comment", L""},
		{L"-1 = minus", true, L"-1", L"minus"},
	};
	for (const KeyValueCase& c : cases)
	{
		// The preset text tells a comment line, which must leave both outputs alone, from an empty
		// key or value, which must overwrite them.
		wxString key = L"untouched", value = L"untouched";
		EXPECT_EQ(parseKeyValueLine(c.line, key, value), c.isKeyValue) << c.line;
		EXPECT_EQ(key, c.key) << c.line;
		EXPECT_EQ(value, c.value) << c.line;

		// The object form has no earlier value to keep, so a comment line leaves its key and value
		// empty.
		const KeyValueLine kv(c.line);
		EXPECT_EQ(kv.IsKeyValue, c.isKeyValue);
		EXPECT_EQ(kv.Key, c.isKeyValue ? c.key : L"");
		EXPECT_EQ(kv.Value, c.isKeyValue ? c.value : L"");
	}
}

// Expected values: tests/common/Utilities/superfasthash_reference.py.
TEST(HashBytes, MatchesTheReference)
{
	struct Case
	{
		// Built with an explicit length where needed, so that zero bytes count as data.
		std::string bytes;
		uint32_t hash;
	};
	// The short lengths cover every remainder modulo four, and bytes from 0x80 up show whether the
	// sign of char matters. The single byte 0xff hashes to zero, so a zero result does not prove
	// that the input was empty.
	const Case cases[] = {
		{std::string("\x61", 1), 0x115EA782u},
		{std::string("\x80", 1), 0xF30533C4u},
		{std::string("\xff", 1), 0x00000000u},
		{std::string("\x61\x62", 2), 0x516B8B44u},
		{std::string("\x61\x62\x63", 3), 0xD2BE198Au},
		{std::string("\x61\x62\x80", 3), 0x81AA4BD5u},
		{std::string("\x61\x62\xff", 3), 0xC25F0954u},
		{std::string("\x61\x62\x63\x64", 4), 0xDAD8B8DBu},
		{std::string("\x61\x62\x63\x64\x65", 5), 0x51ED072Eu},
		{std::string("\x53\x4c\x55\x53\x2d\x32\x30\x30\x36\x32", 10), 0xDD0B011Bu},
		{std::string("\xff\xff\xff\xff\xff\xff\xff", 7), 0x0CC62BE8u},
		{std::string("\x00\x00\x00", 3), 0x95F4FD58u},
		{std::string("The quick brown fox jumps over the lazy dog"), 0x05BF7CE3u},
	};
	for (const Case& c : cases)
		EXPECT_EQ(hashBytes(c.bytes.data(), int(c.bytes.size())), c.hash) << c.bytes;

	std::string all;
	for (int i = 0; i < 256; i++)
		all += char(i);
	EXPECT_EQ(hashBytes(all.data(), int(all.size())), 0xE4EEF917u);
}

TEST(HashBytes, NothingHashesToZero)
{
	// A null pointer gives zero even with a positive length, and so does a valid pointer with a
	// zero or negative length.
	EXPECT_EQ(hashBytes(nullptr, 5), 0u);
	EXPECT_EQ(hashBytes("abc", 0), 0u);
	EXPECT_EQ(hashBytes("abc", -1), 0u);
}
