// The EE data cache and the CACHE instruction.
#include "ee/R5900Cache.h"

#include "ee/R5900.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900Cop0.h"
#include "memory/Memory.h"
#include "memory/vtlb.h"
#include "System/Base/Config.h"

#include "Utilities/Console.h"

#include <cstring>

// Models a write-back data cache of 64 sets, two ways and 64-byte lines on top of the page map.
// The sized reads and writes ask eeCacheLookupLine for a set and way, which it may fill first; on
// -1 they go to memory or the page's handler instead. Writes mark the tag dirty, and the data
// reaches memory later through writeBack, from a flush or a CACHE operation. A line's tag, data
// and lineHost belong together: the tag decides hits, while lineHost, recorded at fill time,
// decides where a write-back lands.
EeDataCache eeDataCache;

namespace
{
	// Low bits of a tag word. Bits 12 to 31 hold the page key that pageKey computes.
	enum : uint32_t
	{
		TagDirty = 0x40,
		TagValid = 0x20,
		TagLru = 0x10,
	};

	// Where an address lives: the host byte of a direct page, or a handler page.
	struct CachePage
	{
		uint32_t sum;  // virtual map entry + address
		bool direct() const { return !vtlbIsHandlerSum(sum); }
		uint8_t* host() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sum)); }
		uint32_t handlerId() const { return sum & 0xFF; }
		uint32_t handlerAddr() const { return sum - handlerId() - VtlbHandlerFlag; }
	};
}

// Adding the map entry to the address gives a host address for a direct page, or a flagged value
// that names a handler.
static CachePage cachePage(uint32_t address)
{
	const int32_t entry = vtlbTables.virtPageMap[address >> VtlbPageShift];
	return CachePage{static_cast<uint32_t>(entry) + address};
}

// Identifies the host page behind an address, whatever virtual alias reached it.
static uint32_t pageKey(uint32_t address)
{
	const uint32_t entry = static_cast<uint32_t>(vtlbTables.virtPageMap[address >> VtlbPageShift]);
	return ((entry + address) - (entry & 0xFF) + 0x80000000) & 0xFFFFF000;
}

static bool tagMatches(uint32_t tag, uint32_t key)
{
	return (tag & TagValid) && (tag & 0xFFFFF000) == key;
}

// The host line a stored tag names in its set: the key is a direct page's host address with bit
// 31 flipped (see pageKey). Only the RAM the EE reaches directly (main RAM, the scratchpad, IOP
// RAM) takes write-backs; any other key names no line.
static uint8_t* tagLineHost(uint32_t tag, int set)
{
	if (!(tag & TagValid) || !eeMemory)
		return nullptr;
	const uintptr_t page = (tag & 0xFFFFF000) ^ 0x80000000;
	// The whole 4 KiB page has to fit in the block, hence size - 0x1000. Testing page >= b first
	// keeps the unsigned subtraction from wrapping.
	const auto inside = [page](const uint8_t* base, size_t size) {
		const uintptr_t b = reinterpret_cast<uintptr_t>(base);
		return base && page >= b && page - b <= size - 0x1000;
	};
	if (!inside(eeMemory->mainRam, sizeof(eeMemory->mainRam)) &&
		!inside(eeMemory->scratchpad, sizeof(eeMemory->scratchpad)) && !inside(iopMemory, IopMemoryRamSize))
		return nullptr;
	// 64 sets of 64 bytes span exactly one page, so the set number alone gives the line's offset
	// in it.
	return reinterpret_cast<uint8_t*>(page) + set * 64;
}

// Returns the set and stores the way on a hit or after a fill. On -1 way is not written and the
// set is unchanged, so callers must test the result before using way.
int eeCacheLookupLine(uint32_t address, int& way)
{
	const CachePage page = cachePage(address);
	if (!page.direct())
		return -1;

	const int set = (address >> 6) & 63;
	const uint32_t key = pageKey(address);
	EeCacheSet& s = eeDataCache.sets[set];
	for (int w = 0; w < 2; w++)
	{
		if (tagMatches(s.tag[w], key))
		{
			way = w;
			return set;
		}
	}

	// Equal LRU bits pick way 0, different ones way 1. Each fill flips the victim's own bit, so
	// from a reset fills alternate: bits 0,0 pick way 0, then 1,0 pick way 1, then 1,1 pick way 0.
	// Hits leave the bits alone.
	const int victim = ((s.tag[0] ^ s.tag[1]) & TagLru) ? 1 : 0;
	uint32_t& tag = s.tag[victim];
	if ((tag & (TagValid | TagDirty)) == (TagValid | TagDirty))
		return -1;

	uint8_t* line = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(page.host()) & ~uintptr_t(0x3F));
	std::memcpy(s.data[victim], line, 64);
	eeDataCache.lineHost[set][victim] = line;
	// The mask drops the old page and valid bit but keeps the LRU bit for the flip. A zero tag
	// filled with key 0xA0101000 becomes 0xA0101030, and a write then makes it 0xA0101070.
	tag = ((tag & 0xFDF) | key | TagValid) ^ TagLru;
	way = victim;
	return set;
}

// Accesses that bypass the cache go to memory, or to the page's handler.
template <typename T>
static T bypassRead(uint32_t address, uint32_t group)
{
	const CachePage page = cachePage(address);
	if (page.direct())
	{
		T value;
		std::memcpy(&value, page.host(), sizeof(T));
		return value;
	}
	eeInterpTestAtNextBranch();  // as every handler-page access
	void* fn = vtlbTables.handlerTable[group][page.handlerId()];
	if constexpr (sizeof(T) == 1)
		return reinterpret_cast<vtlbMemR8FP>(fn)(page.handlerAddr());
	else if constexpr (sizeof(T) == 2)
		return reinterpret_cast<vtlbMemR16FP>(fn)(page.handlerAddr());
	else if constexpr (sizeof(T) == 4)
		return reinterpret_cast<vtlbMemR32FP>(fn)(page.handlerAddr());
	else
	{
		uint64_t value = 0;
		reinterpret_cast<vtlbMemR64FP>(fn)(page.handlerAddr(), &value);
		return value;
	}
}

// T must match the access size of group, since the table entry is cast to a function type chosen
// from T alone.
template <typename T>
static void bypassWrite(uint32_t address, uint32_t group, T value)
{
	const CachePage page = cachePage(address);
	if (page.direct())
	{
		std::memcpy(page.host(), &value, sizeof(T));
		return;
	}
	eeInterpTestAtNextBranch();  // as every handler-page access
	void* fn = vtlbTables.handlerTable[group][page.handlerId()];
	if constexpr (sizeof(T) == 1)
		reinterpret_cast<vtlbMemW8FP>(fn)(page.handlerAddr(), value);
	else if constexpr (sizeof(T) == 2)
		reinterpret_cast<vtlbMemW16FP>(fn)(page.handlerAddr(), value);
	else if constexpr (sizeof(T) == 4)
		reinterpret_cast<vtlbMemW32FP>(fn)(page.handlerAddr(), value);
	else
		reinterpret_cast<vtlbMemW64FP>(fn)(page.handlerAddr(), &value);
}

template <typename T>
static T cachedRead(uint32_t address, uint32_t group)
{
	int way;
	const int set = eeCacheLookupLine(address, way);
	if (set < 0)
		return bypassRead<T>(address, group);
	T value;
	// The offset is rounded down to a multiple of the access size, so the copy cannot run past the
	// line: a 4-byte read at offset 0x3E takes bytes 0x3C to 0x3F.
	std::memcpy(&value, &eeDataCache.sets[set].data[way][address & 0x3F & ~(sizeof(T) - 1)], sizeof(T));
	return value;
}

template <typename T>
static void cachedWrite(uint32_t address, uint32_t group, T value)
{
	int way;
	const int set = eeCacheLookupLine(address, way);
	if (set < 0)
		return bypassWrite<T>(address, group, value);
	EeCacheSet& s = eeDataCache.sets[set];
	// The lookup has already loaded the full line, so a narrow write leaves valid bytes around it
	// for the later 64-byte write-back.
	s.tag[way] |= TagDirty;
	std::memcpy(&s.data[way][address & 0x3F & ~(sizeof(T) - 1)], &value, sizeof(T));
}

uint8_t eeCacheRead8(uint32_t address)
{
	return cachedRead<uint8_t>(address, VtlbRead8);
}

uint16_t eeCacheRead16(uint32_t address)
{
	return cachedRead<uint16_t>(address, VtlbRead16);
}

uint32_t eeCacheRead32(uint32_t address)
{
	return cachedRead<uint32_t>(address, VtlbRead32);
}

uint64_t eeCacheRead64(uint32_t address)
{
	return cachedRead<uint64_t>(address, VtlbRead64);
}

void eeCacheWrite8(uint32_t address, uint8_t value)
{
	cachedWrite<uint8_t>(address, VtlbWrite8, value);
}

void eeCacheWrite16(uint32_t address, uint16_t value)
{
	cachedWrite<uint16_t>(address, VtlbWrite16, value);
}

void eeCacheWrite32(uint32_t address, uint32_t value)
{
	cachedWrite<uint32_t>(address, VtlbWrite32, value);
}

void eeCacheWrite64(uint32_t address, uint64_t value)
{
	cachedWrite<uint64_t>(address, VtlbWrite64, value);
}

void eeCacheWrite128(uint32_t address, const mem128_t* value)
{
	int way;
	const int set = eeCacheLookupLine(address, way);
	if (set < 0)
	{
		const CachePage page = cachePage(address);
		if (page.direct())
			std::memcpy(page.host(), value, 16);
		else
		{
			eeInterpTestAtNextBranch();
			reinterpret_cast<vtlbMemW128FP>(vtlbTables.handlerTable[VtlbWrite128][page.handlerId()])(
				page.handlerAddr(), value);
		}
		return;
	}
	EeCacheSet& s = eeDataCache.sets[set];
	s.tag[way] |= TagDirty;
	// Masking with 0x30 selects one of the line's four quadwords and ignores the low four address
	// bits.
	std::memcpy(&s.data[way][address & 0x30], value, 16);
}

// Discards dirty lines without writing them back; eeCacheFlush is the variant that keeps their
// data. The null lineHost entries make writeBack do nothing until a line is filled or tagged
// again.
void eeCacheReset()
{
	std::memset(&eeDataCache, 0, sizeof(eeDataCache));
}

// Writes a line back to the memory it caches.
static void writeBack(int set, int way)
{
	uint8_t* host = eeDataCache.lineHost[set][way];
	if (host)
		std::memcpy(host, eeDataCache.sets[set].data[way], 64);
}

// Keeps the LRU bit so the replacement order survives. Nothing is written back here, so a caller
// that wants the data must call writeBack first. The stale lineHost is harmless because
// write-backs require a valid, dirty tag.
static void invalidate(int set, int way)
{
	EeCacheSet& s = eeDataCache.sets[set];
	s.tag[way] &= TagLru;
	std::memset(s.data[way], 0, 64);
}

static bool isValidDirty(uint32_t tag)
{
	return (tag & (TagValid | TagDirty)) == (TagValid | TagDirty);
}

// The way holding address, or -1 (also for handler pages, which are never cached).
static int findHit(uint32_t address)
{
	if (!cachePage(address).direct())
		return -1;
	const uint32_t key = pageKey(address);
	const EeCacheSet& s = eeDataCache.sets[(address >> 6) & 63];
	for (int w = 0; w < 2; w++)
		if (tagMatches(s.tag[w], key))
			return w;
	return -1;
}

void eeCacheFlush()
{
	for (int set = 0; set < 64; set++)
		for (int way = 0; way < 2; way++)
			if (isValidDirty(eeDataCache.sets[set].tag[way]))
				writeBack(set, way);
	eeCacheReset();
}

// Overlays pending writes on image, a copy of the size bytes at memory, leaving the cache and the
// memory itself untouched.
void eeCacheCopyDirtyLines(uint8_t* image, const uint8_t* memory, uint32_t size)
{
	for (int set = 0; set < 64; set++)
		for (int way = 0; way < 2; way++)
		{
			// Lines are 64-byte aligned, as is every memory the machine saves.
			const uintptr_t offset = reinterpret_cast<uintptr_t>(eeDataCache.lineHost[set][way]) - reinterpret_cast<uintptr_t>(memory);
			// A line below memory wraps to a huge offset and fails the upper bound. Checking size
			// >= 64 first keeps size - 64 from wrapping; with size 0x1000 the last accepted offset
			// is 0xFC0.
			if (eeDataCache.lineHost[set][way] && isValidDirty(eeDataCache.sets[set].tag[way]) && size >= 64 && offset <= size - 64)
				std::memcpy(image + offset, eeDataCache.sets[set].data[way], 64);
		}
}

void CACHE()
{
	const uint32_t address = eeGprRs().uw[0] + static_cast<uint32_t>(eeCodeImm());
	const uint32_t op = eeCodeRt();
	const int set = (address >> 6) & 63;
	// Index operations take the way from bit 0 and the set from bits 6 to 11. Address 0x1A6D means
	// set 41, way 1 and word offset 0x2C.
	const int indexWay = address & 1;
	EeCacheSet& s = eeDataCache.sets[set];
	uint32_t& tagLo = cpuRegs.CP0[Cop0::TagLo];
	const uint32_t wordOffset = ((address >> 4) & 3) * 16 + ((address >> 2) & 3) * 4;

	switch (op)
	{
		case 7:
		case 12:
			break;

		case 16:
			tagLo = s.tag[indexWay];
			break;

		case 17:
			std::memcpy(&tagLo, &s.data[indexWay][wordOffset], 4);
			break;

		case 18:
			// The line now caches what the tag names: a later write-back goes there.
			s.tag[indexWay] = tagLo;
			eeDataCache.lineHost[set][indexWay] = tagLineHost(tagLo, set);
			break;

		case 19:
			// The tag is not touched, so this word reaches memory only if the line is, or later
			// becomes, valid and dirty.
			std::memcpy(&s.data[indexWay][wordOffset], &tagLo, 4);
			break;

		// The write-back must come first, as invalidate clears both the dirty bit and the data.
		case 20:
			if (isValidDirty(s.tag[indexWay]))
				writeBack(set, indexWay);
			invalidate(set, indexWay);
			break;

		case 22:
			// Drops the line even when dirty, so its unwritten data is lost.
			invalidate(set, indexWay);
			break;

		// These act on the line holding the address and do nothing on a miss. 24 writes back and
		// invalidates, 26 invalidates without writing back, and 28 writes back but keeps the line,
		// now matching memory and no longer dirty.
		case 24:
		case 26:
		case 28:
		{
			const int way = findHit(address);
			if (way < 0)
				break;
			if (op != 26 && isValidDirty(s.tag[way]))
			{
				writeBack(set, way);
				if (op == 28)
					s.tag[way] &= ~TagDirty;
			}
			if (op != 28)
				invalidate(set, way);
			break;
		}

		default:
			if (DiagConsoleEnabled)
				DiagConsole.PrintWarning("Cache mode %x not impemented", op);
			break;
	}
}
