// The program log: the log file's line ends, the window's queue, flood back-pressure, the cap
// trim, output redirection of a plugin's printf, and the log-source table.
#include "LogTestSupport.h"

#include "gui/ConsoleLogger.h"
#include "gui/StdioRedirect.h"
#include "TestSupport/ConsoleCapture.h"
#include "System/Executor.h"
#include "System/Base/TraceLog.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"
#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/modalhook.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <fstream>
#include <sstream>
#include <thread>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string readAll(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

std::string fileText(const char* text)
{
	std::FILE* f = std::tmpfile();
	writeNarrowToLogFile(f, text, std::strlen(text));
	std::rewind(f);
	std::string out;
	for (int c; (c = std::fgetc(f)) != EOF;)
		out += char(c);
	std::fclose(f);
	return out;
}

TEST(LogFile, LinesEndInALineFeedAlone)
{
	EXPECT_EQ(fileText("a\nb"), "a\nb");
	EXPECT_EQ(fileText("a\r\nb"), "a\nb");
	EXPECT_EQ(fileText("a\n\rb"), "a\n\rb");
	EXPECT_EQ(fileText("\n\r\n"), "\n\n");
	EXPECT_EQ(fileText("a\r"), "a\r");
}

// A thread cancelled while its line waits on the log file (here a full pipe nobody reads yet)
// writes the whole line and lets go of the file: a later writer is not held up for ever (the core
// thread is cancelled at exit while it logs).
TEST(LogFile, AWriterCancelledInsideALineFinishesItAndLetsGoOfTheFile)
{
	int fds[2];
	ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
	const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
	ASSERT_GT(capacity, 0);
	std::FILE* const out = fdopen(fds[1], "w");
	ASSERT_NE(out, nullptr);
	struct Restore
	{
		std::FILE* saved = emuLogFile;
		~Restore() { emuLogFile = saved; }
	} restore;
	emuLogFile = out;

	static const wxString line(L'x', size_t(4 * capacity));
	// The later writer exists before the cancelled one ends, so it cannot be given the ended
	// thread's descriptor (the stream lock would take it for its owner).
	std::promise<void> go, written;
	std::future<void> done = written.get_future();
	std::thread after([&] {
		go.get_future().wait();
		logFileWriter.WriteLn(L"after the cancel");
		written.set_value();
	});
	pthread_t writer;
	if (pthread_create(&writer, nullptr,
			[](void*) -> void* {
				for (;;)
				{
					logFileWriter.WriteLn(line);
					pthread_testcancel();
				}
			},
			nullptr) != 0)
	{
		go.set_value();
		after.join();
		FAIL() << "no writer thread";
	}
	// The pipe fills: the writer waits inside its first line.
	int queued = 0;
	for (int i = 0; i < 500 && queued < capacity; i++)
	{
		usleep(10000);
		ioctl(fds[0], FIONREAD, &queued);
	}
	EXPECT_EQ(queued, capacity);
	pthread_cancel(writer);
	usleep(100000);

	std::string text;
	std::thread reader([&] {
		char buf[4096];
		for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
			text.append(buf, size_t(n));
	});
	timespec deadline;
	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += 10;
	EXPECT_EQ(pthread_timedjoin_np(writer, nullptr, &deadline), 0) << "the cancelled writer did not end";

	go.set_value();
	if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
	{
		// The file stays locked by the ended thread: nothing more can be done with it.
		after.detach();
		reader.detach();
		FAIL() << "a writer after the cancelled one waits for ever";
	}
	after.join();
	emuLogFile = restore.saved;
	std::fclose(out);
	reader.join();
	close(fds[0]);

	// Every line of the cancelled writer is whole, and the later line follows them.
	std::istringstream lines(text);
	int whole = 0;
	bool partial = false;
	std::string last;
	for (std::string l; std::getline(lines, l); last = l)
	{
		if (l == "after the cancel")
			continue;
		whole += l == line.ToStdString();
		partial = partial || l != line.ToStdString();
	}
	EXPECT_GE(whole, 1);
	EXPECT_FALSE(partial);
	EXPECT_EQ(last, "after the cancel");
}

// A log window and a log file for one test; the writers and globals put back afterwards.
class ProgramLogFixture : public ::testing::Test
{
protected:
	TempFolder folder;
	std::string logPath;
	ProgramLogFrame* frame = nullptr;

	void SetUp() override
	{
		logPath = folder.File("emuLog.txt");
		emuLogFile = std::fopen(logPath.c_str(), "wb");
		ASSERT_NE(emuLogFile, nullptr);
		appSettings().ProgramLog.Visible = true;
		frame = ProgramLogHost::OpenProgramLog();
		ASSERT_NE(frame, nullptr);
		pumpEvents();
	}

	void TearDown() override
	{
		ProgramLogHost::Shutdown();
		if (frame)
			frame->Destroy();
		pumpEvents();
		std::fclose(emuLogFile);
		emuLogFile = nullptr;
	}

	wxString WindowText() { return frame->GetTextCtrl()->GetValue(); }
};

TEST_F(ProgramLogFixture, AConsoleLineReachesTheFileAndTheWindowInItsColour)
{
	Console.PrintLineColored(Color_Error, "broken pipe");
	Console.PrintLine("plain line");
	frame->FlushNow();
	pumpEvents();
	const std::string file = readAll(logPath);
	EXPECT_NE(file.find("broken pipe\nplain line\n"), std::string::npos);
	const wxString text = WindowText();
	const long at = long(text.find(L"broken pipe"));
	ASSERT_NE(at, long(wxString::npos));
	wxTextAttr style;
	ASSERT_TRUE(frame->GetTextCtrl()->GetStyle(at + 1, style));
	EXPECT_EQ(style.GetTextColour(), wxColour(128, 0, 0));
}

// The guest's console output comes as raw text that ends its own lines; nothing else may follow it
// for a long time (a game that prints one line and runs), so the line is in the file at once.
TEST_F(ProgramLogFixture, AGuestsConsoleLineIsInTheFileWithoutALaterLine)
{
	Console.PrintLine("before the guest");
	consoleWriteEeText(L"Quarn demo: a line from the guest\n");
	EXPECT_NE(readAll(logPath).find("before the guest\nQuarn demo: a line from the guest\n"), std::string::npos);
	// Text without a line end may wait for the rest of its line.
	consoleWriteEeText(L"half a line");
	consoleWriteEeText(L", the rest\n");
	EXPECT_NE(readAll(logPath).find("half a line, the rest\n"), std::string::npos);
}

// The console title names what runs; an empty one (an ELF that the game database does not know)
// gives the window its own title back instead of none.
TEST_F(ProgramLogFixture, AnEmptyConsoleTitleLeavesTheWindowItsOwnTitle)
{
	EXPECT_EQ(frame->GetTitle(), L"Quarn Program Log");
	Console.SetTitle(L"Booting PS2 BIOS... ");
	pumpUntil([&] { return frame->GetTitle() == L"Booting PS2 BIOS... "; }, 2000);
	EXPECT_EQ(frame->GetTitle(), L"Booting PS2 BIOS... ");
	Console.SetTitle(wxEmptyString);
	pumpUntil([&] { return frame->GetTitle() != L"Booting PS2 BIOS... "; }, 2000);
	EXPECT_EQ(frame->GetTitle(), L"Quarn Program Log");
}

TEST_F(ProgramLogFixture, AFloodFromEightThreadsKeepsEachThreadsOrderWithBoundedWaits)
{
	constexpr int threads = 8, lines = 100000;
	std::atomic<int> finished{0};
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++)
	{
		workers.emplace_back([t, &finished] {
			for (int i = 0; i < lines; i++)
				Console.PrintLine("t%d %d", t, i);
			finished++;
		});
	}
	const bool done = pumpUntil([&] { return finished.load() == threads; }, 240000);
	for (std::thread& w : workers)
		w.join();
	ASSERT_TRUE(done) << "the writers did not finish: a deadlock";
	frame->FlushNow();
	std::fflush(emuLogFile);

	std::ifstream in(logPath, std::ios::binary);
	std::vector<int> next(threads, 0);
	int count = 0;
	bool ordered = true;
	for (std::string line; std::getline(in, line);)
	{
		int t = -1, i = -1;
		if (std::sscanf(line.c_str(), "t%d %d", &t, &i) != 2 || t < 0 || t >= threads)
			continue;
		ordered = ordered && next[t] == i && line.back() != '\r';
		next[t] = i + 1;
		count++;
	}
	EXPECT_TRUE(ordered);
	EXPECT_EQ(count, threads * lines);
	const std::string crlf = commandOutput("grep -c \"$(printf '\\r')$\" " + shellQuote(logPath));
	const std::string all = commandOutput("grep -c '' " + shellQuote(logPath));
	EXPECT_EQ(std::stoi(crlf), 0);
	EXPECT_GE(std::stoi(all), threads * lines);
	// Each wait is one 250 ms timed wait; a wait that was not bounded would last until the flood
	// ended. The margin is for a loaded machine waking the writer late, not a speed figure.
	EXPECT_LE(frame->LongestWriterWait(), 250 + 5000);
}

TEST_F(ProgramLogFixture, AFullWindowDropsItsOldestLinesOnly)
{
	wxTextCtrl* ctrl = frame->GetTextCtrl();
	// About 524,000 characters of numbered lines.
	wxString block;
	int n = 0;
	while (block.length() < 524000 - 40)
		block += wxString::Format(L"line %06d of the old text\n", n++);
	ctrl->AppendText(block);
	const long before = ctrl->GetLastPosition();
	ASSERT_GT(before, 523000);

	frame->Write(Color_Default, wxString(L'x', 999) + L"\n");
	frame->FlushNow();
	const wxString text = ctrl->GetValue();
	EXPECT_LE(long(text.length()), long(ProgramLogFrame::TextCap));
	EXPECT_GT(long(text.length()), 300000) << "the whole content was dropped";
	EXPECT_TRUE(text.StartsWith(L"line ")) << "a line was cut in half";
	EXPECT_TRUE(text.EndsWith(wxString(L'x', 999) + L"\n"));
	EXPECT_NE(text.find(wxString::Format(L"line %06d", n - 1)), wxString::npos);
}

TEST_F(ProgramLogFixture, APluginsPrintfReachesTheLogInTheDefaultColour)
{
	void* plugin = dlopen(QUARN_PRINTF_PLUGIN, RTLD_NOW);
	ASSERT_NE(plugin, nullptr) << dlerror();
	auto say = reinterpret_cast<void (*)(const char*)>(dlsym(plugin, "pluginSay"));
	ASSERT_NE(say, nullptr);
	say("hello from the plugin");
	const bool arrived = pumpUntil([&] {
		frame->FlushNow();
		return WindowText().find(L"hello from the plugin") != wxString::npos;
	}, 5000);
	ASSERT_TRUE(arrived);
	const long at = long(WindowText().find(L"hello from the plugin"));
	wxTextAttr style;
	ASSERT_TRUE(frame->GetTextCtrl()->GetStyle(at + 1, style));
	EXPECT_EQ(style.GetTextColour(), wxColour(0, 0, 0));
	dlclose(plugin);
	std::fflush(emuLogFile);
	EXPECT_NE(readAll(logPath).find("hello from the plugin\n"), std::string::npos);
}

TEST_F(ProgramLogFixture, ChoosingTheDarkThemeSwitchesColoursAndBackgroundAtOnce)
{
	Console.PrintLine("before the theme");
	frame->FlushNow();
	wxCommandEvent dark(wxEVT_MENU, 33);
	frame->GetEventHandler()->ProcessEvent(dark);
	EXPECT_EQ(frame->GetTextCtrl()->GetBackgroundColour(), wxColour(24, 24, 24));
	// The text shown before takes the dark background too, not only the control around it.
	const long before = long(WindowText().find(L"before the theme"));
	ASSERT_NE(before, long(wxString::npos));
	wxTextAttr shown;
	ASSERT_TRUE(frame->GetTextCtrl()->GetStyle(before + 1, shown));
	EXPECT_TRUE(!shown.HasBackgroundColour() || shown.GetBackgroundColour() == wxColour(24, 24, 24))
		<< shown.GetBackgroundColour().GetAsString().ToStdString();
	EXPECT_EQ(appSettings().ProgramLog.Theme, L"Dark");
	wxCommandEvent normal(wxEVT_MENU, 17);
	frame->GetEventHandler()->ProcessEvent(normal);
	Console.PrintLine("after the theme");
	frame->FlushNow();
	const long at = long(WindowText().find(L"after the theme"));
	ASSERT_NE(at, long(wxString::npos));
	wxTextAttr style;
	ASSERT_TRUE(frame->GetTextCtrl()->GetStyle(at + 1, style));
	EXPECT_EQ(style.GetTextColour(), wxColour(208, 208, 208));
	wxCommandEvent light(wxEVT_MENU, 32);
	frame->GetEventHandler()->ProcessEvent(light);
	EXPECT_EQ(appSettings().ProgramLog.Theme, L"Default");
}

// "SysVM Control Events" switched on in the Sources menu: the executor's event lines reach the
// window and the log file; switched off, nothing more comes.
TEST_F(ProgramLogFixture, TheSysEventsSourceSwitchedOnInTheMenuShowsTheExecutorsEvents)
{
	const int id = frame->GetMenuBar()->FindMenuItem(L"Sources", L"SysVM Control Events");
	ASSERT_NE(id, wxNOT_FOUND);
	wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
	auto click = [&](bool on) {
		item->Check(on);
		wxCommandEvent event(wxEVT_MENU, id);
		event.SetInt(on);
		frame->GetEventHandler()->ProcessEvent(event);
	};
	auto runEvent = [](const wchar_t* name) {
		SysExecutorWorker worker(new qnEvtQueue);
		worker.Start();
		ASSERT_TRUE(worker.ProcessMethodSync([] {}));
		worker.PostEvent(SysExecEvent_MethodVoid([] {}, false, name));
		ASSERT_TRUE(worker.ProcessMethodSync([] {}));
		worker.ShutdownThread();
	};
	click(true);
	EXPECT_TRUE(ConsoleLogSysEvents.Enabled);
	runEvent(L"Shown");
	click(false);
	EXPECT_FALSE(ConsoleLogSysEvents.Enabled);
	runEvent(L"Hidden");
	frame->FlushNow();
	pumpEvents();
	const wxString text = WindowText();
	EXPECT_NE(text.find(L"(qnEvtQueue:Shown) Posting event! (pending=0, idle=0)"), wxString::npos) << text;
	EXPECT_NE(text.find(L"(qnEvtQueue:Shown) Event completed in "), wxString::npos) << text;
	EXPECT_EQ(text.find(L"(qnEvtQueue:Hidden)"), wxString::npos) << text;
	EXPECT_NE(readAll(logPath).find("(qnEvtQueue:Shown) Executing... [Cancelable]"), std::string::npos);
}

TEST_F(ProgramLogFixture, AlwaysOnTopKeepsTheWindowAboveOthersWhileChecked)
{
	const int id = frame->GetMenuBar()->FindMenuItem(L"Log", L"Always on Top");
	ASSERT_NE(id, wxNOT_FOUND);
	wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
	for (bool on : {true, false})
	{
		// As a click does: the item's check changes, then its command comes with the new state.
		item->Check(on);
		wxCommandEvent click(wxEVT_MENU, id);
		click.SetInt(on);
		frame->GetEventHandler()->ProcessEvent(click);
		EXPECT_EQ(frame->HasFlag(wxSTAY_ON_TOP), on);
	}
}

namespace
{
// Notes the title of each modal dialog and cancels it before it shows. A file selector's title is
// its message (the native chooser keeps the window title to itself).
class TitleRecorder : public wxModalDialogHook
{
public:
	TitleRecorder() { Register(); }
	~TitleRecorder() override { Unregister(); }
	std::vector<std::string> titles;

protected:
	int Enter(wxDialog* dialog) override
	{
		const wxFileDialog* selector = dynamic_cast<wxFileDialog*>(dialog);
		titles.push_back((selector ? selector->GetMessage() : dialog->GetTitle()).utf8_string());
		return wxID_CANCEL;
	}
	void Exit(wxDialog*) override {}
};
}

// Log > Save... asks for the file with the toolkit's selector for a log file; a cancelled
// selector writes nothing and asks nothing more.
TEST_F(ProgramLogFixture, SaveOpensTheToolkitsSelectorForALogFile)
{
	const int id = frame->GetMenuBar()->FindMenuItem(L"Log", L"Save...");
	ASSERT_NE(id, wxNOT_FOUND);
	TitleRecorder recorder;
	wxCommandEvent click(wxEVT_MENU, id);
	frame->GetEventHandler()->ProcessEvent(click);
	ASSERT_EQ(recorder.titles.size(), 1u);
	EXPECT_EQ(recorder.titles[0], "Save log file");
}

TEST(ProgramLogDocking, ALogMovedNextToTheMainFramesCornerDocksToItsRightEdge)
{
	wxFrame parent(nullptr, wxID_ANY, L"main", wxPoint(100, 100), wxSize(300, 200));
	parent.Show();
	ProgramLogFrame* log = ProgramLogHost::OpenProgramLog(&parent);
	ASSERT_NE(log, nullptr);
	pumpEvents();
	const wxRect p = parent.GetScreenRect();
	log->Move(p.x + p.width - 9 + 3, p.y - 8 + 2);
	pumpUntil([&] { return log->GetScreenPosition() == wxPoint(p.x + p.width, p.y); }, 2000);
	EXPECT_EQ(log->GetScreenPosition(), wxPoint(p.x + p.width, p.y));
	EXPECT_TRUE(appSettings().ProgramLog.AutoDock);
	log->Move(400, 600);
	pumpUntil([&] { return !appSettings().ProgramLog.AutoDock; }, 2000);
	EXPECT_FALSE(appSettings().ProgramLog.AutoDock);
	ProgramLogHost::Shutdown();
	log->Destroy();
	pumpEvents();
}

// The docked place for a main frame at places relative to the display's client area (right and
// bottom edge R, B): the log goes against the frame's right edge, narrowed and shortened to what
// the area leaves, not below 160 by 160, and moved onto the area where even that does not fit.
TEST(ProgramLogDocking, TheDockedLogStaysInsideTheDisplaysClientArea)
{
	const wxRect area = wxDisplay(0u).GetClientArea();
	const int R = area.x + area.width, B = area.y + area.height;
	struct Case
	{
		wxRect frame;
		wxSize log;
		wxRect docked;
	};
	const Case cases[] = {
		{{area.x, area.y, 380, 227}, {300, 200}, {area.x + 380, area.y, 300, 200}},       // fits as it is
		{{R - 380 - 644, area.y, 380, 227}, {680, 560}, {R - 644, area.y, 644, 560}},    // narrowed
		{{area.x, B - 300, 380, 227}, {300, 560}, {area.x + 380, B - 300, 300, 300}},    // shortened
		{{R - 380 - 100, B - 100, 380, 227}, {680, 560}, {R - 160, B - 160, 160, 160}}, // moved onto it
	};
	for (const Case& c : cases)
	{
		const wxRect docked = programLogDockRect(c.frame, c.log);
		EXPECT_EQ(docked, c.docked) << c.frame.x << "," << c.frame.y;
		EXPECT_TRUE(area.Contains(docked)) << c.frame.x << "," << c.frame.y;
	}
}

TEST(StdioRedirect, StandardErrorArrivesInTheConsoleAndTheDescriptorIsPutBack)
{
	struct stat before, after;
	ASSERT_EQ(fstat(2, &before), 0);
	std::vector<std::string> texts;
	{
		ConsoleCapture capture;
		std::unique_ptr<StdioRedirector> redirect(newStdioRedirector(StdioStream::Stderr));
		ASSERT_NE(redirect, nullptr);
		std::fputs("abc\n", stderr);
		pumpUntil([&] { return capture.RawText().find("abc") != std::string::npos; }, 5000);
		redirect.reset();
		texts = capture.RawTexts();
	}
	ASSERT_EQ(fstat(2, &after), 0);
	EXPECT_EQ(before.st_ino, after.st_ino);
	EXPECT_EQ(before.st_dev, after.st_dev);
	ASSERT_FALSE(texts.empty());
	EXPECT_EQ(texts[0], "abc\n");
}

TEST(ToolkitLog, LevelsGoToTheirConsoleLines)
{
	ConsoleCapture capture;
	wxLog* previous = wxLog::SetActiveTarget(new ToolkitLogTarget);
	wxLog::SetVerbose(false);
	wxLogError(L"an error");
	wxLogWarning(L"a warning");
	wxLogMessage(L"a message");
	wxLogInfo(L"quiet info");
	wxLogDebug(L"a debug line");
	wxLog::FlushActive();
	delete wxLog::SetActiveTarget(previous);
	const auto lines = capture.ColouredLines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0].text, "[wx] an error");
	EXPECT_EQ(lines[0].colour, Color_Error);
	EXPECT_EQ(lines[1].text, "[wx] a warning");
	EXPECT_EQ(lines[1].colour, Color_Warning);
	EXPECT_EQ(lines[2].text, "[wx] a message");
}

// ---- the log-source table ------------------------------------------------------------------

struct SourceRow
{
	int index;
	const char* key;
	const char* prefix;  // as ApplyPrefix starts the line
};

class TraceSourceTable : public ::testing::TestWithParam<SourceRow>
{
};

TEST_P(TraceSourceTable, KeyPrefixAndDefault)
{
	const SourceRow& row = GetParam();
	TraceLogSource* source = traceLogSourceTable()[row.index];
	EXPECT_EQ(std::string(logSourceIniKey(*source).utf8_str()), row.key);
	FastFormatNarrow buffer;
	source->ApplyPrefix(buffer);
	EXPECT_EQ(std::string(buffer.c_str()).substr(0, std::strlen(row.prefix)), row.prefix);
	// Default off: a settings file without the group leaves every source off.
	IniReader reader(&nullConfig);
	source->Enabled = true;
	loadSaveTraceLogSources(reader);
	EXPECT_FALSE(source->Enabled);
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceSourceTable,
	::testing::Values(SourceRow{0, ".SIF", ""}, SourceRow{1, "EE.Bios", "EE  ("}, SourceRow{2, "EE.Memory", "eMem("},
		SourceRow{3, "EE.Disasm.R5900", "eDis("}, SourceRow{7, "EE.Disasm.Cache", "eDis("},
		SourceRow{8, "EE.Registers.HwRegs", "eReg("}, SourceRow{11, "EE.Registers.IPU", "IPU ("},
		SourceRow{12, "EE.GIFtags", "GIF ("}, SourceRow{13, "EE.VIFcodes", "VIF ("},
		SourceRow{14, "EE.MSKPATH3", "MSKPATH3("}, SourceRow{15, "EE.Events.DmaCtrl", "eDmaC("},
		SourceRow{17, "EE.Events.MFIFO", "SPR ("}, SourceRow{20, "IOP.Bios", "IOP ("},
		SourceRow{21, "IOP.Memorycards", "Mcd ("}, SourceRow{23, "IOP.Disasm.R3000A", "iDis("},
		SourceRow{24, "IOP.Disasm.COP2GPU", "iDis("}, SourceRow{25, "IOP.Disasm.Memory", "iMem("},
		SourceRow{28, "IOP.Registers.DmaRegs", "iReg("}, SourceRow{29, "IOP.Events.DmaCrl", "iDmaC("},
		SourceRow{31, "IOP.Events.CDVD", "CDVD("}));

TEST(ConsoleSourceTable, KeysDefaultsAndSeparators)
{
	const char* const keys[ConsoleLogSourceSlots] = {".EEout", ".IOPout", ".EErecPerf", nullptr, ".ELF", nullptr,
		".SysEvents", ".qnThread"};
	const auto& table = consoleLogSourceTable();
	for (int slot = 0; slot < ConsoleLogSourceSlots; slot++)
	{
		if (!keys[slot])
		{
			EXPECT_EQ(table[slot], nullptr);
			continue;
		}
		ASSERT_NE(table[slot], nullptr);
		EXPECT_EQ(std::string(logSourceIniKey(*table[slot]).utf8_str()), keys[slot]);
	}
	IniReader reader(&nullConfig);
	DiagConsoleEnabled = true;
	LoadSaveConsoleLogSources(reader);
	EXPECT_FALSE(DiagConsoleEnabled);
	EXPECT_TRUE(table[0]->Enabled);
	EXPECT_TRUE(table[1]->Enabled);
	EXPECT_FALSE(table[2]->Enabled);
	EXPECT_FALSE(table[7]->Enabled);
	EXPECT_EQ(table[2]->DefaultColour, 6);
	EXPECT_EQ(table[4]->DefaultColour, 6);
}
struct WarningKindCase
{
	const char* text;
	const char* kind;
};

class GtkWarningKind : public ::testing::TestWithParam<WarningKindCase>
{
};

TEST_P(GtkWarningKind, NumbersAreOneKind)
{
	EXPECT_EQ(gtkWarningKind(GetParam().text), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, GtkWarningKind,
	::testing::Values(WarningKindCase{"Negative content height -3 (allocation 1, extents 2x2) while allocating gadget",
		                  "Negative content height # (allocation #, extents #x#) while allocating gadget"},
		WarningKindCase{"gtk_widget_size_allocate(): attempt to allocate widget with width -12 and height 34",
			"gtk_widget_size_allocate(): attempt to allocate widget with width # and height #"},
		WarningKindCase{"a 1.5 b", "a # b"}, WarningKindCase{"no numbers - here", "no numbers - here"},
		WarningKindCase{"", ""}));

// GLib's warnings in the "Gtk" domain, as GTK gives them, reach the console once per kind.
TEST(GtkWarnings, EachKindIsLoggedOnce)
{
	using GLogFn = void (*)(const char* domain, int level, const char* format, ...);
	const auto gLog = reinterpret_cast<GLogFn>(dlsym(RTLD_DEFAULT, "g_log"));
	ASSERT_TRUE(gLog);
	installGtkWarningFilter();
	ConsoleCapture capture;
	const int warning = 1 << 4;
	for (int i = 0; i < 5; i++)
		gLog("Gtk", warning, "Negative content height %d (allocation %d, extents 2x2) while allocating gadget", -i - 1, i);
	gLog("Gtk", warning, "Another warning %d", 7);
	EXPECT_EQ(capture.CountLines("[GTK] Negative content height -1 (allocation 0, extents 2x2) while allocating gadget "
		                         "(further warnings of this kind are not logged)"),
		1u)
		<< capture.Text();
	EXPECT_EQ(capture.CountLines("[GTK] Another warning 7 (further warnings of this kind are not logged)"), 1u);
	EXPECT_EQ(capture.Text().find("Negative content height -2"), std::string::npos) << capture.Text();
}

// GTK 3 gives its warnings through GLib's structured log: they too reach the console once per kind,
// and other domains keep GLib's own writer.
TEST(GtkWarnings, StructuredWarningsAreLoggedOncePerKind)
{
	struct Field
	{
		const char* key;
		const void* value;
		ssize_t length;
	};
	using GLogArrayFn = void (*)(int level, const Field* fields, size_t count);
	const auto gLogArray = reinterpret_cast<GLogArrayFn>(dlsym(RTLD_DEFAULT, "g_log_structured_array"));
	ASSERT_TRUE(gLogArray);
	installGtkWarningFilter();
	ConsoleCapture capture;
	const int warning = 1 << 4;
	for (int i = 0; i < 4; i++)
	{
		const std::string text = "Negative content height -" + std::to_string(i + 1) + " (allocation 1, extents 1x1) while "
			"allocating gadget (node trough, owner GtkScale)";
		const Field fields[] = {{"GLIB_DOMAIN", "Gtk", -1}, {"MESSAGE", text.c_str(), -1}};
		gLogArray(warning, fields, 2);
	}
	const Field other[] = {{"GLIB_DOMAIN", "Quarn-Test", -1}, {"MESSAGE", "a message of another domain", -1}};
	gLogArray(1 << 6, other, 2);
	EXPECT_EQ(capture.CountLines("[GTK] Negative content height -1 (allocation 1, extents 1x1) while allocating gadget "
		                         "(node trough, owner GtkScale) (further warnings of this kind are not logged)"),
		1u)
		<< capture.Text();
	EXPECT_EQ(capture.Text().find("Negative content height -2"), std::string::npos) << capture.Text();
	EXPECT_EQ(capture.Text().find("a message of another domain"), std::string::npos) << capture.Text();
}
} // namespace
