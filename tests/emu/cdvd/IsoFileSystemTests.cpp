// The ISO 9660 reader against genisoimage discs and isoinfo listings.
#include "DiscTestTools.h"

#include "cdvd/CdvdApi.h"
#include "cdvd/IsoFileSystem.h"
#include "TestSupport/ConsoleCapture.h"

#include "Utilities/Exceptions.h"

#include <map>
#include <regex>
#include <set>
#include <tuple>

using namespace DiscTest;

namespace
{
// Plain 2048-byte sectors of a file, independent of the image readers.
class FileSectorSource : public SectorSource
{
	std::vector<uint8_t> m_bytes;

public:
	explicit FileSectorSource(const std::string& path) : m_bytes(readFileBytes(path)) {}
	uint32_t GetSectorCount() override { return static_cast<uint32_t>(m_bytes.size() / 2048); }
	bool ReadSector(uint8_t* dest, uint32_t lsn) override
	{
		if (lsn >= GetSectorCount())
			return false;
		std::memcpy(dest, &m_bytes[lsn * 2048ull], 2048);
		return true;
	}
	std::vector<uint8_t>& Bytes() { return m_bytes; }
};

using Listing = std::set<std::tuple<std::string, uint32_t, uint32_t>>;  // name, size, lba

// Every directory of the disc as isoinfo -l prints it.
std::map<std::string, Listing> isoinfoListing(const std::string& iso)
{
	std::map<std::string, Listing> dirs;
	std::istringstream in(commandOutput(std::string(QUARN_ISOINFO) + " -l -i " + shellQuote(iso)));
	const std::regex header("^Directory listing of (.*)$");
	const std::regex entry("^\\S+\\s+\\d+\\s+\\d+\\s+\\d+\\s+(\\d+) .*\\[\\s*(\\d+) \\d+\\]  (.*) $");
	std::string line, current;
	std::smatch m;
	while (std::getline(in, line))
	{
		if (std::regex_match(line, m, header))
			current = m[1];
		else if (std::regex_match(line, m, entry))
			dirs[current].insert({m[3], static_cast<uint32_t>(std::stoul(m[1])), static_cast<uint32_t>(std::stoul(m[2]))});
	}
	return dirs;
}

void listOurs(SectorSource& src, const IsoFileSystem& fs, const std::string& name, std::map<std::string, Listing>& out)
{
	Listing& listing = out[name];
	for (size_t i = 0; i < fs.GetEntryCount(); ++i)
	{
		const IsoEntryInfo& e = fs.GetEntry(i);
		const std::string entryName = e.name.ToStdString();
		listing.insert({entryName, e.size, e.lba});
		if (e.IsDirectory() && entryName != "." && entryName != "..")
			listOurs(src, IsoFileSystem(src, e), name + entryName + "/", out);
	}
}

class IsoFileSystemTest : public DiscFixture
{
};
} // namespace

TEST_F(IsoFileSystemTest, ListingsEqualIsoinfo)
{
	addFile("SYSTEM.CNF", systemCnfText());
	addFile("DATA/A.TXT", "hello");
	addFile("DATA/SUB/DEEP.BIN", std::string(5000, 'x'));
	addFile("EMPTY.DAT", "");
	const std::string iso = makeIso();
	FileSectorSource src(iso);
	IsoFileSystem fs(src);
	std::map<std::string, Listing> ours;
	listOurs(src, fs, "/", ours);
	EXPECT_EQ(ours, isoinfoListing(iso));
	EXPECT_EQ(fs.GetFileSystemType(), L"ISO9660");
}

TEST_F(IsoFileSystemTest, RootLargerThanOneSectorFindsEveryFile)
{
	for (int i = 0; i < 150; ++i)
		addFile("F" + std::to_string(1000 + i) + ".BIN", std::to_string(i));
	const std::string iso = makeIso();
	FileSectorSource src(iso);
	IsoFileSystem fs(src);
	const auto reference = isoinfoListing(iso);
	ASSERT_EQ(reference.at("/").size(), 152u);  // the files, "." and ".."
	std::map<std::string, Listing> ours;
	listOurs(src, fs, "/", ours);
	EXPECT_EQ(ours, reference);
	IsoFsFileReader last(fs, L"\\F1149.BIN;1");
	std::string text(last.GetLength(), 0);
	EXPECT_EQ(last.Read(&text[0], text.size()), 3u);
	EXPECT_EQ(text, "149");
}

TEST_F(IsoFileSystemTest, NamesAreExactWithVersionAndCase)
{
	addFile("SYSTEM.CNF", systemCnfText());
	FileSectorSource src(makeIso());
	IsoFileSystem fs(src);
	EXPECT_NO_THROW(fs.FindFile(L"SYSTEM.CNF;1"));
	EXPECT_THROW(fs.FindFile(L"SYSTEM.CNF"), Exception::FileNotFound);
	EXPECT_THROW(fs.FindFile(L"system.cnf;1"), Exception::FileNotFound);
	EXPECT_THROW(fs.FindFile(L"SYSTEM.CNF;1/X;1"), Exception::FileNotFound);
	EXPECT_EQ(fs.FindFile(L"cdrom0:\\SYSTEM.CNF;1").lba, fs.FindFile(L"\\SYSTEM.CNF;1").lba);
}

TEST_F(IsoFileSystemTest, ReadLineSplitsCrLfAndZeroSizeFileIsAtItsEnd)
{
	addFile("SYSTEM.CNF", systemCnfText());
	addFile("EMPTY.DAT", "");
	FileSectorSource src(makeIso());
	IsoFsFileReader cnf(src, wxString(L"SYSTEM.CNF;1"));
	EXPECT_EQ(cnf.ReadLine(), "BOOT2 = cdrom0:\\SLUS_123.45;1");
	EXPECT_EQ(cnf.ReadLine(), "");
	EXPECT_EQ(cnf.ReadLine(), "VER = 1.00");

	IsoFsFileReader empty(src, wxString(L"EMPTY.DAT;1"));
	EXPECT_TRUE(empty.IsEof());
	char c;
	EXPECT_EQ(empty.Read(&c, 1), 0u);
	EXPECT_THROW(empty.ReadByte(), Exception::EndOfStream);
}

TEST_F(IsoFileSystemTest, FileReadsAcrossSectorsEqualTheSource)
{
	std::string big;
	for (int i = 0; i < 9000; ++i)
		big += static_cast<char>('a' + i % 26);
	addFile("BIG.BIN", big);
	FileSectorSource src(makeIso());
	IsoFsFileReader reader(src, wxString(L"BIG.BIN;1"));
	std::string got(100, 0);
	ASSERT_EQ(reader.Read(&got[0], 100), 100u);  // part of a sector, then whole sectors and the rest
	got.resize(9000);
	EXPECT_EQ(reader.Read(&got[100], 100000), 8900u);
	EXPECT_EQ(got, big);
	EXPECT_TRUE(reader.IsEof());
}

TEST_F(IsoFileSystemTest, BrokenStructuresAreRejected)
{
	addFile("SYSTEM.CNF", systemCnfText());
	const std::string iso = makeIso();
	{
		FileSectorSource src(iso);
		std::memcpy(&src.Bytes()[16 * 2048 + 1], "XX001", 5);
		EXPECT_THROW(IsoFileSystem fs(src), Exception::FileNotFound);
	}
	{
		// Descriptors without a terminator up to the end of the disc: the scan ends.
		FileSectorSource src(iso);
		std::vector<uint8_t>& b = src.Bytes();
		for (uint32_t lsn = 17; lsn < b.size() / 2048; ++lsn)
		{
			b[lsn * 2048] = 2;
			std::memcpy(&b[lsn * 2048 + 1], "CD001", 5);
		}
		EXPECT_NO_THROW(IsoFileSystem fs(src));
	}
	{
		// A directory record whose name runs past its length is skipped.
		FileSectorSource src(iso);
		IsoFileSystem good(src);
		const uint32_t rootLba = good.GetEntry(size_t(0)).lba;
		std::vector<uint8_t>& b = src.Bytes();
		uint8_t* rec = &b[rootLba * 2048];
		rec += rec[0];
		rec += rec[0];  // the third record: SYSTEM.CNF;1
		rec[32] = 200;
		IsoFileSystem fs(src);
		EXPECT_EQ(fs.GetEntryCount(), 2u);
		EXPECT_THROW(fs.FindFile(L"SYSTEM.CNF;1"), Exception::FileNotFound);
	}
	{
		// A file extent past the end of the disc is a reported read error.
		FileSectorSource src(iso);
		IsoFileSystem good(src);
		const uint32_t rootLba = good.GetEntry(size_t(0)).lba;
		uint8_t* rec = &src.Bytes()[rootLba * 2048];
		rec += rec[0];
		rec += rec[0];
		rec[2] = 0xff;
		rec[3] = 0xff;
		IsoFileSystem fs(src);
		EXPECT_THROW(IsoFsFileReader(fs, L"SYSTEM.CNF;1"), Exception::BadStream);
	}
}

// A disc that is no ISO image (an audio track, any other file) names what it holds at block 16 in
// its report, as text up to a NUL: bytes that are no printable ASCII show as dots, so the line is
// never lost to the log's text conversion nor broken by line ends and escapes.
TEST_F(IsoFileSystemTest, ADescriptorOfAnyBytesIsReportedReadably)
{
	addFile("SYSTEM.CNF", systemCnfText());
	const std::string iso = makeIso();
	struct Case
	{
		const char* what;
		std::string id;  // bytes 1-8 of block 16
		const char* shown;
	};
	const Case cases[] = {
		{"text up to a NUL", std::string("XX001\x01\x00Y", 8), "'XX001.'"},
		{"bytes above ASCII", "\xff\xfe\x80\xc3\xa9\xa0\xa1\xe2", "'........'"},
		{"line ends and escapes", "A\r\nB\x1b[2J", "'A..B.[2J'"},
	};
	for (const Case& c : cases)
	{
		FileSectorSource src(iso);
		std::memcpy(&src.Bytes()[16 * 2048 + 1], c.id.data(), 8);
		ConsoleCapture capture;
		EXPECT_THROW(IsoFileSystem fs(src), Exception::FileNotFound) << c.what;
		EXPECT_EQ(capture.CountLinesEqual(std::string("(IsoFS) Invalid partition descriptor encountered at block 0x10: ") +
					  c.shown),
			1u)
			<< c.what << "\n" << capture.Text();
	}
}

TEST(CdvdSerial, FromBootPath)
{
	EXPECT_EQ(cdvdSerialFromElfPath(L"cdrom0:\\SLUS_123.45;1"), L"SLUS-12345");
	EXPECT_EQ(cdvdSerialFromElfPath(L"cdrom0:/SCES_501.23;1"), L"SCES-50123");
	EXPECT_EQ(cdvdSerialFromElfPath(L"host:GAME.ELF"), L"");
}
