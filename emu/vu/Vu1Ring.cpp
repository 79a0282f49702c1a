// Whether VU1 work goes through the ring.
#include "vu/Vu1Ring.h"

#include "System/Config.h"

bool vu1ThreadInUse()
{
	return g_emuConfig.Cpu.Recompiler.UseMicroVU1 && g_emuConfig.Speedhacks.vuThread;
}
