// Savestate archives (".p2s" zip files): a stored version member, the machine's internal
// structures, one member per memory image and one per plugin; and the numbered slot files.
#pragma once

#include "System/SaveState.h"

#include "Utilities/Locks.h"
#include "Utilities/Threading.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxInputStream;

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
// Writes the archive to target + ".tmp", then, when it is complete, keeps an existing target as
// its ".backup" (when backup is set) and moves the temporary file onto the target. A failure
// leaves the target as it was and throws.
void StateZip_WriteArchive(const ArchiveEntryList& list, const wxString& target, bool backup);
// Held by a running GzipSaveThread and taken by a load, so that a load waits for the archive
// being written.
extern Threading::Mutex SavestateArchiveMutex;

// Writes a frozen machine's archive on its own thread, so that emulation goes on meanwhile. It
// holds SavestateArchiveMutex from its start-up to its clean-up; Block re-throws its failure.
class GzipSaveThread : public Threading::qnThread
{
public:
	GzipSaveThread(std::unique_ptr<ArchiveEntryList> list, const wxString& target, bool backup);
	~GzipSaveThread() override;

protected:
	void EnterThread() override;
	void LeaveThread() override;
	void RunTask() override;

private:
	std::unique_ptr<ArchiveEntryList> m_list;
	wxString m_target;
	bool m_backup;
};

// Saves the whole machine to the file.
void StateFile_SaveToFile(const wxString& target, bool backup);
// Loads the archive into the machine. The whole archive is checked first (members, version,
// sizes); a load that fails later restores the machine as it was. Throws on failure.
void StateFile_UnzipFromDisk(const wxString& source);

// Slots: "%s (%08X).%02d.p2s" in the savestate folder from the disc serial ("BIOS" without one),
// the ELF CRC and the slot number.
wxString StateFile_SlotName(int slot);
void States_SelectSlot(int slot);
void States_CycleSlotForward();
void States_CycleSlotBackward();
int States_GetCurrentSlot();
// The log lines of a slot save; the slot's file name, and whether its file becomes the backup.
wxString StateFile_AnnounceSlotSave(int slot, bool& backup);
// The log lines of a slot load; the file to load, empty (after the warning) when there is none.
wxString StateFile_AnnounceSlotLoad(int slot, bool fromBackup);
// Save to and load from a slot at once, with their log lines; false when nothing was done.
bool StateFile_SaveToSlot(int slot);
bool StateFile_LoadFromSlot(int slot, bool fromBackup);
