// The four EE counters (RCNT0-RCNT3), the scanline and field phase machines with everything that
// happens at each blanking edge, the video timing of the region modes and the frame limiter.
// Counters advance lazily: each keeps a count and the cycle from which uncounted cycles run.
#pragma once

#include "Utilities/CallConv.h"

#include <cstddef>
#include <cstdint>

class FreezeStream;

// Mode register bits.
namespace CounterMode
{
constexpr uint32_t ClockMask = 0x3;     // 0: /2, 1: /32, 2: /512, 3: one count per scanline
constexpr uint32_t ClockHblank = 0x3;
constexpr uint32_t GateEnable = 0x4;
constexpr uint32_t GateVblank = 0x8;    // gate source: 0 hblank, 1 vblank
constexpr uint32_t GateModeShift = 4;   // bits 4-5
constexpr uint32_t ZeroReturn = 0x40;
constexpr uint32_t Counting = 0x80;
constexpr uint32_t TargetIrq = 0x100;
constexpr uint32_t OverflowIrq = 0x200;
constexpr uint32_t TargetReached = 0x400;
constexpr uint32_t OverflowReached = 0x800;
}

// Target word bit 28: the count passed the target; it cannot reach it until an overflow or a
// COUNT write clears bits 16-31.
constexpr uint32_t CounterTargetPassed = 0x10000000;

struct EeCounter
{
	uint32_t count;       // 16-bit value; may exceed 0xFFFF between an advance and the overflow test
	uint32_t mode;
	uint32_t target;      // bits 0-15 the target, bit 28 target passed
	uint32_t hold;
	uint32_t rate;        // EE cycles per count (clock select 3: one scanline)
	uint32_t interrupt;   // INTC bit 9-12
	uint32_t startCycle;  // cycles not yet counted run from here
};
static_assert(sizeof(EeCounter) == 28 && offsetof(EeCounter, startCycle) == 24, "EeCounter is part of the savestate");

struct SyncCounter
{
	uint32_t mode;
	uint32_t startCycle;
	uint32_t span;
};
static_assert(sizeof(SyncCounter) == 12, "SyncCounter is part of the savestate");

// hsyncCounter modes and vsyncCounter modes.
enum : uint32_t
{
	HsyncRender = 0,
	HsyncBlank = 1,
	VsyncRender = 0,
	VsyncBlank = 3,
};

struct VSyncTimingInfo
{
	uint32_t Framerate;          // frames per second in hundredths (a frame is two fields)
	uint32_t Render;             // cycles of the render part of a field
	uint32_t Blank;              // cycles of the vertical blank
	uint32_t HsyncCorrection;    // added to the hsync start at every vsync start
	uint32_t hRender;            // render half of a scanline
	uint32_t hBlank;             // blank half of a scanline
	uint32_t ScanlinesPerFrame;  // 525 or 625
};
static_assert(sizeof(VSyncTimingInfo) == 28, "");

struct FrameLimiterState
{
	int64_t start;          // host ticks at the start of the current field
	int64_t ticksPerField;
};

// The clock of the frame limiter; tests replace it.
struct FrameLimiterClock
{
	int64_t (*now)();        // monotonic host ticks
	int64_t (*frequency)();  // ticks per second
	void (*sleepMs)(int32_t ms);
};
extern FrameLimiterClock frameLimiterClock;
// The host's monotonic clock and clock_nanosleep.
extern const FrameLimiterClock hostFrameLimiterClock;

constexpr uint32_t EeClockRate = 294912000;

extern EeCounter eeCounters[4];
extern SyncCounter hsyncCounter;
extern SyncCounter vsyncCounter;
extern uint32_t eeCounterNextBase;
extern int32_t eeCounterNextDelta;
extern uint32_t eeCounterGateMask;  // bit n: counter n is gated
extern uint32_t vsyncFrameCount;
extern VSyncTimingInfo vsyncTiming;
extern FrameLimiterState frameLimiterState;

// --- Reset and timing ---

void eeCountersInit();
void eeCountersClear();
// Recomputes the timing and the frame limit from gsVideoMode and the GS options; returns the low
// 32 bits of the host ticks per field.
uint32_t UpdateVSyncRate();
void vsyncTimingCompute(uint32_t framerate, uint32_t scanlines);

// --- Registers ---

void eeCounterWriteCount(uint32_t n, uint32_t value);
void eeCounterWriteMode(uint32_t n, uint32_t value);
void eeCounterWriteTarget(uint32_t n, uint32_t value);
void eeCounterWriteHold(uint32_t n, uint32_t value);
uint32_t eeCounterReadCount(uint32_t n);
// 32-bit writes of page 0x10000000 (counters 0 and 1; other words go to eeHwRegs).
void QN_FASTCALL hwWriteCountersPage32(uint32_t addr, uint32_t value);

// --- Event test steps ---

// The counter update (the event test runs it when the counter delta is due).
void eeCountersUpdate();
// The hsync step (tests its own due cycle).
void eeCountersHsync();
void eeCountersSchedule();
void eeCounterSchedule(uint32_t n);

void vsyncStart(uint32_t startCycle);
void vsyncEnd(uint32_t startCycle);
void eeFrameLimit();
void eeFrameLimitReset();
void eeCounterStartGate(bool isVblank, uint32_t startCycle);
void eeCounterEndGate(bool isVblank, uint32_t startCycle);
void eeCounterSetGate(uint32_t n);
void eeCounterTestTarget(uint32_t n);
void eeCounterTestOverflow(uint32_t n);
void eeCounterReset(uint32_t n);

// The counters' piece of the "EE-Subsystems" savestate section.
void eeCountersFreeze(FreezeStream& stream);
