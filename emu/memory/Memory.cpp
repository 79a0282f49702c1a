// Host memory of the emulated machine: the EE, IOP and VU blocks and their owner.
#include "memory/Memory.h"

#include "memory/EeRamProtect.h"
#include "vu/VuRegisters.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"

#include <wx/translation.h>

#include <cstring>

// Gives the emulated machine its host memory as three blocks and publishes them through global
// pointers and page tables. HostMemoryReserve does the reserving, committing, zeroing and
// decommitting; the EE, IOP and VU classes wrap it and keep their own globals in step with the
// block. VmHostMemory drives the three, starting from sysVmMemory, which reserves them on first
// use. A block has to be reserved before it is committed, and ResetAll commits whatever is missing
// before it clears memory and rebuilds the tables.
EeMemoryBlock* eeMemory = nullptr;
uint8_t* iopMemory = nullptr;
uint8_t** iopPageWriteTable = nullptr;
uint8_t** iopPageReadTable = nullptr;
// Static storage outside the IOP block: IopMemoryReserve::Reset maps it at page 0x1F80 but does
// not zero it.
alignas(16) uint8_t iopHwRegs[0x10000];
VuRegisterFile VU0;
VuRegisterFile VU1;

namespace
{
// Directly mapped host memory must lie below this (the EE page map tells pages apart by bit 31).
constexpr uintptr_t EmulatedMemoryBound = 0x80000000;

const wchar_t* const LowVirtualResources =
	L"Your system is too low on virtual resources for Quarn to run. This can be caused by having a small or disabled swapfile, or by other programs that are hogging resources.";
}

// --- HostMemoryReserve -----------------------------------------------------------------------------

HostMemoryReserve::HostMemoryReserve(const wxString& name, size_t size)
	: m_reserve(name, size)
{
	m_reserve.SetAccessMode(PageAccess_ReadWrite());
}

HostMemoryReserve::~HostMemoryReserve()
{
	// A derived destructor has already called Release by now, so m_reserve has to accept a second
	// one.
	m_reserve.Release();
}

void* HostMemoryReserve::Reserve(void* preferredBase)
{
	void* base = nullptr;
	// An address conflict and a null result both end in an exception with a message for the user,
	// so callers never get a null base.
	try
	{
		base = m_reserve.ReserveDefault(uintptr_t(preferredBase), EmulatedMemoryBound);
	}
	catch (const Exception::VirtualMemoryMapConflict&)
	{
		throw Exception::VirtualMemoryMapConflict(m_reserve.GetName())
			.SetDiagMessage(L"Vtlb memory could not be reserved.")
			.SetDisplayMessage(wxGetTranslation(LowVirtualResources));
	}
	if (!base)
		throw Exception::OutOfMemory(m_reserve.GetName())
			.SetDiagMessage(L"Vtlb memory could not be reserved.")
			.SetDisplayMessage(wxGetTranslation(LowVirtualResources));
	return base;
}

void HostMemoryReserve::Release()
{
	m_reserve.Release();
}

void HostMemoryReserve::Commit()
{
	if (m_reserve.IsCommitted())
		return;
	if (!m_reserve.Commit())
		throw Exception::OutOfMemory(m_reserve.GetName())
			.SetDiagMessage(L"Vtlb memory could not be committed.")
			.SetDisplayMessage(wxGetTranslation(LowVirtualResources));
}

// Freshly committed pages already read as zero; committed ones are handed back to the host, so
// only pages the machine writes take host memory.
void HostMemoryReserve::Reset()
{
	if (!m_reserve.IsCommitted())
	{
		// The call is virtual: the derived Commit runs and sets its global pointer as well.
		Commit();
		return;
	}
	HostVm::Zero(m_reserve.GetPtr(), m_reserve.GetCommittedBytes());
}

void HostMemoryReserve::Decommit()
{
	// The address range has to stay reserved here, because CommitAll may commit again later
	// without a new Reserve.
	m_reserve.Reset();
}

void HostMemoryReserve::SetBaseAddr(uintptr_t addr)
{
	m_reserve.SetBaseAddr(addr);
}

// --- EE block ----------------------------------------------------------------------------------------

EeMemoryReserve::EeMemoryReserve()
	: HostMemoryReserve(L"EE Main Memory", sizeof(EeMemoryBlock))
{
}

EeMemoryReserve::~EeMemoryReserve()
{
	EeMemoryReserve::Release();
}

void* EeMemoryReserve::Reserve()
{
	// The preferred bases leave room between blocks: this one is 0x2884000 bytes and would end at
	// 0x22884000, below the IOP block's 0x24000000.
	return _parent::Reserve(reinterpret_cast<void*>(0x20000000));
}

void EeMemoryReserve::Commit()
{
	_parent::Commit();
	eeMemory = reinterpret_cast<EeMemoryBlock*>(GetBase());
}

void EeMemoryReserve::Reset()
{
	_parent::Reset();
	// The pointer has to be set before eeMemMapInit, which builds the EE map over this block.
	eeMemory = reinterpret_cast<EeMemoryBlock*>(GetBase());
	eeMemMapInit();
}

void EeMemoryReserve::Decommit()
{
	_parent::Decommit();
	eeMemory = nullptr;
}

void EeMemoryReserve::Release()
{
	// The RAM write-fault listener belongs to the committed EE memory.
	eeRamDeleteWriteFaultListener();
	_parent::Release();
	eeMemory = nullptr;
}

// --- IOP block ---------------------------------------------------------------------------------------

namespace
{
// Both tables share one allocation that starts at the write table, so only that pointer is freed.
// Clearing it also makes the next Reset allocate again.
void freeIopPageTables()
{
	HostSys::AlignedFree(iopPageWriteTable);
	iopPageWriteTable = nullptr;
	iopPageReadTable = nullptr;
}
}

IopMemoryReserve::IopMemoryReserve()
	: HostMemoryReserve(L"IOP Main Memory (2mb)", IopMemorySize)
{
}

IopMemoryReserve::~IopMemoryReserve()
{
	IopMemoryReserve::Release();
}

void* IopMemoryReserve::Reserve()
{
	return _parent::Reserve(reinterpret_cast<void*>(0x24000000));
}

void IopMemoryReserve::Commit()
{
	_parent::Commit();
	iopMemory = GetBase();
}

// Rebuilds both page tables on each reset. RAM page n maps to n & 0x1F, so IOP address 0x210000 is
// page 33 and points to iopMemory + 0x10000, the same bytes as address 0x10000.
void IopMemoryReserve::Reset()
{
	_parent::Reset();
	iopMemory = GetBase();

	if (!iopPageWriteTable)
	{
		// Two tables of 0x2000 entries: with 4-byte pointers each takes 0x8000 bytes, which is
		// where the read table starts.
		void* tables = HostSys::AlignedMalloc(0x10000, 16);
		if (!tables)
			throw Exception::OutOfMemory(L"IOP page tables").SetDiagMessage(L"(64 KB)");
		iopPageWriteTable = static_cast<uint8_t**>(tables);
		iopPageReadTable = reinterpret_cast<uint8_t**>(static_cast<uint8_t*>(tables) + 0x8000);
	}
	// Clears both halves, so pages not filled in below read as null, meaning no direct memory.
	std::memset(iopPageWriteTable, 0, 0x10000);

	// The 2 MB of RAM repeat four times over IOP 0x000000-0x7FFFFF.
	for (uint32_t n = 0; n < 128; ++n)
		iopPageWriteTable[n] = iopPageReadTable[n] = iopMemory + ((n & 0x1F) << 16);
	iopPageWriteTable[0x1F00] = iopPageReadTable[0x1F00] = iopMemory + IopMemoryArea1F00;
	iopPageWriteTable[0x1F80] = iopPageReadTable[0x1F80] = iopHwRegs;
	// Set in the read table only; a write lookup for this page finds null.
	iopPageReadTable[0x1D00] = iopMemory + IopMemoryArea1D00;

	// The IOP reads the EE's BIOS ROM and ROM1 (no writes).
	if (eeMemory)
	{
		// 64 pages of 64 KB cover the whole 4 MB ROM and end at the last table entry, 0x1FFF.
		// These entries stay null if the EE block is not committed when the IOP block is reset.
		for (uint32_t n = 0; n < 64; ++n)
			iopPageReadTable[0x1FC0 + n] = eeMemory->rom + n * 0x10000;
		for (uint32_t n = 0; n < 4; ++n)
			iopPageReadTable[0x1E00 + n] = eeMemory->rom1 + n * 0x10000;
	}
}

void IopMemoryReserve::Decommit()
{
	_parent::Decommit();
	freeIopPageTables();
	iopMemory = nullptr;
}

void IopMemoryReserve::Release()
{
	_parent::Release();
	freeIopPageTables();
	iopMemory = nullptr;
}

// --- VU block ----------------------------------------------------------------------------------------

namespace
{
// The pointers follow the reservation, not the commit: they are set in Reserve and survive a
// Decommit, so a non-null pointer does not mean the memory is usable.
void setVuMemoryPointers(uint8_t* base)
{
	VU0.Micro = base ? base + VuMemVu0Micro : nullptr;
	VU0.Mem = base ? base + VuMemVu0Data : nullptr;
	VU1.Micro = base ? base + VuMemVu1Micro : nullptr;
	VU1.Mem = base ? base + VuMemVu1Data : nullptr;
}

void resetVuRegisters(VuRegisterFile& vu)
{
	std::memset(&vu.ACC, 0, sizeof(vu.ACC));
	std::memset(vu.VF, 0, sizeof(vu.VF));
	std::memset(vu.VI, 0, sizeof(vu.VI));
	// VF0 is the constant register (0, 0, 0, 1), so its w has to be restored after the clear
	// above.
	vu.VF[0].F[3] = 1.0f;
}
}

VuMemoryReserve::VuMemoryReserve()
	: HostMemoryReserve(L"VU0/1 on-chip memory", VuMemorySize)
{
}

VuMemoryReserve::~VuMemoryReserve()
{
	VuMemoryReserve::Release();
}

void* VuMemoryReserve::Reserve()
{
	void* base = _parent::Reserve(reinterpret_cast<void*>(0x28000000));
	setVuMemoryPointers(static_cast<uint8_t*>(base));
	return base;
}

void VuMemoryReserve::Release()
{
	_parent::Release();
	setVuMemoryPointers(nullptr);
}

void VuMemoryReserve::Reset()
{
	_parent::Reset();
	resetVuRegisters(VU0);
	resetVuRegisters(VU1);
}

// --- VmHostMemory ------------------------------------------------------------------------------------

VmHostMemory::~VmHostMemory()
{
	// An exception leaving a destructor would end the process, so it is caught here.
	try
	{
		VmHostMemory::ReleaseAll();
	}
	QN_DESTRUCTOR_CATCHALL("VmHostMemory::~VmHostMemory")
}

void VmHostMemory::ReserveAll()
{
	HostVm::InstallPageFaultSource();
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(13, "Mapping host memory for virtual systems...");
	ConsoleIndentGuard indent;
	m_ee.Reserve();
	m_iop.Reserve();
	m_vu.Reserve();
}

void VmHostMemory::CommitAll()
{
	// Done before the early return, so the map is requested even when all three blocks are already
	// committed.
	vtlbAllocVirtualMap();
	if (m_ee.IsCommitted() && m_iop.IsCommitted() && m_vu.IsCommitted())
		return;
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(13, "Allocating host memory for virtual systems...");
	ConsoleIndentGuard indent;
	m_ee.Commit();
	m_iop.Commit();
	m_vu.Commit();
}

void VmHostMemory::ResetAll()
{
	CommitAll();
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(13, "Resetting host memory for virtual systems...");
	ConsoleIndentGuard indent;
	// The EE block goes first: the IOP reset takes its ROM page pointers from eeMemory.
	m_ee.Reset();
	m_iop.Reset();
	m_vu.Reset();
}

void VmHostMemory::DecommitAll()
{
	// Returns only if no block is committed. After a partial commit, say EE done and IOP failed,
	// the cleanup below still runs.
	if (!m_ee.IsCommitted() && !m_iop.IsCommitted() && !m_vu.IsCommitted())
		return;
	Console.PrintLineColored(3, "Decommitting host memory for virtual systems...");
	ConsoleIndentGuard indent;
	m_ee.Decommit();
	m_iop.Decommit();
	m_vu.Decommit();
	vtlbFreeVirtualMap();
}

// Gives back the committed memory and the map; the address reservations themselves go when the
// member destructors run after ~VmHostMemory.
void VmHostMemory::ReleaseAll()
{
	DecommitAll();
	Console.PrintLineColored(3, "Releasing host memory maps for virtual systems...");
	ConsoleIndentGuard indent;
	// DecommitAll skips this when no block is committed, yet CommitAll may have allocated the map
	// before its first commit failed.
	vtlbFreeVirtualMap();
	// Each step is safe to repeat: nothing is decommitted or freed twice.
	m_ee.Decommit();
	m_iop.Decommit();
	m_vu.Decommit();
	HostVm::RemovePageFaultSource();
}

VmHostMemory& sysVmMemory()
{
	static VmHostMemory* memory;
	if (!memory)
	{
		memory = new VmHostMemory;
		memory->ReserveAll();
	}
	return *memory;
}

void eeResetVmMemory()
{
	sysVmMemory().ResetAll();
}
