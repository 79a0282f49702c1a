// "quarn" itself: a nogui boot of the demo ROM with the stand-in plugins (the guest's line in the
// log, the stand-in GS's snapshot of the picture the guest sent through PATH3), the command line's
// help and errors, and the override options.
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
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
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

std::string sessionDir(const std::string& name)
{
	return ::testing::TempDir() + "quarn-app-" + name + "-" + std::to_string(getpid());
}

// Removes a session folder (its memory cards are 8 MB each) once the test passed.
void removeIfPassed(const std::string& dir)
{
	if (!::testing::Test::HasFailure())
		std::system(("rm -rf " + shellQuote(dir)).c_str());
}

// Runs one session (scripts/quarn-session.sh) and returns quarn's exit status.
int runSession(const std::string& dir, const std::string& extra = std::string())
{
	const std::string cmd = shellQuote(QUARN_SESSION_SCRIPT) + " " + shellQuote(QUARN_BUILD_DIR) + " "
		+ shellQuote(QUARN_DEMO_ROM) + " " + shellQuote(dir) + " " + extra;
	const int rc = std::system(cmd.c_str());
	return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Picture
{
	uint32_t width = 0, height = 0;
	std::vector<uint8_t> rgb;
};

bool readPng(const std::string& path, Picture& pic)
{
	FILE* f = std::fopen(path.c_str(), "rb");
	if (!f)
		return false;
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	if (setjmp(png_jmpbuf(png)))
	{
		png_destroy_read_struct(&png, &info, nullptr);
		std::fclose(f);
		return false;
	}
	png_init_io(png, f);
	png_read_info(png, info);
	pic.width = png_get_image_width(png, info);
	pic.height = png_get_image_height(png, info);
	const bool rgb8 = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
	pic.rgb.resize(size_t(pic.width) * pic.height * 3);
	for (uint32_t y = 0; rgb8 && y < pic.height; y++)
		png_read_row(png, &pic.rgb[size_t(y) * pic.width * 3], nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	std::fclose(f);
	return rgb8;
}

// quarn's exit status and what it wrote to standard error.
int runQuarn(const std::string& args, std::string& err)
{
	const std::string errFile = ::testing::TempDir() + "quarn-stderr-" + std::to_string(getpid());
	const int rc = std::system((shellQuote(QUARN_APP_BINARY) + " " + args + " 2>" + shellQuote(errFile) + " >/dev/null").c_str());
	err = readFile(errFile);
	std::remove(errFile.c_str());
	return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(AppNoGui, BootsTheDemoRomAndTheGuestsPictureAndLineArrive)
{
	const std::string dir = sessionDir("boot");
	ASSERT_EQ(runSession(dir), 0) << readFile(dir + "/stderr.txt");

	const std::string log = readFile(dir + "/logs/emuLog.txt");
	EXPECT_NE(log.find("Quarn demo: a 64x32 picture went through GIF PATH3\r\n"), std::string::npos) << log;
	EXPECT_NE(log.find("Running BIOS (Test v1.0)"), std::string::npos) << log;
	// The default settings: every processor on its recompiler, none missing.
	EXPECT_NE(log.find("CPU providers: EE Recompiler, IOP Recompiler, microVU0 Recompiler, microVU1 Recompiler\r\n"),
		std::string::npos) << log;
	EXPECT_EQ(log.find("not available"), std::string::npos) << log;
	// Every console line ends in CR LF.
	for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
		ASSERT_TRUE(at > 0 && log[at - 1] == '\r') << "bare line feed at " << at;

	Picture pic;
	ASSERT_TRUE(readPng(dir + "/snaps/demo.png", pic));
	ASSERT_EQ(pic.width, 64u);
	ASSERT_EQ(pic.height, 32u);
	for (uint32_t y = 0; y < 32; y++)
		for (uint32_t x = 0; x < 64; x++)
		{
			const uint8_t* p = &pic.rgb[(size_t(y) * 64 + x) * 3];
			ASSERT_EQ(p[0], 4 * x) << x << "," << y;
			ASSERT_EQ(p[1], 8 * y) << x << "," << y;
			ASSERT_EQ(p[2], 0x80) << x << "," << y;
		}
	removeIfPassed(dir);
}

TEST(AppNoGui, OverrideOptionsTakeEffectForTheRun)
{
	const std::string dir = sessionDir("overrides");
	const std::string gs = std::string(QUARN_BUILD_DIR) + "/plugins/GSstandin.so";
	ASSERT_EQ(runSession(dir, "-gs " + shellQuote(gs) + " -cfg Other_vm.ini -nohacks -gamefixes VuAddSub,EETiming "
	                          "-fullscreen -windowed -fullboot"),
		0)
		<< readFile(dir + "/stderr.txt");
	// Read before the log file exists: the warnings go to standard error.
	const std::string err = readFile(dir + "/stderr.txt");
	EXPECT_NE(err.find("GS override: " + gs), std::string::npos) << err;
	EXPECT_NE(err.find("Config file override: Other_vm.ini"), std::string::npos) << err;
	// The VM settings went to the named file; the plugin override was not stored.
	const std::string vm = readFile(dir + "/inis/Other_vm.ini");
	EXPECT_FALSE(vm.empty());
	EXPECT_NE(readFile(dir + "/inis/Quarn_ui.ini").find("GS=GSstandin.so"), std::string::npos);
	removeIfPassed(dir);
}

TEST(AppCommandLine, HelpExitsWithZeroAndPrintsTheOptions)
{
	std::string err;
	EXPECT_EQ(runQuarn("-nogui -help", err), 0);
	EXPECT_NE(err.find(" >>  Quarn  --  A Playstation2 Emulator for the PC  <<"), std::string::npos) << err;
	EXPECT_NE(err.find("All options are for the current session only and will not be saved."), std::string::npos);
	for (const char* option : {"-nogui", "-elf", "-nodisc", "-usecd", "-gamefixes", "-cfgpath", "-dev9", "[IsoFile]"})
		EXPECT_NE(err.find(option), std::string::npos) << option;
}

TEST(AppCommandLine, UnknownOptionFailsWithTheUsage)
{
	std::string err;
	EXPECT_NE(runQuarn("-nogui -bogus", err), 0);
	EXPECT_NE(err.find("bogus"), std::string::npos) << err;
	EXPECT_NE(err.find("A Playstation2 Emulator"), std::string::npos) << err;
}

TEST(AppCommandLine, MissingPluginOverrideEndsTheRunWithoutAGui)
{
	std::string err;
	EXPECT_NE(runQuarn("-nogui -gs /nonexistent/GS.so", err), 0);
	EXPECT_NE(err.find("GS Plugin Override Error!"), std::string::npos) << err;
	EXPECT_NE(err.find("/nonexistent/GS.so"), std::string::npos) << err;
}
} // namespace
