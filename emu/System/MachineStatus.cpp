// The machine's figures the front end shows.
#include "System/MachineStatus.h"

#include "System/CpuProviderPack.h"
#include "cdvd/CdvdDrive.h"
#include "ee/R5900.h"
#include "gs/GsRegs.h"
#include "gs/MtgsThread.h"
#include "x86/microVU/Vu1Thread.h"

#include <mutex>

uint64_t sysGsThreadCpuTime()
{
	return mtgsThread.GetCpuTime();
}

uint64_t sysVu1ThreadCpuTime()
{
	return vu1Thread.GetCpuTime();
}

namespace
{
// The GS figures as the core thread left them at its last vsync: the front end reads this copy,
// never the registers the core thread writes meanwhile.
struct VsyncStatus
{
	uint64_t smode2;
	uint32_t videoMode;
};
std::mutex vsyncStatusMutex;
VsyncStatus vsyncStatus{0, 0};

VsyncStatus lastVsyncStatus()
{
	std::lock_guard<std::mutex> lock(vsyncStatusMutex);
	return vsyncStatus;
}
} // namespace

void sysPublishVsyncStatus()
{
	const VsyncStatus now{gsReg64(GsRegSmode2), gsVideoMode};
	std::lock_guard<std::mutex> lock(vsyncStatusMutex);
	vsyncStatus = now;
}

uint64_t sysGsSmode2()
{
	return lastVsyncStatus().smode2;
}

uint32_t sysGsVideoMode()
{
	return lastVsyncStatus().videoMode;
}

bool sysEeElfEntrySeen()
{
	return eeElfEntrySeen;
}

bool sysEeFastBootPending()
{
	return eeFastBootPending;
}

SysBootIdentity sysBootIdentity()
{
	std::lock_guard<std::recursive_mutex> lock(cdvdElfInfoMutex);
	return {BootElfCrc, BootDiscSerial, SysGetGameKey()};
}
