// Weak stand-ins; see EeTimingStandIns.h.
#include "EeTimingStandIns.h"

#include "MtgsThread.h"

#include "Utilities/Locks.h"

#include <deque>
#include <mutex>

// Passes GifMtvuPacket records to the GS thread through one queue guarded by a mutex, with a
// semaphore posted once per packet. The consumer waits, peeks at a copy of the front packet and
// releases it afterwards, so a packet still counts as queued while it is being worked on.
#define QN_STAND_IN __attribute__((weak))

QN_STAND_IN GifSignalState gifSignal;

QN_STAND_IN void coreThreadApplyVsyncPatches() {}
QN_STAND_IN void gifUnitFlushActivePath() {}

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
	// Built on first use, so queueing does not depend on static initialisation order.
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
	// Posted after the lock is dropped, so the woken thread does not run straight into a held
	// mutex.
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
