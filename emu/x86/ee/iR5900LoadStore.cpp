// Load and store recompilers.
//
// A known base register makes the address a compile-time constant and the page-map lookup a
// compile-time one; otherwise the address is computed in ECX and looked up at run time (see the
// generated memory access). EBX carries the access's continuation and EDI the byte shift of the
// partial-word forms, so both are taken out of the x86 register table first. Misaligned
// addresses raise no address error in generated code. Compile-time lookups are made only for the
// fixed kseg0/kseg1 translation.
//
// An access that takes the TLB-miss exception runs on the interpreter, which takes it at the
// instruction: a known address on a miss page compiles as the interpreter call; an access
// through a register sends its handler path to a stub after the block, which goes on to the
// dispatcher unless the page's handler is the miss handler, and otherwise stores what the block
// holds in host registers and constants, runs the instruction's interpreter routine and leaves
// for the exception vector.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/RecVtlb.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/EeMemoryMap.h"
#include "memory/vtlb.h"
#include "vu/VuRegisters.h"

#include "emitter/x86instructions.h"

#include <cstring>
#include <vector>

namespace
{
alignas(16) uint8_t recDiscardQuad[16];

constexpr uint32_t FlushBeforeAccess = RecFreeXmm | RecFreeMmx;

// The compile state at an access through a register, for the stub of its handler path.
struct MissPath
{
	int site;
	int mode, bits;
	bool sign;
	uint32_t code, compilePc, eighths;
	uint8_t inDelaySlot;
	uint32_t constKnown, constStored;
	uint32_t constValue[32][4];
	RecX86Reg x86[8];
	RecXmmReg xmm[8];
	RecMmxReg mmx[8];
	uint16_t mmxUsed;
};

std::vector<MissPath> missPaths;
// Stubs are emitted after the block; a block with this many ends after the instruction.
constexpr size_t MaxMissPaths = 32;

MissPath captureMissPath(int mode, int bits, bool sign)
{
	MissPath m{};
	m.mode = mode;
	m.bits = bits;
	m.sign = sign;
	m.code = cpuRegs.code;
	m.compilePc = recCompilePc;
	m.eighths = recEeBlockEighths();
	m.inDelaySlot = recInDelaySlot;
	m.constKnown = recGprConstKnown;
	m.constStored = recGprConstStored;
	std::memcpy(m.constValue, recGprConstValue, sizeof(m.constValue));
	std::memcpy(m.x86, recX86Regs, sizeof(m.x86));
	std::memcpy(m.xmm, recXmmRegs, sizeof(m.xmm));
	std::memcpy(m.mmx, recMmxRegs, sizeof(m.mmx));
	m.mmxUsed = recMmxUsed;
	return m;
}

void deferMissPath(MissPath m, int site)
{
	m.site = site;
	missPaths.push_back(m);
	if (missPaths.size() >= MaxMissPaths && !recInDelaySlot)
		recBlockEndPc = recCompilePc;
}

void emitMissPath(const MissPath& m)
{
	recPatchJumpSite(uintptr_t(recVtlbHandlerJump(m.site)), uintptr_t(x86EmitPtr));
	const uint32_t g = recVtlbHandlerGroup(m.mode, m.bits);
	x86Movzx(eax, al);
	x86Cmp(X86Indirect32::FromAddressExpr(
			   X86AddressExpr(x86Empty32, eax, 4, int32_t(uintptr_t(&vtlbTables.handlerTable[g][0])))),
		int32_t(uintptr_t(eeMemMissHandler(g))));
	x86JumpTo(X86CondCode::NE, recVtlbDispatcher(m.mode, m.bits, m.sign));

	// The block's state at the access; the access's scratch registers hold no guest value.
	cpuRegs.code = m.code;
	recCompilePc = m.compilePc;
	recInDelaySlot = m.inDelaySlot;
	recPcStored = 0;
	recCodeStored = 0;
	recGprConstKnown = m.constKnown;
	recGprConstStored = m.constStored;
	std::memcpy(recGprConstValue, m.constValue, sizeof(m.constValue));
	std::memcpy(recX86Regs, m.x86, sizeof(m.x86));
	std::memcpy(recXmmRegs, m.xmm, sizeof(m.xmm));
	std::memcpy(recMmxRegs, m.mmx, sizeof(m.mmx));
	recMmxUsed = m.mmxUsed;
	for (int r : {0, 1, 2, 3, 7})
		recX86Regs[r].inUse = 0;
	recFreeAllX86regs();
	recFlushAndCall(eeCurrentOpcode()->interpRoutine);
	recEmitExceptionLeave(m.eighths);
	recInDelaySlot = 0;
}

// True, after compiling the instruction as its interpreter call, when the known address lies in
// a page whose handler of the group takes the TLB-miss exception.
bool compiledAsMiss(uint32_t address, int mode, int bits)
{
	const uint32_t g = recVtlbHandlerGroup(mode, bits);
	uint32_t p, id;
	if (!vtlbLookup(address, p, id) || vtlbTables.handlerTable[g][id] != eeMemMissHandler(g))
		return false;
	recCallInterpreter(eeCurrentOpcode()->interpRoutine);
	return true;
}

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

// The loaded word in EAX becomes rt's held result: sign-extended, or zero-extended from 8 and 16
// bits (bit 31 clear); LWU's zero-extended word is stored at once.
void storeLoaded(int rt, int bits, bool sign)
{
	if (rt == 0)
		return;
	if (sign || bits < 32)
	{
		recHoldEaxResult(rt, sign ? RecHeldUpper::Sign : RecHeldUpper::Zero);
		return;
	}
	x86MovStore(word(rt, 0), eax);
	x86MovMemImm(word(rt, 1), 0);
}

void compileLoad(int bits, bool sign)
{
	const int rt = recRt();
	freeAccessScratch();
	uint32_t address;
	if (constAddress(address, 0xFFFFFFFF))
	{
		if (compiledAsMiss(address, RecVtlbRead, bits))
			return;
		recFlushCallerSaved(FlushBeforeAccess);
		recPrepareGprForWrite(rt, false);
		recVtlbEmitReadConst(bits, sign, address);
	}
	else
	{
		recFlushCallerSaved(FlushBeforeAccess);
		addressToEcx(0xFFFFFFFF);
		// The interpreter's load leaves rt's old value where it writes nothing.
		const MissPath miss = captureMissPath(RecVtlbRead, bits, sign && bits < 32);
		recPrepareGprForWrite(rt, false);
		deferMissPath(miss, recVtlbEmitRead(bits, sign));
	}
	storeLoaded(rt, bits, sign);
}

// 64- and 128-bit loads into host memory at dest (a GPR, a VF register or the discard area);
// the GPR written, if any, is prepared once the address is computed (it may be the base).
void compileWideLoadTo(int bits, void* dest, int writtenGpr)
{
	const uint32_t align = bits == 128 ? 0xFFFFFFF0 : 0xFFFFFFFF;
	freeAccessScratch();
	uint32_t address;
	const bool known = constAddress(address, align);
	if (known && compiledAsMiss(address, RecVtlbRead, bits))
		return;
	recFlushCallerSaved(FlushBeforeAccess);
	if (!known)
		addressToEcx(align);
	// A miss leaves the destination as it was: its value goes home first on that path. So does
	// a handler that writes nothing (the unmapped user segment): the old value is kept in memory.
	const MissPath miss = captureMissPath(RecVtlbRead, bits, false);
	if (writtenGpr >= 0)
		recPrepareGprForWrite(writtenGpr, true);
	x86MovRegImm(edx, int32_t(uintptr_t(dest)));
	if (known)
		recVtlbEmitReadConstWide(bits, address);
	else
		deferMissPath(miss, recVtlbEmitReadWide(bits));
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
	{
		if (!compiledAsMiss(address, RecVtlbWrite, bits))
			recVtlbEmitWriteConst(bits, address);
	}
	else
	{
		addressToEcx(align);
		const MissPath miss = captureMissPath(RecVtlbWrite, bits, false);
		deferMissPath(miss, recVtlbEmitWrite(bits));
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
	// The read comes first: a partial store's write reaches the same page.
	const MissPath miss = captureMissPath(RecVtlbRead, 32, false);
	deferMissPath(miss, recVtlbEmitRead(32, false));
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
	// The write may miss where the read did not (a page mapped without write permission).
	addressToEcx(0xFFFFFFFC);
	const MissPath miss = captureMissPath(RecVtlbWrite, 32, false);
	deferMissPath(miss, recVtlbEmitWrite(32));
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
	uint32_t address;
	const bool known = constAddress(address, 0xFFFFFFFF);
	if (known && compiledAsMiss(address, RecVtlbRead, 32))
		return;
	recFlushCallerSaved(FlushBeforeAccess);
	if (known)
		recVtlbEmitReadConst(32, false, address);
	else
	{
		addressToEcx(0xFFFFFFFF);
		const MissPath miss = captureMissPath(RecVtlbRead, 32, false);
		deferMissPath(miss, recVtlbEmitRead(32, false));
	}
	x86MovStore(X86Indirect::FromPointer(&cop1Regs.fpr[recRt()]), eax);
}

void recSWC1() { compileStoreFrom(32, &cop1Regs.fpr[recRt()]); }
void recLQC2() { compileWideLoadTo(128, recRt() ? static_cast<void*>(&VU0.VF[recRt()]) : recDiscardQuad, -1); }
void recSQC2() { compileStoreFrom(128, &VU0.VF[recRt()]); }

void recEeDropMissPaths()
{
	missPaths.clear();
	recVtlbDropSiteStubs();
}

void recEeEmitMissPaths()
{
	recVtlbEmitSiteStubs();
	for (const MissPath& m : missPaths)
		emitMissPath(m);
	missPaths.clear();
	recVtlbDropSiteStubs();
}
