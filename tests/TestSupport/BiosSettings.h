// The host folders for tests of the machine's units: the BIOS (folder and file) and the savestate
// folder, given to the machine in place of the front end's settings.
#pragma once

#include "TestSupport/TestHost.h"

inline TestHostFolders& testHostFolders()
{
	return testHost().folders;
}

// Empty folders until a test sets them.
inline TestHostFolders& installTestSettings()
{
	TestHostFolders& folders = testHostFolders() = TestHostFolders();
	testHost().hasFolders = true;
	return folders;
}

// The BIOS file in its folder (a full path for the file is kept as given).
inline void setTestBiosSettings(const wxString& folder, const wxString& file)
{
	TestHostFolders& folders = installTestSettings();
	folders.bios = wxDirName(folder);
	folders.biosFile = wxFileName(file);
}

inline void setTestBiosFile(const wxString& file)
{
	const wxFileName name(file);
	setTestBiosSettings(name.GetPath(), name.GetFullName());
}

inline void clearTestSettings()
{
	testHost().hasFolders = false;
}
