// Printf-style formatting into per-thread pooled buffers, the narrow printf engine for
// std::string, and the one UTF-8 to wide conversion of the system.
//
// Wide formats follow the positional printf of the C runtime, except that %s and %c take wide
// text and %hs and %hc narrow text (%ls/%lc still work).
// Narrow formats are plain printf and are checked by the compiler.
#pragma once

#include "Utilities/ScopedAlloc.h"

#include <wx/string.h>

#include <cstdarg>
#include <string>

#define QN_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

// Narrow UTF-8 text to the system's wide string (the toolkit's strict converter).
wxString fromUTF8(const char* utf8);
inline wxString fromUTF8(const std::string& utf8)
{
	return fromUTF8(utf8.c_str());
}

// The calling thread's pool of formatting buffers: buffer 0 is never lent, 1 to 5 go to nested
// users in order, deeper users get a private buffer.
class FastFormatBuffers
{
public:
	static constexpr int BufferCount = 6;
	static constexpr int MaxDepth = 5;
	// 256 wide characters of this host (4-byte wchar_t).
	static constexpr size_t PoolBufferSize = 256 * sizeof(wchar_t);
	static constexpr size_t PrivateBufferSize = 2048;
	// Longest text kept, in characters (wide) or bytes (narrow); longer texts are cut and reported.
	static constexpr size_t TextLimit = 0x7FFFF;

	ScopedAlignedAlloc<char> Buffers[BufferCount];
	int Depth = 0;

	FastFormatBuffers();
	virtual ~FastFormatBuffers() = default;

	static ScopedAlignedAlloc<char>* Acquire(bool& isPrivate);
	static void Release(ScopedAlignedAlloc<char>* buffer, bool isPrivate);
	// Buffers lent out on the calling thread (0 when the pool is not ready).
	static int CurrentDepth();
};

// True between the creation and the destruction of the per-thread pool's key.
extern bool fastFormatPoolReady;

class FastFormatWide
{
protected:
	ScopedAlignedAlloc<char>* Dest;
	bool DeleteDest;
	size_t Length = 0;

public:
	FastFormatWide();
	~FastFormatWide();
	FastFormatWide(const FastFormatWide&) = delete;
	FastFormatWide& operator=(const FastFormatWide&) = delete;

	FastFormatWide& AppendFormat(const wchar_t* fmt, ...);
	FastFormatWide& AppendFormatV(const wchar_t* fmt, va_list args);
	FastFormatWide& AppendFormatNarrow(const char* fmt, ...) QN_PRINTF_FORMAT(2, 3);
	FastFormatWide& AppendFormatNarrowV(const char* fmt, va_list args) QN_PRINTF_FORMAT(2, 0);

	wxString ToString() const { return wxString(c_str(), Length); }
	wxString& AppendTo(wxString& dest) const;
	wxString ConcatString(const wxString& tail) const;
	wxString ConcatChars(const wchar_t* tail) const;
	wxString PrependString(const wxString& head) const;

	void Clear();
	bool IsEmpty() const { return c_str()[0] == 0; }
	FastFormatWide& ToUpper();

	const wchar_t* c_str() const { return reinterpret_cast<const wchar_t*>(Dest->GetPtr()); }
	size_t GetLength() const { return Length; }
	size_t GetCapacity() const { return Dest->GetSize() / sizeof(wchar_t); }
	bool IsPrivate() const { return DeleteDest; }

private:
	wchar_t* buf() { return reinterpret_cast<wchar_t*>(Dest->GetPtr()); }
};

class FastFormatNarrow
{
protected:
	ScopedAlignedAlloc<char>* Dest;
	bool DeleteDest;

public:
	FastFormatNarrow();
	~FastFormatNarrow();
	FastFormatNarrow(const FastFormatNarrow&) = delete;
	FastFormatNarrow& operator=(const FastFormatNarrow&) = delete;

	FastFormatNarrow& AppendFormat(const char* fmt, ...) QN_PRINTF_FORMAT(2, 3);
	FastFormatNarrow& AppendFormatV(const char* fmt, va_list args) QN_PRINTF_FORMAT(2, 0);
	void Clear() { Dest->GetPtr()[0] = 0; }

	const char* c_str() const { return Dest->GetPtr(); }
	size_t GetLength() const;
	size_t GetCapacity() const { return Dest->GetSize(); }
	bool IsPrivate() const { return DeleteDest; }
};

// Wide text formatted by a FastFormatWide (for one-off messages).
wxString fastFormatString(const wchar_t* fmt, ...);

// The printf engine: its own conversions beside printf's ("<NULL>" for null texts, %hs of a
// const std::string*, %a/%la/%A network addresses, three-digit exponents). The compiler knows
// only printf's conversions, so %hs, %a and %A warn at their call sites.
void strFormat(std::string& dest, const char* fmt, ...) QN_PRINTF_FORMAT(2, 3);
void strAppendFormat(std::string& dest, const char* fmt, ...) QN_PRINTF_FORMAT(2, 3);
void strAppendFormatV(std::string& dest, const char* fmt, va_list args) QN_PRINTF_FORMAT(2, 0);
