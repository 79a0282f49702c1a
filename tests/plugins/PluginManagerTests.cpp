// The plugin manager over our stand-ins: life-cycle order, freeze blocks, failures and what the
// emulation's entry tables reach once a kind is bound.
#include "StandInSupport.h"

#include "System/Base/FreezeStream.h"
#include "cdvd/CdvdApi.h"
#include "gs/MtgsThread.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "iop/IopPlugins.h"
#include "sio/PadPlugin.h"

#include "TestSupport/ConsoleCapture.h"

#include <wx/mstream.h>

#include "Utilities/Streams.h"

#include <cstdio>
#include <functional>

using namespace PluginTest;

namespace
{
// Log lines expected when every kind takes the same step, such as "GSinit", in the order of the
// kind numbers or from the last kind down to 0.
const std::vector<std::string> lifeCycle(const char* step, bool reverse = false)
{
	std::vector<std::string> lines;
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		lines.push_back(std::string(pluginShortName(reverse ? PluginKindCount - 1 - kind : kind)) + step);
	return lines;
}

using PluginManager = StandInFixture;

TEST_F(PluginManager, OpensInKindsOrderAndClosesInReverse)
{
	ConsoleCapture capture;
	LoadAll();
	EXPECT_TRUE(ThePluginManager.AllLoaded());
	EXPECT_TRUE(TakeLog().empty());

	try
	{
		ThePluginManager.Open();
	}
	catch (const Exception::BaseException& ex)
	{
		FAIL() << ex.DiagnosticText().ToStdString();
	}
	// Open was called with nothing initialised, so it has to initialise the libraries itself, and
	// all of them before the first one opens.
	std::vector<std::string> expected = lifeCycle("init");
	for (const std::string& line : lifeCycle("open"))
		expected.push_back(line);
	EXPECT_EQ(TakeLog(), expected);
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		EXPECT_TRUE(ThePluginManager.IsOpen(kind)) << kind;
	EXPECT_TRUE(mtgsThread.IsGsOpened());

	ThePluginManager.Close();
	EXPECT_EQ(TakeLog(), lifeCycle("close", true));
	EXPECT_FALSE(ThePluginManager.AnyOpen());
	// Close undoes only the opening; the libraries stay initialised until Shutdown.
	EXPECT_TRUE(ThePluginManager.IsInitialized(PluginGS));

	ThePluginManager.Shutdown();
	EXPECT_EQ(TakeLog(), lifeCycle("shutdown", true));
	EXPECT_FALSE(ThePluginManager.AnyInitialized());
	ThePluginManager.UnloadAll();
	EXPECT_FALSE(ThePluginManager.AnyLoaded());
	EXPECT_EQ(ThePluginManager.NameOf(PluginGS), L"Unloaded Plugin");
	EXPECT_EQ(ThePluginManager.VersionOf(PluginGS), L"0.0");
}

TEST_F(PluginManager, ClosingTheGsAloneClosesThePadFirst)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Open();
	// Drops the lines of init and open, so the check below sees only what this Close causes.
	TakeLog();
	// The GS stand-in has no GSopen2: the PAD library works in the GS library's window.
	ThePluginManager.Close(PluginGS);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"PADclose", "GSclose"}));
	EXPECT_FALSE(ThePluginManager.IsOpen(PluginPAD));
	EXPECT_TRUE(ThePluginManager.IsOpen(PluginSPU2));
	// Two kinds are closed while the others stay open, and one closed kind is enough for the
	// manager to want another Open.
	EXPECT_TRUE(ThePluginManager.NeedsOpen());
}

TEST_F(PluginManager, UnloadAllShutsInitialisedLibrariesDownFirst)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Init();
	TakeLog();
	ThePluginManager.UnloadAll();
	EXPECT_EQ(TakeLog(), lifeCycle("shutdown", true));
	EXPECT_FALSE(ThePluginManager.AnyLoaded());
	const std::string text = capture.Text();
	const std::string warning = "(SysCorePlugins) Warning: Unloading plugins prior to shutdown!";
	ASSERT_NE(text.find(warning), std::string::npos);
	// The second search starts one character after the first match: the warning comes once for the
	// whole unload, not once per library.
	EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos);
}

TEST_F(PluginManager, InitFailureKeepsTheKindsBeforeInitialised)
{
	ConsoleCapture capture;
	ThePluginManager.Load(PluginSPU2, wx(variantPath("SPU2initfails")));
	LoadAll();
	try
	{
		ThePluginManager.Init();
		FAIL();
	}
	catch (const Exception::PluginInitError& ex)
	{
		EXPECT_EQ(ex.PluginId, PluginSPU2);
		EXPECT_EQ(ex.DiagnosticText(), L"SPU2 plugin initialization failed!");
	}
	// Init goes through the kinds in order and does not roll back: GS and PAD keep their state,
	// SPU2 fails, and CDVD after it is never reached.
	EXPECT_TRUE(ThePluginManager.IsInitialized(PluginGS));
	EXPECT_TRUE(ThePluginManager.IsInitialized(PluginPAD));
	EXPECT_FALSE(ThePluginManager.IsInitialized(PluginSPU2));
	EXPECT_FALSE(ThePluginManager.IsInitialized(PluginCDVD));
	EXPECT_TRUE(ThePluginManager.AllLoaded());
}

// Changes a stand-in's state through the emulation's entry table of its kind.
void disturb(int32_t kind)
{
	// The kind must be loaded and initialised, as the calls go through its bound entries. Each
	// case has to leave the library's freeze block different from before, because the round trip
	// test checks that it changed.
	switch (kind)
	{
		case PluginGS:
		{
			GifPacket p;
			p.Tag(1, 0, 1, 0xE);
			p.AD(0x4C, 0x1234);  // FRAME_1
			PluginEntryPointSlots::GSgifTransfer(p.Data(), p.Qwc());
			break;
		}
		case PluginPAD: padPlugin.PADstartPoll(1); break;
		case PluginSPU2: spu2Plugin.write(0x1F900010, 0x5555); break;
		case PluginCDVD: cdvdPluginApi.readTrack(7, 3); break;
		case PluginUSB: usbPlugin.write32(0x1F801600, 3); break;
		case PluginFW: fwPlugin.write32(0x1F808400, 4); break;
		case PluginDEV9: dev9Plugin.write32(0x10000000, 5); break;
	}
}

TEST_F(PluginManager, FreezeAndThawRoundTripEveryBlock)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Open();
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
	{
		SCOPED_TRACE(pluginShortName(kind));
		// A buffer made without bytes saves and one made from bytes loads, so the same Freeze call
		// serves both directions below.
		FreezeBuffer saved;
		ThePluginManager.Freeze(kind, saved);
		// The saved form is a four byte length followed by the library's block, so more than four
		// bytes means that the block is not empty.
		ASSERT_GT(saved.Bytes().size(), 4u);

		disturb(kind);
		std::vector<uint8_t> disturbed;
		ThePluginManager.FreezeOut(kind, disturbed);
		// FreezeOut gives the bare block, hence the skipped length. If the disturbance changed
		// nothing, the equality after loading would prove nothing.
		EXPECT_NE(std::vector<uint8_t>(saved.Bytes().begin() + 4, saved.Bytes().end()), disturbed);

		FreezeBuffer load(saved.Bytes());
		ThePluginManager.Freeze(kind, load);
		std::vector<uint8_t> again;
		ThePluginManager.FreezeOut(kind, again);
		EXPECT_EQ(std::vector<uint8_t>(saved.Bytes().begin() + 4, saved.Bytes().end()), again);

		// The stream form restores the disturbed block from its own length.
		qnStreamReader reader(L"block", new wxMemoryInputStream(disturbed.data(), disturbed.size()));
		// The library holds the first saved state again at this point, so the disturbed block can
		// only come back if FreezeIn really loads it.
		ThePluginManager.FreezeIn(kind, &reader);
		ThePluginManager.FreezeOut(kind, again);
		EXPECT_EQ(disturbed, again);
	}
}

TEST_F(PluginManager, FreezeOfAKindNotLoadedIsReported)
{
	ConsoleCapture capture;
	PluginFreezeData data{0, nullptr};
	EXPECT_FALSE(ThePluginManager.DoFreeze(PluginUSB, PluginFreezeSize, &data));

	// A state that holds a USB block cannot be loaded without a USB library.
	FreezeBuffer saving;
	// Builds by hand what a save would hold: the length 12, then as many bytes. With a length of
	// zero there would be nothing to lose, and loading only warns.
	int32_t size = 12;
	saving.Freeze(size);
	uint8_t block[12] = {};
	saving.FreezeBytes(block, sizeof(block));
	FreezeBuffer loading(saving.Bytes());
	EXPECT_THROW(ThePluginManager.Freeze(PluginUSB, loading), Exception::ThawPluginFailure);
	EXPECT_NE(capture.Text().find("USB plugin is not loaded"), std::string::npos);
}

TEST_F(PluginManager, MissingStateWarnsAndLeavesTheLibraryAlone)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Init();
	// Moves the library away from its initial state, so that a reset would be noticed as well as a
	// load.
	disturb(PluginUSB);
	std::vector<uint8_t> before, after;
	ThePluginManager.FreezeOut(PluginUSB, before);

	FreezeBuffer saving;
	int32_t none = 0;
	saving.Freeze(none);
	FreezeBuffer loading(saving.Bytes());
	// Two ways of having no data: a length of zero in the buffer, and a null reader. Neither may
	// throw or touch the library.
	ThePluginManager.Freeze(PluginUSB, loading);
	ThePluginManager.FreezeIn(PluginUSB, nullptr);
	ThePluginManager.FreezeOut(PluginUSB, after);
	EXPECT_EQ(before, after);
	EXPECT_NE(capture.Text().find("Warning: No data for this plugin was found. Plugin status may be unpredictable."),
		std::string::npos);
}

TEST_F(PluginManager, SaveThatClaimsMoreThanItsBlockFails)
{
	ConsoleCapture capture;
	ThePluginManager.Load(PluginUSB, wx(variantPath("USBfreezeclaimsmore")));
	ThePluginManager.Init(PluginUSB);
	std::vector<uint8_t> block;
	// The bare block and the form with a length are saved by separate calls, and both must refuse
	// the oversized claim.
	EXPECT_THROW(ThePluginManager.FreezeOut(PluginUSB, block), Exception::FreezePluginFailure);
	FreezeBuffer saving;
	EXPECT_THROW(ThePluginManager.Freeze(PluginUSB, saving), Exception::FreezePluginFailure);
}

TEST_F(PluginManager, UnloadPutsTheStandInEntriesBack)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Init();
	spu2Plugin.write(0x1F900020, 0x77);
	// Reading the value back shows that the library was bound, so the zero after the unload comes
	// from a changed entry.
	EXPECT_EQ(spu2Plugin.read(0x1F900020), 0x77);
	ThePluginManager.UnloadAll();
	// These tables have built-in entries to return to, so the emulation can go on calling them.
	// The GS entries checked last have none and become null.
	EXPECT_EQ(spu2Plugin.read, spu2PluginStandIn.read);
	EXPECT_EQ(spu2Plugin.read(0x1F900020), 0);
	EXPECT_EQ(cdvdPluginApi.readTrack, cdvdNoDiscApi.readTrack);
	EXPECT_EQ(gsPlugin.GSopen, nullptr);
	EXPECT_EQ(PluginEntryPointSlots::GSvsync, nullptr);
}

TEST_F(PluginManager, CdvdStandInServesSectorsThroughTheReadFallback)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Open();
	// The stand-in has no CDVDreadSector: the fallback reads the track and copies the buffer.
	const std::vector<uint8_t> image = readFileBytes(discImage);
	const uint32_t blocks = static_cast<uint32_t>(image.size() / 2048);
	ASSERT_GT(blocks, 16u);
	// The first sector, one inside and the last one; reading at the count itself, one past the
	// end, must fail below.
	for (uint32_t lsn : {0u, 16u, blocks - 1})
	{
		std::vector<uint8_t> sector(2048, 0xEE);
		ASSERT_EQ(cdvdPluginApi.readSector(sector.data(), lsn, 3), 0);
		EXPECT_EQ(sector, std::vector<uint8_t>(image.begin() + lsn * 2048, image.begin() + (lsn + 1) * 2048)) << lsn;
	}
	std::vector<uint8_t> sector(2048);
	EXPECT_EQ(cdvdPluginApi.readSector(sector.data(), blocks, 3), -1);
	// Mode 0 gives the raw sector with the user data 24 bytes in.
	std::vector<uint8_t> raw(2352);
	ASSERT_EQ(cdvdPluginApi.readSector(raw.data(), 16, 0), 0);
	// A raw sector has 12 sync, 4 header and 8 subheader bytes before the data, and 280 bytes
	// after it: 2352 in all.
	EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 24, raw.begin() + 24 + 2048),
		std::vector<uint8_t>(image.begin() + 16 * 2048, image.begin() + 17 * 2048));
	// Starts at a value the call must not leave behind, so an output that was never written is
	// noticed.
	int32_t dualType = -1;
	uint32_t layer1 = 0;
	EXPECT_EQ(cdvdPluginApi.getDualInfo(&dualType, &layer1), 1);
	EXPECT_EQ(dualType, 0);
	EXPECT_EQ(layer1, blocks);
}

TEST_F(PluginManager, CdvdStandInReadsPastFourGigabytes)
{
	ConsoleCapture capture;
	// A sparse 4.5 GB image with one marked sector near its end.
	const std::string big = temp.File("big.iso");
	const uint32_t lsn = 2300000;  // 4.71e9 bytes in
	{
		FILE* f = std::fopen(big.c_str(), "wb");
		ASSERT_NE(f, nullptr);
		// The cast comes before the multiplication, which would overflow in 32 bits. An offset cut
		// to 32 bits would land at 415432704, inside the hole, where the file reads as zeros and
		// not 0xA5.
		ASSERT_EQ(fseeko(f, static_cast<off_t>(lsn) * 2048, SEEK_SET), 0);
		const std::vector<uint8_t> marked(2048, 0xA5);
		ASSERT_EQ(std::fwrite(marked.data(), 1, marked.size(), f), marked.size());
		std::fclose(f);
	}
	ThePluginManager.Load(PluginCDVD, wx(standInPath(PluginCDVD)));
	ThePluginManager.Init(PluginCDVD);
	// Opened through the entry itself to choose the image, without the manager's Open, so the test
	// also has to close it.
	ASSERT_EQ(PluginEntryPointSlots::CDVDopen(big.c_str()), 0);
	ASSERT_EQ(PluginEntryPointSlots::CDVDreadTrack(lsn, 3), 0);
	const uint8_t* data = PluginEntryPointSlots::CDVDgetBuffer();
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::vector<uint8_t>(data, data + 2048), std::vector<uint8_t>(2048, 0xA5));
	// The marked sector is the last one in the file, so the next one lies past its end.
	EXPECT_EQ(PluginEntryPointSlots::CDVDreadTrack(lsn + 1, 3), -1);
	PluginEntryPointSlots::CDVDclose();
}

TEST_F(PluginManager, Spu2StandInCompletesDmaForTheIop)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Open();
	// A guest waiting on channel 4 sees it end: the stand-in reports completion through the
	// callbacks the open registered, and the IOP's event test finishes the channel.
	std::vector<uint16_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};
	spu2Plugin.WriteMemAddr(0, 0x1000);
	// Stands in for the guest starting the channel; without the bit set, the check that it gets
	// cleared would pass for nothing.
	iopHwReg32(iopDmaChcr(4)) |= IopDmaBusy;
	spu2Plugin.writeDMA4Mem(samples.data(), static_cast<uint32_t>(samples.size()));
	iopTakePluginRequests();
	EXPECT_EQ(iopHwReg32(iopDmaChcr(4)) & IopDmaBusy, 0u);
	// Address and length both count 16-bit units: eight samples move it from 0x1000 to 0x1008, not
	// by 16 bytes.
	EXPECT_EQ(spu2Plugin.ReadMemAddr(0), 0x1008u);

	// What went in comes back through core 0's transfer address.
	spu2Plugin.WriteMemAddr(0, 0x1000);
	std::vector<uint16_t> back(samples.size());
	// The first transfer's completion cleared the bit, so it is set again for the read.
	iopHwReg32(iopDmaChcr(4)) |= IopDmaBusy;
	spu2Plugin.readDMA4Mem(back.data(), static_cast<uint32_t>(back.size()));
	iopTakePluginRequests();
	EXPECT_EQ(back, samples);
	EXPECT_EQ(iopHwReg32(iopDmaChcr(4)) & IopDmaBusy, 0u);
}

TEST_F(PluginManager, PadStandInAnswersADigitalPadWithNoButtonPressed)
{
	ConsoleCapture capture;
	LoadAll();
	ThePluginManager.Open();
	struct Exchange
	{
		std::vector<uint8_t> sent;
		std::vector<uint8_t> answered;
	};
	// The exchanges share the pad's state and must run in this order. A mode change shows from the
	// next command on: the 0x43 that enters configuration still answers 0x41, and the one that
	// leaves it still answers 0xF3. The low digit of that first byte counts pairs of data bytes
	// after 0x5A, so 0x41 makes four bytes in all and 0xF3 eight. Buttons read 1 when released,
	// hence FF FF.
	const Exchange exchanges[] = {
		{{0x42, 0x00, 0x00, 0x00}, {0x41, 0x5A, 0xFF, 0xFF}},
		{{0x43, 0x00, 0x01, 0x00}, {0x41, 0x5A, 0xFF, 0xFF}},  // enter configuration
		{{0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xF3, 0x5A, 0x41, 0x02, 0x00, 0x02, 0x01, 0x00}},
		{{0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
		{{0x42, 0x00, 0x00, 0x00}, {0x41, 0x5A, 0xFF, 0xFF}},
	};
	for (const Exchange& e : exchanges)
	{
		// Begins a new exchange, so that the next byte polled is taken as a command.
		EXPECT_EQ(padPlugin.PADstartPoll(1), 0xFF);
		std::vector<uint8_t> answered;
		for (uint8_t b : e.sent)
			answered.push_back(padPlugin.PADpoll(b));
		EXPECT_EQ(answered, e.answered) << "command " << int(e.sent[0]);
	}
}
}
