// The dispatch pieces both recompilers share: the lookup page table, the lookup jump in each
// recompiler's form, the way out of generated code and the cold-path list.
#include "x86/shared/RecColdPaths.h"
#include "x86/shared/RecDispatch.h"

#include "common/emitter/X86EmitTestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{
RecLutPageTable<16> iopLikePages;

TEST(RecDispatch, PageTableGivesEachAliasItsSlotsAndKeys)
{
	static uintptr_t slots[0x4000];
	// kseg0's view of a RAM mirror: slots and keys of the first 64 KB of RAM.
	iopLikePages.Set(0x80210000, slots, 0x10000);
	EXPECT_EQ(iopLikePages.Slot(0x80210000), slots);
	EXPECT_EQ(iopLikePages.Slot(0x8021FFFC), slots + 0x3FFF);
	EXPECT_EQ(iopLikePages.Key(0x80210008), 0x10008u);
	// A key above the address and the top page of the address space wrap as 32-bit sums.
	iopLikePages.Set(0xFFFF0000, slots, 0x1FC00000);
	EXPECT_EQ(iopLikePages.Slot(0xFFFF0004), slots + 1);
	EXPECT_EQ(iopLikePages.Key(0xFFFF0004), 0x1FC00004u);
	iopLikePages.Set(0x00010000, slots, 0x80010000);
	EXPECT_EQ(iopLikePages.Key(0x00010010), 0x80010010u);
}

struct LookupCase
{
	RecPcAlignTest test;
	uint32_t shift;
	ByteList between; // from after MOV EAX,[pc] up to MOV ECX; the misaligned jump reaches its own end
};

TEST(RecDispatch, LookupJumpKeepsEachRecompilersEncoding)
{
	static const uint32_t pc = 0;
	static const int32_t table[1] = {};
	const LookupCase cases[] = {
		// MOV EBX,EAX; TEST EAX,3; JNE; SHR EAX,12
		{RecPcAlignTest::CopyThenTestEax, 12, {0x89, 0xC3, 0xA9, 3, 0, 0, 0, 0x0F, 0x85, 0, 0, 0, 0, 0xC1, 0xE8, 12}},
		// TEST AL,3; JNE; MOV EBX,EAX; SHR EAX,16
		{RecPcAlignTest::TestAlThenCopy, 16, {0xA8, 3, 0x0F, 0x85, 0, 0, 0, 0, 0x89, 0xC3, 0xC1, 0xE8, 16}},
	};
	for (const LookupCase& c : cases)
	{
		const ByteList bytes = emitBytes([&c] {
			const X86ForwardJump32 misaligned = recEmitLookupJump({&pc, table, c.shift, c.test});
			recSetJumpTarget(misaligned, misaligned.End);
		});
		// MOV EAX,[pc] ... MOV ECX,[EAX*4+table]; JMP [ECX+EBX]
		const ByteList expected = ByteList{0xA1} + le32(uint32_t(uintptr_t(&pc))) + c.between +
			ByteList{0x8B, 0x0C, 0x85} + le32(uint32_t(uintptr_t(table))) + ByteList{0xFF, 0x24, 0x19};
		EXPECT_EQ(bytes, expected) << "shift " << c.shift;
	}
}

RecCodeExit testExit;

void routineThatThrowsAndLeaves()
{
	try
	{
		throw std::runtime_error("kept");
	}
	catch (...)
	{
		testExit.Keep();
	}
	testExit.Leave();
}

void routineThatReturns() {}

TEST(RecDispatch, AnExceptionKeptByAHostRoutineIsTakenOnceAfterTheRun)
{
	EXPECT_FALSE(testExit.Take()) << "nothing kept yet";
	recRunGeneratedCode(testExit, reinterpret_cast<const uint8_t*>(&routineThatThrowsAndLeaves));
	const std::exception_ptr kept = testExit.Take();
	ASSERT_TRUE(kept);
	EXPECT_THROW(std::rethrow_exception(kept), std::runtime_error);
	EXPECT_FALSE(testExit.Take());
	recRunGeneratedCode(testExit, reinterpret_cast<const uint8_t*>(&routineThatReturns));
	EXPECT_FALSE(testExit.Take());
}

TEST(RecDispatch, ColdPathsEmitInOrderWithThoseTheyDeferAndADropForgetsThem)
{
	RecColdPathList<int> paths;
	paths.Defer(1);
	paths.Defer(2);
	std::vector<int> emitted;
	paths.EmitAll([&](int& path) {
		emitted.push_back(path);
		if (path == 1)
			paths.Defer(3);
	});
	EXPECT_EQ(emitted, (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(paths.Count(), 0u);
	paths.Defer(4);
	paths.Drop();
	paths.EmitAll([&](int& path) { emitted.push_back(path); });
	EXPECT_EQ(emitted.size(), 3u);
}
}
