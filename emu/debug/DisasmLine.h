// A formatter line in a fixed buffer, built by appending each piece at its end (never by
// formatting the buffer into itself). Text past the buffer is cut; the line stays terminated.
#pragma once

#include "Utilities/FastFormat.h"

#include <cstddef>

class DisasmLine
{
public:
	DisasmLine(char* buffer, size_t capacity)
		: m_buffer(buffer)
		, m_capacity(capacity)
	{
	}
	void Clear()
	{
		m_length = 0;
		m_buffer[0] = 0;
	}
	void Append(const char* fmt, ...) QN_PRINTF_FORMAT(2, 3);
	char* Text() { return m_buffer; }

private:
	char* m_buffer;
	size_t m_capacity;
	size_t m_length = 0;
};
