// Printf-style formatting into per-thread pooled buffers, the narrow printf engine for
// std::string, and the one UTF-8 to wide conversion of the system.
#pragma once

#include <wx/string.h>

#include <cstdarg>
#include <string>

// Narrow UTF-8 text to the system's wide string (the toolkit's strict converter).
wxString fromUTF8(const char* utf8);
inline wxString fromUTF8(const std::string& utf8)
{
	return fromUTF8(utf8.c_str());
}
