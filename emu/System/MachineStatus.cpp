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

uint64_t sysGsSmode2()
{
	return gsReg64(0x0020);
}

uint32_t sysGsVideoMode()
{
	return gsVideoMode;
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
