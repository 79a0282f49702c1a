// ROM image layout and ROM directory reading.
#include "RomImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr size_t MB = 1024 * 1024;

// A directory entry written byte by byte: name, zero field, little-endian size at byte 12.
std::vector<uint8_t> Entry(const char* name, uint32_t size)
{
	// The name is copied without its NUL and the zero fill pads the rest, so an empty name gives a
	// terminator. Entry("ROMDIR", 64) puts 0x40 in byte 12 and zeros in bytes 13 to 15. Names must
	// stay within 10 characters to fit the format.
	std::vector<uint8_t> e(16, 0);
	std::memcpy(e.data(), name, std::strlen(name));
	e[12] = uint8_t(size);
	e[13] = uint8_t(size >> 8);
	e[14] = uint8_t(size >> 16);
	e[15] = uint8_t(size >> 24);
	return e;
}

// The range must lie inside v, as nothing checks it. A count of 0 gives an empty vector, which the
// layout test relies on when a 16-byte reset code leaves no padding.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t at, size_t n)
{
	return std::vector<uint8_t>(v.begin() + at, v.begin() + at + n);
}

// Overwrites in place and never grows the image, so the caller keeps at plus the length within it.
void Put(std::vector<uint8_t>& image, size_t at, const std::vector<uint8_t>& bytes)
{
	std::memcpy(&image[at], bytes.data(), bytes.size());
}

// Copies the characters without a NUL, as version records have none in the image.
void Put(std::vector<uint8_t>& image, size_t at, const std::string& text)
{
	std::memcpy(&image[at], text.data(), text.size());
}

// Turns the refusal into its message so that tests can compare the exact text. An accepted image
// returns a string that matches none of the expected messages, and an exception of another type
// still fails the test.
std::string ErrorOf(const std::vector<uint8_t>& image)
{
	try
	{
		RomImage::ReadDirectory(image.data(), image.size());
	}
	catch (const RomImage::Error& e)
	{
		return e.what();
	}
	return "(no error)";
}
} // namespace

// The parameter is the size of the reset code in bytes, which decides where the directory starts.
class RomLayout : public ::testing::TestWithParam<size_t>
{
};

TEST_P(RomLayout, DirectoryFollowsTheResetCodeOnA16ByteBoundary)
{
	const size_t resetSize = GetParam();
	std::vector<uint8_t> reset(resetSize);
	// Bit 7 is set in each byte, so the code holds neither zeros that could pass for padding nor
	// ASCII that the search could take for "RESET".
	for (size_t i = 0; i < resetSize; i++)
		reset[i] = uint8_t(0x80 | (i * 7));
	const std::string record = "0160EC20020305";
	const std::vector<uint8_t> image = RomImage::Build(reset, record);

	// Rounds up to the next multiple of 16: 1 and 16 both give 16, 17 gives 32. The version record
	// follows the four entries, terminator included.
	const size_t dirAt = (resetSize + 15) / 16 * 16;
	const size_t versionAt = dirAt + 4 * 16;
	ASSERT_EQ(image.size(), 4 * MB);
	EXPECT_EQ(Slice(image, 0, resetSize), reset);
	EXPECT_EQ(Slice(image, resetSize, dirAt - resetSize), std::vector<uint8_t>(dirAt - resetSize, 0));
	EXPECT_EQ(Slice(image, dirAt + 0, 16), Entry("RESET", uint32_t(resetSize)));
	// The directory's own size counts the terminator: 4 entries of 16 bytes. Without it the reader
	// would compute a wrong offset for "ROMVER".
	EXPECT_EQ(Slice(image, dirAt + 16, 16), Entry("ROMDIR", 64));
	EXPECT_EQ(Slice(image, dirAt + 32, 16), Entry("ROMVER", 14));
	EXPECT_EQ(Slice(image, dirAt + 48, 16), std::vector<uint8_t>(16, 0)) << "terminator";
	EXPECT_EQ(std::string(image.begin() + versionAt, image.begin() + versionAt + 14), record);
	const size_t restAt = versionAt + 14;
	EXPECT_EQ(Slice(image, restAt, image.size() - restAt), std::vector<uint8_t>(image.size() - restAt, 0));

	// Reading it back walks the data offsets: RESET at 0, the directory itself, then ROMVER.
	const RomImage::Directory dir = RomImage::ReadDirectory(image.data(), image.size());
	EXPECT_EQ(dir.position, dirAt);
	ASSERT_EQ(dir.entries.size(), 3u);
	EXPECT_EQ(dir.entries[0].offset, 0u);
	EXPECT_EQ(dir.entries[1].offset, dirAt);
	EXPECT_EQ(dir.entries[2].offset, versionAt);
	// The digits "0160" are decimal pairs: 1 * 256 + 60 = 316 = 0x013C.
	EXPECT_EQ(dir.version, 0x013Cu);
}

// Sizes just below, at and just above a multiple of 16 catch rounding errors, and 4000 is an exact
// multiple further on.
INSTANTIATE_TEST_SUITE_P(ResetSizes, RomLayout, ::testing::Values(1, 8, 15, 16, 17, 4000));

TEST(RomLayout, RejectsWhatCannotBeLaidOut)
{
	// The records fail in turn for being empty, one character short, one too long, and for a
	// non-digit in the version and in the date.
	const std::vector<uint8_t> code(8, 0);
	for (const char* bad : {"", "0100XD2026122", "0100XD202612211", "01a0XD20261221", "0100XD2026-221"})
		EXPECT_THROW(RomImage::Build(code, bad), RomImage::Error) << bad;
	EXPECT_THROW(RomImage::Build({}, "0100XD20261221"), RomImage::Error);
	// Directory (64) and version record (16) must fit behind the code in 4 MB.
	EXPECT_NO_THROW(RomImage::Build(std::vector<uint8_t>(4 * MB - 80), "0100XD20261221"));
	// One byte more rounds the code up to 4 MB - 64, and the 80 bytes behind it then end at 4 MB +
	// 16.
	EXPECT_THROW(RomImage::Build(std::vector<uint8_t>(4 * MB - 79), "0100XD20261221"), RomImage::Error);
	// An extra entry adds 16 bytes of directory and its data rounded up to 16.
	EXPECT_NO_THROW(RomImage::Build(code, "0100XD20261221", {{"EEPROG", std::vector<uint8_t>(4 * MB - 112 - 15, 1)}}));
	// The 112 bytes are 16 of code, 80 of directory (five entries) and 16 of version record. One
	// byte above the remaining room rounds up by 16 and no longer fits.
	EXPECT_THROW(RomImage::Build(code, "0100XD20261221", {{"EEPROG", std::vector<uint8_t>(4 * MB - 112 + 1, 1)}}),
		RomImage::Error);
	// Eleven characters exceed the 10-byte name field. An empty name would read back as the
	// terminator, and an entry without data is refused as well.
	EXPECT_THROW(RomImage::Build(code, "0100XD20261221", {{"ELEVENCHARS", {1}}}), RomImage::Error);
	EXPECT_THROW(RomImage::Build(code, "0100XD20261221", {{"", {1}}}), RomImage::Error);
	EXPECT_THROW(RomImage::Build(code, "0100XD20261221", {{"EEPROG", {}}}), RomImage::Error);
}

TEST(RomLayout, ExtraEntriesFollowTheVersionRecord)
{
	const std::vector<uint8_t> code(8, 0);
	// The sizes are no multiples of 16, so the 3 bytes take 16 in the image and the 20 bytes take
	// 32.
	const std::vector<uint8_t> ee = {1, 2, 3}, iop(20, 4);
	const std::vector<uint8_t> image = RomImage::Build(code, "0100XD20261221", {{"EEPROG", ee}, {"IOPPROG", iop}});
	const RomImage::Directory dir = RomImage::ReadDirectory(image.data(), image.size());
	ASSERT_EQ(dir.entries.size(), 5u);
	EXPECT_EQ(dir.entries[1].size, 96u); // six entries with the terminator
	EXPECT_EQ(dir.entries[3].name, "EEPROG");
	// Code rounded to 16, directory 96, version record rounded to 16: the first extra entry's data
	// start at 128, the second's at 144.
	EXPECT_EQ(dir.entries[3].offset, 16u + 96 + 16);
	EXPECT_EQ(dir.entries[4].name, "IOPPROG");
	EXPECT_EQ(dir.entries[4].offset, 16u + 96 + 16 + 16);
	EXPECT_EQ(std::vector<uint8_t>(image.begin() + 128, image.begin() + 131), ee);
	EXPECT_EQ(std::vector<uint8_t>(image.begin() + 144, image.begin() + 164), iop);
	// The data end at 176, and a terminator of size 0 takes one entry off: 160.
	EXPECT_EQ(dir.expectedSize, 16u + 96 + 16 + 16 + 32 - 16);
}

// An image laid out by hand: 40 bytes of reset code, then a directory with an extra entry of odd
// size, so that the directory sits at 48 and every later data offset is rounded up.
class HandMadeRom : public ::testing::Test
{
protected:
	// The framework builds a new fixture for each test, so each one starts from an image of zeros.
	std::vector<uint8_t> image = std::vector<uint8_t>(4 * MB, 0);

	// Writes the five entries at 48 and the record where the walk will look for it: 48 + 80 = 128
	// for "EXTINFO", whose 5 bytes take 16, so "ROMVER" data lie at 144. Calling it again with the
	// same extraSize overwrites the same places.
	void Lay(const std::string& record, uint32_t extraSize = 5, uint32_t terminatorSize = 0)
	{
		Put(image, 48, Entry("RESET", 40));
		Put(image, 64, Entry("ROMDIR", 80));
		Put(image, 80, Entry("EXTINFO", extraSize));
		Put(image, 96, Entry("ROMVER", 14));
		Put(image, 112, Entry("", terminatorSize));
		versionAt = 48 + 80 + (extraSize + 15) / 16 * 16;
		Put(image, versionAt, record);
	}
	size_t versionAt = 0;
};

TEST_F(HandMadeRom, WalksEntriesAndDecodesTheVersionRecord)
{
	Lay("0160EC20020305");
	const RomImage::Directory dir = RomImage::ReadDirectory(image.data(), image.size());
	EXPECT_EQ(dir.position, 48u);
	ASSERT_EQ(dir.entries.size(), 4u);
	// Each offset is the sum of the rounded sizes before it: 40 becomes 48, then 80 is added, then
	// 5 becomes 16.
	const uint64_t offsets[] = {0, 48, 128, 144};
	const char* names[] = {"RESET", "ROMDIR", "EXTINFO", "ROMVER"};
	for (size_t i = 0; i < 4; i++)
	{
		EXPECT_EQ(dir.entries[i].name, names[i]);
		EXPECT_EQ(dir.entries[i].offset, offsets[i]) << names[i];
	}
	EXPECT_EQ(dir.versionRecord, "0160EC20020305");
	EXPECT_EQ(dir.version, 1u * 256 + 60);
	EXPECT_EQ(dir.region, "Europe");
	// Date in day/month/year order; region padded to seven characters.
	EXPECT_EQ(dir.description, "Europe  v01.60(05/03/2002)  Console");
	EXPECT_EQ(dir.expectedSize, 160u - 16);
}

TEST_F(HandMadeRom, RegionAndTypeLetters)
{
	struct Case
	{
		const char* record;
		unsigned version;
		const char* description;
	};
	// The version is major * 256 + minor from decimal digits, so "0120" gives 256 + 20 = 0x0114.
	// An unknown type letter such as Z leaves the type empty after its two spaces, and an unknown
	// region letter such as Q stands for itself.
	const Case cases[] = {
		{"0108AC19991231", 0x0108, "USA     v01.08(31/12/1999)  Console"},
		{"0200JD20000101", 0x0200, "Japan   v02.00(01/01/2000)  Devel"},
		{"0120HZ20040709", 0x0114, "HK      v01.20(09/07/2004)  "},
		{"0150QC20031111", 0x0132, "Q       v01.50(11/11/2003)  Console"},
		{"0190PC20080229", 0x015A, "Free    v01.90(29/02/2008)  Console"},
		{"0100TC20000101", 0x0100, "T10K    v01.00(01/01/2000)  Console"},
		{"0160CC20050620", 0x013C, "China   v01.60(20/06/2005)  Console"},
	};
	for (const Case& c : cases)
	{
		Lay(c.record);
		const RomImage::Directory dir = RomImage::ReadDirectory(image.data(), image.size());
		EXPECT_EQ(dir.version, c.version) << c.record;
		EXPECT_EQ(dir.description, c.description) << c.record;
	}
}

TEST_F(HandMadeRom, ShortDumpGetsItsPercentage)
{
	// A 2 MB entry makes the directory describe 48 + 80 + 16 + 16 + 2 MB - 16 bytes.
	Put(image, 48, Entry("RESET", 40));
	Put(image, 64, Entry("ROMDIR", 80));
	Put(image, 80, Entry("ROMVER", 14));
	Put(image, 96, Entry("BIG", 2 * MB));
	Put(image, 112, Entry("", 0));
	Put(image, 128, std::string("0160EC20020305"));
	// "ROMVER" data lie at 128 and "BIG" at 144. The full 4 MB exceed this size, so the first
	// description carries no percentage.
	const uint64_t expected = 128 + 16 + 2 * MB - 16;
	const RomImage::Directory full = RomImage::ReadDirectory(image.data(), image.size());
	EXPECT_EQ(full.expectedSize, expected);
	EXPECT_EQ(full.description, "Europe  v01.60(05/03/2002)  Console");

	// Only the length passed is shortened. The directory and the version record lie in the first
	// 160 bytes, so they still read, and "BIG" running past the end is not an error.
	const RomImage::Directory half = RomImage::ReadDirectory(image.data(), expected / 2);
	EXPECT_EQ(half.description, "Europe  v01.60(05/03/2002)  Console 50%");
	const RomImage::Directory third = RomImage::ReadDirectory(image.data(), expected / 3);
	EXPECT_EQ(third.description, "Europe  v01.60(05/03/2002)  Console 33%");
}

TEST_F(HandMadeRom, TerminatorSizeModulo16CountsTowardsTheImage)
{
	// Only the low four bits of the terminator's size count: 0xB adds 11, giving 160 + 11 - 16 =
	// 155.
	Lay("0160EC20020305", 5, 0x1234567B);
	const RomImage::Directory dir = RomImage::ReadDirectory(image.data(), image.size());
	EXPECT_EQ(dir.expectedSize, 160u + 0xB - 16);
}

TEST_F(HandMadeRom, MalformedImagesAreRefused)
{
	EXPECT_EQ(ErrorOf(image), "BIOS version check failed: 'RESET' tag could not be found.");

	// "RESET" off the 16-byte grid is not an entry.
	Put(image, 40, std::string("RESET"));
	EXPECT_EQ(ErrorOf(image), "BIOS version check failed: 'RESET' tag could not be found.");

	Put(image, 48, Entry("RESET", 40));
	// The zeros at 80 act as the terminator, so the walk ends without having met "ROMVER".
	Put(image, 64, Entry("ROMDIR", 48));
	EXPECT_EQ(ErrorOf(image), "BIOS version check failed: 'ROMDIR' tag could not be found.");

	// The directory runs into the end of the data.
	std::vector<uint8_t> cut(image.begin(), image.begin() + 80);
	// The two entries fill bytes 48 to 79, and the next would need bytes 80 to 95.
	EXPECT_EQ(ErrorOf(cut), "ROM directory runs past the end of the image");

	// ROMVER data beyond the data given.
	Put(image, 80, Entry("BIG", 0x7FFFFFF0));
	// The huge entry before it pushes the "ROMVER" offset far beyond 4 MB. The check runs when the
	// walk meets the entry.
	Put(image, 96, Entry("ROMVER", 14));
	EXPECT_EQ(ErrorOf(image), "ROMVER data lies past the end of the image");

	// Shorter than one entry.
	EXPECT_EQ(ErrorOf(std::vector<uint8_t>(15, 'R')), "BIOS version check failed: 'RESET' tag could not be found.");
}

TEST(RomSearch, GivesUpAfter8MegabytesOfEntries)
{
	std::vector<uint8_t> image(8 * MB + 64, 0);
	Put(image, 0, std::string("0160EC20020305"));
	// This is entry number 524288 counted from 0, the first one outside the search. Its size of 0
	// takes no room, so "ROMVER" data stay at offset 0, where the record was put.
	Put(image, 8 * MB, Entry("RESET", 0));
	Put(image, 8 * MB + 16, Entry("ROMVER", 14));
	EXPECT_EQ(ErrorOf(image), "BIOS version check failed: 'RESET' tag could not be found.");
	// The last entry searched opens the directory.
	Put(image, 8 * MB - 16, Entry("RESET", 0));
	// The walk itself has no 8 MB limit: it goes on through the older "RESET" entry to "ROMVER"
	// and the zero entry after it.
	const RomImage::Directory dir = RomImage::ReadDirectory(image.data(), image.size());
	EXPECT_EQ(dir.position, 8 * MB - 16);
	EXPECT_EQ(dir.version, 0x013Cu);
}
