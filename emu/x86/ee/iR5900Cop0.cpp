// COP0 recompilers: ERET, EI and the Status write run their interpreter routines, which make
// the next test point run the event test, so that an interrupt they unmask is taken where the
// interpreter takes it, at the next branch after them; DI and the other moves are inline. The
// moves call host routines only where the interpreter's rules have side effects: Count's read
// and the Compare write (against Count caught up as the interpreter's branches advance it), the
// performance counters and the Status write. The TLB instructions call their interpreter
// routines with every cached value home; they raise no exception, so the block goes on after
// them.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "ee/R5900.h"
#include "ee/R5900Cop0.h"
#include "ee/Cop2.h"

#include "emitter/x86instructions.h"

namespace
{
X86Indirect32 cop0Word(int n)
{
	return X86Indirect32::FromPointer(&cpuRegs.CP0[n]);
}

X86Indirect32 cycleMem()
{
	return X86Indirect32::FromPointer(&cpuRegs.cycle);
}

// The read as the interpreter's: Count caught up to the cycle, then one more for the read, unless
// a COP2 wait in this block charged cycles since the interpreter's last advance (the read then
// counts those alone).
uint32_t QN_FASTCALL recCop0ReadCount()
{
	const bool waited = cpuRegs.cycle == cop2WaitEndCycle && cpuRegs.cycle != cop0CountLastCycle;
	eeCop0CountCatchUp();
	if (!waited)
		eeCop0CountAdvance(1);
	eeInterpTestAtNextBranch();
	return cpuRegs.CP0[Cop0::Count];
}

// Compare is written against Count as the interpreter has it; the write acknowledges the timer
// interrupt.
void QN_FASTCALL recCop0WriteCompare(uint32_t value)
{
	eeCop0CountCatchUp();
	cpuRegs.CP0[Cop0::Compare] = value;
	cpuRegs.CP0[Cop0::Cause] &= ~Cop0Bits::IP7;
}

void QN_FASTCALL recCop0WriteStatus(uint32_t value)
{
	eeCop0WriteStatus(value);
}

void QN_FASTCALL recCop0WritePccr(uint32_t value)
{
	eeCop0WritePccr(value);
}

// A host call from the middle of a block: every cached value is home first (the routine may
// clobber EAX, ECX, EDX and the vector registers).
void callHost(const void* routine)
{
	recFlushCallerSaved(RecFlushEverything);
	x86CallRel32(routine);
}

// rt := EAX sign-extended (words 0 and 1).
void storeEaxToRt(int rt)
{
	recPrepareGprForWrite(rt, false);
	recStoreEaxSignExtended(rt, false);
}

// ECX := the low word of rt (an immediate when it is a known constant).
void rtToEcx(int rt)
{
	recLoadGprLow(ecx, rt);
}
}

void recCop0_MFC0()
{
	const int rt = recRt(), rd = recRd();
	if (rd == Cop0::Count)
	{
		// Read even for rt 0: the read itself advances Count.
		callHost(reinterpret_cast<const void*>(recCop0ReadCount));
		if (rt != 0)
			storeEaxToRt(rt);
		return;
	}
	if (rt == 0 || rd == Cop0::Debug)
		return;
	if (rd == Cop0::Perf)
	{
		const Cop0PerfRegister reg = eeCop0PerfRegister(cpuRegs.code & 0x3F, false);
		if (reg == Cop0PerfRegister::Pccr)
			x86MovLoad(eax, X86Indirect::FromPointer(&cpuRegs.PCCR));
		else
		{
			callHost(reinterpret_cast<const void*>(eeCop0PerfUpdate));
			x86MovLoad(eax, X86Indirect::FromPointer(reg == Cop0PerfRegister::Pcr0 ? &cpuRegs.PCR0 : &cpuRegs.PCR1));
		}
		storeEaxToRt(rt);
		return;
	}
	x86MovLoad(eax, cop0Word(rd));
	if (rd == Cop0::Status)
		x86And(eax, int32_t(Cop0StatusReadMask));
	storeEaxToRt(rt);
}

// Every write makes the next test point run the whole event test, as the interpreter's: Count,
// Compare, Status and Cause all decide what it does.
void recCop0_MTC0()
{
	const int rt = recRt(), rd = recRd();
	x86MovLoad(ecx, cycleMem());
	x86MovStore(X86Indirect::FromPointer(&eeRecTestCycle), ecx);
	switch (rd)
	{
		case Cop0::Count:
			x86MovStore(X86Indirect::FromPointer(&cop0CountLastCycle), ecx);
			recStoreGPRToMem(cop0Word(rd), rt);
			return;
		case Cop0::Status:
			recFlushCallerSaved(RecFlushEverything);
			rtToEcx(rt);
			x86CallRel32(reinterpret_cast<const void*>(recCop0WriteStatus));
			return;
		case Cop0::Compare:
			recFlushCallerSaved(RecFlushEverything);
			rtToEcx(rt);
			x86CallRel32(reinterpret_cast<const void*>(recCop0WriteCompare));
			return;
		case Cop0::Debug:
			return;
		case Cop0::Perf:
		{
			const Cop0PerfRegister reg = eeCop0PerfRegister(cpuRegs.code & 0x3F, true);
			if (reg == Cop0PerfRegister::Pccr)
			{
				recFlushCallerSaved(RecFlushEverything);
				rtToEcx(rt);
				x86CallRel32(reinterpret_cast<const void*>(recCop0WritePccr));
			}
			else if (reg != Cop0PerfRegister::None)
			{
				const bool first = reg == Cop0PerfRegister::Pcr0;
				recStoreGPRToMem(X86Indirect::FromPointer(first ? &cpuRegs.PCR0 : &cpuRegs.PCR1), rt);
				x86MovStore(X86Indirect::FromPointer(&perfCounterLastCycle[first ? 0 : 1]), ecx);
			}
			return;
		}
		default:
			recStoreGPRToMem(cop0Word(rd), rt);
			return;
	}
}

// ERET ends the block, through the pc it set, without an event test: the interpreter tests at
// the next branch, which is the end of the block that ERET returns to (ERET asks for it).
void recCop0_ERET()
{
	recFlushAndCall(ERET);
	recBranchState = 2;
}

// EI does not end the block: the block's own end, at the branch that follows, runs the test.
void recCop0_EI()
{
	recFlushAndCall(EI);
}

// EIE (bit 16) is cleared when EDI, EXL or ERL is set or the processor is in kernel mode (KSU 0);
// otherwise DI does nothing.
void recCop0_DI()
{
	const X86Indirect32 status = X86Indirect32::FromPointer(&cpuRegs.CP0[Cop0::Status]);
	x86MovLoad(eax, status);
	x86TestRegImm(eax, int32_t(Cop0Bits::EDI | Cop0Bits::EXL | Cop0Bits::ERL));
	X86ForwardJump8 permitted(X86CondCode::NE);
	x86TestRegImm(eax, int32_t(Cop0Bits::KSU));
	X86ForwardJump8 userMode(X86CondCode::NE);
	permitted.SetTarget();
	x86And(eax, int32_t(~Cop0Bits::EIE));
	x86MovStore(status, eax);
	userMode.SetTarget();
}

void recCop0_TLBR() { recFlushAndCall(TLBR); }
void recCop0_TLBWI() { recFlushAndCall(TLBWI); }
void recCop0_TLBWR() { recFlushAndCall(TLBWR); }
void recCop0_TLBP() { recFlushAndCall(TLBP); }
