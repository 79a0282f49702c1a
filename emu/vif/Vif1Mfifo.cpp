// VIF1 in MFIFO mode: VIF1 drains, as a DMA chain, the ring that the fromSPR channel fills
// (event source 10).
#include "vif/Vif.h"

#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace
{
void arm(uint32_t delay)
{
	// A delay of 0 is raised to 1, since vif1TransferCycles and similar costs may be nothing.
	eeScheduleInterrupt(EeIrqVif1Mfifo, static_cast<int32_t>(std::max<uint32_t>(delay, 1)));
}

uint32_t rbor() { return eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF; }
// RBSR serves as an address mask and is 16 below the ring's size, so the ring ends at rbor() +
// rbsr() + 16.
uint32_t rbsr() { return eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF; }

DmaChannelRegs& vif1() { return dmaChannel(1); }

void vif1MfifoWrapAddress(uint32_t id)
{
	DmaChannelRegs& regs = vif1();
	switch (id)
	{
		// Other tags may point their data outside the ring and keep MADR as given. With the ring
		// at 0x100000 and RBSR 0xFFF0, MADR 0x110000 wraps to 0x100000.
		case TagCnt: case TagNext: case TagCall: case TagRet: case TagEnd:
			if (regs.madr < rbor())
				regs.madr = rbor() + (regs.madr & rbsr());
			if (regs.madr > rbor() + rbsr())
				regs.madr = rbor() + (regs.madr & rbsr());
			break;
	}
}

// The tag at TADR in the ring. False when the unit stalled inside the tag's own words.
void readTag()
{
	VifUnitState& s = vif1State;
	DmaChannelRegs& regs = vif1();
	if (regs.Qwc16() != 0)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("Vif MFIFO QWC not 0 on tag");
		return;
	}
	regs.tadr = mfifoRingWrap(regs.tadr);
	// A tag address that does not map stops the channel with the bus-error bit.
	const uint8_t* tagBytes = dmaGetAddr(regs, regs.tadr, 1, false);
	if (!tagBytes)
		return;
	uint32_t tag[4];
	std::memcpy(tag, tagBytes, sizeof(tag));
	if (regs.chcr & Chcr::Tte)
	{
		// The tag's first two words are not VIF data, so a fresh tag starts at word 2. After a
		// stall, partialWords already says where to go on.
		if (!s.partialQword)
			s.partialWords = 2;
		s.partialQword = 1;
		// The tag's own words are not part of the channel's block, so the registers are put back
		// after the transfer.
		const uint32_t qwc = regs.qwc, madr = regs.madr, tadr = regs.tadr;
		vifTransfer(1, 4 - s.partialWords, tag + s.partialWords);
		const bool stopped = s.partialQword != 0;
		regs.qwc = qwc;
		regs.madr = madr;
		regs.tadr = tadr;
		// TADR has not advanced, so the next attempt reads the same tag and skips the words
		// already taken.
		if (stopped)
		{
			s.dmaFlags &= ~VifDmaFlags::Block;
			return;
		}
	}
	else
	{
		vif1TransferCycles += 2;
	}
	s.partialWords = 0;
	s.partialQword = 0;
	// The tag id is read from CHCR below, so the tag's fields must be loaded first.
	regs.LoadTagFields(tag);
	regs.madr = tag[1];
	const uint32_t id = Chcr::TagId(regs.chcr);
	const bool end = dmaChainTagStep(regs, id, tag[1], DmaChainStandard) == DmaTagStep::End;
	if (end)
		s.chainDone = 1;
	vif1MfifoWrapAddress(id);
	if ((regs.chcr & Chcr::Tie) && (tag[0] & 0x80000000))
		s.chainDone = 1;
	if (regs.Qwc16())
		s.dmaFlags |= VifDmaFlags::Block;
	regs.tadr = mfifoRingWrap(regs.tadr);
	// The next tag would lie at the write pointer, where nothing has been written yet.
	if (mfifoQwcToWritePointer(regs.tadr) == 0)
		s.dmaFlags |= VifDmaFlags::RingEmpty;
}

// n quadwords (less the words of a partial one already taken) from addr.
void transferFrom(uint32_t addr, uint32_t qwc)
{
	VifUnitState& s = vif1State;
	const uint32_t avail = dmaContiguousQwc(addr);
	const uint8_t* data = avail ? dmaTranslate(addr, false) : nullptr;
	if (!data)
		return;
	// Words already taken count as part of the first quadword: 2 quadwords with 3 words taken
	// leave 5, starting at word 3.
	const uint32_t skip = s.partialQword ? s.partialWords : 0;
	qwc = std::min(qwc, avail);
	if (qwc * 4 <= skip)
		return;
	vifTransfer(1, qwc * 4 - skip, reinterpret_cast<const uint32_t*>(data) + skip);
}

void transferBlock()
{
	VifUnitState& s = vif1State;
	DmaChannelRegs& regs = vif1();
	if (regs.Qwc16() == 0)
	{
		s.dmaFlags &= ~VifDmaFlags::Block;
		return;
	}
	const uint32_t ringEnd = rbor() + rbsr() + 16;
	if (regs.madr >= rbor() && regs.madr < ringEnd)
	{
		regs.madr = mfifoRingWrap(regs.madr);
		// Only data the filling channel has already written may be taken, whatever QWC asks for.
		const uint32_t n = std::min(regs.Qwc16(), mfifoQwcToWritePointer(regs.madr));
		// A run across the ring's end is split: with 2 quadwords to the end and n at 5, 2 are sent
		// from MADR and 3 from the ring's base.
		const uint32_t toEnd = (ringEnd - regs.madr) >> 4;
		if (n > toEnd)
		{
			transferFrom(regs.madr, toEnd);
			// The second part may follow only if the unit took all of the first.
			if (s.stalled || regs.madr != ringEnd)
				return;
			if (s.partialWords && DiagConsoleEnabled)
				DiagConsole.PrintLine("VIF1 MFIFO Offest != 0! vifoffset=%x", s.partialWords);
			regs.madr = rbor();
			transferFrom(regs.madr, n - toEnd);
		}
		else if (n > 0)
		{
			transferFrom(regs.madr, n);
		}
		return;
	}
	transferFrom(regs.madr, regs.Qwc16());
}
}

void vif1MfifoTransfer(uint32_t count)
{
	VifUnitState& s = vif1State;
	if (count > 0)
	{
		// New data wakes the drain only if it was waiting on an empty ring, the channel runs and
		// no event is already pending. With a count of 0 the call reads a tag instead.
		if ((s.dmaFlags & VifDmaFlags::RingEmpty) && (vif1().chcr & Chcr::Str) &&
			!(cpuRegs.interruptPending & (1u << EeIrqVif1Mfifo)))
			arm(16);
		s.dmaFlags &= ~VifDmaFlags::RingEmpty;
		return;
	}
	readTag();
}

void vif1MfifoInterrupt()
{
	VifUnitState& s = vif1State;
	DmaChannelRegs& regs = vif1();
	uint32_t& stat = vifReg(1, VifStat);
	vif1TransferCycles = 0;
	if (gifUnit.Apath() == 2 && !gifUnit.paths[GifPath2].HasWork())
	{
		gifUnit.SetApath(0);
		*gifUnit.gifStat &= ~GifStat::Oph;
		stat &= ~VifStatBits::Vgw;
		if (gifUnit.paths[GifPath1].HasWork() || gifUnit.paths[GifPath3].HasWork())
			gifUnit.ProcessPaths(false, true);
	}
	if (((eeHwReg32(EeHwAddr::DmacCtrl) >> 2) & 3) != 2)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("Not in VIF MFIFO mode! Stopping VIF MFIFO");
		return;
	}
	const uint32_t cmd = s.cmd & 0x7F;
	// The GIF path is not available to this command yet, so the same step is tried again 128
	// cycles later.
	if ((regs.chcr & Chcr::Dir) && ((cmd == 0x50 && !gifPath2CanPreempt()) || (cmd == 0x51 && !gifPath2CanStart())))
	{
		arm(128);
		return;
	}
	if (s.waitingForVu)
		return;
	if (s.irqPending && s.count == 0 && s.cmd == 0)
	{
		stat |= VifStatBits::Int;
		intcRaiseIrq(5);
		s.irqPending--;
		if (stat & (VifStatBits::Vss | VifStatBits::Vfs | VifStatBits::Vis))
		{
			vifSetFqc(1, regs.Qwc16());
			// A stopped unit goes no further unless the chain is finished or the ring is empty;
			// those two cases still have to be reported below.
			if ((regs.Qwc16() != 0 || !s.chainDone) && !(s.dmaFlags & VifDmaFlags::RingEmpty))
				return;
		}
	}
	if (s.cmd == 0)
		stat &= ~VifStatBits::Vps;
	else if (s.chainDone && regs.Qwc16() == 0)
		stat = (stat & ~VifStatBits::Vps) | 1;
	if (s.dmaFlags & VifDmaFlags::RingEmpty)
	{
		mfifoRaiseEmpty();
		// An unfinished chain arms no event here; vif1MfifoTransfer restarts it when data arrives.
		if (!(s.chainDone && regs.Qwc16() == 0))
			return;
	}
	s.stalled = 0;
	if (s.chainDone && regs.Qwc16() == 0)
	{
		s.partialQword = 0;
		vif1TransferCycles = 0;
		regs.chcr &= ~Chcr::Str;
		dmacRaiseIrq(1);
		vifSetFqc(1, 0);
		return;
	}
	if (!(s.dmaFlags & VifDmaFlags::Block))
	{
		// The tag must not be read before it is written. The short event comes back to report the
		// empty ring.
		if (mfifoQwcToWritePointer(mfifoRingWrap(regs.tadr)) == 0)
		{
			s.dmaFlags |= VifDmaFlags::RingEmpty;
			arm(4);
			return;
		}
		vif1TransferCycles = 0;
		if (regs.Qwc16() == 0)
			readTag();
		else if (DiagConsoleEnabled)
			DiagConsole.PrintLine("Vif MFIFO QWC not 0 on tag");
		// Reading the tag can stop the channel, for example on an address that does not map.
		if (!(regs.chcr & Chcr::Str))
			return;
	}
	if (s.dmaFlags & VifDmaFlags::Block)
		transferBlock();
	// While VIF1 waits for the GIF and path 3 is active, no new event is armed here.
	if (!((stat & VifStatBits::Vgw) && gifUnit.paths[GifPath3].state != GifPathIdle))
		arm(vif1TransferCycles ? vif1TransferCycles : 4);
	vifSetFqc(1, regs.Qwc16());
}
