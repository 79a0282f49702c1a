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

// --- Threads: naming, CPU time, affinity (Posix/HostThreads.cpp) ---

// --- Virtual memory and page-fault dispatch (Posix/HostMemory.cpp) ---

// --- Files, pipes, dynamic libraries, system information (Posix/HostFiles.cpp) ---
}
