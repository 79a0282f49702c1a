// The plugin selector page, its scan thread and the plugin change.
#include "gui/PluginSelectorPanel.h"

#include "gui/FolderPickers.h"
#include "gui/MsgBoxes.h"

#include "System/CoreThread.h"
#include "System/PluginManager.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

// Finds the plugin libraries in a folder, probes them on a worker thread, offers them per plugin
// kind and swaps the loaded set when the choice is applied. CheckFolderUnchanged refreshes the
// file list, StartScan starts a thread over a copy of it, and the thread posts one event per file
// and a last one on completion. The GUI thread turns these into choice entries whose client data
// is an index into the file list, so list and entries must change together. StoreToConfig writes
// the selection to the settings and, if paths differ, runs the swap on a worker behind a modal
// dialog.
wxDEFINE_EVENT(qnEVT_PluginScanResult, wxCommandEvent);
wxDEFINE_EVENT(qnEVT_PluginScanComplete, wxCommandEvent);
wxDEFINE_EVENT(qnEVT_PluginShowStatus, wxCommandEvent);

namespace
{
// Shared by the buttons of all kinds, so one binding serves them; the kind travels in each
// button's client data.
constexpr int ConfigureButtonId = 51;
// Of the bundled GS stand-ins the one that draws into the GS window; the other only writes
// snapshots for scripted runs.
constexpr const wchar_t* defaultGsFile = L"GSstandinWindow.so";

// stat follows symbolic links, so a link to a library counts as a regular file.
bool isRegularFile(const wxString& path)
{
	struct stat st;
	return ::stat(path.utf8_str(), &st) == 0 && S_ISREG(st.st_mode);
}

wxString validSelectionNote()
{
	wxString note = _("All plugins must have valid selections for %s to run.  If you are unable to make a valid selection due to missing plugins or an incomplete install of %s, then press Cancel to close the Configuration panel.");
	// Replace changes every "%s" by default, so both places in the text get the name without
	// format arguments.
	note.Replace(L"%s", appGetName());
	return note;
}

// Indexes the table unchecked: callers pass a kind inside it.
wxString kindName(int kind)
{
	return wxString::FromUTF8(pluginKinds[kind].shortname);
}

// Exports of a library opened for the configure button: the kind's prefix and the name.
void* kindExport(wxDynamicLibrary& lib, int kind, const wchar_t* name)
{
	const wxString symbol = kindName(kind) + name;
	return lib.HasSymbol(symbol) ? lib.GetSymbol(symbol) : nullptr;
}
}

// Returns the number of libraries found; list may be null when only the count is wanted. A folder
// that does not exist gives 0 and an empty list.
int EnumeratePluginFiles(const wxDirName& folder, wxArrayString* list)
{
	wxArrayString found;
	if (folder.Exists())
	{
		wxArrayString all;
		// wxDIR_FILES without wxDIR_DIRS keeps the search out of subfolders.
		wxDir::GetAllFiles(folder.ToString(), &all, L"*.so", wxDIR_FILES);
		for (const wxString& file : all)
		{
			// Only regular files: a folder or a device named like a library is no library.
			if (!file.EndsWith(L".so") || !isRegularFile(file))
				continue;
			wxFileName name(file);
			name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
			found.Add(name.GetFullPath());
		}
		// A directory is read in no fixed order. Sorting makes two listings of the same files
		// equal, which CheckFolderUnchanged relies on.
		found.Sort();
	}
	if (list)
		*list = found;
	return int(found.size());
}

// --------------------------------------------------------------------------------------
//  PluginScanThread
// --------------------------------------------------------------------------------------

PluginScanThread::PluginScanThread(PluginSelectorPanel& panel, const wxArrayString& files)
	: qnThread(L"PluginScan")
	, m_panel(panel)
	, m_files(files)
	, m_results(files.size())
{
}

// Cancelled here and not left to the base class, because RunTask uses m_files and m_results, which
// are gone once this destructor has ended.
PluginScanThread::~PluginScanThread()
{
	Cancel();
}

// Runs on the worker thread. Each slot of m_results is filled before its event is queued and not
// touched afterwards, so the GUI thread can read it through the event's index without a lock.
void PluginScanThread::RunTask()
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("Plugin Enumeration Thread started...");
	std::this_thread::sleep_for(std::chrono::milliseconds(2));
	for (size_t i = 0; i < m_files.size(); i++)
	{
		// Cancelling takes effect between files; a probe under way is finished first.
		TestCancel();
		PluginScanResult& result = m_results[i];
		result.probed = 0;
		try
		{
			PluginProbe probe(m_files[i]);
			result.name = probe.GetName();
			// A null shortname ends the table early, so the loops over kinds test for it as well
			// as for the count.
			for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
			{
				// The bit is set before the version check: probed means the kind was asked about,
				// served that it was accepted. A library that serves no kind thus still differs
				// from one that failed.
				result.probed |= pluginKinds[kind].typeMask;
				if (!probe.CheckVersion(kind))
					continue;
				result.served |= pluginKinds[kind].typeMask;
				if (probe.HasExport(kind, "configure"))
					result.configurable |= pluginKinds[kind].typeMask;
				const uint32_t v = probe.GetVersion(kind);
				// The parts are taken from bits 8-15, 0-7 and 24-31, in that order: 0x01000203 is
				// shown as "2.3.1".
				result.version[kind] = wxString::Format(L"%u.%u.%u", (v >> 8) & 0xFF, v & 0xFF, (v >> 24) & 0xFF);
			}
		}
		catch (const Exception::BadStream& ex)
		{
			// The failure may come after some kinds were done. Clearing the bits makes
			// HandleScanResult report the file and offer it for no kind.
			result.probed = 0;
			Console.PrintWarning("%s", ex.DiagnosticText().utf8_str().data());
		}
		wxCommandEvent* evt = new wxCommandEvent(qnEVT_PluginScanResult);
		// The thread's address serves as the scan's identity: the panel compares it with its
		// current thread before it uses the event.
		evt->SetClientData(this);
		evt->SetInt(int(i));
		// QueueEvent may be called from another thread and takes ownership of the event, so it is
		// not deleted here.
		m_panel.GetEventHandler()->QueueEvent(evt);
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	// Said before the post: the panel may cancel the finished thread once it has the event.
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("Plugin Enumeration Thread complete!");
	wxCommandEvent* done = new wxCommandEvent(qnEVT_PluginScanComplete);
	done->SetClientData(this);
	m_panel.GetEventHandler()->QueueEvent(done);
}

// --------------------------------------------------------------------------------------
//  The plugin change
// --------------------------------------------------------------------------------------

namespace
{
// Loads and initialises the set; on failure unloads what was loaded and re-throws.
void loadSet(const wxString (&paths)[PluginKindCount])
{
	// Load and Init are handled as one step, so a failure in Init also leaves nothing loaded
	// before the next set is tried.
	try
	{
		ThePluginManager.Load(paths);
		ThePluginManager.Init();
	}
	catch (...)
	{
		ThePluginManager.UnloadAll();
		throw;
	}
}

// Full paths of both sets, indexed by kind. They are collected on the GUI thread, so the worker
// does not have to read the settings.
struct PluginChange
{
	wxString oldPaths[PluginKindCount];
	wxString newPaths[PluginKindCount];
};

// The machine side of the change. The running machine is stopped first; its state is frozen
// into memory and stays there until a set is loaded again: the new one, or on failure the old.
void applyPluginChange(const PluginChange& change)
{
	// Read before Suspend, to record how the machine was when the change began. A machine that was
	// not open then is restored but not resumed.
	const bool wasRunning = TheCoreThread.IsOpen();
	if (TheCoreThread.IsRunning())
		TheCoreThread.Suspend();
	std::vector<uint8_t> state;
	if (TheCoreThread.IsMachineActive())
	{
		SafeArray<uint8_t> buffer(L"StateBuffer_ApplyNewPlugins");
		// Freezing has to come before Shutdown and UnloadAll, while the old plugins are still
		// there.
		StateSaver saver(buffer);
		saver.FreezeEverything();
		// Only the bytes up to the saver's position are state; the buffer may be larger. They are
		// copied because the buffer ends with this block.
		state.assign(buffer.GetPtr(), buffer.GetPtr() + saver.GetPosition());
	}
	ThePluginManager.Shutdown();
	ThePluginManager.UnloadAll();
	try
	{
		loadSet(change.newPaths);
	}
	catch (...)
	{
		// The old set and the game come back; the new set's error goes on to the user.
		try
		{
			loadSet(change.oldPaths);
			if (!state.empty())
				TheCoreThread.ThawFromMemory(state);
			if (wasRunning)
				TheCoreThread.Resume();
		}
		catch (const Exception::BaseException& ex)
		{
			// Failing to go back is only logged, so that the first error stays the one reported.
			Console.PrintError("(PluginSelector) The previous plugins could not be loaded again: %s",
				ex.DiagnosticText().utf8_str().data());
		}
		// The inner handler has ended here, so the bare throw passes on the new set's exception
		// and not one from the way back.
		throw;
	}
	if (!state.empty())
		TheCoreThread.ThawFromMemory(state);
	if (wasRunning)
		TheCoreThread.Resume();
}

// Waits for a task that runs off the GUI thread, then ends with OK; its exception is re-thrown
// from the modal run.
class WaitForTaskDialog : public wxDialogWithHelpers
{
public:
	WaitForTaskDialog(const wxString& title, const wxString& heading)
		: wxDialogWithHelpers(nullptr, _("Waiting for tasks..."))
	{
		const wxString t = title.empty() ? _("Waiting for task...") : title;
		SetMinWidth(300);
		GetSizer()->AddSpacer(12);
		GetSizer()->Add(&Heading(heading.empty() ? t : heading), wxSizerFlags().Expand().Border(wxALL, 4));
		GetSizer()->AddSpacer(12);
		// The worker must not touch the dialog, so the GUI thread polls the flag. IsModal covers a
		// task that finishes before the modal loop has started: EndModal then waits for a later
		// tick.
		m_poll.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
			if (m_done.load() && IsModal())
				EndModal(wxID_OK);
		});
	}

	// Runs the task on a thread of its own while the dialog shows.
	int RunTask(const std::function<void()>& task)
	{
		// Written by the worker and read only after join, so it needs no lock.
		std::exception_ptr error;
		std::thread worker([&] {
			try
			{
				task();
			}
			catch (...)
			{
				error = std::current_exception();
			}
			// Set after a failure too, or the dialog would never close by itself.
			m_done = true;
		});
		m_poll.Start(20);
		const int result = ShowModal();
		m_poll.Stop();
		// Should the modal run end early, this still waits for the task, which uses the caller's
		// objects by reference. A std::thread destroyed while joinable would end the program.
		worker.join();
		if (error)
			std::rethrow_exception(error);
		return result;
	}

private:
	wxTimer m_poll;
	std::atomic<bool> m_done{false};
};
}

// --------------------------------------------------------------------------------------
//  PluginSelectorPanel
// --------------------------------------------------------------------------------------

PluginSelectorPanel::PluginSelectorPanel(wxWindow* parent)
	: FolderScanPanel(parent)
{
	m_statusPanel = new wxPanel(this);
	m_statusPanel->SetSizer(new wxBoxSizer(wxVERTICAL));
	wxStaticText* heading = new wxStaticText(m_statusPanel, wxID_ANY, _("Enumerating available plugins..."));
	// The range of 10 is a placeholder until CheckFolderUnchanged knows the number of files.
	m_gauge = new wxGauge(m_statusPanel, wxID_ANY, 10);
	m_gauge->SetToolTip(_("I'm givin' her all she's got, Captain!"));
	m_statusLabel = new wxStaticText(m_statusPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
		wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
	m_statusPanel->GetSizer()->Add(heading, wxSizerFlags().Center().Border(wxALL, 4));
	m_statusPanel->GetSizer()->Add(m_gauge, wxSizerFlags().Expand().Border(wxALL, 4));
	m_statusPanel->GetSizer()->Add(m_statusLabel, wxSizerFlags().Expand().Border(wxALL, 4));
	m_statusPanel->Hide();

	m_choicesPanel = new wxPanel(this);
	m_choicesPanel->SetSizer(new wxBoxSizer(wxVERTICAL));
	wxFlexGridSizer* grid = new wxFlexGridSizer(3, 16, 10);
	grid->AddGrowableCol(1);
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
	{
		m_choices[kind] = new wxChoice(m_choicesPanel, wxID_ANY);
		// A choice box asks for the width of its longest entry, and the entries come in after the
		// page was sized: a long plugin name would push the "Configure..." column out of the
		// page. The box takes the column's width and shortens what it shows.
		m_choices[kind]->SetMinSize(wxSize(m_choices[kind]->GetCharWidth() * 30, wxDefaultCoord));
		m_configure[kind] = new wxButton(m_choicesPanel, ConfigureButtonId, _("Configure..."));
		// OnConfigure reads the kind back from here.
		m_configure[kind]->SetClientData(reinterpret_cast<void*>(intptr_t(kind)));
		m_configure[kind]->Disable();
		grid->Add(new wxStaticText(m_choicesPanel, wxID_ANY, kindName(kind)), wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
		grid->Add(m_choices[kind], wxSizerFlags().Expand());
		grid->Add(m_configure[kind]);
	}
	m_choicesPanel->GetSizer()->Add(grid, wxSizerFlags().Expand().Border(wxALL, 4));
	m_choicesPanel->GetSizer()->AddSpacer(6);
	m_picker = new FolderPickerPanel(m_choicesPanel, FolderId_Plugins, _("Plugins Search Path:"),
		formatWithAppName(_("Select a folder with %s plugins")));
	m_picker->SetToolTip(formatWithAppName(_("Click the Browse button to select a different folder for %s plugins.")));
	m_choicesPanel->GetSizer()->Add(m_picker, wxSizerFlags().Expand());
	m_choicesPanel->Hide();
	GetSizer()->Add(m_statusPanel, wxSizerFlags().Expand());
	GetSizer()->Add(m_choicesPanel, wxSizerFlags(1).Expand());
	// Both panels are hidden while the page is sized: it keeps room for the choices.
	SetMinSize(m_choicesPanel->GetBestSize());

	Bind(qnEVT_PluginScanResult, &PluginSelectorPanel::HandleScanResult, this);
	// A completion left over from an earlier scan does not match the current thread and must not
	// end the new scan.
	Bind(qnEVT_PluginScanComplete, [this](wxCommandEvent& evt) {
		if (evt.GetClientData() == m_scanThread.get())
			FinishScan();
	});
	Bind(qnEVT_PluginShowStatus, &PluginSelectorPanel::OnShowStatus, this);
	Bind(wxEVT_CHOICE, &PluginSelectorPanel::OnSelection, this);
	Bind(wxEVT_BUTTON, &PluginSelectorPanel::OnConfigure, this, ConfigureButtonId);
}

PluginSelectorPanel::~PluginSelectorPanel()
{
	// The thread holds a reference to this panel and posts to it, so it goes before the other
	// members are destroyed.
	m_scanThread.reset();
}

void PluginSelectorPanel::OnConfigApplied()
{
	m_picker->OnConfigApplied();
}

// Reports whether the folder still lists the same files, and stores the new list as it does so.
// StartScan works from that list, so this has to run first. An empty folder leaves no list and
// counts as changed on every call.
bool PluginSelectorPanel::CheckFolderUnchanged()
{
	// The list must not change during a scan: events and entries hold indices into it.
	if (m_scanThread)
		return true;
	wxArrayString files;
	const int n = EnumeratePluginFiles(m_picker->GetPath(), &files);
	const bool unchanged = m_fileList && *m_fileList == files;
	if (n > 0)
	{
		m_fileList = std::make_unique<wxArrayString>(files);
		// Slightly below the file count, so the bar is full before the last results: 16 files give
		// 16 - 2 - 1 = 13. A single file would give 0, hence the minimum of 1.
		m_gauge->SetRange(std::max(1, n - n / 8 - 1));
	}
	else
		m_fileList.reset();
	return unchanged;
}

void PluginSelectorPanel::StartScan()
{
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
	{
		m_choices[kind]->Clear();
		m_choices[kind]->SetSelection(wxNOT_FOUND);
		m_configure[kind]->Disable();
	}
	// One mask per file, zero until its result arrives.
	m_configurable.assign(m_fileList ? m_fileList->size() : 0, 0);
	if (!m_fileList)
	{
		// With nothing to scan, the page goes straight to its finished state with empty boxes.
		FinishScan();
		return;
	}
	m_choicesPanel->Hide();
	// The window's forward button, if it has one, is locked during the scan; FinishScan unlocks
	// it.
	if (wxWindow* grand = GetGrandParent())
		if (wxWindow* next = grand->FindWindow(wxID_FORWARD))
			next->Disable();
	// Queued, not called: by the time it is handled m_scanThread is set, which OnShowStatus tests.
	// It is queued before the thread starts, so it is handled ahead of the results.
	GetEventHandler()->QueueEvent(new wxCommandEvent(qnEVT_PluginShowStatus));
	// The old thread is ended first; the assignment below alone would build the new one while the
	// old still ran.
	m_scanThread.reset();
	m_scanThread = std::make_unique<PluginScanThread>(*this, *m_fileList);
	m_scanThread->Start();
}

void PluginSelectorPanel::OnShowStatus(wxCommandEvent&)
{
	m_statusPanel->SetMinSize(wxSize(m_choicesPanel->GetSize().GetWidth() - 8, wxDefaultCoord));
	m_statusPanel->Show(m_scanThread != nullptr);
	Layout();
}

void PluginSelectorPanel::AdvanceStatus(size_t next)
{
	// The label names the file now being probed, one past the result that just came in. After the
	// last file there is none, and the closing text is shown.
	m_statusLabel->SetLabel(m_fileList && next < m_fileList->size() ? (*m_fileList)[next] : _("Completing tasks..."));
	++m_progress;
	// Results go on after the gauge is full: with 16 files and a range of 13, the last three leave
	// it at 13.
	m_gauge->SetValue(std::min(m_progress, m_gauge->GetRange()));
}

void PluginSelectorPanel::HandleScanResult(wxCommandEvent& evt)
{
	// Results of a scan that was replaced since are dropped.
	if (!m_fileList || !m_scanThread || evt.GetClientData() != m_scanThread.get())
		return;
	const size_t i = size_t(evt.GetInt());
	if (i >= m_fileList->size())
		return;
	AdvanceStatus(i + 1);
	const PluginScanResult& result = m_scanThread->Result(i);
	const wxString& path = (*m_fileList)[i];
	// Has to be stored before the loop, since EnableConfigButton looks the mask up for an entry
	// selected there.
	if (i < m_configurable.size())
		m_configurable[i] = result.configurable;
	if (result.probed == 0)
		Console.PrintError("Some kinda plugin failure: %s", path.utf8_str().data());
	const AppSettings& conf = appSettings();
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
	{
		const uint32_t bit = pluginKinds[kind].typeMask;
		if (!(result.probed & bit) || !(result.served & bit))
			continue;
		// The entries stay sorted by what they show (the plugin's name first), whatever order the
		// folder lists its files in; equal texts keep the file order.
		wxChoice* choice = m_choices[kind];
		const wxString entry =
			wxString::Format(L"%s %s [%s]", result.name, result.version[kind], wxFileName(path).GetFullName());
		unsigned pos = 0;
		while (pos < choice->GetCount() && choice->GetString(pos).CmpNoCase(entry) <= 0)
			pos++;
		// Inserting can shift the selected entry, so it is remembered by its file index, which
		// stays the same, and looked up again below.
		const int selected = choice->GetSelection();
		void* const selectedData = selected == wxNOT_FOUND ? nullptr : choice->GetClientData(unsigned(selected));
		choice->Insert(entry, pos, reinterpret_cast<void*>(uintptr_t(i)));
		// The plugin named in the settings is selected as soon as it turns up, whatever was
		// selected before.
		if (conf.IsSamePluginFile(PluginsEnum_t(kind), wxFileName(path)))
		{
			choice->SetSelection(int(pos));
			EnableConfigButton(kind, true);
		}
		else if (selected != wxNOT_FOUND)
		{
			for (unsigned e = 0; e < choice->GetCount(); e++)
				if (choice->GetClientData(e) == selectedData)
					choice->SetSelection(int(e));
		}
	}
}

void PluginSelectorPanel::FinishScan()
{
	m_scanThread.reset();
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
	{
		// Entries without a selection mean the configured file was not among them. The default is
		// then only a proposal, so its settings can be opened only while the plugin set is not
		// fully loaded.
		if (m_choices[kind]->GetCount() > 0 && m_choices[kind]->GetSelection() == wxNOT_FOUND)
		{
			m_choices[kind]->SetSelection(DefaultEntry(kind));
			EnableConfigButton(kind, !ThePluginManager.AllLoaded());
		}
		else
			m_choices[kind]->SetToolTip(m_choices[kind]->GetStringSelection());
	}
	m_choicesPanel->Show();
	m_statusPanel->Hide();
	m_progress = 0;
	m_gauge->SetValue(0);
	m_statusLabel->SetLabel(wxEmptyString);
	Layout();
	if (wxWindow* grand = GetGrandParent())
		if (wxWindow* next = grand->FindWindow(wxID_FORWARD))
			next->Enable();
}

wxString PluginSelectorPanel::SelectedFile(int kind) const
{
	const int sel = m_choices[kind]->GetSelection();
	return sel == wxNOT_FOUND ? wxString() : EntryFile(kind, unsigned(sel));
}

// Turns an entry's client data back into a path. The position in the box cannot be used, because
// entries are sorted by their text and not by file order.
wxString PluginSelectorPanel::EntryFile(int kind, unsigned entry) const
{
	if (!m_fileList)
		return wxString();
	const size_t index = size_t(reinterpret_cast<uintptr_t>(m_choices[kind]->GetClientData(entry)));
	return index < m_fileList->size() ? (*m_fileList)[index] : wxString();
}

// Callers make sure the box has entries, so 0 is a valid fallback when the preferred file is
// absent or the kind is another one.
int PluginSelectorPanel::DefaultEntry(int kind) const
{
	if (kind == PluginGS)
		for (unsigned i = 0; i < m_choices[kind]->GetCount(); i++)
			if (wxFileName(EntryFile(kind, i)).GetFullName() == defaultGsFile)
				return int(i);
	return 0;
}

// The configured plugin may always be set up. Another one may be only if allowWhileLoaded is
// passed and the set is not fully loaded. The library's own lack of settings can still disable the
// button, in EnableConfigButton.
void PluginSelectorPanel::UpdateConfigButton(int kind, bool allowWhileLoaded)
{
	const bool configured = appSettings().IsSamePluginFile(PluginsEnum_t(kind), wxFileName(SelectedFile(kind)));
	EnableConfigButton(kind, m_fileList && ((allowWhileLoaded && !ThePluginManager.AllLoaded()) || configured));
}

void PluginSelectorPanel::EnableConfigButton(int kind, bool enable)
{
	const int sel = m_choices[kind]->GetSelection();
	// With no selection the index becomes the largest size_t, which fails the range test below and
	// so disables the button.
	const size_t file = sel == wxNOT_FOUND ? size_t(-1) : size_t(uintptr_t(m_choices[kind]->GetClientData(unsigned(sel))));
	const bool listed = file < m_configurable.size();
	const bool own = listed && (m_configurable[file] & pluginKinds[kind].typeMask);
	m_configure[kind]->Enable(enable && own);
	// A long name is cut at the box's edge: the tool tip holds all of it.
	m_choices[kind]->SetToolTip(m_choices[kind]->GetStringSelection());
	m_configure[kind]->SetToolTip(listed && !own ? _("This plugin has no settings of its own.") : wxString());
}

void PluginSelectorPanel::OnSelection(wxCommandEvent& evt)
{
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
	{
		if (evt.GetEventObject() != m_choices[kind])
			continue;
		UpdateConfigButton(kind, true);
		// The event travels on to parent windows only if the button ended up disabled; otherwise
		// it stops here.
		if (!m_configure[kind]->IsEnabled())
			evt.Skip();
		return;
	}
	evt.Skip();
}

// Passing false limits the button to the configured plugin, even when the set is not fully loaded.
void PluginSelectorPanel::OnPluginEvent(int code)
{
	if (code != 0 && code != 7)
		return;
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
		if (m_choices[kind]->GetSelection() != wxNOT_FOUND)
			UpdateConfigButton(kind, false);
}

void PluginSelectorPanel::OnConfigure(wxCommandEvent& evt)
{
	wxWindow* button = dynamic_cast<wxWindow*>(evt.GetEventObject());
	if (!button)
		return;
	const int kind = int(reinterpret_cast<intptr_t>(static_cast<wxButton*>(button)->GetClientData()));
	if (kind < 0 || kind >= PluginKindCount)
		return;
	const wxString file = SelectedFile(kind);
	if (file.empty())
		return;
	// With the set loaded, only the plugin named in the settings may be configured. The choice may
	// have moved on without being applied.
	if (ThePluginManager.AllLoaded() && !appSettings().IsSamePluginFile(PluginsEnum_t(kind), wxFileName(file)))
	{
		Console.PrintWarning("(PluginSelector) Plugin name mismatch, configuration request ignored.");
		return;
	}
	wxDynamicLibrary lib;
	{
		wxLogNull quiet;
		// wxDL_NOW resolves all symbols during the load, so a missing one fails here and not in a
		// later call. wxDL_VERBATIM keeps wxWidgets from adding an extension to the name.
		if (!lib.Load(file, wxDL_NOW | wxDL_VERBATIM))
			return;
	}
	using VoidFn = void (*)();
	using DirFn = void (*)(const char*);
	VoidFn configure = reinterpret_cast<VoidFn>(kindExport(lib, kind, L"configure"));
	if (!configure)
		return;
	// Blocks the program's other windows until the plugin's own dialog returns.
	wxWindowDisabler disabler;
	wxLogNull quiet;
	// The folders are handed over only while the set is not fully loaded, and before configure
	// runs.
	if (!ThePluginManager.AllLoaded())
	{
		// The folders go over as UTF-8, the text the plugin interface uses.
		if (DirFn setSettings = reinterpret_cast<DirFn>(kindExport(lib, kind, L"setSettingsDir")))
			setSettings(appGetSettingsFolder().ToString().utf8_str());
		if (DirFn setLogs = reinterpret_cast<DirFn>(kindExport(lib, kind, L"setLogDir")))
			setLogs(appGetLogsFolder().ToString().utf8_str());
	}
	// The library object is still in scope here; it unloads when the function returns, so nothing
	// from it may be kept.
	configure();
}

void PluginSelectorPanel::StoreToConfig()
{
	if (!m_fileList)
		return;
	// A copy, because conf refers to the live settings that the loop overwrites; the old paths are
	// read from it later.
	const AppSettings before = appSettings();
	AppSettings& conf = appSettings();
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
	{
		const wxString file = SelectedFile(kind);
		if (file.empty())
		{
			Exception::CannotApplySettings ex(this);
			ex.SetDiagMessage(wxString::Format(L"PluginSelectorPanel: Invalid or missing selection for the %s plugin.", kindName(kind)));
			ex.SetDisplayMessage(wxString::Format(_("Please select a valid plugin for the %s."), kindName(kind)) + L"\n\n" +
				validSelectionNote());
			throw ex;
		}
		conf.Filenames.Plugins[kind] = wxFileName(file);
	}
	conf.Folders.ApplyDefaults();

	PluginChange change;
	bool same = true;
	for (int kind = 0; kind < PluginKindCount && pluginKinds[kind].shortname; kind++)
	{
		change.oldPaths[kind] = before.PluginFilePath(PluginsEnum_t(kind)).GetFullPath();
		change.newPaths[kind] = conf.PluginFilePath(PluginsEnum_t(kind)).GetFullPath();
		// One differing path is enough to reload the whole set; with none, the running machine is
		// left alone.
		same &= change.oldPaths[kind] == change.newPaths[kind];
	}
	if (same)
		return;

	// A running game is shut down and restored: the user agrees first.
	if (TheCoreThread.IsMachineActive())
	{
		wxDialogWithHelpers confirm(nullptr, _("Shutdown PS2 virtual machine?"));
		confirm.GetSizer()->Add(&confirm.Heading(formatWithAppName(_("Warning!  Changing plugins requires a complete shutdown and reset of the PS2 virtual machine. %s will attempt to save and restore the state, but if the newly selected plugins are incompatible the recovery may fail, and current progress will be lost.\n\nAre you sure you want to apply settings now?"))),
			wxSizerFlags().Expand().Border(wxALL, 4));
		if (Dialogs::ShowWithDisabler(confirm, MessageBoxButtons().OK().Cancel(), L"PluginSelector.ConfirmShutdown") == wxID_CANCEL)
		{
			Exception::CannotApplySettings ex(this);
			ex.SetDiagMessage(L"Cannot apply settings: canceled by user because plugins changed while the emulation state was active.");
			throw ex;
		}
	}

	try
	{
		WaitForTaskDialog dialog(_("Applying settings..."), wxEmptyString);
		// The change can be captured by reference because RunTask joins the worker before it
		// returns.
		dialog.RunTask([&change] { applyPluginChange(change); });
	}
	catch (const Exception::PluginError& ex)
	{
		// An id outside the table would index past its end in kindName, so it is replaced by 0.
		const int kind = ex.PluginId >= 0 && ex.PluginId < PluginKindCount ? ex.PluginId : 0;
		Exception::CannotApplySettings refusal(this);
		refusal.SetDiagMessage(ex.DiagnosticText());
		refusal.SetDisplayMessage(wxString::Format(_("The selected %s plugin failed to load.\n\nReason: %s\n\n"), kindName(kind),
									  ex.DisplayText()) + validSelectionNote());
		// Only plugin errors become a refusal with a reason for the user; other exceptions leave
		// this method unchanged.
		throw refusal;
	}
}
