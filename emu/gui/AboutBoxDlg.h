// The About box: the program's picture, name, credits and project links.
#pragma once

#include "gui/wxHelpers.h"

#include <wx/bitmap.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>

// The project's addresses shown by the About box and the first-time wizard.
extern const wchar_t appWebsiteUrl[];
extern const wchar_t appSourceUrl[];
extern const wchar_t appConfigGuideUrl[];

// A hyperlink that opens its address through the desktop's launcher (the address passed as one
// argument, never through a shell).
// One that cannot lead anywhere here is shown disabled, the reason as its tool tip; a launch that
// fails says so in a box.
wxHyperlinkCtrl* hyperlinkLaunching(wxWindow* parent, const wxString& label, const wxString& url);
// Why the address cannot be opened here (one of our placeholders, a file not installed); empty
// when it can.
wxString hyperlinkProblem(const wxString& url);

// The About box's picture, drawn for this program.
wxBitmap aboutBoxPicture();

class AboutBoxDlg : public wxDialogWithHelpers
{
public:
	explicit AboutBoxDlg(wxWindow* parent = nullptr);
	wxString GetDialogName() const override { return GetNameStatic(); }
	static wxString GetNameStatic() { return L"AboutBox"; }

protected:
	wxStaticBitmap* m_bitmap;
};
