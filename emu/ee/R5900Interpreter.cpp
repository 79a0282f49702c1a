// The EE interpreter: instruction step, branch routine and the interpreter CPU provider.

#include "ee/R5900Interpreter.h"

#include "ee/R5900.h"
#include "ee/R5900Exceptions.h"
#include "ee/R5900InterpMemory.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/vtlb.h"
#include "System/Config.h"

#include "Utilities/Exceptions.h"

#include <cstring>

uint32_t eeInterpBlockCycles = 0;
bool (*eeInterpShouldLeaveExecution)() = nullptr;

// The BIOS's EELOAD entry, where fast boot swaps the system menu for the game.
static constexpr uint32_t EeloadEntry = 0x00082000;
static constexpr uint32_t NoEntry = 0xffffffff;

// The instruction fetch through the page map.
static inline uint32_t fetch(uint32_t pc)
{
	return eeInterpRead<uint32_t, eeVirtRead32>(pc);
}

static inline __attribute__((always_inline)) void execCode(uint32_t code)
{
	cpuRegs.code = code;
	const EeInterpDispatch& slot = eeInterpDispatchFor(code);
	if (__builtin_expect(slot.routine != nullptr, 1))
	{
		eeInterpBlockCycles += slot.costEighths;
		cpuRegs.pc += 4;
		slot.routine();
		return;
	}
	const R5900Opcode* op = eeCurrentOpcode();
	eeInterpBlockCycles += op->costEighths;
	cpuRegs.pc += 4;
	op->interpRoutine();
}

static inline __attribute__((always_inline)) void execOne()
{
	execCode(fetch(cpuRegs.pc));
}

void eeInterpExecOne()
{
	execOne();
}

bool eeInterpExecOneUnlessBreak()
{
	const uint32_t code = fetch(cpuRegs.pc);
	if ((code & 0xFC00003F) == 0x0000000D)
		return false;
	execCode(code);
	return true;
}

bool eeInterpRunUntilBreak(uint32_t limit, uint32_t& done)
{
	for (done = 0; done < limit; done++)
	{
		const uint32_t code = fetch(cpuRegs.pc);
		if ((code & 0xFC00003F) == 0x0000000D)
			return true;
		execCode(code);
	}
	return false;
}

// Runs the delay slot and commits the target unless the slot raised an exception. A host
// exception leaving the slot (an address error) also leaves the branch, so the flag is cleared
// rather than left set for whatever instruction runs next.
static inline __attribute__((always_inline)) void runDelaySlot(uint32_t target)
{
	cpuRegs.branch = 1;
	try
	{
		execOne();
	}
	catch (...)
	{
		cpuRegs.branch = 0;
		throw;
	}
	if (cpuRegs.branch)
	{
		cpuRegs.pc = target;
		cpuRegs.branch = 0;
	}
}

static void foldCyclesAndTest()
{
	cpuRegs.cycle += eeInterpBlockCycles >> 3;
	eeInterpBlockCycles &= 7;
	eeEventTest();
}

void eeInterpTakeBranch(uint32_t target)
{
	runDelaySlot(target);
	foldCyclesAndTest();
}

void eeInterpTakeBranchChecked(uint32_t target)
{
	runDelaySlot(target);
	if (eeCpu == &eeInterpCpu)
		foldCyclesAndTest();
}

void eeInterpCopBranch(bool taken, bool likely)
{
	if (taken)
	{
		const int32_t offset = static_cast<int16_t>(cpuRegs.code & 0xFFFF);
		eeInterpTakeBranchChecked(cpuRegs.pc + static_cast<uint32_t>(offset) * 4u);
	}
	else if (likely)
	{
		cpuRegs.pc += 4;
	}
}

static void interpReserve() {}
static void interpShutdown() {}

static void interpReset()
{
	cpuRegs.branch = 0;
}

static void interpStep()
{
	eeInterpExecOne();
}

static void interpExecute()
{
	try
	{
		if (eeFastBootPending)
		{
			do
				execOne();
			while (cpuRegs.pc != EeloadEntry);
			eeloadReplaceOsdsys();
		}
		if (gameElfEntry != NoEntry)
		{
			do
				execOne();
			while (cpuRegs.pc != gameElfEntry);
			eeElfEntryReached();
			return;
		}
		for (;;)
			execOne();
	}
	catch (Exception::ExitCpuExecute&)
	{
	}
}

static void interpPollExitRequest()
{
	if (eeInterpShouldLeaveExecution && eeInterpShouldLeaveExecution())
		throw Exception::ExitCpuExecute();
}

static void interpRethrowException(const Exception::BaseException& ex)
{
	ex.ThrowCopy();
}

static void interpRethrowCpuException(const Exception::Ps2Generic& ex)
{
	ex.ThrowCopy();
}

static void interpClear(uint32_t, uint32_t) {}
static uint32_t interpCacheReserveMb() { return 0; }
static void interpSetCacheReserveMb(uint32_t) {}

const EeCpuProvider eeInterpCpu = {
	interpReserve,
	interpShutdown,
	interpReset,
	interpStep,
	interpExecute,
	interpPollExitRequest,
	interpRethrowException,
	interpRethrowCpuException,
	interpClear,
	interpCacheReserveMb,
	interpSetCacheReserveMb,
};

const EeCpuProvider* eeCpu = &eeInterpCpu;
