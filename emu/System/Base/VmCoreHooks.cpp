// The core thread's hooks, with their defaults while none is installed.
#include "System/Base/VmCoreHooks.h"

// Passes each request on to an optional hook in one shared struct and falls back to a default
// while that pointer is null.
VmCoreHooks vmCoreHooks;

const char* sysBootElfPath()
{
	return vmCoreHooks.BootElfPath ? vmCoreHooks.BootElfPath() : "";
}

const char* sysDiscBootPath()
{
	return vmCoreHooks.DiscBootPath ? vmCoreHooks.DiscBootPath() : "";
}

void sysOnGameStarting()
{
	if (vmCoreHooks.OnGameStarting)
		vmCoreHooks.OnGameStarting();
}

bool vmPluginsLoaded()
{
	// Without a hook this is false, so Resume leaves a thread that has just stopped closed or
	// paused.
	return vmCoreHooks.PluginsLoaded && vmCoreHooks.PluginsLoaded();
}

void coreThreadApplyVsyncPatches()
{
	if (vmCoreHooks.ApplyVsyncPatches)
		vmCoreHooks.ApplyVsyncPatches();
}
