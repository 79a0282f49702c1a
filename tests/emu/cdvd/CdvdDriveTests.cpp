// The drive controller through its register page: timing, N-commands, DMA delivery, events; and
// the boot's look for SYSTEM.CNF in each kind of drive.
#include "DiscTestTools.h"
#include "System/Base/Config.h"
#include "emu/iop/IopTestSupport.h"

#include "cdvd/CdvdApi.h"
#include "memory/BiosImage.h"
#include "cdvd/CdvdDrive.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "cdvd/IsoReaders.h"
#include "ee/ElfImage.h"
#include "System/Base/FreezeStream.h"
#include "TestSupport/ConsoleCapture.h"
#include "memory/Memory.h"

#include "Utilities/Exceptions.h"

#include <algorithm>
#include <thread>

using namespace DiscTest;

namespace
{
// Tests the emulated disc drive by writing its registers and stepping the IOP's events by hand,
// with a generated image or a plugin function table whose entries are replaced. A read goes
// through fixed stages: open a source, arm DMA channel 3, send parameters, write the command, then
// run one event for the seek and one for each sector; data lands at this address and IRQ 2 marks
// the end. Drive, configuration, registers and plugin table are global, so the fixture resets the
// first three and tests put the table back themselves. Later tests run a guest program instead of
// stepping events.
constexpr uint32_t DmaAddr = 0x10000;

class CdvdDriveTest : public IopTestSupport::IopTest, protected DiscFolder
{
protected:
	// The image as it was made, before openDisc changes its length; delivered sectors are compared
	// with it.
	std::vector<uint8_t> iso;

	void SetUp() override
	{
		Create();
		IopTest::SetUp();
		BiosVersion = 0;
		g_emuConfig = QuarnConfig();
		g_emuConfig.BiosFilename = wxString::FromUTF8(path("bios.bin"));
		cdvdResetState();
		// With no event pending and no interrupt flag set, eventPending and irq2 report only what
		// the test itself causes.
		iopRegs.interrupt = 0;
		iopHwReg32(IopHwIreg) = 0;
	}
	void TearDown() override
	{
		// The source is closed before Remove deletes the folder that holds its image.
		cdvdCloseSource();
		cdvdSelectSource(CdvdSourceNoDisc);
		BiosVersion = 0;
		g_emuConfig = QuarnConfig();
		Remove();
	}

	// Zero blocks keeps the image as made; any other value cuts it or extends it with zeros to
	// that many 2048-byte sectors. A failed ASSERT in here leaves only this function, and the
	// calling test runs on.
	void openDisc(uint64_t blocks = 0)
	{
		addFile("SYSTEM.CNF", systemCnfText());
		const std::string file = makeIso("disc.iso");
		// Read before the resize, so a disc of 452850 blocks (about 927 MB) is never loaded into
		// memory.
		iso = readFileBytes(file);
		if (blocks)
		{
			ASSERT_EQ(run("truncate -s " + std::to_string(blocks * 2048) + " " + shellQuote(file)), 0);
		}
		cdvdSelectSource(CdvdSourceIso);
		cdvdSetSourceFile(wxString::FromUTF8(file));
		ASSERT_TRUE(cdvdOpenSource());
	}

	static void params(std::initializer_list<uint8_t> bytes)
	{
		for (uint8_t b : bytes)
			cdvdWriteRegister(0x05, b);
	}
	// N-command read parameters: sector, count, retries, spindle, mode byte.
	static void readParams(uint32_t sector, uint32_t count, uint8_t retries = 0, uint8_t spindle = 0, uint8_t mode = 0)
	{
		// Eleven bytes, with sector and count low byte first: sector 4096 goes out as 00 10 00 00.
		params({uint8_t(sector), uint8_t(sector >> 8), uint8_t(sector >> 16), uint8_t(sector >> 24), uint8_t(count),
			uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24), retries, spindle, mode});
	}
	static void armDma(uint32_t blockBytes, uint32_t blocks)
	{
		iopHwReg32(iopDmaMadr(3)) = DmaAddr;
		// Block count in the high half, words per block in the low half: 2048 bytes and 1 block
		// give 0x00010200. The block size must be a multiple of 4.
		iopHwReg32(iopDmaBcr(3)) = (blocks << 16) | (blockBytes / 4);
		iopHwReg32(iopDmaChcr(3)) = IopDmaBusy;
	}
	static bool eventPending(uint32_t n) { return (iopRegs.interrupt >> n) & 1; }
	static int32_t eventDelay(uint32_t n) { return iopRegs.eventDelta[n]; }
	// Runs the IOP event test at the cycle where event n falls due.
	static void runEvent(uint32_t n)
	{
		ASSERT_TRUE(eventPending(n)) << "event " << n;
		// Moves the cycle counter straight to the due time, so even a spin-up of 12288000 cycles
		// costs no execution. A handler that schedules its event again needs another call.
		iopRegs.cycle = iopRegs.eventStart[n] + static_cast<uint32_t>(iopRegs.eventDelta[n]);
		iopEventTest();
	}
	// A read of sector 16 with DMA room for half a block: the sector arrives and is held back.
	void readSector16WithoutDmaRoom()
	{
		openDisc();
		armDma(1024, 1);
		readParams(16, 1);
		cdvdWriteRegister(0x04, 0x06);
		// The first event ends the spin-up; the second brings the sector and finds room for only
		// 1024 of its 2048 bytes.
		runEvent(IopEvtCdvdRead);
		runEvent(IopEvtCdvdRead);
	}
	static bool irq2() { return (iopHwReg32(IopHwIreg) >> 2) & 1; }
	// Valid after openDisc, and only for sectors inside the image as it was made.
	const uint8_t* sector(uint32_t lsn) const { return &iso[lsn * 2048ull]; }
};

struct ReadTimeCase
{
	uint32_t blockSize;
	uint32_t speed;
	int kind;
	uint32_t cycles;
};
class CdvdReadTimeTest : public ::testing::TestWithParam<ReadTimeCase>
{
};
} // namespace

TEST_P(CdvdReadTimeTest, BlockReadTime)
{
	const ReadTimeCase c = GetParam();
	// The function under test takes block size and speed from the global drive state; only the
	// kind of disc is an argument.
	cdvdState.blockSize = c.blockSize;
	cdvdState.speed = c.speed;
	EXPECT_EQ(cdvdBlockReadTime(c.kind), c.cycles);
	// Independently: bytes per second of the drive at 1x are 1,638,400 (DVD) and 307,200 (CD).
	const uint64_t rate = c.kind == CdvdSeekDvd ? 1638400 : 307200;
	// Cycles are bytes times cycles per second over bytes per second: 2064 * 36864000 / (1638400 *
	// 4) = 11610. The product does not fit in 32 bits, hence the cast.
	EXPECT_EQ(c.cycles, uint64_t(c.blockSize) * 36864000 / (rate * c.speed));
}

INSTANTIATE_TEST_SUITE_P(Table, CdvdReadTimeTest,
	::testing::Values(ReadTimeCase{2064, 4, CdvdSeekDvd, 11610}, ReadTimeCase{2048, 24, CdvdSeekCd, 10240},
		ReadTimeCase{2328, 24, CdvdSeekCd, 11640}, ReadTimeCase{2340, 24, CdvdSeekCd, 11700},
		ReadTimeCase{2352, 1, CdvdSeekCd, 282240}));

namespace
{
struct SeekCase
{
	bool spinning;
	uint32_t from;
	uint32_t to;
	int kind;
	uint32_t cycles;  // 0: distance x readTime
	bool seekDone;
};
class CdvdSeekTest : public ::testing::TestWithParam<SeekCase>
{
};
} // namespace

TEST_P(CdvdSeekTest, SeekTime)
{
	const SeekCase c = GetParam();
	// Clears what an earlier case left, such as a spinning drive or a finished seek.
	std::memset(&cdvdState, 0, sizeof(cdvdState));
	cdvdState.spinning = c.spinning;
	cdvdState.sector = c.from;
	// A round figure makes the short seeks easy to read: 100 to 107 is 7 sectors, so 7000 cycles.
	cdvdState.readTime = 1000;
	const uint32_t distance = c.to > c.from ? c.to - c.from : c.from - c.to;
	// A seek to the current sector is charged as one sector, 1000 cycles here, and is the case
	// that reports seekDone at once.
	const uint32_t expected = c.cycles ? c.cycles : (distance ? distance : 1) * 1000;
	EXPECT_EQ(cdvdStartSeek(c.to, c.kind), expected);
	EXPECT_EQ(cdvdState.seekTarget, c.to);
	EXPECT_EQ(cdvdState.seekDone, c.seekDone ? 1u : 0u);
	EXPECT_TRUE(cdvdState.spinning);
}

// The cases sit on both sides of each limit. On CD, 7 sectors are still a short seek and 8 are
// not, and 4370 is the longest before the full time; on DVD the limits are 15 and 14763 (20000 to
// 5237). Direction makes no difference.
INSTANTIATE_TEST_SUITE_P(Table, CdvdSeekTest,
	::testing::Values(SeekCase{false, 0, 0, CdvdSeekCd, 12288000, false}, SeekCase{true, 100, 100, CdvdSeekCd, 0, true},
		SeekCase{true, 100, 107, CdvdSeekCd, 0, false}, SeekCase{true, 107, 100, CdvdSeekCd, 0, false},
		SeekCase{true, 100, 108, CdvdSeekCd, 1105920, false}, SeekCase{true, 0, 4370, CdvdSeekCd, 1105920, false},
		SeekCase{true, 0, 4371, CdvdSeekCd, 3686400, false}, SeekCase{true, 0, 15, CdvdSeekDvd, 0, false},
		SeekCase{true, 0, 16, CdvdSeekDvd, 1105920, false}, SeekCase{true, 20000, 5237, CdvdSeekDvd, 1105920, false},
		SeekCase{true, 20000, 5236, CdvdSeekDvd, 3686400, false}));

TEST_F(CdvdDriveTest, RegisterReadsAndParameters)
{
	const struct
	{
		uint32_t sector;
		uint8_t reg0c, reg0d, reg0e;
	} positions[] = {{0, 0x00, 0x02, 0x00}, {4499, 0x00, 0x61, 0x74}, {4500, 0x01, 0x02, 0x00}, {123456, 0x27, 0x28, 0x06}};
	// Minutes, seconds and frames in BCD, 75 frames to a second, with two seconds added: 123456 is
	// 27:26:06 and reads 27, 28, 06. The two seconds do not carry into the minutes, so 4499 reads
	// 61 seconds.
	for (const auto& p : positions)
	{
		cdvdState.sector = p.sector;
		EXPECT_EQ(cdvdReadRegister(0x0C), p.reg0c) << p.sector;
		EXPECT_EQ(cdvdReadRegister(0x0D), p.reg0d) << p.sector;
		EXPECT_EQ(cdvdReadRegister(0x0E), p.reg0e) << p.sector;
	}
	EXPECT_EQ(cdvdReadRegister(0x05), 0x4E);
	EXPECT_EQ(cdvdReadRegister(0x13), 4);
	EXPECT_EQ(cdvdReadRegister(0x15), 1);
	EXPECT_EQ(cdvdReadRegister(0x17), 0x40);
	EXPECT_EQ(cdvdReadRegister(0x0F), 0) << "empty drive";

	// One byte more than the buffer holds: the values run from 1 to 33, and the last slot still
	// holding 32 shows that the 33rd was dropped.
	for (int i = 0; i < 33; ++i)
		cdvdWriteRegister(0x05, static_cast<uint8_t>(i + 1));
	EXPECT_EQ(cdvdState.paramCount, 32);
	EXPECT_EQ(cdvdState.param[31], 32);
	// A command empties the parameter buffer; this one also finishes within the write, without an
	// event.
	cdvdWriteRegister(0x04, 0x00);
	EXPECT_EQ(cdvdState.paramCount, 0);
	EXPECT_EQ(cdvdState.intrReason, 0x02);
	EXPECT_TRUE(irq2());
	// Writing a reason bit back to this register clears it.
	cdvdWriteRegister(0x08, 0x02);
	EXPECT_EQ(cdvdState.intrReason, 0);
}

TEST_F(CdvdDriveTest, CdReadOfSector16DeliversTheVolumeDescriptor)
{
	openDisc();
	armDma(2048, 1);
	readParams(16, 1);
	cdvdWriteRegister(0x04, 0x06);
	EXPECT_EQ(cdvdState.blockSize, 2048u);
	EXPECT_EQ(cdvdState.speed, 24u);
	EXPECT_EQ(eventDelay(IopEvtCdvdRead), 12288000) << "spin-up";
	EXPECT_EQ(cdvdReadRegister(0x05), 0x00) << "busy";
	// The spin-up event delivers nothing: it puts the drive at sector 16 and schedules the block,
	// 2048 * 120 / 24 = 10240 cycles.
	runEvent(IopEvtCdvdRead);
	EXPECT_EQ(cdvdState.sector, 16u);
	EXPECT_EQ(eventDelay(IopEvtCdvdRead), 10240);
	EXPECT_FALSE(irq2());
	runEvent(IopEvtCdvdRead);
	EXPECT_TRUE(irq2());
	EXPECT_EQ(cdvdState.intrReason & 0x02, 0x02);
	EXPECT_EQ(cdvdReadRegister(0x05), 0x4E);
	// ISO 9660 puts the identifier after the descriptor's type byte, hence the address plus one.
	EXPECT_EQ(std::memcmp(iopDmaPointer(DmaAddr + 1), "CD001", 5), 0);
	EXPECT_EQ(std::memcmp(iopDmaPointer(DmaAddr), sector(16), 2048), 0);
	EXPECT_EQ(iopHwReg32(iopDmaChcr(3)) & IopDmaBusy, 0u);
	// The address register has moved on by exactly the bytes delivered.
	EXPECT_EQ(iopHwReg32(iopDmaMadr(3)), DmaAddr + 2048);
}

TEST_F(CdvdDriveTest, DvdReadAddsTheSectorHeader)
{
	openDisc(452850);
	// Each block is 2064 bytes: a 12-byte header, 2048 bytes of data and 4 bytes at the end.
	armDma(2064, 3);
	readParams(16, 3);
	cdvdWriteRegister(0x04, 0x08);
	EXPECT_EQ(cdvdState.blockSize, 2064u);
	runEvent(IopEvtCdvdRead);
	EXPECT_EQ(eventDelay(IopEvtCdvdRead), 11610);
	for (int i = 0; i < 3; ++i)
		runEvent(IopEvtCdvdRead);
	EXPECT_TRUE(irq2());
	for (uint32_t i = 0; i < 3; ++i)
	{
		const uint8_t* block = iopDmaPointer(DmaAddr + i * 2064);
		// The header carries the sector number plus 0x30000, high byte first: sector 16 becomes 03
		// 00 10 after the leading 0x20. The other eight header bytes are zero.
		const uint32_t psn = 16 + i + 0x30000;
		const uint8_t header[12] = {0x20, uint8_t(psn >> 16), uint8_t(psn >> 8), uint8_t(psn)};
		EXPECT_EQ(std::memcmp(block, header, 12), 0) << i;
		EXPECT_EQ(std::memcmp(block + 12, sector(16 + i), 2048), 0) << i;
		EXPECT_EQ(std::memcmp(block + 2060, "\0\0\0\0", 4), 0) << i;
	}
}

TEST_F(CdvdDriveTest, ReadOfZeroSectorsCompletesWithoutTransfer)
{
	openDisc();
	// Armed although nothing should arrive: the unmoved address register is the proof that no
	// transfer took place.
	armDma(2048, 1);
	readParams(16, 0);
	cdvdWriteRegister(0x04, 0x06);
	runEvent(IopEvtCdvdRead);
	runEvent(IopEvtCdvdRead);
	EXPECT_TRUE(irq2());
	EXPECT_EQ(iopHwReg32(iopDmaMadr(3)), DmaAddr);
	EXPECT_FALSE(eventPending(IopEvtCdvdRead));
}

TEST_F(CdvdDriveTest, ReadWithoutDmaRoomRetriesAfterAQuarter)
{
	readSector16WithoutDmaRoom();
	EXPECT_FALSE(irq2());
	// The sector is not lost: the same event comes back after 2560 cycles, a quarter of the block
	// time, to try the delivery again.
	EXPECT_EQ(eventDelay(IopEvtCdvdRead), 10240 / 4);
	EXPECT_EQ(iopHwReg32(iopDmaChcr(3)) & IopDmaBusy, 0u);
}

namespace
{
int failedFetches = 0;
// Accepts the request, so that the failure comes from fetching the sector and not from asking for
// it.
int32_t failingReadTrack(uint32_t, int)
{
	return 0;
}
int32_t failingGetBuffer2(uint8_t*)
{
	++failedFetches;
	return -1;
}
int32_t cdDiskType()
{
	return CdvdTypePs2Cd;
}
int32_t throwingGetToc(void*)
{
	throw Exception::RuntimeError().SetDiagMessage(L"plugin failure");
}
} // namespace

TEST_F(CdvdDriveTest, PersistentReadErrorEndsTheCommandWithAnError)
{
	const CdvdApi saved = cdvdPluginApi;
	cdvdPluginApi.readTrack = failingReadTrack;
	cdvdPluginApi.getBuffer2 = failingGetBuffer2;
	cdvdSelectSource(CdvdSourcePlugin);
	armDma(2048, 1);
	readParams(16, 1, 2);
	cdvdWriteRegister(0x04, 0x06);
	failedFetches = 0;
	// The limit of ten events makes endless retrying fail the test instead of hanging it.
	for (int i = 0; i < 10 && !irq2(); ++i)
		runEvent(IopEvtCdvdRead);
	// Put back before the checks; the table is global and later tests use it.
	cdvdPluginApi = saved;
	EXPECT_TRUE(irq2());
	EXPECT_EQ(failedFetches, 3) << "the first try and two retries";
	EXPECT_NE(cdvdReadRegister(0x06), 0) << "error register";
	EXPECT_EQ(cdvdReadRegister(0x05), 0x4E);
	EXPECT_FALSE(eventPending(IopEvtCdvdRead));
}

TEST_F(CdvdDriveTest, FastCdvdShortensOnlyShortWaits)
{
	openDisc();
	g_emuConfig.Speedhacks.fastCDVD = true;
	readParams(16, 1);
	cdvdWriteRegister(0x04, 0x06);
	EXPECT_EQ(eventDelay(IopEvtCdvdRead), 12288000);
	runEvent(IopEvtCdvdRead);
	// The block time falls from 10240 to 3000 cycles, while the spin-up above keeps its full
	// length.
	EXPECT_EQ(eventDelay(IopEvtCdvdRead), 3000);
	// Drops the unfinished read so that only the seek's event is pending.
	iopRegs.interrupt = 0;

	params({0x00, 0x10, 0x00, 0x00});  // seek to 4096
	cdvdWriteRegister(0x04, 0x05);
	// From sector 16 to 4096 is 4080 sectors, within the CD limit of 4370, so the middle seek time
	// applies.
	EXPECT_EQ(eventDelay(IopEvtCdvd), 1105920) << "seek commands are not shortened";
}

TEST_F(CdvdDriveTest, BreakWhileIdleChangesNothing)
{
	const CdvdState before = cdvdState;
	cdvdWriteRegister(0x07, 0);
	// Compares the whole record, so a change to any field by an idle break is caught.
	EXPECT_EQ(std::memcmp(&before, &cdvdState, sizeof(CdvdState)), 0);
	EXPECT_FALSE(eventPending(IopEvtCdvd));
}

TEST_F(CdvdDriveTest, BreakDuringAReadStopsIt)
{
	openDisc();
	readParams(16, 4);
	cdvdWriteRegister(0x04, 0x06);
	cdvdWriteRegister(0x07, 0);
	EXPECT_FALSE(eventPending(IopEvtCdvdRead));
	// The break withdraws the read's event and ends the command through the other drive event, 64
	// cycles later.
	EXPECT_EQ(eventDelay(IopEvtCdvd), 64);
	runEvent(IopEvtCdvd);
	EXPECT_EQ(cdvdState.nStatus, 0x4E);
	EXPECT_EQ(cdvdState.nCommand, 0);
	EXPECT_TRUE(irq2());
}

TEST_F(CdvdDriveTest, SeekStandbyAndStopComplete)
{
	openDisc();
	params({100, 0, 0, 0});
	cdvdWriteRegister(0x04, 0x05);
	// The drive was stopped, so the seek costs the full spin-up whatever the distance.
	EXPECT_EQ(eventDelay(IopEvtCdvd), 12288000);
	runEvent(IopEvtCdvd);
	EXPECT_EQ(cdvdState.sector, 100u);
	EXPECT_EQ(cdvdState.nStatus, 0x40);
	EXPECT_EQ(cdvdState.driveStatus, 0x0A);

	cdvdWriteRegister(0x04, 0x03);
	// Half the spin-up time. When it is over the drive no longer spins and its position is back at
	// sector 0.
	EXPECT_EQ(eventDelay(IopEvtCdvd), 6144000);
	runEvent(IopEvtCdvd);
	EXPECT_FALSE(cdvdState.spinning);
	EXPECT_EQ(cdvdState.sector, 0u);
	EXPECT_EQ(cdvdState.driveStatus, 0x00);
}

TEST_F(CdvdDriveTest, TableOfContentsFillsTheCallersSize)
{
	openDisc();
	armDma(2048, 1);
	// A pattern the table does not leave behind: byte 1023 turning zero and byte 1024 staying 0xAA
	// mark where the writing ends, although the DMA had room for 2048 bytes.
	std::memset(iopDmaPointer(DmaAddr), 0xAA, 2048);
	cdvdWriteRegister(0x04, 0x09);
	const uint8_t* toc = iopDmaPointer(DmaAddr);
	EXPECT_EQ(toc[0], 0x41);
	EXPECT_EQ(toc[2], 0xA0);
	EXPECT_EQ(toc[1023], 0x00);
	EXPECT_EQ(toc[1024], 0xAA) << "a CD's TOC is 1024 bytes";
	EXPECT_TRUE(irq2());
	EXPECT_EQ(iopHwReg32(iopDmaChcr(3)) & IopDmaBusy, 0u);
}

TEST_F(CdvdDriveTest, ExceptionsInHandlersStayInside)
{
	const CdvdApi saved = cdvdPluginApi;
	cdvdPluginApi.getDiskType = cdDiskType;
	cdvdPluginApi.getTOC = throwingGetToc;
	cdvdSelectSource(CdvdSourcePlugin);
	cdvdCachedDiscType = CdvdTypePs2Cd;
	// The replaced getTOC throws during this register write; the exception must not reach the code
	// that wrote the register.
	EXPECT_NO_THROW(cdvdWriteRegister(0x04, 0x09));
	cdvdPluginApi = saved;
}

// A truncated image whose root directory lies past its end: one report of a bad image, an
// illegal disc type that stays cached, no exception out of the open or the register reads.
TEST_F(CdvdDriveTest, TruncatedImageWithoutItsRootIsOneBadImageReport)
{
	ConsoleCapture capture;
	// Seventeen blocks keep sectors 0 to 16, so the volume descriptor is still readable and
	// everything after it is gone.
	ASSERT_NO_THROW(openDisc(17));
	EXPECT_EQ(cdvdGetDiscType(), CdvdTypeIllegal);
	// Asked repeatedly: a verdict that was not cached would be reported again and raise the count
	// above one.
	for (int i = 0; i < 5; i++)
	{
		EXPECT_NO_THROW(cdvdReadRegister(0x0F));
		EXPECT_NO_THROW(cdvdDetectDisc());
	}
	EXPECT_EQ(capture.CountLines("disc image is damaged or truncated"), 1u);
}

int32_t trayOpen()
{
	return 1;
}
int32_t wholeDiscTrack(uint8_t, CdvdTrackInfo* td)
{
	td->lsn = 1000;
	td->type = 0x41;
	return 0;
}
int32_t failingReadSector(uint8_t*, uint32_t, int)
{
	return -1;
}

// The disc's SYSTEM.CNF is looked for at every boot. An empty drive, a plugin without media and
// an open tray have no file system and say nothing; a disc whose volume descriptor cannot be
// read is reported.
TEST_F(CdvdDriveTest, OnlyADiscThatCannotBeReadReportsItsVolumeDescriptor)
{
	const CdvdApi saved = cdvdPluginApi;
	struct Case
	{
		const char* what;
		int32_t source;
		// A null function means that the saved table's own entry is used.
		int32_t (*diskType)();
		int32_t (*trayStatus)();
		int kind;
		size_t reports;
	};
	const Case cases[] = {
		{"the empty drive", CdvdSourceNoDisc, nullptr, nullptr, SystemCnf::NoGame, 0},
		{"a plugin without media", CdvdSourcePlugin, cdvdNoDiscApi.getDiskType, cdvdNoDiscApi.getTrayStatus,
			SystemCnf::NoGame, 0},
		{"a plugin with its tray open", CdvdSourcePlugin, cdDiskType, trayOpen, SystemCnf::NoGame, 0},
		{"a plugin disc whose reads fail", CdvdSourcePlugin, cdDiskType, cdvdNoDiscApi.getTrayStatus, SystemCnf::NoGame,
			1},
		{"a disc image", CdvdSourceIso, nullptr, nullptr, SystemCnf::Ps2Disc, 0},
	};
	for (const Case& c : cases)
	{
		// Each case starts from the saved table, so replacements do not carry over from the case
		// before.
		cdvdPluginApi = saved;
		if (c.source == CdvdSourceIso)
			openDisc();
		else
		{
			cdvdPluginApi.getDiskType = c.diskType ? c.diskType : saved.getDiskType;
			cdvdPluginApi.getTrayStatus = c.trayStatus ? c.trayStatus : saved.getTrayStatus;
			cdvdPluginApi.getTD = wholeDiscTrack;
			cdvdPluginApi.readSector = failingReadSector;
			cdvdSelectSource(c.source);
		}
		// Starts after the disc is open, so only what Parse prints is counted.
		ConsoleCapture capture;
		wxString boot;
		EXPECT_EQ(SystemCnf::Parse(boot), c.kind) << c.what;
		EXPECT_EQ(capture.CountLines("(IsoFS) Failed to read the volume descriptor at block 0x10"), c.reports)
			<< c.what << "\n" << capture.Text();
		// The shorter text matches every message of the file system reader, so no other complaint
		// can slip by.
		EXPECT_EQ(capture.CountLines("(IsoFS)"), c.reports) << c.what << "\n" << capture.Text();
		cdvdCloseSource();
		cdvdSelectSource(CdvdSourceNoDisc);
	}
	cdvdPluginApi = saved;
}

int readTracksAsked = 0;
uint32_t readTrackLsn = 0;
int32_t countingReadTrack(uint32_t lsn, int)
{
	readTracksAsked++;
	readTrackLsn = lsn;
	return 0;
}

// The "cdvd" section: the record whole; a load clamps the indices it holds and asks the source
// again for the sector of a read in progress.
TEST_F(CdvdDriveTest, FreezeKeepsTheRecordAndRestartsAReadInProgress)
{
	const CdvdApi saved = cdvdPluginApi;
	cdvdPluginApi.readTrack = countingReadTrack;
	cdvdSelectSource(CdvdSourcePlugin);
	cdvdState.reading = 1;
	cdvdState.seekDone = 1;
	cdvdState.sector = 1234;
	cdvdState.seekTarget = 99;
	cdvdState.readMode = 3;
	// The largest position accepted: 32 is the size of the parameter buffer, one past its last
	// index. It must survive the load unchanged, while 200 is refused below.
	cdvdState.paramPos = 32;
	cdvdState.resultCount = 32;
	cdvdState.blockSize = sizeof(cdvdSectorBuffer);
	// A failure value that the restarted read has to overwrite with countingReadTrack's 0.
	cdvdState.readResult = -1;
	const CdvdState before = cdvdState;
	FreezeBuffer save;
	cdvdFreeze(save);
	// The section is a tag followed by the raw record, so any change to the layout of CdvdState
	// changes the saved format.
	EXPECT_EQ(save.Bytes().size(), FreezeStream::TagSize + sizeof(CdvdState));
	EXPECT_EQ(std::memcmp(save.Bytes().data() + FreezeStream::TagSize, &before, sizeof(before)), 0);

	// Wipes the drive, so the values checked after the load can only come from the stream.
	cdvdResetState();
	readTracksAsked = 0;
	FreezeBuffer load(save.Bytes());
	cdvdFreeze(load);
	cdvdPluginApi = saved;
	EXPECT_EQ(readTracksAsked, 1);
	EXPECT_EQ(readTrackLsn, 1234u);
	EXPECT_EQ(cdvdState.readResult, 0);
	EXPECT_EQ(cdvdState.sector, 1234u);
	EXPECT_EQ(cdvdState.paramPos, sizeof(cdvdState.param));
	EXPECT_EQ(cdvdState.resultCount, sizeof(cdvdState.result));
	EXPECT_EQ(cdvdState.blockSize, sizeof(cdvdSectorBuffer));

	// A position past its buffer refuses the state, naming the field, before any read starts.
	std::vector<uint8_t> damaged = save.Bytes();
	// Skips the tag to reach the field inside the raw record; 200 is the 0xc8 in the expected
	// message.
	damaged[FreezeStream::TagSize + offsetof(CdvdState, paramPos)] = 200;
	cdvdPluginApi.readTrack = countingReadTrack;
	readTracksAsked = 0;
	FreezeBuffer bad(damaged);
	try
	{
		cdvdFreeze(bad);
		ADD_FAILURE() << "loaded";
	}
	catch (const Exception::SaveStateLoadError& e)
	{
		EXPECT_EQ(e.GetDiagMessage(), L"Savestate is damaged: CDVD parameter position 0xc8 out of range.");
	}
	cdvdPluginApi = saved;
	// The check comes before the restart: a refused state must not have asked the source for a
	// sector.
	EXPECT_EQ(readTracksAsked, 0);
}

// A save while a read holds its sector back for want of DMA room: the source has read other sectors
// before the state is loaded, and the loaded read still delivers the sector it was at.
TEST_F(CdvdDriveTest, AReadSavedWhileWaitingForDmaDeliversItsSectorAfterTheLoad)
{
	readSector16WithoutDmaRoom();
	ASSERT_FALSE(irq2());
	// The sector has already arrived, so no read is in progress at the save and the state alone
	// must tell that one is needed.
	ASSERT_EQ(cdvdState.reading, 0);
	FreezeBuffer save;
	cdvdFreeze(save);

	uint8_t other[2368];
	// Leaves sector 18 as the last one the source read; the comparison below makes sure it differs
	// from sector 16, without which the test would prove nothing.
	ASSERT_EQ(cdvdReadTrackAsync(18, CdvdModeUser), 0);
	ASSERT_EQ(cdvdWaitSectorBuffer(other, sizeof(other)), 0);
	ASSERT_NE(std::memcmp(other, sector(16), 2048), 0);

	FreezeBuffer load(save.Bytes());
	cdvdFreeze(load);
	armDma(2048, 1);
	// The quarter-time retry is still pending from before the save; with room for a whole sector
	// it now delivers.
	runEvent(IopEvtCdvdRead);
	EXPECT_TRUE(irq2());
	EXPECT_EQ(cdvdState.error, 0);
	EXPECT_EQ(std::memcmp(iopDmaPointer(DmaAddr), sector(16), 2048), 0);
}

#ifdef QUARN_GUEST_CDVD_READ16
TEST_F(CdvdDriveTest, GuestProgramReadsSector16)
{
	openDisc();
	const std::vector<uint8_t> program = readFileBytes(QUARN_GUEST_CDVD_READ16);
	ASSERT_FALSE(program.empty());
	// The guest runs from IOP memory at 0x1000 and reports through words from 0xF00 on, the first
	// of which stays zero until it has finished.
	iopDmaWrite(0x1000, program.data(), program.size());
	iopRegs.pc = 0x1000;
	cdvdState.spinning = 1;  // a fast seek (sector 0 to 16) instead of the third-second spin-up
	// At most 1000 slices of 100000 cycles, so a guest that never reports fails the checks instead
	// of hanging.
	for (int i = 0; i < 1000 && ram32(0xF00) == 0; ++i)
		iopCpu->ExecuteCycles(100000);
	EXPECT_EQ(ram32(0xF00), 1u) << "1: the sector carries CD001";
	EXPECT_EQ(ram32(0xF04), 0u);
	EXPECT_EQ(ram32(0xF08) & IopDmaBusy, 0u);
	EXPECT_EQ(std::memcmp(iopDmaPointer(0x10000), sector(16), 2048), 0);
}

int32_t stalledGetBuffer2(uint8_t*)
{
	return -2;
}

struct FailingSourceCase
{
	const char* name;
	int32_t (*getBuffer2)(uint8_t*);
};

std::ostream& operator<<(std::ostream& out, const FailingSourceCase& c)
{
	return out << c.name;
}

class CdvdReadFailure : public CdvdDriveTest, public ::testing::WithParamInterface<FailingSourceCase>
{
};

// A source whose reads fail for good, or answer "not ready" for ever: the guest's read ends with
// the error register set, IRQ 2, and DMA channel 3 ended as a good read ends it.
TEST_P(CdvdReadFailure, GuestReadEndsWithTheErrorAndTheChannelEnded)
{
	const CdvdApi saved = cdvdPluginApi;
	const uint32_t savedLimit = cdvdNotReadyLimitMs;
	cdvdPluginApi.getDiskType = cdDiskType;
	cdvdPluginApi.readTrack = failingReadTrack;
	cdvdPluginApi.getBuffer2 = GetParam().getBuffer2;
	// Cut to 20 ms so that the stalled source is given up quickly; the limit is global and is
	// restored after the run.
	cdvdNotReadyLimitMs = 20;
	cdvdSelectSource(CdvdSourcePlugin);
	cdvdCachedDiscType = CdvdTypePs2Cd;

	std::vector<uint8_t> program = readFileBytes(QUARN_GUEST_CDVD_READ16);
	const uint8_t params[] = {16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
	// Finds the guest's own parameter block by its bytes, sector 16 and count 1, and changes the
	// retry byte at offset 8. A guest program built with other parameters stops at the ASSERT.
	auto at = std::search(program.begin(), program.end(), std::begin(params), std::end(params));
	ASSERT_NE(at, program.end());
	at[8] = 2;  // two retries
	iopDmaWrite(0x1000, program.data(), program.size());
	iopRegs.pc = 0x1000;
	cdvdState.spinning = 1;
	for (int i = 0; i < 1000 && ram32(0xF00) == 0; ++i)
		iopCpu->ExecuteCycles(100000);
	cdvdPluginApi = saved;
	cdvdNotReadyLimitMs = savedLimit;

	EXPECT_EQ(ram32(0xF00), 2u) << GetParam().name << ": the read ended, without the sector";
	EXPECT_EQ(ram32(0xF04), 1u) << "read failed";
	EXPECT_EQ(ram32(0xF08) & IopDmaBusy, 0u) << "DMA channel 3 ended";
	EXPECT_EQ(iopHwReg32(iopDmaChcr(3)) & IopDmaBusy, 0u);
}

// The name depends only on the index being zero or not, so a third source needs a name of its own
// here.
INSTANTIATE_TEST_SUITE_P(Sources, CdvdReadFailure,
	::testing::Values(FailingSourceCase{"read error", failingGetBuffer2}, FailingSourceCase{"stalled", stalledGetBuffer2}),
	[](const ::testing::TestParamInfo<FailingSourceCase>& info) { return info.index ? "Stalled" : "ReadError"; });
#endif

TEST_F(CdvdDriveTest, NewDiscFromAPluginThreadIsTakenByTheCoreThread)
{
	openDisc();
	cdvdState.discType = 0;
	std::thread plugin(cdvdNewDiskCallback);
	// Joined before the checks, so the callback is over and an unchanged disc type is not just a
	// matter of timing.
	plugin.join();
	EXPECT_EQ(cdvdState.discType, 0) << "the plugin's thread changes nothing";
	EXPECT_TRUE(cdvdNewDiscPending.load());
	// Takes the pending flag on the calling thread and only then detects the disc.
	cdvdVsync();
	EXPECT_FALSE(cdvdNewDiscPending.load());
	EXPECT_EQ(cdvdState.discType, CdvdTypePs2Cd);
}

TEST_F(CdvdDriveTest, Ps1ModeResetsTheIopAndKeepsItsCycle)
{
	iopRegs.cycle = 123456;
	iopRegs.pc = 0x1234;
	iopHwReg32(IopHwIctrl) = 0;
	cdvdWriteRegister(0x14, 0xFE);
	// The reset sends the program counter to the boot address but must keep the cycle counter,
	// because event due times are measured against it.
	EXPECT_EQ(iopRegs.cycle, 123456u);
	EXPECT_EQ(iopRegs.pc, 0xBFC00000u);
	EXPECT_EQ(iopHwReg32(0x1f801450), 8u);
	EXPECT_EQ(iopHwReg32(IopHwIctrl), 1u);
}
