// Splitting and joining of texts, INI texts of points, sizes and rectangles, key/value lines,
// and the byte-string hash.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class wxArrayString;
class wxPoint;
class wxSize;
class wxRect;

// Appends every token separated by any delimiter, empty ones included (also after a final one).
void splitString(wxArrayString& dest, const wxString& src, const wxString& delims);
// The non-empty entries with the separator between them.
wxString joinStringArray(const wxArrayString& src, const wxString& separator);

// Strict decimal 32-bit conversion of a whole token: leading blanks and a sign allowed, nothing
// after the digits, no overflow.
bool parseDecimalInt32(const wxString& token, int32_t& out);

// On failure out keeps the default and the result is false.
bool tryParsePoint(wxPoint& out, const wxString& src, const wxPoint& defval, const wxString& delims = L",");
bool tryParseSize(wxSize& out, const wxString& src, const wxSize& defval, const wxString& delims = L",");
bool tryParseRect(wxRect& out, const wxString& src, const wxRect& defval, const wxString& delims = L",");

wxString pointToString(const wxPoint& src, const wxString& separator = L",");
wxString sizeToString(const wxSize& src, const wxString& separator = L",");
wxString rectToString(const wxRect& src, const wxString& separator = L",");

// "0x%08X.%08X.%08X.%08X", lowest word first.
wxString u128ToString(const uint32_t (&words)[4]);

// A key, "=", a value. Lines starting with "--", "//" or ";" are comments (false, untouched outputs).
bool parseKeyValueLine(const wxString& line, wxString& key, wxString& value);

struct KeyValueLine
{
	wxString Key;
	wxString Value;
	bool IsKeyValue = false;

	KeyValueLine() = default;
	explicit KeyValueLine(const wxString& line) { IsKeyValue = parseKeyValueLine(line, Key, Value); }
};

// SuperFastHash over the bytes; 0 for a null pointer or no bytes.
uint32_t hashBytes(const void* data, int length);
// XOR of the bytes read as little-endian 32-bit words; a trailing 1 to 3 bytes are ignored.
uint32_t xorWordsLE(const void* data, size_t bytes);
