// The About box and its picture.
#include "gui/AboutBoxDlg.h"
#include "gui/AppConfig.h"

#include "System/PendingUnits.h"

#include "Utilities/Path.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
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

wxHyperlinkCtrl* hyperlinkLaunching(wxWindow* parent, const wxString& label, const wxString& url)
{
	wxHyperlinkCtrl* link = new wxHyperlinkCtrl(parent, wxID_ANY, label, url);
	link->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& evt) { pathLaunchUrl(evt.GetURL()); });
	return link;
}

wxBitmap aboutBoxPicture()
{
	// A night-blue band with a ring of four coloured discs around the program's initial.
	const int w = 360, h = 120;
	wxBitmap bitmap(w, h, 24);
	wxMemoryDC dc(bitmap);
	dc.GradientFillLinear(wxRect(0, 0, w, h), wxColour(14, 20, 48), wxColour(40, 64, 128), wxSOUTH);
	std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
	if (gc)
	{
		const wxColour discs[] = {wxColour(64, 200, 140), wxColour(230, 80, 90), wxColour(240, 170, 60), wxColour(110, 140, 250)};
		const double cx = 70, cy = h / 2.0;
		gc->SetPen(wxPen(wxColour(220, 228, 255), 5));
		gc->SetBrush(*wxTRANSPARENT_BRUSH);
		gc->DrawEllipse(cx - 38, cy - 38, 76, 76);
		gc->StrokeLine(cx + 14, cy + 14, cx + 40, cy + 40);
		const double offsets[4][2] = {{0, -26}, {26, 0}, {0, 26}, {-26, 0}};
		gc->SetPen(*wxTRANSPARENT_PEN);
		for (int i = 0; i < 4; i++)
		{
			gc->SetBrush(wxBrush(discs[i]));
			gc->DrawEllipse(cx + offsets[i][0] - 7, cy + offsets[i][1] - 7, 14, 14);
		}
		gc->SetFont(wxFont(wxFontInfo(34).Bold().Family(wxFONTFAMILY_SWISS)), wxColour(236, 240, 255));
		gc->DrawText(appGetName(), 130, cy - 28);
	}
	dc.SelectObject(wxNullBitmap);
	return bitmap;
}

AboutBoxDlg::AboutBoxDlg(wxWindow* parent)
	: wxDialogWithHelpers(parent, formatWithAppName(_("About %s")))
{
	wxSizer& s = *GetSizer();
	m_bitmap = new wxStaticBitmap(this, wxID_ANY, aboutBoxPicture(), wxDefaultPosition, wxDefaultSize, 0, L"staticBitmap");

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

	wxStaticText* name = new wxStaticText(this, wxID_ANY, appGetName());
	windowSetFontBold(name);
	s.Add(name, wxSizerFlags().Centre());
	s.Add(new wxStaticText(this, wxID_ANY, _("A Playstation 2 Emulator")), wxSizerFlags().Centre());
	s.Add(hyperlinkLaunching(this, _("Quarn Official Website and Forums"), appWebsiteUrl), wxSizerFlags().Centre().Border(wxALL, 2));
	s.Add(hyperlinkLaunching(this, _("Quarn source code repository"), appSourceUrl), wxSizerFlags().Centre().Border(wxALL, 2));
	s.Add(new wxButton(this, wxID_OK, _("I've seen enough"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button"),
		wxSizerFlags().Centre().Border(wxALL, 8));

	Fit();
	SetMinHeight(std::max(GetSize().GetHeight(), 400));
	Fit();
}
