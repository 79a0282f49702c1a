// Scratchpad DMA: normal, chain and interleave transfers on a RAM fixture, the MFIFO ring, and
// the transfers' treatment of addresses that do not translate or run off their memory.
#include "EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "Utilities/Console.h"
#include "ee/R5900.h"
#include "vu/VuRegisters.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace eehwtest;

namespace
{
constexpr uint32_t FromSprBase = 0x1000D000;
constexpr uint32_t ToSprBase = 0x1000D400;

// Quadword i of the fixture: four words that name it.
void fillQuadword(uint8_t* p, uint32_t i)
{
	// The index is ORed into the low bits under a distinct top digit per word, so index 3 gives
	// A0000003, B0000003, C0000003, D0000003. Zeroed memory therefore matches no index, and a
	// quadword with swapped words is caught too.
	const uint32_t words[4] = {0xA0000000 | i, 0xB0000000 | i, 0xC0000000 | i, 0xD0000000 | i};
	std::memcpy(p, words, 16);
}

bool holdsQuadword(const uint8_t* p, uint32_t i)
{
	uint8_t expected[16];
	fillQuadword(expected, i);
	return std::memcmp(p, expected, 16) == 0;
}

// Word 0 packs the count in the low bits, the tag ID from bit 28 and IRQ in bit 31, so an ID must
// stay below 8 to keep clear of IRQ. Words 2 and 3 are filler that matters only when the tag
// itself is copied.
void writeTag(uint32_t ramAddr, uint32_t qwc, uint32_t id, uint32_t addr, bool irq = false)
{
	const uint32_t words[4] = {qwc | (id << 28) | (irq ? 0x80000000u : 0), addr, 0x11111111, 0x22222222};
	std::memcpy(eeMemory->mainRam + ramAddr, words, 16);
}

class SprDmaTest : public EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		Write32(0x1000E000, 1);  // DMAE
		cpuRegs.cycle = 5000;
	}

	static DmaChannelRegs& ToSpr() { return dmaChannel(9); }
	static DmaChannelRegs& FromSpr() { return dmaChannel(8); }
	static bool Armed(uint32_t n) { return cpuRegs.interruptPending & (1u << n); }
	// Holds the delay from the last arming. Complete() does not reset it, so it says nothing about
	// whether a completion is still pending; Armed() tells that.
	static int32_t Delay(uint32_t n) { return cpuRegs.interruptDelta[n]; }
	// Runs the armed completion of channel n as the event test would.
	static void Complete(uint32_t n)
	{
		// A failed ASSERT returns from this helper only; the calling test carries on.
		ASSERT_TRUE(Armed(n));
		// The bit is cleared before the handler runs, because a chain's handler arms the channel
		// again for its next block. Clearing it afterwards would lose that completion.
		cpuRegs.interruptPending &= ~(1u << n);
		// Anything but 9 runs the fromSPR handler, so pass only 8 or 9.
		if (n == 9)
			toSprDmaEvent();
		else
			fromSprDmaEvent();
	}
	static uint8_t* Spr(uint32_t offset) { return eeMemory->scratchpad + offset; }
};

TEST_F(SprDmaTest, ToSprNormalMovesTheBlockAndEndsAtTheCompletion)
{
	for (uint32_t i = 0; i < 10; i++)
		fillQuadword(eeMemory->mainRam + 0x100000 + 16 * i, i);
	Write32(ToSprBase + 0x10, 0x00100000);
	Write32(ToSprBase + 0x20, 10);
	Write32(ToSprBase + 0x80, 0x4100);  // SADR keeps bits 4-13 only
	// The CHCR write comes last because setting STR starts the transfer at once, with the address
	// and count registers as they stand. The data is checked below before any completion has run.
	Write32(ToSprBase, 0x100);

	for (uint32_t i = 0; i < 10; i++)
		EXPECT_TRUE(holdsQuadword(Spr(0x100 + 16 * i), i)) << i;
	EXPECT_EQ(ToSpr().sadr, 0x100u + 160);
	EXPECT_EQ(ToSpr().madr, 0x00100000u + 160);
	EXPECT_EQ(ToSpr().qwc, 0u);
	// Two cycles per quadword: 10 quadwords give 20.
	EXPECT_EQ(Delay(9), 20);
	// The data has already moved, but the channel stays busy until its completion runs. Only then
	// is STR cleared and the channel's bit set in the status register, bit 9 for channel 9.
	EXPECT_NE(ToSpr().chcr & Chcr::Str, 0u);

	Complete(9);
	EXPECT_EQ(ToSpr().chcr & Chcr::Str, 0u);
	EXPECT_EQ(eeHwReg32(0x1000E010) & 0xFFFF, 1u << 9);
	EXPECT_FALSE(Armed(9));
}

TEST_F(SprDmaTest, TimingHacksArmEightCycles)
{
	for (int hack = 0; hack < 2; hack++)
	{
		// The first pass ends with channel 9 still started and its completion armed, so the
		// fixture is set up again before the second start.
		SetUp();
		(hack ? g_emuConfig.Gamefixes.EETimingHack : g_emuConfig.Gamefixes.IPUWaitHack) = true;
		Write32(ToSprBase + 0x10, 0x00100000);
		Write32(ToSprBase + 0x20, 10);
		Write32(ToSprBase, 0x100);
		// Ten quadwords would otherwise take 20 cycles; either hack alone replaces that with 8.
		EXPECT_EQ(Delay(9), 8) << hack;
	}
}

// The start and each completion handle one tag and its block. Three tags therefore need the start
// plus two completions to move the data, and a third completion to end the channel.
TEST_F(SprDmaTest, ToSprChainFollowsNextRefAndCallTags)
{
	// next at 0x1000: 2 quadwords follow the tag, then the chain goes on at 0x2000.
	writeTag(0x1000, 2, TagNext, 0x2000);
	fillQuadword(eeMemory->mainRam + 0x1010, 0);
	fillQuadword(eeMemory->mainRam + 0x1020, 1);
	// ref at 0x2000: 1 quadword from 0x3000; the next tag follows at 0x2010.
	writeTag(0x2000, 1, TagRef, 0x3000);
	fillQuadword(eeMemory->mainRam + 0x3000, 2);
	// call at 0x2010 with IRQ: 1 quadword from 0x4000; TIE makes it the last.
	writeTag(0x2010, 1, TagCall, 0x4000, true);
	fillQuadword(eeMemory->mainRam + 0x4000, 3);

	Write32(ToSprBase + 0x30, 0x1000);
	Write32(ToSprBase + 0x80, 0);
	// Bits 2-3 of CHCR select the mode: 1 is chain, 2 is interleave.
	Write32(ToSprBase, 0x100 | (1 << 2) | Chcr::Tie);
	EXPECT_TRUE(holdsQuadword(Spr(0), 0));
	EXPECT_TRUE(holdsQuadword(Spr(16), 1));
	EXPECT_EQ(ToSpr().tadr, 0x2000u);
	// The data of a next tag follows the tag, so MADR runs from 0x1010 over two quadwords to
	// 0x1030, while TADR already points at the next tag.
	EXPECT_EQ(ToSpr().madr, 0x1030u);
	EXPECT_EQ(ToSpr().qwc, 0u);
	EXPECT_EQ(Delay(9), 4);

	Complete(9);
	EXPECT_TRUE(holdsQuadword(Spr(32), 2));
	EXPECT_EQ(ToSpr().tadr, 0x2010u);
	EXPECT_EQ(ToSpr().madr, 0x3010u);

	Complete(9);
	EXPECT_TRUE(holdsQuadword(Spr(48), 3));
	EXPECT_EQ(ToSpr().tadr, 0x2010u) << "call leaves TADR";
	EXPECT_EQ(ToSpr().madr, 0x4010u);
	EXPECT_EQ(Chcr::TagId(ToSpr().chcr), uint32_t(TagCall));
	// The IRQ tag's block has moved, but the end is only noted; STR falls at the following
	// completion.
	EXPECT_NE(ToSpr().chcr & Chcr::Str, 0u);

	Complete(9);
	EXPECT_EQ(ToSpr().chcr & Chcr::Str, 0u) << "IRQ with TIE ended the chain";
	EXPECT_EQ(eeHwReg32(0x1000E010) & 0xFFFF, 1u << 9);
}

TEST_F(SprDmaTest, ToSprRetTagMovesItsBlockAndIrqWithoutTieGoesOn)
{
	writeTag(0x5000, 1, TagRet, 0x6000, true);
	fillQuadword(eeMemory->mainRam + 0x6000, 7);
	Write32(ToSprBase + 0x30, 0x5000);
	Write32(ToSprBase, 0x100 | (1 << 2));
	EXPECT_TRUE(holdsQuadword(Spr(0), 7));
	// TADR stays on the ret tag, and MADR shows that the block came from the tag's address field,
	// 0x6000, not from behind the tag.
	EXPECT_EQ(ToSpr().tadr, 0x5000u);
	EXPECT_EQ(ToSpr().madr, 0x6010u);
	EXPECT_FALSE(toSprFinished) << "IRQ alone does not end the chain";
}

TEST_F(SprDmaTest, ToSprEndTagWithoutDataEndsAtTheNextCompletion)
{
	writeTag(0x7000, 0, TagEnd, 0);
	Write32(ToSprBase + 0x30, 0x7000);
	Write32(ToSprBase, 0x100 | (1 << 2));
	// No quadwords means no delay, yet a completion is still armed, and it is what clears STR.
	// MADR is left just behind the tag, at 0x7010.
	EXPECT_EQ(Delay(9), 0);
	EXPECT_EQ(ToSpr().madr, 0x7010u);
	Complete(9);
	EXPECT_EQ(ToSpr().chcr & Chcr::Str, 0u);
}

TEST_F(SprDmaTest, ToSprTagTransferPutsTheTagBeforeItsData)
{
	writeTag(0x1000, 1, TagEnd, 0);
	fillQuadword(eeMemory->mainRam + 0x1010, 9);
	Write32(ToSprBase + 0x30, 0x1000);
	Write32(ToSprBase + 0x80, 0x200);
	Write32(ToSprBase, 0x100 | (1 << 2) | Chcr::Tte);
	// All 16 bytes are compared, filler words included. The tag takes the first quadword at 0x200,
	// its data goes to 0x210, and SADR ends at 0x220.
	EXPECT_EQ(std::memcmp(Spr(0x200), eeMemory->mainRam + 0x1000, 16), 0);
	EXPECT_TRUE(holdsQuadword(Spr(0x210), 9));
	EXPECT_EQ(ToSpr().sadr, 0x220u);
}

TEST_F(SprDmaTest, ToSprInterleaveSkipsBetweenBlocks)
{
	for (uint32_t i = 0; i < 8; i++)
		fillQuadword(eeMemory->mainRam + 0x8000 + 16 * i, i);
	// The upper half is the block length, 2 quadwords, and the low half the gap, 1 quadword.
	Write32(0x1000E030, 0x00020001);
	Write32(ToSprBase + 0x10, 0x8000);
	Write32(ToSprBase + 0x20, 5);
	Write32(ToSprBase, 0x100 | (2 << 2));
	// QWC counts copied quadwords only, so 5 splits into blocks of 2, 2 and 1, with source
	// quadwords 2 and 5 skipped.
	const uint32_t taken[5] = {0, 1, 3, 4, 6};
	for (uint32_t i = 0; i < 5; i++)
		EXPECT_TRUE(holdsQuadword(Spr(16 * i), taken[i])) << i;
	// The gap is added after the short last block as well: 5 copied plus 3 skipped make 8. The
	// scratchpad side is packed and advances by 5, and the delay also counts only those 5.
	EXPECT_EQ(ToSpr().madr, 0x8000u + 16 * 8);
	EXPECT_EQ(ToSpr().sadr, 16u * 5);
	EXPECT_EQ(ToSpr().qwc, 0u);
	EXPECT_EQ(Delay(9), 10);
	Complete(9);
	EXPECT_EQ(ToSpr().chcr & Chcr::Str, 0u);
}

TEST_F(SprDmaTest, FromSprChainTagsComeFromTheScratchpad)
{
	Write32(0x1000E000, 1 | (2 << 4));  // fromSPR is the stall source
	const uint32_t tag[4] = {2 | (uint32_t(TagRefe) << 28), 0x00300000, 0, 0};
	std::memcpy(Spr(0), tag, 16);
	fillQuadword(Spr(16), 4);
	fillQuadword(Spr(32), 5);
	// Set directly in register storage, so that the transfer has a bit 31 to preserve when it
	// updates the stall address.
	eeHwReg32(0x1000E060) = 0x80000000;
	Write32(FromSprBase, 0x100 | (1 << 2));
	EXPECT_TRUE(holdsQuadword(eeMemory->mainRam + 0x300000, 4));
	EXPECT_TRUE(holdsQuadword(eeMemory->mainRam + 0x300010, 5));
	// SADR walks over the tag and then its two quadwords, 3 * 16 = 48. The tag's address field is
	// the RAM destination.
	EXPECT_EQ(FromSpr().sadr, 48u);
	EXPECT_EQ(FromSpr().madr, 0x300020u);
	EXPECT_EQ(eeHwReg32(0x1000E060), 0x80300020u) << "stall address, bit 31 kept";
}

class MfifoTest : public SprDmaTest
{
protected:
	static constexpr uint32_t RingBase = 0x00200000;
	void SetUpRing(uint32_t mfd)
	{
		// The drain field sits in bits 2-3. The whole register is rewritten, so the enable bit has
		// to be given again.
		Write32(0x1000E000, 1 | (mfd << 2));
		Write32(0x1000E050, RingBase);
		// The size is a mask over the offset in the ring: 0xF0 allows offsets 0 to 0xF0, which is
		// 0x100 bytes.
		Write32(0x1000E040, 0xF0);  // 16 quadwords
		for (uint32_t i = 0; i < 8; i++)
			fillQuadword(Spr(16 * i), i);
		// This count is a global that transfers add to, so it is cleared before each ring test
		// starts its channel.
		mfifoTransferred = 0;
	}
};

TEST_F(MfifoTest, RingWriteWrapsToTheRingStart)
{
	SetUpRing(0);
	Write32(FromSprBase + 0x10, RingBase + 0xC0);  // ring offset 12
	Write32(FromSprBase + 0x20, 8);
	Write32(FromSprBase, 0x100);
	for (uint32_t i = 0; i < 4; i++)
		EXPECT_TRUE(holdsQuadword(eeMemory->mainRam + RingBase + 0xC0 + 16 * i, i)) << i;
	for (uint32_t i = 4; i < 8; i++)
		EXPECT_TRUE(holdsQuadword(eeMemory->mainRam + RingBase + 16 * (i - 4), i)) << i;
	EXPECT_TRUE(holdsQuadword(eeMemory->mainRam + RingBase + 0x100, 0) == false) << "nothing past the ring";
	// 0xC0 + 8 * 16 = 0x140, and masking with 0xF0 leaves 0x40.
	EXPECT_EQ(FromSpr().madr, RingBase + 0x40) << "MADR folded back into the ring";
	EXPECT_EQ(mfifoTransferred, 8u) << "no drain selected: the count stays";
	Complete(8);
	EXPECT_EQ(FromSpr().chcr & Chcr::Str, 0u);
}

TEST_F(MfifoTest, GifDrainTakesTheCount)
{
	SetUpRing(3);
	Write32(FromSprBase + 0x10, RingBase);
	Write32(FromSprBase + 0x20, 3);
	Write32(FromSprBase, 0x100);
	// With no drain selected the quadwords would stay counted, as in the wrap test. Here the count
	// is back at 0 by the time the start returns, and the data is in the ring.
	EXPECT_EQ(mfifoTransferred, 0u);
	EXPECT_TRUE(holdsQuadword(eeMemory->mainRam + RingBase + 32, 2));
}

TEST_F(MfifoTest, RingOnAHandlerPageCountsNothing)
{
	Write32(0x1000E000, 1);
	Write32(0x1000E050, 0x03000000);  // unconnected space: a handler page
	Write32(0x1000E040, 0xF0);
	mfifoTransferred = 0;
	Write32(FromSprBase + 0x10, 0x03000000);
	Write32(FromSprBase + 0x20, 2);
	Write32(FromSprBase, 0x100);
	// No drain is selected, so two counted quadwords would still show here. QWC runs down to 0 all
	// the same.
	EXPECT_EQ(mfifoTransferred, 0u);
	EXPECT_EQ(FromSpr().qwc, 0u);
}

TEST_F(SprDmaTest, UntranslatedAddressStopsTheChannelOnce)
{
	ConsoleCapture capture;
	Write32(ToSprBase + 0x10, 0x10000000);  // the scratchpad for other channels, an error here
	Write32(ToSprBase + 0x20, 4);
	Write32(ToSprBase, 0x100);
	EXPECT_EQ(capture.CountLines("DMA error: 10000000"), 1u);
	EXPECT_EQ(ToSpr().chcr & Chcr::Str, 0u);
	EXPECT_NE(eeHwReg32(0x1000E010) & DmacStatBits::Beis, 0u);
	EXPECT_FALSE(Armed(9)) << "no retry at the next event test";
	// The count is untouched: the address is rejected before any quadword is taken.
	EXPECT_EQ(ToSpr().qwc, 4u);
}

TEST_F(SprDmaTest, UnreadableTagStopsTheChannelOnce)
{
	ConsoleCapture capture;
	Write32(ToSprBase + 0x30, 0x10004000);
	Write32(ToSprBase, 0x100 | (1 << 2));
	EXPECT_EQ(capture.CountLines("SPR1 Tag BUSERR"), 1u);
	EXPECT_NE(eeHwReg32(0x1000E010) & DmacStatBits::Beis, 0u);
	EXPECT_EQ(ToSpr().chcr & Chcr::Str, 0u);
	EXPECT_FALSE(Armed(9));
}

TEST_F(SprDmaTest, InterleaveBlockWithoutTranslationIsNotCopied)
{
	Write32(0x1000E030, 0x00010000);
	Write32(ToSprBase + 0x10, 0x20000000 | 0x10008000);
	Write32(ToSprBase + 0x20, 2);
	// A fill pattern, so that even a copy of zeros would show.
	std::memset(Spr(0), 0x5A, 32);
	Write32(ToSprBase, 0x100 | (2 << 2));
	EXPECT_EQ(Spr(0)[0], 0x5A);
	EXPECT_EQ(ToSpr().chcr & Chcr::Str, 0u);
	EXPECT_FALSE(Armed(9));
}

TEST_F(SprDmaTest, BlocksWrapInsideScratchpadAndRam)
{
	// The last quadword of the 32 MB of RAM; the next address, 0x02000000, has to fold to 0. SADR
	// 0x3FF0 is likewise the last quadword of the 16 KB scratchpad.
	fillQuadword(eeMemory->mainRam + 0x1FFFFF0, 1);
	fillQuadword(eeMemory->mainRam, 2);
	Write32(ToSprBase + 0x10, 0x01FFFFF0);
	Write32(ToSprBase + 0x20, 2);
	Write32(ToSprBase + 0x80, 0x3FF0);
	std::memset(eeMemory->rom, 0x77, 16);  // the bytes after the scratchpad in the block
	Write32(ToSprBase, 0x100);
	EXPECT_TRUE(holdsQuadword(Spr(0x3FF0), 1));
	EXPECT_TRUE(holdsQuadword(Spr(0), 2)) << "second quadword wraps to the start of both memories";
	EXPECT_EQ(eeMemory->rom[0], 0x77);
}

TEST_F(SprDmaTest, FromSprIntoVuMicroMemoryWrapsInsideIt)
{
	fillQuadword(Spr(0), 1);
	fillQuadword(Spr(16), 2);
	// The last quadword of VU0's 4 KB micro memory.
	Write32(FromSprBase + 0x10, 0x11000FF0);
	Write32(FromSprBase + 0x20, 2);
	Write32(FromSprBase, 0x100);
	EXPECT_TRUE(holdsQuadword(VU0.Micro + 0xFF0, 1));
	EXPECT_TRUE(holdsQuadword(VU0.Micro, 2));
}

// The hooks receive only an offset and a size, so each unit gets its own recorder and both log
// into this shared array. A test must empty it first.
std::vector<std::pair<uint32_t, uint32_t>> vuClearCalls[2];

template <int Unit>
void recordVuClear(uint32_t offset, uint32_t size)
{
	vuClearCalls[Unit].push_back({offset, size});
}

TEST_F(SprDmaTest, WritesIntoVuMicroMemoryDropCompiledCode)
{
	// The hooks are globals and must be put back. The checks below are EXPECTs, so a failure still
	// reaches the restoring lines at the end.
	const auto saved0 = vu0CpuClear;
	const auto saved1 = vu1CpuClear;
	vu0CpuClear = recordVuClear<0>;
	vu1CpuClear = recordVuClear<1>;
	vuClearCalls[0].clear();
	vuClearCalls[1].clear();
	DiagConsoleEnabled = true;
	ConsoleCapture capture;

	Write32(FromSprBase + 0x10, 0x11008000);
	Write32(FromSprBase + 0x20, 32);
	Write32(FromSprBase, 0x100);
	EXPECT_EQ(vuClearCalls[1], (std::vector<std::pair<uint32_t, uint32_t>>{{0, 512}}));

	// The channel is still busy from the first transfer and has to finish before it can be started
	// again.
	Complete(8);
	Write32(FromSprBase + 0x10, 0x11000F80);
	Write32(FromSprBase + 0x20, 16);
	Write32(FromSprBase, 0x100);
	// 0xF80 + 256 = 0x1080 runs past the 4 KB, yet the clear is reported as one unsplit range. The
	// warning's end address is unwrapped too.
	EXPECT_EQ(vuClearCalls[0], (std::vector<std::pair<uint32_t, uint32_t>>{{0xF80, 256}}));
	EXPECT_EQ(capture.CountLines("Warning! SPR0 Crossing in to VU0 Micro Mirror address! Start MADR = 11000f80, "
								 "End MADR = 11001080"), 1u);

	// Reading VU memory into the scratchpad drops nothing.
	Complete(8);
	Write32(ToSprBase + 0x10, 0x11000000);
	Write32(ToSprBase + 0x20, 4);
	Write32(ToSprBase, 0x100);
	EXPECT_EQ(vuClearCalls[0].size(), 1u);

	vu0CpuClear = saved0;
	vu1CpuClear = saved1;
}
}
