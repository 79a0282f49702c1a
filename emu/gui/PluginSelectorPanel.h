// The plugin page: a background scan of the plugins folder fills one choice per plugin kind, each
// with its "Configure..." button; applying a changed choice swaps the plugin set, carrying a
// running machine's state over in memory.
#pragma once

#include "gui/FolderScanPanel.h"

#include "System/Plugins.h"

#include "Utilities/Threading.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class FolderPickerPanel;
class PluginSelectorPanel;

// The plugin libraries directly in the folder: regular files with the platform's suffix (".so"),
// as normalised absolute paths in name order. Their count; 0 when the folder does not exist.
int EnumeratePluginFiles(const wxDirName& folder, wxArrayString* list = nullptr);

// What the scan learnt of one library.
struct PluginScanResult
{
	uint32_t served = 0;  // type bits of the kinds that passed the version check
	uint32_t probed = 0;  // every kind's bit once the library opened and named itself; 0 on failure
	uint32_t configurable = 0;  // type bits of the kinds whose settings the library can show
	wxString name;
	wxString version[PluginKindCount];
};

class PluginScanThread : public Threading::qnThread
{
public:
	PluginScanThread(PluginSelectorPanel& panel, const wxArrayString& files);
	~PluginScanThread() override;
	const PluginScanResult& Result(size_t i) const { return m_results[i]; }

protected:
	void RunTask() override;

	PluginSelectorPanel& m_panel;
	wxArrayString m_files;
	std::vector<PluginScanResult> m_results;
	BusyCursorScope m_busy{1};
};

class PluginSelectorPanel : public FolderScanPanel
{
public:
	explicit PluginSelectorPanel(wxWindow* parent);
	~PluginSelectorPanel() override;

	void StoreToConfig() override;
	void OnConfigApplied() override;
	void StartScan() override;
	bool CheckFolderUnchanged() override;

	virtual void HandleScanResult(wxCommandEvent& evt);
	virtual void FinishScan();

	wxChoice* GetChoice(int kind) const { return m_choices[kind]; }
	wxButton* GetConfigButton(int kind) const { return m_configure[kind]; }
	FolderPickerPanel* GetFolderPicker() const { return m_picker; }
	bool IsScanning() const { return m_scanThread != nullptr; }
	wxGauge* GetGauge() const { return m_gauge; }
	const wxArrayString* GetFileList() const { return m_fileList.get(); }
	// The file behind a kind's selection; empty without one.
	wxString SelectedFile(int kind) const;

	// Plugin events of the application (0 loaded, 7 unloaded re-evaluate the buttons).
	void OnPluginEvent(int code);

protected:
	void OnConfigure(wxCommandEvent& evt);
	void OnSelection(wxCommandEvent& evt);
	void OnShowStatus(wxCommandEvent& evt);
	void UpdateConfigButton(int kind, bool allowWhileLoaded);
	// Enables a kind's "Configure..." button when asked and the selected library has settings of
	// its own; one without says so in the button's tool tip.
	void EnableConfigButton(int kind, bool enable);
	// The file behind an entry of a kind's choice box.
	wxString EntryFile(int kind, unsigned entry) const;
	// The entry a kind without its configured file listed starts on: the first, but for the GS
	// the bundled stand-in that draws into the GS window when it is listed.
	int DefaultEntry(int kind) const;
	void AdvanceStatus(size_t next);

	wxPanel* m_choicesPanel;
	wxPanel* m_statusPanel;
	wxGauge* m_gauge;
	wxStaticText* m_statusLabel;
	int m_progress = 0;
	FolderPickerPanel* m_picker;
	wxChoice* m_choices[PluginKindCount];
	wxButton* m_configure[PluginKindCount];
	std::unique_ptr<wxArrayString> m_fileList;
	std::vector<uint32_t> m_configurable;  // PluginScanResult::configurable of each listed file
	std::unique_ptr<PluginScanThread> m_scanThread;
};

wxDECLARE_EVENT(qnEVT_PluginScanResult, wxCommandEvent);
wxDECLARE_EVENT(qnEVT_PluginScanComplete, wxCommandEvent);
wxDECLARE_EVENT(qnEVT_PluginShowStatus, wxCommandEvent);
