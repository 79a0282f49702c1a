// superVU analyses without emission: the writeback dummies of the block builder, liveness over
// hand-built graphs, dead flag writebacks, and the invariants of XMM register assignment.
#include "SuperVuTestSupport.h"

#include <random>

using namespace VuAsm;
using namespace SvuAsm;

namespace
{
constexpr uint32_t Fmand(uint32_t it, uint32_t is) { return Lower(0x1A, 0, it, is, 0); }
constexpr uint32_t Fsand(uint32_t it, uint32_t imm) { return Lower(LoFSAND, 0, it, 0, int32_t(imm)); }
constexpr uint32_t Move(uint32_t dest, uint32_t ft, uint32_t fs) { return LowerSub(0, 0x0C, dest, ft, fs); }
constexpr uint32_t Add(uint32_t fd, uint32_t fs, uint32_t ft) { return Upper(OpADD, XYZW, fd, fs, ft); }

std::vector<const SvuInstruction*> entries(const SvuBlock& b)
{
	std::vector<const SvuInstruction*> out;
	for (const SvuInstruction& inst : b.insts)
		out.push_back(&inst);
	return out;
}

const SvuInstruction* pairAt(const SvuBlock& b, uint32_t pc)
{
	for (const SvuInstruction& inst : b.insts)
		if (!inst.IsDummy() && inst.pc == pc)
			return &inst;
	return nullptr;
}

std::vector<const SvuInstruction*> dummiesOf(const SvuBlockList& blocks, int32_t parentPc)
{
	std::vector<const SvuInstruction*> out;
	for (const auto& b : blocks)
		for (const SvuInstruction& inst : b->insts)
			if ((inst.type & (SvuInstFlagWriteback | SvuInstQWriteback)) && inst.parentPc == parentPc)
				out.push_back(&inst);
	return out;
}

uint32_t flagWrites(const SvuInstruction& inst)
{
	return (inst.usage[0].viWrite | inst.usage[1].viWrite) & (VuUseStatus | VuUseMac | VuUseClip);
}

class SuperVuWritebacks : public SuperVuTest
{
protected:
	SvuBlockList Build(const Pairs& program, uint32_t unit = 1)
	{
		VuTest::SetUp();
		Program(unit ? VU1 : VU0, program);
		return svuBuildProgramGraph(unit, 0);
	}
};

TEST_F(SuperVuWritebacks, AFlagResultLandsFourCyclesAfterItsPair)
{
	const SvuBlockList blocks = Build({{LowerNop, Add(1, 2, 3)}, NopPair, NopPair, NopPair, NopPair, EndPair, NopPair});
	ASSERT_EQ(blocks.size(), 1u);
	const auto list = entries(*blocks[0]);
	// Pairs at cycles 0-3, the writeback, the pair at cycle 4 and the rest, then the flush entry.
	ASSERT_EQ(list.size(), 9u);
	const SvuInstruction& d = *list[4];
	EXPECT_EQ(d.type, SvuInstStatusWriteback | SvuInstMacWriteback);
	EXPECT_EQ(d.parentPc, 0);
	EXPECT_EQ(d.usage[1].viWrite, VuUseStatus | VuUseMac);
	EXPECT_EQ(list[5]->pc, 32u);
	EXPECT_EQ(list.back()->type, SvuInstFlush);
	// The pair's own write sets carry the flags again only once the analysis finds them read.
	EXPECT_EQ(flagWrites(*list[0]), 0u);
}

TEST_F(SuperVuWritebacks, AfterAStickyFsandTheSecondStatusWriteReadsThePrevious)
{
	const SvuBlockList blocks = Build({{Fsand(1, 0x40), UpperNop},
		{LowerNop, Add(1, 2, 3)},
		{LowerNop, Add(4, 2, 3)},
		{LowerNop, Add(5, 2, 3)},
		EndPair,
		NopPair});
	std::vector<uint32_t> reads;
	for (uint32_t pc : {8u, 16u, 24u})
	{
		const auto d = dummiesOf(blocks, int32_t(pc));
		ASSERT_EQ(d.size(), 1u) << pc;
		reads.push_back(d[0]->usage[1].viRead & VuUseStatus);
	}
	EXPECT_EQ(reads, (std::vector<uint32_t>{0, VuUseStatus, VuUseStatus}));
}

TEST_F(SuperVuWritebacks, ResultsPendingAtABranchGoOnIntoTheTarget)
{
	// The flag result of pc 0 lands at cycle 4, after the branch's delay slot (cycle 2).
	const SvuBlockList blocks = Build({{Div(1, 2), Add(1, 2, 3)}, {Lower(LoB, 0, 0, 0, 1), UpperNop}, NopPair, NopPair, EndPair, NopPair});
	ASSERT_EQ(blocks.size(), 2u);
	for (const SvuInstruction& inst : blocks[0]->insts)
		EXPECT_FALSE(inst.IsDummy());
	const auto d = dummiesOf(blocks, 0);
	// The flag writeback only: a Q result pending at a branch is neither handed on nor landed.
	ASSERT_EQ(d.size(), 1u);
	EXPECT_EQ(d[0]->type, SvuInstStatusWriteback | SvuInstMacWriteback);
	EXPECT_EQ(blocks[0]->children[0]->startPc, 24u);
	EXPECT_EQ(entries(*blocks[1])[1], d[0]); // lands after the target's first pair (cycle 1)
	EXPECT_NE(blocks[0]->type & SvuBlockFlagsUsed, 0);

	// Landed in the target, read by the program's end: the pair in the other block writes again.
	SvuBlockList analysed = Build({{Div(1, 2), Add(1, 2, 3)}, {Lower(LoB, 0, 0, 0, 1), UpperNop}, NopPair, NopPair, EndPair, NopPair});
	svuAnalyzeProgram(analysed);
	EXPECT_EQ(flagWrites(*pairAt(*analysed[0], 0)), VuUseStatus | VuUseMac);
}

TEST_F(SuperVuWritebacks, ALoopOntoItsOwnMiddleTakesThePendingResultIntoBothSuccessors)
{
	// pc 0's flags land at cycle 4, past the branch's delay slot (cycle 3): the loop split off at
	// pc 8 and the fall-through both start with its writeback.
	const SvuBlockList blocks = Build({{LowerNop, Add(1, 2, 3)}, NopPair, {Lower(LoIBNE, 0, 0, 1, -2), UpperNop}, NopPair, EndPair, NopPair});
	ASSERT_EQ(blocks.size(), 3u);
	const SvuBlock& head = *blocks[0];
	ASSERT_EQ(head.children.size(), 1u);
	const SvuBlock& loop = *head.children[0];
	EXPECT_EQ(loop.startPc, 8u);
	const auto list = entries(loop);
	ASSERT_EQ(list.size(), 4u);
	EXPECT_EQ(list[0]->parentPc, 0);
	EXPECT_EQ(list[1]->pc, 8u);
	EXPECT_EQ(list[1]->info.cycle, 0u);
	ASSERT_EQ(loop.children.size(), 2u);
	EXPECT_EQ(loop.children[1]->insts.front().parentPc, 0);
	EXPECT_EQ(dummiesOf(blocks, 0).size(), 2u);

	SvuBlockList analysed = Build({{LowerNop, Add(1, 2, 3)}, NopPair, {Lower(LoIBNE, 0, 0, 1, -2), UpperNop}, NopPair, EndPair, NopPair});
	svuAnalyzeProgram(analysed);
	EXPECT_EQ(flagWrites(*pairAt(*analysed[0], 0)), VuUseStatus | VuUseMac);
}

TEST_F(SuperVuWritebacks, AJumpThroughARegisterLandsEverythingBeforeItsFlush)
{
	const SvuBlockList blocks = Build({{LowerNop, Add(1, 2, 3)}, {Lower(LoJR, 0, 0, 1, 0), UpperNop}, NopPair});
	ASSERT_EQ(blocks.size(), 1u);
	const auto list = entries(*blocks[0]);
	ASSERT_EQ(list.size(), 5u);
	EXPECT_EQ(list[3]->parentPc, 0);
	EXPECT_EQ(list[3]->type, SvuInstStatusWriteback | SvuInstMacWriteback);
	EXPECT_EQ(list[4]->type, SvuInstFlush);
}

TEST_F(SuperVuWritebacks, ADivResultLandsSevenCyclesLater)
{
	Pairs program = {{Div(1, 2), UpperNop}};
	for (int i = 0; i < 8; ++i)
		program.push_back(NopPair);
	program.push_back(EndPair);
	program.push_back(NopPair);
	const SvuBlockList blocks = Build(program);
	const auto d = dummiesOf(blocks, 0);
	ASSERT_EQ(d.size(), 1u);
	EXPECT_EQ(d[0]->type, SvuInstQWriteback);
	EXPECT_EQ(pairAt(*blocks[0], 0)->pqCycles, 7u);
	const auto list = entries(*blocks[0]);
	EXPECT_EQ(list[7], d[0]);
	EXPECT_EQ(list[8]->pc, 56u);
}

TEST_F(SuperVuWritebacks, AViResultReadByTheNextBranchIsCached)
{
	const SvuBlockList blocks = Build({{Lower(LoIADDIU, 0, 3, 0, 1), UpperNop},
		{Lower(LoIBNE, 0, 0, 3, 2), UpperNop},
		NopPair,
		EndPair,
		NopPair,
		EndPair,
		NopPair});
	const SvuInstruction& write = *pairAt(*blocks[0], 0);
	const SvuInstruction& branch = *pairAt(*blocks[0], 8);
	EXPECT_NE(write.type & SvuInstCacheVi, 0);
	EXPECT_EQ(write.cachedVi, 3);
	EXPECT_EQ(branch.cachedVi, 3);
}

// --- Liveness and dead code on hand-built graphs ---------------------------------------------------

VuRegUsage usage(uint32_t viRead, uint32_t viWrite, uint8_t pipe = VuPipeIalu)
{
	VuRegUsage u{};
	u.pipe = pipe;
	u.viRead = viRead;
	u.viWrite = viWrite;
	return u;
}

VuRegUsage vfUsage(uint8_t write, uint8_t writeMask, uint8_t read0, uint8_t read1 = 0, uint32_t viRead = 0, uint32_t viWrite = 0)
{
	VuRegUsage u{};
	u.pipe = VuPipeFmac;
	u.vfWrite = write;
	u.vfWriteMask = writeMask;
	u.vfRead0 = read0;
	u.vfRead0Mask = read0 ? 15 : 0;
	u.vfRead1 = read1;
	u.vfRead1Mask = read1 ? 15 : 0;
	u.viRead = viRead;
	u.viWrite = viWrite;
	return u;
}

// A pair with its flag writes taken out (as the builder leaves them): macUse/statusUse say what it
// writes.
SvuInstruction pair(uint32_t pc, const VuRegUsage& lower, const VuRegUsage& upper, uint8_t statusUse = 0, uint8_t macUse = 0)
{
	SvuInstruction inst;
	inst.pc = pc;
	inst.usage[0] = lower;
	inst.usage[1] = upper;
	inst.info.statusUse = statusUse;
	inst.info.macUse = macUse;
	return inst;
}

SvuInstruction flagDummy(int32_t parentPc, uint32_t writes, uint32_t reads = 0)
{
	SvuWriteback w;
	w.parentPc = parentPc;
	w.viWrite[1] = writes;
	w.viRead[1] = reads;
	return w.InitInst(0);
}

// A block's last entry keeps the live sets it starts with (nothing) unless the block has children:
// an empty pair stands for the end of a block whose end does not matter.
SvuInstruction tail()
{
	return SvuInstruction{};
}

SvuInstruction flush()
{
	SvuInstruction inst;
	inst.type = SvuInstFlush;
	return inst;
}

struct Graph
{
	SvuBlockList blocks;

	SvuBlock& Block(uint32_t startPc, uint32_t endPc, std::vector<SvuInstruction> insts)
	{
		blocks.emplace_back(new SvuBlock());
		SvuBlock& b = *blocks.back();
		b.startPc = startPc;
		b.endPc = endPc;
		for (SvuInstruction& inst : insts)
			b.insts.push_back(inst);
		return b;
	}

	static void Link(SvuBlock& parent, SvuBlock& child)
	{
		parent.children.push_back(&child);
		child.parents.push_back(&parent);
	}

	void Liveness()
	{
		for (auto& b : blocks)
			svuInitLiveness(*b);
		svuLivenessAnalysis(blocks);
	}
};

const SvuInstruction& at(const SvuBlock& b, size_t i)
{
	return *std::next(b.insts.begin(), long(i));
}

constexpr uint32_t Vi(int n) { return 1u << n; }

struct MergeCase
{
	uint32_t add, keep, successor, live;
};

class SuperVuMerge : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(SuperVuMerge, FlagReadsCountOnlyWhereTheFlagSurvives)
{
	const MergeCase& c = GetParam();
	EXPECT_EQ(svuMergeFlagLiveness(c.add, c.keep, c.successor), c.live);
}

INSTANTIATE_TEST_SUITE_P(Table, SuperVuMerge,
	::testing::Values(
		// A sticky status read that only feeds the pair's own dead overwrite.
		MergeCase{VuUseStatus, ~VuUseStatus, 0, 0},
		// The same read with the status live afterwards.
		MergeCase{VuUseStatus, ~VuUseStatus, VuUseStatus, VuUseStatus},
		// A flag test that writes no flag: its read stands.
		MergeCase{VuUseMac | Vi(1), ~Vi(1), 0, VuUseMac | Vi(1)},
		MergeCase{VuUseMac | Vi(1), ~(VuUseMac | Vi(1)), 0, Vi(1)},
		// Plain VI sets: reads, plus what survives of the successor's.
		MergeCase{Vi(2), ~Vi(3), Vi(3) | Vi(4) | VuUseClip, Vi(2) | Vi(4) | VuUseClip}));

TEST(SuperVuLiveness, ALoopCarriesItsReadsRoundTheBackEdge)
{
	Graph g;
	SvuBlock& head = g.Block(0, 8, {pair(0, usage(0, Vi(1)), VuRegUsage{})});
	SvuBlock& loop = g.Block(8, 24, {pair(8, usage(Vi(2), Vi(3)), VuRegUsage{}), pair(16, usage(Vi(1), 0, VuPipeBranch), VuRegUsage{})});
	SvuBlock& exit = g.Block(24, 32, {pair(24, usage(Vi(3), 0), VuRegUsage{}), tail()});
	Graph::Link(head, loop);
	Graph::Link(loop, loop);
	Graph::Link(loop, exit);
	g.Liveness();
	EXPECT_EQ(at(exit, 0).live[SvuIntSet], Vi(3));
	EXPECT_EQ(at(loop, 1).live[SvuIntSet], Vi(1) | Vi(2) | Vi(3));
	EXPECT_EQ(at(loop, 0).live[SvuIntSet], Vi(1) | Vi(2));
	EXPECT_EQ(at(head, 0).live[SvuIntSet], Vi(2));
	// used: the block's own uses from here on.
	EXPECT_EQ(at(loop, 0).used[SvuIntSet], Vi(1) | Vi(2) | Vi(3));
	EXPECT_EQ(at(loop, 1).used[SvuIntSet], Vi(1));
}

TEST(SuperVuLiveness, FloatSetsKeepVf16AndVf17ReadsOfAFullWrite)
{
	// VF16 = VF16 + VF1, then VF16 and VF17 overwritten: the first pair still reads VF16.
	Graph g;
	SvuBlock& b = g.Block(0, 24,
		{pair(0, VuRegUsage{}, vfUsage(16, 15, 16, 1)), pair(8, vfUsage(17, 15, 17), vfUsage(16, 15, 2)),
			pair(16, VuRegUsage{}, vfUsage(17, 15, 3)), tail()});
	g.Liveness();
	EXPECT_EQ(at(b, 0).live[SvuFloatSet], (1u << 16) | (1u << 17) | (1u << 1) | (1u << 2) | (1u << 3));
	EXPECT_EQ(at(b, 1).live[SvuFloatSet], (1u << 17) | (1u << 2) | (1u << 3));
	// A partial write keeps the rest of the register: it counts as a read.
	Graph h;
	SvuBlock& c = h.Block(0, 8, {pair(0, VuRegUsage{}, vfUsage(5, 8, 1)), tail()});
	h.Liveness();
	EXPECT_EQ(at(c, 0).live[SvuFloatSet], (1u << 5) | (1u << 1));
}

TEST(SuperVuDeadCode, APairIsFoundInEveryBlockThatHoldsItsPc)
{
	// B starts on A's delay slot (the block table does not hold delay slots): the pair at pc 8 is
	// in both, and each of them sees only its own.
	Graph g;
	SvuBlock& a = g.Block(0, 16, {pair(0, VuRegUsage{}, VuRegUsage{}), flagDummy(0, VuUseMac), pair(8, VuRegUsage{}, VuRegUsage{})});
	SvuBlock& b = g.Block(8, 24, {pair(8, VuRegUsage{}, VuRegUsage{}), pair(16, VuRegUsage{}, VuRegUsage{})});
	SvuBlock& c = g.Block(24, 32, {pair(24, VuRegUsage{}, VuRegUsage{})});
	std::vector<SvuInstruction*> found;
	c.GetInstsAtPc(g.blocks, 8, found);
	EXPECT_EQ(found, (std::vector<SvuInstruction*>{&*std::next(a.insts.begin(), 2), &b.insts.front()}));
	a.GetInstsAtPc(g.blocks, 8, found);
	EXPECT_EQ(found, (std::vector<SvuInstruction*>{&*std::next(a.insts.begin(), 2)}));
	b.GetInstsAtPc(g.blocks, 16, found);
	EXPECT_EQ(found, (std::vector<SvuInstruction*>{&b.insts.back()}));
	c.GetInstsAtPc(g.blocks, 40, found);
	EXPECT_TRUE(found.empty());
}

TEST(SuperVuDeadCode, AFlagResultOverwrittenBeforeAnyReadIsRemoved)
{
	constexpr uint32_t Flags = VuUseStatus | VuUseMac;
	struct Case
	{
		const char* name;
		VuRegUsage middle;     // lower op between the two writebacks
		VuRegUsage firstUpper; // the first pair's upper op
		uint32_t firstWrites;  // flags the first pair writes after the analysis
		uint16_t firstDummy;   // its writeback's type (0: removed)
	};
	const Case cases[] = {
		{"unread", VuRegUsage{}, vfUsage(1, 15, 2, 3), 0, 0},
		{"mac read", usage(VuUseMac, Vi(1), VuPipeFmac), vfUsage(1, 15, 2, 3), VuUseMac, SvuInstMacWriteback},
		{"status read", usage(VuUseStatus, Vi(1), VuPipeFmac), vfUsage(1, 15, 2, 3), VuUseStatus, SvuInstStatusWriteback},
		// An FMAC op without a VF or ACC result keeps its flag writes: they are all it does.
		{"flags only", VuRegUsage{}, vfUsage(0, 15, 2, 3), Flags, SvuInstStatusWriteback | SvuInstMacWriteback},
	};
	for (const Case& c : cases)
	{
		Graph g;
		SvuBlock& b = g.Block(0, 24,
			{pair(0, VuRegUsage{}, c.firstUpper, 4, 4), pair(8, VuRegUsage{}, vfUsage(4, 15, 2, 3), 4, 4), flagDummy(0, Flags),
				pair(16, c.middle, VuRegUsage{}), flagDummy(8, Flags), flush()});
		g.Liveness();
		svuEliminateDeadCode(g.blocks);
		EXPECT_EQ(flagWrites(at(b, 0)), c.firstWrites) << c.name;
		EXPECT_EQ(flagWrites(at(b, 1)), Flags) << c.name;
		const auto d = dummiesOf(g.blocks, 0);
		EXPECT_EQ(d.empty() ? 0 : d[0]->type, c.firstDummy) << c.name;
		EXPECT_EQ(d.size(), c.firstDummy ? 1u : 0u) << c.name;
	}
}

TEST(SuperVuDeadCode, AParentWithoutThatFlagUseDropsItFromTheWriteback)
{
	Graph g;
	SvuBlock& b = g.Block(0, 16, {pair(0, usage(0, 0, VuPipeFmac), VuRegUsage{}, 4, 0), flagDummy(0, VuUseStatus | VuUseMac),
		pair(8, usage(VuUseStatus | VuUseMac, Vi(1), VuPipeFmac), VuRegUsage{}), flush()});
	g.Liveness();
	svuEliminateDeadCode(g.blocks);
	EXPECT_EQ(at(b, 1).type, SvuInstStatusWriteback);
	EXPECT_EQ(flagWrites(at(b, 0)), VuUseStatus);
}

TEST(SuperVuDeadCode, ABlockEndWritebackStaysForTheChildThatReadsIt)
{
	for (bool read : {false, true})
	{
		Graph g;
		SvuBlock& head = g.Block(0, 8, {pair(0, VuRegUsage{}, vfUsage(1, 15, 2, 3), 4, 4), flagDummy(0, VuUseMac | VuUseStatus)});
		SvuBlock& taken = g.Block(8, 16, {pair(8, usage(read ? uint32_t(VuUseMac) : 0u, Vi(1), VuPipeFmac), VuRegUsage{}), tail()});
		SvuBlock& other = g.Block(16, 24, {pair(16, usage(0, Vi(2)), VuRegUsage{}), tail()});
		Graph::Link(head, taken);
		Graph::Link(head, other);
		g.Liveness();
		svuEliminateDeadCode(g.blocks);
		EXPECT_EQ(flagWrites(at(head, 0)), read ? VuUseMac : 0u) << read;
		EXPECT_EQ(head.insts.size(), read ? 2u : 1u) << read;
		if (read)
		{
			EXPECT_EQ(head.insts.back().type, SvuInstMacWriteback);
		}
	}
}

TEST(SuperVuDeadCode, WritebacksOfOtherPathsDoNotHideEachOther)
{
	// Two parents' status results met in one block (one per incoming path), then a status read:
	// both are read.
	Graph g;
	SvuBlock& left = g.Block(0, 8, {pair(0, VuRegUsage{}, vfUsage(1, 15, 2, 3), 4, 0)});
	SvuBlock& right = g.Block(8, 16, {pair(8, VuRegUsage{}, vfUsage(4, 15, 2, 3), 4, 0)});
	SvuBlock& join = g.Block(16, 24, {flagDummy(0, VuUseStatus), flagDummy(8, VuUseStatus),
		pair(16, usage(VuUseStatus, Vi(1), VuPipeFmac), VuRegUsage{}), tail()});
	Graph::Link(left, join);
	Graph::Link(right, join);
	g.Liveness();
	svuEliminateDeadCode(g.blocks);
	EXPECT_EQ(join.insts.size(), 4u);
	EXPECT_EQ(flagWrites(at(left, 0)), VuUseStatus);
	EXPECT_EQ(flagWrites(at(right, 0)), VuUseStatus);
}

// --- Register assignment -------------------------------------------------------------------------

TEST(SuperVuAssign, AFullWriteTakesTheRegisterOfASourceThatDiesHere)
{
	// VF3 = VF1 + VF2 where VF1 is never read again but VF2 is: VF3 gets VF1's register.
	Graph g;
	SvuBlock& b = g.Block(0, 16, {pair(0, VuRegUsage{}, vfUsage(3, 15, 1, 2)), pair(8, VuRegUsage{}, vfUsage(4, 15, 2, 3))});
	g.Liveness();
	svuAssignRegs(g.blocks);
	const SvuInstruction& first = at(b, 0);
	EXPECT_GE(first.vfRead0Xmm[1], 0);
	EXPECT_EQ(first.vfWriteXmm[1], first.vfRead0Xmm[1]);
	EXPECT_NE(first.vfWriteXmm[1], first.vfRead1Xmm[1]);
	// The second pair: VF2 dies there (no successor, nothing after), VF3 too; the destination takes
	// VF2's register (the first source tried).
	const SvuInstruction& second = at(b, 1);
	EXPECT_EQ(second.vfRead1Xmm[1], first.vfWriteXmm[1]);
}

TEST(SuperVuAssign, ASourceUsedLaterInTheBlockKeepsItsRegister)
{
	// VF1 is read again two pairs on, VF2 never: VF3 takes VF2's register. At the block's last pair
	// a source is needed only at its home (blocks start with all registers free): VF4 takes VF1's.
	Graph g;
	SvuBlock& b = g.Block(0, 24, {pair(0, VuRegUsage{}, vfUsage(3, 15, 1, 2)), pair(8, VuRegUsage{}, VuRegUsage{}),
		pair(16, VuRegUsage{}, vfUsage(4, 15, 1, 3))});
	SvuBlock& next = g.Block(24, 32, {pair(24, VuRegUsage{}, vfUsage(5, 15, 1, 4)), tail()});
	Graph::Link(b, next);
	g.Liveness();
	svuAssignRegs(g.blocks);
	const SvuInstruction& first = at(b, 0);
	EXPECT_NE(first.vfWriteXmm[1], first.vfRead0Xmm[1]);
	EXPECT_EQ(first.vfWriteXmm[1], first.vfRead1Xmm[1]);
	const SvuInstruction& last = at(b, 2);
	EXPECT_EQ(last.vfWriteXmm[1], last.vfRead0Xmm[1]);
	// The same register for VF1's two reads: it stayed where it was.
	EXPECT_EQ(last.vfRead0Xmm[1], first.vfRead0Xmm[1]);
}

TEST(SuperVuAssign, AHalfWithoutTemporarySaysSoInItsFreeRegisterWord)
{
	Graph g;
	SvuBlock& b = g.Block(0, 8, {pair(0, usage(Vi(1), Vi(2)), vfUsage(3, 15, 1, 2))});
	g.Liveness();
	svuAssignRegs(g.blocks);
	EXPECT_EQ(at(b, 0).freeRegs[0] & 0x8000000F, 0x8000000Fu);
	EXPECT_EQ(at(b, 0).freeRegs[1] & 0x80000000u, 0u);
	EXPECT_LT(at(b, 0).freeRegs[1] & 15, 8u);
}

// Programs that keep few VF registers busy, so registers are reused and taken over.
Pairs pressureProgram(std::mt19937& rng)
{
	auto vf = [&] { return uint32_t(rng() % 6); };
	auto dest = [&] { return uint32_t(1 + rng() % 15); };
	const std::vector<std::function<uint32_t()>> uppers = {
		[&] { return Upper(OpADD, dest(), vf(), vf(), vf()); },
		[&] { return Upper(OpMADD, dest(), vf(), vf(), vf()); },
		[&] { return Upper(OpMULx + rng() % 4, dest(), vf(), vf(), vf()); },
		[&] { return UpperSub(3, 7, XYZW, vf(), vf()); },          // CLIP
		[&] { return UpperSub(2, 11, XYZW, vf(), vf()); },         // OPMULA
		[&] { return UpperSub(0, 10, dest(), vf(), vf()); },       // ADDA
		[&] { return Upper(OpADDq, dest(), vf(), vf(), vf()); },
	};
	const std::vector<std::function<uint32_t()>> lowers = {
		[&] { return Move(dest(), vf(), vf()); },
		[&] { return LowerSub(1, 0x0C, dest(), vf(), vf()); },     // MR32
		[&] { return Lower(LoLQ, dest(), vf(), uint32_t(rng() % 4), int32_t(rng() % 64)); },
		[&] { return Lower(LoSQ, dest(), vf(), uint32_t(rng() % 4), int32_t(rng() % 64)); },
		[&] { return Div(vf(), vf()); },
		[&] { return LowerSub(0, 0x1F, FieldSel(0, 0), 0, vf()); }, // ESIN
		[&] { return Lower(LoIADDIU, 0, 1 + rng() % 4, 0, 1); },
	};
	Pairs program;
	const uint32_t length = 6 + rng() % 30;
	for (uint32_t i = 0; i < length; ++i)
	{
		uint32_t lower = lowers[rng() % lowers.size()]();
		if (rng() % 6 == 0 && i + 4 < length)
			lower = Lower(LoIBNE, 0, 1 + rng() % 4, 0, int32_t(1 + rng() % 2));
		program.push_back({lower, uppers[rng() % uppers.size()]()});
	}
	program.push_back(EndPair);
	program.push_back(NopPair);
	return program;
}

void expectHalfInvariants(const SvuInstruction& inst, int half, const std::string& where)
{
	const VuRegUsage& u = inst.usage[half];
	const int t = (inst.freeRegs[half] & 0x80000000u) ? -1 : int(inst.freeRegs[half] & 15);
	const int x1 = int((inst.freeRegs[half] >> 8) & 15) == 15 ? -1 : int((inst.freeRegs[half] >> 8) & 15);
	const int x2 = int((inst.freeRegs[half] >> 16) & 15) == 15 ? -1 : int((inst.freeRegs[half] >> 16) & 15);
	const int r0 = inst.vfRead0Xmm[half], r1 = inst.vfRead1Xmm[half], w = inst.vfWriteXmm[half], acc = inst.vfAccXmm[half];
	const int fl = inst.vfFlushXmm[half];
	for (int r : {t, x1, x2, r0, r1, w, acc, fl})
		EXPECT_TRUE(r >= -1 && r < 8) << where;
	// Every operand has a register.
	EXPECT_EQ(r0 >= 0, u.vfRead0 != 0 || (u.viRead & VuUseVf0) != 0) << where;
	EXPECT_EQ(w >= 0, u.vfWrite != 0) << where;
	EXPECT_EQ(acc >= 0, ((u.viRead | u.viWrite) & VuUseAcc) != 0) << where;
	if (half == 1)
	{
		EXPECT_GE(t, 0) << where;
	}
	// Two different VF registers never share an XMM register as the reads of one half.
	// (A missing read number with the VF0 bit is a read of VF0.)
	if (r0 >= 0 && r1 >= 0 && r0 == r1)
	{
		EXPECT_EQ(u.vfRead0, u.vfRead1) << where;
	}
	// Temporaries are apart from every operand and from each other.
	std::vector<int> operands;
	for (int r : {r0, r1, w, acc})
		if (r >= 0)
			operands.push_back(r);
	std::vector<int> temps;
	for (int r : {t, x1, x2, fl})
		if (r >= 0 && !(r == t && r == x1 && x2 < 0)) // a P writer's X1 doubles as T
			temps.push_back(r);
	for (size_t i = 0; i < temps.size(); ++i)
	{
		for (int r : operands)
			EXPECT_NE(temps[i], r) << where;
		for (size_t j = i + 1; j < temps.size(); ++j)
			EXPECT_NE(temps[i], temps[j]) << where;
	}
	// CLIP's two extra temporaries, a P writer's one.
	if (half == 1 && (u.viWrite & VuUseClip))
	{
		EXPECT_TRUE(x1 >= 0 && x2 >= 0) << where;
	}
	if (u.viWrite & VuUseP)
	{
		EXPECT_GE(x1, 0) << where;
	}
	// The lower half copies a VF register the upper half overwrites before reading it.
	const uint8_t upperWrite = inst.usage[1].vfWrite;
	if (half == 0)
	{
		EXPECT_EQ(fl >= 0, upperWrite != 0 && (u.vfRead0 == upperWrite || u.vfRead1 == upperWrite)) << where;
	}
}

TEST_F(SuperVuWritebacks, AssignedRegistersKeepTheirInvariantsOnRandomPrograms)
{
	std::mt19937 rng(5);
	for (int n = 0; n < 150; ++n)
	{
		const uint32_t unit = uint32_t(n % 2);
		SvuBlockList blocks = Build(pressureProgram(rng), unit);
		svuAnalyzeProgram(blocks);
		for (const auto& b : blocks)
		{
			EXPECT_NE(b->type & SvuBlockVisited, 0);
			for (const SvuInstruction& inst : b->insts)
			{
				if (inst.IsDummy())
					continue;
				for (int half : {1, 0})
					expectHalfInvariants(inst, half,
						"program " + std::to_string(n) + " pc " + std::to_string(inst.pc) + " half " + std::to_string(half));
			}
		}
	}
}

// The programs above, run: the analyses leave every result as the interpreter computes it.
TEST_F(SuperVuTest, RegisterPressureProgramsMatchTheInterpreter)
{
	std::mt19937 rng(9);
	for (int n = 0; n < 40; ++n)
	{
		SCOPED_TRACE(n);
		Differential3(n % 2, pressureProgram(rng), [] {
			for (VuRegisterFile* vu : {&VU0, &VU1})
				for (int r = 1; r < 32; ++r)
					for (int f = 0; f < 4; ++f)
						vu->VF[r].F[f] = float(r * 4 + f) / 8.0f;
		});
	}
}
} // namespace
