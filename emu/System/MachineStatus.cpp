// The machine's figures the front end shows.
#include "System/MachineStatus.h"

#include "gs/GsRegs.h"
#include "gs/MtgsThread.h"
#include "x86/microVU/Vu1Thread.h"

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
