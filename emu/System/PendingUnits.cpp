// Minimal stand-ins for the machine units that are not built yet; see PendingUnits.h.
#include "System/PendingUnits.h"
#include "System/SaveState.h"
#include "System/CoreThread.h"
#include "System/StateArchive.h"

#include "memory/Memory.h"
#include "gs/MtgsThread.h"
#include "ee/R5900.h"
#include "gif/GifUnit.h"

#include "Utilities/Locks.h"

#include <algorithm>
#include <cstring>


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

// --- Application run-time services and translations (replaced by the application frame) ----------

wxString appGetName()
{
	return L"Quarn";
}

wxString formatWithAppName(const wxString& text)
{
	wxString result = text;
	result.Replace(L"%s", appGetName(), false);
	return result;
}

std::vector<LanguageInfo> i18nEnumerateLanguages()
{
	return {LanguageInfo{0, L"default", L" System Default"}};
}

bool i18nSetLanguage(int id, const wxString& code)
{
	return id == 0 && code == L"default";
}

// --- Savestate slot commands of the GUI thread (replaced by the savestate slot commands) -----------

void States_SaveCurrentSlot()
{
	if (!TheCoreThread.IsMachineActive())
	{
		Console.PrintLine(L"Save state: Aborting (VM is not active).");
		return;
	}
	StateFile_SaveToSlot(States_GetCurrentSlot());
}

void States_LoadCurrentSlot(bool fromBackup)
{
	if (!TheCoreThread.IsMachineActive())
	{
		Console.PrintLine(L"Load state: Aborting (VM is not active).");
		return;
	}
	StateFile_LoadFromSlot(States_GetCurrentSlot(), fromBackup);
}

void States_RegisterBackupMenuItem(wxMenuItem*)
{
}
