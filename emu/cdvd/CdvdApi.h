// The disc access layer: the record of sixteen disc operations, the three sources behind it
// (plugin, built-in disc image, empty drive), disc-type detection and the read wrappers.
#pragma once

#include "System/Base/PluginInterface.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>

// Slot order is the order of the plugin exports "CDVDclose" ... "CDVDgetDualInfo".
struct CdvdApi
{
	void (*close)();
	int32_t (*open)(const char* fileName);
	int32_t (*readTrack)(uint32_t lsn, int mode);
	uint8_t* (*getBuffer)();
	int32_t (*readSubQ)(uint32_t lsn, CdvdSubQ* subq);
	int32_t (*getTN)(CdvdTrackNumbers* tn);
	int32_t (*getTD)(uint8_t track, CdvdTrackInfo* td);
	int32_t (*getTOC)(void* toc);
	int32_t (*getDiskType)();
	int32_t (*getTrayStatus)();
	int32_t (*ctrlTrayOpen)();
	int32_t (*ctrlTrayClose)();
	void (*newDiskCB)(void (*callback)());
	int32_t (*readSector)(uint8_t* buffer, uint32_t lsn, int mode);
	int32_t (*getBuffer2)(uint8_t* buffer);
	int32_t (*getDualInfo)(int32_t* dualType, uint32_t* layer1Start);
};

// Read modes and the bytes a sector delivers in each.
enum CdvdReadMode : int
{
	CdvdModeRaw = 0,     // 2352
	CdvdModeNoSync = 1,  // 2340
	CdvdModeMode2 = 2,   // 2328
	CdvdModeUser = 3,    // 2048
	CdvdModeAudio = 4,   // 2368
};

// Disc type codes.
enum : int32_t
{
	CdvdTypeNone = 0x00,
	CdvdTypeDetectCd = 0x02,
	CdvdTypeDetectDvdSingle = 0x03,
	CdvdTypeDetectDvdDual = 0x04,
	CdvdTypePs1Cd = 0x10,
	CdvdTypePs1CdAudio = 0x11,
	CdvdTypePs2Cd = 0x12,
	CdvdTypePs2CdAudio = 0x13,
	CdvdTypePs2Dvd = 0x14,
	CdvdTypeAudioCd = 0xFD,
	CdvdTypeDvdVideo = 0xFE,
	CdvdTypeIllegal = 0xFF,
};

enum CdvdSourceType : int32_t
{
	CdvdSourceIso = 0,
	CdvdSourcePlugin = 1,
	CdvdSourceNoDisc = 2,
};

// The drive's switches ("CdvdDumpBlocks", "CdvdVerboseReads", "fastCDVD") and the BIOS file
// beside which "nvm" and "mec" live are read from g_emuConfig; the NVM layout follows the loaded
// BIOS image's version (BiosVersion).

extern const CdvdApi cdvdNoDiscApi;
extern const CdvdApi cdvdIsoApi;
// Filled by the plugin manager from the plugin's exports.
extern CdvdApi cdvdPluginApi;

extern const CdvdApi* cdvdActiveApi;
// The active record; the empty drive while none is selected.
const CdvdApi& cdvdActive();
extern int32_t cdvdSourceType;
extern wxString cdvdSourceFiles[3];
extern int32_t cdvdCachedDiscType;
extern uint32_t cdvdSectorSize;
extern uint32_t cdvdLastReadLsn;

void cdvdSelectSource(int32_t type);
int32_t cdvdGetSourceType();
const wxString& cdvdGetSourceFile(int32_t type);
void cdvdSetSourceFile(const wxString& fileName);
bool cdvdOpenSource();
void cdvdCloseSource();
int32_t cdvdGetDiscType();
// A disc is in the drive: the tray is closed and the source reports a disc type.
bool cdvdDiscPresent();
void cdvdResetDiscType();
void cdvdDetectDiscType();

int32_t cdvdReadTrackAsync(uint32_t lsn, int mode);
// buffer holds bufferBytes bytes (the dump appends at most that many).
int32_t cdvdGetSectorBuffer(uint8_t* buffer, uint32_t bufferBytes = 2352);
// cdvdGetSectorBuffer, yielding the thread while the source answers "not ready" (-2). A source
// still not ready after cdvdNotReadyLimitMs is taken as stalled: -1 (a read error), with stalled
// set when given.
int32_t cdvdWaitSectorBuffer(uint8_t* buffer, uint32_t bufferBytes, bool* stalled = nullptr);
extern uint32_t cdvdNotReadyLimitMs;
// One 2048-byte user-data sector.
int32_t cdvdReadSectorSync(uint8_t* buffer, uint32_t lsn);

// Registered with every source on open. A source may call it from its own thread: it only
// records the request, which the core thread takes with cdvdTakeNewDiscRequest.
void cdvdNewDiskCallback();
// Core thread: runs a pending new-disc request (fresh detection and the drive's disc type).
void cdvdTakeNewDiscRequest();
extern std::atomic<bool> cdvdNewDiscPending;

// The disc type from its SYSTEM.CNF given the provisional type (exposed for tests).
int32_t cdvdCheckSystemCnf(int32_t provisional);
// Bytes of SYSTEM.CNF looked at.
constexpr uint32_t CdvdSystemCnfMaxBytes = 65536;

// The disc serial of a boot ELF path ("cdrom0:\SLUS_123.45;1" gives "SLUS-12345"): the file name
// after the last backslash, slash or colon, when it matches "????_???.??*"; otherwise empty.
wxString cdvdSerialFromElfPath(const wxString& path);
