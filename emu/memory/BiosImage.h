// The console BIOS image: loading it and its companion modules ("rom1", "rom2", "erom") into the ROM
// areas of the EE memory block, its checksum, and the version found in its ROM directory.
//
// The ROM directory is a run of 16-byte entries at the start of the image (name NUL-padded to 10
// bytes, a 2-byte field, the data size as 32-bit little-endian at byte 12), opened by "RESET" and
// closed by an entry with an empty name; the entries' data lie one after the other from offset 0,
// each taking its size rounded up to 16. "ROMVER" holds the 14-character version record.
#pragma once

#include "Utilities/Exceptions.h"

#include <wx/string.h>

#include <cstdint>

class qnStreamReader;

namespace Exception
{
// The configured BIOS could not be read or is not a BIOS image.
class BiosLoadFailed : public BadStream
{
	QN_EXCEPTION_COPY_OPS(BiosLoadFailed)

public:
	explicit BiosLoadFailed(const wxString& streamName = wxString()) : BadStream(streamName) {}
};
} // namespace Exception

// Major * 256 + minor of the loaded BIOS's version record.
extern uint32_t BiosVersion;
// XOR of the 1,048,576 little-endian words of the 4 MB ROM area after the last load.
extern uint32_t BiosChecksum;
// The description line of the loaded BIOS ("USA     v01.60(01/01/2024)  Console").
extern wxString BiosDescription;

namespace BiosImage
{
constexpr uint32_t RomBytes = 0x400000;
constexpr uint32_t Rom1Bytes = 0x40000;
constexpr uint32_t Rom2Bytes = 0x80000;
constexpr uint32_t EromBytes = 0x1C0000;
constexpr uint32_t EntryBytes = 16;
// The directory search gives up after this many entries (8 MB).
constexpr uint32_t MaxSearchEntries = 524288;

// Loads the configured BIOS and its modules into the ROM areas and sets the three globals.
// Throws Exception::FileNotFound (not configured, missing, empty) or Exception::BiosLoadFailed.
void Load();

// Whether the named file of the BIOS folder is a BIOS image; its description on success. Never throws.
bool IsValidFile(const wxString& name, wxString& description);

// Reads the ROM directory from the stream's position; the stream is left where the directory
// ended. Throws Exception::BadStream for a stream that holds no directory or no version record.
void DetectVersion(qnStreamReader& stream, uint32_t& version, wxString& description, wxString& region);
void DetectVersion(qnStreamReader& stream, uint32_t& version, wxString& description);

// Reads module name (the BIOS path plus "." and name, or with its extension replaced by name)
// into area, at most mostBytes; a missing module only logs.
void LoadModule(const wxString& name, uint8_t* area, uint32_t mostBytes);

wxString RegionName(char letter);
wxString TypeName(char letter);
} // namespace BiosImage
