// The COP2 macro-mode recompiler: a guest program of COP2 words gives the same GPRs, main RAM and
// VU0 registers under the EE interpreter with the VU0 interpreter and under the EE recompiler
// with microVU0, with every fallback switch; and the values the console's rules give.
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuMacro.h"
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "memory/Memory.h"
#include "vu/VuRegisters.h"
#include "Rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Outcome
{
	Rig::Stop stop;
	std::map<std::string, std::string> registers; // EE and VU0, by name
	std::vector<uint8_t> ram;
};

void addLines(std::map<std::string, std::string>& out, const std::string& text, const std::string& prefix)
{
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
	{
		const size_t eq = line.find('=');
		if (eq != std::string::npos)
			out[prefix + line.substr(0, eq)] = line.substr(eq + 1);
	}
}

Outcome run(bool rec)
{
	std::string error;
	Rig::ResetMachine();
	std::memset(eeMemory->mainRam, 0, 0x2000000);
	Rig::ClearVuUnit(VU0);
	std::memset(VU0.microMem, 0, 4096);
	std::memset(VU0.dataMem, 0, 4096);
	VuCpuProvider* const saved = vu0Cpu;
	if (rec)
	{
		if (!mvu0Cpu.IsReserved())
			mvu0Cpu.Reserve();
		mvu0Cpu.Reset();
		vu0Cpu = &mvu0Cpu;
	}
	EXPECT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_DIR) + "/vu/vu_cop2_ops.elf", error)) << error;
	const Rig::RunResult result = Rig::Run(rec ? eeRecCpu : eeInterpCpu, false, 0, 1000000);
	vu0Cpu = saved;
	Outcome out{result.stop, {}, {}};
	addLines(out.registers, Rig::DumpRegisters(), "");
	addLines(out.registers, Rig::DumpVuRegisters(0), "vu0.");
	// The EE's time, which the micro program's waits charge; VU0's is in its dump.
	out.registers["cycle"] = std::to_string(cpuRegs.cycle);
	out.ram.assign(eeMemory->mainRam + 0x100000, eeMemory->mainRam + 0x110000);
	return out;
}

struct SwitchCase
{
	const char* name;
	Cop2RecSwitches switches;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
	*os << c.name;
}

class Cop2Rec : public ::testing::TestWithParam<SwitchCase>
{
protected:
	void TearDown() override { cop2RecSwitches = Cop2RecSwitches{}; }
};

TEST_P(Cop2Rec, GuestProgramMatchesTheInterpreter)
{
	const Outcome interp = run(false);
	cop2RecSwitches = GetParam().switches;
	const Outcome rec = run(true);
	ASSERT_EQ(interp.stop, Rig::Stop::Break);
	EXPECT_EQ(rec.stop, interp.stop);
	for (const auto& [name, value] : interp.registers)
	{
		const auto it = rec.registers.find(name);
		ASSERT_NE(it, rec.registers.end()) << name;
		EXPECT_EQ(it->second, value) << name;
	}
	EXPECT_TRUE(interp.ram == rec.ram) << "main RAM differs";
}

INSTANTIATE_TEST_SUITE_P(Switches, Cop2Rec,
	::testing::Values(SwitchCase{"AllCompiled", {true, true, true, true}},
		SwitchCase{"TransfersCalled", {true, false, true, true}}, SwitchCase{"IntegerCalled", {true, true, false, true}},
		SwitchCase{"OperationsCalled", {true, true, true, false}}, SwitchCase{"AllCalled", {false, true, true, true}}),
	[](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The rules both engines share, with values worked out from the console's formats.
TEST(Cop2RecValues, TransfersFollowTheConsolesRules)
{
	const Outcome rec = run(true);
	ASSERT_EQ(rec.stop, Rig::Stop::Break);
	// GPRs by number: s0 16, s1 17, k0 26, t1 9, v1 3, a3 7, a2 6, at 1, ra 31, t0 8.
	auto low = [&rec](const char* name) {
		const std::string& v = rec.registers.at(name);
		return std::stoul(v.substr(v.size() - 8), nullptr, 16);
	};
	EXPECT_EQ(low("r16"), 0xC3u) << "VADD (2, 0, -4, 0): Z, S and their sticky bits";
	EXPECT_EQ(low("r17"), 0x25u) << "MAC: Zy, Zw, Sz";
	EXPECT_EQ(low("r26"), 0x345678u) << "R reads as its 23 mantissa bits";
	EXPECT_EQ(low("r9"), 0x1234Cu & 0xFFFF) << "VIADD of 16-bit VI values, read in a delay slot";
	EXPECT_EQ(low("r3"), 5u) << "the micro program ran once by VCALLMS";
	EXPECT_EQ(low("r7"), 10u) << "and once more by VCALLMSR";
	EXPECT_EQ(low("r6"), 0x40000000u) << "VF25.x = 1.5 + 0.5";
	EXPECT_EQ(low("r1"), 0xC0Cu) << "FBRST keeps the D and T enables";
	EXPECT_EQ(low("r31"), 0xC00u) << "RST0 clears VU0's enables just stored";
	EXPECT_EQ(low("r8"), 10u) << "BC2F taken, BC2T and BC2TL not";
}
} // namespace
