#include "emu/iop/IopTestSupport.h"
#include "System/Base/Config.h"
#include "emu/sio/memcard/SioTransfer.h"

#include "System/Base/FreezeStream.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "memory/Memory.h"
#include "sio/PadPlugin.h"
#include "sio/Sio.h"
#include "sio/SioOptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A pad that answers 0xF0 + port to the poll start and each byte XOR 0x5A.
uint8_t testStartPoll(int port)
{
	// The port arrives counted from 1, so a poll on port 0 is answered with 0xF1 and one on port 1
	// with 0xF2.
	return uint8_t(0xF0 + port);
}
uint8_t testPoll(uint8_t value)
{
	return value ^ 0x5A;
}
int setSlotCalls;
// Both arguments count from 1: slot 1 of port 0 arrives as (1, 2), the one pair accepted.
int32_t testSetSlot(uint8_t port, uint8_t slot)
{
	setSlotCalls++;
	return port == 1 && slot == 2;  // only slot 1 of port 0 exists
}

class SioTest : public IopTestSupport::IopTest
{
protected:
	void SetUp() override
	{
		IopTest::SetUp();
		saved = sioOptions;
		sioOptions = SioHostOptions();
		// Set back to defaults here for the next test, since TearDown restores just sioOptions.
		// The ejection setting has to be changed after this assignment, which would overwrite it.
		g_emuConfig = QuarnConfig();
		g_emuConfig.McdEnableEjection = 0;  // a test turns ejection on where it checks it
		padPlugin = PadPluginApi{testStartPoll, testPoll, testSetSlot};
		std::memset(&sio2, 0, sizeof(sio2));
		sioResetState();
		iopHwReg32(IopHwIreg) = 0;
	}
	void TearDown() override
	{
		padPluginResetStandIn();
		sioOptions = saved;
	}
	SioHostOptions saved;
};
}

TEST_F(SioTest, PadPollAnswersStartPollThenEachPollResult)
{
	for (uint32_t port : {0u, 1u})
	{
		const Bytes packet = {0x01, 0x42, 0x00, 0x11, 0x22};
		// On port 0 the answer is 0xF1, 0x18, 0x5A, 0x4B, 0x78: the start value, then 0x42, 0x00,
		// 0x11 and 0x22 each XOR 0x5A.
		const Bytes a = sio2Command(port, packet);
		Bytes expect = {uint8_t(0xF1 + port)};
		for (size_t i = 1; i < packet.size(); i++)
			expect.push_back(packet[i] ^ 0x5A);
		EXPECT_EQ(a, expect) << port;
		EXPECT_EQ(sio2Recv1(), 0x1100u);
		EXPECT_TRUE(sio.statReg & 0x200);
		EXPECT_TRUE(iopHwReg32(IopHwIreg) & 0x80);      // SIO
		EXPECT_TRUE(iopHwReg32(IopHwIreg) & 0x20000);   // SIO2
	}
}

TEST_F(SioTest, UnknownDeviceAnswersZerosAndNoDevice)
{
	EXPECT_EQ(sio2Command(0, {0x42, 0x01, 0x02, 0x03}), Bytes(4, 0));
	EXPECT_EQ(sio2Recv1(), 0x1D100u);
}

TEST_F(SioTest, InfraredAnswersFfThenIgnoresTheRest)
{
	EXPECT_EQ(sio2Command(0, {0x61, 0x01, 0x02}), Bytes(3, 0xFF));
	EXPECT_EQ(sio2Recv1(), 0x1100u);
	EXPECT_EQ(sioMode, uint32_t(SioModeIgnore));
}

struct MultitapCase
{
	const char* name;
	bool enabled;
	Bytes packet;
	Bytes answer;
	uint32_t recv1;
};

class SioMultitapTest : public SioTest, public ::testing::WithParamInterface<MultitapCase>
{
};

TEST_P(SioMultitapTest, Answers)
{
	// Port 1 reaches the plugin as 2, so testSetSlot refuses the pad slot and the answer ends in
	// 0xFF, 0x66; an accepted slot is echoed and followed by 0x5A. The card slot is accepted
	// although the plugin would refuse this port, so that answer does not depend on it. With the
	// multitap off, the port answers like an unknown device.
	const MultitapCase& c = GetParam();
	g_emuConfig.MultitapPort1_Enabled = c.enabled;
	EXPECT_EQ(sio2Command(1, c.packet), c.answer);
	EXPECT_EQ(sio2Recv1(), c.recv1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SioMultitapTest,
	::testing::Values(MultitapCase{"Disabled", false, {0x21, 0x12, 0, 0}, {0, 0, 0, 0}, 0x1D100},
		MultitapCase{"Query", true, {0x21, 0x12, 0, 0, 0, 0}, {0xFF, 0x80, 0x5A, 0x04, 0x00, 0x5A}, 0x1100},
		MultitapCase{"PadSlotRefused", true, {0x21, 0x21, 0x03, 0, 0, 0, 0}, {0xFF, 0x80, 0x5A, 0, 0, 0xFF, 0x66}, 0x1100},
		MultitapCase{"UnknownCommand", true, {0x21, 0x33, 0, 0, 0, 0, 0}, {0xFF, 0x80, 0x5A, 0, 0, 0, 0}, 0x1100},
		MultitapCase{"CardSlot", true, {0x21, 0x22, 0x02, 0, 0, 0, 0}, {0xFF, 0x80, 0x5A, 0, 0, 0x02, 0x5A}, 0x1100}),
	[](const ::testing::TestParamInfo<MultitapCase>& info) { return std::string(info.param.name); });

TEST_F(SioTest, MultitapPadSlotAcceptedByThePlugin)
{
	g_emuConfig.MultitapPort0_Enabled = true;
	setSlotCalls = 0;
	EXPECT_EQ(sio2Command(0, {0x21, 0x21, 0x01, 0, 0, 0, 0}), (Bytes{0xFF, 0x80, 0x5A, 0, 0, 0x01, 0x5A}));
	EXPECT_EQ(setSlotCalls, 1);
	EXPECT_EQ(sio.slot[0], 1);
	padPlugin.PADsetSlot = nullptr;  // without the export every slot is refused
	EXPECT_EQ(sio2Command(0, {0x21, 0x21, 0x01, 0, 0, 0, 0})[6], 0x66);
}

TEST_F(SioTest, MemcardSlotOutsideTheMultitapIsAbsent)
{
	// 0xC8 is far past the slots of a multitap, yet it is recorded as sent. The card command that
	// follows therefore has to test the slot before it looks up a card.
	g_emuConfig.MultitapPort0_Enabled = true;
	sio2Command(0, {0x21, 0x22, 0xC8, 0, 0, 0, 0});
	EXPECT_EQ(sio.slot[0], 0xC8);
	EXPECT_EQ(sio2Command(0, {0x81, 0x11, 0, 0}), Bytes(4, 0));
	EXPECT_EQ(sio2Recv1(), 0x1D100u);
}

TEST_F(SioTest, ControlWrites)
{
	sioMode = SioModePad;
	sio.port = 1;
	sio.statReg = 0x200 | 2;
	sioWriteCtrl(0x12);  // acknowledge, port 0, no reset
	EXPECT_EQ(sio.statReg & 0x200, 0);
	EXPECT_EQ(sio.port, 0);
	EXPECT_EQ(sioMode, uint32_t(SioModePad));
	EXPECT_EQ(sio.ctrlReg, 0x02);
	// These three values lack bit 1, which 0x12 above has. Each of them sends the mode back to the
	// start and the status to 5.
	for (uint16_t v : {uint16_t(0x10), uint16_t(0), uint16_t(0x40)})
	{
		sioMode = SioModePad;
		sioWriteCtrl(v);
		EXPECT_EQ(sioMode, uint32_t(SioModeStart)) << v;
		EXPECT_EQ(sio.statReg, 5) << v;
	}
}

TEST_F(SioTest, EachPortKeepsItsPacketPosition)
{
	// One write and one read move the position by one, so two pairs leave it at 2. Bit 13 of the
	// control word selects the port: switching away stores the 2 under port 0 and loads port 1's
	// 0, and switching back brings the 2 in again.
	sio2.param[0] = 8 << 18;  // 8 answer bytes
	sioWriteCtrl(0x40);
	sioWriteCtrl(2);  // port 0
	sioWriteData(0x01);
	sioReadData();
	sioWriteData(0x42);
	sioReadData();
	EXPECT_EQ(sio.bufCount, 2);
	sioWriteCtrl(2 | (1 << 13));  // port 1 starts at its own position
	EXPECT_EQ(sio.bufCount, 0);
	sioWriteCtrl(2);
	EXPECT_EQ(sio.bufCount, 2);
}

TEST_F(SioTest, ReadsPastTheAnswerBufferWrapToZero)
{
	// Bit 1 of statReg says that an answer byte is waiting, so the read goes to the answer buffer
	// and moves bufCount. With the bit clear, as in the status 4 below, the read returns sio.ret
	// instead.
	sio.statReg = 2;
	sio.bufCount = 0xFFFF;
	sio.packetSize = 300;
	EXPECT_EQ(sioReadData(), 0xFF);
	EXPECT_EQ(sio.bufCount, 0);
	sio.bufCount = 256;
	sioReadData();
	EXPECT_EQ(sio.bufCount, 0);
	sio.statReg = 4;
	sio.ret = 0x33;
	EXPECT_EQ(sioReadData(), 0x33);  // nothing to receive
}

TEST_F(SioTest, DescriptorLengthsSplitTheCommands)
{
	// A descriptor holds the port in bit 0, the command length from bit 8 and the answer length
	// from bit 18. Three bytes use up descriptor 0; the fourth loads descriptor 1, whose length of
	// 2 drops to 1, and gets port 1's start value 0xF2.
	sio2Write32(0x1f808200, 0 | (3 << 8) | (3 << 18));
	sio2Write32(0x1f808204, 1 | (2 << 8) | (2 << 18));
	sio2Write32(0x1f808208, 0);
	sio2Write32(0x1f808268, 0x3bc);
	for (uint8_t b : {0x01, 0x42, 0x00})
		sio2FifoIn(b);
	EXPECT_EQ(sio.port, 0);
	EXPECT_EQ(sio2.cmdIndex, 1u);
	EXPECT_EQ(sio2.cmdLength, 0u);
	sio2FifoIn(0x01);  // the fourth byte starts descriptor 1 on port 1
	EXPECT_EQ(sio.port, 1);
	EXPECT_EQ(sio2.cmdIndex, 2u);
	EXPECT_EQ(sio2.cmdLength, 1u);
	EXPECT_EQ(sio2.recvCount, 4);
	EXPECT_EQ(sio2.buffer[3], 0xF2);
}

TEST_F(SioTest, DescriptorIndexStaysInsideTheTable)
{
	// Sixteen one-byte commands use up the table. The other 24 bytes are still answered, but the
	// index must rest at 16.
	for (uint32_t i = 0; i < 16; i++)
		sio2Write32(0x1f808200 + 4 * i, (1 << 8) | (1 << 18));
	sio2Write32(0x1f808268, 0x3bc);
	for (int i = 0; i < 40; i++)
		sio2FifoIn(0x01);
	EXPECT_EQ(sio2.cmdIndex, 16u);
	EXPECT_EQ(sio2.recvCount, 40);
}

struct Sio2RegisterCase
{
	uint32_t addr;
	uint32_t written;
	uint32_t read;
};

class Sio2RegisterTest : public SioTest, public ::testing::WithParamInterface<Sio2RegisterCase>
{
};

TEST_P(Sio2RegisterTest, WriteThenRead)
{
	const Sio2RegisterCase& c = GetParam();
	sio2Write32(c.addr, c.written);
	EXPECT_EQ(sio2Read32(c.addr), c.read);
}

INSTANTIATE_TEST_SUITE_P(Registers, Sio2RegisterTest,
	::testing::Values(Sio2RegisterCase{0x1f808200, 0x12345678, 0x12345678},
		Sio2RegisterCase{0x1f80823c, 0x00040301, 0x00040301},
		Sio2RegisterCase{0x1f808240, 0xAAAA0001, 0xAAAA0001},  // send1[0]
		Sio2RegisterCase{0x1f808244, 0xBBBB0002, 0xBBBB0002},  // send2[0]
		Sio2RegisterCase{0x1f80825c, 0xCCCC0003, 0xCCCC0003},  // send2[3]
		Sio2RegisterCase{0x1f808270, 0x12345678, 0xF},           // RECV2
		Sio2RegisterCase{0x1f808278, 0xDEAD, 0xDEAD}, Sio2RegisterCase{0x1f80827c, 0xBEEF, 0xBEEF},
		Sio2RegisterCase{0x1f808280, 0x3, 0x3}));

TEST_F(SioTest, SendWordsKeepEvenAndOddPositionsApart)
{
	// From 0x1f808240 the words alternate between the two arrays: 0x48 is word 2 and goes to
	// send1[1], 0x4c is word 3 and goes to send2[1].
	sio2Write32(0x1f808248, 0x11);
	sio2Write32(0x1f80824c, 0x22);
	EXPECT_EQ(sio2.send1[1], 0x11u);
	EXPECT_EQ(sio2.send2[1], 0x22u);
}

TEST_F(SioTest, Recv3HandsOutAResultOnce)
{
	// Reading has a side effect: the first read returns the code and moves it up 16 bits, from
	// 0x8C to 0x8C0000, which later reads repeat. A pending value that is no result code leaves
	// that word alone.
	sio2.pendingResult = 0x8C;
	EXPECT_EQ(sio2Read32(0x1f808274), 0x8Cu);
	EXPECT_EQ(sio2Read32(0x1f808274), 0x8C0000u);
	EXPECT_EQ(sio2Read32(0x1f808274), 0x8C0000u);
	sio2.pendingResult = 0x42;  // not a result code
	EXPECT_EQ(sio2Read32(0x1f808274), 0x8C0000u);
}

TEST_F(SioTest, CtrlWithBitZeroClearEmptiesTheBufferAndResetsTheSio)
{
	sio2Command(0, {0x01, 0x42, 0x00});
	EXPECT_EQ(sioMode, uint32_t(SioModePad));
	sio2Write32(0x1f808268, 0);
	EXPECT_EQ(sio2.recvCount, 0);
	EXPECT_EQ(sio2.cmdIndex, 0u);
	EXPECT_EQ(sioMode, uint32_t(SioModeStart));
}

TEST_F(SioTest, FifoOverrunAndFullBuffer)
{
	sio2Write32(0x1f808268, 0x3bc);
	sio2FifoIn(0x01);
	// Bit 0 is set this time, so the buffer survives the write and the one answer can be read out.
	sio2Write32(0x1f808268, 0x3bd);
	sio2FifoOut();
	sio2.buffer[1] = 0x77;
	EXPECT_EQ(sio2FifoOut(), 0x77);  // readPos == recvCount: the old byte
	EXPECT_EQ(sio2FifoOut(), 0);     // overrun
	sio2.recvCount = Sio2BufferSize;
	sio2FifoIn(0x42);
	EXPECT_EQ(sio2.recvCount, int32_t(Sio2BufferSize));
	sio2.readPos = Sio2BufferSize;
	EXPECT_EQ(sio2FifoOut(), 0);
}

TEST_F(SioTest, DmaChannelsFeedAndDrainTheController)
{
	ASSERT_NE(iopMemory, nullptr);
	const uint8_t command[8] = {0x01, 0x42, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50};
	std::memcpy(iopMemory + 0x1000, command, sizeof(command));
	std::memset(iopMemory + 0x2000, 0xEE, 64);
	sio2Write32(0x1f808200, (8 << 8) | (8 << 18));
	sio2Write32(0x1f808204, 0);
	sio2Write32(0x1f808268, 0x3bc);
	// The block register asks for 1 block of 2 words. The refused call must take none of these 8
	// bytes; the accepted one takes them and leaves the address register at 0x1008.
	iopDmaSio2Write(0x1000, (1 << 16) | 2, 0x01000200);  // wrong CHCR: ignored
	EXPECT_EQ(sio2.recvCount, 0);
	iopDmaSio2Write(0x1000, (1 << 16) | 2, 0x01000201);
	EXPECT_EQ(sio2.recvCount, 8);
	EXPECT_EQ(iopHwReg32(Sio2Ch11Madr), 0x1008u);
	sio2Write32(0x1f808268, 0x3bd);
	// The request is for 4 * 4 words, but the transfer stops when the 8 answers run out. The 0xEE
	// at 0x2008 shows that nothing was written past them.
	iopDmaSio2Read(0x2000, (4 << 16) | 4, 0x41000200);  // 64 bytes asked, 8 there
	EXPECT_EQ(iopHwReg32(Sio2Ch12Madr), 0x2008u);
	EXPECT_EQ(iopMemory[0x2000], 0xF1);
	for (int i = 1; i < 8; i++)
		EXPECT_EQ(iopMemory[0x2000 + i], command[i] ^ 0x5A) << i;
	EXPECT_EQ(iopMemory[0x2008], 0xEE);

	iopHwReg32(Sio2Ch12Chcr) = 0x41000200;
	sio2DmaCh12Done();
	EXPECT_EQ(iopHwReg32(Sio2Ch12Chcr) & IopDmaBusy, 0u);
}

TEST_F(SioTest, PadPollThroughTheIopRegisterPage)
{
	iopMemStore32(0x1f808200, (3 << 8) | (3 << 18));
	iopMemStore32(0x1f808204, 0);
	iopMemStore32(0x1f808268, 0x3bc);
	for (uint8_t b : {0x01, 0x42, 0x00})
		iopMemStore8(0x1f808260, b);
	iopMemStore32(0x1f808268, 0x3bd);
	EXPECT_EQ(iopMemLoad8(0x1f808264), 0xF1);
	EXPECT_EQ(iopMemLoad8(0x1f808264), 0x42 ^ 0x5A);
	EXPECT_EQ(iopMemLoad8(0x1f808264), 0x00 ^ 0x5A);
	EXPECT_EQ(iopMemLoad32(0x1f80826c), 0x1100u);
	EXPECT_EQ(iopMemLoad32(0x1f808270), 0xFu);
}

TEST_F(SioTest, SavestateSectionsKeepTheRecordsWhole)
{
	sio2Command(0, {0x01, 0x42, 0x00});
	// Copied before the save and compared after both records were zeroed, so each byte has to come
	// from the stream. Loading must keep the saving order, sio2 and then sio.
	const Sio2State before2 = sio2;
	const SioState before = sio;
	FreezeBuffer save;
	sio2Freeze(save);
	sioFreeze(save);
	EXPECT_EQ(save.Bytes().size(), 2 * FreezeStream::TagSize + 8628 + 284 + 128);
	std::memset(&sio2, 0, sizeof(sio2));
	std::memset(&sio, 0, sizeof(sio));
	FreezeBuffer load(save.Bytes());
	sio2Freeze(load);
	sioFreeze(load);
	EXPECT_EQ(std::memcmp(&sio2, &before2, sizeof(sio2)), 0);
	EXPECT_EQ(std::memcmp(&sio, &before, sizeof(sio)), 0);
}

// A state whose port byte lies outside 0-1 must not index past the per-port arrays.
TEST_F(SioTest, PortFromAStateIsKeptInRange)
{
	sio.port = 0xFF;
	FreezeBuffer save;
	sioFreeze(save);
	FreezeBuffer load(save.Bytes());
	sioFreeze(load);
	EXPECT_EQ(sio.port, 1u);
	sioWriteCtrl(0x0002);  // select port 0: stores the running count under the old port
	EXPECT_EQ(sio.port, 0u);
}
