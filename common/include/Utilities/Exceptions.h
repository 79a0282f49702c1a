// The system's exception tree. Every exception carries a diagnostic message (English, for logs)
// and a display message (for dialogs); caught exceptions are kept as heap copies and re-thrown
// with their real class through ThrowCopy.
#pragma once

#include <wx/string.h>

#include <stdexcept>

namespace Threading
{
class qnThread;
// Name of a thread for error texts; defined by the threads library.
wxString qnThreadGetName(const qnThread& thread);
}

// Copy operations and typed message setters every concrete exception class needs.
#define QN_EXCEPTION_COPY_OPS(classname)                                                   \
public:                                                                                    \
	void ThrowCopy() const override { throw *this; }                                       \
	classname* HeapCopy() const override { return new classname(*this); }                  \
	classname& SetDiagMessage(const wxString& msg)                                         \
	{                                                                                      \
		DiagMessage = msg;                                                                 \
		return *this;                                                                      \
	}                                                                                      \
	classname& SetDisplayMessage(const wxString& msg)                                      \
	{                                                                                      \
		DisplayMessage = msg;                                                              \
		return *this;                                                                      \
	}                                                                                      \
	classname& SetMessages(const wchar_t* msg)                                             \
	{                                                                                      \
		BaseException::SetMessages(msg);                                                   \
		return *this;                                                                      \
	}                                                                                      \
	classname& SetMessages(const wxString& msg) { return SetMessages(msg.wc_str()); }

namespace Exception
{
class BaseException
{
protected:
	wxString DiagMessage;
	wxString DisplayMessage;

public:
	virtual ~BaseException() = 0;
	virtual wxString DiagnosticText() const;
	// The display message, or the diagnostic message when there is none.
	virtual wxString DisplayText() const;
	virtual void ThrowCopy() const = 0;
	virtual BaseException* HeapCopy() const = 0;

	BaseException& SetDiagMessage(const wxString& msg);
	BaseException& SetDisplayMessage(const wxString& msg);
	// Diagnostic message becomes msg, display message its translation; null clears both.
	BaseException& SetMessages(const wchar_t* msg);

	const wxString& GetDiagMessage() const { return DiagMessage; }
	const wxString& GetDisplayMessage() const { return DisplayMessage; }
};

class RuntimeError : public BaseException
{
	QN_EXCEPTION_COPY_OPS(RuntimeError)

public:
	bool IsSilent = false;

	RuntimeError() = default;
	// "STL Runtime Error (name): what" for a standard error escaping a thread body.
	RuntimeError(const std::runtime_error& ex, const wxString& name = wxString());
};

class CancelEvent : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(CancelEvent)

public:
	explicit CancelEvent(const wxString& reason = L"No reason given.");
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

class StartupAborted : public CancelEvent
{
	QN_EXCEPTION_COPY_OPS(StartupAborted)

public:
	explicit StartupAborted(const wxString& reason);
};

class OutOfMemory : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(OutOfMemory)

public:
	wxString AllocDescription;

	explicit OutOfMemory(const wxString& allocDescription = wxString());
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

// A reservation at the wanted address failed.
class VirtualMemoryMapConflict : public OutOfMemory
{
	QN_EXCEPTION_COPY_OPS(VirtualMemoryMapConflict)

public:
	explicit VirtualMemoryMapConflict(const wxString& allocDescription = wxString());
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

class ParseError : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(ParseError)

public:
	ParseError();
};

class HardwareDeficiency : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(HardwareDeficiency)

public:
	HardwareDeficiency();
};

// A failed host call; ErrorCode is the calling thread's last host error at construction.
class WinApiError : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(WinApiError)

public:
	int ErrorCode;

	WinApiError();
	wxString ErrorText() const;
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

// Messages are formats with one %s: the thread's name.
class BaseThreadError : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(BaseThreadError)

public:
	Threading::qnThread* Thread = nullptr;

	BaseThreadError() = default;
	explicit BaseThreadError(Threading::qnThread* thread) : Thread(thread) {}
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;

protected:
	wxString ThreadName() const;
};

class ThreadCreationError : public BaseThreadError
{
	QN_EXCEPTION_COPY_OPS(ThreadCreationError)

public:
	explicit ThreadCreationError(Threading::qnThread* thread);
};

class BadStream : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(BadStream)

public:
	wxString StreamName;

	BadStream() = default;
	explicit BadStream(const wxString& streamName) : StreamName(streamName) {}

	virtual void SetStreamName(const char* utf8Name);
	virtual void SetStreamName(const wxString& name);

	wxString DiagnosticText() const override;
	wxString DisplayText() const override;

protected:
	// "Path: name" and, when there is one, the message on the next line.
	wxString DiagPathLines() const;
	wxString DisplayPathLines() const;
};

class CannotCreateStream : public BadStream
{
	QN_EXCEPTION_COPY_OPS(CannotCreateStream)

public:
	using BadStream::BadStream;
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

class FileNotFound : public CannotCreateStream
{
	QN_EXCEPTION_COPY_OPS(FileNotFound)

public:
	using CannotCreateStream::CannotCreateStream;
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

class AccessDenied : public CannotCreateStream
{
	QN_EXCEPTION_COPY_OPS(AccessDenied)

public:
	using CannotCreateStream::CannotCreateStream;
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

class EndOfStream : public BadStream
{
	QN_EXCEPTION_COPY_OPS(EndOfStream)

public:
	using BadStream::BadStream;
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

// A library that lacks the identity exports of a plugin.
class NotEnumerablePlugin : public BadStream
{
	QN_EXCEPTION_COPY_OPS(NotEnumerablePlugin)

public:
	using BadStream::BadStream;
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

// A savestate that cannot be loaded (a damaged member, or a unit that refused its state).
class SaveStateLoadError : public BadStream
{
	QN_EXCEPTION_COPY_OPS(SaveStateLoadError)

public:
	using BadStream::BadStream;
};

// A savestate that could not be saved (a unit that refused its state, or a file step that failed);
// the slot's files are as they were.
class SaveStateSaveError : public BadStream
{
	QN_EXCEPTION_COPY_OPS(SaveStateSaveError)

public:
	using BadStream::BadStream;
};

// New heap exception (owned by the caller) for a C error number on the named stream.
BadStream* MakeFromErrno(const wxString& streamName, int errorNumber);

// Throws the stream exception for the last host error when handle is the invalid handle (-1).
void MakeFromWinError(const wxString& streamName, int handle);
} // namespace Exception
