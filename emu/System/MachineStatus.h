// The machine's figures the front end shows, read without the units' headers.
#pragma once

#include <cstdint>

// The CPU time the GS and VU1 threads have used (as Threading::qnThread::GetCpuTime).
uint64_t sysGsThreadCpuTime();
uint64_t sysVu1ThreadCpuTime();
// The GS SMODE2 register: bit 0 interlaced, bit 1 frame (not field) mode.
uint64_t sysGsSmode2();
