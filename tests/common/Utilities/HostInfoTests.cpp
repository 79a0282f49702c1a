// Host descriptions and the compression request, which this host cannot honour.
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

struct CapturedLine
{
	ConsoleColour colour;
	std::string text;
};
std::vector<CapturedLine> captured;
ConsoleColour capturedColour = Color_Default;

// Records every console line with its colour while it lives.
class ConsoleCapture
{
public:
	ConsoleCapture() : m_saved(Console)
	{
		captured.clear();
		ConsoleWriter w = debuggerConsoleWriter;
		w.WriteRaw = [](const wxString& t) { captured.push_back({capturedColour, std::string(t.utf8_str())}); };
		w.WriteLn = w.WriteRaw;
		w.SetColour = [](ConsoleColour c) { capturedColour = c; };
		consoleSetWriter(w);
	}
	~ConsoleCapture() { consoleSetWriter(m_saved); }

private:
	ConsoleWriter m_saved;
};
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

TEST(NtfsCompression, NotSupportedIsReportedAndMissingPathsAreSilent)
{
	char pattern[] = "/tmp/quarn-compress-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string folder = pattern;
	const std::string file = folder + "/Mcd001.ps2";
	std::ofstream(file) << "card";

	ConsoleCapture capture;
	EXPECT_FALSE(ntfsSetCompression(wxString::FromUTF8((folder + "/missing").c_str()), true));
	EXPECT_TRUE(captured.empty());

	for (const std::string& path : {file, folder})
	{
		captured.clear();
		EXPECT_FALSE(ntfsSetCompression(wxString::FromUTF8(path.c_str()), true)) << path;
		ASSERT_EQ(captured.size(), 1u) << path;
		EXPECT_EQ(captured[0].colour, 8);
		EXPECT_EQ(captured[0].text, "NTFS Compress Notice: " + path + ": file system compression is not supported on this host");
	}

	// The open check logs a failed open as a stream error.
	captured.clear();
	errno = ENOENT;
	EXPECT_TRUE(ntfsSetCompressionLogged(L"/gone", -1));
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].text.rfind("NTFS Compress Notice: ", 0), 0u);
	EXPECT_NE(captured[0].text.find("/gone"), std::string::npos);
	EXPECT_FALSE(ntfsSetCompressionLogged(L"/fine", 3));

	std::remove(file.c_str());
	rmdir(folder.c_str());
}
