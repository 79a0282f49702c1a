// The machine's side of the program that runs it: the folders the machine reads and the place
// where exceptions nobody waits for are reported. The front end installs its own at start-up;
// without one the machine has no folders and logs such exceptions as errors.
#pragma once

#include "Utilities/Exceptions.h"

#include <wx/string.h>

struct VmHost
{
	// The full path of the BIOS file; false (and an empty path) while the host has no settings.
	bool (*BiosFilePath)(wxString& path) = nullptr;
	wxString (*BiosFolder)() = nullptr;
	wxString (*SavestateFolder)() = nullptr;
	// Takes ownership of the exception, also when it could not deliver it (false).
	bool (*PostUnclaimedException)(Exception::BaseException* ex) = nullptr;
};

// The installed host: each hook is set before the machine runs.
extern VmHost vmHost;

bool hostBiosFilePath(wxString& path);
wxString hostBiosFolder();
wxString hostSavestateFolder();
// Reports an exception nobody waits for through the host, else logs it as an error; takes
// ownership.
void hostPostUnclaimedException(Exception::BaseException* ex);
