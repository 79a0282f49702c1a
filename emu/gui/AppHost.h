// The application's host of the machine, in layers: the settings' folders and files (what the
// settings pages and tools need), the GUI thread's parts (unclaimed exceptions, accelerators), and
// the whole host the application installs at start-up (messages, savestate events and menus).
#pragma once

#include "gui/AppConfig.h"
#include "System/Base/Host.h"

// The machine's folders and files from the settings record in force.
class AppSettingsHost : public Host
{
public:
	// The full BIOS path is false (and empty) while no settings record exists.
	bool BiosFilePath(wxString& path) override
	{
		const std::shared_ptr<AppSettings> conf = appSettingsShared();
		path = conf ? conf->BiosFilePath().GetFullPath() : wxString();
		return conf != nullptr;
	}
	wxString BiosFolder() override
	{
		const std::shared_ptr<AppSettings> conf = appSettingsShared();
		return conf ? conf->Folders.Bios.ToString() : wxString();
	}
	wxString SavestateFolder() override
	{
		const std::shared_ptr<AppSettings> conf = appSettingsShared();
		return conf ? conf->Folders.Savestates.ToString() : wxString();
	}
	wxString GameDbUserFile() override { return appGetGameDbUserFile().GetFullPath(); }
};

// Installs the application's whole host; once at start-up.
void appInstallHost();
// Installs the settings and the GUI thread's parts alone, without messages or savestate events
// (tests of the front end's parts that skip the application's start-up).
void appInstallHostWithoutSaveEvents();
