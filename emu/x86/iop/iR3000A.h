// The IOP recompiler: R3000A code compiled block by block into host code, run within the EE-cycle
// budget of a time slice with the IOP interpreter's exact timing and results.
#pragma once

#include "iop/IopCpu.h"

#include <cstdint>

class RecBlockList;

extern const IopCpuProvider iopRecCpu;
extern uint32_t recIopCacheMb;
extern RecBlockList recIopBlocks;
extern uint32_t recIopMaxCompiledAddr;
// Fixed entry of the dispatcher page that a lookup slot holds while its word is not compiled.
extern uint8_t* recIopCompileEntry;

// Host address of the lookup slot of the IOP address, or null for a page outside RAM, ROM and ROM1.
uintptr_t* recIopLutSlot(uint32_t addr);
// The address with its kseg0/kseg1 segment and its RAM mirror removed (the block key).
uint32_t recIopPhysAddr(uint32_t addr);
// Compiles the block at the IOP address; returns its host code (null for a pc outside RAM and ROM
// or not word-aligned).
const uint8_t* recIopCompileBlock(uint32_t start);
// One pass of a wait loop's end with the wait-loop speed hack on: the cycle counter skips to the
// next event or to the end of the budget, whichever is earlier (never backwards), the skipped
// cycles charged; false when the budget is used up, else the event test has run.
bool recIopWaitLoopPass();
