// Sampling of other threads' program counters (SIGPROF) and module lookup through /proc/self/maps.
#include "Utilities/PlatformLayer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ucontext.h>
#include <vector>

namespace
{
// Finds where another thread is executing by sending it SIGPROF: the handler runs on that thread,
// stores the interrupted program counter and posts a semaphore on which the requester waits. The
// mutex admits one request at a time, because all of them share that one counter and semaphore. A
// separate lookup finds the file mapped at an address by parsing the process's memory map afresh
// on each call.
std::mutex s_sampleMutex;
sem_t s_sampleDone;
std::atomic<uintptr_t> s_samplePc{0};
std::once_flag s_installOnce;

void sampleHandler(int, siginfo_t*, void* context)
{
	// sem_post may change errno, and the interrupted code must find its own value again.
	const int savedErrno = errno;
	const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
	s_samplePc.store(uintptr_t(uc->uc_mcontext.gregs[REG_RIP]), std::memory_order_relaxed);
#else
	s_samplePc.store(uintptr_t(uc->uc_mcontext.gregs[REG_EIP]), std::memory_order_relaxed);
#endif
	// Posted after the store, so a woken requester finds the counter already written.
	sem_post(&s_sampleDone); // async-signal-safe
	errno = savedErrno;
}

void installSampleHandler()
{
	sem_init(&s_sampleDone, 0, 0);
	struct sigaction sa;
	std::memset(&sa, 0, sizeof(sa));
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_SIGINFO | SA_RESTART;
	sa.sa_sigaction = sampleHandler;
	sigaction(SIGPROF, &sa, nullptr);
}

struct MapEntry
{
	uintptr_t start;
	uintptr_t end;
	std::string path;
};

std::vector<MapEntry> readMaps()
{
	std::vector<MapEntry> maps;
	FILE* f = std::fopen("/proc/self/maps", "r");
	if (!f)
		return maps;
	char line[4096 + 128];
	while (std::fgets(line, sizeof(line), f))
	{
		unsigned long long start = 0, end = 0;
		int pathAt = 0;
		// Only the two addresses count as conversions; %n records where the path begins. An
		// anonymous mapping leaves just the newline there, which the trimming below turns into an
		// empty path.
		if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2)
			continue;
		std::string path = pathAt > 0 ? std::string(line + pathAt) : std::string();
		while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
			path.pop_back();
		maps.push_back({uintptr_t(start), uintptr_t(end), path});
	}
	std::fclose(f);
	return maps;
}
} // namespace

namespace HostSys
{
bool SampleThreadPc(pthread_t thread, uintptr_t& pc)
{
	std::call_once(s_installOnce, installSampleHandler);
	std::lock_guard<std::mutex> lock(s_sampleMutex);
	while (sem_trywait(&s_sampleDone) == 0)
	{
		// a late answer of an earlier sample
	}
	if (pthread_kill(thread, SIGPROF) != 0)
		return false;
	// After 100 ms without an answer the call gives up and leaves pc untouched.
	if (SemaphoreWaitTimed(&s_sampleDone, 100) != 0)
		return false;
	pc = s_samplePc.load(std::memory_order_relaxed);
	return true;
}

bool QueryModule(uintptr_t address, std::string& path, uintptr_t& base, size_t& size)
{
	const std::vector<MapEntry> maps = readMaps();
	for (size_t i = 0; i < maps.size(); ++i)
	{
		if (address < maps[i].start || address >= maps[i].end)
			continue;
		const std::string& name = maps[i].path;
		// Anonymous memory and entries such as [heap] have no absolute path and are not modules.
		if (name.empty() || name[0] != '/')
			return false;
		// A file is usually mapped in several pieces. The run grows both ways while the path is
		// the same and the ranges touch: 0x1000-0x2000 and 0x2000-0x5000 give base 0x1000 and size
		// 0x4000.
		size_t first = i, last = i;
		while (first > 0 && maps[first - 1].path == name && maps[first - 1].end == maps[first].start)
			--first;
		while (last + 1 < maps.size() && maps[last + 1].path == name && maps[last + 1].start == maps[last].end)
			++last;
		path = name;
		base = maps[first].start;
		size = maps[last].end - maps[first].start;
		return true;
	}
	return false;
}
} // namespace HostSys
