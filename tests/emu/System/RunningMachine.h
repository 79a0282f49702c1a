// A machine that the core thread can run: the "lines" guest (or another flat program) as the reset
// code of a ROM image, the stand-in plugins, the CPU providers and an executor that drives the
// core thread.
#pragma once

#include "System/Base/Config.h"
#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"
#include "System/PluginManager.h"
#include "System/SaveState.h"
#include "System/Base/TraceLog.h"
#include "cdvd/CdvdApi.h"
#include "sio/SioOptions.h"

#include "emitter/x86cpu.h"

#include "TestSupport/BiosSettings.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include "RomImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

class RunningMachine
{
public:
	void SetUp(const char* resetCodeBin = QN_VM_LINES_BIN)
	{
		// As at start-up: the host processor and its MXCSR mask are known before the machine runs.
		if (mxcsrMask == 0)
		{
			hostCpu.Detect();
			hostCpu.ProbeMxcsrMask();
		}
		if (!romFile.empty())
			setTestBiosFile(wxString::FromUTF8(romFile.c_str()));
		else
			WriteResetCodeRom(resetCodeBin);
		for (auto& slot : sioOptions.Mcd)
			slot.Enabled = false;
		cdvdSelectSource(CdvdSourceNoDisc);
		wxString paths[PluginKindCount];
		for (int32_t kind = 0; kind < PluginKindCount; kind++)
			paths[kind] = wxString::FromUTF8((std::string(QN_STANDIN_DIR) + "/" + pluginShortName(kind) + "standin.so").c_str());
		ThePluginManager.Load(paths);
		pack = std::make_unique<SysCpuProviderPack>();
		executor = std::make_unique<SysExecutorWorker>(new qnEvtQueue);
		executor->Start();
	}

	// A flat program as the reset code of a ROM image that the BIOS loader reads at every reset.
	void WriteResetCodeRom(const char* resetCodeBin)
	{
		const std::vector<uint8_t> resetCode = readFileBytes(resetCodeBin);
		ASSERT_FALSE(resetCode.empty());
		const std::vector<uint8_t> rom = RomImage::Build(resetCode, "0160AC20240101");
		// One file per process: tests of this kind run in parallel.
		romPath = ::testing::TempDir() + "vm-lines-" + std::to_string(getpid()) + ".rom";
		FILE* f = std::fopen(romPath.c_str(), "wb");
		ASSERT_NE(f, nullptr);
		ASSERT_EQ(std::fwrite(rom.data(), 1, rom.size(), f), rom.size());
		std::fclose(f);
		setTestBiosFile(wxString::FromUTF8(romPath.c_str()));
	}

	void TearDown()
	{
		OnExecutor([] { TheCoreThread.Cancel(); });
		executor->ShutdownThread();
		executor.reset();
		ThePluginManager.UnloadAll();
		pack.reset();
		clearTestSettings();
		if (!romPath.empty())
			std::remove(romPath.c_str());
	}

	// The ROM image file booted with the EE's serial-port output on (settings made before).
	void SetUpRom(const char* rom)
	{
		romFile = rom;
		SetUp();
		ConsoleLogEEout.Enabled = true;
	}

	void TearDownRom()
	{
		TearDown();
		ConsoleLogEEout.Enabled = false;
	}

	void OnExecutor(const std::function<void()>& fn) { ASSERT_TRUE(executor->ProcessMethodSync(fn)); }

	std::string romPath;
	// A ROM image file to boot in place of a reset-code program (set before SetUp).
	std::string romFile;
	std::unique_ptr<SysCpuProviderPack> pack;
	std::unique_ptr<SysExecutorWorker> executor;
};

// A running machine whose guest output (through the EE's serial port) a test reads and waits for.
class CapturedMachine : public RunningMachine
{
public:
	// A flat program as the reset code, with the EE's serial-port output on.
	void SetUpProgram(const char* resetCodeBin)
	{
		SetUp(resetCodeBin);
		ConsoleLogEEout.Enabled = true;
	}

	// The guest's lines so far that begin with prefix.
	std::vector<std::string> LinesStartingWith(const std::string& prefix) const
	{
		std::vector<std::string> lines;
		for (const std::string& text : capture.RawTexts())
			if (text.rfind(prefix, 0) == 0)
				lines.push_back(text);
		return lines;
	}

	// Waits until n lines beginning with prefix have arrived.
	void WaitForLines(const std::string& prefix, size_t n)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while (LinesStartingWith(prefix).size() < n)
		{
			ASSERT_LT(std::chrono::steady_clock::now(), deadline)
				<< "the guest stopped after " << LinesStartingWith(prefix).size();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	// Waits until line is the guest's latest line.
	void WaitForLine(const std::string& line)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		for (;;)
		{
			const std::vector<std::string> lines = capture.RawTexts();
			if (!lines.empty() && lines.back() == line)
				return;
			ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no " << line;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}

	// Seconds the executor took to run fn.
	double Timed(const std::function<void()>& fn)
	{
		const auto start = std::chrono::steady_clock::now();
		OnExecutor(fn);
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}

	// Boots the machine, lets it run a while past the guest's line and suspends it, which must
	// take seconds at most and leave a machine that a savestate freezes.
	void RunToLineAndSuspend(const std::string& line)
	{
		OnExecutor([] { TheCoreThread.Reset(); });
		OnExecutor([] { TheCoreThread.Resume(); });
		WaitForLine(line);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_LT(Timed([] { TheCoreThread.Suspend(true); }), 5.0);
		EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecClosed);
		size_t stateBytes = 0;
		OnExecutor([&] {
			SafeArray<uint8_t> buffer;
			StateSaver saver(buffer);
			saver.FreezeEverything();
			stateBytes = saver.GetPosition();
		});
		EXPECT_GT(stateBytes, 0u);
	}

	// Resumes the machine for a while and cancels it, which must take seconds at most.
	void RunAndCancel()
	{
		OnExecutor([] { TheCoreThread.Resume(); });
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_LT(Timed([] { TheCoreThread.Cancel(); }), 5.0);
		EXPECT_FALSE(TheCoreThread.IsRunning());
	}

	ConsoleCapture capture;
};

// The machine booting rom with microVU1 on the VU1 thread; the settings come back afterwards.
class Vu1ThreadMachine : public ::testing::Test, public CapturedMachine
{
protected:
	explicit Vu1ThreadMachine(const char* rom) : rom(rom) {}

	void SetUp() override
	{
		g_emuConfig.Cpu = CpuSettings();
		g_emuConfig.Speedhacks.vuThread = true;
		SetUpRom(rom);
	}

	void TearDown() override
	{
		TearDownRom();
		g_emuConfig = saved;
	}

	void WaitForRounds(size_t n) { WaitForLines("VU1 picture ", n); }

	const char* const rom;
	const QuarnConfig saved = g_emuConfig;
};
