// Video timing per region mode, the frame limit and the frame limiter's sleep decisions.
#include "EeTimingTestSupport.h"

using namespace EeTimingTest;

namespace
{
// Rates are in hundredths of a frame, the rest in EE cycles and lines. Render plus Blank make one
// field: for PAL 5483004 + 415236 = 5898240. Its 312.5 lines of 9437 + 9437 cycles make 5898125,
// and the missing 115 are the correction.
struct TimingCase
{
	const char* name;
	uint32_t mode;
	uint32_t framerate, render, blank, hRender, hBlank, hsyncCorrection, scanlines;
};

// The published timing of the three modes.
const TimingCase timingCases[] = {
	{"Ntsc", GsVideoNtsc, 2997, 4432794, 487326, 9372, 9371, 83, 525},
	{"Pal", GsVideoPal, 2500, 5483004, 415236, 9437, 9437, 115, 625},
	{"Progressive", GsVideoProgressive, 3000, 4428361, 486839, 4681, 4681, 0, 525},
};

class VsyncTiming : public TimingFixture, public ::testing::WithParamInterface<TimingCase>
{
};

TEST_P(VsyncTiming, ModeGivesThePublishedTiming)
{
	const TimingCase& c = GetParam();
	// The fixture starts in NTSC, so the PAL and progressive rows check a real change of mode.
	gsSetVideoMode(c.mode);
	EXPECT_EQ(vsyncTiming.Framerate, c.framerate);
	EXPECT_EQ(vsyncTiming.Render, c.render);
	EXPECT_EQ(vsyncTiming.Blank, c.blank);
	EXPECT_EQ(vsyncTiming.hRender, c.hRender);
	EXPECT_EQ(vsyncTiming.hBlank, c.hBlank);
	EXPECT_EQ(vsyncTiming.HsyncCorrection, c.hsyncCorrection);
	EXPECT_EQ(vsyncTiming.ScanlinesPerFrame, c.scanlines);
}

INSTANTIATE_TEST_SUITE_P(Modes, VsyncTiming, ::testing::ValuesIn(timingCases),
	[](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

using VsyncRate = TimingFixture;

TEST_F(VsyncRate, ModeChangeWithTheSameFramerateRecomputesTheScanline)
{
	// 60.00 Hz NTSC has the progressive frame rate (30.00) but full scanline halves.
	g_emuConfig.GS.FramerateNTSC = Fixed100::FromRaw(6000);
	// A changed setting takes effect only through this call; writing the configuration alone
	// leaves vsyncTiming as it was.
	UpdateVSyncRate();
	ASSERT_EQ(vsyncTiming.Framerate, 3000u);
	const uint32_t ntscHRender = vsyncTiming.hRender;
	// The frame rate is 3000 before and after, so a check that compared the rate alone would keep
	// the NTSC halves, about twice the 4681 expected here.
	gsSetVideoMode(GsVideoProgressive);
	EXPECT_EQ(vsyncTiming.hRender, 4681u);
	EXPECT_EQ(vsyncTiming.HsyncCorrection, 0u);
	gsSetVideoMode(GsVideoNtsc);
	EXPECT_EQ(vsyncTiming.hRender, ntscHRender);
	EXPECT_NE(vsyncTiming.HsyncCorrection, 0u);
}

// The rate is in hundredths of a hertz. The frame rate is half of it, so raw 1 comes out as 0 in
// whole numbers, just like raw 0.
struct BadRateCase
{
	bool pal;
	int32_t raw;
};

class UnusableFramerate : public TimingFixture, public ::testing::WithParamInterface<BadRateCase>
{
};

TEST_P(UnusableFramerate, IsRefusedAndTheDefaultKept)
{
	const BadRateCase& c = GetParam();
	Fixed100& setting = c.pal ? g_emuConfig.GS.FrameratePAL : g_emuConfig.GS.FramerateNTSC;
	setting = Fixed100::FromRaw(c.raw);
	// Set-up leaves the mode at NTSC, so the NTSC cases pass through progressive to make the
	// return a real change. PAL is a change already, and its second call repeats the mode.
	gsSetVideoMode(c.pal ? GsVideoPal : GsVideoProgressive);
	gsSetVideoMode(c.pal ? GsVideoPal : GsVideoNtsc);
	UpdateVSyncRate();
	// The bad value is replaced in the configuration itself, not just passed over in the
	// calculation.
	EXPECT_EQ(setting.Value, c.pal ? 5000 : 5994);
	EXPECT_EQ(vsyncTiming.Framerate, c.pal ? 2500u : 2997u);
	EXPECT_EQ(vsyncTiming.Render, c.pal ? 5483004u : 4432794u);
	EXPECT_GT(frameLimiterState.ticksPerField, 0);
}

// Rates of no field per second (a division by zero) or so many that a scanline half has no cycles.
INSTANTIATE_TEST_SUITE_P(Rates, UnusableFramerate,
	::testing::Values(BadRateCase{false, 0}, BadRateCase{false, 1}, BadRateCase{false, -5994},
		BadRateCase{true, 0}, BadRateCase{true, -1}, BadRateCase{false, 0x7FFFFFFF}, BadRateCase{true, 0x7FFFFFFF}));

TEST_F(VsyncRate, FrameLimitTicksFollowTheLimitScalar)
{
	// The scalar is in hundredths. At 200 the limit is 29.97 * 2 = 59.94 frames, written 59940,
	// and 500000000000 / 59940 gives 8341675 ticks.
	struct Case
	{
		int32_t scalar;
		int64_t ticks;
	};
	// Host ticks of one field: frequency * 500 / (limit in thousandths of a frame).
	const Case cases[] = {
		{100, 1000000000ll * 500 / 29970},
		{0, 1000000000ll * 500 / 29970},     // 0 counts as 1.00
		{-50, 1000000000ll * 500 / 29970},
		{200, 1000000000ll * 500 / 59940},
		{50, 1000000000ll * 500 / 14980},    // 29.97 * 0.50 = 14.985, truncated to hundredths
	};
	for (const Case& c : cases)
	{
		g_emuConfig.GS.LimitScalar = Fixed100::FromRaw(c.scalar);
		// The call returns the low 32 bits of the tick count, which hold all of it for these
		// limits.
		const uint32_t low = UpdateVSyncRate();
		EXPECT_EQ(frameLimiterState.ticksPerField, c.ticks) << c.scalar;
		EXPECT_EQ(low, static_cast<uint32_t>(c.ticks));
	}
}

TEST_F(VsyncRate, ChangedLimitQueuesTheFrameLimitPacket)
{
	// Empties the ring of set-up's packets, so the one slot counted below belongs to the changed
	// limit.
	mtgsThread.ResetGS();
	const uint32_t before = mtgsThread.WritePos();
	g_emuConfig.GS.LimitScalar = Fixed100::FromRaw(200);
	UpdateVSyncRate();
	ASSERT_EQ((mtgsThread.WritePos() - before) & MtgsRingMask, 1u);
	const MtgsPacket& p = mtgsRing[before];
	EXPECT_EQ(p.word[0], 8u);
	// The frame rate is sent unscaled although the limit has doubled; the doubling shows only in
	// the ticks.
	EXPECT_EQ(p.word[1], 2997u);
	EXPECT_EQ(p.word[2], static_cast<uint32_t>(1000000000ll * 500 / 59940));
	EXPECT_EQ(p.word[3], 0u);
	// Unchanged ticks send nothing.
	UpdateVSyncRate();
	EXPECT_EQ(mtgsThread.WritePos(), (before + 1) & MtgsRingMask);
}

struct LimiterCase
{
	const char* name;
	int64_t early;              // ns before the expected field end (negative: late)
	std::vector<int32_t> sleeps;
	bool resetBase;
};

class FrameLimiter : public TimingFixture, public ::testing::WithParamInterface<LimiterCase>
{
};

// The limiter gets one call at a chosen distance from the field end. The fake Sleep records but
// does not move the time, so a limiter that looped until the field end would never return.
TEST_P(FrameLimiter, SleepDecision)
{
	const LimiterCase& c = GetParam();
	g_emuConfig.GS.FrameLimitEnable = true;
	const int64_t ticks = frameLimiterState.ticksPerField;
	frameLimiterState.start = 5000000000ll;
	const int64_t expected = frameLimiterState.start + ticks;
	FakeClock::time = expected - c.early;
	eeFrameLimit();
	EXPECT_EQ(FakeClock::sleeps, c.sleeps);
	// Normally the base moves on by exactly one field, so a late field is made up by the next
	// ones. When the host is too far behind, the base restarts from the present and the debt is
	// dropped.
	EXPECT_EQ(frameLimiterState.start, c.resetBase ? FakeClock::time - ticks : expected);
}

const int64_t ntscField = 1000000000ll * 500 / 29970;

// Nine fields late restarts the base, eight does not. From 5 ms early the whole milliseconds are
// slept (5.9 gives 5), from 3 ms up to 5 a single one, and below 3 ms none.
INSTANTIATE_TEST_SUITE_P(Cases, FrameLimiter,
	::testing::Values(LimiterCase{"NineFieldsLate", -9 * ntscField, {}, true},
		LimiterCase{"EightFieldsLate", -8 * ntscField, {}, false},
		LimiterCase{"JustLate", -1, {}, false},
		LimiterCase{"OnTime", 0, {}, false},
		LimiterCase{"Early5_9ms", 5900000, {5}, false},
		LimiterCase{"Early5ms", 5000000, {5}, false},
		LimiterCase{"Early4_9ms", 4900000, {1}, false},
		LimiterCase{"Early3ms", 3000000, {1}, false},
		LimiterCase{"Early2_9ms", 2900000, {}, false}),
	[](const ::testing::TestParamInfo<LimiterCase>& info) { return std::string(info.param.name); });

TEST_F(VsyncRate, LimiterOffDoesNothing)
{
	frameLimiterState.start = 0;
	FakeClock::time = 0;
	// Set-up has switched the limit off, so neither a sleep nor a move of the base may follow.
	eeFrameLimit();
	EXPECT_TRUE(FakeClock::sleeps.empty());
	EXPECT_EQ(frameLimiterState.start, 0);
}

TEST_F(VsyncRate, VsyncEndsPaceTheFieldsAgainstTheClock)
{
	// Each field takes 1 ms of host time, then the limiter sleeps to the end of the field.
	g_emuConfig.GS.FrameLimitEnable = true;
	frameLimiterState.start = 0;
	FakeClock::time = 0;
	for (int i = 0; i < 3; i++)
	{
		FakeClock::time += 1000000;
		const size_t before = FakeClock::sleeps.size();
		vsyncEnd(cpuRegs.cycle);
		// The fake Sleep leaves the time alone, so the test moves it by the sleep just recorded.
		if (FakeClock::sleeps.size() > before)
			FakeClock::time += int64_t(FakeClock::sleeps.back()) * 1000000;
	}
	// Fields end at 16.68, 33.37 and 50.05 ms; the host is at 1, 17 and 34 ms.
	EXPECT_EQ(FakeClock::sleeps, (std::vector<int32_t>{15, 16, 16}));
	EXPECT_EQ(vsyncFrameCount, 3u);
	// The base grows by exact field lengths, not by the truncated sleeps, so rounding errors do
	// not add up over the fields.
	EXPECT_EQ(frameLimiterState.start, 3 * ntscField);
}
}
