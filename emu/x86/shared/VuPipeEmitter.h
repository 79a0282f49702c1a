// The VU recompilers' side of the pipeline model: its state on cycle offsets from a block's entry
// and the stores that make the register file follow it. Derived emits the FMAC insert, the
// retirement of a stalled read's entry and, as the hooks below, an entry's busy word at a pair's
// end (fmacRetiring), a flag register copy (storeFlag) and the news that a flag copy of the same
// retirement pass will not be made (flagSuperseded).
#pragma once

#include "vu/VuPipeModel.h"

#include "emitter/x86instructions.h"

template <class Derived>
class VuPipeEmitter
{
protected:
	VuPipeEmitter(VuRegisterFile& vu, const VuPipeModelState& state)
		: m_vu(vu)
		, m_pipe(state)
	{
	}

	// The flag registers the retirements write (VI 17, 16, 18).
	enum Flag
	{
		FlagMac,
		FlagStatus,
		FlagClip,
		FlagCount
	};

	friend class VuPipeModel<Derived>;
	VuPipeModel<Derived> pipes() { return VuPipeModel<Derived>(derived()); }
	VuPipeModelState::Fmac& fmac(int i) { return m_pipe.fmac[i]; }
	VuPipeModelState::Unit& fdiv() { return m_pipe.fdiv; }
	VuPipeModelState::Unit& efu() { return m_pipe.efu; }
	uint32_t& cycle() { return m_pipe.cycle; }

	static X86Indirect32 mem32(const void* p) { return X86Indirect32::FromPointer(p); }
	static void copy32(const void* dst, const void* src)
	{
		x86MovLoad(eax, mem32(src));
		x86MovStore(mem32(dst), eax);
	}
	// A branch pair's or delay slot's end: a taken branch's countdown (not 0) drops to 1 after the
	// branch pair and to 0 after the delay slot, which moves TPC to the target.
	void branchCountdownEnd(bool branchPair, bool delaySlot)
	{
		const X86Indirect32 countdown = mem32(&m_vu.branchCountdown);
		x86Cmp(countdown, 0);
		X86ForwardJump8 notTaken(X86CondCode::E);
		x86MovMemImm(countdown, branchPair ? 1 : 0);
		if (delaySlot)
			copy32(&m_vu.VI[VuRegTpc].UL[0], &m_vu.branchTarget);
		notTaken.SetTarget();
	}
	// EAX = the current cycle.
	void loadCycle()
	{
		x86MovLoad(eax, mem32(&m_vu.cycle));
		if (m_pipe.cycle)
			x86Add(eax, int32_t(m_pipe.cycle));
	}

	// Retirement at a pair's end: the due FMAC entries in order, then the divider, then the EFU.
	// Only the last write of each register is emitted.
	void dueFmac(int i)
	{
		const FmacPipeEntry& entry = m_vu.fmacPipe[i];
		m_due.flags[FlagMac] = &entry.macflag;
		m_due.flags[FlagStatus] = &entry.statusflag;
		m_due.flags[FlagClip] = &entry.clipflag;
		derived().fmacRetiring(i);
	}
	void dueUnit(bool divider)
	{
		if (divider)
		{
			m_due.q = &m_vu.fdivPipe.value.UL[0];
			m_due.flags[FlagStatus] = &m_vu.fdivPipe.statusflag;
			derived().flagSuperseded(FlagStatus);
			x86MovMemImm(mem32(&m_vu.fdivPipe.busy), 0);
		}
		else
		{
			m_due.p = &m_vu.efuPipe.value.UL[0];
			x86MovMemImm(mem32(&m_vu.efuPipe.busy), 0);
		}
	}
	void dueEnd()
	{
		const DuePass pass = m_due;
		m_due = {};
		for (int f = 0; f < FlagCount; ++f)
			if (pass.flags[f])
				derived().storeFlag(Flag(f), pass.flags[f]);
		if (pass.q)
			copy32(&m_vu.VI[VuRegQ].UL[0], pass.q);
		if (pass.p)
			copy32(&m_vu.VI[VuRegP].UL[0], pass.p);
	}

	// Q or P lands at the unit's end.
	void waited(bool divider)
	{
		if (divider)
		{
			copy32(&m_vu.VI[VuRegQ].UL[0], &m_vu.fdivPipe.value.UL[0]);
			derived().storeFlag(FlagStatus, &m_vu.fdivPipe.statusflag);
			x86MovMemImm(mem32(&m_vu.fdivPipe.busy), 0);
		}
		else
		{
			copy32(&m_vu.VI[VuRegP].UL[0], &m_vu.efuPipe.value.UL[0]);
			x86MovMemImm(mem32(&m_vu.efuPipe.busy), 0);
		}
	}

	// The result waits in the unit's entry.
	void started(bool divider)
	{
		if (divider)
		{
			x86MovMemImm(mem32(&m_vu.fdivPipe.busy), 1);
			loadCycle();
			x86MovStore(mem32(&m_vu.fdivPipe.startCycle), eax);
			x86MovMemImm(mem32(&m_vu.fdivPipe.latency), int32_t(m_pipe.fdiv.latency));
			copy32(&m_vu.fdivPipe.value.UL[0], &m_vu.newQ.UL[0]);
			copy32(&m_vu.fdivPipe.statusflag, &m_vu.statusflag);
		}
		else
		{
			x86MovMemImm(mem32(&m_vu.efuPipe.busy), 1);
			loadCycle();
			x86MovStore(mem32(&m_vu.efuPipe.startCycle), eax);
			x86MovMemImm(mem32(&m_vu.efuPipe.latency), int32_t(m_pipe.efu.latency));
			copy32(&m_vu.efuPipe.value.UL[0], &m_vu.newP.UL[0]);
		}
	}

	VuRegisterFile& m_vu;
	VuPipeModelState m_pipe;

private:
	Derived& derived() { return static_cast<Derived&>(*this); }

	struct DuePass
	{
		const void* flags[FlagCount];
		const void* q;
		const void* p;
	} m_due = {};
};
