// Host processor identification and clock-speed measurement.
#include "emitter/x86cpu.h"

#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"

#include <algorithm>
#include <chrono>
#include <cpuid.h>
#include <cstring>
#include <thread>
#include <x86intrin.h>

// Reads the host's CPUID leaves, decodes them into identity fields and two packed feature words,
// and measures the time-stamp counter against the host tick counter. Reading is split from
// decoding, so IdentifyFrom works from given leaves as well. Identification has to come before the
// speed measurement, which returns 0 unless the TSC feature bit is set. The measurement runs with
// the thread pinned to one CPU by a scoped object.
HostCpuInfo hostCpu;
uint64_t hostTickFrequency = 0;

namespace
{
const char* const vendorTable[2] = {"GenuineIntel", "AuthenticAMD"};

void cpuid(uint32_t leaf, uint32_t (&regs)[4])
{
	__cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
}

// count must stay below 32, since shifting a 32-bit one by 32 is undefined.
uint32_t bits(uint32_t value, int first, int count)
{
	return (value >> first) & ((1u << count) - 1);
}

uint32_t maxExtendedLeaf()
{
	uint32_t regs[4];
	cpuid(0x80000000, regs);
	return regs[0];
}
}

HostCpuLeaves HostCpuLeaves::Read()
{
	// Zeroed first, so that leaves skipped below read as having no features.
	HostCpuLeaves leaves{};
	cpuid(0, leaves.Leaf0);
	if (leaves.Leaf0[0] >= 1)
		cpuid(1, leaves.Leaf1);
	if (leaves.Leaf0[0] >= 7)
		__cpuid_count(7, 0, leaves.Leaf7[0], leaves.Leaf7[1], leaves.Leaf7[2], leaves.Leaf7[3]);
	cpuid(0x80000000, leaves.Ext0);
	if (leaves.Ext0[0] >= 0x80000001)
		cpuid(0x80000001, leaves.Ext1);
	for (uint32_t i = 0; i < 3; i++)
		cpuid(0x80000002 + i, leaves.Brand[i]);
	// XGETBV raises an invalid-opcode fault unless the operating system has enabled OSXSAVE.
	if (leaves.Leaf1[2] & (1u << 27))
	{
		uint32_t lo, hi;
		__asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
		leaves.Xcr0 = (uint64_t(hi) << 32) | lo;
	}
	return leaves;
}

void HostCpuInfo::Identify()
{
	if (Identified)
		return;
	IdentifyFrom(HostCpuLeaves::Read());
}

void HostCpuInfo::IdentifyFrom(const HostCpuLeaves& leaves)
{
	Identified = 1;

	std::memset(VendorName, 0, sizeof(VendorName));
	// The vendor text lies in EBX, EDX, ECX order; the cleared buffer leaves a terminator after
	// its 12 characters.
	std::memcpy(VendorName + 0, &leaves.Leaf0[1], 4);
	std::memcpy(VendorName + 4, &leaves.Leaf0[3], 4);
	std::memcpy(VendorName + 8, &leaves.Leaf0[2], 4);
	VendorIndex = 2;
	for (uint32_t i = 0; i < 2; i++)
	{
		if (std::memcmp(VendorName, vendorTable[i], 12) == 0)
		{
			VendorIndex = i;
			break;
		}
	}

	if (leaves.Leaf0[0] >= 1)
	{
		// For example, 0x306C3 gives stepping 3, model 12, family 6 and type 0.
		const uint32_t eax = leaves.Leaf1[0];
		Stepping = bits(eax, 0, 4);
		Model = bits(eax, 4, 4);
		Family = bits(eax, 8, 4);
		TypeId = bits(eax, 12, 2);
		Leaf1Ecx = leaves.Leaf1[2];
		Leaf1Edx = leaves.Leaf1[3];
	}

	if (leaves.Ext0[0] >= 0x80000001)
	{
		ExtLeaf1Ecx = leaves.Ext1[2];
		ExtLeaf1Edx = leaves.Ext1[3];
	}

	std::memset(BrandName, 0, sizeof(BrandName));
	std::memcpy(BrandName, leaves.Brand, 48);

	const uint32_t edx = Leaf1Edx;
	const uint32_t ecx = Leaf1Ecx;
	// Packs the flags without gaps: EDX bits 7, 10, 20 and 31 are dropped, so SSE2 moves from EDX
	// bit 26 to bit 23, and four ECX flags fill bits 28 to 31.
	Features = bits(edx, 0, 7) | (bits(edx, 8, 2) << 7) | (bits(edx, 11, 9) << 9) | (bits(edx, 21, 10) << 18) |
			   (bits(ecx, 0, 1) << 28) | (bits(ecx, 9, 1) << 29) | (bits(ecx, 19, 1) << 30) | (bits(ecx, 20, 1) << 31);

	// AVX, FMA and AVX2 only when the operating system saves XMM and YMM state.
	if ((ecx & (1u << 27)) && (leaves.Xcr0 & 6) == 6)
	{
		const uint32_t avx2 = leaves.Leaf0[0] >= 7 && (ecx & (1u << 28)) ? bits(leaves.Leaf7[1], 5, 1) : 0;
		Features2 = (Features2 & ~(3u | Feature2Avx2)) | bits(ecx, 28, 1) | (bits(ecx, 12, 1) << 1) |
					(avx2 ? uint32_t(Feature2Avx2) : 0u);
	}

	const uint32_t extEdx = ExtLeaf1Edx;
	Features2 = (Features2 & (3u | Feature2Avx2)) | (bits(extEdx, 22, 1) << 2) | (bits(extEdx, 29, 1) << 3) |
				(bits(extEdx, 30, 1) << 4) | (bits(extEdx, 31, 1) << 5) | (bits(ExtLeaf1Ecx, 6, 1) << 6);
	Identified = 1;
}

void HostCpuInfo::AdjustForVendor(uint32_t maxExtLeaf)
{
	if (maxExtLeaf >= 0x80000008 && VendorIndex == 1)
		Features &= ~uint32_t(FeatureHtt);
}

void HostCpuInfo::Detect()
{
	Identify();
	AdjustForVendor(maxExtendedLeaf());
	CountCores();
}

void HostCpuInfo::CountCores()
{
	LogicalCores = 1;
	std::vector<int> cpus;
	// Counts the CPUs this thread may run on, not those of the whole machine; a failed query
	// leaves 1.
	if (HostSys::GetThreadCpus(cpus) && !cpus.empty())
		LogicalCores = uint32_t(cpus.size());
}

const wchar_t* HostCpuInfo::GetTypeName() const
{
	switch (TypeId)
	{
		case 0: return L"Standard OEM";
		case 1: return L"Overdrive";
		case 2: return L"Dual";
		case 3: return L"Reserved";
		default: return L"Unknown";
	}
}

void hostSpeedMeasureInterval(uint64_t frequency, uint64_t& interval, uint64_t& divisor)
{
	// At 10,000,000 Hz the interval is 10,000 ticks, or 1 ms, and 3,000,000 TSC ticks / 1000 give
	// 3000 MHz. At 3,579,545 Hz the remainder 545 selects about 2 ms: 7159 ticks and divisor 2000.
	if (frequency % 1000 >= 400)
	{
		interval = frequency / 500;
		divisor = 2000;
	}
	else
	{
		interval = frequency / 1000;
		divisor = 1000;
	}
}

uint64_t hostScaleTscTicks(uint64_t d, uint64_t e, uint64_t n)
{
	// e must be at least n, or the unsigned difference wraps. With d = 3030, e = 101 and n = 100
	// the result is 3030 - 1 * 30 = 3000.
	const uint64_t over = e - n;
	if (over == 0)
		return d;
	return uint64_t(double(d) - double(over) * (double(d) / double(e)));
}

uint64_t HostCpuInfo::MeasureSpeedMHz()
{
	hostTickFrequency = HostSys::GetTickFrequency();
	uint64_t interval, divisor;
	hostSpeedMeasureInterval(hostTickFrequency, interval, divisor);
	return MeasureTscTicks(interval) / divisor;
}

uint64_t HostCpuInfo::MeasureTscTicks(uint64_t ticks)
{
	if (!(Features & FeatureTsc))
		return 0;

	ScopedSingleCpuAffinity pin;

	uint64_t start, t0;
	// Spins until the counter steps, so the start pair is taken close to a tick edge.
	do
	{
		start = HostSys::GetTickCount64Ns();
		t0 = __rdtsc();
	} while (HostSys::GetTickCount64Ns() == start);

	uint64_t now, t1;
	do
	{
		now = HostSys::GetTickCount64Ns();
		t1 = __rdtsc();
	} while (now - start < ticks);

	return hostScaleTscTicks(t1 - t0, now - start, ticks);
}

int ScopedSingleCpuAffinity::PickCpu(const std::vector<int>& cpus)
{
	return cpus.empty() ? -1 : *std::min_element(cpus.begin(), cpus.end());
}

ScopedSingleCpuAffinity::ScopedSingleCpuAffinity()
{
	std::vector<int> cpus;
	if (!HostSys::GetThreadCpus(cpus))
		return;
	const int cpu = PickCpu(cpus);
	// The old set is stored only after a successful pin, so otherwise the destructor changes
	// nothing.
	if (cpu >= 0 && HostSys::SetThreadCpus({cpu}))
		m_previous = cpus;
	else
	{
		Console.PrintWarning("CpuDetect: SetThreadAffinityMask failed...\n\tSystem Affinity : %d CPUs\n\tProcess Affinity: "
							 "%u CPUs\n\tAttempted Thread Affinity CPU: %d",
			HostSys::HostCpuCount(), unsigned(cpus.size()), cpu);
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ScopedSingleCpuAffinity::~ScopedSingleCpuAffinity()
{
	if (!m_previous.empty())
		HostSys::SetThreadCpus(m_previous);
}
