// Disc-image readers and the block-dump writer.
#include "cdvd/IsoReaders.h"
#include "cdvd/CdvdBcd.h"
#include "cdvd/DiscBytes.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"

#include <wx/filename.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens disc images of several layouts, delivers their sectors in raw-sector form, and writes
// image blocks to a file. IsoImageReader::Open picks a BlockFileReader: a flat file, a flat file
// joined with its numbered parts, or a block dump indexed by LSN. It finds the block size and
// offsets by looking for the volume descriptor in block 16. Sector reads then go in pairs:
// BeginRead chooses the sector and fills the read-ahead buffer, and FinishRead cuts out the window
// that the mode asks for. BlockDumpWriter works apart from the readers and needs Create before
// WriteSector.
IsoImageReader isoImage;
BlockDumpWriter blockDumpWriter;
wxString isoSettingsFolder;

namespace
{
// Reads all bytes at offset; the byte count read, or -1 on an error.
int64_t readFully(int fd, void* dest, size_t bytes, int64_t offset)
{
	// A closed file and a negative offset both count as errors. The offset can be negative because
	// some layouts place block 0 before the start of the file.
	if (fd < 0 || offset < 0)
		return -1;
	size_t done = 0;
	while (done < bytes)
	{
		const ssize_t n = pread(fd, static_cast<uint8_t*>(dest) + done, bytes - done, offset + done);
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			return -1;
		}
		// End of file: the caller gets the shorter count and must compare it with what it asked
		// for.
		if (n == 0)
			break;
		done += static_cast<size_t>(n);
	}
	return static_cast<int64_t>(done);
}

// Never blocks: a FIFO opens at once (and is then refused as no regular file).
int openForReading(const wxString& name)
{
	return open(name.utf8_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// False when stat fails, so a missing file goes on to the normal open and gets its error from
// errno.
bool isOtherThanRegularFile(const wxString& name)
{
	struct stat st;
	return stat(name.utf8_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

int64_t fileSize(int fd)
{
	struct stat st;
	if (fd < 0 || fstat(fd, &st) != 0)
		return 0;
	return st.st_size;
}
} // namespace

// --- BlockFileReader -----------------------------------------------------------------------------

int32_t BlockFileReader::ReadSync(void* dest, uint32_t block, uint32_t count)
{
	BeginRead(dest, block, count);
	return FinishRead();
}

// --- OverlappedFileReader ------------------------------------------------------------------------

OverlappedFileReader::~OverlappedFileReader()
{
	Close();
}

bool OverlappedFileReader::Open(const wxString& fileName)
{
	Close();
	m_filename = fileName;
	m_fd = openForReading(fileName);
	if (m_fd >= 0)
		posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
	return m_fd >= 0;
}

// Records the request and hints the kernel to fetch the range; the bytes arrive in FinishRead. The
// destination must stay valid until then or until CancelRead. A second BeginRead replaces the
// first.
void OverlappedFileReader::BeginRead(void* dest, uint32_t block, uint32_t count)
{
	m_pendingDest = dest;
	m_pendingOffset = static_cast<int64_t>(block) * m_blockSize + m_dataOffset;
	m_pendingBytes = count * m_blockSize;
	m_readPending = true;
	if (m_fd >= 0 && m_pendingOffset >= 0)
		posix_fadvise(m_fd, m_pendingOffset, m_pendingBytes, POSIX_FADV_WILLNEED);
}

int32_t OverlappedFileReader::FinishRead()
{
	if (!m_readPending)
		return -1;
	m_readPending = false;
	// The blocking read happens here. A partial result, as at the end of the file, is treated as
	// failure, so success means the whole request was filled.
	const int64_t got = readFully(m_fd, m_pendingDest, m_pendingBytes, m_pendingOffset);
	if (got != static_cast<int64_t>(m_pendingBytes))
		return -1;
	return static_cast<int32_t>(got);
}

void OverlappedFileReader::CancelRead()
{
	m_readPending = false;
}

void OverlappedFileReader::Close()
{
	CancelRead();
	if (m_fd >= 0)
		close(m_fd);
	m_fd = -1;
}

uint32_t OverlappedFileReader::GetBlockCount() const
{
	// Only whole blocks after the data offset exist.
	const int64_t bytes = fileSize(m_fd) - m_dataOffset;
	if (m_blockSize == 0 || bytes <= 0)
		return 0;
	return static_cast<uint32_t>(std::min<int64_t>(bytes / m_blockSize, UINT32_MAX));
}

// --- SplitImageReader ----------------------------------------------------------------------------

SplitImageReader::~SplitImageReader()
{
	Close();
}

// Looks for numbered files beside the one opened: for "game.iso" it tries game.i00, game.i01 and
// so on, and for "game.i00" it starts at game.i01. Either the given reader comes back unchanged or
// a SplitImageReader that now owns it. The reader's block size and data offset must be final
// before the call, because part boundaries are computed from its block count.
BlockFileReader* SplitImageReader::DetectParts(BlockFileReader* reader)
{
	wxFileName name(reader->GetFilename());
	const wxString ext = name.GetExt();
	if (ext.empty())
		return reader;
	const wchar_t letter = static_cast<wchar_t>(wxTolower(ext[0]));
	const unsigned startNumber = (ext.length() == 3 && ext[1] == L'0' && ext[2] == L'0') ? 1 : 0;

	auto partName = [&](unsigned number) {
		wxFileName part(name);
		part.SetExt(fastFormatString(L"%lc%02u", static_cast<wint_t>(letter), number));
		return part.GetFullPath();
	};
	if (!wxFileName::FileExists(partName(startNumber)))
		return reader;

	auto* split = new SplitImageReader;
	split->m_blockSize = reader->GetBlockSize();
	split->m_filename = reader->GetFilename();
	split->m_parts[0].reader = reader;
	split->m_parts[0].end = reader->GetBlockCount();
	split->m_partCount = 1;
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(3, "isoFile: multi-part %s detected...", ext.Upper().utf8_str().data());

	for (unsigned number = startNumber; number < MaxParts && split->m_partCount < MaxParts; ++number)
	{
		const wxString path = partName(number);
		if (!wxFileName::FileExists(path))
			break;
		auto* partReader = new OverlappedFileReader;
		if (!partReader->Open(path))
		{
			delete partReader;
			break;
		}
		partReader->SetBlockSize(split->m_blockSize);
		Part& part = split->m_parts[split->m_partCount++];
		part.reader = partReader;
		// m_partCount has already grown, so the previous part is at index count - 2. Each part
		// starts where the one before it ends, which keeps the block ranges contiguous.
		part.start = split->m_parts[split->m_partCount - 2].end;
		part.end = part.start + partReader->GetBlockCount();
		if (DiagConsoleEnabled)
			DiagConsole.PrintLineColored(3, "\tblocks %u - %u in: %s", part.start, part.end - 1, path.utf8_str().data());
	}

	if (split->m_partCount > 1)
	{
		Console.PrintLineColored(3, "isoFile: multi-part ISO detected.  %u parts found.", static_cast<unsigned>(split->m_partCount));
		return split;
	}
	// Detached first, since deleting split closes and deletes the readers it still holds, and this
	// one goes back to the caller.
	split->m_parts[0].reader = nullptr;
	delete split;
	return reader;
}

void SplitImageReader::BeginRead(void* dest, uint32_t block, uint32_t count)
{
	uint8_t* out = static_cast<uint8_t*>(dest);
	for (int i = 0; i < m_partCount && count > 0; ++i)
	{
		Part& part = m_parts[i];
		if (part.end <= block)
			continue;
		// The skip above guarantees part.end > block, so the subtraction cannot wrap. With parts
		// of 1000 blocks, a request for 4 blocks at 998 gives 2 blocks at 998 to the first part
		// and 2 blocks at its local block 0 to the second, written right behind the first two.
		const uint32_t n = std::min(count, part.end - block);
		part.reader->BeginRead(out, block - part.start, n);
		part.reading = true;
		out += static_cast<size_t>(n) * m_blockSize;
		block += n;
		count -= n;
	}
}

int32_t SplitImageReader::FinishRead()
{
	bool failed = false;
	for (int i = 0; i < m_partCount; ++i)
	{
		if (!m_parts[i].reading)
			continue;
		// The loop goes on after a failure so that no part is left with a pending read. Success is
		// reported as 0, not as a byte count.
		if (m_parts[i].reader->FinishRead() < 0)
			failed = true;
		m_parts[i].reading = false;
	}
	return failed ? -1 : 0;
}

void SplitImageReader::CancelRead()
{
	for (int i = 0; i < m_partCount; ++i)
	{
		if (m_parts[i].reading)
			m_parts[i].reader->CancelRead();
		m_parts[i].reading = false;
	}
}

void SplitImageReader::Close()
{
	for (int i = 0; i < m_partCount; ++i)
	{
		if (m_parts[i].reader)
		{
			m_parts[i].reader->Close();
			delete m_parts[i].reader;
		}
		m_parts[i] = Part();
	}
	m_partCount = 0;
}

uint32_t SplitImageReader::GetBlockCount() const
{
	return m_partCount ? m_parts[m_partCount - 1].end : 0;
}

// Block counts depend on the block size, so the part ranges are rebuilt from the first part
// onwards.
void SplitImageReader::SetBlockSize(uint32_t bytes)
{
	m_blockSize = bytes;
	uint32_t start = 0;
	for (int i = 0; i < m_partCount; ++i)
	{
		m_parts[i].reader->SetBlockSize(bytes);
		m_parts[i].start = start;
		m_parts[i].end = start + m_parts[i].reader->GetBlockCount();
		start = m_parts[i].end;
	}
}

// --- BlockDumpReader -----------------------------------------------------------------------------

namespace
{
constexpr uint32_t DumpHeaderBytes = 16;

// The block layouts a dump may hold: block size with its offset within a raw sector.
bool dumpLayoutAllowed(uint32_t blockSize, int32_t blockOffset)
{
	return (blockSize == 2048 && blockOffset == 24) || (blockSize == 2336 && blockOffset == 16) ||
		   (blockSize == 2352 && blockOffset == 0) || (blockSize == 2448 && blockOffset == 0);
}
} // namespace

BlockDumpReader::~BlockDumpReader()
{
	Close();
}

bool BlockDumpReader::Detect(BlockFileReader* reader)
{
	const uint32_t blockSize = reader->GetBlockSize();
	const int32_t dataOffset = reader->GetDataOffset();
	// A block size of 1 turns block numbers into byte offsets, so the four signature bytes can be
	// read from offset 0. The old geometry is restored afterwards. The comparison with 4 relies on
	// a reader that returns a byte count, as OverlappedFileReader does.
	reader->SetDataOffset(0);
	reader->SetBlockSize(1);
	uint8_t magic[4] = {};
	const bool isDump = reader->ReadSync(magic, 0, 4) == 4 && std::memcmp(magic, "BDV2", 4) == 0;
	reader->SetBlockSize(blockSize);
	reader->SetDataOffset(dataOffset);
	return isDump;
}

bool BlockDumpReader::Open(const wxString& fileName)
{
	Close();
	m_filename = fileName;
	m_fd = openForReading(fileName);
	uint8_t header[DumpHeaderBytes];
	if (readFully(m_fd, header, sizeof(header), 0) != DumpHeaderBytes || std::memcmp(header, "BDV2", 4) != 0)
	{
		Close();
		return false;
	}
	m_blockSize = cdvdLe32(header + 4);
	m_blocks = cdvdLe32(header + 8);
	m_blockOffset = static_cast<int32_t>(cdvdLe32(header + 12));
	// Later code sizes records and buffers from these header values, so a layout outside the
	// allowed list is refused before they are used.
	if (!dumpLayoutAllowed(m_blockSize, m_blockOffset))
	{
		Console.PrintError("isoFile: block dump header has an unsupported block size %u (offset %d)",
			m_blockSize, m_blockOffset);
		Close();
		return false;
	}

	// A record is a 4-byte LSN followed by one block. The division below drops an incomplete
	// record at the end of the file.
	const int64_t recordBytes = m_blockSize + 4;
	const int64_t records = (fileSize(m_fd) - DumpHeaderBytes) / recordBytes;
	m_index.clear();
	m_records.clear();
	m_index.reserve(static_cast<size_t>(records));
	// The LSNs are read in chunks of 1 MiB of records.
	const int64_t chunkRecords = std::max<int64_t>(1, 1048576 / recordBytes);
	// With 2048-byte blocks a record takes 2052 bytes, so a chunk holds 511 records.
	std::vector<uint8_t> chunk(static_cast<size_t>(chunkRecords * recordBytes));
	for (int64_t first = 0; first < records; first += chunkRecords)
	{
		const int64_t n = std::min(chunkRecords, records - first);
		if (readFully(m_fd, chunk.data(), static_cast<size_t>(n * recordBytes), DumpHeaderBytes + first * recordBytes) != n * recordBytes)
		{
			Close();
			return false;
		}
		for (int64_t i = 0; i < n; ++i)
		{
			const uint32_t lsn = cdvdLe32(&chunk[static_cast<size_t>(i * recordBytes)]);
			// The size of m_index before the push is the number of this record, so the order of
			// these two lines matters. A repeated LSN still takes a place in m_index, which keeps
			// positions equal to record numbers.
			m_records.emplace(lsn, static_cast<uint32_t>(m_index.size()));
			m_index.push_back(lsn);
		}
	}
	return true;
}

int32_t BlockDumpReader::ReadSync(void* dest, uint32_t block, uint32_t count)
{
	uint8_t* out = static_cast<uint8_t*>(dest);
	for (uint32_t i = 0; i < count; ++i, out += m_blockSize)
	{
		const uint32_t lsn = block + i;
		const auto it = m_records.find(lsn);
		if (it == m_records.end())
		{
			Console.PrintLine("Block %u not found in dump", lsn);
			return -1;
		}
		const int64_t record = it->second;
		// Skips the file header, the earlier records and this record's own LSN. For record 2 with
		// 2048-byte blocks that is 16 + 2 * 2052 + 4 = 4124.
		const int64_t offset = DumpHeaderBytes + record * (static_cast<int64_t>(m_blockSize) + 4) + 4;
		if (readFully(m_fd, out, m_blockSize, offset) != m_blockSize)
			return -1;
	}
	return 0;
}

// Does the whole read at once and keeps its result. This class overrides ReadSync, so the call
// does not lead back here through the base version.
void BlockDumpReader::BeginRead(void* dest, uint32_t block, uint32_t count)
{
	m_lastResult = ReadSync(dest, block, count);
}

void BlockDumpReader::Close()
{
	if (m_fd >= 0)
		close(m_fd);
	m_fd = -1;
	m_index.clear();
	m_records.clear();
}

// --- IsoImageReader ------------------------------------------------------------------------------

const char* isoImageTypeName(int32_t type)
{
	switch (type)
	{
		case IsoTypeIllegal: return "Illegal media";
		case IsoTypeCd: return "CD";
		case IsoTypeDvd: return "DVD";
		case IsoTypeAudio: return "Audio CD";
		case IsoTypeDvdDualLayer: return "DVD9 (dual-layer)";
		default: return "Unknown or corrupt";
	}
}

IsoImageReader::IsoImageReader() : m_buffer(new uint8_t[MaxReadAhead * IsoMaxBlockSize]) {}

IsoImageReader::~IsoImageReader()
{
	Close();
}

void IsoImageReader::Close()
{
	if (m_reader)
	{
		// A pending read is dropped before the reader goes away. The resets below also make the
		// next FinishRead fail until a new BeginRead succeeds.
		if (m_readPending)
			m_reader->CancelRead();
		m_reader->Close();
		delete m_reader;
	}
	m_reader = nullptr;
	m_type = IsoTypeIllegal;
	m_offset = 0;
	m_blockOffset = 0;
	m_blockSize = 0;
	m_blocks = 0;
	m_readPending = false;
	m_currentLsn = -1;
	m_bufferedFirst = -1;
	m_bufferedCount = 0;
}

// Tries the dump signature first and then the plain layouts. With testOnly it reports the outcome
// as a bool and leaves the reader closed; otherwise failures are thrown.
bool IsoImageReader::Open(const wxString& fileName, bool testOnly)
{
	Close();
	m_filename = fileName;

	if (isOtherThanRegularFile(fileName))
	{
		if (testOnly)
			return false;
		throw Exception::BadStream(fileName)
			.SetDiagMessage(L"ISO mounting failed: the disc image is not a regular file (a folder or a device).")
			.SetDisplayMessage(L"it is not a regular file (a folder or a device)");
	}
	auto* flat = new OverlappedFileReader;
	if (!flat->Open(fileName))
	{
		delete flat;
		if (testOnly)
			return false;
		Exception::BadStream* err = Exception::MakeFromErrno(fileName, errno);
		std::unique_ptr<Exception::BadStream> owner(err);
		owner->ThrowCopy();
	}
	m_reader = flat;
	m_readAhead = MaxReadAhead;

	bool isDump = false;
	if (BlockDumpReader::Detect(m_reader))
	{
		delete m_reader;
		auto* dump = new BlockDumpReader;
		// Stored before its Open is tried, so that Close can free it on failure.
		m_reader = dump;
		if (!dump->Open(fileName))
		{
			Close();
			if (testOnly)
				return false;
			throw Exception::BadStream(fileName)
				.SetDiagMessage(L"ISO mounting failed: Quarn is unable to identify the ISO image type.")
				.SetDisplayMessage(L"its block dump header is damaged");
		}
		m_blockOffset = dump->GetBlockOffset();
		m_blockSize = dump->GetBlockSize();
		// Neighbouring LSNs need not be in a dump, and one missing block fails the whole request.
		// Reading one block at a time keeps a gap from failing a sector that is present.
		m_readAhead = 1;
		isDump = true;
	}

	const bool recognised = isDump || DetectLayout();
	if (testOnly)
	{
		Close();
		return recognised;
	}
	if (!recognised)
	{
		// The reason is said as the end of a sentence that names the file.
		const bool empty = wxFileName::GetSize(fileName) == 0;
		Close();
		throw Exception::BadStream(fileName)
			.SetDiagMessage(L"ISO mounting failed: Quarn is unable to identify the ISO image type.")
			.SetDisplayMessage(empty ? L"the file is empty"
			                         : L"no reader recognises its format (an ISO 9660 image, a raw CD or DVD image, a block dump)");
	}

	if (isDump)
	{
		m_type = IsoTypeIllegal;
		// A dump's type comes from its volume descriptor like a plain image's.
		uint8_t raw[IsoMaxBlockSize] = {};
		// Set ahead of the read because ReadSync checks the LSN against m_blocks. A dump without
		// block 16 still opens, with the type left at IsoTypeIllegal.
		m_blocks = m_reader->GetBlockCount();
		if (m_blocks > 16 && ReadSync(raw, 16) >= 0 && std::memcmp(raw + 25, "CD001", 5) == 0)
			m_type = cdvdLe16(raw + 190) == 2048 ? IsoTypeCd : IsoTypeDvd;
	}
	else
	{
		// Detection may leave the reader at the last trial's geometry, as in the audio fallback,
		// so the chosen values are applied again. This has to precede DetectParts, which copies
		// the block size and counts blocks.
		m_reader->SetDataOffset(m_offset);
		m_reader->SetBlockSize(m_blockSize);
		m_reader = SplitImageReader::DetectParts(m_reader);
	}
	m_blocks = m_reader->GetBlockCount();

	Console.PrintLineColored(13, "isoFile open ok: %s", fileName.utf8_str().data());
	ConsoleIndentGuard indent;
	Console.PrintLine("Image type  = %s", isoImageTypeName(m_type));
	if (DiagConsoleEnabled)
	{
		DiagConsole.PrintLine("blocks      = %u", m_blocks);
		DiagConsole.PrintLine("offset      = %d", m_offset);
		DiagConsole.PrintLine("blocksize   = %u", m_blockSize);
		DiagConsole.PrintLine("blockoffset = %d", m_blockOffset);
	}
	return true;
}

const std::vector<uint32_t>* IsoImageReader::GetHeldBlocks() const
{
	const auto* dump = dynamic_cast<const BlockDumpReader*>(m_reader);
	return dump ? &dump->GetHeldBlocks() : nullptr;
}

// Sets the geometry, then checks for a volume descriptor in block 16. ReadSync places the block at
// blockOffset within a raw sector, so user data starts at byte 24 in each layout and "CD001" is
// expected at 25. Byte 190 is descriptor byte 166, the low half of the root directory's size; 2048
// there selects CD, another value DVD. After a failure the fields keep the rejected layout.
bool IsoImageReader::TryLayout(uint32_t blockSize, int32_t dataOffset, int32_t blockOffset)
{
	m_blockSize = blockSize;
	m_offset = dataOffset;
	m_blockOffset = blockOffset;
	m_reader->SetDataOffset(dataOffset);
	m_reader->SetBlockSize(blockSize);
	uint8_t raw[IsoMaxBlockSize];
	if (ReadSync(raw, 16) < 0 || std::memcmp(raw + 25, "CD001", 5) != 0)
		return false;
	m_type = cdvdLe16(raw + 190) == 2048 ? IsoTypeCd : IsoTypeDvd;
	return true;
}

bool IsoImageReader::DetectLayout()
{
	static const struct
	{
		uint32_t blockSize;
		int32_t dataOffset;
		int32_t blockOffset;
	} trials[] = {
		{2048, 0, 24}, {2336, 0, 16}, {2352, 0, 0}, {2448, 0, 0}, {2048, 307200, 24},
		{2352, 307200, 0}, {2448, 307200, 0}, {2048, -8, 24}, {2352, -8, 0}, {2448, -8, 0},
	};
	m_type = IsoTypeIllegal;
	m_reader->SetDataOffset(0);
	m_reader->SetBlockSize(2048);
	// Block 16 must exist even at the smallest block size, so files under 17 * 2048 = 34816 bytes
	// are rejected.
	if (m_reader->GetBlockCount() < 17)
		return false;
	// Lets the trial reads of block 16 pass the range check in ReadSync; Open sets the real count
	// later.
	m_blocks = 17;
	for (const auto& trial : trials)
	{
		if (TryLayout(trial.blockSize, trial.dataOffset, trial.blockOffset))
			return true;
	}
	// No descriptor in a tried layout: the image is accepted as audio with 2448-byte blocks.
	m_blockSize = 2448;
	m_offset = 0;
	m_blockOffset = 0;
	m_type = IsoTypeAudio;
	return true;
}

int32_t IsoImageReader::ReadSync(uint8_t* dest, uint32_t lsn)
{
	if (!m_reader)
		return -1;
	if (lsn >= m_blocks)
	{
		Console.PrintError("isoFile error: Block index is past the end of file! (%u > %u).", lsn, m_blocks);
		return -1;
	}
	// The block lands at its place within a raw sector, so dest needs room for m_blockOffset +
	// m_blockSize bytes. Bytes before the offset are left untouched.
	return m_reader->ReadSync(dest + m_blockOffset, lsn, 1);
}

void IsoImageReader::BeginRead(uint32_t lsn)
{
	if (m_readPending)
	{
		// The pending read has not filled the buffer yet, so its range is forgotten too; otherwise
		// the check below could take stale bytes for a hit.
		m_reader->CancelRead();
		m_readPending = false;
		m_bufferedFirst = -1;
		m_bufferedCount = 0;
	}
	if (!m_reader || lsn >= m_blocks)
	{
		Console.PrintError("isoFile error: Block index is past the end of file! (%u > %u).", lsn, m_blocks);
		m_currentLsn = -1;
		return;
	}
	m_currentLsn = static_cast<int32_t>(lsn);
	// The sector is already in the buffer: no read is started, and FinishRead copies it from
	// there.
	if (m_bufferedFirst >= 0 && lsn >= static_cast<uint32_t>(m_bufferedFirst) &&
		lsn < static_cast<uint32_t>(m_bufferedFirst) + m_bufferedCount)
		return;

	m_bufferedFirst = static_cast<int32_t>(lsn);
	// Read-ahead is cut at the end of the image: at LSN 98 of 100 blocks at most 2 are requested.
	m_bufferedCount = m_readAhead < 2 ? 1 : std::min(m_readAhead, m_blocks - lsn);
	m_reader->BeginRead(m_buffer.get(), lsn, m_bufferedCount);
	m_readPending = true;
}

// Completes the pending read if there is one, then copies the current sector. After success the
// sector stays current, so a repeated call can deliver it again, in another mode too.
int32_t IsoImageReader::FinishRead(uint8_t* dest, uint32_t mode)
{
	if (m_currentLsn < 0)
		return -1;
	if (m_readPending)
	{
		m_readPending = false;
		const int32_t result = m_reader->FinishRead();
		if (result < 0)
		{
			// A later FinishRead without a new BeginRead fails as well.
			m_bufferedFirst = -1;
			m_bufferedCount = 0;
			m_currentLsn = -1;
			return result;
		}
	}
	if (m_bufferedFirst < 0 || m_currentLsn < m_bufferedFirst ||
		static_cast<uint32_t>(m_currentLsn - m_bufferedFirst) >= m_bufferedCount)
		return -1;

	// Window of the raw sector that the mode delivers; mode 4 (audio with subchannel) is the
	// raw sector followed by 16 bytes of zero subchannel data.
	uint32_t windowStart = 0, windowEnd = IsoRawSectorSize;
	switch (mode)
	{
		case 1: windowStart = 12; break;
		case 2: windowStart = 24; break;
		case 3: windowStart = 24; windowEnd = 24 + 2048; break;
		default: break;
	}
	// The block covers part of the raw sector and the mode asks for a window of it; their overlap
	// is copied. For mode 3 and a 2352-byte block at 0, the window 24 to 2072 takes 2048 bytes
	// from source byte 24 to dest byte 0.
	const uint32_t blockStart = static_cast<uint32_t>(m_blockOffset);
	const uint32_t blockEnd = blockStart + m_blockSize;
	const uint32_t copyStart = std::max(windowStart, blockStart);
	const uint32_t copyEnd = std::min(windowEnd, blockEnd);

	uint32_t zeroBytes = 0;
	if (blockStart > windowStart)
	{
		// The window begins before the stored block, so the gap is zeroed. A 2048-byte block at
		// offset 24 gives 24 zero bytes in mode 0 and 12 in mode 1.
		zeroBytes = std::min(blockStart, windowEnd) - windowStart;
		std::memset(dest, 0, zeroBytes);
	}
	if (copyEnd > copyStart)
	{
		const uint8_t* src = m_buffer.get() + static_cast<size_t>(m_currentLsn - m_bufferedFirst) * m_blockSize;
		std::memcpy(dest + (copyStart - windowStart), src + (copyStart - blockStart), copyEnd - copyStart);
	}
	if (mode == 4)
		std::memset(dest + IsoRawSectorSize, 0, 16);

	if (m_type == IsoTypeCd && zeroBytes >= 12)
	{
		// Fills in the four-byte sector header that a 2048-byte block does not store: three
		// address bytes and the mode byte, 2. With 24 zero bytes it lands at dest + 12, behind the
		// sync field; with 12 it lands at dest. Disc addresses run 150 frames, or two seconds,
		// ahead of the LSN.
		uint8_t* header = dest + zeroBytes - 12;
		cdvdLsnToBcdMsf(static_cast<uint32_t>(m_currentLsn) + 150, header);
		header[3] = 2;
	}
	return 0;
}

// --- BlockDumpWriter -----------------------------------------------------------------------------

namespace
{
[[noreturn]] void throwWriteError(const wxString& fileName, size_t bytes, int err)
{
	if (err != 0)
	{
		std::unique_ptr<Exception::BadStream> ex(Exception::MakeFromErrno(fileName, err));
		ex->SetDiagMessage(fastFormatString(L"An error occurred while writing %u bytes to file: %s",
			static_cast<unsigned>(bytes), ex->GetDiagMessage().wc_str()));
		ex->ThrowCopy();
	}
	throw Exception::BadStream(fileName).SetDiagMessage(
		fastFormatString(L"An error occurred while writing %u bytes to file", static_cast<unsigned>(bytes)));
}
} // namespace

BlockDumpWriter::~BlockDumpWriter()
{
	if (m_fd >= 0)
		close(m_fd);
}

// Truncates an existing file and starts with 2048-byte blocks taken from byte 24 of each source
// sector. An open failure is thrown and leaves m_fd negative, which makes WriteSector do nothing.
void BlockDumpWriter::Create(const wxString& fileName)
{
	Reset();
	if (m_fd >= 0)
		close(m_fd);
	m_filename = fileName;
	m_dataOffset = 0;
	m_blockOffset = 24;
	m_blockSize = 2048;
	m_fd = open(fileName.utf8_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (m_fd < 0)
	{
		// Saved at once, before another call can change errno.
		const int err = errno;
		std::unique_ptr<Exception::BadStream> ex(Exception::MakeFromErrno(fileName, err));
		ex->SetDiagMessage(fastFormatString(L"Unable to open the file for %s: %s", L"writing", ex->GetDiagMessage().wc_str()));
		ex->ThrowCopy();
	}
	Console.PrintLine("isoFile create ok: %s ", fileName.utf8_str().data());
}

// Replaces the geometry set by Create, so it has to come after it. From here on WriteSector takes
// blockSize bytes from the start of the source sector.
void BlockDumpWriter::WriteHeader(uint32_t blockSize, uint32_t blockCount)
{
	m_blockOffset = 0;
	m_blockSize = blockSize;
	m_blocks = blockCount;
	Console.PrintLine("blockoffset = %d", m_blockOffset);
	Console.PrintLine("blocksize   = %u", m_blockSize);
	Console.PrintLine("blocks\t     = %u", m_blocks);
}

void BlockDumpWriter::WriteSector(const uint8_t* source, size_t sourceBytes, uint32_t lsn)
{
	if (m_fd < 0 || m_blockSize == 0)
		return;
	// The block starts out as zeros and both copy bounds are clamped to sourceBytes, so a short
	// source gives a zero-padded block, not a read past its end.
	std::vector<uint8_t> block(m_blockSize, 0);
	const size_t start = std::min<size_t>(static_cast<size_t>(m_blockOffset), sourceBytes);
	std::memcpy(block.data(), source + start, std::min<size_t>(m_blockSize, sourceBytes - start));
	// The position depends on the LSN alone, so sectors may be written in any order and a repeated
	// LSN overwrites its earlier data.
	const int64_t offset = static_cast<int64_t>(lsn) * m_blockSize + m_dataOffset;
	size_t done = 0;
	while (done < block.size())
	{
		const ssize_t n = pwrite(m_fd, block.data() + done, block.size() - done, offset + done);
		if (n < 0 && errno == EINTR)
			continue;
		// A return of 0 sets no errno, so it is passed on as error 0 and gets the message without
		// a system reason.
		if (n <= 0)
			throwWriteError(m_filename, block.size(), n < 0 ? errno : 0);
		done += static_cast<size_t>(n);
	}
}

// Leaves the file open, but a block size of 0 makes WriteSector ignore calls until Create or
// WriteHeader sets one.
void BlockDumpWriter::Reset()
{
	m_dataOffset = 0;
	m_blockOffset = 0;
	m_blockSize = 0;
	m_blocks = 0;
}
