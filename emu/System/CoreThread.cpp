// The core thread.
#include "System/CoreThread.h"
#include "System/Patch.h"
#include "System/SaveState.h"

#include "System/CpuProviderPack.h"
#include "System/MachineStatus.h"
#include "System/Base/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "System/Base/VmCoreHooks.h"
#include "System/Base/Host.h"
#include "x86/microVU/Vu1Thread.h"
#include "cdvd/CdvdDrive.h"
#include "System/PluginManager.h"
#include "ee/R5900.h"
#include "ee/R5900Cache.h"
#include "ee/R5900Interpreter.h"
#include "gs/MtgsThread.h"
#include "hw/Counters.h"
#include "iop/HostFs.h"
#include "memory/EeMemoryMap.h"
#include "memory/Memory.h"

#include "emitter/x86cpu.h"

#include <cstring>
#include <memory>

#include <xmmintrin.h>

__attribute__((weak)) SysCoreThread* sysNewCoreThread()
{
	return new SysCoreThread;
}

static std::unique_ptr<SysCoreThread> coreThreadInstance(sysNewCoreThread());
SysCoreThread& TheCoreThread = *coreThreadInstance;

namespace
{
SysCoreThread* executingThread;

bool leaveExecution()
{
	return executingThread && executingThread->ShouldLeaveExecution();
}
}

bool quarnOptionsCpuPartsDiffer(const QuarnConfig& a, const QuarnConfig& b)
{
	// CPU and recompiler choices, speed hacks, game fixes.
	return a.Cpu != b.Cpu || a.Speedhacks != b.Speedhacks || a.Gamefixes != b.Gamefixes;
}

bool quarnOptionsGsPartDiffers(const QuarnConfig& a, const QuarnConfig& b)
{
	return a.GS != b.GS;
}

bool quarnOptionsEqual(const QuarnConfig& a, const QuarnConfig& b)
{
	return a == b;
}

SysCoreThread::SysCoreThread()
	: VmThreadBase(L"EE Core")
{
}

SysCoreThread::~SysCoreThread()
{
	machineActive = false;
	exitRequested = true;
	qnThread::Cancel(true);
}

void SysCoreThread::Start()
{
	if (!ThePluginManager.AllLoaded())
		return;
	ThePluginManager.Init();
	exitRequested = false;
	VmThreadBase::Start();
}

bool SysCoreThread::Cancel(Threading::milliseconds timeout)
{
	machineActive = false;
	exitRequested = true;
	return VmThreadBase::Cancel(timeout);
}

void SysCoreThread::Cancel(bool)
{
	machineActive = false;
	exitRequested = true;
	VmThreadBase::Cancel(true);
}

void SysCoreThread::Reset()
{
	Suspend(true);
	machineResetPending = true;
	machineActive = false;
}

void SysCoreThread::ResetAndDecommit()
{
	Reset();
	sysVmMemory().DecommitAll();
	ClearExecutionCaches();
}

void SysCoreThread::ApplyVsyncPatches()
{
	if (g_emuConfig.EnablePatches)
		Patch_ApplyPatches(1);
	if (g_emuConfig.EnableCheats)
		Patch_ApplyCheats(1);
	// The cheat table also holds the widescreen patches.
	if (g_emuConfig.EnableWideScreenPatches)
		Patch_ApplyCheats(1);
}

void SysCoreThread::OnGameStarting()
{
	mtgsThread.QueueCommand(GsRingGameCrc, BootElfCrc, 0, 0);
	if (g_emuConfig.EnablePatches)
		Patch_ApplyPatches(0);
	if (g_emuConfig.EnableCheats)
		Patch_ApplyCheats(0);
}

std::atomic<uint32_t> coreVsyncCycle{0};

// The hooks the machine's units call on TheCoreThread (System/Base/VmCoreHooks.h).
static const bool coreHooksInstalled = [] {
	vmCoreHooks.BootElfPath = [] { return TheCoreThread.GetBootElfPath().c_str(); };
	vmCoreHooks.DiscBootPath = [] { return TheCoreThread.GetDiscBootPath().c_str(); };
	vmCoreHooks.OnGameStarting = [] { TheCoreThread.OnGameStarting(); };
	vmCoreHooks.ApplyVsyncPatches = [] {
		coreVsyncCycle.store(cpuRegs.cycle, std::memory_order_release);
		sysPublishVsyncStatus();
		TheCoreThread.ApplyVsyncPatches();
	};
	return true;
}();

void SysCoreThread::ChangeSettings(const QuarnConfig& settings)
{
	if (quarnOptionsEqual(settings, g_emuConfig))
		return;
	// Settings replaced under a running machine would be half taken: refuse loudly.
	if (!IsClosedOrPaused())
		throw Exception::CancelEvent(L"Settings can only change while the virtual machine is suspended or paused.");
	// A later change that leaves a part equal keeps an earlier pending reset. The VU1 thread runs
	// what was queued under the settings it was queued with (its PATH1 output and microVU1's
	// compilation read them).
	if (quarnOptionsCpuPartsDiffer(settings, g_emuConfig))
	{
		recompilerResetPending = true;
		vu1Thread.WaitForIdle();
	}
	if (quarnOptionsGsPartDiffers(settings, g_emuConfig))
		vsyncResetPending = true;
	// The guest's writes held in the data cache reach memory before the cache goes out of use.
	const bool cacheWasInUse = eeCacheInUse();
	g_emuConfig = settings;
	if (cacheWasInUse && !eeCacheInUse())
		eeCacheFlush();
}

void SysCoreThread::ThawFromMemory(const std::vector<uint8_t>& state)
{
	if (!IsClosedOrPaused())
		throw Exception::CancelEvent(L"A machine state can only be loaded while the virtual machine is suspended or paused.");
	SafeArray<uint8_t> buffer;
	buffer.ExactAlloc(static_cast<int>(state.size()));
	std::memcpy(buffer.GetPtr(), state.data(), state.size());
	// A state that fails part-way leaves the machine as it was: a snapshot taken first goes back in.
	SafeArray<uint8_t> snapshot;
	StateSaver(snapshot).FreezeEverything();
	try
	{
		StateLoader(buffer).FreezeEverything();
	}
	catch (...)
	{
		StateLoader(snapshot).FreezeEverything();
		throw;
	}
	// The loaded state replaces the reset.
	machineResetPending = false;
}

void SysCoreThread::SetBootElfPath(const std::string& path)
{
	bootElfPath = path;
	hleSetHostRoot(path.c_str());
}

void SysCoreThread::DoCpuReset()
{
	AssertIsCurrent();
	// The EE reset rebuilds the memory map, which loads the BIOS.
	eeCpuReset();
}

void SysCoreThread::RunCpu()
{
	machineActive = true;
	ExecuteEe();
}

void SysCoreThread::ExecuteEe()
{
	if (!sysGeneratedCodeOnCoreThread())
	{
		eeCpu->Execute();
		return;
	}
	// A cancellation acting inside a host routine that generated code called would unwind
	// through frames without unwind information. While generated code may run, a cancel only
	// sets the exit request, which the providers' exit poll turns into a normal return from
	// Execute; the cancellation then acts at the next poll of the thread's state.
	Threading::ScopedCancelDisable noCancel;
	eeCpu->Execute();
}

bool SysCoreThread::ShouldLeaveExecution() const
{
	return exitRequested.load() || !machineActive.load() || mtgsThread.HasPendingError() ||
		   GetExecMode() >= ExecClosing;
}

// --- On the thread ---------------------------------------------------------------------------------

void SysCoreThread::RunTask()
{
	eventSemaphore.WaitNoYield();
	savedMxcsr = _mm_getcsr();
	executingThread = this;
	eeInterpShouldLeaveExecution = leaveExecution;
	for (;;)
	{
		PollStateInThread();
		RunCpu();
	}
}

bool SysCoreThread::PollStateInThread()
{
	// A GS failure stops the core thread.
	mtgsThread.RethrowPendingError();
	const bool resumed = VmThreadBase::PollStateInThread();
	if (resumed)
		ApplyPendingChanges();
	// Between runs no generated code executes: a safe point to shrink the caches.
	sysApplyCacheShrink();
	return resumed;
}

void SysCoreThread::BeforeResume()
{
	if (machineResetPending)
		machineActive = false;
	// A machine never run, or about to be reset, starts with fresh execution caches.
	if (!machineActive)
		recompilerResetPending = true;
}

void SysCoreThread::CloseInThread()
{
	// VU1 programs queued before the suspend hand their PATH1 packets over first.
	vu1Thread.WaitForIdle();
	ThePluginManager.Close();
}

void SysCoreThread::ContinueInThread(bool)
{
	ThePluginManager.Open();
}

void SysCoreThread::ApplyPendingChanges()
{
	sysVmMemory().CommitAll();
	if (machineResetPending || recompilerResetPending)
	{
		ClearExecutionCaches();
		memBindIntcPageHandlers();
		// Before the host probe there is no mask: a zero MXCSR would unmask every exception.
		if (mxcsrMask != 0)
			x86SetMxcsrState(fpuMxcsr, vuMxcsr);
		recompilerResetPending = false;
	}
	if (machineResetPending)
	{
		DoCpuReset();
		machineResetPending = false;
		vsyncResetPending = false;
	}
	if (vsyncResetPending)
	{
		UpdateVSyncRate();
		frameLimiterState.start = frameLimiterClock.now();
		vsyncResetPending = false;
	}
}

void SysCoreThread::LeaveThread()
{
	execMode = ExecClosing;
	machineActive = false;
	machineResetPending = true;
	vu1Thread.WaitForIdle();
	ThePluginManager.Close();
	ThePluginManager.Shutdown();
	_mm_setcsr(savedMxcsr);
	if (executingThread == this)
		executingThread = nullptr;
	VmThreadBase::LeaveThread();
}
