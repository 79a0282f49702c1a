// SIF0 and SIF1 between EE memory and an IOP side driven by its DMA registers: tags of both
// sides, FIFO filling and draining, end interrupts with their cycle counts, and the freeze.
#include "hw/EeHwRegisters.h"
#include "System/Base/FreezeStream.h"
#include "iop/IopCpu.h"
#include "memory/Memory.h"
#include "TestSupport/MachineMemory.h"
#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "sif/Sif.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
VmHostMemory& Machine()
{
	return testMachineMemory();
}

// Finds the register word by the low 16 bits of the address, so a full IOP address and its bare
// offset reach the same storage. The access goes straight to the array, past the register write
// handlers.
uint32_t& IopReg(uint32_t addr)
{
	return *reinterpret_cast<uint32_t*>(&iopHwRegs[addr & 0xFFFF]);
}

uint32_t* EeWords(uint32_t addr)
{
	return reinterpret_cast<uint32_t*>(eeMemory->mainRam + addr);
}

uint32_t* IopWords(uint32_t addr)
{
	return reinterpret_cast<uint32_t*>(iopMemory + addr);
}

// Values for an EE channel's chcr: 0x100 starts it and 1 << 2 selects chain mode, where tags in
// memory steer the transfer. Str alone gives normal mode, which moves Qwc16() quadwords from madr.
constexpr uint32_t Str = 0x100;
constexpr uint32_t Chain = 1u << 2;

class Sif : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Machine().ResetAll();
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
		std::memset(&iopRegs, 0, sizeof(iopRegs));
		cpuRegs.interruptPending = 0;
		cpuRegs.cycle = 5000;
		sifReset();
		// Enables the DMAC. With 0 here a start through dmaChcrWrite would just be queued, and the
		// line has to follow the memset of eeHwRegs, which would clear it again.
		eeHwReg32(EeHwAddr::DmacCtrl) = 1;
	}

	static void IopTag(uint32_t at, uint32_t w0, uint32_t w1, uint32_t w2 = 0, uint32_t w3 = 0)
	{
		uint32_t* p = IopWords(at);
		p[0] = w0;
		p[1] = w1;
		p[2] = w2;
		p[3] = w3;
	}

	// Packs the interrupt request into bit 31, the id from bit 28 and the quadword count into the
	// low bits, with the address in the next word. EeTag(0x10000, 1, 2, 0) stores 0x10000002 and
	// 0. A count of 0x10000 or more would run into the higher fields.
	static void EeTag(uint32_t at, uint32_t id, uint32_t qwc, uint32_t addr, bool irq = false)
	{
		uint32_t* p = EeWords(at);
		p[0] = (irq ? 0x80000000u : 0) | (id << 28) | qwc;
		p[1] = addr;
		p[2] = 0;
		p[3] = 0;
	}

	// The delta means something while the source's pending bit is set, so that is checked first.
	// EXPECT records a failure and goes on, so a value comes back either way.
	static int32_t EeDelay(uint32_t source)
	{
		EXPECT_TRUE(cpuRegs.interruptPending & (1u << source));
		return cpuRegs.interruptDelta[source];
	}

	static int32_t IopDelay(uint32_t event)
	{
		EXPECT_TRUE(iopRegs.interrupt & (1u << event));
		return iopRegs.eventDelta[event];
	}
};

// Starting at 126, five words land at 126, 127, 0, 1 and 2, which leaves writePos at 126 + 5 - 128
// = 3. The read of 0 words must leave count alone.
TEST_F(Sif, FifoCopiesAroundTheWrap)
{
	SifWordFifo fifo{};
	fifo.readPos = fifo.writePos = 126;
	const uint32_t in[5] = {1, 2, 3, 4, 5};
	fifo.Write(in, 5);
	EXPECT_EQ(fifo.writePos, 3u);
	EXPECT_EQ(fifo.data[127], 2u);
	EXPECT_EQ(fifo.data[0], 3u);
	uint32_t out[5] = {};
	fifo.Read(out, 0);
	EXPECT_EQ(fifo.count, 5u);
	fifo.Read(out, 5);
	EXPECT_EQ(std::vector<uint32_t>(out, out + 5), std::vector<uint32_t>(in, in + 5));
	EXPECT_EQ(fifo.count, 0u);
	EXPECT_EQ(fifo.readPos, 3u);
}

TEST_F(Sif, Sif0BlockOfFiveWordsMovesEight)
{
	// IOP tag: 5 words from 0x1000, last block; its words 2-3 are the EE tag (end, 2 quadwords).
	for (uint32_t i = 0; i < 8; i++)
		IopWords(0x1000)[i] = 0xA0000000 + i;
	// Bit 30 of word 0 marks the last block. The count of 5 is rounded up to whole quadwords, 8
	// words, which agrees with the 2 quadwords of the EE tag, so both addresses advance by 0x20.
	IopTag(0x200, 0x40001000, 5, (7u << 28) | 2, 0x100000);
	IopReg(IopSif0Madr + IopDmaTadr) = 0x200;
	dmaChannel(5).chcr = Str | Chain;

	dmaSif0();
	sif0Run();

	for (uint32_t i = 0; i < 8; i++)
		EXPECT_EQ(EeWords(0x100000)[i], 0xA0000000 + i) << i;
	EXPECT_EQ(dmaChannel(5).Qwc16(), 0u);
	EXPECT_EQ(dmaChannel(5).madr, 0x100020u);
	EXPECT_EQ(IopReg(IopSif0Madr), 0x1020u);
	EXPECT_EQ(IopReg(IopSif0Madr + IopDmaTadr), 0x210u);
	EXPECT_FALSE(sif0State.eeBusy);
	EXPECT_FALSE(sif0State.iopBusy);
	EXPECT_EQ(sif0State.fifo.count, 0u);
	EXPECT_EQ(EeDelay(EeIrqSif0), 2 * 2);      // twice the quadwords
	EXPECT_EQ(IopDelay(9), 8 / 4);              // words / 4
	EXPECT_EQ(eeHwReg32(EeHwAddr::SbusF240) & 0x2020, 0u);
}

TEST_F(Sif, Sif0IopFirstFillsTheFifoThenTheEeDrains)
{
	const uint32_t words = 200;
	for (uint32_t i = 0; i < words; i++)
		IopWords(0x4000)[i] = i * 3 + 1;
	IopTag(0x300, 0x40004000, words, (7u << 28) | (words / 4), 0x200000);
	IopReg(IopSif0Madr + IopDmaTadr) = 0x300;

	// With the EE channel not started, the IOP side runs until the FIFO is full: 4 words of EE tag
	// and 124 of data make 128, so 200 - 124 = 76 words remain in iopCounter.
	sif0Run();
	EXPECT_EQ(sif0State.fifo.count, 128u);
	EXPECT_EQ(sif0State.iopCounter, words - 124);

	dmaChannel(5).chcr = Str | Chain;
	dmaSif0();
	for (uint32_t i = 0; i < words; i++)
		ASSERT_EQ(EeWords(0x200000)[i], i * 3 + 1) << i;
	EXPECT_FALSE(sif0State.eeBusy);
	EXPECT_FALSE(sif0State.iopBusy);
	EXPECT_EQ(EeDelay(EeIrqSif0), 2 * 50);
	// The EE start restarts both counts: the IOP moved 76 words after it.
	EXPECT_EQ(IopDelay(9), 76 / 4);
}

TEST_F(Sif, Sif0EeTagWithTieEndsAfterItsData)
{
	// Bit 30 is set in the second IOP tag alone, so the IOP side runs through both. The first EE
	// tag has bit 31 set, which together with Chcr::Tie ends the EE side after that tag's one
	// quadword, although its id would let the chain go on.
	IopTag(0x200, 0x00001000, 4, (1u << 28) | 0x80000000u | 1, 0x100000);
	IopTag(0x210, 0x40001010, 4, (1u << 28) | 1, 0x100100);
	IopReg(IopSif0Madr + IopDmaTadr) = 0x200;
	dmaChannel(5).chcr = Str | Chain | Chcr::Tie;
	dmaSif0();
	sif0Run();
	EXPECT_FALSE(sif0State.eeBusy) << "ended by TIE and the IRQ bit";
	EXPECT_EQ(EeDelay(EeIrqSif0), 2);
	// The second block (its EE tag and data) waits in the FIFO for the next EE start.
	EXPECT_FALSE(sif0State.iopBusy);
	EXPECT_EQ(sif0State.fifo.count, 8u);
	EXPECT_EQ(dmaChannel(5).madr, 0x100010u);
}

TEST_F(Sif, Sif1ChainMovesEeWordsToTheIop)
{
	// cnt tag with 2 quadwords (IOP tag + 4 words), then end tag with 1 quadword.
	EeTag(0x10000, 1, 2, 0);
	uint32_t* data = EeWords(0x10010);
	data[0] = 0x40008000;  // IOP tag: to 0x8000, last block
	data[1] = 5;           // five words, not rounded
	data[2] = data[3] = 0;
	for (uint32_t i = 0; i < 4; i++)
		data[4 + i] = 0xB0 + i;
	// The data of a cnt tag follows the tag itself, so the next tag lies at 0x10010 + 2 * 16 =
	// 0x10030. The end tag still brings its own quadword and leaves tadr pointing at itself.
	EeTag(0x10030, 7, 1, 0);
	for (uint32_t i = 0; i < 4; i++)
		EeWords(0x10040)[i] = 0xC0 + i;
	DmaChannelRegs& ch = dmaChannel(6);
	ch.tadr = 0x10000;
	ch.chcr = Str | Chain;

	// The IOP side starts first with nothing to read; the EE start then feeds it until both end.
	// Three quadwords are 12 words: 4 for the IOP tag, 5 delivered and 3 left over.
	sif1Run();
	dmaSif1();

	const uint32_t expected[5] = {0xB0, 0xB1, 0xB2, 0xB3, 0xC0};
	for (uint32_t i = 0; i < 5; i++)
		EXPECT_EQ(IopWords(0x8000)[i], expected[i]) << i;
	EXPECT_EQ(IopWords(0x8000)[5], 0u);
	EXPECT_EQ(sif1State.fifo.count, 3u) << "the rest of the last quadword stays";
	EXPECT_FALSE(sif1State.eeBusy);
	EXPECT_FALSE(sif1State.iopBusy);
	EXPECT_EQ(EeDelay(EeIrqSif1), 2 * 3);
	EXPECT_EQ(IopDelay(10), 1) << "one step of 4 words and one of 1 word, as words / 4";
	EXPECT_EQ(ch.tadr, 0x10030u);
}

TEST_F(Sif, Sif1NormalModeEndsWhenQwcRunsOut)
{
	// Normal mode has no EE tags: the first quadword at madr enters the FIFO like data, and the
	// IOP side reads it as its tag. The 8 words fit in the FIFO, so the EE side ends before
	// sif1Run is called.
	uint32_t* data = EeWords(0x20000);
	data[0] = 0x40009000;
	data[1] = 4;
	for (uint32_t i = 0; i < 4; i++)
		data[4 + i] = 0xD0 + i;
	DmaChannelRegs& ch = dmaChannel(6);
	ch.madr = 0x20000;
	ch.SetQwc16(2);
	ch.chcr = Str;
	dmaSif1();
	EXPECT_FALSE(sif1State.eeBusy);
	EXPECT_EQ(EeDelay(EeIrqSif1), 4);
	sif1Run();
	EXPECT_EQ(IopWords(0x9000)[3], 0xD3u);
	EXPECT_EQ(IopDelay(10), 1);
}

TEST_F(Sif, Sif1CallOrReturnTagEndsTheEeSide)
{
	for (uint32_t id : {5u, 6u})
	{
		// Starts afresh for each id, so the second is not judged by the interrupt bit the first
		// left pending.
		SetUp();
		EeTag(0x10000, id, 1, 0);
		DmaChannelRegs& ch = dmaChannel(6);
		ch.tadr = 0x10000;
		ch.chcr = Str | Chain;
		dmaSif1();
		EXPECT_FALSE(sif1State.eeBusy) << id;
		EXPECT_EQ(ch.tadr, 0x10000u);
		EXPECT_EQ(sif1State.fifo.count, 0u);
		EXPECT_TRUE(cpuRegs.interruptPending & (1u << EeIrqSif1));
	}
}

TEST_F(Sif, Sif1FullFifoWithoutRoomForAQuadwordIsNoProgress)
{
	// 127 of 128 words taken leaves room for one, and the EE side moves whole quadwords. It must
	// stay busy with its count intact so that the transfer can go on later.
	sif1State.fifo.count = 127;
	sif1State.fifo.writePos = 127;
	DmaChannelRegs& ch = dmaChannel(6);
	ch.madr = 0x20000;
	ch.SetQwc16(1);
	ch.chcr = Str;
	dmaSif1();
	EXPECT_TRUE(sif1State.eeBusy);
	EXPECT_EQ(ch.Qwc16(), 1u);
	EXPECT_EQ(sif1State.fifo.count, 127u);
}

TEST_F(Sif, BadEeAddressIsABusError)
{
	IopTag(0x200, 0x40001000, 4, (7u << 28) | 1, 0x10008000);  // a register page, not memory
	IopReg(IopSif0Madr + IopDmaTadr) = 0x200;
	dmaChannel(5).chcr = Str | Chain;
	dmaSif0();
	sif0Run();
	EXPECT_TRUE(eeHwReg32(EeHwAddr::DmacStat) & (DmacStatBits::Beis | (1u << 5)));
	EXPECT_FALSE(dmaChannel(5).chcr & Str);
	EXPECT_FALSE(sif0State.eeBusy);
}

TEST_F(Sif, Sif1StartWhileTheDmacIsOffWaitsForIt)
{
	uint32_t* data = EeWords(0x20000);
	data[0] = 0x4000A000;
	data[1] = 4;
	data[4] = 0x1234;
	DmaChannelRegs& ch = dmaChannel(6);
	ch.madr = 0x20000;
	ch.SetQwc16(2);
	// Goes through the page handler instead of the register array, because the later write of 1
	// has to notice the queued start and run the channel.
	hwWriteDmacPage32(EeHwAddr::DmacCtrl, 0);
	dmaChcrWrite(EeHwAddr::Sif1Chcr, Str, 6);
	EXPECT_FALSE(sif1State.eeBusy) << "only queued";
	EXPECT_EQ(ch.Qwc16(), 2u);
	hwWriteDmacPage32(EeHwAddr::DmacCtrl, 1);
	EXPECT_EQ(ch.Qwc16(), 0u);
	EXPECT_EQ(sif1State.fifo.count, 8u);
	EXPECT_EQ(EeDelay(EeIrqSif1), 4);
}

TEST_F(Sif, TimingHackMakesTheEndInterruptComeAfterEightCycles)
{
	g_emuConfig.Gamefixes.EETimingHack = true;
	DmaChannelRegs& ch = dmaChannel(6);
	ch.madr = 0x20000;
	// 20 quadwords are 80 words, which fit in the FIFO, so the EE side ends within dmaSif1.
	// Without the hack the delay would be 2 * 20 = 40.
	ch.SetQwc16(20);
	ch.chcr = Str;
	dmaSif1();
	g_emuConfig.Gamefixes.EETimingHack = false;
	EXPECT_EQ(EeDelay(EeIrqSif1), 8);
}

TEST_F(Sif, Sif2CompletesAtOnce)
{
	dmaChannel(7).chcr = Str;
	dmaSif2();
	EXPECT_FALSE(dmaChannel(7).chcr & Str);
	EXPECT_TRUE(eeHwReg32(EeHwAddr::DmacStat) & (1u << 7));
}

TEST_F(Sif, FreezeRoundTripIsByteForByte)
{
	uint8_t* raw0 = reinterpret_cast<uint8_t*>(&sif0State);
	uint8_t* raw1 = reinterpret_cast<uint8_t*>(&sif1State);
	for (uint32_t i = 0; i < sizeof(SifChannelState); i++)
	{
		raw0[i] = static_cast<uint8_t>(i * 13 + 1);
		raw1[i] = static_cast<uint8_t>(i * 7 + 5);
	}
	// Positions and counts a running FIFO can hold.
	sif0State.fifo.readPos = 127;
	sif0State.fifo.writePos = 3;
	// From 127 to 3 around the end of 128 is 4 words. In the other channel the equal positions
	// could mean empty or full, and its count of 128 settles it as full.
	sif0State.fifo.count = 4;
	sif1State.fifo.readPos = 0;
	sif1State.fifo.writePos = 0;
	sif1State.fifo.count = 128;
	FreezeBuffer saver;
	sifFreeze(saver);
	ASSERT_EQ(saver.Bytes().size(), 32u + 2 * 560);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(saver.Bytes().data())), "SIFdma");
	EXPECT_EQ(std::memcmp(saver.Bytes().data() + 32, raw0, 560), 0);
	EXPECT_EQ(std::memcmp(saver.Bytes().data() + 32 + 560, raw1, 560), 0);

	// Cleared first, so the second save can match only if the load put the state back.
	sifReset();
	FreezeBuffer loader(saver.Bytes());
	sifFreeze(loader);
	FreezeBuffer again;
	sifFreeze(again);
	EXPECT_EQ(again.Bytes(), saver.Bytes());

	std::vector<uint8_t> wrongTag = saver.Bytes();
	wrongTag[0] = 'X';
	FreezeBuffer bad(wrongTag);
	EXPECT_THROW(sifFreeze(bad), Exception::BadStream);
}
}
