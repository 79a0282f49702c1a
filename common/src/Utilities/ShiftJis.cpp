// Shift-JIS decoding: single bytes by JIS X 0201, double bytes by the JIS X 0208 rows.
#include "Utilities/ShiftJis.h"

namespace
{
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
	if (b >= 0xA1 && b <= 0xDF)
		return uint16_t(0xFF61 + (b - 0xA1));
	return uint16_t(b);
}
} // namespace

const uint8_t sjisByteClass[256] = {
#define C4(b) ByteClassOf(b), ByteClassOf(b + 1), ByteClassOf(b + 2), ByteClassOf(b + 3)
#define C16(b) C4(b), C4(b + 4), C4(b + 8), C4(b + 12)
#define C64(b) C16(b), C16(b + 16), C16(b + 32), C16(b + 48)
	C64(0), C64(64), C64(128), C64(192)};
#undef C4
#undef C16
#undef C64

const uint16_t sjisSingleTable[256] = {
#define S4(b) SingleOf(b), SingleOf(b + 1), SingleOf(b + 2), SingleOf(b + 3)
#define S16(b) S4(b), S4(b + 4), S4(b + 8), S4(b + 12)
#define S64(b) S16(b), S16(b + 16), S16(b + 32), S16(b + 48)
	S64(0), S64(64), S64(128), S64(192)};
#undef S4
#undef S16
#undef S64

wchar_t shiftJisDecodeChar(const uint8_t* p, size_t available, int& length)
{
	const uint8_t b = p[0];
	length = 1;
	switch (sjisByteClass[b])
	{
		case 1:
			return sjisSingleTable[b];
		case 2:
			if (available < 2 || p[1] == 0)
				return Replacement;
			length = 2;
			return sjisRowTable[b][p[1]];
		default:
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
