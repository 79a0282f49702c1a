// Minimal stand-ins for the machine units that are not built yet, grouped by the unit each one
// stands in for. Each does the least its callers rely on; the unit's own implementation replaces
// its group here and in PendingUnits.cpp.
#pragma once

#include "System/Config.h"
#include "System/TraceLog.h"
#include "hw/EeHwRegisters.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>



// --- Virtual machine services (replaced by the VM's memory owner) -----------------------------------

class VmHostMemory;
// The virtual machine's memories, reserved on first use.
VmHostMemory& sysVmMemory();
// Resets the EE, IOP and VU memories (the EE one rebuilds the EE memory map).
void eeResetVmMemory();

// --- Application run-time services and translations (replaced by the application frame) ----------

// The application's name.
wxString appGetName();
// The text with its one "%s" replaced by the application's name.
wxString formatWithAppName(const wxString& text);

// One user-interface language: the toolkit's language id, its code and the name shown.
struct LanguageInfo
{
	int Id;
	wxString Code;
	wxString DisplayName;
};
// The system default first, then every language whose catalogue exists (none without catalogues).
std::vector<LanguageInfo> i18nEnumerateLanguages();
// Switches the user-interface language; only the system default (id 0, "default") succeeds here.
bool i18nSetLanguage(int id, const wxString& code);

// --- Savestate slot commands of the GUI thread (replaced by the savestate slot commands) -----------

class wxMenuItem;
// Save to or load from the current slot while a machine state is active (nothing, with a log
// line, otherwise).
void States_SaveCurrentSlot();
void States_LoadCurrentSlot(bool fromBackup);
// The Load state menu's "Backup" item; the stand-in keeps nothing.
void States_RegisterBackupMenuItem(wxMenuItem* item);
