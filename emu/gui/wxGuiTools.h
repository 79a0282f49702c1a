// Small pieces under the widget layer: the word wrapper (with the line-break rules of Japanese
// text), the self-wrapping labels, a line writer for device contexts, the sizer-flag presets, font
// and size helpers and the busy cursor.
#pragma once

#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/window.h>

#include <memory>
#include <vector>

class TextWrapper
{
public:
	explicit TextWrapper(const wxString& indent = wxEmptyString) : m_indent(indent) {}
	virtual ~TextWrapper() = default;

	// Wraps text to width pixels measured with the window's font (a negative width never wraps).
	TextWrapper& Wrap(const wxWindow* window, const wxString& text, int width);
	const wxString& GetResult() const { return m_text; }

	// Wraps the text for a tool tip of the window.
	static void SetToolTipWrapped(wxWindow* window, const wxString& text);

protected:
	virtual void OnOutputLine(const wxString& line) { m_text += line; }
	virtual void OnNewLine() { m_text += L"\n"; }

	// Width of the text in pixels; the text's length when there is no window.
	virtual int MeasureWidth(const wxWindow* window, const wxString& text) const;

	wxString m_indent;
	wxString m_text;
	int m_linecount = 0;
};

// The text wrapped with the window's font to the smaller of 600 pixels and 3/4 of the display.
wxString wrapTextForWindow(const wxWindow* window, const wxString& text);

// CJK classes of the wrapper.
bool textIsCjk(uint32_t c);
bool textCjkNoLineStart(uint32_t c);
bool textCjkNoLineEnd(uint32_t c);

// An owner-drawn static text that re-wraps itself to its width.
class WrappingLabel : public wxControl
{
public:
	WrappingLabel(wxWindow* parent, const wxString& label, long alignment = 0);

	void SetLabel(const wxString& label) override;
	WrappingLabel& SetThreeLines();
	WrappingLabel& Unwrapped();
	const wxString& GetWrappedLabel() const { return m_wrapped; }
	// Re-wraps to the current width (or always when forced).
	void UpdateWrapping(bool force);

protected:
	wxSize DoGetBestSize() const override;
	void OnPaint(wxPaintEvent& evt);
	void OnResize(wxSizeEvent& evt);

	wxString m_label;
	wxString m_wrapped;
	long m_align;
	bool m_autowrap = true;
	int m_wrappedWidth = -1;
	int m_heightInLines = 1;
	int m_paddingPixH = 7;
	int m_paddingPixV = 1;
	double m_paddingPctH = 0;
	double m_paddingPctV = 0;
};

// A centred heading: alignment centred both ways, padding 4 by 1 pixels and 8% of the width.
class HeadingLabel : public WrappingLabel
{
public:
	HeadingLabel(wxWindow* parent, const wxString& label);
	// Width available for the text in a control of the given width.
	int WrapWidthFor(int width) const
	{
		return width - 2 * m_paddingPixH - 2 * int(width * m_paddingPctH);
	}
};

// Draws lines of text into a device context with the alignment (0x100 centre, 0x200 right).
class WindowTextWriter
{
public:
	explicit WindowTextWriter(wxDC& dc, long align = 0x900) : m_dc(dc), m_align(align) {}
	WindowTextWriter& WriteLine(const wxString& text);
	WindowTextWriter& WriteLines(const wxString& text);
	WindowTextWriter& SetY(int y)
	{
		m_curpos.y = y;
		return *this;
	}

private:
	wxDC& m_dc;
	long m_align;
	wxPoint m_curpos{0, 0};
	int m_leading = 0;
};

struct SizerFlags
{
	static wxSizerFlags StdExpand() { return wxSizerFlags().Expand().Border(wxALL, 4); }
	static wxSizerFlags StdButton() { return wxSizerFlags().Align(wxALIGN_RIGHT).Border(wxALL, 4); }
	static wxSizerFlags SubGroup() { return wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2); }
};

// "Lucida Console" of the modern family at the size and weight.
wxFont fontMakeFixedWidth(int points, wxFontWeight weight);
// The height of the window's font plus 1.
int lineHeight(const wxWindow* window);
// A report list's column width: the given width, widened so that the title and each of the
// cells show whole in the list's font.
int listColumnWidth(const wxWindow* list, int width, const wxString& title, const std::vector<wxString>& cells = {});

// Busy cursor levels: 0 arrow, 1 arrow with hourglass, 2 hourglass. Scopes nest; an inner scope
// of a lower level changes nothing.
class BusyCursorScope
{
public:
	explicit BusyCursorScope(int level);
	~BusyCursorScope();
	BusyCursorScope(const BusyCursorScope&) = delete;
	BusyCursorScope& operator=(const BusyCursorScope&) = delete;

	// The level shown now (0 with no scope).
	static int CurrentLevel();
};
