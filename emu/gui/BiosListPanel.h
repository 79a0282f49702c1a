// The BIOS page: every file of the BIOS folder that is a usable BIOS image, under its
// description; the chosen one becomes the configured BIOS file.
#pragma once

#include "gui/FolderScanPanel.h"

#include <wx/listbox.h>

#include <memory>

class FolderPickerPanel;

class BiosListPanel : public FolderScanPanel
{
public:
	explicit BiosListPanel(wxWindow* parent);

	void StoreToConfig() override;
	void OnConfigApplied() override {}
	void StartScan() override;
	bool CheckFolderUnchanged() override;

	wxListBox* GetList() const { return m_ComboBox; }
	FolderPickerPanel* GetFolderPicker() const { return m_FolderPicker; }
	// The files of the last check, or null before the first.
	const wxArrayString* GetFileList() const { return m_BiosList.get(); }

protected:
	wxListBox* m_ComboBox;
	FolderPickerPanel* m_FolderPicker;
	std::unique_ptr<wxArrayString> m_BiosList;
	// Between the list's focus event and the next idle time: what was selected before.
	bool m_focusArriving = false;
	int m_selectionBeforeFocus = wxNOT_FOUND;
	// A mouse button is down on the list: the selection that follows is the user's.
	bool m_pointerDown = false;
};
