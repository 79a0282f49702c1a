/*
 * Builds and removes the surroundings that a settings test runs in. A global test environment
 * starts wxWidgets before the first test and ends it after the last. Each sandbox first moves HOME
 * and the program folder into its scratch folder and then resets the settings globals. Its
 * destructor resets them again and restores HOME, or unsets it if there was none.
 */
#include "SettingsTestSupport.h"

#include "gui/UserMode.h"

#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/stdpaths.h>

#include <cstdlib>
#include <filesystem>

namespace
{
// The toolkit's base services (standard paths, colour names) for the whole test program.
class WxEnvironment : public ::testing::Environment
{
	std::unique_ptr<wxInitializer> init;

public:
	void SetUp() override { init = std::make_unique<wxInitializer>(); }
	void TearDown() override
	{
		// Set() returns the configuration that was current, so this frees it while the library is
		// still running.
		delete wxConfigBase::Set(nullptr);
		init.reset();
	}
};
const ::testing::Environment* const wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

void resetGlobals()
{
	PluginsFolder.Clear();
	SettingsFolder.Clear();
	ThemesFolder.Clear();
	CustomDocumentsFolder.Clear();
	InstallFolder.Clear();
	UseDefaultPluginsFolder = UseDefaultSettingsFolder = UseDefaultThemes = true;
	DocumentsFolderMode = DocsFolder_User;
	InstallMode = InstallMode_Registered;
	g_runOverrides = RunOverrides();
	iniSetRelativeBase(wxDirName());
	delete wxConfigBase::Set(nullptr);
	appSetSettings(nullptr);
}
} // namespace

SettingsSandbox::SettingsSandbox()
{
	const char* h = std::getenv("HOME");
	hadHome = h != nullptr;
	if (h)
		savedHome = h;
	::chmod(home.path.c_str(), 0755);
	setenv("HOME", home.path.c_str(), 1);
	std::filesystem::create_directories(Program());
	appSetProgramFolder(wxDirName(wxString::FromUTF8(Program().c_str())));
	resetGlobals();
}

SettingsSandbox::~SettingsSandbox()
{
	resetGlobals();
	if (hadHome)
		setenv("HOME", savedHome.c_str(), 1);
	else
		unsetenv("HOME");
}

std::string SettingsSandbox::Documents() const
{
	wxDirName docs(wxStandardPaths::Get().GetDocumentsDir());
	docs.AppendDir(L"Quarn");
	return std::string(docs.ToString().utf8_str());
}
