// "quarn -nogui -elf:" on the guest of misaligned loads and stores under the interpreters and
// under the recompilers: the same lines in the log from the ELF's start to its last line, the
// address errors the core thread logs (with the pc after the instruction), the FPU's line, the
// TLB miss and the guest's results among them.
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
std::vector<std::string> guestLines(const std::string& log)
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
		if (line == "misaligned: done")
			break;
	}
	return lines;
}

std::vector<std::string> runSession(const char* name, bool recompilers)
{
	const std::string base = ::testing::TempDir() + "quarn-misaligned-" + name + "-" + std::to_string(getpid());
	const std::string ini = base + "-vm.ini", session = base + "-session";
	{
		std::ofstream out(ini);
		out << "[EmuCore/CPU/Recompiler]\n";
		for (const char* key : {"EnableEE", "EnableIOP", "EnableVU0", "EnableVU1", "UseMicroVU0", "UseMicroVU1"})
			out << key << "=" << (recompilers ? "enabled" : "disabled") << "\n";
	}
	const std::string cmd = shellQuote(QUARN_SESSION_SCRIPT) + " " + shellQuote(QUARN_BUILD_DIR) + " " +
		shellQuote(QUARN_DEMO_ROM) + " " + shellQuote(session) + " -cfg " + shellQuote(ini) + " " +
		shellQuote(std::string("-elf:") + QUARN_MISALIGNED_ELF);
	const int rc = std::system(cmd.c_str());
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << readFile(session + "/stderr.txt");
	const std::vector<std::string> lines = guestLines(readFile(session + "/logs/emuLog.txt"));
	if (!::testing::Test::HasFailure())
		std::system(("rm -rf " + shellQuote(session) + " " + shellQuote(ini)).c_str());
	return lines;
}

TEST(RecSession, MisalignedAccessesLogWhatTheInterpreterLogs)
{
	const std::vector<std::string> interpreted = runSession("interpreters", false);
	ASSERT_FALSE(interpreted.empty());
	EXPECT_EQ(interpreted.back(), "misaligned: done");
	const std::vector<std::string> expected = {"(EE pc:00100014) Address error, addr=0x100161 [load]",
		"misaligned load=00001234", "(EE pc:00100030) Address error, addr=0x100162 [store]", "misaligned store=00000000",
		"(EE pc:00100050) Address error, addr=0x100161 [load]", "misaligned slot=00000000",
		"(EE pc:00100074) Address error, addr=0x100164 [load]", "misaligned known base=00000055",
		"FPU (LWC1 Opcode): Invalid Unaligned Memory Address", "misaligned lwc1=00000000",
		"(EE pc:001000AC) TLB Miss, addr=0x40000008 [load]", "misaligned tlb miss=00000000", "misaligned: done"};
	EXPECT_EQ(std::vector<std::string>(interpreted.begin() + 1, interpreted.end()), expected);
	EXPECT_EQ(runSession("recompilers", true), interpreted);
}
} // namespace
