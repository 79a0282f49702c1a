// The widget layer's two base classes: a panel that owns a box sizer and makes labels and fields
// for itself, and a dialog built from a small options record that names itself "Dialog:" plus its
// dialog name, remembers where the user left it and offers the OK/Cancel/Apply row; and a check
// box with a wrapped note under it.
#pragma once

#include "gui/wxGuiTools.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

struct DialogCreationOptions
{
	wxSize MinimumSize = wxDefaultSize;
	int BoxSizerOrient = wxVERTICAL;  // 0: no sizer
	bool Resize = false;
	bool ContextHelp = false;
	bool Caption = true;
	bool MinimizeBox = false;
	bool MaximizeBox = false;
	bool SystemMenu = true;
	bool CloseBox = true;

	long GetWxWindowFlags() const;
	DialogCreationOptions SetCloseBox(bool on = true) const
	{
		DialogCreationOptions copy(*this);
		copy.CloseBox = on;
		return copy;
	}
	DialogCreationOptions SetCaption(bool on = true) const
	{
		DialogCreationOptions copy(*this);
		copy.Caption = on;
		return copy;
	}
};

class wxDialogWithHelpers : public wxDialog
{
public:
	wxDialogWithHelpers();
	wxDialogWithHelpers(wxWindow* parent, const wxString& title, const DialogCreationOptions& options = DialogCreationOptions());
	~wxDialogWithHelpers() override;

	bool Destroy() override;
	bool Show(bool show = true) override;
	int ShowModal() override;
	int GetCharHeight() const override;

	virtual void SmartCenterFit();
	// A dialog with a name remembers its position under "DialogPositions".
	virtual wxString GetDialogName() const { return wxString(); }

	virtual wxStaticText& StaticTextCentered(const wxString& label);
	virtual WrappingLabel& Text(const wxString& label);
	virtual HeadingLabel& Heading(const wxString& label);

	void AddOkCancel(wxSizer* sizer = nullptr, bool hasApply = false);
	wxDialogWithHelpers& SetMinWidth(int newWidth);
	wxDialogWithHelpers& SetMinHeight(int newHeight);
	// The rectangle remembered when the dialog was last shown.
	const wxRect& RememberedRect() const { return m_rect; }

protected:
	void Init(const DialogCreationOptions& options);
	void RememberPosition();

	bool m_hasContextHelp = false;
	wxBoxSizer* m_extraButtonSizer = nullptr;
	wxRect m_rect;
};

class wxPanelWithHelpers : public wxPanel
{
public:
	wxPanelWithHelpers() = default;
	wxPanelWithHelpers(wxWindow* parent, wxOrientation orient);
	wxPanelWithHelpers(wxWindow* parent, wxOrientation orient, const wxString& staticBoxLabel);

	wxPanelWithHelpers* AddFrame(const wxString& label);
	HeadingLabel& Heading(const wxString& label);
	WrappingLabel& Text(const wxString& label);
	wxStaticText& StaticText(const wxString& label);
	wxTextCtrl* TextField(int digits, const wxString& text = wxEmptyString);
	virtual wxPanelWithHelpers& SetMinWidth(int newWidth);
};

class CheckBoxWithNote : public wxPanelWithHelpers
{
public:
	CheckBoxWithNote(wxPanelWithHelpers* parent, const wxString& checkLabel, const wxString& subText = wxEmptyString,
		int flags = wxCHK_2STATE);

	CheckBoxWithNote& SetValue(bool val);
	CheckBoxWithNote& SetIndeterminate();
	CheckBoxWithNote& SetToolTip(const wxString& tip);
	CheckBoxWithNote& SetTightNote();
	bool GetValue() const { return m_checkbox->GetValue(); }
	wxCheckBox& GetCheckBox() const { return *m_checkbox; }

protected:
	void OnCheckpartCommand(wxCommandEvent& evt);

	wxCheckBox* m_checkbox;
	WrappingLabel* m_label = nullptr;
	wxSizerItem* m_labelItem = nullptr;
};

// One choice of a RadioGroupPanel; SomeInt and SomePtr are the caller's own.
struct RadioPanelItem
{
	wxString Label;
	wxString SubText;
	wxString ToolTip;
	int SomeInt = 0;
	void* SomePtr = nullptr;

	RadioPanelItem(const wxString& label, const wxString& subtext = wxEmptyString, const wxString& tooltip = wxEmptyString)
		: Label(label), SubText(subtext), ToolTip(tooltip)
	{
	}
};

// Radio buttons, each with a wrapped explanation under it.
class RadioGroupPanel : public wxPanelWithHelpers
{
public:
	RadioGroupPanel(wxWindow* parent, const RadioPanelItem* items, size_t count);

	RadioGroupPanel& Append(const RadioPanelItem& item);
	void Realize();
	RadioGroupPanel& SetSelection(int index);
	// The first checked button; 0 when none is or before Realize.
	unsigned GetSelection() const;
	RadioGroupPanel& SetDefaultItem(int index);
	RadioGroupPanel& EnableItem(int index, bool enable = true);
	wxRadioButton* GetButton(int index) const;
	WrappingLabel* GetSubText(int index) const;
	int GetDefaultItem() const { return m_DefaultIdx; }

protected:
	void ApplyDefaultItem(int index, bool isDefault);

	std::vector<RadioPanelItem> m_buttonStrings;
	std::vector<wxRadioButton*> m_buttons;
	std::vector<WrappingLabel*> m_labels;
	bool m_IsRealized = false;
	int m_Indentation = 23;
	int m_DefaultIdx = -1;
	int m_ExtraVerticalSpace = 0;
};

void windowSetMinWidth(wxWindow* window, int width);
// Gives the window the client size its sizer needs (at least its minimum width), at most the work
// area of its display less room for the window manager's decorations, and keeps that as its
// minimum client size: decorations that become known only once the window is shown never take
// room from the content. With growOnly the window keeps a larger client size it already has.
void windowFitToDisplay(wxTopLevelWindow* window, bool growOnly = false);
void windowSetFontBold(wxWindow* window);
void textCtrlFitDigits(wxTextCtrl* ctrl, int digits);
