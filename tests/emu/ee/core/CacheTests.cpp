// The EE data cache and the CACHE instruction.
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "ee/R5900Cache.h"
#include "ee/R5900Cop0.h"
#include "memory/vtlb.h"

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
