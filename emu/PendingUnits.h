// Minimal stand-ins for machine units that the EE core drives but that are not built yet
// (EE hardware registers, DMA, counters, IOP, VU0/VU1, VIF, GIF, IPU, SIF, GS thread, options).
// Each unit's own implementation replaces its part of this file and of PendingUnits.cpp.
#pragma once

#include "GsOptions.h"
#include "Utilities/Console.h"

#include <cstdint>
#include <cstdio>
#include <string>

// --- Options in force ---------------------------------------------------------------------------

struct TraceLogSettings
{
	uint8_t Enabled;     // master switch
	uint32_t EEbitset;   // bit 0 EE logs, 1 Disasm, 2 Registers, 3 Events
	uint32_t IOPbitset;  // the same for the IOP
};

struct QuarnOptions
{
	bool EETimingHack;   // game fix: every scheduled source fires 8 cycles after arming
	bool EnableEE;       // EE recompiler selected
	bool EnableEECache;  // EE data cache emulated
	bool FastBoot;       // skip the BIOS system menu on the next reset
	bool IntcStat;       // speed hack: INTC_STAT polling reads move the clock to the next event
	bool OPHFlagHack;    // game fix: GIF_STAT reads cycle the OPH/APATH bits
	bool VIFFIFOHack;    // game fix: VIF1_MADR reads include the pending quadwords
	bool DMABusyHack;    // game fix: writes to a running channel's registers are dropped
	bool IPUWaitHack;    // game fix: toSPR transfers complete after 8 cycles
	bool vuThread;       // speed hack: VU1 runs on its own thread
	bool UseMicroVU1;    // recompiler setting: VU1 recompiler in use
	TraceLogSettings Trace;
	GsOptions GS;
};
extern QuarnOptions QuarnConfig;

// Console log sources of the application: the EE program's text and the debug channel's text.
extern LogSource ConsoleLogEEout;
extern LogSource ConsoleLogDECI2;

// --- EE hardware registers (EeHwRegisters.h) ------------------------------------------------------

#include "EeHwRegisters.h"

// --- EE counters (Counters.h) ------------------------------------------------------------------

#include "Counters.h"

// --- IOP ----------------------------------------------------------------------------------------

#include "IopCpu.h"

// --- VU0 / VU1 / GS thread ----------------------------------------------------------------------

void vu1WorkerWaitForIdle();

// --- Handlers of the scheduled sources ----------------------------------------------------------

void vif0DmaIrqHandler();
void vif1DmaIrqHandler();
void gifDmaIrqHandler();
void ipu0DmaProcess();
void ipu1DmaIrqHandler();
void vif1DmaInterrupt();
void gifMfifoInterrupt();
void vif0VuFinishHandler();
void vif1VuFinishHandler();

// The emulator log ("emuLog.txt") of the trace sources; null while no log is open.
extern FILE* emuLogFile;

// --- Virtual machine ----------------------------------------------------------------------------

// Resets the EE, IOP and VU memories (the EE one rebuilds the EE memory map).
void eeResetVmMemory();
extern uint32_t BootElfCrc;
extern char BootDiscSerial[32];

// Game ELF information of the disc layer: sets gameElfEntry (0xFFFFFFFF when nothing was found).
void cdvdRefreshElfInfo(const char* elfName);
void cdvdClearLastElfName();
// The core thread's boot ELF path (empty when booting a disc) and the executable named by the
// disc's SYSTEM.CNF (empty when none); set by whoever starts the machine.
extern std::string pendingBootElfPath;
extern std::string pendingDiscBootPath;
const char* sysBootElfPath();
const char* sysDiscBootPath();
// The core thread's game-starting hook; counts its calls.
void sysOnGameStarting();
extern int pendingGameStartingCalls;
