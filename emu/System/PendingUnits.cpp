// Minimal stand-ins for the machine units that are not built yet; see PendingUnits.h.
#include "System/PendingUnits.h"
#include "System/SaveState.h"

#include "memory/Memory.h"
#include "gs/MtgsThread.h"
#include "ee/R5900.h"

#include "Utilities/Locks.h"

#include <cstring>
#include <mutex>

// --- Application logs (replaced by the application's console and log file) -----------------------

static const LogSourceDescriptor eeOutDescriptor = {L"EEout", L"EE Console",
	L"Shows the game developer's logging text (EE processor)"};
static const LogSourceDescriptor deci2Descriptor = {L"DECI2", L"DECI2 Console", nullptr};
LogSource ConsoleLogEEout(eeOutDescriptor);
LogSource ConsoleLogDECI2(deci2Descriptor);
static const LogSourceDescriptor elfDescriptor = {L"ELF", L"ELF", L"Dumps detailed information for PS2 executables (ELFs)."};
LogSource ConsoleLogELF(elfDescriptor, ConsoleColour(6));

FILE* emuLogFile;

PendingFifo pendingVif0Fifo, pendingVif1Fifo, pendingGifFifo, pendingIpuInFifo, pendingIpuOutFifo;

// A channel whose unit does not exist yet ends at once, as an empty transfer would.
static void endChannelAtOnce(uint32_t n)
{
	dmaChannel(n).chcr &= ~Chcr::Str;
	dmacRaiseIrq(n);
}

static void takeQuadword(PendingFifo& fifo, mem128_t* out)
{
	if (fifo.readable.empty())
	{
		std::memset(out, 0, sizeof(*out));
		return;
	}
	*out = fifo.readable.front();
	fifo.readable.pop_front();
}

// --- Application settings (replaced by the application settings record) ---------------------------

PendingBiosSettings pendingBiosSettings;
wxString pendingSavestateFolder;

wxString appSettingsSavestateFolder()
{
	return pendingSavestateFolder;
}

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
void vif0ClearState() { std::memset(&vif0State, 0, sizeof(vif0State)); vif0State.done = 1; }
void vif1ClearState() { std::memset(&vif1State, 0, sizeof(vif1State)); vif1State.done = 1; }
void nVifInitSseUnpackers() {}
void vif1MfifoTransfer(uint32_t) {}
void vif0FifoWrite(const mem128_t* data) { pendingVif0Fifo.written.push_back(*data); }
void vif1FifoWrite(const mem128_t* data) { pendingVif1Fifo.written.push_back(*data); }
void ReadFIFO_VIF1(mem128_t* out) { takeQuadword(pendingVif1Fifo, out); }
void vif0DmaIrqHandler() {}
void vif1DmaIrqHandler() {}
void vif1DmaInterrupt() {}
void vif0VuFinishHandler() {}
void vif1VuFinishHandler() {}

// --- GIF (replaced by the GIF unit) ----------------------------------------------------------------

GifPathState gifPaths[3];
uint32_t gifProcessPathsCalls;

void gifDmaStart() { endChannelAtOnce(2); }

void gifUnitReset(bool keep)
{
	eeHwReg32(EeHwAddr::GifCtrl) = 0;
	eeHwReg32(EeHwAddr::GifMode) = 0;
	eeHwReg32(EeHwAddr::GifStat) = 0;
	for (GifPathState& path : gifPaths)
	{
		path.state = 0;
		if (!keep)
			path.endOfData = path.readPos = 0;
	}
}

void gifUnitProcessPaths() { gifProcessPathsCalls++; }
void gifMfifoTransfer(uint32_t) {}
void gifFifoWrite(const mem128_t* data) { pendingGifFifo.written.push_back(*data); }
void gifDmaIrqHandler() {}
void gifMfifoInterrupt() {}

GifSignalState gifSignal;
void gifUnitFlushActivePath() {}

uint8_t* gifPathBuffers[3];
std::atomic<int32_t> gifPathGsWaiting[3];

namespace
{
struct MtvuStandInQueue
{
	std::mutex lock;
	std::deque<GifMtvuPacket> packets;
	Threading::Semaphore ready;
};
MtvuStandInQueue& mtvuQueue()
{
	static MtvuStandInQueue queue;
	return queue;
}
}

bool gifPathPeekMtvuPacket(GifMtvuPacket& packet)
{
	MtvuStandInQueue& q = mtvuQueue();
	std::lock_guard<std::mutex> guard(q.lock);
	if (q.packets.empty())
		return false;
	packet = q.packets.front();
	return true;
}

void gifPathReleaseMtvuPacket()
{
	MtvuStandInQueue& q = mtvuQueue();
	std::lock_guard<std::mutex> guard(q.lock);
	if (!q.packets.empty())
		q.packets.pop_front();
}

uint32_t gifPathQueuedMtvuPackets()
{
	MtvuStandInQueue& q = mtvuQueue();
	std::lock_guard<std::mutex> guard(q.lock);
	return static_cast<uint32_t>(q.packets.size());
}

// --- IPU (replaced by the IPU unit) ----------------------------------------------------------------

IpuDmaState ipuDmaState;

uint8_t QN_FASTCALL ipuRead8(uint32_t addr) { return eeHwRegs[addr & 0xFFFF]; }
uint16_t QN_FASTCALL ipuRead16(uint32_t addr) { return uint16_t(eeHwReg32(addr) >> (8 * (addr & 2))); }
uint32_t QN_FASTCALL ipuRead32(uint32_t addr) { return eeHwReg32(addr); }
void QN_FASTCALL ipuRead64(uint32_t addr, uint64_t* dest) { std::memcpy(dest, &eeHwRegs[addr & 0xFFF8], 8); }
void QN_FASTCALL ipuRead128(uint32_t addr, mem128_t* dest) { std::memcpy(dest, &eeHwRegs[addr & 0xFFF0], 16); }
void QN_FASTCALL ipuWrite32(uint32_t addr, uint32_t value) { eeHwReg32(addr) = value; }
void QN_FASTCALL ipuWrite64(uint32_t addr, const uint64_t* value) { std::memcpy(&eeHwRegs[addr & 0xFFF8], value, 8); }
void ipuInFifoWrite(const mem128_t* data) { pendingIpuInFifo.written.push_back(*data); }
void ipuOutFifoRead(mem128_t* out) { takeQuadword(pendingIpuOutFifo, out); }
void ipuResetState() {}
void ipuDmaReset() { ipuDmaState = IpuDmaState{}; }
void ipu0DmaProcess() {}
void ipu1DmaProcess() {}
void ipu1DmaIrqHandler() {}

// --- VU1 thread (replaced by the VU1 worker thread) ------------------------------------------------

bool vu1ThreadInUse()
{
	return QuarnConfig.UseMicroVU1 && QuarnConfig.vuThread;
}

void vu1WorkerWaitForIdle() {}
void vu1WorkerWriteVifRow(const uint32_t (&)[4]) {}
void vu1WorkerWriteVifCol(const uint32_t (&)[4]) {}
void vu1WorkerWriteMicroMem(uint32_t, const void*, uint32_t) {}
void vu1WorkerWriteDataMem(uint32_t, const void*, uint32_t) {}
void vu1WorkerKickForced() {}

void vu1WorkerWaitGsPacket()
{
	mtvuQueue().ready.WaitNoYield();
}

void mtvuStandInQueuePacket(const GifMtvuPacket& packet)
{
	MtvuStandInQueue& q = mtvuQueue();
	{
		std::lock_guard<std::mutex> guard(q.lock);
		q.packets.push_back(packet);
	}
	q.ready.Post();
}

// --- VU recompilers (replaced by the VU micro-code providers) --------------------------------------

static void noClear(uint32_t, uint32_t) {}
void (*vu0CpuClear)(uint32_t offset, uint32_t size) = noClear;
void (*vu1CpuClear)(uint32_t offset, uint32_t size) = noClear;

// --- CPU provider pack (replaced by the provider pack) --------------------------------------------

void ClearExecutionCaches() {}

// --- Plugin manager (replaced by the plugin manager) -----------------------------------------------

SysCorePlugins ThePluginManager;

const wchar_t* pluginShortName(int kind)
{
	static const wchar_t* const names[PluginKindCount] = {L"GS", L"PAD", L"SPU2", L"CDVD", L"USB", L"FW", L"DEV9"};
	return kind >= 0 && kind < PluginKindCount ? names[kind] : L"";
}

void SysCorePlugins::Freeze(int, StateFreezer& freezer)
{
	uint32_t size = 0;
	freezer.Freeze(size);
	// A stored state has no plugin to take it: its bytes are passed over.
	if (freezer.IsLoadingFlag() && size != 0)
	{
		freezer.PrepareBlock(int(size));
		freezer.Advance(int(size));
	}
}

uint32_t SysCorePlugins::GetFreezeSize(int)
{
	return 0;
}

void SysCorePlugins::FreezeOut(int, void*) {}
void SysCorePlugins::FreezeIn(int, wxInputStream*, uint32_t) {}

// --- SPU2 plugin (replaced by the plugin manager) ---------------------------------------------------

void SPU2reset() {}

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
