// Formatted text into an open file.
#include "debug/FilePrint.h"

#include <wx/ffile.h>

#include <cstdarg>
#include <cstring>

// Expands the variable arguments into a FastFormatNarrow first, so the byte count compared with
// the write's result is known beforehand.
bool ffilePrintf(wxFFile& file, const char* fmt, ...)
{
	FastFormatNarrow text;
	va_list args;
	va_start(args, fmt);
	text.AppendFormatV(fmt, args);
	va_end(args);
	const size_t length = std::strlen(text.c_str());
	return file.Write(text.c_str(), length) == length;
}
