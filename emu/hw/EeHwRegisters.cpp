// The EE hardware register image, the reads of its pages, the narrow and wide write rules, the
// FIFO windows and the handler set of each page.
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"

#include "hw/Counters.h"
#include "hw/CountersRead16.h"
#include "System/Base/Config.h"
#include "memory/vtlb.h"
#include "vu/Vu1Ring.h"
#include "ipu/Ipu.h"
#include "gif/FiFo.h"
#include "ee/R5900.h"

#include "Utilities/Console.h"

#include <cstring>

// Serves EE loads and stores to the hardware register pages. eeHwPageHandlers picks a set of ten
// handlers for a page, and for an ordinary register page templates derive the wider and narrower
// accesses from that page's 32-bit read and write. Most reads return the word kept in the eeHwRegs
// image; a few registers are computed, masked or taken from live VIF state instead. The FIFO pages
// hold no registers: each access becomes a whole quadword passed to or from the VIF, GIF or IPU.
alignas(16) uint8_t eeHwRegs[0x10000];

// Advanced before it is used, so reads with OPHFlagHack on see 2, 3, 4, 5, 6, 7 and then 2 again.
uint32_t gifStatOphCounter = 1;
uint32_t rdramDeviceIdCount;

// --- Reads --------------------------------------------------------------------------------------

static uint32_t rdramAnswer()
{
	// The command word left in the image picks the answer: bits 16-27 select the case, and a set
	// bit among 6-9 gives 0. A word of 0x00230000 selects 0x23 and answers 0x0D0D.
	const uint32_t ricm = eeHwReg32(EeHwAddr::MchRicm);
	if (ricm & 0x3C0)
		return 0;
	switch ((ricm >> 16) & 0xFFF)
	{
		case 0x21:
			// Two queries get 0x1F and later ones get 0; the count is not reset here.
			if (rdramDeviceIdCount < 2)
			{
				rdramDeviceIdCount++;
				return 0x1F;
			}
			return 0;
		case 0x23: return 0x0D0D;
		case 0x24: return 0x0090;
		case 0x40: return ricm & 0x1F;
		default: return 0;
	}
}

// The cases compare the exact word address, so narrower reads must align the address first, as
// eeHwPageRead16 and hwReadByte do.
uint32_t QN_FASTCALL hwReadDmaPage32(uint32_t addr)
{
	switch (addr)
	{
		case EeHwAddr::Vif1Madr:
			// MADR is shown as if the remaining quadwords had already moved: 0x100000 with QWC 4
			// reads as 0x100040. The stored register does not change.
			if (g_emuConfig.Gamefixes.VIFFIFOHack)
				return eeHwReg32(EeHwAddr::Vif1Madr) + 16 * (eeHwReg32(EeHwAddr::Vif1Qwc) & 0xFFFF);
			break;
		case EeHwAddr::GifChcr:
		{
			const uint32_t stat = eeHwReg32(EeHwAddr::GifStat);
			// STR is masked in the returned value only; the image keeps it, so code that works on
			// the channel's own register still sees the transfer running.
			if (!(eeHwReg32(EeHwAddr::Vif1Chcr) & Chcr::Str) && (stat & 2) && ((stat >> 10) & 3) != 3)
				return eeHwReg32(EeHwAddr::GifChcr) & ~Chcr::Str;
			break;
		}
	}
	return eeHwReg32(addr);
}

// Base read of page 15, and the word behind byte reads of every page. That second use is why two
// DMA registers are forwarded to hwReadDmaPage32: otherwise a byte read would miss their
// adjustments.
uint32_t QN_FASTCALL hwReadCommon32(uint32_t addr)
{
	switch (addr)
	{
		case EeHwAddr::SioIsr:
		case EeHwAddr::SbusF260:
		case EeHwAddr::MchUnnamed410:
		case EeHwAddr::MchRicm:
			return 0;
		case EeHwAddr::SbusF240:
			return eeHwReg32(addr) | 0xF0000102;
		case EeHwAddr::MchDrd:
			return rdramAnswer();
		case EeHwAddr::Vif1Madr:
		case EeHwAddr::GifChcr:
			return hwReadDmaPage32(addr);
	}
	return eeHwReg32(addr);
}

// Every page's 8-bit read: a byte of the word the common read gives (the computed SBUS, MCH and
// masked channel words included), never the page's own read.
uint8_t QN_FASTCALL hwReadByte(uint32_t addr)
{
	// With the image word at 0x1000F240 zero, a byte read of 0x1000F243 shifts 0xF0000102 right by
	// 24 and returns 0xF0.
	return uint8_t(hwReadCommon32(addr & ~3u) >> (8 * (addr & 3)));
}

// The polling read skips the clock to the next event, or to Count reaching Compare when that
// comes first, so the timer interrupt is not skipped past.
uint32_t QN_FASTCALL hwReadCommon32IntcPoll(uint32_t addr)
{
	// The difference is tested as signed so that it survives a wrap of the cycle count: event 0x10
	// and cycle 0xFFFFFFF0 are 0x20 apart. An event already due leaves the clock alone.
	if (addr == EeHwAddr::IntcStat && int32_t(eeNextEventCycle - cpuRegs.cycle) > 0)
	{
		uint32_t skip = eeNextEventCycle - cpuRegs.cycle;
		const uint32_t toCompare = eeCop0CyclesToCompare();
		// A result of 0 sets no limit. With the event 500 cycles away and Compare 200 away, the
		// clock moves by 200.
		if (toCompare != 0 && toCompare < skip)
			skip = toCompare;
		cpuRegs.cycle += skip;
	}
	return hwReadCommon32(addr);
}

// Bit 12 of the address tells page 1 from page 0, so one function can be the 32-bit read of both
// counter pages.
uint32_t QN_FASTCALL hwReadCountersPage32(uint32_t addr)
{
	const uint32_t word = addr & ~3u;
	return (word & 0x1000) ? eeCountersRead16Page1(word) : eeCountersRead16Page0(word);
}

uint32_t QN_FASTCALL hwReadGifVifPage32(uint32_t addr)
{
	if (addr == EeHwAddr::GifStat && g_emuConfig.Gamefixes.OPHFlagHack)
	{
		// Odd counter values are placed in bits 9-11 and even ones leave them clear: 3 gives
		// 0x600, 5 gives 0xA00, 7 gives 0xE00. A polling loop therefore sees the field both set
		// and empty.
		if (++gifStatOphCounter == 8)
			gifStatOphCounter = 2;
		const uint32_t bits = (gifStatOphCounter & 1) ? gifStatOphCounter : 0;
		return (eeHwReg32(addr) & ~0xE00u) | (bits << 9);
	}
	// VIF0's NUM has 8 bits: the 256 rows of an UNPACK with NUM 0 read as 0.
	if (addr == EeHwAddr::Vif0Stat + VifNum)
		return eeHwReg32(addr) & 0xFF;
	// ROW and COL come from the VIF state, not the image. Bits 4-5 are the index and the switch
	// ignores them: 0x10003D60 gives k = 2 and matches Vif1Col0, so it reads col[2].
	const uint32_t k = (addr >> 4) & 3;
	switch (addr & ~0x30u)
	{
		case EeHwAddr::Vif0Row0: return vif0State.row[k];
		case EeHwAddr::Vif0Col0: return vif0State.col[k];
		case EeHwAddr::Vif1Row0:
		case EeHwAddr::Vif1Col0:
			// With the VU1 thread in use its copy is the unit's: difference-mode UNPACKs add into it.
			if (vu1ThreadInUse())
			{
				// The wait must precede the read, since work still queued on the thread can change
				// the copy.
				vu1Ring().WaitForIdle();
				const VifUnitState& copy = vu1Ring().vifStateCopy;
				return (addr & 0x40) ? copy.col[k] : copy.row[k];
			}
			return (addr & 0x40) ? vif1State.col[k] : vif1State.row[k];
	}
	return eeHwReg32(addr);
}

// --- FIFO windows -------------------------------------------------------------------------------

namespace
{
void fifoLine(const char* text)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(Color_EeText, "%s", text);
}

// The 128-bit read of each window (Page = 4..7).
template <uint32_t Page>
void QN_FASTCALL fifoWindowRead128(uint32_t addr, mem128_t* out)
{
	// Only VIF1 and the output half of the IPU page (address bit 4 clear) supply data; the other
	// windows read as zero.
	if (Page == 5)
		ReadFIFO_VIF1(out);
	else if (Page == 7 && !(addr & 0x10))
		ipuOutFifoRead(out);
	else
		std::memset(out, 0, sizeof(*out));
}

// A full quadword is requested and one word of it kept: address 0x10005008 returns word 2 and the
// other three are dropped.
template <uint32_t Page>
uint32_t QN_FASTCALL fifoWindowRead32(uint32_t addr)
{
	fifoLine("Reading 32-bit FIFO data");
	// An empty IPU output FIFO writes nothing: the word read is then zero.
	mem128_t q{};
	fifoWindowRead128<Page>(addr, &q);
	return q.uw[(addr >> 2) & 3];
}

template <uint32_t Page>
void QN_FASTCALL fifoWindowRead64(uint32_t addr, uint64_t* out)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(Color_EeText, "Reading 64-bit FIFO data (%s 64 bits discarded)",
			(addr & 8) ? "lower" : "upper");
	mem128_t q{};
	// The mask removes only the offset inside the quadword. Bit 4, which separates the IPU's
	// output and input windows, is kept.
	fifoWindowRead128<Page>(addr & ~0xFu, &q);
	*out = q.ud[(addr >> 3) & 1];
}

// On page 7 only the input window takes data; a write with address bit 4 clear is dropped.
template <uint32_t Page>
void QN_FASTCALL fifoWindowWrite128(uint32_t addr, const mem128_t* value)
{
	switch (Page)
	{
		case 4: vif0FifoWrite(value); break;
		case 5: vif1FifoWrite(value); break;
		case 6: gifFifoWrite(value); break;
		default:
			if (addr & 0x10)
				ipuInFifoWrite(value);
			break;
	}
}

// The value keeps its lane and the other three words are zero. Four 32-bit writes therefore push
// four quadwords, not one assembled from them.
template <uint32_t Page>
void QN_FASTCALL fifoWindowWrite32(uint32_t addr, uint32_t value)
{
	mem128_t q = {};
	q.uw[(addr >> 2) & 3] = value;
	fifoLine("Writing 32-bit FIFO data (zero-extended to 128 bits)");
	fifoWindowWrite128<Page>(addr, &q);
}

template <uint32_t Page>
void QN_FASTCALL fifoWindowWrite64(uint32_t addr, const uint64_t* value)
{
	fifoLine("Writing 64-bit FIFO data (zero-extended to 128 bits)");
	mem128_t q = {};
	q.ud[(addr >> 3) & 1] = *value;
	fifoWindowWrite128<Page>(addr & ~0xFu, &q);
}

// --- Generic rules over a page's 32-bit read and write -------------------------------------------

template <vtlbMemR32FP Read32>
uint16_t QN_FASTCALL eeHwPageRead16(uint32_t addr)
{
	return uint16_t(Read32(addr & ~3u) >> (16 * ((addr >> 1) & 1)));
}

// The upper half is always zero and never the neighbouring word. The 128-bit read does the same,
// and both suit registers that sit at the start of 16-byte slots.
template <vtlbMemR32FP Read32>
void QN_FASTCALL eeHwPageRead64(uint32_t addr, uint64_t* dest)
{
	*dest = Read32(addr);
}

template <vtlbMemR32FP Read32>
void QN_FASTCALL eeHwPageRead128(uint32_t addr, mem128_t* dest)
{
	dest->ud[0] = Read32(addr);
	dest->ud[1] = 0;
}

// Writing a one to these registers clears or toggles that bit on the hardware. Merging in the
// current value, as other narrow writes do, would act on bits the program never wrote, so the
// value goes out with zeros around it.
bool narrowWriteGoesStraight(uint32_t word)
{
	return word == EeHwAddr::DmacStat || word == EeHwAddr::DmacStatAlias || word == EeHwAddr::IntcStat ||
		word == EeHwAddr::IntcMask;
}

template <typename T, vtlbMemR32FP Read32, vtlbMemW32FP Write32>
void QN_FASTCALL eeHwPageWriteNarrow(uint32_t addr, T value)
{
	const uint32_t word = addr & ~3u;
	const uint32_t shift = (sizeof(T) == 1) ? 8 * (addr & 3) : 16 * ((addr >> 1) & 1);
	if (narrowWriteGoesStraight(word))
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintWarning(sizeof(T) == 1 ? "8bit write mem = %x value %x" : "16bit write mem = %x value %x",
				addr, uint32_t(value));
		Write32(word, uint32_t(value) << shift);
		return;
	}
	// The inner cast back to T matters because ~ promotes to int; without it the mask would cover
	// all 32 bits. A byte 0xAB written at offset 1 has mask 0xFF00 and turns 0x11223344 into
	// 0x1122AB44.
	const uint32_t mask = uint32_t(T(~T(0))) << shift;
	Write32(word, (Read32(word) & ~mask) | (uint32_t(value) << shift));
}

template <vtlbMemW32FP Write32>
void QN_FASTCALL eeHwPageWrite64(uint32_t addr, const uint64_t* value)
{
	// The upper 32 bits are dropped, and the 128-bit write passes its low half through here too.
	Write32(addr, uint32_t(*value));
}

template <vtlbMemW32FP Write32>
void QN_FASTCALL eeHwPageWrite128(uint32_t addr, const mem128_t* value)
{
	eeHwPageWrite64<Write32>(addr, &value->ud[0]);
}

template <vtlbMemR32FP Read32, vtlbMemW32FP Write32>
VtlbHandlerSet registerPage(vtlbMemR16FP read16 = eeHwPageRead16<Read32>)
{
	// The order is that of VtlbHandlerSet: five reads from 8 to 128 bits, then five writes. The
	// counter pages replace the derived 16-bit read with their own.
	return {hwReadByte, read16, Read32, eeHwPageRead64<Read32>, eeHwPageRead128<Read32>,
		eeHwPageWriteNarrow<uint8_t, Read32, Write32>, eeHwPageWriteNarrow<uint16_t, Read32, Write32>, Write32,
		eeHwPageWrite64<Write32>, eeHwPageWrite128<Write32>};
}

template <uint32_t Page>
VtlbHandlerSet fifoPage()
{
	return {hwReadByte, eeHwPageRead16<fifoWindowRead32<Page>>, fifoWindowRead32<Page>, fifoWindowRead64<Page>,
		fifoWindowRead128<Page>, eeHwPageWriteNarrow<uint8_t, fifoWindowRead32<Page>, fifoWindowWrite32<Page>>,
		eeHwPageWriteNarrow<uint16_t, fifoWindowRead32<Page>, fifoWindowWrite32<Page>>, fifoWindowWrite32<Page>,
		fifoWindowWrite64<Page>, fifoWindowWrite128<Page>};
}

void QN_FASTCALL ipuPageWrite128(uint32_t addr, const mem128_t* value)
{
	ipuWrite64(addr, &value->ud[0]);
}

}

// A byte for the text output has to arrive as one character, so it skips the read-and-merge path.
void QN_FASTCALL hwWriteIntcPage8(uint32_t addr, uint8_t value)
{
	if (addr == EeHwAddr::SioTxFifo)
		eeSioWriteByte(value);
	else
		eeHwPageWriteNarrow<uint8_t, hwReadCommon32, hwWriteIntcPage32>(addr, value);
}

// Options are looked at while the set is built, so a change of IntcStat takes effect only when
// page 15's set is requested and installed again.
VtlbHandlerSet eeHwPageHandlers(uint32_t page)
{
	switch (page)
	{
		case 0x0: return registerPage<hwReadCountersPage32, hwWriteCountersPage32>(eeCountersRead16Page0);
		case 0x1: return registerPage<hwReadCountersPage32, hwWriteCounters23Page32>(eeCountersRead16Page1);
		case 0x2:
			return {hwReadByte, ipuRead16, ipuRead32, ipuRead64, ipuRead128,
				eeHwPageWriteNarrow<uint8_t, ipuRead32, ipuWrite32>, eeHwPageWriteNarrow<uint16_t, ipuRead32, ipuWrite32>,
				ipuWrite32, ipuWrite64, ipuPageWrite128};
		case 0x3: return registerPage<hwReadGifVifPage32, hwWriteGifVifPage32>();
		case 0x4: return fifoPage<4>();
		case 0x5: return fifoPage<5>();
		case 0x6: return fifoPage<6>();
		case 0x7: return fifoPage<7>();
		case 0x8: return registerPage<hwReadDmaPage32, hwWriteVif0DmaPage32>();
		case 0x9: return registerPage<hwReadDmaPage32, hwWriteVif1DmaPage32>();
		case 0xA: return registerPage<hwReadDmaPage32, hwWriteGifDmaPage32>();
		case 0xB: return registerPage<hwReadDmaPage32, hwWriteIpuDmaPage32>();
		case 0xC: return registerPage<hwReadDmaPage32, hwWriteSifPage32>();
		case 0xD: return registerPage<hwReadDmaPage32, hwWriteSprDmaPage32>();
		case 0xE: return registerPage<hwReadDmaPage32, hwWriteDmacPage32>();
		default:
		{
			VtlbHandlerSet set = registerPage<hwReadCommon32, hwWriteIntcPage32>();
			set.write8 = hwWriteIntcPage8;
			if (g_emuConfig.Speedhacks.IntcStat)
			{
				// Only the 16-bit and 32-bit reads skip the clock; the 8-, 64- and 128-bit reads
				// keep the plain common read.
				set.read16 = eeHwPageRead16<hwReadCommon32IntcPoll>;
				set.read32 = hwReadCommon32IntcPoll;
			}
			return set;
		}
	}
}
