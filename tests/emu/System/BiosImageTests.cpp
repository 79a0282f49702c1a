// The BIOS loader on images laid out by the test ROM builder: descriptions, version, checksum,
// short dumps, the failure texts and the companion modules.
#include "TestSupport/BiosSettings.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/MachineMemory.h"

#include "RomImage.h"
#include "memory/BiosImage.h"
#include "System/BootFiles.h"
#include "System/Base/Host.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "memory/Memory.h"

#include "Utilities/Streams.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Writes built or deliberately damaged ROM images into a temporary folder, points the settings at
// them and checks what the loader makes of them. Load works through the configured name and fills
// the machine's ROM areas and the global version, checksum and description; IsValidFile probes a
// named candidate, and DetectVersion reads a stream directly. A test therefore writes its file and
// configures the name before it loads. The fixture resets settings and memory around each test
// because both are shared.
const std::vector<uint8_t> ResetCode = {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};

class BiosImageTest : public ::testing::Test
{
protected:
	TempFolder folder;

	void SetUp() override
	{
		ASSERT_FALSE(folder.path.empty());
		// Settings go first: resetting the memory loads the configured BIOS, and one left by
		// another test must not be picked up.
		clearTestSettings();
		testMachineMemory().ResetAll();
		// Just names the file; a test that wants it to exist writes it afterwards.
		configure("bios.bin");
	}
	// The folder belongs to this test, so the settings must not go on pointing at it.
	void TearDown() override { clearTestSettings(); }

	void configure(const std::string& name)
	{
		setTestBiosSettings(wxString::FromUTF8(folder.path.c_str()), wxString::FromUTF8(name.c_str()));
	}
	// Returns the full path, which is also what the loader's exceptions carry.
	std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
	{
		EXPECT_TRUE(writeFileBytes(folder.File(name), bytes));
		return folder.File(name);
	}
	static std::vector<uint8_t> rom(const std::string& record = "0160AC20240101")
	{
		return RomImage::Build(ResetCode, record);
	}
	// Model of the loader's checksum: the XOR of the image's little-endian 32-bit words. Bytes
	// after the last whole word are left out.
	static uint32_t xorOfWords(const std::vector<uint8_t>& bytes)
	{
		uint32_t sum = 0;
		for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
			sum ^= uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24;
		return sum;
	}
	// Description and version the directory reader finds in bytes.
	static wxString describe(const std::vector<uint8_t>& bytes, uint32_t* version = nullptr, wxString* region = nullptr)
	{
		// Reads straight from bytes, so neither the settings nor the machine memory take part.
		qnStreamReader in(L"image", new wxMemoryInputStream(bytes.data(), bytes.size()));
		uint32_t v = 0;
		wxString description, r;
		BiosImage::DetectVersion(in, v, description, r);
		// The outputs are optional, so callers interested in the text alone pass nothing.
		if (version)
			*version = v;
		if (region)
			*region = r;
		return description;
	}
};

struct RecordCase
{
	// Four version digits, a region letter, a console type letter and the date as year, month,
	// day. The description turns the date round: 20240101 becomes 01/01/2024.
	const char* record;
	const char* description;
	// High byte and low byte are the two decimal halves stored as numbers: 01.60 is 0x013C, since
	// 60 is 0x3C.
	uint32_t version;
	const char* region;
};

class BiosRecords : public BiosImageTest, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(BiosRecords, DescriptionVersionAndRegion)
{
	const RecordCase& c = GetParam();
	uint32_t version = 0;
	wxString region;
	EXPECT_EQ(describe(rom(c.record), &version, &region).ToStdString(), c.description);
	EXPECT_EQ(version, c.version);
	EXPECT_EQ(region.ToStdString(), c.region);
}

// Besides the known region letters the rows cover two fallbacks: an unknown letter Q is shown as
// itself, and type Z leaves the type text empty but keeps the spaces before it.
INSTANTIATE_TEST_SUITE_P(Records, BiosRecords,
	::testing::Values(RecordCase{"0160AC20240101", "USA     v01.60(01/01/2024)  Console", 0x013C, "USA"},
		RecordCase{"0108JD19991231", "Japan   v01.08(31/12/1999)  Devel", 0x0108, "Japan"},
		RecordCase{"0220EC20031105", "Europe  v02.20(05/11/2003)  Console", 0x0214, "Europe"},
		RecordCase{"0190CC20060616", "China   v01.90(16/06/2006)  Console", 0x015A, "China"},
		RecordCase{"0170HC20051010", "HK      v01.70(10/10/2005)  Console", 0x0146, "HK"},
		RecordCase{"0200PZ20040229", "Free    v02.00(29/02/2004)  ", 0x0200, "Free"},
		RecordCase{"0100TD20000101", "T10K    v01.00(01/01/2000)  Devel", 0x0100, "T10K"},
		RecordCase{"0100XD20261221", "Test    v01.00(21/12/2026)  Devel", 0x0100, "Test"},
		RecordCase{"0150QC20011111", "Q       v01.50(11/11/2001)  Console", 0x0132, "Q"}));

TEST_F(BiosImageTest, LoadFillsTheRomAreaAndLogsTheRunningBios)
{
	const std::vector<uint8_t> image = rom("0160AC20240101");
	write("bios.bin", image);
	// Has to exist before Load, since it collects the lines written from then on.
	ConsoleCapture console;
	BiosImage::Load();
	EXPECT_EQ(std::memcmp(eeMemory->rom, image.data(), image.size()), 0);
	EXPECT_EQ(BiosVersion, 0x013Cu);
	EXPECT_EQ(BiosChecksum, xorOfWords(image));
	EXPECT_EQ(BiosDescription.ToStdString(), "USA     v01.60(01/01/2024)  Console");
	EXPECT_EQ(console.CountLines("Running BIOS (USA v1.60)"), 1u) << console.Text();
	// A missing companion module is logged and skipped; the load itself still succeeds.
	EXPECT_EQ(console.CountLines("BIOS rom1 module not found, skipping..."), 1u);
	EXPECT_EQ(console.CountLines("BIOS erom module not found, skipping..."), 1u);
}

TEST_F(BiosImageTest, TheMemoryMapResetLoadsTheConfiguredBios)
{
	write("bios.bin", rom("0108JC20000101"));
	// Clears what an earlier load may have left, so the value checked below must come from the
	// reset.
	BiosVersion = 0;
	testMachineMemory().ResetAll();
	EXPECT_EQ(BiosVersion, 0x0108u);
	EXPECT_EQ(std::memcmp(eeMemory->rom, ResetCode.data(), ResetCode.size()), 0);
}

TEST_F(BiosImageTest, ASmallerImageLeavesNothingOfAnEarlierOne)
{
	std::vector<uint8_t> big = rom();
	// Marks the last byte of the area, which the half-size image below does not reach.
	big.back() = 0xA5;
	write("bios.bin", big);
	BiosImage::Load();
	ASSERT_EQ(eeMemory->rom[BiosImage::RomBytes - 1], 0xA5);

	std::vector<uint8_t> half = rom();
	// The directory and version record lie near the start, so the cut image can still be
	// identified.
	half.resize(half.size() / 2);
	write("bios.bin", half);
	BiosImage::Load();
	// The part of the area behind the short file is zero, not the old marker. Zeros do not change
	// an XOR, so the checksum equals that of the file alone.
	EXPECT_EQ(eeMemory->rom[BiosImage::RomBytes - 1], 0);
	EXPECT_EQ(BiosChecksum, xorOfWords(half));
	// Loaded into the 4 MB area the short image shows no percentage.
	EXPECT_EQ(BiosDescription.ToStdString(), "USA     v01.60(01/01/2024)  Console");
}

TEST_F(BiosImageTest, AHalfSizeFileIsProbedWithItsPercentage)
{
	// A filler entry makes the directory describe the whole 4 MB (reset code 16 bytes, five
	// entries 80, version record 16); half of the image is on disk.
	std::vector<uint8_t> image = RomImage::Build(ResetCode, "0160AC20240101",
		{{"FILLER", std::vector<uint8_t>(RomImage::ImageSize - 112, 0)}});
	// The directory still describes 4 MB while 2 MB are present, which gives the 50%.
	image.resize(image.size() / 2);
	write("half.bin", image);
	wxString description;
	// Bare names are looked up in the configured folder.
	ASSERT_TRUE(BiosImage::IsValidFile(L"half.bin", description));
	EXPECT_EQ(description.ToStdString(), "USA     v01.60(01/01/2024)  Console 50%");
}

TEST_F(BiosImageTest, CandidateFilesAreProbedWithoutExceptions)
{
	write("good.bin", rom("0220EC20031105"));
	// Holds no directory at all, so the probe must answer false rather than throw as Load does.
	write("noversion.bin", std::vector<uint8_t>(4096, 0x11));
	write("empty.bin", {});
	wxString description;
	ConsoleCapture console;
	EXPECT_TRUE(BiosImage::IsValidFile(L"good.bin", description));
	EXPECT_EQ(description.ToStdString(), "Europe  v02.20(05/11/2003)  Console");
	// The log line names the file: images with one version record are told apart.
	EXPECT_EQ(console.CountLines("Bios Found: Europe  v02.20(05/11/2003)  Console (good.bin)"), 1u) << console.Text();
	EXPECT_FALSE(BiosImage::IsValidFile(L"noversion.bin", description));
	EXPECT_FALSE(BiosImage::IsValidFile(L"empty.bin", description));
	EXPECT_FALSE(BiosImage::IsValidFile(L"missing.bin", description));
	EXPECT_FALSE(BiosImage::IsValidFile(L"", description));
}

TEST_F(BiosImageTest, FailuresGiveTheirTexts)
{
	// Turns the outcome into text with the exception's type in front, so a right message from the
	// wrong type fails too. Other exception types pass through and fail the test.
	const auto diag = [](auto&& load) -> std::string {
		try
		{
			load();
		}
		catch (const Exception::BiosLoadFailed& ex)
		{
			return "BiosLoadFailed: " + ex.GetDiagMessage().ToStdString();
		}
		catch (const Exception::FileNotFound& ex)
		{
			return "FileNotFound: " + ex.GetDiagMessage().ToStdString();
		}
		return "no exception";
	};

	configure("");
	EXPECT_EQ(diag(BiosImage::Load), "FileNotFound: BIOS has not been configured, or the configuration has been corrupted.");
	configure("missing.bin");
	EXPECT_EQ(diag(BiosImage::Load), "FileNotFound: Configured BIOS file does not exist, or has a file size of zero.");
	write("empty.bin", {});
	configure("empty.bin");
	EXPECT_EQ(diag(BiosImage::Load), "FileNotFound: Configured BIOS file does not exist, or has a file size of zero.");

	// No "RESET" entry in a whole 4 MB image (also when the file is longer than the search).
	write("blank.bin", std::vector<uint8_t>(9 * 1024 * 1024, 0x22));
	configure("blank.bin");
	EXPECT_EQ(diag(BiosImage::Load), "BiosLoadFailed: BIOS version check failed: 'RESET' tag could not be found.");
	EXPECT_EQ(BiosChecksum, 0u); // 0x22222222 an even number of times

	// "RESET" but no "ROMVER".
	std::vector<uint8_t> noVersion = rom();
	// Gives the offset of the first directory entry. Entries are 16 bytes with the name at the
	// start, so the damage below can be placed by entry number.
	const RomImage::Directory dir = RomImage::ReadDirectory(noVersion.data(), noVersion.size());
	// Entry 2 is the version entry. Changing one letter hides it and leaves the rest of the
	// directory readable.
	std::memcpy(&noVersion[dir.position + 2 * 16], "ROMVEX", 6);
	write("noversion.bin", noVersion);
	configure("noversion.bin");
	EXPECT_EQ(diag(BiosImage::Load), "BiosLoadFailed: BIOS version check failed: 'ROMDIR' tag could not be found.");

	// A directory whose entries run to the end of the image: no end entry.
	std::vector<uint8_t> endless = rom();
	// Overwrites everything from entry 3 on, the end entry included, so a reader that waits for an
	// empty name runs to the end of the image.
	std::fill(endless.begin() + long(dir.position + 3 * 16), endless.end(), 0x11);
	write("endless.bin", endless);
	configure("endless.bin");
	EXPECT_EQ(diag(BiosImage::Load), "BiosLoadFailed: BIOS version check failed: the ROM directory has no end entry.");

	// The entry before "ROMVER" is 5 MB long: the version text would lie past the 4 MB image.
	std::vector<uint8_t> farVersion = rom();
	const uint32_t fiveMegabytes = 5 * 1024 * 1024;
	// Offset 12 within an entry is its size. Data positions are the running sum of the sizes
	// before them, so enlarging entry 1 pushes the version data past 5 MB, outside the 4 MB image.
	std::memcpy(&farVersion[dir.position + 16 + 12], &fiveMegabytes, 4);
	write("farversion.bin", farVersion);
	configure("farversion.bin");
	EXPECT_EQ(diag(BiosImage::Load),
		"BiosLoadFailed: BIOS version check failed: the 'ROMVER' entry's data lies outside the image.");
	// Goes back to a file known to fail, this time to look at the exception itself: its path and
	// the text shown to the user, which differs from the diagnostic one.
	configure("noversion.bin");

	try
	{
		BiosImage::Load();
	}
	catch (const Exception::BiosLoadFailed& ex)
	{
		wxString path;
		hostBiosFilePath(path);
		EXPECT_EQ(ex.StreamName, path);
		EXPECT_EQ(ex.GetDisplayMessage().ToStdString(), "The selected BIOS file is not a valid PS2 BIOS.  Please re-configure.");
	}
}

// The front end catches every run-time error in one place and tells the loader's own failure
// apart from the other stream errors, a missing BIOS file among them.
TEST_F(BiosImageTest, OnlyTheLoadersOwnFailureIsABiosLoadFailure)
{
	const auto loadFailure = []() -> std::string {
		try
		{
			// Catching the common base class here mirrors a caller that does not know which
			// failure to expect.
			BiosImage::Load();
		}
		catch (const Exception::RuntimeError& ex)
		{
			// Gives null for errors other than the loader's own, so the result has to be tested
			// before its path is read.
			const Exception::BadStream* bios = sysBiosLoadFailure(ex);
			return bios ? "BIOS: " + bios->StreamName.ToStdString() : "other";
		}
		return "no exception";
	};
	const std::string blank = write("blank.bin", std::vector<uint8_t>(4 * 1024 * 1024, 0x22));
	configure("blank.bin");
	EXPECT_EQ(loadFailure(), "BIOS: " + blank);
	configure("missing.bin");
	// A missing file raises FileNotFound, which is a stream error but not a failed BIOS load.
	EXPECT_EQ(loadFailure(), "other");
	// The same file name in another exception type is not enough: the type decides.
	EXPECT_EQ(sysBiosLoadFailure(Exception::BadStream(L"bios.bin")), nullptr);
	EXPECT_EQ(sysBiosLoadFailure(Exception::SaveStateLoadError(L"bios.bin")), nullptr);
}

TEST_F(BiosImageTest, ModulesAreFoundUnderBothNames)
{
	write("bios.bin", rom());
	// The surplus 100 bytes are cut off, and the area is filled up to its last byte.
	write("bios.bin.rom1", std::vector<uint8_t>(BiosImage::Rom1Bytes + 100, 0x31)); // more than the area
	// Found under the name with its extension replaced, while rom1 above is found with the
	// extension appended to the full name.
	write("bios.rom2", std::vector<uint8_t>(100, 0x32));
	write("bios.erom", std::vector<uint8_t>(8, 0x33));
	write("bios.bin.erom", std::vector<uint8_t>(8, 0x34)); // the full name comes first
	ConsoleCapture console;
	BiosImage::Load();
	EXPECT_EQ(eeMemory->rom1[0], 0x31);
	EXPECT_EQ(eeMemory->rom1[BiosImage::Rom1Bytes - 1], 0x31);
	EXPECT_EQ(eeMemory->rom2[0], 0x32);
	EXPECT_EQ(eeMemory->rom2[99], 0x32);
	// A short module fills just its own length; the byte after it stays zero.
	EXPECT_EQ(eeMemory->rom2[100], 0);
	EXPECT_EQ(eeMemory->erom[0], 0x34);
	EXPECT_EQ(console.CountLines("module not found"), 0u) << console.Text();
}
} // namespace
