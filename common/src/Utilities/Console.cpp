// Console writers, per-thread colour and indentation, and log source printing.
#include "Utilities/Console.h"

#include "Utilities/PlatformLayer.h"

#include <wx/intl.h>

#include <mutex>

// --------------------------------------------------------------------------------------
//  The library's own writers
// --------------------------------------------------------------------------------------

namespace
{
// Asked once, at the first output, and kept for the rest of the process.
bool debuggerAttached()
{
	static const bool attached = HostSys::IsDebuggerOutputAvailable();
	return attached;
}

// The text is dropped when no debugger output was available at the first call.
void debuggerOutput(const wxString& text)
{
	if (debuggerAttached())
		HostSys::WriteDebuggerOutput(text.wc_str());
}

void debuggerWriteRaw(const wxString& text)
{
	debuggerOutput(text);
}

void debuggerWriteLn(const wxString& text)
{
	debuggerOutput(text + L"\n");
}

void debuggerNewline()
{
	debuggerOutput(L"\n");
}

// These fill the slots a writer has no use for, so callers can call through the pointers without
// testing them for null.
void ignoreColour(ConsoleColour) {}
void ignoreText(const wxString&) {}
void ignoreNewline() {}

// Created before any static writer can print and never destroyed, so late output still works.
std::mutex& startupBufferLock()
{
	static std::mutex* lock = new std::mutex;
	return *lock;
}

wxString& startupBuffer()
{
	static wxString* buffer = new wxString;
	return *buffer;
}

void startupWriteRaw(const wxString& text)
{
	std::lock_guard<std::mutex> lock(startupBufferLock());
	startupBuffer() += text;
}

void startupWriteLn(const wxString& text)
{
	// One lock covers the text and its line end, so lines from different threads cannot be torn
	// apart in the buffer.
	std::lock_guard<std::mutex> lock(startupBufferLock());
	startupBuffer() += text;
	startupBuffer() += L"\n";
}

// Each thread starts with no indentation and the default colour, and the guards below change only
// their own thread's values.
thread_local int consoleThreadIndent = 0;
thread_local ConsoleColour consoleThreadColour = Color_Default;
} // namespace

// Brace-initialised everywhere so that all three are ready before any dynamic initialiser prints.
#define QN_DEBUGGER_WRITER {debuggerWriteRaw, debuggerWriteLn, ignoreColour, ignoreText, debuggerNewline, ignoreText, 0}

const ConsoleWriter debuggerConsoleWriter = QN_DEBUGGER_WRITER;

// Gathers output in memory until consoleSetWriter installs a different writer and replays it
// there.
const ConsoleWriter startupBufferWriter = {
	startupWriteRaw, startupWriteLn, ignoreColour, startupWriteRaw, ignoreNewline, ignoreText, 0,
};

ConsoleWriter Console = QN_DEBUGGER_WRITER;
ConsoleWriter DiagConsole = QN_DEBUGGER_WRITER;
#undef QN_DEBUGGER_WRITER
bool DiagConsoleEnabled = false;

// Indentation counts too: a copy made by Indent(2) differs from a writer with indentation 0 even
// though both print through the same functions.
bool ConsoleWriter::operator==(const ConsoleWriter& other) const
{
	return WriteRaw == other.WriteRaw && WriteLn == other.WriteLn && SetColour == other.SetColour &&
		   WriteFromStdout == other.WriteFromStdout && Newline == other.Newline && SetTitle == other.SetTitle &&
		   Indentation == other.Indentation;
}

void consoleSetWriter(const ConsoleWriter& writer)
{
	// Reinstalling the startup writer must not replay, because the gathered text would only be
	// appended to the buffer it came from.
	if (writer.WriteLn != startupBufferWriter.WriteLn)
	{
		// Replayed once: later writers must not see the same text again. The text is taken out
		// under the lock and written after it, so a writer that logs cannot deadlock here.
		wxString gathered;
		{
			std::lock_guard<std::mutex> lock(startupBufferLock());
			// The swap leaves the shared buffer empty, which is what makes the replay happen once.
			gathered.swap(startupBuffer());
		}
		if (!gathered.IsEmpty())
			writer.WriteLn(gathered);
	}
	// Installed after the replay, so what this thread prints through Console afterwards follows
	// the earlier text.
	Console = writer;
	DiagConsole = writer;
}

wxString consoleGetStartupBuffer()
{
	// The result is a copy made under the lock; the buffer keeps its text for a later replay.
	std::lock_guard<std::mutex> lock(startupBufferLock());
	return startupBuffer();
}

// --------------------------------------------------------------------------------------
//  Per-thread colour and indentation
// --------------------------------------------------------------------------------------

const ConsoleWriter& consoleSetColour(ConsoleColour colour)
{
	// Color_Current means "leave it as it is", and a colour this thread already has is not sent to
	// the writer again.
	if (colour != Color_Current && colour != consoleThreadColour)
	{
		consoleThreadColour = colour;
		Console.SetColour(colour);
	}
	return Console;
}

ConsoleColour consoleGetColour()
{
	return consoleThreadColour;
}

const ConsoleWriter& consoleAddIndent(int tabs)
{
	// A negative count takes indentation away. The sum is not clamped here; ApplyIndent treats a
	// total of zero or less as none.
	consoleThreadIndent += tabs;
	return Console;
}

int consoleGetIndent()
{
	return consoleThreadIndent;
}

ConsoleColourGuard::ConsoleColourGuard(ConsoleColour colour)
	: m_colour(colour)
{
	// Must be read before consoleSetColour overwrites it, or Leave would restore the new colour
	// instead of the old one.
	m_saved = consoleThreadColour;
	consoleSetColour(m_colour);
	m_applied = true;
}

ConsoleColourGuard::~ConsoleColourGuard()
{
	Leave();
}

// Can be called early to end the colour before the scope does; the cleared flag then turns the
// destructor's call into a no-op.
void ConsoleColourGuard::Leave()
{
	if (!m_applied)
		return;
	consoleSetColour(m_saved);
	m_applied = false;
}

ConsoleIndentGuard::ConsoleIndentGuard(int tabs)
	: m_tabs(tabs)
{
	consoleThreadIndent += m_tabs;
	m_applied = true;
}

ConsoleIndentGuard::~ConsoleIndentGuard()
{
	Leave();
}

// Returns the number of tabs taken away, which is 0 when the guard had already been left.
int ConsoleIndentGuard::Leave()
{
	if (!m_applied)
		return 0;
	consoleThreadIndent -= m_tabs;
	m_applied = false;
	return m_tabs;
}

// Goes straight to WriteRaw, so neither indentation nor a line end is added.
void consoleWriteEeText(const wxString& text)
{
	ConsoleColourGuard colour(Color_EeText);
	Console.WriteRaw(text);
}

void consoleWriteIopText(const wxString& text)
{
	ConsoleColourGuard colour(Color_IopText);
	Console.WriteRaw(text);
}

// --------------------------------------------------------------------------------------
//  Line printing
// --------------------------------------------------------------------------------------

ConsoleWriter ConsoleWriter::Indent(int tabs) const
{
	ConsoleWriter copy = *this;
	// Replaces the copy's indentation rather than adding to it: Indent(1).Indent(3) gives 3. The
	// thread's own indentation is added later, in ApplyIndent.
	copy.Indentation = tabs;
	return copy;
}

// Puts the tabs at the start and after each line feed. With tabs 1 and Indentation 1, "a\nb"
// becomes "\t\ta\n\t\tb"; a text ending in a line feed gets tabs after it as well.
wxString ConsoleWriter::ApplyIndent(const wxString& text, int tabs) const
{
	const int total = tabs + Indentation;
	if (total <= 0)
		return text;
	const wxString stops(L'\t', size_t(total));
	wxString result = stops;
	// Room for the tabs of two lines; texts with more lines simply grow the string.
	result.reserve(text.length() + size_t(total) * 2);
	for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
	{
		result += *it;
		if (*it == L'\n')
			result += stops;
	}
	return result;
}

// The common end of the printers: formats narrow text, converts it to wide, indents it and writes
// one line. It returns false whatever happens, so the result says nothing about success.
bool ConsoleWriter::WriteLnV(const char* fmt, va_list args) const
{
	FastFormatWide text;
	text.AppendFormatNarrowV(fmt, args);
	WriteLn(ApplyIndent(text.ToString(), consoleThreadIndent));
	return false;
}

// The printers differ only in the colour guard around WriteLnV.
#define QN_CONSOLE_PRINTER(signature, guard)   \
	bool ConsoleWriter::signature const        \
	{                                          \
		guard;                                 \
		va_list args;                          \
		va_start(args, fmt);                   \
		WriteLnV(fmt, args);                   \
		va_end(args);                          \
		return false;                          \
	}

// The (void)0 stands in for a guard, so PrintLine keeps the thread's current colour while the
// others change it for the duration of the call.
QN_CONSOLE_PRINTER(PrintLine(const char* fmt, ...), (void)0)
QN_CONSOLE_PRINTER(PrintLineColored(ConsoleColour colour, const char* fmt, ...), ConsoleColourGuard guard(colour))
QN_CONSOLE_PRINTER(PrintWarning(const char* fmt, ...), ConsoleColourGuard colour(Color_Warning))
QN_CONSOLE_PRINTER(PrintError(const char* fmt, ...), ConsoleColourGuard colour(Color_Error))
#undef QN_CONSOLE_PRINTER

void consoleLogIgnoredException(const char* where, const Exception::BaseException& ex)
{
	Console.PrintError("Unhandled BaseException in %s (ignored!):", where);
	// The text is passed as an argument, not as the format, so percent signs in it print
	// literally. The temporary UTF-8 buffer lives until the call has returned.
	Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
}

void consoleLogIgnoredException(const char* where, const std::exception& ex)
{
	Console.PrintError("Unhandled std::exception in %s (ignored!):", where);
	Console.PrintError("%s", ex.what());
}

// --------------------------------------------------------------------------------------
//  Log sources
// --------------------------------------------------------------------------------------

wxString LogSourceBase::GetShortName() const
{
	// Descriptor and its Name are used without a null test, so both must be set; ShortName may be
	// null.
	return Descriptor->ShortName ? Descriptor->ShortName : Descriptor->Name;
}

wxString LogSourceBase::GetName() const
{
	return Descriptor->Name;
}

wxString LogSourceBase::GetDescription() const
{
	// Translated at each call, so the descriptor can hold the untranslated text. A null
	// description gives an empty string.
	return Descriptor->Description ? wxGetTranslation(Descriptor->Description) : wxString();
}

bool LogSourceBase::HasDescription() const
{
	return Descriptor->Description != nullptr;
}

void LogSource::DoWrite(const wxString& text) const
{
	// Bypasses WriteLnV, so neither the thread's indentation nor the writer's is applied to log
	// source lines.
	Console.WriteLn(text);
}

bool LogSource::WriteColoredNarrowV(ConsoleColour colour, const char* fmt, va_list args) const
{
	// Declared first and so destroyed last: the colour stays set until DoWrite is done, then
	// returns to the earlier one.
	ConsoleColourGuard guard(colour);
	FastFormatWide text;
	text.AppendFormatNarrowV(fmt, args);
	DoWrite(text.ToString());
	return false;
}

bool LogSource::WriteNarrowV(const char* fmt, va_list args) const
{
	return WriteColoredNarrowV(DefaultColour, fmt, args);
}

// The variadic writers only pick a colour and forward their arguments.
#define QN_LOG_WRITER(signature, colour, target) \
	bool LogSource::signature const              \
	{                                            \
		va_list args;                            \
		va_start(args, fmt);                     \
		target(colour, fmt, args);               \
		va_end(args);                            \
		return false;                            \
	}

// As with the console printers, these return false in all cases. WriteNarrow uses the source's
// DefaultColour, while Warn and Error override it.
QN_LOG_WRITER(WriteNarrow(const char* fmt, ...), DefaultColour, WriteColoredNarrowV)
QN_LOG_WRITER(WriteColoredNarrow(ConsoleColour colour, const char* fmt, ...), colour, WriteColoredNarrowV)
QN_LOG_WRITER(Warn(const char* fmt, ...), Color_ThreadWarning, WriteColoredNarrowV)
QN_LOG_WRITER(Error(const char* fmt, ...), Color_Error, WriteColoredNarrowV)
#undef QN_LOG_WRITER

bool TraceLogSource::WriteV(const char* fmt, va_list args) const
{
	FastFormatNarrow text;
	// The prefix must go in first, since AppendFormatV adds the message behind whatever the buffer
	// already holds.
	ApplyPrefix(text);
	text.AppendFormatV(fmt, args);
	// No colour guard is set on this path, unlike in LogSource::WriteColoredNarrowV.
	DoWrite(text.c_str());
	return false;
}

bool TraceLogSource::Write(const char* fmt, ...) const
{
	va_list args;
	va_start(args, fmt);
	WriteV(fmt, args);
	va_end(args);
	return false;
}
