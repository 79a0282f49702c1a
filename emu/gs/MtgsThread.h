// The GS thread ("MTGS") and its packet ring: producers (the core thread) write 16-byte packets,
// the GS thread reads them in order and calls the GS plugin. It also opens and closes the plugin.
#pragma once

#include "System/Base/VmThreadBase.h"

#include <atomic>
#include <cstdint>

// Entry points of the GS plugin (and the PAD plugin's PADupdate); a null entry is a missing
// export. The plugin manager fills gsPlugin; tests install their own.
struct GsFreezeData
{
	int32_t size;
	uint8_t* data;
};

struct GsPluginApi
{
	int32_t (*GSopen)(void* displayHandle, const char* title, int32_t renderer);
	int32_t (*GSopen2)(void* displayHandle, uint32_t flags);
	void (*GSclose)();
	void (*GSvsync)(int32_t field);
	void (*GSgifTransfer)(const uint8_t* data, uint32_t qwc);
	void (*GSsetGameCRC)(uint32_t crc, int32_t options);
	void (*GSsetFrameSkip)(int32_t skip);
	void (*GSreset)();
	void (*GSgifSoftReset)(uint32_t mask);
	void (*GSsetVsync)(int32_t enabled);
	void (*GSsetBaseMem)(void* regs);
	void (*GSirqCallback)(void (*callback)());
	int32_t (*GSfreeze)(int32_t mode, GsFreezeData* data);
	void (*PADupdate)(int32_t pad);
};
extern GsPluginApi gsPlugin;

// The GS window handle given to GSopen/GSopen2, and the front end's forced-software switch.
extern void* gsWindowHandle;
extern bool gsForcedSoftware;

enum GsRingPacket : uint32_t
{
	GsRingVsync = 3,
	GsRingFrameSkipOff = 4,
	GsRingFreeze = 5,
	GsRingReset = 6,
	GsRingSoftReset = 7,
	GsRingFrameLimit = 8,
	GsRingGameCrc = 9,
	GsRingGifPath = 10,
	GsRingMtvuPath = 11,
};

constexpr uint32_t MtgsRingSize = 0x80000;  // packets of 16 bytes (8 MB)
constexpr uint32_t MtgsRingMask = MtgsRingSize - 1;
constexpr uint32_t MtgsWakeTally = 8192;

struct alignas(16) MtgsPacket
{
	uint32_t word[4];
};

alignas(16) extern MtgsPacket mtgsRing[MtgsRingSize];
alignas(16) extern uint8_t mtgsRegsCopy[0x2000];

// The record of a freeze packet.
struct MtgsFreezeRecord
{
	GsFreezeData* data;
	int32_t result;  // 1 when the plugin did not return -1
};

class MtgsThread : public VmThreadBase
{
public:
	MtgsThread();
	~MtgsThread() override;

	// --- Producer side ---
	void QueueCommand(uint32_t type, uint32_t word1 = 0, uint32_t word2 = 0, uint32_t word3 = 0);
	void SendPointerPacket(uint32_t type, uint32_t word1, void* pointer);
	void SendGifPacket(uint32_t type, uint32_t offset, uint32_t size, uint32_t path);
	void BeginDataPacket(uint32_t type, uint32_t size);
	MtgsPacket* DataPacketPtr() { return &mtgsRing[dataWritePos & MtgsRingMask]; }
	// Moves the data write position on by n packets.
	void AdvanceDataPacket(uint32_t n) { dataWritePos = (dataWritePos + n) & MtgsRingMask; }
	void EndDataPacket();
	void PostVsync();
	void ResetGS();
	void SendGameCrc(uint32_t crc);
	// Returns the plugin's success.
	bool Freeze(int32_t mode, GsFreezeData& data);
	void Kick();
	void WaitForIdle(bool copyRegs = true, bool weakWait = false, bool fromVu1 = false);
	void AwaitPluginOpen();

	// Room for n packets (n below MtgsRingSize - 1); waits for the GS thread to make it. A thread that ends meanwhile makes
	// this throw (its own error, or Exception::RuntimeError); without a thread the ring is dropped
	// with a log line.
	void ReserveRoom(uint32_t n);

	bool IsGsOpened() const { return opened.load() != 0; }
	uint32_t ReadPos() const;
	uint32_t WritePos() const { return writePos.load(std::memory_order_acquire); }
	int32_t QueuedFrames() const { return queuedFrames.load(); }

protected:
	void PrepareStart() override;
	void LeaveThread() override;
	void RunTask() override;
	void BeforeResume() override;
	void CloseInThread() override;
	void PauseInThread() override {}
	void ContinueInThread(bool wasClosed) override;
	// The plugin manager resumes the GS thread as it opens the plugins, so plugins are loaded.
	bool ReadyToResume() const override { return true; }

	void OpenGS();
	void CloseGS();

private:
	// Handles the packet at the read position; returns the packets it consumed.
	uint32_t HandlePacket(uint32_t pos);
	void HandleVsync(uint32_t pos);
	void HandleMtvuPacket();
	void FrameSkip();
	void ReleaseBusyLocks();
	void WaitForMtvuPacket();
	// Drops what is queued, keeping the frame and path counts true.
	void DiscardRing();
	void TakeBusyLocks();
	void PublishPacket(uint32_t newWritePos);
	void AfterSimplePacket();
	// The producer's error once the GS thread has ended under a wait.
	[[noreturn]] void ThrowThreadEnded();
	// True once the thread has begun to leave: its mode drops to "no thread" before it lets the
	// waiters go, while the running flag is cleared only after its clean-up.
	bool ThreadEnded() const { return !IsRunning() || GetExecMode() == ExecNoThread; }

	std::atomic<uint32_t> readPos{0};
	std::atomic<uint32_t> writePos{0};
	std::atomic<uint8_t> busy{0};
	std::atomic<int32_t> signalEnable{0};
	std::atomic<int32_t> signalPos{0};
	std::atomic<int32_t> queuedFrames{0};
	std::atomic<int32_t> vsyncListener{0};
	Threading::Mutex busyLock1;
	Threading::Mutex busyLock2;
	Threading::Mutex regsLock;
	Threading::Semaphore freeSpaceSemaphore;
	Threading::Semaphore vsyncSemaphore;
	int32_t pendingTally = 0;
	Threading::Semaphore openSemaphore;
	std::atomic<uint8_t> opened{0};
	uint32_t dataStart = 0;
	uint32_t dataSize = 0;
	uint32_t dataWritePos = 0;
	// Touched only by the GS thread.
	bool busyLock1Held = false;
	bool busyLock2Held = false;
	// Frame skipping state (GS thread).
	bool skipping = false;
	int32_t frameCount = 0;
};

extern MtgsThread mtgsThread;

// Whether the GS thread is open, and a wait until it has drained its ring.
bool mtgsIsOpen();
void mtgsWaitForIdle();
