// EFU operations computed on the host: ERCPR, ESQRT and ERSQRT.
//
// Design note. The interpreter's EFU works in the number model: square roots rounded to nearest,
// quotients truncated. On SSE2 a square root in double precision rounded by CVTSD2SS under round
// to nearest is the model's; a quotient of two 24-bit significands in double precision never
// crosses a single-precision boundary (it would have to lie within 2^-53 of one without being
// equal), so clearing the double's low 29 bits truncates it as the model does and CVTSD2SS is
// then exact. Both hold wherever the single result has an exponent of 2 to 254. An operand of
// exponent 255 (finite to the model, an infinity or NaN to IEEE) and a result outside that range
// run the interpreter's routine instead. Zeros (exponent 0, denormals included) take the
// interpreter's values without arithmetic. The other EFU operations (sums of products, the
// series of ESIN, EATAN and EEXP) follow the model's truncating adder and multiplier and stay
// calls of the interpreter's routines.
#include "x86/microVU/MicroVuEmit.h"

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
	Ercpr,
	Esqrt,
	Ersqrt,
};

EfuOp decodeEfu(uint32_t lower)
{
	if ((lower >> 25) != 0x40 || (lower & 0x3C) != 0x3C || ((lower >> 6) & 0x1F) != 0x1E)
		return EfuOp::None;
	static const EfuOp ops[4] = {EfuOp::Esqrt, EfuOp::Ersqrt, EfuOp::Ercpr, EfuOp::None};
	return ops[lower & 3];
}

const X86SimdOpcode Cvtss2sd = X86Simd::op(0xF3, 0x5A);
const X86SimdOpcode Cvtsd2ss = X86Simd::op(0xF2, 0x5A);
const X86SimdOpcode Movsd = X86Simd::op(0xF2, 0x10);
const X86SimdOpcode MovdFromXmm = X86Simd::op(0x66, 0x7E);
const X86SimdOpcode MovdToXmm = X86Simd::op(0x66, 0x6E);

uint32_t efuMxcsrSave[2]; // per unit: VU1 may run on its own thread
alignas(8) const double doubleOne = 1.0;
// Keeps a double's sign, exponent and top 23 fraction bits: a 24-bit significand truncated.
alignas(16) const uint32_t doubleToSingleWidth[4] = {0xE0000000u, 0xFFFFFFFFu, 0, 0};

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
	X86Indirect32 field32(int f) const { return X86Indirect32::FromPointer(&m_vu.VF[m_fs].UL[f]); }
	int fsf() const { return int((m_code >> 21) & 3); }

	// The single in reg's lane 0 into EAX; exponents 0, 1 (a result at the edge of the range) and
	// 255 leave through slow. EDX is scratch.
	void singleToEax(const X86RegXmm& reg)
	{
		x86SimdRegReg(MovdFromXmm, reg, eax);
		mvuEmitModelRangeTest(m_slow);
	}

	// The double in reg rounded to nearest into the model, in EAX.
	void toSingle(const X86RegXmm& reg)
	{
		x86SimdRegReg(Cvtsd2ss, reg, reg);
		singleToEax(reg);
	}

	// 1 / (the double in reg), truncated into the model, in EAX.
	void reciprocal(const X86RegXmm& reg)
	{
		x86SimdRegMem(Movsd, xmm1, X86Indirect::FromPointer(&doubleOne));
		x86SimdRegReg(X86Simd::DIV.SD, xmm1, reg);
		x86SimdRegMem(X86Simd::AND.PD, xmm1, X86Indirect::FromPointer(doubleToSingleWidth));
		toSingle(xmm1);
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

	// The roots take |v|. A zero gives P without arithmetic: ESQRT +0, ERSQRT +max, ERCPR max with
	// v's sign.
	x86MovLoad(eax, field32(fsf()));
	if (op != EfuOp::Ercpr)
		x86And(eax, 0x7FFFFFFF);
	x86TestRegImm(eax, 0x7F800000);
	X86ForwardJump8 notZero(X86CondCode::NE);
	if (op == EfuOp::Esqrt)
		x86MovRegImm(eax, 0);
	else
		x86Or(eax, 0x7FFFFFFF);
	done.emplace_back();
	notZero.SetTarget();
	x86MovRegReg(edx, eax);
	x86And(edx, 0x7F800000);
	x86Cmp(edx, 0x7F800000);
	m_slow.emplace_back(X86CondCode::E);

	if (!mxcsrLoaded)
	{
		x86Stmxcsr(save);
		x86Ldmxcsr(X86Indirect::FromPointer(&vuEfuMxcsr));
	}
	const size_t slowBeforeMxcsr = m_slow.size();
	x86SimdRegReg(MovdToXmm, xmm0, eax);
	x86SimdRegReg(Cvtss2sd, xmm0, xmm0);
	if (op == EfuOp::Ercpr)
		reciprocal(xmm0);
	else
	{
		x86SimdRegReg(X86Simd::SQRT.SD, xmm0, xmm0);
		toSingle(xmm0);
		if (op == EfuOp::Ersqrt)
		{
			x86SimdRegReg(Cvtss2sd, xmm0, xmm0);
			reciprocal(xmm0);
		}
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
