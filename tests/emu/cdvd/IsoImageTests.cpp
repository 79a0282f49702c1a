// Disc-image layouts, split images, block dumps, dual-layer search and disc-type detection.
#include "DiscTestTools.h"
#include "System/Base/Config.h"

#include "cdvd/CdvdApi.h"
#include "memory/BiosImage.h"
#include "cdvd/CdvdIsoSource.h"
#include "cdvd/IsoFileSystem.h"
#include "cdvd/IsoReaders.h"

#include "Utilities/Exceptions.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DiscTest;

namespace
{
// Tests the image reader isoImage and the cdvd source layer above it with images built on the
// spot. The fixture makes one ISO, keeps its bytes in iso as the reference, and the tests wrap,
// split, dump or extend it, open the result and compare sectors with that reference. Reader tests
// call isoImage directly, while source tests mostly go through openSource and the cdvd functions.
// These work on globals, so the fixture's TearDown resets the source, the settings and the cache
// folder, and tests that replace entries of cdvdPluginApi put the saved table back themselves.
uint8_t bcd(uint32_t v)
{
	// Holds for 0 to 99, tens in the upper four bits: 16 gives 0x16.
	return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

class IsoImageTest : public DiscFixture
{
protected:
	// The expected contents of each sector, read once in SetUp, so a test may overwrite the file
	// itself.
	std::vector<uint8_t> iso;
	std::string isoPath;

	void SetUp() override
	{
		DiscFixture::SetUp();
		addFile("SYSTEM.CNF", systemCnfText());
		std::string data;
		// Just over 3 MiB, so that cutting the image into 1 MiB parts gives at least four. Taking
		// the top byte of the product varies the data between sectors, which exposes a sector read
		// from the wrong place.
		for (int i = 0; i < 3 * 1048576 + 5000; ++i)
			data += static_cast<char>((i * 2654435761u) >> 24);
		addFile("DATA/BIG.BIN", data);
		isoPath = makeIso();
		iso = readFileBytes(isoPath);
		ASSERT_EQ(iso.size() % 2048, 0u);
	}
	void TearDown() override
	{
		// The image is closed before the base TearDown removes the folder it lies in.
		cdvdCloseSource();
		isoImage.Close();
		cdvdSelectSource(CdvdSourceNoDisc);
		BiosVersion = 0;
		g_emuConfig = QuarnConfig();
		isoSettingsFolder.clear();
		DiscFixture::TearDown();
	}
	uint32_t sectors() const { return static_cast<uint32_t>(iso.size() / 2048); }
	const uint8_t* sector(uint32_t lsn) const { return &iso[lsn * 2048ull]; }

	// The image as blocks of blockSize bytes whose user data sits at raw byte 24, block 0 at
	// byte dataOffset of the file.
	std::string wrap(uint32_t blockSize, int32_t dataOffset)
	{
		// The raw-sector position of a block's first byte. User data starts at raw byte 24, so
		// inside the block it sits at 0 for 2048, at 8 for 2336 and at 24 for 2352 and 2448.
		const uint32_t blockOffset = blockSize == 2048 ? 24 : blockSize == 2336 ? 16 : 0;
		std::string out(dataOffset > 0 ? dataOffset : 0, '\0');
		for (uint32_t n = 0; n < sectors(); ++n)
		{
			// Bytes around the user data get a filler instead of real sector headers, so detection
			// has to manage without them.
			std::string block(blockSize, '\x5a');
			std::memcpy(&block[24 - blockOffset], sector(n), 2048);
			out += block;
		}
		// A negative offset cuts the start of block 0: with -8 and 2048-byte blocks, block 1
		// begins at byte 2040 of the file.
		if (dataOffset < 0)
			out.erase(0, static_cast<size_t>(-dataOffset));
		return out;
	}

	std::vector<std::string> filesEnding(const std::string& suffix)
	{
		std::vector<std::string> found;
		DIR* d = opendir(dir.c_str());
		// A folder that can't be opened gives an empty list, since the condition then yields null
		// at once.
		while (dirent* e = d ? readdir(d) : nullptr)
		{
			const std::string name = e->d_name;
			if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
				found.push_back(name);
		}
		if (d)
			closedir(d);
		return found;
	}

	void openSource(const std::string& file)
	{
		cdvdSelectSource(CdvdSourceIso);
		cdvdSetSourceFile(wxString::FromUTF8(file));
		// A failed ASSERT leaves just this helper; the calling test goes on, so its own checks
		// must cope with a source that is not open.
		ASSERT_TRUE(cdvdOpenSource());
	}
};

struct Layout
{
	uint32_t blockSize;
	int32_t dataOffset;
};

class IsoLayoutTest : public IsoImageTest, public ::testing::WithParamInterface<Layout>
{
};
} // namespace

TEST_P(IsoLayoutTest, IsDetectedAndReadsEverySector)
{
	const Layout layout = GetParam();
	const std::string file = path("wrapped.bin");
	writeFile(file, wrap(layout.blockSize, layout.dataOffset));
	ASSERT_TRUE(isoImage.Test(wxString::FromUTF8(file)));
	isoImage.Open(wxString::FromUTF8(file));
	EXPECT_EQ(isoImage.GetBlockSize(), layout.blockSize);
	EXPECT_EQ(isoImage.GetDataOffset(), layout.dataOffset);
	EXPECT_EQ(isoImage.GetType(), IsoTypeCd);
	EXPECT_EQ(isoImage.GetBlockCount(), sectors());
	uint8_t raw[IsoMaxBlockSize];
	for (uint32_t lsn = 0; lsn < sectors(); ++lsn)
	{
		if (layout.dataOffset < 0 && lsn == 0)
		{
			EXPECT_LT(isoImage.ReadSync(raw, 0), 0) << "block 0 lies before the file";
			continue;
		}
		ASSERT_GE(isoImage.ReadSync(raw, lsn), 0) << lsn;
		// ReadSync places data by its raw-sector position, so user data is at 24 whatever the
		// block size of the file.
		ASSERT_EQ(std::memcmp(raw + 24, sector(lsn), 2048), 0) << lsn;
	}
	EXPECT_LT(isoImage.ReadSync(raw, sectors()), 0);
}

// The offset counts bytes and does not scale with the block size: 307200 is used for 2048, 2352
// and 2448 alike.
INSTANTIATE_TEST_SUITE_P(Layouts, IsoLayoutTest,
	::testing::Values(Layout{2048, 0}, Layout{2336, 0}, Layout{2352, 0}, Layout{2448, 0}, Layout{2048, 307200},
		Layout{2352, 307200}, Layout{2448, 307200}, Layout{2048, -8}, Layout{2352, -8}, Layout{2448, -8}));

TEST_F(IsoImageTest, SmallAndDescriptorlessImages)
{
	const std::string small = path("small.iso");
	// 16 sectors are numbers 0 to 15, so the descriptor at sector 16 is just missing. The 17
	// sectors written below are the shortest image that includes it.
	writeFile(small, std::string(reinterpret_cast<const char*>(iso.data()), 16 * 2048));
	EXPECT_FALSE(isoImage.Test(wxString::FromUTF8(small)));
	EXPECT_THROW(isoImage.Open(wxString::FromUTF8(small)), Exception::BadStream);

	writeFile(small, std::string(reinterpret_cast<const char*>(iso.data()), 17 * 2048));
	EXPECT_TRUE(isoImage.Test(wxString::FromUTF8(small)));

	const std::string audio = path("audio.bin");
	// No descriptor anywhere, yet long enough to open: such a file is taken as audio. Its 97920
	// bytes are a whole number of 2448-byte blocks but not of 2048, 2336 or 2352.
	writeFile(audio, std::string(40 * 2448, '\x11'));
	isoImage.Open(wxString::FromUTF8(audio));
	EXPECT_EQ(isoImage.GetType(), IsoTypeAudio);
	EXPECT_EQ(isoImage.GetBlockSize(), 2448u);
	EXPECT_EQ(isoImage.GetBlockCount(), 40u);
}

// A folder or a FIFO given as the disc image is refused at once, saying what it is (a FIFO opened
// for reading would wait for a writer), also through the disc-image source's open export.
TEST_F(IsoImageTest, FoldersAndFifosAreNoDiscImages)
{
	const std::string folder = path("folder.iso"), fifo = path("fifo.iso");
	ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	for (const std::string& p : {folder, fifo})
	{
		EXPECT_FALSE(isoImage.Test(wxString::FromUTF8(p))) << p;
		// Caught by hand rather than with EXPECT_THROW, because the message is checked too.
		try
		{
			isoImage.Open(wxString::FromUTF8(p));
			ADD_FAILURE() << "opened " << p;
		}
		catch (const Exception::BadStream& ex)
		{
			EXPECT_EQ(ex.GetDiagMessage(), L"ISO mounting failed: the disc image is not a regular file (a folder or a device).");
		}
	}
	std::remove(fifo.c_str());
	rmdir(folder.c_str());
}

TEST_F(IsoImageTest, SectorWindowsOfTheReadModes)
{
	isoImage.Open(wxString::FromUTF8(isoPath));
	const uint32_t lsn = 16;
	const uint32_t a = lsn + 150;
	// Minute, second and frame of the sector in BCD, then the mode. Sector 16 gives a = 166: 166 /
	// 4500 = 0, 166 / 75 = 2 and 166 % 75 = 16, so 00:02:16.
	const uint8_t header[4] = {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75), 2};

	uint8_t out[2368];
	// The 0xAA fill shows which bytes the read has written and which it left alone.
	std::memset(out, 0xAA, sizeof(out));
	isoImage.BeginRead(lsn);
	ASSERT_EQ(isoImage.FinishRead(out, 0), 0);
	// Mode 0 starts at raw byte 0. The image stores no sync bytes, so these 12 come back as zeros;
	// header, subheader and data follow at 12, 16 and 24.
	for (int i = 0; i < 12; ++i)
		EXPECT_EQ(out[i], 0) << i;
	EXPECT_EQ(std::memcmp(out + 12, header, 4), 0);
	EXPECT_EQ(std::memcmp(out + 16, "\0\0\0\0\0\0\0\0", 8), 0);
	EXPECT_EQ(std::memcmp(out + 24, sector(lsn), 2048), 0);
	for (int i = 2072; i < 2352; ++i)
		ASSERT_EQ(out[i], 0xAA) << "byte " << i << " is after the block";

	std::memset(out, 0xAA, sizeof(out));
	isoImage.BeginRead(lsn);
	// Mode 1 starts at raw byte 12, which moves the header to 0 and the data to 24 - 12 = 12.
	ASSERT_EQ(isoImage.FinishRead(out, 1), 0);
	EXPECT_EQ(std::memcmp(out, header, 4), 0);
	EXPECT_EQ(std::memcmp(out + 12, sector(lsn), 2048), 0);

	// Both modes start at the user data, raw byte 24, so it lands at the front of the buffer.
	for (uint32_t mode : {2u, 3u})
	{
		std::memset(out, 0xAA, sizeof(out));
		isoImage.BeginRead(lsn + 1);
		ASSERT_EQ(isoImage.FinishRead(out, mode), 0);
		EXPECT_EQ(std::memcmp(out, sector(lsn + 1), 2048), 0);
	}

	// Mode 4 stays within the raw sector and 16 bytes of subchannel data.
	std::memset(out, 0xAA, sizeof(out));
	isoImage.BeginRead(lsn);
	ASSERT_EQ(isoImage.FinishRead(out, 4), 0);
	EXPECT_EQ(std::memcmp(out + 24, sector(lsn), 2048), 0);
	for (int i = 2352; i < 2368; ++i)
		EXPECT_EQ(out[i], 0) << i;

	// Reads at and past the end fail.
	isoImage.BeginRead(sectors());
	// BeginRead reports nothing itself; the failure shows here. The last read of the block proves
	// that the reader still works after failed ones.
	EXPECT_EQ(isoImage.FinishRead(out, 3), -1);
	isoImage.BeginRead(sectors() + 1);
	EXPECT_EQ(isoImage.FinishRead(out, 3), -1);
	isoImage.BeginRead(sectors() - 1);
	EXPECT_EQ(isoImage.FinishRead(out, 3), 0);
	EXPECT_EQ(std::memcmp(out, sector(sectors() - 1), 2048), 0);
}

struct SplitCase
{
	const char* first;        // name of the first part
	const char* restPattern;  // printf pattern of the others, numbered from restStart
	// The number of the second part: 1 when the first is disc.i00, 0 when it is disc.iso and
	// disc.i00 comes second.
	int restStart;
};

class SplitImageTest : public IsoImageTest, public ::testing::WithParamInterface<SplitCase>
{
};

TEST_P(SplitImageTest, FirstPartReadsEveryPart)
{
	const SplitCase c = GetParam();
	ASSERT_EQ(run("cd " + shellQuote(dir) + " && split -d -a 2 -b 1048576 disc.iso piece."), 0);
	// Rounded up, as the last part is shorter. A part of 1 MiB holds 512 whole sectors, so none is
	// divided between two files.
	const int pieces = static_cast<int>((iso.size() + 1048575) / 1048576);
	ASSERT_GE(pieces, 4);
	// For disc.iso this replaces the complete image with its first part; the comparison below
	// relies on the bytes SetUp has kept.
	ASSERT_EQ(run("cd " + shellQuote(dir) + " && mv piece.00 " + c.first), 0);
	for (int i = 1; i < pieces; ++i)
	{
		char name[64];
		snprintf(name, sizeof(name), c.restPattern, c.restStart + i - 1);
		char piece[32];
		snprintf(piece, sizeof(piece), "piece.%02d", i);
		ASSERT_EQ(run("cd " + shellQuote(dir) + " && mv " + piece + " " + name), 0);
	}
	isoImage.Open(wxString::FromUTF8(path(c.first)));
	ASSERT_EQ(isoImage.GetBlockCount(), sectors());
	std::vector<uint8_t> all(iso.size());
	uint8_t out[2352];
	for (uint32_t lsn = 0; lsn < sectors(); ++lsn)
	{
		isoImage.BeginRead(lsn);
		ASSERT_EQ(isoImage.FinishRead(out, 3), 0) << lsn;
		std::memcpy(&all[lsn * 2048ull], out, 2048);
	}
	EXPECT_TRUE(all == iso);
}

INSTANTIATE_TEST_SUITE_P(Names, SplitImageTest,
	::testing::Values(SplitCase{"disc.i00", "disc.i%02d", 1}, SplitCase{"disc.iso", "disc.i%02d", 0}));

TEST_F(IsoImageTest, SplitSearchStopsAtTheFirstMissingPart)
{
	// Parts 00, 01 and 03 onwards remain. The count must be the 1024 blocks of the first two,
	// although later parts exist.
	ASSERT_EQ(run("cd " + shellQuote(dir) + " && split -d -a 2 -b 1048576 disc.iso disc.i && rm disc.i02"), 0);
	isoImage.Open(wxString::FromUTF8(path("disc.i00")));
	EXPECT_EQ(isoImage.GetBlockCount(), 2u * 1048576 / 2048);
}

namespace
{
std::string le32(uint32_t v)
{
	// Low byte first, so 2048 becomes 00 08 00 00. The braced list keeps zero bytes, which a C
	// string would end at.
	return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
} // namespace

TEST_F(IsoImageTest, BlockDumpReadsItsRecordsOnly)
{
	// The header is the magic, block size, block count and the raw position of the block data.
	// Each record is a sector number followed by its block, and the records are out of order on
	// purpose, so position in the file can't stand for the number.
	std::string dump = "BDV2" + le32(2048) + le32(sectors()) + le32(24);
	for (uint32_t lsn : {20u, 16u, 17u, 0u})
		dump += le32(lsn) + std::string(reinterpret_cast<const char*>(sector(lsn)), 2048);
	const std::string file = path("disc.bdv");
	writeFile(file, dump);
	isoImage.Open(wxString::FromUTF8(file));
	// The count comes from the header, not from the four records present.
	EXPECT_EQ(isoImage.GetBlockCount(), sectors());
	uint8_t out[2352];
	for (uint32_t lsn : {16u, 0u, 20u, 17u})
	{
		isoImage.BeginRead(lsn);
		ASSERT_EQ(isoImage.FinishRead(out, 3), 0) << lsn;
		EXPECT_EQ(std::memcmp(out, sector(lsn), 2048), 0) << lsn;
	}
	// Sector 18 is below the block count but has no record, so reading it must fail.
	isoImage.BeginRead(18);
	EXPECT_LT(isoImage.FinishRead(out, 3), 0);
	EXPECT_LT(isoImage.FinishRead(out, 3), 0) << "again without a new read: still an error, nothing copied";
}

TEST_F(IsoImageTest, BlockDumpHeadersOutsideTheFormatAreRefused)
{
	// User data fills raw bytes 24 to 2071, and several rows miss part of it: 2047 bytes from 24
	// lack the last one, 2048 bytes from 0 lack the last 24, and an offset of 2400 starts behind
	// it. Other rows have a size of zero, an oversized block or a negative offset.
	const struct
	{
		uint32_t blockSize;
		int32_t blockOffset;
	} bad[] = {{0, 0}, {1, 24}, {2047, 24}, {2048, 0}, {2048, 2400}, {4096, 24}, {0xFFFFFFFF, 0}, {2448, -24}};
	for (const auto& b : bad)
	{
		const std::string file = path("bad.bdv");
		writeFile(file, "BDV2" + le32(b.blockSize) + le32(100) + le32(static_cast<uint32_t>(b.blockOffset)) +
							 std::string(3 * 2452, '\0'));
		EXPECT_FALSE(isoImage.Test(wxString::FromUTF8(file))) << b.blockSize << "/" << b.blockOffset;
		EXPECT_THROW(isoImage.Open(wxString::FromUTF8(file)), Exception::BadStream);
	}
}

TEST_F(IsoImageTest, DetectionTableAndSerial)
{
	// One track below the DVD threshold is judged by sector 16 (equal values: a CD); above it a DVD.
	const std::string cd = path("cd.iso"), dvd = path("dvd.iso");
	// The two files differ by a single sector of sparse padding, which pins the threshold between
	// 452849 and 452850.
	ASSERT_EQ(run("cp " + shellQuote(isoPath) + " " + shellQuote(cd) + " && truncate -s " + std::to_string(452849ull * 2048) +
				  " " + shellQuote(cd)),
		0);
	ASSERT_EQ(run("cp " + shellQuote(isoPath) + " " + shellQuote(dvd) + " && truncate -s " + std::to_string(452850ull * 2048) +
				  " " + shellQuote(dvd)),
		0);
	openSource(cd);
	EXPECT_EQ(cdvdGetDiscType(), CdvdTypePs2Cd);
	cdvdCloseSource();
	openSource(dvd);
	EXPECT_EQ(cdvdGetDiscType(), CdvdTypePs2Dvd);

	// The boot path of SYSTEM.CNF names the serial.
	CdvdSectorSource source;
	IsoFsFileReader cnf(source, wxString(L"SYSTEM.CNF;1"));
	const std::string line = cnf.ReadLine();
	const size_t eq = line.find('=');
	ASSERT_NE(eq, std::string::npos);
	// Skips the equals sign and the space after it, leaving the path that starts with cdrom0.
	EXPECT_EQ(cdvdSerialFromElfPath(wxString::FromUTF8(line.substr(eq + 2))), L"SLUS-12345");
}

TEST_F(IsoImageTest, DetectionWithoutSystemCnf)
{
	const struct
	{
		const char* file;
		int32_t type;
	} cases[] = {{"PSX.EXE", CdvdTypePs1Cd}, {"VIDEO_TS/VIDEO_TS.IFO", CdvdTypeDvdVideo}, {"OTHER.TXT", CdvdTypeIllegal}};
	for (const auto& c : cases)
	{
		// The tree is rebuilt for each case, because the SYSTEM.CNF from SetUp and the file of the
		// previous case would otherwise influence detection.
		run("rm -rf " + shellQuote(dir + "/tree") + " && mkdir " + shellQuote(dir + "/tree"));
		addFile(c.file, "x");
		const std::string file = makeIso(std::string("t") + std::to_string(c.type) + ".iso");
		openSource(file);
		EXPECT_EQ(cdvdGetDiscType(), c.type) << c.file;
		cdvdCloseSource();
	}
}

namespace
{
int32_t standInTrayOpen()
{
	return 1;
}
int32_t standInTrack(CdvdTrackNumbers* tn)
{
	tn->strack = 1;
	tn->etrack = 2;
	return 0;
}
int32_t standInDisk()
{
	return CdvdTypePs2Cd;
}
int32_t standInTd(uint8_t track, CdvdTrackInfo* td)
{
	// Track 1 starts at 0 and track 2 at 900; track 0 gives 1000, beyond both. Track 2 alone has
	// type 0x01, the audio track the test below counts on.
	td->lsn = track == 0 ? 1000 : track == 1 ? 0 : 900;
	td->type = track == 2 ? 0x01 : 0x41;
	return 0;
}
int standInSectorReads = 0;
int32_t standInReadSector(uint8_t*, uint32_t, int)
{
	// Counts the attempt and fails without touching the buffer, so the test can tell how often
	// detection tried to read.
	++standInSectorReads;
	return -1;
}
} // namespace

TEST_F(IsoImageTest, PluginTableTrayAndTracks)
{
	// A copy of the whole table, so one assignment undoes the replaced entries.
	const CdvdApi saved = cdvdPluginApi;
	cdvdPluginApi.getTrayStatus = standInTrayOpen;
	cdvdSelectSource(CdvdSourcePlugin);
	ASSERT_TRUE(cdvdOpenSource());
	EXPECT_EQ(cdvdGetDiscType(), CdvdTypeNone);
	cdvdCloseSource();

	// Two tracks differ: a CD without reading sector 16; the audio track makes it an audio CD
	// (the data track's file system is unreadable here: detection reports it and goes on).
	cdvdPluginApi = saved;
	cdvdPluginApi.getTN = standInTrack;
	cdvdPluginApi.getDiskType = standInDisk;
	cdvdPluginApi.getTD = standInTd;
	cdvdPluginApi.readSector = standInReadSector;
	// The counter outlives a test, so it starts again from zero here.
	standInSectorReads = 0;
	cdvdSelectSource(CdvdSourcePlugin);
	EXPECT_NO_THROW(cdvdDetectDiscType());
	EXPECT_EQ(cdvdCachedDiscType, CdvdTypeAudioCd);
	EXPECT_EQ(standInSectorReads, 1) << "only the file system's descriptor read";
	cdvdPluginApi = saved;
}

TEST_F(IsoImageTest, BlockDumpRoundTripsAgainstDd)
{
	const std::string dvd = path("game.iso");
	ASSERT_EQ(run("cp " + shellQuote(isoPath) + " " + shellQuote(dvd) + " && truncate -s " + std::to_string(452850ull * 2048) +
				  " " + shellQuote(dvd)),
		0);
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	// The dump is created in the working directory, hence the move into the private folder before
	// the source is opened.
	ASSERT_EQ(chdir(dir.c_str()), 0);
	g_emuConfig.CdvdDumpBlocks = true;
	openSource(dvd);
	EXPECT_EQ(cdvdGetDiscType(), CdvdTypePs2Dvd);
	uint8_t buffer[2352];
	for (uint32_t lsn = 16; lsn < 40; ++lsn)
	{
		// This loop takes the asynchronous route, where the second call fetches the data; the next
		// loop uses the synchronous one. Both have to reach the dump.
		ASSERT_EQ(cdvdReadTrackAsync(lsn, CdvdModeUser), 0);
		ASSERT_EQ(cdvdGetSectorBuffer(buffer), 0);
	}
	for (uint32_t lsn = 100; lsn < 110; ++lsn)
		ASSERT_EQ(cdvdReadSectorSync(buffer, lsn), 0);
	cdvdCloseSource();
	ASSERT_EQ(chdir(cwd), 0);

	const auto dumps = filesEnding(".dump");
	ASSERT_EQ(dumps.size(), 1u);
	EXPECT_EQ(dumps[0].rfind("game (", 0), 0u) << dumps[0];
	const std::string dump = shellQuote(path(dumps[0]));
	// The same ranges as the loops above: 24 sectors from 16 and 10 from 100. Using one skip for
	// both files also checks that each sector sits in the dump at its own number times 2048.
	for (const char* range : {"skip=16 count=24", "skip=100 count=10"})
	{
		EXPECT_EQ(run(std::string("cmp <(dd if=") + dump + " bs=2048 " + range + " status=none) <(dd if=" + shellQuote(dvd) +
					  " bs=2048 " + range + " status=none)"),
			0)
			<< range;
	}
}

TEST_F(IsoImageTest, SecondLayerIsFoundAndCached)
{
	const uint32_t blocks = 2400000, mid = 1200000, layer1 = mid + 32, other = mid - 100000;
	// A root directory of more than one sector makes the image a DVD for the image source.
	for (int i = 0; i < 120; ++i)
		addFile("F" + std::to_string(1000 + i) + ".BIN", "x");
	isoPath = makeIso("many.iso");
	const std::string dvd = path("dual.iso");
	ASSERT_EQ(run("cp " + shellQuote(isoPath) + " " + shellQuote(dvd) + " && truncate -s " + std::to_string(uint64_t(blocks) * 2048) +
				  " " + shellQuote(dvd)),
		0);
	for (uint32_t at : {layer1, other})
	{
		// Copies the descriptor of sector 16 to both places. Without conv=notrunc, dd would cut
		// the image off behind the written sector.
		ASSERT_EQ(run("dd if=" + shellQuote(isoPath) + " of=" + shellQuote(dvd) + " bs=2048 skip=16 count=1 seek=" +
					  std::to_string(at) + " conv=notrunc status=none"),
			0);
	}
	// The search result is cached in this folder, so it has to be set before the source opens.
	isoSettingsFolder = wxString::FromUTF8(dir);
	openSource(dvd);
	int32_t arrangement = -1;
	uint32_t start = 0;
	ASSERT_EQ(cdvdActiveApi->getDualInfo(&arrangement, &start), 0);
	EXPECT_EQ(arrangement, 1);
	// Both planted sectors hold a descriptor; 1200032 wins over 1100000 because it is 32 sectors
	// from the middle instead of 100000.
	EXPECT_EQ(start, layer1);
	EXPECT_EQ(cdvdGetDiscType(), CdvdTypePs2Dvd);

	uint8_t toc[2048];
	ASSERT_EQ(cdvdActiveApi->getTOC(toc), 0);
	const uint32_t end = layer1 + 0x2FFFF;
	const uint8_t expected[] = {0x24, 0x02, 0xF2, 0x00, 0x41, 0x95};
	EXPECT_EQ(std::memcmp(toc, expected, 6), 0);
	EXPECT_EQ(toc[14], 0x60);
	// The last sector of the layer, high byte first: 1200032 + 0x2FFFF = 1396639.
	EXPECT_EQ(toc[20] << 24 | toc[21] << 16 | toc[22] << 8 | toc[23], static_cast<int>(end));

	const std::string ini = path("LayerBreakCache.ini");
	std::vector<uint8_t> text = readFileBytes(ini);
	const std::string cached(text.begin(), text.end());
	EXPECT_NE(cached.find("=" + std::to_string(layer1)), std::string::npos) << cached;
	cdvdCloseSource();

	// A cached sector with a descriptor is taken as it is; one without is ignored.
	const std::string key = cached.substr(0, cached.find('='));
	// Sector 1100000 has a descriptor and is accepted although a search would prefer the other.
	// Sector 5 has none, so the search runs again and finds 1200032.
	for (const auto& c : {std::make_pair(other, other), std::make_pair(5u, layer1)})
	{
		writeFile(ini, key + "=" + std::to_string(c.first) + "\n");
		openSource(dvd);
		ASSERT_EQ(cdvdActiveApi->getDualInfo(&arrangement, &start), 0);
		EXPECT_EQ(start, c.second) << c.first;
		cdvdCloseSource();
	}
}

TEST_F(IsoImageTest, LayerSearchNeedsTheDualLayerSize)
{
	const std::string dvd = path("big.iso");
	ASSERT_EQ(run("cp " + shellQuote(isoPath) + " " + shellQuote(dvd) + " && truncate -s " + std::to_string(2295103ull * 2048) +
				  " " + shellQuote(dvd)),
		0);
	isoSettingsFolder = wxString::FromUTF8(dir);
	openSource(dvd);
	int32_t arrangement = -1;
	uint32_t start = 0;
	ASSERT_EQ(cdvdActiveApi->getDualInfo(&arrangement, &start), 0);
	EXPECT_EQ(arrangement, 0);
	// Without a second layer, arrangement is 0 and the start equals the block count.
	EXPECT_EQ(start, 2295103u);
	EXPECT_FALSE(isoLayerSearched);
}

TEST_F(IsoImageTest, BlockDumpLayerSearchTriesOnlyItsBlocks)
{
	// A dump whose header claims a dual-layer size holds the descriptors at 16 and mid + 32.
	const uint32_t blocks = 0x7FFFFFF0u, mid = (blocks / 2) & ~15u;
	// The header claims 0x7FFFFFF0 blocks while the file holds 26 records, so trying each block
	// number would take far too long. Here mid is 0x3FFFFFF8 rounded down to a multiple of 16,
	// 0x3FFFFFF0.
	std::string dump = "BDV2" + le32(2048) + le32(blocks) + le32(24);
	for (uint32_t lsn = 16; lsn < 40; ++lsn)
		dump += le32(lsn) + std::string(reinterpret_cast<const char*>(sector(lsn)), 2048);
	// The candidates lie 32 and 48 sectors from the middle, so the first one must win.
	for (uint32_t lsn : {mid + 32, mid - 48})
		dump += le32(lsn) + std::string(reinterpret_cast<const char*>(sector(16)), 2048);
	const std::string file = path("dual.bdv");
	writeFile(file, dump);
	isoSettingsFolder = wxString::FromUTF8(dir);
	openSource(file);
	int32_t arrangement = -1;
	uint32_t start = 0;
	ASSERT_EQ(cdvdActiveApi->getDualInfo(&arrangement, &start), 0);
	EXPECT_EQ(arrangement, 1);
	EXPECT_EQ(start, mid + 32) << "the nearer of the two to the middle";
}

namespace
{
int32_t standInDvdType()
{
	return CdvdTypePs2Dvd;
}
} // namespace

TEST_F(IsoImageTest, DumpOfASourceWithoutFileNameIsUntitled)
{
	const CdvdApi saved = cdvdPluginApi;
	cdvdPluginApi.getDiskType = standInDvdType;
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(dir.c_str()), 0);
	g_emuConfig.CdvdDumpBlocks = true;
	cdvdSelectSource(CdvdSourcePlugin);
	const bool opened = cdvdOpenSource();
	// The directory and the plugin table are restored before the result is asserted, so a failed
	// open leaves neither changed for later tests.
	ASSERT_EQ(chdir(cwd), 0);
	cdvdPluginApi = saved;
	ASSERT_TRUE(opened);
	const auto dumps = filesEnding(".dump");
	ASSERT_EQ(dumps.size(), 1u);
	EXPECT_EQ(dumps[0].rfind("Untitled (", 0), 0u) << dumps[0];
	// The time in the name varies, so its length is compared with that of a sample date.
	EXPECT_EQ(dumps[0].size(), std::string("Untitled (2026-12-21 23-59-59).dump").size()) << dumps[0];
}

TEST_F(IsoImageTest, SectorSizeFollowsTheReadMode)
{
	openSource(isoPath);
	// The order of the rows matters: mode 4 keeps the size of the mode before it, 2352 after mode
	// 0 and 2328 after mode 2. The other sizes follow from where the window starts, such as 2352 -
	// 12 = 2340 for mode 1.
	const struct
	{
		int mode;
		uint32_t size;
	} modes[] = {{0, 2352}, {4, 2352}, {1, 2340}, {2, 2328}, {4, 2328}, {3, 2048}};
	for (const auto& m : modes)
	{
		cdvdReadTrackAsync(16, m.mode);
		EXPECT_EQ(cdvdSectorSize, m.size) << m.mode;
		// Room for a raw sector of 2352 bytes and the 16 bytes of subchannel data that mode 4 can
		// add.
		uint8_t buffer[2368];
		EXPECT_EQ(cdvdGetSectorBuffer(buffer, sizeof(buffer)), 0);
	}
}
