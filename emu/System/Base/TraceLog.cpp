// The EE and IOP trace-log sources.
#include "System/Base/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/Threading.h"
#include "System/Base/Config.h"

#include <cstdio>

// Decides whether a trace line of the EE or IOP is wanted, builds its prefix and appends the text
// to one log file shared with the SIF source. Each source is built from a descriptor found by its
// enum index, and its unit and group select the settings bits, the clock pointers and the
// category. The two table functions then put the sources in the fixed orders that settings and the
// log window rely on, and the key function turns a source's category and short name into its
// settings key.
wxString UnitTraceSource::GetCategory() const
{
	// Indexed by the TraceGroup value. General adds nothing, so an EE Bios source is in "EE" and
	// an EE R5900 source in "EE.Disasm". The mask keeps the index within the four entries.
	static const wchar_t* const groups[] = {L"", L".Disasm", L".Registers", L".Events"};
	return wxString(Unit == TraceUnit::Ee ? L"EE" : L"IOP") + groups[static_cast<uint32_t>(Group) & 3];
}

bool UnitTraceSource::IsActive() const
{
	// The settings are read again at each call, so a changed switch or mask counts from the next
	// test on.
	const TraceLogSettings& trace = g_emuConfig.Trace;
	const uint32_t mask = Unit == TraceUnit::Ee ? trace.EEbitset : trace.IOPbitset;
	// Registers is 2, so its bit is 1 << 2 = 4 and the unit mask must contain 5: bit 0 for the
	// unit and bit 2 for the group. General's bit is 1, the unit's own, so a mask of 1 is enough
	// for it.
	const uint32_t groupBit = 1u << static_cast<uint32_t>(Group);
	return trace.Enabled && Enabled && (mask & 1) && (mask & groupBit);
}

// Indexed by TraceUnit. It has no initializer on purpose: zeroing happens before constructors run,
// so a TraceUnitClockSetter in another source file can fill its entry at any point of start-up
// without being overwritten.
TraceUnitClock traceUnitClocks[2];

void UnitTraceSource::ApplyPrefix(FastFormatNarrow& buffer) const
{
	const TraceUnitClock& clock = traceUnitClocks[static_cast<int>(Unit)];
	// Prefix "VIF" with tail "vifCode_", pc 0x100000 and cycle 0x20 gives "VIF (00100000
	// 00000020): vifCode_". A prefix longer than four characters, such as "MSKPATH3", is not cut,
	// so its columns shift. The casts match the l in the format, and a clock pointer that is not
	// set prints as zeros.
	buffer.AppendFormat("%-4s(%8.8lx %8.8lx): %s", Prefix, static_cast<unsigned long>(clock.pc ? *clock.pc : 0),
		static_cast<unsigned long>(clock.cycle ? *clock.cycle : 0), PrefixTail);
}

static void emuLogWriteLine(const char* text)
{
	if (!emuLogFile)
		return;
	// Written with fputs and not as a format, so a percent sign in the text stays literal.
	std::fputs(text, emuLogFile);
	std::fputs("\n", emuLogFile);
	// Flushing each line hands it to the system at once, so the last lines before a crash are
	// kept, at the price of speed.
	std::fflush(emuLogFile);
}

void UnitTraceSource::DoWrite(const char* text) const
{
	emuLogWriteLine(text);
}

void SifTraceSource::DoWrite(const char* text) const
{
	emuLogWriteLine(text);
}

namespace
{
	// The order must follow EeTraceSourceId, because eeTraceSources looks up its descriptors by
	// those ids. The array has a fixed size, so a forgotten row still compiles: later rows move up
	// and the last one is left zeroed. It stands above the sources because objects in one source
	// file are initialized from top to bottom.
	const LogSourceDescriptor eeDescriptors[EeTraceCount] = {
		{L"Bios", L"Bios",
			L"SYSCALL and DECI2 activity."},
		{L"Memory", L"Memory",
			L"Direct memory accesses to unknown or unmapped EE memory space."},
		{L"GIFtags", L"GIFtags",
			L"All GIFtag parse activity; path index, tag type, etc."},
		{L"VIFcodes", L"VIFcodes",
			L"All VIFcode processing; command, tag style, interrupts."},
		{L"MSKPATH3", L"MSKPATH3",
			L"All processing involved in Path3 Masking"},
		{L"R5900", L"R5900 Core",
			L"Disasm of executing core instructions (excluding COPs and CACHE)."},
		{L"COP0", L"COP0",
			L"Disasm of COP0 instructions (MMU, cpu and dma status, etc)."},
		{L"FPU", L"COP1/FPU",
			L"Disasm of the EE's floating point unit (FPU) only."},
		{L"VUmacro", L"COP2/VUmacro",
			L"Disasm of the EE's VU0macro co-processor instructions."},
		{L"Cache", L"Cache",
			L"Execution of EE cache instructions."},
		{L"HwRegs", L"Hardware Regs",
			L"All known hardware register accesses (very slow!); not including sub filter options below."},
		{L"UnknownRegs", L"Unknown Regs",
			L"Logs only unknown, unmapped, or unimplemented register accesses."},
		{L"DmaRegs", L"DMA Regs",
			L"Logs only DMA-related registers."},
		{L"IPU", L"IPU",
			L"IPU activity: hardware registers, decoding operations, DMA status, etc."},
		{L"DmaCtrl", L"DMA Controller",
			L"Actual data transfer logs, bus right arbitration, stalls, etc."},
		{L"Counters", L"Counters", L"Tracks all EE counters events and some counter register activity."},
		{L"MFIFO", L"Scratchpad MFIFO",
			L"Scratchpad's MFIFO activity."},
		{L"VIF", L"VIF",
			L"Dumps various VIF and VIFcode processing data."},
		{L"GIF", L"GIF",
			L"Dumps various GIF and GIFtag parsing data."},
	};

	// Same rule with IopTraceSourceId. The slash in "COP2/GPU" is part of the short name and is
	// dropped only when the settings key is built.
	const LogSourceDescriptor iopDescriptors[IopTraceCount] = {
		{L"Bios", L"Bios",
			L"SYSCALL and IRX activity."},
		{L"Memorycards", L"Memorycards",
			L"Memorycard reads, writes, erases, terminators, and other processing."},
		{L"Pad", L"Pad",
			L"Gamepad activity on the SIO."},
		{L"R3000A", L"R3000A Core",
			L"Disasm of executing core instructions (excluding COPs and CACHE)."},
		{L"COP2/GPU", L"COP2",
			L"Disasm of the IOP's GPU co-processor instructions."},
		{L"Memory", L"Memory",
			L"Direct memory accesses to unknown or unmapped IOP memory space."},
		{L"HwRegs", L"Hardware Regs",
			L"All known hardware register accesses, not including the sub-filters below."},
		{L"UnknownRegs", L"Unknown Regs",
			L"Logs only unknown, unmapped, or unimplemented register accesses."},
		{L"DmaRegs", L"DMA Regs",
			L"Logs only DMA-related registers."},
		{L"DmaCrl", L"DMA Controller",
			L"Actual DMA event processing and data transfer logs."},
		{L"Counters", L"Counters",
			L"Tracks all IOP counters events and some counter register activity."},
		{L"CDVD", L"CDVD",
			L"Detailed logging of CDVD hardware."},
	};

	const LogSourceDescriptor sifDescriptor = {L"SIF", L"SIF (EE <-> IOP)", nullptr};

	constexpr TraceUnit Ee = TraceUnit::Ee;
	constexpr TraceUnit Iop = TraceUnit::Iop;
	constexpr TraceGroup General = TraceGroup::General;
	constexpr TraceGroup Disasm = TraceGroup::Disasm;
	constexpr TraceGroup Registers = TraceGroup::Registers;
	constexpr TraceGroup Events = TraceGroup::Events;
}

// Row position must equal the enum id, since the table below picks sources by id. The group of a
// row sets its mask bit and also its category, so moving a source to another group changes its
// settings key.
UnitTraceSource eeTraceSources[EeTraceCount] = {
	{eeDescriptors[EeTraceBios], Ee, General, "EE"},
	{eeDescriptors[EeTraceMemory], Ee, General, "eMem"},
	{eeDescriptors[EeTraceGIFtags], Ee, General, "GIF"},
	{eeDescriptors[EeTraceVIFcodes], Ee, General, "VIF", "vifCode_"},
	{eeDescriptors[EeTraceMSKPATH3], Ee, General, "MSKPATH3"},
	{eeDescriptors[EeTraceR5900], Ee, Disasm, "eDis"},
	{eeDescriptors[EeTraceCOP0], Ee, Disasm, "eDis"},
	{eeDescriptors[EeTraceFPU], Ee, Disasm, "eDis"},
	{eeDescriptors[EeTraceVUmacro], Ee, Disasm, "eDis"},
	{eeDescriptors[EeTraceCache], Ee, Disasm, "eDis"},
	{eeDescriptors[EeTraceHwRegs], Ee, Registers, "eReg"},
	{eeDescriptors[EeTraceUnknownRegs], Ee, Registers, "eReg"},
	{eeDescriptors[EeTraceDmaRegs], Ee, Registers, "eReg"},
	{eeDescriptors[EeTraceIPU], Ee, Registers, "IPU"},
	{eeDescriptors[EeTraceDmaCtrl], Ee, Events, "eDmaC"},
	{eeDescriptors[EeTraceCounters], Ee, Events, "eCnt"},
	{eeDescriptors[EeTraceMFIFO], Ee, Events, "SPR"},
	{eeDescriptors[EeTraceVIF], Ee, Events, "VIF"},
	{eeDescriptors[EeTraceGIF], Ee, Events, "GIF"},
};

// Memory is in the Disasm group here but in General for the EE. The IOP one therefore needs mask
// bits 0 and 1, and its key is "IOP.Disasm.Memory" against "EE.Memory".
UnitTraceSource iopTraceSources[IopTraceCount] = {
	{iopDescriptors[IopTraceBios], Iop, General, "IOP"},
	{iopDescriptors[IopTraceMemorycards], Iop, General, "Mcd"},
	{iopDescriptors[IopTracePad], Iop, General, "Pad"},
	{iopDescriptors[IopTraceR3000A], Iop, Disasm, "iDis"},
	{iopDescriptors[IopTraceCOP2], Iop, Disasm, "iDis"},
	{iopDescriptors[IopTraceMemory], Iop, Disasm, "iMem"},
	{iopDescriptors[IopTraceHwRegs], Iop, Registers, "iReg"},
	{iopDescriptors[IopTraceUnknownRegs], Iop, Registers, "iReg"},
	{iopDescriptors[IopTraceDmaRegs], Iop, Registers, "iReg"},
	{iopDescriptors[IopTraceDmaCrl], Iop, Events, "iDmaC"},
	{iopDescriptors[IopTraceCounters], Iop, Events, "iCnt"},
	{iopDescriptors[IopTraceCDVD], Iop, Events, "CDVD"},
};

SifTraceSource sifTraceSource(sifDescriptor);

const std::array<TraceLogSource*, 32>& traceLogSourceTable()
{
	// One SIF, 19 EE and 12 IOP sources fill the 32 places. The order is not the enum order: the
	// EE core sources follow Memory, and GIFtags comes after IPU. A row left out would leave a
	// null at the end without a compile error.
	static const std::array<TraceLogSource*, 32> table = {
		&sifTraceSource,
		&eeTraceSources[EeTraceBios], &eeTraceSources[EeTraceMemory],
		&eeTraceSources[EeTraceR5900], &eeTraceSources[EeTraceCOP0], &eeTraceSources[EeTraceFPU],
		&eeTraceSources[EeTraceVUmacro], &eeTraceSources[EeTraceCache],
		&eeTraceSources[EeTraceHwRegs], &eeTraceSources[EeTraceUnknownRegs], &eeTraceSources[EeTraceDmaRegs],
		&eeTraceSources[EeTraceIPU],
		&eeTraceSources[EeTraceGIFtags], &eeTraceSources[EeTraceVIFcodes], &eeTraceSources[EeTraceMSKPATH3],
		&eeTraceSources[EeTraceDmaCtrl], &eeTraceSources[EeTraceCounters], &eeTraceSources[EeTraceMFIFO],
		&eeTraceSources[EeTraceVIF], &eeTraceSources[EeTraceGIF],
		&iopTraceSources[IopTraceBios], &iopTraceSources[IopTraceMemorycards], &iopTraceSources[IopTracePad],
		&iopTraceSources[IopTraceR3000A], &iopTraceSources[IopTraceCOP2], &iopTraceSources[IopTraceMemory],
		&iopTraceSources[IopTraceHwRegs], &iopTraceSources[IopTraceUnknownRegs], &iopTraceSources[IopTraceDmaRegs],
		&iopTraceSources[IopTraceDmaCrl], &iopTraceSources[IopTraceCounters], &iopTraceSources[IopTraceCDVD],
	};
	return table;
}

// Null from program start, which emuLogWriteLine takes as no open log.
FILE* emuLogFile;

namespace
{
	const LogSourceDescriptor eeOutDescriptor = {L"EEout", L"EE Console",
		L"Shows the game developer's logging text (EE processor)"};
	const LogSourceDescriptor deci2Descriptor = {L"DECI2", L"DECI2 Console", nullptr};
	const LogSourceDescriptor sysEventsDescriptor = {L"SysEvents", L"SysVM Control Events",
		L"Logs events as they are passed to the PS2 virtual machine."};
	const LogSourceDescriptor iopOutDescriptor = {L"IOPout", L"IOP Console",
		L"Shows the game developer's logging text (IOP processor)"};
	const LogSourceDescriptor eeRecPerfDescriptor = {L"EErecPerf", L"EErec Performance",
		L"Logs manual protection, split blocks, and other things that might impact performance."};
	const LogSourceDescriptor elfDescriptor = {L"ELF", L"ELF", L"Dumps detailed information for PS2 executables (ELFs)."};
}

LogSource ConsoleLogEEout(eeOutDescriptor);
// Has no place in consoleLogSourceTable, so it gets neither a slot nor a menu id.
LogSource ConsoleLogDECI2(deci2Descriptor);
LogSource ConsoleLogIOPout(iopOutDescriptor);
LogSource ConsoleLogEErecPerf(eeRecPerfDescriptor, 6);
LogSource ConsoleLogSysEvents(sysEventsDescriptor);
LogSource ConsoleLogELF(elfDescriptor, 6);

const std::array<LogSource*, ConsoleLogSourceSlots>& consoleLogSourceTable()
{
	// The position is the slot and so fixes the menu id: EErecPerf in slot 2 has 258, SysEvents in
	// slot 6 has 262. Slots 3 and 5 are null separators, which code walking the table must skip.
	static const std::array<LogSource*, ConsoleLogSourceSlots> table = {
		&ConsoleLogEEout, &ConsoleLogIOPout, &ConsoleLogEErecPerf, nullptr, &ConsoleLogELF, nullptr,
		&ConsoleLogSysEvents, &Threading::ThreadLogSource,
	};
	return table;
}

bool consoleLogSourceDefault(int slot)
{
	// These are the positions of EEout and IOPout in the table above, so reordering it means
	// changing them too. Another slot number, even one out of range, gives false.
	return slot == 0 || slot == 1;
}

wxString logSourceIniKey(const LogSourceBase& source)
{
	// Works on a copy, so the name shown elsewhere keeps its slash.
	wxString name = source.GetShortName();
	name.Replace(L"/", wxEmptyString);
	// IOP "COP2/GPU" becomes "IOP.Disasm.COP2GPU". Only the short name is cleaned; the category
	// goes in as it is.
	return source.GetCategory() + L"." + name;
}
