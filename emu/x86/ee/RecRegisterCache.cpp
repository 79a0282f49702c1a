// Host register tables of the EE recompiler.
//
// Entries describe the host registers at the emit position: allocation stamps them, victims are
// chosen round robin first, then by the analysis records (dead or unused guest values), then by
// least recent use. A dirty entry is stored to its home at most once per release.
#include "x86/ee/RecRegisterCache.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "ee/R5900.h"
#include "iop/IopCpu.h"
#include "ee/R5900OpcodeTables.h"
#include "x86/ee/iR5900.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

// Tracks, while a block is compiled, which guest value each XMM, x86 and MMX host register holds,
// and emits the loads and stores that keep those values consistent with memory. The XMM, MMX and
// typed x86 allocators look for an existing entry, then take a free or evicted register, and
// release stores a value whose write bit is set. A GPR moves between constant state, MMX, XMM and
// x86 through its home in cpuRegs. The needed flag pins the operands of the current instruction
// against eviction until the matching recClearNeeded call. Calls emit code immediately, so their
// order is the order of the generated instructions.
RecXmmReg recXmmRegs[8];
RecX86Reg recX86Regs[8];
RecMmxReg recMmxRegs[8];
// Nonzero once MMX code has been emitted; the next recFlushCallerSaved then emits EMMS or FEMMS
// and clears it, because MMX shares its registers with the x87 FPU.
uint16_t recMmxUsed = 0;
// Home of a RecX86JumpTarget entry; recFlushAndCall reads the target from here when ESI does not
// hold it.
uint32_t recJumpTargetSlot = 0;
// 0 for GPR entries, 1 for FPR and ACC entries, the caller's value for temporaries.
// recStoreGPRToMem picks MOVSS for nonzero and MOVD for 0.
uint32_t recXmmDataType[8];

namespace
{
int xmmNextFree = 0;
uint16_t xmmUseCounter = 0;
int x86NextFree = 0;
uint16_t x86UseCounter = 0;
int mmxNextFree = 0;
uint16_t mmxUseCounter = 0;

// MOVAPS faults on an address that is not 16-byte aligned, hence the alignas.
alignas(16) uint8_t xmmSpillArea[8][16];

constexpr X86SimdOpcode MovqLoadMmx = X86Simd::op(0, 0x6F);
constexpr X86SimdOpcode MovqStoreMmx = X86Simd::op(0, 0x7F);
constexpr X86SimdOpcode MovdLoadMmx = X86Simd::op(0, 0x6E);
constexpr X86SimdOpcode MovdStoreMmx = X86Simd::op(0, 0x7E);
constexpr X86SimdOpcode MovssLoad = X86Simd::op(0xF3, 0x10);
constexpr X86SimdOpcode MovssStore = X86Simd::op(0xF3, 0x11);

// The last choice of every table: a temporary at once, else the entry with the oldest use stamp,
// among the entries from first to end that skip does not pass over. -1 when none is left.
template <typename Entry, typename Skip, typename IsTemp, typename Free>
int evictLeastRecentlyUsed(const Entry* regs, int first, int end, Skip skip, IsTemp isTemp, Free free)
{
	int best = -1;
	// One above the largest 16-bit stamp, so the first candidate is always accepted. With stamps
	// 7, 3 and 9 the entry stamped 3 is evicted; on a tie the lower index wins.
	uint32_t bestUse = 0x10000;
	for (int i = first; i < end; i++)
	{
		const Entry& e = regs[i];
		if (skip(i, e))
			continue;
		// A temporary has no home in guest state, so giving it up costs no store.
		if (isTemp(e))
		{
			free(i);
			return i;
		}
		if (e.lastUse < bestUse)
		{
			bestUse = e.lastUse;
			best = i;
		}
	}
	if (best >= 0)
		free(best);
	return best;
}

void stampXmm(int i)
{
	recXmmRegs[i].lastUse = xmmUseCounter++;
}

void stampMmx(int i)
{
	recMmxRegs[i].lastUse = mmxUseCounter++;
}

X86Indirect gprHome(int n)
{
	return recGprWord(n, 0);
}

X86Indirect xmmHome(const RecXmmReg& e)
{
	switch (e.kind)
	{
		case RecXmmFpr: return X86Indirect::FromPointer(&cop1Regs.fpr[e.reg]);
		case RecXmmFpuAcc: return X86Indirect::FromPointer(&cop1Regs.ACC);
		default: return gprHome(e.reg);
	}
}

// One index covers several register files: 0-33 are GPRs with HI and LO, 34 is ACC, 64-95 are
// FPRs, and the rest select CP0 by their low five bits. Index 70 is fpr[6], index 100 is CP0[4].
X86Indirect mmxHome(int reg)
{
	if (reg <= 33)
		return gprHome(reg);
	if (reg == 34)
		return X86Indirect::FromPointer(&cop1Regs.ACC);
	if (reg >= 64 && reg < 96)
		return X86Indirect::FromPointer(&cop1Regs.fpr[reg - 64]);
	return X86Indirect::FromPointer(&cpuRegs.CP0[reg & 31]);
}

// These homes are accessed as 32 bits; a MOVQ store would also overwrite the word after them.
bool mmxIsWord(int reg)
{
	return reg == 34 || (reg >= 64 && reg < 128);
}

void loadXmm(int i, const RecXmmReg& e)
{
	const X86RegXmm x(i);
	if (e.kind == RecXmmGpr && e.reg == 0)
		x86SimdRegReg(X86Simd::PXOR, x, x);
	else if (e.kind == RecXmmFpr || e.kind == RecXmmFpuAcc)
		x86SimdRegMem(MovssLoad, x, xmmHome(e));
	else
	{
		// A known constant may not have reached memory yet, and the load below would then fetch
		// the old value.
		if (e.kind == RecXmmGpr)
			recStoreConstGpr(e.reg);
		x86SimdMovLoad(X86Simd::MOVAPS, x, xmmHome(e));
	}
}

void writeBackXmm(int i)
{
	RecXmmReg& e = recXmmRegs[i];
	if (!(e.mode & RecModeWrite))
		return;
	const X86RegXmm x(i);
	switch (e.kind)
	{
		case RecXmmGpr: x86SimdMovStore(X86Simd::MOVAPS, gprHome(e.reg), x); break;
		case RecXmmFpr:
		case RecXmmFpuAcc: x86SimdRegMem(MovssStore, x, xmmHome(e)); break;
		// Other kinds, temporaries among them, emit no store and only lose their write bit.
		default: break;
	}
	e.mode &= ~(RecModeWrite | RecModeVuXY | RecModeVuXYZ);
}

void storeMmx(int i)
{
	RecMmxReg& e = recMmxRegs[i];
	if (!(e.mode & RecModeWrite) || e.reg == RecMmxTemp)
	{
		// A temporary has no home, and a clean entry needs no store.
		e.mode &= ~RecModeWrite;
		return;
	}
	x86SimdRegMem(mmxIsWord(e.reg) ? MovdStoreMmx : MovqStoreMmx, X86RegMmx(i), mmxHome(e.reg));
	recMmxUsed = 1;
	e.mode &= ~RecModeWrite;
}

// No register of a table is free for the instruction being compiled: a -1 must never reach an
// encoder, so compilation stops here with the instruction named.
[[noreturn]] void recRegisterAllocationFailed(const char* table)
{
	// Outside a delay slot recCompilePc is already one instruction ahead: at 00100008 the message
	// names 00100004. In a slot it is used as it stands.
	const uint32_t pc = recInDelaySlot ? recCompilePc : recCompilePc - 4;
	Console.PrintError("EE recompiler: no free %s register for %s at %08X", table, eeCurrentOpcode()->mnemonic, pc);
	throw Exception::RuntimeError().SetDiagMessage(
		wxString::Format(L"EE recompiler ran out of %s registers compiling %s at %08X", table,
			eeCurrentOpcode()->mnemonic, pc));
}

// A dirty entry stored to its home stays as a clean copy.
void writeBackAndKeep(int i)
{
	// Sampled first because writeBackXmm clears the write bit. An entry that was only written
	// lacks RecModeRead, and without adding it the next read would load from memory again.
	const bool dirty = recXmmRegs[i].mode & RecModeWrite;
	writeBackXmm(i);
	if (dirty)
		recXmmRegs[i].mode |= RecModeRead;
}

// The entry caching kind/reg: written back and kept (how 1), released after its write-back (0)
// or dropped without one (2).
void deleteXmmEntry(uint8_t kind, uint8_t reg, int how)
{
	for (int i = 0; i < 8; i++)
	{
		RecXmmReg& e = recXmmRegs[i];
		if (!e.inUse || e.kind != kind || e.reg != reg)
			continue;
		if (how == 1)
			writeBackAndKeep(i);
		else if (how == 2)
			e.inUse = 0;
		else
			recFreeXMMreg(i);
		return;
	}
}

// True when none of the given bits is set, so a mask of two bits needs both clear. Without
// analysis records, or above index 33, the value counts as expendable.
bool gprDeadOrUnused(int reg, uint8_t bits)
{
	return !recCurInstInfo || reg > 33 || !(recCurInstInfo->regs[reg] & bits);
}
}

// Forgets every entry without storing it, so dirty values must have gone home before this is
// called.
void recResetRegisterTables()
{
	std::memset(recXmmRegs, 0, sizeof(recXmmRegs));
	std::memset(recX86Regs, 0, sizeof(recX86Regs));
	std::memset(recMmxRegs, 0, sizeof(recMmxRegs));
	xmmNextFree = x86NextFree = mmxNextFree = 0;
	xmmUseCounter = x86UseCounter = mmxUseCounter = 0;
	recMmxUsed = 0;
}

// --- XMM ---

int _getFreeXMMreg()
{
	// The search starts after the register handed out last: with xmmNextFree 6 and xmm6 and xmm7
	// busy, a free xmm0 is returned and the next search starts at 1. The register is not marked in
	// use; the caller fills the entry.
	for (int i = 0; i < 8; i++)
	{
		const int r = (xmmNextFree + i) & 7;
		if (!recXmmRegs[r].inUse)
		{
			xmmNextFree = (r + 1) & 7;
			return r;
		}
	}
	// Values the analysis marks as no longer live go first. They are released through
	// recFreeXMMreg, so a dirty one is still stored.
	for (int i = 0; i < 8; i++)
	{
		const RecXmmReg& e = recXmmRegs[i];
		if (!e.needed && e.kind == RecXmmGpr && gprDeadOrUnused(e.reg, RecInstLive | RecInstLive2))
		{
			recFreeXMMreg(i);
			return i;
		}
	}
	// Next come GPRs not marked as better kept in XMM.
	for (int i = 0; i < 8; i++)
	{
		const RecXmmReg& e = recXmmRegs[i];
		if (!e.needed && e.kind == RecXmmGpr && gprDeadOrUnused(e.reg, RecInstPreferXmm))
		{
			recFreeXMMreg(i);
			return i;
		}
	}
	const int best = evictLeastRecentlyUsed(
		recXmmRegs, 0, 8, [](int, const RecXmmReg& e) { return e.needed != 0; },
		[](const RecXmmReg& e) { return e.kind == RecXmmTemp; }, recFreeXMMreg);
	if (best >= 0)
		return best;
	// Reached only when all eight entries are needed; the call below throws, so callers never see
	// -1.
	Console.PrintError("*Quarn*: XMM Reg Allocation Error in _getFreeXMMreg()!");
	recRegisterAllocationFailed("XMM");
}

// Tells whether a register can be had without evicting a value still wanted. True means
// _getFreeXMMreg will succeed, but false does not mean it would fail: eight unneeded FPR entries
// give false, yet one of them can be evicted.
bool recHasFreeXMMreg()
{
	for (const RecXmmReg& e : recXmmRegs)
	{
		if (!e.inUse)
			return true;
		if (!e.needed && e.kind == RecXmmGpr &&
			(gprDeadOrUnused(e.reg, RecInstLive | RecInstLive2) || gprDeadOrUnused(e.reg, RecInstUsed)))
			return true;
	}
	return false;
}

int recAllocTempXMMreg(uint32_t dataType, int xmm)
{
	if (xmm < 0)
		xmm = _getFreeXMMreg();
	else
		recFreeXMMreg(xmm);
	RecXmmReg& e = recXmmRegs[xmm];
	e.inUse = 1;
	// mode keeps what the previous owner left; a leftover write bit causes no store, since
	// writeBackXmm stores nothing for a temporary.
	e.kind = RecXmmTemp;
	e.reg = 0;
	e.needed = 1;
	stampXmm(xmm);
	recXmmDataType[xmm] = dataType;
	return xmm;
}

// Finds and pins an existing entry but never allocates; -1 means the value is not cached.
int recCheckXMMreg(int kind, int reg, int mode)
{
	for (int i = 0; i < 8; i++)
	{
		RecXmmReg& e = recXmmRegs[i];
		if (!e.inUse || e.kind != kind || e.reg != reg)
			continue;
		// Without RecModeRead the register may not hold the guest value yet. RecModeHalf loads
		// just the low 64 bits and is not recorded, so a later full read still loads all 16 bytes.
		if (!(e.mode & RecModeRead))
		{
			if (mode & RecModeRead)
				loadXmm(i, e);
			else if (mode & RecModeHalf)
				x86SimdPlainRegMem(X86Simd::MOVLPS, X86RegXmm(i), xmmHome(e));
		}
		e.mode |= mode & ~RecModeHalf;
		e.needed = 1;
		stampXmm(i);
		return i;
	}
	return -1;
}

int recAllocGprXMMreg(int gpr, int mode)
{
	for (int i = 0; i < 8; i++)
	{
		RecXmmReg& e = recXmmRegs[i];
		if (!e.inUse || e.kind != RecXmmGpr || e.reg != gpr)
			continue;
		recXmmDataType[i] = 0;
		if (!(e.mode & RecModeRead) && (mode & RecModeRead))
		{
			loadXmm(i, e);
			e.mode |= RecModeRead;
		}
		if ((mode & RecModeWrite) && gpr < 32)
			recClearGPRConst(gpr);
		e.needed = 1;
		stampXmm(i);
		e.mode |= mode & ~RecModeHalf;
		return i;
	}
	// One host copy at a time: an MMX copy goes back to memory first.
	recDeleteMMXreg(gpr, (mode & RecModeRead) ? 0 : 2);
	// HI and LO (32 and 33) are left out because constant tracking covers 32 GPRs.
	if ((mode & RecModeWrite) && gpr < 32)
		recClearGPRConst(gpr);
	const int r = _getFreeXMMreg();
	RecXmmReg& e = recXmmRegs[r];
	// Filled before the load, because loadXmm chooses its instruction and address from kind and
	// reg.
	e = RecXmmReg{1, uint8_t(gpr), RecXmmGpr, uint8_t(mode & ~RecModeHalf), 1, 0, 0};
	stampXmm(r);
	recXmmDataType[r] = 0;
	if (mode & RecModeRead)
		loadXmm(r, e);
	return r;
}

// Pins a cached operand so that allocating the next operand cannot evict it; does nothing when the
// GPR is not cached.
void recAddNeededGprXMMreg(int gpr)
{
	for (int i = 0; i < 8; i++)
	{
		if (recXmmRegs[i].inUse && recXmmRegs[i].kind == RecXmmGpr && recXmmRegs[i].reg == gpr)
		{
			recXmmRegs[i].needed = 1;
			stampXmm(i);
			return;
		}
	}
}

void recClearNeededXMMregs()
{
	// A register written by the finished instruction now holds the current value. Without the read
	// bit, a later read would load stale memory over it.
	for (RecXmmReg& e : recXmmRegs)
	{
		if (e.needed && e.inUse && (e.mode & RecModeWrite))
			e.mode |= RecModeRead;
		e.needed = 0;
	}
}

// Ignores -1 and unused registers, but not the needed flag: a pinned entry is released too.
void recFreeXMMreg(int xmm)
{
	if (xmm < 0 || xmm > 7 || !recXmmRegs[xmm].inUse)
		return;
	writeBackXmm(xmm);
	recXmmRegs[xmm].inUse = 0;
}

void recFreeAllXMMregs()
{
	for (int i = 0; i < 8; i++)
		recFreeXMMreg(i);
}

void recFlushAllXMMregs()
{
	for (int i = 0; i < 8; i++)
	{
		if (recXmmRegs[i].inUse)
			writeBackAndKeep(i);
	}
}

void recDeleteGprXMMreg(int gpr, int how)
{
	// A drop request (2) becomes a write-back here. recAllocMMXreg passes 2 before a pure write,
	// but an MMX register replaces only 64 of the GPR's 128 bits, and the upper half exists only
	// in the XMM copy.
	deleteXmmEntry(RecXmmGpr, uint8_t(gpr), how == 1 ? 1 : 0);
}

int recAllocFprXMMreg(int xmm, int fpr, int mode)
{
	const uint8_t kind = fpr == RecFpuAccIndex ? RecXmmFpuAcc : RecXmmFpr;
	const uint8_t reg = fpr == RecFpuAccIndex ? 0 : uint8_t(fpr);
	for (int i = 0; i < 8; i++)
	{
		RecXmmReg& e = recXmmRegs[i];
		if (!e.inUse || e.kind != kind || e.reg != reg)
			continue;
		// The caller insists on another register, so the value goes through memory: stored here,
		// loaded again below if it is to be read.
		if (xmm >= 0 && xmm != i)
		{
			recFreeXMMreg(i);
			break;
		}
		if (!(e.mode & RecModeRead) && (mode & RecModeRead))
		{
			loadXmm(i, e);
			e.mode |= RecModeRead;
		}
		e.mode |= mode & ~RecModeHalf;
		e.needed = 1;
		stampXmm(i);
		return i;
	}
	if (xmm < 0)
		xmm = _getFreeXMMreg();
	else
		recFreeXMMreg(xmm);
	RecXmmReg& e = recXmmRegs[xmm];
	e = RecXmmReg{1, reg, kind, uint8_t(mode & ~RecModeHalf), 1, 0, 0};
	stampXmm(xmm);
	recXmmDataType[xmm] = 1;
	if (mode & RecModeRead)
		loadXmm(xmm, e);
	return xmm;
}

void recDeleteCop1XMMreg(int fpr, int how)
{
	// Unlike the GPR variant, how 2 really discards the value.
	deleteXmmEntry(fpr == RecFpuAccIndex ? RecXmmFpuAcc : RecXmmFpr, fpr == RecFpuAccIndex ? 0 : uint8_t(fpr), how);
}

// --- x86 ---

int recGetFreeX86reg(int mode)
{
	// In 32-bit code only registers 0-3 have an addressable low byte.
	const int limit = (mode & RecModeByte) ? 4 : 8;
	for (int i = 0; i < 8; i++)
	{
		const int r = (x86NextFree + i) & 7;
		// EAX stays free as scratch for the emitters, and ESP and EBP are not handed out. This
		// leaves 1, 2, 3, 6 and 7, or 1 to 3 for byte access.
		if (r == 0 || r == 4 || r == 5 || r >= limit)
			continue;
		if (!recX86Regs[r].inUse)
		{
			x86NextFree = (r + 1) & 7;
			return r;
		}
	}
	return evictLeastRecentlyUsed(
		recX86Regs, 1, limit, [](int r, const RecX86Reg& e) { return r == 4 || r == 5 || e.needed; },
		[](const RecX86Reg& e) { return e.kind == RecX86Temp; }, recFreeX86reg);
}

// Null for kinds without a home, which makes recFreeX86reg skip the store.
void* recGetRegAddress(int kind, int reg)
{
	switch (kind)
	{
		case RecX86Gpr: return &cpuRegs.GPR[reg].uw[0];
		case RecX86IopGpr: return reg < 32 ? &iopRegs.gpr[reg] : reg == 32 ? &iopRegs.hi : &iopRegs.lo;
		case RecX86JumpTarget: return &recJumpTargetSlot;
		default: return nullptr;
	}
}

int recAllocX86reg(int x86, int kind, int reg, int mode)
{
	// Bit 0x40 and RecModeByte are not recorded in the entry.
	const int entryMode = mode & ~(0x40 | RecModeByte);
	if (kind != RecX86Temp)
	{
		for (int i = 0; i < 8; i++)
		{
			RecX86Reg& e = recX86Regs[i];
			if (e.inUse && e.kind == kind && e.reg == reg && (x86 < 0 || x86 == i))
			{
				e.mode |= entryMode;
				e.needed = 1;
				return i;
			}
		}
		// A copy in another register goes back home first.
		for (int i = 0; i < 8; i++)
		{
			if (recX86Regs[i].inUse && recX86Regs[i].kind == kind && recX86Regs[i].reg == reg)
				recFreeX86reg(i);
		}
	}
	if (x86 < 0)
		x86 = recGetFreeX86reg(mode);
	else
		recFreeX86reg(x86);
	// Only an automatic choice can fail, when every candidate is needed.
	if (x86 < 0)
		recRegisterAllocationFailed("x86");
	recX86Regs[x86] = RecX86Reg{1, uint8_t(reg), uint8_t(entryMode), 1, uint8_t(kind), x86UseCounter++};
	// Only EE GPRs are loaded here; for the other kinds the caller must emit the load.
	if ((mode & RecModeRead) && kind == RecX86Gpr)
	{
		// Memory is brought up to date first, whether the value was a constant, in MMX or in XMM.
		// After the low word is loaded the MMX and XMM copies are released, with no second store
		// because they are clean by then.
		recStoreConstGpr(reg);
		recDeleteMMXreg(reg, 1);
		recDeleteGprXMMreg(reg, 1);
		recLoadGprLow(X86Reg32(x86), reg);
		recDeleteMMXreg(reg, 0);
		recDeleteGprXMMreg(reg, 0);
	}
	return x86;
}

void recFreeX86reg(int x86)
{
	if (x86 < 0 || x86 > 7)
		return;
	RecX86Reg& e = recX86Regs[x86];
	if (e.inUse && (e.mode & RecModeWrite))
	{
		// The store below writes 32 bits, so for an EE GPR word 1 keeps its old contents.
		e.mode &= ~RecModeWrite;
		if (void* home = recGetRegAddress(e.kind, e.reg))
			x86MovStore(X86Indirect::FromPointer(home), X86Reg32(x86));
	}
	e.inUse = 0;
}

void recFreeAllX86regs()
{
	for (int i = 0; i < 8; i++)
		recFreeX86reg(i);
}

void recClearNeededX86regs()
{
	for (RecX86Reg& e : recX86Regs)
	{
		if (e.needed && e.inUse && (e.mode & RecModeWrite))
			e.mode |= RecModeRead;
		e.needed = 0;
	}
}

void recAddNeededX86reg(int kind, int reg)
{
	for (RecX86Reg& e : recX86Regs)
	{
		if (e.inUse && e.kind == kind && e.reg == reg)
		{
			e.needed = 1;
			e.lastUse = x86UseCounter++;
		}
	}
}

// --- MMX ---

int recGetFreeMMXreg()
{
	for (int i = 0; i < 8; i++)
	{
		const int r = (mmxNextFree + i) & 7;
		if (!recMmxRegs[r].inUse)
		{
			mmxNextFree = (r + 1) & 7;
			return r;
		}
	}
	for (int i = 0; i < 8; i++)
	{
		const RecMmxReg& e = recMmxRegs[i];
		// Either bit being clear is enough here, whereas the XMM search needs both of its live
		// bits clear.
		if (!e.needed && e.reg <= 33 && (gprDeadOrUnused(e.reg, RecInstLive) || gprDeadOrUnused(e.reg, RecInstUsed)))
		{
			recFreeMMXreg(i);
			return i;
		}
	}
	// Any unneeded GPR goes next, regardless of age, so the last choice only weighs entries with
	// an index above 33.
	for (int i = 0; i < 8; i++)
	{
		if (!recMmxRegs[i].needed && recMmxRegs[i].reg <= 33)
		{
			recFreeMMXreg(i);
			return i;
		}
	}
	return evictLeastRecentlyUsed(
		recMmxRegs, 0, 8, [](int, const RecMmxReg& e) { return e.needed != 0; },
		[](const RecMmxReg& e) { return e.reg == RecMmxTemp; }, recFreeMMXreg);
}

bool recHasFreeMMXreg()
{
	for (const RecMmxReg& e : recMmxRegs)
	{
		if (!e.inUse)
			return true;
		if (!e.needed && e.reg <= 33 && (gprDeadOrUnused(e.reg, RecInstLive) || gprDeadOrUnused(e.reg, RecInstUsed)))
			return true;
	}
	return false;
}

int recCheckMMXreg(int reg, int mode)
{
	for (int i = 0; i < 8; i++)
	{
		RecMmxReg& e = recMmxRegs[i];
		if (!e.inUse || e.reg != reg)
			continue;
		if (!(e.mode & RecModeRead) && (mode & RecModeRead))
		{
			// As in loadXmm, a pending constant must reach memory before it is loaded from there.
			if (reg <= 33)
				recStoreConstGpr(reg);
			if (reg == 0)
				x86MmxRegReg(X86Simd::PXOR, X86RegMmx(i), X86RegMmx(i));
			else
				x86SimdRegMem((mode & RecModeHalf) || mmxIsWord(reg) ? MovdLoadMmx : MovqLoadMmx, X86RegMmx(i), mmxHome(reg));
			recMmxUsed = 1;
		}
		e.mode |= mode & ~RecModeHalf;
		stampMmx(i);
		e.needed = 1;
		return i;
	}
	return -1;
}

int recAllocMMXreg(int reg, int mode)
{
	if (reg != RecMmxTemp)
	{
		const int found = recCheckMMXreg(reg, mode);
		if (found >= 0)
			return found;
	}
	// An XMM copy is newer than memory when dirty, so it must go home before the load below.
	if (reg <= 33)
		recDeleteGprXMMreg(reg, (mode & RecModeRead) ? 0 : 2);
	const int r = recGetFreeMMXreg();
	if (r < 0)
		recRegisterAllocationFailed("MMX");
	recMmxRegs[r] = RecMmxReg{1, uint8_t(reg), uint8_t(mode & ~RecModeHalf), 1, 0};
	stampMmx(r);
	recMmxUsed = 1;
	// GPR 0 always reads as zero and needs no memory access, whatever the mode.
	if (reg == 0)
		x86MmxRegReg(X86Simd::PXOR, X86RegMmx(r), X86RegMmx(r));
	else if (reg != RecMmxTemp && (mode & (RecModeRead | RecModeHalf)))
	{
		if (reg <= 33)
			recStoreConstGpr(reg);
		x86SimdRegMem((mode & RecModeHalf) || mmxIsWord(reg) ? MovdLoadMmx : MovqLoadMmx, X86RegMmx(r), mmxHome(reg));
	}
	return r;
}

// how 0 stores and releases the entry, 1 stores it and keeps it as a clean copy, 2 discards it
// without a store.
void recDeleteMMXreg(int reg, int how)
{
	for (int i = 0; i < 8; i++)
	{
		RecMmxReg& e = recMmxRegs[i];
		if (!e.inUse || e.reg != reg)
			continue;
		if (how == 0)
			recFreeMMXreg(i);
		else if (how == 1)
		{
			const bool dirty = e.mode & RecModeWrite;
			storeMmx(i);
			if (dirty)
				e.mode |= RecModeRead;
		}
		else
			e.inUse = 0;
		return;
	}
}

void recFreeMMXreg(int mmx)
{
	if (mmx < 0 || mmx > 7 || !recMmxRegs[mmx].inUse)
		return;
	storeMmx(mmx);
	recMmxRegs[mmx].inUse = 0;
}

void recFreeAllMMXregs()
{
	for (int i = 0; i < 8; i++)
		recFreeMMXreg(i);
}

void recFlushAllMMXregs()
{
	for (int i = 0; i < 8; i++)
	{
		if (recMmxRegs[i].inUse && (recMmxRegs[i].mode & RecModeWrite))
		{
			storeMmx(i);
			recMmxRegs[i].mode |= RecModeRead;
		}
	}
}

void recClearNeededMMXregs()
{
	for (RecMmxReg& e : recMmxRegs)
	{
		if (e.needed && e.inUse && (e.mode & RecModeWrite))
			e.mode |= RecModeRead;
		e.needed = 0;
	}
}

// --- Scoped XMM ---

ScopedFreeXmm::ScopedFreeXmm() : m_xmm(0), m_allocated(false)
{
	// Asks first, so that a short-lived scratch register does not push out a live value.
	if (recHasFreeXMMreg())
	{
		m_xmm = recAllocTempXMMreg(0, -1);
		m_allocated = m_xmm >= 0;
	}
	if (!m_allocated)
	{
		// Borrows xmm0 while the table still names its old owner. Inside the scope that entry must
		// not be used or written back, and a second scope that spills must not be nested, since
		// both save to the same row.
		m_xmm = 0;
		x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(xmmSpillArea[0]), xmm0);
	}
}

// The restoring load is emitted where the scope closes, so generated code inside the scope must
// not jump past that point.
ScopedFreeXmm::~ScopedFreeXmm()
{
	if (m_allocated)
		recFreeXMMreg(m_xmm);
	else
		x86SimdMovLoad(X86Simd::MOVAPS, xmm0, X86Indirect::FromPointer(xmmSpillArea[0]));
}
