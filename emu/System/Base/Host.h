// The machine's side of the program that runs it: folders, messages, savestate events, the game
// database's user file, accelerators and exceptions nobody waits for. The front end installs its
// own at start-up, tests install theirs; the base class is what the machine does without one (no
// folders, messages and unclaimed exceptions to the log, nothing else).
#pragma once

#include "Utilities/Exceptions.h"

#include <wx/string.h>

#include <cstdint>
#include <string>

class SysExecutorWorker;
namespace Threading
{
class qnThread;
}

class Host
{
public:
	virtual ~Host() = default;

	// --- Folders and files ---
	// The full path of the BIOS file; false (and an empty path) while the host has no settings.
	virtual bool BiosFilePath(wxString& path);
	virtual wxString BiosFolder() { return wxString(); }
	virtual wxString SavestateFolder() { return wxString(); }
	// The game database's edited copy, read in place of the program folder's file when it exists.
	virtual wxString GameDbUserFile() { return wxString(); }

	// --- Messages ---
	// A message for the user's eyes (UTF-8), from any thread; the memory cards' errors come here.
	virtual void ShowMessage(const std::string& title, const std::string& text);
	// Takes ownership of the exception, also when it could not deliver it (false).
	virtual bool PostUnclaimedException(Exception::BaseException* ex);

	// --- Savestates ---
	// The executor the savestate commands run on; none runs them at once.
	virtual SysExecutorWorker* Executor() { return nullptr; }
	// A save is asked for: the machine's state is to be taken.
	virtual void OnSaveStarted() {}
	// The machine's state is taken (or could not be); the file is written after.
	virtual void OnSaveCaptured() {}
	// The save thread writes the file, until OnSaveFinished.
	virtual void OnSaveWriting() {}
	virtual void OnSaveFinished() {}
	// A load is asked for; the machine changes when it runs.
	virtual void OnLoadStarted() {}
	// The slot's backup file may have changed (aboutToSave: the slot's file is to become it).
	virtual void OnSlotBackupChanged(bool /*aboutToSave*/) {}
	// A savestate result (the GS window's title), from any thread.
	virtual void ShowStateResult(const wxString& /*text*/) {}
	// Deletes a finished save thread on the GUI thread; false leaves it to the next save.
	virtual bool DeleteSaveThread(Threading::qnThread* /*thread*/) { return false; }

	// --- Keys ---
	// Runs the global command bound to a key code; false when none is bound.
	virtual bool RunGlobalAccelerator(uint32_t /*code*/) { return false; }
};

// The installed host (the base class until one is installed).
Host& host();
// Installs a host the caller keeps alive; nullptr restores the base class. Returns the one before.
Host* hostInstall(Host* h);

bool hostBiosFilePath(wxString& path);
wxString hostBiosFolder();
wxString hostSavestateFolder();
// Reports an exception nobody waits for through the host, else logs it as an error; takes
// ownership.
void hostPostUnclaimedException(Exception::BaseException* ex);
