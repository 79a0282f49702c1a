// superVU: the VU0/VU1 providers of the block-graph recompiler, their fixed-address code caches,
// the program tables through which a start pc finds its compiled program, the block graph and
// the pair analysis, and the emission driver.
//
// Design note. A program is found by its start pc in one table read; a program invalidated by a
// micro memory write moves to a cached list of its start pair (at most 30) and is reused when
// micro memory is byte-for-byte the same again over the ranges of its blocks. A program is
// compiled as a graph of basic blocks (cut after a branch's or an E bit's delay slot, split where
// a branch lands in the middle of one); each pair is analysed for the cycle it issues at and its
// flag, Q and P use. Code is emitted block by block, each pair decoded at compile time into the
// interpreter's step order: native integer, move, load/store and FMAC arithmetic forms, direct
// calls of the interpreter's routines for the rest. Every block has per-pair code, which runs the
// pipeline model's own routines at run time and checks the budget, the running bit and TPC after
// every pair, and, where its pairs allow it, timed versions: the interpreter's pipeline model
// followed at compile time from a known entry state, so stalls, flag, Q and P retirements and
// the cycle count are decided when compiling (the pipelines, flag copies, MAC values, the VI
// write backup and a closing branch's state stored only where read or where the block leaves, a
// status update merged only where read, xmm0 kept from one operation to the next where it holds
// a register) and a timed block jumps straight into
// its child's version for the state it hands on. Either leaves the register file, data memory and pipelines
// exactly as the interpreter does. Generated code runs under the native forms' MXCSR word (the
// enter stub loads it, the exit, the lookup and the GIF transfer give the caller's back).
#pragma once

#include "vu/VuRegisters.h"

#include "Utilities/CallConv.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class RecCodeReserve;

// --- Compile records -----------------------------------------------------------------------------

// Flag, Q and P use of a pair: bit 1 read, bit 2 write (bits 0 and 3 for a divider or EFU
// operation that writes neither Q nor P).
struct SvuOpInfo
{
	uint32_t cycle;  // issue cycle relative to the block start
	uint32_t cycles; // result latency of a Q/P-writing lower operation
	uint8_t statusUse;
	uint8_t macUse;
	uint8_t clipUse;
	uint8_t qUse;
	uint8_t pUse;
	uint16_t pqIndex;
};

// Instruction type bits. A writeback dummy lands a flag or Q result of the pair at its parent pc
// (flag results become visible 4 cycles after issue); a flush entry ends a block that leaves the
// program or jumps through a register.
enum : uint16_t
{
	SvuInstReadsQ = 1,
	SvuInstReadsP = 2,
	SvuInstDelaySlot = 4,
	SvuInstClipWriteback = 0x40,
	SvuInstStatusWriteback = 0x80,
	SvuInstMacWriteback = 0x100,
	SvuInstQWriteback = 0x200,
	SvuInstCacheVi = 0x400, // its VI result is read by the branch that follows within the delay window
	SvuInstFlush = 0x8000,
	SvuInstFlagWriteback = SvuInstClipWriteback | SvuInstStatusWriteback | SvuInstMacWriteback,
	SvuInstDummy = SvuInstFlush | SvuInstQWriteback | SvuInstFlagWriteback,
};

// Index of the liveness sets: VI numbering (VI 0-15, flags, ACC, R, I, Q, P as in VuRegUsage's VI
// sets) and VF registers (bit n for VFn; bit 19 also for a partial ACC write).
enum : int
{
	SvuIntSet = 0,
	SvuFloatSet = 1,
};

// Register assignment: bits 0-3 of a free-register word hold the temporary XMM register (15 none),
// bits 8-15 and 16-23 the extra temporaries of CLIP and the P writers (15 none); bit 31 marks no
// temporary.
constexpr uint32_t SvuNoTempXmm = 0x800F0F0Fu;

struct SvuInstruction
{
	uint32_t pc = 0;
	uint32_t lower = 0;
	uint32_t upper = 0;
	SvuOpInfo info{};
	// 0 lower, 1 upper. Flag writes (status, MAC, clip) leave the VI write sets while the graph is
	// built (their writeback dummies carry them) and return after dead-code elimination only where
	// a later instruction reads the landed result. Only the landing may be left out: each FMAC
	// operation's MAC and status still feed the next one's (partial MAC updates, sticky status).
	VuRegUsage usage[2]{};
	uint16_t pqCycles = 0;
	uint16_t type = 0;
	SvuInstruction* prev = nullptr; // previous real pair of the same block (null for the first)
	int32_t parentPc = -1;          // a dummy: the pc of the pair whose result it lands
	int8_t cachedVi = -1;           // VI register copied for a following branch (type SvuInstCacheVi)

	// Liveness, each indexed by SvuIntSet / SvuFloatSet: live just before the pair, what the pair
	// reads (add), what survives it (keep), and what it or a later pair of its block uses (used).
	uint32_t live[2]{};
	uint32_t add[2]{};
	uint32_t keep[2]{};
	uint32_t used[2]{};

	// XMM registers per half (0 lower, 1 upper; -1 none), upper half first, all registers free at
	// block entry: the VF destination, the two VF reads (VF0 where the VF0 bit stands for a read),
	// the accumulator and the copy of a VF register the upper half overwrites before the lower half
	// reads it. A register that takes another value (a new operand, a temporary, a destination
	// taking over a source's register) first gives a modified occupant back to its home.
	uint32_t freeRegs[2]{SvuNoTempXmm, SvuNoTempXmm};
	int8_t vfWriteXmm[2]{-1, -1};
	int8_t vfRead0Xmm[2]{-1, -1};
	int8_t vfRead1Xmm[2]{-1, -1};
	int8_t vfAccXmm[2]{-1, -1};
	int8_t vfFlushXmm[2]{-1, -1};

	bool IsDummy() const { return (type & SvuInstDummy) != 0; }
};

// A result not yet visible: lands at cycle (relative to the block start of its list).
struct SvuWriteback
{
	int32_t parentPc = -1;
	uint32_t cycle = 0;
	uint32_t viWrite[2]{};
	uint32_t viRead[2]{};

	// The dummy entry that lands this writeback.
	SvuInstruction InitInst(uint32_t atCycle) const;
};

// Block type bits.
enum : uint16_t
{
	SvuBlockEndsInJrOrProgram = 1,
	SvuBlockEntry = 2,
	SvuBlockEndsProgram = 4,
	SvuBlockFlagsUsed = 8,
	SvuBlockVisited = 0x40,
};

struct SvuBlock
{
	uint16_t type = 0;
	uint32_t startPc = 0;
	uint32_t endPc = 0;
	uint8_t* codeStart = nullptr;
	uint8_t* codeEnd = nullptr;
	// The per-pair code of each of its pairs: pc and host address.
	std::vector<std::pair<uint32_t, uint8_t*>> pairEntries;
	uint32_t cycles = 0;
	std::list<SvuInstruction> insts;
	std::vector<SvuBlock*> parents;
	std::vector<SvuBlock*> children;
	// 32-bit displacements inside the block's end code, one per child, patched once every block
	// has its code.
	std::vector<uint8_t*> childJumps;

	// The real pair at pc (the first entry when none has it).
	SvuInstruction* GetInstAtPc(uint32_t pc);
	// The pair at pc as this block sees it: its own when it has one, else that of every block of
	// the list whose range holds pc (blocks overlap where a branch lands on a delay slot).
	void GetInstsAtPc(const std::vector<std::unique_ptr<SvuBlock>>& blocks, uint32_t pc, std::vector<SvuInstruction*>& out);
};

using SvuBlockList = std::vector<std::unique_ptr<SvuBlock>>;

// The four VU pipelines as the analysis simulates them (a private copy: the register file's own
// pipeline records belong to the program that runs).
struct SvuPipeEntry
{
	uint32_t enabled;
	int32_t reg;
	uint32_t mask;
	uint32_t issue;
	uint32_t latency;
};

struct SvuPipelines
{
	SvuPipeEntry fmac[8]{};
	SvuPipeEntry fdiv{};
	SvuPipeEntry efu{};
	SvuPipeEntry ialu[8]{};
	std::list<SvuWriteback> writebacks; // handed on to the blocks a branch reaches
};

// --- Programs ------------------------------------------------------------------------------------

struct SvuProgramRange
{
	uint16_t start;
	uint16_t size;
	std::unique_ptr<uint8_t[]> copy;
};

struct SvuProgram
{
	uint32_t startPc = 0xFFFFFFFF;
	uint8_t* entry = nullptr;
	std::vector<SvuProgramRange> ranges;
	// Where a run that left inside the program resumes: the per-pair code of every pair (pc, host
	// address).
	std::vector<std::pair<uint32_t, uint8_t*>> resumes;

	bool IsSame(const uint8_t* microMem) const;
};

// Per-unit tables and cache.
struct SvuUnit
{
	uint32_t index = 0;
	uint32_t memBytes = 0;
	RecCodeReserve* cache = nullptr;
	uint8_t* cacheBase = nullptr;
	uint8_t* codePos = nullptr;
	std::vector<SvuProgram*> programTable;      // one per pair
	std::vector<SvuBlock*> blockTable;          // one per pair, during a compilation
	std::vector<std::list<SvuProgram*>> cached; // one per pair, at most SvuCachedListMax each
	std::list<SvuProgram*> active;
	// One per pair: the active program whose resume entry for that pc was registered last, or null.
	std::vector<SvuProgram*> resumeTable;
	bool reset = false;

	VuRegisterFile& Regs() const { return index ? VU1 : VU0; }
	uint32_t Pairs() const { return memBytes / 8; }
};

constexpr uint32_t SvuCacheBytes = 0x800000;
constexpr uintptr_t SvuCacheBase[2] = {0x0E800000, 0x0F000000};
constexpr uintptr_t SvuCacheBound = 0x10000000;
// Less room than this at the start of a compilation resets both units.
constexpr uint32_t SvuCacheMargin = 0x40000;
constexpr size_t SvuCachedListMax = 30;

extern SvuUnit svuUnits[2];
// Compilations since start-up (tests tell a reused program from a new one by it).
extern uint32_t svuCompileCount;

void svuReserve(uint32_t index);
void svuShutdown(uint32_t index);
void svuReset(uint32_t index);
void svuClear(uint32_t index, uint32_t start, uint32_t size);
// The host address to enter for start pc: the program found again or compiled; the exit when a
// compilation had to be deferred.
uint8_t* svuGetProgram(uint32_t index, uint32_t startPc);
SvuProgram* svuCompileProgram(uint32_t index, uint32_t startPc);

// Block graph of the program at start pc of the unit (blocks in creation order, the entry first);
// the blocks belong to the caller.
SvuBlockList svuBuildProgramGraph(uint32_t index, uint32_t startPc);

// --- Analyses after the graph (run in this order) ------------------------------------------------

void svuInitLiveness(SvuBlock& block);
// add | (keep & successor live), where a status or MAC read that only feeds the pair's own
// overwrite of that flag (neither kept nor live after) does not count.
uint32_t svuMergeFlagLiveness(uint32_t add, uint32_t keep, uint32_t successorLive);
void svuLivenessAnalysis(SvuBlockList& blocks);
// Flag writebacks nobody reads are removed; the flag writes that are read return to their pairs'
// VI write sets.
void svuEliminateDeadCode(SvuBlockList& blocks);
void svuAssignRegs(SvuBlockList& blocks);
// All four.
void svuAnalyzeProgram(SvuBlockList& blocks);

// --- Emission ------------------------------------------------------------------------------------

// Category switches: false compiles that category as calls of the interpreter's routines.
struct SvuEmitSwitches
{
	bool pairs = true;   // pairs decoded at compile time; off: every pair as the interpreter's step
	bool integer = true; // IADD, ISUB, IADDI, IAND, IOR, IADDIU, ISUBIU natively
	bool moves = true;   // MOVE, MR32, loads and stores natively
	bool upper = true;   // FMAC arithmetic, MAX, MINI, ABS, CLIP, FTOI, ITOF on SSE
	bool flow = true;    // B, BAL, JR, JALR and the conditional branches natively
	bool flags = true;   // flag tests and sets, random numbers, MTIR, MFIR, MFP natively
	bool efu = true;     // DIV, SQRT, RSQRT, ESADD, ERSADD, ELENG, ERLENG, ESUM, ERCPR, ESQRT, ERSQRT on the host
	bool timed = true;   // blocks timed at compile time; off: the pipeline model at run time only
};
extern SvuEmitSwitches svuEmitSwitches;

// The most bytes svuRecompileProgram emits for the blocks (timed versions stop short of the
// cache's end by themselves).
size_t svuProgramBytesBound(const std::vector<std::unique_ptr<SvuBlock>>& blocks);
// Emits the program of the blocks (the first is the entry) at x86EmitPtr.
void svuRecompileProgram(uint32_t index, std::vector<std::unique_ptr<SvuBlock>>& blocks);
// The stubs on the unit's dispatcher page: enter (code in ECX), exit, the lookup of TPC.
void svuEmitStubs();
void svuEnter(uint8_t* code);
uint8_t* svuExitStub();
uint8_t* svuLookupStub(uint32_t index);

// Run-time words of generated code.
extern int32_t svuCyclesLeft;
// Timed block versions compiled since start-up.
extern uint32_t svuTimedVersions;
// Entries from outside into a timed version for busy pipelines, since start-up.
extern uint32_t svuBusyEntries;
// Flag landings left out of timed versions (a later landing of the flag overwrote them unread),
// since start-up.
extern uint32_t svuSkippedLandings;
// FMAC operations of timed versions whose MAC store was left out (the next one overwrote it
// unread) and whose status update waited for the next one, since start-up.
extern uint32_t svuSkippedMacStores;
extern uint32_t svuDeferredStatusUpdates;
// The packet quadword of the XGKICK whose transfer is scheduled.
extern uint32_t svuXgkickAddress;

// --- Providers -----------------------------------------------------------------------------------

class SuperVuProvider : public VuCpuProvider
{
public:
	explicit SuperVuProvider(int index);
	~SuperVuProvider() override;
	uint32_t CommittedCacheSize() const override { return 0; }
	void Reserve() override;
	void Shutdown() override;
	void Reset() override;
	void Execute(int32_t cycles) override;
	void Step() override {}
	void Clear(uint32_t address, uint32_t size) override;
	uint32_t CacheReserveMb() const override { return 8; }
	void SetCacheReserveMb(uint32_t) override {}
	bool IsReserved() const;
	const char* ShortName() const override { return vuIndex ? "sVU1" : "sVU0"; }
	const wchar_t* DisplayName() const override { return vuIndex ? L"SuperVU1 Recompiler" : L"SuperVU0 Recompiler"; }
};

class SuperVu0Provider : public SuperVuProvider
{
public:
	SuperVu0Provider() : SuperVuProvider(0) {}
};

class SuperVu1Provider : public SuperVuProvider
{
public:
	SuperVu1Provider() : SuperVuProvider(1) {}
	void ResumeXGkick() override;
};

extern SuperVu0Provider svu0Cpu;
extern SuperVu1Provider svu1Cpu;
