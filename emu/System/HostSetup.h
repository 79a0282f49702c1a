// The host checks and reservations of the program's start: the host processor's features and
// tick frequency, and the machine's memories.
#pragma once

#include <cstdint>

// Identifies the host processor, counts its cores and probes its MXCSR mask.
void sysDetectHostCpu();
// The host processor has MMX and SSE (the least the machine runs on), and SSE2 (which the
// recompilers need).
bool sysHostHasMmxAndSse();
bool sysHostHasSse2();
// The time-stamp counter's frequency once measured; 0 before, or without one.
uint64_t sysHostTickFrequency();
// Reserves the machine's memories (once; later calls do nothing).
void sysReserveVmMemory();
