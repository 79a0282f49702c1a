// The IOP memory map: the six load/store routines every IOP access goes through, the read pointer
// lookup, and DMA access to the 2 MB of IOP RAM (addresses wrap inside RAM).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

extern uint8_t** iopPageReadTable;

// Pages (address bits 16-28) that the load routines treat apart from the read table.
constexpr uint32_t IopPageHw = 0x1f80;
constexpr uint32_t IopPageSif = 0x1d00;
constexpr uint32_t IopPageDev9 = 0x1000;

uint8_t iopMemLoad8(uint32_t addr);
uint16_t iopMemLoad16(uint32_t addr);
uint32_t iopMemLoad32(uint32_t addr);
// True where iopMemLoad32 reads a hardware register's image and changes nothing (IREG, IMASK, the
// DMA registers): what polling code reads.
bool iopMemLoad32IsPlain(uint32_t addr);
// The instruction fetch: an aligned word of a read-table page (RAM, ROM) read in place, a page
// with nothing behind it (no table entry, no device) read as zero, anything else through
// iopMemLoad32.
inline uint32_t iopMemFetch32(uint32_t addr)
{
	const uint32_t m = addr & 0x1fffffff;
	const uint32_t page = m >> 16;
	if (iopPageReadTable && page != IopPageHw && page != IopPageSif && !(m & 3))
	{
		if (const uint8_t* entry = iopPageReadTable[page])
		{
			uint32_t word;
			std::memcpy(&word, entry + (m & 0xffff), 4);
			return word;
		}
		if (page != IopPageDev9)
			return 0;
	}
	return iopMemLoad32(addr);
}
void iopMemStore8(uint32_t addr, uint8_t value);
void iopMemStore16(uint32_t addr, uint16_t value);
void iopMemStore32(uint32_t addr, uint32_t value);

// Host pointer of a mapped IOP address through a page table (iopPageReadTable or
// iopPageWriteTable), or null; null also while the table does not exist. bytesLeft gets the bytes
// of the page's memory from addr on: a page holds 64 KB, the SIF page at 0x1D000000 only its
// 256 bytes, and an address past them is not mapped.
uint8_t* iopPagePointer(uint8_t** table, uint32_t addr, uint32_t& bytesLeft);
uint8_t* iopPagePointer(uint8_t** table, uint32_t addr);
// Host pointer of a mapped readable IOP address, or null.
uint8_t* iopGetReadPointer(uint32_t addr);
// Host pointer of RAM at addr & 0x1fffff. Only the bytes up to the end of RAM follow it: use
// iopDmaBytesToEnd or the copies below for longer runs.
uint8_t* iopDmaPointer(uint32_t addr);
inline uint32_t iopDmaBytesToEnd(uint32_t addr)
{
	return 0x200000 - (addr & 0x1fffff);
}
// Copies between host memory and IOP RAM, wrapping at the end of RAM.
void iopDmaRead(uint32_t addr, void* dest, size_t bytes);
void iopDmaWrite(uint32_t addr, const void* src, size_t bytes);
