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


// --- VU1 thread (replaced by the VU1 worker thread) ------------------------------------------------

bool vu1ThreadInUse()
{
	return g_emuConfig.Cpu.Recompiler.UseMicroVU1 && g_emuConfig.Speedhacks.vuThread;
}

void vu1WorkerWaitForIdle() {}
void vu1WorkerWriteVifRow(const uint32_t (&)[4]) {}
void vu1WorkerWriteVifCol(const uint32_t (&)[4]) {}
void vu1WorkerWriteMicroMem(uint32_t, const void*, uint32_t) {}
void vu1WorkerWriteDataMem(uint32_t, const void*, uint32_t) {}
void vu1WorkerKickForced() {}

// The VU1 thread posts the GS thread's wait once per queued PATH1 packet.
static Threading::Semaphore& mtvuPacketReady()
{
	static Threading::Semaphore ready;
	return ready;
}

void vu1WorkerWaitGsPacket()
{
	mtvuPacketReady().WaitNoYield();
}

void mtvuStandInQueuePacket(const GsPacketInfo& packet)
{
	GifPath& path1 = gifUnit.paths[GifPath1];
	path1.packet = packet;
	path1.QueueMtvuPacket();
	mtvuPacketReady().Post();
}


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

// --- Application run-time services and translations (replaced by the application frame) ----------

wxString appGetName()
{
	return L"Quarn";
}

wxString formatWithAppName(const wxString& text)
{
	wxString result = text;
	result.Replace(L"%s", appGetName(), false);
	return result;
}

std::vector<LanguageInfo> i18nEnumerateLanguages()
{
	return {LanguageInfo{0, L"default", L" System Default"}};
}

bool i18nSetLanguage(int id, const wxString& code)
{
	return id == 0 && code == L"default";
}
