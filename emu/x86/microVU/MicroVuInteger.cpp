// Lower integer arithmetic: 16-bit VI results with the VI write backup the branch operations read.
#include "x86/microVU/MicroVuEmit.h"

#include "emitter/x86instructions.h"

namespace
{
enum class IntOp
{
	Add,
	Sub,
	And,
	Or,
	AddImm,
};

X86Indirect32 viSlot(const VuRegisterFile& vu, uint32_t n)
{
	return X86Indirect32::FromPointer(&vu.VI[n].UL[0]);
}

// EAX = VI[s] op (VI[t] or imm), then the write of dst (never VI 0), backed up unless backup is
// false (countdown false: the backup's countdown left to the caller).
void emitInteger(const VuRegisterFile& vu, IntOp op, uint32_t dst, uint32_t s, uint32_t t, int32_t imm, bool backup,
	bool countdown)
{
	if (dst == 0)
		return; // the result is dropped and nothing else changes
	// The operation on AX leaves EAX's upper half 0: the 16-bit result zero-extended.
	const X86Indirect16 source = X86Indirect16::FromPointer(&vu.VI[s].US[0]);
	if (op != IntOp::AddImm)
	{
		x86MovExtendLoad16(false, eax, source);
		const int group = op == IntOp::Add ? 0 : op == IntOp::Sub ? 5 : op == IntOp::And ? 4 : 1;
		x86EmitAluRegMem(group, ax, X86Indirect16::FromPointer(&vu.VI[t].US[0]));
	}
	else if (imm & 0xFFFF)
	{
		x86MovRegImm(eax, imm & 0xFFFF);
		x86EmitAluRegMem(0, ax, source);
	}
	else
		x86MovExtendLoad16(false, eax, source);
	if (backup)
	{
		x86MovMemImm(X86Indirect32::FromPointer(&vu.viBackupReg), int32_t(dst));
		if (countdown)
			x86MovMemImm(X86Indirect8::FromPointer(&vu.viBackupCountdown), 2);
		x86MovExtendLoad16(false, edx, X86Indirect16::FromPointer(&vu.VI[dst].US[0]));
		x86MovStore(X86Indirect32::FromPointer(&vu.viBackupValue), edx);
	}
	x86MovStore(viSlot(vu, dst), eax);
}
} // namespace

namespace
{
struct IntegerForm
{
	bool valid;
	IntOp op;
	uint32_t dst, s, t;
	int32_t imm;
};

IntegerForm decode(uint32_t lower)
{
	const uint32_t id = (lower >> 6) & 0xF, is = (lower >> 11) & 0xF, it = (lower >> 16) & 0xF;
	const int32_t imm15 = int32_t(((lower >> 10) & 0x7800) | (lower & 0x7FF));
	switch (lower >> 25)
	{
		case 0x08: return {true, IntOp::AddImm, it, is, 0, imm15}; // IADDIU
		case 0x09: return {true, IntOp::AddImm, it, is, 0, -imm15}; // ISUBIU
		case 0x40: break;
		default: return {};
	}
	switch (lower & 0x3F)
	{
		case 0x30: return {true, IntOp::Add, id, is, it, 0}; // IADD
		case 0x31: return {true, IntOp::Sub, id, is, it, 0}; // ISUB
		case 0x32: return {true, IntOp::AddImm, it, is, 0, int32_t(lower << 21) >> 27}; // IADDI
		case 0x34: return {true, IntOp::And, id, is, it, 0}; // IAND
		case 0x35: return {true, IntOp::Or, id, is, it, 0}; // IOR
		default: return {};
	}
}
} // namespace

bool mvuHasIntegerEmitter(uint32_t lower)
{
	return mvuEmitSwitches.integer && decode(lower).valid;
}

bool mvuEmitInteger(const MicroVuState& mvu, uint32_t lower, bool backup)
{
	const IntegerForm f = decode(lower);
	if (!mvuHasIntegerEmitter(lower))
		return false;
	emitInteger(mvu.Regs(), f.op, f.dst, f.s, f.t, f.imm, backup, !mvu.backupCountdownLater);
	return true;
}

bool vuEmitIntegerOp(const VuRegisterFile& vu, uint32_t lower, bool backup)
{
	const IntegerForm f = decode(lower);
	if (!f.valid)
		return false;
	emitInteger(vu, f.op, f.dst, f.s, f.t, f.imm, backup, true);
	return true;
}
