// Operation emitters of the superVU driver.
#pragma once

#include "x86/superVU/SuperVu.h"

#include <cstdint>

// MOVE, MR32 and, on VU1, LQ, LQI, SQ, SQI as native code inside a lower-only pair; false (and
// nothing emitted) for every other word.
bool svuEmitNativeLower(uint32_t index, const VuRegisterFile& vu, uint32_t lower);
