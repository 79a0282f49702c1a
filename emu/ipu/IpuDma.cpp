// IPU input and output FIFOs (eight quadwords each) and the IPU0 (fromIPU) and IPU1 (toIPU)
// DMA channels that move them.
#include "ipu/Ipu.h"

#include "System/Base/RepeatedDiagnostic.h"
#include "System/Base/TraceLog.h"
#include "ee/R5900.h"
#include "hw/EeHwRegisters.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

Ipu1DmaState ipu1DmaState;
uint32_t ipuDmaFlags;

namespace
{
constexpr uint32_t CtrlBusy = 0x80000000u;
constexpr int32_t ParkedMarker = 0x9999;
constexpr uint32_t StallGif = 1u << 0, StallVif = 1u << 7, StallSif = 1u << 8;

uint32_t& ctrl() { return eeHwReg32(EeHwAddr::IpuCtrl); }
// A 64-bit write can store any OFC; more than eight counts as full.
uint32_t ofc() { return std::min((ctrl() >> 4) & 0xf, 8u); }
void setOfc(uint32_t n) { ctrl() = (ctrl() & ~0xf0u) | ((n & 0xf) << 4); }
bool busy() { return ctrl() & CtrlBusy; }
bool armed(uint32_t n) { return cpuRegs.interruptPending & (1u << n); }

bool ipu1Parked() { return !armed(EeIrqIpuTo) && cpuRegs.interruptDelta[EeIrqIpuTo] == ParkedMarker; }

void clearFifo(IpuFifo& f)
{
	std::memset(f.data, 0, sizeof(f.data));
	f.readPos = f.writePos = 0;
}

// Source address of an IPU1 block, capped to the quadwords its memory holds.
const mem128_t* ipu1Source(uint32_t madr, uint32_t& qwc)
{
	const uint8_t* p = dmaTranslate(madr, false);
	if (!p)
	{
		Console.PrintError("ipu1dma NULL!");
		return nullptr;
	}
	qwc = std::min(qwc, dmaContiguousQwc(madr));
	return reinterpret_cast<const mem128_t*>(p);
}

// Moves the current block of channel 4 into the input FIFO; quadwords moved.
uint32_t ipu1MoveBlock(DmaChannelRegs& regs)
{
	uint32_t moved = 0;
	uint32_t qwc = regs.Qwc16();
	if (qwc)
	{
		if (const mem128_t* src = ipu1Source(regs.madr, qwc))
		{
			moved = ipuInFifoPush(src, qwc);
			regs.madr += 16 * moved;
			regs.SetQwc16(regs.Qwc16() - moved);
		}
	}
	return moved;
}

void ipu1AfterData(DmaChannelRegs& regs)
{
	switch (ipu1DmaState.tagId)
	{
		case TagRefe:
		case TagEnd: ipu1DmaState.chainEnd = 1; break;
		case TagCnt: regs.tadr = regs.madr; break;
		case TagNext: regs.tadr = ipu1DmaState.nextTagAddr; break;
		default: break;
	}
}

void ipu1Arm(int32_t cycles)
{
	if (!armed(EeIrqIpuTo))
		eeScheduleInterrupt(EeIrqIpuTo, cycles);
}
}

uint32_t ipuInFifoPush(const mem128_t* source, uint32_t n)
{
	const uint32_t count = std::min(n, 8 - ipuBitBuffer.ifc);
	for (uint32_t i = 0; i < count; i++)
	{
		ipuInFifo.data[ipuInFifo.writePos >> 2] = source[i];
		ipuInFifo.writePos = (ipuInFifo.writePos + 4) & 31;
	}
	ipuBitBuffer.ifc += count;
	return count;
}

uint32_t ipuInFifoRead(mem128_t* destination)
{
	if (ipuBitBuffer.ifc < 3 && ipu1Parked())
		eeScheduleInterrupt(EeIrqIpuTo, 32);
	if (ipuBitBuffer.ifc == 0)
		return 0;
	*destination = ipuInFifo.data[ipuInFifo.readPos >> 2];
	ipuInFifo.readPos = (ipuInFifo.readPos + 4) & 31;
	ipuBitBuffer.ifc--;
	return 1;
}

void ipuInFifoClear()
{
	clearFifo(ipuInFifo);
	ipuBitBuffer.ifc = 0;
	ctrl() &= ~0xfu;
}

uint32_t ipuOutFifoWrite(const mem128_t* source, uint32_t n)
{
	const uint32_t count = std::min(n, 8 - ofc());
	for (uint32_t i = 0; i < count; i++)
	{
		ipuOutFifo.data[ipuOutFifo.writePos >> 2] = source[i];
		ipuOutFifo.writePos = (ipuOutFifo.writePos + 4) & 31;
	}
	setOfc(ofc() + count);
	return count;
}

void ipuOutFifoPop(mem128_t* destination, uint32_t n)
{
	setOfc(ofc() - n);
	for (uint32_t i = 0; i < n; i++)
	{
		destination[i] = ipuOutFifo.data[ipuOutFifo.readPos >> 2];
		ipuOutFifo.readPos = (ipuOutFifo.readPos + 4) & 31;
	}
}

void ipuOutFifoClear()
{
	clearFifo(ipuOutFifo);
	setOfc(0);
}

void ipuFifosClear()
{
	clearFifo(ipuInFifo);
	clearFifo(ipuOutFifo);
}

void ipuInFifoWrite(const mem128_t* data)
{
	if (ipuInFifoPush(data, 1))
		return;
	// A full FIFO: let a busy command take data, then try once more; a store that still finds no
	// room is reported, not lost silently (once, then as a count: a guest may store on and on).
	if (busy())
		ipuResumeCommand();
	static RepeatedDiagnostic repeats("IPU input FIFO full");
	if (!ipuInFifoPush(data, 1) && repeats.Take())
		Console.PrintWarning("IPU input FIFO full: quadword dropped");
}

void ipuOutFifoRead(mem128_t* out)
{
	if (ofc())
		ipuOutFifoPop(out, 1);
}

void ipuDmaReset()
{
	ipu1DmaState = Ipu1DmaState{};
	ipu1DmaState.chainEnd = 1;
	ipuDmaFlags = 0;
}

void ipu0DmaProcess()
{
	DmaChannelRegs& regs = dmaChannel(3);
	if (regs.Qwc16() == 0)
	{
		static const struct { uint32_t bit; const char* text; } stalls[] = {
			{StallGif, "IPU GIF Stall"}, {StallVif, "IPU VIF Stall"}, {StallSif, "IPU SIF Stall"}};
		for (const auto& s : stalls)
			if (ipuDmaFlags & s.bit)
			{
				if (DiagConsoleEnabled)
					DiagConsole.PrintLine("%s", s.text);
				ipuDmaFlags &= ~s.bit;
			}
		regs.chcr &= ~Chcr::Str;
		dmacRaiseIrq(3);
		return;
	}
	if (ofc() == 0)
	{
		eeScheduleInterrupt(EeIrqIpuFrom, 64);
		if (busy())
			ipuResumeCommand();
		return;
	}
	if (!(regs.chcr & Chcr::Str) || armed(EeIrqIpuFrom))
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("How??");
		return;
	}
	uint32_t n = std::min(ofc(), regs.Qwc16());
	uint8_t* dest = dmaTranslate(regs.madr, true);
	if (dest)
	{
		n = std::min(n, dmaContiguousQwc(regs.madr));
		ipuOutFifoPop(reinterpret_cast<mem128_t*>(dest), n);
	}
	else
	{
		// No destination: the quadwords are dropped so the transfer still ends.
		mem128_t sink[8];
		ipuOutFifoPop(sink, n);
	}
	regs.madr += 16 * n;
	regs.SetQwc16(regs.Qwc16() - n);

	const uint32_t dmacCtrl = eeHwReg32(EeHwAddr::DmacCtrl);
	if (regs.Qwc16() == 0 && ((dmacCtrl >> 4) & 3) == 3)
	{
		uint32_t& stadr = eeHwReg32(EeHwAddr::DmacStadr);
		stadr = (stadr & 0x80000000u) | (regs.madr & 0x7fffffffu);
		static const struct { uint32_t bit; const char* name; } kinds[] = {
			{0, nullptr}, {StallVif, "VIFSTALL"}, {StallGif, "GIFSTALL"}, {StallSif, "SIFSTALL"}};
		const auto& k = kinds[(dmacCtrl >> 6) & 3];
		if (k.name)
		{
			ipuDmaFlags |= k.bit;
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("%s", k.name);
		}
	}
	eeScheduleInterrupt(EeIrqIpuFrom, int32_t(2 * n));
	// The input FIFO as it is now decides whether a waiting command may go on.
	if (ipuBitBuffer.ifc && busy())
		ipuResumeCommand();
}

uint32_t ipu1DmaProcess()
{
	DmaChannelRegs& regs = dmaChannel(4);
	if (!(regs.chcr & Chcr::Str) || ipu1DmaState.mode == 2)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("IPU1 running when IPU1 DMA disabled! CHCR %x QWC %x", regs.chcr, regs.qwc);
		return 0;
	}
	const bool chain = ipu1DmaState.mode == 1;
	uint32_t n = 0;
	if (ipu1DmaState.dataPending)
	{
		n += ipu1MoveBlock(regs);
		if (chain)
			ipu1AfterData(regs);
		if (regs.Qwc16() == 0)
			ipu1DmaState.dataPending = 0;
	}
	if (chain && !ipu1DmaState.dataPending && !ipu1DmaState.chainEnd)
	{
		const uint8_t* p = dmaTranslate(regs.tadr, false);
		uint32_t tag[4] = {};
		if (p)
			std::memcpy(tag, p, 16);
		if (!regs.ApplyTag("IPU1", p ? tag : nullptr))
		{
			// The channel is stopped by the tag error; end it with its interrupt.
			ipu1DmaState.mode = 2;
			dmacRaiseIrq(4);
			return n;
		}
		ipu1DmaState.tagId = (tag[0] >> 28) & 7;
		if ((regs.chcr & Chcr::Tte) && DiagConsoleEnabled)
			DiagConsole.PrintLine("TTE?");
		// The chain's end takes effect after the tag's data (ipu1AfterData), as NEXT's address does.
		if (dmaChainTagStep(regs, ipu1DmaState.tagId, tag[1], DmaChainIpu1) == DmaTagStep::Refused)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("IPU ERROR: different transfer mode!, Please report to Quarn Team");
		}
		else if (ipu1DmaState.tagId == TagNext)
			ipu1DmaState.nextTagAddr = tag[1];
		if (regs.Qwc16())
			ipu1DmaState.dataPending = 1;
		if ((regs.chcr & Chcr::Tie) && (tag[0] & 0x80000000u))
			ipu1DmaState.chainEnd = 1;
		n += ipu1MoveBlock(regs);
		ipu1AfterData(regs);
		if (regs.Qwc16() == 0)
			ipu1DmaState.dataPending = 0;
	}
	if (n > 0)
		ipu1Arm(int32_t(2 * n));
	else if (regs.Qwc16() == 0)
		ipu1Arm(0);
	else
	{
		cpuRegs.interruptDelta[EeIrqIpuTo] = ParkedMarker;
		return 0;
	}
	if (busy())
		ipuResumeCommand();
	return n;
}

void ipu1DmaIrqHandler()
{
	if (ipu1DmaState.chainEnd && ipu1DmaState.dataPending != 1)
	{
		dmaChannel(4).chcr &= ~Chcr::Str;
		ipu1DmaState.mode = 2;
		dmacRaiseIrq(4);
	}
	else
		ipu1DmaProcess();
}
