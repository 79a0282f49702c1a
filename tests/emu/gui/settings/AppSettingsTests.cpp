// The application settings: the first start's files against golden files, the folder model and
// overrides, portable and user modes, window sanity checks, save folding and write failures.
#include "SettingsTestSupport.h"

#include "gui/UserMode.h"
#include "System/Base/TraceLog.h"
#include "cdvd/IsoReaders.h"
#include "sio/SioOptions.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Process.h"
#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
std::string utf8(const wxString& s)
{
	return std::string(s.utf8_str());
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison. Binary mode keeps the bytes exactly as they are on disk.
std::string readText(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Replaces what the file held before, but makes no folders: the parent folder has to exist
// already.
void writeText(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
	// The search goes on behind the inserted text, so a replacement that contains the searched
	// text is not replaced again: "a" to "aa" ends instead of growing forever. The searched text
	// must not be empty, since that would match without end.
	for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
	return text;
}

// The sandbox paths differ between runs, so the golden files hold @DOCS@ and @PROGRAM@ in their
// place, and these are filled in before the comparison.
std::string golden(const char* name, const SettingsSandbox& box)
{
	std::string text = readText(std::string(QUARN_SETTINGS_GOLDEN) + "/" + name);
	text = replaceAll(text, "@DOCS@", box.Documents());
	return replaceAll(text, "@PROGRAM@", box.Program());
}

// Runs body in a child process as the user nobody (root ignores permissions); the child's exit
// code is the result: 0 when every check held.
int runAsNobody(const std::function<bool()>& body)
{
	// The child works on a copy of the memory. Hooks and globals that body changes do not reach
	// the parent, so they need no restoring, and results come back through the exit code alone.
	const pid_t pid = fork();
	if (pid == 0)
	{
		// The groups and the group id go before the user id, because a process that has given up
		// root may no longer change them. When the tests do not run as root, this is skipped and
		// body runs as the present user.
		if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
								setresuid(65534, 65534, 65534) != 0))
			_exit(2);
		// _exit leaves without running the exit handlers and static destructors that the child
		// inherited from the test program.
		_exit(body() ? 0 : 1);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	// 1 means that body returned false, 2 that the change of user failed, and 3 that the child did
	// not exit normally, such as by a signal.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

class AppSettingsFiles : public ::testing::Test
{
protected:
	SettingsSandbox box;
	// Both hooks are read when the fixture is built, before a test can replace them, and TearDown
	// puts them back so that one test's replacement does not reach the next.
	decltype(portableModeErrorPrompt) savedPrompt = portableModeErrorPrompt;
	decltype(appPostIdleSaveSettings) savedPost = appPostIdleSaveSettings;
	void TearDown() override
	{
		portableModeErrorPrompt = savedPrompt;
		appPostIdleSaveSettings = savedPost;
	}
};

TEST_F(AppSettingsFiles, AFirstStartWritesTheDefaultFilesOfBothSettingsFiles)
{
	// Trace and console sources start as the settings file's defaults.
	for (TraceLogSource* s : traceLogSourceTable())
		s->Enabled = false;
	// The console table can hold null entries, so the pointer is tested before use.
	for (LogSource* s : consoleLogSourceTable())
		if (s)
			s->Enabled = false;
	DiagConsoleEnabled = false;

	appSetupUserMode(false, false);

	const std::string inis = box.Documents() + "/inis";
	const std::string vm = readText(inis + "/Quarn_vm.ini");
	const std::string ui = readText(inis + "/Quarn_ui.ini");
	EXPECT_EQ(vm, golden("Quarn_vm.ini", box));
	EXPECT_EQ(ui, golden("Quarn_ui.ini", box));
	// Python's own INI reader takes every key (a section header before the root keys).
	writeText(box.Home() + "/ui-sectioned.ini", "[root]\n" + ui);
	// strict=True makes a repeated section or key an error, and optionxform=str keeps the case of
	// the names, as the reader would otherwise turn them to lower case. The script prints the
	// number of keys over both files.
	const std::string script =
		"import configparser,sys\n"
		"n=0\n"
		"for f in sys.argv[1:]:\n"
		"  c=configparser.RawConfigParser(strict=True); c.optionxform=str; c.read(f)\n"
		"  n+=sum(len(c[s]) for s in c.sections())\n"
		"print(n)\n";
	writeText(box.Home() + "/count.py", script);
	const std::string count = commandOutput("python3 " + shellQuote(box.Home() + "/count.py") + " " +
		shellQuote(inis + "/Quarn_vm.ini") + " " + shellQuote(box.Home() + "/ui-sectioned.ini"));
	// Lines with a '=' are counted as keys. When this sum equals the script's, the other reader
	// has understood the files as the same number of keys; the "\n" is the one print adds.
	size_t keyLines = 0;
	for (const std::string& text : {vm, ui})
	{
		std::istringstream lines(text);
		for (std::string line; std::getline(lines, line);)
			keyLines += line.find('=') != std::string::npos;
	}
	EXPECT_EQ(count, std::to_string(keyLines) + "\n");

	// The user-mode values went to the per-user configuration, with the wizard done.
	const std::string user = readText(utf8(userRegistryConfigPath().GetFullPath()));
	EXPECT_NE(user.find("RunWizard=0"), std::string::npos);
	EXPECT_NE(user.find("DocumentsFolderMode=User"), std::string::npos);
}

TEST_F(AppSettingsFiles, ASecondStartLoadsWhatTheFirstSaved)
{
	appSetupUserMode(false, false);
	appSettings().DeskTheme = L"dark";
	appSettings().VmOptions.GS.FramesToSkip = 7;
	appSettings().Framerate.NominalScalar = Fixed100::FromRaw(120);
	appSaveSettings();
	// The record and the global configuration are dropped so that the second start has to read the
	// values from disk. Set(nullptr) hands back the previous configuration object, which the
	// caller must delete.
	appSetSettings(nullptr);
	delete wxConfigBase::Set(nullptr);

	appSetupUserMode(false, false);
	EXPECT_EQ(utf8(appSettings().DeskTheme), "dark");
	EXPECT_EQ(appSettings().VmOptions.GS.FramesToSkip, 7);
	// The test set the nominal scalar and not LimitScalar: the 120 gets here from Framerate. The
	// last check shows that the loaded options were applied to the emulator's own record too.
	EXPECT_EQ(appSettings().VmOptions.GS.LimitScalar.Value, 120);
	EXPECT_EQ(g_emuConfig.GS.FramesToSkip, 7);
}

// A hand-edited log font size outside the log menu's range comes back as the default size.
TEST_F(AppSettingsFiles, AProgramLogFontSizeOutsideTheMenusRangeLoadsAsTheDefault)
{
	appSetupUserMode(false, false);
	appSaveSettings();
	const std::string file = utf8(appGetUiSettingsFile().GetFullPath());
	const std::string saved = readText(file);
	// Without this line in the file the replacement below would change nothing and the cases would
	// load the default whatever they store.
	ASSERT_NE(saved.find("FontSize=8\n"), std::string::npos);
	// The kept range is 7 to 12. 6 and 13 lie just outside it and load as 8, while 7 and 12 are
	// kept.
	const struct
	{
		const char* stored;
		int loaded;
	} cases[] = {{"1000", 8}, {"0", 8}, {"6", 8}, {"13", 8}, {"7", 7}, {"9", 9}, {"12", 12}};
	for (const auto& c : cases)
	{
		// Each case is a new start: the record and configuration of the one before go first, and
		// then the file is written with the case's size.
		appSetSettings(nullptr);
		delete wxConfigBase::Set(nullptr);
		writeText(file, replaceAll(saved, "FontSize=8\n", std::string("FontSize=") + c.stored + "\n"));
		appSetupUserMode(false, false);
		EXPECT_EQ(appSettings().ProgramLog.FontSize, c.loaded) << c.stored;
	}
}

// "Clear all settings..." deletes the files; the saves of the exit that follows write nothing, so
// the next start runs the wizard without offering to import settings.
TEST_F(AppSettingsFiles, ForgottenSettingsFilesAreNotWrittenAgainByLaterSaves)
{
	appSetupUserMode(false, false);
	const wxString ui = appGetUiSettingsFile().GetFullPath();
	const wxString vm = appGetVmSettingsFile().GetFullPath();
	ASSERT_TRUE(wxFileExists(ui));
	ASSERT_TRUE(wxFileExists(vm));
	// A changed value gives the later saves something to write, so the files' absence is not just
	// a lack of changes.
	appSettings().DeskTheme = L"dark";
	appForgetSettingsFiles();
	EXPECT_FALSE(wxFileExists(ui));
	EXPECT_FALSE(wxFileExists(vm));
	// Even a new settings record does not bring the files back: forgetting outlives the record
	// that was current when it happened.
	appSetSettings(std::make_shared<AppSettings>());
	appSaveSettings();
	EXPECT_FALSE(wxFileExists(ui));
	EXPECT_FALSE(wxFileExists(vm));
}

TEST_F(AppSettingsFiles, PresetsWinOverTheStoredOptionsAtLoad)
{
	appSetupUserMode(false, false);
	appSettings().EnablePresets = true;
	appSettings().PresetIndex = 4;
	// Preset 4 has an EE cycle rate of 2. The stored 0 loses to it when the load applies the
	// preset again.
	appSettings().VmOptions.Speedhacks.EECycleRate = 0;
	appSaveSettings();
	appLoadSettings();
	EXPECT_EQ(appSettings().VmOptions.Speedhacks.EECycleRate, 2);
}

TEST_F(AppSettingsFiles, CfgPathWinsAndARelativeCfgIsInsideTheSettingsFolder)
{
	const std::string custom = box.Home() + "/custom-inis";
	// The overrides are set along with a custom SettingsFolder, so the first two checks show which
	// one wins. "other_vm.ini" has no folder of its own and lands in the overriding one.
	g_runOverrides.SettingsFolder = wxDirName(wxString::FromUTF8(custom.c_str()));
	g_runOverrides.VmSettingsFile = wxFileName(L"other_vm.ini");
	UseDefaultSettingsFolder = false;
	SettingsFolder = wxDirName(L"/nowhere");
	EXPECT_EQ(utf8(appGetUiSettingsFile().GetFullPath()), custom + "/Quarn_ui.ini");
	EXPECT_EQ(utf8(appGetVmSettingsFile().GetFullPath()), custom + "/other_vm.ini");
	// With the overrides cleared, the folder set above takes effect, which shows that it was
	// hidden and not overwritten.
	g_runOverrides = RunOverrides();
	EXPECT_EQ(utf8(appGetUiSettingsFile().GetFullPath()), "/nowhere/Quarn_ui.ini");
}

TEST_F(AppSettingsFiles, UserModePutsTheFilesInTheDocumentsFolder)
{
	appSetupUserMode(false, false);
	EXPECT_EQ(InstallMode, InstallMode_Registered);
	EXPECT_TRUE(wxFileExists(wxString::FromUTF8((box.Documents() + "/inis/Quarn_ui.ini").c_str())));
	EXPECT_TRUE(wxDirExists(wxString::FromUTF8((box.Documents() + "/memcards").c_str())));
	EXPECT_EQ(utf8(appSettings().Folders.Bios.ToString()), box.Documents() + "/bios");
	// The language files stay with the program; the BIOS folder is under the documents folder.
	EXPECT_EQ(utf8(appSettings().Folders.Langs.ToString()), box.Program() + "/Langs");
	// The units' own records follow the applied settings.
	EXPECT_EQ(sioOptions.McdFolder, box.Documents() + "/memcards");
	EXPECT_EQ(sioOptions.Mcd[0].Filename, "Mcd001.ps2");
	EXPECT_EQ(utf8(isoSettingsFolder), box.Documents() + "/inis");
	EXPECT_EQ(utf8(wxFileName(g_emuConfig.BiosFilename).GetPath()), box.Documents() + "/bios");
}

TEST_F(AppSettingsFiles, PortableModeStoresBareFileNamesAndRelativeFolders)
{
	// An empty portable.ini in the program folder is enough to choose portable mode.
	writeText(box.Program() + "/portable.ini", "");
	appSetupUserMode(false, false);
	ASSERT_EQ(InstallMode, InstallMode_Portable);
	EXPECT_EQ(DocumentsFolderMode, DocsFolder_Custom);
	AppSettings& conf = appSettings();
	// The three values cover the forms of storage. The BIOS and plugin files are saved as bare
	// names, even the plugin outside the program folder, while a folder is relative inside the
	// program folder ("bios") and stays absolute outside it ("/srv/states").
	conf.Filenames.Bios = wxFileName(wxString::FromUTF8((box.Program() + "/bios/scph.bin").c_str()));
	conf.Filenames.Plugins[PluginId_GS] = wxFileName(L"/opt/plugins/libgs.so");
	conf.Folders.Set(FolderId_Savestates, L"/srv/states", false);
	appSaveSettings();

	// A second configuration object opens the file itself, so the checks see what is on disk and
	// not the values still in memory.
	wxFileConfig ui(wxEmptyString, wxEmptyString, wxString::FromUTF8((box.Program() + "/inis/Quarn_ui.ini").c_str()));
	EXPECT_EQ(utf8(ui.Read(L"/Filenames/BIOS", L"")), "scph.bin");
	EXPECT_EQ(utf8(ui.Read(L"/Filenames/GS", L"")), "libgs.so");
	EXPECT_EQ(utf8(ui.Read(L"/Folders/Bios", L"")), "bios");
	EXPECT_EQ(utf8(ui.Read(L"/Folders/Savestates", L"")), "/srv/states");
	// Shortening happens on the way to the file: the record in memory keeps the full plugin path.
	EXPECT_EQ(utf8(conf.Filenames.Plugins[PluginId_GS].GetFullPath()), "/opt/plugins/libgs.so");
	// The user-mode group stays out of the per-user configuration.
	EXPECT_FALSE(wxFileExists(userRegistryConfigPath().GetFullPath()));
}

TEST_F(AppSettingsFiles, PortableFoldersThatCannotBeWrittenAreListedUnderTheirHeadings)
{
	// The program folder is read-only with only "inis" in it (read-only too): the other five
	// cannot be made, and "inis" exists but cannot be written.
	const std::string program = box.Program();
	std::filesystem::create_directories(program + "/inis");
	::chmod((program + "/inis").c_str(), 0555);
	::chmod(program.c_str(), 0555);
	const int rc = runAsNobody([&] {
		wxString missing, unwritable;
		const bool ok = checkPortableFolders(wxDirName(wxString::FromUTF8(program.c_str())), missing, unwritable);
		// The lists are compared as whole texts, so the order of the folders, the tabs and the
		// closing line break count as well.
		const std::string want = "The following folders are missing and cannot be created:\n\t" + program +
			"/memcards\n\t" + program + "/sstates\n\t" + program + "/snaps\n\t" + program + "/logs\n\t" + program +
			"/cheats_ws\n";
		return !ok && utf8(missing) == want &&
			utf8(unwritable) == "The following folders exist, but are not writable:\n\t" + program + "/inis\n";
	});
	::chmod(program.c_str(), 0755);
	::chmod((program + "/inis").c_str(), 0755);
	// The folders are writable again by now, whatever the result, because a user other than root
	// could not delete what is inside a read-only folder.
	EXPECT_EQ(rc, 0);
}

TEST_F(AppSettingsFiles, PortableErrorRetriesUntilFixedAndCanSwitchOrCancel)
{
	writeText(box.Program() + "/portable.ini", "");
	const std::string program = box.Program();
	const int rc = runAsNobody([&] {
		// nobody may not create folders in the program folder: every check fails.
		static int prompts;
		prompts = 0;
		portableModeErrorPrompt = [](const wxString&, const wxString&) {
			++prompts;
			return prompts < 2 ? int(PortableError_Retry) : int(PortableError_SwitchMode);
		};
		// The notice is replaced by an empty function so that switching modes shows nothing in the
		// child.
		portableModeSwitchNotice = [] {};
		std::unique_ptr<wxConfigBase> conf(openPortableConfig(false));
		// Switching gives no portable configuration and leaves the install mode registered; the
		// caller has to go on in user mode.
		if (conf || prompts != 2 || InstallMode != InstallMode_Registered)
			return false;
		// Cancelling ends the start with an exception instead of a null result, so returning
		// normally counts as a failure here.
		portableModeErrorPrompt = [](const wxString&, const wxString&) { return int(PortableError_Cancel); };
		try
		{
			openPortableConfig(false);
			return false;
		}
		catch (const Exception::StartupAborted& ex)
		{
			return utf8(ex.GetDiagMessage()).find("User canceled portable mode") != std::string::npos;
		}
	});
	EXPECT_EQ(rc, 0);
}

TEST_F(AppSettingsFiles, ASaveIntoAReadOnlyFolderIsReportedAndKeepsTheOldFile)
{
	const std::string folder = box.Home() + "/ro";
	std::filesystem::create_directories(folder);
	writeText(folder + "/Quarn_vm.ini", "[EmuCore]\nEnableCheats=enabled\n");
	::chmod(folder.c_str(), 0555);
	::chmod((folder + "/Quarn_vm.ini").c_str(), 0666);
	// The file may be written but its folder may not. A save that first makes a new file beside
	// the old one must therefore fail and leave the old content whole.
	const int rc = runAsNobody([&] {
		std::unique_ptr<IniFileConfig> conf(openFileConfig(wxString::FromUTF8((folder + "/Quarn_vm.ini").c_str())));
		ConsoleCapture capture;
		IniWriter writer(conf.get());
		QuarnConfig c;
		c.LoadSave(writer);
		// The failure has to show in both places: the false result of Flush() and the line on the
		// console.
		return !writer.Flush() && capture.Text().find("Could not write the settings file") != std::string::npos;
	});
	::chmod(folder.c_str(), 0755);
	EXPECT_EQ(rc, 0);
	EXPECT_EQ(readText(folder + "/Quarn_vm.ini"), "[EmuCore]\nEnableCheats=enabled\n");
}

TEST_F(AppSettingsFiles, OverwritingAReadOnlySettingsFileIsRefused)
{
	const std::string inis = box.Documents() + "/inis";
	std::filesystem::create_directories(inis);
	writeText(inis + "/Quarn_ui.ini", "");
	::chmod((inis + "/Quarn_ui.ini").c_str(), 0444);
	// The refusal must be AccessDenied with this exact message; coming back without an exception
	// fails the test.
	const int rc = runAsNobody([] {
		try
		{
			appInitSettingsFolder(true);
			return false;
		}
		catch (const Exception::AccessDenied& ex)
		{
			return utf8(ex.GetDiagMessage()) == "Failed to overwrite existing settings file; permission was denied.";
		}
	});
	EXPECT_EQ(rc, 0);
}

TEST_F(AppSettingsFiles, NoSettingsFolderYetLoadsDefaultsAndSavesNothing)
{
	// No start was made before this, so there is no configuration. Loading falls back to the
	// defaults, and saving must not create the folder as a side effect.
	appLoadUiSettings();
	EXPECT_EQ(utf8(appSettings().SysSettingsTabName), "Cpu");
	appSaveUiSettings();
	EXPECT_FALSE(wxDirExists(wxString::FromUTF8((box.Documents() + "/inis").c_str())));
}

TEST_F(AppSettingsFiles, TwoSavesFromAWorkerThreadBeforeTheGuiRunsMakeOnePost)
{
	static int posts;
	posts = 0;
	// The hook stands in for the real post to the GUI thread and counts instead. Nothing handles
	// the first post in between, so the second save is folded into it.
	appPostIdleSaveSettings = [] { ++posts; };
	std::thread worker([] {
		appSaveSettings();
		appSaveSettings();
	});
	// The counter is a plain int, so the worker must be joined before it is read here.
	worker.join();
	EXPECT_EQ(posts, 1);
	// Saves on the GUI thread make no post of their own and settle the one that was waiting. The
	// next save from a worker therefore posts again, and the count goes from 1 to 2.
	appSaveUiSettings();  // the GUI thread's save (nothing to write without a configuration)
	appSaveSettings();
	std::thread again([] { appSaveSettings(); });
	again.join();
	EXPECT_EQ(posts, 2);
	// The post made by the second worker is settled in the same way, by a save on this thread.
	appSaveSettings();
}

TEST_F(AppSettingsFiles, ForceWizardRunsTheWizardAgainAndRunWizardStaysOff)
{
	static int runs;
	runs = 0;
	firstTimeWizardRunner = [] { return ++runs == 1 ? 4899 : 0; };  // a new language restarts it once
	// The first start calls the runner twice, once for the 4899 and once for the 0 that finishes
	// it. The second start finds the wizard done and leaves the count at 2; the forced one adds a
	// single run.
	appSetupUserMode(false, false);
	EXPECT_EQ(runs, 2);
	appSetupUserMode(false, false);
	EXPECT_EQ(runs, 2);
	appSetupUserMode(true, false);
	EXPECT_EQ(runs, 3);
	wxFileConfig user(wxEmptyString, wxEmptyString, userRegistryConfigPath().GetFullPath());
	// The default is true, so a missing entry would fail the check: the wizard must have stored
	// false.
	EXPECT_FALSE(user.ReadBool(L"RunWizard", true));

	resetFirstTimeWizard();
	wxFileConfig after(wxEmptyString, wxEmptyString, userRegistryConfigPath().GetFullPath());
	EXPECT_FALSE(after.HasEntry(L"RunWizard"));

	// The reset has made the wizard due again, so it runs unforced, and the result 5101 ends the
	// start with StartupAborted.
	firstTimeWizardRunner = [] { return 5101; };
	EXPECT_THROW(appSetupUserMode(false, false), Exception::StartupAborted);
	// The fixture does not restore this hook, so the test clears it.
	firstTimeWizardRunner = nullptr;
}

TEST_F(AppSettingsFiles, AReaderKeepsItsRecordWhileTheGuiThreadReplacesIt)
{
	appSetSettings(std::make_shared<AppSettings>());
	// The shared pointer keeps the old record alive after the load has installed another. A reader
	// that holds one sees its values unchanged, but also none of the new ones.
	std::shared_ptr<AppSettings> held = appSettingsShared();
	held->DeskTheme = L"held";
	appLoadUiSettings();  // a new record becomes current
	EXPECT_NE(appSettingsShared(), held);
	EXPECT_EQ(utf8(held->DeskTheme), "held");
	EXPECT_EQ(utf8(appSettings().DeskTheme), "default");
}

TEST_F(AppSettingsFiles, ChangingTheLogsFolderMovesTheEmulatorLog)
{
	const std::string first = box.Home() + "/logs-a", second = box.Home() + "/logs-b";
	AppSettings& conf = appSettings();
	conf.Folders.Set(FolderId_Logs, wxString::FromUTF8(first.c_str()), false);
	relocateLogfile();
	ASSERT_NE(emuLogFile, nullptr);
	std::FILE* opened = emuLogFile;
	EXPECT_EQ(utf8(emuLogFileName()), first + "/emuLog.txt");
	relocateLogfile();
	// The stream pointer is compared, not the name: closing and opening the same file again could
	// give the right name and still lose this stream.
	EXPECT_EQ(emuLogFile, opened) << "the same folder keeps the file open";

	conf.Folders.Set(FolderId_Logs, wxString::FromUTF8(second.c_str()), false);
	ConsoleCapture capture;
	relocateLogfile();
	EXPECT_EQ(utf8(emuLogFileName()), second + "/emuLog.txt");
	EXPECT_TRUE(wxFileExists(wxString::FromUTF8((second + "/emuLog.txt").c_str())));
	EXPECT_NE(capture.Text().find("Relocating Logfile..."), std::string::npos);
	// The log file is a global, so the test closes it and clears the pointer; otherwise later code
	// would find a closed stream.
	std::fclose(emuLogFile);
	emuLogFile = nullptr;
}

TEST(GsWindowSanity, SizesAndPositionsAreKeptOnTheDisplay)
{
	AppSettings::GsWindowSettings gs;
	// The width is cut to 1904, 16 less than the display, and the height raised to 8. The x of
	// 5000 is off the display, which resets the whole position although y is fine, and an aspect
	// ratio of 3 falls back to 4:3.
	gs.WindowSize = wxSize(10000, 5);
	gs.WindowPos = wxPoint(5000, 10);
	gs.AspectRatio = 3;
	gs.SanityCheck(wxSize(1920, 1080));
	EXPECT_EQ(gs.WindowSize, wxSize(1904, 8));
	EXPECT_EQ(gs.WindowPos, wxDefaultPosition);
	EXPECT_EQ(gs.AspectRatio, AspectRatio_4_3);

	// 1872 + 48 = 1920 and 1032 + 48 = 1080, so the limits themselves are still accepted.
	gs.WindowPos = wxPoint(1872, 1032);  // the 48 x 48 corner just fits
	gs.SanityCheck(wxSize(1920, 1080));
	EXPECT_EQ(gs.WindowPos, wxPoint(1872, 1032));
}

TEST(FramerateSanity, ScalarsAreClampedToTheirRange)
{
	AppSettings::FramerateSettings f;
	// The raw values are hundredths, and the range is 5 to 1000: 1 and -3 rise to 5, and 5000
	// drops to 1000.
	f.NominalScalar = Fixed100::FromRaw(1);
	f.TurboScalar = Fixed100::FromRaw(5000);
	f.SlomoScalar = Fixed100::FromRaw(-3);
	f.Sanitize();
	EXPECT_EQ(f.NominalScalar.Value, 5);
	EXPECT_EQ(f.TurboScalar.Value, 1000);
	EXPECT_EQ(f.SlomoScalar.Value, 5);
}

TEST(LogSourceKeys, CategoryDotShortNameWithoutSlashes)
{
	const auto& table = traceLogSourceTable();
	// An empty category still leaves its dot in front. The sources are picked by their place in
	// the table, so inserting or moving an entry changes what these indexes name.
	EXPECT_EQ(utf8(logSourceIniKey(*table[0])), ".SIF");
	EXPECT_EQ(utf8(logSourceIniKey(*table[3])), "EE.Disasm.R5900");
	EXPECT_EQ(utf8(logSourceIniKey(*table[24])), "IOP.Disasm.COP2GPU");
	EXPECT_EQ(utf8(logSourceIniKey(*table[31])), "IOP.Events.CDVD");
	EXPECT_EQ(utf8(logSourceIniKey(*consoleLogSourceTable()[0])), ".EEout");
}
} // namespace
