// Bounded reads of guest memory for the kernel services.
#include "memory/R5900GuestMemory.h"

#include "memory/Memory.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace
{
	// Copies guest memory to and from host buffers for the kernel services. The eePhys functions
	// look up each page in the vtlb physical page map and stop at pages served by handlers, while
	// eeDmaReadBytes picks the memory by address range and uses the map only as a fallback.
	// Callers have to check the result, since a read can end early.
	constexpr uint32_t RamSize = 0x2000000;
	constexpr uint32_t ScratchSize = 0x4000;
}

uint8_t* eePhysHostPointer(uint32_t paddr, uint32_t& left)
{
	const uint32_t page = vtlbTables.physPageMap[(paddr & 0x1FFFFFFF) >> VtlbPageShift];
	if (page & VtlbHandlerFlag)
		return nullptr;
	// For paddr 0x1234 the page offset is 0x234, so left becomes 0xDCC. On a null return left is
	// not written.
	left = VtlbPageSize - (paddr & (VtlbPageSize - 1));
	return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(page + (paddr & (VtlbPageSize - 1))));
}

// Looks up each word separately, as neighbouring guest pages need not be adjacent on the host. On
// failure the words before the bad one are already stored.
bool eePhysReadWords(uint32_t paddr, uint32_t* words, uint32_t count)
{
	for (uint32_t i = 0; i < count; i++)
	{
		uint32_t left;
		const uint8_t* host = eePhysHostPointer(paddr + i * 4, left);
		if (!host || left < 4)
			return false;
		std::memcpy(&words[i], host, 4);
	}
	return true;
}

bool eePhysWriteWord(uint32_t paddr, uint32_t value)
{
	uint32_t left;
	uint8_t* host = eePhysHostPointer(paddr, left);
	if (!host || left < 4)
		return false;
	std::memcpy(host, &value, 4);
	return true;
}

size_t eePhysReadString(uint32_t paddr, char* dest, size_t max)
{
	size_t n = 0;
	// Stops one byte short of max, leaving room for the terminator, which the caller has to write.
	while (n + 1 < max)
	{
		uint32_t left;
		const uint8_t* host = eePhysHostPointer(paddr + static_cast<uint32_t>(n), left);
		if (!host)
			break;
		const size_t chunk = std::min<size_t>(left, max - 1 - n);
		const void* end = std::memchr(host, 0, chunk);
		const size_t take = end ? static_cast<const uint8_t*>(end) - host : chunk;
		std::memcpy(dest + n, host, take);
		n += take;
		if (end)
			break;
	}
	return n;
}

size_t eeDmaReadBytes(uint32_t address, char* dest, size_t count)
{
	const uint32_t m = address & 0x1FFFFFFF;
	const uint8_t* src = nullptr;
	size_t left = 0;
	// Bit 31 selects the scratchpad here, not a RAM alias. Address 0x80003FF0 gives offset 0x3FF0,
	// so at most 16 bytes are copied.
	if ((address & 0x80000000) || (m >= 0x10000000 && m < 0x10004000))
	{
		const uint32_t offset = address & (ScratchSize - 1);
		src = eeMemory->scratchpad + offset;
		left = ScratchSize - offset;
	}
	else if (m < RamSize)
	{
		src = eeMemory->mainRam + m;
		left = RamSize - m;
	}
	else if (m < 0x10000000)
	{
		std::memset(dest, 0, count);  // unconnected: reads as zero
		return count;
	}
	else
	{
		Console.PrintError("*QUARN*: DMA error: %8.8x", m & ~0xFu);
		uint32_t pageLeft;
		src = eePhysHostPointer(address, pageLeft);
		left = src ? pageLeft : 0;
	}
	const size_t n = std::min(count, left);
	if (n)
		std::memcpy(dest, src, n);
	return n;
}
