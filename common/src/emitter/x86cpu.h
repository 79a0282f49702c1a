// Host processor description (CPUID), its clock speed, and the MXCSR words that generated code
// loads for EE/FPU code and for VU code.
#pragma once

#include <cstdint>
#include <vector>


// Raw CPUID results that identification is computed from; Read queries the host.
struct HostCpuLeaves
{
	uint32_t Leaf0[4]; // EAX, EBX, ECX, EDX
	uint32_t Leaf1[4];
	uint32_t Ext0[4];
	uint32_t Ext1[4];
	uint32_t Leaf7[4]; // subleaf 0
	uint32_t Brand[3][4];
	uint64_t Xcr0; // XGETBV(0), valid when leaf 1 ECX bit 27 (OSXSAVE) is set

	static HostCpuLeaves Read();
};

struct HostCpuInfo
{
	enum : uint32_t
	{
		FeatureTsc = 0x10,
		FeatureMmx = 0x100000,
		FeatureSse = 0x400000,
		FeatureSse2 = 0x800000,
		FeatureHtt = 0x2000000,
		FeatureSse3 = 0x10000000,
		FeatureSsse3 = 0x20000000,
		FeatureSse41 = 0x40000000,
		FeatureSse42 = 0x80000000,
	};
	enum : uint32_t
	{
		Feature2Avx = 0x1,
		Feature2Fma = 0x2,
		Feature2AmdMmx = 0x4,
		Feature2LongMode = 0x8,
		Feature2Amd3DNowExt = 0x10,
		Feature2Amd3DNow = 0x20,
		Feature2Sse4a = 0x40,
		Feature2Avx2 = 0x80,
	};

	uint8_t Identified;
	uint32_t VendorIndex; // 0 GenuineIntel, 1 AuthenticAMD, 2 other
	uint32_t Family;
	uint32_t Model;
	uint32_t TypeId;
	uint32_t Stepping;
	uint32_t Leaf1Edx;
	uint32_t Leaf1Ecx;
	uint32_t ExtLeaf1Edx;
	uint32_t ExtLeaf1Ecx;
	char VendorName[16];
	char BrandName[50];
	uint32_t Features;
	uint32_t Features2;
	uint32_t PhysicalCores;
	uint32_t LogicalCores;

	void Identify();
	// Identify, drop HTT on AMD processors with extended leaf 0x80000008, count the cores.
	void Detect();
	void ProbeMxcsrMask();
	void CountCores();
	// Stores hostTickFrequency; 0 without a time-stamp counter.
	uint64_t MeasureSpeedMHz();
	// TSC ticks elapsing over `ticks` performance-counter ticks, on one pinned processor.
	uint64_t MeasureTscTicks(uint64_t ticks);
	const wchar_t* GetTypeName() const;

	// Identification from given CPUID results (Identify passes the host's).
	void IdentifyFrom(const HostCpuLeaves& leaves);
	void AdjustForVendor(uint32_t maxExtendedLeaf);
};

extern HostCpuInfo hostCpu;
extern uint64_t hostTickFrequency;

// Measurement interval (in counter ticks) and divisor that give MHz for a counter frequency.
void hostSpeedMeasureInterval(uint64_t frequency, uint64_t& interval, uint64_t& divisor);
// TSC ticks d over e counter ticks, scaled back to exactly n counter ticks.
uint64_t hostScaleTscTicks(uint64_t d, uint64_t e, uint64_t n);

// Pins the calling thread to the lowest processor it may run on while it lives, then gives back
// the whole set it had (CPUs above 31 included).
class ScopedSingleCpuAffinity
{
public:
	ScopedSingleCpuAffinity();
	~ScopedSingleCpuAffinity();
	ScopedSingleCpuAffinity(const ScopedSingleCpuAffinity&) = delete;
	ScopedSingleCpuAffinity& operator=(const ScopedSingleCpuAffinity&) = delete;

	// The lowest of the allowed CPUs, -1 when there is none.
	static int PickCpu(const std::vector<int>& cpus);

private:
	std::vector<int> m_previous;
};

// A 32-bit MXCSR value.
struct MxcsrWord
{
	uint32_t bitmask;

	uint32_t GetRoundMode() const { return (bitmask >> 13) & 3; }
	MxcsrWord& SetRoundMode(uint32_t mode)
	{
		bitmask = (bitmask & ~0x6000u) | ((mode & 3) << 13);
		return *this;
	}
	MxcsrWord& DisableExceptions()
	{
		bitmask |= 0x1F80;
		return *this;
	}
	MxcsrWord& ClearExceptionFlags()
	{
		bitmask &= ~0x3Fu;
		return *this;
	}
	MxcsrWord& ApplyReserveMask();
};

// Flush-to-zero, round toward zero, all exceptions masked, denormals-are-zero.
constexpr uint32_t MxcsrDefault = 0xFFC0;

extern MxcsrWord fpuMxcsr;
extern MxcsrWord vuMxcsr;
// The architecture's MXCSR mask when FXSAVE reports none: every bit but DAZ (bit 6).
constexpr uint32_t MxcsrDefaultMask = 0xFFBF;
// MXCSR bits the host implements; MxcsrDefaultMask until the probe, so that a word loaded before
// it keeps its exception masks.
extern uint32_t mxcsrMask;

uint32_t x86GetEeRoundMode();
const wchar_t* x86RoundModeName(uint32_t mode);
// Stores both words masked by mxcsrMask and loads the EE/FPU word into this thread's MXCSR.
void x86SetMxcsrState(MxcsrWord eeFpu, MxcsrWord vu);
