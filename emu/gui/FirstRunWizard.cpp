// The first-time wizard and the import-settings dialog.
#include "gui/FirstRunWizard.h"

#include "gui/AboutBoxDlg.h"
#include "gui/AppConfig.h"
#include "gui/BiosListPanel.h"
#include "gui/FolderPickers.h"
#include "gui/MsgBoxes.h"

#include "Utilities/Exceptions.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/statbox.h>

namespace
{
// Runs the first-time setup as a wizard of three pages: language, plugins, BIOS. makePage tags a
// page with its index, which the page-changing handler reads to learn which page is being left.
// Going forward, that handler commits the page's panels and, after the first page, asks what to do
// with settings files that already exist. Arriving at the plugin or BIOS page rescans its list if
// it is stale. The end code recorded by EndModal lets firstRunWizardRun tell a restart for a new
// language from a cancelled run.
ApplicableWizardPage& makePage(wxWizard* wizard, ApplicableWizardPage* prev, int index)
{
	ApplicableWizardPage* page = new ApplicableWizardPage(wizard, prev);
	// The wizard's constructor adds the panels through GetSizer(), so the page needs its sizer
	// from the start.
	page->SetSizer(new wxBoxSizer(wxVERTICAL));
	page->SetClientData(reinterpret_cast<void*>(intptr_t(index)));
	return *page;
}

int pageIndex(wxWizardPage* page)
{
	// The client data is the index itself stored in a pointer, so there is nothing to dereference
	// or free.
	return int(reinterpret_cast<intptr_t>(page->GetClientData()));
}
} // namespace

FirstTimeIntroPanel::FirstTimeIntroPanel(wxWindow* parent)
	: wxPanelWithHelpers(parent, wxVERTICAL)
{
	SetMinWidth(600);
	wxSizer& s = *GetSizer();
	wxStaticBoxSizer* langBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Language selector"));
	m_languages = new LanguagePanel(langBox->GetStaticBox());
	langBox->Add(m_languages, wxSizerFlags().Centre().Border(wxALL, 10));
	langBox->Add(new HeadingLabel(langBox->GetStaticBox(),
		_("Change the language only if you need to.\nThe system default should be fine for most operating systems.")),
		wxSizerFlags().Expand());
	langBox->AddSpacer(8);
	s.Add(langBox, SizerFlags::StdExpand());

	const int line = lineHeight(this);
	s.AddSpacer(line * 2);
	HeadingLabel& welcome = Heading(_("Welcome to Quarn!"));
	windowSetFontBold(&welcome);
	s.Add(&welcome, SizerFlags::StdExpand());
	s.AddSpacer(line);
	s.Add(&Heading(formatWithAppName(_("This wizard will help guide you through configuring plugins, memory cards, and BIOS.  It is recommended if this is your first time installing %s that you view the readme and configuration guide."))),
		SizerFlags::StdExpand());
	s.AddSpacer(line * 2);
	s.Add(hyperlinkLaunching(this, _("Configuration Guides (online)"), appConfigGuideUrl), wxSizerFlags().Centre().Border(wxALL, 5));
	const wxString faq = wxString::Format(L"file:///%s/Docs/Quarn_FAQ.pdf", InstallFolder.ToString());
	s.Add(hyperlinkLaunching(this, _("Readme / FAQ (Offline/PDF)"), faq), wxSizerFlags().Centre().Border(wxALL, 5));
}

// The initialisers rely on the declaration order in the class: a page is built before the one that
// names it as previous, and the pages before the panels that take them as parent. The reference
// members are not deleted here, because wx windows destroy their children.
FirstRunWizard::FirstRunWizard(wxWindow* parent)
	: wxWizard(parent, wxID_ANY, formatWithAppName(_("%s First Time Configuration")), wxNullBitmap, wxDefaultPosition,
		  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
	, m_page_intro(makePage(this, nullptr, 0))
	, m_page_plugins(makePage(this, &m_page_intro, 1))
	, m_page_bios(makePage(this, &m_page_plugins, 2))
	, m_panel_Intro(*new FirstTimeIntroPanel(&m_page_intro))
	, m_panel_PluginSel(*new PluginSelectorPanel(&m_page_plugins))
	, m_panel_BiosSel(*new BiosListPanel(&m_page_bios))
{
	// The back links were set at creation; a forward link has to wait until the next page exists.
	// The BIOS page gets none, so the wizard ends there.
	m_page_intro.SetNext(&m_page_plugins);
	m_page_plugins.SetNext(&m_page_bios);

	m_page_intro.GetSizer()->Add(&m_panel_Intro, wxSizerFlags(1).Expand());
	m_page_plugins.GetSizer()->Add(&m_panel_PluginSel, wxSizerFlags(1).Expand());
	m_page_bios.GetSizer()->Add(&m_panel_BiosSel, wxSizerFlags(1).Expand());
	m_page_bios.GetSizer()->AddSpacer(12);
	WrappingLabel* legal = new WrappingLabel(&m_page_bios,
		_("Quarn requires a *legal* copy of the PS2 BIOS in order to run games.\nYou cannot use a copy obtained from a friend or the Internet.\nYou must dump the BIOS from your *own* Playstation 2 console."));
	m_page_bios.GetSizer()->Add(legal, SizerFlags::StdExpand());

	// The wizard takes the size of its largest page.
	GetPageAreaSizer()->Add(&m_page_intro);
	GetPageAreaSizer()->Add(&m_page_plugins);
	GetPageAreaSizer()->Add(&m_page_bios);

	Bind(wxEVT_WIZARD_PAGE_CHANGING, &FirstRunWizard::OnPageChanging, this);
	Bind(wxEVT_WIZARD_PAGE_CHANGED, &FirstRunWizard::OnPageChanged, this);
	// Command events propagate up from child windows, so this one binding covers the list boxes
	// inside the pages.
	Bind(wxEVT_LISTBOX_DCLICK, &FirstRunWizard::OnDoubleClicked, this);
	// Matched by id: LanguagePanel creates its Apply button with the literal 4899, which has to
	// stay equal to WizardRestartCode.
	Bind(wxEVT_BUTTON, &FirstRunWizard::OnRestartWizard, this, WizardRestartCode);
}

ApplicableWizardPage& FirstRunWizard::Page(int index)
{
	// An index other than 0 or 1 gives the BIOS page.
	return index == 0 ? m_page_intro : index == 1 ? m_page_plugins : m_page_bios;
}

int FirstRunWizard::ShowModal()
{
	// The size has to be final before centring, which works from the current size.
	windowFitToDisplay(this);
	CentreOnScreen();
	return wxWizard::ShowModal();
}

void FirstRunWizard::EndModal(int code)
{
	// RunWizard returns just a bool, so the code is kept here for EndCode().
	m_endCode = code;
	wxWizard::EndModal(code);
}

void FirstRunWizard::OnPageChanging(wxWizardEvent& evt)
{
	// The event carries the page being left. Going back returns here without a commit, so entries
	// that cannot be applied do not block the Back button.
	if (!evt.GetPage() || !evt.GetDirection())
		return;
	if (ApplicableWizardPage* page = dynamic_cast<ApplicableWizardPage*>(evt.GetPage()))
	{
		if (!CommitPanels(page->GetPanelRoster()))
		{
			// The veto keeps the user on this page, and the return skips the import question,
			// which should follow a successful commit.
			evt.Veto();
			return;
		}
	}
	// Either settings file is enough to raise the question. A result other than OK vetoes the
	// change, so the user stays on the first page and can choose again.
	if (pageIndex(evt.GetPage()) == 0
		&& (appGetUiSettingsFile().FileExists() || appGetVmSettingsFile().FileExists()))
	{
		ImportSettingsDlg import(this);
		if (import.ShowModal() != wxID_OK)
			evt.Veto();
	}
}

void FirstRunWizard::OnPageChanged(wxWizardEvent& evt)
{
	// In this event GetPage() is the page just shown, not the one left.
	if (evt.GetPage() == &m_page_plugins)
		m_panel_PluginSel.RescanIfStale();
	else if (evt.GetPage() == &m_page_bios)
		m_panel_BiosSel.RescanIfStale();
}

void FirstRunWizard::OnDoubleClicked(wxCommandEvent& evt)
{
	evt.Skip();
	if (wxWindow* next = FindWindow(wxID_FORWARD))
	{
		// A double click on a list entry acts as Next. The click is sent through the button's own
		// handler, so OnPageChanging runs its checks as for a real press.
		wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
		click.SetEventObject(next);
		next->GetEventHandler()->ProcessEvent(click);
	}
}

void FirstRunWizard::OnRestartWizard(wxCommandEvent& evt)
{
	evt.Skip();
	// The panel's own handler on the button ran first and stored the language; its Skip() let the
	// click travel up to here.
	EndModal(WizardRestartCode);
}

ImportSettingsDlg::ImportSettingsDlg(wxWindow* parent)
	: wxDialogWithHelpers(parent, _("Import Existing Settings?"))
{
	SetMinWidth(440);
	wxSizer& s = *GetSizer();
	const wxString name = appGetName();
	s.Add(&Heading(wxString::Format(
		_("Existing %s settings have been found in the configured settings folder.  Would you like to import these settings or overwrite them with %s default values?\n\n(or press Cancel to select a different settings folder)"),
		name, name)), SizerFlags::StdExpand());
	s.AddSpacer(12);
	wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
	wxButton* import = new wxButton(this, wxID_ANY, _("Import"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
	wxButton* overwrite = new wxButton(this, wxID_ANY, _("Overwrite"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
	// The stock id supplies the button's label and also lets Escape press it.
	wxButton* cancel = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
	row->Add(import);
	row->AddSpacer(16);
	row->Add(overwrite);
	row->AddSpacer(16);
	row->Add(cancel);
	s.Add(row, wxSizerFlags().Centre().Border(wxALL, 10));
	import->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { InitFolder(false); });
	overwrite->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { InitFolder(true); });
	cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
}

// The dialog ends with OK when nothing was thrown, and that result is what lets OnPageChanging go
// on to the plugin page.
void ImportSettingsDlg::InitFolder(bool overwrite)
{
	try
	{
		appInitSettingsFolder(overwrite);
		appSettings().Folders.Bios.EnsureExists();
	}
	catch (const Exception::BaseException& ex)
	{
		// Reported here; the dialog stays open for another choice.
		Msgbox::Alert(ex.DisplayText(), GetTitle());
		return;
	}
	EndModal(wxID_OK);
}

int firstRunWizardRun()
{
	// Destroyed the toolkit's way (at idle time), after the events still queued for its pages.
	FirstRunWizard* wizard = new FirstRunWizard(nullptr);
	const bool finished = wizard->RunWizard(wizard->GetFirstPage());
	// Read before Destroy(), while the wizard is still certain to exist.
	const int code = wizard->EndCode();
	wizard->Destroy();
	if (finished)
		return 0;
	if (code == WizardRestartCode)
		return WizardRestartCode;
	// Other codes are folded into cancel, so a run that ended without setting a code, with
	// EndCode() still 0, is not taken for a finished one.
	return wxID_CANCEL;
}
