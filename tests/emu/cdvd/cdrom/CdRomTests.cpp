/*
 * Drives the emulated CD-ROM controller through its register functions and checks answers,
 * interrupt causes and event delays. A test writes a command, runs the scheduled interrupt by hand
 * instead of letting IOP time pass, reads the response bytes, then acknowledges. That last step
 * matters, because an unacknowledged cause holds back the next command interrupt. The controller
 * state, the IOP registers and the selected disc source are globals, so the fixture resets them
 * around each test.
 */
#include "emu/cdvd/DiscTestTools.h"

#include "cdvd/CdRom.h"
#include "cdvd/CdvdApi.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "iop/IopInterpreter.h"
#include "iop/IopMemory.h"
#include "memory/Memory.h"
#include "TestSupport/MachineMemory.h"

#include <gtest/gtest.h>

using namespace DiscTest;

namespace
{
using Bytes = std::vector<uint8_t>;

class CdromTest : public DiscFixture
{
protected:
	static VmHostMemory& Memory() { return testMachineMemory(); }
	void SetUp() override
	{
		DiscFixture::SetUp();
		Memory().ResetAll();
		iopCpu = &iopInterpCpu;
		iopCpuReset();
		cdvdSelectSource(CdvdSourceNoDisc);
		cdromResetState();
		// Cleared after the resets, so nothing raised during them counts as an interrupt of the
		// test.
		iopRegs.interrupt = 0;
		iopHwReg32(IopHwIreg) = 0;
	}
	void TearDown() override
	{
		cdvdCloseSource();
		cdvdSelectSource(CdvdSourceNoDisc);
		DiscFixture::TearDown();
	}
	// The ASSERT at the end leaves only this helper, not the calling test, so a failed open shows
	// up again as later failures there.
	void OpenDisc()
	{
		std::string big(3 * 2048, 'q');
		addFile("DATA.BIN", big);
		const std::string file = makeIso("disc.iso");
		// Kept as the reference copy: sector n of the disc is expected at byte n * 2048.
		iso = readFileBytes(file);
		cdvdSelectSource(CdvdSourceIso);
		cdvdSetSourceFile(wxString::FromUTF8(file));
		ASSERT_TRUE(cdvdOpenSource());
	}
	// Index 0 has to be selected first, since the same parameter write at index 1 sets the
	// interrupt enable instead. Parameters go in before the code because the command takes them
	// when it is written: the tests see the new position before the interrupt has run.
	static void Command(uint8_t code, std::initializer_list<uint8_t> params = {})
	{
		cdromWriteStatus(0);
		for (uint8_t p : params)
			cdromWriteParam(p);
		cdromWriteCommand(code);
	}
	// Writes 7 at index 1 to clear the cause, which also releases a queued second stage. Index 0
	// is restored because callers go on to write 0x80 there to request sector data.
	static void Ack()
	{
		cdromWriteStatus(1);
		cdromWriteAck(7);
		cdromWriteStatus(0);
	}
	// Drains the response bytes while status bit 0x20 says one is left. Index 1 is required: with
	// index bit 0 clear a read does not advance, and this loop would not end.
	static Bytes Responses()
	{
		cdromWriteStatus(1);
		Bytes r;
		while (cdromReadStatus() & 0x20)
			r.push_back(cdromReadResponse());
		cdromWriteStatus(0);
		return r;
	}
	static bool Pending(uint32_t event) { return iopRegs.interrupt & (1u << event); }
	static int32_t Delay(uint32_t event) { return iopRegs.eventDelta[event]; }
	// Reads and clears the CD-ROM bit of the interrupt register, so each call reports only what
	// was raised since the previous one.
	static bool Irq()
	{
		const bool raised = iopHwReg32(IopHwIreg) & 4;
		iopHwReg32(IopHwIreg) &= ~4u;
		return raised;
	}
	// Runs the pending command interrupt (event 17).
	static void FireCommand()
	{
		ASSERT_TRUE(Pending(IopEvtCdrom));
		// The bit goes down before the handler runs, as the event dispatcher would have it,
		// because the handler may schedule the same event again. Clearing it afterwards would lose
		// that.
		iopRegs.interrupt &= ~(1u << IopEvtCdrom);
		cdromCommandIrq();
	}
	static void FireRead()
	{
		ASSERT_TRUE(Pending(IopEvtCdromRead));
		iopRegs.interrupt &= ~(1u << IopEvtCdromRead);
		cdromReadIrq();
	}

	Bytes iso;
};
}

TEST_F(CdromTest, SetLocAndReadNDeliverThePrimaryVolumeDescriptor)
{
	OpenDisc();
	// BCD parameters. Two seconds of 75 frames come before sector 0, so 2 * 75 + 16 - 150 = 16.
	Command(0x02, {0x00, 0x02, 0x16});  // 00:02:16 = sector 16
	FireCommand();
	EXPECT_TRUE(Irq());
	Responses();
	Ack();
	Command(0x06);
	EXPECT_EQ(Delay(IopEvtCdrom), 2048);
	FireCommand();  // read acknowledge
	EXPECT_EQ(cdrom.cause, 3);
	EXPECT_TRUE(Irq());
	EXPECT_EQ(Delay(IopEvtCdromRead), int32_t(CdromSectorTime));
	Ack();
	FireRead();
	EXPECT_EQ(cdrom.cause, 1);
	EXPECT_TRUE(Irq());
	EXPECT_TRUE(cdromReadStatus() & 0x40);
	// With index 0 selected, 0x80 requests the sector data; the reads below depend on it.
	cdromWriteAck(0x80);
	Bytes data;
	for (int i = 0; i < 2048; i++)
		data.push_back(cdromReadData());
	// Byte 0 of the descriptor is its type, so the identifier takes bytes 1 to 5.
	EXPECT_EQ(std::string(data.begin() + 1, data.begin() + 6), "CD001");
	EXPECT_EQ(data, Bytes(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048));
	EXPECT_EQ(cdrom.position[2], 17);

	// The next sector by DMA channel 3, 2048 bytes.
	Ack();
	// No new command is needed: the first read has already scheduled the next one and moved the
	// position to 17.
	FireRead();
	cdromWriteAck(0x80);
	iopHwReg32(0x1f8010b8) = 0x11000000;
	// The size is in words: 512 * 4 = 2048 bytes. The busy bit is set by hand just before, so that
	// the check below can see the transfer clear it.
	iopDmaCdromTransfer(0x8000, 512, 0x11000000);
	EXPECT_EQ(Bytes(iopDmaPointer(0x8000), iopDmaPointer(0x8000) + 2048), Bytes(iso.begin() + 17 * 2048, iso.begin() + 18 * 2048));
	EXPECT_EQ(iopHwReg32(0x1f8010b8) & IopDmaBusy, 0u);
}

TEST_F(CdromTest, DoubleSpeedHalvesTheSectorTimeAndRawModeStartsAtTheHeader)
{
	OpenDisc();
	Command(0x0E, {0xA0});  // double speed, whole sector without sync
	FireCommand();
	Ack();
	Command(0x02, {0x00, 0x02, 0x16});
	FireCommand();
	Ack();
	Command(0x06);
	FireCommand();
	EXPECT_EQ(Delay(IopEvtCdromRead), int32_t(CdromSectorTime / 2));
	Ack();
	FireRead();
	cdromWriteAck(0x80);
	Bytes raw;
	// 2340 is the 2352-byte sector less its 12 sync bytes.
	for (int i = 0; i < 2340; i++)
		raw.push_back(cdromReadData());
	EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 3), (Bytes{0x00, 0x02, 0x16}));  // BCD minute, second, frame
	// 4 header bytes and 8 subheader bytes put the user data at 12; its type byte comes first, so
	// the identifier starts at 13.
	EXPECT_EQ(std::string(raw.begin() + 13, raw.begin() + 18), "CD001");  // data after header and subheader
}

struct TwoStageCase
{
	uint8_t command;
	int32_t firstDelay;
	uint8_t firstCause;
	// Code queued for the second stage. In the rows below it is the command plus 0x20, for example
	// 0x09 gives 0x29.
	uint8_t second;
	uint8_t secondCause;
	Bytes secondAnswer;  // empty: the drive status byte
};

class CdromTwoStageTest : public CdromTest, public ::testing::WithParamInterface<TwoStageCase>
{
};

TEST_P(CdromTwoStageTest, SecondStageWaitsForTheAcknowledge)
{
	const TwoStageCase& c = GetParam();
	Command(c.command);
	EXPECT_TRUE(cdromReadStatus() & 0x80);  // busy
	EXPECT_EQ(Delay(IopEvtCdrom), c.firstDelay);
	FireCommand();
	EXPECT_FALSE(cdromReadStatus() & 0x80);
	EXPECT_EQ(cdrom.cause, c.firstCause);
	EXPECT_TRUE(Irq());
	EXPECT_EQ(cdrom.queuedCode, c.second);
	EXPECT_FALSE(Pending(IopEvtCdrom));  // held until the acknowledge
	// Emptied here so that the answer compared below can hold only second-stage bytes.
	Responses();
	Ack();
	EXPECT_EQ(Delay(IopEvtCdrom), 2048);
	FireCommand();
	EXPECT_EQ(cdrom.cause, c.secondCause);
	EXPECT_TRUE(Irq());
	const Bytes answer = Responses();
	// The status byte is read from the live state at this point, since the second stage may have
	// changed it from what the first stage answered.
	if (c.secondAnswer.empty())
		EXPECT_EQ(answer, Bytes{cdrom.status});
	else
		EXPECT_EQ(answer, c.secondAnswer);
	Ack();
	EXPECT_FALSE(Pending(IopEvtCdrom));
	EXPECT_EQ(cdrom.queuedCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, CdromTwoStageTest,
	::testing::Values(TwoStageCase{0x09, 262144, 3, 0x29, 2, {}}, TwoStageCase{0x0A, 2048, 3, 0x2A, 2, {0x02}},
		TwoStageCase{0x15, 2048, 3, 0x35, 2, {}}, TwoStageCase{0x16, 2048, 3, 0x36, 2, {}},
		TwoStageCase{0x1A, 2048, 3, 0x3A, 2, {0x00, 0x80, 0x00, 0x00, 'Z', 'E', 'K', 'O'}},
		TwoStageCase{0x1E, 2048, 3, 0x3E, 2, {}}));

TEST_F(CdromTest, InitCompletesItsSecondStage)
{
	Command(0x0A);
	FireCommand();
	Ack();
	// This asserts a pending event, so it also proves that the acknowledge released the second
	// stage.
	FireCommand();
	EXPECT_EQ(cdrom.initialised, 1u);
}

TEST_F(CdromTest, InterruptsWaitWhileOneIsUnacknowledged)
{
	Command(0x01);
	FireCommand();
	cdromQueueIrq(0x01, 500);  // the cause is still pending: the delay is kept, nothing scheduled
	EXPECT_FALSE(Pending(IopEvtCdrom));
	EXPECT_EQ(cdrom.queuedDelay, 500u);
	// Schedules the event directly, so the handler runs while the first cause still stands. It has
	// to put itself off by 2048 and keep the queued code.
	iopScheduleEvent(IopEvtCdrom, 10);
	FireCommand();
	EXPECT_EQ(Delay(IopEvtCdrom), 2048);  // postponed
	EXPECT_EQ(cdrom.queuedCode, 0x01);
}

TEST_F(CdromTest, SetLocZeroRestoresTheSeekPosition)
{
	Command(0x02, {0x12, 0x34, 0x56});
	// The BCD parameters are stored as plain binary, 0x12 as 12, and the fourth byte is cleared.
	EXPECT_EQ(Bytes(cdrom.position, cdrom.position + 4), (Bytes{12, 34, 56, 0}));
	FireCommand();
	Ack();
	Command(0x15);
	// A marker placed only in seekPosition. Finding it in position at the end shows the bytes were
	// copied from there and not merely left unchanged.
	cdrom.seekPosition[3] = 0x77;
	FireCommand();
	Ack();
	FireCommand();
	Ack();
	Command(0x02, {0, 0, 0});
	EXPECT_EQ(Bytes(cdrom.position, cdrom.position + 4), (Bytes{12, 34, 56, 0x77}));
}

TEST_F(CdromTest, GetLocPSubtractsTwoSecondsWithoutBorrowing)
{
	for (uint8_t second : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x15)})
	{
		cdrom.prevPos[0] = 0x03;
		cdrom.prevPos[1] = second;
		cdrom.prevPos[2] = 0x20;
		Command(0x11);
		FireCommand();
		const Bytes r = Responses();
		ASSERT_EQ(r.size(), 8u);
		// The 2 is taken from the raw BCD byte: 0x15 gives 0x13, while 0x00 wraps to 0xFE and 0x01
		// to 0xFF. The minute stays 0x03 in all three cases.
		const uint8_t expect = second == 0 ? 0xFE : second == 1 ? 0xFF : 0x13;
		EXPECT_EQ(r, (Bytes{1, 1, 0x03, expect, 0x20, 0x03, second, 0x20}));
		Ack();
	}
}

TEST_F(CdromTest, TrackQueries)
{
	OpenDisc();
	Command(0x13);
	FireCommand();
	EXPECT_EQ(Responses(), (Bytes{cdrom.status, 0x01, 0x01}));
	Ack();
	Command(0x14, {0x01});
	FireCommand();
	const Bytes r = Responses();
	EXPECT_EQ(r, (Bytes{cdrom.status, 0x00, 0x02, 0x00}));  // stat, frame, second, minute of 00:02:00
	EXPECT_EQ(cdrom.cause, 3);
}

TEST_F(CdromTest, RegisterReadsByIndex)
{
	Command(0x19, {0x20});
	FireCommand();
	cdromWriteStatus(2);  // index 2: bit 0 clear
	EXPECT_EQ(cdromReadResponse(), 0);  // nothing, no advance
	EXPECT_EQ(cdromReadIrqFlags(), 0xFF);
	cdromWriteStatus(1);
	// Cause 3 with the upper three bits set. Once acknowledged, the register reads plain 0, not
	// 0xE0.
	EXPECT_EQ(cdromReadIrqFlags(), 0xE3);
	EXPECT_EQ(cdromReadResponse(), 0x98);
	EXPECT_EQ(cdromReadResponse(), 0x06);
	EXPECT_EQ(cdromReadResponse(), 0x10);
	EXPECT_EQ(cdromReadResponse(), 0xC3);
	EXPECT_FALSE(cdromReadStatus() & 0x20);
	cdromWriteAck(7);
	EXPECT_EQ(cdromReadIrqFlags(), 0);
}

TEST_F(CdromTest, InterruptEnable18SuppressesCommandInterruptsOnly)
{
	OpenDisc();
	cdromWriteStatus(1);
	// At index 1 this write goes to the interrupt enable and is not a command parameter.
	cdromWriteParam(0x18);
	cdromWriteStatus(0);
	Command(0x02, {0x00, 0x02, 0x16});
	FireCommand();
	EXPECT_FALSE(Irq());
	Ack();
	Command(0x06);
	FireCommand();
	EXPECT_FALSE(Irq());
	Ack();
	FireRead();
	EXPECT_TRUE(Irq());
}

TEST_F(CdromTest, DataCursorAndDmaStayInsideTheSectorBuffer)
{
	// Each byte is its offset plus one, modulo 256, so a value shows which offset was read.
	for (int i = 0; i < 2352; i++)
		cdrom.sector[i] = uint8_t(i + 1);
	cdrom.mode = 0x20;
	cdrom.dataState = 0;
	cdromWriteAck(0x80);
	for (int i = 0; i < 2352; i++)
		ASSERT_EQ(cdromReadData(), uint8_t(i + 1));
	EXPECT_EQ(cdromReadData(), 0);
	EXPECT_EQ(cdrom.cursor, 2352u);

	cdrom.dataState = 0;
	cdromWriteAck(0x80);
	cdrom.cursor = 2300;
	std::memset(iopDmaPointer(0x9000), 0xAA, 0x1000);
	// 0x100 words are 1024 bytes, but only 2352 - 2300 = 52 remain. The other 972 are filled with
	// zero, and the 0xAA after them shows that nothing is written past the requested length.
	iopDmaCdromTransfer(0x9000, 0x100, 0x11400100);  // 1024 bytes, 52 left in the buffer
	EXPECT_EQ(iopDmaPointer(0x9000)[0], uint8_t(2301));
	EXPECT_EQ(iopDmaPointer(0x9000)[51], uint8_t(2352));
	EXPECT_EQ(iopDmaPointer(0x9000)[52], 0);
	EXPECT_EQ(iopDmaPointer(0x9000)[1023], 0);
	EXPECT_EQ(iopDmaPointer(0x9000)[1024], 0xAA);
	EXPECT_EQ(cdrom.cursor, 2352u);
	// No 0x80 request follows this, so the transfer finds no data and must leave the channel busy.
	cdrom.dataState = 0;
	iopHwReg32(0x1f8010b8) = 0x11000000;
	iopDmaCdromTransfer(0x9000, 0x100, 0x11000000);  // nothing ready: stays busy
	EXPECT_NE(iopHwReg32(0x1f8010b8) & IopDmaBusy, 0u);
}

TEST_F(CdromTest, ParametersBeyondEightAreDropped)
{
	cdromWriteStatus(0);
	for (int i = 0; i < 10; i++)
		cdromWriteParam(uint8_t(i));
	EXPECT_EQ(cdrom.paramCount, 8);
	// Still 7, so the extra values 8 and 9 did not overwrite the last slot.
	EXPECT_EQ(cdrom.param[7], 7);
}

TEST_F(CdromTest, DiscErrorRereadsTheSamePosition)
{
	// OpenDisc is not called, so the no-disc source from SetUp makes the read fail.
	Command(0x02, {0x00, 0x02, 0x16});
	FireCommand();
	Ack();
	Command(0x06);
	FireCommand();
	Ack();
	FireRead();
	EXPECT_EQ(cdrom.cause, 5);
	EXPECT_TRUE(Responses()[0] & 1);
	// The retry is scheduled without waiting for an acknowledge, and the position stays at 16 so
	// that it asks for the same sector.
	EXPECT_TRUE(Pending(IopEvtCdromRead));
	EXPECT_EQ(cdrom.position[2], 16);
}
