// Savestate archives and slots.
#include "System/StateArchive.h"
#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/PluginManager.h"
#include "System/Plugins.h"

#include "System/ZipWriter.h"
#include "Utilities/Streams.h"

#include "System/Base/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "System/Base/Host.h"
#include "cdvd/CdvdDrive.h"
#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/Path.h"

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

const wchar_t* const StateVersionMemberName = L"Quarn Savestate Version.id";
const wchar_t* const StateInternalMemberName = L"Quarn Internal Structures.dat";

namespace
{
void showStateResult(const wxString& text)
{
	host().ShowStateResult(text);
}

// Reads exactly size bytes of the entry in bounded pieces; a short entry or a read error throws.
void readEntry(wxInputStream& in, void* dest, uint32_t size, const wxString& name)
{
	uint8_t* out = static_cast<uint8_t*>(dest);
	uint32_t done = 0;
	while (done < size)
	{
		const uint32_t piece = std::min<uint32_t>(size - done, 0x10000);
		in.Read(out + done, piece);
		const size_t got = in.LastRead();
		if (got == 0)
			throw Exception::SaveStateLoadError().SetDiagMessage(
				wxString::Format(L"'%s' ends after 0x%x of its 0x%x bytes.", name, done, size));
		done += uint32_t(got);
	}
	if (in.GetLastError() == wxSTREAM_READ_ERROR)
		throw Exception::SaveStateLoadError().SetDiagMessage(wxString::Format(L"'%s' cannot be read (bad data or CRC).", name));
}

class StateMemoryMember : public StateArchiveMember
{
public:
	StateMemoryMember(const wchar_t* name, uint8_t* (*block)(), uint32_t size) : m_name(name), m_block(block), m_size(size) {}

	wxString MemberName() const override { return m_name; }
	bool IsRequired() const override { return true; }
	uint32_t RequiredSize() const override { return m_size; }
	void WriteOut(StateSaver& saver) override { saver.FreezeMem(m_block(), int(m_size)); }
	void ReadIn(wxInputStream& entry, uint32_t size) override
	{
		// The size was checked against the block before the machine was touched.
		readEntry(entry, m_block(), std::min(size, m_size), m_name);
	}

private:
	const wchar_t* m_name;
	uint8_t* (*m_block)();
	uint32_t m_size;
};

class StatePluginMember : public StateArchiveMember
{
public:
	explicit StatePluginMember(int kind) : m_kind(kind) {}

	wxString MemberName() const override { return wxString::Format(L"Plugin %s.dat", wxString::FromUTF8(pluginShortName(m_kind))); }
	bool IsRequired() const override { return false; }
	void WriteOut(StateSaver& saver) override
	{
		std::vector<uint8_t> block;
		ThePluginManager.FreezeOut(m_kind, block);
		if (block.empty())
			return;
		saver.PrepareBlock(int(block.size()));
		std::memcpy(saver.GetBuffer().GetPtr(saver.GetPosition()), block.data(), block.size());
		saver.Advance(int(block.size()));
	}
	void ReadIn(wxInputStream& entry, uint32_t) override
	{
		// The reader borrows the archive's member stream; the archive keeps owning it.
		qnStreamReader reader(MemberName(), &entry);
		try
		{
			ThePluginManager.FreezeIn(m_kind, &reader);
		}
		catch (...)
		{
			reader.Stream = nullptr;
			throw;
		}
		reader.Stream = nullptr;
	}

private:
	int m_kind;
};

std::vector<std::unique_ptr<StateArchiveMember>> makeMembers()
{
	std::vector<std::unique_ptr<StateArchiveMember>> m;
	const auto add = [&](const wchar_t* name, uint8_t* (*block)(), uint32_t size) {
		m.push_back(std::make_unique<StateMemoryMember>(name, block, size));
	};
	add(L"eeMemory.bin", [] { return eeMemory->mainRam; }, 0x2000000);
	add(L"iopMemory.bin", [] { return iopMemory; }, IopMemoryRamSize);
	add(L"eeHwRegs.bin", [] { return eeHwRegs; }, 0x10000);
	add(L"iopHwRegs.bin", [] { return iopHwRegs; }, 0x10000);
	add(L"Scratchpad.bin", [] { return eeMemory->scratchpad; }, 0x4000);
	add(L"vu0Memory.bin", [] { return VU0.dataMem; }, 0x1000);
	add(L"vu1Memory.bin", [] { return VU1.dataMem; }, 0x4000);
	add(L"vu0MicroMem.bin", [] { return VU0.microMem; }, 0x1000);
	add(L"vu1MicroMem.bin", [] { return VU1.microMem; }, 0x4000);
	for (int kind = 0; kind < PluginKindCount; kind++)
		m.push_back(std::make_unique<StatePluginMember>(kind));
	return m;
}

bool sameName(const wxString& a, const wxString& b)
{
	return a.CmpNoCase(b) == 0;
}

void checkVersion(uint32_t stored, const wxString& archive)
{
	if (stored > SavestateVersion)
		throw Exception::SaveStateLoadError(archive)
			.SetDiagMessage(wxString::Format(
				L"Savestate uses an unsupported or unknown savestate version.\n(Quarn ver=%x, state ver=%x)", SavestateVersion, stored))
			.SetDisplayMessage(wxGetTranslation(L"Cannot load this savestate.  The state is an unsupported version."));
	if ((stored >> 16) != (SavestateVersion >> 16))
		throw Exception::SaveStateLoadError(archive)
			.SetDiagMessage(wxString::Format(
				L"Savestate uses an unknown savestate version.\n(Quarn ver=%x, state ver=%x)", SavestateVersion, stored))
			.SetDisplayMessage(wxGetTranslation(L"Cannot load this savestate. The state is an unsupported version."));
}

int currentSlot;

// Runs a savestate step; whatever fails in it reaches the front end as the savestate error of its
// direction, with the failed step's texts, so that the front end reports it and the machine goes on.
template <typename Error, typename Step>
void asStateError(const wxString& file, Step&& step)
{
	try
	{
		step();
	}
	catch (const Error&)
	{
		throw;
	}
	catch (const Exception::BaseException& ex)
	{
		throw Error(file).SetDiagMessage(ex.DiagnosticText()).SetDisplayMessage(ex.DisplayText());
	}
}

Exception::SaveStateLoadError notAnArchive(const wxString& source)
{
	return Exception::SaveStateLoadError(source)
		.SetDiagMessage(L"Savestate file is not a valid gzip archive.")
		.SetDisplayMessage(wxGetTranslation(L"This savestate cannot be loaded because it is not a valid gzip archive.  "
		                                    L"It may have been created by an older unsupported version of Quarn, or it "
		                                    L"may be corrupted."));
}

// Tells the GS plugin the slot and its file, when it has that entry point.
void changeGsSaveState(int slot)
{
	if (PluginEntryPointSlots::GSchangeSaveState)
		PluginEntryPointSlots::GSchangeSaveState(slot, StateFile_SlotName(slot).utf8_str());
}
} // namespace

const std::vector<std::unique_ptr<StateArchiveMember>>& StateArchiveMembers()
{
	static const std::vector<std::unique_ptr<StateArchiveMember>> members = makeMembers();
	return members;
}

// --- Saving ---------------------------------------------------------------------------------------

void StateBufferDownload(ArchiveEntryList& list)
{
	// The list gets its entries only once every unit is frozen: a failed freeze writes nothing.
	std::vector<ArchiveEntry> entries;
	StateSaver saver(list.buffer);
	int start = saver.GetPosition();
	saver.FreezeBiosInfo();
	saver.FreezeCoreState();
	entries.push_back({StateInternalMemberName, uint32_t(start), uint32_t(saver.GetPosition() - start)});
	for (const auto& member : StateArchiveMembers())
	{
		start = saver.GetPosition();
		member->WriteOut(saver);
		entries.push_back({member->MemberName(), uint32_t(start), uint32_t(saver.GetPosition() - start)});
	}
	list.entries = std::move(entries);
}

void (*stateZipStepHook)(StateZipStep step) = nullptr;

namespace
{
void stateZipStep(StateZipStep step)
{
	if (stateZipStepHook)
		stateZipStepHook(step);
}

// Makes target's ".backup" the slot's present file: a hard link (a copy where the file system has
// none) under a temporary name, renamed over the old backup.
bool keepBackup(const wxString& target)
{
	// The failure is reported by the caller, not by the toolkit's log.
	wxLogNull quiet;
	const wxString kept = target + L".backup";
	const wxString fresh = kept + L".tmp";
	if (wxFileExists(fresh))
		wxRemoveFile(fresh);
	const bool made = ::link(target.fn_str(), fresh.fn_str()) == 0 || wxCopyFile(target, fresh, true);
	stateZipStep(StateZipStep::BackupMade);
	if (!made)
		return false;
	const bool renamed = wxRenameFile(fresh, kept, true);
	stateZipStep(StateZipStep::BackupRenamed);
	if (!renamed)
		wxRemoveFile(fresh);
	return renamed;
}
} // namespace

StateZipArchive::StateZipArchive(const wxString& name) : target(name), temp(name + L".tmp")
{
	{
		// The exception below names the failure; the toolkit's own message would repeat it.
		wxLogNull quiet;
		file = std::make_unique<wxFFileOutputStream>(temp);
	}
	if (!file->IsOk())
		throw Exception::CannotCreateStream(temp);
	zip = std::make_unique<ZipWriter>(*file);
	const uint8_t word[4] = {uint8_t(SavestateVersion), uint8_t(SavestateVersion >> 8), uint8_t(SavestateVersion >> 16),
		uint8_t(SavestateVersion >> 24)};
	ok = zip->AddStored(StateVersionMemberName, word, 4);
}

StateZipArchive::~StateZipArchive()
{
	// An archive dropped before Finish ends is not a savestate.
	const bool finished = !zip;
	zip.reset();
	file.reset();
	if (!finished)
		wxRemoveFile(temp);
}

void StateZipArchive::Finish(const ArchiveEntryList& list, bool backup, const std::function<void()>& pace)
{
	// Pieces of 409,600 bytes, compressed in parallel and written in order, pace after each.
	const auto afterPiece = [&] {
		if (pace)
			pace();
		stateZipStep(StateZipStep::Piece);
	};
	for (const ArchiveEntry& e : list.entries)
	{
		if (!ok || e.length == 0)
			continue;
		ok = zip->AddDeflated(e.name, list.buffer.GetPtr(int(e.start)), e.length, 409600, afterPiece);
	}
	ok = zip->Close() && ok;
	ok = file->Close() && ok;
	zip.reset();
	file.reset();
	if (!ok)
	{
		wxRemoveFile(temp);
		throw Exception::BadStream(temp).SetDiagMessage(L"The savestate archive could not be written completely.");
	}
	stateZipStep(StateZipStep::Written);
	// Only a complete archive replaces the slot, by one rename, and the slot has a loadable file
	// at every step: the backup is a second name (or a copy) of its file, made beside it first.
	// A previous state that cannot be kept stays the slot's: the save fails.
	if (backup && wxFileExists(target) && !keepBackup(target))
	{
		wxRemoveFile(temp);
		throw Exception::BadStream(target)
			.SetDiagMessage(wxString::Format(L"Could not keep the previous savestate as '%s.backup'; the slot is left as it was.",
				target))
			.SetDisplayMessage(wxGetTranslation(L"The savestate was not saved: the previous savestate of the slot could not "
			                                    L"be kept as its backup. The slot is left as it was."));
	}
	const bool moved = wxRenameFile(temp, target, true);
	stateZipStep(StateZipStep::Moved);
	if (!moved)
	{
		wxRemoveFile(temp);
		throw Exception::BadStream(target)
			.SetDiagMessage(L"Failed to move or copy the temporary archive to the destination filename.")
			.SetDisplayMessage(wxGetTranslation(L"The savestate was not properly saved. The temporary file was created "
			                                    L"successfully but could not be moved to its final resting place."));
	}
	Console.PrintLine("(gzipThread) Data saved to disk without error.");
	showStateResult(wxString::Format(wxGetTranslation(L"State saved: %s"), wxFileName(target).GetFullName()));
}

void StateZip_WriteArchive(const ArchiveEntryList& list, const wxString& target, bool backup)
{
	StateZipArchive(target).Finish(list, backup);
}

Threading::Mutex SavestateArchiveMutex;
std::atomic<int32_t> SavingLoadingFlag{0};

namespace
{
std::atomic<int32_t> pendingSaves{0};

// Finished save threads waiting to be deleted when no front end deletes them.
Threading::Mutex finishedSavesLock;
std::vector<Threading::qnThread*> finishedSaves;

void reapFinishedSaves()
{
	std::vector<Threading::qnThread*> done;
	{
		Threading::ScopedMutexLock lock(finishedSavesLock);
		done.swap(finishedSaves);
	}
	for (Threading::qnThread* t : done)
		delete t;
}

// A cancellable sleep of the save thread.
void pauseThread(const Threading::qnThread& thread, int ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
	thread.TestCancel();
}
} // namespace

int32_t statePendingSaves()
{
	return pendingSaves.load();
}

GzipSaveThread::GzipSaveThread(std::shared_ptr<ArchiveEntryList> list, const wxString& target, bool backup,
	std::unique_ptr<StateZipArchive> archive)
	: qnThread(L"GzipSaveThread"), m_list(std::move(list)), m_archive(std::move(archive)), m_target(target), m_backup(backup)
{
}

GzipSaveThread::~GzipSaveThread()
{
	try
	{
		Cancel(true);
	}
	catch (const Exception::BaseException& ex)
	{
		Console.PrintError("Unhandled BaseException in %s (ignored!):", "GzipSaveThread");
		Console.Indent().PrintError("%s", ex.DiagnosticText().utf8_str().data());
	}
	if (m_counted)
		host().OnSaveFinished();
}

void GzipSaveThread::EnterThread()
{
	qnThread::EnterThread();
	SavestateArchiveMutex.Acquire();
	// Counted before Start returns, so that a save posted next sees this one pending.
	if (m_list)
	{
		pendingSaves.fetch_add(1);
		m_counted = true;
		host().OnSaveWriting();
	}
}

void GzipSaveThread::LeaveThread()
{
	// The archive is closed (or its unfinished file removed) before a waiting load gets the lock.
	m_archive.reset();
	m_list.reset();
	if (m_counted)
		pendingSaves.fetch_sub(1);
	SavestateArchiveMutex.Unlock();
	qnThread::LeaveThread();
	if (!m_deleteWhenDone)
		return;
	if (!host().DeleteSaveThread(this))
	{
		Threading::ScopedMutexLock lock(finishedSavesLock);
		finishedSaves.push_back(this);
	}
}

void GzipSaveThread::RunTask()
{
	if (!m_list)
		return;
	pauseThread(*this, 3);
	if (!m_archive)
		m_archive = std::make_unique<StateZipArchive>(m_target);
	// Pieces of 409,600 bytes with a short rest between: cancellable, and time left to the machine.
	// The failure reaches the front end when it deletes the thread, as a savestate error.
	try
	{
		asStateError<Exception::SaveStateSaveError>(m_target, [this] {
			m_archive->Finish(*m_list, m_backup, [this] { pauseThread(*this, 2); });
		});
	}
	catch (const Exception::BaseException& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		throw;
	}
}

void StateFile_SaveToFile(const wxString& target, bool backup)
{
	ArchiveEntryList list;
	StateBufferDownload(list);
	StateZip_WriteArchive(list, target, backup);
}

// --- Executor events ------------------------------------------------------------------------------

namespace
{
// Holds the core thread paused for a scope, when it runs.
class MachinePauseScope
{
public:
	MachinePauseScope() : paused(!TheCoreThread.IsClosedOrPaused())
	{
		if (paused)
			TheCoreThread.Pause();
	}
	~MachinePauseScope()
	{
		if (paused)
			TheCoreThread.Resume();
	}
	// The machine runs on at the end whatever state it was in before.
	void ResumeAlways() { paused = true; }

private:
	bool paused;
};

void postStateEvent(SysExecEvent* evt)
{
	SysExecutorWorker* executor = host().Executor();
	if (executor)
	{
		executor->PostEvent(evt);
		return;
	}
	std::unique_ptr<SysExecEvent> owned(evt);
	owned->DoInvokeEvent();
}

void postIdleStateEvent(const SysExecEvent& evt)
{
	SysExecutorWorker* executor = host().Executor();
	if (executor)
		executor->PostIdleEvent(evt);
	else
		std::unique_ptr<SysExecEvent>(evt.Clone())->DoInvokeEvent();
}
} // namespace

void SysExecEvent_DownloadState::InvokeEvent()
{
	asStateError<Exception::SaveStateSaveError>(wxString(), [this] { Download(); });
}

void SysExecEvent_DownloadState::Download()
{
	// Reported whether or not the machine could be frozen.
	struct Captured
	{
		~Captured() { host().OnSaveCaptured(); }
	} captured;
	MachinePauseScope paused;
	if (!TheCoreThread.IsMachineActive())
		throw Exception::RuntimeError()
			.SetDiagMessage(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!")
			.SetDisplayMessage(wxGetTranslation(L"There is no active virtual machine state to download or save."));
	StateBufferDownload(*list);
}

void SysExecEvent_ZipToDisk::InvokeEvent()
{
	asStateError<Exception::SaveStateSaveError>(target, [this] { Start(); });
}

void SysExecEvent_ZipToDisk::Start()
{
	reapFinishedSaves();
	auto archive = std::make_unique<StateZipArchive>(target);
	std::this_thread::sleep_for(std::chrono::milliseconds(4));
	// The thread takes the list; a list the download never filled (it failed) writes nothing.
	if (list && list->entries.empty())
		list.reset();
	auto* thread = new GzipSaveThread(std::move(list), target, backup, std::move(archive));
	thread->DeleteWhenDone();
	try
	{
		thread->Start();
	}
	catch (...)
	{
		delete thread;
		throw;
	}
}

void SysExecEvent_UnzipFromDisk::InvokeEvent()
{
	// The archive is checked before the machine changes; the machine is held for the whole read.
	// A loaded state runs, even when the machine was suspended; a failed load leaves it as it was.
	MachinePauseScope paused;
	asStateError<Exception::SaveStateLoadError>(source, [this] { StateZip_ReadArchive(source); });
	showStateResult(wxString::Format(wxGetTranslation(L"State loaded: %s"), wxFileName(source).GetFullName()));
	paused.ResumeAlways();
}

void StateFile_ZipToDisk(const wxString& target, bool backup)
{
	host().OnSaveStarted();
	auto list = std::make_shared<ArchiveEntryList>();
	postStateEvent(new SysExecEvent_DownloadState(list));
	postStateEvent(new SysExecEvent_ZipToDisk(list, target, backup));
}

void StateFile_UnzipFromDisk(const wxString& source)
{
	host().OnLoadStarted();
	postStateEvent(new SysExecEvent_UnzipFromDisk(source));
}

// --- Loading --------------------------------------------------------------------------------------

void StateZip_ReadArchive(const wxString& source)
{
	Threading::ScopedMutexLock archiveLock(SavestateArchiveMutex);
	// Only a regular file is read: a FIFO would block the read, a folder has no bytes.
	struct stat st;
	if (::stat(source.fn_str(), &st) == 0 && !S_ISREG(st.st_mode))
		throw Exception::CannotCreateStream(source).SetDiagMessage(L"The savestate is not a regular file.");
	std::unique_ptr<wxFFileInputStream> opened;
	{
		wxLogNull quiet;
		opened = std::make_unique<wxFFileInputStream>(source);
	}
	wxFFileInputStream& file = *opened;
	if (!file.IsOk())
		throw Exception::CannotCreateStream(source).SetDiagMessage(L"Cannot open file for reading.");
	wxZipInputStream zip(file);
	if (!zip.IsOk())
		throw notAnArchive(source);

	const auto& members = StateArchiveMembers();
	std::vector<std::unique_ptr<wxZipEntry>> all;
	wxZipEntry* internal = nullptr;
	std::vector<wxZipEntry*> found(members.size(), nullptr);
	bool haveVersion = false;
	for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry()))
	{
		const wxString name = entry->GetName(wxPATH_UNIX);
		wxZipEntry* kept = entry.get();
		if (sameName(name, StateVersionMemberName))
		{
			uint8_t word[4] = {};
			if (entry->GetSize() != 4)
				throw Exception::SaveStateLoadError(source).SetDiagMessage(L"The savestate's version member is not 4 bytes.");
			readEntry(zip, word, 4, name);
			checkVersion(uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24, source);
			haveVersion = true;
		}
		else if (sameName(name, StateInternalMemberName))
			internal = kept;
		else
		{
			auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return sameName(name, m->MemberName()); });
			if (it == members.end())
				continue;
			found[size_t(it - members.begin())] = kept;
		}
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine(" ... found '%s'", name.utf8_str().data());
		all.push_back(std::move(entry));
	}

	if (all.empty() && !haveVersion)
		throw notAnArchive(source);
	if (!haveVersion || !internal)
		throw Exception::SaveStateLoadError(source)
			.SetDiagMessage(wxString::Format(L"Savestate file does not contain '%s'",
				haveVersion ? StateInternalMemberName : StateVersionMemberName))
			.SetDisplayMessage(wxGetTranslation(L"This file is not a valid Quarn savestate.  See the logfile for details."));

	// Every size is known from the archive's directory and checked before anything is allocated
	// or changed: memory images exactly their block, the rest at most the largest block.
	bool missing = false, tooLarge = false;
	const auto checkSize = [&](const wxZipEntry* e, uint32_t required) {
		const wxFileOffset size = e->GetSize();
		const wxFileOffset most = required ? wxFileOffset(required) : wxFileOffset(MaxMemberBytes);
		if (size > most)
		{
			Console.PrintLineColored(8, " '%s' is too large (expected %s0x%x bytes, found 0x%llx)",
				e->GetName(wxPATH_UNIX).utf8_str().data(), required ? "" : "at most ", uint32_t(most), (long long)size);
			tooLarge = true;
		}
		else if (size < 0 || (required && size != most))
		{
			Console.PrintLineColored(8, " '%s' is incomplete (expected 0x%x bytes, found 0x%llx)",
				e->GetName(wxPATH_UNIX).utf8_str().data(), uint32_t(most), (long long)size);
			missing = true;
		}
	};
	checkSize(internal, 0);
	for (size_t i = 0; i < members.size(); i++)
	{
		if (found[i])
			checkSize(found[i], members[i]->RequiredSize());
		else if (members[i]->IsRequired())
		{
			Console.PrintLineColored(2, " ... not found '%s'!", members[i]->MemberName().utf8_str().data());
			missing = true;
		}
	}
	if (missing)
		throw Exception::SaveStateLoadError(source)
			.SetDiagMessage(L"Savestate cannot be loaded: some required components were not found or are incomplete.")
			.SetDisplayMessage(wxGetTranslation(L"This savestate cannot be loaded due to missing critical components.  See the "
			                                    L"log file for details."));
	if (tooLarge)
		throw Exception::SaveStateLoadError(source)
			.SetDiagMessage(L"Savestate cannot be loaded: some components are larger than the machine reads.")
			.SetDisplayMessage(wxGetTranslation(L"This savestate cannot be loaded because it is damaged.  See the log "
			                                    L"file for details."));

	// Every member's CRC is checked: the internal structures' and the plugin members' before the
	// machine changes (a plugin never sees damaged data), the memory images' as they are read in
	// place (a mismatch rolls the machine back).
	const auto open = [&](const wxZipEntry& e) {
		if (!zip.OpenEntry(const_cast<wxZipEntry&>(e)))
			throw Exception::SaveStateLoadError(source).SetDiagMessage(
				wxString::Format(L"'%s' cannot be opened.", e.GetName(wxPATH_UNIX)));
	};
	// The zip stream checks the CRC it accumulated when a read reaches the member's end.
	const auto checkCrc = [&](const wxZipEntry& e) {
		uint8_t beyond;
		zip.Read(&beyond, 1);
		if (zip.LastRead() != 0 || zip.GetLastError() != wxSTREAM_EOF)
			throw Exception::SaveStateLoadError(source)
				.SetDiagMessage(wxString::Format(L"'%s' is damaged: its data does not match its CRC.", e.GetName(wxPATH_UNIX)))
				.SetDisplayMessage(wxGetTranslation(L"This savestate cannot be loaded because it is damaged.  See the log "
				                                    L"file for details."));
	};
	const auto readBuffered = [&](const wxZipEntry& e, uint8_t* dest) {
		open(e);
		readEntry(zip, dest, uint32_t(e.GetSize()), e.GetName(wxPATH_UNIX));
		checkCrc(e);
	};
	SafeArray<uint8_t> structures(int(internal->GetSize()), L"StateBuffer_UnzipFromDisk");
	readBuffered(*internal, structures.GetPtr());
	std::vector<std::vector<uint8_t>> buffered(members.size());
	for (size_t i = 0; i < members.size(); i++)
	{
		if (!found[i] || members[i]->RequiredSize())
			continue;
		buffered[i].resize(size_t(found[i]->GetSize()));
		readBuffered(*found[i], buffered[i].data());
	}

	// From here the machine changes: a failure puts it back as it was.
	SafeArray<uint8_t> rollback(L"StateBuffer_Rollback");
	StateSaver undo(rollback);
	undo.SetQuiet(true);
	undo.FreezeEverything();
	try
	{
		ClearExecutionCaches();
		for (size_t i = 0; i < members.size(); i++)
		{
			if (!found[i])
				continue;
			const uint32_t size = uint32_t(found[i]->GetSize());
			if (members[i]->RequiredSize())
			{
				open(*found[i]);
				members[i]->ReadIn(zip, size);
				checkCrc(*found[i]);
			}
			else
			{
				wxMemoryInputStream in(buffered[i].data(), buffered[i].size());
				members[i]->ReadIn(in, size);
			}
		}
		StateLoader loader(structures);
		loader.FreezeBiosInfo();
		loader.FreezeCoreState();
		// Bytes the machine does not read are not its state.
		if (loader.GetPosition() != structures.GetSizeInBytes())
			throw Exception::SaveStateLoadError(source)
				.SetDiagMessage(wxString::Format(L"'%s' is damaged: it holds 0x%x bytes, the machine reads 0x%x.",
					StateInternalMemberName, structures.GetSizeInBytes(), loader.GetPosition()))
				.SetDisplayMessage(wxGetTranslation(L"This savestate cannot be loaded because it is damaged.  See the log "
				                                    L"file for details."));
	}
	catch (...)
	{
		StateLoader restore(rollback);
		restore.SetQuiet(true);
		restore.FreezeEverything();
		throw;
	}
}

// --- Slots ----------------------------------------------------------------------------------------

wxString StateFile_SlotName(int slot)
{
	// Only a serial of letters, digits and one hyphen names a file: nothing can leave the folder.
	wxString serial = BootDiscSerial;
	for (wxUniChar c : serial)
		if (!(wxIsalnum(c) && c < 0x80) && c != L'-')
		{
			serial.clear();
			break;
		}
	if (serial.empty())
		serial = L"BIOS";
	return wxFileName(hostSavestateFolder(), wxString::Format(L"%s (%08X).%02d.p2s", serial, BootElfCrc, slot))
		.GetFullPath();
}

void States_SelectSlot(int slot)
{
	currentSlot = std::clamp(slot, 0, 10);
	Console.PrintWarning(" > Selected savestate slot %d", currentSlot);
	showStateResult(wxString::Format(wxGetTranslation(L"Savestate slot %d"), currentSlot));
	changeGsSaveState(currentSlot);
	host().OnSlotBackupChanged(false);
}

void States_CycleSlotForward()
{
	States_SelectSlot((currentSlot + 1) % 10);
}

void States_CycleSlotBackward()
{
	States_SelectSlot((currentSlot + 9) % 10);
}

int States_GetCurrentSlot()
{
	return currentSlot;
}

void StateFile_SaveToSlot(int slot)
{
	// A savestate folder removed since the start is made again.
	{
		wxLogNull quiet;
		wxDirName(hostSavestateFolder()).EnsureExists();
	}
	const wxString name = StateFile_SlotName(slot);
	const bool backup = g_emuConfig.BackupSavestate && wxFileExists(name);
	if (backup)
		Console.Indent().PrintLineColored(12, "Backing up existing state in slot %d.", slot);
	Console.PrintLineColored(12, "Saving savestate to slot %d...", slot);
	Console.Indent().PrintLineColored(12, "filename: %s", name.utf8_str().data());
	StateFile_ZipToDisk(name, backup);
}

bool StateFile_LoadFromSlot(int slot, bool fromBackup)
{
	const wxString name = StateFile_SlotName(slot) + (fromBackup ? L".backup" : L"");
	const wchar_t* suffix = fromBackup ? L" (backup)" : L"";
	if (!wxFileExists(name))
	{
		// Something that is not a file (a folder, a FIFO, a link that loops) is not an empty slot.
		struct stat st;
		const bool something = ::lstat(name.fn_str(), &st) == 0 && (::stat(name.fn_str(), &st) == 0 || errno == ELOOP);
		if (something)
		{
			Console.PrintWarning("Savestate slot %d%s is not a regular file.", slot, wxString(suffix).utf8_str().data());
			showStateResult(wxString::Format(wxGetTranslation(L"Savestate slot %d%s is not a regular file"), slot, suffix));
		}
		else
		{
			Console.PrintWarning("Savestate slot %d%s is empty.", slot, wxString(suffix).utf8_str().data());
			showStateResult(wxString::Format(wxGetTranslation(L"Savestate slot %d%s is empty"), slot, suffix));
		}
		return false;
	}
	Console.PrintLineColored(12, "Loading savestate from slot %d...%s", slot, wxString(suffix).utf8_str().data());
	Console.Indent().PrintLineColored(12, "filename: %s", name.utf8_str().data());
	StateFile_UnzipFromDisk(name);
	return true;
}

void States_SaveCurrentSlot()
{
	if (!TheCoreThread.IsMachineActive())
	{
		Console.PrintLine("Save state: Aborting (VM is not active).");
		return;
	}
	if (statePendingSaves() > 0 || SavingLoadingFlag.exchange(1) == 1)
	{
		Console.PrintLine("Load or save action is already pending.");
		return;
	}
	host().OnSlotBackupChanged(true);
	changeGsSaveState(currentSlot);
	StateFile_SaveToSlot(currentSlot);
	postIdleStateEvent(SysExecEvent_ClearSavingLoadingFlag());
}

void States_LoadCurrentSlot(bool fromBackup)
{
	if (!TheCoreThread.IsMachineActive())
	{
		Console.PrintLine("Load state: Aborting (VM is not active).");
		return;
	}
	// A state still being written is not in its slot yet: it would read as empty, or as the old one.
	if (statePendingSaves() > 0 || SavingLoadingFlag.exchange(1) == 1)
	{
		Console.PrintLine("Load or save action is already pending.");
		return;
	}
	changeGsSaveState(currentSlot);
	StateFile_LoadFromSlot(currentSlot, fromBackup);
	postIdleStateEvent(SysExecEvent_ClearSavingLoadingFlag());
	host().OnSlotBackupChanged(false);
}

void States_LoadBackupSlot()
{
	States_LoadCurrentSlot(true);
}
