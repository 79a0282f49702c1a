// The recently used disc images: radio items in the main frame's "Iso Selector" menu (newest
// first), a click on one of them swaps or boots that image, and the list is kept in the UI
// settings file under "RecentIso". The list and its menu belong to the application's shared
// GUI resources, so they outlive the main frame. GUI thread only.
#pragma once

#include "gui/AppEventListeners.h"

#include <wx/event.h>
#include <wx/menu.h>

#include <memory>
#include <vector>

class RecentIsoMenu : public wxEvtHandler, protected AppStatusListener
{
public:
	struct RecentItem
	{
		wxString Filename;  // normalised full path
		wxMenuItem* ItemPtr = nullptr;
	};

	// Entry i uses the menu id 27 + i; at most 100 entries keep the ids below "Browse...".
	static constexpr int FirstIdForMenuItems = 27;
	static constexpr int MaxLength = 100;

	explicit RecentIsoMenu(wxMenu* menu);
	~RecentIsoMenu() override;

	// Adds the image (or only selects it when it is listed already).
	void Add(const wxString& path);
	void Clear();
	// Reads or writes the list in the accessor's direction.
	void LoadSave(IniAccessor& ini);

	const std::vector<RecentItem>& GetItems() const { return m_Items; }
	int GetCursel() const { return m_Cursel; }
	int GetMaxLength() const { return m_MaxLength; }

protected:
	void RemoveAllFromMenu();
	void Repopulate();
	void InsertIntoMenu(int index);
	void OnChangedSelection(wxCommandEvent& evt);
	void UiSettingsEvent(IniAccessor& ini) override { LoadSave(ini); }

	std::vector<RecentItem> m_Items;  // oldest first
	wxMenu* m_Menu;                   // not owned
	int m_MaxLength;
	int m_Cursel = 0;
	wxMenuItem* m_Separator = nullptr;
};

// The application's record of the list and its menu (created by QuarnApp::GetRecentIsoManager or
// QuarnApp::GetRecentIsoMenu on first use).
struct RecentIsoList
{
	RecentIsoList();
	~RecentIsoList();

	std::unique_ptr<RecentIsoMenu> Manager;
	wxMenu* Menu;  // owned until a menu bar takes it
};

// The "Browse..." item of the Iso Selector menu.
constexpr int MenuId_IsoBrowse = 127;
static_assert(RecentIsoMenu::FirstIdForMenuItems + RecentIsoMenu::MaxLength <= MenuId_IsoBrowse, "entry ids stay below Browse...");

// Drops the list and its menu (part of QuarnApp::ReleaseGuiResources).
void appReleaseRecentIsoList();
