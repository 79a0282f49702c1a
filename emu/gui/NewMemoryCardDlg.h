// The dialog that names, sizes and writes a new memory card file in the memory card folder.
#pragma once

#include "gui/wxHelpers.h"

#include "Utilities/Path.h"

// The name given a card file: the text with trailing blanks removed, ".ps2" appended unless it
// already ends so (in any case).
wxString mcdCardFileName(const wxString& typed);

class NewMemoryCardDlg : public wxDialogWithHelpers
{
public:
	// The text box starts with the suggested name without its extension.
	NewMemoryCardDlg(wxWindow* parent, const wxDirName& folder, const wxString& suggestedName);

	// "_INVALID_FILE_NAME_" until a card was written, then its file name.
	wxString result_createdMcdFilename;

	// The create step of the "Create" button and of Enter in the name box.
	void CreateCard();

	wxTextCtrl* NameBox() const { return m_text_filenameInput; }
	RadioGroupPanel* SizeChoice() const { return m_radio_CardSize; }
	CheckBoxWithNote* CompressBox() const { return m_check_CompressNTFS; }

protected:
	wxDirName m_mcdpath;
	wxTextCtrl* m_text_filenameInput;
	RadioGroupPanel* m_radio_CardSize;
	CheckBoxWithNote* m_check_CompressNTFS;
};
