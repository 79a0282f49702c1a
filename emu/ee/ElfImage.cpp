// Executables of the console and the disc's SYSTEM.CNF.
#include "ee/ElfImage.h"

#include "System/Base/TraceLog.h"
#include "cdvd/CdvdApi.h"
#include "cdvd/IsoFileSystem.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringUtils.h"

#include <wx/intl.h>

#include <cstdio>
#include <memory>
#include <string>

// Loads a console executable whole into memory and reads the disc's boot configuration. Both
// constructors take the same path: the size is checked, the buffer allocated, the file read, and
// only then are the header fields decoded straight from that buffer. The table pointers and field
// accessors all refer to this one buffer, so they depend on it staying in place. A failed size,
// read or table check throws out of the constructor, whereas the SYSTEM.CNF parser turns a missing
// or unreadable file into its no-game result.
ElfImage::ElfImage(const wxString& path, int64_t size)
	: data(L"ELF headers"), filename(path)
{
	CheckSize(size);
	data.ExactAlloc(int(size));
	ReadFile();
	ParseHeaders();
}

ElfImage::ElfImage(const wxString& path, IsoFsFileReader& reader)
	: data(L"ELF headers"), filename(path), isCdvd(true)
{
	const int64_t size = reader.GetLength();
	CheckSize(size);
	// The narrowing is lossless because CheckSize has already limited the size to 0x0FFFFFFF.
	data.ExactAlloc(int(size));
	ReadIsoFile(reader);
	ParseHeaders();
}

void ElfImage::Fail(const wxString& diag) const
{
	throw Exception::BadStream(filename)
		.SetDiagMessage(diag)
		.SetDisplayMessage(wxGetTranslation(L"Cannot load ELF binary image.  The file may be corrupt or incomplete.") +
		                   L"\n\n" +
		                   wxGetTranslation(L"If loading from an ISO image, this error may be caused by an unsupported ISO "
		                                    L"image type or a bug in Quarn ISO image support."));
}

// The specific cases come before the general one: -1 and 0 are also below 52 and would otherwise
// get the short-header message. Other negative sizes end there too, as the comparison is signed.
void ElfImage::CheckSize(int64_t size)
{
	if (size > MaxFileBytes)
		Fail(L"Illegal ELF file size over 256 MB!");
	if (size == -1)
		Fail(L"ELF file does not exist!");
	if (size == 0)
		Fail(L"Unexpected end of ELF file.");
	if (size < int64_t(HeaderBytes))
		Fail(wxString::Format(L"ELF file of %d bytes is shorter than its %u-byte header.", int(size), HeaderBytes));
}

void ElfImage::ReadFile()
{
	// The unique_ptr closes the file on every way out, including the throw on a short read.
	std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(filename.mb_str(), "rb"), std::fclose);
	if (!file)
		throw Exception::FileNotFound(filename);
	const size_t size = size_t(data.GetSizeInBytes());
	if (std::fread(data.GetPtr(), 1, size, file.get()) < size)
		throw Exception::EndOfStream(filename);
}

void ElfImage::ReadIsoFile(IsoFsFileReader& reader)
{
	const size_t size = size_t(data.GetSizeInBytes());
	if (reader.Read(data.GetPtr(), size) < size)
		throw Exception::EndOfStream(filename);
}

void ElfImage::ParseHeaders()
{
	const uint32_t size = uint32_t(data.GetSizeInBytes());
	// This must precede every accessor call below, since Field16 and Field32 read through header.
	header = data.GetPtr();
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("Initializing Elf: %d bytes", int(size));

	// Both header tables must lie inside the file; nothing is read from beyond it.
	const auto checkTable = [&](const wchar_t* what, uint32_t offset, uint32_t count, uint32_t entrySize) {
		// Offset 0 means the table is absent, so its count and entry size are not examined.
		if (offset == 0)
			return;
		// With zero-sized entries the product below would be 0 and any count would pass.
		if (count != 0 && entrySize == 0)
			Fail(wxString::Format(L"ELF %s table has %u entries of zero size.", what, count));
		// Testing the offset first keeps size - offset from wrapping. In a 1000-byte file with a
		// table at 900, two 40-byte entries (80) fit into the remaining 100 bytes, but three (120)
		// fail.
		if (offset > size || uint64_t(count) * entrySize > size - offset)
			Fail(wxString::Format(L"ELF %s table (offset %u, %u entries of %u bytes) lies past the end of the %u-byte file.",
				what, offset, count, entrySize, size));
	};
	checkTable(L"program header", ProgramHeaderOffset(), ProgramHeaderCount(), ProgramHeaderEntrySize());
	checkTable(L"section header", SectionHeaderOffset(), SectionHeaderCount(), SectionHeaderEntrySize());

	if (ProgramHeaderOffset() != 0)
		programHeaders = header + ProgramHeaderOffset();
	if (SectionHeaderOffset() != 0)
		sectionHeaders = header + SectionHeaderOffset();

	// An unusual entry size is only reported; loading goes on.
	if (sectionHeaders && SectionHeaderEntrySize() != SectionHeaderBytes)
		Console.PrintError("(ELF) Size of section headers is not standard");
	if (programHeaders && ProgramHeaderEntrySize() != ProgramHeaderBytes)
		Console.PrintError("(ELF) Size of program headers is not standard");

	const LogSource& log = ConsoleLogELF;
	const auto line = [&](const char* fmt, auto... args) {
		if (log.IsActive())
			log.WriteNarrow(fmt, args...);
	};
	switch (Type())
	{
		case 0: line("type:      %s", "no file type"); break;
		case 1: line("type:      %s", "relocatable"); break;
		case 2: line("type:      %s", "executable"); break;
		default: line("type:      unknown = %x", unsigned(Type())); break;
	}
	// Indexed by the header's machine number, so 8 gives "mips_rs3000"; the null gaps at 0 and 6
	// are logged as unknown.
	static const char* const machines[] = {nullptr, "AT&T WE 32100", "SPARC", "Intel 80386", "Motorola 68000",
		"Motorola 88000", nullptr, "Intel 80860", "mips_rs3000"};
	if (Machine() < sizeof(machines) / sizeof(machines[0]) && machines[Machine()])
		line("machine:  %s", machines[Machine()]);
	else
		line("machine:  unknown = %x", unsigned(Machine()));
	line("version:   %d", int(Version()));
	line("entry:\t    %08x", Entry());
	line("flags:     %08x", Flags());
	line("eh size:   %08x", unsigned(HeaderSize()));
	line("ph off:    %08x", ProgramHeaderOffset());
	line("ph entsiz: %08x", unsigned(ProgramHeaderEntrySize()));
	line("ph num:    %08x", unsigned(ProgramHeaderCount()));
	line("sh off:    %08x", SectionHeaderOffset());
	line("sh entsiz: %08x", unsigned(SectionHeaderEntrySize()));
	line("sh num:    %08x", unsigned(SectionHeaderCount()));
	line("sh strndx: %08x", unsigned(SectionNameIndex()));
	line("%s", "\n");
}

bool ElfImage::EntryInLoadableSegment() const
{
	// In entries shorter than 32 bytes, the fields read below could belong to the next entry.
	if (!programHeaders || ProgramHeaderEntrySize() < ProgramHeaderBytes)
		return false;
	const uint64_t size = uint64_t(data.GetSizeInBytes());
	for (uint32_t i = 0; i < ProgramHeaderCount(); i++)
	{
		const uint64_t at = uint64_t(ProgramHeaderOffset()) + uint64_t(i) * ProgramHeaderEntrySize();
		if (at + ProgramHeaderBytes > size)
			break;
		const uint32_t type = Field32(uint32_t(at)), vaddr = Field32(uint32_t(at) + 8), memsz = Field32(uint32_t(at) + 20);
		// One unsigned comparison tests both bounds. Entry 0x100008 with vaddr 0x100000 gives 8,
		// inside a memsz of 0x1000; an entry below vaddr wraps to a huge value and fails. A memsz
		// of 0 matches nothing.
		if (type == 1 && Entry() - vaddr < memsz)
			return true;
	}
	return false;
}

uint32_t ElfImage::Checksum() const
{
	return xorWordsLE(data.GetPtr(), size_t(data.GetSizeInBytes()));
}

bool SystemCnf::IsDiscBootPath(const wxString& bootPath)
{
	// The comparison is case-sensitive, so "CDROM0:" does not match.
	return bootPath.StartsWith(L"cdrom0:");
}

// The caller's bootPath is written only when a boot line is accepted; on NoGame it keeps its
// former content.
int SystemCnf::Parse(wxString& bootPath)
{
	// An empty drive or an open tray holds no file system to look into.
	if (!cdvdDiscPresent())
		return NoGame;
	std::string text;
	try
	{
		CdvdSectorSource source;
		IsoFsFileReader reader(source, wxString(L"SYSTEM.CNF;1"));
		// MaxFileBytes is the namespace's 64 KB limit here, not the ElfImage one; a longer file is
		// cut off, not refused.
		text.resize(std::min(reader.GetLength(), MaxFileBytes));
		// Shrinks the text to the bytes actually read, so a short read leaves no zero padding to
		// parse.
		text.resize(reader.Read(&text[0], text.size()));
	}
	catch (const Exception::FileNotFound&)
	{
		return NoGame;
	}
	catch (const Exception::BadStream& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		return NoGame;
	}
	if (text.empty())
		return NoGame;

	int result = NoGame;
	size_t start = 0;
	while (start < text.size())
	{
		// The explicit length 3 is needed because the set starts with a NUL, which would otherwise
		// end the string at once. A CR LF pair yields an extra empty line between its two
		// characters.
		size_t end = text.find_first_of(std::string("\0\n\r", 3), start);
		if (end == std::string::npos)
			end = text.size();
		const wxString line = wxString::From8BitData(text.data() + start, end - start);
		// On the last line this may pass text.size(), which simply ends the loop.
		start = end + 1;

		wxString key, value;
		if (!parseKeyValueLine(line, key, value) || (key.empty() && value.empty()))
			continue;
		// A key without a value lands here and is reported; a value of 255 characters is kept, one
		// of 256 is not.
		if (value.empty() || value.length() > MaxValueLength)
		{
			Console.PrintWarning("(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:");
			Console.Indent().PrintLine("%s", line.utf8_str().data());
			continue;
		}
		if (key == L"BOOT2")
		{
			// A later boot line replaces both path and kind, so BOOT2 followed by BOOT ends as
			// Ps1Disc.
			bootPath = value;
			Console.PrintLineColored(13, "(SYSTEM.CNF) Detected PS2 Disc = %s", value.utf8_str().data());
			result = Ps2Disc;
		}
		else if (key == L"BOOT")
		{
			bootPath = value;
			Console.PrintLineColored(13, "(SYSTEM.CNF) Detected PSX/PSone Disc = %s", value.utf8_str().data());
			result = Ps1Disc;
		}
		else if (key == L"VMODE")
			Console.PrintLineColored(3, "(SYSTEM.CNF) Disc region type = %s", value.utf8_str().data());
		else if (key == L"VER")
			Console.PrintLineColored(3, "(SYSTEM.CNF) Software version = %s", value.utf8_str().data());
	}
	// Reached only with a non-empty file, so this message means that no usable boot line was found
	// in it.
	if (result == NoGame)
		Console.PrintError("(GetElfName) Disc image is *not* a Playstation or PS2 game!");
	return result;
}
