// The main frame: construction, the menus, the status texts and the window bookkeeping.
#include "gui/MainFrame.h"
#include "gui/App.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/AppImages.h"
#include "gui/AppSaveStates.h"
#include "gui/AppServices.h"
#include "gui/ConsoleLogger.h"
#include "gui/RecentDiscImages.h"
#include "gui/SettingsDialogs.h"

#include "System/Base/Config.h"
#include "Utilities/Console.h"
#include "System/PluginManager.h"
#include "System/StateArchive.h"

#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/sizer.h>

namespace
{
// Major, minor and patch in the order the title's "%d.%d.%d" prints them, so 1, 7, 2 would show as
// "1.7.2" after the application name.
const int ProgramVersion[3] = {QUARN_VERSION_MAJOR, QUARN_VERSION_MINOR, QUARN_VERSION_PATCH};

// The short names "Plugin Settings..." names in its help text, by kind.
const wchar_t* const pluginKindNames[PluginId_Count] = {L"GS", L"PAD", L"SPU2", L"CDVD", L"USB", L"FW", L"DEV9"};

// Indexed by the CdvdSource setting, so the order must follow the CdvdSetting values; shown in the
// second field of the status line.
const wchar_t* const cdvdSourceNames[] = {L"Iso", L"Plugin", L"NoDisc"};

// Both corners of the rectangle are on a display.
bool fullyOnScreen(const wxRect& rect)
{
	// Two points are enough for a cheap test: a rectangle at (100, 50) of 700 x 32 is checked at
	// (100, 50) and (799, 81). The corners may lie on different displays, so a window spanning two
	// monitors passes.
	return wxDisplay::GetFromPoint(rect.GetTopLeft()) != wxNOT_FOUND
		&& wxDisplay::GetFromPoint(rect.GetBottomRight()) != wxNOT_FOUND;
}

wxSize displaySize()
{
	// The first display's full geometry. It bounds the log window's size in ApplyLogDock,
	// whichever display the frame itself is on.
	return wxDisplay(0u).GetGeometry().GetSize();
}

wxMenuItem* appendItem(wxMenu& menu, int id, const wxString& text, const wxString& help = wxEmptyString,
	wxItemKind kind = wxITEM_NORMAL)
{
	return menu.Append(id, text, help, kind);
}
}

MainFrame* getMainFramePtr()
{
	// Gives null when there is no application object, no remembered window or a window of another
	// type. The hooks set by installMainFrame rely on this to do nothing without a frame.
	QuarnApp* app = appGetApp();
	return app ? dynamic_cast<MainFrame*>(app->GetMainFrame()) : nullptr;
}

// --- Construction --------------------------------------------------------------------------------

wxMenu* MainFrame::MakeStatesSubMenu(int baseid, int loadBackupId)
{
	// Slot d gets the id baseid + d + 1, and the click handlers undo that sum. With the load base
	// 143, slot 0 is 144 and slot 9 is 153; with the save base 166 they are 167 and 176.
	wxMenu* menu = new wxMenu;
	for (int d = 0; d < 10; d++)
		menu->Append(baseid + d + 1, wxString::Format(_("Slot %d"), d));
	// A negative id means no "Backup" item, which is how the save submenu is built. The item
	// starts greyed, and its pointer is handed to the savestate code, so it must stay alive as
	// long as that code uses it.
	if (loadBackupId >= 0)
	{
		menu->AppendSeparator();
		wxMenuItem* backup = menu->Append(loadBackupId, _("Backup"));
		backup->Enable(false);
		States_RegisterBackupMenuItem(backup);
	}
	return menu;
}

void MainFrame::UpdateLoadStateLabels()
{
	// Looks on disk for each slot's file, so the labels are right as of this call only. An empty
	// slot is merely renamed and stays clickable.
	for (int d = 0; d < 10; d++)
		if (wxMenuItem* slot = m_LoadStatesSubmenu.FindItem(MenuId_State_Load01 + d + 1))
			slot->SetItemLabel(wxFileExists(StateFile_SlotName(d)) ? wxString::Format(_("Slot %d"), d)
			                                                       : wxString::Format(_("Slot %d (empty)"), d));
}

// The menus are made on the heap and kept as references because the menu bar or parent menu that
// takes them also deletes them. Members are initialised in the order the class declares them:
// m_menuMisc has to come before m_MenuItem_Console, which takes its address. The application
// object must already exist, as the logo, the icons and the recent list come from it.
MainFrame::MainFrame(wxWindow* parent, const wxString& title)
	: wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
		  wxDEFAULT_FRAME_STYLE & ~(wxMAXIMIZE_BOX | wxRESIZE_BORDER), L"frame")
	, m_statusbar(CreateStatusBar(2, 0, wxID_ANY, L"status_line"))
	, m_background(new wxStaticBitmap(this, wxID_ANY, appGetApp()->GetLogoBitmap(), wxDefaultPosition, wxDefaultSize, 0,
		  L"staticBitmap"))
	, m_menubar(*new wxMenuBar)
	, m_menuSys(*new wxMenu)
	, m_menuCDVD(*new wxMenu)
	, m_menuConfig(*new wxMenu)
	, m_menuMisc(*new wxMenu)
	, m_LoadStatesSubmenu(*MakeStatesSubMenu(MenuId_State_Load01, MenuId_State_LoadBackup))
	, m_SaveStatesSubmenu(*MakeStatesSubMenu(MenuId_State_Save01))
	, m_MenuItem_Console(*new wxMenuItem(&m_menuMisc, MenuId_Console, _("Show Console"), wxEmptyString, wxITEM_CHECK))
	, m_PluginMenuPacks(new PluginMenuInfo[PluginId_Count])
{
	// Each kind's ids lie 16 apart: the name item is 256 + 16 * kind, so kind 3 (CDVD) has 304 and
	// its settings item 305. The highest, 353 for kind 6, stays below the video items at 512. The
	// name item is a greyed label that CorePlugins_OnLoaded rewrites.
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		PluginMenuInfo& info = m_PluginMenuPacks[kind];
		info.PluginId = kind;
		info.MyMenu.Append(MenuId_PluginBase_Name + 16 * kind, _("No plugin loaded"))->Enable(false);
	}

	m_menubar.Append(&m_menuSys, _("&System"));
	m_menubar.Append(&m_menuCDVD, _("CD&VD"));
	m_menubar.Append(&m_menuConfig, _("&Config"));
	m_menubar.Append(&m_menuMisc, _("&Misc"));
	SetMenuBar(&m_menubar);

	SetTitle(wxString::Format(L"%s  %d.%d.%d", appGetName(), ProgramVersion[0], ProgramVersion[1], ProgramVersion[2]));
	SetIcons(appGetApp()->GetIconBundle());

	// The fields are fixed pixel widths taken from the logo: a logo 640 wide gives 467 and 160,
	// leaving a small remainder at the right.
	const int w = m_background->GetSize().GetWidth();
	const int widths[2] = {int(w * 0.73), int(w * 0.25)};
	m_statusbar->SetStatusWidths(2, widths);
	m_statusbar->SetStatusText(wxEmptyString, 0);

	wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
	sizer->Add(m_background);
	// Shrinks the frame to the logo. This has to come before the position is checked, since that
	// check uses the frame's final width.
	SetSizerAndFit(sizer);

	AppSettings& conf = appSettings();
	// Only a strip 32 pixels high at the top of the frame has to be on a display, so the part the
	// user drags by can be reached. Otherwise the position the toolkit chose stays and replaces
	// the stored one.
	if (conf.MainGuiPosition != wxDefaultPosition && fullyOnScreen(wxRect(conf.MainGuiPosition, wxSize(GetSize().x, 32))))
		SetPosition(conf.MainGuiPosition);
	else
		conf.MainGuiPosition = GetPosition();

	// Docking works from the frame's rectangle, so it has to follow both the fit to the logo and
	// the placement above.
	ApplyLogDock(conf.ProgramLog);

	// --- System menu ---
	appendItem(m_menuSys, MenuId_Boot_CDVD, _("Initializing..."));
	// The "Initializing..." texts are placeholders: ApplyCoreStatus, called at the end of the
	// constructor, gives these items their real labels and help.
	appendItem(m_menuSys, MenuId_Boot_CDVD2, _("Initializing..."));
	appendItem(m_menuSys, MenuId_Boot_ELF, _("Run ELF..."), _("For running raw PS2 binaries directly"));
	m_menuSys.AppendSeparator();
	appendItem(m_menuSys, MenuId_Sys_SuspendResume, _("Initializing..."));
	m_menuSys.AppendSeparator();
	m_menuSys.Append(MenuId_Sys_LoadStates, _("Load state"), &m_LoadStatesSubmenu);
	m_menuSys.Append(MenuId_Sys_SaveStates, _("Save state"), &m_SaveStatesSubmenu);
	appendItem(m_menuSys, MenuId_EnableBackupStates, _("Backup before save"), wxEmptyString, wxITEM_CHECK);
	m_menuSys.AppendSeparator();
	appendItem(m_menuSys, MenuId_EnablePatches, _("Automatic Gamefixes"),
		_("Automatically applies needed Gamefixes to known problematic games"), wxITEM_CHECK);
	appendItem(m_menuSys, MenuId_EnableCheats, _("Enable Cheats"), wxEmptyString, wxITEM_CHECK);
	appendItem(m_menuSys, MenuId_EnableWideScreenPatches, _("Enable Widescreen Patches"), wxEmptyString, wxITEM_CHECK);
	appendItem(m_menuSys, MenuId_EnableHostFs, _("Enable Host Filesystem"), wxEmptyString, wxITEM_CHECK);
	m_menuSys.AppendSeparator();
	appendItem(m_menuSys, MenuId_Sys_Shutdown, _("Shutdown"), _("Wipes all internal VM states and shuts down plugins."));
	appendItem(m_menuSys, wxID_EXIT, _("Exit"), formatWithAppName(_("Closing %s may be hazardous to your health")));

	// --- CD/DVD menu ---
	m_menuCDVD.Append(MenuId_IsoSelector, _("Iso Selector"), appGetApp()->GetRecentIsoMenu());
	// The CDVD plugin's menu hangs under an item with its own id, 25, so that
	// UpdateCdvdSrcSelection can grey the whole submenu without touching the "Plugin Settings..."
	// item inside it.
	m_menuCDVD.Append(MenuId_Src_PluginMenu, _("Plugin Menu"), &m_PluginMenuPacks[PluginId_CDVD].MyMenu);
	m_menuCDVD.AppendSeparator();
	// Neighbouring radio items form one group in the toolkit, so checking one clears the other
	// two. An item of another kind placed between them would split the group.
	appendItem(m_menuCDVD, MenuId_Src_Iso, _("Iso"), _("Makes the specified ISO image the CDVD source."), wxITEM_RADIO);
	appendItem(m_menuCDVD, MenuId_Src_Plugin, _("Plugin"), _("Uses an external plugin as the CDVD source."), wxITEM_RADIO);
	appendItem(m_menuCDVD, MenuId_Src_NoDisc, _("No disc"), _("Use this to boot into your virtual PS2's BIOS configuration."),
		wxITEM_RADIO);

	// --- Config menu ---
	appendItem(m_menuConfig, MenuId_Config_SysSettings, _("Emulation &Settings"));
	appendItem(m_menuConfig, MenuId_Config_McdSettings, _("&Memory cards"));
	appendItem(m_menuConfig, MenuId_Config_BIOS, _("&Plugin/BIOS Selector"));
	appendItem(m_menuConfig, MenuId_Config_GameDatabase, _("&Game database..."), _("Views and edits the game database entries."));
	appendItem(m_menuConfig, MenuId_Config_TraceLogs, _("&Trace Logging..."), _("Chooses the trace log sources."));
	m_menuConfig.AppendSeparator();
	m_menuConfig.Append(MenuId_Video, _("&Video (GS)"), &m_PluginMenuPacks[PluginId_GS].MyMenu);
	m_menuConfig.Append(MenuId_Audio, _("&Audio (SPU2)"), &m_PluginMenuPacks[PluginId_SPU2].MyMenu);
	m_menuConfig.Append(MenuId_Pad, _("&Controllers (PAD)"), &m_PluginMenuPacks[PluginId_PAD].MyMenu);
	m_menuConfig.Append(MenuId_Dev9, _("Dev9"), &m_PluginMenuPacks[PluginId_DEV9].MyMenu);
	m_menuConfig.Append(MenuId_USB, _("USB"), &m_PluginMenuPacks[PluginId_USB].MyMenu);
	m_menuConfig.Append(MenuId_FireWire, _("Firewire"), &m_PluginMenuPacks[PluginId_FW].MyMenu);
	m_menuConfig.AppendSeparator();
	appendItem(m_menuConfig, MenuId_Config_Multitap0Toggle, _("Multitap 1"), wxEmptyString, wxITEM_CHECK);
	appendItem(m_menuConfig, MenuId_Config_Multitap1Toggle, _("Multitap 2"), wxEmptyString, wxITEM_CHECK);
	m_menuConfig.AppendSeparator();
	appendItem(m_menuConfig, MenuId_Config_ResetAll, _("Clear all settings..."),
		formatWithAppName(_("Clears all %s settings and re-runs the startup wizard.")));

	// --- Misc menu ---
	m_menuMisc.Append(&m_MenuItem_Console);
	m_menuMisc.AppendSeparator();
	appendItem(m_menuMisc, wxID_ABOUT, _("About..."));
	m_menuMisc.AppendSeparator();
	appendItem(m_menuMisc, MenuId_ChangeLang, L"Change Language");
	// Set after the item has been appended to its menu, and taken from the stored setting, so the
	// tick agrees with the log window's remembered visibility.
	m_MenuItem_Console.Check(conf.ProgramLog.Visible);

	// --- Plugin menus ---
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		wxMenu& menu = m_PluginMenuPacks[kind].MyMenu;
		// Below the name item added earlier come a separator, the two core pages for GS alone, and
		// then the plugin's own settings.
		menu.AppendSeparator();
		if (kind == PluginId_GS)
		{
			appendItem(menu, MenuId_Video_CoreSettings, _("Core GS Settings..."),
				formatWithAppName(_("Modify hardware emulation settings regulated by the %s core virtual machine.")));
			appendItem(menu, MenuId_Video_WindowSettings, _("Window Settings..."),
				_("Modify window and appearance options, including aspect ratio."));
			menu.AppendSeparator();
		}
		appendItem(menu, MenuId_PluginBase_Settings + 16 * kind, _("Plugin Settings..."),
			wxString::Format(_("Opens the %s plugin's advanced settings dialog."), pluginKindNames[kind]));
	}

	// From here on commands and window events reach the frame. The menus are complete by now, so a
	// handler that looks up an item finds it.
	ConnectMenus();
	Bind(wxEVT_MOVE, &MainFrame::OnMoveAround, this);
	Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
	Bind(wxEVT_ACTIVATE, &MainFrame::OnActivate, this);
	Bind(wxEVT_SET_FOCUS, &MainFrame::OnFocus, this);
	// Skipping the event first lets the toolkit's own handling of an opening menu go on. The slot
	// labels are refreshed for the System menu as well as the submenu, so they are up to date
	// before the user reaches the slots.
	Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& evt) {
		evt.Skip();
		if (evt.GetMenu() == &m_menuSys || evt.GetMenu() == &m_LoadStatesSubmenu)
			UpdateLoadStateLabels();
	});

	// The recent list's handler now sits in front of the frame's and sees its events first. A
	// window must not be destroyed with a foreign handler still pushed, so DetachRecentIsoList has
	// to run before the frame goes.
	PushEventHandler(appGetApp()->GetRecentIsoManager());
	// The window takes ownership of the drop target.
	SetDropTarget(new IsoDropTarget(this));

	// Both calls look items up in the finished menu bar, so they come last. Later refreshes arrive
	// through the listener methods.
	ApplyCoreStatus();
	ApplySettingsToMenus(appSettings(), 0);
}

MainFrame::~MainFrame()
{
	// Usually done already by OnCloseWindow; a second call finds neither the item nor a pushed
	// handler and changes nothing. Deleting the packs frees the records but not their menus, which
	// belong to the menu bar.
	DetachRecentIsoList();
	delete[] m_PluginMenuPacks;
}

// The recent list and its menu belong to the application: they leave the frame, not memory.
void MainFrame::DetachRecentIsoList()
{
	// Can be called repeatedly: each half first tests whether there is still something to remove.
	// RemoveEventHandler unlinks the handler without deleting it. It takes whichever handler is on
	// top, so code that pushes another one onto this frame must pop it before this runs.
	RemoveIsoSelectorMenu();
	if (GetEventHandler() != this)
		RemoveEventHandler(GetEventHandler());
}

// --- Docking and window bookkeeping --------------------------------------------------------------

void MainFrame::ApplyLogDock(AppSettings::ProgramLogSettings& log)
{
	// The size is held between 160 and the first display's size: on a 1920 x 1080 display, 100 x
	// 3000 becomes 160 x 1080. A docked log then takes its place and size from the frame's
	// rectangle. An undocked one keeps its stored place unless a corner is off screen, in which
	// case the choice goes back to the toolkit.
	const wxSize screen = displaySize();
	log.DisplaySize.x = std::min(std::max(log.DisplaySize.x, 160), screen.x);
	log.DisplaySize.y = std::min(std::max(log.DisplaySize.y, 160), screen.y);
	if (log.AutoDock)
	{
		const wxRect docked = programLogDockRect(GetRect(), log.DisplaySize);
		log.DisplayPosition = docked.GetPosition();
		log.DisplaySize = docked.GetSize();
	}
	else if (log.DisplayPosition != wxDefaultPosition && !fullyOnScreen(wxRect(log.DisplayPosition, log.DisplaySize)))
		log.DisplayPosition = wxDefaultPosition;
}

void MainFrame::OnMoveAround(wxMoveEvent& evt)
{
	// Moves reported while the frame is hidden, minimised or being destroyed do not give a
	// position worth remembering.
	if (IsBeingDeleted() || !IsShown() || IsIconized())
		return;
	AppSettings& conf = appSettings();
	conf.MainGuiPosition = GetPosition();
	// The toolkit can report the same position more than once; without this check each repeat
	// would place the log window again.
	static wxPoint lastPos(-1, -1);
	if (evt.GetPosition() == lastPos)
	{
		evt.Skip();
		return;
	}
	lastPos = evt.GetPosition();
	if (conf.ProgramLog.AutoDock)
	{
		ProgramLogFrame* log = ProgramLogHost::GetProgramLog();
		// An open log window keeps its present size, and the stored size stands in when there is
		// none. The new position is stored either way, so a log opened later appears docked.
		const wxRect docked = programLogDockRect(GetRect(), log ? log->GetSize() : conf.ProgramLog.DisplaySize);
		conf.ProgramLog.DisplayPosition = docked.GetPosition();
		if (log)
			log->SetSize(docked);
	}
	evt.Skip();
}

// Stacking the log window right behind the frame is a Win32 call (SetWindowPos after the frame)
// with no counterpart for GTK top-level windows: the handlers only let the event go on.
void MainFrame::OnActivate(wxActivateEvent& evt)
{
	evt.Skip();
}

void MainFrame::OnFocus(wxFocusEvent& evt)
{
	evt.Skip();
}

void MainFrame::OnCloseWindow(wxCloseEvent& evt)
{
	if (IsBeingDeleted())
		return;
	// The machine is suspended before anything it may depend on goes away. The application then
	// forgets the frame, the recent list is unhooked while the frame is still whole, and the exit
	// is posted to idle time so that it starts after this event is finished. Skipping the event
	// lets the toolkit's default handler destroy the window.
	appCoreThread().Suspend();
	if (QuarnApp* app = appGetApp())
		app->ForgetMainFrame(GetId());
	DetachRecentIsoList();
	if (QuarnApp* app = appGetApp())
		app->PostIdleAppMethod(&QuarnApp::BeginExit);
	evt.Skip();
}

bool MainFrame::Destroy()
{
	// Top-level windows that have this frame as parent are destroyed before it. The frame itself
	// is left out of the loop, as the base class call handles it.
	for (wxWindow* window : wxTopLevelWindows)
	{
		if (window != this && window->GetParent() == this)
			window->Destroy();
	}
	return wxFrame::Destroy();
}

void MainFrame::DoGiveHelp(const wxString& text, bool show)
{
	// Menu help goes to the frame's own status line and, when the log window is open, is repeated
	// there.
	wxFrame::DoGiveHelp(text, show);
	if (ProgramLogFrame* log = ProgramLogHost::GetProgramLog())
		log->DoGiveHelp(text, show);
}

void MainFrame::RemoveIsoSelectorMenu()
{
	// Finding no item means it was removed earlier, which is what makes DetachRecentIsoList
	// repeatable.
	wxMenuItem* item = m_menuCDVD.FindChildItem(MenuId_IsoSelector);
	if (!item)
		return;
	// Remove only takes the item out of the menu and leaves it to the caller to delete. A menu
	// item deletes its submenu along with itself, so the submenu has to be unhooked in between or
	// the application's recent list would lose its menu.
	m_menuCDVD.Remove(item);
	// The item goes, its submenu stays with the recent list.
	item->SetSubMenu(nullptr);
	delete item;
}

void MainFrame::OnLogBoxHidden()
{
	// The log window was hidden by itself, not through the menu, so setting and tick are brought
	// into line here. Nothing is written to disk.
	appSettings().ProgramLog.Visible = false;
	m_MenuItem_Console.Check(false);
}

// --- Menu state ----------------------------------------------------------------------------------

void MainFrame::EnableMenuItem(int id, bool enable)
{
	// Searches the submenus too. An id that is not in the menu bar is ignored.
	if (wxMenuItem* item = m_menubar.FindItem(id))
		item->Enable(enable);
}

void MainFrame::ApplyCoreStatus()
{
	wxMenuBar* bar = GetMenuBar();
	if (!bar)
		return;
	// The pause item has three states. A running thread that is opened, paused or pausing offers
	// "Pause"; otherwise an active machine offers "Resume"; with no machine the item is greyed as
	// "Pause/Resume". This also enables the item again after Menu_SuspendResume_Click has greyed
	// it.
	const bool active = TheCoreThread.IsMachineActive();
	const VmThreadBase::ExecMode mode = TheCoreThread.GetExecMode();
	const bool notClosed = TheCoreThread.IsRunning()
		&& (mode == VmThreadBase::ExecPaused || mode == VmThreadBase::ExecOpened || mode == VmThreadBase::ExecPausing);

	if (wxMenuItem* item = bar->FindItem(MenuId_Sys_SuspendResume))
	{
		if (notClosed)
		{
			item->Enable();
			item->SetItemLabel(_("Pause"));
			item->SetHelp(_("Safely pauses emulation and preserves the PS2 state."));
		}
		else
		{
			item->Enable(active);
			item->SetItemLabel(active ? _("Resume") : _("Pause/Resume"));
			item->SetHelp(active ? _("Resumes the suspended emulation state.")
			                     : _("No emulation state is active; cannot suspend or resume."));
		}
	}
	if (wxMenuItem* item = bar->FindItem(MenuId_Boot_CDVD))
	{
		item->SetItemLabel(active ? _("Reboot CDVD (full)") : _("Boot CDVD (full)"));
		item->SetHelp(active ? _("Hard reset of the active VM.") : _("Boot the VM using the current DVD or Iso source media"));
	}
	if (wxMenuItem* item = bar->FindItem(MenuId_Boot_CDVD2))
	{
		item->SetItemLabel(active ? _("Reboot CDVD (fast)") : _("Boot CDVD (fast)"));
		item->SetHelp(active ? _("Reboot using fast BOOT (skips splash screens)")
		                     : _("Use fast boot to skip PS2 startup and splash screens"));
	}
	// Shutdown is also offered without an active machine while a plugin is still initialised,
	// since there is then something to shut down.
	if (wxMenuItem* item = bar->FindItem(MenuId_Sys_Shutdown))
		item->Enable(active || ThePluginManager.AnyInitialized());
}

void MainFrame::ApplySettingsToMenus(const AppSettings& settings, int flags)
{
	const QuarnConfig& vm = settings.VmOptions;
	// While presets are on, the gamefix item shows its value but cannot be changed by hand.
	if (wxMenuItem* item = m_menubar.FindItem(MenuId_EnablePatches))
	{
		item->Check(vm.EnablePatches);
		item->Enable(!settings.EnablePresets);
	}
	// With flags 1 only the gamefix item above and the disc source below are refreshed; with 0
	// these check items follow the settings too.
	if (!(flags & 1))
	{
		const std::pair<int, bool> checks[] = {
			{MenuId_EnableBackupStates, vm.BackupSavestate},
			{MenuId_EnableCheats, vm.EnableCheats},
			{MenuId_EnableWideScreenPatches, vm.EnableWideScreenPatches},
			{MenuId_EnableHostFs, vm.HostFs},
			{MenuId_Config_Multitap0Toggle, vm.MultitapPort0_Enabled},
			{MenuId_Config_Multitap1Toggle, vm.MultitapPort1_Enabled},
		};
		for (const auto& check : checks)
			if (wxMenuItem* item = m_menubar.FindItem(check.first))
				item->Check(check.second);
	}
	UpdateCdvdSrcSelection();
}

bool MainFrame::ReadAutoGamefixesMenu()
{
	// The reverse of ApplySettingsToMenus for this one item: the tick is copied into the settings.
	// A missing item counts as unchecked and stores false.
	wxMenuItem* item = m_menubar.FindItem(MenuId_EnablePatches);
	const bool checked = item && item->IsChecked();
	appSettings().VmOptions.EnablePatches = checked;
	return checked;
}

void MainFrame::UpdateCdvdSrcSelection()
{
	// Before settings exist the Iso source is shown. A stored value outside the three sources
	// leaves menu and status line as they are, and it must not get past this test because it is
	// used as an array index below.
	const int source = appHasSettings() ? appSettings().CdvdSource : CdvdSetting_Iso;
	if (source < CdvdSetting_Iso || source > CdvdSetting_NoDisc)
		return;
	const int ids[] = {MenuId_Src_Iso, MenuId_Src_Plugin, MenuId_Src_NoDisc};
	if (wxMenuItem* item = m_menubar.FindItem(ids[source]))
		item->Check();
	m_statusbar->SetStatusText(cdvdSourceNames[source], 1);
	// The CDVD plugin's submenu can be opened only while the plugin is the source.
	EnableMenuItem(MenuId_Src_PluginMenu, source == CdvdSetting_Plugin);
}

// --- Listeners -----------------------------------------------------------------------------------

void MainFrame::DispatchEvent(const PluginEventType& evt)
{
	// Events are dropped while the frame has no menu bar, because the handlers they lead to work
	// on its items.
	if (!GetMenuBar())
		return;
	PluginEventListener::DispatchEvent(evt);
}

void MainFrame::DispatchEvent(const CoreThreadStatus& status)
{
	if (!GetMenuBar())
		return;
	// The listener's own handlers run first; the menu is then set from the thread's present state,
	// not from the status passed in.
	CoreThreadStatusListener::DispatchEvent(status);
	ApplyCoreStatus();
}

void MainFrame::CorePlugins_OnLoaded()
{
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		// A kind that is not loaded keeps the label it had; CorePlugins_OnUnloaded is what puts
		// back "No plugin loaded".
		if (!ThePluginManager.IsLoaded(kind))
			continue;
		m_menubar.SetLabel(MenuId_PluginBase_Name + 16 * kind,
			ThePluginManager.NameOf(kind) + L" " + ThePluginManager.VersionOf(kind));
		// A library without settings of its own offers none, and the item's help says so.
		const bool own = ThePluginManager.HasOwnSettings(kind);
		EnableMenuItem(MenuId_PluginBase_Settings + 16 * kind, own);
		if (wxMenuItem* item = m_menubar.FindItem(MenuId_PluginBase_Settings + 16 * kind))
			item->SetHelp(own ? wxString::Format(_("Opens the %s plugin's advanced settings dialog."), pluginKindNames[kind])
			                  : wxString::Format(_("The %s plugin has no settings of its own."), pluginKindNames[kind]));
	}
}

void MainFrame::CorePlugins_OnUnloaded()
{
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		m_menubar.SetLabel(MenuId_PluginBase_Name + 16 * kind, _("No plugin loaded"));
		EnableMenuItem(MenuId_PluginBase_Settings + 16 * kind, false);
	}
}

void MainFrame::AppStatusEvent_OnSettingsApplied()
{
	ApplySettingsToMenus(appSettings(), 0);
}

// --- Installation --------------------------------------------------------------------------------

void installMainFrame()
{
	// The application reaches the frame through these hooks alone. Each one looks the frame up
	// when it is called instead of holding a pointer, so it does nothing before the frame is made.
	appCreateMainFrame = [](const wxString& title) -> wxWindow* { return new MainFrame(nullptr, title); };
	mainFrameEnableMenuItem = [](int id, bool enable) {
		if (MainFrame* frame = getMainFramePtr())
			frame->EnableMenuItem(id, enable);
	};
	mainFrameUpdateCdvdSrcSelection = [] {
		if (MainFrame* frame = getMainFramePtr())
			frame->UpdateCdvdSrcSelection();
	};
	mainFrameApplySettingsToMenus = [](const AppSettings& settings, int flags) {
		if (MainFrame* frame = getMainFramePtr())
			frame->ApplySettingsToMenus(settings, flags);
	};
	programLogHiddenHook = [] {
		if (MainFrame* frame = getMainFramePtr())
			frame->OnLogBoxHidden();
	};
	appConfigIconList = []() -> wxImageList& { return appGetApp()->GetConfigIconList(); };
	appReleaseGuiResourcesHook = [] {
		// A frame still open lets go of the list before it goes.
		if (MainFrame* frame = getMainFramePtr())
			frame->DetachRecentIsoList();
		// The frame's menu refers to the recent list, so the list may be released only after the
		// frame has let go of it above; the remaining resources follow.
		appReleaseRecentIsoList();
		appReleaseResources();
	};
}
