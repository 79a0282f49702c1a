// Shared set-up of the timing tests: a clean register image, the GS reset values and a ring with
// nothing in it, an injected limiter clock, and the console quiet.
#pragma once

#include "hw/Counters.h"
#include "gs/GsRegs.h"
#include "gs/MtgsThread.h"
#include "System/Base/Config.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace EeTimingTest
{
// The limiter's clock in tests: a settable time and a record of the sleeps.
struct FakeClock
{
	static int64_t time;
	static std::vector<int32_t> sleeps;
	static int64_t Now() { return time; }
	static int64_t Frequency() { return 1000000000; }
	static void Sleep(int32_t ms) { sleeps.push_back(ms); }
};

inline uint32_t& IntcStat()
{
	return eeHwReg32(HwIntcStat);
}

inline uint32_t RingPacketsQueued()
{
	return (mtgsThread.WritePos() - mtgsThread.ReadPos()) & MtgsRingMask;
}

class TimingFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		savedConfig = g_emuConfig.GS;
		g_emuConfig.GS = GsSettings();
		g_emuConfig.GS.FrameLimitEnable = false;
		frameLimiterClock = {FakeClock::Now, FakeClock::Frequency, FakeClock::Sleep};
		FakeClock::time = 0;
		FakeClock::sleeps.clear();
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		cpuRegs.cycle = 1000;
		eeNextEventCycle = cpuRegs.cycle + 3072;
		gsVideoMode = GsVideoNtsc;
		gsReset();
		eeCountersInit();
		IntcStat() = 0;
	}

	void TearDown() override
	{
		g_emuConfig.GS = savedConfig;
		frameLimiterClock = hostFrameLimiterClock;
		// Nothing consumes the ring in these tests.
		mtgsThread.ResetGS();
	}

	GsSettings savedConfig;
};
}
