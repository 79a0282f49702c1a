// Savestate sections of the EE hardware: what is saved comes back, the layout is the one named,
// and the OPH counter restarts with the hardware reset.
#include "EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "System/Base/FreezeStream.h"
#include "System/Base/Config.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace eehwtest;

namespace
{
class EeHwFreezeTest : public EeHwTest
{
};

TEST_F(EeHwFreezeTest, ScratchpadDmaSectionLayoutAndRoundTrip)
{
	fromSprFinished = true;
	toSprFinished = false;
	mfifoTransferred = 0x01020304;
	FreezeBuffer save;
	sprDmaFreeze(save);
	const std::vector<uint8_t>& bytes = save.Bytes();
	ASSERT_EQ(bytes.size(), FreezeStream::TagSize + 1 + 1 + 4);
	EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "SPRdma");
	EXPECT_EQ(bytes[32], 1);
	EXPECT_EQ(bytes[33], 0);
	EXPECT_EQ(bytes[34], 0x04);
	EXPECT_EQ(bytes[37], 0x01);

	fromSprFinished = false;
	toSprFinished = true;
	mfifoTransferred = 0;
	FreezeBuffer load(bytes);
	sprDmaFreeze(load);
	EXPECT_TRUE(fromSprFinished);
	EXPECT_FALSE(toSprFinished);
	EXPECT_EQ(mfifoTransferred, 0x01020304u);
}

TEST_F(EeHwFreezeTest, OphCounterIsSavedAndResetWithTheHardware)
{
	g_emuConfig.Gamefixes.OPHFlagHack = true;
	Read32(0x10003020);
	Read32(0x10003020);  // the next read shows 0 (counter 4)
	FreezeBuffer save;
	eeHwStateFreeze(save);

	eeHwReset();
	EXPECT_EQ(gifStatOphCounter, 1u);
	EXPECT_EQ((Read32(0x10003020) >> 9) & 7, 0u);
	EXPECT_EQ((Read32(0x10003020) >> 9) & 7, 3u) << "the sequence starts over after a reset";

	FreezeBuffer load(save.Bytes());
	eeHwStateFreeze(load);
	EXPECT_EQ(gifStatOphCounter, 3u);
	EXPECT_EQ((Read32(0x10003020) >> 9) & 7, 0u);
	EXPECT_EQ((Read32(0x10003020) >> 9) & 7, 5u);
}
}
