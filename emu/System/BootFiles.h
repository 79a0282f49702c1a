// The checks the front end makes on the files a boot starts from: BIOS images and ELF files.
#pragma once

#include "Utilities/Exceptions.h"

#include <wx/string.h>

#include <cstdint>

// Whether the named file of the BIOS folder is a BIOS image; its description on success. Never throws.
bool sysIsBiosFile(const wxString& name, wxString& description);
// The exception when it is the BIOS load's own failure (a file that is no BIOS image), else null.
const Exception::BadStream* sysBiosLoadFailure(const Exception::RuntimeError& ex);

// An ELF file's entry point, and whether one of its loadable (PT_LOAD) segments holds it.
struct SysElfEntry
{
	uint32_t Entry;
	bool InLoadableSegment;
};
// Reads the headers of the host's ELF file of the given size (-1 when it does not exist); throws
// Exception::BadStream for a file the loader refuses.
SysElfEntry sysReadElfEntry(const wxString& path, int64_t size);
// The bytes of EE main RAM.
uint32_t sysEeMainRamBytes();
