// The processor pages.
#include "gui/CpuPanels.h"

#include "System/HostSetup.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/statline.h>

namespace
{
// Builds the settings pages that pick the execution engines for EE, IOP, VU0 and VU1 and the
// rounding and clamping of their floating-point work, and carries those choices between radio
// groups and CpuSettings. The position of a radio item is the value that gets translated, so the
// item arrays, StoreToConfig and LoadFromConfig have to agree on the order. LoadFromConfig reads
// the settings object it is given, while StoreToConfig writes to appSettings(). Both engine pages
// embed an AdvancedOptionsPanel, which stores its own values, and a restore button that changes
// only the controls, so nothing reaches the settings until StoreToConfig runs.
constexpr int RestoreDefaultsId = 5108;

// The count must match the length of the items array, since a pointer carries no length. The
// default item is set before Realize, and the group belongs to parent as its child window.
RadioGroupPanel* makeGroup(wxWindow* parent, const RadioPanelItem* items, size_t count, int defaultItem)
{
	RadioGroupPanel* group = new RadioGroupPanel(parent, items, count);
	group->SetDefaultItem(defaultItem);
	group->Realize();
	return group;
}

// The group inside a labelled vertical box of the grid.
void addFramed(wxWindow* parent, wxSizer& grid, const wxString& label, wxWindow* content, wxWindow* below = nullptr)
{
	// The content stays a child window of parent; the box only lays it out. Adding the box to the
	// grid hands over its ownership, so callers keep no pointer to it.
	wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, parent, label);
	box->Add(content, wxSizerFlags().Expand());
	if (below)
		box->Add(below, wxSizerFlags().Expand());
	grid.Add(box, wxSizerFlags().Expand().Border(wxALL, 4));
}

wxFlexGridSizer* twoColumns()
{
	wxFlexGridSizer* grid = new wxFlexGridSizer(2);
	// Both columns grow with the same proportion, so extra width is split evenly between the two
	// framed groups. The caller must add the returned sizer to another one, which then owns it.
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 1);
	return grid;
}

void addRestoreDefaults(wxPanelWithHelpers& panel)
{
	// The panel must already have its sizer here. The button carries the id that each page binds
	// its own handler to.
	panel.GetSizer()->AddSpacer(12);
	panel.GetSizer()->Add(new wxButton(&panel, RestoreDefaultsId, _("Restore Defaults"), wxDefaultPosition, wxDefaultSize, 0,
							  wxDefaultValidator, L"button"),
		wxSizerFlags().Border(wxALL, 4));
}

// Item 1 is the recompiler in the EE and IOP groups and microVU in the VU groups. When that button
// is absent or disabled, for instance on a host without SSE2 in the VU groups, the result falls
// back to item 0, the interpreter.
unsigned defaultOrInterpreter(RadioGroupPanel* group)
{
	return group->GetButton(1) && group->GetButton(1)->IsEnabled() ? 1 : 0;
}
}

// --------------------------------------------------------------------------------------
//  AdvancedOptionsPanel
// --------------------------------------------------------------------------------------

AdvancedOptionsPanel::AdvancedOptionsPanel(wxWindow* parent, Variant variant)
	: PresetAwarePanelBase(parent)
	, m_variant(variant)
{
	// The engine pages look this panel up by these names when restoring defaults. A name changed
	// here alone would make that lookup fail, and the advanced options would silently keep their
	// values.
	SetName(variant == Fpu ? L"AdvancedOptionsFPU" : L"AdvancedOptionsVU");
	// The order is fixed by the control word: the item index goes straight into its two rounding
	// bits, 13 and 14.
	const RadioPanelItem rounding[] = {RadioPanelItem(_("Nearest")), RadioPanelItem(_("Negative")),
		RadioPanelItem(_("Positive")), RadioPanelItem(_("Chop / Zero"))};
	const RadioPanelItem fpuClamp[] = {RadioPanelItem(_("None")), RadioPanelItem(_("Normal")),
		RadioPanelItem(_("Extra + Preserve Sign")), RadioPanelItem(_("Full"))};
	// The two variants differ in items 2 and 3, so the same index sets different flags in
	// StoreToConfig.
	const RadioPanelItem vuClamp[] = {RadioPanelItem(_("None")), RadioPanelItem(_("Normal")), RadioPanelItem(_("Extra")),
		RadioPanelItem(_("Extra + Preserve Sign"))};
	m_RoundModePanel = makeGroup(this, rounding, 4, 3);
	m_ClampModePanel = makeGroup(this, variant == Fpu ? fpuClamp : vuClamp, 4, 1);
	wxFlexGridSizer* grid = twoColumns();
	addFramed(this, *grid, _("Round Mode"), m_RoundModePanel);
	addFramed(this, *grid, _("Clamping Mode"), m_ClampModePanel);
	GetSizer()->Add(grid, wxSizerFlags().Expand());
	AddFrame(variant == Fpu ? _("EE/FPU Advanced Recompiler Options") : _("VU0 / VU1 Advanced Recompiler Options"));
}

void AdvancedOptionsPanel::StoreToConfig()
{
	CpuSettings& cpu = appSettings().VmOptions.Cpu;
	const unsigned clamp = m_ClampModePanel->GetSelection();
	// Item 1 (Negative), for example, gives 0xBFC0, and item 3 (Chop / Zero) gives 0xFFC0.
	const uint32_t word = MxcsrFor(m_RoundModePanel->GetSelection());
	if (m_variant == Fpu)
	{
		cpu.sseMXCSR = word;
		// The clamp levels are cumulative: each one keeps the flags of those below it. Selection 2
		// sets fpuOverflow and fpuExtraOverflow but clears fpuFullMode, and selection 0 clears all
		// three.
		cpu.Recompiler.fpuOverflow = clamp >= 1;
		cpu.Recompiler.fpuExtraOverflow = clamp >= 2;
		cpu.Recompiler.fpuFullMode = clamp >= 3;
	}
	else
	{
		cpu.sseVUMXCSR = word;
		cpu.Recompiler.vuOverflow = clamp >= 1;
		cpu.Recompiler.vuExtraOverflow = clamp >= 2;
		cpu.Recompiler.vuSignOverflow = clamp >= 3;
	}
	cpu.Normalize();
}

void AdvancedOptionsPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	(void)flags;
	const CpuSettings& cpu = settings.VmOptions.Cpu;
	const uint32_t word = m_variant == Fpu ? cpu.sseMXCSR : cpu.sseVUMXCSR;
	// Takes the rounding bits back out of the word: 0xBFC0 >> 13 is 5, and 5 & 3 is 1, Negative.
	m_RoundModePanel->SetSelection(int((word >> 13) & 3));
	const bool high = m_variant == Fpu ? cpu.Recompiler.fpuFullMode : cpu.Recompiler.vuSignOverflow;
	const bool extra = m_variant == Fpu ? cpu.Recompiler.fpuExtraOverflow : cpu.Recompiler.vuExtraOverflow;
	const bool normal = m_variant == Fpu ? cpu.Recompiler.fpuOverflow : cpu.Recompiler.vuOverflow;
	// The strongest flag is tested first because lower flags are normally set along with it.
	// Testing normal first would show every stored level above 1 as Normal.
	m_ClampModePanel->SetSelection(high ? 3 : extra ? 2 : normal ? 1 : 0);
	Enable(!settings.EnablePresets);
}

void AdvancedOptionsPanel::RestoreDefaults()
{
	// The same items that the constructor passes to makeGroup as defaults; the two places have to
	// change together.
	m_RoundModePanel->SetSelection(3);
	m_ClampModePanel->SetSelection(1);
}

// --------------------------------------------------------------------------------------
//  EeIopCpuPanel
// --------------------------------------------------------------------------------------

EeIopCpuPanel::EeIopCpuPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	// Interpreter must stay at index 0, since StoreToConfig treats any other selection as the
	// recompiler being enabled. The same holds for the IOP list.
	const RadioPanelItem ee[] = {
		RadioPanelItem(_("Interpreter"), wxEmptyString, _("Quite possibly the slowest thing in the universe.")),
		RadioPanelItem(_("Recompiler"), wxEmptyString, _("Performs just-in-time binary translation of 64-bit MIPS-IV machine code to x86."))};
	const RadioPanelItem iop[] = {
		RadioPanelItem(_("Interpreter"), wxEmptyString, _("Pretty slow; provided for diagnostic purposes only.")),
		RadioPanelItem(_("Recompiler"), wxEmptyString, _("Performs just-in-time binary translation of 32-bit MIPS-I machine code to x86."))};

	GetSizer()->Add(&Text(_("Notice: Most games are fine with the default options. ")), wxSizerFlags().Expand().Border(wxALL, 4));
	wxFlexGridSizer* grid = twoColumns();
	m_panel_RecEE = makeGroup(this, ee, 2, 1);
	m_check_EECacheEnable = new CheckBoxWithNote(this, _("Enable EE Cache (Slower)"));
	m_check_EECacheEnable->SetToolTip(_("Interpreter only; provided for diagnostic"));
	addFramed(this, *grid, _("EmotionEngine"), m_panel_RecEE, m_check_EECacheEnable);
	m_panel_RecIOP = makeGroup(this, iop, 2, 1);
	addFramed(this, *grid, _("IOP"), m_panel_RecIOP);
	GetSizer()->Add(grid, wxSizerFlags().Expand());
	GetSizer()->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
		wxSizerFlags().Expand().Border(wxALL, 4));
	m_advanced = new AdvancedOptionsPanel(this, AdvancedOptionsPanel::Fpu);
	GetSizer()->Add(m_advanced, wxSizerFlags().Expand());
	addRestoreDefaults(*this);
	// A button click is a command event that travels up from the button to its parent, so binding
	// on the page is enough, and both pages can use the same id.
	Bind(wxEVT_BUTTON, &EeIopCpuPanel::OnRestoreDefaults, this, RestoreDefaultsId);
}

void EeIopCpuPanel::StoreToConfig()
{
	CpuSettings::RecompilerOptions& rec = appSettings().VmOptions.Cpu.Recompiler;
	rec.EnableEE = m_panel_RecEE->GetSelection() != 0;
	rec.EnableIOP = m_panel_RecIOP->GetSelection() != 0;
	rec.EnableEECache = m_check_EECacheEnable->GetValue();
}

void EeIopCpuPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	const CpuSettings::RecompilerOptions& rec = settings.VmOptions.Cpu.Recompiler;
	const bool free = !settings.EnablePresets;
	m_panel_RecEE->SetSelection(rec.EnableEE ? 1 : 0);
	m_panel_RecIOP->SetSelection(rec.EnableIOP ? 1 : 0);
	m_panel_RecEE->Enable(free);
	m_panel_RecIOP->Enable(free);
	m_check_EECacheEnable->SetValue(rec.EnableEECache);
	Enable(free);
	// The embedded panel is refreshed from the same settings object only when the caller asks for
	// nested loading. OnConfigApplied passes 0, so it leaves that panel alone.
	if (flags & LoadFlag_Nested)
		m_advanced->LoadFromConfig(settings, LoadFlag_PresetPreview);
}

void EeIopCpuPanel::OnRestoreDefaults(wxCommandEvent& evt)
{
	m_panel_RecEE->SetSelection(int(defaultOrInterpreter(m_panel_RecEE)));
	m_panel_RecIOP->SetSelection(int(defaultOrInterpreter(m_panel_RecIOP)));
	if (AdvancedOptionsPanel* advanced = dynamic_cast<AdvancedOptionsPanel*>(FindWindow(L"AdvancedOptionsFPU")))
		advanced->RestoreDefaults();
	// Skipping lets the click continue to handlers further up the window tree.
	evt.Skip();
}

// --------------------------------------------------------------------------------------
//  VuCpuPanel
// --------------------------------------------------------------------------------------

VuCpuPanel::VuCpuPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	const RadioPanelItem vu[] = {
		RadioPanelItem(_("Interpreter"), wxEmptyString, _("Vector Unit Interpreter. Slow and not very compatible. Only use for diagnostics.")),
		RadioPanelItem(_("microVU Recompiler"), wxEmptyString, _("New Vector Unit recompiler with much improved compatibility. Recommended.")),
		RadioPanelItem(_("superVU Recompiler [legacy]"), wxEmptyString, _("Useful for diagnosing bugs or clamping issues in the new mVU recompiler."))};
	GetSizer()->Add(&Text(_("Notice: Most games are fine with the default options.")), wxSizerFlags().Expand().Border(wxALL, 4));
	wxFlexGridSizer* grid = twoColumns();
	m_panel_VU0 = makeGroup(this, vu, 3, 1);
	m_panel_VU1 = makeGroup(this, vu, 3, 1);
	addFramed(this, *grid, _("VU0"), m_panel_VU0);
	addFramed(this, *grid, _("VU1"), m_panel_VU1);
	GetSizer()->Add(grid, wxSizerFlags().Expand());
	GetSizer()->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
		wxSizerFlags().Expand().Border(wxALL, 4));
	m_advanced = new AdvancedOptionsPanel(this, AdvancedOptionsPanel::Vu);
	GetSizer()->Add(m_advanced, wxSizerFlags().Expand());
	addRestoreDefaults(*this);
	Bind(wxEVT_BUTTON, &VuCpuPanel::OnRestoreDefaults, this, RestoreDefaultsId);
}

void VuCpuPanel::StoreToConfig()
{
	CpuSettings::RecompilerOptions& rec = appSettings().VmOptions.Cpu.Recompiler;
	const unsigned vu0 = m_panel_VU0->GetSelection();
	const unsigned vu1 = m_panel_VU1->GetSelection();
	rec.EnableVU0 = vu0 != 0;
	rec.EnableVU1 = vu1 != 0;
	// Two flags encode three choices: superVU (item 2) is stored as enabled with UseMicroVU0
	// false. The interpreter also clears the micro flag, so a previous microVU choice is not
	// remembered.
	rec.UseMicroVU0 = vu0 == 1;
	rec.UseMicroVU1 = vu1 == 1;
}

void VuCpuPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	// Both recompilers are offered only on a host with SSE2; the interpreter item is left
	// untouched. The restore handler relies on this state when it looks at button 1.
	const bool sse2 = sysHostHasSse2();
	for (RadioGroupPanel* group : {m_panel_VU0, m_panel_VU1})
	{
		group->EnableItem(1, sse2);
		group->EnableItem(2, sse2);
	}
	const CpuSettings::RecompilerOptions& rec = settings.VmOptions.Cpu.Recompiler;
	// The enable flag is decisive: with EnableVU0 false the result is item 0 whatever UseMicroVU0
	// holds. Enabled without the micro flag gives item 2, the reverse of StoreToConfig.
	m_panel_VU0->SetSelection(!rec.EnableVU0 ? 0 : rec.UseMicroVU0 ? 1 : 2);
	m_panel_VU1->SetSelection(!rec.EnableVU1 ? 0 : rec.UseMicroVU1 ? 1 : 2);
	const bool free = !settings.EnablePresets;
	Enable(free);
	m_panel_VU0->Enable(free);
	m_panel_VU1->Enable(free);
	if (flags & LoadFlag_Nested)
		m_advanced->LoadFromConfig(settings, LoadFlag_PresetPreview);
}

void VuCpuPanel::OnRestoreDefaults(wxCommandEvent& evt)
{
	// Each unit is decided from its own group, giving microVU where that item is enabled and the
	// interpreter otherwise; superVU is not a fallback.
	m_panel_VU0->SetSelection(int(defaultOrInterpreter(m_panel_VU0)));
	m_panel_VU1->SetSelection(int(defaultOrInterpreter(m_panel_VU1)));
	if (AdvancedOptionsPanel* advanced = dynamic_cast<AdvancedOptionsPanel*>(FindWindow(L"AdvancedOptionsVU")))
		advanced->RestoreDefaults();
	evt.Skip();
}
