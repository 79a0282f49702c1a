// ISO 9660 volume descriptors, directories and file streams.
#include "cdvd/IsoFileSystem.h"
#include "cdvd/DiscBytes.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// Finds files on an ISO 9660 disc and streams their bytes through a one-sector buffer.
// IsoFileSystem scans the volume descriptors for the root directory record, then ReadDirectory
// turns that directory's data into parsed entries. FindFile walks a path by building a temporary
// IsoFileSystem for each subdirectory on the way. IsoFsFileReader serves directory data as well as
// file data, so a listing is itself read as a stream. The SectorSource is held by reference or
// pointer and must outlive both classes.
constexpr uint32_t SectorBytes = 2048;
// Volume descriptors looked at before the scan gives up on a missing terminator.
constexpr uint32_t MaxVolumeDescriptors = 64;
// Fixed part of a directory record before its name.
constexpr uint32_t RecordFixedBytes = 33;
} // namespace

bool IsoEntryInfo::Parse(const uint8_t* record, uint32_t length)
{
	// The first test guards the second: record[32], the name length, is read once the record is
	// known to reach it. A 12-byte name needs a record of at least 33 + 12 = 45 bytes. On failure
	// nothing has been stored, so the entry keeps its earlier values.
	if (length < RecordFixedBytes + 1 || RecordFixedBytes + record[32] > length)
		return false;
	// ISO 9660 stores these numbers twice, little-endian and then big-endian; the little-endian
	// copies are the ones taken.
	lba = cdvdLe32(record + 2);
	size = cdvdLe32(record + 10);
	year = record[18] + 1900;
	month = record[19];
	day = record[20];
	hour = record[21];
	minute = record[22];
	second = record[23];
	gmtOffset = record[24];
	flags = record[25];
	const uint8_t nameLength = record[32];
	const uint8_t* nameBytes = record + RecordFixedBytes;
	name.clear();
	if (nameLength == 1 && nameBytes[0] == 0)
		name = L".";
	else if (nameLength == 1 && nameBytes[0] == 1)
		name = L"..";
	else
	{
		for (uint8_t i = 0; i < nameLength; ++i)
			name += static_cast<wchar_t>(nameBytes[i]);
	}
	return true;
}

// --- IsoFileSystem -------------------------------------------------------------------------------

IsoFileSystem::IsoFileSystem(SectorSource& source) : m_source(source)
{
	m_type = 1;
	IsoEntryInfo root;
	bool havePrimary = false;
	uint8_t sector[SectorBytes];
	const uint32_t sectorCount = source.GetSectorCount();

	for (uint32_t lsn = 16; lsn < 16 + MaxVolumeDescriptors; ++lsn)
	{
		if (lsn >= sectorCount || !source.ReadSector(sector, lsn))
		{
			Console.PrintError("(IsoFS) Failed to read the volume descriptor at block 0x%x", lsn);
			break;
		}
		if (std::memcmp(sector + 1, "CD001", 5) != 0)
		{
			// The disc's bytes as text up to a NUL: anything but printable ASCII shows as a dot,
			// so the line stays valid text and one line.
			char text[9] = {};
			for (int i = 0; i < 8 && sector[1 + i]; i++)
				text[i] = sector[1 + i] >= 0x20 && sector[1 + i] < 0x7f ? char(sector[1 + i]) : '.';
			Console.PrintError("(IsoFS) Invalid partition descriptor encountered at block 0x%x: '%s'", lsn, text);
			break;
		}
		const uint8_t type = sector[0];
		if (type == 0)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLineColored(1, "(IsoFS) Block 0x%x: Boot partition info.", lsn);
		}
		else if (type == 1)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("(IsoFS) Block 0x%x: Primary partition info.", lsn);
			// The root directory record is embedded in the descriptor and its first byte is its
			// own length.
			if (root.Parse(sector + 156, sector[156]))
				havePrimary = true;
		}
		else if (type == 2)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLineColored(1, "(IsoFS) Block 0x%x: Extended partition info.", lsn);
			// Affects just the reported type: the root directory still comes from the primary
			// descriptor.
			m_type = 2;
		}
		else if (type == 255)
			break;
		else
			Console.PrintError("(IsoFS) Unknown partition type ID=%d, encountered at block 0x%x", type, lsn);
	}

	if (!havePrimary)
		throw Exception::FileNotFound(L"IsoFileSystem").SetDiagMessage(L"IsoFS could not find the root directory on the ISO image.");

	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("(IsoFS) Filesystem is %s", GetFileSystemType().utf8_str().data());
	ReadDirectory(root);
}

IsoFileSystem::IsoFileSystem(SectorSource& source, const IsoEntryInfo& directory) : m_source(source)
{
	ReadDirectory(directory);
}

wxString IsoFileSystem::GetFileSystemType() const
{
	switch (m_type)
	{
		case 1: return L"ISO9660";
		case 2: return L"Joliet";
		default: return fastFormatString(L"Unrecognized Code (0x%x)", m_type);
	}
}

void IsoFileSystem::ReadDirectory(const IsoEntryInfo& directory)
{
	IsoFsFileReader reader(m_source, directory);
	m_entries.clear();
	uint8_t record[256];
	uint32_t remaining = directory.size;
	while (remaining > 3)
	{
		const uint8_t length = reader.ReadByte();
		if (length == 0)
		{
			// Records never cross a sector: zero padding runs to the next sector.
			const uint32_t used = directory.size - remaining + 1;
			// Counts the zero byte already read. With 2000 bytes of records in a 4096-byte
			// directory, used is 2001 and skip is 47, which leaves 2048 bytes at a sector start.
			// The outer modulo gives 0 when the zero byte was the last of its sector.
			const uint32_t skip = std::min(remaining - 1, (SectorBytes - used % SectorBytes) % SectorBytes);
			for (uint32_t i = 0; i < skip; ++i)
				reader.ReadByte();
			remaining -= 1 + skip;
			continue;
		}
		if (length > remaining)
			break;
		record[0] = length;
		if (reader.Read(record + 1, length - 1u) != length - 1u)
			break;
		remaining -= length;
		IsoEntryInfo entry;
		if (entry.Parse(record, length))
			m_entries.push_back(entry);
		else
			Console.PrintError("(IsoFS) Directory record of %u bytes is too short; skipped.", length);
	}
}

// Exact, case-sensitive comparison, so a version suffix such as ";1" must be part of the name. The
// first of several equal names wins.
int IsoFileSystem::IndexOf(const wxString& name) const
{
	for (size_t i = 0; i < m_entries.size(); ++i)
	{
		if (m_entries[i].name == name)
			return static_cast<int>(i);
	}
	throw Exception::FileNotFound(name);
}

IsoEntryInfo IsoFileSystem::FindFile(const wxString& path) const
{
	IsoEntryInfo result;
	wxString rest = path;
	const int colon = rest.Find(L':');
	if (colon != wxNOT_FOUND)
		rest = rest.Mid(colon + 1);

	std::vector<wxString> parts;
	wxString current;
	for (wxUniChar c : rest)
	{
		if (c == L'\\' || c == L'/')
		{
			if (!current.empty())
				parts.push_back(current);
			current.clear();
		}
		else
			current += c;
	}
	const wxString fileName = current;

	const IsoFileSystem* dir = this;
	std::unique_ptr<IsoFileSystem> owned;
	for (const wxString& part : parts)
	{
		// GetEntry returns a reference into the current listing. Copying it into result keeps the
		// entry alive when owned.reset destroys that listing below.
		result = dir->GetEntry(part);
		if (!result.IsDirectory())
			throw Exception::FileNotFound(path);
		owned.reset(new IsoFileSystem(m_source, result));
		dir = owned.get();
	}
	// A path that ends in a separator has no file name and yields the directory's own entry; an
	// empty path yields a default entry of size 0.
	if (!fileName.empty())
		result = dir->GetEntry(fileName);
	return result;
}

// --- IsoFsFileReader -----------------------------------------------------------------------------

IsoFsFileReader::IsoFsFileReader(SectorSource& source, const IsoEntryInfo& entry) : m_source(&source), m_entry(entry)
{
	Init();
}

IsoFsFileReader::IsoFsFileReader(const IsoFileSystem& fs, const wxString& path)
	: m_source(&fs.GetSource()), m_entry(fs.FindFile(path))
{
	Init();
}

IsoFsFileReader::IsoFsFileReader(SectorSource& source, const wxString& path)
	: m_source(&source), m_entry(IsoFileSystem(source).FindFile(path))
{
	Init();
}

void IsoFsFileReader::Init()
{
	m_sector = m_entry.lba;
	m_offset = 0;
	m_position = 0;
	m_end = m_entry.size;
	if (m_entry.size > 0)
		ReadSectorAt(m_sector);
}

void IsoFsFileReader::ReadSectorAt(uint32_t lsn)
{
	if (!m_source->ReadSector(m_buffer, lsn))
	{
		Console.PrintError("(IsoFS) Failed to read block 0x%x of file '%s'", lsn, m_entry.name.utf8_str().data());
		throw Exception::BadStream(m_entry.name).SetDiagMessage(fastFormatString(L"Failed to read disc sector %u", lsn));
	}
}

// Loads the next sector once a byte from it is needed, not when the current one runs out. A
// 2048-byte file therefore ends with m_position at 2048 and no read past its last sector.
void IsoFsFileReader::MoveOn()
{
	if (m_position >= SectorBytes)
	{
		ReadSectorAt(++m_sector);
		m_position -= SectorBytes;
	}
}

uint8_t IsoFsFileReader::ReadByte()
{
	if (m_offset >= m_end)
		throw Exception::EndOfStream(m_entry.name);
	MoveOn();
	++m_offset;
	return m_buffer[m_position++];
}

size_t IsoFsFileReader::Read(void* dest, size_t length)
{
	uint8_t* out = static_cast<uint8_t*>(dest);
	size_t done = 0;
	while (done < length && m_offset < m_end)
	{
		MoveOn();
		// The piece stops at the request, the sector or the file end, whichever is nearest. A
		// 100-byte read from position 2000 copies 48 bytes, moves on, then copies 52. Unlike
		// ReadByte, running out of file gives a short count, not an exception.
		const size_t piece = std::min<size_t>({length - done, SectorBytes - m_position, m_end - m_offset});
		std::memcpy(out + done, m_buffer + m_position, piece);
		done += piece;
		m_position += static_cast<uint32_t>(piece);
		m_offset += static_cast<uint32_t>(piece);
	}
	return done;
}

std::string IsoFsFileReader::ReadLine()
{
	std::string line;
	line.reserve(512);
	while (!IsEof())
	{
		const uint8_t c = ReadByte();
		if (c == 0 || c == '\n' || c == '\r')
			break;
		line += static_cast<char>(c);
	}
	return line;
}
