// Thin layer between the system and the host: every host call the design names from Windows
// goes through here (POSIX implementation under src/Utilities/Posix).
#pragma once

#include <cstddef>
#include <cstdint>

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

// --- Threads: naming, CPU time, affinity (Posix/HostThreads.cpp) ---

// --- Virtual memory and page-fault dispatch (Posix/HostMemory.cpp) ---

// --- Files, pipes, dynamic libraries, system information (Posix/HostFiles.cpp) ---
}
