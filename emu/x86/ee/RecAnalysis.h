// Analysis records of the instructions of the block being compiled, the EE constant-propagation
// state, and the recompile drivers that choose between constant folding and register code.
#pragma once

#include "ee/R5900.h"
#include "x86/shared/RecInstInfo.h"

#include "emitter/x86types.h"
#include "Utilities/MipsFields.h"

#include <cstdint>

extern RecInstInfo* recCurInstInfo;

// --- Constant propagation (compile time) ---
extern uint32_t recGprConstKnown;
extern uint32_t recGprConstStored;
alignas(16) extern uint32_t recGprConstValue[32][4];

inline bool recGprIsConst(int gpr)
{
	return gpr < 32 && (recGprConstKnown >> gpr) & 1;
}
inline uint64_t recGprConst(int gpr)
{
	return uint64_t(recGprConstValue[gpr][0]) | uint64_t(recGprConstValue[gpr][1]) << 32;
}
// GPR gpr becomes a known constant that is not stored yet.
void recSetGprConst(int gpr, uint64_t value);
// Known and not stored; the value is set by the constant generator that follows.
void recMarkGprConst(int gpr);

void recStoreConstGpr(int gpr);
void recStoreAllConstGprs();
void recClearGPRConst(int gpr);
void recFlushGprForRead(int gpr);
void recPrepareGprForWrite(int gpr, bool keepOld);

// True when an instruction from pc on reads GPR gpr before writing it, within a short run of
// instructions whose code keeps ESI (integer ALU instructions, plain loads and stores).
bool recGprReadInRun(int gpr, uint32_t pc);
// True when the instructions after the current one overwrite gpr within a short run that never
// leaves generated code, keeps ECX and ESI, and reads gpr only as a low word through those copies.
bool recGprOverwrittenFromCopy(int gpr);
// Whether the word compiles with unstored copies of the GPRs in mask (see recUnstoredCopies).
bool recWordKeepsUnstoredCopies(uint32_t word, uint32_t mask);

// --- Instruction fields of cpuRegs.code ---
inline int recRs() { return mipsRs(cpuRegs.code); }
inline int recRt() { return mipsRt(cpuRegs.code); }
inline int recRd() { return mipsRd(cpuRegs.code); }
inline int recSa() { return mipsSa(cpuRegs.code); }
inline int32_t recImm() { return int16_t(cpuRegs.code & 0xFFFF); }
inline uint32_t recImmU() { return cpuRegs.code & 0xFFFF; }

// EE register numbers of HI and LO in the register caches and the analysis records.
constexpr int RecGprHi = 32, RecGprLo = 33;

// Word (0-3) of GPR n in cpuRegs; n 32 is HI, 33 LO.
X86Indirect recGprWord(int n, int word);

// --- Drivers ---
enum RecOperandFlags : int
{
	RecReadsLo = 0x01,
	RecReadsHi = 0x02,
	RecWritesLo = 0x04,
	RecWritesHi = 0x08,
	RecWritesRd = 0x10,
	RecReadsRd = 0x20,
	RecReadsRs = 0x40,
	RecReadsRt = 0x80,
	RecRdLowHalf = 0x100,
};

using RecConstGen = void (*)();
using RecRegGen = void (*)(int info);

void recCompileRtRs(RecConstGen constGen, RecRegGen regGen);
void recCompileRdRt(RecConstGen constGen, RecRegGen regGen);
void recCompileRdRsRt(RecConstGen constConstGen, RecRegGen constSGen, RecRegGen constTGen, RecRegGen regGen, int flags);

// XMM registers of a 128-bit instruction's operands (-1: none), from recCompileXmm.
struct RecXmmInfo
{
	int s, t, d, lo, hi;
};
// Allocates the operands of a 128-bit instruction by RecOperandFlags (rs 0x40, rt 0x80, rd 0x10
// with 0x20 when rd is also read, LO 0x01/0x04 and HI 0x02/0x08 read/written); the caller emits
// its code, then calls recClearNeededXMMregs.
RecXmmInfo recCompileXmm(int flags);

// Logic kinds: 0 AND, 1 OR, 2 XOR, 3 NOR (emitted as OR).
void recLogicOpMemEcx(const X86Indirect& address, int kind);
void recLogicOpEcxMem(const X86Indirect& address, int kind);
void recLogicOpEaxMem(const X86Indirect& address, int kind);
void recLogicOpMemImm(const X86Indirect& address, uint32_t imm, int kind);
void recLogicOpEaxImm(uint32_t imm, int kind);
