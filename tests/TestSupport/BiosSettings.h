// The host folders for tests of the machine's units: the BIOS (folder and file) and the savestate
// folder, given to the machine in place of the front end's settings.
#pragma once

#include "System/VmHost.h"

#include "Utilities/Path.h"

#include <wx/filename.h>

struct TestHostFolders
{
	wxDirName bios;
	wxFileName biosFile;
	wxDirName savestates;
};

inline TestHostFolders& testHostFolders()
{
	static TestHostFolders folders;
	return folders;
}

// Empty folders until a test sets them.
inline TestHostFolders& installTestSettings()
{
	TestHostFolders& folders = testHostFolders() = TestHostFolders();
	vmHost.BiosFilePath = [](wxString& path) {
		path = testHostFolders().bios.CombineFile(testHostFolders().biosFile).GetFullPath();
		return true;
	};
	vmHost.BiosFolder = [] { return testHostFolders().bios.ToString(); };
	vmHost.SavestateFolder = [] { return testHostFolders().savestates.ToString(); };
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
	vmHost.BiosFilePath = nullptr;
	vmHost.BiosFolder = nullptr;
	vmHost.SavestateFolder = nullptr;
}
