// The EE core (R5900): register files, reset, event scheduling, exception entry.
#pragma once

#include <cstddef>
#include <cstdint>

// One 128-bit general register; lane 0 holds the least significant bits.
union GprReg128
{
	uint64_t ud[2];
	int64_t sd[2];
	uint32_t uw[4];
	int32_t sw[4];
	uint16_t uh[8];
	int16_t sh[8];
	uint8_t ub[16];
	int8_t sb[16];
};
static_assert(sizeof(GprReg128) == 16, "GprReg128 is one quadword");

// COP0 register numbers.
namespace Cop0
{
	enum : uint32_t
	{
		Index = 0,
		Random = 1,
		EntryLo0 = 2,
		EntryLo1 = 3,
		Context = 4,
		PageMask = 5,
		Wired = 6,
		BadVAddr = 8,
		Count = 9,
		EntryHi = 10,
		Compare = 11,
		Status = 12,
		Cause = 13,
		EPC = 14,
		PRId = 15,
		Config = 16,
		Debug = 24,
		Perf = 25,
		TagLo = 28,
		TagHi = 29,
		ErrorPC = 30,
	};
}

// Status and Cause bits.
namespace Cop0Bits
{
	enum : uint32_t
	{
		IE = 1u << 0,
		EXL = 1u << 1,
		ERL = 1u << 2,
		KSU = 3u << 3,
		IM2 = 1u << 10,
		IM3 = 1u << 11,
		IM7 = 1u << 15,
		// Cause: pending interrupt lines (INTC, DMAC, COP0 timer) and the exception code.
		IP2 = 1u << 10,
		IP3 = 1u << 11,
		IP7 = 1u << 15,
		ExcCode = 0x1Fu << 2,
		EIE = 1u << 16,
		EDI = 1u << 17,
		BEV = 1u << 22,
		DEV = 1u << 23,
		BD = 1u << 31,
	};
}

struct R5900RegisterFile
{
	GprReg128 GPR[32];
	GprReg128 HI;
	GprReg128 LO;
	uint32_t CP0[32];
	uint32_t sa;
	uint32_t inDelaySlot;  // never written by the core; read through exception snapshots
	uint32_t pc;
	uint32_t code;
	uint32_t PCCR;
	uint32_t PCR0;
	uint32_t PCR1;
	uint32_t carriedEighths;      // eeInterpBlockCycles as a savestate keeps it; 0 in older states
	int32_t interruptDelta[32];   // per scheduled source: cycles after its start at which it is due
	uint32_t interruptStart[32];  // per scheduled source: cycle at which it was armed
	uint32_t cycle;
	uint32_t interruptPending;    // bit n set while source n is armed
	uint32_t branch;              // non-zero while the delay slot of a taken branch runs
	uint32_t reserved1[3];
};
static_assert(sizeof(R5900RegisterFile) == 984, "cpuRegs is part of the savestate");
static_assert(offsetof(R5900RegisterFile, HI) == 0x200, "");
static_assert(offsetof(R5900RegisterFile, LO) == 0x210, "");
static_assert(offsetof(R5900RegisterFile, CP0) == 0x220, "");
static_assert(offsetof(R5900RegisterFile, sa) == 0x2a0, "");
static_assert(offsetof(R5900RegisterFile, inDelaySlot) == 0x2a4, "");
static_assert(offsetof(R5900RegisterFile, pc) == 0x2a8, "");
static_assert(offsetof(R5900RegisterFile, code) == 0x2ac, "");
static_assert(offsetof(R5900RegisterFile, PCCR) == 0x2b0, "");
static_assert(offsetof(R5900RegisterFile, PCR0) == 0x2b4, "");
static_assert(offsetof(R5900RegisterFile, PCR1) == 0x2b8, "");
static_assert(offsetof(R5900RegisterFile, carriedEighths) == 0x2bc, "");
static_assert(offsetof(R5900RegisterFile, interruptDelta) == 0x2c0, "");
static_assert(offsetof(R5900RegisterFile, interruptStart) == 0x340, "");
static_assert(offsetof(R5900RegisterFile, cycle) == 0x3c0, "");
static_assert(offsetof(R5900RegisterFile, interruptPending) == 0x3c4, "");
static_assert(offsetof(R5900RegisterFile, branch) == 0x3c8, "");

// A single-precision register as raw IEEE bits.
union FprReg
{
	float f;
	uint32_t u;
	int32_t s;
};
static_assert(sizeof(FprReg) == 4, "");

struct Cop1RegisterFile
{
	FprReg fpr[32];
	uint32_t fcr[32];  // fcr[0] implementation/revision, fcr[31] control and status (C bit 0x800000)
	FprReg ACC;
	uint32_t ACCflag;
};
static_assert(sizeof(Cop1RegisterFile) == 264, "cop1Regs is part of the savestate");
static_assert(offsetof(Cop1RegisterFile, fcr) == 0x80, "");

// FCR31 bits: the condition, the flags of the last operation and their sticky copies, the writable
// mask and the bits that always read 1.
namespace Fcr31Bits
{
constexpr uint32_t FlagC = 0x00800000u;
constexpr uint32_t FlagI = 0x00020000u;
constexpr uint32_t FlagD = 0x00010000u;
constexpr uint32_t FlagO = 0x00008000u;
constexpr uint32_t FlagU = 0x00004000u;
constexpr uint32_t FlagSI = 0x00000040u;
constexpr uint32_t FlagSD = 0x00000020u;
constexpr uint32_t FlagSO = 0x00000010u;
constexpr uint32_t FlagSU = 0x00000008u;
constexpr uint32_t Fcr31Writable = 0x0083C078u;
constexpr uint32_t Fcr31Fixed = 0x01000001u;
} // namespace Fcr31Bits
static_assert(offsetof(Cop1RegisterFile, ACC) == 0x100, "");
static_assert(offsetof(Cop1RegisterFile, ACCflag) == 0x104, "");

// One TLB entry: the four COP0 words as written, then the fields derived from them.
struct TlbEntry
{
	uint32_t PageMask;
	uint32_t EntryHi;
	uint32_t EntryLo0;
	uint32_t EntryLo1;
	uint32_t Mask;   // (PageMask >> 13) & 0xFFF
	uint32_t nMask;  // ~Mask & 0xFFF
	uint32_t G;      // EntryLo0 & EntryLo1 & 1
	uint32_t ASID;   // EntryHi & 0xFFF
	uint32_t VPN2;   // virtual address of the even page
	uint32_t PFN0;   // physical address of the even page
	uint32_t PFN1;   // physical address of the odd page
	uint32_t S;      // EntryLo0 & 0x80000000: scratchpad entry
};
static_assert(sizeof(TlbEntry) == 48, "TlbEntry is part of the savestate");

constexpr int TlbEntryCount = 48;

alignas(16) extern R5900RegisterFile cpuRegs;
extern Cop1RegisterFile cop1Regs;
extern TlbEntry tlbEntries[TlbEntryCount];

// The address of GPR[n] as a write target; register 0 gets a discard slot.
GprReg128* eeGprWriteTarget(uint32_t n);

// Power-on reset of the EE side.
void eeCpuReset();

// --- Event scheduling ---------------------------------------------------------------------------

extern uint32_t eeNextEventCycle;
extern bool eeInEventTest;
extern uint32_t eeIopSyncMark;
extern int32_t eeIopSyncCycles;
// Cycle stamps of the lazily advanced COP0 counters (Count, PCR0/PCR1); kept across resets.
extern uint32_t cop0CountLastCycle;
extern uint32_t perfCounterLastCycle[2];

// Scheduled interrupt sources (bit numbers of interruptPending).
enum EeIrqSource : uint32_t
{
	EeIrqVif0Dma = 0,
	EeIrqVif1Dma = 1,
	EeIrqGifDma = 2,
	EeIrqIpuFrom = 3,
	EeIrqIpuTo = 4,
	EeIrqSif0 = 5,
	EeIrqSif1 = 6,
	EeIrqSprFrom = 8,
	EeIrqSprTo = 9,
	EeIrqVif1Mfifo = 10,
	EeIrqGifMfifo = 11,
	EeIrqVif0VuFinish = 17,
	EeIrqVif1VuFinish = 18,
};

// Lowers eeNextEventCycle to start + delta when that is nearer (signed differences).
void eeSetNextEvent(uint32_t start, int32_t delta);
void eeSetNextEventDelta(int32_t delta);
// Arms source n to be due delay EE cycles from now.
void eeScheduleInterrupt(uint32_t n, int32_t delay);
void eeTestScheduledIrq(uint32_t n, void (*handler)());
void eeEventTest();
void eeDmaIrqDispatch();
void eeCop0PerfUpdate();
void eeCop0TimerTest();
// Adds elapsed cycles to Count, raising the timer's IP7 when Count reaches Compare. Count reaching
// Compare anywhere in the step raises IP7; it stays pending until Compare is written, however long
// it takes the next event test to come.
inline __attribute__((always_inline)) void eeCop0CountAdvance(uint32_t elapsed)
{
	uint32_t& count = cpuRegs.CP0[Cop0::Count];
	if (cpuRegs.CP0[Cop0::Compare] - count - 1 < elapsed)
		cpuRegs.CP0[Cop0::Cause] |= Cop0Bits::IP7;
	count += elapsed;
	cop0CountLastCycle = cpuRegs.cycle;
}
// Count as the interpreter's branches leave it, whose event tests advance it to the cycle: an
// engine that skips the test where it finds nothing due catches Count up before it is used.
inline void eeCop0CountCatchUp()
{
	if (cpuRegs.cycle != cop0CountLastCycle)
		eeCop0CountAdvance(cpuRegs.cycle - cop0CountLastCycle);
}
// The cycles from now until Count, with its stamp counted, reaches Compare; 0 when they are equal
// now (a full turn away).
inline uint32_t eeCop0CyclesToCompare()
{
	const uint32_t count = cpuRegs.CP0[Cop0::Count] + (cpuRegs.cycle - cop0CountLastCycle);
	return cpuRegs.CP0[Cop0::Compare] - count;
}
// Asks for an event test within 4 cycles (after a change that can unmask an interrupt).
void eeRequestEarlyEventTest();

// The interpreter's event test at a branch. The whole test runs once cpuRegs.cycle reaches
// eeInterpTestCycle, the first cycle at which a test can find work: the nearest due cycle, the
// IOP's share coming due, Count reaching Compare; or at once, after any change that a test would
// act on (an interrupt line, Status, Cause, a hardware register access, a new due cycle) and while
// a step has work at every test (an interrupt to take, VU0 running, the IOP owed time). Before
// that cycle the branch leaves what a test that finds nothing due leaves: Count advanced and the
// next event cycle recomputed from the same due cycles (eeIdleNextEvent). Both are current while
// Count's stamp is the cycle (every other writer of the stamp asks for the whole test).
extern uint32_t eeInterpTestCycle;
extern uint32_t eeIdleNextEvent;
// The recompiler's test points run the whole event test from this cycle: the same due cycles and
// requests, except that the IOP's share comes due at the next event cycle.
extern uint32_t eeRecTestCycle;
// A test driver's budget end: while armed, the recompiler's test points run the whole event test
// (and its exit poll) from this cycle on, so a run that finds no event due still stops there.
extern uint32_t eeRecStopCycle;
extern bool eeRecStopArmed;
// The span of the next event test when nothing comes due sooner.
constexpr int32_t EeIdleEventSpan = 3072;

// The next branch of the interpreter runs the whole event test.
inline void eeInterpTestAtNextBranch()
{
	eeInterpTestCycle = cpuRegs.cycle;
	eeRecTestCycle = cpuRegs.cycle;
}

inline void eeInterpEventTest()
{
	const uint32_t cycle = cpuRegs.cycle;
	if (static_cast<int32_t>(cycle - eeInterpTestCycle) >= 0)
		return eeEventTest();
	if (cycle == cop0CountLastCycle)
		return;
	eeCop0CountAdvance(cycle - cop0CountLastCycle);
	eeNextEventCycle = static_cast<int32_t>(eeIdleNextEvent - cycle) < EeIdleEventSpan ? eeIdleNextEvent
																						: cycle + EeIdleEventSpan;
}

// --- Exceptions ---------------------------------------------------------------------------------

// Whether an interrupt on one of the lines in mask (Status IM bits) would be taken now.
inline bool eeInterruptsEnabled(uint32_t mask)
{
	const uint32_t status = cpuRegs.CP0[Cop0::Status];
	return (status & mask) && (status & Cop0Bits::EIE) && (status & Cop0Bits::IE) &&
		!(status & (Cop0Bits::EXL | Cop0Bits::ERL));
}
void cpuException(uint32_t code, uint32_t bd);
void cpuTlbMiss(uint32_t address, uint32_t bd, uint32_t code);
void cpuTlbMissLoad(uint32_t address, uint32_t bd);
void cpuTlbMissStore(uint32_t address, uint32_t bd);
void eeRaiseTrap();
// Overflow-checked adds: true when the overflow exception was taken (result left unchanged).
bool eeAddOverflow32(uint32_t a, uint32_t b, uint64_t* result);
bool eeAddOverflow64(uint64_t a, uint64_t b, uint64_t* result);

// Debug-channel system call. argsAddr is the EE address of the argument block (0: none).
int32_t Deci2Call(int32_t type, uint32_t argsAddr);
extern uint32_t deci2Registration[2];  // handler word, control block address
extern char deci2Buffer[256];

// Undefined-instruction routines.
void eeInterpUnknown();
void eeInterpMmiUnknown();
void eeInterpCop0Unknown();
void eeInterpCop1Unknown();

// --- Fast boot and game entry -------------------------------------------------------------------

extern bool eeFastBootPending;
extern bool eeElfEntrySeen;
extern uint32_t gameElfEntry;
extern uint32_t eeloadOsdsysStringAddr;
extern uint32_t eeloadOsdsysPointerAddr;
void eeloadReplaceOsdsys();
void eeElfEntryReached();
