// Per-operation emitters of the microVU block compiler. Each returns false when it has no native
// form for the word, and the compiler falls back to a call of the interpreter's routine.
#pragma once

#include "x86/microVU/MicroVu.h"

#include "Utilities/CallConv.h"

#include <cstdint>

// One pair as the interpreter provider steps it: TPC masked to micro memory, the step, one cycle.
template <int N>
void QN_FASTCALL mvuStepPair();

// Fallback switches per category: false compiles that category as interpreter calls.
struct MvuEmitSwitches
{
	bool integer = true; // IADD, ISUB, IADDI, IAND, IOR, IADDIU, ISUBIU natively
	bool upper = true; // FMAC arithmetic on SSE
	bool moves = true; // MOVE on SSE
	bool pipeline = true; // pipelines followed at compile time; off: every pair as the interpreter's step
};
extern MvuEmitSwitches mvuEmitSwitches;

// A lower integer operation on the unit's register file; EAX, ECX and EDX may change. Emits
// nothing and returns false for other words or with the category switched off.
bool mvuHasIntegerEmitter(uint32_t lower);
bool mvuEmitInteger(const MicroVuState& mvu, uint32_t lower);

// Upper ADD, SUB, MUL, MADD and MSUB forms on SSE; a special operand or result runs routine (the
// interpreter's) at run time instead. Returns false, emitting nothing, for other words.
bool mvuHasUpperEmitter(uint32_t upper);
// Needs the MXCSR word of the native forms, which the enter form loads (keeping the caller's)
// and the leave form gives back; the interpreter's routines run under either.
bool mvuEmitUpper(const MicroVuState& mvu, uint32_t upper, VuOpRoutine routine);
void mvuEmitEnterNativeMxcsr(uint32_t unit);
void mvuEmitLeaveNativeMxcsr(uint32_t unit);

// The same for any unit's register file, whatever the switches (superVU uses it too).
bool vuEmitIntegerOp(const VuRegisterFile& vu, uint32_t lower);

// Called by the blocks of superVU around a lower operation run outside the step.
// The FMAC stall tests of a lower operation's two VF reads (register in bits 0-7 and 16-23, field
// mask in bits 8-15 and 24-31), as the step does before the operations.
template <int N>
inline void QN_FASTCALL mvuFmacReads(uint32_t packed)
{
	VuRegisterFile& vu = N ? VU1 : VU0;
	if (packed & 0xFF)
		vuFmacTestStall(vu, packed & 0xFF, (packed >> 8) & 0xFF);
	if (packed & 0xFF0000)
		vuFmacTestStall(vu, (packed >> 16) & 0xFF, packed >> 24);
}

// The FMAC pipeline entry of a lower operation: VF written in bits 0-7, its mask in 8-15, bit 16
// a clip write.
template <int N>
inline void QN_FASTCALL mvuFmacInsert(uint32_t packed)
{
	VuRegUsage usage{};
	usage.vfWrite = uint8_t(packed);
	usage.vfWriteMask = uint8_t(packed >> 8);
	usage.viWrite = (packed & 0x10000) ? uint32_t(VuUseClip) : 0u;
	vuFmacInsert(N ? VU1 : VU0, usage);
}
