// IOP hardware register page: width rules, the page-1 registers with side effects, pages 3 and 8,
// the generic set of the EE map, the IOP console, the reset and the register names.
#include "iop/IopHw.h"

#include "iop/IopArea.h"
#include "iop/IopCounters.h"
#include "iop/IopCpu.h"
#include "iop/IopDevices.h"
#include "iop/IopDma.h"
#include "iop/IopPlugins.h"

#include "System/Base/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"

#include <cstdio>
#include <cstring>


char iopConsoleBuffer[1024];
uint32_t iopConsoleLength;
bool iopConsoleAfterCr;

namespace
{
template <typename T>
T image(uint32_t addr)
{
	return iopAreaLoad<T>(iopHwRegs, addr);
}

template <typename T>
void setImage(uint32_t addr, T value)
{
	iopAreaStore<T>(iopHwRegs, addr, value);
}

bool inRange(uint32_t off, uint32_t first, uint32_t last)
{
	return off >= first && off <= last;
}

// --- Counters --------------------------------------------------------------------------------

// Counter number of an offset in 0x100-0x12f or 0x480-0x4af.
uint32_t counterIndex(uint32_t off)
{
	const uint32_t n = (off >> 4) & 0xf;
	return off < 0x400 ? n : n - 5;
}

bool isCounterOffset(uint32_t off)
{
	return inRange(off, 0x100, 0x12f) || inRange(off, 0x480, 0x4af);
}

// Returns false where the register is plain image.
bool counterRead(uint32_t off, int bits, uint32_t& value)
{
	const uint32_t n = counterIndex(off);
	const bool wide = n >= 3;
	switch (off & 0xf)
	{
		case 0:
			value = wide ? iopCounterReadCount32(n) : iopCounterReadCount16(n);
			break;
		case 2:
			if (!wide)
				return false;
			value = iopCounterReadCount32(n) >> 16;
			break;
		case 4:
			value = iopCounterReadMode(n);
			break;
		case 8:
			value = static_cast<uint32_t>(iopCounters[n].target);
			break;
		case 10:
			if (!wide)
				return false;
			value = static_cast<uint32_t>(iopCounters[n].target >> 16);
			break;
		default:
			return false;
	}
	if (bits == 16)
		value &= 0xffff;
	return true;
}

bool counterWrite(uint32_t off, uint32_t v)
{
	const uint32_t n = counterIndex(off);
	const bool wide = n >= 3;
	switch (off & 0xf)
	{
		case 0:
			if (wide)
				iopCounterWriteCount32(n, v);
			else
				iopCounterWriteCount16(n, v);
			return true;
		case 2:
			if (!wide)
				return false;
			iopCounterWriteCount32(n, v << 16);
			return true;
		case 4:
			iopCounterWriteMode(n, v);
			return true;
		case 8:
			if (wide)
				iopCounterWriteTarget32(n, v);
			else
				iopCounterWriteTarget16(n, v);
			return true;
		case 10:
			if (!wide)
				return false;
			iopCounterWriteTarget32(n, v << 16);
			return true;
		default:
			return false;
	}
}

// DMA channel whose CHCR lives at the offset, or -1.
int chcrChannel(uint32_t off)
{
	switch (off)
	{
		case 0x0b8: return 3;
		case 0x0c8: return 4;
		case 0x0e8: return 6;
		case 0x508: return 7;
		case 0x518: return 8;
		case 0x528: return 9;
		case 0x538: return 10;
		case 0x548: return 11;
		case 0x558: return 12;
		default: return -1;
	}
}

uint32_t sioReadBytes(int count)
{
	uint32_t value = 0;
	for (int i = 0; i < count; ++i)
		value |= static_cast<uint32_t>(sioReadData()) << (8 * i);
	return value;
}

void sioWriteBytes(uint32_t value, int count)
{
	for (int i = 0; i < count; ++i)
		sioWriteData(static_cast<uint8_t>(value >> (8 * i)));
}

// Whether a 32-bit page-1 read of off is the image word alone, with no effect: the registers that
// page1Read serves from their own routines (or that a 32-bit read reaches through one) are not.
bool page1Read32IsImage(uint32_t off)
{
	if (isCounterOffset(off) || inRange(off, 0x600, 0x6ff))
		return false;
	switch (off)
	{
		case 0x040: case 0x044: case 0x048: case 0x04a: case 0x04e: case 0x078: case 0x07a: case 0x0c0: case 0x500:
		case 0x46e:
			return false;
		default: return true;
	}
}

// Page-1 read of 16 or 32 bits.
uint32_t page1Read(uint32_t a, int bits)
{
	const uint32_t off = a & 0xfff;
	uint32_t value;
	if (isCounterOffset(off) && counterRead(off, bits, value))
		return value;
	if (inRange(off, 0x600, 0x6ff))
		return bits == 16 ? usbPlugin.read16(a) : usbPlugin.read32(a);
	if (inRange(off, 0xc00, 0xdff))
		return bits == 16 ? spu2Plugin.read(a) : image<uint32_t>(a);

	switch (off)
	{
		case 0x040: return sioReadBytes(bits / 8);
		case 0x044: return sioReadStat();
		case 0x048: return bits == 16 ? sioReadMode() : sioReadMode() | (static_cast<uint32_t>(sioReadCtrl()) << 16);
		case 0x04a: return sioReadCtrl();
		case 0x04e: return sioReadBaud();
		case 0x078:
		case 0x07a:
			value = off == 0x078 ? iopHwReg32(IopHwIctrl) : iopHwReg32(IopHwIctrl) >> 16;
			iopHwReg32(IopHwIctrl) = 0;
			return bits == 16 ? (value & 0xffff) : value;
		case 0x0c0:
		case 0x500:
			value = spu2Plugin.ReadMemAddr(off == 0x0c0 ? 0 : 1);
			return bits == 16 ? (value & 0xffff) : value;
		case 0x46e: return dev9Plugin.read16(a);
		default: return bits == 16 ? image<uint16_t>(a) : image<uint32_t>(a);
	}
}

// Page-1 write of 16 or 32 bits; v is zero-extended for 16-bit writes.
void page1Write(uint32_t a, uint32_t v, int bits)
{
	const uint32_t off = a & 0xfff;
	if (isCounterOffset(off) && counterWrite(off, v))
		return;
	if (inRange(off, 0x600, 0x6ff))
	{
		if (bits == 16)
			usbPlugin.write16(a, static_cast<uint16_t>(v));
		else
			usbPlugin.write32(a, v);
		return;
	}
	if (inRange(off, 0xc00, 0xdff))
	{
		if (bits == 16)
			spu2Plugin.write(a, static_cast<uint16_t>(v));
		return;
	}
	const int channel = chcrChannel(off);
	if (channel >= 0)
	{
		setImage<uint32_t>(a, v);
		iopDmaStartTest(static_cast<uint32_t>(channel));
		return;
	}

	switch (off)
	{
		case 0x040: sioWriteBytes(v, bits / 8); return;
		case 0x044: return;
		case 0x048:
			sioWriteMode(static_cast<uint16_t>(v));
			if (bits == 32)
				sioStoreCtrl(static_cast<uint16_t>(v >> 16));
			return;
		case 0x04a: sioStoreCtrl(static_cast<uint16_t>(v)); return;
		case 0x04e: sioWriteBaud(static_cast<uint16_t>(v)); return;
		case 0x070:
		case 0x072:
			setImage<uint32_t>(a, image<uint32_t>(a) & v);
			return;
		case 0x074:
		case 0x076:
		case 0x078:
		case 0x07a:
			setImage<uint32_t>(a, v);
			iopCheckInterrupts();
			return;
		case 0x0c0:
		case 0x500:
			spu2Plugin.WriteMemAddr(off == 0x0c0 ? 0 : 1, v);
			setImage<uint32_t>(a, v);
			return;
		case 0x0f4: iopDmaWriteIcr(IopHwDmaIcr, v, false); return;
		case 0x0f6: iopDmaWriteIcr(IopHwDmaIcr, v, true); return;
		case 0x574: iopDmaWriteIcr(IopHwDmaIcr2, v, false); return;
		case 0x576: iopDmaWriteIcr(IopHwDmaIcr2, v, true); return;
		case 0x46e:
			dev9Plugin.write16(a, static_cast<uint16_t>(v));
			setImage<uint32_t>(a, v);
			return;
		default: setImage<uint32_t>(a, v); return;
	}
}

void consoleFlush()
{
	iopConsoleBuffer[iopConsoleLength] = 0;
	consoleWriteIopText(shiftJisToString(iopConsoleBuffer));
	iopConsoleLength = 0;
}
}

// --- Page 1 ---------------------------------------------------------------------------------------

uint8_t QN_FASTCALL iopHwRead8Page1(uint32_t addr)
{
	const uint32_t off = addr & 0xfff;
	if (off == 0x040)
		return sioReadData();
	if (off == 0x46e)
		return dev9Plugin.read8(addr);
	if (inRange(off, 0x600, 0x6ff))
		return usbPlugin.read8(addr);
	switch (off)
	{
		case 0x800: return cdromReadStatus();
		case 0x801: return cdromReadResponse();
		case 0x802: return cdromReadData();
		case 0x803: return cdromReadIrqFlags();
	}
	const uint8_t value = iopHwReg8(addr);
	if (DiagConsoleEnabled && (inRange(off, 0x100, 0x12f) || inRange(off, 0x480, 0x49f)))
	{
		DiagConsole.PrintWarning(off < 0x400 ? "HwRead8 from Counter16 [ignored] @ 0x%08x = 0x%02x"
											 : "HwRead8 from Counter32 [ignored] @ 0x%08x = 0x%02x",
			addr, static_cast<uint32_t>(value));
	}
	return value;
}

uint16_t QN_FASTCALL iopHwRead16Page1(uint32_t addr)
{
	return static_cast<uint16_t>(page1Read(addr, 16));
}

uint32_t QN_FASTCALL iopHwRead32Page1(uint32_t addr)
{
	return page1Read(addr, 32);
}

bool iopHwRead32Page1IsImage(uint32_t addr)
{
	return page1Read32IsImage(addr & 0xfff);
}

void QN_FASTCALL iopHwWrite8Page1(uint32_t addr, uint8_t value)
{
	const uint32_t off = addr & 0xfff;
	if (off == 0x040)
	{
		sioWriteData(value);
		return;
	}
	if (off == 0x46e)
	{
		dev9Plugin.write8(addr, value);
		return;
	}
	if (inRange(off, 0x600, 0x6ff))
	{
		usbPlugin.write8(addr, value);
		return;
	}
	switch (off)
	{
		case 0x800: cdromWriteStatus(value); return;
		case 0x801: cdromWriteCommand(value); return;
		case 0x802: cdromWriteParam(value); return;
		case 0x803: cdromWriteAck(value); return;
	}
	iopHwReg8(addr) = value;
}

void QN_FASTCALL iopHwWrite16Page1(uint32_t addr, uint16_t value)
{
	page1Write(addr, value, 16);
}

void QN_FASTCALL iopHwWrite32Page1(uint32_t addr, uint32_t value)
{
	page1Write(addr, value, 32);
}

// --- Page 3 ---------------------------------------------------------------------------------------

uint8_t QN_FASTCALL iopHwRead8Page3(uint32_t addr)
{
	return (addr & 0xffff) == 0x3100 ? 0x10 : iopHwReg8(addr);
}

uint16_t QN_FASTCALL iopHwRead16Page3(uint32_t addr)
{
	return image<uint16_t>(addr);
}

uint32_t QN_FASTCALL iopHwRead32Page3(uint32_t addr)
{
	return image<uint32_t>(addr);
}

void QN_FASTCALL iopConsoleWrite(uint32_t addr, uint8_t value)
{
	if (ConsoleLogIOPout.IsActive() && (addr & 0xffff) == (IopHwStdout & 0xffff))
	{
		if (value == 0x0d)
		{
			iopConsoleBuffer[iopConsoleLength++] = 0x0a;
			iopConsoleAfterCr = true;
		}
		else if (value != 0x0a || !iopConsoleAfterCr)
		{
			iopConsoleAfterCr = false;
			iopConsoleBuffer[iopConsoleLength++] = static_cast<char>(value);
		}
		if (iopConsoleLength >= 1023 || (iopConsoleLength > 0 && iopConsoleBuffer[iopConsoleLength - 1] == 0x0a))
			consoleFlush();
	}
	iopHwReg8(addr) = value;
}

void QN_FASTCALL iopHwWrite16Page3(uint32_t addr, uint16_t value)
{
	setImage<uint16_t>(addr, value);
}

void QN_FASTCALL iopHwWrite32Page3(uint32_t addr, uint32_t value)
{
	setImage<uint16_t>(addr, static_cast<uint16_t>(value));
}

// --- Page 8 ---------------------------------------------------------------------------------------

uint8_t QN_FASTCALL iopHwRead8Page8(uint32_t addr)
{
	return (addr & 0xffff) == 0x8264 ? sio2FifoOut() : iopHwReg8(addr);
}

uint16_t QN_FASTCALL iopHwRead16Page8(uint32_t addr)
{
	return image<uint16_t>(addr);
}

uint32_t QN_FASTCALL iopHwRead32Page8(uint32_t addr)
{
	const uint32_t off = addr & 0xfff;
	if (inRange(off, 0x200, 0x280))
		return sio2Read32(addr);
	if (inRange(off, 0x400, 0x550))
		return fwPlugin.read32(addr);
	return image<uint32_t>(addr);
}

void QN_FASTCALL iopHwWrite8Page8(uint32_t addr, uint8_t value)
{
	if ((addr & 0xffff) == 0x8260)
		sio2FifoIn(value);
	else
		iopHwReg8(addr) = value;
}

void QN_FASTCALL iopHwWrite16Page8(uint32_t addr, uint16_t value)
{
	setImage<uint16_t>(addr, value);
}

void QN_FASTCALL iopHwWrite32Page8(uint32_t addr, uint32_t value)
{
	const uint32_t off = addr & 0xfff;
	if (off < 0x200)
		setImage<uint32_t>(addr, value);
	else if (inRange(off, 0x200, 0x280))
		sio2Write32(addr, value);
	else if (inRange(off, 0x400, 0x550))
		fwPlugin.write32(addr, value);
}

// --- Generic set (EE map) ---------------------------------------------------------------------------

uint8_t QN_FASTCALL iopHwRead8Generic(uint32_t addr)
{
	return iopHwReg8(addr);
}

uint16_t QN_FASTCALL iopHwRead16Generic(uint32_t addr)
{
	return image<uint16_t>(addr);
}

uint32_t QN_FASTCALL iopHwRead32Generic(uint32_t addr)
{
	return image<uint32_t>(addr);
}

void QN_FASTCALL iopHwWrite8Generic(uint32_t addr, uint8_t value)
{
	setImage<uint32_t>(addr, value);
}

void QN_FASTCALL iopHwWrite16Generic(uint32_t addr, uint16_t value)
{
	setImage<uint32_t>(addr, value);
}

void QN_FASTCALL iopHwWrite32Generic(uint32_t addr, uint32_t value)
{
	setImage<uint32_t>(addr, value);
}

// --- Reset and names ------------------------------------------------------------------------------

void iopHwReset()
{
	std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
	cdromResetState();
	cdvdResetState();
	iopCountersReset();
	sioResetState();
}

namespace
{
struct RegisterName
{
	uint32_t addr;
	const char* name;
};

const RegisterName exactNames[] = {
	{0x1f801000, "SSBUS spd_addr"}, {0x1f801004, "SSBUS pio_addr"}, {0x1f801008, "SSBUS spd_delay"},
	{0x1f80100c, "SSBUS dev1_delay"}, {0x1f801010, "SSBUS rom_delay"}, {0x1f801014, "SSBUS spu_delay"},
	{0x1f801018, "SSBUS dev5_delay"}, {0x1f80101c, "SSBUS pio_delay"}, {0x1f801020, "SSBUS com_delay"},
	{0x1f801040, "SIO"}, {0x1f801044, "SIO STAT"}, {0x1f80104a, "SIO CTRL"}, {0x1f80104e, "SIO BAUD"},
	{0x1f801060, "RAM_SIZE"}, {0x1f801070, "IREG"}, {0x1f801072, "IREG_hi"}, {0x1f801074, "IMASK"},
	{0x1f801076, "IMASK_hi"}, {0x1f801078, "ICTRL"}, {0x1f80107a, "ICTRL_hi"}, {0x1f8010f0, "DMA PCR"},
	{0x1f8010f4, "DMA ICR"}, {0x1f8010f6, "DMA ICR_hi"}, {0x1f801400, "SSBUS dev1_addr"},
	{0x1f801404, "SSBUS spu_addr"}, {0x1f801408, "SSBUS dev5_addr"}, {0x1f80140c, "SSBUS spu1_addr"},
	{0x1f801410, "SSBUS dev9_addr3"}, {0x1f801414, "SSBUS spu1_delay"}, {0x1f801418, "SSBUS dev9_delay2"},
	{0x1f80141c, "SSBUS dev9_delay3"}, {0x1f801420, "SSBUS dev9_delay1"}, {0x1f801450, "ICFG"},
	{0x1f80146e, "DEV9_R_REV/DATA"}, {0x1f8014c0, "RTC_HOLDMODE"}, {0x1f801570, "DMA PCR2"},
	{0x1f801574, "DMA ICR2"}, {0x1f801576, "DMA ICR2_hi"}, {0x1f801800, "CDROM DATA0"},
	{0x1f801801, "CDROM DATA1"}, {0x1f801802, "CDROM DATA2"}, {0x1f801803, "CDROM DATA3"},
	{0x1f801810, "PS1 GPU DATA"}, {0x1f801814, "PS1 GPU STATUS"}, {0x1f80380c, "STDOUT"},
	{0x1f808264, "SIO2 FIFO"}, {0x1f808268, "SIO2 CTRL"}, {0x1f80826c, "SIO2 RECV1"},
	{0x1f808270, "SIO2 RECV2"}, {0x1f808274, "SIO2 RECV3"}, {0x1f808278, "SIO2 8278"},
	{0x1f80827c, "SIO2 827C"}, {0x1f808280, "SIO2 INTR"},
};

struct DmaNames
{
	uint32_t base;
	const char* madr;
	const char* bcrSize;
	const char* bcr;
	const char* bcrCount;
	const char* chcr;
	const char* tadr;
};

const DmaNames dmaNames[] = {
	{0x1f8010a0, "DMA2 MADR", "DMA2 BCR_size", "DMA2 BCR", "DMA2 BCR_count", "DMA2 CHCR", "DMA2 TADR"},
	{0x1f8010b0, "DMA3 MADR", "DMA3 BCR_size", "DMA3 BCR", "DMA3 BCR_count", "DMA3 CHCR", "DMA3 TADR"},
	{0x1f8010c0, "[SPU]DMA4 MADR", "DMA4 BCR_size", "DMA4 BCR", "[SPU]DMA4 BCR_count", "[SPU]DMA4 CHCR",
		"[SPU]DMA4 TADR"},
	{0x1f801500, "[SPU2]DMA7 MADR", "DMA7 BCR_size", "DMA7 BCR", "[SPU2]DMA7 BCR_count", "[SPU2]DMA7 CHCR",
		"[SPU2]DMA7 TADR"},
	{0x1f801520, "DMA9 MADR", "DMA9 BCR_size", "DMA9 BCR", "DMA9 BCR_count", "DMA9 CHCR", "DMA9 TADR"},
	{0x1f801530, "DMA10 MADR", "DMA10 BCR_size", "DMA10 BCR", "DMA10 BCR_count", "DMA10 CHCR", "DMA10 TADR"},
};
}

const char* iopHwRegisterName(uint32_t addr, int bits)
{
	addr = 0x1f800000 | (addr & 0xffff);
	if (addr == 0x1f801048)
		return bits == 32 ? "SIO_MODE+CTRL" : "SIO MODE";
	for (const RegisterName& entry : exactNames)
	{
		if (entry.addr == addr)
			return entry.name;
	}
	for (const DmaNames& dma : dmaNames)
	{
		switch (addr - dma.base)
		{
			case 0: return dma.madr;
			case 4: return bits == 32 ? dma.bcr : dma.bcrSize;
			case 6: return dma.bcrCount;
			case 8: return dma.chcr;
			case 12: return dma.tadr;
		}
	}
	const uint32_t low = addr & 0xf;
	if (addr >= 0x1f801100 && addr <= 0x1f80112f)
		return low == 0 ? "CNT16_COUNT" : low == 4 ? "CNT16_MODE" : low == 8 ? "CNT16_TARGET" : "Invalid Counter";
	if (addr >= 0x1f801480 && addr <= 0x1f8014af)
	{
		switch (low)
		{
			case 0: return "CNT32_COUNT";
			case 2: return "CNT32_COUNT_hi";
			case 4: return "CNT32_MODE";
			case 8: return "CNT32_TARGET";
			case 10: return "CNT32_TARGET_hi";
			default: return "Invalid Counter";
		}
	}
	if (addr >= 0x1f801600 && addr <= 0x1f8016ff)
		return "USB";
	if (addr >= 0x1f801c00 && addr <= 0x1f801dff)
		return "SPU2";
	if (addr >= 0x1f808400 && addr <= 0x1f808550)
		return "FW";
	if (addr >= 0x1f808200 && addr <= 0x1f80823f)
		return "SIO2 param";
	if (addr >= 0x1f808240 && addr <= 0x1f80825f)
		return "SIO2 send";
	return nullptr;
}
