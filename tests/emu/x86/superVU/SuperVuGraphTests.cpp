// superVU block graph and pair analysis without emission: issue cycles from the pipeline
// simulation, flag-write info, block cuts, splits and children.
#include "SuperVuTestSupport.h"

#include "TestSupport/ConsoleCapture.h"

using namespace VuAsm;
using namespace SvuAsm;

namespace
{
constexpr uint32_t Esin(uint32_t fs) { return LowerSub(0, 0x1F, FieldSel(0, 0), 0, fs); }
constexpr uint32_t Iadd(uint32_t id, uint32_t is, uint32_t it) { return Lower2(0x30, it, is, id); }

struct CycleCase
{
	const char* name;
	Pairs program;
	std::vector<uint32_t> cycles; // issue cycle of each pair before the end pair
};

class SuperVuCycles : public SuperVuTest, public ::testing::WithParamInterface<CycleCase>
{
};

TEST_P(SuperVuCycles, IssueCyclesFollowTheStallRules)
{
	const CycleCase& c = GetParam();
	for (int unit : {0, 1})
	{
		VuTest::SetUp();
		Pairs program = c.program;
		program.push_back(EndPair);
		program.push_back(NopPair);
		Program(unit ? VU1 : VU0, program);
		const auto blocks = svuBuildProgramGraph(uint32_t(unit), 0);
		ASSERT_EQ(blocks.size(), 1u);
		std::vector<uint32_t> got;
		for (const SvuInstruction& inst : blocks[0]->insts)
			if (!inst.IsDummy())
				got.push_back(inst.info.cycle);
		got.resize(c.cycles.size());
		EXPECT_EQ(got, c.cycles) << c.name << " on VU" << unit;
	}
}

INSTANTIATE_TEST_SUITE_P(Table, SuperVuCycles,
	::testing::Values(
		// The second FMAC reads the first's destination: issue + 4.
		CycleCase{"fmac", {{LowerNop, Upper(OpADD, XYZW, 1, 2, 3)}, {LowerNop, Upper(OpADD, XYZW, 4, 1, 1)}}, {0, 4}},
		// Another field of the destination does not stall.
		CycleCase{"field", {{LowerNop, Upper(OpADD, X, 1, 2, 3)}, {LowerNop, Upper(OpADD, Y, 4, 1, 1)}}, {0, 1}},
		CycleCase{"independent", {{LowerNop, Upper(OpADD, XYZW, 1, 2, 3)}, {LowerNop, Upper(OpADD, XYZW, 4, 2, 3)}}, {0, 1}},
		// ILW's VI result (latency 3) read one pair later: issue + latency + 1.
		CycleCase{"ialu", {{Lower(LoILW, X, 1, 0, 0), UpperNop}, {Iadd(2, 1, 1), UpperNop}}, {0, 4}},
		// DIV after DIV: issue + 6 + 1; EFU after EFU: issue + latency (ESIN 28).
		CycleCase{"fdiv", {{Div(1, 2), UpperNop}, {Div(3, 4), UpperNop}}, {0, 7}},
		CycleCase{"efu", {{Esin(1), UpperNop}, {Esin(2), UpperNop}}, {0, 28}},
		// A lower MOVE of the upper's result one pair later also waits for the FMAC.
		CycleCase{"move", {{LowerNop, Upper(OpMUL, XYZW, 5, 1, 2)}, {LowerSub(0, 0x0C, XYZW, 6, 5), UpperNop}}, {0, 4}}),
	[](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

TEST_F(SuperVuTest, MaxAndMiniWriteNoFlags)
{
	Program(VU1, {{LowerNop, Upper(OpMAX, XYZW, 1, 2, 3)}, {LowerNop, Upper(OpADD, XYZW, 1, 2, 3)}, EndPair, NopPair});
	const auto blocks = svuBuildProgramGraph(1, 0);
	auto it = blocks[0]->insts.begin();
	EXPECT_EQ(it->info.macUse, 0);
	EXPECT_EQ(it->info.statusUse, 0);
	++it;
	EXPECT_EQ(it->info.macUse, 4);
	EXPECT_EQ(it->info.statusUse, 4);
}

TEST_F(SuperVuTest, AnEBitOnTheFirstPairMakesOneBlockOfTwoPairs)
{
	Program(VU1, {{LowerNop, UpperNop | BitE}, NopPair, NopPair});
	const auto blocks = svuBuildProgramGraph(1, 0);
	ASSERT_EQ(blocks.size(), 1u);
	// The two pairs and the flush entry that ends the program.
	ASSERT_EQ(blocks[0]->insts.size(), 3u);
	EXPECT_EQ(blocks[0]->endPc, 16u);
	EXPECT_EQ(blocks[0]->type & (SvuBlockEndsInJrOrProgram | SvuBlockEndsProgram | SvuBlockEntry), 7);
	EXPECT_TRUE(blocks[0]->children.empty());
	EXPECT_EQ(blocks[0]->insts.back().type, SvuInstFlush);
	EXPECT_NE(std::next(blocks[0]->insts.rbegin())->type & SvuInstDelaySlot, 0);
}

TEST_F(SuperVuTest, ABranchIntoItsOwnBlockSplitsIt)
{
	Program(VU1, {
		{Lower(LoIADDIU, 0, 1, 0, 3), UpperNop},
		{Lower(LoISUBIU, 0, 1, 1, 1), UpperNop},
		{Lower(LoIBNE, 0, 1, 0, -2), UpperNop}, // back to pair 1
		NopPair,
		EndPair,
		NopPair,
	});
	const auto blocks = svuBuildProgramGraph(1, 0);
	ASSERT_EQ(blocks.size(), 3u);
	const SvuBlock& head = *blocks[0];
	EXPECT_EQ(head.startPc, 0u);
	EXPECT_EQ(head.endPc, 8u);
	ASSERT_EQ(head.children.size(), 1u);
	const SvuBlock& loop = *head.children[0];
	EXPECT_EQ(loop.startPc, 8u);
	EXPECT_EQ(loop.endPc, 32u);
	EXPECT_EQ(loop.insts.size(), 3u);
	EXPECT_EQ(loop.insts.front().info.cycle, 0u);
	ASSERT_EQ(loop.children.size(), 2u);
	EXPECT_EQ(loop.children[0], &loop); // taken: itself
	EXPECT_EQ(loop.children[1]->startPc, 32u);
	EXPECT_NE(loop.children[1]->type & SvuBlockEndsProgram, 0);
	EXPECT_EQ(loop.parents.size(), 2u);
}

TEST_F(SuperVuTest, AConditionalBranchWithBInItsDelaySlotBuildsNoFallThrough)
{
	Program(VU1, {
		{Lower(LoIBEQ, 0, 0, 0, 3), UpperNop}, // to pair 4
		{Lower(LoB, 0, 0, 0, 4), UpperNop},    // to pair 6
		NopPair,
		NopPair,
		EndPair, NopPair,
		EndPair, NopPair,
	});
	const auto blocks = svuBuildProgramGraph(1, 0);
	std::vector<uint32_t> starts;
	for (SvuBlock* child : blocks[0]->children)
		starts.push_back(child->startPc);
	EXPECT_EQ(starts, (std::vector<uint32_t>{32, 48}));
}

TEST_F(SuperVuTest, Vu0CodeRunningIntoTheEndOfMemoryIsReported)
{
	VuTest::SetUp();
	ConsoleCapture capture;
	const auto blocks = svuBuildProgramGraph(0, 0xF00);
	EXPECT_NE(capture.Text().find("inf vu0 prog f00"), std::string::npos);
	ASSERT_EQ(blocks.size(), 1u);
	EXPECT_EQ(blocks[0]->endPc, 0x1000u);
	EXPECT_NE(blocks[0]->type & SvuBlockEndsProgram, 0);
}
} // namespace
