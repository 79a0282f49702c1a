// "quarn -nogui" runs (scripts/quarn-session.sh) as a user makes them, read from the program log:
// what a plain start says, how a settings file that cannot be written is reported, and what the
// IOP reads from a disc image through the drive under each kind of engine.
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Session
{
	int status = -1;
	std::vector<std::string> log;  // the program log's lines, carriage returns dropped
};

std::string sessionBase()
{
	return ::testing::TempDir() + "quarn-session-log-" + std::to_string(getpid());
}

// One session of the ROM in a folder of its own, with the extra quarn options; environment is a
// prefix of variable settings for the command.
Session runSession(const std::string& name, const std::string& options, const std::string& rom = QUARN_DEMO_ROM,
	const std::string& environment = "")
{
	const std::string dir = sessionBase() + "-" + name;
	const std::string cmd = environment + " " + shellQuote(QUARN_SESSION_SCRIPT) + " " + shellQuote(QUARN_BUILD_DIR) +
							" " + shellQuote(rom) + " " + shellQuote(dir) + " " + options;
	const int rc = std::system(cmd.c_str());
	Session s;
	s.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	std::ifstream in(dir + "/logs/emuLog.txt", std::ios::binary);
	for (std::string line; std::getline(in, line);)
	{
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		s.log.push_back(line);
	}
	if (!::testing::Test::HasFailure())
		std::system(("rm -rf " + shellQuote(dir)).c_str());
	return s;
}

std::string joined(const std::vector<std::string>& lines)
{
	std::ostringstream out;
	for (const std::string& line : lines)
		out << line << "\n";
	return out.str();
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& text)
{
	size_t n = 0;
	for (const std::string& line : lines)
		n += line.find(text) != std::string::npos;
	return n;
}

// A plain start with the default settings (card compression on) on a file system without
// compression: the cards are created and opened, and nothing in the log claims a fault.
TEST(SessionLog, APlainStartLogsNoCompressionNotice)
{
	const Session s = runSession("plain", "");
	ASSERT_EQ(s.status, 0);
	ASSERT_EQ(countContaining(s.log, "Quarn demo: a 64x32 picture went through GIF PATH3"), 1u) << joined(s.log);
	EXPECT_EQ(countContaining(s.log, "McdSlot 0: "), 1u);
	EXPECT_EQ(countContaining(s.log, "NTFS Compress Notice"), 0u) << joined(s.log);
}

// "-cfg" naming a file that exists but that nobody can write (not even root: a file of the kernel's
// read-only /proc): every save of the emulator settings is reported once, in the program's words,
// and the run goes on.
TEST(SessionLog, AnUnwritableSettingsFileIsReportedOncePerSave)
{
	const Session s = runSession("cfg", "-cfg /proc/version");
	ASSERT_EQ(s.status, 0);
	ASSERT_EQ(countContaining(s.log, "Quarn demo: a 64x32 picture went through GIF PATH3"), 1u) << joined(s.log);
	const std::string report = "(Settings) Could not write the settings file ";
	EXPECT_GE(countContaining(s.log, report), 1u) << joined(s.log);
	for (size_t i = 0; i + 1 < s.log.size(); i++)
	{
		if (s.log[i].find(report) != std::string::npos)
		{
			EXPECT_NE(s.log[i].find("/proc/version"), std::string::npos) << s.log[i];
			EXPECT_EQ(s.log[i + 1].find(report), std::string::npos) << "reported twice at line " << i << "\n" << joined(s.log);
		}
	}
	// The toolkit's own messages of the same failure are not shown beside it.
	EXPECT_EQ(countContaining(s.log, "[wx]"), 0u) << joined(s.log);
}

// The lines of the log that begin with prefix.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
	std::vector<std::string> found;
	for (const std::string& line : lines)
		if (line.rfind(prefix, 0) == 0)
			found.push_back(line);
	return found;
}

struct DiscCase
{
	const char* name;
	bool truncated;   // the image ends after its first 20 sectors
	bool plugin;      // served by the CDVD stand-in plugin ("-usecd") instead of the image reader
	bool recompilers; // the EE and IOP recompilers with microVU, else the interpreters
};

class DiscSession : public ::testing::TestWithParam<DiscCase>
{
};

// The CDVD reads ROM boots with a disc (a SYSTEM.CNF and an ELF, made by genisoimage): its IOP
// program reads the volume descriptor, the sector after it, sector 64 and sector 4096 (past the end
// of any image here), round after round. Every engine and both disc sources give the same lines: the
// sectors that are there arrive whole, the others end the read with the drive's error register set.
TEST_P(DiscSession, TheIopReadsWhatTheImageHolds)
{
	const DiscCase& c = GetParam();
	const std::string base = sessionBase(), tree = base + "-tree-" + c.name, iso = base + "-" + c.name + ".iso";
	const std::string ini = base + "-" + c.name + ".ini";
	ASSERT_EQ(std::system(("mkdir -p " + shellQuote(tree)).c_str()), 0);
	std::ofstream(tree + "/SYSTEM.CNF") << "BOOT2 = cdrom0:\\DEMO.ELF;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
	ASSERT_EQ(std::system(("cp " + shellQuote(QUARN_DISC_ELF) + " " + shellQuote(tree + "/DEMO.ELF")).c_str()), 0);
	ASSERT_EQ(std::system((shellQuote(QUARN_GENISOIMAGE) + " -quiet -o " + shellQuote(iso) + " " + shellQuote(tree)).c_str()), 0);
	if (c.truncated)
	{
		ASSERT_EQ(std::system(("truncate -s " + std::to_string(20 * 2048) + " " + shellQuote(iso)).c_str()), 0);
	}
	const auto flag = [](bool on) { return on ? "enabled" : "disabled"; };
	std::ofstream(ini) << "[EmuCore/CPU/Recompiler]\nEnableEE=" << flag(c.recompilers) << "\nEnableIOP=" << flag(c.recompilers)
					   << "\nEnableVU0=" << flag(c.recompilers) << "\nEnableVU1=" << flag(c.recompilers) << "\n";

	const Session s = c.plugin
		? runSession(c.name, "-usecd -cfg " + shellQuote(ini), QUARN_CDVD_READS_ROM,
			  "QUARN_SESSION_BOOT= QUARN_STANDIN_CDVD_IMAGE=" + shellQuote(iso))
		: runSession(c.name, shellQuote(iso) + " -cfg " + shellQuote(ini), QUARN_CDVD_READS_ROM, "QUARN_SESSION_BOOT=");
	ASSERT_EQ(s.status, 0) << joined(s.log);
	EXPECT_EQ(countContaining(s.log, c.recompilers ? "CPU providers: EE Recompiler, IOP Recompiler" : "CPU providers: EE Interpreter, IOP Interpreter"), 1u);
	const std::vector<std::string> expected = {
		"CDVD read 00000010: error 00, CD001",
		"CDVD read 00000011: error 00, CD001",
		c.truncated ? "CDVD read 00000040: error 01, -----" : "CDVD read 00000040: error 00, -----",
		"CDVD read 00001000: error 01, -----",
		"CDVD reads done",
	};
	// The program reads its sectors over and over until the session ends.
	const std::vector<std::string> lines = linesStartingWith(s.log, "CDVD read");
	ASSERT_GE(lines.size(), expected.size()) << joined(s.log);
	for (size_t i = 0; i < lines.size(); i++)
		ASSERT_EQ(lines[i], expected[i % expected.size()]) << i << "\n" << joined(s.log);
	const size_t rounds = countContaining(s.log, "CDVD reads done");
	EXPECT_GE(countContaining(s.log, "CDVD READ ERROR, sector = "), c.truncated ? 2 * rounds : rounds) << joined(s.log);
	if (!::testing::Test::HasFailure())
		std::system(("rm -rf " + shellQuote(tree) + " " + shellQuote(iso) + " " + shellQuote(ini)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Discs, DiscSession,
	::testing::Values(DiscCase{"image_interpreters", false, false, false}, DiscCase{"image_recompilers", false, false, true},
		DiscCase{"truncated_interpreters", true, false, false}, DiscCase{"truncated_recompilers", true, false, true},
		DiscCase{"plugin_truncated_recompilers", true, true, true}),
	[](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });
} // namespace
