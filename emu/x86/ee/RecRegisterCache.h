// Host register caching of the EE recompilers: which guest value each XMM, x86 and MMX register
// holds at the current point of the generated code, with allocation, victim choice and
// write-back to the registers' homes. The tables describe compile time, never run time.
#pragma once

#include "x86/shared/RecInstInfo.h"

#include <cstdint>

// Mode bits of table entries and of requests.
enum RecRegMode : int
{
	RecModeRead = 0x01,   // holds (or will read) the guest value
	RecModeWrite = 0x02,  // dirty (or will be written)
	RecModeHalf = 0x04,   // request: load only the low half
	RecModeVuXY = 0x08,
	RecModeVuXYZ = 0x10,
	RecModeByte = 0x80,   // x86 request: an 8-bit-capable register
};

enum RecXmmKind : uint8_t
{
	RecXmmTemp = 0,
	RecXmmVf = 1,
	RecXmmAcc = 2,
	RecXmmFpr = 3,
	RecXmmFpuAcc = 4,
	RecXmmGpr = 5,
};
static_assert(int(RecXmmGpr) == int(RecInstRegGpr), "an entry's kind names its register's writes in the analysis records");

enum RecX86Kind : uint8_t
{
	RecX86Temp = 0,
	RecX86Gpr = 1,
	RecX86IopGpr = 9,  // IOP GPR 0-31, 32 HI, 33 LO
	RecX86JumpTarget = 10,
};

// MMX register numbers: 0-31 GPR low 64 bits, 32 HI, 33 LO, 34 FPU ACC, 64-95 FPR, 127 temporary.
constexpr int RecMmxTemp = 127;

struct RecXmmReg
{
	uint8_t inUse;
	uint8_t reg;
	uint8_t kind;
	uint8_t mode;
	uint8_t needed;
	uint8_t vuIndex;
	uint16_t lastUse;
};

struct RecX86Reg
{
	uint8_t inUse;
	uint8_t reg;
	uint8_t mode;
	uint8_t needed;
	uint8_t kind;
	uint16_t lastUse;
};

struct RecMmxReg
{
	uint8_t inUse;
	uint8_t reg;
	uint8_t mode;
	uint8_t needed;
	uint16_t lastUse;
};

extern RecXmmReg recXmmRegs[8];
extern RecX86Reg recX86Regs[8];
extern RecMmxReg recMmxRegs[8];
// Set by every operation that emits an MMX instruction; the flushes emit EMMS and clear it.
extern uint16_t recMmxUsed;
// Target of register jumps when the delay slot needs ESI back.
extern uint32_t recJumpTargetSlot;
// 0 integer, 1 single float, per XMM register (chooses MOVD/MOVQ or MOVSS/MOVLPS).
extern uint32_t recXmmDataType[8];

void recResetRegisterTables();

// --- XMM ---
int _getFreeXMMreg();
bool recHasFreeXMMreg();
int recAllocTempXMMreg(uint32_t dataType, int xmm);
int recAllocGprXMMreg(int gpr, int mode);
int recCheckXMMreg(int kind, int reg, int mode);
void recAddNeededGprXMMreg(int gpr);
void recClearNeededXMMregs();
void recFreeXMMreg(int xmm);
void recFreeAllXMMregs();
void recFlushAllXMMregs();
// how: 0 free (written back when dirty), 1 write back and keep, 2 write back and release.
void recDeleteGprXMMreg(int gpr, int how);
// FPR n (0-31) or the FPU accumulator (RecFpuAccIndex) cached as a single in lane 0; xmm < 0
// picks a register.
constexpr int RecFpuAccIndex = 32;
int recAllocFprXMMreg(int xmm, int fpr, int mode);
// how: 0 free (written back when dirty), 1 write back and keep, 2 drop without write-back.
void recDeleteCop1XMMreg(int fpr, int how);

// --- x86 ---
int recGetFreeX86reg(int mode);
int recAllocX86reg(int x86, int kind, int reg, int mode);
void recFreeX86reg(int x86);
void recFreeAllX86regs();
void recClearNeededX86regs();
// Every entry holding (kind, reg) marked needed and stamped.
void recAddNeededX86reg(int kind, int reg);
// Home of an x86 table entry (kinds 1 and 10).
void* recGetRegAddress(int kind, int reg);

// --- MMX ---
int recGetFreeMMXreg();
bool recHasFreeMMXreg();
int recAllocMMXreg(int reg, int mode);
int recCheckMMXreg(int reg, int mode);
// how: 0 free, 1 write back and keep, 2 drop.
void recDeleteMMXreg(int reg, int how);
void recFreeMMXreg(int mmx);
void recFreeAllMMXregs();
void recFlushAllMMXregs();
void recClearNeededMMXregs();

// Borrows an XMM register for a scope: a free one when there is one, else XMM0 spilled around it.
class ScopedFreeXmm
{
public:
	ScopedFreeXmm();
	~ScopedFreeXmm();
	ScopedFreeXmm(const ScopedFreeXmm&) = delete;
	ScopedFreeXmm& operator=(const ScopedFreeXmm&) = delete;

	int Register() const { return m_xmm; }

private:
	int m_xmm;
	bool m_allocated;
};
