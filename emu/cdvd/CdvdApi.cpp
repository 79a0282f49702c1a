// The disc access layer: source selection, the empty drive, detection and the read wrappers.
#include "cdvd/CdvdApi.h"
#include "cdvd/DiscBytes.h"
#include "System/Base/Config.h"
#include "cdvd/CdvdIsoSource.h"
#include "cdvd/IsoFileSystem.h"
#include "cdvd/IsoReaders.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <cstring>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

// Disc operations run through a table of function pointers, and cdvdActiveApi points to the table
// in use. cdvdOpenSource selects a table if none is set, registers the new-disc callback, opens
// the source and, when dumping is on, starts a dump file that the read wrappers then fill. The
// disc type is worked out on demand and kept in cdvdCachedDiscType, where a negative value means
// not yet known; closing the source or resetting the type clears it. Detection reads the disc
// through CdvdSectorSource and cdvdReadSectorSync, so it needs an open source.
const CdvdApi* cdvdActiveApi = nullptr;
int32_t cdvdSourceType = CdvdSourceNoDisc;
wxString cdvdSourceFiles[3];
int32_t cdvdCachedDiscType = -1;
uint32_t cdvdSectorSize = 2048;
uint32_t cdvdLastReadLsn = 0;
std::atomic<bool> cdvdNewDiscPending{false};

// --- The empty drive -----------------------------------------------------------------------------

namespace
{
void noDiscClose() {}
// Opening the empty drive succeeds, so cdvdOpenSource carries on and detection settles on
// CdvdTypeNone instead of reporting a failure.
int32_t noDiscOpen(const char*) { return 0; }
int32_t noDiscReadTrack(uint32_t, int) { return -1; }
uint8_t* noDiscGetBuffer() { return nullptr; }
int32_t noDiscReadSubQ(uint32_t, CdvdSubQ*) { return -1; }
int32_t noDiscGetTN(CdvdTrackNumbers*) { return -1; }
int32_t noDiscGetTD(uint8_t, CdvdTrackInfo*) { return -1; }
int32_t noDiscGetTOC(void*) { return -1; }
int32_t noDiscZero() { return 0; }
// Fills four slots of the table: disk type, tray status, tray open and tray close. Its 0 as disk
// type is what makes cdvdDiscPresent answer false.
void noDiscNewDiskCB(void (*)()) {}
int32_t noDiscReadSector(uint8_t*, uint32_t, int) { return -1; }
int32_t noDiscGetBuffer2(uint8_t*) { return -1; }
int32_t noDiscGetDualInfo(int32_t*, uint32_t*) { return -1; }
} // namespace

const CdvdApi cdvdNoDiscApi = {
	noDiscClose, noDiscOpen, noDiscReadTrack, noDiscGetBuffer, noDiscReadSubQ, noDiscGetTN, noDiscGetTD,
	noDiscGetTOC, noDiscZero, noDiscZero, noDiscZero, noDiscZero, noDiscNewDiskCB, noDiscReadSector,
	noDiscGetBuffer2, noDiscGetDualInfo,
};

// Until the plugin manager binds a plugin, the plugin source behaves like the empty drive.
CdvdApi cdvdPluginApi = cdvdNoDiscApi;

const CdvdApi& cdvdActive()
{
	return cdvdActiveApi ? *cdvdActiveApi : cdvdNoDiscApi;
}

// --- Sector source over the active disc ----------------------------------------------------------

uint32_t CdvdSectorSource::GetSectorCount()
{
	// Track 0 stands for the whole disc, so its lsn is the sector count. A failing query counts as
	// an empty disc.
	CdvdTrackInfo td = {};
	if (cdvdActive().getTD(0, &td) < 0)
		return 0;
	return td.lsn;
}

bool CdvdSectorSource::ReadSector(uint8_t* dest, uint32_t lsn)
{
	return cdvdReadSectorSync(dest, lsn) >= 0;
}

// --- Source selection ----------------------------------------------------------------------------

void cdvdSelectSource(int32_t type)
{
	// A plugin in use is closed before its table is replaced, also when the plugin is selected
	// again. The image source is not closed here; cdvdCloseSource does that.
	if (cdvdSourceType == CdvdSourcePlugin && cdvdActiveApi == &cdvdPluginApi && cdvdPluginApi.close)
		cdvdPluginApi.close();
	cdvdSourceType = type;
	cdvdActiveApi = type == CdvdSourceIso ? &cdvdIsoApi : type == CdvdSourcePlugin ? &cdvdPluginApi : &cdvdNoDiscApi;
}

int32_t cdvdGetSourceType()
{
	return cdvdSourceType;
}

const wxString& cdvdGetSourceFile(int32_t type)
{
	// Static because a reference is returned: a type outside 0 to 2 gets this empty string instead
	// of an index past the array.
	static const wxString none;
	return type >= 0 && type < 3 ? cdvdSourceFiles[type] : none;
}

void cdvdSetSourceFile(const wxString& fileName)
{
	cdvdSourceFiles[CdvdSourceIso] = fileName;
}

bool cdvdOpenSource()
{
	// The lines below use the pointer directly, without the empty-drive fallback of cdvdActive, so
	// a source must be selected first.
	if (!cdvdActiveApi)
		cdvdSelectSource(cdvdSourceType);
	// Registered before open, so that a disc change reported while the source opens is already
	// recorded.
	cdvdActiveApi->newDiskCB(cdvdNewDiskCallback);
	const wxString& name = cdvdGetSourceFile(cdvdSourceType);
	const int32_t result = cdvdActiveApi->open(name.utf8_str().data());
	if (result == -1 && cdvdActiveApi == &cdvdIsoApi)
	{
		// The user's file is at fault, not the machine: one message that names it and says why.
		const wxString reason = isoOpenProblem.empty() ? wxString(L"it cannot be opened") : isoOpenProblem;
		throw Exception::RuntimeError()
			.SetDiagMessage(L"The disc image " + name + L" cannot be opened: " + reason)
			.SetDisplayMessage(wxString::Format(wxGetTranslation(L"The file %s is not a disc image Quarn can read: %s."), name, reason));
	}
	if (result == -1)
		return false;
	if (result == 1)
		throw Exception::CancelEvent(L"User canceled the CDVD plugin's open dialog.");

	const int32_t type = cdvdGetDiscType();
	if (!g_emuConfig.CdvdDumpBlocks || type == CdvdTypeNone)
	{
		// Resetting the writer keeps sectors of this disc out of a dump begun for an earlier one.
		blockDumpWriter.Reset();
		return true;
	}

	const wxString base = name.empty() ? wxString(L"Untitled") : wxFileName(name).GetName();
	const time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	const wxString dumpName = wxFileName::GetCwd() + wxFileName::GetPathSeparator() + base +
		fastFormatString(L" (%04d-%02d-%02d %02d-%02d-%02d)", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
			local.tm_hour, local.tm_min, local.tm_sec) + L".dump";
	CdvdTrackInfo td = {};
	cdvdActiveApi->getTD(0, &td);
	blockDumpWriter.Create(dumpName);
	// A dump file that cannot be created does not fail the open: the read wrappers test IsOpened
	// too and simply skip the dump.
	if (blockDumpWriter.IsOpened())
	{
		const bool dvd = type == CdvdTypeDetectDvdSingle || type == CdvdTypeDetectDvdDual || type == CdvdTypePs2Dvd ||
						 type == CdvdTypeDvdVideo;
		blockDumpWriter.WriteHeader(dvd ? 2048 : 2448, td.lsn);
	}
	return true;
}

void cdvdCloseSource()
{
	if (cdvdActiveApi && cdvdActiveApi->close)
		cdvdActiveApi->close();
	cdvdCachedDiscType = -1;
}

int32_t cdvdGetDiscType()
{
	// Only a negative value triggers detection. CdvdTypeNone is 0 and counts as known, so an empty
	// drive is not probed again on each query.
	if (cdvdCachedDiscType < 0)
		cdvdDetectDiscType();
	return cdvdCachedDiscType;
}

void cdvdResetDiscType()
{
	cdvdCachedDiscType = -1;
}

// --- Detection -----------------------------------------------------------------------------------

namespace
{
// Tries SYSTEM.CNF, then PSX.EXE, then the DVD video index. Only FileNotFound moves on to the next
// test; other exceptions go up to cdvdCheckSystemCnf, which makes the disc illegal.
int32_t systemCnfType(int32_t provisional)
{
	CdvdSectorSource source;
	IsoFileSystem fs(source);
	try
	{
		IsoFsFileReader file(fs, L"SYSTEM.CNF;1");
		const uint32_t length = std::min(file.GetLength(), CdvdSystemCnfMaxBytes);
		// The extra zero byte ends the text for strstr, even when the file fills the whole limit
		// of 65536 bytes.
		std::vector<char> text(length + 1, 0);
		file.Read(text.data(), length);
		// BOOT2 has to be tested before BOOT, because a search for BOOT also matches BOOT2. Any
		// provisional type other than CdvdTypeDetectCd, including an undecided -1, becomes a PS2
		// DVD.
		if (std::strstr(text.data(), "BOOT2"))
			return provisional == CdvdTypeDetectCd ? CdvdTypePs2Cd : CdvdTypePs2Dvd;
		if (std::strstr(text.data(), "BOOT"))
			return CdvdTypePs1Cd;
		return CdvdTypeIllegal;
	}
	catch (Exception::FileNotFound&)
	{
	}
	try
	{
		// Called only for its exception: returning at all means that the file exists.
		fs.FindFile(L"PSX.EXE;1");
		return CdvdTypePs1Cd;
	}
	catch (Exception::FileNotFound&)
	{
	}
	try
	{
		fs.FindFile(L"VIDEO_TS/VIDEO_TS.IFO;1");
		return CdvdTypeDvdVideo;
	}
	catch (Exception::FileNotFound&)
	{
	}
	return CdvdTypeIllegal;
}
} // namespace

// A file system the image cannot deliver (a root directory or SYSTEM.CNF past the end of a
// truncated image) makes an illegal disc, reported here once: the type is cached like any other,
// so neither the source's open nor the drive's register reads see an exception or detect again.
int32_t cdvdCheckSystemCnf(int32_t provisional)
{
	try
	{
		return systemCnfType(provisional);
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError("CDVD: the disc image is damaged or truncated: %s", ex.DiagnosticText().utf8_str().data());
		return CdvdTypeIllegal;
	}
}

bool cdvdDiscPresent()
{
	const CdvdApi& api = cdvdActive();
	return api.getTrayStatus() != 1 && api.getDiskType() != 0;
}

void cdvdDetectDiscType()
{
	const CdvdApi& api = cdvdActive();
	if (!cdvdDiscPresent())
	{
		cdvdCachedDiscType = CdvdTypeNone;
		return;
	}

	int32_t type = -1;
	// Zeroed so that a query that fails without writing leaves tracks 0 to 0. That takes the
	// single-track branch below, and the track loop is skipped by its test for track > 0.
	CdvdTrackNumbers tn = {};
	api.getTN(&tn);
	CdvdTrackInfo whole = {};
	api.getTD(0, &whole);
	if (tn.strack != tn.etrack)
		type = CdvdTypeDetectCd;
	else
	{
		// 452849 sectors are about 100 minutes at 75 sectors a second, more than a CD holds, so a
		// larger disc is a DVD without reading anything.
		bool dvd = whole.lsn > 452849;
		if (!dvd)
		{
			uint8_t sector[2048];
			if (cdvdReadSectorSync(sector, 16) >= 0)
			{
				// Sector 16 is the ISO 9660 volume descriptor, which stores the root directory
				// size in both byte orders from byte 166 on. A size of 2048 gives bytes 00 08 at
				// 166 and at 171, so both values are 0x0800 and the disc counts as a CD. Unequal
				// values make it a DVD.
				const uint16_t a = cdvdLe16(sector + 166);
				const uint16_t b = cdvdLe16(sector + 171);
				if (a == b)
					type = CdvdTypeDetectCd;
				else
					dvd = true;
			}
		}
		if (dvd)
		{
			type = CdvdTypeDetectDvdSingle;
			int32_t dualType = 0;
			uint32_t layer1 = 0;
			if (api.getDualInfo(&dualType, &layer1) == 0 && dualType > 0)
				type = CdvdTypeDetectDvdDual;
		}
	}

	if (type == CdvdTypeDetectCd)
		Console.PrintLine(" * CDVD Disk Open: CD, %d tracks (%d to %d):", tn.etrack - tn.strack + 1, tn.strack, tn.etrack);
	else if (type == CdvdTypeDetectDvdSingle)
		Console.PrintLine(" * CDVD Disk Open: DVD, Single layer or unknown:");
	else if (type == CdvdTypeDetectDvdDual)
		Console.PrintLine(" * CDVD Disk Open: DVD, Double layer:");

	int audioTracks = 0, dataTracks = 0;
	for (int track = tn.strack; track <= tn.etrack && track > 0; ++track)
	{
		CdvdTrackInfo td = {}, next = {};
		api.getTD(static_cast<uint8_t>(track), &td);
		// The last track has no successor and ends where the disc does: starting at 200000 on a
		// disc of 300000 sectors, it is 100000 long.
		if (track == tn.etrack)
			next.lsn = whole.lsn;
		else
			api.getTD(static_cast<uint8_t>(track + 1), &next);
		const int length = static_cast<int>(next.lsn - td.lsn);
		if (td.type == 0x01)
		{
			Console.PrintLine(" * * Track %d: Audio (%d sectors)", track, length);
			++audioTracks;
		}
		else
		{
			Console.PrintLine(" * * Track %d: Data (Mode %d) (%d sectors)", track, td.type == 0x41 ? 1 : 2, length);
			++dataTracks;
		}
	}

	// The file system is examined only when there is a data track. This must precede the audio
	// step, which turns a PS1 or PS2 CD into its variant with audio and anything else into an
	// audio CD.
	if (dataTracks > 0)
		type = cdvdCheckSystemCnf(type);
	if (audioTracks > 0)
		type = type == CdvdTypePs1Cd ? CdvdTypePs1CdAudio : type == CdvdTypePs2Cd ? CdvdTypePs2CdAudio : CdvdTypeAudioCd;
	cdvdCachedDiscType = type;
}

// --- Read wrappers -------------------------------------------------------------------------------

int32_t cdvdReadTrackAsync(uint32_t lsn, int mode)
{
	static const uint32_t sizes[] = {2352, 2340, 2328, 2048};
	// Mode 4 (audio) has no entry and leaves cdvdSectorSize as it was.
	if (mode >= 0 && mode < 4)
		cdvdSectorSize = sizes[mode];
	// Remembered for cdvdGetSectorBuffer, which is not told the sector number but needs it for the
	// dump.
	cdvdLastReadLsn = lsn;
	return cdvdActive().readTrack(lsn, mode);
}

int32_t cdvdGetSectorBuffer(uint8_t* buffer, uint32_t bufferBytes)
{
	const int32_t result = cdvdActive().getBuffer2(buffer);
	if (result == 0 && blockDumpWriter.IsOpened())
		blockDumpWriter.WriteSector(buffer, bufferBytes, cdvdLastReadLsn);
	return result;
}

uint32_t cdvdNotReadyLimitMs = 10000;

int32_t cdvdWaitSectorBuffer(uint8_t* buffer, uint32_t bufferBytes, bool* stalled)
{
	if (stalled)
		*stalled = false;
	const auto start = std::chrono::steady_clock::now();
	const auto limit = std::chrono::milliseconds(cdvdNotReadyLimitMs);
	int32_t result;
	// The limit is checked only after a "not ready" answer, so the source is asked at least once.
	// Any other result, success or error, ends the wait at once.
	while ((result = cdvdGetSectorBuffer(buffer, bufferBytes)) == -2)
	{
		if (std::chrono::steady_clock::now() - start >= limit)
		{
			Console.PrintError("CDVD: the disc source was not ready for %u ms; the read fails", cdvdNotReadyLimitMs);
			if (stalled)
				*stalled = true;
			return -1;
		}
		std::this_thread::yield();
	}
	return result;
}

int32_t cdvdReadSectorSync(uint8_t* buffer, uint32_t lsn)
{
	// Takes its own sector number and leaves cdvdLastReadLsn alone, so a read here does not
	// relabel an asynchronous read still waiting for its data.
	const int32_t result = cdvdActive().readSector(buffer, lsn, CdvdModeUser);
	if (result == 0 && blockDumpWriter.IsOpened())
		blockDumpWriter.WriteSector(buffer, 2048, lsn);
	return result;
}

// --- New disc ------------------------------------------------------------------------------------

void cdvdNewDiskCallback()
{
	cdvdNewDiscPending.store(true, std::memory_order_release);
}

wxString cdvdSerialFromElfPath(const wxString& path)
{
	// The separators are tried in turn, not by position: a slash counts only without a backslash,
	// a colon only without either.
	size_t cut = path.find_last_of(L'\\');
	if (cut == wxString::npos)
		cut = path.find_last_of(L'/');
	if (cut == wxString::npos)
		cut = path.find_last_of(L':');
	const wxString name = cut == wxString::npos ? path : path.Mid(cut + 1);
	if (name.length() < 11 || name[4] != L'_' || name[8] != L'.')
		return wxString();
	// From "SLUS_123.45;1" this joins "SLUS", "123" and "45"; the version suffix is ignored. The
	// dash added at index 4 is the one character the check below lets through unchecked.
	const wxString serial = name.Mid(0, 4) + L"-" + name.Mid(5, 3) + name.Mid(9, 2);
	// The serial names host files (savestate slots): only letters and digits pass, so it can never
	// carry a path separator or "..".
	for (size_t i = 0; i < serial.length(); i++)
	{
		const wxUniChar c = serial[i];
		if (i != 4 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
			return wxString();
	}
	return serial;
}
