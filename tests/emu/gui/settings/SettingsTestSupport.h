// Shared pieces of the settings tests: the toolkit set up once per process, an INI text made into
// a configuration object, and a scratch home folder.
#pragma once

#include "gui/AppConfig.h"
#include "gui/IniInterface.h"

#include "TestSupport/Files.h"

#include <wx/fileconf.h>
#include <wx/sstream.h>

#include <memory>
#include <string>

// A configuration read from INI text; Text() gives the INI text it holds now.
class IniText
{
public:
	explicit IniText(const wxString& text = wxString())
	{
		wxStringInputStream in(text);
		config = std::make_unique<wxFileConfig>(in);
		config->SetExpandEnvVars(false);
	}

	wxString Text() const
	{
		wxStringOutputStream out;
		config->Save(out);
		return out.GetString();
	}

	wxString Read(const wxString& key) const
	{
		wxString value;
		config->Read(key, &value, L"<missing>");
		return value;
	}

	std::unique_ptr<wxFileConfig> config;
};

// Points HOME, the program folder and the settings globals at a scratch folder and puts every
// global back to its start-up value.
class SettingsSandbox
{
public:
	SettingsSandbox();
	~SettingsSandbox();

	std::string Home() const { return home.path; }
	std::string Program() const { return home.path + "/program"; }
	// The documents folder that user mode uses, as the toolkit names it.
	std::string Documents() const;

private:
	TempFolder home;
	std::string savedHome;
	bool hadHome;
};
