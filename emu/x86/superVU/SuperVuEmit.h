// Operation emitters of the superVU driver.
#pragma once

#include "x86/superVU/SuperVu.h"

#include <cstdint>

// MOVE, MR32 and the loads and stores as native code (routine where VU0 reaches VU1's registers);
// false (and nothing emitted) for every other word. xmm0Holds (in and out, may be null): the VF
// register xmm0 holds as the register file does, -1 none; SQ, SQI and SQD of every field store it
// from there, LQ, LQI and LQD of every field leave their register there.
bool svuEmitNativeLower(uint32_t index, const VuRegisterFile& vu, uint32_t lower, VuOpRoutine routine,
	int32_t* xmm0Holds = nullptr);
// B, BAL, JR, JALR and the conditional branches of the pair at pc: the branch state the step's
// end acts on; false for every other word.
bool svuEmitNativeFlow(uint32_t index, const VuRegisterFile& vu, uint32_t pc, uint32_t lower);
// The same for the branch pair of a timed block (the pair before its last, no branch pending, no E
// bit in the block): TPC = the target when taken (with the branch target), else the pair after the
// delay slot, and the branch countdown stays 0. backupReg: the VI register the write backup holds
// at the pair (-1 none, SvuBackupUnknown: tested at run time). False, with nothing emitted, for JR,
// JALR and every other word.
constexpr int32_t SvuBackupUnknown = -2;
bool svuEmitTimedBranch(uint32_t index, const VuRegisterFile& vu, uint32_t pc, uint32_t lower, int32_t backupReg);
// The flag tests and sets, the random-number operations, MTIR, MFIR and MFP; false for every other
// word.
bool svuEmitNativeFlagOp(const VuRegisterFile& vu, uint32_t lower);
// MAX and MINI in every operand form, ABS, CLIP, FTOI and ITOF (routine for the words ITOF cannot
// convert exactly on the host); false for every other word.
bool svuEmitOtherUpper(const VuRegisterFile& vu, uint32_t upper, VuOpRoutine routine);
