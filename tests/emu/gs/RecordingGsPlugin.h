// A GS plugin stand-in that records every call with its data (or, for long runs, only folds the
// calls into a checksum), and the GS thread's set-up around it.
#pragma once

#include "gs/GsRegs.h"
#include "gs/MtgsThread.h"
#include "System/Base/Config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace GsRingTest
{
// FNV-1a over 32-bit words and bytes; producer and plugin fold the same call stream.
struct Checksum
{
	uint64_t value = 0xCBF29CE484222325ull;
	void Byte(uint8_t b)
	{
		value = (value ^ b) * 0x100000001B3ull;
	}
	void Word(uint32_t w)
	{
		for (int i = 0; i < 4; i++)
			Byte(static_cast<uint8_t>(w >> (8 * i)));
	}
	void Bytes(const uint8_t* p, size_t n)
	{
		for (size_t i = 0; i < n; i++)
			Byte(p[i]);
	}
};

enum CallId : uint32_t
{
	CallOpen2 = 1, CallClose, CallVsync, CallGifTransfer, CallGameCrc, CallFrameSkip, CallReset, CallSoftReset,
	CallSetVsync, CallBaseMem, CallIrqCallback, CallFreeze, CallPadUpdate, CallOpen,
};

struct Call
{
	CallId id;
	std::vector<uint32_t> args;
	std::vector<uint8_t> data;
};

struct Recorder
{
	std::mutex lock;
	std::vector<Call> calls;
	bool keepCalls = true;
	Checksum sum;
	uint32_t callCount = 0;
	int32_t openResult = 0;
	// GSvsync throws, ending the GS thread with that error.
	std::atomic<bool> vsyncThrows{false};

	void Add(CallId id, std::vector<uint32_t> args, const uint8_t* data = nullptr, size_t size = 0);
	std::vector<Call> Take();
	void Reset();
};

extern Recorder recorder;

// Installs the recording table; withOpen2 = false leaves GSopen2 out (GSopen and PADupdate used).
void InstallRecordingPlugin(bool withOpen2 = true);

// Resumes the GS thread and waits until the plugin has opened and received the game CRC.
void AwaitOpen();

// Starts the GS thread with the recording plugin and waits for the plugin to open; closes it again.
class GsThreadFixture : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	GsSettings savedConfig;
};
}
