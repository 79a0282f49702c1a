// microVU test fixture: the machine memory, both units reset, both microVU providers reserved
// once per process and reset per test; a snapshot of a unit for differential runs.
#pragma once

#include <gtest/gtest.h>

#include "emu/vu/VuTestUtil.h"
#include "TestSupport/MachineMemory.h"

#include "System/Base/Config.h"
#include "x86/microVU/MicroVu.h"
#include "emu/x86/microVU/VuSnapshot.h"

#include <cstring>
#include <random>
#include <vector>

// VF01-VF31, ACC, I and Q of both units drawn from an operand generator seeded with seed.
template <class Operand>
void fillFloatRegisters(uint32_t seed, Operand operand)
{
	std::mt19937 rng(seed);
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				vu->VF[r].UL[f] = operand(rng);
		for (int f = 0; f < 4; ++f)
			vu->ACC.UL[f] = operand(rng);
		vu->VI[VuRegI].UL[0] = operand(rng);
		vu->VI[VuRegQ].UL[0] = operand(rng);
	}
}

// The VU clamp settings (overflow, extra, sign) for a scope; the option word is restored after.
class VuClampScope
{
public:
	VuClampScope(bool overflow, bool extra, bool sign) : m_saved(g_emuConfig.Cpu.Recompiler.bitset)
	{
		g_emuConfig.Cpu.Recompiler.vuOverflow = overflow;
		g_emuConfig.Cpu.Recompiler.vuExtraOverflow = extra;
		g_emuConfig.Cpu.Recompiler.vuSignOverflow = sign;
	}
	~VuClampScope() { g_emuConfig.Cpu.Recompiler.bitset = m_saved; }
	VuClampScope(const VuClampScope&) = delete;
	VuClampScope& operator=(const VuClampScope&) = delete;

private:
	uint32_t m_saved;
};

// The flag hack (vuFlagHack) for a scope.
class VuFlagHackScope
{
public:
	explicit VuFlagHackScope(bool on) : m_saved(g_emuConfig.Speedhacks.vuFlagHack) { g_emuConfig.Speedhacks.vuFlagHack = on; }
	~VuFlagHackScope() { g_emuConfig.Speedhacks.vuFlagHack = m_saved; }
	VuFlagHackScope(const VuFlagHackScope&) = delete;
	VuFlagHackScope& operator=(const VuFlagHackScope&) = delete;

private:
	uint32_t m_saved;
};

inline void expectSameState(const VuSnapshot& a, const VuSnapshot& b)
{
	for (int r = 0; r < 32; ++r)
		for (int f = 0; f < 4; ++f)
			EXPECT_EQ(a.VF[r].UL[f], b.VF[r].UL[f]) << "VF" << r << " field " << f;
	for (int i = 0; i < 32; ++i)
		EXPECT_EQ(a.VI[i], b.VI[i]) << "VI" << i;
	for (int f = 0; f < 4; ++f)
		EXPECT_EQ(a.ACC.UL[f], b.ACC.UL[f]) << "ACC field " << f;
	EXPECT_EQ(a.cycle, b.cycle);
	EXPECT_EQ(a.macflag, b.macflag);
	EXPECT_EQ(a.statusflag, b.statusflag);
	EXPECT_EQ(a.clipflag, b.clipflag);
	EXPECT_EQ(a.vpuStat, b.vpuStat);
	EXPECT_TRUE(a.data == b.data) << "data memory differs";
	// The fields of an entry that is not busy are never read.
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(0, vuFmacEntryCompare(a.fmac[i], b.fmac[i])) << "FMAC entry " << i;
	EXPECT_EQ(0, std::memcmp(a.fdiv, b.fdiv, sizeof(a.fdiv))) << "FDIV entry";
	EXPECT_EQ(0, std::memcmp(a.efu, b.efu, sizeof(a.efu))) << "EFU entry";
}

// Ends a program: the pair with the E bit and the pair in its delay slot.
inline void endProgram(std::vector<std::pair<uint32_t, uint32_t>>& program)
{
	program.push_back({VuAsm::LowerNop, VuAsm::UpperNop | VuAsm::BitE});
	program.push_back({VuAsm::LowerNop, VuAsm::UpperNop});
}

// Small values on both units from seed: VF fields of sixteenths in -62.5..62.5, VI01..VI15 below
// 64, R's fraction when withR is set, and data memory of eighths in -12.5..12.5.
inline void smallValueSetup(uint32_t seed, bool withR)
{
	std::mt19937 rng(seed);
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				vu->VF[r].F[f] = float(int(rng() % 2001) - 1000) / 16.0f;
		for (int i = 1; i < 16; ++i)
			vu->VI[i].UL[0] = rng() % 64;
		if (withR)
			vu->VI[VuRegR].UL[0] = 0x3f800000 | (rng() & 0x7fffff);
		for (uint32_t q = 0; q < 16384; q += 4)
		{
			const float value = float(int(rng() % 201) - 100) / 8.0f;
			std::memcpy(vu->dataMem + (q % (vu == &VU0 ? 4096 : 16384)), &value, 4);
		}
	}
}

class MicroVuTest : public VuTest
{
protected:
	void SetUp() override
	{
		testMachineMemory();
		VuTest::SetUp();
		static const bool reserved = [] {
			mvu0Cpu.Reserve();
			mvu1Cpu.Reserve();
			return true;
		}();
		(void)reserved;
		mvu0Cpu.Reset();
		mvu1Cpu.Reset();
	}

	// The differentials run without the flag hack, which changes the code of status updates
	// (not their results), except where a test turns it on.
	VuFlagHackScope m_exactFlags{false};

	static void Start(int unit, uint32_t address)
	{
		VuRegisterFile& vu = unit ? VU1 : VU0;
		vu.VI[VuRegTpc].UL[0] = address;
		vuVpuStat() |= unit ? 0x100 : 0x1;
	}

	// Runs the unit's program from address on the provider with the given budget, in slices,
	// until it stops or the budget is gone.
	static void Run(VuCpuProvider& cpu, int unit, uint32_t address, int32_t slice, int slices)
	{
		Start(unit, address);
		for (int i = 0; i < slices && (vuVpuStat() & (unit ? 0x100 : 0x1)); ++i)
			cpu.Execute(slice);
	}

	// Runs the same program and start state under the interpreter and under microVU.
	void Differential(int unit, const std::vector<std::pair<uint32_t, uint32_t>>& program, void (*setup)(),
		int32_t slice = 100000, int slices = 1)
	{
		const auto states = Snapshots(unit, program, setup, slice, slices);
		expectSameState(states.first, states.second);
	}

	// The interpreter's state and microVU's after the same program and start state.
	std::pair<VuSnapshot, VuSnapshot> Snapshots(int unit, const std::vector<std::pair<uint32_t, uint32_t>>& program,
		void (*setup)(), int32_t slice = 100000, int slices = 1)
	{
		VuRegisterFile& vu = unit ? VU1 : VU0;
		VuCpuProvider& interp = unit ? static_cast<VuCpuProvider&>(vu1InterpCpu) : vu0InterpCpu;
		VuCpuProvider& rec = unit ? static_cast<VuCpuProvider&>(mvu1Cpu) : mvu0Cpu;

		VuTest::SetUp();
		Program(vu, program);
		setup();
		Run(interp, unit, 0, slice, slices);
		const VuSnapshot expected = takeSnapshot(unit);

		VuTest::SetUp();
		Program(vu, program);
		// Micro memory changed behind the recompiler's back: tell it, as the VIF's MPG does.
		rec.Clear(0, unit ? 16384 : 4096);
		setup();
		Run(rec, unit, 0, slice, slices);
		return {expected, takeSnapshot(unit)};
	}
};
