// Install and user modes.
#include "gui/UserMode.h"

#include "gui/AppConfig.h"
#include "gui/IniInterface.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include "gui/MsgBoxes.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

#include <memory>
#include <unistd.h>

// Decides at start-up whether the program runs in portable mode or from the user's registered
// configuration, and whether the first time wizard runs. appSetupUserMode first tries
// openPortableConfig, and a null answer sends it to the user configuration. The RunWizard entry of
// the chosen configuration then decides about the wizard. InstallMode, set along the way, is what
// resetFirstTimeWizard later relies on to find the same configuration.
const wchar_t portableFoldersHelpText[] =
	L"Please ensure that these folders are created and that your user account is granted write permissions to them "
	L"-- or re-run Quarn with elevated (administrator) rights, which should grant Quarn the ability to create the "
	L"necessary folders itself.  If you do not have elevated rights on this computer, then you will need to switch to "
	L"User Documents mode (click button below).";

namespace
{
const wchar_t appName[] = L"Quarn";

// Without an application object no dialog can be shown, so the answer is Cancel and
// openPortableConfig aborts the start instead of asking forever.
int showPortableModeError(const wxString& missing, const wxString& unwritable)
{
	if (!wxTheApp)
		return PortableError_Cancel;
	wxDialogWithHelpers dialog(nullptr, wxString::Format(_("Portable mode error - %s"), appName));
	dialog.SetMinWidth(520);
	dialog.GetSizer()->Add(&dialog.Heading(
		_("Quarn has been installed as a portable application but cannot run due to the following errors:")),
		SizerFlags::StdExpand());
	wxString text;
	if (!missing.empty())
		text += missing + L"\n";
	if (!unwritable.empty())
		text += unwritable + L"\n";
	dialog.GetSizer()->Add(new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition, wxSize(520, 120),
		wxTE_MULTILINE | wxTE_READONLY), SizerFlags::StdExpand());
	dialog.GetSizer()->Add(&dialog.Text(wxGetTranslation(portableFoldersHelpText)), SizerFlags::StdExpand());
	MessageBoxButtons buttons;
	buttons.Retry().Cancel().Custom(_("Switch to User Documents Mode"), L"switchmode");
	return showModalWithButtons(dialog, buttons);
}

void showSwitchNotice()
{
	if (!wxTheApp)
		return;
	Msgbox::Alert(_("Try to remove the file called \"portable.ini\" from your installation directory manually."),
		wxString::Format(_("%s is switching to local install mode."), appName));
}

// A folder is writable when this process may create files in it.
bool folderWritable(const wxDirName& dir)
{
	// Creating a file in a directory takes both write and search permission, hence the two flags.
	return dir.Exists() && access(dir.ToString().fn_str(), W_OK | X_OK) == 0;
}
} // namespace

// The prompts are called through pointers, so they can be replaced. The wizard runner starts as
// null, which runFirstTimeWizard treats as a wizard that finished.
int (*portableModeErrorPrompt)(const wxString& missing, const wxString& unwritable) = showPortableModeError;
void (*portableModeSwitchNotice)() = showSwitchNotice;
int (*firstTimeWizardRunner)() = nullptr;

// Goes through all the folders before answering, so the user sees every problem at once, and each
// folder lands in one list at most. If "inis" cannot be created and "logs" is read-only, missing
// names the first, unwritable the second, and the result is false.
bool checkPortableFolders(const wxDirName& base, wxString& missing, wxString& unwritable)
{
	static const wchar_t* const folders[] = {L"inis", L"memcards", L"sstates", L"snaps", L"logs", L"cheats_ws"};
	wxString missingList, unwritableList;
	for (const wchar_t* name : folders)
	{
		wxDirName dir(base);
		dir.AppendDir(name);
		const wxString line = L"\t" + dir.ToString() + L"\n";
		if (!dir.EnsureExists())
			missingList += line;
		else if (!folderWritable(dir))
			unwritableList += line;
	}
	missing.clear();
	unwritable.clear();
	if (!unwritableList.empty())
		unwritable = _("The following folders exist, but are not writable:") + L"\n" + unwritableList;
	if (!missingList.empty())
		missing = _("The following folders are missing and cannot be created:") + L"\n" + missingList;
	return missing.empty() && unwritable.empty();
}

wxConfigBase* openPortableConfig(bool portableSwitch)
{
	// Set first so that every way out except success leaves the registered mode in place.
	InstallMode = InstallMode_Registered;
	const wxDirName programDir = appGetProgramFolder();
	const wxFileName portableIni = portableIniPath(programDir);
	if (!portableSwitch && !portableIni.FileExists())
		return nullptr;

	if (portableSwitch)
		Console.PrintLine("(UserMode) Portable mode requested via commandline switch!");
	else
		Console.PrintLine("(UserMode) Found portable install ini @ %s", portableIni.GetFullPath().utf8_str().data());

	// Owned here so that the configuration is freed when the user switches mode or cancels; only
	// success releases it to the caller.
	std::unique_ptr<wxConfigBase> conf(openFileConfig(portableIni.GetFullPath()));
	conf->SetRecordDefaults(false);

	// Any answer other than switching or cancelling checks the folders again, so the user can
	// repair them while the prompt is open.
	for (;;)
	{
		wxString missing, unwritable;
		if (checkPortableFolders(programDir, missing, unwritable))
		{
			InstallMode = InstallMode_Portable;
			DocumentsFolderMode = DocsFolder_Custom;
			CustomDocumentsFolder = programDir;
			return conf.release();
		}
		const int answer = portableModeErrorPrompt(missing, unwritable);
		if (answer == PortableError_SwitchMode)
			break;
		if (answer == PortableError_Cancel)
			throw Exception::StartupAborted(L"User canceled portable mode due to insufficient user access/permissions.");
	}
	portableModeSwitchNotice();
	return nullptr;
}

// A result of 0 means finished, 4899 starts the wizard over, and anything else aborts the start by
// exception.
void runFirstTimeWizard()
{
	for (;;)
	{
		const int result = firstTimeWizardRunner ? firstTimeWizardRunner() : 0;
		if (result == 0)
			return;
		if (result == 4899)
		{
			Console.PrintLineColored(10, "Restarting First Time Wizard!");
			continue;
		}
		throw Exception::StartupAborted(L"User canceled FirstTime Wizard.");
	}
}

void appSetupUserMode(bool forceWizard, bool portableSwitch)
{
	std::unique_ptr<wxConfigBase> conf(openPortableConfig(portableSwitch));
	if (!conf)
		conf.reset(openUserRegistryConfig());
	conf->SetRecordDefaults(false);

	bool runWizard = true;
	// A missing entry counts as true, so a fresh configuration gets the wizard.
	conf->Read(L"RunWizard", &runWizard, true);

	{
		IniReader loader(conf.get());
		InstallSettings::LoadSave(loader);
	}

	if (forceWizard || runWizard)
	{
		// A cancelled wizard throws here, so none of the writes below happen.
		runFirstTimeWizard();
		{
			IniWriter saver(conf.get());
			InstallSettings::LoadSave(saver);
		}
		appInitSettingsFolder(true);
		appSaveSettings();
		// Cleared only after the settings are saved: a failure before this point leaves the entry
		// as it was.
		conf->Write(L"RunWizard", false);
		conf->Flush();
	}
	else
	{
		// A VM settings file named on the command line is used as it is: a mistyped name would
		// start from the defaults and write them there. Nothing is written before this check.
		const wxFileName named = appGetVmSettingsFile();
		// Applies only when a file was named for this run; otherwise a missing settings file is no
		// error here.
		if (!g_runOverrides.VmSettingsFile.GetFullPath().empty() && !named.FileExists())
			throw Exception::RuntimeError()
				.SetDiagMessage(L"The -cfg settings file does not exist: " + named.GetFullPath())
				.SetDisplayMessage(wxString::Format(_("The settings file %s named by -cfg does not exist."), named.GetFullPath()));
		appInitSettingsFolder(false);
	}
}

// Makes the next appSetupUserMode run the wizard. It goes through openPortableConfig, so it can
// show the same prompts, throw on Cancel and set InstallMode again.
void requestFirstTimeWizard(bool portableSwitch)
{
	std::unique_ptr<wxConfigBase> conf(openPortableConfig(portableSwitch));
	if (!conf)
		conf.reset(openUserRegistryConfig());
	conf->Write(L"RunWizard", true);
	conf->Flush();
}

// Uses the InstallMode already decided instead of checking the folders again, so nothing is asked.
void resetFirstTimeWizard()
{
	std::unique_ptr<wxConfigBase> conf(InstallMode == InstallMode_Portable
		? openFileConfig(portableIniPath(appGetProgramFolder()).GetFullPath())
		: openUserRegistryConfig());
	// Deleting the entry has the effect of setting it to true, because appSetupUserMode reads a
	// missing one that way.
	conf->DeleteEntry(L"RunWizard");
	conf->Flush();
}
