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

class VmHostMemory;
// The virtual machine's memories, reserved on first use.
VmHostMemory& sysVmMemory();
// Resets the EE, IOP and VU memories (the EE one rebuilds the EE memory map).
void eeResetVmMemory();

// --- Disc boot path (set by the boot command of the application) ---------------------------------

// The executable named by the disc's SYSTEM.CNF (empty when none); set by whoever starts the machine.
extern std::string pendingDiscBootPath;
const char* sysDiscBootPath();

// --- Front-end core thread (replaced by AppCoreThread and its scope objects) -----------------------

// Holds the machine closed (plugins closed) for its lifetime; with no core thread there is
// nothing to close.
class CoreThreadCloseScope
{
public:
	CoreThreadCloseScope() = default;
	CoreThreadCloseScope(const CoreThreadCloseScope&) = delete;
	CoreThreadCloseScope& operator=(const CoreThreadCloseScope&) = delete;
	void AllowResume() {}
	void DisallowResume() {}
};

// The front end's core thread: never open while it does not exist.
class AppCoreThread
{
public:
	void Suspend(bool isBlocking = true) { (void)isBlocking; }
	void Resume() {}
	bool IsOpen() const { return false; }
};
AppCoreThread& appCoreThread();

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
