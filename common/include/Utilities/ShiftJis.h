// Shift-JIS text printed by the emulated machines, decoded to wide strings.
#pragma once

#include <wx/string.h>

#include <cstdint>

// 1: single-byte character, 2: lead byte of a double-byte character, 0: neither.
extern const uint8_t sjisByteClass[256];
// Characters of the single bytes (JIS X 0201: yen sign, overline, half-width katakana).
extern const uint16_t sjisSingleTable[256];
// Rows of the lead bytes (null for other bytes), indexed by the trail byte; U+FFFD where unmapped.
extern const uint16_t* const sjisRowTable[256];

// Decodes the character at p from at most available bytes; length receives the bytes used (1 or 2).
// A lead byte without its trail byte (limit reached or zero byte) gives U+FFFD and length 1.
wchar_t shiftJisDecodeChar(const uint8_t* p, size_t available, int& length);
inline wchar_t shiftJisDecodeChar(const char* p, int& length)
{
	return shiftJisDecodeChar(reinterpret_cast<const uint8_t*>(p), 2, length);
}

// Up to the zero byte.
wxString shiftJisToString(const char* bytes);
// Up to the zero byte or limit bytes, whichever comes first; nothing past the limit is read.
wxString shiftJisToStringStride(int limit, const char* bytes);
