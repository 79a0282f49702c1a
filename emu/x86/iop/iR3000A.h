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

// Host address of the lookup slot of the IOP address, or null for a page outside RAM, ROM and ROM1.
uintptr_t* recIopLutSlot(uint32_t addr);
// The address with its kseg0/kseg1 segment removed (the block key).
uint32_t recIopPhysAddr(uint32_t addr);
// Compiles the block at the IOP address; returns its host code (null for an unmapped pc).
const uint8_t* recIopCompileBlock(uint32_t start);
