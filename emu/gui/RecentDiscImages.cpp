// The recent disc image list and its menu.
#include "gui/RecentDiscImages.h"
#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/MainFrame.h"

#include "Utilities/Path.h"

#include <algorithm>

namespace
{
// Keeps the list of used disc images and mirrors it as radio items in one shared menu; both are
// created on first request and dropped by appReleaseRecentIsoList. The vector runs oldest first
// and the menu newest first, and an entry's menu id is its vector index plus 27, so Add takes the
// items out of the menu before it changes the vector and builds them anew. Entries read from the
// settings pass through Add like a newly used image. A click pauses the machine and hands the file
// to SwapOrResetIso.
std::unique_ptr<RecentIsoList> recentIsoList;

RecentIsoList& recentList()
{
	if (!recentIsoList)
		recentIsoList = std::make_unique<RecentIsoList>();
	return *recentIsoList;
}

// Expansion of environment variables is off while the list is read or written (a path may hold
// a "$" of its own), and on again afterwards.
class NoEnvExpansion
{
	wxConfigBase* m_config;

public:
	explicit NoEnvExpansion(wxConfigBase* config) : m_config(config)
	{
		if (m_config)
			m_config->SetExpandEnvVars(false);
	}
	~NoEnvExpansion()
	{
		if (m_config)
			m_config->SetExpandEnvVars(true);
	}
};

int recentIsoCount()
{
	// A setting of 250 gives 100 and one of -3 gives 0; before the settings exist the limit is 12.
	return appHasSettings() ? std::clamp(appSettings().RecentIsoCount, 0, RecentIsoMenu::MaxLength) : 12;
}
}

RecentIsoList::RecentIsoList() : Menu(new wxMenu)
{
	Menu->Append(MenuId_IsoBrowse, _("Browse..."), _("Browse for an Iso that is not in your recent history."));
	Manager = std::make_unique<RecentIsoMenu>(Menu);
}

RecentIsoList::~RecentIsoList()
{
	// The manager goes first: its destructor takes its items out of Menu, which must still exist
	// then.
	Manager.reset();
	// A menu still in a menu bar belongs to that bar.
	if (Menu && !Menu->GetParent() && !Menu->GetMenuBar())
		delete Menu;
}

void appReleaseRecentIsoList()
{
	recentIsoList.reset();
}

RecentIsoMenu* QuarnApp::GetRecentIsoManager()
{
	return recentList().Manager.get();
}

wxMenu* QuarnApp::GetRecentIsoMenu()
{
	return recentList().Menu;
}

// --- RecentIsoMenu -------------------------------------------------------------------------------

RecentIsoMenu::RecentIsoMenu(wxMenu* menu) : m_Menu(menu), m_MaxLength(recentIsoCount())
{
	wxConfigBase* config = wxConfigBase::Get(false);
	if (config)
	{
		IniReader loader(config);
		LoadSave(loader);
	}
	Bind(wxEVT_MENU, &RecentIsoMenu::OnChangedSelection, this);
}

RecentIsoMenu::~RecentIsoMenu()
{
	RemoveAllFromMenu();
}

void RecentIsoMenu::RemoveAllFromMenu()
{
	if (!m_Menu)
		return;
	// Only the menu items go; the entries stay in m_Items with null pointers, so a second call
	// does nothing.
	for (RecentItem& item : m_Items)
		if (item.ItemPtr)
		{
			m_Menu->Destroy(item.ItemPtr);
			item.ItemPtr = nullptr;
		}
	if (m_Separator)
	{
		m_Menu->Destroy(m_Separator);
		m_Separator = nullptr;
	}
}

void RecentIsoMenu::Repopulate()
{
	if (m_Items.empty() || !m_Menu)
		return;
	m_Separator = m_Menu->AppendSeparator();
	// Three entries appear from top to bottom with the ids 29, 28 and 27.
	for (int i = int(m_Items.size()) - 1; i >= 0; i--)
		InsertIntoMenu(i);
}

void RecentIsoMenu::InsertIntoMenu(int index)
{
	if (!m_Menu)
		return;
	RecentItem& item = m_Items[index];
	item.ItemPtr = m_Menu->AppendRadioItem(FirstIdForMenuItems + index, pathGetFullName(item.Filename), item.Filename);
	// An image whose file is gone stays listed but greyed out, and is not checked even when it is
	// the selected one.
	const bool exists = wxFileExists(item.Filename);
	if (index == m_Cursel && exists)
		item.ItemPtr->Check();
	if (!exists)
		item.ItemPtr->Enable(false);
}

void RecentIsoMenu::Add(const wxString& path)
{
	if (path.empty())
		return;
	const wxString normalized = pathNormalize(path);
	for (size_t i = 0; i < m_Items.size(); i++)
	{
		// A listed image keeps its place in the order; only the selection moves to it.
		if (m_Items[i].Filename != normalized)
			continue;
		m_Cursel = int(i);
		if (m_Items[i].ItemPtr)
			m_Items[i].ItemPtr->Check();
		return;
	}
	RemoveAllFromMenu();
	m_Items.push_back(RecentItem{normalized, nullptr});
	// With a limit of 3, adding D to A, B, C leaves B, C, D and selects index 2. A limit of 0
	// empties the list and sets the selection to -1.
	while (int(m_Items.size()) > m_MaxLength && !m_Items.empty())
		m_Items.erase(m_Items.begin());
	m_Cursel = int(m_Items.size()) - 1;
	Repopulate();
}

void RecentIsoMenu::Clear()
{
	RemoveAllFromMenu();
	m_Items.clear();
	m_Cursel = 0;
	Repopulate();
}

void RecentIsoMenu::LoadSave(IniAccessor& ini)
{
	NoEnvExpansion noExpansion(ini.GetConfig());
	if (ini.IsWriting())
	{
		// Without this, a list that has become shorter would leave its old higher-numbered entries
		// in the file.
		if (wxConfigBase* config = ini.GetConfig())
			config->DeleteGroup(L"/RecentIso");
		IniGroupScope group(ini, L"/RecentIso");
		for (size_t i = 0; i < m_Items.size(); i++)
		{
			wxFileName file(m_Items[i].Filename);
			ini.Entry(wxString::Format(L"Filename%02u", unsigned(i)), file, wxFileName(), InstallMode == InstallMode_Portable);
		}
		return;
	}
	RemoveAllFromMenu();
	m_MaxLength = recentIsoCount();
	{
		IniGroupScope group(ini, L"/RecentIso");
		for (int i = 0; i < m_MaxLength; i++)
		{
			wxFileName file;
			ini.Entry(wxString::Format(L"Filename%02u", unsigned(i)), file, wxFileName(), true);
			if (!file.GetName().empty())
				Add(file.GetFullPath());
		}
	}
	// Added last, so the current image ends up selected whatever the order in the file.
	if (appHasSettings())
		Add(appSettings().CurrentIso);
	// Entries listed before the load keep no menu items after the removal above.
	bool shown = false;
	for (const RecentItem& item : m_Items)
		shown |= item.ItemPtr != nullptr;
	if (!shown)
		Repopulate();
}

void RecentIsoMenu::OnChangedSelection(wxCommandEvent& evt)
{
	int index = -1;
	for (size_t i = 0; i < m_Items.size(); i++)
		if (m_Items[i].ItemPtr && m_Items[i].ItemPtr->GetId() == evt.GetId())
			index = int(i);
	if (index < 0 || !appHasSettings())
	{
		evt.Skip();
		return;
	}
	const AppSettings& conf = appSettings();
	// The image in use needs no swap or reset.
	if (conf.CdvdSource == CdvdSetting_Iso && m_Items[index].Filename == conf.CurrentIso)
	{
		evt.Skip();
		return;
	}
	m_Cursel = index;
	wxWindow* owner = nullptr;
	for (wxMenu* menu = m_Menu; menu && !owner; menu = menu->GetParent())
		owner = menu->GetWindow();
	if (!owner)
		if (QuarnApp* app = appGetApp())
			owner = app->GetMainFrame();
	CoreThreadPopupScope paused;
	SwapOrResetIso(owner, paused, m_Items[index].Filename, _("You have selected the following ISO image into Quarn:\n\n"));
	paused.AllowResume();
}
