// The built-in disc-image source: the disc operations over the global image reader, the table
// of contents and the search for a dual-layer image's second layer with its cache file.
#include "cdvd/CdvdApi.h"
#include "cdvd/CdvdBcd.h"
#include "cdvd/CdvdIsoSource.h"
#include "cdvd/IsoReaders.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"
#include "Utilities/StringUtils.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

// Presents the image open in isoImage as a disc drive through the function table cdvdIsoApi.
// isoOpen loads the image, sets the disc type and resets the layer state that later calls depend
// on. Reads go two ways: isoReadTrack starts one and isoGetBuffer2 completes it with the mode kept
// in isoTrackMode, while isoReadSector does the whole job at once. The table of contents of a DVD
// and the dual-layer query both call isoFindLayer1, which tries the cache file first, then looks
// for a descriptor around the middle of the image.
int32_t isoDiscType = 0;
int32_t isoLayer1Lsn = -1;
bool isoLayerSearched = false;
wxString isoOpenProblem;

namespace
{
int isoTrackMode = 0;

wxString layerCachePath()
{
	// The working directory stands in while isoSettingsFolder is empty.
	wxFileName path(isoSettingsFolder.empty() ? wxFileName::GetCwd() : isoSettingsFolder, L"LayerBreakCache.ini");
	return path.GetFullPath();
}

// "LayerBreakCache.ini": one "key=value" line per image.
bool readCachedLayer(const wxString& key, long& value)
{
	std::ifstream in(layerCachePath().utf8_str().data());
	std::string line;
	// The first line with the key decides. A value that is not a number makes ToLong fail, which
	// the caller treats like a missing key.
	while (std::getline(in, line))
	{
		wxString k, v;
		if (parseKeyValueLine(wxString::FromUTF8(line), k, v) && k == key)
			return v.ToLong(&value);
	}
	return false;
}

// Rewrites the whole file: lines with other keys, or that do not parse, keep their order, old
// entries for this key are dropped and the new one goes last.
void writeCachedLayer(const wxString& key, long value)
{
	const wxString path = layerCachePath();
	std::vector<std::string> lines;
	{
		// The inner block closes this stream before the same path is opened for truncation.
		std::ifstream in(path.utf8_str().data());
		std::string line;
		while (std::getline(in, line))
		{
			wxString k, v;
			if (!(parseKeyValueLine(wxString::FromUTF8(line), k, v) && k == key))
				lines.push_back(line);
		}
	}
	lines.push_back(std::string(key.utf8_str().data()) + "=" + std::to_string(value));
	std::ofstream out(path.utf8_str().data(), std::ios::trunc);
	for (const std::string& line : lines)
		out << line << "\n";
	if (!out)
		Console.PrintError("isoFile: cannot write %s", path.utf8_str().data());
}

// True if the block's user data has the ISO 9660 mark "CD001" at byte 1; byte 0 is the descriptor
// type. A failed read counts as no descriptor, so a search carries on past it.
bool blockHasDescriptor(uint32_t lsn, uint8_t* type)
{
	uint8_t raw[IsoMaxBlockSize];
	if (isoImage.ReadSync(raw, lsn) < 0)
		return false;
	const uint8_t* block = raw + isoImage.GetBlockOffset();
	if (std::memcmp(block + 1, "CD001", 5) != 0)
		return false;
	if (type)
		*type = block[0];
	return true;
}
} // namespace

// Units are hashed low byte first, and characters from 0x10000 up are split into a surrogate pair:
// U+1F600 gives 0xD83D 0xDE00, hashed as the bytes 3D D8 00 DE.
wxString isoLayerCacheKey(const wxString& fileName)
{
	std::vector<uint8_t> bytes;
	for (wxUniChar c : fileName)
	{
		uint32_t cp = c.GetValue();
		auto push = [&bytes](uint32_t unit) {
			bytes.push_back(static_cast<uint8_t>(unit));
			bytes.push_back(static_cast<uint8_t>(unit >> 8));
		};
		if (cp >= 0x10000)
		{
			cp -= 0x10000;
			push(0xD800 + (cp >> 10));
			push(0xDC00 + (cp & 0x3FF));
		}
		else
			push(cp);
	}
	return fastFormatString(L"%X", hashBytes(bytes.data(), static_cast<int>(bytes.size())));
}

void isoFindLayer1()
{
	if (isoLayerSearched || isoLayer1Lsn != -1 || isoImage.GetBlockCount() < 2295104)
		return;
	Console.PrintLine("isoFile: searching for layer1...");
	// Set before the search, so that a fruitless one, which can read a great many blocks, is not
	// repeated until the next open.
	isoLayerSearched = true;

	const wxString key = isoLayerCacheKey(isoImage.GetFilename());
	long cached = -1;
	if (readCachedLayer(key, cached))
	{
		if (cached != -1)
		{
			// The key is made from the name alone, so the image may have changed since the entry
			// was written; the block must still hold a descriptor.
			if (cached > 0 && blockHasDescriptor(static_cast<uint32_t>(cached), nullptr))
			{
				isoLayer1Lsn = static_cast<int32_t>(cached);
				Console.PrintLine("isoFile: loaded second layer from settings cache, sector=0x%08x", static_cast<unsigned>(cached));
				return;
			}
			Console.PrintWarning("isoFile: second layer info in the settings cache appears to be obsolete or invalid.  Ignoring...");
		}
	}
	else if (DiagConsoleEnabled)
		DiagConsole.PrintLine("isoFile: no cached info for second layer found.");

	// Candidates in search order: mid - step, then mid + step, for step = 0, 16, 32 ... below mid - 16.
	const uint32_t mid = (isoImage.GetBlockCount() / 2) & ~15u;
	// With 4,000,010 blocks, mid is 2,000,005 rounded down to 2,000,000, and the order is
	// 2,000,000, 1,999,984, 2,000,016 and so on.
	std::vector<uint32_t> candidates;
	if (const std::vector<uint32_t>* held = isoImage.GetHeldBlocks())
	{
		// A block dump's header may claim any size: try only the blocks it holds.
		for (const uint32_t lsn : *held)
		{
			const uint32_t step = lsn > mid ? lsn - mid : mid - lsn;
			// Same grid and reach as the full scan. Keeping step below mid - 16 also leaves out
			// sector 16, where ISO 9660 puts the first layer's own descriptor.
			if ((lsn & 15) == 0 && step + 16 < mid)
				candidates.push_back(lsn);
		}
		// Nearest to mid first and the lower LSN first on a tie, which matches the order of the
		// full scan.
		std::sort(candidates.begin(), candidates.end(), [mid](uint32_t a, uint32_t b) {
			const uint32_t da = a > mid ? a - mid : mid - a, db = b > mid ? b - mid : mid - b;
			return da != db ? da < db : a < b;
		});
	}
	auto tryBlock = [&](uint32_t lsn) {
		uint8_t type = 0;
		if (!blockHasDescriptor(lsn, &type))
			return false;
		isoLayer1Lsn = static_cast<int32_t>(lsn);
		if (type != 1)
			Console.PrintError("isoFile: Invalid partition type on layer 1!? (type=0x%x)", type);
		Console.PrintLineColored(3, "isoFile: second layer found at sector 0x%08x", lsn);
		writeCachedLayer(key, static_cast<long>(lsn));
		return true;
	};
	if (isoImage.GetHeldBlocks())
	{
		for (const uint32_t lsn : candidates)
			if (tryBlock(lsn))
				return;
	}
	else
	{
		for (uint32_t step = 0; step + 16 < mid; step += 16)
		{
			if (tryBlock(mid - step) || tryBlock(mid + step))
				return;
		}
	}
	Console.PrintError("isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete.");
}

namespace
{
// Negative LSNs count back from the end; false for one beyond the image.
bool resolveLsn(uint32_t& lsn)
{
	// 0xFFFFFFFF is -1 and becomes block 999 of a 1000-block image. One too far back, such as
	// -1001, wraps to a huge unsigned value and fails the test below.
	if (static_cast<int32_t>(lsn) < 0)
		lsn += isoImage.GetBlockCount();
	return lsn < isoImage.GetBlockCount();
}

void isoClose()
{
	isoImage.Close();
}

int32_t isoOpen(const char* fileName)
{
	isoOpenProblem.clear();
	if (!fileName || !*fileName)
	{
		Console.PrintError("CDVDiso Error: No filename specified.");
		isoOpenProblem = wxGetTranslation(L"no disc image is chosen");
		return -1;
	}
	try
	{
		isoImage.Open(wxString::FromUTF8(fileName));
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		isoOpenProblem = ex.GetDisplayMessage().empty() ? ex.GetDiagMessage() : ex.GetDisplayMessage();
		return -1;
	}
	const int32_t type = isoImage.GetType();
	// Any image type other than DVD and audio counts as a PS2 CD.
	isoDiscType = type == IsoTypeDvd ? CdvdTypePs2Dvd : type == IsoTypeAudio ? CdvdTypeAudioCd : CdvdTypePs2Cd;
	// The layer position belongs to one image; resetting both values lets isoFindLayer1 run for
	// the new one.
	isoLayer1Lsn = -1;
	isoLayerSearched = false;
	return 0;
}

int32_t isoReadTrack(uint32_t lsn, int mode)
{
	if (!resolveLsn(lsn))
		return -1;
	isoImage.BeginRead(lsn);
	isoTrackMode = mode;
	return 0;
}

int32_t isoReadSubQ(uint32_t lsn, CdvdSubQ* subq)
{
	subq->ctrl = 0x14;
	subq->trackNum = 1;
	subq->trackIndex = 1;
	cdvdLsnToBcdMsf(lsn + 150, &subq->trackM);
	subq->pad = 0;
	cdvdLsnToBcdMsf(lsn + 300, &subq->discM);
	return 0;
}

int32_t isoGetTN(CdvdTrackNumbers* tn)
{
	tn->strack = 1;
	tn->etrack = 1;
	return 0;
}

// Track 0 asks for the end of the disc: lsn is the block count and type stays as the caller left
// it. Every other number gets the answer for track 1.
int32_t isoGetTD(uint8_t track, CdvdTrackInfo* td)
{
	if (track == 0)
		td->lsn = isoImage.GetBlockCount();
	else
	{
		td->lsn = 0;
		td->type = 0x41;
	}
	return 0;
}

// Clears and fills 2048 bytes for the DVD types and 1024 for the CD types, so the buffer must be
// that large. Other types return -1 and leave it untouched.
int32_t isoGetTOC(void* buffer)
{
	uint8_t* toc = static_cast<uint8_t*>(buffer);
	const int32_t type = isoDiscType;
	if (type == 0x14 || type == 0xFE)
	{
		std::memset(toc, 0, 2048);
		isoFindLayer1();
		toc[16] = 0x00;
		toc[17] = 0x03;
		if (isoLayer1Lsn < 0)
		{
			const uint8_t head[] = {0x04, 0x02, 0xF2, 0x00, 0x86, 0x72};
			std::memcpy(toc, head, sizeof(head));
		}
		else
		{
			const uint8_t head[] = {0x24, 0x02, 0xF2, 0x00, 0x41, 0x95};
			std::memcpy(toc, head, sizeof(head));
			toc[14] = 0x60;
			// Stored high byte first: a second layer at 0x1E8480 gives 0x21847F, so bytes 20 to 23
			// are 00 21 84 7F.
			const uint32_t end = static_cast<uint32_t>(isoLayer1Lsn) + 0x2FFFF;
			toc[20] = static_cast<uint8_t>(end >> 24);
			toc[21] = static_cast<uint8_t>(end >> 16);
			toc[22] = static_cast<uint8_t>(end >> 8);
			toc[23] = static_cast<uint8_t>(end);
		}
		return 0;
	}
	if ((type >= 0x10 && type <= 0x13) || type == 0xFD)
	{
		std::memset(toc, 0, 1024);
		toc[0] = 0x41;
		// Entries are ten bytes apart, with the point at byte 2 and its value from byte 7: A0 is
		// the first track, A1 the last, A2 the lead-out. Track 1 follows at offset 40.
		toc[2] = 0xA0;
		toc[7] = 1;
		toc[12] = 0xA1;
		toc[17] = 1;
		toc[22] = 0xA2;
		CdvdTrackInfo whole = {};
		if (isoGetTD(0, &whole) == 0)
		{
			uint8_t msf[3];
			cdvdLsnToBcdMsf(whole.lsn + 150, msf);
			toc[27] = msf[0];
			toc[28] = msf[1];
		}
		CdvdTrackInfo first = {};
		isoGetTD(1, &first);
		toc[40] = first.type;
		toc[42] = 1;
		// LSN 0 plus 150 frames, two seconds at 75 a second, is 00:02:00.
		cdvdLsnToBcdMsf(first.lsn + 150, toc + 47);
		return 0;
	}
	return -1;
}

int32_t isoGetDiskType()
{
	return isoDiscType;
}

int32_t isoZero()
{
	return 0;
}

void isoNewDiskCB(void (*)()) {}

int32_t isoReadSector(uint8_t* dest, uint32_t lsn, int mode)
{
	if (!resolveLsn(lsn))
		return -1;
	// Zeroed so that bytes ReadSync does not write reach the caller as 0.
	uint8_t raw[IsoMaxBlockSize] = {};
	if (isoImage.ReadSync(raw, lsn) < 0)
		return -1;
	// dest must have room for what the mode copies. Modes 0, 1 and the default run to the end of
	// the 2352-byte sector (12 + 2340, 24 + 2328); mode 3 takes just 2048 bytes.
	switch (mode)
	{
		case 0: std::memcpy(dest, raw, 2352); break;
		case 1: std::memcpy(dest, raw + 12, 2340); break;
		case 3: std::memcpy(dest, raw + 24, 2048); break;
		default: std::memcpy(dest, raw + 24, 2328); break;
	}
	return 0;
}

int32_t isoGetBuffer2(uint8_t* dest)
{
	return isoImage.FinishRead(dest, static_cast<uint32_t>(isoTrackMode));
}

// The first call after an open may run the layer search. Without a second layer, layer1Start is
// the block count, one past the last block.
int32_t isoGetDualInfo(int32_t* dualType, uint32_t* layer1Start)
{
	isoFindLayer1();
	if (isoLayer1Lsn >= 0)
	{
		*dualType = 1;
		*layer1Start = static_cast<uint32_t>(isoLayer1Lsn);
	}
	else
	{
		*dualType = 0;
		*layer1Start = isoImage.GetBlockCount();
	}
	return 0;
}
} // namespace

// Filled by position, so the order must follow the members of CdvdApi. The fourth entry is null
// and cannot be called without a test.
const CdvdApi cdvdIsoApi = {
	isoClose, isoOpen, isoReadTrack, nullptr, isoReadSubQ, isoGetTN, isoGetTD, isoGetTOC, isoGetDiskType,
	isoZero, isoZero, isoZero, isoNewDiskCB, isoReadSector, isoGetBuffer2, isoGetDualInfo,
};
