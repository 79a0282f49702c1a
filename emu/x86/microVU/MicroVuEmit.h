// Per-operation emitters of the microVU block compiler. Each returns false when it has no native
// form for the word, and the compiler falls back to a call of the interpreter's routine.
#pragma once

#include "x86/microVU/MicroVu.h"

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
