// Minimal stand-ins for the machine units that are not built yet; see PendingUnits.h.
#include "System/PendingUnits.h"
#include "System/SaveState.h"

#include "memory/Memory.h"
#include "gs/MtgsThread.h"
#include "ee/R5900.h"
#include "gif/GifUnit.h"

#include "Utilities/Locks.h"

#include <algorithm>
#include <cstring>


// --- Application settings (replaced by the application settings record) ---------------------------

PendingBiosSettings pendingBiosSettings;
wxString pendingSavestateFolder;

wxString appSettingsSavestateFolder()
{
	return pendingSavestateFolder;
}

bool appSettingsBiosFilePath(wxString& path)
{
	path = pendingBiosSettings.present ? pendingBiosSettings.filePath : wxString();
	return pendingBiosSettings.present;
}

wxString appSettingsBiosFolder()
{
	return pendingBiosSettings.present ? pendingBiosSettings.folder : wxString();
}

// --- Virtual machine services (replaced by the VM's memory owner) -----------------------------------

// The rig and the tests own the VM memory until the virtual machine services exist.
static VmHostMemory* pendingVmMemory;

VmHostMemory& sysVmMemory()
{
	if (!pendingVmMemory)
	{
		pendingVmMemory = new VmHostMemory;
		pendingVmMemory->ReserveAll();
	}
	return *pendingVmMemory;
}

void eeResetVmMemory()
{
	sysVmMemory().ResetAll();
}

// --- Disc boot path (set by the boot command of the application) ---------------------------------

std::string pendingDiscBootPath;

const char* sysDiscBootPath()
{
	return pendingDiscBootPath.c_str();
}

// --- Cross-thread action events (replaced by the application frame) --------------------------------

void SynchronousActionState::SetException(Exception::BaseException* ex)
{
	if (posted)
	{
		appPostExceptionToGui(ex);
		return;
	}
	exception.reset(ex);
}

void SynchronousActionState::PostResult(int32_t code)
{
	if (posted)
		return;
	result = code;
	posted = true;
	semaphore.Post();
}

int32_t SynchronousActionState::WaitForResult()
{
	semaphore.WaitNoYield();
	if (exception)
	{
		std::unique_ptr<Exception::BaseException> ex(std::move(exception));
		ex->ThrowCopy();
	}
	return result;
}

void appPostExceptionToGui(Exception::BaseException* ex)
{
	std::unique_ptr<Exception::BaseException> owned(ex);
	if (owned)
		Console.PrintError(L"%s", owned->DiagnosticText().wc_str());
}
