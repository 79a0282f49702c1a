// The front end's core thread taking settings: the per-game settings of a game database record,
// the window title with the game's name, status, fixes, patches and cheats, the settings apply
// that hands the options to the core thread, and the recompiler failures switched off in the
// options with their dialog headings.
#include "AppTestSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/RecordingVuProvider.h"

#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "cdvd/CdvdDrive.h"
#include "System/PluginManager.h"
#include "System/Plugins.h"
#include "gui/AppCoreThread.h"
#include "gui/AppPluginManager.h"
#include "gui/AppServices.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
void writeFile(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

// A scratch home and program folder with a settings record of its own; everything it changed
// goes back at the end.
class CoreSettings : public ::testing::Test
{
protected:
	TempFolder home;
	std::string savedHome;
	QuarnConfig savedConfig = g_emuConfig;

	void SetUp() override
	{
		if (const char* h = std::getenv("HOME"))
			savedHome = h;
		setenv("HOME", home.path.c_str(), 1);
		std::filesystem::create_directories(home.File("program/cheats"));
		appSetProgramFolder(wxDirName(wxString::FromUTF8(home.File("program").c_str())));
		appSetSettings(std::make_shared<AppSettings>());
	}
	void TearDown() override
	{
		{
			std::lock_guard<std::recursive_mutex> lock(cdvdElfInfoMutex);
			BootElfCrc = 0;
			BootDiscSerial.clear();
		}
		Patch_FromGameDbBlock(wxString(), nullptr);
		cheatCount = 0;
		g_emuConfig = savedConfig;
		appSetSettings(nullptr);
		setenv("HOME", savedHome.c_str(), 1);
	}
};

TEST_F(CoreSettings, TheRecordsGameSettingsChangeTheOptionsAndAreCounted)
{
	GameDbRecord game;
	game.serial = L"SLUS-20001";
	for (const auto& kv : std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>{{L"eeRoundMode", L"1"},
			 {L"vuRoundMode", L"7"}, {L"eeClampMode", L"2"}, {L"vuClampMode", L"3"}, {L"mvuFlagSpeedHack", L"0"},
			 {L"XGKickHack", L"1"}, {L"EETimingHack", L"0"}})
		game.SetString(kv.first, kv.second);
	QuarnConfig options;
	options.Gamefixes.Set(Fix_EETiming);
	ConsoleCapture console;
	// A VU round mode of 7 is out of range: not applied, not counted.
	EXPECT_EQ(gameDbApplySettings(game, options, true), 6);
	EXPECT_EQ(options.Cpu.sseMXCSR & 0x6000u, 1u << 13);
	EXPECT_EQ(options.Cpu.sseVUMXCSR, QuarnConfig().Cpu.sseVUMXCSR);
	EXPECT_TRUE(options.Cpu.Recompiler.fpuOverflow && options.Cpu.Recompiler.fpuExtraOverflow);
	EXPECT_FALSE(options.Cpu.Recompiler.fpuFullMode);
	EXPECT_TRUE(options.Cpu.Recompiler.vuSignOverflow);
	EXPECT_FALSE(options.Speedhacks.vuFlagHack);
	EXPECT_TRUE(options.Gamefixes.Get(Fix_XGKick));
	EXPECT_FALSE(options.Gamefixes.Get(Fix_EETiming));
	const std::string text = console.Text();
	EXPECT_NE(text.find("(GameDB) Changing EE/FPU roundmode to 1 [NegativeInfinity]"), std::string::npos) << text;
	EXPECT_NE(text.find("(GameDB) Changing VU0/VU1 clamp mode [mode=3]"), std::string::npos) << text;
	EXPECT_NE(text.find("(GameDB) Enabled Gamefix: XGKickHack"), std::string::npos) << text;
	EXPECT_NE(text.find("(GameDB) Disabled Gamefix: EETimingHack"), std::string::npos) << text;

	// Quiet when the game did not change; a record without data changes nothing.
	ConsoleCapture quiet;
	EXPECT_EQ(gameDbApplySettings(game, options, false), 6);
	EXPECT_TRUE(quiet.Text().empty()) << quiet.Text();
	EXPECT_EQ(gameDbApplySettings(GameDbRecord(), options, true), 0);
}

TEST_F(CoreSettings, TheTitleNamesTheGameWithItsFixesPatchesAndCheats)
{
	AppCoreThread& core = appCoreThread();
	core.ChangeSettings(appSettings().VmOptions);
	EXPECT_EQ(core.GetTitle(), L"Booting PS2 BIOS... ");

	// The user's edited copy of the database, which the first load reads.
	const wxFileName db = appGetGameDbUserFile();
	std::filesystem::create_directories(std::string(db.GetPath().utf8_str()));
	writeFile(std::string(db.GetFullPath().utf8_str()),
		"Serial = SLUS-20001\n"
		"Name   = Test Game\n"
		"Region = NTSC-U\n"
		"Compat = 5\n"
		"eeClampMode = 3\n"
		"[patches = 1234abcd]\n"
		"patch=0,EE,00100000,word,1\n"
		"patch=1,EE,00100004,word,2\n"
		"[/patches]\n");
	writeFile(home.File("program/cheats/1234ABCD.pnach"), "comment=two cheats\npatch=1,EE,00200000,word,3\npatch=1,EE,00200004,word,4\n");
	{
		std::lock_guard<std::recursive_mutex> lock(cdvdElfInfoMutex);
		BootElfCrc = 0x1234abcd;
		BootDiscSerial = L"SLUS-20001";
	}
	AppSettings& conf = appSettings();
	conf.Folders.ApplyDefaults();
	conf.VmOptions.EnablePatches = true;
	conf.VmOptions.EnableCheats = true;
	ConsoleCapture console;
	core.ChangeSettings(conf.VmOptions);
	EXPECT_EQ(core.GetTitle(), L"Test Game (NTSC-U) [SLUS-20001] [Status = Playable] [1 Fixes] [2 Patches] [2 Cheats]");
	EXPECT_EQ(patchCount, 2);
	EXPECT_EQ(cheatCount, 2);
	EXPECT_NE(console.Text().find("(GameDB) Patches Loaded: 2"), std::string::npos) << console.Text();
	// The record's clamp mode is in force, the settings' own options unchanged.
	EXPECT_TRUE(g_emuConfig.Cpu.Recompiler.fpuFullMode);
	EXPECT_FALSE(conf.VmOptions.Cpu.Recompiler.fpuFullMode);

	// Patches switched off: the game's patches go, and so does its fixes part.
	conf.VmOptions.EnablePatches = false;
	core.ChangeSettings(conf.VmOptions);
	EXPECT_EQ(core.GetTitle(), L"Test Game (NTSC-U) [SLUS-20001] [Status = Playable] [2 Cheats]");
	EXPECT_EQ(patchCount, 0);
	EXPECT_FALSE(g_emuConfig.Cpu.Recompiler.fpuFullMode);
}

TEST_F(CoreSettings, TheApplyHandsTheOptionsToTheCoreThreadWithItsOverrides)
{
	AppSettings& conf = appSettings();
	conf.EnableSpeedHacks = false;
	conf.VmOptions.Speedhacks.WaitLoop = true;
	// The test's own output stays where it is: the program log's writers are not installed.
	void (*enableLogging)() = appEnableAllLogging;
	void (*disableLogging)() = appDisableDiskLogging;
	appEnableAllLogging = appDisableDiskLogging = [] {};
	appApplySettings(nullptr);
	appEnableAllLogging = enableLogging;
	appDisableDiskLogging = disableLogging;
	// The options in force are the core thread's: the switched-off speed hacks are cleared there.
	EXPECT_EQ(g_emuConfig.Speedhacks.bitset, 0u);
	EXPECT_TRUE(conf.VmOptions.Speedhacks.WaitLoop);
	EXPECT_EQ(g_emuConfig.BiosFilename, conf.BiosFilePath().GetFullPath());
}

TEST_F(CoreSettings, SaveSinglePluginHoldsTheMachineWithTheKindClosedUntilTheScopeEnds)
{
	// The application's executor runs the hold (the exit test, last, shuts it down).
	SysExecutorWorker& executor = appGetApp()->GetExecutor();
	if (!static_cast<Threading::qnThread&>(executor).IsRunning())
		executor.Start();
	wxString paths[PluginKindCount];
	for (int kind = 0; kind < PluginKindCount; kind++)
		paths[kind] = wxString::FromUTF8(QUARN_BUILD_DIR "/plugins/") + pluginKinds[kind].shortname + L"standin.so";
	ThePluginManager.Load(paths);
	ASSERT_TRUE(ThePluginManager.AllLoaded());
	ConsoleCapture console;
	{
		CoreThreadPauseScope held(new SysExecEvent_SaveSinglePlugin(PluginGS));
		EXPECT_TRUE(pluginStateCopyActive) << "the executor holds the machine for the replacement";
		EXPECT_FALSE(ThePluginManager.IsOpen(PluginGS));
		held.AllowResume();
	}
	EXPECT_TRUE(pumpUntil([] { return !pluginStateCopyActive; }));
	// No machine state: nothing was saved, so nothing is recovered.
	EXPECT_EQ(console.Text().find("Suspending single plugin"), std::string::npos) << console.Text();
	EXPECT_EQ(console.Text().find("Recovering single plugin"), std::string::npos) << console.Text();
	ThePluginManager.UnloadAll();
}

struct FailureCase
{
	const char* name;
	// Options before: EnableEE, EnableIOP, EnableVU0, UseMicroVU0, EnableVU1, UseMicroVU1.
	bool before[6];
	// Failed: EE, IOP, microVU0, microVU1, SuperVU0, SuperVU1; then microVU0/1 and SuperVU0/1 exist.
	bool failed[6];
	bool exists[4];
	const char* headings;  // in listing order, "|" between
	bool after[6];
};

class RecompilerFailureList : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(RecompilerFailureList, ListsWhatTheOptionsAskedForAndSwitchesItOff)
{
	const FailureCase& c = GetParam();
	Exception::RuntimeError errors[6];
	const wchar_t* const texts[6] = {L"ee full", L"iop full", L"mvu0 full", L"mvu1 full", L"svu0 taken", L"svu1 taken"};
	RecompilerFailures failures;
	const Exception::RuntimeError** slots[6] = {&failures.Ee, &failures.Iop, &failures.MicroVu[0], &failures.MicroVu[1],
		&failures.SuperVu[0], &failures.SuperVu[1]};
	for (int i = 0; i < 6; i++)
	{
		errors[i].SetMessages(texts[i]);
		if (c.failed[i])
			*slots[i] = &errors[i];
	}
	failures.MicroVuExists[0] = c.exists[0];
	failures.MicroVuExists[1] = c.exists[1];
	failures.SuperVuExists[0] = c.exists[2];
	failures.SuperVuExists[1] = c.exists[3];
	CpuSettings::RecompilerOptions rec;
	rec.EnableEE = c.before[0];
	rec.EnableIOP = c.before[1];
	rec.EnableVU0 = c.before[2];
	rec.UseMicroVU0 = c.before[3];
	rec.EnableVU1 = c.before[4];
	rec.UseMicroVU1 = c.before[5];

	const wxString list = recompilerFailureList(failures, rec);
	wxString expected;
	const wxString headings = wxString::FromUTF8(c.headings);
	static const wchar_t* const names[6] = {L"* R5900 (EE)", L"* R3000A (IOP)", L"* microVU0", L"* microVU1", L"* SuperVU0", L"* SuperVU1"};
	for (const wxString& heading : wxSplit(headings, L'|'))
		for (int i = 0; i < 6; i++)
			if (heading == wxString(names[i]).Mid(2))
				expected += wxString(names[i]) + L"\n\t" + texts[i] + L"\n\n";
	EXPECT_EQ(list, expected);
	const bool after[6] = {rec.EnableEE != 0, rec.EnableIOP != 0, rec.EnableVU0 != 0, rec.UseMicroVU0 != 0,
		rec.EnableVU1 != 0, rec.UseMicroVU1 != 0};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(after[i], c.after[i]) << "option " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecompilerFailureList,
	::testing::Values(
		FailureCase{"nothing_failed", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1}, "", {1, 1, 1, 1, 1, 1}},
		FailureCase{"ee_and_iop", {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0}, {1, 1, 1, 1}, "R5900 (EE)|R3000A (IOP)", {0, 0, 1, 1, 1, 1}},
		FailureCase{"ee_not_asked_for", {0, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0}, {1, 1, 1, 1}, "", {0, 1, 1, 1, 1, 1}},
		FailureCase{"microvu0_falls_back_to_supervu0", {1, 1, 1, 1, 1, 1}, {0, 0, 1, 0, 0, 0}, {1, 1, 1, 1}, "microVU0", {1, 1, 1, 0, 1, 1}},
		FailureCase{"microvu1_without_supervu1", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 0}, {1, 1, 1, 0}, "microVU1", {1, 1, 1, 1, 0, 0}},
		FailureCase{"supervu1_falls_back_to_microvu1", {1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 1}, {1, 1, 1, 1}, "SuperVU1", {1, 1, 1, 1, 1, 1}},
		FailureCase{"supervu0_without_microvu0", {1, 1, 1, 0, 1, 1}, {0, 0, 0, 0, 1, 0}, {0, 1, 1, 1}, "SuperVU0", {1, 1, 0, 0, 1, 1}},
		FailureCase{"supervu_unused", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1}, {1, 1, 0, 0}, "", {1, 1, 1, 1, 1, 1}},
		FailureCase{"both_vu0_recompilers", {1, 1, 1, 1, 1, 1}, {0, 0, 1, 0, 1, 0}, {0, 1, 0, 1}, "microVU0", {1, 1, 0, 0, 1, 1}}),
	[](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
}

namespace
{
// A reservation the pack kept as failed reaches the dialog's list: microVU1 refused, superVU1 there.
TEST(RecompilerFailures, ThePacksFailuresReachTheList)
{
	ConsoleCapture capture;
	RecordingSet set;
	set.mvu1.refusal = RecordingVuProvider::Refusal::Runtime;
	SysCpuProviderPack pack(set.Set());
	CpuSettings::RecompilerOptions rec;
	rec.bitset = 0x3F;
	const wxString list = recompilerFailureList(recompilerFailuresOf(pack), rec);
	EXPECT_EQ(list, wxString(L"* microVU1\n\t") + pack.GetMicroVuFailure(1)->DisplayText() + L"\n\n");
	EXPECT_FALSE(rec.UseMicroVU1);
	EXPECT_TRUE(rec.EnableVU1) << "superVU1 reserved: VU1 stays compiled";
	EXPECT_TRUE(rec.UseMicroVU0);
}
}
