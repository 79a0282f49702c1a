// EFU operations computed on the host: ESADD, ERSADD, ELENG, ERLENG, ESUM, ERCPR, ESQRT, ERSQRT.
//
// Design note. The interpreter computes an EFU result in host double precision from the operands'
// model values and rounds it into the number model (the sum of squares and the roots on the way
// as well). The same double operations on SSE2, in the same order under round to nearest, give
// the same doubles, and CVTSD2SS rounds each of them as the model does wherever the single result
// has an exponent of 2 to 254. Exponent-0 operands are zeros of their sign under DAZ, as the
// model reads them. An operand of exponent 255 (finite to the model, an infinity or NaN to IEEE)
// and a result outside that exponent range (zero sums, reciprocals of zero, the ends of the
// range) run the interpreter's routine instead, which leaves P as it always does: no infinity
// reaches P. Negative radicands and the zeros of ERCPR and the roots take the interpreter's
// values without arithmetic. ESIN, EATAN, EATANxy, EATANxz and EEXP use the host's elementary
// functions in the interpreter and stay calls of its routines.
#include "x86/microVU/MicroVuEmit.h"
#include "x86/shared/XmmConstants.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <vector>

// Round to nearest, denormal operands read as zeros, every exception masked.
alignas(4) const uint32_t vuEfuMxcsr = 0x1FC0;

namespace
{
enum class EfuOp
{
	None,
	Esadd,
	Ersadd,
	Eleng,
	Erleng,
	Esum,
	Ercpr,
	Esqrt,
	Ersqrt,
};

EfuOp decodeEfu(uint32_t lower)
{
	if ((lower >> 25) != 0x40 || (lower & 0x3C) != 0x3C)
		return EfuOp::None;
	const uint32_t sub = lower & 3;
	switch ((lower >> 6) & 0x1F)
	{
		case 0x1C:
		{
			static const EfuOp ops[4] = {EfuOp::Esadd, EfuOp::Ersadd, EfuOp::Eleng, EfuOp::Erleng};
			return ops[sub];
		}
		case 0x1D: return sub == 2 ? EfuOp::Esum : EfuOp::None;
		case 0x1E:
		{
			static const EfuOp ops[4] = {EfuOp::Esqrt, EfuOp::Ersqrt, EfuOp::Ercpr, EfuOp::None};
			return ops[sub];
		}
		default: return EfuOp::None;
	}
}

constexpr int AluAnd = 4, AluCmp = 7;
const X86SimdOpcode Cvtss2sd = X86Simd::op(0xF3, 0x5A);
const X86SimdOpcode Cvtsd2ss = X86Simd::op(0xF2, 0x5A);
const X86SimdOpcode Movsd = X86Simd::op(0xF2, 0x10);
const X86SimdOpcode MovdFromXmm = X86Simd::op(0x66, 0x7E);

uint32_t efuMxcsrSave[2]; // per unit: VU1 may run on its own thread
alignas(8) const double doubleOne = 1.0;

class EfuEmitter
{
public:
	EfuEmitter(const VuRegisterFile& vu, uint32_t unit, uint32_t lower)
		: m_vu(vu)
		, m_unit(unit)
		, m_code(lower)
		, m_fs((lower >> 11) & 31)
	{
	}

	// mxcsrLoaded: vuEfuMxcsr is in force and stays (no switch around the operation).
	void emit(EfuOp op, bool mxcsrLoaded);

private:
	X86Indirect field(int f) const { return X86Indirect::FromPointer(&m_vu.VF[m_fs].UL[f]); }
	X86Indirect32 field32(int f) const { return X86Indirect32::FromPointer(&m_vu.VF[m_fs].UL[f]); }
	int fsf() const { return int((m_code >> 21) & 3); }

	// Any of the fields in lanes (bit f for field f) with exponent 255 leaves through slow.
	void rejectExponent255(uint32_t lanes)
	{
		x86SimdMovLoad(X86Simd::MOVAPS, xmm0, X86Indirect::FromPointer(&m_vu.VF[m_fs]));
		x86SimdRegMem(X86Simd::PAND, xmm0, X86Indirect::FromPointer(xmmExponentMask));
		x86SimdRegMem(X86Simd::PCMPEQ.D, xmm0, X86Indirect::FromPointer(xmmExponentMask));
		x86SimdRegReg(X86Simd::op(0, 0x50), eax, xmm0); // movmskps
		x86TestRegImm(eax, int32_t(lanes));
		m_slow.emplace_back(X86CondCode::NE);
	}

	void toDouble(const X86RegXmm& dst, int f) { x86SimdRegMem(Cvtss2sd, dst, field(f)); }

	// The double in reg rounded into the model: the single in reg's lane 0 and in EAX; exponents
	// 0, 1 (a rounding at the edge of the range) and 255 leave through slow. EDX is scratch.
	void toSingle(const X86RegXmm& reg)
	{
		x86SimdRegReg(Cvtsd2ss, reg, reg);
		x86SimdRegReg(MovdFromXmm, reg, eax);
		mvuEmitModelRangeTest(m_slow);
	}

	// The model single in reg back to a double, and its reciprocal into xmm1 rounded into the model.
	void reciprocalOfSingle(const X86RegXmm& reg)
	{
		x86SimdRegReg(Cvtss2sd, reg, reg);
		x86SimdRegMem(Movsd, xmm1, X86Indirect::FromPointer(&doubleOne));
		x86SimdRegReg(X86Simd::DIV.SD, xmm1, reg);
		toSingle(xmm1);
	}

	// xmm0 = the sum of squares of x, y and z rounded into the model.
	void sumOfSquares()
	{
		toDouble(xmm0, 0);
		x86SimdRegReg(X86Simd::MUL.SD, xmm0, xmm0);
		for (int f = 1; f < 3; ++f)
		{
			toDouble(xmm1, f);
			x86SimdRegReg(X86Simd::MUL.SD, xmm1, xmm1);
			x86SimdRegReg(X86Simd::ADD.SD, xmm0, xmm1);
		}
		toSingle(xmm0);
	}

	// ESQRT, ERSQRT and ERCPR: a negative radicand (the roots) is P itself, a zero of either sign
	// gives the zero of its sign; both jump to done with EAX = P.
	void fieldSpecials(bool root, std::vector<X86ForwardJump32>& done)
	{
		x86MovLoad(eax, field32(fsf()));
		x86TestRegImm(eax, 0x7F800000);
		X86ForwardJump8 notZero(X86CondCode::NE);
		x86EmitAluRegImm(AluAnd, eax, int32_t(0x80000000u));
		done.emplace_back();
		notZero.SetTarget();
		if (root)
		{
			x86TestRegImm(eax, int32_t(0x80000000u));
			done.emplace_back(X86CondCode::NE);
		}
	}

	const VuRegisterFile& m_vu;
	uint32_t m_unit;
	uint32_t m_code;
	uint32_t m_fs;
	std::vector<X86ForwardJump32> m_slow;
};

void EfuEmitter::emit(EfuOp op, bool mxcsrLoaded)
{
	const X86Indirect save = X86Indirect::FromPointer(&efuMxcsrSave[m_unit]);
	std::vector<X86ForwardJump32> done; // EAX = P, the host's MXCSR word in force
	const bool fieldForm = op == EfuOp::Ercpr || op == EfuOp::Esqrt || op == EfuOp::Ersqrt;
	if (fieldForm)
	{
		fieldSpecials(op != EfuOp::Ercpr, done);
		// EAX: positive or (ERCPR) negative, exponent 1 to 255.
		x86MovRegReg(edx, eax);
		x86EmitAluRegImm(AluAnd, edx, 0x7F800000);
		x86EmitAluRegImm(AluCmp, edx, 0x7F800000);
		m_slow.emplace_back(X86CondCode::E);
	}
	else
		rejectExponent255(op == EfuOp::Esum ? 15 : 7);

	if (!mxcsrLoaded)
	{
		x86Stmxcsr(save);
		x86Ldmxcsr(X86Indirect::FromPointer(&vuEfuMxcsr));
	}
	const size_t slowBeforeMxcsr = m_slow.size();
	switch (op)
	{
		case EfuOp::Esadd: sumOfSquares(); break;
		case EfuOp::Ersadd:
			sumOfSquares();
			reciprocalOfSingle(xmm0);
			break;
		case EfuOp::Eleng:
		case EfuOp::Erleng:
			sumOfSquares();
			x86SimdRegReg(Cvtss2sd, xmm0, xmm0);
			x86SimdRegReg(X86Simd::SQRT.SD, xmm0, xmm0);
			toSingle(xmm0);
			if (op == EfuOp::Erleng)
				reciprocalOfSingle(xmm0);
			break;
		case EfuOp::Esum:
			// ((y + x) + z) + w, the interpreter's order.
			toDouble(xmm0, 1);
			for (int f : {0, 2, 3})
			{
				toDouble(xmm1, f);
				x86SimdRegReg(X86Simd::ADD.SD, xmm0, xmm1);
			}
			toSingle(xmm0);
			break;
		case EfuOp::Ercpr:
			toDouble(xmm0, fsf());
			x86SimdRegMem(Movsd, xmm1, X86Indirect::FromPointer(&doubleOne));
			x86SimdRegReg(X86Simd::DIV.SD, xmm1, xmm0);
			toSingle(xmm1);
			break;
		default: // ESQRT, ERSQRT
			toDouble(xmm0, fsf());
			x86SimdRegReg(X86Simd::SQRT.SD, xmm0, xmm0);
			toSingle(xmm0);
			if (op == EfuOp::Ersqrt)
				reciprocalOfSingle(xmm0);
			break;
	}
	if (!mxcsrLoaded)
		x86Ldmxcsr(save);
	done.emplace_back();

	// The interpreter's routine, with the MXCSR word given back where it was changed (the
	// routine gives the same result under either word).
	for (size_t i = slowBeforeMxcsr; i < m_slow.size(); ++i)
		m_slow[i].SetTarget();
	if (!mxcsrLoaded)
		x86Ldmxcsr(save);
	for (size_t i = 0; i < slowBeforeMxcsr; ++i)
		m_slow[i].SetTarget();
	mvuEmitRoutineCall(m_vu, m_code, mvuLowerRoutine(m_unit, m_code));
	X86ForwardJump8 skipStore;
	for (X86ForwardJump32& j : done)
		j.SetTarget();
	x86MovStore(X86Indirect32::FromPointer(&m_vu.newP.UL[0]), eax);
	skipStore.SetTarget();
}
} // namespace

bool mvuHasEfuEmitter(uint32_t lower)
{
	return mvuEmitSwitches.lower && vuHasEfuEmitter(lower);
}

bool mvuEmitEfu(const VuRegisterFile& vu, uint32_t unit, uint32_t lower)
{
	return mvuEmitSwitches.lower && vuEmitEfuOp(vu, unit, lower);
}

bool vuHasEfuEmitter(uint32_t lower)
{
	return decodeEfu(lower) != EfuOp::None;
}

bool vuEmitEfuOp(const VuRegisterFile& vu, uint32_t unit, uint32_t lower, bool mxcsrLoaded)
{
	const EfuOp op = decodeEfu(lower);
	if (op == EfuOp::None)
		return false;
	EfuEmitter(vu, unit, lower).emit(op, mxcsrLoaded);
	return true;
}
