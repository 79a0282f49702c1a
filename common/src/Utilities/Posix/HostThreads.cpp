// Platform layer: thread names, kernel ids, per-thread CPU clocks, monotonic timed waits,
// debugger presence and CPU affinity.
#include "Utilities/PlatformLayer.h"

#include <valgrind/helgrind.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace HostSys
{
void SetCurrentThreadName(const char* name)
{
	// The kernel keeps 15 bytes; cut before a UTF-8 continuation byte so the name stays valid.
	char buf[16];
	size_t len = name ? std::strlen(name) : 0;
	if (len > 15)
	{
		len = 15;
		while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80)
			--len;
	}
	if (len)
		std::memcpy(buf, name, len);
	buf[len] = 0;
	pthread_setname_np(pthread_self(), buf);
}

uint32_t GetCurrentThreadNativeId()
{
	return static_cast<uint32_t>(syscall(SYS_gettid));
}

bool IsProcessMainThread()
{
	return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

bool GetCurrentThreadCpuClock(ThreadCpuClock& clock)
{
	clockid_t id;
	if (pthread_getcpuclockid(pthread_self(), &id) != 0)
		return false;
	clock = static_cast<ThreadCpuClock>(id);
	return true;
}

uint64_t GetThreadCpuTime(ThreadCpuClock clock)
{
	timespec ts;
	if (clock_gettime(static_cast<clockid_t>(clock), &ts) != 0)
		return 0;
	return uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100u;
}

static timespec MonotonicDeadline(int64_t ms)
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	if (ms < 0)
		ms = 0;
	const int64_t nsec = int64_t(ts.tv_nsec) + (ms % 1000) * 1000000;
	ts.tv_sec += static_cast<time_t>(ms / 1000 + nsec / 1000000000);
	ts.tv_nsec = static_cast<long>(nsec % 1000000000);
	return ts;
}

// Helgrind does not intercept the clock-based waits: announce their successes to it
// (the requests cost a few instructions outside valgrind).
int MutexLockTimed(pthread_mutex_t* mutex, int64_t ms)
{
	const timespec deadline = MonotonicDeadline(ms);
	VALGRIND_HG_MUTEX_LOCK_PRE(mutex, 1);
	const int err = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
	if (err == 0)
		VALGRIND_HG_MUTEX_LOCK_POST(mutex);
	return err;
}

int SemaphoreWaitTimed(sem_t* sema, int64_t ms)
{
	const timespec deadline = MonotonicDeadline(ms);
	int err;
	do
		err = sem_clockwait(sema, CLOCK_MONOTONIC, &deadline) == 0 ? 0 : errno;
	while (err == EINTR);
	if (err == 0)
		VALGRIND_HG_SEM_WAIT_POST(sema);
	return err;
}

bool IsDebuggerAttached()
{
	FILE* f = std::fopen("/proc/self/status", "re");
	if (!f)
		return false;
	char line[256];
	long tracer = 0;
	while (std::fgets(line, sizeof(line), f))
	{
		if (std::strncmp(line, "TracerPid:", 10) == 0)
		{
			tracer = std::strtol(line + 10, nullptr, 10);
			break;
		}
	}
	std::fclose(f);
	return tracer != 0;
}

void BreakIntoDebugger()
{
	// An untraced SIGTRAP ends the process.
	if (IsDebuggerAttached())
		std::raise(SIGTRAP);
}

bool GetProcessAffinityMask(uint32_t& processMask, uint32_t& systemMask)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) != 0)
		return false;
	processMask = 0;
	for (int i = 0; i < 32; ++i)
		if (CPU_ISSET(i, &set))
			processMask |= 1u << i;
	const long cpus = sysconf(_SC_NPROCESSORS_CONF);
	systemMask = cpus >= 32 ? ~0u : cpus > 0 ? (1u << cpus) - 1 : processMask;
	return true;
}

uint32_t SetThreadAffinityMask(uint32_t mask)
{
	cpu_set_t old;
	CPU_ZERO(&old);
	if (mask == 0 || sched_getaffinity(0, sizeof(old), &old) != 0)
		return 0;
	cpu_set_t set;
	CPU_ZERO(&set);
	for (int i = 0; i < 32; ++i)
		if (mask & (1u << i))
			CPU_SET(i, &set);
	if (sched_setaffinity(0, sizeof(set), &set) != 0)
		return 0;
	uint32_t previous = 0;
	for (int i = 0; i < 32; ++i)
		if (CPU_ISSET(i, &old))
			previous |= 1u << i;
	return previous;
}
}
