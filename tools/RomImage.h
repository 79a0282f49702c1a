// ROM images with the console's ROM directory: laying out test ROMs and reading the directory back.
//
// The directory is a run of 16-byte entries (name NUL-padded to 10 bytes, a 2-byte field, the
// entry's data size as 32-bit little-endian at byte 12), opened by "RESET" and closed by an entry
// with an empty name. The entries' data lie one after the other from the start of the image, each
// taking its size rounded up to 16; "RESET" data (the reset code) comes first, at offset 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace RomImage
{
constexpr size_t ImageSize = 4 * 1024 * 1024;
constexpr size_t EntrySize = 16;
constexpr size_t NameSize = 10;
constexpr size_t VersionRecordSize = 14;
// The directory search gives up after this many entries (8 MB).
constexpr size_t MaxSearchEntries = 524288;

// A malformed image or bad layout request; what() is the message to show.
struct Error : std::runtime_error
{
	using std::runtime_error::runtime_error;
};

struct DirEntry
{
	std::string name;
	uint32_t size = 0;
	uint64_t offset = 0; // of the entry's data from the start of the image
};

struct Directory
{
	uint64_t position = 0; // of the "RESET" entry in the image
	std::vector<DirEntry> entries; // terminator excluded
	uint64_t expectedSize = 0; // image size that the directory describes
	std::string versionRecord; // 14 characters of "ROMVER"
	unsigned version = 0; // major * 256 + minor
	std::string region; // region name
	std::string description; // the BIOS description line
};

// Names of the entries that carry programs for the reset code to start: an ELF file each.
constexpr const char* EeProgramEntry = "EEPROG";
constexpr const char* IopProgramEntry = "IOPPROG";
// The boot path: the EE's ELF loader (started at 0x82000; it starts EEPROG or the file fast boot
// names) and the IOP's file server it reads files through (started when there is no IOPPROG).
constexpr const char* EeloadEntry = "EELOAD";
constexpr const char* FileioEntry = "FILEIO";

// An entry of its own after "ROMVER": name (at most 10 characters) and data.
struct ExtraEntry
{
	std::string name;
	std::vector<uint8_t> data;
};

// Lays out a 4 MB image: reset code at 0, then the directory ("RESET", "ROMDIR", "ROMVER", the
// extra entries, terminator), the 14-character version record and the extra entries' data,
// zero-filled to the end.
std::vector<uint8_t> Build(const std::vector<uint8_t>& resetCode, const std::string& versionRecord,
	const std::vector<ExtraEntry>& extra = {});

// Throws Error when the record is not 14 characters with decimal digits where numbers belong.
void CheckVersionRecord(const std::string& record);

// Finds and walks the directory of an image of the given length; throws Error when it is malformed.
Directory ReadDirectory(const uint8_t* image, size_t length);

std::string RegionName(char letter);
std::string TypeName(char letter);
} // namespace RomImage
