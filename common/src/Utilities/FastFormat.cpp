// Pooled printf-style formatting buffers and the UTF-8 conversion.
#include "Utilities/FastFormat.h"

wxString fromUTF8(const char* utf8)
{
	return wxString::FromUTF8(utf8);
}
