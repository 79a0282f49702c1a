// Per-operation emitters of the microVU block compiler. Each returns false when it has no native
// form for the word, and the compiler falls back to a call of the interpreter's routine.
#pragma once

#include "x86/microVU/MicroVu.h"
#include "x86/shared/RecColdPaths.h"

#include "Utilities/CallConv.h"
#include "emitter/x86types.h"
#include "emitter/x86instructions.h"

#include <cstdint>
#include <functional>
#include <vector>

// One pair as the interpreter provider steps it: TPC masked to micro memory, the step, one cycle.
template <int N>
void QN_FASTCALL mvuStepPair();

// Fallback switches per category: false compiles that category as interpreter calls.
struct MvuEmitSwitches
{
	bool integer = true; // IADD, ISUB, IADDI, IAND, IOR, IADDIU, ISUBIU natively
	bool upper = true; // FMAC arithmetic on SSE
	bool moves = true; // MOVE on SSE
	bool lower = true; // loads, stores, MR32, MFIR, MTIR, MFP, R and flag operations, branches, FDIV
	bool pipeline = true; // pipelines followed at compile time; off: every pair as the interpreter's step
};
extern MvuEmitSwitches mvuEmitSwitches;

// A lower integer operation on the unit's register file; EAX, ECX and EDX may change. Emits
// nothing and returns false for other words or with the category switched off.
bool mvuHasIntegerEmitter(uint32_t lower);
// backup false: the write leaves the VI write backup alone (the caller knows nothing reads it).
bool mvuEmitInteger(const MicroVuState& mvu, uint32_t lower, bool backup = true);

// The lower operations of MicroVuLower.cpp (pc: the pair's address, for the branch targets;
// branches only outside macro mode). backupReg tells the conditional branches the VI write backup
// as the block compiler knows it: MvuBackupUnknown (tested at run time), -1 (none running) or the
// VI register whose backup they read. A taken branch leaves the countdown at 1, as the end of
// its pair does (the block compiler counts no further). EAX, ECX, EDX and XMM0-1 may change.
// xmm0Holds (may be null): set to the VF register a whole-register LQ or SQ leaves in xmm0, -1
// for every other word.
constexpr int32_t MvuBackupUnknown = -2;
bool mvuHasLowerEmitter(uint32_t lower);
// backup false: a native VI write leaves the VI write backup alone (the interpreter's routine on a
// slow path still makes it).
bool mvuEmitLower(const MicroVuState& mvu, uint32_t pc, uint32_t lower, int32_t backupReg = MvuBackupUnknown,
	int32_t* xmm0Holds = nullptr, bool backup = true);
// The compare of a conditional branch (IBEQ to IBGEZ) on its VI registers as they stand, no VI
// write backup of theirs running; returns the host condition under which it is taken. EAX and
// ECX change.
X86CondCode mvuEmitBranchTest(const MicroVuState& mvu, uint32_t lower);
// The EFU operations with a host form (MicroVuEfu.cpp): ESADD, ERSADD, ELENG, ERLENG, ESUM, ERCPR,
// ESQRT and ERSQRT into newP, as the interpreter's routines leave it. EAX, ECX, EDX and XMM0-1 may
// change. Emits nothing and returns false for other words or with the lower switch off.
bool mvuHasEfuEmitter(uint32_t lower);
bool mvuEmitEfu(const VuRegisterFile& vu, uint32_t unit, uint32_t lower);
// XGKICK with the XgKickHack gamefix on VU1 (read at compile time): the operation only keeps the
// packet address in xgkickAddress, and the block compiler emits the transfer MvuXgkickDelay cycles
// later, before a new XGKICK stores its address, or before the block ends, whichever comes first.
// Without the fix an XGKICK pair runs through the interpreter's step and kicks at once.
constexpr uint32_t MvuXgkickDelay = 6;
bool mvuXgkickDelayed(const MicroVuState& mvu);
bool mvuIsXgkick(uint32_t lower);
// EAX = VI[is] of the XGKICK word, stored to xgkickAddress.
void mvuEmitXgkickAddress(const MicroVuState& mvu, uint32_t lower);
// The transfer of the packet at xgkickAddress (a call: the caller's MXCSR word must be in force).
void mvuEmitXgkickTransfer(const MicroVuState& mvu);
// A single result in EAX that IEEE and the number model may round apart (exponent 0, 1, a rounding
// at the edge of the range, or 255) jumps away through slow; EDX is scratch.
void mvuEmitModelRangeTest(std::vector<X86ForwardJump32>& slow);
// A call of the interpreter's routine for word on the unit's registers (the word in its code).
// The VI write backup's countdown as a block compiler knows it: every pair end counts it down
// from the 2 a VI write sets, and the register file gets it only where it may be read.
struct MvuBackupCountdown
{
	int known = -1; // -1: not known at compile time (0 or 1 at an entry: known after one pair)
	int stored = -1; // the value the register file holds, -1 not known
	// The end of a pair: counted at compile time, or at run time while not known.
	void PairEnd(VuRegisterFile& vu);
	// Into the register file where it is not there yet (before code that may read it).
	void Flush(VuRegisterFile& vu);
};
void mvuEmitRoutineCall(const VuRegisterFile& vu, uint32_t word, VuOpRoutine routine);
// The interpreter's leaf routine of a lower word (the 0x40 group and its sub-tables resolved).
VuOpRoutine mvuLowerRoutine(uint32_t unit, uint32_t lower);
// The VI register a lower word writes through the VI write backup (the interpreter's routine or
// an emitter alike), 0 for none.
uint32_t mvuLowerBackupWrite(uint32_t lower);

// Upper operations on SSE: ADD, SUB, MUL, MADD and MSUB in every form, OPMULA and OPMSUB, where a
// special operand or result runs routine (the interpreter's) at run time instead; MAX, MINI,
// ABS, FTOI and CLIP on the bit patterns; ITOF, which leaves integers beyond 2^24 to routine.
// Returns false, emitting nothing, for other words.
bool mvuHasUpperEmitter(uint32_t upper);
// Needs the MXCSR word of the native forms, which the enter form loads (keeping the caller's in
// slot 0 or 1 for the units' runs, loaded by their start functions, 2 for a macro operation) and
// the leave form gives back; the interpreter's routines run under either.
// clamps: with the clamp settings (microVU's own blocks and macro operations). Every native form
// updates the status flag as the interpreter does, except that with the unit's deferStatusUpdate
// set it only ORs the MAC's low byte into EBX (the flag hack), and with foldDeferredStatus set it
// merges the sticky bits of EBX into its own update.
// xmm0Holds (in and out, may be null): the register xmm0 holds as the register file does, a VF
// number or MvuHeldAcc, -1 none; the forms that leave one there say so (outside the clamps).
// macStore (may be null): skip set leaves the MAC flag's store out (the caller knows nothing reads
// the value); at and size give where the store went (at null: none, as for the forms without it).
// skipAcc leaves the store of a whole ACC result out (xmm0 keeps it: the caller knows the next
// FMAC overwrites it with nothing between reading the register file); accWrite tells that the
// form wrote ACC, accStore that it wrote ACC whole and left it in xmm0. With ACC held in xmm0, a multiply-add's rare path
// stores it to the register file before the routine reads it (the AVX2 forms only: ACC stays
// apart from xmm0 in their adder, see mvuAccStoresMayGo).
constexpr int32_t MvuHeldAcc = 32;
struct MvuMacStore
{
	bool skip;
	uint8_t* at;
	uint32_t size;
	bool skipAcc = false;
	bool accWrite = false;
	bool accStore = false;
};
// Whether the forms in use keep ACC for the rare paths, so that ACC stores may go.
bool mvuAccStoresMayGo();
bool mvuEmitUpper(const MicroVuState& mvu, uint32_t upper, VuOpRoutine routine, bool clamps = false,
	int32_t* xmm0Holds = nullptr, MvuMacStore* macStore = nullptr);
// The upper forms' rarely taken paths (zero or special results, the interpreter's routine) while
// a block compiles: with one of these alive on the thread, mvuEmitUpper defers them, and Emit
// puts them where the code goes then (behind the block's end); Drop forgets them (a pass emitted
// again). Without one they go inline.
class MvuColdPaths
{
public:
	MvuColdPaths();
	~MvuColdPaths();
	MvuColdPaths(const MvuColdPaths&) = delete;
	MvuColdPaths& operator=(const MvuColdPaths&) = delete;
	void Emit();
	void Drop() { m_paths.Drop(); }

private:
	RecColdPathList<std::function<void()>> m_paths;
	RecColdPathList<std::function<void()>>* m_outer;
};
// Whether mvuEmitUpper emits the word as an FMAC form that updates the status flag.
bool mvuUpperSetsStatus(uint32_t upper);
// The sticky bits of the deferred status updates (EBX) into the status flag; EBX = 0.
void mvuEmitDeferredStatusMerge(const MicroVuState& mvu);
void mvuEmitEnterNativeMxcsr(uint32_t unit);

// The clamp settings (vuOverflow, vuExtraOverflow, vuSignOverflow), read at compile time. A clamp
// turns exponent-255 patterns (infinities and NaNs on the host) into the largest magnitude; the
// units' number model reads them as ordinary values, so a clamped operand trades that case for
// the host's speed (the results of such operands follow the clamp, not the interpreter).
struct MvuClampSettings
{
	bool overflow, extra, sign;
};
MvuClampSettings mvuClampSettings();
// MIN/MAX against +-MAX (SS forms for a single-field mask): NaN patterns become +MAX. Active with
// the extra clamp and preclamp, or without the extra clamp and with the overflow clamp.
void mvuClampMinMax(const X86RegXmm& reg, int32_t mask, bool preclamp);
// The operand clamp: the sign-keeping form with the sign clamp (when the extra clamp is off or
// preclamp is set), else mvuClampMinMax. Without SSE4.1 the sign-keeping form needs temp, or
// borrows the next register through the unit's spill slot when temp is empty.
void mvuClampOperand(const MicroVuState& mvu, const X86RegXmm& reg, const X86RegXmm& temp, int32_t mask, bool preclamp);
// Around every ADD, SUB and MUL, only with the extra clamp on: the operands before, the result
// after (not with the sign clamp).
void mvuPreclamp(const MicroVuState& mvu, const X86RegXmm& reg, const X86RegXmm& temp, int32_t mask);
void mvuPostclamp(const X86RegXmm& reg, int32_t mask);
void mvuEmitLeaveNativeMxcsr(uint32_t unit);

// The same for any unit's register file, whatever the switches (superVU uses them too).
bool vuEmitIntegerOp(const VuRegisterFile& vu, uint32_t lower, bool backup = true);
// mxcsrLoaded: the caller has loaded vuEfuMxcsr and keeps it (no MXCSR switch around the
// operation); otherwise the operation loads it and gives the caller's word back.
bool vuEmitEfuOp(const VuRegisterFile& vu, uint32_t unit, uint32_t lower, bool mxcsrLoaded = false);
// Whether vuEmitEfuOp computes the word on the host.
bool vuHasEfuEmitter(uint32_t lower);
// The EFU forms' MXCSR word: round to nearest, denormal operands as zeros, exceptions masked.
extern const uint32_t vuEfuMxcsr;

// Called by the blocks of superVU around a lower operation run outside the step.
// The FMAC stall tests of a lower operation's two VF reads (register in bits 0-7 and 16-23, field
// mask in bits 8-15 and 24-31), as the step does before the operations.
template <int N>
inline void QN_FASTCALL mvuFmacReads(uint32_t packed)
{
	VuRegisterFile& vu = N ? VU1 : VU0;
	if (packed & 0xFF)
		vuFmacTestStall(vu, packed & 0xFF, (packed >> 8) & 0xFF);
	if (packed & 0xFF0000)
		vuFmacTestStall(vu, (packed >> 16) & 0xFF, packed >> 24);
}

// The FMAC pipeline entry of a lower operation: VF written in bits 0-7, its mask in 8-15, bit 16
// a clip write.
template <int N>
inline void QN_FASTCALL mvuFmacInsert(uint32_t packed)
{
	VuRegUsage usage{};
	usage.vfWrite = uint8_t(packed);
	usage.vfWriteMask = uint8_t(packed >> 8);
	usage.viWrite = (packed & 0x10000) ? uint32_t(VuUseClip) : 0u;
	vuFmacInsert(N ? VU1 : VU0, usage);
}
