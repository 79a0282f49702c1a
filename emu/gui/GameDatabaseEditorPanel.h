// The game database editor: looks up one game by its serial, edits its texts, patches and game
// fixes, and writes the database to the user's copy of "GameIndex.dbf"; and the dialog that
// holds it.
#pragma once

#include "gui/SettingsDialogs.h"

#include <wx/checkbox.h>
#include <wx/listctrl.h>

class GameDatabase;

// The list of games by serial; the editor gives it no serials, so it shows no rows.
class GameDatabaseListView : public wxListView
{
public:
	explicit GameDatabaseListView(wxWindow* parent);
	// The serials shown, one a row.
	void SetSerials(const std::vector<wxString>& serials);

protected:
	wxString OnGetItemText(long item, long column) const override;

	std::vector<wxString> m_serials;
};

class GameDatabaseEditorPanel : public ApplyingPanelBase
{
public:
	explicit GameDatabaseEditorPanel(wxWindow* parent);

	// Writes the game and saves the database.
	void StoreToConfig() override;
	void OnConfigApplied() override {}

	// Fills the fields from the serial's record (the running game's for an empty text); clears
	// the texts and leaves every fix undetermined when the database has no such game.
	void LoadGame(const wxString& serial);
	// Puts the fields into the database; false when there is no database or no serial.
	bool WriteGame();

	wxTextCtrl* SerialField() const { return m_serial; }
	wxTextCtrl* NameField() const { return m_name; }
	wxTextCtrl* RegionField() const { return m_region; }
	wxTextCtrl* CompatField() const { return m_compat; }
	wxTextCtrl* CommentsField() const { return m_comments; }
	wxTextCtrl* PatchesField() const { return m_patches; }
	wxCheckBox* FixBox(int n) const { return m_fixes[n]; }
	wxButton* SearchButton() const { return m_search; }

protected:
	GameDatabase* m_db;
	GameDatabaseListView* m_list;
	wxTextCtrl* m_serial;
	wxTextCtrl* m_name;
	wxTextCtrl* m_region;
	wxTextCtrl* m_compat;
	wxTextCtrl* m_comments;
	wxTextCtrl* m_patches;
	wxButton* m_search;
	wxCheckBox* m_fixes[GamefixId_COUNT];
};

class GameDatabaseDlg : public SettingsDialogBase
{
public:
	explicit GameDatabaseDlg(wxWindow* parent = nullptr);
	static wxString GetNameStatic() { return L"GameDatabase"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& RememberedPageName() override;

	GameDatabaseEditorPanel* Editor() const { return m_editor; }

protected:
	GameDatabaseEditorPanel* m_editor;
};
