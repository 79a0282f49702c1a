// Lower operations on the unit's register file: quadword and integer loads and stores, the
// register moves (MOVE, MR32, MFIR, MTIR, MFP), the random-number register, the flag operations,
// the branches, the divider, the EFU forms of MicroVuEfu.cpp and the VIF register reads (XTOP,
// XITOP). Each does what the interpreter's routine does, field for field:
// data memory addresses are quadword numbers masked to the unit's memory, integer writes keep the
// VI backup the branches read, and a branch (never in a delay slot here) sets the countdown the
// pair end moves on. A VU0 address that reaches VU1's registers (bit 10 of the quadword number)
// runs the interpreter's routine instead, which waits for the VU1 thread first.
#include "x86/microVU/MicroVuEmit.h"

#include "x86/shared/VuXmmFields.h"

#include "System/Base/Config.h"
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"
#include "x86/microVU/Vu1Thread.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <vector>

namespace
{
uint32_t fieldFt(uint32_t c) { return (c >> 16) & 31; }
uint32_t fieldFs(uint32_t c) { return (c >> 11) & 31; }
uint32_t fieldIt(uint32_t c) { return (c >> 16) & 15; }
uint32_t fieldIs(uint32_t c) { return (c >> 11) & 15; }
uint32_t fieldDest(uint32_t c) { return (c >> 21) & 15; }
uint32_t fieldFsf(uint32_t c) { return (c >> 21) & 3; }
int32_t imm11(uint32_t c) { return int32_t(c << 21) >> 21; }
bool destHas(uint32_t dest, int f) { return (dest & (8u >> f)) != 0; }

X86Indirect32 at32(const void* p) { return X86Indirect32::FromPointer(p); }
X86Indirect16 at16(const void* p) { return X86Indirect16::FromPointer(p); }

enum class Kind
{
	None,
	Move,
	LoadQuad,   // LQ, LQI, LQD
	StoreQuad,  // SQ, SQI, SQD
	LoadInt,    // ILW, ILWR
	StoreInt,   // ISW, ISWR
	Mr32,
	Mfir,
	Mtir,
	Mfp,
	Rinit,
	Rxor,
	Rget,
	Rnext,
	Branch,
	Div,
	Sqrt,
	Rsqrt,
	StatusTest, // FSEQ, FSAND, FSOR
	Fsset,
	MacTest,    // FMEQ, FMAND, FMOR
	ClipTest,   // FCEQ, FCAND, FCOR
	Fcset,
	Fcget,
	Efu,
	Xtop,
	Xitop,
};

// Address forms: an immediate offset, post-increment, pre-decrement, the register alone.
enum class Addr
{
	Offset,
	Increment,
	Decrement,
	Plain,
};

enum class Cond
{
	Always,
	Eq,
	Ne,
	Ltz,
	Gtz,
	Lez,
	Gez,
};

struct LowerForm
{
	Kind kind = Kind::None;
	Addr addr = Addr::Offset;
	Cond cond = Cond::Always;
	bool link = false;     // BAL, JALR
	bool registerJump = false; // JR, JALR
	int test = 0; // the flag tests: 0 equal, 1 and, 2 or
};

LowerForm decode(uint32_t lower)
{
	LowerForm f;
	switch (lower >> 25)
	{
		case 0x00: f.kind = Kind::LoadQuad; return f;
		case 0x01: f.kind = Kind::StoreQuad; return f;
		case 0x10: f.kind = Kind::ClipTest; f.test = 0; return f;
		case 0x11: f.kind = Kind::Fcset; return f;
		case 0x12: f.kind = Kind::ClipTest; f.test = 1; return f;
		case 0x13: f.kind = Kind::ClipTest; f.test = 2; return f;
		case 0x14: f.kind = Kind::StatusTest; f.test = 0; return f;
		case 0x15: f.kind = Kind::Fsset; return f;
		case 0x16: f.kind = Kind::StatusTest; f.test = 1; return f;
		case 0x17: f.kind = Kind::StatusTest; f.test = 2; return f;
		case 0x18: f.kind = Kind::MacTest; f.test = 0; return f;
		case 0x1A: f.kind = Kind::MacTest; f.test = 1; return f;
		case 0x1B: f.kind = Kind::MacTest; f.test = 2; return f;
		case 0x1C: f.kind = Kind::Fcget; return f;
		case 0x04: f.kind = Kind::LoadInt; return f;
		case 0x05: f.kind = Kind::StoreInt; return f;
		case 0x20: f.kind = Kind::Branch; return f;
		case 0x21: f.kind = Kind::Branch; f.link = true; return f;
		case 0x24: f.kind = Kind::Branch; f.registerJump = true; return f;
		case 0x25: f.kind = Kind::Branch; f.registerJump = true; f.link = true; return f;
		case 0x28: f.kind = Kind::Branch; f.cond = Cond::Eq; return f;
		case 0x29: f.kind = Kind::Branch; f.cond = Cond::Ne; return f;
		case 0x2C: f.kind = Kind::Branch; f.cond = Cond::Ltz; return f;
		case 0x2D: f.kind = Kind::Branch; f.cond = Cond::Gtz; return f;
		case 0x2E: f.kind = Kind::Branch; f.cond = Cond::Lez; return f;
		case 0x2F: f.kind = Kind::Branch; f.cond = Cond::Gez; return f;
		case 0x40: break;
		default: return f;
	}
	if ((lower & 0x3C) != 0x3C)
		return f;
	const uint32_t sub = lower & 3, entry = (lower >> 6) & 0x1F;
	switch (entry)
	{
		case 0x0C:
			if (sub == 1)
				f.kind = Kind::Mr32;
			else if (sub == 0 && mvuEmitSwitches.moves)
				f.kind = Kind::Move;
			return f;
		case 0x0D:
			f.kind = (sub & 1) ? Kind::StoreQuad : Kind::LoadQuad;
			f.addr = (sub & 2) ? Addr::Decrement : Addr::Increment;
			return f;
		case 0x0E:
			if (sub < 3)
				f.kind = sub == 0 ? Kind::Div : sub == 1 ? Kind::Sqrt : Kind::Rsqrt;
			return f;
		case 0x0F:
		{
			static const Kind kinds[4] = {Kind::Mtir, Kind::Mfir, Kind::LoadInt, Kind::StoreInt};
			f.kind = kinds[sub];
			f.addr = Addr::Plain;
			return f;
		}
		case 0x10:
		{
			static const Kind kinds[4] = {Kind::Rnext, Kind::Rget, Kind::Rinit, Kind::Rxor};
			f.kind = kinds[sub];
			return f;
		}
		case 0x19:
			if (sub == 0)
				f.kind = Kind::Mfp;
			return f;
		case 0x1A:
			if (sub < 2)
				f.kind = sub ? Kind::Xitop : Kind::Xtop;
			return f;
		case 0x1C:
		case 0x1D:
		case 0x1E:
			if (mvuHasEfuEmitter(lower))
				f.kind = Kind::Efu;
			return f;
		default: return f;
	}
}

class LowerEmitter
{
public:
	LowerEmitter(const MicroVuState& mvu, uint32_t lower, int32_t backupReg, bool backup)
		: m_vu(mvu.Regs())
		, m_unit(mvu.vuIndex)
		, m_code(lower)
		, m_backupReg(backupReg)
		, m_backup(backup)
		, m_targetLater(mvu.branchTargetLater != 0)
		, m_dataMem(mvu.macroMode ? nullptr : mvu.Regs().dataMem)
	{
	}

	void emit(const LowerForm& f, uint32_t pc);
	// The compare of a conditional branch; returns the host condition under which it is taken.
	X86CondCode branchTest(const LowerForm& f)
	{
		branchSource(eax, fieldIs(m_code));
		if (f.cond == Cond::Eq || f.cond == Cond::Ne)
		{
			branchSource(ecx, fieldIt(m_code));
			x86Cmp(eax, ecx);
		}
		else
			x86Cmp(eax, 0);
		switch (f.cond)
		{
			case Cond::Eq: return X86CondCode::E;
			case Cond::Ne: return X86CondCode::NE;
			case Cond::Ltz: return X86CondCode::L;
			case Cond::Gtz: return X86CondCode::G;
			case Cond::Lez: return X86CondCode::LE;
			default: return X86CondCode::GE;
		}
	}
	// The VF register xmm0 holds as the register file does: from the caller (a whole-register SQ
	// of it stores it without a load), then what a whole-register LQ or SQ leaves there on every
	// path, -1 none.
	int32_t xmm0Holds = -1;

private:
	X86Indirect32 vi(uint32_t n) const { return at32(&m_vu.VI[n].UL[0]); }
	X86Indirect16 vi16(uint32_t n) const { return at16(&m_vu.VI[n].US[0]); }
	X86Indirect32 vf(uint32_t r, int f) const { return at32(&m_vu.VF[r].UL[f]); }

	// vuViWriteBackedUp: the old value in the backup, then the write of eax (never VI 0).
	void backedUpWrite(uint32_t n)
	{
		if (m_backup)
		{
			x86MovMemImm(at32(&m_vu.viBackupReg), int32_t(n));
			x86MovMemImm(X86Indirect8::FromPointer(&m_vu.viBackupCountdown), 2);
			x86MovExtendLoad16(false, edx, vi16(n));
			x86MovStore(at32(&m_vu.viBackupValue), edx);
		}
		x86And(eax, 0xFFFF);
		x86MovStore(vi(n), eax);
	}

	// The dest fields of VF[ft] from the 32-bit value in reg.
	void storeScalarFields(uint32_t ft, uint32_t dest, const X86Reg32& reg)
	{
		for (int f = 0; f < 4; ++f)
			if (destHas(dest, f))
				x86MovStore(vf(ft, f), reg);
	}

	// ECX = the host offset of the quadword (base VI[is] in the form's way), EDX = the data
	// memory where the code does not hold its address. For VU0 a quadword number with bit 10 set
	// jumps away through slow.
	void address(const LowerForm& f, uint32_t base, std::vector<X86ForwardJump32>& slow)
	{
		x86MovExtendLoad16(false, ecx, vi16(base));
		if (f.addr == Addr::Offset && imm11(m_code))
			x86Add(ecx, imm11(m_code));
		else if (f.addr == Addr::Decrement && base != 0)
			x86Sub(ecx, 1); // VI 0 stays 0
		if (m_unit == 0)
		{
			x86TestRegImm(ecx, 0x400);
			slow.emplace_back(X86CondCode::NE);
			x86And(ecx, 0xFF);
		}
		else
			x86And(ecx, 0x3FF);
		x86Shl(ecx, 4);
		if (!m_dataMem)
			x86MovLoad(edx, at32(&m_vu.dataMem));
	}

	// viStep: the base register moved by delta (never VI 0).
	void stepBase(uint32_t n, int32_t delta)
	{
		if (n == 0)
			return;
		// The sum on AX: EAX holds it zero-extended.
		x86MovRegImm(eax, delta & 0xFFFF);
		x86EmitAluRegMem(0, ax, vi16(n));
		x86MovStore(vi(n), eax);
	}

	X86Indirect32 dataField(int f) const
	{
		X86Indirect32 m;
		if (m_dataMem)
			m.Build(1, int32_t(uintptr_t(m_dataMem)) + 4 * f, x86Empty32, ecx);
		else
			m.Build(1, 4 * f, edx, ecx);
		return m;
	}

	void emitMemory(const LowerForm& f);
	void emitDivider(Kind kind);
	void emitFlagOp(const LowerForm& f);
	void emitBranch(const LowerForm& f, uint32_t pc);
	// EAX or ECX = the branch source of VI n as the conditional branches read it (the value before
	// the previous pair's integer write), sign-extended.
	void branchSource(const X86Reg32& reg, uint32_t n)
	{
		if (m_backupReg != MvuBackupUnknown)
		{
			// Known when the block was compiled: no backup running, or the one of VI m_backupReg.
			x86MovExtendLoad16(true, reg, int32_t(n) == m_backupReg ? at16(&m_vu.viBackupValue) : vi16(n));
			return;
		}
		x86MovExtendLoad16(true, reg, vi16(n));
		x86Cmp(X86Indirect8::FromPointer(&m_vu.viBackupCountdown), 0);
		X86ForwardJump8 none(X86CondCode::E);
		x86Cmp(at32(&m_vu.viBackupReg), int32_t(n));
		X86ForwardJump8 other(X86CondCode::NE);
		x86MovExtendLoad16(true, reg, at16(&m_vu.viBackupValue));
		none.SetTarget();
		other.SetTarget();
	}

	const VuRegisterFile& m_vu;
	uint32_t m_unit;
	uint32_t m_code;
	int32_t m_backupReg;
	bool m_backup;
	bool m_targetLater;
	// The data memory's address in the unit's blocks, whose cache goes when it moves (EDX holds it
	// in macro operations).
	const uint8_t* m_dataMem;
};

void LowerEmitter::emitMemory(const LowerForm& f)
{
	const uint32_t c = m_code;
	const uint32_t dest = fieldDest(c);
	// The base register: is for the loads, it for the stores (ISW's is).
	const uint32_t base = (f.kind == Kind::StoreQuad) ? fieldIt(c) : fieldIs(c);
	if (f.kind == Kind::LoadInt && fieldIt(c) == 0)
		return;
	if (f.kind == Kind::LoadQuad && fieldFt(c) == 0 && (f.addr == Addr::Offset || base == 0))
		return;

	std::vector<X86ForwardJump32> slow;
	address(f, base, slow);
	switch (f.kind)
	{
		case Kind::LoadQuad:
		{
			const uint32_t ft = fieldFt(c);
			if (ft == 0)
				break;
			if (dest == 15)
			{
				x86SimdMovLoad(X86Simd::MOVUPS, xmm0, dataField(0));
				x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(&m_vu.VF[ft]), xmm0);
				break;
			}
			for (int i = 0; i < 4; ++i)
				if (destHas(dest, i))
				{
					x86MovLoad(eax, dataField(i));
					x86MovStore(vf(ft, i), eax);
				}
			break;
		}
		case Kind::StoreQuad:
		{
			const uint32_t fs = fieldFs(c);
			if (dest == 15)
			{
				if (xmm0Holds != int32_t(fs))
					x86SimdMovLoad(X86Simd::MOVAPS, xmm0, X86Indirect::FromPointer(&m_vu.VF[fs]));
				x86SimdMovStore(X86Simd::MOVUPS, dataField(0), xmm0);
				break;
			}
			for (int i = 0; i < 4; ++i)
				if (destHas(dest, i))
				{
					x86MovLoad(eax, vf(fs, i));
					x86MovStore(dataField(i), eax);
				}
			break;
		}
		case Kind::LoadInt:
		{
			// The backed-up write of the old value, then each dest field in turn (the last wins).
			const uint32_t it = fieldIt(c);
			x86MovLoad(eax, vi(it));
			int last = -1;
			for (int i = 0; i < 4; ++i)
				if (destHas(dest, i))
					last = i;
			if (last >= 0)
				x86MovLoad(eax, dataField(last));
			backedUpWrite(it);
			break;
		}
		case Kind::StoreInt:
			x86MovExtendLoad16(false, eax, vi16(fieldIt(c)));
			for (int i = 0; i < 4; ++i)
				if (destHas(dest, i))
					x86MovStore(dataField(i), eax);
			break;
		default: break;
	}
	if (f.addr == Addr::Increment)
		stepBase(base, 1);
	else if (f.addr == Addr::Decrement)
		stepBase(base, -1);

	const int32_t held = xmm0Holds;
	xmm0Holds = -1;
	if (slow.empty())
	{
		if (dest == 15 && f.kind == Kind::LoadQuad && fieldFt(c) != 0)
			xmm0Holds = int32_t(fieldFt(c));
		else if (dest == 15 && f.kind == Kind::StoreQuad)
			xmm0Holds = int32_t(fieldFs(c));
		else if (f.kind == Kind::StoreInt || f.kind == Kind::LoadInt)
			xmm0Holds = held;
		return;
	}
	// The interpreter's routine does the whole operation, base register steps included.
	X86ForwardJump32 done;
	for (X86ForwardJump32& j : slow)
		j.SetTarget();
	mvuEmitRoutineCall(m_vu, c, mvuLowerRoutine(m_unit, c));
	done.SetTarget();
}

// The divider's quotient or root into newQ where both operands and the result lie inside IEEE's
// normal range: there the model's division and square root, rounded to nearest, are IEEE's. They
// are computed in double precision under the blocks' own MXCSR word (round toward zero), which
// leaves the exact result cut to 53 bits, then rounded to single precision by adding half a
// single's last place to that magnitude and cutting again: a quotient or root of single operands
// is never exactly halfway between two singles, so the cut result is at or above the halfway
// point exactly where the exact one is above it. Other operands, a zero divisor included, and
// results of exponent 0, 1 or 255 or of the largest magnitude (where the cut conversion leaves an
// overflow) run the interpreter's routine.
alignas(16) const uint64_t halfSingleUlp[2] = {1ull << 28, 0}; // in a double's bits
const X86SimdOpcode CVTSS2SD = X86Simd::op(0xF3, 0x5A);
const X86SimdOpcode CVTSD2SS = X86Simd::op(0xF2, 0x5A);

// reg (a double) rounded to the nearest single, as above.
void roundToSingle(const X86RegXmm& reg)
{
	x86SimdRegMem(X86Simd::PADD.Q, reg, X86Indirect::FromPointer(halfSingleUlp));
	x86SimdRegReg(CVTSD2SS, reg, reg);
}

void LowerEmitter::emitDivider(Kind kind)
{
	const uint32_t c = m_code;
	const uint32_t fsf = (c >> 21) & 3, ftf = (c >> 23) & 3;
	std::vector<X86ForwardJump32> slow;
	// An exponent of 0 or 255 in reg leaves through slow; EDX is scratch.
	auto normalOnly = [&](const X86Reg32& reg) {
		x86MovRegReg(edx, reg);
		x86And(edx, 0x7F800000);
		slow.emplace_back(X86CondCode::E);
		x86Cmp(edx, 0x7F800000);
		slow.emplace_back(X86CondCode::E);
	};
	x86MovLoad(ecx, vf(fieldFt(c), int(ftf)));
	normalOnly(ecx);
	if (kind != Kind::Sqrt)
	{
		x86MovLoad(eax, vf(fieldFs(c), int(fsf)));
		normalOnly(eax);
	}
	const X86Indirect32 status = at32(&m_vu.statusflag);
	x86And(status, int32_t(~0x30u));
	if (kind != Kind::Div)
	{
		// The root of the magnitude; a negative radicand sets I and its sticky bit.
		x86TestRegImm(ecx, int32_t(0x80000000u));
		X86ForwardJump8 positive(X86CondCode::E);
		x86Or(status, 0x410);
		x86And(ecx, 0x7FFFFFFF);
		positive.SetTarget();
	}
	x86SimdRegReg(X86Simd::op(0x66, 0x6E), xmm1, ecx); // movd
	x86SimdRegReg(CVTSS2SD, xmm1, xmm1);
	if (kind != Kind::Div)
	{
		x86SimdRegReg(X86Simd::SQRT.SD, xmm1, xmm1);
		roundToSingle(xmm1);
		if (kind != Kind::Sqrt)
			x86SimdRegReg(CVTSS2SD, xmm1, xmm1); // RSQRT divides by the rounded root
	}
	if (kind != Kind::Sqrt)
	{
		x86SimdRegReg(X86Simd::op(0x66, 0x6E), xmm0, eax);
		x86SimdRegReg(CVTSS2SD, xmm0, xmm0);
		x86SimdRegReg(X86Simd::DIV.SD, xmm0, xmm1);
		roundToSingle(xmm0);
	}
	x86SimdRegReg(X86Simd::op(0x66, 0x7E), kind == Kind::Sqrt ? xmm1 : xmm0, eax); // movd eax, result
	if (kind != Kind::Sqrt)
	{
		mvuEmitModelRangeTest(slow);
		x86MovRegReg(edx, eax);
		x86And(edx, 0x7FFFFFFF);
		x86Cmp(edx, 0x7F7FFFFF); // the largest magnitude: perhaps a cut overflow
		slow.emplace_back(X86CondCode::E);
	}
	x86MovStore(at32(&m_vu.newQ.UL[0]), eax);
	X86ForwardJump32 done;
	for (X86ForwardJump32& j : slow)
		j.SetTarget();
	if (kind == Kind::Sqrt)
	{
		// A zero radicand (exponent 0) is +0 without a flag; only exponent 255 needs the routine.
		x86MovLoad(ecx, vf(fieldFt(c), int(ftf)));
		x86TestRegImm(ecx, 0x7F800000);
		X86ForwardJump8 notZero(X86CondCode::NE);
		x86And(status, int32_t(~0x30u));
		x86MovMemImm(at32(&m_vu.newQ.UL[0]), 0);
		X86ForwardJump32 zeroDone;
		notZero.SetTarget();
		mvuEmitRoutineCall(m_vu, c, mvuLowerRoutine(m_unit, c));
		zeroDone.SetTarget();
	}
	else
	{
		mvuEmitRoutineCall(m_vu, c, mvuLowerRoutine(m_unit, c));
	}
	done.SetTarget();
}

// The flag operations on the flag registers as the pipelines left them (VI 16, 17, 18); their
// results go to VI directly, without the write backup.
void LowerEmitter::emitFlagOp(const LowerForm& f)
{
	const uint32_t c = m_code;
	const uint32_t it = fieldIt(c);
	const int32_t imm12 = int32_t(((c >> 10) & 0x800) | (c & 0x7FF));
	const int32_t imm24 = int32_t(c & 0xFFFFFF);
	// EAX = 1 when cc holds, else 0.
	auto setResult = [](X86CondCode cc) {
		x86SetccReg(cc, al);
		x86MovExtendReg8(false, eax, al);
	};
	switch (f.kind)
	{
		case Kind::StatusTest:
			if (it == 0)
				return;
			x86MovLoad(eax, vi(VuRegStatus));
			if (f.test == 0)
			{
				x86And(eax, 0xFFF);
				x86Cmp(eax, imm12);
				setResult(X86CondCode::E);
			}
			else
			{
				(f.test == 1 ? x86And : x86Or)(eax, imm12);
				x86And(eax, 0xFFF);
			}
			x86MovStore(vi(it), eax);
			return;
		case Kind::Fsset:
			x86MovLoad(eax, vi(VuRegStatus));
			x86And(eax, 0x3F);
			if (imm12 & 0xFC0)
				x86Or(eax, imm12 & 0xFC0);
			x86MovStore(at32(&m_vu.statusflag), eax);
			return;
		case Kind::MacTest:
			if (it == 0)
				return;
			x86MovExtendLoad16(false, eax, vi16(VuRegMac));
			x86MovExtendLoad16(false, ecx, vi16(fieldIs(c)));
			if (f.test == 0)
			{
				x86Cmp(eax, ecx);
				setResult(X86CondCode::E);
			}
			else
				(f.test == 1 ? x86And : x86Or)(eax, ecx);
			x86MovStore(vi(it), eax);
			return;
		case Kind::ClipTest:
			x86MovLoad(eax, vi(VuRegClip));
			switch (f.test)
			{
				case 0: // every bit equal
					x86Xor(eax, imm24);
					x86TestRegImm(eax, 0xFFFFFF);
					setResult(X86CondCode::E);
					break;
				case 1: // any common bit
					x86TestRegImm(eax, imm24);
					setResult(X86CondCode::NE);
					break;
				default: // all 24 bits set between them
					x86Or(eax, imm24);
					x86And(eax, 0xFFFFFF);
					x86Cmp(eax, 0xFFFFFF);
					setResult(X86CondCode::E);
					break;
			}
			x86MovStore(vi(1), eax);
			return;
		case Kind::Fcset:
			x86MovMemImm(at32(&m_vu.clipflag), imm24);
			x86MovMemImm(vi(VuRegClip), imm24);
			return;
		case Kind::Fcget:
			if (it == 0)
				return;
			x86MovLoad(eax, vi(VuRegClip));
			x86And(eax, 0xFFF);
			x86MovStore(vi(it), eax);
			return;
		default: return;
	}
}

void LowerEmitter::emitBranch(const LowerForm& f, uint32_t pc)
{
	const uint32_t c = m_code;
	const uint32_t mask = m_unit ? 0x3FFF : 0xFFF;
	// TPC holds pc + 8 while the pair runs; a branch here starts with no countdown running.
	const uint32_t tpc = pc + 8;
	std::vector<X86ForwardJump8> notTaken;
	if (f.cond != Cond::Always)
		notTaken.emplace_back(X86CondCode(int32_t(branchTest(f)) ^ 1));
	if (f.registerJump)
	{
		x86MovExtendLoad16(false, eax, vi16(fieldIs(c)));
		x86Shl(eax, 3);
		x86MovStore(at32(&m_vu.branchTarget), eax);
	}
	else if (!m_targetLater)
		x86MovMemImm(at32(&m_vu.branchTarget), int32_t((tpc + 8 * uint32_t(imm11(c))) & mask));
	if (f.link && fieldIt(c))
		x86MovMemImm(vi(fieldIt(c)), int32_t(((tpc + 8) >> 3) & 0xFFFF));
	// takeBranch's 2 with its pair's end folded in: the block emits no count of its own here.
	x86MovMemImm(at32(&m_vu.branchCountdown), 1);
	for (X86ForwardJump8& j : notTaken)
		j.SetTarget();
}

void LowerEmitter::emit(const LowerForm& f, uint32_t pc)
{
	const uint32_t c = m_code;
	const uint32_t ft = fieldFt(c), fs = fieldFs(c), dest = fieldDest(c);
	const X86Indirect32 r = vi(VuRegR);
	switch (f.kind)
	{
		case Kind::LoadQuad:
		case Kind::StoreQuad:
		case Kind::LoadInt:
		case Kind::StoreInt: return emitMemory(f);
		case Kind::Branch: return emitBranch(f, pc);
		case Kind::Div:
		case Kind::Sqrt:
		case Kind::Rsqrt: return emitDivider(f.kind);
		case Kind::StatusTest:
		case Kind::MacTest:
		case Kind::ClipTest:
		case Kind::Fsset:
		case Kind::Fcset:
		case Kind::Fcget: return emitFlagOp(f);
		case Kind::Efu:
			mvuEmitEfu(m_vu, m_unit, c);
			return;
		case Kind::Xtop:
		case Kind::Xitop:
		{
			// VI[it] = VIF1's TOP or ITOP (VU0: VIF0's ITOP, and XTOP does nothing), 16 bits. On
			// the VU1 thread VIF1's registers are that thread's copies: chosen by the thread that
			// compiles the block, which is the thread that runs VU1's code.
			const uint32_t it = fieldIt(c);
			if (it == 0 || (m_unit == 0 && f.kind == Kind::Xtop))
				return;
			const VifReg reg = f.kind == Kind::Xitop ? VifItop : VifTop;
			const uint32_t* source = &eeHwReg32(EeHwAddr::Vif0Stat + VifItop);
			if (m_unit)
			{
				Vu1WorkerThread* worker = vu1CurrentWorker();
				source = worker ? &worker->vifRegsCopy[(reg & 0xFF) / 4] : &eeHwReg32(EeHwAddr::Vif1Stat + reg);
			}
			x86MovExtendLoad16(false, eax, at16(source));
			x86MovStore(vi(it), eax);
			return;
		}
		case Kind::Move:
		case Kind::Mr32:
			// A MOVE to VF00, the usual lower filler, emits nothing.
			if (ft == 0 || dest == 0)
				return;
			x86SimdMovLoad(X86Simd::MOVAPS, xmm0, X86Indirect::FromPointer(&m_vu.VF[fs]));
			if (f.kind == Kind::Mr32)
				x86SimdRegRegImm(X86Simd::PSHUFD, xmm0, xmm0, 0x39);
			if (dest != 15)
			{
				x86SimdMovLoad(X86Simd::MOVAPS, xmm1, X86Indirect::FromPointer(&m_vu.VF[ft]));
				vuMergeXmmFields(xmm1, xmm0, int32_t(dest), false);
			}
			x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(&m_vu.VF[ft]), dest == 15 ? xmm0 : xmm1);
			return;
		case Kind::Mfir:
			if (ft == 0)
				return;
			x86MovExtendLoad16(true, eax, vi16(fieldIs(c)));
			return storeScalarFields(ft, dest, eax);
		case Kind::Mtir:
			if (fieldIt(c) == 0)
				return;
			x86MovLoad(eax, vf(fs, int(fieldFsf(c))));
			return backedUpWrite(fieldIt(c));
		case Kind::Mfp:
			if (ft == 0)
				return;
			x86MovLoad(eax, vi(VuRegP));
			return storeScalarFields(ft, dest, eax);
		case Kind::Rinit:
		case Kind::Rxor:
			x86MovLoad(eax, vf(fs, int(fieldFsf(c))));
			if (f.kind == Kind::Rxor)
				x86Xor(eax, r);
			x86And(eax, 0x7FFFFF);
			x86Or(eax, 0x3F800000);
			x86MovStore(r, eax);
			return;
		case Kind::Rget:
			if (ft == 0)
				return;
			x86MovLoad(eax, r);
			return storeScalarFields(ft, dest, eax);
		case Kind::Rnext:
			if (ft == 0)
				return;
			// R = ((R << 1) ^ bit 22 ^ bit 4) keeping 23 bits, as a value in [1, 2).
			x86MovLoad(edx, r);
			x86MovRegReg(eax, edx);
			x86Shr(eax, 4);
			x86MovRegReg(ecx, edx);
			x86Shr(ecx, 22);
			x86Xor(eax, ecx);
			x86And(eax, 1);
			x86Shl(edx, 1);
			x86Xor(edx, eax);
			x86And(edx, 0x7FFFFF);
			x86Or(edx, 0x3F800000);
			x86MovStore(r, edx);
			return storeScalarFields(ft, dest, edx);
		default: return;
	}
}
} // namespace

bool mvuHasLowerEmitter(uint32_t lower)
{
	const Kind kind = decode(lower).kind;
	return kind != Kind::None && (kind == Kind::Move || mvuEmitSwitches.lower);
}

bool mvuEmitLower(const MicroVuState& mvu, uint32_t pc, uint32_t lower, int32_t backupReg, int32_t* xmm0Holds, bool backup)
{
	const int32_t held = xmm0Holds ? *xmm0Holds : -1;
	if (xmm0Holds)
		*xmm0Holds = -1;
	if (!mvuHasLowerEmitter(lower))
		return false;
	const LowerForm f = decode(lower);
	if (f.kind == Kind::Branch && mvu.macroMode)
		return false;
	LowerEmitter emitter(mvu, lower, backupReg, backup);
	const bool memory = f.kind == Kind::LoadQuad || f.kind == Kind::StoreQuad || f.kind == Kind::LoadInt || f.kind == Kind::StoreInt;
	emitter.xmm0Holds = memory ? held : -1;
	emitter.emit(f, pc);
	if (xmm0Holds)
		*xmm0Holds = memory ? emitter.xmm0Holds : -1;
	return true;
}

X86CondCode mvuEmitBranchTest(const MicroVuState& mvu, uint32_t lower)
{
	LowerEmitter emitter(mvu, lower, -1, true);
	return emitter.branchTest(decode(lower));
}

void mvuEmitModelRangeTest(std::vector<X86ForwardJump32>& slow)
{
	x86MovRegReg(edx, eax);
	x86And(edx, 0x7F800000);
	x86Cmp(edx, 0x00800000);
	slow.emplace_back(X86CondCode::BE);
	x86Cmp(edx, 0x7F800000);
	slow.emplace_back(X86CondCode::E);
}

bool mvuXgkickDelayed(const MicroVuState& mvu)
{
	return mvu.vuIndex == 1 && mvuEmitSwitches.lower && g_emuConfig.Gamefixes.XgKickHack;
}

bool mvuIsXgkick(uint32_t lower)
{
	return (lower & 0xFE0007FFu) == 0x800006FCu;
}

void mvuEmitXgkickAddress(const MicroVuState& mvu, uint32_t lower)
{
	const uint32_t is = fieldIs(lower);
	if (is)
		x86MovExtendLoad16(false, eax, at16(&mvu.Regs().VI[is].US[0]));
	else
		x86Xor(eax, eax);
	x86MovStore(at32(&mvu.xgkickAddress), eax);
}

void mvuEmitXgkickTransfer(const MicroVuState& mvu)
{
	x86MovLoad(ecx, at32(&mvu.xgkickAddress));
	x86CallRel32(reinterpret_cast<const void*>(vuXgkickTransfer));
}

void mvuEmitRoutineCall(const VuRegisterFile& vu, uint32_t word, VuOpRoutine routine)
{
	x86MovMemImm(at32(&vu.code), int32_t(word));
	x86CallRel32(reinterpret_cast<const void*>(routine));
}

VuOpRoutine mvuLowerRoutine(uint32_t unit, uint32_t lower)
{
	if ((lower >> 25) != 0x40)
		return vuLowerOpTable[unit][lower >> 25];
	const uint32_t op = lower & 0x3f;
	if (op >= 0x3c)
		return vuLower2SubTable[unit][op & 3][(lower >> 6) & 0x1f];
	return vuLower2Table[unit][op];
}

uint32_t mvuLowerBackupWrite(uint32_t lower)
{
	// Integer arithmetic to id or it, ILW and ILWR to it, MTIR to it (VI 0: no write at all).
	const uint32_t it = (lower >> 16) & 15;
	switch (lower >> 25)
	{
		case 0x04: return it; // ILW
		case 0x08:
		case 0x09: return it; // IADDIU, ISUBIU
		case 0x40: break;
		default: return 0;
	}
	switch (lower & 0x3F)
	{
		case 0x30:
		case 0x31:
		case 0x34:
		case 0x35: return (lower >> 6) & 15; // IADD, ISUB, IAND, IOR
		case 0x32: return it; // IADDI
		case 0x3C: return ((lower >> 6) & 0x1F) == 0x0F ? it : 0; // MTIR
		case 0x3E: return ((lower >> 6) & 0x1F) == 0x0F ? it : 0; // ILWR
		default: return 0;
	}
}
