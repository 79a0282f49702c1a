// Named ranges of host code for the sampling profiler.
#include "emitter/ProfilerSources.h"

#include "Utilities/Locks.h"

#include <algorithm>
#include <vector>

namespace
{
// Keeps a process-wide list of named host code ranges, guarded by one mutex. Registering,
// unregistering and looking up take the lock first and then search by name, so the iterator from
// the search stays valid until the lock is released.
struct ProfilerSource
{
	wxString Name;
	const void* Base;
	uint32_t Size;
};

Threading::Mutex& profilerLock()
{
	static Threading::Mutex lock;
	return lock;
}

std::vector<ProfilerSource>& profilerSources()
{
	static std::vector<ProfilerSource> sources;
	return sources;
}

std::vector<ProfilerSource>::iterator findSource(const wxString& name)
{
	auto& sources = profilerSources();
	return std::find_if(sources.begin(), sources.end(), [&](const ProfilerSource& s) { return s.Name == name; });
}
}

void profilerRegisterSource(const wxString& name, const void* base, uint32_t size)
{
	Threading::ScopedMutexLock lock(profilerLock());
	// A duplicate keeps its first range, even when the new base or size differs.
	if (findSource(name) == profilerSources().end())
		profilerSources().push_back({name, base, size});
}

void profilerUnregisterSource(const wxString& name)
{
	Threading::ScopedMutexLock lock(profilerLock());
	const auto it = findSource(name);
	if (it != profilerSources().end())
		profilerSources().erase(it);
}

bool profilerFindSource(const wxString& name, const void*& base, uint32_t& size)
{
	Threading::ScopedMutexLock lock(profilerLock());
	const auto it = findSource(name);
	// On a miss the caller's base and size stay untouched.
	if (it == profilerSources().end())
		return false;
	base = it->Base;
	size = it->Size;
	return true;
}
