// The savestate stream and the freeze driver's section order.
#include "System/SaveState.h"

#include "memory/BiosImage.h"
#include "System/Base/Config.h"
#include "x86/microVU/Vu1Thread.h"
#include "cdvd/CdRom.h"
#include "cdvd/CdvdDrive.h"
#include "ee/Cop2.h"
#include "ee/R5900.h"
#include "ee/R5900Cache.h"
#include "ee/R5900Cop0.h"
#include "ee/R5900Interpreter.h"
#include "gs/GsRegs.h"
#include "hw/Counters.h"
#include "hw/EeHwRegisters.h"
#include "iop/IopCounters.h"
#include "iop/IopCpu.h"
#include "memory/Memory.h"
#include "sif/Sif.h"
#include "sio/Sio.h"
#include "sio/Sio2.h"
#include "vu/VuRegisters.h"
#include "gif/GifDma.h"
#include "gif/GifUnit.h"
#include "ipu/Ipu.h"
#include "vif/Vif.h"
#include "System/CpuProviderPack.h"
#include "System/PluginManager.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"

#include <wx/intl.h>

#include <cstring>

// The stream's fixed layout: the records it stores raw.
static_assert(sizeof(cpuRegs) == 984 && sizeof(iopRegs) == 792 && sizeof(cop1Regs) == 264 && sizeof(tlbEntries) == 2304,
	"section cpuRegs");
static_assert(sizeof(eeIopSyncCycles) + sizeof(eeIopSyncMark) + sizeof(eeNextEventCycle) + sizeof(iopNextEventCycle) +
		sizeof(cop0CountLastCycle) + sizeof(perfCounterLastCycle) == 28, "section Cycles");
static_assert(sizeof(VuVector) == 16 && sizeof(VuRegisterFile::code) == 4 && sizeof(VuRegisterFile::VF) == 512 &&
		sizeof(VuRegisterFile::VI) == 512, "section vuMicroRegs");
static_assert(sizeof(deci2Registration) == 8 && sizeof(deci2Buffer) == 256, "section deci2");
static_assert(sizeof(EeMemoryBlock::mainRam) + sizeof(EeMemoryBlock::scratchpad) + sizeof(eeHwRegs) + IopMemoryRamSize +
		sizeof(iopHwRegs) == StateMemoryBlocksSize, "the memory blocks before the VU memories");

// --- The stream ---------------------------------------------------------------------------------

void StateFreezer::FreezeTag(const char* tag)
{
	char scratch[TagSize] = {};
	std::strncpy(scratch, tag, TagSize - 1);
	FreezeMem(scratch, TagSize);
	scratch[TagSize - 1] = 0;
	if (IsLoadingFlag() && std::strcmp(scratch, tag) != 0)
		throw Exception::SaveStateLoadError().SetDiagMessage(
			L"Savestate data corruption detected while reading tag: " + wxString::FromUTF8(tag));
}

void StateFreezer::PrepareBlock(int size)
{
	if (int64_t(m_position) + size <= m_buffer.GetSizeInBytes())
		return;
	if (IsLoadingFlag())
		throw Exception::SaveStateLoadError();
	m_buffer.ExactAlloc(m_position + size);
}

void StateSaver::FreezeMem(void* data, int size)
{
	if (size <= 0)
		return;
	if (int64_t(m_position) + size > m_buffer.GetSizeInBytes())
		m_buffer.ExactAlloc(m_position + size);
	fastMemCopy(m_buffer.GetPtr(m_position), data, size_t(size));
	m_position += size;
}

void StateLoader::FreezeMem(void* data, int size)
{
	if (size <= 0)
		return;
	if (int64_t(m_position) + size > m_buffer.GetSizeInBytes())
		throw Exception::SaveStateLoadError().SetDiagMessage(wxString::Format(
			L"Savestate data ends at byte %d, inside a block of %d bytes at byte %d.", m_buffer.GetSizeInBytes(), size,
			m_position));
	fastMemCopy(data, m_buffer.GetPtr(m_position), size_t(size));
	m_position += size;
}

void StateSaver::PrepareBuffer()
{
	m_buffer.ChunkSize = 262144;
	if (int64_t(m_position) + 8388608 > m_buffer.GetSizeInBytes())
		m_buffer.ExactAlloc(m_position + 8388608);
}

StateFreezer& StateSaver::FreezeEverything()
{
	PrepareBuffer();
	return StateFreezer::FreezeEverything();
}

// --- The machine ----------------------------------------------------------------------------------

StateFreezer& StateFreezer::FreezeEverything()
{
	FreezeMemoryBlocks();
	FreezeBiosInfo();
	FreezeCoreState();
	FreezePluginStates();
	return *this;
}

StateFreezer& StateFreezer::FreezeMemoryBlocks()
{
	vu1Thread.WaitForIdle();
	// Raises the VU1 thread queued go into INTC_STAT, and its stops into VPU_STAT: saved with
	// them, or replaced by a load.
	intcTakeQueuedIrqs();
	vu1TakeQueuedStops();
	if (IsLoadingFlag())
		ClearExecutionCaches();
	else if (int64_t(m_position) + StateMemoryBlocksSize > m_buffer.GetSizeInBytes())
		m_buffer.ExactAlloc(m_position + StateMemoryBlocksSize);

	// The state carries no cache lines: a saved image holds the guest's writes they keep, and a
	// load drops them.
	const int ramAt = m_position;
	FreezeMem(eeMemory->mainRam, sizeof(eeMemory->mainRam));
	FreezeMem(eeMemory->scratchpad, sizeof(eeMemory->scratchpad));
	if (IsSaving())
	{
		eeCacheCopyDirtyLines(m_buffer.GetPtr(ramAt), eeMemory->mainRam, sizeof(eeMemory->mainRam));
		eeCacheCopyDirtyLines(
			m_buffer.GetPtr(ramAt + int(sizeof(eeMemory->mainRam))), eeMemory->scratchpad, sizeof(eeMemory->scratchpad));
	}
	FreezeMem(eeHwRegs, sizeof(eeHwRegs));
	FreezeMem(iopMemory, IopMemoryRamSize);
	FreezeMem(iopHwRegs, sizeof(iopHwRegs));
	FreezeMem(VU0.microMem, 0x1000);
	FreezeMem(VU0.dataMem, 0x1000);
	FreezeMem(VU1.microMem, 0x4000);
	FreezeMem(VU1.dataMem, 0x4000);
	return *this;
}

StateFreezer& StateFreezer::FreezeBiosInfo()
{
	SectionTag("BIOS");
	uint32_t checksum = BiosChecksum;
	char description[256] = {};
	const wxScopedCharBuffer utf8 = BiosDescription.utf8_str();
	std::memcpy(description, utf8.data(), std::min<size_t>(utf8.length(), sizeof(description)));
	FreezeMem(&checksum, sizeof(checksum));
	FreezeMem(description, sizeof(description));

	if (IsLoadingFlag() && checksum != BiosChecksum)
	{
		Console.Indent().PrintError("Warning: BIOS Version Mismatch, savestate may be unstable!");
		Console.Indent(2).PrintError("Current BIOS:   %s (crc=0x%08x)\nSavestate BIOS: %s (crc=0x%08x)\n",
			BiosDescription.utf8_str().data(), BiosChecksum, wxString::FromUTF8(description, strnlen(description, sizeof(description))).utf8_str().data(),
			checksum);
	}
	return *this;
}

namespace
{
void freezeVuMicroRegs(FreezeStream& f)
{
	f.FreezeTag("vuMicroRegs");
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		f.Freeze(vu->ACC);
		f.Freeze(vu->code);
		f.Freeze(vu->VF);
		f.Freeze(vu->VI);
	}
}

// The SIF register page as the IOP sees it (IOP 0x1D000000).
void freezeIopSifArea(FreezeStream& f)
{
	f.FreezeBytes(iopMemory + IopMemoryArea1D00, 256);
}

void freezeDeci2(FreezeStream& f)
{
	f.FreezeTag("deci2");
	f.Freeze(deci2Registration);
	f.Freeze(deci2Buffer);
}
} // namespace

// One line per section; units built later add theirs where the stream order puts them.
const StateSection eeSubsystemSections[] = {
	{"EE counters", eeCountersFreeze},
	{"GS registers", gsPrivRegsFreeze},
	{"vuMicroRegs", freezeVuMicroRegs},
	{"VIF0dma", vif0Freeze},
	{"VIF1dma", vif1Freeze},
	{"SIFdma", sifFreeze},
	{"IPU", ipuFreeze},
	{"IPUdma", ipuDmaFreeze},
	{"Gif Unit", [](FreezeStream& f) { gifUnit.Freeze(f); }},
	{"GIFdma", gifDmaFreeze},
	{"SPRdma", sprDmaFreeze},
	{"EEhwState", eeHwStateFreeze},
	{nullptr, nullptr},
};

const StateSection iopSubsystemSections[] = {
	{"SIF registers", freezeIopSifArea},
	{"iopCounters", iopCountersFreeze},
	{"sio", sioFreeze},
	{"sio2", sio2Freeze},
	{"cdrom", cdromFreeze},
	{"cdvd", cdvdFreeze},
	{"deci2", freezeDeci2},
	{nullptr, nullptr},
};

StateFreezer& StateFreezer::FreezeCoreState()
{
	vu1Thread.WaitForIdle();
	if (g_emuConfig.Speedhacks.vuThread && g_emuConfig.Cpu.Recompiler.UseMicroVU1 && !IsQuiet())
		Console.PrintWarning("MTVU speedhack is enabled, saved states may not be stable");
	if (IsLoadingFlag())
		ClearExecutionCaches();
	else if (vu1VifFillOnThread())
		vu1Thread.CopyVifFillToEe();

	SectionTag("cpuRegs");
	// The eighths both EE engines carry between instructions travel in a word of cpuRegs that
	// older states leave 0, so the layout and the version stay as they were.
	if (IsSaving())
		cpuRegs.carriedEighths = eeInterpBlockCycles;
	Freeze(cpuRegs);
	if (IsLoadingFlag())
		eeInterpBlockCycles = cpuRegs.carriedEighths;
	Freeze(iopRegs);
	Freeze(cop1Regs);
	// The pages the machine's own entries map are no longer mapped by a loaded state's entries.
	if (IsLoadingFlag())
		tlbUnmapAll();
	Freeze(tlbEntries);
	// The fields an entry derives (its mask bounds the pages it maps) come from its four words.
	if (IsLoadingFlag())
		for (TlbEntry& e : tlbEntries)
			tlbDeriveEntry(e);

	SectionTag("Cycles");
	Freeze(eeIopSyncCycles);
	Freeze(eeIopSyncMark);
	Freeze(eeNextEventCycle);
	Freeze(iopNextEventCycle);
	Freeze(cop0CountLastCycle);
	Freeze(perfCounterLastCycle);
	// No COP2 wait of the loaded run is pending for a Count read.
	if (IsLoadingFlag())
		cop2WaitEndCycle = cop0CountLastCycle;

	SectionTag("EE-Subsystems");
	for (const StateSection* s = eeSubsystemSections; s->freeze; s++)
		s->freeze(*this);
	SectionTag("IOP-Subsystems");
	for (const StateSection* s = iopSubsystemSections; s->freeze; s++)
		s->freeze(*this);

	if (IsLoadingFlag())
	{
		if (vu1VifFillOnThread())
			vu1Thread.TakeStateFromEe();
		std::memset(&eeDataCache, 0, sizeof(eeDataCache));
		for (uint32_t i = 0; i < TlbEntryCount; i++)
			tlbMapEntry(i);
		UpdateVSyncRate();
	}
	return *this;
}

StateFreezer& StateFreezer::FreezePluginStates()
{
	for (int kind = 0; kind < PluginKindCount; kind++)
	{
		SectionTag(wxString::Format(L"Plugin:%s", wxString::FromUTF8(pluginShortName(kind))).utf8_str());
		ThePluginManager.Freeze(kind, *this);
	}
	return *this;
}
