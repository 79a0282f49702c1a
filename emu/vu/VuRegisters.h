// The two vector units: register state, pipeline entries, register-usage records, the VU CPU
// providers and the micro-program control of both units.
#pragma once

#include "ee/EeFloat.h"
#include "Utilities/CallConv.h"

#include <cstddef>
#include <cstdint>

union alignas(16) VuVector
{
	float F[4];
	uint32_t UL[4];
	int32_t SL[4];
	uint16_t US[8];
	int16_t SS[8];
};

struct FmacPipeEntry
{
	uint32_t busy;
	int32_t reg;        // VF written; 0 none; -18 clip flag only
	uint32_t fieldMask;
	uint32_t startCycle;
	uint32_t latency;
	uint32_t macflag;
	uint32_t statusflag;
	uint32_t clipflag;
};

struct FdivPipeEntry
{
	uint32_t busy;
	VuVector value;
	uint32_t startCycle;
	uint32_t latency;
	uint32_t statusflag;
};

struct EfuPipeEntry
{
	uint32_t busy;
	VuVector value;
	uint32_t startCycle;
	uint32_t latency;
};

struct VuRegisterFile
{
	VuVector VF[32];
	VuVector VI[32];  // 16-byte slots; the low word holds the register
	VuVector ACC;
	VuVector newQ;
	VuVector newP;
	uint32_t cycle;
	uint32_t flags;   // bit 1: an M-bit pair ran; bit 2: end interrupt request of the recompiler
	uint32_t code;
	uint32_t branchCountdown;
	uint32_t branchTarget;
	uint32_t delayBranchTarget;
	uint8_t delayBranchPending;
	uint32_t macflag;
	uint32_t statusflag;
	uint32_t clipflag;
	union
	{
		uint8_t* dataMem;  // VU0 4 KB, VU1 16 KB
		uint8_t* Mem;
	};
	union
	{
		uint8_t* microMem; // VU0 4 KB, VU1 16 KB
		uint8_t* Micro;
	};
	uint32_t endCountdown;
	uint8_t viBackupCountdown;
	uint32_t viBackupValue;
	uint32_t viBackupReg;
	FmacPipeEntry fmacPipe[8];
	FdivPipeEntry fdivPipe;
	EfuPipeEntry efuPipe;
};
static_assert(offsetof(VuRegisterFile, VI) == 512, "VU0's window onto VU1 reaches VF and VI");
static_assert(offsetof(VuRegisterFile, ACC) == 1024, "VF and VI are contiguous");

extern VuRegisterFile VU0;
extern VuRegisterFile VU1;

// Control registers (VI numbers).
enum : uint32_t
{
	VuRegStatus = 16,
	VuRegMac = 17,
	VuRegClip = 18,
	VuRegR = 20,
	VuRegI = 21,
	VuRegQ = 22,
	VuRegP = 23,
	VuRegTpc = 26,
	VuRegCmsar0 = 27,
	VuRegFbrst = 28,
	VuRegVpuStat = 29,
	VuRegCmsar1 = 31,
};

inline uint32_t& vuVpuStat() { return VU0.VI[VuRegVpuStat].UL[0]; }
// VPU_STAT is changed by the EE (VU0's bits, VU1's without a VU1 thread) and by the VU1 thread
// (VU1's bits) at once: every change is one atomic read-modify-write, so neither loses the other's.
inline void vuVpuStatSet(uint32_t bits) { __atomic_fetch_or(&vuVpuStat(), bits, __ATOMIC_SEQ_CST); }
inline void vuVpuStatClear(uint32_t bits) { __atomic_fetch_and(&vuVpuStat(), ~bits, __ATOMIC_SEQ_CST); }
// The bits under mask become bits; the rest of the word stays as it is.
inline void vuVpuStatReplace(uint32_t mask, uint32_t bits)
{
	uint32_t old = __atomic_load_n(&vuVpuStat(), __ATOMIC_RELAXED);
	while (!__atomic_compare_exchange_n(&vuVpuStat(), &old, (old & ~mask) | bits, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
	{
	}
}
inline uint32_t& vuFbrst() { return VU0.VI[VuRegFbrst].UL[0]; }

// Bits of a pair's upper word beyond its operation.
enum : uint32_t
{
	VuUpperI = 1u << 31, // the lower word is the I register's value
	VuUpperE = 1u << 30, // the program ends after the next pair
	VuUpperM = 1u << 29, // VU0: recorded in the flags word
	VuUpperD = 1u << 28, // debug stop
	VuUpperT = 1u << 27, // trace stop
};

// --- Register usage ------------------------------------------------------------------------------

enum VuPipe : uint8_t
{
	VuPipeNone = 0,
	VuPipeFmac = 1,
	VuPipeFdiv = 2,
	VuPipeEfu = 3,
	VuPipeIalu = 4,
	VuPipeBranch = 5,
	VuPipeXgkick = 6,
};

// Register sets of viRead / viWrite beyond VI[0]-VI[15].
enum : uint32_t
{
	VuUseStatus = 1u << 16,
	VuUseMac = 1u << 17,
	VuUseClip = 1u << 18,
	VuUseAcc = 1u << 19,
	VuUseR = 1u << 20,
	VuUseI = 1u << 21,
	VuUseQ = 1u << 22,
	VuUseP = 1u << 23,
	VuUseVf0 = 1u << 24,
};

struct VuRegUsage
{
	uint8_t pipe;
	uint8_t vfWrite;
	uint8_t vfWriteMask;
	uint8_t vfRead0Mask;
	uint8_t vfRead1Mask;
	uint8_t vfRead0;
	uint8_t vfRead1;
	uint32_t viWrite;
	uint32_t viRead;
	uint32_t cycles;
};

using VuOpRoutine = void (*)();
using VuAnalysisRoutine = void (*)(VuRegUsage& usage);

// Operation tables of unit 0 and 1 (index = unit).
extern VuOpRoutine vuUpperOpTable[2][64];
extern VuOpRoutine vuUpperFdTable[2][4][32];
extern VuOpRoutine vuLowerOpTable[2][128];
extern VuOpRoutine vuLower2Table[2][64];
extern VuOpRoutine vuLower2SubTable[2][4][32];

// Analysis tables: VU0 lower (128), VU0 upper (64), VU1 lower (128), VU1 upper (64), in one block.
extern VuAnalysisRoutine vuAnalysisTables[384];
inline VuAnalysisRoutine* vuLowerAnalysis(int unit) { return vuAnalysisTables + unit * 192; }
inline VuAnalysisRoutine* vuUpperAnalysis(int unit) { return vuAnalysisTables + unit * 192 + 128; }

void vuUndefinedOp();

// --- Float rules and flags -----------------------------------------------------------------------

// Operands and results follow the number model of ee/EeFloat.h (shared with the EE's FPU).
// Records a field's result in the MAC flag and returns the pattern to store.
uint32_t vuMacUpdate(VuRegisterFile& vu, int shift, const EeFloatResult& result);
void vuStatusUpdate(VuRegisterFile& vu);
void vuClipJudge(VuRegisterFile& vu, uint32_t fsx, uint32_t fsy, uint32_t fsz, uint32_t ftw);
uint32_t vuFloatMax(uint32_t a, uint32_t b);
uint32_t vuFloatMin(uint32_t a, uint32_t b);


// --- Pipeline ------------------------------------------------------------------------------------

void vuFmacTestStall(VuRegisterFile& vu, uint32_t reg, uint32_t mask);
void vuFdivWait(VuRegisterFile& vu);
void vuEfuWait(VuRegisterFile& vu);
void vuFmacInsert(VuRegisterFile& vu, const VuRegUsage& usage);
void vuFdivStart(VuRegisterFile& vu, const VuRegUsage& usage);
void vuEfuStart(VuRegisterFile& vu, const VuRegUsage& usage);
void vuRetirePipes(VuRegisterFile& vu);
void vuWaitPipesEmpty(VuRegisterFile& vu);
// The end of a program: the VI backup dropped, the pipelines drained, the unit stopped, its VIF no
// longer waiting for it (also called from generated code).
void QN_FASTCALL vu0FinishProgram();
void QN_FASTCALL vu1FinishProgram();

// --- Interpreter step and providers --------------------------------------------------------------

void vu0InterpStep();
void vu1InterpStep();
// The part of a step after the operations (for recompiled pairs): pipes, countdowns, not the cycle.
void vu0InterpPairEnd();
void vu1InterpPairEnd();

class VuCpuProvider
{
public:
	VuCpuProvider();
	virtual ~VuCpuProvider();
	virtual const char* ShortName() const = 0;
	virtual const wchar_t* DisplayName() const = 0;
	virtual uint32_t CommittedCacheSize() const { return 0; }
	virtual void Reserve() {}
	virtual void Shutdown() {}
	virtual void Reset() {}
	virtual void Execute(int32_t cycles) = 0;
	virtual void RunProgram(bool startUp);
	virtual void Step() = 0;
	virtual void Clear(uint32_t, uint32_t) {}
	virtual uint32_t CacheReserveMb() const { return 0; }
	virtual void SetCacheReserveMb(uint32_t) {}
	virtual void OnVsyncStart() {}
	virtual void ResumeXGkick() {}

	int useCount;
	int isInterpreter;
	int vuIndex;
	uint32_t lastEeCycle;
};

class Vu0InterpProvider : public VuCpuProvider
{
public:
	Vu0InterpProvider();
	const char* ShortName() const override { return "intVU0"; }
	const wchar_t* DisplayName() const override { return L"VU0 Interpreter"; }
	void Execute(int32_t cycles) override;
	void Step() override;
};

class Vu1InterpProvider : public VuCpuProvider
{
public:
	Vu1InterpProvider();
	~Vu1InterpProvider() override;
	const char* ShortName() const override { return "intVU1"; }
	const wchar_t* DisplayName() const override { return L"VU1 Interpreter"; }
	void Shutdown() override;
	void Reset() override;
	void Execute(int32_t cycles) override;
	void Step() override;
};

extern Vu0InterpProvider vu0InterpCpu;
extern Vu1InterpProvider vu1InterpCpu;
extern VuCpuProvider* vu0Cpu;
extern VuCpuProvider* vu1Cpu;
// Drops compiled micro code for [offset, offset + size) of VU0 / VU1 micro memory: the unit's
// provider's Clear (micro memory writes of the EE and of the scratchpad DMA call them).
extern void (*vu0CpuClear)(uint32_t offset, uint32_t size);
extern void (*vu1CpuClear)(uint32_t offset, uint32_t size);

// Micro-program control (start address -1 continues at TPC).
void vu0ExecMicro(uint32_t startAddress);
void vu1ExecMicro(uint32_t startAddress);
void vu1WaitIdle();
void vu0ClearRunState();
void vu1ClearRunState();
// Sets in VPU_STAT the D/T stops of VU1 programs on the VU1 thread whose interrupts the EE took
// (with intcTakeQueuedIrqs, on the EE thread).
void vu1TakeQueuedStops();

// Runs a running unit in slices until its running bit clears (or, with stopAtMBit, until a slice
// ran an M-bit pair), clearing VU0's M-bit mark first. Between slices the EE provider's exit
// request is polled (it may throw to leave execution) and a program that runs on for 2^31 cycles
// is reported once. With chargeEe the EE is charged two cycles per unit cycle, slice by slice.
// Returns the unit cycles run.
uint32_t vuRunSlices(int unit, int32_t slice, bool stopAtMBit, bool chargeEe);
// Runs a running unit to its end or for 3,000,000 cycles, whichever comes first, with no exit poll:
// for callers that cannot be left and resumed (VU-finish events, VIF commands, a VU1 start). A
// program still running after that is reported once and left running. Returns the cycles run.
uint32_t vuRunToEnd(int unit);
// Slices of a wait that runs VU0 to its end; the exit request is polled between them.
constexpr int32_t Vu0RunToEndSlice = 1 << 22;

// --- PATH1 of the GIF unit as XGKICK uses it ------------------------------------------------------

struct VuGifPath1
{
	// Bytes of the packet from offset through its end (wrapping at 16 KB); 0 when oversized.
	uint32_t (*MeasureVuPacket)(const uint8_t* vu1Mem, uint32_t offset);
	// Appends bytes to PATH1's buffer without running the GIF unit.
	void (*CopyData)(const uint8_t* data, uint32_t bytes, bool aligned);
	// Hands the rest of the packet to the GIF unit, which runs PATH1.
	uint32_t (*SubmitPathData)(uint32_t kind, const uint8_t* data, uint32_t bytes, bool aligned);
};
// Null members: the GIF unit is not there and XGKICK drops the packet.
extern VuGifPath1 vuGifPath1;
// XGKICK's transfer: the GS packet from quadword (AND 0x3FF) of VU1 data memory to PATH1, the
// part past the end of memory continued from its start. Fastcall: generated code calls it.
void QN_FASTCALL vuXgkickTransfer(uint32_t quadword);
