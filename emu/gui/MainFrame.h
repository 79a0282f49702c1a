// The main frame: the fixed-size window with the background logo, the two-field status line and
// the menu bar through which every user command is given. Its menus follow the machine's state,
// the plugins and the settings; its commands change settings, hold the machine with a scope
// while a dialog is open and post executor events. Also the disc image and ELF file dialogs, the
// confirmations around a reset or a disc swap, and the drop target for disc images and ELF files.
// GUI thread only.
#pragma once

#include "gui/AppConfig.h"
#include "gui/AppEventListeners.h"

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>

#include <functional>

class CoreThreadPopupScope;

// Menu identifiers (other units enable items by them).
enum MenuIdentifiers
{
	MenuId_Src_Iso = 22,
	MenuId_Src_Plugin = 23,
	MenuId_Src_NoDisc = 24,
	// The CD/DVD menu's "Plugin Menu" item: an id of its own, apart from the CDVD plugin's
	// "Plugin Settings..." (257 + 16 * 3 = 305).
	MenuId_Src_PluginMenu = 25,
	MenuId_IsoSelector = 26,
	MenuId_Boot_CDVD = 128,
	MenuId_Boot_CDVD2 = 129,
	MenuId_Boot_ELF = 130,
	MenuId_Sys_SuspendResume = 131,
	MenuId_Sys_Shutdown = 133,
	MenuId_Sys_LoadStates = 134,
	MenuId_Sys_SaveStates = 135,
	MenuId_EnableBackupStates = 136,
	MenuId_EnablePatches = 137,
	MenuId_EnableCheats = 138,
	MenuId_EnableWideScreenPatches = 139,
	MenuId_EnableHostFs = 140,
	MenuId_State_Load01 = 143,  // slot d is 144 + d
	MenuId_State_LoadBackup = 163,
	MenuId_State_Save01 = 166,  // slot d is 167 + d
	MenuId_Config_SysSettings = 187,
	MenuId_Config_McdSettings = 188,
	MenuId_Config_BIOS = 191,
	MenuId_Video = 193,
	MenuId_Pad = 194,
	MenuId_Audio = 195,
	MenuId_USB = 197,
	MenuId_FireWire = 198,
	MenuId_Dev9 = 199,
	MenuId_Config_Multitap0Toggle = 201,
	MenuId_Config_Multitap1Toggle = 202,
	MenuId_PluginBase_Name = 256,      // + 16 * kind
	MenuId_PluginBase_Settings = 257,  // + 16 * kind
	MenuId_Video_CoreSettings = 512,
	MenuId_Video_WindowSettings = 513,
	MenuId_Console = 516,
	MenuId_ChangeLang = 517,
	MenuId_Config_ResetAll = 522,
	MenuId_Config_GameDatabase = 523,
	MenuId_Config_TraceLogs = 524,
	MenuId_Config_Appearance = 525,
};

// A plugin kind's menu: its name item, and "Plugin Settings..." (the GS one has two more items).
class PluginMenuInfo
{
public:
	PluginMenuInfo() : MyMenu(*new wxMenu) {}
	// The menu belongs to the menu bar once appended under its submenu item.
	virtual ~PluginMenuInfo() = default;

	int PluginId = -1;
	wxMenu& MyMenu;
};

class MainFrame : public wxFrame, public PluginEventListener, public CoreThreadStatusListener, public AppStatusListener
{
public:
	MainFrame(wxWindow* parent, const wxString& title);
	~MainFrame() override;

	void ApplyCoreStatus();
	// Bit 0 of flags: only the items presets govern.
	void ApplySettingsToMenus(const AppSettings& settings, int flags = 0);
	bool ReadAutoGamefixesMenu();
	void UpdateCdvdSrcSelection();
	void EnableMenuItem(int id, bool enable);
	void OnLogBoxHidden();
	void RemoveIsoSelectorMenu();
	// Removes item 26 and the recent list's handler from the frame.
	void DetachRecentIsoList();
	void ApplyLogDock(AppSettings::ProgramLogSettings& log);

	void DoGiveHelp(const wxString& text, bool show) override;
	bool Destroy() override;

	wxStatusBar& GetStatusLine() const { return *m_statusbar; }
	wxStaticBitmap& GetLogo() const { return *m_background; }
	wxMenu& GetCdvdMenu() const { return m_menuCDVD; }
	wxMenu& GetPluginMenu(int kind) const { return m_PluginMenuPacks[kind].MyMenu; }

	// --- Commands (MainFrameCommands.cpp) ---
	void BootCdvd();
	// Asks before a machine that runs or is paused is reset ("Confirm PS2 Reset"); true without one.
	bool ConfirmReset();
	// The "Load state" slots say which hold no state ("Slot 5 (empty)"); run as the menu opens.
	void UpdateLoadStateLabels();
	void RunElf();
	int SwitchCdvdSource(int newIndex);
	void BrowseIso();
	void ConfigurePlugin(int kind);
	void ClearAllSettings();

protected:
	void CorePlugins_OnLoaded() override;
	void CorePlugins_OnUnloaded() override;
	void DispatchEvent(const PluginEventType& evt) override;
	void DispatchEvent(const CoreThreadStatus& status) override;
	void AppStatusEvent_OnSettingsApplied() override;

	void OnMoveAround(wxMoveEvent& evt);
	void OnCloseWindow(wxCloseEvent& evt);
	void OnActivate(wxActivateEvent& evt);
	void OnFocus(wxFocusEvent& evt);

	void ConnectMenus();
	wxMenu* MakeStatesSubMenu(int baseid, int loadBackupId = -1);
	void InitLogo();

	// Menu command handlers.
	void Menu_BootCdvd_Click(wxCommandEvent& evt);
	void Menu_FastBoot_Click(wxCommandEvent& evt);
	void Menu_OpenELF_Click(wxCommandEvent& evt);
	void Menu_SuspendResume_Click(wxCommandEvent& evt);
	void Menu_SysShutdown_Click(wxCommandEvent& evt);
	void Menu_LoadStates_Click(wxCommandEvent& evt);
	void Menu_LoadStateBackup_Click(wxCommandEvent& evt);
	void Menu_SaveStates_Click(wxCommandEvent& evt);
	void Menu_EnableBackupStates_Click(wxCommandEvent& evt);
	void Menu_EnablePatches_Click(wxCommandEvent& evt);
	void Menu_EnableCheats_Click(wxCommandEvent& evt);
	void Menu_EnableWideScreenPatches_Click(wxCommandEvent& evt);
	void Menu_EnableHostFs_Click(wxCommandEvent& evt);
	void Menu_Exit_Click(wxCommandEvent& evt);
	void Menu_CdvdSource_Click(wxCommandEvent& evt);
	void Menu_IsoBrowse_Click(wxCommandEvent& evt);
	void Menu_SysSettings_Click(wxCommandEvent& evt);
	void Menu_McdSettings_Click(wxCommandEvent& evt);
	void Menu_GameDatabase_Click(wxCommandEvent& evt);
	void Menu_TraceLogs_Click(wxCommandEvent& evt);
	void Menu_Appearance_Click(wxCommandEvent& evt);
	void Menu_SelectPluginsBios_Click(wxCommandEvent& evt);
	void Menu_GSSettings_Click(wxCommandEvent& evt);
	void Menu_WindowSettings_Click(wxCommandEvent& evt);
	void Menu_ConfigPlugin_Click(wxCommandEvent& evt);
	void Menu_MultitapToggle_Click(wxCommandEvent& evt);
	void Menu_ResetAllSettings_Click(wxCommandEvent& evt);
	void Menu_ShowConsole(wxCommandEvent& evt);
	void Menu_ChangeLang(wxCommandEvent& evt);
	void Menu_ShowAboutBox(wxCommandEvent& evt);

	bool m_RestartEmuOnDelete = false;

	wxStatusBar* m_statusbar;
	wxStaticBitmap* m_background;
	wxMenuBar& m_menubar;
	wxMenu& m_menuSys;
	wxMenu& m_menuCDVD;
	wxMenu& m_menuConfig;
	wxMenu& m_menuMisc;
	wxMenu& m_LoadStatesSubmenu;
	wxMenu& m_SaveStatesSubmenu;
	wxMenuItem& m_MenuItem_Console;
	PluginMenuInfo* m_PluginMenuPacks;
};

// The main frame when one is open (QuarnApp's remembered window).
MainFrame* getMainFramePtr();
// The file chooser the dialogs below use: true with the chosen full path, false on Cancel.
// Replaceable (the toolkit's file-open dialog named "filedlg" by default).
extern bool (*mainFrameRunFileDialog)(wxWindow* owner, const wxString& title, const wxString& folder,
	const wxString& wildcard, wxString& path);

// The disc image patterns: "*.iso;*.mdf;*.nrg;*.bin;*.img" and "iso mdf nrg bin img".
wxString isoPatternText();
wxString isoPlainList();
// The disc image file dialog's wildcard.
wxString isoFileWildcard();

bool OpenIsoDialog(wxWindow* owner, wxString& outPath);
// On success "CurrentELF" holds the chosen file.
bool OpenElfDialog(wxWindow* owner);
// 5101 Cancel, 5111 Reset, or the swap button's answer.
int SwapOrResetIso(wxWindow* owner, CoreThreadPopupScope& scope, const wxString& isoFilename, const wxString& descpart1);

class IsoDropTarget : public wxFileDropTarget
{
public:
	explicit IsoDropTarget(wxWindow* parent) : m_WindowBound(parent) {}
	bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

protected:
	wxWindow* m_WindowBound;
};

// Installs the main frame's opener and its hooks into the application (the program calls it).
void installMainFrame();
