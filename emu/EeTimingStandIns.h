// Entry points of units the counters, the GS registers and the GS thread call but that are not
// built yet (the core thread's vsync hook, the GIF unit's signal state, path buffers and PATH1
// queue, the VU1 thread). The definitions are weak stand-ins: a unit's own definition replaces
// its stand-in at link time.
#pragma once

#include <cstdint>

// The core thread's per-vsync hook (patches and cheats).
void coreThreadApplyVsyncPatches();

// The GIF unit's held SIGNAL (at most one) and the active path's flush.
struct GifSignalState
{
	bool pending;
	uint32_t id;
	uint32_t mask;
};
extern GifSignalState gifSignal;
void gifUnitFlushActivePath();

// The VU1 thread's PATH1 packet queue for the GS thread (packet 11); tests queue packets here.
struct GifMtvuPacket;
void mtvuStandInQueuePacket(const GifMtvuPacket& packet);
