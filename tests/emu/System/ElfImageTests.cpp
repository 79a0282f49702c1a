// The ELF image against binutils' readelf for the guest programs, its checksum against an
// independent XOR of the file, and malformed files refused without reading past them.
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include "ee/ElfImage.h"
#include "System/Base/TraceLog.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace
{
// readelf -h fields by name: "Entry point address" -> "0x100000".
std::map<std::string, std::string> readelfHeader(const std::string& path)
{
	std::map<std::string, std::string> fields;
	const std::string text = commandOutput(std::string(QUARN_GUEST_READELF) + " -h " + shellQuote(path));
	// The title line "ELF Header:" has no leading blank and does not match. Only the first word of
	// a value is kept, so "52 (bytes)" gives "52". A name that occurs twice, as Version does,
	// keeps its later value.
	static const std::regex line(R"(^\s+([^:]+):\s+(\S+))");
	size_t start = 0;
	while (start < text.size())
	{
		// The last line may lack a line feed. Its end is then the end of the text, and start moves
		// past it, which ends the loop.
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		const std::string l = text.substr(start, end - start);
		std::smatch m;
		if (std::regex_search(l, m, line))
			fields[m[1]] = m[2];
		start = end + 1;
	}
	return fields;
}

// Base 0 reads "0x100000" as hexadecimal and "52" as decimal, and parsing stops at the comma that
// can follow the flags. An empty text gives 0.
uint32_t number(const std::string& text)
{
	return uint32_t(std::strtoul(text.c_str(), nullptr, 0));
}

class GuestElf : public ::testing::TestWithParam<const char*>
{
};

TEST_P(GuestElf, FieldsEqualReadelfAndTheChecksumEqualsTheXorOfTheFile)
{
	const std::string path = GetParam();
	// Not const, because operator[] adds an empty string for a name readelf did not print. Such a
	// field is then compared with 0.
	std::map<std::string, std::string> f = readelfHeader(path);
	ASSERT_FALSE(f.empty()) << path;
	const std::vector<uint8_t> bytes = readFileBytes(path);

	ElfImage elf(wxString::FromUTF8(path.c_str()), int64_t(bytes.size()));
	EXPECT_EQ(elf.data.GetSizeInBytes(), int(bytes.size()));
	EXPECT_FALSE(elf.isCdvd);
	EXPECT_EQ(elf.Type(), 2); // EXEC
	EXPECT_EQ(elf.Machine(), 8); // MIPS
	EXPECT_EQ(elf.Version(), number(f["Version"]));
	EXPECT_EQ(elf.Entry(), number(f["Entry point address"]));
	EXPECT_EQ(elf.ProgramHeaderOffset(), number(f["Start of program headers"]));
	EXPECT_EQ(elf.SectionHeaderOffset(), number(f["Start of section headers"]));
	EXPECT_EQ(elf.Flags(), number(f["Flags"]));
	EXPECT_EQ(elf.HeaderSize(), number(f["Size of this header"]));
	EXPECT_EQ(elf.ProgramHeaderEntrySize(), number(f["Size of program headers"]));
	EXPECT_EQ(elf.ProgramHeaderCount(), number(f["Number of program headers"]));
	EXPECT_EQ(elf.SectionHeaderEntrySize(), number(f["Size of section headers"]));
	EXPECT_EQ(elf.SectionHeaderCount(), number(f["Number of section headers"]));
	EXPECT_EQ(elf.SectionNameIndex(), number(f["Section header string table index"]));
	// The table pointers must point into the image's own buffer, so they are compared as addresses
	// and not by content.
	EXPECT_EQ(elf.programHeaders, elf.data.GetPtr() + elf.ProgramHeaderOffset());
	EXPECT_EQ(elf.sectionHeaders, elf.data.GetPtr() + elf.SectionHeaderOffset());

	uint32_t sum = 0;
	// The bound drops a trailing partial word: with 10 bytes the loop takes offsets 0 and 4 and
	// leaves the last two bytes out.
	for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
	{
		uint32_t w;
		std::memcpy(&w, &bytes[i], 4); // the host is little-endian too
		sum ^= w;
	}
	EXPECT_EQ(elf.Checksum(), sum);
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestElf, ::testing::Values(QUARN_GUEST_ELVES));

class ElfFiles : public ::testing::Test
{
protected:
	TempFolder folder;

	// A 52-byte ELF32 header with no tables, then extra bytes.
	static std::vector<uint8_t> header(size_t extra = 0)
	{
		// Everything not set below stays 0, including the offsets and counts of both tables, which
		// the tests fill in as they need.
		std::vector<uint8_t> h(52 + extra, 0);
		// After the signature come 32-bit class, little-endian data and identification version 1.
		const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
		std::memcpy(h.data(), ident, sizeof(ident));
		put16(h, 16, 2);
		put16(h, 18, 8);
		put32(h, 20, 1);
		put32(h, 24, 0x00100008);
		put16(h, 40, 52);
		return h;
	}
	// Only the low 16 bits of v are stored, low byte first, so put32 can pass its whole value for
	// the lower half. The caller keeps at + 1 inside the vector.
	static void put16(std::vector<uint8_t>& h, size_t at, uint32_t v)
	{
		h[at] = uint8_t(v);
		h[at + 1] = uint8_t(v >> 8);
	}
	static void put32(std::vector<uint8_t>& h, size_t at, uint32_t v)
	{
		put16(h, at, v);
		put16(h, at + 2, v >> 16);
	}
	// Each call replaces the same file in the test's folder. The check is an EXPECT because an
	// ASSERT cannot be used in a function that returns a value.
	std::string write(const std::vector<uint8_t>& bytes)
	{
		const std::string path = folder.File("x.elf");
		EXPECT_TRUE(writeFileBytes(path, bytes));
		return path;
	}
	// The diagnostic message of the stream error for the file, or "" when it loads.
	std::string refusal(const std::vector<uint8_t>& bytes, int64_t size = -2)
	{
		const std::string path = write(bytes);
		try
		{
			// The default of -2 stands for the true length. It cannot be -1, which a test passes
			// on as an announced size.
			ElfImage elf(wxString::FromUTF8(path.c_str()), size == -2 ? int64_t(bytes.size()) : size);
		}
		catch (const Exception::BadStream& ex)
		{
			return ex.GetDiagMessage().ToStdString();
		}
		return "";
	}
};

TEST_F(ElfFiles, ChecksumIgnoresATrailingPartialWord)
{
	std::vector<uint8_t> h = header(3);
	// The three bytes after the header are not zero, so a checksum that took them in would differ
	// from the sum over the 13 header words.
	h[52] = h[53] = h[54] = 0xFF;
	const std::string path = write(h);
	ElfImage elf(wxString::FromUTF8(path.c_str()), int64_t(h.size()));
	uint32_t sum = 0;
	for (size_t i = 0; i < 52; i += 4)
		sum ^= uint32_t(h[i]) | uint32_t(h[i + 1]) << 8 | uint32_t(h[i + 2]) << 16 | uint32_t(h[i + 3]) << 24;
	EXPECT_EQ(elf.Checksum(), sum);
	EXPECT_EQ(elf.programHeaders, nullptr);
	EXPECT_EQ(elf.sectionHeaders, nullptr);
}

// One header to try: extra is the number of bytes after the 52-byte header, and message is the
// whole expected text, empty when the file must load.
struct MalformedCase
{
	const char* what;
	size_t extra;
	uint32_t phoff, phentsize, phnum, shoff, shentsize, shnum;
	const char* message;
};

class MalformedElf : public ElfFiles, public ::testing::WithParamInterface<MalformedCase>
{
};

TEST_P(MalformedElf, IsRefusedWithAClearError)
{
	const MalformedCase& c = GetParam();
	std::vector<uint8_t> h = header(c.extra);
	// Byte offsets of the ELF32 fields: 28 and 32 hold the table offsets, 42 and 46 the entry
	// sizes, 44 and 48 the counts.
	put32(h, 28, c.phoff);
	put16(h, 42, c.phentsize);
	put16(h, 44, c.phnum);
	put32(h, 32, c.shoff);
	put16(h, 46, c.shentsize);
	put16(h, 48, c.shnum);
	EXPECT_EQ(refusal(h), c.message) << c.what;
}

// A table may end exactly at the end of the file: in the last case the program headers take bytes
// 52 to 84 and the section headers 84 to 124, the full length of 52 + 72. One entry at 0x7FFFFFF0
// ends at 0x80000010, beyond a signed 32-bit integer, and must still be refused.
INSTANTIATE_TEST_SUITE_P(Headers, MalformedElf,
	::testing::Values(
		MalformedCase{"program headers past the end", 0, 52, 32, 1, 0, 0, 0,
			"ELF program header table (offset 52, 1 entries of 32 bytes) lies past the end of the 52-byte file."},
		MalformedCase{"program header offset past the end", 100, 0x7FFFFFF0, 32, 1, 0, 0, 0,
			"ELF program header table (offset 2147483632, 1 entries of 32 bytes) lies past the end of the 152-byte file."},
		MalformedCase{"huge count", 64, 52, 32, 0xFFFF, 0, 0, 0,
			"ELF program header table (offset 52, 65535 entries of 32 bytes) lies past the end of the 116-byte file."},
		MalformedCase{"section headers past the end", 40, 0, 0, 0, 60, 40, 1,
			"ELF section header table (offset 60, 1 entries of 40 bytes) lies past the end of the 92-byte file."},
		MalformedCase{"zero-size program headers", 64, 52, 0, 2, 0, 0, 0, "ELF program header table has 2 entries of zero size."},
		MalformedCase{"zero-size section headers", 64, 0, 0, 0, 52, 0, 3, "ELF section header table has 3 entries of zero size."},
		MalformedCase{"tables that fit", 72, 52, 32, 1, 84, 40, 1, ""}));

TEST_F(ElfFiles, SizesAndShortFiles)
{
	EXPECT_EQ(refusal(header(), -1), "ELF file does not exist!");
	EXPECT_EQ(refusal(header(), 0), "Unexpected end of ELF file.");
	// The file on disk has only 52 bytes, so the announced size alone brings this refusal.
	EXPECT_EQ(refusal(header(), ElfImage::MaxFileBytes + 1), "Illegal ELF file size over 256 MB!");
	EXPECT_EQ(refusal(std::vector<uint8_t>(51, 0)), "ELF file of 51 bytes is shorter than its 52-byte header.");
	// A file shorter than the size it was announced with.
	const std::string path = write(header());
	EXPECT_THROW(ElfImage(wxString::FromUTF8(path.c_str()), 200), Exception::EndOfStream);
	// The announced 60 bytes would hold a header, so it is the absent file that is reported.
	EXPECT_THROW(ElfImage(wxString::FromUTF8(folder.File("none.elf").c_str()), 60), Exception::FileNotFound);
}

TEST_F(ElfFiles, NonStandardEntrySizesOnlyLogAndTheElfSourceDumpsTheHeader)
{
	std::vector<uint8_t> h = header(200);
	// One entry of 36 bytes at offset 52 ends at 88, well inside the 252-byte file, so only its
	// size differs from the standard 32.
	put32(h, 28, 52);
	put16(h, 42, 36);
	put16(h, 44, 1);
	const std::string path = write(h);
	ConsoleCapture console;
	// The source is global and is on just while the image is built, which is when the lines are
	// written. Left on, it would add output to later tests.
	ConsoleLogELF.Enabled = true;
	ElfImage elf(wxString::FromUTF8(path.c_str()), int64_t(h.size()));
	ConsoleLogELF.Enabled = false;
	EXPECT_EQ(console.CountLinesEqual("(ELF) Size of program headers is not standard"), 1u) << console.Text();
	// The section header entry size is 0 here, but with no entries it draws no line.
	EXPECT_EQ(console.CountLines("Size of section headers"), 0u);
	EXPECT_EQ(console.CountLinesEqual("type:      executable"), 1u);
	EXPECT_EQ(console.CountLinesEqual("machine:  mips_rs3000"), 1u);
	EXPECT_EQ(console.CountLinesEqual("entry:\t    00100008"), 1u);
	EXPECT_EQ(console.CountLinesEqual("ph entsiz: 00000024"), 1u);
}
} // namespace
