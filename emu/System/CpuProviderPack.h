// The CPU provider pack: the EE, IOP and VU providers, which recompilers could reserve their
// memory, and the selection of the active providers (eeCpu, iopCpu, vu0Cpu, vu1Cpu) from the
// recompiler options whenever the execution caches are cleared. The EE and IOP recompilers reserve
// their memory with the pack (a failure is kept and reported; the interpreter serves in place of a
// recompiler that failed). The VU recompilers are not part of the pack yet: asking for one selects the
// interpreter and says so in the log once.
#pragma once

#include "Utilities/Exceptions.h"

#include <atomic>
#include <memory>

struct QuarnConfig;
class VuCpuProvider;

class SysCpuProviderPack
{
public:
	SysCpuProviderPack();
	virtual ~SysCpuProviderPack();
	SysCpuProviderPack(const SysCpuProviderPack&) = delete;
	SysCpuProviderPack& operator=(const SysCpuProviderPack&) = delete;

	// Sets the active providers from the options in force.
	void SelectProviders();
	// True when a recompiler the options ask for has no usable provider.
	bool AnyRequestedRecFailed(const QuarnConfig& options) const;

	bool IsRecAvailable_EE() const { return !eeRecFailure; }
	bool IsRecAvailable_IOP() const { return !iopRecFailure; }
	bool IsRecAvailable_MicroVU1() const { return false; }
	// Null: the recompiler reserved its memory (or is not part of the build).
	const Exception::RuntimeError* GetEeRecFailure() const { return eeRecFailure.get(); }
	const Exception::RuntimeError* GetIopRecFailure() const { return iopRecFailure.get(); }
	// superVU of VU0 or VU1: null when its fixed-address cache could be reserved.
	const Exception::RuntimeError* GetSuperVuFailure(int vu) const { return svuRecFailure[vu & 1].get(); }
	bool IsRecAvailable_SuperVU(int vu) const { return !svuRecFailure[vu & 1]; }

	void CleanupMess() noexcept;

private:
	std::unique_ptr<Exception::RuntimeError> eeRecFailure;
	std::unique_ptr<Exception::RuntimeError> iopRecFailure;
	std::unique_ptr<Exception::RuntimeError> svuRecFailure[2];
};

// The application's pack (the last one made); null before.
extern SysCpuProviderPack* sysCpuProviders;

// True when an active provider runs generated code (a recompiler in place of an interpreter).
bool sysGeneratedCodeOnCoreThread();

// Selects the providers and resets them: every execution cache starts empty.
void ClearExecutionCaches();

// The out-of-memory handler of the reservations: asks for the recompiler caches to shrink. The
// shrink itself runs at the core thread's next safe point (sysApplyCacheShrink), never while
// generated code runs.
void sysRequestCacheShrink();
// Core thread, between runs: when a shrink was asked for, each active provider's cache reserve
// becomes two thirds of its size and the provider is reset. True when it shrank.
bool sysApplyCacheShrink();

// The key under which the running game is known: the disc serial, else the ELF CRC as "%08x",
// else empty.
wxString SysGetGameKey();

// The start-up description of the host: product banner, operating system, memory, processor and
// its features.
void SysLogHostInfo();
