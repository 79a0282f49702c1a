// Minimal stand-ins for the machine units that are not built yet; see PendingUnits.h.
#include "System/PendingUnits.h"

#include "memory/Memory.h"
#include "gs/MtgsThread.h"
#include "ee/R5900.h"
#include "gif/GifUnit.h"

#include "Utilities/Locks.h"

#include <cstring>

PendingFifo pendingVif0Fifo, pendingVif1Fifo;

// A channel whose unit does not exist yet ends at once, as an empty transfer would.
static void endChannelAtOnce(uint32_t n)
{
	dmaChannel(n).chcr &= ~Chcr::Str;
	dmacRaiseIrq(n);
}

// --- Application settings (replaced by the application settings record) ---------------------------

PendingBiosSettings pendingBiosSettings;

bool appSettingsBiosFilePath(wxString& path)
{
	path = pendingBiosSettings.present ? pendingBiosSettings.filePath : wxString();
	return pendingBiosSettings.present;
}

wxString appSettingsBiosFolder()
{
	return pendingBiosSettings.present ? pendingBiosSettings.folder : wxString();
}

// --- VIF (replaced by the VIF unit) ----------------------------------------------------------------

VifUnitState vif0State;
VifUnitState vif1State;
uint32_t vif0TransferCycles;
uint32_t vif1TransferCycles;

void vif0DmaStart() { endChannelAtOnce(0); }
void vif1DmaStart() { endChannelAtOnce(1); }
void vif0ClearState() { std::memset(&vif0State, 0, sizeof(vif0State)); vif0State.chainDone = 1; }
void vif1ClearState() { std::memset(&vif1State, 0, sizeof(vif1State)); vif1State.chainDone = 1; }
void nVifInitSseUnpackers() {}
void vif1MfifoTransfer(uint32_t) {}
void vif0FifoWrite(const mem128_t* data) { pendingVif0Fifo.written.push_back(*data); }
void vif1FifoWrite(const mem128_t* data) { pendingVif1Fifo.written.push_back(*data); }
void vif0DmaIrqHandler() {}
void vif1DmaIrqHandler() {}
void vif1DmaInterrupt() {}
void vif0VuFinishHandler() {}
void vif1VuFinishHandler() {}

// --- GS plugin (replaced by the plugin manager) ------------------------------------------------------

void (*GSreadFIFO)(uint8_t* dest);
void (*GSreadFIFO2)(uint8_t* dest, uint32_t qwc);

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

void eeResetVmMemory()
{
	if (!pendingVmMemory)
	{
		pendingVmMemory = new VmHostMemory;
		pendingVmMemory->ReserveAll();
	}
	pendingVmMemory->ResetAll();
}

// --- Core thread (replaced by the core thread) ------------------------------------------------------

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

void coreThreadApplyVsyncPatches() {}
