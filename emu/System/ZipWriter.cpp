// Zip archives written through zlib, deflated members compressed in parallel pieces.
#include "System/ZipWriter.h"

#include <wx/stream.h>

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <thread>

namespace
{
// put32 writes the low byte first, so this reaches the file as 50 4B 03 04: "PK", 3, 4.
constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint16_t VersionNeeded = 20;         // 2.0: deflate
constexpr uint16_t VersionMadeBy = 3 << 8 | 20; // Unix, 2.0
constexpr uint16_t MethodStore = 0;
constexpr uint16_t MethodDeflate = 8;
constexpr uint32_t WindowBytes = 32768;
constexpr unsigned MaxThreads = 16;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
	out.push_back(uint8_t(v));
	out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
	put16(out, v & 0xFFFF);
	put16(out, v >> 16);
}

struct Piece
{
	std::vector<uint8_t> packed;
	uint32_t crc = 0;
	bool ok = false;
};

// One piece of a raw deflate stream: primed with up to 32 KB of the input before it, ended with a
// sync flush (the stream's last piece: finished).
void deflatePiece(const uint8_t* data, uint32_t start, uint32_t length, bool last, Piece& piece)
{
	// The checksum covers this piece alone, starting afresh, so that threads need not wait for
	// each other; AddDeflated joins the values.
	piece.crc = uint32_t(crc32(crc32(0, Z_NULL, 0), data + start, length));
	z_stream z{};
	// Negative window bits give raw deflate without zlib's header and trailer, as zip members
	// require. On failure ok stays false and AddDeflated gives up.
	if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		return;
	// With 100000-byte pieces, piece 1 is primed with bytes 67232 to 99999. A reader has just
	// unpacked those, so matches reaching back into them resolve.
	const uint32_t primed = std::min(start, WindowBytes);
	bool ok = primed == 0 || deflateSetDictionary(&z, data + start - primed, primed) == Z_OK;
	piece.packed.resize(deflateBound(&z, length) + 64);
	z.next_in = const_cast<uint8_t*>(data + start);
	z.avail_in = length;
	size_t done = 0;
	while (ok)
	{
		// Set again on each round because the resize below may move the buffer; the input position
		// stays in z.
		z.next_out = piece.packed.data() + done;
		z.avail_out = uInt(piece.packed.size() - done);
		const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
		done = piece.packed.size() - z.avail_out;
		// Output space must be left over after a sync flush: a full buffer can mean that zlib
		// still holds bytes back. The last piece is complete only at Z_STREAM_END.
		if (last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0 && z.avail_out > 0))
			break;
		ok = result == Z_OK || result == Z_BUF_ERROR;
		if (ok)
			piece.packed.resize(piece.packed.size() * 2);
	}
	deflateEnd(&z);
	piece.packed.resize(done);
	piece.ok = ok;
}
} // namespace

ZipWriter::ZipWriter(wxOutputStream& out) : m_out(out)
{
	const time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	// Hours, minutes and two-second units share 16 bits: 13:45:30 gives 13 << 11 | 45 << 5 | 15 =
	// 0x6DAF. Odd seconds round down.
	m_dosTime = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
	// tm_year counts from 1900 and the zip date from 1980, hence the 80; earlier years are held at
	// 1980.
	m_dosDate = uint16_t(std::max(local.tm_year - 80, 0) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

bool ZipWriter::Write(const void* data, size_t size)
{
	if (!m_ok)
		return false;
	m_ok = m_out.Write(data, size).LastWrite() == size && m_out.IsOk();
	// Headers and the directory take their offsets from this count, so output must go through
	// Write to keep them right.
	m_offset += uint32_t(size);
	return m_ok;
}

// The fields a local header and a central directory header share, from "version needed" to the
// extra field's length.
void ZipWriter::PutEntryFields(std::vector<uint8_t>& out, const Entry& entry) const
{
	put16(out, VersionNeeded);
	put16(out, 0); // flags
	put16(out, entry.method);
	put16(out, m_dosTime);
	put16(out, m_dosDate);
	put32(out, entry.crc);
	put32(out, entry.packedSize);
	put32(out, entry.size);
	put16(out, uint32_t(entry.name.size()));
	put16(out, 0); // extra field
}

bool ZipWriter::WriteLocalHeader(const Entry& entry)
{
	std::vector<uint8_t> h;
	put32(h, LocalHeaderSignature);
	PutEntryFields(h, entry);
	h.insert(h.end(), entry.name.begin(), entry.name.end());
	return Write(h.data(), h.size());
}

bool ZipWriter::AddStored(const wxString& name, const uint8_t* data, uint32_t size)
{
	if (!m_ok)
		return false;
	const uint32_t crc = uint32_t(crc32(crc32(0, Z_NULL, 0), data, size));
	// m_offset is still the position of the local header here, which is what the directory must
	// point to.
	m_entries.push_back({std::string(name.utf8_str()), MethodStore, crc, size, size, m_offset});
	return WriteLocalHeader(m_entries.back()) && Write(data, size);
}

bool ZipWriter::AddDeflated(const wxString& name, const uint8_t* data, uint32_t size, uint32_t pieceBytes,
	const std::function<void()>& afterPiece)
{
	if (!m_ok)
		return false;
	// Rounds up: 250000 bytes in pieces of 100000 make 3, the last of 50000. Empty input still
	// gets one piece, which holds the end of the stream. pieceBytes must not be 0.
	const uint32_t count = std::max<uint32_t>(1, (size + pieceBytes - 1) / pieceBytes);
	std::vector<Piece> pieces(count);
	const auto compress = [&](uint32_t first, uint32_t step) {
		for (uint32_t i = first; i < count; i += step)
		{
			const uint32_t start = i * pieceBytes;
			deflatePiece(data, start, std::min(pieceBytes, size - start), i + 1 == count, pieces[i]);
		}
	};
	// Every thread takes every threads-th piece: nothing is shared but the input.
	const uint32_t threads = std::min<uint32_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads));
	std::vector<std::thread> workers;
	// The calling thread takes share 0 itself, so one thread fewer is started.
	for (uint32_t t = 1; t < threads; t++)
		workers.emplace_back(compress, t, threads);
	compress(0, threads);
	for (std::thread& w : workers)
		w.join();

	Entry entry{std::string(name.utf8_str()), MethodDeflate, pieces[0].crc, 0, size, m_offset};
	for (uint32_t i = 0; i < count; i++)
	{
		// Checked before the header is written, so a failed piece leaves no partial member in the
		// output.
		if (!pieces[i].ok)
			return m_ok = false;
		if (i > 0)
		{
			const uint32_t start = i * pieceBytes;
			// Joining two checksums needs the uncompressed length of the second part, which is
			// shorter for the last piece.
			entry.crc = uint32_t(crc32_combine(entry.crc, pieces[i].crc, z_off_t(std::min(pieceBytes, size - start))));
		}
		entry.packedSize += uint32_t(pieces[i].packed.size());
	}
	m_entries.push_back(entry);
	if (!WriteLocalHeader(entry))
		return false;
	for (Piece& piece : pieces)
	{
		if (!Write(piece.packed.data(), piece.packed.size()))
			return false;
		// Swapping with an empty vector frees the memory at once; clear() would keep the capacity.
		std::vector<uint8_t>().swap(piece.packed);
		if (afterPiece)
			afterPiece();
	}
	return m_ok;
}

bool ZipWriter::Close()
{
	if (!m_ok)
		return false;
	const uint32_t start = m_offset;
	std::vector<uint8_t> d;
	for (const Entry& e : m_entries)
	{
		put32(d, CentralHeaderSignature);
		put16(d, VersionMadeBy);
		PutEntryFields(d, e);
		put16(d, 0); // comment
		put16(d, 0); // disk
		put16(d, 0); // internal attributes
		// Readers take the upper half as a Unix mode because VersionMadeBy says Unix: the value is
		// 0x81A40000.
		put32(d, 0100644u << 16); // external attributes: a regular file, rw-r--r--
		put32(d, e.offset);
		d.insert(d.end(), e.name.begin(), e.name.end());
	}
	// Measured before the end record goes into the same buffer, since the record states the
	// directory's size without itself.
	const uint32_t directoryBytes = uint32_t(d.size());
	put32(d, EndSignature);
	put16(d, 0);
	put16(d, 0);
	// The count appears twice, for this disk and for the whole archive, which are the same in a
	// single-file archive.
	put16(d, uint32_t(m_entries.size()));
	put16(d, uint32_t(m_entries.size()));
	put32(d, directoryBytes);
	put32(d, start);
	put16(d, 0); // comment
	return Write(d.data(), d.size());
}
