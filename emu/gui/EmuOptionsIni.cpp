// The emulator options record in the VM settings file: group "EmuCore" and its subgroups. Every
// key passes the field's current value as default, so a missing key leaves the field as it is.
#include "System/Base/Config.h"

#include "gui/IniInterface.h"
#include "Utilities/Console.h"

namespace
{
// Moves the emulator options between the settings file and their fields in one pass over an
// IniAccessor: the same calls serve reading and writing, so a key and its field are paired in one
// place. LoadSave opens nested IniGroupScope objects, whose lifetimes decide the group a key lands
// in, and hands the MXCSR words and the GS group to helpers. Several fields travel through locals
// and are put back after the call. Range checks act on reading, not on saving. The list below is
// indexed by region mode, 0 for ntsc and 1 for pal, and the null ends it.
const wchar_t* const regionModeNames[] = {L"ntsc", L"pal", nullptr};

// The flag keys of the game-fix word in bit order.
const wchar_t* const gamefixKeys[GamefixId_COUNT] = {
	L"VuAddSubHack", L"VuClipFlagHack", L"FpuCompareHack", L"FpuMulHack", L"FpuNegDivHack", L"XgKickHack",
	L"IPUWaitHack", L"EETimingHack", L"SkipMPEGHack", L"OPHFlagHack", L"DMABusyHack", L"VIFFIFOHack",
	L"VIF1StallHack", L"GIFReverseHack", L"FMVinSoftwareHack",
};

// The key is spelled from the member's own name, so renaming a member also renames its key, and a
// value saved under the old name no longer reaches it. The flag goes in by value and comes back by
// assignment, which also works for bit-fields, to which no plain reference can be bound.
#define INI_BITFLAG(ini, record, name) (record).name = (ini).EntryFlag(L## #name, (record).name, (record).name)

// A frame count or queue depth outside lo..hi would stall or unbound the GS queue.
void clampOnLoad(IniAccessor& ini, const wchar_t* key, int32_t& value, int32_t lo, int32_t hi)
{
	// Saving leaves the value alone. With a range of 1-32, a loaded 0 becomes 1 and a loaded 100
	// becomes 32.
	if (!ini.IsReading() || (value >= lo && value <= hi))
		return;
	const int32_t clamped = value < lo ? lo : hi;
	Console.PrintWarning("(LoadSettings) %s=%d is out of range %d-%d; using %d.",
		wxString(key).utf8_str().data(), value, lo, hi, clamped);
	value = clamped;
}

// Splits a control word into three keys per unit, such as FPU.Roundmode, and rebuilds it from the
// answers. The other bits, among them the exception masks, have no key and pass through unchanged.
// In 0x9FC0 both flags are on and the rounding mode is 0; if the file says Roundmode=3, the result
// is 0xFFC0.
void loadSaveMxcsr(IniAccessor& ini, const wchar_t* unit, uint32_t& mxcsr)
{
	const wxString prefix(unit);
	// Bit 6 denormals-are-zero, bit 15 flush-to-zero, bits 13-14 rounding mode.
	const bool daz = ini.EntryFlag(prefix + L".DenormalsAreZero", mxcsr & (1u << 6), mxcsr & (1u << 6));
	const bool ftz = ini.EntryFlag(prefix + L".FlushToZero", mxcsr & (1u << 15), mxcsr & (1u << 15));
	const unsigned round = (mxcsr >> 13) & 3;
	// The mask keeps the mode within its two bits: a 5 in the file becomes 1 and cannot spill into
	// bit 15, the flush-to-zero flag.
	const unsigned newRound = ini.EntryField(prefix + L".Roundmode", round, round) & 3;
	// The four bits are cleared first, because OR alone could switch a flag on but not off.
	mxcsr = (mxcsr & ~((1u << 6) | (1u << 15) | (3u << 13))) | (daz ? 1u << 6 : 0) | (ftz ? 1u << 15 : 0) | (newRound << 13);
}

void loadSaveGs(IniAccessor& ini, GsSettings& gs)
{
	IniGroupScope scope(ini, L"GS");
	ini.Entry(L"SynchronousMTGS", gs.SynchronousMTGS, gs.SynchronousMTGS);
	ini.Entry(L"DisableOutput", gs.DisableOutput, gs.DisableOutput);
	unsigned queue = unsigned(gs.VsyncQueueSize);
	ini.Entry(L"VsyncQueueSize", queue, queue);
	// A value above 0x7FFFFFFF would turn negative in the signed field and be clamped to the low
	// end. Capped first, 4294967295 becomes 2147483647 and then 32 instead of 1.
	gs.VsyncQueueSize = int32_t(queue > 0x7FFFFFFFu ? 0x7FFFFFFFu : queue);
	clampOnLoad(ini, L"VsyncQueueSize", gs.VsyncQueueSize, 1, 32);
	ini.Entry(L"FrameLimitEnable", gs.FrameLimitEnable, gs.FrameLimitEnable);
	ini.Entry(L"FrameSkipEnable", gs.FrameSkipEnable, gs.FrameSkipEnable);
	ini.Entry(L"VsyncEnable", gs.VsyncEnable, gs.VsyncEnable);
	ini.Entry(L"ManagedVsync", gs.ManagedVsync, gs.ManagedVsync);
	ini.Entry(L"LimitScalar", gs.LimitScalar, gs.LimitScalar);
	ini.Entry(L"FramerateNTSC", gs.FramerateNTSC, gs.FramerateNTSC);
	ini.Entry(L"FrameratePAL", gs.FrameratePAL, gs.FrameratePAL);
	int region = gs.DefaultRegionMode;
	ini.EntryEnum(L"DefaultRegionMode", region, regionModeNames, region);
	gs.DefaultRegionMode = region;
	// The entries hold references, so the loop writes straight into gs. Both counts are capped
	// like the queue size and then limited to 1-60.
	const struct
	{
		const wchar_t* key;
		int32_t& value;
	} frames[] = {{L"FramesToDraw", gs.FramesToDraw}, {L"FramesToSkip", gs.FramesToSkip}};
	for (const auto& f : frames)
	{
		unsigned v = unsigned(f.value);
		ini.Entry(f.key, v, v);
		f.value = int32_t(v > 0x7FFFFFFFu ? 0x7FFFFFFFu : v);
		clampOnLoad(ini, f.key, f.value, 1, 60);
	}
}
} // namespace

// The braces are part of the file format: a scope closes at the end of its block, so a line moved
// out of it would be read and written under another group.
void QuarnConfig::LoadSave(IniAccessor& ini)
{
	{
		IniGroupScope core(ini, L"EmuCore");
		INI_BITFLAG(ini, *this, CdvdVerboseReads);
		INI_BITFLAG(ini, *this, CdvdDumpBlocks);
		INI_BITFLAG(ini, *this, EnablePatches);
		INI_BITFLAG(ini, *this, EnableCheats);
		INI_BITFLAG(ini, *this, EnableWideScreenPatches);
		INI_BITFLAG(ini, *this, ConsoleToStdio);
		INI_BITFLAG(ini, *this, HostFs);
		INI_BITFLAG(ini, *this, BackupSavestate);
		INI_BITFLAG(ini, *this, McdEnableEjection);
		INI_BITFLAG(ini, *this, MultitapPort0_Enabled);
		INI_BITFLAG(ini, *this, MultitapPort1_Enabled);

		{
			IniGroupScope scope(ini, L"Speedhacks");
			SpeedhackSettings& s = Speedhacks;
			s.EECycleRate = uint8_t(ini.EntryField(L"EECycleRate", s.EECycleRate, s.EECycleRate));
			s.VUCycleSteal = uint8_t(ini.EntryField(L"VUCycleSteal", s.VUCycleSteal, s.VUCycleSteal));
			INI_BITFLAG(ini, s, fastCDVD);
			INI_BITFLAG(ini, s, IntcStat);
			INI_BITFLAG(ini, s, WaitLoop);
			INI_BITFLAG(ini, s, vuFlagHack);
			INI_BITFLAG(ini, s, vuThread);
		}

		{
			IniGroupScope scope(ini, L"CPU");
			loadSaveMxcsr(ini, L"FPU", Cpu.sseMXCSR);
			loadSaveMxcsr(ini, L"VU", Cpu.sseVUMXCSR);

			// Opened while the CPU scope is still alive, so this group nests inside it, under
			// EmuCore and CPU.
			IniGroupScope rec(ini, L"Recompiler");
			CpuSettings::RecompilerOptions& r = Cpu.Recompiler;
			INI_BITFLAG(ini, r, EnableEE);
			INI_BITFLAG(ini, r, EnableIOP);
			INI_BITFLAG(ini, r, EnableEECache);
			INI_BITFLAG(ini, r, EnableVU0);
			INI_BITFLAG(ini, r, EnableVU1);
			INI_BITFLAG(ini, r, UseMicroVU0);
			INI_BITFLAG(ini, r, UseMicroVU1);
			INI_BITFLAG(ini, r, vuOverflow);
			INI_BITFLAG(ini, r, vuExtraOverflow);
			INI_BITFLAG(ini, r, vuSignOverflow);
			INI_BITFLAG(ini, r, vuUnderflow);
			INI_BITFLAG(ini, r, fpuOverflow);
			INI_BITFLAG(ini, r, fpuExtraOverflow);
			INI_BITFLAG(ini, r, fpuFullMode);
			INI_BITFLAG(ini, r, StackFrameChecks);
			INI_BITFLAG(ini, r, PreBlockCheckEE);
			INI_BITFLAG(ini, r, PreBlockCheckIOP);
		}

		loadSaveGs(ini, GS);

		{
			IniGroupScope scope(ini, L"Gamefixes");
			// Relies on gamefixKeys following the order of GamefixId; a name out of place would
			// switch a different fix.
			for (int id = 0; id < GamefixId_COUNT; id++)
			{
				const bool on = Gamefixes.Get(GamefixId(id));
				Gamefixes.Set(GamefixId(id), ini.EntryFlag(gamefixKeys[id], on, on));
			}
		}

		{
			IniGroupScope scope(ini, L"Profiler");
			INI_BITFLAG(ini, Profiler, Enabled);
			INI_BITFLAG(ini, Profiler, RecBlocks_EE);
			INI_BITFLAG(ini, Profiler, RecBlocks_IOP);
			INI_BITFLAG(ini, Profiler, RecBlocks_VU0);
			INI_BITFLAG(ini, Profiler, RecBlocks_VU1);
		}

		{
			IniGroupScope scope(ini, L"TraceLog");
			bool enabled = Trace.Enabled != 0;
			ini.Entry(L"Enabled", enabled, enabled);
			Trace.Enabled = enabled;
			// The bit sets pass through int and return as the same 32 bits: 0x80000000 goes in as
			// -2147483648 and comes back unchanged.
			int ee = int(Trace.EEbitset), iop = int(Trace.IOPbitset);
			ini.Entry(L"EE.bitset", ee, ee);
			ini.Entry(L"IOP.bitset", iop, iop);
			Trace.EEbitset = uint32_t(ee);
			Trace.IOPbitset = uint32_t(iop);
		}
	}
	ini.Flush();
}
