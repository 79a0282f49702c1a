// COP0 register moves, performance counters, the coprocessor-0 condition and its branches,
// ERET, EI and DI.
#include "ee/R5900Cop0.h"

#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900Interpreter.h"
#include "System/Base/RepeatedDiagnostic.h"

#include "Utilities/Console.h"

// Interpreter handlers for the COP0 moves, branches and returns: they take their fields from
// cpuRegs.code and act on the shared cpuRegs. Count and the performance counters do not tick; each
// is a stored value plus the cycle stamp it was last valid at, so reads first add the elapsed
// cycles and writes set the stamp anew. MTC0, ERET and EI can change which interrupts are due or
// let in, so they also ask for an event test.
static uint32_t codeSel()
{
	return cpuRegs.code & 0x3F;
}

// Fills only the low 64 bits: 0x80000000 becomes 0xFFFFFFFF80000000, and the upper half of the
// 128-bit register stays as it was.
static void setSignExtended(uint32_t rt, uint32_t value)
{
	cpuRegs.GPR[rt].uw[0] = value;
	cpuRegs.GPR[rt].uw[1] = (value & 0x80000000) ? 0xFFFFFFFF : 0;
}

// Debug-register accesses only print; a polling guest would flood the user console.
static void debugRegisterLine(const char* mnemonic, uint32_t code)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("%s Breakpoint debug Registers code = %x", mnemonic, code & 0x3FF);
}

void eeCop0CheckPerfModes()
{
	const uint32_t event0 = (cpuRegs.PCCR >> 5) & 0x1F;
	const uint32_t event1 = (cpuRegs.PCCR >> 15) & 0x1F;
	static RepeatedDiagnostic repeats0("PERF/PCR0 Unsupported Update Event Mode");
	static RepeatedDiagnostic repeats1("PERF/PCR1 Unsupported Update Event Mode");
	if (event0 >= 7 && event0 <= 10 && repeats0.Take())
		Console.PrintWarning("PERF/PCR0 Unsupported Update Event Mode = 0x%x", event0);
	if (event1 >= 7 && event1 <= 10 && repeats1.Take())
		Console.PrintWarning("PERF/PCR1 Unsupported Update Event Mode = 0x%x", event1);
}

void eeCop0WritePccr(uint32_t value)
{
	eeCop0PerfUpdate();
	cpuRegs.PCCR = value & Cop0PccrWriteMask;
	eeCop0CheckPerfModes();
}

void eeCop0WriteStatus(uint32_t value)
{
	cpuRegs.CP0[Cop0::Status] = value;
	eeRequestEarlyEventTest();
}

void MFC0()
{
	const uint32_t rt = eeCodeRt();
	const uint32_t rd = eeCodeRd();
	// Register 0 discards the result, but a Count read still has to advance Count and its stamp.
	if (rt == 0 && rd != Cop0::Count)
		return;

	switch (rd)
	{
		case Cop0::Count:
		{
			const uint32_t elapsed = cpuRegs.cycle - cop0CountLastCycle;
			// Two reads at the same cycle count would give elapsed 0; passing 1 keeps Count moving
			// for a guest that polls it.
			eeCop0CountAdvance(elapsed ? elapsed : 1);
			eeInterpTestAtNextBranch();  // the stamp moved without the next event cycle
			if (rt != 0)
				setSignExtended(rt, cpuRegs.CP0[Cop0::Count]);
			break;
		}

		case Cop0::Status:
			// The mask applies to the read alone: the stored word keeps the bits MTC0 wrote.
			setSignExtended(rt, cpuRegs.CP0[Cop0::Status] & Cop0StatusReadMask);
			break;

		case Cop0::Debug:
			debugRegisterLine("MFC0", cpuRegs.code);
			break;

		case Cop0::Perf:
			switch (eeCop0PerfRegister(codeSel(), false))
			{
				case Cop0PerfRegister::Pccr:
					setSignExtended(rt, cpuRegs.PCCR);
					break;
				case Cop0PerfRegister::Pcr0:
					eeCop0PerfUpdate();
					setSignExtended(rt, cpuRegs.PCR0);
					break;
				case Cop0PerfRegister::Pcr1:
					eeCop0PerfUpdate();
					setSignExtended(rt, cpuRegs.PCR1);
					break;
				case Cop0PerfRegister::None:
					break;
			}
			break;

		default:
			setSignExtended(rt, cpuRegs.CP0[rd]);
			break;
	}
}

void MTC0()
{
	const uint32_t value = cpuRegs.GPR[eeCodeRt()].uw[0];
	const uint32_t rd = eeCodeRd();
	// Count, Compare, Status and Cause all decide what the next event test does.
	eeInterpTestAtNextBranch();
	switch (rd)
	{
		case Cop0::Count:
			// Without the new stamp, cycles from before the write would be added to the value:
			// stamp 1000, 0 written at cycle 1500, read at 1600 must give 100, not 600.
			cop0CountLastCycle = cpuRegs.cycle;
			cpuRegs.CP0[Cop0::Count] = value;
			break;

		case Cop0::Status:
			eeCop0WriteStatus(value);
			break;

		case Cop0::Compare:
			// Writing Compare acknowledges the timer interrupt.
			cpuRegs.CP0[Cop0::Compare] = value;
			cpuRegs.CP0[Cop0::Cause] &= ~Cop0Bits::IP7;
			break;

		case Cop0::Debug:
			debugRegisterLine("MTC0", cpuRegs.code);
			break;

		case Cop0::Perf:
			switch (eeCop0PerfRegister(codeSel(), true))
			{
				case Cop0PerfRegister::Pccr:
					eeCop0WritePccr(value);
					break;
				case Cop0PerfRegister::Pcr0:
					cpuRegs.PCR0 = value;
					perfCounterLastCycle[0] = cpuRegs.cycle;
					break;
				case Cop0PerfRegister::Pcr1:
					cpuRegs.PCR1 = value;
					perfCounterLastCycle[1] = cpuRegs.cycle;
					break;
				case Cop0PerfRegister::None:
					break;
			}
			break;

		default:
			cpuRegs.CP0[rd] = value;
			break;
	}
}

uint32_t eeCop0Condition()
{
	const uint32_t pcr = eeHwReg32(EeHwAddr::DmacPcr);
	const uint32_t stat = eeHwReg32(EeHwAddr::DmacStat);
	// Channels not selected count as done. With PCR 0x005 and STAT 0x001 the OR gives 0x3FB, so 0;
	// STAT 0x005 gives 0x3FF, so 1. An empty selection gives 1.
	return ((~pcr | stat) & 0x3FF) == 0x3FF ? 1 : 0;
}

void BC0F()
{
	eeInterpCopBranch(eeCop0Condition() == 0, false);
}

void BC0T()
{
	eeInterpCopBranch(eeCop0Condition() == 1, false);
}

void BC0FL()
{
	// True marks the branch-likely form, whose delay slot is skipped when the branch is not taken.
	eeInterpCopBranch(eeCop0Condition() == 0, true);
}

void BC0TL()
{
	eeInterpCopBranch(eeCop0Condition() == 1, true);
}

void ERET()
{
	uint32_t& status = cpuRegs.CP0[Cop0::Status];
	// ERL goes first: with both bits set, this return uses ErrorPC and leaves EXL up for a second
	// ERET through EPC.
	if (status & Cop0Bits::ERL)
	{
		cpuRegs.pc = cpuRegs.CP0[Cop0::ErrorPC];
		status &= ~Cop0Bits::ERL;
	}
	else
	{
		cpuRegs.pc = cpuRegs.CP0[Cop0::EPC];
		status &= ~Cop0Bits::EXL;
	}
	eeRequestEarlyEventTest();
	eeInterpTestNextFetch();
}

// EI and DI run in kernel mode, at an exception level, or with EDI set.
static bool eiDiPermitted()
{
	const uint32_t status = cpuRegs.CP0[Cop0::Status];
	return (status & (Cop0Bits::EDI | Cop0Bits::EXL | Cop0Bits::ERL)) || (status & Cop0Bits::KSU) == 0;
}

void EI()
{
	// Without permission the instruction does nothing and raises no exception.
	if (!eiDiPermitted())
		return;
	cpuRegs.CP0[Cop0::Status] |= Cop0Bits::EIE;
	eeRequestEarlyEventTest();
}

void DI()
{
	// Clearing EIE can only hold interrupts back, so unlike EI no early test is needed.
	if (eiDiPermitted())
		cpuRegs.CP0[Cop0::Status] &= ~Cop0Bits::EIE;
}
