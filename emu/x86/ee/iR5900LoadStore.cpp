// Load and store recompilers.
//
// A known base register makes the address a compile-time constant and the page-map lookup a
// compile-time one; otherwise the address is computed in ECX and looked up at run time (see the
// generated memory access). EBX carries the access's continuation and EDI the byte shift of the
// partial-word forms, so both are taken out of the x86 register table first. Compile-time lookups
// are made only for the fixed kseg0/kseg1 translation.
//
// A misaligned LH, LHU, LW, LWU, LD, SH, SW or SD runs its interpreter routine, which throws the
// address error before any access: a known base compiles as that call when the address is
// misaligned and with no test when it is aligned; an address in a register is tested at the site
// and a misaligned one goes to a stub after the block. Either way the block's state is stored,
// the pc is the one after the instruction and its eighths are carried unfolded, as the
// interpreter leaves them when the error leaves it. A misaligned LWC1 or SWC1 logs the
// interpreter's line and accesses nothing: a known base compiles as the line, an address in a
// register is tested and a misaligned one goes to a stub that logs and goes on after the access.
//
// An access to a page no mapping serves (a TLB miss) calls the page's handler like any handler
// page: the handler reports it and the access is skipped, so the block goes on.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/RecVtlb.h"
#include "x86/shared/RecColdPaths.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/vtlb.h"
#include "vu/VuRegisters.h"

#include "emitter/x86instructions.h"

#include "Utilities/Console.h"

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
	uint32_t delaySlotTarget;
	uint32_t constKnown, constStored;
	uint32_t constValue[32][4];
	RecX86Reg x86[8];
	RecXmmReg xmm[8];
	RecMmxReg mmx[8];
	uint16_t mmxUsed;
	uintptr_t misaligned; // the site's jump to the address-error stub, or 0
};

RecColdPathList<MissPath> missPaths;

// The misaligned paths of LWC1 and SWC1: the site's jump, and where the access ends.
struct SkipPath
{
	uintptr_t jump;
	const uint8_t* resume;
	void (*report)();
};
RecColdPathList<SkipPath> skipPaths;
constexpr size_t NoSkip = ~size_t(0);

void reportMisalignedLwc1()
{
	Console.PrintError("FPU (LWC1 Opcode): Invalid Unaligned Memory Address");
}

void reportMisalignedSwc1()
{
	Console.PrintError("FPU (SWC1 Opcode): Invalid Unaligned Memory Address");
}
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
	m.delaySlotTarget = recDelaySlotTarget;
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
	missPaths.Defer(m);
	if (missPaths.Count() >= MaxMissPaths && !recInDelaySlot)
		recBlockEndPc = recCompilePc;
}

// The address error: the interpreter's routine throws it, with the block's state stored, the pc
// after the instruction (in a delay slot, the branch's target) and the eighths carried (no fold:
// no exception is taken). The error leaves generated code; the dispatcher after the call is never
// reached.
void emitAddressError(uint32_t eighths)
{
	recEmitCarryCycles(eighths);
	recFlushAndCall(eeCurrentOpcode()->interpRoutine);
	x86JumpTo(X86CondCode::Always, recDispatchByPc);
}

// The block's state at the access; the access's scratch registers hold no guest value.
void restoreAccessState(const MissPath& m)
{
	cpuRegs.code = m.code;
	recCompilePc = m.compilePc;
	recInDelaySlot = m.inDelaySlot;
	recDelaySlotTarget = m.delaySlotTarget;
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
}

// A site's misaligned address goes to its address error; its handler pages (misses among them,
// which report and skip) keep the site's dispatcher.
void emitMissPath(const MissPath& m)
{
	if (!m.misaligned)
		return;
	recPatchJumpSite(m.misaligned, uintptr_t(x86EmitPtr));
	restoreAccessState(m);
	emitAddressError(m.eighths);
}

// The alignment an access's address error tests: LH, LHU, SH (16 bits), LW, LWU, SW (32), LD, SD
// (64) name their low address bits; 0 for the forms without one.
uint32_t addressErrorMask(int bits)
{
	return bits == 16 || bits == 32 || bits == 64 ? uint32_t(bits / 8 - 1) : 0;
}

// True when the base is known and the address has one of mask's bits set.
bool knownMisaligned(uint32_t mask)
{
	const int rs = recRs();
	return mask && recGprIsConst(rs) && ((recGprConstValue[rs][0] + uint32_t(recImm())) & mask);
}

// True, after compiling the instruction as its address error, when the base is known and the
// address misaligned; a known aligned address needs no test.
bool compiledAsAddressError(uint32_t errorMask)
{
	if (!knownMisaligned(errorMask))
		return false;
	emitAddressError(recEeBlockEighths());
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

// True, after compiling the report, when the base is known and the address misaligned.
bool compiledAsSkipped(void (*report)())
{
	if (!report || !knownMisaligned(3))
		return false;
	recFlushCallerSaved(FlushBeforeAccess);
	x86CallRel32(reinterpret_cast<const void*>(report));
	return true;
}

// After the address in ECX, with a report and a base not known: a misaligned address goes to the
// report's stub, which resumes where endSkippable is called.
size_t beginSkippable(void (*report)())
{
	if (!report || recGprIsConst(recRs()))
		return NoSkip;
	x86TestRegImm(cl, 3);
	skipPaths.Defer({recEmitJccToStub(X86CondCode::NE), nullptr, report});
	return skipPaths.Count() - 1;
}

void endSkippable(size_t skip)
{
	if (skip != NoSkip)
		skipPaths[skip].resume = x86EmitPtr;
}

// The state at an access through ECX; with an error mask and a base not known, a misaligned
// address jumps to the address-error stub. A base whose alignment an earlier test proved needs
// none: the block goes on past a test only when it passed.
MissPath captureAccess(int mode, int bits, bool sign, uint32_t errorMask)
{
	MissPath m = captureMissPath(mode, bits, sign);
	const int rs = recRs();
	if (!errorMask || recGprIsConst(rs))
		return m;
	RecProvedAlignment& proved = recProvedAlignment[rs];
	const uint32_t offset = uint32_t(recImm());
	if (proved.mask >= errorMask && !((offset - proved.offset) & errorMask))
		return m;
	x86TestRegImm(cl, int32_t(errorMask));
	m.misaligned = recEmitJccToStub(X86CondCode::NE);
	if (proved.mask < errorMask)
		proved = {errorMask, offset};
	return m;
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
	if (compiledAsAddressError(addressErrorMask(bits)))
		return;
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
		// The interpreter's load leaves rt's old value where it writes nothing.
		const MissPath miss = captureAccess(RecVtlbRead, bits, sign && bits < 32, addressErrorMask(bits));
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
	if (compiledAsAddressError(addressErrorMask(bits)))
		return;
	uint32_t address;
	const bool known = constAddress(address, align);
	recFlushCallerSaved(FlushBeforeAccess);
	if (!known)
		addressToEcx(align);
	// A miss leaves the destination as it was: its value goes home first on that path. So does
	// a handler that writes nothing (the unmapped user segment): the old value is kept in memory.
	const MissPath miss = captureAccess(RecVtlbRead, bits, false, addressErrorMask(bits));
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

// The write of a store whose value is in EDX (8-32 bits) or at [EDX] (64, 128 bits), with the
// alignment its address error tests (0: none) or the report of a skipped misaligned store.
void emitStoreWrite(int bits, uint32_t errorMask, void (*skipReport)() = nullptr)
{
	const uint32_t align = bits == 128 ? 0xFFFFFFF0 : 0xFFFFFFFF;
	uint32_t address;
	if (constAddress(address, align))
	{
		recVtlbEmitWriteConst(bits, address);
	}
	else
	{
		addressToEcx(align);
		const size_t skip = beginSkippable(skipReport);
		const MissPath miss = captureAccess(RecVtlbWrite, bits, false, errorMask);
		deferMissPath(miss, recVtlbEmitWrite(bits));
		endSkippable(skip);
	}
}

// A 32- or 128-bit store of the coprocessor register at source (SWC1 with its report).
void compileStoreFrom(int bits, const void* source, void (*skipReport)() = nullptr)
{
	freeAccessScratch();
	if (compiledAsSkipped(skipReport))
		return;
	recFlushCallerSaved(FlushBeforeAccess);
	if (bits == 32)
		x86MovLoad(edx, X86Indirect::FromPointer(source));
	else
		x86MovRegImm(edx, int32_t(uintptr_t(source)));
	emitStoreWrite(bits, 0, skipReport);
}

void compileStore(int bits)
{
	const int rt = recRt();
	freeAccessScratch();
	if (compiledAsAddressError(addressErrorMask(bits)))
		return;
	recFlushCallerSaved(FlushBeforeAccess);
	if (bits <= 32)
		recLoadGprLow(edx, rt);
	else
	{
		recFlushGprForRead(rt);
		x86MovRegImm(edx, int32_t(uintptr_t(&cpuRegs.GPR[rt])));
	}
	emitStoreWrite(bits, addressErrorMask(bits));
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
// copy), so the access reads or writes them there.
void recLWC1()
{
	freeAccessScratch();
	if (compiledAsSkipped(reportMisalignedLwc1))
		return;
	uint32_t address;
	const bool known = constAddress(address, 0xFFFFFFFF);
	recFlushCallerSaved(FlushBeforeAccess);
	size_t skip = NoSkip;
	if (known)
		recVtlbEmitReadConst(32, false, address);
	else
	{
		addressToEcx(0xFFFFFFFF);
		skip = beginSkippable(reportMisalignedLwc1);
		const MissPath miss = captureMissPath(RecVtlbRead, 32, false);
		deferMissPath(miss, recVtlbEmitRead(32, false));
	}
	x86MovStore(X86Indirect::FromPointer(&cop1Regs.fpr[recRt()]), eax);
	endSkippable(skip);
}

void recSWC1() { compileStoreFrom(32, &cop1Regs.fpr[recRt()], reportMisalignedSwc1); }
void recLQC2() { compileWideLoadTo(128, recRt() ? static_cast<void*>(&VU0.VF[recRt()]) : recDiscardQuad, -1); }
void recSQC2() { compileStoreFrom(128, &VU0.VF[recRt()]); }

RecProvedAlignment recProvedAlignment[32];

void recForgetProvedAlignment(uint32_t gprs)
{
	for (int r = 0; r < 32; r++)
		if (gprs >> r & 1)
			recProvedAlignment[r] = {};
}

void recEeDropMissPaths()
{
	missPaths.Drop();
	skipPaths.Drop();
	recVtlbDropSiteStubs();
}

void recEeEmitMissPaths()
{
	recVtlbEmitSiteStubs();
	missPaths.EmitAll(emitMissPath);
	skipPaths.EmitAll([](const SkipPath& p) {
		recPatchJumpSite(p.jump, uintptr_t(x86EmitPtr));
		x86CallRel32(reinterpret_cast<const void*>(p.report));
		x86JumpTo(X86CondCode::Always, p.resume);
	});
	recVtlbDropSiteStubs();
}
