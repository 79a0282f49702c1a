// IPU block layer (DCT coefficient codes of tables B-14/B-15 with inverse quantisation, the
// integer inverse DCT) and the two macroblock commands BDEC and IDEC built on it.
#include "ipu/Ipu.h"

#include "hw/EeHwRegisters.h"

#include <cstring>
#include <vector>

namespace
{
// Decodes macroblocks from the IPU bit stream and pushes them to the output FIFO. A block's
// coefficients go into ipuDecoder.dctBlock, ipuIdct transforms them in place, and the output
// routines store the samples and zero dctBlock for the next block. ipuBdec and ipuIdec can stop
// wherever bits or FIFO room run out: they return with their position in ipuCommandState.step, and
// the next call re-enters through a switch whose cases fall through. Bits once consumed are never
// read again on resuming, so each stage has to be recorded before or at the point where it can
// return.
constexpr uint32_t Busy = 0x80000000u;
constexpr uint32_t CtrlEcd = 1u << 14;
constexpr uint32_t CtrlScd = 1u << 15;
// Real runs in the tables end at 31, so 64 and 65 can share the run field as markers without
// clashing with one.
constexpr uint8_t RunEob = 64, RunEscape = 65;

// Returns a reference, so callers can set and clear single bits in place; offsets count from the
// command register.
uint32_t& reg(uint32_t offset) { return eeHwReg32(EeHwAddr::IpuCmd + offset); }

struct CoeffCode
{
	// The code as '0' and '1' characters, without the sign bit, which the block decoders read
	// separately after the lookup.
	const char* bits;
	// Zero coefficients to skip before this one, and the magnitude of the coefficient that follows
	// them.
	uint8_t run, level;
};

// Codes of table B-14 from 0000 0000 0001 up to 0011, common to both tables below 0x0200 of a
// 16-bit look-ahead.
const CoeffCode longCodes[] = {{"000000011101", 0, 8}, {"000000011000", 0, 9}, {"000000010011", 0, 10},
	{"000000010000", 0, 11}, {"000000011011", 1, 5}, {"000000010100", 2, 4}, {"000000011100", 3, 3},
	{"000000010010", 4, 3}, {"000000011110", 6, 2}, {"000000010101", 7, 2}, {"000000010001", 8, 2},
	{"000000011111", 17, 1}, {"000000011010", 18, 1}, {"000000011001", 19, 1}, {"000000010111", 20, 1},
	{"000000010110", 21, 1}, {"0000000011010", 0, 12}, {"0000000011001", 0, 13}, {"0000000011000", 0, 14},
	{"0000000010111", 0, 15}, {"0000000010110", 1, 6}, {"0000000010101", 1, 7}, {"0000000010100", 2, 5},
	{"0000000010011", 3, 4}, {"0000000010010", 5, 3}, {"0000000010001", 9, 2}, {"0000000010000", 10, 2},
	{"0000000011111", 22, 1}, {"0000000011110", 23, 1}, {"0000000011101", 24, 1}, {"0000000011100", 25, 1},
	{"0000000011011", 26, 1}, {"00000000011111", 0, 16}, {"00000000011110", 0, 17}, {"00000000011101", 0, 18},
	{"00000000011100", 0, 19}, {"00000000011011", 0, 20}, {"00000000011010", 0, 21}, {"00000000011001", 0, 22},
	{"00000000011000", 0, 23}, {"00000000010111", 0, 24}, {"00000000010110", 0, 25}, {"00000000010101", 0, 26},
	{"00000000010100", 0, 27}, {"00000000010011", 0, 28}, {"00000000010010", 0, 29}, {"00000000010001", 0, 30},
	{"00000000010000", 0, 31}, {"000000000011000", 0, 32}, {"000000000010111", 0, 33},
	{"000000000010110", 0, 34}, {"000000000010101", 0, 35}, {"000000000010100", 0, 36},
	{"000000000010011", 0, 37}, {"000000000010010", 0, 38}, {"000000000010001", 0, 39},
	{"000000000010000", 0, 40}, {"000000000011111", 1, 8}, {"000000000011110", 1, 9},
	{"000000000011101", 1, 10}, {"000000000011100", 1, 11}, {"000000000011011", 1, 12},
	{"000000000011010", 1, 13}, {"000000000011001", 1, 14}, {"0000000000010011", 1, 15},
	{"0000000000010010", 1, 16}, {"0000000000010001", 1, 17}, {"0000000000010000", 1, 18},
	{"0000000000010100", 6, 3}, {"0000000000011010", 11, 2}, {"0000000000011001", 12, 2},
	{"0000000000011000", 13, 2}, {"0000000000010111", 14, 2}, {"0000000000010110", 15, 2},
	{"0000000000010101", 16, 2}, {"0000000000011111", 27, 1}, {"0000000000011110", 28, 1},
	{"0000000000011101", 29, 1}, {"0000000000011100", 30, 1}, {"0000000000011011", 31, 1}};

// Table B-14 from 0000 0010 up (end of block "10" and "11 s" for run 0 level 1).
const CoeffCode b14Codes[] = {{"10", RunEob, 0}, {"11", 0, 1}, {"011", 1, 1}, {"0100", 0, 2}, {"0101", 2, 1},
	{"00101", 0, 3}, {"00111", 3, 1}, {"00110", 4, 1}, {"000110", 1, 2}, {"000111", 5, 1}, {"000101", 6, 1},
	{"000100", 7, 1}, {"0000110", 0, 4}, {"0000100", 2, 2}, {"0000111", 8, 1}, {"0000101", 9, 1},
	{"000001", RunEscape, 0}, {"00100110", 0, 5}, {"00100001", 0, 6}, {"00100101", 1, 3}, {"00100100", 3, 2},
	{"00100111", 10, 1}, {"00100011", 11, 1}, {"00100010", 12, 1}, {"00100000", 13, 1}, {"0000001010", 0, 7},
	{"0000001100", 1, 4}, {"0000001011", 2, 3}, {"0000001111", 4, 2}, {"0000001001", 5, 2},
	{"0000001110", 14, 1}, {"0000001101", 15, 1}, {"0000001000", 16, 1}};

// Table B-15 from 0000 0010 up.
const CoeffCode b15Codes[] = {{"0110", RunEob, 0}, {"10", 0, 1}, {"010", 1, 1}, {"110", 0, 2}, {"00101", 2, 1},
	{"0111", 0, 3}, {"00111", 3, 1}, {"000110", 4, 1}, {"00110", 1, 2}, {"000111", 5, 1}, {"0000110", 6, 1},
	{"0000100", 7, 1}, {"11100", 0, 4}, {"0000111", 2, 2}, {"0000101", 8, 1}, {"1111000", 9, 1},
	{"000001", RunEscape, 0}, {"11101", 0, 5}, {"000101", 0, 6}, {"1111001", 1, 3}, {"00100110", 3, 2},
	{"1111010", 10, 1}, {"00100001", 11, 1}, {"00100101", 12, 1}, {"00100100", 13, 1}, {"000100", 0, 7},
	{"00100111", 1, 4}, {"11111100", 2, 3}, {"11111101", 4, 2}, {"000000100", 5, 2}, {"000000101", 14, 1},
	{"000000111", 15, 1}, {"0000001101", 16, 1}, {"1111011", 0, 8}, {"1111100", 0, 9}, {"00100011", 0, 10},
	{"00100010", 0, 11}, {"00100000", 1, 5}, {"0000001100", 2, 4}, {"11111010", 0, 12}, {"11111011", 0, 13},
	{"11111110", 0, 14}, {"11111111", 0, 15}};

// A table indexed by a 16-bit look-ahead; length 0 marks no code.
struct CoeffTable
{
	std::vector<IpuCoeffEntry> e = std::vector<IpuCoeffEntry>(65536, IpuCoeffEntry{0, 0, 0});
	template <size_t N>
	void Add(const CoeffCode (&codes)[N])
	{
		// Expands each code into every 16-bit value that starts with it, so a lookup is one array
		// read whatever the code length. A later code overwrites slots that an earlier one filled.
		for (const CoeffCode& c : codes)
		{
			uint32_t prefix = 0, len = 0;
			for (const char* p = c.bits; *p; p++, len++)
				prefix = (prefix << 1) | uint32_t(*p - '0');
			// Left-aligns the code in 16 bits. "0100" gives prefix 4 and len 4, so first is 0x4000
			// and the loop below fills 4096 slots, up to 0x4FFF.
			const uint32_t first = prefix << (16 - len);
			for (uint32_t i = 0; i < (1u << (16 - len)); i++)
				e[first + i] = IpuCoeffEntry{c.run, c.level, uint8_t(len)};
		}
	}
};

struct CoeffTables
{
	CoeffTable b14, b14First, b15;
	CoeffTables()
	{
		b14.Add(longCodes);
		b14.Add(b14Codes);
		// In the first coefficient of a non-intra block a single "1" means run 0, level 1. It
		// covers 0x8000 to 0xFFFF and so replaces both "10" (end of block) and "11" in this copy.
		b14First = b14;
		const CoeffCode first[] = {{"1", 0, 1}};
		b14First.Add(first);
		b15.Add(longCodes);
		b15.Add(b15Codes);
		// Below 0x0200 both tables take B-14's entries.
		for (uint32_t i = 0; i < 0x200; i++)
			b15.e[i] = b14.e[i];
	}
};
const CoeffTables& coeffTables()
{
	// Built on the first call and shared from then on; initialisation of a local static is
	// thread-safe in C++.
	static const CoeffTables tables;
	return tables;
}

// Looks the next code up; false for no valid code (nothing consumed).
bool lookupCoeff(const CoeffTable& table)
{
	const uint32_t l = ipuBitsPeek32() >> 16;
	const IpuCoeffEntry& entry = table.e[l];
	// The smallest code is 0000 0000 0001 0000, so no look-ahead below 0x0010 can match; a zero
	// length marks the other gaps.
	if (l < 0x0010 || entry.length == 0)
		return false;
	// Kept outside the function's locals because a block may be suspended between the code and its
	// sign or level; the resumed call then uses this entry without a new lookup.
	coeffEntry = entry;
	ipuBitsSkip(entry.length);
	return true;
}

// Moves the field's top bit to bit 31 and shifts back arithmetically: with 12 bits, 0xFFF becomes
// -1 and 0x800 becomes -2048.
int32_t signExtend(uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }
// MPEG-1 oddification: an even value moves one step towards zero; zero stays.
int32_t makeOdd(int32_t v) { return (v & 1) || v == 0 ? v : v - (v > 0 ? 1 : -1); }
int16_t saturate(int32_t v) { return int16_t(v < -2048 ? -2048 : v > 2047 ? 2047 : v); }

// The MPEG-1 escape level: 8 bits, extended by 8 more when its low 7 bits are zero.
int32_t mpeg1EscapeLevel()
{
	// A first byte of 0x00 leads to levels 0 to 255, and 0x80 (-128, doubled to -256) to levels
	// -256 to -1. The bytes 0x80 0x70 give 112 - 256 = -144.
	int32_t l = signExtend(ipuBitsGet(8), 8);
	if ((l & 0x7f) == 0)
		l = int32_t(ipuBitsGet(8)) + 2 * l;
	return l;
}

// The end of a block: MPEG-2 mismatch control makes the coefficient sum odd through the last
// coefficient (index 63 in both the natural and the transform's order).
bool blockComplete()
{
	// The next block must start counting coefficients from 0 again.
	ipuCommandState.step[4] = 0;
	IpuDecoderState& d = ipuDecoder;
	if (!d.mpeg1)
	{
		int32_t sum = 0;
		for (int16_t c : d.dctBlock)
			sum += c;
		// Flipping the lowest bit of one coefficient changes the parity of the sum. A block
		// holding just a DC of 8 has an even sum, so its last coefficient goes from 0 to 1.
		if (!(sum & 1))
			d.dctBlock[63] ^= 1;
	}
	return true;
}

// Maps a coefficient's place in the stream to its place in dctBlock. As ipuIdct takes dctBlock
// without reordering, these tables must already yield the transform's own index order.
const uint8_t* scanTable() { return ipuDecoder.alternateScan ? ipuScanAlternate : ipuScanNormal; }

// Block placement: offsets of Y0-Y3 in the 16-wide Y plane, frame and field DCT.
const int frameOffsets[4] = {0, 8, 128, 136}, fieldOffsets[4] = {0, 8, 16, 24};

// Takes block numbers 1 to 6. Offsets and strides count elements, not bytes, so the same values
// serve mb8 and mb16.
void blockPlace(int k, int& offset, int& stride)
{
	const bool field = ipuDecoder.mbModes & 0x20;
	if (k <= 4)
	{
		offset = (field ? fieldOffsets : frameOffsets)[k - 1];
		stride = field ? 32 : 16;
	}
	else
	{
		offset = k == 5 ? 256 : 320;
		stride = 8;
	}
}

// Starts prediction at mid-scale. ipuIntraDc shifts by 3 minus the precision, so the reset value
// always stands for a DC coefficient of 1024, which transforms to sample value 128.
void resetDcPredictors()
{
	for (int16_t& p : ipuDecoder.dcPred)
		p = int16_t(128 << ipuDecoder.intraDcPrecision);
}

// Intra blocks 1-6 into mb8, from block `blockStep` on when resuming (0 counts as 1); a
// suspension records its block there. True when all six are done.
bool decodeIntraBlocks(int32_t& blockStep)
{
	IpuCommandState& cs = ipuCommandState;
	for (int k = blockStep ? blockStep : 1; k <= 6; k++)
	{
		// True for a block suspended after its DC was read. Reading the DC again would take
		// further bits and add a second difference to the predictor.
		const bool resumingAc = blockStep == k && cs.step[3] == 0;
		if (!resumingAc)
		{
			cs.step[3] = 0;
			if (!ipuBitsFill32())
			{
				// Marks that the suspension came before the DC, so the resumed call still reads
				// it.
				cs.step[3] = 1;
				blockStep = k;
				return false;
			}
			// Blocks 1 to 4 share luma predictor 0; block 5 uses predictor 1 and block 6 predictor
			// 2.
			ipuIntraDc(k <= 4 ? 0 : k - 4);
		}
		if (!ipuGetIntraBlock())
		{
			blockStep = k;
			return false;
		}
		int offset, stride;
		blockPlace(k, offset, stride);
		ipuIdct(ipuDecoder.dctBlock);
		ipuIntraOutput(ipuDecoder.mb8 + offset, stride);
	}
	return true;
}

// Pushes the output area; true when all of it is out.
bool pushOutput()
{
	IpuDecoderState& d = ipuDecoder;
	const mem128_t* base = reinterpret_cast<const mem128_t*>(d.mb8);
	// The FIFO may take less than offered. Position and remainder count 16-byte units from the
	// start of mb8, so a later call goes on where this one stopped.
	const int32_t n = int32_t(ipuOutFifoWrite(base + d.outPos, uint32_t(d.outRemaining)));
	d.outPos += n;
	d.outRemaining -= n;
	return d.outRemaining == 0;
}

// Steps shared by the ends of BDEC and IDEC: the start code check and the IPU_TOP load.
// True when the command finished.
bool startCodeCheck(int32_t& phase, int32_t checkPhase)
{
	if (phase == checkPhase)
	{
		uint8_t next;
		if (!ipuBitsPeekByte(&next))
			return false;
		if (next == 0)
		{
			// Skips to the next byte boundary: at bit 3 it skips 5 bits. The outer mask turns the
			// 8 of an already aligned position into 0.
			ipuBitsSkip((8 - (ipuBitBuffer.bp & 7)) & 7);
			reg(0x10) |= CtrlScd;
		}
		// Recorded before the fill below can fail, so that resuming does not repeat the check and
		// skip bits again.
		phase = checkPhase + 1;
	}
	if (!ipuBitsFill32())
		return false;
	reg(0x30) = ipuBitsPeek32();
	reg(0x34) &= ~Busy;
	reg(0x04) &= ~Busy;
	ipuCommandFinish();
	return true;
}
}

// Adds the coded difference to the component's predictor, which carries over to later blocks, then
// scales it to coefficient units. At precision 0 a predictor of 128 becomes 128 << 3 = 1024.
void ipuIntraDc(int component)
{
	IpuDecoderState& d = ipuDecoder;
	const int32_t diff = component == 0 ? ipuGetLumaDcDiff() : ipuGetChromaDcDiff();
	d.dcPred[component] = int16_t(d.dcPred[component] + diff);
	d.dctBlock[0] = int16_t(d.dcPred[component] << (3 - d.intraDcPrecision));
}

// Reads the AC coefficients of an intra block; the DC at index 0 must already be in dctBlock.
// step[4] holds the last index done, and step[5] is 1 when a code has been read but its sign or
// level has not. False means suspended, with both set for the next call.
bool ipuGetIntraBlock()
{
	IpuCommandState& cs = ipuCommandState;
	IpuDecoderState& d = ipuDecoder;
	const uint8_t* scan = scanTable();
	const CoeffTable& table = d.intraVlcFormat && !d.mpeg1 ? coeffTables().b15 : coeffTables().b14;
	const int32_t q = d.quantizerScale;
	int32_t i = cs.step[4];
	for (;;)
	{
		i++;
		if (cs.step[5] == 0)
		{
			if (!ipuBitsFill16())
			{
				// One less than the current index, because the resumed loop begins with i++.
				cs.step[4] = i - 1;
				return false;
			}
			// A look-ahead that matches no code ends the block just as the end-of-block code does,
			// without consuming bits.
			if (!lookupCoeff(table) || coeffEntry.run == RunEob)
				return blockComplete();
			i += coeffEntry.run == RunEscape ? int32_t(ipuBitsGet(6)) : coeffEntry.run;
			// Keeps i within 0 to 63 for the scan and matrix reads below; an escape can add a run
			// of up to 63.
			if (i >= 64)
				return blockComplete();
		}
		// A second fill is needed because a 16-bit code can use up the first one, and an MPEG-1
		// escape level may take 16 bits of its own.
		if (!ipuBitsFill16())
		{
			cs.step[4] = i - 1;
			cs.step[5] = 1;
			return false;
		}
		// The matrix is read in stream order, by i, while the coefficient goes to position
		// scan[i].
		const int j = scan[i];
		const int32_t w = d.intraQuantMatrix[i];
		int32_t v;
		if (coeffEntry.run == RunEscape)
		{
			// Quotients truncate towards zero, as for the table codes.
			if (!d.mpeg1)
				v = (signExtend(ipuBitsGet(12), 12) * w * q) / 16;
			else
				v = makeOdd((mpeg1EscapeLevel() * w * q) / 16);
		}
		else
		{
			// The level is still positive here, so the shift truncates towards zero like the
			// division does: level 3, weight 19 and scale 2 give 114 >> 4 = 7, negated afterwards
			// if the sign bit is set.
			v = (coeffEntry.level * w * q) >> 4;
			if (d.mpeg1)
				v = makeOdd(v);
			if (ipuBitsGet(1))
				v = -v;
		}
		d.dctBlock[j] = saturate(v);
		cs.step[5] = 0;
	}
}

// Works like ipuGetIntraBlock but starts at index 0, as there is no separate DC. The index
// advances at the end of the loop, so a suspension stores i itself.
bool ipuGetNonIntraBlock()
{
	IpuCommandState& cs = ipuCommandState;
	IpuDecoderState& d = ipuDecoder;
	const uint8_t* scan = scanTable();
	const int32_t q = d.quantizerScale;
	int32_t i = cs.step[4];
	for (;;)
	{
		if (cs.step[5] == 0)
		{
			if (!ipuBitsFill16())
			{
				cs.step[4] = i;
				return false;
			}
			// Index 0 is reached just for the first code of a block, also after a suspension,
			// which is where the one-bit form applies.
			if (!lookupCoeff(i == 0 ? coeffTables().b14First : coeffTables().b14) || coeffEntry.run == RunEob)
				return blockComplete();
			i += coeffEntry.run == RunEscape ? int32_t(ipuBitsGet(6)) : coeffEntry.run;
			if (i >= 64)
				return blockComplete();
		}
		if (!ipuBitsFill16())
		{
			cs.step[4] = i;
			cs.step[5] = 1;
			return false;
		}
		const int j = scan[i];
		const int32_t w = d.nonIntraQuantMatrix[i];
		int32_t v;
		if (coeffEntry.run == RunEscape)
		{
			const int32_t l = d.mpeg1 ? mpeg1EscapeLevel() : signExtend(ipuBitsGet(12), 12);
			// Non-intra levels are rebuilt from twice the magnitude plus one, keeping the sign:
			// level -3 gives -7, and with weight 16 and scale 2 the result is -224 / 32 = -7.
			const int32_t k = l >= 0 ? 2 * l + 1 : 2 * l - 1;
			v = d.mpeg1 ? makeOdd((k * w * q) / 32) : (k * w * q) / 32;
		}
		else
		{
			v = ((2 * coeffEntry.level + 1) * w * q) >> 5;
			if (d.mpeg1)
				v = makeOdd(v);
			if (ipuBitsGet(1))
				v = -v;
		}
		d.dctBlock[j] = saturate(v);
		cs.step[5] = 0;
		i++;
	}
}

namespace
{
// The Chen-Wang butterfly on s[0..7], which hold frequencies 0, 2, 4, 6, 1, 3, 5, 7; constants
// are cosines scaled by 2048 sqrt 2. The column pass rounds and shifts in its own places.
template <bool Column>
void idct8(int16_t* s, int step)
{
	// Copies the inputs first, since the results go back into the same elements.
	const int32_t s0 = s[0], s1 = s[step], s2 = s[2 * step], s3 = s[3 * step], s4 = s[4 * step],
		s5 = s[5 * step], s6 = s[6 * step], s7 = s[7 * step];
	// The added term is half of the final divisor, for rounding: 32 * 2048 is half of 2^17 in the
	// column pass, and 128 is half of 2^8 in the row pass.
	const int32_t x0 = Column ? (s0 + 32) * 2048 : s0 * 2048 + 128;
	const int32_t x1 = s2 * 2048;
	const int32_t p = x0 + x1, m = x0 - x1;
	// A rotation with three multiplications instead of four: a comes to 2676 * s1 + 1108 * s3 and
	// b to 1108 * s1 - 2676 * s3. The two odd pairs below use the same scheme.
	int32_t t = 1108 * (s1 + s3);
	const int32_t a = t + 1568 * s1, b = t - 3784 * s3;
	const int32_t e0 = p + a, e3 = p - a, e1 = m + b, e2 = m - b;
	t = 565 * (s4 + s7);
	const int32_t o4 = t + 2276 * s4, o5 = t - 3406 * s7;
	t = 2408 * (s6 + s5);
	const int32_t o6 = t - 799 * s6, o7 = t - 4017 * s5;
	const int32_t O0 = o4 + o6, O3 = o5 + o7;
	int32_t d4 = o4 - o6, d5 = o5 - o7;
	int32_t O1, O2;
	if (Column)
	{
		// 181 / 256 approximates 1 / sqrt 2. Column inputs are larger, so the shift comes before
		// the multiplication: with s4 = 8192 alone d4 + d5 is 27,901,952, and 181 times that does
		// not fit 32 bits. The place of the shift also affects the rounding.
		d4 >>= 8;
		d5 >>= 8;
		O1 = 181 * (d4 + d5);
		O2 = 181 * (d4 - d5);
	}
	else
	{
		O1 = (181 * (d4 + d5)) >> 8;
		O2 = (181 * (d4 - d5)) >> 8;
	}
	// The row pass leaves values 8 times too large (2048 / 256) and the column pass divides by 64
	// (2^17 / 2048), which gives the overall 1/8 of an 8x8 inverse DCT.
	const int shift = Column ? 17 : 8;
	// Output k is the sum of an even and an odd part, and output 7 - k their difference.
	const int32_t out[8] = {e0 + O0, e1 + O1, e2 + O2, e3 + O3, e3 - O3, e2 - O2, e1 - O1, e0 - O0};
	for (int k = 0; k < 8; k++)
		s[k * step] = int16_t(out[k] >> shift);
}
}

void ipuIdct(int16_t* block)
{
	for (int r = 0; r < 8; r++)
	{
		int16_t* row = block + 8 * r;
		// With just the first element set, the full pass would give (row[0] * 2048 + 128) >> 8,
		// which is exactly row[0] * 8 in all eight places, so the shortcut changes no result.
		if (!(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]))
		{
			const int16_t v = int16_t(row[0] * 8);
			for (int k = 0; k < 8; k++)
				row[k] = v;
			continue;
		}
		idct8<false>(row, 1);
	}
	for (int c = 0; c < 8; c++)
		idct8<true>(block + c, 8);
}

void ipuIntraOutput(uint8_t* dest, int stride)
{
	int16_t* block = ipuDecoder.dctBlock;
	for (int y = 0; y < 8; y++)
	{
		for (int x = 0; x < 8; x++)
		{
			const int v = block[8 * y + x];
			// The table covers -384 to 639 at indexes 0 to 1023; values beyond it are clamped
			// directly to stay inside the table.
			dest[y * stride + x] = v < -384 || v > 639 ? uint8_t(v < 0 ? 0 : 255) : ipuClipTable[v + 384];
		}
		// Clears the eight 16-bit coefficients just used. Decoding stores nonzero positions alone,
		// so leftovers would show up in the next block.
		std::memset(block + 8 * y, 0, 16);
	}
}

// Keeps the values signed and unclipped, since they are differences rather than finished samples;
// clears dctBlock as it goes.
void ipuNonIntraOutput(int16_t* dest, int stride)
{
	int16_t* block = ipuDecoder.dctBlock;
	for (int y = 0; y < 8; y++)
	{
		std::memcpy(dest + y * stride, block + 8 * y, 16);
		std::memset(block + 8 * y, 0, 16);
	}
}

void ipuSelectOutputRgb32()
{
	// 64 units of 16 bytes hold 256 pixels of 4 bytes. Position 72 lies behind mb8 (384 bytes, 24
	// units) and mb16 (768 bytes, 48 units), so these buffers must stay contiguous and in this
	// order.
	ipuDecoder.outRemaining = 64;
	ipuDecoder.outPos = 72;
}

void ipuSelectOutputRgb16()
{
	// 256 pixels of 2 bytes take 32 units, placed behind the RGB32 area: 72 + 64 = 136.
	ipuDecoder.outRemaining = 32;
	ipuDecoder.outPos = 136;
}

void ipuBdec()
{
	IpuCommandState& cs = ipuCommandState;
	IpuDecoderState& d = ipuDecoder;
	int32_t& phase = cs.step[0];
	switch (phase)
	{
		case 0:
			if (d.dcReset)
				resetDcPredictors();
			reg(0x10) &= ~CtrlEcd;
			reg(0x30) = 0;
			std::memset(d.mb8, 0, sizeof(d.mb8));
			std::memset(d.mb16, 0, sizeof(d.mb16));
			[[fallthrough]];
		case 1:
			if (!ipuBitsFill32())
			{
				phase = 1;
				return;
			}
			[[fallthrough]];
		case 2:
			// Set before decoding starts, so a suspended block comes back here and not to phase 0,
			// which would wipe the samples done so far.
			phase = 2;
			if (d.mbModes & 1)
			{
				if (cs.step[1] == 0)
					d.codedBlockPattern = 0x3f;
				if (!decodeIntraBlocks(cs.step[1]))
					return;
				// Widens the intra samples, because the push below sends mb16 for both macroblock
				// kinds.
				for (int i = 0; i < 384; i++)
					d.mb16[i] = d.mb8[i];
			}
			else
			{
				// Read just once per macroblock: step[1] is nonzero after a suspension, and a
				// second read would take bits that belong to the blocks.
				if (cs.step[1] == 0)
					d.codedBlockPattern = ipuGetCodedBlockPattern();
				for (int k = cs.step[1] ? cs.step[1] : 1; k <= 6; k++)
				{
					// Block 1 has bit 0x20 and block 6 bit 0x01. An uncoded block keeps the zeros
					// written in phase 0.
					if (!(d.codedBlockPattern & (0x20 >> (k - 1))))
						continue;
					// A resumed block must keep the coefficients it already has.
					if (cs.step[1] != k)
						std::memset(d.dctBlock, 0, sizeof(d.dctBlock));
					if (!ipuGetNonIntraBlock())
					{
						cs.step[1] = k;
						return;
					}
					int offset, stride;
					blockPlace(k, offset, stride);
					ipuIdct(d.dctBlock);
					ipuNonIntraOutput(d.mb16 + offset, stride);
					cs.step[1] = 7;  // past the first block: no later block counts as resumed
				}
			}
			reg(0x10) &= ~CtrlScd;
			cbp = uint32_t(d.codedBlockPattern);
			// mb16 starts 24 units of 16 bytes after mb8 and is 48 units long.
			d.outPos = 24;
			d.outRemaining = 48;
			[[fallthrough]];
		case 3:
			phase = 3;
			if (!pushOutput())
				return;
			mbaSkipCount = 0;
			phase = 4;
			[[fallthrough]];
		default: startCodeCheck(phase, 4); return;
	}
}

void ipuIdec()
{
	IpuCommandState& cs = ipuCommandState;
	IpuDecoderState& d = ipuDecoder;
	int32_t& phase = cs.step[0];
	switch (phase)
	{
		case 0:
			resetDcPredictors();
			reg(0x30) = 0;
			reg(0x10) &= ~CtrlEcd;
			[[fallthrough]];
		case 1:
			phase = 1;
			if (!ipuBitsFill32())
				return;
			[[fallthrough]];
		case 2:
			phase = 2;
			// Handles one macroblock a turn until the address increment stage meets something that
			// is neither an increment, an escape nor stuffing. step[1] holds the stage and step[2]
			// the block within it.
			for (;;)
			{
				int32_t& stage = cs.step[1];
				switch (stage)
				{
					case 0:
						d.mbModes = ipuGetMacroblockModes();
						if (d.mbModes & 0x10)
							d.quantizerScale = ipuGetQuantizerScale();
						d.codedBlockPattern = 0x3f;
						std::memset(d.mb8, 0, sizeof(d.mb8));
						std::memset(d.rgb32, 0, sizeof(d.rgb32));
						[[fallthrough]];
					case 1:
						stage = 1;
						if (!decodeIntraBlocks(cs.step[2]))
							return;
						ipuYuvToRgb32();
						ipuApplyAlphaThresholds();
						// Flipping the top bit moves the colours from 0..255 to -128..127, so 0x80
						// becomes 0; the fourth byte, alpha, is left alone.
						if (d.sgn)
							for (int i = 0; i < 256; i++)
								for (int c = 0; c < 3; c++)
									d.rgb32[4 * i + c] ^= 0x80;
						if (d.ofm == 0)
							ipuSelectOutputRgb32();
						else
						{
							ipuRgb32ToRgb16();
							ipuSelectOutputRgb16();
						}
						[[fallthrough]];
					case 2:
						stage = 2;
						if (!pushOutput())
							return;
						// Cleared here and not in stage 3, which can be suspended between escapes
						// and must keep what it has counted.
						mbaSkipCount = 0;
						[[fallthrough]];
					case 3:
						stage = 3;
						for (;;)
						{
							if (!ipuBitsFill16())
								return;
							const uint32_t w = ipuBitsPeek32();
							// Increment codes begin at 0x0300 in a 16-bit look-ahead; the escape,
							// stuffing and start codes are all below it.
							if ((w >> 16) >= 0x0300)
							{
								const int32_t inc = ipuGetMbAddressIncrement();
								// An increment of 1 means the next macroblock follows directly.
								// One escape and an increment of 2 give 33 + 1 = 34 skipped
								// macroblocks, and any skip breaks DC prediction.
								mbaSkipCount += (inc & 0xffff) - 1;
								if (mbaSkipCount)
									resetDcPredictors();
								break;
							}
							const uint32_t top11 = w >> 21;
							if (top11 == 0x008)
							{
								mbaSkipCount += 33;
								ipuBitsSkip(11);
								continue;
							}
							if (top11 == 0x00f)
							{
								ipuBitsSkip(11);
								continue;
							}
							reg(0x10) &= ~CtrlScd;
							cbp = uint32_t(d.codedBlockPattern);
							// Leaves the macroblock loop for good: later calls go to the default
							// case and finish the start code check.
							phase = 3;
							startCodeCheck(phase, 3);
							return;
						}
						[[fallthrough]];
					case 4:
						stage = 4;
						if (!ipuBitsFill16())
							return;
						stage = 0;
						// decodeIntraBlocks leaves the last suspended block number here; without
						// the reset the next macroblock would begin at that block instead of block
						// 1.
						cs.step[2] = 0;
						break;
					default: stage = 0; break;
				}
			}
		default: startCodeCheck(phase, 3); return;
	}
}
