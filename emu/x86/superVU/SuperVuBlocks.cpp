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

// Compile-time state of the graph being built, handed to every step.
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

uint32_t readWord(const BuildState& s, uint32_t pc)
{
	uint32_t w;
	std::memcpy(&w, s.vu->microMem + (pc & (s.memBytes - 4)), 4);
	return w;
}

// --- Pipeline simulation -------------------------------------------------------------------------

void retire(BuildState& s, bool intermediate)
{
	auto due = [&](SvuPipeEntry& e) {
		if (!e.enabled)
			return;
		const uint32_t elapsed = s.cycle - e.issue;
		if (intermediate ? elapsed > e.latency : elapsed >= e.latency)
			e.enabled = 0;
	};
	for (SvuPipeEntry& e : s.pipes.fmac)
		due(e);
	due(s.pipes.fdiv);
	due(s.pipes.efu);
	for (SvuPipeEntry& e : s.pipes.ialu)
		due(e);
}

void testFmacStall(BuildState& s, uint32_t reg, uint32_t mask)
{
	for (SvuPipeEntry& e : s.pipes.fmac)
	{
		if (!e.enabled || e.reg != int32_t(reg) || !(e.mask & mask))
			continue;
		e.enabled = 0;
		if (s.cycle - e.issue < 4)
			s.cycle = e.issue + 4;
		retire(s, true);
		return;
	}
}

void testIaluStall(BuildState& s, uint32_t reg)
{
	for (SvuPipeEntry& e : s.pipes.ialu)
	{
		if (!e.enabled || e.reg != int32_t(reg))
			continue;
		e.enabled = 0;
		if (s.cycle - e.issue < e.latency + 1)
			s.cycle = e.issue + e.latency + 1;
		retire(s, true);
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
void testIaluReads(BuildState& s, const VuRegUsage& u)
{
	const int lo = lowestVi(u.viRead), hi = highestVi(u.viRead);
	if (lo >= 0)
		testIaluStall(s, uint32_t(lo));
	if (hi >= 0 && hi != lo)
		testIaluStall(s, uint32_t(hi));
}

void testFmacStalls(BuildState& s, const VuRegUsage& u, bool upper)
{
	if (u.vfRead0 == 0)
	{
		if (u.vfRead1)
			testFmacStall(s, u.vfRead1, u.vfRead1Mask);
	}
	else if (u.vfRead0 == u.vfRead1)
		testFmacStall(s, u.vfRead0, u.vfRead0Mask | u.vfRead1Mask);
	else
	{
		testFmacStall(s, u.vfRead0, u.vfRead0Mask);
		if (u.vfRead1)
			testFmacStall(s, u.vfRead1, u.vfRead1Mask);
	}
	if (!upper)
		testIaluReads(s, u);
}

void testLowerStalls(BuildState& s, const VuRegUsage& u)
{
	switch (u.pipe)
	{
		case VuPipeFmac: testFmacStalls(s, u, false); break;
		case VuPipeFdiv:
			testFmacStalls(s, u, false);
			if (s.pipes.fdiv.enabled)
			{
				s.pipes.fdiv.enabled = 0;
				s.cycle = s.pipes.fdiv.issue + s.pipes.fdiv.latency + 1;
			}
			break;
		case VuPipeEfu:
			testFmacStalls(s, u, false);
			if (s.pipes.efu.enabled)
			{
				s.pipes.efu.enabled = 0;
				s.cycle = s.pipes.efu.issue + s.pipes.efu.latency;
			}
			break;
		case VuPipeIalu:
		case VuPipeBranch: testIaluReads(s, u); break;
		default: break;
	}
}

// A full table drops the entry: there is no ninth place to write.
void addFmacEntry(BuildState& s, const VuRegUsage& u)
{
	for (SvuPipeEntry& e : s.pipes.fmac)
	{
		if (e.enabled)
			continue;
		e.reg = u.vfWrite ? int32_t(u.vfWrite) : (u.viWrite & VuUseClip) ? -18 : 0;
		e.mask = u.vfWrite ? u.vfWriteMask : 0;
		e.issue = s.cycle;
		e.latency = 3;
		e.enabled = 1;
		return;
	}
	Console.PrintError("*QUARN*: error , out of fmacs");
}

void addLowerStalls(BuildState& s, const VuRegUsage& u)
{
	switch (u.pipe)
	{
		case VuPipeFmac: addFmacEntry(s, u); break;
		case VuPipeFdiv:
			if (u.viWrite & VuUseQ)
				s.pipes.fdiv = {1, 0, 0, s.cycle, u.cycles};
			break;
		case VuPipeEfu:
			if (u.viWrite & VuUseP)
				s.pipes.efu = {1, 0, 0, s.cycle, u.cycles};
			break;
		case VuPipeIalu:
		{
			const int reg = highestVi(u.viWrite);
			if (!u.viWrite || !u.cycles || reg < 0)
				break;
			for (SvuPipeEntry& e : s.pipes.ialu)
			{
				if (e.enabled)
					continue;
				e = {1, reg, 0, s.cycle, u.cycles};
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

// The use bits of one register for an operation: 2 when it reads it, 4 when it writes it.
uint8_t useBits(const VuRegUsage& u, uint32_t reg)
{
	return uint8_t(((u.viRead & reg) ? 2 : 0) | ((u.viWrite & reg) ? 4 : 0));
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

void svuAnalyzeOp(BuildState& s, SvuInstruction& inst)
{
	VuRegisterFile& vu = *s.vu;
	const uint32_t savedCode = vu.code;
	inst.pc = s.pc;
	inst.lower = readWord(s, s.pc);
	inst.upper = readWord(s, s.pc + 4);
	s.pc += 8;
	const uint32_t lower = inst.lower, upper = inst.upper;
	if (upper & VuUpperE)
		s.branch |= ProgramEnds;

	VuRegUsage& U = inst.usage[1];
	VuRegUsage& L = inst.usage[0];
	SvuOpInfo& info = inst.info;
	vu.code = upper;
	vuUpperAnalysis(int(s.index))[upper & 0x3F](U);
	if (U.pipe == VuPipeFmac)
		testFmacStalls(s, U, true);
	if (upperWritesFlags(upper))
		info.statusUse = info.macUse = 4;
	if (U.viRead & VuUseQ)
		info.qUse |= 2;
	if (U.viRead & VuUseP)
		info.pUse |= 2;

	if (upper & VuUpperI)
	{
		info.cycle = s.cycle;
		L = VuRegUsage{};
	}
	else
	{
		vu.code = lower;
		vuLowerAnalysis(int(s.index))[lower >> 25](L);
		testLowerStalls(s, L);
		info.cycle = s.cycle;
		if (L.pipe == VuPipeBranch)
			s.branch |= BranchSeen;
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
		info.statusUse |= useBits(L, VuUseStatus);
		info.macUse |= useBits(L, VuUseMac);
		if (L.viRead & VuUseQ)
			info.qUse |= 2;
		if (L.viRead & VuUseP)
			info.pUse |= 2;
		addLowerStalls(s, L);
	}
	if (U.pipe == VuPipeFmac)
		addFmacEntry(s, U);
	retire(s, false);
	s.cycle += 1;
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
uint32_t svuBranchTarget(const BuildState& s, uint32_t lower, uint32_t branchPc)
{
	const int32_t imm = int32_t(lower << 21) >> 21;
	return (branchPc + 8 + uint32_t(imm) * 8) & (s.memBytes - 1);
}

SvuBlock* newBlock(BuildState& s, uint32_t startPc)
{
	s.blocks->emplace_back(new SvuBlock());
	SvuBlock* b = s.blocks->back().get();
	b->startPc = startPc;
	return b;
}

// A block B that holds start pc in its middle: the part from start pc becomes a new block N with
// B's children, and B falls into N.
SvuBlock* splitBlock(BuildState& s, SvuBlock* parent, SvuBlock* b, uint32_t startPc)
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

	SvuBlock* n = newBlock(s, startPc);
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
		if ((*s.table)[pc / 8] == b)
			(*s.table)[pc / 8] = n;
	for (SvuInstruction& inst : n->insts)
		inst.info.cycle -= c;
	b->children.assign(1, n);
	b->cycles = c;
	b->type &= SvuBlockFlagsUsed;
	b->endPc = startPc;
	return n;
}

// The block limit of one pass: 1945 pairs on VU1, 513 on VU0.
uint32_t pairLimit(const BuildState& s) { return s.index ? 1945 : 513; }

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
SvuInstruction* svuCheckBranchDelay(const BuildState& s, SvuInstruction& x, uint32_t startPc)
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
			DiagConsole.PrintLine("supervu: %d cycle branch delay detected: %x %x", found, unsigned(s.pc), unsigned(startPc));
	}
	return answer;
}

// First scan: a program that runs into the end of micro memory without a branch or E bit, and
// an FSAND of a sticky status bit (bits 6-7 of its immediate) before the block's branch. Returns
// the status countdown that FSAND starts (0 none).
uint32_t scanProgram(const BuildState& s, uint32_t startPc)
{
	uint32_t statusCountdown = 0;
	uint32_t pc = startPc;
	bool sawBranch = false, done = false;
	while (!done && pc < s.memBytes)
	{
		done = sawBranch;
		const uint32_t lower = readWord(s, pc), upper = readWord(s, pc + 4);
		if ((upper & VuUpperE) || (!(upper & VuUpperI) && isBranchOp(lower >> 25)))
			sawBranch = true;
		if (!(upper & VuUpperI) && (lower >> 25) == 0x16 && (lower & 0xC0))
			statusCountdown = 2;
		pc += 8;
	}
	if (!done && !sawBranch)
		Console.PrintError("inf vu%u prog %x", unsigned(s.index), unsigned(startPc));
	return statusCountdown;
}

// The pair's flag results land 4 cycles after its issue. Returns whether the pair uses the flags.
bool queueFlagResults(const BuildState& s, SvuInstruction& inst, std::list<SvuWriteback>& pending, uint32_t& statusCountdown)
{
	VuRegUsage& L = inst.usage[0];
	VuRegUsage& U = inst.usage[1];
	SvuWriteback flags;
	for (int j = 0; j < 2; ++j)
		flags.viWrite[j] = inst.usage[j].viWrite & FlagSets;
	if (inst.info.macUse & 4)
		flags.viWrite[1] |= VuUseMac;
	if (inst.info.statusUse & 4)
		flags.viWrite[1] |= VuUseStatus;
	const bool flagsUsed = (inst.info.macUse | inst.info.statusUse) & 2 || (L.viRead & (VuUseStatus | VuUseMac));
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
		flags.parentPc = int32_t(s.pc - 8);
		flags.cycle = inst.info.cycle + 4;
		pending.push_back(flags);
	}
	return flagsUsed;
}

// The pair's Q and P reads, and its Q result landing when the divider is done.
void queuePqResults(const BuildState& s, SvuInstruction& inst, std::list<SvuWriteback>& pending)
{
	if (inst.info.qUse & 2)
		inst.type |= SvuInstReadsQ;
	if (inst.info.pUse & 2)
		inst.type |= SvuInstReadsP;
	if (inst.info.qUse & 4)
	{
		inst.pqCycles = uint16_t(QWait[inst.info.pqIndex & 1] + 1);
		SvuWriteback q;
		q.parentPc = int32_t(s.pc - 8);
		q.cycle = inst.info.cycle + inst.pqCycles;
		q.viWrite[0] = VuUseQ;
		pending.push_back(q);
	}
	if (inst.info.pUse & 4)
		inst.pqCycles = uint16_t(PWait[inst.info.pqIndex < 7 ? inst.info.pqIndex : 0] + 1);
}

// What the pairs of a new block found.
struct BlockPairs
{
	bool flagsUsed = false;
	bool secondBranch = false; // a branch in the delay slot
	SvuInstruction* last = nullptr;
};

// The pairs of block p from its start to its branch's delay slot, the program's end or a pair
// another block holds already.
BlockPairs analyzePairs(BuildState& s, SvuBlock* p, uint32_t startPc, std::list<SvuWriteback>& pending)
{
	uint32_t statusCountdown = scanProgram(s, startPc);
	s.pc = startPc;
	s.branch = 0;
	BlockPairs r;
	uint32_t count = 0;
	SvuInstruction*& last = r.last;
	for (;;)
	{
		const bool delaySlot = (s.branch & (BranchSeen | ProgramEnds)) != 0;
		if (!delaySlot && (*s.table)[s.pc / 8])
		{
			p->children.push_back((*s.table)[s.pc / 8]);
			break;
		}
		if (!delaySlot)
			(*s.table)[s.pc / 8] = p;
		p->insts.emplace_back();
		const auto at = std::prev(p->insts.end());
		SvuInstruction& inst = *at;
		inst.prev = last;
		last = &inst;
		svuAnalyzeOp(s, inst);
		const VuRegUsage& L = inst.usage[0];
		if (L.pipe == VuPipeBranch && p->insts.size() > 1)
		{
			if (SvuInstruction* d = svuCheckBranchDelay(s, inst, startPc))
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
				r.secondBranch = true;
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

		if (queueFlagResults(s, inst, pending, statusCountdown))
			r.flagsUsed = true;
		queuePqResults(s, inst, pending);
		if (delaySlot)
			break;
		if (count >= pairLimit(s))
		{
			Console.PrintError("VuRec base block doesn't terminate!");
			s.branch = 0;
			break;
		}
		++count;
		if (s.pc >= s.memBytes)
		{
			s.branch |= ProgramEnds;
			break;
		}
	}
	return r;
}

void appendDummy(SvuBlock* p, const SvuWriteback& w) { p->insts.push_back(w.InitInst(p->cycles)); }

void appendFlush(SvuBlock* p)
{
	p->insts.emplace_back();
	p->insts.back().type = SvuInstFlush;
	p->insts.back().info.cycle = p->cycles;
}

// The pipelines and the pending results block p's branch successors see, on cycles from their
// start. A jump through a register lands every result here; a branch hands on what its successors
// see (a Q result pending at a branch is neither landed nor handed on).
SvuPipelines handOn(const BuildState& s, SvuBlock* p, std::list<SvuWriteback>& pending, bool jumpsThroughRegister)
{
	SvuPipelines next;
	std::copy(std::begin(s.pipes.fmac), std::end(s.pipes.fmac), next.fmac);
	next.fdiv = s.pipes.fdiv;
	next.efu = s.pipes.efu;
	std::copy(std::begin(s.pipes.ialu), std::end(s.pipes.ialu), next.ialu);
	auto shift = [&](SvuPipeEntry& e) { e.issue -= p->cycles; };
	for (SvuPipeEntry& e : next.fmac)
		shift(e);
	shift(next.fdiv);
	shift(next.efu);
	for (SvuPipeEntry& e : next.ialu)
		shift(e);
	sortWritebacks(pending);
	for (SvuWriteback& w : pending)
	{
		if (w.viWrite[0] & VuUseQ)
			continue;
		if (jumpsThroughRegister || w.cycle < p->cycles)
			appendDummy(p, w);
		else
		{
			w.cycle -= p->cycles;
			next.writebacks.push_back(w);
		}
	}
	if (!next.writebacks.empty())
		p->type |= SvuBlockFlagsUsed;
	return next;
}

SvuBlock* svuBuildBlocks(BuildState& s, SvuBlock* parent, uint32_t startPc, const SvuPipelines& pipes);

// The blocks block p's branch (the pair before its delay slot) leads to.
void buildSuccessors(BuildState& s, SvuBlock* p, const SvuInstruction& branch, uint32_t delayLower, bool secondBranch,
	const SvuPipelines& next)
{
	const uint32_t endPc = p->endPc;
	const uint32_t branchPc = endPc - 16;
	const uint32_t op = branch.lower >> 25;
	const uint32_t target = svuBranchTarget(s, branch.lower, branchPc);
	auto holder = [&]() { return (*s.table)[branchPc / 8]; };

	if (op == 0x20 || op == 0x21)
	{
		SvuBlock* child = svuBuildBlocks(s, p, target, next);
		holder()->children.push_back(child);
	}
	else if (op == 0x24)
	{
		p->type |= SvuBlockEndsInJrOrProgram;
		appendFlush(p);
	}
	else if (op == 0x25)
	{
		appendFlush(p);
		SvuBlock* child = svuBuildBlocks(s, p, endPc, next);
		holder()->children.push_back(child);
	}
	else if (isConditional(op))
	{
		SvuBlock* child = svuBuildBlocks(s, p, target, next);
		holder()->children.push_back(child);
		const uint32_t dop = delayLower >> 25;
		if (!(secondBranch && (dop == 0x20 || dop == 0x21)))
		{
			SvuBlock* h = holder();
			SvuBlock* fall = svuBuildBlocks(s, h, endPc, next);
			holder()->children.push_back(fall);
		}
		if (secondBranch)
		{
			const uint32_t t2 = svuBranchTarget(s, delayLower, endPc - 8);
			if (isConditional(dop) || dop == 0x20 || dop == 0x21)
			{
				SvuBlock* c2 = svuBuildBlocks(s, holder(), t2, next);
				holder()->children.push_back(c2);
			}
			else if (dop == 0x25)
				Console.PrintError("svurec bad jalr jump!");
			else
				Console.PrintError("svurec bad jr jump!");
		}
	}
}

// The block at startPc, reached from parent with the pipelines pipes, and every block it leads to
// that does not exist yet; a block that holds startPc already (split where startPc falls inside
// it) takes the pending results instead.
SvuBlock* svuBuildBlocks(BuildState& s, SvuBlock* parent, uint32_t startPc, const SvuPipelines& pipes)
{
	startPc &= s.memBytes - 8;
	if (SvuBlock* b = (*s.table)[startPc / 8])
	{
		if (b->startPc != startPc)
			b = splitBlock(s, parent, b, startPc);
		svuAddWritebacks(b, pipes.writebacks);
		return b;
	}

	SvuBlock* p = newBlock(s, startPc);
	s.pipes = pipes;
	s.cycle = 0;
	std::list<SvuWriteback> pending = pipes.writebacks;
	const BlockPairs pairs = analyzePairs(s, p, startPc, pending);
	const SvuInstruction* const last = pairs.last;
	if (pairs.flagsUsed)
		p->type |= SvuBlockFlagsUsed;
	p->endPc = s.pc;
	p->cycles = s.cycle;

	const bool branched = (s.branch & BranchSeen) && !(s.branch & ProgramEnds) && last && last->prev;
	if (!branched)
	{
		// The flag results still pending land at the block's end (Q results are not landed here).
		sortWritebacks(pending);
		for (const SvuWriteback& w : pending)
			if (!(w.viWrite[0] & VuUseQ))
				appendDummy(p, w);
		pending.clear();
	}
	if (s.branch & ProgramEnds)
	{
		p->type |= SvuBlockEndsInJrOrProgram | SvuBlockEndsProgram;
		appendFlush(p);
		return p;
	}
	if (!branched)
		return p;

	// The branch is the real pair before the delay slot.
	const SvuInstruction& branch = *last->prev;
	const uint32_t op = branch.lower >> 25;
	const SvuPipelines next = handOn(s, p, pending, op == 0x24 || op == 0x25);
	buildSuccessors(s, p, branch, last->lower, pairs.secondBranch, next);
	return (*s.table)[startPc / 8];
}
} // namespace

std::vector<std::unique_ptr<SvuBlock>> svuBuildProgramGraph(uint32_t index, uint32_t startPc)
{
	SvuUnit& u = svuUnits[index];
	std::vector<std::unique_ptr<SvuBlock>> blocks;
	std::vector<SvuBlock*> table(index ? 2048 : 512, nullptr);
	BuildState s{};
	s.index = index;
	s.vu = index ? &VU1 : &VU0;
	s.memBytes = index ? 16384 : 4096;
	s.blocks = &blocks;
	s.table = u.blockTable.size() == table.size() ? &u.blockTable : &table;
	std::fill(s.table->begin(), s.table->end(), nullptr);
	const SvuPipelines zero{};
	svuBuildBlocks(s, nullptr, startPc, zero);
	for (const std::unique_ptr<SvuBlock>& b : blocks)
		for (SvuBlock* child : b->children)
			child->parents.push_back(b.get());
	// The block that starts at start pc is the entry (a split may have moved it).
	SvuBlock* entry = (*s.table)[(startPc & (s.memBytes - 8)) / 8];
	for (size_t i = 0; i < blocks.size(); ++i)
		if (blocks[i].get() == entry && i != 0)
			std::swap(blocks[0], blocks[i]);
	blocks.front()->type |= SvuBlockEntry;
	std::fill(s.table->begin(), s.table->end(), nullptr);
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
