/*
 * Turns the GS thread's plugin calls into entries of one shared recorder, which folds each into a
 * checksum and, while keepCalls is set, also lists it. The GS thread adds entries and the tests
 * take them, so both go through the recorder's lock. The plugin table has to be installed before
 * the thread opens the plugin; AwaitOpen then resumes the thread and waits for the last call of
 * the open. The fixture wraps this around a test and empties the table only after suspending the
 * thread.
 */
#include "RecordingGsPlugin.h"

#include "gif/GifUnit.h"

#include <cstring>
#include <thread>

#if __has_include(<valgrind/drd.h>)
#include <valgrind/drd.h>
#define TEST_IGNORE_ATOMIC(var) DRD_IGNORE_VAR(var)
#else
#define TEST_IGNORE_ATOMIC(var) ((void)&(var))
#endif

namespace GsRingTest
{
Recorder recorder;

void Recorder::Add(CallId id, std::vector<uint32_t> args, const uint8_t* data, size_t size)
{
	std::lock_guard<std::mutex> guard(lock);
	callCount++;
	sum.Word(id);
	for (uint32_t a : args)
		sum.Word(a);
	if (data)
		sum.Bytes(data, size);
	// Comes after the checksum loop because args is moved from here. The data is copied, as the
	// caller's buffer may change after the call.
	if (keepCalls)
		calls.push_back(Call{id, std::move(args), data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>()});
}

// Swapping empties the list but leaves the checksum and callCount running; Reset clears all three.
std::vector<Call> Recorder::Take()
{
	std::lock_guard<std::mutex> guard(lock);
	std::vector<Call> taken;
	taken.swap(calls);
	return taken;
}

void Recorder::Reset()
{
	std::lock_guard<std::mutex> guard(lock);
	calls.clear();
	sum = Checksum();
	callCount = 0;
}

namespace
{
int32_t Open(void*, const char* title, int32_t renderer)
{
	recorder.Add(CallOpen, {static_cast<uint32_t>(renderer)}, reinterpret_cast<const uint8_t*>(title), std::strlen(title));
	return recorder.openResult;
}
int32_t Open2(void*, uint32_t flags)
{
	recorder.Add(CallOpen2, {flags});
	return recorder.openResult;
}
void Close() { recorder.Add(CallClose, {}); }
void Vsync(int32_t field)
{
	// The exchange lets a single vsync throw, before anything is recorded for it.
	if (recorder.vsyncThrows.exchange(false))
		throw Exception::RuntimeError(std::runtime_error("plugin failure"), "GSvsync");
	// The display registers as the GS thread left them in its register copy.
	recorder.Add(CallVsync, {static_cast<uint32_t>(field)}, mtgsRegsCopy, 240);
}
void GifTransfer(const uint8_t* data, uint32_t qwc) { recorder.Add(CallGifTransfer, {qwc}, data, qwc * 16); }
void GameCrc(uint32_t crc, int32_t options) { recorder.Add(CallGameCrc, {crc, static_cast<uint32_t>(options)}); }
void FrameSkip(int32_t skip) { recorder.Add(CallFrameSkip, {static_cast<uint32_t>(skip)}); }
void Reset() { recorder.Add(CallReset, {}); }
void SoftReset(uint32_t mask) { recorder.Add(CallSoftReset, {mask}); }
void SetVsync(int32_t enabled) { recorder.Add(CallSetVsync, {static_cast<uint32_t>(enabled)}); }
void BaseMem(void* regs) { recorder.Add(CallBaseMem, {regs == mtgsRegsCopy ? 1u : 0u}); }
void IrqCallback(void (*callback)()) { recorder.Add(CallIrqCallback, {callback ? 1u : 0u}); }
int32_t Freeze(int32_t mode, GsFreezeData* data)
{
	recorder.Add(CallFreeze, {static_cast<uint32_t>(mode), static_cast<uint32_t>(data->size)});
	return 0;
}
void PadUpdate(int32_t pad) { recorder.Add(CallPadUpdate, {static_cast<uint32_t>(pad)}); }
}

void InstallRecordingPlugin(bool withOpen2)
{
	gsPlugin = GsPluginApi{Open, withOpen2 ? Open2 : nullptr, Close, Vsync, GifTransfer, GameCrc, FrameSkip, Reset,
		SoftReset, SetVsync, BaseMem, IrqCallback, Freeze, PadUpdate};
}

void AwaitOpen()
{
	// Needs keepCalls set and no older GSsetGameCRC call in the list, which would end the wait too
	// early.
	mtgsThread.AwaitPluginOpen();
	// The open ends with GSsetGameCRC, after the open has been announced.
	for (;;)
	{
		{
			std::lock_guard<std::mutex> guard(recorder.lock);
			for (const Call& call : recorder.calls)
				if (call.id == CallGameCrc)
					return;
		}
		// Reached with the lock released, so that the GS thread can add the call being waited for.
		std::this_thread::yield();
	}
}

void GsThreadFixture::SetUp()
{
	// The path counts are atomics shared with the GS thread.
	for (GifPath& path : gifUnit.paths)
		TEST_IGNORE_ATOMIC(path.pendingBytes);
	savedConfig = g_emuConfig.GS;
	g_emuConfig.GS = GsSettings();
	g_emuConfig.GS.FrameLimitEnable = false;
	recorder.keepCalls = true;
	recorder.openResult = 0;
	InstallRecordingPlugin();
	recorder.Reset();
	AwaitOpen();
	ASSERT_TRUE(mtgsThread.IsGsOpened());
	// Drops the calls of the opening, so a test sees just its own.
	recorder.Reset();
}

void GsThreadFixture::TearDown()
{
	mtgsThread.WaitForIdle(false);
	mtgsThread.Suspend(true);
	g_emuConfig.GS = savedConfig;
	gsPlugin = GsPluginApi{};
}
}

