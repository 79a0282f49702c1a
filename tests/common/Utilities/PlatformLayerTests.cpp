/*
 * Checks that the tick counter runs in nanoseconds and never steps back between reads.
 */
#include "Utilities/PlatformLayer.h"

#include <gtest/gtest.h>

TEST(PlatformLayer, TickCounterIsMonotonicNanoseconds)
{
	EXPECT_EQ(HostSys::GetTickFrequency(), 1000000000ull);
	const uint64_t a = HostSys::GetTickCount64Ns();
	const uint64_t b = HostSys::GetTickCount64Ns();
	EXPECT_LE(a, b);
}
