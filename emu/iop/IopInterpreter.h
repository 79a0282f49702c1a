// The IOP interpreter provider and the routines recompiled code shares with it.
#pragma once

#include <cstdint>

extern bool iopInDelaySlot;   // set while a taken branch's delay slot executes
extern bool iopBlockEnded;    // set by every taken branch
extern uint32_t iopBranchTarget;
// Set by the test driver: a BREAK outside a taken branch's delay slot ends the time slice in
// front of itself (the pc on it, not charged, no exception) and sets iopHaltedAtBreak, which
// every slice clears first. The recompiler reads it at compile time.
extern bool iopHaltAtBreak;
extern bool iopHaltedAtBreak;

void iopInterpStep();
void iopInterpDoBranch(uint32_t target);
int32_t iopInterpExecuteCycles(int32_t eeCycles);

// The routine executing instruction word (sub-tables resolved); reads IopCpuState code.
using IopInterpOp = void (*)();
IopInterpOp iopInterpOpFor(uint32_t word);
// Instructions a time-slice block of the interpreter runs at most without a taken branch.
constexpr uint32_t IopInterpMaxBlockSteps = 4096;

// Unaligned word loads and stores; read IopCpuState code and gpr only.
namespace IopInterp
{
void LWL();
void LWR();
void SWL();
void SWR();
}
