// Shift-JIS decoding against the C library's converter (iconv "SHIFT_JIS").
#include "Utilities/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <string>

namespace
{
// The C library's decoding of bytes to UTF-32 (empty when it refuses them).
class Reference
{
public:
	Reference() : m_cd(iconv_open("UTF-32LE", "SHIFT_JIS")) {}
	~Reference()
	{
		if (m_cd != iconv_t(-1))
			iconv_close(m_cd);
	}
	bool Ok() const { return m_cd != iconv_t(-1); }

	std::u32string Decode(const std::string& bytes)
	{
		iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
		std::string in(bytes);
		char32_t out[64];
		char* ip = in.data();
		size_t il = in.size();
		char* op = reinterpret_cast<char*>(out);
		size_t ol = sizeof(out);
		if (iconv(m_cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0)
			return {};
		return std::u32string(out, (sizeof(out) - ol) / 4);
	}

	// The one character of the bytes, or -1.
	long One(const std::string& bytes)
	{
		const std::u32string s = Decode(bytes);
		return s.size() == 1 ? long(s[0]) : -1;
	}

private:
	iconv_t m_cd;
};

bool IsLead(int b)
{
	return (b >= 0x81 && b <= 0x84) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA);
}

bool IsNeither(int b)
{
	return b == 0x80 || (b >= 0x85 && b <= 0x87) || b == 0xA0 || b >= 0xEB;
}

std::wstring W(const wxString& s)
{
	return s.ToStdWstring();
}
} // namespace

TEST(ShiftJis, ByteClasses)
{
	for (int b = 0; b < 256; b++)
		EXPECT_EQ(sjisByteClass[b], IsLead(b) ? 2 : IsNeither(b) ? 0 : 1) << std::hex << b;
}

TEST(ShiftJis, SingleBytesMatchTheCLibrary)
{
	Reference ref;
	ASSERT_TRUE(ref.Ok());
	for (int b = 0; b < 256; b++)
	{
		const char bytes[2] = {char(b), 0};
		int length = 0;
		const wchar_t c = shiftJisDecodeChar(bytes, length);
		if (b == 0 || IsLead(b))
			continue;
		EXPECT_EQ(length, 1) << std::hex << b;
		if (IsNeither(b))
			EXPECT_EQ(long(c), b) << "bytes of neither class stand for themselves: " << std::hex << b;
		else
			EXPECT_EQ(long(c), ref.One(std::string(1, char(b)))) << std::hex << b;
	}
	// JIS X 0201 in the C library too: yen sign, overline, half-width katakana.
	EXPECT_EQ(ref.One("\x5C"), 0xA5);
	EXPECT_EQ(ref.One("\x7E"), 0x203E);
	EXPECT_EQ(ref.One("\xA1"), 0xFF61);
}

TEST(ShiftJis, DoubleBytesMatchTheCLibraryAndUnmappedCellsAreReplaced)
{
	Reference ref;
	ASSERT_TRUE(ref.Ok());
	int mapped = 0;
	for (int lead = 0; lead < 256; lead++)
	{
		if (!IsLead(lead))
			continue;
		for (int trail = 1; trail < 256; trail++)
		{
			const char bytes[3] = {char(lead), char(trail), 0};
			int length = 0;
			const long ours = long(shiftJisDecodeChar(bytes, length));
			EXPECT_EQ(length, 2);
			long expected = ref.One(std::string(bytes, 2));
			// The system's table maps this cell to the backslash (the single byte 0x5C is the yen sign).
			if (lead == 0x81 && trail == 0x5F)
				expected = 0x5C;
			if (expected < 0)
				EXPECT_EQ(ours, 0xFFFD) << std::hex << lead << " " << trail;
			else
			{
				EXPECT_EQ(ours, expected) << std::hex << lead << " " << trail;
				mapped++;
			}
		}
	}
	EXPECT_GT(mapped, 6800);
}

TEST(ShiftJis, Strings)
{
	EXPECT_EQ(W(shiftJisToString("\x82\xA0\x41")), L"\x3042" L"A");
	EXPECT_EQ(W(shiftJisToString("\x81\x40\x81\x5F")), L"\x3000\\");
	// A lead byte with a trail byte no row maps.
	EXPECT_EQ(W(shiftJisToString("\x81\x7F" "B")), L"\xFFFD" L"B");
	// A lead byte before the terminator does not swallow it.
	const char early[] = "\x82\0XYZ";
	EXPECT_EQ(W(shiftJisToString(early)), L"\xFFFD");
	EXPECT_EQ(W(shiftJisToString("")), L"");

	// Round trip of a text the C library encodes.
	iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
	ASSERT_NE(cd, iconv_t(-1));
	std::string utf8 = "\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3 2 \xEF\xBD\xB1\xEF\xBE\x9D"; // "プレイステーション 2 ｱﾝ"
	char out[128] = {};
	char* ip = utf8.data();
	size_t il = utf8.size();
	char* op = out;
	size_t ol = sizeof(out) - 1;
	ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
	iconv_close(cd);
	EXPECT_EQ(shiftJisToString(out), wxString::FromUTF8(utf8.c_str()));
}

TEST(ShiftJis, StrideStopsAtTheLimit)
{
	// The byte after the limit would complete the character: it is not read.
	const char bytes[] = "ab\x82\xA0" "cd";
	EXPECT_EQ(W(shiftJisToStringStride(3, bytes)), L"ab\xFFFD");
	EXPECT_EQ(W(shiftJisToStringStride(4, bytes)), L"ab\x3042");
	EXPECT_EQ(W(shiftJisToStringStride(6, bytes)), L"ab\x3042" L"cd");
	EXPECT_EQ(W(shiftJisToStringStride(100, bytes)), L"ab\x3042" L"cd");
	EXPECT_EQ(W(shiftJisToStringStride(0, bytes)), L"");
	EXPECT_EQ(W(shiftJisToStringStride(-1, bytes)), L"");
}

TEST(ShiftJis, StrideReadsNothingBeyondTheLimit)
{
	// The text ends with a lead byte at the end of a page; the next page is inaccessible.
	const size_t page = size_t(sysconf(_SC_PAGESIZE));
	void* area = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(area, MAP_FAILED);
	char* guard = static_cast<char*>(area) + page;
	ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
	std::memcpy(guard - 3, "a\x82\xA0", 3);
	EXPECT_EQ(W(shiftJisToStringStride(3, guard - 3)), L"a\x3042");
	std::memcpy(guard - 3, "ab\x82", 3);
	EXPECT_EQ(W(shiftJisToStringStride(3, guard - 3)), L"ab\xFFFD");
	munmap(area, 2 * page);
}
