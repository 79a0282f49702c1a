// The console BIOS image and its companion modules.
#include "memory/BiosImage.h"

#include "System/Base/Host.h"
#include "memory/Memory.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "Utilities/Streams.h"
#include "Utilities/StringUtils.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <cstring>
#include <memory>

// Reads the configured BIOS into the EE ROM area and identifies it by walking its ROM directory.
// Load zeroes the area, reads the file, takes the checksum and then runs DetectVersion over the
// copy in memory, before the companion modules are read. IsValidFile runs the same walk directly
// over a file and turns a BadStream exception into false, while Load passes one on as
// BiosLoadFailed.
uint32_t BiosVersion;
uint32_t BiosChecksum;
wxString BiosDescription;

namespace
{
const wchar_t* const NotABiosText = L"The selected BIOS file is not a valid PS2 BIOS.  Please re-configure.";

// Assembles the little-endian size byte by byte, so host byte order and the entry's alignment do
// not matter.
uint32_t entrySize(const uint8_t* entry)
{
	return uint32_t(entry[12]) | uint32_t(entry[13]) << 8 | uint32_t(entry[14]) << 16 | uint32_t(entry[15]) << 24;
}

unsigned twoDigits(const char* text)
{
	// Any character other than a digit counts as 0, so a damaged record still gives a number.
	const auto digit = [](char c) { return c >= '0' && c <= '9' ? unsigned(c - '0') : 0u; };
	return digit(text[0]) * 10 + digit(text[1]);
}

[[noreturn]] void throwNotABios(const qnStreamReader& stream, const wchar_t* diag)
{
	throw Exception::BadStream(stream.Name).SetDiagMessage(diag).SetDisplayMessage(wxGetTranslation(NotABiosText));
}

// A file opened for reading through the named stream wrapper; null stream when it cannot be opened.
std::unique_ptr<qnStreamReader> openFile(const wxString& path)
{
	std::unique_ptr<wxFFileInputStream> file;
	if (pathGetFileSize(path) >= 0)
	{
		file = std::make_unique<wxFFileInputStream>(path);
		if (!file->IsOk())
			file.reset();
	}
	// release() hands the raw pointer over to the reader. With a null pointer there is still a
	// reader object, so callers must test IsOk() before reading.
	return std::make_unique<qnStreamReader>(path, file.release());
}

// Reads min(size, mostBytes) bytes of the file at path to area.
void readInto(const wxString& path, int64_t size, uint8_t* area, uint32_t mostBytes)
{
	std::unique_ptr<qnStreamReader> in = openFile(path);
	if (!in->IsOk())
		throw Exception::BadStream(path).SetDiagMessage(L"Cannot open file for reading.");
	// Compares as 64-bit before narrowing: a 5 MB file with a 4 MB area reads 4 MB.
	in->Read(area, size_t(size < int64_t(mostBytes) ? size : mostBytes));
}
} // namespace

wxString BiosImage::RegionName(char letter)
{
	switch (letter)
	{
		case 'A': return L"USA";
		case 'C': return L"China";
		case 'E': return L"Europe";
		case 'H': return L"HK";
		case 'J': return L"Japan";
		case 'P': return L"Free";
		case 'T': return L"T10K";
		case 'X': return L"Test";
		// An unknown letter is shown as itself.
		default: return wxString::From8BitData(&letter, 1);
	}
}

wxString BiosImage::TypeName(char letter)
{
	if (letter == 'C')
		return L"Console";
	if (letter == 'D')
		return L"Devel";
	return wxString();
}

void BiosImage::DetectVersion(qnStreamReader& stream, uint32_t& version, wxString& description, wxString& region)
{
	uint8_t entry[EntryBytes];
	bool found = false;
	try
	{
		for (uint32_t i = 0; i < MaxSearchEntries && !found; i++)
		{
			stream.Read(entry, EntryBytes);
			// The loop ends with this entry still in the buffer, and the walk below starts from
			// it.
			found = std::memcmp(entry, "RESET", 5) == 0;
		}
	}
	catch (const Exception::EndOfStream&)
	{
		// A stream shorter than the search holds no directory either.
	}
	if (!found)
		throwNotABios(stream, L"BIOS version check failed: 'RESET' tag could not be found.");

	bool haveVersion = false;
	// Position of the current entry's data: the rounded sizes of the entries before it, added up
	// from "RESET" on.
	int64_t dataOffset = 0;
	const int64_t imageLength = stream.Length();
	while (entry[0] != 0)
	{
		// Compares all ten name bytes, padding included, so a longer name that begins the same way
		// does not match.
		if (std::memcmp(entry, "ROMVER\0\0\0\0", 10) == 0)
		{
			if (dataOffset + 14 > imageLength)
				throwNotABios(stream, L"BIOS version check failed: the 'ROMVER' entry's data lies outside the image.");
			// The record lies elsewhere in the image, so the directory position is saved and
			// restored for the next entry.
			const int64_t back = stream.Tell();
			char v[14];
			stream.Seek(dataOffset);
			stream.Read(v, sizeof(v));
			stream.Seek(back);

			region = RegionName(v[4]);
			const wxString text = wxString::From8BitData(v, sizeof(v));
			// The record holds major and minor version in bytes 0 to 3, the region letter in 4 and
			// the type letter in 5. The date is stored year first and printed in the reverse
			// order.
			description.Printf(L"%-7s v%s.%s(%c%c/%c%c/%c%c%c%c)  %s", region, text.Mid(0, 2), text.Mid(2, 2),
				text[12], text[13], text[10], text[11], text[6], text[7], text[8], text[9], TypeName(v[5]));
			// "0160" gives 1 * 256 + 60 = 316, which Load splits again into 1 and 60.
			version = twoDigits(v) * 256 + twoDigits(v + 2);
			// The bundled ROMs share one version record: the file name tells them apart.
			Console.PrintLine("Bios Found: %s (%s)", description.utf8_str().data(),
				wxFileName(stream.Name).GetFullName().utf8_str().data());
			haveVersion = true;
		}
		const uint32_t size = entrySize(entry);
		// Rounds up to a multiple of 16: a size of 20 advances by 32, and a size of 32 by exactly
		// 32.
		dataOffset += (size % EntryBytes) ? size + EntryBytes - size % EntryBytes : size;
		// Checked before each read, so a directory without an end entry is reported with this
		// message instead of running off the stream.
		if (stream.Tell() + int64_t(EntryBytes) > imageLength)
			throwNotABios(stream, L"BIOS version check failed: the ROM directory has no end entry.");
		stream.Read(entry, EntryBytes);
	}
	const int64_t expected = dataOffset + int64_t(entrySize(entry) % EntryBytes) - int64_t(EntryBytes);

	if (!haveVersion)
		throwNotABios(stream, L"BIOS version check failed: 'ROMDIR' tag could not be found.");

	// A short image is still accepted and just marked: 3,000,000 bytes of an expected 4,000,000
	// add " 75%". The division is reached only with expected above zero.
	if (imageLength < expected)
		description += wxString::Format(L" %d%%", int(imageLength * 100 / expected));
}

void BiosImage::DetectVersion(qnStreamReader& stream, uint32_t& version, wxString& description)
{
	wxString region;
	DetectVersion(stream, version, description, region);
}

void BiosImage::LoadModule(const wxString& name, uint8_t* area, uint32_t mostBytes)
{
	wxString biosPath;
	hostBiosFilePath(biosPath);
	// For a BIOS path ending in "bios.bin", module rom1 is looked for as "bios.bin.rom1" first and
	// then as "bios.rom1". An empty file counts as missing in both places.
	wxString path = wxString::Format(L"%s.%s", biosPath, name);
	int64_t size = pathGetFileSize(path);
	if (size <= 0)
	{
		wxFileName replaced(biosPath);
		replaced.SetExt(name);
		path = replaced.GetFullPath();
		size = pathGetFileSize(path);
	}
	if (size <= 0)
	{
		Console.PrintLineColored(6, "BIOS %s module not found, skipping...", name.utf8_str().data());
		return;
	}
	readInto(path, size, area, mostBytes);
}

void BiosImage::Load()
{
	wxString path;
	hostBiosFilePath(path);
	if (path.empty() || wxFileName(path).GetFullName().empty() || wxFileName::DirExists(path))
		throw Exception::FileNotFound(path)
			.SetDiagMessage(L"BIOS has not been configured, or the configuration has been corrupted.")
			.SetDisplayMessage(wxGetTranslation(L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, "
			                                    L"or the configuration has been corrupted.  Please re-configure."));

	const int64_t size = pathGetFileSize(path);
	if (size <= 0)
		throw Exception::FileNotFound(path)
			.SetDiagMessage(L"Configured BIOS file does not exist, or has a file size of zero.")
			.SetDisplayMessage(wxGetTranslation(L"The configured BIOS file does not exist.  Please re-configure."));

	wxString region;
	try
	{
		// Stays 0 if the read below fails, so no checksum of an earlier image remains.
		BiosChecksum = 0;
		// Nothing of an earlier, larger image survives a smaller one.
		std::memset(eeMemory->rom, 0, RomBytes);
		readInto(path, size, eeMemory->rom, RomBytes);

		// Covers the whole area, including the zeros behind a short file.
		BiosChecksum = xorWordsLE(eeMemory->rom, RomBytes);

		// The stream spans the full 4 MB area whatever the file's size, so DetectVersion measures
		// against that length here.
		qnStreamReader rom(path, new wxMemoryInputStream(eeMemory->rom, RomBytes));
		DetectVersion(rom, BiosVersion, BiosDescription, region);
	}
	catch (const Exception::BadStream& ex)
	{
		throw Exception::BiosLoadFailed(ex.StreamName).SetDiagMessage(ex.GetDiagMessage()).SetDisplayMessage(ex.GetDisplayMessage());
	}

	Console.PrintLine("Running BIOS (%s v%u.%u)", region.utf8_str().data(), BiosVersion / 256, BiosVersion % 256);

	LoadModule(L"rom1", eeMemory->rom1, Rom1Bytes);
	LoadModule(L"rom2", eeMemory->rom2, Rom2Bytes);
	LoadModule(L"erom", eeMemory->erom, EromBytes);
}

bool BiosImage::IsValidFile(const wxString& name, wxString& description)
{
	try
	{
		std::unique_ptr<qnStreamReader> in = openFile(pathCombine(hostBiosFolder(), name));
		if (!in->IsOk())
			return false;
		// A local, so probing a file leaves the global BiosVersion of the loaded image alone.
		uint32_t version;
		DetectVersion(*in, version, description);
		return true;
	}
	catch (const Exception::BadStream&)
	{
		return false;
	}
}
