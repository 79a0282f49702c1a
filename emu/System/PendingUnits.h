// Minimal stand-ins for the machine units that are not built yet, grouped by the unit each one
// stands in for. Each does the least its callers rely on; the unit's own implementation replaces
// its group here and in PendingUnits.cpp.
#pragma once

#include "System/Config.h"
#include "System/TraceLog.h"
#include "hw/EeHwRegisters.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

// FIFO data seen by the VIF stand-ins: quadwords written to each unit.
struct PendingFifo
{
	std::deque<mem128_t> written;
	std::deque<mem128_t> readable;
};
extern PendingFifo pendingVif0Fifo, pendingVif1Fifo;

// --- Application settings (replaced by the application settings record) ---------------------------

// The BIOS settings of the application settings record, set by the tests and the rig while that
// record does not exist: whether settings exist at all (the EE memory map's reset loads the BIOS
// only then), the BIOS folder and the configured BIOS file (the folder joined with the file name).
struct PendingBiosSettings
{
	bool present = false;
	wxString folder;
	wxString filePath;
};
extern PendingBiosSettings pendingBiosSettings;

// AppSettings::BiosFilePath; false (and an empty path) while no settings record exists.
bool appSettingsBiosFilePath(wxString& path);
// The BIOS folder of the settings.
wxString appSettingsBiosFolder();

// --- VIF (replaced by the VIF unit) ----------------------------------------------------------------

struct VifUnitState
{
	uint32_t row[4];
	uint32_t col[4];
	uint32_t index;
	uint32_t count;
	uint32_t unpackCmd;
	uint32_t unpackReserved;
	uint32_t cmd;
	uint32_t pass;
	uint32_t cycleCount;
	uint32_t unpackUnsigned;
	uint32_t irqPending;
	uint32_t chainDone;
	uint8_t stalled;
	uint32_t stallReason;
	uint8_t waitingForVu;
	uint64_t gsBitbltbuf;
	uint64_t gsTrxreg;
	uint32_t gsDownloadQwc;
	uint8_t partialQword;
	uint32_t partialWords;
	uint32_t wordsLeft;
	uint8_t dmaFlags;
	uint8_t dmaMode;
	uint8_t progQueued;
	int32_t progAddress;
	uint32_t reserved;
};
static_assert(sizeof(VifUnitState) == 128, "");

extern VifUnitState vif0State;
extern VifUnitState vif1State;
extern uint32_t vif0TransferCycles;
extern uint32_t vif1TransferCycles;

void vif0DmaStart();
void vif1DmaStart();
void vif0ClearState();
void vif1ClearState();
void nVifInitSseUnpackers();
void vif1MfifoTransfer(uint32_t qwc);
void vif0FifoWrite(const mem128_t* data);
void vif1FifoWrite(const mem128_t* data);
void vif0DmaIrqHandler();
void vif1DmaIrqHandler();
void vif1DmaInterrupt();
void vif0VuFinishHandler();
void vif1VuFinishHandler();

// --- GS plugin (replaced by the plugin manager) ------------------------------------------------------

// The GS plugin's read-back exports: one quadword, and n quadwords; null while not bound.
extern void (*GSreadFIFO)(uint8_t* dest);
extern void (*GSreadFIFO2)(uint8_t* dest, uint32_t qwc);

// --- VU1 thread (replaced by the VU1 worker thread) ------------------------------------------------

bool vu1ThreadInUse();
void vu1WorkerWaitForIdle();
void vu1WorkerWriteVifRow(const uint32_t (&row)[4]);
void vu1WorkerWriteVifCol(const uint32_t (&col)[4]);
void vu1WorkerWriteMicroMem(uint32_t offset, const void* data, uint32_t size);
void vu1WorkerWriteDataMem(uint32_t offset, const void* data, uint32_t size);
// The thread's side of packet 11: a forced kick and the wait for the next queued PATH1 packet.
void vu1WorkerKickForced();
void vu1WorkerWaitGsPacket();
// Queues a PATH1 packet for the GS thread, as the VU1 thread would (tests use it).
struct GsPacketInfo;
void mtvuStandInQueuePacket(const GsPacketInfo& packet);


// --- Virtual machine services (replaced by the VM's memory owner) -----------------------------------

// Resets the EE, IOP and VU memories (the EE one rebuilds the EE memory map).
void eeResetVmMemory();

// --- Core thread (replaced by the core thread) ------------------------------------------------------

// The boot ELF path (empty when booting a disc) and the executable named by the disc's SYSTEM.CNF
// (empty when none); set by whoever starts the machine.
extern std::string pendingBootElfPath;
extern std::string pendingDiscBootPath;
const char* sysBootElfPath();
const char* sysDiscBootPath();
// The game-starting hook; counts its calls.
void sysOnGameStarting();
extern int pendingGameStartingCalls;
// The per-vsync hook (patches and cheats).
void coreThreadApplyVsyncPatches();
