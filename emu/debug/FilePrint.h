// Formatted text into an open file (the IOP recompiler's block dump writes through it).
#pragma once

#include "Utilities/FastFormat.h"

class wxFFile;

// Writes the formatted text without its terminator; false when the file took fewer bytes.
bool ffilePrintf(wxFFile& file, const char* fmt, ...) QN_PRINTF_FORMAT(2, 3);
