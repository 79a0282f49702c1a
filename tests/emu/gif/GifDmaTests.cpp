// GIF DMA (normal, chain, MFIFO through the scratchpad channel) into PATH3, and the GS download
// through the VIF1 FIFO and VIF1's channel.
#include "GifTestSupport.h"
#include "vif/Vif.h"

#include "../hw/EeHwTestSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "gif/FiFo.h"
#include "gif/GifDma.h"
#include "gs/GsRegs.h"
#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "memory/vtlb.h"
#include "Utilities/Console.h"
#include "System/Plugins.h"

#include <cstring>

using namespace GifTest;

namespace
{
constexpr uint32_t GifChcr = 0x1000A000;
constexpr uint32_t DmacCtrl = 0x1000E000;

Bytes dmaTag(uint32_t qwc, uint32_t id, uint32_t addr, bool irq = false)
{
	Bytes b(16, 0);
	// The ID takes bits 28 to 30 and the interrupt request bit 31, so an ID above 7 would spill
	// into it. Bytes 8 to 15 of the tag stay zero.
	const uint32_t w0 = qwc | id << 28 | uint32_t(irq) << 31;
	std::memcpy(b.data(), &w0, 4);
	std::memcpy(b.data() + 4, &addr, 4);
	return b;
}

void put(uint32_t addr, const Bytes& b)
{
	std::memcpy(eeMemory->mainRam + addr, b.data(), b.size());
}

// The range is half-open: 0 to 2 gives quadwords 0 and 1, so neighbouring calls cut a stream
// without overlap.
Bytes qwRange(const Bytes& b, size_t fromQw, size_t toQw)
{
	return Bytes(b.begin() + fromQw * 16, b.begin() + toQw * 16);
}

// Two GS packets: an IMAGE transfer (a non-EOP IMAGE tag with 4 quadwords) and a PACKED primitive.
const Bytes stream = Cat({TagWithData({4, false, 2, 0, 0}, 4, 0x11), TagWithData({1, true, 0, 2, 0x41, true, 6}, 2, 0x77)});

class GifDma : public GifFixture
{
protected:
	// The CHCR write comes last because it starts the channel at once, inside the write. The
	// addresses, the count and DMAE must be in place by then, and tests can check the result of
	// the first step straight after this call.
	void StartGif(uint32_t mode, uint32_t tadr, uint32_t madr, uint32_t qwc)
	{
		eehwtest::Write32(DmacCtrl, eeHwReg32(DmacCtrl) | 1);
		DmaChannelRegs& gif = dmaChannel(2);
		gif.tadr = tadr;
		gif.madr = madr;
		gif.qwc = qwc;
		eehwtest::Write32(GifChcr, Chcr::Str | mode << Chcr::ModShift);
	}
	bool Running() { return dmaChannel(2).chcr & Chcr::Str; }
	// A cleared STR alone would also fit a channel that was stopped by hand, so bit 2 of D_STAT
	// must record the completion of channel 2 as well.
	void ExpectEnded()
	{
		EXPECT_FALSE(Running());
		EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & (1u << 2), 0u);
		EXPECT_EQ(Stat() & GifStat::Fqc, 0u);
		EXPECT_EQ(gsReg32(GsRegCsr) & 0xC000, 0x4000u) << "GS FIFO empty";
	}
};

// The stream is 8 quadwords: 0 to 4 are the IMAGE part, 5 to 7 the PACKED part. CNT carries 0 and
// 1, REF fetches 2 to 4, NEXT carries 5, and END carries 6 and 7.
TEST_F(GifDma, ChainOfCntRefNextEndDeliversTheBlocksInTagOrder)
{
	put(0x1000, Cat({dmaTag(2, TagCnt, 0), qwRange(stream, 0, 2), dmaTag(3, TagRef, 0x8000), dmaTag(1, TagNext, 0x2000),
		qwRange(stream, 5, 6)}));
	put(0x8000, qwRange(stream, 2, 5));
	put(0x2000, Cat({dmaTag(2, TagEnd, 0), qwRange(stream, 6, 8)}));
	StartGif(1, 0x1000, 0, 0);
	RunDma(2);
	ExpectEnded();
	EXPECT_EQ(GsBytes(), stream);
	// The END tag at 0x2000 has its two quadwords from 0x2010 on, so MADR stops at 0x2010 + 2 *
	// 16.
	EXPECT_EQ(dmaChannel(2).madr, 0x2030u);
}

TEST_F(GifDma, NormalModeSendsOneBlock)
{
	put(0x3000, stream);
	StartGif(0, 0, 0x3000, 8);
	RunDma(2);
	ExpectEnded();
	EXPECT_EQ(GsBytes(), stream);
}

// Each CALL returns to the quadword behind its own data: the one at 0x1000 to 0x1020, the nested
// one at 0x4000 to 0x4030. The quadwords then leave as 0, 1 to 2, 3 to 5, 6, 7.
TEST_F(GifDma, CallAndRetUseTheTwoLevelStack)
{
	put(0x1000, Cat({dmaTag(1, TagCall, 0x4000), qwRange(stream, 0, 1), dmaTag(1, TagEnd, 0), qwRange(stream, 7, 8)}));
	put(0x4000, Cat({dmaTag(2, TagCall, 0x5000), qwRange(stream, 1, 3), dmaTag(1, TagRet, 0), qwRange(stream, 6, 7)}));
	put(0x5000, Cat({dmaTag(3, TagRet, 0), qwRange(stream, 3, 6)}));
	StartGif(1, 0x1000, 0, 0);
	RunDma(2);
	ExpectEnded();
	EXPECT_EQ(GsBytes(), stream);
}

// The chain has neither data nor an END, so following it to its end in one go would never return.
// Control has to come back with the next step scheduled at a positive delay.
TEST_F(GifDma, SelfPointingEmptyNextTagReturnsAndGoesOnAtTheNextEvent)
{
	put(0x1000, dmaTag(0, TagNext, 0x1000));
	StartGif(1, 0x1000, 0, 0);
	EXPECT_TRUE(Running());
	EXPECT_NE(cpuRegs.interruptPending & (1u << EeIrqGifDma), 0u) << "re-armed";
	EXPECT_GT(cpuRegs.interruptDelta[EeIrqGifDma], 0);
	RunDma(2, 4000);
	EXPECT_TRUE(Running());
	eehwtest::Write32(GifChcr, 0);
	EXPECT_FALSE(Running());
}

TEST_F(GifDma, UnmappedTagAddressStopsTheChannelWithTheBusErrorBit)
{
	ConsoleCapture capture;
	StartGif(1, 0x12000000, 0, 0);
	RunDma(2, 2000);
	EXPECT_FALSE(Running());
	EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & DmacStatBits::Beis, 0u);
	EXPECT_EQ(capture.CountLines("DMA error"), 1u) << "logged once";
}

// With its tag the image is 2501 quadwords. The first slice leaves 1477, the second 453, which
// then go out as the short last slice.
TEST_F(GifDma, IntermittentModeSendsSlicesOf1024Quadwords)
{
	const Bytes image = TagWithData({2500, true, 2, 0, 0}, 2500, 9);
	put(0x10000, image);
	eehwtest::Write32(0x10003010, 4);  // GIF_MODE IMT
	StartGif(0, 0, 0x10000, 2501);
	EXPECT_EQ(dmaChannel(2).Qwc16(), 2501u - 1024);
	RunDma(2);
	ExpectEnded();
	EXPECT_EQ(GsBytes(), image);
}

TEST_F(GifDma, TemporaryStopReArmsEvery16CyclesWithoutMovingData)
{
	put(0x3000, stream);
	eehwtest::Write32(0x10003000, 8);  // GIF_CTRL PSE
	StartGif(0, 0, 0x3000, 8);
	EXPECT_EQ(dmaChannel(2).Qwc16(), 8u);
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqGifDma], 16);
	// 200 cycles span about twelve re-arms, and QWC must still be 8. Clearing PSE is then enough
	// to go on, with no new CHCR write.
	RunDma(2, 200);
	EXPECT_EQ(dmaChannel(2).Qwc16(), 8u);
	eehwtest::Write32(0x10003000, 0);
	RunDma(2);
	EXPECT_EQ(GsBytes(), stream);
}

// The first block stops after two of the four IMAGE quadwords, so the mask arrives in mid-packet.
// The IMAGE tag has no EOP, so the packet runs on through the PACKED tag to stream quadword 7.
TEST_F(GifDma, PacketEndingWhileMaskedResumesAtTheFirstDroppedQuadword)
{
	const Bytes second = TagWithData({2, true, 0, 1, 0x1}, 2, 0x55);
	// The first packet's first half, then its rest with the next packet behind it.
	put(0x1000, Cat({dmaTag(3, TagCnt, 0), qwRange(stream, 0, 3), dmaTag(8, TagEnd, 0), qwRange(stream, 3, 8), second}));
	StartGif(1, 0x1000, 0, 0);
	EXPECT_EQ(gifUnit.paths[GifPath3].state, GifPathImage);
	eehwtest::Write32(0x10003010, 1);  // GIF_MODE M3R: effective at the packet's end
	RunDma(2, 400);
	EXPECT_TRUE(Running());
	EXPECT_EQ(dmaChannel(2).Qwc16(), 3u);
	// The END tag is at 0x1040 and its data starts at 0x1050. Five of its eight quadwords finish
	// the stream, which leaves MADR at 0x10A0 and a QWC of 3, the length of second.
	EXPECT_EQ(dmaChannel(2).madr, 0x1000u + 16 * 10);
	EXPECT_EQ(GsBytes(), stream);

	eehwtest::Write32(0x10003010, 0);
	gifInterrupt();  // what VIF1's MSKPATH3 does when it unmasks
	RunDma(2);
	ExpectEnded();
	EXPECT_EQ(GsBytes(), second);
}

// The block covers 0x5000 to 0x501F, past the stall address 0x4000, so nothing may reach the GS
// until that address moves to 0x6000.
TEST_F(GifDma, RefsBeyondTheStallAddressWaitsAndIsReadAgain)
{
	put(0x1000, Cat({dmaTag(2, TagRefs, 0x5000), dmaTag(0, TagEnd, 0)}));
	const Bytes packet = TagWithData({1, true, 0, 1, 0x1}, 1, 0x66);
	put(0x5000, packet);
	eehwtest::Write32(DmacCtrl, 1 | 2u << 6);  // STD: the GIF channel drains a stall
	eeHwReg32(EeHwAddr::DmacStadr) = 0x4000;
	StartGif(1, 0x1000, 0, 0);
	EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & DmacStatBits::Stall, 0u);
	// Cleared by hand, so that a second raise during the same wait would show.
	eeHwReg32(EeHwAddr::DmacStat) &= ~DmacStatBits::Stall;
	RunDma(2, 400);
	EXPECT_TRUE(Running());
	EXPECT_EQ(eeHwReg32(EeHwAddr::DmacStat) & DmacStatBits::Stall, 0u) << "raised once per stop";
	EXPECT_TRUE(GsBytes().empty());
	eeHwReg32(EeHwAddr::DmacStadr) = 0x6000;
	RunDma(2);
	ExpectEnded();
	EXPECT_EQ(GsBytes(), packet);
}

// The chain is 19 quadwords and the ring holds 16, so it comes in two fills. The GIF has to
// consume the first before the second overwrites ring quadwords 0 to 2.
TEST_F(GifDma, MfifoChainFromTheScratchpadRingWrapsAtTheRingEnd)
{
	const Bytes p1 = TagWithData({3, true, 0, 1, 0x1}, 3, 0x10);
	const Bytes p2 = TagWithData({6, true, 2, 0, 0}, 6, 0x20);
	const Bytes p3 = TagWithData({4, true, 0, 1, 0x1}, 4, 0x30);
	const Bytes chain = Cat({dmaTag(4, TagCnt, 0), p1, dmaTag(7, TagCnt, 0), p2, dmaTag(5, TagEnd, 0), p3});
	ASSERT_EQ(chain.size(), 19u * 16);
	std::memcpy(eeMemory->scratchpad, chain.data(), chain.size());

	const uint32_t ring = 0x100000;
	eeHwReg32(EeHwAddr::DmacRbor) = ring;
	eeHwReg32(EeHwAddr::DmacRbsr) = 0xF0;  // 16 quadwords
	eehwtest::Write32(DmacCtrl, 1 | 3u << 2);
	DmaChannelRegs& fromSpr = dmaChannel(8);
	fromSpr.madr = ring;
	StartGif(1, ring, 0, 0);
	EXPECT_NE(gifDma.mfifoFlags & GifMfifo::Empty, 0u) << "nothing in the ring yet";

	auto fill = [&fromSpr](uint32_t sadr, uint32_t qwc) {
		fromSpr.sadr = sadr;
		fromSpr.qwc = qwc;
		eehwtest::Write32(0x1000D000, Chcr::Str);
		for (int i = 0; i < 1000 && (fromSpr.chcr & Chcr::Str); i++)
		{
			cpuRegs.cycle += 4;
			eeDmaIrqDispatch();
		}
	};
	// Ten quadwords bring the first block whole, the second DMA tag and four of the seven
	// quadwords of p2, so the channel runs dry inside a block and must wait with STR set.
	fill(0, 10);
	RunDma(2, 2000);
	EXPECT_TRUE(Running());
	// Offset 160 is chain quadword 10. MADR carries on from the first fill, so six quadwords take
	// ring slots 10 to 15 and three wrap to 0 to 2. p3 starts in slot 14 and crosses the ring end.
	fill(160, 9);
	RunDma(2);
	ExpectEnded();
	EXPECT_EQ(GsBytes(), Cat({p1, p2, p3}));
}

// --- GS download ---

class GsDownload : public eehwtest::EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		served = 0;
		GSreadFIFO2 = Serve;
	}
	void TearDown() override
	{
		GSreadFIFO2 = nullptr;
		EeHwTest::TearDown();
	}
	// Static, since it is installed as a plain function pointer. The pattern runs on across calls,
	// so the second quadword served starts with 0x90, and it repeats after 16 quadwords.
	static void Serve(uint8_t* dest, uint32_t qwc)
	{
		for (uint32_t i = 0; i < qwc * 16; i++)
			dest[i] = static_cast<uint8_t>(0x80 + served * 16 + i);
		served += qwc;
	}
	static uint32_t Fqc() { return eeHwReg32(EeHwAddr::Vif1Stat) >> 24 & 0x1F; }
	static uint32_t served;
};
uint32_t GsDownload::served;

constexpr uint32_t Fdr = 1u << 23;

TEST_F(GsDownload, FifoReadWithoutTheDirectionBitReturnsZerosAndAsksNothing)
{
	vif1State.gsDownloadQwc = 4;
	eeHwReg32(EeHwAddr::Vif1Stat) = 4u << 24;
	mem128_t q;
	// Preset to 0xFF, so the zeros checked below must come from the read itself.
	std::memset(&q, 0xFF, sizeof(q));
	ReadFIFO_VIF1(&q);
	const mem128_t zero{};
	EXPECT_EQ(0, std::memcmp(&q, &zero, 16));
	EXPECT_EQ(served, 0u);
}

TEST_F(GsDownload, EmptyFifoReadIsADiagnosticLineAndStopsNothing)
{
	DiagConsoleEnabled = true;
	ConsoleCapture capture;
	eeHwReg32(EeHwAddr::Vif1Stat) = Fdr;
	mem128_t q;
	ReadFIFO_VIF1(&q);
	EXPECT_EQ(capture.CountLines("FQC = 0 on VIF FIFO READ!"), 1u);
	EXPECT_EQ(served, 0u);
}

// OPH follows the quadwords still pending: 17 after the first read keep it set, 16 after the
// second clear it.
TEST_F(GsDownload, FifoReadsClearOphOnceSixteenOrFewerRemain)
{
	vif1State.gsDownloadQwc = 18;
	eeHwReg32(EeHwAddr::Vif1Stat) = Fdr | 16u << 24;
	eeHwReg32(EeHwAddr::GifStat) |= GifStat::Oph;
	mem128_t q;
	ReadFIFO_VIF1(&q);
	EXPECT_EQ(vif1State.gsDownloadQwc, 17u);
	EXPECT_NE(eeHwReg32(EeHwAddr::GifStat) & GifStat::Oph, 0u);
	ReadFIFO_VIF1(&q);
	EXPECT_EQ(eeHwReg32(EeHwAddr::GifStat) & GifStat::Oph, 0u);
	EXPECT_EQ(Fqc(), 16u);
	EXPECT_EQ(q.ub[0], 0x90u) << "the second quadword the GS gave";
	EXPECT_EQ(served, 2u);
}

// pending and qwc are the set-up, the quadwords the GS still owes and the size of the block. The
// other fields are the expected outcome.
struct DownloadBlock
{
	uint32_t pending, qwc;
	uint32_t read, leftPending, fqc;
};

class GsDownloadBlock : public GsDownload, public ::testing::WithParamInterface<DownloadBlock>
{
};

TEST_P(GsDownloadBlock, ReadsWhatTheGsHasAndFillsTheRestWithZeros)
{
	const DownloadBlock& c = GetParam();
	// The fill covers 64 quadwords, twice the largest block, so the byte just behind a block
	// reveals an overrun.
	std::memset(eeMemory->mainRam + 0x4000, 0xEE, 0x400);
	vif1State.gsDownloadQwc = c.pending;
	DmaChannelRegs& vif1 = dmaChannel(1);
	vif1.madr = 0x4000;
	vif1.qwc = c.qwc;
	vif1DmaGsDownload();
	EXPECT_EQ(served, c.read);
	for (uint32_t i = 0; i < c.qwc * 16; i++)
	{
		const uint8_t expect = i < c.read * 16 ? static_cast<uint8_t>(0x80 + i) : 0;
		ASSERT_EQ(eeMemory->mainRam[0x4000 + i], expect) << i;
	}
	EXPECT_EQ(eeMemory->mainRam[0x4000 + c.qwc * 16], 0xEE);
	EXPECT_EQ(vif1State.gsDownloadQwc, c.leftPending);
	EXPECT_EQ(Fqc(), c.fqc);
	// MADR and QWC account for the whole block even when the GS supplied only part of it.
	EXPECT_EQ(vif1.madr, 0x4000 + c.qwc * 16);
	EXPECT_EQ(vif1.Qwc16(), 0u);
}

// read is the smaller of pending and qwc, and fqc is what stays pending, capped at 16. 20 pending
// for a block of 32 gives 20 read and 12 zeroed; 40 pending for a block of 8 leaves 32 and an FQC
// of 16.
INSTANTIATE_TEST_SUITE_P(Blocks, GsDownloadBlock,
	::testing::Values(DownloadBlock{20, 32, 20, 0, 0}, DownloadBlock{20, 8, 8, 12, 12}, DownloadBlock{40, 8, 8, 32, 16}));

// The GS is not asked for data when the target address is unmapped. The block is dropped, with QWC
// at 0 and the chain marked done, and the VIF1 event stays pending.
TEST_F(GsDownload, UnmappedBlockEndsTheChainAndReArmsAfterAPositiveDelay)
{
	DmaChannelRegs& vif1 = dmaChannel(1);
	vif1.madr = 0x12000000;
	vif1.qwc = 4;
	vif1State.gsDownloadQwc = 4;
	vif1DmaGsDownload();
	EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & DmacStatBits::Beis, 0u);
	EXPECT_EQ(vif1State.chainDone, 1u);
	EXPECT_EQ(vif1.Qwc16(), 0u);
	EXPECT_NE(cpuRegs.interruptPending & (1u << EeIrqVif1Dma), 0u);
	EXPECT_GT(cpuRegs.interruptDelta[EeIrqVif1Dma], 0);
	EXPECT_EQ(served, 0u);
}
}
