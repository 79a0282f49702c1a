// superVU test fixture: the microVU fixture (machine memory, both units, both microVU providers)
// plus both superVU providers reserved once per process and reset per test, and a three-way
// differential run (interpreter, microVU, superVU).
#pragma once

#include "emu/x86/microVU/MicroVuTestSupport.h"

#include "x86/superVU/SuperVu.h"

// Program pieces of the graph and analysis tests.
namespace SvuAsm
{
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

const std::pair<uint32_t, uint32_t> EndPair = {VuAsm::LowerNop, VuAsm::UpperNop | VuAsm::BitE};
const std::pair<uint32_t, uint32_t> NopPair = {VuAsm::LowerNop, VuAsm::UpperNop};

constexpr uint32_t Div(uint32_t fs, uint32_t ft) { return VuAsm::LowerSub(0, 0x0E, VuAsm::FieldSel(0, 0), ft, fs); }
} // namespace SvuAsm

class SuperVuTest : public MicroVuTest
{
protected:
	void SetUp() override
	{
		MicroVuTest::SetUp();
		ReserveBoth();
		svu0Cpu.Reset();
		svu1Cpu.Reset();
		svuEmitSwitches = SvuEmitSwitches{};
	}

	// Both recompilers of both units: a provider pack shuts down every provider it holds, reserved
	// before it or not.
	static void ReserveBoth()
	{
		if (!mvu0Cpu.IsReserved())
			mvu0Cpu.Reserve();
		if (!mvu1Cpu.IsReserved())
			mvu1Cpu.Reserve();
		if (!svu0Cpu.IsReserved())
			svu0Cpu.Reserve();
		if (!svu1Cpu.IsReserved())
			svu1Cpu.Reserve();
	}

	static VuCpuProvider& Interp(int unit) { return unit ? static_cast<VuCpuProvider&>(vu1InterpCpu) : vu0InterpCpu; }
	static VuCpuProvider& Micro(int unit) { return unit ? static_cast<VuCpuProvider&>(mvu1Cpu) : mvu0Cpu; }
	static VuCpuProvider& Super(int unit) { return unit ? static_cast<VuCpuProvider&>(svu1Cpu) : svu0Cpu; }

	// One run of the program from the same start state on a provider.
	VuSnapshot RunOn(VuCpuProvider& cpu, int unit, const std::vector<std::pair<uint32_t, uint32_t>>& program,
		void (*setup)(), int32_t slice, int slices)
	{
		VuRegisterFile& vu = unit ? VU1 : VU0;
		VuTest::SetUp();
		Program(vu, program);
		// Micro memory changed behind the recompilers' backs: tell them, as the VIF's MPG does.
		cpu.Clear(0, unit ? 16384 : 4096);
		setup();
		Run(cpu, unit, 0, slice, slices);
		return takeSnapshot(unit);
	}

	// The interpreter's result against microVU's and superVU's.
	void Differential3(int unit, const std::vector<std::pair<uint32_t, uint32_t>>& program, void (*setup)(),
		int32_t slice = 100000, int slices = 1)
	{
		const VuSnapshot expected = RunOn(Interp(unit), unit, program, setup, slice, slices);
		{
			SCOPED_TRACE("microVU");
			expectSameState(expected, RunOn(Micro(unit), unit, program, setup, slice, slices));
		}
		{
			SCOPED_TRACE("superVU");
			expectSameState(expected, RunOn(Super(unit), unit, program, setup, slice, slices));
		}
	}
};
