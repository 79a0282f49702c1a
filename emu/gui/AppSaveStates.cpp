// The savestate slot commands and their executor events ("VM_Download", "VM_ZipToDisk",
// "VM_UnzipFromDisk", "ClearSavingLoadingFlag").
#include "gui/AppSaveStates.h"
#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppEventListeners.h"

#include "System/Plugins.h"
#include "System/StateArchive.h"

#include "Utilities/Console.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/menuitem.h>

#include <memory>

std::atomic<int32_t> SavingLoadingFlag{0};

namespace
{
wxMenuItem* backupMenuItem = nullptr;

// One save passing from the freeze to the writer: the frozen machine, the slot file, the backup
// decision taken when the save was asked for.
struct PendingSave
{
	std::unique_ptr<ArchiveEntryList> list = std::make_unique<ArchiveEntryList>();
	wxString target;
	bool backup = false;
};

// The writer counts as a pending save (exit waits for it) from its start until it is deleted,
// which the GUI thread does once it has finished.
class AppGzipSaveThread : public GzipSaveThread
{
public:
	using GzipSaveThread::GzipSaveThread;
	~AppGzipSaveThread() override
	{
		if (m_counted)
			if (QuarnApp* app = appGetApp())
				app->ClearPendingSave();
	}

protected:
	void RunTask() override
	{
		if (QuarnApp* app = appGetApp())
		{
			app->StartPendingSave();
			m_counted = true;
		}
		GzipSaveThread::RunTask();
	}
	void LeaveThread() override
	{
		GzipSaveThread::LeaveThread();
		if (QuarnApp* app = appGetApp())
			app->DeleteThread(this);
	}

private:
	bool m_counted = false;
};

class SysExecEvent_DownloadState : public SysExecEvent
{
public:
	explicit SysExecEvent_DownloadState(std::shared_ptr<PendingSave> save) : m_save(std::move(save)) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_DownloadState(*this); }
	wxString GetEventName() const override { return L"VM_Download"; }
	bool IsCritical() const override { return true; }
	bool IsCancelable() const override { return false; }

protected:
	void InvokeEvent() override
	{
		CoreThreadPauseScope paused;
		if (!TheCoreThread.IsMachineActive())
			throw Exception::RuntimeError()
				.SetDiagMessage(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!")
				.SetDisplayMessage(wxGetTranslation(L"There is no active virtual machine state to download or save."));
		StateBufferDownload(*m_save->list);
		uiEnableStateActions();
		paused.AllowResume();
	}

	std::shared_ptr<PendingSave> m_save;
};

class SysExecEvent_ZipToDisk : public SysExecEvent
{
public:
	explicit SysExecEvent_ZipToDisk(std::shared_ptr<PendingSave> save) : m_save(std::move(save)) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_ZipToDisk(*this); }
	wxString GetEventName() const override { return L"VM_ZipToDisk"; }
	bool IsCritical() const override { return true; }
	bool IsCancelable() const override { return false; }

protected:
	void InvokeEvent() override
	{
		// A freeze that failed left no list worth writing.
		if (!m_save->list || m_save->list->entries.empty())
			return;
		auto* writer = new AppGzipSaveThread(std::move(m_save->list), m_save->target, m_save->backup);
		writer->Start();
	}

	std::shared_ptr<PendingSave> m_save;
};

class SysExecEvent_UnzipFromDisk : public SysExecEvent
{
public:
	explicit SysExecEvent_UnzipFromDisk(const wxString& file) : m_filename(file) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_UnzipFromDisk(*this); }
	wxString GetEventName() const override { return L"VM_UnzipFromDisk"; }

protected:
	void InvokeEvent() override
	{
		// The reader checks the whole archive first and puts the machine back when a load fails.
		appCoreThread().Pause();
		StateFile_UnzipFromDisk(m_filename);
		appCoreThread().Resume();
	}

	wxString m_filename;
};

void postClearSavingLoadingFlag()
{
	if (SysExecutorWorker* exec = appExecutor())
		exec->PostIdleEvent(SysExecEvent_MethodVoid([] { SavingLoadingFlag.exchange(0); }, false, L"ClearSavingLoadingFlag"));
	else
		SavingLoadingFlag.exchange(0);
}

// The GS plugin learns the slot and its file (as UTF-8).
void gsChangeSaveState()
{
	if (PluginEntryPointSlots::GSchangeSaveState)
	{
		const int slot = States_GetCurrentSlot();
		PluginEntryPointSlots::GSchangeSaveState(slot, StateFile_SlotName(slot).utf8_str().data());
	}
}

// Whether a slot command may start; it then holds SavingLoadingFlag.
bool beginSlotAction(const wchar_t* abortText)
{
	if (!TheCoreThread.IsMachineActive())
	{
		Console.PrintLine(L"%s", abortText);
		return false;
	}
	QuarnApp* app = appGetApp();
	if ((app && app->HasPendingSaves()) || SavingLoadingFlag.exchange(1) == 1)
	{
		Console.PrintLine(L"Load or save action is already pending.");
		return false;
	}
	return true;
}

void postToExecutor(SysExecEvent* evt)
{
	std::unique_ptr<SysExecEvent> owned(evt);
	if (SysExecutorWorker* exec = appExecutor())
		exec->PostEvent(owned.release());
}
}

void StateFile_ZipToDisk(const wxString& file, bool backup)
{
	uiDisableStateActions();
	auto save = std::make_shared<PendingSave>();
	save->target = file;
	save->backup = backup;
	postToExecutor(new SysExecEvent_DownloadState(save));
	postToExecutor(new SysExecEvent_ZipToDisk(save));
}

void StateFile_PostUnzipFromDisk(const wxString& file)
{
	uiDisableSystemActions();
	uiDisableStateActions();
	postToExecutor(new SysExecEvent_UnzipFromDisk(file));
}

void States_SaveCurrentSlot()
{
	if (!beginSlotAction(L"Save state: Aborting (VM is not active)."))
		return;
	States_UpdateBackupMenuItem(true);
	gsChangeSaveState();
	bool backup = false;
	const wxString name = StateFile_AnnounceSlotSave(States_GetCurrentSlot(), backup);
	StateFile_ZipToDisk(name, backup);
	postClearSavingLoadingFlag();
}

void States_LoadCurrentSlot(bool fromBackup)
{
	if (!beginSlotAction(L"Load state: Aborting (VM is not active)."))
		return;
	gsChangeSaveState();
	const wxString name = StateFile_AnnounceSlotLoad(States_GetCurrentSlot(), fromBackup);
	if (!name.empty())
		StateFile_PostUnzipFromDisk(name);
	postClearSavingLoadingFlag();
	States_UpdateBackupMenuItem(false);
}

void States_LoadBackupSlot()
{
	States_LoadCurrentSlot(true);
}

void States_CycleSlotForwardCommand()
{
	States_CycleSlotForward();
	States_OnSlotSelected();
}

void States_CycleSlotBackwardCommand()
{
	States_CycleSlotBackward();
	States_OnSlotSelected();
}

void States_OnSlotSelected()
{
	gsChangeSaveState();
	States_UpdateBackupMenuItem(false);
}

void States_RegisterBackupMenuItem(wxMenuItem* item)
{
	backupMenuItem = item;
}

void States_UpdateBackupMenuItem(bool aboutToSave)
{
	if (!backupMenuItem)
		return;
	const int slot = States_GetCurrentSlot();
	const wxString name = StateFile_SlotName(slot);
	const bool backupOn = appHasSettings() && appSettings().VmOptions.BackupSavestate;
	backupMenuItem->Enable(aboutToSave && backupOn ? wxFileExists(name) : wxFileExists(name + L".backup"));
	backupMenuItem->SetItemLabel(wxString::Format(L"%s %d", wxGetTranslation(L"Backup"), slot));
}
