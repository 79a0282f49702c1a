// Host processor identification against /proc/cpuinfo and synthetic CPUID results, the clock
// measurement arithmetic, pinning, and the MXCSR words.
#include "emitter/x86cpu.h"

#include "Utilities/PlatformLayer.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <xmmintrin.h>

namespace
{
// The first processor's entry of /proc/cpuinfo: key -> value.
std::string cpuinfoValue(const std::string& key)
{
	std::ifstream in("/proc/cpuinfo");
	std::string line;
	while (std::getline(in, line))
	{
		// A blank line closes a processor's entry, so the search stops there and later processors
		// are not read.
		if (line.empty())
			break;
		const size_t colon = line.find(':');
		if (colon == std::string::npos)
			continue;
		std::string name = line.substr(0, colon);
		// Keys are padded with tabs before the colon. Cutting after the last other character
		// leaves the bare name, and a key of blanks becomes empty, as npos + 1 is 0.
		name.erase(name.find_last_not_of(" \t") + 1);
		if (name == key)
		{
			// The value starts after the colon and one space. When the colon is the last
			// character, colon + 2 would lie past the end and substr would throw, so the result is
			// an empty string.
			std::string value = colon + 1 < line.size() ? line.substr(colon + 2) : "";
			return value;
		}
	}
	return "";
}

std::set<std::string> cpuinfoFlags()
{
	std::istringstream in(cpuinfoValue("flags"));
	// A set of whole words makes the lookups exact: asking for sse does not match sse2 or ssse3.
	std::set<std::string> flags;
	std::string flag;
	while (in >> flag)
		flags.insert(flag);
	return flags;
}

std::string trimmed(const char* text)
{
	std::string s(text);
	s.erase(0, s.find_first_not_of(' '));
	s.erase(s.find_last_not_of(' ') + 1);
	return s;
}

HostCpuInfo detected()
{
	HostCpuInfo info{};
	info.Detect();
	return info;
}

TEST(HostCpu, AgreesWithProcCpuinfo)
{
	const HostCpuInfo info = detected();
	const std::set<std::string> flags = cpuinfoFlags();
	ASSERT_FALSE(flags.empty());

	EXPECT_EQ(std::string(info.VendorName), cpuinfoValue("vendor_id"));
	const std::string vendor = cpuinfoValue("vendor_id");
	EXPECT_EQ(info.VendorIndex, vendor == "GenuineIntel" ? 0u : vendor == "AuthenticAMD" ? 1u : 2u);
	EXPECT_EQ(trimmed(info.BrandName), cpuinfoValue("model name"));

	// The kernel shows family and model with their extensions; only the base fields are kept.
	const unsigned family = std::stoul(cpuinfoValue("cpu family"));
	// A shown family of 15 or more is base 15 plus an extension: 25 is 15 + 10 and must be kept as
	// 15. A shown model of 33 is 2 * 16 + 1, of which the low four bits, 1, are kept.
	EXPECT_EQ(info.Family, family >= 15 ? 15u : family);
	EXPECT_EQ(info.Model, std::stoul(cpuinfoValue("model")) & 0xF);
	EXPECT_EQ(info.Stepping, std::stoul(cpuinfoValue("stepping")));

	const struct
	{
		const char* Flag;
		uint32_t Mask;
		bool Second;
	} features[] = {{"fpu", 0x1, false}, {"tsc", HostCpuInfo::FeatureTsc, false}, {"pae", 0x40, false},
		{"cx8", 0x80, false}, {"cmov", 1u << 13, false}, {"clflush", 1u << 17, false},
		{"mmx", HostCpuInfo::FeatureMmx, false}, {"fxsr", 1u << 21, false}, {"sse", HostCpuInfo::FeatureSse, false},
		{"sse2", HostCpuInfo::FeatureSse2, false}, {"pni", HostCpuInfo::FeatureSse3, false},
		{"ssse3", HostCpuInfo::FeatureSsse3, false}, {"sse4_1", HostCpuInfo::FeatureSse41, false},
		{"sse4_2", HostCpuInfo::FeatureSse42, false}, {"avx", HostCpuInfo::Feature2Avx, true},
		{"fma", HostCpuInfo::Feature2Fma, true}, {"mmxext", HostCpuInfo::Feature2AmdMmx, true},
		{"lm", HostCpuInfo::Feature2LongMode, true}, {"3dnowext", HostCpuInfo::Feature2Amd3DNowExt, true},
		{"3dnow", HostCpuInfo::Feature2Amd3DNow, true}, {"sse4a", HostCpuInfo::Feature2Sse4a, true},
		{"avx2", HostCpuInfo::Feature2Avx2, true}};
	for (const auto& f : features)
	{
		const bool ours = ((f.Second ? info.Features2 : info.Features) & f.Mask) != 0;
		EXPECT_EQ(ours, flags.count(f.Flag) != 0) << f.Flag;
	}
	// HTT as reported by leaf 1 (Detect drops it on AMD processors with the 0x80000008 leaf).
	EXPECT_EQ((info.Leaf1Edx >> 28) & 1, flags.count("ht") ? 1u : 0u);

	cpu_set_t set;
	ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
	// LogicalCores is expected to count those of processors 0 to 31 that this process may run on,
	// so higher ones in the set are ignored.
	uint32_t low32 = 0;
	for (int i = 0; i < 32; i++)
		low32 += CPU_ISSET(i, &set) ? 1 : 0;
	EXPECT_EQ(info.LogicalCores, low32);
	EXPECT_EQ(info.PhysicalCores, 0u);
}

HostCpuLeaves syntheticLeaves(const char* vendor)
{
	HostCpuLeaves l{};
	l.Leaf0[0] = 1;
	// CPUID leaf 0 returns the vendor text in EBX, EDX, ECX order, while the array is in EAX, EBX,
	// ECX, EDX order. So characters 4 to 7 go to index 3 and the last four to index 2:
	// CyrixInstead splits into Cyri, xIns and tead.
	std::memcpy(&l.Leaf0[1], vendor, 4);
	std::memcpy(&l.Leaf0[3], vendor + 4, 4);
	std::memcpy(&l.Leaf0[2], vendor + 8, 4);
	l.Leaf1[0] = 0x00003A5C; // type 3, family 10, model 5, stepping 12
	// All ones, so a test that wants Features bits from ECX alone has to clear this word first;
	// the HTT test relies on bit 28 being set here.
	l.Leaf1[3] = 0xFFFFFFFF;
	l.Ext0[0] = 0x80000008;
	std::memcpy(l.Brand, "Synthetic processor                             ", 48);
	return l;
}

TEST(HostCpu, IdentificationFromLeaves)
{
	HostCpuInfo info{};
	info.IdentifyFrom(syntheticLeaves("CyrixInstead"));
	EXPECT_EQ(info.VendorIndex, 2u);
	EXPECT_STREQ(info.VendorName, "CyrixInstead");
	EXPECT_EQ(info.Stepping, 12u);
	EXPECT_EQ(info.Model, 5u);
	EXPECT_EQ(info.Family, 10u);
	EXPECT_EQ(info.TypeId, 3u);
	EXPECT_STREQ(info.GetTypeName(), L"Reserved");
	EXPECT_EQ(std::string(info.BrandName, 19), "Synthetic processor");
	EXPECT_EQ(info.BrandName[48], 0);
	// All of EDX except bits 7, 10 and 20 land in bits 0-27.
	EXPECT_EQ(info.Features, 0x0FFFFFFFu);

	// Single ECX bits to their Features places.
	const struct
	{
		int EcxBit;
		uint32_t Feature;
	} ecxBits[] = {{0, HostCpuInfo::FeatureSse3}, {9, HostCpuInfo::FeatureSsse3}, {19, HostCpuInfo::FeatureSse41},
		{20, HostCpuInfo::FeatureSse42}};
	for (const auto& b : ecxBits)
	{
		HostCpuLeaves l = syntheticLeaves("GenuineIntel");
		l.Leaf1[3] = 0;
		l.Leaf1[2] = 1u << b.EcxBit;
		HostCpuInfo one{};
		one.IdentifyFrom(l);
		EXPECT_EQ(one.Features, b.Feature) << "ECX bit " << b.EcxBit;
		EXPECT_EQ(one.VendorIndex, 0u);
	}

	// Extended bits.
	HostCpuLeaves ext = syntheticLeaves("AuthenticAMD");
	ext.Ext1[3] = (1u << 22) | (1u << 29) | (1u << 30) | (1u << 31);
	ext.Ext1[2] = 1u << 6;
	HostCpuInfo amd{};
	amd.IdentifyFrom(ext);
	EXPECT_EQ(amd.VendorIndex, 1u);
	// Five source bits, four from EDX and one from ECX, end up as the five adjacent bits 2 to 6.
	EXPECT_EQ(amd.Features2, 0x7Cu);
}

// AVX, FMA and AVX2 (leaf 7's EBX bit 5, which also needs AVX and a leaf 7) only with the
// operating system's YMM state.
TEST(HostCpu, AvxNeedsOperatingSystemSupport)
{
	const uint32_t avxFma = (1u << 28) | (1u << 12);
	const uint32_t all = 3u | HostCpuInfo::Feature2Avx2;
	const struct
	{
		bool OsXsave;
		// In XCR0, bit 1 stands for SSE state and bit 2 for YMM state, and both are needed: 7 and
		// 6 pass, while 3 and 5 each lack one of the two and yield nothing.
		uint64_t Xcr0;
		uint32_t Ecx, MaxLeaf;
		uint32_t Expected;
	} cases[] = {{true, 0x7, avxFma, 7, all}, {true, 0x6, avxFma, 7, all}, {true, 0x6, avxFma, 1, 0x3},
		{true, 0x6, 1u << 12, 7, 0x2}, {true, 0x3, avxFma, 7, 0}, {true, 0x5, avxFma, 7, 0}, {false, 0x7, avxFma, 7, 0}};
	for (const auto& c : cases)
	{
		HostCpuLeaves l = syntheticLeaves("GenuineIntel");
		l.Leaf0[0] = c.MaxLeaf;
		l.Leaf1[2] = c.Ecx | (c.OsXsave ? 1u << 27 : 0);
		// Set in each case, so where the expected value lacks AVX2 the cause is the leaf limit of
		// 1, the missing AVX bit or the missing YMM state.
		l.Leaf7[1] = 1u << 5;
		l.Xcr0 = c.Xcr0;
		HostCpuInfo info{};
		info.IdentifyFrom(l);
		EXPECT_EQ(info.Features2 & all, c.Expected)
			<< "OSXSAVE " << c.OsXsave << " XCR0 " << c.Xcr0 << " ECX " << c.Ecx << " leaves to " << c.MaxLeaf;
	}
}

TEST(HostCpu, HttDroppedOnlyOnAmdWithExtendedLeaf8)
{
	const struct
	{
		const char* Vendor;
		uint32_t MaxExt;
		bool Htt;
	} cases[] = {{"AuthenticAMD", 0x80000008, false}, {"AuthenticAMD", 0x8000001F, false},
		{"AuthenticAMD", 0x80000007, true}, {"GenuineIntel", 0x80000008, true}};
	for (const auto& c : cases)
	{
		HostCpuInfo info{};
		info.IdentifyFrom(syntheticLeaves(c.Vendor));
		// Needs IdentifyFrom to have run, which supplies both the vendor and the HTT bit that may
		// be dropped.
		info.AdjustForVendor(c.MaxExt);
		EXPECT_EQ((info.Features & HostCpuInfo::FeatureHtt) != 0, c.Htt) << c.Vendor << " " << std::hex << c.MaxExt;
	}
}

TEST(HostCpu, IdentifyRunsOnce)
{
	HostCpuInfo info{};
	info.Identified = 1;
	info.Identify();
	EXPECT_EQ(info.VendorName[0], 0);
}

TEST(HostCpu, TypeNames)
{
	HostCpuInfo info{};
	const wchar_t* const names[] = {L"Standard OEM", L"Overdrive", L"Dual", L"Reserved", L"Unknown"};
	for (uint32_t t = 0; t < 5; t++)
	{
		info.TypeId = t;
		EXPECT_STREQ(info.GetTypeName(), names[t]);
	}
}

TEST(HostCpu, SpeedMeasurementInterval)
{
	const struct
	{
		// Divisor is the interval's nominal length in microseconds: 10000 ticks at 10 MHz last
		// 1000, and 7159 ticks at 3579545 Hz last about 2000. Cycles counted over the interval,
		// divided by it, give MHz. Frequencies 1400 and 1399 leave 400 and 399 over after division
		// by 1000 and fall on either side of the choice between the two lengths.
		uint64_t Frequency, Interval, Divisor;
	} cases[] = {{3579545, 7159, 2000}, {10000000, 10000, 1000}, {1000000000, 1000000, 1000}, {1400, 2, 2000},
		{1399, 1, 1000}};
	for (const auto& c : cases)
	{
		uint64_t interval = 0, divisor = 0;
		hostSpeedMeasureInterval(c.Frequency, interval, divisor);
		EXPECT_EQ(interval, c.Interval) << c.Frequency;
		EXPECT_EQ(divisor, c.Divisor) << c.Frequency;
	}
	// Scaling back to n counter ticks: d - over * d / e.
	EXPECT_EQ(hostScaleTscTicks(5000, 1000, 1000), 5000u);
	EXPECT_EQ(hostScaleTscTicks(5000, 1250, 1000), 4000u);
	EXPECT_EQ(hostScaleTscTicks(3000000, 1000003, 1000000), 2999991u);
}

TEST(HostCpu, MeasuredSpeedIsPlausible)
{
	HostCpuInfo info = detected();
	const uint64_t mhz = info.MeasureSpeedMHz();
	EXPECT_EQ(hostTickFrequency, 1000000000u);
	// A host with a time-stamp counter runs somewhere between 100 MHz and 10 GHz.
	EXPECT_GT(mhz, 100u);
	EXPECT_LT(mhz, 10000u);

	HostCpuInfo noTsc{};
	EXPECT_EQ(noTsc.MeasureTscTicks(1000), 0u);
}

TEST(HostCpu, PinningPicksTheLowestProcessor)
{
	EXPECT_EQ(ScopedSingleCpuAffinity::PickCpu({2, 3}), 2);
	EXPECT_EQ(ScopedSingleCpuAffinity::PickCpu({31}), 31);
	EXPECT_EQ(ScopedSingleCpuAffinity::PickCpu({}), -1);
	EXPECT_EQ(ScopedSingleCpuAffinity::PickCpu({70, 40, 33}), 33) << "a process pinned to high CPUs";

	cpu_set_t before;
	ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
	int lowest = -1;
	for (int i = 0; i < 32 && lowest < 0; i++)
		if (CPU_ISSET(i, &before))
			lowest = i;
	{
		ScopedSingleCpuAffinity pin;
		cpu_set_t now;
		ASSERT_EQ(sched_getaffinity(0, sizeof(now), &now), 0);
		EXPECT_EQ(CPU_COUNT(&now), 1);
		EXPECT_TRUE(CPU_ISSET(lowest, &now));
	}
	cpu_set_t after;
	ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
	EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

// The affinity set is read at the kernel's size: the same CPUs as a large set gives, beyond 32.
TEST(HostCpu, ThreadCpusMatchALargeKernelSet)
{
	std::vector<int> cpus;
	ASSERT_TRUE(HostSys::GetThreadCpus(cpus));
	cpu_set_t* big = CPU_ALLOC(4096);
	const size_t size = CPU_ALLOC_SIZE(4096);
	CPU_ZERO_S(size, big);
	ASSERT_EQ(sched_getaffinity(0, size, big), 0);
	std::vector<int> expected;
	// Walks upwards, so the comparison also requires GetThreadCpus to list the processors in
	// ascending order.
	for (int i = 0; i < 4096; i++)
		if (CPU_ISSET_S(i, size, big))
			expected.push_back(i);
	CPU_FREE(big);
	EXPECT_EQ(cpus, expected);
	ASSERT_TRUE(HostSys::SetThreadCpus(cpus));
	EXPECT_FALSE(HostSys::SetThreadCpus({}));
}

TEST(Mxcsr, WordOperations)
{
	EXPECT_EQ(fpuMxcsr.bitmask, 0xFFC0u);
	EXPECT_EQ(vuMxcsr.bitmask, 0xFFC0u);

	MxcsrWord w{0xFFC0};
	EXPECT_EQ(w.GetRoundMode(), 3u);
	// Rounding control is bits 13 and 14: clearing them in 0xFFC0 gives 0x9FC0, and mode 1 adds
	// 0x2000 for 0xBFC0.
	EXPECT_EQ(w.SetRoundMode(1).bitmask, 0xBFC0u);
	EXPECT_EQ(w.SetRoundMode(0).bitmask, 0x9FC0u);
	// 0x1F80 is the six exception mask bits, 7 to 12; the sticky exception flags cleared in the
	// next line are bits 0 to 5.
	EXPECT_EQ(MxcsrWord{0x0000}.DisableExceptions().bitmask, 0x1F80u);
	EXPECT_EQ(MxcsrWord{0xFFFF}.ClearExceptionFlags().bitmask, 0xFFC0u);

	EXPECT_STREQ(x86RoundModeName(0), L"Nearest");
	EXPECT_STREQ(x86RoundModeName(1), L"NegativeInfinity");
	EXPECT_STREQ(x86RoundModeName(2), L"PositiveInfinity");
	EXPECT_STREQ(x86RoundModeName(3), L"Chop");
	EXPECT_STREQ(x86RoundModeName(4), L"Invalid");
}

// The probe and the words it masks; restores this thread's MXCSR and the globals.
class MxcsrState : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_saved = _mm_getcsr();
		m_fpu = fpuMxcsr;
		m_vu = vuMxcsr;
		m_mask = mxcsrMask;
	}
	void TearDown() override
	{
		_mm_setcsr(m_saved);
		fpuMxcsr = m_fpu;
		vuMxcsr = m_vu;
		mxcsrMask = m_mask;
	}

private:
	uint32_t m_saved;
	MxcsrWord m_fpu, m_vu;
	uint32_t m_mask;
};

TEST_F(MxcsrState, SetStateMasksAndLoads)
{
	// This mask lacks bit 6, so 0xFFC0 becomes 0xFF80 while 0x7F80, which has the bit clear, stays
	// as it is. The register then has to hold the first word, the FPU one.
	mxcsrMask = 0xFFBF;
	x86SetMxcsrState(MxcsrWord{0xFFC0}, MxcsrWord{0x7F80});
	EXPECT_EQ(fpuMxcsr.bitmask, 0xFF80u);
	EXPECT_EQ(vuMxcsr.bitmask, 0x7F80u);
	EXPECT_EQ(_mm_getcsr(), 0xFF80u);
	EXPECT_EQ(x86GetEeRoundMode(), 3u);
	EXPECT_EQ(MxcsrWord{0xFFC0}.ApplyReserveMask().bitmask, 0xFF80u);
}

// Before the probe the default mask holds: a loaded word keeps every exception masked, so the
// first inexact result raises nothing.
TEST_F(MxcsrState, WordLoadedBeforeTheProbeKeepsExceptionsMasked)
{
	EXPECT_EQ(mxcsrMask, MxcsrDefaultMask) << "no probe has run in this process";
	x86SetMxcsrState(MxcsrWord{0x1F80}, MxcsrWord{0x1F80});
	EXPECT_EQ(_mm_getcsr() & 0x1F80, 0x1F80u);
	// volatile forces the division to happen at run time under the loaded word; a compiler could
	// otherwise fold it and raise nothing.
	volatile float third = 1.0f;
	third = third / 3.0f;  // inexact
	EXPECT_NE(third, 0.0f);
}

TEST_F(MxcsrState, ProbeReadsTheHostMask)
{
	alignas(16) uint8_t area[512] = {};
	// FXSAVE needs a 16-byte aligned area of 512 bytes and stores the MXCSR mask at offset 28.
	__asm__ volatile("fxsave %0" : "=m"(area));
	uint32_t hostMask;
	std::memcpy(&hostMask, area + 28, 4);

	HostCpuInfo info = detected();
	// Cleared so that the value seen afterwards can only come from the probe. In the second half
	// the same zero must survive, because a record without SSE must leave the mask alone.
	mxcsrMask = 0;
	info.ProbeMxcsrMask();
	EXPECT_EQ(mxcsrMask, hostMask ? hostMask : 0xFFFFu);

	HostCpuInfo noSse{};
	mxcsrMask = 0;
	noSse.ProbeMxcsrMask();
	EXPECT_EQ(mxcsrMask, 0u);
}
}
