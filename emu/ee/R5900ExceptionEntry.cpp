// EE exception entry, interrupt enable test, TLB-miss entry, traps, overflow-checked adds and the
// BIOS debug-channel call.
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"

#include "System/Base/RepeatedDiagnostic.h"
#include "System/Base/TraceLog.h"
#include "memory/R5900GuestMemory.h"

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"

#include <algorithm>

#include <cstring>

uint32_t deci2Registration[2];
char deci2Buffer[256];

// Common tail of every exception: EPC/BD for the delay slot, EXL, then the vector at offset.
static void enterVector(uint32_t offset, uint32_t bootstrapBit, uint32_t bd)
{
	uint32_t& status = cpuRegs.CP0[Cop0::Status];
	uint32_t& cause = cpuRegs.CP0[Cop0::Cause];
	if (!(status & Cop0Bits::EXL))
	{
		status |= Cop0Bits::EXL;
		if (bd)
		{
			static RepeatedDiagnostic repeats("branch delay!!");
			if (repeats.Take())
				Console.PrintWarning("branch delay!!");
			cause |= Cop0Bits::BD;
			cpuRegs.CP0[Cop0::EPC] = cpuRegs.pc - 4;
		}
		else
		{
			cause &= ~Cop0Bits::BD;
			cpuRegs.CP0[Cop0::EPC] = cpuRegs.pc;
		}
	}
	else
	{
		offset = 0x180;
	}
	cpuRegs.pc = ((status & bootstrapBit) ? 0xBFC00200 : 0x80000000) + offset;
}

static void enterException(uint32_t code, uint32_t bd)
{
	uint32_t& status = cpuRegs.CP0[Cop0::Status];
	// Only the exception code and the lines named by code change: pending IP bits stay.
	uint32_t& cause = cpuRegs.CP0[Cop0::Cause];
	cause = (cause & ~Cop0Bits::ExcCode) | (code & 0xFFFF);
	cpuRegs.branch = 0;
	eeInterpTestAtNextBranch();

	if (!(status & Cop0Bits::ERL))
	{
		const uint32_t exc = code & 0x7C;
		uint32_t offset = 0x180;
		if (exc >= 8 && exc <= 12)
			offset = 0x000;
		else if (exc == 0)
			offset = 0x200;
		enterVector(offset, Cop0Bits::BEV, bd);
		return;
	}

	// A guest that faults with ERL set restarts at the reset vector, often without end (a BREAK
	// with no handler): the lines show once, then as counts.
	static RepeatedDiagnostic repeats("Level 2 cpuException");
	const bool show = repeats.Take();
	if (show)
		Console.PrintError("*QUARN* FIX ME: Level 2 cpuException");
	const uint32_t level2 = code & 0x38000;
	uint32_t offset = 0;
	if (level2 <= 0x8000)
	{
		cpuRegs.pc = 0xBFC00000;
		if (show)
			Console.PrintWarning("Reset request");
		return;
	}
	if (level2 == 0x10000)
		offset = 0x080;
	else if (level2 == 0x18000)
		offset = 0x100;
	else if (show)
		Console.PrintError("Unknown Level 2 Exception!! Cause %x", code);
	if (show && (status & Cop0Bits::EXL))
		Console.PrintWarning("cpuException: Status.EXL = 1 cause %x", code);
	enterVector(offset, Cop0Bits::DEV, bd);
}

void cpuException(uint32_t code, uint32_t bd)
{
	enterException(code, bd);
	eeInterpExceptionTaken();
}

void cpuTlbMiss(uint32_t address, uint32_t bd, uint32_t code)
{
	// A handler whose own access misses takes the exception without end.
	static RepeatedDiagnostic repeats("cpuTlbMiss");
	if (repeats.Take())
		Console.PrintError("cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x", cpuRegs.pc, cpuRegs.cycle,
			address, cpuRegs.CP0[Cop0::Status], code);

	cpuRegs.CP0[Cop0::BadVAddr] = address;
	cpuRegs.CP0[Cop0::Context] = (cpuRegs.CP0[Cop0::Context] & ~0x7FFFF0u) | ((address >> 9) & 0x7FFFF0);
	cpuRegs.CP0[Cop0::EntryHi] = (address & ~0x1FFFu) | (cpuRegs.CP0[Cop0::EntryHi] & 0x1FFF);

	// The miss handlers run after pc has moved past the faulting instruction.
	cpuRegs.pc -= 4;
	cpuException(code, bd);
}

void cpuTlbMissLoad(uint32_t address, uint32_t bd)
{
	cpuTlbMiss(address, bd, 0x08);
}

void cpuTlbMissStore(uint32_t address, uint32_t bd)
{
	cpuTlbMiss(address, bd, 0x0C);
}

void eeRaiseTrap()
{
	cpuRegs.pc -= 4;
	// Trap loops are common in guest code: the line goes to the developer console.
	if (DiagConsoleEnabled)
		DiagConsole.PrintWarning("Trap exception at 0x%08x", cpuRegs.pc);
	cpuException(0x34, cpuRegs.branch);
}

bool eeAddOverflow32(uint32_t a, uint32_t b, uint64_t* result)
{
	const int64_t sum = static_cast<int64_t>(static_cast<int32_t>(a)) + static_cast<int32_t>(b);
	if (((sum >> 31) & 1) != ((sum >> 32) & 1))
	{
		cpuException(0x30, cpuRegs.branch);
		return true;
	}
	*result = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sum)));
	return false;
}

bool eeAddOverflow64(uint64_t a, uint64_t b, uint64_t* result)
{
	const uint64_t sum = a + b;
	if ((~(a ^ b) & (a ^ sum)) >> 63)
	{
		cpuException(0x30, cpuRegs.branch);
		return true;
	}
	*result = sum;
	return false;
}

// Console text through the debug channel: Shift-JIS converted, raw, colour 7, no line end.
static void deci2WriteText(const char* text)
{
	consoleWriteEeText(shiftJisToString(text));
}

int32_t Deci2Call(int32_t type, uint32_t argsAddr)
{
	if (type > 16)
		return -1;

	uint32_t args[3] = {};
	const bool haveArgs = argsAddr != 0 && eePhysReadWords(argsAddr, args, 3);

	switch (type)
	{
		case 1:  // open
			if (haveArgs)
			{
				deci2Registration[1] = args[1];
				deci2Registration[0] = args[2];
			}
			else
			{
				deci2Registration[0] = 0;
				if (DiagConsoleEnabled)
					DiagConsole.PrintWarning("Deci2Call.Open > NULL address ignored.");
			}
			return 1;

		case 2:  // close
			deci2Registration[0] = 0;
			deci2Registration[1] = 0;
			return 1;

		case 3:  // send
		{
			const uint32_t block = deci2Registration[1];
			uint32_t d[5];
			if (block == 0 || !eePhysReadWords(block, d, 5))
				return 1;
			if (d[1] > 12)
			{
				const uint32_t length = std::min<uint32_t>(d[1] - 12, 255);
				char text[256];
				const size_t got = eeDmaReadBytes(d[4] + 12, text, length);
				if (got == 0)
					return 1;  // text on a page without memory: the block counts as absent
				std::memcpy(deci2Buffer, text, got);
				deci2Buffer[got] = 0;
				if (ConsoleLogEEout.Enabled)
					deci2WriteText(deci2Buffer);
			}
			eePhysWriteWord(block + 12, 0);  // the send is complete
			return 1;
		}

		case 4:
		case 5:
		case 6:
			return 1;

		case 16:  // console text
			if (haveArgs && ConsoleLogDECI2.Enabled)
			{
				char text[256];
				const size_t got = eePhysReadString(args[0], text, sizeof(text));
				text[got] = 0;
				deci2WriteText(text);
			}
			return 1;

		default:
			return 0;
	}
}

void eeInterpUnknown()
{
}

// A guest can run an undefined encoding in a loop: these warnings go to the developer console.
static void unknownOpcodeWarning(const char* text)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintWarning("%s", text);
}

void eeInterpMmiUnknown()
{
	unknownOpcodeWarning("Unknown MMI opcode called");
}

void eeInterpCop0Unknown()
{
	unknownOpcodeWarning("Unknown COP0 opcode called");
}

void eeInterpCop1Unknown()
{
	unknownOpcodeWarning("Unknown FPU/COP1 opcode called");
}
