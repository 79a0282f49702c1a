// Applying pages, their rosters and the apply-all transaction.
#include "gui/ApplyingPanels.h"

#include "gui/MsgBoxes.h"

#include "Utilities/Console.h"

#include <algorithm>

// Collects the settings pages of a dialog or wizard page in a roster and commits them as one
// transaction. A page enters the roster of its nearest such ancestor when built and leaves it when
// destroyed; a queued ready event then calls its OnConfigApplied for the first time. CommitPanels
// takes a snapshot, lets the pages store, creates the default folders in use and applies; a
// failure puts the snapshot back. Pages also follow settings and exit events through their status
// listener.
wxDEFINE_EVENT(qnEVT_ApplySettingsReady, wxCommandEvent);

Exception::CannotApplySettings::CannotApplySettings(ApplyingPanelBase* panel)
	: Panel(panel)
{
	SetMessages(L"Cannot apply new settings, one of the settings is invalid.");
}

PanelRoster* findPanelRoster(wxWindow* window)
{
	// The search starts at the parent, so the window itself is not considered, and the nearest
	// match wins; a null window or no match gives null.
	for (wxWindow* w = window ? window->GetParent() : nullptr; w; w = w->GetParent())
	{
		if (BaseApplicableDialog* dialog = wxDynamicCast(w, BaseApplicableDialog))
			return &dialog->GetPanelRoster();
		if (ApplicableWizardPage* page = wxDynamicCast(w, ApplicableWizardPage))
			return &page->GetPanelRoster();
	}
	return nullptr;
}

namespace
{
// Everything a store may change before the apply: the settings record and the folder globals
// that live outside it (user mode, settings, plugins and themes folders).
struct SettingsSnapshot
{
	// The member initialisers read the globals at construction, so the object must exist before
	// the first page stores.
	AppSettings settings = appSettings();
	DocsModeType docsMode = DocumentsFolderMode;
	wxDirName customDocs = CustomDocumentsFolder;
	wxDirName settingsFolder = SettingsFolder;
	wxDirName pluginsFolder = PluginsFolder;
	wxDirName themesFolder = ThemesFolder;
	bool useDefaultSettings = UseDefaultSettingsFolder;
	bool useDefaultPlugins = UseDefaultPluginsFolder;
	bool useDefaultThemes = UseDefaultThemes;

	void Restore() const
	{
		appSettings() = settings;
		DocumentsFolderMode = docsMode;
		CustomDocumentsFolder = customDocs;
		SettingsFolder = settingsFolder;
		PluginsFolder = pluginsFolder;
		ThemesFolder = themesFolder;
		UseDefaultSettingsFolder = useDefaultSettings;
		UseDefaultPluginsFolder = useDefaultPlugins;
		UseDefaultThemes = useDefaultThemes;
	}
};

// Rolls back: the saved values return, and when the apply had already begun (log location,
// options in force) the saved settings are applied again so nothing of the refused ones stays.
void rollBack(const SettingsSnapshot& saved, bool applyBegun)
{
	saved.Restore();
	if (!applyBegun)
		return;
	try
	{
		appApplySettings(&saved.settings);
	}
	catch (const Exception::BaseException& ex)
	{
		// Logged and not thrown on, so the caller can still report or rethrow the error that
		// started the rollback.
		Console.PrintError("(CommitPanels) Re-applying the previous settings failed: %s",
			ex.DiagnosticText().utf8_str().data());
	}
}
}

bool CommitPanels(PanelRoster& roster)
{
	const SettingsSnapshot saved;
	bool applyBegun = false;
	try
	{
		// A copy: a page's store may open dialogs whose pages come and go.
		const std::vector<ApplyingPanelBase*> panels = roster.Panels;
		for (ApplyingPanelBase* panel : panels)
			panel->StoreToConfig();

		// The default folders only where they are in use.
		if (UseDefaultSettingsFolder)
			getDefaultFolder(FolderId_Settings).EnsureExists();
		if (appSettings().Folders.IsDefault(FolderId_Bios))
			getDefaultFolder(FolderId_Bios).EnsureExists();

		// Set before the call, not after it: an apply that throws halfway has to be undone by a
		// second apply.
		applyBegun = true;
		appApplySettings(&saved.settings);
		return true;
	}
	catch (const Exception::CannotApplySettings& ex)
	{
		// Rolled back before the alert, so whatever runs while it is open sees the old settings.
		rollBack(saved, applyBegun);
		// A quiet refusal shows no message and leaves the page selection alone, but still returns
		// false.
		if (ex.IsVerbose)
		{
			Msgbox::Alert(ex.DisplayText(), _("Cannot apply settings..."));
			ApplyingPanelBase* panel = ex.Panel;
			// The page may be gone with a dialog the alert outlived; only a registered one is used.
			if (panel && std::find(roster.Panels.begin(), roster.Panels.end(), panel) != roster.Panels.end() &&
				panel->Book() && panel->PageIndex() != PanelRosterNoPage)
				panel->Book()->SetSelection(size_t(panel->PageIndex()));
		}
		return false;
	}
	catch (...)
	{
		rollBack(saved, applyBegun);
		// Other errors are not turned into false; the caller gets them after the rollback.
		throw;
	}
}

// --------------------------------------------------------------------------------------
//  ApplyingPanelBase
// --------------------------------------------------------------------------------------

void ApplyingPanelBase::StatusListener::DispatchEvent(AppEventInfo& evt)
{
	switch (evt.evt_type)
	{
		case AppStatus_UiSettingsLoaded:
		case AppStatus_UiSettingsSaved:
			if (evt.ini)
				m_owner.OnUiIniEvent(*evt.ini);
			break;
		case AppStatus_VmSettingsLoaded:
		case AppStatus_VmSettingsSaved:
			if (evt.ini)
				m_owner.OnVmIniEvent(*evt.ini);
			break;
		case AppStatus_SettingsApplied: m_owner.OnConfigApplied(); break;
		case AppStatus_Exiting: m_owner.OnAppExiting(); break;
	}
}

ApplyingPanelBase::ApplyingPanelBase(wxWindow* parent, wxOrientation orient)
	: wxPanelWithHelpers(parent, orient)
{
	Register();
}

ApplyingPanelBase::ApplyingPanelBase(wxWindow* parent, wxOrientation orient, const wxString& staticLabel)
	: wxPanelWithHelpers(parent, orient, staticLabel)
{
	Register();
}

void ApplyingPanelBase::Register()
{
	Bind(qnEVT_ApplySettingsReady, &ApplyingPanelBase::OnReadyEvent, this);
	if (PanelRoster* roster = findPanelRoster(this))
	{
		// The page number is the roster's CurrentPage at this moment, so that has to be set before
		// the page is built.
		m_pageIndex = roster->CurrentPage;
		m_book = roster->Book;
		roster->Panels.push_back(this);
	}
	appStatusListeners.Add(m_listener);
	wxCommandEvent* ready = new wxCommandEvent(qnEVT_ApplySettingsReady, GetId());
	// Queued and not called directly: the derived constructors have not run yet, so their controls
	// do not exist. The queue takes ownership of the event.
	GetEventHandler()->QueueEvent(ready);
}

ApplyingPanelBase::~ApplyingPanelBase()
{
	if (PanelRoster* roster = findPanelRoster(this))
	{
		auto& list = roster->Panels;
		list.erase(std::remove(list.begin(), list.end(), this), list.end());
	}
	appStatusListeners.Remove(m_listener);
}

void ApplyingPanelBase::OnReadyEvent(wxCommandEvent& evt)
{
	evt.Skip();
	// Command events travel up to parent windows and the dialog binds the same type, so the id
	// tells a window's own event from one sent by a child.
	if (evt.GetId() == GetId())
		OnConfigApplied();
}

// --------------------------------------------------------------------------------------
//  BaseApplicableDialog, ApplicableWizardPage
// --------------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(BaseApplicableDialog, wxDialogWithHelpers);
// wxDynamicCast in findPanelRoster needs this class information to recognise a wizard page.
wxIMPLEMENT_DYNAMIC_CLASS(ApplicableWizardPage, wxWizardPageSimple);

namespace
{
DialogCreationOptions applicableOptions(DialogCreationOptions options)
{
	// A minimum width of 300 becomes 425, while 600 stays 600.
	options.MinimumSize.SetWidth(std::max(options.MinimumSize.GetWidth(), 425));
	options.Resize = false;
	return options;
}
}

BaseApplicableDialog::BaseApplicableDialog(wxWindow* parent, const wxString& title, const DialogCreationOptions& options)
	: wxDialogWithHelpers(parent, title, applicableOptions(options))
{
	Bind(qnEVT_ApplySettingsReady, &BaseApplicableDialog::OnReadyEvent, this);
	GetEventHandler()->QueueEvent(new wxCommandEvent(qnEVT_ApplySettingsReady, GetId()));
}

BaseApplicableDialog::~BaseApplicableDialog()
{
	// The remaining child pages are destroyed later by the base class, when wxDynamicCast no
	// longer sees this dialog and they cannot take themselves off the roster.
	m_roster.Panels.clear();
}

void BaseApplicableDialog::OnReadyEvent(wxCommandEvent& evt)
{
	evt.Skip();
	if (evt.GetId() == GetId())
		OnConstructionDone();
}

ApplicableWizardPage::ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev, wxWizardPage* next)
	: wxWizardPageSimple(parent, prev, next)
{
}

ApplicableWizardPage::~ApplicableWizardPage()
{
	m_roster.Panels.clear();
}
