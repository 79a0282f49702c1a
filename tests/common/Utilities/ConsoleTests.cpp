/*
 * Puts a recording writer in place of the global Console and compares the ordered list of calls
 * that reach it with an expected list. The recording functions append to vectors shared by the
 * whole namespace, so the fixture empties them before each test and puts the old writer back
 * afterwards. Colour and indentation are kept per thread, outside the writer record, and must be
 * back at their defaults when a test ends. The remaining tests cover the table of indented texts,
 * the names and switches of log sources, and the bytes that the debugger writer sends to standard
 * error.
 */
#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// What reached the capture writer, in order: "raw:", "ln:", "colour:", "stdout:", "newline", "title:".
std::vector<std::wstring> events;
// Whether Console still held another record while the capture's WriteLn ran.
std::vector<bool> consoleWasOtherDuringWriteLn;

void capRaw(const wxString& t) { events.push_back(L"raw:" + t.ToStdWstring()); }
void capLn(const wxString& t)
{
	events.push_back(L"ln:" + t.ToStdWstring());
	// Console is the global record, so during a replay it shows which writer is installed at that
	// moment. True means that the line came in before capLn took over.
	consoleWasOtherDuringWriteLn.push_back(Console.WriteLn != capLn);
}
void capColour(ConsoleColour c) { events.push_back(L"colour:" + std::to_wstring(c)); }
void capStdout(const wxString& t) { events.push_back(L"stdout:" + t.ToStdWstring()); }
void capNewline() { events.push_back(L"newline"); }
void capTitle(const wxString& t) { events.push_back(L"title:" + t.ToStdWstring()); }

const ConsoleWriter captureWriter = {capRaw, capLn, capColour, capStdout, capNewline, capTitle, 0};

// A second record that only differs in its line routine.
std::vector<std::wstring> secondLines;
void secondLn(const wxString& t) { secondLines.push_back(t.ToStdWstring()); }

// Tests may install any writer they like, because TearDown restores the one that SetUp saved.
class ConsoleCapture : public ::testing::Test
{
	ConsoleWriter m_saved;

protected:
	void SetUp() override
	{
		m_saved = Console;
		consoleSetWriter(captureWriter);
		// Cleared after the installation, because installing a writer can replay buffered startup
		// text into capLn. In the other order that text would be left in events.
		events.clear();
		consoleWasOtherDuringWriteLn.clear();
		secondLines.clear();
		// The expected lists count on this start: every "colour:20" in them is the return to
		// Color_Default. A colour or indentation left over from an earlier test on this thread
		// stops the test here.
		ASSERT_EQ(consoleGetColour(), Color_Default);
		ASSERT_EQ(consoleGetIndent(), 0);
	}
	void TearDown() override
	{
		// Reset while the test's writer is still installed, so that the colour change does not
		// reach the restored one.
		consoleSetColour(Color_Default);
		consoleSetWriter(m_saved);
	}
};

struct IndentCase
{
	const wchar_t* text;
	int tabs;
	int recordIndent;
	const wchar_t* expected;
};

class ApplyIndentTable : public ::testing::TestWithParam<IndentCase>
{
};

TEST_P(ApplyIndentTable, PutsTabsAfterEveryLineEnd)
{
	const IndentCase& c = GetParam();
	// The record's own tabs add to those passed to ApplyIndent: with 1 and 1, each line of
	// "a\n\nb" gets two tabs, the empty one included. A final line end is followed by tabs as
	// well, so "line\n" becomes "\tline\n\t".
	const ConsoleWriter writer = captureWriter.Indent(c.recordIndent);
	EXPECT_EQ(writer.ApplyIndent(c.text, c.tabs), wxString(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyIndentTable, ::testing::Values(
	IndentCase{L"one\ntwo", 2, 0, L"\t\tone\n\t\ttwo"},
	IndentCase{L"one\ntwo", 0, 0, L"one\ntwo"},
	IndentCase{L"line\n", 1, 0, L"\tline\n\t"},
	IndentCase{L"a\n\nb", 1, 1, L"\t\ta\n\t\t\n\t\tb"},
	IndentCase{L"", 1, 0, L"\t"},
	IndentCase{L"x", 0, 3, L"\t\t\tx"}));

TEST_F(ConsoleCapture, PrintersFormatIndentAndColourOneLine)
{
	// The temporary from utf8_str() lives until the end of the full expression, so its pointer
	// stays valid for the call. The printers return false in every case here.
	EXPECT_FALSE(Console.PrintLine("%s has %d", wxString(L"wid\u00e9").utf8_str().data(), 2));
	EXPECT_FALSE(Console.PrintLine("%s=%u", "caf\xC3\xA9", 7u));
	{
		ConsoleIndentGuard indent;
		// One tab from the guard and one from the record make two, on both lines of the text.
		// PrintError below goes through the plain Console and gets just the guard's tab.
		EXPECT_FALSE(Console.Indent(1).PrintLine("two\nlines"));
		EXPECT_FALSE(Console.PrintError("bad %d", 1));
	}
	EXPECT_FALSE(Console.PrintWarning("careful"));
	EXPECT_FALSE(Console.PrintLineColored(3, "green"));

	const std::vector<std::wstring> expected = {
		L"ln:wid\u00e9 has 2", L"ln:caf\u00e9=7",
		L"ln:\t\ttwo\n\t\tlines",
		L"colour:11", L"ln:\tbad 1", L"colour:20",
		L"colour:15", L"ln:careful", L"colour:20",
		L"colour:3", L"ln:green", L"colour:20",
	};
	EXPECT_EQ(events, expected);
}

TEST_F(ConsoleCapture, ColourGuardsNestAndRestoreInOrder)
{
	{
		ConsoleColourGuard outer(Color_Error);
		{
			// The inner guard goes back to the colour it found, not to the default. The calls are
			// therefore 11, 15, 11 and 20.
			ConsoleColourGuard inner(Color_Warning);
			EXPECT_EQ(consoleGetColour(), Color_Warning);
		}
		EXPECT_EQ(consoleGetColour(), Color_Error);
	}
	EXPECT_EQ(consoleGetColour(), Color_Default);
	const std::vector<std::wstring> expected = {L"colour:11", L"colour:15", L"colour:11", L"colour:20"};
	EXPECT_EQ(events, expected);

	// Early Leave restores once; the destructor then does nothing.
	events.clear();
	{
		ConsoleColourGuard guard(5);
		guard.Leave();
		guard.Leave();
	}
	const std::vector<std::wstring> once = {L"colour:5", L"colour:20"};
	EXPECT_EQ(events, once);
}

TEST_F(ConsoleCapture, SetColourSkipsKeepAndUnchangedColours)
{
	// Color_Current means "leave the colour as it is", and Color_Default is already set, so
	// neither call reaches the writer.
	consoleSetColour(Color_Current);
	consoleSetColour(Color_Default);
	EXPECT_TRUE(events.empty());
	consoleSetColour(4);
	consoleSetColour(4);
	consoleSetColour(Color_Current);
	EXPECT_EQ(consoleGetColour(), 4);
	const std::vector<std::wstring> expected = {L"colour:4"};
	EXPECT_EQ(events, expected);
}

TEST_F(ConsoleCapture, ColourAndIndentArePerThread)
{
	consoleSetColour(Color_Error);
	ConsoleIndentGuard indent(2);
	// Start values that differ from the expected results, so the checks fail if the thread did not
	// fill them in.
	ConsoleColour otherColour = -2;
	int otherIndent = -1;
	std::thread([&] {
		otherColour = consoleGetColour();
		// join() comes before the checks, so both variables are written before this thread reads
		// them.
		otherIndent = consoleGetIndent();
	}).join();
	EXPECT_EQ(otherColour, Color_Default);
	EXPECT_EQ(otherIndent, 0);
	EXPECT_EQ(consoleGetIndent(), 2);
}

TEST_F(ConsoleCapture, IndentGuardLeaveReturnsTabsOnce)
{
	{
		ConsoleIndentGuard guard(3);
		EXPECT_EQ(consoleGetIndent(), 3);
		// Leave returns the number of tabs it took off: 3 the first time, 0 once the guard has
		// been left.
		EXPECT_EQ(guard.Leave(), 3);
		EXPECT_EQ(guard.Leave(), 0);
		EXPECT_EQ(consoleGetIndent(), 0);
		// This tab does not belong to the guard. A destructor that subtracted its 3 again would
		// leave -2 instead of 1.
		consoleAddIndent(1);
	}
	// The destructor of a left guard takes nothing away.
	EXPECT_EQ(consoleGetIndent(), 1);
	// The count outlives the test on this thread, and the next SetUp asserts that it is 0.
	consoleAddIndent(-1);
}

TEST_F(ConsoleCapture, EeTextIsRawInItsColour)
{
	// No line end is added to raw text, yet the colour is reset straight away, so "continued" is
	// not printed in colour 7.
	consoleWriteEeText(L"no line end");
	Console.PrintLine("continued");
	consoleWriteIopText(L"iop\n");
	const std::vector<std::wstring> expected = {
		L"colour:7", L"raw:no line end", L"colour:20", L"ln:continued",
		L"colour:8", L"raw:iop\n", L"colour:20",
	};
	EXPECT_EQ(events, expected);
}

TEST_F(ConsoleCapture, StartupBufferIsReplayedOnceToTheFirstWriter)
{
	consoleSetWriter(startupBufferWriter);
	Console.PrintLine("first");
	// Raw text gets no line end in the buffer, so "raw " and "second" share one line.
	Console.WriteRaw(L"raw ");
	Console.PrintError("second");
	// Installing the buffer writer again replays nothing.
	consoleSetWriter(startupBufferWriter);
	EXPECT_TRUE(events.empty());
	EXPECT_EQ(consoleGetStartupBuffer(), L"first\nraw second\n");

	consoleSetWriter(captureWriter);
	// The whole buffer arrives in a single WriteLn call, and the colour of PrintError is not
	// replayed.
	const std::vector<std::wstring> expected = {L"ln:first\nraw second\n"};
	EXPECT_EQ(events, expected);
	ASSERT_EQ(consoleWasOtherDuringWriteLn.size(), 1u);
	EXPECT_TRUE(consoleWasOtherDuringWriteLn[0]);
	EXPECT_TRUE(consoleGetStartupBuffer().IsEmpty());

	// A later writer does not see the same text again.
	ConsoleWriter second = captureWriter;
	second.WriteLn = secondLn;
	consoleSetWriter(second);
	EXPECT_TRUE(secondLines.empty());
	EXPECT_TRUE(Console == second);
	EXPECT_TRUE(DiagConsole == second);
}

// A writer whose line routine itself logs while it receives the replayed text.
void loggingLn(const wxString& t)
{
	secondLines.push_back(t.ToStdWstring());
	// Goes to whichever writer is installed, during a replay still the old one. Once this writer
	// is itself installed, printing a line would make it call itself without end.
	Console.PrintLine("logged during replay");
}

TEST_F(ConsoleCapture, WriterThatLogsDuringReplayDoesNotBlock)
{
	consoleSetWriter(startupBufferWriter);
	Console.PrintLine("early");
	ConsoleWriter logging = captureWriter;
	logging.WriteLn = loggingLn;
	consoleSetWriter(logging);
	ASSERT_EQ(secondLines.size(), 1u);
	EXPECT_EQ(secondLines[0], L"early\n");
	// The line logged during the replay went to the buffer writer still in place and waits there.
	EXPECT_EQ(consoleGetStartupBuffer(), L"logged during replay\n");
	// Empties the buffer through a writer that does not log, so nothing is left for later tests.
	consoleSetWriter(captureWriter);
	EXPECT_TRUE(consoleGetStartupBuffer().IsEmpty());
}

TEST_F(ConsoleCapture, DestructorGuardLogsAndSwallows)
{
	struct Throws
	{
		bool base;
		~Throws()
		{
			// Destructors are noexcept by default, so an exception that got out of this one would
			// end the program.
			try
			{
				if (base)
					throw Exception::FileNotFound(L"x.bin");
				// The "%s" must come out unchanged, which shows that the message is not used as a
				// format string.
				throw std::runtime_error("std text %s");
			}
			QN_DESTRUCTOR_CATCHALL("Throws::~Throws")
		}
	};
	{
		Throws a{true};
	}
	{
		Throws b{false};
	}
	const std::vector<std::wstring> expected = {
		L"colour:11", L"ln:Unhandled BaseException in Throws::~Throws (ignored!):", L"colour:20",
		L"colour:11", L"ln:File not found.\nPath: x.bin", L"colour:20",
		L"colour:11", L"ln:Unhandled std::exception in Throws::~Throws (ignored!):", L"colour:20",
		L"colour:11", L"ln:std text %s", L"colour:20",
	};
	EXPECT_EQ(events, expected);
}

// ---------------------------------------------------------------------------------------
//  Log sources
// ---------------------------------------------------------------------------------------

const LogSourceDescriptor fullDescriptor = {L"EE", L"EE Console", L"Text the EE program prints."};
// Without a short name GetShortName falls back to the full name, and without a description
// HasDescription is false.
const LogSourceDescriptor bareDescriptor = {nullptr, L"SysEvents", nullptr};

TEST(LogSources, NamesDescriptionsAndSwitch)
{
	LogSource full(fullDescriptor, 7);
	LogSource bare(bareDescriptor);
	EXPECT_EQ(full.GetShortName(), L"EE");
	EXPECT_EQ(full.GetName(), L"EE Console");
	EXPECT_TRUE(full.HasDescription());
	EXPECT_EQ(full.GetDescription(), L"Text the EE program prints.");
	EXPECT_EQ(bare.GetShortName(), L"SysEvents");
	EXPECT_FALSE(bare.HasDescription());
	EXPECT_TRUE(bare.GetDescription().IsEmpty());
	EXPECT_TRUE(full.GetCategory().IsEmpty());

	// A source starts switched off unless the third constructor argument says otherwise.
	EXPECT_FALSE(full.IsActive());
	full.Enabled = true;
	EXPECT_TRUE(full.IsActive());
	LogSource on(bareDescriptor, Color_Default, true);
	EXPECT_TRUE(on.IsActive());
}

TEST_F(ConsoleCapture, LogSourceWritesInItsColoursWithoutIndentation)
{
	LogSource source(fullDescriptor, 7, true);
	// Adds a tab that must not show up in any of the expected lines.
	ConsoleIndentGuard indent;
	EXPECT_FALSE(source.WriteNarrow("n%s", "2"));
	// The colour given here holds for this one line. Warn and Error also replace the source's
	// colour 7, with 18 and 11.
	EXPECT_FALSE(source.WriteColoredNarrow(4, "c%d", 3));
	EXPECT_FALSE(source.Warn("warn"));
	EXPECT_FALSE(source.Error("err"));
	const std::vector<std::wstring> expected = {
		L"colour:7", L"ln:n2", L"colour:20",
		L"colour:4", L"ln:c3", L"colour:20",
		L"colour:18", L"ln:warn", L"colour:20",
		L"colour:11", L"ln:err", L"colour:20",
	};
	EXPECT_EQ(events, expected);
}

class PrefixedTrace : public TraceLogSource
{
public:
	// Mutable because DoWrite is const.
	mutable std::vector<std::string> written;
	using TraceLogSource::TraceLogSource;
	void ApplyPrefix(FastFormatNarrow& buffer) const override { buffer.AppendFormat("[%s] ", "Counters"); }
	void DoWrite(const char* text) const override { written.push_back(text); }
};

TEST_F(ConsoleCapture, TraceSourcePrefixesAndSelectsNoColour)
{
	PrefixedTrace trace(bareDescriptor, true);
	EXPECT_FALSE(trace.Write("count=%d", 12));
	ASSERT_EQ(trace.written.size(), 1u);
	// Write puts the prefix into the buffer first, appends the formatted text and hands the result
	// to DoWrite. The override does not pass it on, so Console sees nothing.
	EXPECT_EQ(trace.written[0], "[Counters] count=12");
	EXPECT_TRUE(events.empty());
}
} // namespace

namespace
{
TEST(DebuggerWriter, WritesUtf8ToStandardError)
{
	::testing::internal::CaptureStderr();
	debuggerConsoleWriter.WriteRaw(L"caf\u00e9 ");
	debuggerConsoleWriter.WriteLn(L"\u65e5\U0001F600");
	debuggerConsoleWriter.Newline();
	debuggerConsoleWriter.SetColour(Color_Error);
	debuggerConsoleWriter.SetTitle(L"ignored");
	debuggerConsoleWriter.WriteFromStdout(L"ignored");
	const std::string written = ::testing::internal::GetCapturedStderr();
	// The two line ends come from WriteLn and Newline. The colour, title and stdout calls add no
	// bytes.
	EXPECT_EQ(written, "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80\n\n");

	// Longer than the writer's chunk: nothing lost at the seams.
	std::string expected;
	// Characters of one, two and three bytes take turns, 6 bytes a round and 4200 in all, so a
	// chunk border can also fall inside a character.
	for (int i = 0; i < 700; ++i)
		expected += "a\xC3\xA9\xE2\x82\xAC";
	::testing::internal::CaptureStderr();
	debuggerConsoleWriter.WriteRaw(wxString::FromUTF8(expected.c_str()));
	EXPECT_TRUE(::testing::internal::GetCapturedStderr() == expected);
}
} // namespace
