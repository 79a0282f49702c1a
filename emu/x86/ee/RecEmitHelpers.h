// Shared emitters of the EE recompiler: the 64-bit constant pool, loads and stores of a GPR's
// low word from wherever its value lives, and the flush before calls and block ends.
#pragma once

#include "emitter/x86types.h"

#include <cstdint>

// Flag bits of recFlushCallerSaved.
enum RecFlushFlags : uint32_t
{
	RecFlushConstRegs = 0x1,
	RecFlushXmm = 0x2,
	RecFreeXmm = 0x4,
	RecFlushMmx = 0x8,
	RecFreeMmx = 0x10,
	RecFlushPc = 0x200,
	RecFlushCode = 0x800,
	RecFlushBlockEnd = 0x1FF,
	RecFlushEverything = 0xFFF,
};

constexpr uint32_t RecConstPoolBytes = 0x20000;

extern uint8_t* recConstPool;
extern uint8_t* recConstPoolPos;
// Start position and an empty hash (every reset).
void recConstPoolReset();
// Slot holding the 64-bit value {low, high}; a full pool throws Exception::ExitCpuExecute.
const uint32_t* recConstPoolAdd(uint32_t low, uint32_t high);

// CDQ, then EAX to word 0 (unless upperOnly) and EDX to word 1 of GPR n.
void recStoreEaxSignExtended(int n, bool upperOnly);
void recLoadGprLow(const X86Reg32& r, int n);
void recStoreGPRToMem(const X86Indirect& address, int n);
void recFlushCallerSaved(uint32_t flags);
// Full flush, then a call of the host routine; an exception it throws leaves Execute.
void recFlushAndCall(void (*routine)());
void recFlushConstGPRs();
