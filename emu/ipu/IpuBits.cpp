// The IPU bit reader over its two buffered quadwords, and the variable-length code lookups of the
// MPEG-2 tables (ISO/IEC 13818-2 annex B) that the commands share.
#include "ipu/Ipu.h"

#include "System/Base/TraceLog.h"
#include "Utilities/Console.h"

#include <cstring>
#include <vector>

namespace
{
// One decoded code: value and code length (0: no such code).
struct Vlc
{
	int16_t value;
	uint8_t length;
};

struct VlcCode
{
	const char* bits;  // '0'/'1', spaces ignored
	int value;
};

// A table indexed by the next `width` bits.
struct VlcTable
{
	int width;
	std::vector<Vlc> entries;
	// Each code is left-aligned in the table, so it owns a run of 2^(w - len) entries: "011" in
	// the 11-bit mbaTable has prefix 3 and fills entries 768 to 1023 with value 2, length 3. No
	// code may be longer than w. Entries that no code covers keep length 0, so skipping by their
	// length moves nothing.
	VlcTable(int w, std::initializer_list<VlcCode> codes) : width(w), entries(size_t(1) << w, Vlc{0, 0})
	{
		for (const VlcCode& c : codes)
		{
			uint32_t prefix = 0;
			int len = 0;
			for (const char* p = c.bits; *p; p++)
				if (*p == '0' || *p == '1')
				{
					prefix = (prefix << 1) | uint32_t(*p - '0');
					len++;
				}
			const uint32_t first = prefix << (w - len), count = 1u << (w - len);
			for (uint32_t i = 0; i < count; i++)
				entries[first + i] = Vlc{int16_t(c.value), uint8_t(len)};
		}
	}
	// The window holds the next stream bit in bit 31, as ipuBitsPeek32 delivers it.
	const Vlc& operator()(uint32_t window) const { return entries[window >> (32 - width)]; }
};

// B-1 macroblock_address_increment (escape and stuffing handled apart).
const VlcTable mbaTable(11, {{"1", 1}, {"011", 2}, {"010", 3}, {"0011", 4}, {"0010", 5}, {"00011", 6}, {"00010", 7},
	{"0000111", 8}, {"0000110", 9}, {"00001011", 10}, {"00001010", 11}, {"00001001", 12}, {"00001000", 13},
	{"00000111", 14}, {"00000110", 15}, {"0000010111", 16}, {"0000010110", 17}, {"0000010101", 18},
	{"0000010100", 19}, {"0000010011", 20}, {"0000010010", 21}, {"00000100011", 22}, {"00000100010", 23},
	{"00000100001", 24}, {"00000100000", 25}, {"00000011111", 26}, {"00000011110", 27}, {"00000011101", 28},
	{"00000011100", 29}, {"00000011011", 30}, {"00000011010", 31}, {"00000011001", 32}, {"00000011000", 33}});

// B-3 (P) and B-4 (B) macroblock_type: 1 intra, 2 pattern, 4 backward, 8 forward, 16 quantiser.
const VlcTable mbTypeP(6, {{"1", 10}, {"01", 2}, {"001", 8}, {"00011", 1}, {"00010", 26}, {"00001", 18},
	{"000001", 17}});
const VlcTable mbTypeB(6, {{"10", 12}, {"11", 14}, {"010", 4}, {"011", 6}, {"0010", 8}, {"0011", 10},
	{"00011", 1}, {"00010", 30}, {"000011", 26}, {"000010", 22}, {"000001", 17}});

// B-9 coded_block_pattern (4:2:0).
const VlcTable cbpTable(9, {{"111", 60}, {"1101", 4}, {"1100", 8}, {"1011", 16}, {"1010", 32}, {"10011", 12},
	{"10010", 48}, {"10001", 20}, {"10000", 40}, {"01111", 28}, {"01110", 44}, {"01101", 52}, {"01100", 56},
	{"01011", 1}, {"01010", 61}, {"01001", 2}, {"01000", 62}, {"001111", 24}, {"001110", 36}, {"001101", 3},
	{"001100", 63}, {"0010111", 5}, {"0010110", 9}, {"0010101", 17}, {"0010100", 33}, {"0010011", 6},
	{"0010010", 10}, {"0010001", 18}, {"0010000", 34}, {"00011111", 7}, {"00011110", 11}, {"00011101", 19},
	{"00011100", 35}, {"00011011", 13}, {"00011010", 49}, {"00011001", 21}, {"00011000", 41}, {"00010111", 14},
	{"00010110", 50}, {"00010101", 22}, {"00010100", 42}, {"00010011", 15}, {"00010010", 51}, {"00010001", 23},
	{"00010000", 43}, {"00001111", 25}, {"00001110", 37}, {"00001101", 26}, {"00001100", 38}, {"00001011", 29},
	{"00001010", 45}, {"00001001", 53}, {"00001000", 57}, {"00000111", 30}, {"00000110", 46}, {"00000101", 54},
	{"00000100", 58}, {"000000111", 31}, {"000000110", 47}, {"000000101", 55}, {"000000100", 59},
	{"000000011", 27}, {"000000010", 39}, {"000000001", 0}});

// B-10 motion_code magnitudes without the sign bit.
const VlcTable motionTable(10, {{"01", 1}, {"001", 2}, {"0001", 3}, {"000011", 4}, {"0000101", 5},
	{"0000100", 6}, {"0000011", 7}, {"000001011", 8}, {"000001010", 9}, {"000001001", 10}, {"0000010001", 11},
	{"0000010000", 12}, {"0000001111", 13}, {"0000001110", 14}, {"0000001101", 15}, {"0000001100", 16}});

// B-12 and B-13 dct_dc_size.
const VlcTable lumaDcTable(9, {{"100", 0}, {"00", 1}, {"01", 2}, {"101", 3}, {"110", 4}, {"1110", 5},
	{"11110", 6}, {"111110", 7}, {"1111110", 8}, {"11111110", 9}, {"111111110", 10}, {"111111111", 11}});
const VlcTable chromaDcTable(10, {{"00", 0}, {"01", 1}, {"10", 2}, {"110", 3}, {"1110", 4}, {"11110", 5},
	{"111110", 6}, {"1111110", 7}, {"11111110", 8}, {"111111110", 9}, {"1111111110", 10}, {"1111111111", 11}});

// Reads a size code, then that many bits of difference. A leading 1 means the value as it stands;
// a leading 0 means a negative one. With size 3, bits 101 give 5, while 010 gives 2 - 8 + 1 = -5.
int32_t dcDifferential(const VlcTable& table)
{
	const Vlc& v = table(ipuBitsPeek32());
	ipuBitsSkip(v.length);
	const int size = v.value;
	// Size 0 has no difference bits, and the shift by size - 1 below would be negative.
	if (size == 0)
		return 0;
	const int32_t bits = int32_t(ipuBitsGet(uint32_t(size)));
	return (bits >> (size - 1)) & 1 ? bits : bits - (1 << size) + 1;
}

// Fills the bit buffer; true when `need` bits are readable at bp.
bool fill(uint32_t need)
{
	IpuBitBuffer& b = ipuBitBuffer;
	while (b.fp < 2)
	{
		// Besides taking a quadword, ipuInFifoRead reschedules a parked IPU1 transfer when the
		// FIFO runs low, so even a failing fill helps to bring more data.
		if (!ipuInFifoRead(&b.qw[b.fp]))
			break;
		b.fp++;
	}
	// With bp at most 127, two quadwords leave at least 129 unread bits, more than the largest
	// need of 64.
	if (b.fp == 2)
		return true;
	// A lone quadword must hold the whole request: 32 bits are readable at bp 96 but not at bp 97.
	return b.fp != 0 && b.bp + need <= 128;
}

// Byte k of the 32-byte buffer; zero beyond it.
uint8_t bufferByte(uint32_t k)
{
	return k < 32 ? reinterpret_cast<const uint8_t*>(ipuBitBuffer.qw)[k] : 0;
}
}

bool ipuBitsFill16() { return fill(16); }
bool ipuBitsFill32() { return fill(32); }

// Handles one quadword crossing per call, which suits the steps of at most 32 bits used here. From
// bp 120 with two quadwords buffered, skipping 16 gives bp 8 in the former qw[1] and leaves fp at
// 1.
void ipuBitsSkip(uint32_t n)
{
	IpuBitBuffer& b = ipuBitBuffer;
	b.bp += n;
	if (b.bp < 128)
		return;
	b.bp -= 128;
	if (b.fp == 2)
	{
		b.qw[0] = b.qw[1];
		b.fp = 1;
	}
	else
	{
		// With nothing buffered, the quadword being skipped over is taken from the FIFO and
		// dropped; fp stays 0, so the next fill loads its successor into qw[0].
		if (b.fp == 0)
			ipuInFifoRead(&b.qw[0]);
		b.fp = 0;
	}
}

uint32_t ipuBitsPeek32()
{
	// Does not look at fp: a fill must have succeeded first for the bits to be valid.
	const uint32_t bp = ipuBitBuffer.bp & 127, k = bp >> 3;
	uint64_t v = 0;
	// Five bytes are needed because 32 bits starting inside a byte can touch five. At bp 13, bytes
	// 1 to 5 are gathered, the shift by 3 drops the excess at the end and the cast drops the five
	// bits already read.
	for (uint32_t i = 0; i < 5; i++)
		v = (v << 8) | bufferByte(k + i);
	return uint32_t(v >> (8 - (bp & 7)));
}

uint32_t ipuBitsGet(uint32_t n)
{
	// A shift by 32 would be undefined, so zero bits are answered here; n may otherwise be 1 to
	// 32.
	if (n == 0)
		return 0;
	const uint32_t v = ipuBitsPeek32() >> (32 - n);
	ipuBitsSkip(n);
	return v;
}

bool ipuBitsPeekByte(uint8_t* destination)
{
	if (!fill(8))
		return false;
	*destination = uint8_t(ipuBitsPeek32() >> 24);
	return true;
}

bool ipuBitsRead64(uint8_t* destination)
{
	// All 64 bits are required before any is consumed, so a false result leaves the read position
	// unchanged and the caller can simply repeat the call.
	if (!fill(64))
		return false;
	const uint32_t hi = ipuBitsPeek32();
	ipuBitsSkip(32);
	const uint32_t lo = ipuBitsPeek32();
	ipuBitsSkip(32);
	for (int k = 0; k < 4; k++)
	{
		destination[k] = uint8_t(hi >> (24 - 8 * k));
		destination[4 + k] = uint8_t(lo >> (24 - 8 * k));
	}
	return true;
}

int32_t ipuGetQuantizerScale() { return ipuQuantizerScaleFor(ipuBitsGet(5)); }

int32_t ipuGetCodedBlockPattern()
{
	const uint32_t w = ipuBitsPeek32();
	// Nine zero bits are no code: the result is 0 with nothing skipped. The valid code 000000001
	// also yields 0 but does consume its nine bits.
	if ((w >> 23) == 0)
		return 0;
	const Vlc& v = cbpTable(w);
	ipuBitsSkip(v.length);
	return v.value;
}

int32_t ipuGetLumaDcDiff() { return dcDifferential(lumaDcTable); }
int32_t ipuGetChromaDcDiff() { return dcDifferential(chromaDcTable); }

// Returns the code length in the upper half and the increment in the lower: "011" gives 0x30002. A
// result of 0 means no code matched, and nothing is skipped.
int32_t ipuGetMbAddressIncrement()
{
	const uint32_t w = ipuBitsPeek32();
	// 0x0300 is the smallest code, 00000011000 for 33, followed by five zero bits; anything from
	// there up is in mbaTable.
	if ((w >> 16) >= 0x0300)
	{
		const Vlc& v = mbaTable(w);
		ipuBitsSkip(v.length);
		return (v.length << 16) | v.value;
	}
	const uint32_t top11 = w >> 21;
	// The escape code 00000001000 is reported as 35, and adding 33 is left to the caller.
	if (top11 == 0x008)
	{
		ipuBitsSkip(11);
		return (11 << 16) | 35;
	}
	// Stuffing, 00000001111, exists in MPEG-1 only; it is reported as 34.
	if (top11 == 0x00f && ipuDecoder.mpeg1)
	{
		ipuBitsSkip(11);
		return (11 << 16) | 34;
	}
	return 0;
}

// Adds to the macroblock_type flags the dct_type bit as 0x20 and the two motion type bits as 0xc0.
// Which of them are in the stream depends on picture structure and framePredFrameDct, so reading
// one too many would misalign all that follows.
int32_t ipuGetMacroblockModes()
{
	IpuDecoderState& d = ipuDecoder;
	const uint32_t w = ipuBitsPeek32();
	const bool frame = d.pictureStructure == 3;
	switch (d.codingType)
	{
		case 1:
		{
			if ((w >> 30) == 0)
				return 0;
			int32_t modes = (w >> 31) ? 1 : 17;
			ipuBitsSkip((w >> 31) ? 1 : 2);
			if (!d.framePredFrameDct && frame)
				modes |= int32_t(ipuBitsGet(1)) << 5;
			return modes;
		}
		case 2:
		{
			if ((w >> 26) == 0)
				return 0;
			const Vlc& v = mbTypeP(w);
			ipuBitsSkip(v.length);
			int32_t modes = v.value;
			if (frame)
			{
				if (d.framePredFrameDct)
				{
					// No motion type is coded in this case; 0x80 is the value 2, frame prediction,
					// in the same position.
					if (modes & 8)
						modes |= 0x80;
				}
				else
				{
					// The motion type precedes dct_type in the stream, so these two reads must
					// keep their order.
					if (modes & 8)
						modes |= int32_t(ipuBitsGet(2)) << 6;
					if (modes & 3)
						modes |= int32_t(ipuBitsGet(1)) << 5;
				}
			}
			else if (modes & 8)
				modes |= int32_t(ipuBitsGet(2)) << 6;
			return modes;
		}
		case 3:
		{
			if ((w >> 26) == 0)
				return 0;
			const Vlc& v = mbTypeB(w);
			ipuBitsSkip(v.length);
			int32_t modes = v.value;
			if (!frame)
			{
				// Every B type without the intra flag predicts forward, backward or both, so this
				// test alone tells whether a motion type follows.
				if (!(modes & 1))
					modes |= int32_t(ipuBitsGet(2)) << 6;
			}
			else if (d.framePredFrameDct)
				modes |= 0x80;
			else
			{
				if (!(modes & 1))
					modes |= int32_t(ipuBitsGet(2)) << 6;
				if (modes & 3)
					modes |= int32_t(ipuBitsGet(1)) << 5;
			}
			return (v.length << 16) | modes;
		}
		case 4:
		{
			const int32_t b = int32_t(ipuBitsGet(1));
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine(" Rare MPEG command! ");
			return b * 0x10001;
		}
		default: return 0;
	}
}

int32_t ipuGetMotionCode()
{
	const uint32_t w = ipuBitsPeek32();
	if (w >> 31)
	{
		// Motion code 0 is the single bit 1; the length in the upper half keeps the result from
		// being 0, which VDEC treats as an error.
		ipuBitsSkip(1);
		return 0x10000;
	}
	// Ten-bit prefixes below 0000 0011 00 are no code of the table; they read as magnitude 1.
	const Vlc v = (w >> 22) < 0x00c ? Vlc{1, 10} : motionTable(w);
	ipuBitsSkip(v.length);
	const int32_t m = v.value;
	// The sign bit follows the magnitude and is not counted in the length: 0010 gives 0x30002,
	// 0011 gives -2.
	return ipuBitsGet(1) ? -m : (m | (v.length << 16));
}

// Codes are 0 for 0, 10 for +1 and 11 for -1; the non-negative results carry their length in the
// upper half.
int32_t ipuGetDmVector()
{
	const uint32_t w = ipuBitsPeek32();
	if (!(w >> 31))
	{
		ipuBitsSkip(1);
		return 1 << 16;
	}
	ipuBitsSkip(2);
	return (w & 0x40000000u) ? -1 : ((2 << 16) | 1);
}
