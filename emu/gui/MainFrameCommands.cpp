// The main frame's commands: boot, pause, shutdown, the savestate slots, the settings check items,
// the CD/DVD source, the dialogs, the disc image and ELF file dialogs with their confirmations,
// and the drop target for disc images and ELF files.
#include "gui/MainFrame.h"
#include "gui/AboutBoxDlg.h"
#include "gui/App.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/AppSaveStates.h"
#include "gui/AppServices.h"
#include "gui/ConsoleLogger.h"
#include "gui/GameDatabaseEditorPanel.h"
#include "gui/MemoryCardListPanel.h"
#include "gui/MsgBoxes.h"
#include "gui/RecentDiscImages.h"
#include "gui/SettingsDialogs.h"
#include "gui/UserMode.h"

#include "System/Base/Config.h"
#include "System/DiscDrive.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "System/PluginManager.h"
#include "System/StateArchive.h"

#include <wx/filedlg.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include <stdexcept>

namespace
{
// The empty string ends the list: both loops below stop at it, so a new extension has to go in
// front of it.
const wchar_t* const isoExtensions[] = {L"iso", L"mdf", L"nrg", L"bin", L"img", L""};
const wchar_t* const cdvdSourceNames[] = {L"Iso", L"Plugin", L"NoDisc"};

const wchar_t* sourceName(int index)
{
	// An index outside the three sources gives "?" so that the texts built from it, a question and
	// a log line, still have something to print.
	return index >= CdvdSetting_Iso && index <= CdvdSetting_NoDisc ? cdvdSourceNames[index] : L"?";
}

bool runToolkitFileDialog(wxWindow* owner, const wxString& title, const wxString& folder, const wxString& wildcard,
	wxString& path)
{
	// Only existing files can be chosen. On Cancel the caller's path is left as it was, which the
	// two dialogs below count on.
	wxFileDialog dialog(owner, title, folder, wxEmptyString, wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
		wxDefaultSize, L"filedlg");
	if (dialog.ShowModal() == wxID_CANCEL)
		return false;
	path = dialog.GetPath();
	return true;
}

bool machineActive()
{
	return TheCoreThread.IsMachineActive();
}

void addHeading(wxDialogWithHelpers& dialog, const wxString& text)
{
	// Adds one line of text to the dialog, in the order of the calls. The buttons are added later,
	// when the dialog is shown.
	dialog.GetSizer()->Add(&dialog.Heading(text), wxSizerFlags().Expand().Border(wxALL, 4));
}

// "ToggleSuspendResume": a running machine is suspended, a suspended one resumed.
class SysExecEvent_ToggleSuspendResume : public SysExecEvent
{
public:
	SysExecEvent* Clone() const override { return new SysExecEvent_ToggleSuspendResume(*this); }
	wxString GetEventName() const override { return L"ToggleSuspendResume"; }
	bool IsCancelable() const override { return false; }

protected:
	void InvokeEvent() override
	{
		// The state is read when the executor runs the event, not when the menu was clicked, so
		// the toggle acts on what the machine is doing by then.
		if (TheCoreThread.IsClosedOrPaused())
			appCoreThread().Resume();
		else
			appCoreThread().Suspend();
	}
};

// "SaveSinglePlugin": holds the machine with its plugins closed while a plugin's own settings
// dialog is open; the core thread's close keeps the machine's state and the resume reopens them.
class SysExecEvent_SaveSinglePlugin : public CoreThreadActionEvent
{
public:
	explicit SysExecEvent_SaveSinglePlugin(int kind = 0) : m_kind(kind) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_SaveSinglePlugin(*this); }
	wxString GetEventName() const override { return L"SaveSinglePlugin"; }

protected:
	void InvokeEvent() override
	{
		// The scope closes the plugins before Hold keeps the machine waiting, and resuming is
		// allowed only once Hold has returned. Put the other way round, the plugin's dialog would
		// open with its plugin still in use.
		CoreThreadCloseScope local;
		Hold();
		local.AllowResume();
	}

	int m_kind;
};
}

// OpenIsoDialog and OpenElfDialog choose files only through this pointer, so a replacement has to
// keep its contract: true with a full path, or false with the path untouched.
bool (*mainFrameRunFileDialog)(wxWindow* owner, const wxString& title, const wxString& folder, const wxString& wildcard,
	wxString& path) = runToolkitFileDialog;

// --- File dialogs --------------------------------------------------------------------------------

wxString isoPatternText()
{
	wxString text;
	// The separator goes in front of each entry but the first, told by the text still being empty:
	// "*.iso", then "*.iso;*.mdf" and so on.
	for (const wchar_t* const* ext = isoExtensions; **ext; ext++)
		text += (text.empty() ? L"" : L";") + wxString::Format(L"*.%s", *ext);
	return text;
}

wxString isoPlainList()
{
	wxString text;
	for (const wchar_t* const* ext = isoExtensions; **ext; ext++)
		text += (text.empty() ? L"" : L" ") + wxString(*ext);
	return text;
}

wxString isoFileWildcard()
{
	const wxString pattern = isoPatternText(), plain = isoPlainList();
	// The toolkit expects a description and its pattern in turn, joined by "|". The eight parts
	// make four filters, so parts have to be added or taken out in pairs. The first filter, shown
	// by default, reads "All Supported (iso mdf nrg bin img .dump)" and matches the image patterns
	// plus "*.dump".
	const wxString parts[] = {
		wxString::Format(_("All Supported (%s)"), plain + L" .dump"),
		pattern + L";*.dump",
		wxString::Format(_("Disc Images (%s)"), plain),
		pattern,
		wxString::Format(_("Blockdumps (%s)"), L".dump"),
		L"*.dump",
		_("All Files (*.*)"),
		L"*.*",
	};
	wxString wildcard;
	for (const wxString& part : parts)
		wildcard += (wildcard.empty() ? L"" : L"|") + part;
	return wildcard;
}

bool OpenIsoDialog(wxWindow* owner, wxString& outPath)
{
	AppSettings& conf = appSettings();
	wxString path;
	if (!mainFrameRunFileDialog(owner, _("Select CDVD source iso..."), conf.Folders.RunIso.ToString(), isoFileWildcard(), path))
		return false;
	// Reached only after a choice, so Cancel changes neither the output nor the remembered folder.
	// For "/games/a.iso" the folder kept is "/games"; writing the settings to disk is left to the
	// caller.
	outPath = path;
	conf.Folders.RunIso = wxDirName(wxFileName(path).GetPath(wxPATH_GET_VOLUME));
	return true;
}

bool OpenElfDialog(wxWindow* owner)
{
	AppSettings& conf = appSettings();
	const wxString wildcard = _("ELF Files (.elf)|*.elf;*.ELF") + L"|" + _("All Files (*.*)") + L"|*.*";
	wxString path;
	if (!mainFrameRunFileDialog(owner, _("Select ELF file..."), conf.Folders.RunELF.ToString(), wildcard, path))
		return false;
	// Folder and file are stored as soon as the user has chosen. RunElf checks the file
	// afterwards, so CurrentELF can hold a file that was then refused.
	conf.Folders.RunELF = wxDirName(wxFileName(path).GetPath(wxPATH_GET_VOLUME));
	conf.CurrentELF = path;
	return true;
}

// --- Disc changes --------------------------------------------------------------------------------

int SwapOrResetIso(wxWindow* owner, CoreThreadPopupScope& scope, const wxString& isoFilename, const wxString& descpart1)
{
	AppSettings& conf = appSettings();
	// Choosing the image already in use counts as no change. The source has to be Iso as well:
	// with Plugin or NoDisc selected, the same file goes on and switches the source back to Iso.
	if (conf.CdvdSource == CdvdSetting_Iso && wxFileName(isoFilename).SameAs(wxFileName(conf.CurrentIso)))
	{
		scope.AllowResume();
		return wxID_CANCEL;
	}
	// Without a machine there is no question to ask, and the result stays wxID_CANCEL although the
	// image is changed below. A caller therefore cannot read that value as "nothing happened".
	int result = wxID_CANCEL;
	if (machineActive())
	{
		// Resuming is barred while the question is open; each way out of this function then
		// settles it again.
		scope.DisallowResume();
		wxDialogWithHelpers dialog(owner, _("Confirm ISO image change"));
		addHeading(dialog, descpart1);
		addHeading(dialog, isoFilename);
		addHeading(dialog, _("Do you want to swap discs or boot the new image (via system reset)?"));
		// SwitchCdvdSource passes the same key, so whatever ShowWithDisabler keeps under it
		// applies to both questions.
		result = Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().Reset().Cancel().Custom(_("Swap Disc"), L"swap"),
			L"DragDrop.BootSwapIso");
		if (result == wxID_CANCEL)
		{
			scope.AllowResume();
			return result;
		}
	}
	// Settings, disc image and recent list change only past the Cancel exit, so a cancelled
	// question leaves them as they were.
	conf.CdvdSource = CdvdSetting_Iso;
	setCurrentDiscImage(isoFilename);
	if (QuarnApp* app = appGetApp())
		if (RecentIsoMenu* recent = app->GetRecentIsoManager())
			recent->Add(isoFilename);
	if (result == wxID_RESET)
	{
		// A reset starts a new boot, so the machine that was held must not be resumed. In the
		// other case it resumes, and only after the new image is in place.
		scope.DisallowResume();
		if (QuarnApp* app = appGetApp())
			app->SysExecute(CdvdSetting_Iso);
	}
	else
	{
		Console.PrintLine("HotSwapping to new ISO src image!");
		scope.AllowResume();
	}
	// The source is now Iso, so this greys the CDVD plugin's submenu. It goes through the hook
	// because this is a free function with no frame at hand.
	mainFrameEnableMenuItem(MenuId_Src_PluginMenu, conf.CdvdSource == CdvdSetting_Plugin);
	return result;
}

int MainFrame::SwitchCdvdSource(int newIndex)
{
	AppSettings& conf = appSettings();
	// Tested before the scope is made, so clicking the current source does not interrupt the
	// machine.
	if (newIndex == conf.CdvdSource)
		return wxID_CANCEL;
	CoreThreadPopupScope paused;
	int result = wxID_CANCEL;
	const int oldIndex = conf.CdvdSource;
	if (machineActive())
	{
		wxDialogWithHelpers dialog(this, _("Confirm CDVD source change"));
		addHeading(dialog, wxString::Format(_("You've selected to switch the CDVD source from %s to %s."), sourceName(oldIndex),
			sourceName(newIndex)) + L"\n\n" + _("Do you want to swap discs or boot the new image (system reset)?"));
		result = Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().Reset().Cancel().Custom(_("Swap Disc"), L"swap"),
			L"DragDrop.BootSwapIso");
		if (result == wxID_CANCEL)
		{
			paused.AllowResume();
			// The toolkit has moved the radio mark to the clicked item before the handler runs. On
			// Cancel the setting still holds the old source, and this call moves the mark back to
			// it.
			UpdateCdvdSrcSelection();
			return result;
		}
	}
	// With no machine running the result is still wxID_CANCEL here, and the source is switched
	// without a boot.
	conf.CdvdSource = newIndex;
	if (result == wxID_RESET)
	{
		// The held machine is given up for a boot from the new source. A swap instead updates the
		// menu and status line first and then lets the machine go on.
		paused.DisallowResume();
		if (QuarnApp* app = appGetApp())
			app->SysExecute(newIndex);
	}
	else
	{
		Console.PrintLine("(CdvdSource) HotSwapping CDVD source types from %s to %s.",
			wxString(sourceName(oldIndex)).utf8_str().data(), wxString(sourceName(newIndex)).utf8_str().data());
		UpdateCdvdSrcSelection();
		paused.AllowResume();
	}
	EnableMenuItem(MenuId_Src_PluginMenu, conf.CdvdSource == CdvdSetting_Plugin);
	return result;
}

void MainFrame::BrowseIso()
{
	// The machine is held before the file dialog opens and stays held through the swap question,
	// because the same scope is handed on to SwapOrResetIso.
	CoreThreadPopupScope paused;
	wxString path;
	if (!OpenIsoDialog(this, path))
	{
		paused.AllowResume();
		return;
	}
	SwapOrResetIso(this, paused, path, _("You have selected the following ISO image into Quarn:\n\n"));
	// Saved even when the swap was cancelled, since OpenIsoDialog has already changed the
	// remembered folder.
	appSaveSettings();
}

// --- Boot ----------------------------------------------------------------------------------------

void MainFrame::BootCdvd()
{
	// Held across all the dialogs below. The exits that do not boot allow the resume; after
	// SysExecute nothing does, as a new boot has been asked for.
	CoreThreadPauseScope paused;
	AppSettings& conf = appSettings();
	if (conf.CdvdSource == CdvdSetting_Iso)
	{
		// Only the Iso source needs a file. An empty path and a path to a missing file both lead
		// to the file dialog, but the error message is shown only for the latter, where there is a
		// name to report.
		const bool exists = !conf.CurrentIso.empty() && wxFileExists(conf.CurrentIso);
		if (!exists)
		{
			if (!conf.CurrentIso.empty())
			{
				wxDialogWithHelpers dialog(this, _("ISO file not found!"));
				addHeading(dialog, _("An error occurred while trying to open the file:") + L"\n\n" + conf.CurrentIso + L"\n\n"
					+ _("Error: The configured ISO file does not exist.  Click OK to select a new ISO source for CDVD."));
				showModalWithButtons(dialog, MessageBoxButtons().OK());
			}
			wxString path;
			if (!OpenIsoDialog(this, path))
			{
				paused.AllowResume();
				return;
			}
			// Stored before the reset is confirmed, so the chosen image stays selected even if the
			// user then declines to reset.
			setCurrentDiscImage(path);
			if (QuarnApp* app = appGetApp())
				if (RecentIsoMenu* recent = app->GetRecentIsoManager())
					recent->Add(path);
		}
	}
	// Asked last, when there is an image to boot, so the user is not asked to give up a running
	// game for a boot that cannot follow.
	if (!ConfirmReset())
	{
		paused.AllowResume();
		return;
	}
	if (QuarnApp* app = appGetApp())
		app->SysExecute(conf.CdvdSource);
}

bool MainFrame::ConfirmReset()
{
	// An active machine is what stands to be lost; without one there is nothing to ask. Any answer
	// other than Cancel counts as agreement.
	if (!machineActive())
		return true;
	wxDialogWithHelpers dialog(this, _("Confirm PS2 Reset"));
	addHeading(dialog, _("This action will reset the existing PS2 virtual machine state; all current progress will be lost.  "
	                     "Are you sure?"));
	return Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().Yes().Cancel(), L"BootCdvd.ConfirmReset") != wxID_CANCEL;
}

void MainFrame::RunElf()
{
	// Closes the machine for the length of the command. The checks in the condition below run from
	// left to right and stop at the first failure: choose a file, have an application, accept the
	// file, confirm the reset.
	CoreThreadCloseScope stopped;
	// A file that cannot run is refused before the reset: the machine goes on as it was.
	QuarnApp* app = appGetApp();
	// The machine that runs or is paused is reset only when the user says so, as Boot asks.
	if (OpenElfDialog(this) && app && app->CheckBootElf(appSettings().CurrentELF) && ConfirmReset())
	{
		AppSettings& conf = appSettings();
		// Set only after all the checks have passed, so a refused or cancelled ELF leaves the boot
		// mode alone.
		conf.VmOptions.FastBoot = true;
		app->SysExecute(conf.CdvdSource, conf.CurrentELF);
	}
	// Booted, refused and cancelled all end here, so the scope is released in one place.
	stopped.AllowResume();
}

void MainFrame::ConfigurePlugin(int kind)
{
	// The kind is used as a plugin index, so values outside 0 to PluginId_Count - 1 are ignored.
	if (kind < 0 || kind >= PluginId_Count)
		return;
	// Declared before the scope and therefore destroyed after it: the other windows accept input
	// again only when the hold on the machine has ended. The event given to the scope replaces a
	// plain pause with one that closes the plugins while the dialog is open.
	wxWindowDisabler disabler;
	CoreThreadPauseScope paused(new SysExecEvent_SaveSinglePlugin(kind));
	ThePluginManager.Configure(kind);
}

void MainFrame::ClearAllSettings()
{
	if (IsBeingDeleted())
		return;
	{
		// The inner block ends the scope before the workers are stopped below. Only Cancel allows
		// a resume; after OK the machine is on its way out.
		CoreThreadPopupScope paused;
		const wxString name = appGetName();
		const wxString text = wxString::Format(
			_("This command clears %s settings and allows you to re-run the First-Time Wizard.  You will need to manually "
			  "restart %s after this operation.\n\nWARNING!!  Click OK to delete *ALL* settings for %s and force-close the "
			  "app, losing any current emulation progress.  Are you absolutely sure?\n\n(note: settings for plugins are "
			  "unaffected)"),
			name, name, name);
		if (!Msgbox::OkCancel(text, _("Reset all settings?")))
		{
			paused.AllowResume();
			return;
		}
	}
	if (QuarnApp* app = appGetApp())
	{
		// The order matters: the workers stop first so that nothing runs on resources about to be
		// released, then the list is emptied, unhooked from the frame and released with the rest.
		app->StopWorkers();
		if (RecentIsoMenu* recent = app->GetRecentIsoManager())
			recent->Clear();
		// The list goes with the GUI resources: the frame lets go of it first.
		DetachRecentIsoList();
		app->ReleaseGuiResources();
	}
	// Exiting saves the settings: without the files' configuration nothing is written again.
	appForgetSettingsFiles();
	// Fresh defaults replace the settings in memory, so code that still reads them during the exit
	// finds a valid object. This follows the call above, which cuts the tie to the files.
	appSetSettings(std::make_shared<AppSettings>());
	requestFirstTimeWizard(InstallMode == InstallMode_Portable);
	// Leaves by the same way as the Exit item: the event reaches Menu_Exit_Click, which closes the
	// frame.
	wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
	GetEventHandler()->ProcessEvent(exit);
}

// --- Menu handlers -------------------------------------------------------------------------------

void MainFrame::ConnectMenus()
{
	Bind(wxEVT_MENU, &MainFrame::Menu_BootCdvd_Click, this, MenuId_Boot_CDVD);
	Bind(wxEVT_MENU, &MainFrame::Menu_FastBoot_Click, this, MenuId_Boot_CDVD2);
	Bind(wxEVT_MENU, &MainFrame::Menu_OpenELF_Click, this, MenuId_Boot_ELF);
	Bind(wxEVT_MENU, &MainFrame::Menu_SuspendResume_Click, this, MenuId_Sys_SuspendResume);
	Bind(wxEVT_MENU, &MainFrame::Menu_SysShutdown_Click, this, MenuId_Sys_Shutdown);
	// One handler serves the whole range of ids, 144 to 153, and works out the slot from the id.
	// The save slots below do the same with 167 to 176.
	Bind(wxEVT_MENU, &MainFrame::Menu_LoadStates_Click, this, MenuId_State_Load01 + 1, MenuId_State_Load01 + 10);
	Bind(wxEVT_MENU, &MainFrame::Menu_LoadStateBackup_Click, this, MenuId_State_LoadBackup);
	Bind(wxEVT_MENU, &MainFrame::Menu_SaveStates_Click, this, MenuId_State_Save01 + 1, MenuId_State_Save01 + 10);
	Bind(wxEVT_MENU, &MainFrame::Menu_EnableBackupStates_Click, this, MenuId_EnableBackupStates);
	Bind(wxEVT_MENU, &MainFrame::Menu_EnablePatches_Click, this, MenuId_EnablePatches);
	Bind(wxEVT_MENU, &MainFrame::Menu_EnableCheats_Click, this, MenuId_EnableCheats);
	Bind(wxEVT_MENU, &MainFrame::Menu_EnableWideScreenPatches_Click, this, MenuId_EnableWideScreenPatches);
	Bind(wxEVT_MENU, &MainFrame::Menu_EnableHostFs_Click, this, MenuId_EnableHostFs);
	Bind(wxEVT_MENU, &MainFrame::Menu_Exit_Click, this, wxID_EXIT);
	// Covers ids 22 to 24, the three sources. The submenu item with id 25 has to stay outside this
	// range, or it would be taken for a fourth source.
	Bind(wxEVT_MENU, &MainFrame::Menu_CdvdSource_Click, this, MenuId_Src_Iso, MenuId_Src_NoDisc);
	Bind(wxEVT_MENU, &MainFrame::Menu_IsoBrowse_Click, this, MenuId_IsoBrowse);
	Bind(wxEVT_MENU, &MainFrame::Menu_SysSettings_Click, this, MenuId_Config_SysSettings);
	Bind(wxEVT_MENU, &MainFrame::Menu_McdSettings_Click, this, MenuId_Config_McdSettings);
	Bind(wxEVT_MENU, &MainFrame::Menu_GameDatabase_Click, this, MenuId_Config_GameDatabase);
	Bind(wxEVT_MENU, &MainFrame::Menu_TraceLogs_Click, this, MenuId_Config_TraceLogs);
	Bind(wxEVT_MENU, &MainFrame::Menu_Appearance_Click, this, MenuId_Config_Appearance);
	Bind(wxEVT_MENU, &MainFrame::Menu_SelectPluginsBios_Click, this, MenuId_Config_BIOS);
	Bind(wxEVT_MENU, &MainFrame::Menu_GSSettings_Click, this, MenuId_Video_CoreSettings);
	Bind(wxEVT_MENU, &MainFrame::Menu_WindowSettings_Click, this, MenuId_Video_WindowSettings);
	// The settings ids run 257, 273, 289 and so on up to 353, with other ids in the gaps, so each
	// is bound by itself instead of as a range.
	for (int kind = 0; kind < PluginId_Count; kind++)
		Bind(wxEVT_MENU, &MainFrame::Menu_ConfigPlugin_Click, this, MenuId_PluginBase_Settings + 16 * kind);
	// Ids 201 and 202 share a handler that reads both ticks.
	Bind(wxEVT_MENU, &MainFrame::Menu_MultitapToggle_Click, this, MenuId_Config_Multitap0Toggle,
		MenuId_Config_Multitap1Toggle);
	Bind(wxEVT_MENU, &MainFrame::Menu_ResetAllSettings_Click, this, MenuId_Config_ResetAll);
	Bind(wxEVT_MENU, &MainFrame::Menu_ShowConsole, this, MenuId_Console);
	Bind(wxEVT_MENU, &MainFrame::Menu_ChangeLang, this, MenuId_ChangeLang);
	Bind(wxEVT_MENU, &MainFrame::Menu_ShowAboutBox, this, wxID_ABOUT);
}

namespace
{
bool isChecked(wxMenuBar* bar, int id)
{
	// The toolkit flips a check item before it sends the command, so a handler reads the new state
	// here. A missing bar or item counts as unchecked.
	wxMenuItem* item = bar ? bar->FindItem(id) : nullptr;
	return item && item->IsChecked();
}
}

void MainFrame::Menu_BootCdvd_Click(wxCommandEvent&)
{
	// BootCdvd takes no boot mode, so this setting carries the choice and has to be written first.
	// It keeps its value even when the boot is cancelled.
	appSettings().VmOptions.FastBoot = false;
	BootCdvd();
}

void MainFrame::Menu_FastBoot_Click(wxCommandEvent&)
{
	appSettings().VmOptions.FastBoot = true;
	BootCdvd();
}

void MainFrame::Menu_OpenELF_Click(wxCommandEvent&)
{
	RunElf();
}

void MainFrame::Menu_SuspendResume_Click(wxCommandEvent&)
{
	// The item may be clicked just as the machine goes away; without a machine there is nothing to
	// toggle.
	if (!machineActive())
		return;
	// Greyed until the next ApplyCoreStatus, so that a second click cannot queue a toggle that
	// undoes the first.
	EnableMenuItem(MenuId_Sys_SuspendResume, false);
	if (SysExecutorWorker* executor = appExecutor())
		executor->PostEvent(new SysExecEvent_ToggleSuspendResume);
}

void MainFrame::Menu_SysShutdown_Click(wxCommandEvent&)
{
	// Greyed before the reset starts, so the command cannot be given twice. The next
	// ApplyCoreStatus enables Shutdown again if there is still something to shut down.
	uiDisableItems132And133();
	appCoreThread().ResetAndDecommit();
}

void MainFrame::Menu_LoadStates_Click(wxCommandEvent& evt)
{
	// Id 149 gives 149 - 143 - 1 = slot 5. The selection stays, so later commands on the current
	// slot, such as the backup item, use it as well.
	States_SelectSlot(evt.GetId() - MenuId_State_Load01 - 1);
	States_LoadCurrentSlot(false);
}

void MainFrame::Menu_LoadStateBackup_Click(wxCommandEvent&)
{
	// The argument true asks for the backup of the slot selected last; the item carries no slot
	// number of its own.
	States_LoadCurrentSlot(true);
}

void MainFrame::Menu_SaveStates_Click(wxCommandEvent& evt)
{
	// The same sum with the save base: id 172 gives 172 - 166 - 1 = slot 5, which becomes the
	// current slot for loading too.
	States_SelectSlot(evt.GetId() - MenuId_State_Save01 - 1);
	States_SaveCurrentSlot();
}

void MainFrame::Menu_EnableBackupStates_Click(wxCommandEvent&)
{
	appSettings().VmOptions.BackupSavestate = isChecked(GetMenuBar(), MenuId_EnableBackupStates);
	// Applied before being saved, so the running program takes up the change as well as the file.
	appApplySettings();
	appSaveSettings();
}

void MainFrame::Menu_EnablePatches_Click(wxCommandEvent&)
{
	// This item and the three check items after it are stored and saved without an apply pass.
	appSettings().VmOptions.EnablePatches = isChecked(GetMenuBar(), MenuId_EnablePatches);
	appSaveSettings();
}

void MainFrame::Menu_EnableCheats_Click(wxCommandEvent&)
{
	appSettings().VmOptions.EnableCheats = isChecked(GetMenuBar(), MenuId_EnableCheats);
	appSaveSettings();
}

void MainFrame::Menu_EnableWideScreenPatches_Click(wxCommandEvent&)
{
	appSettings().VmOptions.EnableWideScreenPatches = isChecked(GetMenuBar(), MenuId_EnableWideScreenPatches);
	appSaveSettings();
}

void MainFrame::Menu_EnableHostFs_Click(wxCommandEvent&)
{
	appSettings().VmOptions.HostFs = isChecked(GetMenuBar(), MenuId_EnableHostFs);
	appSaveSettings();
}

void MainFrame::Menu_Exit_Click(wxCommandEvent&)
{
	// Sends the close event, so the work of leaving is done in OnCloseWindow. The argument false
	// lets a close handler refuse.
	Close(false);
}

void MainFrame::Menu_CdvdSource_Click(wxCommandEvent& evt)
{
	// Relies on the three ids following each other in the order of the CdvdSetting values: id 23
	// gives 1, the plugin.
	SwitchCdvdSource(evt.GetId() - MenuId_Src_Iso);
}

void MainFrame::Menu_IsoBrowse_Click(wxCommandEvent&)
{
	BrowseIso();
}

void MainFrame::Menu_SysSettings_Click(wxCommandEvent&)
{
	ShowUniqueDialog<CoreSettingsDlg>(this);
}

void MainFrame::Menu_McdSettings_Click(wxCommandEvent&)
{
	ShowUniqueDialog<McdConfigDlg>(this);
}

void MainFrame::Menu_GameDatabase_Click(wxCommandEvent&)
{
	ShowUniqueDialog<GameDatabaseDlg>(this);
}

void MainFrame::Menu_TraceLogs_Click(wxCommandEvent&)
{
	ShowUniqueDialog<TraceLogSettingsDlg>(this);
}

// No launcher: a local dialog run modally.
void MainFrame::Menu_Appearance_Click(wxCommandEvent&)
{
	InterfaceConfigDlg dialog(this);
	dialog.ShowModal();
}

void MainFrame::Menu_SelectPluginsBios_Click(wxCommandEvent&)
{
	ShowUniqueDialog<AppSettingsDlg>(this);
}

namespace
{
void showCoreSettingsPage(wxWindow* parent, const wchar_t* page)
{
	// The page is chosen by an event once the dialog exists. ProcessEvent handles it at once, so
	// the right page is showing when this returns. The text is the page's key and must match the
	// one the dialog uses.
	CoreSettingsDlg* dialog = ShowUniqueDialog<CoreSettingsDlg>(parent);
	wxCommandEvent select(qnEVT_SelectSettingsPage);
	select.SetString(page);
	dialog->GetEventHandler()->ProcessEvent(select);
}
}

void MainFrame::Menu_GSSettings_Click(wxCommandEvent&)
{
	showCoreSettingsPage(this, L"GS");
}

void MainFrame::Menu_WindowSettings_Click(wxCommandEvent&)
{
	showCoreSettingsPage(this, L"GS Window");
}

void MainFrame::Menu_ConfigPlugin_Click(wxCommandEvent& evt)
{
	// Undoes 257 + 16 * kind: id 305 leaves 48, which divides evenly and gives kind 3, CDVD. An id
	// that is too small or not on a step of 16 is no settings item and is ignored.
	const int id = evt.GetId();
	if (id < MenuId_PluginBase_Settings || (id - MenuId_PluginBase_Settings) % 16 != 0)
		return;
	ConfigurePlugin((id - MenuId_PluginBase_Settings) / 16);
}

void MainFrame::Menu_MultitapToggle_Click(wxCommandEvent&)
{
	QuarnConfig& vm = appSettings().VmOptions;
	// Both ports are read whichever item was clicked, so the handler need not look at the event's
	// id.
	vm.MultitapPort0_Enabled = isChecked(GetMenuBar(), MenuId_Config_Multitap0Toggle);
	vm.MultitapPort1_Enabled = isChecked(GetMenuBar(), MenuId_Config_Multitap1Toggle);
	appApplySettings();
	appSaveSettings();
}

void MainFrame::Menu_ResetAllSettings_Click(wxCommandEvent&)
{
	ClearAllSettings();
}

void MainFrame::Menu_ShowConsole(wxCommandEvent&)
{
	// The tick is already in its new state. The setting is stored even with no log window open; an
	// open one is told through a posted open or close command.
	const bool visible = m_MenuItem_Console.IsChecked();
	appSettings().ProgramLog.Visible = visible;
	if (ProgramLogHost::GetProgramLog())
		ProgramLogHost::PostToProgramLog(new wxCommandEvent(wxEVT_MENU, visible ? wxID_OPEN : wxID_CLOSE));
}

void MainFrame::Menu_ChangeLang(wxCommandEvent&)
{
	Msgbox::Alert(_("Please restart Quarn.\n\nFirst-Time-Wizard will then appear, where you can change the language.\n\n"
	                "(You can keep other settings by choosing 'Import' when prompted)"),
		L"Quarn Message");
	// Only asks for the wizard at the next start; the language and the other settings are not
	// touched now.
	requestFirstTimeWizard(InstallMode == InstallMode_Portable);
}

void MainFrame::Menu_ShowAboutBox(wxCommandEvent&)
{
	ShowUniqueDialog<AboutBoxDlg>(this);
}

// --- Drag and drop -------------------------------------------------------------------------------

namespace
{
// The dialogs of a drop open on the GUI thread after the toolkit's drag loop has ended.
void bootDroppedElf(wxWindowID windowId)
{
	// The window is looked up again by its id because this runs some time after the drop, when a
	// stored pointer might no longer be valid. If the window is gone the dialog simply has no
	// parent.
	wxWindow* owner = wxWindow::FindWindowById(windowId);
	CoreThreadPopupScope paused;
	AppSettings& conf = appSettings();
	QuarnApp* app = appGetApp();
	// The file is checked before the user is asked about a reset, so a file that cannot run never
	// costs the running machine.
	if (!app || !app->CheckBootElf(conf.CurrentELF))
	{
		paused.AllowResume();
		return;
	}
	if (machineActive())
	{
		wxDialogWithHelpers dialog(owner, _("Confirm PS2 Reset"));
		addHeading(dialog, formatWithAppName(_("You have dropped the following ELF binary into %s:\n\n")));
		addHeading(dialog, conf.CurrentELF);
		addHeading(dialog, _("This action will reset the existing PS2 virtual machine state; all current progress will be lost.  "
		                     "Are you sure?"));
		// Only Cancel resumes the old machine. After a confirmed reset the scope is left as it is,
		// because SysExecute starts a new boot.
		if (Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().Reset().Cancel(), L"DragDrop.BootELF") == wxID_CANCEL)
		{
			paused.AllowResume();
			return;
		}
	}
	conf.VmOptions.FastBoot = true;
	app->SysExecute(conf.CdvdSource, conf.CurrentELF);
}

void bootDroppedIso(wxWindowID windowId, const wxString& path)
{
	CoreThreadPopupScope paused;
	// Nothing is done with the scope here: SwapOrResetIso allows or bars the resume on each of its
	// paths.
	SwapOrResetIso(wxWindow::FindWindowById(windowId), paused, path,
		formatWithAppName(_("You have dropped the following ISO image into %s:")));
}

void postToApp(const std::function<void()>& method)
{
	// The call is put in the application's event queue and runs after the current event is done.
	// Without an application it is dropped.
	if (QuarnApp* app = appGetApp())
		app->PostEvent(qnRpcEvent(method));
}

bool examineDrop(wxWindow* window, const wxString& name)
{
	Console.PrintLine("(Drag&Drop) Received filename: %s", name.utf8_str().data());
	// Zeroed beforehand, so a file shorter than the header leaves zeros in place of missing bytes
	// and an empty file cannot match the ELF mark.
	uint8_t header[16] = {};
	{
		wxFFile file;
		{
			// Silences the toolkit's own message for a failed open; the exception below reports it
			// instead. The surrounding block closes the file before the disc image test looks at
			// it.
			wxLogNull quiet;
			file.Open(name, L"rb");
		}
		if (!file.IsOpened())
			throw Exception::CannotCreateStream(name);
		file.Read(header, sizeof(header));
	}
	const wxWindowID id = window ? window->GetId() : wxID_ANY;
	// Put together byte by byte with the first one lowest, so the result does not depend on the
	// host's byte order. An ELF file starts with 7F 45 4C 46, which gives 0x464C457F.
	const uint32_t magic = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
	if (magic == 0x464C457F)
	{
		Console.PrintLine("(Drag&Drop) Found ELF file type!");
		// bootDroppedElf takes the file from this setting, not from an argument, so it has to be
		// stored before the call is posted.
		appSettings().CurrentELF = name;
		postToApp([id] { bootDroppedElf(id); });
		return true;
	}
	// Neither kind of file: false tells the toolkit that the drop was not accepted, and no dialog
	// is queued.
	if (!sysIsDiscImage(name))
		return false;
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("(Drag&Drop) Found valid ISO file type!");
	// The name is captured by value because the toolkit's list of file names may be gone when the
	// call runs. True means the drop was accepted, not that the image was booted.
	postToApp([id, name] { bootDroppedIso(id, name); });
	return true;
}
}

bool IsoDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
	if (filenames.GetCount() > 1)
	{
		// The message waits for idle time instead of opening inside the drag. It captures nothing
		// and looks the main frame up when it runs.
		if (QuarnApp* app = appGetApp())
			app->AddIdleEvent(qnRpcEvent([] {
				CoreThreadPopupScope paused;
				wxDialogWithHelpers dialog(getMainFramePtr(), _("Drag and Drop Error"));
				addHeading(dialog, formatWithAppName(_("It is an error to drop multiple files onto a %s window.  One at a time "
				                                       "please, thank you.")));
				showModalWithButtons(dialog, MessageBoxButtons().Cancel());
			}));
		return false;
	}
	if (filenames.IsEmpty())
		return false;
	// An exception must not escape into the toolkit's drag code, which called this method. A
	// failure is therefore copied here and thrown again later from an idle event.
	std::unique_ptr<Exception::BaseException> failure;
	try
	{
		return examineDrop(m_WindowBound, filenames[0]);
	}
	catch (const Exception::BaseException& ex)
	{
		// The copy is made by the exception itself, so it keeps its actual type for the later
		// rethrow.
		failure.reset(ex.HeapCopy());
	}
	catch (const std::runtime_error& ex)
	{
		// Standard runtime errors are wrapped, because the rethrow event is given one of the
		// program's own exceptions.
		failure.reset(new Exception::RuntimeError(ex));
	}
	// release hands the copy over to the event. Without an application it stays with the local
	// pointer and is freed on return.
	if (QuarnApp* app = appGetApp())
		app->AddIdleEvent(ExceptionRethrowEvent(failure.release()));
	return false;
}
