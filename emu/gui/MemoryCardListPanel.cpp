// The memory card manager.
#include "gui/MemoryCardListPanel.h"
#include "gui/AppCoreThread.h"

#include "gui/MsgBoxes.h"
#include "gui/NewMemoryCardDlg.h"
#include "gui/wxGuiTools.h"
#include "System/Base/Config.h"
#include "System/MemoryCards.h"

#include "Utilities/Console.h"

#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/statline.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// The ids must stay consecutive with CreateOrDelete first and Duplicate last, because the panel
// binds OnMenu to that whole range. The buttons pass the same ids to RunCommand.
enum McdMenuId
{
	McdMenu_CreateOrDelete = 2184,
	McdMenu_Rename = 2185,
	McdMenu_Refresh = 2186,
	McdMenu_InsertOrEject = 2187,
	McdMenu_Duplicate = 2188,
};

// Indexed by the McdCol_ values, so the order must match them. The untranslated title is the
// translation key, and its translation also becomes part of the saved width's config key.
const struct
{
	const wchar_t* title;
	int width;
} columns[McdCol_Count] = {
	{L"PS2 Port", 170}, {L"Card (file) name", 145}, {L"Card size", 65}, {L"Formatted", 80}, {L"Type", 60},
	{L"Last Modified", 90}, {L"Created on", 90},
};

// Slots 0 and 1 are the ports themselves and double as the first socket of a multitap: slot 1
// gives "Port-2 / Multitap-2--Port-1". Slots 2 to 7 are the extra sockets, indented beneath. Any
// other number gives an empty label.
wxString slotLabel(int slot)
{
	if (slot < 0 || slot > 7)
		return wxString();
	if (slot < 2)
		return L" " + wxString::Format(_("Port-%u / Multitap-%u--Port-1"), unsigned(slot + 1), unsigned(slot + 1));
	return L" " + wxString::Format(_("             Multitap-%u--Port-%u"), unsigned(sysMcdSlotToPort(slot) + 1),
		unsigned(sysMcdSlotToTapIndex(slot) + 1));
}

wxString formatDate(const wxDateTime& date)
{
	return date.IsValid() ? date.Format(L"%x") : wxString();
}

// The drop target of the card list: highlights the row under the pointer and hands the drop to
// the panel.
class CardDropTarget : public wxTextDropTarget
{
public:
	CardDropTarget(CardListView* view, MemoryCardListPanel* panel) : m_view(view), m_panel(panel) {}

	// The Ctrl key alone chooses between copy and move, and OnDropText reads it the same way, so
	// the pointer shown during the drag matches what the drop will do.
	wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override
	{
		int flags = 0;
		m_view->SetTargetedItem(int(m_view->HitTest(wxPoint(x, y), flags)));
		if (def == wxDragNone)
			return wxDragNone;
		return wxGetKeyState(WXK_CONTROL) ? wxDragCopy : wxDragMove;
	}
	void OnLeave() override { m_view->SetTargetedItem(-1); }
	bool OnDropText(wxCoord x, wxCoord y, const wxString& text) override
	{
		m_view->SetTargetedItem(-1);
		// The dragged text is the source row number written by OnBeginDrag. Text dragged in from
		// elsewhere that is not a number is refused here, and DropRow checks the range of one that
		// is.
		long source;
		if (!text.ToLong(&source))
			return false;
		int flags = 0;
		const long target = m_view->HitTest(wxPoint(x, y), flags);
		// Ctrl is sampled now, at the moment of the drop; by the time the deferred call runs the
		// user may have released it.
		const bool copy = wxGetKeyState(WXK_CONTROL);
		// Run after the drag has ended: the drop may open dialogs.
		m_panel->CallAfter([panel = m_panel, source, target, copy] {
			panel->DropRow(int(source), int(target), copy);
		});
		return true;
	}

private:
	CardListView* m_view;
	MemoryCardListPanel* m_panel;
};
} // namespace

// An entry with no card and no slot is the separator, which has text in the file name column
// alone. An empty port shows just its label. Cells of a present card are indented by two spaces,
// which sets them apart from both.
wxString mcdCellText(const CardEntry& card, int column, bool haveFileListCards)
{
	wxString text;
	switch (column)
	{
		case McdCol_Port: text = slotLabel(card.Slot); break;
		case McdCol_Filename:
			if (card.IsPresent)
				text = card.Filename.GetFullPath();
			else if (card.Slot < 0)
				text = haveFileListCards ? _("[-- Unused cards --]") : _("[-- No unused cards --]");
			break;
		case McdCol_Size:
			if (card.IsPresent)
				text = wxString::Format(card.IsPSX ? _("%u MBit") : _("%u MiB"), card.SizeInMB);
			break;
		case McdCol_Formatted:
			if (card.IsPresent)
				text = card.IsFormatted ? _("Yes") : _("No");
			break;
		case McdCol_Type:
			if (card.IsPresent)
				text = card.IsPSX ? _("PSX") : _("PS2");
			break;
		case McdCol_DateModified:
			if (card.IsPresent)
				text = formatDate(card.DateModified);
			break;
		case McdCol_DateCreated:
			if (card.IsPresent)
				text = formatDate(card.DateCreated);
			break;
		default: break;
	}
	return card.IsPresent && !text.empty() ? L"  " + text : text;
}

// --------------------------------------------------------------------------------------
//  CardListView
// --------------------------------------------------------------------------------------

CardListView::CardListView(wxWindow* parent)
	: wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL)
{
	// Each column as wide as the texts it can show: every slot's label, both separator texts, a
	// card of each kind and today's date.
	std::vector<CardEntry> samples(10);
	// Entries 8 and 9 keep their defaults and so act as the separator. Running every sample with
	// both flag values below yields both separator texts. Slot 1 stands for a PS1 card, the others
	// for PS2 cards.
	for (int slot = 0; slot < 8; slot++)
	{
		CardEntry& card = samples[size_t(slot)];
		card.Slot = slot;
		card.IsPresent = true;
		card.Filename = wxFileName(L"Mcd001.ps2");
		card.IsPSX = slot == 1;
		card.SizeInMB = card.IsPSX ? 1 : 64;
		card.DateCreated = card.DateModified = wxDateTime::Now();
	}
	int total = 0;
	for (int col = 0; col < McdCol_Count; col++)
	{
		std::vector<wxString> cells;
		for (const CardEntry& card : samples)
			for (bool haveFileListCards : {false, true})
				cells.push_back(mcdCellText(card, col, haveFileListCards));
		const wxString title = wxGetTranslation(columns[col].title);
		AppendColumn(title, wxLIST_FORMAT_LEFT, listColumnWidth(this, columns[col].width, title, cells));
		total += GetColumnWidth(col);
	}
	// All columns side by side, with room for the scroll bar.
	SetMinSize(wxSize(std::max(620, total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 8), GetCharHeight() * 13));
	m_greyed.SetTextColour(wxColour(0x88, 0x88, 0x88));
}

// The list is virtual: it holds no rows of its own and asks the model for each one it draws. The
// item count is taken here once, so SetModel must be called again whenever the number of cards
// changes. Null detaches the model and empties the list.
void CardListView::SetModel(CardListModel* model)
{
	m_model = model;
	SetItemCount(model ? model->GetLength() : 0);
	Refresh();
}

void CardListView::SetTargetedItem(int row)
{
	if (row == m_targeted)
		return;
	// Just the row losing the highlight and the row gaining it are repainted. Both are checked
	// against the current count, as the list may have shrunk since the old row was marked.
	const int old = m_targeted;
	m_targeted = row;
	if (old >= 0 && old < GetItemCount())
		RefreshItem(old);
	if (row >= 0 && row < GetItemCount())
		RefreshItem(row);
}

void CardListView::LoadSaveColumns(bool save)
{
	// Get(false) does not create a config object, so without one the widths are simply neither
	// loaded nor saved.
	wxConfigBase* config = wxConfigBase::Get(false);
	if (!config)
		return;
	// The config object is shared with the rest of the program, so its current path is put back at
	// the end.
	const wxString oldPath = config->GetPath();
	config->SetPath(L"/MemoryCardListPanel");
	for (int col = 0; col < McdCol_Count; col++)
	{
		// The key holds the translated title, so widths are remembered separately for each
		// language.
		const wxString key = L"ColumnWidth_" + wxGetTranslation(columns[col].title);
		if (save)
			config->Write(key, long(GetColumnWidth(col)));
		else
		{
			// A missing, zero or negative saved value leaves the width computed in the
			// constructor.
			long width = GetColumnWidth(col);
			if (config->Read(key, &width) && width > 0)
				SetColumnWidth(col, int(width));
		}
	}
	config->SetPath(oldPath);
}

wxString CardListView::OnGetItemText(long item, long column) const
{
	if (!m_model || item < 0 || item >= m_model->GetLength())
		return wxString();
	const CardEntry& card = m_model->GetCard(int(item));
	return mcdCellText(card, int(column), m_model->IsNonEmptyFilesystemCards());
}

// Grey marks the separator, the cards in the file list, and port cards that are present but
// disabled. Empty ports keep the normal colour. One attribute object is refilled for each row, so
// the returned pointer describes just the last row asked for; null means default drawing.
wxItemAttr* CardListView::OnGetItemAttr(long item) const
{
	if (!m_model || item < 0 || item >= m_model->GetLength())
		return nullptr;
	const CardEntry& card = m_model->GetCard(int(item));
	const bool grey = card.Slot < 0 || (card.IsPresent && !card.IsEnabled);
	m_greyed.SetBackgroundColour(item == m_targeted ? wxColour(0xCC, 0xDD, 0xFF) : GetBackgroundColour());
	if (grey || item == m_targeted)
	{
		m_greyed.SetTextColour(grey ? wxColour(0x88, 0x88, 0x88) : GetForegroundColour());
		return &m_greyed;
	}
	return nullptr;
}

// --------------------------------------------------------------------------------------
//  MemoryCardListPanel
// --------------------------------------------------------------------------------------

MemoryCardListPanel::MemoryCardListPanel(wxWindow* parent)
	: FolderScanPanel(parent)
{
	// Each entry's Slot equals its index in m_Cards. Code that gets a card by reference, such as
	// SlotBit, depends on this, so whatever resets an entry must set Slot again.
	for (int slot = 0; slot < 8; slot++)
		m_Cards[slot].Slot = slot;
	const QuarnConfig& options = appSettings().VmOptions;
	// Bit 0 is the multitap on the first port, bit 1 the one on the second.
	m_multitapEnabled = (options.MultitapPort0_Enabled ? 1 : 0) | (options.MultitapPort1_Enabled ? 2 : 0);

	m_FolderPicker = new FolderPickerPanel(this, _("Select folder with PS2 memory cards"));
	m_listview = new CardListView(this);
	// The window takes ownership of its drop target, so it is not deleted here.
	m_listview->SetDropTarget(new CardDropTarget(m_listview, this));
	auto button = [this](const wxString& label) {
		return new wxButton(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
	};
	m_button_Refresh = button(_("Refresh list"));
	m_button_Eject = button(_("Eject"));
	m_button_Duplicate = button(_("Duplicate ..."));
	m_button_Rename = button(_("Rename ..."));
	m_button_Create = button(_("Create ..."));

	wxSizer& s = *GetSizer();
	wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
	top->Add(m_FolderPicker, wxSizerFlags(1).Expand());
	top->Add(m_button_Refresh, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL).Border(wxALL, 4));
	s.Add(top, wxSizerFlags().Expand());
	s.Add(m_listview, wxSizerFlags(1).Expand().Border(wxALL, 4));
	wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
	row->AddSpacer(20);
	row->Add(&StaticText(_("Card: ")), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
	row->Add(m_button_Eject);
	row->AddSpacer(20);
	row->Add(m_button_Duplicate);
	row->AddSpacer(2);
	row->Add(m_button_Rename);
	row->AddSpacer(2);
	row->Add(m_button_Create);
	s.Add(row, wxSizerFlags().Border(wxALL, 4));

	m_button_Refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent& evt) {
		evt.Skip();
		Rescan();
	});
	// The buttons run the context menu's commands.
	const std::pair<wxButton*, int> commands[] = {{m_button_Eject, McdMenu_InsertOrEject},
		{m_button_Duplicate, McdMenu_Duplicate}, {m_button_Rename, McdMenu_Rename}, {m_button_Create, McdMenu_CreateOrDelete}};
	for (const auto& command : commands)
		command.first->Bind(wxEVT_BUTTON, [this, id = command.second](wxCommandEvent& evt) {
			// Skip lets the click travel on to the parent windows after this handler.
			evt.Skip();
			RunCommand(id);
		});
	m_listview->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& evt) {
		evt.Skip();
		UpdateUI();
	});
	m_listview->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& evt) {
		evt.Skip();
		UpdateUI();
	});
	m_listview->Bind(wxEVT_LIST_ITEM_ACTIVATED, &MemoryCardListPanel::OnActivated, this);
	m_listview->Bind(wxEVT_LIST_BEGIN_DRAG, &MemoryCardListPanel::OnBeginDrag, this);
	m_listview->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &MemoryCardListPanel::OnContextMenu, this);
	Bind(wxEVT_MENU, &MemoryCardListPanel::OnMenu, this, McdMenu_CreateOrDelete, McdMenu_Duplicate);
	UpdateUI();
}

MemoryCardListPanel::~MemoryCardListPanel()
{
	// The list is a child window that the base class destroys after this panel's own members are
	// gone, so it must lose its pointer to the model first.
	m_listview->SetModel(nullptr);
}

// Two ports, plus three further sockets for each enabled multitap: mask 0 gives 2, mask 1 or 2
// gives 5, mask 3 gives 8.
int MemoryCardListPanel::GetNumVisibleInternalSlots() const
{
	return 2 + ((m_multitapEnabled & 1) ? 3 : 0) + ((m_multitapEnabled & 2) ? 3 : 0);
}

int MemoryCardListPanel::GetLength() const
{
	// The extra row is the separator between the ports and the file list.
	return GetNumVisibleInternalSlots() + GetNumFilesVisibleAsFilesystem() + 1;
}

// A multitap's extra sockets are listed right below their port, so rows and slots differ in order.
// Mask 3 gives slots 0, 2, 3, 4, 1, 5, 6, 7; mask 2 gives 0, 1, 5, 6, 7, so row 2 is then slot 5.
// Rows past the ports give -1.
int MemoryCardListPanel::GetSlotIndexForLine(int row) const
{
	int slots[8];
	int n = 0;
	slots[n++] = 0;
	if (m_multitapEnabled & 1)
		for (int s = 2; s <= 4; s++)
			slots[n++] = s;
	slots[n++] = 1;
	if (m_multitapEnabled & 2)
		for (int s = 5; s <= 7; s++)
			slots[n++] = s;
	return row >= 0 && row < n ? slots[row] : -1;
}

// With no multitap, rows 0 and 1 are ports, row 2 becomes index -1 and yields the filler used as
// separator, and row 3 is file card 0. Rows out of range get the filler too. A reference to a file
// card lasts only until RefreshMcds rebuilds the vector.
CardEntry& MemoryCardListPanel::GetCard(int row)
{
	const int slots = GetNumVisibleInternalSlots();
	if (row >= 0 && row < slots)
		return m_Cards[GetSlotIndexForLine(row)];
	if (CardEntry* card = GetFilesystemCard(row - slots - 1))
		return *card;
	return m_filler;
}

CardEntry* MemoryCardListPanel::GetFilesystemCard(int index)
{
	return index >= 0 && size_t(index) < m_allFilesystemCards.size() ? &m_allFilesystemCards[index] : nullptr;
}

wxDirName MemoryCardListPanel::GetMcdPath() const
{
	return m_FolderPicker->GetPath();
}

// Enabled here means that the slot's multitap is switched on; the card's own IsEnabled flag plays
// no part. Slots 0 and 1 need no multitap.
bool MemoryCardListPanel::IsSlotEnabled(int slot) const
{
	if (slot < 0 || slot > 7)
		return false;
	if (!(m_multitapEnabled & 1) && slot >= 2 && slot <= 4)
		return false;
	if (!(m_multitapEnabled & 2) && slot >= 5)
		return false;
	return true;
}

// Counts slots of a switched-off multitap too, unlike IsFileAssignedToEnabledSlot. A card held by
// such a hidden slot is shown in the file list, yet still has to be released when it is put into
// another slot.
bool MemoryCardListPanel::IsFileInAnySlot(const wxFileName& name) const
{
	for (const CardEntry& card : m_Cards)
		if (card.IsPresent && card.Filename == name)
			return true;
	return false;
}

bool MemoryCardListPanel::IsFileAssignedToEnabledSlot(const wxFileName& name) const
{
	for (const CardEntry& card : m_Cards)
		if (IsSlotEnabled(card.Slot) && card.IsPresent && card.Filename == name)
			return true;
	return false;
}

void MemoryCardListPanel::RemoveFileFromAllSlots(const wxFileName& name)
{
	// Names are compared without looking at IsPresent, so a slot that merely remembers a missing
	// file of this name is cleared as well.
	for (CardEntry& card : m_Cards)
		if (card.Filename == name)
		{
			card.Filename.Clear();
			card.IsPresent = false;
			card.IsEnabled = false;
		}
}

// Null when nothing is selected or the model is detached. The pointer may lead into the file card
// vector, so it must not be used after a rescan.
CardEntry* MemoryCardListPanel::SelectedCard()
{
	const long row = m_listview->GetFirstSelected();
	if (row < 0 || !m_listview->GetModel())
		return nullptr;
	return &GetCard(int(row));
}

bool MemoryCardListPanel::CheckFolderUnchanged()
{
	// The answer is false each time, so the folder is not reported as unchanged. Detaching the
	// model keeps the list from drawing old cards until DoRefresh attaches it again.
	m_listview->SetModel(nullptr);
	return false;
}

void MemoryCardListPanel::RefreshMcds()
{
	// References to file cards end here. The highlighted row is reset as well, since row numbers
	// may mean other cards afterwards.
	m_allFilesystemCards.clear();
	m_listview->SetTargetedItem(-1);
	const wxDirName folder = GetMcdPath();
	wxArrayString files;
	if (folder.Exists())
		for (const wchar_t* pattern : {L"*.ps2", L"*.mcd", L"*.mcr"})
		{
			wxArrayString found;
			// Without wxDIR_DIRS the search stays out of subfolders. Sorting is done per pattern,
			// so .ps2 files come first, then .mcd, then .mcr, each group in order of name.
			wxDir::GetAllFiles(folder.ToString(), &found, pattern, wxDIR_FILES);
			found.Sort();
			for (const wxString& f : found)
				files.Add(f);
		}
	for (const wxString& file : files)
	{
		CardEntry card;
		// The read must come first: it puts the name into the same form the slots use, bare inside
		// the folder, and the comparison with the slots depends on that. Unusable files and cards
		// already shown at a port are left out.
		if (!mcdReadCardFile(card, wxFileName(file), folder) || IsFileAssignedToEnabledSlot(card.Filename))
			continue;
		card.Slot = -1;
		m_allFilesystemCards.push_back(card);
	}
}

void MemoryCardListPanel::DoRefresh()
{
	// The cards are rebuilt before the model is attached, because SetModel reads the row count.
	// UpdateUI comes last, as it looks up the selected card through the model.
	RefreshMcds();
	m_listview->SetModel(this);
	UpdateUI();
}

// Rereads the slots' files and then the file list. The slots go first because RefreshMcds leaves
// out files that a visible slot holds.
void MemoryCardListPanel::StartScan()
{
	const wxDirName folder = GetMcdPath();
	for (int slot = 0; slot < 8; slot++)
	{
		CardEntry& card = m_Cards[slot];
		const bool enabled = card.IsEnabled;
		// A slot whose file is missing shows as empty but keeps its Filename, so a later scan
		// finds the card again if the file returns.
		if (!card.Filename.HasName() || !mcdReadCardFile(card, mcdCardPath(card.Filename, folder), folder))
			card.IsPresent = false;
		card.IsEnabled = enabled;
		card.Slot = slot;
	}
	DoRefresh();
}

// Reloads the slots from the settings, dropping moves and ejects that were made in the list but
// not yet stored.
void MemoryCardListPanel::OnConfigApplied()
{
	const AppSettings& settings = appSettings();
	const wxDirName folder = GetMcdPath();
	for (int slot = 0; slot < 8; slot++)
	{
		CardEntry& card = m_Cards[slot];
		card = CardEntry();
		card.Slot = slot;
		card.IsEnabled = settings.Mcd[slot].Enabled;
		card.Filename = settings.Mcd[slot].Filename;
		// A missing card is not made here: the emulator makes it when it opens the slot. The
		// row stays empty until then.
		if (!card.IsEnabled || !card.Filename.HasName() || !mcdCardPath(card.Filename, folder).FileExists())
		{
			card.IsEnabled = false;
			card.IsPresent = false;
			card.Filename.Clear();
		}
	}
	const unsigned multitap = (settings.VmOptions.MultitapPort0_Enabled ? 1 : 0) | (settings.VmOptions.MultitapPort1_Enabled ? 2 : 0);
	const bool multitapChanged = multitap != m_multitapEnabled;
	// Must be set before the scan, since it decides which slots are visible and thus which files
	// are listed as unused.
	m_multitapEnabled = multitap;
	StartScan();
	m_listview->LoadSaveColumns(false);
	if (multitapChanged)
		NotifyChanged();
}

// Slot 3 gives 8. A file-list card gives 0, so StoreSlots then writes no slot, and callers need
// not tell the two kinds apart.
unsigned MemoryCardListPanel::SlotBit(const CardEntry& card)
{
	return card.Slot >= 0 && card.Slot < 8 ? 1u << card.Slot : 0;
}

// Writes the slots chosen by the mask from the list to the settings. File operations pass one
// slot's bit, so moves still pending in other slots stay unsaved until the dialog is applied.
void MemoryCardListPanel::StoreSlots(unsigned mask, bool report)
{
	CoreThreadCloseScope closed;
	AppSettings& settings = appSettings();
	if (report)
		Console.PrintLine("Apply Memory cards:");
	bool any = false;
	for (int slot = 0; slot < 8; slot++)
	{
		if (!(mask & (1u << slot)))
			continue;
		const CardEntry& card = m_Cards[slot];
		settings.Mcd[slot].Enabled = card.IsEnabled && card.IsPresent;
		// An empty slot is stored as disabled, but the file name already in the settings is left
		// as it was.
		if (card.IsPresent)
			settings.Mcd[slot].Filename = card.Filename;
		if (settings.Mcd[slot].Enabled)
		{
			any = true;
			if (report)
				Console.PrintLine("slot[%d]='%s'", slot, settings.Mcd[slot].Filename.GetFullPath().utf8_str().data());
		}
	}
	if (report && !any)
		Console.PrintLine("No active slots");
	// Runs whatever the mask holds, even 0.
	sysMcdForceAutoEjectAll();
}

void MemoryCardListPanel::StoreToConfig()
{
	m_listview->LoadSaveColumns(true);
	// 0xFF covers all eight slots, including those of a multitap that is switched off.
	StoreSlots(0xFF, true);
}

void MemoryCardListPanel::NotifyChanged()
{
	DoRefresh();
	// Counted as a change by the settings dialog (Apply becomes enabled).
	wxCommandEvent* changed = new wxCommandEvent(wxEVT_BUTTON, 0);
	// QueueEvent takes ownership of the event, which is why it is allocated on the heap and not
	// deleted here.
	changed->SetEventObject(this);
	GetEventHandler()->QueueEvent(changed);
}

bool MemoryCardListPanel::CheckCardInFolder(const CardEntry& card, const wxString& title) const
{
	if (mcdLiesInFolder(card.Filename, GetMcdPath()))
		return true;
	Msgbox::Alert(wxString::Format(_("Failed: '%s' is not in the memory card folder; only cards in that folder can be renamed or deleted here."),
					  card.Filename.GetFullPath()),
		title);
	return false;
}

// Also used with an entry that belongs to no port. The new file is then just left in the folder,
// and the flags set on that entry are discarded with it.
void MemoryCardListPanel::UiCreateNewCard(CardEntry& card)
{
	if (card.IsPresent)
	{
		Console.PrintError("Error: Aborted: create mcd invoked but but a file is already associated.");
		return;
	}
	CoreThreadCloseScope closed;
	NewMemoryCardDlg dialog(this, GetMcdPath(), L"my memory card");
	if (dialog.ShowModal() == wxID_CANCEL)
		card.IsEnabled = false;
	else
	{
		card.IsEnabled = true;
		card.IsPresent = true;
		card.Filename = dialog.result_createdMcdFilename;
		if (card.Slot < 0)
			Console.PrintLine("Created a new unassigned card file: '%s'", card.Filename.GetFullPath().utf8_str().data());
		else
			Console.PrintLine("setting new card to slot %u: '%s'", unsigned(card.Slot), card.Filename.GetFullPath().utf8_str().data());
	}
	// Stored at once, before the rescan, so the assignment does not wait for the dialog to be
	// applied.
	StoreSlots(SlotBit(card), false);
	Rescan();
}

void MemoryCardListPanel::UiDeleteCard(CardEntry& card)
{
	if (!card.IsPresent)
	{
		Console.PrintError("Error: Aborted: delete mcd invoked but but a file is not associated.");
		return;
	}
	const wxString title = _("Delete memory file?");
	if (!CheckCardInFolder(card, title))
		return;
	const wxString name = card.Filename.GetFullName();
	const wxString question = card.IsFormatted
		? wxString::Format(_("You are about to delete the formatted memory card '%s'. All data on this card will be lost!  Are you absolutely and quite positively sure?"), name)
		: wxString::Format(_("You are about to delete the unformatted memory card '%s'. Its file will be removed from disk.  Are you sure?"), name);
	if (!Msgbox::YesNo(question, title))
		return;
	CoreThreadCloseScope closed;
	// The slot is disabled in the settings before the file goes, so they do not refer to it as an
	// active card while it is being removed.
	card.IsEnabled = false;
	StoreSlots(SlotBit(card), false);
	wxString error;
	if (!mcdDeleteCardFile(mcdCardPath(card.Filename, GetMcdPath()).GetFullPath(), error))
		Msgbox::Alert(wxString::Format(_("Error: The memory card '%s' could not be deleted.\n\n%s"), name, error), title);
	Rescan();
}

// Asks again until the name is accepted. An empty answer, which is also what cancelling returns,
// ends the loop and gives an empty name, so callers treat empty as "do nothing". The refusal text
// needs one %s for the reason.
wxString MemoryCardListPanel::AskNewCardName(const wxString& message, const wxString& title, const wxString& refusal)
{
	const wxDirName folder = GetMcdPath();
	for (;;)
	{
		const wxString typed = wxGetTextFromUser(message, title, wxEmptyString, this);
		if (typed.empty())
			return wxString();
		// The check is made on the final file name, not on what was typed, because that is the
		// name the file will get.
		const wxString name = mcdCardFileName(typed);
		std::string why;
		if (sysMcdCheckNewFileName(name.utf8_string(), folder.ToString().utf8_string(), why))
			return name;
		Msgbox::Alert(wxString::Format(refusal, wxGetTranslation(wxString::FromUTF8(why))), title);
	}
}

void MemoryCardListPanel::UiRenameCard(CardEntry& card)
{
	if (!card.IsPresent)
	{
		Console.PrintError("Error: Aborted: Rename mcd invoked but no file is associated.");
		return;
	}
	const wxString title = _("Rename memory card");
	if (!CheckCardInFolder(card, title))
		return;
	const wxDirName folder = GetMcdPath();
	const wxString oldName = card.Filename.GetFullName();
	const wxString newName = AskNewCardName(
		wxString::Format(_("Select a new name for the memory card '%s'\n( '.ps2' will be added automatically)"), oldName),
		title, _("Error (%s)"));
	if (newName.empty())
		return;

	CoreThreadCloseScope closed;
	// The slot is stored as disabled while the file changes its name. Afterwards the remembered
	// state is stored again, with the new name on success and the old one on failure, so a failed
	// rename leaves the assignment as it was.
	const bool enabled = card.IsEnabled;
	card.IsEnabled = false;
	StoreSlots(SlotBit(card), false);
	wxString error;
	if (mcdRenameCardFile(folder.CombineText(oldName).GetFullPath(), folder.CombineText(newName).GetFullPath(), error))
	{
		card.Filename = newName;
		card.IsEnabled = enabled;
		StoreSlots(SlotBit(card), false);
		Rescan();
	}
	else
	{
		card.IsEnabled = enabled;
		StoreSlots(SlotBit(card), false);
		Msgbox::Alert(_("Error: Rename could not be completed.\n") + error, title);
	}
}

bool MemoryCardListPanel::UiDuplicateCard(CardEntry& src, CardEntry& dest)
{
	const wxString title = _("Duplicate memory card");
	if (!src.IsPresent)
	{
		Msgbox::Alert(_("Failed: Can only duplicate an existing card."), title);
		return false;
	}
	// Slot -1 stands for the file list, where the copy becomes one more file. A port must be
	// empty, so a duplicate does not push out a card already there.
	if (dest.IsPresent && dest.Slot != -1)
	{
		Msgbox::Alert(_("Failed: Duplicate is only allowed to an empty PS2-Port or to the file system."), title);
		return false;
	}
	const wxDirName folder = GetMcdPath();
	const wxString newName =
		AskNewCardName(_("Select a name for the duplicate\n( '.ps2' will be added automatically)"), title, _("Failed: %s"));
	if (newName.empty())
		return false;

	dest.Filename = newName;
	wxString error;
	bool copied;
	{
		// The inner scope ends the busy cursor before a message box appears.
		BusyCursorScope busy(2);
		copied = mcdCopyCardFile(mcdCardPath(src.Filename, folder).GetFullPath(), folder.CombineText(newName).GetFullPath(), error);
	}
	if (!copied)
	{
		Msgbox::Alert(wxString::Format(_("Failed: Memory card '%s' could not be copied to '%s'.\n\n%s"),
						  src.Filename.GetFullName(), newName, error),
			_("Copy failed!"));
		return false;
	}
	// The message has to come before StartScan: src may be a file card, and its reference ends
	// when the scan rebuilds the vector.
	Msgbox::Alert(wxString::Format(_("Memory card '%s' duplicated to '%s'."), src.Filename.GetFullName(), newName), _("Success"));
	// For the file list, dest is a temporary of the caller and these flags are lost with it; the
	// new card appears because the scan finds its file.
	dest.IsPresent = true;
	dest.IsEnabled = true;
	StoreSlots(SlotBit(dest), false);
	StartScan();
	return true;
}

void MemoryCardListPanel::UiInsertOrEjectCard(CardEntry& card)
{
	// Ejecting changes the slot in the list but not the settings, which follow when the dialog is
	// applied. The file stays on disk, and the scan lists it as unused if it lies in the folder.
	if (card.Slot >= 0)
	{
		card.IsEnabled = false;
		card.IsPresent = false;
		card.Filename.Clear();
		StartScan();
		return;
	}
	if (!card.IsPresent)
		return;
	wxArrayString choices;
	std::vector<int> slots;
	for (int row = 0; row < GetNumVisibleInternalSlots(); row++)
	{
		const int slot = GetSlotIndexForLine(row);
		const CardEntry& target = m_Cards[slot];
		choices.Add(slotLabel(slot).Trim(false) + L"   ( "
			+ (target.IsPresent ? target.Filename.GetFullPath() : wxString(_("Empty"))) + L" )");
		slots.push_back(slot);
	}
	wxSingleChoiceDialog dialog(this, wxString::Format(_("Select a target port for '%s'"), card.Filename.GetFullPath()),
		_("Insert card"), choices);
	if (dialog.ShowModal() != wxID_OK)
		return;
	const int slot = slots[size_t(dialog.GetSelection())];
	const wxFileName name = card.Filename;
	// The file list can show a card that a hidden multitap slot still holds. Clearing it there
	// first keeps one file from being in two slots.
	RemoveFileFromAllSlots(name);
	CardEntry& target = m_Cards[slot];
	// An occupied port keeps its own enabled state. The card it held is replaced, and the scan
	// lists it as unused again if it lies in the folder.
	if (!target.IsPresent)
		target.IsEnabled = true;
	target.Filename = name;
	target.IsPresent = true;
	StartScan();
}

MemoryCardListPanel::DropResult MemoryCardListPanel::DropRow(int source, int target, bool copy)
{
	// The call was deferred until after the drag, so the list may have changed and the row is
	// checked again.
	if (source < 0 || source >= GetLength())
		return Drop_None;
	CardEntry& src = GetCard(source);
	// The separator, the file rows and the empty space below them all count as the file list, -1.
	const int targetSlot = target >= 0 && target < GetNumVisibleInternalSlots() ? GetSlotIndexForLine(target) : -1;
	// Dropping a port's card on itself or a file card within the file list changes nothing, with
	// or without Ctrl.
	if (src.Slot == targetSlot)
		return Drop_None;
	// Stands in for the file list as destination, so that the code below needs no separate path;
	// it is discarded at the end.
	CardEntry fileArea;
	CardEntry& dest = targetSlot >= 0 ? m_Cards[targetSlot] : fileArea;
	DropResult result = Drop_None;
	if (copy)
		result = UiDuplicateCard(src, dest) ? Drop_Copy : Drop_None;
	else if (src.IsPresent)
	{
		// Saved before the destination is overwritten, because a move between two ports swaps
		// them: with A in slot 0 and B in slot 1, dragging slot 0 onto slot 1 leaves B in slot 0
		// and A in slot 1. If the destination was empty, the source becomes empty. Enabled states
		// stay with their slots, except that an empty destination is switched on.
		const wxFileName destName = dest.Filename;
		const bool destPresent = dest.IsPresent;
		const wxFileName srcName = src.Filename;
		if (src.Slot < 0 && IsFileInAnySlot(srcName))
			RemoveFileFromAllSlots(srcName);
		if (!dest.IsPresent)
			dest.IsEnabled = true;
		dest.Filename = srcName;
		dest.IsPresent = true;
		if (targetSlot < 0)
		{
			// Dragged onto the file list: ejected.
			src.Filename.Clear();
			src.IsPresent = false;
			src.IsEnabled = false;
		}
		else if (src.Slot >= 0)
		{
			src.Filename = destName;
			src.IsPresent = destPresent;
		}
		result = Drop_Move;
	}
	// After a copy src may already be invalid, since UiDuplicateCard has rescanned; from here on
	// just the result is used.
	if (result != Drop_None)
		NotifyChanged();
	return result;
}

void MemoryCardListPanel::OnBeginDrag(wxListEvent& evt)
{
	// The row number travels as plain text and is parsed again in OnDropText. DefaultMove permits
	// copying as well, which Ctrl then selects.
	wxTextDataObject data(wxString::Format(L"%ld", evt.GetIndex()));
	wxDropSource source(data, m_listview);
	source.DoDragDrop(wxDrag_DefaultMove);
}

// Activating a row renames its card, or creates one for an empty port. The separator is neither
// present nor in a slot, so nothing happens there.
void MemoryCardListPanel::OnActivated(wxListEvent& evt)
{
	if (evt.GetIndex() < 0 || evt.GetIndex() >= GetLength())
		return;
	CardEntry& card = GetCard(int(evt.GetIndex()));
	if (card.IsPresent)
		UiRenameCard(card);
	else if (card.Slot >= 0)
		UiCreateNewCard(card);
}

void MemoryCardListPanel::OnContextMenu(wxListEvent& evt)
{
	const long row = evt.GetIndex();
	// The menu commands act on the selected row, so the clicked one is selected first; otherwise
	// the command would hit another card.
	if (row >= 0)
		m_listview->Select(row);
	CardEntry* card = row >= 0 && row < GetLength() ? &GetCard(int(row)) : nullptr;
	wxMenu menu;
	if (card && card->IsPresent)
	{
		menu.Append(McdMenu_InsertOrEject, card->Slot < 0 ? _("Insert card ...") : _("Eject card"));
		menu.Append(McdMenu_Duplicate, _("Duplicate card ..."));
		menu.Append(McdMenu_Rename, _("Rename card ..."));
		menu.Append(McdMenu_CreateOrDelete, _("Delete card"));
	}
	else
		menu.Append(McdMenu_CreateOrDelete, _("Create a new card ..."));
	menu.AppendSeparator();
	menu.Append(McdMenu_Refresh, _("Refresh List"));
	PopupMenu(&menu);
	// A command from the menu may have rebuilt the list by now, so the row is checked again and
	// the card pointer from above is not used.
	if (row >= 0 && row < m_listview->GetItemCount())
		m_listview->RefreshItem(row);
	UpdateUI();
}

void MemoryCardListPanel::OnMenu(wxCommandEvent& evt)
{
	RunCommand(evt.GetId());
}

void MemoryCardListPanel::RunCommand(int id)
{
	// With no row selected, a new card is made through this entry; its Slot of -1 means the file
	// is assigned to no port.
	CardEntry unassigned;
	CardEntry* card = SelectedCard();
	switch (id)
	{
		case McdMenu_CreateOrDelete:
			// One id serves both actions. The choice follows the same IsPresent test that UpdateUI
			// and OnContextMenu use for their labels, so these must be changed together.
			if (card && card->IsPresent)
				UiDeleteCard(*card);
			else
				UiCreateNewCard(card ? *card : unassigned);
			break;
		case McdMenu_Rename:
			if (card)
				UiRenameCard(*card);
			break;
		case McdMenu_InsertOrEject:
			if (card)
				UiInsertOrEjectCard(*card);
			break;
		case McdMenu_Duplicate:
			if (card)
			{
				// A default entry has Slot -1, so the duplicate goes to the file list. Copying
				// straight into a port is done by dragging with Ctrl.
				CardEntry dest;
				UiDuplicateCard(*card, dest);
			}
			break;
		case McdMenu_Refresh: Rescan(); break;
		default: break;
	}
}

void MemoryCardListPanel::UpdateUI()
{
	// Null also while the model is detached during a scan, so the buttons that need a card are
	// disabled until the list is back.
	CardEntry* card = SelectedCard();
	if (!card)
	{
		m_button_Create->SetLabel(_("Create ..."));
		m_button_Create->SetToolTip(_("Create a new memory card."));
		m_button_Create->Enable();
		m_button_Rename->Disable();
		m_button_Eject->Disable();
		m_button_Duplicate->Disable();
		return;
	}
	m_button_Create->Enable();
	if (card->IsPresent)
	{
		m_button_Create->SetLabel(_("Delete"));
		m_button_Create->SetToolTip(_("Permanently delete this memory card from disk (all contents are lost)"));
	}
	else
	{
		m_button_Create->SetLabel(_("Create ..."));
		m_button_Create->SetToolTip(card->Slot < 0 ? _("Create a new memory card.")
												   : _("Create a new memory card and assign it to this Port."));
	}
	m_button_Rename->Enable(card->IsPresent);
	m_button_Rename->SetToolTip(_("Rename this memory card ..."));
	m_button_Eject->Enable(card->IsPresent);
	m_button_Eject->SetLabel(card->Slot < 0 ? _("Insert ...") : _("Eject"));
	m_button_Eject->SetToolTip(card->Slot < 0 ? _("Insert this card to a port ...") : _("Eject the card from this port"));
	m_button_Duplicate->Enable(card->IsPresent);
	m_button_Duplicate->SetToolTip(_("Create a duplicate of this memory card ..."));
	// The labels just set differ in length, so the buttons need to be arranged again.
	Layout();
}

// --------------------------------------------------------------------------------------
//  CardOptionsPanel, McdConfigDlg
// --------------------------------------------------------------------------------------

CardOptionsPanel::CardOptionsPanel(wxWindow* parent)
	: ApplyingPanelBase(parent, wxVERTICAL)
{
	m_check_Ejection = new CheckBoxWithNote(this, _("Auto-eject memory cards when loading savestates"),
		_("Avoids memory card corruption by forcing games to re-index card contents after loading from savestates.  May not be compatible with all games (Guitar Hero)."));
	GetSizer()->Add(m_check_Ejection, SizerFlags::StdExpand());
	GetSizer()->Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxALL, 4));
}

void CardOptionsPanel::OnConfigApplied()
{
	m_check_Ejection->SetValue(appSettings().VmOptions.McdEnableEjection);
}

void CardOptionsPanel::StoreToConfig()
{
	appSettings().VmOptions.McdEnableEjection = m_check_Ejection->GetValue();
}

McdConfigDlg::McdConfigDlg(wxWindow* parent)
	: SettingsDialogBase(parent, _("MemoryCard Manager"), 600)
{
	BusyCursorScope busy(1);
	wxSizer& s = *GetSizer();
	// The note holds because file operations act on the disk and store their slot at once, while
	// plain moves and ejects live in the list until StoreToConfig runs.
	s.Add(&Heading(_("Drag cards to or from PS2-ports") + _("\nNote: Duplicate/Rename/Create/Delete will NOT be reverted with 'Cancel'.")),
		SizerFlags::StdExpand());
	m_panel_mcdlist = new MemoryCardListPanel(this);
	s.Add(m_panel_mcdlist, wxSizerFlags(1).Expand().Border(wxALL, 4));
	s.AddSpacer(4);
	m_options = new CardOptionsPanel(this);
	s.Add(m_options, SizerFlags::StdExpand());
	AddButtonRow();
}

wxString& McdConfigDlg::RememberedPageName()
{
	// Returned by reference, so whoever changes the name through it writes straight to the
	// settings.
	return appSettings().McdSettingsTabName;
}

bool McdConfigDlg::Show(bool show)
{
	if (show)
	{
		// The flag records that this dialog suspended the emulation. If none was open when the
		// dialog appeared, hiding it resumes nothing.
		if (appCoreThread().IsOpen())
		{
			appCoreThread().Suspend(false);
			m_suspendedVm = true;
		}
		m_panel_mcdlist->RescanIfStale();
	}
	else if (m_suspendedVm)
	{
		// Cleared before resuming, so hiding the dialog a second time does not resume again.
		m_suspendedVm = false;
		appCoreThread().Resume();
	}
	return SettingsDialogBase::Show(show);
}

int McdConfigDlg::ShowModal()
{
	// Has to precede the base call, which does not return until the dialog is closed.
	m_panel_mcdlist->RescanIfStale();
	return SettingsDialogBase::ShowModal();
}
