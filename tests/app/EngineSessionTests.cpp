// "quarn -nogui" (scripts/quarn-session.sh) on the demo ROM and the VU1 picture ROM under each kind
// of engine the settings choose: recompilers, microVU or superVU, microVU1 on the VU1 thread, the
// EE cache, mixed. Each run leaves what the interpreters' run leaves: the guest's lines in order
// and, byte for byte, the GS stand-in's snapshot of the picture.
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Engines
{
	const char* name;
	bool ee, iop;
	int vu0, vu1;  // 0 interpreter, 1 microVU, 2 superVU
	bool vuThread, eeCache;
};

const Engines interpreters{"interpreters", false, false, 0, 0, false, false};

std::string readFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// The emulator settings file of the engines (only the keys that choose them).
std::string vmSettings(const Engines& e)
{
	const auto flag = [](bool on) { return on ? "enabled" : "disabled"; };
	std::ostringstream ini;
	ini << "[EmuCore/Speedhacks]\nvuThread=" << flag(e.vuThread) << "\n"
		<< "[EmuCore/CPU/Recompiler]\nEnableEE=" << flag(e.ee) << "\nEnableIOP=" << flag(e.iop)
		<< "\nEnableEECache=" << flag(e.eeCache) << "\nEnableVU0=" << flag(e.vu0 != 0) << "\nEnableVU1=" << flag(e.vu1 != 0)
		<< "\nUseMicroVU0=" << flag(e.vu0 == 1) << "\nUseMicroVU1=" << flag(e.vu1 == 1) << "\n";
	return ini.str();
}

struct Session
{
	int status = -1;
	std::string log;       // the program log
	std::string snapshot;  // the PNG bytes
};

// One session of the ROM under the engines, in a folder of its own.
Session runSession(const std::string& rom, const Engines& e)
{
	const std::string base = ::testing::TempDir() + "quarn-engines-" + std::to_string(getpid());
	std::string name = rom.substr(rom.rfind('/') + 1) + "-" + e.name;
	for (char& c : name)
		if (c == ' ' || c == ',')
			c = '_';
	const std::string dir = base + "/" + name, ini = base + "/" + name + ".ini";
	std::system(("mkdir -p " + shellQuote(base)).c_str());
	std::ofstream(ini) << vmSettings(e);
	const std::string cmd = shellQuote(QUARN_SESSION_SCRIPT) + " " + shellQuote(QUARN_BUILD_DIR) + " " + shellQuote(rom) + " " +
							shellQuote(dir) + " -cfg " + shellQuote(ini);
	const int rc = std::system(cmd.c_str());
	Session s;
	s.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	s.log = readFile(dir + "/logs/emuLog.txt");
	s.snapshot = readFile(dir + "/snaps/demo.png");
	if (!::testing::Test::HasFailure())
		std::system(("rm -rf " + shellQuote(dir) + " " + shellQuote(ini)).c_str());
	return s;
}

// The log's lines that begin with prefix, carriage returns dropped.
std::vector<std::string> linesStartingWith(const std::string& log, const std::string& prefix)
{
	std::vector<std::string> lines;
	std::istringstream in(log);
	for (std::string line; std::getline(in, line);)
	{
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.rfind(prefix, 0) == 0)
			lines.push_back(line);
	}
	return lines;
}

struct Case
{
	const char* rom;
	Engines engines;
};

class EngineSession : public ::testing::TestWithParam<Case>
{
protected:
	// The interpreters' session of each ROM, run once.
	static const Session& Reference(const std::string& rom)
	{
		static std::map<std::string, Session> sessions;
		auto it = sessions.find(rom);
		if (it == sessions.end())
			it = sessions.emplace(rom, runSession(rom, interpreters)).first;
		return it->second;
	}
};

TEST_P(EngineSession, LeavesWhatTheInterpretersLeave)
{
	const Case& c = GetParam();
	const Session& reference = Reference(c.rom);
	ASSERT_EQ(reference.status, 0);
	ASSERT_FALSE(reference.snapshot.empty()) << "the interpreters' run wrote no snapshot";
	const Session run = runSession(c.rom, c.engines);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(linesStartingWith(run.log, "CPU providers:").size(), 1u) << run.log;
	EXPECT_TRUE(run.snapshot == reference.snapshot) << "the snapshot differs from the interpreters' one";
	// The demo prints its line once; the VU1 picture counts its rounds 00, 01, ...
	const std::vector<std::string> demo = linesStartingWith(run.log, "Quarn demo:");
	EXPECT_EQ(demo, linesStartingWith(reference.log, "Quarn demo:"));
	const std::vector<std::string> rounds = linesStartingWith(run.log, "VU1 picture ");
	for (size_t n = 0; n < rounds.size() && n < 100; n++)
	{
		ASSERT_EQ(rounds[n], "VU1 picture " + std::to_string(n / 10) + std::to_string(n % 10)) << n;
	}
	if (std::string(c.rom) == QUARN_VU1_PICTURE_ROM)
	{
		EXPECT_FALSE(rounds.empty());
	}
}

const Engines engineKinds[] = {
	{"recompilers", true, true, 1, 1, false, false},
	{"superVU", true, true, 2, 2, false, false},
	{"microVU1 thread", true, true, 1, 1, true, false},
	{"EE cache", false, false, 0, 0, false, true},
	{"EE rec, IOP interp, superVU0, microVU1 thread", true, false, 2, 1, true, false},
	{"EE interp, IOP rec, microVU0, superVU1", false, true, 1, 2, false, false},
};

std::vector<Case> cases()
{
	std::vector<Case> all;
	for (const char* rom : {QUARN_DEMO_ROM, QUARN_VU1_PICTURE_ROM})
		for (const Engines& e : engineKinds)
			all.push_back({rom, e});
	return all;
}

INSTANTIATE_TEST_SUITE_P(Roms, EngineSession, ::testing::ValuesIn(cases()), [](const ::testing::TestParamInfo<Case>& info) {
	std::string name = std::string(info.param.rom).find("demo") != std::string::npos ? "demo_" : "vu1picture_";
	for (const char* c = info.param.engines.name; *c; c++)
		name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	return name;
});
} // namespace
