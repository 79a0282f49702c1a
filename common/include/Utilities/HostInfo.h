// Host descriptions for the start-up log, and file system compression of memory card files.
#pragma once

#include <wx/string.h>

#include <cstdint>

// The running operating system, e.g. "Linux 6.1.0 (#1 SMP ...), x86_64".
wxString getOsVersionText();
// Total physical memory in bytes.
uint64_t getPhysicalMemorySize();

// Asks the file system to compress (or not) a file or folder; true when it did. Only a failed
// open is logged (a "NTFS Compress Notice" console line); a file system without compression (every
// one on this host) refuses silently, and a path that is neither file nor folder is left alone.
bool ntfsSetCompression(const wxString& path, bool compress);
// Checks the handle opened for the path; logs the stream error and returns true on failure.
bool ntfsSetCompressionLogged(const wxString& path, int handle);
