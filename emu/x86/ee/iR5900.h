// The EE recompiler: its provider, code cache, lookup table, dispatchers, block compiler and
// block ends. The instruction recompilers reach the compile state declared here.
#pragma once

#include "ee/R5900Interpreter.h"

#include "x86/shared/RecBlockList.h"
#include "x86/shared/RecDispatch.h"

#include "emitter/x86instructions.h"

#include "Utilities/CallConv.h"

#include <cstdint>

class RecCodeReserve;



extern const EeCpuProvider eeRecCpu;

// --- Provider state ---
extern uint32_t recEeCacheMb;
extern uint8_t* recEeCodePtr;
extern uint32_t recEeMaxCompiledAddr;
extern volatile int32_t recEeResetPending;
extern volatile int32_t recEeResetDone;
extern uint8_t recEeExecuting;
extern RecCodeReserve* recEeCodeReserve;
extern RecBlockList recEeBlocks;

// Lookup table slices and the two page tables, one entry per 4 KB guest page (index pc >> 12),
// derived from the EE page map: a page that the TLB maps has the slots and keys of the page it
// maps onto, as seen from kuseg, kseg0 and kseg1, when it is kuseg's own (untranslated) view of
// RAM, ROM or ROM1; any other page the TLB maps onto memory has slots and keys of its own (see
// recKeyAddress), so its blocks are compiled for its virtual addresses and that mapping.
constexpr uint32_t RecLutPageShift = 12;
constexpr uint32_t RecLutPages = RecLutPageTable<RecLutPageShift>::Pages;
extern uintptr_t* recRamLut;
extern uintptr_t* recRomLut;
extern uintptr_t* recRom1Lut;
extern RecLutPageTable<RecLutPageShift> recLutPages;

// Lookup slot of a guest pc.
inline uintptr_t* recLutSlot(uint32_t pc)
{
	return recLutPages.Slot(pc);
}
// The block key of a guest pc: the physical address for every alias of a RAM, ROM or ROM1 word;
// for a page with slots of its own, its virtual address (below 0x20000000 plus 0xA0000000);
// for a page without slots, a key in 0x80000000-0x9FFFFFFF that no block has.
inline uint32_t recBlockKey(uint32_t pc)
{
	return recLutPages.Key(pc);
}
// The guest address whose slot and words a block key names: kseg0's view of a physical key, the
// virtual address of a page's own key.
uint32_t recKeyAddress(uint32_t key);
// True when the pc lies in a page that the lookup table maps.
bool recLutMapped(uint32_t pc);

void recEeReset();
void recEeAllocLut();
// Gives the page of pc slots of its own when it has its own keys and none yet; false when none
// are left (the page runs on the interpreter until the next reset).
bool recLutOwnPage(uint32_t pc);
// True when the slot may hold a block (it lies in no shared page of unmapped or unused slots).
bool recLutSlotWritable(const uintptr_t* slot);
void recEeClear(uint32_t address, uint32_t count);

// --- Dispatchers ---
extern uint8_t* recDispatchAfterEventTest;
extern uint8_t* recDispatchByPc;
extern uint8_t* recCompileEntry;
extern uint8_t* recCompileEntryMidBlock;
extern uint8_t* recEnterGeneratedCode;
extern uint8_t* recLeaveGeneratedCode;
extern uint8_t* recBadPcEntry;
extern uint8_t* recManualMismatchEntry;
extern uint8_t* recManualOverflowEntry;
extern uint32_t recSavedEbp;
extern uint32_t recSavedEsp;
alignas(4096) extern uint8_t recEeDispatcherPage[4096];

void recEeGenerateDispatchers();
void recEmitStackFrameCheck();

// Runs a host routine for generated code (routine in ECX); anything it throws is kept and
// rethrown by recEeExecute after generated code was left.
void QN_FASTCALL recEeCallGuarded(void (*routine)());
// Leaves generated code from a host routine that generated code called: back to recEeExecute.
[[noreturn]] void recEeLeaveFromHost();

// --- Manual-block checks ---
// Compares the n words of a block's code at words with the values they hold now and leaves ZF
// clear when one differs. Blocks of four words or more (three with SSE4.1, through one masked
// window) compare in 16-byte groups (XMM0 and XMM1, free at a block's start; 32-byte groups in
// YMM0 and YMM1 from eight words on with AVX2) against copies that recEeEmitWordCheckData emits
// after the block; a new block drops any left by a compile that did not finish.
void recEmitBlockWordCompare(const uint32_t* words, uint32_t n);
void recEeEmitWordCheckData();
void recEeDropWordCheckData();

// --- Compile state ---
extern uint32_t recCompilePc;
extern uint32_t recBlockEndPc;
extern uint32_t recBranchTarget;
extern uint32_t recBranchState;
extern uint32_t recBlockCycles;
extern uint8_t recIdleLoop;
extern uintptr_t* recCurLutSlot;
extern RecBlockEntry* recCurBlock;
extern uint8_t recPcStored;
extern uint8_t recCodeStored;
// Set while the delay slot of a branch is compiled.
extern uint8_t recInDelaySlot;
// Set while the slot of a branch not taken is compiled as the next instruction; the branch's
// block end follows it.
extern uint8_t recInNotTakenSlot;

// Test drivers' halt conditions: a block never runs the word at recEeHaltPc, and BREAK leaves
// generated code with the pc on it, when recEeHaltAtBreak is set. Read at compile time.
extern uint32_t recEeHaltPc;
extern bool recEeHaltAtBreak;

void QN_FASTCALL recEeCompileBlock(uint32_t pc);
// True when the next instruction of the block follows the current one, takes a held result and
// may read gpr (names it as rs or rt).
bool recNextInstructionReads(int gpr);
// True when the instructions of the block after the current one overwrite gpr before anything
// reads it, with no way out of generated code in between: its value need never be stored.
bool recGprDeadAfter(int gpr);
void recCompileOneInstruction(int delaySlot);
// The delay slot of a branch to target (RecTargetInRegister: the jump target register's value).
constexpr uint32_t RecTargetInRegister = 0xFFFFFFFF;
void recCompileDelaySlot(uint32_t target);
// The target of the branch whose delay slot is being compiled.
extern uint32_t recDelaySlotTarget;
// At run time, the target of the branch whose slot calls a host routine: a skipped access raised
// there (an address error) goes on at it, as the branch would have.
extern uint32_t recEeSlotTarget;
// The alignment of a base register that a passed address-error test proved: (base + offset) &
// mask was 0 (mask 0: nothing known). The compile state keeps it until the register is written.
struct RecProvedAlignment
{
	uint32_t mask, offset;
};
extern RecProvedAlignment recProvedAlignment[32];
// Forgets what was proved of the registers in the mask.
void recForgetProvedAlignment(uint32_t gprs);
void recSnapshotCompileState();
void recRestoreCompileState();
// The pc of cpuRegs while the current instruction's host routine runs (the address after it).
uint32_t recPcAfterInstruction();
// Compiles the current instruction as a call of its interpreter routine; leaves the block when
// the routine moved the pc (an exception).
void recCallInterpreter(void (*routine)());
// The stubs of the block's memory accesses through registers, emitted after its end; a new block
// drops any left by a compile that did not finish.
void recEeEmitMissPaths();
void recEeDropMissPaths();

// The two outcomes after the flags of a run-time test: the taken path (delay slot, block end at
// the target) from a snapshot of the compile state, then the not-taken one (delay slot unless
// likely, block end after the slot).
void recEmitBranchOutcomes(X86CondCode takenCc, bool likely, uint32_t target);
// The not-taken path's delay slot at recCompilePc: skipped when likely, else compiled as the
// next instruction, except at the test driver's halt address. Returns the pc the path continues
// at.
uint32_t recCompileNotTakenSlot(bool likely);

// --- Block ends ---
// The block's cost so far in eighths of a cycle, scaled by the EECycleRate speed hack.
uint32_t recEeBlockEighths();
// Adds eighths to eeInterpBlockCycles, which the next taken branch folds into the cycle.
void recEmitCarryCycles(uint32_t eighths);
// The end of a taken branch or jump to target (0xFFFFFFFF: the pc stored in cpuRegs): the
// block's eighths folded into the cycle, then the event test when due.
void recEeBlockEndJump(uint32_t target);
// The end of a block that goes on without a taken branch (a fall-through, a branch not taken):
// the block's eighths carried, no event test.
void recEeBlockEndCarry(uint32_t target);
void recEeBlockEndImm(uint32_t pc);
// The not-taken path of the branch branchWord at recCompilePc: its delay slot (unless likely)
// and a block end after it, with the event test where the interpreter's branch runs one (BEQ,
// BNE before the slot, the general-register likely forms after skipping it).
void recEeBlockEndNotTaken(bool likely, uint32_t branchWord);
void recEeBlockEndReg(uint32_t r);
// With the SkipMpeg game fix: a block that is exactly sceMpegIsEnd's three words is compiled as a
// return of 1 to RA (the video ends at once); false, emitting nothing, for any other block.
bool recEeSkipMpegFix(uint32_t pc);
// Leaves the block for the pc an exception set, with the block's eighths up to the instruction
// that raised it folded and the event test run, as the interpreter's exception entry does.
void recEmitExceptionLeave(uint32_t eighths);
// After a host call that may have moved the pc away from recPcAfterInstruction() (an
// exception): leaves the block as recEmitExceptionLeave.
void recEmitLeaveIfPcMoved();

// Recompile routines of this frame.
void recJ();
void recJAL();
void recJR();
void recJALR();
void recSYSCALL();
void recBREAK();
