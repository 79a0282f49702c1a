// VIF DMA: chains of every tag kind in RAM (CALL/RET with the two-level stack), partial
// quadwords, stall control, TTE, the end of a transfer, the bus-error retry, VIF1 MFIFO and the
// FIFO window.
#include "VifTestSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "gif/GifUnit.h"
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "System/Base/FreezeStream.h"
#include "hw/EeHwRegisters.h"
#include "memory/vtlb.h"

#include "Utilities/Exceptions.h"

#include <cstring>

using namespace VifTest;
using Bytes = std::vector<uint8_t>;

namespace
{
constexpr uint32_t DmacCtrl = 0x1000E000;

// Builds a DMA tag quadword: QWC in bits 0 to 15, ID in bits 28 to 30, IRQ in bit 31, ADDR in the
// second word. w2 and w3 are the upper half, which the channel passes to the VIF only with
// CHCR.TTE set.
Words dmaTag(uint32_t qwc, uint32_t id, uint32_t addr, uint32_t w2 = 0, uint32_t w3 = 0, bool irq = false)
{
	return {qwc | id << 28 | uint32_t(irq) << 31, addr, w2, w3};
}

// One quadword of VIF codes that loads one instruction k into micro memory slot k.
Words mpgBlock(uint32_t k)
{
	// The trailing 0 is a NOP that pads the three words to a quadword, so the next block starts on
	// a fresh code.
	return {Code(0x4A, k, 1), 0xC0DE0000 | k, 0xF00D0000 | k, 0};
}

void put(uint32_t addr, const Words& w)
{
	std::memcpy(eeMemory->mainRam + addr, w.data(), w.size() * 4);
}

Words cat(std::initializer_list<Words> parts)
{
	Words all;
	for (const Words& p : parts)
		all.insert(all.end(), p.begin(), p.end());
	return all;
}

uint32_t microSlot(uint32_t k)
{
	uint32_t w;
	std::memcpy(&w, VU1.microMem + 8 * k, 4);
	return w;
}

class VifDma : public VifFixture
{
protected:
	void Start(int unit, uint32_t mode, uint32_t tadr, uint32_t madr, uint32_t qwc)
	{
		// DMAC control bit 0 enables the controller. It is ORed in so that a stall-drain or MFIFO
		// setting made by the test survives.
		eehwtest::Write32(DmacCtrl, eeHwReg32(DmacCtrl) | 1);
		DmaChannelRegs& ch = dmaChannel(unit);
		ch.tadr = tadr;
		ch.madr = madr;
		ch.qwc = qwc;
		// Written last: STR starts the channel, which then works from the TADR, MADR and QWC set
		// above. Mode 0 is normal, 1 chain.
		eehwtest::Write32(unit ? 0x10009000 : 0x10008000, Chcr::Str | Chcr::Dir | mode << Chcr::ModShift);
	}
	// Advances the EE clock four cycles at a time and lets due events run until the channel clears
	// STR. The budget bounds a channel that stalls: 400 allows 100 steps, after which Running
	// shows whether it is still waiting.
	void Run(int unit, uint32_t budget = 100000)
	{
		for (uint32_t spent = 0; spent < budget && (dmaChannel(unit).chcr & Chcr::Str); spent += 4)
		{
			cpuRegs.cycle += 4;
			eeDmaIrqDispatch();
		}
	}
	bool Running(int unit) { return dmaChannel(unit).chcr & Chcr::Str; }
};

TEST_F(VifDma, ChainOfEveryTagKindRunsEveryBlockAndEnds)
{
	// Blocks 0 to 7 are numbered in the order the chain must reach them: CALL 0x1000, CALL 0x2000,
	// RET 0x3000, RET 0x2020, then REF 0x1020 and NEXT 0x1030, and CNT, REFS and REFE from 0x4000.
	// A wrong return address would skip blocks.
	put(0x1000, cat({dmaTag(1, TagCall, 0x2000), mpgBlock(0), dmaTag(1, TagRef, 0x5000), dmaTag(1, TagNext, 0x4000)}));
	put(0x2000, cat({dmaTag(1, TagCall, 0x3000), mpgBlock(1), dmaTag(1, TagRet, 0), mpgBlock(3)}));
	put(0x3000, cat({dmaTag(1, TagRet, 0), mpgBlock(2)}));
	put(0x5000, cat({mpgBlock(4), mpgBlock(6), mpgBlock(7)}));
	put(0x4000, cat({dmaTag(1, TagCnt, 0), mpgBlock(5), dmaTag(1, TagRefs, 0x5010), dmaTag(1, TagRefe, 0x5020)}));
	Start(1, 1, 0x1000, 0, 0);
	Run(1);
	EXPECT_FALSE(Running(1));
	EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & (1u << 1), 0u);
	for (uint32_t k = 0; k < 8; k++)
		EXPECT_EQ(microSlot(k), 0xC0DE0000 | k) << k;
	EXPECT_EQ((dmaChannel(1).chcr >> 4) & 3, 0u) << "the call stack is empty again";
}

TEST_F(VifDma, CallBeyondTwoLevelsEndsTheChain)
{
	ConsoleCapture capture;
	put(0x1000, cat({dmaTag(0, TagCall, 0x2000)}));
	put(0x2000, cat({dmaTag(0, TagCall, 0x3000)}));
	// Third CALL in a row: both stack levels are in use, so it has nowhere to keep its return
	// address.
	put(0x3000, cat({dmaTag(1, TagCall, 0x4000), mpgBlock(0)}));
	put(0x4000, cat({dmaTag(1, TagEnd, 0), mpgBlock(1)}));
	Start(0, 1, 0x1000, 0, 0);
	Run(0);
	EXPECT_FALSE(Running(0));
	EXPECT_EQ(capture.CountLines("Call Stack Overflow"), 1u);
}

TEST_F(VifDma, NormalStartWithQwc0BehavesAsAChain)
{
	put(0x1000, cat({dmaTag(1, TagEnd, 0), mpgBlock(3)}));
	// QWC 0 leaves normal mode nothing to move, so the channel reads the END tag at TADR instead.
	Start(1, 0, 0x1000, 0, 0);
	Run(1);
	EXPECT_FALSE(Running(1));
	EXPECT_EQ(microSlot(3), 0xC0DE0003u);
}

TEST_F(VifDma, BlockStoppedAfterSixWordsResumesInsideItsSecondQuadword)
{
	// Five NOPs and a DIRECT whose data the GIF refuses while PATH3 holds it.
	put(0x3000, {0, 0, 0, 0, 0, Code(0x50, 1), 0x8001, 0x10000000, 0x1, 0, 7, 7, 7, 7, 0, 0});
	// The unit takes six words, the NOPs and the DIRECT code. That is one whole quadword, so MADR
	// moves to 0x3010 and QWC drops to 3, plus 2 words of the next, kept in partialWords for the
	// resume.
	gifUnit.SetApath(3);
	Start(1, 0, 0, 0x3000, 4);
	Run(1, 200);
	DmaChannelRegs& ch = dmaChannel(1);
	EXPECT_TRUE(Running(1));
	EXPECT_EQ(ch.madr, 0x3010u);
	EXPECT_EQ(ch.Qwc16(), 3u);
	EXPECT_EQ(vif1State.partialWords, 2u);
	EXPECT_EQ(vif1State.partialQword, 1u);
	gifUnit.SetApath(0);
	Run(1);
	EXPECT_FALSE(Running(1));
	// DIRECT 1 takes only the tag quadword, 16 bytes; the 7s behind it have a zero command byte
	// and pass as NOPs.
	EXPECT_EQ(gifUnit.paths[GifPath2].writePos, 16u) << "the DIRECT data arrived once";
}

TEST_F(VifDma, RefsBeyondTheStallAddressIsReadAgainUntilTheAddressMoves)
{
	put(0x1000, cat({dmaTag(1, TagRefs, 0x5000), dmaTag(0, TagEnd, 0)}));
	put(0x5000, mpgBlock(2));
	eehwtest::Write32(DmacCtrl, 1 | 1u << 6);  // STD: VIF1
	// The REFS block at 0x5000 lies beyond this address, so the channel stalls until STADR is
	// moved to 0x6000, past the block's end at 0x5010.
	eeHwReg32(EeHwAddr::DmacStadr) = 0x4000;
	Start(1, 1, 0x1000, 0, 0);
	Run(1, 400);
	EXPECT_TRUE(Running(1));
	EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & DmacStatBits::Stall, 0u);
	EXPECT_EQ(dmaChannel(1).tadr, 0x1000u) << "the tag was not consumed";
	eeHwReg32(EeHwAddr::DmacStadr) = 0x6000;
	Run(1);
	EXPECT_FALSE(Running(1));
	EXPECT_EQ(microSlot(2), 0xC0DE0002u);
}

TEST_F(VifDma, TteRunsTheTagsUpperWordsBeforeItsData)
{
	put(0x1000, cat({dmaTag(1, TagEnd, 0, Code(0x07, 0x55), Code(0x01, 0x0404)), mpgBlock(1)}));
	eehwtest::Write32(DmacCtrl, 1);
	DmaChannelRegs& ch = dmaChannel(1);
	ch.tadr = 0x1000;
	ch.qwc = 0;
	// Start cannot set TTE, so CHCR is written here. The tag's upper words then run as codes
	// first: MARK 0x55, STCYCL 0x0404.
	eehwtest::Write32(0x10009000, Chcr::Str | Chcr::Dir | 1u << Chcr::ModShift | Chcr::Tte);
	Run(1);
	EXPECT_FALSE(Running(1));
	EXPECT_EQ(Reg(1, VifMark), 0x55u);
	EXPECT_EQ(Reg(1, VifCycle), 0x0404u);
	EXPECT_EQ(microSlot(1), 0xC0DE0001u);
}

TEST_F(VifDma, IbitRaisesTheVifInterruptAndWaitsForStallCancel)
{
	put(0x1000, cat({dmaTag(2, TagEnd, 0), {Code(0x07, 1) | 0x80000000, 0, 0, 0}, mpgBlock(4)}));
	Start(1, 1, 0x1000, 0, 0);
	Run(1, 400);
	EXPECT_NE(eeHwReg32(EeHwAddr::IntcStat) & (1u << 5), 0u);
	EXPECT_NE(Reg(1, VifStat) & VifStatBits::Int, 0u);
	EXPECT_EQ(Reg(1, VifStat) & VifStatBits::Vis, 0u) << "an i-bit on MARK sets no VIS";
	// No FBRST write comes between the two runs: with the i-bit on MARK the channel goes on by
	// itself and loads block 4.
	Run(1);
	EXPECT_FALSE(Running(1));
	EXPECT_EQ(microSlot(4), 0xC0DE0004u);
}

// An i-bit NOP that takes a block's last word: the tags behind it without data are read on and the
// chain ends, STAT showing the stall; a tag with data waits for FBRST.STC; an endless chain of
// empty tags is read a bounded number of times per event.
TEST_F(VifDma, IbitOnTheLastCommandEndsTheChainUnlessDataFollow)
{
	const Words stalled = {0, 0, 0, Code(0x00) | 0x80000000};
	for (int unit = 0; unit < 2; unit++)
	{
		SetUp();
		put(0x3000, stalled);
		put(0x1000, cat({dmaTag(1, TagRef, 0x3000), dmaTag(0, TagNext, 0x1020), dmaTag(0, TagEnd, 0)}));
		Start(unit, 1, 0x1000, 0, 0);
		Run(unit, 400);
		EXPECT_FALSE(Running(unit)) << unit;
		EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & (1u << unit), 0u);
		EXPECT_EQ(Reg(unit, VifStat), VifStatBits::Int | VifStatBits::Vis) << "VPS 0, FQC 0";

		SetUp();
		put(0x3000, stalled);
		put(0x1000, cat({dmaTag(1, TagRef, 0x3000), dmaTag(1, TagCnt, 0), {Code(0x07, 0x99), 0, 0, 0}, dmaTag(0, TagEnd, 0)}));
		Start(unit, 1, 0x1000, 0, 0);
		Run(unit, 400);
		EXPECT_TRUE(Running(unit));
		EXPECT_EQ(Reg(unit, VifMark), 0u) << "the data wait for the stall cancel";
		// FBRST bit 3 is STC, the stall cancel.
		eehwtest::Write32(unit ? 0x10003C10 : 0x10003810, 8);
		Run(unit);
		EXPECT_FALSE(Running(unit));
		EXPECT_EQ(Reg(unit, VifMark), 0x99u);

		SetUp();
		put(0x3000, stalled);
		// The NEXT tag at 0x1010 points to itself, so the channel reads empty tags for ever while
		// Run must still return.
		put(0x1000, cat({dmaTag(1, TagRef, 0x3000), dmaTag(0, TagNext, 0x1010)}));
		Start(unit, 1, 0x1000, 0, 0);
		Run(unit, 400);
		EXPECT_TRUE(Running(unit)) << "a chain that never ends";
		eehwtest::Write32(unit ? 0x10009000 : 0x10008000, 0);
	}
}

// An i-bit NOP in the middle of a block (normal mode, then a chain's REF block): the channel ends
// with MADR past the block and QWC 0, STAT reads INT, VIS and VPS 2 with FQC 0, the STMASKs
// behind the stop wait; a transfer started meanwhile waits too, and FBRST.STC runs the held words
// first, then the new transfer. A savestate keeps the held words; FBRST.RST drops them.
TEST_F(VifDma, IbitInTheMiddleOfABlockEndsTheChannelAndHoldsTheRestForStallCancel)
{
	// The stop falls after the third word, so nine of the twelve words are held. Both later
	// STMASKs have their code and data in different quadwords, so the held words must stay
	// contiguous; 0xCCCCCCCC in MASK shows that the last one ran.
	const Words packet = {Code(0x20), 0xAAAAAAAA, Code(0x00) | 0x80000000, Code(0x20), 0xBBBBBBBB, 0, 0, Code(0x20),
		0xCCCCCCCC, 0, 0, 0};
	for (int unit = 0; unit < 2; unit++)
	{
		SCOPED_TRACE(unit);
		const uint32_t fbrst = unit ? 0x10003C10 : 0x10003810;
		SetUp();
		put(0x3000, packet);
		Start(unit, 0, 0, 0x3000, 3);
		Run(unit, 400);
		EXPECT_FALSE(Running(unit));
		EXPECT_EQ(dmaChannel(unit).madr, 0x3030u);
		EXPECT_EQ(dmaChannel(unit).Qwc16(), 0u);
		EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & (1u << unit), 0u);
		EXPECT_NE(eeHwReg32(EeHwAddr::IntcStat) & (1u << (4 + unit)), 0u);
		// 0xC02 is INT (0x800), VIS (0x400) and VPS 2.
		EXPECT_EQ(Reg(unit, VifStat), 0x00000C02u);
		EXPECT_EQ(Reg(unit, VifMask), 0xAAAAAAAAu);

		put(0x4000, {Code(0x20), 0x11111111, 0, 0});
		Start(unit, 0, 0, 0x4000, 1);
		Run(unit, 400);
		EXPECT_TRUE(Running(unit)) << "a new transfer waits behind the stop";
		EXPECT_EQ(Reg(unit, VifMask), 0xAAAAAAAAu);
		eehwtest::Write32(fbrst, 8);
		// Checked before Run: the FBRST write itself runs the held words, without a DMA event.
		EXPECT_EQ(Reg(unit, VifMask), 0xCCCCCCCCu) << "the held words ran at the stall cancel";
		Run(unit);
		EXPECT_FALSE(Running(unit));
		EXPECT_EQ(Reg(unit, VifMask), 0x11111111u);
		EXPECT_EQ(Reg(unit, VifStat) & 0xF00000F, 0u) << "VPS 0, FQC 0";

		SetUp();
		put(0x3000, packet);
		put(0x1000, cat({dmaTag(3, TagRef, 0x3000), dmaTag(0, TagEnd, 0)}));
		Start(unit, 1, 0x1000, 0, 0);
		Run(unit, 400);
		EXPECT_FALSE(Running(unit)) << "chain";
		EXPECT_EQ(Reg(unit, VifStat), 0x00000C02u);
		eehwtest::Write32(fbrst, 8);
		EXPECT_EQ(Reg(unit, VifMask), 0xCCCCCCCCu);

		// Held words travel in a savestate with the unit's state (the registers stay).
		SetUp();
		put(0x3000, packet);
		Start(unit, 0, 0, 0x3000, 3);
		Run(unit, 400);
		FreezeBuffer saved;
		(unit ? vif1Freeze : vif0Freeze)(saved);
		// State and buffer are wiped so that the held words can come only from the record loaded
		// next.
		std::memset(&vifState(unit), 0, sizeof(VifUnitState));
		vifPartial[unit].bytes = 0;
		FreezeBuffer load(saved.Bytes());
		(unit ? vif1Freeze : vif0Freeze)(load);
		eehwtest::Write32(fbrst, 8);
		EXPECT_EQ(Reg(unit, VifMask), 0xCCCCCCCCu) << "held words after a savestate";

		SetUp();
		put(0x3000, packet);
		Start(unit, 0, 0, 0x3000, 3);
		Run(unit, 400);
		eehwtest::Write32(fbrst, 1);
		EXPECT_EQ(vifPartial[unit].bytes, 0u);
		// With nothing held, this stall cancel must run no words; MASK keeps 0xAAAAAAAA from
		// before the stop.
		eehwtest::Write32(fbrst, 8);
		EXPECT_EQ(Reg(unit, VifMask), 0xAAAAAAAAu) << "the reset dropped the held words";
	}
}

// A stop inside a tag's TTE words holds nothing: the tag's block runs after the stall cancel.
TEST_F(VifDma, IbitInTteWordsLeavesTheTagsBlockToTheChannel)
{
	put(0x1000, cat({dmaTag(1, TagEnd, 0, Code(0x00) | 0x80000000, Code(0x07, 0x55)), mpgBlock(1)}));
	eehwtest::Write32(DmacCtrl, 1);
	DmaChannelRegs& ch = dmaChannel(1);
	ch.tadr = 0x1000;
	ch.qwc = 0;
	eehwtest::Write32(0x10009000, Chcr::Str | Chcr::Dir | 1u << Chcr::ModShift | Chcr::Tte);
	Run(1, 400);
	EXPECT_TRUE(Running(1));
	EXPECT_EQ(vif1State.heldWords, 0u);
	// The stop falls on the first TTE word; the MARK in the second and the tag's block run only
	// after the stall cancel.
	EXPECT_NE(microSlot(1), 0xC0DE0001u);
	eehwtest::Write32(0x10003C10, 8);
	Run(1);
	EXPECT_FALSE(Running(1));
	EXPECT_EQ(Reg(1, VifMark), 0x55u);
	EXPECT_EQ(microSlot(1), 0xC0DE0001u);
}

TEST_F(VifDma, UnmappedTagIsRetriedAfterAPositiveDelayAndLoggedOnce)
{
	ConsoleCapture capture;
	Start(1, 1, 0x12000000, 0, 0);
	Run(1, 400);
	EXPECT_TRUE(Running(1));
	EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & DmacStatBits::Beis, 0u);
	// The retry must lie ahead of the current cycle, so that EE time passes between attempts.
	EXPECT_GT(cpuRegs.interruptDelta[EeIrqVif1Dma], 0);
	EXPECT_EQ(capture.CountLines("Vif1 Tag BUSERR"), 1u);
	eehwtest::Write32(0x10009000, 0);
}

TEST_F(VifDma, Vif1MfifoDrainsTheRingThatFromSprFills)
{
	const Words chain = cat({dmaTag(1, TagCnt, 0), mpgBlock(1), dmaTag(1, TagEnd, 0), mpgBlock(2)});
	std::memcpy(eeMemory->scratchpad, chain.data(), chain.size() * 4);
	const uint32_t ring = 0x100000;
	eeHwReg32(EeHwAddr::DmacRbor) = ring;
	// RBSR holds the ring's address mask: 0x3F0 makes a ring of 0x400 bytes, 64 quadwords, from
	// RBOR on.
	eeHwReg32(EeHwAddr::DmacRbsr) = 0x3F0;
	eehwtest::Write32(DmacCtrl, 1 | 2u << 2);
	DmaChannelRegs& fromSpr = dmaChannel(8);
	// The MFIFO's write pointer is MADR of channel 8. Equal to VIF1's TADR it means an empty ring,
	// so VIF1 waits.
	fromSpr.madr = ring;
	Start(1, 1, ring, 0, 0);
	Run(1, 400);
	EXPECT_TRUE(Running(1)) << "the ring is empty";
	fromSpr.sadr = 0;
	fromSpr.qwc = 4;
	eehwtest::Write32(0x1000D000, Chcr::Str);
	Run(1);
	EXPECT_FALSE(Running(1));
	EXPECT_EQ(microSlot(1), 0xC0DE0001u);
	EXPECT_EQ(microSlot(2), 0xC0DE0002u);
}

TEST_F(VifDma, Vif1MfifoTagThatDoesNotMapStopsTheChannelWithTheBusErrorBit)
{
	eeHwReg32(EeHwAddr::DmacRbor) = 0x12000000;  // a ring outside every DMA-reachable memory
	eeHwReg32(EeHwAddr::DmacRbsr) = 0x3F0;
	eehwtest::Write32(DmacCtrl, 1 | 2u << 2);
	dmaChannel(8).madr = 0x12000100;  // the write pointer: data in the ring
	Start(1, 1, 0x12000000, 0, 0);
	Run(1, 400);
	// Unlike a plain chain, which keeps STR set and retries, the MFIFO channel gives up on the
	// unmapped tag.
	EXPECT_FALSE(Running(1));
	EXPECT_NE(eeHwReg32(EeHwAddr::DmacStat) & DmacStatBits::Beis, 0u);
}

TEST_F(VifDma, FreezeRoundTripsTheUnitStateAndThePartialData)
{
	// An UNPACK whose data is still coming: its state and the buffered words are saved.
	Feed(1, {Code(0x01, 0x0404), Code(0x6C, 0, 2), 1, 2, 3});
	vif1TransferCycles = 77;
	FreezeBuffer saved;
	vif1Freeze(saved);
	const VifUnitState before = vif1State;
	vif1ClearState();
	FreezeBuffer load(saved.Bytes());
	vif1Freeze(load);
	EXPECT_EQ(0, std::memcmp(&vif1State, &before, sizeof(before)));
	EXPECT_EQ(vif1TransferCycles, 77u);
	EXPECT_EQ(vifPartial[1].bytes, 12u);

	Bytes bad = saved.Bytes();
	const uint32_t huge = 0x10000;
	// Puts 0x10000 into the record at byte 164, far above the 4096 bytes allowed below, and the
	// load must refuse it.
	std::memcpy(&bad[32 + 4 + 128], &huge, 4);
	FreezeBuffer badLoad(bad);
	EXPECT_THROW(vif1Freeze(badLoad), Exception::BadStream);
	EXPECT_LE(vifPartial[1].bytes, 4096u) << "a refused record leaves no count past the buffer";
}

TEST_F(VifDma, FifoWritesAdvanceMadrPerWholeQuadword)
{
	const Words strow = {Code(0x30), 1, 2, 3, 4, 5, Code(0x07, 9), 0};
	mem128_t q;
	std::memcpy(&q, strow.data(), 16);
	// The quadword holds STROW and three of its four words. The next brings the fourth, then 5,
	// whose zero command byte makes it a NOP, then MARK 9.
	vif1FifoWrite(&q);
	EXPECT_EQ(vif1State.count, 1u) << "STROW still expects a word";
	EXPECT_EQ(dmaChannel(1).madr, 16u);
	EXPECT_EQ(dmaChannel(1).Qwc16(), 0u) << "QWC unchanged when all four words were taken";
	std::memcpy(&q, strow.data() + 4, 16);
	vif1FifoWrite(&q);
	EXPECT_EQ(vif1State.row[3], 4u);
	EXPECT_EQ(Reg(1, VifMark), 9u);
}
}
