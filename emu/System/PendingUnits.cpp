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
