// Interpreter traps, SYSCALL (with the kernel's debug-channel call 0x7C), BREAK, SYNC and PREF.

#include "System/Base/TraceLog.h"
#include "memory/R5900GuestMemory.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"

namespace
{
	constexpr uint32_t CauseSyscall = 0x20;
	constexpr uint32_t CauseBreak = 0x24;
	constexpr uint32_t Deci2SyscallNumber = 0x7c;
	constexpr uint32_t Deci2ConsoleOutput = 0x10;
	// Longest debug text taken from guest memory in one call.
	constexpr size_t MaxConsoleText = 4096;

	void trapIf(bool condition)
	{
		if (condition)
			eeRaiseTrap();
	}

	int64_t rsS() { return eeGprRs().sd[0]; }
	uint64_t rsU() { return eeGprRs().ud[0]; }
	int64_t rtS() { return eeGprRt().sd[0]; }
	uint64_t rtU() { return eeGprRt().ud[0]; }

	void raiseException(uint32_t cause)
	{
		cpuRegs.pc -= 4;
		cpuException(cause, cpuRegs.branch);
	}

	// The text is read through the physical page map, at most MaxConsoleText bytes and never
	// from a page without memory.
	void printConsoleText(uint32_t textAddr)
	{
		char text[MaxConsoleText + 1];
		const size_t length = eePhysReadString(textAddr & 0x1fffffff, text, sizeof(text));
		text[length] = 0;
		consoleWriteEeText(shiftJisToString(text));
	}
} // namespace

void TGE() { trapIf(rsS() >= rtS()); }
void TGEU() { trapIf(rsU() >= rtU()); }
void TLT() { trapIf(rsS() < rtS()); }
void TLTU() { trapIf(rsU() < rtU()); }
void TEQ() { trapIf(rsU() == rtU()); }
void TNE() { trapIf(rsU() != rtU()); }
void TGEI() { trapIf(rsS() >= eeCodeImm()); }
void TGEIU() { trapIf(rsU() >= static_cast<uint64_t>(eeCodeImm())); }
void TLTI() { trapIf(rsS() < eeCodeImm()); }
void TLTIU() { trapIf(rsU() < static_cast<uint64_t>(eeCodeImm())); }
void TEQI() { trapIf(rsS() == eeCodeImm()); }
void TNEI() { trapIf(rsS() != eeCodeImm()); }

// The call number comes from v1 (GPR 3): its low byte, or that of its negation when negative.
void SYSCALL()
{
	const uint32_t v = cpuRegs.GPR[3].uw[0];
	const uint32_t call = (static_cast<int32_t>(v) < 0 ? 0u - v : v) & 0xff;
	if (call == Deci2SyscallNumber)
	{
		const uint32_t function = cpuRegs.GPR[4].uw[0];
		const uint32_t block = cpuRegs.GPR[5].uw[0];
		if (function == Deci2ConsoleOutput)
		{
			if (ConsoleLogEEout.Enabled)
				printConsoleText(eeVirtRead32(block));
		}
		else
		{
			Deci2Call(static_cast<int32_t>(function), block);
		}
	}
	raiseException(CauseSyscall);
}

void BREAK()
{
	raiseException(CauseBreak);
}

void SYNC()
{
}

void PREF()
{
}
