// EE register files and the EE reset.
#include "ee/R5900.h"

#include "ee/Cop2.h"
#include "ee/R5900Cop0.h"
#include "hw/Counters.h"
#include "iop/IopCpu.h"
#include "gs/MtgsThread.h"
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"
#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"
#include "vu/Vu1Ring.h"
#include "cdvd/CdvdDrive.h"
#include "ee/R5900Cache.h"
#include "ee/R5900Interpreter.h"

#include <cstring>

alignas(16) R5900RegisterFile cpuRegs;
static TraceUnitClockSetter eeTraceClock(TraceUnit::Ee, &cpuRegs.pc, &cpuRegs.cycle);
Cop1RegisterFile cop1Regs;
TlbEntry tlbEntries[TlbEntryCount];

// Write target standing in for r0: whatever is stored here is never read as r0.
alignas(16) static GprReg128 gprDiscardSlot;

GprReg128* eeGprWriteTarget(uint32_t n)
{
	return n == 0 ? &gprDiscardSlot : &cpuRegs.GPR[n & 31];
}

void eeCpuReset()
{
	// VU1 and the GS thread consume EE state; let them finish before it is cleared.
	vu1Ring().WaitForIdle();
	if (mtgsIsOpen())
		mtgsWaitForIdle();

	eeResetVmMemory();

	std::memset(&cpuRegs, 0, sizeof(cpuRegs));
	std::memset(&cop1Regs, 0, sizeof(cop1Regs));
	// Zero words, and the fields TLBWI derives from them (as a savestate load derives them).
	std::memset(tlbEntries, 0, sizeof(tlbEntries));
	for (TlbEntry& e : tlbEntries)
		tlbDeriveEntry(e);
	// Lines of the previous run would write back stale data into the fresh memory.
	eeCacheReset();

	cpuRegs.pc = 0xBFC00000;
	cpuRegs.CP0[Cop0::Config] = 0x440;
	cpuRegs.CP0[Cop0::Status] = 0x70400004;  // BEV, ERL, COP0-2 usable
	cpuRegs.CP0[Cop0::PRId] = 0x2E20;
	cop1Regs.fcr[0] = 0x2E30;
	cop1Regs.fcr[31] = 0x01000001;

	eeNextEventCycle = cpuRegs.cycle + 4;
	eeInterpTestAtNextBranch();
	// The eighths not yet folded belong to the previous run.
	eeInterpBlockCycles = 0;
	eeIopSyncCycles = 0;
	eeIopSyncMark = cpuRegs.cycle;
	// Count and the performance counters restart at 0 with the cycle counter; stamp them now so
	// that their first update after the reset does not add the cycles of the previous run.
	cop0CountLastCycle = cpuRegs.cycle;
	cop2WaitEndCycle = cpuRegs.cycle;
	perfCounterLastCycle[0] = cpuRegs.cycle;
	perfCounterLastCycle[1] = cpuRegs.cycle;

	eeHwReset();
	eeCountersInit();
	iopCpuReset();

	deci2Registration[0] = 0;
	deci2Registration[1] = 0;
	std::memset(deci2Buffer, 0, sizeof(deci2Buffer));

	eeElfEntrySeen = false;
	eeFastBootPending = g_emuConfig.FastBoot;
	gameElfEntry = 0xFFFFFFFF;
	BootElfCrc = 0;
	BootDiscSerial.clear();

	cdvdClearLastElfName();
}
