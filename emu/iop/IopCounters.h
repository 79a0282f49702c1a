// The six IOP counters (0-2 16-bit, 3-5 32-bit) and the two plugin pacing records (6 SPU2, 7 USB).
#pragma once

#include <cstddef>
#include <cstdint>

struct IopCounter
{
	uint64_t count;
	uint64_t target;      // bit 36: the target was passed and is disarmed
	uint32_t mode;
	uint32_t rate;        // IOP cycles per count; 8193: counts horizontal blanks only
	uint32_t interrupt;   // "IREG" bits it raises
	uint32_t startCycle;
	uint32_t period;      // pacing records only
	uint32_t pad;
};
static_assert(sizeof(IopCounter) == 40, "IopCounter is part of the savestate");
static_assert(offsetof(IopCounter, startCycle) == 28, "");

struct IopCounterNextEvent
{
	int32_t delta;
	uint32_t start;
};

constexpr uint64_t IopCounterFutureFlag = 0x1000000000ull;
constexpr uint32_t IopCounterStopped = 0x10000000;
constexpr uint32_t IopCounterHBlankRate = 8193;

extern IopCounter iopCounters[8];
extern IopCounterNextEvent iopCounterNextEvent;
extern uint8_t iopHBlankGate;
extern uint8_t iopVBlankGate;

uint64_t iopCounterReadCount64(uint32_t n);
uint32_t iopCounterReadCount32(uint32_t n);
uint16_t iopCounterReadCount16(uint32_t n);
uint32_t iopCounterReadMode(uint32_t n);
void iopCounterWriteMode(uint32_t n, uint32_t value);
void iopCounterWriteCount32(uint32_t n, uint32_t value);
void iopCounterWriteCount16(uint32_t n, uint32_t value);
void iopCounterWriteTarget32(uint32_t n, uint32_t value);
void iopCounterWriteTarget16(uint32_t n, uint32_t value);

void iopCountersUpdate();
void iopCountersScheduleNext(uint32_t n);
void iopCounterTestTarget(uint32_t n);
void iopCounterTestOverflow(uint32_t n);
void iopCounterGateStart(uint32_t n);
void iopCounterGateStartNoTick(uint32_t n);
void iopCounterGateEnd(uint32_t n);
void iopVBlankStart();
void iopVBlankEnd();
void iopCountersReset();
void iopCountersRestoreGates();

class FreezeStream;
// Savestate section "iopCounters": the 8 records, then the next-event delta and start.
void iopCountersFreeze(FreezeStream& freezer);
