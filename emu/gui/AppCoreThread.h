// The core thread as the front end uses it: every state-changing operation runs on the executor
// (directly there, posted from elsewhere), status changes reach the GUI's listeners, EE execution
// errors are counted, per-game settings are applied, and a changed CDVD source takes effect on
// resume. The scope objects hold the machine paused or closed for the length of a block.
#pragma once

#include "System/CoreThread.h"
#include "System/Executor.h"

#include "gui/ActionEvents.h"
#include "gui/AppEventListeners.h"

#include <atomic>
#include <cstdint>

class AppCoreThread : public SysCoreThread
{
public:
	AppCoreThread();
	~AppCoreThread() override;

	void Suspend(bool isBlocking = true) override;
	void Resume() override;
	void Cancel(bool isBlocking = true) override;
	using SysCoreThread::Cancel;
	void Reset() override;
	void ResetAndDecommit() override;
	virtual void ApplyCdvdSource();
	void ThawFromMemory(const std::vector<uint8_t>& state) override;
	void ChangeSettings(const QuarnConfig& settings) override;
	void ApplyVsyncPatches() override;
	void OnGameStarting() override;
	void DoCpuReset() override;
	void RunCpu() override;

	// The window title the last ChangeSettings built.
	const wxString& GetTitle() const { return m_title; }

protected:
	void RunTask() override;
	void LeaveThread() override;
	void CloseInThread() override;
	void ContinueInThread(bool wasClosed) override;
	void BeforeResume() override;

	std::atomic<bool> m_cdvdChangePending{false};
	wxString m_title;
	wxString m_gameKey;  // of the previous ChangeSettings
	bool m_resuming = false;  // ChangeSettings runs for a resume (a boot among them)
};

struct GameDbRecord;
// Applies the per-game settings of a game database record ("eeRoundMode", "vuRoundMode",
// "eeClampMode", "vuClampMode", "mvuFlagSpeedHack" and the game fixes' "<fix>Hack" keys) to dest;
// answers how many it changed. Verbose: each change is logged.
int gameDbApplySettings(const GameDbRecord& game, QuarnConfig& dest, bool verbose);

// TheCoreThread as the front end's core thread.
AppCoreThread& appCoreThread();
// EE exceptions counted since the thread started; the seventh closes the machine.
extern std::atomic<int32_t> sysExecutionErrors;

// The executor of the application (null before it exists).
SysExecutorWorker* appExecutor();

// Posts the status to the GUI thread (nothing without an application object).
void postCoreStatus(CoreThreadStatus status);

class CoreThreadScopeBase;

// Base of "CloseCoreThread", "PauseCoreThread" and "SaveSinglePlugin": holds the machine on the
// executor until the posting scope ends.
class CoreThreadActionEvent : public SysExecEvent
{
public:
	CoreThreadActionEvent() = default;
	SysExecEvent* Clone() const override = 0;
	void SetResumeLink(SynchronousActionState* done, SynchronousActionState* resume, Threading::Mutex* lock)
	{
		SetSyncState(done);
		m_resume = resume;
		m_lock = lock;
	}

protected:
	virtual void HoldHook() {}
	// Signals the posting scope that the machine is held and waits until that scope ends.
	void Hold();

	SynchronousActionState* m_resume = nullptr;
	Threading::Mutex* m_lock = nullptr;
};

class CoreThreadScopeBase
{
public:
	virtual ~CoreThreadScopeBase() = default;
	virtual void AllowResume() { m_allowResume = true; }
	virtual void DisallowResume() { m_allowResume = false; }
	bool WasAlreadyStopped() const { return m_alreadyStopped; }

protected:
	CoreThreadScopeBase() = default;
	// Off the executor: posts the event with this scope's records and waits until the executor
	// holds the machine (true). On the executor the event is dropped (false).
	virtual bool PostToExecutor(CoreThreadActionEvent* evt);
	// The scope end: resume on the executor, or release the executor's hold.
	void EndScope();

	bool m_allowResume = false;
	bool m_alreadyStopped = false;
	bool m_nested = false;
	bool m_posted = false;
	SynchronousActionState m_sync;
	SynchronousActionState m_resumeSync;
	Threading::Mutex m_mtx_resume;
};

// Holds the machine paused (the given event, or "PauseCoreThread"); resumes it at the end unless
// it was already stopped.
class CoreThreadPauseScope : public CoreThreadScopeBase
{
public:
	explicit CoreThreadPauseScope(CoreThreadActionEvent* evt = nullptr);
	~CoreThreadPauseScope() override;
};

// Holds the machine closed (plugins closed). Refused (Exception::CancelEvent) inside a pause scope
// held off the executor: the executor is busy holding that one.
class CoreThreadCloseScope : public CoreThreadScopeBase
{
public:
	CoreThreadCloseScope();
	~CoreThreadCloseScope() override;
};

// A pause scope when the GS plugin draws into our own window (GSopen2), a close scope otherwise.
class CoreThreadPopupScope
{
public:
	CoreThreadPopupScope();
	virtual ~CoreThreadPopupScope();
	virtual void AllowResume() { m_scope->AllowResume(); }
	virtual void DisallowResume() { m_scope->DisallowResume(); }

private:
	std::unique_ptr<CoreThreadScopeBase> m_scope;
};

// "SysExecute": boots with the CDVD source (use-source) and the boot ELF (boot-ELF).
class SysExecEvent_Execute : public SysExecEvent
{
public:
	SysExecEvent_Execute() = default;
	SysExecEvent_Execute(int32_t source, const wxString& elfOverride)
		: m_UseCDVDsrc(true), m_UseELFOverride(true), m_cdvdsrc_type(source), m_elf_override(elfOverride)
	{
	}
	SysExecEvent* Clone() const override { return new SysExecEvent_Execute(*this); }
	wxString GetEventName() const override { return L"SysExecute"; }
	wxString GetEventMessage() const override { return L"Executing PS2 Virtual Machine..."; }

protected:
	void InvokeEvent() override;

	bool m_UseCDVDsrc = false;
	bool m_UseELFOverride = false;
	int32_t m_cdvdsrc_type = 0;
	wxString m_elf_override;
};

// "CoreThreadMethod": a core-thread operation off the executor.
class SysExecEvent_CoreThreadMethod : public SysExecEvent
{
public:
	explicit SysExecEvent_CoreThreadMethod(void (AppCoreThread::*method)() = nullptr) : m_method(method) {}
	SysExecEvent* Clone() const override { return new SysExecEvent_CoreThreadMethod(*this); }
	bool IsCancelable() const override { return false; }
	wxString GetEventName() const override { return L"CoreThreadMethod"; }

protected:
	void InvokeEvent() override
	{
		if (m_method)
			(appCoreThread().*m_method)();
	}

	void (AppCoreThread::*m_method)();
};
