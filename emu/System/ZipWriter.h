// Zip archives written through zlib: stored members, and deflated members whose pieces are
// compressed on several threads into one deflate stream (each piece primed with the 32 KB before
// it and ended at a byte boundary, so the pieces join into the stream a single pass would give a
// reader), written in order. Sizes stay below 4 GB (no zip64).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxOutputStream;

class ZipWriter
{
public:
	explicit ZipWriter(wxOutputStream& out);

	// Each returns false once any write has failed; later calls then write nothing.
	bool AddStored(const wxString& name, const uint8_t* data, uint32_t size);
	// Deflated at zlib's default level; the input is cut into pieces of pieceBytes, and afterPiece
	// (when set) runs after each piece's compressed bytes are written.
	bool AddDeflated(const wxString& name, const uint8_t* data, uint32_t size, uint32_t pieceBytes,
		const std::function<void()>& afterPiece = nullptr);
	// Writes the central directory and its end record.
	bool Close();

private:
	struct Entry
	{
		std::string name;
		uint16_t method;
		uint32_t crc;
		uint32_t packedSize;
		uint32_t size;
		uint32_t offset;
	};

	void PutEntryFields(std::vector<uint8_t>& out, const Entry& entry) const;
	bool Write(const void* data, size_t size);
	bool WriteLocalHeader(const Entry& entry);

	wxOutputStream& m_out;
	std::vector<Entry> m_entries;
	uint32_t m_offset = 0;
	uint16_t m_dosTime;
	uint16_t m_dosDate;
	bool m_ok = true;
};
