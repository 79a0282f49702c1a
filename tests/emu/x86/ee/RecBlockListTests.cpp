// The block list: search, ordered insertion and jump linking.
#include "x86/shared/RecBlockList.h"

#include <gtest/gtest.h>

#include <cstring>

#include <pthread.h>

namespace
{
uint32_t displacementAt(const uint8_t* site)
{
	uint32_t d;
	std::memcpy(&d, site, 4);
	return d;
}

TEST(RecBlockList, FindIndexOnEmptyAndBelowEveryKey)
{
	RecBlockList list;
	EXPECT_EQ(list.FindIndex(0x1000), -1);
	list.Insert(0x2000, 1);
	list.Insert(0x3000, 2);
	EXPECT_EQ(list.FindIndex(0x1000), 0) << "callers check containment";
	EXPECT_EQ(list.FindIndex(0x2FFC), 0);
	EXPECT_EQ(list.FindIndex(0x3000), 1);
	EXPECT_EQ(list.FindIndex(0xFFFFFFFF), 1);
}

TEST(RecBlockList, EqualKeysInsertAfterEarlierOnesAndListStaysSorted)
{
	RecBlockList list;
	const uint32_t keys[] = {0x500, 0x100, 0x300, 0x300, 0x200};
	for (uint32_t i = 0; i < 5; i++)
		list.Insert(keys[i], i);
	ASSERT_EQ(list.Count(), 5);
	const uint32_t sorted[] = {0x100, 0x200, 0x300, 0x300, 0x500};
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(list[i].key, sorted[i]);
	EXPECT_EQ(list[2].hostCode, 2u);
	EXPECT_EQ(list[3].hostCode, 3u) << "the later insertion goes after the earlier one";
}

TEST(RecBlockList, GrowsPastItsFirstCapacity)
{
	RecBlockList list;
	for (uint32_t i = 0; i < 20000; i++)
		list.Insert(i * 4, i);
	ASSERT_EQ(list.Count(), 20000);
	EXPECT_EQ(list[19999].key, 19999u * 4);
	EXPECT_EQ(list.FindIndex(40000), 10000);
}

TEST(RecBlockList, LinkToReachesBlockStartsOnlyAndAddAndLinkRepointsWaitingSites)
{
	alignas(4) uint8_t code[64] = {};
	RecBlockList list;
	list.defaultTarget = uintptr_t(code + 48);
	RecBlockEntry* block = list.Insert(0x1000, uintptr_t(code + 32));
	block->count = 20;

	list.LinkTo(0x1000, uintptr_t(code));
	EXPECT_EQ(displacementAt(code), 32u - 4);
	list.LinkTo(0x1004, uintptr_t(code + 8));
	EXPECT_EQ(displacementAt(code + 8), 48u - 8 - 4) << "inside a block, not at its start: default target";
	list.LinkTo(0x2000, uintptr_t(code + 16));
	EXPECT_EQ(displacementAt(code + 16), 48u - 16 - 4);

	list.AddAndLink(0x2000, uintptr_t(code + 40));
	EXPECT_EQ(displacementAt(code + 16), 40u - 16 - 4);

	list.Remove(0, 0);
	EXPECT_EQ(displacementAt(code), 48u - 4) << "a removed block's incoming jumps go back to the default target";
	EXPECT_EQ(list.Count(), 1);

	// Misses falling through: an unresolved or unlinked site reaches the code right after it.
	list.missFallsThrough = true;
	list.LinkTo(0x3000, uintptr_t(code + 24));
	EXPECT_EQ(displacementAt(code + 24), 0u);
	list.Remove(0, 0);
	EXPECT_EQ(displacementAt(code + 16), 0u) << "the site that waited for the removed block";
}
}

// Clearing compiled code of a program that ran under the recompiler.
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/MipsEncoding.h"
#include "System/Base/Config.h"

namespace
{
using namespace MipsEncoding;

uintptr_t jumpTarget(uintptr_t site)
{
	uint32_t d;
	std::memcpy(&d, reinterpret_cast<const void*>(site), 4);
	return site + 4 + d;
}

// Block A at 0x100000: 20 ADDIUs, then J 0x100100 (the BREAK). Block C at 0x100200 jumps to A.
void runLinkedBlocks()
{
	std::vector<uint32_t> words(0x204 / 4, 0);
	for (int i = 0; i < 20; i++)
		words[i] = immediate(0x09, 8, 8, 1);
	words[20] = jump(2, 0x00100100);
	words[0x100 / 4] = special(0x0D, 0, 0, 0);
	words[0x200 / 4] = jump(2, 0x00100000);
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	std::string error;
	Rig::ResetMachine();
	ASSERT_TRUE(Rig::LoadFlat(image, 0x00100000, error)) << error;
	cpuRegs.pc = 0x00100200;
	ASSERT_EQ(Rig::Run(eeRecCpu, false, 0, 100000).stop, Rig::Stop::Break);
	ASSERT_EQ(cpuRegs.GPR[8].uw[0], 20u);
}

int findBlock(uint32_t key)
{
	const int i = recEeBlocks.FindIndex(key);
	return i >= 0 && recEeBlocks[i].key == key ? i : -1;
}

TEST(RecClear, OneWordInsideABlockDropsItWholeAndUnlinksItsCallers)
{
	runLinkedBlocks();
	const int a = findBlock(0x00100000);
	ASSERT_GE(a, 0);
	EXPECT_EQ(recEeBlocks[a].count, 22);
	const auto site = recEeBlocks.links.find(0x00100000);
	ASSERT_NE(site, recEeBlocks.links.end());
	EXPECT_EQ(jumpTarget(site->second), recEeBlocks[a].hostCode) << "C is linked to A";

	recEeClear(0x00100020, 1);
	EXPECT_EQ(findBlock(0x00100000), -1);
	EXPECT_GE(findBlock(0x00100100), 0) << "the BREAK block is not touched";
	EXPECT_EQ(jumpTarget(site->second), site->second + 4) << "unlinked, C goes on to store the pc and dispatch";
	for (uint32_t pc = 0x00100000; pc < 0x00100058; pc += 4)
		EXPECT_EQ(*recLutSlot(pc), uintptr_t(recCompileEntry)) << std::hex << pc;
	EXPECT_NE(*recLutSlot(0x00100100), uintptr_t(recCompileEntry));
}

TEST(RecClear, UnmappedPagesAndRangesAboveCompiledCodeAreLeftAlone)
{
	runLinkedBlocks();
	const int count = recEeBlocks.Count();
	recEeClear(0x10000000, 1024);
	recEeClear(0x01000000, 1024);
	EXPECT_EQ(recEeBlocks.Count(), count);
	// Any segment alias of the code clears it.
	recEeClear(0xA0100020, 1);
	EXPECT_EQ(findBlock(0x00100000), -1);
}
}

namespace
{
// An endless loop leaves Execute through the exit request that the event test polls; the rig
// stops on its cycle budget with the machine state intact.
TEST(RecExecute, ExitRequestFromTheEventTestLeavesGeneratedCode)
{
	const std::vector<uint32_t> words = {
		immediate(0x09, 8, 8, 1),   // 1: addiu t0, t0, 1
		immediate(4, 0, 0, 0xFFFE), // beq zero, zero, 1b
		0,
	};
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	std::string error;
	Rig::ResetMachine();
	ASSERT_TRUE(Rig::LoadFlat(image, 0x00100000, error)) << error;
	const Rig::RunResult result = Rig::Run(eeRecCpu, false, 0, 50000);
	EXPECT_EQ(result.stop, Rig::Stop::Budget);
	EXPECT_GE(result.instructions, 50000u);
	EXPECT_GT(cpuRegs.GPR[8].uw[0], 1000u);
	EXPECT_TRUE(cpuRegs.pc == 0x00100000 || cpuRegs.pc == 0x00100004) << std::hex << cpuRegs.pc;
	EXPECT_EQ(recEeExecuting, 0) << "Execute returned normally";
}
}

namespace
{
int cancelStateSeen = -1;

bool recordCancelStateAndLeave()
{
	int state;
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
	pthread_setcancelstate(state, nullptr);
	cancelStateSeen = state;
	return true;
}

// A branch to itself at 0x00100000.
void loadSelfLoop()
{
	const std::vector<uint32_t> words = {immediate(4, 0, 0, 0xFFFF), 0};  // 1: beq zero, zero, 1b
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	std::string error;
	Rig::ResetMachine();
	ASSERT_TRUE(Rig::LoadFlat(image, 0x00100000, error)) << error;
}

// Routines called from generated code run with cancellation held off, so that no cancellation
// unwinds towards frames without unwind records; the state is given back when Execute returns.
TEST(RecExecute, CancellationIsHeldOffWhileGeneratedCodeRuns)
{
	loadSelfLoop();
	Rig::Run(eeRecCpu, false, 0, 1000);  // reserves and resets the recompiler
	bool (*saved)() = eeInterpShouldLeaveExecution;
	eeInterpShouldLeaveExecution = recordCancelStateAndLeave;
	cpuRegs.pc = 0x00100000;
	eeRecCpu.Execute();
	eeInterpShouldLeaveExecution = saved;
	EXPECT_EQ(cancelStateSeen, PTHREAD_CANCEL_DISABLE);
	int state;
	pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
	EXPECT_EQ(state, PTHREAD_CANCEL_ENABLE);
}

void* exitThroughGuard(void*)
{
	recEeCallGuarded([] { pthread_exit(reinterpret_cast<void*>(7)); });
	return nullptr;
}

// A routine that ends its thread passes the guard of host calls (a swallowed thread exit aborts
// the process).
TEST(RecExecute, ThreadExitPassesTheHostCallGuard)
{
	pthread_t thread;
	ASSERT_EQ(pthread_create(&thread, nullptr, exitThroughGuard, nullptr), 0);
	void* value = nullptr;
	ASSERT_EQ(pthread_join(thread, &value), 0);
	EXPECT_EQ(value, reinterpret_cast<void*>(7));
}
}

namespace
{
// Blocks A [0x100000, +20 words), C [0x100018, ...) compiled from inside A, and B [0x100010, +2)
// compiled last, which ends where C starts. Each compile runs through recEeExecute until the
// first event test leaves it.
void compileOverlappingBlocks()
{
	std::vector<uint32_t> words(0x110 / 4, 0);
	for (int i = 0; i < 18; i++)
		words[i] = immediate(0x09, 8, 8, 1);  // addiu t0, t0, 1
	words[18] = jump(2, 0x00100100);
	words[0x100 / 4] = immediate(4, 0, 0, 0xFFFF);  // 1: beq zero, zero, 1b
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	std::string error;
	Rig::ResetMachine();
	ASSERT_TRUE(Rig::LoadFlat(image, 0x00100000, error)) << error;
	ASSERT_EQ(Rig::Run(eeRecCpu, true, 0x00100100, 100000).stop, Rig::Stop::Halt);
	bool (*saved)() = eeInterpShouldLeaveExecution;
	eeInterpShouldLeaveExecution = [] { return true; };
	for (uint32_t pc : {0x00100018u, 0x00100010u})
	{
		cpuRegs.pc = pc;
		eeRecCpu.Execute();
	}
	eeInterpShouldLeaveExecution = saved;
}

// A block that overlaps the cleared words below a surviving block that ends the walk cannot be
// cleared the usual way: it leaves the lookup table, so that its stale code never runs again.
TEST(RecClear, ABlockTheWalkCannotReachLeavesTheLookupTable)
{
	compileOverlappingBlocks();
	const int a = findBlock(0x00100000), b = findBlock(0x00100010), c = findBlock(0x00100018);
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	ASSERT_GE(c, 0);
	ASSERT_EQ(recEeBlocks[a].count, 20);
	ASSERT_EQ(recEeBlocks[b].count, 2);

	recEeClear(0x00100040, 1);
	EXPECT_EQ(findBlock(0x00100018), -1);
	EXPECT_GE(findBlock(0x00100010), 0) << "B lies below the cleared word";
	EXPECT_EQ(findBlock(0x00100000), -1);
	EXPECT_EQ(*recLutSlot(0x00100000), uintptr_t(recCompileEntry));
}
}

namespace
{
uint32_t trueSavedEbp;
int pollCount;

// First poll: the saved frame pointer goes wrong (the dispatcher then finds EBP differing and
// takes the wrong value); second: it is right again (the next check repairs EBP); third: leave.
bool disturbSavedEbp()
{
	pollCount++;
	if (pollCount == 1)
	{
		trueSavedEbp = recSavedEbp;
		recSavedEbp ^= 0x40;
	}
	else if (pollCount == 2)
		recSavedEbp = trueSavedEbp;
	return pollCount >= 3;
}

// With the stack-frame checks on, a wrong frame pointer at a dispatcher is put right from the
// entry frame and reported once, however often it is found.
TEST(RecExecute, StackFrameMismatchIsRepairedAndReportedOnce)
{
	loadSelfLoop();
	g_emuConfig.Cpu.Recompiler.StackFrameChecks = true;
	Rig::Run(eeRecCpu, false, 0, 1000);  // regenerates the dispatchers with the checks
	bool (*saved)() = eeInterpShouldLeaveExecution;
	eeInterpShouldLeaveExecution = disturbSavedEbp;
	cpuRegs.pc = 0x00100000;
	std::string text;
	{
		ConsoleCapture capture;
		eeRecCpu.Execute();
		text = capture.Text();
	}
	eeInterpShouldLeaveExecution = saved;
	g_emuConfig.Cpu.Recompiler.StackFrameChecks = false;
	EXPECT_EQ(pollCount, 3);
	EXPECT_EQ(recEeExecuting, 0) << "Execute returned through the repaired frame";
	size_t reports = 0;
	for (size_t at = 0; (at = text.find("EBP was", at)) != std::string::npos; at++)
		reports++;
	EXPECT_EQ(reports, 1u) << text;
}
}
