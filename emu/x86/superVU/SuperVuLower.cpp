// superVU lower emitters of the branches and jumps (the branch state the step's end acts on), the
// flag tests and sets, the random-number operations and the VI/VF transfers, natively on the
// unit's register file. Each writes what the interpreter's routine writes, with the same VI write
// backup (MTIR) or plain write (flag tests, FCGET) and the backed-up sources of the conditional
// branches. EAX, ECX and EDX are scratch.
#include "x86/superVU/SuperVuEmit.h"

#include "vu/VuOpsCommon.h"

#include "emitter/x86instructions.h"

namespace
{
uint32_t imm12(uint32_t w) { return ((w >> 10) & 0x800) | (w & 0x7FF); }

X86Indirect32 at32(const void* p) { return X86Indirect32::FromPointer(p); }
X86Indirect32 vi(const VuRegisterFile& vu, uint32_t n) { return at32(&vu.VI[n].UL[0]); }

// Group numbers of the ALU forms.
enum : int
{
	Add = 0,
	Or = 1,
	And = 4,
	Sub = 5,
	Xor = 6,
	Cmp = 7,
};

// --- Branches ------------------------------------------------------------------------------------

// The branch state of a taken branch to the target in EDX: a branch in the delay slot of a taken
// one (countdown 1) becomes the pending second target.
void emitTakeBranch(const VuRegisterFile& vu)
{
	const X86Indirect32 countdown = at32(&vu.branchCountdown);
	x86EmitAluMemImm(Cmp, countdown, 1);
	X86ForwardJump8 inDelaySlot(X86CondCode::E);
	x86MovMemImm(countdown, 2);
	x86MovStore(at32(&vu.branchTarget), edx);
	X86ForwardJump8 done;
	inDelaySlot.SetTarget();
	x86MovStore(at32(&vu.delayBranchTarget), edx);
	x86MovMemImm(X86Indirect8::FromPointer(&vu.delayBranchPending), 1);
	done.SetTarget();
}

// VI[it] = the pair after the delay slot, in pairs: from the first target when this branch sits
// in a taken branch's delay slot.
void emitLink(const VuRegisterFile& vu, uint32_t it, uint32_t nextPc)
{
	if (it == 0)
		return;
	x86MovRegImm(eax, int32_t(nextPc));
	x86EmitAluMemImm(Cmp, at32(&vu.branchCountdown), 1);
	X86ForwardJump8 plain(X86CondCode::NE);
	x86MovLoad(eax, at32(&vu.branchTarget));
	plain.SetTarget();
	x86EmitAluRegImm(Add, eax, 8);
	x86Shr(eax, 3);
	x86EmitAluRegImm(And, eax, 0xFFFF);
	x86MovStore(vi(vu, it), eax);
}

// reg = VI[n] sign-extended, or the value from before an integer write of the previous pair.
void emitBranchSource(const VuRegisterFile& vu, const X86Reg32& reg, uint32_t n)
{
	x86MovExtendLoad16(true, reg, X86Indirect16::FromPointer(&vu.VI[n].US[0]));
	x86EmitAluMemImm(Cmp, X86Indirect8::FromPointer(&vu.viBackupCountdown), 0);
	X86ForwardJump8 noBackup(X86CondCode::E);
	x86EmitAluMemImm(Cmp, at32(&vu.viBackupReg), int32_t(n));
	X86ForwardJump8 otherReg(X86CondCode::NE);
	x86MovExtendLoad16(true, reg, X86Indirect16::FromPointer(&vu.viBackupValue));
	noBackup.SetTarget();
	otherReg.SetTarget();
}

// The same where the compiler knows the write backup (backupReg: the VI register it holds, -1
// none, SvuBackupUnknown tested at run time).
void emitBranchSource(const VuRegisterFile& vu, const X86Reg32& reg, uint32_t n, int32_t backupReg)
{
	if (backupReg == SvuBackupUnknown)
		return emitBranchSource(vu, reg, n);
	const void* const source = backupReg == int32_t(n) ? static_cast<const void*>(&vu.viBackupValue) : &vu.VI[n].US[0];
	x86MovExtendLoad16(true, reg, X86Indirect16::FromPointer(source));
}

// A taken branch to the target in EDX where no branch is pending and the delay slot ends the
// block: TPC is the target after the delay slot, and the countdown the two pairs run down stays 0.
void emitTakeTimedBranch(const VuRegisterFile& vu)
{
	x86MovStore(at32(&vu.branchTarget), edx);
	x86MovStore(vi(vu, VuRegTpc), edx);
}

// timed: the branch of a timed block's pair before its last, with no branch pending (TPC is left
// as the block's end takes it); JR and JALR are not taken that way.
bool emitBranch(uint32_t index, const VuRegisterFile& vu, uint32_t pc, uint32_t lower, bool timed = false,
	int32_t backupReg = SvuBackupUnknown)
{
	const auto take = [&] { timed ? emitTakeTimedBranch(vu) : emitTakeBranch(vu); };
	const uint32_t op = lower >> 25;
	const uint32_t mask = index ? 0x3FFF : 0xFFF;
	const uint32_t next = pc + 8; // TPC while the pair runs
	const uint32_t target = (next + 8 * uint32_t(vuImm11(lower))) & mask;
	const uint32_t is = vuIs(lower), it = vuIt(lower);
	switch (op)
	{
		case 0x20: // B
		case 0x21: // BAL
			if (op == 0x21)
				emitLink(vu, it, next);
			x86MovRegImm(edx, int32_t(target));
			take();
			return true;
		case 0x24: // JR
		case 0x25: // JALR
			if (timed)
				return false;
			x86MovExtendLoad16(false, edx, X86Indirect16::FromPointer(&vu.VI[is].US[0]));
			x86Shl(edx, 3); // shl: pairs to bytes
			if (op == 0x25)
				emitLink(vu, it, next);
			emitTakeBranch(vu);
			return true;
		case 0x28: case 0x29: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
		{
			if (timed)
				x86MovMemImm(vi(vu, VuRegTpc), int32_t((next + 8) & mask));
			emitBranchSource(vu, eax, is, backupReg);
			X86CondCode notTaken;
			if (op == 0x28 || op == 0x29)
			{
				emitBranchSource(vu, ecx, it, backupReg);
				x86EmitAluRegReg(Cmp, eax, ecx);
				notTaken = op == 0x28 ? X86CondCode::NE : X86CondCode::E;
			}
			else
			{
				x86EmitAluRegImm(Cmp, eax, 0);
				static const X86CondCode conds[4] = {X86CondCode::GE, X86CondCode::LE, X86CondCode::G, X86CondCode::L};
				notTaken = conds[op - 0x2C]; // IBLTZ, IBGTZ, IBLEZ, IBGEZ
			}
			X86ForwardJump32 skip(notTaken);
			x86MovRegImm(edx, int32_t(target));
			take();
			skip.SetTarget();
			return true;
		}
		default: return false;
	}
}

// --- Flags, random numbers, transfers ------------------------------------------------------------

// The fields of dest of VF[ft] = EAX.
void emitSetFields(const VuRegisterFile& vu, uint32_t ft, uint32_t dest)
{
	for (int f = 0; f < 4; ++f)
		if (dest & (8u >> f))
			x86MovStore(at32(&vu.VF[ft].UL[f]), eax);
}

// EAX = 1 when the last compare or test set cond, else 0.
void emitSetIf(X86CondCode cond)
{
	x86SetccReg(cond, al);
	x86EmitAluRegImm(And, eax, 0xFF);
}

// VI[R] = EAX as a number in [1, 2): exponent 127, its 23 mantissa bits.
void emitStoreRandom(const VuRegisterFile& vu)
{
	x86EmitAluRegImm(And, eax, 0x7FFFFF);
	x86EmitAluRegImm(Or, eax, 0x3F800000);
	x86MovStore(vi(vu, VuRegR), eax);
}

bool emitFlagOp(const VuRegisterFile& vu, uint32_t lower)
{
	const uint32_t it = vuIt(lower);
	switch (lower >> 25)
	{
		case 0x10: case 0x12: case 0x13: // FCEQ, FCAND, FCOR: VI 1 = the test of the clip flag
		{
			const uint32_t imm = lower & 0xFFFFFF, op = lower >> 25;
			x86MovLoad(eax, vi(vu, VuRegClip));
			if (op == 0x12)
			{
				x86TestRegImm(eax, int32_t(imm));
				emitSetIf(X86CondCode::NE);
			}
			else
			{
				if (op == 0x13)
					x86EmitAluRegImm(Or, eax, int32_t(imm));
				else
					x86EmitAluRegImm(Xor, eax, int32_t(imm));
				x86EmitAluRegImm(And, eax, 0xFFFFFF);
				x86EmitAluRegImm(Cmp, eax, op == 0x13 ? 0xFFFFFF : 0);
				emitSetIf(X86CondCode::E);
			}
			x86MovStore(vi(vu, 1), eax);
			return true;
		}
		case 0x11: // FCSET
			x86MovMemImm(at32(&vu.clipflag), int32_t(lower & 0xFFFFFF));
			x86MovMemImm(vi(vu, VuRegClip), int32_t(lower & 0xFFFFFF));
			return true;
		case 0x14: case 0x16: case 0x17: // FSEQ, FSAND, FSOR
		{
			if (it == 0)
				return true;
			const uint32_t op = lower >> 25;
			x86MovLoad(eax, vi(vu, VuRegStatus));
			if (op == 0x16)
				x86EmitAluRegImm(And, eax, int32_t(imm12(lower)));
			else if (op == 0x17)
				x86EmitAluRegImm(Or, eax, int32_t(imm12(lower)));
			x86EmitAluRegImm(And, eax, 0xFFF);
			if (op == 0x14)
			{
				x86EmitAluRegImm(Cmp, eax, int32_t(imm12(lower)));
				emitSetIf(X86CondCode::E);
			}
			x86MovStore(vi(vu, it), eax);
			return true;
		}
		case 0x15: // FSSET: the sticky bits from the immediate, the rest from the status register
			x86MovLoad(eax, vi(vu, VuRegStatus));
			x86EmitAluRegImm(And, eax, 0x3F);
			x86EmitAluRegImm(Or, eax, int32_t(imm12(lower) & 0xFC0));
			x86MovStore(at32(&vu.statusflag), eax);
			return true;
		case 0x18: case 0x1A: case 0x1B: // FMEQ, FMAND, FMOR
		{
			if (it == 0)
				return true;
			const uint32_t op = lower >> 25;
			x86MovLoad(eax, vi(vu, VuRegMac));
			x86EmitAluRegImm(And, eax, 0xFFFF);
			x86MovExtendLoad16(false, ecx, X86Indirect16::FromPointer(&vu.VI[vuIs(lower)].US[0]));
			if (op == 0x18)
			{
				x86EmitAluRegReg(Cmp, eax, ecx);
				emitSetIf(X86CondCode::E);
			}
			else
				x86EmitAluRegReg(op == 0x1A ? And : Or, eax, ecx);
			x86MovStore(vi(vu, it), eax);
			return true;
		}
		case 0x1C: // FCGET
			if (it == 0)
				return true;
			x86MovLoad(eax, vi(vu, VuRegClip));
			x86EmitAluRegImm(And, eax, 0xFFF);
			x86MovStore(vi(vu, it), eax);
			return true;
		default: break;
	}
	if ((lower >> 25) != 0x40 || (lower & 0x3C) != 0x3C)
		return false;
	const uint32_t table = lower & 3, sub = (lower >> 6) & 0x1F;
	const uint32_t ft = vuFt(lower), fs = vuFs(lower), dest = vuDest(lower);
	if (sub == 0x0F && table == 0) // MTIR: backed-up write of VI[it]
	{
		if (it == 0)
			return true;
		x86MovLoad(eax, at32(&vu.VF[fs].UL[vuFsf(lower)]));
		x86MovMemImm(at32(&vu.viBackupReg), int32_t(it));
		x86MovMemImm(X86Indirect8::FromPointer(&vu.viBackupCountdown), 2);
		x86MovExtendLoad16(false, edx, X86Indirect16::FromPointer(&vu.VI[it].US[0]));
		x86MovStore(at32(&vu.viBackupValue), edx);
		x86EmitAluRegImm(And, eax, 0xFFFF);
		x86MovStore(vi(vu, it), eax);
		return true;
	}
	if (sub == 0x0F && table == 1) // MFIR: VI[is] sign-extended into the fields
	{
		if (ft)
		{
			x86MovExtendLoad16(true, eax, X86Indirect16::FromPointer(&vu.VI[vuIs(lower)].US[0]));
			emitSetFields(vu, ft, dest);
		}
		return true;
	}
	if (sub == 0x19 && table == 0) // MFP
	{
		if (ft)
		{
			x86MovLoad(eax, vi(vu, VuRegP));
			emitSetFields(vu, ft, dest);
		}
		return true;
	}
	if (sub != 0x10)
		return false;
	switch (table)
	{
		case 0: // RNEXT: one step of the 23-bit shift register (taps 22 and 4), then RGET
			if (ft == 0)
				return true;
			x86MovLoad(eax, vi(vu, VuRegR));
			x86MovLoad(ecx, vi(vu, VuRegR));
			x86MovLoad(edx, vi(vu, VuRegR));
			x86Shl(eax, 1);                 // shl
			x86Shr(ecx, 22);                // shr
			x86Shr(edx, 4);
			x86EmitAluRegReg(Xor, ecx, edx);
			x86EmitAluRegImm(And, ecx, 1);
			x86EmitAluRegReg(Xor, eax, ecx);
			emitStoreRandom(vu);
			emitSetFields(vu, ft, dest);
			return true;
		case 1: // RGET
			if (ft)
			{
				x86MovLoad(eax, vi(vu, VuRegR));
				emitSetFields(vu, ft, dest);
			}
			return true;
		case 2: // RINIT
		case 3: // RXOR
			x86MovLoad(eax, at32(&vu.VF[fs].UL[vuFsf(lower)]));
			if (table == 3)
				x86EmitAluRegMem(Xor, eax, vi(vu, VuRegR));
			emitStoreRandom(vu);
			return true;
		default: return false;
	}
}
} // namespace

bool svuEmitNativeFlow(uint32_t index, const VuRegisterFile& vu, uint32_t pc, uint32_t lower)
{
	return emitBranch(index, vu, pc, lower);
}

bool svuEmitTimedBranch(uint32_t index, const VuRegisterFile& vu, uint32_t pc, uint32_t lower, int32_t backupReg)
{
	return emitBranch(index, vu, pc, lower, true, backupReg);
}

bool svuEmitNativeFlagOp(const VuRegisterFile& vu, uint32_t lower)
{
	return emitFlagOp(vu, lower);
}
