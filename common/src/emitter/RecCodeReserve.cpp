// Reservation for generated code.
#include "emitter/RecCodeReserve.h"

#include "debug/Profiler.h"

#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"

#include <wx/intl.h>

namespace
{
// Commits pages for generated code in 32-page blocks as they fault, and lists the reserved range
// with the sampling profiler. Registration needs both a name and a mapped base, so Reserve and
// SetProfilerName each try it and the later of the two succeeds. The destructor takes the name off
// the list again.
constexpr uint32_t RecBlockPages = 32; // 128 KB
}

RecCodeReserve::RecCodeReserve(const wxString& name, size_t defCommit)
	: _parent(name)
	, m_def_commit(uint32_t(defCommit / HostPageSize))
	, m_profiler_registered(false)
{
	m_access = PageAccess_Any();
	m_block_pages = RecBlockPages;
}

RecCodeReserve::~RecCodeReserve()
{
	UnregisterProfiler();
}

void* RecCodeReserve::Reserve(size_t size, uintptr_t base, uintptr_t upperBound)
{
	if (!_parent::Reserve(size, base, upperBound))
		return nullptr;
	RegisterProfiler();
	return m_base;
}

void RecCodeReserve::SetProfilerName(const char* shortname)
{
	SetProfilerName(fromUTF8(shortname));
}

void RecCodeReserve::SetProfilerName(const wxString& shortname)
{
	m_profiler_name = shortname;
	RegisterProfiler();
}

void RecCodeReserve::RegisterProfiler()
{
	if (m_profiler_name.IsEmpty() || !m_base)
		return;
	profilerRegisterSource(m_profiler_name, m_base, m_reserved_pages * uint32_t(HostPageSize));
	m_profiler_registered = true;
}

void RecCodeReserve::UnregisterProfiler()
{
	if (m_profiler_registered)
		profilerUnregisterSource(m_profiler_name);
}

uint32_t RecCodeReserve::DefaultCommitBlocks() const
{
	// Rounds up: with 32-page blocks, 33 pages give (33 + 31) / 32 = 2 blocks, and 0 pages give 0.
	return (m_def_commit + m_block_pages - 1) / m_block_pages;
}

void RecCodeReserve::ThrowIfUnmapped() const
{
	if (m_base)
		return;
	throw Exception::OutOfMemory(m_reserve_name)
		.SetDiagMessage(L"Recompiled code cache could not be mapped.")
		.SetDisplayMessage(wxGetTranslation(
			L"This recompiler was unable to reserve contiguous memory required for internal caches.  This error can "
			L"be caused by low virtual memory resources, such as a small or disabled swapfile, or by another program "
			L"that is hogging a lot of memory."));
}

// A fault on page 70 commits from page 70 - 70 % 32 = 64.
void RecCodeReserve::OnPageFault(uint32_t pageIndex)
{
	uint32_t blocks = 1;
	// The default commit applies while nothing is committed yet; with a default of 0 the first
	// fault gets one block.
	if (m_committed_pages == 0 && m_def_commit != 0)
		blocks = DefaultCommitBlocks();
	// Whole blocks from the block boundary; the base class stops at the reservation's end.
	CommitBlocks(pageIndex - pageIndex % m_block_pages, blocks);
}
