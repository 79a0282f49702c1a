// Per-operation emitters of the microVU block compiler. Each returns false when it has no native
// form for the word, and the compiler falls back to a call of the interpreter's routine.
#pragma once

#include "x86/microVU/MicroVu.h"

#include <cstdint>

// Fallback switches per category: false compiles that category as interpreter calls.
struct MvuEmitSwitches
{
	bool integer = true; // IADD, ISUB, IADDI, IAND, IOR, IADDIU, ISUBIU natively
	bool lowerCall = true; // other lower operations, but the divider's and EFU's, as direct calls
};
extern MvuEmitSwitches mvuEmitSwitches;

// A lower integer operation on the unit's register file; EAX, ECX and EDX may change. Emits
// nothing and returns false for other words or with the category switched off.
bool mvuHasIntegerEmitter(uint32_t lower);
bool mvuEmitInteger(const MicroVuState& mvu, uint32_t lower);
