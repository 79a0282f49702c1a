// Sampling profiler: code-range registry, sample counting, report and sampling thread.
#include "debug/Profiler.h"

#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"

#include <algorithm>
#include <ctime>
#include <mutex>

// Attributes program-counter samples to registered code ranges or, failing that, to the host
// module holding the address. profilerStart launches profilerThreadProc, which samples the threads
// in a loop and passes the addresses to profilerSampleTurn; that counts them and calls
// profilerReport once enough turns have gathered. The source list is shared between threads under
// s_profilerLock, while the module records have no lock and belong to the sampling thread.
// profilerStop clears this flag and joins the thread.
std::atomic<bool> profilerActive{false};

namespace
{
// Guards the source list always: code reservations come and go on several threads, and the
// sampling thread walks the list while it runs.
// Initialised before any code runs and never destroyed: code reservations register from any
// thread, also during static construction, and unregister during process exit.
// (std::mutex has a constant initialiser.)
std::mutex s_profilerLock;
std::vector<ProfilerSource>* s_profilerSources = nullptr; // created under the lock
using ProfilerLockGuard = std::lock_guard<std::mutex>;

// The source list; the caller holds the lock.
std::vector<ProfilerSource>& profilerSources()
{
	if (!s_profilerSources)
		s_profilerSources = new std::vector<ProfilerSource>();
	return *s_profilerSources;
}

// Belongs to the sampling thread (or to whoever feeds samples by hand).
std::map<wxString, ProfilerModule>& profilerModules()
{
	static std::map<wxString, ProfilerModule> modules;
	return modules;
}

// Both key and name of the single record that collects samples QueryModule cannot place.
const wchar_t* const UnknownModule = L"[Unknown]";

// The iterator is valid only while the caller keeps holding the lock, since another thread may add
// or erase sources afterwards.
std::vector<ProfilerSource>::iterator findSource(const wxString& name)
{
	auto& sources = profilerSources();
	return std::find_if(sources.begin(), sources.end(), [&](const ProfilerSource& s) { return s.name == name; });
}

// The lines of VU recompilers that are not in use are left out of the report.
bool isUnusedVuSource(const wxString& line, const ProfilerVuChoice& vu)
{
	// The search runs on the formatted line, which contains the source name. With only useMicroVu0
	// set, mVU1 lines are dropped while mVU0 and sVU lines stay; with neither flag set, every line
	// containing mVU goes.
	if (vu.useMicroVu0 && vu.useMicroVu1)
		return line.Contains(L"sVU");
	if (vu.useMicroVu0)
		return line.Contains(L"mVU1");
	if (vu.useMicroVu1)
		return line.Contains(L"mVU0");
	return line.Contains(L"mVU");
}

pthread_t s_samplerThread;
// Tells whether there is a thread to join. It is a plain bool, so start and stop must not run at
// the same time.
bool s_samplerRunning = false;
ProfilerThreads s_sampled;
} // namespace

void ProfilerModule::SpanFromAddress(uintptr_t address, bool takeName)
{
	std::string path;
	uintptr_t moduleBase = 0;
	size_t moduleSize = 0;
	if (!HostSys::QueryModule(address, path, moduleBase, moduleSize))
	{
		// Without a module the span shrinks to the one sampled byte, and name keeps what it had.
		base = address;
		size = 1;
		end = address;
		return;
	}
	base = moduleBase;
	size = uint32_t(moduleSize);
	// The end is inclusive: base 0x1000 with size 0x200 ends at 0x11ff.
	end = base + size - 1;
	if (takeName)
	{
		const size_t slash = path.rfind('/');
		name = wxString::FromUTF8(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
	}
}

wxString ProfilerModule::FormatLine(uint32_t samples) const
{
	// For example, 125 hits in 500 samples print as 25.00%.
	const float share = float(double(hits) * 100.0 / double(samples));
	return wxString::Format(L"| %s: %2.2f%% |", name, double(share));
}

void profilerRegisterSource(const wxString& name, const void* base, uint32_t size)
{
	ProfilerLockGuard lock(s_profilerLock);
	// Lookup and insertion share one lock hold, so two threads registering the same name cannot
	// both add it. The range listed first stays, even if the new one differs.
	if (findSource(name) != profilerSources().end())
		return;
	ProfilerSource source;
	source.base = reinterpret_cast<uintptr_t>(base);
	source.end = source.base + size - 1;
	source.size = size;
	source.name = name;
	profilerSources().push_back(source);
}

void profilerUnregisterSource(const wxString& name)
{
	ProfilerLockGuard lock(s_profilerLock);
	const auto it = findSource(name);
	if (it != profilerSources().end())
		profilerSources().erase(it);
}

bool profilerHasSource(const wxString& name)
{
	ProfilerLockGuard lock(s_profilerLock);
	return findSource(name) != profilerSources().end();
}

bool profilerFindSource(const wxString& name, const void*& base, uint32_t& size)
{
	ProfilerLockGuard lock(s_profilerLock);
	const auto it = findSource(name);
	if (it == profilerSources().end())
		return false;
	base = reinterpret_cast<const void*>(it->base);
	size = it->size;
	return true;
}

bool profilerCountInSources(uintptr_t address)
{
	ProfilerLockGuard lock(s_profilerLock);
	for (ProfilerSource& source : profilerSources())
	{
		// A size of zero makes end equal base - 1, which for base 0 wraps to the highest address
		// and would match everything; hence the size test. Where ranges overlap, the one
		// registered earlier gets the hit.
		if (source.size != 0 && source.base <= address && address <= source.end)
		{
			++source.hits;
			return true;
		}
	}
	return false;
}

size_t profilerModulePathOf(uintptr_t address, wxString& path)
{
	std::string name;
	uintptr_t base = 0;
	size_t size = 0;
	if (!HostSys::QueryModule(address, name, base, size))
	{
		path.clear();
		return 0;
	}
	path = wxString::FromUTF8(name.c_str());
	return path.length();
}

void profilerCountInModule(uintptr_t address)
{
	wxString path;
	const bool hasPath = profilerModulePathOf(address, path) != 0;
	const wxString key = hasPath ? path : wxString(UnknownModule);
	auto& modules = profilerModules();
	const auto it = modules.find(key);
	if (it != modules.end())
	{
		// A known module needs only its counter raised; its span was filled at its first sample.
		++it->second.hits;
		return;
	}
	ProfilerModule record;
	// The record shows just the file name, but the map key is the full path, so equally named
	// modules in different directories stay apart.
	if (hasPath)
		record.SpanFromAddress(address, true);
	else
	{
		record.name = UnknownModule;
		record.base = address;
		record.end = address;
		record.size = 1;
	}
	record.hits = 1;
	modules.emplace(key, record);
}

const std::map<wxString, ProfilerModule>& profilerModuleRecords()
{
	return profilerModules();
}

void profilerClearModules()
{
	profilerModules().clear();
}

wxString profilerReport(uint32_t turns, const ProfilerVuChoice& vu)
{
	wxString codeList, moduleList;
	uint32_t total = 0;
	{
		ProfilerLockGuard lock(s_profilerLock);
		for (ProfilerSource& source : profilerSources())
		{
			const wxString line = source.FormatLine(turns);
			if (!isUnusedVuSource(line, vu))
				codeList += line;
			// Hidden VU lines still count towards the total. Resetting the hits within the same
			// lock hold means no sample falls between reading and clearing.
			total += source.hits;
			source.hits = 0;
		}
	}
	// A turn counts once even when it samples two threads, so the total may pass 100%: 501 turns
	// with both threads in sources give 1002 hits, or 200.00%.
	codeList += wxString::Format(L"| Recs Total: %2.2f%% |", double(float(double(total) * 100.0 / double(turns))));

	std::vector<ProfilerModule> sorted;
	for (const auto& entry : profilerModules())
		sorted.push_back(entry.second);
	// Busiest modules come first; the order among equal hit counts is unspecified.
	std::sort(sorted.begin(), sorted.end(), [](const ProfilerModule& a, const ProfilerModule& b) { return a.hits > b.hits; });
	for (const ProfilerModule& module : sorted)
		moduleList += module.FormatLine(turns);

	const wxString text = L"Sampling Profiler Results:\n" + codeList + L"\n" + moduleList + L"\n";
	Console.PrintLine("%s", text.utf8_str().data());
	if (Console.SetTitle)
		Console.SetTitle(codeList);
	profilerModules().clear();
	return text;
}

void profilerSampleTurn(uint32_t& turns, uintptr_t mainPc, const uintptr_t* secondPc, const ProfilerVuChoice& vu)
{
	// The check precedes the counting, so a report covers 501 complete turns and the current
	// sample opens the next period.
	if (turns > 500)
	{
		profilerReport(turns, vu);
		turns = 0;
	}
	if (!profilerCountInSources(mainPc))
		profilerCountInModule(mainPc);
	if (secondPc)
		profilerCountInSources(*secondPc);
	++turns;
}

void* profilerThreadProc(void* arg)
{
	const ProfilerThreads threads = *static_cast<const ProfilerThreads*>(arg);
	HostSys::SetCurrentThreadName("Profiler");
	profilerModules().clear();
	uint32_t turns = 0;
	while (profilerActive.load())
	{
		const timespec pause{0, 5 * 1000 * 1000};
		nanosleep(&pause, nullptr);
		uintptr_t mainPc = 0, secondPc = 0;
		// A thread that does not answer (it ended) gives no sample this turn.
		if (!HostSys::SampleThreadPc(threads.main, mainPc))
			continue;
		const bool haveSecond = threads.hasSecond && HostSys::SampleThreadPc(threads.second, secondPc);
		profilerSampleTurn(turns, mainPc, haveSecond ? &secondPc : nullptr, threads.vu);
	}
	return reinterpret_cast<void*>(intptr_t(-1));
}

bool profilerStart(const ProfilerThreads& threads)
{
	if (s_samplerRunning)
		return false;
	// The thread receives a pointer to this static copy, so the caller's object may go away after
	// the call.
	s_sampled = threads;
	// Must be set before the thread is created: its loop tests the flag at once and would end if
	// it were still false.
	profilerActive.store(true);
	if (pthread_create(&s_samplerThread, nullptr, profilerThreadProc, &s_sampled) != 0)
	{
		profilerActive.store(false);
		return false;
	}
	s_samplerRunning = true;
	return true;
}

void profilerStop()
{
	if (!s_samplerRunning)
		return;
	// Clearing comes before the join, which otherwise would wait forever on the loop.
	profilerActive.store(false);
	pthread_join(s_samplerThread, nullptr);
	s_samplerRunning = false;
}
