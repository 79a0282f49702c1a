// The CPU provider pack.
#include "System/CpuProviderPack.h"
#include "System/SaveState.h"

#include "System/Base/Config.h"
#include "cdvd/CdvdDrive.h"
#include "ee/R5900Cache.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "memory/vtlb.h"
#include "x86/ee/iR5900.h"
#include "x86/iop/iR3000A.h"
#include "vu/VuRegisters.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/Vu1Thread.h"
#include "x86/superVU/SuperVu.h"
#include "x86/vif/VifUnpackCache.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostInfo.h"

#include "emitter/x86cpu.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <vector>

SysCpuProviderPack* sysCpuProviders;

namespace
{
std::atomic<bool> cacheShrinkRequested{false};

// Reserves an EE or IOP recompiler's memory; a failure is logged, kept and the recompiler shut
// down again.
template <typename Provider>
std::unique_ptr<Exception::RuntimeError> reserveRecompiler(Provider& rec, const char* heading)
{
	try
	{
		rec.Reserve();
		return nullptr;
	}
	catch (Exception::RuntimeError& ex)
	{
		Console.PrintError("%s%s", heading, ex.DiagnosticText().utf8_str().data());
		std::unique_ptr<Exception::RuntimeError> kept(ex.HeapCopy());
		rec.Shutdown();
		return kept;
	}
}

// Says once per VU recompiler that its interpreter stands in for it.
void noteAbsentRecompiler(std::atomic<bool>& said, const wchar_t* what)
{
	if (!said.exchange(true))
		Console.PrintWarning("%s is not available; the interpreter is used instead.", wxString(what).utf8_str().data());
}

std::atomic<bool> saidAbsent[2][2]; // [microVU][unit]

// Whether the VU1 thread was in use at the last selection (the thread lives for the process).
bool vu1ThreadWasInUse = false;

// The provider for one VU: its interpreter unless the recompiler is on; then microVU or superVU
// as chosen, or the interpreter again when that one could not reserve its memory.
VuCpuProvider* chooseVu(bool enable, bool micro, VuCpuProvider* microVu, VuCpuProvider* superVu, VuCpuProvider* interp,
	int unit)
{
	if (!enable)
		return interp;
	VuCpuProvider* rec = micro ? microVu : superVu;
	if (rec)
		return rec;
	noteAbsentRecompiler(saidAbsent[micro][unit], micro ? (unit ? L"microVU1 Recompiler" : L"microVU0 Recompiler")
														: (unit ? L"SuperVU1 Recompiler" : L"SuperVU0 Recompiler"));
	return interp;
}
}

VuProviderSet VuProviderSet::Machine()
{
	return {{&svu0Cpu, &svu1Cpu}, {&mvu0Cpu, &mvu1Cpu}, {&vu0InterpCpu, &vu1InterpCpu}};
}

VuProviderHolder::~VuProviderHolder()
{
	if (!provider)
		return;
	try
	{
		provider->Shutdown();
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError("Unhandled BaseException in %s (ignored!):\n%s", "VuProviderHolder", ex.DiagnosticText().utf8_str().data());
	}
}

void VuProviderHolder::Reserve(VuCpuProvider& vu)
{
	try
	{
		vu.Reserve();
		provider = &vu;
		return;
	}
	catch (Exception::RuntimeError& ex)
	{
		Console.PrintError("CPU provider error:\n\t%s", ex.DiagnosticText().utf8_str().data());
		failure.reset(ex.HeapCopy());
	}
	catch (std::runtime_error& ex)
	{
		Console.PrintError("CPU provider error (STL Exception)\n\tDetails:%s", ex.what());
		failure = std::make_unique<Exception::RuntimeError>(ex);
	}
	// Nothing of a failed reservation stays behind.
	vu.Shutdown();
}

SysCpuProviderPack::SysCpuProviderPack(const VuProviderSet& vus)
{
	Console.PrintLineColored(13, "Reserving memory for recompilers...");
	ConsoleIndentGuard indent;
	for (int unit = 0; unit < 2; unit++)
		vuHolders.superVu[unit].Reserve(*vus.superVu[unit]);
	for (int unit = 0; unit < 2; unit++)
		vuHolders.microVu[unit].Reserve(*vus.microVu[unit]);
	for (int unit = 0; unit < 2; unit++)
		vuHolders.interp[unit].Reserve(*vus.interp[unit]);
	if (eeInterpCpu.Reserve)
		eeInterpCpu.Reserve();
	if (iopInterpCpu.Reserve)
		iopInterpCpu.Reserve();
	eeRecFailure = reserveRecompiler(eeRecCpu, "EE Recompiler Reservation Failed:\n");
	iopRecFailure = reserveRecompiler(iopRecCpu, "IOP Recompiler Reservation Failed:\n");
	// The unpack caches: a unit without one reserves it again at its first compiled UNPACK.
	for (int unit = 0; unit < 2; unit++)
	{
		try
		{
			nVifReserveCache(unit);
		}
		catch (Exception::BaseException& ex)
		{
			Console.PrintError("VIF%d Unpack Recompiler Cache: %s", unit, ex.DiagnosticText().utf8_str().data());
			nVifReleaseCache(unit);
		}
	}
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
		// No provider of the pack may stay selected over released memory.
		vu1Thread.WaitForIdle();
		if (iopCpu == &iopRecCpu)
			iopCpu = &iopInterpCpu;
		if (eeCpu == &eeRecCpu)
			eeCpu = &eeInterpCpu;
		vtlbEeRecAvailable = false;
		vu0Cpu = &vu0InterpCpu;
		vu1Cpu = &vu1InterpCpu;
		iopRecCpu.Shutdown();
		eeRecCpu.Shutdown();
		nVifReleaseCache(1);
		nVifReleaseCache(0);
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError("Unhandled BaseException in %s (ignored!):\n%s", "SysCpuProviderPack::CleanupMess",
			ex.DiagnosticText().utf8_str().data());
	}
	catch (std::exception& ex)
	{
		Console.PrintError("Unhandled std::exception in %s (ignored!):\n%s", "SysCpuProviderPack::CleanupMess", ex.what());
	}
}

void SysCpuProviderPack::SelectProviders()
{
	const auto& rec = g_emuConfig.Cpu.Recompiler;
	eeCpu = rec.EnableEE && IsRecAvailable_EE() ? &eeRecCpu : &eeInterpCpu;
	// The accessors keep the data cache out while compiled loads and stores go to RAM: the
	// guest's writes held in it reach memory first.
	const bool cacheWasInUse = eeCacheInUse();
	vtlbEeRecAvailable = eeCpu == &eeRecCpu;
	if (cacheWasInUse && !eeCacheInUse())
		eeCacheFlush();
	iopCpu = rec.EnableIOP && IsRecAvailable_IOP() ? &iopRecCpu : &iopInterpCpu;
	VuCpuProvider* const vu0 = chooseVu(rec.EnableVU0, rec.UseMicroVU0, vuHolders.microVu[0].Provider(),
		vuHolders.superVu[0].Provider(), vuHolders.interp[0].Provider(), 0);
	VuCpuProvider* const vu1 = chooseVu(rec.EnableVU1, rec.UseMicroVU1, vuHolders.microVu[1].Provider(),
		vuHolders.superVu[1].Provider(), vuHolders.interp[1].Provider(), 1);
	// The VU1 thread reads vu1Cpu at every command: the providers and the thread mode change only
	// once the queued work has run.
	vu1Thread.WaitForIdle();
	vu0Cpu = vu0 ? vu0 : &vu0InterpCpu;
	vu1Cpu = vu1 ? vu1 : &vu1InterpCpu;

	// The VIF1 filling values the VU1 side reads live on the thread while it is in use.
	const bool thread = vu1ThreadInUse();
	if (thread && !vu1ThreadWasInUse)
		vu1Thread.TakeStateFromEe();
	else if (!thread && vu1ThreadWasInUse)
	{
		vu1Thread.CopyVifFillToEe();
		vu1Thread.CopyRunStateToEe();
	}
	vu1ThreadWasInUse = thread;
	const void* const selection[5] = {eeCpu, iopCpu, vu0Cpu, vu1Cpu, thread ? &vu1Thread : nullptr};
	if (std::equal(std::begin(selection), std::end(selection), std::begin(loggedSelection)))
		return;
	std::copy(std::begin(selection), std::end(selection), std::begin(loggedSelection));
	Console.PrintLine("CPU providers: EE %s, IOP %s, %s, %s%s",
		eeCpu == &eeRecCpu ? "Recompiler" : "Interpreter", iopCpu == &iopRecCpu ? "Recompiler" : "Interpreter",
		wxString(vu0Cpu->DisplayName()).utf8_str().data(), wxString(vu1Cpu->DisplayName()).utf8_str().data(),
		thread ? " (VU1 thread)" : "");
}

bool SysCpuProviderPack::AnyRequestedRecFailed(const QuarnConfig& options) const
{
	const auto& rec = options.Cpu.Recompiler;
	const bool enable[2] = {rec.EnableVU0 != 0, rec.EnableVU1 != 0};
	const bool micro[2] = {rec.UseMicroVU0 != 0, rec.UseMicroVU1 != 0};
	if ((rec.EnableEE && !IsRecAvailable_EE()) || (rec.EnableIOP && !IsRecAvailable_IOP()))
		return true;
	for (int vu = 0; vu < 2; vu++)
		if (enable[vu] && !(micro[vu] ? IsRecAvailable_MicroVU(vu) : IsRecAvailable_SuperVU(vu)))
			return true;
	return false;
}

bool vu1VifFillOnThread()
{
	// Without a pack nothing selects: the rows are where the setting says.
	return sysCpuProviders ? vu1ThreadWasInUse : vu1ThreadInUse();
}

bool sysGeneratedCodeOnCoreThread()
{
	return (eeCpu && eeCpu != &eeInterpCpu) || (iopCpu && iopCpu != &iopInterpCpu) ||
		   (vu0Cpu && vu0Cpu != &vu0InterpCpu) || (vu1Cpu && vu1Cpu != &vu1InterpCpu);
}

void ClearExecutionCaches()
{
	if (sysCpuProviders)
		sysCpuProviders->SelectProviders();
	if (eeCpu && eeCpu->Reset)
		eeCpu->Reset();
	if (iopCpu && iopCpu->Reset)
		iopCpu->Reset();
	// The EE recompiler's COP2 macro code is compiled by microVU0.
	if (sysCpuProviders && g_emuConfig.Cpu.Recompiler.EnableEE && sysCpuProviders->IsRecAvailable_EE() &&
		sysCpuProviders->GetMicroVu(0))
		sysCpuProviders->GetMicroVu(0)->Reset();
	if (vu0Cpu)
		vu0Cpu->Reset();
	if (vu1Cpu)
		vu1Cpu->Reset();
	nVifResetCache(0);
	nVifResetCache(1);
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
	// microVU1 may still run queued programs on the VU1 thread: its cache changes once they ran.
	vu1Thread.WaitForIdle();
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
	if (!BootDiscSerial.empty())
		return BootDiscSerial;
	if (BootElfCrc != 0)
		return wxString::Format(L"%08x", BootElfCrc);
	return wxString();
}

namespace
{
wxString joinFeatures(const std::vector<const wchar_t*>& names)
{
	wxString text;
	for (const wchar_t* name : names)
	{
		if (!text.IsEmpty())
			text += L".. ";
		text += name;
	}
	return text;
}

wxString trimmed(const char* text)
{
	return wxString::FromUTF8(text).Strip(wxString::both);
}

// An empty line, indented like the thread's other lines.
void printEmptyLine()
{
	Console.PrintLine("%s", "");
}
}

void SysLogHostInfo()
{
	Console.PrintLineColored(12, "Quarn %d.%d.%d-r%d (built %s)", QUARN_VERSION_MAJOR, QUARN_VERSION_MINOR,
		QUARN_VERSION_PATCH, 0, __DATE__);
	Console.PrintLine("Savestate version: 0x%x", SavestateVersion);
	printEmptyLine();
	Console.PrintLineColored(10, "Host Machine Init:");
	{
		ConsoleIndentGuard indent;
		Console.PrintLine("Operating System =  %s\nPhysical RAM     =  %u MB", getOsVersionText().utf8_str().data(),
			static_cast<unsigned>(getPhysicalMemorySize() >> 20));
		const uint32_t speed = static_cast<uint32_t>(hostCpu.MeasureSpeedMHz());
		Console.PrintLine("CPU name         =  %s\nVendor/Model     =  %s (stepping %02X)\n"
						  "CPU speed        =  %u.%03u ghz (%u logical thread%s)\nx86PType         =  %s\n"
						  "x86Flags         =  %08x %08x\nx86EFlags        =  %08x",
			trimmed(hostCpu.BrandName).utf8_str().data(), trimmed(hostCpu.VendorName).utf8_str().data(), hostCpu.Stepping, speed / 1000,
			speed % 1000, hostCpu.LogicalCores, hostCpu.LogicalCores == 1 ? "" : "s", wxString(hostCpu.GetTypeName()).utf8_str().data(),
			hostCpu.Leaf1Edx, hostCpu.Leaf1Ecx, hostCpu.ExtLeaf1Edx);
	}

	const uint32_t f = hostCpu.Features, f2 = hostCpu.Features2;
	std::vector<const wchar_t*> features, extended;
	const struct
	{
		bool present;
		const wchar_t* name;
	} main[] = {
		{(f & HostCpuInfo::FeatureMmx) != 0, L"MMX"},
		{(f & HostCpuInfo::FeatureSse) != 0, L"SSE"},
		{(f & HostCpuInfo::FeatureSse2) != 0, L"SSE2"},
		{(f & HostCpuInfo::FeatureSse3) != 0, L"SSE3"},
		{(f & HostCpuInfo::FeatureSsse3) != 0, L"SSSE3"},
		{(f & HostCpuInfo::FeatureSse41) != 0, L"SSE4.1"},
		{(f & HostCpuInfo::FeatureSse42) != 0, L"SSE4.2"},
		{(f2 & HostCpuInfo::Feature2Avx) != 0, L"AVX"},
		{(f2 & HostCpuInfo::Feature2Fma) != 0, L"FMA"},
	}, ext[] = {
		{(f2 & HostCpuInfo::Feature2AmdMmx) != 0, L"MMX2  "},
		{(f2 & HostCpuInfo::Feature2Amd3DNow) != 0, L"3DNOW "},
		{(f2 & HostCpuInfo::Feature2Amd3DNowExt) != 0, L"3DNOW2"},
		{(f2 & HostCpuInfo::Feature2Sse4a) != 0, L"SSE4a "},
	};
	for (const auto& m : main)
		if (m.present)
			features.push_back(m.name);
	for (const auto& e : ext)
		if (e.present)
			extended.push_back(e.name);
	wxString text = joinFeatures(features);
	if (!extended.empty())
		text += L"\n" + joinFeatures(extended);

	printEmptyLine();
	Console.PrintLineColored(10, "x86 Features Detected:");
	Console.Indent().PrintLine("%s", text.utf8_str().data());
	printEmptyLine();
}
