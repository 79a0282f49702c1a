// Helpers of the emitter tests: emit into a local buffer and compare with expected bytes.
#pragma once

#include "emitter/x86types.h"

#include <cstdint>
#include <functional>
#include <vector>

using ByteList = std::vector<uint8_t>;

inline ByteList emitBytes(const std::function<void()>& emit)
{
	static thread_local uint8_t buffer[256];
	x86EmitPtr = buffer;
	emit();
	return ByteList(buffer, x86EmitPtr);
}

// Little-endian bytes of a 32-bit value, to append to expected sequences.
inline ByteList le32(uint32_t value)
{
	return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

inline ByteList operator+(ByteList a, const ByteList& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

#include "Utilities/Assertions.h"

#include <wx/string.h>

// Installs an assertion handler that records the messages of failed checks while it lives.
class AssertionRecorder
{
public:
	AssertionRecorder() : m_previous(assertHandlerHook)
	{
		messages().clear();
		assertHandlerHook = &record;
	}
	~AssertionRecorder() { assertHandlerHook = m_previous; }

	// Number of recorded failures whose message contains the text.
	static int Count(const wchar_t* text)
	{
		int n = 0;
		for (const wxString& m : messages())
			n += m.Contains(text) ? 1 : 0;
		return n;
	}
	static size_t Total() { return messages().size(); }

private:
	static std::vector<wxString>& messages()
	{
		static std::vector<wxString> list;
		return list;
	}
	static bool record(const AssertionSite&, const wchar_t* msg)
	{
		messages().push_back(msg ? msg : L"");
		return false;
	}

	AssertHandler* m_previous;
};
