// The application object: start-up, command line, guarded dispatch, listener dispatch and exit.
#include "gui/App.h"
#include "gui/AppSaveStates.h"
#include "gui/AppAssert.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "gui/AppCoreThread.h"
#include "gui/AppPluginManager.h"
#include "gui/ConsoleLogger.h"
#include "gui/GsFrame.h"
#include "gui/I18n.h"
#include "gui/MsgBoxes.h"
#include "gui/SettingsDialogs.h"
#include "gui/UserMode.h"
#include "gui/wxGuiTools.h"

#include "System/BootFiles.h"
#include "System/CpuProviderPack.h"
#include "System/GameDatabase.h"
#include "System/Plugins.h"
#include "System/SaveState.h"
#include "System/StateArchive.h"
#include "System/HostSetup.h"
#include "gui/AppHost.h"

#include "Utilities/PlatformLayer.h"

#include <wx/dialog.h>
#include <wx/file.h>
#include <wx/log.h>
#include <wx/msgout.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include <cstdio>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

wxIMPLEMENT_DYNAMIC_CLASS(QuarnAppMethodEvent, qnActionEvent);

wxWindow* (*appCreateMainFrame)(const wxString& title) = nullptr;

int appProcessExitStatus = 0;
bool appHelpRequested = false;
void (*appReleaseGuiResourcesHook)() = [] {};

const wchar_t biosRequiredText[] = L"Quarn requires a PS2 BIOS in order to run.  For legal reasons, you *must* obtain a "
	L"BIOS from an actual PS2 unit that you own (borrowing doesn't count).  Please consult the FAQs and Guides for further "
	L"instructions.";

namespace
{
std::unique_ptr<GameDatabaseLoader> gameDbLoader;

const wchar_t* const isoFileParam = L"IsoFile";

// Standard error as the process got it (the redirection of the log leaves it alone).
void toStandardError(const wxString& text)
{
	HostSys::WriteDebuggerOutput((text + L"\n").wc_str());
}

// The text on the stream, ending in a line feed.
void writeLines(std::FILE* out, const wxString& text)
{
	std::fputs(text.utf8_str(), out);
	if (!text.EndsWith(L"\n"))
		std::fputc('\n', out);
	std::fflush(out);
}

// The names in a -gamefixes list that name no game fix, comma-separated; empty when all do.
wxString unknownGamefixes(const wxString& list)
{
	wxString unknown;
	wxStringTokenizer tokens(list, L",|", wxTOKEN_STRTOK);
	while (tokens.HasMoreTokens())
	{
		const wxString name = tokens.GetNextToken().Strip(wxString::both);
		bool found = false;
		for (int id = 0; gamefixNames[id] && !found; id++)
			found = name.IsSameAs(gamefixNames[id], false);
		if (!found)
			unknown += (unknown.empty() ? L"" : L", ") + name;
	}
	return unknown;
}

wxString isoPlaceholder()
{
	return L"[" + wxGetTranslation(isoFileParam) + L"]";
}

// "-nogui" on the command line: no message boxes for the toolkit's other console texts.
bool commandLineSaysNoGui()
{
	if (!wxTheApp)
		return false;
	for (int i = 1; i < wxTheApp->argc; i++)
		if (wxTheApp->argv[i] == L"-nogui")
			return true;
	return false;
}

class AppMessageOutput : public wxMessageOutput
{
protected:
	void Output(const wxString& str) override { appShowMessageOutput(str); }
};

class QuarnStandardPaths : public wxStandardPaths
{
public:
	wxString GetResourcesDir() const override
	{
		return wxFileName(GetExecutablePath()).GetPath() + wxFILE_SEP_PATH + L"Langs";
	}
	wxString GetLocalizedResourcesDir(const wxString& lang, ResourceCat = ResourceCat_None) const override
	{
		return GetResourcesDir() + wxFILE_SEP_PATH + lang;
	}
};
}

QuarnApp* appGetApp()
{
	return dynamic_cast<QuarnApp*>(wxApp::GetInstance());
}

wxString appCommandLineLogo()
{
	return wxString::Format(L" >>  %s  --  A Playstation2 Emulator for the PC  <<", L"Quarn") + L"\n\n"
		+ wxGetTranslation(L"All options are for the current session only and will not be saved.\n");
}

void appShowMessageOutput(const wxString& text)
{
	std::FILE* const out = appHelpRequested ? stdout : stderr;
	writeLines(out, text);
	const wxString placeholder = isoPlaceholder();
	const int at = text.Find(placeholder);
	if (at == wxNOT_FOUND)
	{
		if (!commandLineSaysNoGui())
			Msgbox::Alert(text, L"Quarn Message");
		return;
	}
	// The usage written to a terminal or a pipe has been read there: a dialog to dismiss would
	// only hold a script up.
	struct stat st;
	if (isatty(fileno(out)) || (fstat(fileno(out), &st) == 0 && S_ISFIFO(st.st_mode)))
		return;
	// Otherwise it is shown whenever the toolkit has a display, "-nogui" or not.
	const size_t split = size_t(at) + placeholder.length();
	wxDialog dialog(nullptr, wxID_ANY, wxString::Format(wxGetTranslation(L"%s Commandline Options"), L"Quarn"),
		wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
	dialog.SetMinSize(wxSize(640, -1));
	auto* sizer = new wxBoxSizer(wxVERTICAL);
	// The heading's usage line is longer than any display is wide: wrapped like the options.
	sizer->Add(new wxStaticText(&dialog, wxID_ANY, TextWrapper().Wrap(&dialog, text.Left(split), 600).GetResult()), 0, wxALL, 8);
	wxString rest = text.Mid(split);
	// The line breaks before the first option go; its indentation stays, as every other row's.
	while (rest.StartsWith(L"\n") || rest.StartsWith(L"\r"))
		rest.Remove(0, 1);
	// Sized by the dialog, not by its longest line; the options are measured in the box's font.
	auto* box = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(620, -1),
		wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL);
	box->SetFont(wxFont(9, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
	const wxString wrapped = TextWrapper(wxString(18, L' ')).Wrap(box, rest, 600).GetResult();
	const int lines = int(wrapped.Freq(L'\n')) + 1;
	box->ChangeValue(wrapped);
	// The box scrolls rather than push the dialog off a small display.
	const int room = wxGetClientDisplayRect().GetHeight() - 12 * lineHeight(&dialog);
	box->SetMinSize(wxSize(620, std::min(18 * lines + 18, std::max(room, 120))));
	sizer->Add(box, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
	sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 8);
	dialog.SetSizer(sizer);
	windowFitToDisplay(&dialog);
	dialog.CentreOnScreen();
	dialog.ShowModal();
}

wxMessageOutput* QuarnAppTraits::CreateMessageOutput()
{
	return new AppMessageOutput;
}

wxStandardPaths& QuarnAppTraits::GetStandardPaths()
{
	static QuarnStandardPaths paths;
	return paths;
}

void QuarnAppMethodEvent::InvokeEvent()
{
	if (m_Method)
		if (QuarnApp* app = appGetApp())
			(app->*m_Method)();
}

void AppExecutorQueue::Idle()
{
	uiRefreshCoreStatus();
}

// --- Construction --------------------------------------------------------------------------------

QuarnApp::QuarnApp()
	: m_SysExecutor(new AppExecutorQueue)
{
	SetAppName(L"Quarn");
}

QuarnApp::~QuarnApp()
{
	gameDbLoader.reset();
	m_SysExecutor.ShutdownThread();
	assertHandlerHook = nullptr;
}

wxAppTraits* QuarnApp::CreateTraits()
{
	return new QuarnAppTraits;
}

// --- Command line --------------------------------------------------------------------------------

void QuarnApp::OnInitCmdLine(wxCmdLineParser& parser)
{
	DescribeCommandLine(parser);
	parser.SetCmdLine(argc, argv);
}

void QuarnApp::DescribeCommandLine(wxCmdLineParser& parser)
{
	parser.SetLogo(appCommandLineLogo());
	parser.SetSwitchChars(L"-");
	parser.AddParam(wxGetTranslation(isoFileParam), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
	// Options are introduced by "-" alone: the names are the parser's short names ("-help" too).
	parser.AddSwitch(L"h", L"help", wxGetTranslation(L"displays this list of command line options"), wxCMD_LINE_OPTION_HELP);
	parser.AddSwitch(L"help", wxEmptyString, wxEmptyString, wxCMD_LINE_OPTION_HELP | wxCMD_LINE_HIDDEN);
	parser.AddSwitch(L"console", wxEmptyString, wxGetTranslation(L"forces the program log/console to be visible"));
	parser.AddSwitch(L"fullscreen", wxEmptyString, wxGetTranslation(L"use fullscreen GS mode"));
	parser.AddSwitch(L"windowed", wxEmptyString, wxGetTranslation(L"use windowed GS mode"));
	parser.AddSwitch(L"nogui", wxEmptyString, wxGetTranslation(L"disables display of the gui while running games"));
	parser.AddOption(L"elf", wxEmptyString, wxGetTranslation(L"executes an ELF image"), wxCMD_LINE_VAL_STRING);
	parser.AddSwitch(L"nodisc", wxEmptyString, wxGetTranslation(L"boots an empty dvd tray; use to enter the PS2 system menu"));
	parser.AddSwitch(L"usecd", wxEmptyString, wxGetTranslation(L"boots from the CDVD plugin (overrides IsoFile parameter)"));
	parser.AddSwitch(L"nohacks", wxEmptyString, wxGetTranslation(L"disables all speedhacks"));
	wxString fixes;
	for (int i = 0; gamefixNames[i]; i++)
		fixes += (i ? L"," : L"") + wxString(gamefixNames[i]);
	parser.AddOption(L"gamefixes", wxEmptyString,
		wxGetTranslation(L"use the specified comma or pipe-delimited list of gamefixes.") + L" " + fixes, wxCMD_LINE_VAL_STRING);
	parser.AddSwitch(L"fullboot", wxEmptyString, wxGetTranslation(L"disables fast booting"));
	parser.AddOption(L"cfgpath", wxEmptyString, wxGetTranslation(L"changes the configuration file path"), wxCMD_LINE_VAL_STRING);
	parser.AddOption(L"cfg", wxEmptyString, wxGetTranslation(L"specifies the Quarn configuration file to use"), wxCMD_LINE_VAL_STRING);
	parser.AddSwitch(L"forcewiz", wxEmptyString, wxString::Format(wxGetTranslation(L"forces %s to start the First-time Wizard"), L"Quarn"));
	parser.AddSwitch(L"portable", wxEmptyString, wxGetTranslation(L"enables portable mode operation (requires admin/root access)"));
	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		const wxString name = pluginShortNames[kind];
		parser.AddOption(name.Lower(), wxEmptyString,
			wxString::Format(wxGetTranslation(L"specify the file to use as the %s plugin"), name), wxCMD_LINE_VAL_STRING);
	}
}

namespace
{
// Collects what the parser reports before the toolkit runs.
class CapturedMessageOutput : public wxMessageOutput
{
public:
	wxString text;

protected:
	void Output(const wxString& str) override { text += str.EndsWith(L"\n") ? str : str + L"\n"; }
};
} // namespace

bool QuarnApp::Initialize(int& argc, wxChar** argv)
{
	wxCmdLineParser parser(argc, argv);
	DescribeCommandLine(parser);
	CapturedMessageOutput* captured = new CapturedMessageOutput;
	std::unique_ptr<wxMessageOutput> previous(wxMessageOutput::Set(captured));
	const int parsed = parser.Parse(false);
	std::unique_ptr<wxMessageOutput> own(wxMessageOutput::Set(previous.release()));
	{
		// The toolkit's own start-up errors go to standard error (its message box needs the display
		// it did not get); with a usage to show they are left out.
		std::unique_ptr<wxLog> toStderr(new wxLogStderr);
		std::unique_ptr<wxLog> previousLog(wxLog::SetActiveTarget(toStderr.get()));
		const bool wasLogging = wxLog::EnableLogging(parsed == 0);
		const bool started = wxAppWithHelpers::Initialize(argc, argv);
		wxLog::FlushActive();
		wxLog::EnableLogging(wasLogging);
		wxLog::SetActiveTarget(previousLog.release());
		// With a display the parse runs again in OnInit and shows the dialog as well.
		if (started || parsed == 0)
			return started;
	}
	const wxString usage = parser.GetUsageString();
	writeLines(parsed < 0 ? stdout : stderr, parsed < 0 ? usage : captured->text + usage);
	if (parsed < 0)
		appHelpRequested = true;
	else
		appProcessExitStatus = 2;
	return false;
}

// The usage goes straight to appShowMessageOutput: the parser's own Usage writes to the toolkit's
// standard-error output, never to the traits' one.
bool QuarnApp::OnCmdLineError(wxCmdLineParser& parser)
{
	appShowMessageOutput(parser.GetUsageString());
	appProcessExitStatus = 2;
	return false;
}

bool QuarnApp::OnCmdLineHelp(wxCmdLineParser& parser)
{
	appHelpRequested = true;
	appShowMessageOutput(parser.GetUsageString());
	return false;
}

bool QuarnApp::ParseOverrides(wxCmdLineParser& parser)
{
	wxString value;
	if (parser.Found(L"cfgpath", &value) && !value.empty())
	{
		Console.PrintWarning("Config path override: %s", value.utf8_str().data());
		g_runOverrides.SettingsFolder = wxDirName(value);
	}
	if (parser.Found(L"cfg", &value) && !value.empty())
	{
		Console.PrintWarning("Config file override: %s", value.utf8_str().data());
		g_runOverrides.VmSettingsFile = wxFileName(value);
	}
	g_runOverrides.DisableSpeedhacks = parser.Found(L"nohacks");
	if (parser.Found(L"gamefixes", &value))
	{
		const wxString unknown = unknownGamefixes(value);
		if (!unknown.empty())
		{
			wxString known;
			for (int i = 0; gamefixNames[i]; i++)
				known += (i ? L", " : L"") + wxString(gamefixNames[i]);
			ReportCommandLineError(wxString::Format(_("Unknown game fix in -gamefixes: %s (the game fixes are %s)."), unknown, known));
			return false;
		}
		g_runOverrides.ApplyCustomGamefixes = true;
		g_runOverrides.Gamefixes.SetFromList(value);
	}
	if (parser.Found(L"fullscreen"))
		g_runOverrides.GsWindowMode = 2;
	if (parser.Found(L"windowed"))
		g_runOverrides.GsWindowMode = 1;

	for (int kind = 0; kind < PluginId_Count; kind++)
	{
		const wxString name = pluginShortNames[kind];
		if (!parser.Found(name.Lower(), &value))
			continue;
		const wxFileName file(value);
		if (file.FileExists())
		{
			Console.PrintWarning("%s override: %s", name.utf8_str().data(), value.utf8_str().data());
			g_runOverrides.Filenames[kind + 1] = file;
			continue;
		}
		const wxString problem = wxString::Format(wxGetTranslation(L"%s Plugin Override Error!  The following file does not exist "
		                                                           L"or is not a valid %s plugin:\n\n"), name, name)
			+ value;
		// Without a GUI nobody can answer: the run ends rather than going on with another plugin,
		// and no text names the buttons of a box that is not shown.
		if (!m_UseGUI)
		{
			std::fprintf(stderr, "%s\n", problem.utf8_str().data());
			appProcessExitStatus = 2;
			return false;
		}
		const wxString text = problem + L"\n\n"
			+ wxString::Format(wxGetTranslation(L"Press OK to use the default configured plugin, or Cancel to close %s."), L"Quarn");
		std::fprintf(stderr, "%s\n", text.utf8_str().data());
		if (!Msgbox::OkCancel(text, wxString::Format(wxGetTranslation(L"Plugin Override Error - %s"), L"Quarn")))
		{
			appProcessExitStatus = 2;
			return false;
		}
	}
	return true;
}

void QuarnApp::ReportCommandLineError(const wxString& text)
{
	toStandardError(text);
	if (m_UseGUI)
		Msgbox::Alert(text, L"Quarn Message");
	appProcessExitStatus = 2;
}

bool QuarnApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
	if (parser.Found(L"console"))
	{
		Startup.ForceConsole = true;
		OpenProgramLog();
	}
	// "-nogui" shows no message box: its messages go to standard error, and a run that cannot go
	// on ends. The windows that are the run's own input still show: the GS window, the first-time
	// wizard of a settings folder not yet set up, and -help's usage when its text reaches neither
	// a terminal nor a pipe. The log is copied to standard output.
	m_UseGUI = !parser.Found(L"nogui");
	if (!m_UseGUI)
		ProgramLogHost::CopyLogToStandardOutput();
	if (!ParseOverrides(parser))
		return false;
	Startup.NoFastBoot = parser.Found(L"fullboot");
	Startup.ForceWizard = parser.Found(L"forcewiz");
	Startup.PortableMode = parser.Found(L"portable");

	if (parser.GetParamCount() >= 1)
	{
		// A disc image named on the command line boots that disc.
		Startup.IsoFile = parser.GetParam(0);
		Startup.SysAutoRun = CdvdSetting_Iso;
		Startup.AutoBoot = true;
	}
	wxString elf;
	if (parser.Found(L"elf", &elf) && !elf.empty())
	{
		// Absolute: its folder becomes the host: root, and fast boot names the file by this path.
		wxFileName file(elf);
		file.MakeAbsolute();
		Startup.ElfFile = file.GetFullPath();
		Startup.SysAutoRunElf = true;
		Startup.SysAutoRun = CdvdSetting_NoDisc;
		Startup.AutoBoot = true;
	}
	if (parser.Found(L"nodisc"))
	{
		Startup.SysAutoRun = CdvdSetting_NoDisc;
		Startup.AutoBoot = true;
	}
	if (parser.Found(L"usecd"))
	{
		Startup.SysAutoRun = CdvdSetting_Plugin;
		Startup.AutoBoot = true;
	}
	return true;
}

void QuarnApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond, const wxChar* msg)
{
	if (m_UseGUI && wxThread::IsMain() && GetMainFrame())
	{
		wxAppWithHelpers::OnAssertFailure(file, line, func, cond, msg);
		return;
	}
	const auto text = [](const wxChar* s) { return wxString(s ? s : L"").utf8_string(); };
	Console.PrintError("Toolkit assertion failed: \"%s\"%s%s in %s() at %s:%d", text(cond).c_str(), msg && *msg ? ": " : "",
		text(msg).c_str(), text(func).c_str(), text(file).c_str(), line);
}

// --- Start-up ------------------------------------------------------------------------------------

bool QuarnApp::OnInit()
{
	m_InStartup = true;
	struct StartupEnds
	{
		bool& running;
		~StartupEnds() { running = false; }
	} startupEnds{m_InStartup};
	ProgramLogHost::EnableAllLogging();
	Console.PrintLine("Interface is initializing.  Entering QuarnApp::OnInit!");

	const uint64_t tickFrequency = sysHostTickFrequency();
	fpsCounterFrequency = tickFrequency ? tickFrequency : 1000000000ull;
	assertHandlerHook = appAssertHandler;
	appSetSettings(std::make_shared<AppSettings>());
	// A save asked for off the GUI thread runs from the idle queue.
	appPostIdleSaveSettings = [] {
		if (QuarnApp* app = appGetApp())
			app->PostIdleSaveSettings();
	};
	appInstallHost();
	wxInitAllImageHandlers();

	Console.PrintLine("Applying operating system default language...");
	i18nSetLanguage(wxLANGUAGE_DEFAULT);
	Console.PrintLine("Command line parsing...");
	if (!wxAppWithHelpers::OnInit())
		return false;
	Console.PrintLine("Command line parsed!");

	i18nAddWorkingFolderToCatalogPath();
	Bind(wxEVT_KEY_DOWN, &QuarnApp::OnGlobalKeyDown, this, 8030);
	Bind(wxEVT_DESTROY, &QuarnApp::OnWindowDestroyed, this);
	BuildCommandHash();

	try
	{
		RunStartup();
	}
	catch (const Exception::StartupAborted& ex)
	{
		// Ended by an exit request (a termination signal), which closed the dialog that start-up
		// waited in: the user cancelled nothing, and the main loop ends the run as usual.
		if (m_ScheduledTermination)
		{
			Console.PrintWarning("Start-up ended by a termination request.");
			return true;
		}
		Console.PrintWarning("%s", ex.DiagnosticText().utf8_str().data());
		CleanupOnExit();
		appProcessExitStatus = 1;
		return false;
	}
	catch (const Exception::HardwareDeficiency& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		const wxString text = closingText(ex.DisplayText());
		toStandardError(text);
		if (m_UseGUI)
			Msgbox::Alert(text, wxGetTranslation(L"Quarn Error: Hardware Deficiency"));
		CleanupOnExit();
		appProcessExitStatus = 1;
		return false;
	}
	catch (const Exception::RuntimeError& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		const wxString text = closingText(ex.DisplayText());
		toStandardError(text);
		if (m_UseGUI)
			Msgbox::Alert(text, wxString::Format(wxGetTranslation(L"%s Critical Error"), L"Quarn"));
		CleanupOnExit();
		appProcessExitStatus = 1;
		return false;
	}
	return true;
}

wxString QuarnApp::closingText(const wxString& text) const
{
	// Only a box that is shown has an OK button to name.
	return m_UseGUI ? text + L"\n\n" + wxString::Format(wxGetTranslation(L"Press OK to close %s."), L"Quarn") : text;
}

void QuarnApp::RunStartup()
{
	wxLog::SetActiveTarget(new ToolkitLogTarget);
	installGtkWarningFilter();
	m_SysExecutor.Start();
	CheckHostAndUserMode();
	// The key-binding file lies in the settings folder, known from here on.
	InitDefaultGlobalAccelerators();

	CreateExitTimer();
	SetExitOnFrameDelete(false);
	if (Startup.ForceConsole)
		appSettings().ProgramLog.Visible = true;
	if (m_UseGUI)
		OpenProgramLog();
	CreateCpuProviders();
	if (m_UseGUI)
		OpenMainFrame();

	gameDbLoader.reset(new GameDatabaseLoader);
	gameDbLoader->Start();

	if (Startup.AutoBoot)
		StartupBoot();
	else if (!m_UseGUI)
		ReportRunFailure(_("Nothing to run: without the GUI, give a disc image, -elf, -nodisc or -usecd."));
}

namespace
{
// Why a file named for the boot is not there.
wxString missingFileReason(const wxString& path)
{
	return wxFileName::DirExists(path) ? _("it is a folder, not a file") : _("the file does not exist");
}

// Why the ELF file cannot be booted; empty when it can.
wxString elfFileProblem(const wxString& path)
{
	const wxFileName file(path);
	if (!file.FileExists())
		return missingFileReason(path);
	if (!file.IsFileReadable())
		return _("the file cannot be read");
	// The signature first (ElfImage reads the header tables of any file); the BIOS's loader takes
	// 32-bit little-endian MIPS executables only.
	uint8_t h[20] = {};
	const ssize_t got = wxFile(path).Read(h, sizeof(h));
	if (got < 4 || h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F')
		return _("it is not an ELF file");
	if (got == sizeof(h) && (h[4] != 1 || h[5] != 1 || (h[16] | h[17] << 8) != 2 || (h[18] | h[19] << 8) != 8))
		return _("it is not a 32-bit little-endian MIPS executable");
	try
	{
		const SysElfEntry elf = sysReadElfEntry(path, file.GetSize().GetValue());
		// A program starts in main RAM where the BIOS's loader puts it: its first 32 MB in kuseg,
		// or their kseg0/kseg1 mirrors (0x40000000-0x7FFFFFFF is no RAM), inside a loaded segment.
		const uint32_t entry = elf.Entry;
		const uint32_t physical = entry >= 0xC0000000u ? ~0u : entry >= 0x80000000u ? entry & 0x1FFFFFFFu : entry;
		if (physical >= sysEeMainRamBytes())
			return wxString::Format(_("its entry point 0x%08X lies outside EE main RAM"), entry);
		if (!elf.InLoadableSegment)
			return wxString::Format(_("its entry point 0x%08X lies outside its loadable segments"), entry);
	}
	catch (const Exception::BadStream& ex)
	{
		// The message names the file already: the loader's reason alone, without its "Path:" line.
		return ex.GetDiagMessage().empty() ? ex.DiagnosticText().BeforeFirst(L'\n') : ex.GetDiagMessage();
	}
	catch (const Exception::BaseException& ex)
	{
		return ex.DiagnosticText();
	}
	return wxString();
}
} // namespace

void QuarnApp::StartupBoot()
{
	AppSettings& conf = appSettings();
	conf.VmOptions.FastBoot = !Startup.NoFastBoot;
	if (Startup.SysAutoRunElf && !CheckBootElf(Startup.ElfFile, !Startup.NoFastBoot))
		return;
	if (Startup.SysAutoRun == CdvdSetting_Iso && !wxFileName::FileExists(Startup.IsoFile))
	{
		ReportRunFailure(wxString::Format(_("The disc image %s is missing: %s."), Startup.IsoFile, missingFileReason(Startup.IsoFile)));
		return;
	}
	// With the GUI a BIOS that does not load offers its configuration (the guarded dispatch).
	wxString bios;
	if (!m_UseGUI && (!hostBiosFilePath(bios) || !wxFileName::FileExists(bios)))
	{
		const bool named = !bios.empty() && !wxFileName::DirExists(bios);
		ReportRunFailure(named ? wxString::Format(_("The BIOS file %s is missing: the file does not exist."), bios)
		                       : wxString(_("No BIOS file is configured: choose one in Config > Plugin/BIOS Selector.")));
		return;
	}
	if (!m_UseGUI && wxFileName::GetSize(bios) == 0)
	{
		ReportRunFailure(wxString::Format(_("The BIOS file %s cannot be loaded: the file is empty."), bios));
		return;
	}
	if (!Startup.IsoFile.empty())
		conf.CurrentIso = Startup.IsoFile;
	// The source the core thread compares with at resume is the one booted.
	conf.CdvdSource = Startup.SysAutoRun;
	SysExecute(Startup.SysAutoRun, Startup.SysAutoRunElf ? Startup.ElfFile : wxString());
}

bool QuarnApp::CheckBootElf(const wxString& path, bool fastBoot)
{
	wxString problem = elfFileProblem(path);
	if (problem.empty() && !fastBoot)
		problem = _("it is handed to the BIOS by fast boot, which -fullboot turns off");
	if (problem.empty())
		return true;
	// A reason that ends a sentence itself ("... header.", "... does not exist!") takes no second stop.
	if (!problem.EndsWith(L".") && !problem.EndsWith(L"!"))
		problem += L".";
	ReportRunFailure(wxString::Format(_("The ELF file %s cannot be run: %s"), path, problem));
	return false;
}

void QuarnApp::ReportRunFailure(const wxString& text, bool stopMachine)
{
	// Without the GUI the first failure ends the run: what follows from it is not said again.
	if (!m_UseGUI && appProcessExitStatus != 0)
		return;
	wxString shown = text;
	if (!m_UseGUI)
		shown.Replace(L"\n\n", L": ");
	Console.PrintError("%s", shown.utf8_str().data());
	if (Console != debuggerConsoleWriter)
		toStandardError(shown);
	if (!m_UseGUI)
	{
		appProcessExitStatus = 1;
		BeginExit();
		return;
	}
	if (stopMachine)
		appCoreThread().Suspend();
	Msgbox::Alert(text, L"Quarn Message");
}

void QuarnApp::CheckHostAndUserMode()
{
	if (PostAppMethod(&QuarnApp::CheckHostAndUserMode))
		return;
	sysDetectHostCpu();
	if (!sysHostHasMmxAndSse())
		throw Exception::HardwareDeficiency()
			.SetDiagMessage(L"Critical Failure: SSE Extensions not available.")
			.SetDisplayMessage(wxGetTranslation(
				L"SSE extensions are not available.  Quarn requires a cpu that supports the SSE instruction set."));
	appSetupUserMode(Startup.ForceWizard, Startup.PortableMode);
	PostShutdownPlugins();
	PostUnloadPlugins();
}

// --- Guarded dispatch ----------------------------------------------------------------------------

namespace
{
// What went wrong with a file, without the "Path:" line: the sentence around it names the file.
wxString streamErrorReason(const Exception::BadStream& ex)
{
	return ex.GetDisplayMessage().empty() ? ex.GetDiagMessage() : ex.GetDisplayMessage();
}

// A savestate that could not be loaded or saved: the sentence with the state's file, then the
// failed step's own message (which names the file it failed on).
wxString stateErrorText(const wxString& sentence, const Exception::BadStream& ex)
{
	const wxString reason = streamErrorReason(ex);
	return wxString::Format(sentence, ex.StreamName) + (reason.empty() ? wxString() : L"\n\n" + reason);
}
}

void QuarnApp::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const
{
	QuarnApp* self = const_cast<QuarnApp*>(this);
	try
	{
		wxAppWithHelpers::HandleEvent(handler, func, event);
	}
	catch (const Exception::StartupAborted& ex)
	{
		Console.PrintWarning("%s", ex.DiagnosticText().utf8_str().data());
		self->ExitMainLoop();
	}
	catch (const Exception::FileNotFound& ex)
	{
		// A configured BIOS that is missing (or none configured) is a BIOS failure too: the user
		// is offered the BIOS configuration that the message asks for.
		wxString bios;
		hostBiosFilePath(bios);
		if (!bios.empty() && ex.StreamName == bios)
			self->OnBiosLoadFailure(ex);
		else
			self->OnRuntimeError(ex);
	}
	catch (const Exception::SaveStateLoadError& ex)
	{
		// The machine was left as it was and runs on while the user reads why.
		Console.PrintWarning("%s", ex.DiagnosticText().utf8_str().data());
		appCoreThread().Resume();
		if (m_UseGUI)
			Msgbox::Alert(stateErrorText(_("The savestate %s could not be loaded."), ex), L"Quarn Message");
	}
	catch (const Exception::SaveStateSaveError& ex)
	{
		// The slot is as it was and the machine runs on: without a window the log line is all.
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		if (m_UseGUI)
			Msgbox::Alert(stateErrorText(_("The savestate %s could not be saved."), ex), L"Quarn Message");
	}
	catch (const Exception::PluginOpenError& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		self->OnPluginError(new PluginInitErrorEvent(ex.HeapCopy()));
	}
	catch (const Exception::PluginInitError& ex)
	{
		PostShutdownPlugins();
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		self->OnPluginError(new PluginInitErrorEvent(ex.HeapCopy()));
	}
	catch (const Exception::PluginError& ex)
	{
		PostUnloadPlugins();
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		self->OnPluginError(new PluginErrorEvent(ex.HeapCopy()));
	}
	catch (const Exception::CancelEvent& ex)
	{
		Console.PrintWarning("%s", ex.DiagnosticText().utf8_str().data());
	}
	catch (const Exception::RuntimeError& ex)
	{
		// A BIOS that would not load (none of the kinds above) offers the BIOS configuration.
		if (const Exception::BadStream* bios = sysBiosLoadFailure(ex))
			self->OnBiosLoadFailure(*bios);
		else
			self->OnRuntimeError(ex);
	}
}

void QuarnApp::OnBiosLoadFailure(const Exception::BadStream& ex)
{
	Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
	const wxString text = ex.DisplayText() + L"\n\n" + wxGetTranslation(biosRequiredText) + L"\n\n"
		+ wxGetTranslation(L"Press Ok to go to the BIOS Configuration Panel.");
	if (!m_UseGUI)
		ReportRunFailure(wxString::Format(_("The BIOS file %s cannot be loaded: %s"), ex.StreamName, streamErrorReason(ex)));
	else if (!Msgbox::OkCancel(text, wxGetTranslation(L"PS2 BIOS Error")))
		Console.PrintWarning("User denied option to re-configure BIOS.");
	else if (!AppOpenDialog_BiosSelector())
		Console.PrintWarning("User canceled BIOS configuration.");
	else
		SysExecute();
}

void QuarnApp::OnRuntimeError(const Exception::RuntimeError& ex)
{
	Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
	if (m_UseGUI)
		Msgbox::Alert(ex.DisplayText(), L"Quarn Message");
	else
		ReportRunFailure(ex.DisplayText());
}

void QuarnApp::OnPluginError(ExceptionRethrowEvent* evt)
{
	std::unique_ptr<ExceptionRethrowEvent> owned(evt);
	if (!m_UseGUI)
	{
		const std::unique_ptr<Exception::BaseException> ex(owned->TakeException());
		ReportRunFailure(ex ? ex->DisplayText() : wxString(_("A plugin failed.")));
		return;
	}
	AddIdleEvent(*owned);
}

bool QuarnApp::OnExceptionInMainLoop()
{
	throw;
}

void QuarnApp::OnUnhandledException()
{
	throw;
}

// --- Plugin error events -------------------------------------------------------------------------

bool handlePluginError(Exception::BaseException& ex)
{
	if (!wxWindow::FindWindowByName(L"CoreSettings"))
	{
		if (!Msgbox::OkCancel(ex.DisplayText() + wxGetTranslation(L"\n\nPress Ok to go to the Plugin Configuration Panel."),
				L"Quarn Message"))
			return false;
	}
	appSettings().ComponentsTabName = L"Plugins";
	return AppOpenDialog_Components();
}

void PluginInitErrorEvent::InvokeEvent()
{
	std::unique_ptr<Exception::BaseException> ex(TakeException());
	if (!ex || handlePluginError(*ex))
		return;
	Console.PrintError("User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded.");
	Msgbox::Alert(wxGetTranslation(L"Warning!  System plugins have not been loaded.  Quarn may be inoperable."));
}

void PluginErrorEvent::InvokeEvent()
{
	std::unique_ptr<Exception::BaseException> ex(TakeException());
	if (!ex || handlePluginError(*ex))
		return;
	Console.PrintError("User-canceled plugin configuration; Plugins not loaded!");
	Msgbox::Alert(wxGetTranslation(L"Warning!  System plugins have not been loaded.  Quarn may be inoperable."));
}

// --- Action events -------------------------------------------------------------------------------

bool QuarnApp::PostAppMethod(QuarnAppMethodEvent::FnPtr method)
{
	if (isGuiThread())
		return false;
	PostEvent(QuarnAppMethodEvent(method));
	return true;
}

bool QuarnApp::PostAppMethodAndWait(QuarnAppMethodEvent::FnPtr method)
{
	if (isGuiThread())
		return false;
	SynchronousActionState sync;
	PostEvent(QuarnAppMethodEvent(method, &sync));
	sync.WaitForResult();
	return true;
}

void QuarnApp::PostIdleAppMethod(QuarnAppMethodEvent::FnPtr method)
{
	AddIdleEvent(QuarnAppMethodEvent(method));
}

void QuarnApp::PostCheckHostAndUserMode()
{
	PostEvent(QuarnAppMethodEvent(&QuarnApp::CheckHostAndUserMode));
}

void QuarnApp::RequestMainFrameExit()
{
	wxWindow* frame = GetMainFrame();
	if (!frame)
		return;
	wxCommandEvent evt(wxEVT_MENU, 5006);
	if (isGuiThread())
		frame->GetEventHandler()->ProcessEvent(evt);
	else
		frame->GetEventHandler()->AddPendingEvent(evt);
}

// --- Listener dispatch ---------------------------------------------------------------------------

void QuarnApp::DispatchAppStatus(AppEventType code)
{
	appDispatchStatus(code);
}

void QuarnApp::DispatchUiSettingsEvent(IniAccessor& ini)
{
	appDispatchStatus(ini.IsReading() ? AppStatus_UiSettingsLoaded : AppStatus_UiSettingsSaved, &ini);
}

void QuarnApp::DispatchVmSettingsEvent(IniAccessor& ini)
{
	appDispatchStatus(ini.IsReading() ? AppStatus_VmSettingsLoaded : AppStatus_VmSettingsSaved, &ini);
}

void QuarnApp::DispatchPluginEvent(PluginEventType code)
{
	if (!isGuiThread())
		return;
	pluginEventListeners.Dispatch(code);
}

void QuarnApp::SendPluginEvent(PluginEventType code)
{
	PostEvent(PluginEventForwarder(code));
}

void QuarnApp::DispatchCoreThreadStatus(CoreThreadStatus code)
{
	if (!isGuiThread())
		return;
	if (code == CoreThread_Started || code == CoreThread_Reset || code == CoreThread_Stopped)
		m_FpsMeter.Reset();
	m_kevt.m_controlDown = m_kevt.m_shiftDown = m_kevt.m_altDown = false;
	coreThreadStatusListeners.Dispatch(code);
	TheCoreThread.RethrowPendingError();
}

// --- Windows -------------------------------------------------------------------------------------

wxWindow* QuarnApp::GetMainFrame() const
{
	return m_id_MainFrame == wxID_NONE ? nullptr : wxWindow::FindWindowById(m_id_MainFrame);
}

wxWindow* QuarnApp::GetGsFrame() const
{
	return m_id_GsFrame == wxID_NONE ? nullptr : wxWindow::FindWindowById(m_id_GsFrame);
}

ProgramLogFrame* QuarnApp::GetProgramLog() const
{
	return ProgramLogHost::GetProgramLog();
}

wxWindowID QuarnApp::ForgetMainFrame(wxWindowID id)
{
	const wxWindowID old = m_id_MainFrame;
	if (m_id_MainFrame == id)
		m_id_MainFrame = wxID_NONE;
	return old;
}

void QuarnApp::OnWindowDestroyed(wxWindowDestroyEvent& evt)
{
	OnProgramLogClosed(evt.GetId());
	OnGsFrameClosed(evt.GetId());
	evt.Skip();
}

void QuarnApp::OnProgramLogClosed(wxWindowID id)
{
	ProgramLogHost::OnProgramLogClosed(id);
}

void QuarnApp::OnGsFrameClosed(wxWindowID id)
{
	if (id == wxID_NONE || id != m_id_GsFrame)
		return;
	appCoreThread().Suspend();
	if (!m_UseGUI)
		BeginExit();
}

// --- Exit ----------------------------------------------------------------------------------------

void QuarnApp::StartPendingSave()
{
	if (PostAppMethod(&QuarnApp::StartPendingSave))
		return;
	++m_PendingSaves;
}

void QuarnApp::ClearPendingSave()
{
	if (PostAppMethod(&QuarnApp::ClearPendingSave))
		return;
	if (--m_PendingSaves == 0 && m_ScheduledTermination)
	{
		Console.PrintLine("App: All pending saves completed; exiting!");
		ExitMainLoop();
	}
}

namespace
{
// The dialog whose modal loop runs innermost, or null.
wxDialog* innermostModalDialog()
{
	wxDialog* innermost = nullptr;
	for (wxWindow* window : wxTopLevelWindows)
		if (wxDialog* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
			innermost = dialog;
	return innermost;
}
}

void QuarnApp::BeginExit()
{
	if (m_ScheduledTermination)
		return;
	m_ScheduledTermination = true;
	DispatchAppStatus(AppStatus_Exiting);
	// A dialog open on the GUI thread may hold the machine still through the executor (a scope of
	// the core thread waits for it there): the machine stops once no dialog waits any more.
	if (!innermostModalDialog())
		StopMachineForExit();
	// Start-up may not have made the timer yet; its ticks end the dialogs first.
	if (m_InStartup)
		CreateExitTimer();
	if (m_timer_Termination)
		m_timer_Termination->Start(500);
	else
	{
		StopMachineForExit();
		ExitMainLoop();
	}
}

void QuarnApp::StopMachineForExit()
{
	appCoreThread().Cancel();
	m_SysExecutor.ShutdownThread();
}

void QuarnApp::CreateExitTimer()
{
	if (m_timer_Termination)
		return;
	m_timer_Termination.reset(new wxTimer(this));
	Bind(wxEVT_TIMER, &QuarnApp::OnExitTimer, this, m_timer_Termination->GetId());
}

void QuarnApp::OnExitTimer(wxTimerEvent&)
{
	static int budget = 20;
	if (!m_ScheduledTermination)
	{
		m_timer_Termination->Stop();
		return;
	}
	// A dialog waits for the user (the first-time wizard, a message box): the innermost one ends as
	// cancelled at each tick, since the main loop cannot end under its loop; once none is left the
	// machine stops, and the main loop ends when start-up is over.
	if (wxDialog* innermost = innermostModalDialog())
	{
		innermost->EndModal(wxID_CANCEL);
		return;
	}
	StopMachineForExit();
	if (m_InStartup)
		return;
	if (HasPendingSaves())
	{
		if (--budget > 0)
		{
			Console.PrintLine("(App) %d saves are still pending; exit postponed...", int(m_PendingSaves));
			return;
		}
		Console.PrintError("(App) %d pending saves have exceeded OnExit threshold and are being terminated prematurely!",
			int(m_PendingSaves));
	}
	m_timer_Termination->Stop();
	ExitMainLoop();
}

int QuarnApp::OnExit()
{
	CleanupOnExit();
	wxAppWithHelpers::OnExit();
	return appProcessExitStatus;
}

void QuarnApp::StopWorkers()
{
	StopMachineForExit();
	DispatchIdleEvents(L"Cleanup");
	if (appHasSettings())
		appSaveSettings();
}

void QuarnApp::ReleaseGuiResources()
{
	wxBusyCursor busy;
	Threading::ScopedMutexLock lock(m_mtx_Resources);
	appReleaseGuiResourcesHook();
}

void QuarnApp::CleanupOnExit()
{
	try
	{
		StopWorkers();
		i18nDeleteLocales();
		ReleaseGuiResources();
	}
	catch (const Exception::CancelEvent&)
	{
		throw;
	}
	catch (const Exception::RuntimeError& ex)
	{
		Console.PrintError("Runtime exception handled during CleanupOnExit:\n");
		Console.Indent().PrintError("%s", ex.DiagnosticText().utf8_str().data());
	}
	assertHandlerHook = nullptr;
	// The log copied to standard output ends by saying where the whole log is kept.
	const wxString logName = emuLogFileName();
	ProgramLogHost::EndLogCopy(logName.empty() ? wxString() : wxString::Format(_("Log file: %s"), logName));
	consoleSetWriter(debuggerConsoleWriter);
}

void QuarnApp::CleanUp()
{
	ReleaseGuiResources();
	ProgramLogHost::DisableDiskLogging();
	ProgramLogHost::Shutdown();
	wxAppWithHelpers::CleanUp();
}
