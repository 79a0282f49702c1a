// The CPU provider pack: the EE and IOP recompilers by their options, the VUs always have a
// provider, the cache shrink waits for its safe point, and the game key.
#include "System/CpuProviderPack.h"
#include "cdvd/CdvdDrive.h"

#include "System/Config.h"
#include "System/PendingUnits.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "vu/VuRegisters.h"
#include "x86/ee/iR5900.h"
#include "x86/iop/iR3000A.h"

#include "TestSupport/ConsoleCapture.h"

#include "emitter/x86cpu.h"

#include <fstream>

#include <gtest/gtest.h>

namespace
{
// The EE and IOP recompilers reserve their memory with the pack and are selected by their
// options; a microVU recompiler, not part of the pack, falls back to the interpreter.
TEST(CpuProviderPack, RecompilersAreSelectedByTheOptionsAndAbsentOnesFallBack)
{
	ConsoleCapture capture;
	const QuarnConfig saved = g_emuConfig;
	{
		SysCpuProviderPack pack;
		EXPECT_TRUE(pack.IsRecAvailable_EE());
		EXPECT_TRUE(pack.IsRecAvailable_IOP());
		EXPECT_EQ(pack.GetEeRecFailure(), nullptr);
		EXPECT_EQ(pack.GetIopRecFailure(), nullptr);
		g_emuConfig.Cpu.Recompiler.EnableEE = true;
		g_emuConfig.Cpu.Recompiler.EnableIOP = true;
		g_emuConfig.Cpu.Recompiler.UseMicroVU1 = true;
		EXPECT_TRUE(pack.AnyRequestedRecFailed(g_emuConfig));
		vu0Cpu = nullptr;
		vu1Cpu = nullptr;
		pack.SelectProviders();
		pack.SelectProviders();
		EXPECT_EQ(eeCpu, &eeRecCpu);
		EXPECT_EQ(iopCpu, &iopRecCpu);
		EXPECT_EQ(vu0Cpu, &vu0InterpCpu);
		EXPECT_EQ(vu1Cpu, &vu1InterpCpu);
		const std::string text = capture.Text();
		const std::string note = "microVU1 recompiler is not available; the interpreter is used instead.";
		ASSERT_NE(text.find(note), std::string::npos) << text;
		EXPECT_EQ(text.find(note, text.find(note) + 1), std::string::npos);

		g_emuConfig.Cpu.Recompiler.UseMicroVU1 = false;
		EXPECT_FALSE(pack.AnyRequestedRecFailed(g_emuConfig));
		g_emuConfig.Cpu.Recompiler.EnableEE = false;
		g_emuConfig.Cpu.Recompiler.EnableIOP = false;
		pack.SelectProviders();
		EXPECT_EQ(eeCpu, &eeInterpCpu);
		EXPECT_EQ(iopCpu, &iopInterpCpu);
		g_emuConfig.Cpu.Recompiler.EnableEE = true;
		g_emuConfig.Cpu.Recompiler.EnableIOP = true;
		pack.SelectProviders();
	}
	// The pack's end shuts the recompilers down: nothing may still point at them.
	EXPECT_EQ(eeCpu, &eeInterpCpu);
	EXPECT_EQ(iopCpu, &iopInterpCpu);
	g_emuConfig = saved;
}

TEST(CpuProviderPack, CacheShrinkWaitsForTheSafePoint)
{
	EXPECT_FALSE(sysApplyCacheShrink());
	sysRequestCacheShrink();
	sysRequestCacheShrink();
	EXPECT_TRUE(sysApplyCacheShrink());
	EXPECT_FALSE(sysApplyCacheShrink());
}

TEST(CpuProviderPack, GameKeyIsTheSerialElseTheCrc)
{
	BootDiscSerial.clear();
	BootElfCrc = 0;
	EXPECT_EQ(SysGetGameKey(), L"");
	BootElfCrc = 0x1A2B3C;
	EXPECT_EQ(SysGetGameKey(), L"001a2b3c");
	BootDiscSerial = L"SLUS-12345";
	EXPECT_EQ(SysGetGameKey(), L"SLUS-12345");
	BootDiscSerial.clear();
	BootElfCrc = 0;
}
}

namespace
{
// The feature list against the kernel's view of the same processor.
TEST(SysLogHostInfo, DescribesTheHostAndItsFeaturesAsTheKernelSeesThem)
{
	hostCpu.Detect();
	ConsoleCapture capture;
	SysLogHostInfo();
	const std::string text = capture.Text();
	EXPECT_NE(text.find("Host Machine Init:"), std::string::npos) << text;
	// The second line, after the banner.
	EXPECT_EQ(capture.CountLines("Savestate version: 0x9a0a0000"), 1u) << text;
	EXPECT_LT(text.find("Quarn "), text.find("Savestate version: 0x9a0a0000"));
	EXPECT_NE(text.find("x86 Features Detected:"), std::string::npos);
	EXPECT_NE(text.find("Physical RAM     =  "), std::string::npos);

	std::ifstream cpuinfo("/proc/cpuinfo");
	std::string line, flags;
	while (std::getline(cpuinfo, line))
		if (line.rfind("flags", 0) == 0)
		{
			flags = " " + line.substr(line.find(':') + 1) + " ";
			break;
		}
	ASSERT_FALSE(flags.empty());
	const std::string featureLine = text.substr(text.find("x86 Features Detected:"));
	const std::pair<const char*, const char*> pairs[] = {{"mmx", "MMX"}, {"sse2", "SSE2"}, {"pni", "SSE3"},
		{"ssse3", "SSSE3"}, {"sse4_1", "SSE4.1"}, {"sse4_2", "SSE4.2"}};
	for (const auto& p : pairs)
	{
		const bool kernel = flags.find(std::string(" ") + p.first + " ") != std::string::npos;
		const bool listed = (" " + featureLine + ".").find(std::string(p.second) + ".") != std::string::npos;
		EXPECT_EQ(kernel, listed) << p.second;
	}
}
}
