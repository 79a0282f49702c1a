/*
 * Gives the fake limiter clock's time and sleep record their storage.
 */
#include "EeTimingTestSupport.h"

int64_t EeTimingTest::FakeClock::time;
std::vector<int32_t> EeTimingTest::FakeClock::sleeps;
