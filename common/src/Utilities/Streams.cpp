// Named stream wrappers and text-line reading and writing.
#include "Utilities/Streams.h"

#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"

#include <cerrno>
#include <memory>

namespace
{
// The stream reported an error of its own: errno tells which, when it is set.
[[noreturn]] void ThrowStreamError(const wxString& name, const wchar_t* noErrno, const wchar_t* prefix)
{
	// Read first, before any other call can change errno.
	const int error = errno;
	if (error == 0)
		throw Exception::BadStream(name).SetDiagMessage(noErrno);
	// The pointer owns the exception; ThrowCopy throws a copy, so the original is freed while the
	// stack unwinds.
	std::unique_ptr<Exception::BadStream> ex(Exception::MakeFromErrno(name, error));
	ex->SetDiagMessage(prefix + ex->GetDiagMessage());
	ex->ThrowCopy();
	throw Exception::BadStream(name); // ThrowCopy always throws
}
} // namespace

int64_t qnStreamBase::Length() const
{
	const wxStreamBase* stream = GetWxStreamBase();
	return stream ? int64_t(stream->GetLength()) : 0;
}

bool qnStreamBase::IsOk() const
{
	const wxStreamBase* stream = GetWxStreamBase();
	return stream && stream->IsOk();
}

qnStreamReader::~qnStreamReader()
{
	// The reader owns its stream.
	delete Stream;
}

void qnStreamReader::Close()
{
	// Resetting the pointer keeps the destructor from deleting the stream again and marks the
	// reader as closed: Tell and Seek then return -1 and Read throws. A second Close does nothing.
	delete Stream;
	Stream = nullptr;
}

int64_t qnStreamReader::Tell() const
{
	return Stream ? int64_t(Stream->TellI()) : -1;
}

int64_t qnStreamReader::Seek(int64_t offset, wxSeekMode mode)
{
	return Stream ? int64_t(Stream->SeekI(wxFileOffset(offset), mode)) : -1;
}

size_t qnStreamReader::Read(void* dest, size_t bytes)
{
	if (!Stream)
		throw Exception::BadStream(Name).SetDiagMessage(L"Cannot read from file (bad file handle?)");
	// Successful calls need not reset errno, so an old value would otherwise be reported as the
	// cause of this failure.
	errno = 0;
	Stream->Read(dest, bytes);
	if (Stream->GetLastError() == wxSTREAM_READ_ERROR)
		ThrowStreamError(Name, L"Cannot read from file (bad file handle?)", L"cannot read from file: ");
	// Fewer bytes without a read error means the data ended. The call thus delivers the full count
	// or throws, though dest may already hold the part that was read.
	if (Stream->LastRead() < bytes)
		throw Exception::EndOfStream(Name);
	return bytes;
}

qnStreamWriter::~qnStreamWriter()
{
	delete Stream;
}

void qnStreamWriter::Close()
{
	delete Stream;
	Stream = nullptr;
}

int64_t qnStreamWriter::Tell() const
{
	return Stream ? int64_t(Stream->TellO()) : -1;
}

int64_t qnStreamWriter::Seek(int64_t offset, wxSeekMode mode)
{
	return Stream ? int64_t(Stream->SeekO(wxFileOffset(offset), mode)) : -1;
}

void qnStreamWriter::Write(const void* src, size_t bytes)
{
	if (!Stream)
		throw Exception::BadStream(Name).SetDiagMessage(L"Cannot write to file/stream.");
	errno = 0;
	Stream->Write(src, bytes);
	if (Stream->GetLastError() == wxSTREAM_WRITE_ERROR)
		ThrowStreamError(Name, L"Cannot write to file/stream.", L"Cannot write to file: ");
	// A short write without a reported error still counts as a failure; part of the data may
	// already be written.
	if (Stream->LastWrite() != bytes)
		throw Exception::BadStream(Name).SetDiagMessage(wxString::Format(
			L"Cannot write to file/stream: %zu of %zu bytes written.", Stream->LastWrite(), bytes));
}

// Collects raw bytes up to LF, CR, CRLF, a zero byte or the end of input; the ending is consumed
// but not stored. work is the caller's scratch buffer, so a loop over many lines can reuse its
// memory.
void streamReadLine(wxInputStream& input, wxString& dest, std::string& work)
{
	dest.clear();
	work.clear();
	bool wide = false;
	for (;;)
	{
		char c;
		if (input.Read(&c, 1).LastRead() != 1 || c == 0)
			break;
		if (c == '\n')
			break;
		if (c == '\r')
		{
			char next;
			// The byte after a CR is dropped if it is LF or zero and otherwise pushed back to
			// start the next line: a, CR, b reads as two lines, a and b.
			if (input.Read(&next, 1).LastRead() == 1 && next != 0 && next != '\n')
				input.Ungetch(next);
			break;
		}
		work += c;
		// Only lines with a byte outside ASCII need the UTF-8 conversion below.
		wide |= uint8_t(c) >= 0x80;
	}
	if (wide)
		dest = fromUTF8(work);
	else
		for (char c : work)
			dest += wxUniChar(uint8_t(c));
}

bool streamNextLine(wxInputStream& input, wxString& dest, std::string& work)
{
	streamReadLine(input, dest, work);
	// An empty line counts as a line unless the input has ended; a last line without a line ending
	// is still delivered.
	return !(dest.empty() && input.Eof());
}

namespace
{
void writeUtf8(wxOutputStream& output, const wxString& text)
{
	// Kept in a local so the bytes stay valid during the write. Its length is in bytes, which can
	// exceed the number of characters.
	const wxScopedCharBuffer utf8 = text.utf8_str();
	output.Write(utf8.data(), utf8.length());
}
} // namespace

void streamWriteLines(wxOutputStream& output, const wxString& text)
{
	if (text.empty())
		return;
	wxString copy(text);
	// CRLF must go first; replacing CR first would turn each CRLF into two line feeds.
	copy.Replace(L"\r\n", L"\n");
	copy.Replace(L"\r", L"\n");
	writeUtf8(output, copy);
}

void streamWriteUtf8(wxOutputStream& output, const wxString& text)
{
	if (!text.empty())
		writeUtf8(output, text);
	// The newline is written even for an empty text. Unlike in streamWriteLines, line endings
	// inside the text stay as they are.
	output.Write("\n", 1);
}
