// Text wrapping, self-wrapping labels, line writer, font helpers and the busy cursor.
#include "gui/wxGuiTools.h"
#include "Utilities/Console.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace
{
// Breaks text into lines that fit a pixel width, paints such text in labels and switches the
// cursor during work. TextWrapper asks the character tests where a line may break and hands
// finished lines to its output hooks. WrappingLabel keeps the raw and the wrapped text side by
// side: resizing and painting refresh the wrapped copy when the usable width changes, and layout
// asks for the height through DoGetBestSize. Painting passes the result to WindowTextWriter, which
// places each line below the last. Busy scopes share one stack of levels, so they must end in
// reverse order of creation.
struct Range
{
	uint32_t lo, hi;
};

const Range cjkRanges[] = {
	{0x2E80, 0x2EFE}, {0x2F00, 0x2FDE}, {0x3000, 0x303E}, {0x3040, 0x309F}, {0x30A0, 0x30FF}, {0x3190, 0x319E},
	{0x31C0, 0x31EE}, {0x3400, 0x4DBE}, {0x4E00, 0x9FCE}, {0xAC00, 0xD7AE}, {0xF900, 0xFAFE}, {0xFF00, 0xFFEE},
	{0x20000, 0x2A6DE},
};

// May not begin a line.
const uint32_t noLineStart[] = {
	0x2019, 0x201D, 0x2026, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x301B,
	0x301C, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x309D, 0x309E,
	0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC,
	0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF0C, 0xFF0D, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF64, 0xFF65,
};
static_assert(sizeof(noLineStart) / sizeof(noLineStart[0]) == 56, "56 characters may not begin a line");

// May not end a line.
const uint32_t noLineEnd[] = {
	0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x301A, 0x301D, 0xFF08, 0xFF3B, 0xFF5B,
};
static_assert(sizeof(noLineEnd) / sizeof(noLineEnd[0]) == 14, "14 characters may not end a line");

template <size_t N>
bool inSet(const uint32_t (&set)[N], uint32_t c)
{
	return std::find(set, set + N, c) != set + N;
}

std::vector<int>& cursorStack()
{
	static std::vector<int> stack;
	return stack;
}

void showCursor(int level)
{
	// Created on the first call, because a toolkit cursor cannot be made before the toolkit is
	// initialised.
	static const wxCursor arrowWait(wxCURSOR_ARROWWAIT);
	const wxCursor& cursor = level == 1 ? arrowWait : level == 2 ? *wxHOURGLASS_CURSOR : *wxSTANDARD_CURSOR;
	wxSetCursor(cursor);
}
} // namespace

bool textIsCjk(uint32_t c)
{
	for (const Range& r : cjkRanges)
	{
		if (c >= r.lo && c <= r.hi)
			return true;
	}
	return false;
}

bool textCjkNoLineStart(uint32_t c)
{
	return inSet(noLineStart, c);
}

bool textCjkNoLineEnd(uint32_t c)
{
	return inSet(noLineEnd, c);
}

// --------------------------------------------------------------------------------------
//  TextWrapper
// --------------------------------------------------------------------------------------

int TextWrapper::MeasureWidth(const wxWindow* window, const wxString& text) const
{
	return window ? window->GetTextExtent(text).GetWidth() : int(text.length());
}

// Adds one character at a time and, once the line is too wide, cuts it at the last candidate and
// resumes from there. With no window, where width counts characters, "aaa bbb" at width 5 gets too
// wide at the second b (6 characters), is cut at index 3 and gives "aaa" and "bbb". A word without
// a candidate runs over the width.
TextWrapper& TextWrapper::Wrap(const wxWindow* window, const wxString& text, int width)
{
	const std::wstring chars = text.ToStdWstring();
	const size_t count = chars.size();
	m_text.clear();
	m_linecount = 0;

	wxString line;
	size_t lineStart = 0;
	long candidate = -1;
	bool wrapped = false;
	size_t prefix = 0;  // length of the indent at the start of line

	// The indent goes only on lines that continue a wrapped one; after a newline in the text,
	// wrapped is false and the line starts empty.
	const auto newLine = [&](size_t start) {
		OnNewLine();
		lineStart = start;
		candidate = -1;
		line = wrapped ? m_indent : wxString();
		prefix = line.length();
	};
	const auto output = [&](const wxString& text) {
		OnOutputLine(text);
		++m_linecount;
	};

	size_t i = 0;
	while (i < count)
	{
		const uint32_t c = uint32_t(chars[i]);
		if (c == L'\n')
		{
			output(line);
			wrapped = false;
			newLine(i + 1);
			++i;
			continue;
		}
		// Outside CJK only a space, comma or slash is a candidate. A CJK character is one itself
		// unless it may not begin a line or its predecessor may not end one; the lineStart test
		// also keeps index -1 from being read.
		if (!textIsCjk(c))
		{
			if (c == L' ' || c == L',' || c == L'/')
				candidate = long(i);
		}
		else if (!textCjkNoLineStart(c) && (i == lineStart || !textCjkNoLineEnd(uint32_t(chars[i - 1]))))
			candidate = long(i);
		line += wxUniChar(c);

		// The candidate must lie past lineStart: cutting at lineStart itself would output an empty
		// line and resume at the same index forever.
		if (width >= 0 && candidate > long(lineStart) && MeasureWidth(window, line) > width)
		{
			output(line.Left(prefix + (size_t(candidate) - lineStart)));
			wrapped = true;
			// A space at the cut is dropped; any other candidate character opens the next line.
			const size_t next = chars[size_t(candidate)] == L' ' ? size_t(candidate) + 1 : size_t(candidate);
			newLine(next);
			i = next;
			continue;
		}
		++i;
	}
	// The last line is output even when empty, so an empty text still counts as one line.
	output(line);
	return *this;
}

void TextWrapper::SetToolTipWrapped(wxWindow* window, const wxString& text)
{
	// A null window is ignored, which lets callers pass an optional label unchecked.
	if (window)
		window->SetToolTip(wrapTextForWindow(window, text));
}

wxString wrapTextForWindow(const wxWindow* window, const wxString& text)
{
	if (!window)
		return text;
	// A display 1920 wide gives min(600, 1440) = 600; one 640 wide gives 480.
	const int width = std::min(600, wxGetDisplaySize().GetWidth() * 3 / 4);
	return TextWrapper().Wrap(window, text, width).GetResult();
}

// --------------------------------------------------------------------------------------
//  WrappingLabel, HeadingLabel
// --------------------------------------------------------------------------------------

WrappingLabel::WrappingLabel(wxWindow* parent, const wxString& label, long alignment)
	: wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, L"control")
	, m_label(label)
	, m_align(alignment)
{
	wxControl::SetLabel(label);
	SetBackgroundStyle(wxBG_STYLE_SYSTEM);
	Bind(wxEVT_PAINT, &WrappingLabel::OnPaint, this);
	Bind(wxEVT_SIZE, &WrappingLabel::OnResize, this);
	SetInitialSize();
}

void WrappingLabel::SetLabel(const wxString& label)
{
	wxControl::SetLabel(label);
	m_label = label;
	// Forced, since the width has not changed and the unforced call would return early with the
	// old text still wrapped.
	UpdateWrapping(true);
	InvalidateBestSize();
	Refresh();
}

WrappingLabel& WrappingLabel::SetThreeLines()
{
	m_heightInLines = 3;
	SetMinSize(wxSize(GetMinSize().GetWidth(), 3 * lineHeight(this) + 2 * m_paddingPixV));
	return *this;
}

WrappingLabel& WrappingLabel::Unwrapped()
{
	m_autowrap = false;
	UpdateWrapping(true);
	return *this;
}

void WrappingLabel::UpdateWrapping(bool force)
{
	if (!m_autowrap)
	{
		m_wrapped = m_label;
		return;
	}
	const int width = GetSize().GetWidth();
	// The percentage padding is taken on both sides: a heading 200 wide with 4 pixels and 8%
	// leaves 200 - 8 - 32 = 160.
	const int wrapWidth = width - 2 * m_paddingPixH - 2 * int(width * m_paddingPctH);
	if (!force && wrapWidth == m_wrappedWidth)
		return;
	m_wrappedWidth = wrapWidth;
	// Too narrow to lay out yet: the earlier wrapped text stays. A negative width must not reach
	// the wrapper, which would take it as "never wrap".
	if (wrapWidth <= 1)
		return;
	const wxString fresh = TextWrapper().Wrap(this, m_label, wrapWidth).GetResult();
	if (fresh != m_wrapped)
	{
		m_wrapped = fresh;
		Refresh();
	}
}

wxSize WrappingLabel::DoGetBestSize() const
{
	// A label on a hidden page keeps whatever width it had last: only a shown one's width counts.
	bool shown = true;
	// The walk stops before the top-level window, so labels in a dialog that is not on screen yet
	// still count as shown.
	for (const wxWindow* w = this; w && !w->IsTopLevel(); w = w->GetParent())
		shown = shown && w->IsShown();
	wxSize size;
	if (m_autowrap && shown && GetSize().GetWidth() > 2 * m_paddingPixH + 1)
	{
		// Laid out already: the height the text needs at the width it was given.
		const int width = GetSize().GetWidth();
		wxClientDC dc(const_cast<WrappingLabel*>(this));
		dc.SetFont(GetFont());
		const int wrapWidth = width - 2 * m_paddingPixH - 2 * int(width * m_paddingPctH);
		const int h = dc.GetMultiLineTextExtent(TextWrapper().Wrap(this, m_label, wrapWidth).GetResult()).GetHeight();
		return wxSize(width, h + 2 * m_paddingPixV + 2 * int(h * m_paddingPctV));
	}
	if (m_autowrap)
	{
		// The smallest positive minimum width up the parents, 8 pixels less per level.
		int available = 0, n = 0;
		// With no minimum of its own and a parent two levels up with a minimum of 500, the label
		// gets 500 - 16 = 484. If no level has a positive minimum, 66% of the display less 16
		// pixels per level is used.
		for (const wxWindow* w = this; w && !w->IsTopLevel(); w = w->GetParent(), ++n)
		{
			const int minWidth = w->GetMinWidth() - 8 * n;
			if (minWidth > 0 && (available == 0 || minWidth < available))
				available = minWidth;
		}
		if (available == 0)
			available = int(wxGetDisplaySize().GetWidth() * 0.66) - 16 * n;
		const int wrapWidth = available - 2 * int(available * m_paddingPctH) - 2 * m_paddingPixH;
		wxClientDC dc(const_cast<WrappingLabel*>(this));
		dc.SetFont(GetFont());
		size = dc.GetMultiLineTextExtent(TextWrapper().Wrap(this, m_label, wrapWidth).GetResult());
	}
	else
	{
		wxClientDC dc(const_cast<WrappingLabel*>(this));
		dc.SetFont(GetFont());
		size = dc.GetMultiLineTextExtent(m_label);
	}
	const int w = size.GetWidth(), h = size.GetHeight();
	return wxSize(w + 2 * m_paddingPixH + 2 * int(w * m_paddingPctH), h + 2 * m_paddingPixV + 2 * int(h * m_paddingPctV));
}

void WrappingLabel::OnResize(wxSizeEvent& evt)
{
	UpdateWrapping(false);
	// Alignment depends on the size, so a repaint is needed even when the line breaks stay the
	// same.
	Refresh();
	evt.Skip();
}

void WrappingLabel::OnPaint(wxPaintEvent&)
{
	// Must exist before the early return: a paint handler that creates no paint context leaves the
	// area invalid on some platforms, and paint events keep coming.
	wxPaintDC dc(this);
	const wxSize client = GetClientSize();
	if (client.GetWidth() <= 0)
		return;
	dc.SetFont(GetFont());
	dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : *wxLIGHT_GREY);
	// Picks up a padding changed without a size event, as in HeadingLabel's constructor; at an
	// unchanged width it returns at once.
	if (m_autowrap)
		UpdateWrapping(false);
	const wxString& text = m_autowrap ? m_wrapped : m_label;
	const int textHeight = dc.GetMultiLineTextExtent(text).GetHeight();
	const int y = (m_align & wxALIGN_CENTER_VERTICAL) ? (client.GetHeight() - textHeight) / 2
		: int(client.GetHeight() * m_paddingPctV) + m_paddingPixV;
	WindowTextWriter(dc, m_align).SetY(y).WriteLines(text);
}

HeadingLabel::HeadingLabel(wxWindow* parent, const wxString& label)
	: WrappingLabel(parent, label, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL)
{
	// The base constructor has already run with the default padding, so these values take effect
	// only from here on.
	m_paddingPixH = 4;
	m_paddingPixV = 1;
	m_paddingPctH = 0.08;
	SetInitialSize();
}

// --------------------------------------------------------------------------------------
//  WindowTextWriter, fonts, busy cursor
// --------------------------------------------------------------------------------------

WindowTextWriter& WindowTextWriter::WriteLine(const wxString& text)
{
	const wxSize extent = m_dc.GetTextExtent(text);
	int x = m_curpos.x;
	// Centring wins when both flags are set. Both cases measure from the full width of the context
	// and ignore m_curpos.x.
	if (m_align & wxALIGN_CENTER_HORIZONTAL)
		x = (m_dc.GetSize().GetWidth() - extent.GetWidth()) / 2;
	else if (m_align & wxALIGN_RIGHT)
		x = m_dc.GetSize().GetWidth() - extent.GetWidth();
	m_dc.DrawText(text, x, m_curpos.y);
	// An empty text measures 0 high: a blank line still takes a line's height.
	m_curpos.y += (text.empty() ? m_dc.GetCharHeight() : extent.GetHeight()) + m_leading;
	return *this;
}

// Splits at each newline; a text ending in one is followed by a blank line, and an empty text
// writes one blank line.
WindowTextWriter& WindowTextWriter::WriteLines(const wxString& text)
{
	size_t start = 0;
	for (;;)
	{
		const size_t nl = text.find(L'\n', start);
		WriteLine(text.substr(start, nl == wxString::npos ? wxString::npos : nl - start));
		if (nl == wxString::npos)
			break;
		start = nl + 1;
	}
	return *this;
}

wxFont fontMakeFixedWidth(int points, wxFontWeight weight)
{
	return wxFont(points, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, weight, false, L"Lucida Console");
}

int lineHeight(const wxWindow* window)
{
	return window->GetCharHeight() + 1;
}

int listColumnWidth(const wxWindow* list, int width, const wxString& title, const std::vector<wxString>& cells)
{
	// Room for the header's and the cell's own padding (and a sort mark).
	constexpr int headerPadding = 24, cellPadding = 16;
	// Only ever widens: a width of 60 with a title of 50 pixels becomes 74, and a cell of 70 then
	// makes it 86.
	width = std::max(width, list->GetTextExtent(title).GetWidth() + headerPadding);
	for (const wxString& cell : cells)
		width = std::max(width, list->GetTextExtent(cell).GetWidth() + cellPadding);
	return width;
}

// Pushes the higher of the new and the current level, so the top is always the level shown and
// each destructor has one entry to pop. Level 1 inside level 2 pushes 2 again and leaves the
// cursor alone.
BusyCursorScope::BusyCursorScope(int level)
{
	std::vector<int>& stack = cursorStack();
	const int top = stack.empty() ? 0 : stack.back();
	if (top < level)
	{
		showCursor(level);
		stack.push_back(level);
	}
	else
		stack.push_back(top);
}

BusyCursorScope::~BusyCursorScope()
{
	std::vector<int>& stack = cursorStack();
	if (stack.empty())
		return;
	const int popped = stack.back();
	stack.pop_back();
	// The entry is popped first, so the stack stays balanced even when the application object is
	// gone and no cursor can be set.
	if (!wxTheApp)
		return;
	if (stack.empty())
		showCursor(0);
	else if (stack.back() != popped)
		showCursor(stack.back());
}

int BusyCursorScope::CurrentLevel()
{
	return cursorStack().empty() ? 0 : cursorStack().back();
}
