// Install and user modes: where the settings live (portable mode beside the program, user mode
// under the user's documents folder), the checks that make portable mode usable, and the
// first-run decision.
#pragma once

#include "gui/AppConfig.h"

#include <wx/config.h>

// Checks that the settings sub-folders of a portable install exist or can be made and are
// writable; the texts list the folders that fail. True when both are empty.
bool checkPortableFolders(const wxDirName& base, wxString& missing, wxString& unwritable);

// The configuration of "portable.ini" when portable mode is in force (the file beside the program
// or the "portable" switch, and the folder checks pass), or null for user mode. Throws
// Exception::StartupAborted when the user cancels.
wxConfigBase* openPortableConfig(bool portableSwitch);

// Answers of the portable-mode error dialog.
enum PortableErrorAnswer
{
	PortableError_Retry = 5116,
	PortableError_Cancel = 5101,
	PortableError_SwitchMode = 4998,
};
// Shows the error dialog with the folder texts; the dialog of the program unless replaced.
extern int (*portableModeErrorPrompt)(const wxString& missing, const wxString& unwritable);
// Tells the user that portable mode is being left.
extern void (*portableModeSwitchNotice)();

// The first-time wizard: 0 finished, 4899 run again (a new language), anything else cancelled.
// Null while the wizard is not part of the program: it counts as finished.
extern int (*firstTimeWizardRunner)();
void runFirstTimeWizard();

// Start-up step of the application (QuarnApp::SetupUserMode): decides the mode, runs the wizard
// when asked, sets up the settings folder and loads the settings.
void appSetupUserMode(bool forceWizard, bool portableSwitch);

void requestFirstTimeWizard(bool portableSwitch = false);
void resetFirstTimeWizard();

// Help text of the portable-mode error dialog.
extern const wchar_t portableFoldersHelpText[];
