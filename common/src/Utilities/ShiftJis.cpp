// Shift-JIS decoding: single bytes by JIS X 0201, double bytes by the JIS X 0208 rows.
#include "Utilities/ShiftJis.h"

namespace
{
// Turns Shift-JIS into wide characters by table lookup on the first byte. The class table tells
// whether a byte stands alone (1), leads a pair (2) or does neither (0); shiftJisDecodeChar uses
// it to choose the single or the row table and reports how many bytes it consumed. The string
// functions advance by that length until a zero byte or their limit.
constexpr uint16_t Replacement = 0xFFFD;

constexpr uint8_t ByteClassOf(int b)
{
	if ((b >= 0x81 && b <= 0x84) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA))
		return 2;
	if (b == 0x80 || (b >= 0x85 && b <= 0x87) || b == 0xA0 || b >= 0xEB)
		return 0;
	return 1;
}

constexpr uint16_t SingleOf(int b)
{
	if (b == 0x5C)
		return 0x00A5;
	if (b == 0x7E)
		return 0x203E;
	// Half-width katakana are contiguous in both sets: 0xB1 gives 0xFF61 + 0x10 = 0xFF71.
	if (b >= 0xA1 && b <= 0xDF)
		return uint16_t(0xFF61 + (b - 0xA1));
	return uint16_t(b);
}
} // namespace

// f(0), f(1) ... f(255), evaluated by the compiler.
#define F4(f, b) f(b), f(b + 1), f(b + 2), f(b + 3)
#define F16(f, b) F4(f, b), F4(f, b + 4), F4(f, b + 8), F4(f, b + 12)
#define F64(f, b) F16(f, b), F16(f, b + 16), F16(f, b + 32), F16(f, b + 48)
#define F256(f) F64(f, 0), F64(f, 64), F64(f, 128), F64(f, 192)
const uint8_t sjisByteClass[256] = {F256(ByteClassOf)};
const uint16_t sjisSingleTable[256] = {F256(SingleOf)};
#undef F4
#undef F16
#undef F64
#undef F256

wchar_t shiftJisDecodeChar(const uint8_t* p, size_t available, int& length)
{
	const uint8_t b = p[0];
	length = 1;
	switch (sjisByteClass[b])
	{
		case 1:
			return sjisSingleTable[b];
		case 2:
			// length stays 1 for a pair cut short, so the caller's next step lands on the
			// terminator instead of beyond it.
			if (available < 2 || p[1] == 0)
				return Replacement;
			length = 2;
			return sjisRowTable[b][p[1]];
		default:
			// Bytes of class 0 pass through with their own value.
			return b;
	}
}

wxString shiftJisToString(const char* bytes)
{
	wxString out;
	const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
	while (*p)
	{
		int length;
		// Claiming two bytes is valid because *p is not zero: p[1] is at worst the terminator,
		// which the decoder checks.
		out += shiftJisDecodeChar(p, 2, length);
		p += length;
	}
	return out;
}

wxString shiftJisToStringStride(int limit, const char* bytes)
{
	wxString out;
	const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
	for (int pos = 0; pos < limit && p[pos] != 0;)
	{
		int length;
		out += shiftJisDecodeChar(p + pos, size_t(limit - pos), length);
		pos += length;
	}
	return out;
}
