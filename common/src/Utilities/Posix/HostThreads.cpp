// Platform layer: thread names, kernel ids, per-thread CPU clocks, monotonic timed waits,
// debugger presence and CPU affinity.
#include "Utilities/PlatformLayer.h"

#include <valgrind/helgrind.h>

#include <algorithm>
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
// Timed waits turn a relative millisecond count into an absolute deadline on the monotonic clock,
// so wall-clock changes do not stretch them and an interrupted wait can resume with the same
// deadline. The affinity functions act on the calling thread and size their CPU sets at run time.
// A CPU clock is obtained on the thread it measures and is read later through its handle. The
// waits report failure as an error code, the queries as false or zero.
void SetCurrentThreadName(const char* name)
{
	// The kernel keeps 15 bytes; cut before a UTF-8 continuation byte so the name stays valid.
	char buf[16];
	size_t len = name ? std::strlen(name) : 0;
	if (len > 15)
	{
		len = 15;
		// name[len] is the first byte dropped; if it continues a character, the cut moves back to
		// that character's start. With 14 ASCII bytes and a two-byte character, len goes from 15
		// to 14.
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
	// On Linux the first thread's kernel id equals the process id.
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
	// Counted in units of 100 ns, so one second is 10,000,000.
	return uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100u;
}

static timespec MonotonicDeadline(int64_t ms)
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	// A negative timeout becomes a deadline that has already arrived.
	if (ms < 0)
		ms = 0;
	// The nanoseconds may pass one second and must carry: 1500 ms from 700,000,000 ns sums to
	// 1,200,000,000, so the seconds grow by 1 + 1 and 200,000,000 ns remain.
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
	// The 1 announces a try-lock, since this attempt may give up.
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

int HostCpuCount()
{
	// Counts configured processors, including those offline.
	const long cpus = sysconf(_SC_NPROCESSORS_CONF);
	return cpus > 0 ? int(cpus) : 1;
}

bool GetThreadCpus(std::vector<int>& cpus)
{
	// The kernel refuses (EINVAL) a set smaller than its own: grow until it fits.
	for (int count = std::max(HostCpuCount(), CPU_SETSIZE); count <= (1 << 20); count *= 2)
	{
		cpu_set_t* set = CPU_ALLOC(count);
		if (!set)
			return false;
		// The size is rounded up to whole words, so the scan below covers size * 8 bits rather
		// than count.
		const size_t size = CPU_ALLOC_SIZE(count);
		CPU_ZERO_S(size, set);
		if (sched_getaffinity(0, size, set) == 0)
		{
			cpus.clear();
			for (int i = 0; i < int(size * 8); ++i)
				if (CPU_ISSET_S(i, size, set))
					cpus.push_back(i);
			CPU_FREE(set);
			return true;
		}
		// Saved before CPU_FREE, which could change errno.
		const int err = errno;
		CPU_FREE(set);
		if (err != EINVAL)
			return false;
	}
	return false;
}

bool SetThreadCpus(const std::vector<int>& cpus)
{
	if (cpus.empty())
		return false;
	// CPU number n needs n + 1 bits: a highest number of 2000 asks for 2001. Negative entries are
	// skipped below; if nothing else is listed, the set stays empty and the kernel refuses it.
	const int count = std::max(*std::max_element(cpus.begin(), cpus.end()) + 1, CPU_SETSIZE);
	cpu_set_t* set = CPU_ALLOC(count);
	if (!set)
		return false;
	const size_t size = CPU_ALLOC_SIZE(count);
	CPU_ZERO_S(size, set);
	for (int cpu : cpus)
		if (cpu >= 0)
			CPU_SET_S(cpu, size, set);
	const bool ok = sched_setaffinity(0, size, set) == 0;
	CPU_FREE(set);
	return ok;
}
}
