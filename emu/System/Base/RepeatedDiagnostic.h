// A diagnostic line that guest code can cause without end (a device access, a timer interrupt):
// its first occurrence is shown in full, later ones only as a count at 10, 100, 1,000 ... so the
// log neither floods nor loses how often it happened.
#pragma once

#include "Utilities/Console.h"

#include <cstdint>

class RepeatedDiagnostic
{
public:
	explicit constexpr RepeatedDiagnostic(const char* what) : m_what(what) {}

	// Counts one occurrence; true for the first, which the caller prints in full.
	bool Take()
	{
		if (m_count != UINT32_MAX)
			m_count++;
		if (m_count == 1)
			return true;
		if (m_count == m_nextReport)
		{
			Console.PrintLine("(%s: %u times)", m_what, m_count);
			m_nextReport = m_nextReport <= UINT32_MAX / 10 ? m_nextReport * 10 : 0;
		}
		return false;
	}

	uint32_t Count() const { return m_count; }

private:
	const char* m_what;
	uint32_t m_count = 0;
	uint32_t m_nextReport = 10;
};
