// The program log of "quarn -nogui" runs (scripts/quarn-session.sh on the demo ROM) as a user reads
// it: what a plain start says, and how a settings file that cannot be written is reported.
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

// One session of the demo ROM in a folder of its own, with the extra quarn options.
Session runSession(const std::string& name, const std::string& options)
{
	const std::string dir = ::testing::TempDir() + "quarn-session-log-" + std::to_string(getpid()) + "-" + name;
	const std::string cmd = shellQuote(QUARN_SESSION_SCRIPT) + " " + shellQuote(QUARN_BUILD_DIR) + " " +
							shellQuote(QUARN_DEMO_ROM) + " " + shellQuote(dir) + " " + options;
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

// "-cfg" with a relative name in a folder that does not exist: every save of the emulator
// settings is reported once, in the program's words, and the run goes on.
TEST(SessionLog, AnUnwritableSettingsFileIsReportedOncePerSave)
{
	const Session s = runSession("cfg", "-cfg missing-folder/vm.ini");
	ASSERT_EQ(s.status, 0);
	ASSERT_EQ(countContaining(s.log, "Quarn demo: a 64x32 picture went through GIF PATH3"), 1u) << joined(s.log);
	const std::string report = "(Settings) Could not write the settings file ";
	EXPECT_GE(countContaining(s.log, report), 1u) << joined(s.log);
	for (size_t i = 0; i + 1 < s.log.size(); i++)
	{
		if (s.log[i].find(report) != std::string::npos)
		{
			EXPECT_NE(s.log[i].find("/inis/missing-folder/vm.ini"), std::string::npos) << s.log[i];
			EXPECT_EQ(s.log[i + 1].find(report), std::string::npos) << "reported twice at line " << i << "\n" << joined(s.log);
		}
	}
	// The toolkit's own messages of the same failure are not shown beside it.
	EXPECT_EQ(countContaining(s.log, "[wx]"), 0u) << joined(s.log);
}
} // namespace
