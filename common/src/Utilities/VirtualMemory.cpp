// Host address-space reservations and the page-fault source.
#include "Utilities/VirtualMemory.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"

#include <errno.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// Reserves ranges of host address space and commits their pages at once or, for listener
// reservations, block by block as they are first touched. A page fault is offered to the
// registered listeners one by one under a spin lock; the reservation that owns the address commits
// the block. What cannot be done in signal context is left in a thread-local record and run
// afterwards by the same thread. The source must be installed before a listener can be added,
// which the listener reservation's constructor sees to.
PageFaultSource* pageFaultSource = nullptr;
void (*outOfMemoryHandler)(size_t bytes) = nullptr;

// --- Page access modes -----------------------------------------------------------------------------

wxString PageAccessMode::ToString() const
{
	wxString text;
	if (m_read)
		text += L"Read";
	if (m_write)
		text += L"Write";
	if (m_exec)
		text += L"Exec";
	if (text.empty())
		return L"NoAccess";
	// One right alone is at most five letters long, so "Read" becomes "ReadOnly", while
	// "ReadWrite" has nine and stays as it is.
	if (text.length() <= 5)
		text += L"Only";
	return text;
}

// Without the read right the pages get no access at all, even if write or exec is set.
int PageAccessToProt(const PageAccessMode& mode)
{
	if (!mode.m_read)
		return PROT_NONE;
	return PROT_READ | (mode.m_write ? PROT_WRITE : 0) | (mode.m_exec ? PROT_EXEC : 0);
}

// --- Fault dispatch --------------------------------------------------------------------------------

namespace
{
// Work a fault queued for its thread; runs outside signal context before the access is retried.
struct DeferredFault
{
	enum Kind : uint8_t
	{
		None,
		CommitFailed,
		WriteDenied,
		ListenerWork,
	};
	Kind kind;
	BaseVmReserveListener* owner;
	void (*work)(uintptr_t arg);
	uint32_t pageIndex;
	uint32_t blockCount;
	// The faulting address for WriteDenied, the start of the range for CommitFailed, and the
	// caller's own argument for ListenerWork.
	uintptr_t addr;
	int error;
};

// Plain thread-locals of the executable: safe to touch in signal context.
thread_local DeferredFault t_deferred;
thread_local bool t_inDispatch;
// Last address reported as write-denied on this thread; it keeps the repeated fault at that
// address from queuing the report again.
thread_local uintptr_t t_deniedReported;

// Faults are dispatched one at a time. A spin lock, because a mutex is not signal-safe; the holder
// is always another thread making progress (a fault inside the dispatch is not dispatched).
std::atomic_flag pageFaultLock = ATOMIC_FLAG_INIT;

struct FaultLockGuard
{
	FaultLockGuard()
	{
		while (pageFaultLock.test_and_set(std::memory_order_acquire))
		{
		}
	}
	~FaultLockGuard() { pageFaultLock.clear(std::memory_order_release); }
};

std::mutex s_listenerLock;

// Work queued during a dispatch does not count as pending until that dispatch has ended, so it is
// not run while the fault lock is held.
bool faultWorkPending()
{
	return !t_inDispatch && t_deferred.kind != DeferredFault::None;
}

bool isLackOfMemory(int error)
{
	return error == ENOMEM || error == EAGAIN;
}
}

// This signature has no way to return whether the fault was handled, so reaching it is reported as
// an assertion failure.
void IEventListener_PageFault::DispatchEvent(const PageFaultInfo& info)
{
	assertionFailed(AssertionSite{QN_WIDEN(__FILE__), "IEventListener_PageFault::DispatchEvent", L"false", __LINE__},
		L"Don't call me, damnit.  Use DispatchException instead.");
}

void IEventListener_PageFault::DispatchException(const PageFaultInfo& info, bool& handled)
{
	OnPageFaultEvent(info, handled);
}

PageFaultSource::PageFaultSource()
	: m_handled(false)
{
	for (auto& slot : m_slots)
		slot.store(nullptr, std::memory_order_relaxed);
}

PageFaultSource::~PageFaultSource() = default;

// The mutex orders Add and Remove among themselves; Dispatch runs in signal context and reads the
// slots without it. The release store pairs with the acquire load there, so a listener's earlier
// set-up is visible once its pointer is. Adding the same listener twice takes two slots, and a
// full table throws.
void PageFaultSource::Add(IEventListener_PageFault& listener)
{
	std::lock_guard<std::mutex> lock(s_listenerLock);
	for (auto& slot : m_slots)
	{
		if (!slot.load(std::memory_order_relaxed))
		{
			slot.store(&listener, std::memory_order_release);
			return;
		}
	}
	throw Exception::RuntimeError().SetDiagMessage(L"PageFaultSource: too many page-fault listeners.");
}

// Empties every slot holding the listener and leaves the gap in place; Dispatch skips it and a
// later Add may fill it.
void PageFaultSource::Remove(IEventListener_PageFault& listener)
{
	std::lock_guard<std::mutex> lock(s_listenerLock);
	for (auto& slot : m_slots)
	{
		if (slot.load(std::memory_order_relaxed) == &listener)
			slot.store(nullptr, std::memory_order_release);
	}
}

int PageFaultSource::GetListenerCount() const
{
	int count = 0;
	for (const auto& slot : m_slots)
		count += slot.load(std::memory_order_acquire) != nullptr;
	return count;
}

// Asks the listeners in slot order and stops at the first that handles the fault. m_handled is
// shared by all threads, so the call and the following WasHandled must both happen under the fault
// lock.
void PageFaultSource::Dispatch(const PageFaultInfo& info)
{
	m_handled = false;
	for (auto& slot : m_slots)
	{
		IEventListener_PageFault* listener = slot.load(std::memory_order_acquire);
		if (!listener)
			continue;
		listener->DispatchException(info, m_handled);
		if (m_handled)
			break;
	}
}

namespace HostVm
{
bool DispatchPageFault(uintptr_t addr)
{
	// A fault raised while a fault is dispatched is not ours to handle.
	if (t_inDispatch)
		return false;
	// Set before the lock is taken: a nested fault on this thread would otherwise spin forever on
	// a lock the thread itself holds.
	t_inDispatch = true;
	bool handled = false;
	{
		FaultLockGuard lock;
		if (pageFaultSource)
		{
			pageFaultSource->Dispatch(PageFaultInfo{addr});
			handled = pageFaultSource->WasHandled();
		}
	}
	t_inDispatch = false;
	return handled;
}

bool InFaultDispatch()
{
	return t_inDispatch;
}

void RunDeferredFaultWork()
{
	// Copied and cleared first, because the work may fault itself and queue a new record, which
	// clearing afterwards would lose.
	const DeferredFault work = t_deferred;
	t_deferred.kind = DeferredFault::None;
	try
	{
		switch (work.kind)
		{
			case DeferredFault::CommitFailed:
				work.owner->RetryCommitBlocks(work.pageIndex, work.blockCount, work.error);
				break;
			case DeferredFault::WriteDenied:
				assertionFailed(AssertionSite{QN_WIDEN(__FILE__), "BaseVmReserveListener::OnPageFaultEvent", L"false", __LINE__},
					wxString::Format(L"Memory Protection Fault @ 0x%08X (%s)\nModification of this reserve has been disabled (m_allow_writes == false).",
						unsigned(work.addr), work.owner->GetName()));
				break;
			case DeferredFault::ListenerWork:
				work.work(work.addr);
				break;
			case DeferredFault::None:
				break;
		}
	}
	catch (const Exception::BaseException& ex)
	{
		// The faulting access cannot complete and nothing may unwind through its frame.
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		std::abort();
	}
}

// For listeners that need work done outside signal context. The record belongs to the calling
// thread, so this has to be called on the faulting thread during the dispatch.
void DeferFaultWork(void (*work)(uintptr_t arg), uintptr_t arg)
{
	t_deferred = DeferredFault{DeferredFault::ListenerWork, nullptr, work, 0, 0, arg, 0};
}

// An existing source is kept together with its listeners; the handler is installed on each call.
void InstallPageFaultSource()
{
	if (!pageFaultSource)
		pageFaultSource = new PageFaultSource();
	HostSys::InstallFaultHandler(&DispatchPageFault, &faultWorkPending, &RunDeferredFaultWork);
}

void RemovePageFaultSource()
{
	PageFaultSource* source;
	{
		// A fault being dispatched on another thread finishes with the source first.
		FaultLockGuard lock;
		// Dispatch reads the pointer under the same lock, so once it is null no dispatch can still
		// reach the source and it can be deleted unlocked.
		source = pageFaultSource;
		pageFaultSource = nullptr;
	}
	delete source;
}

// --- Host calls ------------------------------------------------------------------------------------

void* Reserve(void* base, size_t size)
{
	return HostSys::MmapReserve(base, size);
}

// Makes at most two attempts. The second follows the out-of-memory handler, which is called only
// for ENOMEM or EAGAIN; other errors fail at once.
bool Commit(void* base, size_t size, const PageAccessMode& mode)
{
	const int error = HostSys::MmapCommit(base, size, PageAccessToProt(mode));
	if (!error)
		return true;
	if (!isLackOfMemory(error) || !outOfMemoryHandler)
		return false;
	outOfMemoryHandler(size);
	return HostSys::MmapCommit(base, size, PageAccessToProt(mode)) == 0;
}

void Decommit(void* base, size_t size)
{
	HostSys::MmapDecommit(base, size);
}

void Zero(void* base, size_t size)
{
	// If the discard fails the range is cleared by writing to it, which needs committed, writable
	// pages.
	if (HostSys::MmapDiscard(base, size) != 0)
		std::memset(base, 0, size);
}

void Release(void* base, size_t size)
{
	if (base)
		HostSys::MmapRelease(base, size);
}

void Protect(void* base, size_t size, const PageAccessMode& mode)
{
	const int error = HostSys::MmapProtect(base, size, PageAccessToProt(mode));
	if (error)
	{
		// The error arrives as a return value, so it is put into errno before the exception object
		// is built.
		errno = error;
		throw Exception::WinApiError().SetDiagMessage(wxString::Format(L"VirtualProtect failed @ 0x%08X -> 0x%08X  (mode=%s)",
			unsigned(uintptr_t(base)), unsigned(uintptr_t(base) + size), mode.ToString()));
	}
}

// Returns null on failure; a page that was reserved but could not be committed is released first,
// so nothing leaks.
void* AllocExecPage()
{
	void* page = HostSys::MmapReserve(nullptr, HostPageSize);
	if (page && HostSys::MmapCommit(page, HostPageSize, PageAccessToProt(PageAccess_Any())) != 0)
	{
		HostSys::MmapRelease(page, HostPageSize);
		page = nullptr;
	}
	return page;
}

void FreeExecPage(void* page)
{
	Release(page, HostPageSize);
}
} // namespace HostVm

// --- VmReservation ---------------------------------------------------------------------------------

namespace
{
// Whole units, rounded down: 0x10000 gives "[64kb]" and 0x180000 gives "[1mb]".
std::string sizeText(size_t bytes)
{
	char text[24];
	if (bytes < 0x100000)
		snprintf(text, sizeof(text), "[%ukb]", unsigned(bytes / 1024));
	else
		snprintf(text, sizeof(text), "[%umb]", unsigned(bytes / 0x100000));
	return text;
}

// A range of the size ending at or below the bound: anywhere first, then the first free spot
// from the bottom of the address space up.
void* reserveBelow(size_t bytes, uintptr_t upperBound)
{
	void* got = HostSys::MmapReserve(nullptr, bytes);
	if (got && uintptr_t(got) + bytes <= upperBound)
		return got;
	if (got)
		HostSys::MmapRelease(got, bytes);
	constexpr uintptr_t step = 0x100000;
	// Comparing with upperBound - addr avoids overflow in addr + bytes. For 0x200000 bytes below
	// 0x400000 the addresses tried are 0x100000 and 0x200000; at 0x300000 only 0x100000 bytes
	// remain and the loop ends.
	for (uintptr_t addr = step; addr < upperBound && bytes <= upperBound - addr; addr += step)
	{
		if (void* at = HostSys::MmapReserve(reinterpret_cast<void*>(addr), bytes))
			return at;
	}
	return nullptr;
}
}

VmReservation::VmReservation(const wxString& name, size_t defaultSize)
	: m_reserve_name(name)
	, m_default_size(defaultSize)
	, m_base(nullptr)
	, m_reserved_pages(0)
	, m_committed_pages(0)
	, m_access(PageAccess_None())
	, m_allow_writes(true)
{
}

VmReservation::~VmReservation()
{
	// Named explicitly because virtual dispatch no longer reaches derived classes in a destructor.
	VmReservation::Release();
}

void VmReservation::LogRange(const void* base, size_t bytes) const
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(6, "%-32s @ 0x%08X -> 0x%08X %s", m_reserve_name.utf8_str().data(),
			unsigned(uintptr_t(base)), unsigned(uintptr_t(base) + bytes), sizeText(bytes).c_str());
}

// Tries the wanted base first, then any place that satisfies the bound. An existing range is
// returned unchanged, whatever size or base is asked for. A size of zero means the default size,
// and if that is zero too the result is null.
void* VmReservation::Reserve(size_t size, uintptr_t base, uintptr_t upperBound)
{
	if (m_base)
		return m_base;
	if (!size)
		size = m_default_size;
	if (!size)
		return nullptr;

	// Rounded up to whole pages: with 4096-byte pages, 5000 bytes take 2 pages.
	const uint32_t pages = uint32_t((size + HostPageSize - 1) / HostPageSize);
	const size_t bytes = size_t(pages) * HostPageSize;

	void* got = nullptr;
	if (base)
	{
		got = HostVm::Reserve(reinterpret_cast<void*>(base), bytes);
		// A range obtained at the wanted base still counts as a miss if it reaches past the bound,
		// and is given back before the search elsewhere.
		if (!got || (upperBound && uintptr_t(got) + bytes > upperBound))
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintWarning("%s: host memory @ 0x%08X -> 0x%08X is unavailable; attempting to map elsewhere...",
					m_reserve_name.utf8_str().data(), unsigned(base), unsigned(base + size));
			if (got)
				HostVm::Release(got, bytes);
			got = nullptr;
		}
	}
	if (!got)
		got = upperBound ? reserveBelow(bytes, upperBound) : HostVm::Reserve(nullptr, bytes);

	if (!got)
	{
		// Emulated memories must lie below the bound: a placement above it is refused.
		if (upperBound)
			throw Exception::VirtualMemoryMapConflict(m_reserve_name)
				.SetDiagMessage(wxString::Format(L"%s: no host memory of %s below 0x%08X is available.", m_reserve_name,
					wxString(sizeText(bytes)), unsigned(upperBound)));
		// Without a bound, failure is reported by null instead of an exception, so callers have to
		// check for it.
		return nullptr;
	}

	m_base = got;
	m_reserved_pages = pages;
	m_committed_pages = 0;
	LogRange(m_base, bytes);
	return m_base;
}

void* VmReservation::ReserveDefault(uintptr_t base, uintptr_t upperBound)
{
	return Reserve(m_default_size, base, upperBound);
}

// Gives the memory back but keeps the address range. This version treats the committed pages as
// one run from the base; VmBitmapReserve, whose blocks may be scattered, overrides it.
void VmReservation::Reset()
{
	if (!m_committed_pages)
		return;
	SetPageAccess(PageAccess_None());
	HostVm::Decommit(m_base, GetCommittedBytes());
	m_committed_pages = 0;
}

void VmReservation::Release()
{
	if (!m_base)
		return;
	HostVm::Release(m_base, GetReserveSizeInBytes());
	m_base = nullptr;
	m_reserved_pages = 0;
	m_committed_pages = 0;
}

// Resizes in place, so pointers into the remaining range stay valid. Growing from 16 to 20 pages
// needs the 4 pages right behind the old end to be free; shrinking from 16 to 10 releases the last
// 6, unless more than 10 are committed. On failure the reservation is unchanged.
bool VmReservation::TryResize(size_t newSize)
{
	if (!m_base)
		return false;
	const uint32_t newPages = uint32_t((newSize + HostPageSize - 1) / HostPageSize);
	if (newPages == m_reserved_pages)
		return true;

	uint8_t* oldEnd = GetPtrEnd();
	if (newPages > m_reserved_pages)
	{
		const uint32_t added = newPages - m_reserved_pages;
		const size_t bytes = size_t(added) * HostPageSize;
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("%-32s is being expanded by %u pages.", m_reserve_name.utf8_str().data(), unsigned(added));
		if (!HostVm::Reserve(oldEnd, bytes))
		{
			Console.PrintWarning("%-32s could not be passively resized due to virtual memory conflict!", m_reserve_name.utf8_str().data());
			Console.Indent().PrintWarning("(attempted to map memory @ 0x%08X -> 0x%08X)", unsigned(uintptr_t(oldEnd)), unsigned(uintptr_t(oldEnd + bytes)));
			return false;
		}
		LogRange(oldEnd, bytes);
		m_reserved_pages = newPages;
		return true;
	}

	// Shrinking never drops committed pages.
	if (newPages < m_committed_pages)
		return false;
	const uint32_t removed = m_reserved_pages - newPages;
	uint8_t* newEnd = static_cast<uint8_t*>(m_base) + size_t(newPages) * HostPageSize;
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("%-32s is being shrunk by %u pages.", m_reserve_name.utf8_str().data(), unsigned(removed));
	HostVm::Release(newEnd, size_t(removed) * HostPageSize);
	LogRange(newEnd, size_t(removed) * HostPageSize);
	m_reserved_pages = newPages;
	return true;
}

bool VmReservation::Commit()
{
	if (!m_base)
		return false;
	if (m_committed_pages)
		return true;
	const bool ok = HostVm::Commit(m_base, GetReserveSizeInBytes(), m_access);
	// The count changes only on success, so a failed commit can be tried again.
	if (ok)
		m_committed_pages = m_reserved_pages;
	return ok;
}

void VmReservation::MakeReadOnly()
{
	m_allow_writes = false;
	SetPageAccess(m_access.Write(false));
}

void VmReservation::RestoreAccess()
{
	m_allow_writes = true;
	SetPageAccess(m_access);
}

void VmReservation::SetPageAccess(const PageAccessMode& mode)
{
	// Uncommitted pages are left alone; they receive m_access when they are committed.
	if (m_committed_pages)
		HostVm::Protect(m_base, GetCommittedBytes(), mode);
}

void VmReservation::SetBaseAddr(uintptr_t addr)
{
	// Ignored once pages are reserved, since release and the fault offsets are worked out from
	// m_base.
	if (!m_reserved_pages)
		m_base = reinterpret_cast<void*>(addr);
}

// --- BaseVmReserveListener -------------------------------------------------------------------------

BaseVmReserveListener::BaseVmReserveListener(const wxString& name, size_t defaultSize)
	: VmReservation(name, defaultSize)
	, m_fault_listener(*this)
	, m_block_pages(4096)
{
	// The first listener reservation sets up fault handling for those that follow.
	if (!pageFaultSource)
		HostVm::InstallPageFaultSource();
	pageFaultSource->Add(m_fault_listener);
}

BaseVmReserveListener::~BaseVmReserveListener()
{
	// The source may already have been removed, and its slots with it. Otherwise the slot is
	// emptied before the base class destructor unmaps the range.
	if (pageFaultSource)
		pageFaultSource->Remove(m_fault_listener);
}

void BaseVmReserveListener::FaultListener::OnPageFaultEvent(const PageFaultInfo& info, bool& handled)
{
	m_owner.OnPageFaultEvent(info, handled);
}

// The size is rounded up to whole pages and the rounded size is returned, which may be larger than
// the one asked for.
size_t BaseVmReserveListener::SetBlockSize(size_t bytes)
{
	m_block_pages = uint32_t((bytes + HostPageSize - 1) / HostPageSize);
	return size_t(m_block_pages) * HostPageSize;
}

// Runs in signal context. Faults outside this reservation return with handled untouched, so the
// source goes on to the next listener.
void BaseVmReserveListener::OnPageFaultEvent(const PageFaultInfo& info, bool& handled)
{
	if (!m_base || info.addr < uintptr_t(m_base))
		return;
	const uintptr_t offset = info.addr - uintptr_t(m_base);
	if (offset / HostPageSize >= m_reserved_pages)
		return;

	if (!m_allow_writes)
	{
		// Reported once (outside signal context); the repeated fault takes the normal course.
		if (t_deniedReported != info.addr)
		{
			t_deniedReported = info.addr;
			t_deferred = DeferredFault{DeferredFault::WriteDenied, this, nullptr, 0, 0, info.addr, 0};
		}
		return;
	}
	OnPageFault(uint32_t(offset / HostPageSize));
	// Also set when the commit failed: the queued retry then has to commit the range, or end the
	// program, before the access is repeated.
	handled = true;
}

// Gives the start address and the number of pages for a run of blocks, or 0 with start untouched
// when nothing applies. With 10 reserved pages and 4 per block, one block from page 8 yields 2
// pages. The product is taken in 64 bits so that a large block count cannot wrap.
uint32_t BaseVmReserveListener::BlockRange(uint32_t pageIndex, uint32_t blockCount, uint8_t*& start) const
{
	if (!m_base || pageIndex >= m_reserved_pages || !blockCount)
		return 0;
	start = static_cast<uint8_t*>(m_base) + size_t(pageIndex) * HostPageSize;
	// The last block may reach past the end of the range: only what is reserved is committed.
	return uint32_t(std::min<uint64_t>(uint64_t(blockCount) * m_block_pages, m_reserved_pages - pageIndex));
}

// Reports each block by its start address, including a shorter last one: 10 pages at 4 per block
// give calls at pages 0, 4 and 8. The page count grows by the real number of pages, not by whole
// blocks.
uint32_t BaseVmReserveListener::CommittedRange(uint8_t* start, uint32_t pages)
{
	const size_t bytes = size_t(pages) * HostPageSize;
	const size_t blockBytes = size_t(m_block_pages) * HostPageSize;
	for (size_t done = 0; done < bytes; done += blockBytes)
		OnCommittedBlock(start + done);
	m_committed_pages += pages;
	return pages;
}

// Returns the number of pages committed, or 0 if the range is empty or the commit was queued for a
// retry. Outside a fault dispatch a failure throws instead.
uint32_t BaseVmReserveListener::CommitBlocks(uint32_t pageIndex, uint32_t blockCount)
{
	uint8_t* start = nullptr;
	const uint32_t pages = BlockRange(pageIndex, blockCount, start);
	if (!pages)
		return 0;
	const size_t bytes = size_t(pages) * HostPageSize;

	if (HostVm::InFaultDispatch())
	{
		// Signal context: commit or queue the rest for the faulting thread.
		const int error = HostSys::MmapCommit(start, bytes, PageAccessToProt(m_access));
		if (error)
		{
			// Neither the out-of-memory handler nor an exception may run here, so the failure is
			// recorded for RunDeferredFaultWork.
			t_deferred = DeferredFault{DeferredFault::CommitFailed, this, nullptr, pageIndex, blockCount, uintptr_t(start), error};
			return 0;
		}
	}
	else if (!HostVm::Commit(start, bytes, m_access))
	{
		ThrowCommitFailure(blockCount, start);
	}
	return CommittedRange(start, pages);
}

void BaseVmReserveListener::ThrowCommitFailure(uint32_t blockCount, const uint8_t* start) const
{
	throw Exception::OutOfMemory(m_reserve_name)
		.SetDiagMessage(wxString::Format(L"An additional %u blocks @ 0x%08x were requested, but could not be committed!",
			blockCount, unsigned(uintptr_t(start))));
}

// Second attempt at a commit that failed during a fault, made on the faulting thread after the
// dispatch. The range is worked out anew from the page index; if it is no longer reserved there is
// nothing to do. An error other than lack of memory goes straight to the exception, which
// RunDeferredFaultWork turns into an abort.
void BaseVmReserveListener::RetryCommitBlocks(uint32_t pageIndex, uint32_t blockCount, int error)
{
	uint8_t* start = nullptr;
	const uint32_t pages = BlockRange(pageIndex, blockCount, start);
	if (!pages)
		return;
	const size_t bytes = size_t(pages) * HostPageSize;
	bool committed = false;
	if (isLackOfMemory(error) && outOfMemoryHandler)
	{
		// The handler runs unlocked (it may fault itself); the commit is serialised with faults.
		outOfMemoryHandler(bytes);
		FaultLockGuard lock;
		committed = HostSys::MmapCommit(start, bytes, PageAccessToProt(m_access)) == 0;
		if (committed)
			CommittedRange(start, pages);
	}
	if (!committed)
		ThrowCommitFailure(blockCount, start);
}

// --- VmBitmapReserve -------------------------------------------------------------------------------

VmBitmapReserve::VmBitmapReserve(const wxString& name, size_t defaultSize)
	: BaseVmReserveListener(name, defaultSize)
	, m_block_count(0)
	, m_block_bitmap(nullptr)
	, m_bitmap_bytes(0)
{
	m_access = PageAccess_ReadWrite();
}

VmBitmapReserve::~VmBitmapReserve()
{
	HostSys::AlignedFree(m_block_bitmap);
}

// Sizes the bitmap for the current reservation, one bit per block, and clears it. 10 pages at 4
// per block make 3 blocks, which need 1 byte, rounded up to 16; 129 blocks need 17 bytes and get
// 32. Callers must have no committed blocks, or save the old bits first.
void VmBitmapReserve::ResizeBitmap()
{
	m_block_count = m_block_pages ? (m_reserved_pages + m_block_pages - 1) / m_block_pages : 0;
	const size_t bytes = ((m_block_count + 7) / 8 + 15) & ~size_t(15);
	if (bytes != m_bitmap_bytes)
	{
		HostSys::AlignedFree(m_block_bitmap);
		m_block_bitmap = bytes ? static_cast<uint8_t*>(HostSys::AlignedMalloc(bytes, 16)) : nullptr;
		if (bytes && !m_block_bitmap)
			throw Exception::OutOfMemory(m_reserve_name)
				.SetDiagMessage(wxString::Format(L"Block bitmap of %u bytes could not be allocated.", unsigned(bytes)));
		m_bitmap_bytes = bytes;
	}
	if (m_block_bitmap)
		std::memset(m_block_bitmap, 0, m_bitmap_bytes);
}

void* VmBitmapReserve::Reserve(size_t size, uintptr_t base, uintptr_t upperBound)
{
	const bool wasReserved = m_base != nullptr;
	void* result = _parent::Reserve(size, base, upperBound);
	// A repeated call returns the existing range, whose committed blocks must keep their bits.
	if (result && !wasReserved && m_block_pages)
		ResizeBitmap();
	return result;
}

size_t VmBitmapReserve::SetBlockSize(size_t bytes)
{
	// Once something is committed the size is fixed, because the bits would then stand for
	// different pages. The size in force is returned, so a caller can tell whether its request was
	// taken.
	if (!m_committed_pages)
	{
		m_block_pages = uint32_t((bytes + HostPageSize - 1) / HostPageSize);
		ResizeBitmap();
	}
	return size_t(m_block_pages) * HostPageSize;
}

bool VmBitmapReserve::IsBlockCommitted(uint32_t block) const
{
	// Block 10 is bit 2 of byte 1. The range test comes first, so a missing bitmap with no blocks
	// is not read.
	return block < m_block_count && (m_block_bitmap[block / 8] & (1u << (block & 7)));
}

int VmBitmapReserve::LastCommittedBlock() const
{
	// The index is signed so that the loop can end below zero.
	for (int block = int(m_block_count) - 1; block >= 0; --block)
		if (IsBlockCommitted(uint32_t(block)))
			return block;
	return -1;
}

void VmBitmapReserve::OnPageFault(uint32_t pageIndex)
{
	// Rounded down to the start of the block: page 10 at 4 pages per block gives first page 8,
	// block 2.
	const uint32_t first = pageIndex - pageIndex % m_block_pages;
	const uint32_t block = first / m_block_pages;
	if (IsBlockCommitted(block))
	{
		// Committed but its rights were changed: give it the reservation's rights back.
		uint8_t* start = nullptr;
		// Another thread may also have committed the block while this one waited for the fault
		// lock; setting the same rights again does no harm then. The host call is used directly
		// because HostVm::Protect throws, which is not allowed in signal context.
		const uint32_t pages = BlockRange(first, 1, start);
		HostSys::MmapProtect(start, size_t(pages) * HostPageSize, PageAccessToProt(m_access));
		return;
	}
	CommitBlocks(first, 1);
}

void VmBitmapReserve::OnCommittedBlock(void* blockAddr)
{
	// Turns the address back into a block number: with 16 KB blocks, an address 32 KB past the
	// base is block 2.
	const uint32_t block = uint32_t((uintptr_t(blockAddr) - uintptr_t(m_base)) / (size_t(m_block_pages) * HostPageSize));
	if (block < m_block_count)
		m_block_bitmap[block / 8] |= uint8_t(1u << (block & 7));
}

void VmBitmapReserve::SetPageAccess(const PageAccessMode& mode)
{
	if (!m_committed_pages)
		return;
	// Committed blocks can lie anywhere in the range, so rights are changed block by block; a
	// protect over one run from the base would miss some and hit uncommitted pages.
	for (uint32_t block = 0; block < m_block_count; ++block)
	{
		if (!IsBlockCommitted(block))
			continue;
		uint8_t* start = nullptr;
		const uint32_t pages = BlockRange(block * m_block_pages, 1, start);
		HostVm::Protect(start, size_t(pages) * HostPageSize, mode);
	}
}

void VmBitmapReserve::Reset()
{
	if (m_committed_pages)
	{
		for (uint32_t block = 0; block < m_block_count; ++block)
		{
			if (!IsBlockCommitted(block))
				continue;
			uint8_t* start = nullptr;
			const uint32_t pages = BlockRange(block * m_block_pages, 1, start);
			HostVm::Decommit(start, size_t(pages) * HostPageSize);
		}
	}
	// The bits must go with the pages: a block still marked committed would only have its rights
	// restored on the next fault, not its memory.
	if (m_block_bitmap)
		std::memset(m_block_bitmap, 0, m_bitmap_bytes);
	m_committed_pages = 0;
}

bool VmBitmapReserve::TryResize(size_t newSize)
{
	const uint32_t newPages = uint32_t((newSize + HostPageSize - 1) / HostPageSize);
	const int last = LastCommittedBlock();
	// Refuses a size that would cut off the last committed block, even if few pages are committed
	// in total. With 4 pages per block and block 1 the last, 8 pages pass and 7 are refused.
	if (last >= 0 && newPages < uint32_t(last + 1) * m_block_pages)
		return false;
	if (!_parent::TryResize(newSize))
		return false;
	// Keep the bits of the blocks that remain.
	uint8_t* oldBits = m_block_bitmap;
	const size_t oldBytes = m_bitmap_bytes;
	// Cleared so that ResizeBitmap allocates a new bitmap instead of freeing or zeroing the old
	// one, whose bits are still to be copied.
	m_block_bitmap = nullptr;
	m_bitmap_bytes = 0;
	ResizeBitmap();
	// The smaller size limits the copy: growing from 16 to 32 bytes copies 16 and leaves the rest
	// zero. When shrinking, the check above ensures that the bits dropped belong to uncommitted
	// blocks.
	if (oldBits)
		std::memcpy(m_block_bitmap, oldBits, std::min(oldBytes, m_bitmap_bytes));
	HostSys::AlignedFree(oldBits);
	return true;
}
