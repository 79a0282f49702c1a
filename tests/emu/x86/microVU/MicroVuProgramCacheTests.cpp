// microVU program cache and lifecycle: quick path, list path, range merge and wrap, state
// compare, the program and code-cache bounds, Reserve/Reset/Shutdown and the cache size.
#include "MicroVuTestSupport.h"

#include "emitter/x86cpu.h"

#include "Utilities/Exceptions.h"

using namespace VuAsm;

namespace
{
const std::vector<std::pair<uint32_t, uint32_t>> programA = {
	{Lower(LoIADDIU, 0, 1, 0, 5), UpperNop},
	{LowerNop, UpperNop | BitE},
	{LowerNop, UpperNop},
};
const std::vector<std::pair<uint32_t, uint32_t>> programB = {
	{Lower(LoIADDIU, 0, 1, 0, 6), UpperNop},
	{LowerNop, UpperNop | BitE},
	{LowerNop, UpperNop},
};

class MicroVuCache : public MicroVuTest
{
protected:
	void RunVu1(const std::vector<std::pair<uint32_t, uint32_t>>& program)
	{
		Program(VU1, program);
		Run(mvu1Cpu, 1, 0, 1000, 1);
	}
};

TEST_F(MicroVuCache, RerunTakesTheQuickPath)
{
	RunVu1(programA);
	EXPECT_EQ(mvuState1.programCount, 1u);
	MvuProgram* first = mvuState1.hitCache[0].program;
	ASSERT_NE(first, nullptr);
	uint8_t* const codePos = mvuState1.codePos;
	RunVu1(programA);
	EXPECT_EQ(mvuState1.programCount, 1u);
	EXPECT_EQ(mvuState1.codePos, codePos); // nothing compiled
	EXPECT_EQ(mvuState1.hitCache[0].program, first);
	EXPECT_EQ(VU1.VI[1].UL[0], 5u);
}

TEST_F(MicroVuCache, AfterClearTheListPathFindsTheProgramAndMovesItToTheFront)
{
	RunVu1(programA);
	MvuProgram* a = mvuState1.hitCache[0].program;
	mvu1Cpu.Clear(0, 0);
	RunVu1(programB); // differs inside A's range: a new program at the front
	EXPECT_EQ(mvuState1.programCount, 2u);
	EXPECT_EQ(mvuProgramListLength(mvuState1, 0), 2u);
	MvuProgram* b = mvuState1.hitCache[0].program;
	EXPECT_NE(a, b);
	EXPECT_EQ(mvuState1.programLists[0]->front(), b);
	EXPECT_EQ(VU1.VI[1].UL[0], 6u);

	mvu1Cpu.Clear(0, 0);
	EXPECT_EQ(mvuState1.hitCache[0].program, nullptr);
	RunVu1(programA);
	EXPECT_EQ(mvuState1.programCount, 2u); // found, not compiled again
	EXPECT_EQ(mvuState1.programLists[0]->front(), a);
	EXPECT_EQ(mvuState1.hitCache[0].program, a);
	EXPECT_EQ(VU1.VI[1].UL[0], 5u);
}

TEST_F(MicroVuCache, ChangedCodeOutsideTheRangesStillFindsTheProgram)
{
	RunVu1(programA);
	const uint32_t stray = 0xdeadbeef;
	std::memcpy(VU1.microMem + 0x800, &stray, 4);
	mvu1Cpu.Clear(0, 0);
	RunVu1(programA);
	EXPECT_EQ(mvuState1.programCount, 1u);
}

TEST_F(MicroVuCache, SecondClearWithoutAHitChangesNothing)
{
	RunVu1(programA);
	mvu1Cpu.Clear(0, 0);
	EXPECT_EQ(mvuState1.clearedSinceHit, 1u);
	// Put an entry back by hand: a second Clear must leave it.
	MvuHitEntry saved = {reinterpret_cast<MvuBlockList*>(1), reinterpret_cast<MvuProgram*>(1)};
	std::swap(saved, mvuState1.hitCache[5]);
	mvu1Cpu.Clear(0, 0);
	EXPECT_EQ(mvuState1.hitCache[5].program, reinterpret_cast<MvuProgram*>(1));
	std::swap(saved, mvuState1.hitCache[5]);
}

TEST_F(MicroVuCache, RangesMergeAndWrap)
{
	RunVu1(programA);
	MicroVuState& mvu = mvuState1;
	std::list<ProgramRange>& ranges = *mvu.currentProgram->coveredRanges;
	ASSERT_EQ(ranges.size(), 1u);
	EXPECT_EQ(ranges.front().first, 0);
	EXPECT_EQ(ranges.front().last, 16); // the E-bit pair's delay slot ends the block

	mvu.UpdateRanges(0x100, true);
	mvu.UpdateRanges(0x140, false);
	ASSERT_EQ(ranges.size(), 2u);
	mvu.UpdateRanges(0x120, true); // inside [0x100, 0x140]: already covered
	EXPECT_EQ(ranges.size(), 2u);
	mvu.UpdateRanges(0x0f8, true);
	mvu.UpdateRanges(0x180, false); // overlaps [0x100, 0x140]: merged
	ASSERT_EQ(ranges.size(), 2u);
	EXPECT_EQ(ranges.front().first, 0x0f8);
	EXPECT_EQ(ranges.front().last, 0x180);

	mvu.UpdateRanges(0x3ff0, true);
	mvu.UpdateRanges(0x10, false); // ran past the end of micro memory
	ASSERT_EQ(ranges.size(), 4u);
	EXPECT_EQ(ranges.front().first, 0);
	EXPECT_EQ(ranges.front().last, 0x10);
	EXPECT_EQ(std::next(ranges.begin())->first, 0x3ff0);
	EXPECT_EQ(std::next(ranges.begin())->last, 0x3ff8);
}

TEST_F(MicroVuCache, StateCompareSeesTheLastByte)
{
	MvuPipelineState a{}, b{};
	for (int i = 0; i < 160; ++i)
		a.bytes[i] = b.bytes[i] = uint8_t(i * 7);
	EXPECT_EQ(mvuStateCompare(mvuState0, a, b), 15u);
	EXPECT_EQ(mvuStateCompare(mvuState1, a, b), 15u);
	b.bytes[159] ^= 1;
	EXPECT_NE(mvuStateCompare(mvuState0, a, b), 15u);
	EXPECT_NE(mvuStateCompare(mvuState1, a, b), 15u);
	b.bytes[159] ^= 1;
	b.bytes[0] ^= 0x80;
	EXPECT_NE(mvuStateCompare(mvuState1, a, b), 15u);
}

TEST_F(MicroVuCache, ExactChainMatchesOnAllBytes)
{
	MvuBlockList list;
	MvuBlock block{};
	block.entryState.bytes[0] = 1; // exact chain
	block.entryState.bytes[100] = 3;
	block.codeStart = reinterpret_cast<uint8_t*>(0x1000);
	MvuBlock* stored = list.FindOrAdd(mvuState1, block);
	EXPECT_EQ(list.exactCount, 1u);
	EXPECT_EQ(list.FindOrAdd(mvuState1, block), stored);
	block.entryState.bytes[100] = 4;
	EXPECT_EQ(list.Find(mvuState1, block.entryState), nullptr);
	block.entryState.bytes[0] = 0; // quick chain: only the first 8 bytes count
	list.FindOrAdd(mvuState1, block);
	block.entryState.bytes[100] = 9;
	EXPECT_NE(list.Find(mvuState1, block.entryState), nullptr);
	EXPECT_EQ(list.quickCount, 1u);
}

TEST_F(MicroVuCache, FullCodeCacheResetsBeforeTheNextBlock)
{
	RunVu1(programA);
	EXPECT_EQ(mvuState1.programCount, 1u);
	mvuState1.cacheLimit = mvuState1.codePos + 16; // no room for another block
	mvu1Cpu.Clear(0, 0);
	RunVu1(programB);
	EXPECT_EQ(mvuState1.programCount, 1u); // the unit started afresh
	EXPECT_EQ(VU1.VI[1].UL[0], 6u);
	EXPECT_GT(mvuState1.cacheLimit, mvuState1.codePos + (1u << 20));
}

TEST_F(MicroVuCache, ProgramHeapIsBounded)
{
	std::vector<std::pair<uint32_t, uint32_t>> program = programA;
	for (uint32_t n = 0; n < MvuProgramCap + 10; ++n)
	{
		program[0].first = Lower(LoIADDIU, (n >> 11) & 15, 1, 0, int32_t(n & 0x7ff));
		mvu1Cpu.Clear(0, 0);
		RunVu1(program);
		ASSERT_EQ(VU1.VI[1].UL[0], n);
	}
	EXPECT_LE(mvuState1.programCount, MvuProgramCap);
}

TEST_F(MicroVuCache, LifecycleOperations)
{
	uint8_t* const base = mvuState0.cacheBase;
	mvu0Cpu.Reserve(); // second Reserve: nothing
	EXPECT_EQ(mvuState0.cacheBase, base);
	EXPECT_TRUE(mvu0Cpu.IsReserved());

	mvu1Cpu.SetCacheReserveMb(100);
	EXPECT_EQ(mvu1Cpu.CacheReserveMb(), 64u);
	mvu1Cpu.SetCacheReserveMb(1); // below the lower bound
	EXPECT_EQ(mvu1Cpu.CacheReserveMb(), MvuCacheMbMin);
	EXPECT_GT(mvuState1.cacheLimit, mvuState1.cacheStart);
	RunVu1(programA); // runs in the new, smaller cache
	EXPECT_EQ(VU1.VI[1].UL[0], 5u);
	mvu1Cpu.SetCacheReserveMb(64);
	RunVu1(programB);
	EXPECT_EQ(VU1.VI[1].UL[0], 6u);
}

TEST_F(MicroVuCache, Vu0ExecuteWithTheUnitStoppedDoesNothing)
{
	Program(VU0, programA);
	VU0.VI[VuRegTpc].UL[0] = 0;
	mvu0Cpu.Execute(100);
	EXPECT_EQ(VU0.cycle, 0u);
	EXPECT_EQ(VU0.VI[1].UL[0], 0u);
	EXPECT_EQ(mvuState0.programCount, 0u);
}

TEST(MicroVuProvider, FailedInitLeavesTheProviderUnreserved)
{
	MicroVu0Provider spare; // shares the VU0 state, so nothing past the feature check may run
	const uint32_t saved = hostCpu.Features;
	if (!hostCpu.Identified)
		hostCpu.Identify();
	const uint32_t features = hostCpu.Features;
	hostCpu.Features = features & ~uint32_t(HostCpuInfo::FeatureSse2);
	try
	{
		spare.Reserve();
		ADD_FAILURE() << "Reserve succeeded without SSE2";
	}
	catch (const Exception::HardwareDeficiency& e)
	{
		EXPECT_NE(e.DiagnosticText().Find(L"SSE2 is not available"), wxNOT_FOUND);
	}
	EXPECT_FALSE(spare.IsReserved());
	hostCpu.Features = features & ~uint32_t(HostCpuInfo::FeatureMmx | HostCpuInfo::FeatureSse);
	EXPECT_THROW(spare.Reserve(), Exception::HardwareDeficiency);
	EXPECT_FALSE(spare.IsReserved());
	hostCpu.Features = features;
	(void)saved;
	spare.Reset();    // not reserved: nothing
	spare.Shutdown(); // not reserved: nothing
}
} // namespace

namespace
{
TEST_F(MicroVuCache, MicroMemoryWritesReachTheProvidersClear)
{
	VuCpuProvider* saved = vu1Cpu;
	vu1Cpu = &mvu1Cpu;
	RunVu1(programA);
	ASSERT_NE(mvuState1.hitCache[0].program, nullptr);
	vu1CpuClear(0, 8);
	EXPECT_EQ(mvuState1.hitCache[0].program, nullptr);
	vu1Cpu = saved;
}
} // namespace

namespace
{
TEST_F(MicroVuCache, JumpTargetOfTheQuickProgramComesFromTheBlocksCache)
{
	RunVu1(programA);
	MvuBlock* block = mvuState1.storedBlock;
	ASSERT_NE(block, nullptr);
	uint8_t* const first = mvu1FindJumpTarget(0, block);
	ASSERT_NE(first, nullptr);
	uint8_t* const codePos = mvuState1.codePos;
	EXPECT_EQ(mvu1FindJumpTarget(0, block), first);
	EXPECT_EQ(mvuState1.codePos, codePos); // no search compiled anything
	EXPECT_EQ(block->targetCache[0].program, mvuState1.hitCache[0].program);
	// A target at a start pair without a program of its own gets one, compiled there.
	uint8_t* const other = mvu1FindJumpTarget(8, block);
	EXPECT_NE(other, first);
	// With the code cache full the search compiles nothing: the run leaves, and the next program
	// search resets the unit.
	mvuState1.cacheLimit = mvuState1.codePos + 16;
	uint8_t* const full = mvuState1.codePos;
	EXPECT_EQ(mvu1FindJumpTarget(16, block), mvuState1.exitFunction);
	EXPECT_EQ(mvuState1.codePos, full);
	EXPECT_EQ(mvu1FindJumpTarget(0, block), first); // a cached target still serves
}
} // namespace
