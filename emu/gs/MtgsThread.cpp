// The GS thread and its packet ring.
#include "gs/MtgsThread.h"

#include "gs/GsRegs.h"
#include "gif/GifUnit.h"
#include "System/Base/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "vu/Vu1Ring.h"
#include "cdvd/CdvdDrive.h"
#include "System/Base/RepeatedDiagnostic.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"

#include <cstring>
#include <thread>

#include <emmintrin.h>

// The ring is ordered by its two positions (release/acquire atomics), which thread checkers do not
// model: tell them, and let them ignore the atomics themselves.
#if __has_include(<valgrind/drd.h>)
#include <valgrind/drd.h>
#define MTGS_HAPPENS_BEFORE(addr) ANNOTATE_HAPPENS_BEFORE(addr)
#define MTGS_HAPPENS_AFTER(addr) ANNOTATE_HAPPENS_AFTER(addr)
#define MTGS_IGNORE_ATOMIC(var) DRD_IGNORE_VAR(var)
#else
#define MTGS_HAPPENS_BEFORE(addr) ((void)(addr))
#define MTGS_HAPPENS_AFTER(addr) ((void)(addr))
#define MTGS_IGNORE_ATOMIC(var) ((void)&(var))
#endif

GsPluginApi gsPlugin;
void* gsWindowHandle;
bool gsForcedSoftware;

alignas(16) MtgsPacket mtgsRing[MtgsRingSize];
alignas(16) uint8_t mtgsRegsCopy[0x2000];

MtgsThread mtgsThread;

static_assert(sizeof(MtgsPacket) == 16, "");
static_assert(sizeof(void*) == 4, "packet words carry host pointers");

// The vsync packet's payload: the 15 display registers, then CSR, IMR and SIGLBLID.
static constexpr uint32_t VsyncPayload = 16;
static constexpr uint32_t VsyncDisplayRegs = 15;
// A producer that needs at most this much progress spins instead of sleeping.
static constexpr uint32_t SpinWantedLimit = 128;
static constexpr uint32_t NoOffset = 0xFFFFFFFF;

static void mtgsIrqCallback()
{
}

MtgsThread::MtgsThread()
	: VmThreadBase(L"MTGS")
{
	MTGS_IGNORE_ATOMIC(readPos);
	MTGS_IGNORE_ATOMIC(writePos);
	MTGS_IGNORE_ATOMIC(busy);
	MTGS_IGNORE_ATOMIC(signalEnable);
	MTGS_IGNORE_ATOMIC(signalPos);
	MTGS_IGNORE_ATOMIC(queuedFrames);
	MTGS_IGNORE_ATOMIC(vsyncListener);
	MTGS_IGNORE_ATOMIC(opened);
}

MtgsThread::~MtgsThread()
{
	try
	{
		Cancel(true);
	}
	QN_DESTRUCTOR_CATCHALL("MtgsThread::~MtgsThread")
}

uint32_t MtgsThread::ReadPos() const
{
	const uint32_t pos = readPos.load(std::memory_order_acquire);
	MTGS_HAPPENS_AFTER(&readPos);
	return pos;
}

bool mtgsIsOpen()
{
	return mtgsThread.IsOpen();
}

void mtgsWaitForIdle()
{
	mtgsThread.WaitForIdle(true);
}

// --- Producer side -------------------------------------------------------------------------------

void MtgsThread::ReserveRoom(uint32_t n)
{
	if (n >= MtgsRingSize - 1)
	{
		// One packet always stays free, so this could never be granted.
		qnFail(L"GS ring reservation larger than the ring.");
		throw Exception::RuntimeError(std::runtime_error("GS ring reservation larger than the ring"), "MTGS");
	}
	const uint32_t wp = writePos.load(std::memory_order_relaxed);
	auto freePackets = [this, wp]() {
		const uint32_t f = (ReadPos() - wp) & MtgsRingMask;
		return f == 0 ? MtgsRingSize : f;
	};
	uint32_t free = freePackets();
	if (free > n)
		return;
	if (!IsRunning())
	{
		// No GS thread reads the ring: waiting for room would never end.
		static RepeatedDiagnostic repeats("GS ring full without a GS thread");
		if (repeats.Take())
			Console.PrintError("MTGS: the GS ring is full and no GS thread reads it; its %u packets are dropped.",
				unsigned(MtgsRingSize - free));
		DiscardRing();
		return;
	}

	uint32_t wanted = (MtgsRingSize - free) / 4;
	if (wanted < n + 1)
		wanted = n + 1;
	if (wanted > SpinWantedLimit)
	{
		signalPos.store(static_cast<int32_t>(wanted));
		do
		{
			signalEnable.exchange(1);
			eventSemaphore.Post();
			freeSpaceSemaphore.WaitNoYield();
			free = freePackets();
			if (free <= n && ThreadEnded())
				ThrowThreadEnded();
		} while (free <= n);
	}
	else
	{
		eventSemaphore.Post();
		while ((free = freePackets()) <= n)
		{
			if (ThreadEnded())
				ThrowThreadEnded();
			_mm_pause();
		}
	}
}

void MtgsThread::ThrowThreadEnded()
{
	RethrowPendingError();
	throw Exception::RuntimeError(std::runtime_error("the GS thread has ended"), "MTGS")
		.SetDiagMessage(L"The GS thread ended while the core thread waited for it.");
}

void MtgsThread::PublishPacket(uint32_t newWritePos)
{
	MTGS_HAPPENS_BEFORE(&writePos);
	writePos.store(newWritePos & MtgsRingMask, std::memory_order_release);
}

void MtgsThread::AfterSimplePacket()
{
	if (g_emuConfig.GS.SynchronousMTGS)
		WaitForIdle(true);
	else
		pendingTally++;
}

void MtgsThread::QueueCommand(uint32_t type, uint32_t word1, uint32_t word2, uint32_t word3)
{
	ReserveRoom(1);
	const uint32_t wp = writePos.load(std::memory_order_relaxed);
	mtgsRing[wp] = MtgsPacket{{type, word1, word2, word3}};
	PublishPacket(wp + 1);
	AfterSimplePacket();
}

void MtgsThread::SendPointerPacket(uint32_t type, uint32_t word1, void* pointer)
{
	QueueCommand(type, word1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
}

void MtgsThread::SendGifPacket(uint32_t type, uint32_t offset, uint32_t size, uint32_t path)
{
	QueueCommand(type, offset, size, path);
	if (g_emuConfig.GS.SynchronousMTGS || busy.load())
		return;
	pendingTally += static_cast<int32_t>(size / 16);
	if (pendingTally > static_cast<int32_t>(MtgsWakeTally))
		Kick();
}

void MtgsThread::BeginDataPacket(uint32_t type, uint32_t size)
{
	ReserveRoom(size + 1);
	const uint32_t wp = writePos.load(std::memory_order_relaxed);
	mtgsRing[wp].word[0] = type;
	mtgsRing[wp].word[1] = size;
	dataStart = wp;
	dataSize = size;
	dataWritePos = (wp + 1) & MtgsRingMask;
}

void MtgsThread::EndDataPacket()
{
	mtgsRing[dataStart].word[1] = ((dataWritePos - dataStart) & MtgsRingMask) - 1;
	PublishPacket(dataWritePos);
	if (g_emuConfig.GS.SynchronousMTGS)
	{
		WaitForIdle(true);
	}
	else if (!busy.load())
	{
		pendingTally += static_cast<int32_t>(dataSize);
		if (pendingTally > static_cast<int32_t>(MtgsWakeTally))
			Kick();
	}
	dataSize = 0;
}

void MtgsThread::PostVsync()
{
	// Taken before the packet is published: the thread may end on this very frame.
	const bool openBefore = IsRunning() && IsOpen();
	BeginDataPacket(GsRingVsync, VsyncPayload);
	memCopyToRing(gsPrivRegs, mtgsRing, dataWritePos, MtgsRingSize, VsyncDisplayRegs);
	MtgsPacket& last = *DataPacketPtr();
	last.word[0] = gsReg32(GsRegCsr);
	last.word[1] = gsReg32(GsRegImr);
	last.word[2] = gsReg32(GsRegSiglblid);
	last.word[3] = gsReg32(GsRegSiglblid + 4);
	AdvanceDataPacket(1);
	EndDataPacket();

	if (pendingTally != 0)
	{
		if (!busy.load())
			eventSemaphore.Post();
		pendingTally = 0;
	}

	const int32_t queueSize = g_emuConfig.GS.VsyncQueueSize;
	const int32_t queued = queuedFrames.fetch_add(1);
	// Without an open GS thread nobody would ever post the semaphore.
	if (queued < queueSize || !openBefore)
		return;
	// Waits until the thread has drawn a frame. A post does not prove that: the thread posts
	// whenever it goes idle with a listener set (it may have gone idle just before this frame
	// arrived), and an ending thread posts too.
	while (queuedFrames.load() > queueSize)
	{
		if (ThreadEnded())
			ThrowThreadEnded();
		vsyncListener.store(1);
		// The GS thread may have gone to sleep before it saw the listener: wake it.
		eventSemaphore.Post();
		if (queuedFrames.load() <= queueSize)
			break;
		vsyncSemaphore.WaitUncancellable();
	}
}

// The GIF path counts of packets dropped unread, so that they stay true.
static void mtgsForgetPacket(const MtgsPacket& packet)
{
	if (packet.word[0] == GsRingGifPath)
	{
		gifUnit.paths[packet.word[3] % 3].pendingBytes.fetch_sub(static_cast<int32_t>(packet.word[2]));
	}
	else if (packet.word[0] == GsRingMtvuPath)
	{
		GifPath& path1 = gifUnit.paths[GifPath1];
		if (path1.GetQueuedMtvuPacketsLocked())
		{
			const GsPacketInfo queued = path1.PeekMtvuPacket();
			path1.pendingBytes.fetch_sub(static_cast<int32_t>(queued.size + queued.extraBytes));
			path1.ReleaseMtvuPacket();
		}
	}
}

static uint32_t mtgsPacketLength(const MtgsPacket& packet)
{
	return packet.word[0] == GsRingVsync ? packet.word[1] + 1 : 1;
}

void MtgsThread::DiscardRing()
{
	const uint32_t wp = writePos.load(std::memory_order_relaxed);
	for (uint32_t rp = ReadPos(); rp != wp; rp = (rp + mtgsPacketLength(mtgsRing[rp])) & MtgsRingMask)
		mtgsForgetPacket(mtgsRing[rp]);
	readPos.store(wp, std::memory_order_release);
	queuedFrames.store(0);
	vsyncListener.store(0);
}

void MtgsThread::ResetGS()
{
	DiscardRing();
	QueueCommand(GsRingReset);
	QueueCommand(GsRingFrameSkipOff);
	Kick();
}

void MtgsThread::SendGameCrc(uint32_t crc)
{
	QueueCommand(GsRingGameCrc, crc);
}

bool MtgsThread::Freeze(int32_t mode, GsFreezeData& data)
{
	MtgsFreezeRecord record{&data, 0};
	SendPointerPacket(GsRingFreeze, static_cast<uint32_t>(mode), &record);
	Resume();
	WaitForIdle(true);
	return record.result != 0;
}

void MtgsThread::Kick()
{
	if (!busy.load())
		eventSemaphore.Post();
	pendingTally = 0;
}

void MtgsThread::WaitForIdle(bool copyRegs, bool weakWait, bool fromVu1)
{
	if (IsCurrentThread())
		return;
	if (GetExecMode() == ExecNoThread || !IsRunning() || !IsOpen())
		return;

	auto ringEmpty = [this]() { return ReadPos() == WritePos(); };
	const uint32_t queuedBefore = weakWait ? gifUnit.paths[GifPath1].GetQueuedMtvuPacketsLocked() : 0;
	if (fromVu1 || !ringEmpty())
	{
		eventSemaphore.Post();
		RethrowPendingError();
		Threading::Mutex& proof = weakWait ? busyLock2 : busyLock1;
		for (;;)
		{
			proof.Acquire();
			proof.Unlock();
			RethrowPendingError();
			if (!fromVu1 && ringEmpty())
				break;
			if (weakWait)
			{
				const uint32_t queued = gifUnit.paths[GifPath1].GetQueuedMtvuPacketsLocked();
				if (queued != queuedBefore || queued == 0)
					break;
			}
			if (!IsRunning())
				break;
			std::this_thread::yield();
		}
	}
	if (copyRegs)
	{
		Threading::ScopedMutexLock lock(regsLock);
		std::memcpy(mtgsRegsCopy, gsPrivRegs, sizeof(mtgsRegsCopy));
	}
}

void MtgsThread::AwaitPluginOpen()
{
	if (opened.load())
		return;
	Resume();
	if (!openSemaphore.TimedWait(Threading::milliseconds(2000)))
	{
		RethrowPendingError();
		if (!openSemaphore.TimedWait(Threading::milliseconds(12000)))
		{
			RethrowPendingError();
			throw Exception::RuntimeError(std::runtime_error("GS plugin open"), "MTGS")
				.SetDiagMessage(L"The MTGS thread has become unresponsive while waiting for the GS plugin to open.");
		}
	}
	RethrowPendingError();
}

// --- GS thread -----------------------------------------------------------------------------------

void MtgsThread::PrepareStart()
{
	opened = 0;
	readPos.store(0);
	writePos.store(0);
	busy = 0;
	dataSize = 0;
	dataWritePos = 0;
	queuedFrames = 0;
	vsyncListener = 0;
	signalEnable = 0;
	signalPos = 0;
	pendingTally = 0;
	busyLock1Held = false;
	busyLock2Held = false;
	skipping = false;
	frameCount = 0;
	VmThreadBase::PrepareStart();
}

void MtgsThread::TakeBusyLocks()
{
	busyLock1.Acquire();
	busyLock1Held = true;
	busyLock2.Acquire();
	busyLock2Held = true;
	busy = 1;
}

void MtgsThread::ReleaseBusyLocks()
{
	busy = 0;
	if (busyLock2Held)
	{
		busyLock2Held = false;
		busyLock2.Unlock();
	}
	if (busyLock1Held)
	{
		busyLock1Held = false;
		busyLock1.Unlock();
	}
}

// Waits for the VU1 thread's next PATH1 packet with busy lock 2 released.
void MtgsThread::WaitForMtvuPacket()
{
	vu1Ring().Kick(true);
	busyLock2Held = false;
	busyLock2.Unlock();
	vu1Ring().WaitProgramDone();
	busyLock2.Acquire();
	busyLock2Held = true;
}

void MtgsThread::LeaveThread()
{
	ReleaseBusyLocks();
	CloseGS();
	VmThreadBase::LeaveThread();
	// Whoever waits for this thread (room in the ring, a drawn frame) is let go; each waiter
	// finds the thread gone and reports it.
	signalEnable.exchange(0);
	freeSpaceSemaphore.Post();
	vsyncListener.exchange(0);
	vsyncSemaphore.Post();
}

void MtgsThread::BeforeResume()
{
	openSemaphore.Reset();
}

void MtgsThread::CloseInThread()
{
	CloseGS();
}

void MtgsThread::ContinueInThread(bool wasClosed)
{
	if (wasClosed)
		OpenGS();
}

void MtgsThread::OpenGS()
{
	if (opened.load())
		return;
	{
		Threading::ScopedMutexLock lock(regsLock);
		std::memcpy(mtgsRegsCopy, gsPrivRegs, sizeof(mtgsRegsCopy));
	}
	if (gsPlugin.GSsetBaseMem)
		gsPlugin.GSsetBaseMem(mtgsRegsCopy);
	if (gsPlugin.GSirqCallback)
		gsPlugin.GSirqCallback(mtgsIrqCallback);

	int32_t result = -1;
	if (gsPlugin.GSopen2)
		result = gsPlugin.GSopen2(&gsWindowHandle, gsForcedSoftware ? 5 : 1);
	else if (gsPlugin.GSopen)
		result = gsPlugin.GSopen(&gsWindowHandle, "Quarn", gsForcedSoftware ? 2 : 1);

	const GsSettings& gs = g_emuConfig.GS;
	if (gsForcedSoftware)
	{
		Console.Indent(2).PrintLine("Forced software switch enabled.");
		if (gs.VsyncEnable && !gs.ManagedVsync)
		{
			if (gsPlugin.GSsetVsync)
				gsPlugin.GSsetVsync(0);
			Console.Indent(2).PrintLine("Vsync temporarily disabled");
		}
	}
	else if (gsPlugin.GSsetVsync)
	{
		gsPlugin.GSsetVsync(gs.FrameLimitEnable && gs.VsyncEnable);
	}

	if (result != 0)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("GSopen Failed: return code: 0x%x", static_cast<uint32_t>(result));
		throw Exception::RuntimeError(std::runtime_error("GSopen failed"), "MTGS")
			.SetDiagMessage(wxString::Format(L"GSopen Failed: return code: 0x%x", static_cast<uint32_t>(result)));
	}

	// Read before the post: the released core thread resets the CRC.
	const uint32_t crc = BootElfCrc;
	opened = 1;
	openSemaphore.Post();
	if (gsPlugin.GSsetGameCRC)
		gsPlugin.GSsetGameCRC(crc, 0);
}

void MtgsThread::CloseGS()
{
	if (!opened.load())
		return;
	opened = 0;
	if (gsPlugin.GSclose)
		gsPlugin.GSclose();
}

void MtgsThread::FrameSkip()
{
	const GsSettings& gs = g_emuConfig.GS;
	if (gs.FrameSkipEnable)
	{
		if (gsPlugin.GSsetFrameSkip)
			gsPlugin.GSsetFrameSkip(skipping ? 1 : 0);
		frameCount++;
		if (frameCount >= (skipping ? gs.FramesToSkip : gs.FramesToDraw))
		{
			skipping = !skipping;
			frameCount = 0;
		}
	}
	else if (skipping)
	{
		gsFrameSkipOff();
		skipping = false;
		frameCount = 0;
	}
}

void MtgsThread::HandleVsync(uint32_t pos)
{
	uint32_t payload = (pos + 1) & MtgsRingMask;
	{
		Threading::ScopedMutexLock lock(regsLock);
		memCopyFromRing(mtgsRing, mtgsRegsCopy, payload, MtgsRingSize, VsyncDisplayRegs);
		const MtgsPacket& last = mtgsRing[payload];
		std::memcpy(&mtgsRegsCopy[GsRegCsr], &last.word[0], 4);
		std::memcpy(&mtgsRegsCopy[GsRegImr], &last.word[1], 4);
		std::memcpy(&mtgsRegsCopy[GsRegSiglblid], &last.word[2], 8);
	}
	const uint32_t field = mtgsRing[payload].word[0] & GsCsr::Field;

	if (gsPlugin.GSvsync)
		gsPlugin.GSvsync(static_cast<int32_t>(field));
	FrameSkip();
	if (!gsPlugin.GSopen2 && gsPlugin.PADupdate)
		gsPlugin.PADupdate(0);

	queuedFrames.fetch_sub(1);
	if (vsyncListener.exchange(0))
		vsyncSemaphore.Post();

	ReleaseBusyLocks();
	PollStateInThread();
	TakeBusyLocks();
}

void MtgsThread::HandleMtvuPacket()
{
	WaitForMtvuPacket();
	GifPath& path1 = gifUnit.paths[GifPath1];
	if (!path1.GetQueuedMtvuPacketsLocked())
		return;
	const GsPacketInfo packet = path1.PeekMtvuPacket();
	if (packet.size != 0 && gsPlugin.GSgifTransfer)
		gsPlugin.GSgifTransfer(path1.data + packet.offset, packet.size / 16);
	path1.pendingBytes.fetch_sub(static_cast<int32_t>(packet.size + packet.extraBytes));
	path1.ReleaseMtvuPacket();
}

uint32_t MtgsThread::HandlePacket(uint32_t pos)
{
	const MtgsPacket packet = mtgsRing[pos];
	switch (packet.word[0])
	{
		case GsRingVsync:
			HandleVsync(pos);
			return packet.word[1] + 1;
		case GsRingFrameSkipOff:
			gsFrameSkipOff();
			break;
		case GsRingFreeze:
		{
			MtgsFreezeRecord* record = reinterpret_cast<MtgsFreezeRecord*>(static_cast<uintptr_t>(packet.word[2]));
			const int32_t result = gsPlugin.GSfreeze
				? gsPlugin.GSfreeze(static_cast<int32_t>(packet.word[1]), record->data)
				: -1;
			record->result = result != -1;
			break;
		}
		case GsRingReset:
			if (gsPlugin.GSreset)
				gsPlugin.GSreset();
			break;
		case GsRingSoftReset:
			if (gsPlugin.GSgifSoftReset)
				gsPlugin.GSgifSoftReset(packet.word[1]);
			break;
		case GsRingFrameLimit:
			break;
		case GsRingGameCrc:
			if (gsPlugin.GSsetGameCRC)
				gsPlugin.GSsetGameCRC(packet.word[1], 0);
			break;
		case GsRingGifPath:
		{
			const uint32_t path = packet.word[3] % 3;
			if (packet.word[1] != NoOffset && gsPlugin.GSgifTransfer)
				gsPlugin.GSgifTransfer(gifUnit.paths[path].data + packet.word[1], packet.word[2] / 16);
			gifUnit.paths[path].pendingBytes.fetch_sub(static_cast<int32_t>(packet.word[2]));
			break;
		}
		case GsRingMtvuPath:
			HandleMtvuPacket();
			break;
		default:
			qnFail(L"Unknown GS ring packet.");
			break;
	}
	return 1;
}

void MtgsThread::RunTask()
{
	// The thread starts closed and waits for its first resume.
	PollStateInThread();
	for (;;)
	{
		eventSemaphore.WaitNoYield();
		PollStateInThread();
		TakeBusyLocks();

		uint32_t rp = readPos.load(std::memory_order_acquire);
		while (rp != WritePos())
		{
			MTGS_HAPPENS_AFTER(&writePos);
			uint32_t consumed;
			if (g_emuConfig.GS.DisableOutput)
			{
				// Dropped unread, but the frame and path counts still follow the packets.
				const MtgsPacket packet = mtgsRing[rp];
				consumed = mtgsPacketLength(packet);
				if (packet.word[0] == GsRingMtvuPath)
					WaitForMtvuPacket();
				mtgsForgetPacket(packet);
				if (packet.word[0] == GsRingVsync)
				{
					queuedFrames.fetch_sub(1);
					if (vsyncListener.exchange(0))
						vsyncSemaphore.Post();
				}
				else if (packet.word[0] == GsRingFreeze)
				{
					reinterpret_cast<MtgsFreezeRecord*>(static_cast<uintptr_t>(packet.word[2]))->result = 0;
				}
			}
			else
			{
				consumed = HandlePacket(rp);
			}
			rp = (rp + consumed) & MtgsRingMask;
			MTGS_HAPPENS_BEFORE(&readPos);
			readPos.store(rp, std::memory_order_release);
			if (signalEnable.load())
			{
				if (signalPos.fetch_sub(static_cast<int32_t>(consumed)) <= 0)
				{
					signalEnable.exchange(0);
					freeSpaceSemaphore.Post();
				}
			}
		}

		ReleaseBusyLocks();
		if (signalEnable.exchange(0))
		{
			signalPos.store(0);
			freeSpaceSemaphore.Post();
		}
		if (vsyncListener.exchange(0))
			vsyncSemaphore.Post();
	}
}
