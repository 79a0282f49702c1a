// S-commands: result bytes, the NVM and "mec" files, configuration blocks and the clock.
#include "DiscTestTools.h"
#include "System/Base/Config.h"
#include "RomImage.h"
#include "TestSupport/BiosSettings.h"
#include "TestSupport/MachineMemory.h"

#include "cdvd/CdvdApi.h"
#include "memory/BiosImage.h"
#include "cdvd/CdvdDrive.h"

#include <sys/stat.h>

using namespace DiscTest;

namespace
{
// Runs S-commands through the drive's registers and compares the result bytes, the NVM and mec
// files and cdvdState with known values. command() writes parameters to 0x17, starts the command
// by writing its code to 0x16, then drains 0x18 until bit 6 of 0x17 is set. BiosVersion,
// g_emuConfig and cdvdState are globals, so SetUp resets them before each test and points the BIOS
// name into the private disc folder, where the .nvm and .mec files appear. Clock and tray tests
// advance time by calling cdvdVsync instead of waiting.
class CdvdSCommandTest : public DiscFixture
{
protected:
	std::string savedTz;
	bool hadTz = false;

	void SetUp() override
	{
		DiscFixture::SetUp();
		// hadTz tells an unset TZ from an empty one, so TearDown can restore either state exactly.
		if (const char* tz = getenv("TZ"))
		{
			hadTz = true;
			savedTz = tz;
		}
		// With the host's zone forced to UTC, the nine hours the clock tests expect can only come
		// from the clock code.
		setenv("TZ", "UTC", 1);
		tzset();
		BiosVersion = 0;
		g_emuConfig = QuarnConfig();
		// Has to follow the assignment above, which would wipe it. The stem is kept for the other
		// files: scph.bin gives scph.nvm and scph.mec.
		g_emuConfig.BiosFilename = wxString::FromUTF8(path("scph.bin"));
		std::memset(&cdvdState, 0, sizeof(cdvdState));
		// Bit 6 means that no result byte is waiting; the zeroed state alone would claim the
		// opposite.
		cdvdState.sStatus = 0x40;
	}
	void TearDown() override
	{
		if (hadTz)
			setenv("TZ", savedTz.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
		BiosVersion = 0;
		g_emuConfig = QuarnConfig();
		DiscFixture::TearDown();
	}

	static std::vector<uint8_t> command(uint8_t code, std::initializer_list<uint8_t> params = {})
	{
		for (uint8_t p : params)
			cdvdWriteRegister(0x17, p);
		cdvdWriteRegister(0x16, code);
		std::vector<uint8_t> out;
		while (!(cdvdReadRegister(0x17) & 0x40))
			out.push_back(cdvdReadRegister(0x18));
		return out;
	}
	// Returns -1 for a missing file, which keeps it distinct from an empty one.
	static long fileSize(const std::string& p)
	{
		struct stat st;
		return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
	}
};
} // namespace

TEST_F(CdvdSCommandTest, FilesAreCreatedWithTheirDefaults)
{
	EXPECT_EQ(fileSize(path("scph.nvm")), -1);
	command(0x0A, {0, 0});
	EXPECT_EQ(fileSize(path("scph.nvm")), 1024);
	EXPECT_EQ(command(0x03, {0x00}), (std::vector<uint8_t>{0x03, 0x06, 0x02, 0x00}));
	EXPECT_EQ(readFileBytes(path("scph.mec")), (std::vector<uint8_t>{0x03, 0x06, 0x02, 0x00}));
	const auto nvm = readFileBytes(path("scph.nvm"));
	EXPECT_EQ(nvm.size(), 1024u);
}

TEST_F(CdvdSCommandTest, ResultBytesEndWithStatusBit6)
{
	// Uses the registers directly, because command() would hide the state of bit 6 before each
	// byte.
	cdvdWriteRegister(0x16, 0x1E);
	const uint8_t expected[5] = {0x00, 0x14, 0x00, 0x00, 0x00};
	for (int i = 0; i < 5; ++i)
	{
		EXPECT_EQ(cdvdReadRegister(0x17) & 0x40, 0) << i;
		EXPECT_EQ(cdvdReadRegister(0x18), expected[i]) << i;
	}
	EXPECT_EQ(cdvdReadRegister(0x17) & 0x40, 0x40);
	EXPECT_EQ(cdvdReadRegister(0x18), 0);
	EXPECT_EQ(cdvdReadRegister(0x18), 0);
}

TEST_F(CdvdSCommandTest, NvmWordsAndIdentityRecords)
{
	// The word address comes high byte first: 0x01FF is word 511, so byte 1022. The value 0xABCD
	// is stored low byte first, which puts 0xCD at 1022 and 0xAB at 1023.
	EXPECT_EQ(command(0x0B, {0x01, 0xFF, 0xAB, 0xCD}), (std::vector<uint8_t>{0x00}));
	EXPECT_EQ(command(0x0A, {0x01, 0xFF}), (std::vector<uint8_t>{0x00, 0xAB, 0xCD}));
	const auto nvm = readFileBytes(path("scph.nvm"));
	ASSERT_EQ(nvm.size(), 1024u);
	EXPECT_EQ(nvm[1022], 0xCD);
	EXPECT_EQ(nvm[1023], 0xAB);
	// Word 0x0200 (512) is one past the last. Both directions answer with the single byte 0xFF and
	// the file must not grow.
	EXPECT_EQ(command(0x0A, {0x02, 0x00}), (std::vector<uint8_t>{0xFF}));
	EXPECT_EQ(command(0x0B, {0x02, 0x00, 1, 2}), (std::vector<uint8_t>{0xFF}));
	EXPECT_EQ(fileSize(path("scph.nvm")), 1024);

	// Identity record 3 at an extra offset (layout A: 0x1A0).
	command(0x18, {0x08, 1, 2, 3, 4, 5, 6, 7, 8});
	// The first parameter is added to the record's base: 0x1A0 + 8 = 0x1A8.
	EXPECT_EQ(readFileBytes(path("scph.nvm"))[0x1A8], 1);
	EXPECT_EQ(command(0x17, {0x08}), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// The NVM layout follows the version record of the BIOS the memory map's reset loads: layout A
// below version 0x146 (1.70), layout B from it.
struct NvmLayoutCase
{
	const char* versionRecord;
	// Major number in the high byte, minor in the low one, both converted from decimal: "0170"
	// gives 1 and 70, so 0x146.
	uint32_t version;
	uint32_t identity3;
	uint32_t configArea1;
};

class CdvdNvmLayout : public CdvdSCommandTest, public ::testing::WithParamInterface<NvmLayoutCase>
{
protected:
	void TearDown() override
	{
		installTestSettings();
		CdvdSCommandTest::TearDown();
	}
};

TEST_P(CdvdNvmLayout, OffsetsFollowTheLoadedBios)
{
	const NvmLayoutCase& c = GetParam();
	const std::vector<uint8_t> resetCode = {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};
	const std::vector<uint8_t> rom = RomImage::Build(resetCode, c.versionRecord);
	// The ROM and the settings must be in place before ResetAll, since that reset loads the BIOS
	// and sets BiosVersion, on which the offsets below depend.
	writeFile(path("scph.bin"), std::string(rom.begin(), rom.end()));
	setTestBiosSettings(wxString::FromUTF8(dir.c_str()), L"scph.bin");
	testMachineMemory().ResetAll();
	ASSERT_EQ(BiosVersion, c.version);

	std::vector<uint8_t> nvm(1024);
	// The pattern repeats only after 256 bytes, so a block read from the other layout's offset
	// would differ: 0x300 holds 1, 0x2B0 holds 209.
	for (size_t i = 0; i < nvm.size(); ++i)
		nvm[i] = static_cast<uint8_t>(i * 7 + 1);
	writeFile(path("scph.nvm"), std::string(nvm.begin(), nvm.end()));
	command(0x18, {0x00, 9, 9, 9, 9, 9, 9, 9, 9});
	EXPECT_EQ(readFileBytes(path("scph.nvm"))[c.identity3], 9);
	command(0x40, {0, 1, 1});
	EXPECT_EQ(command(0x41), std::vector<uint8_t>(nvm.begin() + c.configArea1, nvm.begin() + c.configArea1 + 16));
}

INSTANTIATE_TEST_SUITE_P(Versions, CdvdNvmLayout,
	::testing::Values(NvmLayoutCase{"0160AC20240101", 0x13C, 0x1A0, 0x300}, NvmLayoutCase{"0170HC20051010", 0x146, 0x1B0, 0x2B0},
		NvmLayoutCase{"0220EC20031105", 0x214, 0x1B0, 0x2B0}));

TEST_F(CdvdSCommandTest, ConfigurationBlocksKeepToTheirArea)
{
	std::vector<uint8_t> nvm(1024);
	for (size_t i = 0; i < nvm.size(); ++i)
		nvm[i] = static_cast<uint8_t>(i * 7 + 1);
	writeFile(path("scph.nvm"), std::string(nvm.begin(), nvm.end()));

	// Area 1 (layout A at 0x300) has two blocks: the third read is zeros and does not advance.
	command(0x40, {0, 1, 3});
	EXPECT_EQ(command(0x41), std::vector<uint8_t>(nvm.begin() + 0x300, nvm.begin() + 0x310));
	EXPECT_EQ(command(0x41), std::vector<uint8_t>(nvm.begin() + 0x310, nvm.begin() + 0x320));
	EXPECT_EQ(command(0x41), std::vector<uint8_t>(16, 0));
	EXPECT_EQ(cdvdState.configBlock, 2);
	EXPECT_EQ(command(0x41), std::vector<uint8_t>(16, 0));

	// With a block count of 2 the third read writes nothing: the previous bytes stay (but byte 0,
	// which every S-command clears).
	command(0x40, {0, 1, 2});
	command(0x41);
	auto second = command(0x41);
	// Still 16 bytes long, as the block limit affects the contents and not the length. The buffer
	// is compared directly below because it should hold the second block.
	EXPECT_EQ(command(0x41).size(), 16u);
	second[0] = 0;
	EXPECT_EQ(std::vector<uint8_t>(cdvdState.result, cdvdState.result + 16), second);

	// Writing direction: reads answer 0x80; an area above 2 stays inside the 1 KB file.
	command(0x40, {1, 7, 255});
	EXPECT_EQ(command(0x41)[0], 0x80);
	// 60 blocks of 16 bytes are 960 bytes, but only 256 lie between 0x300 and the end of the file,
	// so most of these writes must be dropped.
	for (int i = 0; i < 60; ++i)
		command(0x42, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
	command(0x43);
	EXPECT_EQ(fileSize(path("scph.nvm")), 1024);
	const auto after = readFileBytes(path("scph.nvm"));
	EXPECT_EQ(after[0x300], 0xEE);
	EXPECT_EQ(after[0x3FF], 0xEE);
	EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 0x300), std::vector<uint8_t>(nvm.begin(), nvm.begin() + 0x300));
}

TEST_F(CdvdSCommandTest, RegionParametersWithAnyRegionIndex)
{
	for (uint8_t region : {uint8_t(2), uint8_t(9), uint8_t(255)})
	{
		// The region is the first byte of the mec file. Region 2 gives 1 << 2 = 4, while 9 and 255
		// have no bit in a byte and give 0.
		writeFile(path("scph.mec"), std::string{static_cast<char>(region), 6, 2, 0});
		const auto r = command(0x36);
		ASSERT_EQ(r.size(), 15u);
		EXPECT_EQ(r[1], region < 8 ? (1 << region) : 0) << int(region);
	}
}

TEST_F(CdvdSCommandTest, ClockReadsTheConsolesTime)
{
	// 1700000000 is 2023-11-14 22:13:20 UTC, so 2023-11-15 07:13:20 nine hours east.
	cdvdSetClockFromHost(1700000000);
	// After the status byte come seconds, minutes, hours, a zero, day, month and year, in BCD.
	EXPECT_EQ(command(0x08), (std::vector<uint8_t>{0x00, 0x20, 0x13, 0x07, 0x00, 0x15, 0x11, 0x23}));

	// Written clock, then the second ticks by vertical blanks (60 per second in NTSC).
	command(0x09, {0x59, 0x59, 0x23, 0x00, 0x28, 0x02, 0x24});
	for (int i = 0; i < 60; ++i)
		cdvdVsync();
	EXPECT_EQ(command(0x08), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x02, 0x24}));
	// The same step in a year that is no leap year: 28 February is followed by 1 March, where 2024
	// gave the 29th.
	command(0x09, {0x59, 0x59, 0x23, 0x00, 0x28, 0x02, 0x25});
	for (int i = 0; i < 60; ++i)
		cdvdVsync();
	EXPECT_EQ(command(0x08), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x25}));
	// A month outside 1-12 rolls over without leaving the table.
	command(0x09, {0x59, 0x59, 0x23, 0x00, 0x31, 0x19, 0x25});
	for (int i = 0; i < 60; ++i)
		cdvdVsync();
	EXPECT_EQ(command(0x08)[5], 0x01);
}

TEST_F(CdvdSCommandTest, ClockStartUsesUtcPlusNine)
{
	// The time is taken on both sides of the clock start; if the second changes in between, the
	// comparison is skipped.
	const time_t now = time(nullptr);
	cdvdInitClock();
	const auto r = command(0x08);
	const time_t after = time(nullptr);
	struct tm jst;
	const time_t shifted = after + 9 * 3600;
	gmtime_r(&shifted, &jst);
	auto bcdOf = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
	if (now == after)  // the same second: every field is determined
	{
		EXPECT_EQ(r[3], bcdOf(jst.tm_hour));
		EXPECT_EQ(r[5], bcdOf(jst.tm_mday));
		EXPECT_EQ(r[6], bcdOf(jst.tm_mon + 1));
		EXPECT_EQ(r[7], bcdOf((jst.tm_year + 1900) % 100));
	}
}

TEST_F(CdvdSCommandTest, TrayClosesAfterFourSeconds)
{
	command(0x06, {0});
	EXPECT_EQ(cdvdReadRegister(0x0B), 1);
	EXPECT_EQ(command(0x05), (std::vector<uint8_t>{1}));
	// 180 blanks are three seconds, with the tray still open; the next 60 complete the fourth and
	// close it.
	for (int i = 0; i < 3 * 60; ++i)
		cdvdVsync();
	EXPECT_EQ(cdvdState.driveStatus, 0x01);
	for (int i = 0; i < 60; ++i)
		cdvdVsync();
	EXPECT_EQ(cdvdState.driveStatus, 0x0A);
	EXPECT_EQ(command(0x05), (std::vector<uint8_t>{0}));
}
