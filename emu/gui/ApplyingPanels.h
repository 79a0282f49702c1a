// Settings pages that apply as one transaction: the page base (registers with the dialog or wizard
// page that owns it, stores on request, reloads after every apply), its preset-aware variant, the
// owner's list of pages, the dialog base that owns such a list, and the refusal a page throws.
#pragma once

#include "gui/AppConfig.h"
#include "gui/wxHelpers.h"

#include "Utilities/Exceptions.h"

#include <wx/bookctrl.h>
#include <wx/wizard.h>

#include <vector>

class ApplyingPanelBase;

namespace Exception
{
// A page refuses its input; the dialog rolls the settings back, reports and selects the page.
class CannotApplySettings : public BaseException
{
	QN_EXCEPTION_COPY_OPS(CannotApplySettings)
public:
	bool IsVerbose = true;  // the user is told
	ApplyingPanelBase* Panel = nullptr;

	explicit CannotApplySettings(ApplyingPanelBase* panel = nullptr);
};
}

// Posted by every page and applicable dialog to itself, with its own window id, once it is built.
wxDECLARE_EVENT(qnEVT_ApplySettingsReady, wxCommandEvent);

// No page: the index of a page registered outside any book.
constexpr int PanelRosterNoPage = -3;

// The pages of one dialog or wizard page, in registration order.
struct PanelRoster
{
	std::vector<ApplyingPanelBase*> Panels;
	int CurrentPage = PanelRosterNoPage;  // given to the next page that registers
	wxBookCtrlBase* Book = nullptr;
};

class IApplyStateManager
{
public:
	virtual ~IApplyStateManager() = default;
	virtual PanelRoster& GetPanelRoster() = 0;
};

// The roster of the first applicable dialog or wizard page among the window's parents, or null.
PanelRoster* findPanelRoster(wxWindow* window);

// Stores every page, then applies the settings; on a refusal restores the settings and folders of
// before the press, tells the user and selects the refusing page. False on a refusal; any other
// exception is re-thrown after the same restore.
bool CommitPanels(PanelRoster& roster);

class ApplyingPanelBase : public wxPanelWithHelpers
{
public:
	ApplyingPanelBase(wxWindow* parent, wxOrientation orient);
	ApplyingPanelBase(wxWindow* parent, wxOrientation orient, const wxString& staticLabel);
	~ApplyingPanelBase() override;

	// Copies the controls into appSettings(); may throw Exception::CannotApplySettings.
	virtual void StoreToConfig() = 0;
	// Reloads the controls from the settings in force.
	virtual void OnConfigApplied() = 0;
	virtual void OnUiIniEvent(IniAccessor& ini) { (void)ini; }
	virtual void OnVmIniEvent(IniAccessor& ini) { (void)ini; }
	virtual void OnAppExiting() {}
	virtual bool IsPresetAware() const { return false; }

	int PageIndex() const { return m_pageIndex; }
	wxBookCtrlBase* Book() const { return m_book; }

protected:
	virtual void OnReadyEvent(wxCommandEvent& evt);

private:
	class StatusListener : public IEventDispatcher<AppEventInfo>
	{
	public:
		explicit StatusListener(ApplyingPanelBase& owner) : m_owner(owner) {}
		void DispatchEvent(AppEventInfo& evt) override;

	private:
		ApplyingPanelBase& m_owner;
	};

	void Register();

	int m_pageIndex = PanelRosterNoPage;
	wxBookCtrlBase* m_book = nullptr;
	StatusListener m_listener{*this};
};

// Flags of LoadFromConfig.
enum : int
{
	LoadFlag_PresetPreview = 1,  // leave the controls that presets do not govern
	LoadFlag_Nested = 2,  // pass the record on to nested preset-aware pages (with flags 1)
};

class PresetAwarePanelBase : public ApplyingPanelBase
{
public:
	explicit PresetAwarePanelBase(wxWindow* parent) : ApplyingPanelBase(parent, wxVERTICAL) {}

	bool IsPresetAware() const override { return true; }
	// Sets the controls from the record (not necessarily the one in force).
	virtual void LoadFromConfig(const AppSettings& settings, int flags) = 0;
};

// A dialog that owns a roster of pages.
class BaseApplicableDialog : public wxDialogWithHelpers, public IApplyStateManager
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(BaseApplicableDialog);

public:
	BaseApplicableDialog() = default;
	BaseApplicableDialog(wxWindow* parent, const wxString& title, const DialogCreationOptions& options = DialogCreationOptions());
	~BaseApplicableDialog() override;

	wxString GetDialogName() const override { return L"Unnamed"; }
	PanelRoster& GetPanelRoster() override { return m_roster; }

protected:
	virtual void OnReadyEvent(wxCommandEvent& evt);
	virtual void OnConstructionDone() {}

	PanelRoster m_roster;
};

// A wizard page that owns a roster of pages (the first-time wizard).
class ApplicableWizardPage : public wxWizardPageSimple, public IApplyStateManager
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(ApplicableWizardPage);

public:
	ApplicableWizardPage() = default;
	explicit ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev = nullptr, wxWizardPage* next = nullptr);
	~ApplicableWizardPage() override;

	PanelRoster& GetPanelRoster() override { return m_roster; }

protected:
	PanelRoster m_roster;
};
