// superVU lower emitters run natively inside a lower-only pair: MOVE and MR32 on both units, and
// LQ, LQI, SQ, SQI on VU1 (VU0's loads and stores may reach VU1's registers, which first waits for
// the VU1 thread: they stay calls of their routines). The fields move through xmm0 with the
// shared field routines; EAX and EDX are scratch.
#include "x86/superVU/SuperVuEmit.h"

#include "x86/microVU/MicroVuFields.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

namespace
{
uint32_t fieldFt(uint32_t w) { return (w >> 16) & 0x1F; }
uint32_t fieldFs(uint32_t w) { return (w >> 11) & 0x1F; }
uint32_t fieldIt(uint32_t w) { return (w >> 16) & 0xF; }
uint32_t fieldIs(uint32_t w) { return (w >> 11) & 0xF; }
uint32_t fieldDest(uint32_t w) { return (w >> 21) & 0xF; }
int32_t imm11(uint32_t w) { return int32_t(w << 21) >> 21; }

X86Indirect vfSlot(const VuRegisterFile& vu, uint32_t n)
{
	return X86Indirect::FromPointer(&vu.VF[n]);
}

// EAX = host address of VU1 data quadword (VI[base] + offset): 1024 quadwords, wrapping.
void emitVu1Address(uint32_t base, int32_t offset)
{
	x86MovExtendLoad16(false, eax, X86Indirect16::FromPointer(&VU1.VI[base].US[0]));
	if (offset)
		x86EmitAluRegImm(0, eax, offset);
	x86EmitAluRegImm(4, eax, 0x3FF);
	x86ShiftRegImm(4, eax, 4);
	x86EmitAluRegMem(0, eax, X86Indirect32::FromPointer(&VU1.dataMem));
}

// VI[n] = (VI[n] + delta) AND 0xFFFF, no write backup (the post-increment of LQI and SQI).
void emitViStep(uint32_t n, int32_t delta)
{
	if (n == 0)
		return;
	const X86Indirect32 slot = X86Indirect32::FromPointer(&VU1.VI[n].UL[0]);
	x86MovLoad(edx, slot);
	x86EmitAluRegImm(0, edx, delta);
	x86EmitAluRegImm(4, edx, 0xFFFF);
	x86MovStore(slot, edx);
}

// The fields of dest from memory src to memory dst.
void emitCopyFields(const X86Indirect& src, const X86Indirect& dst, uint32_t dest)
{
	vuLoadXmmFields(src, xmm0, int32_t(dest));
	vuStoreXmmFields(xmm0, int32_t(dest), dst);
}

bool isSingleField(uint32_t dest)
{
	return dest == 8 || dest == 4 || dest == 2 || dest == 1;
}
} // namespace

bool svuEmitNativeLower(uint32_t index, const VuRegisterFile& vu, uint32_t lower)
{
	const uint32_t op = lower >> 25;
	const uint32_t dest = fieldDest(lower);
	const bool sub = op == 0x40 && (lower & 0x3C) == 0x3C;
	const uint32_t table = lower & 3, subOp = (lower >> 6) & 0x1F;
	if (sub && subOp == 0x0C && table <= 1)
	{
		// MOVE (table 0) and MR32 (table 1); VF0 is never written.
		const uint32_t ft = fieldFt(lower), fs = fieldFs(lower);
		if (ft == 0 || dest == 0)
			return true;
		if (table == 0)
		{
			emitCopyFields(vfSlot(vu, fs), vfSlot(vu, ft), dest);
			return true;
		}
		x86SimdMovLoad(X86Simd::MOVAPS, xmm0, vfSlot(vu, fs));
		x86SimdRegRegImm(X86Simd::PSHUFD, xmm0, xmm0, 0x39); // y, z, w, x
		if (isSingleField(dest))
			vuBroadcastXmmLane(xmm0, xmm0, dest == 8 ? 0 : dest == 4 ? 1 : dest == 2 ? 2 : 3);
		vuStoreXmmFields(xmm0, int32_t(dest), vfSlot(vu, ft));
		return true;
	}
	if (index != 1)
		return false;
	const X86Indirect at(eax);
	if (op == 0x00 || (sub && subOp == 0x0D && table == 0))
	{
		// LQ, LQI
		const bool post = op != 0x00;
		const uint32_t ft = fieldFt(lower), is = fieldIs(lower);
		if (ft)
		{
			emitVu1Address(is, post ? 0 : imm11(lower));
			emitCopyFields(at, vfSlot(vu, ft), dest);
		}
		if (post)
			emitViStep(is, 1);
		return true;
	}
	if (op == 0x01 || (sub && subOp == 0x0D && table == 1))
	{
		// SQ, SQI
		const bool post = op != 0x01;
		const uint32_t fs = fieldFs(lower), it = fieldIt(lower);
		emitVu1Address(it, post ? 0 : imm11(lower));
		emitCopyFields(vfSlot(vu, fs), at, dest);
		if (post)
			emitViStep(it, 1);
		return true;
	}
	return false;
}
