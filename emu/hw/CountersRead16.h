// 16-bit reads of the EE counter pages 0x10000000 (counters 0, 1) and 0x10001000 (counters 2, 3).
#pragma once

#include "Utilities/CallConv.h"

#include <cstdint>

uint16_t QN_FASTCALL eeCountersRead16Page0(uint32_t address);
uint16_t QN_FASTCALL eeCountersRead16Page1(uint32_t address);
