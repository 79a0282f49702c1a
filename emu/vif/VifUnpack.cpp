// VIF UNPACK, interpreted: the command decode, the data phase (data split over transfers gathered
// in the unit's partial-data buffer) and the row loop that expands elements into VU data memory
// through CL/WL cycles, MASK and MODE (offset, difference).
#include "vif/Vif.h"

#include "vu/VuRegisters.h"
#include "vu/Vu1Ring.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

VifPartialData vifPartial[2];
VifInterpWriter vifInterpWriters[2][256];
VifUnpackCompiler vifUnpackCompiler;
VifExpandedMask vifExpandedMasks[2];

namespace
{
// Bytes per element of each format (S-32 .. V4-5); 0 marks the invalid formats.
constexpr uint32_t ElementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

VifCycleLengths cycleRegs(int unit)
{
	return vifCycleLengths(vifReg(unit, VifCycle));
}

uint32_t rowCount(uint32_t code)
{
	const uint32_t n = (code >> 16) & 0xFF;
	return n ? n : 256;
}

// Component i of the element at src, extended to 32 bits.
uint32_t component(const uint8_t* src, uint32_t width, uint32_t i, bool isUnsigned)
{
	switch (width)
	{
		case 4:
		{
			uint32_t v;
			std::memcpy(&v, src + 4 * i, 4);
			return v;
		}
		case 2:
		{
			uint16_t v;
			std::memcpy(&v, src + 2 * i, 2);
			return isUnsigned ? v : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
		}
		default:
		{
			const uint8_t v = src[i];
			return isUnsigned ? v : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
		}
	}
}

// The four field values of one element.
void expandElement(uint32_t format, const uint8_t* src, bool isUnsigned, uint32_t (&v)[4])
{
	if (format == 15)
	{
		uint16_t h;
		std::memcpy(&h, src, 2);
		v[0] = (h & 0x1F) << 3;
		v[1] = ((h >> 5) & 0x1F) << 3;
		v[2] = ((h >> 10) & 0x1F) << 3;
		v[3] = ((h >> 15) & 1) << 7;
		return;
	}
	const uint32_t vn = format >> 2;          // 0 S, 1 V2, 2 V3, 3 V4
	const uint32_t width = 4 >> (format & 3);  // 4, 2, 1 bytes per component
	switch (vn)
	{
		case 0:
			v[0] = v[1] = v[2] = v[3] = component(src, width, 0, isUnsigned);
			break;
		case 1:
			v[0] = v[2] = component(src, width, 0, isUnsigned);
			v[1] = v[3] = component(src, width, 1, isUnsigned);
			break;
		default:  // V3 reads like V4: w is the first component of the next element
			for (uint32_t i = 0; i < 4; i++)
				v[i] = component(src, width, i, isUnsigned);
			break;
	}
}

// The element writers of MODE 1-3 and of V4-5 in every MODE: one routine per MODE, sign, mask flag
// and format. Each reads MASK, the write cycle, ROW and COL of the side it is given when it runs.
typedef void (*ElementWriter)(const VifSide& side, uint8_t* dest, const uint8_t* src);

enum WriterMode
{
	ModeOffset = 1,      // data + ROW
	ModeDifference = 2,  // ROW += data, written
	ModeSetRow = 3,      // data written, ROW := data
};

template <int Mode, bool Unsigned, bool Masked, uint32_t Format>
void elementWriter(const VifSide& side, uint8_t* dest, const uint8_t* src)
{
	VifUnitState& s = side.state;
	const uint32_t r = std::min<uint32_t>(s.cycleCount, 3);
	const uint32_t codes = Masked ? side.Reg(VifMask) >> (8 * r) : 0;
	uint32_t v[4];
	expandElement(Format, src, Unsigned, v);
	uint32_t out[4];
	std::memcpy(out, dest, 16);
	for (uint32_t f = 0; f < 4; f++)
	{
		switch ((codes >> (2 * f)) & 3)
		{
			case 0:
				// V4-5 neither adds nor accumulates ROW.
				if (Format == 15)
					out[f] = v[f];
				else if (Mode == ModeDifference)
					out[f] = s.row[f] += v[f];
				else if (Mode == ModeSetRow)
					out[f] = s.row[f] = v[f];
				else
					out[f] = v[f] + s.row[f];
				break;
			case 1: out[f] = s.row[f]; break;
			case 2: out[f] = s.col[r]; break;
			default: break;
		}
	}
	std::memcpy(dest, out, 16);
}

// The routine of a table slot: none for the size-0 formats; V3 formats share the V4 routines (V3
// reads like V4), 32-bit formats have no unsigned variant and V4-5 none per MODE: 92 in all.
template <int Mode, bool Unsigned, bool Masked, uint32_t Format>
constexpr ElementWriter pickElementWriter()
{
	if constexpr (ElementBytes[Format] == 0)
		return nullptr;
	else if constexpr (Format == 15)
		return &elementWriter<ModeOffset, false, Masked, 15>;
	else
		return &elementWriter<Mode, Unsigned && (Format & 3) != 0, Masked,
			(Format >= 8 && Format < 12) ? Format + 4 : Format>;
}

using ElementWriterRow = std::array<ElementWriter, 16>;

// Row I of the table: MODE - 1 (I / 4), unsigned (bit 1), mask flag (bit 0).
template <size_t I, size_t... F>
constexpr ElementWriterRow elementWriterRow(std::index_sequence<F...>)
{
	return {{pickElementWriter<int(I / 4 + 1), bool(I & 2), bool(I & 1), uint32_t(F)>()...}};
}

template <size_t... I>
constexpr std::array<ElementWriterRow, 12> elementWriterTable(std::index_sequence<I...>)
{
	return {{elementWriterRow<I>(std::make_index_sequence<16>())...}};
}

constexpr std::array<ElementWriterRow, 12> elementWriters = elementWriterTable(std::make_index_sequence<12>());

ElementWriter elementWriterFor(uint32_t mode, bool isUnsigned, bool masked, uint32_t format)
{
	return elementWriters[(mode - 1) * 4 + isUnsigned * 2 + masked][format];
}

// The rows of an UNPACK whose w the alignment flag clears go through the V4-32 writers with the
// element widened to (x, y, z, 0): V2-32 as (e0, e1, e0, 0), V3-32 as (e0, e1, e2, 0).
constexpr uint32_t FormatV4_32 = 12;

void widenClearingW(uint32_t format, const uint8_t* src, uint32_t (&out)[4])
{
	std::memcpy(out, src, format == 4 ? 8 : 12);
	if (format == 4)
		out[2] = out[0];
	out[3] = 0;
}

// The interpreted row loop: every row of the UNPACK, each row address wrapped in VU data memory.
void unpackRows(const VifSide& side, const uint8_t* src)
{
	const int unit = side.unit;
	VifUnitState& s = side.state;
	const uint32_t size = ElementBytes[s.unpackCmd & 0xF];
	// Formats of size 0 have no element to write: the command writes nothing.
	if (size == 0)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("Vpu/Vif - Invalid Unpack! [%d]", static_cast<int>(s.unpackCmd & 0xF));
		return;
	}
	const VifCycleLengths c = vifCycleLengths(side.Reg(VifCycle));
	const bool filling = c.cl < c.wl;
	const uint32_t format = s.unpackCmd & 0xF;
	const bool masked = s.unpackCmd & 0x10;
	// MODE 0 rows go through the generated writers, made at the first EE hardware reset (or here,
	// by a unit used before one).
	if (!vifInterpWriters[unit][format * 4])
		vifUnpackCompiler.MakeWriters();
	const bool modeZero = (side.Reg(VifMode) & 3) == 0;
	if (modeZero && masked)
		vifExpandMask(unit, s, side.Reg(VifMask));
	const uint32_t mode = side.Reg(VifMode) & 3;
	const bool isUnsigned = s.unpackUnsigned & 1;
	const ElementWriter modeWriter = modeZero ? nullptr : elementWriterFor(mode, isUnsigned, masked, format);
	const ElementWriter clearingWriter = modeZero ? nullptr : elementWriterFor(mode, false, masked, FormatV4_32);
	const uint8_t* const first = src;
	uint32_t& num = side.Reg(VifNum);
	do
	{
		uint8_t* dest = vuDataRowPointer(unit, s.index);
		const uint32_t r = std::min<uint32_t>(s.cycleCount, 3);
		if (vifUnpackClearsW(format, s.unpackAligned, static_cast<uint32_t>(src - first) / size))
		{
			alignas(16) uint32_t widened[4];
			widenClearingW(format, src, widened);
			const uint8_t* w = reinterpret_cast<const uint8_t*>(widened);
			if (modeZero)
				vifInterpWriter(unit, false, masked, FormatV4_32, r)(dest, w);
			else
				clearingWriter(side, dest, w);
		}
		else if (modeZero)
			vifInterpWriter(unit, isUnsigned, masked, format, r)(dest, src);
		else
			modeWriter(side, dest, src);
		s.index += 16;
		num--;
		s.cycleCount++;
		if (filling)
		{
			if (s.cycleCount <= c.cl)
				src += size;
			else if (s.cycleCount == c.wl)
				s.cycleCount = 0;
		}
		else
		{
			src += size;
			if (s.cycleCount >= c.wl)
			{
				s.index += (c.cl - c.wl) * 16;
				s.cycleCount = 0;
			}
		}
	} while (num != 0 && num <= 256);
	num = 0;
}

uint32_t unpackTransfer(int unit, const uint32_t* data);

void unpackSetup(int unit)
{
	VifUnitState& s = vifState(unit);
	const uint32_t code = vifReg(unit, VifCode);
	const VifCycleLengths c = cycleRegs(unit);
	s.unpackUnsigned = (code >> 14) & 1;
	const uint32_t n = rowCount(code);
	vifReg(unit, VifNum) = n;
	const uint32_t size = ElementBytes[(code >> 24) & 0xF];
	s.count = (vifUnpackElements(n, c) * size + 3) / 4;
	if (unit == 1)
		s.index = ((code + ((code & 0x8000) ? vifReg(1, VifTops) : 0)) & 0x3FF) * 16;
	else
		s.index = (code & 0xFF) * 16;
	s.unpackCmd = s.cmd;
	s.cycleCount = 0;
	s.pass = 1;
	// No data to wait for (a size-0 format, or CL 0 with only fill rows): the rows are done now.
	if (s.count == 0)
		unpackTransfer(unit, nullptr);
}

uint32_t unpackTransfer(int unit, const uint32_t* data)
{
	VifUnitState& s = vifState(unit);
	VifPartialData& partial = vifPartial[unit];
	const uint32_t w = std::min(s.count, s.wordsLeft);
	const uint32_t size = ElementBytes[s.unpackCmd & 0xF];
	const VifCycleLengths c = cycleRegs(unit);
	const uint32_t bytes = std::min<uint32_t>(w * 4, sizeof(partial.buffer) - 16 - partial.bytes);
	if (bytes)
		std::memcpy(partial.buffer + partial.bytes, data, bytes);
	if (w < s.count)
	{
		partial.bytes += bytes;
		s.count -= w;
		// CYCLE may have changed since the decode: NUM never goes below 0, and the walk stops when
		// the rows run out (CL 0 has no data rows to take the bytes) or wraps a cycle it is past.
		uint32_t& num = vifReg(unit, VifNum);
		if (c.cl >= c.wl)
		{
			num -= std::min(num, (4 * w) / size);
		}
		else
		{
			const uint32_t before = num;
			for (uint32_t b = 4 * w; b >= size && num != 0;)
			{
				s.cycleCount++;
				num--;
				if (s.cycleCount <= c.cl)
					b -= size;
				else if (s.cycleCount >= c.wl)
					s.cycleCount = 0;
			}
			if (DiagConsoleEnabled)
			{
				const uint32_t e = (4 * w) / size;
				const uint32_t cycles = c.cl ? e / c.cl : 0;
				DiagConsole.PrintWarning("Fill!! Partial num left = %x, guessed %x", num,
					before - cycles * (c.wl - c.cl) - e);
			}
		}
		return w;
	}
	// Every row's data is here. The rows are read from the buffer, whose 16 bytes of slack behind
	// the data keep the element reads (and a fill row's look at the next element) inside it. A V3
	// row's w is the first component of the next element: behind the last one, the next word of
	// the stream when the transfer holds one.
	const bool pieces = partial.bytes != 0;
	const uint32_t total = partial.bytes + bytes;
	std::memset(partial.buffer + total, 0, 16);
	const uint32_t format = s.unpackCmd & 0xF;
	const uint32_t next = (data && format >= 8 && format < 12 && s.wordsLeft > w) ? 4 : 0;
	if (next)
		std::memcpy(partial.buffer + total, data + w, 4);
	if (pieces)
		s.cycleCount = 0;
	vifReg(unit, VifNum) = rowCount(vifReg(unit, VifCode));
	s.unpackAligned = s.wordsLeft & 1;
	// With the VU1 thread in use VIF1's rows run there, against its copies of the VIF1 state.
	const VifSide side = vifEeSide(unit);
	if (unit == 1 && vu1ThreadInUse())
		vu1Ring().VifUnpack(side.regs, partial.buffer, total + next);
	else if (!vifUnpackCompiler.RunCompiled(side, partial.buffer))
		unpackRows(side, partial.buffer);
	s.pass = 0;
	s.count = 0;
	s.cmd = 0;
	vifReg(unit, VifNum) = 0;
	partial.bytes = 0;
	return w;
}

uint32_t vifUnpack(int unit, int pass, const uint32_t* data)
{
	if (pass == 0)
	{
		unpackSetup(unit);
		return 1;
	}
	if (pass == 1)
		return unpackTransfer(unit, data);
	return 0;
}
}

uint32_t vif0Unpack(int pass, const uint32_t* data) { return vifUnpack(0, pass, data); }
uint32_t vif1Unpack(int pass, const uint32_t* data) { return vifUnpack(1, pass, data); }
void vif0UnpackSetup() { unpackSetup(0); }
void vif1UnpackSetup() { unpackSetup(1); }
uint32_t vif0UnpackTransfer(const uint32_t* data) { return unpackTransfer(0, data); }
uint32_t vif1UnpackTransfer(const uint32_t* data) { return unpackTransfer(1, data); }
void vifUnpackRows(const VifSide& side, const uint8_t* src) { unpackRows(side, src); }

void vifExpandMask(int unit, const VifUnitState& state, uint32_t mask)
{
	VifExpandedMask& m = vifExpandedMasks[unit];
	for (uint32_t r = 0; r < 4; r++)
		for (uint32_t f = 0; f < 4; f++)
		{
			const uint32_t i = 4 * r + f;
			const uint32_t code = (mask >> (8 * r + 2 * f)) & 3;
			m.data[i] = code == 0 ? 0xFFFFFFFF : 0;
			m.keep[i] = code == 3 ? 0xFFFFFFFF : 0;
			m.fill[i] = code == 1 ? state.row[f] : code == 2 ? state.col[r] : 0;
		}
}

uint8_t* vuDataRowPointer(int unit, uint32_t addr)
{
	return unit ? VU1.dataMem + (addr & 0x3FF0) : VU0.dataMem + (addr & 0xFF0);
}
