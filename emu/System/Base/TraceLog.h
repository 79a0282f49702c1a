// The log sources: the EE and IOP trace-log sources (activity test of each source: master
// switch, its own flag, its unit's switch and its group's bit; the line prefix with the unit's pc
// and cycle), the console log sources of the log window, and the tables and INI keys of both.
#pragma once

#include "Utilities/Console.h"

#include <array>
#include <cstdint>

enum class TraceUnit
{
	Ee,
	Iop,
};

// Bit of the unit's group mask ("EE.bitset", "IOP.bitset") that a source needs besides bit 0.
enum class TraceGroup : uint32_t
{
	General = 0,
	Disasm = 1,
	Registers = 2,
	Events = 3,
};

// The pc and cycle counter of a unit, which start its trace lines; each unit's register file sets
// its own at start-up (a TraceUnitClockSetter beside it), zeros until then.
struct TraceUnitClock
{
	const uint32_t* pc;
	const uint32_t* cycle;
};
extern TraceUnitClock traceUnitClocks[2];

struct TraceUnitClockSetter
{
	TraceUnitClockSetter(TraceUnit unit, const uint32_t* pc, const uint32_t* cycle)
	{
		traceUnitClocks[static_cast<int>(unit)] = {pc, cycle};
	}
};

class UnitTraceSource : public TraceLogSource
{
public:
	TraceUnit Unit;
	TraceGroup Group;
	const char* Prefix;      // padded to four characters in the line prefix
	const char* PrefixTail;  // appended after the prefix ("vifCode_"), or empty

	UnitTraceSource(const LogSourceDescriptor& descriptor, TraceUnit unit, TraceGroup group, const char* prefix,
		const char* prefixTail = "")
		: TraceLogSource(descriptor), Unit(unit), Group(group), Prefix(prefix), PrefixTail(prefixTail)
	{
	}

	// "EE" or "IOP", with ".Disasm", ".Registers" or ".Events" for a grouped source.
	wxString GetCategory() const override;
	bool IsActive() const override;
	void ApplyPrefix(FastFormatNarrow& buffer) const override;
	// The text and a line end to the emulator log, flushed; nothing while no log is open.
	void DoWrite(const char* text) const override;
};

// The "SIF" source: its own flag alone decides.
class SifTraceSource : public TraceLogSource
{
public:
	using TraceLogSource::TraceLogSource;
	void DoWrite(const char* text) const override;
};

enum EeTraceSourceId
{
	EeTraceBios, EeTraceMemory, EeTraceGIFtags, EeTraceVIFcodes, EeTraceMSKPATH3, EeTraceR5900, EeTraceCOP0,
	EeTraceFPU, EeTraceVUmacro, EeTraceCache, EeTraceHwRegs, EeTraceUnknownRegs, EeTraceDmaRegs, EeTraceIPU,
	EeTraceDmaCtrl, EeTraceCounters, EeTraceMFIFO, EeTraceVIF, EeTraceGIF, EeTraceCount
};

enum IopTraceSourceId
{
	IopTraceBios, IopTraceMemorycards, IopTracePad, IopTraceR3000A, IopTraceCOP2, IopTraceMemory, IopTraceHwRegs,
	IopTraceUnknownRegs, IopTraceDmaRegs, IopTraceDmaCrl, IopTraceCounters, IopTraceCDVD, IopTraceCount
};

extern UnitTraceSource eeTraceSources[EeTraceCount];
extern UnitTraceSource iopTraceSources[IopTraceCount];
extern SifTraceSource sifTraceSource;

// The 32 trace sources in the order of the "TraceLogSources" settings group.
const std::array<TraceLogSource*, 32>& traceLogSourceTable();

// The emulator log ("emuLog.txt") of the trace sources and the console copy; null while no log is
// open. Opened and moved by the settings of the front end.
extern FILE* emuLogFile;

// Console log sources of the EE program's text and of the debug channel's text.
extern LogSource ConsoleLogEEout;
extern LogSource ConsoleLogDECI2;
// The console log source "IOPout": IOP program text is shown only while it is enabled.
extern LogSource ConsoleLogIOPout;
// The "EErecPerf" log source (the recompiler's performance notes).
extern LogSource ConsoleLogEErecPerf;
// Console sources of the executor's events and of the ELF loader.
extern LogSource ConsoleLogSysEvents;
extern LogSource ConsoleLogELF;

// The log window's console sources: eight slots, null for a separator. Menu id = 256 + slot.
constexpr int ConsoleLogSourceSlots = 8;
const std::array<LogSource*, ConsoleLogSourceSlots>& consoleLogSourceTable();
// The enabled flag of each slot at start-up ("EEout" and "IOPout" on).
bool consoleLogSourceDefault(int slot);

// Settings key of a source: category, ".", short name. A "/" in the short name is left out, since
// the settings file reads "/" as a group separator ("COP2/GPU" is stored as "COP2GPU").
wxString logSourceIniKey(const LogSourceBase& source);
