// ALU and shift compilers of the IOP recompiler: the SPECIAL three-register and shift forms and
// the immediate forms.
//
// Design: a result whose operands are known at compile time is a constant (evalSpecial gives the
// interpreter's value); otherwise it is computed in the register resultReg picks and left
// waiting there (storeGpr) until the register is taken or generated code may be left.
#include "x86/iop/iR3000AInternal.h"

namespace recIop
{
// Value of a SPECIAL ALU or shift instruction from its operands.
static uint32_t evalSpecial(uint32_t funct, uint32_t s, uint32_t t, uint32_t sa)
{
	switch (funct)
	{
		case 0x00: return t << sa;
		case 0x02: return t >> sa;
		case 0x03: return static_cast<uint32_t>(static_cast<int32_t>(t) >> sa);
		case 0x04: return t << (s & 31);
		case 0x06: return t >> (s & 31);
		case 0x07: return static_cast<uint32_t>(static_cast<int32_t>(t) >> (s & 31));
		case 0x20: case 0x21: return s + t;
		case 0x22: case 0x23: return s - t;
		case 0x24: return s & t;
		case 0x25: return s | t;
		case 0x26: return s ^ t;
		case 0x27: return ~(s | t);
		case 0x2A: return static_cast<int32_t>(s) < static_cast<int32_t>(t) ? 1 : 0;
		default: return s < t ? 1 : 0;  // SLTU
	}
}

void compileThreeRegister(uint32_t w)
{
	const uint32_t funct = w & 63, rs = mipsRs(w), rt = mipsRt(w), rd = mipsRd(w);
	if (rd == 0)
		return;
	if (isKnown(rs) && isKnown(rt))
	{
		setKnown(rd, evalSpecial(funct, knownValue(rs), knownValue(rt), 0));
		return;
	}
	// An operand already in a result register (or a known one second) is taken where the order
	// does not matter; SLT and SLTU then compare the other way round.
	const auto inResultReg = [](uint32_t r) {
		const int h = heldIn(r);
		return h >= 0 && h != Ecx && h != Edx;
	};
	const bool swap = funct != 0x22 && funct != 0x23 &&
		((inResultReg(rt) && !inResultReg(rs)) || (isKnown(rs) && !isKnown(rt)));
	const uint32_t first = swap ? rt : rs, second = swap ? rs : rt;
	if (funct == 0x2A || funct == 0x2B)  // SLT, SLTU
	{
		int a = heldIn(first);
		if (a < 0)
		{
			a = pickReg(static_cast<int>(second));
			loadOperand(a, first);
		}
		aluOperand(x86Cmp, a, second);
		clobber(Ecx);
		x86SetccReg(funct == 0x2A ? (swap ? X86CondCode::G : X86CondCode::L) : (swap ? X86CondCode::A : X86CondCode::B), cl);
		x86Movzx(ecx, cl);
		storeGpr(rd, Ecx);
		return;
	}
	static const X86Group1Op* const ops[8] = {&x86Add, &x86Add, &x86Sub, &x86Sub, &x86And, &x86Or, &x86Xor, &x86Or};
	const int reg = resultReg(rd, first, second);
	loadOperand(reg, first);
	aluOperand(*ops[funct - 0x20], reg, second);
	if (funct == 0x27)
		x86Not(X86Reg32(reg));
	storeGpr(rd, reg);
}

void compileShift(uint32_t w)
{
	const uint32_t funct = w & 63, rs = mipsRs(w), rt = mipsRt(w), rd = mipsRd(w);
	if (rd == 0)
		return;
	const bool variable = funct >= 4;
	if (isKnown(rt) && (!variable || isKnown(rs)))
	{
		setKnown(rd, evalSpecial(funct, knownValue(rs), knownValue(rt), mipsSa(w)));
		return;
	}
	const X86Group2Op& kind = (funct & 3) == 0 ? x86Shl : (funct & 3) == 2 ? x86Shr : x86Sar;
	const int reg = resultReg(rd, rt, variable ? rs : rt);
	loadOperand(reg, rt);
	if (!variable || isKnown(rs))
	{
		const uint32_t n = variable ? knownValue(rs) & 31 : mipsSa(w);
		if (n)
			kind(X86Reg32(reg), uint8_t(n));
	}
	else
	{
		loadOperand(Ecx, rs);
		kind.ByCl(X86Reg32(reg));  // the host masks the count to 5 bits, as the guest does
	}
	storeGpr(rd, reg);
}

// ADDI, ADDIU (no overflow trap), SLTI, SLTIU, ANDI, ORI, XORI.
void compileImmediate(uint32_t w)
{
	const uint32_t op = mipsOp(w), rs = mipsRs(w), rt = mipsRt(w);
	if (rt == 0)
		return;
	const uint32_t imm = op >= 0x0C ? (w & 0xFFFF) : immSigned(w);
	if (isKnown(rs))
	{
		const uint32_t v = knownValue(rs);
		uint32_t r;
		switch (op)
		{
			case 0x08: case 0x09: r = v + imm; break;
			case 0x0A: r = static_cast<int32_t>(v) < static_cast<int32_t>(imm) ? 1 : 0; break;
			case 0x0B: r = v < imm ? 1 : 0; break;
			case 0x0C: r = v & imm; break;
			case 0x0D: r = v | imm; break;
			default: r = v ^ imm; break;
		}
		setKnown(rt, r);
		return;
	}
	if (op == 0x0A || op == 0x0B)
	{
		int a = heldIn(rs);
		if (a < 0 || a == Ecx)
		{
			a = pickReg();
			loadOperand(a, rs);
		}
		clobber(Ecx);
		x86Xor(ecx, ecx);
		x86Cmp(X86Reg32(a), int32_t(imm));
		x86SetccReg(op == 0x0A ? X86CondCode::L : X86CondCode::B, cl);
		storeGpr(rt, Ecx);
		return;
	}
	static const X86Group1Op* const ops[7] = {&x86Add, &x86Add, nullptr, nullptr, &x86And, &x86Or, &x86Xor};
	const int reg = resultReg(rt, rs, rs);
	loadOperand(reg, rs);
	if (imm)
		(*ops[op - 0x08])(X86Reg32(reg), int32_t(imm));
	else if (op == 0x0C)
		x86Xor(X86Reg32(reg), X86Reg32(reg));
	storeGpr(rt, reg);
}
}  // namespace recIop
