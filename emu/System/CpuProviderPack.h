// The CPU provider pack: the EE, IOP and VU providers, which recompilers could reserve their
// memory, and the selection of the active providers (eeCpu, iopCpu, vu0Cpu, vu1Cpu) from the
// recompiler options whenever the execution caches are cleared. Every recompiler reserves its
// memory once, when the pack is made; a failure is kept and reported, and the interpreter serves
// in place of a recompiler that failed.
#pragma once

#include "Utilities/Exceptions.h"

#include <atomic>
#include <memory>

struct QuarnConfig;
class VuCpuProvider;

// One VU provider of the pack: the provider (null when its reservation failed) and that failure.
// Its end shuts the provider down.
class VuProviderHolder
{
public:
	VuProviderHolder() = default;
	~VuProviderHolder();
	VuProviderHolder(const VuProviderHolder&) = delete;
	VuProviderHolder& operator=(const VuProviderHolder&) = delete;

	// Reserves the provider's memory; a failure is logged and kept, and the holder stays empty.
	void Reserve(VuCpuProvider& provider);
	VuCpuProvider* Provider() const { return provider; }
	const Exception::RuntimeError* Failure() const { return failure.get(); }

private:
	VuCpuProvider* provider = nullptr;
	std::unique_ptr<Exception::RuntimeError> failure;
};

// The six VU providers in the pack's order: superVU VU0 and VU1, microVU VU0 and VU1, the VU0 and
// VU1 interpreters. The machine's are the process's providers; tests may hand in others.
struct VuProviderSet
{
	VuCpuProvider* superVu[2];
	VuCpuProvider* microVu[2];
	VuCpuProvider* interp[2];

	static VuProviderSet Machine();
};

class SysCpuProviderPack
{
public:
	explicit SysCpuProviderPack(const VuProviderSet& vus = VuProviderSet::Machine());
	virtual ~SysCpuProviderPack();
	SysCpuProviderPack(const SysCpuProviderPack&) = delete;
	SysCpuProviderPack& operator=(const SysCpuProviderPack&) = delete;

	// Sets the active providers from the options in force. A VU recompiler asked for whose
	// reservation failed leaves that unit on its interpreter.
	void SelectProviders();
	// True when a recompiler the options ask for has no usable provider.
	bool AnyRequestedRecFailed(const QuarnConfig& options) const;

	bool IsRecAvailable_EE() const { return !eeRecFailure; }
	bool IsRecAvailable_IOP() const { return !iopRecFailure; }
	// Per VU recompiler: whether its provider exists, and its failure.
	bool IsRecAvailable_MicroVU(int vu) const { return vuHolders.microVu[vu & 1].Provider() != nullptr; }
	bool IsRecAvailable_SuperVU(int vu) const { return vuHolders.superVu[vu & 1].Provider() != nullptr; }
	// Null: the recompiler reserved its memory.
	const Exception::RuntimeError* GetEeRecFailure() const { return eeRecFailure.get(); }
	const Exception::RuntimeError* GetIopRecFailure() const { return iopRecFailure.get(); }
	const Exception::RuntimeError* GetMicroVuFailure(int vu) const { return vuHolders.microVu[vu & 1].Failure(); }
	const Exception::RuntimeError* GetSuperVuFailure(int vu) const { return vuHolders.superVu[vu & 1].Failure(); }
	// The microVU provider of a VU; null when it could not reserve its memory.
	VuCpuProvider* GetMicroVu(int vu) const { return vuHolders.microVu[vu & 1].Provider(); }

	void CleanupMess() noexcept;

private:
	// Made in this order and ended in the reverse one.
	struct VuHolders
	{
		VuProviderHolder superVu[2];
		VuProviderHolder microVu[2];
		VuProviderHolder interp[2];
	};

	std::unique_ptr<Exception::RuntimeError> eeRecFailure;
	std::unique_ptr<Exception::RuntimeError> iopRecFailure;
	VuHolders vuHolders;
	// The line naming the providers is written when the selection changes.
	const void* loggedSelection[5] = {};
};

// The application's pack (the last one made); null before.
extern SysCpuProviderPack* sysCpuProviders;

// Whether the VIF1 ROW/COL values live in the VU1 thread's copy: the thread mode of the last
// selection, which a changed "vuThread" setting leaves until the next one.
bool vu1VifFillOnThread();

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
