// Recompilers of the unrecognized-opcode records, PREF and SYNC, the twelve traps and the moves of
// the shift-amount register SA.
//
// An unrecognized word runs its interpreter routine (no reserved-instruction exception, and the
// interpreter's developer-console warning when it runs, never a line when it is only compiled: a
// block may hold words that never run, such as those after a BREAK). A trap calls its interpreter
// routine; a raised trap exception leaves the block at once.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/R5900OpcodeTables.h"

#include "emitter/x86instructions.h"


namespace
{
X86Indirect32 saMem()
{
	return X86Indirect32::FromPointer(&cpuRegs.sa);
}

// A raised trap leaves the block at once, through the exception leave.
void trap(void (*routine)())
{
	recCallInterpreter(routine);
}

// sa := f(rs) for MTSAB (byte) and MTSAH (halfword): (rs XOR imm) & mask, times scale.
void moveToSaIndexed(uint32_t mask, int shift)
{
	const int rs = recRs();
	const uint32_t imm = recImmU() & mask;
	if (recGprIsConst(rs))
	{
		x86MovMemImm(saMem(), int32_t(((recGprConstValue[rs][0] & mask) ^ imm) << shift));
		return;
	}
	recLoadGprLow(eax, rs);
	x86And(eax, int32_t(mask));
	if (imm)
		x86Xor(eax, int32_t(imm));
	if (shift)
		x86Shl(eax, uint8_t(shift));
	x86MovStore(saMem(), eax);
}
}

void recUnknown() { recFlushAndCall(eeCurrentOpcode()->interpRoutine); }
void recMmiUnknown() { recUnknown(); }
void recCop0Unknown() { recUnknown(); }
void recCop1Unknown() { recUnknown(); }
void recNothing() {}

void recTGE() { trap(TGE); }
void recTGEU() { trap(TGEU); }
void recTLT() { trap(TLT); }
void recTLTU() { trap(TLTU); }
void recTEQ() { trap(TEQ); }
void recTNE() { trap(TNE); }
void recTGEI() { trap(TGEI); }
void recTGEIU() { trap(TGEIU); }
void recTLTI() { trap(TLTI); }
void recTLTIU() { trap(TLTIU); }
void recTEQI() { trap(TEQI); }
void recTNEI() { trap(TNEI); }

void recMFSA()
{
	const int rd = recRd();
	if (rd == 0)
		return;
	recPrepareGprForWrite(rd, false);
	x86MovLoad(eax, saMem());
	x86MovStore(X86Indirect32(recGprWord(rd, 0)), eax);
	x86MovMemImm(X86Indirect32(recGprWord(rd, 1)), 0);
}

void recMTSA()
{
	const int rs = recRs();
	if (recGprIsConst(rs))
	{
		x86MovMemImm(saMem(), int32_t(recGprConstValue[rs][0] & 15));
		return;
	}
	recLoadGprLow(eax, rs);
	x86And(eax, 15);
	x86MovStore(saMem(), eax);
}

void recMTSAB() { moveToSaIndexed(15, 0); }
void recMTSAH() { moveToSaIndexed(7, 1); }
