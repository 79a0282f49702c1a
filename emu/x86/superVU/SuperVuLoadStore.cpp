// superVU lower emitters of the moves and the data memory accesses: MOVE and MR32, LQ, LQI, LQD,
// SQ, SQI, SQD, ILW, ISW, ILWR and ISWR on both units. A VU0 access whose quadword falls in VU0's
// window onto VU1's registers runs the routine instead (it first waits for the VU1 thread). The
// fields move through xmm0 with the shared field routines; EAX and EDX are scratch.
#include "x86/superVU/SuperVuEmit.h"

#include "vu/VuOpsCommon.h"

#include "x86/shared/VuXmmFields.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <vector>

namespace
{
X86Indirect vfSlot(const VuRegisterFile& vu, uint32_t n)
{
	return X86Indirect::FromPointer(&vu.VF[n]);
}

// EAX = host address of data quadword (VI[base] + offset): VU1 1024 quadwords, VU0 256, both
// wrapping; a VU0 quadword with bit 0x400 (VU0's window onto VU1's registers, where the routine
// first waits for the VU1 thread) jumps to slow instead.
void emitDataAddress(const VuRegisterFile& vu, uint32_t index, uint32_t base, int32_t offset, std::vector<X86ForwardJump32>& slow)
{
	x86MovExtendLoad16(false, eax, X86Indirect16::FromPointer(&vu.VI[base].US[0]));
	if (offset)
		x86Add(eax, offset);
	if (index == 0)
	{
		x86TestRegImm(eax, 0x400);
		slow.emplace_back(X86CondCode::NE);
	}
	x86And(eax, index ? 0x3FF : 0xFF);
	x86Shl(eax, 4);
	x86Add(eax, X86Indirect32::FromPointer(&vu.dataMem));
}

// VI[n] = (VI[n] + delta) AND 0xFFFF, no write backup (the post-increment of LQI and SQI); LQ and
// SQ (delta 0) leave VI[n] as it is.
void emitViStep(const VuRegisterFile& vu, uint32_t n, int32_t delta)
{
	if (n == 0 || delta == 0)
		return;
	const X86Indirect32 slot = X86Indirect32::FromPointer(&vu.VI[n].UL[0]);
	x86MovLoad(edx, slot);
	x86Add(edx, delta);
	x86And(edx, 0xFFFF);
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

namespace
{
// LQ, LQI, LQD, SQ, SQI, SQD, ILW, ISW, ILWR, ISWR; the unit's routine where slow jumps land.
bool emitLoadStore(uint32_t index, const VuRegisterFile& vu, uint32_t lower, std::vector<X86ForwardJump32>& slow, int32_t& held)
{
	const uint32_t op = lower >> 25;
	const uint32_t dest = vuDest(lower);
	const bool sub = op == 0x40 && (lower & 0x3C) == 0x3C;
	const uint32_t table = lower & 3, subOp = (lower >> 6) & 0x1F;
	const X86Indirect at(eax);
	const uint32_t ft = vuFt(lower), fs = vuFs(lower), it = vuIt(lower), is = vuIs(lower);
	if (op == 0x00 || (sub && subOp == 0x0D && (table == 0 || table == 2)))
	{
		// LQ, LQI (table 0), LQD (table 2): VI[is] steps by one after / before the access.
		const int32_t step = op == 0x00 ? 0 : table == 0 ? 1 : -1;
		if (ft)
		{
			emitDataAddress(vu, index, is, op == 0x00 ? vuImm11(lower) : (step < 0 && is) ? -1 : 0, slow);
			emitCopyFields(at, vfSlot(vu, ft), dest);
			held = dest == 15 ? int32_t(ft) : -1;
		}
		emitViStep(vu, is, step);
		return true;
	}
	if (op == 0x01 || (sub && subOp == 0x0D && (table == 1 || table == 3)))
	{
		// SQ, SQI (table 1), SQD (table 3)
		const int32_t step = op == 0x01 ? 0 : table == 1 ? 1 : -1;
		emitDataAddress(vu, index, it, op == 0x01 ? vuImm11(lower) : (step < 0 && it) ? -1 : 0, slow);
		if (dest == 15 && held == int32_t(fs))
			vuStoreXmmFields(xmm0, 15, at);
		else
		{
			emitCopyFields(vfSlot(vu, fs), at, dest);
			held = dest == 15 ? int32_t(fs) : -1;
		}
		emitViStep(vu, it, step);
		return true;
	}
	const bool word = op == 0x04 || op == 0x05;
	if (word || (sub && subOp == 0x0F && (table == 2 || table == 3)))
	{
		const bool load = op == 0x04 || (!word && table == 2);
		const X86Indirect32 target = X86Indirect32::FromPointer(&vu.VI[it].UL[0]);
		if (load)
		{
			// ILW, ILWR: a backed-up write of VI[it], the last field of dest in x..w order wins.
			if (it == 0)
				return true;
			emitDataAddress(vu, index, is, word ? vuImm11(lower) : 0, slow);
			x86MovMemImm(X86Indirect32::FromPointer(&vu.viBackupReg), int32_t(it));
			x86MovMemImm(X86Indirect8::FromPointer(&vu.viBackupCountdown), 2);
			x86MovExtendLoad16(false, edx, X86Indirect16::FromPointer(&vu.VI[it].US[0]));
			x86MovStore(X86Indirect32::FromPointer(&vu.viBackupValue), edx);
			int last = -1;
			for (int f = 0; f < 4; ++f)
				if (dest & (8u >> f))
					last = f;
			if (last >= 0)
				x86MovExtendLoad16(false, edx, X86Indirect16().Build(0, 4 * last, eax, x86Empty32));
			x86MovStore(target, edx);
			return true;
		}
		// ISW, ISWR: VI[it] zero-extended into every field of dest.
		emitDataAddress(vu, index, is, word ? vuImm11(lower) : 0, slow);
		x86MovExtendLoad16(false, edx, X86Indirect16::FromPointer(&vu.VI[it].US[0]));
		for (int f = 0; f < 4; ++f)
			if (dest & (8u >> f))
				x86MovStore(X86Indirect32().Build(0, 4 * f, eax, x86Empty32), edx);
		return true;
	}
	return false;
}
} // namespace

bool svuEmitNativeLower(uint32_t index, const VuRegisterFile& vu, uint32_t lower, VuOpRoutine routine, int32_t* xmm0Holds)
{
	int32_t none = -1;
	int32_t& held = xmm0Holds ? *xmm0Holds : none;
	const uint32_t op = lower >> 25;
	const uint32_t dest = vuDest(lower);
	const bool sub = op == 0x40 && (lower & 0x3C) == 0x3C;
	const uint32_t table = lower & 3, subOp = (lower >> 6) & 0x1F;
	if (sub && subOp == 0x0C && table <= 1)
	{
		// MOVE (table 0) and MR32 (table 1); VF0 is never written.
		const uint32_t ft = vuFt(lower), fs = vuFs(lower);
		if (ft == 0 || dest == 0)
			return true;
		held = -1;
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
	std::vector<X86ForwardJump32> slow;
	if (!emitLoadStore(index, vu, lower, slow, held))
		return false;
	if (!slow.empty())
	{
		held = -1; // the routine's path
		X86ForwardJump32 done;
		for (const X86ForwardJump32& jump : slow)
			jump.SetTarget();
		x86MovMemImm(X86Indirect32::FromPointer(&vu.code), int32_t(lower));
		x86CallRel32(reinterpret_cast<const void*>(routine));
		done.SetTarget();
	}
	return true;
}
