// SYSTEM.CNF and the ELF information of the disc on genisoimage discs: boot path and kind, the
// serial, the game CRC and entry, and malformed files.
#include "TestSupport/ConsoleCapture.h"
#include "emu/cdvd/DiscTestTools.h"

#include "ee/ElfImage.h"
#include "cdvd/CdvdApi.h"
#include "cdvd/CdvdDrive.h"
#include "ee/R5900.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace DiscTest;

namespace
{
// Builds small ISO images, inserts them in the emulated drive and checks what is read back: the
// boot line, the serial, and the boot ELF's checksum and entry. Results land in globals that
// outlive a test, so TearDown puts them back to their starting values. A disc test adds its files,
// calls insertDisc, and only then parses or detects. SystemCnfFiles runs those steps over a table
// of texts, and the serial test at the end needs no disc.
class DiscBoot : public DiscFixture
{
protected:
	// The last ELF name must be cleared too: detecting the same path twice does nothing, so a
	// later test booting the same file would find its globals unset.
	void TearDown() override
	{
		cdvdCloseSource();
		cdvdSelectSource(CdvdSourceNoDisc);
		cdvdClearLastElfName();
		BootDiscSerial.clear();
		BootElfCrc = 0;
		gameElfEntry = 0xFFFFFFFF;
		DiscFixture::TearDown();
	}
	// Makes the disc of the files added so far and inserts it.
	void insertDisc()
	{
		// ASSERT_TRUE below leaves only this function, so after a failed open the calling test
		// still runs on.
		const std::string iso = makeIso();
		cdvdSelectSource(CdvdSourceIso);
		cdvdSetSourceFile(wxString::FromUTF8(iso.c_str()));
		ASSERT_TRUE(cdvdOpenSource());
	}
	static std::vector<uint8_t> guestElf() { return readFileBytes(QUARN_GUEST_EE_ELF); }
	// Works out the expected CRC independently: the XOR of the little-endian 32-bit words. A tail
	// of one to three bytes is left out, so 01 00 00 00 03 00 00 00 FF gives 1 ^ 3 = 2.
	static uint32_t xorOfWords(const std::vector<uint8_t>& bytes)
	{
		uint32_t sum = 0;
		// Adding to i, rather than subtracting from size(), avoids unsigned wraparound when there
		// are fewer than four bytes.
		for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
			sum ^= uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24;
		return sum;
	}
};

TEST_F(DiscBoot, Ps2DiscGivesItsBootPathSerialCrcAndEntry)
{
	const std::vector<uint8_t> elf = guestElf();
	addFile("SYSTEM.CNF", systemCnfText());
	addFile("SLUS_123.45", std::string(elf.begin(), elf.end()));
	insertDisc();

	ConsoleCapture console;
	wxString boot;
	EXPECT_EQ(SystemCnf::Parse(boot), SystemCnf::Ps2Disc);
	EXPECT_EQ(boot.ToStdString(), "cdrom0:\\SLUS_123.45;1");
	EXPECT_EQ(console.CountLinesEqual("(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\SLUS_123.45;1"), 1u) << console.Text();
	EXPECT_EQ(console.CountLinesEqual("(SYSTEM.CNF) Disc region type = NTSC"), 1u);
	EXPECT_EQ(console.CountLinesEqual("(SYSTEM.CNF) Software version = 1.00"), 1u);

	cdvdDetectDisc();
	EXPECT_EQ(BootDiscSerial.ToStdString(), "SLUS-12345");
	EXPECT_EQ(BootElfCrc, xorOfWords(elf));
	EXPECT_EQ(gameElfEntry, 0x00100000u);
	EXPECT_EQ(cdvdLastElfPath.ToStdString(), "cdrom0:\\SLUS_123.45;1");

	// The same path again changes nothing.
	BootElfCrc = 0;
	// The zero is a marker: loading the ELF again would put its checksum back.
	cdvdDetectDisc();
	EXPECT_EQ(BootElfCrc, 0u);
}

TEST_F(DiscBoot, AMissingVersionSuffixIsReplacedAndTheFileStillLoads)
{
	const std::vector<uint8_t> elf = guestElf();
	// The path lacks the ";1" suffix. The matching checksum below shows that the file was still
	// found and read.
	addFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_501.23\n");
	addFile("SLES_501.23", std::string(elf.begin(), elf.end()));
	insertDisc();
	ConsoleCapture console;
	cdvdDetectDisc();
	EXPECT_EQ(console.CountLines("(LoadELF) Non-conforming version suffix detected and replaced."), 1u) << console.Text();
	EXPECT_EQ(BootElfCrc, xorOfWords(elf));
	EXPECT_EQ(BootDiscSerial.ToStdString(), "SLES-50123");
}

TEST_F(DiscBoot, Ps1DiscsAreRefused)
{
	addFile("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\n");
	insertDisc();
	try
	{
		cdvdDetectDisc();
		ADD_FAILURE() << "no exception";
	}
	catch (const Exception::RuntimeError& ex)
	{
		EXPECT_EQ(ex.GetDiagMessage().ToStdString(), "PSX game discs are not supported by Quarn.");
	}
}

// The disc's boot path is a file of the disc: one on another device, the host's above all, is
// refused by name without being opened (a FIFO there would block the read).
TEST_F(DiscBoot, ABootPathOffTheDiscIsRefusedWithoutOpeningIt)
{
	// The FIFO lies beside the "tree" directory that holds the disc's files, so it is not on the
	// image. With no writer, opening it for reading would hang the test.
	const std::string fifo = dir + "/boot.fifo";
	ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
	for (const std::string& boot : {"host:" + fifo, "host0:" + fifo, std::string("rom0:OSDSYS")})
	{
		SCOPED_TRACE(boot);
		// The previous round's image must be closed before SYSTEM.CNF is replaced and a new image
		// is made.
		cdvdCloseSource();
		addFile("SYSTEM.CNF", "BOOT2 = " + boot + "\n");
		insertDisc();
		ConsoleCapture console;
		try
		{
			cdvdDetectDisc();
			ADD_FAILURE() << "no exception";
		}
		catch (const Exception::RuntimeError& ex)
		{
			EXPECT_EQ(ex.GetDiagMessage().ToStdString(), "The disc's boot path " + boot + " (SYSTEM.CNF) is not on the disc (cdrom0:).");
		}
		EXPECT_EQ(console.CountLines("Game CRC"), 0u) << console.Text();
		// These still hold their reset values, so the refusal comes before any boot state is
		// written, in each round.
		EXPECT_EQ(BootElfCrc, 0u);
		EXPECT_EQ(gameElfEntry, 0xFFFFFFFFu);
		EXPECT_TRUE(cdvdLastElfPath.empty());
	}
}

TEST_F(DiscBoot, AMissingBootFileIsHandedToTheCpu)
{
	addFile("SYSTEM.CNF", systemCnfText());
	insertDisc();
	EXPECT_THROW(cdvdDetectDisc(), Exception::FileNotFound);
	// The serial is set although the load threw, so it comes from the boot path and not from the
	// file's contents.
	EXPECT_EQ(BootDiscSerial.ToStdString(), "SLUS-12345");
}

TEST_F(DiscBoot, AHostElfNeedsNoDisc)
{
	const std::vector<uint8_t> elf = guestElf();
	addFile("GAME.ELF", std::string(elf.begin(), elf.end()));
	cdvdRefreshElfInfo(L"host:" + wxString::FromUTF8((dir + "/tree/GAME.ELF").c_str()));
	EXPECT_EQ(BootElfCrc, xorOfWords(elf));
	EXPECT_EQ(gameElfEntry, 0x00100000u);
	EXPECT_TRUE(BootDiscSerial.empty());
}

struct CnfCase
{
	const char* what;
	bool present; // a SYSTEM.CNF on the disc
	std::string text;
	// Expected result of Parse: 0 for no usable boot line, 1 for BOOT, 2 for BOOT2.
	int kind;
	const char* boot;
	const char* logged; // a line that must be logged, or ""
};

class SystemCnfFiles : public DiscBoot, public ::testing::WithParamInterface<CnfCase>
{
};

TEST_P(SystemCnfFiles, GiveClearResults)
{
	const CnfCase& c = GetParam();
	addFile("README.TXT", "a disc\n");
	if (c.present)
		addFile("SYSTEM.CNF", c.text);
	insertDisc();
	ConsoleCapture console;
	// A marker text: rows without a usable boot line expect it back, which proves that Parse
	// leaves its argument alone then.
	wxString boot = L"untouched";
	EXPECT_EQ(SystemCnf::Parse(boot), c.kind) << c.what;
	EXPECT_EQ(boot.ToStdString(), c.boot) << c.what;
	// An empty string skips the check; it does not demand a silent console.
	if (*c.logged)
	{
		EXPECT_EQ(console.CountLines(c.logged), 1u) << c.what << "\n" << console.Text();
	}
}

// Kept as an array because a std::string made from the bare literal would stop at the inner NUL.
// The row below passes sizeof minus one, which keeps that NUL and drops the terminator.
const char NulSeparated[] = "VMODE=PAL\0BOOT2=cdrom0:\\Y;1\r";

INSTANTIATE_TEST_SUITE_P(Files, SystemCnfFiles,
	::testing::Values(CnfCase{"no SYSTEM.CNF", false, "", 0, "untouched", ""},
		CnfCase{"empty", true, "", 0, "untouched", ""},
		CnfCase{"later boot line wins", true, "BOOT2 = cdrom0:\\A_1.2;1\nBOOT = cdrom:\\B;1\n", 1, "cdrom:\\B;1",
			"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\B;1"},
		CnfCase{"key in lower case", true, "boot2 = cdrom0:\\X;1\n", 0, "untouched",
			"(GetElfName) Disc image is *not* a Playstation or PS2 game!"},
		CnfCase{"nothing after the equals sign", true, "BOOT2 =\n", 0, "untouched",
			"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:"},
		CnfCase{"commented boot line", true, "; BOOT2 = cdrom0:\\X;1\n", 0, "untouched", ""},
		CnfCase{"NUL and CR separate lines", true, std::string(NulSeparated, sizeof(NulSeparated) - 1), 2,
			"cdrom0:\\Y;1", "(SYSTEM.CNF) Disc region type = PAL"},
		CnfCase{"overlong value", true, "BOOT2 = cdrom0:\\" + std::string(300, 'A') + ";1\n", 0, "untouched",
			"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:"}));

// An unsuitable character voids the whole serial instead of being dropped: "S..._123.45" gives an
// empty string, not "S-12345". A separator or a space inside the name does the same.
TEST(BootSerial, OnlyLettersAndDigitsMakeASerial)
{
	EXPECT_EQ(cdvdSerialFromElfPath(L"cdrom0:\\SLUS_123.45;1").ToStdString(), "SLUS-12345");
	EXPECT_EQ(cdvdSerialFromElfPath(L"host:/games/SCES_501.23").ToStdString(), "SCES-50123");
	EXPECT_EQ(cdvdSerialFromElfPath(L"cdrom0:\\.._/_..;.1;1").ToStdString(), "");
	EXPECT_EQ(cdvdSerialFromElfPath(L"cdrom0:\\S..._123.45;1").ToStdString(), "");
	EXPECT_EQ(cdvdSerialFromElfPath(L"cdrom0:\\AB\\C_123.45;1").ToStdString(), "");
	EXPECT_EQ(cdvdSerialFromElfPath(L"cdrom0:\\SLUS_1 3.45;1").ToStdString(), "");
}
} // namespace
