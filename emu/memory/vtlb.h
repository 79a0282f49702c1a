// The EE memory map: per-width handler tables, the physical page map (512 MB) and the virtual
// page map (4 GB), both in 4 KB pages, and the accessors every EE load and store goes through.
//
// Virtual entry encoding for the page at V: a direct page holds H - V (H = host address of the
// page), so address + entry is the host byte; a handler page holds (0x80000000 | P | id) - V, so
// address + entry has bit 31 set, the id is the entry's low byte and the handler receives
// address + entry - id - 0x80000000 (P plus the offset in the page). On a handler page whose
// 0x80000000 | P is 0xFFFFF000 the id plus the offset can carry out of 32 bits, leaving a sum
// below VtlbWrapLimit: such sums take the handler path too (no host page lies that low).
#pragma once

#include "Utilities/CallConv.h"

#include <cstdint>

// One 16-byte value of a 128-bit access.
union alignas(16) mem128_t
{
	uint64_t ud[2];
	uint32_t uw[4];
	uint16_t uh[8];
	uint8_t ub[16];
};
static_assert(sizeof(mem128_t) == 16, "");

// Handler signatures (the address is the physical address); ECX/EDX in, EAX out.
typedef uint8_t(QN_FASTCALL* vtlbMemR8FP)(uint32_t addr);
typedef uint16_t(QN_FASTCALL* vtlbMemR16FP)(uint32_t addr);
typedef uint32_t(QN_FASTCALL* vtlbMemR32FP)(uint32_t addr);
typedef void(QN_FASTCALL* vtlbMemR64FP)(uint32_t addr, uint64_t* dest);
typedef void(QN_FASTCALL* vtlbMemR128FP)(uint32_t addr, mem128_t* dest);
typedef void(QN_FASTCALL* vtlbMemW8FP)(uint32_t addr, uint8_t value);
typedef void(QN_FASTCALL* vtlbMemW16FP)(uint32_t addr, uint16_t value);
typedef void(QN_FASTCALL* vtlbMemW32FP)(uint32_t addr, uint32_t value);
typedef void(QN_FASTCALL* vtlbMemW64FP)(uint32_t addr, const uint64_t* value);
typedef void(QN_FASTCALL* vtlbMemW128FP)(uint32_t addr, const mem128_t* value);

// The ten functions of one handler id; a null member means the default handler of its group.
struct VtlbHandlerSet
{
	vtlbMemR8FP read8;
	vtlbMemR16FP read16;
	vtlbMemR32FP read32;
	vtlbMemR64FP read64;
	vtlbMemR128FP read128;
	vtlbMemW8FP write8;
	vtlbMemW16FP write16;
	vtlbMemW32FP write32;
	vtlbMemW64FP write64;
	vtlbMemW128FP write128;
};

constexpr uint32_t VtlbPageShift = 12;
constexpr uint32_t VtlbPageSize = 0x1000;
constexpr uint32_t VtlbPhysPages = 0x20000;    // 512 MB
constexpr uint32_t VtlbVirtPages = 0x100000;   // 4 GB
constexpr uint32_t VtlbHandlerIds = 128;
constexpr uint32_t VtlbHandlerFlag = 0x80000000;
// Sums of a handler entry and an address that wrapped past 4 GB lie below this: at most
// id + 0xFFF - 0x1000 = 126. (An 8-bit immediate in generated code.)
constexpr int32_t VtlbWrapLimit = int32_t(VtlbHandlerIds) - 1;

// Whether address + entry leads to a handler: bit 31 set, or wrapped below VtlbWrapLimit.
inline bool vtlbIsHandlerSum(uint32_t sum)
{
	return int32_t(sum) < VtlbWrapLimit;
}

// Handler groups: 2 x width index + direction (0 read, 1 write); width index 0..4 = 8..128 bits.
enum VtlbGroup : uint32_t
{
	VtlbRead8 = 0, VtlbWrite8, VtlbRead16, VtlbWrite16, VtlbRead32, VtlbWrite32,
	VtlbRead64, VtlbWrite64, VtlbRead128, VtlbWrite128, VtlbGroupCount
};

struct VtlbTables
{
	// [group][id]; cast to the group's signature before calling.
	void* handlerTable[VtlbGroupCount][VtlbHandlerIds];
	// Host address of the page's first byte, or 0x80000000 | handler id.
	uint32_t physPageMap[VtlbPhysPages];
	// VtlbVirtPages entries, 16-byte aligned; null while the EE memory is not committed.
	int32_t* virtPageMap;
	uint32_t handlerCount;
};
extern VtlbTables vtlbTables;

// Ids registered by vtlbReset (values after every reset).
enum : uint32_t
{
	VtlbIdUnmappedLow = 0,   // unmapped virtual pages below 0x80000000
	VtlbIdUnmappedHigh = 1,  // unmapped virtual pages at 0x80000000 and above
	VtlbIdBusErrorLow = 2,   // physical 0x20000000-0x7FFFFFFF through vtlbMapVirtual
	VtlbIdBusErrorHigh = 3,  // physical 0x80000000 and above through vtlbMapVirtual
	VtlbIdDefault = 4,       // physical pages nothing else claims
};
extern uint32_t vtlbUnmappedHandlerIds[2];
extern uint32_t vtlbDefaultPhysHandlerId;

// Handler sets registered by vtlbReset: ids 0/1 report TLB misses, ids 2/3 bus errors.
extern const VtlbHandlerSet vtlbUnmappedVirtualHandlers;
extern const VtlbHandlerSet vtlbBusErrorHandlers;
extern const VtlbHandlerSet vtlbDefaultHandlers;

// --- Building the map (core thread, page-granular arguments) ---

// Rebuilds the map from nothing: ids 0-4, everything unmapped, all physical pages on id 4.
void vtlbReset();
// Set by the generated memory access unit: builds its indirect dispatchers (once per process; later
// calls return at once). vtlbReset calls it when set.
extern void (*vtlbDynGenDispatchers)();
// Takes the next id; null functions become the default handlers. Throws Exception::RuntimeError
// when all 128 ids are taken.
uint32_t vtlbRegisterHandler(vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemR64FP r64,
	vtlbMemR128FP r128, vtlbMemW8FP w8, vtlbMemW16FP w16, vtlbMemW32FP w32, vtlbMemW64FP w64,
	vtlbMemW128FP w128);
uint32_t vtlbRegisterHandlerSet(const VtlbHandlerSet& set);
// Rebinds an id registered since the last vtlbReset.
void vtlbReassignHandler(uint32_t id, const VtlbHandlerSet& set);

void vtlbMapHandler(uint32_t id, uint32_t physStart, uint32_t size);
// Maps host memory; blockSize 0 means the whole size; a smaller block mirrors itself.
void vtlbMapBlock(void* hostBase, uint32_t physStart, uint32_t size, uint32_t blockSize = 0);
void vtlbMapVirtual(uint32_t virtStart, uint32_t physStart, uint32_t size);
// Counts the changes of the maps made through the building calls above and below (not the TLB's
// own page writes, which tell the EE provider through Clear).
extern uint32_t vtlbMapVersion;
void vtlbUnmapVirtual(uint32_t virtStart, uint32_t size);
void vtlbMapVirtual16K(uint32_t virtStart, void* hostAddr);

void vtlbAllocVirtualMap();
void vtlbFreeVirtualMap();

// Page lookup of a virtual address. Direct page: false, p = host address. Handler page: true,
// id = handler id, p = the physical address the handler receives. Inlined at every access: the
// link-time optimiser's own choice depends on the order of the objects it is given.
[[gnu::always_inline]] inline bool vtlbLookup(uint32_t addr, uint32_t& p, uint32_t& id)
{
	const int32_t entry = vtlbTables.virtPageMap[addr >> VtlbPageShift];
	p = addr + uint32_t(entry);
	if (!vtlbIsHandlerSum(p))
		return false;
	id = uint32_t(entry) & 0xFF;
	p = p - id - VtlbHandlerFlag;
	return true;
}

// Host address for a virtual address of a direct page, or null for a handler page.
void* vtlbGetHostPtr(uint32_t virtAddr);
// True when Config bit 16 is set and a TLB entry (1 to 47) maps the address with cache mode 3.
bool eeCacheIsCachedAddress(uint32_t addr);
// Console reports of faulting accesses; neither throws. TLB misses print at most 50 times a run.
void vtlbReportTlbMiss(uint32_t addr, bool isWrite);
void vtlbReportBusError(uint32_t addr, bool isWrite);

// --- Accessors (virtual addresses) ---

uint8_t vtlbMemRead8(uint32_t addr);
uint16_t vtlbMemRead16(uint32_t addr);
uint32_t eeVirtRead32(uint32_t addr);
void vtlbMemRead64(uint32_t addr, uint64_t* dest);
void vtlbMemRead128(uint32_t addr, mem128_t* dest);
void eeVirtWrite8(uint32_t addr, uint8_t value);
void eeVirtWrite16(uint32_t addr, uint16_t value);
void eeVirtWrite32(uint32_t addr, uint32_t value);
void vtlbMemWrite64(uint32_t addr, const uint64_t* value);
void vtlbMemWrite128(uint32_t addr, const mem128_t* value);

// Whether the EE recompiler is the EE's provider: the CPU provider pack sets it when it selects the
// recompiler and clears it when it falls back to the interpreter (a reservation failure, the
// pack's end). While it and EnableEE are set, the accessors never use the data cache.
extern bool vtlbEeRecAvailable;
