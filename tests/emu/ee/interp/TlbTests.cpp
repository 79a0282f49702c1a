// TLB instructions and the mapping of entries into the EE virtual page map.
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "ee/R5900Cop0.h"
#include "memory/vtlb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
	constexpr uint32_t Valid = 2;

	// EntryLo word for a physical page frame, valid.
	uint32_t entryLo(uint32_t phys)
	{
		// Bits 0-11 of phys are dropped, so pass page-aligned addresses. 0x00100000 >> 12 is
		// 0x100, << 6 gives 0x4000, and Valid makes 0x4002. Bit 0 (global) stays clear; tests that
		// need a global entry OR in 1.
		return ((phys >> 12) << 6) | Valid;
	}

	class TlbTest : public ::testing::Test
	{
	protected:
		// The expectations count on the straight mapping of low addresses and on no entry
		// surviving from an earlier test, so each test begins with a reset.
		void SetUp() override { eeCpuReset(); }

		// TLBWI takes its operands from CP0, so all five registers are loaded first. They keep
		// these values afterwards: a later TLBR in the same test uses the Index left here unless
		// TLBP or the test changes it.
		static void write(uint32_t index, uint32_t pageMask, uint32_t entryHi, uint32_t lo0, uint32_t lo1)
		{
			cpuRegs.CP0[Cop0::Index] = index;
			cpuRegs.CP0[Cop0::PageMask] = pageMask;
			cpuRegs.CP0[Cop0::EntryHi] = entryHi;
			cpuRegs.CP0[Cop0::EntryLo0] = lo0;
			cpuRegs.CP0[Cop0::EntryLo1] = lo1;
			TLBWI();
		}

		static uint8_t* ram(uint32_t phys) { return eeMemory->mainRam + phys; }
		static uint8_t* host(uint32_t v) { return static_cast<uint8_t*>(vtlbGetHostPtr(v)); }
	};
}

TEST_F(TlbTest, WriteDerivesTheEntryFields)
{
	// PageMask 0x6000 >> 13 gives Mask 3, and nMask is its 12-bit complement. The mask also widens
	// the part cut from EntryHi: 0x12346055 without its low 15 bits is VPN2 0x12340000. Bit 0 is
	// set in both EntryLo words, hence G, and bit 31 of the even one becomes S.
	write(5, 0x6000, 0x12346055, 0x80004007, 0x0000C003);
	const TlbEntry& e = tlbEntries[5];
	EXPECT_EQ(e.Mask, 3u);
	EXPECT_EQ(e.nMask, 0xFFCu);
	EXPECT_EQ(e.G, 1u);
	EXPECT_EQ(e.ASID, 0x055u);
	EXPECT_EQ(e.VPN2, 0x12340000u);
	EXPECT_EQ(e.PFN0, 0x00100000u);  // (0x80004007 & 0xFFFFFF00) << 6, cut to 32 bits
	EXPECT_EQ(e.PFN1, 0x00300000u);
	EXPECT_EQ(e.S, 0x80000000u);
}

TEST_F(TlbTest, EvenHalfMapsOnePageOddInvalidHalfUntouched)
{
	// The odd page's pointer is taken before the write, since an invalid half has to leave the
	// earlier mapping as it was rather than clear it.
	uint8_t* before = host(0x00011000);
	write(0, 0, 0x00010000, entryLo(0x00100000), 0);
	EXPECT_EQ(host(0x00010000), ram(0x00100000));
	EXPECT_EQ(host(0x00010FFF), ram(0x00100FFF));
	EXPECT_EQ(host(0x00011000), before);
}

TEST_F(TlbTest, RewriteUnmapsOldPagesFirst)
{
	write(3, 0, 0x00010000, entryLo(0x00100000), 0);
	write(3, 0, 0x00400000, entryLo(0x00200000), 0);
	EXPECT_EQ(host(0x00010000), nullptr);  // not back to its old straight mapping
	EXPECT_EQ(host(0x00400000), ram(0x00200000));
}

TEST_F(TlbTest, PageMaskWithAGapLeavesPagesOut)
{
	// Mask is 2 here, so each half spans three pages: the even one from 0x00100000, the odd one
	// from 0x00103000. That is why 0x00104000 lands one page into the odd frame, at 0x00301000.
	// Pages 0x00102000 and 0x00103000 have bit 13 set, which the mask does not cover, so they fail
	// the address match.
	write(0, 0x4000, 0x00100000, entryLo(0x00200000), entryLo(0x00300000));
	EXPECT_EQ(host(0x00100000), ram(0x00200000));
	EXPECT_EQ(host(0x00101000), ram(0x00201000));
	EXPECT_EQ(host(0x00104000), ram(0x00301000));
	EXPECT_EQ(host(0x00105000), ram(0x00302000));
	EXPECT_EQ(host(0x00102000), ram(0x00102000));  // untouched straight mapping
	EXPECT_EQ(host(0x00103000), ram(0x00103000));
}

TEST_F(TlbTest, TwoEntriesOnOnePageLastWinsEitherUnmaps)
{
	write(1, 0, 0x30000000, entryLo(0x00100000), 0);
	write(2, 0, 0x30000000, entryLo(0x00200000), 0);
	EXPECT_EQ(host(0x30000000), ram(0x00200000));
	// Unmapping goes by the old address of entry 1 alone. Entry 2 still names 0x30000000, but its
	// mapping is not put back.
	write(1, 0, 0x31000000, 0, 0);  // entry 1 moves away: its page goes unmapped
	EXPECT_EQ(host(0x30000000), nullptr);
}

TEST_F(TlbTest, StoreThroughMappedAddressLandsInPhysicalMemory)
{
	write(0, 0, 0x40000000, entryLo(0x00180000), 0);
	eeVirtWrite32(0x40000124, 0xCAFEF00D);
	EXPECT_EQ(eeVirtRead32(0x80180124), 0xCAFEF00Du);  // kseg0 view of the same word
	// The lowest address holds the low byte of 0xCAFEF00D, as memory is little-endian.
	EXPECT_EQ(vtlbMemRead8(0x40000124), 0x0Du);
}

TEST_F(TlbTest, EntriesNeverRemapKseg0OrKseg1)
{
	const struct
	{
		uint32_t entryHi, lo0, pageMask;
	} rows[] = {
		{0x80010000, entryLo(0x00100000), 0},          // kseg0
		{0xA0010000, entryLo(0x00100000), 0},          // kseg1
		{0x9FFFE000, entryLo(0x00100000), 0},          // the last kseg0 pages
		{0x80000000, 0x80000000 | Valid, 0},           // a scratchpad entry in kseg0
		{0xBFF00000, entryLo(0x00100000), 0x01FFE000}, // 16 MB pages reaching into kseg1's end
	};
	for (const auto& r : rows)
	{
		eeCpuReset();
		// Both views of the address are watched whichever segment the row names: 0xA0010000 &
		// 0x9FFFFFFF is its kseg0 twin 0x80010000, and the next line builds the kseg1 twin.
		uint8_t* k0 = host(r.entryHi & 0x9FFFFFFF);
		uint8_t* k1 = host((r.entryHi & 0x1FFFFFFF) | 0xA0000000);
		write(0, r.pageMask, r.entryHi, r.lo0, entryLo(0x00200000));
		EXPECT_EQ(host(r.entryHi & 0x9FFFFFFF), k0) << std::hex << r.entryHi;
		EXPECT_EQ(host((r.entryHi & 0x1FFFFFFF) | 0xA0000000), k1) << std::hex << r.entryHi;
		write(0, 0, 0x00010000, 0, 0);  // the rewrite unmaps nothing there either
		EXPECT_EQ(host(r.entryHi & 0x9FFFFFFF), k0) << std::hex << r.entryHi;
	}
	// kseg2 right above them is mapped as usual.
	eeCpuReset();
	// The first address past kseg1, which pins the upper edge of the protected range.
	write(0, 0, 0xC0000000, entryLo(0x00100000), 0);
	EXPECT_EQ(host(0xC0000000), ram(0x00100000));
}

TEST_F(TlbTest, ScratchpadEntries)
{
	// Bit 31 of EntryLo0 marks the scratchpad. One such entry at 0x70000000 maps all 16 KB despite
	// PageMask 0, so 0x70003000 resolves and 0x70004000 does not.
	write(0, 0, 0x70000000, 0x80000000 | Valid, Valid);
	EXPECT_EQ(host(0x70000000), eeMemory->scratchpad);
	EXPECT_EQ(host(0x70003000), eeMemory->scratchpad + 0x3000);
	EXPECT_EQ(host(0x70004000), nullptr);

	eeCpuReset();
	write(0, 0, 0x70000000, entryLo(0x00100000), entryLo(0x00101000));  // not a scratchpad entry
	EXPECT_EQ(host(0x70000000), nullptr);
	EXPECT_EQ(host(0x70001000), nullptr);
}

TEST_F(TlbTest, RemappedScratchpadEntryUnmapsItsHalvesToo)
{
	// 16 KB halves: scratchpad under the even half, the odd half beyond the scratchpad.
	write(4, 0x6000, 0x50000000, 0x80000000 | entryLo(0x00100000), entryLo(0x00200000));
	// Away from 0x70000000 the even half resolves to the RAM frame in EntryLo0, even with bit 31
	// set. PageMask 0x6000 makes halves of four pages, so the odd one starts at 0x50004000.
	EXPECT_EQ(host(0x50001000), ram(0x00101000));
	EXPECT_EQ(host(0x50004000), ram(0x00200000));
	// The new entry has PageMask 0, so the unmap has to use the size of the old entry; with the
	// new size the page at 0x50004000 would stay mapped.
	write(4, 0, 0x60000000, 0, 0);
	EXPECT_EQ(host(0x50001000), nullptr);
	EXPECT_EQ(host(0x50004000), nullptr);
}

TEST_F(TlbTest, TlbwrAfterResetWritesEntry0)
{
	// Random is not set here: the test relies on the value that the reset leaves in it.
	cpuRegs.CP0[Cop0::PageMask] = 0;
	cpuRegs.CP0[Cop0::EntryHi] = 0x00020000;
	cpuRegs.CP0[Cop0::EntryLo0] = entryLo(0x00100000);
	cpuRegs.CP0[Cop0::EntryLo1] = 0;
	TLBWR();
	EXPECT_EQ(tlbEntries[0].VPN2, 0x00020000u);
	EXPECT_EQ(host(0x00020000), ram(0x00100000));
}

TEST_F(TlbTest, ProbeFindsEntryAndReadBackMasksFields)
{
	// Under PageMask 0x6000 the low 15 bits are left out of the address match, so 0x00A0F0AA and
	// the probed 0x00A0E0AA both reduce to 0x00A08000 with ASID 0xAA.
	write(40, 0x6000, 0x00A0F0AA, entryLo(0x00100000) | 1, entryLo(0x00200000) | 1);
	cpuRegs.CP0[Cop0::EntryHi] = 0x00A0E0AA;  // offset bits within the pair take no part
	TLBP();
	EXPECT_EQ(cpuRegs.CP0[Cop0::Index], 40u);

	// Cleared so that the values checked below can come only from TLBR. Index still holds 40 from
	// the probe.
	cpuRegs.CP0[Cop0::PageMask] = cpuRegs.CP0[Cop0::EntryHi] = 0;
	cpuRegs.CP0[Cop0::EntryLo0] = cpuRegs.CP0[Cop0::EntryLo1] = 0;
	TLBR();
	EXPECT_EQ(cpuRegs.CP0[Cop0::PageMask], 0x6000u);
	// The stored address comes back without the masked bits: 0x00A080AA.
	EXPECT_EQ(cpuRegs.CP0[Cop0::EntryHi], 0x00A0F0AAu & ~(0x6000u | 0x1F00));
	EXPECT_EQ(cpuRegs.CP0[Cop0::EntryLo0], entryLo(0x00100000) | 1);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EntryLo1], entryLo(0x00200000) | 1);
}

TEST_F(TlbTest, ProbeAsidAndGlobal)
{
	write(7, 0, 0x00300011, entryLo(0x00100000), 0);             // ASID 0x11, not global
	write(9, 0, 0x00500011, entryLo(0x00100000) | 1, Valid | 1);  // global
	cpuRegs.CP0[Cop0::EntryHi] = 0x00300022;
	TLBP();
	EXPECT_EQ(cpuRegs.CP0[Cop0::Index], 0x80000000u);
	cpuRegs.CP0[Cop0::EntryHi] = 0x00300011;
	TLBP();
	EXPECT_EQ(cpuRegs.CP0[Cop0::Index], 7u);
	cpuRegs.CP0[Cop0::EntryHi] = 0x00500099;
	TLBP();
	EXPECT_EQ(cpuRegs.CP0[Cop0::Index], 9u);

	cpuRegs.CP0[Cop0::EntryHi] = 0x00900000;  // no match: Index 0x80000000 reads entry 0
	TLBP();
	EXPECT_EQ(cpuRegs.CP0[Cop0::Index], 0x80000000u);
	write(0, 0, 0x00700000, entryLo(0x00100000), 0);
	cpuRegs.CP0[Cop0::Index] = 0x80000000;
	TLBR();
	EXPECT_EQ(cpuRegs.CP0[Cop0::EntryHi], 0x00700000u);
}

TEST_F(TlbTest, IndexNamingNoEntryTouchesNothing)
{
	// A copy, not a reference, because the memcmp below needs the old contents.
	const TlbEntry before = tlbEntries[0];
	for (uint32_t index : {48u, 55u, 63u})
	{
		write(index, 0, 0x00010000, entryLo(0x00100000), 0);
		cpuRegs.CP0[Cop0::Random] = index;
		TLBWR();
		// A marker value: TLBR must leave EntryHi alone when Index, still set by write, names no
		// entry.
		cpuRegs.CP0[Cop0::EntryHi] = 0x1234;
		TLBR();
		EXPECT_EQ(cpuRegs.CP0[Cop0::EntryHi], 0x1234u);
	}
	EXPECT_EQ(std::memcmp(&before, &tlbEntries[0], sizeof(before)), 0);
	EXPECT_EQ(host(0x00010000), ram(0x00010000));
}

TEST_F(TlbTest, TargetOutsidePhysicalMapReadsZero)
{
	write(0, 0, 0x40000000, entryLo(0x20000000), 0);
	EXPECT_EQ(host(0x40000000), nullptr);
	EXPECT_EQ(vtlbMemRead8(0x40000010), 0u);
	EXPECT_EQ(eeVirtRead32(0x40000010), 0u);
}

TEST_F(TlbTest, UnmapAllThenMapAllRestoresEntries)
{
	write(0, 0, 0x30000000, entryLo(0x00100000), 0);
	// Only the page mappings go. The entries stay in tlbEntries, which is what lets tlbMapAll
	// rebuild the mapping without another TLBWI.
	tlbUnmapAll();
	EXPECT_EQ(host(0x30000000), nullptr);
	tlbMapAll();
	EXPECT_EQ(host(0x30000000), ram(0x00100000));
}
