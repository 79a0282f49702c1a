// VIF DMA channels 0 and 1: the channel starts, the transfer loop that feeds a block's words to the
// command handlers, the per-unit events (sources 0 and 1) through normal transfers and chains, the
// VU-finish events (17, 18), the unit resets, the FIFO windows and the savestate sections.
#include "vif/Vif.h"

#include "gif/FiFo.h"
#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "System/Base/Config.h"
#include "System/Base/FreezeStream.h"
#include "memory/vtlb.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstring>

VifUnitState vif0State;
VifUnitState vif1State;
uint32_t vif0TransferCycles;
uint32_t vif1TransferCycles;

namespace
{
constexpr uint32_t ErrMii = 1u << 0;
// Tags without data the DMAC reads on behind a unit stopped on its i-bit, per event.
constexpr uint32_t StoppedTagReads = 64;
constexpr uint32_t CmdDirect = 0x50;
constexpr uint32_t CmdDirectHl = 0x51;
constexpr uint32_t CmdMark = 0x07;
constexpr uint32_t StopBits = VifStatBits::Vss | VifStatBits::Vfs | VifStatBits::Vis;

// A tag address that does not map is logged once per channel start.
bool tagErrorLogged[2];

void arm(uint32_t source, uint32_t delay)
{
	eeScheduleInterrupt(source, static_cast<int32_t>(std::max<uint32_t>(delay, 1)));
}

bool armed(uint32_t source)
{
	return cpuRegs.interruptPending & (1u << source);
}

uint32_t mfd() { return (eeHwReg32(EeHwAddr::DmacCtrl) >> 2) & 3; }

bool vif1Stall() { return g_emuConfig.Gamefixes.VIF1StallHack; }

// VPS: idle between commands, or decoding while held words wait behind a stop.
void setVps(int unit)
{
	VifUnitState& s = vifState(unit);
	uint32_t& stat = vifReg(unit, VifStat);
	if (s.cmd == 0)
		stat = (stat & ~VifStatBits::Vps) | (s.heldWords ? 2 : 0);
	else if (s.chainDone && dmaChannel(unit).Qwc16() == 0)
		stat = (stat & ~VifStatBits::Vps) | 1;
}

// PATH2 that holds the GIF with nothing left to send gives it up.
void releaseIdlePath2()
{
	if (gifUnit.Apath() != 2 || gifUnit.paths[GifPath2].HasWork())
		return;
	gifUnit.SetApath(0);
	*gifUnit.gifStat &= ~GifStat::Oph;
	vifReg(1, VifStat) &= ~VifStatBits::Vgw;
	if (gifUnit.paths[GifPath1].HasWork() || gifUnit.paths[GifPath3].HasWork())
		gifUnit.ProcessPaths(false, true);
}

// The words of the ready block from MADR, as far as its memory reaches.
void transferBlock(int unit)
{
	VifUnitState& s = vifState(unit);
	DmaChannelRegs& regs = dmaChannel(unit);
	const uint32_t avail = dmaContiguousQwc(regs.madr);
	const uint8_t* data = avail ? dmaTranslate(regs.madr, false) : nullptr;
	if (!data)
	{
		s.cmd = 0;
		s.count = 0;
		regs.SetQwc16(0);
		return;
	}
	const uint32_t skip = s.partialQword ? s.partialWords : 0;
	const uint32_t qwc = std::min(regs.Qwc16(), avail);
	// A QWC written to 0 behind a partial quadword leaves no words to take.
	if (qwc * 4 <= skip)
		return;
	vifTransfer(unit, qwc * 4 - skip, reinterpret_cast<const uint32_t*>(data) + skip);
}

// The unit's event reads the next chain tag. False when the tag must be read again later.
bool vifReadChainTag(int unit)
{
	VifUnitState& s = vifState(unit);
	DmaChannelRegs& regs = dmaChannel(unit);
	const uint8_t* tagBytes = dmaContiguousQwc(regs.tadr) ? dmaTranslate(regs.tadr, false) : nullptr;
	if (!tagBytes)
	{
		if (!tagErrorLogged[unit])
			Console.PrintError("%s BUSERR", unit ? "Vif1 Tag" : "vif0 Tag");
		tagErrorLogged[unit] = true;
		eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis;
		// Read again later: not at once, or the event test would spin.
		vifCycles(unit) = 4;
		return false;
	}
	uint32_t tag[4];
	std::memcpy(tag, tagBytes, sizeof(tag));
	const uint32_t savedChcr = regs.chcr, savedQwc = regs.qwc, savedMadr = regs.madr;
	regs.LoadTagFields(tag);
	regs.madr = tag[1];
	vifCycles(unit) += 1;

	const uint32_t stadr = eeHwReg32(EeHwAddr::DmacStadr) & 0x7FFFFFFF;
	if (unit == 1 && !s.chainDone && ((eeHwReg32(EeHwAddr::DmacCtrl) >> 6) & 3) == 1 &&
		Chcr::TagId(regs.chcr) == TagRefs && regs.madr + regs.Qwc16() * 16 >= stadr)
	{
		dmacRaiseIrq(DmacIrqStall);
		regs.chcr = savedChcr;
		regs.qwc = savedQwc;
		regs.madr = savedMadr;
		return false;
	}

	s.dmaFlags &= ~VifDmaFlags::Block;
	if (regs.chcr & Chcr::Tte)
	{
		// The tag's upper two words run through the command loop as the second half of a
		// quadword; the block registers of the tag stay as loaded.
		if (!s.partialQword)
			s.partialWords = 2;
		s.partialQword = 1;
		const uint32_t qwc = regs.qwc, madr = regs.madr, tadr = regs.tadr;
		const uint32_t skip = s.partialWords;
		vifTransfer(unit, 4 - skip, tag + skip);
		const bool stopped = s.partialQword != 0;
		regs.qwc = qwc;
		regs.madr = madr;
		regs.tadr = tadr;
		if (stopped)
			return false;
	}
	s.partialWords = 0;
	s.partialQword = 0;
	if (dmaChainTagStep(regs, Chcr::TagId(regs.chcr), tag[1], DmaChainVif) == DmaTagStep::End)
		s.chainDone = 1;
	if (regs.Qwc16())
		s.dmaFlags |= VifDmaFlags::Block;
	if ((regs.chcr & Chcr::Tie) && (tag[0] & 0x80000000))
		s.chainDone = 1;
	return true;
}

// The unit stopped on the i-bit of a command that took the block's last word: the DMAC goes on
// through the tags that carry no data, so a transfer whose last command stalled ends as any
// does, the unit still showing its stall. False while data remain; those wait for FBRST.STC.
bool stoppedTransferEnds(int unit)
{
	VifUnitState& s = vifState(unit);
	DmaChannelRegs& regs = dmaChannel(unit);
	for (uint32_t reads = 0; regs.Qwc16() == 0 && !s.chainDone; reads++)
	{
		if (s.dmaMode != 2 || (regs.chcr & Chcr::Tte) || !(eeHwReg32(EeHwAddr::DmacCtrl) & 1) ||
			reads == StoppedTagReads || !vifReadChainTag(unit))
			return false;
	}
	return regs.Qwc16() == 0;
}

// An i-bit stop in the middle of a block: the DMAC still hands the unit the block's rest, which the
// unit keeps for FBRST.STC, and the channel goes on as after a block taken whole (MADR past it,
// QWC 0). A rest longer than the partial buffer, or one that does not map, stays in memory
// behind the waiting channel; so does the block of a tag whose TTE words stopped (the tag is
// read again after the stall cancel).
void holdBlockRest(int unit)
{
	VifUnitState& s = vifState(unit);
	DmaChannelRegs& regs = dmaChannel(unit);
	VifPartialData& partial = vifPartial[unit];
	const uint32_t qwc = regs.Qwc16();
	const uint32_t skip = s.partialQword ? s.partialWords : 0;
	constexpr uint32_t Capacity = sizeof(partial.buffer) - 16;
	if (qwc == 0 || !(s.dmaFlags & VifDmaFlags::Block) || s.heldWords || partial.bytes || qwc * 16 - skip * 4 > Capacity)
		return;
	alignas(16) uint8_t rest[Capacity];
	for (uint32_t done = 0, madr = regs.madr; done < qwc;)
	{
		const uint32_t n = std::min(dmaContiguousQwc(madr), qwc - done);
		const uint8_t* p = n ? dmaTranslate(madr, false) : nullptr;
		if (!p)
			return;
		std::memcpy(rest + done * 16, p, n * 16);
		done += n;
		madr += n * 16;
	}
	partial.bytes = qwc * 16 - skip * 4;
	std::memcpy(partial.buffer, rest + skip * 4, partial.bytes);
	s.heldWords = partial.bytes / 4;
	regs.madr += qwc * 16;
	regs.SetQwc16(0);
	if ((regs.chcr & Chcr::Str) && Chcr::TagId(regs.chcr) == TagCnt)
		regs.tadr = regs.madr;
	s.partialWords = 0;
	s.partialQword = 0;
	s.dmaFlags &= ~VifDmaFlags::Block;
}

// The interrupt of an i-bit command whose stop is due: STAT.INT, VIS (unless MARK) and the INTC
// line. True when the unit stands (VIS, VSS or VFS).
bool raiseIbitInterrupt(int unit)
{
	VifUnitState& s = vifState(unit);
	uint32_t& stat = vifReg(unit, VifStat);
	stat |= VifStatBits::Int;
	if (((vifReg(unit, VifCode) >> 24) & 0x7F) != CmdMark)
		stat |= VifStatBits::Vis;
	intcRaiseIrq(unit ? 5 : 4);
	s.irqPending--;
	return stat & StopBits;
}

void vifFifoWrite(int unit, const mem128_t* data)
{
	VifUnitState& s = vifState(unit);
	DmaChannelRegs& regs = dmaChannel(unit);
	regs.SetQwc16(regs.Qwc16() + 1);
	vifTransfer(unit, 4, data->uw);
	setVps(unit);
	(void)s;
}
}

VifUnitState& vifState(int unit)
{
	return unit ? vif1State : vif0State;
}

uint32_t& vifReg(int unit, VifReg reg)
{
	return eeHwReg32((unit ? EeHwAddr::Vif1Stat : EeHwAddr::Vif0Stat) + reg);
}

VifSide vifEeSide(int unit)
{
	return {unit, vifState(unit), &vifReg(unit, VifStat)};
}

uint32_t& vifCycles(int unit)
{
	return unit ? vif1TransferCycles : vif0TransferCycles;
}

void vifSetFqc(int unit, uint32_t qwc)
{
	uint32_t& stat = vifReg(unit, VifStat);
	stat = (stat & ~VifStatBits::Fqc) | (std::min<uint32_t>(qwc, unit ? 16 : 8) << VifStatBits::FqcShift);
}

bool vifTransfer(int unit, uint32_t words, const uint32_t* data)
{
	VifUnitState& s = vifState(unit);
	DmaChannelRegs& regs = dmaChannel(unit);
	const VifCommandHandler* table = unit ? vif1Commands : vif0Commands;
	uint32_t& stat = vifReg(unit, VifStat);
	stat = (stat & ~(VifStatBits::Vps | VifStatBits::Er1)) | VifStatBits::Vps;
	const uint32_t carried = s.partialQword ? s.partialWords : 0;
	s.wordsLeft = words;
	while (s.wordsLeft > 0 && !s.stalled)
	{
		if (s.cmd == 0)
		{
			if (!(vifReg(unit, VifErr) & ErrMii))
			{
				if (s.irqPending && !(unit == 1 && vif1Stall()))
					break;
				s.irqPending = *data >> 31;
			}
			vifReg(unit, VifCode) = *data;
			s.cmd = *data >> 24;
		}
		const uint32_t n = std::min(table[s.cmd & 0x7F](static_cast<int>(s.pass), data), s.wordsLeft);
		if (n == 0)
			break;
		s.wordsLeft -= n;
		data += n;
	}
	const uint32_t taken = words - s.wordsLeft + carried;
	vifCycles(unit) += std::max<uint32_t>(taken / 2, 1);
	s.partialWords = taken % 4;
	if (s.irqPending && s.cmd == 0)
		vifStall(unit, 2);
	const uint32_t q = taken / 4;
	regs.SetQwc16(regs.Qwc16() - std::min(q, regs.Qwc16()));
	regs.madr += q * 16;
	if ((regs.chcr & Chcr::Str) && Chcr::TagId(regs.chcr) == TagCnt)
		regs.tadr = regs.madr;
	s.partialQword = 0;
	if (regs.Qwc16() == 0)
		s.dmaFlags &= ~VifDmaFlags::Block;
	else if (s.partialWords)
		s.partialQword = 1;
	if (s.progQueued)
		vifStartQueued(unit);
	return !s.stalled;
}

void vifRunHeldWords(int unit)
{
	VifUnitState& s = vifState(unit);
	VifPartialData& partial = vifPartial[unit];
	alignas(16) uint32_t held[(sizeof(partial.buffer) - 16) / 4];
	// The words come from the unit, not from the channel: its registers and its place in the
	// current quadword stay as they are.
	DmaChannelRegs& regs = dmaChannel(unit);
	const uint32_t madr = regs.madr, qwc = regs.qwc, tadr = regs.tadr;
	const uint8_t block = s.dmaFlags & VifDmaFlags::Block;
	const uint8_t partialQword = s.partialQword;
	const uint32_t partialWords = s.partialWords;
	// The channel's own stall stays for the channel, unless the held words stop the unit again.
	const uint8_t stalled = s.stalled;
	const uint32_t stallReason = s.stallReason;
	s.stalled = 0;
	// Each round takes at least the i-bit command that ends it; one whose interrupt does not stop
	// the unit (MARK) lets the next round go on.
	for (;;)
	{
		const uint32_t words = std::min<uint32_t>(s.heldWords, partial.bytes / 4);
		if (words == 0)
			break;
		std::memcpy(held, partial.buffer, words * 4);
		partial.bytes = 0;
		s.heldWords = 0;
		s.partialQword = 0;
		vifTransfer(unit, words, held);
		const uint32_t left = s.wordsLeft;
		if (left && !partial.bytes)
		{
			// Stopped again (an i-bit, or a wait): the rest stays held.
			std::memcpy(partial.buffer, held + words - left, left * 4);
			partial.bytes = left * 4;
			s.heldWords = left;
		}
		if (!(s.irqPending && s.count == 0 && s.cmd == 0) || raiseIbitInterrupt(unit))
			break;
	}
	regs.madr = madr;
	regs.qwc = qwc;
	regs.tadr = tadr;
	s.dmaFlags = (s.dmaFlags & ~VifDmaFlags::Block) | block;
	s.partialQword = partialQword;
	s.partialWords = partialWords;
	if (!(vifReg(unit, VifStat) & StopBits))
	{
		s.stalled = stalled;
		s.stallReason = stallReason;
	}
	setVps(unit);
}

void vif0DmaStart()
{
	VifUnitState& s = vif0State;
	DmaChannelRegs& regs = dmaChannel(0);
	vif0TransferCycles = 0;
	tagErrorLogged[0] = false;
	if (Chcr::Mode(regs.chcr) != 0 && regs.Qwc16() == 0)
	{
		s.dmaMode = 2;
		s.chainDone = 0;
	}
	else
	{
		s.dmaMode = 0;
		if (s.partialQword && !s.chainDone && DiagConsoleEnabled)
			DiagConsole.PrintLine("Warning! VIF0 starting a new Normal transfer with vif offset set (Possible force stop?)");
		s.chainDone = 0;
		if (Chcr::Mode(regs.chcr) == 1 && regs.Qwc16() != 0)
		{
			s.dmaMode = 2;
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("VIF0 QWC on Chain CHCR Chcr: 0x%x", regs.chcr);
			const uint32_t id = Chcr::TagId(regs.chcr);
			s.chainDone = id == TagRefe || id == TagEnd;
		}
	}
	vifSetFqc(0, regs.Qwc16());
	arm(EeIrqVif0Dma, 4);
}

void vif1DmaStart()
{
	VifUnitState& s = vif1State;
	DmaChannelRegs& regs = dmaChannel(1);
	vif1TransferCycles = 0;
	tagErrorLogged[1] = false;
	const bool toVif = regs.chcr & Chcr::Dir;
	if (regs.Qwc16() != 0)
	{
		if (Chcr::Mode(regs.chcr) == 1 && toVif)
		{
			s.dmaMode = 2;
			const uint32_t id = Chcr::TagId(regs.chcr);
			s.chainDone = id == TagRefe || id == TagEnd;
		}
		else
		{
			if (((eeHwReg32(EeHwAddr::DmacCtrl) >> 6) & 3) == 1)
				Console.PrintLine("DMA Stall Control on VIF1 normal");
			s.dmaMode = toVif ? 1 : 0;
			if (s.partialQword && !s.chainDone && DiagConsoleEnabled)
				DiagConsole.PrintLine("Warning! VIF1 starting a Normal transfer with vif offset set (Possible force stop?)");
			s.chainDone = 1;
		}
		s.dmaFlags |= VifDmaFlags::Block;
	}
	else
	{
		if (s.partialQword && !s.chainDone && DiagConsoleEnabled)
			DiagConsole.PrintLine("Warning! VIF1 starting a new Chain transfer with vif offset set (Possible force stop?)");
		s.dmaFlags &= ~VifDmaFlags::Block;
		s.dmaMode = 2;
		s.chainDone = 0;
	}
	if (toVif)
		vifSetFqc(1, regs.Qwc16());
	arm(EeIrqVif1Dma, 4);
}

void vif1Interrupt()
{
	VifUnitState& s = vif1State;
	DmaChannelRegs& regs = dmaChannel(1);
	uint32_t& stat = vifReg(1, VifStat);
	const bool toVif = regs.chcr & Chcr::Dir;
	vif1TransferCycles = 0;
	releaseIdlePath2();

	if (mfd() == 2)
	{
		if (Chcr::Mode(regs.chcr) == 0)
			Console.PrintLine("MFIFO mode is normal (which isn't normal here)! %x", regs.chcr);
		vifSetFqc(1, regs.Qwc16());
		vif1MfifoInterrupt();
		return;
	}
	if (toVif)
	{
		const uint32_t cmd = s.cmd & 0x7F;
		if ((cmd == CmdDirect && !gifPath2CanPreempt()) || (cmd == CmdDirectHl && !gifPath2CanStart()))
		{
			arm(EeIrqVif1Dma, 128);
			if (gifUnit.Apath() == 3)
				stat |= VifStatBits::Vgw;
			return;
		}
		stat &= ~VifStatBits::Vgw;
		vifSetFqc(1, regs.Qwc16());
	}
	if (s.waitingForVu)
		return;
	if (!(regs.chcr & Chcr::Str))
		Console.PrintLine("Vif1 running when CHCR == %x", regs.chcr);

	// A transfer behind a unit that stands with held words waits for FBRST.STC.
	if (s.heldWords && !s.irqPending && (stat & StopBits))
	{
		vifStall(1, 2);
		return;
	}
	if (s.irqPending && s.count == 0 && s.cmd == 0)
	{
		if (raiseIbitInterrupt(1))
		{
			if (!vif1Stall())
				holdBlockRest(1);
			const bool ends = vif1Stall() || stoppedTransferEnds(1);
			vifSetFqc(1, regs.Qwc16());
			if (!ends)
				return;
		}
	}
	s.stalled = 0;
	setVps(1);

	const bool gifHeld = (stat & VifStatBits::Vgw) && gifUnit.paths[GifPath3].state != GifPathIdle;
	if (s.dmaFlags & VifDmaFlags::Block)
	{
		if (regs.Qwc16() != 0)
		{
			if (s.dmaMode != 0)
			{
				transferBlock(1);
			}
			else
			{
				vif1DmaGsDownload();
				s.dmaFlags &= ~VifDmaFlags::Block;
			}
		}
		else
		{
			s.dmaFlags &= ~VifDmaFlags::Block;
			s.partialWords = 0;
			s.partialQword = 0;
		}
		if (toVif)
			vifSetFqc(1, regs.Qwc16());
		if (!((stat & VifStatBits::Vgw) && gifUnit.paths[GifPath3].state != GifPathIdle))
			arm(EeIrqVif1Dma, vif1TransferCycles);
		return;
	}
	(void)gifHeld;
	if (s.chainDone)
	{
		if (s.stalled)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("VIF1 looping on stall at end\n");
			arm(EeIrqVif1Dma, 4);
			return;
		}
		if (!toVif && s.gsDownloadQwc <= 16)
			*gifUnit.gifStat &= ~GifStat::Oph;
		if (toVif)
			vifSetFqc(1, regs.Qwc16());
		regs.chcr &= ~Chcr::Str;
		s.stalled = 0;
		s.partialQword = 0;
		if (s.progQueued)
			vifStartQueued(1);
		vif1TransferCycles = 0;
		dmacRaiseIrq(1);
		return;
	}
	if (!(eeHwReg32(EeHwAddr::DmacCtrl) & 1))
	{
		Console.PrintLine("vif1 dma masked");
		return;
	}
	vifReadChainTag(1);
	if (toVif)
		vifSetFqc(1, regs.Qwc16());
	if (!((stat & VifStatBits::Vgw) && gifUnit.paths[GifPath3].state != GifPathIdle))
		arm(EeIrqVif1Dma, vif1TransferCycles);
}

void vif0Interrupt()
{
	VifUnitState& s = vif0State;
	DmaChannelRegs& regs = dmaChannel(0);
	uint32_t& stat = vifReg(0, VifStat);
	vif0TransferCycles = 0;
	if (s.waitingForVu)
		return;
	if (!(regs.chcr & Chcr::Str))
		Console.PrintLine("vif0 running when CHCR == %x", regs.chcr);
	// A transfer behind a unit that stands with held words waits for FBRST.STC.
	if (s.heldWords && !s.irqPending && (stat & StopBits))
	{
		vifStall(0, 2);
		return;
	}
	if (s.irqPending && s.count == 0 && s.cmd == 0)
	{
		if (raiseIbitInterrupt(0))
		{
			holdBlockRest(0);
			const bool ends = stoppedTransferEnds(0);
			vifSetFqc(0, regs.Qwc16());
			if (!ends)
				return;
		}
	}
	s.stalled = 0;
	setVps(0);
	if (s.dmaFlags & VifDmaFlags::Block)
	{
		if (regs.Qwc16() != 0)
		{
			transferBlock(0);
		}
		else
		{
			s.dmaFlags &= ~VifDmaFlags::Block;
			s.partialWords = 0;
			s.partialQword = 0;
		}
		vifSetFqc(0, regs.Qwc16());
		arm(EeIrqVif0Dma, vif0TransferCycles);
		return;
	}
	if (s.chainDone)
	{
		if (s.stalled)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("VIF0 looping on stall at end\n");
			arm(EeIrqVif0Dma, 4);
			return;
		}
		regs.chcr &= ~Chcr::Str;
		s.stalled = 0;
		s.partialQword = 0;
		if (s.progQueued)
			vifStartQueued(0);
		vif0TransferCycles = 0;
		vifSetFqc(0, 0);
		dmacRaiseIrq(0);
		return;
	}
	if (!(eeHwReg32(EeHwAddr::DmacCtrl) & 1))
	{
		Console.PrintLine("vif0 dma masked");
		return;
	}
	if (s.dmaMode == 0)
	{
		s.dmaFlags |= VifDmaFlags::Block;
		s.chainDone = 1;
		vif0TransferCycles = 2;
	}
	else
	{
		vifReadChainTag(0);
	}
	vifSetFqc(0, regs.Qwc16());
	arm(EeIrqVif0Dma, vif0TransferCycles);
}

namespace
{
void vuFinished(int unit)
{
	VifUnitState& s = vifState(unit);
	uint32_t& vpuStat = VU0.VI[VuRegVpuStat].UL[0];
	const uint32_t source = unit ? EeIrqVif1VuFinish : EeIrqVif0VuFinish;
	// The VU still runs: it runs on (bounded, so an endless program leaves the EE its time) and the
	// event comes back after twice the cycles that took.
	if (vpuStat & (unit ? 0x100 : 0x1))
	{
		VuRegisterFile& vu = unit ? VU1 : VU0;
		const uint32_t before = vu.cycle;
		vuRunToEnd(unit);
		arm(source, 2 * (vu.cycle - before));
		return;
	}
	uint32_t& stat = vifReg(unit, VifStat);
	stat &= ~VifStatBits::Vew;
	if (unit == 1 && gifUnit.Apath() == 1)
	{
		gifUnit.SetApath(0);
		*gifUnit.gifStat &= ~GifStat::Oph;
		stat &= ~VifStatBits::Vgw;
		if (!s.waitingForVu && (gifUnit.paths[GifPath2].HasWork() || gifUnit.paths[GifPath3].HasWork()))
			gifUnit.ProcessPaths(false, true);
	}
	if (!s.waitingForVu)
		return;
	vifResumeAfterVu(unit);
	if (unit == 1 ? (armed(EeIrqVif1Dma) || armed(EeIrqVif1Mfifo)) : armed(EeIrqVif0Dma))
		return;
	if ((dmaChannel(unit).chcr & Chcr::Str) && !(stat & VifStatBits::Int))
	{
		if (unit == 0)
			vif0Interrupt();
		else if (mfd() == 2)
			vif1MfifoInterrupt();
		else
			vif1Interrupt();
	}
}

void clearUnit(int unit)
{
	std::memset(&vifState(unit), 0, sizeof(VifUnitState));
	std::memset(&vifReg(unit, VifStat), 0, 0x100);
	vifUnpackCompiler.ResetUnit(unit);
}

void vifFreeze(int unit, FreezeStream& stream)
{
	stream.FreezeTag(unit ? "VIF1dma" : "VIF0dma");
	stream.Freeze(vifCycles(unit));
	stream.FreezeBytes(&vifState(unit), sizeof(VifUnitState));
	// A transfer stops inside a quadword after 1 to 3 of its words.
	const VifUnitState& s = vifState(unit);
	stream.CheckField(s.partialWords < 4, unit ? "VIF1 partial quadword words" : "VIF0 partial quadword words",
		s.partialWords);
	VifPartialData& partial = vifPartial[unit];
	uint32_t bytes = partial.bytes;
	stream.Freeze(bytes);
	stream.CheckField(bytes <= 4096, unit ? "VIF1 partial data size" : "VIF0 partial data size", bytes);
	// Words held behind an i-bit stop live in the partial data.
	stream.CheckField(uint64_t(s.heldWords) * 4 <= bytes, unit ? "VIF1 held words" : "VIF0 held words", s.heldWords);
	stream.FreezeBytes(partial.buffer, bytes);
	partial.bytes = bytes;
}
}

void vif0VuFinished() { vuFinished(0); }
void vif1VuFinished() { vuFinished(1); }
void vif0ClearState() { clearUnit(0); }
void vif1ClearState() { clearUnit(1); }
void vif0Freeze(FreezeStream& stream) { vifFreeze(0, stream); }
void vif1Freeze(FreezeStream& stream) { vifFreeze(1, stream); }

void vif1FifoWrite(const mem128_t* data)
{
	const VifUnitState& s = vif1State;
	const uint32_t stat = vifReg(1, VifStat);
	if (DiagConsoleEnabled)
	{
		if (stat & VifStatBits::Fdr)
			DiagConsole.PrintLine("writing to fifo when fdr is set!");
		if (stat & (StopBits | VifStatBits::Int))
			DiagConsole.PrintLine("writing to vif1 fifo when stalled");
		if (s.partialWords && (stat & (StopBits | VifStatBits::Int)))
			DiagConsole.PrintLine("Offset on VIF1 FIFO start!");
	}
	vifFifoWrite(1, data);
	releaseIdlePath2();
}

void vif0FifoWrite(const mem128_t* data)
{
	const uint32_t stat = vifReg(0, VifStat);
	if (DiagConsoleEnabled && vif0State.partialWords && (stat & (StopBits | VifStatBits::Int)))
		DiagConsole.PrintLine("Offset on VIF0 FIFO start!");
	vifFifoWrite(0, data);
}
