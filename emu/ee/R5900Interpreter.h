// EE CPU providers and the interpreter's instruction step, branch routine and execution loop.
#pragma once

#include <cstdint>

namespace Exception
{
	class BaseException;
	class Ps2Generic;

	// Thrown from any depth to leave an EE provider's Execute, which catches it and returns.
	class ExitCpuExecute
	{
	};
}

// The operations through which the core thread drives an EE implementation.
struct EeCpuProvider
{
	void (*Reserve)();
	void (*Shutdown)();
	void (*Reset)();
	void (*Step)();
	void (*Execute)();
	void (*PollExitRequest)();
	void (*RethrowException)(const Exception::BaseException& ex);
	void (*RethrowCpuException)(const Exception::Ps2Generic& ex);
	void (*Clear)(uint32_t addr, uint32_t words);
	uint32_t (*CacheReserveMb)();
	void (*SetCacheReserveMb)(uint32_t megabytes);
};

extern const EeCpuProvider eeInterpCpu;
extern const EeCpuProvider* eeCpu; // the provider in use

// Eighths of an EE cycle charged since the last fold into cpuRegs.cycle.
extern uint32_t eeInterpBlockCycles;

// Asked by the interpreter's PollExitRequest whether Execute should be left; until the core
// thread exists nothing asks (null).
extern bool (*eeInterpShouldLeaveExecution)();

// Fetches, decodes, charges and runs the instruction at cpuRegs.pc.
void eeInterpExecOne();
// The same as one step of a run: an exception it takes folds and tests as in the run loops.
void eeInterpExecOneInRun();
// A step of a run with one fetch, for a caller that stops at BREAK: returns false, running
// nothing, when the instruction at cpuRegs.pc is a BREAK.
bool eeInterpExecOneUnlessBreak();
// Up to limit such steps in one loop; done counts the steps completed (also when one throws).
// Returns true when it stopped at a BREAK.
bool eeInterpRunUntilBreak(uint32_t limit, uint32_t& done);
// Runs the delay slot, commits the target unless the slot cleared cpuRegs.branch, folds the
// cycle accumulator and runs the event test.
void eeInterpTakeBranch(uint32_t target);
// The same for JR and JALR, whose target, a register's value, may be misaligned.
void eeInterpTakeRegisterJump(uint32_t target);
// The coprocessor branches' form: folds and tests only while the interpreter is the provider.
void eeInterpTakeBranchChecked(uint32_t target);
// Where the run loop fetches next without testing the pc (after ERET, a taken branch's event
// test): a misaligned pc takes the fetch's address error there. Does nothing outside the loop.
void eeInterpTestNextFetch();
// After an exception entry (outside the event test) while an interpreter run executes: folds
// and tests as a taken branch does, so a loop of exceptions without a branch (a handler that
// returns to its SYSCALL with ERET, a TLB miss at the vector) goes on in time and reaches the
// vsync that leaves Execute.
void eeInterpExceptionTaken();
// The coprocessor condition branches (BCzF, BCzT, BCzFL, BCzTL): a taken branch goes to the
// delay slot's address plus the 16-bit offset in words; a likely one not taken skips its slot.
void eeInterpCopBranch(bool taken, bool likely);
