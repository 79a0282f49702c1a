// Named wrappers over the toolkit's byte streams (every failure becomes a stream exception that
// names the stream), and text-line reading and writing with UTF-8.
#pragma once

#include <wx/stream.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

class qnStreamBase
{
public:
	wxString Name;

	explicit qnStreamBase(const wxString& name) : Name(name) {}
	qnStreamBase(const qnStreamBase&) = delete;
	qnStreamBase& operator=(const qnStreamBase&) = delete;
	virtual ~qnStreamBase() = default;

	virtual wxStreamBase* GetWxStreamBase() const = 0;
	virtual void Close() = 0;
	virtual int64_t Tell() const = 0;
	virtual int64_t Seek(int64_t offset, wxSeekMode mode = wxFromStart) = 0;
	// 0 when no stream is wrapped.
	virtual int64_t Length() const;

	bool IsOk() const;
};

class qnStreamReader : public qnStreamBase
{
public:
	wxInputStream* Stream;

	// Takes ownership of the stream (which may be null).
	qnStreamReader(const wxString& name, wxInputStream* stream) : qnStreamBase(name), Stream(stream) {}
	~qnStreamReader() override;

	wxStreamBase* GetWxStreamBase() const override { return Stream; }
	void Close() override;
	int64_t Tell() const override;
	int64_t Seek(int64_t offset, wxSeekMode mode = wxFromStart) override;

	// Reads exactly bytes bytes or throws (Exception::EndOfStream when the stream ends first).
	virtual size_t Read(void* dest, size_t bytes);

	template <typename T>
	void Read(T& dest)
	{
		Read(&dest, sizeof(dest));
	}
};

class qnStreamWriter : public qnStreamBase
{
public:
	wxOutputStream* Stream;

	qnStreamWriter(const wxString& name, wxOutputStream* stream) : qnStreamBase(name), Stream(stream) {}
	~qnStreamWriter() override;

	wxStreamBase* GetWxStreamBase() const override { return Stream; }
	void Close() override;
	int64_t Tell() const override;
	int64_t Seek(int64_t offset, wxSeekMode mode = wxFromStart) override;

	// Writes all bytes or throws; a short write is an error.
	virtual void Write(const void* src, size_t bytes);

	template <typename T>
	void Write(const T& src)
	{
		Write(&src, sizeof(src));
	}
};

// One line ending at LF, CR, CR LF, a zero byte or the end of the stream (the end is not kept).
// A line with bytes of 0x80 and above is UTF-8; others are widened byte by byte.
void streamReadLine(wxInputStream& input, wxString& dest, std::string& work);
// The next line as streamReadLine reads it; false when the stream has ended before it.
bool streamNextLine(wxInputStream& input, wxString& dest, std::string& work);
// The text as UTF-8 with CR LF and CR made LF; nothing for an empty text.
void streamWriteLines(wxOutputStream& output, const wxString& text);
// The text as UTF-8, then one LF in every case.
void streamWriteUtf8(wxOutputStream& output, const wxString& text);
