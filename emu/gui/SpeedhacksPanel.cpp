// The speed hacks page.
#include "gui/SpeedhacksPanel.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/statline.h>

namespace
{
// The button's id and the id filter of the constructor's wxEVT_BUTTON binding must be the same
// value, or a click would not reach OnRestoreDefaults.
constexpr int RestoreDefaultsId = 5108;

// Appends to the parent's own sizer, so the parent must already have one, and the order of the
// calls is the order on the page from top to bottom. The box is a child window, which wxWidgets
// deletes together with its parent.
CheckBoxWithNote* hackBox(wxPanelWithHelpers* parent, const wxString& label, const wxString& note, const wxString& tip)
{
	CheckBoxWithNote* box = new CheckBoxWithNote(parent, label, note);
	box->SetToolTip(tip);
	parent->GetSizer()->Add(box, wxSizerFlags().Expand());
	return box;
}

// A group with a titled box inside a column.
wxPanelWithHelpers* group(wxWindow* column, const wxString& title)
{
	// The column is the parent window and not just a place in the layout, so disabling a column in
	// EnableHackGroups also greys everything inside its groups.
	wxPanelWithHelpers* panel = new wxPanelWithHelpers(column, wxVERTICAL, title);
	column->GetSizer()->Add(panel, wxSizerFlags().Expand().Border(wxALL, 2));
	return panel;
}

wxSlider* slider(wxPanelWithHelpers* parent, int lo, int hi, int initial, const wxString& tip)
{
	wxSlider* s = new wxSlider(parent, wxID_ANY, initial, lo, hi, wxDefaultPosition, wxDefaultSize,
		wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS, wxDefaultValidator, L"slider");
	s->SetToolTip(tip);
	// The ranges used here have three or four positions, so a page step moves by one instead of
	// jumping across the scale.
	s->SetPageSize(1);
	parent->GetSizer()->Add(s, wxSizerFlags().Expand());
	return s;
}

// The label starts empty: its text appears once LoadFromConfig runs or the user moves the slider.
WrappingLabel* description(wxPanelWithHelpers* parent)
{
	WrappingLabel* label = new WrappingLabel(parent, wxEmptyString);
	label->SetThreeLines();
	label->SetForegroundColour(*wxRED);
	parent->GetSizer()->Add(label, wxSizerFlags().Expand().Border(wxALL, 4));
	return label;
}
}

// Takes the slider position, 1 to 3, and not the stored rate, 0 to 2: a stored EECycleRate of 2 is
// shown at position 3 and gets the 50% text. The default branch is only for values outside the
// slider's range.
wxString SpeedhackOptionsPanel::EeCycleDescription(int value)
{
	switch (value)
	{
		case 1: return _("1 - Default cyclerate. This closely matches the actual speed of a real PS2 EmotionEngine.");
		case 2: return _("2 - Reduces the EE's cyclerate by about 33%.  Mild speedup for most games with high compatibility.");
		case 3: return _("3 - Reduces the EE's cyclerate by about 50%.  Moderate speedup, but *will* cause stuttering audio on many FMVs.");
		default: return L"Unreachable Warning Suppressor!!";
	}
}

// Here the slider position and the stored VUCycleSteal are the same number, 0 to 3, with no
// offset.
wxString SpeedhackOptionsPanel::VuStealDescription(int value)
{
	switch (value)
	{
		case 0: return _("0 - Disables VU Cycle Stealing.  Most compatible setting!");
		case 1: return _("1 - Mild VU Cycle Stealing.  Lower compatibility, but some speedup for most games.");
		case 2: return _("2 - Moderate VU Cycle Stealing.  Even lower compatibility, but significant speedups in some games.");
		case 3: return _("3 - Maximum VU Cycle Stealing.  Usefulness is limited, as this will cause flickering visuals or slowdown in most games.");
		default: return L"Unreachable Warning Suppressor!!";
	}
}

SpeedhackOptionsPanel::SpeedhackOptionsPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	// The master switch is a child of the page itself, outside both columns, so it can still be
	// clicked after it has disabled them.
	m_check_Enable = new CheckBoxWithNote(this, _("Enable speedhacks"),
		_("Speedhacks usually improve emulation speed, but can cause glitches, broken audio, and false FPS readings.  When having emulation problems, disable this panel first."));
	m_check_Enable->SetToolTip(_("A safe and easy way to make sure that all speedhacks are completely disabled."));
	GetSizer()->Add(m_check_Enable, wxSizerFlags().Expand());
	GetSizer()->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
		wxSizerFlags().Expand());
	GetSizer()->AddSpacer(4);

	m_columnLeft = new wxPanelWithHelpers(this, wxVERTICAL);
	m_columnRight = new wxPanelWithHelpers(this, wxVERTICAL);

	wxPanelWithHelpers* ee = group(m_columnLeft, _("EE Cyclerate [Not Recommended]"));
	m_slider_eecycle = slider(ee, 1, 3, 1,
		_("Setting higher values on this slider effectively reduces the clock speed of the EmotionEngine's R5900 core cpu, and typically brings big speedups to games that fail to utilize the full potential of the real PS2 hardware."));
	m_msg_eecycle = description(ee);
	wxPanelWithHelpers* other = group(m_columnLeft, _("Other Hacks"));
	m_check_intc = hackBox(other, _("Enable INTC Spin Detection"),
		_("Huge speedup for some games, with almost no compatibility side effects. [Recommended]"),
		_("This hack works best for games that use the INTC Status register to wait for vsyncs, which includes primarily non-3D RPG titles. Games that do not use this method of vsync will see little or no speedup from this hack."));
	m_check_waitloop = hackBox(other, _("Enable Wait Loop Detection"),
		_("Moderate speedup for some games, with no known side effects. [Recommended]"),
		_("Primarily targetting the EE idle loop at address 0x81FC0 in the kernel, this hack attempts to detect loops whose bodies are guaranteed to result in the same machine state for every iteration until a scheduled event triggers emulation of another unit.  After a single iteration of such loops, we advance to the time of the next event or the end of the processor's timeslice, whichever comes first."));
	m_check_fastCDVD = hackBox(other, _("Enable fast CDVD"), _("Fast disc access, less loading times. [Not Recommended]"),
		_("Check HDLoader compatibility lists for known games that have issues with this. (Often marked as needing 'mode 1' or 'slow DVD'"));

	wxPanelWithHelpers* vu = group(m_columnRight, _("VU Cycle Stealing [Not Recommended]"));
	m_slider_vustealer = slider(vu, 0, 3, 0,
		_("This slider controls the amount of cycles the VU unit steals from the EmotionEngine.  Higher values increase the number of cycles stolen from the EE for each VU microprogram the game runs."));
	m_msg_vustealer = description(vu);
	wxPanelWithHelpers* mvu = group(m_columnRight, _("microVU Hacks"));
	m_check_vuFlagHack = hackBox(mvu, _("mVU Flag Hack"),
		_("Good Speedup and High Compatibility; may cause bad graphics... [Recommended]"),
		_("Updates Status Flags only on blocks which will read them, instead of all the time. This is safe most of the time, and Super VU does something similar by default."));
	m_check_vuThread = hackBox(mvu, _("MTVU (Multi-Threaded microVU1)"),
		_("Good Speedup and High Compatibility; may cause hanging... [Recommended if 3+ cores]"),
		_("Runs VU1 on its own thread (microVU1-only). Generally a speedup on CPUs with 3 or more cores. This is safe for most games, but a few games are incompatible and may hang. In the case of GS limited games, it may be a slowdown (especially on dual core CPUs)."));
	m_columnRight->GetSizer()->AddSpacer(4);
	// As a child of the right column the button is greyed along with the hacks while the master
	// switch is off.
	wxButton* restore = new wxButton(m_columnRight, RestoreDefaultsId, _("Restore Defaults"), wxDefaultPosition,
		wxDefaultSize, 0, wxDefaultValidator, L"button");
	restore->SetToolTip(_("Resets all speedhack options to their defaults, which consequently turns them all OFF."));
	m_columnRight->GetSizer()->Add(restore, wxSizerFlags().Border(wxALL, 4));

	wxFlexGridSizer* grid = new wxFlexGridSizer(2);
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 1);
	grid->Add(m_columnLeft, wxSizerFlags().Expand());
	grid->Add(m_columnRight, wxSizerFlags().Expand());
	GetSizer()->Add(grid, wxSizerFlags().Expand());

	// GTK's slider moves by itself on line and page steps and reports the new value, so the
	// step notifications need no handler of their own here.
	m_slider_eecycle->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& evt) {
		m_msg_eecycle->SetLabel(EeCycleDescription(m_slider_eecycle->GetValue()));
		// Skip lets the event travel on to the parent windows, which would otherwise not learn
		// that a value changed.
		evt.Skip();
	});
	m_slider_vustealer->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& evt) {
		m_msg_vustealer->SetLabel(VuStealDescription(m_slider_vustealer->GetValue()));
		evt.Skip();
	});
	// Bound to the inner check box, which is where the event starts. Skip only marks the event,
	// and it moves on to the parents after this handler returns, so the groups are already updated
	// by then.
	m_check_Enable->GetCheckBox().Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& evt) {
		evt.Skip();
		EnableHackGroups();
	});
	Bind(wxEVT_BUTTON, &SpeedhackOptionsPanel::OnRestoreDefaults, this, RestoreDefaultsId);
}

// wxWidgets greys a child whose parent is disabled but keeps the child's own state. Enabling a
// column again therefore does not unlock controls that LoadFromConfig disabled because presets are
// on.
void SpeedhackOptionsPanel::EnableHackGroups()
{
	const bool on = m_check_Enable->GetValue();
	m_columnLeft->Enable(on);
	m_columnRight->Enable(on);
}

// The counterpart of LoadFromConfig: a control added to one needs its line in the other, or its
// value is lost between showing and storing.
void SpeedhackOptionsPanel::StoreToConfig()
{
	AppSettings& conf = appSettings();
	SpeedhackSettings& hacks = conf.VmOptions.Speedhacks;
	conf.EnableSpeedHacks = m_check_Enable->GetValue();
	// Positions 1 to 3 become 0 to 2, so the subtraction cannot wrap below zero. LoadFromConfig
	// adds the one back.
	hacks.EECycleRate = uint8_t(m_slider_eecycle->GetValue() - 1);
	hacks.VUCycleSteal = uint8_t(m_slider_vustealer->GetValue());
	hacks.WaitLoop = m_check_waitloop->GetValue();
	hacks.fastCDVD = m_check_fastCDVD->GetValue();
	hacks.IntcStat = m_check_intc->GetValue();
	hacks.vuFlagHack = m_check_vuFlagHack->GetValue();
	hacks.vuThread = m_check_vuThread->GetValue();
	// Storing the page also drops the override for this run, whatever the master switch was set
	// to.
	g_runOverrides.DisableSpeedhacks = false;
}

// Fills the controls from the given record and writes no settings, so the same code serves the
// live settings, a preset preview and the defaults.
void SpeedhackOptionsPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	// While presets are on, the controls they govern are locked. With presets and the master
	// switch both on, the sliders are grey but MTVU can still be clicked; with the master switch
	// off, the disabled columns grey MTVU as well.
	const bool free = !settings.EnablePresets;
	const SpeedhackSettings& hacks = settings.VmOptions.Speedhacks;
	m_check_Enable->SetValue(settings.EnableSpeedHacks);
	m_check_Enable->Enable(free);
	m_slider_eecycle->SetValue(hacks.EECycleRate + 1);
	m_slider_vustealer->SetValue(hacks.VUCycleSteal);
	m_slider_eecycle->Enable(free);
	m_slider_vustealer->Enable(free);
	// Setting a slider from code does not run the scroll handlers, so the texts are set here. They
	// are read back from the sliders to match the positions actually shown.
	m_msg_eecycle->SetLabel(EeCycleDescription(m_slider_eecycle->GetValue()));
	m_msg_vustealer->SetLabel(VuStealDescription(m_slider_vustealer->GetValue()));
	m_check_vuFlagHack->SetValue(hacks.vuFlagHack);
	m_check_vuFlagHack->Enable(free);
	// A preset preview leaves the MTVU box as the user has it. The box is also the one hack that
	// is not locked by presets, so there is no Enable call for it.
	if (!(flags & LoadFlag_PresetPreview))
		m_check_vuThread->SetValue(hacks.vuThread);
	m_check_intc->SetValue(hacks.IntcStat);
	m_check_waitloop->SetValue(hacks.WaitLoop);
	m_check_fastCDVD->SetValue(hacks.fastCDVD);
	for (CheckBoxWithNote* box : {m_check_intc, m_check_waitloop, m_check_fastCDVD})
		box->Enable(free);
	// Must come after the master check box has its new value, because it reads that control and
	// not the record.
	EnableHackGroups();
	Layout();
}

void SpeedhackOptionsPanel::OnRestoreDefaults(wxCommandEvent& evt)
{
	// Only a copy is changed, so the defaults appear in the controls but reach the settings only
	// through StoreToConfig. The master switch is not part of SpeedhackSettings and returns to its
	// value in the applied settings.
	AppSettings copy = appSettings();
	copy.VmOptions.Speedhacks = SpeedhackSettings();
	// With presets off in the copy, LoadFromConfig unlocks the controls so that the defaults can
	// be edited.
	copy.EnablePresets = false;
	LoadFromConfig(copy, 0);
	evt.Skip();
}
