// The application settings record, the folder model and the load, save and set-up steps of the
// UI and VM settings files.
#include "gui/AppConfig.h"
#include "gui/I18n.h"

#include "System/CoreThread.h"
#include "System/DiscDrive.h"
#include "System/GameDatabase.h"
#include "System/MemoryCards.h"
#include "System/Base/TraceLog.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/thread.h>

#include <future>
#include <unistd.h>

// Keeps the settings record in force and moves it, the global folders and the log source switches
// between memory and the ini files. Each LoadSave method lists its entries once, and the reader or
// writer it is given decides the direction. appInitSettingsFolder opens the UI file as the
// toolkit's global config, which the UI load and save rely on, then loads or takes defaults,
// applies and saves. Applying fills in default folders and hands the results to the machine while
// it is held. Loads and saves asked for on another thread are passed to the GUI thread, and
// listeners are told after each step.
const wchar_t* const pluginShortNames[PluginId_Count] = {L"GS", L"PAD", L"SPU2", L"CDVD", L"USB", L"FW", L"DEV9"};

// These folders and switches stand outside AppSettings because appGetSettingsFolder has to answer
// before a record is loaded; putting another record in force leaves them as they are.
wxDirName PluginsFolder;
wxDirName SettingsFolder;
wxDirName ThemesFolder;
wxDirName CustomDocumentsFolder;
wxDirName InstallFolder;
bool UseDefaultPluginsFolder = true;
bool UseDefaultSettingsFolder = true;
bool UseDefaultThemes = true;
DocsModeType DocumentsFolderMode = DocsFolder_User;
InstallationModeType InstallMode = InstallMode_Registered;

// Only read here and never stored: an empty path in it means no override for this run.
RunOverrides g_runOverrides;

EventBroadcaster<AppEventInfo> appStatusListeners;

namespace
{
const wchar_t appName[] = L"Quarn";

// Read by other threads through appSettingsShared: a replaced record lives on while any of them
// holds it.
std::shared_ptr<AppSettings> g_appSettings;
// True from the first save request of another thread until appSaveSettings has run on the GUI
// thread, so that a burst of requests posts one save.
std::atomic<bool> savePending{false};

// Empty until appSetProgramFolder is called or appGetProgramFolder works it out.
wxDirName programFolder;

// The closing null marks the end of each name table, as EntryEnum is given no length.
const wchar_t* const cdvdSourceNames[] = {L"Iso", L"Plugin", L"NoDisc", nullptr};
const wchar_t* const aspectRatioNames[] = {L"Stretch", L"4:3", L"16:9", nullptr};
const wchar_t* const docsModeNames[] = {L"User", L"Custom", nullptr};

// Folder normalisation of the settings: every step but case folding and environment variables.
constexpr int NormFolder = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG |
                           wxPATH_NORM_SHORTCUT;

wxDirName subFolder(const wxDirName& base, const wchar_t* name)
{
	wxDirName result(base);
	result.AppendDir(name);
	result.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
	return result;
}

// True when the file exists and this process may not write it.
bool existsReadOnly(const wxFileName& file)
{
	const wxString path = file.GetFullPath();
	// access returns 0 when writing is allowed. A missing file gives false, so a file still to be
	// created does not count as read-only.
	return wxFileExists(path) && access(path.fn_str(), W_OK) != 0;
}

void defaultPostIdleSave()
{
	// CallAfter runs the save from the GUI thread's event loop, where appSaveSettings clears the
	// flag. Without an application nothing would ever run it, so the flag is dropped here and a
	// later request can post again.
	if (wxTheApp)
		wxTheApp->CallAfter([] { appSaveSettings(); });
	else
		savePending.store(false);
}

bool onGuiThread()
{
	return wxThread::IsMain();
}
} // namespace

void (*appPostIdleSaveSettings)() = defaultPostIdleSave;
// Both hooks do nothing until replaced. relocateLogfile calls the first before it closes an open
// log and the second at its end, whether or not a file was opened.
void (*appDisableDiskLogging)() = [] {};
void (*appEnableAllLogging)() = [] {};

// --------------------------------------------------------------------------------------
//  Folders and files
// --------------------------------------------------------------------------------------

void appSetProgramFolder(const wxDirName& folder)
{
	programFolder = folder;
}

wxString appGetName()
{
	return appName;
}

wxString formatWithAppName(const wxString& text)
{
	wxString result = text;
	// The false argument replaces the first placeholder only: "%s and %s" becomes "Quarn and %s".
	result.Replace(L"%s", appName, false);
	return result;
}

wxDirName appGetProgramFolder()
{
	// No directories and not absolute is the unset state; the root folder has no directories
	// either, but it is absolute and so counts as set. The folder found from the executable is
	// kept for later calls.
	if (programFolder.GetDirCount() == 0 && !programFolder.IsAbsolute())
	{
		wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
		programFolder = wxDirName(exe.GetPath());
	}
	return programFolder;
}

wxDirName appGetDocumentsFolder()
{
	// A custom folder is used exactly as given, while the user's documents folder gets a "Quarn"
	// subfolder.
	if (DocumentsFolderMode == DocsFolder_Custom)
		return CustomDocumentsFolder;
	// The toolkit's paths need an application object; tools and tests without one use the home.
	const wxString documents = wxTheApp ? wxStandardPaths::Get().GetDocumentsDir() : wxGetHomeDir();
	return subFolder(wxDirName(documents), appName);
}

wxDirName getDefaultFolder(FoldersEnum_t id)
{
	// The result is worked out afresh at each call, so the document-based folders follow a change
	// of DocumentsFolderMode or CustomDocumentsFolder. Plugins, themes, languages and cheats lie
	// under the program folder instead. An unknown id gives an empty folder.
	switch (id)
	{
		case FolderId_Plugins: return subFolder(appGetProgramFolder(), L"plugins");
		case FolderId_Settings: return subFolder(appGetDocumentsFolder(), L"inis");
		case FolderId_Themes: return subFolder(appGetProgramFolder(), L"themes");
		case FolderId_Bios: return subFolder(appGetDocumentsFolder(), L"bios");
		case FolderId_Snapshots: return subFolder(appGetDocumentsFolder(), L"snaps");
		case FolderId_Savestates: return subFolder(appGetDocumentsFolder(), L"sstates");
		case FolderId_MemoryCards: return subFolder(appGetDocumentsFolder(), L"memcards");
		case FolderId_Logs: return subFolder(appGetDocumentsFolder(), L"logs");
		case FolderId_Langs: return subFolder(appGetProgramFolder(), L"Langs");
		case FolderId_Documents: return CustomDocumentsFolder;
		case FolderId_Cheats: return subFolder(appGetProgramFolder(), L"cheats");
		case FolderId_CheatsWS: return subFolder(appGetDocumentsFolder(), L"cheats_ws");
		default: break;
	}
	return wxDirName();
}

wxDirName appGetSettingsFolder()
{
	// The run's override wins over the custom folder, and that over the default. It is not copied
	// to SettingsFolder, so the install settings never store it.
	if (!g_runOverrides.SettingsFolder.GetFullPath().empty())
		return g_runOverrides.SettingsFolder;
	if (!UseDefaultSettingsFolder)
		return SettingsFolder;
	return getDefaultFolder(FolderId_Settings);
}

wxFileName appGetUiSettingsFile()
{
	return appGetSettingsFolder().CombineText(wxString(appName) + L"_ui.ini");
}

wxFileName appGetVmSettingsFile()
{
	const wxFileName name = g_runOverrides.VmSettingsFile.GetFullPath().empty()
		? wxFileName(wxString(appName) + L"_vm.ini") : g_runOverrides.VmSettingsFile;
	return appGetSettingsFolder().CombineFile(name);
}

wxFileName appGetGameDbUserFile()
{
	return appGetSettingsFolder().CombineText(L"GameIndex.dbf");
}

wxFileName appGetKeysSettingsFile()
{
	return appGetSettingsFolder().CombineText(wxString(appName) + L"_keys.ini");
}

wxDirName appGetLogsFolder()
{
	// The flag is looked at here as well as in ApplyDefaults, so a stale Logs path does no harm
	// while the default is chosen.
	const AppSettings& conf = appSettings();
	return conf.Folders.UseDefaultLogs ? getDefaultFolder(FolderId_Logs) : conf.Folders.Logs;
}

wxFileName portableIniPath(const wxDirName& folder)
{
	return folder.CombineText(L"portable.ini");
}

wxFileName userRegistryConfigPath()
{
	return wxFileConfig::GetLocalFile(appName);
}

wxConfigBase* openUserRegistryConfig()
{
	// The caller owns the returned object; appSaveInstallSettings puts it in a unique_ptr.
	return openFileConfig(userRegistryConfigPath().GetFullPath());
}

// --------------------------------------------------------------------------------------
//  The record in force
// --------------------------------------------------------------------------------------

AppSettings& appSettings()
{
	std::shared_ptr<AppSettings> current = std::atomic_load(&g_appSettings);
	if (!current)
	{
		// The first call makes a record with default values. The AppSettings constructor must not
		// call appSettings itself: the record is stored only once it is built, so that call would
		// start another one without end.
		appSetSettings(std::make_shared<AppSettings>());
		current = std::atomic_load(&g_appSettings);
	}
	// The GUI thread is the only one that replaces the record, so the reference stays valid there.
	return *current;
}

bool appHasSettings()
{
	return std::atomic_load(&g_appSettings) != nullptr;
}

std::shared_ptr<AppSettings> appSettingsShared()
{
	// Null before the first record is set, unlike appSettings, which makes one. The caller's copy
	// keeps the record alive even when the GUI thread replaces it meanwhile.
	return std::atomic_load(&g_appSettings);
}

void appSetSettings(std::shared_ptr<AppSettings> settings)
{
	// A reference taken from appSettings before this call must not be used after it, since the old
	// record is destroyed when its last holder lets go.
	std::atomic_store(&g_appSettings, std::move(settings));
}

void appDispatchStatus(AppEventType type, IniAccessor* ini)
{
	// An event raised on another thread is dropped, not queued.
	if (!onGuiThread())
		return;
	// The accessor usually lives on the caller's stack, so a listener may use it during the
	// dispatch but must not keep the pointer.
	AppEventInfo info{type, ini};
	appStatusListeners.Dispatch(info);
}

// --------------------------------------------------------------------------------------
//  AppSettings
// --------------------------------------------------------------------------------------

AppSettings::AppSettings()
{
	for (int slot = 0; slot < 8; slot++)
	{
		// The first two slots start enabled; slots 2 to 7, the multitap positions, start disabled.
		Mcd[slot].Enabled = slot < 2;
		Mcd[slot].Filename = wxFileName(wxString::FromUTF8(sysMcdDefaultFileName(slot).c_str()));
	}
}

wxFileName AppSettings::McdFilePath(unsigned slot) const
{
	if (slot >= 8)
		return wxFileName();
	return Folders.MemoryCards.CombineFile(Mcd[slot].Filename);
}

namespace
{
// The name the settings file keeps for a file not chosen yet: it names no file.
const wchar_t* const unsetFileName = L"Please Configure";

bool isUnsetFile(const wxFileName& file)
{
	// Both forms occur: a field never filled in is empty, and one read from a file without a
	// choice holds the placeholder.
	return file.GetFullName().empty() || file.GetFullName() == unsetFileName;
}
} // namespace

wxFileName AppSettings::PluginFilePath(PluginsEnum_t pluginidx) const
{
	// The cast to unsigned turns a negative index into a huge one, so a single comparison rejects
	// both ends. An invalid index or a plugin not chosen yet gives an empty name.
	if (unsigned(pluginidx) >= PluginId_Count || isUnsetFile(Filenames.Plugins[pluginidx]))
		return wxFileName();
	return PluginsFolder.CombineFile(Filenames.Plugins[pluginidx]);
}

bool AppSettings::IsSamePluginFile(PluginsEnum_t pluginidx, const wxFileName& file) const
{
	return PluginFilePath(pluginidx).SameAs(file);
}

wxFileName AppSettings::BiosFilePath() const
{
	// Not chosen yet: the folder alone, which names no file.
	if (isUnsetFile(Filenames.Bios))
		return wxFileName(Folders.Bios.ToString(), wxEmptyString);
	return Folders.Bios.CombineFile(Filenames.Bios);
}

void AppSettings::LoadSaveRootItems(IniAccessor& ini)
{
	// Each field is passed as its own default, so a key absent from the file leaves the value that
	// the constructor gave it.
	ini.Entry(L"MainGuiPosition", MainGuiPosition, MainGuiPosition);
	ini.Entry(L"SysSettingsTabName", SysSettingsTabName, SysSettingsTabName);
	ini.Entry(L"McdSettingsTabName", McdSettingsTabName, McdSettingsTabName);
	ini.Entry(L"ComponentsTabName", ComponentsTabName, ComponentsTabName);
	ini.Entry(L"AppSettingsTabName", AppSettingsTabName, AppSettingsTabName);
	ini.Entry(L"GameDatabaseTabName", GameDatabaseTabName, GameDatabaseTabName);

	// Carries an int through the accessor's unsigned form and back: -1 goes in as 4294967295 and
	// comes out as -1.
	const auto unsignedEntry = [&ini](const wchar_t* key, int& value) {
		unsigned v = unsigned(value);
		ini.Entry(key, v, v);
		value = int(v);
	};
	unsignedEntry(L"LanguageId", LanguageId);
	ini.Entry(L"LanguageCode", LanguageCode, LanguageCode);
	unsignedEntry(L"RecentIsoCount", RecentIsoCount);
	ini.Entry(L"DeskTheme", DeskTheme, DeskTheme);
	unsignedEntry(L"Listbook_ImageSize", Listbook_ImageSize);
	unsignedEntry(L"Toolbar_ImageSize", Toolbar_ImageSize);
	ini.Entry(L"Toolbar_ShowLabels", Toolbar_ShowLabels, Toolbar_ShowLabels);

	wxFileName iso(CurrentIso);
	// The last argument allows a path relative to the base given to iniSetRelativeBase: accepted
	// on any read, but used for writing only in a portable install.
	ini.Entry(L"CurrentIso", iso, iso, ini.IsReading() || InstallMode == InstallMode_Portable);
	CurrentIso = iso.GetFullPath();

	ini.Entry(L"CurrentELF", CurrentELF, CurrentELF);
	ini.Entry(L"EnableSpeedHacks", EnableSpeedHacks, EnableSpeedHacks);
	ini.Entry(L"EnableGameFixes", EnableGameFixes, EnableGameFixes);
	ini.Entry(L"EnablePresets", EnablePresets, EnablePresets);
	unsignedEntry(L"PresetIndex", PresetIndex);
	ini.Entry(L"McdCompressNTFS", McdCompressNTFS, McdCompressNTFS);
	ini.EntryEnum(L"CdvdSource", CdvdSource, cdvdSourceNames, CdvdSource);
}

void AppSettings::LoadSaveMemcards(IniAccessor& ini)
{
	IniGroupScope scope(ini, L"MemoryCards");
	for (unsigned slot = 0; slot < 2; slot++)
	{
		// Keys count from 1 while the array counts from 0, so Mcd[0] is stored under
		// "Slot1_Enable".
		ini.Entry(wxString::Format(L"Slot%u_Enable", slot + 1), Mcd[slot].Enabled, Mcd[slot].Enabled);
		ini.Entry(wxString::Format(L"Slot%u_Filename", slot + 1), Mcd[slot].Filename, Mcd[slot].Filename);
	}
	for (unsigned slot = 2; slot < 8; slot++)
	{
		// Slots 2 to 4 belong to multitap 1 and slots 5 to 7 to multitap 2, each with positions 2
		// to 4. Slot 6 gives port 2 and (6 - 2) % 3 + 2 = 3, hence "Multitap2_Slot3_Enable".
		const unsigned port = slot < 5 ? 1 : 2;
		const unsigned position = (slot - 2) % 3 + 2;
		ini.Entry(wxString::Format(L"Multitap%u_Slot%u_Enable", port, position), Mcd[slot].Enabled, Mcd[slot].Enabled);
		ini.Entry(wxString::Format(L"Multitap%u_Slot%u_Filename", port, position), Mcd[slot].Filename,
			Mcd[slot].Filename);
	}
}

void AppSettings::LoadSave(IniAccessor& ini)
{
	// The root items come first, outside any group; the other parts each open their own. VmOptions
	// is left out because it has a file of its own, handled by appLoadVmSettings and
	// appSaveVmSettings.
	LoadSaveRootItems(ini);
	LoadSaveMemcards(ini);
	ProgramLog.LoadSave(ini, L"ProgramLog");
	Folders.LoadSave(ini);
	Filenames.LoadSave(ini);
	GSWindow.LoadSave(ini);
	Framerate.LoadSave(ini);
	ini.Flush();
}

void AppSettings::ProgramLogSettings::LoadSave(IniAccessor& ini, const wchar_t* group)
{
	IniGroupScope scope(ini, group);
	ini.Entry(L"Visible", Visible, Visible);
	ini.Entry(L"AutoDock", AutoDock, AutoDock);
	ini.Entry(L"DisplayPosition", DisplayPosition, DisplayPosition);
	ini.Entry(L"DisplaySize", DisplaySize, DisplaySize);
	// A negative size becomes a very large unsigned number, so the upper limit below catches it
	// too when reading.
	unsigned fontSize = unsigned(FontSize);
	ini.Entry(L"FontSize", fontSize, fontSize);
	// A size outside the log menu's smallest and largest (7 to 12 points) shows no readable text.
	if (ini.IsReading() && (fontSize < 7 || fontSize > 12))
		fontSize = 8;
	FontSize = int(fontSize);
	ini.Entry(L"Theme", Theme, Theme);
}

// All eight default switches start on. IsDefault reads the named flags while LoadSave and Set
// change bitset, so the bit numbers used in this class must match the order of the flags: 0 is
// Bios, 7 is CheatsWS.
AppSettings::FolderSettings::FolderSettings()
	: bitset(0xFF)
{
	Bios = getDefaultFolder(FolderId_Bios);
	Snapshots = getDefaultFolder(FolderId_Snapshots);
	Savestates = getDefaultFolder(FolderId_Savestates);
	MemoryCards = getDefaultFolder(FolderId_MemoryCards);
	Logs = getDefaultFolder(FolderId_Logs);
	Langs = getDefaultFolder(FolderId_Langs);
	CheatsWS = getDefaultFolder(FolderId_CheatsWS);
	RunIso = appGetDocumentsFolder();
	RunELF = appGetDocumentsFolder();
}

void AppSettings::FolderSettings::ApplyDefaults()
{
	for (int id = 0; id < FolderId_COUNT; id++)
	{
		const FoldersEnum_t f = FoldersEnum_t(id);
		// A folder whose switch is off keeps its path. Through operator[] this also writes the
		// global plugins, settings and themes folders, not just fields of the record.
		if (f != FolderId_Documents && IsDefault(f))
			(*this)[f] = getDefaultFolder(f);
	}
}

void AppSettings::FolderSettings::LoadSave(IniAccessor& ini)
{
	IniGroupScope scope(ini, L"Folders");
	if (ini.IsWriting())
		ApplyDefaults();

	// The key order is that of the file, and the bit is the switch's place in bitset; the plugins
	// switch has no bit there because it is a global.
	const struct
	{
		const wchar_t* key;
		int bit;  // -1: the global plugins-folder switch
	} flags[] = {
		{L"UseDefaultBios", 0}, {L"UseDefaultSnapshots", 1}, {L"UseDefaultSavestates", 2},
		{L"UseDefaultMemoryCards", 3}, {L"UseDefaultLogs", 4}, {L"UseDefaultLangs", 5},
		{L"UseDefaultPluginsFolder", -1}, {L"UseDefaultCheats", 6}, {L"UseDefaultCheatsWS", 7},
	};
	for (const auto& f : flags)
	{
		if (f.bit < 0)
		{
			UseDefaultPluginsFolder = ini.EntryFlag(f.key, UseDefaultPluginsFolder, UseDefaultPluginsFolder);
			continue;
		}
		// The current bit serves as value and as default, so a missing key changes nothing. For
		// bit 4 the mask is 0x10: a stored "off" turns 0xFF into 0xEF.
		const bool on = (bitset >> f.bit) & 1;
		if (ini.EntryFlag(f.key, on, on))
			bitset |= uint8_t(1u << f.bit);
		else
			bitset &= uint8_t(~(1u << f.bit));
	}

	const bool rel = ini.IsReading() || InstallMode == InstallMode_Portable;
	const struct
	{
		const wchar_t* key;
		// The reference makes each entry stand for the record's own field, so the loop below reads
		// straight into it although the table is const.
		wxDirName& dir;
	} dirs[] = {
		{L"Bios", Bios}, {L"Snapshots", Snapshots}, {L"Savestates", Savestates}, {L"MemoryCards", MemoryCards},
		{L"Logs", Logs}, {L"Langs", Langs}, {L"Cheats", Cheats}, {L"CheatsWS", CheatsWS},
	};
	for (const auto& d : dirs)
		ini.Entry(d.key, d.dir, d.dir, rel);
	// This global starts empty and no constructor here fills it, so the computed folder is the
	// default instead of its own value.
	ini.Entry(L"PluginsFolder", PluginsFolder, getDefaultFolder(FolderId_Plugins), rel);
	ini.Entry(L"RunIso", RunIso, RunIso, rel);
	ini.Entry(L"RunELF", RunELF, RunELF, rel);

	if (ini.IsReading())
	{
		// Has to follow the reading of the switches: where one is on, the default replaces
		// whatever path the file held. An empty folder is then left empty by the loop instead of
		// being made absolute.
		ApplyDefaults();
		for (int id = 0; id < FolderId_COUNT; id++)
		{
			wxDirName& dir = (*this)[FoldersEnum_t(id)];
			if (!dir.GetFullPath().empty())
				dir.Normalize(NormFolder);
		}
	}
}

void AppSettings::FolderSettings::Set(FoldersEnum_t folderidx, const wxString& src, bool useDefault)
{
	// Also rejects negative ids, which the cast turns into large numbers. For a valid id the path
	// is stored even when useDefault is set; the next ApplyDefaults then overwrites it.
	if (unsigned(folderidx) >= FolderId_COUNT)
		return;
	(*this)[folderidx] = wxDirName(src);
	switch (folderidx)
	{
		case FolderId_Plugins: UseDefaultPluginsFolder = useDefault; break;
		case FolderId_Settings: UseDefaultSettingsFolder = useDefault; break;
		case FolderId_Themes: UseDefaultThemes = useDefault; break;
		case FolderId_Documents: break;
		default:
		{
			// Maps a folder id to its bit in bitset, for example id 3 to bit 0 and id 10 to bit 6.
			// The -1 entries have to be the four ids handled by the cases above, since a shift by
			// -1 is undefined.
			static const int bits[FolderId_COUNT] = {-1, -1, -1, 0, 1, 2, 3, 4, 5, -1, 6, 7};
			const int bit = bits[folderidx];
			if (useDefault)
				bitset |= uint8_t(1u << bit);
			else
				bitset &= uint8_t(~(1u << bit));
		}
	}
}

const wxDirName& AppSettings::FolderSettings::operator[](FoldersEnum_t folderidx) const
{
	// Shares the switch of the other overload; the const return type still keeps the caller from
	// changing the folder.
	return const_cast<FolderSettings&>(*this)[folderidx];
}

wxDirName& AppSettings::FolderSettings::operator[](FoldersEnum_t folderidx)
{
	switch (folderidx)
	{
		case FolderId_Plugins: return PluginsFolder;
		case FolderId_Settings: return SettingsFolder;
		case FolderId_Themes: return ThemesFolder;
		case FolderId_Bios: return Bios;
		case FolderId_Snapshots: return Snapshots;
		case FolderId_Savestates: return Savestates;
		case FolderId_MemoryCards: return MemoryCards;
		case FolderId_Logs: return Logs;
		case FolderId_Langs: return Langs;
		case FolderId_Documents: return CustomDocumentsFolder;
		case FolderId_Cheats: return Cheats;
		case FolderId_CheatsWS: return CheatsWS;
		default: break;
	}
	// An invalid id gets a shared dummy, emptied at each call, so anything written to it is lost
	// and no real folder is touched.
	static wxDirName none;
	none.Clear();
	return none;
}

bool AppSettings::FolderSettings::IsDefault(FoldersEnum_t folderidx) const
{
	switch (folderidx)
	{
		case FolderId_Plugins: return UseDefaultPluginsFolder;
		case FolderId_Settings: return UseDefaultSettingsFolder;
		case FolderId_Themes: return UseDefaultThemes;
		case FolderId_Bios: return UseDefaultBios;
		case FolderId_Snapshots: return UseDefaultSnapshots;
		case FolderId_Savestates: return UseDefaultSavestates;
		case FolderId_MemoryCards: return UseDefaultMemoryCards;
		case FolderId_Logs: return UseDefaultLogs;
		case FolderId_Langs: return UseDefaultLangs;
		case FolderId_Cheats: return UseDefaultCheats;
		case FolderId_CheatsWS: return UseDefaultCheatsWS;
		// The documents folder has no switch and ends here, as does any unknown id, so neither is
		// ever replaced by a default.
		default: return false;
	}
}

void AppSettings::FileSettings::LoadSave(IniAccessor& ini)
{
	IniGroupScope scope(ini, L"Filenames");
	static const wxFileName pleaseConfigure(unsetFileName);
	// Only a portable install drops the folder part when writing: "plugins/a.so" is stored as
	// "a.so", and PluginFilePath joins it with the plugins folder again.
	const bool bareNames = ini.IsWriting() && InstallMode == InstallMode_Portable;
	const auto entry = [&](const wchar_t* key, wxFileName& file) {
		if (!bareNames)
		{
			ini.Entry(key, file, pleaseConfigure, false);
			return;
		}
		// The field keeps its path; the file holds only the name and extension.
		wxFileName bare(file.GetFullName());
		ini.Entry(key, bare, pleaseConfigure, false);
	};
	// The short names are the keys in the file, so changing one would orphan the choices already
	// stored under it.
	for (int kind = 0; kind < PluginId_Count; kind++)
		entry(pluginShortNames[kind], Plugins[kind]);
	entry(L"BIOS", Bios);
}

void AppSettings::GsWindowSettings::LoadSave(IniAccessor& ini)
{
	IniGroupScope scope(ini, L"GSWindow");
	ini.Entry(L"CloseOnEsc", CloseOnEsc, CloseOnEsc);
	ini.Entry(L"DefaultToFullscreen", DefaultToFullscreen, DefaultToFullscreen);
	ini.Entry(L"AlwaysHideMouse", AlwaysHideMouse, AlwaysHideMouse);
	ini.Entry(L"DisableResizeBorders", DisableResizeBorders, DisableResizeBorders);
	ini.Entry(L"DisableScreenSaver", DisableScreenSaver, DisableScreenSaver);
	ini.Entry(L"WindowSize", WindowSize, WindowSize);
	ini.Entry(L"WindowPos", WindowPos, WindowPos);
	ini.Entry(L"IsMaximized", IsMaximized, IsMaximized);
	ini.Entry(L"IsFullscreen", IsFullscreen, IsFullscreen);
	ini.Entry(L"IsToggleFullscreenOnDoubleClick", IsToggleFullscreenOnDoubleClick, IsToggleFullscreenOnDoubleClick);
	ini.EntryEnum(L"AspectRatio", AspectRatio, aspectRatioNames, AspectRatio);
	ini.Entry(L"Zoom", Zoom, Zoom);
	// A stored size or position may come from a different display, so it is checked after a read;
	// a save writes the fields as they stand.
	if (ini.IsReading())
		SanityCheck();
}

// While this is null, SanityCheck works with a display of 640 by 480.
bool (*appFirstDisplaySize)(wxSize& size) = nullptr;

void AppSettings::GsWindowSettings::SanityCheck()
{
	wxSize display(640, 480);
	if (appFirstDisplaySize)
		appFirstDisplaySize(display);
	SanityCheck(display);
}

void AppSettings::GsWindowSettings::SanityCheck(const wxSize& display)
{
	const int w = display.GetWidth(), h = display.GetHeight();
	int width = WindowSize.GetWidth(), height = WindowSize.GetHeight();
	// The outer max keeps at least 8 pixels even when the display is so small that w - 16 is
	// negative. On a 640 by 480 display, a window of 800 by 600 becomes 624 by 432.
	width = std::max(8, std::min(width, w - 16));
	height = std::max(8, std::min(height, h - 48));
	WindowSize = wxSize(width, height);
	// A 48-pixel corner of the window lies on the display.
	const int x = WindowPos.x, y = WindowPos.y;
	// On a display 640 wide, x = 592 is the last position accepted, as 592 + 48 = 640. The display
	// is taken to start at 0,0, so any negative coordinate is reset.
	if (x < 0 || y < 0 || x + 48 > w || y + 48 > h)
		WindowPos = settingsDefaultPosition;
	// The unsigned comparison also catches negative values.
	if (unsigned(AspectRatio) >= AspectRatio_MaxCount)
		AspectRatio = AspectRatio_4_3;
}

int32_t LimiterMode = 0;

Fixed100 AppSettings::FramerateSettings::ScalarOf(int32_t limiterMode) const
{
	// Mode 1 is turbo and 2 is slow motion; any other value counts as nominal.
	return limiterMode == 1 ? TurboScalar : limiterMode == 2 ? SlomoScalar : NominalScalar;
}

void AppSettings::FramerateSettings::LoadSave(IniAccessor& ini)
{
	IniGroupScope scope(ini, L"Framerate");
	ini.Entry(L"NominalScalar", NominalScalar, NominalScalar);
	ini.Entry(L"TurboScalar", TurboScalar, TurboScalar);
	ini.Entry(L"SlomoScalar", SlomoScalar, SlomoScalar);
	ini.Entry(L"SkipOnLimit", SkipOnLimit, SkipOnLimit);
	ini.Entry(L"SkipOnTurbo", SkipOnTurbo, SkipOnTurbo);
}

void AppSettings::FramerateSettings::Sanitize()
{
	// Works on the stored integers: 3 is raised to 5 and 2000 lowered to 1000.
	for (Fixed100* s : {&NominalScalar, &TurboScalar, &SlomoScalar})
		s->Value = std::max(5, std::min(s->Value, 1000));
}

// --------------------------------------------------------------------------------------
//  User-mode group
// --------------------------------------------------------------------------------------

void InstallSettings::LoadSave(IniAccessor& ini)
{
	// A portable install still reads these entries but never writes them.
	if (ini.IsWriting() && InstallMode == InstallMode_Portable)
		return;
	int mode = DocumentsFolderMode;
	// Without a stored mode, a registered install uses the user's documents folder and any other
	// the custom one.
	ini.EntryEnum(L"DocumentsFolderMode", mode, docsModeNames, InstallMode != InstallMode_Registered ? 1 : 0);
	DocumentsFolderMode = DocsModeType(mode);
	ini.Entry(L"CustomDocumentsFolder", CustomDocumentsFolder, appGetProgramFolder());
	ini.Entry(L"UseDefaultSettingsFolder", UseDefaultSettingsFolder, true);
	// The default depends on DocumentsFolderMode and CustomDocumentsFolder through
	// appGetDocumentsFolder, so both must be read before this entry.
	ini.Entry(L"SettingsFolder", SettingsFolder, getDefaultFolder(FolderId_Settings));
	ini.Entry(L"Install_Dir", InstallFolder, appGetProgramFolder());
	// Needs InstallFolder as just read; the default for the themes folder below is built from it
	// as well.
	iniSetRelativeBase(InstallFolder);
	ini.Entry(L"ThemesFolder", ThemesFolder, subFolder(InstallFolder, L"themes"));
	ini.Flush();
}

// --------------------------------------------------------------------------------------
//  Trace log sources
// --------------------------------------------------------------------------------------

void loadSaveTraceLogSources(IniAccessor& ini)
{
	IniGroupScope scope(ini, L"TraceLogSources");
	for (TraceLogSource* source : traceLogSourceTable())
	{
		bool enabled = source->Enabled;
		// A missing key switches the source off instead of leaving it as it was, which lets
		// appInitSettingsFolder reset the sources by reading an empty config.
		ini.Entry(logSourceIniKey(*source), enabled, false);
		source->Enabled = enabled;
	}
}

void LoadSaveConsoleLogSources(IniAccessor& ini)
{
	IniGroupScope scope(ini, L"ConsoleLogSources");
	bool devel = DiagConsoleEnabled;
	ini.Entry(L"Devel", devel, false);
	DiagConsoleEnabled = devel;
	const auto& table = consoleLogSourceTable();
	for (int slot = 0; slot < ConsoleLogSourceSlots; slot++)
	{
		LogSource* source = table[slot];
		// The table may have empty slots; the default is looked up by slot number, so skipped ones
		// still count.
		if (!source)
			continue;
		bool enabled = source->Enabled;
		ini.Entry(logSourceIniKey(*source), enabled, consoleLogSourceDefault(slot));
		source->Enabled = enabled;
	}
}

// --------------------------------------------------------------------------------------
//  Emulator log file
// --------------------------------------------------------------------------------------

namespace
{
wxString emuLogName;
}

wxString emuLogFileName()
{
	// The name can be set while no file is open, after a failed fopen, so the handle decides.
	return emuLogFile ? emuLogName : wxString();
}

void relocateLogfile()
{
	const wxDirName logs = appGetLogsFolder();
	logs.EnsureExists();
	const wxString newName = logs.CombineText(L"emuLog.txt").GetFullPath();

	// An unchanged path keeps the open file: opening it again with "wb" would empty the log.
	if (emuLogFile && emuLogName != newName)
	{
		Console.PrintLine("\nRelocating Logfile...\n\tFrom: %s\n\tTo  : %s\n",
			emuLogName.utf8_str().data(), newName.utf8_str().data());
		// Disk logging is turned off before the close so that nothing writes through a closed
		// handle; the null then makes the block below open the new file.
		appDisableDiskLogging();
		std::fclose(emuLogFile);
		emuLogFile = nullptr;
	}
	// Also taken on the first call. If the open fails the handle stays null, and the next apply
	// tries again.
	if (!emuLogFile)
	{
		emuLogName = newName;
		emuLogFile = std::fopen(newName.utf8_str(), "wb");
	}
	appEnableAllLogging();
}

// --------------------------------------------------------------------------------------
//  Load, save, apply
// --------------------------------------------------------------------------------------

void appLoadUiSettings()
{
	// The false argument keeps the toolkit from creating a config of its own; without one, the
	// empty config yields the defaults.
	wxConfigBase* global = wxConfigBase::Get(false);
	IniReader loader(global ? global : static_cast<wxConfigBase*>(&nullConfig));
	LoadSaveConsoleLogSources(loader);
	loadSaveTraceLogSources(loader);

	// The new record is filled before it is put in force, so a thread using appSettingsShared
	// never sees it half read.
	std::shared_ptr<AppSettings> fresh = std::make_shared<AppSettings>();
	fresh->LoadSave(loader);
	// Only a path that names nothing is dropped: the disc source says what else is wrong with it.
	if (!fresh->CurrentIso.empty() && !wxFileName::Exists(fresh->CurrentIso))
		fresh->CurrentIso.clear();
	appSetSettings(fresh);
	appDispatchStatus(AppStatus_UiSettingsLoaded, &loader);
}

void appSaveUiSettings()
{
	AppSettings& conf = appSettings();
	// This clears the path in the record in force too, not only in the file.
	if (!conf.CurrentIso.empty() && !wxFileName::Exists(conf.CurrentIso))
		conf.CurrentIso.clear();

	wxConfigBase* global = wxConfigBase::Get(false);
	IniWriter saver(global ? global : static_cast<wxConfigBase*>(&nullConfig));
	conf.LoadSave(saver);
	LoadSaveConsoleLogSources(saver);
	loadSaveTraceLogSources(saver);
	appDispatchStatus(AppStatus_UiSettingsSaved, &saver);
}

void appLoadVmSettings()
{
	// Declared before the reader that points to it, so it is destroyed after it.
	std::unique_ptr<wxFileConfig> vmini(openFileConfig(appGetVmSettingsFile().GetFullPath()));
	IniReader vmloader(vmini.get());
	AppSettings& conf = appSettings();
	conf.VmOptions.LoadSave(vmloader);
	// The rate comes from the UI settings and replaces whatever the VM file gave. The preset is
	// applied last, on top of the loaded options.
	conf.VmOptions.GS.LimitScalar = conf.Framerate.NominalScalar;
	if (conf.EnablePresets)
		conf.ApplyPreset(conf.PresetIndex);
	appDispatchStatus(AppStatus_VmSettingsLoaded, &vmloader);
}

void appSaveVmSettings()
{
	std::unique_ptr<wxFileConfig> vmini(openFileConfig(appGetVmSettingsFile().GetFullPath()));
	IniWriter vmsaver(vmini.get());
	appSettings().VmOptions.LoadSave(vmsaver);
	// The file object is still open here, so entries that listeners write through vmsaver go to
	// the same file.
	appDispatchStatus(AppStatus_VmSettingsSaved, &vmsaver);
}

void appSaveInstallSettings()
{
	if (InstallMode != InstallMode_Registered)
		return;
	std::unique_ptr<wxConfigBase> conf(openUserRegistryConfig());
	// Reading a missing key must not add its default to the user's file.
	conf->SetRecordDefaults(false);
	IniWriter saver(conf.get());
	InstallSettings::LoadSave(saver);
}

void appLoadSettings()
{
	// Another thread posts the load and blocks until it is done, which keeps the captured promise
	// alive; an exception is passed back and thrown by get(). The caller must not hold a lock that
	// the GUI thread needs, or both wait forever. Without an application the load runs on the
	// calling thread.
	if (!onGuiThread() && wxTheApp)
	{
		std::promise<void> done;
		wxTheApp->CallAfter([&done] {
			try
			{
				appLoadSettings();
				done.set_value();
			}
			catch (...)
			{
				done.set_exception(std::current_exception());
			}
		});
		done.get_future().get();
		return;
	}
	// The order matters: the UI load puts a new record in force, and the VM load fills that
	// record's VmOptions using its frame rate and preset. The other way round, the loaded VM
	// options would be lost with the old record.
	appLoadUiSettings();
	appLoadVmSettings();
}

void appSaveSettings()
{
	if (!onGuiThread())
	{
		// exchange returns the former value, so only the first request posts a save. Unlike a
		// load, the caller does not wait.
		if (!savePending.exchange(true))
			appPostIdleSaveSettings();
		return;
	}
	// Nothing is written before the settings folder is set up.
	if (wxConfigBase::Get(false))
	{
		appSaveUiSettings();
		appSaveVmSettings();
		appSaveInstallSettings();
	}
	// Cleared even when nothing was written, since otherwise no later request from another thread
	// would be posted.
	savePending.exchange(false);
}

void appForgetSettingsFiles()
{
	// Without this, deleting the object below would write its unsaved changes back to disk.
	if (auto* ui = dynamic_cast<wxFileConfig*>(wxConfigBase::Get(false)))
		ui->DisableAutoSave();
	// Set hands back the former object, which the caller has to delete. With no global config
	// left, appSaveSettings writes nothing and so does not bring the removed files back.
	delete wxConfigBase::Set(nullptr);
	wxRemoveFile(appGetUiSettingsFile().GetFullPath());
	wxRemoveFile(appGetVmSettingsFile().GetFullPath());
}

void appInitSettingsFolder(bool overwrite)
{
	appGetDocumentsFolder().EnsureExists();
	appGetSettingsFolder().EnsureExists();

	const wxFileName uiFile = appGetUiSettingsFile();
	const wxFileName vmFile = appGetVmSettingsFile();
	if (overwrite)
	{
		// Both files are checked before either is opened, so a refusal leaves the config in use
		// untouched.
		for (const wxFileName* file : {&uiFile, &vmFile})
		{
			if (existsReadOnly(*file))
				throw Exception::AccessDenied(file->GetFullPath())
					.SetMessages(L"Failed to overwrite existing settings file; permission was denied.");
		}
	}

	IniFileConfig* ui = openFileConfig(uiFile.GetFullPath());
	ui->SetRecordDefaults(true);
	// The config takes its global place before the load below, which finds it through
	// wxConfigBase::Get; the one it replaces is deleted.
	delete wxConfigBase::Set(ui);

	if (!overwrite)
		appLoadSettings();
	else
	{
		// Nothing is loaded: the log sources take the defaults of their tables, as a load of an
		// empty file would give them.
		IniReader defaults(&nullConfig);
		LoadSaveConsoleLogSources(defaults);
		loadSaveTraceLogSources(defaults);
	}
	// Applied before saving, so the files receive the final folder paths. With overwrite set, the
	// record already in force is what gets written.
	appApplySettings(nullptr);
	appSaveSettings();
}

// By default the work simply runs at once. A replacement must have run it by the time it returns,
// because appInitSettingsFolder saves right after applying.
void (*appHoldMachineWhile)(const std::function<void()>& apply) = [](const std::function<void()>& apply) { apply(); };

namespace
{
void applySettingsHeld(const AppSettings* oldSettings)
{
	AppSettings& conf = appSettings();
	// Comes first because the folders created next, the BIOS path and the card folder are all
	// taken from the result.
	conf.Folders.ApplyDefaults();
	for (FoldersEnum_t id : {FolderId_MemoryCards, FolderId_Savestates, FolderId_Snapshots, FolderId_CheatsWS})
		conf.Folders[id].EnsureExists();
	// Derived anew at each apply, so a value loaded from the VM file does not last.
	conf.VmOptions.BiosFilename = conf.BiosFilePath().GetFullPath();
	// An edited rate of the limiter mode in use counts now, not from the next start.
	conf.VmOptions.GS.LimitScalar = conf.Framerate.ScalarOf(LimiterMode);
	relocateLogfile();
	// The core thread takes the options (with its per-game changes) while the machine is held; a
	// running machine never sees them replaced under it.
	TheCoreThread.ChangeSettings(conf.VmOptions);

	// The machine's units read the front end's folders and card slots from their own records.
	sysSetMcdFolder(std::string(conf.Folders.MemoryCards.ToString().utf8_str()), conf.McdCompressNTFS);
	// The slots get the file name as stored in the record; the folder was passed separately just
	// above.
	for (int slot = 0; slot < 8; slot++)
		sysSetMcdSlot(slot, std::string(conf.Mcd[slot].Filename.GetFullPath().utf8_str()), conf.Mcd[slot].Enabled);
	sysSetIsoSettingsFolder(appGetSettingsFolder().ToString());

	// The stored language, at the first apply and whenever its name changed (quietly: the
	// toolkit's own warnings would pop up).
	static bool languageApplied = false;
	// With no old record, only the first apply sets the language; later ones need a different
	// LanguageCode, and a changed LanguageId alone is not enough. Without an application the flag
	// stays false, so a later apply can still do it.
	if (wxTheApp && (!languageApplied || (oldSettings && oldSettings->LanguageCode != conf.LanguageCode)))
	{
		languageApplied = true;
		wxLogNull quiet;
		i18nSetLanguage(conf.LanguageId, conf.LanguageCode);
	}
	// Sent last, when folders, options and unit records are all in place, but while the machine is
	// still held.
	appDispatchStatus(AppStatus_SettingsApplied);
}
}

// Folder defaults, the folders that must exist, the BIOS path, the options the machine runs with
// and the units' own records, all while the machine is held paused.
void appApplySettings(const AppSettings* oldSettings)
{
	appHoldMachineWhile([oldSettings] { applySettingsHeld(oldSettings); });
}
