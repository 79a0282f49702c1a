// The CPU provider pack.
#include "System/CpuProviderPack.h"

#include "System/Config.h"
#include "cdvd/CdvdDrive.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "x86/ee/iR5900.h"
#include "x86/iop/iR3000A.h"
#include "vu/VuRegisters.h"
#include "x86/superVU/SuperVu.h"
#include "x86/vif/VifUnpackCache.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostInfo.h"

#include "emitter/x86cpu.h"

#include <cstdio>
#include <vector>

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

std::atomic<bool> saidVu1{false};

// Reserves a recompiler's memory; a failure is logged, kept and the recompiler shut down again.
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
		Console.PrintError(L"%s%s", wxString::FromUTF8(heading).wc_str(), ex.DiagnosticText().wc_str());
		std::unique_ptr<Exception::RuntimeError> kept(ex.HeapCopy());
		rec.Shutdown();
		return kept;
	}
}
}

SysCpuProviderPack::SysCpuProviderPack()
{
	Console.PrintLineColored(13, "Reserving memory for recompilers...");
	ConsoleIndentGuard indent;
	if (eeInterpCpu.Reserve)
		eeInterpCpu.Reserve();
	if (iopInterpCpu.Reserve)
		iopInterpCpu.Reserve();
	vu0InterpCpu.Reserve();
	vu1InterpCpu.Reserve();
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
			Console.PrintError(L"VIF%d Unpack Recompiler Cache: %s", unit, ex.DiagnosticText().wc_str());
			nVifReleaseCache(unit);
		}
	}
	// superVU's caches sit at fixed addresses: a unit that cannot have them is left unreserved,
	// and the interpreter serves in its place.
	svuRecFailure[0] = reserveRecompiler(svu0Cpu, "SuperVU0 Recompiler Reservation Failed:\n");
	svuRecFailure[1] = reserveRecompiler(svu1Cpu, "SuperVU1 Recompiler Reservation Failed:\n");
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
		// A recompiler still selected must not run on released memory.
		if (iopCpu == &iopRecCpu)
			iopCpu = &iopInterpCpu;
		if (eeCpu == &eeRecCpu)
			eeCpu = &eeInterpCpu;
		iopRecCpu.Shutdown();
		eeRecCpu.Shutdown();
		nVifReleaseCache(1);
		nVifReleaseCache(0);
		svu1Cpu.Shutdown();
		svu0Cpu.Shutdown();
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
	eeCpu = g_emuConfig.Cpu.Recompiler.EnableEE && IsRecAvailable_EE() ? &eeRecCpu : &eeInterpCpu;
	iopCpu = g_emuConfig.Cpu.Recompiler.EnableIOP && IsRecAvailable_IOP() ? &iopRecCpu : &iopInterpCpu;
	// The VUs never stay without a provider: the interpreter serves when the recompiler asked for
	// is missing.
	vu0Cpu = &vu0InterpCpu;
	if (g_emuConfig.Cpu.Recompiler.UseMicroVU1)
		noteAbsentRecompiler(saidVu1, "microVU1");
	vu1Cpu = &vu1InterpCpu;
	// The VU recompiler with "UseMicroVU0"/"UseMicroVU1" clear is superVU.
	const auto& rec = g_emuConfig.Cpu.Recompiler;
	if (rec.EnableVU0 && !rec.UseMicroVU0 && svu0Cpu.IsReserved())
		vu0Cpu = &svu0Cpu;
	if (rec.EnableVU1 && !rec.UseMicroVU1 && svu1Cpu.IsReserved())
		vu1Cpu = &svu1Cpu;
}

bool SysCpuProviderPack::AnyRequestedRecFailed(const QuarnConfig& options) const
{
	return (options.Cpu.Recompiler.EnableEE && !IsRecAvailable_EE()) ||
		   (options.Cpu.Recompiler.EnableIOP && !IsRecAvailable_IOP()) ||
		   (options.Cpu.Recompiler.UseMicroVU1 && !IsRecAvailable_MicroVU1());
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
	Console.PrintLineColored(12, L"Quarn %d.%d.%d-r%d (built %s)", QUARN_VERSION_MAJOR, QUARN_VERSION_MINOR,
		QUARN_VERSION_PATCH, 0, wxString::FromUTF8(__DATE__).wc_str());
	printEmptyLine();
	Console.PrintLineColored(10, "Host Machine Init:");
	{
		ConsoleIndentGuard indent;
		Console.PrintLine(L"Operating System =  %s\nPhysical RAM     =  %u MB", getOsVersionText().wc_str(),
			static_cast<unsigned>(getPhysicalMemorySize() >> 20));
		const uint32_t speed = static_cast<uint32_t>(hostCpu.MeasureSpeedMHz());
		Console.PrintLine(L"CPU name         =  %s\nVendor/Model     =  %s (stepping %02X)\n"
						  L"CPU speed        =  %u.%03u ghz (%u logical thread%s)\nx86PType         =  %s\n"
						  L"x86Flags         =  %08x %08x\nx86EFlags        =  %08x",
			trimmed(hostCpu.BrandName).wc_str(), trimmed(hostCpu.VendorName).wc_str(), hostCpu.Stepping, speed / 1000,
			speed % 1000, hostCpu.LogicalCores, hostCpu.LogicalCores == 1 ? L"" : L"s", hostCpu.GetTypeName(),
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
	Console.Indent().PrintLine(L"%s", text.wc_str());
	printEmptyLine();
}
