// Constant pool, GPR low-word moves and the flush before host calls and block ends.
#include "x86/ee/RecEmitHelpers.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"

#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/Console.h"

#include <cstring>

uint8_t* recConstPool = nullptr;
uint8_t* recConstPoolPos = nullptr;
int recHeldGpr = -1;
RecHeldUpper recHeldUpper = RecHeldUpper::Sign;

namespace
{
// After a held result is stored EAX still holds its low word, until the next instruction is
// emitted after that point (the emit pointer moved); recLoadGprLow copies it from there.
int eaxCopyGpr = -1;
const uint8_t* eaxCopyEnd = nullptr;
// A held result (or a source claimed from it) kept in ECX when the next instruction reads it:
// its value is ECX sign-extended, as for every held result. The generators that take a held
// result leave ECX alone, so the copy stays while only they compile in the block's flow and none
// writes the register (the block compiler forgets it otherwise).
int ecxCopyGpr = -1;
// A stored result kept in ESI for a later instruction of a run whose code leaves ESI alone.
int esiCopyGpr = -1;
// A copy may stand for its GPR's home (both words unwritten: the low word is the copy, the upper
// word of its kind) while exit-free instructions that read only low words through the copies
// compile, up to the one that overwrites the GPR; anything else stores it first.
struct UnstoredCopy
{
	bool unstored = false;
	RecHeldUpper upper = RecHeldUpper::Sign;
};
UnstoredCopy ecxCopyState, esiCopyState;

void storeCopy(const X86Reg32& r, int n, RecHeldUpper upper)
{
	x86MovStore(recGprWord(n, 0), r);
	if (upper == RecHeldUpper::Zero)
		x86MovMemImm(recGprWord(n, 1), 0);
	else
	{
		x86MovStore(recGprWord(n, 1), r);
		x86Sar(X86Indirect32(recGprWord(n, 1)), 31);
	}
}

// Before the copy in r leaves (another GPR takes r, or the copy is forgotten): an unstored one is
// stored, unless it is neither source a nor b of the instruction being compiled and dead after it.
void releaseCopy(const X86Reg32& r, int& gpr, UnstoredCopy& state, int a, int b)
{
	if (gpr >= 0 && state.unstored && (gpr == a || gpr == b || !recGprDeadAfter(gpr)))
		storeCopy(r, gpr, state.upper);
	state.unstored = false;
}

// ESI takes GPR n's low word from EAX (see recKeepInEsi); false when it cannot.
bool keepInEsi(int n, uint32_t pc, int a, int b, bool unstored, RecHeldUpper upper);

// The register that holds GPR n's low word for the instruction being compiled, if any.
const X86Reg32* copyHolding(int n)
{
	if (recEcxHolds(n))
		return &ecx;
	if (recEsiHolds(n))
		return &esi;
	return nullptr;
}
}

namespace
{
constexpr uint32_t HashSize = 509;
uint32_t* constHash[HashSize];

constexpr X86SimdOpcode MovdStoreXmm = X86Simd::op(0x66, 0x7E);
constexpr X86SimdOpcode MovssStore = X86Simd::op(0xF3, 0x11);
constexpr X86SimdOpcode MovdStoreMmx = X86Simd::op(0, 0x7E);
constexpr X86SimdOpcode MovqLoadMmx = X86Simd::op(0, 0x6F);
constexpr X86SimdOpcode MovqStoreMmx = X86Simd::op(0, 0x7F);

void emitEmms()
{
	if (!recMmxUsed)
		return;
	if (hostCpu.Features2 & HostCpuInfo::Feature2Amd3DNow)
		x86Femms();
	else
		x86Emms();
	recMmxUsed = 0;
}

void freeCallerSavedX86()
{
	for (int r = 0; r < 3; r++)
		recFreeX86reg(r);
}
}

void recConstPoolReset()
{
	recConstPoolPos = recConstPool;
	std::memset(constHash, 0, sizeof(constHash));
}

const uint32_t* recConstPoolAdd(uint32_t low, uint32_t high)
{
	const uint32_t h = low % HashSize;
	if (uint32_t* slot = constHash[h]; slot && slot[0] == low && slot[1] == high)
		return slot;
	if (recConstPoolPos >= recConstPool + RecConstPoolBytes)
	{
		Console.PrintLine("EErec const buffer filled; Resetting...");
		throw Exception::ExitCpuExecute();
	}
	uint32_t* slot = reinterpret_cast<uint32_t*>(recConstPoolPos);
	recConstPoolPos += 8;
	slot[0] = low;
	slot[1] = high;
	constHash[h] = slot;
	return slot;
}

uintptr_t recEmitJccToStub(X86CondCode cc)
{
	return uintptr_t(x86JumpRel32(cc, 0));
}

void recStoreEaxSignExtended(int n, bool upperOnly)
{
	x86Cdq();
	if (!upperOnly)
		x86MovStore(recGprWord(n, 0), eax);
	x86MovStore(recGprWord(n, 1), edx);
}

void recStoreHeldResult()
{
	if (recHeldGpr < 0)
		return;
	if (recHeldUpper == RecHeldUpper::Sign)
		recStoreEaxSignExtended(recHeldGpr, false);
	else
	{
		x86MovStore(recGprWord(recHeldGpr, 0), eax);
		x86MovMemImm(recGprWord(recHeldGpr, 1), 0);
	}
	eaxCopyGpr = recHeldGpr;
	eaxCopyEnd = x86EmitPtr;
	recHeldGpr = -1;
}

bool recClaimHeld(int src, int other, int rd)
{
	if (recHeldGpr < 0)
		return false;
	const int held = recHeldGpr;
	const RecHeldUpper upper = recHeldUpper;
	bool inEax = held == src;
	// Overwritten here or dead after this instruction, and not read from memory by it: never stored.
	const bool stored = held == other || (held != rd && !recGprDeadAfter(held));
	// Read later, then overwritten before any exit: the copy taken below stands for its home.
	const bool unstored = stored && held != other && recGprOverwrittenFromCopy(held);
	if (stored && !unstored)
		recStoreHeldResult();
	recHeldGpr = -1;
	bool copied = false;
	if (inEax)
	{
		if (src != rd && recNextInstructionReads(src))
		{
			releaseCopy(ecx, ecxCopyGpr, ecxCopyState, src, other);
			x86MovRegReg(ecx, eax);
			ecxCopyGpr = src;
			copied = true;
		}
		else if (stored && src != rd)
			copied = keepInEsi(src, recCompilePc, src, other, unstored, upper);
	}
	else if (stored && !recNextInstructionReads(held))
		copied = keepInEsi(held, recCompilePc, src, other, unstored, upper);
	else if (stored)
	{
		// The stored result stays in ECX for the next instruction; a source copied there
		// before moves to EAX in the same exchange.
		releaseCopy(ecx, ecxCopyGpr, ecxCopyState, src, other);
		if (src >= 0 && recEcxHolds(src))
		{
			x86XchgEax(ecx);
			inEax = true;
		}
		else
			x86MovRegReg(ecx, eax);
		ecxCopyGpr = held;
		copied = true;
	}
	if (unstored && !copied)
	{
		recHeldGpr = held;
		recStoreHeldResult();
	}
	else if (unstored)
		(ecxCopyGpr == held ? ecxCopyState : esiCopyState) = UnstoredCopy{true, upper};
	return inEax;
}

uint32_t recUnstoredCopies()
{
	uint32_t mask = 0;
	if (ecxCopyGpr >= 0 && ecxCopyState.unstored)
		mask |= 1u << ecxCopyGpr;
	if (esiCopyGpr >= 0 && esiCopyState.unstored)
		mask |= 1u << esiCopyGpr;
	return mask;
}

void recStoreUnstoredCopies()
{
	if (ecxCopyGpr >= 0 && ecxCopyState.unstored)
		storeCopy(ecx, ecxCopyGpr, ecxCopyState.upper);
	if (esiCopyGpr >= 0 && esiCopyState.unstored)
		storeCopy(esi, esiCopyGpr, esiCopyState.upper);
	ecxCopyState.unstored = esiCopyState.unstored = false;
}

namespace
{
bool copyHolds(int gpr, int n)
{
	return n > 0 && n == gpr && !recInDelaySlot && !recInNotTakenSlot;
}

// A copy whose register is written goes; an overwrite (not a forget of every register) makes its
// unstored value dead, so it is dropped without its store.
void forgetCopy(const X86Reg32& r, int& gpr, UnstoredCopy& state, uint32_t written)
{
	if (gpr >= 0 && (written >> gpr & 1))
	{
		if (written != ~0u)
			state.unstored = false;
		releaseCopy(r, gpr, state, gpr, -1);
		gpr = -1;
	}
}
}

bool recEcxHolds(int n)
{
	return copyHolds(ecxCopyGpr, n);
}

void recForgetEcxCopy(uint32_t written)
{
	forgetCopy(ecx, ecxCopyGpr, ecxCopyState, written);
}

bool recEsiHolds(int n)
{
	return copyHolds(esiCopyGpr, n);
}

void recForgetEsiCopy(uint32_t written)
{
	forgetCopy(esi, esiCopyGpr, esiCopyState, written);
}

namespace
{
bool keepInEsi(int n, uint32_t pc, int a, int b, bool unstored, RecHeldUpper upper)
{
	if (n <= 0 || recX86Regs[6].inUse || (esiCopyGpr >= 0 && (esiCopyGpr == a || esiCopyGpr == b)) ||
		recInDelaySlot || recInNotTakenSlot || !recGprReadInRun(n, pc))
		return false;
	releaseCopy(esi, esiCopyGpr, esiCopyState, a, b);
	const bool eaxCopyLasts = x86EmitPtr == eaxCopyEnd;
	x86MovRegReg(esi, eax);
	esiCopyGpr = n;
	esiCopyState = UnstoredCopy{unstored, upper};
	if (eaxCopyLasts)
		eaxCopyEnd = x86EmitPtr;
	return true;
}
}

void recKeepInEsi(int n, uint32_t pc, int a, int b)
{
	keepInEsi(n, pc, a, b, false, RecHeldUpper::Sign);
}

void recEaxOpGpr(const X86Group1Op& op, int n)
{
	if (const X86Reg32* r = copyHolding(n))
		op(eax, *r);
	else
		op(eax, recGprWord(n, 0));
}

void recLoadEaxAfterClaim(int n)
{
	if (const X86Reg32* r = copyHolding(n))
		x86MovRegReg(eax, *r);
	else
		x86MovLoad(eax, recGprWord(n, 0));
}

void recHoldEaxResult(int rd, RecHeldUpper upper)
{
	recHeldGpr = rd;
	recHeldUpper = upper;
}

void recResetHeldResult()
{
	recHeldGpr = -1;
	eaxCopyGpr = -1;
	ecxCopyGpr = -1;
	esiCopyGpr = -1;
	ecxCopyState = esiCopyState = UnstoredCopy{};
}

void recForgetHeld(int gpr)
{
	if (recHeldGpr == gpr)
		recHeldGpr = -1;
}

void recLoadGprLow(const X86Reg32& r, int n)
{
	if (n == 0)
	{
		x86Xor(r, r);
		return;
	}
	if (recGprIsConst(n))
	{
		x86MovRegImm(r, int32_t(recGprConstValue[n][0]));
		return;
	}
	for (int i = 0; i < 8; i++)
	{
		RecXmmReg& e = recXmmRegs[i];
		if (!e.inUse || e.kind != RecXmmGpr || e.reg != n)
			continue;
		if (e.mode & RecModeWrite)
		{
			x86SimdRegReg(MovdStoreXmm, X86RegXmm(i), r);
			return;
		}
		break;
	}
	for (int i = 0; i < 8; i++)
	{
		RecMmxReg& e = recMmxRegs[i];
		if (!e.inUse || e.reg != n)
			continue;
		if (e.mode & RecModeWrite)
		{
			x86SimdRegReg(MovdStoreMmx, X86RegMmx(i), r);
			recMmxUsed = 1;
			return;
		}
		break;
	}
	if (n == eaxCopyGpr && x86EmitPtr == eaxCopyEnd)
	{
		if (r != eax)
			x86MovRegReg(r, eax);
		eaxCopyEnd = x86EmitPtr;
		return;
	}
	if (recEsiHolds(n))
		x86MovRegReg(r, esi);
	else
		x86MovLoad(r, recGprWord(n, 0));
}

void recStoreGPRToMem(const X86Indirect& address, int n)
{
	if (recGprIsConst(n))
	{
		x86MovMemImm(address, int32_t(recGprConstValue[n][0]));
		return;
	}
	const int x = recCheckXMMreg(RecXmmGpr, n, RecModeRead);
	if (x >= 0)
	{
		x86SimdRegMem(recXmmDataType[x] ? MovssStore : MovdStoreXmm, X86RegXmm(x), address);
		return;
	}
	const int m = recCheckMMXreg(n, RecModeRead);
	if (m >= 0)
	{
		x86SimdRegMem(MovdStoreMmx, X86RegMmx(m), address);
		recMmxUsed = 1;
		return;
	}
	x86MovLoad(eax, recGprWord(n, 0));
	x86MovStore(address, eax);
}

void recFlushCallerSaved(uint32_t flags)
{
	recStoreHeldResult();
	recStoreUnstoredCopies();
	freeCallerSavedX86();
	if ((flags & RecFlushPc) && !recPcStored)
	{
		x86MovMemImm(X86Indirect::FromPointer(&cpuRegs.pc), int32_t(recPcAfterInstruction()));
		recPcStored = 1;
	}
	if ((flags & RecFlushCode) && !recCodeStored)
	{
		x86MovMemImm(X86Indirect::FromPointer(&cpuRegs.code), int32_t(cpuRegs.code));
		recCodeStored = 1;
	}
	if (flags & RecFreeXmm)
		recFreeAllXMMregs();
	else if (flags & RecFlushXmm)
		recFlushAllXMMregs();
	if (flags & RecFreeMmx)
		recFreeAllMMXregs();
	else if (flags & RecFlushMmx)
		recFlushAllMMXregs();
	if (flags & RecFlushConstRegs)
		recStoreAllConstGprs();
	emitEmms();
}

void recFlushAndCall(void (*routine)())
{
	recFlushCallerSaved(RecFlushEverything);
	// Exceptions raised in a delay slot name the branch (BD), as in the interpreter; a skipped
	// access there goes on at the branch's target.
	if (recInDelaySlot)
	{
		x86MovMemImm(X86Indirect::FromPointer(&cpuRegs.branch), 1);
		const X86Indirect32 slotTarget = X86Indirect32::FromPointer(&recEeSlotTarget);
		const RecX86Reg& jump = recX86Regs[6];
		if (recDelaySlotTarget != RecTargetInRegister)
			x86MovMemImm(slotTarget, int32_t(recDelaySlotTarget));
		else if (jump.inUse && jump.kind == RecX86JumpTarget)
			x86MovStore(slotTarget, esi);
		else
		{
			x86MovLoad(eax, X86Indirect::FromPointer(&recJumpTargetSlot));
			x86MovStore(slotTarget, eax);
		}
	}
	x86MovRegImm(ecx, int32_t(uintptr_t(routine)));
	x86CallRel32(reinterpret_cast<const void*>(recEeCallGuarded));
	if (recInDelaySlot)
		x86MovMemImm(X86Indirect::FromPointer(&cpuRegs.branch), 0);
	// The routine may have written any GPR; every constant was stored before the call.
	recGprConstKnown &= 1;
}

void recFlushConstGPRs()
{
	const RecInstInfo* next = recCompilePc >= recBlockEndPc ? recCurInstInfo : recCurInstInfo + 1;
	for (int n = 0; n < 32; n++)
	{
		if (next && (next->regs[n] & RecInstUsed))
			continue;
		recStoreConstGpr(n);
		for (int i = 0; i < 8; i++)
		{
			RecMmxReg& m = recMmxRegs[i];
			if (m.inUse && m.reg == n && (m.mode & RecModeWrite))
			{
				x86SimdRegMem(MovqStoreMmx, X86RegMmx(i), recGprWord(n, 0));
				m.mode = (m.mode & ~RecModeWrite) | RecModeRead;
				recMmxUsed = 1;
			}
			RecXmmReg& x = recXmmRegs[i];
			if (x.inUse && x.kind == RecXmmGpr && x.reg == n && (x.mode & RecModeWrite))
			{
				x86SimdMovStore(X86Simd::MOVAPS, recGprWord(n, 0), X86RegXmm(i));
				x.mode = (x.mode & ~RecModeWrite) | RecModeRead;
			}
		}
	}
	for (int i = 0; i < 8; i++)
		if (recXmmRegs[i].inUse && recXmmRegs[i].kind != RecXmmGpr)
			recFreeXMMreg(i);
}
