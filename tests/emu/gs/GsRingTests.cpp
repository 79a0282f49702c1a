// The GS packet ring and the GS thread: every packet type through the ring with both sides'
// checksums, the vsync queue limit, synchronous mode, dropped output, resets and plugin opening.
#include "System/Base/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "x86/microVU/Vu1Thread.h"
#include "RecordingGsPlugin.h"
#include "gif/GifUnit.h"

#include "Utilities/Assertions.h"

#include "TestSupport/ConsoleCapture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

using namespace GsRingTest;

namespace
{
// The offsets drawn below stay inside this size: at most (0x1000 - 64 - 1) * 16 = 0xFBF0, and 64
// quadwords from there end at 0xFFF0.
constexpr uint32_t PathDataSize = 0x10000;

// Xorshift generator, so one seed repeats the whole packet sequence. The state must not start at
// 0: the shifts and XORs keep 0 at 0, and every draw would then pick the vsync case.
struct Rng
{
	uint32_t state;
	uint32_t Next()
	{
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		return state;
	}
};

// A VU1 "program" run on the VU1 thread: each run leaves the next PATH1 packet record that the
// test queued, as XGKICKs would.
class PacketProgram : public VuCpuProvider
{
public:
	const char* ShortName() const override { return "packets"; }
	const wchar_t* DisplayName() const override { return L"packets"; }
	void Step() override {}
	// Runs on the VU1 thread while Queue runs on the test thread, hence the mutex. A record must
	// be queued before the matching ExecMicro, as front() needs a deque that is not empty.
	void Execute(int32_t) override
	{
		Threading::ScopedMutexLock lock(mutex);
		gifUnit.paths[GifPath1].packet = packets.front();
		packets.pop_front();
	}
	void Queue(const GsPacketInfo& packet)
	{
		Threading::ScopedMutexLock lock(mutex);
		packets.push_back(packet);
	}

private:
	Threading::Mutex mutex;
	std::deque<GsPacketInfo> packets;
};

int StressPackets()
{
	if (const char* env = std::getenv("QUARN_RING_STRESS_PACKETS"))
		return std::atoi(env);
	return 1000000;
}

// The packet sequence; runs side by side under a thread checker take one seed each.
uint32_t StressSeed()
{
	if (const char* env = std::getenv("QUARN_RING_STRESS_SEED"))
		return static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
	return 0x12345678;
}

struct StressCase
{
	const char* name;
	bool synchronous;
	int divisor;  // synchronous runs hand over at every packet: fewer of them
};

class GsRingStress : public GsThreadFixture, public ::testing::WithParamInterface<StressCase>
{
};

// The test folds the calls it expects into one checksum while the recorder folds the calls the
// plugin gets into another. The fold depends on order, so a lost, repeated, swapped or altered
// call shows at the end.
TEST_P(GsRingStress, EveryPacketTypeArrivesInOrder)
{
	const StressCase& c = GetParam();
	g_emuConfig.GS.SynchronousMTGS = c.synchronous;
	recorder.keepCalls = false;
	PacketProgram program;
	// Its destructor also runs when ASSERT_LE returns early. Declared after program, it is
	// destroyed first: the VU1 thread is idle and the old provider is back before program goes
	// away. It must exist before vu1Cpu is replaced.
	struct ProviderScope
	{
		VuCpuProvider* saved = vu1Cpu;
		~ProviderScope()
		{
			vu1Thread.WaitForIdle();
			vu1Cpu = saved;
		}
	} providerScope;
	vu1Cpu = &program;
	for (uint32_t p = 0; p < 3; p++)
	{
		// The pattern tells paths and 256-byte pages apart: path 0 holds 0 at byte 0 and 1 at byte
		// 0x100, path 1 holds 31 at byte 0.
		for (uint32_t i = 0; i < PathDataSize; i++)
			gifUnit.paths[p].data[i] = static_cast<uint8_t>(i * 7 + p * 31 + (i >> 8));
		gifUnit.paths[p].pendingBytes = 0;
	}
	mtgsThread.WaitForIdle(false);
	recorder.Reset();

	Checksum expect;
	Rng rng{StressSeed()};
	const int64_t packets = StressPackets() / c.divisor;
	const uint32_t startPos = mtgsThread.WritePos();
	// Counts ring slots, not packets: a vsync adds 17, the other packets 1 each. The final write
	// position is checked against it.
	int64_t sent = 0;
	uint32_t vsyncs = 0;
	while (sent < packets)
	{
		const uint32_t r = rng.Next();
		switch (r % 9)
		{
			case 0:
			{
				for (uint32_t i = 0; i < 240; i += 4)
					gsReg32(i) = rng.Next();
				// Flipping FIELD makes successive vsyncs report alternating fields. The plugin
				// gets that bit alone, still at its place in CSR.
				gsReg32(GsRegCsr) ^= GsCsr::Field;
				gsReg32(GsRegSiglblid) = rng.Next();
				mtgsThread.PostVsync();
				expect.Word(CallVsync);
				expect.Word(gsReg32(GsRegCsr) & GsCsr::Field);
				expect.Bytes(gsPrivRegs, 240);
				sent += 17;
				vsyncs++;
				break;
			}
			case 1:
				mtgsThread.QueueCommand(GsRingReset);
				expect.Word(CallReset);
				sent++;
				break;
			case 2:
				mtgsThread.QueueCommand(GsRingFrameSkipOff);
				expect.Word(CallFrameSkip);
				expect.Word(0);
				sent++;
				break;
			case 3:
			{
				const uint32_t mask = rng.Next() & 7;
				mtgsThread.QueueCommand(GsRingSoftReset, mask);
				expect.Word(CallSoftReset);
				expect.Word(mask);
				sent++;
				break;
			}
			case 4:
				// Takes a slot but leads to no plugin call, so the expected checksum stays as it
				// is.
				mtgsThread.QueueCommand(GsRingFrameLimit, 2997, rng.Next());
				sent++;
				break;
			case 5:
			{
				const uint32_t crc = rng.Next();
				mtgsThread.QueueCommand(GsRingGameCrc, crc);
				expect.Word(CallGameCrc);
				expect.Word(crc);
				expect.Word(0);
				sent++;
				break;
			}
			case 6:
			case 7:
			{
				const uint32_t path = rng.Next() % 3;
				const uint32_t qwc = 1 + rng.Next() % 64;
				// One draw in sixteen sends 0xFFFFFFFF, a packet without data: no transfer is
				// expected, yet the path's count must still come down.
				const uint32_t offset = (rng.Next() & 15) == 0 ? 0xFFFFFFFF : (rng.Next() % (0x1000 - 64)) * 16;
				// Raised before the packet is sent, because the GS thread may lower the count as
				// soon as the packet is in the ring.
				gifUnit.paths[path].pendingBytes += static_cast<int32_t>(qwc * 16);
				mtgsThread.SendGifPacket(GsRingGifPath, offset, qwc * 16, path);
				if (offset != 0xFFFFFFFF)
				{
					expect.Word(CallGifTransfer);
					expect.Word(qwc);
					expect.Bytes(gifUnit.paths[path].data + offset, qwc * 16);
				}
				sent++;
				break;
			}
			default:
			{
				// The ring packet carries zeros; offset and size come from the record that the VU1
				// run leaves. That record is queued first because the run pops it. Size 0 gives no
				// transfer, and extraBytes adds nothing to the expected data.
				GsPacketInfo packet{};
				packet.offset = (rng.Next() % (0x1000 - 64)) * 16;
				packet.size = (rng.Next() % 8) * 16;
				packet.extraBytes = rng.Next() % 16;
				program.Queue(packet);
				vu1Thread.ExecMicro(0, 0, 0);
				mtgsThread.SendGifPacket(GsRingMtvuPath, 0, 0, 0);
				if (packet.size)
				{
					expect.Word(CallGifTransfer);
					expect.Word(packet.size / 16);
					expect.Bytes(gifUnit.paths[0].data + packet.offset, packet.size);
				}
				sent++;
				break;
			}
		}
		if ((r >> 16) % 4096 == 0)
		{
			GsFreezeData data{static_cast<int32_t>(r & 0xFFF), nullptr};
			EXPECT_TRUE(mtgsThread.Freeze(1, data));
			expect.Word(CallFreeze);
			expect.Word(1);
			expect.Word(r & 0xFFF);
			sent++;
		}
		// PostVsync has to hold the producer back: at most one frame more than the configured
		// queue size may be outstanding.
		ASSERT_LE(mtgsThread.QueuedFrames(), g_emuConfig.GS.VsyncQueueSize + 1);
	}
	mtgsThread.WaitForIdle(false);

	EXPECT_EQ(mtgsThread.ReadPos(), mtgsThread.WritePos());
	EXPECT_EQ(mtgsThread.WritePos(), (startPos + static_cast<uint32_t>(sent)) & MtgsRingMask);
	EXPECT_EQ(mtgsThread.QueuedFrames(), 0);
	for (uint32_t p = 0; p < 3; p++)
		EXPECT_EQ(gifUnit.paths[p].pendingBytes.load(), 0) << p;
	EXPECT_GT(vsyncs, 0u);
	std::lock_guard<std::mutex> guard(recorder.lock);
	EXPECT_EQ(recorder.sum.value, expect.value);
}

INSTANTIATE_TEST_SUITE_P(Modes, GsRingStress,
	::testing::Values(StressCase{"Asynchronous", false, 1}, StressCase{"Synchronous", true, 10}),
	[](const ::testing::TestParamInfo<StressCase>& info) { return std::string(info.param.name); });

using GsThread = GsThreadFixture;

// Drains the ring first; otherwise the GS thread could still be adding calls when the list is
// taken.
std::vector<Call> CallsAfterIdle()
{
	mtgsThread.WaitForIdle(false);
	return recorder.Take();
}

TEST_F(GsThread, VsyncPacketCarriesTheRegistersIntoTheCopy)
{
	gsReg32(GsRegCsr) = 0x551B6008;  // FIELD and VSINT set
	gsReg32(GsRegImr) = 0x7F00;
	gsReg32(GsRegSiglblid) = 0x11112222;
	gsReg32(GsRegSiglblid + 4) = 0x33334444;
	gsReg32(0x0E0) = 0xABCD0123;
	mtgsThread.PostVsync();
	const std::vector<Call> calls = CallsAfterIdle();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].id, CallVsync);
	EXPECT_EQ(calls[0].args[0], GsCsr::Field);
	uint32_t w;
	// The recorded data covers offsets 0x00 to 0xEF, so 0xE0 is checked there, while CSR at 0x1000
	// and the word at 0x1084 are read from the register copy.
	std::memcpy(&w, &mtgsRegsCopy[0x1000], 4);
	EXPECT_EQ(w, 0x551B6008u);
	std::memcpy(&w, &mtgsRegsCopy[0x1084], 4);
	EXPECT_EQ(w, 0x33334444u);
	std::memcpy(&w, &calls[0].data[0xE0], 4);
	EXPECT_EQ(w, 0xABCD0123u);
	EXPECT_EQ(mtgsThread.QueuedFrames(), 0);
}

TEST_F(GsThread, GifPacketWithoutDataOnlyLowersTheCount)
{
	gifUnit.paths[2].pendingBytes = 64;
	mtgsThread.SendGifPacket(GsRingGifPath, 0xFFFFFFFF, 64, 2);
	EXPECT_TRUE(CallsAfterIdle().empty());
	EXPECT_EQ(gifUnit.paths[2].pendingBytes.load(), 0);
}

TEST_F(GsThread, FrameLimitPacketHasNoEffect)
{
	mtgsThread.QueueCommand(GsRingFrameLimit, 2997, 16683350);
	EXPECT_TRUE(CallsAfterIdle().empty());
}

// Each raise of 32 is matched by a dropped packet of 32, 5 * 32 = 160 in all, so a producer
// waiting on the counts would not get stuck.
TEST_F(GsThread, DisabledOutputDropsPacketsButKeepsTheCounts)
{
	g_emuConfig.GS.DisableOutput = true;
	gifUnit.paths[1].pendingBytes = 0;
	for (int i = 0; i < 5; i++)
	{
		gifUnit.paths[1].pendingBytes += 32;
		mtgsThread.SendGifPacket(GsRingGifPath, 0, 32, 1);
		mtgsThread.PostVsync();
	}
	mtgsThread.QueueCommand(GsRingReset);
	EXPECT_TRUE(CallsAfterIdle().empty());
	EXPECT_EQ(mtgsThread.QueuedFrames(), 0);
	EXPECT_EQ(gifUnit.paths[1].pendingBytes.load(), 0);
}

TEST_F(GsThread, SynchronousModeEmptiesTheRingAfterEveryPacket)
{
	g_emuConfig.GS.SynchronousMTGS = true;
	gsReg32(0x10) = 0x6000;
	// No wait follows: in synchronous mode the call returns after the packet has been played, so
	// positions and call count can be compared at once.
	mtgsThread.QueueCommand(GsRingGameCrc, 0xC0FFEE);
	EXPECT_EQ(mtgsThread.ReadPos(), mtgsThread.WritePos());
	EXPECT_EQ(recorder.callCount, 1u);
	uint32_t w;
	std::memcpy(&w, &mtgsRegsCopy[0x10], 4);
	EXPECT_EQ(w, 0x6000u) << "the wait copies the registers";
	mtgsThread.PostVsync();
	EXPECT_EQ(mtgsThread.ReadPos(), mtgsThread.WritePos());
	EXPECT_EQ(recorder.callCount, 2u);
}

TEST_F(GsThread, FrameSkipFollowsDrawAndSkipCounts)
{
	g_emuConfig.GS.FrameSkipEnable = true;
	g_emuConfig.GS.FramesToDraw = 2;
	g_emuConfig.GS.FramesToSkip = 1;
	std::vector<uint32_t> skips;
	for (int i = 0; i < 6; i++)
	{
		// Draining after each vsync gives the skip values in frame order. With 2 frames to draw
		// and 1 to skip, six vsyncs give 0, 0, 1 twice.
		mtgsThread.PostVsync();
		for (const Call& call : CallsAfterIdle())
			if (call.id == CallFrameSkip)
				skips.push_back(call.args[0]);
	}
	EXPECT_EQ(skips, (std::vector<uint32_t>{0, 0, 1, 0, 0, 1}));
	g_emuConfig.GS.FrameSkipEnable = false;
	mtgsThread.PostVsync();
	mtgsThread.PostVsync();
	std::vector<uint32_t> after;
	for (const Call& call : CallsAfterIdle())
		if (call.id == CallFrameSkip)
			after.push_back(call.args[0]);
	EXPECT_TRUE(after.empty()) << "drawing when switched off: nothing to undo";
}

TEST_F(GsThread, FreezeReturnsThePluginResult)
{
	GsFreezeData data{77, nullptr};
	// Freeze returns after the plugin has answered, so the calls can be taken without waiting for
	// idle. The recording plugin's result 0 becomes true.
	EXPECT_TRUE(mtgsThread.Freeze(2, data));
	const std::vector<Call> calls = recorder.Take();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].id, CallFreeze);
	EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{2, 77}));
}

TEST_F(GsThread, ResetWhileClosedDiscardsTheRingAndKeepsPathCountsTrue)
{
	mtgsThread.Suspend(true);
	recorder.Take();
	gifUnit.paths[0].pendingBytes = 128;
	mtgsThread.SendGifPacket(GsRingGifPath, 0, 128, 0);
	mtgsThread.PostVsync();
	mtgsThread.ResetGS();
	EXPECT_EQ(gifUnit.paths[0].pendingBytes.load(), 0);
	EXPECT_EQ(mtgsThread.QueuedFrames(), 0);
	AwaitOpen();
	std::vector<CallId> ids;
	for (const Call& call : CallsAfterIdle())
		ids.push_back(call.id);
	// Reopened, then the reset's two packets; the discarded transfer and vsync never arrive.
	const std::vector<CallId> expected = {CallBaseMem, CallIrqCallback, CallOpen2, CallSetVsync, CallGameCrc,
		CallReset, CallFrameSkip};
	EXPECT_EQ(ids, expected);
}

TEST_F(GsThread, PluginWithoutOpen2GetsTheTitleAndPadUpdates)
{
	mtgsThread.Suspend(true);
	// The table is swapped while the plugin is closed, so that the next open finds no GSopen2 and
	// falls back to GSopen.
	InstallRecordingPlugin(false);
	recorder.Take();
	AwaitOpen();
	mtgsThread.PostVsync();
	const std::vector<Call> calls = CallsAfterIdle();
	bool opened = false, padUpdated = false;
	for (const Call& call : calls)
	{
		if (call.id == CallOpen)
		{
			opened = true;
			EXPECT_EQ(std::string(call.data.begin(), call.data.end()), "Quarn");
			EXPECT_EQ(call.args[0], 1u);
		}
		padUpdated |= call.id == CallPadUpdate && call.args[0] == 0;
	}
	EXPECT_TRUE(opened);
	EXPECT_TRUE(padUpdated);
}

TEST_F(GsThread, OpenFailureIsRethrownToTheWaiter)
{
	mtgsThread.Suspend(true);
	// A result other than 0 makes the open fail. It has to be 0 again before AwaitOpen, which
	// waits for a successful open.
	recorder.openResult = 3;
	EXPECT_THROW(mtgsThread.AwaitPluginOpen(), Exception::RuntimeError);
	recorder.openResult = 0;
	// The thread ended with the failure; the next open starts it again.
	mtgsThread.Block();
	AwaitOpen();
	EXPECT_TRUE(mtgsThread.IsGsOpened());
}

// The GS thread dies in the plugin while the core thread waits for its frame: the wait ends with
// the thread's error, and later reservations say in the log that the ring is dropped.
TEST_F(GsThread, DeathReleasesTheWaitingProducer)
{
	g_emuConfig.GS.VsyncQueueSize = 0;  // every vsync waits for its frame
	// The plugin clears this flag as it throws, so one vsync ends the thread and a restarted one
	// records normally.
	recorder.vsyncThrows = true;
	std::promise<bool> threw;
	std::future<bool> result = threw.get_future();
	std::thread producer([&threw] {
		try
		{
			mtgsThread.PostVsync();
			threw.set_value(false);
		}
		catch (Exception::BaseException&)
		{
			threw.set_value(true);
		}
	});
	const bool finished = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
	if (!finished)
	{
		// Joining a stuck producer would hang the test, and destroying a joinable std::thread ends
		// the process, so it is detached before FAIL returns.
		producer.detach();
		FAIL() << "the producer still waits for a GS thread that has ended";
	}
	producer.join();
	EXPECT_TRUE(result.get()) << "the producer sees an error";
	for (int i = 0; i < 1000 && mtgsThread.IsRunning(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_FALSE(mtgsThread.IsRunning());

	ConsoleCapture capture;
	// Twice the ring's size, so the commands cannot all fit while nothing reads them; the log must
	// still hold a single line about it.
	for (uint32_t i = 0; i < 2 * MtgsRingSize; i++)
		mtgsThread.QueueCommand(GsRingFrameLimit);
	EXPECT_EQ(capture.CountLines("no GS thread reads it"), 1u);
	mtgsThread.Block();
}

// Global because the assertion hook is a plain function pointer and can carry no state.
bool assertionSeen;
bool RecordAssertion(const AssertionSite&, const wchar_t*)
{
	assertionSeen = true;
	return false;
}

TEST_F(GsThread, ReservationThatCanNeverBeGrantedIsAnAssertion)
{
	AssertHandler* saved = assertHandlerHook;
	assertHandlerHook = RecordAssertion;
	assertionSeen = false;
	// EXPECT rather than ASSERT, so that a failed check still reaches the line that puts the saved
	// handler back. One slot above the limit must be refused at once, as waiting could not make
	// room for it.
	EXPECT_THROW(mtgsThread.ReserveRoom(MtgsRingSize - 1), Exception::RuntimeError);
	EXPECT_TRUE(assertionSeen);
	assertHandlerHook = saved;
	// The largest grantable reservation still works on a busy ring.
	mtgsThread.ReserveRoom(MtgsRingSize - 2);
}
}
