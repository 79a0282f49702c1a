// The VIF control registers: FBRST command order, stop and stall cancel with the scheduled events,
// the VIF1 FIFO direction, and the VIF1 reset's hand-back of PATH2.
#include "EeHwTestSupport.h"
#include "vif/Vif.h"

#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace eehwtest;

namespace
{
// Checks how writes to the VIF control registers change the status words, the DMA channels and the
// scheduled events. A test first seeds the register block through eeHwReg32, the DMA channels and
// cpuRegs.interruptPending, then writes FBRST or VIF1 STAT with Write32 so that the write handling
// runs. The outcome is read back from the same places and from the shared unit states vif0State,
// vif1State and gifUnit. Bit n of interruptPending stands for event n: 0 is VIF0, 1 is plain VIF1
// and 10 is VIF1 fed from the MFIFO.
constexpr uint32_t Vif0Stat = 0x10003800;
constexpr uint32_t Vif0Fbrst = 0x10003810;
constexpr uint32_t Vif1Stat = 0x10003C00;
constexpr uint32_t Vif1Fbrst = 0x10003C10;

class GifVifTest : public EeHwTest
{
protected:
	// Shifts 1 by n, so n must stay below 32.
	static bool Armed(uint32_t n) { return cpuRegs.interruptPending & (1u << n); }
};

TEST_F(GifVifTest, FbrstAllFourBitsRunInOrderAndArmNothing)
{
	dmaChannel(0).chcr = 0x100;
	// Bits 0-1, 8-11 and 24-27 start set, so the zero expected below shows that the four commands
	// together leave none of them behind.
	eeHwReg32(Vif0Stat) = 0x0F000F03;
	Write32(Vif0Fbrst, 0xF);
	EXPECT_EQ(eeHwReg32(Vif0Stat), 0u) << "FBK and STP bits cleared again by the stall cancel";
	EXPECT_EQ(dmaChannel(0).chcr & Chcr::Str, 0u);
	EXPECT_FALSE(Armed(0));
	EXPECT_EQ(vif0State.chainDone, 1u);
}

TEST_F(GifVifTest, StopKeepsVif0EventButDropsVif1Events)
{
	// Events for both units are pending at once, so the same stop value 0x4 shows the difference:
	// VIF0 keeps event 0, VIF1 loses both 1 and 10.
	cpuRegs.interruptPending = (1u << 0) | (1u << 1) | (1u << 10);
	Write32(Vif0Fbrst, 0x4);
	Write32(Vif1Fbrst, 0x4);
	EXPECT_TRUE(Armed(0));
	EXPECT_FALSE(Armed(1));
	EXPECT_FALSE(Armed(10));
	EXPECT_EQ(eeHwReg32(Vif0Stat) & 0x100, 0x100u);
	EXPECT_EQ(eeHwReg32(Vif1Stat) & 0x100, 0x100u);
}

TEST_F(GifVifTest, StallCancelAfterStopRestartsTheRunningTransfer)
{
	dmaChannel(0).chcr = 0x100;
	dmaChannel(1).chcr = 0x100;
	eeHwReg32(0x1000E000) = 1 | (2 << 2);  // MFIFO drains into VIF1
	Write32(Vif0Fbrst, 0x4);
	Write32(Vif1Fbrst, 0x4);
	// Clears what the stops left pending, so an event seen below can only have been armed by the
	// stall cancel.
	cpuRegs.interruptPending = 0;
	Write32(Vif0Fbrst, 0x8);
	Write32(Vif1Fbrst, 0x8);
	EXPECT_TRUE(Armed(0));
	EXPECT_EQ(cpuRegs.interruptDelta[0], 0);
	EXPECT_TRUE(Armed(10)) << "the MFIFO event, not the plain VIF1 one";
	EXPECT_FALSE(Armed(1));
	EXPECT_EQ(eeHwReg32(Vif0Stat) & 0x3F00, 0u);
}

TEST_F(GifVifTest, Vif1DirectionSetsFifoCount)
{
	// The count field starts at bit 24 and is capped at 16: 20 waiting quadwords give 16, while 5
	// gives 5.
	const std::pair<uint32_t, uint32_t> pendingToFqc[] = {{20, 16}, {5, 5}, {0, 0}};
	for (const auto& [pending, fqc] : pendingToFqc)
	{
		vif1State.gsDownloadQwc = pending;
		eeHwReg32(Vif1Stat) = 0;
		Write32(Vif1Stat, 1u << 23);
		EXPECT_EQ(eeHwReg32(Vif1Stat), (1u << 23) | (fqc << 24)) << pending;
	}
}

TEST_F(GifVifTest, Vif1DirectionChangeStopsTheChannel)
{
	// 0x105 is STR (0x100) plus bits 0 and 2; the direction change must clear STR alone and leave
	// 0x005.
	dmaChannel(1).chcr = 0x105;
	// Event 2 belongs to another channel and must survive.
	cpuRegs.interruptPending = (1u << 1) | (1u << 10) | (1u << 2);
	eeHwReg32(Vif1Stat) = 0x3;
	Write32(Vif1Stat, 0xFFFFFFFF);
	EXPECT_EQ(dmaChannel(1).chcr, 0x005u);
	EXPECT_EQ(cpuRegs.interruptPending, 1u << 2);
	EXPECT_EQ(eeHwReg32(Vif1Stat) & 0xFFFFFF, (1u << 23) | 0x3) << "no other bit of the value is used";

	// Bit 23 is still set from the first write, so this half repeats the direction instead of
	// changing it.
	cpuRegs.interruptPending = 1u << 1;
	dmaChannel(1).chcr = 0x100;
	Write32(Vif1Stat, 1u << 23);
	EXPECT_EQ(dmaChannel(1).chcr, 0x100u) << "same direction: only FQC is recomputed";
	EXPECT_TRUE(Armed(1));
}

TEST_F(GifVifTest, Vif1ResetDropsWaitingPath2Data)
{
	GifPath& path2 = gifUnit.paths[GifPath2];
	GifPath& path3 = gifUnit.paths[GifPath3];
	// 64 - 16 = 48 bytes are waiting. The reset drops them by pulling writePos back to readPos, so
	// both end at 16.
	path2.writePos = 64;
	path2.readPos = 16;
	path2.state = GifPathPacked;
	// PATH3 holds one whole packet: a PACKED EOP tag with one register and its quadword.
	const uint8_t packet[32] = {1, 0x80, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
	std::memcpy(path3.data, packet, sizeof(packet));
	path3.writePos = 32;
	path3.readPos = 0;
	path3.state = GifPathPacked;  // inside a packet: M3P takes effect only after it
	eeHwReg32(0x10003020) = (2u << 10) | (1u << 9) | 0x2;  // APATH 2, OPH, M3P
	eeHwReg32(Vif1Stat) = 0x1F000F0B | (1u << 23);
	eeHwReg32(0x10003CF0) = 1;
	vif1State.row[3] = 0x1234;
	Write32(Vif1Fbrst, 0x1);
	EXPECT_EQ(path2.writePos, 16u);
	EXPECT_EQ(path2.state, GifPathIdle);
	EXPECT_EQ(eeHwReg32(0x10003020), 0u) << "APATH idle, OPH and M3P clear";
	EXPECT_EQ(path3.readPos, 32u) << "PATH3 still had data: the unit ran";
	EXPECT_EQ(eeHwReg32(Vif1Stat), 0u);
	EXPECT_EQ(eeHwReg32(0x10003CF0), 0u);
	EXPECT_EQ(vif1State.row[3], 0x1234u) << "ROW/COL survive the reset";
}
}
