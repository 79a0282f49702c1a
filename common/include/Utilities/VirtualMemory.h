// Host address-space reservations: reserved once (no access), committed wholly or block by block
// when their pages fault, protected, decommitted and released; and the process-wide page-fault
// source whose listeners commit faulting pages.
//
// Faults arrive in the platform layer's SIGSEGV/SIGBUS handler. Listeners run there, in signal
// context: they may only commit or unprotect pages and update plain fields. Anything else a fault
// needs (log lines, the out-of-memory callback with its retry, assertion reports, the
// out-of-memory failure) is queued for the faulting thread, which runs it right after the
// handler returns and before the faulting instruction is executed again.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t HostPageSize = 4096;

struct PageAccessMode
{
	uint8_t m_read;
	uint8_t m_write;
	uint8_t m_exec;

	constexpr bool CanRead() const { return m_read != 0; }
	constexpr bool CanWrite() const { return m_write != 0; }
	constexpr bool CanExecute() const { return m_exec != 0; }
	constexpr bool IsNone() const { return !m_read && !m_write && !m_exec; }

	constexpr PageAccessMode Write(bool allow = true) const { return {m_read, uint8_t(allow), m_exec}; }

	// "Read", "Write", "Exec" of the set flags, "Only" after a single flag; "NoAccess" when none.
	wxString ToString() const;
};

constexpr PageAccessMode PageAccess_None() { return {0, 0, 0}; }
constexpr PageAccessMode PageAccess_ReadOnly() { return {1, 0, 0}; }
constexpr PageAccessMode PageAccess_ReadWrite() { return {1, 1, 0}; }
constexpr PageAccessMode PageAccess_ReadExec() { return {1, 0, 1}; }
constexpr PageAccessMode PageAccess_Any() { return {1, 1, 1}; }

// PROT_* bits of a mode: no read right means no access at all.
int PageAccessToProt(const PageAccessMode& mode);

struct PageFaultInfo
{
	uintptr_t addr;
};

// A listener of the page-fault source. Runs in signal context (see above).
class IEventListener_PageFault
{
public:
	virtual ~IEventListener_PageFault() = default;
	// Must not be called; reports a failed check.
	virtual void DispatchEvent(const PageFaultInfo& info);
	virtual void DispatchException(const PageFaultInfo& info, bool& handled);
	virtual void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) {}
};

// The listeners of page faults; dispatch stops at the first listener that sets handled.
// Registration takes a lock; dispatch reads a fixed table of atomic slots, so it runs in signal
// context without locks or allocation.
class PageFaultSource
{
public:
	static constexpr int MaxListeners = 64;

	PageFaultSource();
	virtual ~PageFaultSource();

	virtual void Add(IEventListener_PageFault& listener);
	virtual void Remove(IEventListener_PageFault& listener);
	// Clears handled, then offers the fault to each listener in slot order.
	virtual void Dispatch(const PageFaultInfo& info);

	bool WasHandled() const { return m_handled; }
	int GetListenerCount() const;

protected:
	std::atomic<IEventListener_PageFault*> m_slots[MaxListeners];
	bool m_handled;
};

extern PageFaultSource* pageFaultSource;

// Callback for a commit that failed for lack of memory (argument: bytes); the commit is retried
// once after it returns. Always called outside signal context.
extern void (*outOfMemoryHandler)(size_t bytes);

namespace HostVm
{
// Reserve without access; null on failure. A wanted base is asked for without replacing anything.
void* Reserve(void* base, size_t size);
// Commit with the mode; on lack of memory calls outOfMemoryHandler once and retries once.
bool Commit(void* base, size_t size, const PageAccessMode& mode);
// Returns the pages' contents to the host and leaves them without access.
void Decommit(void* base, size_t size);
// Zeroes committed pages by handing their contents back to the host (they keep their rights and
// take no host memory until written again); falls back to writing zeros.
void Zero(void* base, size_t size);
// Releases the whole range; null does nothing.
void Release(void* base, size_t size);
// Throws Exception::WinApiError on failure.
void Protect(void* base, size_t size, const PageAccessMode& mode);
// One page with read-write-execute rights, anywhere; null on failure.
void* AllocExecPage();
void FreeExecPage(void* page);

// Creates pageFaultSource and installs the fault handler; called before any listening reservation.
void InstallPageFaultSource();
// Deletes pageFaultSource (the fault handler stays, passing every fault on).
void RemovePageFaultSource();
// The fault handler's entry: true when a listener handled the fault at addr. Signal-safe.
bool DispatchPageFault(uintptr_t addr);
// Runs the work that a fault on the calling thread queued; called by the platform layer right
// after the fault handler returned, on the faulting thread, outside signal context.
void RunDeferredFaultWork();
// True while the calling thread dispatches a page fault (signal context).
bool InFaultDispatch();
// For a listener in signal context: work(arg) runs on the faulting thread right after the handler
// returns, outside signal context, before the access is retried. One piece of work per fault.
void DeferFaultWork(void (*work)(uintptr_t arg), uintptr_t arg);
}

class VmReservation
{
protected:
	wxString m_reserve_name;
	size_t m_default_size;
	void* m_base;
	uint32_t m_reserved_pages;
	uint32_t m_committed_pages;
	PageAccessMode m_access;
	bool m_allow_writes;

public:
	VmReservation(const wxString& name, size_t defaultSize = 0);
	virtual ~VmReservation();

	// Returns the base (the existing one when already reserved). A range that cannot be placed
	// below a non-zero upper bound throws Exception::VirtualMemoryMapConflict.
	virtual void* Reserve(size_t size = 0, uintptr_t base = 0, uintptr_t upperBound = 0);
	virtual void* ReserveDefault(uintptr_t base = 0, uintptr_t upperBound = 0);
	virtual void Reset();
	virtual void Release();
	virtual bool TryResize(size_t newSize);
	virtual bool Commit();
	virtual void MakeReadOnly();
	virtual void RestoreAccess();
	virtual void SetPageAccess(const PageAccessMode& mode);

	void SetAccessMode(const PageAccessMode& mode) { m_access = mode; }
	// Taken only while nothing is reserved.
	void SetBaseAddr(uintptr_t addr);

	const wxString& GetName() const { return m_reserve_name; }
	void* GetPtr() const { return m_base; }
	uint8_t* GetPtrEnd() const { return static_cast<uint8_t*>(m_base) + GetReserveSizeInBytes(); }
	bool IsOk() const { return m_base != nullptr; }
	bool IsCommitted() const { return m_committed_pages != 0; }
	uint32_t GetReservedPages() const { return m_reserved_pages; }
	uint32_t GetCommittedPages() const { return m_committed_pages; }
	size_t GetReserveSizeInBytes() const { return size_t(m_reserved_pages) * HostPageSize; }
	size_t GetCommittedBytes() const { return size_t(m_committed_pages) * HostPageSize; }
	const PageAccessMode& GetAccessMode() const { return m_access; }
	bool AllowsWrites() const { return m_allow_writes; }

protected:
	void LogRange(const void* base, size_t bytes) const;
};

// A reservation that commits blocks when its pages fault.
class BaseVmReserveListener : public VmReservation
{
	typedef VmReservation _parent;

	class FaultListener : public IEventListener_PageFault
	{
		BaseVmReserveListener& m_owner;

	public:
		explicit FaultListener(BaseVmReserveListener& owner) : m_owner(owner) {}
		void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) override;
	};

protected:
	FaultListener m_fault_listener;
	uint32_t m_block_pages;

public:
	explicit BaseVmReserveListener(const wxString& name, size_t defaultSize = 0);
	~BaseVmReserveListener() override;

	virtual size_t SetBlockSize(size_t bytes);
	uint32_t GetBlockPages() const { return m_block_pages; }
	// Commits count blocks from the page index (never past the reservation's end); returns the
	// pages committed. Outside fault context a failure throws Exception::OutOfMemory.
	virtual uint32_t CommitBlocks(uint32_t pageIndex, uint32_t blockCount);

protected:
	virtual void OnPageFault(uint32_t pageIndex) = 0;
	virtual void OnCommittedBlock(void* blockAddr) = 0;

public:
	// Called by the fault listener (signal context).
	void OnPageFaultEvent(const PageFaultInfo& info, bool& handled);
	// After a commit in fault context failed with error: the out-of-memory callback (for lack of
	// memory), one retry, then Exception::OutOfMemory. Outside fault context.
	void RetryCommitBlocks(uint32_t pageIndex, uint32_t blockCount, int error);

protected:
	uint32_t BlockRange(uint32_t pageIndex, uint32_t blockCount, uint8_t*& start) const;
	uint32_t CommittedRange(uint8_t* start, uint32_t pages);
	[[noreturn]] void ThrowCommitFailure(uint32_t blockCount, const uint8_t* start) const;
};

// A fault-committed reservation that keeps a bitmap of its committed blocks.
class VmBitmapReserve : public BaseVmReserveListener
{
	typedef BaseVmReserveListener _parent;

protected:
	uint32_t m_block_count;
	uint8_t* m_block_bitmap;  // bit i & 7 of byte i / 8 for block i; size a multiple of 16
	size_t m_bitmap_bytes;

public:
	explicit VmBitmapReserve(const wxString& name, size_t defaultSize = 0);
	~VmBitmapReserve() override;

	void* Reserve(size_t size = 0, uintptr_t base = 0, uintptr_t upperBound = 0) override;
	void Reset() override;
	bool TryResize(size_t newSize) override;
	// Changes the rights of the committed blocks; their contents stay.
	void SetPageAccess(const PageAccessMode& mode) override;
	size_t SetBlockSize(size_t bytes) override;

	uint32_t GetBlockCount() const { return m_block_count; }
	bool IsBlockCommitted(uint32_t block) const;
	const uint8_t* GetBitmap() const { return m_block_bitmap; }

protected:
	void OnPageFault(uint32_t pageIndex) override;
	void OnCommittedBlock(void* blockAddr) override;
	void ResizeBitmap();
	int LastCommittedBlock() const;
};
