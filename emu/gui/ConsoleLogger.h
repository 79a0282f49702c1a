// The program log: the console writers that send text to the log window, to the emulator log file
// "emuLog.txt", or to both; the log window with its queue, colour themes and menus; the choice of
// the writer in force; and the toolkit's own log messages routed into the console.
#pragma once

#include "gui/AppConfig.h"

#include "Utilities/Console.h"
#include "Utilities/Locks.h"

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdio>
#include <string>
#include <vector>

extern const ConsoleWriter logFileWriter;
extern const ConsoleWriter logWindowWriter;
extern const ConsoleWriter logWindowFileWriter;

// Writes UTF-8 bytes to the log file, "\r\n" becoming "\n".
void writeNarrowToLogFile(std::FILE* file, const char* utf8, size_t length);

// One run of queued text in one colour: its colour (-1 the colour in effect) and where its
// NUL-terminated text begins in the queue buffer.
struct LogColourSection
{
	int32_t colour;
	int32_t startPoint;
};

// Text attributes of the 21 console colours, with the fixed-pitch fonts.
class ProgramLogColourTable
{
public:
	explicit ProgramLogColourTable(int fontSize = 8);
	void SetFont(int fontSize);
	void SetColourScheme(bool dark);
	const wxTextAttr& operator[](ConsoleColour colour) const;

private:
	std::vector<wxTextAttr> m_table;
	wxFont m_font;
};

class ProgramLogFrame : public wxFrame
{
public:
	// The control holds at most this many characters: older lines are dropped before a batch.
	static constexpr int TextCap = 0x80000;
	// A writer off the GUI thread waits for a flush past this many queued characters or sections.
	static constexpr int QueueCharLimit = 0x100000;
	static constexpr int QueueSectionLimit = 256;

	ProgramLogFrame(wxWindow* parent, const wxString& title);
	~ProgramLogFrame() override;

	// Queues text in a colour (-1 the colour in effect); true when the caller waited for a flush.
	bool Write(ConsoleColour colour, const wxString& text);
	void Newline() { Write(Color_Current, L"\n"); }

	void OnLoggingChanged();
	wxTextCtrl* GetTextCtrl() const { return m_TextCtrl; }
	// The longest back-pressure wait a writer has seen (milliseconds).
	int64_t LongestWriterWait() const { return m_longestWait.load(); }

	// Moves the queued text into the control now (GUI thread).
	void FlushNow();

protected:
	static AppSettings::ProgramLogSettings& Options();

	void OnFlushEvent(wxCommandEvent& evt);
	void OnFlushUnlockerTimer(wxTimerEvent& evt);
	void DoFlushEvent(bool isPending);
	void DoFlushQueue();
	void DropOldestLines(long count);

	void OnCloseWindow(wxCloseEvent& evt);
	void OnMoveAround(wxMoveEvent& evt);
	void OnResize(wxSizeEvent& evt);
	void OnSetTitle(wxCommandEvent& evt);
	void OnSave(wxCommandEvent& evt);
	void OnClear(wxCommandEvent& evt);
	void OnFontSize(wxCommandEvent& evt);
	void OnToggleTheme(wxCommandEvent& evt);
	void OnToggleSource(wxCommandEvent& evt);
	void OnEnableAllLogging(wxCommandEvent& evt);
	void OnDisableAllLogging(wxCommandEvent& evt);

	void ApplyTheme(bool dark, bool chosenNow);

	wxTextCtrl* m_TextCtrl;
	// The title the window was made with; an empty console title shows it again.
	wxString m_ownTitle;
	wxTimer m_timer_FlushUnlocker;
	ProgramLogColourTable m_ColorTable;

	bool m_FlushRefreshLocked = false;
	bool m_PendingFlushMsg = false;
	int m_WaitingThreadsForFlush = 0;
	Threading::Semaphore m_sem_QueueFlushed;
	Threading::Mutex m_mtx_Queue;
	std::vector<LogColourSection> m_QueueColorSection;
	std::vector<wchar_t> m_QueueBuffer;
	int m_CurQueuePos = 0;
	std::atomic<int64_t> m_longestWait{0};
};

// Called when the user hides the log window (the main frame unchecks its "Show Console" item).
extern void (*programLogHiddenHook)();

// A docked log window sits against the main frame's right edge, tops level: its rectangle for the
// frame's rectangle and the log's size, and the square around its place within which a moved log
// window docks. The docked log stays inside the display's client area: it is narrowed (and made
// shorter), not below 160 by 160, and where even that does not fit it moves onto the display.
wxRect programLogDockRect(const wxRect& frame, const wxSize& size);
wxRect programLogDockSquare(const wxRect& frame);

// The application's side of the program log: the log window it holds, the program-log mutex and
// the standard-output redirectors; the operations that choose the writer in force.
namespace ProgramLogHost
{
// Opens the log window on the GUI thread (child of parent, title "Quarn Program Log").
ProgramLogFrame* OpenProgramLog(wxWindow* parent = nullptr);
ProgramLogFrame* GetProgramLog();
void OnProgramLogClosed(wxWindowID id);
// Installs the richest writer: window and file, file, window, or the debugger output.
void EnableAllLogging();
void DisableDiskLogging();
void DisableWindowLogging();
// From here on the log file's text is also written to the process's original standard output
// (a "-nogui" run shows its log on the terminal); EndLogCopy ends it with lastLine.
void CopyLogToStandardOutput();
void EndLogCopy(const wxString& lastLine);
// Queues an event for the log window; dropped when there is none.
void PostToProgramLog(wxEvent* evt);
Threading::RecursiveMutex& ProgramLogMutex();
// Stops the redirectors and forgets the window (clean-up at exit).
void Shutdown();
}

// Held by every window writer: off the GUI thread it holds the program-log mutex, so the window
// cannot be forgotten while it is used. Gives the window, or null.
class ScopedLogLock
{
	bool m_locked;

public:
	ScopedLogLock();
	~ScopedLogLock();
	ScopedLogLock(const ScopedLogLock&) = delete;
	ScopedLogLock& operator=(const ScopedLogLock&) = delete;
	ProgramLogFrame* WindowPtr;
};

// The toolkit's log messages into the console ("[wx] %s").
class ToolkitLogTarget : public wxLog
{
protected:
	void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};

// GTK's and GDK's warnings into the console ("[GTK] %s"), each kind once, whether GLib's plain or
// structured log gives them: texts that differ only in their numbers are one kind. Before it,
// they go to standard error at every redraw.
void installGtkWarningFilter();
// The kind of a toolkit warning: the text with every run of digits (and a leading minus) as "#".
std::string gtkWarningKind(const char* text);
