// GIF DMA channel (2) and the GIF side of the MFIFO ring.
#include "gif/GifDma.h"

#include "gif/GifUnit.h"
#include "gs/GsRegs.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "System/Base/FreezeStream.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

// Moves GIF data from EE memory to PATH3 in steps, most of which arm an event for the next one,
// with the step's cycle cost as the delay. gifDmaStart enters gifInterrupt, which settles who
// holds the GIF, then passes normal and chain transfers to gifDmaInterrupt and ring transfers to
// gifMfifoInterrupt and gifMfifoTransfer. Data goes out through gifTransferChunk, which moves QWC
// and MADR on by what PATH3 took, so a partly taken block resumes from the registers. The end
// flag, ring flags and cycle counts shared between events live in gifDma.
GifDmaState gifDma;

namespace
{
constexpr uint32_t GifChannel = 2;
constexpr uint32_t Vif1StatVgw = 1u << 3;
// GS CSR FIFO status: bit 14 empty, bit 15 holds data.
constexpr uint32_t CsrFifoEmpty = 1u << 14;
constexpr uint32_t CsrFifoData = 1u << 15;

DmaChannelRegs& gif() { return dmaChannel(GifChannel); }

// Every arming waits at least one cycle, so the event test never spins on a source.
void arm(uint32_t source, uint32_t delay)
{
	eeScheduleInterrupt(source, static_cast<int32_t>(std::max<uint32_t>(delay, 1)));
}

bool armed(uint32_t source)
{
	return cpuRegs.interruptPending & (1u << source);
}

void setFqc(uint32_t qwc)
{
	// FQC shows at most 16 quadwords: a QWC of 100 gives 16, a QWC of 5 gives 5.
	uint32_t& stat = *gifUnit.gifStat;
	stat = (stat & ~GifStat::Fqc) | (std::min<uint32_t>(qwc, 16) << GifStat::FqcShift);
}

void setCsrFifo(bool holdsData)
{
	uint32_t& csr = gsReg32(GsRegCsr);
	csr = (csr & ~(CsrFifoEmpty | CsrFifoData)) | (holdsData ? CsrFifoData : CsrFifoEmpty);
}

uint32_t dmacCtrl() { return eeHwReg32(EeHwAddr::DmacCtrl); }
// MFD value 3 makes the GIF channel the drain of the MFIFO ring, and STD value 2 puts it under
// stall control.
uint32_t mfd() { return (dmacCtrl() >> 2) & 3; }
uint32_t std_() { return (dmacCtrl() >> 6) & 3; }
uint32_t stadr() { return eeHwReg32(EeHwAddr::DmacStadr) & 0x7FFFFFFF; }
uint32_t rbor() { return eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF; }
uint32_t rbsr() { return eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF; }

// A PATH3 that held the GIF gives it up to the other paths.
void releasePath3Hold()
{
	GifPath& path3 = gifUnit.paths[GifPath3];
	if (gifUnit.Apath() != 3)
		return;
	gifUnit.SetApath(0);
	*gifUnit.gifStat &= ~GifStat::Oph;
	// Only a PATH3 between packets lets waiting PATH1 or PATH2 data run here. Its wait state ends
	// after they have had their turn.
	if (path3.state == GifPathIdle || path3.state == GifPathWait)
	{
		if (gifUnit.paths[GifPath1].HasWork() || gifUnit.paths[GifPath2].HasWork())
			gifUnit.ProcessPaths(false, true);
	}
	if (path3.state == GifPathWait)
		path3.state = GifPathIdle;
}

// PATH3 waits while VIF1 waits for the GIF; true when the caller should stop there.
bool vif1WaitsForGif(uint32_t source)
{
	if (gifUnit.paths[GifPath3].state != GifPathIdle || !(eeHwReg32(EeHwAddr::Vif1Stat) & Vif1StatVgw))
		return false;
	if (!armed(EeIrqVif1Dma))
		arm(EeIrqVif1Dma, 1);
	// A masked PATH3 is not polled. The exception is the normal GIF source with QWC 0, because
	// ending a transfer sends nothing through PATH3.
	if (source == EeIrqGifDma ? !(gifUnit.IsPath3Masked() && gif().Qwc16() != 0) : !gifUnit.IsPath3Masked())
		arm(source, 16);
	return true;
}

void endTransfer()
{
	setFqc(0);
	gifDma.cycles = 0;
	gifDma.endPending = 0;
	// STR goes off before the interrupt is raised, so the channel already reads as stopped when
	// the interrupt is seen.
	gif().chcr &= ~Chcr::Str;
	setCsrFifo(false);
	dmacRaiseIrq(GifChannel);
}

// The tag step shared by chain and MFIFO mode: CHCR, QWC and MADR from the tag, TADR by its ID.
// Returns whether the tag ends the chain.
bool applyChainTag(const uint8_t* tagBytes)
{
	DmaChannelRegs& regs = gif();
	uint32_t tag[2];
	std::memcpy(tag, tagBytes, sizeof(tag));
	regs.LoadTagFields(tag);
	regs.madr = tag[1];
	// The ID is read back from CHCR, so LoadTagFields must run first. MADR holds the tag's address
	// before this call, so anything the call writes there for the ID stands.
	return dmaChainTagStep(regs, Chcr::TagId(regs.chcr), tag[1], DmaChainStandard) == DmaTagStep::End;
}

bool tagIrq(const uint8_t* tagBytes)
{
	// Bit 7 of byte 3 is the tag's IRQ bit. It counts only with CHCR.TIE set.
	return (gif().chcr & Chcr::Tie) && (tagBytes[3] & 0x80);
}
}

void incGifAddr(uint32_t n)
{
	DmaChannelRegs& regs = gif();
	if (!(regs.chcr & Chcr::Str))
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintError("incGifAddr() Error!");
		return;
	}
	// With QWC 10, MADR 0x100000 and n 4, this leaves QWC 6 and MADR 0x100040. The caller keeps n
	// within QWC.
	regs.SetQwc16(regs.Qwc16() - n);
	regs.madr += n * 16;
	dmaChainCntSetTadr(regs);
}

uint32_t gifTransferChunk(const uint8_t* data, uint32_t qwc)
{
	// With IMT set, one call offers at most 1024 quadwords: a block of 2500 takes at least three
	// calls (1024, 1024, 452), and other paths can get in between them.
	if (gifUnit.Stat() & GifStat::Imt)
		qwc = std::min<uint32_t>(qwc, 1024);
	const uint32_t taken = gifUnit.SubmitPathData(GifPath3Dma, data, qwc * 16, false) / 16;
	incGifAddr(taken);
	return taken;
}

bool gifCanDoPath3OrWait(uint32_t source)
{
	if (CanDoPath3())
		return true;
	// A masked PATH3 returns false with nothing armed here, so the transfer rests until another
	// event is armed for it.
	if (gifUnit.IsPath3Masked())
		return false;
	arm(source, 128);
	return false;
}

void gifDmaStart()
{
	DmaChannelRegs& regs = gif();
	gifDma.endPending = 0;
	*gifUnit.gifStat |= 1u << 28;
	const uint32_t mode = Chcr::Mode(regs.chcr);
	const uint32_t id = Chcr::TagId(regs.chcr);
	// Normal mode has a single block, so it is the last from the start. A chain started with QWC
	// left over under a refe or end tag finishes after that data without reading another tag.
	if (mode == 0 || (mode == 1 && regs.Qwc16() != 0 && (id == TagRefe || id == TagEnd)))
		gifDma.endPending = 1;
	setCsrFifo(true);
	gifInterrupt();
}

void gifInterrupt()
{
	DmaChannelRegs& regs = gif();
	releasePath3Hold();
	if (vif1WaitsForGif(EeIrqGifDma))
		return;
	if (mfd() == 3)
	{
		gifMfifoInterrupt();
		return;
	}
	if (gifUnit.signalPending)
	{
		arm(EeIrqGifDma, 128);
		return;
	}
	if (!(regs.chcr & Chcr::Str))
		return;
	// The end comes one event after the last data, so the channel stays busy for the time that
	// data costs. It is tested before the DMA enable bit, so a finished transfer ends even with
	// DMA off.
	if (regs.Qwc16() == 0 && gifDma.endPending)
	{
		endTransfer();
		return;
	}
	if (dmacCtrl() & 1)
	{
		gifDmaInterrupt();
		return;
	}
	Console.PrintWarning("gs dma masked, re-scheduling...");
	arm(EeIrqGifDma, 64);
}

void gifDmaInterrupt()
{
	DmaChannelRegs& regs = gif();
	gifDma.cycles = gifDma.stallCycles;
	// Blocks without data take the next tag in the same event, up to a bound: a chain of empty
	// blocks (a next tag pointing at itself) then goes on at the next event.
	for (uint32_t tags = 0;; tags++)
	{
		if (eeHwReg32(EeHwAddr::GifCtrl) & GifStat::Pse)
		{
			Console.PrintLine("Gif dma temp paused? (non MFIFO GIF)");
			arm(EeIrqGifDma, 16);
			return;
		}
		if (std_() == 2 && gifDma.stallCycles)
		{
			// QWC was zeroed at the stall, so this compares STADR with the block's start. The full
			// test is repeated when the tag is read again.
			if (stadr() < regs.madr + regs.Qwc16() * 16)
			{
				arm(EeIrqGifDma, 4);
				return;
			}
			gifDma.stallCycles = 0;
			regs.SetQwc16(0);
		}
		if (Chcr::Mode(regs.chcr) == 1 && !gifDma.endPending && regs.Qwc16() == 0)
		{
			if (tags == GifDmaTagsPerEvent)
			{
				// The delay is the cost of the tags read: 64 empty ones at 2 cycles each give 128.
				arm(EeIrqGifDma, gifDma.cycles);
				return;
			}
			const uint8_t* tag = dmaGetAddr(regs, regs.tadr, GifChannel, false);
			if (!tag)
				return;
			gifDma.cycles += 2;
			const bool end = applyChainTag(tag);
			gifDma.endPending = end;
			setFqc(regs.Qwc16());
			// A refs block may go only when STADR has reached its end: MADR 0x200000 with QWC 0x40
			// ends at 0x200400, so STADR 0x200300 stalls and 0x200400 does not.
			if (std_() == 2 && !end && Chcr::TagId(regs.chcr) == TagRefs &&
				stadr() < regs.madr + regs.Qwc16() * 16)
			{
				// TADR goes back onto the refs tag and QWC to 0, so the tag is read afresh after
				// the stall. stallCycles keeps the cost and also marks the stall.
				regs.tadr -= 16;
				gifDma.stallCycles = gifDma.cycles;
				regs.SetQwc16(0);
				dmacRaiseIrq(DmacIrqStall);
				arm(EeIrqGifDma, gifDma.cycles);
				gifDma.cycles = 0;
				return;
			}
			if (tagIrq(tag))
				gifDma.endPending = 1;
		}

		setCsrFifo(true);
		setFqc(regs.Qwc16());
		// Without data a chain takes its next tag. An ended transfer arms one more event, in which
		// gifInterrupt finds QWC 0 and the end flag and finishes.
		if (regs.Qwc16() == 0)
		{
			if (!gifDma.endPending && Chcr::Mode(regs.chcr) == 1)
				continue;
			gifDma.stallCycles = 0;
			arm(EeIrqGifDma, gifDma.cycles);
			setFqc(regs.Qwc16());
			return;
		}
		break;
	}

	// The tag is already used up here: QWC and MADR hold the block, so a later event goes on with
	// its data.
	if (!CanDoPath3())
	{
		if (!gifUnit.IsPath3Masked())
			arm(EeIrqGifDma, 128);
		return;
	}
	const uint32_t avail = dmaContiguousQwc(regs.madr);
	const uint8_t* data = avail ? dmaTranslate(regs.madr, false) : nullptr;
	if (!data)
	{
		regs.madr += regs.Qwc16() * 16;
		regs.SetQwc16(0);
		Console.PrintWarning("Hackfix - NULL GIFchain");
		gifDma.cycles = gifDma.cycles >= 2 ? gifDma.cycles - 2 : 0;
	}
	else
	{
		// A block that runs past the end of its memory goes on in the next step, from where its
		// address wraps or fails.
		const uint32_t taken = gifTransferChunk(data, std::min(regs.Qwc16(), avail));
		// Two cycles per quadword: one tag and 64 quadwords cost 2 + 128 = 130.
		gifDma.cycles += 2 * taken;
	}
	arm(EeIrqGifDma, gifDma.cycles);
}

void gifMfifoInterrupt()
{
	DmaChannelRegs& regs = gif();
	gifDma.mfifoCycles = 0;
	releasePath3Hold();
	if (vif1WaitsForGif(EeIrqGifMfifo) && !(gifDma.endPending && regs.Qwc16() == 0))
		return;
	if (mfd() != 3)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("Not in GIF MFIFO mode! Stopping GIF MFIFO");
		return;
	}
	if (gifUnit.signalPending)
	{
		arm(EeIrqGifMfifo, 128);
		return;
	}
	// An empty ring stops the channel with nothing armed. gifMfifoTransfer with a count arms it
	// again once data arrives.
	if (gifDma.mfifoFlags & GifMfifo::Empty)
	{
		mfifoRaiseEmpty();
		if (!(gifDma.mfifoFlags & GifMfifo::Complete))
			return;
	}
	if (!gifCanDoPath3OrWait(EeIrqGifMfifo))
		return;
	if (!(regs.chcr & Chcr::Str))
	{
		Console.PrintLine("WTF GIFMFIFO");
		cpuRegs.interruptPending &= ~(1u << EeIrqGifMfifo);
		return;
	}
	if (gifDma.mfifoFlags & GifMfifo::Complete)
	{
		if (regs.Qwc16() != 0)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("gifMFIFO Panic > Shouldn't go here!");
			return;
		}
		endTransfer();
		gifDma.reserved = 0;
		gifDma.mfifoFlags = 0;
		return;
	}
	if (mfifoQwcToWritePointer(regs.tadr) > 0)
	{
		gifMfifoTransfer(0);
		return;
	}
	// Empty is only flagged here. The event armed next raises the interrupt.
	gifDma.mfifoFlags |= GifMfifo::Empty;
	arm(EeIrqGifMfifo, 4);
}

namespace
{
// Data of the current MFIFO block: from the ring (wrapping at its end) or from outside it.
void mfifoTransferData()
{
	DmaChannelRegs& regs = gif();
	// RBSR is the ring's size less 16: RBOR 0x100000 and RBSR 0x3FF0 end the ring at 0x104000.
	const uint32_t ringEnd = rbor() + rbsr() + 16;
	auto fail = [&regs]() {
		Console.PrintLine("GIF dmaChain error size=%d, madr=%lx, tadr=%lx", static_cast<int>(regs.Qwc16()),
			static_cast<unsigned long>(regs.madr), static_cast<unsigned long>(regs.tadr));
		gifDma.mfifoFlags = GifMfifo::Complete;
	};
	auto chunk = [&fail](uint32_t addr, uint32_t qwc, uint32_t& taken) {
		const uint32_t avail = dmaContiguousQwc(addr);
		const uint8_t* data = avail ? dmaTranslate(addr, false) : nullptr;
		if (!data)
		{
			fail();
			return false;
		}
		taken = gifTransferChunk(data, std::min(qwc, avail));
		gifDma.mfifoCycles += 2 * taken;
		return true;
	};

	// Blocks outside the ring, such as those of ref tags, neither wrap nor wait for the write
	// pointer.
	if (regs.madr < rbor() || regs.madr >= ringEnd)
	{
		uint32_t taken;
		chunk(regs.madr, regs.Qwc16(), taken);
		return;
	}
	regs.madr = mfifoRingWrap(regs.madr);
	// Only data already written to the ring may go: with QWC 32 and 20 quadwords up to the write
	// pointer, n is 20 and 12 stay for later.
	const uint32_t n = std::min(regs.Qwc16(), mfifoQwcToWritePointer(regs.madr));
	if (n > 0 && CanDoPath3())
	{
		// From MADR 0x103F80 to a ring end of 0x104000 there are 8 quadwords, so an n of 20 splits
		// into 8 and 12.
		const uint32_t toEnd = (ringEnd - regs.madr) >> 4;
		uint32_t taken = 0;
		if (n > toEnd)
		{
			if (!chunk(regs.madr, toEnd, taken))
				return;
			// The rest starts at the ring's base only once the part up to its end is all taken.
			if (taken == toEnd)
			{
				regs.madr = rbor();
				if (!chunk(regs.madr, n - toEnd, taken))
					return;
			}
		}
		else if (!chunk(regs.madr, n, taken))
		{
			return;
		}
	}
	else if (n > 0 && DiagConsoleEnabled)
	{
		DiagConsole.PrintLine("mfifoGIFrbTransfer() - Can't do path3");
	}
	if (mfifoQwcToWritePointer(mfifoRingWrap(regs.madr)) == 0)
		gifDma.mfifoFlags |= GifMfifo::Empty;
	regs.madr = mfifoRingWrap(regs.madr);
	regs.tadr = mfifoRingWrap(regs.tadr);
}
}

void gifMfifoTransfer(uint32_t count)
{
	DmaChannelRegs& regs = gif();
	// A count above zero only reports new data in the ring and wakes a channel that ran empty.
	// Zero runs a transfer step.
	if (count > 0)
	{
		if (gifDma.mfifoFlags & GifMfifo::Empty)
		{
			if ((regs.chcr & Chcr::Str) && !armed(EeIrqGifMfifo))
				arm(EeIrqGifMfifo, 4);
			gifDma.mfifoFlags &= ~GifMfifo::Empty;
		}
		setFqc(16);
		return;
	}
	gifDma.mfifoCycles = 0;
	if (eeHwReg32(EeHwAddr::GifCtrl) & GifStat::Pse)
	{
		Console.PrintLine("Gif dma temp paused?");
		arm(EeIrqGifMfifo, 16);
		return;
	}
	if (regs.Qwc16() == 0)
	{
		regs.tadr = mfifoRingWrap(regs.tadr);
		const uint8_t* tag = dmaGetAddr(regs, regs.tadr, GifChannel, false);
		if (!tag)
			return;
		gifDma.mfifoCycles += 2;
		const bool end = applyChainTag(tag);
		gifDma.endPending = end;
		switch (Chcr::TagId(regs.chcr))
		{
			case TagCnt: case TagNext: case TagCall: case TagRet: case TagEnd:
				// Data of these tags lies in the ring: with RBOR 0x100000 and RBSR 0x3FF0, MADR
				// 0x104000 folds to 0x100000. Ref tags keep their address.
				if (regs.madr < rbor() || regs.madr > rbor() + rbsr())
					regs.madr = rbor() + (regs.madr & rbsr());
				break;
		}
		// The assignment also drops the Empty and Complete flags of the block before.
		gifDma.mfifoFlags = (end || tagIrq(tag)) ? GifMfifo::LastTag : 0;
		if (mfifoQwcToWritePointer(mfifoRingWrap(regs.tadr)) == 0)
			gifDma.mfifoFlags |= GifMfifo::Empty;
	}
	if (regs.Qwc16() != 0)
		mfifoTransferData();
	if (regs.Qwc16() == 0 && (gifDma.mfifoFlags & GifMfifo::LastTag))
		gifDma.mfifoFlags |= GifMfifo::Complete;
	arm(EeIrqGifMfifo, gifDma.mfifoCycles);
}

void gifDmaFreeze(FreezeStream& stream)
{
	// The order of these calls is the layout of the saved state.
	stream.FreezeTag("GIFdma");
	stream.Freeze(gifDma.mfifoFlags);
	stream.Freeze(gifDma.reserved);
	stream.Freeze(gifDma.endPending);
	stream.Freeze(gifDma.cycles);
}
