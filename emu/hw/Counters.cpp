// EE counters, the hsync/vsync phase machines and the frame limiter.
#include "hw/Counters.h"

#include "hw/EeHwRegisters.h"
#include "System/Base/FreezeStream.h"
#include "gs/GsRegs.h"
#include "iop/IopCounters.h"
#include "iop/IopCpu.h"
#include "System/Base/VmCoreHooks.h"
#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "System/Base/TraceLog.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"

#include <cerrno>
#include <cstring>
#include <ctime>

// Advances the four EE counters, steps the scanline and field phases and paces the host to the
// field rate, with cpuRegs.cycle as the emulated time. eeCountersUpdate takes a due vertical edge
// first, then adds elapsed counts, tests target and overflow and reschedules; eeCountersHsync
// handles the horizontal edges, which also clock the counters set to count scanlines. COUNT, MODE
// and TARGET writes settle the elapsed cycles and then pull the next due cycle in through
// eeCounterSchedule. The edges are placed from vsyncTiming, so UpdateVSyncRate has to fill it
// before the phases run.
EeCounter eeCounters[4];
SyncCounter hsyncCounter;
SyncCounter vsyncCounter;
uint32_t eeCounterNextBase;
int32_t eeCounterNextDelta;
uint32_t eeCounterGateMask;
uint32_t vsyncFrameCount;
VSyncTimingInfo vsyncTiming;
FrameLimiterState frameLimiterState;

// Video mode the stored timing was computed for (progressive halves the scanline).
static uint32_t vsyncTimingMode = 0xFFFFFFFF;

static int64_t hostClockNow()
{
	return static_cast<int64_t>(HostSys::GetTickCount64Ns());
}

static int64_t hostClockFrequency()
{
	return static_cast<int64_t>(HostSys::GetTickFrequency());
}

// A signal can cut the relative sleep short; clock_nanosleep then writes the unslept time back
// into span, so the loop sleeps just the remainder. 1500 ms is split into 1 s and 500000000 ns.
static void hostSleepMs(int32_t ms)
{
	timespec span = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
	while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR)
	{
	}
}

const FrameLimiterClock hostFrameLimiterClock = {hostClockNow, hostClockFrequency, hostSleepMs};
FrameLimiterClock frameLimiterClock = hostFrameLimiterClock;

static constexpr ConsoleColour ColourTiming = 1;
static constexpr ConsoleColour ColourCustomRate = 12;

// False for stopped counters and for those clocked by hblank, whose count moves at scanline edges
// in eeCounterStartGate and not with elapsed cycles.
static bool counterCountsCycles(const EeCounter& c)
{
	return (c.mode & CounterMode::Counting) && (c.mode & CounterMode::ClockMask) != CounterMode::ClockHblank;
}

static uint32_t counterRateFromMode(uint32_t mode)
{
	switch (mode & CounterMode::ClockMask)
	{
		case 0: return 2;
		case 1: return 32;
		case 2: return 512;
		// A scanline's length as it is at the moment of the MODE write; a later change of video
		// timing does not update the stored rate.
		default: return vsyncTiming.hRender + vsyncTiming.hBlank;
	}
}

// --- Timing ------------------------------------------------------------------------------------

void vsyncTimingCompute(uint32_t framerate, uint32_t scanlines)
{
	// Lengths in ten-thousandths of an EE cycle.
	const uint64_t frame = 294912000000000ull / framerate;
	// With framerate 2997 and 525 lines a frame is 98402402402 units and a scanline 187433147, or
	// about 18743.3 cycles. Blank takes 26 of those lines, and render is what is left of half a
	// frame, because these two lengths describe one field.
	const uint64_t scanline = frame / scanlines;
	const uint64_t blank = scanlines == 525 ? (frame / 525) * 26 : scanline * 22;
	const uint64_t render = frame / 2 - blank;
	uint64_t hBlank = scanline / 2;
	uint64_t hRender = scanline - hBlank;
	const bool progressive = gsVideoMode == GsVideoProgressive;
	if (progressive)
	{
		hBlank >>= 1;
		hRender >>= 1;
	}

	VSyncTimingInfo& t = vsyncTiming;
	t.Framerate = framerate;
	t.ScanlinesPerFrame = scanlines;
	t.Render = static_cast<uint32_t>(render / 10000);
	t.Blank = static_cast<uint32_t>(blank / 10000);
	t.hRender = static_cast<uint32_t>(hRender / 10000);
	t.hBlank = static_cast<uint32_t>(hBlank / 10000);

	// At most one part of each pair is rounded up, so the pair's sum stays close to the true
	// length. At framerate 2997 the scanline halves are 9371.6574 and 9371.6573 cycles: they
	// become 9372 and 9371, which sum to 18743, where rounding both would give 18744.
	if (render - uint64_t(t.Render) * 10000 >= 5000)
		t.Render++;
	else if (blank - uint64_t(t.Blank) * 10000 >= 5000)
		t.Blank++;
	if (hRender - uint64_t(t.hRender) * 10000 >= 5000)
		t.hRender++;
	else if (hBlank - uint64_t(t.hBlank) * 10000 >= 5000)
		t.hBlank++;

	// The cycles by which a field outlasts its whole-cycle scanlines. At framerate 2997 the field
	// is 4432794 + 487326 = 4920120 cycles and its lines cover 525 * 18743 / 2 = 4920037, so hsync
	// is moved on by 83 per field to stay in step with vsync. The arithmetic is unsigned, so a
	// negative difference wraps and still works when added to a start cycle.
	t.HsyncCorrection = progressive ? 0 : t.Render + t.Blank - (scanlines * (t.hBlank + t.hRender)) / 2;
	vsyncTimingMode = gsVideoMode;
}

// Field rate in hundredths from a configured refresh rate; 0 when the rate is unusable: a zero
// or negative field rate divides by zero, and one so high that a scanline half rounds to no
// cycles would give counters clocked by hblank a rate of 0.
static uint32_t fieldRateFromSetting(Fixed100 setting, uint32_t scanlines)
{
	// Settings hold hundredths of a hertz and count fields, so halving gives frames: 59.94 Hz is
	// stored as 5994 and yields 2997.
	const int64_t framerate = int64_t(setting.Value) * 100 / 200;
	if (framerate <= 0)
		return 0;
	// Divided by 4 because progressive mode halves each scanline half again; 10000 units make one
	// whole cycle.
	const uint64_t halfScanline = 294912000000000ull / uint64_t(framerate) / scanlines / 4;
	return halfScanline < 10000 ? 0 : static_cast<uint32_t>(framerate);
}

// The refresh rate of a mode, with an unusable setting refused: reported and reset to its default.
static uint32_t validatedFramerate(Fixed100& setting, int32_t defaultRaw, const char* name, uint32_t scanlines)
{
	uint32_t framerate = fieldRateFromSetting(setting, scanlines);
	if (framerate == 0)
	{
		// Printed before the reset below, since setting refers to the live configuration and would
		// otherwise already show the default.
		Console.PrintError("(UpdateVSyncRate) %s %s is not a usable refresh rate; using the default %s.", name,
			setting.ToString().utf8_str().data(), Fixed100::FromRaw(defaultRaw).ToString().utf8_str().data());
		setting = Fixed100::FromRaw(defaultRaw);
		framerate = fieldRateFromSetting(setting, scanlines);
	}
	return framerate;
}

uint32_t UpdateVSyncRate()
{
	GsSettings& gs = g_emuConfig.GS;
	uint32_t framerate;
	uint32_t scanlines;
	bool custom;
	const char* modeName;
	switch (gsVideoMode)
	{
		case GsVideoPal:
			framerate = validatedFramerate(gs.FrameratePAL, GsSettings::DefaultFrameratePal, "FrameratePAL", 625);
			scanlines = 625;
			custom = gs.FrameratePAL.Value != GsSettings::DefaultFrameratePal;
			modeName = "PAL";
			break;
		case GsVideoProgressive:
			// The result is not needed, as this mode runs at a fixed 3000; the call is made for
			// its side effect of resetting an unusable setting.
			validatedFramerate(gs.FramerateNTSC, GsSettings::DefaultFramerateNtsc, "FramerateNTSC", 525);
			framerate = 3000;
			scanlines = 525;
			custom = gs.FramerateNTSC.Value != GsSettings::DefaultFramerateNtsc;
			modeName = "Progressive Scan";
			break;
		default:
			framerate = validatedFramerate(gs.FramerateNTSC, GsSettings::DefaultFramerateNtsc, "FramerateNTSC", 525);
			scanlines = 525;
			custom = gs.FramerateNTSC.Value != GsSettings::DefaultFramerateNtsc;
			modeName = "NTSC";
			break;
	}

	// A new mode with the same frame rate still needs its own scanline timing.
	if (framerate != vsyncTiming.Framerate || scanlines != vsyncTiming.ScanlinesPerFrame ||
		gsVideoMode != vsyncTimingMode)
	{
		vsyncTimingCompute(framerate, scanlines);
		Console.PrintLineColored(ColourTiming, "(UpdateVSyncRate) Mode Changed to %s.", modeName);
		if (custom)
			Console.Indent(1).PrintLineColored(ColourCustomRate,
				"... with user configured refresh rate: %.02f Hz", framerate * 2 / 100.0);
	}

	// LimitScalar is a factor in hundredths, so 100 means normal speed; zero or a negative value
	// falls back to that.
	const int64_t scalar = gs.LimitScalar.Value > 0 ? gs.LimitScalar.Value : 100;
	// Hundredths; framerate and scalar are below 2^31, so the product fits.
	const int64_t limit = int64_t(vsyncTiming.Framerate) * scalar / 100;
	const uint64_t limitThousandths = uint64_t(limit) * 10;
	// The limit counts frames while the limiter paces fields, hence 500 and not 1000. A clock of
	// 1000000000 ticks per second and a limit of 2997 give 500000000000 / 29970 = 16683350 ticks
	// per field. A limit that rounds down to 0 keeps the previous pace and avoids the division.
	const int64_t ticks = limitThousandths == 0
		? frameLimiterState.ticksPerField
		: static_cast<int64_t>(uint64_t(frameLimiterClock.frequency()) * 500 / limitThousandths);

	if (ticks != frameLimiterState.ticksPerField)
	{
		frameLimiterState.ticksPerField = ticks;
		gsSetFrameLimit(static_cast<uint32_t>(ticks), vsyncTiming.Framerate);
		Console.PrintLineColored(ColourTiming, "(UpdateVSyncRate) FPS Limit Changed : %.02f fps", limit * 2 / 100.0);
	}

	// Done on each call, even when nothing changed, so the time spent before this point is not
	// taken for lateness by the next eeFrameLimit.
	frameLimiterState.start = frameLimiterClock.now();
	return static_cast<uint32_t>(frameLimiterState.ticksPerField);
}

void eeFrameLimitReset()
{
	frameLimiterState.start = frameLimiterClock.now();
}

void eeFrameLimit()
{
	if (!g_emuConfig.GS.FrameLimitEnable)
		return;
	const int64_t ticks = frameLimiterState.ticksPerField;
	const int64_t expected = frameLimiterState.start + ticks;
	const int64_t now = frameLimiterClock.now();
	const int64_t late = now - expected;

	// More than eight fields behind, the backlog is dropped by placing the start one field before
	// now. With a smaller delay the schedule is kept, and the following fields run without
	// sleeping until they have caught up.
	if (late > 8 * ticks)
	{
		frameLimiterState.start = now - ticks;
		return;
	}
	// The start moves to the planned time and not to now, so sleeps that are skipped, shortened or
	// overrun do not add up to drift.
	frameLimiterState.start = expected;
	if (late >= 0)
		return;

	// Whole milliseconds left, rounded down. Above 4 the full time is slept, at 3 or 4 just 1 ms,
	// and at 2 or less nothing; the next field's due time absorbs the rest.
	const int64_t ms = (late * -1000) / frameLimiterClock.frequency();
	if (ms > 4)
		frameLimiterClock.sleepMs(static_cast<int32_t>(ms));
	else if (ms > 2)
		frameLimiterClock.sleepMs(1);
}

// --- Counters ----------------------------------------------------------------------------------

void eeCountersClear()
{
	std::memset(eeCounters, 0, sizeof(eeCounters));
}

void eeCounterReset(uint32_t n)
{
	eeCounters[n].count = 0;
	eeCounters[n].startCycle = cpuRegs.cycle;
}

// Adds the uncounted cycles without storing anything: with count 100, rate 32 and 70 cycles
// elapsed it returns 102. The unsigned subtraction stays right when the cycle counter wraps.
uint32_t eeCounterReadCount(uint32_t n)
{
	const EeCounter& c = eeCounters[n];
	if (counterCountsCycles(c))
		return c.count + (cpuRegs.cycle - c.startCycle) / c.rate;
	return c.count;
}

// The whole counts in the cycles elapsed since startCycle; startCycle moves up to now less the
// part of a count not reached yet.
static uint32_t counterTakeCounts(EeCounter& c, uint32_t elapsed)
{
	// Keeps the unfinished count: at rate 32, 100 elapsed cycles give 3 counts and leave
	// startCycle 4 cycles before now. The rate must not be 0.
	c.startCycle = cpuRegs.cycle - elapsed % c.rate;
	return elapsed / c.rate;
}

// Turns the cycles since the start into counts (MODE and TARGET writes).
static void counterBringUpToDate(EeCounter& c)
{
	if (!(c.mode & CounterMode::Counting))
	{
		// Cycles that pass while the counter is stopped must not be counted once it starts again.
		c.startCycle = cpuRegs.cycle;
		return;
	}
	if ((c.mode & CounterMode::ClockMask) == CounterMode::ClockHblank || cpuRegs.cycle == c.startCycle)
		return;
	c.count += counterTakeCounts(c, cpuRegs.cycle - c.startCycle);
}

// The passed flag lifts the target word above any 16-bit count, so the same target cannot fire
// again until the flag is cleared. When the counter returns to zero the flag stays off and the
// overshoot is kept: target 100 and count 103 leave a count of 3.
void eeCounterTestTarget(uint32_t n)
{
	EeCounter& c = eeCounters[n];
	if (c.count < c.target)
		return;
	if (c.mode & CounterMode::TargetIrq)
	{
		c.mode |= CounterMode::TargetReached;
		intcRaiseIrq(c.interrupt);
		if (c.mode & CounterMode::ZeroReturn)
			c.count -= c.target;
		else
			c.target |= CounterTargetPassed;
	}
	else
	{
		c.target |= CounterTargetPassed;
	}
}

void eeCounterTestOverflow(uint32_t n)
{
	EeCounter& c = eeCounters[n];
	if (c.count < 0x10000)
		return;
	if (c.mode & CounterMode::OverflowIrq)
	{
		c.mode |= CounterMode::OverflowReached;
		intcRaiseIrq(c.interrupt);
	}
	// Wraps whether or not an interrupt was asked for and keeps the excess, so 0x10002 becomes 2.
	// Clearing the passed flag then lets the target fire again in the new lap.
	c.count -= 0x10000;
	c.target &= 0xFFFF;
}

// Lowers the counter delta (and the next event) to a counter's due cycle.
static void counterScheduleAt(uint32_t due)
{
	// Due cycles are compared as signed distances from the base, which keeps their order right
	// when the 32-bit cycle counter wraps.
	const int32_t d = static_cast<int32_t>(due - eeCounterNextBase);
	if (d < eeCounterNextDelta)
	{
		eeCounterNextDelta = d;
		if (d < static_cast<int32_t>(eeNextEventCycle - eeCounterNextBase))
			eeNextEventCycle = due;
	}
}

void eeCounterSchedule(uint32_t n)
{
	const EeCounter& c = eeCounters[n];
	if (!counterCountsCycles(c))
		return;
	// Such a count has no due cycle ahead, and the subtractions below would wrap, so the next
	// update is simply placed 4 cycles after the base. A target already flagged as passed does not
	// trigger this, being larger than any count.
	if (c.count > 0x10000 || c.count > c.target)
	{
		eeCounterNextDelta = 4;
		return;
	}
	// Count 0xFFF0 at rate 32 overflows 16 * 32 = 512 cycles after startCycle. The largest
	// distance, 0x10000 counts at rate 512, still fits the signed delta.
	counterScheduleAt(c.startCycle + (0x10000 - c.count) * c.rate);
	if (!(c.target & CounterTargetPassed))
		counterScheduleAt(c.startCycle + (c.target - c.count) * c.rate);
}

void eeCountersSchedule()
{
	eeCounterNextBase = cpuRegs.cycle;
	// The next vertical edge is the upper bound; each counter can then bring the delta down. The
	// base has to be set first, because eeCounterSchedule measures from it.
	eeCounterNextDelta = static_cast<int32_t>(vsyncCounter.startCycle + vsyncCounter.span - cpuRegs.cycle);
	for (uint32_t n = 0; n < 4; n++)
		eeCounterSchedule(n);
	if (eeCounterNextDelta < 0)
		eeCounterNextDelta = 0;
}

void eeCounterSetGate(uint32_t n)
{
	EeCounter& c = eeCounters[n];
	const uint32_t bit = 1u << n;
	// An hblank-clocked counter is not gated by hblank itself and runs on freely. A gated one is
	// stopped with a count of zero here and waits for its edge in eeCounterStartGate or
	// eeCounterEndGate.
	if ((c.mode & CounterMode::GateEnable) &&
		((c.mode & CounterMode::GateVblank) || (c.mode & CounterMode::ClockMask) != CounterMode::ClockHblank))
	{
		c.mode &= ~CounterMode::Counting;
		eeCounterGateMask |= bit;
		c.count = 0;
		c.startCycle = cpuRegs.cycle;
	}
	else
	{
		eeCounterGateMask &= ~bit;
	}
}

void eeCounterWriteCount(uint32_t n, uint32_t value)
{
	EeCounter& c = eeCounters[n];
	// The old passed flag belongs to the old count, so it is removed before the comparison. A
	// count equal to the target is not marked as passed and still fires at the next test.
	c.target &= 0xFFFF;
	c.count = value & 0xFFFF;
	if (c.target < c.count)
		c.target |= CounterTargetPassed;

	if (!(c.mode & CounterMode::Counting))
	{
		c.startCycle = cpuRegs.cycle;
	}
	else if ((c.mode & CounterMode::ClockMask) != CounterMode::ClockHblank)
	{
		// The written value replaces the counts elapsed before it.
		const int32_t elapsed = static_cast<int32_t>(cpuRegs.cycle - c.startCycle);
		// The returned counts are discarded; the call is made for startCycle, so progress towards
		// the next count survives the write.
		if (elapsed > 0)
			counterTakeCounts(c, static_cast<uint32_t>(elapsed));
	}
	eeCounterSchedule(n);
}

void eeCounterWriteMode(uint32_t n, uint32_t value)
{
	EeCounter& c = eeCounters[n];
	// Must run before mode and rate change, or the cycles already elapsed would be counted at the
	// new rate. For the status bits below, writing 0x480 over 0xC80 leaves 0x880: bit 10 is
	// cleared and bit 11 is kept.
	counterBringUpToDate(c);
	// Bits 10 and 11 clear when written as 1; bits 12-31 are dropped.
	c.mode = (c.mode & ~value & 0xC00) | (value & 0x3FF);
	c.rate = counterRateFromMode(value);
	eeCounterSetGate(n);
	eeCounterSchedule(n);
}

void eeCounterWriteTarget(uint32_t n, uint32_t value)
{
	EeCounter& c = eeCounters[n];
	c.target = value & 0xFFFF;
	counterBringUpToDate(c);
	// A target at or below the present count waits for the next lap; unlike in a COUNT write,
	// equality counts as passed.
	if (eeCounterReadCount(n) >= c.target)
		c.target |= CounterTargetPassed;
	eeCounterSchedule(n);
}

void eeCounterWriteHold(uint32_t n, uint32_t value)
{
	eeCounters[n].hold = value;
}

void QN_FASTCALL hwWriteCountersPage32(uint32_t addr, uint32_t value)
{
	// The mask leaves out bit 11, which picks the counter, and bits 4-5, which pick the register.
	// 0x10000810 therefore writes MODE of counter 1, while 0x10000840 fails the test and is stored
	// as a plain word.
	if ((addr & 0xF7CF) == 0)
	{
		const uint32_t n = (addr >> 11) & 1;
		switch (addr & 0x30)
		{
			case 0x00: eeCounterWriteCount(n, value); return;
			case 0x10: eeCounterWriteMode(n, value); return;
			case 0x20: eeCounterWriteTarget(n, value); return;
			case 0x30: eeCounterWriteHold(n, value); return;
		}
	}
	eeHwReg32(addr) = value;
}

// --- Gates and blanking ------------------------------------------------------------------------

static uint32_t gateMode(const EeCounter& c)
{
	return (c.mode >> CounterMode::GateModeShift) & 3;
}

static bool gateSourceMatches(const EeCounter& c, bool isVblank)
{
	return ((c.mode & CounterMode::GateVblank) != 0) == isVblank;
}

// Dropping the passed flag along with the count lets the target fire again in the new gate period.
// Counting begins at the edge's own cycle, not at the moment it is processed.
static void gateRestart(EeCounter& c, uint32_t startCycle)
{
	c.count = 0;
	c.target &= 0xFFFF;
	c.mode |= CounterMode::Counting;
	c.startCycle = startCycle;
}

void eeCounterStartGate(bool isVblank, uint32_t startCycle)
{
	for (uint32_t n = 0; n < 4; n++)
	{
		EeCounter& c = eeCounters[n];
		// Each scanline adds one count here, whether or not the counter is gated, and is tested at
		// once because eeCountersUpdate skips hblank-clocked counters.
		if (!isVblank && (c.mode & CounterMode::Counting) &&
			(c.mode & CounterMode::ClockMask) == CounterMode::ClockHblank)
		{
			c.count++;
			eeCounterTestTarget(n);
			eeCounterTestOverflow(n);
		}
		if (!(eeCounterGateMask & (1u << n)) || !gateSourceMatches(c, isVblank))
			continue;
		// Mode 0 counts between the start and end edges and keeps its total across periods; mode 1
		// restarts at the start edge, mode 2 at the end edge and mode 3 at both.
		switch (gateMode(c))
		{
			case 0:
				c.mode |= CounterMode::Counting;
				c.startCycle = startCycle;
				break;
			case 1:
			case 3:
				gateRestart(c, startCycle);
				break;
			default:
				break;
		}
	}
}

void eeCounterEndGate(bool isVblank, uint32_t startCycle)
{
	for (uint32_t n = 0; n < 4; n++)
	{
		EeCounter& c = eeCounters[n];
		if (!(eeCounterGateMask & (1u << n)) || !gateSourceMatches(c, isVblank))
			continue;
		switch (gateMode(c))
		{
			case 0:
				// Read while Counting is still set, since eeCounterReadCount leaves out the
				// elapsed cycles of a stopped counter.
				c.count = eeCounterReadCount(n);
				c.mode &= ~CounterMode::Counting;
				c.startCycle = startCycle;
				break;
			case 2:
			case 3:
				gateRestart(c, startCycle);
				break;
			default:
				break;
		}
	}
}

// Sets a CSR event bit that was clear and raises the GS interrupt unless IMR masks it.
static void gsRaiseEvent(uint32_t csrBit, uint32_t imrBit)
{
	uint32_t& csr = gsReg32(GsRegCsr);
	// While an earlier event is still flagged, a new one raises no second interrupt.
	if (csr & csrBit)
		return;
	csr |= csrBit;
	if (!(gsReg32(GsRegImr) & imrBit))
		intcRaiseIrq(0);
}

void vsyncStart(uint32_t startCycle)
{
	coreThreadApplyVsyncPatches();
	if (eeCpu && eeCpu->PollExitRequest)
		eeCpu->PollExitRequest();
	UnitTraceSource& trace = eeTraceSources[EeTraceCounters];
	if (trace.IsActive())
		trace.Write("    ================  EE COUNTER VSYNC START (frame: %d)  ================", vsyncFrameCount);
	if (vu0Cpu)
		vu0Cpu->OnVsyncStart();
	if (vu1Cpu)
		vu1Cpu->OnVsyncStart();
	gsRaiseEvent(GsCsr::Vsint, GsImr::VsMsk);
	intcRaiseIrq(2);
	iopVBlankStart();
	gsPostVsync();
	if (eeCounterGateMask)
		eeCounterStartGate(true, startCycle);
}

void vsyncEnd(uint32_t startCycle)
{
	UnitTraceSource& trace = eeTraceSources[EeTraceCounters];
	if (trace.IsActive())
		trace.Write("    ================  EE COUNTER VSYNC END (frame: %d)  ================", vsyncFrameCount);
	// Runs once per Render plus Blank period, so this counts fields, two to a frame.
	vsyncFrameCount++;
	intcRaiseIrq(3);
	iopVBlankEnd();
	if (eeCounterGateMask)
		eeCounterEndGate(true, startCycle);
	// Comes last, so the host waits after the field's interrupts and gate changes have been
	// delivered.
	eeFrameLimit();
}

void eeCountersUpdate()
{
	// The span is 0 after each transition, so startCycle is the cycle of the coming edge. It
	// advances by the phase length and not from now, so a late call does not shift later edges.
	if (static_cast<int32_t>(cpuRegs.cycle - vsyncCounter.startCycle) >= static_cast<int32_t>(vsyncCounter.span))
	{
		if (vsyncCounter.mode == VsyncBlank)
		{
			vsyncEnd(vsyncCounter.startCycle);
			gsReg32(GsRegCsr) ^= GsCsr::Field;
			vsyncCounter.startCycle += vsyncTiming.Render;
			vsyncCounter.mode = VsyncRender;
		}
		else
		{
			vsyncStart(vsyncCounter.startCycle);
			vsyncCounter.startCycle += vsyncTiming.Blank;
			hsyncCounter.startCycle += vsyncTiming.HsyncCorrection;
			vsyncCounter.mode = VsyncBlank;
		}
		vsyncCounter.span = 0;
	}

	for (uint32_t n = 0; n < 4; n++)
	{
		EeCounter& c = eeCounters[n];
		if (!(c.mode & CounterMode::Counting))
			continue;
		if ((c.mode & CounterMode::ClockMask) == CounterMode::ClockHblank)
		{
			// Follows the present so that a later MODE write selecting a cycle clock does not
			// count the whole time spent on hblank.
			c.startCycle = cpuRegs.cycle;
			continue;
		}
		const int32_t elapsed = static_cast<int32_t>(cpuRegs.cycle - c.startCycle);
		// A start cycle still ahead of now adds nothing and is pulled back to now.
		c.count += counterTakeCounts(c, elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0);
		// The target is tested before the overflow, because the wrap lowers the count: target
		// 0xFFFF with count 0x10002 would be missed if it had already become 2.
		eeCounterTestTarget(n);
		eeCounterTestOverflow(n);
	}

	eeCountersSchedule();
}

void eeCountersHsync()
{
	if (static_cast<int32_t>(cpuRegs.cycle - hsyncCounter.startCycle) < static_cast<int32_t>(hsyncCounter.span))
		return;
	if (hsyncCounter.mode == HsyncBlank)
	{
		// Called without looking at the gate mask, since ungated counters clocked by hblank take
		// their count here too.
		eeCounterStartGate(false, hsyncCounter.startCycle);
		iopCounterGateStart(0);
		hsyncCounter.startCycle += vsyncTiming.hBlank;
		hsyncCounter.span = vsyncTiming.hRender;
		hsyncCounter.mode = HsyncRender;
	}
	else
	{
		gsRaiseEvent(GsCsr::Hsint, GsImr::HsMsk);
		if (eeCounterGateMask)
			eeCounterEndGate(false, hsyncCounter.startCycle);
		if (iopHBlankGate)
			iopCounterGateEnd(0);
		hsyncCounter.span = vsyncTiming.hBlank;
		hsyncCounter.startCycle += vsyncTiming.hRender;
		hsyncCounter.mode = HsyncBlank;
	}
}

// --- Reset and savestates ----------------------------------------------------------------------

void eeCountersInit()
{
	vsyncFrameCount = 0;
	eeCountersClear();
	for (uint32_t n = 0; n < 4; n++)
	{
		// A non-zero rate and the highest target give a valid state before the first register
		// write.
		eeCounters[n].rate = 2;
		eeCounters[n].target = 0xFFFF;
		eeCounters[n].interrupt = 9 + n;
	}
	eeCounterGateMask = 0;

	hsyncCounter.mode = HsyncRender;
	hsyncCounter.startCycle = cpuRegs.cycle;
	vsyncCounter.mode = VsyncRender;
	vsyncCounter.startCycle = cpuRegs.cycle;

	const uint32_t region = g_emuConfig.GS.DefaultRegionMode == 1 ? GsVideoPal : GsVideoNtsc;
	// Timing never computed yet also needs it: zero spans would make every event test a transition.
	if (gsVideoMode != region || vsyncTiming.Framerate == 0)
	{
		// Set first, because UpdateVSyncRate picks its timing from gsVideoMode.
		gsVideoMode = region;
		UpdateVSyncRate();
	}

	for (uint32_t n = 0; n < 4; n++)
		eeCounterReset(n);
	eeCountersSchedule();
}

void eeCountersFreeze(FreezeStream& stream)
{
	// The order and sizes of these items are the savestate layout, and loading reads them back in
	// the same sequence.
	stream.FreezeBytes(eeCounters, sizeof(eeCounters));
	stream.Freeze(hsyncCounter);
	stream.Freeze(vsyncCounter);
	stream.Freeze(eeCounterNextDelta);
	stream.Freeze(eeCounterNextBase);
	if (stream.IsLoading())
	{
		// What MODE fixes comes from MODE, as a MODE write makes it: the rate of a counter that
		// counts cycles, and each counter's INTC line. An hblank-clocked counter keeps its rate:
		// it is not read until the next MODE write.
		for (uint32_t n = 0; n < 4; n++)
		{
			EeCounter& c = eeCounters[n];
			if ((c.mode & CounterMode::ClockMask) != CounterMode::ClockHblank)
				c.rate = counterRateFromMode(c.mode);
			c.interrupt = 9 + n;
		}
		// The mask is not in the stream; it is rebuilt from each counter's restored mode.
		eeCounterGateMask = 0;
		for (uint32_t n = 0; n < 4; n++)
			eeCounterSetGate(n);
		iopRunNow = true;
	}
}
