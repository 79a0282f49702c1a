// Texts, INI geometry texts, key/value lines and the byte-string hash.
#include "Utilities/StringUtils.h"

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/tokenzr.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <utility>

// Converts between text and lists, integers, geometry and key/value pairs, and computes two
// checksums over raw bytes. Geometry parsing runs through tryParseIntegers and parseIntegers down
// to parseDecimalInt32; one refused token fails the whole parse and leaves the default in the
// result. The formatting functions write numbers in the order the parsers read them, so their text
// can be read back when the separator consists of delimiters.
void splitString(wxArrayString& dest, const wxString& src, const wxString& delims)
{
	// Returns every token, also the empty one after a final delimiter.
	wxStringTokenizer parts(src, delims, wxTOKEN_RET_EMPTY_ALL);
	// Tokens are added after whatever dest already holds.
	while (parts.HasMoreTokens())
		dest.Add(parts.GetNextToken());
}

wxString joinStringArray(const wxArrayString& src, const wxString& separator)
{
	wxString dest;
	for (const wxString& entry : src)
	{
		// Empty entries are left out along with their separator: a, an empty entry and b join to
		// a,b.
		if (entry.empty())
			continue;
		if (!dest.empty())
			dest += separator;
		dest += entry;
	}
	return dest;
}

bool parseDecimalInt32(const wxString& token, int32_t& out)
{
	const wchar_t* text = token.wc_str();
	if (*text == 0)
		return false;
	wchar_t* end = nullptr;
	// An overflow in wcstoll shows only through errno, so an old value must not remain.
	errno = 0;
	const long long value = std::wcstoll(text, &end, 10);
	// Refuses text without digits, trailing characters as in 12px, and values outside 32 bits.
	// wcstoll skips leading blanks, so a blank before the number is accepted but one after it is
	// not. out stays unchanged on failure.
	if (end == text || *end != 0 || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
		return false;
	out = int32_t(value);
	return true;
}

namespace
{
// Reads count integers from the next tokens of the toolkit's tokenizer in its default mode.
bool parseIntegers(int32_t* values, int count, const wxString& src, const wxString& delims)
{
	wxStringTokenizer parts(src, delims);
	for (int i = 0; i < count; i++)
	{
		if (!parts.HasMoreTokens() || !parseDecimalInt32(parts.GetNextToken(), values[i]))
			return false;
	}
	// Tokens after the requested count are ignored.
	return true;
}

// out is T built from the integers of src, or defval where src does not hold them all.
template <typename T, size_t... I>
bool tryParseIntegers(T& out, const wxString& src, const T& defval, const wxString& delims, std::index_sequence<I...>)
{
	// Set before parsing, and the numbers go to a separate array, so a failure halfway leaves the
	// complete default and no mixture.
	out = defval;
	int32_t v[sizeof...(I)];
	if (!parseIntegers(v, int(sizeof...(I)), src, delims))
		return false;
	// Expands to one constructor argument per index: two for a point or size, four for a
	// rectangle.
	out = T(v[I]...);
	return true;
}
} // namespace

bool tryParsePoint(wxPoint& out, const wxString& src, const wxPoint& defval, const wxString& delims)
{
	return tryParseIntegers(out, src, defval, delims, std::make_index_sequence<2>());
}

bool tryParseSize(wxSize& out, const wxString& src, const wxSize& defval, const wxString& delims)
{
	return tryParseIntegers(out, src, defval, delims, std::make_index_sequence<2>());
}

bool tryParseRect(wxRect& out, const wxString& src, const wxRect& defval, const wxString& delims)
{
	return tryParseIntegers(out, src, defval, delims, std::make_index_sequence<4>());
}

wxString pointToString(const wxPoint& src, const wxString& separator)
{
	return wxString::Format(L"%d%s%d", src.x, separator, src.y);
}

wxString sizeToString(const wxSize& src, const wxString& separator)
{
	return wxString::Format(L"%d%s%d", src.GetWidth(), separator, src.GetHeight());
}

wxString rectToString(const wxRect& src, const wxString& separator)
{
	return pointToString(src.GetPosition(), separator) + separator + sizeToString(src.GetSize(), separator);
}

wxString u128ToString(const uint32_t (&words)[4])
{
	return wxString::Format(L"0x%08X.%08X.%08X.%08X", words[0], words[1], words[2], words[3]);
}

bool parseKeyValueLine(const wxString& line, wxString& key, wxString& value)
{
	// Comment marks count only at the very start; an indented one is parsed as a normal line.
	if (line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";"))
		return false;
	const size_t eq = line.find(L'=');
	// Splits at the first equals sign, so a = b = c gives key a and value b = c. Without one the
	// whole line becomes the key, the value is empty and the result is still true; a blank line
	// yields an empty key.
	key = line.substr(0, eq);
	value = eq == wxString::npos ? wxString() : line.substr(eq + 1);
	key.Trim(true).Trim(false);
	value.Trim(true).Trim(false);
	return true;
}

uint32_t xorWordsLE(const void* data, size_t bytes)
{
	const uint8_t* p = static_cast<const uint8_t*>(data);
	uint32_t sum = 0;
	// Words are assembled byte by byte, so the result does not depend on the machine's byte order.
	// Bytes after the last full word are ignored: of 10 bytes, 8 count.
	for (size_t i = 0; i + 4 <= bytes; i += 4)
		sum ^= uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
	return sum;
}

uint32_t hashBytes(const void* data, int length)
{
	if (data == nullptr || length < 1)
		return 0;
	const uint8_t* p = static_cast<const uint8_t*>(data);
	// Reading single bytes needs no alignment and gives the same value on any byte order.
	auto get16 = [](const uint8_t* q) { return uint32_t(q[0]) | uint32_t(q[1]) << 8; };

	// Seeding with the length makes it part of the hash.
	uint32_t hash = uint32_t(length);
	const int rem = length & 3;
	// Handles four bytes per round: 11 bytes give two rounds and leave three for the switch.
	for (int blocks = length >> 2; blocks > 0; blocks--, p += 4)
	{
		hash += get16(p);
		const uint32_t tmp = (get16(p + 2) << 11) ^ hash;
		hash = (hash << 16) ^ tmp;
		hash += hash >> 11;
	}
	// The tail bytes after the 16-bit halves are taken as signed.
	switch (rem)
	{
		case 3:
			hash += get16(p);
			hash ^= hash << 16;
			hash ^= uint32_t(int32_t(int8_t(p[2]))) << 18;
			hash += hash >> 11;
			break;
		case 2:
			hash += get16(p);
			hash ^= hash << 11;
			hash += hash >> 17;
			break;
		case 1:
			// Sign extension matters from 0x80 upwards: 0xFF adds 0xFFFFFFFF, which subtracts 1
			// instead of adding 255.
			hash += uint32_t(int32_t(int8_t(p[0])));
			hash ^= hash << 10;
			hash += hash >> 1;
			break;
	}
	// These last shifts spread the influence of the final bytes over the whole word. Changing
	// their order or amounts changes the resulting hashes.
	hash ^= hash << 3;
	hash += hash >> 5;
	hash ^= hash << 4;
	hash += hash >> 17;
	hash ^= hash << 25;
	hash += hash >> 6;
	return hash;
}
