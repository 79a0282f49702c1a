// microVU: the recompiling VU0/VU1 providers, their per-unit state, the micro-program cache and
// the generated dispatcher functions.
//
// Design note. A micro program is cached as a copy of the micro memory it was compiled from
// plus the micro-memory ranges its blocks cover; a run looks its start address up (quick table,
// then the program list of that start pair compared over the covered ranges) and enters the
// compiled block through the unit's start function. Blocks are compiled pair by pair; a pair
// whose operations have no emitter yet compiles as a call of the VU interpreter's step, so every
// run leaves the same register file and data memory as the interpreter. After each pair the
// generated code counts the cycle budget down and leaves through the exit function when the
// budget is spent, the unit stopped, or the next pair is not the one that follows (a branch).
// Blocks use EAX, ECX and EDX as scratch and EBX for the deferred status updates; the start
// function keeps the caller's EBX and the exit function gives it back.
#pragma once

#include "vu/VuRegisters.h"

#include "Utilities/CallConv.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

class RecCodeReserve;

// The pipeline and flag state a block is entered with (the key of the compiled blocks). Byte 0
// holds the exact-match bits: bit 0 status, bit 1 MAC, bit 2 clip instances.
struct alignas(16) MvuPipelineState
{
	uint8_t bytes[160];
};
static_assert(sizeof(MvuPipelineState) == 160, "blocks are keyed on 160 bytes");

struct MvuProgram;
struct MicroVuState;

struct MvuBlock
{
	MvuPipelineState entryState;
	MvuPipelineState exitState;
	uint8_t* codeStart;
	struct MvuTargetEntry* targetCache;
	// Bytes from codeStart to the code past the TPC test: a jump that compared TPC with the
	// block's start goes there.
	uint32_t linkOffset;
	uint32_t reserved;
	uint8_t* linkedStart() const { return codeStart + linkOffset; }
};

struct MvuTargetEntry
{
	MvuProgram* program;
	uint8_t* code;
};

struct MvuBlockNode;

// The blocks compiled at one start pair of one program, in two chains: states whose byte 0 is
// zero match on their first 8 bytes, the others on all 160.
struct MvuBlockList
{
	MvuBlockNode* quickHead = nullptr;
	MvuBlockNode* quickTail = nullptr;
	MvuBlockNode* exactHead = nullptr;
	MvuBlockNode* exactTail = nullptr;
	uint32_t quickCount = 0;
	uint32_t exactCount = 0;

	~MvuBlockList() { Clear(); }
	// Exact keys compare through the unit's generated state-compare routine.
	MvuBlock* Find(const MicroVuState& mvu, const MvuPipelineState& key) const;
	MvuBlock* FindOrAdd(const MicroVuState& mvu, const MvuBlock& templateBlock);
	void Clear();
};

// A covered range of instruction pairs, byte addresses first..last inclusive (last -1: open).
struct ProgramRange
{
	int32_t first;
	int32_t last;
};

struct alignas(64) MvuProgram
{
	uint8_t codeCopy[16384];
	MvuBlockList* blockLists[2048];
	std::list<ProgramRange>* coveredRanges;
	uint32_t startIndex;
	uint32_t number;
};

struct MvuHitEntry
{
	MvuBlockList* blockList;
	MvuProgram* program;
};

class VuXmmAllocator;

struct alignas(16) MicroVuState
{
	uint32_t statusInstances[4];
	uint32_t macInstances[4];
	uint32_t clipInstances[4];
	uint8_t clampSpill[16]; // a register borrowed by the sign-keeping clamp without SSE4.1
	uint8_t xmmSave[8][16];
	uint32_t vuIndex;
	uint32_t macroMode;
	uint32_t microMemBytes;
	uint32_t programBytes;
	uint32_t programWords;
	uint32_t programWordMask;
	uint32_t cacheMb;
	uint32_t xgkickAddress; // VI value of the XGKICK whose transfer is pending

	MvuBlock block;       // the block under construction
	MvuBlock* storedBlock;

	std::list<MvuProgram*>* programLists[2048];
	MvuHitEntry hitCache[2048];
	MvuProgram* currentProgram;
	uint32_t programCount;
	int32_t copyState;
	uint32_t clearedSinceHit;
	uint32_t reserved2;

	uint8_t* codePos;
	uint8_t* cacheStart;
	uint8_t* cacheLimit;
	MvuPipelineState lastPipelineState;
	uint32_t reserved3;
	const uint8_t* blockDataMem; // the data memory's address, which the blocks hold

	VuXmmAllocator* xmmAllocator; // owned; created by Init

	RecCodeReserve* codeReserve;
	uint8_t* cacheBase;
	uint8_t* dispatcherPage;
	uint8_t* startFunction;
	uint8_t* exitFunction;
	uint8_t* stateCompare; // mvuStateCompare of this unit, on the dispatcher page
	uint8_t* stepFunction; // one pair through the interpreter's step, then the exit
	uint32_t insnWord;

	int32_t cycleBudget;
	int32_t cyclesLeft;
	uint32_t jumpSearches; // jump-target searches past the target caches, since Init
	// The flag hack (vuFlagHack): the block compiler sets deferStatusUpdate around an upper
	// operation whose status update waits for the next one; such operations OR their MAC low
	// byte into EBX (run time, 0 at every block's entry and end), whose sticky bits the next
	// update merges in.
	uint32_t deferStatusUpdate;
	// Set around the first update after deferred ones: it merges their sticky bits itself (and on
	// its routine's path before the routine), EBX = 0 after it.
	uint32_t foldDeferredStatus;
	uint32_t deferredStatusUpdates; // compiled, since the process started
	// Set by the block compiler around a branch with an immediate target whose block ends with its
	// delay slot: the branch leaves branchTarget to the taken path of the block's end.
	uint32_t branchTargetLater;
	// Set by the block compiler around an integer operation: its VI write backup leaves the
	// countdown to the compiler, which stores it where something reads it.
	uint32_t backupCountdownLater;

	void Init(uint32_t index);
	void ReserveCache();
	void Reset(bool decommit);
	void Close();
	void UpdateRanges(uint32_t address, bool opening);
	// Drops every program: frees the programs, their block lists and ranges.
	void FreePrograms(bool deleteLists);
	uint32_t PairCount() const { return programWords / 2; }
	VuRegisterFile& Regs() const { return vuIndex ? VU1 : VU0; }
};

extern MicroVuState mvuState0;
extern MicroVuState mvuState1;

// Code-cache sizes in MB: the default and upper bound, and the lower bound below which a run
// would have no room (the limit keeps 3 MB spare at the end of the cache).
constexpr uint32_t MvuCacheMbMax = 64;
constexpr uint32_t MvuCacheMbMin = 8;
// Programs kept per unit before the unit resets as it does when its code cache fills: each holds
// about 24 KB of copies and pointers, and the process has 32-bit address space.
constexpr uint32_t MvuProgramCap = 1024;

// Compares two pipeline states over all 160 bytes through the unit's generated routine:
// 15 when equal, another value otherwise.
uint32_t mvuStateCompare(const MicroVuState& mvu, const MvuPipelineState& a, const MvuPipelineState& b);

// The run's entry: the host address of the compiled block for the start address (compiling it
// when needed).
uint8_t* QN_FASTCALL mvu0FindProgram(uint32_t startAddress, int32_t cycles);
uint8_t* QN_FASTCALL mvu1FindProgram(uint32_t startAddress, int32_t cycles);
// The host address for an indirect jump's target from a block (called from its code when the
// block's target cache has no entry for the target's program).
uint8_t* QN_FASTCALL mvu0FindJumpTarget(uint32_t target, MvuBlock* block);
uint8_t* QN_FASTCALL mvu1FindJumpTarget(uint32_t target, MvuBlock* block);

// Number of programs in the list of a start pair (tests and the log line).
size_t mvuProgramListLength(const MicroVuState& mvu, uint32_t startIndex);

class MicroVuProvider : public VuCpuProvider
{
public:
	explicit MicroVuProvider(int index);
	~MicroVuProvider() override;
	uint32_t CommittedCacheSize() const override { return 0; }
	void Reserve() override;
	void Shutdown() override;
	void Reset() override;
	void Execute(int32_t cycles) override;
	void Step() override {}
	void Clear(uint32_t address, uint32_t size) override;
	uint32_t CacheReserveMb() const override;
	void SetCacheReserveMb(uint32_t mb) override;
	bool IsReserved() const { return m_reserved.load() != 0; }
	const char* ShortName() const override { return vuIndex ? "mVU1" : "mVU0"; }
	const wchar_t* DisplayName() const override { return vuIndex ? L"microVU1 Recompiler" : L"microVU0 Recompiler"; }

protected:
	MicroVuState& State() const { return vuIndex ? mvuState1 : mvuState0; }

private:
	std::atomic<int> m_reserved{0};
};

class MicroVu0Provider : public MicroVuProvider
{
public:
	MicroVu0Provider() : MicroVuProvider(0) {}
};

class MicroVu1Provider : public MicroVuProvider
{
public:
	MicroVu1Provider() : MicroVuProvider(1) {}
};

extern MicroVu0Provider mvu0Cpu;
extern MicroVu1Provider mvu1Cpu;
