// superVU code caches and program tables: the fixed reservations, the conflict exception,
// invalidation by Clear, reuse of a cached program and the 30-entry cached lists.
#include "SuperVuTestSupport.h"

#include "System/Base/Config.h"
#include "System/CpuProviderPack.h"
#include "x86/microVU/MicroVu.h"

#include "Utilities/Exceptions.h"

#include <fstream>
#include <sstream>
#include <sys/mman.h>

using namespace VuAsm;

namespace
{
struct MapRange
{
	uintptr_t start, end;
};

std::vector<MapRange> readMaps()
{
	std::vector<MapRange> ranges;
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while (std::getline(maps, line))
	{
		std::istringstream in(line);
		uintptr_t start = 0, end = 0;
		char dash = 0;
		in >> std::hex >> start >> dash >> end;
		ranges.push_back({start, end});
	}
	return ranges;
}

// Whether one mapping (or adjacent ones) covers [start, start + size).
bool mapped(uintptr_t start, size_t size)
{
	uintptr_t at = start;
	for (const MapRange& r : readMaps())
		if (r.start <= at && at < r.end)
			at = r.end;
	return at >= start + size;
}

const std::vector<std::pair<uint32_t, uint32_t>> shortProgram = {
	{Lower(LoIADDIU, 0, 1, 0, 5), UpperNop},
	{Lower(LoIADDIU, 0, 2, 1, 1), UpperNop},
	{LowerNop, UpperNop | BitE},
	{LowerNop, UpperNop},
};

class SuperVuCache : public SuperVuTest
{
protected:
	void RunVu1()
	{
		VU1.VI[VuRegTpc].UL[0] = 0;
		vuVpuStat() |= 0x100;
		svu1Cpu.Execute(1000);
	}
};

TEST_F(SuperVuCache, BothCachesSitAtTheirFixedAddresses)
{
	EXPECT_EQ(uintptr_t(svuUnits[0].cacheBase), 0x0E800000u);
	EXPECT_EQ(uintptr_t(svuUnits[1].cacheBase), 0x0F000000u);
	EXPECT_TRUE(mapped(0x0E800000, SvuCacheBytes));
	EXPECT_TRUE(mapped(0x0F000000, SvuCacheBytes));
	EXPECT_STREQ(svu0Cpu.ShortName(), "sVU0");
	EXPECT_STREQ(svu1Cpu.ShortName(), "sVU1");
	EXPECT_EQ(svu1Cpu.CacheReserveMb(), 8u);
}

// With no host memory left below 256 MB the reservation fails with the conflict exception.
TEST_F(SuperVuCache, NoRoomBelow256MbRaisesTheConflict)
{
	svu0Cpu.Shutdown();
	std::vector<std::pair<void*, size_t>> blockers;
	uintptr_t at = 0x10000; // above the lowest pages the host keeps
	for (const MapRange& r : readMaps())
	{
		if (r.start >= 0x10000000)
			break;
		if (r.start > at)
		{
			void* p = mmap(reinterpret_cast<void*>(at), r.start - at, PROT_NONE,
				MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
			if (p != MAP_FAILED)
				blockers.push_back({p, r.start - at});
		}
		at = std::max(at, r.end);
	}
	if (at < 0x10000000)
	{
		void* p = mmap(reinterpret_cast<void*>(at), 0x10000000 - at, PROT_NONE,
			MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
		if (p != MAP_FAILED)
			blockers.push_back({p, 0x10000000 - at});
	}
	bool threw = false;
	try
	{
		svu0Cpu.Reserve();
	}
	catch (Exception::VirtualMemoryMapConflict& ex)
	{
		threw = true;
		EXPECT_NE(ex.DiagnosticText().Find(L"SuperVU failed to allocate virtual memory below 256MB."), wxNOT_FOUND);
		EXPECT_NE(ex.DisplayText().Find(L"The SuperVU recompiler was unable to reserve"), wxNOT_FOUND);
	}
	for (const auto& b : blockers)
		munmap(b.first, b.second);
	EXPECT_TRUE(threw);
	EXPECT_FALSE(svu0Cpu.IsReserved());
	svu0Cpu.Reserve();
	svu0Cpu.Reset();
	EXPECT_TRUE(svu0Cpu.IsReserved());
}

TEST_F(SuperVuCache, IdenticalMemoryReusesTheProgramWithoutCompiling)
{
	Program(VU1, shortProgram);
	RunVu1();
	ASSERT_EQ(VU1.VI[2].UL[0], 6u);
	const uint32_t compiled = svuCompileCount;
	SvuProgram* first = svuUnits[1].programTable[0];
	ASSERT_NE(first, nullptr);

	svu1Cpu.Clear(0, 16384);
	EXPECT_EQ(svuUnits[1].programTable[0], nullptr);
	EXPECT_EQ(svuUnits[1].cached[0].size(), 1u);
	RunVu1();
	EXPECT_EQ(svuCompileCount, compiled);
	EXPECT_EQ(svuUnits[1].programTable[0], first);
	EXPECT_TRUE(svuUnits[1].cached[0].empty());

	// One changed byte: compiled anew, the old copy stays cached.
	svu1Cpu.Clear(0, 8);
	VU1.microMem[0] = 7; // IADDIU immediate 7
	RunVu1();
	EXPECT_EQ(svuCompileCount, compiled + 1);
	EXPECT_EQ(VU1.VI[2].UL[0], 8u);
	EXPECT_EQ(svuUnits[1].cached[0].size(), 1u);
}

TEST_F(SuperVuCache, ClearInvalidatesOnlyOverlappingRanges)
{
	Program(VU1, shortProgram); // one block of 32 bytes
	RunVu1();
	SvuUnit& u = svuUnits[1];
	ASSERT_NE(u.programTable[0], nullptr);
	svu1Cpu.Clear(32, 16); // just past the end
	EXPECT_NE(u.programTable[0], nullptr);
	svu1Cpu.Clear(0, 0); // size 0 at the range's start: start < 0 fails
	EXPECT_NE(u.programTable[0], nullptr);
	svu1Cpu.Clear(31, 1); // only the last byte
	EXPECT_EQ(u.programTable[0], nullptr);
	RunVu1();
	ASSERT_NE(u.programTable[0], nullptr);
	svu1Cpu.Clear(16, 0); // size 0 inside the range
	EXPECT_EQ(u.programTable[0], nullptr);
}

TEST_F(SuperVuCache, The31stInvalidationEvictsTheOldest)
{
	for (uint32_t n = 0; n < 31; ++n)
	{
		Program(VU1, shortProgram);
		VU1.microMem[0] = uint8_t(n + 1);
		RunVu1();
		svu1Cpu.Clear(0, 8);
		EXPECT_EQ(svuUnits[1].cached[0].size(), std::min<size_t>(n + 1, SvuCachedListMax));
	}
	// Immediate 2 (the second) is still cached; immediate 1 (the first) was evicted.
	uint32_t compiled = svuCompileCount;
	VU1.microMem[0] = 2;
	RunVu1();
	EXPECT_EQ(svuCompileCount, compiled);
	svu1Cpu.Clear(0, 8);
	VU1.microMem[0] = 1;
	RunVu1();
	EXPECT_EQ(svuCompileCount, compiled + 1);
	EXPECT_EQ(VU1.VI[2].UL[0], 2u);
}

// A provider reserved but not yet reset still runs a program (its tables are made first).
TEST_F(SuperVuCache, ExecuteBeforeTheFirstResetRunsTheProgram)
{
	svu1Cpu.Shutdown();
	svu1Cpu.Reserve();
	Program(VU1, shortProgram);
	RunVu1();
	EXPECT_EQ(VU1.VI[2].UL[0], 6u);
	EXPECT_EQ(vuVpuStat() & 0x100, 0u);
}

TEST_F(SuperVuCache, Vu0ExecuteWithTheRunningBitClearDoesNothing)
{
	Program(VU0, shortProgram);
	const uint32_t compiled = svuCompileCount;
	svu0Cpu.Execute(100);
	EXPECT_EQ(svuCompileCount, compiled);
	EXPECT_EQ(VU0.cycle, 0u);
}
} // namespace

namespace
{
// The provider pack picks superVU for a unit whose VU recompiler is on with microVU not chosen.
TEST_F(SuperVuCache, ThePackSelectsSuperVuWhenMicroVuIsNotChosen)
{
	const QuarnConfig saved = g_emuConfig;
	{
		SysCpuProviderPack pack;
		g_emuConfig.Cpu.Recompiler.EnableVU0 = true;
		g_emuConfig.Cpu.Recompiler.EnableVU1 = true;
		g_emuConfig.Cpu.Recompiler.UseMicroVU0 = false;
		g_emuConfig.Cpu.Recompiler.UseMicroVU1 = false;
		pack.SelectProviders();
		EXPECT_EQ(vu0Cpu, &svu0Cpu);
		EXPECT_EQ(vu1Cpu, &svu1Cpu);
		g_emuConfig.Cpu.Recompiler.EnableVU1 = false;
		g_emuConfig.Cpu.Recompiler.UseMicroVU0 = true;
		pack.SelectProviders();
		EXPECT_EQ(vu0Cpu, &mvu0Cpu);
		EXPECT_EQ(vu1Cpu, &vu1InterpCpu);
	}
	g_emuConfig = saved;
	vu0Cpu = &vu0InterpCpu;
	vu1Cpu = &vu1InterpCpu;
	ReserveBoth();
	svu0Cpu.Reset();
	svu1Cpu.Reset();
}
} // namespace
