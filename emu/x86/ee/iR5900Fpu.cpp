// COP1 recompilers for the transfers, MOV.S/ABS.S/NEG.S, MAX.S/MIN.S and the compares. These
// entries work on the homes in cop1Regs (a cached XMM copy of a source is written back first, one
// of the destination dropped), so each is integer code, bit for bit the console's number model:
// exponent-0 patterns are zeros of either sign, everything else orders by sign and magnitude.
// Arithmetic and conversions are in iR5900FpuArith.cpp.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/R5900.h"
#include "System/Base/Config.h"

#include "emitter/x86instructions.h"

#include <initializer_list>

namespace
{
using namespace Fcr31Bits;

// ft, fs and fd sit where rt, rd and sa sit in the integer instructions.
int ft() { return recRt(); }
int fs() { return recRd(); }
int fd() { return recSa(); }

X86Indirect fpr(int n)
{
	return X86Indirect::FromPointer(&cop1Regs.fpr[n]);
}

X86Indirect fcr31()
{
	return X86Indirect::FromPointer(&cop1Regs.fcr[31]);
}

void clearOverflowUnderflow()
{
	x86And(X86Indirect32(fcr31()), int32_t(~(FlagO | FlagU)));
}

// r := the pattern in r as an ordered integer: for exponent 0 a zero (-1 with the sign set when
// signedZeros, -0 below +0), else its magnitude negated when the sign is set. scratch is
// overwritten.
void orderKey(const X86Reg32& r, const X86Reg32& scratch, bool signedZeros)
{
	x86TestRegImm(r, 0x7F800000);
	X86ForwardJump8 notZero(X86CondCode::NE);
	if (signedZeros)
		x86Sar(r, 31);
	else
		x86Xor(r, r);
	X86ForwardJump8 done(X86CondCode::Always);
	notZero.SetTarget();
	x86MovRegReg(scratch, r);
	x86And(r, 0x7FFFFFFF);
	x86Sar(scratch, 31);
	x86Xor(r, scratch);
	x86Sub(r, scratch);
	done.SetTarget();
}

// The homes of the sources made current, the destination's cached copy dropped.
void useHomes(std::initializer_list<int> sources, int destination = -1)
{
	for (int n : sources)
		recDeleteCop1XMMreg(n, 1);
	if (destination >= 0)
		recDeleteCop1XMMreg(destination, 2);
}

// EAX, ECX and EDX taken from the x86 register cache (a guest value there goes home first).
struct Scratch
{
	Scratch()
	{
		for (int r : {0, 1, 2})
			recAllocX86reg(r, RecX86Temp, 0, 0);
	}
	~Scratch()
	{
		for (int r : {0, 1, 2})
			recFreeX86reg(r);
	}
};

// The FpuCompare game fix's operand clamp (normal precision only): an exponent-255 pattern other
// than 0x7F800000 (an x86 NaN or minus infinity) compares as -MAX, 0xFF7FFFFF.
void compareClamp(const X86Reg32& r)
{
	x86MovRegReg(edx, r);
	x86And(edx, 0x7F800000);
	x86Cmp(edx, 0x7F800000);
	X86ForwardJump8 finite(X86CondCode::NE);
	x86Cmp(r, 0x7F800000);
	X86ForwardJump8 plusInfinity(X86CondCode::E);
	x86MovRegImm(r, int32_t(0xFF7FFFFF));
	finite.SetTarget();
	plusInfinity.SetTarget();
}

// EAX := key of fs, ECX := key of ft, then CMP EAX, ECX.
void compareKeys(bool signedZeros, bool clamp = false)
{
	x86MovLoad(eax, fpr(fs()));
	x86MovLoad(ecx, fpr(ft()));
	if (clamp)
	{
		compareClamp(eax);
		compareClamp(ecx);
	}
	orderKey(eax, edx, signedZeros);
	orderKey(ecx, edx, signedZeros);
	x86Cmp(eax, ecx);
}

// FCR31's C := the condition cc of the key compare of fs with ft.
void compare(X86CondCode cc)
{
	useHomes({fs(), ft()});
	const Scratch scratch;
	compareKeys(false, g_emuConfig.Gamefixes.FpuCompareHack && !g_emuConfig.Cpu.Recompiler.fpuFullMode);
	x86SetccReg(cc, al);
	x86Movzx(eax, al);
	x86Shl(eax, 23);
	x86And(X86Indirect32(fcr31()), int32_t(~FlagC));
	x86Or(X86Indirect32(fcr31()), eax);
}

// fd := fs with mask applied by op (AND clears, XOR flips the sign); O and U cleared.
void signOp(const X86Group1Op& op, uint32_t mask)
{
	useHomes({fs()}, fd());
	const Scratch scratch;
	x86MovLoad(eax, fpr(fs()));
	op(eax, int32_t(mask));
	x86MovStore(fpr(fd()), eax);
	clearOverflowUnderflow();
}

// MAX.S: fd := ft when fs < ft, else fs. MIN.S: fd := ft when ft < fs, else fs; -0 below +0. O
// and U cleared.
void maxMin(bool max)
{
	useHomes({fs(), ft()}, fd());
	const Scratch scratch;
	compareKeys(true);
	x86MovLoad(eax, fpr(fs()));
	X86ForwardJump8 keep(max ? X86CondCode::GE : X86CondCode::LE);
	x86MovLoad(eax, fpr(ft()));
	keep.SetTarget();
	x86MovStore(fpr(fd()), eax);
	clearOverflowUnderflow();
}

// GPR rt := the 32-bit value at source, sign-extended.
void moveToGpr(const X86Indirect& source)
{
	const int rt = recRt();
	if (rt == 0)
		return;
	const Scratch scratch;
	recPrepareGprForWrite(rt, false);
	x86MovLoad(eax, source);
	recStoreEaxSignExtended(rt, false);
}
}

void recMFC1()
{
	recDeleteCop1XMMreg(fs(), 1);
	moveToGpr(fpr(fs()));
}

// FCR0 answers for control registers 1-15 and FCR31 for 16-30.
void recCFC1() { moveToGpr(X86Indirect::FromPointer(&cop1Regs.fcr[fs() < 16 ? 0 : 31])); }

void recMTC1()
{
	recDeleteCop1XMMreg(fs(), 2);
	const Scratch scratch;
	recLoadGprLow(eax, recRt());
	x86MovStore(fpr(fs()), eax);
}

// Only FCR31 takes writes: C, the flags and the sticky flags; bits 24 and 0 always read 1.
void recCTC1()
{
	if (fs() != 31)
		return;
	const Scratch scratch;
	recLoadGprLow(eax, recRt());
	x86And(eax, int32_t(Fcr31Writable));
	x86Or(eax, int32_t(Fcr31Fixed));
	x86MovStore(fcr31(), eax);
}

void recMOV_S()
{
	useHomes({fs()}, fd());
	const Scratch scratch;
	x86MovLoad(eax, fpr(fs()));
	x86MovStore(fpr(fd()), eax);
}

void recABS_S() { signOp(x86And, 0x7FFFFFFF); }
void recNEG_S() { signOp(x86Xor, 0x80000000); }
void recMAX_S() { maxMin(true); }
void recMIN_S() { maxMin(false); }

void recC_F() { x86And(X86Indirect32(fcr31()), int32_t(~FlagC)); }
void recC_EQ() { compare(X86CondCode::E); }
void recC_LT() { compare(X86CondCode::L); }
void recC_LE() { compare(X86CondCode::LE); }
