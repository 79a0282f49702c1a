// Weak stand-ins; see EeTimingStandIns.h.
#include "EeTimingStandIns.h"

#include "PendingUnits.h"
#include "MtgsThread.h"

#include "Utilities/Locks.h"

#include <deque>
#include <mutex>

#define QN_STAND_IN __attribute__((weak))

EeTimingStandInCalls eeTimingStandInCalls;

QN_STAND_IN uint8_t iopHBlankGate;
QN_STAND_IN GifSignalState gifSignal;

QN_STAND_IN void iopVBlankStart() { eeTimingStandInCalls.iopVBlankStart++; }
QN_STAND_IN void iopVBlankEnd() { eeTimingStandInCalls.iopVBlankEnd++; }
QN_STAND_IN void iopCounterGateStart(uint32_t) { eeTimingStandInCalls.iopGateStart++; }
QN_STAND_IN void iopCounterGateEnd(uint32_t) { eeTimingStandInCalls.iopGateEnd++; }

QN_STAND_IN void iopScheduleEvent(uint32_t n, int32_t iopCycles)
{
	eeTimingStandInCalls.iopEvents[n & 15]++;
	eeTimingStandInCalls.iopEventDelay[n & 15] = iopCycles;
}

QN_STAND_IN void iopCpuClear(uint32_t, uint32_t words) { eeTimingStandInCalls.iopClearedWords += words; }
QN_STAND_IN void vuProvidersOnVsyncStart() { eeTimingStandInCalls.vuVsyncStart++; }
QN_STAND_IN void coreThreadApplyVsyncPatches() { eeTimingStandInCalls.vsyncPatches++; }
QN_STAND_IN void gifUnitProcessPaths() { eeTimingStandInCalls.processPaths++; }
QN_STAND_IN void gifUnitFlushActivePath() { eeTimingStandInCalls.flushActivePath++; }

QN_STAND_IN void intcRaiseIrq(uint32_t n)
{
	eeHwReg32(HwIntcStat) |= 1u << n;
}

// --- GIF paths and the VU1 thread's PATH1 queue ---

QN_STAND_IN uint8_t* gifPathBuffers[3];
QN_STAND_IN std::atomic<int32_t> gifPathGsWaiting[3];

namespace
{
struct MtvuStandInQueue
{
	std::mutex lock;
	std::deque<GifMtvuPacket> packets;
	Threading::Semaphore ready;
};
MtvuStandInQueue& mtvuQueue()
{
	static MtvuStandInQueue queue;
	return queue;
}
}

void mtvuStandInQueuePacket(const GifMtvuPacket& packet)
{
	MtvuStandInQueue& q = mtvuQueue();
	{
		std::lock_guard<std::mutex> guard(q.lock);
		q.packets.push_back(packet);
	}
	q.ready.Post();
}

QN_STAND_IN void vu1WorkerKickForced() {}

QN_STAND_IN void vu1WorkerWaitGsPacket()
{
	mtvuQueue().ready.WaitNoYield();
}

QN_STAND_IN bool gifPathPeekMtvuPacket(GifMtvuPacket& packet)
{
	MtvuStandInQueue& q = mtvuQueue();
	std::lock_guard<std::mutex> guard(q.lock);
	if (q.packets.empty())
		return false;
	packet = q.packets.front();
	return true;
}

QN_STAND_IN void gifPathReleaseMtvuPacket()
{
	MtvuStandInQueue& q = mtvuQueue();
	std::lock_guard<std::mutex> guard(q.lock);
	if (!q.packets.empty())
		q.packets.pop_front();
}

QN_STAND_IN uint32_t gifPathQueuedMtvuPackets()
{
	MtvuStandInQueue& q = mtvuQueue();
	std::lock_guard<std::mutex> guard(q.lock);
	return static_cast<uint32_t>(q.packets.size());
}
