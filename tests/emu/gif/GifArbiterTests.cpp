// The GIF unit: packets cut from each path and handed to the GS thread, GIF_STAT, the arbiter's
// path order, PATH3 masking, intermittent-mode slicing, SIGNAL/FINISH/TRXDIR snooping, and the
// path buffer shared with the GS thread under compaction.
#include "GifTestSupport.h"
#include "vif/Vif.h"

#include "TestSupport/ConsoleCapture.h"
#include "gs/GsRegs.h"
#include "hw/EeHwRegisters.h"
#include "System/Base/FreezeStream.h"

#include "Utilities/Exceptions.h"

#include <cstdlib>
#include <cstring>

using namespace GifTest;

namespace
{
// Returns how many bytes the unit took, which is 0 when the path is refused and can be less than
// the whole for a masked PATH3.
uint32_t submit(GifTransferKind kind, const Bytes& b)
{
	return gifUnit.SubmitPathData(kind, b.data(), static_cast<uint32_t>(b.size()), false);
}

// Half-open range [from, to); to must not exceed the size.
Bytes slice(const Bytes& b, size_t from, size_t to)
{
	return Bytes(b.begin() + from, b.begin() + to);
}

// --- Predicates ---

struct PredicateCase
{
	const char* name;
	// Raw GIF_STAT value, stored straight into the register.
	uint32_t stat;
	GifPathState path3;
	bool signal;
	bool canTransfer, canDoPath3, path1Start, path2Start, path2Preempt;
};

class GifPredicates : public ::testing::TestWithParam<PredicateCase>
{
protected:
	void TearDown() override
	{
		// The test forces register and path fields by hand, so they are reset before another test
		// sees them.
		gifUnit.Reset(false);
	}
};

TEST_P(GifPredicates, FromStatAndPathState)
{
	const PredicateCase& c = GetParam();
	// The reset comes first because it would wipe the state forced below.
	gifUnit.Reset(false);
	*gifUnit.gifStat = c.stat;
	gifUnit.paths[GifPath3].state = c.path3;
	gifUnit.signalPending = c.signal;
	EXPECT_EQ(gifUnit.CanTransfer(), c.canTransfer);
	EXPECT_EQ(CanDoPath3(), c.canDoPath3);
	EXPECT_EQ(gifPath1CanStart(), c.path1Start);
	EXPECT_EQ(gifPath2CanStart(), c.path2Start);
	EXPECT_EQ(gifPath2CanPreempt(), c.path2Preempt);
}

// The active path number sits at bit 10 of GIF_STAT, so A3 is 0xC00.
constexpr uint32_t A1 = 1u << 10, A2 = 2u << 10, A3 = 3u << 10;
// A mask stops PATH3 only between packets (Idle or Wait) and only while PATH3 does not hold the
// GIF. PATH2 may preempt an active PATH3 only in an IMAGE transfer with Imt set. Pse, Dir and a
// pending SIGNAL block everything.
INSTANTIATE_TEST_SUITE_P(Table, GifPredicates,
	::testing::Values(
		PredicateCase{"Idle", 0, GifPathIdle, false, true, true, true, true, true},
		PredicateCase{"Path1Active", A1, GifPathIdle, false, true, false, true, false, false},
		PredicateCase{"Path2Active", A2, GifPathIdle, false, true, false, false, true, true},
		PredicateCase{"Path3Packed", A3, GifPathPacked, false, true, true, false, false, false},
		PredicateCase{"Path3ImageNoImt", A3, GifPathImage, false, true, true, false, false, false},
		PredicateCase{"Path3ImageSlicing", A3 | GifStat::Imt, GifPathImage, false, true, true, true, false, true},
		PredicateCase{"M3rIdleMasks", GifStat::M3r, GifPathIdle, false, true, false, true, true, true},
		PredicateCase{"M3pWaitMasks", GifStat::M3p, GifPathWait, false, true, false, true, true, true},
		PredicateCase{"MaskWaitsForPacketEnd", GifStat::M3r, GifPathPacked, false, true, true, true, true, true},
		PredicateCase{"MaskedButHolding", A3 | GifStat::M3r, GifPathWait, false, true, true, false, false, false},
		PredicateCase{"Pse", GifStat::Pse, GifPathIdle, false, false, false, false, false, false},
		PredicateCase{"Dir", GifStat::Dir, GifPathIdle, false, false, false, false, false, false},
		PredicateCase{"Signal", 0, GifPathIdle, true, false, false, false, false, false}),
	[](const ::testing::TestParamInfo<PredicateCase>& info) { return info.param.name; });

// --- Packets and GIF_STAT ---

struct PacketCase
{
	const char* name;
	GifTransferKind kind;
	Bytes data;
	// Bytes still held back in the path buffer do not appear here, so an incomplete tag gives an
	// empty list.
	std::vector<uint32_t> transferBytes;  // the GS transfers, in order
	uint32_t apath;
	bool oph;
	GifPathState state;
};

class GifPackets : public GifFixture, public ::testing::WithParamInterface<PacketCase>
{
};

TEST_P(GifPackets, CutAndStatus)
{
	const PacketCase& c = GetParam();
	EXPECT_EQ(submit(c.kind, c.data), c.data.size());
	const std::vector<Bytes> transfers = Transfers();
	std::vector<uint32_t> sizes;
	Bytes joined;
	for (const Bytes& t : transfers)
	{
		sizes.push_back(static_cast<uint32_t>(t.size()));
		joined.insert(joined.end(), t.begin(), t.end());
	}
	EXPECT_EQ(sizes, c.transferBytes);
	EXPECT_EQ(joined, slice(c.data, 0, joined.size())) << "the GS sees the path's bytes in order";
	EXPECT_EQ(Apath(), c.apath);
	EXPECT_EQ((Stat() & GifStat::Oph) != 0, c.oph);
	// The low two bits of the transfer kind are the path index.
	EXPECT_EQ(gifUnit.paths[c.kind & 3].state, c.state);
	EXPECT_EQ(gifUnit.paths[c.kind & 3].pendingBytes.load(), 0) << "the GS thread released every byte";
}

// One loop of two registers is two quadwords, so with its tag the packet is 48 bytes.
const Bytes packedEop = TagWithData({1, true, 0, 2, 0x21}, 2, 0x10);
// Two IMAGE quadwords with EOP clear: 48 bytes that leave the packet open.
const Bytes imageOpen = TagWithData({2, false, 2, 0, 0}, 2, 0x40);
// REGLIST registers take 8 bytes each, so three loops of one register need 24 bytes, padded to two
// quadwords.
const Bytes reglistEop = TagWithData({3, true, 1, 1, 0x1}, 2, 0x60);

// A finished VU kick gives up the GIF, while DIRECT and PATH3 keep it, PATH3 in the Wait state.
// imageOpen goes out at once although its packet is open, because the walk has used up its data.
// The 32-byte slice holds a tag and one of its two quadwords, so nothing goes out.
INSTANTIATE_TEST_SUITE_P(Table, GifPackets,
	::testing::Values(
		PacketCase{"VuKickPacketReleasesTheGif", GifVuKick, packedEop, {48}, 0, false, GifPathIdle},
		PacketCase{"TwoTagsOnePacket", GifVuKick, Cat({imageOpen, reglistEop}), {96}, 0, false, GifPathIdle},
		PacketCase{"DirectKeepsPath2", GifDirect, packedEop, {48}, 2, true, GifPathIdle},
		PacketCase{"Path3EndsInWait", GifPath3Dma, Cat({imageOpen, reglistEop}), {96}, 3, true, GifPathWait},
		PacketCase{"Nloop0EopTagAlone", GifDirect, Tag({0, true, 0, 1, 0}), {16}, 2, true, GifPathIdle},
		PacketCase{"OpenPacketFlushedAtTagBoundary", GifDirect, imageOpen, {48}, 2, true, GifPathImage},
		PacketCase{"TagWithoutAllItsDataWaits", GifPath3Dma, slice(packedEop, 0, 32), {}, 3, true, GifPathPacked},
		PacketCase{"PacketThenPartOfNext", GifDirect, Cat({packedEop, slice(imageOpen, 0, 32)}), {48}, 2, true,
			GifPathImage}),
	[](const ::testing::TestParamInfo<PacketCase>& info) { return info.param.name; });

class GifUnitTest : public GifFixture
{
};

TEST_F(GifUnitTest, TagTakenWholeOnceItsDataArrives)
{
	const Bytes image = TagWithData({6, true, 2, 0, 0}, 6, 3);
	// 40 bytes are the tag and one and a half of its six quadwords. Outside A+D a tag is not
	// consumed piecemeal, so readPos stays at 0 until the other 72 bytes arrive.
	EXPECT_EQ(submit(GifDirect, slice(image, 0, 40)), 40u);
	GifPath& path2 = gifUnit.paths[GifPath2];
	EXPECT_EQ(path2.readPos, 0u) << "the read position stays on the tag";
	EXPECT_TRUE(Transfers().empty());
	EXPECT_EQ(submit(GifDirect, slice(image, 40, image.size())), image.size() - 40);
	EXPECT_EQ(path2.readPos, image.size());
	const std::vector<Bytes> transfers = Transfers();
	ASSERT_EQ(transfers.size(), 1u);
	EXPECT_EQ(transfers[0], image);
}

TEST_F(GifUnitTest, AdTagWalkedAsFarAsItsDataGoes)
{
	// Register 0xE is A+D. Its quadwords are walked one at a time, so 40 bytes advance readPos to
	// 32 and the half quadword waits.
	const Bytes packet = Cat({Tag({3, true, 0, 1, 0xE}), Ad(1, 0x40), Ad(2, 0x41), Ad(3, 0x42)});
	submit(GifDirect, slice(packet, 0, 40));
	EXPECT_EQ(gifUnit.paths[GifPath2].readPos, 32u) << "tag and one whole A+D quadword";
	EXPECT_TRUE(gifUnit.paths[GifPath2].tag.active);
	submit(GifDirect, slice(packet, 40, packet.size()));
	EXPECT_EQ(GsBytes(), packet);
}

TEST_F(GifUnitTest, Path1ThenPath2ThenPath3AfterAPath3Packet)
{
	const Bytes p3a = Cat({imageOpen, reglistEop});
	const Bytes p3b = TagWithData({1, true, 0, 1, 0x1}, 1, 0x90);
	const Bytes p1 = TagWithData({1, true, 0, 1, 0x1}, 1, 0xA0);
	const Bytes p2 = TagWithData({1, true, 0, 1, 0x1}, 1, 0xB0);
	// These 48 bytes are the whole first tag with EOP clear: PATH3 has nothing left to walk, yet
	// still owns the GIF.
	EXPECT_EQ(submit(GifPath3Dma, slice(p3a, 0, 48)), 48u);
	EXPECT_EQ(Apath(), 3u);
	EXPECT_EQ(submit(GifVuKick, p1), p1.size()) << "a kick is always taken";
	EXPECT_NE(Stat() & GifStat::P1q, 0u);
	EXPECT_EQ(submit(GifDirect, p2), 0u) << "PATH3 holds the GIF outside IMAGE slicing";
	EXPECT_NE(Stat() & GifStat::P2q, 0u);
	// The refused bytes go straight into the path buffer, past the arbiter, so that PATH2 has a
	// packet waiting when PATH3 finishes.
	gifUnit.paths[GifPath2].CopyData(p2.data(), static_cast<uint32_t>(p2.size()), false);

	// This completes p3a and brings p3b with it. At the packet end the waiting paths go first, in
	// the order PATH1, PATH2, and p3b follows only then.
	EXPECT_EQ(submit(GifPath3Dma, Cat({slice(p3a, 48, p3a.size()), p3b})), p3a.size() - 48 + p3b.size());
	const std::vector<Bytes> transfers = Transfers();
	ASSERT_EQ(transfers.size(), 5u);
	EXPECT_EQ(transfers[0], slice(p3a, 0, 48)) << "flushed when PATH3 had walked its data";
	EXPECT_EQ(transfers[1], slice(p3a, 48, p3a.size()));
	EXPECT_EQ(transfers[2], p1);
	EXPECT_EQ(transfers[3], p2);
	EXPECT_EQ(transfers[4], p3b);
	EXPECT_EQ(Stat() & (GifStat::P1q | GifStat::P2q), 0u);
	EXPECT_EQ(Apath(), 3u);
}

TEST_F(GifUnitTest, DirectCutsPath3ImageInIntermittentMode)
{
	Stat() |= GifStat::Imt;
	const Bytes head = TagWithData({1, false, 0, 1, 0x1}, 1, 0x20);
	const Bytes image = TagWithData({8, true, 2, 0, 0}, 8, 0x30);
	const Bytes p2 = TagWithData({1, true, 0, 1, 0x1}, 1, 0xB0);
	// The walk stands at 32, behind head: the image tag has four of its eight quadwords, so it is
	// not consumed although the path state is already IMAGE.
	submit(GifPath3Dma, Cat({head, slice(image, 0, 80)}));
	EXPECT_EQ(gifUnit.paths[GifPath3].state, GifPathImage);
	EXPECT_TRUE(Transfers().empty());

	EXPECT_EQ(submit(GifDirectHl, p2), 0u) << "DIRECTHL never cuts an IMAGE slice";
	EXPECT_NE(Stat() & GifStat::P2q, 0u);
	EXPECT_EQ(submit(GifDirect, p2), p2.size());
	std::vector<Bytes> transfers = Transfers();
	ASSERT_EQ(transfers.size(), 2u);
	EXPECT_EQ(transfers[0], head) << "PATH3 is cut at the data it had walked";
	EXPECT_EQ(transfers[1], p2);
	EXPECT_EQ(Apath(), 3u) << "PATH3 resumed";
	EXPECT_EQ(Stat() & (GifStat::Ip3 | GifStat::P2q | GifStat::P3q), 0u);

	// The 80 image bytes sent earlier stayed in the buffer across the cut, so the last 64 complete
	// the tag and it goes out as one transfer.
	submit(GifPath3Dma, slice(image, 80, image.size()));
	transfers = Transfers();
	ASSERT_EQ(transfers.size(), 1u);
	EXPECT_EQ(transfers[0], image);
}

TEST_F(GifUnitTest, Path3DmaRefusedWhileMaskedOrWhileAnotherPathHolds)
{
	const Bytes p = TagWithData({1, true, 0, 1, 0x1}, 1, 1);
	// A masked PATH3 is refused without being marked as queued; below, a refusal because PATH2
	// holds the GIF does set P3q.
	Stat() |= GifStat::M3r;
	EXPECT_EQ(submit(GifPath3Dma, p), 0u);
	EXPECT_EQ(Stat() & GifStat::P3q, 0u);
	Stat() &= ~GifStat::M3r;
	gifUnit.SetApath(2);
	EXPECT_EQ(submit(GifPath3Dma, p), 0u);
	EXPECT_NE(Stat() & GifStat::P3q, 0u);
}

TEST_F(GifUnitTest, PacketEndingWhileMaskedDropsWhatFollows)
{
	const Bytes a = Cat({imageOpen, reglistEop});
	const Bytes b = TagWithData({1, true, 0, 1, 0x1}, 1, 0x90);
	submit(GifPath3Dma, slice(a, 0, 48));
	// The mask arrives in mid-packet, so packet a may still finish. Of the 80 bytes offered next,
	// 48 are taken and the 32 of b are not, which the caller learns from the returned count.
	Stat() |= GifStat::M3p;
	const Bytes rest = Cat({slice(a, 48, a.size()), b});
	EXPECT_EQ(submit(GifPath3Dma, rest), rest.size() - b.size()) << "the bytes behind the packet are not taken";
	EXPECT_EQ(gifUnit.paths[GifPath3].writePos, gifUnit.paths[GifPath3].readPos);
	EXPECT_EQ(GsBytes(), a);
	EXPECT_TRUE(gifUnit.IsPath3Masked());
}

TEST_F(GifUnitTest, Path2KeepsTheGifUnlessTheRunThatEndsItsPacketReleases)
{
	submit(GifDirect, packedEop);
	EXPECT_EQ(Apath(), 2u);
	// The second argument asks for a release at the end of a packet, and this run meets no end.
	gifUnit.ProcessPaths(false, true);
	EXPECT_EQ(Apath(), 2u) << "no packet ended in this run: the path still waits for data";
	GifPath& path2 = gifUnit.paths[GifPath2];
	// CopyData is used instead of submit because submit would run the arbiter itself and finish
	// the packet without a release.
	path2.CopyData(packedEop.data(), static_cast<uint32_t>(packedEop.size()), false);
	gifUnit.ProcessPaths(false, true);
	EXPECT_EQ(Apath(), 0u);
	EXPECT_EQ(Stat() & GifStat::Oph, 0u);
	EXPECT_EQ(GsBytes(), Cat({packedEop, packedEop}));
}

TEST_F(GifUnitTest, FinishRaisesTheGsInterruptAtEveryRun)
{
	eeHwReg32(EeHwAddr::IntcMask) = 0;
	// 0x7D00 and the 0x7F00 used below differ in bit 9 alone, the FINISH mask.
	gsReg32(GsRegImr) = 0x7D00;  // FINISHMSK clear
	submit(GifDirect, Cat({Tag({1, true, 0, 1, 0xE}), Ad(0, 0x61)}));
	EXPECT_NE(gsReg32(GsRegCsr) & GsCsr::Finish, 0u);
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat) & 1, 1u);
	// Only the INTC flag is cleared. CSR.FINISH is still set, and that is enough for the next run
	// to raise the interrupt again without a new packet.
	eeHwReg32(EeHwAddr::IntcStat) = 0;
	gifUnit.ProcessPaths(false, true);
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat) & 1, 1u);
	eeHwReg32(EeHwAddr::IntcStat) = 0;
	gsReg32(GsRegImr) = 0x7F00;
	gifUnit.ProcessPaths(false, true);
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat) & 1, 0u);
}

TEST_F(GifUnitTest, SignalWhileSignalSetStopsTheWalkUntilTheCpuReleasesIt)
{
	gsReg32(GsRegImr) = 0x7F00;
	gsReg64(GsRegSiglblid) = 0;
	// The upper word of SIGNAL and LABEL data is a mask over the lower one. With 0x0000FFFF the
	// low 16 bits are written, giving 0x1111 in SIGID and 0x2222 in LBLID, the next word.
	const Bytes first = Cat({Tag({2, true, 0, 1, 0xE}), Ad(0x0000FFFF00001111ull, 0x60), Ad(0x0000FFFF00002222ull, 0x62)});
	submit(GifDirect, first);
	EXPECT_EQ(gsReg32(GsRegSiglblid), 0x1111u);
	EXPECT_EQ(gsReg32(GsRegSiglblid + 4), 0x2222u);
	EXPECT_NE(gsReg32(GsRegCsr) & GsCsr::Signal, 0u);

	const Bytes second = Cat({Tag({3, true, 0, 1, 0xE}), Ad(0x0000FFFF00003333ull, 0x60),
		Ad(0x0000FFFF00004444ull, 0x60), Ad(0, 0x40)});
	submit(GifDirect, second);
	EXPECT_TRUE(gifUnit.signalPending);
	// The 32 bytes past the first packet are the tag and its first SIGNAL. That quadword is
	// consumed, with its data parked in signalData.
	EXPECT_EQ(gifUnit.paths[GifPath2].readPos, first.size() + 32) << "stopped right after the SIGNAL quadword";
	EXPECT_EQ(gifUnit.signalData[0], 0x3333u);
	EXPECT_FALSE(gifUnit.CanTransfer());
	EXPECT_EQ(submit(GifDirect, packedEop), 0u);

	// Clearing CSR.SIGNAL applies the parked 0x3333, which sets the bit again, and resumes the
	// walk. The walk then meets the 0x4444 SIGNAL and parks that, so a second write is needed to
	// get through.
	gsWriteCsr(GsCsr::Signal);
	EXPECT_EQ(gsReg32(GsRegSiglblid), 0x3333u);
	// The second SIGNAL while CSR.SIGNAL is set again waits again; the first waiting one is kept.
	EXPECT_TRUE(gifUnit.signalPending);
	EXPECT_EQ(gifUnit.signalData[0], 0x4444u);
	gsWriteCsr(GsCsr::Signal);
	EXPECT_EQ(GsBytes(), Cat({first, second}));
}

struct DownloadCase
{
	uint32_t spsm;
	uint32_t rrw, rrh;
	// Expected quadwords: width * height * bits per pixel / 128. A 16 by 8 area at 24 bits gives
	// 24.
	uint32_t qwc;
	bool illegal;
};

class GifDownloadSize : public GifFixture, public ::testing::WithParamInterface<DownloadCase>
{
};

TEST_P(GifDownloadSize, FromBitbltbufTrxregTrxdir)
{
	const DownloadCase& c = GetParam();
	ConsoleCapture capture;
	// Zeroed first, so the checked value must come from this packet.
	vif1State.gsDownloadQwc = 0;
	// Four A+D writes: source format in bits 24-29, width and height in the low and high word,
	// then TRXDIR twice. Direction 1 is local to host, so the last write is the one that starts a
	// download.
	submit(GifDirect, Cat({Tag({4, true, 0, 1, 0xE}), Ad(uint64_t(c.spsm) << 24, 0x50),
		Ad(uint64_t(c.rrh) << 32 | c.rrw, 0x52), Ad(2, 0x53), Ad(1, 0x53)}));
	EXPECT_EQ(vif1State.gsDownloadQwc, c.qwc);
	EXPECT_EQ(capture.CountLines("Illegal format for GS upload") != 0, c.illegal);
}

// Format 0x14 is rejected with a message but still counted at 32 bits per pixel. The largest area
// gives 536,608,800 bits before the shift, which fits in 32 bits, and 4,192,256 quadwords after
// it.
INSTANTIATE_TEST_SUITE_P(Table, GifDownloadSize,
	::testing::Values(DownloadCase{0x00, 16, 8, 32, false}, DownloadCase{0x01, 16, 8, 24, false},
		DownloadCase{0x02, 16, 8, 16, false}, DownloadCase{0x13, 16, 8, 8, false},
		DownloadCase{0x0A, 16, 8, 16, false}, DownloadCase{0x14, 16, 8, 32, true},
		DownloadCase{0x00, 4095, 4095, 4095u * 4095u * 32 >> 7, false}));

// --- The buffer shared with the GS thread ---

uint32_t stressBytes()
{
	// The environment can shorten or lengthen the stress run; the default is 41,943,040 bytes.
	if (const char* env = std::getenv("QUARN_GIF_STRESS_BYTES"))
		return static_cast<uint32_t>(std::atoi(env));
	return 40u << 20;
}

TEST_F(GifUnitTest, GifPathStressCompactionNeverOverwritesUnreadBytes)
{
	// A fixed seed makes every run submit the same sequence. It must not be zero, since shifts and
	// XORs would keep it there.
	uint32_t rng = 0x2468ACE1;
	auto next = [&rng]() {
		rng ^= rng << 13;
		rng ^= rng >> 17;
		rng ^= rng << 5;
		return rng;
	};
	Bytes sent;
	const uint32_t target = stressBytes();
	uint8_t seed = 0;
	while (sent.size() < target)
	{
		// Packets of IMAGE data from 1 to 4096 quadwords, submitted in pieces of random size.
		const uint32_t qwc = 1 + next() % 4096;
		// The changing seed makes bytes of different packets differ, so data overwritten by a
		// later packet shows in the final comparison. It wraps at 256.
		const Bytes packet = TagWithData({qwc, true, 2, 0, 0}, qwc, seed += 37);
		for (size_t at = 0; at < packet.size();)
		{
			// Pieces are whole quadwords, 16 to 32768 bytes, cut short at the packet's end.
			const size_t n = std::min<size_t>(packet.size() - at, 16 * (1 + next() % 2048));
			const Bytes piece = slice(packet, at, at + n);
			// Each piece has to be taken in full, also when the buffer must first be compacted.
			ASSERT_EQ(submit(GifPath3Fifo, piece), n);
			at += n;
		}
		sent.insert(sent.end(), packet.begin(), packet.end());
	}
	const Bytes received = GsBytes();
	ASSERT_EQ(received.size(), sent.size());
	EXPECT_TRUE(received == sent) << "a byte changed before the GS thread read it";
	EXPECT_EQ(gifUnit.paths[GifPath3].pendingBytes.load(), 0);
	EXPECT_LT(gifUnit.paths[GifPath3].writePos, GifPathCapacity);
}

TEST_F(GifUnitTest, PacketThatNeverEndsIsHandedOverInsteadOfOverflowing)
{
	// Tags without EOP, 11 MB in all (more than the whole buffer), submitted so that every piece
	// ends inside a tag: the walk never stands at the end of the data between pieces.
	Bytes stream;
	for (int i = 0; i < 170; i++)
	{
		// Tag and data make exactly 65536 bytes, so 170 of them come to 11,141,120.
		const Bytes tag = TagWithData({4095, false, 2, 0, 0}, 4095, static_cast<uint8_t>(i));
		stream.insert(stream.end(), tag.begin(), tag.end());
	}
	size_t at = 0;
	// The first piece of 32 bytes shifts all later cuts, so each 65536-byte piece ends 32 bytes
	// into a tag. The last one is shortened to the 65504 bytes that remain.
	for (size_t n = 32; at < stream.size(); n = 65536)
	{
		n = std::min(n, stream.size() - at);
		ASSERT_EQ(submit(GifPath3Fifo, slice(stream, at, at + n)), n);
		at += n;
		ASSERT_LE(gifUnit.paths[GifPath3].writePos, GifPathCapacity);
	}
	EXPECT_TRUE(GsBytes() == stream);
}

TEST_F(GifUnitTest, FreezeRoundTripsThePathsAndRefusesABadRecord)
{
	// Again a tag with one and a half quadwords, so the save happens with unread data in the
	// buffer.
	const Bytes open = slice(imageOpen, 0, 40);
	submit(GifDirect, open);
	Transfers();
	FreezeBuffer saved;
	gifUnit.Freeze(saved);
	EXPECT_EQ(gifUnit.paths[GifPath2].pendingBytes.load(), 0) << "the save's space marker is consumed";
	const uint32_t stat = Stat();
	// Wipes the unit, so that what is checked after the load can come only from the record.
	gifUnit.Reset(false);

	FreezeBuffer load(saved.Bytes());
	gifUnit.Freeze(load);
	EXPECT_EQ(Stat(), stat);
	GifPath& path2 = gifUnit.paths[GifPath2];
	EXPECT_EQ(path2.writePos, 40u);
	EXPECT_EQ(0, std::memcmp(path2.data, open.data(), 40));
	EXPECT_EQ(path2.pendingBytes.load(), 0);
	// Supplying the last 8 bytes shows that the restored path can go on: the packet comes out
	// whole, the part before the save included.
	submit(GifDirect, slice(imageOpen, 40, imageOpen.size()));
	EXPECT_EQ(GsBytes(), imageOpen);

	// A write position past the buffer is refused.
	Bytes bad = saved.Bytes();
	// Byte offset into the saved record, 57 in sum, so the oversized position goes to byte 73. It
	// depends on the order and sizes of the fields that Freeze writes, so a change there has to be
	// carried over here.
	const size_t path1Fields = 32 + 1 + 4 + 12 + 4 + 4;
	const uint32_t huge = 0x7FFFFFFF;
	std::memcpy(&bad[path1Fields + 16], &huge, 4);
	FreezeBuffer badLoad(bad);
	EXPECT_THROW(gifUnit.Freeze(badLoad), Exception::BadStream);
}
}
