// Operation emitters of the superVU driver.
#pragma once

#include "x86/superVU/SuperVu.h"

#include <cstdint>

// MOVE, MR32 and the loads and stores as native code (routine where VU0 reaches VU1's registers);
// false (and nothing emitted) for every other word.
bool svuEmitNativeLower(uint32_t index, const VuRegisterFile& vu, uint32_t lower, VuOpRoutine routine);
// B, BAL, JR, JALR and the conditional branches of the pair at pc: the branch state the step's
// end acts on; false for every other word.
bool svuEmitNativeFlow(uint32_t index, const VuRegisterFile& vu, uint32_t pc, uint32_t lower);
// The flag tests and sets, the random-number operations, MTIR, MFIR and MFP; false for every other
// word.
bool svuEmitNativeFlagOp(const VuRegisterFile& vu, uint32_t lower);
// MAX and MINI in every operand form, ABS, CLIP, FTOI and ITOF (routine for the words ITOF cannot
// convert exactly on the host); false for every other word.
bool svuEmitOtherUpper(const VuRegisterFile& vu, uint32_t upper, VuOpRoutine routine);
