// Entry points of units the counters, the GS registers and SIF call but that are not built yet
// (IOP counters and events, the core thread's vsync hook, the GIF unit's signal state). The
// definitions are weak stand-ins: a unit's own definition replaces its stand-in at link time.
#pragma once

#include <cstdint>

// IOP side of the blanking signals and of SIF.
void iopVBlankStart();
void iopVBlankEnd();
void iopCounterGateStart(uint32_t n);
void iopCounterGateEnd(uint32_t n);
extern uint8_t iopHBlankGate;
void iopScheduleEvent(uint32_t n, int32_t iopCycles);
void iopCpuClear(uint32_t addr, uint32_t words);

// The core thread's per-vsync hook (patches and cheats).
void coreThreadApplyVsyncPatches();
// OnVsyncStart of the VU0 provider, then of the VU1 provider.
void vuProvidersOnVsyncStart();

// The GIF unit's held SIGNAL (at most one), its path processing and the active path's flush.
struct GifSignalState
{
	bool pending;
	uint32_t id;
	uint32_t mask;
};
extern GifSignalState gifSignal;
void gifUnitProcessPaths();
void gifUnitFlushActivePath();

// INTC (the EE hardware register unit).
void intcRaiseIrq(uint32_t n);

// Calls seen by the stand-ins, for tests.
struct EeTimingStandInCalls
{
	uint32_t iopVBlankStart, iopVBlankEnd, iopGateStart, iopGateEnd, vsyncPatches, vuVsyncStart, processPaths, flushActivePath;
	uint32_t iopEvents[16];
	int32_t iopEventDelay[16];
	uint32_t iopClearedWords;
};
extern EeTimingStandInCalls eeTimingStandInCalls;

// The VU1 thread's PATH1 packet queue for the GS thread (packet 11); tests queue packets here.
struct GifMtvuPacket;
void mtvuStandInQueuePacket(const GifMtvuPacket& packet);
