// Load and store recompilers.
//
// A known base register makes the address a compile-time constant and the page-map lookup a
// compile-time one; otherwise the address is computed in ECX and looked up at run time (see the
// generated memory access). EBX carries the access's continuation and EDI the byte shift of the
// partial-word forms, so both are taken out of the x86 register table first. Misaligned
// addresses raise no address error in generated code. Compile-time lookups are made only for the
// fixed kseg0/kseg1 translation.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/RecVtlb.h"
#include "ee/R5900.h"
#include "vu/VuRegisters.h"

#include "emitter/x86instructions.h"

namespace
{
alignas(16) uint8_t recDiscardQuad[16];

constexpr uint32_t FlushBeforeAccess = RecFreeXmm | RecFreeMmx;

X86Indirect32 word(int n, int w)
{
	return X86Indirect32(recGprWord(n, w));
}

// EBX and EDI are scratch of the access: any cached value goes home first.
void freeAccessScratch()
{
	recFreeX86reg(3);
	recFreeX86reg(7);
}

bool constAddress(uint32_t& address, uint32_t alignMask)
{
	const int rs = recRs();
	if (!recGprIsConst(rs))
		return false;
	address = (recGprConstValue[rs][0] + uint32_t(recImm())) & alignMask;
	// Only kseg0 and kseg1 have a fixed translation: other pages go through the TLB, whose
	// entries may change after this block was compiled, so they are looked up at run time.
	return (address >> 30) == 2;
}

void addressToEcx(uint32_t alignMask)
{
	recLoadGprLow(ecx, recRs());
	if (recImm())
		x86Add(ecx, recImm());
	if (alignMask != 0xFFFFFFFF)
		x86And(ecx, int32_t(alignMask));
}

void storeLoaded(int rt, bool sign)
{
	if (rt == 0)
		return;
	if (sign)
	{
		x86Cdq();
		x86MovStore(word(rt, 0), eax);
		x86MovStore(word(rt, 1), edx);
	}
	else
	{
		x86MovStore(word(rt, 0), eax);
		x86MovMemImm(word(rt, 1), 0);
	}
}

void compileLoad(int bits, bool sign)
{
	const int rt = recRt();
	freeAccessScratch();
	uint32_t address;
	if (constAddress(address, 0xFFFFFFFF))
	{
		recFlushCallerSaved(FlushBeforeAccess);
		recPrepareGprForWrite(rt, false);
		recVtlbEmitReadConst(bits, sign, address);
	}
	else
	{
		recFlushCallerSaved(FlushBeforeAccess);
		addressToEcx(0xFFFFFFFF);
		recPrepareGprForWrite(rt, false);
		recVtlbEmitRead(bits, sign);
	}
	storeLoaded(rt, sign);
}

// 64- and 128-bit loads into host memory at dest (a GPR, a VF register or the discard area);
// the GPR written, if any, is prepared once the address is computed (it may be the base).
void compileWideLoadTo(int bits, void* dest, int writtenGpr)
{
	const uint32_t align = bits == 128 ? 0xFFFFFFF0 : 0xFFFFFFFF;
	freeAccessScratch();
	recFlushCallerSaved(FlushBeforeAccess);
	uint32_t address;
	const bool known = constAddress(address, align);
	if (!known)
		addressToEcx(align);
	if (writtenGpr >= 0)
		recPrepareGprForWrite(writtenGpr, false);
	x86MovRegImm(edx, int32_t(uintptr_t(dest)));
	if (known)
		recVtlbEmitReadConstWide(bits, address);
	else
		recVtlbEmitReadWide(bits);
}

void compileWideLoad(int bits)
{
	const int rt = recRt();
	compileWideLoadTo(bits, rt ? static_cast<void*>(&cpuRegs.GPR[rt]) : recDiscardQuad, rt);
}

// The write of a store whose value is in EDX (8-32 bits) or at [EDX] (64, 128 bits).
void emitStoreWrite(int bits)
{
	const uint32_t align = bits == 128 ? 0xFFFFFFF0 : 0xFFFFFFFF;
	uint32_t address;
	if (constAddress(address, align))
		recVtlbEmitWriteConst(bits, address);
	else
	{
		addressToEcx(align);
		recVtlbEmitWrite(bits);
	}
}

// A 32- or 128-bit store of the coprocessor register at source.
void compileStoreFrom(int bits, const void* source)
{
	freeAccessScratch();
	recFlushCallerSaved(FlushBeforeAccess);
	if (bits == 32)
		x86MovLoad(edx, X86Indirect::FromPointer(source));
	else
		x86MovRegImm(edx, int32_t(uintptr_t(source)));
	emitStoreWrite(bits);
}

void compileStore(int bits)
{
	const int rt = recRt();
	freeAccessScratch();
	recFlushCallerSaved(FlushBeforeAccess);
	if (bits <= 32)
		recLoadGprLow(edx, rt);
	else
	{
		recFlushGprForRead(rt);
		x86MovRegImm(edx, int32_t(uintptr_t(&cpuRegs.GPR[rt])));
	}
	emitStoreWrite(bits);
}

// EDI := 8 x byte offset, ECX := the aligned address, EAX := the aligned word.
void readAlignedWord()
{
	addressToEcx(0xFFFFFFFF);
	x86MovRegReg(edi, ecx);
	x86And(edi, 3);
	x86Shl(edi, 3);
	x86And(ecx, int32_t(0xFFFFFFFC));
	recVtlbEmitRead(32, false);
}

void compilePartialLoad(bool left)
{
	const int rt = recRt();
	freeAccessScratch();
	recFlushCallerSaved(FlushBeforeAccess);
	recPrepareGprForWrite(rt, true);
	readAlignedWord();
	if (rt == 0)
		return;
	const X86Indirect32 low = word(rt, 0);
	if (left)
	{
		x86MovRegReg(ecx, edi);
		x86MovRegImm(edx, 0x00FFFFFF);
		x86Shr.ByCl(edx);
		x86And(low, edx);
		x86MovRegImm(ecx, 24);
		x86Sub(ecx, edi);
		x86Shl.ByCl(eax);
		x86Or(low, eax);
		x86Cdq();
		x86MovStore(word(rt, 1), edx);
	}
	else
	{
		x86MovRegImm(ecx, 24);
		x86Sub(ecx, edi);
		x86MovRegImm(edx, int32_t(0xFFFFFF00));
		x86Shl.ByCl(edx);
		x86And(low, edx);
		x86MovRegReg(ecx, edi);
		x86Shr.ByCl(eax);
		x86Or(low, eax);
		x86Cmp(edi, 0);
		X86ForwardJump8 partial(X86CondCode::NE);
		x86Cdq();
		x86MovStore(word(rt, 1), edx);
		partial.SetTarget();
	}
}

void compilePartialStore(bool left)
{
	const int rt = recRt();
	freeAccessScratch();
	recFlushCallerSaved(FlushBeforeAccess);
	readAlignedWord();
	if (left)
	{
		x86MovRegReg(ecx, edi);
		x86MovRegImm(edx, int32_t(0xFFFFFF00));
		x86Shl.ByCl(edx);
		x86And(edx, eax);
		if (rt != 0)
		{
			x86MovRegImm(ecx, 24);
			x86Sub(ecx, edi);
			recLoadGprLow(eax, rt);
			x86Shr.ByCl(eax);
			x86Or(edx, eax);
		}
	}
	else
	{
		x86MovRegImm(ecx, 24);
		x86Sub(ecx, edi);
		x86MovRegImm(edx, 0x00FFFFFF);
		x86Shr.ByCl(edx);
		x86And(edx, eax);
		if (rt != 0)
		{
			x86MovRegReg(ecx, edi);
			recLoadGprLow(eax, rt);
			x86Shl.ByCl(eax);
			x86Or(edx, eax);
		}
	}
	addressToEcx(0xFFFFFFFC);
	recVtlbEmitWrite(32);
}
}

void recLB() { compileLoad(8, true); }
void recLBU() { compileLoad(8, false); }
void recLH() { compileLoad(16, true); }
void recLHU() { compileLoad(16, false); }
void recLW() { compileLoad(32, true); }
void recLWU() { compileLoad(32, false); }
void recLD() { compileWideLoad(64); }
void recLQ() { compileWideLoad(128); }
void recLWL() { compilePartialLoad(true); }
void recLWR() { compilePartialLoad(false); }
void recSB() { compileStore(8); }
void recSH() { compileStore(16); }
void recSW() { compileStore(32); }
void recSD() { compileStore(64); }
void recSQ() { compileStore(128); }
void recSWL() { compilePartialStore(true); }
void recSWR() { compilePartialStore(false); }

// The coprocessor transfers: FPR ft and VU0 VF ft live in their register files here (no host
// copy), so the access reads or writes them there. No alignment check is made.
void recLWC1()
{
	freeAccessScratch();
	recFlushCallerSaved(FlushBeforeAccess);
	uint32_t address;
	if (constAddress(address, 0xFFFFFFFF))
		recVtlbEmitReadConst(32, false, address);
	else
	{
		addressToEcx(0xFFFFFFFF);
		recVtlbEmitRead(32, false);
	}
	x86MovStore(X86Indirect::FromPointer(&cop1Regs.fpr[recRt()]), eax);
}

void recSWC1() { compileStoreFrom(32, &cop1Regs.fpr[recRt()]); }
void recLQC2() { compileWideLoadTo(128, recRt() ? static_cast<void*>(&VU0.VF[recRt()]) : recDiscardQuad, -1); }
void recSQC2() { compileStoreFrom(128, &VU0.VF[recRt()]); }
