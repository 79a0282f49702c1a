// DMA address translation, tag loads and the MFIFO-empty signal.
#include "EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace eehwtest;

namespace
{
// Checks how DMA addresses become host pointers, and how tags, bus errors and an empty MFIFO show
// in the channel and status registers. The translation cases name an area and an offset, which
// areaBase helps turn into the expected pointer. The tests share the machine's registers, and the
// fixture's reset before each test lets them compare the whole status register at 0x1000E010.
enum class Area
{
	Ram,
	Scratchpad,
	ZeroRead,
	ZeroWrite
};

struct AddrCase
{
	uint32_t addr;
	bool write;
	Area area;
	uint32_t offset;
};

uint8_t* areaBase(Area a)
{
	switch (a)
	{
		case Area::Ram: return eeMemory->mainRam;
		case Area::Scratchpad: return eeMemory->scratchpad;
		case Area::ZeroRead: return eeMemory->zeroRead;
		default: return eeMemory->zeroWrite;
	}
}

class DmaAddressTest : public EeHwTest
{
};

TEST_F(DmaAddressTest, TranslationByRange)
{
	// Bit 31 selects the scratchpad, and the low 14 bits give the offset: 0x80004010 becomes 0x10.
	// Where neither RAM nor scratchpad answers, the write flag chooses between the zeroRead and
	// zeroWrite areas.
	const AddrCase cases[] = {
		{0x80000010, false, Area::Scratchpad, 0x10},
		{0x80004010, false, Area::Scratchpad, 0x10},   // 16 KB wrap
		{0x10000020, true, Area::Scratchpad, 0x20},
		{0x10003FF0, false, Area::Scratchpad, 0x3FF0},
		{0x00001238, false, Area::Ram, 0x1230},        // the quadword holding the address
		{0x20001230, false, Area::Ram, 0x1230},        // bits 29-30 ignored
		{0x60001230, true, Area::Ram, 0x1230},
		{0x01FFFFF0, false, Area::Ram, 0x1FFFFF0},
		{0x04000000, false, Area::ZeroRead, 0},
		{0x0FFFFFF0, true, Area::ZeroWrite, 0},
	};
	for (const AddrCase& c : cases)
	{
		uint8_t* p = dmaGetAddr(dmaChannel(2), c.addr, 2, c.write);
		EXPECT_EQ(p, areaBase(c.area) + c.offset) << std::hex << c.addr;
	}
	EXPECT_EQ(eeHwReg32(0x1000E010), 0u);
}

TEST_F(DmaAddressTest, AddressAboveTheScratchpadWindowIsABusError)
{
	ConsoleCapture capture;
	DmaChannelRegs& gif = dmaChannel(2);
	gif.chcr = 0x105;
	// The window at 0x10000000 is 16 KB long, so 0x10003FF0 is its last quadword and this is the
	// first address past it.
	EXPECT_EQ(dmaGetAddr(gif, 0x10004000, 2, false), nullptr);
	EXPECT_EQ(capture.CountLines("*QUARN*: DMA error: 10004000"), 1u);
	EXPECT_EQ(capture.CountLines("dmaGetAddr BUSERR"), 1u);
	// The error bit comes with the bit of the channel passed in, 1 << 2 here, and CHCR loses only
	// STR, bit 8.
	EXPECT_EQ(eeHwReg32(0x1000E010), DmacStatBits::Beis | (1u << 2));
	EXPECT_EQ(gif.chcr, 0x005u);
}

TEST_F(DmaAddressTest, ApplyTagLoadsFieldsOrReportsTheBusError)
{
	DmaChannelRegs& gif = dmaChannel(2);
	gif.chcr = 0x00000145;
	gif.qwc = 0x00070000;
	const uint32_t tag[4] = {0xA0020009, 0x1234, 0, 0};
	EXPECT_TRUE(gif.ApplyTag("Gif", tag));
	// The tag's upper half replaces that of CHCR and the lower half stays: 0xA002 joins 0x0145.
	// QWC takes only the tag's low 16 bits, 0x0009.
	EXPECT_EQ(gif.chcr, 0xA0020145u);
	EXPECT_EQ(gif.qwc, 0x00070009u) << "bits 16-31 keep what software wrote";

	ConsoleCapture capture;
	EXPECT_FALSE(gif.ApplyTag("Gif", nullptr));
	EXPECT_EQ(capture.CountLines("Gif BUSERR"), 1u);
	EXPECT_EQ(eeHwReg32(0x1000E010), DmacStatBits::Beis) << "no channel bit";
	EXPECT_EQ(gif.chcr, 0xA0020045u) << "the channel ends: STR cleared, the error is not reported again";
}

TEST_F(DmaAddressTest, Sif1TagReadLoadsTheSif1Channel)
{
	const uint32_t tag[4] = {0x30000004, 0x5000, 0, 0};
	std::memcpy(eeMemory->mainRam + 0x2000, tag, 16);
	DmaChannelRegs& sif1 = dmaChannel(6);
	sif1.chcr = 0x100;
	EXPECT_EQ(sif1ReadEeTag(0x2000), eeMemory->mainRam + 0x2000);
	EXPECT_EQ(sif1.chcr, 0x30000100u);
	EXPECT_EQ(sif1.Qwc16(), 4u);
	EXPECT_EQ(sif1ReadEeTag(0x10008000), nullptr);
	// Unlike ApplyTag with a null tag, a failed address lookup also sets the channel's own bit.
	EXPECT_EQ(eeHwReg32(0x1000E010), DmacStatBits::Beis | (1u << 6));
	EXPECT_EQ(sif1.chcr & Chcr::Str, 0u);
}

TEST_F(DmaAddressTest, CntTagMovesTadrToMadr)
{
	DmaChannelRegs& sif0 = dmaChannel(5);
	sif0.madr = 0x4440;
	sif0.tadr = 0x1000;
	// The tag ID is read from the top bits of CHCR: REF must leave TADR alone, while CNT copies
	// MADR, 0x4440, into it.
	sif0.chcr = uint32_t(TagRef) << 28;
	dmaChainCntSetTadr(sif0);
	EXPECT_EQ(sif0.tadr, 0x1000u);
	sif0.chcr = uint32_t(TagCnt) << 28;
	dmaChainCntSetTadr(sif0);
	EXPECT_EQ(sif0.tadr, 0x4440u);
}

TEST_F(DmaAddressTest, MfifoEmptyClearsTheDrainsFifoCount)
{
	// Fills bits 24-28 of both FIFO registers; the low 1 and 2 are markers that must survive. The
	// drain goes into bits 2-3 of 0x1000E000: 2 clears the count at 0x10003C00, 3 the one at
	// 0x10003020, and 0 and 1 clear neither.
	const uint32_t fqc = 0x1Fu << 24;
	for (uint32_t mfd = 0; mfd < 4; mfd++)
	{
		eeHwReg32(0x1000E010) = 0;
		eeHwReg32(0x1000E000) = 1 | (mfd << 2);
		eeHwReg32(0x10003C00) = fqc | 1;
		eeHwReg32(0x10003020) = fqc | 2;
		mfifoRaiseEmpty();
		EXPECT_EQ(eeHwReg32(0x1000E010), DmacStatBits::Meis) << mfd;
		EXPECT_EQ(eeHwReg32(0x10003C00), (mfd == 2 ? 0 : fqc) | 1) << mfd;
		EXPECT_EQ(eeHwReg32(0x10003020), (mfd == 3 ? 0 : fqc) | 2) << mfd;
	}
}

TEST_F(DmaAddressTest, ChannelNumbersOfRegisterBlocks)
{
	const uint32_t bases[10] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400, 0x1000C000,
		0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};
	for (int n = 0; n < 10; n++)
		EXPECT_EQ(dmaChannelNumber(bases[n]), n);
	EXPECT_EQ(dmaChannelNumber(0x1000B800), -1);
	EXPECT_EQ(dmaChannelNumber(0x1000E000), -1);
}
}
