// Savestate archives (".p2s" zip files): a stored version member, the machine's internal
// structures, one member per memory image and one per plugin; and the numbered slot files.
#pragma once

#include "System/Executor.h"
#include "System/SaveState.h"

#include "Utilities/Locks.h"
#include "Utilities/Threading.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class wxFFileOutputStream;
class wxInputStream;
class ZipWriter;

class StateArchiveMember
{
public:
	virtual ~StateArchiveMember() = default;
	virtual wxString MemberName() const = 0;
	// Loads the member from an opened entry of size bytes.
	virtual void ReadIn(wxInputStream& entry, uint32_t size) = 0;
	virtual void WriteOut(StateSaver& saver) = 0;
	virtual bool IsRequired() const = 0;
	// The exact size the member must have; 0 when any size up to MaxMemberBytes goes.
	virtual uint32_t RequiredSize() const { return 0; }
};

// Members are never larger than the largest block of the format (EE main memory).
constexpr uint32_t MaxMemberBytes = 0x2000000;

// The 16 members in writing and reading order: 9 memory images, then the 7 plugins.
const std::vector<std::unique_ptr<StateArchiveMember>>& StateArchiveMembers();

extern const wchar_t* const StateVersionMemberName;   // "Quarn Savestate Version.id"
extern const wchar_t* const StateInternalMemberName;  // "Quarn Internal Structures.dat"

struct ArchiveEntry
{
	wxString name;
	uint32_t start;
	uint32_t length;
};

struct ArchiveEntryList
{
	std::vector<ArchiveEntry> entries;
	SafeArray<uint8_t> buffer{L"Zippable Savestate"};
};

// Freezes the machine into the list's buffer: the internal structures, then every member.
void StateBufferDownload(ArchiveEntryList& list);

// An archive being written: its ".tmp" file and zip stream, the version member already in.
class StateZipArchive
{
public:
	// Opens target + ".tmp" (Exception::CannotCreateStream) and writes the stored version member.
	explicit StateZipArchive(const wxString& target);
	~StateZipArchive();
	StateZipArchive(const StateZipArchive&) = delete;
	StateZipArchive& operator=(const StateZipArchive&) = delete;

	// Writes the list's members (those of length 0 make none) deflated in pieces of at most 409,600
	// bytes (compressed on several threads, ZipWriter), calling pace after each, closes the archive
	// and then, when it is complete, links or copies an existing target to its ".backup" (when backup
	// is set) and renames the temporary file onto the target. A failure leaves the target as it was
	// and throws.
	void Finish(const ArchiveEntryList& list, bool backup, const std::function<void()>& pace = nullptr);

private:
	wxString target;
	wxString temp;
	std::unique_ptr<wxFFileOutputStream> file;
	std::unique_ptr<ZipWriter> zip;
	bool ok = false;
};

// The file steps of StateZipArchive::Finish, each reported to the hook (tests stop a save there).
enum class StateZipStep
{
	Piece,         // a piece of a member written to ".tmp"
	Written,       // ".tmp" complete and closed
	BackupMade,    // the slot's file linked or copied to ".backup.tmp"
	BackupRenamed, // ".backup.tmp" renamed over ".backup"
	Moved,         // ".tmp" renamed over the slot
};
extern void (*stateZipStepHook)(StateZipStep step);

// The archive of a frozen machine, written at once (StateZipArchive and Finish).
void StateZip_WriteArchive(const ArchiveEntryList& list, const wxString& target, bool backup);
// Held by a running GzipSaveThread and taken by a load, so that a load waits for the archive
// being written.
extern Threading::Mutex SavestateArchiveMutex;

// Writes a frozen machine's archive on its own thread, so that emulation goes on meanwhile. It
// holds SavestateArchiveMutex from its start-up to its clean-up and counts a pending save while it
// writes; Block re-throws its failure. Without an archive it opens one itself.
class GzipSaveThread : public Threading::qnThread
{
public:
	GzipSaveThread(std::shared_ptr<ArchiveEntryList> list, const wxString& target, bool backup,
		std::unique_ptr<StateZipArchive> archive = nullptr);
	~GzipSaveThread() override;
	// The thread's clean-up hands the object to the front end (or the next save) for deletion.
	void DeleteWhenDone() { m_deleteWhenDone = true; }

protected:
	void EnterThread() override;
	void LeaveThread() override;
	void RunTask() override;

private:
	std::shared_ptr<ArchiveEntryList> m_list;
	std::unique_ptr<StateZipArchive> m_archive;
	wxString m_target;
	bool m_backup;
	bool m_counted = false;
	bool m_deleteWhenDone = false;
};

// Archives that GzipSaveThreads are writing now. (The front end's pending-save count stays raised
// until the thread object is deleted.)
int32_t statePendingSaves();

// 1 while a slot save or load is queued or running through the executor (atomic exchange only).
extern std::atomic<int32_t> SavingLoadingFlag;

// Executor events of the savestate commands.
class SysExecEvent_DownloadState : public SysExecEvent
{
public:
	explicit SysExecEvent_DownloadState(std::shared_ptr<ArchiveEntryList> list) : list(std::move(list)) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_DownloadState(*this); }
	wxString GetEventName() const override { return L"VM_Download"; }
	bool IsCritical() const override { return true; }
	bool IsCancelable() const override { return false; }

protected:
	void InvokeEvent() override;

private:
	void Download();

	std::shared_ptr<ArchiveEntryList> list;
};

class SysExecEvent_ZipToDisk : public SysExecEvent
{
public:
	SysExecEvent_ZipToDisk(std::shared_ptr<ArchiveEntryList> list, const wxString& target, bool backup)
		: list(std::move(list)), target(target), backup(backup)
	{
	}
	SysExecEvent* Clone() const override { return new SysExecEvent_ZipToDisk(*this); }
	wxString GetEventName() const override { return L"VM_ZipToDisk"; }
	bool IsCritical() const override { return true; }
	bool IsCancelable() const override { return false; }

protected:
	void InvokeEvent() override;

private:
	void Start();

	std::shared_ptr<ArchiveEntryList> list;
	wxString target;
	bool backup;
};

class SysExecEvent_UnzipFromDisk : public SysExecEvent
{
public:
	explicit SysExecEvent_UnzipFromDisk(const wxString& source) : source(source) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_UnzipFromDisk(*this); }
	wxString GetEventName() const override { return L"VM_UnzipFromDisk"; }

protected:
	void InvokeEvent() override;

private:
	wxString source;
};

class SysExecEvent_ClearSavingLoadingFlag : public SysExecEvent
{
public:
	SysExecEvent* Clone() const override { return new SysExecEvent_ClearSavingLoadingFlag(*this); }
	wxString GetEventName() const override { return L"ClearSavingLoadingFlag"; }

protected:
	void InvokeEvent() override { SavingLoadingFlag.exchange(0); }
};

// Posts "VM_Download" and "VM_ZipToDisk" for the file (its previous file kept as ".backup" when
// backup is set), with the state menus disabled until the machine is frozen.
void StateFile_ZipToDisk(const wxString& target, bool backup);
// Posts "VM_UnzipFromDisk" for the file, with the system and state menus disabled.
void StateFile_UnzipFromDisk(const wxString& source);

// Saves the whole machine to the file at once.
void StateFile_SaveToFile(const wxString& target, bool backup);
// Loads the archive into the machine at once. The whole archive is checked first (members,
// version, sizes); a load that fails later restores the machine as it was. Throws on failure.
void StateZip_ReadArchive(const wxString& source);

// Slots: "%s (%08X).%02d.p2s" in the savestate folder from the disc serial ("BIOS" without one),
// the ELF CRC and the slot number.
wxString StateFile_SlotName(int slot);
void States_SelectSlot(int slot);
void States_CycleSlotForward();
void States_CycleSlotBackward();
int States_GetCurrentSlot();
// Posts the save of the slot file with its log lines.
void StateFile_SaveToSlot(int slot);
// Posts the load of the slot file (or its backup) with its log lines; false when nothing was
// posted (no such file).
bool StateFile_LoadFromSlot(int slot, bool fromBackup);
// The slot commands (GUI thread): refused while no machine is active or another save or load is
// pending; the flag drops once the executor has run the queued events.
void States_SaveCurrentSlot();
void States_LoadCurrentSlot(bool fromBackup);
void States_LoadBackupSlot();
