// The game database editor panel and its dialog.
#include "gui/GameDatabaseEditorPanel.h"
#include "gui/wxGuiTools.h"

#include "System/Base/Config.h"
#include "System/CpuProviderPack.h"
#include "System/GameDatabase.h"

#include "Utilities/Console.h"

#include <wx/button.h>
#include <wx/statbox.h>

namespace
{
// Record keys of the six text fields, in the order of the fields.
const wchar_t* const textKeys[] = {L"Serial", L"Name", L"Region", L"Compat", L"[comments]", L"[patches]"};

// A fix's record key is its entry in gamefixNames with "Hack" added. LoadGame and WriteGame both
// build the key here, so that a fix written by one is found again by the other.
wxString fixKey(int n)
{
	return wxString(gamefixNames[n]) + L"Hack";
}
} // namespace

// The control is virtual: it stores no texts and asks OnGetItemText for a cell when it needs one,
// so the rows cost nothing until they are shown.
GameDatabaseListView::GameDatabaseListView(wxWindow* parent)
	: wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL)
{
	const struct
	{
		wxString title;
		wxListColumnFormat format;
		int width;
	} columns[] = {
		{_("Serial"), wxLIST_FORMAT_LEFT, 96},
		{_("Title"), wxLIST_FORMAT_LEFT, 132},
		{_("Region"), wxLIST_FORMAT_CENTER, 72},
		{_("Compat"), wxLIST_FORMAT_CENTER, 48},
		{_("Patches"), wxLIST_FORMAT_CENTER, 48},
	};
	// The order of the table gives each column its number, and OnGetItemText switches on that
	// number: a column moved here must be moved there too.
	for (const auto& column : columns)
		AppendColumn(column.title, column.format, listColumnWidth(this, column.width, column.title));
}

void GameDatabaseListView::SetSerials(const std::vector<wxString>& serials)
{
	m_serials = serials;
	// The serials are replaced before the count, because the control may ask for any row below the
	// count. The redraw is needed even when the count stays the same, as the rows may now name
	// other games.
	SetItemCount(long(m_serials.size()));
	Refresh();
}

wxString GameDatabaseListView::OnGetItemText(long item, long column) const
{
	// A row outside the serials gives an empty text instead of an index past the end of the
	// vector.
	if (item < 0 || size_t(item) >= m_serials.size())
		return wxString();
	// The record is looked up again for every cell, so the list shows what the database holds now
	// and has no copy to keep in step.
	GameDatabase* db = GameDatabase::Load();
	GameDbRecord game;
	if (!db || !db->FindGame(game, m_serials[item]))
		return wxString();
	switch (column)
	{
		case 0: return game.serial;
		case 1: return game.GetString(L"Name");
		case 2: return game.GetString(L"Region");
		case 3: return game.GetString(L"Compat");
		case 4: return game.GetString(L"[patches]").empty() ? _("No") : _("Yes");
		default: return wxString();
	}
}

GameDatabaseEditorPanel::GameDatabaseEditorPanel(wxWindow* parent)
	: ApplyingPanelBase(parent, wxVERTICAL)
	, m_db(GameDatabase::Load())
{
	wxSizer& s = *GetSizer();
	HeadingLabel& heading = Heading(_("Game Database Editor"));
	windowSetFontBold(&heading);
	s.Add(&heading, SizerFlags::StdExpand());

	m_list = new GameDatabaseListView(this);
	s.Add(m_list, SizerFlags::StdExpand());

	// The fields are at least as wide as 41 zeros in the panel's font plus 10 pixels. A multi-line
	// field is also at least 60 pixels high; -1 leaves the height of the others to the control.
	const int width = GetTextExtent(wxString(L'0', 41)).GetWidth() + 10;
	auto field = [&](long style) {
		wxTextCtrl* ctrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
			wxDefaultValidator, L"text");
		ctrl->SetMinSize(wxSize(width, style & wxTE_MULTILINE ? 60 : -1));
		return ctrl;
	};
	m_serial = field(0);
	m_name = field(0);
	m_region = field(0);
	m_compat = field(0);
	m_comments = field(wxTE_MULTILINE);
	m_patches = field(wxTE_MULTILINE);
	m_search = new wxButton(this, wxID_ANY, _("Search"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");

	// Five columns: label, field, Search button or spacer, and two spacers. Each row must add
	// exactly five items, or the rows after it slide into the wrong columns.
	wxFlexGridSizer* grid = new wxFlexGridSizer(5, 5, 5);
	grid->AddGrowableCol(1);
	const struct
	{
		const wchar_t* label;
		wxTextCtrl* ctrl;
	} rows[] = {{L"Serial: ", m_serial}, {L"Name: ", m_name}, {L"Region: ", m_region},
		{L"Compatibility: ", m_compat}, {L"Comments: ", m_comments}, {L"Patches: ", m_patches}};
	for (const auto& row : rows)
	{
		grid->Add(&StaticText(wxGetTranslation(row.label)), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
		grid->Add(row.ctrl, wxSizerFlags().Expand());
		if (row.ctrl == m_serial)
			grid->Add(m_search, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
		else
			grid->AddSpacer(0);
		grid->AddSpacer(0);
		grid->AddSpacer(0);
	}
	s.Add(grid, SizerFlags::StdExpand());

	wxStaticBoxSizer* fixBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Gamefixes"));
	wxFlexGridSizer* fixGrid = new wxFlexGridSizer(3, 0, 16);
	for (int n = 0; n < GamefixId_COUNT; n++)
	{
		// The user may choose the third state too, which is how a fix is handed back to the
		// settings after it was ticked or cleared.
		m_fixes[n] = new wxCheckBox(fixBox->GetStaticBox(), wxID_ANY, gamefixNames[n], wxDefaultPosition, wxDefaultSize,
			wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER, wxDefaultValidator, L"check");
		fixGrid->Add(m_fixes[n]);
	}
	fixBox->Add(fixGrid, SizerFlags::StdExpand());
	s.Add(fixBox, SizerFlags::StdExpand());

	m_search->Bind(wxEVT_BUTTON, [this](wxCommandEvent& evt) {
		evt.Skip();
		LoadGame(m_serial->GetValue());
	});
	// The empty serial makes the editor open on the running game, if there is one.
	LoadGame(wxString());
}

void GameDatabaseEditorPanel::LoadGame(const wxString& serial)
{
	if (!m_db)
		return;
	// The running game's key may be empty as well; then nothing is looked up and the fields are
	// cleared.
	const wxString key = serial.empty() ? SysGetGameKey() : serial;
	wxTextCtrl* const fields[] = {m_serial, m_name, m_region, m_compat, m_comments, m_patches};
	GameDbRecord game;
	const bool found = !key.empty() && m_db->FindGame(game, key);
	// The fields stand in the order of textKeys, so one index serves both. ChangeValue sets a text
	// without sending a text event, so loading doesn't look like typing.
	for (size_t i = 0; i < std::size(fields); i++)
		fields[i]->ChangeValue(found ? game.GetString(textKeys[i]) : wxString());
	for (int n = 0; n < GamefixId_COUNT; n++)
	{
		// A game without the key leaves the fix to the settings: undetermined.
		if (found && game.HasKey(fixKey(n)))
			m_fixes[n]->Set3StateValue(game.GetBool(fixKey(n)) ? wxCHK_CHECKED : wxCHK_UNCHECKED);
		else
			m_fixes[n]->Set3StateValue(wxCHK_UNDETERMINED);
	}
}

bool GameDatabaseEditorPanel::WriteGame()
{
	// Unlike LoadGame, an empty serial doesn't stand for the running game here: nothing is
	// written.
	const wxString serial = m_serial->GetValue();
	if (!m_db || serial.empty())
		return false;
	GameDbRecord game;
	// Starting from the stored record keeps the keys that the panel has no field for. The result
	// isn't tested, since a serial not found is written as well, under the text typed.
	m_db->FindGame(game, serial);
	game.serial = serial;
	wxTextCtrl* const fields[] = {m_serial, m_name, m_region, m_compat, m_comments, m_patches};
	for (size_t i = 0; i < std::size(fields); i++)
	{
		wxString value = fields[i]->GetValue();
		// A block's lines each end with a line end, or the closing line would join the last one.
		if (textKeys[i][0] == L'[' && !value.empty() && !value.EndsWith(L"\n"))
			value += L"\n";
		game.SetString(textKeys[i], value);
	}
	for (int n = 0; n < GamefixId_COUNT; n++)
	{
		const wxCheckBoxState state = m_fixes[n]->Get3StateValue();
		// Undetermined removes the key, which LoadGame reads back as undetermined. Storing false
		// instead would switch the fix off for this game rather than leave it to the settings.
		if (state == wxCHK_UNDETERMINED)
			game.DeleteKey(fixKey(n));
		else
			game.SetBool(fixKey(n), state == wxCHK_CHECKED);
	}
	m_db->UpdateGame(game);
	return true;
}

void GameDatabaseEditorPanel::StoreToConfig()
{
	if (!WriteGame())
		return;
	// Saving belongs to GameDatabaseImpl. With another kind of database the edit stays in memory
	// and no file is written.
	GameDatabaseImpl* db = dynamic_cast<GameDatabaseImpl*>(m_db);
	if (!db)
		return;
	Console.PrintLine("Saving changes to Game Database...");
	// The user's copy, never the file shipped in the program folder.
	db->SaveToFile(appGetGameDbUserFile().GetFullPath());
}

GameDatabaseDlg::GameDatabaseDlg(wxWindow* parent)
	: SettingsDialogBase(parent, formatWithAppName(_("Game database - %s")), 580)
{
	// The editor's constructor loads the database, so the busy cursor is set before the panel is
	// made.
	BusyCursorScope busy(1);
	m_editor = new GameDatabaseEditorPanel(this);
	FinishLayout(m_editor);
}

wxString& GameDatabaseDlg::RememberedPageName()
{
	// This is a reference into the settings, so a page name assigned through it is the setting
	// itself.
	return appSettings().GameDatabaseTabName;
}
