// Translations. Languages are the toolkit's (wxWidgets 3.2 table); the rules below name them by
// their canonical names, so they hold whatever numbers the toolkit gives the entries.
#include "gui/I18n.h"

#include "Utilities/Console.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <memory>

namespace
{
const wchar_t* const catalogues[] = {L"quarn_Main", L"quarn_Iconized"};

// Generic entries that duplicate specific ones. In this table Spanish ("es") is also Spanish
// (Modern), the fallback of the Spanish regions, so it stays.
const wchar_t* const neverListed[] = {L"zh", L"zh@Hant", L"en", L"sr"};

// Fallbacks of languages without a catalogue. A "from" ending in "_" is a whole language's
// regions; the first matching rule wins (es_US keeps itself). A language's own target maps to
// itself anyway.
struct FallbackRule
{
	const wchar_t* from;
	const wchar_t* to;
};
const FallbackRule fallbackRules[] = {
	{L"af", L"nl_NL"}, {L"af_", L"nl_NL"},
	{L"ar_", L"ar"},
	{L"eu", L"es"}, {L"eu_", L"es"}, {L"ca", L"es"}, {L"ca_", L"es"},
	{L"zh_HK", L"zh_TW"}, {L"zh_MO", L"zh_TW"}, {L"zh_SG", L"zh_CN"},
	{L"co", L"fr_FR"}, {L"co_", L"fr_FR"},
	{L"da", L"nb_NO"}, {L"da_", L"nb_NO"},
	{L"nl_BE", L"nl_NL"},
	{L"fr", L"fr_FR"}, {L"fr_", L"fr_FR"},
	{L"de", L"de_DE"}, {L"de_", L"de_DE"},
	{L"it_CH", L"it_IT"},
	{L"nn", L"nb_NO"}, {L"nn_", L"nb_NO"},
	{L"pt_PT", L"pt_BR"},
	{L"es_US", L"es_US"}, {L"es_", L"es"},
	{L"sv_FI", L"sv_SE"},
};

std::vector<std::unique_ptr<wxLocale>> keptLocales;

bool isEnglish(int id)
{
	return id == wxLANGUAGE_ENGLISH || id == wxLANGUAGE_ENGLISH_US;
}

bool isNeverListed(const wxString& name)
{
	for (const wchar_t* generic : neverListed)
		if (name == generic)
			return true;
	return false;
}

bool ruleMatches(const wxString& rule, const wxString& name)
{
	if (rule.EndsWith(L"_"))
		return name.StartsWith(rule) && name.length() > rule.length();
	return name == rule;
}

wxString displayName(const wxLanguageInfo& info)
{
	if (info.CanonicalName == L"zh_TW")
		return L"Chinese (Traditional)";
	if (info.CanonicalName == L"zh_HK")
		return L"Chinese (Traditional, Hong Kong)";
	if (info.CanonicalName == L"zh_MO")
		return L"Chinese (Traditional, Macau)";
	return info.Description;
}

// The language a locale set: the system's for the default.
int localeLanguage(const wxLocale& locale)
{
	const int id = locale.GetLanguage();
	return id == wxLANGUAGE_DEFAULT ? wxLocale::GetSystemLanguage() : id;
}
}

int i18nFallbackLanguage(int id)
{
	const wxLanguageInfo* info = id > wxLANGUAGE_UNKNOWN ? wxLocale::GetLanguageInfo(id) : nullptr;
	if (!info)
		return id;
	for (const FallbackRule& rule : fallbackRules)
	{
		if (!ruleMatches(rule.from, info->CanonicalName))
			continue;
		const wxLanguageInfo* to = wxLocale::FindLanguageInfo(rule.to);
		return to ? to->Language : id;
	}
	return id;
}

bool i18nTryAddLanguage(int id, std::vector<LanguageEntry>& list)
{
	const wxLanguageInfo* info = wxLocale::GetLanguageInfo(id);
	if (!info || isNeverListed(info->CanonicalName))
		return false;
	// Current while it exists; the previous locale is current again once it is gone.
	wxLocale locale;
	const bool ok = locale.Init(id, wxLOCALE_DONT_LOAD_DEFAULT);
	const bool available = localeLanguage(locale) == wxLANGUAGE_ENGLISH_US || (ok && locale.AddCatalog(catalogues[0]));
	if (available)
		list.push_back(LanguageEntry{id, info->CanonicalName, displayName(*info)});
	return available;
}

void i18nEnumerateLanguages(std::vector<LanguageEntry>& list)
{
	wxLogNull quiet;
	list.push_back(LanguageEntry{wxLANGUAGE_DEFAULT, L"default", L" System Default" + wxGetTranslation(L" (default)")});
	// Making a locale costs the C library a search through every name it tried before: probing
	// all the toolkit's languages takes seconds. A language is probed only when it could pass:
	// English, or a catalogue exists for the same language in some region (the toolkit's look-up
	// goes from a language to its regions and back).
	const auto languageOf = [](const wxString& name) { return name.BeforeFirst(L'_').BeforeFirst(L'@'); };
	wxArrayString catalogued;
	for (const wxString& name : wxFileTranslationsLoader().GetAvailableTranslations(catalogues[0]))
		catalogued.Add(languageOf(name));
	const auto mayHaveCatalogue = [&](const wxString& name) {
		return name.StartsWith(L"en") || catalogued.Index(languageOf(name)) != wxNOT_FOUND;
	};
	for (int id = wxLANGUAGE_UNKNOWN + 1; id < wxLANGUAGE_USER_DEFINED; id++)
	{
		const wxLanguageInfo* info = wxLocale::GetLanguageInfo(id);
		if (info && mayHaveCatalogue(info->CanonicalName))
			i18nTryAddLanguage(id, list);
	}
}

int i18nGetBetterLanguage(int id)
{
	std::vector<LanguageEntry> scratch;
	return i18nTryAddLanguage(id, scratch) ? id : i18nFallbackLanguage(id);
}

bool i18nSetLanguage(int id, const wxString& canonicalName)
{
	const wxLanguageInfo* info = id == wxLANGUAGE_DEFAULT || id > wxLANGUAGE_UNKNOWN ? wxLocale::GetLanguageInfo(id) : nullptr;
	int langId = id;
	if (info && id != wxLANGUAGE_DEFAULT)
	{
		const int better = i18nGetBetterLanguage(id);
		if (better != id)
		{
			const wxLanguageInfo* betterInfo = wxLocale::GetLanguageInfo(better);
			if (betterInfo)
			{
				info = betterInfo;
				langId = better;
			}
			else
				Console.PrintWarning("Invalid language identifier (wxID=%d)", id);
		}
	}
	else if (!info)
		Console.PrintWarning("Invalid language identifier (wxID=%d)", id);

	if (!canonicalName.empty() && !canonicalName.IsSameAs(L"default", false)
		&& !(info && canonicalName.IsSameAs(info->CanonicalName, false)))
	{
		const wxLanguageInfo* named = wxLocale::FindLanguageInfo(canonicalName);
		if (!named)
		{
			Console.PrintWarning("Unrecognized language canonical name '%s'", canonicalName.utf8_str().data());
			return false;
		}
		info = named;
		langId = named->Language;
	}
	if (!info)
		return false;

	if (const wxLocale* current = wxGetLocale())
		if (current->GetLanguage() == langId)
			return true;

	auto locale = std::make_unique<wxLocale>();
	if (!locale->Init(langId, wxLOCALE_LOAD_DEFAULT))
	{
		Console.PrintWarning("SetLanguage: '%s' [%s] is not supported by the operating system",
			displayName(*info).utf8_str().data(), locale->GetCanonicalName().utf8_str().data());
		return false;
	}
	int active = localeLanguage(*locale);
	if (active == wxLANGUAGE_UNKNOWN)
	{
		Console.PrintLine("System-default language is unknown?  Defaulting back to English/US.");
		active = wxLANGUAGE_ENGLISH_US;
	}
	if (isEnglish(active))
	{
		keptLocales.push_back(std::move(locale));
		return true;
	}

	Console.PrintLine("Loading language translation databases for '%s' [%s]", displayName(*info).utf8_str().data(),
		locale->GetCanonicalName().utf8_str().data());
	int added = 0;
	for (const wchar_t* catalogue : catalogues)
	{
		if (locale->AddCatalog(catalogue, wxLANGUAGE_ENGLISH_US, wxString()))
			added++;
		else
			Console.Indent().PrintLineColored(18, "%s not found -- translation dictionary may be incomplete.",
				wxString(catalogue).utf8_str().data());
	}
	if (added == 0)
	{
		Console.PrintWarning("SetLanguage: Requested translation is not implemented yet.");
		return false;
	}
	keptLocales.push_back(std::move(locale));
	return true;
}

void i18nAddWorkingFolderToCatalogPath()
{
	static bool added = false;
	if (added)
		return;
	added = true;
	wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxGetCwd());
}

void i18nDeleteLocales()
{
	// Newest first: each restores the one that was current before it.
	while (!keptLocales.empty())
		keptLocales.pop_back();
}
