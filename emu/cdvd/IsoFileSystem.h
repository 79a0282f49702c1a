// A small read-only ISO 9660 reader over a supplier of 2048-byte sectors.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Supplier of 2048-byte sectors.
class SectorSource
{
public:
	virtual uint32_t GetSectorCount() = 0;
	virtual bool ReadSector(uint8_t* dest, uint32_t lsn) = 0;
	virtual ~SectorSource() = default;
};

// Sectors of the active disc source.
class CdvdSectorSource : public SectorSource
{
public:
	uint32_t GetSectorCount() override;
	bool ReadSector(uint8_t* dest, uint32_t lsn) override;
};

// One directory record.
struct IsoEntryInfo
{
	int32_t year = 0;
	uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, gmtOffset = 0;
	uint32_t lba = 0;
	uint32_t size = 0;
	uint8_t flags = 0;
	wxString name;

	bool IsDirectory() const { return (flags & 2) != 0; }
	// Parses a record of length bytes (the length byte included); false for a record too short
	// for its fields and name.
	bool Parse(const uint8_t* record, uint32_t length);
};

class IsoFileSystem
{
public:
	// Reads the volume descriptors and the root directory; Exception::FileNotFound without a
	// primary volume descriptor.
	explicit IsoFileSystem(SectorSource& source);
	IsoFileSystem(SectorSource& source, const IsoEntryInfo& directory);

	wxString GetFileSystemType() const;
	int IndexOf(const wxString& name) const;
	const IsoEntryInfo& GetEntry(const wxString& name) const { return m_entries[IndexOf(name)]; }
	const IsoEntryInfo& GetEntry(size_t index) const { return m_entries.at(index); }
	size_t GetEntryCount() const { return m_entries.size(); }
	// "volume:\dir\file;1" or "dir/file;1"; the volume is ignored.
	IsoEntryInfo FindFile(const wxString& path) const;
	SectorSource& GetSource() const { return m_source; }

private:
	void ReadDirectory(const IsoEntryInfo& directory);

	SectorSource& m_source;
	int m_type = 1;
	std::vector<IsoEntryInfo> m_entries;
};

// One file read as a byte stream.
class IsoFsFileReader
{
public:
	IsoFsFileReader(SectorSource& source, const IsoEntryInfo& entry);
	IsoFsFileReader(const IsoFileSystem& fs, const wxString& path);
	IsoFsFileReader(SectorSource& source, const wxString& path);

	size_t Read(void* dest, size_t length);
	uint8_t ReadByte();
	std::string ReadLine();
	bool IsEof() const { return m_offset == m_end; }
	uint32_t GetLength() const { return m_entry.size; }

private:
	void Init();
	void ReadSectorAt(uint32_t lsn);
	void MoveOn();

	SectorSource* m_source;
	IsoEntryInfo m_entry;
	uint32_t m_offset = 0;
	uint32_t m_end = 0;
	uint32_t m_sector = 0;
	uint8_t m_buffer[2048] = {};
	uint32_t m_position = 0;
};
