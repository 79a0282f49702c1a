// Translations: the languages the user interface can offer (the toolkit's table, with regional
// variants falling back to a related language that has a catalogue) and the switch of the active
// language with its two catalogues "quarn_Main" and "quarn_Iconized".
#pragma once

#include <wx/string.h>

#include <vector>

// One language: the toolkit's id, its canonical name ("de_DE" style) and the name shown.
struct LanguageEntry
{
	int Id;
	wxString CanonicalName;
	wxString DisplayName;
};

// The system default first, then every language of the toolkit's table that has a catalogue.
void i18nEnumerateLanguages(std::vector<LanguageEntry>& list);
// Whether the language is available; if so its entry is appended.
bool i18nTryAddLanguage(int id, std::vector<LanguageEntry>& list);
// The id itself when available, else the language it falls back to.
int i18nGetBetterLanguage(int id);
// The fallback of a language without a catalogue (the id itself when it has none).
int i18nFallbackLanguage(int id);
// Switches the user-interface language; true when it is active afterwards. A given canonical name
// that differs from the id's wins ("default" and empty keep the id's).
bool i18nSetLanguage(int id, const wxString& canonicalName = wxEmptyString);
// Adds the working folder to the catalogue lookup prefixes (once).
void i18nAddWorkingFolderToCatalogPath();
// Deletes the kept locales (at exit).
void i18nDeleteLocales();
