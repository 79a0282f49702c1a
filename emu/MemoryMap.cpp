// The EE memory map as far as the directly backed memories go: main RAM, the ROM areas, IOP RAM and
// VU0 data memory in the physical map, then the kernel segments and the identity range. The
// handler sets of the console's devices are registered on top of this by the full map.
#include "Memory.h"

#include "VuRegisters.h"
#include "vtlb.h"

void eeMemMapInit()
{
	vtlbReset();

	vtlbMapBlock(eeMemory->mainRam, 0x00000000, sizeof(eeMemory->mainRam));
	vtlbMapBlock(eeMemory->rom, 0x1FC00000, sizeof(eeMemory->rom));
	vtlbMapBlock(eeMemory->rom1, 0x1E000000, sizeof(eeMemory->rom1));
	vtlbMapBlock(eeMemory->rom2, 0x1E400000, sizeof(eeMemory->rom2));
	vtlbMapBlock(eeMemory->erom, 0x1E040000, sizeof(eeMemory->erom));
	// IOP RAM (2 MB) four times over 8 MB; VU0 data memory (4 KB) four times over 16 KB.
	if (iopMemory)
		vtlbMapBlock(iopMemory, 0x1C000000, 0x800000, IopMemoryRamSize);
	if (VU0.Mem)
		vtlbMapBlock(VU0.Mem, 0x11004000, 0x4000, 0x1000);

	vtlbMapVirtual(0x80000000, 0, 0x20000000);
	vtlbMapVirtual(0xA0000000, 0, 0x20000000);
	vtlbMapVirtual(0, 0, 0x20000000);
	// The user segment above 512 MB stays unmapped until TLB entries map it.
	vtlbUnmapVirtual(0x20000000, 0x60000000);
}
