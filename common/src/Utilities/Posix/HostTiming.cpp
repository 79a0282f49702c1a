// Platform layer: monotonic timing.
#include "Utilities/PlatformLayer.h"

#include <time.h>

namespace HostSys
{
// Reads the monotonic clock in nanoseconds and reports the matching frequency of one billion ticks
// per second.
uint64_t GetTickCount64Ns()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t GetTickFrequency()
{
	return 1000000000ull;
}
}
