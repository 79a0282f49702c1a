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
// the cycle count are decided when compiling and a timed block jumps straight into its child's
// version for the state it hands on. Either leaves the register file, data memory and pipelines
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

// Instruction type bits.
enum : uint16_t
{
	SvuInstReadsQ = 1,
	SvuInstReadsP = 2,
	SvuInstDelaySlot = 4,
};

struct SvuInstruction
{
	uint32_t pc = 0;
	uint32_t lower = 0;
	uint32_t upper = 0;
	SvuOpInfo info{};
	VuRegUsage usage[2]{}; // 0 lower, 1 upper
	uint16_t pqCycles = 0;
	uint16_t type = 0;
	SvuInstruction* prev = nullptr;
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
	uint32_t cycles = 0;
	std::list<SvuInstruction> insts;
	std::vector<SvuBlock*> parents;
	std::vector<SvuBlock*> children;
	// 32-bit displacements inside the block's end code, one per child, patched once every block
	// has its code.
	std::vector<uint8_t*> childJumps;
};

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
	SvuPipeEntry fmac[8];
	SvuPipeEntry fdiv;
	SvuPipeEntry efu;
	SvuPipeEntry ialu[8];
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

// Block graph of the program at start pc of the unit (blocks in creation order); the blocks
// belong to the caller.
std::vector<std::unique_ptr<SvuBlock>> svuBuildProgramGraph(uint32_t index, uint32_t startPc);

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
// The packet address of the XGKICK whose transfer is scheduled.
extern uint32_t svuXgkickAddress;
// Hands the GS packet at a byte address of VU1 data memory to GIF PATH1 (a packet running past
// the end of the 16 KB continues at its start).
void QN_FASTCALL vuXgkickTransfer(uint32_t address);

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
};

class SuperVu0Provider : public SuperVuProvider
{
public:
	SuperVu0Provider() : SuperVuProvider(0) {}
	const char* ShortName() const override { return "sVU0"; }
	const wchar_t* DisplayName() const override { return L"SuperVU0 Recompiler"; }
};

class SuperVu1Provider : public SuperVuProvider
{
public:
	SuperVu1Provider() : SuperVuProvider(1) {}
	const char* ShortName() const override { return "sVU1"; }
	const wchar_t* DisplayName() const override { return L"SuperVU1 Recompiler"; }
	void ResumeXGkick() override;
};

extern SuperVu0Provider svu0Cpu;
extern SuperVu1Provider svu1Cpu;
