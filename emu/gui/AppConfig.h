// The application settings record (folders, file names, windows, program log, frame-rate
// scalars, memory-card slots, presets and the working copy of the emulator options), the folder
// model, the three settings files and their load, save and set-up steps.
#pragma once

#include "System/Base/Config.h"
#include "gui/IniInterface.h"

#include "Utilities/EventBroadcaster.h"

#include <wx/colour.h>

#include <atomic>
#include <functional>
#include <memory>

// The toolkit's default window position (wxDefaultPosition, which lives in its GUI library: the
// settings layer and the machine's units do without it).
const wxPoint settingsDefaultPosition(wxDefaultCoord, wxDefaultCoord);
// The size of the first display when a GUI application runs; installed by the application base.
extern bool (*appFirstDisplaySize)(wxSize& size);

enum FoldersEnum_t
{
	FolderId_Plugins = 0,
	FolderId_Settings,
	FolderId_Themes,
	FolderId_Bios,
	FolderId_Snapshots,
	FolderId_Savestates,
	FolderId_MemoryCards,
	FolderId_Logs,
	FolderId_Langs,
	FolderId_Documents,
	FolderId_Cheats,
	FolderId_CheatsWS,
	FolderId_COUNT
};

enum PluginsEnum_t
{
	PluginId_GS = 0,
	PluginId_PAD,
	PluginId_SPU2,
	PluginId_CDVD,
	PluginId_USB,
	PluginId_FW,
	PluginId_DEV9,
	PluginId_Count
};

// Short names of the plugin kinds ("GS", "PAD", ...), index = PluginsEnum_t.
extern const wchar_t* const pluginShortNames[PluginId_Count];

enum DocsModeType
{
	DocsFolder_User = 0,
	DocsFolder_Custom,
};

enum InstallationModeType
{
	InstallMode_Registered = 0,  // user mode
	InstallMode_Portable,
};

enum CdvdSourceSetting
{
	CdvdSetting_Iso = 0,
	CdvdSetting_Plugin,
	CdvdSetting_NoDisc,
};

enum AspectRatioType
{
	AspectRatio_Stretch = 0,
	AspectRatio_4_3,
	AspectRatio_16_9,
	AspectRatio_MaxCount
};

// Folder globals outside the record: they survive a reload of it.
extern wxDirName PluginsFolder;
extern wxDirName SettingsFolder;
extern wxDirName ThemesFolder;
extern wxDirName CustomDocumentsFolder;
extern wxDirName InstallFolder;
extern bool UseDefaultPluginsFolder;
extern bool UseDefaultSettingsFolder;
extern bool UseDefaultThemes;
extern DocsModeType DocumentsFolderMode;
extern InstallationModeType InstallMode;

// Values of the command line that hold for this run only and are never saved.
struct RunOverrides
{
	// [0] the BIOS image, [n + 1] the plugin of kind n.
	wxFileName Filenames[PluginId_Count + 1];
	wxDirName SettingsFolder;
	wxFileName VmSettingsFile;
	bool DisableSpeedhacks = false;
	GamefixSettings Gamefixes;
	bool ApplyCustomGamefixes = false;
	int GsWindowMode = 0;  // 0 as configured, 1 windowed, 2 full screen
};
extern RunOverrides g_runOverrides;

// The application's name.
wxString appGetName();
// The text with its "%s" replaced by the application's name.
wxString formatWithAppName(const wxString& text);

wxDirName appGetProgramFolder();
wxDirName appGetDocumentsFolder();
wxDirName appGetSettingsFolder();
wxDirName appGetLogsFolder();
wxFileName appGetUiSettingsFile();
wxFileName appGetVmSettingsFile();
wxFileName appGetKeysSettingsFile();
// "GameIndex.dbf" in the settings folder: the copy the game database editor writes.
wxFileName appGetGameDbUserFile();
wxFileName portableIniPath(const wxDirName& folder);
wxDirName getDefaultFolder(FoldersEnum_t id);
// Sets the folder of the program file (the test programs point it at a folder of their own).
void appSetProgramFolder(const wxDirName& folder);

class AppSettings
{
public:
	struct McdSlotSettings
	{
		wxFileName Filename;  // relative to the memory-card folder
		bool Enabled;
	};

	struct ProgramLogSettings
	{
		bool Visible = true;
		bool AutoDock = true;
		wxPoint DisplayPosition = settingsDefaultPosition;
		wxSize DisplaySize = wxSize(680, 560);
		int FontSize = 8;
		wxString Theme = L"Default";

		void LoadSave(IniAccessor& ini, const wchar_t* group);
	};

	struct FolderSettings
	{
		union
		{
			uint8_t bitset;
			struct
			{
				uint8_t UseDefaultBios : 1;
				uint8_t UseDefaultSnapshots : 1;
				uint8_t UseDefaultSavestates : 1;
				uint8_t UseDefaultMemoryCards : 1;
				uint8_t UseDefaultLogs : 1;
				uint8_t UseDefaultLangs : 1;
				uint8_t UseDefaultCheats : 1;
				uint8_t UseDefaultCheatsWS : 1;
			};
		};

		wxDirName Bios, Snapshots, Savestates, MemoryCards, Langs, Logs, Cheats, CheatsWS;
		wxDirName RunIso;  // last folder used to pick a disc image
		wxDirName RunELF;  // last folder used to pick an ELF

		FolderSettings();
		void LoadSave(IniAccessor& ini);
		void ApplyDefaults();

		void Set(FoldersEnum_t folderidx, const wxString& src, bool useDefault);
		const wxDirName& operator[](FoldersEnum_t folderidx) const;
		wxDirName& operator[](FoldersEnum_t folderidx);
		const wxDirName& Get(FoldersEnum_t folderidx) const { return (*this)[folderidx]; }
		bool IsDefault(FoldersEnum_t folderidx) const;
	};

	struct FileSettings
	{
		wxFileName Bios;
		wxFileName Plugins[PluginId_Count];

		void LoadSave(IniAccessor& ini);
		const wxFileName& operator[](PluginsEnum_t pluginidx) const { return Plugins[pluginidx]; }
	};

	struct GsWindowSettings
	{
		bool CloseOnEsc = true;
		bool DefaultToFullscreen = false;
		bool AlwaysHideMouse = false;
		bool DisableResizeBorders = false;
		bool DisableScreenSaver = true;
		int AspectRatio = AspectRatio_4_3;
		Fixed100 Zoom = Fixed100::FromRaw(10000);
		// Kept only in memory.
		Fixed100 StretchY = Fixed100::FromRaw(10000);
		Fixed100 OffsetX;
		Fixed100 OffsetY;
		wxSize WindowSize = wxSize(640, 480);
		wxPoint WindowPos = settingsDefaultPosition;
		bool IsMaximized = false;
		bool IsFullscreen = false;
		bool IsToggleFullscreenOnDoubleClick = true;

		void LoadSave(IniAccessor& ini);
		// Against the display size W x H: width 8..W-16, height 8..H-48, a position whose 48 x 48
		// corner is off the display becomes the default, a bad aspect ratio 4:3.
		void SanityCheck();
		void SanityCheck(const wxSize& display);
	};

	struct FramerateSettings
	{
		bool SkipOnLimit = false;
		bool SkipOnTurbo = false;
		Fixed100 NominalScalar = Fixed100::FromRaw(100);
		Fixed100 TurboScalar = Fixed100::FromRaw(200);
		Fixed100 SlomoScalar = Fixed100::FromRaw(50);

		void LoadSave(IniAccessor& ini);
		// Each scalar to 0.05..10.00.
		void Sanitize();
		// The scalar of a frame limiter mode (LimiterMode).
		Fixed100 ScalarOf(int32_t limiterMode) const;
	};

	wxPoint MainGuiPosition = settingsDefaultPosition;
	wxString SysSettingsTabName = L"Cpu";
	wxString McdSettingsTabName = L"none";
	wxString ComponentsTabName = L"Plugins";
	wxString AppSettingsTabName = L"Appearance";
	wxString GameDatabaseTabName = L"none";
	int LanguageId = 0;  // the toolkit's default language
	wxString LanguageCode = L"default";
	int RecentIsoCount = 12;
	wxString DeskTheme = L"default";
	int Listbook_ImageSize = 32;
	int Toolbar_ImageSize = 24;
	bool Toolbar_ShowLabels = true;
	bool McdCompressNTFS = true;
	bool EnableSpeedHacks = true;
	bool EnableGameFixes = false;
	bool EnablePresets = false;
	int PresetIndex = 0;
	wxString CurrentIso;
	wxString CurrentELF;
	int CdvdSource = CdvdSetting_Iso;

	McdSlotSettings Mcd[8];
	ProgramLogSettings ProgramLog;
	FolderSettings Folders;
	FileSettings Filenames;
	GsWindowSettings GSWindow;
	FramerateSettings Framerate;
	QuarnConfig VmOptions;

	AppSettings();

	wxFileName McdFilePath(unsigned slot) const;
	wxFileName PluginFilePath(PluginsEnum_t pluginidx) const;
	bool IsSamePluginFile(PluginsEnum_t pluginidx, const wxFileName& file) const;
	wxFileName BiosFilePath() const;

	void LoadSave(IniAccessor& ini);
	void LoadSaveMemcards(IniAccessor& ini);
	void LoadSaveRootItems(IniAccessor& ini);

	// Presets 0-5; false (changing nothing) for a higher index.
	bool ApplyPreset(int n);
	static constexpr int MaxPresetIndex = 5;
};

// The record in force; replaced as a whole by each UI settings load.
AppSettings& appSettings();
bool appHasSettings();
// The record other threads may hold while the GUI thread replaces it.
std::shared_ptr<AppSettings> appSettingsShared();
void appSetSettings(std::shared_ptr<AppSettings> settings);

// The per-user configuration of the user-mode values: an INI file in the user's configuration
// folder (the toolkit's per-user file for the application name).
wxConfigBase* openUserRegistryConfig();
wxFileName userRegistryConfigPath();

struct InstallSettings
{
	// The user-mode group: nothing when writing in portable mode.
	static void LoadSave(IniAccessor& ini);
};

// Label "%d - <preset label>" and colour name of preset 0-5; false (nothing set) otherwise.
bool presetLabel(int n, wxString& label, const wchar_t*& colourName);
// The same with the colour itself (inline: the colour needs the toolkit's GUI library).
inline bool presetDescribe(int n, wxString& label, wxColour& colour)
{
	const wchar_t* name = nullptr;
	if (!presetLabel(n, label, name))
		return false;
	colour = wxColour(name);
	return true;
}

void appLoadSettings();
void appSaveSettings();
void appLoadUiSettings();
void appSaveUiSettings();
void appLoadVmSettings();
void appSaveVmSettings();
void appSaveInstallSettings();
// Creates the folders, installs the UI configuration and (without overwrite) loads, then applies
// and saves. With overwrite, existing read-only settings files stop it (Exception::AccessDenied).
void appInitSettingsFolder(bool overwrite);
// Deletes both settings files and drops the UI configuration unsaved: the run writes no settings
// from here on, so the next start is a first start.
void appForgetSettingsFiles();
// The frame limiter mode in use: 0 normal, 1 turbo, 2 slow motion. Applying the settings sets the
// emulator options' limit scalar to that mode's rate.
extern int32_t LimiterMode;
void appApplySettings(const AppSettings* oldSettings = nullptr);
// Runs the apply with the machine held paused: the front end's core thread installs its pause
// scope here; without it the apply runs directly.
extern void (*appHoldMachineWhile)(const std::function<void()>& apply);

// The "TraceLogSources" and "ConsoleLogSources" groups of the UI settings file.
void loadSaveTraceLogSources(IniAccessor& ini);
void LoadSaveConsoleLogSources(IniAccessor& ini);

// Moves the emulator log ("emuLog.txt") into the logs folder, opening it when none is open.
void relocateLogfile();
// Name of the open emulator log; empty while none is open.
wxString emuLogFileName();

// --- Application status listeners (replaced by the listener lists of the application object) ---

enum AppEventType
{
	AppStatus_UiSettingsLoaded = 0,
	AppStatus_UiSettingsSaved,
	AppStatus_VmSettingsLoaded,
	AppStatus_VmSettingsSaved,
	AppStatus_SettingsApplied,
	AppStatus_Exiting,
};

struct AppEventInfo
{
	AppEventType evt_type;
	// The accessor of the settings events 0-3; null for the others.
	IniAccessor* ini;
};

extern EventBroadcaster<AppEventInfo> appStatusListeners;
void appDispatchStatus(AppEventType type, IniAccessor* ini = nullptr);

// The program log's switches of the console writer around a log-file move (QuarnApp's
// DisableDiskLogging and EnableAllLogging); nothing until the program log installs them.
extern void (*appDisableDiskLogging)();
extern void (*appEnableAllLogging)();

// The settings save requested off the GUI thread runs here (the application's idle queue calls
// it); requests made meanwhile are folded into one.
extern void (*appPostIdleSaveSettings)();
