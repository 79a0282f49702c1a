// The program log window, its console writers and the choice of the writer in force.
#include "gui/ConsoleLogger.h"

#include "gui/MsgBoxes.h"
#include "gui/StdioRedirect.h"
#include "System/Base/TraceLog.h"
#include "Utilities/Console.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/textfile.h>
#include <wx/thread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <set>

namespace
{
// Menu ids of the log window.
enum
{
	// The four font ids must stay consecutive and in the order of the sizes table in OnFontSize:
	// the index there is the id minus MenuId_FontSize_Small, and one Bind range covers the first
	// to the last.
	MenuId_FontSize_Small = 16,
	MenuId_FontSize_Normal,
	MenuId_FontSize_Large,
	MenuId_FontSize_Huge,
	MenuId_ColorScheme_Light = 32,
	MenuId_ColorScheme_Dark,
	MenuId_LogSource_EnableAll = 48,
	MenuId_LogSource_DisableAll,
	MenuId_LogSource_Devel,
	MenuId_LogSource_CDVD_Info,
	// Slot n of the log source table has the id 256 + n, so id 259 is slot 3; OnToggleSource
	// subtracts the start to get the slot back.
	MenuId_LogSource_Start = 256,
	MenuId_Show = 5000,
	MenuId_Close = 5001,
	MenuId_Save = 5003,
	MenuId_Clear = 5034,
};

// Both events go through the frame's event queue, which lets a writer on another thread leave the
// control and the title bar to the GUI thread.
wxDEFINE_EVENT(EVT_LOG_FLUSH, wxCommandEvent);
wxDEFINE_EVENT(EVT_LOG_SETTITLE, wxCommandEvent);

bool onGuiThread()
{
	return wxThread::IsMain();
}

// ---- the log file -----------------------------------------------------------------------------

// The process's own standard output while the file's text is copied there ("-nogui"), else null.
// The lock keeps the copy open while a writer uses it: EndLogCopy closes it only under the lock.
std::atomic<std::FILE*> logCopy{nullptr};
std::mutex logCopyLock;

void writeLineTo(std::FILE* out, const char* utf8, size_t length, bool lineEnd)
{
	// One line stays whole when several threads write at once.
	flockfile(out);
	// The carriage return of each "\r\n" is dropped on the way, so the stream may receive fewer
	// than length bytes.
	writeNarrowToLogFile(out, utf8, length);
	if (lineEnd)
		std::fputc('\n', out);
	// An ended line (raw text, the guest's console output, ends its own) is out at once.
	if (lineEnd || std::memchr(utf8, '\n', length))
		std::fflush(out);
	funlockfile(out);
}

void writeToLogStreams(const char* utf8, size_t length, bool lineEnd)
{
	// A cancellation acting in a write below would unwind the thread with the stream still locked
	// (flockfile's lock is not let go by unwinding) and every later writer would wait for ever; it
	// acts at the thread's next cancellation point instead, after the whole line is out.
	Threading::ScopedCancelDisable noCancel;
	if (emuLogFile)
		writeLineTo(emuLogFile, utf8, length, lineEnd);
	// A first look without the lock spares the usual run, which has no copy, from taking it. The
	// pointer is read again under the lock because EndLogCopy may have closed the stream in
	// between.
	if (logCopy.load())
	{
		std::lock_guard<std::mutex> held(logCopyLock);
		if (std::FILE* out = logCopy.load())
			writeLineTo(out, utf8, length, lineEnd);
	}
}

// With no log file open nothing is written at all, not even to the copy on standard output.
void fileWriteRaw(const wxString& text)
{
	if (!emuLogFile)
		return;
	const wxScopedCharBuffer utf8 = text.utf8_str();
	writeToLogStreams(utf8.data(), utf8.length(), false);
}

void fileWriteLn(const wxString& text)
{
	if (!emuLogFile)
		return;
	const wxScopedCharBuffer utf8 = text.utf8_str();
	writeToLogStreams(utf8.data(), utf8.length(), true);
}

// An empty text with lineEnd set: writeLineTo adds the line feed and flushes.
void fileNewline()
{
	if (emuLogFile)
		writeToLogStreams("", 0, true);
}

// Colour changes need no action: the file has no colours, and the window writers ask
// consoleGetColour() at every write.
void ignoreColour(ConsoleColour) {}
void ignoreTitle(const wxString&) {}

// ---- the window --------------------------------------------------------------------------------

void windowQueue(ConsoleColour colour, const wxString& text)
{
	bool waited = false;
	{
		// On a worker thread the host mutex is held for the whole of Write, including its wait.
		// OnProgramLogClosed needs the same mutex, so the frame cannot go away under a writer that
		// is still inside it.
		ScopedLogLock lock;
		if (lock.WindowPtr)
			waited = lock.WindowPtr->Write(colour, text);
	}
	// A writer that waited lets the GUI thread work through its events before it goes on.
	if (waited && wxTheApp)
		wxWakeUpIdle();
}

void windowWriteRaw(const wxString& text)
{
	// The debugger console gets the text as well, whether or not a window exists to take it.
	debuggerConsoleWriter.WriteRaw(text);
	windowQueue(consoleGetColour(), text);
}

void windowWriteLn(const wxString& text)
{
	debuggerConsoleWriter.WriteLn(text);
	windowQueue(consoleGetColour(), text + L"\n");
}

void windowNewline()
{
	debuggerConsoleWriter.Newline();
	// A line feed has no visible colour, so it continues the section in progress instead of
	// starting a new one.
	windowQueue(Color_Current, L"\n");
}

void windowSetTitle(const wxString& title)
{
	// PostToProgramLog takes the event over: it is queued to the frame, or deleted when there is
	// none.
	wxCommandEvent* evt = new wxCommandEvent(EVT_LOG_SETTITLE);
	evt->SetString(title);
	ProgramLogHost::PostToProgramLog(evt);
}

void bothWriteRaw(const wxString& text)
{
	fileWriteRaw(text);
	windowQueue(consoleGetColour(), text);
}

void bothWriteLn(const wxString& text)
{
	fileWriteLn(text);
	windowQueue(consoleGetColour(), text + L"\n");
}

void bothNewline()
{
	fileNewline();
	windowQueue(Color_Current, L"\n");
}
} // namespace

// The three writers differ in where the text goes. Titles are dropped by the file writer and
// posted to the frame by the two window writers.
const ConsoleWriter logFileWriter = {fileWriteRaw, fileWriteLn, ignoreColour, fileWriteRaw, fileNewline, ignoreTitle, 0};
const ConsoleWriter logWindowWriter = {windowWriteRaw, windowWriteLn, ignoreColour, windowWriteRaw, windowNewline,
	windowSetTitle, 0};
const ConsoleWriter logWindowFileWriter = {bothWriteRaw, bothWriteLn, ignoreColour, bothWriteRaw, bothNewline,
	windowSetTitle, 0};

// Writes the stretches between dropped carriage returns. For "ab\r\ncd" the match is at index 2:
// "ab" is written, start becomes 3, and the last write puts out "\ncd". A carriage return with no
// line feed after it in the same text is kept.
void writeNarrowToLogFile(std::FILE* file, const char* utf8, size_t length)
{
	// Lines end in a line feed alone on this platform: the carriage return of "\r\n" is dropped.
	size_t start = 0;
	// Written as i + 1 < length, not i < length - 1, because length is unsigned and may be 0.
	for (size_t i = 0; i + 1 < length; i++)
	{
		if (utf8[i] != '\r' || utf8[i + 1] != '\n')
			continue;
		std::fwrite(utf8 + start, 1, i - start, file);
		start = i + 1;
	}
	std::fwrite(utf8 + start, 1, length - start, file);
}

// --------------------------------------------------------------------------------------
//  ProgramLogColourTable
// --------------------------------------------------------------------------------------

namespace
{
// The guest's text (7, 17: EE; 8, 18: IOP) is dark enough to read on the light background.
const unsigned char lightScheme[21][3] = {
	{0, 0, 0}, {0, 128, 0}, {128, 0, 0}, {0, 0, 128}, {160, 0, 160}, {160, 120, 0}, {108, 108, 108},
	{0, 110, 125}, {120, 100, 0}, {160, 160, 160}, {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128},
	{160, 0, 160}, {160, 120, 0}, {108, 108, 108}, {0, 110, 125}, {120, 100, 0}, {160, 160, 160}, {0, 0, 0}};
// Indexed by the same colour number as lightScheme, so a row added to one table is needed in the
// other, and in the count of 21 used by the loops and the bounds check.
const unsigned char darkScheme[21][3] = {
	{255, 255, 255}, {0, 160, 0}, {180, 0, 0}, {32, 32, 204}, {160, 0, 160}, {160, 120, 0}, {128, 128, 128},
	{128, 180, 180}, {180, 180, 128}, {160, 160, 160}, {255, 255, 255}, {180, 0, 0}, {0, 160, 0}, {32, 32, 204},
	{160, 0, 160}, {160, 120, 0}, {128, 128, 128}, {128, 180, 180}, {180, 180, 128}, {160, 160, 160},
	{208, 208, 208}};

const wxColour lightBackground(230, 235, 242);
} // namespace

// Sets fonts but no colours: the owner has to call SetColourScheme before it uses the table.
ProgramLogColourTable::ProgramLogColourTable(int fontSize)
	: m_table(21)
{
	SetFont(fontSize);
}

// Each entry is replaced as a whole, which also discards its text colour. A call to
// SetColourScheme must follow, as the frame does after every font change.
void ProgramLogColourTable::SetFont(int fontSize)
{
	m_font = fontMakeFixedWidth(fontSize, wxFONTWEIGHT_NORMAL);
	// Entries 10 to 19 are the bold ones and one point larger: with a font size of 8 they use 9.
	const wxFont bold = fontMakeFixedWidth(fontSize + 1, wxFONTWEIGHT_BOLD);
	for (int i = 0; i < 21; i++)
		m_table[i] = wxTextAttr(wxNullColour, wxNullColour, i >= 10 && i < 20 ? bold : m_font);
}

// Changes the text colour of the entries in place and leaves their fonts alone.
void ProgramLogColourTable::SetColourScheme(bool dark)
{
	const unsigned char(*scheme)[3] = dark ? darkScheme : lightScheme;
	for (int i = 0; i < 21; i++)
		m_table[i].SetTextColour(wxColour(scheme[i][0], scheme[i][1], scheme[i][2]));
}

const wxTextAttr& ProgramLogColourTable::operator[](ConsoleColour colour) const
{
	// A value outside the table, such as -1 or 21, gets the default entry instead of reading past
	// the end.
	return m_table[colour >= 0 && colour < 21 ? colour : Color_Default];
}

// --------------------------------------------------------------------------------------
//  ProgramLogFrame
// --------------------------------------------------------------------------------------

AppSettings::ProgramLogSettings& ProgramLogFrame::Options()
{
	// The record is read afresh each time: a settings load replaces it.
	return appSettings().ProgramLog;
}

// Starts as a function that does nothing, so OnCloseWindow can call it without a null test.
void (*programLogHiddenHook)() = [] {};

// Puts the log at the right edge of the frame, first shrinking it to the room left, then moving it
// back onto the display. With a frame at x 1000, 800 wide, on a display 1920 wide and a log 300
// wide: x is 1800, 120 pixels remain, the minimum makes the width 160, and x becomes 1760.
wxRect programLogDockRect(const wxRect& frame, const wxSize& size)
{
	const int minimum = 160;
	// The display is the one that holds the frame's top left corner; if that corner is on none,
	// the first display is used.
	const int display = wxDisplay::GetFromPoint(frame.GetTopLeft());
	const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
	const int right = area.x + area.width, bottom = area.y + area.height;
	wxRect log(frame.x + frame.width, frame.y, size.x, size.y);
	log.width = std::min(log.width, std::max(right - log.x, minimum));
	log.height = std::min(log.height, std::max(bottom - log.y, minimum));
	// Needed when the minimum size won above: the log then reaches past the display edge and has
	// to move back over the frame.
	log.x = std::min(log.x, right - log.width);
	log.y = std::min(log.y, bottom - log.height);
	return log;
}

// The 16 by 16 area around the frame's top right corner. For a frame whose right edge is at 1800
// and top at 100 it spans x 1791 to 1806 and y 92 to 107, so a log dropped within a few pixels of
// the corner docks.
wxRect programLogDockSquare(const wxRect& frame)
{
	return wxRect(frame.x + frame.width - 9, frame.y - 8, 16, 16);
}

ProgramLogFrame::ProgramLogFrame(wxWindow* parent, const wxString& title)
	: wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, L"frame")
	, m_TextCtrl(new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
		  wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2, wxDefaultValidator, L"text"))
	, m_ownTitle(title)
	, m_timer_FlushUnlocker(this)
	, m_ColorTable(Options().FontSize)
{
	// Any stored theme other than "Dark" counts as the light one.
	const bool dark = Options().Theme == L"Dark";
	m_ColorTable.SetColourScheme(dark);
	m_TextCtrl->SetBackgroundColour(dark ? wxColour(0, 0, 0) : lightBackground);
	m_TextCtrl->SetDefaultStyle(m_ColorTable[Color_Default]);
	m_TextCtrl->SetFont(m_ColorTable[Color_Default].GetFont());

	wxMenuBar* bar = new wxMenuBar;
	wxMenu* log = new wxMenu;
	wxMenu* appearance = new wxMenu;
	wxMenu* sources = new wxMenu;
	log->Append(MenuId_Save, _("&Save..."), _("Save log contents to file"));
	log->Append(MenuId_Clear, _("C&lear"), _("Clear the log window contents"));
	log->AppendSeparator();
	log->AppendSubMenu(appearance, _("Appearance"));
	log->AppendSeparator();
	log->Append(MenuId_Close, _("&Close"), _("Close this log window; contents are preserved"));

	appearance->AppendRadioItem(MenuId_FontSize_Small, _("Small"), _("Fits a lot of log in a microcosmically small area."))
		->Check(Options().FontSize == 7);
	appearance->AppendRadioItem(MenuId_FontSize_Normal, _("Normal"), _("It's what I use (the programmer guy)."))
		->Check(Options().FontSize == 8);
	appearance->AppendRadioItem(MenuId_FontSize_Large, _("Large"), _("Its nice and readable."))
		->Check(Options().FontSize == 10);
	appearance->AppendRadioItem(MenuId_FontSize_Huge, _("Huge"), _("In case you have a really high res display."))
		->Check(Options().FontSize == 12);
	// The separator also ends the radio group: without it the font sizes and the themes would be
	// one group, with a single choice between them.
	appearance->AppendSeparator();
	appearance->AppendRadioItem(MenuId_ColorScheme_Light, _("Light theme"), _("Default soft-tone color scheme."));
	appearance->AppendRadioItem(MenuId_ColorScheme_Dark, _("Dark theme"),
		_("Classic black color scheme for people who enjoy having text seared into their optic nerves."));
	appearance->AppendSeparator();
	wxMenuItem* onTop = appearance->AppendCheckItem(wxID_ANY, _("Always on Top"),
		_("When checked the log window will be visible over other foreground windows."));
	// Only the window style changes; the choice is not stored in the settings. The id comes from
	// the item because wxID_ANY had the toolkit assign one.
	Bind(wxEVT_MENU, [this](wxCommandEvent& evt) {
		SetWindowStyleFlag(evt.IsChecked() ? GetWindowStyleFlag() | wxSTAY_ON_TOP : GetWindowStyleFlag() & ~wxSTAY_ON_TOP);
	}, onTop->GetId());

	sources->AppendCheckItem(MenuId_LogSource_Devel, _("Dev/Verbose"), _("Shows Quarn developer logs"));
	sources->AppendCheckItem(MenuId_LogSource_CDVD_Info, _("CDVD reads"), _("Shows disk read activity"));
	sources->AppendSeparator();
	const auto& table = consoleLogSourceTable();
	for (int slot = 0; slot < ConsoleLogSourceSlots; slot++)
	{
		// An empty slot becomes a separator but still uses up its number, which keeps menu id and
		// slot in step.
		if (!table[slot])
			sources->AppendSeparator();
		else
			sources->AppendCheckItem(MenuId_LogSource_Start + slot, table[slot]->GetName(), table[slot]->GetDescription());
	}
	sources->AppendSeparator();
	sources->Append(MenuId_LogSource_EnableAll, _("Enable all"), _("Enables all log source filters."));
	sources->Append(MenuId_LogSource_DisableAll, _("Disable all"), _("Disables all log source filters."));
	bar->Append(log, _("&Log"));
	bar->Append(sources, _("&Sources"));
	SetMenuBar(bar);
	CreateStatusBar(1);

	const AppSettings::ProgramLogSettings& o = Options();
	// Place and visibility are set before the move and size handlers are bound, so events raised
	// within these calls do not write to the settings being read here.
	SetSize(wxRect(o.DisplayPosition, o.DisplaySize));
	Show(o.Visible);

	Bind(wxEVT_MENU, [this](wxCommandEvent&) { Show(); }, MenuId_Show);
	Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(false); }, MenuId_Close);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnSave, this, MenuId_Save);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnClear, this, MenuId_Clear);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnFontSize, this, MenuId_FontSize_Small, MenuId_FontSize_Huge);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnToggleTheme, this, MenuId_ColorScheme_Light, MenuId_ColorScheme_Dark);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnToggleSource, this, MenuId_LogSource_Devel, MenuId_LogSource_CDVD_Info);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnToggleSource, this, MenuId_LogSource_Start,
		MenuId_LogSource_Start + ConsoleLogSourceSlots - 1);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnEnableAllLogging, this, MenuId_LogSource_EnableAll);
	Bind(wxEVT_MENU, &ProgramLogFrame::OnDisableAllLogging, this, MenuId_LogSource_DisableAll);
	Bind(wxEVT_CLOSE_WINDOW, &ProgramLogFrame::OnCloseWindow, this);
	Bind(wxEVT_MOVE, &ProgramLogFrame::OnMoveAround, this);
	Bind(wxEVT_SIZE, &ProgramLogFrame::OnResize, this);
	Bind(EVT_LOG_SETTITLE, &ProgramLogFrame::OnSetTitle, this);
	Bind(EVT_LOG_FLUSH, &ProgramLogFrame::OnFlushEvent, this);
	Bind(wxEVT_TIMER, &ProgramLogFrame::OnFlushUnlockerTimer, this);

	// The check marks can be set only now, with the menu bar attached, since OnLoggingChanged
	// reaches the items through GetMenuBar().
	OnLoggingChanged();
	GetMenuBar()->Check(dark ? MenuId_ColorScheme_Dark : MenuId_ColorScheme_Light, true);
}

// Runs on the GUI thread, where ScopedLogLock takes no mutex; OnProgramLogClosed takes it and so
// waits for a writer still in Write. After a forced close the host has already forgotten the
// window, and the call returns without effect.
ProgramLogFrame::~ProgramLogFrame()
{
	m_timer_FlushUnlocker.Stop();
	ScopedLogLock lock;
	ProgramLogHost::OnProgramLogClosed(GetId());
}

// Copies the state of the sources into the menu, never the other way. Code that changes a source
// outside the menu has to call it, or the check marks go stale.
void ProgramLogFrame::OnLoggingChanged()
{
	wxMenuBar* bar = GetMenuBar();
	bar->Check(MenuId_LogSource_Devel, DiagConsoleEnabled);
	bar->Check(MenuId_LogSource_CDVD_Info, appSettings().VmOptions.CdvdVerboseReads);
	const auto& table = consoleLogSourceTable();
	for (int slot = 0; slot < ConsoleLogSourceSlots; slot++)
	{
		if (table[slot])
			bar->Check(MenuId_LogSource_Start + slot, table[slot]->Enabled);
	}
}

// Queues text from any thread and sees to it that a flush is on its way. True means that the
// caller was held back by a full queue and then released by a flush; a wait that timed out returns
// false.
bool ProgramLogFrame::Write(ConsoleColour colour, const wxString& text)
{
	Threading::ScopedMutexLock lock(m_mtx_Queue);

	// A section is a run of text in one colour. Color_Current joins the section in progress, or
	// opens one if the queue is empty.
	if (m_QueueColorSection.empty() || (colour != Color_Current && colour != m_QueueColorSection.back().colour))
	{
		// Each section ends in a zero that the next one must not overwrite. "ab" in red and "cd"
		// in green are stored as a, b, 0, c, d, 0 with start points 0 and 3, and the position ends
		// at 5.
		if (!m_QueueColorSection.empty())
			++m_CurQueuePos;  // past the terminator of the previous section
		m_QueueColorSection.push_back(LogColourSection{colour, m_CurQueuePos});
	}

	const wxWCharBuffer wide = text.wc_str();
	const size_t length = wide.length();
	// Grows in steps of 8192 characters, with one place for the terminator: a need of 8193 gives
	// 16384.
	if (m_QueueBuffer.size() < m_CurQueuePos + length + 1)
		m_QueueBuffer.resize((m_CurQueuePos + length + 1 + 8191) & ~size_t(8191));
	std::copy(wide.data(), wide.data() + length, m_QueueBuffer.begin() + m_CurQueuePos);
	m_CurQueuePos += int(length);
	// The terminator is not counted in the position, so more text in the same colour overwrites it
	// and the section stays one string.
	m_QueueBuffer[m_CurQueuePos] = 0;

	const bool gui = onGuiThread();
	// At most one flush message is under way. The flag stays set through the 100 ms pause after a
	// flush, and text queued then is picked up by the timer.
	if (!m_PendingFlushMsg)
	{
		m_PendingFlushMsg = true;
		// OnFlushEvent ends up in DoFlushEvent, which takes this same mutex, so it has to be let
		// go first.
		lock.Release();
		if (gui)
		{
			wxCommandEvent evt(EVT_LOG_FLUSH);
			OnFlushEvent(evt);
			return false;
		}
		GetEventHandler()->QueueEvent(new wxCommandEvent(EVT_LOG_FLUSH));
		lock.Relock();
	}
	// The GUI thread is the one that empties the queue; if it waited here, nothing could release
	// it before the timeout.
	if (gui)
		return false;

	// Holds back a writer that outruns the window, either by characters or by sections, since each
	// section costs an append of its own.
	if (m_CurQueuePos > QueueCharLimit || m_QueueColorSection.size() > size_t(QueueSectionLimit))
	{
		// Counted while the mutex is still held, so that the next flush knows it owes this writer
		// a post. The mutex is then released, or that flush could not start.
		++m_WaitingThreadsForFlush;
		lock.Release();
		const auto start = std::chrono::steady_clock::now();
		// The limit matters because the caller holds the host mutex: a GUI thread that wants that
		// mutex to close the window would otherwise wait for a writer that waits for the GUI
		// thread.
		const bool posted = m_sem_QueueFlushed.TimedWaitNoYield(Threading::milliseconds(250));
		const int64_t waited =
			std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
		int64_t longest = m_longestWait.load();
		// Raises the shared maximum without a lock. When another writer gets in first, the failed
		// exchange reloads longest and the comparison is made again.
		while (waited > longest && !m_longestWait.compare_exchange_weak(longest, waited))
		{
		}
		if (posted)
			return true;
		// Timed out: the writer takes itself off the count. If a flush has meanwhile brought the
		// count to zero, its post is already there and is used up below, or it would release a
		// later writer too early.
		lock.Relock();
		if (m_WaitingThreadsForFlush > 0)
			--m_WaitingThreadsForFlush;
		else
			m_sem_QueueFlushed.TimedWaitNoYield(Threading::milliseconds(0));  // a flush counted this writer just now
	}
	return false;
}

// Flushes at once, then blocks further flush messages for 100 ms. A burst of writes thus shows its
// first text immediately and the rest in batches.
void ProgramLogFrame::OnFlushEvent(wxCommandEvent&)
{
	if (m_FlushRefreshLocked)
		return;
	DoFlushEvent(true);
	m_FlushRefreshLocked = true;
	m_timer_FlushUnlocker.StartOnce(100);
}

void ProgramLogFrame::OnFlushUnlockerTimer(wxTimerEvent&)
{
	// The pause is over. Passing false clears the pending flag, so the next write posts a message
	// again.
	m_FlushRefreshLocked = false;
	DoFlushEvent(false);
}

// Flushes out of turn and passes the flag on as it is: a message already posted, or a running
// pause, stays accounted for.
void ProgramLogFrame::FlushNow()
{
	DoFlushEvent(m_PendingFlushMsg);
}

void ProgramLogFrame::DoFlushEvent(bool isPending)
{
	// A call that arrives while text is being added returns at once instead of entering the
	// half-processed queue. The counter is a plain static without a lock, so flushing belongs to
	// the GUI thread alone.
	static int recursion = 0;
	if (recursion > 0)
		return;
	++recursion;
	{
		Threading::ScopedMutexLock lock(m_mtx_Queue);
		if (m_CurQueuePos != 0)
			DoFlushQueue();
		// The writers that wait were counted here; each gets one post (a semaphore's count never
		// tells how many threads block on it).
		for (; m_WaitingThreadsForFlush > 0; --m_WaitingThreadsForFlush)
			m_sem_QueueFlushed.Post();
		// Set under the same lock that emptied the queue, so no writer can add text between the
		// two and miss its flush.
		m_PendingFlushMsg = isPending;
	}
	--recursion;
}

// Removes at least count characters from the start. With count 100 and the next line feed at
// position 130, positions 0 to 130 go and the text begins with the following line. Without any
// further line feed everything goes.
void ProgramLogFrame::DropOldestLines(long count)
{
	const long last = m_TextCtrl->GetLastPosition();
	if (count >= last)
	{
		m_TextCtrl->Clear();
		return;
	}
	// Up to the end of the line that holds the cut, so no line is left half.
	long cut = count;
	// The search reads 4096 characters at a time, so finding a nearby line end does not copy the
	// whole log out of the control.
	const long window = 4096;
	while (cut < last)
	{
		const wxString piece = m_TextCtrl->GetRange(cut, std::min(last, cut + window));
		const size_t nl = piece.find(L'\n');
		if (nl != wxString::npos)
		{
			cut += long(nl) + 1;
			break;
		}
		// No line feed in this piece: go on behind it. An empty piece would not advance the cut,
		// hence the exit below.
		cut += long(piece.length());
		if (piece.empty())
			break;
	}
	m_TextCtrl->Remove(0, std::min(cut, last));
}

// Moves the queue into the text control. The caller holds the queue mutex and has checked that the
// queue is not empty.
void ProgramLogFrame::DoFlushQueue()
{
	// Counts the terminators between sections too, so it can be slightly more than the characters
	// shown; the cap is therefore reached a little early, not late.
	const int len = m_CurQueuePos;
	long last = m_TextCtrl->GetLastPosition();
	if (len + last > TextCap)
	{
		// The oldest lines go, at least 0x20000 characters at a time so trims stay rare; a batch
		// larger than the cap replaces everything.
		if (len >= TextCap - 10)
			m_TextCtrl->Clear();
		else
			DropOldestLines(std::max<long>(len + last - TextCap, std::min<long>(0x20000, last)));
		last = m_TextCtrl->GetLastPosition();
	}
	m_TextCtrl->SetInsertionPoint(last);

	// Many sections mean many appends; above 64 the control is frozen so that it redraws once at
	// the end.
	const bool freeze = m_QueueColorSection.size() > 64;
	if (freeze)
		m_TextCtrl->Freeze();
	for (const LogColourSection& section : m_QueueColorSection)
	{
		// A first section in Color_Current keeps the style left by the previous flush, so text
		// continues in its colour across flushes.
		if (section.colour != Color_Current)
			m_TextCtrl->SetDefaultStyle(m_ColorTable[section.colour]);
		// Reads up to the section's terminating zero, which is why Write has to keep one behind
		// every section.
		m_TextCtrl->AppendText(wxString(&m_QueueBuffer[section.startPoint]));
	}
	if (freeze)
		m_TextCtrl->Thaw();
	m_TextCtrl->ShowPosition(m_TextCtrl->GetLastPosition());
	m_QueueColorSection.clear();
	// The buffer keeps its size for the next batch; resetting the position is enough to make it
	// empty.
	m_CurQueuePos = 0;
}

void ProgramLogFrame::OnCloseWindow(wxCloseEvent& evt)
{
	// A close that can be vetoed just hides the window, so its text is kept and logging into it
	// goes on. The hook is called after Visible is cleared and therefore sees the new setting.
	if (evt.CanVeto())
	{
		Show(false);
		Options().Visible = false;
		programLogHiddenHook();
		evt.Veto();
		return;
	}
	{
		// A forced close: the host forgets the frame before Destroy(), so writers stop finding it
		// while it waits to be deleted.
		ScopedLogLock lock;
		ProgramLogHost::OnProgramLogClosed(GetId());
	}
	Destroy();
}

void ProgramLogFrame::OnMoveAround(wxMoveEvent& evt)
{
	evt.Skip();
	// Moves of a hidden or minimised window are not the user's placement and must not replace the
	// stored position.
	if (IsBeingDeleted() || !IsShown() || IsIconized())
		return;
	if (wxWindow* parent = GetParent())
	{
		const wxRect p = parent->GetScreenRect();
		// Docking is decided afresh on each move: dragging the log out of the square undocks it.
		// The position is stored last, so a docked log stores the place it was snapped to.
		Options().AutoDock = programLogDockSquare(p).Contains(GetScreenPosition());
		if (Options().AutoDock)
			SetSize(programLogDockRect(p, GetSize()));
	}
	Options().DisplayPosition = GetPosition();
}

void ProgramLogFrame::OnResize(wxSizeEvent& evt)
{
	Options().DisplaySize = GetSize();
	evt.Skip();
}

void ProgramLogFrame::OnSetTitle(wxCommandEvent& evt)
{
	// A run with nothing to name (an ELF the game database does not know) leaves no text: the
	// window keeps a title rather than showing none.
	const wxString& title = evt.GetString();
	SetTitle(title.IsEmpty() ? m_ownTitle : title);
}

void ProgramLogFrame::OnSave(wxCommandEvent&)
{
	const wxString name = wxSaveFileSelector(L"log", L"txt", L"log.txt", this);
	if (name.empty())
		return;
	std::FILE* out = nullptr;
	if (wxFileExists(name))
	{
		MessageBoxButtons buttons;
		buttons.Yes().No().Cancel();
		const int answer = Msgbox::ShowModal(_("Save log question"),
			wxString::Format(_("Append log to file '%s' (choosing [No] will overwrite it)?"), name), buttons);
		if (answer == wxID_CANCEL)
			return;
		// Yes appends and No truncates. Both use binary mode, since the line ends are written out
		// in full below.
		out = std::fopen(name.utf8_str(), answer == wxID_YES ? "ab" : "wb");
	}
	else
		out = std::fopen(name.utf8_str(), "wb");
	if (!out)
	{
		wxLogError(_("Can't save log contents to file."));
		return;
	}
	for (int line = 0; line < m_TextCtrl->GetNumberOfLines(); line++)
	{
		const wxScopedCharBuffer text = (m_TextCtrl->GetLineText(line) + L"\r\n").utf8_str();
		// A short write, such as on a full disk, is reported once and ends the loop; the file is
		// still closed and keeps the lines already written.
		if (std::fwrite(text.data(), 1, text.length(), out) != text.length())
		{
			wxLogError(_("Can't save log contents to file."));
			break;
		}
	}
	std::fclose(out);
}

void ProgramLogFrame::OnClear(wxCommandEvent&)
{
	// Clears the shown text alone; text still in the queue appears with the next flush.
	m_TextCtrl->Clear();
}

void ProgramLogFrame::OnFontSize(wxCommandEvent& evt)
{
	// In the order of the menu ids: the item Large is offset 2 and gives 10. An id outside the
	// four falls back to 8.
	static const int sizes[] = {7, 8, 10, 12};
	const int id = evt.GetId() - MenuId_FontSize_Small;
	const int size = id >= 0 && id < 4 ? sizes[id] : 8;
	if (size == Options().FontSize)
		return;
	Options().FontSize = size;
	// The font has to come first, because SetFont wipes the colours that SetColourScheme then
	// restores.
	m_ColorTable.SetFont(size);
	m_ColorTable.SetColourScheme(Options().Theme == L"Dark");
	m_TextCtrl->SetDefaultStyle(m_ColorTable[Color_Default]);
}

// Recolours the table and the background. chosenNow selects the dark grey used for a choice from
// the menu; without it the dark background is the black that the constructor sets.
void ProgramLogFrame::ApplyTheme(bool dark, bool chosenNow)
{
	m_ColorTable.SetColourScheme(dark);
	const wxColour background = dark ? (chosenNow ? wxColour(24, 24, 24) : wxColour(0, 0, 0)) : lightBackground;
	m_TextCtrl->SetBackgroundColour(background);
	// The toolkit gives every run of text the background in force when it was added: the text
	// already shown takes the new one too.
	m_TextCtrl->SetStyle(0, m_TextCtrl->GetLastPosition(), wxTextAttr(wxNullColour, background));
	m_TextCtrl->Refresh();
}

void ProgramLogFrame::OnToggleTheme(wxCommandEvent& evt)
{
	const bool dark = evt.GetId() == MenuId_ColorScheme_Dark;
	// Applied even if the theme is the stored one already; the early return below skips just the
	// storing and the rebuilding of the table.
	ApplyTheme(dark, true);
	const wxString theme = dark ? L"Dark" : L"Default";
	if (theme == Options().Theme)
		return;
	Options().Theme = theme;
	m_ColorTable.SetFont(Options().FontSize);
	m_ColorTable.SetColourScheme(dark);
	m_TextCtrl->SetDefaultStyle(m_ColorTable[Color_Default]);
}

void ProgramLogFrame::OnToggleSource(wxCommandEvent& evt)
{
	const int id = evt.GetId();
	if (id == MenuId_LogSource_Devel)
		DiagConsoleEnabled = evt.IsChecked();
	else if (id == MenuId_LogSource_CDVD_Info)
	{
		// Written to both records: the settings, so that the choice is kept there, and the
		// emulator's own configuration, so that it counts without an apply.
		appSettings().VmOptions.CdvdVerboseReads = evt.IsChecked();
		g_emuConfig.CdvdVerboseReads = evt.IsChecked();
	}
	else if (id >= MenuId_LogSource_Start && id < MenuId_LogSource_Start + ConsoleLogSourceSlots)
	{
		// Separator slots hold null and have no source to switch.
		if (LogSource* source = consoleLogSourceTable()[id - MenuId_LogSource_Start])
			source->Enabled = evt.IsChecked();
	}
}

// Covers the sources of the table; the Dev/Verbose and CDVD switches are separate and stay as they
// are.
void ProgramLogFrame::OnEnableAllLogging(wxCommandEvent&)
{
	for (LogSource* source : consoleLogSourceTable())
		if (source)
			source->Enabled = true;
	OnLoggingChanged();
}

void ProgramLogFrame::OnDisableAllLogging(wxCommandEvent&)
{
	for (LogSource* source : consoleLogSourceTable())
		if (source)
			source->Enabled = false;
	OnLoggingChanged();
}

// --------------------------------------------------------------------------------------
//  ProgramLogHost
// --------------------------------------------------------------------------------------

namespace
{
// The mutex guards frame and frameId, which are set and cleared together. It is recursive, so a
// thread that already holds it can write to the log without blocking itself.
struct HostState
{
	Threading::RecursiveMutex mutex;
	ProgramLogFrame* frame = nullptr;
	wxWindowID frameId = wxID_NONE;
	std::unique_ptr<StdioRedirector> stdoutRedirect;
	std::unique_ptr<StdioRedirector> stderrRedirect;
};

HostState& host()
{
	static HostState* state = new HostState;  // lives to the end: writers may run during exit
	return *state;
}

// Creates each redirection once and keeps it until Shutdown, however often the writer changes.
void ensureRedirectors()
{
	HostState& h = host();
	if (!h.stdoutRedirect)
		h.stdoutRedirect.reset(newStdioRedirector(StdioStream::Stdout));
	if (!h.stderrRedirect)
		h.stderrRedirect.reset(newStdioRedirector(StdioStream::Stderr));
}

// Runs as a static initialiser and fills two function pointers, through which other code can
// switch logging without knowing the log window.
const bool hooksInstalled = [] {
	appEnableAllLogging = ProgramLogHost::EnableAllLogging;
	appDisableDiskLogging = ProgramLogHost::DisableDiskLogging;
	return true;
}();
} // namespace

Threading::RecursiveMutex& ProgramLogHost::ProgramLogMutex()
{
	return host().mutex;
}

// Creates the frame on the first call; later calls return the same frame and ignore the parent.
// The writer is chosen after the lock is released, when the frame is already known to the host.
ProgramLogFrame* ProgramLogHost::OpenProgramLog(wxWindow* parent)
{
	(void)hooksInstalled;
	{
		Threading::ScopedMutexLock lock(host().mutex);
		if (!host().frame)
		{
			host().frame = new ProgramLogFrame(parent, L"Quarn Program Log");
			host().frameId = host().frame->GetId();
		}
	}
	EnableAllLogging();
	return host().frame;
}

ProgramLogFrame* ProgramLogHost::GetProgramLog()
{
	HostState& h = host();
	// The id is looked up among the living windows, so a frame that has been destroyed gives null
	// and not a dangling pointer.
	if (h.frameId == wxID_NONE || !wxWindow::FindWindowById(h.frameId))
		return nullptr;
	return h.frame;
}

void ProgramLogHost::OnProgramLogClosed(wxWindowID id)
{
	{
		Threading::ScopedMutexLock lock(host().mutex);
		// A window other than the registered one has no effect: the late destructor of an old
		// frame cannot unregister a newer one, and a second report for the same frame is ignored.
		if (host().frameId != id || id == wxID_NONE)
			return;
		host().frame = nullptr;
		host().frameId = wxID_NONE;
	}
	DisableWindowLogging();
}

// Chooses the writer from what exists: file and window give both, one alone gives that one, and
// neither gives the debugger console. The redirections are created only when there is a log to
// receive their text.
void ProgramLogHost::EnableAllLogging()
{
	(void)hooksInstalled;
	const bool window = host().frame != nullptr;
	if (emuLogFile)
	{
		ensureRedirectors();
		consoleSetWriter(window ? logWindowFileWriter : logFileWriter);
	}
	else if (window)
	{
		ensureRedirectors();
		consoleSetWriter(logWindowWriter);
	}
	else
		consoleSetWriter(debuggerConsoleWriter);
}

// Takes the file out of the writer in force but leaves emuLogFile itself open and set.
void ProgramLogHost::DisableDiskLogging()
{
	consoleSetWriter(GetProgramLog() ? logWindowWriter : debuggerConsoleWriter);
	wxMilliSleep(5);
}

void ProgramLogHost::DisableWindowLogging()
{
	consoleSetWriter(emuLogFile ? logFileWriter : debuggerConsoleWriter);
}

void ProgramLogHost::CopyLogToStandardOutput()
{
	if (logCopy.load())
		return;
	// The standard output the process was given: the redirection of stdout keeps a copy of it.
	HostState& h = host();
	// With a redirection in place, descriptor 1 no longer leads to the output the process was
	// started with, so the kept original is used.
	const int original = h.stdoutRedirect ? h.stdoutRedirect->OriginalFd() : STDOUT_FILENO;
	// A duplicate lets EndLogCopy close its stream without closing the process's own output. The
	// number is 3 or higher, clear of the standard streams, and child processes started with exec
	// do not inherit it.
	const int fd = original >= 0 ? fcntl(original, F_DUPFD_CLOEXEC, 3) : -1;
	std::FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
	// If no stream could be made, the duplicate is closed here and logCopy stays null, which
	// simply means no copy.
	if (!out && fd >= 0)
		close(fd);
	logCopy.store(out);
}

void ProgramLogHost::EndLogCopy(const wxString& lastLine)
{
	// A writer still using the copy finishes its line first.
	std::lock_guard<std::mutex> held(logCopyLock);
	// Taken and cleared under the lock: writers that come later find null, and the last line
	// follows all log text. A second call finds null and does nothing.
	std::FILE* out = logCopy.exchange(nullptr);
	if (!out)
		return;
	if (!lastLine.empty())
		std::fprintf(out, "%s\n", lastLine.utf8_str().data());
	std::fclose(out);
}

// Takes ownership of the event in either case, so the caller must not use it afterwards.
void ProgramLogHost::PostToProgramLog(wxEvent* evt)
{
	ProgramLogFrame* frame = GetProgramLog();
	if (frame)
		frame->GetEventHandler()->QueueEvent(evt);
	else
		delete evt;
}

void ProgramLogHost::Shutdown()
{
	HostState& h = host();
	// The order matters: the writer is switched first, so new text no longer heads for the window
	// or the file; then the redirections end. The mutex is taken last, so it cannot block a log
	// write that the redirections still have to finish.
	consoleSetWriter(debuggerConsoleWriter);
	h.stderrRedirect.reset();
	h.stdoutRedirect.reset();
	Threading::ScopedMutexLock lock(h.mutex);
	h.frame = nullptr;
	h.frameId = wxID_NONE;
}

// --------------------------------------------------------------------------------------
//  ScopedLogLock, ToolkitLogTarget
// --------------------------------------------------------------------------------------

ScopedLogLock::ScopedLogLock()
	: m_locked(!onGuiThread())
{
	// The GUI thread goes without the mutex. A worker may hold it while it waits in Write for a
	// flush, and the GUI thread would then stall until that wait times out.
	if (m_locked)
		host().mutex.Acquire();
	// Read after the mutex is taken, so on a worker thread the pointer stays valid for as long as
	// this object lives.
	WindowPtr = host().frame;
}

ScopedLogLock::~ScopedLogLock()
{
	// The choice made in the constructor is kept in m_locked, so the release matches it exactly.
	if (m_locked)
		host().mutex.Unlock();
}

void ToolkitLogTarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
	switch (level)
	{
		// The message is passed as an argument and not as the format, so a percent sign in it is
		// printed as it is.
		case wxLOG_Error: Console.PrintError("[wx] %s", msg.utf8_str().data()); break;
		case wxLOG_Warning: Console.PrintWarning("[wx] %s", msg.utf8_str().data()); break;
		case wxLOG_Info:
			if (!wxLog::GetVerbose())
				break;
			// fall through
		case wxLOG_Message: Console.PrintLine("[wx] %s", msg.utf8_str().data()); break;
		case wxLOG_Debug:
		case wxLOG_Trace:
			// Debug and trace records go to the debugger console with a time stamp, and not to the
			// log window or file.
			debuggerConsoleWriter.WriteRaw(wxDateTime(info.timestamp).FormatISOCombined(' ') + L" " + msg + L"\n");
			break;
		default: break;
	}
}

// --------------------------------------------------------------------------------------
//  GTK warnings
// --------------------------------------------------------------------------------------

std::string gtkWarningKind(const char* text)
{
	// Replaces every number by '#', so that warnings differing only in their numbers count as one
	// kind: "width -5 and height 12.5" becomes "width # and height #". A null text gives an empty
	// kind.
	std::string kind;
	for (const char* p = text ? text : ""; *p; ++p)
	{
		const bool number = std::isdigit(uint8_t(*p)) || (*p == '-' && std::isdigit(uint8_t(p[1])));
		if (!number)
		{
			kind += *p;
			continue;
		}
		kind += '#';
		++p;
		while (*p && (std::isdigit(uint8_t(*p)) || *p == '.'))
			++p;
		// The inner loop stopped on the first character after the number; one step back lets the
		// outer loop's increment land on it instead of skipping it.
		--p;
	}
	return kind;
}

namespace
{
// GLib's log handler type and the levels handled (G_LOG_LEVEL_CRITICAL, _WARNING, _MESSAGE), from
// the process's own symbols: no GLib headers needed.
using GLogFunc = void (*)(const char* domain, int level, const char* message, void* data);
using GLogSetHandler = unsigned (*)(const char* domain, int levels, GLogFunc handler, void* data);
constexpr int glibLevels = (1 << 3) | (1 << 4) | (1 << 5);

// Used for both routes, the plain handlers and the structured writer, so a domain added here is
// filtered in both.
const char* const filteredDomains[] = {"Gtk", "Gdk", "GLib-GObject"};

void gtkWarningToConsole(const char* domain, int, const char* message, void*)
{
	static std::mutex lock;
	static std::set<std::string> seen;
	{
		// The lock covers the set alone. Printing happens after it is released, so a warning
		// raised while printing can come back in here without blocking on a mutex its own thread
		// holds.
		std::lock_guard<std::mutex> guard(lock);
		// The domain is part of the key: the same text from Gtk and from Gdk is logged once for
		// each.
		if (!seen.insert(std::string(domain ? domain : "") + ":" + gtkWarningKind(message)).second)
			return;
	}
	Console.PrintWarning("[GTK] %s (further warnings of this kind are not logged)", message ? message : "");
}

// GTK 3 logs through GLib's structured log (g_log_structured), which passes the handlers of
// g_log_set_handler by: its writer takes the same domains and levels, the rest goes on to GLib's
// default writer. GLogField and the writer's types as GLib declares them.
struct GLogField
{
	const char* key;
	const void* value;
	ssize_t length;
};
using GLogWriterFunc = int (*)(int level, const GLogField* fields, size_t count, void* data);
using GLogSetWriterFunc = void (*)(GLogWriterFunc writer, void* data, void (*destroy)(void*));
constexpr int glibFatalFlag = 1 << 1;
constexpr int glibWriterHandled = 1;
// Set before gtkStructuredToConsole is installed, since that function calls it without a null
// test.
GLogWriterFunc defaultWriter;

std::string fieldText(const GLogField& field)
{
	const char* text = static_cast<const char*>(field.value);
	if (!text)
		return std::string();
	// A negative length marks a zero-terminated string; otherwise exactly that many bytes are
	// taken, as no terminator is promised.
	return field.length < 0 ? std::string(text) : std::string(text, size_t(field.length));
}

// Picks domain and text out of the fields. Records of the listed domains and levels go to the
// console and are reported as handled; everything else is passed to GLib's default writer
// unchanged.
int gtkStructuredToConsole(int level, const GLogField* fields, size_t count, void* data)
{
	std::string domain, message;
	for (size_t i = 0; i < count; i++)
	{
		if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
			domain = fieldText(fields[i]);
		else if (std::strcmp(fields[i].key, "MESSAGE") == 0)
			message = fieldText(fields[i]);
	}
	const bool filtered = std::any_of(std::begin(filteredDomains), std::end(filteredDomains),
		[&](const char* name) { return domain == name; });
	// A record flagged as fatal is left to the default writer even if its domain and level match,
	// so the filter for repeats cannot swallow it.
	if (filtered && (level & glibLevels) && !(level & glibFatalFlag))
	{
		gtkWarningToConsole(domain.c_str(), level, message.c_str(), nullptr);
		return glibWriterHandled;
	}
	return defaultWriter(level, fields, count, data);
}
} // namespace

void installGtkWarningFilter()
{
	static bool installed = false;
	// GLib is looked up in the running process. If it is not loaded, the function returns with
	// installed still false, and a later call can try again.
	const auto setHandler = reinterpret_cast<GLogSetHandler>(dlsym(RTLD_DEFAULT, "g_log_set_handler"));
	if (installed || !setHandler)
		return;
	installed = true;
	for (const char* domain : filteredDomains)
		setHandler(domain, glibLevels, gtkWarningToConsole, nullptr);
	// GLib allows one writer per process; the toolkit sets none unless told to control diagnostics.
	const auto setWriter = reinterpret_cast<GLogSetWriterFunc>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
	defaultWriter = reinterpret_cast<GLogWriterFunc>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
	// Needs both functions: without the default writer there would be nowhere to pass other
	// records. If either is missing, the plain handlers set above remain in effect.
	if (setWriter && defaultWriter)
		setWriter(gtkStructuredToConsole, nullptr, nullptr);
}
