// A formatter line in a fixed buffer.
#include "debug/DisasmLine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Appends formatted text at the current end, clamping the length to capacity minus one because
// vsnprintf returns the uncut length.
void DisasmLine::Append(const char* fmt, ...)
{
	if (m_length >= m_capacity - 1)
		return;
	va_list args;
	va_start(args, fmt);
	const int n = std::vsnprintf(m_buffer + m_length, m_capacity - m_length, fmt, args);
	va_end(args);
	if (n > 0)
		m_length = std::min(m_capacity - 1, m_length + size_t(n));
}
