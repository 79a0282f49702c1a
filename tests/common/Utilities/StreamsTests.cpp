// Named stream wrappers and text-line reading and writing.
#include "Utilities/Exceptions.h"
#include "Utilities/Streams.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Fails every read with the given C error number.
class FailingInput : public wxInputStream
{
public:
	explicit FailingInput(int error) : m_error(error) {}

protected:
	size_t OnSysRead(void*, size_t) override
	{
		m_lasterror = wxSTREAM_READ_ERROR;
		// Set right before returning, so that the wrapper still finds it when it looks for the
		// cause. An error of 0 plays a failure for which the system gave no reason.
		errno = m_error;
		return 0;
	}

private:
	int m_error;
};

// Takes at most room bytes per write and reports no error: a short write.
class ShortOutput : public wxOutputStream
{
public:
	explicit ShortOutput(size_t room) : m_room(room) {}
	std::string written;

protected:
	size_t OnSysWrite(const void* buffer, size_t size) override
	{
		// m_lasterror stays untouched, so the returned count is the only sign that bytes are
		// missing.
		const size_t n = std::min(size, m_room);
		written.append(static_cast<const char*>(buffer), n);
		return n;
	}

private:
	size_t m_room;
};

class FailingOutput : public wxOutputStream
{
public:
	explicit FailingOutput(int error) : m_error(error) {}

protected:
	size_t OnSysWrite(const void*, size_t) override
	{
		m_lasterror = wxSTREAM_WRITE_ERROR;
		errno = m_error;
		return 0;
	}

private:
	int m_error;
};

std::string Written(wxMemoryOutputStream& out)
{
	std::string s(out.GetLength(), '\0');
	out.CopyTo(s.data(), s.size());
	return s;
}
} // namespace

TEST(StreamReader, ReadsExactlyOrThrowsEndOfStreamNamingTheStream)
{
	const char data[] = "0123456789ABCD";
	// The length 14 leaves out the terminator of the literal, which would otherwise be readable as
	// a fifteenth byte.
	qnStreamReader reader(L"memcard.ps2", new wxMemoryInputStream(data, 14));
	EXPECT_TRUE(reader.IsOk());
	EXPECT_EQ(reader.Length(), 14);
	char buf[16] = {};
	EXPECT_EQ(reader.Read(buf, 10), 10u);
	EXPECT_EQ(std::string(buf, 10), "0123456789");
	EXPECT_EQ(reader.Tell(), 10);

	try
	{
		// Four of the 14 bytes are left, so asking for ten has to throw instead of returning a
		// partial count.
		reader.Read(buf, 10);
		FAIL() << "a read past the end returned";
	}
	catch (const Exception::EndOfStream& ex)
	{
		EXPECT_EQ(ex.StreamName, L"memcard.ps2");
	}

	// Seeking back works after the failed read, so running past the end does not make the reader
	// unusable.
	EXPECT_EQ(reader.Seek(2), 2);
	uint32_t word = 0;
	reader.Read(word);
	// The bytes '2' to '5' are 0x32 to 0x35, and on a little-endian host the first one is the
	// lowest.
	EXPECT_EQ(word, 0x35343332u);
}

// Runs the operation and returns the stream exception's name and diagnostic message.
template <typename F>
std::pair<std::wstring, std::wstring> StreamErrorOf(F operation)
{
	try
	{
		operation();
	}
	catch (const Exception::BadStream& ex)
	{
		return {ex.StreamName.ToStdWstring(), ex.GetDiagMessage().ToStdWstring()};
	}
	// A missing exception comes back as a value no case expects, so it shows up as an ordinary
	// mismatch.
	return {L"(no error)", L""};
}

struct StreamErrorCase
{
	int error;
	std::wstring readMessage, writeMessage;
};

TEST(StreamWrappers, HostErrorsCarryTheCError)
{
	// Error 0 gives a general text without a cause, EPIPE has a text of its own, and ENOSPC falls
	// back to the general one with its number.
	const StreamErrorCase cases[] = {
		{0, L"Cannot read from file (bad file handle?)", L"Cannot write to file/stream."},
		{EPIPE, L"cannot read from file: Broken pipe", L"Cannot write to file: Broken pipe"},
		{ENOSPC, wxString::Format(L"cannot read from file: General file/stream error [errno: %d]", ENOSPC).ToStdWstring(),
			wxString::Format(L"Cannot write to file: General file/stream error [errno: %d]", ENOSPC).ToStdWstring()},
	};
	for (const StreamErrorCase& c : cases)
	{
		qnStreamReader reader(L"in.bin", new FailingInput(c.error));
		char byte;
		EXPECT_EQ(StreamErrorOf([&] { reader.Read(&byte, 1); }), std::make_pair(std::wstring(L"in.bin"), c.readMessage));
		qnStreamWriter writer(L"out.bin", new FailingOutput(c.error));
		EXPECT_EQ(StreamErrorOf([&] { writer.Write("x", 1); }), std::make_pair(std::wstring(L"out.bin"), c.writeMessage));
	}

	// The class made from the error number survives the throw.
	qnStreamReader reader(L"c.bin", new FailingInput(EACCES));
	char byte;
	// AccessDenied has to arrive as itself; rethrowing it as a copy of its base class would lose
	// the type.
	EXPECT_THROW(reader.Read(&byte, 1), Exception::AccessDenied);
}

TEST(StreamReader, WithoutStream)
{
	qnStreamReader reader(L"none", nullptr);
	EXPECT_FALSE(reader.IsOk());
	EXPECT_EQ(reader.Length(), 0);
	char c;
	// A missing stream is reported by the same exception family as a failing one, not by a crash
	// on the null pointer.
	EXPECT_THROW(reader.Read(&c, 1), Exception::BadStream);
}

TEST(StreamWriter, ShortWriteIsAnError)
{
	// The pointer is kept to look at the bytes after the writer has taken the stream, so it is
	// used only while the writer exists.
	ShortOutput* out = new ShortOutput(3);
	qnStreamWriter writer(L"short.bin", out);
	try
	{
		writer.Write("abcdef", 6);
		FAIL() << "a short write returned";
	}
	catch (const Exception::BadStream& ex)
	{
		EXPECT_EQ(ex.StreamName, L"short.bin");
	}
	// The bytes that fitted are in the stream although the call threw; nothing is taken back.
	EXPECT_EQ(out->written, "abc");
	// Two bytes fit into the room of three, and the earlier failure does not block the writer.
	EXPECT_NO_THROW(writer.Write("xy", 2));
}

TEST(StreamWriter, WritesAndTells)
{
	wxMemoryOutputStream* mem = new wxMemoryOutputStream;
	qnStreamWriter writer(L"mem", mem);
	writer.Write("abc", 3);
	// Written in host byte order: on a little-endian machine 0x41 goes first, giving "AB", and the
	// position becomes 3 + 2 = 5.
	writer.Write(uint16_t(0x4241));
	EXPECT_EQ(writer.Tell(), 5);
	EXPECT_EQ(Written(*mem), "abcAB");
}

TEST(StreamReadLine, EveryLineEnd)
{
	// CR LF and CR NUL each end one line, but in "\r\r\n" the first CR ends a line by itself,
	// which makes two empty lines. Rows with a null byte inside give their length, since the
	// literal would otherwise stop there.
	const struct
	{
		std::string bytes;
		std::vector<std::wstring> lines;
	} cases[] = {
		{"a\nb\rc\r\nd", {L"a", L"b", L"c", L"d"}},
		// CR alone: the byte after it belongs to the next line.
		{"one\rtwo", {L"one", L"two"}},
		{std::string("x\0y", 3), {L"x", L"y"}},
		{std::string("x\r\0y", 4), {L"x", L"y"}},
		{"\n\nz", {L"", L"", L"z"}},
		{"\r\r\n", {L"", L""}},
		{"tail\r", {L"tail"}},
		{"caf\xC3\xA9 \xE2\x82\xAC\nplain", {L"caf\xE9 \x20AC", L"plain"}},
		// Bytes below 0x80 only: widened one by one.
		{"\x01\x7F~", {L"\x01\x7F~"}},
	};
	for (const auto& c : cases)
	{
		wxMemoryInputStream in(c.bytes.data(), c.bytes.size());
		wxString line;
		std::string work;
		for (const std::wstring& expected : c.lines)
		{
			// line and work are reused from call to call, so text left over from a longer line
			// would show in the comparison.
			streamReadLine(in, line, work);
			EXPECT_EQ(line.ToStdWstring(), expected);
		}
		// At the end: empty lines, no throw.
		streamReadLine(in, line, work);
		EXPECT_TRUE(line.empty());
		EXPECT_TRUE(in.Eof());
	}
}

TEST(StreamWriteText, LineEndsAndUtf8)
{
	wxMemoryOutputStream lines;
	// Each kind of line end becomes a single LF, and none is added after the last line.
	streamWriteLines(lines, L"a\r\nb\rc\n\x20AC");
	EXPECT_EQ(Written(lines), "a\nb\nc\n\xE2\x82\xAC");

	wxMemoryOutputStream none;
	streamWriteLines(none, L"");
	EXPECT_EQ(Written(none), "");

	wxMemoryOutputStream empty;
	streamWriteUtf8(empty, L"");
	EXPECT_EQ(Written(empty), "\n");

	wxMemoryOutputStream text;
	// This function keeps the CR LF of the text as it is and adds one LF of its own at the end,
	// even after an empty text.
	streamWriteUtf8(text, L"\xE9\r\n");
	EXPECT_EQ(Written(text), "\xC3\xA9\r\n\n");
}
