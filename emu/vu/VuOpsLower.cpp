// VU lower operations of both units: integer arithmetic, moves, loads and stores, branches,
// FDIV and EFU operations, flag operations, random numbers, XGKICK and the VIF register reads;
// with their register usage.
#include "vu/VuOpsCommon.h"
#include "hw/EeHwRegisters.h"
#include "vu/Vu1Ring.h"

// Executes the lower half of a VU instruction pair for both units, and describes for each
// operation the registers, pipe and cycles it uses. The routines take no arguments: each reads the
// instruction word from its unit's code field, which must be set before an operation or its
// analysis is called. Operation and analysis tables are parallel, filled at the same indices by
// fillLowerUnit, with two further dispatch levels below entry 0x40. Slow results go to newQ and
// newP, and branches set a target and a countdown, so neither takes effect inside the routine
// itself. XGKICK leaves through the hooks in vuGifPath1.
VuGifPath1 vuGifPath1 = {nullptr, nullptr, nullptr};

namespace
{
constexpr uint32_t Vif0Itop = 0x100038D0;

// Host address of quadword index q (16-bit) of a unit's data memory.
template <int N>
uint32_t* vuDataPointer(uint32_t q)
{
	// Callers add signed offsets in 32 bits, and this mask wraps the sum back to 16. Base 0 with
	// offset -1 becomes index 0xFFFF, byte address 0xFFFF0, which the VU1 mask below turns into
	// 0x3FF0, the last quadword of its memory.
	const uint32_t a = (q & 0xFFFF) * 16;
	if (N == 1)
		return reinterpret_cast<uint32_t*>(VU1.dataMem + (a & 0x3FFF));
	// Bit 0x4000 of the byte address is bit 0x400 of the quadword index, so on VU0 an index such
	// as 0x405 means the window, while 0x105 wraps within VU0's own 4 KB.
	if (a & 0x4000)
	{
		// VU0's window onto VU1's registers: VU1 must not be running elsewhere meanwhile.
		vu1Ring().WaitForIdle();
		// The offset counts from the start of the VU1 object, so the window depends on the order
		// and size of the members at the front of VuRegisterFile. Index 0x405 gives byte 0x4050
		// and offset 0x50.
		return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&VU1) + (a & 0x3FF));
	}
	return reinterpret_cast<uint32_t*>(VU0.dataMem + (a & 0xFFF));
}

// Loads quadword q into the fields of ft named by dest. With ft VF0 nothing happens, not even the
// wait of VU0's window onto VU1.
template <int N>
void loadQuad(VuRegisterFile& vu, uint32_t q)
{
	if (vuFt(vu.code) == 0)
		return;
	const uint32_t* p = vuDataPointer<N>(q);
	vuSetFtFields(vu, [&](int f) { return p[f]; });
}

// Stores the fields of fs named by dest to quadword q.
template <int N>
void storeQuad(VuRegisterFile& vu, uint32_t q)
{
	// Unlike loadQuad there is no test for VF0, which is a valid source. The address is resolved
	// first, so a VU0 store through the window waits for VU1 even when dest names no field.
	uint32_t* p = vuDataPointer<N>(q);
	const VuVector v = vu.VF[vuFs(vu.code)];
	vuSetDestFields(p, vuDest(vu.code), [&](int f) { return v.UL[f]; });
}

// Adds delta to VI[n] modulo 0x10000, so stepping 0 by -1 gives 0xFFFF; VI[0] is left alone. The
// step records no VI backup, so it does not itself make a later conditional branch see the old
// value.
void viStep(VuRegisterFile& vu, uint32_t n, int delta)
{
	if (n != 0)
		vu.VI[n].UL[0] = (vu.VI[n].UL[0] + static_cast<uint32_t>(delta)) & 0xFFFF;
}

// --- Loads and stores ----------------------------------------------------------------------------

template <int N>
void opLQ()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	loadQuad<N>(vu, vuViGet(vu, vuIs(c)) + static_cast<uint32_t>(vuImm11(c)));
}

// The address register is it here and is in opLQ, because the vector operand takes the other slot:
// fs shares its bits with is, and ft shares its bits with it.
template <int N>
void opSQ()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	storeQuad<N>(vu, vuViGet(vu, vuIt(c)) + static_cast<uint32_t>(vuImm11(c)));
}

template <int N>
void opLQI()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t is = vuIs(vu.code);
	loadQuad<N>(vu, vuViGet(vu, is));
	// The step follows the load, so the address is the value before the increment. It happens even
	// when ft is VF0 and the load did nothing.
	viStep(vu, is, 1);
}

template <int N>
void opLQD()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t is = vuIs(vu.code);
	// The decrement must come before the load, since the address is the stepped value: with 0x10
	// in is, quadword 0x0F is read.
	viStep(vu, is, -1);
	loadQuad<N>(vu, vuViGet(vu, is));
}

template <int N>
void opSQI()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t it = vuIt(vu.code);
	storeQuad<N>(vu, vuViGet(vu, it));
	// Post-increment, as in opLQI: the store has already used the old value of it.
	viStep(vu, it, 1);
}

template <int N>
void opSQD()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t it = vuIt(vu.code);
	// Pre-decrement, as in opLQD: the store below reads the register again to get the stepped
	// address.
	viStep(vu, it, -1);
	storeQuad<N>(vu, vuViGet(vu, it));
}

// Loads the low 16 bits of a memory word into it. Offset selects between the form with the 11-bit
// signed immediate and the form that uses is alone. With it VI[0] the routine returns before
// resolving the address, so no window wait happens either.
template <int N, bool Offset>
void opILW()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t it = vuIt(c);
	if (it == 0)
		return;
	const uint32_t q = vuViGet(vu, vuIs(c)) + (Offset ? static_cast<uint32_t>(vuImm11(c)) : 0);
	const uint32_t* p = vuDataPointer<N>(q);
	const uint32_t dest = vuDest(c);
	// Writing the register's own value back changes nothing in it but records the old value as the
	// backup. The loop can then write directly; backing up there would replace the saved value if
	// dest named several fields.
	vuViWriteBackedUp(vu, it, vu.VI[it].UL[0]);
	for (int f = 0; f < 4; ++f)
	{
		// With several fields in dest the last one in x, y, z, w order wins; with none, the
		// register keeps its value.
		if (vuDestHas(dest, f))
			vu.VI[it].UL[0] = p[f] & 0xFFFF;
	}
}

// Writes the 16-bit register zero-extended to a full word in each field named by dest, so 0xFFFF
// is stored as 0x0000FFFF. The upper half of the memory word is not preserved.
template <int N, bool Offset>
void opISW()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t q = vuViGet(vu, vuIs(c)) + (Offset ? static_cast<uint32_t>(vuImm11(c)) : 0);
	uint32_t* p = vuDataPointer<N>(q);
	const uint32_t value = vuViGet(vu, vuIt(c));
	vuSetDestFields(p, vuDest(c), [&](int) { return value; });
}

// --- Integer operations --------------------------------------------------------------------------

enum IntOp
{
	IntAdd,
	IntSub,
	IntAnd,
	IntOr,
	// From here on the second operand is an immediate and the destination is it, where the
	// operations above combine is and it into id.
	IntAddi,
	IntAddiu,
	IntSubiu,
};

// Computes in 32 bits from zero-extended operands and lets vuViWriteBackedUp cut the result to 16,
// so 0 - 1 is stored as 0xFFFF. Both registers and the long immediate are decoded for each
// operation, and the switch uses what applies.
template <int N, int Op>
void opInteger()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t s = vuViGet(vu, vuIs(c));
	const uint32_t t = vuViGet(vu, vuIt(c));
	// The immediate is split: bits 21 to 24 of the word, where dest sits in other operations,
	// become bits 11 to 14 above the low 11 bits. It is unsigned, from 0 to 0x7FFF, which is why
	// subtraction has its own operation.
	const uint32_t imm15 = ((c >> 10) & 0x7800) | (c & 0x7FF);
	uint32_t dst;
	uint32_t r;
	switch (Op)
	{
		case IntAdd: dst = vuId(c); r = s + t; break;
		case IntSub: dst = vuId(c); r = s - t; break;
		case IntAnd: dst = vuId(c); r = s & t; break;
		case IntOr: dst = vuId(c); r = s | t; break;
		// The 5-bit immediate sits in bits 6 to 10. The left shift puts its top bit in the sign
		// position and the arithmetic right shift extends it, giving -16 to 15; a field of 0x1F is
		// -1.
		case IntAddi: dst = vuIt(c); r = s + static_cast<uint32_t>(static_cast<int32_t>(c << 21) >> 27); break;
		case IntAddiu: dst = vuIt(c); r = s + imm15; break;
		default: dst = vuIt(c); r = s - imm15; break;
	}
	// A write to VI[0] is dropped together with its backup, so the backup of an earlier write
	// stays in place.
	if (dst != 0)
		vuViWriteBackedUp(vu, dst, r);
}

// --- Moves ---------------------------------------------------------------------------------------

template <int N>
void opMOVE()
{
	VuRegisterFile& vu = vuUnit<N>();
	const VuVector s = vu.VF[vuFs(vu.code)];
	vuSetFtFields(vu, [&](int f) { return s.UL[f]; });
}

template <int N>
void opMR32()
{
	VuRegisterFile& vu = vuUnit<N>();
	// The copy is needed when fs and ft are the same register. Fields are written from x to w, so
	// (1, 2, 3, 4) must become (2, 3, 4, 1); reading in place would give w the new x, 2.
	const VuVector s = vu.VF[vuFs(vu.code)];
	vuSetFtFields(vu, [&](int f) { return s.UL[(f + 1) & 3]; });
}

template <int N>
void opMFIR()
{
	VuRegisterFile& vu = vuUnit<N>();
	// The register is sign-extended and stored as an integer word, with no conversion to float:
	// 0x8000 becomes 0xFFFF8000.
	const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(vu.VI[vuIs(vu.code)].SS[0]));
	vuSetFtFields(vu, [&](int) { return value; });
}

template <int N>
void opMTIR()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	// Takes the raw low 16 bits of the selected field, again without conversion. The write is
	// backed up, so a conditional branch can still see the earlier value.
	if (vuIt(c))
		vuViWriteBackedUp(vu, vuIt(c), vu.VF[vuFs(c)].UL[vuFsf(c)]);
}

// --- Branches ------------------------------------------------------------------------------------

template <int N>
constexpr uint32_t microMask()
{
	// Byte-address masks for the program counter: 16 KB for VU1 and 4 KB for VU0.
	return N ? 0x3FFF : 0xFFF;
}

// Schedules a jump without touching the program counter. A countdown of 1 means an earlier branch
// is still about to land, so the new target is parked in delayBranchTarget and the earlier one is
// kept. Otherwise the countdown starts at 2 with this target.
void takeBranch(VuRegisterFile& vu, uint32_t target)
{
	if (vu.branchCountdown == 1)
	{
		vu.delayBranchTarget = target;
		vu.delayBranchPending = 1;
	}
	else
	{
		vu.branchCountdown = 2;
		vu.branchTarget = target;
	}
}

// Stores the return address as an index of 8-byte pairs. It must run before takeBranch, which can
// overwrite the branchCountdown and branchTarget of the earlier branch that this reads.
void writeLink(VuRegisterFile& vu, uint32_t it)
{
	if (it == 0)
		return;
	// When an earlier branch is about to land, execution continues at its target rather than at
	// the program counter, so the return address is counted from there.
	const uint32_t base = vu.branchCountdown == 1 ? vu.branchTarget : vu.VI[VuRegTpc].UL[0];
	// Skips one pair and divides by 8: base 0x100 gives 0x108 and link value 0x21, which opJR
	// multiplies by 8 to reach 0x108 again.
	vu.VI[it].UL[0] = ((base + 8) >> 3) & 0xFFFF;
}

template <int N>
uint32_t branchTarget(const VuRegisterFile& vu)
{
	// The immediate counts pairs of 8 bytes, and the mask wraps the sum in both directions. On VU0
	// a counter of 0x010 with immediate -3 gives -8, which becomes 0xFF8.
	return (vu.VI[VuRegTpc].UL[0] + 8 * static_cast<uint32_t>(vuImm11(vu.code))) & microMask<N>();
}

// A conditional branch's source: the value from before an integer write of the previous pair.
int16_t branchSource(const VuRegisterFile& vu, uint32_t n)
{
	// One backup is held, that of the latest backed-up write. If an integer operation changes
	// VI[3] from 5 to 4 and the countdown is not yet zero, a branch on VI[3] still compares 5,
	// while other registers are read directly.
	if (vu.viBackupCountdown != 0 && n == vu.viBackupReg)
		return static_cast<int16_t>(vu.viBackupValue);
	return vu.VI[n].SS[0];
}

template <int N>
void opB()
{
	VuRegisterFile& vu = vuUnit<N>();
	takeBranch(vu, branchTarget<N>(vu));
}

template <int N>
void opBAL()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t target = branchTarget<N>(vu);
	writeLink(vu, vuIt(vu.code));
	takeBranch(vu, target);
}

template <int N>
void opJR()
{
	VuRegisterFile& vu = vuUnit<N>();
	// The register holds a pair index, as writeLink stores it. Its current value is used, not the
	// backup that conditional branches consult.
	takeBranch(vu, vuViGet(vu, vuIs(vu.code)) * 8u);
}

template <int N>
void opJALR()
{
	VuRegisterFile& vu = vuUnit<N>();
	// The target is read before the link is written because is and it may be the same register;
	// the other order would jump to the return address.
	const uint32_t target = vuViGet(vu, vuIs(vu.code)) * 8u;
	writeLink(vu, vuIt(vu.code));
	takeBranch(vu, target);
}

// The first two conditions compare is with it; the rest test is against zero and ignore it.
enum BranchCond
{
	CondEq,
	CondNe,
	CondLtz,
	CondGtz,
	CondLez,
	CondGez,
};

template <int N, int Cond>
void opCondBranch()
{
	VuRegisterFile& vu = vuUnit<N>();
	// Both sources are signed 16-bit values, so 0xFFFF counts as -1 and satisfies CondLtz. A
	// branch that is not taken leaves the countdown and the targets as they were.
	const int16_t s = branchSource(vu, vuIs(vu.code));
	const int16_t t = branchSource(vu, vuIt(vu.code));
	bool taken;
	switch (Cond)
	{
		case CondEq: taken = s == t; break;
		case CondNe: taken = s != t; break;
		case CondLtz: taken = s < 0; break;
		case CondGtz: taken = s > 0; break;
		case CondLez: taken = s <= 0; break;
		default: taken = s >= 0; break;
	}
	if (taken)
		takeBranch(vu, branchTarget<N>(vu));
}

// --- FDIV ----------------------------------------------------------------------------------------

// Each FDIV operation starts with I and D clear; a new I or D also sets its sticky bit (IS 10,
// DS 11), which only FSSET or CTC2 clears.
constexpr uint32_t FdivInvalid = 0x010 | 0x400;
// Each constant joins a current flag with its sticky bit six places higher (0x020 and 0x800 here),
// so one OR sets both.
constexpr uint32_t FdivDivide = 0x020 | 0x800;

void fdivStatusStart(VuRegisterFile& vu)
{
	// Clears bits 4 and 5 in the working statusflag; the sticky bits and the copy in
	// VI[VuRegStatus] are left alone.
	vu.statusflag &= ~0x30u;
}

// Divides one field of fs by one field of ft. The quotient goes to newQ, so the Q register that
// other operations read is unchanged when this returns.
template <int N>
void opDIV()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t sb = vu.VF[vuFs(c)].UL[vuFsf(c)];
	const uint32_t tb = vu.VF[vuFt(c)].UL[vuFtf(c)];
	fdivStatusStart(vu);
	if (!eeFloatIsZero(tb))
		vu.newQ.UL[0] = eeFloatDiv(sb, tb).bits;
	else
	{
		// The number model has no infinity, so a zero divisor gives the largest magnitude, with
		// the sign taken from both operands: -1 / +0 is the negative maximum. A zero dividend
		// counts as invalid, any other as a division by zero.
		vu.newQ.UL[0] = ((sb ^ tb) & EeFloatSign) | EeFloatMaxMagnitude;
		vu.statusflag |= eeFloatIsZero(sb) ? FdivInvalid : FdivDivide;
	}
}

template <int N>
void opSQRT()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t tb = vu.VF[vuFt(c)].UL[vuFtf(c)];
	fdivStatusStart(vu);
	// A negative operand sets the invalid flag but still produces the root of its magnitude, so -4
	// gives 2 with the flag set. Negative zero is excluded and sets nothing.
	if (!eeFloatIsZero(tb) && (tb & EeFloatSign))
		vu.statusflag |= FdivInvalid;
	vu.newQ.UL[0] = eeFloatSqrtMagnitude(tb);
}

template <int N>
void opRSQRT()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t sb = vu.VF[vuFs(c)].UL[vuFsf(c)];
	const uint32_t tb = vu.VF[vuFt(c)].UL[vuFtf(c)];
	const uint32_t sign = (sb ^ tb) & EeFloatSign;
	fdivStatusStart(vu);
	if (!eeFloatIsZero(tb))
	{
		if (tb & EeFloatSign)
			vu.statusflag |= FdivInvalid;
		// The root is taken of the magnitude, so here the sign of the result comes from sb alone;
		// the combined sign computed above serves the zero-divisor cases.
		vu.newQ.UL[0] = eeFloatDiv(sb, eeFloatSqrtMagnitude(tb)).bits;
	}
	else
	{
		vu.statusflag |= FdivDivide;
		if (eeFloatIsZero(sb))
		{
			// Zero over the root of zero sets both flags and gives a signed zero, unlike opDIV,
			// where 0/0 gives the largest magnitude.
			vu.statusflag |= FdivInvalid;
			vu.newQ.UL[0] = sign;
		}
		else
			vu.newQ.UL[0] = sign | EeFloatMaxMagnitude;
	}
}

// --- EFU -----------------------------------------------------------------------------------------

// The EFU computes in the number model step by step: products and quotients truncated, sums with
// the adder's guard bit, square roots rounded to nearest. A quotient by zero is the largest
// magnitude with the exclusive or of the signs, 0/0 included.

enum EfuOp
{
	EfuEsadd,
	EfuErsadd,
	EfuEleng,
	EfuErleng,
	EfuEatanxy,
	EfuEatanxz,
	EfuEsum,
	EfuErcpr,
	EfuEsqrt,
	EfuErsqrt,
	EfuEsin,
	EfuEatan,
	EfuEexp,
};

constexpr uint32_t EfuOne = 0x3F800000;

// These wrappers keep just the bits of a result and drop whatever else the arithmetic reports, so
// EFU operations leave the status flags unchanged.
uint32_t efuAdd(uint32_t a, uint32_t b) { return eeFloatAdd(a, b).bits; }
uint32_t efuSub(uint32_t a, uint32_t b) { return eeFloatSub(a, b).bits; }
uint32_t efuMul(uint32_t a, uint32_t b) { return eeFloatMul(a, b).bits; }

uint32_t efuDiv(uint32_t a, uint32_t b)
{
	if (eeFloatIsZero(b))
		return ((a ^ b) & EeFloatSign) | EeFloatMaxMagnitude;
	return eeFloatDiv(a, b, EeFloatRounding::TowardZero).bits;
}

// 1/sqrt(|v|), the root rounded first; a zero gives the largest positive value.
uint32_t efuReciprocalRoot(uint32_t v)
{
	return eeFloatIsZero(v) ? EeFloatMaxMagnitude : efuDiv(EfuOne, eeFloatSqrtMagnitude(v));
}

// (x*x + y*y) + z*z.
uint32_t efuSumOfSquares(const uint32_t* f)
{
	// The w field takes no part. The grouping matters because each step is rounded on its own, and
	// another order could change the last bits.
	return efuAdd(efuAdd(efuMul(f[0], f[0]), efuMul(f[1], f[1])), efuMul(f[2], f[2]));
}

// sin(x) without range reduction: x + s3*x^3 + s5*x^5 + s7*x^7 + s9*x^9, summed in that order.
uint32_t efuSin(uint32_t x)
{
	static const uint32_t s[4] = {0xBE2AAAA4, 0x3C08873E, 0xB94FB21F, 0x362E9C14};
	const uint32_t x2 = efuMul(x, x);
	uint32_t power = x;
	uint32_t sum = x;
	for (uint32_t c : s)
	{
		// The power is raised before its term is added, so the first pass contributes x^3. Nothing
		// limits x, and the polynomial drifts from the sine as its magnitude grows.
		power = efuMul(power, x2);
		sum = efuAdd(sum, efuMul(c, power));
	}
	return sum;
}

// atan over t = (a-b)/(a+b): odd powers of t to t^15 with their coefficients summed in order,
// then pi/4 (truncated to 24 bits) added last.
uint32_t efuAtan(uint32_t a, uint32_t b)
{
	static const uint32_t c[8] = {0x3F7FFFF5, 0xBEAAA61C, 0x3E4C40A6, 0xBE0E6C63, 0x3DC577DF, 0xBD6501C4, 0x3CB31652, 0xBB84D7E7};
	// Rests on atan(a/b) = pi/4 + atan((a-b)/(a+b)) for positive a and b, which keeps the series
	// argument between -1 and 1. With a equal to b, t is 0 and the result is just the final
	// constant. If a+b is zero, efuDiv supplies the largest magnitude.
	const uint32_t t = efuDiv(efuSub(a, b), efuAdd(a, b));
	const uint32_t t2 = efuMul(t, t);
	uint32_t power = t;
	uint32_t sum = efuMul(c[0], t);
	// The first term is already in sum, so pass k adds the power 2k+1, ending with t^15 at k = 7.
	for (int k = 1; k < 8; ++k)
	{
		power = efuMul(power, t2);
		sum = efuAdd(sum, efuMul(c[k], power));
	}
	return efuAdd(sum, 0x3F490FDA);
}

// e^-x: p = 1 + e1*x + ... + e6*x^6 summed from 1, r = 1/p, then (r*r)*(r*r).
uint32_t efuExp(uint32_t x)
{
	static const uint32_t e[6] = {0x3E7FFFA8, 0x3D0007F4, 0x3B29D3FF, 0x3933E553, 0x36B63510, 0x353961AC};
	uint32_t power = EfuOne;
	uint32_t p = EfuOne;
	for (uint32_t c : e)
	{
		power = efuMul(power, x);
		p = efuAdd(p, efuMul(c, power));
	}
	// The polynomial approximates e^(x/4), so its reciprocal has to be raised to the fourth power,
	// done as two squarings. For x = 0, p and r are 1 and so is the result.
	const uint32_t r = efuDiv(EfuOne, p);
	const uint32_t r2 = efuMul(r, r);
	return efuMul(r2, r2);
}

// The vector forms use f, the whole source register, and the scalar forms use v, the field picked
// by fsf. The result goes to newP, and opMFP keeps returning the old P until that value has been
// moved to the P register.
template <int N, int Op>
void opEfu()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t* f = vu.VF[vuFs(c)].UL;
	const uint32_t v = f[vuFsf(c)];
	uint32_t p;
	switch (Op)
	{
		case EfuEsadd: p = efuSumOfSquares(f); break;
		case EfuErsadd:
		{
			const uint32_t q = efuSumOfSquares(f);
			// A zero sum gives the positive maximum whatever its sign; efuDiv alone would carry
			// the sign of the zero into the result.
			p = eeFloatIsZero(q) ? EeFloatMaxMagnitude : efuDiv(EfuOne, q);
			break;
		}
		case EfuEleng: p = eeFloatSqrtMagnitude(efuSumOfSquares(f)); break;
		case EfuErleng: p = efuReciprocalRoot(efuSumOfSquares(f)); break;
		// The arguments are numerator then denominator, so this is atan(y/x), the next case is
		// atan(z/x), and EfuEatan passes 1 as the denominator.
		case EfuEatanxy: p = efuAtan(f[1], f[0]); break;
		case EfuEatanxz: p = efuAtan(f[2], f[0]); break;
		case EfuEsum: p = efuAdd(efuAdd(efuAdd(f[0], f[1]), f[2]), f[3]); break;
		case EfuErcpr: p = efuDiv(EfuOne, v); break;
		case EfuEsqrt: p = eeFloatSqrtMagnitude(v); break;
		case EfuErsqrt: p = efuReciprocalRoot(v); break;
		case EfuEsin: p = efuSin(v); break;
		case EfuEatan: p = efuAtan(v, EfuOne); break;
		default: p = efuExp(v); break;
	}
	vu.newP.UL[0] = p;
}

template <int N>
void opMFP()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t p = vu.VI[VuRegP].UL[0];
	vuSetFtFields(vu, [&](int) { return p; });
}

// --- Flag operations -----------------------------------------------------------------------------

uint32_t imm12(uint32_t c)
{
	// Bit 21 of the word becomes bit 11 of the immediate, above the low 11 bits.
	return ((c >> 10) & 0x800) | (c & 0x7FF);
}

enum FlagOp
{
	FlagAnd,
	FlagOr,
	FlagEq,
};

// Tests the status flags as published in VI[VuRegStatus], not the working statusflag that the FDIV
// operations and opFSSET change. FlagEq yields 1 or 0; the other two yield the combined 12 bits.
// The result is written without a VI backup.
template <int N, int Op>
void opStatusTest()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t it = vuIt(c);
	if (it == 0)
		return;
	const uint32_t status = vu.VI[VuRegStatus].UL[0];
	uint32_t r;
	switch (Op)
	{
		case FlagAnd: r = imm12(c) & status & 0xFFF; break;
		case FlagOr: r = (imm12(c) | status) & 0xFFF; break;
		default: r = (status & 0xFFF) == imm12(c) ? 1 : 0; break;
	}
	vu.VI[it].UL[0] = r;
}

template <int N>
void opFSSET()
{
	VuRegisterFile& vu = vuUnit<N>();
	// The six sticky bits come from the immediate and the six current flags from the published
	// status. The change goes to statusflag only, so opStatusTest does not see it until the
	// register is updated.
	vu.statusflag = (imm12(vu.code) & 0xFC0) | (vu.VI[VuRegStatus].UL[0] & 0x3F);
}

// Like opStatusTest, but the operand is the 16-bit register is instead of an immediate, compared
// with the low 16 bits of the published MAC flags.
template <int N, int Op>
void opMacTest()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t it = vuIt(c);
	if (it == 0)
		return;
	const uint32_t mac = vu.VI[VuRegMac].UL[0] & 0xFFFF;
	const uint32_t s = vuViGet(vu, vuIs(c));
	uint32_t r;
	switch (Op)
	{
		case FlagAnd: r = s & mac; break;
		case FlagOr: r = s | mac; break;
		default: r = mac == s ? 1 : 0; break;
	}
	vu.VI[it].UL[0] = r;
}

// The 24-bit immediate leaves no room for a register field, so the result goes to VI[1]. FlagAnd
// asks whether any selected bit is set. FlagOr asks whether all bits outside the immediate are
// set: with 0xFFFFF0 it is 1 when the low four clip bits are all ones.
template <int N, int Op>
void opClipTest()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t imm = vu.code & 0xFFFFFF;
	const uint32_t clip = vu.VI[VuRegClip].UL[0];
	bool r;
	switch (Op)
	{
		case FlagAnd: r = (clip & imm) != 0; break;
		case FlagOr: r = ((clip | imm) & 0xFFFFFF) == 0xFFFFFF; break;
		default: r = ((clip ^ imm) & 0xFFFFFF) == 0; break;
	}
	vu.VI[1].UL[0] = r ? 1 : 0;
}

template <int N>
void opFCSET()
{
	VuRegisterFile& vu = vuUnit<N>();
	// Both the working flags and the published register are set, so a following clip test sees the
	// value at once, unlike the status set by opFSSET.
	vu.clipflag = vu.code & 0xFFFFFF;
	vu.VI[VuRegClip].UL[0] = vu.clipflag;
}

template <int N>
void opFCGET()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t it = vuIt(vu.code);
	if (it)
		vu.VI[it].UL[0] = vu.VI[VuRegClip].UL[0] & 0xFFF;
}

// --- Random numbers ------------------------------------------------------------------------------

uint32_t randomValue(uint32_t mantissa)
{
	// Keeps 23 mantissa bits under the exponent of 1.0, so R is a float from 1.0 up to but not
	// including 2.0.
	return (mantissa & 0x7FFFFF) | 0x3F800000;
}

template <int N>
void opRINIT()
{
	VuRegisterFile& vu = vuUnit<N>();
	vu.VI[VuRegR].UL[0] = randomValue(vu.VF[vuFs(vu.code)].UL[vuFsf(vu.code)]);
}

template <int N>
void opRXOR()
{
	VuRegisterFile& vu = vuUnit<N>();
	vu.VI[VuRegR].UL[0] = randomValue(vu.VF[vuFs(vu.code)].UL[vuFsf(vu.code)] ^ vu.VI[VuRegR].UL[0]);
}

template <int N, bool Advance>
void opRandomRead()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t c = vu.code;
	const uint32_t ft = vuFt(c);
	// With ft VF0 the routine returns before the advance, so the sequence does not move on.
	if (ft == 0)
		return;
	uint32_t r = vu.VI[VuRegR].UL[0];
	if (Advance)
	{
		// One step of a 23-bit shift register: bits 22 and 4 are combined into the new bit 0, and
		// randomValue cuts off what moved above bit 22. From 0x3F800010 it gives 0x3F800021. A
		// zero mantissa feeds back only zeros, so R then stays at 1.0 until opRINIT or opRXOR
		// changes it.
		r = randomValue((r << 1) ^ ((r >> 22) & 1) ^ ((r >> 4) & 1));
		vu.VI[VuRegR].UL[0] = r;
	}
	vuSetDestFields(vu.VF[ft], vuDest(c), [&](int) { return r; });
}

// --- Transfers -----------------------------------------------------------------------------------

template <int N>
void opXGKICK()
{
	// On VU0 the operation has no effect, though its usage is still registered for both units.
	if (N == 0)
		return;
	VuRegisterFile& vu = VU1;
	// The wait comes first, so both the address register and the packet in data memory are read
	// after it.
	vuWaitPipesEmpty(vu);
	vuXgkickTransfer(vuViGet(vu, vuIs(vu.code)));
}

template <int N, bool Itop>
void opVifRead()
{
	if (N == 0 && !Itop)
		return;
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t it = vuIt(vu.code);
	if (it == 0)
		return;
	// This is VU0's answer; the block below replaces it for VU1.
	uint32_t value = eeHwReg32(Vif0Itop);
	if constexpr (N == 1)
	{
		// On the VU1 thread VIF1's registers are read from that thread's copies.
		const VifReg reg = Itop ? VifItop : VifTop;
		// A null ring means the code is not running on the VU1 thread, and the register is then
		// read directly.
		Vu1Ring* const worker = vu1CurrentRing();
		value = worker ? worker->VifCopies().Reg(reg) : vifReg(1, reg);
	}
	vu.VI[it].UL[0] = value & 0xFFFF;
}

// --- Dispatchers ---------------------------------------------------------------------------------

template <int N>
void lower2Dispatch()
{
	// The low six bits choose among 64 entries. The last four, 0x3C to 0x3F, lead on to
	// lower2SubDispatch.
	vuLower2Table[N][vuUnit<N>().code & 0x3F]();
}

template <int N, int Sub>
void lower2SubDispatch()
{
	// Sub is fixed by the entry that led here, and bits 6 to 10 choose the operation. A word whose
	// low 11 bits are 0x3BE goes through entry 0x3E to Sub 2, entry 0x0E, which is opRSQRT.
	vuLower2SubTable[N][Sub][(vuUnit<N>().code >> 6) & 0x1F]();
}

// --- Register usage ------------------------------------------------------------------------------

// Register operand fields named by a usage description.
enum : uint8_t
{
	FieldNone,
	FieldIs,
	FieldIt,
	FieldId,
};

// VF operands.
enum : uint8_t
{
	VfNone,
	VfFsDest,
	VfFsFsf,
	VfFtFtf,
	VfFsRotated,
};

// When the VF0 bit is set.
enum : uint8_t
{
	Vf0Never,
	Vf0FsNotFt,
	Vf0Fs,
	Vf0FsOrFt,
	Vf0Ft,
};

// Describes an operation by the instruction fields it uses, not by register numbers, so one
// constant can serve several operations. fillLowerUsage turns it into actual registers for a given
// word.
struct LowerUsage
{
	uint8_t pipe;
	bool writesFt;      // ft.dest
	uint8_t read0;
	uint8_t read1;
	uint8_t writeField; // VI register written by field
	// Ready-made bits for registers that no field names, such as VuUseQ, or VI[1] for the clip
	// tests.
	uint32_t writeFixed;
	uint8_t readField0;
	uint8_t readField1;
	uint32_t readFixed;
	uint32_t cycles;
	uint8_t vf0Rule;
};

// One bit per integer register, so several operands can be joined by OR; FieldNone adds nothing.
// VI[0] gets bit 0 like the others.
uint32_t viBit(uint32_t code, uint8_t field)
{
	switch (field)
	{
		case FieldIs: return 1u << vuIs(code);
		case FieldIt: return 1u << vuIt(code);
		case FieldId: return 1u << vuId(code);
		default: return 0;
	}
}

void vfOperand(uint32_t code, uint8_t kind, uint8_t& reg, uint8_t& mask)
{
	const uint32_t dest = vuDest(code);
	switch (kind)
	{
		case VfFsDest: reg = static_cast<uint8_t>(vuFs(code)); mask = static_cast<uint8_t>(dest); break;
		// Field numbers run from 0 for x to 3 for w while mask bits run from 8 down to 1, hence
		// the right shift.
		case VfFsFsf: reg = static_cast<uint8_t>(vuFs(code)); mask = static_cast<uint8_t>(8u >> vuFsf(code)); break;
		case VfFtFtf: reg = static_cast<uint8_t>(vuFt(code)); mask = static_cast<uint8_t>(8u >> vuFtf(code)); break;
		case VfFsRotated:
			reg = static_cast<uint8_t>(vuFs(code));
			// MR32 reads the field after each one it writes, so the mask shifts down by one and w
			// wraps to x. A dest of x and w (binary 1001) reads y and x (binary 1100).
			mask = static_cast<uint8_t>((dest >> 1) | ((dest & 1) << 3));
			break;
		default: break;
	}
}

// Resolves a description against an instruction word. The VF write entries are set only when ft is
// written, and vfOperand leaves its outputs alone for VfNone, so those members keep whatever u
// held on entry.
void fillLowerUsage(uint32_t code, const LowerUsage& d, VuRegUsage& u)
{
	const uint32_t fs = vuFs(code), ft = vuFt(code);
	u.pipe = d.pipe;
	if (d.writesFt)
	{
		u.vfWrite = static_cast<uint8_t>(ft);
		u.vfWriteMask = static_cast<uint8_t>(vuDest(code));
	}
	vfOperand(code, d.read0, u.vfRead0, u.vfRead0Mask);
	vfOperand(code, d.read1, u.vfRead1, u.vfRead1Mask);
	u.viWrite = d.writeFixed | viBit(code, d.writeField);
	u.viRead = d.readFixed | viBit(code, d.readField0) | viBit(code, d.readField1);
	u.cycles = d.cycles;
	bool vf0;
	switch (d.vf0Rule)
	{
		case Vf0FsNotFt: vf0 = fs == 0 && ft != 0; break;
		case Vf0Fs: vf0 = fs == 0; break;
		case Vf0FsOrFt: vf0 = fs == 0 || ft == 0; break;
		case Vf0Ft: vf0 = ft == 0; break;
		default: vf0 = false; break;
	}
	// Use of VF0 as an operand is reported as an extra bit among the integer reads, under the rule
	// each description selects.
	if (vf0)
		u.viRead |= VuUseVf0;
}

// The description is a template argument, so each one yields a routine of the plain
// VuAnalysisRoutine type that can sit in the tables.
template <int N, const LowerUsage& D>
void lowerUsage(VuRegUsage& u)
{
	fillLowerUsage(vuUnit<N>().code, D, u);
}

//                                pipe          ft     read0        read1     wField   wFixed        rField0  rField1  rFixed       cycles  vf0
constexpr LowerUsage UseLQ      = {VuPipeFmac,  true,  VfNone,      VfNone,   FieldNone, 0,          FieldIs, FieldNone, 0,          0,  Vf0Never};
// is is both read and written, because the address register is stepped.
constexpr LowerUsage UseLQID    = {VuPipeFmac,  true,  VfNone,      VfNone,   FieldIs, 0,            FieldIs, FieldNone, 0,          0,  Vf0Never};
constexpr LowerUsage UseSQ      = {VuPipeFmac,  false, VfFsDest,    VfNone,   FieldNone, 0,          FieldIt, FieldNone, 0,          0,  Vf0Never};
constexpr LowerUsage UseSQID    = {VuPipeFmac,  false, VfFsDest,    VfNone,   FieldIt, 0,            FieldIt, FieldNone, 0,          0,  Vf0Never};
constexpr LowerUsage UseMOVE    = {VuPipeFmac,  true,  VfFsDest,    VfNone,   FieldNone, 0,          FieldNone, FieldNone, 0,        0,  Vf0FsNotFt};
constexpr LowerUsage UseMR32    = {VuPipeFmac,  true,  VfFsRotated, VfNone,   FieldNone, 0,          FieldNone, FieldNone, 0,        0,  Vf0FsNotFt};
constexpr LowerUsage UseMFIR    = {VuPipeFmac,  true,  VfNone,      VfNone,   FieldNone, 0,          FieldIs, FieldNone, 0,          0,  Vf0Never};
constexpr LowerUsage UseMTIR    = {VuPipeFmac,  false, VfFsFsf,     VfNone,   FieldIt, 0,            FieldNone, FieldNone, 0,        0,  Vf0Fs};
constexpr LowerUsage UseMFP     = {VuPipeFmac,  true,  VfNone,      VfNone,   FieldNone, 0,          FieldNone, FieldNone, VuUseP,   0,  Vf0Never};
constexpr LowerUsage UseRNEXT   = {VuPipeFmac,  true,  VfNone,      VfNone,   FieldNone, VuUseR,     FieldNone, FieldNone, VuUseR,   0,  Vf0Never};
constexpr LowerUsage UseRGET    = {VuPipeFmac,  true,  VfNone,      VfNone,   FieldNone, 0,          FieldNone, FieldNone, VuUseR,   0,  Vf0Never};
constexpr LowerUsage UseRINIT   = {VuPipeFmac,  false, VfFsFsf,     VfNone,   FieldNone, VuUseR,     FieldNone, FieldNone, 0,        0,  Vf0Fs};
constexpr LowerUsage UseRXOR    = {VuPipeFmac,  false, VfFsFsf,     VfNone,   FieldNone, VuUseR,     FieldNone, FieldNone, VuUseR,   0,  Vf0Fs};
constexpr LowerUsage UseFCSET   = {VuPipeFmac,  false, VfNone,      VfNone,   FieldNone, VuUseClip,  FieldNone, FieldNone, 0,        0,  Vf0Never};
// The write is VI[1], the fixed destination of opClipTest.
constexpr LowerUsage UseFCTEST  = {VuPipeFmac,  false, VfNone,      VfNone,   FieldNone, 1u << 1,    FieldNone, FieldNone, VuUseClip, 0, Vf0Never};
constexpr LowerUsage UseFCGET   = {VuPipeFmac,  false, VfNone,      VfNone,   FieldIt, 0,            FieldNone, FieldNone, VuUseClip, 0, Vf0Never};
constexpr LowerUsage UseFSSET   = {VuPipeFmac,  false, VfNone,      VfNone,   FieldNone, VuUseStatus, FieldNone, FieldNone, 0,       0,  Vf0Never};
constexpr LowerUsage UseFSTEST  = {VuPipeFmac,  false, VfNone,      VfNone,   FieldIt, 0,            FieldNone, FieldNone, VuUseStatus, 0, Vf0Never};
constexpr LowerUsage UseFMTEST  = {VuPipeFmac,  false, VfNone,      VfNone,   FieldIt, 0,            FieldIs, FieldNone, VuUseMac,   0,  Vf0Never};
constexpr LowerUsage UseDIV     = {VuPipeFdiv,  false, VfFsFsf,     VfFtFtf,  FieldNone, VuUseQ,     FieldNone, FieldNone, 0,        6,  Vf0FsOrFt};
constexpr LowerUsage UseSQRT    = {VuPipeFdiv,  false, VfNone,      VfFtFtf,  FieldNone, VuUseQ,     FieldNone, FieldNone, 0,        6,  Vf0Ft};
constexpr LowerUsage UseRSQRT   = {VuPipeFdiv,  false, VfFsFsf,     VfFtFtf,  FieldNone, VuUseQ,     FieldNone, FieldNone, 0,        12, Vf0FsOrFt};
constexpr LowerUsage UseWAITQ   = {VuPipeFdiv,  false, VfNone,      VfNone,   FieldNone, 0,          FieldNone, FieldNone, 0,        0,  Vf0Never};
constexpr LowerUsage UseWAITP   = {VuPipeEfu,   false, VfNone,      VfNone,   FieldNone, 0,          FieldNone, FieldNone, 0,        0,  Vf0Never};
// The one integer-pipe description with a cycle count, as its result comes from memory.
constexpr LowerUsage UseILW     = {VuPipeIalu,  false, VfNone,      VfNone,   FieldIt, 0,            FieldIs, FieldNone, 0,          3,  Vf0Never};
constexpr LowerUsage UseISW     = {VuPipeIalu,  false, VfNone,      VfNone,   FieldNone, 0,          FieldIs, FieldIt, 0,            0,  Vf0Never};
constexpr LowerUsage UseIMM     = {VuPipeIalu,  false, VfNone,      VfNone,   FieldIt, 0,            FieldIs, FieldNone, 0,          0,  Vf0Never};
constexpr LowerUsage UseIREG    = {VuPipeIalu,  false, VfNone,      VfNone,   FieldId, 0,            FieldIs, FieldIt, 0,            0,  Vf0Never};
constexpr LowerUsage UseXTOP    = {VuPipeIalu,  false, VfNone,      VfNone,   FieldIt, 0,            FieldNone, FieldNone, 0,        0,  Vf0Never};
constexpr LowerUsage UseB       = {VuPipeBranch, false, VfNone,     VfNone,   FieldNone, 0,          FieldNone, FieldNone, 0,        0,  Vf0Never};
constexpr LowerUsage UseBAL     = {VuPipeBranch, false, VfNone,     VfNone,   FieldIt, 0,            FieldNone, FieldNone, 0,        0,  Vf0Never};
constexpr LowerUsage UseBRIS    = {VuPipeBranch, false, VfNone,     VfNone,   FieldNone, 0,          FieldIs, FieldNone, 0,          0,  Vf0Never};
constexpr LowerUsage UseJALR    = {VuPipeBranch, false, VfNone,     VfNone,   FieldIt, 0,            FieldIs, FieldNone, 0,          0,  Vf0Never};
constexpr LowerUsage UseBRISIT  = {VuPipeBranch, false, VfNone,     VfNone,   FieldNone, 0,          FieldIs, FieldIt, 0,            0,  Vf0Never};
constexpr LowerUsage UseXGKICK  = {VuPipeXgkick, false, VfNone,     VfNone,   FieldNone, 0,          FieldIs, FieldNone, 0,          0,  Vf0Never};

// The EFU descriptions differ only in operand kind and latency; all read fs, write P and flag VF0
// when fs is register 0.
#define VU_EFU_USAGE(name, operand, latency) \
	constexpr LowerUsage name = {VuPipeEfu, false, operand, VfNone, FieldNone, VuUseP, FieldNone, FieldNone, 0, latency, Vf0Fs}
VU_EFU_USAGE(UseESADD, VfFsDest, 10);
VU_EFU_USAGE(UseERSADD, VfFsDest, 17);
VU_EFU_USAGE(UseELENG, VfFsDest, 17);
VU_EFU_USAGE(UseERLENG, VfFsDest, 23);
VU_EFU_USAGE(UseEATANXY, VfFsDest, 53);
VU_EFU_USAGE(UseESUM, VfFsDest, 11);
VU_EFU_USAGE(UseERCPR, VfFsFsf, 11);
VU_EFU_USAGE(UseERSQRT, VfFsFsf, 17);
VU_EFU_USAGE(UseESIN, VfFsFsf, 28);
VU_EFU_USAGE(UseEATAN, VfFsFsf, 53);
VU_EFU_USAGE(UseEEXP, VfFsFsf, 43);
#undef VU_EFU_USAGE

// These mirror vuLower2Table and vuLower2SubTable index for index, and lower2Usage and
// lower2SubUsage decode the word just as the dispatchers do. A change to one side needs the same
// change on the other.
VuAnalysisRoutine lower2Analysis[2][64];
VuAnalysisRoutine lower2SubAnalysis[2][4][32];

template <int N>
void lower2Usage(VuRegUsage& u)
{
	lower2Analysis[N][vuUnit<N>().code & 0x3F](u);
}

template <int N, int Sub>
void lower2SubUsage(VuRegUsage& u)
{
	lower2SubAnalysis[N][Sub][(vuUnit<N>().code >> 6) & 0x1F](u);
}

template <int N>
void fillLowerUnit()
{
	VuOpRoutine* op = vuLowerOpTable[N];
	VuAnalysisRoutine* use = vuLowerAnalysis(N);
	VuOpRoutine* op2 = vuLower2Table[N];
	VuAnalysisRoutine* use2 = lower2Analysis[N];
	VuOpRoutine(*sub)[32] = vuLower2SubTable[N];
	VuAnalysisRoutine(*subUse)[32] = lower2SubAnalysis[N];
	// Clearing comes first, so each index not set below stays at the undefined operation with
	// empty usage, and a repeated fill starts afresh.
	vuClearOpTables(op, use, 128);
	vuClearOpTables(op2, use2, 64);
	// The four sub-tables are contiguous, so they are cleared as one run of 128 entries.
	vuClearOpTables(sub[0], subUse[0], 4 * 32);
	vuSetOp(op, use, 0x00, opLQ<N>, lowerUsage<N, UseLQ>);
	vuSetOp(op, use, 0x01, opSQ<N>, lowerUsage<N, UseSQ>);
	vuSetOp(op, use, 0x04, opILW<N, true>, lowerUsage<N, UseILW>);
	vuSetOp(op, use, 0x05, opISW<N, true>, lowerUsage<N, UseISW>);
	vuSetOp(op, use, 0x08, opInteger<N, IntAddiu>, lowerUsage<N, UseIMM>);
	vuSetOp(op, use, 0x09, opInteger<N, IntSubiu>, lowerUsage<N, UseIMM>);
	vuSetOp(op, use, 0x10, opClipTest<N, FlagEq>, lowerUsage<N, UseFCTEST>);
	vuSetOp(op, use, 0x11, opFCSET<N>, lowerUsage<N, UseFCSET>);
	vuSetOp(op, use, 0x12, opClipTest<N, FlagAnd>, lowerUsage<N, UseFCTEST>);
	vuSetOp(op, use, 0x13, opClipTest<N, FlagOr>, lowerUsage<N, UseFCTEST>);
	vuSetOp(op, use, 0x14, opStatusTest<N, FlagEq>, lowerUsage<N, UseFSTEST>);
	vuSetOp(op, use, 0x15, opFSSET<N>, lowerUsage<N, UseFSSET>);
	vuSetOp(op, use, 0x16, opStatusTest<N, FlagAnd>, lowerUsage<N, UseFSTEST>);
	vuSetOp(op, use, 0x17, opStatusTest<N, FlagOr>, lowerUsage<N, UseFSTEST>);
	vuSetOp(op, use, 0x18, opMacTest<N, FlagEq>, lowerUsage<N, UseFMTEST>);
	vuSetOp(op, use, 0x1A, opMacTest<N, FlagAnd>, lowerUsage<N, UseFMTEST>);
	vuSetOp(op, use, 0x1B, opMacTest<N, FlagOr>, lowerUsage<N, UseFMTEST>);
	vuSetOp(op, use, 0x1C, opFCGET<N>, lowerUsage<N, UseFCGET>);
	vuSetOp(op, use, 0x20, opB<N>, lowerUsage<N, UseB>);
	vuSetOp(op, use, 0x21, opBAL<N>, lowerUsage<N, UseBAL>);
	vuSetOp(op, use, 0x24, opJR<N>, lowerUsage<N, UseBRIS>);
	vuSetOp(op, use, 0x25, opJALR<N>, lowerUsage<N, UseJALR>);
	vuSetOp(op, use, 0x28, opCondBranch<N, CondEq>, lowerUsage<N, UseBRISIT>);
	vuSetOp(op, use, 0x29, opCondBranch<N, CondNe>, lowerUsage<N, UseBRISIT>);
	vuSetOp(op, use, 0x2C, opCondBranch<N, CondLtz>, lowerUsage<N, UseBRIS>);
	vuSetOp(op, use, 0x2D, opCondBranch<N, CondGtz>, lowerUsage<N, UseBRIS>);
	vuSetOp(op, use, 0x2E, opCondBranch<N, CondLez>, lowerUsage<N, UseBRIS>);
	vuSetOp(op, use, 0x2F, opCondBranch<N, CondGez>, lowerUsage<N, UseBRIS>);
	// The gateway to the second level; operation and analysis both decode the low bits again from
	// there.
	vuSetOp(op, use, 0x40, lower2Dispatch<N>, lower2Usage<N>);

	vuSetOp(op2, use2, 0x30, opInteger<N, IntAdd>, lowerUsage<N, UseIREG>);
	vuSetOp(op2, use2, 0x31, opInteger<N, IntSub>, lowerUsage<N, UseIREG>);
	vuSetOp(op2, use2, 0x32, opInteger<N, IntAddi>, lowerUsage<N, UseIMM>);
	vuSetOp(op2, use2, 0x34, opInteger<N, IntAnd>, lowerUsage<N, UseIREG>);
	vuSetOp(op2, use2, 0x35, opInteger<N, IntOr>, lowerUsage<N, UseIREG>);
	vuSetOp(op2, use2, 0x3C, lower2SubDispatch<N, 0>, lower2SubUsage<N, 0>);
	vuSetOp(op2, use2, 0x3D, lower2SubDispatch<N, 1>, lower2SubUsage<N, 1>);
	vuSetOp(op2, use2, 0x3E, lower2SubDispatch<N, 2>, lower2SubUsage<N, 2>);
	vuSetOp(op2, use2, 0x3F, lower2SubDispatch<N, 3>, lower2SubUsage<N, 3>);

	// In these lines the first index is the low two bits of the word and the second is bits 6 to
	// 10, so related operations share a second index.
	vuSetOp(sub[0], subUse[0], 0x0C, opMOVE<N>, lowerUsage<N, UseMOVE>);
	vuSetOp(sub[1], subUse[1], 0x0C, opMR32<N>, lowerUsage<N, UseMR32>);
	vuSetOp(sub[0], subUse[0], 0x0D, opLQI<N>, lowerUsage<N, UseLQID>);
	vuSetOp(sub[1], subUse[1], 0x0D, opSQI<N>, lowerUsage<N, UseSQID>);
	vuSetOp(sub[2], subUse[2], 0x0D, opLQD<N>, lowerUsage<N, UseLQID>);
	vuSetOp(sub[3], subUse[3], 0x0D, opSQD<N>, lowerUsage<N, UseSQID>);
	vuSetOp(sub[0], subUse[0], 0x0E, opDIV<N>, lowerUsage<N, UseDIV>);
	vuSetOp(sub[1], subUse[1], 0x0E, opSQRT<N>, lowerUsage<N, UseSQRT>);
	vuSetOp(sub[2], subUse[2], 0x0E, opRSQRT<N>, lowerUsage<N, UseRSQRT>);
	vuSetOp(sub[3], subUse[3], 0x0E, vuUndefinedOp, lowerUsage<N, UseWAITQ>);
	vuSetOp(sub[0], subUse[0], 0x0F, opMTIR<N>, lowerUsage<N, UseMTIR>);
	vuSetOp(sub[1], subUse[1], 0x0F, opMFIR<N>, lowerUsage<N, UseMFIR>);
	vuSetOp(sub[2], subUse[2], 0x0F, opILW<N, false>, lowerUsage<N, UseILW>);
	vuSetOp(sub[3], subUse[3], 0x0F, opISW<N, false>, lowerUsage<N, UseISW>);
	vuSetOp(sub[0], subUse[0], 0x10, opRandomRead<N, true>, lowerUsage<N, UseRNEXT>);
	vuSetOp(sub[1], subUse[1], 0x10, opRandomRead<N, false>, lowerUsage<N, UseRGET>);
	vuSetOp(sub[2], subUse[2], 0x10, opRINIT<N>, lowerUsage<N, UseRINIT>);
	vuSetOp(sub[3], subUse[3], 0x10, opRXOR<N>, lowerUsage<N, UseRXOR>);
	vuSetOp(sub[0], subUse[0], 0x19, opMFP<N>, lowerUsage<N, UseMFP>);
	vuSetOp(sub[0], subUse[0], 0x1A, opVifRead<N, false>, lowerUsage<N, UseXTOP>);
	vuSetOp(sub[1], subUse[1], 0x1A, opVifRead<N, true>, lowerUsage<N, UseXTOP>);
	vuSetOp(sub[0], subUse[0], 0x1B, opXGKICK<N>, lowerUsage<N, UseXGKICK>);
	vuSetOp(sub[0], subUse[0], 0x1C, opEfu<N, EfuEsadd>, lowerUsage<N, UseESADD>);
	vuSetOp(sub[1], subUse[1], 0x1C, opEfu<N, EfuErsadd>, lowerUsage<N, UseERSADD>);
	vuSetOp(sub[2], subUse[2], 0x1C, opEfu<N, EfuEleng>, lowerUsage<N, UseELENG>);
	vuSetOp(sub[3], subUse[3], 0x1C, opEfu<N, EfuErleng>, lowerUsage<N, UseERLENG>);
	vuSetOp(sub[0], subUse[0], 0x1D, opEfu<N, EfuEatanxy>, lowerUsage<N, UseEATANXY>);
	vuSetOp(sub[1], subUse[1], 0x1D, opEfu<N, EfuEatanxz>, lowerUsage<N, UseEATANXY>);
	vuSetOp(sub[2], subUse[2], 0x1D, opEfu<N, EfuEsum>, lowerUsage<N, UseESUM>);
	// Shares the usage of EfuErcpr, since both read one field of fs and have the same latency.
	vuSetOp(sub[0], subUse[0], 0x1E, opEfu<N, EfuEsqrt>, lowerUsage<N, UseERCPR>);
	vuSetOp(sub[1], subUse[1], 0x1E, opEfu<N, EfuErsqrt>, lowerUsage<N, UseERSQRT>);
	vuSetOp(sub[2], subUse[2], 0x1E, opEfu<N, EfuErcpr>, lowerUsage<N, UseERCPR>);
	vuSetOp(sub[3], subUse[3], 0x1E, vuUndefinedOp, lowerUsage<N, UseWAITP>);
	vuSetOp(sub[0], subUse[0], 0x1F, opEfu<N, EfuEsin>, lowerUsage<N, UseESIN>);
	vuSetOp(sub[1], subUse[1], 0x1F, opEfu<N, EfuEatan>, lowerUsage<N, UseEATAN>);
	vuSetOp(sub[2], subUse[2], 0x1F, opEfu<N, EfuEexp>, lowerUsage<N, UseEEXP>);
}
} // namespace

void QN_FASTCALL vuXgkickTransfer(uint32_t quadword)
{
	// The index wraps at 0x400 quadwords, the 16 KB of VU1 data memory.
	const uint32_t a = (quadword & 0x3FF) * 16;
	if (!vuGifPath1.MeasureVuPacket)
		return;
	uint32_t size = vuGifPath1.MeasureVuPacket(VU1.dataMem, a);
	const uint32_t room = 0x4000 - a;
	const uint8_t* start = VU1.dataMem + a;
	// A packet may run past the end of data memory and continue at its start. With a = 0x3FF0 and
	// size 0x30, room is 0x10: 16 bytes are copied from the end first, then the remaining 0x20 are
	// submitted from address 0, keeping the packet's order.
	if (size > room)
	{
		if (vuGifPath1.CopyData)
			vuGifPath1.CopyData(start, room, true);
		start = VU1.dataMem;
		size -= room;
	}
	if (vuGifPath1.SubmitPathData)
		vuGifPath1.SubmitPathData(0x100, start, size, true);
}

VuOpRoutine vuLowerOpTable[2][128];
VuOpRoutine vuLower2Table[2][64];
VuOpRoutine vuLower2SubTable[2][4][32];

void vuFillLowerTables()
{
	fillLowerUnit<0>();
	fillLowerUnit<1>();
}

// The comma expression runs the fill while this source file's static objects are initialised.
// Static initialisers in other source files have no guaranteed order against it, so they cannot
// count on filled tables.
static const bool vuLowerTablesFilled = (vuFillLowerTables(), true);
