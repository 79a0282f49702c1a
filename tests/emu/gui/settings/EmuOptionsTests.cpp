// The emulator options record: defaults, comparison, the game-fix list, normalisation, the VM
// settings file's text forms and the range clamps on load; and the presets.
#include "SettingsTestSupport.h"

#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <wx/colour.h>

namespace
{
std::string utf8(const wxString& s)
{
	return std::string(s.utf8_str());
}

TEST(EmuOptions, DefaultWords)
{
	const QuarnConfig c;
	// Whole words are compared, so a changed default or a moved bit fails here. In the recompiler
	// word, 0x47F is bits 0 to 6 and bit 10, which turns on the first overflow clamp for both the
	// VU and the FPU.
	EXPECT_EQ(c.bitset, 0xC4u);
	EXPECT_EQ(c.Cpu.Recompiler.bitset, 0x47Fu);
	// 0xFFC0 is the six exception masks (0x1F80), rounding towards zero (3 << 13), flush to zero
	// (bit 15) and denormals are zero (bit 6).
	EXPECT_EQ(c.Cpu.sseMXCSR, 0xFFC0u);
	EXPECT_EQ(c.Cpu.sseVUMXCSR, 0xFFC0u);
	EXPECT_EQ(c.Speedhacks.bitset, 0x0Eu);
	EXPECT_EQ(c.Gamefixes.bitset, 0u);
	EXPECT_EQ(c.Profiler.bitset, 0xFFFFFFFEu);
	EXPECT_TRUE(c.GS.FrameLimitEnable);
	EXPECT_EQ(c.GS.FramerateNTSC.Value, 5994);
	EXPECT_TRUE(c.IsMultitapEnabled(0) == false && c.IsMultitapEnabled(1) == false);
}

TEST(EmuOptions, TheUnstoredFastBootBitTakesPartInTheComparison)
{
	QuarnConfig a, b;
	EXPECT_EQ(a, b);
	b.FastBoot = 1;
	EXPECT_NE(a, b);
	b = a;
	b.BiosFilename = L"/bios/scph.bin";
	EXPECT_NE(a, b);
	// Paths are compared by the file they name: the detour through ".." resolves to the same one,
	// so the records are equal again.
	a.BiosFilename = L"/bios/../bios/scph.bin";
	EXPECT_EQ(a, b);
}

TEST(EmuOptions, GamefixListSetsMatchingNamesWithoutCase)
{
	GamefixSettings fixes;
	// Both '|' and ',' separate names. The empty piece between the two commas and the unknown
	// "Bogus" set nothing and do not stop the rest.
	fixes.SetFromList(L"vuaddsub|FpuMul,,Bogus");
	EXPECT_EQ(fixes.bitset, (1u << Fix_VuAddSub) | (1u << Fix_FpuMul));
	// A second list adds to the first instead of replacing it, so FpuMul is still set afterwards.
	fixes.SetFromList(L"eetiming");
	EXPECT_TRUE(fixes.EETimingHack);
	EXPECT_TRUE(fixes.Get(Fix_FpuMul));
}

struct NormalizeCase
{
	uint32_t recompiler;  // input bits
	uint32_t expected;
};

class CpuNormalize : public ::testing::TestWithParam<NormalizeCase>
{
};

// Bits: 6 vuOverflow, 7 vuExtraOverflow, 8 vuSignOverflow, 9 vuUnderflow, 10 fpuOverflow,
// 11 fpuExtraOverflow, 12 fpuFullMode.
TEST_P(CpuNormalize, ClampingNests)
{
	CpuSettings cpu;
	// A stronger clamp counts only with the weaker ones below it. Full mode alone (bit 12) becomes
	// plain overflow (bit 10), and bits 6 and 8 without bit 7 lose bit 8, while an unbroken run
	// such as bits 10 to 12 stays.
	cpu.Recompiler.bitset = GetParam().recompiler;
	cpu.Normalize();
	EXPECT_EQ(cpu.Recompiler.bitset, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Combinations, CpuNormalize,
	::testing::Values(NormalizeCase{1u << 12, 1u << 10}, NormalizeCase{3u << 10, 3u << 10},
		NormalizeCase{7u << 10, 7u << 10}, NormalizeCase{1u << 11, 1u << 10},
		NormalizeCase{(1u << 6) | (1u << 8), 1u << 6}, NormalizeCase{(1u << 6) | (1u << 7), (1u << 6) | (1u << 7)},
		NormalizeCase{(1u << 7) | (1u << 9), 1u << 6}, NormalizeCase{0, 0}));

TEST(CpuNormalize, MxcsrGetsTheMasksAndLosesTheStatusBits)
{
	CpuSettings cpu;
	// 0x0001 is one status flag: it is cleared and the masks 0x1F80 are added. From 0xFFFF just
	// the six low status bits go, leaving 0xFFC0.
	cpu.sseMXCSR = 0x0001;
	cpu.sseVUMXCSR = 0xFFFF;
	cpu.Normalize();
	EXPECT_EQ(cpu.sseMXCSR, 0x1F80u);
	EXPECT_EQ(cpu.sseVUMXCSR, 0xFFC0u);
}

// ---- the VM settings file -----------------------------------------------------------------------------

QuarnConfig loadFrom(const wxString& text, const QuarnConfig& start = QuarnConfig())
{
	IniText ini(text);
	QuarnConfig c = start;
	IniReader reader(ini.config.get());
	c.LoadSave(reader);
	return c;
}

TEST(VmSettingsFile, ANonDefaultRecordRoundTrips)
{
	// The values are chosen away from the defaults so that a field lost on the way to the file or
	// back makes the records differ.
	QuarnConfig c;
	c.bitset = 0xFDF;  // every stored bit but FastBoot (bit 5)
	c.Cpu.Recompiler.bitset = 0x1FFFF;
	c.Cpu.sseMXCSR = 0x1F80 | (2u << 13);
	c.Cpu.sseVUMXCSR = 0x1F80 | (1u << 6);
	c.Speedhacks.bitset = 0x1F;
	c.Speedhacks.EECycleRate = 2;
	c.Speedhacks.VUCycleSteal = 3;
	c.Gamefixes.bitset = 0x7FFF;
	c.Profiler.Enabled = 1;
	c.Profiler.RecBlocks_IOP = 0;
	c.Trace = TraceLogSettings{1, 0xF, 0x80000001};
	c.GS.SynchronousMTGS = true;
	c.GS.VsyncQueueSize = 7;
	c.GS.FrameLimitEnable = false;
	c.GS.DefaultRegionMode = 1;
	c.GS.FramesToDraw = 5;
	c.GS.FramesToSkip = 9;
	c.GS.LimitScalar = Fixed100::FromRaw(150);
	c.GS.FramerateNTSC = Fixed100::FromRaw(6000);

	IniText ini;
	{
		// LoadSave is one function for both directions and may change its record, so a copy is
		// written. The inner block ends the writer before the text is read.
		IniWriter writer(ini.config.get());
		QuarnConfig copy = c;
		copy.LoadSave(writer);
	}
	const QuarnConfig back = loadFrom(ini.Text());
	EXPECT_EQ(back, c) << utf8(ini.Text());
	EXPECT_EQ(utf8(ini.Read(L"/EmuCore/GS/DefaultRegionMode")), "pal");
	EXPECT_EQ(utf8(ini.Read(L"/EmuCore/CPU/FPU.Roundmode")), "2");
	// The word is stored as a signed number: 0x80000001 is 2147483649, and less 4294967296 that is
	// -2147483647. The round trip above shows that it reads back as the same bits.
	EXPECT_EQ(utf8(ini.Read(L"/EmuCore/TraceLog/IOP.bitset")), "-2147483647");
}

TEST(VmSettingsFile, MissingGroupsLeaveTheFieldsAsTheyWere)
{
	QuarnConfig start;
	start.Gamefixes.bitset = 0x41;
	const QuarnConfig c = loadFrom(L"[EmuCore]\nEnableCheats=enabled\n", start);
	EXPECT_EQ(c.Gamefixes.bitset, 0x41u);
	EXPECT_TRUE(c.EnableCheats);
	EXPECT_EQ(c.Cpu, start.Cpu);
}

TEST(VmSettingsFile, SubFieldsKeepTheirLowBits)
{
	// The fields are narrower than the stored numbers. 7 keeps its two low bits and gives 3; 258
	// is 0x102, and its low bits give 2.
	const QuarnConfig c = loadFrom(L"[EmuCore/CPU]\nFPU.Roundmode=7\n[EmuCore/Speedhacks]\nEECycleRate=258\n");
	EXPECT_EQ((c.Cpu.sseMXCSR >> 13) & 3, 3u);
	EXPECT_EQ(c.Speedhacks.EECycleRate, 2);
}

TEST(VmSettingsFile, ACapitalisedRegionKeepsThePreviousRegionWithAWarning)
{
	QuarnConfig start;
	// 1 is the region written as "pal". The names are matched with their case, unlike the game-fix
	// names, so "NTSC" is not recognised and the 1 stays.
	start.GS.DefaultRegionMode = 1;
	ConsoleCapture capture;
	const QuarnConfig c = loadFrom(L"[EmuCore/GS]\nDefaultRegionMode=NTSC\n", start);
	EXPECT_EQ(c.GS.DefaultRegionMode, 1);
	EXPECT_NE(capture.Text().find("Unrecognized value 'NTSC'"), std::string::npos);
}

struct ClampCase
{
	const wchar_t* key;
	const wchar_t* stored;
	int32_t expected;
};

class VmSettingsClamp : public ::testing::TestWithParam<ClampCase>
{
};

TEST_P(VmSettingsClamp, GsQueueAndFrameCountsAreClampedOnLoadWithALogLine)
{
	const ClampCase& c = GetParam();
	ConsoleCapture capture;
	const QuarnConfig cfg = loadFrom(wxString::Format(L"[EmuCore/GS]\n%s=%s\n", c.key, c.stored));
	const wxString key(c.key);
	// A key other than the first two is read from FramesToSkip, so a new key in the table needs
	// its own branch here.
	const int32_t value = key == L"VsyncQueueSize" ? cfg.GS.VsyncQueueSize
		: key == L"FramesToDraw" ? cfg.GS.FramesToDraw : cfg.GS.FramesToSkip;
	EXPECT_EQ(value, c.expected);
	// A log line is expected exactly when the stored text differs from the result: "33" gives 32
	// and a line, "32" gives none. The comparison is on text, so the table's numbers must be
	// written in plain decimal.
	const bool changed = wxString(c.stored) != wxString::Format(L"%d", c.expected);
	EXPECT_EQ(capture.Text().find("out of range") != std::string::npos, changed);
}

// The limits are 1 to 32 for the queue and 1 to 60 for the frame counts. 4000000000 does not fit a
// signed 32-bit number and must still end at the upper limit, not wrap to a negative one and end
// at 1.
INSTANTIATE_TEST_SUITE_P(Ranges, VmSettingsClamp,
	::testing::Values(ClampCase{L"VsyncQueueSize", L"0", 1}, ClampCase{L"VsyncQueueSize", L"4000000000", 32},
		ClampCase{L"VsyncQueueSize", L"33", 32}, ClampCase{L"VsyncQueueSize", L"32", 32},
		ClampCase{L"FramesToDraw", L"0", 1}, ClampCase{L"FramesToDraw", L"61", 60},
		ClampCase{L"FramesToDraw", L"60", 60}, ClampCase{L"FramesToSkip", L"0", 1},
		ClampCase{L"FramesToSkip", L"1000", 60}, ClampCase{L"FramesToSkip", L"1", 1}));

// ---- presets -------------------------------------------------------------------------------------------

struct PresetCase
{
	int index;
	bool hacks;
	uint8_t eeRate, vuSteal;
	bool vuClamping;
};

class Presets : public ::testing::TestWithParam<PresetCase>
{
};

TEST_P(Presets, SetExactlyTheirOptions)
{
	const PresetCase& p = GetParam();
	AppSettings conf;
	// A user's record far from the defaults.
	QuarnConfig& vm = conf.VmOptions;
	// The starting values differ from what the presets give, so an option that a preset forgets to
	// set shows up in the comparison.
	vm.bitset = 0xC4 & ~4u;               // patches off
	vm.EnableCheats = 1;
	vm.Speedhacks.bitset = 0x1F;          // everything, fastCDVD and vuThread included
	vm.Speedhacks.EECycleRate = 2;
	vm.Gamefixes.bitset = 0x7FFF;
	vm.Cpu.Recompiler.bitset = 0;
	vm.Cpu.sseMXCSR = 0x1F80;
	vm.GS.SynchronousMTGS = true;
	vm.GS.FrameLimitEnable = false;
	vm.Profiler.bitset = 3;
	vm.Trace.Enabled = 1;
	conf.Framerate.NominalScalar = Fixed100::FromRaw(90);
	conf.Framerate.TurboScalar = Fixed100::FromRaw(300);
	conf.Framerate.SlomoScalar = Fixed100::FromRaw(25);
	conf.Framerate.SkipOnLimit = true;
	conf.EnableSpeedHacks = false;
	conf.EnableGameFixes = true;

	ASSERT_TRUE(conf.ApplyPreset(p.index));

	// The expected record starts from the defaults. The user's cheats, profiler, trace and frame
	// limiter are put back by hand because a preset leaves them alone; what is not named here,
	// such as the game fixes and SynchronousMTGS, must have returned to its default.
	QuarnConfig expected;
	// These bits are copied from the result itself, so the comparison says nothing about them
	// except for the two set next: patches must have been turned on, and cheats must have stayed
	// on.
	expected.bitset = vm.bitset;  // the other option bits stay
	expected.EnablePatches = 1;
	expected.EnableCheats = 1;
	expected.Profiler.bitset = 3;
	expected.Trace.Enabled = 1;
	expected.GS.FrameLimitEnable = false;
	expected.Speedhacks.bitset = 0;
	// The VU thread is on even in preset 0, which has the other hacks off. fastCDVD was set in the
	// user's record and must be cleared.
	expected.Speedhacks.vuThread = 1;
	expected.Speedhacks.IntcStat = expected.Speedhacks.WaitLoop = expected.Speedhacks.vuFlagHack = p.hacks;
	expected.Speedhacks.EECycleRate = p.eeRate;
	expected.Speedhacks.VUCycleSteal = p.vuSteal;
	// Presets 3 to 5 turn off just the VU clamps; the FPU clamp keeps its default.
	if (!p.vuClamping)
		expected.Cpu.Recompiler.vuOverflow = expected.Cpu.Recompiler.vuExtraOverflow = expected.Cpu.Recompiler.vuSignOverflow = 0;
	EXPECT_EQ(vm, expected);
	// The nominal speed goes from 90 back to 100, while the turbo and slow-motion speeds stay the
	// user's.
	EXPECT_EQ(conf.Framerate.NominalScalar.Value, 100);
	EXPECT_EQ(conf.Framerate.TurboScalar.Value, 300);
	EXPECT_EQ(conf.Framerate.SlomoScalar.Value, 25);
	EXPECT_FALSE(conf.Framerate.SkipOnLimit);
	EXPECT_TRUE(conf.EnableSpeedHacks);
	EXPECT_FALSE(conf.EnableGameFixes);
	EXPECT_TRUE(conf.EnablePresets);
	EXPECT_EQ(conf.PresetIndex, p.index);
}

INSTANTIATE_TEST_SUITE_P(Table, Presets,
	::testing::Values(PresetCase{0, false, 0, 0, true}, PresetCase{1, true, 0, 0, true}, PresetCase{2, true, 1, 0, true},
		PresetCase{3, true, 1, 1, false}, PresetCase{4, true, 2, 1, false}, PresetCase{5, true, 2, 2, false}));

TEST(PresetsEdges, AnIndexAboveFiveChangesNothingAndDescribesNothing)
{
	AppSettings conf;
	conf.VmOptions.Speedhacks.EECycleRate = 2;
	ConsoleCapture capture;
	// The presets run from 0 to 5, so 6 is the first index outside. It must be refused before a
	// single option is touched, and the description below must leave its outputs alone in the same
	// way.
	EXPECT_FALSE(conf.ApplyPreset(6));
	EXPECT_EQ(conf.VmOptions.Speedhacks.EECycleRate, 2);
	EXPECT_FALSE(conf.EnablePresets);
	EXPECT_NE(capture.Text().find("DEV Warning: ApplyPreset(6): index out of range, Aborting."), std::string::npos);

	wxString label = L"unchanged";
	wxColour colour;
	EXPECT_FALSE(presetDescribe(6, label, colour));
	EXPECT_EQ(utf8(label), "unchanged");
	ASSERT_TRUE(presetDescribe(2, label, colour));
	// The label counts from one, so index 2 is shown as 3.
	EXPECT_EQ(utf8(label), "3 - Balanced");
	EXPECT_EQ(colour, wxColour(0, 0, 255));
}

TEST(PresetsEdges, ThreeAfterFiveGivesTheAggressiveRates)
{
	AppSettings conf;
	// Preset 5 leaves both rates at 2. Preset 3 must bring them down to 1 and not keep the higher
	// values, while the VU clamp, off in both, stays off.
	conf.ApplyPreset(5);
	conf.ApplyPreset(3);
	EXPECT_EQ(conf.VmOptions.Speedhacks.EECycleRate, 1);
	EXPECT_EQ(conf.VmOptions.Speedhacks.VUCycleSteal, 1);
	EXPECT_FALSE(conf.VmOptions.Cpu.Recompiler.vuOverflow);
}
} // namespace
