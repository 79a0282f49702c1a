// "quarn" itself: a nogui boot of the demo ROM with the stand-in plugins (the guest's line in the
// log, the stand-in GS's snapshot of the picture the guest sent through PATH3), an ELF run through
// the ROM's loader, the command line's help and errors, the override options, and the stacking and
// docking of the main frame and the program log at start-up.
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Last: the X11 headers define macros (None, Bool) that clash with the ones above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
// Visits the named windows down to the clients that a window manager's frames hold, until visit
// answers true.
void forEachNamedWindow(Display* display, const std::function<bool(Window, const std::string&)>& visit)
{
	std::vector<Window> pending{DefaultRootWindow(display)};
	bool done = false;
	for (int depth = 0; depth < 3 && !done; depth++)
	{
		std::vector<Window> next;
		for (Window parent : pending)
		{
			Window root, up, *children = nullptr;
			unsigned count = 0;
			if (!XQueryTree(display, parent, &root, &up, &children, &count))
				continue;
			for (unsigned i = 0; i < count && !done; i++)
			{
				char* name = nullptr;
				if (XFetchName(display, children[i], &name) && name)
				{
					const std::string title(name);
					XFree(name);
					done = visit(children[i], title);
				}
				next.push_back(children[i]);
			}
			if (children)
				XFree(children);
		}
		pending.swap(next);
	}
}

// Finds a top-level window of that title (a window manager's frame holds it one level down) and
// asks it to close as a window manager does; its width in width. False when there is none.
bool closeWindowTitled(const char* title, int& width)
{
	Display* display = XOpenDisplay(nullptr);
	if (!display)
		return false;
	const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
	const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
	bool found = false;
	forEachNamedWindow(display, [&](Window window, const std::string& name) {
		if (name != title)
			return false;
		found = true;
		XWindowAttributes attrs;
		XGetWindowAttributes(display, window, &attrs);
		width = attrs.width;
		XEvent ev = {};
		ev.xclient.type = ClientMessage;
		ev.xclient.window = window;
		ev.xclient.message_type = protocols;
		ev.xclient.format = 32;
		ev.xclient.data.l[0] = long(deleteWindow);
		ev.xclient.data.l[1] = CurrentTime;
		XSendEvent(display, window, False, NoEventMask, &ev);
		return true;
	});
	XFlush(display);
	XCloseDisplay(display);
	return found;
}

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

// Runs one session (scripts/quarn-session.sh), in the folder cwd when given, and returns quarn's
// exit status.
int runSession(const std::string& dir, const std::string& extra = std::string(), const std::string& rom = QUARN_DEMO_ROM,
	const std::string& cwd = std::string())
{
	const std::string cmd = (cwd.empty() ? std::string() : "cd " + shellQuote(cwd) + " && ") + shellQuote(QUARN_SESSION_SCRIPT)
		+ " " + shellQuote(QUARN_BUILD_DIR) + " " + shellQuote(rom) + " " + shellQuote(dir) + " " + extra;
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

// quarn's exit status and what it wrote to standard error (and to standard output); env goes
// before the command ("env -u DISPLAY").
int runQuarn(const std::string& args, std::string& err, std::string* out = nullptr, const std::string& env = std::string())
{
	const std::string errFile = ::testing::TempDir() + "quarn-stderr-" + std::to_string(getpid());
	const std::string outFile = ::testing::TempDir() + "quarn-stdout-" + std::to_string(getpid());
	const int rc = std::system((env + " " + shellQuote(QUARN_APP_BINARY) + " " + args + " 2>" + shellQuote(errFile) + " >"
		+ shellQuote(outFile)).c_str());
	err = readFile(errFile);
	if (out)
		*out = readFile(outFile);
	std::remove(errFile.c_str());
	std::remove(outFile.c_str());
	return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(AppNoGui, BootsTheDemoRomAndTheGuestsPictureAndLineArrive)
{
	const std::string dir = sessionDir("boot");
	ASSERT_EQ(runSession(dir), 0) << readFile(dir + "/stderr.txt");

	const std::string log = readFile(dir + "/logs/emuLog.txt");
	EXPECT_NE(log.find("Quarn demo: a 64x32 picture went through GIF PATH3\n"), std::string::npos) << log;
	// The default settings: every processor on its recompiler, none missing.
	EXPECT_NE(log.find("CPU providers: EE Recompiler, IOP Recompiler, microVU0 Recompiler, microVU1 Recompiler\n"),
		std::string::npos) << log;
	EXPECT_EQ(log.find("not available"), std::string::npos) << log;
	// The banner names the version the main frame's title shows.
	EXPECT_NE(log.find("Quarn 1.2.0-r0 (built "), std::string::npos) << log;
	// One boot loads the BIOS once.
	size_t biosLines = 0;
	for (size_t at = log.find("Running BIOS (Test v1.0)"); at != std::string::npos; at = log.find("Running BIOS (Test v1.0)", at + 1))
		biosLines++;
	EXPECT_EQ(biosLines, 1u) << log;
	// Every line ends in a line feed alone.
	EXPECT_EQ(log.find('\r'), std::string::npos);
	// The log went to standard output too, with the same line ends, and ends with where the file is.
	const std::string out = readFile(dir + "/stdout.txt");
	EXPECT_NE(out.find("Quarn demo: a 64x32 picture went through GIF PATH3\n"), std::string::npos) << out;
	EXPECT_EQ(out.find('\r'), std::string::npos);
	const std::string last = "Log file: " + dir + "/logs/emuLog.txt\n";
	EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0) << out;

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

// A folder with a space in its name holding a copy of the host ELF guest: the ELF's folder becomes
// the host root, and the run reads the copy there.
std::string copyHostElf(const std::string& name, std::string& folder)
{
	folder = ::testing::TempDir() + "quarn elf " + name + "-" + std::to_string(getpid());
	std::system(("rm -rf " + shellQuote(folder) + " && mkdir -p " + shellQuote(folder)).c_str());
	const std::string path = folder + "/host.elf";
	std::ofstream(path, std::ios::binary) << readFile(QUARN_HOST_ELF);
	return path;
}

// -elf on the demo ROM: fast boot hands the path to the ROM's EELOAD, which reads the file through
// the IOP's host: device in chunks and starts it in place of the ROM's own program. The path is
// given relative to the working folder.
TEST(AppNoGui, RunsAnElfThroughTheDemoRomsLoader)
{
	const std::string dir = sessionDir("elf");
	std::string folder;
	const std::string elf = copyHostElf("run", folder);
	ASSERT_EQ(runSession(dir, "-elf:host.elf", QUARN_DEMO_ROM, folder), 0) << readFile(dir + "/stderr.txt");

	const std::string log = readFile(dir + "/logs/emuLog.txt");
	EXPECT_NE(log.find("ELF (host:" + elf + ") Game CRC = 0x"), std::string::npos) << log;
	EXPECT_NE(log.find("EntryPoint = 0x00100000"), std::string::npos) << log;
	EXPECT_NE(log.find("Quarn host ELF: started by EELOAD, 40960 bytes of data intact\n"), std::string::npos) << log;
	EXPECT_EQ(log.find("Quarn demo:"), std::string::npos) << "the ROM's own program ran";
	EXPECT_EQ(log.find("EELOAD:"), std::string::npos) << log;
	EXPECT_EQ(readFile(dir + "/stderr.txt").find("was not run"), std::string::npos);
	removeIfPassed(dir);
	removeIfPassed(folder);
}

// The host ELF copied with its entry point (and the first segment's address, when segment is
// set) changed, then run through -elf: until quarn ends by itself; answers the exit status.
int runHostElfMovedTo(const std::string& dir, const std::string& name, uint32_t entry, bool segment,
	std::string& elf, std::string& folder)
{
	elf = copyHostElf(name, folder);
	{
		std::fstream f(elf, std::ios::binary | std::ios::in | std::ios::out);
		uint32_t phoff = 0;
		f.seekg(28);
		f.read(reinterpret_cast<char*>(&phoff), 4);
		if (segment)
		{
			f.seekp(phoff + 8);
			f.write(reinterpret_cast<const char*>(&entry), 4);
		}
		f.seekp(24);
		f.write(reinterpret_cast<const char*>(&entry), 4);
	}
	setenv("QUARN_STANDIN_GS_SNAPSHOT_VSYNC", "1000000", 1);
	const int status = runSession(dir, shellQuote("-elf:" + elf));
	unsetenv("QUARN_STANDIN_GS_SNAPSHOT_VSYNC");
	return status;
}

// An ELF the front end accepts but whose segment lies outside EE RAM: EELOAD refuses it on the
// serial port, and the run ends with the front end's message.
TEST(AppNoGui, AnElfThatEeloadRefusesEndsTheRunWithAMessage)
{
	const std::string dir = sessionDir("elf-refused");
	std::string elf, folder;
	// The segment runs into the loader's stack and past RAM.
	EXPECT_EQ(runHostElfMovedTo(dir, "refused", 0x01FF8000, true, elf, folder), 1);
	const std::string message = "The ELF file " + elf + " was not run: the BIOS's ELF loader did not start it.";
	EXPECT_NE(readFile(dir + "/stderr.txt").find(message), std::string::npos) << readFile(dir + "/stderr.txt");
	const std::string log = readFile(dir + "/logs/emuLog.txt");
	EXPECT_NE(log.find(message), std::string::npos) << log;
	EXPECT_NE(log.find("EELOAD: cannot load host:" + elf + ": a segment lies outside the RAM it may load into\n"),
		std::string::npos) << log;
	removeIfPassed(dir);
	removeIfPassed(folder);
}

// An ELF whose entry point lies outside EE main RAM (the reset vector, as a ROM program has it;
// 0x40000000, which masked to 29 bits would be RAM's first byte) or outside its loadable segments
// is refused before the boot: the BIOS's loader would not start it, and the pc passing the reset
// vector must not count as its start.
TEST(AppNoGui, AnElfEnteredOutsideMainRamOrItsSegmentsIsRefusedBeforeTheBoot)
{
	const struct
	{
		const char* name;
		uint32_t entry;
		const char* reason;
	} cases[] = {
		{"rom-entry", 0xBFC00000, "lies outside EE main RAM"},
		{"no-ram-entry", 0x40000000, "lies outside EE main RAM"},
		{"kseg2-entry", 0xC0100000, "lies outside EE main RAM"},
		{"gap-entry", 0x00080000, "lies outside its loadable segments"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string dir = sessionDir(c.name);
		std::string elf, folder;
		EXPECT_EQ(runHostElfMovedTo(dir, c.name, c.entry, false, elf, folder), 1);
		char entry[16];
		std::snprintf(entry, sizeof(entry), "0x%08X", c.entry);
		const std::string message = "The ELF file " + elf + " cannot be run: its entry point " + entry + " " + c.reason + ".";
		EXPECT_NE(readFile(dir + "/stderr.txt").find(message), std::string::npos) << readFile(dir + "/stderr.txt");
		removeIfPassed(dir);
		removeIfPassed(folder);
	}
}

TEST(AppNoGui, OverrideOptionsTakeEffectForTheRun)
{
	const std::string dir = sessionDir("overrides");
	const std::string gs = std::string(QUARN_BUILD_DIR) + "/plugins/GSstandin.so";
	// The named settings file exists (empty: the defaults); the session's folder is made anew.
	const std::string other = ::testing::TempDir() + "quarn-other-vm-" + std::to_string(getpid()) + ".ini";
	std::ofstream(other).close();
	ASSERT_EQ(runSession(dir, "-gs " + shellQuote(gs) + " -cfg " + shellQuote(other) + " -nohacks -gamefixes VuAddSub,EETiming "
	                          "-fullscreen -windowed -fullboot"),
		0)
		<< readFile(dir + "/stderr.txt");
	// Read before the log file exists: the warnings go to standard error.
	const std::string err = readFile(dir + "/stderr.txt");
	EXPECT_NE(err.find("GS override: " + gs), std::string::npos) << err;
	EXPECT_NE(err.find("Config file override: " + other), std::string::npos) << err;
	// The VM settings went to the named file; the plugin override was not stored.
	const std::string vm = readFile(other);
	std::remove(other.c_str());
	EXPECT_FALSE(vm.empty());
	EXPECT_NE(readFile(dir + "/inis/Quarn_ui.ini").find("GS=GSstandin.so"), std::string::npos);
	removeIfPassed(dir);
}

// quarn run in the background with the arguments; the "Commandline Options" dialog it shows is
// closed as its window manager would (WM_DELETE_WINDOW). Answers the exit status.
struct UsageRun
{
	int status = -1;
	std::string out, err;
	bool dialogShown = false;
	int dialogWidth = 0;
};

UsageRun runShowingUsage(const std::string& args)
{
	UsageRun run;
	const std::string outFile = ::testing::TempDir() + "quarn-usage-out-" + std::to_string(getpid());
	const std::string errFile = ::testing::TempDir() + "quarn-usage-err-" + std::to_string(getpid());
	const pid_t pid = fork();
	if (pid == 0)
	{
		const std::string cmd = "exec " + shellQuote(QUARN_APP_BINARY) + " " + args + " >" + shellQuote(outFile) + " 2>"
			+ shellQuote(errFile);
		execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	int rc = 0;
	for (int i = 0; i < 300 && waitpid(pid, &rc, WNOHANG) == 0; i++)
	{
		if (closeWindowTitled("Quarn Commandline Options", run.dialogWidth))
			run.dialogShown = true;
		usleep(50000);
	}
	if (waitpid(pid, &rc, WNOHANG) == 0)
	{
		kill(pid, SIGKILL);
		waitpid(pid, &rc, 0);
	}
	run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	run.out = readFile(outFile);
	run.err = readFile(errFile);
	std::remove(outFile.c_str());
	std::remove(errFile.c_str());
	return run;
}

// The titles of the windows a window manager manages, bottom to top.
std::vector<std::string> stackedTitles()
{
	std::vector<std::string> titles;
	Display* display = XOpenDisplay(nullptr);
	if (!display)
		return titles;
	Atom type = 0;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
	if (XGetWindowProperty(display, DefaultRootWindow(display), stacking, 0, 1024, False, XA_WINDOW, &type, &format, &count,
			&after, &data) == Success && data)
	{
		const Window* windows = reinterpret_cast<const Window*>(data);
		for (unsigned long i = 0; i < count; i++)
		{
			char* name = nullptr;
			XFetchName(display, windows[i], &name);
			titles.push_back(name ? name : "");
			if (name)
				XFree(name);
		}
		XFree(data);
	}
	XCloseDisplay(display);
	return titles;
}

pid_t startShell(const std::string& cmd)
{
	const pid_t pid = fork();
	if (pid == 0)
	{
		execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	return pid;
}

// Starts with settings and no wizard, under a window manager: the program log is shown first but
// reaches the screen after the main frame; the main frame with the menus still ends up on top
// instead of hidden behind the log, and a message box of the start-up (an ELF that is none) on top
// of both.
struct StackingCase
{
	std::string args;
	std::vector<std::string> topDown;  // the windows from the top, the log after them
};

class AppWindows : public ::testing::TestWithParam<StackingCase>
{
};

// Starts quarn in the background with settings in dir (made anew) and no wizard.
pid_t startWithSettings(const std::string& dir, const std::string& args)
{
	std::system(("rm -rf " + shellQuote(dir) + " && mkdir -p " + shellQuote(dir + "/home") + " " + shellQuote(dir + "/inis")).c_str());
	{
		std::ofstream(dir + "/home/.Quarn") << "RunWizard=0\n";
		std::ofstream ui(dir + "/inis/Quarn_ui.ini");
		ui << "[Folders]\nUseDefaultPluginsFolder=disabled\nPluginsFolder=" << QUARN_BUILD_DIR << "/plugins\n"
		   << "[Filenames]\nGS=GSstandinWindow.so\nPAD=PADstandin.so\nSPU2=SPU2standin.so\nCDVD=CDVDstandin.so\n"
		   << "USB=USBstandin.so\nFW=FWstandin.so\nDEV9=DEV9standin.so\n";
	}
	return startShell("env HOME=" + shellQuote(dir + "/home") + " XDG_CONFIG_HOME=" + shellQuote(dir + "/home") + " "
		+ shellQuote(QUARN_APP_BINARY) + " -cfgpath " + shellQuote(dir + "/inis") + " " + args + " >/dev/null 2>&1");
}

TEST_P(AppWindows, UnderAWindowManagerTheMainFrameIsOnTopOfTheProgramLog)
{
	if (std::system("command -v openbox >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no openbox";
	const StackingCase& c = GetParam();
	const std::string dir = ::testing::TempDir() + "quarn-stacking-" + std::to_string(getpid());
	const pid_t wm = startShell("openbox --sm-disable >/dev/null 2>&1");
	usleep(500000);
	const pid_t app = startWithSettings(dir, c.args);
	std::vector<std::string> titles;
	for (int i = 0; i < 200 && titles.size() < c.topDown.size() + 1; i++)
	{
		usleep(50000);
		titles = stackedTitles();
	}
	// The toolkit's showing and the window manager have settled.
	usleep(2500000);
	titles = stackedTitles();
	int width = 0;
	for (const std::string& title : c.topDown)
	{
		closeWindowTitled(title.c_str(), width);
		usleep(300000);
	}
	int rc = 0;
	for (int i = 0; i < 100 && waitpid(app, &rc, WNOHANG) == 0; i++)
		usleep(100000);
	if (waitpid(app, &rc, WNOHANG) == 0)
	{
		kill(app, SIGKILL);
		waitpid(app, &rc, 0);
	}
	kill(wm, SIGTERM);
	waitpid(wm, &rc, 0);
	std::string listed;
	for (const std::string& t : titles)
		listed += " [" + t + "]";
	ASSERT_EQ(titles.size(), c.topDown.size() + 1) << listed;
	for (size_t i = 0; i < c.topDown.size(); i++)
		EXPECT_EQ(titles[titles.size() - 1 - i], c.topDown[i]) << "stacked bottom to top:" << listed;
	std::system(("rm -rf " + shellQuote(dir)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Starts, AppWindows,
	::testing::Values(StackingCase{"", {"Quarn  1.2.0"}},
		StackingCase{"-elf:" + shellQuote(QUARN_SESSION_SCRIPT), {"Quarn Message", "Quarn  1.2.0"}}));

// The client rectangles (on the screen) of the application's shown windows, by title.
struct ShownWindow
{
	std::string title;
	int x = 0, y = 0, width = 0, height = 0;
};

std::vector<ShownWindow> shownWindows()
{
	std::vector<ShownWindow> shown;
	Display* display = XOpenDisplay(nullptr);
	if (!display)
		return shown;
	forEachNamedWindow(display, [&](Window window, const std::string& title) {
		ShownWindow w;
		w.title = title;
		XWindowAttributes attrs;
		Window child;
		if (XGetWindowAttributes(display, window, &attrs) && attrs.map_state == IsViewable
			&& XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &w.x, &w.y, &child))
		{
			w.width = attrs.width;
			w.height = attrs.height;
			shown.push_back(w);
		}
		return false;
	});
	XCloseDisplay(display);
	return shown;
}

// The X screen's size in width and height.
ShownWindow screenSize()
{
	ShownWindow screen;
	if (Display* display = XOpenDisplay(nullptr))
	{
		screen.width = DisplayWidth(display, DefaultScreen(display));
		screen.height = DisplayHeight(display, DefaultScreen(display));
		XCloseDisplay(display);
	}
	return screen;
}

// With "AutoDock" on (the default), the program log, opened before the main frame, sits against
// the frame's right edge once both are up, inside the screen (on a 1024-wide one too, where the
// frame and the log's 680 pixels do not fit side by side): on its own X display and under a window
// manager, which places both windows when they reach the screen.
class AppDocking : public ::testing::TestWithParam<bool>
{
};

TEST_P(AppDocking, TheProgramLogSitsDockedToTheMainFrameAtStart)
{
	const bool underWm = GetParam();
	if (underWm && std::system("command -v openbox >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no openbox";
	const std::string dir = ::testing::TempDir() + "quarn-docking-" + std::to_string(getpid());
	const pid_t wm = underWm ? startShell("openbox --sm-disable >/dev/null 2>&1") : 0;
	if (underWm)
		usleep(500000);
	const pid_t app = startWithSettings(dir, "");
	std::vector<ShownWindow> windows;
	for (int i = 0; i < 200 && windows.size() < 2; i++)
	{
		usleep(50000);
		windows = shownWindows();
	}
	// The toolkit's showing and the window manager have settled.
	usleep(2500000);
	windows = shownWindows();
	const ShownWindow screen = screenSize();
	int rc = 0;
	kill(app, SIGTERM);
	for (int i = 0; i < 100 && waitpid(app, &rc, WNOHANG) == 0; i++)
		usleep(100000);
	if (waitpid(app, &rc, WNOHANG) == 0)
	{
		kill(app, SIGKILL);
		waitpid(app, &rc, 0);
	}
	if (underWm)
	{
		kill(wm, SIGTERM);
		waitpid(wm, nullptr, 0);
	}
	const ShownWindow* frame = nullptr;
	const ShownWindow* log = nullptr;
	std::string listed;
	for (const ShownWindow& w : windows)
	{
		listed += " [" + w.title + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x)
			+ "+" + std::to_string(w.y) + "]";
		(w.title == "Quarn  1.2.0" ? frame : log) = &w;
	}
	ASSERT_EQ(windows.size(), 2u) << listed;
	ASSERT_TRUE(frame && log) << listed;
	// Only the two windows' borders may lie between them.
	const int gap = log->x - (frame->x + frame->width);
	EXPECT_GE(gap, 0) << listed;
	EXPECT_LE(gap, 8) << listed;
	EXPECT_EQ(log->y, frame->y) << listed;
	EXPECT_LE(log->x + log->width, screen.width) << listed;
	EXPECT_LE(log->y + log->height, screen.height) << listed;
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
	std::system(("rm -rf " + shellQuote(dir)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Screens, AppDocking, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WindowManager" : "BareDisplay"; });

// Waits up to ten seconds for a shown window of that title.
bool waitUntilShown(const std::string& title)
{
	for (int i = 0; i < 200; i++)
	{
		for (const ShownWindow& w : shownWindows())
			if (w.title == title)
				return true;
		usleep(50000);
	}
	return false;
}

// Sends SIGTERM and answers whether the program ended within five seconds (killed otherwise); its
// wait status in rc.
bool endsOnSigterm(pid_t app, int& rc)
{
	kill(app, SIGTERM);
	bool ended = false;
	for (int i = 0; i < 100 && !(ended = waitpid(app, &rc, WNOHANG) == app); i++)
		usleep(50000);
	if (!ended)
	{
		kill(app, SIGKILL);
		waitpid(app, &rc, 0);
	}
	return ended;
}

// A termination request while the first-time wizard waits for the user ends the run as it does
// with the main frame up: the wizard closes, nothing of it is stored, the status is zero, and the
// log names the request, not a cancel by the user.
TEST(AppTermination, SigtermWhileTheFirstTimeWizardIsOpenEndsTheRun)
{
	const std::string dir = ::testing::TempDir() + "quarn-wizard-term-" + std::to_string(getpid());
	std::system(("rm -rf " + shellQuote(dir) + " && mkdir -p " + shellQuote(dir + "/home")).c_str());
	const pid_t app = startShell("env HOME=" + shellQuote(dir + "/home") + " XDG_CONFIG_HOME=" + shellQuote(dir + "/home") + " "
		+ shellQuote(QUARN_APP_BINARY) + " >" + shellQuote(dir + "/out.txt") + " 2>&1");
	const bool shown = waitUntilShown("Quarn First Time Configuration");
	int rc = 0;
	const bool ended = endsOnSigterm(app, rc);
	ASSERT_TRUE(shown);
	EXPECT_TRUE(ended) << "still running 5 s after SIGTERM";
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
	EXPECT_EQ(readFile(dir + "/home/.Quarn").find("RunWizard=0"), std::string::npos);
	const std::string out = readFile(dir + "/out.txt");
	EXPECT_NE(out.find("Start-up ended by a termination request."), std::string::npos) << out;
	EXPECT_EQ(out.find("User canceled"), std::string::npos) << out;
	removeIfPassed(dir);
}

// The same after start-up, while a message box of the running program waits for the user: the
// boot finds no BIOS file and offers its configuration.
TEST(AppTermination, SigtermWhileAMessageBoxIsOpenAfterStartUpEndsTheRun)
{
	const std::string dir = sessionDir("box-term");
	const pid_t app = startWithSettings(dir, "-nodisc");
	const bool shown = waitUntilShown("PS2 BIOS Error");
	int rc = 0;
	const bool ended = endsOnSigterm(app, rc);
	ASSERT_TRUE(shown);
	EXPECT_TRUE(ended) << "still running 5 s after SIGTERM";
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
	removeIfPassed(dir);
}

TEST(AppCommandLine, HelpGoesToStandardOutputAndTheDialogAndExitsWithZero)
{
	// The dialog shows whenever there is a display, "-nogui" or not.
	const UsageRun run = runShowingUsage("-nogui -help");
	EXPECT_EQ(run.status, 0);
	EXPECT_TRUE(run.dialogShown);
	EXPECT_GE(run.dialogWidth, 640);
	EXPECT_NE(run.out.find(" >>  Quarn  --  A Playstation2 Emulator for the PC  <<"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("All options are for the current session only and will not be saved."), std::string::npos);
	for (const char* option : {"-nogui", "-elf", "-nodisc", "-usecd", "-gamefixes", "-cfgpath", "-dev9", "[IsoFile]"})
		EXPECT_NE(run.out.find(option), std::string::npos) << option;
	EXPECT_EQ(run.err.find("A Playstation2 Emulator"), std::string::npos) << run.err;
}

// Help read through a pipe (a script, "| less") or on a terminal shows no dialog to dismiss: the
// run ends at once with the text written. A dialog left open would run into the time-out (124).
TEST(AppCommandLine, HelpIntoAPipeShowsNoDialog)
{
	const std::string outFile = ::testing::TempDir() + "quarn-help-pipe-" + std::to_string(getpid());
	const std::string cmd = "set -o pipefail; timeout 30 " + shellQuote(QUARN_APP_BINARY) + " -help | cat >" + shellQuote(outFile);
	const int rc = std::system(("bash -c " + shellQuote(cmd)).c_str());
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
	const std::string out = readFile(outFile);
	std::remove(outFile.c_str());
	EXPECT_NE(out.find(" >>  Quarn  --  A Playstation2 Emulator for the PC  <<"), std::string::npos) << out;
	EXPECT_NE(out.find("-nogui"), std::string::npos) << out;
}

TEST(AppCommandLine, AUsageErrorGoesToStandardErrorAndTheDialogAndExitsWithTwo)
{
	const UsageRun run = runShowingUsage("-bogus");
	EXPECT_EQ(run.status, 2);
	EXPECT_TRUE(run.dialogShown);
	EXPECT_NE(run.err.find("bogus"), std::string::npos) << run.err;
	EXPECT_NE(run.err.find("A Playstation2 Emulator"), std::string::npos) << run.err;
	EXPECT_EQ(run.out.find("A Playstation2 Emulator"), std::string::npos) << run.out;
}

// Without a display the toolkit cannot start, but the usage and a usage error still reach the
// terminal with their status, and a run says why it cannot start.
TEST(AppCommandLine, WithoutADisplayTheUsageAndErrorsStillReachTheTerminal)
{
	const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY";
	std::string out, err;
	EXPECT_EQ(runQuarn("-help", err, &out, noDisplay), 0);
	EXPECT_NE(out.find(" >>  Quarn  --  A Playstation2 Emulator for the PC  <<"), std::string::npos) << out;
	for (const char* option : {"-nogui", "-elf", "-nodisc", "-cfgpath", "[IsoFile]"})
		EXPECT_NE(out.find(option), std::string::npos) << option;
	EXPECT_EQ(err, "");

	EXPECT_EQ(runQuarn("-nogui -bogus", err, &out, noDisplay), 2);
	EXPECT_NE(err.find("Unknown option 'bogus'"), std::string::npos) << err;
	EXPECT_NE(err.find("A Playstation2 Emulator"), std::string::npos) << err;
	EXPECT_EQ(err.find("DISPLAY"), std::string::npos) << err;
	EXPECT_EQ(out, "");

	EXPECT_EQ(runQuarn("-nogui -nodisc", err, &out, noDisplay), 1);
	EXPECT_NE(err.find("Unable to initialize GTK+, is DISPLAY set properly?"), std::string::npos) << err;
}

// A parameterised case's test name: its name with "-" as "_".
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
	std::string name = info.param.name;
	for (char& c : name)
		if (c == '-')
			c = '_';
	return name;
}

// A -nogui session that cannot run: its exit status, and the message on standard error and in
// the log (the log has the message once, standard error has it as well).
struct FailedRun
{
	const char* name;
	std::string rom;        // the BIOS file the settings name
	std::string boot;       // the boot options (the session's "-nodisc" when null)
	std::string args;
	std::string message;
	std::string gs = std::string();        // the GS plugin file the settings name (the stand-in's when empty)
	std::string fixture = std::string();   // a file written before the run, with fixtureText
	std::string fixtureText = std::string();
};

class AppNoGuiFailure : public ::testing::TestWithParam<FailedRun>
{
};

TEST_P(AppNoGuiFailure, EndsWithStatusOneAndSaysWhyOnStandardErrorAndInTheLog)
{
	const FailedRun& c = GetParam();
	const std::string dir = sessionDir(c.name);
	if (!c.fixture.empty())
		std::ofstream(c.fixture, std::ios::binary) << c.fixtureText;
	setenv("QUARN_SESSION_BOOT", c.boot.c_str(), 1);
	if (!c.gs.empty())
		setenv("QUARN_SESSION_GS", c.gs.c_str(), 1);
	// No snapshot ends these runs early: the session waits for quarn to end by itself.
	setenv("QUARN_STANDIN_GS_SNAPSHOT_VSYNC", "1000000", 1);
	const int status = runSession(dir, c.args, c.rom.empty() ? std::string(QUARN_DEMO_ROM) : c.rom);
	unsetenv("QUARN_SESSION_BOOT");
	unsetenv("QUARN_SESSION_GS");
	unsetenv("QUARN_STANDIN_GS_SNAPSHOT_VSYNC");
	EXPECT_EQ(status, 1);
	const std::string err = readFile(dir + "/stderr.txt");
	const std::string log = readFile(dir + "/logs/emuLog.txt");
	EXPECT_NE(err.find(c.message), std::string::npos) << err;
	EXPECT_EQ(err.find(c.message + "."), std::string::npos) << err;
	EXPECT_NE(log.find(c.message), std::string::npos) << log;
	removeIfPassed(dir);
}

const std::string noBios = std::string(QUARN_BUILD_DIR) + "/no-such-bios.rom";
const std::string demoElf = QUARN_DEMO_ELF;
const std::string notBios = std::string(QUARN_BUILD_DIR) + "/not-a-bios.rom";
const std::string emptyBios = std::string(QUARN_BUILD_DIR) + "/empty-bios.rom";
const std::string brokenPlugin = std::string(QUARN_BUILD_DIR) + "/broken-plugin.so";
const std::string notIso = std::string(QUARN_BUILD_DIR) + "/notes.iso";
const std::string emptyIso = std::string(QUARN_BUILD_DIR) + "/empty.iso";

INSTANTIATE_TEST_SUITE_P(Cases, AppNoGuiFailure,
	::testing::Values(
		FailedRun{"elf-missing", "", "-nodisc", "-elf:/nonexistent/x.elf",
			"The ELF file /nonexistent/x.elf cannot be run: the file does not exist."},
		FailedRun{"elf-folder", "", "-nodisc", "-elf=/tmp", "The ELF file /tmp cannot be run: it is a folder, not a file."},
		FailedRun{"elf-fullboot", "", "-nodisc", "-fullboot -elf " + demoElf,
			"The ELF file " + demoElf + " cannot be run: it is handed to the BIOS by fast boot, which -fullboot turns off."},
		FailedRun{"elf-not-elf", "", "-nodisc", "-elf:" + std::string(QUARN_SESSION_SCRIPT),
			"The ELF file " + std::string(QUARN_SESSION_SCRIPT) + " cannot be run: it is not an ELF file."},
		FailedRun{"elf-cut", "", "-nodisc", "-elf:" + std::string(QUARN_BUILD_DIR) + "/cut.elf",
			"The ELF file " + std::string(QUARN_BUILD_DIR) + "/cut.elf cannot be run: ELF file of 7 bytes is shorter than its 52-byte header.",
			"", std::string(QUARN_BUILD_DIR) + "/cut.elf", std::string("\x7F" "ELF\x01\x01\x01")},
		FailedRun{"elf-not-mips", "", "-nodisc", "-elf:" + std::string(QUARN_APP_BINARY),
			"The ELF file " + std::string(QUARN_APP_BINARY) + " cannot be run: it is not a 32-bit little-endian MIPS executable."},
		// A ROM without EELOAD (the IOP console ROM, whose EE spins): the run stops after about
		// 10 s of vsyncs.
		FailedRun{"elf-not-loaded", QUARN_IOP_HELLO_ROM, "-nodisc", "-elf:" + demoElf,
			"The ELF file " + demoElf + " was not run: the BIOS never reached its ELF loader (EELOAD at 0x82000)"},
		FailedRun{"iso-missing", "", "", "/nonexistent.iso",
			"The disc image /nonexistent.iso is missing: the file does not exist."},
		FailedRun{"bios-missing", noBios, "-nodisc", "", "The BIOS file " + noBios + " is missing: the file does not exist."},
		FailedRun{"bios-not-a-bios", notBios, "-nodisc", "",
			"The BIOS file " + notBios + " cannot be loaded: The selected BIOS file is not a valid PS2 BIOS.", "", notBios,
			std::string(4096, '\0')},
		FailedRun{"bios-empty", emptyBios, "-nodisc", "", "The BIOS file " + emptyBios + " cannot be loaded: the file is empty.",
			"", emptyBios, ""},
		FailedRun{"plugin-missing", "", "-nodisc", "",
			"The configured GS plugin file was not found: " + std::string(QUARN_BUILD_DIR) + "/plugins/NoSuchGS.so",
			"NoSuchGS.so"},
		FailedRun{"plugin-broken", "", "-nodisc", "",
			"The configured GS plugin file is not a valid dynamic library: " + brokenPlugin, brokenPlugin, brokenPlugin,
			"not a shared object\n"},
		FailedRun{"nothing-to-run", "", "", "", "Nothing to run: without the GUI, give a disc image, -elf, -nodisc or -usecd."},
		// The settings' placeholder of a file not chosen yet is never shown as a path.
		FailedRun{"bios-unset", std::string(QUARN_BUILD_DIR) + "/Please Configure", "-nodisc", "",
			"No BIOS file is configured: choose one in Config > Plugin/BIOS Selector."},
		FailedRun{"plugin-unset", "", "-nodisc", "", "No GS plugin is configured: choose one in Config > Plugin/BIOS Selector.",
			"Please Configure"},
		// Files that no disc image reader recognises: the file and the reason, in one message.
		FailedRun{"iso-garbage", "", "", notIso,
			"The file " + notIso + " is not a disc image Quarn can read: no reader recognises its format", "", notIso,
			"not a disc image\n"},
		FailedRun{"iso-empty", "", "", emptyIso, "The file " + emptyIso + " is not a disc image Quarn can read: the file is empty.",
			"", emptyIso, ""}),
	caseName<FailedRun>);

TEST(AppCommandLine, MissingPluginOverrideEndsTheRunWithoutAGui)
{
	std::string err;
	EXPECT_NE(runQuarn("-nogui -gs /nonexistent/GS.so", err), 0);
	EXPECT_NE(err.find("GS Plugin Override Error!"), std::string::npos) << err;
	EXPECT_NE(err.find("/nonexistent/GS.so"), std::string::npos) << err;
	// No box is shown: no text names its buttons.
	EXPECT_EQ(err.find("Press OK"), std::string::npos) << err;
}

// Command-line values that name nothing usable end the run with a message naming them; nothing
// is written to a settings file that was mistyped.
TEST(AppCommandLine, UnknownGameFixesAndAMissingCfgFileAreErrorsNamingThem)
{
	const std::string dir = sessionDir("bad-values");
	setenv("QUARN_STANDIN_GS_SNAPSHOT_VSYNC", "1000000", 1);
	EXPECT_EQ(runSession(dir, "-gamefixes:VuAddSub,Bogus"), 2);
	std::string err = readFile(dir + "/stderr.txt");
	EXPECT_NE(err.find("Unknown game fix in -gamefixes: Bogus (the game fixes are VuAddSub, "), std::string::npos) << err;

	const std::string missing = ::testing::TempDir() + "quarn-no-such-" + std::to_string(getpid()) + ".ini";
	EXPECT_EQ(runSession(dir, "-cfg:" + shellQuote(missing)), 1);
	unsetenv("QUARN_STANDIN_GS_SNAPSHOT_VSYNC");
	err = readFile(dir + "/stderr.txt");
	EXPECT_NE(err.find("The settings file " + missing + " named by -cfg does not exist."), std::string::npos) << err;
	EXPECT_EQ(err.find("Press OK"), std::string::npos) << err;
	EXPECT_FALSE(std::ifstream(missing).good()) << "the mistyped file was written";
	removeIfPassed(dir);
}

// A -nogui run of the demo ROM with the stand-in plugins, settings as quarn-session.sh writes them
// plus uiExtra appended to Quarn_ui.ini, vm as Quarn_vm.ini (none when empty) and a FIFO at fifo
// (a path in the run's folder, none when empty); started, not waited for.
pid_t startDemoRun(const std::string& dir, const std::string& uiExtra, const std::string& vm, const std::string& fifo,
	const std::string& env = std::string())
{
	std::system(("rm -rf " + shellQuote(dir) + " && mkdir -p " + shellQuote(dir + "/home") + " " + shellQuote(dir + "/inis") + " " +
		shellQuote(dir + "/logs") + " " + shellQuote(dir + "/cheats") + " " + shellQuote(dir + "/memcards")).c_str());
	const std::string rom = QUARN_DEMO_ROM;
	const size_t slash = rom.rfind('/');
	std::ofstream(dir + "/home/.Quarn") << "RunWizard=0\n";
	{
		std::ofstream ui(dir + "/inis/Quarn_ui.ini", std::ios::binary);
		ui << "[Folders]\nUseDefaultBios=disabled\nUseDefaultLogs=disabled\nUseDefaultPluginsFolder=disabled\n"
		   << "UseDefaultCheats=disabled\nUseDefaultMemoryCards=disabled\nBios=" << rom.substr(0, slash) << "\nLogs=" << dir
		   << "/logs\nCheats=" << dir << "/cheats\nMemoryCards=" << dir << "/memcards\nPluginsFolder=" << QUARN_BUILD_DIR
		   << "/plugins\n[Filenames]\nGS=GSstandin.so\nPAD=PADstandin.so\nSPU2=SPU2standin.so\nCDVD=CDVDstandin.so\n"
		   << "USB=USBstandin.so\nFW=FWstandin.so\nDEV9=DEV9standin.so\nBIOS=" << rom.substr(slash + 1) << "\n"
		   << uiExtra;
	}
	if (!vm.empty())
		std::ofstream(dir + "/inis/Quarn_vm.ini", std::ios::binary) << vm;
	if (!fifo.empty())
		::mkfifo((dir + "/" + fifo).c_str(), 0644);
	return startShell("env " + env + " HOME=" + shellQuote(dir + "/home") + " XDG_CONFIG_HOME=" + shellQuote(dir + "/home") + " " +
		shellQuote(QUARN_APP_BINARY) + " -nogui -nodisc -cfgpath " + shellQuote(dir + "/inis") + " >" +
		shellQuote(dir + "/out.txt") + " 2>&1");
}

// What the run said: its output up to the program log's start, then the log file.
std::string runOutput(const std::string& dir)
{
	return readFile(dir + "/out.txt") + readFile(dir + "/logs/emuLog.txt");
}

// Waits up to 30 s for text in the run's output; false when it never came.
bool waitForOutput(const std::string& dir, const std::string& text)
{
	for (int i = 0; i < 600; i++)
	{
		if (runOutput(dir).find(text) != std::string::npos)
			return true;
		usleep(50000);
	}
	return false;
}

// A settings file the toolkit's parser would stop on in an assertion dialog (an entry without a
// name, a repeated section header, binary bytes) or that is a FIFO, and a FIFO as the cheats file:
// the run starts (the bad line named with its file and line), the machine runs, and SIGTERM ends it.
struct BadFileRun
{
	const char* name;
	std::string uiExtra, vm;
	std::string fifo;    // made in the run's folder when set
	std::string logged;  // said by the run
};

class AppBadFiles : public ::testing::TestWithParam<BadFileRun>
{
};

TEST_P(AppBadFiles, TheRunStartsSaysWhatItSkippedAndEndsOnSigterm)
{
	const BadFileRun& c = GetParam();
	const std::string dir = sessionDir(std::string("bad-") + c.name);
	const pid_t app = startDemoRun(dir, c.uiExtra, c.vm, c.fifo);
	const bool said = waitForOutput(dir, c.logged);
	const bool running = waitForOutput(dir, "CPU providers:");
	int rc = 0;
	const bool ended = endsOnSigterm(app, rc);
	const std::string out = runOutput(dir);
	EXPECT_TRUE(said) << c.logged << "\n" << out;
	EXPECT_TRUE(running) << out;
	EXPECT_TRUE(ended) << "still running 5 s after SIGTERM\n" << out;
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
	EXPECT_EQ(out.find("assert"), std::string::npos) << out;
	removeIfPassed(dir);
}

const std::string binaryLines("\x7F" "ELF\x01\x01\x01\0\0\0\n\x02\0\x08\0=\x01\n", 19);

INSTANTIATE_TEST_SUITE_P(Files, AppBadFiles,
	::testing::Values(
		BadFileRun{"vm-nameless", "", "[EmuCore]\n=value\n", "", "Quarn_vm.ini, line 2: an entry without a name; the line is skipped."},
		BadFileRun{"vm-repeated", "", "[EmuCore]\nHostFs=disabled\n[EmuCore]\nEnablePatches=enabled\n", "",
			"Quarn_vm.ini, line 3: section [EmuCore] repeated; its entries join the first one."},
		BadFileRun{"vm-binary", "", binaryLines, "", "Quarn_vm.ini, line 1: control bytes; the line is skipped."},
		BadFileRun{"vm-fifo", "", "", "inis/Quarn_vm.ini", "Quarn_vm.ini is not a regular file"},
		BadFileRun{"ui-nameless", "=value\n", "", "", "Quarn_ui.ini, line 21: an entry without a name; the line is skipped."},
		BadFileRun{"ui-repeated", "[Filenames]\nGS=GSstandin.so\n", "", "",
			"Quarn_ui.ini, line 21: section [Filenames] repeated; its entries join the first one."},
		BadFileRun{"ui-binary", binaryLines, "", "", "Quarn_ui.ini, line 21: control bytes; the line is skipped."},
		BadFileRun{"cheats-fifo", "", "[EmuCore]\nEnableCheats=enabled\n", "cheats/00000000.pnach",
			"00000000.pnach is not a regular file"}),
	caseName<BadFileRun>);
// A start-up step that never returns (here a stand-in plugin opening its call log, a FIFO nobody
// reads): the GUI thread takes no request, and SIGTERM still ends the run, saying so.
TEST(AppTermination, SigtermWhileTheStartUpIsBlockedEndsTheRun)
{
	const std::string dir = sessionDir("blocked-term");
	const pid_t app = startDemoRun(dir, "", "", "plugin-log.fifo", "QUARN_STANDIN_LOG=" + shellQuote(dir + "/plugin-log.fifo"));
	const bool blocked = waitForOutput(dir, "Init GS");
	usleep(500000);
	int rc = 0;
	const bool ended = endsOnSigterm(app, rc);
	const std::string out = runOutput(dir);
	EXPECT_TRUE(blocked) << out;
	EXPECT_TRUE(ended) << "still running 5 s after SIGTERM\n" << out;
	EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
	EXPECT_NE(out.find("Quarn: the termination request was not taken; the run ends at once."), std::string::npos) << out;
	removeIfPassed(dir);
}
} // namespace
