// The EE interpreter: instruction step, branch routine and the interpreter CPU provider.

#include "ee/R5900Interpreter.h"

#include "ee/R5900.h"
#include "ee/R5900Exceptions.h"
#include "ee/R5900InterpMemory.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/vtlb.h"
#include "System/Base/Config.h"

#include "Utilities/Exceptions.h"

#include <cstring>

uint32_t eeInterpBlockCycles = 0;
bool (*eeInterpShouldLeaveExecution)() = nullptr;

// Set while a run of the interpreter executes guest code: its exception entries fold and test.
// Routines called alone (by tests, tools and the recompiler, which folds at its own leave) don't.
static bool runningGuest;

namespace
{
struct RunningGuestScope
{
	const bool saved = runningGuest;
	RunningGuestScope() { runningGuest = true; }
	~RunningGuestScope() { runningGuest = saved; }
};
} // namespace

// The BIOS's EELOAD entry, where fast boot swaps the system menu for the game.
static constexpr uint32_t EeloadEntry = 0x00082000;
static constexpr uint32_t NoEntry = 0xffffffff;

// The instruction fetch through the page map.
static inline uint32_t fetch(uint32_t pc)
{
	return eeInterpRead<uint32_t, eeVirtRead32>(pc);
}

// Decoded words, direct-mapped by address. An entry is the decode of its own word and is used only
// for a fetched word equal to it, so code rewritten by any path (a store, DMA, a savestate, a
// remapped page) is decoded afresh at its next fetch and nothing needs telling. The EE runs on
// one thread at a time.
namespace
{
	constexpr uint32_t DecodedEntries = 4096;

	struct DecodedCache
	{
		EeInterpDecoded entries[DecodedEntries];
		DecodedCache()
		{
			for (EeInterpDecoded& d : entries)
				eeInterpDecode(d, 0);
		}
	};

	DecodedCache decodedCache;
} // namespace

static inline bool isBreak(uint32_t code)
{
	return (code & 0xFC00003F) == 0x0000000D;
}

static EeInterpDecoded& entryAt(uint32_t pc)
{
	return decodedCache.entries[(pc >> 2) & (DecodedEntries - 1)];
}

// BREAK words stay out of the cache, so the run loop tests for them on a miss only.
static __attribute__((noinline)) EeInterpDecoded& redecode(EeInterpDecoded& d, uint32_t code)
{
	static EeInterpDecoded breakEntry;
	EeInterpDecoded& entry = isBreak(code) ? breakEntry : d;
	eeInterpDecode(entry, code);
	return entry;
}

static inline __attribute__((always_inline)) const EeInterpDecoded& decodedAt(uint32_t pc, uint32_t code)
{
	EeInterpDecoded& d = entryAt(pc);
	if (__builtin_expect(d.word != code, 0))
		return redecode(d, code);
	return d;
}

// Charges and runs the word fetched at pc. The decoded form may run further steps (a delay slot)
// that reuse entries, so it reads its entry before anything that can step.
static inline __attribute__((always_inline)) void execDecoded(uint32_t pc, uint32_t code, const EeInterpDecoded& d)
{
	cpuRegs.code = code;
	eeInterpBlockCycles += d.costEighths;
	cpuRegs.pc = pc + 4;
	d.run(d);
}

static inline __attribute__((always_inline)) void execCode(uint32_t code)
{
	const uint32_t pc = cpuRegs.pc;
	execDecoded(pc, code, decodedAt(pc, code));
}

// A fetch from a misaligned pc (a register jump or ERET to one) takes the address error
// exception, with EPC and BadVAddr on the pc.
static __attribute__((noinline, cold)) void fetchAddressError()
{
	cpuRegs.CP0[Cop0::BadVAddr] = cpuRegs.pc;
	cpuException(0x10, 0);
}

// A step at a pc known to be aligned: a delay slot (its branch's address plus 4), or the run loop
// past its first step.
static inline __attribute__((always_inline)) void execAligned()
{
	execCode(fetch(cpuRegs.pc));
}

static inline __attribute__((always_inline)) void execOne()
{
	if (__builtin_expect(cpuRegs.pc & 3, 0))
		return fetchAddressError();
	execAligned();
}

// Set while interpExecute's run loop fetches with execAligned. Only a jump to a register's
// address or ERET leaves the pc misaligned there, so the outermost taken branch and ERET test it
// where the loop fetches next (after the branch's event test), and take the address error as
// that fetch would.
static bool fetchesUnchecked;

namespace
{
struct UncheckedFetchScope
{
	UncheckedFetchScope() { fetchesUnchecked = true; }
	~UncheckedFetchScope() { fetchesUnchecked = false; }
};
} // namespace

void eeInterpTestNextFetch()
{
	if (__builtin_expect(cpuRegs.pc & 3, 0) && fetchesUnchecked && !cpuRegs.branch)
		fetchAddressError();
}

// The entries that run single steps for callers which may have changed the machine's state
// directly make the next branch run the whole event test.
void eeInterpExecOne()
{
	eeInterpTestAtNextBranch();
	execOne();
}

void eeInterpExecOneInRun()
{
	RunningGuestScope running;
	eeInterpExecOne();
}

bool eeInterpExecOneUnlessBreak()
{
	RunningGuestScope running;
	eeInterpTestAtNextBranch();
	if (cpuRegs.pc & 3)
	{
		fetchAddressError();
		return true;
	}
	const uint32_t code = fetch(cpuRegs.pc);
	if (isBreak(code))
		return false;
	execCode(code);
	return true;
}

// One step of the run loop: false, running nothing, in front of a BREAK. InPlace: direct pages
// are read where they lie (the data cache is off).
template <bool InPlace>
static inline __attribute__((always_inline)) bool runStep()
{
	const uint32_t pc = cpuRegs.pc;
	if (__builtin_expect(pc & 3, 0))
	{
		fetchAddressError();
		return true;
	}
	uint32_t host, id;
	uint32_t code;
	if (InPlace && __builtin_expect(!vtlbLookup(pc, host, id), 1))
		std::memcpy(&code, reinterpret_cast<const void*>(static_cast<uintptr_t>(host)), 4);
	else
		code = eeVirtRead32(pc);
	const EeInterpDecoded* d = &entryAt(pc);
	if (__builtin_expect(d->word != code, 0))
	{
		if (isBreak(code))
			return false;
		d = &redecode(entryAt(pc), code);
	}
	execDecoded(pc, code, *d);
	return true;
}

template <bool InPlace>
static bool runUntilBreak(uint32_t limit, uint32_t& done)
{
	uint32_t left = limit;
	try
	{
		for (; left != 0; --left)
		{
			if (!runStep<InPlace>())
			{
				done = limit - left;
				return true;
			}
		}
	}
	catch (...)
	{
		done = limit - left;
		throw;
	}
	done = limit;
	return false;
}

// The data cache setting cannot change while a run loop is inside guest code (settings are
// applied with the core suspended), so the loop is chosen once.
bool eeInterpRunUntilBreak(uint32_t limit, uint32_t& done)
{
	eeInterpTestAtNextBranch();
	RunningGuestScope running;
	return g_emuConfig.Cpu.Recompiler.EnableEECache ? runUntilBreak<false>(limit, done)
													: runUntilBreak<true>(limit, done);
}

// A branch in a delay slot runs its own slot inside the outer one, and the innermost target wins.
// A run of branch words (data, say) would nest once per word on the host stack: past this depth
// the branch goes to its target without running its slot. The depth counts the slots inside the
// outermost one, which cpuRegs.branch tells apart.
constexpr uint32_t MaxNestedDelaySlots = 4096;
static uint32_t delaySlotDepth;

// Runs the slot; a host exception leaving it also leaves the branch, so the flag is cleared
// rather than left set for whatever instruction runs next. A skipped access (an address error,
// which the run logs and goes on after) keeps the branch: the innermost slot's branch, the one
// whose flag is still set, puts its target in the pc.
static inline __attribute__((always_inline)) void execSlot(uint32_t target)
{
	cpuRegs.branch = 1;
	try
	{
		execAligned();
	}
	catch (const BaseR5900Exception&)
	{
		if (cpuRegs.branch)
			cpuRegs.pc = target;
		cpuRegs.branch = 0;
		throw;
	}
	catch (...)
	{
		cpuRegs.branch = 0;
		throw;
	}
}

static __attribute__((noinline)) void execNestedSlot(uint32_t target)
{
	if (delaySlotDepth + 1 >= MaxNestedDelaySlots)
	{
		cpuRegs.pc = target;
		cpuRegs.branch = 0;
		return;
	}
	delaySlotDepth++;
	try
	{
		execSlot(target);
	}
	catch (...)
	{
		delaySlotDepth--;
		throw;
	}
	delaySlotDepth--;
}

static void foldCyclesAndTest()
{
	cpuRegs.cycle += eeInterpBlockCycles >> 3;
	eeInterpBlockCycles &= 7;
	eeInterpEventTest();
}

// A branch in a delay slot: runs its own slot and commits its target unless that slot cleared
// cpuRegs.branch; the outer branch, which then commits nothing, tests the fetch.
static __attribute__((noinline)) void takeNestedBranch(uint32_t target)
{
	execNestedSlot(target);
	if (cpuRegs.branch)
	{
		cpuRegs.pc = target;
		cpuRegs.branch = 0;
	}
	foldCyclesAndTest();
}

// Folds and tests, then tests the pc the run loop fetches next: after a register jump, or a
// slot whose branch (or exception) set the pc.
static __attribute__((noinline)) void foldTestAndTestFetch()
{
	foldCyclesAndTest();
	eeInterpTestNextFetch();
}

// Runs the delay slot and commits the target unless the slot cleared cpuRegs.branch (an
// exception, or a branch in it, whose own target stands), then folds and tests (FoldAndTest).
// An outermost branch whose pc may now be misaligned (a register's target, or the slot's
// branch's) also tests the fetch; an immediate target is aligned.
template <bool RegisterTarget, bool FoldAndTest = true>
static inline __attribute__((always_inline)) void takeBranch(uint32_t target)
{
	if (__builtin_expect(cpuRegs.branch != 0, 0))
	{
		if (FoldAndTest)
			return takeNestedBranch(target);
		execNestedSlot(target);
	}
	else
		execSlot(target);
	if (__builtin_expect(!cpuRegs.branch, 0))
	{
		if (FoldAndTest)
			foldTestAndTestFetch();
		return;
	}
	cpuRegs.pc = target;
	cpuRegs.branch = 0;
	if (!FoldAndTest)
		return;
	if (RegisterTarget)
		return foldTestAndTestFetch();
	foldCyclesAndTest();
}

void eeInterpTakeBranch(uint32_t target)
{
	takeBranch<false>(target);
}

void eeInterpTakeRegisterJump(uint32_t target)
{
	takeBranch<true>(target);
}

void eeInterpTakeBranchChecked(uint32_t target)
{
	if (eeCpu == &eeInterpCpu)
		takeBranch<false>(target);
	else
		takeBranch<false, false>(target);
}

void eeInterpExceptionTaken()
{
	if (runningGuest && !eeInEventTest)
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
	delaySlotDepth = 0;
	eeInterpTestAtNextBranch();
}

static void interpStep()
{
	eeInterpExecOne();
}

static void interpExecute()
{
	// A savestate, a reset or another provider may have changed the machine since the last run.
	eeInterpTestAtNextBranch();
	RunningGuestScope running;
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
		const UncheckedFetchScope unchecked;
		execOne();
		for (;;)
			execAligned();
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
