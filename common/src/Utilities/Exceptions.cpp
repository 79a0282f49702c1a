// Texts of the exception tree and the mapping of host error numbers to stream exceptions.
#include "Utilities/Exceptions.h"

#include "Utilities/FastFormat.h"
#include "Utilities/PlatformLayer.h"

#include <wx/intl.h>

#include <cerrno>

namespace
{
wxString translated(const wchar_t* text)
{
	return wxGetTranslation(text);
}

// "<text> while <doing> '<description>'", then the diagnostic message after a colon.
wxString allocationDiagnostic(wxString text, const wchar_t* doing, const wxString& description,
	const wxString& diagMessage)
{
	// For example, "Out of memory", "allocating", "cache" and "too big" give "Out of memory while
	// allocating 'cache':\ntoo big". An empty description or message drops its part together with
	// the punctuation.
	if (!description.IsEmpty())
		text += L" while " + wxString(doing) + L" '" + description + L"'";
	if (!diagMessage.IsEmpty())
		text += L":\n" + diagMessage;
	return text;
}

// The text, then the display message after a blank line.
wxString withDisplayMessage(wxString text, const wxString& displayMessage)
{
	if (!displayMessage.IsEmpty())
		text += L"\n\n" + displayMessage;
	return text;
}
}

namespace Exception
{
BaseException::~BaseException() = default;

wxString BaseException::DiagnosticText() const
{
	return DiagMessage;
}

wxString BaseException::DisplayText() const
{
	// Without a display message the user sees the untranslated diagnostic text rather than
	// nothing.
	return DisplayMessage.IsEmpty() ? DiagMessage : DisplayMessage;
}

// Returning the exception lets a message be attached inside a throw or return expression, as the
// two Make functions below do.
BaseException& BaseException::SetDiagMessage(const wxString& msg)
{
	DiagMessage = msg;
	return *this;
}

BaseException& BaseException::SetDisplayMessage(const wxString& msg)
{
	DisplayMessage = msg;
	return *this;
}

BaseException& BaseException::SetMessages(const wchar_t* msg)
{
	// Null clears both texts, so no message from an earlier call survives.
	if (!msg)
	{
		DiagMessage.clear();
		DisplayMessage.clear();
		return *this;
	}
	DiagMessage = msg;
	// Only the display text is translated; the diagnostic one keeps the source wording, which is
	// also the key for the lookup.
	DisplayMessage = translated(msg);
	return *this;
}

RuntimeError::RuntimeError(const std::runtime_error& ex, const wxString& name)
{
	// With the name "loader" and the text "bad size" the message is "STL Runtime Error (loader):
	// bad size"; without a name the parentheses disappear.
	const wxString where = name.IsEmpty() ? wxString() : L" (" + name + L")";
	DiagMessage = L"STL Runtime Error" + where + L": " + fromUTF8(ex.what());
}

CancelEvent::CancelEvent(const wxString& reason)
{
	DiagMessage = reason;
}

wxString CancelEvent::DiagnosticText() const
{
	return L"Action canceled: " + DiagMessage;
}

wxString CancelEvent::DisplayText() const
{
	// Built from the diagnostic message, so setting DisplayMessage on a cancel event does not
	// change this text.
	return L"Action canceled: " + DiagMessage;
}

// The prefixes add up: the reason "no disc" reads "Action canceled: Startup aborted: no disc" when
// queried.
StartupAborted::StartupAborted(const wxString& reason)
	: CancelEvent(L"Startup aborted: " + reason)
{
}

OutOfMemory::OutOfMemory(const wxString& allocDescription)
	: AllocDescription(allocDescription)
{
}

wxString OutOfMemory::DiagnosticText() const
{
	return allocationDiagnostic(L"Out of memory", L"allocating", AllocDescription, DiagMessage);
}

wxString OutOfMemory::DisplayText() const
{
	// DisplayMessage is added below the fixed sentence and does not replace it. DiagMessage
	// appears only in DiagnosticText.
	return withDisplayMessage(translated(L"Oh noes! Out of memory!"), DisplayMessage);
}

VirtualMemoryMapConflict::VirtualMemoryMapConflict(const wxString& allocDescription)
	: OutOfMemory(allocDescription)
{
	// Set in the constructor, so DisplayText shows this paragraph below its own sentence unless a
	// caller replaces or clears it.
	DisplayMessage = translated(L"Virtual memory mapping failure!  Your system may have conflicting device drivers, services, or may simply have insufficient memory or resources to meet Quarn's lofty needs.");
}

wxString VirtualMemoryMapConflict::DiagnosticText() const
{
	return allocationDiagnostic(L"Virtual memory map failed", L"reserving", AllocDescription, DiagMessage);
}

wxString VirtualMemoryMapConflict::DisplayText() const
{
	return withDisplayMessage(translated(L"There is not enough virtual memory available, or necessary virtual memory mappings have already been reserved by other processes, services, or DLLs."),
		DisplayMessage);
}

ParseError::ParseError()
{
	DiagMessage = L"Parse error";
}

HardwareDeficiency::HardwareDeficiency()
{
	DiagMessage = L"Your machine's hardware is incapable of running Quarn.  Sorry dood.";
}

// The error code is fetched in the initialiser list, before the body does any string work, because
// later system calls can overwrite the last error.
WinApiError::WinApiError()
	: ErrorCode(HostSys::LastErrorCode())
{
	DiagMessage = L"Unspecified Windows API error.";
}

wxString WinApiError::ErrorText() const
{
	// Code 0 means that no error was pending at construction, so there is no system text to look
	// up.
	if (ErrorCode == 0)
		return L"No valid error number was assigned to this exception!";
	wchar_t text[2048];
	// The last argument is the array's size in characters and must change together with the
	// declaration above.
	if (HostSys::ErrorCodeText(ErrorCode, text, 2048))
		return fastFormatString(L"Win32 Error #%d: %s", ErrorCode, text);
	return fastFormatString(L"Win32 Error #%d (no text msg available)", ErrorCode);
}

wxString WinApiError::DiagnosticText() const
{
	return DiagMessage + L"\n\t" + ErrorText();
}

wxString WinApiError::DisplayText() const
{
	// An empty display message falls back to the diagnostic one, as everywhere else.
	return BaseException::DisplayText() + L"\n\n" + ErrorText();
}

wxString BaseThreadError::ThreadName() const
{
	// A null Thread still yields a printable name, so the message can be built even when no thread
	// object exists.
	return Thread ? Threading::qnThreadGetName(*Thread) : wxString(L"Null Thread Object");
}

// The message is a format with one %s; any other percent sequence is kept as written.
static wxString formatWithName(const wxString& format, const wxString& name)
{
	// Scans once from left to right. With the name "GS", "%s stopped, %s at 100%%" becomes "GS
	// stopped, %s at 100%".
	wxString out;
	out.reserve(format.length() + name.length());
	bool used = false;
	for (size_t i = 0; i < format.length(); ++i)
	{
		const wxUniChar c = format[i];
		// A percent sign at the very end has no successor to inspect and is copied as it is.
		if (c == L'%' && i + 1 < format.length())
		{
			const wxUniChar next = format[i + 1];
			// Handled before the name test so that "%%s" yields the literal "%s" and does not take
			// the name.
			if (next == L'%')
			{
				out += L'%';
				++i;
				continue;
			}
			if (next == L's' && !used)
			{
				// The name goes to the output and is not scanned again, so percent signs in a
				// thread's name are harmless to the result.
				out += name;
				used = true;
				++i;
				continue;
			}
		}
		out += c;
	}
	return out;
}

wxString BaseThreadError::DiagnosticText() const
{
	// The name is looked up at each call and not stored, so a non-null Thread must still be valid
	// when the text is requested.
	return formatWithName(DiagMessage, ThreadName());
}

wxString BaseThreadError::DisplayText() const
{
	return formatWithName(DisplayMessage, ThreadName());
}

ThreadCreationError::ThreadCreationError(Threading::qnThread* thread)
	: BaseThreadError(thread)
{
	// Both messages keep the %s until a text is requested, so a translation has to keep it as well
	// for the name to appear.
	SetMessages(L"Thread creation failure.  An unspecified error occurred while trying to create the %s thread.");
}

void BadStream::SetStreamName(const char* utf8Name)
{
	StreamName = fromUTF8(utf8Name);
}

void BadStream::SetStreamName(const wxString& name)
{
	StreamName = name;
}

// An empty name is replaced by a placeholder, and the message line is left out when there is none:
// "Path: a.bin\nBroken pipe" or just "Path: a.bin". Subclasses put their own first line in front.
wxString BadStream::DiagPathLines() const
{
	wxString text = L"Path: ";
	text += StreamName.IsEmpty() ? wxString(L"[Unnamed or unknown]") : StreamName;
	if (!DiagMessage.IsEmpty())
		text += L"\n" + DiagMessage;
	return text;
}

// The translated counterpart of DiagPathLines. It uses DisplayMessage alone, so a text set only
// with SetDiagMessage does not show up here.
wxString BadStream::DisplayPathLines() const
{
	wxString text = translated(L"Path: ");
	text += StreamName.IsEmpty() ? translated(L"[Unnamed or unknown]") : StreamName;
	if (!DisplayMessage.IsEmpty())
		text += L"\n" + DisplayMessage;
	return text;
}

wxString BadStream::DiagnosticText() const
{
	return DiagPathLines();
}

wxString BadStream::DisplayText() const
{
	return DisplayPathLines();
}

wxString CannotCreateStream::DiagnosticText() const
{
	return L"File could not be created.\n" + DiagPathLines();
}

wxString CannotCreateStream::DisplayText() const
{
	return translated(L"A file could not be created.") + L"\n" + DisplayPathLines();
}

wxString NotEnumerablePlugin::DiagnosticText() const
{
	// The name follows on the same line and DiagMessage is not included, unlike in the
	// neighbouring classes.
	return L"File is not a Quarn plugin" + (StreamName.IsEmpty() ? wxString() : L": " + StreamName);
}

wxString NotEnumerablePlugin::DisplayText() const
{
	return translated(L"File is not a Quarn plugin") + L"\n" + DisplayPathLines();
}

wxString FileNotFound::DiagnosticText() const
{
	return L"File not found.\n" + DiagPathLines();
}

wxString FileNotFound::DisplayText() const
{
	return translated(L"File not found.") + L"\n" + DisplayPathLines();
}

wxString AccessDenied::DiagnosticText() const
{
	return L"Permission denied to file.\n" + DiagPathLines();
}

wxString AccessDenied::DisplayText() const
{
	return translated(L"Permission denied while trying to open file, likely due to insufficient user account rights.") + L"\n" + DisplayPathLines();
}

wxString EndOfStream::DiagnosticText() const
{
	return L"Unexpected end of file or stream.\n" + DiagPathLines();
}

wxString EndOfStream::DisplayText() const
{
	return translated(L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted.") + L"\n" + DisplayPathLines();
}

// Returns a new exception object that the caller owns and must delete or hand on; nothing is
// thrown here. Each number yields an object, since unknown ones reach the default case.
BadStream* MakeFromErrno(const wxString& streamName, int errorNumber)
{
	switch (errorNumber)
	{
		case ENOENT:
			return new FileNotFound(streamName);
		case EBADF:
			// SetDiagMessage returns a reference to the object just allocated, so its address is
			// the same pointer that new produced.
			return &(new BadStream(streamName))->SetDiagMessage(L"Bad file number");
		case EACCES:
			return new AccessDenied(streamName);
		case EEXIST:
			return &(new CannotCreateStream(streamName))->SetDiagMessage(L"File already exists");
		case EINVAL:
			return &(new BadStream(streamName))->SetDiagMessage(L"Invalid argument? (likely caused by an unforgivable programmer error!)");
		case EMFILE:
			return &(new CannotCreateStream(streamName))->SetDiagMessage(L"Too many open files");
		case EPIPE:
			return &(new BadStream(streamName))->SetDiagMessage(L"Broken pipe");
		default:
			// The number goes into the text because the exception type alone no longer tells which
			// error it was.
			return &(new BadStream(streamName))->SetDiagMessage(fastFormatString(L"General file/stream error [errno: %d]", errorNumber));
	}
}

void MakeFromWinError(const wxString& streamName, int handle)
{
	// Only -1 counts as failure; for any other value the function returns without touching the
	// last error.
	if (handle != -1)
		return;
	// Read before any exception or string is built, since that work could change the value.
	const int error = HostSys::LastErrorCode();
	switch (error)
	{
		case ENOENT:
		// A path component that is not a directory is reported like a missing file.
		case ENOTDIR:
			throw FileNotFound(streamName);
		case EMFILE:
		case ENFILE:
			throw CannotCreateStream(streamName).SetDiagMessage(L"Too many open files");
		case EACCES:
		case EPERM:
			throw AccessDenied(streamName);
		case EBADF:
			throw BadStream(streamName).SetDiagMessage(L"Stream object or handle is invalid");
		case ETXTBSY:
			// Shares the type of a permission failure, so handlers for AccessDenied catch it too;
			// only the diagnostic message differs.
			throw AccessDenied(streamName).SetDiagMessage(L"Sharing violation");
		default:
			// Codes without a case of their own, EEXIST and EINVAL among them, end up here,
			// although MakeFromErrno tells those two apart.
			throw BadStream(streamName).SetDiagMessage(fastFormatString(L"General Win32 File/stream error [GetLastError: %d]", error));
	}
}
} // namespace Exception

// Stand-in for programs that contain no thread object; the threads library's definition wins.
__attribute__((weak)) wxString Threading::qnThreadGetName(const qnThread&)
{
	return L"Unnamed";
}
