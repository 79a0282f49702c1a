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

// FIFO data seen by the IPU stand-in: quadwords written to it, and the queue that its output FIFO
// reads from.
struct PendingFifo
{
	std::deque<mem128_t> written;
	std::deque<mem128_t> readable;
};
extern PendingFifo pendingIpuInFifo, pendingIpuOutFifo;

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


// --- GS plugin (replaced by the plugin manager) ------------------------------------------------------

// The GS plugin's read-back exports: one quadword, and n quadwords; null while not bound.
extern void (*GSreadFIFO)(uint8_t* dest);
extern void (*GSreadFIFO2)(uint8_t* dest, uint32_t qwc);

// --- IPU (replaced by the IPU unit) ----------------------------------------------------------------

struct IpuDmaState
{
	bool dataPending;
	uint32_t mode;
	bool finished;
	uint32_t currentTagId;
};
extern IpuDmaState ipuDmaState;

uint8_t QN_FASTCALL ipuRead8(uint32_t addr);
uint16_t QN_FASTCALL ipuRead16(uint32_t addr);
uint32_t QN_FASTCALL ipuRead32(uint32_t addr);
void QN_FASTCALL ipuRead64(uint32_t addr, uint64_t* dest);
void QN_FASTCALL ipuRead128(uint32_t addr, mem128_t* dest);
void QN_FASTCALL ipuWrite32(uint32_t addr, uint32_t value);
void QN_FASTCALL ipuWrite64(uint32_t addr, const uint64_t* value);
void ipuInFifoWrite(const mem128_t* data);
void ipuOutFifoRead(mem128_t* out);
void ipuResetState();
void ipuDmaReset();
void ipu0DmaProcess();
void ipu1DmaProcess();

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
