// Shared emitters of the EE recompiler: the 64-bit constant pool, loads and stores of a GPR's
// low word from wherever its value lives, and the flush before calls and block ends.
#pragma once

#include "emitter/x86instructions.h"
#include "emitter/x86types.h"

#include <cstdint>

// Flag bits of recFlushCallerSaved.
enum RecFlushFlags : uint32_t
{
	RecFlushConstRegs = 0x1,
	RecFlushXmm = 0x2,
	RecFreeXmm = 0x4,
	RecFlushMmx = 0x8,
	RecFreeMmx = 0x10,
	RecFlushPc = 0x200,
	RecFlushCode = 0x800,
	RecFlushBlockEnd = 0x1FF,
	RecFlushEverything = 0xFFF,
};

constexpr uint32_t RecConstPoolBytes = 0x20000;

extern uint8_t* recConstPool;
extern uint8_t* recConstPoolPos;
// Start position and an empty hash (every reset).
void recConstPoolReset();
// Slot holding the 64-bit value {low, high}; a full pool throws Exception::ExitCpuExecute.
const uint32_t* recConstPoolAdd(uint32_t low, uint32_t high);

// Jcc rel32 to a stub emitted later; returns its displacement field for recPatchJumpSite.
uintptr_t recEmitJccToStub(X86CondCode cc);

// CDQ, then EAX to word 0 (unless upperOnly) and EDX to word 1 of GPR n.
void recStoreEaxSignExtended(int n, bool upperOnly);

// The held result: a 32-bit ALU result left in EAX, unstored, for the next instruction of the
// block when that one reads or overwrites it (the block compiler decides after each
// instruction and stores it otherwise). Nothing but the generators of such instructions ever
// sees it held: every exit from generated code finds the register file complete.
enum class RecHeldUpper : uint8_t
{
	Sign,  // word 1 is the sign of EAX
	Zero,  // word 1 is 0
};
extern int recHeldGpr;  // -1: nothing held
extern RecHeldUpper recHeldUpper;
// Stores the held result (both words) and forgets it.
void recStoreHeldResult();
// Before an instruction that reads src (and other) and writes rd through EAX: true when EAX
// holds src (the held result, stored first unless rd overwrites it); otherwise the held result
// is stored, or dropped when rd overwrites it unread, and EAX is free.
bool recClaimHeld(int src, int other, int rd);
// EAX := GPR n's low word after a recClaimHeld that returned false (from ECX when a claim before
// kept n there).
void recLoadEaxAfterClaim(int n);
// True when ECX holds GPR n's low word (n's value is ECX sign-extended), kept by a claim for the
// instructions that take held results.
bool recEcxHolds(int n);
// Forgets the ECX copy when its GPR is in the mask (all: ~0u), as an instruction that does not
// take held results, or writes that GPR, is compiled.
void recForgetEcxCopy(uint32_t written = ~0u);
// ESI keeps a stored GPR's low word for later instructions of a run that leaves ESI alone (the
// block compiler forgets it at any other instruction, at slots, and as the GPR is written).
bool recEsiHolds(int n);
void recForgetEsiCopy(uint32_t written = ~0u);
// A claimed result that later instructions read and that is overwritten before any exit
// (recGprOverwrittenFromCopy) is not stored: its ECX or ESI copy stands for its home until the
// GPR is written. Whatever else would make the copy leave stores it first (a forget for any
// reason but the write, another GPR taking the register, recFlushCallerSaved), and the block
// compiler stores the copies before every instruction that may not compile with them.
uint32_t recUnstoredCopies();
void recStoreUnstoredCopies();
// After GPR n was stored from EAX: ESI takes a copy when an instruction from pc on reads n, unless
// ESI holds a source (a, b) of the instruction being compiled.
void recKeepInEsi(int n, uint32_t pc, int a, int b);
// EAX op= GPR n's low word (ADD, SUB), from ECX or ESI when they hold it.
void recEaxOpGpr(const X86Group1Op& op, int n);
// EAX becomes GPR rd's unstored value.
void recHoldEaxResult(int rd, RecHeldUpper upper);
// Nothing held, nothing known of EAX (block start).
void recResetHeldResult();
// Forgets a held GPR that becomes a known constant.
void recForgetHeld(int gpr);
// r := GPR n's low word; taken from EAX right after the held result n was stored there.
void recLoadGprLow(const X86Reg32& r, int n);
void recStoreGPRToMem(const X86Indirect& address, int n);
void recFlushCallerSaved(uint32_t flags);
// Full flush, then a call of the host routine; an exception it throws leaves Execute.
void recFlushAndCall(void (*routine)());
void recFlushConstGPRs();
