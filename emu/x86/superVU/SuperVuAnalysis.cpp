// superVU analyses between block building and emission: backward liveness of VI, flag and VF
// values over the block graph, removal of flag writebacks nobody reads (their flag writes leave the
// parent pairs too), and XMM register assignment for every VF operand, the accumulator and the
// temporaries of each half from a simulated run of an eight-entry register table per block.
#include "x86/superVU/SuperVu.h"

#include <algorithm>

namespace
{
constexpr uint32_t FlagSets = VuUseStatus | VuUseMac | VuUseClip;

uint32_t vfBit(uint32_t reg) { return 1u << reg; }

// --- Dead flag writebacks ------------------------------------------------------------------------

// Returns the flag writes of dummy d that a parent P takes back (F: the flags read after d).
void updateParent(SvuInstruction& d, SvuInstruction& p, uint32_t f)
{
	if (f & VuUseClip)
	{
		for (int j = 0; j < 2; ++j)
			p.usage[j].viWrite |= d.usage[j].viWrite & VuUseClip;
	}
	else
		d.type &= uint16_t(~SvuInstClipWriteback);

	// An upper FMAC operation that writes neither a VF register nor the accumulator keeps its MAC
	// and status writes: they are all it does.
	const bool flagsOnly = p.usage[1].pipe == VuPipeFmac && p.usage[1].vfWrite == 0 && !(p.usage[1].viWrite & VuUseAcc);
	auto flag = [&](uint8_t use, uint16_t bit, uint32_t set) {
		if (use == 0 || !(d.type & bit))
			d.type &= uint16_t(~bit);
		else if (f & set)
		{
			for (int j = 0; j < 2; ++j)
				p.usage[j].viWrite |= d.usage[j].viWrite & set;
		}
		else if (flagsOnly)
		{
			p.usage[0].viWrite |= set;
			p.usage[1].viWrite |= set;
		}
		else
			d.type &= uint16_t(~bit);
	};
	flag(p.info.macUse, SvuInstMacWriteback, VuUseMac);
	flag(p.info.statusUse, SvuInstStatusWriteback, VuUseStatus);
}

// The final entry of a block: the parents take back only the flags read after it.
void updateParentFinal(SvuInstruction& d, SvuInstruction& p, uint32_t f)
{
	if (f & VuUseClip)
		for (int j = 0; j < 2; ++j)
			p.usage[j].viWrite |= d.usage[j].viWrite & VuUseClip;
	if (p.info.macUse && (d.type & SvuInstMacWriteback) && (f & VuUseMac))
		for (int j = 0; j < 2; ++j)
			p.usage[j].viWrite |= d.usage[j].viWrite & VuUseMac;
	if (p.info.statusUse && (d.type & SvuInstStatusWriteback) && (f & VuUseStatus))
		for (int j = 0; j < 2; ++j)
			p.usage[j].viWrite |= d.usage[j].viWrite & VuUseStatus;
}

// --- Register assignment -------------------------------------------------------------------------

enum : uint8_t
{
	KindFree = 0,
	KindTemp = 1,
	KindVf = 2,
	KindAcc = 3,
};

struct XmmEntry
{
	uint8_t kind;
	uint8_t reg;
	bool needed;
	int counter; // 1000 - distance to the next use: the smallest is evicted first
};

// The host's eight XMM registers as compile time sees them (no code is emitted).
struct XmmTable
{
	XmmEntry e[8]{};
	int next = 0; // round-robin start of the free-slot search

	int Find(uint8_t kind, uint8_t reg) const
	{
		for (int i = 0; i < 8; ++i)
			if (e[i].kind == kind && e[i].reg == reg)
				return i;
		return -1;
	}

	int GetFree()
	{
		for (int k = 0; k < 8; ++k)
		{
			const int i = (next + k) & 7;
			if (e[i].kind == KindFree)
			{
				next = (i + 1) & 7;
				return i;
			}
		}
		int best = -1;
		for (int i = 0; i < 8; ++i)
			if (!e[i].needed && e[i].kind != KindTemp && (best < 0 || e[i].counter < e[best].counter))
				best = i;
		return best;
	}

	int Alloc(uint8_t kind, uint8_t reg)
	{
		int i = Find(kind, reg);
		if (i < 0)
		{
			i = GetFree();
			if (i < 0)
				return -1;
			e[i] = {kind, reg, false, 0};
		}
		e[i].needed = true;
		return i;
	}

	int Temp()
	{
		const int i = GetFree();
		if (i >= 0)
			e[i] = {KindTemp, 0, true, 0};
		return i;
	}

	void Release(int i)
	{
		if (i >= 0)
			e[i] = XmmEntry{};
	}

	void ClearNeeded()
	{
		for (XmmEntry& x : e)
			x.needed = false;
	}
};

bool readsVf(const VuRegUsage& u, uint32_t reg)
{
	if (reg == 0)
		return (u.viRead & VuUseVf0) != 0;
	return u.vfRead0 == reg || u.vfRead1 == reg;
}

bool usesVf(const VuRegUsage& u, uint32_t reg)
{
	return readsVf(u, reg) || (reg != 0 && u.vfWrite == reg);
}

bool usesAcc(const VuRegUsage& u)
{
	return ((u.viRead | u.viWrite) & VuUseAcc) != 0;
}

// First and second VF read of a half (-1 none); a read of VF0 shows only in the VF0 bit.
int firstRead(const VuRegUsage& u)
{
	if (u.vfRead0)
		return u.vfRead0;
	return (u.viRead & VuUseVf0) ? 0 : -1;
}

int secondRead(const VuRegUsage& u)
{
	if (u.vfRead1)
		return u.vfRead1;
	return ((u.viRead & VuUseVf0) && u.vfRead1Mask != 0xFF) ? 0 : -1;
}

class BlockAssigner
{
public:
	BlockAssigner(SvuBlock& block, XmmTable& table) : m_table(table)
	{
		for (SvuInstruction& inst : block.insts)
			if (!inst.IsDummy())
				m_pairs.push_back(&inst);
		// The next pair from each one on that uses each VF register (index 32: the accumulator
		// in an upper half); the pair count when none does.
		const size_t n = m_pairs.size();
		m_nextUse.assign((n + 1) * UseSlots, uint16_t(n));
		for (size_t i = n; i-- > 0;)
		{
			uint16_t* next = &m_nextUse[i * UseSlots];
			std::copy_n(next + UseSlots, UseSlots, next);
			for (const VuRegUsage& u : m_pairs[i]->usage)
			{
				for (uint32_t reg : {uint32_t(u.vfRead0), uint32_t(u.vfRead1), uint32_t(u.vfWrite)})
					if (reg)
						next[reg] = uint16_t(i);
				if (u.viRead & VuUseVf0)
					next[0] = uint16_t(i);
			}
			if (usesAcc(m_pairs[i]->usage[1]))
				next[AccSlot] = uint16_t(i);
		}
	}

	void Run()
	{
		for (size_t i = 0; i < m_pairs.size(); ++i)
		{
			AssignHalf(i, 1);
			AssignHalf(i, 0);
		}
	}

private:
	static constexpr size_t UseSlots = 33;
	static constexpr size_t AccSlot = 32;

	// Pairs from index from (counted from start) to the next use in slot, or to the block's end;
	// at most 1000.
	int Distance(size_t from, int start, size_t slot) const
	{
		const size_t k = m_nextUse[from * UseSlots + slot];
		return std::min(start + int(k - from), std::max(start, 1000));
	}

	void UpdateCounters(size_t i, int half)
	{
		const SvuInstruction& inst = *m_pairs[i];
		const size_t from = half ? i + 1 : i;
		const int start = half ? 1 : 0;
		for (XmmEntry& x : m_table.e)
		{
			if (x.kind == KindVf)
			{
				const uint32_t reg = x.reg;
				// The upper half's recount stops at a register the same pair's lower half uses.
				if (half && usesVf(inst.usage[0], reg))
					break;
				x.counter = 1000 - Distance(from, start, reg);
			}
			else if (x.kind == KindAcc)
				x.counter = 1000 - Distance(from, start, AccSlot);
		}
	}

	void MarkNeeded(const VuRegUsage& u)
	{
		auto mark = [&](uint8_t kind, int reg) {
			if (reg < 0)
				return;
			const int i = m_table.Find(kind, uint8_t(reg));
			if (i >= 0)
				m_table.e[i].needed = true;
		};
		if (u.vfRead0)
			mark(KindVf, u.vfRead0);
		if (u.vfRead1)
			mark(KindVf, u.vfRead1);
		if (u.vfWrite)
			mark(KindVf, u.vfWrite);
		if (u.viRead & VuUseAcc)
			mark(KindAcc, 0);
		if (u.viRead & VuUseVf0)
			mark(KindVf, 0);
	}

	// Not needed in a register after this pair: the block's last pair, or not both used later in
	// the block and live. Every block starts with all registers free, so a value only live in a
	// successor is needed at its home by the block's end, not in a register.
	bool Dies(size_t i, int set, uint32_t bit) const
	{
		if (i + 1 >= m_pairs.size())
			return true;
		const SvuInstruction& next = *m_pairs[i + 1];
		return !((next.used[set] & bit) && (next.live[set] & bit));
	}

	// Hands the XMM register of a source that dies here to the full-width destination.
	int TakeOver(size_t i, int half, uint8_t kind, uint8_t reg)
	{
		SvuInstruction& inst = *m_pairs[i];
		const VuRegUsage& u = inst.usage[half];
		auto free = [&](int xmm, uint32_t reg) { return xmm >= 0 && xmm != m_chosen && Dies(i, SvuFloatSet, vfBit(reg)); };
		int taken = -1;
		if (inst.vfAccXmm[half] >= 0 && inst.vfAccXmm[half] != m_chosen && Dies(i, SvuIntSet, VuUseAcc))
			taken = inst.vfAccXmm[half];
		if (taken < 0 && u.vfRead0 && free(inst.vfRead0Xmm[half], u.vfRead0))
			taken = inst.vfRead0Xmm[half];
		if (taken < 0 && u.vfRead1 && free(inst.vfRead1Xmm[half], u.vfRead1))
			taken = inst.vfRead1Xmm[half];
		if (taken >= 0)
		{
			m_table.e[taken] = {kind, reg, true, 0};
			return taken;
		}
		return m_table.Alloc(kind, reg);
	}

	void AssignHalf(size_t i, int half)
	{
		SvuInstruction& inst = *m_pairs[i];
		const VuRegUsage& u = inst.usage[half];
		UpdateCounters(i, half);
		MarkNeeded(u);

		inst.vfAccXmm[half] = inst.vfWriteXmm[half] = inst.vfRead1Xmm[half] = inst.vfRead0Xmm[half] = -1;
		inst.vfFlushXmm[half] = -1;
		if (const int r = firstRead(u); r >= 0)
			inst.vfRead0Xmm[half] = int8_t(m_table.Alloc(KindVf, uint8_t(r)));
		if (const int r = secondRead(u); r >= 0)
			inst.vfRead1Xmm[half] = int8_t(m_table.Alloc(KindVf, uint8_t(r)));
		if (u.viRead & VuUseAcc)
			inst.vfAccXmm[half] = int8_t(m_table.Alloc(KindAcc, 0));

		if (u.vfWrite)
		{
			const int held = m_table.Find(KindVf, u.vfWrite);
			if (u.vfWriteMask != 15)
				inst.vfWriteXmm[half] = int8_t(m_table.Alloc(KindVf, u.vfWrite));
			else if (held >= 0)
				inst.vfWriteXmm[half] = int8_t(m_table.Alloc(KindVf, u.vfWrite));
			else
				inst.vfWriteXmm[half] = int8_t(TakeOver(i, half, KindVf, u.vfWrite));
		}
		if (u.viWrite & VuUseAcc)
		{
			if (u.vfWriteMask != 15 || m_table.Find(KindAcc, 0) >= 0)
				inst.vfAccXmm[half] = int8_t(m_table.Alloc(KindAcc, 0));
			else
				inst.vfAccXmm[half] = int8_t(TakeOver(i, half, KindAcc, 0));
		}
		if (inst.vfWriteXmm[half] >= 0)
			m_chosen = inst.vfWriteXmm[half];
		else if (inst.vfAccXmm[half] >= 0)
			m_chosen = inst.vfAccXmm[half];

		const bool touchesVf = u.vfRead0 || u.vfRead1 || u.vfWrite || ((u.viRead | u.viWrite) & (VuUseAcc | VuUseVf0));
		int t = (half || touchesVf) ? m_table.Temp() : -1;
		int flush = -1;
		if (!half)
		{
			// The upper half overwrites a VF register the lower half still reads as it was.
			const uint8_t upperWrite = inst.usage[1].vfWrite;
			if (upperWrite && (u.vfRead0 == upperWrite || u.vfRead1 == upperWrite))
				flush = m_table.Temp();
			inst.vfFlushXmm[0] = int8_t(flush);
		}
		int x1 = -1, x2 = -1;
		if (half && (u.viWrite & VuUseClip))
		{
			x1 = m_table.Temp();
			x2 = m_table.Temp();
			if (t < 0)
				t = m_table.Temp();
		}
		else if (u.viWrite & VuUseP)
		{
			x1 = m_table.Temp();
			if (t < 0)
				t = x1;
		}
		inst.freeRegs[half] = (t < 0 ? 15u : uint32_t(t)) | (x1 < 0 ? 15u : uint32_t(x1)) << 8 |
			(x2 < 0 ? 15u : uint32_t(x2)) << 16 | (t < 0 ? 0x80000000u : 0u);
		for (int r : {x1, x2, flush, t})
			m_table.Release(r);
		m_table.ClearNeeded();
	}

	XmmTable& m_table;
	std::vector<SvuInstruction*> m_pairs;
	std::vector<uint16_t> m_nextUse; // UseSlots per pair, one more row for the end
	int m_chosen = -1; // the register chosen by the half before (its destination or accumulator)
};
} // namespace

void svuInitLiveness(SvuBlock& block)
{
	for (SvuInstruction& inst : block.insts)
	{
		if (inst.type & SvuInstFlush)
		{
			for (int s = 0; s < 2; ++s)
			{
				inst.live[s] = inst.add[s] = inst.keep[s] = ~0u;
				inst.used[s] = 0;
			}
			continue;
		}
		const VuRegUsage& lo = inst.usage[0];
		const VuRegUsage& up = inst.usage[1];
		uint32_t reads = 0, full = 0;
		for (const VuRegUsage* u : {&lo, &up})
		{
			if (u->vfRead0)
				reads |= vfBit(u->vfRead0);
			else if (u->viRead & VuUseVf0)
				reads |= 1;
			if (u->vfRead1)
				reads |= vfBit(u->vfRead1);
			else if ((u->viRead & VuUseVf0) && u->vfRead1Mask != 0xFF)
				reads |= 1;
			if (u->vfWrite)
			{
				if (u->vfWriteMask != 15)
					reads |= vfBit(u->vfWrite);
				else
					full |= vfBit(u->vfWrite);
			}
		}
		if ((up.viWrite & VuUseAcc) && up.vfWriteMask != 15)
			reads |= VuUseAcc;
		const uint32_t writes = lo.viWrite | up.viWrite;
		inst.add[SvuIntSet] = lo.viRead | up.viRead;
		inst.add[SvuFloatSet] = reads;
		inst.used[SvuIntSet] = inst.add[SvuIntSet] | writes;
		inst.used[SvuFloatSet] = reads | full;
		inst.keep[SvuIntSet] = ~writes;
		inst.keep[SvuFloatSet] = ~full;
		inst.live[SvuIntSet] = inst.live[SvuFloatSet] = 0;
	}
	for (auto it = block.insts.rbegin(); it != block.insts.rend(); ++it)
	{
		const auto before = std::next(it);
		if (before == block.insts.rend())
			break;
		before->used[SvuIntSet] |= it->used[SvuIntSet];
		before->used[SvuFloatSet] |= it->used[SvuFloatSet];
	}
}

uint32_t svuMergeFlagLiveness(uint32_t add, uint32_t keep, uint32_t successorLive)
{
	uint32_t live = add | (keep & successorLive);
	for (uint32_t flag : {uint32_t(VuUseStatus), uint32_t(VuUseMac)})
		if (!((successorLive | keep) & flag))
			live &= ~flag;
	return live;
}

namespace
{
// The float sets take no flag rule: their bits 16 and 17 are VF16 and VF17.
bool mergeInto(SvuInstruction& inst, const uint32_t successor[2])
{
	const uint32_t i = svuMergeFlagLiveness(inst.add[SvuIntSet], inst.keep[SvuIntSet], successor[SvuIntSet]);
	const uint32_t f = inst.add[SvuFloatSet] | (inst.keep[SvuFloatSet] & successor[SvuFloatSet]);
	const bool changed = i != inst.live[SvuIntSet] || f != inst.live[SvuFloatSet];
	inst.live[SvuIntSet] = i;
	inst.live[SvuFloatSet] = f;
	return changed;
}
} // namespace

void svuLivenessAnalysis(SvuBlockList& blocks)
{
	bool changed = true;
	while (changed)
	{
		changed = false;
		for (size_t b = blocks.size(); b-- > 0;)
		{
			SvuBlock& block = *blocks[b];
			if (block.insts.empty())
				continue;
			auto it = std::prev(block.insts.end());
			if (!block.children.empty())
			{
				uint32_t successor[2] = {0, 0};
				for (SvuBlock* child : block.children)
				{
					if (child->insts.empty())
						continue;
					successor[SvuIntSet] |= child->insts.front().live[SvuIntSet];
					successor[SvuFloatSet] |= child->insts.front().live[SvuFloatSet];
				}
				changed |= mergeInto(*it, successor);
			}
			while (it != block.insts.begin())
			{
				const auto before = std::prev(it);
				changed |= mergeInto(*before, it->live);
				it = before;
			}
		}
	}
}

void svuEliminateDeadCode(SvuBlockList& blocks)
{
	std::vector<SvuInstruction*> parents;
	auto findParents = [&](SvuBlock& block, const SvuInstruction& d) {
		parents.clear();
		if (d.parentPc >= 0)
			block.GetInstsAtPc(blocks, uint32_t(d.parentPc), parents);
		// A parent is a real pair; a dummy found in its place has no flag writes to take back.
		parents.erase(std::remove_if(parents.begin(), parents.end(), [](const SvuInstruction* p) { return p->IsDummy(); }),
			parents.end());
	};
	for (const std::unique_ptr<SvuBlock>& owner : blocks)
	{
		SvuBlock& block = *owner;
		for (auto it = block.insts.begin(); it != block.insts.end();)
		{
			const auto next = std::next(it);
			if (next == block.insts.end())
				break;
			if (!(it->type & SvuInstFlagWriteback))
			{
				it = next;
				continue;
			}
			// Writebacks of different parents side by side came in on different paths: only one of
			// them runs, so the second does not hide what the first lands.
			uint32_t n = next->live[SvuIntSet];
			if (it->parentPc >= 0 && next->parentPc >= 0 && it->parentPc != next->parentPc && std::next(next) != block.insts.end())
				n = std::next(next)->live[SvuIntSet];
			it->usage[0].viWrite &= n;
			it->usage[1].viWrite &= n;
			const uint32_t f = it->usage[0].viWrite | it->usage[1].viWrite;
			findParents(block, *it);
			for (SvuInstruction* p : parents)
				updateParent(*it, *p, f);
			it = it->type ? next : block.insts.erase(it);
		}

		if (block.insts.empty())
			continue;
		SvuInstruction& last = block.insts.back();
		if (!last.IsDummy())
			continue;
		uint32_t n = 0;
		for (SvuBlock* child : block.children)
			if (!child->insts.empty())
				n |= child->insts.front().live[SvuIntSet];
		last.usage[0].viWrite &= n;
		last.usage[1].viWrite &= n;
		const uint32_t f = last.usage[0].viWrite | last.usage[1].viWrite;
		findParents(block, last);
		for (SvuInstruction* p : parents)
			updateParentFinal(last, *p, f);
		if (!(f & VuUseClip))
			last.type &= uint16_t(~SvuInstClipWriteback);
		if (!(f & VuUseMac))
			last.type &= uint16_t(~SvuInstMacWriteback);
		if (!(f & VuUseStatus))
			last.type &= uint16_t(~SvuInstStatusWriteback);
		if (!last.type)
			block.insts.pop_back();
	}
}

void svuAssignRegs(SvuBlockList& blocks)
{
	if (blocks.empty())
		return;
	for (const std::unique_ptr<SvuBlock>& b : blocks)
		b->type &= uint16_t(~SvuBlockVisited);
	// Depth first from the entry, children in order; every block starts with all registers free.
	XmmTable table;
	std::vector<SvuBlock*> stack{blocks.front().get()};
	while (!stack.empty())
	{
		SvuBlock* block = stack.back();
		stack.pop_back();
		if (block->type & SvuBlockVisited)
			continue;
		for (XmmEntry& x : table.e)
			x = XmmEntry{};
		BlockAssigner(*block, table).Run();
		block->type |= SvuBlockVisited;
		for (auto child = block->children.rbegin(); child != block->children.rend(); ++child)
			stack.push_back(*child);
	}
}

void svuAnalyzeProgram(SvuBlockList& blocks)
{
	for (const std::unique_ptr<SvuBlock>& b : blocks)
		svuInitLiveness(*b);
	svuLivenessAnalysis(blocks);
	svuEliminateDeadCode(blocks);
	svuAssignRegs(blocks);
}
