// IOP DMA: the ordering-table clear, the interrupt registers, SPU2 and DEV9 transfers.
#include "IopTestSupport.h"

#include "iop/IopDma.h"

#include <vector>

using namespace IopTestSupport;

namespace
{
// Drives IOP DMA channels through their registers and checks what they leave in RAM, in the
// interrupt registers and with the plugins. The usual path sets an interrupt enable directly in
// the register image, starts a channel with guest stores, then reads the image back. Channels 6
// and 8 are finished by the time the starting store returns, while a recognised SPU2 transfer on
// channel 4 or 7 stays busy afterwards. Plugin callbacks record into vectors shared at namespace
// scope, so a test clears its vector before starting a channel.
class IopDmaTest : public IopTest
{
protected:
	// CHCR is stored last because that store starts the channel, so the enable bit, MADR and BCR
	// must be in place by then. A channel owns four bits and its enable is the top one: channel 6
	// uses bit 27 of PCR, channel 8 bit 7 of PCR2. ORing it in keeps the other channels' bits.
	static void startChannel(uint32_t n, uint32_t madr, uint32_t bcr, uint32_t chcr)
	{
		if (n < 7)
			iopHwReg32(IopHwDmaPcr) |= 1u << (4 * n + 3);
		else
			iopHwReg32(IopHwDmaPcr2) |= 1u << (4 * (n - 7) + 3);
		iopMemStore32(iopDmaMadr(n), madr);
		iopMemStore32(iopDmaBcr(n), bcr);
		iopMemStore32(iopDmaChcr(n), chcr);
	}
};

TEST_F(IopDmaTest, OrderingTableClearLinksDownwardAndInterrupts)
{
	// Enables start at bit 16 and flags at bit 24, so channel 6 is enabled by bit 22 and reports
	// in bit 30.
	iopHwReg32(IopHwDmaIcr) = 1u << 22;
	startChannel(6, 0x1000, 4, 0x11000002);
	EXPECT_EQ(ram32(0x1000), 0x0ffcu);
	EXPECT_EQ(ram32(0x0ffc), 0x0ff8u);
	EXPECT_EQ(ram32(0x0ff8), 0x0ff4u);
	EXPECT_EQ(ram32(0x0ff4), 0xffffffu);
	EXPECT_EQ(ram32(0x0ff0), 0u);
	// Only the busy bit, bit 24, drops; bit 28 of the written value stays.
	EXPECT_EQ(iopHwReg32(iopDmaChcr(6)), 0x10000002u);
	EXPECT_EQ(iopHwReg32(IopHwDmaIcr), (1u << 22) | (1u << 30));
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause], 1u << 15);
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x8u);
}

TEST_F(IopDmaTest, OrderingTableOtherModesAndCountZero)
{
	iopHwReg32(IopHwDmaIcr) = 1u << 22;
	startChannel(6, 0x1000, 4, 0x11000000);
	EXPECT_EQ(ram32(0x1000), 0u);
	EXPECT_EQ(iopHwReg32(IopHwDmaIcr) >> 24, 0x40u);  // still finished and raised

	// The end marker goes one word above where the downward walk stops. With no entries that is
	// MADR + 4, so 0x2004 is marked and 0x2000 stays as it was.
	startChannel(6, 0x2000, 0, 0x11000002);
	EXPECT_EQ(ram32(0x2004), 0xffffffu);
	EXPECT_EQ(ram32(0x2000), 0u);
}

// A table that would reach below address 0 is cut there; nothing outside RAM is written and the
// clear ends at once even for a huge count.
TEST_F(IopDmaTest, OrderingTableIsBoundedAtTheBottomOfRam)
{
	startChannel(6, 0x8, 0xffffffff, 0x11000002);
	EXPECT_EQ(ram32(0x8), 0x4u);
	EXPECT_EQ(ram32(0x4), 0x0u);
	EXPECT_EQ(ram32(0x0), 0xffffffu);
	EXPECT_EQ(ram32(0x1ffffc), 0u);  // no wrap to the top of RAM
	EXPECT_EQ(iopHwReg32(iopDmaChcr(6)) & IopDmaBusy, 0u);
}

struct IcrCase
{
	const char* name;
	bool high;
	int bits;
	// The nextHalf pair is the halfword right after the register, which a store at offset 2 also
	// reaches.
	uint32_t before, value, after, nextHalfBefore, nextHalfAfter;
};

class IcrWriteTest : public IopTest, public ::testing::WithParamInterface<IcrCase>
{
};

// A one written to a flag in bits 24 to 31 clears it, while the lower 24 bits are replaced:
// 0xff7f0000 written with 0x01000000 becomes 0xfe000000. A halfword counts as a zero-extended
// word, so 0x2222 wipes the enables but keeps the flags. At offset 2, 0x0150 turns 0x037f0000 into
// 0x02500000 and zeroes the halfword after the register.
TEST_P(IcrWriteTest, WriteRules)
{
	const IcrCase& c = GetParam();
	for (uint32_t reg : {IopHwDmaIcr, IopHwDmaIcr2})
	{
		iopHwReg32(reg) = c.before;
		iopHwReg16(reg + 4) = static_cast<uint16_t>(c.nextHalfBefore);
		const uint32_t addr = reg + (c.high ? 2 : 0);
		if (c.bits == 16)
			iopMemStore16(addr, static_cast<uint16_t>(c.value));
		else
			iopMemStore32(addr, c.value);
		EXPECT_EQ(iopHwReg32(reg), c.after) << std::hex << reg;
		EXPECT_EQ(iopHwReg16(reg + 4), c.nextHalfAfter) << std::hex << reg;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, IcrWriteTest,
	::testing::Values(IcrCase{"FlagCleared", false, 32, 0xff7f0000, 0x01000000, 0xfe000000, 0x1234, 0x1234},
		IcrCase{"LowBitsStored", false, 32, 0x00000000, 0x0000abcd, 0x0000abcd, 0, 0},
		IcrCase{"HalfWriteClearsEnables", false, 16, 0x037f1111, 0x2222, 0x03002222, 0, 0},
		IcrCase{"HighHalf", true, 16, 0x037f0000, 0x0150, 0x02500000, 0x1234, 0x0000},
		IcrCase{"HighHalfKeepsLow", true, 32, 0x01ff5555, 0x0000ff00, 0x00005555, 0x4321, 0x0000}),
	[](const ::testing::TestParamInfo<IcrCase>& info) { return std::string(info.param.name); });

TEST_F(IopDmaTest, RaiseIrqWithEnableClearDoesNothing)
{
	iopDmaRaiseIrq(4);
	iopDmaRaiseIrq2(1);
	EXPECT_EQ(iopHwReg32(IopHwDmaIcr), 0u);
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0u);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause], 0u);
}

TEST_F(IopDmaTest, ChannelWithEnableClearStaysIdle)
{
	iopMemStore32(iopDmaChcr(8), 0x01000201);
	iopHwReg32(IopHwDmaPcr2) = 1u << 7;
	EXPECT_EQ(iopHwReg32(iopDmaChcr(8)), 0x01000201u);  // enabling later starts nothing
	// With channel 8 enabled in PCR2, the same store now runs the transfer and the busy bit drops.
	iopMemStore32(iopDmaChcr(8), 0x01000201);
	EXPECT_EQ(iopHwReg32(iopDmaChcr(8)), 0x00000201u);
}

struct PluginCall
{
	uintptr_t mem;
	uint32_t size;
};
// Kept outside the tests because the recording lambdas capture nothing.
std::vector<PluginCall> calls;

TEST_F(IopDmaTest, Dev9TransferSizeAndFinish)
{
	calls.clear();
	dev9Plugin.writeDMA8Mem = [](uint32_t* mem, int size) {
		calls.push_back({reinterpret_cast<uintptr_t>(mem), static_cast<uint32_t>(size)});
	};
	iopHwReg32(IopHwDmaIcr2) = 1u << 17;
	startChannel(8, 0x4000, 0x00020010, 0x01000201);
	ASSERT_EQ(calls.size(), 1u);
	// BCR holds 2 blocks of 16 words and the plugin is given 8 per word, so 256.
	EXPECT_EQ(calls[0].size, 2u * 16 * 8);
	EXPECT_EQ(calls[0].mem, reinterpret_cast<uintptr_t>(iopMemory + 0x4000));
	EXPECT_EQ(iopHwReg32(iopDmaChcr(8)) & IopDmaBusy, 0u);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause], 1u << 17);
}

TEST_F(IopDmaTest, Spu2TransferPastTheEndOfRamIsSplit)
{
	calls.clear();
	spu2Plugin.writeDMA7Mem = [](uint16_t* mem, uint32_t size) {
		calls.push_back({reinterpret_cast<uintptr_t>(mem), size});
	};
	startChannel(7, 0x1ffff0, 0x00020008, 0x01000201);  // 16 words = 64 bytes, 16 before the end
	// 64 bytes are 32 halfwords: 8 fit before 0x200000 and the other 24 continue at address 0.
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].mem, reinterpret_cast<uintptr_t>(iopMemory + 0x1ffff0));
	EXPECT_EQ(calls[0].size, 8u);  // 16-bit units
	EXPECT_EQ(calls[1].mem, reinterpret_cast<uintptr_t>(iopMemory));
	EXPECT_EQ(calls[1].size, 24u);
	EXPECT_NE(iopHwReg32(iopDmaChcr(7)) & IopDmaBusy, 0u);  // the plugin finishes it
}

TEST_F(IopDmaTest, Spu2DoneFinishesAtTheNextEventTest)
{
	iopHwReg32(IopHwDmaIcr) = 1u << 20;
	startChannel(4, 0x1000, 0x00010010, 0x01000201);  // the stand-in plugin reports done at once
	// Busy outlasts the store; the event test is what ends the channel and raises its interrupt.
	EXPECT_NE(iopHwReg32(iopDmaChcr(4)) & IopDmaBusy, 0u);
	iopTestEvents();
	EXPECT_EQ(iopHwReg32(iopDmaChcr(4)) & IopDmaBusy, 0u);
	EXPECT_EQ(iopHwReg32(IopHwDmaIcr), (1u << 20) | (1u << 28));
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause], 1u << 13);
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x8u);
}

TEST_F(IopDmaTest, UnknownSpu2ModeLogsAndEndsTheChannel)
{
	CapturedConsole console;
	startChannel(4, 0x1234, 0x00010010, 0x01000100);
	// The message shows CHCR, MADR and the whole BCR in hex without leading zeros.
	EXPECT_NE(console.Text().find("*** DMA 4 - SPU unknown *** 1000100 addr = 1234 size = 10010"), std::string::npos);
	EXPECT_EQ(iopHwReg32(iopDmaChcr(4)) & IopDmaBusy, 0u);
	startChannel(7, 0x10, 0x1, 0x01000000);
	EXPECT_NE(console.Text().find("*** DMA 7 - SPU unknown ***"), std::string::npos);
}
}

namespace
{
std::vector<uint32_t> asyncCalls;

// The plugin catches up before the transfer; its next callback comes about 3 cycles per word later.
TEST_F(IopDmaTest, Spu2TransferCatchesThePluginUp)
{
	asyncCalls.clear();
	spu2Plugin.async = [](uint32_t cycles) { asyncCalls.push_back(cycles); };
	iopCountersReset();
	iopCountersUpdate();
	iopRegs.cycle += 500;
	startChannel(4, 0x1000, 0x00020008, 0x01000201);  // 16 words
	EXPECT_EQ(asyncCalls, std::vector<uint32_t>{500});
	EXPECT_EQ(iopCounters[6].startCycle, iopRegs.cycle);
	// 16 words at 3 cycles each, counted from the transfer and not from the counter's earlier
	// start.
	EXPECT_EQ(iopCounters[6].period, 48u);
	EXPECT_EQ(iopCounterNextEvent.start, iopRegs.cycle);
	EXPECT_EQ(iopCounterNextEvent.delta, 48);
	EXPECT_EQ(iopNextEventCycle, iopRegs.cycle + 48);
}
}
