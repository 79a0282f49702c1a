// "quarn -nogui" on the test ROM whose VU1 program computes a picture and XGKICKs it to the GS:
// the stand-in GS's snapshot is the same picture with every provider combination, with microVU1
// on the VU1 thread and without, and the log names the providers the pack selected.
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <fstream>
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

struct Combination
{
	const char* name;
	uint32_t recompilers; // EnableEE, EnableIOP, EnableVU0, EnableVU1, UseMicroVU0, UseMicroVU1
	bool vuThread;
	const char* providers; // the pack's log line
};

const char* const RecompilerKeys[6] = {"EnableEE", "EnableIOP", "EnableVU0", "EnableVU1", "UseMicroVU0", "UseMicroVU1"};

// One session with the combination's VM settings; returns the snapshot's bytes and the log.
std::string runSession(const Combination& c, std::string& log)
{
	const std::string base = ::testing::TempDir() + "quarn-vu1-picture-" + c.name + "-" + std::to_string(getpid());
	const std::string ini = base + "-vm.ini", session = base + "-session";
	{
		std::ofstream out(ini);
		out << "[EmuCore/Speedhacks]\nvuThread=" << (c.vuThread ? "enabled" : "disabled") << "\n";
		out << "[EmuCore/CPU/Recompiler]\n";
		for (int bit = 0; bit < 6; bit++)
			out << RecompilerKeys[bit] << "=" << ((c.recompilers >> bit) & 1 ? "enabled" : "disabled") << "\n";
	}
	const std::string cmd = shellQuote(QUARN_SESSION_SCRIPT) + " " + shellQuote(QUARN_BUILD_DIR) + " " +
		shellQuote(QUARN_VU1_PICTURE_ROM) + " " + shellQuote(session) + " -cfg " + shellQuote(ini);
	const int rc = std::system(cmd.c_str());
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << readFile(session + "/stderr.txt");
	log = readFile(session + "/logs/emuLog.txt");
	const std::string png = readFile(session + "/snaps/demo.png");
	if (!::testing::Test::HasFailure())
		std::system(("rm -rf " + shellQuote(session) + " " + shellQuote(ini)).c_str());
	return png;
}

TEST(Vu1PictureSession, SameSnapshotWithEveryProviderCombination)
{
	const Combination combinations[] = {
		{"interpreters", 0x00, false, "EE Interpreter, IOP Interpreter, VU0 Interpreter, VU1 Interpreter"},
		{"microvu", 0x3F, false, "EE Recompiler, IOP Recompiler, microVU0 Recompiler, microVU1 Recompiler"},
		{"supervu", 0x0F, false, "EE Recompiler, IOP Recompiler, SuperVU0 Recompiler, SuperVU1 Recompiler"},
		{"microvu-thread", 0x3F, true,
			"EE Recompiler, IOP Recompiler, microVU0 Recompiler, microVU1 Recompiler (VU1 thread)"},
		// UseMicroVU1 with VU1's recompiler off: the thread runs the VU1 interpreter.
		{"interpreter-thread", 0x20, true, "EE Interpreter, IOP Interpreter, VU0 Interpreter, VU1 Interpreter (VU1 thread)"},
	};
	std::string reference;
	for (const Combination& c : combinations)
	{
		SCOPED_TRACE(c.name);
		std::string log;
		const std::string png = runSession(c, log);
		ASSERT_FALSE(png.empty()) << log;
		EXPECT_NE(log.find(std::string("CPU providers: ") + c.providers + "\n"), std::string::npos) << log;
		EXPECT_NE(log.find("VU1 picture 00"), std::string::npos) << log;
		EXPECT_EQ(log.find("not available"), std::string::npos) << log;
		if (reference.empty())
			reference = png;
		EXPECT_TRUE(png == reference) << "the snapshot differs from the interpreters' one";
	}
}
} // namespace
