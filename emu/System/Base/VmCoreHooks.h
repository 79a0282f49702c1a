// What the machine's units and the VM's threads ask of the VM above them: of the core thread the
// boot paths of the run, the entry of a game and the patches at each vertical blank, of the plugin
// manager whether every plugin is loaded. Each installs its own; without them the paths are
// empty, the calls do nothing and no plugin is loaded.
#pragma once

struct VmCoreHooks
{
	const char* (*BootElfPath)() = nullptr;
	const char* (*DiscBootPath)() = nullptr;
	void (*OnGameStarting)() = nullptr;
	void (*ApplyVsyncPatches)() = nullptr;
	bool (*PluginsLoaded)() = nullptr;
};

extern VmCoreHooks vmCoreHooks;

// The boot ELF path (empty when booting a disc) and the disc's boot path.
const char* sysBootElfPath();
const char* sysDiscBootPath();
void sysOnGameStarting();
void coreThreadApplyVsyncPatches();
bool vmPluginsLoaded();
