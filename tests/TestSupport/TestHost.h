// The machine's host for tests without the GUI: the folders the tests set, the game database's
// user file, an executor, and a record of the messages (their texts) and savestate events the
// machine reports.
#pragma once

#include "System/Base/Host.h"

#include "Utilities/Threading.h"

#include "Utilities/Path.h"

#include <wx/filename.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TestHostFolders
{
	wxDirName bios;
	wxFileName biosFile;
	wxDirName savestates;
};

class TestHost : public Host
{
public:
	TestHostFolders folders;
	bool hasFolders = false;         // false: no settings (empty folders, no BIOS file)
	wxString gameDbUserFile;
	SysExecutorWorker* executor = nullptr;
	// Finished save threads deleted at once off the save thread (as the front end's GUI thread
	// does), not left to the next save.
	bool deleteSaveThreads = false;

	bool BiosFilePath(wxString& path) override
	{
		if (!hasFolders)
			return Host::BiosFilePath(path);
		path = folders.bios.CombineFile(folders.biosFile).GetFullPath();
		return true;
	}
	wxString BiosFolder() override { return hasFolders ? folders.bios.ToString() : wxString(); }
	wxString SavestateFolder() override { return hasFolders ? folders.savestates.ToString() : wxString(); }
	wxString GameDbUserFile() override { return gameDbUserFile; }
	SysExecutorWorker* Executor() override { return executor; }

	void ShowMessage(const std::string& title, const std::string& text) override
	{
		Host::ShowMessage(title, text);
		Record(messages, text);
	}
	void OnSaveStarted() override { Record(events, "save started"); }
	void OnSaveCaptured() override { Record(events, "save captured"); }
	void OnSaveWriting() override { Record(events, "save writing"); }
	void OnSaveFinished() override { Record(events, "save finished"); }
	void OnLoadStarted() override { Record(events, "load started"); }
	bool DeleteSaveThread(Threading::qnThread* thread) override
	{
		if (!deleteSaveThreads)
			return false;
		std::thread([thread] { delete thread; }).detach();
		return true;
	}

	// Takes what was recorded so far.
	std::vector<std::string> TakeMessages() { return Take(messages); }
	std::vector<std::string> TakeEvents() { return Take(events); }

private:
	std::mutex lock;
	std::vector<std::string> messages;
	std::vector<std::string> events;

	void Record(std::vector<std::string>& list, std::string entry)
	{
		std::lock_guard<std::mutex> held(lock);
		list.push_back(std::move(entry));
	}
	std::vector<std::string> Take(std::vector<std::string>& list)
	{
		std::lock_guard<std::mutex> held(lock);
		std::vector<std::string> taken;
		taken.swap(list);
		return taken;
	}
};

// The process's test host, installed on first use.
inline TestHost& testHost()
{
	static TestHost* const installed = [] {
		static TestHost h;
		hostInstall(&h);
		return &h;
	}();
	return *installed;
}
