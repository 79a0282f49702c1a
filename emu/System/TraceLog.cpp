// The EE and IOP trace-log sources.
#include "System/TraceLog.h"

#include "iop/IopCpu.h"
#include "System/PendingUnits.h"
#include "ee/R5900.h"

#include <cstdio>

// Gates, prefixes and writes the trace lines of the two processors and the SIF. The tables below
// give a processor's source its unit, group and prefix: the unit picks the settings mask and the
// registers quoted in the prefix, the group picks the mask bit. Settings are read from g_emuConfig
// at the moment of the check, so a change holds from the next check on. Both kinds of source end
// in the same writer, which appends to emuLogFile.
bool UnitTraceSource::IsActive() const
{
	const TraceLogSettings& trace = g_emuConfig.Trace;
	const uint32_t mask = Unit == TraceUnit::Ee ? trace.EEbitset : trace.IOPbitset;
	// The group's value is its bit number, and bit 0 acts as the unit's master switch. For a group
	// of value 2 the mask 5 passes, while 4 fails because bit 0 is clear.
	const uint32_t groupBit = 1u << static_cast<uint32_t>(Group);
	return trace.Enabled && Enabled && (mask & 1) && (mask & groupBit);
}

void UnitTraceSource::ApplyPrefix(FastFormatNarrow& buffer) const
{
	const bool ee = Unit == TraceUnit::Ee;
	// The prefix is padded to four columns, so "EE" and "eMem" line up; a longer one such as
	// "MSKPATH3" is kept whole and pushes the rest right. With pc 0x100008 and cycle 42 an EE line
	// starts "EE  (00100008 0000002a): ".
	buffer.AppendFormat("%-4s(%8.8lx %8.8lx): %s", Prefix, static_cast<unsigned long>(ee ? cpuRegs.pc : iopRegs.pc),
		static_cast<unsigned long>(ee ? cpuRegs.cycle : iopRegs.cycle), PrefixTail);
}

static void emuLogWriteLine(const char* text)
{
	if (!emuLogFile)
		return;
	// fputs takes the text as it is, so a percent sign in it is not read as a format. The flush
	// after the line keeps it in the file if the emulator crashes next.
	std::fputs(text, emuLogFile);
	std::fputs("\n", emuLogFile);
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
	// Rows are picked by the EeTrace constants, so their order must follow those values; a
	// misplaced row would give a source another one's name.
	const LogSourceDescriptor eeDescriptors[EeTraceCount] = {
		{L"Bios", L"Bios", nullptr},
		{L"Memory", L"Memory", nullptr},
		{L"GIFtags", L"GIFtags", nullptr},
		{L"VIFcodes", L"VIFcodes", nullptr},
		{L"MSKPATH3", L"MSKPATH3", nullptr},
		{L"R5900", L"R5900 Core", nullptr},
		{L"COP0", L"COP0", nullptr},
		{L"FPU", L"COP1/FPU", nullptr},
		{L"VUmacro", L"COP2/VUmacro", nullptr},
		{L"Cache", L"Cache", nullptr},
		{L"HwRegs", L"Hardware Regs", nullptr},
		{L"UnknownRegs", L"Unknown Regs", nullptr},
		{L"DmaRegs", L"DMA Regs", nullptr},
		{L"IPU", L"IPU", nullptr},
		{L"DmaCtrl", L"DMA Controller", nullptr},
		{L"Counters", L"Counters", L"Tracks all EE counters events and some counter register activity."},
		{L"MFIFO", L"Scratchpad MFIFO", nullptr},
		{L"VIF", L"VIF", nullptr},
		{L"GIF", L"GIF", nullptr},
	};

	const LogSourceDescriptor iopDescriptors[IopTraceCount] = {
		{L"Bios", L"Bios", nullptr},
		{L"Memorycards", L"Memorycards", nullptr},
		{L"Pad", L"Pad", nullptr},
		{L"R3000A", L"R3000A Core", nullptr},
		{L"COP2/GPU", L"COP2", nullptr},
		{L"Memory", L"Memory", nullptr},
		{L"HwRegs", L"Hardware Regs", nullptr},
		{L"UnknownRegs", L"Unknown Regs", nullptr},
		{L"DmaRegs", L"DMA Regs", nullptr},
		{L"DmaCrl", L"DMA Controller", nullptr},
		{L"Counters", L"Counters", nullptr},
		{L"CDVD", L"CDVD", nullptr},
	};

	const LogSourceDescriptor sifDescriptor = {L"SIF", L"SIF (EE <-> IOP)", nullptr};

	constexpr TraceUnit Ee = TraceUnit::Ee;
	constexpr TraceUnit Iop = TraceUnit::Iop;
	constexpr TraceGroup General = TraceGroup::General;
	constexpr TraceGroup Disasm = TraceGroup::Disasm;
	constexpr TraceGroup Registers = TraceGroup::Registers;
	constexpr TraceGroup Events = TraceGroup::Events;
}

// A prefix does not identify a source: five share "eDis" and three share "eReg". The VIFcodes row
// alone passes a tail, which sets its lines apart from the VIF source's.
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

// The IOP memory source belongs to the Disasm group, whereas the EE one is in General, so the same
// mask bit does not switch both.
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
