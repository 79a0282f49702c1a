// The console's EE memory map: device windows without a plugin, the windows at 0x18000000 and
// 0x1A000000, VU memories, mirrors, the FIFO windows and the computed register reads.
#include "EeHwTestSupport.h"
#include "vif/Vif.h"

#include "hw/Counters.h"
#include "hw/EeHwRegisters.h"
#include "memory/EeMemoryMap.h"
#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "System/Plugins.h"
#include "ipu/Ipu.h"
#include "gif/GifUnit.h"
#include "ee/R5900.h"
#include "vu/VuRegisters.h"
#include "memory/vtlb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace eehwtest;

namespace
{
// Checks what guest loads and stores see at each window of the EE memory map, for the widths a
// window serves and for some it does not. Accesses go through the fixture's Read and Write helpers
// or the vtlbMem functions, and results are compared with the backing arrays, the unit states or
// captured console lines. For a miss, ClearCause must run before the access, because MissReported
// compares the COP0 registers and the pc with the values it sets. The FIFO tests use a fake GS
// whose queued quadwords are handed out through the GSreadFIFO2 hook.
class MemoryMapTest : public EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
	}
	static void ClearCause() { cpuRegs.CP0[Cop0::Cause] = 0; cpuRegs.CP0[Cop0::BadVAddr] = 0; cpuRegs.pc = 0x100004; }
	// A width a window does not serve is a TLB miss: one report line, no exception taken.
	static ::testing::AssertionResult MissReported(const ConsoleCapture& capture, uint32_t addr, bool store)
	{
		char line[64];
		std::snprintf(line, sizeof(line), "TLB Miss, addr=0x%x [%s]", addr, store ? "store" : "load");
		// Exactly one matching line is required, so a second miss at the same address and
		// direction in one capture would fail the check.
		if (capture.CountLines(line) != 1)
			return ::testing::AssertionFailure() << "no line \"" << line << "\" in:\n" << capture.Text();
		// 0x100004 is the marker ClearCause puts in pc; a taken exception would move pc or fill
		// Cause or BadVAddr.
		if (cpuRegs.CP0[Cop0::Cause] != 0 || cpuRegs.CP0[Cop0::BadVAddr] != 0 || cpuRegs.pc != 0x100004)
			return ::testing::AssertionFailure() << "an exception was taken";
		return ::testing::AssertionSuccess();
	}
};

TEST_F(MemoryMapTest, DeviceWindowsWorkWithNoPluginLoaded)
{
	ConsoleCapture capture;
	// 0xB4000010 & 0x5BFFFFFF = 0x10000010, the address expected in the log line; 0x14000022
	// becomes 0x10000022 in the same way.
	EXPECT_EQ(Read32(0xB4000010), 0u);  // the plugin sees the address masked with 0x5BFFFFFF
	EXPECT_EQ(capture.CountLines("DEV9 read32 10000010: 00000000"), 1u);
	Write16(0x14000022, 0xBEEF);
	EXPECT_EQ(capture.CountLines("DEV9 write16 10000022: beef"), 1u);
	EXPECT_EQ(vtlbMemRead16(0x1F900400), 0u);
	Write16(0x1F000400, 0x1234);
	EXPECT_EQ(vtlbMemRead8(0x1F402004), 0u);
	Write8(0x1F402005, 0x12);
	eeHwReset();  // calls the SPU2 reset entry
	ClearCause();
	EXPECT_EQ(vtlbMemRead8(0x1F000000), 0u);
	EXPECT_TRUE(MissReported(capture, 0x1F000000, false)) << "SPU2 has no 8-bit access";
}

TEST_F(MemoryMapTest, Window1AReadsCountAt06Only)
{
	// The count steps through 1, 2, 0 and starts over, one step for each 16-bit read of
	// 0x1A000006.
	const uint16_t expected[] = {1, 2, 0, 1};
	bus1A000006Counter = 0;
	for (uint16_t e : expected)
		EXPECT_EQ(vtlbMemRead16(0x1A000006), e);
	EXPECT_EQ(vtlbMemRead16(0x1A000004), 0u);
	// Still 1 from the last loop read: the read at 0x1A000004 gave 0 without stepping the counter.
	EXPECT_EQ(bus1A000006Counter, 1u);
	ClearCause();
	ConsoleCapture capture;
	Write16(0x1A000006, 5);
	EXPECT_EQ(capture.CountLines("TLB Miss"), 0u) << "16-bit writes are ignored";
	Write32(0x1A000000, 5);
	EXPECT_TRUE(MissReported(capture, 0x1A000000, true));
}

TEST_F(MemoryMapTest, Window18Reads16BitZeroOtherwiseMisses)
{
	ClearCause();
	ConsoleCapture capture;
	EXPECT_EQ(vtlbMemRead16(0x18000000), 0u);
	EXPECT_EQ(capture.CountLines("TLB Miss"), 0u);
	// The 8-bit read gives 0 like the 16-bit one; only the report line tells the miss apart.
	EXPECT_EQ(vtlbMemRead8(0x18000000), 0u);
	EXPECT_TRUE(MissReported(capture, 0x18000000, false));
}

TEST_F(MemoryMapTest, IopRegisterWindowWideAccessMisses)
{
	ClearCause();
	ConsoleCapture capture;
	// A nonzero start value, because a zero would hide whether the missed read wrote to its
	// destination.
	uint64_t d = 0x55;
	vtlbMemRead64(0x1F801000, &d);
	EXPECT_EQ(d, 0x55u) << "destination left alone";
	EXPECT_TRUE(MissReported(capture, 0x1F801000, false));
}

TEST_F(MemoryMapTest, MirrorsAndSegments)
{
	// The bytes are stored lowest address first, so the word reads 0x44332211 through the
	// uncached, cached and physical addresses alike.
	std::memcpy(eeMemory->rom, "\x11\x22\x33\x44", 4);
	for (uint32_t a : {0xBFC00000u, 0x9FC00000u, 0x1FC00000u})
		EXPECT_EQ(Read32(a), 0x44332211u) << std::hex << a;
	iopMemory[0x100] = 0x5A;
	// 0x1C200100 lies 2 MB above 0x1C000100, so IOP memory repeats after 2 MB.
	EXPECT_EQ(vtlbMemRead8(0x1C200100), 0x5A);
	// VU0 data memory is 4 KB and repeats: offsets 0x5000 and 0x4000 both reach Mem[0].
	Write8(0x11005000, 0x77);
	EXPECT_EQ(VU0.Mem[0], 0x77);
	EXPECT_EQ(vtlbMemRead8(0x11004000), 0x77);
	EXPECT_EQ(Read32(0x03000000), 0u) << "unconnected space";
	uint64_t d = 0x55;
	vtlbMemRead64(0x03000000, &d);
	// Unconnected space overwrites the destination with 0, unlike the missed 64-bit read of the
	// IOP register window.
	EXPECT_EQ(d, 0u);
}

std::vector<std::pair<uint32_t, uint32_t>> vuClears;

void recordVuClear(uint32_t offset, uint32_t size)
{
	vuClears.push_back({offset, size});
}

TEST_F(MemoryMapTest, MicroMemoryWritesClearCodeOnlyWhenTheyChangeIt)
{
	vuClears.clear();
	auto saved = vu0CpuClear;
	// The recorder takes the place of the VU0 provider's clear function, so the test sees the
	// offset and size of each request.
	vu0CpuClear = recordVuClear;
	VU0.Micro[0x123] = 0x42;
	// Writes the value already stored, so no compiled code becomes stale and no clear is expected.
	Write8(0x11000123, 0x42);
	EXPECT_TRUE(vuClears.empty());
	Write8(0x11001123, 0x43);  // the 4 KB memory seen again
	EXPECT_EQ(VU0.Micro[0x123], 0x43);
	ASSERT_EQ(vuClears.size(), 1u);
	// The mirror offset 0x1123 is folded to 0x123, and the one-byte write asks for an 8-byte
	// clear.
	EXPECT_EQ(vuClears[0], std::make_pair(0x123u, 8u));
	const mem128_t q = {{1, 2}};
	vtlbMemWrite128(0x11000200, &q);
	EXPECT_EQ(vuClears.back(), std::make_pair(0x200u, 16u));
	vu0CpuClear = saved;
}

// --- FIFO windows ---

mem128_t quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	mem128_t q;
	q.uw[0] = a;
	q.uw[1] = b;
	q.uw[2] = c;
	q.uw[3] = d;
	return q;
}

bool sameQuad(const mem128_t& x, const mem128_t& y)
{
	return std::memcmp(&x, &y, 16) == 0;
}

// A GS that gives back the queued quadwords through the VIF1 FIFO.
std::vector<mem128_t> gsDownload;

// Hands out quadwords from the front of gsDownload. At least qwc entries must be queued, because
// front() on an empty vector is undefined.
void readGsDownload(uint8_t* dest, uint32_t qwc)
{
	for (uint32_t i = 0; i < qwc; i++)
	{
		std::memcpy(dest + 16 * i, &gsDownload.front(), 16);
		gsDownload.erase(gsDownload.begin());
	}
}

// Queues the quadwords and sets both the unit's count and VIF1 STAT to match: direction bit 23
// plus the count from bit 24. Two quadwords give 0x02800000.
void ServeGsDownload(std::vector<mem128_t> quadwords)
{
	gsDownload = std::move(quadwords);
	GSreadFIFO2 = readGsDownload;
	vif1State.gsDownloadQwc = static_cast<uint32_t>(gsDownload.size());
	eeHwReg32(0x10003C00) = (1u << 23) | (vif1State.gsDownloadQwc << 24);
}

TEST_F(MemoryMapTest, FifoWindowWritesBuildQuadwords)
{
	Write32(0x10004008, 0x07001234);  // word 2 of the quadword: VIF0 MARK
	EXPECT_EQ(vifReg(0, VifMark), 0x1234u);
	// Offset 8 selects the upper half; the missing lower half is filled with zeros, and 0x22222222
	// lands in word 2.
	Write64(0x10006008, 0x1111111122222222ull);
	ASSERT_EQ(gifUnit.paths[GifPath3].writePos, 16u);
	mem128_t gif;
	std::memcpy(&gif, gifUnit.paths[GifPath3].data, 16);
	EXPECT_TRUE(sameQuad(gif, quad(0, 0, 0x22222222, 0x11111111)));
	const mem128_t q = quad(1, 2, 3, 4);
	// Address bit 4 picks the IPU FIFO: clear for output at 0x10007000, set for input at
	// 0x10007010.
	vtlbMemWrite128(0x10007000, &q);
	EXPECT_EQ(ipuBitBuffer.ifc, 0u) << "the output FIFO's addresses drop writes";
	vtlbMemWrite128(0x10007010, &q);
	ASSERT_EQ(ipuBitBuffer.ifc, 1u);
	EXPECT_TRUE(sameQuad(ipuInFifo.data[0], q));
}

TEST_F(MemoryMapTest, NarrowFifoWriteReadsAQuadwordFirst)
{
	ServeGsDownload({quad(0x07001144, 5, 6, 7)});
	// Byte 1 of 0x07001144 is 0x11. The write takes the queued quadword from the FIFO, replaces
	// that byte with 0xAB and sends the result on.
	Write8(0x10005001, 0xAB);
	EXPECT_TRUE(gsDownload.empty());
	// The merged word 0x0700AB44 reached VIF1 as a MARK command.
	EXPECT_EQ(vifReg(1, VifMark), 0xAB44u);
}

TEST_F(MemoryMapTest, FifoWindowReads)
{
	ServeGsDownload({quad(1, 2, 3, 4), quad(5, 6, 7, 8)});
	uint64_t d;
	// Each 64-bit read takes a whole quadword and returns the half its address selects, so words 1
	// and 2 are lost here.
	vtlbMemRead64(0x10005008, &d);
	EXPECT_EQ(d, 0x0000000400000003ull) << "upper half of the first quadword";
	vtlbMemRead64(0x10005000, &d);
	EXPECT_EQ(d, 0x0000000600000005ull) << "lower half of the next";

	const mem128_t out = quad(9, 9, 9, 9);
	ipuOutFifoWrite(&out, 1);
	mem128_t q = quad(1, 1, 1, 1);
	// q starts nonzero to show that reading the input FIFO's address returns zeros. The output
	// count read afterwards is still 1, so nothing was taken.
	vtlbMemRead128(0x10007010, &q);
	EXPECT_TRUE(sameQuad(q, quad(0, 0, 0, 0)));
	EXPECT_EQ((Read32(0x10002010) >> 4) & 0xf, 1u);
	vtlbMemRead128(0x10007000, &q);
	EXPECT_TRUE(sameQuad(q, quad(9, 9, 9, 9)));
	EXPECT_EQ(Read32(0x10004000), 0u);
}

// --- Computed reads ---

TEST_F(MemoryMapTest, OphFlagHackCyclesGifStatReads)
{
	g_emuConfig.Gamefixes.OPHFlagHack = true;
	eeHwReg32(0x10003020) = 0xFFFFFFFF;
	// Bits 9-11 are zero on every other read and go through 3, 5, 7 in between, so the pattern
	// repeats after six reads.
	const uint32_t seen[] = {0, 3, 0, 5, 0, 7, 0, 3};
	for (uint32_t bits : seen)
		EXPECT_EQ(Read32(0x10003020), (0xFFFFFFFF & ~0xE00u) | (bits << 9));
	// The next values due are 0 and then 5. If this read advanced the counter, the 16-bit read
	// would already see 5.
	vtlbMemRead8(0x10003021);
	EXPECT_EQ(vtlbMemRead16(0x10003020), uint16_t(0xFFFF & ~0xE00u)) << "a 16-bit read advances the counter";
	EXPECT_EQ(Read32(0x10003020), (0xFFFFFFFF & ~0xE00u) | (5u << 9)) << "the 8-bit read did not advance it";
}

TEST_F(MemoryMapTest, ComputedDmaReads)
{
	g_emuConfig.Gamefixes.VIFFIFOHack = true;
	eeHwReg32(0x10009010) = 0x1000;
	// Only the low half of QWC counts: 3 quadwords * 16 = 0x30, so MADR reads 0x1030 although
	// 0x1000 stays stored.
	eeHwReg32(0x10009020) = 0x10003;
	EXPECT_EQ(Read32(0x10009010), 0x1030u);
	g_emuConfig.Gamefixes.VIFFIFOHack = false;
	EXPECT_EQ(Read32(0x10009010), 0x1000u);

	// The GIF channel reads without STR while PATH3 is masked, APATH is idle and VIF1 DMA is
	// stopped. The later steps break one of the last two conditions at a time, and STR shows
	// again.
	eeHwReg32(0x1000A000) = 0x105;
	eeHwReg32(0x10003020) = 0x2;  // M3P, APATH idle
	EXPECT_EQ(Read32(0x1000A000), 0x005u);
	EXPECT_EQ(eeHwReg32(0x1000A000), 0x105u);
	eeHwReg32(0x10003020) = 0x2 | (3u << 10);
	EXPECT_EQ(Read32(0x1000A000), 0x105u) << "PATH3 active";
	eeHwReg32(0x10003020) = 0x2;
	eeHwReg32(0x10009000) = 0x100;
	EXPECT_EQ(Read32(0x1000A000), 0x105u) << "VIF1 DMA running";
}

TEST_F(MemoryMapTest, NarrowReadsSeeStoredBytesNotLiveCounts)
{
	// Stored word and live count differ on purpose: the 8-bit read gives 0xCD from the register
	// block, the 16-bit read gives 0x1234 from the counter.
	eeHwReg32(0x10000000) = 0x0000ABCD;
	eeCounters[0].count = 0x1234;
	EXPECT_EQ(vtlbMemRead8(0x10000000), 0xCD);
	EXPECT_EQ(vtlbMemRead16(0x10000000), 0x1234);
}
}
