// EE main RAM write protection for compiled code.
#include "memory/EeRamProtect.h"

#include "memory/Memory.h"
#include "ee/R5900Interpreter.h"
#include "memory/vtlb.h"

#include "System/Base/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"

#include <sys/mman.h>

EeRamProtectEntry eeRamProtectTable[EeRamProtectPages];
EeRamWriteFaultListener* eeRamWriteFaultListener;


void eeRamResetProtection()
{
	for (EeRamProtectEntry& entry : eeRamProtectTable)
		entry = EeRamProtectEntry{0, 0};
	if (eeMemory)
		HostVm::Protect(eeMemory->mainRam, sizeof(eeMemory->mainRam), PageAccess_ReadWrite());
}

void eeRamProtectPage(uint32_t address)
{
	const uint32_t page = address & 0xFFFFF000;
	const uint32_t phys = page & 0x1FFFFFFF;
	if (!eeMemory || phys >= VtlbPhysPages * VtlbPageSize)
		return;
	const uint32_t host = vtlbTables.physPageMap[phys >> VtlbPageShift];
	const uint32_t ram = uint32_t(uintptr_t(eeMemory->mainRam));
	if ((host & VtlbHandlerFlag) || host - ram >= sizeof(eeMemory->mainRam))
		return;
	EeRamProtectEntry& entry = eeRamProtectTable[(host - ram) / VtlbPageSize];
	entry.pageAddress = page;
	if (entry.mode == 1)
		return;
	if (ConsoleLogEErecPerf.IsActive())
		ConsoleLogEErecPerf.WriteNarrow(entry.mode == 2 ? "Re-protecting page @ 0x%05x" : "Protected page @ 0x%05x",
			page >> 12);
	entry.mode = 1;
	HostVm::Protect(eeMemory->mainRam + (host - ram), VtlbPageSize, PageAccess_ReadOnly());
}

EeRamWriteFaultListener::EeRamWriteFaultListener()
{
	if (!pageFaultSource)
		HostVm::InstallPageFaultSource();
	pageFaultSource->Add(*this);
}

EeRamWriteFaultListener::~EeRamWriteFaultListener()
{
	if (pageFaultSource)
		pageFaultSource->Remove(*this);
}

// The faulting thread's part of a write fault, outside signal context: the page's compiled code
// goes.
static void eeRamDropPageCode(uintptr_t pageOffset)
{
	EeRamProtectEntry& entry = eeRamProtectTable[pageOffset / VtlbPageSize];
	const bool wasProtected = entry.mode != 0;
	entry.mode = 2;
	if (eeCpu && eeCpu->Clear)
	{
		// The same RAM page is seen through kuseg, kseg0 and kseg1 (and any TLB mapping recorded
		// when it was protected); code compiled through any of them is dropped.
		const uint32_t aliases[3] = {pageOffset, 0x80000000 | pageOffset, 0xA0000000 | pageOffset};
		bool recordedSeen = false;
		for (uint32_t alias : aliases)
		{
			eeCpu->Clear(alias, 1024);
			recordedSeen |= alias == entry.pageAddress;
		}
		if (wasProtected && !recordedSeen)
			eeCpu->Clear(entry.pageAddress, 1024);
	}
}

// Signal context: only the page's rights change here (mprotect, which neither throws nor locks);
// the rest is deferred to the faulting thread. A page that cannot be made writable is not
// handled, so the fault takes its normal course.
void EeRamWriteFaultListener::OnPageFaultEvent(const PageFaultInfo& info, bool& handled)
{
	if (!eeMemory)
		return;
	const uint32_t offset = uint32_t(info.addr - uintptr_t(eeMemory->mainRam));
	if (offset >= sizeof(eeMemory->mainRam))
		return;
	const uint32_t pageOffset = offset & 0xFFFFF000;
	if (HostSys::MmapCommit(eeMemory->mainRam + pageOffset, VtlbPageSize, PROT_READ | PROT_WRITE) != 0)
		return;
	HostVm::DeferFaultWork(eeRamDropPageCode, pageOffset);
	handled = true;
}

void eeRamCreateWriteFaultListener()
{
	if (!eeRamWriteFaultListener)
		eeRamWriteFaultListener = new EeRamWriteFaultListener;
}

void eeRamDeleteWriteFaultListener()
{
	delete eeRamWriteFaultListener;
	eeRamWriteFaultListener = nullptr;
}
