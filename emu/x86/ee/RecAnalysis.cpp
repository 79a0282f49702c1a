// Analysis records, EE constant propagation and the recompile drivers.
//
// A known GPR lives only in recGprConstValue until something needs it in memory; host copies of
// a known register are always clean copies of the stored constant. The register generators of
// the drivers work on cpuRegs, so sources are made current there first and the destination's
// host copies are dropped.
#include "x86/ee/RecAnalysis.h"

#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"

#include "emitter/x86instructions.h"

// Tracks which EE registers hold values known at compile time and picks a constant or register
// generator for each instruction from that. Two bit masks and a value table carry this state from
// one instruction to the next; a register that is known but not marked stored is stale in cpuRegs.
// The drivers decode the current instruction's operands, bring their copies up to date, run the
// generator and then correct the known mask.
RecInstInfo* recCurInstInfo = nullptr;
// Bit n stands for GPR n. Bit 0 starts set in both masks because GPR 0 is constantly zero and
// never needs a store.
uint32_t recGprConstKnown = 1;
// Meaningful only while the known bit is set: recClearGPRConst leaves it behind, and setting a new
// constant clears it.
uint32_t recGprConstStored = 1;
// Only words 0 and 1 are tracked; the upper 64 bits of a register are never held here.
alignas(16) uint32_t recGprConstValue[32][4];

X86Indirect recGprWord(int n, int word)
{
	const GprReg128* r = n == 32 ? &cpuRegs.HI : n == 33 ? &cpuRegs.LO : &cpuRegs.GPR[n];
	return X86Indirect::FromPointer(&r->uw[word]);
}

void recSetGprConst(int gpr, uint64_t value)
{
	recForgetHeld(gpr);
	recGprConstKnown |= 1u << gpr;
	recGprConstStored &= ~(1u << gpr);
	recGprConstValue[gpr][0] = uint32_t(value);
	recGprConstValue[gpr][1] = uint32_t(value >> 32);
}

void recMarkGprConst(int gpr)
{
	recForgetHeld(gpr);
	recGprConstKnown |= 1u << gpr;
	recGprConstStored &= ~(1u << gpr);
}

void recStoreConstGpr(int gpr)
{
	// The range test comes first so that 32 and 33 (HI and LO) never reach the shift.
	if (gpr > 31 || !recGprIsConst(gpr) || (recGprConstStored >> gpr) & 1)
		return;
	x86MovMemImm(recGprWord(gpr, 0), int32_t(recGprConstValue[gpr][0]));
	x86MovMemImm(recGprWord(gpr, 1), int32_t(recGprConstValue[gpr][1]));
	recGprConstStored |= 1u << gpr;
}

void recStoreAllConstGprs()
{
	// With known 0x0D and stored 0x01, pending is 0x0C: registers 2 and 3 still need their stores.
	uint32_t pending = recGprConstKnown & ~recGprConstStored & ~1u;
	if (!pending)
		return;
	// Zero and all-ones words share one EAX value; a lone all-ones word is one immediate store.
	bool zeroed = false;
	for (int n = 1; n < 32; n++)
	{
		if (!((pending >> n) & 1))
			continue;
		for (int w = 0; w < 2; w++)
		{
			if (recGprConstValue[n][w] != 0)
				continue;
			if (!zeroed)
				x86Xor(eax, eax);
			zeroed = true;
			x86MovStore(recGprWord(n, w), eax);
		}
	}
	int ones = 0;
	for (int n = 1; n < 32; n++)
		if ((pending >> n) & 1)
			for (int w = 0; w < 2; w++)
				ones += recGprConstValue[n][w] == 0xFFFFFFFF;
	// Sharing pays with two all-ones words, or with one when EAX is already zero. For
	// 0x00000000FFFFFFFF the high word emits XOR and a store, the low word NOT and a store, and no
	// immediate is needed. EAX is overwritten on these paths, so callers can't keep a value in it.
	const bool shareOnes = ones > 1 || (ones == 1 && zeroed);
	if (shareOnes)
	{
		if (!zeroed)
			x86Xor(eax, eax);
		x86Not(eax);
		for (int n = 1; n < 32; n++)
			if ((pending >> n) & 1)
				for (int w = 0; w < 2; w++)
					if (recGprConstValue[n][w] == 0xFFFFFFFF)
						x86MovStore(recGprWord(n, w), eax);
	}
	for (int n = 1; n < 32; n++)
	{
		if (!((pending >> n) & 1))
			continue;
		for (int w = 0; w < 2; w++)
		{
			const uint32_t v = recGprConstValue[n][w];
			if (v != 0 && !(v == 0xFFFFFFFF && shareOnes))
				x86MovMemImm(recGprWord(n, w), int32_t(v));
		}
	}
	// The registers stay known, so later instructions can still use their constants.
	recGprConstStored |= pending;
}

void recClearGPRConst(int gpr)
{
	if (gpr < 32)
		recGprConstKnown &= ~(1u << gpr);
}

void recFlushGprForRead(int gpr)
{
	if (gpr == 0)
		return;
	if (recGprIsConst(gpr))
	{
		recStoreConstGpr(gpr);
		return;
	}
	recDeleteGprXMMreg(gpr, 1);
	recDeleteMMXreg(gpr, 1);
}

void recPrepareGprForWrite(int gpr, bool keepOld)
{
	if (gpr == 0)
		return;
	// Must precede the clear below: once the known bit is gone, recStoreConstGpr does nothing and
	// the old value would be lost.
	if (keepOld)
		recStoreConstGpr(gpr);
	recClearGPRConst(gpr);
	if (keepOld)
	{
		recDeleteGprXMMreg(gpr, 0);
		recDeleteMMXreg(gpr, 0);
	}
	else
	{
		recDeleteMMXreg(gpr, 2);
		recDeleteGprXMMreg(gpr, 2);
	}
}

void recCompileRtRs(RecConstGen constGen, RecRegGen regGen)
{
	const int rt = recRt(), rs = recRs();
	if (rt == 0)
		return;
	if (recGprIsConst(rs))
	{
		recDeleteMMXreg(rt, 2);
		recDeleteGprXMMreg(rt, 2);
		// Marking leaves the table's words alone, so when rt is also rs, constGen can still read
		// the old value before replacing it.
		recMarkGprConst(rt);
		constGen();
		return;
	}
	recDeleteGprXMMreg(rs, 1);
	recDeleteGprXMMreg(rt, 0);
	recDeleteMMXreg(rs, 1);
	recDeleteMMXreg(rt, 2);
	regGen(0);
	// An old unstored constant of rt has to be forgotten here, or a later recStoreAllConstGprs
	// would write it over the generated result.
	recClearGPRConst(rt);
}

void recCompileRdRt(RecConstGen constGen, RecRegGen regGen)
{
	const int rd = recRd(), rt = recRt();
	if (rd == 0)
		return;
	if (recGprIsConst(rt))
	{
		recDeleteMMXreg(rd, 2);
		recDeleteGprXMMreg(rd, 2);
		recMarkGprConst(rd);
		constGen();
		return;
	}
	recDeleteGprXMMreg(rt, 1);
	recDeleteGprXMMreg(rd, 2);
	recDeleteMMXreg(rt, 1);
	recDeleteMMXreg(rd, 2);
	regGen(0);
	recClearGPRConst(rd);
}

void recCompileRdRsRt(RecConstGen constConstGen, RecRegGen constSGen, RecRegGen constTGen, RecRegGen regGen, int flags)
{
	const int rd = recRd(), rs = recRs(), rt = recRt();
	const bool writesRd = flags & RecWritesRd;
	if (writesRd && rd == 0)
		return;
	if (recGprIsConst(rs) && recGprIsConst(rt))
	{
		if (writesRd)
		{
			recDeleteMMXreg(rd, 2);
			recDeleteGprXMMreg(rd, 2);
			recMarkGprConst(rd);
		}
		constConstGen();
		return;
	}
	recDeleteGprXMMreg(rs, 1);
	recDeleteGprXMMreg(rt, 1);
	if (writesRd)
		recDeleteGprXMMreg(rd, 0);
	recDeleteMMXreg(rs, 1);
	recDeleteMMXreg(rt, 1);
	if (writesRd)
		recDeleteMMXreg(rd, (flags & RecReadsRd) ? 0 : 2);
	// With one constant source, its value is not stored by this driver; the chosen generator has
	// to take it from recGprConstValue.
	if (recGprIsConst(rs))
		constSGen(0);
	else if (recGprIsConst(rt))
		constTGen(0);
	else
		regGen(0);
	if (writesRd)
		recClearGPRConst(rd);
}

RecXmmInfo recCompileXmm(int flags)
{
	const int rs = recRs(), rt = recRt(), rd = recRd();
	// Source constants go to memory before rd loses its known bit, since rd may be the same
	// register as rs or rt.
	if (flags & RecReadsRt)
		recStoreConstGpr(rt);
	if (flags & RecReadsRs)
		recStoreConstGpr(rs);
	if (flags & RecWritesRd)
		recClearGPRConst(rd);
	if (flags & RecReadsRs)
		recAddNeededGprXMMreg(rs);
	if (flags & RecReadsRt)
		recAddNeededGprXMMreg(rt);
	if (flags & RecWritesRd)
		recAddNeededGprXMMreg(rd);
	if (flags & (RecReadsLo | RecWritesLo))
		recAddNeededGprXMMreg(RecGprLo);
	if (flags & (RecReadsHi | RecWritesHi))
		recAddNeededGprXMMreg(RecGprHi);
	// Operands the flags don't name stay -1.
	RecXmmInfo info{-1, -1, -1, -1, -1};
	if (flags & RecReadsRs)
		info.s = recAllocGprXMMreg(rs, RecModeRead);
	if (flags & RecReadsRt)
		info.t = recAllocGprXMMreg(rt, RecModeRead);
	if (flags & RecWritesRd)
	{
		const int mode = RecModeWrite | ((flags & RecReadsRd) ? RecModeRead : 0);
		bool cached = false;
		// An rd that already has a register, for example as a source allocated above, keeps it, so
		// one GPR never gets two entries.
		for (const RecXmmReg& e : recXmmRegs)
			cached = cached || (e.inUse && e.kind == RecXmmGpr && e.reg == rd);
		if (cached)
			info.d = recAllocGprXMMreg(rd, mode);
		else
		{
			// A source that dies here (GPR 0, or last used) lends its register to rd: the
			// generator reads it before it writes rd into it.
			const auto dies = [](int r) {
				// A flag byte of 0x01 keeps the source alive, while 0x09 or 0 lets it lend its
				// register.
				const uint8_t f = recCurInstInfo->regs[r];
				return r == 0 || (f & 0x08) || !(f & 0x05);
			};
			int lender = -1;
			// When rd is also read it needs its own old contents, so nothing can be lent.
			// Otherwise rt is tried before rs.
			if (!(flags & RecReadsRd))
			{
				if ((flags & RecReadsRt) && dies(rt))
					lender = info.t;
				else if ((flags & RecReadsRs) && dies(rs))
					lender = info.s;
			}
			if (lender >= 0)
			{
				// The entry is released from the source and refilled by hand for rd, so info.d
				// then equals info.t or info.s.
				recFreeXMMreg(lender);
				recDeleteMMXreg(rd, 2);
				RecXmmReg& e = recXmmRegs[lender];
				e.inUse = 1;
				e.reg = uint8_t(rd);
				e.kind = RecXmmGpr;
				e.mode = uint8_t(mode);
				e.needed = 1;
				recXmmDataType[lender] = 0;
				info.d = lender;
			}
			else
				info.d = recAllocGprXMMreg(rd, mode);
		}
	}
	const auto hiLoMode = [flags](int reads, int writes) {
		return ((flags & reads) ? RecModeRead : 0) | ((flags & writes) ? RecModeWrite : 0);
	};
	if (flags & (RecReadsLo | RecWritesLo))
		info.lo = recAllocGprXMMreg(RecGprLo, hiLoMode(RecReadsLo, RecWritesLo));
	if (flags & (RecReadsHi | RecWritesHi))
		info.hi = recAllocGprXMMreg(RecGprHi, hiLoMode(RecReadsHi, RecWritesHi));
	return info;
}

namespace
{
// Kinds 1 and 3 both give OR. The callers below check for 0 to 3 first and emit nothing for other
// kinds.
const X86Group1Op& logicOp(int kind)
{
	switch (kind)
	{
		case 0: return x86And;
		case 2: return x86Xor;
		default: return x86Or;
	}
}
}

void recLogicOpMemEcx(const X86Indirect& address, int kind)
{
	if (kind >= 0 && kind <= 3)
		logicOp(kind)(address, ecx);
}

void recLogicOpEcxMem(const X86Indirect& address, int kind)
{
	if (kind >= 0 && kind <= 3)
		logicOp(kind)(ecx, address);
}

void recLogicOpEaxMem(const X86Indirect& address, int kind)
{
	if (kind >= 0 && kind <= 3)
		logicOp(kind)(eax, address);
}

void recLogicOpMemImm(const X86Indirect& address, uint32_t imm, int kind)
{
	if (kind >= 0 && kind <= 3)
		logicOp(kind)(address, int32_t(imm));
}

void recLogicOpEaxImm(uint32_t imm, int kind)
{
	if (kind >= 0 && kind <= 3)
		logicOp(kind)(eax, int32_t(imm));
}
