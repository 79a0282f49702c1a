// The options record of the emulator: game fixes, speed hacks, recompiler choices, trace logging
// and the GS options, as the settings set them.
#pragma once

#include "gs/GsOptions.h"

#include <cstdint>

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
	bool BackupSavestate; // a save to a slot keeps the slot's previous file as its ".backup"
	TraceLogSettings Trace;
	GsOptions GS;
};
extern QuarnOptions QuarnConfig;
