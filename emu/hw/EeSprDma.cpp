// Scratchpad DMA: the fromSPR (8) and toSPR (9) channels in normal, chain and interleave modes,
// their completion events, and the MFIFO ring that fromSPR fills for the VIF1 or GIF drain.
//
// Every copy stays inside the memory it addresses: each side is a region (host base, size, offset)
// and the copy wraps inside it.
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"

#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "memory/vtlb.h"
#include "vu/Vu1Ring.h"
#include "gif/GifDma.h"
#include "gif/GifUnit.h"
#include "ee/R5900.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

// Moves quadwords between the 16 KB scratchpad and the other DMA-reachable memories. A start
// routine sets its channel's finished flag and runs one step, which copies the data at once and
// schedules an interrupt for the time the transfer should take. The completion event then ends the
// channel if the flag is set and QWC is zero, or runs the next step. When fromSPR writes into the
// MFIFO ring it also counts the quadwords, and each of its steps ends by offering that count to
// the VIF1 or GIF drain.
bool fromSprFinished;
bool toSprFinished;
// Quadwords copied into the ring and not yet passed to a drain. fromSprTransfer and sprInterleave
// add to it; mfifoHandOver zeroes it after passing it on.
uint32_t mfifoTransferred;

namespace
{
constexpr uint32_t FromSpr = 8;
constexpr uint32_t ToSpr = 9;
constexpr uint32_t SprSize = 0x4000;
// SADR holds bits 4-13: a quadword of the 16 KB scratchpad, wrapping as a transfer advances it.
constexpr uint32_t SadrMask = 0x3FF0;

DmaRegion scratchpadRegion(uint32_t sadr)
{
	return {eeMemory->scratchpad, SprSize, sadr & SadrMask};
}

// Resolves an address to the memory holding it, trying the scratchpad, then main RAM and the
// sinks, then VU memory. On false the address has been reported and region must not be used.
bool sprDmaRegion(uint32_t addr, bool write, DmaRegion& region)
{
	// This test has to come before the mask below, which drops bits 29-31 and part of what marks a
	// scratchpad address.
	if ((addr & 0x70000000) == 0x70000000)
	{
		region = {eeMemory->scratchpad, SprSize, addr & 0x3FF0};
		return true;
	}
	const uint32_t m = addr & 0x1FFFFFF0;
	if (dmaRamRegion(m, write, region))
		return true;
	if (m >= 0x11000000 && m < 0x11010000)
	{
		// The VU1 thread may still be using these memories, so the copy waits until it is idle.
		if (m >= 0x11008000 && vu1ThreadInUse())
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintWarning("MTVU: SPR Accessing VU1 Memory");
			vu1Ring().WaitForIdle();
		}
		// Bits 14-15 choose the memory. VU0's are 4 KB and repeat through their 16 KB window:
		// 0x11005010 is VU0.Mem at offset 0x010.
		switch ((m >> 14) & 3)
		{
			case 0: region = {VU0.Micro, 0x1000, m & 0xFF0}; break;
			case 1: region = {VU0.Mem, 0x1000, m & 0xFF0}; break;
			case 2: region = {VU1.Micro, 0x4000, m & 0x3FF0}; break;
			default: region = {VU1.Mem, 0x4000, m & 0x3FF0}; break;
		}
		if (region.base)
			return true;
	}
	dmaReportBadAddress(m);
	return false;
}

// Copies bytes between two regions, wrapping each inside its memory.
void regionCopy(DmaRegion dst, DmaRegion src, uint32_t bytes)
{
	while (bytes)
	{
		// Each pass stops at the nearest end: the bytes left, the end of dst or the end of src.
		// Copying 0x40 bytes from scratchpad offset 0x3FF0 takes 0x10, wraps to 0 and takes 0x30.
		// Offsets must start below their size. memmove is used because both sides can lie in the
		// same memory.
		const uint32_t chunk = std::min({bytes, dst.size - dst.offset, src.size - src.offset});
		std::memmove(dst.base + dst.offset, src.base + src.offset, chunk);
		bytes -= chunk;
		dst.offset = (dst.offset + chunk) % dst.size;
		src.offset = (src.offset + chunk) % src.size;
	}
}

// A write to VU micro memory must be announced with vu0CpuClear or vu1CpuClear over the written
// bytes, since the program there may have changed. Reads and data memory need no such call.
void sprCheckVuMemory(uint32_t a, uint32_t n, bool write)
{
	if (a < 0x11000000 || a >= 0x11010000)
		return;
	const char* crossing = nullptr;
	if (a < 0x11004000)
	{
		if (write)
			vu0CpuClear(a & 0xFFF, 16 * n);
		crossing = "Micro";
	}
	else if (a < 0x11008000)
		crossing = "Mem";
	else if (a < 0x1100C000)
	{
		if (write)
			vu1CpuClear(a & 0x3FFF, 16 * n);
		return;
	}
	else
		return;
	// A block at offset 0xFF0 with 2 quadwords reaches 0x1010, past the 4 KB end, and is logged.
	// The copy itself wraps to the start of the memory.
	if ((a & 0xFF0) + 16 * n > 0x1000 && DiagConsoleEnabled)
		DiagConsole.PrintWarning("Warning! SPR%d Crossing in to VU0 %s Mirror address! Start MADR = %x, End MADR = %x",
			write ? 0 : 1, crossing, a, a + 16 * n);
}

void advanceSadr(DmaChannelRegs& regs, uint32_t bytes)
{
	// The mask makes the address wrap: 0x3FF0 plus 0x20 becomes 0x0010.
	regs.sadr = (regs.sadr + bytes) & SadrMask;
}

DmaChannelRegs& fromSpr() { return dmaChannel(FromSpr); }
DmaChannelRegs& toSpr() { return dmaChannel(ToSpr); }

// An address that does not translate ends the channel as a bus error (reported once) instead of
// retrying the same block at every event test.
void sprStopOnBadAddress(uint32_t n)
{
	eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis | (1u << n);
	dmaChannel(n).chcr &= ~Chcr::Str;
}

// Arms the completion for a transfer that moved quadwords; -1 (no translation) stops the channel.
void sprArm(uint32_t n, int32_t moved, bool ipuWaitApplies)
{
	if (moved < 0)
	{
		sprStopOnBadAddress(n);
		return;
	}
	// Two cycles per quadword, so 8 quadwords complete after 16. A block of zero quadwords is
	// still scheduled, with delay 0, because the completion event is what moves a chain on.
	int32_t delay = 2 * moved;
	if (ipuWaitApplies && g_emuConfig.Gamefixes.IPUWaitHack)
		delay = 8;
	eeScheduleInterrupt(n, delay);
}

// D_RBSR holds the ring size less one quadword: 0x3FF0 gives 0x3FF + 1 = 0x400 quadwords. The same
// bits mask an address into the ring, so MADR 0x103450 is at quadword 0x345.
uint32_t ringSizeQwc() { return ((eeHwReg32(EeHwAddr::DmacRbsr) >> 4) & 0x7FFFFFF) + 1; }
uint32_t ringOffsetQwc(uint32_t madr) { return (madr >> 4) & (eeHwReg32(EeHwAddr::DmacRbsr) >> 4) & 0x7FFFFFF; }

// The ring's host memory, when the whole ring is memory laid out in one piece.
bool mfifoRing(DmaRegion& ring)
{
	const uint32_t phys = eeHwReg32(EeHwAddr::DmacRbor) & 0x1FFFFFFF;
	const uint32_t bytes = ringSizeQwc() * 16;
	const uint32_t first = phys >> VtlbPageShift;
	const uint32_t last = (phys + bytes - 1) >> VtlbPageShift;
	if (last >= VtlbPhysPages || bytes == 0)
		return false;
	const uint32_t host = vtlbTables.physPageMap[first];
	// A page served by handlers has no host memory to copy into.
	if (host & VtlbHandlerFlag)
		return false;
	// regionCopy treats the ring as one block, so each page must directly follow the one before it
	// in host memory.
	for (uint32_t page = first + 1; page <= last; page++)
		if (vtlbTables.physPageMap[page] != host + (page - first) * VtlbPageSize)
			return false;
	ring = {reinterpret_cast<uint8_t*>(uintptr_t(host) + (phys & 0xFFF)), bytes, 0};
	return true;
}

void mfifoSizeWarning(uint32_t qwc)
{
	if (qwc > ringSizeQwc() && DiagConsoleEnabled)
		DiagConsole.PrintWarning("MFIFO Write bigger than MFIFO! QWC=%x FifoSize=%x", qwc, ringSizeQwc());
}

int32_t toSprTransfer()
{
	DmaChannelRegs& regs = toSpr();
	const uint32_t qwc = regs.Qwc16();
	// Zero means nothing to move and leaves the registers alone; -1 is kept for an address that
	// does not translate.
	if (!qwc)
		return 0;
	DmaRegion src;
	if (!sprDmaRegion(regs.madr, false, src))
		return -1;
	sprCheckVuMemory(regs.madr, qwc, false);
	regionCopy(scratchpadRegion(regs.sadr), src, 16 * qwc);
	advanceSadr(regs, 16 * qwc);
	regs.madr += 16 * qwc;
	regs.qwc = 0;
	// Called last, when MADR already points past the data, which is where the tag after a CNT
	// lies.
	dmaChainCntSetTadr(regs);
	return int32_t(qwc);
}

int32_t fromSprTransfer()
{
	DmaChannelRegs& regs = fromSpr();
	const uint32_t qwc = regs.Qwc16();
	if (!qwc)
		return 0;
	DmaRegion dst;
	// The address must translate even if the block then goes to the ring, so a bad MADR stops the
	// channel before anything is copied.
	if (!sprDmaRegion(regs.madr, true, dst))
		return -1;

	const uint32_t r = eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF;
	const uint32_t s = eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF;
	// The address alone selects the ring path. With base 0x100000 and mask 0x3FF0 it covers
	// 0x100000 to 0x103FFF.
	if (regs.madr >= r && regs.madr < r + s + 16)
	{
		// An address can pass the range test and still fail here when the base is not aligned to
		// the ring size. Its data is copied but not counted for the drain.
		const bool inside = (regs.madr & ~s) == r;
		if (!inside)
			Console.PrintLine("SPR MFIFO Write outside MFIFO area");
		mfifoSizeWarning(qwc);
		DmaRegion ring;
		if (mfifoRing(ring))
		{
			const uint32_t size = ringSizeQwc();
			const uint32_t offset = ringOffsetQwc(regs.madr);
			const DmaRegion spr = scratchpadRegion(regs.sadr);
			ring.offset = 16 * offset;
			if (offset + qwc < size)
				regionCopy(ring, spr, 16 * qwc);
			else
			{
				// The block is split at the ring's end. With size 0x400, offset 0x3FE and 4
				// quadwords, two go to the end and two to the start, the second part read from
				// 0x20 bytes further on in the scratchpad.
				regionCopy(ring, spr, 16 * (size - offset));
				ring.offset = 0;
				regionCopy(ring, scratchpadRegion(regs.sadr + 16 * (size - offset)), 16 * ((offset + qwc) % size));
			}
			// Only what reached the ring is handed to the drain.
			if (inside)
				mfifoTransferred += qwc;
		}
		regs.madr += 16 * qwc;
		// Folds MADR back into the ring: with base 0x100000 and mask 0x3FF0, 0x104020 becomes
		// 0x100020. The registers advance even if the ring had no usable host memory.
		regs.madr = r + (regs.madr & s);
		advanceSadr(regs, 16 * qwc);
		regs.qwc = 0;
		fromSprFinished = true;
		return int32_t(qwc);
	}

	regionCopy(dst, scratchpadRegion(regs.sadr), 16 * qwc);
	sprCheckVuMemory(regs.madr, qwc, true);
	regs.madr += 16 * qwc;
	advanceSadr(regs, 16 * qwc);
	regs.qwc = 0;
	return int32_t(qwc);
}

// Moves the blocks of an interleave transfer; stops at a block whose address does not translate.
template <bool FromScratchpad>
void sprInterleave()
{
	const uint32_t n = FromScratchpad ? FromSpr : ToSpr;
	DmaChannelRegs& regs = dmaChannel(n);
	const uint32_t sqwc = eeHwReg32(EeHwAddr::DmacSqwc);
	const uint32_t total = regs.Qwc16();
	uint32_t t = (sqwc >> 16) & 0xFF;
	// A transfer size of 0 in D_SQWC makes the whole count one block.
	if (t == 0)
		t = total;
	const uint32_t k = sqwc & 0xFF;
	// The completion is scheduled for the full count before any block moves, so the error path
	// below has to take the pending interrupt back.
	eeScheduleInterrupt(n, int32_t(2 * total));

	uint32_t remaining = total;
	while (remaining > 0)
	{
		// With 10 quadwords, t = 4 and k = 2, the blocks are 4, 4 and 2. MADR moves 6 quadwords
		// after each full block, while the scratchpad side stays packed.
		const uint32_t b = std::min(remaining, t);
		regs.SetQwc16(b);
		remaining -= b;
		DmaRegion mem;
		if (!sprDmaRegion(regs.madr, FromScratchpad, mem))
		{
			sprStopOnBadAddress(n);
			cpuRegs.interruptPending &= ~(1u << n);
			return;
		}
		const DmaRegion spr = scratchpadRegion(regs.sadr);
		if (!FromScratchpad)
			regionCopy(spr, mem, 16 * b);
		else if (eeHwReg32(EeHwAddr::DmacCtrl) & 8)
		{
			// Bit 3 of D_CTRL is set for both drain choices, 2 and 3, so the block goes to the
			// ring and only its offset is taken from MADR.
			mfifoSizeWarning(b);
			DmaRegion ring;
			if (mfifoRing(ring))
			{
				ring.offset = 16 * ringOffsetQwc(regs.madr);
				regionCopy(ring, spr, 16 * b);
				mfifoTransferred += b;
			}
		}
		else
		{
			sprCheckVuMemory(regs.madr, b, true);
			regionCopy(mem, spr, 16 * b);
		}
		advanceSadr(regs, 16 * b);
		regs.madr += 16 * (b + k);
	}
	regs.qwc = 0;
}

// MADR/TADR update of a toSPR chain tag; true when the chain ends with it.
bool toSprChainTagStep(uint32_t id)
{
	// The tag's fields are in the channel, MADR holding its ADDR; CALL and RET change nothing.
	DmaChannelRegs& regs = toSpr();
	return dmaChainTagStep(regs, id, regs.madr, DmaChainNoStack) == DmaTagStep::End;
}

void toSprCopyIn(const uint8_t* src, uint32_t n)
{
	DmaChannelRegs& regs = toSpr();
	sprCheckVuMemory(regs.madr, regs.Qwc16(), false);
	regionCopy(scratchpadRegion(regs.sadr), DmaRegion{const_cast<uint8_t*>(src), 16 * n, 0}, 16 * n);
	advanceSadr(regs, 16 * n);
}

// Uses the first 8 bytes of the tag: word 0 fills the upper half of CHCR and QWC, word 1 becomes
// MADR.
void loadTag(DmaChannelRegs& regs, const uint8_t* tag)
{
	uint32_t words[2];
	std::memcpy(words, tag, sizeof(words));
	regs.LoadTagFields(words);
	regs.madr = words[1];
}

void toSprStep()
{
	DmaChannelRegs& regs = toSpr();
	switch (Chcr::Mode(regs.chcr))
	{
		case 0:
			sprArm(ToSpr, toSprTransfer(), true);
			toSprFinished = true;
			break;
		case 1:
		{
			// A QWC left over belongs to the tag already in CHCR. Its data goes first, and the
			// finished flag keeps the value set at the start.
			if (regs.Qwc16())
			{
				sprArm(ToSpr, toSprTransfer(), true);
				break;
			}
			DmaRegion tagRegion;
			if (!sprDmaRegion(regs.tadr, false, tagRegion))
			{
				// A tag that cannot be read ends the channel; the error is reported once.
				Console.PrintError("%s BUSERR", "SPR1 Tag");
				eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis;
				regs.chcr &= ~Chcr::Str;
				toSprFinished = true;
				return;
			}
			const uint8_t* tag = tagRegion.base + tagRegion.offset;
			loadTag(regs, tag);
			// With TTE the tag itself goes into the scratchpad ahead of its data, and SADR moves
			// on by 16 bytes.
			if (regs.chcr & Chcr::Tte)
				toSprCopyIn(tag, 1);
			// Has to run before the transfer, which reads from the MADR that this step settles.
			bool ends = toSprChainTagStep(Chcr::TagId(regs.chcr));
			sprArm(ToSpr, toSprTransfer(), true);
			// A tag with its interrupt bit set ends the chain after its data when TIE is on,
			// whatever its ID.
			if ((regs.chcr & Chcr::Tie) && (regs.chcr & Chcr::TagIrq))
				ends = true;
			toSprFinished = ends;
			break;
		}
		default:
			sprInterleave<false>();
			toSprFinished = true;
			break;
	}
}

void mfifoHandOver()
{
	DmaChannelRegs& regs = fromSpr();
	// Nothing is handed over while the current block still has quadwords to move.
	if (!mfifoTransferred || regs.Qwc16())
		return;
	const uint32_t r = eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF;
	const uint32_t s = eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF;
	// Value 2 feeds VIF1 and 3 feeds the GIF. Lower values name no drain, and the count is left as
	// it is.
	const uint32_t mfd = (eeHwReg32(EeHwAddr::DmacCtrl) >> 2) & 3;
	if (mfd < 2)
		return;
	if ((regs.madr & ~s) != r)
		Console.PrintLine(mfd == 2 ? "VIF MFIFO Write outside MFIFO area" : "GIF MFIFO Write outside MFIFO area");
	regs.madr = r + (eeHwReg32(EeHwAddr::DmacRbsr) & regs.madr & 0x7FFFFFFF);
	if (mfd == 2)
		vif1MfifoTransfer(mfifoTransferred);
	else
		gifMfifoTransfer(mfifoTransferred);
	mfifoTransferred = 0;
}

void fromSprStep()
{
	DmaChannelRegs& regs = fromSpr();
	const uint32_t sts = (eeHwReg32(EeHwAddr::DmacCtrl) >> 4) & 3;
	if (sts == 2 && DiagConsoleEnabled)
		DiagConsole.PrintWarning("SPR0 stall %d", 2);
	switch (Chcr::Mode(regs.chcr))
	{
		case 0:
		{
			sprArm(FromSpr, fromSprTransfer(), false);
			fromSprFinished = true;
			break;
		}
		case 1:
		{
			if (regs.Qwc16())
			{
				sprArm(FromSpr, fromSprTransfer(), false);
				break;
			}
			// The fromSPR chain keeps its tags in the scratchpad with the data behind them, so
			// SADR must pass the tag before the transfer reads from it.
			loadTag(regs, eeMemory->scratchpad + (regs.sadr & SadrMask));
			advanceSadr(regs, 16);
			if (sts == 2)
				Console.PrintLine("SPR stall control");
			bool ends = false;
			const uint32_t id = Chcr::TagId(regs.chcr);
			if (id == TagRefe && sts == 2)
			{
				// Publishes the end of this block as the stall address, keeping bit 31: MADR
				// 0x200000 with QWC 8 gives 0x200080. It is computed before the transfer, which
				// advances MADR and zeroes QWC.
				uint32_t& stadr = eeHwReg32(EeHwAddr::DmacStadr);
				stadr = (stadr & 0x80000000) | ((regs.madr + 16 * regs.Qwc16()) & 0x7FFFFFFF);
			}
			else if (id == TagEnd)
				ends = true;
			sprArm(FromSpr, fromSprTransfer(), false);
			if ((regs.chcr & Chcr::Tie) && (regs.chcr & Chcr::TagIrq))
				ends = true;
			fromSprFinished = ends;
			break;
		}
		default:
			sprInterleave<true>();
			fromSprFinished = true;
			break;
	}
	mfifoHandOver();
}
}

// The pointer is good only up to the end of the memory it lies in; the size is not passed back, so
// callers must not run past it. Null means the address does not translate.
uint8_t* sprDmaGetAddr(uint32_t addr, bool write)
{
	DmaRegion region;
	return sprDmaRegion(addr, write, region) ? region.base + region.offset : nullptr;
}

void toSprDmaStart()
{
	const DmaChannelRegs& regs = toSpr();
	const uint32_t id = Chcr::TagId(regs.chcr);
	// Starting with QWC set resumes a tag already in CHCR. If that tag is REFE or END, the chain
	// must stop after the remaining data and not fetch another tag.
	toSprFinished = Chcr::Mode(regs.chcr) == 1 && regs.Qwc16() && (id == TagRefe || id == TagEnd);
	toSprStep();
}

// A completion: ends the channel when its last block is done, else moves the next one.
static void sprDmaCompletion(uint32_t n, bool finished, void (*step)())
{
	DmaChannelRegs& regs = dmaChannel(n);
	// Both conditions are needed: the flag says that no further tag follows, and a zero QWC that
	// the last block has fully moved.
	if (finished && !regs.Qwc16())
	{
		regs.chcr &= ~Chcr::Str;
		dmacRaiseIrq(n);
		return;
	}
	step();
}

void toSprDmaEvent()
{
	sprDmaCompletion(ToSpr, toSprFinished, toSprStep);
}

void fromSprDmaStart()
{
	const DmaChannelRegs& regs = fromSpr();
	// Only END counts as a last tag here, as in fromSprStep, where REFE updates the stall address
	// and does not end the chain.
	fromSprFinished = Chcr::Mode(regs.chcr) == 1 && regs.Qwc16() && Chcr::TagId(regs.chcr) == TagEnd;
	fromSprStep();
}

void fromSprDmaEvent()
{
	sprDmaCompletion(FromSpr, fromSprFinished, fromSprStep);
}
