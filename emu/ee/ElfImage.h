// Executables of the console: an ELF file read whole into memory with its header checked and
// logged and its checksum (the game CRC), and the disc's "SYSTEM.CNF;1", which names the boot file.
#pragma once

#include "Utilities/SafeArray.h"

#include <wx/string.h>

#include <cstdint>

class IsoFsFileReader;

class ElfImage
{
public:
	// ELF32 header: 52 bytes; standard entry sizes of the two header tables.
	static constexpr uint32_t HeaderBytes = 52;
	static constexpr uint32_t ProgramHeaderBytes = 32;
	static constexpr uint32_t SectionHeaderBytes = 40;
	// Larger files are refused; any program that fits the 32 MB of EE RAM passes.
	static constexpr int64_t MaxFileBytes = 0x0FFFFFFF;

	SafeArray<uint8_t> data;
	const uint8_t* programHeaders = nullptr; // null without a program header table
	const uint8_t* sectionHeaders = nullptr; // null without a section header table
	wxString filename;
	bool isCdvd = false;
	const uint8_t* header = nullptr;

	// A host file of the given size (-1 when it does not exist).
	ElfImage(const wxString& path, int64_t size);
	// A file of the disc's file system.
	ElfImage(const wxString& path, IsoFsFileReader& reader);
	virtual ~ElfImage() = default;

	// XOR of the data's little-endian words (a trailing 1 to 3 bytes ignored).
	uint32_t Checksum() const;

	uint16_t Type() const { return Field16(16); }
	uint16_t Machine() const { return Field16(18); }
	uint32_t Version() const { return Field32(20); }
	uint32_t Entry() const { return Field32(24); }
	uint32_t ProgramHeaderOffset() const { return Field32(28); }
	uint32_t SectionHeaderOffset() const { return Field32(32); }
	uint32_t Flags() const { return Field32(36); }
	uint16_t HeaderSize() const { return Field16(40); }
	uint16_t ProgramHeaderEntrySize() const { return Field16(42); }
	uint16_t ProgramHeaderCount() const { return Field16(44); }
	uint16_t SectionHeaderEntrySize() const { return Field16(46); }
	uint16_t SectionHeaderCount() const { return Field16(48); }
	uint16_t SectionNameIndex() const { return Field16(50); }
	// The entry point lies inside one of the loadable (PT_LOAD) segments' memory images.
	bool EntryInLoadableSegment() const;

private:
	void CheckSize(int64_t size);
	void ReadFile();
	void ReadIsoFile(IsoFsFileReader& reader);
	void ParseHeaders();
	[[noreturn]] void Fail(const wxString& diag) const;

	uint16_t Field16(uint32_t at) const { return uint16_t(header[at] | header[at + 1] << 8); }
	uint32_t Field32(uint32_t at) const { return uint32_t(Field16(at)) | uint32_t(Field16(at + 2)) << 16; }
};

namespace SystemCnf
{
enum DiscKind
{
	NoGame = 0,
	Ps1Disc = 1,
	Ps2Disc = 2,
};

// Longest SYSTEM.CNF read, and longest value kept; longer values are reported and ignored.
constexpr uint32_t MaxFileBytes = 0x10000;
constexpr size_t MaxValueLength = 255;

// Reads "SYSTEM.CNF;1" of the current disc: the kind of disc, and the boot path of its last
// "BOOT2" or "BOOT" line. Never throws.
int Parse(wxString& bootPath);
// A PS2 disc boots a file of the disc: its BOOT2 path is on "cdrom0:". Any other device (the
// host's among them) is not the disc's.
bool IsDiscBootPath(const wxString& bootPath);
} // namespace SystemCnf
