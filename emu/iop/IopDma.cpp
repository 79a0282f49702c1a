// IOP DMA: the start test, completion interrupts, the ICR write rules and the transfers of the
// channels owned here. Every transfer stays inside the 2 MB of IOP RAM.
#include "iop/IopDma.h"

#include "iop/IopCounters.h"
#include "iop/IopCpu.h"
#include "iop/IopDevices.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "iop/IopPlugins.h"

#include "Utilities/Console.h"

#include <algorithm>

namespace
{
void spu2Dma4Start()
{
	iopDmaSpu2Transfer(iopHwReg32(iopDmaMadr(4)), iopHwReg32(iopDmaBcr(4)), iopHwReg32(iopDmaChcr(4)), 0,
		spu2Plugin.writeDMA4Mem, spu2Plugin.readDMA4Mem);
}

void spu2Dma7Start()
{
	iopDmaSpu2Transfer(iopHwReg32(iopDmaMadr(7)), iopHwReg32(iopDmaBcr(7)), iopHwReg32(iopDmaChcr(7)), 1,
		spu2Plugin.writeDMA7Mem, spu2Plugin.readDMA7Mem);
}

template <void (*Start)(uint32_t, uint32_t, uint32_t), uint32_t N>
void registerStart()
{
	Start(iopHwReg32(iopDmaMadr(N)), iopHwReg32(iopDmaBcr(N)), iopHwReg32(iopDmaChcr(N)));
}

void (*const channelStart[13])() = {
	nullptr, nullptr, nullptr,
	registerStart<iopDmaCdromTransfer, 3>,
	spu2Dma4Start,
	nullptr,
	registerStart<iopDmaOtcTransfer, 6>,
	spu2Dma7Start,
	registerStart<iopDmaDev9Transfer, 8>,
	sif0IopDmaStart,
	sif1IopDmaStart,
	registerStart<iopDmaSio2Write, 11>,
	registerStart<iopDmaSio2Read, 12>,
};

bool channelEnabled(uint32_t n)
{
	if (n < 7)
		return iopHwReg32(IopHwDmaPcr) & (1u << (4 * n + 3));
	return iopHwReg32(IopHwDmaPcr2) & (1u << (4 * (n - 7) + 3));
}

void raiseChannelIrq(uint32_t icrAddr, uint32_t k, uint32_t causeBit)
{
	uint32_t& icr = iopHwReg32(icrAddr);
	if (!(icr & (1u << (16 + k))))
		return;
	icr |= 1u << (24 + k);
	iopRegs.cop0[IopCop0::Cause] |= 1u << causeBit;
	iopHwReg32(IopHwIreg) |= 0x8;
	iopCheckInterrupts();
}
}

void iopDmaStartTest(uint32_t n)
{
	if (n > 12 || !(iopHwReg32(iopDmaChcr(n)) & IopDmaBusy) || !channelEnabled(n))
		return;
	if (channelStart[n])
		channelStart[n]();
}

void iopDmaRaiseIrq(uint32_t n)
{
	raiseChannelIrq(IopHwDmaIcr, n, 9 + n);
}

void iopDmaRaiseIrq2(uint32_t k)
{
	raiseChannelIrq(IopHwDmaIcr2, k, 16 + k);
}

void iopDmaWriteIcr(uint32_t regAddr, uint32_t value, bool high)
{
	uint32_t& reg = iopHwReg32(regAddr);
	if (!high)
	{
		reg = (value & 0x00ffffff) | (reg & ~value & 0xff000000);
		return;
	}
	const uint32_t h = (value & 0xffff) << 16;
	const uint32_t r = (h & 0x00ff0000) | (reg & ~h & 0xff00ffff);
	// Stored as a word at register + 2: bits 0-15 unchanged, the halfword after the register zeroed.
	reg = (reg & 0xffff) | (r & 0xffff0000);
	iopHwReg16(regAddr + 4) = 0;
}

void iopDmaSpu2Transfer(uint32_t madr, uint32_t bcr, uint32_t chcr, int core,
	void (*write)(uint16_t*, uint32_t), void (*read)(uint16_t*, uint32_t))
{
	const uint32_t size = (bcr >> 16) * (bcr & 0xffff);
	const uint32_t channel = core == 0 ? 4 : 7;

	if (spu2Plugin.async)
	{
		IopCounter& pace = iopCounters[6];
		spu2Plugin.async(iopRegs.cycle - pace.startCycle);
		pace.startCycle = iopRegs.cycle;
		pace.period = size * 3;
		iopCounterNextEvent.delta += static_cast<int32_t>(iopCounterNextEvent.start - iopRegs.cycle);
		iopCounterNextEvent.start = iopRegs.cycle;
		if (static_cast<int32_t>(pace.period) < iopCounterNextEvent.delta)
			iopCounterNextEvent.delta = static_cast<int32_t>(pace.period);
		if (iopNextEventCycle - iopRegs.cycle > static_cast<uint32_t>(iopCounterNextEvent.delta))
			iopNextEventCycle = iopRegs.cycle + iopCounterNextEvent.delta;
	}

	void (*transfer)(uint16_t*, uint32_t);
	if (chcr == 0x01000201)
		transfer = write;
	else if (chcr == 0x01000200)
		transfer = read;
	else
	{
		if (iopReportOnce(IopReportSpu2Unknown + (core & 1)))
		{
			Console.PrintError("*** DMA %c - SPU unknown *** %x addr = %x size = %x", core == 0 ? '4' : '7', chcr,
				madr, bcr);
		}
		// An unknown mode transfers nothing; the channel ends so it is not left busy forever.
		iopHwReg32(iopDmaChcr(channel)) &= ~IopDmaBusy;
		return;
	}

	// The plugin gets host memory: a run past the end of RAM is handed over in two parts.
	const uint64_t totalBytes = static_cast<uint64_t>(size) * 4;
	const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(totalBytes, iopDmaBytesToEnd(madr)));
	transfer(reinterpret_cast<uint16_t*>(iopDmaPointer(madr)), first / 2);
	if (totalBytes > first)
	{
		const uint32_t rest = static_cast<uint32_t>(std::min<uint64_t>(totalBytes - first, 0x200000));
		transfer(reinterpret_cast<uint16_t*>(iopDmaPointer(0)), rest / 2);
	}
	if (transfer == read)
		iopCpu->Clear(iopHwReg32(iopDmaMadr(channel)), size);
}

void iopDmaSpu2Finish(uint32_t channel)
{
	if (channel == 4)
	{
		spu2Plugin.interruptDMA4();
		iopHwReg32(iopDmaChcr(4)) &= ~IopDmaBusy;
		iopDmaRaiseIrq(4);
	}
	else
	{
		spu2Plugin.interruptDMA7();
		iopHwReg32(iopDmaChcr(7)) &= ~IopDmaBusy;
		iopDmaRaiseIrq2(0);
	}
}

void iopDmaOtcTransfer(uint32_t madr, uint32_t bcr, uint32_t chcr)
{
	if (chcr == 0x11000002)
	{
		auto word = [](uint32_t addr) -> uint32_t& { return *reinterpret_cast<uint32_t*>(iopDmaPointer(addr & ~3u)); };
		if (bcr == 0)
		{
			word(madr + 4) = 0xffffff;
		}
		else
		{
			// The table never reaches below the start of RAM: it is cut at address 0, which then
			// holds the end marker.
			const uint32_t room = ((madr & 0x1ffffc) >> 2) + 1;
			const uint32_t count = std::min(bcr, room);
			for (uint32_t i = 0; i < count; ++i)
				word(madr - 4 * i) = (madr - 4 * (i + 1)) & 0xffffff;
			word(madr - 4 * (count - 1)) = 0xffffff;
		}
	}
	iopHwReg32(iopDmaChcr(6)) &= ~IopDmaBusy;
	iopDmaRaiseIrq(6);
}

void iopDmaDev9Transfer(uint32_t madr, uint32_t bcr, uint32_t chcr)
{
	const uint64_t size = static_cast<uint64_t>(bcr >> 16) * (bcr & 0xffff) * 8;
	void (*transfer)(uint32_t*, int) = nullptr;
	switch (chcr & 0x01000201)
	{
		case 0x01000201: transfer = dev9Plugin.writeDMA8Mem; break;
		case 0x01000200: transfer = dev9Plugin.readDMA8Mem; break;
	}
	if (transfer)
	{
		const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(size, iopDmaBytesToEnd(madr)));
		transfer(reinterpret_cast<uint32_t*>(iopDmaPointer(madr)), static_cast<int>(first));
		if (size > first)
		{
			const uint32_t rest = static_cast<uint32_t>(std::min<uint64_t>(size - first, 0x200000));
			transfer(reinterpret_cast<uint32_t*>(iopDmaPointer(0)), static_cast<int>(rest));
		}
	}
	iopHwReg32(iopDmaChcr(8)) &= ~IopDmaBusy;
	iopDmaRaiseIrq2(1);
}
