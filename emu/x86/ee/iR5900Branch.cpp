// Conditional branch recompilers: BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ, their likely forms, the
// linking REGIMM forms, the COP0 branches on the DMA controller's condition and the COP1 branches
// on FCR31's C bit.
//
// Both outcomes are compiled: the compare emits a jump to the not-taken path, the taken path is
// compiled first from a snapshot of the compile state, the not-taken path from the same state.
// Two known operands decide the branch at compile time. The linking forms read rs before GPR 31
// is written and link on both paths.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"

#include "ee/R5900.h"
#include "hw/EeHwRegisters.h"

#include "emitter/x86instructions.h"

#include <utility>

namespace
{
enum class BranchKind
{
	Eq, Ne, Lez, Gtz, Ltz, Gez
};

// Condition code (on the flags the compare leaves) under which the branch is taken.
X86CondCode takenCondition(BranchKind kind)
{
	switch (kind)
	{
		case BranchKind::Eq: return X86CondCode::E;
		case BranchKind::Ne: return X86CondCode::NE;
		case BranchKind::Lez: return X86CondCode::LE;
		case BranchKind::Gtz: return X86CondCode::G;
		case BranchKind::Ltz: return X86CondCode::L;
		default: return X86CondCode::GE;
	}
}

bool evaluate(BranchKind kind, int64_t s, int64_t t)
{
	switch (kind)
	{
		case BranchKind::Eq: return s == t;
		case BranchKind::Ne: return s != t;
		case BranchKind::Lez: return s <= 0;
		case BranchKind::Gtz: return s > 0;
		case BranchKind::Ltz: return s < 0;
		default: return s >= 0;
	}
}

bool twoRegister(BranchKind kind)
{
	return kind == BranchKind::Eq || kind == BranchKind::Ne;
}

// Leaves the flags for takenCondition; rs (and rt) are current in cpuRegs, except a known
// operand of BEQ/BNE (GPR 0 always), which is compared as an immediate.
void emitCompare(BranchKind kind, int rs, int rt)
{
	if (twoRegister(kind) && (recGprIsConst(rs) || recGprIsConst(rt)))
	{
		if (recGprIsConst(rs))
			std::swap(rs, rt);
		const uint64_t value = recGprConst(rt);
		if (value == 0)
		{
			x86MovLoad(eax, recGprWord(rs, 0));
			x86Or(eax, recGprWord(rs, 1));
			return;
		}
		x86Cmp(X86Indirect32(recGprWord(rs, 0)), int32_t(uint32_t(value)));
		X86ForwardJump8 differ(X86CondCode::NE);
		x86Cmp(X86Indirect32(recGprWord(rs, 1)), int32_t(uint32_t(value >> 32)));
		differ.SetTarget();
	}
	else if (twoRegister(kind))
	{
		x86MovLoad(eax, recGprWord(rs, 0));
		x86Cmp(eax, recGprWord(rt, 0));
		X86ForwardJump8 differ(X86CondCode::NE);
		x86MovLoad(eax, recGprWord(rs, 1));
		x86Cmp(eax, recGprWord(rt, 1));
		differ.SetTarget();
	}
	else if (kind == BranchKind::Ltz || kind == BranchKind::Gez)
		x86Cmp(X86Indirect32(recGprWord(rs, 1)), 0);
	else
	{
		// y = high word | (low word != 0) orders like the 64-bit value against 0.
		x86Xor(edx, edx);
		x86Cmp(X86Indirect32(recGprWord(rs, 0)), 0);
		x86SetccReg(X86CondCode::NE, dl);
		x86MovLoad(eax, recGprWord(rs, 1));
		x86Or(eax, edx);
	}
}

// A register holding an operand's low word (its value sign-extended) against the known GPR rt:
// false when rt's value does not fit 32 bits sign-extended.
bool emitCompareWithKnown(const X86Reg32& r, int rt)
{
	const uint64_t value = recGprConst(rt);
	if (value != uint64_t(int64_t(int32_t(uint32_t(value)))))
		return false;
	if (value == 0)
		x86TestRegReg(r, r);
	else
		x86Cmp(r, int32_t(uint32_t(value)));
	return true;
}

// The compare when rs or rt is the held result, just stored: EAX holds its low word and its
// value is EAX sign-extended (a held result with upper word 0 has bit 31 clear), EDX the upper
// word when that is the sign. False when the memory compare is to be used.
bool emitHeldCompare(BranchKind kind, int rs, int rt, int held, RecHeldUpper upper)
{
	if (!twoRegister(kind))
	{
		if (held != rs)
			return false;
		x86TestRegReg(eax, eax);
		return true;
	}
	if (held == rt)
		std::swap(rs, rt);
	if (held != rs || rs == rt)
		return false;
	if (recGprIsConst(rt))
		return emitCompareWithKnown(eax, rt);
	recFlushGprForRead(rt);
	x86Cmp(eax, recGprWord(rt, 0));
	X86ForwardJump8 differ(X86CondCode::NE);
	if (upper == RecHeldUpper::Sign)
		x86Cmp(edx, recGprWord(rt, 1));
	else
		x86Cmp(X86Indirect32(recGprWord(rt, 1)), 0);
	differ.SetTarget();
	return true;
}

// The compare when an operand has its low word in ECX (its value is ECX sign-extended), against
// zero or a known value that fits 32 bits sign-extended. False when the memory compare is to be
// used.
bool emitEcxCompare(BranchKind kind, int rs, int rt)
{
	if (twoRegister(kind) && recEcxHolds(rt))
		std::swap(rs, rt);
	if (!recEcxHolds(rs) || (twoRegister(kind) && !recGprIsConst(rt)))
		return false;
	if (twoRegister(kind))
		return emitCompareWithKnown(ecx, rt);
	x86TestRegReg(ecx, ecx);
	return true;
}

void link(bool links)
{
	if (!links)
		return;
	recPrepareGprForWrite(31, false);
	recSetGprConst(31, recCompilePc + 4);
}
}

void recEmitBranchOutcomes(X86CondCode takenCc, bool likely, uint32_t target)
{
	const uint32_t slotPc = recCompilePc;
	const uint32_t branchWord = cpuRegs.code;
	X86ForwardJump32 notTaken(X86CondCode(int(takenCc) ^ 1));
	recSnapshotCompileState();

	recCompileDelaySlot(target);
	recEeBlockEndImm(target);

	recRestoreCompileState();
	recCompilePc = slotPc;
	notTaken.SetTarget();
	recEeBlockEndNotTaken(likely, branchWord);
}

namespace
{
void compileBranch(BranchKind kind, bool likely, bool links)
{
	const int rs = recRs(), rt = twoRegister(kind) ? recRt() : 0;
	const uint32_t slotPc = recCompilePc;
	const uint32_t target = slotPc + uint32_t(recImm() * 4);
	// The branch ends the block: a held result is stored before anything else, and compared
	// from EAX when it is an operand.
	const int held = recHeldGpr;
	const RecHeldUpper upper = recHeldUpper;
	recStoreHeldResult();

	if (recGprIsConst(rs) && recGprIsConst(rt))
	{
		const bool taken = evaluate(kind, int64_t(recGprConst(rs)), int64_t(recGprConst(rt)));
		link(links);
		if (taken)
		{
			recCompileDelaySlot(target);
			recEeBlockEndImm(target);
		}
		else
			recEeBlockEndNotTaken(likely, cpuRegs.code);
		return;
	}

	if ((held < 0 || !emitHeldCompare(kind, rs, rt, held, upper)) && !emitEcxCompare(kind, rs, rt))
	{
		if (!recGprIsConst(rs))
			recFlushGprForRead(rs);
		if (twoRegister(kind) && !recGprIsConst(rt))
			recFlushGprForRead(rt);
		emitCompare(kind, rs, rt);
	}
	link(links);
	recEmitBranchOutcomes(takenCondition(kind), likely, target);
}

// CPCOND0 of the DMA controller: ZF set when ((~D_PCR | D_STAT) & 0x3FF) = 0x3FF.
void compileCop0Branch(bool whenTrue, bool likely)
{
	const uint32_t target = recCompilePc + uint32_t(recImm() * 4);
	recFlushCallerSaved(RecFlushConstRegs);
	x86MovLoad(eax, X86Indirect::FromPointer(&eeHwRegs[EeHwAddr::DmacPcr & 0xFFFF]));
	x86MovRegImm(ecx, 0x3FF);
	x86Not(eax);
	x86Or(eax, X86Indirect::FromPointer(&eeHwRegs[EeHwAddr::DmacStat & 0xFFFF]));
	x86And(eax, ecx);
	x86Cmp(eax, ecx);
	recEmitBranchOutcomes(whenTrue ? X86CondCode::E : X86CondCode::NE, likely, target);
}

// FCR31's C bit (0x00800000).
void compileCop1Branch(bool whenTrue, bool likely)
{
	const uint32_t target = recCompilePc + uint32_t(recImm() * 4);
	recFlushCallerSaved(RecFlushConstRegs);
	x86TestMemImm(X86Indirect::FromPointer(&cop1Regs.fcr[31]), 0x00800000);
	recEmitBranchOutcomes(whenTrue ? X86CondCode::NE : X86CondCode::E, likely, target);
}
}

void recBC1F() { compileCop1Branch(false, false); }
void recBC1T() { compileCop1Branch(true, false); }
void recBC1FL() { compileCop1Branch(false, true); }
void recBC1TL() { compileCop1Branch(true, true); }

void recCop0_BC0F() { compileCop0Branch(false, false); }
void recCop0_BC0T() { compileCop0Branch(true, false); }
void recCop0_BC0FL() { compileCop0Branch(false, true); }
void recCop0_BC0TL() { compileCop0Branch(true, true); }
void recBEQ() { compileBranch(BranchKind::Eq, false, false); }
void recBNE() { compileBranch(BranchKind::Ne, false, false); }
void recBLEZ() { compileBranch(BranchKind::Lez, false, false); }
void recBGTZ() { compileBranch(BranchKind::Gtz, false, false); }
void recBLTZ() { compileBranch(BranchKind::Ltz, false, false); }
void recBGEZ() { compileBranch(BranchKind::Gez, false, false); }
void recBEQL() { compileBranch(BranchKind::Eq, true, false); }
void recBNEL() { compileBranch(BranchKind::Ne, true, false); }
void recBLEZL() { compileBranch(BranchKind::Lez, true, false); }
void recBGTZL() { compileBranch(BranchKind::Gtz, true, false); }
void recBLTZL() { compileBranch(BranchKind::Ltz, true, false); }
void recBGEZL() { compileBranch(BranchKind::Gez, true, false); }
void recBLTZAL() { compileBranch(BranchKind::Ltz, false, true); }
void recBGEZAL() { compileBranch(BranchKind::Gez, false, true); }
void recBLTZALL() { compileBranch(BranchKind::Ltz, true, true); }
void recBGEZALL() { compileBranch(BranchKind::Gez, true, true); }
