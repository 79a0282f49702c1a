// The IOP memory map: mirrors, unmapped pages, ROM, isolate cache, device pages, the SIF page
// rules and accesses at the end of an area.
#include "IopTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "iop/IopDevices.h"

#include <cstring>
#include <vector>

using namespace IopTestSupport;

namespace
{
class IopMemoryTest : public IopTest
{
protected:
	static uint32_t& sbus(uint32_t eeAddr) { return eeHwReg32(eeAddr); }
};

TEST_F(IopMemoryTest, RamMirrorsAndSegments)
{
	iopMemStore8(0x00100000, 0x5a);
	for (uint32_t addr : {0x00100000u, 0x00300000u, 0x80100000u, 0xa0500000u, 0x00700000u})
		EXPECT_EQ(iopMemLoad8(addr), 0x5a) << std::hex << addr;
	EXPECT_EQ(iopMemLoad8(0x00800000), 0);
	iopMemStore32(0xfffe0130, 0x11223344);
	EXPECT_EQ(iopMemLoad32(0xfffe0130), 0u);
}

TEST_F(IopMemoryTest, RomIsReadOnlyAndSharedWithTheEe)
{
	eeMemory->rom[0] = 0x42;
	eeMemory->rom1[0x10] = 0x17;
	iopMemStore8(0xbfc00000, 0x99);
	EXPECT_EQ(iopMemLoad8(0xbfc00000), 0x42);
	EXPECT_EQ(iopMemLoad8(0x1e000010), 0x17);
}

int clearCalls;
uint32_t clearedAddr;
const IopCpuProvider countingProvider = {nullptr, nullptr, nullptr, nullptr,
	[](uint32_t addr, uint32_t) {
		++clearCalls;
		clearedAddr = addr;
	},
	nullptr, nullptr, nullptr};

TEST_F(IopMemoryTest, StoresClearCompiledCodeUnlessCacheIsIsolated)
{
	iopCpu = &countingProvider;
	clearCalls = 0;
	iopMemStore16(0x00001236, 0xbeef);
	EXPECT_EQ(clearCalls, 1);
	EXPECT_EQ(clearedAddr, 0x1234u);

	iopRegs.cop0[IopCop0::Status] |= IopStatusIsolateCache;
	iopMemStore32(0x00001234, 0x12345678);
	EXPECT_EQ(clearCalls, 1);
	EXPECT_EQ(iopMemLoad16(0x00001236), 0xbeef);
	// Device pages still take stores.
	iopMemStore32(0x1d000010, 0xcafe0001);
	EXPECT_EQ(sbus(0x1000f210), 0xcafe0001u);
	iopCpu = &iopInterpCpu;
}

uint32_t spu2Reads;
TEST_F(IopMemoryTest, CdvdAndSpu2PagesByWidth)
{
	spu2Reads = 0;
	spu2Plugin.read = [](uint32_t) -> uint16_t {
		++spu2Reads;
		return 0x1234;
	};
	EXPECT_EQ(iopMemLoad16(0x1f900100), 0x1234);
	EXPECT_EQ(iopMemLoad8(0x1f900100), 0);
	EXPECT_EQ(iopMemLoad32(0x1f900100), 0u);
	EXPECT_EQ(spu2Reads, 1u);
	EXPECT_EQ(iopMemLoad16(0x1f402004), 0);  // only bytes reach the CDVD registers
}

TEST_F(IopMemoryTest, Page3WordStoreWritesTheLowHalfOnly)
{
	iopHwReg32(0x1f803800) = 0xaaaabbbb;
	iopMemStore32(0x1f803800, 0x12345678);
	EXPECT_EQ(iopHwReg32(0x1f803800), 0xaaaa5678u);
}

struct SifCase
{
	const char* name;
	int bits;
	bool store;
	uint32_t addr, value;
	uint32_t regAddr, regBefore, regAfter, loaded;
};

class SifPageTest : public IopMemoryTest, public ::testing::WithParamInterface<SifCase>
{
};

TEST_P(SifPageTest, RoutesToTheSbusRegisters)
{
	const SifCase& c = GetParam();
	sbus(c.regAddr) = c.regBefore;
	uint32_t got = 0;
	if (c.store)
		c.bits == 16 ? iopMemStore16(c.addr, static_cast<uint16_t>(c.value)) : iopMemStore32(c.addr, c.value);
	else
		got = c.bits == 16 ? iopMemLoad16(c.addr) : iopMemLoad32(c.addr);
	EXPECT_EQ(sbus(c.regAddr), c.regAfter);
	if (!c.store)
	{
		EXPECT_EQ(got, c.loaded);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, SifPageTest,
	::testing::Values(SifCase{"F240Load32", 32, false, 0x1d000040, 0, 0x1000f240, 0x00000100, 0x00000100, 0xf0000102},
		SifCase{"F240Load16", 16, false, 0x1d000040, 0, 0x1000f240, 0x00010100, 0x00010100, 0x0102},
		SifCase{"F200StoreIgnored", 32, true, 0x1d000000, 0x1234, 0x1000f200, 0x55, 0x55, 0},
		SifCase{"F220ClearsBits", 32, true, 0x1d000020, 0x0f, 0x1000f220, 0xff, 0xf0, 0},
		SifCase{"F230SetsBits", 32, true, 0x1d000030, 0x0f, 0x1000f230, 0xf0, 0xff, 0},
		SifCase{"F210LowHalf", 16, true, 0x1d000010, 0xbeef, 0x1000f210, 0x12345678, 0x1234beef, 0},
		SifCase{"F260Cleared", 32, true, 0x1d000060, 0x1, 0x1000f260, 0x77, 0, 0},
		// F240: v & 0xa0 clears bits 12, 14, 15 and sets 13; then the bits of v & 0xf0 toggle as a group.
		SifCase{"F240ResetAndToggle", 32, true, 0x1d000040, 0x20, 0x1000f240, 0x0000d000, 0x00002020, 0},
		SifCase{"F240ToggleOff", 32, true, 0x1d000040, 0x40, 0x1000f240, 0x00000040, 0x00000000, 0},
		SifCase{"F240HalfKeepsUpper", 16, true, 0x1d000040, 0x40, 0x1000f240, 0xffff0000, 0xffff0040, 0}),
	[](const ::testing::TestParamInfo<SifCase>& info) { return std::string(info.param.name); });

TEST_F(IopMemoryTest, SifByteStoresLogAndStayInTheSifArea)
{
	CapturedConsole console;
	sbus(0x1000f210) = 0x1111;
	iopMemStore8(0x1d000010, 0xab);
	EXPECT_EQ(sbus(0x1000f210), 0x1111u);
	EXPECT_EQ(iopMemLoad8(0x1d000010), 0xab);
	EXPECT_NE(console.Text().find("sw8 [0x1D000010]=0x000000AB"), std::string::npos);
	iopMemStore16(0x1d000000, 0x7788);
	EXPECT_EQ(iopMemLoad8(0x1d000000), 0x88);
	// A program storing bytes there in a loop is reported once.
	iopMemStore8(0x1d000011, 0xcd);
	EXPECT_EQ(iopMemLoad8(0x1d000011), 0xcd);
	EXPECT_EQ(console.Text().find("sw8 [0x1D000011]"), std::string::npos);
}

// Accesses that would run past the end of an area wrap inside it instead of reaching other host memory.
TEST_F(IopMemoryTest, AccessesAtTheEndOfAnAreaStayInside)
{
	uint8_t* sif = iopMemory + IopMemoryArea1D00;
	sif[0xff] = 0x11;
	sif[0x00] = 0x22;
	EXPECT_EQ(iopMemLoad8(0x1d00ffff), 0x11);  // offsets beyond 256 bytes fold into the area
	iopMemStore32(0x1d0000fe, 0x44332211);    // no register decodes there: the sif area, wrapped
	EXPECT_EQ(sif[0xfe], 0x11);
	EXPECT_EQ(sif[0xff], 0x22);
	EXPECT_EQ(sif[0x00], 0x33);
	EXPECT_EQ(sif[0x01], 0x44);

	iopHwRegs[0xffff] = 0xaa;
	iopHwRegs[0x0000] = 0xbb;
	EXPECT_EQ(iopMemLoad16(0x1f80ffff), 0xbbaa);
	iopMemStore32(0x1f80fffe, 0x01020304);
	EXPECT_EQ(iopHwRegs[0xfffe], 0x04);
	EXPECT_EQ(iopHwRegs[0x0001], 0x01);
}

TEST_F(IopMemoryTest, DmaCopiesWrapAtTheEndOfRam)
{
	const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	iopDmaWrite(0x1ffffc, data, sizeof(data));
	EXPECT_EQ(iopMemLoad32(0x1ffffc), 0x04030201u);
	EXPECT_EQ(iopMemLoad32(0x000000), 0x08070605u);
	uint8_t back[8] = {};
	iopDmaRead(0x3ffffc, back, sizeof(back));
	EXPECT_EQ(std::memcmp(back, data, sizeof(data)), 0);
	EXPECT_EQ(iopDmaPointer(0x80201000), iopMemory + 0x1000);
}

// The fetch's in-place and empty-page shortcuts read what the word load reads, on every kind of
// page: RAM, ROM, nothing mapped (low, kseg2), the registers, SIF and the DEV9 device.
TEST_F(IopMemoryTest, FetchReadsWhatTheWordLoadReads)
{
	iopMemStore32(0x00001000, 0x24020005);
	eeMemory->rom[0x20] = 0x0d;
	iopHwRegs[0x0010] = 0x01;
	const Dev9Plugin saved = dev9Plugin;
	dev9Plugin.read32 = [](uint32_t addr) { return addr ^ 0x5a5a0000u; };
	for (uint32_t addr : {0x80001000u, 0xbfc00020u, 0x00800000u, 0xc0800000u, 0xfffe0130u, 0x1f800010u,
			 0x1d000010u, 0x10000004u, 0x00001002u})
		EXPECT_EQ(iopMemFetch32(addr), iopMemLoad32(addr)) << std::hex << addr;
	EXPECT_EQ(iopMemFetch32(0x10000004), 0x4a5a0004u);
	EXPECT_EQ(iopMemFetch32(0x00800000), 0u);
	dev9Plugin = saved;
}

TEST_F(IopMemoryTest, ReadPointerFollowsTheTable)
{
	EXPECT_EQ(iopGetReadPointer(0x80001234), iopMemory + 0x1234);
	EXPECT_EQ(iopGetReadPointer(0x00800000), nullptr);
	EXPECT_EQ(iopGetReadPointer(0xbfc00010), eeMemory->rom + 0x10);
	// The SIF page holds 256 bytes: the rest of its 64 KB is not mapped.
	uint32_t left = 0;
	EXPECT_EQ(iopPagePointer(iopPageReadTable, 0x1d0000ff, left), iopMemory + IopMemoryArea1D00 + 0xff);
	EXPECT_EQ(left, 1u);
	EXPECT_EQ(iopGetReadPointer(0x1d000100), nullptr);
	EXPECT_EQ(iopPagePointer(iopPageReadTable, 0x8000fff0, left), iopMemory + 0xfff0);
	EXPECT_EQ(left, 16u);
}
}

namespace
{
// The words a recompiler reads without looking at the event schedule after them: each must read
// as its image and leave the hardware page and the processor as they were.
TEST_F(IopMemoryTest, PlainLoadsReadTheImageAndChangeNothing)
{
	const struct
	{
		uint32_t addr;
		bool plain;
	} cases[] = {
		{0xbf801070, true},   // IREG, kseg1
		{0x1f801074, true},   // IMASK
		{0x9f8010a8, true},   // DMA 2 CHCR, kseg0
		{0xbf801528, true},   // DMA 9 CHCR
		{0xbf801450, true},   // page 1, no routine
		{0xbf802070, true},   // page 2 image
		{0xbf801078, false},  // ICTRL: the read clears it
		{0xbf801040, false},  // SIO data
		{0xbf801044, false},  // SIO status
		{0xbf801100, false},  // counter 0 count
		{0xbf801480, false},  // counter 3 count
		{0xbf801600, false},  // USB
		{0xbf8010c0, false},  // SPU2 memory address
		{0xbf801500, false},
		{0xbf80146c, true},   // beside the DEV9 halfword
		{0xbf808264, false},  // page 8 (SIO2)
		{0xbf402004, false},  // CDVD
		{0x00001000, false},  // RAM
		{0xbfc00000, false},  // ROM
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << std::hex << c.addr);
		EXPECT_EQ(iopMemLoad32IsPlain(c.addr), c.plain);
		if (!c.plain)
			continue;
		iopHwReg32(c.addr & 0x1fffffff) = 0x13572468;
		std::vector<uint8_t> hwBefore(iopHwRegs, iopHwRegs + 0x10000);
		const IopCpuState regsBefore = iopRegs;
		const uint32_t scheduledBefore = iopEventsScheduled;
		EXPECT_EQ(iopMemLoad32(c.addr), 0x13572468u);
		EXPECT_EQ(std::memcmp(hwBefore.data(), iopHwRegs, hwBefore.size()), 0);
		EXPECT_EQ(std::memcmp(&regsBefore, &iopRegs, sizeof(iopRegs)), 0);
		EXPECT_EQ(iopEventsScheduled, scheduledBefore);
	}
}
}
