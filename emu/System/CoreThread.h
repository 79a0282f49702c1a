// The core thread ("EE Core"): runs the emulated machine through the active EE provider while
// opened; between runs it closes and reopens the plugins, applies changed settings, resets the
// machine and loads whole machine states. Its public operations are meant for the executor.
#pragma once

#include "System/Base/Config.h"
#include "System/Base/VmThreadBase.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The EE cycle count at the last vsync, published by the core thread for other threads (the GUI
// thread's vsync work reads it in place of the core thread's registers).
extern std::atomic<uint32_t> coreVsyncCycle;

class SysCoreThread : public VmThreadBase
{
public:
	SysCoreThread();
	~SysCoreThread() override;

	// Starts only with every plugin loaded (after initialising them).
	void Start() override;
	bool Cancel(Threading::milliseconds timeout) override;
	void Cancel(bool isBlocking = true) override;

	// Reset, then gives the machine's memory back to the host and clears the caches at once.
	virtual void ResetAndDecommit();
	// Suspends and marks a machine reset for the next resume.
	virtual void Reset();
	// The per-vsync hook of the counters.
	virtual void ApplyVsyncPatches();
	// The EE reached the game's entry point.
	virtual void OnGameStarting();
	// New settings take effect at the next resume; refused (Exception::CancelEvent) while the
	// machine executes.
	virtual void ChangeSettings(const QuarnConfig& settings);
	// Loads a machine state in place of the pending reset; refused while the machine executes.
	virtual void ThawFromMemory(const std::vector<uint8_t>& state);
	virtual bool IsMachineActive() const { return machineActive.load(); }
	virtual const std::string& GetBootElfPath() const { return bootElfPath; }
	virtual void SetBootElfPath(const std::string& path);
	// The executable named by the disc's SYSTEM.CNF (empty when none), for the fast boot.
	const std::string& GetDiscBootPath() const { return discBootPath; }
	void SetDiscBootPath(const std::string& path) { discBootPath = path; }
	// On this thread: resets the emulated machine.
	virtual void DoCpuReset();
	virtual void RunCpu();

	// On this thread after every resume: memory, caches, reset and vsync rate as pending.
	void ApplyPendingChanges();
	// Polled by the EE providers at vsync: the machine must stop.
	bool ShouldLeaveExecution() const;

	bool IsRecompilerResetPending() const { return recompilerResetPending.load(); }
	bool IsVsyncResetPending() const { return vsyncResetPending.load(); }
	bool IsMachineResetPending() const { return machineResetPending.load(); }

protected:
	// Runs the EE provider's Execute; while generated code may run, with cancellation held off
	// (a cancel then leaves through the providers' exit poll).
	void ExecuteEe();
	void LeaveThread() override;
	void RunTask() override;
	void BeforeResume() override;
	bool PollStateInThread() override;
	void CloseInThread() override;
	void PauseInThread() override {}
	void ContinueInThread(bool wasClosed) override;

	std::atomic<bool> recompilerResetPending{true};
	std::atomic<bool> vsyncResetPending{true};
	std::atomic<bool> machineResetPending{true};
	std::atomic<bool> machineActive{false};
	// Set by a cancel, cleared by the next start: unlike machineActive no run sets it back.
	std::atomic<bool> exitRequested{false};
	std::string bootElfPath;
	std::string discBootPath;
	uint32_t savedMxcsr = 0;
};

// The one core thread, made by sysNewCoreThread in the static initialiser of this unit: a
// SysCoreThread, or the front end's core thread where the program links its definition (which
// replaces the weak one of this unit).
extern SysCoreThread& TheCoreThread;
SysCoreThread* sysNewCoreThread();

// Parts of the options whose change needs fresh execution caches (CPU, speed hacks, game fixes)
// or a new vsync rate (GS).
bool quarnOptionsCpuPartsDiffer(const QuarnConfig& a, const QuarnConfig& b);
bool quarnOptionsGsPartDiffers(const QuarnConfig& a, const QuarnConfig& b);
bool quarnOptionsEqual(const QuarnConfig& a, const QuarnConfig& b);
