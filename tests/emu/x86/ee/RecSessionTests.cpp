// "quarn -nogui -elf:" on the guest of misaligned loads and stores under the interpreters and
// under the recompilers: the same lines in the log from the ELF's start to its last line, the
// address errors the core thread logs (with the pc after the instruction), the FPU's line, the
// TLB miss and the guest's results among them. And the guest of the options: the EE cache, the
// VuAddSub and SkipMpeg fixes set as a user sets them.
#include "TestSupport/Files.h"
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
std::string readFile(const std::string& path)
{
	const std::vector<uint8_t> bytes = readFileBytes(path);
	return std::string(bytes.begin(), bytes.end());
}

// The log's lines from the ELF's announcement to the guest's last line, carriage returns dropped.
std::vector<std::string> guestLines(const std::string& log, const std::string& last)
{
	std::vector<std::string> lines;
	std::istringstream in(log);
	bool started = false;
	for (std::string line; std::getline(in, line);)
	{
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		started = started || line.rfind("ELF (host:", 0) == 0;
		if (!started)
			continue;
		lines.push_back(line);
		if (line == last)
			break;
	}
	return lines;
}

// One session of the ELF under the interpreters or the recompilers; extraIni goes into the
// recompiler group of the settings file, extraArgs onto the command line.
std::vector<std::string> runSession(const char* name, bool recompilers, const char* elf = QUARN_MISALIGNED_ELF,
	const std::string& last = "misaligned: done", const std::string& extraIni = "", const std::string& extraArgs = "")
{
	const std::string base = ::testing::TempDir() + "quarn-session-" + name + "-" + std::to_string(getpid());
	const std::string ini = base + "-vm.ini", session = base + "-session";
	{
		std::ofstream out(ini);
		out << "[EmuCore/CPU/Recompiler]\n";
		for (const char* key : {"EnableEE", "EnableIOP", "EnableVU0", "EnableVU1", "UseMicroVU0", "UseMicroVU1"})
			out << key << "=" << (recompilers ? "enabled" : "disabled") << "\n";
		out << extraIni;
	}
	const std::string cmd = shellQuote(QUARN_SESSION_SCRIPT) + " " + shellQuote(QUARN_BUILD_DIR) + " " +
		shellQuote(QUARN_DEMO_ROM) + " " + shellQuote(session) + " -cfg " + shellQuote(ini) + " " + extraArgs + " " +
		shellQuote(std::string("-elf:") + elf);
	const int rc = std::system(cmd.c_str());
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << readFile(session + "/stderr.txt");
	const std::vector<std::string> lines = guestLines(readFile(session + "/logs/emuLog.txt"), last);
	if (!::testing::Test::HasFailure())
		std::system(("rm -rf " + shellQuote(session) + " " + shellQuote(ini)).c_str());
	return lines;
}

TEST(RecSession, MisalignedAccessesLogWhatTheInterpreterLogs)
{
	const std::vector<std::string> interpreted = runSession("interpreters", false);
	ASSERT_FALSE(interpreted.empty());
	EXPECT_EQ(interpreted.back(), "misaligned: done");
	const std::vector<std::string> expected = {"(EE pc:00100014) Address error, addr=0x100171 [load]",
		"misaligned load=00001234", "(EE pc:00100030) Address error, addr=0x100172 [store]", "misaligned store=00000000",
		"(EE pc:00100050) Address error, addr=0x100171 [load]", "misaligned slot=00000000",
		"(EE pc:00100074) Address error, addr=0x100174 [load]", "misaligned known base=00000055",
		"FPU (LWC1 Opcode): Invalid Unaligned Memory Address", "misaligned lwc1=00000000",
		"(EE pc:001000AC) TLB Miss, addr=0x40000008 [load]", "misaligned tlb miss=00000000", "misaligned: done"};
	EXPECT_EQ(std::vector<std::string>(interpreted.begin() + 1, interpreted.end()), expected);
	EXPECT_EQ(runSession("recompilers", true), interpreted);
}

// The options as a user sets them (the settings file's "EnableEECache", -gamefixes): the EE cache
// changes nothing a program sees on either engine; VuAddSub acts on both, SkipMpeg on the
// recompiler.
TEST(RecSession, TheCacheAndTheFixesActAsTheUserSetsThem)
{
	const auto lines = [](const char* vaddi, const char* mpeg) {
		return std::vector<std::string>{"options cache low=ffffffff", "options cache high=ffffffff",
			std::string("options vaddi=") + vaddi, std::string("options mpeg=") + mpeg, "options: done"};
	};
	const auto guest = [](const std::vector<std::string>& session) {
		return session.empty() ? session : std::vector<std::string>(session.begin() + 1, session.end());
	};
	const std::string cache = "EnableEECache=enabled\n";
	const std::string fixes = "-gamefixes VuAddSub,SkipMpeg";
	EXPECT_EQ(guest(runSession("options-interp", false, QUARN_OPTIONS_ELF, "options: done", cache)), lines("4b1ed5e8", "00000007"));
	EXPECT_EQ(guest(runSession("options-rec", true, QUARN_OPTIONS_ELF, "options: done", cache)), lines("4b1ed5e8", "00000007"));
	EXPECT_EQ(guest(runSession("options-interp-fixes", false, QUARN_OPTIONS_ELF, "options: done", "", fixes)),
		lines("4b1ed5e7", "00000007"));
	std::vector<std::string> skipped = lines("4b1ed5e7", "00000001");
	skipped.insert(skipped.begin() + 3, "sceMpegIsEnd pattern found! Recompiling skip video fix...");
	EXPECT_EQ(guest(runSession("options-rec-fixes", true, QUARN_OPTIONS_ELF, "options: done", "", fixes)), skipped);
}
} // namespace
