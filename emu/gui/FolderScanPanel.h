// The base of the pages that list what a folder holds (plugins, BIOS images): it scans again
// when the page is shown or its folder changes and the folder's files differ from the last list.
#pragma once

#include "gui/ApplyingPanels.h"

#include <wx/filepicker.h>

class FolderScanPanel : public ApplyingPanelBase
{
public:
	explicit FolderScanPanel(wxWindow* parent) : ApplyingPanelBase(parent, wxVERTICAL)
	{
		Bind(wxEVT_SHOW, [this](wxShowEvent& evt) {
			evt.Skip();
			if (evt.IsShown())
				RescanIfStale();
		});
		Bind(wxEVT_DIRPICKER_CHANGED, [this](wxFileDirPickerEvent& evt) { HandleFolderChange(evt); });
	}

	bool Show(bool show = true) override
	{
		if (show)
			RescanIfStale();
		return ApplyingPanelBase::Show(show);
	}

	// Always scans again.
	virtual void Rescan()
	{
		CheckFolderUnchanged();
		StartScan();
	}
	// Scans again only when the folder's files changed.
	virtual void RescanIfStale()
	{
		if (!CheckFolderUnchanged())
			StartScan();
	}
	virtual void HandleFolderChange(wxCommandEvent& evt)
	{
		evt.Skip();
		RescanIfStale();
	}
	virtual void StartScan() = 0;
	// True when the current list can stay; refreshes the file list.
	virtual bool CheckFolderUnchanged() = 0;
};
