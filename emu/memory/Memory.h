// Host memory of the emulated machine: the EE memory block (main RAM, scratchpad, ROMs, DMA
// sinks), the IOP memory block with its page tables, and the VU memories, each in its own named
// reservation at a preferred address below 0x80000000 (the EE page map needs that).
#pragma once

#include "Utilities/VirtualMemory.h"

#include <cstddef>
#include <cstdint>

struct EeMemoryBlock
{
	uint8_t mainRam[0x2000000];    // 32 MB
	uint8_t scratchpad[0x4000];    // 16 KB, reached through TLB entries and DMA
	uint8_t rom[0x400000];         // BIOS
	uint8_t rom1[0x40000];
	uint8_t rom2[0x80000];
	uint8_t erom[0x1C0000];
	uint8_t zeroRead[0x100000];    // DMA reads of unconnected addresses
	uint8_t zeroWrite[0x100000];   // DMA writes of unconnected addresses
};
static_assert(offsetof(EeMemoryBlock, scratchpad) == 0x2000000, "");
static_assert(offsetof(EeMemoryBlock, rom) == 0x2004000, "");
static_assert(offsetof(EeMemoryBlock, rom1) == 0x2404000, "");
static_assert(offsetof(EeMemoryBlock, rom2) == 0x2444000, "");
static_assert(offsetof(EeMemoryBlock, erom) == 0x24C4000, "");
static_assert(offsetof(EeMemoryBlock, zeroRead) == 0x2684000, "");
static_assert(offsetof(EeMemoryBlock, zeroWrite) == 0x2784000, "");
static_assert(sizeof(EeMemoryBlock) == 0x2884000, "");

// The IOP block: 2 MB RAM, 64 KB at IOP 0x1F000000, 256 bytes at IOP 0x1D000000.
constexpr uint32_t IopMemorySize = 0x210100;
constexpr uint32_t IopMemoryRamSize = 0x200000;
constexpr uint32_t IopMemoryArea1F00 = 0x200000;
constexpr uint32_t IopMemoryArea1D00 = 0x210000;

// The VU block: micro and data memory of VU0 (4 KB each) and VU1 (16 KB each).
constexpr uint32_t VuMemorySize = 0xA000;
constexpr uint32_t VuMemVu0Micro = 0x0000;
constexpr uint32_t VuMemVu0Data = 0x1000;
constexpr uint32_t VuMemVu1Micro = 0x2000;
constexpr uint32_t VuMemVu1Data = 0x6000;

// Null whenever the block is not committed.
extern EeMemoryBlock* eeMemory;
extern uint8_t* iopMemory;

// IOP page tables, one host pointer per 64 KB page, index (IOP address & 0x1FFFFFFF) >> 16;
// a null entry is a page without direct memory. Built by the IOP block's reset.
constexpr uint32_t IopPageTableEntries = 0x2000;
extern uint8_t** iopPageWriteTable;
extern uint8_t** iopPageReadTable;

// The IOP hardware register page image (physical 0x1F800000); IopHw.h has its views.
alignas(16) extern uint8_t iopHwRegs[0x10000];

// Base of the three block reserves: a reservation committed read-write as a whole.
class HostMemoryReserve
{
protected:
	VmReservation m_reserve;

public:
	HostMemoryReserve(const wxString& name, size_t size);
	virtual ~HostMemoryReserve();

	// Reserves at the preferred address (falls back below 0x80000000); throws Exception::OutOfMemory.
	virtual void* Reserve(void* preferredBase);
	virtual void Release();
	// Commits all pages once; throws Exception::OutOfMemory on failure.
	virtual void Commit();
	// Commit, then zero every committed byte.
	virtual void Reset();
	virtual void Decommit();
	virtual void SetBaseAddr(uintptr_t addr);

	bool IsCommitted() const { return m_reserve.IsCommitted(); }
	uint8_t* GetBase() const { return static_cast<uint8_t*>(m_reserve.GetPtr()); }
	const VmReservation& GetReservation() const { return m_reserve; }
};

class EeMemoryReserve : public HostMemoryReserve
{
	typedef HostMemoryReserve _parent;

public:
	EeMemoryReserve();
	~EeMemoryReserve() override;

	void* Reserve();
	void Release() override;
	void Commit() override;
	void Reset() override;  // eeMemMapInit
	void Decommit() override;
};

class IopMemoryReserve : public HostMemoryReserve
{
	typedef HostMemoryReserve _parent;

public:
	IopMemoryReserve();
	~IopMemoryReserve() override;

	void* Reserve();
	void Release() override;
	void Commit() override;
	void Reset() override;  // zero, then the IOP page tables
	void Decommit() override;
};

class VuMemoryReserve : public HostMemoryReserve
{
	typedef HostMemoryReserve _parent;

public:
	VuMemoryReserve();
	~VuMemoryReserve() override;

	// Reserves at 0x28000000 and points VU0/VU1 at their memories.
	virtual void* Reserve();
	void Release() override;
	void Reset() override;  // zero, then the VU register reset
};

class VmHostMemory
{
public:
	EeMemoryReserve m_ee;
	IopMemoryReserve m_iop;
	VuMemoryReserve m_vu;

	VmHostMemory() = default;
	virtual ~VmHostMemory();

	virtual void ReserveAll();
	virtual void CommitAll();
	virtual void ResetAll();
	virtual void DecommitAll();
	virtual void ReleaseAll();
};

// The virtual machine's memories, reserved on first use and kept to the end of the process.
VmHostMemory& sysVmMemory();
// Resets the EE, IOP and VU memories (the EE one rebuilds the EE memory map).
void eeResetVmMemory();

// The EE block's reset: rebuilds the EE memory map.
void eeMemMapInit();
