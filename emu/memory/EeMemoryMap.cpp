// The console's EE memory map: the handler sets of every device window (unconnected space, CDVD,
// DEV9, SPU2, the windows at 0x18000000 and 0x1A000000, VU memories, IOP register windows, the
// hardware register pages, GS privileged registers), the physical layout, and the kernel segments.
#include "memory/Memory.h"

#include "cdvd/CdvdDrive.h"
#include "hw/EeHwRegisters.h"
#include "memory/EeMemoryMap.h"
#include "memory/BiosImage.h"
#include "memory/EeRamProtect.h"
#include "gs/GsRegs.h"
#include "iop/IopHw.h"
#include "iop/IopPlugins.h"
#include "System/Base/Host.h"
#include "vu/Vu1Ring.h"
#include "ee/R5900.h"
#include "vu/VuRegisters.h"
#include "memory/vtlb.h"
#include "System/Base/RepeatedDiagnostic.h"

#include "Utilities/Console.h"

#include <cstring>

// Builds the EE address space out of vtlb handler sets and direct memory blocks. eeMemMapInit
// registers a set of ten access functions for each device window, maps the sets and the RAM and
// ROM blocks at their physical addresses, mirrors that layout into the kernel and user segments,
// and finally loads the BIOS if one is configured. Broad windows are mapped before the single
// pages that replace parts of them, so the order of the mapping calls matters. The IDs here start
// as 0xFFFFFFFF, meaning not registered yet.
uint32_t eeHwPageHandlerIds[16] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
	0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
	0xFFFFFFFF};
uint32_t bus1A000006Counter;

namespace
{
// --- Misses: the TLB-miss report (capped, no exception); narrow reads give 0, wide reads leave
// the destination, writes store nothing ---

template <typename T>
T QN_FASTCALL missRead(uint32_t addr)
{
	// The second argument tells the report whether the access was a read (false) or a write
	// (true).
	vtlbReportTlbMiss(addr, false);
	return 0;
}
void QN_FASTCALL missRead64(uint32_t addr, uint64_t*) { vtlbReportTlbMiss(addr, false); }
void QN_FASTCALL missRead128(uint32_t addr, mem128_t*) { vtlbReportTlbMiss(addr, false); }
template <typename T>
void QN_FASTCALL missWrite(uint32_t addr, T) { vtlbReportTlbMiss(addr, true); }
void QN_FASTCALL missWrite64(uint32_t addr, const uint64_t*) { vtlbReportTlbMiss(addr, true); }
void QN_FASTCALL missWrite128(uint32_t addr, const mem128_t*) { vtlbReportTlbMiss(addr, true); }

// The starting point for devices that serve few access widths: eeMemMapInit overwrites the slots
// they do serve, and the rest keep reporting misses.
VtlbHandlerSet allMiss()
{
	return {missRead<uint8_t>, missRead<uint16_t>, missRead<uint32_t>, missRead64, missRead128,
		missWrite<uint8_t>, missWrite<uint16_t>, missWrite<uint32_t>, missWrite64, missWrite128};
}

// --- Unconnected space ---

template <typename T>
T QN_FASTCALL nullRead(uint32_t) { return 0; }
// Stores a zero, unlike a miss, which leaves the caller's destination as it was.
void QN_FASTCALL nullRead64(uint32_t, uint64_t* dest) { *dest = 0; }
void QN_FASTCALL nullRead128(uint32_t, mem128_t* dest) { std::memset(dest, 0, sizeof(*dest)); }
template <typename T>
void QN_FASTCALL nullWrite(uint32_t, T) {}
void QN_FASTCALL nullWrite64(uint32_t, const uint64_t*) {}
void QN_FASTCALL nullWrite128(uint32_t, const mem128_t*) {}

// --- CDVD, the 0x18000000 / 0x1A000000 windows, SPU2, DEV9 ---

uint8_t QN_FASTCALL cdvdRead8(uint32_t addr) { return cdvdReadRegister(uint8_t(addr)); }
// The cast keeps just the low 8 address bits, so the registers repeat every 256 bytes throughout
// the 64 KB window.
void QN_FASTCALL cdvdWrite8(uint32_t addr, uint8_t value) { cdvdWriteRegister(uint8_t(addr), value); }

uint16_t QN_FASTCALL bus1A000000Read16(uint32_t addr)
{
	if (addr != 0x1A000006)
		return 0;
	// Steps before returning and wraps at 3, so reads starting from a counter of 0 give 1, 2, 0, 1
	// and so on.
	bus1A000006Counter = (bus1A000006Counter + 1 == 3) ? 0 : bus1A000006Counter + 1;
	return uint16_t(bus1A000006Counter);
}

uint16_t QN_FASTCALL spu2Read16(uint32_t addr) { return spu2Plugin.read(addr); }
void QN_FASTCALL spu2Write16(uint32_t addr, uint16_t value) { spu2Plugin.write(addr, value); }

// The first DEV9 access of each kind is logged, later ones only as a count (games poll the device).
constexpr uint32_t Dev9Mask = 0x5BFFFFFF;

constexpr const char* dev9AccessName(bool write, size_t bytes)
{
	if (bytes == 1)
		return write ? "DEV9 write8" : "DEV9 read8";
	if (bytes == 2)
		return write ? "DEV9 write16" : "DEV9 read16";
	return write ? "DEV9 write32" : "DEV9 read32";
}

// "DEV9 read8 14000004: 3f": the value in two hex digits a byte.
template <bool Write, typename T>
void dev9Log(uint32_t a, T value)
{
	// A static inside a template exists once per instantiation, so each direction and width has
	// its own count and its own first log line.
	static RepeatedDiagnostic repeats(dev9AccessName(Write, sizeof(T)));
	if (repeats.Take())
		Console.PrintLine("%s %8.8lx: %.*lx", dev9AccessName(Write, sizeof(T)), (unsigned long)a,
			int(sizeof(T) * 2), (unsigned long)value);
}

// The template argument names a function pointer member of Dev9Plugin. The pointer is fetched from
// dev9Plugin at every access, so a plugin set after the map was built is still the one called.
template <typename T, T (*Dev9Plugin::*Read)(uint32_t)>
T QN_FASTCALL dev9Read(uint32_t addr)
{
	// Clears address bits 31, 29 and 26, so 0x14000004 becomes 0x10000004; the plugin and the log
	// both get the masked address.
	const uint32_t a = addr & Dev9Mask;
	const T value = (dev9Plugin.*Read)(a);
	dev9Log<false>(a, value);
	return value;
}

template <typename T, void (*Dev9Plugin::*Write)(uint32_t, T)>
void QN_FASTCALL dev9Write(uint32_t addr, T value)
{
	const uint32_t a = addr & Dev9Mask;
	(dev9Plugin.*Write)(a, value);
	dev9Log<true>(a, value);
}

// --- VU memories ---

enum class VuMem
{
	Vu0Micro,
	Vu1Micro,
	Vu1Data
};

template <VuMem M>
uint8_t* vuMemAt(uint32_t addr)
{
	switch (M)
	{
		// VU0 micro memory wraps at 4 KB and the VU1 memories at 16 KB, so any address inside a
		// window lands in the array.
		case VuMem::Vu0Micro: return VU0.Micro + (addr & 0xFFF);
		case VuMem::Vu1Micro: return VU1.Micro + (addr & 0x3FFF);
		default: return VU1.Mem + (addr & 0x3FFF);
	}
}

template <VuMem M, typename T>
T QN_FASTCALL vuRead(uint32_t addr)
{
	// With VU1 on its own thread, queued work may still change its memory, so the read waits until
	// the ring is idle. VU0 micro memory is not involved.
	if (M != VuMem::Vu0Micro && vu1ThreadInUse())
		vu1Ring().WaitForIdle();
	T value;
	// Rounds the address down to the access size: a 32-bit read at 0x11008007 takes the bytes from
	// 0x11008004.
	std::memcpy(&value, vuMemAt<M>(addr & ~uint32_t(sizeof(T) - 1)), sizeof(T));
	return value;
}

template <VuMem M, typename T>
void QN_FASTCALL vuReadWide(uint32_t addr, T* dest)
{
	if (M != VuMem::Vu0Micro && vu1ThreadInUse())
		vu1Ring().WaitForIdle();
	std::memcpy(dest, vuMemAt<M>(addr & ~uint32_t(sizeof(T) - 1)), sizeof(T));
}

// Stores size bytes; micro-memory writes that change the memory drop the compiled code there.
template <VuMem M>
void vuStore(uint32_t addr, const void* data, uint32_t size)
{
	// Size must be a power of two for this mask to work; the callers pass 1, 2, 4, 8 or 16.
	addr &= ~(size - 1);
	const uint32_t offset = addr & (M == VuMem::Vu0Micro ? 0xFFF : 0x3FFF);
	if (M != VuMem::Vu0Micro && vu1ThreadInUse())
	{
		// The store is queued in the ring, so it keeps its place among the work already waiting
		// there. Writing the memory directly could change it under a program that is still
		// running.
		if (M == VuMem::Vu1Micro)
			vu1Ring().WriteMicroMem(offset, data, size);
		else
			vu1Ring().WriteDataMem(offset, data, size);
		return;
	}
	uint8_t* p = vuMemAt<M>(addr);
	if (M != VuMem::Vu1Data)
	{
		// Programs are often uploaded again unchanged; skipping equal data keeps the code already
		// compiled for them.
		if (std::memcmp(p, data, size) == 0)
			return;
		// VU instructions are 8 bytes long, so even a one-byte store affects compiled code for
		// that much.
		const uint32_t cleared = size == 16 ? 16 : 8;
		if (M == VuMem::Vu0Micro)
			vu0CpuClear(offset, cleared);
		else
			vu1CpuClear(offset, cleared);
	}
	std::memcpy(p, data, size);
}

template <VuMem M, typename T>
void QN_FASTCALL vuWrite(uint32_t addr, T value)
{
	vuStore<M>(addr, &value, sizeof(T));
}

template <VuMem M, typename T>
void QN_FASTCALL vuWriteWide(uint32_t addr, const T* value)
{
	vuStore<M>(addr, value, sizeof(T));
}

// Collects the instantiations for one memory in the field order of VtlbHandlerSet: reads from 8 to
// 128 bits, then writes.
template <VuMem M>
VtlbHandlerSet vuHandlers()
{
	return {vuRead<M, uint8_t>, vuRead<M, uint16_t>, vuRead<M, uint32_t>, vuReadWide<M, uint64_t>,
		vuReadWide<M, mem128_t>, vuWrite<M, uint8_t>, vuWrite<M, uint16_t>, vuWrite<M, uint32_t>,
		vuWriteWide<M, uint64_t>, vuWriteWide<M, mem128_t>};
}

// The IOP register windows: the IOP's register accesses; 64- and 128-bit accesses are misses.
VtlbHandlerSet iopWindow(vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemW8FP w8, vtlbMemW16FP w16,
	vtlbMemW32FP w32)
{
	// The register functions passed in go up to 32 bits, so the wider slots are filled with
	// misses.
	return {r8, r16, r32, missRead64, missRead128, w8, w16, w32, missWrite64, missWrite128};
}
}

// Fetches the handlers of page 15 again and puts them under the existing ID, so the page need not
// be mapped anew. Does nothing before eeMemMapInit has registered that ID.
void memBindIntcPageHandlers()
{
	if (eeHwPageHandlerIds[15] == 0xFFFFFFFF)
		return;
	vtlbReassignHandler(eeHwPageHandlerIds[15], eeHwPageHandlers(15));
}

void eeMemMapInit()
{
	eeRamCreateWriteFaultListener();
	vtlbReset();

	const VtlbHandlerSet nullSpace = {nullRead<uint8_t>, nullRead<uint16_t>, nullRead<uint32_t>, nullRead64,
		nullRead128, nullWrite<uint8_t>, nullWrite<uint16_t>, nullWrite<uint32_t>, nullWrite64, nullWrite128};
	VtlbHandlerSet cdvd = allMiss();
	cdvd.read8 = cdvdRead8;
	cdvd.write8 = cdvdWrite8;
	VtlbHandlerSet bus18 = allMiss();
	// In this window 16-bit reads give 0 and every other access is a miss.
	bus18.read16 = nullRead<uint16_t>;
	VtlbHandlerSet bus1A = allMiss();
	bus1A.read16 = bus1A000000Read16;
	// 16-bit writes are accepted and dropped, without a miss report.
	bus1A.write16 = nullWrite<uint16_t>;
	VtlbHandlerSet dev9 = allMiss();
	dev9.read8 = dev9Read<uint8_t, &Dev9Plugin::read8>;
	dev9.read16 = dev9Read<uint16_t, &Dev9Plugin::read16>;
	dev9.read32 = dev9Read<uint32_t, &Dev9Plugin::read32>;
	dev9.write8 = dev9Write<uint8_t, &Dev9Plugin::write8>;
	dev9.write16 = dev9Write<uint16_t, &Dev9Plugin::write16>;
	dev9.write32 = dev9Write<uint32_t, &Dev9Plugin::write32>;
	VtlbHandlerSet spu2 = allMiss();
	spu2.read16 = spu2Read16;
	spu2.write16 = spu2Write16;

	const uint32_t nullId = vtlbRegisterHandlerSet(nullSpace);
	const uint32_t cdvdId = vtlbRegisterHandlerSet(cdvd);
	const uint32_t bus18Id = vtlbRegisterHandlerSet(bus18);
	const uint32_t bus1AId = vtlbRegisterHandlerSet(bus1A);
	const uint32_t dev9Id = vtlbRegisterHandlerSet(dev9);
	const uint32_t spu2Id = vtlbRegisterHandlerSet(spu2);
	const uint32_t vu0MicroId = vtlbRegisterHandlerSet(vuHandlers<VuMem::Vu0Micro>());
	const uint32_t vu1MicroId = vtlbRegisterHandlerSet(vuHandlers<VuMem::Vu1Micro>());
	const uint32_t vu1DataId = vtlbRegisterHandlerSet(vuHandlers<VuMem::Vu1Data>());
	const uint32_t iopWindowId = vtlbRegisterHandlerSet(iopWindow(iopHwRead8Generic, iopHwRead16Generic,
		iopHwRead32Generic, iopHwWrite8Generic, iopHwWrite16Generic, iopHwWrite32Generic));
	const uint32_t iopPage1Id = vtlbRegisterHandlerSet(iopWindow(iopHwRead8Page1, iopHwRead16Page1, iopHwRead32Page1,
		iopHwWrite8Page1, iopHwWrite16Page1, iopHwWrite32Page1));
	const uint32_t iopPage3Id = vtlbRegisterHandlerSet(iopWindow(iopHwRead8Page3, iopHwRead16Page3, iopHwRead32Page3,
		iopConsoleWrite, iopHwWrite16Page3, iopHwWrite32Page3));
	const uint32_t iopPage8Id = vtlbRegisterHandlerSet(iopWindow(iopHwRead8Page8, iopHwRead16Page8, iopHwRead32Page8,
		iopHwWrite8Page8, iopHwWrite16Page8, iopHwWrite32Page8));
	for (uint32_t page = 0; page < 15; page++)
		eeHwPageHandlerIds[page] = vtlbRegisterHandlerSet(eeHwPageHandlers(page));
	// Registers a placeholder just to obtain an ID; the call below then replaces it with the real
	// handlers through the same path as later rebinding.
	eeHwPageHandlerIds[15] = vtlbRegisterHandlerSet(nullSpace);
	memBindIntcPageHandlers();
	const uint32_t gsId = vtlbRegisterHandlerSet(gsPrivHandlers);
	const uint32_t gsPage0Id = vtlbRegisterHandlerSet(gsPage0Handlers);
	const uint32_t gsPage1Id = vtlbRegisterHandlerSet(gsPage1Handlers);

	vtlbMapBlock(eeMemory->mainRam, 0x00000000, sizeof(eeMemory->mainRam));
	// Fills the space from the end of the 32 MB main RAM up to 0x10000000, where the hardware
	// registers begin.
	vtlbMapHandler(nullId, 0x02000000, 0x0E000000);
	// The 4 MB area ends at 0x20000000, the top of the 512 MB physical space mapped here.
	vtlbMapBlock(eeMemory->rom, 0x1FC00000, sizeof(eeMemory->rom));
	// rom1 is 256 KB long and so ends at 0x1E040000, exactly where erom begins.
	vtlbMapBlock(eeMemory->rom1, 0x1E000000, sizeof(eeMemory->rom1));
	vtlbMapBlock(eeMemory->rom2, 0x1E400000, sizeof(eeMemory->rom2));
	vtlbMapBlock(eeMemory->erom, 0x1E040000, sizeof(eeMemory->erom));
	// IOP RAM (2 MB) four times over 8 MB.
	if (iopMemory)
		vtlbMapBlock(iopMemory, 0x1C000000, 0x800000, IopMemoryRamSize);
	vtlbMapHandler(dev9Id, 0x14000000, 0x10000);
	vtlbMapHandler(bus18Id, 0x18000000, 0x10000);
	vtlbMapHandler(bus1AId, 0x1A000000, 0x10000);
	// Covers the whole 64 KB first; pages 0 and 1 get their own handlers further down, which have
	// to be mapped after this.
	vtlbMapHandler(gsId, 0x12000000, 0x10000);
	vtlbMapHandler(spu2Id, 0x1F000000, 0x10000);
	vtlbMapHandler(cdvdId, 0x1F400000, 0x10000);
	// The general IOP register handlers; pages 1, 3 and 8 of this window are replaced below.
	vtlbMapHandler(iopWindowId, 0x1F800000, 0x10000);
	// A second address range served by the same SPU2 handlers.
	vtlbMapHandler(spu2Id, 0x1F900000, 0x10000);
	// Sixteen pages of 4 KB, each with its own handler set, make up the 64 KB register area.
	for (uint32_t page = 0; page < 16; page++)
		vtlbMapHandler(eeHwPageHandlerIds[page], 0x10000000 + page * 0x1000, 0x1000);
	vtlbMapHandler(gsPage0Id, 0x12000000, 0x1000);
	vtlbMapHandler(gsPage1Id, 0x12001000, 0x1000);
	vtlbMapHandler(iopPage1Id, 0x1F801000, 0x1000);
	vtlbMapHandler(iopPage3Id, 0x1F803000, 0x1000);
	vtlbMapHandler(iopPage8Id, 0x1F808000, 0x1000);
	// The window is 16 KB but the memory 4 KB; vuMemAt's mask makes it appear four times.
	vtlbMapHandler(vu0MicroId, 0x11000000, 0x4000);
	vtlbMapHandler(vu1MicroId, 0x11008000, 0x4000);
	// VU0 data memory (4 KB) four times over 16 KB.
	if (VU0.Mem)
		vtlbMapBlock(VU0.Mem, 0x11004000, 0x4000, 0x1000);
	vtlbMapHandler(vu1DataId, 0x1100C000, 0x4000);

	// Three segments show the same 512 MB of physical space: 0x9FC00000, 0xBFC00000 and 0x1FC00000
	// all reach the BIOS ROM.
	vtlbMapVirtual(0x80000000, 0, 0x20000000);
	vtlbMapVirtual(0xA0000000, 0, 0x20000000);
	vtlbMapVirtual(0, 0, 0x20000000);
	// The user segment above 512 MB stays unmapped until TLB entries map it.
	vtlbUnmapVirtual(0x20000000, 0x60000000);

	// Without application settings (tests of single units) there is no BIOS to load.
	wxString biosPath;
	// Comes last because Load can throw when the BIOS is missing or not recognised; the memory map
	// is complete by then.
	if (hostBiosFilePath(biosPath))
		BiosImage::Load();
}
