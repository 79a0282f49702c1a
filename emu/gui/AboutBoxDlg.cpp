// The About box and its picture.
#include "gui/AboutBoxDlg.h"
#include "gui/AppConfig.h"
#include "gui/AppImages.h"


#include "gui/MsgBoxes.h"

#include "Utilities/Path.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <memory>

const wchar_t appWebsiteUrl[] = L"https://quarn.example.org/";
const wchar_t appSourceUrl[] = L"https://quarn.example.org/source/";
const wchar_t appConfigGuideUrl[] = L"https://quarn.example.org/guides/configuration/";

namespace
{
// "\n\n" + label + ": " + names, the form of every labelled credit list.
wxString creditList(const wxString& label, const wchar_t* names)
{
	return wxString::Format(L"\n\n%s: %s", label, names);
}
} // namespace

wxString hyperlinkProblem(const wxString& url)
{
	// Our own addresses are placeholders until the project publishes its website.
	if (url.StartsWith(appWebsiteUrl))
		return _("The project has not published this address yet.");
	if (url.StartsWith(L"file://"))
	{
		wxFileName file = wxFileName::URLToFileName(url);
		if (!file.FileExists() && !file.DirExists())
			return wxString::Format(_("%s is not installed."), file.GetFullPath());
	}
	return wxString();
}

wxHyperlinkCtrl* hyperlinkLaunching(wxWindow* parent, const wxString& label, const wxString& url)
{
	wxHyperlinkCtrl* link = new wxHyperlinkCtrl(parent, wxID_ANY, label, url);
	// A link that leads nowhere is shown off, its tool tip saying why.
	const wxString problem = hyperlinkProblem(url);
	if (!problem.empty())
	{
		link->Disable();
		link->SetToolTip(problem);
		return link;
	}
	link->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& evt) {
		if (!pathLaunchUrl(evt.GetURL()))
			Msgbox::Alert(wxString::Format(_("%s could not be opened: no program to show it could be started."), evt.GetURL()));
	});
	return link;
}

AboutBoxDlg::AboutBoxDlg(wxWindow* parent)
	: wxDialogWithHelpers(parent, formatWithAppName(_("About %s")))
{
	wxSizer& s = *GetSizer();
	m_bitmap = new wxStaticBitmap(this, wxID_ANY, wxBitmap(EmbeddedImage(Artwork_AboutPicture).Get()), wxDefaultPosition, wxDefaultSize, 0, L"staticBitmap");

	const wxString developers = wxString(L"The Quarn developers of the emulation core, the recompilers and the front end")
		+ creditList(_("Previous versions"), L"the authors of the earlier Quarn releases")
		+ creditList(_("Betatesting"), L"the Quarn test team")
		+ creditList(_("Webmasters"), L"the keepers of the Quarn website");
	const wxString contributors = wxString(L"Everyone who sent fixes, translations and reports to the project")
		+ creditList(_("Plugin Specialists"), L"the authors of the Quarn stand-in plugins")
		+ creditList(_("Special thanks to"), L"the people who document the console's hardware");

	wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 4);
	grid->AddGrowableCol(0);
	grid->AddGrowableCol(1);
	wxStaticText* devHead = new wxStaticText(this, wxID_ANY, _("Developers"));
	wxStaticText* conHead = new wxStaticText(this, wxID_ANY, _("Contributors"));
	windowSetFontBold(devHead);
	windowSetFontBold(conHead);
	wxStaticText* devText = new wxStaticText(this, wxID_ANY, developers);
	wxStaticText* conText = new wxStaticText(this, wxID_ANY, contributors);
	devText->Wrap(240);
	conText->Wrap(200);
	grid->Add(devHead, wxSizerFlags().Centre());
	grid->Add(conHead, wxSizerFlags().Centre());
	grid->Add(devText, SizerFlags::StdExpand());
	grid->Add(conText, SizerFlags::StdExpand());

	s.Add(m_bitmap, wxSizerFlags().Centre().Border(wxALL, 4));
	s.AddStretchSpacer();
	s.Add(grid, wxSizerFlags().Expand().Border(wxALL, 4));
	s.AddStretchSpacer();
	s.AddSpacer(4);

	wxStaticText* name = new wxStaticText(this, wxID_ANY, wxString::Format(L"%s %d.%d.%d", appGetName(), QUARN_VERSION_MAJOR,
		QUARN_VERSION_MINOR, QUARN_VERSION_PATCH));
	windowSetFontBold(name);
	s.Add(name, wxSizerFlags().Centre());
	s.Add(new wxStaticText(this, wxID_ANY, _("A Playstation 2 Emulator")), wxSizerFlags().Centre());
	s.Add(hyperlinkLaunching(this, _("Quarn Official Website and Forums"), appWebsiteUrl), wxSizerFlags().Centre().Border(wxALL, 2));
	s.Add(hyperlinkLaunching(this, _("Quarn source code repository"), appSourceUrl), wxSizerFlags().Centre().Border(wxALL, 2));
	s.Add(new wxButton(this, wxID_OK, _("I've seen enough"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button"),
		wxSizerFlags().Centre().Border(wxALL, 8));

	// In client units: the frame's decoration is not known before the window manager tells it.
	Fit();
	SetMinClientSize(wxSize(-1, std::max(GetClientSize().GetHeight(), 400)));
	Fit();
}
