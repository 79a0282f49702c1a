// Copy and clear routines. The C runtime's copies already pick block moves and non-temporal
// stores by size, so these stay thin.
#include "Utilities/MemcpyFast.h"

#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"

#include <cstring>

void fastMemCopy(void* dest, const void* src, size_t count)
{
	std::memmove(dest, src, count);
}

void memZero16(void* dest, size_t count)
{
	// Callers pass aligned multiples of 16; tell the compiler so it may use aligned stores.
	std::memset(__builtin_assume_aligned(dest, 16), 0, count & ~size_t(15));
}

namespace
{
constexpr size_t RingUnit = 16;

// The unit counts of one copy: first run from pos, second run from the ring's start.
void ringRuns(uint32_t& pos, uint32_t ringSize, uint32_t count, uint32_t& first, uint32_t& second, uint32_t& start)
{
	if (ringSize == 0 || count > ringSize || pos >= ringSize)
		throw Exception::RuntimeError().SetDiagMessage(
			fastFormatString(L"Ring copy out of range [pos=%u] [ringSize=%u] [count=%u]", pos, ringSize, count));
	start = pos;
	if (pos + count < ringSize)
	{
		first = count;
		second = 0;
		pos += count;
		return;
	}
	first = ringSize - pos;
	pos = (pos + count) % ringSize;
	second = pos;
}
} // namespace

void memCopyToRing(const void* src, void* ring, uint32_t& pos, uint32_t ringSize, uint32_t count)
{
	uint32_t first, second, start;
	ringRuns(pos, ringSize, count, first, second, start);
	const uint8_t* from = static_cast<const uint8_t*>(src);
	uint8_t* base = static_cast<uint8_t*>(ring);
	std::memcpy(base + size_t(start) * RingUnit, from, size_t(first) * RingUnit);
	std::memcpy(base, from + size_t(first) * RingUnit, size_t(second) * RingUnit);
}

void memCopyFromRing(const void* ring, void* dest, uint32_t& pos, uint32_t ringSize, uint32_t count)
{
	uint32_t first, second, start;
	ringRuns(pos, ringSize, count, first, second, start);
	const uint8_t* base = static_cast<const uint8_t*>(ring);
	uint8_t* to = static_cast<uint8_t*>(dest);
	std::memcpy(to, base + size_t(start) * RingUnit, size_t(first) * RingUnit);
	std::memcpy(to + size_t(first) * RingUnit, base, size_t(second) * RingUnit);
}
