// The host checks and reservations of the program's start.
#include "System/HostSetup.h"

#include "emitter/x86cpu.h"
#include "memory/Memory.h"

// Forwards the host questions: the feature tests read bits already in hostCpu.Features and detect
// nothing themselves, and the reservation is a side effect of the first sysVmMemory call.
void sysDetectHostCpu()
{
	hostCpu.Identify();
	hostCpu.Detect();
	hostCpu.ProbeMxcsrMask();
}

bool sysHostHasMmxAndSse()
{
	return (hostCpu.Features & HostCpuInfo::FeatureMmx) && (hostCpu.Features & HostCpuInfo::FeatureSse);
}

bool sysHostHasSse2()
{
	return (hostCpu.Features & HostCpuInfo::FeatureSse2) != 0;
}

uint64_t sysHostTickFrequency()
{
	return hostTickFrequency;
}

void sysReserveVmMemory()
{
	sysVmMemory();
}
