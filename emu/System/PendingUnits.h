// Minimal stand-ins for the machine units that are not built yet, grouped by the unit each one
// stands in for. Each does the least its callers rely on; the unit's own implementation replaces
// its group here and in PendingUnits.cpp.
#pragma once

#include "System/Config.h"
#include "hw/EeHwRegisters.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

// --- Application logs (replaced by the application's console and log file) -----------------------

// Console log sources of the EE program's text and of the debug channel's text.
extern LogSource ConsoleLogEEout;
extern LogSource ConsoleLogDECI2;
// Console log source "ELF": detailed information on the executables examined.
extern LogSource ConsoleLogELF;
// The emulator log ("emuLog.txt") of the trace sources; null while no log is open.
extern FILE* emuLogFile;

// FIFO data seen by the VIF, GIF and IPU stand-ins: quadwords written to each unit, and the queues
// that the VIF1 download and the IPU output FIFO read from.
struct PendingFifo
{
	std::deque<mem128_t> written;
	std::deque<mem128_t> readable;
};
extern PendingFifo pendingVif0Fifo, pendingVif1Fifo, pendingGifFifo, pendingIpuInFifo, pendingIpuOutFifo;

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

// The savestate folder of the settings (the tests set it).
extern wxString pendingSavestateFolder;
wxString appSettingsSavestateFolder();

// AppSettings::BiosFilePath; false (and an empty path) while no settings record exists.
bool appSettingsBiosFilePath(wxString& path);
// The BIOS folder of the settings.
wxString appSettingsBiosFolder();

// --- VIF (replaced by the VIF unit) ----------------------------------------------------------------

struct VifUnitState
{
	uint32_t row[4];
	uint32_t col[4];
	uint8_t done;
	uint8_t stallDmaActive;
	uint8_t pad[2];
	uint32_t stallKind;
	uint32_t gsDownloadPending;
	uint32_t reserved[21];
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
void ReadFIFO_VIF1(mem128_t* out);
void vif0DmaIrqHandler();
void vif1DmaIrqHandler();
void vif1DmaInterrupt();
void vif0VuFinishHandler();
void vif1VuFinishHandler();

// --- GIF (replaced by the GIF unit) ----------------------------------------------------------------

struct GifPathState
{
	uint32_t endOfData;
	uint32_t readPos;
	uint32_t state;  // 0 idle
	bool IsDone() const { return state == 0 && readPos >= endOfData; }
};
extern GifPathState gifPaths[3];
extern uint32_t gifProcessPathsCalls;

void gifDmaStart();
void gifUnitReset(bool keep);
void gifUnitProcessPaths();
void gifMfifoTransfer(uint32_t qwc);
void gifFifoWrite(const mem128_t* data);
void gifDmaIrqHandler();
void gifMfifoInterrupt();

// The held SIGNAL (at most one) and the active path's flush.
struct GifSignalState
{
	bool pending;
	uint32_t id;
	uint32_t mask;
};
extern GifSignalState gifSignal;
void gifUnitFlushActivePath();

// Path buffers and the bytes each path has waiting for the GS thread.
extern uint8_t* gifPathBuffers[3];
extern std::atomic<int32_t> gifPathGsWaiting[3];

// The PATH1 packets the VU1 thread queued for the GS thread (packet 11).
struct GifMtvuPacket;
bool gifPathPeekMtvuPacket(GifMtvuPacket& packet);
void gifPathReleaseMtvuPacket();
uint32_t gifPathQueuedMtvuPackets();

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
void ipu1DmaIrqHandler();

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
void mtvuStandInQueuePacket(const GifMtvuPacket& packet);

// --- VU recompilers (replaced by the VU micro-code providers) --------------------------------------

// Drops compiled micro code for [offset, offset + size) of VU0 / VU1 micro memory.
extern void (*vu0CpuClear)(uint32_t offset, uint32_t size);
extern void (*vu1CpuClear)(uint32_t offset, uint32_t size);

// --- CPU provider pack (replaced by the provider pack) --------------------------------------------

// Drops everything the CPU providers compiled or cached; the interpreters have nothing to drop.
void ClearExecutionCaches();

// --- Plugin manager (replaced by the plugin manager) -----------------------------------------------

class StateFreezer;
class wxInputStream;

// The seven plugin kinds (GS, PAD, SPU2, CDVD, USB, FW, DEV9) and their short names.
constexpr int PluginKindCount = 7;
const wchar_t* pluginShortName(int kind);

// The plugin manager's savestate operations, with no plugin loaded: every state is empty.
class SysCorePlugins
{
public:
	// Moves the 32-bit state size and the state through the freezer.
	void Freeze(int kind, StateFreezer& freezer);
	uint32_t GetFreezeSize(int kind);
	void FreezeOut(int kind, void* buffer);
	// Reads the kind's state from the stream (an archive member) of size bytes.
	void FreezeIn(int kind, wxInputStream* stream, uint32_t size);
};
extern SysCorePlugins ThePluginManager;
inline void pluginFreeze(int kind, StateFreezer& freezer) { ThePluginManager.Freeze(kind, freezer); }

// --- SPU2 plugin (replaced by the plugin manager) ---------------------------------------------------

// The SPU2 plugin's reset entry; the stand-in does nothing.
void SPU2reset();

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
