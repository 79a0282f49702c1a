// The memory card manager: the list of the console's card slots and of the unused card files of
// the memory card folder, with drag and drop between them and the file operations (create,
// duplicate, rename, delete) that act on disk at once; its options page and its dialog.
#pragma once

#include "gui/FolderPickers.h"
#include "gui/FolderScanPanel.h"
#include "gui/MemoryCardFile.h"
#include "gui/SettingsDialogs.h"

#include <wx/listctrl.h>

#include <vector>

// What the list view asks of the panel behind it.
class CardListModel
{
public:
	virtual ~CardListModel() = default;
	virtual void NotifyChanged() = 0;
	virtual int GetLength() const = 0;
	virtual CardEntry& GetCard(int row) = 0;
	virtual int GetSlotIndexForLine(int row) const = 0;
	virtual wxDirName GetMcdPath() const = 0;
	virtual void PublicApply() = 0;
	virtual bool IsFileInAnySlot(const wxFileName& name) const = 0;
	virtual void RemoveFileFromAllSlots(const wxFileName& name) = 0;
	virtual bool IsNonEmptyFilesystemCards() const = 0;
	virtual bool UiDuplicateCard(CardEntry& src, CardEntry& dest) = 0;
};

// Columns of the card list, in order.
enum McdColumn
{
	McdCol_Port = 0,
	McdCol_Filename,
	McdCol_Size,
	McdCol_Formatted,
	McdCol_Type,
	McdCol_DateModified,
	McdCol_DateCreated,
	McdCol_Count
};

class CardListView : public wxListView
{
public:
	explicit CardListView(wxWindow* parent);

	void SetModel(CardListModel* model);
	CardListModel* GetModel() const { return m_model; }
	// Redraws the old and the new drop row; -1 clears it.
	void SetTargetedItem(int row);
	int GetTargetedItem() const { return m_targeted; }
	// Column widths in the UI settings group "MemoryCardListPanel", key "ColumnWidth_" + title.
	void LoadSaveColumns(bool save);

	wxString OnGetItemText(long item, long column) const override;
	wxItemAttr* OnGetItemAttr(long item) const override;

protected:
	CardListModel* m_model = nullptr;
	int m_targeted = -1;
	mutable wxItemAttr m_greyed;
};

class MemoryCardListPanel : public FolderScanPanel, public CardListModel
{
public:
	explicit MemoryCardListPanel(wxWindow* parent);
	~MemoryCardListPanel() override;

	void StoreToConfig() override;
	void OnConfigApplied() override;
	void StartScan() override;
	bool CheckFolderUnchanged() override;

	// CardListModel
	void NotifyChanged() override;
	int GetLength() const override;
	CardEntry& GetCard(int row) override;
	int GetSlotIndexForLine(int row) const override;
	wxDirName GetMcdPath() const override;
	void PublicApply() override { StoreToConfig(); }
	bool IsFileInAnySlot(const wxFileName& name) const override;
	void RemoveFileFromAllSlots(const wxFileName& name) override;
	bool IsNonEmptyFilesystemCards() const override { return !m_allFilesystemCards.empty(); }
	bool UiDuplicateCard(CardEntry& src, CardEntry& dest) override;

	virtual int GetNumFilesVisibleAsFilesystem() const { return int(m_allFilesystemCards.size()); }
	virtual int GetNumVisibleInternalSlots() const;
	virtual CardEntry* GetFilesystemCard(int index);
	// Slots 0-7; 2-4 need multitap 1, 5-7 multitap 2.
	virtual bool IsSlotEnabled(int slot) const;
	virtual void RefreshMcds();
	virtual bool IsFileAssignedToEnabledSlot(const wxFileName& name) const;
	virtual void UiRenameCard(CardEntry& card);
	virtual void UiCreateNewCard(CardEntry& card);
	virtual void UiDeleteCard(CardEntry& card);
	virtual void UiInsertOrEjectCard(CardEntry& card);

	// The drop of row source on row target (copy: duplicate); the button-click of id 0 that marks
	// the dialog changed follows.
	enum DropResult
	{
		Drop_None,
		Drop_Copy,
		Drop_Move,
	};
	DropResult DropRow(int source, int target, bool copy);
	// The selected row's entry, or null.
	CardEntry* SelectedCard();

	CardListView* ListView() const { return m_listview; }
	wxButton* EjectButton() const { return m_button_Eject; }
	wxButton* DuplicateButton() const { return m_button_Duplicate; }
	wxButton* RenameButton() const { return m_button_Rename; }
	wxButton* CreateButton() const { return m_button_Create; }
	FolderPickerPanel* FolderPicker() const { return m_FolderPicker; }

	// Refreshes the texts and states of the buttons from the selection.
	void UpdateUI();

protected:
	// Stores the slots of the mask (bit n: slot n) into the settings; file operations store only
	// the slots they touch, so that Cancel still undoes the slot moves made before them.
	void StoreSlots(unsigned mask, bool report);
	void DoRefresh();
	void OnContextMenu(wxListEvent& evt);
	void OnMenu(wxCommandEvent& evt);
	// A command of the context menu (ids 2184-2188) on the selected card.
	void RunCommand(int id);
	void OnActivated(wxListEvent& evt);
	void OnBeginDrag(wxListEvent& evt);
	// The slot mask of a card: its own slot, none for a file-list card.
	static unsigned SlotBit(const CardEntry& card);
	// Asks until the name is empty (answered empty) or a valid new card name in the folder; a
	// refused name is shown with the refusal format and the check's message.
	wxString AskNewCardName(const wxString& message, const wxString& title, const wxString& refusal);
	// Refuses (with an alert) a card whose file does not lie in the card folder.
	bool CheckCardInFolder(const CardEntry& card, const wxString& title) const;

	CardEntry m_Cards[8];
	std::vector<CardEntry> m_allFilesystemCards;
	CardEntry m_filler;
	unsigned m_multitapEnabled = 0;  // bit 0 multitap 1, bit 1 multitap 2

	FolderPickerPanel* m_FolderPicker;
	CardListView* m_listview;
	wxButton* m_button_Refresh;
	wxButton* m_button_Eject;
	wxButton* m_button_Duplicate;
	wxButton* m_button_Rename;
	wxButton* m_button_Create;
};

class CardOptionsPanel : public ApplyingPanelBase
{
public:
	explicit CardOptionsPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override;
	CheckBoxWithNote* EjectBox() const { return m_check_Ejection; }

protected:
	CheckBoxWithNote* m_check_Ejection;
};

class McdConfigDlg : public SettingsDialogBase
{
public:
	explicit McdConfigDlg(wxWindow* parent = nullptr);
	static wxString GetNameStatic() { return L"McdConfig"; }
	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& RememberedPageName() override;

	bool Show(bool show = true) override;
	int ShowModal() override;

	MemoryCardListPanel* CardList() const { return m_panel_mcdlist; }
	CardOptionsPanel* Options() const { return m_options; }

protected:
	MemoryCardListPanel* m_panel_mcdlist;
	CardOptionsPanel* m_options;
	bool m_suspendedVm = false;
};

// The text of a card list cell (for the list and its tests).
wxString mcdCellText(const CardEntry& card, int column, bool haveFileListCards);
