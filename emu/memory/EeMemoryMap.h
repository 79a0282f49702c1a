// Handler ids and rebinding of the console's EE memory map (built by eeMemMapInit, Memory.h).
#pragma once

#include <cstdint>

// Handler id of hardware register page n (0x10000000 + n * 0x1000); 0xFFFFFFFF before the first map.
extern uint32_t eeHwPageHandlerIds[16];
// The value of the last 16-bit read of 0x1A000006 (1, 2, 0, 1, ...).
extern uint32_t bus1A000006Counter;

// Binds page 0x1000F000's handlers for the IntcStat option in force; nothing before the first map.
void memBindIntcPageHandlers();
