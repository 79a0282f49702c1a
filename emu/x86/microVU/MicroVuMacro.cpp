// COP2 macro-mode recompiler: VU0 used by the EE as a coprocessor, compiled inline in EE blocks.
//
// Design note. The transfers between EE and VU0 registers and the BC2 branches are compiled here;
// the VU0 operations with a microVU emitter (FMAC arithmetic and the other upper operations,
// integer operations, moves, loads and stores, the random-number register) go through microVU0's
// emitters, the divider's too, run on VU0's register file for the one instruction, and then
// publish the flags and Q as the interpreter's macro routines do. The rest compile as calls of the
// interpreter's COP2 routines, so both engines keep one rule: VU0's status word in the
// interpreter's format, the interpreter's CTC2 for the status, clip, FBRST and CMSAR1 (with their
// resets and VU1 start), CFC2 of R as its 23 mantissa bits. Before any emitted operation the EE
// recompiler's caches are written back and freed, EBX included: the instruction leaves no EE value
// in a host register.
#include "x86/microVU/MicroVuMacro.h"

#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/ee/iR5900.h"
#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/Cop2.h"
#include "ee/R5900.h"
#include "hw/EeHwRegisters.h"
#include "vu/VuRegisters.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

Cop2RecSwitches cop2RecSwitches;

namespace
{
constexpr uint32_t VifStatVew = 4; // VIF1 STAT bit 2: VIF1 waits for VU1, the BC2 condition

int fieldFs()
{
	return (cpuRegs.code >> 11) & 31;
}

X86Indirect viMem(int n)
{
	return X86Indirect::FromPointer(&VU0.VI[n].UL[0]);
}

X86Indirect vfMem(int n)
{
	return X86Indirect::FromPointer(&VU0.VF[n]);
}

// Every cached EE value goes home and every host register the operation may use is free.
void flushEeState()
{
	recFlushCallerSaved(RecFlushBlockEnd);
	recFreeX86reg(3); // EBX
}

void interlock()
{
	if (cpuRegs.code & 1)
		recFlushAndCall(cop2Interlock);
}

// Nothing, as in the interpreter: a block may hold words that never run.
void undefinedWord() {}

void callRoutine(Cop2Routine routine)
{
	recCallInterpreter(routine);
}

// --- Transfers -----------------------------------------------------------------------------------

void cop2RecQmfc2()
{
	if (!cop2RecSwitches.transfers)
		return callRoutine(QMFC2);
	interlock();
	const int rt = recRt();
	if (rt == 0)
		return;
	flushEeState();
	x86SimdMovLoad(X86Simd::MOVAPS, xmm0, vfMem(fieldFs()));
	x86SimdMovStore(X86Simd::MOVAPS, recGprWord(rt, 0), xmm0);
	recClearGPRConst(rt);
}

void cop2RecQmtc2()
{
	if (!cop2RecSwitches.transfers)
		return callRoutine(QMTC2);
	interlock();
	const int fs = fieldFs();
	if (fs == 0)
		return; // VF0 is never written
	flushEeState();
	x86SimdMovLoad(X86Simd::MOVAPS, xmm0, recGprWord(recRt(), 0));
	x86SimdMovStore(X86Simd::MOVAPS, vfMem(fs), xmm0);
}

// R reads as its 23 mantissa bits, TPC in instructions, 19 and 24 their fixed values; the word is
// sign-extended to 64 bits and the upper 64 bits of rt stay.
void cop2RecCfc2()
{
	if (!cop2RecSwitches.transfers)
		return callRoutine(CFC2);
	interlock();
	const int rt = recRt();
	if (rt == 0)
		return;
	flushEeState();
	const int fs = fieldFs();
	uint32_t fixed;
	if (cop2FixedControl(fs, fixed))
		x86MovRegImm(eax, int32_t(fixed));
	else
		x86MovLoad(eax, viMem(fs));
	if (fs == VuRegR)
		x86And(eax, 0x7FFFFF);
	else if (fs == VuRegTpc)
		x86Shr(eax, 3);
	recStoreEaxSignExtended(rt, false);
	recClearGPRConst(rt);
}

// The registers with side effects (status, clip, FBRST with its resets, CMSAR1 with its VU1 start)
// go through the interpreter's CTC2; the others keep their implemented bits; MAC, P, TPC, VPU-STAT
// and the reserved numbers ignore writes.
void cop2RecCtc2()
{
	const int fs = fieldFs();
	if (!cop2RecSwitches.transfers || fs == VuRegStatus || fs == VuRegClip || fs == VuRegFbrst || fs == VuRegCmsar1)
		return callRoutine(CTC2);
	interlock();
	uint32_t keep;
	uint32_t set = 0;
	if (fs >= 1 && fs <= 15)
		keep = 0xFFFF;
	else if (fs == VuRegCmsar0)
		keep = 0xFFFF;
	else if (fs == VuRegR)
	{
		keep = 0x7FFFFF;
		set = 0x3F800000;
	}
	else if (fs == VuRegI || fs == VuRegQ)
		keep = 0xFFFFFFFF;
	else
		return;
	flushEeState();
	x86MovLoad(eax, recGprWord(recRt(), 0));
	if (keep != 0xFFFFFFFF)
		x86And(eax, int32_t(keep));
	if (set)
		x86Or(eax, int32_t(set));
	x86MovStore(viMem(fs), eax);
}

// --- Branches: bit 2 of VIF1's STAT, BC2F taken while it is clear, BC2T while it is set ----------

void cop2RecBc2(bool whenSet, bool likely)
{
	const uint32_t target = recCompilePc + uint32_t(recImm() * 4);
	recFlushCallerSaved(RecFlushConstRegs);
	x86TestMemImm(X86Indirect::FromPointer(&eeHwReg32(EeHwAddr::Vif1Stat)), int32_t(VifStatVew));
	recEmitBranchOutcomes(whenSet ? X86CondCode::NE : X86CondCode::E, likely, target);
}

void cop2RecDispatchBc2()
{
	switch (recRt())
	{
		case 0: return cop2RecBc2(false, false);
		case 1: return cop2RecBc2(true, false);
		case 2: return cop2RecBc2(false, true);
		case 3: return cop2RecBc2(true, true);
		default: return undefinedWord();
	}
}

// --- Macro operations ----------------------------------------------------------------------------

// The one-instruction context of microVU0's emitters: the EE caches written back and freed, the
// native MXCSR word around the operation, and afterwards what the interpreter's macro routines
// publish: status and MAC, the clip flag, or Q with the status of the divider.
enum : uint32_t
{
	MacroStoreQ = 2,
	MacroClip = 8,
	MacroFlags = 0x10,
};

constexpr uint32_t MacroMxcsrSlot = 2;

void copy32(void* dst, const void* src)
{
	x86MovLoad(eax, X86Indirect::FromPointer(src));
	x86MovStore(X86Indirect::FromPointer(dst), eax);
}

void cop2MacroBegin(uint32_t)
{
	flushEeState();
	mvuState0.macroMode = 1;
	mvuState0.insnWord = cpuRegs.code;
	mvuEmitEnterNativeMxcsr(MacroMxcsrSlot);
}

void cop2MacroEnd(uint32_t options)
{
	mvuEmitLeaveNativeMxcsr(MacroMxcsrSlot);
	if (options & MacroFlags)
	{
		copy32(&VU0.VI[VuRegStatus].UL[0], &VU0.statusflag);
		copy32(&VU0.VI[VuRegMac].UL[0], &VU0.macflag);
	}
	if (options & MacroClip)
		copy32(&VU0.VI[VuRegClip].UL[0], &VU0.clipflag);
	if (options & MacroStoreQ)
	{
		copy32(&VU0.VI[VuRegQ].UL[0], &VU0.newQ.UL[0]);
		copy32(&VU0.VI[VuRegStatus].UL[0], &VU0.statusflag);
	}
	mvuState0.macroMode = 0;
}

// An upper operation (the macro word carries its fields and function), fallback the
// interpreter's macro routine.
void cop2RecUpper(uint32_t options, Cop2Routine fallback)
{
	const uint32_t code = cpuRegs.code;
	if (!cop2RecSwitches.operations || !mvuHasUpperEmitter(code))
		return callRoutine(fallback);
	cop2MacroBegin(options);
	mvuEmitUpper(mvuState0, code, vuUpperOpTable[0][code & 0x3F], true);
	cop2MacroEnd(options);
}

// A lower operation of the 0x40 group with the macro word's fields.
void cop2RecLower(uint32_t options, Cop2Routine fallback)
{
	const uint32_t lower = 0x80000000u | (cpuRegs.code & 0x1FFFFFF);
	if (!cop2RecSwitches.operations || !(mvuHasLowerEmitter(lower) || mvuHasIntegerEmitter(lower)))
		return callRoutine(fallback);
	cop2MacroBegin(options);
	if (!mvuEmitInteger(mvuState0, lower))
		mvuEmitLower(mvuState0, 0, lower);
	cop2MacroEnd(options);
}

// VIADD, VISUB, VIADDI, VIAND, VIOR through microVU0's integer emitter.
void cop2RecInteger()
{
	const uint32_t lower = 0x80000000u | (cpuRegs.code & 0x1FFFFFF);
	if (!cop2RecSwitches.integer || !mvuHasIntegerEmitter(lower))
		return callRoutine(cop2MacroSpecialTable[cpuRegs.code & 0x3F]);
	cop2MacroBegin(0);
	mvuEmitInteger(mvuState0, lower);
	cop2MacroEnd(0);
}

// What the interpreter's macro routine of an upper function publishes: nothing for MAX, MINI,
// ITOF, FTOI and ABS, the clip flag for CLIP, status and MAC for the rest.
uint32_t upperPublish(uint32_t code)
{
	const uint32_t funct = code & 0x3F;
	if (funct < 0x30)
	{
		const bool minMax = (funct >= 0x10 && funct < 0x18) || funct == 0x1D || funct == 0x1F || funct == 0x2B || funct == 0x2F;
		return minMax ? 0u : uint32_t(MacroFlags);
	}
	const uint32_t index = ((code >> 6) & 31) * 4 + (code & 3);
	if ((index >= 0x10 && index < 0x18) || index == 0x1D)
		return 0;
	return index == 0x1F ? MacroClip : MacroFlags;
}

void cop2RecDispatchSpecial2()
{
	const uint32_t index = ((cpuRegs.code >> 6) & 31) * 4 + (cpuRegs.code & 3);
	if (index == 47 || index == 59)
		return; // VNOP, VWAITQ: nothing to do
	if (index == 43 || index == 50 || index == 51 || index >= 68)
		return undefinedWord();
	if (index < 0x30)
		return cop2RecUpper(upperPublish(cpuRegs.code), cop2MacroSpecial2Table[index]);
	// DIV, SQRT and RSQRT publish Q and the status at once.
	cop2RecLower(index >= 0x38 && index < 0x3B ? uint32_t(MacroStoreQ) : 0u, cop2MacroSpecial2Table[index]);
}

void cop2RecDispatchSpecial1()
{
	const uint32_t funct = cpuRegs.code & 0x3F;
	if (funct < 48)
		return cop2RecUpper(upperPublish(cpuRegs.code), cop2MacroSpecialTable[funct]);
	switch (funct)
	{
		case 48: case 49: case 50: case 52: case 53: return cop2RecInteger();
		case 56: return callRoutine(VCALLMS);
		case 57: return callRoutine(VCALLMSR);
		case 60: case 61: case 62: case 63: return cop2RecDispatchSpecial2();
		default: return undefinedWord();
	}
}
} // namespace

void cop2RecDispatch()
{
	if (!cop2RecSwitches.enabled)
		return callRoutine(cop2MacroDispatch);
	const int rs = recRs();
	if (rs >= 16)
		return cop2RecDispatchSpecial1();
	switch (rs)
	{
		case 1: return cop2RecQmfc2();
		case 2: return cop2RecCfc2();
		case 5: return cop2RecQmtc2();
		case 6: return cop2RecCtc2();
		case 8: return cop2RecDispatchBc2();
		default: return undefinedWord();
	}
}
