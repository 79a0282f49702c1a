// The EE data cache and the CACHE instruction.
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "ee/R5900Cache.h"
#include "ee/R5900Cop0.h"
#include "memory/vtlb.h"
#include "System/Base/Config.h"
#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/SaveState.h"
#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
	class CacheTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			eeCpuReset();
			eeCacheReset();
		}

		static uint32_t ramWord(uint32_t phys)
		{
			uint32_t v;
			std::memcpy(&v, eeMemory->mainRam + phys, 4);
			return v;
		}
		static void setRamWord(uint32_t phys, uint32_t v) { std::memcpy(eeMemory->mainRam + phys, &v, 4); }

		static void cache(uint32_t op, uint32_t address)
		{
			cpuRegs.GPR[4].ud[0] = address;
			cpuRegs.code = 0xBC000000 | (4 << 21) | (op << 16);
			CACHE();
		}
		static uint32_t keyOf(uint32_t phys)
		{
			return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(eeMemory->mainRam + phys) + 0x80000000) & 0xFFFFF000);
		}
	};
}

TEST_F(CacheTest, AliasesShareLinesAndMemoryKeepsOldDataUntilWriteBack)
{
	setRamWord(0x100040, 0x11111111);
	eeCacheWrite32(0x00100040, 0x22222222);
	EXPECT_EQ(eeCacheRead32(0x80100040), 0x22222222u);  // kseg0 alias: same line
	EXPECT_EQ(eeCacheRead8(0xA0100041), 0x22u);
	EXPECT_EQ(ramWord(0x100040), 0x11111111u);

	cache(24, 0x80100040);  // hit write-back and invalidate
	EXPECT_EQ(ramWord(0x100040), 0x22222222u);
	int way;
	eeCacheWrite32(0x00100044, 0);  // refills the line from memory
	EXPECT_EQ(eeCacheLookupLine(0x00100040, way), 1);
	EXPECT_EQ(eeCacheRead32(0x00100040), 0x22222222u);
}

TEST_F(CacheTest, FillShowsValidAndKeyInTagLo)
{
	eeCacheRead32(0x00100040);
	cache(16, 0x00100040);  // index tag load, way 0
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo] & 0xFFFFF000, keyOf(0x100040));
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo] & 0x20, 0x20u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo] & 0x40, 0u);
}

TEST_F(CacheTest, DirtyVictimSendsMissesToMemory)
{
	// Three pages whose lines fall in set 1.
	setRamWord(0x101040, 0xAAAA0001);
	setRamWord(0x102040, 0xBBBB0002);
	eeCacheWrite32(0x00100040, 0x12345678);   // way 0, dirty
	EXPECT_EQ(eeCacheRead32(0x00101040), 0xAAAA0001u);  // way 1, clean
	int way;
	EXPECT_EQ(eeCacheLookupLine(0x00102040, way), -1);  // victim is the dirty way 0
	eeCacheWrite32(0x00102040, 0xCCCC0003);   // goes straight to memory
	EXPECT_EQ(ramWord(0x102040), 0xCCCC0003u);
	EXPECT_EQ(eeCacheRead32(0x00100040), 0x12345678u);  // the dirty line is still there
}

TEST_F(CacheTest, IndexInvalidateKeepsReplacementBit)
{
	eeCacheRead32(0x00100040);  // fills way 0; its replacement bit flips to 1
	cache(22, 0x00100040);      // way 0 invalidated; bit 4 stays
	cache(16, 0x00100040);
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo], 0x10u);
	int way = -1;
	EXPECT_EQ(eeCacheLookupLine(0x00105040, way), 1);
	EXPECT_EQ(way, 1);  // tag0 bit 4 XOR tag1 bit 4 picks way 1, not way 0
}

TEST_F(CacheTest, IndexWriteBackGoesToTheLinesOwnMemory)
{
	setRamWord(0x100080, 0x01010101);
	eeCacheWrite32(0x80100080, 0x5A5A5A5A);  // through kseg0: set 2, way 0
	cache(20, 0x00000080);                   // index write-back invalidate, set 2, way 0
	EXPECT_EQ(ramWord(0x100080), 0x5A5A5A5Au);
	cache(16, 0x00000080);
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo], 0x10u);
}

// An index tag store makes the line cache what its tag names: write-backs go to that RAM page's
// line of the set, whatever memory the line was filled from; a tag naming no RAM page (a handler
// page's key, the BIOS ROM, host address 0) takes no write-back at all.
TEST_F(CacheTest, IndexStoreTagMovesTheWriteBackToTheTaggedLine)
{
	const uint32_t romKey = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(eeMemory->rom) + 0x80000000) & 0xFFFFF000);
	const uint32_t scratchKey =
		static_cast<uint32_t>((reinterpret_cast<uintptr_t>(eeMemory->scratchpad) + 0x80000000) & 0xFFFFF000);
	struct Case
	{
		const char* name;
		uint32_t key;
		uint8_t* target; // where the line's 64 bytes land, or null
		bool filledFirst;
	};
	const Case cases[] = {
		{"RAM page after a fill", keyOf(0x105000), eeMemory->mainRam + 0x105040, true},
		{"RAM page, never filled", keyOf(0x1FFF000), eeMemory->mainRam + 0x1FFF040, false},
		{"scratchpad page", scratchKey + 0x3000, eeMemory->scratchpad + 0x3040, true},
		{"BIOS ROM page", romKey, nullptr, true},
		{"handler page's key (bit 31 clear)", 0x12345000, nullptr, true},
		{"host address 0", 0x80000000, nullptr, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		eeCacheReset();
		std::memset(eeMemory->mainRam + 0x100040, 0x11, 64);
		std::memset(eeMemory->mainRam + 0x105040, 0x22, 64);
		std::memset(eeMemory->mainRam + 0x1FFF040, 0x33, 64);
		std::memset(eeMemory->scratchpad + 0x3040, 0x44, 64);
		const uint32_t romWord = *reinterpret_cast<const uint32_t*>(eeMemory->rom + 0x40);
		if (c.filledFirst)
			eeCacheRead32(0x00100040);  // set 1, way 0 from 0x100040
		cpuRegs.CP0[Cop0::TagLo] = c.key | 0x60;
		cache(18, 0x00000040);  // index store tag, set 1, way 0
		cpuRegs.CP0[Cop0::TagLo] = 0xC0DEC0DE;
		cache(19, 0x00000048);  // a word of the line
		cache(20, 0x00000040);  // index write-back invalidate
		EXPECT_EQ(ramWord(0x100048), 0x11111111u) << "the memory the line was filled from";
		EXPECT_EQ(*reinterpret_cast<const uint32_t*>(eeMemory->rom + 0x40), romWord);
		if (c.target)
		{
			uint32_t word;
			std::memcpy(&word, c.target + 8, 4);
			EXPECT_EQ(word, 0xC0DEC0DEu);
		}
		for (uint8_t* other : {eeMemory->mainRam + 0x105040, eeMemory->mainRam + 0x1FFF040, eeMemory->scratchpad + 0x3040})
			EXPECT_TRUE(other == c.target || other[8] != 0xDE) << "no write-back lands elsewhere";
	}
}

TEST_F(CacheTest, HitWriteBackWithoutInvalidateCleansTheLine)
{
	eeCacheWrite32(0x001000C0, 0x77777777);
	cache(28, 0x001000C0);
	EXPECT_EQ(ramWord(0x1000C0), 0x77777777u);
	cache(16, 0x001000C0);
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo] & 0x60, 0x20u);  // valid, not dirty
	setRamWord(0x1000C0, 0);
	EXPECT_EQ(eeCacheRead32(0x001000C0), 0x77777777u);  // still served from the line
}

TEST_F(CacheTest, HitInvalidateDropsWrites)
{
	setRamWord(0x100100, 0x31313131);
	eeCacheWrite32(0x00100100, 0x42424242);
	cache(26, 0x00100100);
	EXPECT_EQ(ramWord(0x100100), 0x31313131u);
	EXPECT_EQ(eeCacheRead32(0x00100100), 0x31313131u);
}

TEST_F(CacheTest, DataWordsMoveThroughTagLo)
{
	eeCacheRead32(0x00100140);
	cpuRegs.CP0[Cop0::TagLo] = 0xFEEDBEEF;
	cache(19, 0x00000140 | 0x24);  // quadword 2, word 1 of set 5 way 0
	EXPECT_EQ(eeCacheRead32(0x00100164), 0xFEEDBEEFu);
	cpuRegs.CP0[Cop0::TagLo] = 0;
	cache(17, 0x00000164);
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo], 0xFEEDBEEFu);
}

TEST_F(CacheTest, WidthsAlignWithinTheLine)
{
	eeCacheWrite64(0x00100200, 0x0807060504030201ull);
	EXPECT_EQ(eeCacheRead16(0x00100203), 0x0403u);  // aligned down to 0x202
	EXPECT_EQ(eeCacheRead64(0x00100205), 0x0807060504030201ull);
	mem128_t q;
	for (int i = 0; i < 16; i++)
		q.ub[i] = static_cast<uint8_t>(0xF0 + i);
	eeCacheWrite128(0x0010021C, &q);  // aligned down to 0x210
	EXPECT_EQ(eeCacheRead8(0x00100210), 0xF0u);
	EXPECT_EQ(eeCacheRead8(0x0010021F), 0xFFu);
}

TEST_F(CacheTest, ResetClearsTheCache)
{
	eeCacheWrite32(0x00100040, 0x99999999);
	eeCpuReset();
	cache(16, 0x00100040);
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo], 0u);
}

// --- The cache going out of use while memory lives on ---

namespace
{
	// A guest store to a page that a TLB entry maps cached, held dirty in its line, under the
	// interpreter with the cache on; the settings and providers are restored afterwards.
	class CacheLeavingUse : public CacheTest
	{
	protected:
		void SetUp() override
		{
			CacheTest::SetUp();
			cpuRegs.CP0[Cop0::Config] |= 0x10000;
			tlbEntries[1] = TlbEntry{};
			tlbEntries[1].EntryLo0 = 3 << 3;  // cache mode 3
			tlbEntries[1].PFN0 = 0x00100000;
			tlbEntries[1].PageMask = 0x1FFF;
			g_emuConfig.Cpu.Recompiler = CpuSettings::RecompilerOptions();
			g_emuConfig.Cpu.Recompiler.EnableEE = false;
			g_emuConfig.Cpu.Recompiler.EnableEECache = true;
			pack.SelectProviders();
			setRamWord(0x100040, 0x11111111);
			eeVirtWrite32(0x00100040, 0xCAC4E000);
			ASSERT_EQ(ramWord(0x100040), 0x11111111u) << "the store stays in its line";
		}

		void TearDown() override
		{
			g_emuConfig = saved;
			pack.SelectProviders();
			eeCacheReset();
			eeCpuReset();
		}

		ConsoleCapture capture;
		const QuarnConfig saved = g_emuConfig;
		SysCpuProviderPack pack;
	};
}

// Every way the machine takes the cache out of use: the store reaches memory, and the cache
// holds no line that could later be served over what the recompiler writes.
TEST_F(CacheLeavingUse, TheGuestsStoreReachesMemoryOnEverySwitch)
{
	ASSERT_TRUE(pack.IsRecAvailable_EE());
	struct Switch
	{
		const char* name;
		void (*apply)(SysCpuProviderPack& pack);
	};
	const Switch switches[] = {
		{"the EE recompiler selected", [](SysCpuProviderPack& pack) {
			 g_emuConfig.Cpu.Recompiler.EnableEE = true;
			 pack.SelectProviders();
		 }},
		{"the EE recompiler chosen in the settings, then the core thread's reset of the caches",
			[](SysCpuProviderPack&) {
				QuarnConfig next = g_emuConfig;
				next.Cpu.Recompiler.EnableEE = true;
				TheCoreThread.ChangeSettings(next);
				ClearExecutionCaches();
			}},
		{"the cache switched off in the settings", [](SysCpuProviderPack&) {
			 QuarnConfig next = g_emuConfig;
			 next.Cpu.Recompiler.EnableEECache = false;
			 TheCoreThread.ChangeSettings(next);
		 }},
	};
	for (const Switch& s : switches)
	{
		SCOPED_TRACE(s.name);
		TearDown();
		SetUp();
		s.apply(pack);
		EXPECT_FALSE(eeCacheInUse());
		EXPECT_EQ(ramWord(0x100040), 0xCAC4E000u);
		for (uint32_t index = 0; index < 128; index++)
		{
			cache(16, (index >> 1) << 6 | (index & 1));  // index tag load: set, way
			EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo] & 0x20, 0u) << "set " << (index >> 1) << " way " << (index & 1);
		}
	}
}

// A savestate carries no cache lines: the saved image holds the store, while the running
// machine's cache and memory stay as they were.
TEST_F(CacheLeavingUse, ASavedStateHoldsTheStore)
{
	SafeArray<uint8_t> buffer;
	StateSaver(buffer).FreezeMemoryBlocks();
	uint32_t saved;
	std::memcpy(&saved, buffer.GetPtr(0x100040), 4);
	EXPECT_EQ(saved, 0xCAC4E000u);
	EXPECT_EQ(ramWord(0x100040), 0x11111111u);
	EXPECT_EQ(eeVirtRead32(0x00100040), 0xCAC4E000u);
	cache(16, 0x00100040);
	EXPECT_EQ(cpuRegs.CP0[Cop0::TagLo] & 0x60, 0x60u) << "valid and dirty";
}
