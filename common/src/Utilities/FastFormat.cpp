// Pooled printf-style formatting buffers and the UTF-8 conversion.
#include "Utilities/FastFormat.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/TlsVariable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>

// Builds printf-style texts in reusable per-thread buffers and converts UTF-8 to wide strings. A
// formatter object acquires a buffer on construction and releases it on destruction, using a
// private heap buffer when the pool is not ready or is nested too deeply. Because the pool only
// counts its depth, formatters must be destroyed in reverse order, on the thread that created
// them. Narrow formats are expanded first, then converted and appended to the wide text. Texts
// beyond TextLimit are cut, marked and reported through the console, which formats its report with
// these same classes.
wxString fromUTF8(const char* utf8)
{
	return wxString::FromUTF8(utf8);
}

// --------------------------------------------------------------------------------------
//  Per-thread pool
// --------------------------------------------------------------------------------------

bool fastFormatPoolReady = false;

FastFormatBuffers::FastFormatBuffers()
{
	// All slots get their memory up front, so taking one in Acquire needs no allocation.
	for (ScopedAlignedAlloc<char>& buffer : Buffers)
		buffer.Alloc(PoolBufferSize);
}

namespace
{
class FastFormatPool : public Threading::BaseTlsVariable<FastFormatBuffers>
{
public:
	FastFormatPool()
	{
		// The flag goes up only once the key exists. Static initialisers that format text earlier
		// get private buffers instead.
		if (CreateKey())
			fastFormatPoolReady = true;
	}

	~FastFormatPool() override
	{
		// Lowered before the key is destroyed, so text formatted later during shutdown takes
		// private buffers.
		fastFormatPoolReady = false;
		if (!m_disposed)
		{
			m_disposed = true;
			KillKey();
		}
	}
};

FastFormatPool fastFormatPool;

const wchar_t truncationMarker[] = L"[...]";
// The array holds six characters including the terminator, so this is 5.
constexpr size_t truncationMarkerLength = sizeof(truncationMarker) / sizeof(wchar_t) - 1;

// Runs while the cut formatter still holds its buffer, so the message takes another one. It is
// short itself and does not lead back here.
void reportTruncation(size_t limit)
{
	Console.PrintError("(FastFormat) A formatted text was longer than %u characters and has been cut; it ends in \"[...]\".",
		unsigned(limit));
}
} // namespace

void Threading::tlsReportKeyCreationFailure(const char* function)
{
	// The condition is null, so Describe leaves out that line of the report.
	assertionFailed(AssertionSite{QN_WIDEN(__FILE__), function, nullptr, __LINE__},
		L"Thread Local Storage Error: key creation failed.  This will most likely lead to a rapid application crash.");
}

// Sets isPrivate to tell where the buffer came from; the same value must be handed to Release,
// which either deletes the buffer or only lowers the depth.
ScopedAlignedAlloc<char>* FastFormatBuffers::Acquire(bool& isPrivate)
{
	isPrivate = false;
	if (fastFormatPoolReady)
	{
		FastFormatBuffers* pool = fastFormatPool.GetPtr();
		if (pool && pool->Depth < MaxDepth)
		{
			++pool->Depth;
			return &pool->Buffers[pool->Depth];
		}
	}
	isPrivate = true;
	return new ScopedAlignedAlloc<char>(PrivateBufferSize);
}

void FastFormatBuffers::Release(ScopedAlignedAlloc<char>* buffer, bool isPrivate)
{
	if (isPrivate)
	{
		delete buffer;
		return;
	}
	if (FastFormatBuffers* pool = fastFormatPool.GetPtr())
		--pool->Depth;
}

int FastFormatBuffers::CurrentDepth()
{
	if (!fastFormatPoolReady)
		return 0;
	FastFormatBuffers* pool = fastFormatPool.GetPtr();
	return pool ? pool->Depth : 0;
}

// --------------------------------------------------------------------------------------
//  Wide formatting
// --------------------------------------------------------------------------------------

namespace
{
// Rewrites a wide format for the C runtime: %s/%c take wide text, %hs/%hc narrow text.
// out has room for twice the format's length plus one (a conversion grows by one character).
void translateWideFormat(const wchar_t* fmt, wchar_t* out)
{
	// Examples: "%s" becomes "%ls", "%hs" and "%S" become "%s", "%-8s" becomes "%-8ls", and "%ld"
	// stays as it is.
	while (*fmt)
	{
		if (*fmt != L'%')
		{
			*out++ = *fmt++;
			continue;
		}
		*out++ = *fmt++;
		// Both signs are copied together, or the second one would be taken for the start of a
		// conversion.
		if (*fmt == L'%')
		{
			*out++ = *fmt++;
			continue;
		}
		// Argument number, flags, width, precision.
		while (*fmt && std::wcschr(L"0123456789$-+ #'*.", *fmt))
			*out++ = *fmt++;
		// The length modifier is held back, because whether it is copied depends on the conversion
		// letter after it.
		const wchar_t* length = fmt;
		// wcschr also finds the terminator, so without the *fmt test a format ending in a lone
		// percent sign would be read past its end.
		while (*fmt && std::wcschr(L"hlLqjzt", *fmt))
			++fmt;
		const size_t lengthChars = size_t(fmt - length);
		const wchar_t conv = *fmt;
		if (conv == L's' || conv == L'c')
		{
			// In the wide printf functions a plain %s means narrow text: wide text needs the added
			// l, and the h of %hs is dropped.
			if (lengthChars == 0)
				*out++ = L'l';
			else if (!(lengthChars == 1 && *length == L'h'))
				out = std::wmemcpy(out, length, lengthChars) + lengthChars;
			*out++ = conv;
			++fmt;
		}
		else if (conv == L'S' || conv == L'C')
		{
			*out++ = conv == L'S' ? L's' : L'c';
			++fmt;
		}
		else
			out = std::wmemcpy(out, length, lengthChars) + lengthChars;
	}
	*out = 0;
}
bool hasWideFormatConversions(const wchar_t* fmt)
{
	return std::wcschr(fmt, L'%') != nullptr;
}
} // namespace

FastFormatWide::FastFormatWide()
{
	Dest = FastFormatBuffers::Acquire(DeleteDest);
	buf()[0] = 0;
}

FastFormatWide::~FastFormatWide()
{
	FastFormatBuffers::Release(Dest, DeleteDest);
}

FastFormatWide& FastFormatWide::AppendFormat(const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	AppendFormatV(fmt, args);
	va_end(args);
	return *this;
}

FastFormatWide& FastFormatWide::AppendFormatV(const wchar_t* fmt, va_list args)
{
	// Common formats are rewritten on the stack; only very long ones allocate.
	wchar_t local[256];
	std::unique_ptr<wchar_t[]> large;
	if (hasWideFormatConversions(fmt))
	{
		// For "%s" this gives 5 characters, and "%ls" with its terminator uses 4. Formats of up to
		// 127 characters fit the local array; 128 need 257 and allocate.
		const size_t room = std::wcslen(fmt) * 2 + 1;
		wchar_t* out = local;
		if (room > sizeof(local) / sizeof(local[0]))
		{
			large.reset(new wchar_t[room]);
			out = large.get();
		}
		translateWideFormat(fmt, out);
		fmt = out;
	}

	for (;;)
	{
		// A buffer grown by longer narrow texts still holds at most the limit.
		const size_t capacity = std::min(GetCapacity(), FastFormatBuffers::TextLimit + 1);
		va_list copy;
		// Each attempt consumes its argument list, so a retry needs a fresh copy.
		va_copy(copy, args);
		// Cleared first and saved right after the call, so that EILSEQ below can only come from
		// this attempt.
		errno = 0;
		const int written = std::vswprintf(buf() + Length, capacity - Length, fmt, copy);
		const int error = errno;
		va_end(copy);
		buf()[capacity - 1] = 0;

		// The count excludes the terminator, hence the strict comparison.
		if (written >= 0 && Length + size_t(written) < capacity)
		{
			Length += size_t(written);
			return *this;
		}
		if (written < 0 && error == EILSEQ)
		{
			// A narrow argument the locale cannot convert: keep what was written.
			Length += std::wcslen(buf() + Length);
			return *this;
		}
		// The buffer already has its largest permitted size, so another attempt could not do
		// better. The marker overwrites the last five characters and the length becomes TextLimit.
		if (capacity > FastFormatBuffers::TextLimit)
		{
			Length = capacity - 1;
			std::wmemcpy(buf() + Length - truncationMarkerLength, truncationMarker, truncationMarkerLength);
			reportTruncation(FastFormatBuffers::TextLimit);
			return *this;
		}
		// The runtime does not say how much room it needs: grow by a quarter and retry.
		const size_t needed = written < 0 ? capacity + capacity / 4 : size_t(written);
		// With capacity 1000 and Length 100, a failed attempt asks for 100 + 1250 + 64 = 1414
		// characters. The cap makes the loop end: once it is reached, the next pass either fits or
		// cuts.
		const size_t chars = std::min(Length + needed + 64, FastFormatBuffers::TextLimit + 1);
		Dest->Resize(chars * sizeof(wchar_t));
	}
}

FastFormatWide& FastFormatWide::AppendFormatNarrow(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	AppendFormatNarrowV(fmt, args);
	va_end(args);
	return *this;
}

FastFormatWide& FastFormatWide::AppendFormatNarrowV(const char* fmt, va_list args)
{
	wxString converted;
	{
		// The inner scope gives the narrow buffer back as soon as its text is converted.
		FastFormatNarrow narrow;
		narrow.AppendFormatV(fmt, args);
		converted = fromUTF8(narrow.c_str());
	}
	size_t n = converted.length();
	bool cut = false;
	// Measured in converted characters, not UTF-8 bytes, and including the text already present.
	if (Length + n > FastFormatBuffers::TextLimit)
	{
		n = FastFormatBuffers::TextLimit - Length;
		cut = true;
	}
	if ((Length + n + 1) * sizeof(wchar_t) > Dest->GetSize())
		Dest->Resize((Length + n) * sizeof(wchar_t) + 128);
	std::wmemcpy(buf() + Length, converted.wc_str(), n);
	Length += n;
	buf()[Length] = 0;
	if (cut)
	{
		std::wmemcpy(buf() + Length - truncationMarkerLength, truncationMarker, truncationMarkerLength);
		reportTruncation(FastFormatBuffers::TextLimit);
	}
	return *this;
}

wxString& FastFormatWide::AppendTo(wxString& dest) const
{
	// Passing Length avoids a search for the terminator.
	dest.append(c_str(), Length);
	return dest;
}

wxString FastFormatWide::ConcatString(const wxString& tail) const
{
	wxString text(c_str(), Length);
	text += tail;
	return text;
}

wxString FastFormatWide::ConcatChars(const wchar_t* tail) const
{
	wxString text(c_str(), Length);
	text += tail;
	return text;
}

wxString FastFormatWide::PrependString(const wxString& head) const
{
	wxString text(head);
	text.append(c_str(), Length);
	return text;
}

void FastFormatWide::Clear()
{
	Length = 0;
	buf()[0] = 0;
}

FastFormatWide& FastFormatWide::ToUpper()
{
	// Converts one character at a time in the current locale, so the length never changes.
	for (wchar_t* p = buf(); *p; ++p)
		*p = wchar_t(std::towupper(wint_t(*p)));
	return *this;
}

wxString fastFormatString(const wchar_t* fmt, ...)
{
	FastFormatWide text;
	va_list args;
	va_start(args, fmt);
	text.AppendFormatV(fmt, args);
	va_end(args);
	return text.ToString();
}

// --------------------------------------------------------------------------------------
//  Narrow formatting
// --------------------------------------------------------------------------------------

FastFormatNarrow::FastFormatNarrow()
{
	Dest = FastFormatBuffers::Acquire(DeleteDest);
	Dest->GetPtr()[0] = 0;
}

FastFormatNarrow::~FastFormatNarrow()
{
	FastFormatBuffers::Release(Dest, DeleteDest);
}

size_t FastFormatNarrow::GetLength() const
{
	// No length is stored for narrow text, so each call scans the buffer.
	return std::strlen(c_str());
}

FastFormatNarrow& FastFormatNarrow::AppendFormat(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	AppendFormatV(fmt, args);
	va_end(args);
	return *this;
}

FastFormatNarrow& FastFormatNarrow::AppendFormatV(const char* fmt, va_list args)
{
	// A failed attempt leaves partial text behind, so the start position is found once.
	const size_t length = std::strlen(Dest->GetPtr());
	for (;;)
	{
		char* const text = Dest->GetPtr();
		const size_t size = std::min(Dest->GetSize(), FastFormatBuffers::TextLimit + 1);
		va_list copy;
		va_copy(copy, args);
		// Unlike vswprintf, this returns the full length needed even when the text does not fit,
		// so one resize is enough unless the limit is hit.
		const int written = std::vsnprintf(text + length, size - length, fmt, copy);
		va_end(copy);
		text[size - 1] = 0;

		// A negative result is a formatting error that more room would not cure, so there is no
		// retry.
		if (written < 0 || length + size_t(written) < size)
			return *this;
		if (size > FastFormatBuffers::TextLimit)
		{
			const size_t markerLength = truncationMarkerLength;
			// The wide marker is copied character by character; it is plain ASCII, so the
			// narrowing keeps it intact.
			for (size_t i = 0; i < markerLength; ++i)
				text[size - 1 - markerLength + i] = char(truncationMarker[i]);
			reportTruncation(FastFormatBuffers::TextLimit);
			return *this;
		}
		Dest->Resize(std::min(length + size_t(written) + 128, FastFormatBuffers::TextLimit + 1));
	}
}
