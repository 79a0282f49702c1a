// The global keyboard commands, their dictionary and the key tables.
#include "gui/GlobalCommands.h"
#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppSaveStates.h"
#include "gui/AppServices.h"
#include "gui/GsFrame.h"
#include "gui/IniInterface.h"

#include "System/GsControl.h"
#include "System/Plugins.h"
#include "System/StateArchive.h"

#include "Utilities/Console.h"

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/fileconf.h>
#include <wx/filefn.h>

#include <sys/stat.h>

#include <memory>

namespace
{
// Reach this through appCommandDictionary, which fills it when it is empty. The values point into
// CommandDeclarations, which lives as long as the program, so nothing is owned here.
CommandDictionary commandDictionary;
AcceleratorDictionary globalAccelerators;
// One flag serves both plugins, so the GS and the SPU2 start and stop recording together.
bool recordingOn = false;

// Gives null when there is no application, no GS window or a window of another type, so callers
// must test the result.
GsPanel* gsPanel()
{
	QuarnApp* app = appGetApp();
	GsFrame* frame = app ? dynamic_cast<GsFrame*>(app->GetGsFrame()) : nullptr;
	return frame ? frame->GetViewport() : nullptr;
}

void resizeGsPanel()
{
	// Without a panel nothing is resized, but the changed setting stays, so the window commands
	// also work while no GS window exists.
	if (GsPanel* panel = gsPanel())
		panel->DoResize();
}

// --- Frame limiter ---
// The first three change the working copy of the options while the machine is held paused; the
// resume hands them to the core thread, which takes the options before every resume.

void Framelimiter_MasterToggle()
{
	CoreThreadPauseScope paused;
	GsSettings& gs = appSettings().VmOptions.GS;
	gs.FrameLimitEnable = !gs.FrameLimitEnable;
	// Vsync follows the limiter: with the limiter off it goes off too, whatever the option says.
	// VsyncEnable itself isn't changed, so the next toggle brings the user's choice back.
	sysGsSetVsync(gs.FrameLimitEnable && gs.VsyncEnable);
	Console.PrintLine("(FrameLimiter) %s.", gs.FrameLimitEnable ? "ENABLED" : "DISABLED");
	paused.AllowResume();
}

void Framelimiter_SlomoToggle()
{
	CoreThreadPauseScope paused;
	AppSettings& conf = appSettings();
	GsSettings& gs = conf.VmOptions.GS;
	// Turbo may have turned vsync off; coming from there, this puts it back to the option.
	sysGsSetVsync(gs.VsyncEnable);
	// LimiterMode is 0 for nominal speed, 1 for turbo and 2 for slow motion. It is changed
	// together with LimitScalar, so that the mode and the speed agree.
	if (LimiterMode == 2)
	{
		LimiterMode = 0;
		gs.LimitScalar = conf.Framerate.NominalScalar;
		Console.PrintLine("(FrameLimiter) SlowMotion DISABLED.");
	}
	else
	{
		LimiterMode = 2;
		gs.LimitScalar = conf.Framerate.SlomoScalar;
		Console.PrintLine("(FrameLimiter) SlowMotion ENABLED.");
		// The scalar needs the limiter to take effect, so slow motion turns it on. Leaving slow
		// motion doesn't turn it off again.
		gs.FrameLimitEnable = true;
	}
	paused.AllowResume();
}

void Framelimiter_TurboToggle()
{
	CoreThreadPauseScope paused;
	AppSettings& conf = appSettings();
	GsSettings& gs = conf.VmOptions.GS;
	// With the limiter off, the command goes straight to turbo, whatever LimiterMode holds.
	// Starting there, the first press gives limiter on and mode 1, the second mode 0 at nominal
	// speed, the third mode 1 again; the limiter stays on throughout.
	if (!gs.FrameLimitEnable)
	{
		gs.FrameLimitEnable = true;
		LimiterMode = 1;
		gs.LimitScalar = conf.Framerate.TurboScalar;
		Console.PrintLine("(FrameLimiter) Turbo + FrameLimit ENABLED.");
		gs.FrameSkipEnable = conf.Framerate.SkipOnTurbo;
	}
	else if (LimiterMode == 1)
	{
		sysGsSetVsync(gs.VsyncEnable);
		LimiterMode = 0;
		gs.LimitScalar = conf.Framerate.NominalScalar;
		if (conf.Framerate.SkipOnLimit)
			Console.PrintLine("(FrameLimiter) Turbo DISABLED. Frameskip ENABLED");
		else
			Console.PrintLine("(FrameLimiter) Turbo DISABLED.");
		gs.FrameSkipEnable = conf.Framerate.SkipOnLimit;
	}
	else
	{
		// Vsync would hold the frames to the display's rate and so cap turbo; it comes back from
		// the option when turbo is toggled off.
		sysGsSetVsync(0);
		LimiterMode = 1;
		gs.LimitScalar = conf.Framerate.TurboScalar;
		if (conf.Framerate.SkipOnTurbo)
			Console.PrintLine("(FrameLimiter) Turbo + Frameskip ENABLED.");
		else
			Console.PrintLine("(FrameLimiter) Turbo ENABLED.");
		gs.FrameSkipEnable = conf.Framerate.SkipOnTurbo;
	}
	paused.AllowResume();
}

// Like the limiter commands: the record in force is never written under a running machine.
void Frameskip_Toggle()
{
	CoreThreadPauseScope paused;
	GsSettings& gs = appSettings().VmOptions.GS;
	gs.FrameSkipEnable = !gs.FrameSkipEnable;
	if (gs.FrameSkipEnable)
		Console.PrintLine("(FrameSkipping) Enabled : FrameDraws=%d, FrameSkips=%d", gs.FramesToDraw, gs.FramesToSkip);
	else
		Console.PrintLine("(FrameSkipping) Disabled.");
	paused.AllowResume();
}

// --- GS window ---

float storedZoom()
{
	// The setting counts hundredths: a raw 10050 is a zoom of 100.5. Zero means automatic and has
	// no size to step from, so it reads as 100: zooming in from automatic gives 101.
	const float z = float(appSettings().GSWindow.Zoom.Value) / 100.0f;
	return z == 0.0f ? 100.0f : z;
}

void GSwindow_CycleAspectRatio()
{
	// A reference, so the cases write the setting directly. The cycle is Stretch, 4:3, 16:9 and
	// back to Stretch; a value outside it is left alone and logged as "Not modified".
	int& ratio = appSettings().GSWindow.AspectRatio;
	const wchar_t* text = L"Not modified";
	switch (ratio)
	{
		case AspectRatio_Stretch: ratio = AspectRatio_4_3; text = L"4:3"; break;
		case AspectRatio_4_3: ratio = AspectRatio_16_9; text = L"16:9"; break;
		case AspectRatio_16_9: ratio = AspectRatio_Stretch; text = L"Stretch"; break;
		default: break;
	}
	Console.PrintLine("(GSwindow) Aspect ratio: %s.", wxString(text).utf8_str().data());
	resizeGsPanel();
}

void GSwindow_ZoomIn() { gsWindowSetZoom(storedZoom() + 1); }
// Stepping down from 1 stores 0, which is automatic; the next step starts from 100 again and gives
// 99.
void GSwindow_ZoomOut() { gsWindowSetZoom(storedZoom() - 1); }
// Exactly 100 goes to automatic and anything else goes to 100, so a zoom of 120 becomes 100, then
// 0, then 100.
void GSwindow_ZoomToggle() { gsWindowSetZoom(float(appSettings().GSWindow.Zoom.Value) / 100.0f == 100.0f ? 0 : 100); }

float storedStretch()
{
	return float(appSettings().GSWindow.StretchY.Value) / 100.0f;
}

void GSwindow_ZoomInY() { gsWindowSetStretchY(storedStretch() + 1); }
// From 1 this asks for 0, which the setter refuses, so the stretch stays at 1.
void GSwindow_ZoomOutY() { gsWindowSetStretchY(storedStretch() - 1); }
void GSwindow_ZoomResetY() { gsWindowSetStretchY(100); }

float offsetX() { return float(appSettings().GSWindow.OffsetX.Value) / 100.0f; }
float offsetY() { return float(appSettings().GSWindow.OffsetY.Value) / 100.0f; }

// The setter writes both axes, so each of these four passes the other axis back as it was.
void GSwindow_OffsetYminus() { gsWindowSetOffset(offsetX(), offsetY() - 1); }
void GSwindow_OffsetYplus() { gsWindowSetOffset(offsetX(), offsetY() + 1); }
void GSwindow_OffsetXminus() { gsWindowSetOffset(offsetX() - 1, offsetY()); }
void GSwindow_OffsetXplus() { gsWindowSetOffset(offsetX() + 1, offsetY()); }
void GSwindow_OffsetReset() { gsWindowSetOffset(0, 0); }

// --- System ---

void Sys_Suspend()
{
	QuarnApp* app = appGetApp();
	// Without the main frame nothing could resume the machine: Esc ends the run, as closing the
	// GS window does.
	if (app && !app->HasGUI())
	{
		Console.PrintLine("(GSwindow) Esc: ending the run (no main frame to resume it from).");
		app->OnGsFrameClosed(app->GetGsFrameId());
		return;
	}
	appCoreThread().Suspend(false);
	Console.PrintLine("(System) Suspended: System > Resume continues.");
	// The focus leaves the GS window for the main frame, from which the run can be resumed.
	if (app)
		if (wxWindow* main = app->GetMainFrame())
			main->SetFocus();
}

// The folder reaches the plugin as UTF-8, so that a folder with any characters is the folder
// that exists.
void Sys_TakeSnapshot()
{
	// The entry point is null when the plugin doesn't offer it, so it has to be tested before the
	// call.
	if (!PluginEntryPointSlots::GSmakeSnapshot)
	{
		Console.PrintLine("(GSwindow) Snapshot: the GS plugin takes no snapshots.");
		return;
	}
	const wxString folder = appSettings().Folders[FolderId_Snapshots].ToString();
	Console.PrintLine("(GSwindow) Snapshot: asked the GS plugin for one in %s", folder.utf8_str().data());
	// The UTF-8 buffer is a temporary that lives until the call returns; the pointer is good for
	// the plugin during the call and no longer.
	PluginEntryPointSlots::GSmakeSnapshot(folder.utf8_str().data());
}

void Sys_RenderswitchToggle()
{
	toggleGsRenderer();
	Console.PrintLine("(GSwindow) Renderer: %s.", sysGsForcedSoftware() ? "software" : "the plugin's own");
}

void Sys_LoggingToggle()
{
	Console.PrintLine("(System) Logging toggle: not available; Config > Trace Logging... switches the trace sources.");
}

void Sys_FreezeGS()
{
	Console.PrintLine("(System) Freeze GS: not available.");
}

void Sys_RecordingToggle()
{
	const bool gs = PluginEntryPointSlots::GSsetupRecording != nullptr;
	const bool spu2 = PluginEntryPointSlots::SPU2setupRecording != nullptr;
	if (!gs && !spu2)
	{
		Console.PrintLine("(System) Recording: neither the GS nor the SPU2 plugin can record.");
		return;
	}
	// The pause comes after the test above, so that the machine isn't stopped when neither plugin
	// can record.
	CoreThreadPauseScope paused;
	recordingOn = !recordingOn;
	// Work already given to the GS has to finish before recording is switched, as the plugin is
	// called directly from here.
	sysGsWaitForIdle();
	if (gs)
		PluginEntryPointSlots::GSsetupRecording(recordingOn, nullptr);
	if (spu2)
		PluginEntryPointSlots::SPU2setupRecording(recordingOn, nullptr);
	Console.PrintLine("(System) Recording %s.", recordingOn ? "started" : "stopped");
	paused.AllowResume();
}

void FullscreenToggle()
{
	QuarnApp* app = appGetApp();
	if (GsFrame* frame = app ? dynamic_cast<GsFrame*>(app->GetGsFrame()) : nullptr)
	{
		const bool full = !frame->IsFullScreen();
		frame->ShowFullScreen(full);
		Console.PrintLine("(GSwindow) Fullscreen: %s.", full ? "on" : "off");
	}
}


// The command table holds functions without parameters, so this one supplies the argument.
void loadCurrentSlot() { States_LoadCurrentSlot(false); }
}

// clang-format off
const GlobalCommandDescriptor CommandDeclarations[] = {
	{"States_FreezeCurrentSlot", States_SaveCurrentSlot, L"Save state",
		L"Saves the virtual machine state to the current slot.", false},
	{"States_DefrostCurrentSlot", loadCurrentSlot, L"Load state",
		L"Loads a virtual machine state from the current slot.", false},
	{"States_DefrostCurrentSlotBackup", States_LoadBackupSlot, L"Load State Backup",
		L"Loads virtual machine state backup for current slot.", false},
	{"States_CycleSlotForward", States_CycleSlotForward, L"Cycle to next slot",
		L"Cycles the current save slot in +1 fashion!", false},
	{"States_CycleSlotBackward", States_CycleSlotBackward, L"Cycle to prev slot",
		L"Cycles the current save slot in -1 fashion!", false},
	{"Frameskip_Toggle", Frameskip_Toggle, nullptr, nullptr, false},
	{"Framelimiter_TurboToggle", Framelimiter_TurboToggle, nullptr, nullptr, false},
	{"Framelimiter_SlomoToggle", Framelimiter_SlomoToggle, nullptr, nullptr, false},
	{"Framelimiter_MasterToggle", Framelimiter_MasterToggle, nullptr, nullptr, true},
	{"GSwindow_CycleAspectRatio", GSwindow_CycleAspectRatio, nullptr, nullptr, true},
	{"GSwindow_ZoomIn", GSwindow_ZoomIn, nullptr, nullptr, false},
	{"GSwindow_ZoomOut", GSwindow_ZoomOut, nullptr, nullptr, false},
	{"GSwindow_ZoomToggle", GSwindow_ZoomToggle, nullptr, nullptr, false},
	{"GSwindow_ZoomInY", GSwindow_ZoomInY, nullptr, nullptr, false},
	{"GSwindow_ZoomOutY", GSwindow_ZoomOutY, nullptr, nullptr, false},
	{"GSwindow_ZoomResetY", GSwindow_ZoomResetY, nullptr, nullptr, false},
	{"GSwindow_OffsetYminus", GSwindow_OffsetYminus, nullptr, nullptr, false},
	{"GSwindow_OffsetYplus", GSwindow_OffsetYplus, nullptr, nullptr, false},
	{"GSwindow_OffsetXminus", GSwindow_OffsetXminus, nullptr, nullptr, false},
	{"GSwindow_OffsetXplus", GSwindow_OffsetXplus, nullptr, nullptr, false},
	{"GSwindow_OffsetReset", GSwindow_OffsetReset, nullptr, nullptr, false},
	{"Sys_Suspend", Sys_Suspend, nullptr, nullptr, false},
	{"Sys_TakeSnapshot", Sys_TakeSnapshot, nullptr, nullptr, false},
	{"Sys_RenderswitchToggle", Sys_RenderswitchToggle, nullptr, nullptr, false},
	{"Sys_LoggingToggle", Sys_LoggingToggle, nullptr, nullptr, false},
	{"Sys_FreezeGS", Sys_FreezeGS, nullptr, nullptr, false},
	{"Sys_RecordingToggle", Sys_RecordingToggle, nullptr, nullptr, false},
	{"FullscreenToggle", FullscreenToggle, nullptr, nullptr, false},
	{nullptr, nullptr, nullptr, nullptr, false},
};
// clang-format on

// --- Key codes -------------------------------------------------------------------------------------

KeyAcceleratorCode::KeyAcceleratorCode(const wxKeyEvent& evt) : val32(uint32_t(evt.GetKeyCode()) & 0xFFFF)
{
	// The key code was cut to 16 bits so that it can't run into the modifier bits above it.
	// Ctrl+A, for example, becomes 0x20041: 0x41 for the key and 2 in the high half.
	if (evt.AltDown())
		Alt();
	// Both modifiers set the same bit, so a binding written with Ctrl matches either of them.
	if (evt.CmdDown() || evt.ControlDown())
		Cmd();
	if (evt.ShiftDown())
		Shift();
}

KeyAcceleratorCode::KeyAcceleratorCode(const wxAcceleratorEntry& entry) : val32(uint32_t(entry.GetKeyCode()) & 0xFFFF)
{
	if (entry.GetFlags() & wxACCEL_ALT)
		Alt();
	if (entry.GetFlags() & wxACCEL_CTRL)
		Cmd();
	if (entry.GetFlags() & wxACCEL_SHIFT)
		Shift();
}

wxString KeyAcceleratorCode::ToString() const
{
	// The reverse of the constructor from an accelerator entry, so the text logged for a key can
	// be written into the key-binding file.
	int flags = 0;
	if (ShiftDown())
		flags |= wxACCEL_SHIFT;
	if (AltDown())
		flags |= wxACCEL_ALT;
	if (CmdDown())
		flags |= wxACCEL_CTRL;
	return wxAcceleratorEntry(flags, KeyCode()).ToString();
}

// --- Dictionaries ----------------------------------------------------------------------------------

CommandDictionary& appCommandDictionary()
{
	// The loop ends at the record whose Invoke is null, so a command placed after that record
	// would not be found.
	if (commandDictionary.empty())
		for (const GlobalCommandDescriptor* d = CommandDeclarations; d->Invoke; d++)
			commandDictionary[d->Id] = d;
	return commandDictionary;
}

AcceleratorDictionary& appGlobalAccelerators()
{
	return globalAccelerators;
}

void QuarnApp::BuildCommandHash()
{
	appCommandDictionary();
}

void QuarnApp::InitDefaultGlobalAccelerators()
{
	// False leaves out the backup key, so Shift+F3 isn't bound by this call.
	globalAccelerators.MapStateAndLimiterKeys(false);
}

bool appRunGlobalAccelerator(uint32_t code)
{
	// The code must have the layout of KeyAcceleratorCode, modifiers in the high half. False tells
	// the caller that no command took the key. AlsoApplyToGui isn't looked at here.
	const GlobalCommandDescriptor* cmd = globalAccelerators.Find(KeyAcceleratorCode::FromRaw(code));
	if (!cmd)
		return false;
	cmd->Invoke();
	return true;
}

namespace
{
// The key-binding file read as the settings files are (regular files only, malformed lines
// skipped), and read again only when it changed; null when there is none.
wxConfigBase* keyBindings()
{
	// Kept between calls because Map asks for the bindings once per key. The statics have no lock,
	// which relies on the calls coming from the GUI thread.
	static std::unique_ptr<IniFileConfig> config;
	static wxString path;
	static struct stat seen;
	const wxString file = appGetKeysSettingsFile().GetFullPath();
	struct stat st;
	if (::stat(file.utf8_str(), &st) != 0)
	{
		// Dropping the old contents keeps the overrides of a deleted file from staying in force.
		config.reset();
		return nullptr;
	}
	// Time to the nanosecond, size and inode together notice a second edit within one second and a
	// file replaced by another. An empty config also leads to a new try at opening.
	if (!config || file != path || st.st_mtim.tv_sec != seen.st_mtim.tv_sec || st.st_mtim.tv_nsec != seen.st_mtim.tv_nsec ||
		st.st_size != seen.st_size || st.st_ino != seen.st_ino)
	{
		config.reset(openFileConfig(file));
		path = file;
		seen = st;
	}
	// The cache keeps ownership, and a later call may replace the object, so callers use the
	// pointer at once and don't store it.
	return config.get();
}
} // namespace

void AcceleratorDictionary::MapStateAndLimiterKeys(bool withBackup)
{
	Map(KeyAcceleratorCode(WXK_F1), "States_FreezeCurrentSlot");
	Map(KeyAcceleratorCode(WXK_F3), "States_DefrostCurrentSlot");
	if (withBackup)
		Map(KeyAcceleratorCode(WXK_F3).Shift(), "States_DefrostCurrentSlotBackup");
	Map(KeyAcceleratorCode(WXK_F2), "States_CycleSlotForward");
	Map(KeyAcceleratorCode(WXK_F2).Shift(), "States_CycleSlotBackward");
	Map(KeyAcceleratorCode(WXK_F4), "Framelimiter_MasterToggle");
	Map(KeyAcceleratorCode(WXK_F4).Shift(), "Frameskip_Toggle");
}

void AcceleratorDictionary::Map(const KeyAcceleratorCode& defaultCode, const char* searchfor)
{
	KeyAcceleratorCode code = defaultCode;
	const wxString name = wxString::FromUTF8(searchfor);

	// A missing file, entry or an unparsable key keeps the default silently.
	if (wxConfigBase* keys = keyBindings())
	{
		wxString text;
		if (keys->Read(name, &text))
		{
			// Create parses a menu label, where the accelerator follows a tab, hence the tab put
			// in front. It returns a new object that the caller owns, or null when the text isn't
			// a key.
			std::unique_ptr<wxAcceleratorEntry> parsed(wxAcceleratorEntry::Create(L"\t" + text));
			if (parsed)
			{
				code = KeyAcceleratorCode(*parsed);
				Console.PrintLineColored(12, "Overriding '%s': assigning %s (instead of %s)", name.utf8_str().data(),
					code.ToString().utf8_str().data(), defaultCode.ToString().utf8_str().data());
			}
		}
	}

	// A code holds one command, so the later mapping wins. If the file gives F1 to
	// States_CycleSlotForward, it replaces States_FreezeCurrentSlot, which was mapped to F1 before
	// it, and F2 is left without that command.
	const auto bound = find(code.val32);
	if (bound != end())
		Console.PrintWarning("Kbd Accelerator '%s' is mapped multiple times.\n\t'Command %s' is being replaced by '%s'",
			code.ToString().utf8_str().data(), wxString::FromUTF8(bound->second->Id).utf8_str().data(), name.utf8_str().data());

	const CommandDictionary& commands = appCommandDictionary();
	const auto found = commands.find(searchfor);
	// An unknown name leaves the table as it was, so a command already on this key keeps it.
	if (found == commands.end())
	{
		Console.PrintWarning("Kbd Accelerator '%s' is mapped to unknown command '%s'", code.ToString().utf8_str().data(),
			name.utf8_str().data());
		return;
	}
	(*this)[code.val32] = found->second;
}

const GlobalCommandDescriptor* AcceleratorDictionary::Find(const KeyAcceleratorCode& code) const
{
	// The whole code is compared, modifiers included, so F4 and Shift+F4 are separate bindings and
	// F4 with Ctrl finds neither.
	const auto it = find(code.val32);
	return it == end() ? nullptr : it->second;
}

// --- GS window setters -------------------------------------------------------------------------------

void gsWindowSetZoom(float zoom)
{
	// Zero is let through, as it means automatic; a negative zoom changes nothing.
	if (zoom < 0)
		return;
	// The setting is kept in hundredths: 101 is stored as 10100, and digits past the second
	// decimal are cut off. It is stored before the resize, so the panel finds the new value.
	appSettings().GSWindow.Zoom = Fixed100::FromRaw(int32_t(zoom * 100));
	if (zoom == 0)
		Console.PrintLine("(GSwindow) Zoom: 0 (auto, no black bars)");
	else
		Console.PrintLine("(GSwindow) Zoom: %f", double(zoom));
	resizeGsPanel();
}

void gsWindowSetStretchY(float stretch)
{
	// Zero is refused here, unlike for the zoom: it has no automatic meaning and would leave a
	// picture without height.
	if (stretch <= 0)
		return;
	appSettings().GSWindow.StretchY = Fixed100::FromRaw(int32_t(stretch * 100));
	Console.PrintLine("(GSwindow) Vertical stretch: %f", double(stretch));
	resizeGsPanel();
}

void gsWindowSetOffset(float x, float y)
{
	AppSettings::GsWindowSettings& gs = appSettings().GSWindow;
	// Offsets may be negative, so there is no range test: -1 is stored as -100. Both axes are set
	// before the single resize, so the picture moves once.
	gs.OffsetX = Fixed100::FromRaw(int32_t(x * 100));
	gs.OffsetY = Fixed100::FromRaw(int32_t(y * 100));
	Console.PrintLine("(GSwindow) Offset: x=%f, y=%f", double(x), double(y));
	resizeGsPanel();
}
