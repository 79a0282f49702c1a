// The EE memory block and its page maps: every access width through the virtual and physical
// maps, mirrors, handler pages, fault reports, and the IOP and VU memories of the block.
#include "EememTestSupport.h"
#include "TestSupport/MachineMemory.h"

#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "ee/R5900Cache.h"
#include "vu/VuRegisters.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
VmHostMemory& machine()
{
	return testMachineMemory();
}

class EeMemoryMapTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		machine().ResetAll();
		g_emuConfig.Cpu.Recompiler.EnableEE = false;
		g_emuConfig.Cpu.Recompiler.EnableEECache = false;
		vtlbEeRecAvailable = false;
	}
};

std::string hexLine(uint32_t pc, const char* rest)
{
	char text[128];
	std::snprintf(text, sizeof(text), "(EE pc:%08X) %s", pc, rest);
	return text;
}

// --- Every width through one address, read back through another ---

const mem128_t Pattern128 = {{0x0011223344556677ull, 0x8899AABBCCDDEEFFull}};

struct WidthCase
{
	const char* area;
	uint32_t writeAddr;
	uint32_t readAddr;
	// Host byte the addresses reach, computed from the block layout.
	uint8_t* (*host)();
};

class EeMemoryWidthTest : public EeMemoryMapTest, public ::testing::WithParamInterface<WidthCase>
{
protected:
	void SetUp() override
	{
		EeMemoryMapTest::SetUp();
		vtlbMapVirtual16K(0x70000000, eeMemory->scratchpad);
	}
};

TEST_P(EeMemoryWidthTest, EveryWidthReachesTheSameHostBytes)
{
	const WidthCase& c = GetParam();
	uint8_t* host = c.host();

	eeVirtWrite8(c.writeAddr, 0x5A);
	EXPECT_EQ(vtlbMemRead8(c.readAddr), 0x5A);
	EXPECT_EQ(host[0], 0x5A);

	eeVirtWrite16(c.writeAddr, 0xBEEF);
	EXPECT_EQ(vtlbMemRead16(c.readAddr), 0xBEEF);
	EXPECT_EQ(host[0], 0xEF);
	EXPECT_EQ(host[1], 0xBE);

	eeVirtWrite32(c.writeAddr, 0xDEADBEEF);
	EXPECT_EQ(eeVirtRead32(c.readAddr), 0xDEADBEEFu);
	const uint8_t le32[] = {0xEF, 0xBE, 0xAD, 0xDE};
	EXPECT_EQ(std::memcmp(host, le32, 4), 0);

	const uint64_t v64 = 0x0123456789ABCDEFull;
	vtlbMemWrite64(c.writeAddr, &v64);
	uint64_t r64 = 0;
	vtlbMemRead64(c.readAddr, &r64);
	EXPECT_EQ(r64, v64);
	const uint8_t le64[] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
	EXPECT_EQ(std::memcmp(host, le64, 8), 0);

	vtlbMemWrite128(c.writeAddr, &Pattern128);
	mem128_t r128 = {};
	vtlbMemRead128(c.readAddr, &r128);
	EXPECT_EQ(r128.ud[0], Pattern128.ud[0]);
	EXPECT_EQ(r128.ud[1], Pattern128.ud[1]);
	EXPECT_EQ(host[0], 0x77);
	EXPECT_EQ(host[15], 0x88);

	// The direct entry sends the read address to the same host byte.
	EXPECT_EQ(vtlbGetHostPtr(c.readAddr), host);
}

INSTANTIATE_TEST_SUITE_P(Areas, EeMemoryWidthTest,
	::testing::Values(
		WidthCase{"ram", 0x00123450, 0x00123450, [] { return eeMemory->mainRam + 0x123450; }},
		WidthCase{"ram_kseg0_kseg1", 0x80123460, 0xA0123460, [] { return eeMemory->mainRam + 0x123460; }},
		WidthCase{"ram_top", 0x01FFFFF0, 0x81FFFFF0, [] { return eeMemory->mainRam + 0x1FFFFF0; }},
		WidthCase{"rom", 0x1FC00100, 0xBFC00100, [] { return eeMemory->rom + 0x100; }},
		WidthCase{"rom_kseg0", 0x9FC00110, 0x1FC00110, [] { return eeMemory->rom + 0x110; }},
		WidthCase{"rom_top", 0xBFFFFFF0, 0x1FFFFFF0, [] { return eeMemory->rom + 0x3FFFF0; }},
		WidthCase{"rom1", 0x1E000040, 0xBE000040, [] { return eeMemory->rom1 + 0x40; }},
		WidthCase{"rom2", 0x1E400040, 0x9E400040, [] { return eeMemory->rom2 + 0x40; }},
		WidthCase{"erom", 0x1E040040, 0xBE040040, [] { return eeMemory->erom + 0x40; }},
		WidthCase{"scratchpad", 0x70003FF0, 0x70003FF0, [] { return eeMemory->scratchpad + 0x3FF0; }},
		WidthCase{"iop_ram_mirror", 0x1C000100, 0x1C600100, [] { return iopMemory + 0x100; }},
		WidthCase{"vu0_data_mirror", 0x11005010, 0x11004010, [] { return VU0.Mem + 0x10; }}),
	[](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.area); });

TEST_F(EeMemoryMapTest, PhysicalMapHoldsHostAddressesOfTheBlock)
{
	const auto entry = [](uint32_t phys) { return vtlbTables.physPageMap[phys >> 12]; };
	EXPECT_EQ(entry(0x00000000), uint32_t(uintptr_t(eeMemory->mainRam)));
	EXPECT_EQ(entry(0x01FFF000), uint32_t(uintptr_t(eeMemory->mainRam + 0x1FFF000)));
	EXPECT_EQ(entry(0x1FC01000), uint32_t(uintptr_t(eeMemory->rom + 0x1000)));
	EXPECT_EQ(entry(0x1E040000), uint32_t(uintptr_t(eeMemory->erom)));
	// 2 MB of IOP RAM four times over 8 MB.
	EXPECT_EQ(entry(0x1C600000), uint32_t(uintptr_t(iopMemory)));
	EXPECT_EQ(entry(0x1C7FF000), uint32_t(uintptr_t(iopMemory + 0x1FF000)));
	// Unconnected space 0x02000000-0x0FFFFFFF has its own handler; a page no device claims keeps the
	// default handler, id 4.
	EXPECT_EQ(entry(0x02000000) & 0x80000000u, 0x80000000u);
	EXPECT_NE(entry(0x02000000), 0x80000000u | VtlbIdDefault);
	EXPECT_EQ(entry(0x1FBFF000), 0x80000000u | VtlbIdDefault);
	// Direct memory lies below 0x80000000, so entries tell pages apart by their sign.
	EXPECT_LT(uintptr_t(eeMemory) + sizeof(EeMemoryBlock), 0x80000000u);
}

TEST_F(EeMemoryMapTest, BlockSmallerThanTheRangeMirrorsItself)
{
	// One 4 KB page of RAM shown four times over 16 KB of physical space.
	vtlbMapBlock(eeMemory->mainRam + 0x8000, 0x1D000000, 0x4000, 0x1000);
	vtlbMapVirtual(0x1D000000, 0x1D000000, 0x4000);
	eeVirtWrite32(0x1D001010, 0x600DF00D);
	EXPECT_EQ(eeVirtRead32(0x1D000010), 0x600DF00Du);
	EXPECT_EQ(eeVirtRead32(0x1D003010), 0x600DF00Du);
	EXPECT_EQ(eeVirtRead32(0x00008010), 0x600DF00Du);
}

TEST_F(EeMemoryMapTest, DefaultPagesReadZeroAndLeaveWideDestinationsAlone)
{
	eememtest::ConsoleCapture capture;
	// 0x1FB00000: a page of the console map that no device claims.
	EXPECT_EQ(vtlbMemRead8(0x1FB00000), 0u);
	EXPECT_EQ(vtlbMemRead16(0x9FB00002), 0u);
	EXPECT_EQ(eeVirtRead32(0xBFB00004), 0u);
	uint64_t d64 = 0x1111111111111111ull;
	vtlbMemRead64(0x1FB00008, &d64);
	EXPECT_EQ(d64, 0x1111111111111111ull);
	mem128_t d128 = {{1, 2}};
	vtlbMemRead128(0x1FB00010, &d128);
	EXPECT_EQ(d128.ud[0], 1u);
	EXPECT_EQ(d128.ud[1], 2u);
	eeVirtWrite32(0x1FB00000, 5);
	EXPECT_EQ(eeVirtRead32(0x1FB00000), 0u);
	EXPECT_TRUE(capture.Lines().empty());
}

// --- A registered handler page sees the physical address and the value ---

struct Recorded
{
	uint32_t addr;
	uint64_t lo, hi;
	int group;
	int calls;
};
Recorded rec;

void note(int group, uint32_t addr, uint64_t lo = 0, uint64_t hi = 0)
{
	rec.addr = addr;
	rec.lo = lo;
	rec.hi = hi;
	rec.group = group;
	++rec.calls;
}

const VtlbHandlerSet recordingHandlers = {
	[](uint32_t a) QN_FASTCALL -> uint8_t { return note(VtlbRead8, a), 0x81; },
	[](uint32_t a) QN_FASTCALL -> uint16_t { return note(VtlbRead16, a), 0x8182; },
	[](uint32_t a) QN_FASTCALL -> uint32_t { return note(VtlbRead32, a), 0x81828384; },
	[](uint32_t a, uint64_t* d) QN_FASTCALL { note(VtlbRead64, a), *d = 0x8182838485868788ull; },
	[](uint32_t a, mem128_t* d) QN_FASTCALL { note(VtlbRead128, a), d->ud[0] = 1, d->ud[1] = 2; },
	[](uint32_t a, uint8_t v) QN_FASTCALL { note(VtlbWrite8, a, v); },
	[](uint32_t a, uint16_t v) QN_FASTCALL { note(VtlbWrite16, a, v); },
	[](uint32_t a, uint32_t v) QN_FASTCALL { note(VtlbWrite32, a, v); },
	[](uint32_t a, const uint64_t* v) QN_FASTCALL { note(VtlbWrite64, a, *v); },
	[](uint32_t a, const mem128_t* v) QN_FASTCALL { note(VtlbWrite128, a, v->ud[0], v->ud[1]); },
};

struct HandlerCase
{
	const char* name;
	uint32_t vaddr;  // mapped onto physical page 0x10003000
	uint32_t expectedPhys;
};

class HandlerPageTest : public EeMemoryMapTest, public ::testing::WithParamInterface<HandlerCase>
{
protected:
	uint32_t id = 0;
	void SetUp() override
	{
		EeMemoryMapTest::SetUp();
		// The bare page map: the ids after the five of the reset, nothing mapped.
		vtlbReset();
		id = vtlbRegisterHandlerSet(recordingHandlers);
		vtlbMapHandler(id, 0x10003000, 0x1000);
		// The physical map changed: virtual entries derived earlier must be mapped again.
		vtlbMapVirtual(0x10003000, 0x10003000, 0x1000);
		vtlbMapVirtual(0xB0003000, 0x10003000, 0x1000);
		vtlbMapVirtual(0x90003000, 0x10003000, 0x1000);
		rec = Recorded{};
	}
};

TEST_P(HandlerPageTest, EveryWidthCallsTheHandlerWithAddressAndValue)
{
	const HandlerCase& c = GetParam();
	const uint32_t a = c.vaddr;
	const uint32_t p = c.expectedPhys;
	ASSERT_EQ(id, 5u);  // the first id after the five of the reset
	EXPECT_EQ(vtlbGetHostPtr(a), nullptr);

	EXPECT_EQ(vtlbMemRead8(a), 0x81);
	EXPECT_EQ(rec.group, VtlbRead8);
	EXPECT_EQ(rec.addr, p);
	EXPECT_EQ(vtlbMemRead16(a), 0x8182);
	EXPECT_EQ(rec.group, VtlbRead16);
	EXPECT_EQ(eeVirtRead32(a), 0x81828384u);
	EXPECT_EQ(rec.group, VtlbRead32);
	uint64_t d64 = 0;
	vtlbMemRead64(a, &d64);
	EXPECT_EQ(d64, 0x8182838485868788ull);
	EXPECT_EQ(rec.group, VtlbRead64);
	mem128_t d128 = {};
	vtlbMemRead128(a, &d128);
	EXPECT_EQ(d128.ud[0], 1u);
	EXPECT_EQ(d128.ud[1], 2u);
	EXPECT_EQ(rec.group, VtlbRead128);
	EXPECT_EQ(rec.addr, p);

	eeVirtWrite8(a, 0xA1);
	EXPECT_EQ(rec.group, VtlbWrite8);
	EXPECT_EQ(rec.lo, 0xA1u);
	eeVirtWrite16(a, 0xA1A2);
	EXPECT_EQ(rec.group, VtlbWrite16);
	EXPECT_EQ(rec.lo, 0xA1A2u);
	eeVirtWrite32(a, 0xA1A2A3A4);
	EXPECT_EQ(rec.group, VtlbWrite32);
	EXPECT_EQ(rec.lo, 0xA1A2A3A4u);
	const uint64_t v64 = 0xA1A2A3A4A5A6A7A8ull;
	vtlbMemWrite64(a, &v64);
	EXPECT_EQ(rec.group, VtlbWrite64);
	EXPECT_EQ(rec.lo, v64);
	vtlbMemWrite128(a, &Pattern128);
	EXPECT_EQ(rec.group, VtlbWrite128);
	EXPECT_EQ(rec.lo, Pattern128.ud[0]);
	EXPECT_EQ(rec.hi, Pattern128.ud[1]);
	EXPECT_EQ(rec.addr, p);
	EXPECT_EQ(rec.calls, 10);
}

INSTANTIATE_TEST_SUITE_P(Mappings, HandlerPageTest,
	::testing::Values(HandlerCase{"identity", 0x10003010, 0x10003010}, HandlerCase{"kseg1", 0xB0003FF0, 0x10003FF0},
		HandlerCase{"kseg0", 0x90003000, 0x10003000}),
	[](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

TEST_F(EeMemoryMapTest, NullFunctionsBecomeTheDefaultHandlers)
{
	VtlbHandlerSet set = {};
	set.read32 = recordingHandlers.read32;
	set.write64 = recordingHandlers.write64;
	const uint32_t id = vtlbRegisterHandlerSet(set);
	const auto& t = vtlbTables.handlerTable;
	EXPECT_EQ(t[VtlbRead32][id], reinterpret_cast<void*>(recordingHandlers.read32));
	EXPECT_EQ(t[VtlbWrite64][id], reinterpret_cast<void*>(recordingHandlers.write64));
	EXPECT_EQ(t[VtlbRead8][id], reinterpret_cast<void*>(vtlbDefaultHandlers.read8));
	EXPECT_EQ(t[VtlbRead128][id], reinterpret_cast<void*>(vtlbDefaultHandlers.read128));
	EXPECT_EQ(t[VtlbWrite32][id], reinterpret_cast<void*>(vtlbDefaultHandlers.write32));
	EXPECT_EQ(t[VtlbWrite128][id], reinterpret_cast<void*>(vtlbDefaultHandlers.write128));

	// Rebinding the id replaces all ten functions.
	vtlbReassignHandler(id, recordingHandlers);
	EXPECT_EQ(t[VtlbRead8][id], reinterpret_cast<void*>(recordingHandlers.read8));
	EXPECT_THROW(vtlbReassignHandler(vtlbTables.handlerCount, recordingHandlers), Exception::RuntimeError);
}

TEST_F(EeMemoryMapTest, RegistrationStopsAt128Ids)
{
	vtlbReset();
	EXPECT_EQ(vtlbTables.handlerCount, 5u);
	for (uint32_t expected = 5; expected < 128; ++expected)
		ASSERT_EQ(vtlbRegisterHandlerSet(vtlbDefaultHandlers), expected);
	EXPECT_THROW(vtlbRegisterHandlerSet(vtlbDefaultHandlers), Exception::RuntimeError);
	EXPECT_EQ(vtlbTables.handlerCount, 128u);
}

// --- Fault reports (in a child: the TLB-miss cap counts for the whole run) ---

TEST_F(EeMemoryMapTest, UnmappedPagesReportTlbMissesUpToTheCap)
{
	const int status = eememtest::RunInChild([] {
		eememtest::ConsoleCapture capture;
		cpuRegs.pc = 0x00201230;
		// The user segment above 512 MB: the handler receives the virtual address.
		if (vtlbMemRead8(0x20000000) != 0 || eeVirtRead32(0x20001004) != 0)
			return 10;
		uint64_t d64 = 7;
		vtlbMemRead64(0x3FFFFFF8, &d64);
		mem128_t d128 = {{3, 4}};
		vtlbMemRead128(0x7FFFFFF0, &d128);
		if (d64 != 7 || d128.ud[0] != 3 || d128.ud[1] != 4)
			return 11;
		// At and above 0x80000000 bit 31 is lost.
		eeVirtWrite16(0xC0001234, 1);
		const std::vector<std::string> expected = {
			hexLine(0x00201230, "TLB Miss, addr=0x20000000 [load]"),
			hexLine(0x00201230, "TLB Miss, addr=0x20001004 [load]"),
			hexLine(0x00201230, "TLB Miss, addr=0x3ffffff8 [load]"),
			hexLine(0x00201230, "TLB Miss, addr=0x7ffffff0 [load]"),
			hexLine(0x00201230, "TLB Miss, addr=0x40001234 [store]"),
		};
		if (capture.Lines() != expected)
		{
			for (const std::string& line : capture.Lines())
				std::fprintf(stderr, "%s\n", line.c_str());
			return 12;
		}
		// 45 more lines and then silence: 50 in a run.
		for (int i = 0; i < 60; ++i)
			eeVirtWrite32(0xFFFFF000 + 4 * i, 0);
		if (capture.Lines().size() != 50)
			return 13;
		return capture.CountLines("TLB Miss") == 50 ? 0 : 14;
	});
	EXPECT_EQ(status, 0);
}

TEST_F(EeMemoryMapTest, PhysicalAddressesBeyondTheBusReportBusErrorsEveryTime)
{
	vtlbMapVirtual(0x30000000, 0x20000000, 0x1000);
	vtlbMapVirtual(0x31000000, 0x90000000, 0x1000);
	cpuRegs.pc = 0x00100008;
	eememtest::ConsoleCapture capture;
	for (int i = 0; i < 60; ++i)
		EXPECT_EQ(eeVirtRead32(0x30000010), 0u);
	const uint64_t v = 1;
	vtlbMemWrite64(0x31000020, &v);
	ASSERT_EQ(capture.Lines().size(), 61u);
	EXPECT_EQ(capture.Lines()[0], hexLine(0x00100008, "Bus error, addr=0x20000010 [load]"));
	// Bit 31 of the physical address is lost on the way to the handler.
	EXPECT_EQ(capture.Lines()[60], hexLine(0x00100008, "Bus error, addr=0x10000020 [store]"));
	EXPECT_EQ(capture.CountLines("TLB Miss"), 0u);
}

// Handler pages whose 0x80000000 | physical page is 0xFFFFF000: the id plus an offset near the page
// end carries out of 32 bits. Every width at the last bytes still reaches the handler, with the
// address it would get without the carry, and nothing touches host memory near address 0.
TEST_F(EeMemoryMapTest, TheLastBytesOfTheAddressSpaceReachTheirHandlers)
{
	const int status = eememtest::RunInChild([] {
		eememtest::ConsoleCapture capture;
		cpuRegs.pc = 0x00100000;
		// The unmapped last page of kseg3 (id 1), and TLB-style mappings of the last physical pages
		// past the bus (bus-error ids 2 and 3).
		vtlbMapVirtual(0x30000000, 0x7FFFF000, 0x1000);
		vtlbMapVirtual(0x31000000, 0xFFFFF000, 0x1000);
		struct Page
		{
			uint32_t base;
			const char* report; // the handler's address of the last byte
		};
		const Page pages[] = {{0xFFFFF000, "TLB Miss, addr=0x7fffffff"}, {0x30000000, "Bus error, addr=0x7fffffff"},
			{0x31000000, "Bus error, addr=0x7fffffff"}};
		for (size_t i = 0; i < 3; i++)
		{
			const Page& page = pages[i];
			const uint32_t last = page.base + 0xFFF;
			// The capture keeps the lines of the pages before with the same text.
			size_t times = 0;
			for (size_t j = 0; j <= i; j++)
				times += std::strcmp(pages[j].report, page.report) == 0;
			uint32_t p = 0, id = 0;
			if (!vtlbLookup(last, p, id) || vtlbGetHostPtr(last) != nullptr)
				return 20;
			if (vtlbMemRead8(last) != 0 || vtlbMemRead16(last - 1) != 0 || eeVirtRead32(last - 3) != 0)
				return 21;
			uint64_t d64 = 9;
			vtlbMemRead64(last - 7, &d64);
			mem128_t d128 = {{5, 6}};
			vtlbMemRead128(last - 15, &d128);
			eeVirtWrite8(last, 1);
			eeVirtWrite16(last - 1, 1);
			eeVirtWrite32(last - 3, 1);
			const uint64_t v64 = 1;
			vtlbMemWrite64(last - 7, &v64);
			vtlbMemWrite128(last - 15, &d128);
			if (d64 != 9 || d128.ud[0] != 5)
				return 22;
			if (capture.CountLines(std::string(page.report) + " [load]") != times ||
				capture.CountLines(std::string(page.report) + " [store]") != times)
			{
				for (const std::string& line : capture.Lines())
					std::fprintf(stderr, "%s\n", line.c_str());
				return 23;
			}
		}
		return 0;
	});
	EXPECT_EQ(status, 0);
}

// --- Data cache routing ---

TEST_F(EeMemoryMapTest, CachedAddressesUseTheDataCacheOnlyWithoutTheRecompiler)
{
	eeCacheReset();
	const uint32_t savedConfig = cpuRegs.CP0[Cop0::Config];
	const TlbEntry savedEntry = tlbEntries[1];
	cpuRegs.CP0[Cop0::Config] |= 0x10000;
	tlbEntries[1] = TlbEntry{};
	tlbEntries[1].EntryLo0 = 3 << 3;  // cache mode 3
	tlbEntries[1].PFN0 = 0x00100000;
	tlbEntries[1].PageMask = 0x1FFF;
	ASSERT_TRUE(eeCacheIsCachedAddress(0x00100040));
	ASSERT_FALSE(eeCacheIsCachedAddress(0x00102000));

	uint32_t ram;
	g_emuConfig.Cpu.Recompiler.EnableEECache = true;
	eeVirtWrite32(0x00100040, 0xCAC4E000);
	std::memcpy(&ram, eeMemory->mainRam + 0x100040, 4);
	EXPECT_EQ(ram, 0u);  // the write stays in the cache line
	EXPECT_EQ(eeVirtRead32(0x00100040), 0xCAC4E000u);

	// With the recompiler in use the cache is bypassed.
	g_emuConfig.Cpu.Recompiler.EnableEE = true;
	vtlbEeRecAvailable = true;
	EXPECT_EQ(eeVirtRead32(0x00100040), 0u);
	// The recompiler selected but not available: the cache again.
	vtlbEeRecAvailable = false;
	EXPECT_EQ(eeVirtRead32(0x00100040), 0xCAC4E000u);

	eeCacheReset();
	tlbEntries[1] = savedEntry;
	cpuRegs.CP0[Cop0::Config] = savedConfig;
}

// --- IOP and VU memories of the block ---

TEST_F(EeMemoryMapTest, IopPageTablesFollowTheLayout)
{
	const auto readPage = [](uint32_t iopAddr) { return iopPageReadTable[(iopAddr & 0x1FFFFFFF) >> 16]; };
	const auto writePage = [](uint32_t iopAddr) { return iopPageWriteTable[(iopAddr & 0x1FFFFFFF) >> 16]; };
	ASSERT_EQ(reinterpret_cast<uint8_t*>(iopPageReadTable), reinterpret_cast<uint8_t*>(iopPageWriteTable) + 0x8000);
	// RAM repeated four times over 8 MB.
	EXPECT_EQ(readPage(0x00000000), iopMemory);
	EXPECT_EQ(readPage(0x00600000), iopMemory);
	EXPECT_EQ(writePage(0x807F0000), iopMemory + 0x1F0000);
	EXPECT_EQ(readPage(0x00800000), nullptr);
	EXPECT_EQ(readPage(0x1F000000), iopMemory + 0x200000);
	EXPECT_EQ(writePage(0x1F800000), iopHwRegs);
	EXPECT_EQ(readPage(0x1D000000), iopMemory + 0x210000);
	EXPECT_EQ(writePage(0x1D000000), nullptr);
	// The EE's ROMs, readable only.
	EXPECT_EQ(readPage(0x1FC00000), eeMemory->rom);
	EXPECT_EQ(readPage(0xBFFF0000), eeMemory->rom + 0x3F0000);
	EXPECT_EQ(writePage(0x1FC00000), nullptr);
	EXPECT_EQ(readPage(0x1E030000), eeMemory->rom1 + 0x30000);
	EXPECT_EQ(readPage(0x1E040000), nullptr);

	// The IOP sees the EE's writes through the EE's window on IOP RAM.
	eeVirtWrite32(0x1C200010, 0x10F2A3B4);
	uint32_t word;
	std::memcpy(&word, readPage(0x00000010) + 0x10, 4);
	EXPECT_EQ(word, 0x10F2A3B4u);
}

TEST_F(EeMemoryMapTest, VuMemoriesAndRegistersAfterReset)
{
	uint8_t* base = machine().m_vu.GetBase();
	EXPECT_EQ(VU0.Micro, base);
	EXPECT_EQ(VU0.Mem, base + 0x1000);
	EXPECT_EQ(VU1.Micro, base + 0x2000);
	EXPECT_EQ(VU1.Mem, base + 0x6000);
	EXPECT_EQ(machine().m_vu.GetReservation().GetReserveSizeInBytes(), 0xA000u);

	VU1.Mem[0x3FFF] = 9;
	VU0.VF[0].F[0] = 2.0f;
	VU1.VI[5].UL[0] = 3;
	machine().ResetAll();
	EXPECT_EQ(VU1.Mem[0x3FFF], 0u);
	for (const VuRegisterFile* vu : {&VU0, &VU1})
	{
		EXPECT_EQ(vu->VF[0].F[0], 0.0f);
		EXPECT_EQ(vu->VF[0].F[1], 0.0f);
		EXPECT_EQ(vu->VF[0].F[2], 0.0f);
		EXPECT_EQ(vu->VF[0].F[3], 1.0f);
		EXPECT_EQ(vu->VI[5].UL[0], 0u);
	}
}

TEST_F(EeMemoryMapTest, ReservationsSitAtTheirPreferredAddresses)
{
	EXPECT_EQ(uintptr_t(eeMemory), 0x20000000u);
	EXPECT_EQ(uintptr_t(iopMemory), 0x24000000u);
	EXPECT_EQ(uintptr_t(machine().m_vu.GetBase()), 0x28000000u);
	EXPECT_EQ(machine().m_ee.GetReservation().GetReserveSizeInBytes(), 0x2884000u);
	EXPECT_EQ(eememtest::MappingPerms(eeMemory->zeroWrite + 0xFFFFF), "rw-p");
}

TEST_F(EeMemoryMapTest, ResetClearsMemory)
{
	eeMemory->mainRam[0x1000] = 1;
	eeMemory->rom[0] = 2;
	iopMemory[0x210000] = 3;
	machine().ResetAll();
	// The written pages went back to the host (checked before anything reads them), read as
	// zero and stay writable.
	unsigned char resident = 1;
	ASSERT_EQ(mincore(eeMemory->mainRam + 0x1000, 4096, &resident), 0);
	EXPECT_EQ(resident & 1, 0) << "a written page is handed back, not zero-filled";
	EXPECT_EQ(eeMemory->mainRam[0x1000], 0u);
	EXPECT_EQ(eeMemory->rom[0], 0u);
	EXPECT_EQ(iopMemory[0x210000], 0u);
	eeMemory->mainRam[0x1000] = 4;
	EXPECT_EQ(eeMemory->mainRam[0x1000], 4u);
	machine().ResetAll();
	EXPECT_EQ(eeMemory->mainRam[0x1000], 0u);
}

// --- Life cycle: repeated steps are quiet and nothing is freed twice ---

TEST_F(EeMemoryMapTest, LifeCycleStepsAreSafeToRepeat)
{
	DiagConsoleEnabled = true;
	{
		eememtest::ConsoleCapture capture;
		machine().CommitAll();  // already committed
		EXPECT_TRUE(capture.Lines().empty());
	}
	{
		eememtest::ConsoleCapture capture;
		machine().DecommitAll();
		EXPECT_EQ(capture.CountLines("Decommitting host memory for virtual systems..."), 1u);
		EXPECT_EQ(eeMemory, nullptr);
		EXPECT_EQ(iopMemory, nullptr);
		EXPECT_EQ(iopPageReadTable, nullptr);
		EXPECT_EQ(vtlbTables.virtPageMap, nullptr);
		capture.Clear();
		machine().DecommitAll();
		EXPECT_TRUE(capture.Lines().empty());
	}
	// Releasing twice frees the page tables, the page map and the fault source once.
	machine().ReleaseAll();
	machine().ReleaseAll();
	EXPECT_EQ(pageFaultSource, nullptr);
	EXPECT_EQ(eememtest::MappingPerms(reinterpret_cast<void*>(0x20000000)), "---p");
	DiagConsoleEnabled = false;

	machine().ResetAll();
	EXPECT_EQ(uintptr_t(eeMemory), 0x20000000u);
	eeVirtWrite32(0x80000100, 0x12345678);
	EXPECT_EQ(eeVirtRead32(0x00000100), 0x12345678u);
}

TEST(HostMemoryReserveTest, NoAddressSpaceIsAnOutOfMemoryNamingTheBlock)
{
	const int status = eememtest::RunInChild([] {
		const rlim_t bytes = rlim_t(eememtest::ProcStatusKb("VmSize") + 1024) * 1024;
		rlimit limit{bytes, bytes};
		setrlimit(RLIMIT_AS, &limit);
		IopMemoryReserve iop;
		try
		{
			iop.Reserve();
		}
		catch (const Exception::OutOfMemory& ex)
		{
			if (ex.AllocDescription != L"IOP Main Memory (2mb)")
				return 11;
			if (ex.GetDiagMessage() != L"Vtlb memory could not be reserved.")
				return 12;
			return ex.GetDisplayMessage().StartsWith(L"Your system is too low on virtual resources") ? 0 : 13;
		}
		return 10;
	});
	EXPECT_EQ(status, 0);
}
}
