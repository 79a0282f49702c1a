// The EE's coprocessor 2 (VU0 macro mode).
#include "ee/Cop2.h"
#include "vif/Vif.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900Interpreter.h"
#include "vu/VuRegisters.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"

#include <cstring>

namespace
{
constexpr int32_t Vu0SyncSlice = 6144;

// fs sits where rd sits in the integer instructions.
uint32_t codeFs() { return eeCodeRd(); }

// Runs a wait for VU0 on behalf of the instruction in cpuRegs.code, which has changed nothing yet.
// An exit request that leaves the wait puts the PC back on the instruction (on its branch when it
// sits in a delay slot, which changed nothing either), so it runs again, whole, on resuming.
template <typename Wait>
void waitForVu0(Wait wait)
{
	try
	{
		wait();
	}
	catch (Exception::ExitCpuExecute&)
	{
		cpuRegs.pc -= cpuRegs.branch ? 8 : 4;
		throw;
	}
}

void cop2Empty()
{
}

void printOnce(bool& printed, const char* text)
{
	if (printed)
		return;
	printed = true;
	Console.PrintError("%s", text);
}

// --- Macro operations: VU0's micro routines with the results published at once ------------------

void publishStatusMac()
{
	VU0.VI[VuRegStatus].UL[0] = VU0.statusflag;
	VU0.VI[VuRegMac].UL[0] = VU0.macflag;
}

void macroUpper()
{
	VU0.code = cpuRegs.code;
	vuUpperOpTable[0][VU0.code & 0x3F]();
}

void macroUpperFlags()
{
	macroUpper();
	publishStatusMac();
}

void macroUpperClip()
{
	macroUpper();
	VU0.VI[VuRegClip].UL[0] = VU0.clipflag;
}

void macroLower()
{
	VU0.code = cpuRegs.code;
	vuLower2Table[0][VU0.code & 0x3F]();
}

void macroLowerQ()
{
	macroLower();
	VU0.VI[VuRegQ].UL[0] = VU0.newQ.UL[0];
	VU0.VI[VuRegStatus].UL[0] = VU0.statusflag;
}

void macroSpecial2Dispatch()
{
	cop2MacroSpecial2Table[eeCodeSa() * 4 + (cpuRegs.code & 3)]();
}

void macroSpecialDispatch()
{
	cop2MacroSpecialTable[cpuRegs.code & 0x3F]();
}

void bc2Dispatch()
{
	cop2Bc2Table[eeCodeRt()]();
}

void bc2Branch(bool whenSet, bool likely)
{
	const bool set = (eeHwReg32(EeHwAddr::Vif1Stat) & VifStatWaitingForVu) != 0;
	if (set == whenSet && DiagConsoleEnabled)
		DiagConsole.PrintLine("VU0 Macro Branch");
	eeInterpCopBranch(set == whenSet, likely);
}

void callMicro(uint32_t address)
{
	waitForVu0([] { vuRunSlices(0, Vu0RunToEndSlice, false, false); });
	vu0ExecMicro(address);
	eeHwReg32(EeHwAddr::Vif0Stat) &= ~VifStatWaitingForVu;
}

uint32_t quadAddress()
{
	return (eeGprRs().uw[0] + static_cast<uint32_t>(eeCodeImm())) & ~0xFu;
}

void fillTables()
{
	for (Cop2Routine& r : cop2FormatTable)
		r = cop2Empty;
	for (Cop2Routine& r : cop2Bc2Table)
		r = cop2Empty;
	for (Cop2Routine& r : cop2MacroSpecialTable)
		r = cop2Empty;
	for (Cop2Routine& r : cop2MacroSpecial2Table)
		r = cop2Empty;

	cop2FormatTable[1] = QMFC2;
	cop2FormatTable[2] = CFC2;
	cop2FormatTable[5] = QMTC2;
	cop2FormatTable[6] = CTC2;
	cop2FormatTable[8] = bc2Dispatch;
	for (int i = 16; i < 32; ++i)
		cop2FormatTable[i] = macroSpecialDispatch;
	cop2Bc2Table[0] = BC2F;
	cop2Bc2Table[1] = BC2T;
	cop2Bc2Table[2] = BC2FL;
	cop2Bc2Table[3] = BC2TL;

	// Upper operations 0x00-0x2F; MAX and MINI forms publish nothing.
	for (int i = 0; i < 0x30; ++i)
	{
		const bool minMax = (i >= 0x10 && i < 0x18) || i == 0x1D || i == 0x1F || i == 0x2B || i == 0x2F;
		cop2MacroSpecialTable[i] = minMax ? macroUpper : macroUpperFlags;
	}
	for (int i : {0x30, 0x31, 0x32, 0x34, 0x35})
		cop2MacroSpecialTable[i] = macroLower;
	cop2MacroSpecialTable[0x38] = VCALLMS;
	cop2MacroSpecialTable[0x39] = VCALLMSR;
	for (int i = 0x3C; i < 0x40; ++i)
		cop2MacroSpecialTable[i] = macroSpecial2Dispatch;

	// Extension table, index = sub-opcode * 4 + bits 0-1.
	Cop2Routine* t = cop2MacroSpecial2Table;
	for (int sub : {0, 1, 2, 3, 6, 8, 9})
	{
		for (int bc = 0; bc < 4; ++bc)
			t[sub * 4 + bc] = macroUpperFlags;
	}
	for (int i = 0x10; i < 0x18; ++i)
		t[i] = macroUpper;                     // ITOF, FTOI
	t[0x1C] = macroUpperFlags;                 // MULAq
	t[0x1D] = macroUpper;                      // ABS
	t[0x1E] = macroUpperFlags;                 // MULAi
	t[0x1F] = macroUpperClip;                  // CLIP
	t[0x28] = t[0x29] = t[0x2A] = macroUpperFlags; // ADDA, MADDA, MULA
	t[0x2C] = t[0x2D] = t[0x2E] = macroUpperFlags; // SUBA, MSUBA, OPMULA
	t[0x2F] = macroUpper;                      // NOP
	t[0x30] = t[0x31] = macroLower;            // MOVE, MR32
	for (int i = 0x34; i < 0x38; ++i)
		t[i] = macroLower;                     // LQI, SQI, LQD, SQD
	t[0x38] = t[0x39] = t[0x3A] = macroLowerQ; // DIV, SQRT, RSQRT
	t[0x3B] = macroLower;                      // WAITQ
	for (int i = 0x3C; i < 0x44; ++i)
		t[i] = macroLower;                     // MTIR, MFIR, ILWR, ISWR, RNEXT, RGET, RINIT, RXOR
}

const bool cop2TablesFilled = (fillTables(), true);
} // namespace

Cop2Routine cop2FormatTable[32];
Cop2Routine cop2Bc2Table[32];
Cop2Routine cop2MacroSpecialTable[64];
Cop2Routine cop2MacroSpecial2Table[128];

void cop2Interlock()
{
	if (cpuRegs.code & 1)
		waitForVu0(cop2WaitVu0Sync);
}

void cop2MacroDispatch()
{
	cop2FormatTable[eeCodeRs()]();
}

uint32_t cop2WaitEndCycle;

void cop2WaitVu0Sync()
{
	if (vuRunSlices(0, Vu0SyncSlice, true, true))
		cop2WaitEndCycle = cpuRegs.cycle;
}

void cop2WaitVu0End()
{
	if (vuRunSlices(0, Vu0RunToEndSlice, false, true))
		cop2WaitEndCycle = cpuRegs.cycle;
}

// --- Transfers -----------------------------------------------------------------------------------

void QMFC2()
{
	cop2Interlock();
	if (eeCodeRt())
		std::memcpy(&cpuRegs.GPR[eeCodeRt()], &VU0.VF[codeFs()], 16);
}

bool cop2FixedControl(uint32_t fs, uint32_t& value)
{
	if (fs == 19)
		value = 0x2E30;
	else if (fs == 24)
		value = 0x0C0C;
	else
		return false;
	return true;
}

// R reads as its 23 mantissa bits, TPC in instructions (8 bytes each), 19 and 24 their fixed
// values; the rest as stored.
void CFC2()
{
	cop2Interlock();
	if (!eeCodeRt())
		return;
	const uint32_t fs = codeFs();
	uint32_t v;
	if (!cop2FixedControl(fs, v))
	{
		v = VU0.VI[fs].UL[0];
		if (fs == VuRegR)
			v &= 0x7FFFFF;
		else if (fs == VuRegTpc)
			v >>= 3;
	}
	cpuRegs.GPR[eeCodeRt()].sd[0] = static_cast<int32_t>(v);
}

void QMTC2()
{
	cop2Interlock();
	if (codeFs())
		std::memcpy(&VU0.VF[codeFs()], &cpuRegs.GPR[eeCodeRt()], 16);
}

// Each register keeps only its implemented bits; MAC, P, TPC, VPU-STAT and the reserved numbers
// ignore writes. Micro-program addresses count instructions.
void CTC2()
{
	static bool vu0BreakPrinted;
	static bool vu1BreakPrinted;
	cop2Interlock();
	const uint32_t fs = codeFs();
	const uint32_t v = cpuRegs.GPR[eeCodeRt()].uw[0];
	switch (fs)
	{
		case VuRegStatus:
			// Only the sticky bits; they also become the working flags the next results OR into.
			VU0.VI[VuRegStatus].UL[0] = (VU0.VI[VuRegStatus].UL[0] & 0x3F) | (v & 0xFC0);
			VU0.statusflag = (VU0.statusflag & 0x3F) | (v & 0xFC0);
			break;
		case VuRegClip:
			VU0.clipflag = v & 0xFFFFFF;
			VU0.VI[VuRegClip].UL[0] = VU0.clipflag;
			break;
		case VuRegR:
			VU0.VI[VuRegR].UL[0] = (v & 0x7FFFFF) | 0x3F800000;
			break;
		case VuRegI:
		case VuRegQ:
			VU0.VI[fs].UL[0] = v;
			break;
		case VuRegCmsar0:
			VU0.VI[fs].UL[0] = v & 0xFFFF;
			break;
		case VuRegFbrst:
			// The D/T enables are stored first; a unit's reset then clears its own.
			vuFbrst() = v & 0x0C0C;
			if (v & 0x1)
				printOnce(vu0BreakPrinted, "fixme: VU0 Force Break");
			if (v & 0x2)
				vu0ClearRunState();
			if (v & 0x100)
				printOnce(vu1BreakPrinted, "fixme: VU1 Force Break");
			if (v & 0x200)
				vu1ClearRunState();
			break;
		case VuRegCmsar1:
			VU0.VI[fs].UL[0] = v & 0xFFFF;
			if (vuVpuStat() & 0x100)
				break;
			vu1ExecMicro((v & 0xFFFF) * 8);
			vif1VuFinished();
			break;
		default:
			if (fs >= 1 && fs <= 15)
				VU0.VI[fs].UL[0] = v & 0xFFFF;
			break;
	}
}

// --- Branches and micro-program calls -------------------------------------------------------------

void BC2F() { bc2Branch(false, false); }
void BC2T() { bc2Branch(true, false); }
void BC2FL() { bc2Branch(false, true); }
void BC2TL() { bc2Branch(true, true); }

void VCALLMS()
{
	callMicro(((cpuRegs.code >> 6) & 0x7FFF) * 8);
}

void VCALLMSR()
{
	callMicro((VU0.VI[VuRegCmsar0].UL[0] & 0xFFFF) * 8);
}

// --- Quadword loads and stores ------------------------------------------------------------------

void LQC2()
{
	const uint32_t ft = eeCodeRt();
	alignas(16) mem128_t scratch;
	vtlbMemRead128(quadAddress(), ft ? reinterpret_cast<mem128_t*>(&VU0.VF[ft]) : &scratch);
}

void SQC2()
{
	vtlbMemWrite128(quadAddress(), reinterpret_cast<const mem128_t*>(&VU0.VF[eeCodeRt()]));
}
