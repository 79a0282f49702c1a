// The VU pipeline model: eight FMAC entries of latency 3 taken lowest free first, the divider and
// the EFU; a stalled read moves the cycle to the entry's end plus one, a Q or P read waits for its
// unit's end, and every pair's end retires the due entries in that order. The interpreter runs it
// on the register file; the recompilers follow it at compile time on cycle offsets from a block's
// entry and emit the stores it makes.
#pragma once

#include "vu/VuRegisters.h"

#include <cstdint>

constexpr uint32_t VuFmacLatency = 3;

// A recompiler's copy of the pipeline state (the fields the model decides on).
struct VuPipeModelState
{
	struct Fmac
	{
		uint32_t busy;
		int32_t reg;
		uint32_t fieldMask;
		uint32_t startCycle;
		uint32_t latency;
	} fmac[8];
	struct Unit
	{
		uint32_t busy;
		uint32_t startCycle;
		uint32_t latency;
	} fdiv, efu;
	uint32_t cycle;
};

// The model's steps over the state of Hooks, which gives it (fmac(i), fdiv(), efu(), cycle()) and
// applies or emits each effect after the model changed the state:
//   stallRetired(i)       entry i retired by a stalled read (its three flags)
//   dueFmac(i)            entry i retired at a pair's end, in entry order
//   dueUnit(divider)      the divider (Q, status) or the EFU (P) retired at a pair's end
//   dueEnd()              the end of one pass of due retirements
//   waited(divider)       the unit's result taken by a wait
//   inserted(i)           entry i holds the pair's FMAC result now
//   started(divider)      the unit runs the pair's operation now
template <class Hooks>
class VuPipeModel
{
public:
	explicit VuPipeModel(Hooks& hooks)
		: m_h(hooks)
	{
	}

	void retireDue()
	{
		for (int i = 0; i < 8; ++i)
		{
			auto& e = m_h.fmac(i);
			if (due(e.busy, e.startCycle, e.latency))
			{
				e.busy = 0;
				m_h.dueFmac(i);
			}
		}
		dueUnit(m_h.fdiv(), true);
		dueUnit(m_h.efu(), false);
		m_h.dueEnd();
	}

	void testStall(uint32_t reg, uint32_t mask)
	{
		for (int i = 0; i < 8; ++i)
		{
			auto& e = m_h.fmac(i);
			if (e.busy && e.reg == int32_t(reg) && (e.fieldMask & mask))
			{
				e.busy = 0;
				m_h.stallRetired(i);
				m_h.cycle() = e.startCycle + e.latency + 1;
				retireDue();
				return;
			}
		}
	}

	void testReads(const VuRegUsage& u)
	{
		if (u.vfRead0)
			testStall(u.vfRead0, u.vfRead0Mask);
		if (u.vfRead1)
			testStall(u.vfRead1, u.vfRead1Mask);
	}

	void wait(bool divider)
	{
		if (divider)
			wait(m_h.fdiv(), true);
		else
			wait(m_h.efu(), false);
	}

	void insert(const VuRegUsage& usage)
	{
		for (int i = 0; i < 8; ++i)
		{
			auto& e = m_h.fmac(i);
			if (e.busy == 1)
				continue;
			e.busy = 1;
			e.startCycle = m_h.cycle();
			e.latency = VuFmacLatency;
			e.reg = usage.vfWrite ? int32_t(usage.vfWrite) : (usage.viWrite & VuUseClip) ? -18 : 0;
			e.fieldMask = usage.vfWrite ? usage.vfWriteMask : 0;
			m_h.inserted(i);
			return;
		}
	}

	void start(bool divider, uint32_t latency)
	{
		if (divider)
			start(m_h.fdiv(), true, latency);
		else
			start(m_h.efu(), false, latency);
	}

	// A pair's end each cycle until a pass found nothing busy.
	void waitEmpty()
	{
		for (;;)
		{
			bool busy = m_h.fdiv().busy || m_h.efu().busy;
			for (int i = 0; i < 8; ++i)
				busy = busy || m_h.fmac(i).busy;
			retireDue();
			m_h.cycle() += 1;
			if (!busy)
				return;
		}
	}

private:
	template <class Unit>
	void dueUnit(Unit& u, bool divider)
	{
		if (due(u.busy, u.startCycle, u.latency))
		{
			u.busy = 0;
			m_h.dueUnit(divider);
		}
	}
	template <class Unit>
	void wait(Unit& u, bool divider)
	{
		if (!u.busy)
			return;
		m_h.cycle() = u.startCycle + u.latency;
		u.busy = 0;
		m_h.waited(divider);
	}
	template <class Unit>
	void start(Unit& u, bool divider, uint32_t latency)
	{
		u.busy = 1;
		u.startCycle = m_h.cycle();
		u.latency = latency;
		m_h.started(divider);
	}
	bool due(uint32_t busy, uint32_t start, uint32_t latency) { return busy && m_h.cycle() - start >= latency; }

	Hooks& m_h;
};
