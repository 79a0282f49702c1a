// A machine that the core thread can run: the "lines" guest (or another flat program) as the reset
// code of a ROM image, the stand-in plugins, the CPU providers and an executor that drives the
// core thread.
#pragma once

#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"
#include "System/PluginManager.h"
#include "System/TraceLog.h"
#include "cdvd/CdvdApi.h"
#include "sio/SioOptions.h"

#include "emitter/x86cpu.h"

#include "TestSupport/BiosSettings.h"
#include "TestSupport/Files.h"

#include "RomImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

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
