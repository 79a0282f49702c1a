// The trace-log page: the master switch, the EE and IOP groups with their Disasm, Registers and
// Events boxes, and one box per trace source. It stores only after one of its boxes was clicked.
#pragma once

#include "gui/ApplyingPanels.h"
#include "gui/FolderPickers.h"

#include <array>

// "EE Logs" or "IOP Logs": the group's own switch (bit 0 of its bitset), a "General" box and the
// "Disasm", "Registers" and "Events" sub-groups (bits 1 to 3).
class TraceLogGroupPanel : public ToggleFramePanel
{
public:
	TraceLogGroupPanel(wxWindow* parent, const wxString& label);

	// The "Disasm", "Registers" or "Events" box; null for any other name.
	ToggleFramePanel* GetSubGroup(const wxString& name) const;
	wxPanelWithHelpers* GetGeneral() const { return m_general; }
	// Bits 0-3 of the group's bitset.
	uint32_t GetBits() const;
	void SetBits(uint32_t bits);

protected:
	wxPanelWithHelpers* m_general;
	ToggleFramePanel* m_disasm;
	ToggleFramePanel* m_registers;
	ToggleFramePanel* m_events;
};

class TraceLogOptionsPanel : public ApplyingPanelBase
{
public:
	static constexpr size_t SourceCount = 32;

	explicit TraceLogOptionsPanel(wxWindow* parent);
	void StoreToConfig() override;
	void OnConfigApplied() override;

	CheckBoxWithNote* Master() const { return m_masterEnabler; }
	TraceLogGroupPanel* EeGroup() const { return m_eeSection; }
	TraceLogGroupPanel* IopGroup() const { return m_iopSection; }
	wxPanelWithHelpers* MiscGroup() const { return m_miscSection; }
	// The box of source n in the table order of traceLogSourceTable.
	CheckBoxWithNote* SourceBox(size_t n) const { return m_checks[n]; }

protected:
	void OnTraceBoxClicked(wxCommandEvent& evt);
	void EnableGroups();

	std::array<CheckBoxWithNote*, SourceCount> m_checks{};
	CheckBoxWithNote* m_masterEnabler;
	wxPanelWithHelpers* m_miscSection;
	TraceLogGroupPanel* m_eeSection;
	TraceLogGroupPanel* m_iopSection;
	bool m_pendingChanges = false;
};
