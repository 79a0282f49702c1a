// Thin layer between the system and the host: every host call the design names from Windows
// goes through here (POSIX implementation under src/Utilities/Posix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <pthread.h>
#include <semaphore.h>

namespace HostSys
{
// --- Timing (Posix/HostTiming.cpp) ---
// Monotonic tick counter and its frequency (ticks per second).
uint64_t GetTickCount64Ns();
uint64_t GetTickFrequency();

// --- Debugger output, thread-local storage, aligned allocation (Posix/HostDebug.cpp) ---
// Debugger output goes to standard error.
bool IsDebuggerOutputAvailable();
void WriteDebuggerOutput(const wchar_t* text);
// Where the debugger output goes (null: standard error). Output redirection points it at the
// original standard error, so the copy of a console line never comes back through the pipe.
void SetDebuggerOutputStream(std::FILE* stream);

// Last host error of the calling thread (errno) and its system text; false when there is none.
int LastErrorCode();
bool ErrorCodeText(int code, wchar_t* dest, size_t destChars);

// Thread-local keys with a per-thread destructor; CreateTlsKey returns false on failure.
typedef unsigned int TlsKey;
bool CreateTlsKey(TlsKey& key, void (*destructor)(void*));
void DeleteTlsKey(TlsKey key);
void* GetTlsValue(TlsKey key);
void SetTlsValue(TlsKey key, void* value);

// Aligned heap blocks of the C runtime (align is a power of two); null on failure.
void* AlignedMalloc(size_t size, size_t align);
void* AlignedRealloc(void* block, size_t size, size_t align);
void AlignedFree(void* block);

// Private heaps over the C runtime: created empty, growable, serialised.
typedef struct HostHeap* HeapHandle;
inline const HeapHandle InvalidHeap = reinterpret_cast<HeapHandle>(~uintptr_t(0));
HeapHandle HeapCreate(unsigned flags, size_t initialSize, size_t maximumSize);
void* HeapAlloc(HeapHandle heap, unsigned flags, size_t size);
void* HeapReAlloc(HeapHandle heap, unsigned flags, void* block, size_t size);
bool HeapFree(HeapHandle heap, unsigned flags, void* block);
// Ends the heap; its blocks must have been freed.
bool HeapDestroy(HeapHandle heap);

// --- Threads: naming, CPU time, affinity (Posix/HostThreads.cpp) ---
// Name shown by debuggers for the calling thread (UTF-8; cut to the host's 15-byte limit).
void SetCurrentThreadName(const char* name);
// Kernel id of the calling thread.
uint32_t GetCurrentThreadNativeId();
// True when the calling thread is the process's initial thread.
bool IsProcessMainThread();

// CPU time of a thread through its CPU clock; a clock is valid only while its thread runs.
typedef int32_t ThreadCpuClock;
bool GetCurrentThreadCpuClock(ThreadCpuClock& clock);
// Kernel plus user time in 100 ns units; 0 when the clock is invalid.
uint64_t GetThreadCpuTime(ThreadCpuClock clock);

// Timed waits on CLOCK_MONOTONIC deadlines (now + ms); results are the threads library's error numbers.
int MutexLockTimed(pthread_mutex_t* mutex, int64_t ms);
int SemaphoreWaitTimed(sem_t* sema, int64_t ms);

// Debugger presence (TracerPid of /proc/self/status) and a break that only happens when one is attached.
bool IsDebuggerAttached();
void BreakIntoDebugger();

// Affinity of the calling thread as CPU numbers in ascending order, over as many CPUs as the host
// has (a CPU set of the kernel's size, not a 32-bit mask): false on failure.
bool GetThreadCpus(std::vector<int>& cpus);
bool SetThreadCpus(const std::vector<int>& cpus);
// CPUs the host has configured.
int HostCpuCount();

// --- Virtual memory and page-fault dispatch (Posix/HostMemory.cpp) ---
// Address space without access: at exactly base (never replacing a mapping) or, with base 0,
// anywhere. Null on failure.
void* MmapReserve(void* base, size_t size);
// Page rights (PROT_* bits). Return 0 or the errno of the failed call. Async-signal-safe.
int MmapCommit(void* base, size_t size, int prot);
int MmapProtect(void* base, size_t size, int prot);
// Drops the pages' contents and leaves them without access.
void MmapDecommit(void* base, size_t size);
// Drops the pages' contents of a private mapping, keeping their rights: they read as zero again
// and take no host memory until written. Returns 0 or the errno of the failed call.
int MmapDiscard(void* base, size_t size);
void MmapRelease(void* base, size_t size);
// Installs the one SIGSEGV/SIGBUS handler (once). It calls dispatch with the fault address in
// signal context; when dispatch returns false the fault goes to the previous handler. When
// deferred work is pending for the thread after dispatch, the handler makes the thread run
// deferred() first and then retry the faulting instruction.
void InstallFaultHandler(bool (*dispatch)(uintptr_t addr), bool (*pending)(), void (*deferred)());

// --- Files, pipes, dynamic libraries, system information (Posix/HostFiles.cpp) ---
// "sysname release (version), machine" of the running kernel (uname); UTF-8.
std::string GetOsVersionText();
// Total physical memory in bytes (sysconf, else /proc/meminfo); 0 when unknown.
uint64_t GetPhysicalMemorySize();
// Opens a file (read and write) or a folder (read) to change its attributes; -1 and errno on failure.
int OpenForAttributes(const char* path, bool folder);
void CloseFile(int fd);
// File system compression of an open file or folder: no such control here, so false with
// errno ENOTSUP.
bool SetFileCompression(int fd, bool compress);
// --- Sampling of other threads (Posix/HostSampling.cpp) ---
// The program counter of a running thread, read from the context that SIGPROF interrupts (the
// signal is sent to that thread alone). False when the thread does not answer within 100 ms.
// One sample at a time; a thread must not sample itself.
bool SampleThreadPc(pthread_t thread, uintptr_t& pc);
// The mapped file (module) that holds address, from /proc/self/maps: its path and the extent of
// the contiguous mappings of that file around the address. False for memory of no file.
bool QueryModule(uintptr_t address, std::string& path, uintptr_t& base, size_t& size);
// The whole of a regular file of at most maxBytes. A folder, FIFO or device, a larger file or a
// failed read give false and a message naming the file; a FIFO is never waited on.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& data, std::string& error);
// Writes data to a temporary file beside path and renames it over path, so a failed write
// leaves the previous file as it was. False and a message on failure.
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error);
}
