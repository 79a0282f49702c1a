// The game fixes page.
#include "gui/GamefixesPanel.h"

// Shows the manual game fixes as one master switch and a checkbox for each fix, and carries them
// between the page and the settings. Checkbox n stands for GamefixId n in the text table, in
// StoreToConfig and in LoadFromConfig, so the three must keep one order. The constructor sets the
// master's value but not those of the fixes, which come from LoadFromConfig. EnableFixBoxes greys
// the fixes without changing their ticks.
GamefixOptionsPanel::GamefixOptionsPanel(wxWindow* parent)
	: PresetAwarePanelBase(parent)
{
	struct FixText
	{
		const wchar_t* label;
		const wchar_t* tip;
	};
	// In bit order of the game-fix word.
	static const FixText fixes[GamefixId_COUNT] = {
		{L"VU Add Hack - Fixes Tri-Ace games boot crash.", L"Games that need this hack to boot:\n * Star Ocean 3\n * Radiata Stories\n * Valkyrie Profile 2"},
		{L"VU Clip Flag Hack - For Persona games (SuperVU recompiler only!)", L"Has no effect: superVU reads the clip flag of an earlier block as the interpreter does."},
		{L"FPU Compare Hack - For Digimon Rumble Arena 2.", nullptr},
		{L"FPU Multiply Hack - For Tales of Destiny.", L"Has no effect: every engine multiplies as the console does, giving the result this fix gives."},
		{L"FPU Negative Div Hack - For Gundam games.", nullptr},
		{L"VU XGkick Hack - For Erementar Gerad.", nullptr},
		{L"FFX videos fix - Fixes bad graphics overlay in FFX videos.", nullptr},
		{L"EE timing hack - Multi purpose hack. Try if all else fails.", L"Known to affect following games:\n * Digital Devil Saga (Fixes FMV and crashes)\n * SSX (Fixes bad graphics and crashes)\n * Resident Evil: Dead Aim (Causes garbled textures)"},
		{L"Skip MPEG hack - Skips videos/FMVs in games to avoid game hanging/freezes.", nullptr},
		{L"OPH Flag hack - Try if your game freezes showing the same frame.", L"Known to affect following games:\n * Bleach Blade Battler\n * Growlanser II and III\n * Wizardry"},
		{L"Ignore DMAC writes when it is busy.", L"Known to affect following games:\n * Mana Khemia 1 (Going \"off campus\")\n"},
		{L"Simulate VIF1 FIFO read ahead. Fixes slow loading games.", L"Known to affect following games:\n * Test Drive Unlimited\n * Transformers"},
		{L"Delay VIF1 Stalls (VIF1 FIFO) - For SOCOM 2 HUD.", nullptr},
		{L"Ignore Bus Direction on Path3 Transfer - Used for Hotwheels", nullptr},
		{L"Switch to the GS plugin's software rendering when a FMV plays", nullptr},
	};
	m_check_Enable = new CheckBoxWithNote(this, _("Enable manual game fixes [Not recommended]"),
		_("Gamefixes can work around wrong emulation in some titles. \nThey may also cause compatibility or performance issues. \n\nIt's better to enable 'Automatic game fixes' at the main menu instead, and leave this page empty. \n('Automatic' means: selectively use specific tested fixes for specific games)"));
	m_check_Enable->SetToolTip(_("The safest way to make sure that all game fixes are completely disabled."));
	m_check_Enable->SetTightNote();
	m_check_Enable->SetValue(appSettings().EnableGameFixes);
	GetSizer()->Add(m_check_Enable, wxSizerFlags().Expand());

	wxPanelWithHelpers* box = new wxPanelWithHelpers(this, wxVERTICAL, _("Gamefixes"));
	for (int n = 0; n < GamefixId_COUNT; n++)
	{
		// The static table holds the untranslated texts, which are translated here, when the page
		// is built, so they follow the language in use at that time.
		m_checkbox[n] = new CheckBoxWithNote(box, wxGetTranslation(fixes[n].label));
		if (fixes[n].tip)
			m_checkbox[n]->SetToolTip(wxGetTranslation(fixes[n].tip));
		box->GetSizer()->Add(m_checkbox[n], wxSizerFlags().Expand());
	}
	GetSizer()->Add(box, wxSizerFlags().Expand().Border(wxALL, 4));

	// The copy has presets turned off, so after a click the switch alone decides whether the fixes
	// are enabled. The settings themselves aren't touched until StoreToConfig.
	m_check_Enable->GetCheckBox().Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& evt) {
		AppSettings copy = appSettings();
		copy.EnablePresets = false;
		EnableFixBoxes(copy);
		evt.Skip();
	});
	EnableFixBoxes(appSettings());
}

void GamefixOptionsPanel::EnableFixBoxes(const AppSettings& settings)
{
	// Both conditions are needed: with the switch on and presets on, the fixes stay grey. The
	// switch is read from the control, not from the settings, so a click counts before it is
	// stored.
	const bool on = m_check_Enable->GetValue() && !settings.EnablePresets;
	for (CheckBoxWithNote* box : m_checkbox)
		box->Enable(on);
}

void GamefixOptionsPanel::StoreToConfig()
{
	AppSettings& conf = appSettings();
	conf.EnableGameFixes = m_check_Enable->GetValue();
	// The ticks are stored even when the switch is off, so a chosen set is still there when the
	// switch is turned on again.
	for (int n = 0; n < GamefixId_COUNT; n++)
		conf.VmOptions.Gamefixes.Set(GamefixId(n), m_checkbox[n]->GetValue());
	// This flag lives in the run overrides, outside the settings, so storing the page has to clear
	// it separately.
	g_runOverrides.ApplyCustomGamefixes = false;
}

void GamefixOptionsPanel::LoadFromConfig(const AppSettings& settings, int flags)
{
	(void)flags;
	// The values come from the settings passed in, which need not be the application's own, and
	// are shown under presets too.
	for (int n = 0; n < GamefixId_COUNT; n++)
		m_checkbox[n]->SetValue(settings.VmOptions.Gamefixes.Get(GamefixId(n)));
	m_check_Enable->SetValue(settings.EnableGameFixes);
	// This must follow the line above, because EnableFixBoxes reads the switch's value from the
	// control.
	EnableFixBoxes(settings);
	// Under presets the whole page is disabled, the master switch included.
	Enable(!settings.EnablePresets);
}
