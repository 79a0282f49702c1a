// A settings record for tests of the machine's units: the BIOS (folder and file) and the
// savestate folder they read from the application settings.
#pragma once

#include "gui/AppConfig.h"

#include <memory>

inline std::shared_ptr<AppSettings> installTestSettings()
{
	auto conf = std::make_shared<AppSettings>();
	appSetSettings(conf);
	return conf;
}

// The BIOS file in its folder (a full path for the file is kept as given).
inline void setTestBiosSettings(const wxString& folder, const wxString& file)
{
	auto conf = installTestSettings();
	conf->Folders.Bios = wxDirName(folder);
	conf->Filenames.Bios = wxFileName(file);
}

inline void setTestBiosFile(const wxString& file)
{
	const wxFileName name(file);
	setTestBiosSettings(name.GetPath(), name.GetFullName());
}

inline void clearTestSettings()
{
	appSetSettings(nullptr);
}
