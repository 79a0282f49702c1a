// Presets: six graded bundles of speed-related options, from the safest to the most aggressive.
// A preset rebuilds the CPU, GS, speed-hack and game-fix options from their defaults, keeps the
// user's frame limiter, turbo and slow-motion scalars and VU1-thread switch, then sets its own
// speed hacks.
#include "gui/AppConfig.h"

#include "Utilities/Console.h"

#include <wx/colour.h>
#include <wx/intl.h>

namespace
{
struct PresetRow
{
	bool hacks;        // IntcStat, WaitLoop, vuFlagHack
	uint8_t eeCycleRate;
	uint8_t vuCycleSteal;
	bool vuClamping;   // the default VU clamping; off clears vuOverflow, vuExtraOverflow, vuSignOverflow
	const wchar_t* label;  // translated when described
	const wchar_t* colour;
};

const PresetRow presets[AppSettings::MaxPresetIndex + 1] = {
	{false, 0, 0, true, L"Safest", L"Forest GREEN"},
	{true, 0, 0, true, L"Safe (faster)", L"Dark Green"},
	{true, 1, 0, true, L"Balanced", L"Blue"},
	{true, 1, 1, false, L"Aggressive", L"Purple"},
	{true, 2, 1, false, L"Aggressive plus", L"Orange"},
	{true, 2, 2, false, L"Mostly Harmful", L"Red"},
};
} // namespace

bool AppSettings::ApplyPreset(int n)
{
	if (n < 0 || n > MaxPresetIndex)
	{
		Console.PrintLine("DEV Warning: ApplyPreset(%d): index out of range, Aborting.", n);
		return false;
	}
	const PresetRow& row = presets[n];

	const bool vuThread = VmOptions.Speedhacks.vuThread;
	const bool frameLimit = VmOptions.GS.FrameLimitEnable;
	const Fixed100 turbo = Framerate.TurboScalar;
	const Fixed100 slomo = Framerate.SlomoScalar;

	const QuarnConfig defaults;
	Framerate = FramerateSettings();
	Framerate.TurboScalar = turbo;
	Framerate.SlomoScalar = slomo;

	VmOptions.EnablePatches = 1;
	EnableSpeedHacks = true;
	EnableGameFixes = false;

	VmOptions.GS = defaults.GS;
	VmOptions.GS.FrameLimitEnable = frameLimit;
	VmOptions.Gamefixes = defaults.Gamefixes;

	SpeedhackSettings& hacks = VmOptions.Speedhacks;
	hacks.bitset = 0;
	hacks.vuThread = vuThread;
	hacks.EECycleRate = defaults.Speedhacks.EECycleRate;
	hacks.VUCycleSteal = defaults.Speedhacks.VUCycleSteal;

	VmOptions.Cpu = defaults.Cpu;

	hacks.IntcStat = row.hacks;
	hacks.WaitLoop = row.hacks;
	hacks.vuFlagHack = row.hacks;
	hacks.EECycleRate = row.eeCycleRate;
	hacks.VUCycleSteal = row.vuCycleSteal;
	if (!row.vuClamping)
	{
		VmOptions.Cpu.Recompiler.vuOverflow = 0;
		VmOptions.Cpu.Recompiler.vuExtraOverflow = 0;
		VmOptions.Cpu.Recompiler.vuSignOverflow = 0;
	}

	EnablePresets = true;
	PresetIndex = n;
	return true;
}

bool presetLabel(int n, wxString& label, const wchar_t*& colourName)
{
	if (n < 0 || n > AppSettings::MaxPresetIndex)
		return false;
	label = wxString::Format(L"%d - ", n + 1) + wxGetTranslation(presets[n].label);
	colourName = presets[n].colour;
	return true;
}
