// Console writers: the two global output records (Console, DiagConsole), per-thread colour and
// indentation, line printing, and the log sources through which message categories write.
#pragma once

#include "Utilities/FastFormat.h"

#include <wx/string.h>

#include <cstdarg>

// Colour index of a console line: 0-9 and 10-19 two sets of ten, 20 the default, -1 keeps the
// current one. A colour lasts for one line.
typedef int ConsoleColour;
enum : ConsoleColour
{
	Color_Current = -1,
	Color_EeText = 7,
	Color_IopText = 8,
	Color_Error = 11,
	Color_Warning = 15,
	Color_ThreadWarning = 18,
	Color_Default = 20,
};

// A plain record of output routines, replaced as a whole when the output target changes.
struct ConsoleWriter
{
	void (*WriteRaw)(const wxString& text);
	void (*WriteLn)(const wxString& text);
	void (*SetColour)(ConsoleColour colour);
	void (*WriteFromStdout)(const wxString& text);
	void (*Newline)();
	void (*SetTitle)(const wxString& title);
	// Tab stops added to every line printed through this record.
	int Indentation;

	// A copy of this record with the given indentation.
	ConsoleWriter Indent(int tabs = 1) const;
	wxString ApplyIndent(const wxString& text, int tabs) const;

	// Formats are narrow UTF-8, checked by the compiler; toolkit text goes in as utf8_str().
	// Every printer returns false, so a caller can return the result as its own failure.
	bool WriteLnV(const char* fmt, va_list args) const QN_PRINTF_FORMAT(2, 0);

	// One line in the thread's current colour.
	bool PrintLine(const char* fmt, ...) const QN_PRINTF_FORMAT(2, 3);
	// One line in the given colour; the previous colour is selected again afterwards.
	bool PrintLineColored(ConsoleColour colour, const char* fmt, ...) const QN_PRINTF_FORMAT(3, 4);
	bool PrintWarning(const char* fmt, ...) const QN_PRINTF_FORMAT(2, 3);
	bool PrintError(const char* fmt, ...) const QN_PRINTF_FORMAT(2, 3);

	bool operator==(const ConsoleWriter& other) const;
	bool operator!=(const ConsoleWriter& other) const { return !(*this == other); }
};

// User messages.
extern ConsoleWriter Console;
// Developer diagnostics: write only while DiagConsoleEnabled is set (test before formatting).
extern ConsoleWriter DiagConsole;
extern bool DiagConsoleEnabled;

// Writes to the debugger output (standard error); holds Console and DiagConsole at start.
extern const ConsoleWriter debuggerConsoleWriter;
// Gathers text until the first real writer is installed.
extern const ConsoleWriter startupBufferWriter;

// Installs the record into Console and DiagConsole. Text gathered by startupBufferWriter is
// passed once, in one WriteLn call, to the first other record installed, then dropped.
void consoleSetWriter(const ConsoleWriter& writer);
// Text held by startupBufferWriter and not yet replayed.
wxString consoleGetStartupBuffer();

const ConsoleWriter& consoleSetColour(ConsoleColour colour);
ConsoleColour consoleGetColour();
const ConsoleWriter& consoleAddIndent(int tabs);
int consoleGetIndent();

// Text printed by the emulated programs: written raw (no line end, no indentation).
void consoleWriteEeText(const wxString& text);
void consoleWriteIopText(const wxString& text);

// Selects a colour for the calling thread while it lives.
class ConsoleColourGuard
{
	ConsoleColour m_colour;
	ConsoleColour m_saved = Color_Default;
	bool m_applied = false;

public:
	explicit ConsoleColourGuard(ConsoleColour colour);
	virtual ~ConsoleColourGuard();
	ConsoleColourGuard(const ConsoleColourGuard&) = delete;
	ConsoleColourGuard& operator=(const ConsoleColourGuard&) = delete;
	void Leave();
};

// Indents the calling thread's lines while it lives.
class ConsoleIndentGuard
{
	int m_tabs;
	bool m_applied = false;

public:
	explicit ConsoleIndentGuard(int tabs = 1);
	virtual ~ConsoleIndentGuard();
	ConsoleIndentGuard(const ConsoleIndentGuard&) = delete;
	ConsoleIndentGuard& operator=(const ConsoleIndentGuard&) = delete;
	// Removes the indentation early; the number of tab stops removed (0 when already left).
	int Leave();
};

// --------------------------------------------------------------------------------------
//  Log sources
// --------------------------------------------------------------------------------------

struct LogSourceDescriptor
{
	const wchar_t* ShortName; // may be null: the display name is used
	const wchar_t* Name;
	const wchar_t* Description; // may be null
};

// A switchable message category. The caller tests IsActive before writing; writers do not.
class LogSourceBase
{
public:
	const LogSourceDescriptor* Descriptor;
	bool Enabled;

	explicit LogSourceBase(const LogSourceDescriptor& descriptor, bool enabled = false)
		: Descriptor(&descriptor), Enabled(enabled)
	{
	}

	virtual wxString GetCategory() const { return wxString(); }
	virtual bool IsActive() const { return Enabled; }
	virtual wxString GetShortName() const;
	virtual wxString GetName() const;
	// The translated description, or empty.
	virtual wxString GetDescription() const;
	virtual bool HasDescription() const;

};

// Console kind: lines go to Console in the source's default colour.
class LogSource : public LogSourceBase
{
public:
	ConsoleColour DefaultColour;

	explicit LogSource(const LogSourceDescriptor& descriptor, ConsoleColour defaultColour = Color_Default, bool enabled = false)
		: LogSourceBase(descriptor, enabled), DefaultColour(defaultColour)
	{
	}

	// Writes the finished text as one line, without indentation.
	virtual void DoWrite(const wxString& text) const;

	bool WriteColoredNarrowV(ConsoleColour colour, const char* fmt, va_list args) const QN_PRINTF_FORMAT(3, 0);
	bool WriteNarrowV(const char* fmt, va_list args) const QN_PRINTF_FORMAT(2, 0);
	bool WriteNarrow(const char* fmt, ...) const QN_PRINTF_FORMAT(2, 3);
	bool WriteColoredNarrow(ConsoleColour colour, const char* fmt, ...) const QN_PRINTF_FORMAT(3, 4);
	bool Warn(const char* fmt, ...) const QN_PRINTF_FORMAT(2, 3);
	bool Error(const char* fmt, ...) const QN_PRINTF_FORMAT(2, 3);

};

// Trace kind: narrow text with a prefix, written by DoWrite.
class TraceLogSource : public LogSourceBase
{
public:
	using LogSourceBase::LogSourceBase;

	virtual void ApplyPrefix(FastFormatNarrow& buffer) const {}
	virtual void DoWrite(const char* text) const = 0;

	bool WriteV(const char* fmt, va_list args) const QN_PRINTF_FORMAT(2, 0);
	bool Write(const char* fmt, ...) const QN_PRINTF_FORMAT(2, 3);

};

// Destructor guard: wrap the body of a destructor that calls code which may throw in
//   try { ... } QN_DESTRUCTOR_CATCHALL("Class::~Class")
#define QN_DESTRUCTOR_CATCHALL(name) \
	catch (const Exception::BaseException& ex) { consoleLogIgnoredException(name, ex); } \
	catch (const std::exception& ex) { consoleLogIgnoredException(name, ex); }

void consoleLogIgnoredException(const char* where, const Exception::BaseException& ex);
void consoleLogIgnoredException(const char* where, const std::exception& ex);
