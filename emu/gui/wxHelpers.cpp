// Panels and dialogs with helpers.
#include "gui/wxHelpers.h"

#include "gui/IniInterface.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/cshelp.h>
#include <wx/display.h>
#include <wx/statbox.h>

#include <algorithm>

// Builds dialogs and panels out of toolkit controls, sizes them to their content and keeps dialog
// positions in the configuration. Showing a dialog first fits it to the display, then applies a
// stored size and position or centres it; destroying it stores the rectangle if it has changed
// since it was shown. The factory methods create children that the window owns but leave adding
// them to a sizer to the caller. A radio group collects its items first and creates controls in
// Realize, so calls that touch its buttons have an effect only afterwards.
long DialogCreationOptions::GetWxWindowFlags() const
{
	long style = 0;
	if (Resize)
		style |= wxRESIZE_BORDER;
	if (Caption)
		style |= wxCAPTION;
	if (MinimizeBox)
		style |= wxMINIMIZE_BOX;
	if (MaximizeBox)
		style |= wxMAXIMIZE_BOX;
	if (SystemMenu)
		style |= wxSYSTEM_MENU;
	if (CloseBox)
		style |= wxCLOSE_BOX;
	return style;
}

// --------------------------------------------------------------------------------------
//  wxDialogWithHelpers
// --------------------------------------------------------------------------------------

wxDialogWithHelpers::wxDialogWithHelpers()
{
	// The base's default constructor creates no window and no sizer is set here; only the handlers
	// are prepared.
	Init(DialogCreationOptions());
}

wxDialogWithHelpers::wxDialogWithHelpers(wxWindow* parent, const wxString& title, const DialogCreationOptions& options)
	: wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, options.GetWxWindowFlags(), L"dialog")
{
	// Orientation 0 leaves the dialog without a sizer; any other value except wxHORIZONTAL gives a
	// vertical one.
	if (options.BoxSizerOrient != 0)
	{
		SetSizer(new wxBoxSizer(options.BoxSizerOrient == wxHORIZONTAL ? wxHORIZONTAL : wxVERTICAL));
		GetSizer()->AddSpacer(4);
	}
	Init(options);
	SetMinSize(options.MinimumSize);
}

wxDialogWithHelpers::~wxDialogWithHelpers() = default;

void wxDialogWithHelpers::Init(const DialogCreationOptions& options)
{
	if (options.MinimizeBox)
		SetExtraStyle(GetExtraStyle() & ~wxTOPLEVEL_EX_DIALOG);
	m_hasContextHelp = options.ContextHelp;
	// The help provider is shared by the whole process, and Set hands back the previous one, which
	// the caller has to delete.
	if (m_hasContextHelp)
		delete wxHelpProvider::Set(new wxSimpleHelpProvider);

	// A modal dialog must outlive its ShowModal call, so only a modeless one destroys itself here,
	// which also stores its position. The toolkit delays the deletion, so the rest of the event
	// processing still has a valid object.
	Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& evt) {
		evt.Skip();
		if (!IsModal())
			Destroy();
	});
	// Both buttons take the same close path. Handlers bound later run earlier, so a derived class
	// can act on a button first and must skip the event for the dialog to close.
	Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_OK);
	Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CANCEL);
	// Renamed after construction, so the derived class's name is the one used.
	CallAfter([this] {
		const wxString name = GetDialogName();
		if (!name.empty())
			SetName(L"Dialog:" + name);
	});
}

int wxDialogWithHelpers::GetCharHeight() const
{
	return wxDialog::GetCharHeight() + 1;
}

namespace
{
// Drops the remembered best size of every wrapping text below the window; false when there is none.
bool invalidateWrappedTexts(wxWindow* window)
{
	bool any = false;
	for (wxWindow* child : window->GetChildren())
	{
		// Top-level children, such as dialogs opened from this one, have their own layout and are
		// left out.
		if (child->IsTopLevel())
			continue;
		if (dynamic_cast<WrappingLabel*>(child))
		{
			child->InvalidateBestSize();
			any = true;
		}
		// The recursive call stands first, since with any first the short-circuit would skip the
		// remaining subtrees after one hit.
		any = invalidateWrappedTexts(child) || any;
	}
	return any;
}

// Lays out every window below with a sizer: a page whose size did not change gets no size event.
void layoutTree(wxWindow* window)
{
	for (wxWindow* child : window->GetChildren())
	{
		if (child->IsTopLevel())
			continue;
		// The parent is laid out before its children, because each child divides up the size it
		// has just been given.
		if (child->GetSizer())
			child->Layout();
		layoutTree(child);
	}
}
} // namespace

void windowFitToDisplay(wxTopLevelWindow* window, bool growOnly)
{
	wxSizer* sizer = window->GetSizer();
	if (!sizer)
	{
		window->Fit();
		return;
	}
	// A window that lies on no display is fitted to the first one.
	const int index = wxDisplay::GetFromWindow(window);
	const wxRect work = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
	const auto fit = [&] {
		wxSize need = sizer->GetMinSize();
		// In client units: the window's minimum holds its frame too, and the last pass set it.
		need.x = std::max(need.x, window->GetMinClientSize().x);
		if (growOnly)
			need.IncTo(window->GetClientSize());
		// Leaves 16 by 64 pixels of the work area free: with 1920 by 1040 the client area is at
		// most 1904 by 976.
		const wxSize client(std::min(need.x, work.width - 16), std::min(need.y, work.height - 64));
		window->SetMinClientSize(client);
		window->SetClientSize(client);
		window->Layout();
		layoutTree(window);
		return client;
	};
	// Without wrapped texts this pass is the only one. Otherwise a second follows, and a third
	// only if the second came out at another size than the first.
	const wxSize first = fit();
	// Wrapped texts know their height once they have their width: a second pass makes room.
	if (invalidateWrappedTexts(window) && fit() != first)
		fit();
}

// Fits first, so that a stored size can override the fitted one and centring works with the final
// size. A stored position ends the method early; without one the dialog is centred.
void wxDialogWithHelpers::SmartCenterFit()
{
	windowFitToDisplay(this);
	const wxString name = GetDialogName();
	wxConfigBase* config = wxConfigBase::Get(false);
	if (!name.empty() && config)
	{
		// While recording is on, the configuration writes defaults back on reading, so a mere
		// look-up would create entries. Both the old setting and the old path are put back on
		// either way out.
		const bool recording = config->IsRecordingDefaults();
		config->SetRecordDefaults(false);
		const wxString oldPath = config->GetPath();
		{
			IniReader reader(config);
			IniGroupScope scope(reader, L"/DialogPositions");
			if (GetWindowStyle() & wxRESIZE_BORDER)
			{
				wxSize size = GetSize();
				reader.Entry(name + L"_Size", size, size);
				SetSize(size);
			}
			// Tested separately, because the absence of a stored position is what leads to
			// centring below.
			if (config->HasEntry(name + L"_Pos"))
			{
				wxPoint pos;
				reader.Entry(name + L"_Pos", pos, GetPosition());
				SetPosition(pos);
				config->SetPath(oldPath);
				config->SetRecordDefaults(recording);
				return;
			}
		}
		config->SetPath(oldPath);
		config->SetRecordDefaults(recording);
	}
	wxWindow* parent = GetParent();
	const wxSize size = GetSize();
	// The parent counts only when it is clearly larger in one direction: for a dialog of 400 by
	// 300 it must be wider than 600 or taller than 450.
	if (parent && (parent->GetSize().GetWidth() > size.GetWidth() * 1.5 || parent->GetSize().GetHeight() > size.GetHeight() * 1.5))
		CenterOnParent();
	else
		CenterOnScreen();
}

bool wxDialogWithHelpers::Show(bool show)
{
	if (show)
		SmartCenterFit();
	const bool result = wxDialog::Show(show);
	// The baseline for RememberPosition, taken once the dialog has its final place.
	if (show)
		m_rect = GetRect();
	return result;
}

int wxDialogWithHelpers::ShowModal()
{
	SmartCenterFit();
	// Taken before the call, which returns only when the dialog has ended.
	m_rect = GetRect();
	return wxDialog::ShowModal();
}

void wxDialogWithHelpers::RememberPosition()
{
	const wxString name = GetDialogName();
	wxConfigBase* config = wxConfigBase::Get(false);
	// An iconized window has no useful rectangle. An unchanged one is not stored either, so a
	// dialog the user never moved goes on being centred.
	if (IsIconized() || name.empty() || !config || GetRect() == m_rect)
		return;
	const wxString oldPath = config->GetPath();
	{
		IniWriter writer(config);
		IniGroupScope scope(writer, L"/DialogPositions");
		if (GetWindowStyle() & wxRESIZE_BORDER)
		{
			wxSize size = GetSize();
			writer.Entry(name + L"_Size", size);
		}
		wxPoint pos = GetPosition();
		writer.Entry(name + L"_Pos", pos);
	}
	config->SetPath(oldPath);
}

bool wxDialogWithHelpers::Destroy()
{
	// Has to come before the base call, while the window still has its geometry. The destructor
	// itself stores nothing.
	RememberPosition();
	return wxDialog::Destroy();
}

wxStaticText& wxDialogWithHelpers::StaticTextCentered(const wxString& label)
{
	return *new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL,
		L"staticText");
}

WrappingLabel& wxDialogWithHelpers::Text(const wxString& label)
{
	return *new WrappingLabel(this, label, wxALIGN_CENTER_HORIZONTAL);
}

HeadingLabel& wxDialogWithHelpers::Heading(const wxString& label)
{
	return *new HeadingLabel(this, label);
}

// A null sizer means the dialog's own, which must then exist.
void wxDialogWithHelpers::AddOkCancel(wxSizer* sizer, bool hasApply)
{
	wxSizer& target = sizer ? *sizer : *GetSizer();
	wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
	buttons->AddButton(new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
		wxDefaultValidator, L"button"));
	buttons->AddButton(new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
		wxDefaultValidator, L"button"));
	if (hasApply)
		buttons->AddButton(new wxButton(this, wxID_APPLY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
			wxDefaultValidator, L"button"));
	// Arranges the buttons in the platform's order, so every button has to be added before it.
	buttons->Realize();
	// Starts empty in the left column, for further buttons to be added after this call.
	m_extraButtonSizer = new wxBoxSizer(wxHORIZONTAL);
	if (m_hasContextHelp)
		SetExtraStyle(wxDIALOG_EX_CONTEXTHELP);
	wxFlexGridSizer* grid = new wxFlexGridSizer(2);
	grid->AddGrowableCol(0, 1);
	// Spare width is shared 1 to 15: of 160 pixels, 10 go to the left column and 150 to the
	// buttons.
	grid->AddGrowableCol(1, 15);
	grid->Add(m_extraButtonSizer, wxSizerFlags().Align(wxALIGN_LEFT));
	grid->Add(buttons, wxSizerFlags().Align(wxALIGN_CENTER_HORIZONTAL).Expand());
	target.Add(grid, SizerFlags::StdExpand());
}

// The sizer takes the window's own minimum, never the size its content needs now: a wrapping text
// is tall while it is still narrow, and a minimum taken then would keep that height.
wxDialogWithHelpers& wxDialogWithHelpers::SetMinWidth(int newWidth)
{
	SetMinSize(wxSize(newWidth, GetMinHeight()));
	if (wxSizer* sizer = GetSizer())
		sizer->SetMinSize(GetMinSize());
	return *this;
}

wxDialogWithHelpers& wxDialogWithHelpers::SetMinHeight(int newHeight)
{
	SetMinSize(wxSize(GetMinWidth(), newHeight));
	if (wxSizer* sizer = GetSizer())
		sizer->SetMinSize(GetMinSize());
	return *this;
}

// --------------------------------------------------------------------------------------
//  wxPanelWithHelpers, CheckBoxWithNote
// --------------------------------------------------------------------------------------

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, wxOrientation orient)
	: wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, L"panel")
{
	SetSizer(new wxBoxSizer(orient));
}

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, wxOrientation orient, const wxString& staticBoxLabel)
	: wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, L"panel")
{
	SetSizer(new wxStaticBoxSizer(orient, this, staticBoxLabel));
}

wxPanelWithHelpers* wxPanelWithHelpers::AddFrame(const wxString& label)
{
	wxSizer* old = GetSizer();
	// Detaches the old sizer without deleting it, which a plain SetSizer would do; it then moves
	// into the frame with its contents intact.
	SetSizer(nullptr, false);
	wxStaticBoxSizer* frame = new wxStaticBoxSizer(wxVERTICAL, this, label);
	if (old)
		frame->Add(old, wxSizerFlags().Expand());
	SetSizer(frame);
	return this;
}

HeadingLabel& wxPanelWithHelpers::Heading(const wxString& label)
{
	return *new HeadingLabel(this, label);
}

WrappingLabel& wxPanelWithHelpers::Text(const wxString& label)
{
	return *new WrappingLabel(this, label, wxALIGN_CENTER_HORIZONTAL);
}

wxStaticText& wxPanelWithHelpers::StaticText(const wxString& label)
{
	return *new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, L"staticText");
}

wxTextCtrl* wxPanelWithHelpers::TextField(int digits, const wxString& text)
{
	wxTextCtrl* ctrl = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"text");
	// The field is in no sizer yet, so this sets just the control's own minimum, which the sizer
	// reads once the caller adds it.
	textCtrlFitDigits(ctrl, digits);
	return ctrl;
}

wxPanelWithHelpers& wxPanelWithHelpers::SetMinWidth(int newWidth)
{
	SetMinSize(wxSize(newWidth, GetMinHeight()));
	if (wxSizer* sizer = GetSizer())
		sizer->SetMinSize(GetMinSize());
	return *this;
}

CheckBoxWithNote::CheckBoxWithNote(wxPanelWithHelpers* parent, const wxString& checkLabel, const wxString& subText, int flags)
	: wxPanelWithHelpers(parent, wxVERTICAL)
	, m_checkbox(new wxCheckBox(this, wxID_ANY, checkLabel, wxDefaultPosition, wxDefaultSize, flags, wxDefaultValidator,
		  L"check"))
{
	GetSizer()->Add(m_checkbox, SizerFlags::StdExpand());
	if (!subText.empty())
	{
		m_label = new WrappingLabel(this, subText);
		wxFlexGridSizer* grid = new wxFlexGridSizer(3);
		grid->AddGrowableCol(1);
		// Fills the first column and so indents the note by 23 pixels; the note sits in the
		// second, growing column and wraps to what is left.
		grid->AddSpacer(23);
		m_labelItem = grid->Add(m_label, wxSizerFlags().Expand().Border(wxBOTTOM, 8));
		GetSizer()->Add(grid, wxSizerFlags().Expand());
	}
	m_checkbox->Bind(wxEVT_CHECKBOX, &CheckBoxWithNote::OnCheckpartCommand, this);
}

CheckBoxWithNote& CheckBoxWithNote::SetValue(bool val)
{
	m_checkbox->SetValue(val);
	return *this;
}

CheckBoxWithNote& CheckBoxWithNote::SetIndeterminate()
{
	// The toolkit accepts this state only for a check box created with the three-state flag, so
	// the constructor's flags must include it.
	m_checkbox->Set3StateValue(wxCHK_UNDETERMINED);
	return *this;
}

CheckBoxWithNote& CheckBoxWithNote::SetToolTip(const wxString& tip)
{
	TextWrapper::SetToolTipWrapped(m_checkbox, tip);
	TextWrapper::SetToolTipWrapped(m_label, tip);
	return *this;
}

CheckBoxWithNote& CheckBoxWithNote::SetTightNote()
{
	// Reduces the space below the note from 8 pixels to 1; without a note there is no item to
	// change.
	if (m_labelItem)
		m_labelItem->SetBorder(1);
	Layout();
	return *this;
}

// Re-sends the click as the panel's own, so that handlers see the whole control as the source. The
// binding is on the inner check box and not on the panel, so the re-sent event does not come back
// here.
void CheckBoxWithNote::OnCheckpartCommand(wxCommandEvent& evt)
{
	evt.SetEventObject(this);
	evt.SetId(GetId());
	GetEventHandler()->ProcessEvent(evt);
}

RadioGroupPanel::RadioGroupPanel(wxWindow* parent, const RadioPanelItem* items, size_t count)
	: wxPanelWithHelpers(parent, wxVERTICAL)
{
	for (size_t i = 0; i < count; i++)
		Append(items[i]);
}

RadioGroupPanel& RadioGroupPanel::Append(const RadioPanelItem& item)
{
	// Items added after Realize are silently ignored, since their controls would never be created.
	if (!m_IsRealized)
		m_buttonStrings.push_back(item);
	return *this;
}

void RadioGroupPanel::Realize()
{
	// An empty group stays unrealized, so items can still be appended and a later call builds
	// them.
	if (m_buttonStrings.empty() || m_IsRealized)
		return;
	for (size_t i = 0; i < m_buttonStrings.size(); i++)
	{
		const RadioPanelItem& item = m_buttonStrings[i];
		// Only the first button carries the group flag; the ones after it join its group and
		// exclude each other.
		m_buttons.push_back(new wxRadioButton(this, wxID_ANY, item.Label, wxDefaultPosition, wxDefaultSize,
			i == 0 ? wxRB_GROUP : 0, wxDefaultValidator, L"radioButton"));
		// A null keeps m_labels in step with m_buttons, so one index serves both.
		m_labels.push_back(item.SubText.empty() ? nullptr : new WrappingLabel(this, item.SubText));
	}
	for (size_t i = 0; i < m_buttonStrings.size(); i++)
	{
		GetSizer()->Add(m_buttons[i], SizerFlags::StdExpand());
		if (m_labels[i])
		{
			GetSizer()->Add(m_labels[i], wxSizerFlags().Expand().Border(wxLEFT, m_Indentation));
			GetSizer()->AddSpacer(9 + m_ExtraVerticalSpace);
		}
		if (!m_buttonStrings[i].ToolTip.empty())
		{
			TextWrapper::SetToolTipWrapped(m_buttons[i], m_buttonStrings[i].ToolTip);
			TextWrapper::SetToolTipWrapped(m_labels[i], m_buttonStrings[i].ToolTip);
		}
	}
	m_IsRealized = true;
	// A default chosen before the buttons existed is marked now.
	if (m_DefaultIdx >= 0)
		ApplyDefaultItem(m_DefaultIdx, true);
}

RadioGroupPanel& RadioGroupPanel::SetSelection(int index)
{
	// Before Realize, or with an index out of range, there is no button and the call changes
	// nothing.
	if (wxRadioButton* button = GetButton(index))
		button->SetValue(true);
	return *this;
}

unsigned RadioGroupPanel::GetSelection() const
{
	for (size_t i = 0; i < m_buttons.size(); i++)
	{
		if (m_buttons[i]->GetValue())
			return unsigned(i);
	}
	// Also the answer when nothing is selected, so 0 does not prove that the first button is on.
	return 0;
}

// Changes only the look (bold and green, or the panel's own font and colour); the selection is
// left alone.
void RadioGroupPanel::ApplyDefaultItem(int index, bool isDefault)
{
	wxRadioButton* button = GetButton(index);
	if (!button)
		return;
	if (isDefault)
	{
		wxFont bold = GetFont();
		bold.SetWeight(wxFONTWEIGHT_BOLD);
		button->SetFont(bold);
		button->SetForegroundColour(wxColour(20, 128, 40));
	}
	else
	{
		button->SetFont(GetFont());
		button->SetForegroundColour(GetForegroundColour());
	}
}

RadioGroupPanel& RadioGroupPanel::SetDefaultItem(int index)
{
	if (index == m_DefaultIdx)
		return *this;
	// The old mark has to go while m_DefaultIdx still names it. A negative index then just leaves
	// no item marked.
	if (m_IsRealized && m_DefaultIdx >= 0)
		ApplyDefaultItem(m_DefaultIdx, false);
	m_DefaultIdx = index;
	if (m_IsRealized)
		ApplyDefaultItem(index, true);
	return *this;
}

RadioGroupPanel& RadioGroupPanel::EnableItem(int index, bool enable)
{
	if (wxRadioButton* button = GetButton(index))
		button->Enable(enable);
	// A disabled sub text paints itself in light grey, so it follows its button.
	if (WrappingLabel* label = GetSubText(index))
		label->Enable(enable);
	return *this;
}

wxRadioButton* RadioGroupPanel::GetButton(int index) const
{
	return index >= 0 && size_t(index) < m_buttons.size() ? m_buttons[index] : nullptr;
}

WrappingLabel* RadioGroupPanel::GetSubText(int index) const
{
	return index >= 0 && size_t(index) < m_labels.size() ? m_labels[index] : nullptr;
}

void windowSetMinWidth(wxWindow* window, int width)
{
	window->SetMinSize(wxSize(width, window->GetMinHeight()));
	// The sizer item keeps a minimum of its own, so it is updated too; otherwise the layout could
	// go on using the old width.
	if (wxSizerItem* item = window->GetContainingSizer() ? window->GetContainingSizer()->GetItem(window) : nullptr)
		item->SetMinSize(wxSize(width, item->GetMinSize().GetHeight()));
}

void windowSetFontBold(wxWindow* window)
{
	wxFont font = window->GetFont();
	font.SetWeight(wxFONTWEIGHT_BOLD);
	window->SetFont(font);
}

void textCtrlFitDigits(wxTextCtrl* ctrl, int digits)
{
	// Room for one digit more than asked plus 10 pixels: 4 digits of 7 pixels each give 5 * 7 + 10
	// = 45.
	const int width = ctrl->GetTextExtent(wxString(L'0', digits + 1)).GetWidth() + 10;
	windowSetMinWidth(ctrl, width);
}
