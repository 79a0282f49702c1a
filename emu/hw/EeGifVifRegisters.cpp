// The 32-bit write of the GIF/VIF register page: GIF reset and pause, the VIF FBRST commands, the
// VIF1 FIFO direction, MARK, and the ROW/COL registers held in the VIF unit states.
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"

#include "System/Base/Config.h"
#include "vu/Vu1Ring.h"
#include "gif/GifUnit.h"
#include "ee/R5900.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t VifStatVps = 0x3;
constexpr uint32_t VifStatVgw = 1u << 3;
constexpr uint32_t VifStatMrk = 1u << 6;
constexpr uint32_t VifStatVss = 1u << 8;
constexpr uint32_t VifStatVfs = 1u << 9;
constexpr uint32_t VifStatFdr = 1u << 23;
// VIF1 DMA continues through either of two events, depending on whether the MFIFO drains to it.
// Stopping the unit must cancel both, or a leftover one could resume the transfer.
constexpr uint32_t Vif1Events = (1u << EeIrqVif1Dma) | (1u << EeIrqVif1Mfifo);

// VIF units 0 and 1 use DMA channels 0 and 1, so the unit number serves as the channel number.
uint32_t& vifQwc(uint32_t unit) { return dmaChannel(unit).qwc; }

// Clears a VIF unit state except its ROW/COL words.
void vifResetKeepingRowCol(VifUnitState& state)
{
	// Eight words are copied starting at row, so col must directly follow row in VifUnitState.
	// Moving either field would save and restore the wrong data.
	uint32_t rowCol[8];
	std::memcpy(rowCol, state.row, sizeof(rowCol));
	std::memset(&state, 0, sizeof(state));
	std::memcpy(state.row, rowCol, sizeof(rowCol));
	state.chainDone = 1;
}

uint32_t stallCancelDelay()
{
	return g_emuConfig.Gamefixes.EETimingHack ? 8 : 0;
}

void vif0Fbrst(uint32_t v)
{
	// The command bits are independent and run in ascending order. Writing 9 resets first, which
	// clears the stop bits, so the stall cancel then finds nothing stopped and restarts nothing.
	uint32_t& stat = eeHwReg32(EeHwAddr::Vif0Stat);
	DmaChannelRegs& dma = dmaChannel(0);
	if (v & 1)
	{
		vifResetKeepingRowCol(vif0State);
		vifPartial[0].bytes = 0;
		vifQwc(0) = 0;
		cpuRegs.interruptPending &= ~(1u << EeIrqVif0Dma);
		std::memset(&eeHwRegs[EeHwAddr::Vif0Fifo & 0xFFFF], 0, 16);
		dma.chcr &= ~Chcr::Str;
		eeHwReg32(EeHwAddr::Vif0Err) = 0;
		stat &= 0xF0FFF0FC & ~VifStatMrk;
	}
	if (v & 2)
	{
		cpuRegs.interruptPending &= ~(1u << EeIrqVif0Dma);
		stat = (stat | VifStatVfs) & ~VifStatVps;
		Console.PrintLine("vif0 force break");
	}
	if (v & 4)
	{
		stat = (stat | VifStatVss) & ~VifStatVps;
		vif0State.stallReason = 2;
		// The unit counts as stalled only if its channel is running. Reason 2 is what the cancel
		// command below looks for before it resumes the DMA.
		vif0State.stalled = (dma.chcr & Chcr::Str) ? 1 : 0;
	}
	if (v & 8)
	{
		// The stop state is sampled before its bits are cleared. The held words may stop the unit
		// again, so the status is checked a second time before the DMA is scheduled.
		const bool wasStopped = stat & 0x700;
		stat &= ~0x3F00u;
		if (wasStopped)
			vifRunHeldWords(0);
		if (wasStopped && !(stat & 0x700) && vif0State.stalled && vif0State.stallReason == 2)
		{
			vif0TransferCycles = 0;
			if (dma.chcr & Chcr::Str)
				eeScheduleInterrupt(EeIrqVif0Dma, stallCancelDelay());
		}
	}
}

void vif1Fbrst(uint32_t v)
{
	uint32_t& stat = eeHwReg32(EeHwAddr::Vif1Stat);
	DmaChannelRegs& dma = dmaChannel(1);
	if (v & 1)
	{
		vifResetKeepingRowCol(vif1State);
		vifPartial[1].bytes = 0;
		cpuRegs.interruptPending &= ~Vif1Events;
		vifQwc(1) = 0;
		std::memset(&eeHwRegs[EeHwAddr::Vif1Fifo & 0xFFFF], 0, 16);
		dma.chcr &= ~Chcr::Str;

		GifPath& path2 = gifUnit.paths[GifPath2];
		if (!path2.IsDone())
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintWarning("VIF1 FBRST While GIF Path2 is waiting for data!");
			// Moving the write position back to the read position discards the unread path 2 data,
			// which belonged to the transfer being reset.
			path2.writePos = path2.readPos;
			path2.state = GifPathIdle;
			uint32_t& gifStat = eeHwReg32(EeHwAddr::GifStat);
			// If path 2 owns the GIF, ownership is released and VIF1 stops waiting for it. Paths 1
			// and 3 may have been held up behind it, so they are run if either has work.
			if (((gifStat >> 10) & 3) == 2)
			{
				gifStat &= ~((3u << 10) | GifStat::Oph);
				stat &= ~VifStatVgw;
				if (!gifUnit.paths[GifPath1].IsDone() || !gifUnit.paths[GifPath3].IsDone())
					gifUnit.ProcessPaths(false, true);
			}
		}
		eeHwReg32(EeHwAddr::Vif1Path3Mask) = 0;
		eeHwReg32(EeHwAddr::GifStat) &= ~GifStat::M3p;
		eeHwReg32(EeHwAddr::Vif1Err) = 0;
		// Together the masks clear bits 0-1, 6, 8-11 and 23-28. This also returns the FIFO
		// direction to its default and empties the FIFO count.
		stat &= 0xE0FFFFFF & 0xFF7FF0FC & ~VifStatMrk;
	}
	if (v & 2)
	{
		stat = (stat | VifStatVfs) & ~VifStatVps;
		cpuRegs.interruptPending &= ~Vif1Events;
		vif1State.stallReason = 2;
		vif1State.stalled = (dma.chcr & Chcr::Str) ? 1 : 0;
		Console.PrintLine("vif1 force break");
	}
	if (v & 4)
	{
		stat = (stat | VifStatVss) & ~VifStatVps;
		cpuRegs.interruptPending &= ~Vif1Events;
		vif1State.stallReason = 2;
		vif1State.stalled = (dma.chcr & Chcr::Str) ? 1 : 0;
	}
	if (v & 8)
	{
		const bool wasStopped = stat & 0x700;
		stat &= ~0x3F00u;
		if (wasStopped)
			vifRunHeldWords(1);
		if (wasStopped && !(stat & 0x700) && vif1State.stalled && vif1State.stallReason == 2)
		{
			vif1TransferCycles = 0;
			if (dma.chcr & Chcr::Str)
			{
				// The restart must use the event that matches the drain setting: a value of 2 in
				// DMAC_CTRL bits 2-3 means that VIF1 is fed from the MFIFO.
				const bool mfifo = ((eeHwReg32(EeHwAddr::DmacCtrl) >> 2) & 3) == 2;
				eeScheduleInterrupt(mfifo ? EeIrqVif1Mfifo : EeIrqVif1Dma, stallCancelDelay());
			}
		}
	}
}

void vif1StatWrite(uint32_t v)
{
	uint32_t& stat = eeHwReg32(EeHwAddr::Vif1Stat);
	// Reversing the FIFO abandons the transfer under way, so the channel stops and its events are
	// dropped. Writing the same direction leaves it running.
	if ((v ^ stat) & VifStatFdr)
	{
		if ((stat & 0xF00) && DiagConsoleEnabled)
			DiagConsole.PrintLine("changing dir when vif1 fifo stalled done = %x qwc = %x", uint32_t(vif1State.chainDone),
				vifQwc(1) & 0xFFFF);
		dmaChannel(1).chcr &= ~Chcr::Str;
		cpuRegs.interruptPending &= ~Vif1Events;
	}
	stat = (stat & ~VifStatFdr) | (v & VifStatFdr);
	// The count is nonzero only in the download direction and is capped at 16: with 40 quadwords
	// waiting, the field reads 16.
	const uint32_t fqc = (stat & VifStatFdr) ? std::min<uint32_t>(vif1State.gsDownloadQwc, 16) : 0;
	stat = (stat & ~(0x1Fu << 24)) | (fqc << 24);
}
}

void QN_FASTCALL hwWriteGifVifPage32(uint32_t addr, uint32_t value)
{
	// Registers in a group are 16 bytes apart, so bits 4-5 give the index. 0x10003D20 is row 2 of
	// the group at 0x10003D00.
	const uint32_t k = (addr >> 4) & 3;
	switch (addr & ~0x30u)
	{
		case EeHwAddr::Vif0Row0: vif0State.row[k] = value; return;
		case EeHwAddr::Vif0Col0: vif0State.col[k] = value; return;
		case EeHwAddr::Vif1Row0:
			if (vu1ThreadInUse())
			{
				// The other three rows as the VU1 thread holds them, then all four go back to it.
				vu1Ring().WaitForIdle();
				std::memcpy(vif1State.row, vu1Ring().vifStateCopy.row, sizeof(vif1State.row));
				vif1State.row[k] = value;
				vu1Ring().WriteVifRow();
				return;
			}
			vif1State.row[k] = value;
			return;
		case EeHwAddr::Vif1Col0:
			vif1State.col[k] = value;
			if (vu1ThreadInUse())
				vu1Ring().WriteVifCol();
			return;
	}

	switch (addr)
	{
		case EeHwAddr::GifCtrl:
		{
			uint32_t& ctrl = eeHwReg32(addr);
			ctrl = value & 0x9;
			if (ctrl & 1)
				gifUnit.Reset(true);
			uint32_t& stat = eeHwReg32(EeHwAddr::GifStat);
			// The pause bit is mirrored into GIF_STAT, as bits 0 and 2 of GIF_MODE are below.
			stat = (stat & ~GifStat::Pse) | (ctrl & GifStat::Pse);
			return;
		}
		case EeHwAddr::GifMode:
		{
			eeHwReg32(addr) = value;
			uint32_t& stat = eeHwReg32(EeHwAddr::GifStat);
			stat = (stat & ~0x5u) | (value & 0x5);
			return;
		}
		// A direct write to VIF0_STAT is ignored. In this page its bits change through FBRST and
		// MARK writes.
		case EeHwAddr::Vif0Stat:
			return;
		case EeHwAddr::Vif0Fbrst:
			vif0Fbrst(value);
			return;
		case EeHwAddr::Vif0Mark:
			eeHwReg32(EeHwAddr::Vif0Stat) &= ~VifStatMrk;
			eeHwReg32(addr) = value;
			return;
		case EeHwAddr::Vif1Stat:
			vif1StatWrite(value);
			return;
		case EeHwAddr::Vif1Fbrst:
			vif1Fbrst(value);
			return;
		case EeHwAddr::Vif1Mark:
			eeHwReg32(EeHwAddr::Vif1Stat) &= ~VifStatMrk;
			eeHwReg32(addr) = value;
			return;
		default:
			eeHwReg32(addr) = value;
			return;
	}
}
