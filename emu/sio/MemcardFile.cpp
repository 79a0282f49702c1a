// Card files: PS2 cards are runs of 528-byte pages written like flash memory (a save only clears
// bits, an erase sets a 16-page block back to 0xFF); PS1 cards are plain 128 KB images.
#define _FILE_OFFSET_BITS 64
#include "sio/MemcardFile.h"
#include "System/Base/Config.h"
#include "System/Base/Host.h"

#include "sio/SioOptions.h"

#include "Utilities/Console.h"
#include "Utilities/HostInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

int mcdSlotIndex(uint32_t port, uint32_t slot)
{
	if (slot == 0)
		return int(port);
	return int(port == 0 ? 1 + slot : 4 + slot);
}

int mcdSlotToPort(int index)
{
	return (index == 1 || index >= 5) ? 1 : 0;
}

int mcdSlotToTapIndex(int index)
{
	if (index < 2)
		return 0;
	return index <= 4 ? index - 1 : index - 4;
}

std::string mcdDefaultFileName(int index)
{
	char name[64];
	if (index < 2)
		std::snprintf(name, sizeof(name), "Mcd%03u.ps2", unsigned(index + 1));
	else
		std::snprintf(name, sizeof(name), "Mcd-Multitap%u-Slot%02u.ps2", unsigned(mcdSlotToPort(index) + 1),
			unsigned(mcdSlotToTapIndex(index) + 1));
	return name;
}

// Writes a blank card of that many erase blocks. A missing file is created and, when the write
// fails (a full disk), removed again; a file that was there (an empty card, or the target of a
// link) is emptied instead, so nothing of the user's but what it held goes.
static bool mcdWriteBlocks(const std::string& path, uint32_t blocks)
{
	bool created = true;
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (fd < 0 && errno == EEXIST)
	{
		created = false;
		fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
	}
	if (fd < 0)
		return false;
	struct stat st;
	if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
	{
		::close(fd);
		return false;
	}
	uint8_t block[McdEraseBlockSize];
	std::memset(block, 0xFF, sizeof(block));
	bool ok = true;
	for (uint32_t i = 0; ok && i < blocks; i++)
		ok = ::write(fd, block, sizeof(block)) == ssize_t(sizeof(block));
	if (!ok && !created && ::ftruncate(fd, 0) != 0)
		Console.PrintError("(FileMcd) Could not empty the part-written memory card: %s", path.c_str());
	ok = ::close(fd) == 0 && ok;
	if (!ok && created)
		::unlink(path.c_str());
	return ok;
}

bool fileMcdCreateCard(const std::string& path, uint32_t sizeMb)
{
	Console.PrintLine("(FileMcd) Creating new %uMB memory card: '%s'", sizeMb, path.c_str());
	return mcdWriteBlocks(path, sizeMb * 128);
}

static int64_t mcdFileSize(const std::string& path)
{
	struct stat st;
	if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	return int64_t(st.st_size);
}

bool mcdCheckNewFileName(const std::string& name, const std::string& folder, std::string& message)
{
	if (name.size() < 5)
	{
		message = "File name empty or too short";
		return false;
	}
	const size_t sep = name.find_last_of("/\\");
	if (sep != std::string::npos || name == "." || name == "..")
	{
		message = "File name outside of required directory";
		return false;
	}
	const std::string full = folder.empty() ? name : folder + "/" + name;
	struct stat st;
	if (::lstat(full.c_str(), &st) == 0)
	{
		message = "File name already exists";
		return false;
	}
	std::FILE* f = std::fopen(full.c_str(), "wbx");
	if (!f)
	{
		message = "The Operating-System prevents this file from being created";
		return false;
	}
	std::fclose(f);
	std::remove(full.c_str());
	message = "[OK - New file name is valid]";
	return true;
}

// --- component ----------------------------------------------------------------------------------

static FileMcdComponent* self(McdComponent* c)
{
	return static_cast<FileMcdComponent*>(c);
}

static uint32_t mcdHeaderSizeFor(uint64_t length)
{
	if (length == 131136)
		return 64;
	if (length == 134976)
		return 3904;
	return 0;
}

static bool mcdSeek(FileMcdCard& card, uint64_t adr)
{
	return fseeko(card.file, off_t(adr + card.headerSize), SEEK_SET) == 0;
}

// The card's bytes [adr, adr + size) lie inside the file.
static bool mcdInCard(const FileMcdCard& card, uint32_t adr, uint64_t size)
{
	return uint64_t(adr) + card.headerSize + size <= card.length;
}

// The card's checksum is the XOR of its 64-bit little-endian words.
static uint64_t mcdXorWords(const uint8_t* p, uint32_t words)
{
	uint64_t sum = 0;
	for (uint32_t i = 0; i < words * 8; i++)
		sum ^= uint64_t(p[i]) << (8 * (i & 7));
	return sum;
}

// Whole erase blocks (a PS2 card, with room for the running value) or one of the PS1 card sizes.
static bool mcdUsableLength(int64_t length)
{
	if (length <= 0)
		return false;
	if (uint64_t(length) == McdPsxCardSize || mcdHeaderSizeFor(uint64_t(length)) != 0)
		return true;
	return length % McdEraseBlockSize == 0;
}

static void mcdCloseSlot(FileMcdCard& card)
{
	if (card.file)
		std::fclose(card.file);
	card.file = nullptr;
}

static const char* mcdDisabledText =
	"The PS2-slot %d has been automatically disabled.  You can correct the problem\n"
	"and re-enable it at any time using Config:Memory cards from the main menu.";

static std::string mcdSlotMessage(const char* what, const std::string& path, int slot, bool disabled)
{
	char tail[256];
	std::snprintf(tail, sizeof(tail), mcdDisabledText, slot);
	std::string text = std::string(what) + path + "\n\n";
	if (disabled)
		text += tail;
	return text;
}

static bool mcdIsSlotInUse(int i)
{
	if (i < 2)
		return true;
	return g_emuConfig.IsMultitapEnabled(mcdSlotToPort(i));
}

// The lower slot (opened earlier in this pass) that has the file of st open, or -1. Links and other
// spellings of one file are the same file: two slots writing it would corrupt it.
static int mcdSlotHoldingFile(const FileMcdComponent& m, int below, const struct stat& st)
{
	for (int j = 0; j < below; j++)
	{
		struct stat open;
		if (m.cards[j].file && ::fstat(fileno(m.cards[j].file), &open) == 0 && open.st_dev == st.st_dev &&
			open.st_ino == st.st_ino)
			return j;
	}
	return -1;
}

static void fileMcdOpenAll(McdComponent* c, const void*)
{
	FileMcdComponent& m = *self(c);
	for (int i = 0; i < 8; i++)
	{
		if (!mcdIsSlotInUse(i))
			continue;
		FileMcdCard& card = m.cards[i];
		mcdCloseSlot(card);
		const SioHostOptions::McdSlotOptions& opt = sioOptions.Mcd[i];
		std::string shown = sioOptions.McdFilePath(i);
		bool skip = false;
		if (opt.Filename.empty())
		{
			shown = "[empty filename]";
			skip = true;
		}
		else if (!opt.Enabled)
		{
			shown = "[disabled]";
			skip = true;
		}
		Console.PrintLineColored(skip ? 6 : 1, "McdSlot %u: %s", unsigned(i), shown.c_str());
		if (skip)
			continue;

		const std::string path = shown;
		bool createFailed = false;
		struct stat st;
		const bool exists = ::stat(path.c_str(), &st) == 0;
		if (const int err = exists ? 0 : errno; err != 0 && err != ENOENT)
		{
			// A link loop, a folder that may not be searched ...: the name is the user's, left as it is.
			const std::string what = std::string("The memory card cannot be opened (") + std::strerror(err) + "): \n\n";
			host().ShowMessage("Quarn Message", mcdSlotMessage(what.c_str(), path, i, true));
			continue;
		}
		if (exists && !S_ISREG(st.st_mode))
		{
			// A folder, FIFO or device is never written as a card (a FIFO would block the open).
			host().ShowMessage("Quarn Message", mcdSlotMessage("The memory card is not a regular file: \n\n", path, i, true));
			continue;
		}
		if (const int holder = exists ? mcdSlotHoldingFile(m, i, st) : -1; holder >= 0)
		{
			Console.PrintError("(FileMcd) McdSlot %u left empty: the memory card is already open in McdSlot %d: %s",
				unsigned(i), holder, path.c_str());
			continue;
		}
		const int64_t size = mcdFileSize(path);
		if (size <= 0)
		{
			Console.PrintLine("(FileMcd) Creating new %uMB memory card: %s", 8u, path.c_str());
			createFailed = !mcdWriteBlocks(path, McdBlocksPer8Mb);
		}
		ntfsSetCompression(wxString::FromUTF8(path.c_str()), sioOptions.McdCompressNTFS);

		if (createFailed)
		{
			// A part-written card (a full disk) is no card: the slot stays empty. Nothing is
			// removed here: a file that cannot be opened (a link loop) is the user's.
			host().ShowMessage("Quarn Message", mcdSlotMessage("Could not create a memory card: \n\n", path, i, true));
			continue;
		}
		const int64_t length = mcdFileSize(path);
		if (!mcdUsableLength(length))
		{
			host().ShowMessage("Quarn Message",
				mcdSlotMessage("The memory card file has a size no memory card has (neither whole 8,448-byte erase "
							   "blocks nor a PS1 card of 131,072 bytes): \n\n",
					path, i, true));
			continue;
		}
		card.file = std::fopen(path.c_str(), "r+b");
		if (!card.file)
		{
			host().ShowMessage("Quarn Message", mcdSlotMessage("Access denied to memory card: \n\n", path, i, true));
			continue;
		}
		card.path = path;
		card.length = uint64_t(length);
		card.headerSize = mcdHeaderSizeFor(card.length);
		// Headered images are PS1 cards as well; their header stays untouched.
		m.isPsx[i] = card.length == McdPsxCardSize || card.headerSize != 0;
		uint8_t value[8];
		if (!m.isPsx[i] && mcdInCard(card, m.chkAddr, 8) && mcdSeek(card, m.chkAddr) &&
			std::fread(value, 1, 8, card.file) == 8)
			m.runningValue[i] = mcdXorWords(value, 1);
	}
}

// A PS2 card's running value goes back to its 8 bytes at chkAddr, where the next open reads it,
// so the card's checksum after a reopen is the one a savestate made before recorded.
static void fileMcdCloseAll(McdComponent* c)
{
	FileMcdComponent& m = *self(c);
	for (int i = 0; i < 8; i++)
	{
		FileMcdCard& card = m.cards[i];
		if (card.file && !m.isPsx[i] && mcdInCard(card, m.chkAddr, 8) && mcdSeek(card, m.chkAddr))
		{
			uint8_t value[8];
			for (int b = 0; b < 8; b++)
				value[b] = uint8_t(m.runningValue[i] >> (8 * b));
			if (std::fwrite(value, 1, sizeof(value), card.file) != sizeof(value))
				Console.PrintError("(FileMcd) Could not store the running value of slot %d: %s", i, card.path.c_str());
		}
		mcdCloseSlot(card);
	}
}

static FileMcdCard* mcdCard(McdComponent* c, uint32_t port, uint32_t slot, int& index)
{
	if (port > 1 || slot > 3)
		return nullptr;
	index = mcdSlotIndex(port, slot);
	FileMcdCard& card = self(c)->cards[index];
	return card.file ? &card : nullptr;
}

static bool fileMcdIsPresent(McdComponent* c, uint32_t port, uint32_t slot)
{
	int index;
	return mcdCard(c, port, slot, index) != nullptr;
}

static void fileMcdGetSizeInfo(McdComponent* c, uint32_t port, uint32_t slot, McdSizeInfo* info)
{
	int index;
	const FileMcdCard* card = mcdCard(c, port, slot, index);
	info->SectorSize = 512;
	info->EraseBlockSizeInSectors = 16;
	info->McdSizeInSectors = card ? uint32_t(card->length / McdPageSize) : 16384;
	const uint32_t n = info->McdSizeInSectors;
	info->Xor = uint8_t(0x12 ^ (n & 0xFF) ^ ((n >> 8) & 0xFF) ^ ((n >> 16) & 0xFF) ^ (n >> 24));
}

static bool fileMcdIsPsx(McdComponent* c, uint32_t port, uint32_t slot)
{
	int index;
	return mcdCard(c, port, slot, index) && self(c)->isPsx[index];
}

static bool fileMcdRead(McdComponent* c, uint32_t port, uint32_t slot, uint8_t* dest, uint32_t adr, int size)
{
	int index;
	FileMcdCard* card = mcdCard(c, port, slot, index);
	if (size < 0)
		return false;
	if (!card)
	{
		std::memset(dest, 0, size_t(size));
		if (DiagConsoleEnabled)
			DiagConsole.PrintError("(FileMcd) Ignoring attempted read from disabled slot.");
		return true;
	}
	if (!mcdInCard(*card, adr, uint64_t(size)) || !mcdSeek(*card, adr))
		return false;
	return std::fread(dest, 1, size_t(size), card->file) == size_t(size);
}

static bool fileMcdSave(McdComponent* c, uint32_t port, uint32_t slot, const uint8_t* src, uint32_t adr, int size)
{
	int index;
	FileMcdCard* card = mcdCard(c, port, slot, index);
	if (size < 0)
		return false;
	if (!card)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintError("(FileMcd) Ignoring attempted save/write to disabled slot.");
		return true;
	}
	FileMcdComponent& m = *self(c);
	if (!mcdInCard(*card, adr, uint64_t(size)))
		return false;
	if (m.work.GetLength() < size)
		m.work.ExactAlloc(size);
	uint8_t* work = m.work.GetPtr();
	if (m.isPsx[index])
	{
		std::memcpy(work, src, size_t(size));
	}
	else
	{
		if (!mcdSeek(*card, adr) || std::fread(work, 1, size_t(size), card->file) != size_t(size))
			return false;
		bool uncleared = false;
		for (int i = 0; i < size; i++)
		{
			uncleared |= (src[i] & ~work[i]) != 0;
			work[i] &= src[i];
		}
		// Once per write: a write over a whole uncleared page would otherwise flood the log.
		if (uncleared)
			Console.PrintWarning("(FileMcd) Warning: writing to uncleared data. (%d) [%08X]", index, adr);
		if (adr == m.chkAddr)
			Console.PrintWarning("(FileMcd) Warning: checksum sector overwritten. (%d)", index);
		m.runningValue[index] ^= mcdXorWords(work, uint32_t(size / 8));
	}
	if (!mcdSeek(*card, adr))
		return false;
	const bool ok = std::fwrite(work, 1, size_t(size), card->file) == size_t(size);
	return (std::fflush(card->file) == 0) && ok;
}

static bool fileMcdEraseBlock(McdComponent* c, uint32_t port, uint32_t slot, uint32_t adr)
{
	int index;
	FileMcdCard* card = mcdCard(c, port, slot, index);
	if (!card)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintError("MemoryCard: Ignoring erase for disabled slot.");
		return true;
	}
	if (!mcdInCard(*card, adr, McdEraseBlockSize) || !mcdSeek(*card, adr))
		return false;
	const bool ok = std::fwrite(self(c)->eraseBlock, 1, McdEraseBlockSize, card->file) == McdEraseBlockSize;
	return (std::fflush(card->file) == 0) && ok;
}

static uint64_t fileMcdGetChecksum(McdComponent* c, uint32_t port, uint32_t slot)
{
	int index;
	FileMcdCard* card = mcdCard(c, port, slot, index);
	if (!card)
		return 0;
	FileMcdComponent& m = *self(c);
	if (!m.isPsx[index])
		return m.runningValue[index];
	if (!mcdSeek(*card, 0))
		return 0;
	const uint32_t chunk = 0x8400;
	const uint64_t chunks = (card->length - card->headerSize) / chunk;
	uint8_t buffer[0x8400];
	uint64_t sum = 0;
	for (uint64_t n = 0; n < chunks; n++)
	{
		if (std::fread(buffer, 1, chunk, card->file) != chunk)
			break;
		sum ^= mcdXorWords(buffer, chunk / 8);
	}
	return sum;
}

FileMcdComponent::FileMcdComponent()
	: McdComponent{}
	, work(L"Unnamed")
	, runningValue{}
	, isPsx{}
	, chkAddr(McdPageSize)
{
	OpenAll = fileMcdOpenAll;
	CloseAll = fileMcdCloseAll;
	IsPresent = fileMcdIsPresent;
	GetSizeInfo = fileMcdGetSizeInfo;
	IsPsx = fileMcdIsPsx;
	Read = fileMcdRead;
	Save = fileMcdSave;
	EraseBlock = fileMcdEraseBlock;
	GetChecksum = fileMcdGetChecksum;
	std::memset(eraseBlock, 0xFF, sizeof(eraseBlock));
}

// Deleting the component closes the files without storing the running values.
FileMcdComponent::~FileMcdComponent()
{
	for (FileMcdCard& card : cards)
		mcdCloseSlot(card);
}

// --- library record -----------------------------------------------------------------------------

static const McdComponentVersion fileMcdVersion = {{0, 1, 0, 0}, 5859};

static McdComponent* fileMcdNewInstance(uint32_t kind)
{
	if (kind != McdComponentKind)
		return nullptr;
	FileMcdComponent* c = new (std::nothrow) FileMcdComponent;
	if (!c)
		Console.PrintError("Allocation failed on Component_FileMcd! (out of memory?)");
	return c;
}

static const McdLibraryApi fileMcdApi = {
	[]() { return "VadazOvar Mcd"; },
	[]() { return &fileMcdVersion; },
	[](uint32_t kind) { return kind == McdComponentKind; },
	fileMcdNewInstance,
	[](McdComponent* c) { delete self(c); },
	[](const char*) {},
	[](const char*) {},
};

const McdLibraryApi& fileMcdLibraryApi()
{
	return fileMcdApi;
}
