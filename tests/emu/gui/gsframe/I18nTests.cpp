// Translations: a French (France) catalogue made with msgfmt (and a French locale made with
// localedef, in the test's own folder through LOCPATH) switches a text of the GS window to its translation; the
// fallback of a region without a catalogue, the given name that wins, unknown names, the system
// default, and the list of languages.
#include "GsFrameTestSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include "gui/GsFrame.h"
#include "gui/I18n.h"

#include <gtest/gtest.h>

#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
const char* const disabledText = "GS Output is Disabled!";
const char* const disabledFrench = "Sortie GS d\xC3\xA9sactiv\xC3\xA9" "e !";

// The French catalogue and locale, made once per run.
class Translations : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		const std::string dir = QUARN_I18N_DIR;
		std::filesystem::create_directories(dir + "/cat/fr_FR");
		std::filesystem::create_directories(dir + "/loc");
		if (!std::filesystem::exists(dir + "/loc/fr_FR.UTF-8/LC_CTYPE"))
			std::system((shellQuote(QUARN_LOCALEDEF) + " -i fr_FR -f UTF-8 " + shellQuote(dir + "/loc/fr_FR.UTF-8")
				+ " >/dev/null 2>&1").c_str());
		setenv("LOCPATH", (dir + "/loc").c_str(), 1);
		const std::string po = std::string("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n")
			+ "msgid \"" + disabledText + "\"\nmsgstr \"" + disabledFrench + "\"\n";
		writeFileBytes(dir + "/fr.po", std::vector<uint8_t>(po.begin(), po.end()));
		std::system((shellQuote(QUARN_MSGFMT) + " -o " + shellQuote(dir + "/cat/fr_FR/quarn_Main.mo") + " "
			+ shellQuote(dir + "/fr.po")).c_str());
		wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8((dir + "/cat").c_str()));
	}

	void SetUp() override
	{
		ASSERT_TRUE(std::filesystem::exists(std::string(QUARN_I18N_DIR) + "/loc/fr_FR.UTF-8/LC_CTYPE"));
		ASSERT_TRUE(std::filesystem::exists(std::string(QUARN_I18N_DIR) + "/cat/fr_FR/quarn_Main.mo"));
		installTestSettings();
	}
	void TearDown() override { clearTestSettings(); }

	static int id(const char* name) { return wxLocale::FindLanguageInfo(name)->Language; }
};

TEST_F(Translations, TheListStartsWithTheDefaultAndHoldsFrenchButNoGenericEntries)
{
	std::vector<LanguageEntry> list;
	i18nEnumerateLanguages(list);
	ASSERT_FALSE(list.empty());
	EXPECT_EQ(list[0].Id, wxLANGUAGE_DEFAULT);
	EXPECT_EQ(list[0].CanonicalName, L"default");
	EXPECT_EQ(list[0].DisplayName, L" System Default (default)");
	bool french = false, english = false;
	for (size_t i = 1; i < list.size(); i++)
	{
		const LanguageEntry& e = list[i];
		EXPECT_NE(e.Id, wxLANGUAGE_DEFAULT);
		EXPECT_NE(e.Id, wxLANGUAGE_UNKNOWN);
		for (const wchar_t* generic : {L"zh", L"zh@Hant", L"en", L"sr"})
			EXPECT_NE(e.CanonicalName, generic);
		french |= e.CanonicalName == L"fr_FR";
		english |= e.CanonicalName == L"en_US";
	}
	EXPECT_TRUE(french);
	EXPECT_TRUE(english);
	// Regions without a catalogue fall back to a related language.
	EXPECT_EQ(i18nGetBetterLanguage(id("fr_CA")), id("fr_FR"));
	EXPECT_EQ(i18nFallbackLanguage(id("es_MX")), id("es"));
	EXPECT_EQ(i18nFallbackLanguage(id("es_US")), id("es_US"));
	EXPECT_EQ(i18nFallbackLanguage(id("zh_HK")), id("zh_TW"));
	EXPECT_EQ(i18nFallbackLanguage(id("pt_PT")), id("pt_BR"));
	EXPECT_EQ(i18nFallbackLanguage(id("it_IT")), id("it_IT"));
}

// The list leaves out the languages without a catalogue before probing them (a probe of every
// language takes seconds): it is the list that probing every language gives.
TEST_F(Translations, TheListIsTheOneThatProbingEveryLanguageGives)
{
	std::vector<LanguageEntry> listed;
	i18nEnumerateLanguages(listed);
	std::vector<LanguageEntry> probed;
	{
		wxLogNull quiet;
		for (int lang = wxLANGUAGE_UNKNOWN + 1; lang < wxLANGUAGE_USER_DEFINED; lang++)
			i18nTryAddLanguage(lang, probed);
	}
	std::string names;
	for (const LanguageEntry& e : probed)
		names += " " + std::string(e.CanonicalName.utf8_str());
	ASSERT_EQ(listed.size(), probed.size() + 1) << "probed:" << names;
	for (size_t i = 0; i < probed.size(); i++)
	{
		EXPECT_EQ(listed[i + 1].Id, probed[i].Id) << i;
		EXPECT_EQ(listed[i + 1].CanonicalName, probed[i].CanonicalName) << i;
	}
	EXPECT_GE(probed.size(), 2u);  // English (U.S.) and French (France) at least
}

TEST_F(Translations, ARegionWithoutCatalogueSwitchesToFrenchAndTheTextIsTranslated)
{
	ConsoleCapture console;
	// The given name wins over the fallback: there is no catalogue for Canadian French.
	EXPECT_FALSE(i18nSetLanguage(id("fr_CA"), L"fr_CA"));
	EXPECT_EQ(console.CountLines("Loading language translation databases for 'French (Canada)' [fr_CA]"), 1u)
		<< console.Text();
	EXPECT_EQ(console.CountLines("SetLanguage: Requested translation is not implemented yet."), 1u);
	// A language the system has no locale for.
	EXPECT_FALSE(i18nSetLanguage(id("de_DE"), L"de_DE"));
	EXPECT_EQ(console.CountLines("is not supported by the operating system"), 1u) << console.Text();
	ConsoleCapture fallback;

	ASSERT_TRUE(i18nSetLanguage(id("fr_CA"), wxEmptyString)) << fallback.Text();
	EXPECT_EQ(fallback.CountLines("Loading language translation databases for 'French (France)' [fr_FR]"), 1u)
		<< fallback.Text();
	EXPECT_EQ(fallback.CountLines("quarn_Iconized not found -- translation dictionary may be incomplete."), 1u);
	EXPECT_EQ(fallback.CountLines("quarn_Main not found"), 0u);
	EXPECT_EQ(wxGetTranslation(disabledText).utf8_string(), disabledFrench);

	GsFrame* frame = new GsFrame(nullptr, L"GS");
	EXPECT_EQ(frame->GetDisabledLabel()->GetLabel().utf8_string(), disabledFrench);
	frame->Destroy();
	pumpUntil([] { return false; }, 30);

	// The active language again: nothing to do.
	ConsoleCapture again;
	EXPECT_TRUE(i18nSetLanguage(id("fr_FR"), L"fr_FR"));
	EXPECT_EQ(again.Text(), "");

	// An unknown name fails and French stays.
	EXPECT_FALSE(i18nSetLanguage(wxLANGUAGE_DEFAULT, L"zz_ZZ"));
	EXPECT_EQ(again.CountLines("Unrecognized language canonical name 'zz_ZZ'"), 1u) << again.Text();
	EXPECT_EQ(wxGetTranslation(disabledText).utf8_string(), disabledFrench);

	// The system default (English here) needs no catalogue.
	EXPECT_TRUE(i18nSetLanguage(wxLANGUAGE_DEFAULT, L"default"));
	EXPECT_EQ(wxGetTranslation(disabledText).utf8_string(), disabledText);
}
} // namespace
