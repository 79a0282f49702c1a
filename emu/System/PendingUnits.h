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


// --- Virtual machine services (replaced by the VM's memory owner) -----------------------------------

class VmHostMemory;
// The virtual machine's memories, reserved on first use.
VmHostMemory& sysVmMemory();
// Resets the EE, IOP and VU memories (the EE one rebuilds the EE memory map).
void eeResetVmMemory();

// --- Disc boot path (set by the boot command of the application) ---------------------------------

// The executable named by the disc's SYSTEM.CNF (empty when none); set by whoever starts the machine.
extern std::string pendingDiscBootPath;
const char* sysDiscBootPath();

// --- Cross-thread action events (replaced by the application frame) --------------------------------

// The record a caller waits on while another thread runs its action: posted once, with a result
// code or an exception that the wait re-throws.
struct SynchronousActionState
{
	bool posted = false;
	int32_t result = 0;
	std::unique_ptr<Exception::BaseException> exception;
	Threading::Semaphore semaphore;

	// Takes ownership. A record already posted hands the exception to the GUI thread instead.
	void SetException(Exception::BaseException* ex);
	void PostResult(int32_t code);
	// Waits for the post; re-throws a kept exception, else returns the result code.
	int32_t WaitForResult();
};

// Hands an exception of a fire-and-forget action to the GUI thread (takes ownership); until the
// application exists it is logged as an error.
void appPostExceptionToGui(Exception::BaseException* ex);
