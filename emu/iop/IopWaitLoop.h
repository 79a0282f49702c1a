// IOP wait loops: NOPs, then a branch or jump back to the first of them that writes no link
// register, with a NOP in its delay slot. A pass changes nothing but the time (the branch reads
// registers that nothing in the loop writes), so the passes whose event tests would find nothing
// to do are charged at once: both IOP engines do, and leave what running each pass would leave.
#pragma once

#include <cstdint>

// Off: the interpreter runs every pass (the reference the tests compare the skips against).
extern bool iopWaitLoopPassesAtOnce;

// The instruction count of the wait loop at pc (words of RAM or ROM within pc's 64 KB page) of at
// most maxSteps instructions (at most 256), or 0.
uint32_t iopWaitLoopAt(uint32_t pc, uint32_t maxSteps = 256);
// True when the wait loop at pc, of steps instructions, takes its branch back with the registers
// as they are now (and so on every pass).
bool iopWaitLoopGoesOn(uint32_t pc, uint32_t steps);
// A pass of the loop has just taken its branch back, its event test and budget test passed: the
// passes after it that would change nothing else (each event test idle, budget left behind
// each) are charged at once, so that the next pass is the one whose test acts or that uses up the
// budget.
void iopSkipWaitLoopPasses(uint32_t steps);
// The passes of the loop at the pc as the interpreter runs them, up to the first whose event test
// acts (run here) or that uses up the budget; false when the budget is used up.
bool iopRunWaitLoopPasses(uint32_t steps);
