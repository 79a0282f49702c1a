// Minimal stand-ins for the units the EE core drives that are not built yet; see PendingUnits.h.
// Each does the least its callers rely on: handlers do nothing, the IOP consumes every slice, the
// counters only keep their records and a far schedule.
#include "PendingUnits.h"

#include "Memory.h"
#include "R5900.h"

#include <cstring>

QuarnOptions QuarnConfig;

static const LogSourceDescriptor eeOutDescriptor = {L"EEout", L"EE Console",
	L"Shows the game developer's logging text (EE processor)"};
static const LogSourceDescriptor deci2Descriptor = {L"DECI2", L"DECI2 Console", nullptr};
LogSource ConsoleLogEEout(eeOutDescriptor);
LogSource ConsoleLogDECI2(deci2Descriptor);

void vu1WorkerWaitForIdle()
{
}

void vif0DmaIrqHandler()
{
}

void vif1DmaIrqHandler()
{
}

void gifDmaIrqHandler()
{
}

void ipu0DmaProcess()
{
}

void ipu1DmaIrqHandler()
{
}

void vif1DmaInterrupt()
{
}

void gifMfifoInterrupt()
{
}

void vif0VuFinishHandler()
{
}

void vif1VuFinishHandler()
{
}

// The rig and the tests own the VM memory until the virtual machine services exist.
static VmHostMemory* pendingVmMemory;

void eeResetVmMemory()
{
	if (!pendingVmMemory)
	{
		pendingVmMemory = new VmHostMemory;
		pendingVmMemory->ReserveAll();
	}
	pendingVmMemory->ResetAll();
}

FILE* emuLogFile;

uint32_t BootElfCrc;
char BootDiscSerial[32];

void cdvdRefreshElfInfo(const char*)
{
}

void cdvdClearLastElfName()
{
}

std::string pendingBootElfPath;
std::string pendingDiscBootPath;

const char* sysBootElfPath()
{
	return pendingBootElfPath.c_str();
}

const char* sysDiscBootPath()
{
	return pendingDiscBootPath.c_str();
}

int pendingGameStartingCalls;

void sysOnGameStarting()
{
	pendingGameStartingCalls++;
}
