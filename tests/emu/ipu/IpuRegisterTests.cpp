// IPU registers, command start, FIFOs and DMA, bit reader and VLC lookups, the small commands,
// colour conversion, reset and the savestate sections.
#include "IpuTestSupport.h"

#include "System/Base/FreezeStream.h"
#include "ee/R5900.h"
#include "memory/Memory.h"

#include <cstring>
#include <random>

using namespace eehwtest;
using namespace ipvtest;

namespace
{
// Each test starts with the IPU interrupt flag clear, so a later IpuIrqRaised() reports only what
// the test itself raised. Both alpha thresholds start at zero because they would otherwise carry
// over from an earlier test.
class IpuTest : public EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		ClearIpuIrq();
		th0 = th1 = 0;  // the full reset keeps them
	}
	// Loads stream bytes straight into the bit buffer (fp quadwords) at bit position bp.
	static void LoadBits(std::initializer_list<uint8_t> bytes, uint32_t fp = 2, uint32_t bp = 0)
	{
		// Replacing the whole structure also drops anything queued in the input FIFO, so a test
		// sees just the bits given here. The copy stops at 32 bytes, the two quadwords the buffer
		// holds.
		ipuBitBuffer = IpuBitBuffer{};
		std::memcpy(ipuBitBuffer.qw, std::data(bytes), std::min<size_t>(bytes.size(), 32));
		ipuBitBuffer.fp = fp;
		ipuBitBuffer.bp = bp;
	}
};

TEST_F(IpuTest, BclrEmptiesTheFifoAndRaisesTheInterruptWithoutBusy)
{
	const uint8_t q[16] = {1};
	FeedQuadword(q, 16);
	Write32(Cmd, 0x00000000);
	EXPECT_EQ(ipuBitBuffer.ifc, 0u);
	EXPECT_EQ(Read32(Bp), 0u);
	EXPECT_TRUE(IpuIrqRaised());
	EXPECT_FALSE(Busy());
	// The low seven bits of BCLR set the starting bit position, here 0x45.
	Write32(Cmd, 0x00000045);
	EXPECT_EQ(Read32(Bp) & 0x7f, 0x45u);
}

TEST_F(IpuTest, SetthDropsBitsAboveEight)
{
	// Both nine-bit fields are 0x1ff, the low one for th0 and the one at bit 16 for th1. Bit 8 is
	// dropped, which leaves 0xff in each.
	Write32(Cmd, 0x900001ff | 0x01ff0000);
	EXPECT_EQ(th0, 0xff);
	EXPECT_EQ(th1, 0xff);
	EXPECT_TRUE(IpuIrqRaised());
}

TEST_F(IpuTest, CtrlWritesIdpResetAndWideWrites)
{
	Write32(Ctrl, 3u << 16);
	EXPECT_EQ((Read32(Ctrl) >> 16) & 3, 1u) << "IDP 3 becomes 1";
	Write32(Ctrl, 0x40000000 | (1u << 20));
	EXPECT_EQ(Read32(Ctrl), 0u) << "RST clears the whole register";
	Write64(Ctrl, 0x40000000);
	uint64_t v;
	vtlbMemRead64(Ctrl, &v);
	EXPECT_EQ(v, 0x40000000u) << "a 64-bit write only stores";
	// Of the four high bits written only bit 26 is kept. The low half was zero before the write
	// and reads back as zero although all ones were written to it.
	Write32(Ctrl, 0x0c0c0000 | 0xffff);
	EXPECT_EQ(Read32(Ctrl) & 0x0c0cffff, 0x04000000u) << "bits 18-19, 27-29 cleared; 0-15 kept";
}

TEST_F(IpuTest, NarrowWriteToCommandByteStartsTheMergedCommand)
{
	Write8(Cmd + 3, 0x90);  // SETTH with bytes 0-2 as last read (0)
	EXPECT_TRUE(IpuIrqRaised());
	EXPECT_EQ(ipuCommandState.command, 0x90000000u);
}

TEST_F(IpuTest, BusyCommandAbandonedByANewStartRaisesNoInterrupt)
{
	Write32(Cmd, 0x40000000);  // FDEC with an empty FIFO waits
	EXPECT_TRUE(Busy());
	EXPECT_FALSE(IpuIrqRaised());
	Write32(Cmd, 0x50000000);  // SETIQ replaces it
	EXPECT_FALSE(IpuIrqRaised());
	EXPECT_EQ(ipuCommandState.command, 0x50000000u);
}

TEST_F(IpuTest, PollingTheCommandHighWordResumesTheCommand)
{
	Write32(Cmd, 0x40000000);
	mem128_t q = {};
	// The bit reader takes bytes in memory order, most significant bit first. This little-endian
	// word is stored as 12 34 56 78 and so reads as 0x12345678.
	q.uw[0] = 0x78563412;
	ipuInFifoPush(&q, 1);  // no resume from a plain push
	// At bit 100 the single quadword has 28 bits left, fewer than the 32 FDEC returns, so the poll
	// cannot finish it. Going back to bit 0 makes enough bits available.
	ipuBitBuffer.bp = 100;
	EXPECT_TRUE(Read32(Cmd + 4) & 0x80000000u) << "one quadword is not 32 readable bits ahead";
	ipuBitBuffer.bp = 0;
	EXPECT_EQ(Read32(Cmd + 4) & 0x80000000u, 0u) << "busy drops in the read that finishes";
	EXPECT_EQ(Read32(Cmd), 0x12345678u);
	EXPECT_EQ(Read32(Top), 0x12345678u);
}

TEST_F(IpuTest, QuantiserScaleFromQsc)
{
	// The linear scale is twice the code, 5 giving 10, while the non-linear one comes from a
	// table, 31 giving 112. No stream is fed, so the scale must already be set when the command
	// starts.
	for (auto [qst, qsc, want] : {std::tuple{0u, 5u, 10}, {1u, 5u, 5}, {0u, 31u, 62}, {1u, 31u, 112}})
	{
		ResetMachine();
		Write32(Ctrl, qst << 22);
		Write32(Cmd, 0x20000000 | (qsc << 16));
		EXPECT_EQ(ipuDecoder.quantizerScale, want) << qst << " " << qsc;
	}
}

TEST_F(IpuTest, BusyWithNoCommandBehindItFinishes)
{
	// A 64-bit write is used because it only stores the value, which puts BUSY in the register
	// without starting anything.
	Write64(Ctrl, 0x80000000u);  // BUSY set directly while idle
	EXPECT_FALSE(Busy());
	EXPECT_TRUE(IpuIrqRaised());
}

TEST_F(IpuTest, RegisterPageSurvivesRandomAccesses)
{
	// The fixed seed repeats the same sequence of accesses on each run, so a failure can be
	// reproduced.
	std::mt19937 rng(41);
	for (int i = 0; i < 20000; i++)
	{
		const uint32_t addr = 0x10002000 + (rng() & 0x3f);
		const uint32_t v = rng();
		switch (rng() % 7)
		{
			case 0: Write8(addr, uint8_t(v)); break;
			case 1: Write16(addr & ~1u, uint16_t(v)); break;
			case 2: Write32(addr & ~3u, v); break;
			case 3: Write64(addr & ~7u, (uint64_t(rng()) << 32) | v); break;
			case 4:
			{
				// The 128-bit cases go to the FIFO ports: writes at 0x10007010 feed the input and
				// reads at 0x10007000 drain the output.
				mem128_t q = {{uint64_t(v) << 3, 0}};
				vtlbMemWrite128(0x10007010, &q);
				break;
			}
			case 5: Read32(addr & ~3u); break;
			default:
			{
				mem128_t q;
				vtlbMemRead128(0x10007000, &q);
				break;
			}
		}
		ASSERT_LE(ipuBitBuffer.ifc, 8u);
		ASSERT_LE(ipuBitBuffer.fp, 2u);
		ASSERT_LT(ipuBitBuffer.bp, 128u);
		// One comparison covers all four positions: if any of them reached 32, a bit above the low
		// five would survive the OR.
		ASSERT_LT(ipuInFifo.writePos | ipuInFifo.readPos | ipuOutFifo.writePos | ipuOutFifo.readPos, 32u);
	}
}

// --- Bit reader ---

TEST_F(IpuTest, FillChecksAgainstTheBufferEnd)
{
	// With one quadword buffered and an empty FIFO, bit 120 leaves 8 bits, bit 100 leaves 28 and
	// bit 96 leaves exactly 32, which must still count as enough.
	for (auto [bp, ok16, ok32] : {std::tuple{120u, false, false}, {100u, true, false}, {96u, true, true}})
	{
		LoadBits({}, 1, bp);
		EXPECT_EQ(ipuBitsFill16(), ok16) << bp;
		EXPECT_EQ(ipuBitsFill32(), ok32) << bp;
	}
}

TEST_F(IpuTest, SkipAcrossTheQuadwordAndRead64AtANibble)
{
	LoadBits({}, 2, 120);
	ipuBitBuffer.qw[1].ub[0] = 0xab;
	// 120 + 10 = 130 passes the end of the first quadword. The second one moves down into slot 0,
	// fp drops to 1 and the position becomes 130 - 128 = 2.
	ipuBitsSkip(10);
	EXPECT_EQ(ipuBitBuffer.bp, 2u);
	EXPECT_EQ(ipuBitBuffer.fp, 1u);
	EXPECT_EQ(ipuBitBuffer.qw[0].ub[0], 0xab);

	// From bit 4 each output byte joins the low nibble of one byte to the high nibble of the next:
	// 12 34 gives 23. The eighth needs a ninth input byte, f0 11 giving 01.
	LoadBits({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11}, 2, 4);
	uint8_t out[8];
	ASSERT_TRUE(ipuBitsRead64(out));
	const uint8_t want[8] = {0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01};
	EXPECT_EQ(std::memcmp(out, want, 8), 0);
}

TEST_F(IpuTest, DcSizeEscapeAndMacroblockModes)
{
	// Nine ones are the code for size 11. The 11 bits after it start with 0, which marks a
	// negative difference: 0 - (2^11 - 1) = -2047. That consumes 9 + 11 = 20 bits.
	LoadBits({0xff, 0x80, 0x00});  // 1111 1111 1, then 11 zero bits
	EXPECT_EQ(ipuGetLumaDcDiff(), -2047);
	EXPECT_EQ(ipuBitBuffer.bp, 20u);

	ipuDecoder.codingType = 1;
	ipuDecoder.framePredFrameDct = 1;
	ipuDecoder.pictureStructure = 3;
	// No macroblock type matches these zero bits, so the result is 0 and the position must not
	// move.
	LoadBits({0x00});
	EXPECT_EQ(ipuGetMacroblockModes(), 0);
	EXPECT_EQ(ipuBitBuffer.bp, 0u);
	LoadBits({0x40});
	EXPECT_EQ(ipuGetMacroblockModes(), 17);
	EXPECT_EQ(ipuBitBuffer.bp, 2u);

	ipuDecoder.codingType = 3;
	ipuDecoder.framePredFrameDct = 0;
	// Type 10 in a B picture is neither intra nor coded, so no dct_type bit follows the motion
	// type and the position stops at 2 + 2 = 4.
	LoadBits({0xb0});  // 10, motion type 11, then a bit that must stay
	EXPECT_EQ(ipuGetMacroblockModes(), (2 << 16) | 12 | (3 << 6));
	EXPECT_EQ(ipuBitBuffer.bp, 4u);
}

// VDEC results: command word, stream, DATA, ECD.
struct VdecCase
{
	uint32_t tbl;
	std::vector<uint8_t> bits;
	// The code length is in the upper half and the value in the lower. A negative value is
	// sign-extended over the length, so motion code 011 gives 0xffffffff. For motion codes the
	// length leaves out the sign bit: 010 gives length 2, value 1.
	uint32_t data;
	bool ecd;
};

class VdecTest : public IpuTest, public ::testing::WithParamInterface<VdecCase>
{
};

TEST_P(VdecTest, Decodes)
{
	const VdecCase& c = GetParam();
	std::vector<uint8_t> stream = c.bits;
	// Zeros pad the short code to two quadwords, so that the command has enough bits after the
	// code to finish.
	stream.resize(32);
	size_t consumed = 0;
	RunCommand(0x30000000 | (c.tbl << 26), stream, consumed);
	EXPECT_FALSE(Busy());
	EXPECT_EQ(Read32(Cmd), c.data);
	EXPECT_EQ((Read32(Ctrl) >> 14) & 1, c.ecd ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ipu, VdecTest,
	::testing::Values(VdecCase{0, {0x01, 0x00}, 0x000b0023, false},  // macroblock_escape
		VdecCase{0, {0x80}, 0x00010001, false}, VdecCase{0, {0x03, 0x00}, 0x000b0021, false},
		VdecCase{0, {0x00, 0x00}, 0, true},                               // a start code
		VdecCase{2, {0x80}, 0x00010000, false}, VdecCase{2, {0x40}, 0x00020001, false},
		VdecCase{2, {0x60}, 0xffffffff, false}, VdecCase{2, {0x03, 0x20}, 0xfffffff0, false},
		VdecCase{2, {0x03, 0x00}, 0x000a0010, false}, VdecCase{2, {0x00, 0x00}, 0x000a0001, false},
		VdecCase{3, {0x00}, 0x00010000, false}, VdecCase{3, {0xc0}, 0xffffffff, false},
		VdecCase{3, {0x80}, 0x00020001, false}));

TEST_F(IpuTest, VdecWaitingAfterItsDecodeOnlyStoresTop)
{
	LoadBits({}, 1, 96);  // 32 bits left in the one buffered quadword
	ipuBitBuffer.qw[0].ub[12] = 0x80;  // code "1" at bit 96 (increment 1)
	Write32(Cmd, 0x30000000);
	// The decode takes one bit and leaves 31, but TOP needs 32. The command therefore waits at
	// step 1 with its result already readable.
	EXPECT_TRUE(Busy());
	EXPECT_EQ(ipuCommandState.step[0], 1);
	EXPECT_EQ(Read32(Cmd), 0x00010001u);
	const uint8_t next[16] = {0xaa, 0xbb, 0xcc, 0xdd};
	FeedQuadword(next, 16);
	EXPECT_FALSE(Busy());
	// The unchanged result shows that the resume continued at step 1; a second decode would have
	// started at bit 97 and consumed more bits.
	EXPECT_EQ(Read32(Cmd), 0x00010001u);
	EXPECT_EQ(Read32(Top), 0x00000001u) << "31 zero bits, then the first bit of 0xaa";
}

TEST_F(IpuTest, SetiqWaitsOnShortInputAndLoadsInStreamOrder)
{
	std::vector<uint8_t> m(64);
	for (int i = 0; i < 64; i++)
		m[i] = uint8_t(i + 1);
	Write32(Cmd, 0x58000000);  // non-intra matrix
	for (int k = 0; k < 3; k++)
		FeedQuadword(&m[16 * k], 16);
	Read32(Ctrl);
	EXPECT_TRUE(Busy());
	// The matrix is read eight bytes at a time, so three quadwords complete 48 / 8 = 6 steps and
	// the seventh waits.
	EXPECT_EQ(ipuCommandState.step[0], 6);
	FeedQuadword(&m[48], 16);
	EXPECT_FALSE(Busy());
	EXPECT_EQ(std::memcmp(ipuDecoder.nonIntraQuantMatrix, m.data(), 64), 0);
}

// --- Colour conversion ---

TEST_F(IpuTest, YuvToRgbCornerValues)
{
	struct Case
	{
		uint8_t y, cb, cr, r, g, b;
	};
	// In the last case luma 128 alone gives about 130. Cr 255 pushes red past the limit, where it
	// is clamped to 255, and pulls green down to 27; neutral Cb leaves blue at 130.
	for (const Case& c : {Case{235, 128, 128, 255, 255, 255}, Case{16, 128, 128, 0, 0, 0},
			 Case{128, 128, 255, 255, 27, 130}})
	{
		std::memset(ipuDecoder.mb8, c.y, 256);
		std::memset(ipuDecoder.mb8 + 256, c.cb, 64);
		std::memset(ipuDecoder.mb8 + 320, c.cr, 64);
		ipuYuvToRgb32();
		EXPECT_EQ(ipuDecoder.rgb32[0], c.r);
		EXPECT_EQ(ipuDecoder.rgb32[1], c.g);
		EXPECT_EQ(ipuDecoder.rgb32[2], c.b);
		EXPECT_EQ(ipuDecoder.rgb32[3], 0x80);
	}
	ipuRgb32ToRgb16();
	// The last case reduced to five bits per channel: red 31, green 27 >> 3 = 3 and blue 130 >> 3
	// = 16 give 31 + (3 << 5) + (16 << 10) = 0x407f. Alpha 0x80 leaves bit 15 clear.
	EXPECT_EQ(ipuDecoder.rgb16[0], 0x407f);
}

TEST_F(IpuTest, AlphaThresholds)
{
	const uint8_t pixels[3][4] = {{0, 0, 0, 0x80}, {0x10, 0x1f, 0x05, 0x80}, {0x20, 0, 0, 0x80}};
	auto run = [&](uint8_t t0, uint8_t t1, int i) {
		std::memcpy(ipuDecoder.rgb32, pixels[i], 4);
		th0 = t0;
		th1 = t1;
		ipuApplyAlphaThresholds();
		return std::vector<uint8_t>(ipuDecoder.rgb32, ipuDecoder.rgb32 + 4);
	};
	// A pixel with all three channels below th0 becomes fully transparent black. Otherwise, if all
	// are below th1, its alpha becomes 0x40. A single channel equal to the threshold is enough to
	// keep 0x80, as the third pixel shows with 0x20.
	EXPECT_EQ(run(1, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
	EXPECT_EQ(run(1, 0, 1)[3], 0x80);
	EXPECT_EQ(run(0, 0x20, 1)[3], 0x40);
	EXPECT_EQ(run(0, 0x20, 2)[3], 0x80);
	ipuRgb32ToRgb16();
	th0 = th1 = 0;
}

TEST_F(IpuTest, CscTwoMacroblocksRaisesOneInterruptAtTheEnd)
{
	std::vector<uint8_t> stream(2 * 384, 128);
	size_t consumed = 0;
	Write32(Cmd, 0x70000002);
	size_t outQw = 0;
	int irqs = 0;
	// The loop goes on after BUSY drops until the output FIFO, counted in bits 4-7 of the control
	// register, is empty too. The guard ends it if the command hangs.
	for (int guard = 0; guard < 1000 && (Busy() || ((Read32(Ctrl) >> 4) & 0xf)); guard++)
	{
		while (ipuBitBuffer.ifc < 8 && consumed < stream.size())
		{
			FeedQuadword(&stream[consumed], 16);
			consumed += 16;
		}
		Read32(Ctrl);
		// The flag is cleared after each check, so an interrupt after the first macroblock would
		// be counted separately and bring the total to 2.
		irqs += IpuIrqRaised();
		ClearIpuIrq();
		for (uint32_t n = (Read32(Ctrl) >> 4) & 0xf; n; n--, outQw++)
		{
			mem128_t q;
			vtlbMemRead128(0x10007000, &q);
			EXPECT_EQ(q.uw[0], 0x80828282u) << "mid grey";  // Y 128: (L+1)>>1 = 130
		}
		irqs += IpuIrqRaised();
		ClearIpuIrq();
	}
	// Two macroblocks of 256 pixels at four bytes each are 2048 bytes, or 128 quadwords.
	EXPECT_EQ(outQw, 128u);
	EXPECT_EQ(irqs, 1);
}

TEST_F(IpuTest, PackIndexOutputIsZeros)
{
	std::vector<uint8_t> stream(64, 0x77);
	size_t consumed = 0;
	ConsoleCapture capture;
	const std::vector<uint8_t> out = RunCommand(0x80000001, stream, consumed);
	// One macroblock of 256 four-bit indices takes 128 bytes.
	EXPECT_EQ(out, std::vector<uint8_t>(128, 0));
	EXPECT_FALSE(Busy());
}

// --- FIFOs and DMA ---

class IpuDmaTest : public IpuTest
{
protected:
	void SetUp() override
	{
		IpuTest::SetUp();
		// Bit 0 is the DMA controller's master enable, which the channels need in order to run.
		eeHwReg32(EeHwAddr::DmacCtrl) = 1;
	}
	static void PutRam(uint32_t addr, const std::vector<uint8_t>& bytes)
	{
		std::memcpy(eeMemory->mainRam + addr, bytes.data(), bytes.size());
	}
	static bool Armed(uint32_t n) { return cpuRegs.interruptPending & (1u << n); }
};

TEST_F(IpuDmaTest, NormalTransferFillsTheFifoThenParks)
{
	DmaChannelRegs& ch = dmaChannel(4);
	ch.madr = 0x1000;
	ch.qwc = 20;
	// Eight of the 20 quadwords fit in the FIFO, leaving 12. The next event is due after 16
	// cycles, two for each quadword moved.
	Write32(EeHwAddr::ToIpuChcr, Chcr::Str);
	EXPECT_EQ(ipuBitBuffer.ifc, 8u);
	EXPECT_EQ(ch.Qwc16(), 12u);
	EXPECT_TRUE(Armed(EeIrqIpuTo));
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqIpuTo], 16);
	// The test stands in for the event loop here: it clears the pending bit before calling the
	// handler, so a bit found set afterwards was armed by the handler.
	cpuRegs.interruptPending &= ~(1u << EeIrqIpuTo);
	ipu1DmaIrqHandler();
	EXPECT_FALSE(Armed(EeIrqIpuTo));
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqIpuTo], 0x9999) << "parked";
	mem128_t q;
	for (int i = 0; i < 6; i++)
		ipuInFifoRead(&q);
	EXPECT_FALSE(Armed(EeIrqIpuTo)) << "two left: the next read re-arms";
	ipuInFifoRead(&q);
	EXPECT_TRUE(Armed(EeIrqIpuTo));
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqIpuTo], 32);
	cpuRegs.interruptPending &= ~(1u << EeIrqIpuTo);
	// Seven reads left one quadword in the FIFO, so there is room for seven more.
	EXPECT_EQ(ipu1DmaProcess(), 7u);
}

TEST_F(IpuDmaTest, ChainOfCntThenEndStopsTheChannel)
{
	// The data of a cnt tag follows the tag itself, and the next tag follows the data: 0x2000 + 16
	// + 4 x 16 = 0x2050, where the end tag is placed.
	const uint32_t cnt[4] = {(1u << 28) | 4, 0, 0, 0};
	const uint32_t end[4] = {(7u << 28) | 0, 0, 0, 0};
	std::memcpy(eeMemory->mainRam + 0x2000, cnt, 16);
	std::memcpy(eeMemory->mainRam + 0x2050, end, 16);
	DmaChannelRegs& ch = dmaChannel(4);
	ch.tadr = 0x2000;
	ch.qwc = 0;
	Write32(EeHwAddr::ToIpuChcr, Chcr::Str | (1u << 2));
	EXPECT_EQ(ipuBitBuffer.ifc, 4u);
	EXPECT_EQ(ch.tadr, 0x2050u);
	for (int i = 0; i < 4 && (ch.chcr & Chcr::Str); i++)
	{
		cpuRegs.interruptPending &= ~(1u << EeIrqIpuTo);
		ipu1DmaIrqHandler();
	}
	EXPECT_EQ(ipu1DmaState.mode, 2);
	EXPECT_FALSE(ch.chcr & Chcr::Str);
}

TEST_F(IpuDmaTest, FailedTagStopsTheChannelWithItsInterrupt)
{
	DmaChannelRegs& ch = dmaChannel(4);
	ch.tadr = 0x1fff0000;  // no memory
	ch.qwc = 0;
	ConsoleCapture capture;
	Write32(EeHwAddr::ToIpuChcr, Chcr::Str | (1u << 2));
	EXPECT_FALSE(ch.chcr & Chcr::Str);
	EXPECT_EQ(ipu1DmaState.mode, 2);
	EXPECT_TRUE(eeHwReg32(EeHwAddr::DmacStat) & (1u << 4));
}

TEST_F(IpuDmaTest, Ipu0MovesOutputAndPacesByCount)
{
	mem128_t q[3] = {};
	q[0].uw[0] = 7;
	ipuOutFifoWrite(q, 3);
	DmaChannelRegs& ch = dmaChannel(3);
	ch.madr = 0x3000;
	ch.qwc = 3;
	// Setting the register field directly starts nothing by itself, so the test decides when each
	// processing step runs.
	ch.chcr = Chcr::Str;
	ipu0DmaProcess();
	EXPECT_EQ(ch.Qwc16(), 0u);
	EXPECT_EQ(eeMemory->mainRam[0x3000], 7);
	EXPECT_EQ(cpuRegs.interruptDelta[EeIrqIpuFrom], 6);
	cpuRegs.interruptPending &= ~(1u << EeIrqIpuFrom);
	// With the count at zero this second call moves no data; it completes the transfer and sets
	// channel 3's flag in the status register.
	ipu0DmaProcess();
	EXPECT_TRUE(eeHwReg32(EeHwAddr::DmacStat) & (1u << 3));
}

// Reported once, then as a count: a guest storing on into the full FIFO cannot flood the log.
TEST_F(IpuTest, StoreIntoAFullFifoIsReported)
{
	const uint8_t q[16] = {};
	// Eight quadwords fill the FIFO, so each of the ten stores made under the capture is dropped.
	for (int i = 0; i < 8; i++)
		FeedQuadword(q, 16);
	ConsoleCapture capture;
	for (int i = 0; i < 10; i++)
		FeedQuadword(q, 16);
	EXPECT_EQ(capture.CountLines("IPU input FIFO full: quadword dropped"), 1u);
	EXPECT_EQ(capture.CountLines("(IPU input FIFO full: 10 times)"), 1u);
}

// --- Reset, tables, savestate ---

TEST_F(IpuTest, TablesAndReset)
{
	// The table is indexed by value + 384 and so covers -384 to 639. Entry 383 stands for -1 and
	// clips to 0, entry 640 stands for 256 and clips to 255.
	EXPECT_EQ(ipuClipTable[384 - 1], 0);
	EXPECT_EQ(ipuClipTable[384 + 255], 255);
	EXPECT_EQ(ipuClipTable[384 + 256], 255);
	EXPECT_EQ(ipuClipTable[0], 0);
	EXPECT_EQ(ipuClipTable[1023], 255);
	// These are the usual scans in the inverse DCT's input order, where the low bit of each
	// three-bit row or column number moves to the top. Zigzag position 1 is column 1 and becomes
	// 4; position 2 is row 1 and becomes 32.
	const uint8_t normal[8] = {0, 4, 32, 8, 36, 1, 5, 33}, alt[8] = {0, 32, 8, 40, 4, 36, 1, 33};
	EXPECT_EQ(std::memcmp(ipuScanNormal, normal, 8), 0);
	EXPECT_EQ(std::memcmp(ipuScanAlternate, alt, 8), 0);

	Write32(Cmd, 0x90050003);
	Write32(Ctrl, 1u << 20);
	ipuResetState();
	EXPECT_EQ(Read32(Ctrl), 0u);
	EXPECT_EQ(Read32(Top), 0u);
	EXPECT_EQ(th0, 3);
	EXPECT_EQ(th1, 5);
	EXPECT_EQ(ipuDecoder.pictureStructure, 3);
	// All ones marks that no command is current; zero would not do, as it is the BCLR command.
	EXPECT_EQ(ipuCommandState.command, 0xffffffffu);
}

TEST_F(IpuTest, SavestateSectionSizes)
{
	FreezeBuffer save;
	ipuFreeze(save);
	// The exact sizes pin the savestate layout: adding, removing or resizing a saved field changes
	// the total and fails here.
	EXPECT_EQ(save.Bytes().size(), FreezeStream::TagSize + 3434);
	FreezeBuffer dma;
	ipuDmaFreeze(dma);
	EXPECT_EQ(dma.Bytes().size(), FreezeStream::TagSize + 24);
}
}
