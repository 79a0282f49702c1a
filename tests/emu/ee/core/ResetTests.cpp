// The EE reset and the register files.
#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks what eeCpuReset leaves in the shared EE globals and where a write aimed at register 0
// ends up. The tests dirty the state first and then reset, so a field the reset skipped keeps its
// old value and fails the comparison. The globals outlive each test, so every test calls the reset
// itself and relies on no order between them.
TEST(EeReset, RegisterFilesHoldTheirPowerOnValuesAndNothingElse)
{
	std::memset(&cpuRegs, 0xA5, sizeof(cpuRegs));
	std::memset(&cop1Regs, 0xA5, sizeof(cop1Regs));
	std::memset(tlbEntries, 0xA5, sizeof(tlbEntries));
	eeInterpBlockCycles = 5;
	eeCpuReset();

	R5900RegisterFile regs{};
	regs.pc = 0xBFC00000;
	regs.CP0[12] = 0x70400004;  // Status
	regs.CP0[15] = 0x2E20;      // PRId
	regs.CP0[16] = 0x440;       // Config
	EXPECT_EQ(std::memcmp(&regs, &cpuRegs, sizeof(regs)), 0);

	Cop1RegisterFile fpu{};
	fpu.fcr[0] = 0x2E30;
	fpu.fcr[31] = 0x01000001;
	EXPECT_EQ(std::memcmp(&fpu, &cop1Regs, sizeof(fpu)), 0);

	// Zero words, with the fields TLBWI derives from them.
	TlbEntry zero{};
	// The one nonzero field expected in an entry, so an entry merely cleared to zero bytes fails
	// the comparison.
	zero.nMask = 0xFFF;
	for (const TlbEntry& e : tlbEntries)
		EXPECT_EQ(std::memcmp(&zero, &e, sizeof(e)), 0);

	// Four cycles after the reset's cycle count of 0.
	EXPECT_EQ(eeNextEventCycle, 4u);
	EXPECT_EQ(eeInterpBlockCycles, 0u) << "eighths of the previous run are not folded into this one";
	EXPECT_EQ(gameElfEntry, 0xFFFFFFFFu);
	EXPECT_FALSE(eeElfEntrySeen);
}

TEST(EeReset, FastBootFlagIsSampledAtReset)
{
	g_emuConfig.FastBoot = true;
	eeCpuReset();
	// Cleared before the check, so the pending flag must hold a copy taken during the reset.
	g_emuConfig.FastBoot = false;
	EXPECT_TRUE(eeFastBootPending);
	eeCpuReset();
	EXPECT_FALSE(eeFastBootPending);
}

TEST(EeReset, DebugChannelIsCleared)
{
	deci2Registration[0] = 1;
	deci2Registration[1] = 2;
	deci2Buffer[10] = 'x';
	eeCpuReset();
	EXPECT_EQ(deci2Registration[0], 0u);
	EXPECT_EQ(deci2Registration[1], 0u);
	EXPECT_EQ(deci2Buffer[10], 0);
}

TEST(EeRegisters, WritesToR0GoToTheDiscardSlot)
{
	eeCpuReset();
	GprReg128* r0 = eeGprWriteTarget(0);
	EXPECT_NE(r0, &cpuRegs.GPR[0]);
	// Both halves are written, so a slot overlapping any part of GPR[0] would show.
	r0->ud[0] = r0->ud[1] = ~0ull;
	EXPECT_EQ(cpuRegs.GPR[0].ud[0], 0u);
	EXPECT_EQ(cpuRegs.GPR[0].ud[1], 0u);
	EXPECT_EQ(eeGprWriteTarget(17), &cpuRegs.GPR[17]);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(r0) % 16, 0u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(&cpuRegs) % 16, 0u);
}
