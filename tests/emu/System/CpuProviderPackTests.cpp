// The CPU provider pack: every recompiler reserved once and selected by its options, the
// interpreter in place of a refused one, the reset order, the cache shrink at its safe point, and
// the game key.
#include "System/CpuProviderPack.h"
#include "cdvd/CdvdDrive.h"

#include "System/Base/Config.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "memory/vtlb.h"
#include "vu/VuRegisters.h"
#include "x86/ee/iR5900.h"
#include "x86/iop/iR3000A.h"
#include "x86/microVU/MicroVu.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/RecordingVuProvider.h"

#include "emitter/x86cpu.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace
{
struct ConfigScope
{
	const QuarnConfig saved = g_emuConfig;
	~ConfigScope()
	{
		g_emuConfig = saved;
		eeCpu = &eeInterpCpu;
		iopCpu = &iopInterpCpu;
		vu0Cpu = &vu0InterpCpu;
		vu1Cpu = &vu1InterpCpu;
	}
};

// Every combination of the six recompiler options, with every VU recompiler reserved and with
// each one refused in turn: the providers selected and whether a requested recompiler failed.
TEST(CpuProviderPack, SelectionTableOverEveryOptionCombinationAndFailedReservation)
{
	ConsoleCapture capture;
	ConfigScope config;
	const char* const names[4] = {"svu0", "svu1", "mvu0", "mvu1"};
	for (int failed = -1; failed < 4; failed++)
	{
		RecordingSet set;
		if (failed >= 0)
			set.recs[failed]->refusal = RecordingVuProvider::Refusal::Runtime;
		SysCpuProviderPack pack(set.Set());
		for (int vu = 0; vu < 2; vu++)
		{
			EXPECT_EQ(pack.IsRecAvailable_SuperVU(vu), failed != vu);
			EXPECT_EQ(pack.IsRecAvailable_MicroVU(vu), failed != 2 + vu);
			EXPECT_EQ(pack.GetSuperVuFailure(vu) != nullptr, failed == vu);
			EXPECT_EQ(pack.GetMicroVuFailure(vu) != nullptr, failed == 2 + vu);
		}
		for (uint32_t bits = 0; bits < 64; bits++)
		{
			SCOPED_TRACE(testing::Message() << "options " << bits << ", refused " << (failed < 0 ? "none" : names[failed]));
			auto& rec = g_emuConfig.Cpu.Recompiler;
			rec.bitset = (rec.bitset & ~0x3Fu) | bits;
			pack.SelectProviders();
			EXPECT_EQ(eeCpu, rec.EnableEE ? &eeRecCpu : &eeInterpCpu);
			EXPECT_EQ(iopCpu, rec.EnableIOP ? &iopRecCpu : &iopInterpCpu);
			const bool enable[2] = {rec.EnableVU0 != 0, rec.EnableVU1 != 0};
			const bool micro[2] = {rec.UseMicroVU0 != 0, rec.UseMicroVU1 != 0};
			VuCpuProvider* const interp[2] = {&set.int0, &set.int1};
			bool anyFailed = false;
			for (int vu = 0; vu < 2; vu++)
			{
				const int asked = micro[vu] ? 2 + vu : vu;
				const bool refused = enable[vu] && asked == failed;
				anyFailed = anyFailed || refused;
				VuCpuProvider* const expected = !enable[vu] || refused ? interp[vu] : set.recs[asked];
				EXPECT_EQ(vu ? vu1Cpu : vu0Cpu, expected) << "VU" << vu;
			}
			EXPECT_EQ(pack.AnyRequestedRecFailed(g_emuConfig), anyFailed);
		}
	}
}

// A refused reservation is logged with its text, kept as the failure and the provider shut down;
// the pack reserves in its order and shuts the holders down in the reverse one at its end.
TEST(CpuProviderPack, RefusedReservationsAreKeptAndTheHoldersEndInReverseOrder)
{
	ConfigScope config;
	for (const auto refusal : {RecordingVuProvider::Refusal::Runtime, RecordingVuProvider::Refusal::Stl})
	{
		ConsoleCapture capture;
		RecordingSet set;
		set.mvu1.refusal = refusal;
		{
			SysCpuProviderPack pack(set.Set());
			ASSERT_NE(pack.GetMicroVuFailure(1), nullptr);
			EXPECT_NE(pack.GetMicroVuFailure(1)->DiagnosticText().Find(L"no room for the cache"), wxNOT_FOUND);
			EXPECT_EQ(set.log, "reserve svu0;reserve svu1;reserve mvu0;reserve mvu1;shutdown mvu1;reserve int0;reserve int1;");
			set.log.clear();
		}
		EXPECT_EQ(set.log, "shutdown int1;shutdown int0;shutdown mvu0;shutdown svu1;shutdown svu0;");
		const std::string text = capture.Text();
		// The pack's lines are indented one step.
		const char* const expected = refusal == RecordingVuProvider::Refusal::Runtime
			? "\tCPU provider error:\n\t\tno room for the cache"
			: "\tCPU provider error (STL Exception)\n\t\tDetails:no room for the cache";
		EXPECT_NE(text.find(expected), std::string::npos) << text;
	}
	// Nothing of the ended pack stays selected.
	EXPECT_EQ(vu0Cpu, &vu0InterpCpu);
	EXPECT_EQ(vu1Cpu, &vu1InterpCpu);
}

// Clearing the execution caches selects, then resets microVU0 (it compiles the EE recompiler's
// COP2 code) while the EE recompiler is on, then the two active VU providers.
TEST(CpuProviderPack, ClearingTheCachesResetsMicroVu0ForTheEeRecompilerThenTheActiveVus)
{
	ConfigScope config;
	RecordingSet set;
	SysCpuProviderPack pack(set.Set());
	auto& rec = g_emuConfig.Cpu.Recompiler;
	const struct
	{
		uint32_t bits;
		const char* resets;
	} cases[] = {
		{0x01, "reset mvu0;reset int0;reset int1;"},                  // EE recompiler, VUs interpreted
		{0x00, "reset int0;reset int1;"},                             // EE interpreted
		{0x3D, "reset mvu0;reset mvu0;reset mvu1;"},                  // microVU on both
		{0x0D, "reset mvu0;reset svu0;reset svu1;"},                  // superVU on both
	};
	for (const auto& c : cases)
	{
		rec.bitset = (rec.bitset & ~0x3Fu) | c.bits;
		set.log.clear();
		ClearExecutionCaches();
		EXPECT_EQ(set.log, c.resets) << "options " << c.bits;
	}
}

// With the application's default options the machine's pack puts both VUs on microVU and names
// its providers; no recompiler is reported missing.
TEST(CpuProviderPack, DefaultOptionsSelectMicroVuAndNameTheProviders)
{
	ConfigScope config;
	ConsoleCapture capture;
	g_emuConfig.Cpu = CpuSettings();
	g_emuConfig.Speedhacks = SpeedhackSettings();
	{
		SysCpuProviderPack pack;
		EXPECT_FALSE(pack.AnyRequestedRecFailed(g_emuConfig));
		pack.SelectProviders();
		EXPECT_EQ(eeCpu, &eeRecCpu);
		EXPECT_EQ(iopCpu, &iopRecCpu);
		EXPECT_EQ(vu0Cpu, &mvu0Cpu);
		EXPECT_EQ(vu1Cpu, &mvu1Cpu);
		// The accessors keep the data cache out while the recompiler is the EE's provider.
		EXPECT_TRUE(vtlbEeRecAvailable);
		g_emuConfig.Cpu.Recompiler.EnableEE = false;
		pack.SelectProviders();
		EXPECT_EQ(eeCpu, &eeInterpCpu);
		EXPECT_FALSE(vtlbEeRecAvailable);
		g_emuConfig.Cpu.Recompiler.EnableEE = true;
		pack.SelectProviders();
		EXPECT_TRUE(vtlbEeRecAvailable);
		g_emuConfig.Speedhacks.vuThread = true;
		pack.SelectProviders();
		EXPECT_EQ(vu1Cpu, &mvu1Cpu);
	}
	EXPECT_FALSE(vtlbEeRecAvailable);
	const std::string text = capture.Text();
	EXPECT_EQ(text.find("not available"), std::string::npos) << text;
	EXPECT_NE(text.find("CPU providers: EE Recompiler, IOP Recompiler, microVU0 Recompiler, microVU1 Recompiler\n"),
		std::string::npos) << text;
	EXPECT_NE(text.find("microVU1 Recompiler (VU1 thread)"), std::string::npos) << text;
	// The pack's end shuts the recompilers down: nothing may still point at them.
	EXPECT_EQ(eeCpu, &eeInterpCpu);
	EXPECT_EQ(iopCpu, &iopInterpCpu);
	EXPECT_EQ(vu0Cpu, &vu0InterpCpu);
	EXPECT_EQ(vu1Cpu, &vu1InterpCpu);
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
