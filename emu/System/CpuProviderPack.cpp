// The CPU provider pack.
#include "System/CpuProviderPack.h"

#include "System/Config.h"
#include "System/PendingUnits.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"

#include <cstdio>

SysCpuProviderPack* sysCpuProviders;

namespace
{
std::atomic<bool> cacheShrinkRequested{false};

// Says once per recompiler that the interpreter stands in for it.
void noteAbsentRecompiler(std::atomic<bool>& said, const char* what)
{
	if (!said.exchange(true))
		Console.PrintWarning("%s recompiler is not available; the interpreter is used instead.", what);
}

std::atomic<bool> saidEe{false}, saidVu1{false};
}

SysCpuProviderPack::SysCpuProviderPack()
{
	Console.PrintLineColored(13, "Reserving memory for recompilers...");
	ConsoleIndentGuard indent;
	// The interpreters need no reservation; no recompiler is part of this build yet.
	if (eeInterpCpu.Reserve)
		eeInterpCpu.Reserve();
	if (iopInterpCpu.Reserve)
		iopInterpCpu.Reserve();
	vu0InterpCpu.Reserve();
	vu1InterpCpu.Reserve();
	sysCpuProviders = this;
}

SysCpuProviderPack::~SysCpuProviderPack()
{
	CleanupMess();
	if (sysCpuProviders == this)
		sysCpuProviders = nullptr;
}

void SysCpuProviderPack::CleanupMess() noexcept
{
	try
	{
		vu1InterpCpu.Shutdown();
		vu0InterpCpu.Shutdown();
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError(L"Unhandled BaseException in %s (ignored!):\n%s", L"SysCpuProviderPack::CleanupMess",
			ex.DiagnosticText().wc_str());
	}
	catch (std::exception& ex)
	{
		Console.PrintError("Unhandled std::exception in %s (ignored!):\n%s", "SysCpuProviderPack::CleanupMess", ex.what());
	}
}

void SysCpuProviderPack::SelectProviders()
{
	if (QuarnConfig.EnableEE)
		noteAbsentRecompiler(saidEe, "EE");
	eeCpu = &eeInterpCpu;
	iopCpu = &iopInterpCpu;
	// The VUs never stay without a provider: the interpreter serves when the recompiler asked for
	// is missing.
	vu0Cpu = &vu0InterpCpu;
	if (QuarnConfig.UseMicroVU1)
		noteAbsentRecompiler(saidVu1, "microVU1");
	vu1Cpu = &vu1InterpCpu;
}

bool SysCpuProviderPack::AnyRequestedRecFailed(const QuarnOptions& options) const
{
	return (options.EnableEE && !IsRecAvailable_EE()) || (options.UseMicroVU1 && !IsRecAvailable_MicroVU1());
}

void ClearExecutionCaches()
{
	if (sysCpuProviders)
		sysCpuProviders->SelectProviders();
	if (eeCpu && eeCpu->Reset)
		eeCpu->Reset();
	if (iopCpu && iopCpu->Reset)
		iopCpu->Reset();
	if (vu0Cpu)
		vu0Cpu->Reset();
	if (vu1Cpu)
		vu1Cpu->Reset();
}

void sysRequestCacheShrink()
{
	cacheShrinkRequested = true;
}

bool sysApplyCacheShrink()
{
	if (!cacheShrinkRequested.exchange(false))
		return false;
	if (eeCpu && eeCpu->CacheReserveMb && eeCpu->SetCacheReserveMb)
	{
		eeCpu->SetCacheReserveMb(eeCpu->CacheReserveMb() * 2 / 3);
		if (eeCpu->Reset)
			eeCpu->Reset();
	}
	for (VuCpuProvider* vu : {vu0Cpu, vu1Cpu})
		if (vu)
		{
			vu->SetCacheReserveMb(vu->CacheReserveMb() * 2 / 3);
			vu->Reset();
		}
	if (iopCpu && iopCpu->CacheReserveMb && iopCpu->SetCacheReserveMb)
	{
		iopCpu->SetCacheReserveMb(iopCpu->CacheReserveMb() * 2 / 3);
		if (iopCpu->Reset)
			iopCpu->Reset();
	}
	return true;
}

wxString SysGetGameKey()
{
	if (BootDiscSerial[0])
		return wxString::FromUTF8(BootDiscSerial);
	if (BootElfCrc != 0)
		return wxString::Format(L"%08x", BootElfCrc);
	return wxString();
}
