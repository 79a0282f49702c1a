// DMA channel register writes: the CHCR start/stop rule, the queued starts, the channel pages'
// 32-bit writes, the two IPU channel starts and the counter 2/3 page write.
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"

#include "hw/Counters.h"
#include "System/Base/Config.h"
#include "ipu/Ipu.h"
#include "gif/GifDma.h"
#include "gif/GifUnit.h"
#include "ee/R5900.h"
#include "sif/Sif.h"

#include "Utilities/Console.h"

uint16_t dmaQueuedStarts;

const DmaStartTable dmaChannelStartRoutines = {vif0DmaStart, vif1DmaStart, gifDmaStart, ipu0DmaStart,
	ipu1DmaStart, dmaSif0, dmaSif1, dmaSif2, fromSprDmaStart, toSprDmaStart};
DmaStartTable dmaStartRoutines = dmaChannelStartRoutines;

namespace
{
// Scheduled sources dropped when software stops channel n.
uint32_t channelSources(uint32_t n)
{
	switch (n)
	{
		case 1: return (1u << EeIrqVif1Dma) | (1u << EeIrqVif1Mfifo);
		case 2: return (1u << EeIrqGifDma) | (1u << EeIrqGifMfifo);
		default: return 1u << n;
	}
}

bool dmacCanStart()
{
	return (eeHwReg32(EeHwAddr::DmacCtrl) & 1) && !(eeHwReg32(EeHwAddr::DmacEnableR) & 0x00FF0000);
}

void otherChannelRegisterWrite(uint32_t addr, uint32_t value)
{
	if (g_emuConfig.Gamefixes.DMABusyHack && (addr & 0xF0) && (eeHwReg32(addr & 0xFF00) & Chcr::Str) && dmacCanStart())
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintWarning("Gamefix: Write to DMA addr %x while STR is busy! Ignoring", addr);
		return;
	}
	eeHwReg32(addr) = value;
}

// The CHCR rule at a channel's CHCR, the rule for other registers everywhere else.
void channelPageWrite(uint32_t addr, uint32_t value)
{
	const int n = dmaChannelNumber(addr);
	if (n >= 0)
		dmaChcrWrite(addr, value, uint32_t(n));
	else
		otherChannelRegisterWrite(addr, value);
}
}

void dmaChcrWrite(uint32_t chcrAddr, uint32_t value, uint32_t n)
{
	uint32_t& chcr = eeHwReg32(chcrAddr);
	if (chcr & Chcr::Str)
	{
		if (value & Chcr::Str)
			return;
		chcr &= ~Chcr::Str;
		cpuRegs.interruptPending &= ~channelSources(n);
		dmaQueuedStarts &= ~(1u << n);
		return;
	}
	chcr = value;
	if (!(value & Chcr::Str))
		return;
	if (dmacCanStart())
		dmaStartRoutines[n]();
	else
		dmaQueuedStarts |= 1u << n;
}

bool dmaTryStart(uint32_t n)
{
	if (!(dmaChannel(n).chcr & Chcr::Str) || !dmacCanStart())
		return false;
	dmaStartRoutines[n]();
	return true;
}

void dmaRunQueuedStarts()
{
	for (uint32_t n = 0; n < DmaChannelCount; n++)
	{
		if ((dmaQueuedStarts & (1u << n)) && dmaTryStart(n))
			dmaQueuedStarts &= ~(1u << n);
	}
}

void QN_FASTCALL hwWriteVif0DmaPage32(uint32_t addr, uint32_t value) { channelPageWrite(addr, value); }
void QN_FASTCALL hwWriteVif1DmaPage32(uint32_t addr, uint32_t value) { channelPageWrite(addr, value); }
void QN_FASTCALL hwWriteGifDmaPage32(uint32_t addr, uint32_t value) { channelPageWrite(addr, value); }
void QN_FASTCALL hwWriteIpuDmaPage32(uint32_t addr, uint32_t value) { channelPageWrite(addr, value); }
// The scratchpad channels keep bits 4-13 of SADR and no bit 31 in MADR (it selects the scratchpad
// only for the other channels).
void QN_FASTCALL hwWriteSprDmaPage32(uint32_t addr, uint32_t value)
{
	switch (addr & 0xFF)
	{
		case 0x10: value &= 0x7FFFFFFF; break;  // MADR
		case 0x80: value &= 0x3FF0; break;      // SADR
	}
	channelPageWrite(addr, value);
}
void QN_FASTCALL hwWriteSifPage32(uint32_t addr, uint32_t value) { channelPageWrite(addr, value); }

// An IPU channel whose QWC has upper bits set ends at once; true when it did.
static bool QN_PRINTF_FORMAT(2, 0) ipuEndForBadQwc(uint32_t n, const char* message)
{
	DmaChannelRegs& regs = dmaChannel(n);
	const uint32_t upper = regs.qwc >> 16;
	if (!upper)
		return false;
	if (DiagConsoleEnabled)
		DiagConsole.PrintWarning(message, upper);
	regs.chcr &= ~Chcr::Str;
	regs.qwc = 0;
	dmacRaiseIrq(n);
	return true;
}

void ipu0DmaStart()
{
	// A channel already ended for its QWC arms no transfer (it would end it a second time).
	if (ipuEndForBadQwc(3, "IPU0dma's upper 16 bits set to %x"))
		return;
	eeScheduleInterrupt(EeIrqIpuFrom, 64);
}

void ipu1DmaStart()
{
	if (ipuEndForBadQwc(4, "IPU1dma's upper 16 bits set to %x\n"))
		return;
	DmaChannelRegs& regs = dmaChannel(4);
	if (Chcr::Mode(regs.chcr) == 1)
	{
		ipu1DmaState.mode = 1;
		if (regs.Qwc16())
		{
			ipu1DmaState.dataPending = true;
			ipu1DmaState.tagId = uint8_t(Chcr::TagId(regs.chcr));
			ipu1DmaState.chainEnd = (regs.chcr & Chcr::TagIrq) && (regs.chcr & Chcr::Tie);
		}
		else
		{
			ipu1DmaState.dataPending = false;
			ipu1DmaState.chainEnd = false;
		}
	}
	else
	{
		if (!regs.Qwc16())
		{
			regs.chcr &= ~Chcr::Str;
			eeHwReg32(EeHwAddr::IpuCtrl) &= ~0x80000000u;
			eeHwReg32(EeHwAddr::IpuCmd + 4) = 0;
			eeHwReg32(EeHwAddr::IpuTop + 4) = 0;
			dmacRaiseIrq(4);
			Console.PrintWarning("IPU1 Normal error!");
			return;
		}
		ipu1DmaState.mode = 0;
		ipu1DmaState.dataPending = true;
		ipu1DmaState.chainEnd = true;
	}
	ipu1DmaProcess();
}

void QN_FASTCALL hwWriteCounters23Page32(uint32_t addr, uint32_t value)
{
	const uint32_t n = 2 + ((addr >> 11) & 1);
	switch (addr & 0xF7FF)
	{
		case 0x1000: eeCounterWriteCount(n, value & 0xFFFF); return;
		case 0x1010: eeCounterWriteMode(n, value & 0xFFFF); return;
		case 0x1020: eeCounterWriteTarget(n, value & 0xFFFF); return;
		default: eeHwReg32(addr) = value; return;
	}
}
