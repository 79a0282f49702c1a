// Disc-image readers: fixed-size block readers over plain files, split part files and block
// dumps ("BDV2"), the image reader that recognises an image's sector layout, and the writer of
// block dumps.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Bytes of the largest block an image may have (raw sector with subchannel data).
constexpr uint32_t IsoMaxBlockSize = 2448;
// Bytes of a raw CD sector.
constexpr uint32_t IsoRawSectorSize = 2352;

// Reader of fixed-size blocks. A read begun with BeginRead is finished or cancelled before the
// next BeginRead on the same reader.
class BlockFileReader
{
protected:
	wxString m_filename;
	int32_t m_dataOffset = 0;
	uint32_t m_blockSize = 0;

public:
	virtual ~BlockFileReader() = default;
	virtual bool Open(const wxString& fileName) = 0;
	// Negative on failure.
	virtual int32_t ReadSync(void* dest, uint32_t block, uint32_t count);
	virtual void BeginRead(void* dest, uint32_t block, uint32_t count) = 0;
	// Waits for the read begun last; negative on failure (also for a short read).
	virtual int32_t FinishRead() = 0;
	virtual void CancelRead() = 0;
	virtual void Close() = 0;
	virtual uint32_t GetBlockCount() const = 0;
	virtual void SetBlockSize(uint32_t) {}
	virtual void SetDataOffset(int32_t) {}

	const wxString& GetFilename() const { return m_filename; }
	uint32_t GetBlockSize() const { return m_blockSize; }
	int32_t GetDataOffset() const { return m_dataOffset; }
};

// One plain file read with pread; BeginRead tells the kernel what comes next, FinishRead reads it.
class OverlappedFileReader : public BlockFileReader
{
	int m_fd = -1;
	bool m_readPending = false;
	void* m_pendingDest = nullptr;
	int64_t m_pendingOffset = 0;
	uint32_t m_pendingBytes = 0;

public:
	OverlappedFileReader() { m_blockSize = 2048; }
	~OverlappedFileReader() override;

	bool Open(const wxString& fileName) override;
	void BeginRead(void* dest, uint32_t block, uint32_t count) override;
	int32_t FinishRead() override;
	void CancelRead() override;
	void Close() override;
	uint32_t GetBlockCount() const override;
	void SetBlockSize(uint32_t bytes) override { m_blockSize = bytes; }
	void SetDataOffset(int32_t bytes) override { m_dataOffset = bytes; }
};

// Up to eight part files read as one image.
class SplitImageReader : public BlockFileReader
{
public:
	static constexpr int MaxParts = 8;

	~SplitImageReader() override;

	// A split reader whose first part is reader when further part files exist beside it;
	// otherwise reader itself.
	static BlockFileReader* DetectParts(BlockFileReader* reader);

	bool Open(const wxString&) override { return false; }
	void BeginRead(void* dest, uint32_t block, uint32_t count) override;
	int32_t FinishRead() override;
	void CancelRead() override;
	void Close() override;
	uint32_t GetBlockCount() const override;
	void SetBlockSize(uint32_t bytes) override;

	int GetPartCount() const { return m_partCount; }

private:
	struct Part
	{
		uint32_t start = 0;
		uint32_t end = 0;
		bool reading = false;
		BlockFileReader* reader = nullptr;
	};
	Part m_parts[MaxParts];
	int m_partCount = 0;
};

// A block dump: "BDV2", block size, block count, block offset, then (LSN, block) records.
class BlockDumpReader : public BlockFileReader
{
	int m_fd = -1;
	uint32_t m_blocks = 0;
	int32_t m_blockOffset = 0;
	std::vector<uint32_t> m_index;                    // LSN of each record, in file order
	std::unordered_map<uint32_t, uint32_t> m_records;  // LSN -> first record holding it
	int32_t m_lastResult = 0;

public:
	~BlockDumpReader() override;

	// True when the reader's file begins with the magic "BDV2".
	static bool Detect(BlockFileReader* reader);

	// False unless the file is a dump with a header of a size and offset the format allows.
	bool Open(const wxString& fileName) override;
	int32_t ReadSync(void* dest, uint32_t block, uint32_t count) override;
	void BeginRead(void* dest, uint32_t block, uint32_t count) override;
	int32_t FinishRead() override { return m_lastResult; }
	void CancelRead() override {}
	void Close() override;
	uint32_t GetBlockCount() const override { return m_blocks; }
	int32_t GetBlockOffset() const { return m_blockOffset; }
	const std::vector<uint32_t>& GetHeldBlocks() const { return m_index; }
};

enum IsoImageType : int32_t
{
	IsoTypeIllegal = 0,
	IsoTypeCd = 1,
	IsoTypeDvd = 2,
	IsoTypeAudio = 3,
	IsoTypeDvdDualLayer = 4,
};

// The image behind the built-in disc source: layout, read-ahead buffer and sector windows.
class IsoImageReader
{
public:
	static constexpr uint32_t MaxReadAhead = 128;

	IsoImageReader();
	~IsoImageReader();
	IsoImageReader(const IsoImageReader&) = delete;
	IsoImageReader& operator=(const IsoImageReader&) = delete;

	// With testOnly: whether the layout was recognised. Otherwise an unrecognised layout throws
	// Exception::BadStream.
	bool Open(const wxString& fileName, bool testOnly = false);
	bool Test(const wxString& fileName) { return Open(fileName, true); }
	void Close();

	// One block into dest + block offset; dest holds IsoMaxBlockSize bytes. Negative on failure.
	int32_t ReadSync(uint8_t* dest, uint32_t lsn);
	void BeginRead(uint32_t lsn);
	// The window of read mode mode into dest; 0, or negative on failure.
	int32_t FinishRead(uint8_t* dest, uint32_t mode);

	const wxString& GetFilename() const { return m_filename; }
	int32_t GetType() const { return m_type; }
	uint32_t GetBlockCount() const { return m_blocks; }
	uint32_t GetBlockSize() const { return m_blockSize; }
	int32_t GetDataOffset() const { return m_offset; }
	int32_t GetBlockOffset() const { return m_blockOffset; }
	bool IsOpen() const { return m_reader != nullptr; }
	// The blocks a block dump holds; null for other images (which hold every block).
	const std::vector<uint32_t>* GetHeldBlocks() const;

private:
	bool DetectLayout();
	bool TryLayout(uint32_t blockSize, int32_t dataOffset, int32_t blockOffset);

	uint32_t m_readAhead = MaxReadAhead;
	wxString m_filename;
	BlockFileReader* m_reader = nullptr;
	int32_t m_currentLsn = -1;
	int32_t m_type = IsoTypeIllegal;
	int32_t m_offset = 0;
	int32_t m_blockOffset = 0;
	uint32_t m_blockSize = 0;
	uint32_t m_blocks = 0;
	bool m_readPending = false;
	int32_t m_bufferedFirst = -1;
	uint32_t m_bufferedCount = 0;
	std::unique_ptr<uint8_t[]> m_buffer;  // MaxReadAhead blocks of IsoMaxBlockSize
};

// The name of an image type: "Illegal media", "CD", "DVD", "Audio CD", "DVD9 (dual-layer)".
const char* isoImageTypeName(int32_t type);

// Writes a sparse image of the blocks read (block n at byte n * block size, no header).
class BlockDumpWriter
{
	wxString m_filename;
	int m_fd = -1;
	int32_t m_dataOffset = 0;
	int32_t m_blockOffset = 0;
	uint32_t m_blockSize = 0;
	uint32_t m_blocks = 0;

public:
	~BlockDumpWriter();

	void Create(const wxString& fileName);
	void WriteHeader(uint32_t blockSize, uint32_t blockCount);
	// Writes block lsn from source + block offset; source holds sourceBytes bytes, the rest of
	// the block is written as zeros.
	void WriteSector(const uint8_t* source, size_t sourceBytes, uint32_t lsn);
	bool IsOpened() const { return m_fd >= 0; }
	void Reset();
	const wxString& GetFilename() const { return m_filename; }
};

extern IsoImageReader isoImage;
extern BlockDumpWriter blockDumpWriter;

// The folder of "LayerBreakCache.ini" (the settings folder); empty means the working directory.
extern wxString isoSettingsFolder;
