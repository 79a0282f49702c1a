// Small settings widgets: the folder picker bound to one configured folder, the folders page, the
// language page and the framed group switched by the check box in its title.
#pragma once

#include "gui/ApplyingPanels.h"
#include "gui/I18n.h"

#include <wx/choice.h>
#include <wx/filepicker.h>

#include <vector>

class FolderPickerPanel : public ApplyingPanelBase
{
public:
	// Framed, with the "Use default setting" box.
	FolderPickerPanel(wxWindow* parent, FoldersEnum_t folderid, const wxString& label, const wxString& dialogLabel);
	// Compact: the memory-card folder, picker and button in one row.
	FolderPickerPanel(wxWindow* parent, const wxString& dialogLabel);

	void StoreToConfig() override;
	void OnConfigApplied() override;
	bool Enable(bool enable = true) override;

	wxDirName GetPath() const;
	FolderPickerPanel& SetToolTip(const wxString& tip);
	wxDirPickerCtrl* GetPicker() const { return m_dirPicker; }
	CheckBoxWithNote* GetDefaultBox() const { return m_checkCtrl; }
	wxWindow* GetExploreButton() const { return m_explore; }
	// Opens the folder in the file manager, offering to create it first.
	void Explore();

protected:
	void Init(const wxString& dialogLabel, bool compact);
	void UseDefaultPath_Click(wxCommandEvent& evt);
	wxDirName EffectivePath() const;

	FoldersEnum_t m_FolderId;
	wxDirPickerCtrl* m_dirPicker = nullptr;
	CheckBoxWithNote* m_checkCtrl = nullptr;
	wxWindow* m_explore = nullptr;
};

class FoldersPanel : public ApplyingPanelBase
{
public:
	explicit FoldersPanel(wxWindow* parent);
	void StoreToConfig() override {}
	void OnConfigApplied() override {}
};

class LanguagePanel : public ApplyingPanelBase
{
public:
	explicit LanguagePanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override;
	wxChoice* GetChoice() const { return m_picker; }

protected:
	std::vector<LanguageEntry> m_langs;
	wxChoice* m_picker;
};

// A framed group whose title is a check box that enables the rest of the group.
class ToggleFramePanel : public wxPanelWithHelpers
{
public:
	ToggleFramePanel(wxWindow* parent, const wxString& label);
	void SetValue(bool value);
	bool GetValue() const { return m_toggle->GetValue(); }
	bool Enable(bool enable = true) override;
	wxCheckBox* GetToggle() const { return m_toggle; }

protected:
	wxCheckBox* m_toggle;
};
