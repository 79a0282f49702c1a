/*
 * Checks the printf-style formatting behind strFormat and the pooled FastFormatWide and
 * FastFormatNarrow buffers, and ends with a holder of per-thread values. A table of formats goes
 * through both the engine and std::snprintf, and the texts must agree once the exponent width is
 * evened out; conversions that differ from C are compared with fixed strings. The pool tests count
 * the formatters alive on the running thread, so each test must end its own before the next one
 * starts. Two tests also clear the global fastFormatPoolReady and must set it back.
 */
#include "TestSupport/ConsoleCapture.h"
#include "Utilities/Console.h"
#include "Utilities/FastFormat.h"
#include "Utilities/TlsVariable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------------------
//  The printf engine against the C library
// ---------------------------------------------------------------------------------------

enum class Arg
{
	None,
	Int,
	Int64,
	Char,
	Text,
	Double,
};

// Only the member that kind selects reaches the formatter, which is why Double rows write a 0 for
// i first and Text rows write 0, 0 before the string.
struct EngineCase
{
	const char* fmt;
	Arg kind;
	long long i = 0;
	double d = 0;
	const char* s = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its format instead
// of dumping the bytes of the struct.
void PrintTo(const EngineCase& c, std::ostream* os)
{
	*os << '"' << c.fmt << '"';
}

// Runs one case through either formatter; the format is the case's, not a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
std::string viaEngine(const EngineCase& c)
{
	std::string out;
	switch (c.kind)
	{
		case Arg::None: strFormat(out, c.fmt); break;
		// The cast makes the variadic argument as wide as %d reads; a long long passed here would
		// not match the format.
		case Arg::Int: strFormat(out, c.fmt, int(c.i)); break;
		case Arg::Int64: strFormat(out, c.fmt, c.i); break;
		case Arg::Char: strFormat(out, c.fmt, int(c.i)); break;
		case Arg::Text: strFormat(out, c.fmt, c.s); break;
		case Arg::Double: strFormat(out, c.fmt, c.d); break;
	}
	return out;
}

std::string viaLibc(const EngineCase& c)
{
	// snprintf cuts silently, so the text of a new table row has to fit in 511 characters.
	char buf[512];
	switch (c.kind)
	{
		case Arg::None: std::snprintf(buf, sizeof(buf), c.fmt); break;
		case Arg::Int: std::snprintf(buf, sizeof(buf), c.fmt, int(c.i)); break;
		// The table spells the 64-bit length as L, which glibc takes as ll for integers; standard
		// C defines L for floating-point conversions only.
		case Arg::Int64: std::snprintf(buf, sizeof(buf), c.fmt, c.i); break;
		case Arg::Char: std::snprintf(buf, sizeof(buf), c.fmt, int(c.i)); break;
		case Arg::Text: std::snprintf(buf, sizeof(buf), c.fmt, c.s); break;
		case Arg::Double: std::snprintf(buf, sizeof(buf), c.fmt, c.d); break;
	}
	return buf;
}
#pragma GCC diagnostic pop

// The engine prints exponents with three digits; the C library with at least two.
std::string widenExponent(std::string text)
{
	const size_t e = text.find_first_of("eE");
	// A sign must follow the letter, so ordinary words pass through: in "plain text" the e is
	// followed by x, and in "100% sure" it is the last character, which the size check catches.
	if (e != std::string::npos && e + 1 < text.size() && (text[e + 1] == '+' || text[e + 1] == '-'))
	{
		// Counts everything after the sign, so the exponent has to end the text. "1.500000e+00"
		// has two digits and becomes "1.500000e+000", while "-1.5e+300" already has three and
		// stays.
		const size_t digits = text.size() - (e + 2);
		if (digits == 2)
			text.insert(e + 2, "0");
	}
	return text;
}

class PrintfEngineVsLibc : public ::testing::TestWithParam<EngineCase>
{
};

TEST_P(PrintfEngineVsLibc, SameText)
{
	// Only the library's text is widened; the engine has to produce the three digits by itself.
	EXPECT_EQ(viaEngine(GetParam()), widenExponent(viaLibc(GetParam())));
}

// The trailing | makes padding on the right visible. Several rows sit on a rounding or notation
// edge: 9.999 with %.2f gains a digit and gives 10.00, 999999.7 with %g rounds up to 1e+06 before
// the widening, and 0.0001234 stays in fixed notation while 0.00001234 switches to an exponent.
INSTANTIATE_TEST_SUITE_P(Table, PrintfEngineVsLibc, ::testing::Values(
	EngineCase{"plain text", Arg::None},
	EngineCase{"100%% sure", Arg::None},
	EngineCase{"%d", Arg::Int, 0},
	EngineCase{"%d", Arg::Int, -42},
	EngineCase{"%d", Arg::Int, INT_MIN},
	EngineCase{"%i|", Arg::Int, INT_MAX},
	EngineCase{"%6d|", Arg::Int, -42},
	EngineCase{"%-6d|", Arg::Int, 42},
	EngineCase{"%06d", Arg::Int, -42},
	EngineCase{"%-06d|", Arg::Int, 42},
	EngineCase{"%+d", Arg::Int, 42},
	EngineCase{"% d", Arg::Int, 42},
	EngineCase{"%+ d", Arg::Int, 7},
	EngineCase{"%.3d", Arg::Int, 7},
	EngineCase{"%8.3d|", Arg::Int, -7},
	EngineCase{"%u", Arg::Int, -1},
	EngineCase{"%o", Arg::Int, 8},
	EngineCase{"%#o", Arg::Int, 8},
	EngineCase{"%x", Arg::Int, 255},
	EngineCase{"%#x", Arg::Int, 255},
	EngineCase{"%#10x|", Arg::Int, 255},
	EngineCase{"%#010x", Arg::Int, 255},
	EngineCase{"%X", Arg::Int, 0xABCDEF},
	EngineCase{"%08X", Arg::Int, 0xBEEF},
	EngineCase{"%-8x|", Arg::Int, 0xBEEF},
	EngineCase{"%x", Arg::Int, -1},
	EngineCase{"%Ld", Arg::Int64, LLONG_MIN},
	EngineCase{"%Ld", Arg::Int64, 1234567890123LL},
	EngineCase{"%Lu", Arg::Int64, -1},
	EngineCase{"%Lx", Arg::Int64, 0x123456789ABCDEFLL},
	EngineCase{"%016LX", Arg::Int64, 0xFEDCBA98LL},
	EngineCase{"%c", Arg::Char, 'A'},
	EngineCase{"%4c|", Arg::Char, 'x'},
	EngineCase{"%-4c|", Arg::Char, 'x'},
	EngineCase{"%s", Arg::Text, 0, 0, "hello"},
	EngineCase{"[%s]", Arg::Text, 0, 0, ""},
	EngineCase{"%10s|", Arg::Text, 0, 0, "right"},
	EngineCase{"%-10s|", Arg::Text, 0, 0, "left"},
	EngineCase{"%.2s", Arg::Text, 0, 0, "abc"},
	EngineCase{"%5.2s|", Arg::Text, 0, 0, "abc"},
	EngineCase{"%.0s|", Arg::Text, 0, 0, "abc"},
	EngineCase{"%f", Arg::Double, 0, 1.5},
	EngineCase{"%f", Arg::Double, 0, 0.0},
	EngineCase{"%f", Arg::Double, 0, -2.25},
	EngineCase{"%f", Arg::Double, 0, 3.14159265358979},
	EngineCase{"%f", Arg::Double, 0, 123456789.125},
	EngineCase{"%.3f", Arg::Double, 0, 0.0006},
	EngineCase{"%.3f", Arg::Double, 0, 0.0004},
	EngineCase{"%.2f", Arg::Double, 0, 9.999},
	EngineCase{"%.1f", Arg::Double, 0, 0.96},
	EngineCase{"%.0f", Arg::Double, 0, 2.6},
	EngineCase{"%#.0f", Arg::Double, 0, 3.0},
	EngineCase{"%.10f", Arg::Double, 0, 0.1},
	EngineCase{"%10.3f|", Arg::Double, 0, -1.5},
	EngineCase{"%-10.1f|", Arg::Double, 0, 2.75},
	EngineCase{"%+f", Arg::Double, 0, 1.0},
	EngineCase{"% .2f", Arg::Double, 0, 1.0},
	EngineCase{"%010.2f", Arg::Double, 0, -3.14159},
	EngineCase{"%e", Arg::Double, 0, 1.5},
	EngineCase{"%e", Arg::Double, 0, 0.15},
	EngineCase{"%e", Arg::Double, 0, 0.0},
	EngineCase{"%E", Arg::Double, 0, 12345.678},
	EngineCase{"%.2e", Arg::Double, 0, -9.996},
	EngineCase{"%.0e", Arg::Double, 0, 7.0},
	EngineCase{"%#.0e", Arg::Double, 0, 7.0},
	EngineCase{"%e", Arg::Double, 0, 6.02214076e23},
	EngineCase{"%e", Arg::Double, 0, 1.602e-19},
	EngineCase{"%g", Arg::Double, 0, 0.0},
	EngineCase{"%g", Arg::Double, 0, 0.5},
	EngineCase{"%g", Arg::Double, 0, 123.456},
	EngineCase{"%g", Arg::Double, 0, 0.0001234},
	EngineCase{"%g", Arg::Double, 0, 0.00001234},
	EngineCase{"%g", Arg::Double, 0, 100000.0},
	EngineCase{"%g", Arg::Double, 0, 1000000.0},
	EngineCase{"%g", Arg::Double, 0, 999999.7},
	EngineCase{"%.3g", Arg::Double, 0, 1234.5},
	EngineCase{"%.0g", Arg::Double, 0, 0.3},
	EngineCase{"%#g", Arg::Double, 0, 1.0},
	EngineCase{"%G", Arg::Double, 0, 0.25},
	EngineCase{"%G", Arg::Double, 0, 1e-10},
	EngineCase{"%g", Arg::Double, 0, -1.5e300},
	EngineCase{"%f", Arg::Double, 0, INFINITY},
	EngineCase{"%e", Arg::Double, 0, -INFINITY},
	EngineCase{"%G", Arg::Double, 0, NAN}));

// ---------------------------------------------------------------------------------------
//  The engine's own conversions
// ---------------------------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-overflow"

TEST(PrintfEngine, ConversionsOfItsOwn)
{
	std::string out;
	// A null text prints a marker instead of being read. The second conversion takes two
	// characters of "abc" and pads them to five.
	strFormat(out, "%s|%5.2s|", static_cast<const char*>(nullptr), "abc");
	EXPECT_EQ(out, "<NULL>|   ab|");

	// Two differences from C, which would print 0XFF and a bare 0: the prefix keeps its small x
	// under %#X, and zero gets a prefix too.
	strFormat(out, "%#X %#x", 255, 0);
	EXPECT_EQ(out, "0xFF 0x0");

	// The pointer comes out as eight zero-padded hex digits without a prefix, where glibc would
	// print 0x1234.
	strFormat(out, "%p", reinterpret_cast<void*>(0x1234));
	EXPECT_EQ(out, "00001234");

	// An unknown conversion and a lone percent sign at the end are copied as they stand, and the
	// argument goes unused.
	strFormat(out, "%q|%", 1);
	EXPECT_EQ(out, "%q|%");

	const unsigned char ip[] = {192, 168, 0, 1};
	const unsigned char mac[] = {0x00, 0x1b, 0xa9, 0x0c, 0xde, 0xf0};
	// In C, %a prints a hexadecimal floating-point number. Here it reads four bytes as a dotted
	// IPv4 address, %la reads six bytes as a MAC address, and %lA does the same in capitals.
	strFormat(out, "%a %la %lA", ip, mac, mac);
	EXPECT_EQ(out, "192.168.0.1 00:1b:a9:0c:de:f0 00:1B:A9:0C:DE:F0");

	const std::string object = "from object";
	// Here %hs takes a pointer to a std::string, not to characters, and the precision counts its
	// characters: four of "from object" give "from". The cast keeps the null argument a pointer of
	// the expected type.
	strFormat(out, "%hs/%.4hs/%hs", &object, &object, static_cast<const std::string*>(nullptr));
	EXPECT_EQ(out, "from object/from/<NULL>");

	// A negative width from * means left alignment, so -4 pads 7 on the right to four characters.
	// A negative precision counts as none given, so 5 prints without zeros.
	strFormat(out, "[%*d][%.*d][%-*c]", -4, 7, -3, 5, 3, 'z');
	EXPECT_EQ(out, "[7   ][5][z  ]");

	// Precision only pads with zeros, and "0" pads up to the width on top of it.
	strFormat(out, "%05.3d", 7);
	// C ignores the 0 flag once a precision is given and would print "  007".
	EXPECT_EQ(out, "00007");
}

#pragma GCC diagnostic pop

TEST(PrintfEngine, FormatReplacesAppendAppendsAndNCountsWholeString)
{
	std::string out = "old text";
	strFormat(out, "%d", 5);
	EXPECT_EQ(out, "5");

	int count = -1;
	// %n counts from the start of the whole string, not from the appended part: "5abc" gives 4,
	// where the new text alone would give 3.
	strAppendFormat(out, "abc%n-%s", &count, "x");
	EXPECT_EQ(out, "5abc-x");
	EXPECT_EQ(count, 4);
}

// ---------------------------------------------------------------------------------------
//  Pooled formatting buffers
// ---------------------------------------------------------------------------------------

TEST(FastFormat, WideConversionsFollowTheWideConvention)
{
	const wxString name = L"B\u00e9atrice";
	FastFormatWide text;
	// In a wide format a plain %s or %c takes wide text and %hs takes narrow text. The wxString is
	// passed as a wchar_t pointer to match %s.
	text.AppendFormat(L"%s has %d items, narrow %hs, %c%c", name.wc_str(), 3, "abc", L'\u00e9', L'!');
	EXPECT_EQ(text.ToString(), L"B\u00e9atrice has 3 items, narrow abc, \u00e9!");
	EXPECT_EQ(text.GetLength(), text.ToString().length());

	text.Clear();
	EXPECT_TRUE(text.IsEmpty());
	// The numbers pick the arguments, so the second one is printed first.
	text.AppendFormat(L"%2$s before %1$s", L"one", L"two");
	EXPECT_EQ(text.ToString(), L"two before one");

	text.Clear();
	// Format and argument are both narrow here, and the two UTF-8 bytes C3 A9 must arrive as one
	// wide character.
	text.AppendFormatNarrow("%s=%d", "caf\xC3\xA9", 10);
	EXPECT_EQ(text.ToString(), L"caf\u00e9=10");
	text.Clear();
	// The appending calls return the formatter and can be chained. ToUpper comes last and works on
	// the whole text, not just on the latest piece.
	text.AppendFormatNarrow("%s=%d", "cafe", 10).AppendFormat(L"%%").ToUpper();
	EXPECT_EQ(text.ToString(), L"CAFE=10%");
	// These calls build a new string and leave the buffer alone, which is why each of the
	// following results starts again from CAFE=10%.
	EXPECT_EQ(text.ConcatString(L"!"), L"CAFE=10%!");
	EXPECT_EQ(text.ConcatChars(L"?"), L"CAFE=10%?");
	EXPECT_EQ(text.PrependString(L"> "), L"> CAFE=10%");
	wxString dest = L"x";
	EXPECT_EQ(text.AppendTo(dest), L"xCAFE=10%");
}

// The C library's wide formatting, with its own %ls/%s spelling, as the reference.
wxString wideRef(const wchar_t* fmt, ...)
{
	// vswprintf reports only a failure when the text does not fit, not the length it needs, so
	// reference texts must stay below 1024 characters.
	wchar_t buf[1024];
	va_list args;
	va_start(args, fmt);
	std::vswprintf(buf, 1024, fmt, args);
	va_end(args);
	return buf;
}

// Takes a parameter pack because AppendFormat wants the arguments themselves, and a va_list cannot
// be spread back into a call.
template <typename... Args>
wxString wideOurs(const wchar_t* fmt, Args... args)
{
	FastFormatWide text;
	text.AppendFormat(fmt, args...);
	return text.ToString();
}

TEST(FastFormat, WideConversionsMatchTheLibraryWithWideTextSpelling)
{
	EXPECT_EQ(wideOurs(L"[%-6s][%5.2s][%ls]", L"ab", L"xyz", L"q"), wideRef(L"[%-6ls][%5.2ls][%ls]", L"ab", L"xyz", L"q"));
	// Both sides get the same arguments and only the spelling differs: wide %c stands for the
	// library's %lc, %hc for %c, and %hs for %s.
	EXPECT_EQ(wideOurs(L"%c%lc%hc%hs", L'a', L'b', 'c', "narrow"), wideRef(L"%lc%lc%c%s", L'a', L'b', 'c', "narrow"));
	EXPECT_EQ(wideOurs(L"%d %ld %lld %5.1f %#x %%", -1, 2L, 3LL, 2.25, 255u), wideRef(L"%d %ld %lld %5.1f %#x %%", -1, 2L, 3LL, 2.25, 255u));
	// The rewrite has to put the l after the position, turning %1$s into %1$ls, and the same
	// argument can be used twice.
	EXPECT_EQ(wideOurs(L"%1$s-%2$d-%1$s", L"r", 4), wideRef(L"%1$ls-%2$d-%1$ls", L"r", 4));
	// A format longer than the rewrite buffer on the stack.
	const std::wstring longFormat = std::wstring(300, L'.') + L"%s|%d";
	// The conversions come after 300 plain characters, so the texts match only if the %s beyond
	// that point is still treated as wide.
	const std::wstring refFormat = std::wstring(300, L'.') + L"%ls|%d";
	EXPECT_EQ(wideOurs(longFormat.c_str(), L"end", 9), wideRef(refFormat.c_str(), L"end", 9));
}

TEST(FastFormat, NestedUsersPastThePoolGetPrivateBuffers)
{
	// The loop below compares the depth with its own counter, which holds only if the pool is in
	// use and no earlier formatter is still alive on this thread.
	ASSERT_TRUE(fastFormatPoolReady);
	ASSERT_EQ(FastFormatBuffers::CurrentDepth(), 0);
	{
		// Held by pointer so that the formatters stay where they are when the vector grows.
		std::vector<std::unique_ptr<FastFormatWide>> users;
		for (int i = 1; i <= 7; ++i)
		{
			users.emplace_back(new FastFormatWide);
			users.back()->AppendFormat(L"user %d", i);
			// The first MaxDepth users raise the depth one by one. Later ones get a private buffer
			// and leave the depth at MaxDepth.
			const bool pooled = i <= FastFormatBuffers::MaxDepth;
			EXPECT_EQ(users.back()->IsPrivate(), !pooled) << i;
			EXPECT_EQ(FastFormatBuffers::CurrentDepth(), pooled ? i : FastFormatBuffers::MaxDepth) << i;
			if (!pooled)
			{
				// Capacity is in characters and the constant in bytes: with a four-byte wchar_t,
				// 2048 bytes hold 512 characters.
				EXPECT_EQ(users.back()->GetCapacity() * sizeof(wchar_t), FastFormatBuffers::PrivateBufferSize);
			}
		}
		// A narrow user past the pool also works and leaves the others alone.
		FastFormatNarrow narrow;
		// Only wide users are alive besides this one, so narrow and wide formatters count against
		// the same depth.
		EXPECT_TRUE(narrow.IsPrivate());
		narrow.AppendFormat("%s-%d", "deep", 8);
		EXPECT_STREQ(narrow.c_str(), "deep-8");
		// Reading the texts back after the last user has written shows that no two users share a
		// buffer.
		for (int i = 1; i <= 7; ++i)
			EXPECT_EQ(users[i - 1]->ToString(), wxString::Format(L"user %d", i));
		// Destroy in reverse order of construction, as scoped users do.
		while (!users.empty())
			users.pop_back();
	}
	EXPECT_EQ(FastFormatBuffers::CurrentDepth(), 0);
}

TEST(FastFormat, LongTextsGrowTheBufferWhichStaysGrown)
{
	// A new thread starts with a fresh pool.
	std::thread([] {
		const std::wstring longText(1000, L'w');
		{
			FastFormatWide text;
			EXPECT_EQ(text.GetCapacity(), 256u);
			text.AppendFormat(L"<%s>", longText.c_str());
			// 1000 characters and the two angle brackets.
			EXPECT_EQ(text.GetLength(), 1002u);
			EXPECT_TRUE(text.ToString() == wxString(L"<") + longText + L">");
		}
		{
			FastFormatWide again;
			// The first user is gone, so this one gets its grown buffer: 1002 characters and a
			// terminator need 1003.
			EXPECT_GE(again.GetCapacity(), 1003u);
		}

		const std::string longNarrow(3000, 'n');
		FastFormatNarrow narrow;
		// The second append has to keep "head:" if it moves the text to a larger buffer.
		narrow.AppendFormat("%s", "head:").AppendFormat("%s|", longNarrow.c_str());
		EXPECT_TRUE(std::string(narrow.c_str()) == "head:" + longNarrow + "|");
	}).join();
}

TEST(FastFormat, EachThreadHasItsOwnPool)
{
	// Both stay alive while the other thread runs, so a shared pool would show there as a starting
	// depth of 2.
	FastFormatWide outer1;
	FastFormatWide outer2;
	// No real depth is -1, so the value also shows whether the thread stored anything.
	int otherDepth = -1;
	int otherNested = -1;
	std::thread([&] {
		otherDepth = FastFormatBuffers::CurrentDepth();
		FastFormatWide inner;
		otherNested = FastFormatBuffers::CurrentDepth();
	}).join();
	EXPECT_EQ(otherDepth, 0);
	EXPECT_EQ(otherNested, 1);
	EXPECT_EQ(FastFormatBuffers::CurrentDepth(), 2);
}

TEST(FastFormat, WithoutThePoolFormattingUsesPrivateBuffers)
{
	// The inner scope creates and destroys both formatters while the flag is false, so none of
	// them sees the setting change during its life.
	fastFormatPoolReady = false;
	{
		FastFormatWide wide;
		FastFormatNarrow narrow;
		EXPECT_TRUE(wide.IsPrivate());
		EXPECT_TRUE(narrow.IsPrivate());
		wide.AppendFormat(L"%d", 12);
		narrow.AppendFormat("%d", 34);
		EXPECT_EQ(wide.ToString(), L"12");
		EXPECT_STREQ(narrow.c_str(), "34");

		// Growing a fresh 2048-byte buffer keeps the text already there.
		const std::string longNarrow(3000, 'n');
		narrow.AppendFormat("%s|", longNarrow.c_str());
		EXPECT_TRUE(std::string(narrow.c_str()) == "34" + longNarrow + "|");
		const std::wstring longWide(3000, L'w');
		wide.AppendFormat(L"%s|", longWide.c_str());
		EXPECT_TRUE(wide.ToString() == L"12" + longWide + L"|");
		EXPECT_EQ(wide.GetLength(), 3003u);
	}
	fastFormatPoolReady = true;
	EXPECT_EQ(FastFormatBuffers::CurrentDepth(), 0);
}

// Lines that reach the console while a test runs.
class FastFormatLimit : public ::testing::Test
{
protected:
	// GoogleTest builds a new fixture for each test, so a capture never holds lines from an
	// earlier one.
	ConsoleCapture capture;
};

TEST_F(FastFormatLimit, WideTextPastTheLimitIsCutWithAMarkerAndReported)
{
	const std::wstring huge(FastFormatBuffers::TextLimit + 1000, L'h');
	FastFormatWide text;
	text.AppendFormat(L"%s", huge.c_str());
	// The marker counts towards the limit: its five characters take the last five places instead
	// of being added after them.
	ASSERT_EQ(text.GetLength(), FastFormatBuffers::TextLimit);
	const wxString result = text.ToString();
	EXPECT_TRUE(result.EndsWith(L"[...]"));
	EXPECT_EQ(result.find_first_not_of(L'h'), FastFormatBuffers::TextLimit - 5);
	const std::vector<std::string> lines = capture.Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("cut"), std::string::npos);
}

TEST_F(FastFormatLimit, NarrowTextPastTheLimitIsCutWithAMarkerAndReported)
{
	const std::string huge(FastFormatBuffers::TextLimit + 10, 'n');
	FastFormatNarrow text;
	text.AppendFormat("%s", huge.c_str());
	// Copying through c_str() measures up to the terminator, so the size check also proves where
	// the terminator stands.
	const std::string result = text.c_str();
	EXPECT_EQ(result.size(), FastFormatBuffers::TextLimit);
	EXPECT_EQ(result.substr(result.size() - 5), "[...]");
	EXPECT_EQ(capture.Lines().size(), 1u);

	// Just below the limit nothing is cut or reported.
	capture.Clear();
	// Exactly TextLimit characters still fit, because the terminator is not counted.
	const std::string fits(FastFormatBuffers::TextLimit, 'f');
	FastFormatNarrow exact;
	exact.AppendFormat("%s", fits.c_str());
	EXPECT_TRUE(std::string(exact.c_str()) == fits);
	EXPECT_TRUE(capture.Lines().empty());
}
} // namespace

namespace
{
TEST_F(FastFormatLimit, UnconvertibleNarrowArgumentStopsWithoutGrowing)
{
	// The C locale cannot convert these bytes for a wide format; the text so far is kept.
	fastFormatPoolReady = false;
	{
		FastFormatWide text;
		// A failed conversion and a buffer that is too short look alike in the result of
		// vswprintf. Growing on every failure would enlarge the buffer for nothing, so the
		// capacity must not change.
		const size_t fresh = text.GetCapacity();
		text.AppendFormat(L"head %hs tail", "caf\xC3\xA9");
		// "head " has five characters, and the bound leaves room for the letters before the bad
		// byte but not for " tail" after it.
		EXPECT_LT(text.GetLength(), 10u);
		EXPECT_TRUE(text.ToString().StartsWith(L"head "));
		EXPECT_EQ(text.GetCapacity(), fresh);
	}
	fastFormatPoolReady = true;
	EXPECT_TRUE(capture.Lines().empty());
}

struct Tracked
{
	// A plain int is enough because the main thread waits in join() while the other one changes
	// it. Copies would not be counted, since only the default constructor adds to it.
	static int alive;
	int value = 0;
	Tracked() { ++alive; }
	~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST(TlsVariable, OneValuePerThreadDestroyedWhenTheThreadEnds)
{
	{
		Threading::BaseTlsVariable<Tracked> holder;
		// The key has to exist before the first GetPtr().
		ASSERT_TRUE(holder.CreateKey());
		Tracked* mine = holder.GetPtr();
		ASSERT_NE(mine, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(mine) % 16, 0u);
		EXPECT_EQ(holder.GetPtr(), mine);
		mine->value = 1;

		Tracked* theirs = nullptr;
		int aliveInThread = 0;
		std::thread([&] {
			theirs = holder.GetPtr();
			theirs->value = 2;
			// Read inside the thread, while the values of both threads exist. After join() the
			// thread's own value is gone and the count is back to 1.
			aliveInThread = Tracked::alive;
		}).join();
		// theirs points to a destroyed object by now, so only the address may be used.
		EXPECT_NE(theirs, mine);
		EXPECT_EQ(aliveInThread, 2);
		EXPECT_EQ(Tracked::alive, 1);
		EXPECT_EQ(mine->value, 1);
	}
	// Deleting the key destroys the calling thread's value too.
	EXPECT_EQ(Tracked::alive, 0);
}
} // namespace
