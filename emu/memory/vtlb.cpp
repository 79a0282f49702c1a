// The EE memory map: handler tables, physical and virtual page maps, accessors and fault reports.
#include "memory/vtlb.h"

#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "ee/R5900Cache.h"
#include "ee/R5900Exceptions.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"

#include <cstring>

// Resolves every EE access by adding a page map entry to the address: the sum is either a host
// pointer or a handler id plus a physical address. vtlbReset must come first, since it registers
// the fault handlers whose fixed ids the mapping calls use. Physical pages are then filled by
// vtlbMapHandler and vtlbMapBlock, and vtlbMapVirtual copies their entries into the virtual map; a
// physical page changed later does not reach virtual pages already built from it. The accessors
// look up the page once, then go to a handler, the data cache or host memory.
VtlbTables vtlbTables;
uint32_t vtlbUnmappedHandlerIds[2];
uint32_t vtlbDefaultPhysHandlerId;
bool vtlbEeRecAvailable = false;
void (*vtlbDynGenDispatchers)() = nullptr;

// --- Reports ---------------------------------------------------------------------------------------

namespace
{
// Never reset: at most this many TLB-miss lines in a run.
uint32_t s_tlbMissReports = 0;
constexpr uint32_t TlbMissReportCap = 50;
}

void vtlbReportTlbMiss(uint32_t addr, bool isWrite)
{
	if (s_tlbMissReports >= TlbMissReportCap)
		return;
	++s_tlbMissReports;
	// The exception object is built only for its message text; it is not thrown, so the faulting
	// access returns to the caller.
	Console.PrintError("%s", R5900Exception::TLBMiss(addr, isWrite).FormatMessage().utf8_str().data());
}

void vtlbReportBusError(uint32_t addr, bool isWrite)
{
	Console.PrintError("%s", R5900Exception::BusError(addr, isWrite).FormatMessage().utf8_str().data());
}

// --- Handler sets of vtlbReset ---------------------------------------------------------------------

namespace
{
// The template argument picks the reporter at compile time, because a handler receives only the
// address and could not tell the two faults apart.
template <bool BusError>
void report(uint32_t addr, bool isWrite)
{
	if (BusError)
		vtlbReportBusError(addr, isWrite);
	else
		vtlbReportTlbMiss(addr, isWrite);
}

// Stamps out the ten access functions once per kind of fault. After the report, reads up to 32
// bits give 0, while 64 and 128-bit reads leave the destination as it was, so the caller sees
// whatever its buffer held before.
template <bool BusError>
struct FaultHandlers
{
	static uint8_t QN_FASTCALL Read8(uint32_t addr) { return report<BusError>(addr, false), 0; }
	static uint16_t QN_FASTCALL Read16(uint32_t addr) { return report<BusError>(addr, false), 0; }
	static uint32_t QN_FASTCALL Read32(uint32_t addr) { return report<BusError>(addr, false), 0; }
	static void QN_FASTCALL Read64(uint32_t addr, uint64_t*) { report<BusError>(addr, false); }
	static void QN_FASTCALL Read128(uint32_t addr, mem128_t*) { report<BusError>(addr, false); }
	static void QN_FASTCALL Write8(uint32_t addr, uint8_t) { report<BusError>(addr, true); }
	static void QN_FASTCALL Write16(uint32_t addr, uint16_t) { report<BusError>(addr, true); }
	static void QN_FASTCALL Write32(uint32_t addr, uint32_t) { report<BusError>(addr, true); }
	static void QN_FASTCALL Write64(uint32_t addr, const uint64_t*) { report<BusError>(addr, true); }
	static void QN_FASTCALL Write128(uint32_t addr, const mem128_t*) { report<BusError>(addr, true); }

	static constexpr VtlbHandlerSet set{Read8, Read16, Read32, Read64, Read128, Write8, Write16, Write32, Write64, Write128};
};

// Reads of nothing give 0 or leave a wide destination alone; writes vanish.
uint8_t QN_FASTCALL defaultRead8(uint32_t) { return 0; }
uint16_t QN_FASTCALL defaultRead16(uint32_t) { return 0; }
uint32_t QN_FASTCALL defaultRead32(uint32_t) { return 0; }
void QN_FASTCALL defaultRead64(uint32_t, uint64_t*) {}
void QN_FASTCALL defaultRead128(uint32_t, mem128_t*) {}
void QN_FASTCALL defaultWrite8(uint32_t, uint8_t) {}
void QN_FASTCALL defaultWrite16(uint32_t, uint16_t) {}
void QN_FASTCALL defaultWrite32(uint32_t, uint32_t) {}
void QN_FASTCALL defaultWrite64(uint32_t, const uint64_t*) {}
void QN_FASTCALL defaultWrite128(uint32_t, const mem128_t*) {}
}

const VtlbHandlerSet vtlbUnmappedVirtualHandlers = FaultHandlers<false>::set;
const VtlbHandlerSet vtlbBusErrorHandlers = FaultHandlers<true>::set;
const VtlbHandlerSet vtlbDefaultHandlers = {defaultRead8, defaultRead16, defaultRead32, defaultRead64,
	defaultRead128, defaultWrite8, defaultWrite16, defaultWrite32, defaultWrite64, defaultWrite128};

// --- Handler registration --------------------------------------------------------------------------

namespace
{
// Fn is deduced from both arguments, so a fallback with the wrong signature does not compile. The
// type is lost only in the cast to void*.
template <typename Fn>
void* handlerOrDefault(Fn fn, Fn fallback)
{
	return reinterpret_cast<void*>(fn ? fn : fallback);
}

// Fills one id across all ten groups. The id is not checked here; both callers compare it with a
// limit first.
void storeHandlers(uint32_t id, const VtlbHandlerSet& set)
{
	const VtlbHandlerSet& def = vtlbDefaultHandlers;
	auto& t = vtlbTables.handlerTable;
	t[VtlbRead8][id] = handlerOrDefault(set.read8, def.read8);
	t[VtlbRead16][id] = handlerOrDefault(set.read16, def.read16);
	t[VtlbRead32][id] = handlerOrDefault(set.read32, def.read32);
	t[VtlbRead64][id] = handlerOrDefault(set.read64, def.read64);
	t[VtlbRead128][id] = handlerOrDefault(set.read128, def.read128);
	t[VtlbWrite8][id] = handlerOrDefault(set.write8, def.write8);
	t[VtlbWrite16][id] = handlerOrDefault(set.write16, def.write16);
	t[VtlbWrite32][id] = handlerOrDefault(set.write32, def.write32);
	t[VtlbWrite64][id] = handlerOrDefault(set.write64, def.write64);
	t[VtlbWrite128][id] = handlerOrDefault(set.write128, def.write128);
}
}

uint32_t vtlbRegisterHandlerSet(const VtlbHandlerSet& set)
{
	// Ids travel in the low byte of page entries next to the sign bit: 128 of them.
	if (vtlbTables.handlerCount >= VtlbHandlerIds)
		throw Exception::RuntimeError().SetDiagMessage(
			wxString::Format(L"vtlbRegisterHandler: all %u handler ids are in use.", VtlbHandlerIds));
	// Ids are handed out in sequence from 0, so the order of registrations after a reset decides
	// them. The check above lets 127 through as the last one.
	const uint32_t id = vtlbTables.handlerCount++;
	storeHandlers(id, set);
	return id;
}

uint32_t vtlbRegisterHandler(vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemR64FP r64,
	vtlbMemR128FP r128, vtlbMemW8FP w8, vtlbMemW16FP w16, vtlbMemW32FP w32, vtlbMemW64FP w64,
	vtlbMemW128FP w128)
{
	return vtlbRegisterHandlerSet(VtlbHandlerSet{r8, r16, r32, r64, r128, w8, w16, w32, w64, w128});
}

// Pages hold only the id, so new functions take effect at once on all pages already mapped to it.
// No page entry is rewritten and vtlbMapVersion stays the same.
void vtlbReassignHandler(uint32_t id, const VtlbHandlerSet& set)
{
	if (id >= vtlbTables.handlerCount)
		throw Exception::RuntimeError().SetDiagMessage(
			wxString::Format(L"vtlbReassignHandler: handler id %u has not been registered.", id));
	storeHandlers(id, set);
}

// --- Building the maps -----------------------------------------------------------------------------

namespace
{
// Rounds up to whole pages: 1 and 0x1000 give 1, 0x1001 gives 2. The size must not be 0, as 0 - 1
// wraps and the result is 0x100000 pages, the whole 4 GB space.
uint32_t pageCount(uint32_t size)
{
	return ((size - 1) >> VtlbPageShift) + 1;
}
}

void vtlbMapHandler(uint32_t id, uint32_t physStart, uint32_t size)
{
	vtlbMapVersion++;
	// The size is rounded down here, unlike in pageCount, and pages beyond the 512 MB map are left
	// out. The entry carries no address; vtlbMapVirtual adds it when it copies the entry.
	for (uint32_t page = physStart >> VtlbPageShift, end = page + (size >> VtlbPageShift); page < end && page < VtlbPhysPages; ++page)
		vtlbTables.physPageMap[page] = VtlbHandlerFlag | id;
}

void vtlbMapBlock(void* hostBase, uint32_t physStart, uint32_t size, uint32_t blockSize)
{
	vtlbMapVersion++;
	const uint32_t host = uint32_t(uintptr_t(hostBase));
	// Bit 31 is what marks a handler entry, so a host address with that bit set could not be told
	// from one.
	if (host >= VtlbHandlerFlag)
		throw Exception::RuntimeError().SetDiagMessage(
			wxString::Format(L"vtlbMapBlock: host memory @ 0x%08X lies above 0x7FFFFFFF.", host));
	if (!blockSize)
		blockSize = size;
	for (uint32_t offset = 0; offset < size; offset += VtlbPageSize)
	{
		const uint32_t page = (physStart + offset) >> VtlbPageShift;
		// With a size of 0x800000 and a blockSize of 0x200000, offset 0x201000 maps to host +
		// 0x1000: the block shows up four times in a row.
		if (page < VtlbPhysPages)
			vtlbTables.physPageMap[page] = host + offset % blockSize;
	}
}

uint32_t vtlbMapVersion = 0;

void vtlbMapVirtual(uint32_t virtStart, uint32_t physStart, uint32_t size)
{
	vtlbMapVersion++;
	uint32_t v = virtStart;
	uint32_t p = physStart;
	for (uint32_t n = pageCount(size); n; --n, v += VtlbPageSize, p += VtlbPageSize)
	{
		uint32_t entry;
		// These addresses lie past the end of physPageMap, so they must not index it. The flag
		// overwrites bit 31 of the address: 0x30001000 and 0xB0001000 would give the same entry,
		// and only ids 2 and 3 keep them apart.
		if (p >= 0x20000000)
			entry = p | VtlbHandlerFlag | ((p & 0x80000000) ? VtlbIdBusErrorHigh : VtlbIdBusErrorLow);
		else
		{
			entry = vtlbTables.physPageMap[p >> VtlbPageShift];
			if (entry & VtlbHandlerFlag)
				entry |= p;
		}
		// Both addresses must be page-aligned, or the id in the low byte would be spoilt. Example:
		// id 4 at physical 0x1000F000, seen at 0xB000F000, gives 0x9000F004 - 0xB000F000 =
		// 0xE0000004. An access to 0xB000F010 sums to 0x9000F014, and taking off the id and the
		// flag leaves 0x1000F010.
		vtlbTables.virtPageMap[v >> VtlbPageShift] = int32_t(entry - v);
	}
}

void vtlbUnmapVirtual(uint32_t virtStart, uint32_t size)
{
	vtlbMapVersion++;
	uint32_t v = virtStart;
	for (uint32_t n = pageCount(size); n; --n, v += VtlbPageSize)
	{
		const uint32_t id = (v & 0x80000000) ? VtlbIdUnmappedHigh : VtlbIdUnmappedLow;
		// The page's own address stands in for the physical one, so the fault handler learns where
		// the access went. In the lower half the entry always comes to 0x80000000, in the upper
		// half to 1, which is why the id has to tell the halves apart.
		vtlbTables.virtPageMap[v >> VtlbPageShift] = int32_t((v | id | VtlbHandlerFlag) - v);
	}
}

// Maps four pages straight to host memory, without going through the physical map. The 16 KB must
// be contiguous and lie below 0x80000000, since the check in vtlbMapBlock is not made here.
void vtlbMapVirtual16K(uint32_t virtStart, void* hostAddr)
{
	vtlbMapVersion++;
	const uint32_t host = uint32_t(uintptr_t(hostAddr));
	for (uint32_t k = 0; k < 4; ++k)
	{
		const uint32_t v = virtStart + k * VtlbPageSize;
		vtlbTables.virtPageMap[v >> VtlbPageShift] = int32_t(host + k * VtlbPageSize - v);
	}
}

void vtlbAllocVirtualMap()
{
	// A second call keeps the existing table and its entries.
	if (vtlbTables.virtPageMap)
		return;
	// Nothing is filled in here: vtlbReset must follow before the first lookup, and it in turn
	// needs this table, because vtlbUnmapVirtual writes through the pointer.
	vtlbTables.virtPageMap = static_cast<int32_t*>(HostSys::AlignedMalloc(VtlbVirtPages * sizeof(int32_t), 16));
	if (!vtlbTables.virtPageMap)
		throw Exception::OutOfMemory(L"VTLB Virtual Address Translation LUT")
			.SetDiagMessage(wxString::Format(L"(%u megs)", 4u));
}

void vtlbFreeVirtualMap()
{
	HostSys::AlignedFree(vtlbTables.virtPageMap);
	// Without the null, vtlbAllocVirtualMap would take the freed table for a live one and return
	// early.
	vtlbTables.virtPageMap = nullptr;
}

void vtlbReset()
{
	vtlbMapVersion++;
	// All earlier ids lapse here, so handlers have to be registered and their pages mapped again
	// after a reset.
	vtlbTables.handlerCount = 0;
	std::memset(vtlbTables.handlerTable, 0, sizeof(vtlbTables.handlerTable));

	// The order of these five calls matters: vtlbMapVirtual and vtlbUnmapVirtual use the constants
	// 0 to 3 rather than the returned ids.
	vtlbUnmappedHandlerIds[0] = vtlbRegisterHandlerSet(vtlbUnmappedVirtualHandlers);
	vtlbUnmappedHandlerIds[1] = vtlbRegisterHandlerSet(vtlbUnmappedVirtualHandlers);
	vtlbRegisterHandlerSet(vtlbBusErrorHandlers);
	vtlbRegisterHandlerSet(vtlbBusErrorHandlers);
	vtlbDefaultPhysHandlerId = vtlbRegisterHandlerSet(vtlbDefaultHandlers);

	vtlbMapHandler(vtlbDefaultPhysHandlerId, 0, 0x20000000);
	// A size of 4 GB does not fit in 32 bits, so the first call covers 0xFFFFF pages and the
	// second the last one.
	vtlbUnmapVirtual(0, 0xFFFFF000);
	vtlbUnmapVirtual(0xFFFFF000, 0x1000);

	if (vtlbDynGenDispatchers)
		vtlbDynGenDispatchers();
}

// The pointer holds only up to the end of its page, since the next virtual page may lie elsewhere
// in host memory, and only until that page is remapped. Access through it bypasses the data cache.
void* vtlbGetHostPtr(uint32_t virtAddr)
{
	uint32_t p, id;
	if (vtlbLookup(virtAddr, p, id))
		return nullptr;
	return reinterpret_cast<void*>(uintptr_t(p));
}

// --- Data-cache test -------------------------------------------------------------------------------

bool eeCacheIsCachedAddress(uint32_t addr)
{
	if (!(cpuRegs.CP0[Cop0::Config] & 0x10000))
		return false;
	// Entry 0 is not examined; the raw PageMask word is added.
	for (int i = 1; i < TlbEntryCount; ++i)
	{
		const TlbEntry& e = tlbEntries[i];
		// The cache mode sits in bits 3 to 5 of EntryLo: 0x1F gives (0x1F & 0x38) >> 3 = 3.
		if (((e.EntryLo1 & 0x38) >> 3) == 3 && e.PFN1 <= addr && addr <= e.PFN1 + e.PageMask)
			return true;
		if (((e.EntryLo0 & 0x38) >> 3) == 3 && e.PFN0 <= addr && addr <= e.PFN0 + e.PageMask)
			return true;
	}
	return false;
}

// --- Accessors -------------------------------------------------------------------------------------

namespace
{
// The data cache serves cached addresses only while the EE recompiler is not in use.
// The cache switch is tested first: it is off in the common case.
inline __attribute__((always_inline)) bool useDataCache(uint32_t addr)
{
	return eeCacheInUse() && eeCacheIsCachedAddress(addr);
}

// A handler page's access can change what the event test acts on (interrupt lines, DMA, the
// counters, the clock itself), so the interpreter's next branch runs the whole test.
template <typename Fn>
Fn handler(VtlbGroup group, uint32_t id)
{
	eeInterpTestAtNextBranch();
	// Fn must be the signature that belongs to the group: the table holds plain void*, so a
	// mismatch would compile and then call the function wrongly.
	return reinterpret_cast<Fn>(vtlbTables.handlerTable[group][id]);
}

template <typename T>
T hostRead(uint32_t p)
{
	T value;
	// memcpy allows any alignment of p and any type without breaking the aliasing rules.
	std::memcpy(&value, reinterpret_cast<const void*>(uintptr_t(p)), sizeof(T));
	return value;
}

template <typename T>
void hostWrite(uint32_t p, T value)
{
	std::memcpy(reinterpret_cast<void*>(uintptr_t(p)), &value, sizeof(T));
}
}

namespace
{
// The handler test comes first, so a handler page never goes through the cache. The handler
// receives the translated address p, but the cache is given the virtual one.
template <typename T, typename Fn, VtlbGroup Group, T (*CacheRead)(uint32_t)>
T readScalar(uint32_t addr)
{
	uint32_t p, id;
	if (vtlbLookup(addr, p, id))
		return handler<Fn>(Group, id)(p);
	if (useDataCache(addr))
		return CacheRead(addr);
	return hostRead<T>(p);
}

template <typename T, typename Fn, VtlbGroup Group, void (*CacheWrite)(uint32_t, T)>
void writeScalar(uint32_t addr, T value)
{
	uint32_t p, id;
	if (vtlbLookup(addr, p, id))
		return handler<Fn>(Group, id)(p, value);
	if (useDataCache(addr))
		CacheWrite(addr, value);
	else
		hostWrite(p, value);
}
}

uint8_t vtlbMemRead8(uint32_t addr)
{
	return readScalar<uint8_t, vtlbMemR8FP, VtlbRead8, eeCacheRead8>(addr);
}

uint16_t vtlbMemRead16(uint32_t addr)
{
	return readScalar<uint16_t, vtlbMemR16FP, VtlbRead16, eeCacheRead16>(addr);
}

uint32_t eeVirtRead32(uint32_t addr)
{
	return readScalar<uint32_t, vtlbMemR32FP, VtlbRead32, eeCacheRead32>(addr);
}

// Wide values travel by pointer, as in the handler signatures, so readScalar does not fit. If the
// handler stores nothing, *dest keeps its old contents.
void vtlbMemRead64(uint32_t addr, uint64_t* dest)
{
	uint32_t p, id;
	if (vtlbLookup(addr, p, id))
		return handler<vtlbMemR64FP>(VtlbRead64, id)(p, dest);
	if (useDataCache(addr))
		*dest = eeCacheRead64(addr);
	else
		*dest = hostRead<uint64_t>(p);
}

void vtlbMemRead128(uint32_t addr, mem128_t* dest)
{
	uint32_t p, id;
	if (vtlbLookup(addr, p, id))
		return handler<vtlbMemR128FP>(VtlbRead128, id)(p, dest);
	if (useDataCache(addr))
	{
		// A cached quadword is fetched as two halves, the lower one from addr and the upper one
		// from addr + 8; the write side hands over all 16 bytes in one call.
		dest->ud[0] = eeCacheRead64(addr);
		dest->ud[1] = eeCacheRead64(addr + 8);
	}
	else
		*dest = hostRead<mem128_t>(p);
}

void eeVirtWrite8(uint32_t addr, uint8_t value)
{
	writeScalar<uint8_t, vtlbMemW8FP, VtlbWrite8, eeCacheWrite8>(addr, value);
}

void eeVirtWrite16(uint32_t addr, uint16_t value)
{
	writeScalar<uint16_t, vtlbMemW16FP, VtlbWrite16, eeCacheWrite16>(addr, value);
}

void eeVirtWrite32(uint32_t addr, uint32_t value)
{
	writeScalar<uint32_t, vtlbMemW32FP, VtlbWrite32, eeCacheWrite32>(addr, value);
}

void vtlbMemWrite64(uint32_t addr, const uint64_t* value)
{
	uint32_t p, id;
	if (vtlbLookup(addr, p, id))
		return handler<vtlbMemW64FP>(VtlbWrite64, id)(p, value);
	if (useDataCache(addr))
		eeCacheWrite64(addr, *value);
	else
		hostWrite(p, *value);
}

void vtlbMemWrite128(uint32_t addr, const mem128_t* value)
{
	uint32_t p, id;
	if (vtlbLookup(addr, p, id))
		return handler<vtlbMemW128FP>(VtlbWrite128, id)(p, value);
	if (useDataCache(addr))
		eeCacheWrite128(addr, value);
	else
		hostWrite(p, *value);
}
