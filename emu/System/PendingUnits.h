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
