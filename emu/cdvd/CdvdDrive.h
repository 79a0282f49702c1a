// The disc drive controller: state record, register page, N-commands with their timing, sector
// delivery through IOP DMA channel 3; S-commands, clock and NVM (CdvdSCommands.cpp).
#pragma once

#include "System/Base/FreezeStream.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

class FreezeStream;

struct CdvdState
{
	uint8_t nCommand;
	uint8_t nStatus;
	uint8_t error;
	uint8_t intrReason;
	uint8_t driveStatus;
	uint8_t discType;
	uint8_t sCommand;
	uint8_t sStatus;
	uint8_t reserved08;
	uint8_t howTo;
	uint8_t param[32];
	uint8_t result[32];
	uint8_t paramCount;
	uint8_t paramPos;
	uint8_t resultCount;
	uint8_t resultPos;
	uint8_t configBlock;
	uint8_t configArea;
	uint8_t configDirection;
	uint8_t configBlockCount;
	uint8_t pad52[2];
	uint32_t vsyncCount;
	uint8_t rtc[8];  // status, second, minute, hour, pad, day, month, year (binary)
	uint32_t sector;
	uint32_t sectorsLeft;
	uint32_t seekDone;
	uint32_t reading;
	uint32_t readMode;
	uint32_t blockSize;
	uint32_t speed;
	uint32_t retryLimit;
	uint32_t retryCount;
	int32_t readResult;
	uint32_t spindleCtrl;
	uint8_t reserved8C[65600];
	uint8_t trayOpenSeconds;
	uint8_t pendingAction;
	uint8_t pad100CE[2];
	uint32_t seekTarget;
	uint32_t readTime;
	uint8_t spinning;
	uint8_t pad100D9[3];
};
static_assert(sizeof(CdvdState) == 65756, "CdvdState is saved byte for byte");
static_assert(offsetof(CdvdState, param) == 0x0A, "");
static_assert(offsetof(CdvdState, result) == 0x2A, "");
static_assert(offsetof(CdvdState, paramCount) == 0x4A, "");
static_assert(offsetof(CdvdState, vsyncCount) == 0x54, "");
static_assert(offsetof(CdvdState, rtc) == 0x58, "");
static_assert(offsetof(CdvdState, sector) == 0x60, "");
static_assert(offsetof(CdvdState, spindleCtrl) == 0x88, "");
static_assert(offsetof(CdvdState, trayOpenSeconds) == 0x100CC, "");
static_assert(offsetof(CdvdState, seekTarget) == 0x100D0, "");
static_assert(offsetof(CdvdState, spinning) == 0x100D8, "");

enum : uint8_t
{
	CdvdRtcSecond = 1,
	CdvdRtcMinute = 2,
	CdvdRtcHour = 3,
	CdvdRtcPad = 4,
	CdvdRtcDay = 5,
	CdvdRtcMonth = 6,
	CdvdRtcYear = 7,
};

enum CdvdSeekKind : int
{
	CdvdSeekCd = 0,
	CdvdSeekDvd = 1,
};

extern CdvdState cdvdState;
// The sector buffer of the reads (also room for a 2368-byte audio sector).
extern uint8_t cdvdSectorBuffer[2368];
// Guards the ELF-information reload.
extern std::recursive_mutex cdvdElfInfoMutex;

// ELF information of the booted game: the last ELF path examined, the ELF's checksum (the game
// CRC) and the disc serial ("SLUS-12345", letters and digits only; empty when unknown).
extern wxString cdvdLastElfPath;
extern uint32_t BootElfCrc;
extern wxString BootDiscSerial;

// Examines the boot ELF ("host:" and a host path, a disc path, or the disc's SYSTEM.CNF when the
// path is empty) and sets gameElfEntry, BootElfCrc and BootDiscSerial; nothing for the same path twice.
void cdvdRefreshElfInfo(const wxString& elfPath);
void cdvdClearLastElfName();

void cdvdResetState();
// The savestate section "cdvd": the state record byte for byte. After a load, indices the record
// holds are brought inside their buffers and a read in progress asks the source for its sector
// again.
void cdvdFreeze(FreezeStream& freezer);
uint8_t cdvdReadRegister(uint8_t reg);
void cdvdWriteRegister(uint8_t reg, uint8_t value);
void cdvdCommandIrq();
void cdvdReadIrq();
void cdvdScheduleCommandIrq(int32_t cycles);
void cdvdScheduleReadIrq(int32_t cycles);
int cdvdDmaTransfer();
int cdvdOpenTray();
int cdvdCloseTray();
int32_t cdvdUpdateDiscType();
void cdvdDetectDisc();
uint32_t cdvdBlockReadTime(int kind);
uint32_t cdvdStartSeek(uint32_t target, int kind);

// S-commands, clock and NVM.
void cdvdHandleSCommand(uint8_t code);
uint8_t cdvdReadResult();
void cdvdVsync();
void cdvdInitClock();
// Host time (seconds since 1970) into the clock; cdvdInitClock uses the current time.
void cdvdSetClockFromHost(int64_t unixSeconds);
void cdvdReadNvm(uint32_t offset, uint8_t* bytes, uint32_t count);
void cdvdWriteNvm(uint32_t offset, const uint8_t* bytes, uint32_t count);
void cdvdReadMecVersion(uint8_t* bytes);
void cdvdReadConfig(uint8_t* bytes);
void cdvdWriteConfig(const uint8_t* bytes);
