// IOP address decode: the hardware page first, the CDVD byte registers, then the page tables, and
// the DEV9, SPU2 and SIF pages behind them.
#include "iop/IopMemory.h"

#include "hw/EeHwRegisters.h"
#include "iop/IopArea.h"
#include "iop/IopCpu.h"
#include "iop/IopDevices.h"
#include "iop/IopHw.h"
#include "iop/IopPlugins.h"
#include "memory/Memory.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace
{
// Page numbers here are the masked physical address shifted right by 16, the same index the page
// tables use, so one number covers 64 KB.
constexpr uint32_t PageHw = IopPageHw;
constexpr uint32_t PageCdvd = 0x1f40;
constexpr uint32_t PageSif = IopPageSif;
constexpr uint32_t PageDev9 = IopPageDev9;
constexpr uint32_t PageSpu2 = 0x1f90;
// The sif page has only 256 bytes of backing store, so offsets into it are cut to eight bits.
constexpr uint32_t SifAreaMask = 0xff;

// The SBUS registers are EE hardware registers.
uint32_t& sbus(uint32_t eeAddr)
{
	return eeHwReg32(eeAddr);
}

// Bits 4-7 of the written value act as a group toggle: if any of them is already set in the
// register, all are cleared, otherwise all are set. A value with bit 5 or 7 first forces the
// nibble at bits 12-15 to 2. From reg 0, writing 0x20 gives 0x2020, and writing 0x20 again gives
// 0x2000. A value with none of bits 4-7 leaves the register as it was.
uint32_t f240Rule(uint32_t reg, uint32_t v)
{
	const uint32_t t = v & 0xf0;
	if (v & 0xa0)
		reg = (reg & ~0xd000u) | 0x2000u;
	return (reg & t) ? (reg & ~t) : (reg | t);
}

uint8_t* sifArea()
{
	return iopMemory + IopMemoryArea1D00;
}

// The low four address bits are ignored for the cased registers, so offsets 0x10 and 0x12 both
// return the low half. Offsets 0x20 and 0x30 have no case here, unlike in sifLoad32.
uint16_t sifLoad16(uint32_t m)
{
	switch (m & 0xf0)
	{
		case 0x00: return static_cast<uint16_t>(sbus(0x1000f200));
		case 0x10: return static_cast<uint16_t>(sbus(0x1000f210));
		case 0x40: return static_cast<uint16_t>(sbus(0x1000f240) | 0x0002);
		case 0x60: return 0;
		default: return iopAreaLoad<uint16_t>(iopHwRegs, m);
	}
}

uint32_t sifLoad32(uint32_t m)
{
	// Bit 11 takes part in the match, so offset 0x810 goes to the default, while bits 8-10 are
	// ignored and 0x110 still selects 0x10.
	switch (m & 0x8f0)
	{
		case 0x00: return sbus(0x1000f200);
		case 0x10: return sbus(0x1000f210);
		case 0x20: return sbus(0x1000f220);
		case 0x30: return sbus(0x1000f230);
		case 0x40: return sbus(0x1000f240) | 0xf0000002;
		case 0x60: return 0;
		default: return iopAreaLoad<uint32_t>(iopHwRegs, m);
	}
}

void sifStore16(uint32_t m, uint16_t v)
{
	switch (m & 0x8f0)
	{
		case 0x10: sbus(0x1000f210) = (sbus(0x1000f210) & 0xffff0000) | v; break;
		case 0x40:
		{
			const uint32_t reg = sbus(0x1000f240);
			// Only the low half is merged back; f240Rule changes nothing above bit 15.
			sbus(0x1000f240) = (reg & 0xffff0000) | (f240Rule(reg, v) & 0xffff);
			break;
		}
		case 0x60: sbus(0x1000f260) = 0; break;
		default: iopAreaStore<uint16_t>(sifArea(), m, v, SifAreaMask); break;
	}
}

void sifStore32(uint32_t m, uint32_t v)
{
	switch (m & 0x8f0)
	{
		// A word written to this register from the IOP side is dropped.
		case 0x00: break;
		case 0x10: sbus(0x1000f210) = v; break;
		// Written ones clear bits here and set them in the next register: 0x7 written with 0x5
		// leaves 0x2.
		case 0x20: sbus(0x1000f220) &= ~v; break;
		case 0x30: sbus(0x1000f230) |= v; break;
		case 0x40: sbus(0x1000f240) = f240Rule(sbus(0x1000f240), v); break;
		case 0x60: sbus(0x1000f260) = 0; break;
		default: iopAreaStore<uint32_t>(sifArea(), m, v, SifAreaMask); break;
	}
}

void sifStore8(uint32_t m, uint8_t v)
{
	if (iopReportOnce(IopReportSifByteStore))
		Console.PrintLine("sw8 [0x%08X]=0x%08X", m, static_cast<uint32_t>(v));
	// Bytes go to the backing area even at offsets where wider stores reach an SBUS register.
	sifArea()[m & SifAreaMask] = v;
}

// Table access for the non-hardware pages; the sif page's reads stay inside its 256 bytes.
template <typename T>
bool tableLoad(uint32_t m, T& value)
{
	const uint32_t page = m >> 16;
	const uint8_t* entry = iopPageReadTable ? iopPageReadTable[page] : nullptr;
	// False means the page is unmapped, or no table exists yet, and tells the caller to try the
	// device pages.
	if (!entry)
		return false;
	value = iopAreaLoad<T>(entry, m, page == PageSif ? SifAreaMask : 0xffff);
	return true;
}

template <typename T>
bool tableStore(uint32_t m, T value)
{
	uint8_t* entry = iopPageWriteTable ? iopPageWriteTable[m >> 16] : nullptr;
	// With the cache isolated a store must not reach memory. The caller then finds no device for a
	// RAM page and the value is dropped.
	if (!entry || (iopRegs.cop0[IopCop0::Status] & IopStatusIsolateCache))
		return false;
	iopAreaStore<T>(entry, m, value);
	// Code already translated from this word would be stale after the store, so the provider is
	// told about the aligned word that holds it.
	iopCpu->Clear(m & ~3u, 1);
	return true;
}
}

uint8_t iopMemLoad8(uint32_t addr)
{
	// Dropping the top three bits folds the segment mirrors together: 0xbf801070 and 0x1f801070
	// both become 0x1f801070.
	const uint32_t m = addr & 0x1fffffff;
	const uint32_t page = m >> 16;
	if (page == PageHw)
	{
		switch (m & 0xf000)
		{
			case 0x1000: return iopHwRead8Page1(m);
			case 0x3000: return iopHwRead8Page3(m);
			case 0x8000: return iopHwRead8Page8(m);
			default: return iopHwReg8(m);
		}
	}
	// Only byte accesses get this decode, and the registers repeat every 256 bytes; wider accesses
	// to the page go on to the tables.
	if (page == PageCdvd)
		return cdvdReadRegister(static_cast<uint8_t>(m & 0xff));
	uint8_t value;
	if (tableLoad(m, value))
		return value;
	if (page == PageDev9)
		return dev9Plugin.read8(m);
	return 0;
}

uint16_t iopMemLoad16(uint32_t addr)
{
	const uint32_t m = addr & 0x1fffffff;
	const uint32_t page = m >> 16;
	if (page == PageHw)
	{
		switch (m & 0xf000)
		{
			case 0x1000: return iopHwRead16Page1(m);
			default: return iopAreaLoad<uint16_t>(iopHwRegs, m);
		}
	}
	// Has to come before tableLoad, which would find the same entry and return its bytes in place
	// of the SBUS registers.
	if (page == PageSif && iopPageReadTable && iopPageReadTable[page])
		return sifLoad16(m);
	uint16_t value;
	if (tableLoad(m, value))
		return value;
	if (page == PageDev9)
		return dev9Plugin.read16(m);
	if (page == PageSpu2)
		return spu2Plugin.read(m);
	return 0;
}

// Answers for the hardware page alone, so RAM gives false too. Its cases must stay in step with
// the switch in iopMemLoad32: a sub-page that gains a read handler there can no longer be true
// here.
bool iopMemLoad32IsPlain(uint32_t addr)
{
	const uint32_t m = addr & 0x1fffffff;
	if (m >> 16 != PageHw)
		return false;
	switch (m & 0xf000)
	{
		case 0x1000: return iopHwRead32Page1IsImage(m);
		case 0x8000: return false;
		default: return true;
	}
}

uint32_t iopMemLoad32(uint32_t addr)
{
	const uint32_t m = addr & 0x1fffffff;
	const uint32_t page = m >> 16;
	if (page == PageHw)
	{
		switch (m & 0xf000)
		{
			case 0x1000: return iopHwRead32Page1(m);
			case 0x8000: return iopHwRead32Page8(m);
			default: return iopAreaLoad<uint32_t>(iopHwRegs, m);
		}
	}
	if (page == PageSif && iopPageReadTable && iopPageReadTable[page])
		return sifLoad32(m);
	uint32_t value;
	if (tableLoad(m, value))
		return value;
	if (page == PageDev9)
		return dev9Plugin.read32(m);
	return 0;
}

void iopMemStore8(uint32_t addr, uint8_t value)
{
	const uint32_t m = addr & 0x1fffffff;
	const uint32_t page = m >> 16;
	if (page == PageHw)
	{
		switch (m & 0xf000)
		{
			case 0x1000: iopHwWrite8Page1(m, value); return;
			case 0x3000: iopConsoleWrite(m, value); return;
			case 0x8000: iopHwWrite8Page8(m, value); return;
			default: iopHwReg8(m) = value; return;
		}
	}
	if (page == PageCdvd)
	{
		cdvdWriteRegister(static_cast<uint8_t>(m & 0xff), value);
		return;
	}
	// The write table goes first, so the device branches below see only pages without a write
	// entry, or stores made while the cache is isolated.
	if (tableStore(m, value))
		return;
	// sifStore8 writes at an offset from iopMemory, hence the null test.
	if (page == PageSif && iopMemory)
		sifStore8(m, value);
	else if (page == PageDev9)
		dev9Plugin.write8(m, value);
}

void iopMemStore16(uint32_t addr, uint16_t value)
{
	const uint32_t m = addr & 0x1fffffff;
	const uint32_t page = m >> 16;
	if (page == PageHw)
	{
		switch (m & 0xf000)
		{
			case 0x1000: iopHwWrite16Page1(m, value); return;
			default: iopAreaStore<uint16_t>(iopHwRegs, m, value); return;
		}
	}
	if (tableStore(m, value))
		return;
	if (page == PageSif && iopMemory)
		sifStore16(m, value);
	else if (page == PageDev9)
		dev9Plugin.write16(m, value);
	else if (page == PageSpu2)
		spu2Plugin.write(m, value);
}

void iopMemStore32(uint32_t addr, uint32_t value)
{
	const uint32_t m = addr & 0x1fffffff;
	const uint32_t page = m >> 16;
	if (page == PageHw)
	{
		switch (m & 0xf000)
		{
			case 0x1000: iopHwWrite32Page1(m, value); return;
			case 0x3000: iopHwWrite32Page3(m, value); return;
			case 0x8000: iopHwWrite32Page8(m, value); return;
			default: iopAreaStore<uint32_t>(iopHwRegs, m, value); return;
		}
	}
	if (tableStore(m, value))
		return;
	if (page == PageSif && iopMemory)
		sifStore32(m, value);
	else if (page == PageDev9)
		dev9Plugin.write32(m, value);
}

// Access through the returned pointer skips the register handlers, the isolation test and the
// provider's Clear. bytesLeft runs to the end of this page only: offset 0xfff0 of an ordinary page
// leaves 16, offset 0xf0 of the sif page also leaves 16, and sif offset 0x100 gives null with 0
// left.
uint8_t* iopPagePointer(uint8_t** table, uint32_t addr, uint32_t& bytesLeft)
{
	bytesLeft = 0;
	if (!table)
		return nullptr;
	const uint32_t page = (addr & 0x1fffffff) >> 16;
	uint8_t* entry = table[page];
	const uint32_t size = page == PageSif ? SifAreaMask + 1 : 0x10000;
	const uint32_t offset = addr & 0xffff;
	if (!entry || offset >= size)
		return nullptr;
	bytesLeft = size - offset;
	return entry + offset;
}

uint8_t* iopPagePointer(uint8_t** table, uint32_t addr)
{
	uint32_t bytesLeft;
	return iopPagePointer(table, addr, bytesLeft);
}

uint8_t* iopGetReadPointer(uint32_t addr)
{
	return iopPagePointer(iopPageReadTable, addr);
}

// DMA addresses wrap at 2 MB, so 0x200000 is the first byte again. iopMemory must already be
// allocated.
uint8_t* iopDmaPointer(uint32_t addr)
{
	return iopMemory + (addr & 0x1fffff);
}

void iopDmaRead(uint32_t addr, void* dest, size_t bytes)
{
	uint8_t* out = static_cast<uint8_t*>(dest);
	while (bytes > 0)
	{
		// The copy is split because the wrap breaks host contiguity; addr may grow past 2 MB, and
		// iopDmaPointer masks it on the next pass.
		const size_t chunk = std::min<size_t>(bytes, iopDmaBytesToEnd(addr));
		std::memcpy(out, iopDmaPointer(addr), chunk);
		out += chunk;
		bytes -= chunk;
		addr += static_cast<uint32_t>(chunk);
	}
}

// Works on RAM directly, so unlike tableStore it neither tests the isolate bit nor calls
// iopCpu->Clear.
void iopDmaWrite(uint32_t addr, const void* src, size_t bytes)
{
	const uint8_t* in = static_cast<const uint8_t*>(src);
	while (bytes > 0)
	{
		const size_t chunk = std::min<size_t>(bytes, iopDmaBytesToEnd(addr));
		std::memcpy(iopDmaPointer(addr), in, chunk);
		in += chunk;
		bytes -= chunk;
		addr += static_cast<uint32_t>(chunk);
	}
}
