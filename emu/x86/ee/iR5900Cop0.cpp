// COP0 recompilers: ERET, EI and the Status write run their interpreter routines and make the
// next block end run the event test, so that an interrupt they unmask is taken where the
// interpreter takes it, at the next branch after them; DI and the other moves are inline. The
// moves call host routines only where the interpreter's rules have side effects: Count's advance
// (which may raise the timer interrupt), the performance counters and the Status write. The TLB
// instructions call their interpreter routines with every cached value home; they raise no
// exception, so the block goes on after them.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "ee/R5900.h"
#include "ee/R5900Cop0.h"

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

// Count advances by the cycles since its last update, at least 1 per read, as in the interpreter.
uint32_t QN_FASTCALL recCop0ReadCount()
{
	const uint32_t elapsed = cpuRegs.cycle - cop0CountLastCycle;
	eeCop0CountAdvance(elapsed ? elapsed : 1);
	return cpuRegs.CP0[Cop0::Count];
}

// The block end after these always runs the event test (it adds at least 1 to the cycle).
void QN_FASTCALL recCop0WriteStatus(uint32_t value)
{
	eeCop0WriteStatus(value);
	eeSetNextEventDelta(0);
}

void recCop0Ei()
{
	EI();
	eeSetNextEventDelta(0);
}

void QN_FASTCALL recCop0WritePccr(uint32_t value)
{
	eeCop0PerfUpdate();
	cpuRegs.PCCR = value;
	eeCop0CheckPerfModes();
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
		const uint32_t sel = cpuRegs.code & 0x3F;
		if (sel == 0)
			x86MovLoad(eax, X86Indirect::FromPointer(&cpuRegs.PCCR));
		else if (sel == 1 || sel == 3)
		{
			callHost(reinterpret_cast<const void*>(eeCop0PerfUpdate));
			x86MovLoad(eax, X86Indirect::FromPointer(sel == 1 ? &cpuRegs.PCR0 : &cpuRegs.PCR1));
		}
		else
			return;  // no counter is read: rt keeps its value
		storeEaxToRt(rt);
		return;
	}
	x86MovLoad(eax, cop0Word(rd));
	if (rd == Cop0::Status)
		x86And(eax, int32_t(Cop0StatusReadMask));
	storeEaxToRt(rt);
}

void recCop0_MTC0()
{
	const int rt = recRt(), rd = recRd();
	switch (rd)
	{
		case Cop0::Count:
			x86MovLoad(ecx, cycleMem());
			x86MovStore(X86Indirect::FromPointer(&cop0CountLastCycle), ecx);
			recStoreGPRToMem(cop0Word(rd), rt);
			return;
		case Cop0::Status:
			recFlushCallerSaved(RecFlushEverything);
			rtToEcx(rt);
			x86CallRel32(reinterpret_cast<const void*>(recCop0WriteStatus));
			return;
		case Cop0::Compare:
			// Writing Compare acknowledges the timer interrupt.
			recStoreGPRToMem(cop0Word(rd), rt);
			x86And(cop0Word(Cop0::Cause), int32_t(~Cop0Bits::IP7));
			return;
		case Cop0::Debug:
			return;
		case Cop0::Perf:
		{
			const uint32_t sel = cpuRegs.code & 0x3F;
			if (sel == 0)
			{
				recFlushCallerSaved(RecFlushEverything);
				rtToEcx(rt);
				x86CallRel32(reinterpret_cast<const void*>(recCop0WritePccr));
			}
			else if (sel == 1 || sel == 3)
			{
				recStoreGPRToMem(X86Indirect::FromPointer(sel == 1 ? &cpuRegs.PCR0 : &cpuRegs.PCR1), rt);
				x86MovLoad(ecx, cycleMem());
				x86MovStore(X86Indirect::FromPointer(&perfCounterLastCycle[sel == 1 ? 0 : 1]), ecx);
			}
			return;
		}
		default:
			recStoreGPRToMem(cop0Word(rd), rt);
			return;
	}
}

// ERET ends the block without an event test: the interpreter tests at the next branch, which is
// the end of the block that ERET returns to. Its own block end stays one cycle short of the event
// cycle set here; the next one reaches it.
void recCop0_ERET()
{
	recFlushAndCall(ERET);
	x86MovLoad(eax, cycleMem());
	x86Add(eax, int32_t(recEeScaledBlockCyclesMin1() + 1));
	x86MovStore(X86Indirect::FromPointer(&eeNextEventCycle), eax);
	recBranchState = 2;
}

// EI does not end the block: the block's own end, at the branch that follows, runs the test.
void recCop0_EI()
{
	recFlushAndCall(recCop0Ei);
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
