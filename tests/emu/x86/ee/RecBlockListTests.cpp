// The block list: search, ordered insertion and jump linking.
#include "x86/ee/RecBlockList.h"

#include <gtest/gtest.h>

#include <cstring>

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
}
}
