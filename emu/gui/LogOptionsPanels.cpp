// The trace-log page.
#include "gui/LogOptionsPanels.h"

#include "System/Base/TraceLog.h"
#include "Utilities/Console.h"

#include <wx/statline.h>

namespace
{
// A grid of two equally growing columns.
wxFlexGridSizer* twoColumns()
{
	// The arguments are two columns and 4-pixel gaps; no row count is given, so rows are added as
	// boxes arrive.
	wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 4);
	grid->AddGrowableCol(0, 1);
	grid->AddGrowableCol(1, 1);
	return grid;
}

// A box whose switch starts on. The constructor below calls this from its initializer list, where
// the panel's base is already built and can serve as parent.
ToggleFramePanel* subGroup(wxWindow* parent, const wxString& label)
{
	ToggleFramePanel* group = new ToggleFramePanel(parent, label);
	group->SetValue(true);
	return group;
}
}

// --------------------------------------------------------------------------------------
//  TraceLogGroupPanel
// --------------------------------------------------------------------------------------

TraceLogGroupPanel::TraceLogGroupPanel(wxWindow* parent, const wxString& label)
	: ToggleFramePanel(parent, label)
	, m_general(new wxPanelWithHelpers(this, wxVERTICAL, _("General")))
	, m_disasm(subGroup(this, _("Disasm")))
	, m_registers(subGroup(this, _("Registers")))
	, m_events(subGroup(this, _("Events")))
{
	wxFlexGridSizer* grid = twoColumns();
	// The grid fills row by row: General and Disasm on top, Registers and Events beneath.
	for (wxWindow* box : std::initializer_list<wxWindow*>{m_general, m_disasm, m_registers, m_events})
		grid->Add(box, wxSizerFlags().Expand());
	GetSizer()->Add(grid, wxSizerFlags(1).Expand().Border(wxALL, 4));
	SetValue(true);
}

// Compares with the untranslated names, not the labels shown, so the lookup works in every
// language. The page constructor takes null as a sign to use the General box.
ToggleFramePanel* TraceLogGroupPanel::GetSubGroup(const wxString& name) const
{
	if (name == L"Disasm")
		return m_disasm;
	if (name == L"Registers")
		return m_registers;
	if (name == L"Events")
		return m_events;
	return nullptr;
}

// With the group and Registers on and the other two off, this gives 1 | 4 = 5.
uint32_t TraceLogGroupPanel::GetBits() const
{
	return (GetValue() ? 1u : 0u) | (m_disasm->GetValue() ? 2u : 0u) | (m_registers->GetValue() ? 4u : 0u) |
		   (m_events->GetValue() ? 8u : 0u);
}

// Bits above the low four are ignored. For example, 0xB switches on the group, Disasm and Events,
// and switches off Registers.
void TraceLogGroupPanel::SetBits(uint32_t bits)
{
	// The sub-groups first: the group's own switch then enables them as they stand.
	m_disasm->SetValue((bits & 2) != 0);
	m_registers->SetValue((bits & 4) != 0);
	m_events->SetValue((bits & 8) != 0);
	SetValue((bits & 1) != 0);
}

// --------------------------------------------------------------------------------------
//  TraceLogOptionsPanel
// --------------------------------------------------------------------------------------

TraceLogOptionsPanel::TraceLogOptionsPanel(wxWindow* parent)
	: ApplyingPanelBase(parent, wxVERTICAL)
{
	m_miscSection = new wxPanelWithHelpers(this, wxHORIZONTAL, _("Misc"));
	m_eeSection = new TraceLogGroupPanel(this, _("EE Logs"));
	m_eeSection->SetMinWidth(300);
	m_iopSection = new TraceLogGroupPanel(this, _("IOP Logs"));
	m_iopSection->SetMinWidth(280);

	const auto& sources = traceLogSourceTable();
	// Box n belongs to table entry n. Storing and loading pair them by the same index, so the
	// table's order must not change while the page exists.
	for (size_t n = 0; n < SourceCount; n++)
	{
		const TraceLogSource& source = *sources[n];
		const wxString category = source.GetCategory();
		// "EE.Disasm" splits into group "EE" and sub-group "Disasm". A bare "EE" has no dot, so
		// the sub-group name is empty and the source lands in General. Any group other than EE or
		// IOP goes to Misc.
		const wxString group = category.BeforeFirst(L'.');
		TraceLogGroupPanel* section = group == L"EE" ? m_eeSection : group == L"IOP" ? m_iopSection : nullptr;
		wxPanelWithHelpers* box = m_miscSection;
		if (section)
		{
			box = section->GetSubGroup(category.AfterFirst(L'.'));
			if (!box)
				box = section->GetGeneral();
		}
		m_checks[n] = new CheckBoxWithNote(box, source.GetName());
		box->GetSizer()->Add(m_checks[n], wxSizerFlags().Expand());
		if (source.HasDescription())
			m_checks[n]->SetToolTip(source.GetDescription());
	}

	m_masterEnabler = new CheckBoxWithNote(this, _("Enable Trace Logging"),
		_("Trace logs are all written to emuLog.txt."));
	m_masterEnabler->SetToolTip(_("Warning: Enabling trace logs is typically very slow, and is a leading cause of 'What happened to my FPS?' problems. :)"));

	wxFlexGridSizer* groups = twoColumns();
	groups->Add(m_eeSection, wxSizerFlags().Expand());
	groups->Add(m_iopSection, wxSizerFlags().Expand());

	wxSizer& sizer = *GetSizer();
	sizer.Add(m_masterEnabler, wxSizerFlags().Expand());
	sizer.Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
		wxSizerFlags().Expand().Border(wxTOP | wxBOTTOM, 20));
	sizer.AddSpacer(5);
	sizer.Add(groups, wxSizerFlags().Expand());
	sizer.Add(m_miscSection, wxSizerFlags().Expand());

	// Check box events are command events, which climb the parent chain, so this one binding also
	// serves the boxes nested in the sections.
	Bind(wxEVT_CHECKBOX, &TraceLogOptionsPanel::OnTraceBoxClicked, this);
}

// The Misc section is left alone, so its boxes don't follow the master switch.
void TraceLogOptionsPanel::EnableGroups()
{
	const bool on = m_masterEnabler->GetValue();
	m_eeSection->Enable(on);
	m_iopSection->Enable(on);
}

void TraceLogOptionsPanel::OnTraceBoxClicked(wxCommandEvent& evt)
{
	evt.Skip();
	m_pendingChanges = true;
	// The event may name either the wrapper or the check box inside it, so both are compared.
	if (evt.GetEventObject() == m_masterEnabler || evt.GetEventObject() == &m_masterEnabler->GetCheckBox())
		EnableGroups();
}

void TraceLogOptionsPanel::StoreToConfig()
{
	if (!m_pendingChanges)
		return;
	TraceLogSettings& trace = appSettings().VmOptions.Trace;
	trace.Enabled = m_masterEnabler->GetValue();
	// Bits above the four of the page are kept.
	trace.EEbitset = (trace.EEbitset & ~0xFu) | m_eeSection->GetBits();
	// For example, a stored 0x35 with page bits 2 becomes 0x30 | 2 = 0x32.
	trace.IOPbitset = (trace.IOPbitset & ~0xFu) | m_iopSection->GetBits();
	m_pendingChanges = false;
	// The per-source switches live in the source objects themselves, not in the two bitsets.
	const auto& sources = traceLogSourceTable();
	for (size_t n = 0; n < SourceCount; n++)
		sources[n]->Enabled = m_checks[n]->GetValue();
}

void TraceLogOptionsPanel::OnConfigApplied()
{
	const TraceLogSettings& trace = appSettings().VmOptions.Trace;
	m_masterEnabler->SetValue(trace.Enabled != 0);
	m_eeSection->SetBits(trace.EEbitset);
	m_iopSection->SetBits(trace.IOPbitset);
	const auto& sources = traceLogSourceTable();
	for (size_t n = 0; n < SourceCount; n++)
		m_checks[n]->SetValue(sources[n]->Enabled);
	// Apart from this call, only a click on the master box updates the sections, so the state just
	// loaded has to be applied here.
	EnableGroups();
}
