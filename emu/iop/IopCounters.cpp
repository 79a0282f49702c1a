// IOP counters: live counts derived from the IOP cycle, mode/count/target writes, the update of
// the event test, the next-event schedule, the blank gates and the plugin pacing records.
#include "iop/IopCounters.h"

#include "System/Base/FreezeStream.h"
#include "iop/IopCpu.h"
#include "iop/IopDevices.h"
#include "iop/IopHw.h"
#include "iop/IopPlugins.h"

#include "Utilities/Console.h"

#include <cstring>

// Records 0-5 are the hardware counters, 6 and 7 the pacing records. A running counter's count is
// valid as of its startCycle; the live value adds the cycles since then divided by the rate.
IopCounter iopCounters[8];
IopCounterNextEvent iopCounterNextEvent;
// Mirrors bit 0 (gate enable) of the modes: counter 0 in bit 0 here, counters 1 and 3 in bits 1
// and 3 of iopVBlankGate.
uint8_t iopHBlankGate;
uint8_t iopVBlankGate;

namespace
{
constexpr uint32_t CounterIrq[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};

uint64_t limitOf(uint32_t n)
{
	return n < 3 ? 0xffff : 0xffffffffull;
}

// A rate of 0 can only come from a damaged savestate; it counts like rate 1.
uint32_t rateOf(const IopCounter& c)
{
	return c.rate ? c.rate : 1;
}

bool isStopped(const IopCounter& c)
{
	return (c.mode & IopCounterStopped) != 0;
}

// False also for a counter clocked by horizontal blanks: its count moves in hblankTick, so elapsed
// cycles must not be added to it.
bool countsByTime(const IopCounter& c)
{
	return !isStopped(c) && c.rate != IopCounterHBlankRate;
}

void raise(const IopCounter& c)
{
	iopHwReg32(IopHwIreg) |= c.interrupt;
}

// Lowers the counters' next event and iopNextEventCycle to c cycles after the update start.
void lowerNext(uint64_t c)
{
	if (c < static_cast<uint64_t>(static_cast<int64_t>(iopCounterNextEvent.delta)))
	{
		iopCounterNextEvent.delta = static_cast<int32_t>(c);
		if (iopCycleDiff(iopNextEventCycle, iopCounterNextEvent.start) > static_cast<int32_t>(c))
			iopNextEventCycle = iopCounterNextEvent.start + static_cast<uint32_t>(c);
	}
}

// Moves the elapsed whole counts into count and leaves the remainder in startCycle, so no fraction
// is lost. At rate 8 with 21 cycles elapsed, count grows by 2 and startCycle becomes 5 cycles ago.
void advance(uint32_t n)
{
	IopCounter& c = iopCounters[n];
	if (!countsByTime(c))
		return;
	const int32_t elapsed = iopCycleDiff(iopRegs.cycle, c.startCycle);
	if (elapsed <= 0)
		return;
	const uint32_t rate = rateOf(c);
	c.count += static_cast<uint32_t>(elapsed) / rate;
	c.startCycle = rate == 1 ? iopRegs.cycle : iopRegs.cycle - static_cast<uint32_t>(elapsed) % rate;
}

// Calls the plugin once its period has run out and returns the cycles left to the next call. With
// a period of 9216, 4000 elapsed cycles return 5216, while 9300 are passed to the plugin in full
// and a new period starts.
uint32_t pacePlugin(IopCounter& c, void (*async)(uint32_t))
{
	const uint32_t elapsed = iopRegs.cycle - c.startCycle;
	if (static_cast<int32_t>(elapsed) >= static_cast<int32_t>(c.period))
	{
		async(elapsed);
		c.startCycle = iopRegs.cycle;
		c.period = c.rate;
		return c.period;
	}
	return c.period - elapsed;
}

// Tick of a counter that counts horizontal blanks.
void hblankTick(uint32_t k)
{
	IopCounter& c = iopCounters[k];
	// Bit 0x100 selects the blank clock. An ungated counter ticks regardless of the stopped flag;
	// a gated one ticks while that flag is clear.
	const bool ticks = (c.mode & 0x101) == 0x100 || (c.mode & 0x10000101) == 0x101;
	if (!ticks)
		return;
	c.count += 1;
	iopCounterTestTarget(k);
	iopCounterTestOverflow(k);
}

uint64_t liveCount(uint32_t n)
{
	return n < 3 ? iopCounterReadCount16(n) : iopCounterReadCount32(n);
}
}

// Computes the live count without storing it. The result may exceed the counter's width until the
// next update handles the overflow; the 16 and 32-bit readers truncate it.
uint64_t iopCounterReadCount64(uint32_t n)
{
	const IopCounter& c = iopCounters[n];
	if (!countsByTime(c))
		return c.count;
	return c.count + (iopRegs.cycle - c.startCycle) / rateOf(c);
}

uint32_t iopCounterReadCount32(uint32_t n)
{
	return static_cast<uint32_t>(iopCounterReadCount64(n));
}

uint16_t iopCounterReadCount16(uint32_t n)
{
	return static_cast<uint16_t>(iopCounterReadCount64(n));
}

// Reading acknowledges: the caller gets the old value, then the target (0x800) and overflow
// (0x1000) flags are cleared and 0x400 is set again. A mode of 0x858 is returned as such and
// stored as 0x458.
uint32_t iopCounterReadMode(uint32_t n)
{
	IopCounter& c = iopCounters[n];
	const uint32_t mode = c.mode;
	c.mode = (c.mode & ~0x1800u) | 0x400;
	return mode;
}

// The clock a MODE value selects for counter n (0-5).
static uint32_t rateFromMode(uint32_t n, uint32_t value)
{
	switch (n)
	{
		case 0: return (value & 0x100) ? 2 : 1;
		case 1:
		case 3: return (value & 0x100) ? IopCounterHBlankRate : 1;
		case 2: return (value & 0x200) ? 8 : 1;
		default:
		{
			static const uint32_t prescale[4] = {1, 8, 16, 256};
			// Bits 13-14 pick the prescaler: 0x4000 gives index 2, a rate of 16.
			return prescale[(value >> 13) & 3];
		}
	}
}

void iopCounterWriteMode(uint32_t n, uint32_t value)
{
	IopCounter& c = iopCounters[n];
	c.mode = value | 0x400;
	c.rate = rateFromMode(n, value);

	if (n == 0 || n == 1 || n == 3)
	{
		uint8_t& gate = n == 0 ? iopHBlankGate : iopVBlankGate;
		const uint8_t bit = n == 0 ? 0x01 : n == 1 ? 0x02 : 0x08;
		if (value & 1)
		{
			// A gated counter waits stopped until a blank edge starts it through
			// iopCounterGateStartNoTick or iopCounterGateEnd.
			c.mode |= IopCounterStopped;
			gate |= bit;
		}
		else
		{
			gate &= ~bit;
		}
	}
	else if ((c.mode & 7) == 1 || (c.mode & 7) == 7)
	{
		if (n != 2 && iopReportOnce(IopReportCounterGate + n))
			Console.PrintLine("Gate set on IOP Counter %d, disabling", static_cast<int>(n));
		c.mode |= IopCounterStopped;
	}

	c.count = 0;
	c.startCycle = iopRegs.cycle;
	// Masking also drops the future flag, so a MODE write re-arms the target.
	c.target &= limitOf(n);
	iopCountersScheduleNext(n);
}

void iopCounterWriteCount32(uint32_t n, uint32_t value)
{
	IopCounter& c = iopCounters[n];
	// Keeps the phase of the prescaler: at rate 8, 21 cycles after startCycle, the next count
	// still comes in 3 cycles, not 8.
	if (c.rate != IopCounterHBlankRate)
		c.startCycle = iopRegs.cycle - (iopRegs.cycle - c.startCycle) % rateOf(c);
	c.count = value;
	c.target &= 0xffffffffull;
	iopCountersScheduleNext(n);
}

void iopCounterWriteCount16(uint32_t n, uint32_t value)
{
	IopCounter& c = iopCounters[n];
	if (c.rate != IopCounterHBlankRate)
		c.startCycle = iopRegs.cycle - (iopRegs.cycle - c.startCycle) % rateOf(c);
	c.count = value & 0xffff;
	c.target &= 0xffff;
	iopCountersScheduleNext(n);
}

namespace
{
void writeTarget(uint32_t n, uint64_t target)
{
	IopCounter& c = iopCounters[n];
	c.target = target;
	// A target at or below the live count waits for the counter to wrap: the flag puts it above
	// any count in range until iopCounterTestOverflow masks it off.
	if (iopCounterReadCount64(n) >= target)
		c.target |= IopCounterFutureFlag;
	iopCountersScheduleNext(n);
}
}

void iopCounterWriteTarget32(uint32_t n, uint32_t value)
{
	writeTarget(n, value);
}

void iopCounterWriteTarget16(uint32_t n, uint32_t value)
{
	writeTarget(n, value & 0xffff);
}

void iopCounterTestTarget(uint32_t n)
{
	IopCounter& c = iopCounters[n];
	if (c.count < c.target)
		return;
	if (c.mode & 0x10)
	{
		if (c.mode & 0x80)
			c.mode &= ~0x400u;
		c.mode |= 0x800;
		raise(c);
	}
	if (c.mode & 0x8)
	{
		// Subtracting keeps the overshoot: count 103 with target 100 continues from 3. Without the
		// repeat bit 0x40 the target is then disarmed.
		c.count -= c.target;
		if (!(c.mode & 0x40))
		{
			if (iopReportOnce(IopReportCounterRepeat + n))
				Console.PrintLine("Counter %x repeat intr not set on zero ret, ignoring target", n);
			c.target |= IopCounterFutureFlag;
		}
	}
	else
	{
		c.target |= IopCounterFutureFlag;
	}
}

void iopCounterTestOverflow(uint32_t n)
{
	IopCounter& c = iopCounters[n];
	const uint64_t limit = limitOf(n);
	if (c.count <= limit)
		return;
	if (c.mode & 0x20)
	{
		raise(c);
		c.mode |= 0x1000;
		if (c.mode & 0x80)
			c.mode &= ~0x400u;
	}
	// Wraps whether or not the interrupt is enabled: 0x10005 becomes 5 on a 16-bit counter.
	// Masking the target re-arms it for the new round.
	c.count &= limit;
	c.target &= limit;
}

void iopCountersScheduleNext(uint32_t n)
{
	const IopCounter& c = iopCounters[n];
	if (!countsByTime(c))
		return;
	// One past the largest count, the first value iopCounterTestOverflow acts on.
	const uint64_t cap = n < 3 ? 0x10000ull : 0x100000000ull;
	if (c.count > cap || c.count > c.target)
	{
		iopCounterNextEvent.delta = 4;
		return;
	}
	const uint64_t sinceStart = iopRegs.cycle - c.startCycle;
	const uint64_t sinceUpdate = iopRegs.cycle - iopCounterNextEvent.start;
	lowerNext((cap - c.count) * c.rate - sinceStart + sinceUpdate);
	if (c.target & IopCounterFutureFlag)
		return;
	// Converts the distance to cycles after the last update. With 10 counts to go at rate 8,
	// startCycle 5 cycles ago and the update 20 ago, that is 80 - 5 + 20 = 95.
	lowerNext((c.target - c.count) * c.rate - sinceStart + sinceUpdate);
}

void iopCountersUpdate()
{
	// Starts at the maximum because lowerNext can just reduce it.
	iopCounterNextEvent.delta = 0x7fffffff;
	iopCounterNextEvent.start = iopRegs.cycle;
	iopNextEventCycle = iopRegs.cycle + 32;

	for (uint32_t n = 0; n < 6; ++n)
		advance(n);
	for (uint32_t n = 0; n < 6; ++n)
	{
		if (!countsByTime(iopCounters[n]))
			continue;
		// The target goes first: the overflow test wraps the count, which could hide a target
		// passed in the same update.
		iopCounterTestTarget(n);
		iopCounterTestOverflow(n);
	}

	// Overwrites delta, so this must precede the scheduling loop, which lowers it further.
	if (spu2Plugin.async)
		iopCounterNextEvent.delta = static_cast<int32_t>(pacePlugin(iopCounters[6], spu2Plugin.async));
	if (usbPlugin.async)
	{
		const int32_t c = static_cast<int32_t>(pacePlugin(iopCounters[7], usbPlugin.async));
		if (c < iopCounterNextEvent.delta)
			iopCounterNextEvent.delta = c;
	}

	for (uint32_t n = 0; n < 6; ++n)
		iopCountersScheduleNext(n);
}

void iopCounterGateStart(uint32_t n)
{
	if (n == 0)
	{
		// Counters 1 and 3 can be clocked by horizontal blanks, so they tick even when counter 0
		// has no gate.
		hblankTick(1);
		hblankTick(3);
	}
	iopCounterGateStartNoTick(n);
}

void iopCounterGateStartNoTick(uint32_t n)
{
	IopCounter& c = iopCounters[n];
	if (!(c.mode & 1))
		return;
	switch ((c.mode >> 1) & 3)
	{
		case 0:
			// The live count must be latched before the stopped flag is set; afterwards the read
			// would return the stale stored count.
			c.count = liveCount(n);
			c.mode |= IopCounterStopped;
			break;
		case 2:
			// Gate mode 2 counts during the blank: it restarts from 0 here and iopCounterGateEnd
			// stops it.
			c.count = 0;
			c.startCycle = iopRegs.cycle;
			c.mode &= ~IopCounterStopped;
			iopCountersScheduleNext(n);
			break;
		default:
			break;
	}
}

void iopCounterGateEnd(uint32_t n)
{
	IopCounter& c = iopCounters[n];
	if (!(c.mode & 1))
		return;
	switch ((c.mode >> 1) & 3)
	{
		case 0:
		case 1:
			c.count = 0;
			c.mode &= ~IopCounterStopped;
			c.startCycle = iopRegs.cycle;
			iopCountersScheduleNext(n);
			break;
		case 2:
			c.count = liveCount(n);
			c.mode |= IopCounterStopped;
			break;
		case 3:
			// Gate mode 3 waits for the first blank end, then runs freely; later ends leave its
			// count alone.
			if (isStopped(c))
			{
				c.count = 0;
				c.mode &= ~IopCounterStopped;
				c.startCycle = iopRegs.cycle;
			}
			iopCountersScheduleNext(n);
			break;
	}
}

void iopVBlankStart()
{
	cdvdVsync();
	iopHwReg32(IopHwIreg) |= 0x1;
	if (iopVBlankGate & 0x02)
		iopCounterGateStart(1);
	if (iopVBlankGate & 0x08)
		iopCounterGateStartNoTick(3);
}

void iopVBlankEnd()
{
	iopHwReg32(IopHwIreg) |= 0x800;
	if (iopVBlankGate & 0x02)
		iopCounterGateEnd(1);
	if (iopVBlankGate & 0x08)
		iopCounterGateEnd(3);
}

void iopCountersReset()
{
	std::memset(iopCounters, 0, sizeof(iopCounters));
	for (uint32_t n = 0; n < 6; ++n)
	{
		iopCounters[n].mode = 0x400;
		iopCounters[n].rate = 1;
		// With the flag set and no target value, a fresh counter schedules just its overflow.
		iopCounters[n].target = IopCounterFutureFlag;
		iopCounters[n].interrupt = CounterIrq[n];
	}
	if (spu2Plugin.async)
	{
		iopCounters[6].mode = 8;
		iopCounters[6].rate = iopCounters[6].period = 9216;
	}
	if (usbPlugin.async)
	{
		iopCounters[7].mode = 8;
		iopCounters[7].rate = iopCounters[7].period = 36864;
	}
	for (IopCounter& c : iopCounters)
		c.startCycle = iopRegs.cycle;
	iopCounterNextEvent.delta = 1;
	iopCounterNextEvent.start = iopRegs.cycle;
}

void iopCountersRestoreGates()
{
	// Rebuilds the gate bits from the modes, leaving the other bits as they are. The savestate
	// holds the modes but not the gate bytes, so loading depends on this.
	iopHBlankGate = static_cast<uint8_t>((iopHBlankGate & ~0x01) | (iopCounters[0].mode & 1));
	iopVBlankGate = static_cast<uint8_t>((iopVBlankGate & ~0x0a) | ((iopCounters[1].mode & 1) << 1) |
		((iopCounters[3].mode & 1) << 3));
}

void iopCountersFreeze(FreezeStream& freezer)
{
	freezer.FreezeTag("iopCounters");
	freezer.FreezeBytes(iopCounters, sizeof(iopCounters));
	freezer.Freeze(iopCounterNextEvent.delta);
	freezer.Freeze(iopCounterNextEvent.start);
	if (freezer.IsLoading())
	{
		// The clock and the IREG bit of each hardware counter come from its MODE and number, as a
		// MODE write sets them; the pacing records keep theirs (a rate of 0 counts as 1).
		for (uint32_t n = 0; n < 6; n++)
		{
			iopCounters[n].rate = rateFromMode(n, iopCounters[n].mode);
			iopCounters[n].interrupt = CounterIrq[n];
		}
		iopCountersRestoreGates();
	}
}
