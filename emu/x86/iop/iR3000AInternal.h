// What the pieces of the IOP recompiler share: its bounds, the lookup table and dispatcher
// entries, the compile state with the host register table, and the routines the instruction
// compilers call.
//
// Everything here lives in the recIop namespace and is used only by emu/x86/iop; iR3000A.h is the
// recompiler's interface to the rest of the machine.
#pragma once

#include "x86/iop/iR3000A.h"

#include "x86/iop/iR3000AAnalysis.h"

#include "x86/ee/RecRegisterCache.h"
#include "iop/IopInterpreter.h"
#include "iop/IopMemory.h"

#include "emitter/x86instructions.h"

#include "Utilities/CallConv.h"
#include "Utilities/MipsFields.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class RecCodeReserve;

namespace recIop
{
constexpr uint32_t MaxBlockInsns = RecIopMaxBlockInsns;
constexpr uint32_t CacheMargin = 0x10000;
// A block stops taking instructions past this much host code; its longest instruction (a branch
// with both outcomes and their constant write-backs) stays far below the rest of the margin.
constexpr ptrdiff_t MaxBlockHostBytes = 0x6000;
// Bound of one slow path emitted behind the block (a handler call, the dropped-code test and a
// block end writing every constant), counted against MaxBlockHostBytes.
constexpr ptrdiff_t ColdPathMaxBytes = 512;
// Bound of a conditional branch's taken end emitted behind the block: its delay slot, the slot's
// own slow paths and the block end with the event test.
constexpr ptrdiff_t TakenEndMaxBytes = 3072;
constexpr uint32_t RamSlots = 0x200000 / 4;
constexpr uint32_t RomSlots = 0x400000 / 4;
constexpr uint32_t Rom1Slots = 0x40000 / 4;
constexpr uint32_t PageSlots = 0x10000 / 4;
constexpr uint32_t AllSlots = RamSlots + RomSlots + Rom1Slots + PageSlots;
constexpr int32_t InterpBlockSteps = IopInterpMaxBlockSteps;
// Steps after which no block may start: the longest block would cross the bound.
constexpr int32_t StepsCompilable = InterpBlockSteps - static_cast<int32_t>(MaxBlockInsns);

extern RecCodeReserve* codeReserve;
extern uint8_t* codePtr;
extern uintptr_t* lutMemory;  // RAM, ROM, ROM1, then the one page of unmapped slots
extern uintptr_t* pageSlots[0x10000];    // slots of the page's first word, or null when unmapped
// Minus the instructions run since the interpreter's block last ended (generated code: plus EBP;
// a taken branch's end stores EBP): at least -StepsCompilable wherever a compiled block starts.
extern int32_t stepsMark;
extern uint8_t codeDropped;              // set by Clear when it dropped a block; tested after stores
// What the event and budget tests at a taken branch's end depend on changes only in host
// routines, so it is worked out after every host call from generated code and as a slice starts:
// cyclesToTest is the count of cycles (EBP's unit, from the written counter) at which the budget
// is used up or the counters or a scheduled event are due, whichever is first, kept within +-2^24
// (sooner only sends a branch through the full test), and -2^24 (at once) while an interrupt is
// asserted (ICTRL set, IREG & IMASK) or iopNextEventCycle differs from the next event cycle the
// event test would write.
extern int32_t cyclesToTest;
constexpr int64_t CyclesToTestRange = int64_t(1) << 24;

extern uint8_t* dispatchByPc;
extern uint8_t* compileEntryMidBlock;
extern uint8_t* sliceTest;
extern uint8_t* boundTest;
extern uint8_t* leaveGeneratedCode;

// --- Emitter operands ---

// Host register numbers of the register table.
enum : int
{
	Eax = 0, Ecx = 1, Edx = 2, Ebx = 3, Esi = 6, Edi = 7,
};

inline uint32_t addrOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline X86Indirect32 at(const void* p) { return X86Indirect32::FromPointer(p); }
inline X86Indirect8 atByte(const void* p) { return X86Indirect8::FromPointer(p); }
// [reg + disp32]
inline X86Indirect indexed(const X86Reg32& reg, const void* base)
{
	return X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(reg, static_cast<int32_t>(addrOf(base))));
}

// --- Compile state ---

// What a conditional branch saves to compile its second outcome from the same point.
struct CompileState
{
	uint32_t known;          // bit n: GPR n holds a compile-time constant (bit 0 always)
	uint32_t flushed;        // bit n: that constant is already in IopCpuState
	uint32_t value[32];
	uint32_t pendingCycles;  // instructions whose cycles are not charged yet
	uint32_t steps;          // instructions of the block run so far (the interpreter's steps)
	uint32_t lastWord;       // the last instruction word, IopCpuState code at the block end
	RecX86Reg regs[8];       // the host register table: which GPR (HoldsLo: LO) a register holds
							 // a copy of; the memory home always holds the value too
};
constexpr int HoldsLo = 33;
extern CompileState cs;
extern uint32_t compilePc;
extern uint32_t blockStartPc;
extern bool blockEnded;
extern bool compilingDelaySlot;  // the delay slot of a branch or jump being compiled
extern bool takenDelaySlot;      // ... on the path that takes it (a SYSCALL there is in a delay slot)
extern bool delaySlotEnded;      // the delay slot's exception ended the block

// Registers that hold copies of GPRs. EBX, EDI and ESI take results (EAX when none of them is
// left) and keep their copies across host calls that change no guest register (the memory
// handlers); ECX and EDX are the address and operand scratch. ESI holding a register jump's
// target is taken by nothing else.
constexpr int CopyRegs[] = {Eax, Ebx, Edi, Esi, Ecx, Edx};
// Registers whose result may wait in the register (the table's write mode) until the register
// is taken for something else, the GPR is written again, or generated code may be left: every
// exit and host call writes them to IopCpuState first. No host call, implicit operand or
// dispatcher step changes them behind the table's back.
constexpr int DeferRegs[] = {Ebx, Edi, Esi};

// Slow paths of the block's loads and stores and the taken ends of its conditional branches,
// emitted behind the block's end so that the common path runs straight through: each starts with
// the compile state at its branch and ends with a jump back (or leaves the block). Paths emitted
// there may defer paths of their own.
struct ColdPath
{
	std::vector<X86ForwardJump32> sites;
	uint8_t* back;
	CompileState state;
	bool inDelaySlot;
	bool aligned;  // starts on a 16-byte boundary (a branch's taken end)
	std::function<void(uint8_t* back)> emit;
};
// Host address of IOP RAM, a displacement of the inline accesses (compiled code is dropped when
// it changes).
extern uint8_t* compiledRamBase;

// --- Routines ---

bool pcCompilable(uint32_t pc);
void eventTestGuarded();
int waitLoopGuarded();
void QN_FASTCALL waitLoopTestGuarded(uint32_t loopPc, uint32_t steps);
void QN_FASTCALL interpGuarded(IopInterpOp op);
void QN_FASTCALL raiseGuarded(uint32_t code, uint32_t inDelaySlot);
void QN_FASTCALL clearWordGuarded(uint32_t addr);
uint32_t QN_FASTCALL load8s(uint32_t a);
uint32_t QN_FASTCALL load8u(uint32_t a);
uint32_t QN_FASTCALL load16s(uint32_t a);
uint32_t QN_FASTCALL load16u(uint32_t a);
uint32_t QN_FASTCALL load32(uint32_t a);
void QN_FASTCALL store8(uint32_t a, uint32_t v);
void QN_FASTCALL store16(uint32_t a, uint32_t v);
void QN_FASTCALL store32(uint32_t a, uint32_t v);
uint32_t* gpr(uint32_t n);
bool isKnown(uint32_t r);
uint32_t knownValue(uint32_t r);
void holdCopy(int h, int r, bool deferred = false);
void clobber(int h);
void forgetGpr(int r);
void forgetScratch();
int pickReg(int keep1 = -1, int keep2 = -1);
void setKnown(uint32_t r, uint32_t v);
void setStored(uint32_t r);
int heldIn(uint32_t r);
void loadOperand(int reg, uint32_t r);
void aluOperand(const X86Group1Op& op, int reg, uint32_t r);
void compareOperandImm(uint32_t r, uint32_t imm);
void storeGpr(uint32_t d, int reg);
void storeOperand(const void* m, uint32_t r);
int resultReg(uint32_t d, uint32_t first, uint32_t second);
void flushForCall();
void callHost(const void* fn);
void callPreserving(const void* fn, uint32_t pc);
void callHandler(const void* fn, uint32_t pc);
void linkJump(uint32_t target);
void completeState(uint32_t pc, bool storePc);
void endFall(uint32_t next, bool dynamic, bool link = true);
void endTaken(uint32_t target, bool dynamic);
void endFallSkippedBy(const X86ForwardJump32& over, uint32_t next);
void leaveIfCodeDropped(uint32_t next);
void deferColdPath(std::vector<X86ForwardJump32> sites, std::function<void(uint8_t* back)> emit, ptrdiff_t maxBytes = ColdPathMaxBytes, bool aligned = false);
void backUnlessCodeDropped(uint32_t next, uint8_t* back);
void callInterpreter(uint32_t w, uint32_t addr);
void endThroughInterpreter(uint32_t w, uint32_t addr);
uint32_t immSigned(uint32_t w);
bool endsBlock(uint32_t w);
void compileThreeRegister(uint32_t w);
void compileShift(uint32_t w);
void compileMultiply(uint32_t w);
void compileDivide(uint32_t w);
void compileLoad(uint32_t w);
void compileStore(uint32_t w, uint32_t addr);
void compileUnaligned(uint32_t w, uint32_t addr);
void compileCop0(uint32_t w, uint32_t addr);
void compileException(uint32_t w, uint32_t addr);
void compileDelaySlot(bool taken);
bool delaySlotCompilable(uint32_t addr);
void compileBranch(uint32_t w, uint32_t addr);
void compileJump(uint32_t w, uint32_t addr);
void compileJumpRegister(uint32_t w, uint32_t addr);
void compileImmediate(uint32_t w);
void compileInstruction();
void recIopReset();
}  // namespace recIop
