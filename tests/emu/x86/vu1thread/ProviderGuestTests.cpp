// Every guest program that runs VU micro code leaves the same registers and memory under the rig's
// three provider kinds: interpreters, recompilers with microVU, recompilers with superVU, and
// microVU1 on the VU1 thread.
#include <gtest/gtest.h>

#include "Rig.h"
#include "TestSupport/ConsoleCapture.h"
#include "emu/vu/VuTestUtil.h"

#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"
#include "vu/VuRegisters.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Outcome
{
	Rig::Stop stop;
	std::string output; // the guest's text
	std::string registers; // EE, VU0 and VU1
	std::vector<uint8_t> ram, vu0Micro, vu0Data, vu1Micro, vu1Data;
};

struct UnitReset : VuTest
{
	using VuTest::ResetUnit;
};

// The VU0 micro program the COP2 guests call: VI1 rounds of a counted loop, then VF3 = VF1 + VF2.
void putVu0Program()
{
	using namespace VuAsm;
	const uint32_t words[] = {Lower(LoISUBIU, 0, 1, 1, 1), UpperNop, LowerNop, UpperNop, Lower(LoIBNE, 0, 0, 1, -3),
		UpperNop, LowerNop, UpperNop, LowerNop, Upper(OpADD, XYZW, 3, 1, 2) | BitE, LowerNop, UpperNop};
	std::memcpy(VU0.microMem, words, sizeof(words));
}

// One run as quarn-rig does it: the program loaded, the IOP parked, every processor on the kind.
Outcome run(const std::string& elf, const char* kind, bool vu1Thread)
{
	const SpeedhackSettings saved = g_emuConfig.Speedhacks;
	const CpuSettings savedCpu = g_emuConfig.Cpu;
	g_emuConfig.Speedhacks.vuThread = vu1Thread;
	g_emuConfig.Cpu.Recompiler.UseMicroVU1 = vu1Thread || savedCpu.Recompiler.UseMicroVU1;
	Outcome out;
	std::string error;
	EXPECT_TRUE(Rig::LoadElfFile(elf, error)) << error;
	// Both units start as after a reset, their memories cleared.
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		UnitReset::ResetUnit(*vu);
		std::memset(vu->microMem, 0, vu == &VU0 ? 0x1000 : 0x4000);
		std::memset(vu->dataMem, 0, vu == &VU0 ? 0x1000 : 0x4000);
	}
	if (elf.find("cop2") != std::string::npos)
		putVu0Program();
	Rig::ParkIop();
	{
		ConsoleLogEEout.Enabled = true;
		ConsoleCapture capture;
		const Rig::Providers providers = Rig::SelectProviders(kind, "");
		out.stop = Rig::Run(*providers.ee, false, 0, 20000000).stop;
		Rig::RestoreInterpreters();
		ConsoleLogEEout.Enabled = false;
		out.output = capture.RawText();
	}
	// Without the VUs' cycle counts: the engines slice the programs and the waits differently.
	out.registers = Rig::DumpRegisters();
	for (int unit = 0; unit < 2; unit++)
	{
		const std::string vu = Rig::DumpVuRegisters(unit);
		const size_t cycle = vu.find("cycle=");
		out.registers += vu.substr(0, cycle) + vu.substr(vu.find('\n', cycle) + 1);
	}
	out.ram.assign(eeMemory->mainRam, eeMemory->mainRam + sizeof(eeMemory->mainRam));
	out.vu0Micro.assign(VU0.microMem, VU0.microMem + 0x1000);
	out.vu0Data.assign(VU0.dataMem, VU0.dataMem + 0x1000);
	out.vu1Micro.assign(VU1.microMem, VU1.microMem + 0x4000);
	out.vu1Data.assign(VU1.dataMem, VU1.dataMem + 0x4000);
	g_emuConfig.Speedhacks = saved;
	g_emuConfig.Cpu = savedCpu;
	return out;
}

class ProviderGuest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ProviderGuest, SameDumpsUnderEveryProviderKind)
{
	const std::string elf = std::string(QUARN_GUEST_DIR) + "/" + GetParam() + ".elf";
	const Outcome interp = run(elf, "interp", false);
	ASSERT_EQ(interp.stop, Rig::Stop::Break) << interp.output;
	const struct
	{
		const char* provider;
		bool thread;
	} kinds[] = {{"rec", false}, {"svu", false}, {"rec", true}};
	for (const auto& k : kinds)
	{
		SCOPED_TRACE(std::string(k.provider) + (k.thread ? " with the VU1 thread" : ""));
		const Outcome other = run(elf, k.provider, k.thread);
		EXPECT_EQ(other.stop, interp.stop);
		EXPECT_EQ(other.output, interp.output);
		EXPECT_EQ(other.registers, interp.registers);
		EXPECT_TRUE(other.ram == interp.ram) << "EE main RAM";
		EXPECT_TRUE(other.vu0Micro == interp.vu0Micro) << "VU0 micro memory";
		EXPECT_TRUE(other.vu0Data == interp.vu0Data) << "VU0 data memory";
		EXPECT_TRUE(other.vu1Micro == interp.vu1Micro) << "VU1 micro memory";
		EXPECT_TRUE(other.vu1Data == interp.vu1Data) << "VU1 data memory";
	}
}

INSTANTIATE_TEST_SUITE_P(Guests, ProviderGuest,
	::testing::Values("vu/vu_cop2_macro", "vu/vu_cop2_wait", "vu/vu_cop2_ops", "vif/vif1_chain", "vif/vif1_kick",
		"vif/vif_ibit"),
	[](const ::testing::TestParamInfo<const char*>& info) {
		std::string name = info.param;
		return name.substr(name.find('/') + 1);
	});
} // namespace
