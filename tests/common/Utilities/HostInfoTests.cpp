// Host descriptions and the compression request, which this host cannot honour.
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"
#include "Utilities/Console.h"
#include "Utilities/HostInfo.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string Command(const char* command)
{
	std::string out = commandOutput(command);
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}
} // namespace

TEST(HostInfo, OsVersionNamesTheKernel)
{
	const std::string text(getOsVersionText().utf8_str());
	const std::string expected = Command("uname -s") + " " + Command("uname -r") + " (" + Command("uname -v") + "), ";
	EXPECT_EQ(text.substr(0, expected.size()), expected);
	EXPECT_GT(text.size(), expected.size()) << "machine name missing";
}

TEST(HostInfo, PhysicalMemoryIsMemTotal)
{
	uint64_t kib = 0;
	std::ifstream meminfo("/proc/meminfo");
	std::string key;
	while (meminfo >> key)
	{
		if (key == "MemTotal:")
		{
			meminfo >> kib;
			break;
		}
		meminfo.ignore(4096, '\n');
	}
	ASSERT_GT(kib, 0u);
	EXPECT_EQ(getPhysicalMemorySize(), kib * 1024);
}

// The file system's refusal (no compression on this host) is silent, asked for or not, at every
// request; only a failed open is a notice.
TEST(NtfsCompression, RefusalsAndMissingPathsAreSilentAndAFailedOpenIsANotice)
{
	const TempFolder scratch("/tmp", "quarn-compress");
	ASSERT_FALSE(scratch.path.empty());
	const std::string folder = scratch.path;
	const std::string file = folder + "/Mcd001.ps2";
	std::ofstream(file) << "card";

	ConsoleCapture capture;
	EXPECT_FALSE(ntfsSetCompression(wxString::FromUTF8((folder + "/missing").c_str()), true));
	for (const bool compress : {false, true, true})
		for (const std::string& path : {file, folder})
			EXPECT_FALSE(ntfsSetCompression(wxString::FromUTF8(path.c_str()), compress)) << path;
	EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
	EXPECT_TRUE(capture.RawTexts().empty());

	// The open check logs a failed open as a stream error.
	errno = ENOENT;
	EXPECT_TRUE(ntfsSetCompressionLogged(L"/gone", -1));
	const std::vector<std::string> lines = capture.Lines();
	EXPECT_TRUE(capture.RawTexts().empty());
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].rfind("NTFS Compress Notice: ", 0), 0u);
	EXPECT_NE(lines[0].find("/gone"), std::string::npos);
	EXPECT_FALSE(ntfsSetCompressionLogged(L"/fine", 3));
}
