// superVU block graph building and the pair analysis: register usage from the VU interpreter's
// usage routines, the issue cycle of every pair from a simulation of the four pipelines, the
// pair's flag, Q and P use, and the writeback dummies that land flag and Q results (across block
// boundaries too) at the cycle they become visible.
#include "x86/superVU/SuperVu.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t FlagSets = VuUseStatus | VuUseMac | VuUseClip;

// Branch state bits.
constexpr uint32_t BranchSeen = 1;
constexpr uint32_t ProgramEnds = 8;

// Compile-time state of the graph being built (one compilation at a time).
struct BuildState
{
	uint32_t index;
	VuRegisterFile* vu;
	uint32_t memBytes;
	uint32_t pc;
	uint32_t branch;
	uint32_t cycle;
	SvuPipelines pipes;
	std::vector<std::unique_ptr<SvuBlock>>* blocks;
	std::vector<SvuBlock*>* table;
};
BuildState g;

uint32_t readWord(uint32_t pc)
{
	uint32_t w;
	std::memcpy(&w, g.vu->microMem + (pc & (g.memBytes - 4)), 4);
	return w;
}

// --- Pipeline simulation -------------------------------------------------------------------------

void retire(bool intermediate)
{
	auto due = [&](SvuPipeEntry& e) {
		if (!e.enabled)
			return;
		const uint32_t elapsed = g.cycle - e.issue;
		if (intermediate ? elapsed > e.latency : elapsed >= e.latency)
			e.enabled = 0;
	};
	for (SvuPipeEntry& e : g.pipes.fmac)
		due(e);
	due(g.pipes.fdiv);
	due(g.pipes.efu);
	for (SvuPipeEntry& e : g.pipes.ialu)
		due(e);
}

void testFmacStall(uint32_t reg, uint32_t mask)
{
	for (SvuPipeEntry& e : g.pipes.fmac)
	{
		if (!e.enabled || e.reg != int32_t(reg) || !(e.mask & mask))
			continue;
		e.enabled = 0;
		if (g.cycle - e.issue < 4)
			g.cycle = e.issue + 4;
		retire(true);
		return;
	}
}

void testIaluStall(uint32_t reg)
{
	for (SvuPipeEntry& e : g.pipes.ialu)
	{
		if (!e.enabled || e.reg != int32_t(reg))
			continue;
		e.enabled = 0;
		if (g.cycle - e.issue < e.latency + 1)
			g.cycle = e.issue + e.latency + 1;
		retire(true);
		return;
	}
}

int lowestVi(uint32_t set)
{
	set &= 0xFFFE;
	return set ? __builtin_ctz(set) : -1;
}

int highestVi(uint32_t set)
{
	set &= 0xFFFE;
	return set ? 31 - __builtin_clz(set) : -1;
}

// Only the lowest and the highest VI read are tested (a register between them is not).
void testIaluReads(const VuRegUsage& u)
{
	const int lo = lowestVi(u.viRead), hi = highestVi(u.viRead);
	if (lo >= 0)
		testIaluStall(uint32_t(lo));
	if (hi >= 0 && hi != lo)
		testIaluStall(uint32_t(hi));
}

void testFmacStalls(const VuRegUsage& u, bool upper)
{
	if (u.vfRead0 == 0)
	{
		if (u.vfRead1)
			testFmacStall(u.vfRead1, u.vfRead1Mask);
	}
	else if (u.vfRead0 == u.vfRead1)
		testFmacStall(u.vfRead0, u.vfRead0Mask | u.vfRead1Mask);
	else
	{
		testFmacStall(u.vfRead0, u.vfRead0Mask);
		if (u.vfRead1)
			testFmacStall(u.vfRead1, u.vfRead1Mask);
	}
	if (!upper)
		testIaluReads(u);
}

void testLowerStalls(const VuRegUsage& u)
{
	switch (u.pipe)
	{
		case VuPipeFmac: testFmacStalls(u, false); break;
		case VuPipeFdiv:
			testFmacStalls(u, false);
			if (g.pipes.fdiv.enabled)
			{
				g.pipes.fdiv.enabled = 0;
				g.cycle = g.pipes.fdiv.issue + g.pipes.fdiv.latency + 1;
			}
			break;
		case VuPipeEfu:
			testFmacStalls(u, false);
			if (g.pipes.efu.enabled)
			{
				g.pipes.efu.enabled = 0;
				g.cycle = g.pipes.efu.issue + g.pipes.efu.latency;
			}
			break;
		case VuPipeIalu:
		case VuPipeBranch: testIaluReads(u); break;
		default: break;
	}
}

// A full table drops the entry: there is no ninth place to write.
void addFmacEntry(const VuRegUsage& u)
{
	for (SvuPipeEntry& e : g.pipes.fmac)
	{
		if (e.enabled)
			continue;
		e.reg = u.vfWrite ? int32_t(u.vfWrite) : (u.viWrite & VuUseClip) ? -18 : 0;
		e.mask = u.vfWrite ? u.vfWriteMask : 0;
		e.issue = g.cycle;
		e.latency = 3;
		e.enabled = 1;
		return;
	}
	Console.PrintError("*QUARN*: error , out of fmacs");
}

void addLowerStalls(const VuRegUsage& u)
{
	switch (u.pipe)
	{
		case VuPipeFmac: addFmacEntry(u); break;
		case VuPipeFdiv:
			if (u.viWrite & VuUseQ)
				g.pipes.fdiv = {1, 0, 0, g.cycle, u.cycles};
			break;
		case VuPipeEfu:
			if (u.viWrite & VuUseP)
				g.pipes.efu = {1, 0, 0, g.cycle, u.cycles};
			break;
		case VuPipeIalu:
		{
			const int reg = highestVi(u.viWrite);
			if (!u.viWrite || !u.cycles || reg < 0)
				break;
			for (SvuPipeEntry& e : g.pipes.ialu)
			{
				if (e.enabled)
					continue;
				e = {1, reg, 0, g.cycle, u.cycles};
				return;
			}
			Console.PrintError("*QUARN*: error , out of ialus");
			break;
		}
		default: break;
	}
}

// MAX, MINI, the conversions, ABS, CLIP and NOP write neither the MAC nor the status flag.
bool upperWritesFlags(uint32_t upper)
{
	const uint32_t op = upper & 0x3F, sub = (upper >> 6) & 0x1F;
	if ((op >= 0x10 && op <= 0x17) || op == 0x1D || op == 0x1F || op == 0x2B || op == 0x2F)
		return false;
	switch (op)
	{
		case 0x3C:
		case 0x3E: return sub != 4 && sub != 5;
		case 0x3D: return sub != 4 && sub != 5 && sub != 7;
		case 0x3F: return sub != 4 && sub != 5 && sub != 7 && sub != 11;
		default: return true;
	}
}

uint16_t pIndex(uint32_t lower)
{
	switch (lower & 0xFF)
	{
		case 0x7C: case 0x7D: case 0xFD: return 0;
		case 0xFE: return 1;
		case 0xFC: return 2;
		case 0x3F: return 3;
		case 0x3D: case 0x3E: case 0xBD: return 4;
		case 0x7E: case 0xBC: case 0xBE: return 5;
		case 0x3C: return 6;
		default: return 0;
	}
}

constexpr uint16_t QWait[2] = {6, 12};
constexpr uint16_t PWait[7] = {53, 43, 28, 23, 17, 11, 10};

void svuAnalyzeOp(SvuInstruction& inst)
{
	VuRegisterFile& vu = *g.vu;
	const uint32_t savedCode = vu.code;
	inst.pc = g.pc;
	inst.lower = readWord(g.pc);
	inst.upper = readWord(g.pc + 4);
	g.pc += 8;
	const uint32_t lower = inst.lower, upper = inst.upper;
	if (upper & VuUpperE)
		g.branch |= ProgramEnds;

	VuRegUsage& U = inst.usage[1];
	VuRegUsage& L = inst.usage[0];
	SvuOpInfo& info = inst.info;
	vu.code = upper;
	vuUpperAnalysis(int(g.index))[upper & 0x3F](U);
	if (U.pipe == VuPipeFmac)
		testFmacStalls(U, true);
	if (upperWritesFlags(upper))
		info.statusUse = info.macUse = 4;
	if (U.viRead & VuUseQ)
		info.qUse |= 2;
	if (U.viRead & VuUseP)
		info.pUse |= 2;

	if (upper & VuUpperI)
	{
		info.cycle = g.cycle;
		L = VuRegUsage{};
	}
	else
	{
		vu.code = lower;
		vuLowerAnalysis(int(g.index))[lower >> 25](L);
		testLowerStalls(L);
		info.cycle = g.cycle;
		if (L.pipe == VuPipeBranch)
			g.branch |= BranchSeen;
		if (L.viWrite & VuUseQ)
		{
			info.qUse |= 4;
			info.cycles = L.cycles;
			info.pqIndex = (lower >> 1) & 1;
		}
		else if (L.pipe == VuPipeFdiv)
			info.qUse |= 9;
		if (L.viWrite & VuUseP)
		{
			info.pUse |= 4;
			info.cycles = L.cycles;
			info.pqIndex = pIndex(lower);
		}
		else if (L.pipe == VuPipeEfu)
			info.pUse |= 9;
		if (L.viRead & VuUseStatus)
			info.statusUse |= 2;
		if (L.viWrite & VuUseStatus)
			info.statusUse |= 4;
		if (L.viRead & VuUseMac)
			info.macUse |= 2;
		if (L.viWrite & VuUseMac)
			info.macUse |= 4;
		if (L.viRead & VuUseQ)
			info.qUse |= 2;
		if (L.viRead & VuUseP)
			info.pUse |= 2;
		addLowerStalls(L);
	}
	if (U.pipe == VuPipeFmac)
		addFmacEntry(U);
	retire(false);
	g.cycle += 1;
	vu.code = savedCode;
}

bool isBranchOp(uint32_t op)
{
	return op == 0x20 || op == 0x21 || op == 0x24 || op == 0x25 || (op >= 0x28 && op <= 0x2F && op != 0x2A && op != 0x2B);
}

bool isConditional(uint32_t op)
{
	return op >= 0x28 && op <= 0x2F && op != 0x2A && op != 0x2B;
}

// Branch pc + 8 + imm11 x 8, wrapped to micro memory.
uint32_t svuBranchTarget(uint32_t lower, uint32_t branchPc)
{
	const int32_t imm = int32_t(lower << 21) >> 21;
	return (branchPc + 8 + uint32_t(imm) * 8) & (g.memBytes - 1);
}

SvuBlock* newBlock(uint32_t startPc)
{
	g.blocks->emplace_back(new SvuBlock());
	SvuBlock* b = g.blocks->back().get();
	b->startPc = startPc;
	return b;
}

// A block B that holds start pc in its middle: the part from start pc becomes a new block N with
// B's children, and B falls into N.
SvuBlock* splitBlock(SvuBlock* parent, SvuBlock* b, uint32_t startPc)
{
	const uint32_t count = (startPc - b->startPc) / 8;
	auto it = b->insts.begin();
	uint32_t cycleOffset = 0;
	for (uint32_t i = 0; i < count && it != b->insts.end(); ++it)
	{
		if (it->IsDummy())
			continue;
		cycleOffset = it->info.cycle;
		++i;
	}
	while (it != b->insts.end() && it->IsDummy())
		++it;
	const uint32_t c = it != b->insts.end() ? it->info.cycle : b->cycles;
	const uint32_t diff = parent == b ? c - cycleOffset : 0;

	SvuBlock* n = newBlock(startPc);
	n->endPc = b->endPc;
	n->cycles = diff + b->cycles - c;
	n->type = b->type;
	n->children.swap(b->children);
	n->insts.splice(n->insts.end(), b->insts, it, b->insts.end());
	for (SvuInstruction& inst : n->insts)
	{
		if (inst.IsDummy())
			continue;
		inst.prev = nullptr; // the first real pair of N
		break;
	}
	for (uint32_t pc = startPc; pc < b->endPc; pc += 8)
		if ((*g.table)[pc / 8] == b)
			(*g.table)[pc / 8] = n;
	for (SvuInstruction& inst : n->insts)
		inst.info.cycle -= c;
	b->children.assign(1, n);
	b->cycles = c;
	b->type &= SvuBlockFlagsUsed;
	b->endPc = startPc;
	return n;
}

// The block limit of one pass: 1945 pairs on VU1, 513 on VU0.
uint32_t pairLimit() { return g.index ? 1945 : 513; }

// Writebacks handed on by a parent, each placed before the first real pair that issues at or after
// its cycle (at the end when none does).
void svuAddWritebacks(SvuBlock* b, const std::list<SvuWriteback>& list)
{
	auto it = b->insts.begin();
	for (const SvuWriteback& w : list)
	{
		while (it != b->insts.end() && (it->info.cycle < w.cycle || it->IsDummy()))
			++it;
		b->insts.insert(it, w.InitInst(it != b->insts.end() ? it->info.cycle : b->cycles));
	}
}

void sortWritebacks(std::list<SvuWriteback>& list)
{
	list.sort([](const SvuWriteback& a, const SvuWriteback& b) { return a.cycle < b.cycle; });
}

// The lower VI result that a branch reads within its delay window (up to four pairs back, each
// issuing exactly one cycle per link before the branch): the farthest such writer, or null.
SvuInstruction* svuCheckBranchDelay(SvuInstruction& x, uint32_t startPc)
{
	SvuInstruction* answer = nullptr;
	int found = 0;
	uint32_t d = 1;
	for (SvuInstruction* c = x.prev; c; c = c->prev, ++d)
	{
		const VuRegUsage& cl = c->usage[0];
		const uint32_t hit = cl.viWrite & x.usage[0].viRead & 0xFFFF;
		bool ok = c->info.cycle + d == x.info.cycle && (cl.pipe == VuPipeIalu || cl.pipe == VuPipeFmac) && hit != 0 &&
			!(cl.viRead & FlagSets);
		if (ok && d > 1)
			ok = hit == (cl.viWrite & x.prev->usage[0].viRead & 0xFFFF);
		if (!ok)
			break;
		answer = c;
		if (++found == 4)
			break;
	}
	if (DiagConsoleEnabled)
	{
		if (found == 4)
			DiagConsole.PrintLine("supervu: cycle branch delay maximum (4) is reached");
		if (found)
			DiagConsole.PrintLine("supervu: %d cycle branch delay detected: %x %x", found, unsigned(g.pc), unsigned(startPc));
	}
	return answer;
}

SvuBlock* svuBuildBlocks(SvuBlock* parent, uint32_t startPc, const SvuPipelines& pipes)
{
	startPc &= g.memBytes - 8;
	if (SvuBlock* b = (*g.table)[startPc / 8])
	{
		if (b->startPc != startPc)
			b = splitBlock(parent, b, startPc);
		svuAddWritebacks(b, pipes.writebacks);
		return b;
	}

	SvuBlock* p = newBlock(startPc);
	g.pipes = pipes;
	g.cycle = 0;
	std::list<SvuWriteback> pending = pipes.writebacks;

	// First scan: a program that runs into the end of micro memory without a branch or E bit, and
	// an FSAND of a sticky status bit (bits 6-7 of its immediate) before the block's branch.
	uint32_t statusCountdown = 0;
	{
		uint32_t pc = startPc;
		bool sawBranch = false, done = false;
		while (!done && pc < g.memBytes)
		{
			done = sawBranch;
			const uint32_t lower = readWord(pc), upper = readWord(pc + 4);
			if ((upper & VuUpperE) || (!(upper & VuUpperI) && isBranchOp(lower >> 25)))
				sawBranch = true;
			if (!(upper & VuUpperI) && (lower >> 25) == 0x16 && (lower & 0xC0))
				statusCountdown = 2;
			pc += 8;
		}
		if (!done && !sawBranch)
			Console.PrintError("inf vu%u prog %x", unsigned(g.index), unsigned(startPc));
	}

	g.pc = startPc;
	g.branch = 0;
	bool flagsUsed = false, secondBranch = false;
	uint32_t count = 0;
	SvuInstruction* last = nullptr;
	for (;;)
	{
		const bool delaySlot = (g.branch & (BranchSeen | ProgramEnds)) != 0;
		if (!delaySlot && (*g.table)[g.pc / 8])
		{
			p->children.push_back((*g.table)[g.pc / 8]);
			break;
		}
		if (!delaySlot)
			(*g.table)[g.pc / 8] = p;
		p->insts.emplace_back();
		const auto at = std::prev(p->insts.end());
		SvuInstruction& inst = *at;
		inst.prev = last;
		last = &inst;
		svuAnalyzeOp(inst);
		VuRegUsage& L = inst.usage[0];
		VuRegUsage& U = inst.usage[1];
		if (L.pipe == VuPipeBranch && p->insts.size() > 1)
		{
			if (SvuInstruction* d = svuCheckBranchDelay(inst, startPc))
			{
				d->type |= SvuInstCacheVi;
				const uint32_t set = d->usage[0].viWrite & L.viRead & 0xFFFF;
				d->cachedVi = int8_t(__builtin_ctz(set));
				inst.cachedVi = d->cachedVi;
			}
		}
		if (delaySlot)
		{
			inst.type |= SvuInstDelaySlot;
			if (L.pipe == VuPipeBranch)
				secondBranch = true;
		}

		// Results due by this pair's issue land just before it.
		for (auto w = pending.begin(); w != pending.end();)
		{
			if (w->cycle > inst.info.cycle)
			{
				++w;
				continue;
			}
			p->insts.insert(at, w->InitInst(inst.info.cycle));
			w = pending.erase(w);
		}

		// The pair's flag results land 4 cycles after its issue.
		SvuWriteback flags;
		for (int j = 0; j < 2; ++j)
			flags.viWrite[j] = inst.usage[j].viWrite & FlagSets;
		if (inst.info.macUse & 4)
			flags.viWrite[1] |= VuUseMac;
		if (inst.info.statusUse & 4)
			flags.viWrite[1] |= VuUseStatus;
		if ((inst.info.macUse | inst.info.statusUse) & 2 || (L.viRead & (VuUseStatus | VuUseMac)))
			flagsUsed = true;
		if (flags.viWrite[0] | flags.viWrite[1])
		{
			// After a sticky FSAND the second and every later upper status write keeps the sticky
			// bits of the one before.
			if ((inst.info.statusUse & 4) && !(L.viWrite & VuUseStatus) && statusCountdown)
			{
				if (statusCountdown == 1)
					flags.viRead[1] |= VuUseStatus;
				else
					--statusCountdown;
			}
			for (VuRegUsage* u : {&L, &U})
			{
				const int j = u == &U;
				flags.viRead[j] |= u->viRead & FlagSets;
				if (u->viWrite & VuUseStatus)
					u->viRead &= ~VuUseStatus;
				if (u->viWrite & VuUseMac)
					u->viRead &= ~VuUseMac;
				u->viWrite &= ~FlagSets;
			}
			if (inst.info.macUse & 2)
				flags.viRead[1] |= VuUseMac;
			if (inst.info.statusUse & 2)
				flags.viRead[1] |= VuUseStatus;
			flags.parentPc = int32_t(g.pc - 8);
			flags.cycle = inst.info.cycle + 4;
			pending.push_back(flags);
		}

		if (inst.info.qUse & 2)
			inst.type |= SvuInstReadsQ;
		if (inst.info.pUse & 2)
			inst.type |= SvuInstReadsP;
		if (inst.info.qUse & 4)
		{
			inst.pqCycles = uint16_t(QWait[inst.info.pqIndex & 1] + 1);
			SvuWriteback q;
			q.parentPc = int32_t(g.pc - 8);
			q.cycle = inst.info.cycle + inst.pqCycles;
			q.viWrite[0] = VuUseQ;
			pending.push_back(q);
		}
		if (inst.info.pUse & 4)
			inst.pqCycles = uint16_t(PWait[inst.info.pqIndex < 7 ? inst.info.pqIndex : 0] + 1);
		if (delaySlot)
			break;
		if (count >= pairLimit())
		{
			Console.PrintError("VuRec base block doesn't terminate!");
			g.branch = 0;
			break;
		}
		++count;
		if (g.pc >= g.memBytes)
		{
			g.branch |= ProgramEnds;
			break;
		}
	}
	if (flagsUsed)
		p->type |= SvuBlockFlagsUsed;
	p->endPc = g.pc;
	p->cycles = g.cycle;

	auto appendDummy = [&](const SvuWriteback& w) { p->insts.push_back(w.InitInst(p->cycles)); };
	auto appendFlush = [&]() {
		p->insts.emplace_back();
		p->insts.back().type = SvuInstFlush;
		p->insts.back().info.cycle = p->cycles;
	};
	const bool branched = (g.branch & BranchSeen) && !(g.branch & ProgramEnds) && last && last->prev;
	if (!branched)
	{
		// The flag results still pending land at the block's end (Q results are not landed here).
		sortWritebacks(pending);
		for (const SvuWriteback& w : pending)
			if (!(w.viWrite[0] & VuUseQ))
				appendDummy(w);
		pending.clear();
	}
	if (g.branch & ProgramEnds)
	{
		p->type |= SvuBlockEndsInJrOrProgram | SvuBlockEndsProgram;
		appendFlush();
		return p;
	}
	if (!branched)
		return p;

	// The branch is the real pair before the delay slot.
	const uint32_t endPc = p->endPc;
	const uint32_t branchPc = endPc - 16;
	const SvuInstruction& branch = *last->prev; // the delay slot's predecessor
	const uint32_t delayLower = last->lower;
	const uint32_t op = branch.lower >> 25;
	const uint32_t target = svuBranchTarget(branch.lower, branchPc);
	SvuPipelines next;
	std::copy(std::begin(g.pipes.fmac), std::end(g.pipes.fmac), next.fmac);
	next.fdiv = g.pipes.fdiv;
	next.efu = g.pipes.efu;
	std::copy(std::begin(g.pipes.ialu), std::end(g.pipes.ialu), next.ialu);
	auto shift = [&](SvuPipeEntry& e) { e.issue -= p->cycles; };
	for (SvuPipeEntry& e : next.fmac)
		shift(e);
	shift(next.fdiv);
	shift(next.efu);
	for (SvuPipeEntry& e : next.ialu)
		shift(e);
	// A jump through a register lands everything here; a branch hands on what its successors see
	// (a Q result pending at a branch is neither landed nor handed on).
	sortWritebacks(pending);
	const bool jumpsThroughRegister = op == 0x24 || op == 0x25;
	for (SvuWriteback& w : pending)
	{
		if (w.viWrite[0] & VuUseQ)
			continue;
		if (jumpsThroughRegister || w.cycle < p->cycles)
			appendDummy(w);
		else
		{
			w.cycle -= p->cycles;
			next.writebacks.push_back(w);
		}
	}
	if (!next.writebacks.empty())
		p->type |= SvuBlockFlagsUsed;
	const uint32_t index = g.index;
	auto holder = [&]() { return (*g.table)[branchPc / 8]; };

	if (op == 0x20 || op == 0x21)
	{
		SvuBlock* child = svuBuildBlocks(p, target, next);
		holder()->children.push_back(child);
	}
	else if (op == 0x24)
	{
		p->type |= SvuBlockEndsInJrOrProgram;
		appendFlush();
	}
	else if (op == 0x25)
	{
		appendFlush();
		SvuBlock* child = svuBuildBlocks(p, endPc, next);
		holder()->children.push_back(child);
	}
	else if (isConditional(op))
	{
		SvuBlock* child = svuBuildBlocks(p, target, next);
		holder()->children.push_back(child);
		const uint32_t dop = delayLower >> 25;
		if (!(secondBranch && (dop == 0x20 || dop == 0x21)))
		{
			SvuBlock* h = holder();
			SvuBlock* fall = svuBuildBlocks(h, endPc, next);
			holder()->children.push_back(fall);
		}
		if (secondBranch)
		{
			const uint32_t t2 = svuBranchTarget(delayLower, endPc - 8);
			if (isConditional(dop) || dop == 0x20 || dop == 0x21)
			{
				SvuBlock* c2 = svuBuildBlocks(holder(), t2, next);
				holder()->children.push_back(c2);
			}
			else if (dop == 0x25)
				Console.PrintError("svurec bad jalr jump!");
			else
				Console.PrintError("svurec bad jr jump!");
		}
	}
	g.index = index;
	return (*g.table)[startPc / 8];
}
} // namespace

std::vector<std::unique_ptr<SvuBlock>> svuBuildProgramGraph(uint32_t index, uint32_t startPc)
{
	SvuUnit& u = svuUnits[index];
	std::vector<std::unique_ptr<SvuBlock>> blocks;
	std::vector<SvuBlock*> table(index ? 2048 : 512, nullptr);
	g = BuildState{};
	g.index = index;
	g.vu = index ? &VU1 : &VU0;
	g.memBytes = index ? 16384 : 4096;
	g.blocks = &blocks;
	g.table = u.blockTable.size() == table.size() ? &u.blockTable : &table;
	std::fill(g.table->begin(), g.table->end(), nullptr);
	const SvuPipelines zero{};
	svuBuildBlocks(nullptr, startPc, zero);
	for (const std::unique_ptr<SvuBlock>& b : blocks)
		for (SvuBlock* child : b->children)
			child->parents.push_back(b.get());
	// The block that starts at start pc is the entry (a split may have moved it).
	SvuBlock* entry = (*g.table)[(startPc & (g.memBytes - 8)) / 8];
	for (size_t i = 0; i < blocks.size(); ++i)
		if (blocks[i].get() == entry && i != 0)
			std::swap(blocks[0], blocks[i]);
	blocks.front()->type |= SvuBlockEntry;
	std::fill(g.table->begin(), g.table->end(), nullptr);
	return blocks;
}

SvuInstruction SvuWriteback::InitInst(uint32_t atCycle) const
{
	SvuInstruction inst;
	const uint32_t writes = viWrite[0] | viWrite[1];
	if (writes & VuUseClip)
		inst.type |= SvuInstClipWriteback;
	if (writes & VuUseMac)
		inst.type |= SvuInstMacWriteback;
	if (writes & VuUseStatus)
		inst.type |= SvuInstStatusWriteback;
	if (writes & VuUseQ)
		inst.type |= SvuInstQWriteback;
	inst.parentPc = parentPc;
	inst.info.cycle = atCycle;
	for (int j = 0; j < 2; ++j)
	{
		inst.usage[j].viWrite = viWrite[j];
		inst.usage[j].viRead = viRead[j];
	}
	return inst;
}

SvuInstruction* SvuBlock::GetInstAtPc(uint32_t pc)
{
	uint32_t at = startPc;
	for (SvuInstruction& inst : insts)
	{
		if (inst.IsDummy())
			continue;
		if (at == pc)
			return &inst;
		at += 8;
	}
	return insts.empty() ? nullptr : &insts.front();
}

void SvuBlock::GetInstsAtPc(const SvuBlockList& blocks, uint32_t pc, std::vector<SvuInstruction*>& out)
{
	out.clear();
	if (pc >= startPc && pc < endPc)
	{
		SvuInstruction* own = GetInstAtPc(pc);
		if (own && !own->IsDummy() && own->pc == pc)
		{
			out.push_back(own);
			return;
		}
	}
	for (const std::unique_ptr<SvuBlock>& b : blocks)
	{
		if (b.get() == this || pc < b->startPc || pc >= b->endPc)
			continue;
		if (SvuInstruction* inst = b->GetInstAtPc(pc))
			out.push_back(inst);
	}
}
