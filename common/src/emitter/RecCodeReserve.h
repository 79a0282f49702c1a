// The reservation in which a recompiler keeps its generated code: read/write/execute pages
// committed block by block on the first write fault, registered with the sampling profiler.
#pragma once

#include "Utilities/VirtualMemory.h"

class RecCodeReserve : public BaseVmReserveListener
{
	typedef BaseVmReserveListener _parent;

protected:
	uint32_t m_def_commit; // pages committed at the first fault
	wxString m_profiler_name;
	bool m_profiler_registered;

public:
	// Default commit in bytes (whole pages count).
	explicit RecCodeReserve(const wxString& name, size_t defCommit = 0);
	~RecCodeReserve() override;

	// Returns the base or null.
	void* Reserve(size_t size = 0, uintptr_t base = 0, uintptr_t upperBound = 0) override;

	virtual void SetProfilerName(const char* shortname);
	virtual void SetProfilerName(const wxString& shortname);

	// Blocks committed at the first fault: the default commit over the block size, rounded up.
	uint32_t DefaultCommitBlocks() const;
	// Throws Exception::OutOfMemory when nothing could be reserved.
	void ThrowIfUnmapped() const;

	uint8_t* GetPtr() const { return static_cast<uint8_t*>(m_base); }
	bool IsProfilerRegistered() const { return m_profiler_registered; }

protected:
	void RegisterProfiler();
	void UnregisterProfiler();

	void OnPageFault(uint32_t pageIndex) override;
	void OnCommittedBlock(void* blockAddr) override {}
};
